// What a row holds, noted by the printer that ends it as it writes it, for those that ask (the
// row iterator of the library). A plain listing leaves `RunContext::recorder` empty and pays
// one test per row.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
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
    // Where a listing in blocks notes only where each row lies, not its instruction.
    struct Places* places = nullptr;
};

// Where a row of a listing in blocks ended; its place follows from this and the row before.
struct RowEnd {
    std::uint64_t echo_end = 0;
    std::uint64_t line_end = 0;
    bool has_position = false;
    bool open = false; // a run of prefixes that the input ended inside
};

// The ends of the rows noted since `count` was last cleared, for a listing in blocks.
struct Places {
    RowEnd* ends = nullptr;
    std::size_t count = 0;
    // Set before each dispatch: the first row that it ends began with its position.
    bool dispatch_began = false;
};

// Where a row's echo starts: after the position ("%04x ") of a row that has one.
inline std::uint64_t echo_start(std::uint64_t line_start, bool has_position) {
    return line_start + (has_position ? 5 : 0);
}

// The input bytes that a row's echo shows, two digits a byte.
inline std::size_t echoed_bytes(std::uint64_t line_start, std::uint64_t echo_end,
                                bool has_position) {
    return static_cast<std::size_t>(echo_end - echo_start(line_start, has_position)) / 2;
}

// The input bytes that a row lists when `left` bytes of input were left at its start: bytes
// that an instruction cut short by the end is shown with were never input; a row lists at
// least one byte.
inline std::size_t listed_bytes(std::size_t echoed, std::size_t left) {
    return std::max<std::size_t>(1, std::min(echoed, left));
}

} // namespace vorn
