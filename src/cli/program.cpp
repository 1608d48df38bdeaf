#include "cli/program.hpp"

#include <cerrno>
#include <string_view>

#include "cli/platform.hpp"
#include "listing/listing.hpp"
#include "vorn.h"

namespace vorn {

namespace {

constexpr std::string_view usage_message = "Usage :  unsigned char  <fichier.exe|fichier.com>\n";
constexpr std::string_view open_error = "erreur en lecture du fichier source : ";

void put(Writer& out, std::string_view text) {
    out.put(text.data(), text.size());
}

void report(OutputSink& err, bool terminal, const char* what, const char* name, int error) {
    Writer w(err);
    put(w, "vorn: ");
    put(w, what);
    if (name) {
        put(w, " ");
        write_name(w, name, terminal);
    }
    put(w, ": ");
    put(w, error_text(error));
    put(w, "\n");
}

int write_through(void* context, const char* bytes, std::size_t size) {
    return static_cast<OutputSink*>(context)->write(bytes, size) ? 0 : 1;
}

long read_through(void* context, unsigned char* buffer, std::size_t capacity) {
    return static_cast<InputSource*>(context)->read(buffer, capacity);
}

} // namespace

void write_name(Writer& out, const char* name, bool terminal) {
    if (!terminal) {
        put(out, name);
        return;
    }
    for (const char* p = name; *p != '\0'; ++p) {
        const auto c = static_cast<unsigned char>(*p);
        if (c < 0x20 || c == 0x7F) {
            const char escape[] = {'\\', static_cast<char>('0' + (c >> 6)),
                                   static_cast<char>('0' + ((c >> 3) & 7)),
                                   static_cast<char>('0' + (c & 7))};
            out.put(escape, sizeof escape);
        } else {
            out.put(*p);
        }
    }
}

int run_program(std::span<const char* const> args, OutputSink& out_sink, OutputSink& err,
                Console console) {
    if (args.size() == 1) {
        if (auto source = open_input(args[0]))
            return run_program(*source, args[0], out_sink, err, console);
    }
    Writer out(out_sink);
    write_banner(out, console.terminal && console.utf8);
    if (args.size() != 1) {
        put(out, usage_message);
    } else {
        put(out, open_error);
        write_name(out, args[0], console.terminal);
    }
    return exit_start_up;
}

int run_program(InputSource& source, const char* name, OutputSink& out, OutputSink& err,
                Console console) {
    unsigned flags = 0;
    if (console.terminal) flags |= VORN_TERMINAL;
    if (console.terminal && console.utf8) flags |= VORN_UTF8;
    switch (vorn_list_stream(read_through, &source, flags, write_through, &out)) {
    case VORN_OK: return exit_listed;
    case VORN_WRITE_ERROR:
        if (!is_broken_pipe(out.error))
            report(err, console.error_terminal, "error writing standard output", nullptr,
                   out.error);
        return exit_io_error;
    case VORN_READ_ERROR:
        report(err, console.error_terminal, "error reading", name, source.error);
        return exit_io_error;
    default: // the listing's buffers could not be had
        report(err, console.error_terminal, "cannot list", name, ENOMEM);
        return exit_io_error;
    }
}

} // namespace vorn
