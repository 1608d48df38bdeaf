// What a row holds, noted by the printer that ends it as it writes it, for those that ask (the
// row iterator of the library). A plain listing leaves `RunContext::recorder` empty and pays
// one test per row.
#pragma once

#include <array>
#include <cstdint>

#include "vorn.h"

namespace vorn {

struct RowNote {
    // Offsets in the listing's output (Writer::offset): the row's first byte, the end of its
    // echo, the start of its text and its line end.
    std::uint64_t line_start = 0;
    std::uint64_t echo_end = 0;
    std::uint64_t text_start = 0;
    std::uint64_t line_end = 0;
    // The instruction; the members that depend on where the row lies in the input (offset,
    // length, address, position, target) are the row iterator's to fill.
    vorn_instruction instruction{};
};

// The rows ended since `count` was last cleared: one dispatch ends at most two (0F and the
// byte after it as data), and a few more are room to spare.
struct RowRecorder {
    std::array<RowNote, 4> notes{};
    unsigned count = 0;
    // Where the next row's line starts: right after the last line end.
    std::uint64_t next_line_start = 0;
};

} // namespace vorn
