// The listing as a real terminal shows it: vorn runs inside a detached tmux session of a fixed
// size and the pane is read back with capture-pane. Skipped where tmux is not installed.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "doc_files.hpp"
#include "run_binary.hpp"
#include "screen_fixture.hpp"

// Shows listings in a tmux pane and compares the rows read back with the expected screen.
// TerminalRun starts a private tmux server whose shell runs the binary, prints its status after
// the marker vorn-exit= and then sleeps; finished_pane polls the pane until the marker appears.
// The tmux calls go through run_command, with an environment copied from environ less the
// variables that tie a process to a running tmux. The fixture looks for tmux before each test and
// skips the test if there is none.
extern char** environ;

using namespace vorn_test;
using namespace std::string_literals;

namespace {

// The pane must be wider than the longest expected row, or the row would wrap into two, and high
// enough for the listing and the marker row, since capture-pane is asked for the visible rows
// alone.
constexpr int pane_width = 120;
constexpr int pane_height = 50;

std::string find_in_path(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "/usr/bin:/bin");
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        // An empty PATH entry stands for the current folder; it is passed over here.
        if (dir.empty()) continue;
        std::filesystem::path candidate = std::filesystem::path(dir) / name;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate.string();
    }
    // An empty result means not found, which SetUp turns into a skip.
    return {};
}

// The command's standard output and exit status; standard error goes to the test's own.
struct Command {
    // Stays -1 if the program could not be started or was ended by a signal.
    int status = -1;
    std::string out;
};

Command run_command(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
    ScratchDir capture;
    std::string out_path = (capture.path() / "out").string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    // With /dev/null as standard input, the child cannot wait for input from the test's own
    // terminal.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    std::vector<char*> args, envp;
    // posix_spawn wants arrays of non-const char pointers ending in null. These copies own the
    // characters and must outlive the call.
    std::vector<std::string> arg_copy = argv, env_copy = env;
    for (auto& a : arg_copy)
        args.push_back(a.data());
    args.push_back(nullptr);
    for (auto& e : env_copy)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = -1;
    Command result;
    // posix_spawn takes args[0] as a path and does not search PATH, hence the full path from
    // find_in_path.
    if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(), envp.data()) == 0) {
        int wstatus = 0;
        ::waitpid(pid, &wstatus, 0);
        if (WIFEXITED(wstatus)) result.status = WEXITSTATUS(wstatus);
    }
    posix_spawn_file_actions_destroy(&actions);
    result.out = read_file(out_path);
    return result;
}

// Single-quoted for the pane's shell.
std::string quoted(const std::string& s) {
    std::string r = "'";
    // A single quote cannot stand inside single quotes, so the string is closed, an escaped quote
    // added and the string reopened: a'b becomes 'a'\''b'.
    for (char c : s)
        r += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return r + "'";
}

// One tmux server of the test's own, on a socket in a scratch folder, with one detached
// session that runs vorn on a file in a given locale and then reports vorn's exit status.
// The pane runs /bin/sh directly, whatever the user's shell.
class TerminalRun {
  public:
    TerminalRun(const std::string& tmux, const std::string& input, const std::string& lang)
        : tmux_(tmux), socket_((dir_.path() / "tmux.sock").string()) {
        for (char** e = environ; *e; ++e) {
            std::string var = *e;
            if (var.rfind("TMUX=", 0) == 0 || var.rfind("TMUX_PANE=", 0) == 0) continue;
            env_.push_back(var);
        }
        std::filesystem::path file = dir_.file("input.bin", input);
        // LC_ALL and LC_CTYPE take precedence over LANG, so they are unset for the given locale to
        // count. The final sleep keeps the pane alive: if the shell ended, the session would close
        // and its rows could no longer be read.
        std::string command = "env -u LC_ALL -u LC_CTYPE -u LANGUAGE LANG=" + lang + " " +
                              quoted(VORN_BINARY) + " " + quoted(file.string()) +
                              "; echo vorn-exit=$?; exec sleep 60";
        // new-session -d returns once the session exists, not when vorn has ended, so success here
        // says nothing about the listing.
        started_ =
            tmux_command({"new-session", "-d", "-x", std::to_string(pane_width), "-y",
                          std::to_string(pane_height), "-s", "vorn", "/bin/sh", "-c", command})
                .status == 0;
    }
    ~TerminalRun() {
        if (started_) tmux_command({"kill-server"});
    }

    bool started() const { return started_; }

    // The pane's rows once vorn has ended (trailing blanks trimmed by tmux), or what the pane
    // showed when the wait ran out.
    std::vector<std::string> finished_pane() {
        std::vector<std::string> rows;
        // The limit is well below the pane's 60 seconds of sleep, so the pane is still there on a
        // late capture.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (true) {
            rows = split_lines(tmux_command({"capture-pane", "-p", "-t", "vorn"}).out);
            // The shell echoes the marker after vorn has exited, so a pane that shows it has the
            // complete output.
            for (const auto& row : rows)
                if (row.rfind("vorn-exit=", 0) == 0) return rows;
            if (std::chrono::steady_clock::now() > deadline) return rows;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }

  private:
    Command tmux_command(std::vector<std::string> args) {
        // -u makes tmux use UTF-8 whatever the test's own locale, -S keeps this server apart from
        // the user's, and -f /dev/null leaves the user's settings out.
        std::vector<std::string> argv = {tmux_, "-u", "-S", socket_, "-f", "/dev/null"};
        argv.insert(argv.end(), args.begin(), args.end());
        return run_command(argv, env_);
    }

    // Declared first because socket_ is initialized from its path. It is also destroyed after the
    // destructor body has stopped the server, so the folder outlives the server's use of it.
    ScratchDir dir_;
    std::string tmux_;
    std::string socket_;
    std::vector<std::string> env_;
    bool started_ = false;
};

class TerminalView : public ::testing::Test {
  protected:
    void SetUp() override {
        tmux_ = find_in_path("tmux");
        if (tmux_.empty())
            GTEST_SKIP() << "tmux is not installed, so the terminal view is not tested "
                            "(Debian: apt-get install tmux)";
    }
    std::string tmux_;
};

TEST_F(TerminalView, InstructionTextStartsAtColumn30) {
    TerminalRun run(tmux_, screen_input, "C.UTF-8");
    ASSERT_TRUE(run.started()) << "tmux could not start a session";
    std::vector<std::string> pane = run.finished_pane();

    std::vector<std::string> expected = screen_rows;
    expected.push_back("vorn-exit=0");
    // The pane may have blank rows below the marker, so just its first rows are compared. A pane
    // that is too short is compared whole, which avoids reading past its end and shows its rows in
    // the failure.
    EXPECT_EQ(pane.size() >= expected.size()
                  ? std::vector<std::string>(pane.begin(), pane.begin() + expected.size())
                  : pane,
              expected);
    for (std::size_t i = expected.size(); i < pane.size(); ++i)
        EXPECT_EQ(pane[i], "") << "pane row " << i + 1;
}

TEST_F(TerminalView, LongEchoIsOverwrittenFromColumn30) {
    // The echo takes 5 columns for "0001 " and 26 for the 13 bytes in hex, 31 in all. Text from
    // column 30 therefore replaces the last two digits, DE.
    TerminalRun run(tmux_, "\x26\x66\x67\xC7\x80\x78\x56\x34\x12\xEF\xBE\xAD\xDE", "C.UTF-8");
    ASSERT_TRUE(run.started()) << "tmux could not start a session";
    std::vector<std::string> pane = run.finished_pane();
    ASSERT_GE(pane.size(), 4u);
    // Rows 0 to 2 are a blank line, the banner and another blank line.
    const std::string& row = pane[3];
    EXPECT_EQ(row, "0001 266667C78078563412EFBEADes:move.l #$deadbeef,$12345678.l(Ae)");
    EXPECT_EQ(row.substr(text_column - 1, 3), "es:");
}

TEST_F(TerminalView, BannerReadsVBetaOnAUtf8Terminal) {
    TerminalRun run(tmux_, "", "C.UTF-8");
    ASSERT_TRUE(run.started()) << "tmux could not start a session";
    std::vector<std::string> pane = run.finished_pane();
    ASSERT_GE(pane.size(), 2u);
    EXPECT_EQ(pane[1], utf8_banner);
    EXPECT_NE(pane[1].find("V.B\xC3\xA9ta"), std::string::npos);
}

TEST_F(TerminalView, BannerKeepsItsSingleByteOutsideUtf8Locales) {
    TerminalRun run(tmux_, "", "C");
    ASSERT_TRUE(run.started()) << "tmux could not start a session";
    std::vector<std::string> pane = run.finished_pane();
    ASSERT_GE(pane.size(), 2u);
    // Just the part before the byte 0x82 is compared, as the byte is not valid UTF-8 on its own
    // and its look is left to the terminal.
    EXPECT_EQ(pane[1].rfind("-*-*=)> Vorn  V.B", 0), 0u) << pane[1];
    EXPECT_EQ(pane[1].find("\xC3\xA9"), std::string::npos)
        << "the byte 0x82 is not UTF-8, so the terminal shows no \xC3\xA9";
}

TEST_F(TerminalView, ReadmeExampleIsWhatTheTerminalShows) {
    std::vector<std::string> example = readme_example();
    ASSERT_FALSE(example.empty()) << "no fenced block after ## Example in README.md";
    TerminalRun run(tmux_, read_file(VORN_SAMPLE), "C.UTF-8");
    ASSERT_TRUE(run.started()) << "tmux could not start a session";
    std::vector<std::string> pane = run.finished_pane();
    std::vector<std::string> listing;
    for (const auto& row : pane) {
        if (row.rfind("vorn-exit=", 0) == 0) break;
        listing.push_back(row);
    }
    // The blank rows before the marker are dropped, so trailing blank lines do not count in the
    // comparison.
    while (!listing.empty() && listing.back().empty())
        listing.pop_back();
    EXPECT_EQ(listing, example);
}

} // namespace
