// The writers of the operand texts that the printers compose a row from: an immediate, an
// address or displacement. The row's record writes each operand's text with the same ones.
#pragma once

#include <cstdint>

#include "buffers/attributes.hpp"
#include "buffers/numbers.hpp"
#include "decode/decoder_state.hpp"

namespace vorn::operand_text {

// Chosen by selects, not branches: the widths of a listing vary from row to row.
inline std::uint32_t slot_value(const ValueSlots& slots, unsigned width) {
    std::uint32_t value = slots.dword;
    value = width == 2 ? slots.word : value;
    value = width == 1 ? slots.byte : value;
    return value;
}

// "#$%x": an immediate.
VORN_ALWAYS_INLINE inline char8_t* immediate(char8_t* p, const ValueSlots& slots, unsigned width) {
    p = numbers::literal_at(p, "#$");
    return numbers::hex_digits_at(p, slot_value(slots, width), false);
}

// "$%x%s": an address or displacement with the address suffix.
VORN_ALWAYS_INLINE inline char8_t* address(char8_t* p, std::uint32_t value, const Text& suffix,
                                           bool upper = false) {
    p = numbers::char_at(p, '$');
    p = numbers::hex_digits_at(p, value, upper);
    return numbers::text_at(p, suffix);
}

inline char8_t* displacement(char8_t* p, const DecoderState& s) {
    return address(p, slot_value(s.displacement, s.displacement_width), s.address_suffix);
}

} // namespace vorn::operand_text
