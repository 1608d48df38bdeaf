#include "listing/listing.hpp"

#include <utility>

#include "listing/byte_loop.hpp"
#include "listing/row_places.hpp"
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
// end follows yet. With a gatherer, the rows' places are gathered as they are listed; the
// positions count on from `position`.
bool list_rows_open(InputSource& source, Writer& out, bool terminal, bool& open,
                    RowGatherer* gatherer = nullptr, std::uint16_t position = 0) {
    RunContext run(source, std::move(out), terminal);
    reset_state(run.state);
    run.position = position;
    if (gatherer == nullptr) {
        disassemble_file(run);
    } else {
        gatherer->start(run);
        gatherer->list_rows(run);
    }
    open = prefix_pending(run.state);
    if (open && gatherer != nullptr) gatherer->end_open_row(run);
    out = std::move(run.out);
    return !run.input.failed();
}

// Banner, rows and closing line in the form of `flags`, through the writer of `sink`.
int list_in_form(InputSource& source, OutputSink& sink, unsigned flags,
                 RowGatherer* gatherer = nullptr, std::uint16_t position = 0) {
    const bool whole = (flags & VORN_ROWS_ONLY) == 0;
    Writer out(sink);
    if (whole) write_banner(out, (flags & VORN_UTF8) != 0);
    bool open = false;
    const bool read_ok =
        list_rows_open(source, out, (flags & VORN_TERMINAL) != 0, open, gatherer, position);
    // The closing line begins with a line end; rows alone end their last row themselves.
    if (whole)
        put(out, closing_line);
    else if (open)
        out.put('\n');
    out.flush();
    if (out.failed()) return VORN_WRITE_ERROR;
    return read_ok ? VORN_OK : VORN_READ_ERROR;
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
    return list_in_form(source, sink, flags);
}

int list_window(std::span<const std::uint8_t> bytes, std::uint64_t place, PlaceSink& sink,
                unsigned flags) {
    MemorySource source(bytes);
    RowGatherer gatherer(sink, bytes.size());
    return list_in_form(source, gatherer, flags, &gatherer, static_cast<std::uint16_t>(place));
}

std::string list_bytes(std::span<const std::uint8_t> bytes) {
    StringSink sink;
    MemorySource source(bytes);
    list_stream(source, sink, 0);
    return std::move(sink.text);
}

} // namespace vorn
