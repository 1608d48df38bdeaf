// What a user can do to the program beyond giving it a good file: reads that fail part way,
// standard output that fails, is closed or is a pipe its reader closes early, odd paths,
// FIFOs and devices as input, and inputs around the 16-bit position wrap and the 64 KiB
// read block.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "cli/program.hpp"
#include "listing/listing.hpp"
#include "run_binary.hpp"

using namespace vorn_test;

namespace {

std::string listing(const std::string& body) {
    return banner + body + closing;
}

std::vector<std::uint8_t> bytes_of(const std::string& s) {
    return {s.begin(), s.end()};
}

// "%04x 90 nop \n" for the positions first..last (counted from 1, wrapping at 16 bits).
std::string nop_rows(unsigned first, unsigned last) {
    std::string rows;
    rows.reserve((last - first + 1) * 13);
    char row[16];
    for (unsigned i = first; i <= last; ++i) {
        std::snprintf(row, sizeof row, "%04x 90 nop \n", i & 0xFFFF);
        rows += row;
    }
    return rows;
}

// Yields its bytes `block` at a time, then fails with `error` once `fail_after` bytes are out.
class FailingSource final : public vorn::InputSource {
  public:
    FailingSource(std::vector<std::uint8_t> bytes, std::size_t fail_after, std::size_t block,
                  int failure = EIO)
        : bytes_(std::move(bytes)), fail_after_(fail_after), block_(block), failure_(failure) {}

    long read(std::uint8_t* buffer, std::size_t capacity) override {
        ++reads;
        if (offset_ >= fail_after_) {
            ++failed_reads;
            error = failure_;
            return -1;
        }
        std::size_t n =
            std::min({block_, capacity, fail_after_ - offset_, bytes_.size() - offset_});
        std::memcpy(buffer, bytes_.data() + offset_, n);
        offset_ += n;
        return static_cast<long>(n);
    }

    int reads = 0;
    int failed_reads = 0;

  private:
    std::vector<std::uint8_t> bytes_;
    std::size_t fail_after_;
    std::size_t block_;
    int failure_;
    std::size_t offset_ = 0;
};

// ---------------------------------------------------------------------------------------------
// A read that fails part way: the rows of the bytes obtained, the closing line, a diagnostic
// naming the input and its error, exit status 1.

struct ReadFailureCase {
    const char* what;
    std::string bytes;
    std::size_t fail_after;
    std::size_t block;
    std::string rows;
};

const ReadFailureCase read_failure_cases[] = {
    {"before the first byte", "\x90\x90", 0, 4096, ""},
    {"between instructions", "\x90\xF8\xF9", 2, 4096, "0001 90 nop \n0002 F8 clc \n"},
    {"between instructions, byte by byte", "\x90\xF8\xF9", 2, 1, "0001 90 nop \n0002 F8 clc \n"},
    {"inside an immediate: completed with zeros", "\xB8\x34\x12", 2, 1,
     "0001 B80034 move.w #$34,A\n"},
    {"after a prefix: the row stays open", "\x26\x8B\x07", 1, 4096, "0001 26"},
    {"after the last byte", "\x90", 1, 4096, "0001 90 nop \n"},
    {"inside a group's ModRM look-ahead", "\x0F\xBA\x20", 2, 1, "0001 0Fdc.b $f\nBAdc.b $ba\n"},
};

TEST(ReadFailure, ListsWhatWasReadThenReportsAndExitsWith1) {
    for (const auto& c : read_failure_cases) {
        SCOPED_TRACE(c.what);
        FailingSource source(bytes_of(c.bytes), c.fail_after, c.block);
        vorn::StringSink out, err;
        int status = vorn::run_program(source, "disk.com", out, err, {});
        EXPECT_EQ(status, vorn::exit_io_error);
        EXPECT_EQ(out.text, listing(c.rows));
        EXPECT_EQ(err.text, "vorn: error reading disk.com: Input/output error\n");
        EXPECT_EQ(source.failed_reads, 1) << "a failed input is not read again";
    }
}

TEST(ReadFailure, ListRowsReportsTheFailureAndACompleteReadIsNoFailure) {
    for (std::size_t fail_after : {std::size_t{0}, std::size_t{3}, std::size_t{SIZE_MAX}}) {
        SCOPED_TRACE(fail_after);
        FailingSource source(bytes_of("\x90\x90\x90"), fail_after, 2);
        vorn::StringSink sink;
        bool ok;
        {
            vorn::Writer out(sink);
            ok = vorn::list_rows(source, out, false);
        }
        EXPECT_EQ(ok, fail_after == SIZE_MAX);
        EXPECT_EQ(sink.text, fail_after == 0 ? "" : nop_rows(1, 3));
    }
}

TEST(ReadFailure, CompleteInputThroughTheSameEntryExitsWith0) {
    FailingSource source(bytes_of("\x90"), SIZE_MAX, 4096);
    vorn::StringSink out, err;
    EXPECT_EQ(vorn::run_program(source, "ok.com", out, err, {}), vorn::exit_listed);
    EXPECT_EQ(out.text, listing("0001 90 nop \n"));
    EXPECT_EQ(err.text, "");
}

// A source that hands out a few bytes per read (a pipe, a slow device) lists exactly what one
// large read lists: the reader keeps reading until a whole instruction's bytes are ahead of
// each opcode, so the longest instructions are never cut at a read boundary.
TEST(ReadFailure, ShortReadsListAsOneLargeRead) {
    const std::string bytes =
        "\x66\x67\x69\x84\x8D\x78\x56\x34\x12\xEF\xBE\xAD\xDE" // SIB, disp32, imm32
        "\x67\xC7\x05\x44\x33\x22\x11\x88\x77"                 // absolute address with an immediate
        "\x0F\xBA\x20\x07\xC8\x34\x12\x05\x9A\x78\x56\x34\x12\x8C\xF0\x0F\x05";
    const std::string expected = vorn::list_bytes(bytes_of(bytes));
    for (std::size_t block = 1; block <= 20; ++block) {
        SCOPED_TRACE(block);
        FailingSource source(bytes_of(bytes), SIZE_MAX, block);
        vorn::StringSink out, err;
        EXPECT_EQ(vorn::run_program(source, "slow.com", out, err, {}), vorn::exit_listed);
        EXPECT_EQ(out.text, expected);
    }
}

TEST(ReadFailure, TheErrorNamedIsTheOneTheReadGave) {
    FailingSource source(bytes_of("\x90"), 1, 4096, ENXIO);
    vorn::StringSink out, err;
    EXPECT_EQ(vorn::run_program(source, "/dev/odd", out, err, {}), vorn::exit_io_error);
    EXPECT_EQ(err.text,
              std::string("vorn: error reading /dev/odd: ") + std::strerror(ENXIO) + "\n");
}

// The same through the program: a file whose reading fails (memory at address 0 is unmapped).
TEST(ReadFailure, RealFileWhoseReadFailsIsReported) {
    int fd = ::open("/proc/self/mem", O_RDONLY);
    if (fd < 0) GTEST_SKIP() << "/proc/self/mem cannot be opened here";
    ::close(fd);
    RunResult r = run_vorn({"/proc/self/mem"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, listing(""));
    EXPECT_EQ(r.err, "vorn: error reading /proc/self/mem: Input/output error\n");
}

// ---------------------------------------------------------------------------------------------
// Standard output that fails or is gone.

TEST(OutputFailure, FullDeviceIsReportedAlsoWhenOnlyTheLastFlushFails) {
    // Output that fits in one block is first written at the end of the run.
    ScratchDir dir;
    for (const std::string& bytes : {std::string(), std::string("\x90")}) {
        SCOPED_TRACE(bytes.size());
        RunResult r =
            run_vorn({dir.file("small.com", bytes).string()}, {.stdout_path = "/dev/full"});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "vorn: error writing standard output: No space left on device\n");
    }
}

TEST(OutputFailure, ClosedStandardOutputIsReportedWithStatus1) {
    ScratchDir dir;
    for (std::size_t size : {std::size_t{1}, std::size_t{200000}}) {
        SCOPED_TRACE(size);
        RunResult r = run_vorn({dir.file("n.com", std::string(size, '\x90')).string()},
                               {.stdout_path = std::nullopt, .close_stdout = true});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "vorn: error writing standard output: Bad file descriptor\n");
    }
}

// Starts vorn with standard output on a pipe, reads until `lines` newlines have come, closes
// the pipe, and waits up to `limit` for the program to end. With `ignore_sigpipe` the program
// starts with SIGPIPE ignored, as under some shells and supervisors, and sees EPIPE instead.
struct PipeRun {
    bool ended = false;
    int status = -1;
    int signal = 0;
    std::string err;
};

PipeRun run_into_closed_pipe(const std::string& path, bool ignore_sigpipe, int lines,
                             std::chrono::seconds limit) {
    ScratchDir capture;
    auto err_path = capture.path() / "stderr";
    int fds[2];
    if (::pipe(fds) != 0) return {};
    pid_t pid = ::fork();
    if (pid == 0) {
        int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(err, 2);
        ::dup2(fds[1], 1);
        ::close(fds[0]);
        ::close(fds[1]);
        ::signal(SIGPIPE, ignore_sigpipe ? SIG_IGN : SIG_DFL);
        std::string binary = VORN_BINARY;
        std::string arg = path;
        char* argv[] = {binary.data(), arg.data(), nullptr};
        ::execv(binary.c_str(), argv);
        ::_exit(127);
    }
    ::close(fds[1]);
    const auto deadline = std::chrono::steady_clock::now() + limit;
    char buffer[4096];
    int seen = 0;
    while (seen < lines && std::chrono::steady_clock::now() < deadline) {
        pollfd p{fds[0], POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0) continue;
        ssize_t n = ::read(fds[0], buffer, sizeof buffer);
        if (n <= 0) break;
        for (ssize_t i = 0; i < n && seen < lines; ++i)
            seen += buffer[i] == '\n';
    }
    ::close(fds[0]);

    PipeRun r;
    int wstatus = 0;
    while (std::chrono::steady_clock::now() < deadline) {
        if (::waitpid(pid, &wstatus, WNOHANG) == pid) {
            r.ended = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!r.ended) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &wstatus, 0);
    }
    if (WIFEXITED(wstatus)) r.status = WEXITSTATUS(wstatus);
    if (WIFSIGNALED(wstatus)) r.signal = WTERMSIG(wstatus);
    r.err = read_file(err_path);
    return r;
}

// Feeds a FIFO with nop bytes until its reader goes away: an input that never ends.
class EndlessFifo {
  public:
    explicit EndlessFifo(const std::filesystem::path& path) : path_(path) {
        std::filesystem::remove(path);
        ::mkfifo(path.c_str(), 0600);
        const std::string block(65536, '\x90');
        pid_ = ::fork();
        if (pid_ == 0) {
            ::signal(SIGPIPE, SIG_DFL);
            int fd = ::open(path_.c_str(), O_WRONLY);
            while (fd >= 0 && ::write(fd, block.data(), block.size()) > 0) {
            }
            ::_exit(0);
        }
    }
    EndlessFifo(const EndlessFifo&) = delete;
    EndlessFifo& operator=(const EndlessFifo&) = delete;
    ~EndlessFifo() {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }

  private:
    std::filesystem::path path_;
    pid_t pid_;
};

TEST(OutputFailure, PipeClosedByItsReaderEndsTheRunPromptlyAndQuietly) {
    // As `vorn big.bin | head -n 3`; the endless FIFO can only be ended by the closed pipe.
    ScratchDir dir;
    auto big = dir.file("big.bin", std::string(16 << 20, '\x90'));
    auto endless = dir.path() / "endless";
    for (const auto& path : {big, endless}) {
        for (bool ignore_sigpipe : {false, true}) {
            SCOPED_TRACE(path.filename().string() + (ignore_sigpipe ? ", SIGPIPE ignored" : ""));
            std::optional<EndlessFifo> feeder; // a feeder ends with its reader: one per run
            if (path == endless) feeder.emplace(endless);
            PipeRun r =
                run_into_closed_pipe(path.string(), ignore_sigpipe, 3, std::chrono::seconds(20));
            ASSERT_TRUE(r.ended) << "still running long after its reader closed the pipe";
            if (ignore_sigpipe)
                EXPECT_EQ(r.status, 1);
            else
                EXPECT_TRUE(r.signal == SIGPIPE || r.status == 1)
                    << "status " << r.status << ", signal " << r.signal;
            EXPECT_EQ(r.err, "") << "a reader that has gone away is not an error worth a message";
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Paths and kinds of input.

TEST(Paths, ArgumentWithSpacesOrNonAsciiBytesIsOpenedAsItStands) {
    ScratchDir dir;
    const std::string names[] = {
        "with space.com",      "  leading and trailing  ", "tab\there.com",
        "caf\xC3\xA9.com",     // UTF-8
        "\xFF\xFE\x82raw.com", // not UTF-8
        "*?[glob].com",
    };
    for (const auto& name : names) {
        SCOPED_TRACE(name);
        auto path = dir.file(name, "\x90");
        RunResult r = run_vorn({path.string()});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, listing("0001 90 nop \n"));
        EXPECT_EQ(r.err, "");
    }
}

TEST(Paths, MissingPathIsEchoedVerbatimInTheOpenError) {
    ScratchDir dir;
    const std::string missing[] = {
        (dir.path() / "no such file.com").string(),
        (dir.path() / "caf\xC3\xA9 \xFF.com").string(),
        "--help", // no options: an argument is always a path
        "",
    };
    for (const auto& path : missing) {
        SCOPED_TRACE(path);
        RunResult r = run_vorn({path});
        EXPECT_EQ(r.status, 255);
        EXPECT_EQ(r.out, banner + open_error + path);
    }
}

TEST(Inputs, FifoIsListedAsItsWriterFeedsIt) {
    ScratchDir dir;
    auto fifo = dir.path() / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Written in pieces that split an instruction, so some reads return part of it.
    const std::vector<std::string> pieces = {"\x90\xB8", "\x34", "\x12\x26", "\x8B\x07"};
    std::thread writer([&] {
        int fd = ::open(fifo.c_str(), O_WRONLY);
        for (const auto& p : pieces) {
            (void)!::write(fd, p.data(), p.size());
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ::close(fd);
    });
    RunResult r = run_vorn({fifo.string()});
    writer.join();
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out,
              listing("0001 90 nop \n0002 B81234 move.w #$1234,A\n0005 268B07 es:move.w (B),A\n"));
    EXPECT_EQ(r.err, "");
}

TEST(Inputs, CharacterDeviceWithNoBytesListsNothing) {
    RunResult r = run_vorn({"/dev/null"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, listing(""));
}

// ---------------------------------------------------------------------------------------------
// Sizes around the 16-bit position wrap, which is also the size of one read block: every row
// is compared, so a byte lost or counted twice at the block edge shows.

struct SizeCase {
    const char* what;
    std::size_t nops; // leading nop bytes
    std::string tail; // then these bytes
    std::string rows; // the rows of the tail
};

TEST(Sizes, InputsAroundThePositionWrapListEveryByte) {
    const SizeCase cases[] = {
        {"1 byte", 1, "", ""},
        {"65,535 bytes", 65535, "", ""},
        {"65,536 bytes: the last row is at 0000", 65536, "", ""},
        {"65,537 bytes: 0001 again", 65537, "", ""},
        {"an instruction across the block edge", 65534, "\xB8\x34\x12",
         "ffff B81234 move.w #$1234,A\n"},
        {"an instruction starting at byte 65,536", 65535, "\x66\xB8\x78\x56\x34\x12",
         "0000 66B878563412 move.l #$12345678,Ae\n"},
        {"cut short right after the block edge", 65535, "\xB8\x34", "0000 B80034 move.w #$34,A\n"},
        {"a prefix as byte 65,536 and the last", 65535, "\x26", "0000 26"},
    };
    ScratchDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto path = dir.file("wrap.com", std::string(c.nops, '\x90') + c.tail);
        RunResult r = run_vorn({path.string()});
        EXPECT_EQ(r.status, 0);
        ASSERT_TRUE(r.out == listing(nop_rows(1, static_cast<unsigned>(c.nops)) + c.rows))
            << "listing differs; its last 200 bytes:\n"
            << r.out.substr(r.out.size() > 200 ? r.out.size() - 200 : 0);
    }
}

} // namespace
