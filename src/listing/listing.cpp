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

} // namespace

void write_banner(Writer& out, bool utf8) {
    put(out, banner_before);
    put(out, utf8 ? "\xC3\xA9" : "\x82");
    put(out, banner_after);
}

bool list_rows(InputSource& source, Writer& out, bool terminal) {
    RunContext run(source, std::move(out), terminal);
    reset_state(run.state);
    disassemble_file(run);
    out = std::move(run.out);
    return !run.input.failed();
}

int list_stream(InputSource& source, OutputSink& sink, unsigned flags) {
    const bool whole = (flags & VORN_ROWS_ONLY) == 0;
    Writer out(sink);
    if (whole) write_banner(out, (flags & VORN_UTF8) != 0);
    const bool read_ok = list_rows(source, out, (flags & VORN_TERMINAL) != 0);
    if (whole) put(out, closing_line);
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
