// The record of the instruction being decoded, filled by the handlers and forms and turned
// into one listing line by a printer.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "decode/text.hpp"

namespace vorn {

enum Flag : std::uint8_t {
    OPERAND32 = 1,    // operand-size prefix: full size is 32 bits
    ADDRESS32 = 2,    // address-size prefix: 32-bit ModRM modes with SIB
    ABSOLUTE = 4,     // the immediate slot holds an absolute address
    MEMORY_FIRST = 8, // the displacement belongs to the first operand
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

inline constexpr std::array<Text, 6> segment_names = {"es", "cs", "ss", "ds", "fs", "gs"};

// The four prefix fields lie side by side, so one load tests them all.
static_assert(offsetof(DecoderState, repeat_prefix) == offsetof(DecoderState, flags) + 1 &&
              offsetof(DecoderState, lock) == offsetof(DecoderState, flags) + 2 &&
              offsetof(DecoderState, segment_override) == offsetof(DecoderState, flags) + 3);

namespace prefix_word {
constexpr std::uint32_t of(std::uint8_t flags, std::uint8_t repeat, std::uint8_t lock,
                           std::uint8_t segment) {
    return std::bit_cast<std::uint32_t>(std::array<std::uint8_t, 4>{flags, repeat, lock, segment});
}
// No prefix: no size flag, no repeat, no lock, no segment.
inline constexpr std::uint32_t none = of(0, 0, 0, no_segment);
inline constexpr std::uint32_t all = of(OPERAND32 | ADDRESS32, 0xFF, 0xFF, 0xFF);
// The prefixes that the printer writes out.
inline constexpr std::uint32_t printed = of(0, 0xFF, 0xFF, 0xFF);

inline std::uint32_t load(const DecoderState& s) {
    std::uint32_t word;
    std::memcpy(&word, &s.flags, sizeof word);
    return word;
}
} // namespace prefix_word

// The three widths likewise: the reset clears them with one store, and one load of the same
// four bytes reads them back.
static_assert(offsetof(DecoderState, immediate_width) ==
                  offsetof(DecoderState, displacement_width) + 1 &&
              offsetof(DecoderState, second_immediate_width) ==
                  offsetof(DecoderState, displacement_width) + 2 &&
              sizeof(DecoderState::second_immediate_width) == 2);

inline std::uint32_t width_word(const DecoderState& s) {
    std::uint32_t word;
    std::memcpy(&word, &s.displacement_width, sizeof word);
    return word;
}

// An immediate or a second immediate remains to be read.
inline bool immediates_pending(const DecoderState& s) {
    constexpr std::uint32_t displacement_byte =
        std::bit_cast<std::uint32_t>(std::array<std::uint8_t, 4>{0xFF, 0, 0, 0});
    return (width_word(s) & ~displacement_byte) != 0;
}

inline bool prefix_pending(const DecoderState& s) {
    return (prefix_word::load(s) & prefix_word::all) != prefix_word::none;
}

} // namespace vorn
