#include "cli/program.hpp"

#include <cerrno>
#include <cstddef>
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

void report(OutputSink& err, Console console, const char* what, const char* name, int error) {
    Writer w(err);
    put(w, "vorn: ");
    put(w, what);
    if (name) {
        put(w, " ");
        write_name(w, name, console.error_terminal, console.utf8);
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

// The length of the well-formed UTF-8 sequence that starts at `p`, or 0 where none does
// (a stray continuation byte, an overlong form, a surrogate, past U+10FFFF, cut short). Reads
// no further than the first byte that does not fit, so never past the name's end.
std::size_t utf8_sequence(const unsigned char* p) {
    const unsigned lead = p[0];
    if (lead < 0x80) return 1;
    std::size_t size = 0;
    unsigned low = 0x80, high = 0xBF; // where the second byte may lie
    if (lead >= 0xC2 && lead <= 0xDF) {
        size = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        size = 3;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        size = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    if (p[1] < low || p[1] > high) return 0;
    for (std::size_t i = 2; i < size; ++i)
        if (p[i] < 0x80 || p[i] > 0xBF) return 0;
    return size;
}

// Writes \ooo at `at`; the end.
char* write_escape(char* at, unsigned char c) {
    at[0] = '\\';
    at[1] = static_cast<char>('0' + (c >> 6));
    at[2] = static_cast<char>('0' + ((c >> 3) & 7));
    at[3] = static_cast<char>('0' + (c & 7));
    return at + 4;
}

} // namespace

void write_name(Writer& out, const char* name, bool terminal, bool utf8) {
    if (!terminal) {
        put(out, name);
        return;
    }
    for (auto p = reinterpret_cast<const unsigned char*>(name); *p != 0;) {
        std::size_t size = 1;
        bool control = false;
        if (*p < 0x80) {
            control = *p < 0x20 || *p == 0x7F;
        } else if (!utf8) {
            control = *p <= 0x9F;
        } else {
            size = utf8_sequence(p);
            control = size == 0 || (p[0] == 0xC2 && p[1] <= 0x9F); // U+0080-U+009F
            size = size == 0 ? 1 : size;
        }
        // Room for each character as escaped: a long name would outgrow the block's slack,
        // which no single put checks.
        char* at = out.reserve(4 * size);
        char* const start = at;
        for (std::size_t i = 0; i < size; ++i) {
            if (control)
                at = write_escape(at, p[i]);
            else
                *at++ = static_cast<char>(p[i]);
        }
        out.advance(static_cast<std::size_t>(at - start));
        p += size;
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
        write_name(out, args[0], console.terminal, console.utf8);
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
            report(err, console, "error writing standard output", nullptr, out.error);
        return exit_io_error;
    case VORN_READ_ERROR:
        report(err, console, "error reading", name, source.error);
        return exit_io_error;
    default: // the listing's buffers could not be had
        report(err, console, "cannot list", name, ENOMEM);
        return exit_io_error;
    }
}

} // namespace vorn
