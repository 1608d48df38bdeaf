// Runs the built vorn binary as a user would, capturing its output, error text and status.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace vorn_test {

// Runs the binary named by VORN_BINARY in a child process and returns how it ended and what it
// wrote. run_vorn sends the child's streams into files of a ScratchDir, waits for it, and reads
// them back with read_file before the folder is removed. Files instead of pipes let the parent
// simply wait: a child with much to write never blocks on a full pipe. The constants at the end
// are fixed texts to compare that output with.
struct RunResult {
    int status = -1; // exit status, or -1 when killed by a signal
    int signal = 0;  // the signal that ended it
    std::string out; // standard output (empty when redirected elsewhere)
    std::string err; // standard error
};

struct RunOptions {
    std::optional<std::string> stdout_path; // write standard output there instead
    bool close_stdout = false;              // start with standard output closed
};

inline std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

inline void write_file(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A fresh folder for one test's files, removed with the object.
class ScratchDir {
  public:
    ScratchDir() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "vorn-test-XXXXXX").string();
        // mkdtemp replaces the six X's in place, so it needs a writable, zero-terminated copy of
        // the pattern.
        std::vector<char> buf(pattern.begin(), pattern.end());
        buf.push_back('\0');
        path_ = ::mkdtemp(buf.data());
    }
    ~ScratchDir() {
        // With an error code, a failed removal does not throw out of the destructor.
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path file(const std::string& name, const std::string& bytes) const {
        auto p = path_ / name;
        // The name may hold folders of its own, as in "a/b.bin"; they are made first.
        std::filesystem::create_directories(p.parent_path());
        write_file(p, bytes);
        return p;
    }

  private:
    std::filesystem::path path_;
};

inline RunResult run_vorn(const std::vector<std::string>& args, const RunOptions& options = {}) {
    ScratchDir capture;
    auto out_path = capture.path() / "stdout";
    auto err_path = capture.path() / "stderr";
    pid_t pid = ::fork();
    if (pid == 0) {
        int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(err, 2);
        if (options.close_stdout) {
            ::close(1);
        } else {
            const char* target =
                options.stdout_path ? options.stdout_path->c_str() : out_path.c_str();
            int out = ::open(target, O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ::dup2(out, 1);
        }
        std::vector<char*> argv;
        std::string binary = VORN_BINARY;
        argv.push_back(binary.data());
        // execv takes pointers to non-const char, so the arguments are copied. The copy must not
        // change once its pointers are in argv.
        std::vector<std::string> copy = args;
        for (auto& a : copy)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        ::execv(binary.c_str(), argv.data());
        ::_exit(127);
    }
    int wstatus = 0;
    ::waitpid(pid, &wstatus, 0);
    RunResult r;
    // Status 127 can also mean that execv failed in the child.
    if (WIFEXITED(wstatus)) r.status = WEXITSTATUS(wstatus);
    if (WIFSIGNALED(wstatus)) r.signal = WTERMSIG(wstatus);
    if (!options.stdout_path && !options.close_stdout) r.out = read_file(out_path);
    r.err = read_file(err_path);
    return r;
}

// The escape \x82 ends before the t, which is no hex digit, so it yields a single byte.
inline const std::string banner =
    "\n-*-*=)> Vorn  V.B\x82ta  Disassembler for Tiko  by -Zorvan- Apr'95 <(=*-*-\n\n";
inline const std::string closing = "\nThanxx...\n";
inline const std::string usage = "Usage :  unsigned char  <fichier.exe|fichier.com>\n";
inline const std::string open_error = "erreur en lecture du fichier source : ";

} // namespace vorn_test
