// A listing as a whole: banner, rows and closing line, in the forms that the flags of the C
// API choose. The command line and the library both list through here.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "buffers/input.hpp"
#include "buffers/output.hpp"

namespace vorn {

// The é of the banner is code page 437's 0x82, or UTF-8 for a UTF-8 terminal.
void write_banner(Writer& out, bool utf8);
inline constexpr std::string_view closing_line = "\nThanxx...\n";

// Writes the listing rows of everything `source` yields (no banner, no closing line).
// Returns false when the input failed part way.
bool list_rows(InputSource& source, Writer& out, bool terminal);

// The listing of everything `source` yields, through `sink`, in the form that `flags`
// (VORN_TERMINAL, VORN_UTF8, VORN_ROWS_ONLY) chooses. Returns a vorn_status: VORN_OK,
// VORN_WRITE_ERROR when the sink refused a block (that wins), else VORN_READ_ERROR when the
// input failed part way, after which the rows read and the closing line are still written.
int list_stream(InputSource& source, OutputSink& sink, unsigned flags);

class PlaceSink;

// The listing of `bytes` as list_stream gives it, as the part of a larger input that starts at
// input offset `place` (the positions are the whole listing's), each block handed to `sink`
// with the places of the rows whose lines end in it.
int list_window(std::span<const std::uint8_t> bytes, std::uint64_t place, PlaceSink& sink,
                unsigned flags);

// Banner, rows and closing line of a byte buffer, as written to a file.
std::string list_bytes(std::span<const std::uint8_t> bytes);

} // namespace vorn
