#include "listing/listing.hpp"

#include <utility>

#include "listing/byte_loop.hpp"
#include "printers/printers.hpp"
#include "vorn.h"

namespace vorn {

namespace {

// Written as bytes: the é of the banner is code page 437's 0x82.
constexpr std::string_view banner_before = "\n-*-*=)> Vorn  V.B";
constexpr std::string_view banner_after =
    "ta  Disassembler for Tiko  by -Zorvan- Apr'95 <(=*-*-\n\n";

void put(Writer& out, std::string_view text) {
    out.put(text.data(), text.size());
}

// The rows, and whether the last one is a prefix run that the input ended inside, which no line
// end follows yet.
bool list_rows_open(InputSource& source, Writer& out, bool terminal, bool& open) {
    RunContext run(source, std::move(out), terminal);
    reset_state(run.state);
    disassemble_file(run);
    open = prefix_pending(run.state);
    out = std::move(run.out);
    return !run.input.failed();
}

} // namespace

void write_banner(Writer& out, bool utf8) {
    put(out, banner_before);
    put(out, utf8 ? "\xC3\xA9" : "\x82");
    put(out, banner_after);
}

bool list_rows(InputSource& source, Writer& out, bool terminal) {
    bool open = false;
    return list_rows_open(source, out, terminal, open);
}

int list_stream(InputSource& source, OutputSink& sink, unsigned flags) {
    const bool whole = (flags & VORN_ROWS_ONLY) == 0;
    Writer out(sink);
    if (whole) write_banner(out, (flags & VORN_UTF8) != 0);
    bool open = false;
    const bool read_ok = list_rows_open(source, out, (flags & VORN_TERMINAL) != 0, open);
    // The closing line begins with a line end; rows alone end their last row themselves.
    if (whole)
        put(out, closing_line);
    else if (open)
        out.put('\n');
    out.flush();
    if (out.failed()) return VORN_WRITE_ERROR;
    return read_ok ? VORN_OK : VORN_READ_ERROR;
}

std::string list_bytes(std::span<const std::uint8_t> bytes) {
    StringSink sink;
    MemorySource source(bytes);
    list_stream(source, sink, 0);
    return std::move(sink.text);
}

} // namespace vorn
