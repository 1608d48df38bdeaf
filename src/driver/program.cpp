/*
 * Runs a whole listing, from a path, an open source or a byte buffer, and maps the outcome to an
 * exit status. The banner, rows and closing line share one Writer, which list_rows moves into the
 * run and takes back afterwards, so the text stays in order. Diagnostics about failed reads and
 * writes go to a separate sink.
 */
#include "driver/program.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

#include "driver/byte_loop.hpp"
#include "driver/printers.hpp"

namespace vorn {

namespace {

// Written as bytes: the é of the banner is code page 437's 0x82.
constexpr char banner_before[] = "\n-*-*=)> Vorn  V.B";
constexpr char banner_after[] = "ta  Disassembler for Tiko  by -Zorvan- Apr'95 <(=*-*-\n\n";
constexpr char usage_message[] = "Usage :  unsigned char  <fichier.exe|fichier.com>\n";
constexpr char open_error[] = "erreur en lecture du fichier source : ";
constexpr char closing_line[] = "\nThanxx...\n";

template <std::size_t N> void put(Writer& out, const char (&text)[N]) {
    out.put(text, N - 1);
}

void put(Writer& out, const char* text) {
    out.put(text, std::strlen(text));
}

void write_banner(Writer& out, bool utf8) {
    put(out, banner_before);
    if (utf8)
        put(out, "\xC3\xA9");
    else
        out.put('\x82');
    put(out, banner_after);
}

// Opens a file to list; a directory counts as a file that cannot be opened.
int open_input(const char* path) {
    int fd;
    do {
        fd = ::open(path, O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return -1;
    struct stat st;
    // A directory can be opened read-only and would fail at the first read, so it is turned away
    // here.
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

void report(OutputSink& err, const char* what, const char* name, int error) {
    // This writer flushes when it goes out of scope, which sends the message.
    Writer w(err);
    put(w, "vorn: ");
    put(w, what);
    if (name) {
        put(w, " ");
        put(w, name);
    }
    put(w, ": ");
    put(w, std::strerror(error));
    put(w, "\n");
}

// Rows, closing line and exit status of an open input; the banner is already written.
int list_to_end(InputSource& source, const char* name, Writer& out, OutputSink& err,
                bool terminal) {
    // A read failure is held back until the closing line is out, so the rows listed before it are
    // kept.
    bool read_ok = list_rows(source, out, terminal);
    put(out, closing_line);
    // Without this flush, a write error in the last block would go unseen by the check below.
    out.flush();

    if (out.failed()) {
        // A reader that has gone away is not an error worth a message.
        if (out.error() != EPIPE)
            report(err, "error writing standard output", nullptr, out.error());
        return exit_io_error;
    }
    if (!read_ok) {
        report(err, "error reading", name, source.error);
        return exit_io_error;
    }
    return exit_listed;
}

} // namespace

bool list_rows(InputSource& source, Writer& out, bool terminal) {
    RunContext run(source, std::move(out), terminal);
    // The first dispatch already asks the state whether a prefix is pending, so it is reset before
    // the loop.
    reset_state(run.state);
    disassemble_file(run);
    out = std::move(run.out);
    return !run.input.failed();
}

std::string list_bytes(std::span<const std::uint8_t> bytes) {
    StringSink sink;
    {
        // The inner scope ends the writer's life, and its destructor flushes the last block into
        // the sink before the text is moved out.
        Writer out(sink);
        write_banner(out, false);
        MemorySource source(bytes);
        list_rows(source, out, false);
        put(out, closing_line);
    }
    return std::move(sink.text);
}

int run_program(std::span<const char* const> args, OutputSink& out_sink, OutputSink& err,
                Console console) {
    Writer out(out_sink);
    // UTF-8 is used on a terminal alone; redirected output gets the single byte 0x82 whatever the
    // locale.
    write_banner(out, console.terminal && console.utf8);
    if (args.size() != 1) {
        put(out, usage_message);
        return exit_start_up;
    }
    const char* path = args[0];
    int fd = open_input(path);
    if (fd < 0) {
        // Start-up messages go to the listing's own output, after the banner, and not to err.
        put(out, open_error);
        put(out, path);
        return exit_start_up;
    }

    FdSource source(fd);
    int status = list_to_end(source, path, out, err, console.terminal);
    ::close(fd);
    return status;
}

int run_program(InputSource& source, const char* name, OutputSink& out_sink, OutputSink& err,
                Console console) {
    Writer out(out_sink);
    write_banner(out, console.terminal && console.utf8);
    return list_to_end(source, name, out, err, console.terminal);
}

} // namespace vorn
