// Runs the native vorn and vorn.exe under Wine side by side, as a user would, in a folder of
// the test's own: standard output to a file, /dev/full, a closed descriptor or a pipe (read to
// its end, or closed early); standard error to a file.
#pragma once

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "../run_binary.hpp"

extern char** environ;

namespace vorn_wine {

// The files and scratch folders of the native suites.
using vorn_test::read_file;
using vorn_test::ScratchDir;
using vorn_test::write_file;

// The environment of Wine's runs: a prefix of the build's own, no debug chatter, no offer to
// install Mono or Gecko, and a UTF-8 locale, through which Wine turns the arguments into UTF-16.
inline std::vector<std::string> wine_environment() {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        std::string var = *e;
        for (const char* drop : {"WINEDEBUG=", "WINEPREFIX=", "WINEDLLOVERRIDES=", "LANG=",
                                 "LC_ALL=", "LC_CTYPE=", "LANGUAGE=", "TMUX=", "TMUX_PANE="})
            if (var.rfind(drop, 0) == 0) var.clear();
        if (!var.empty()) env.push_back(var);
    }
    env.push_back("WINEDEBUG=-all");
    env.push_back("WINEPREFIX=" VORN_WINEPREFIX);
    env.push_back("WINEDLLOVERRIDES=mscoree,mshtml=");
    env.push_back("LANG=C.UTF-8");
    env.push_back("LC_ALL=C.UTF-8");
    return env;
}

// Why the Windows side cannot be tested here, or "" when it can.
inline std::string missing_tools() {
    if (std::string(VORN_WINE64).empty())
        return "Wine (Debian: wine64) was not found when the build was configured";
    if (::access(VORN_WINE64, X_OK) != 0) return VORN_WINE64 " is not there";
    if (!std::filesystem::exists(VORN_WINDOWS_BINARY))
        return VORN_WINDOWS_BINARY " was not built (windows.build needs MinGW-w64: Debian's "
                                   "g++-mingw-w64-x86-64-posix)";
    return "";
}

struct Result {
    int status = -1; // exit status, or -1 when ended by a signal
    int signal = 0;
    std::string out;
    std::string err;
};

enum class Stdout { file, full, closed, pipe };

struct Program {
    std::vector<std::string> command; // what comes before the arguments
    std::vector<std::string> env;     // empty: the test's own
};

inline Program native() {
    return {{VORN_NATIVE_BINARY}, {}};
}
// What starts Wine: through `setarch -R` where the build found it working, so that no start
// fails for want of the addresses the preloader would have kept free (cmake/find_wine.cmake).
inline std::vector<std::string> wine_command() {
    if (std::string(VORN_SETARCH).empty()) return {VORN_WINE64};
    return {VORN_SETARCH, "-R", VORN_WINE64};
}
inline Program windows() {
    std::vector<std::string> command = wine_command();
    command.push_back(VORN_WINDOWS_BINARY);
    return {command, wine_environment()};
}

// Runs `program` with `args` in `cwd`. With Stdout::pipe the reader takes at most
// `pipe_bytes` bytes and closes its end.
inline Result run(const Program& program, const std::vector<std::string>& args,
                  const std::filesystem::path& cwd, Stdout where = Stdout::file,
                  std::size_t pipe_bytes = 0) {
    ScratchDir capture;
    const std::string out_path = (capture.path() / "stdout").string();
    const std::string err_path = (capture.path() / "stderr").string();
    std::vector<std::string> argv = program.command;
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> arg_ptrs, env_ptrs;
    for (auto& a : argv)
        arg_ptrs.push_back(a.data());
    arg_ptrs.push_back(nullptr);
    std::vector<std::string> env = program.env;
    for (auto& e : env)
        env_ptrs.push_back(e.data());
    env_ptrs.push_back(nullptr);

    int pipe_fds[2] = {-1, -1};
    if (where == Stdout::pipe && ::pipe(pipe_fds) != 0) return {};
    pid_t pid = ::fork();
    if (pid == 0) {
        std::signal(SIGPIPE, SIG_DFL);
        if (::chdir(cwd.c_str()) != 0) ::_exit(126);
        int in = ::open("/dev/null", O_RDONLY);
        ::dup2(in, 0);
        int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(err, 2);
        switch (where) {
        case Stdout::file:
            ::dup2(::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 1);
            break;
        case Stdout::full: ::dup2(::open("/dev/full", O_WRONLY), 1); break;
        case Stdout::closed: ::close(1); break;
        case Stdout::pipe:
            ::dup2(pipe_fds[1], 1);
            ::close(pipe_fds[0]);
            ::close(pipe_fds[1]);
            break;
        }
        if (program.env.empty())
            ::execv(arg_ptrs[0], arg_ptrs.data());
        else
            ::execve(arg_ptrs[0], arg_ptrs.data(), env_ptrs.data());
        ::_exit(127);
    }
    Result r;
    if (where == Stdout::pipe) {
        ::close(pipe_fds[1]);
        char buffer[4096];
        while (r.out.size() < pipe_bytes) {
            ssize_t n =
                ::read(pipe_fds[0], buffer, std::min(sizeof buffer, pipe_bytes - r.out.size()));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            r.out.append(buffer, static_cast<std::size_t>(n));
        }
        ::close(pipe_fds[0]);
    }
    int wstatus = 0;
    while (::waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(wstatus)) r.status = WEXITSTATUS(wstatus);
    if (WIFSIGNALED(wstatus)) r.signal = WTERMSIG(wstatus);
    if (where == Stdout::file) r.out = read_file(out_path);
    r.err = read_file(err_path);
    return r;
}

inline const std::string banner =
    "\n-*-*=)> Vorn  V.B\x82ta  Disassembler for Tiko  by -Zorvan- Apr'95 <(=*-*-\n\n";
inline const std::string closing = "\nThanxx...\n";

inline std::string random_bytes(std::size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (char& b : bytes)
        b = static_cast<char>(random());
    return bytes;
}

// ---- The listing tables ----------------------------------------------------------------

struct Case {
    std::string where;
    std::string bytes;
    std::string rows; // between banner and closing line
};

// The format of tests/cases, as tests/golden_test.cpp reads it.
inline std::vector<Case> load_cases(const std::filesystem::path& file) {
    std::vector<Case> cases;
    std::ifstream in(file);
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        if (line.empty() || line[0] == '#') continue;
        const std::size_t arrow = line.find("=>");
        if (arrow == std::string::npos) continue;
        Case c{file.filename().string() + ":" + std::to_string(number), "", ""};
        std::istringstream bytes(line.substr(0, arrow));
        for (std::string token; bytes >> token;) {
            const std::size_t star = token.find('*');
            const unsigned long count =
                star == std::string::npos ? 1 : std::stoul(token.substr(star + 1));
            c.bytes.append(count, static_cast<char>(std::stoul(token.substr(0, 2), nullptr, 16)));
        }
        const std::string rest = line.substr(arrow + 2);
        std::size_t pos = 0;
        for (std::size_t open; (open = rest.find('"', pos)) != std::string::npos;) {
            const std::size_t close = rest.find('"', open + 1);
            c.rows += rest.substr(open + 1, close - open - 1) + "\n";
            pos = close + 1;
        }
        if (rest.find("(open)", pos) != std::string::npos && !c.rows.empty()) c.rows.pop_back();
        cases.push_back(std::move(c));
    }
    return cases;
}

inline std::vector<std::string> case_files() {
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(VORN_CASES_DIR))
        if (entry.path().extension() == ".cases") files.push_back(entry.path().filename().string());
    std::sort(files.begin(), files.end());
    return files;
}

} // namespace vorn_wine

// Skips the test, saying why, where MinGW-w64 or Wine is missing.
#define VORN_NEED_WINE()                                                                           \
    do {                                                                                           \
        const std::string missing = vorn_wine::missing_tools();                                    \
        if (!missing.empty()) GTEST_SKIP() << "vorn.exe is not tested under Wine: " << missing;    \
    } while (0)
