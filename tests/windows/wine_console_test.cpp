// vorn.exe on a real Windows console: Wine inside a detached tmux session gives the program a
// console (code page 437), whose screen tmux shows; the pane is read back with capture-pane.
// console_run.exe sets other code pages and the VT mode before it runs vorn.exe.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <sstream>
#include <thread>

#include "../screen_fixture.hpp"
#include "wine_run.hpp"

using namespace vorn_wine;
using vorn_test::utf8_banner;
using namespace std::string_literals;

namespace {

std::string find_in_path(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "/usr/bin:/bin");
    for (std::string dir; std::getline(dirs, dir, ':');) {
        if (dir.empty()) continue;
        const auto candidate = std::filesystem::path(dir) / name;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate.string();
    }
    return {};
}

// Single-quoted for the pane's shell.
std::string quoted(const std::string& s) {
    std::string r = "'";
    for (char c : s)
        r += c == '\'' ? "'\\''"s : std::string(1, c);
    return r + "'";
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::stringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// One tmux server of the test's own with one session that runs `command` (a shell command
// line, in a scratch folder holding `files`, Wine's environment set) and then prints
// vorn-exit=<status> on a line of its own.
class ConsoleRun {
  public:
    ConsoleRun(const std::string& tmux, const std::map<std::string, std::string>& files,
               const std::string& command)
        : tmux_(tmux), socket_((dir_.path() / "tmux.sock").string()) {
        for (const auto& [name, bytes] : files)
            dir_.file(name, bytes);
        std::string env;
        for (const std::string& var : wine_environment())
            if (var.rfind("WINE", 0) == 0 || var.rfind("LANG=", 0) == 0 ||
                var.rfind("LC_ALL=", 0) == 0)
                env += " " + quoted(var);
        const std::string line = "cd " + quoted(dir_.path().string()) + " && export" + env +
                                 " && " + command +
                                 "; s=$?; echo; echo vorn-exit=$s; exec sleep 120";
        started_ = tmux_command({"new-session", "-d", "-x", "120", "-y", "50", "-s", "vorn",
                                 "/bin/sh", "-c", line})
                       .status == 0;
    }
    ~ConsoleRun() {
        if (started_) tmux_command({"kill-server"});
    }
    const ScratchDir& dir() const { return dir_; }
    bool started() const { return started_; }

    // The pane's rows up to the vorn-exit line (which is the last), or what the pane showed
    // when the wait ran out.
    std::vector<std::string> finished_pane() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
        std::vector<std::string> rows;
        for (;;) {
            rows = lines_of(tmux_command({"capture-pane", "-p", "-t", "vorn"}).out);
            for (std::size_t i = 0; i < rows.size(); ++i)
                if (rows[i].rfind("vorn-exit=", 0) == 0) {
                    rows.resize(i + 1);
                    return rows;
                }
            if (std::chrono::steady_clock::now() > deadline) return rows;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }

  private:
    Result tmux_command(const std::vector<std::string>& args) {
        std::vector<std::string> all = {"-u", "-S", socket_, "-f", "/dev/null"};
        all.insert(all.end(), args.begin(), args.end());
        return run({{tmux_}, {}}, all, dir_.path());
    }

    ScratchDir dir_;
    std::string tmux_;
    std::string socket_;
    bool started_ = false;
};

const std::string& input = vorn_test::screen_input;

// What the console shows of `input`, then the status line.
const std::vector<std::string> listing_screen = [] {
    std::vector<std::string> rows = vorn_test::screen_rows;
    rows.insert(rows.end(), {"", "vorn-exit=0"});
    return rows;
}();

class WineConsole : public testing::Test {
  protected:
    void SetUp() override {
        VORN_NEED_WINE();
        tmux_ = find_in_path("tmux");
        if (tmux_.empty())
            GTEST_SKIP() << "tmux is not installed, so vorn.exe on a console is not tested "
                            "(Debian: apt-get install tmux)";
    }
    std::string wine(const std::string& args) const {
        std::string line;
        for (const std::string& word : wine_command())
            line += quoted(word) + " ";
        return line + args;
    }
    std::string tmux_;
};

TEST_F(WineConsole, TextStartsAtColumn30AndTheBannerReadsVBeta) {
    ConsoleRun console(tmux_, {{"input.bin", input}},
                       wine(quoted(VORN_WINDOWS_BINARY) + " input.bin"));
    ASSERT_TRUE(console.started()) << "tmux could not start a session";
    EXPECT_EQ(console.finished_pane(), listing_screen);
}

// The text is written in UTF-16, so é is é whatever the code page; a console that interprets
// VT sequences gets ESC[30G itself.
TEST_F(WineConsole, ShowsTheSameUnderEveryCodePageAndWithVtSequences) {
    for (const char* mode : {"plain", "vt"}) {
        for (const char* code_page : {"437", "850", "65001", "1252"}) {
            ConsoleRun console(tmux_, {{"input.bin", input}},
                               wine(quoted(VORN_CONSOLE_RUN) + " " + code_page + " " + mode + " " +
                                    quoted(VORN_WINDOWS_BINARY) + " input.bin"));
            ASSERT_TRUE(console.started()) << "tmux could not start a session";
            std::vector<std::string> pane = console.finished_pane();
            ASSERT_FALSE(pane.empty());
            EXPECT_EQ(pane.front(), "code page "s + code_page) << mode;
            pane.erase(pane.begin());
            EXPECT_EQ(pane, listing_screen) << "code page " << code_page << ", " << mode;
        }
    }
}

TEST_F(WineConsole, NamesShowAsGivenWithTheirControlBytesEscaped) {
    const std::string name = "x\x1b]0;owned\x07\x1b[2J caf\xC3\xA9 \xE6\x97\xA5.com";
    ConsoleRun console(tmux_, {}, wine(quoted(VORN_WINDOWS_BINARY) + " " + quoted(name)));
    ASSERT_TRUE(console.started()) << "tmux could not start a session";
    const std::vector<std::string> pane = console.finished_pane();
    const std::vector<std::string> expected = {
        "", utf8_banner, "",
        "erreur en lecture du fichier source : x\\033]0;owned\\007\\033[2J caf\xC3\xA9 "
        "\xE6\x97\xA5.com",
        "vorn-exit=255"};
    EXPECT_EQ(pane, expected);
}

// Standard output to a file gets the bytes of a file, while the message goes to the console.
TEST_F(WineConsole, RedirectedOutputHasNoCursorMovesAndErrorsReachTheConsole) {
    if (::access("/proc/self/mem", R_OK) != 0) GTEST_SKIP() << "no /proc/self/mem here";
    ConsoleRun console(tmux_, {{"input.bin", input}},
                       wine(quoted(VORN_WINDOWS_BINARY) + " input.bin > listed.txt && " +
                            wine(quoted(VORN_WINDOWS_BINARY)) + " /proc/self/mem > failed.txt"));
    ASSERT_TRUE(console.started()) << "tmux could not start a session";
    const std::vector<std::string> pane = console.finished_pane();
    const std::vector<std::string> expected = {
        "vorn: error reading /proc/self/mem: Input/output error", "", "vorn-exit=1"};
    EXPECT_EQ(pane, expected);
    const Result listed = run(native(), {"input.bin"}, console.dir().path());
    EXPECT_TRUE(read_file(console.dir().path() / "listed.txt") == listed.out);
    EXPECT_EQ(read_file(console.dir().path() / "failed.txt"), banner + closing);
}

} // namespace
