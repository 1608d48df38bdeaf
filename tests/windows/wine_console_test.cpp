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
        // Rows that scroll off the pane stay in its history, for listings longer than a screen.
        dir_.file("tmux.conf", "set -g history-limit 100000\n");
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
    // when the wait ran out; with `history`, the rows that scrolled off it first.
    std::vector<std::string> finished_pane(bool history = false) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
        std::vector<std::string> rows;
        std::vector<std::string> capture = {"capture-pane", "-p", "-t", "vorn"};
        if (history) capture.insert(capture.end(), {"-S", "-"});
        for (;;) {
            rows = lines_of(tmux_command(capture).out);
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
        std::vector<std::string> all = {"-u", "-S", socket_, "-f",
                                        (dir_.path() / "tmux.conf").string()};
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

// The text is written in UTF-16, so é is é whatever the code page. vorn.exe turns the
// console's VT processing on for the listing (`plain`) and leaves it on where it was (`vt`),
// and either way the console's mode is the one it had once vorn.exe has ended; `compose`
// lists through the sink that composes rows where VT processing cannot be had.
TEST_F(WineConsole, ShowsTheSameUnderEveryCodePageAndConsoleMode) {
    for (const char* mode : {"plain", "vt", "compose"}) {
        for (const char* code_page : {"437", "850", "65001", "1252"}) {
            const std::string program = mode == "compose"s ? "" : " " + quoted(VORN_WINDOWS_BINARY);
            ConsoleRun console(tmux_, {{"input.bin", input}},
                               wine(quoted(VORN_CONSOLE_RUN) + " " + code_page + " " + mode +
                                    program + " input.bin"));
            ASSERT_TRUE(console.started()) << "tmux could not start a session";
            std::vector<std::string> pane = console.finished_pane();
            ASSERT_FALSE(pane.empty());
            EXPECT_EQ(pane.front(), "code page "s + code_page) << mode;
            pane.erase(pane.begin());
            std::vector<std::string> expected = listing_screen;
            if (mode != "compose"s) expected.insert(expected.end() - 2, "console mode kept");
            EXPECT_EQ(pane, expected) << "code page " << code_page << ", " << mode;
        }
    }
}

// The listing's rows that the cursor moves shape (long echoes overwritten, link and far
// pointers with no move or a text that starts with a space, data lines) and some thousands
// of random rows, in the pane with the rows that scrolled off it: as the native program
// shows them in the same terminal, in each console mode.
TEST_F(WineConsole, ShowsWhatTheNativeProgramShowsInATerminal) {
    std::string bytes;
    for (const std::string& file : case_files())
        for (const Case& c : load_cases(std::filesystem::path(VORN_CASES_DIR) / file)) {
            const std::string first = c.rows.substr(0, c.rows.find('\n'));
            const bool long_echo = first.find(' ', 5) >= 29;
            if (long_echo || c.rows.find("link") != std::string::npos ||
                c.rows.find("dc.b") != std::string::npos || c.rows.find(":") != std::string::npos)
                bytes += c.bytes;
        }
    bytes += random_bytes(6000, 21);
    const std::map<std::string, std::string> files = {{"input.bin", bytes}};
    ConsoleRun terminal(tmux_, files, quoted(VORN_NATIVE_BINARY) + " input.bin");
    ASSERT_TRUE(terminal.started()) << "tmux could not start a session";
    const std::vector<std::string> native = terminal.finished_pane(true);
    ASSERT_GT(native.size(), 3000u);
    for (const char* mode : {"plain", "vt", "compose"}) {
        const std::string program = mode == "compose"s ? "" : " " + quoted(VORN_WINDOWS_BINARY);
        ConsoleRun console(
            tmux_, files, wine(quoted(VORN_CONSOLE_RUN) + " 437 " + mode + program + " input.bin"));
        ASSERT_TRUE(console.started()) << "tmux could not start a session";
        std::vector<std::string> pane = console.finished_pane(true);
        ASSERT_GT(pane.size(), 2u) << mode;
        EXPECT_EQ(pane.front(), "code page 437") << mode;
        pane.erase(pane.begin());
        if (mode != "compose"s) {
            EXPECT_EQ(pane.end()[-3], "console mode kept") << mode;
            pane.erase(pane.end() - 3);
        }
        EXPECT_EQ(pane.size(), native.size()) << mode;
        for (std::size_t i = 0; i < pane.size() && i < native.size(); ++i)
            if (pane[i] != native[i]) {
                ADD_FAILURE() << mode << ": row " << i << " reads\n  " << pane[i]
                              << "\ninstead of\n  " << native[i];
                break;
            }
    }
}

// A listing that fails, with VT processing off or on before it: the console's mode is given
// back as it was.
TEST_F(WineConsole, ModeIsGivenBackAfterAFailingListing) {
    if (::access("/proc/self/mem", R_OK) != 0) GTEST_SKIP() << "no /proc/self/mem here";
    for (const char* mode : {"plain", "vt"}) {
        ConsoleRun console(tmux_, {},
                           wine(quoted(VORN_CONSOLE_RUN) + " 437 " + mode + " " +
                                quoted(VORN_WINDOWS_BINARY) + " /proc/self/mem"));
        ASSERT_TRUE(console.started()) << "tmux could not start a session";
        const std::vector<std::string> pane = console.finished_pane();
        const std::vector<std::string> expected = {
            "code page 437",
            "",
            utf8_banner,
            "",
            "",
            "Thanxx...",
            "vorn: error reading /proc/self/mem: Input/output error",
            "console mode kept",
            "",
            "vorn-exit=1"};
        EXPECT_EQ(pane, expected) << mode;
    }
}

// On either stream: the open error on standard output, and a failing read's message on standard
// error with standard output a file (for names that Windows allows a file: no ASCII controls).
// C1 controls too (0x9B is CSI to some terminals), as the code points U+0080-U+009F that the
// console's UTF-8 holds them as; a character with a byte of 0x80-0x9F in its UTF-8 (\xC5\x9B,
// s acute) stays whole.
TEST_F(WineConsole, NamesShowAsGivenWithTheirControlBytesEscaped) {
    if (::access("/proc/self/mem", R_OK) != 0) GTEST_SKIP() << "no /proc/self/mem here";
    const struct {
        std::string name, shown;
        bool a_file_may_have_it;
    } cases[] = {
        {"x\x1b]0;owned\x07\x1b[2J caf\xC3\xA9 \xE6\x97\xA5.com",
         "x\\033]0;owned\\007\\033[2J caf\xC3\xA9 \xE6\x97\xA5.com", false},
        {"c1\xC2\x9B"
         "2J \xC2\x85 \xC5\x9B \xE6\x97\xA5.com",
         "c1\\302\\2332J \\302\\205 \xC5\x9B \xE6\x97\xA5.com", true},
        {"\xC2\x80-\xC2\x9F-\xC2\xA0.com", "\\302\\200-\\302\\237-\xC2\xA0.com", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown);
        const std::string vorn = wine(quoted(VORN_WINDOWS_BINARY));
        std::string command = vorn + " " + quoted(c.name) + "; echo";
        std::vector<std::string> expected = {"", utf8_banner, "",
                                             "erreur en lecture du fichier source : " + c.shown};
        if (c.a_file_may_have_it) {
            const std::string link = quoted("mem " + c.name);
            command += "; ln -s /proc/self/mem " + link + " && " + vorn + " " + link + " > out.txt";
            expected.push_back("vorn: error reading mem " + c.shown + ": Input/output error");
        }
        ConsoleRun console(tmux_, {}, command);
        ASSERT_TRUE(console.started()) << "tmux could not start a session";
        expected.insert(expected.end(), {"", c.a_file_may_have_it ? "vorn-exit=1" : "vorn-exit=0"});
        EXPECT_EQ(console.finished_pane(), expected);
    }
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
