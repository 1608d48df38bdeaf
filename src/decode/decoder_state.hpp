// The record of the instruction being decoded, filled by the handlers and forms and turned
// into one listing line by a printer.
#pragma once

#include <array>
#include <cstdint>

#include "buffers/text.hpp"

namespace vorn {

// Prefixed, as every name that the core's headers share: windows.h defines ABSOLUTE.
enum Flag : std::uint8_t {
    FLAG_OPERAND32 = 1,    // operand-size prefix: full size is 32 bits
    FLAG_ADDRESS32 = 2,    // address-size prefix: 32-bit ModRM modes with SIB
    FLAG_ABSOLUTE = 4,     // the immediate slot holds an absolute address
    FLAG_MEMORY_FIRST = 8, // the displacement belongs to the first operand
    // A0-A3: the immediate slot holds an address, which the row writes as an immediate (A0,
    // A1) or as an address (A2, A3); only the row's record reads it.
    FLAG_MEMORY_OFFSET = 16,
};

// The 8-, 16- and 32-bit slots of a value; only the slot named by its width is meaningful.
struct ValueSlots {
    std::uint8_t byte = 0;
    std::uint16_t word = 0;
    std::uint32_t dword = 0;
};

inline constexpr std::uint8_t no_segment = 0xFF;
inline constexpr std::uint8_t size_not_set = 0xFF;

struct DecoderState {
    // Kept across lines: the last far pointer read.
    std::uint8_t far_form = 0;
    std::uint16_t far_segment = 0;
    std::uint32_t far_offset = 0;

    // Cleared at the end of every line.
    std::uint8_t flags = 0;
    std::uint8_t repeat_prefix = 0;
    bool lock = false;
    std::uint8_t segment_override = no_segment;
    std::uint8_t operand_size = size_not_set;
    std::uint8_t mod = 0;
    std::uint8_t reg = 0;
    std::uint8_t rm = 0;
    Text size_suffix;
    Text address_suffix;
    Text mnemonic;
    Text first_operand;
    Text second_operand;
    std::uint8_t displacement_width = 0;
    std::uint8_t immediate_width = 0;
    std::uint16_t second_immediate_width = 0;

    // Kept across lines: the values as last read; their widths above say whether they count.
    ValueSlots displacement;
    ValueSlots immediate;
    ValueSlots second_immediate;

    bool has(Flag f) const { return (flags & f) != 0; }
};

// What an operand or mnemonic text names, in its `tag`; its `detail` says which one.
enum TextTag : std::uint8_t {
    TAG_NONE = 0,
    TAG_GENERAL = 1, // a general register: width << 3 | register number
    TAG_SEGMENT = 2, // a segment register: its number (es 0 to gs 5)
    TAG_CONTROL = 3, // crN, drN, trN: the digit
    TAG_DEBUG = 4,
    TAG_TEST = 5,
    TAG_MEMORY16 = 6,  // a 16-bit memory mode: rm
    TAG_MEMORY32 = 7,  // a 32-bit memory mode without SIB: rm
    TAG_SIB = 8,       // a SIB memory mode: the SIB byte
    TAG_NUMBER = 9,    // a constant number: its value ("3" of trap 3, "#1" of a shift)
    TAG_MNEMONIC = 10, // a mnemonic: its Mnemonic
};

constexpr std::array<Text, 6> build_segment_names() {
    std::array<Text, 6> names = {"es", "cs", "ss", "ds", "fs", "gs"};
    for (std::uint8_t i = 0; i < names.size(); ++i)
        names[i] = names[i].tagged(TAG_SEGMENT, i);
    return names;
}
inline constexpr std::array<Text, 6> segment_names = build_segment_names();

// Each field is read at the width it is stored with: a load that spans fields written by
// separate stores cannot be forwarded from them and waits for them to reach the cache.
inline bool prefix_pending(const DecoderState& s) {
    return ((s.flags & (FLAG_OPERAND32 | FLAG_ADDRESS32)) | s.repeat_prefix | s.lock |
            (s.segment_override ^ no_segment)) != 0;
}

// A prefix that the printer writes out.
inline bool printed_prefix_pending(const DecoderState& s) {
    return (s.repeat_prefix | s.lock | (s.segment_override ^ no_segment)) != 0;
}

// An immediate or a second immediate remains to be read.
inline bool immediates_pending(const DecoderState& s) {
    return (s.immediate_width | s.second_immediate_width) != 0;
}

} // namespace vorn
