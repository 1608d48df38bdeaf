/*
 * Turns the decoder state into the text part of a row. print_instruction picks a layout by which
 * of the two operand texts are empty, then sets the immediate and displacement values around them;
 * print_far_instruction writes a segment and offset pair instead. Both end the line and then reset
 * the state, so whatever a row needs must be in the state before the call.
 */
#include "driver/printers.hpp"

#include "driver/console.hpp"
#include "driver/numbers.hpp"

namespace vorn {

namespace {

// The width is in bytes, and anything but 1 or 2 reads the dword. Zero means an unused slot, which
// callers must rule out first.
std::uint32_t slot_value(const ValueSlots& slots, unsigned width) {
    switch (width) {
    case 1: return slots.byte;
    case 2: return slots.word;
    default: return slots.dword;
    }
}

// "#$%x," (or without the comma): an immediate before the operands.
void immediate(Writer& out, const ValueSlots& slots, unsigned width, bool comma) {
    if (width == 0) return;
    out.put("#$", 2);
    numbers::hex_lower(out, slot_value(slots, width));
    if (comma) out.put(',');
}

// "$%x%s": an address or displacement with the address suffix.
void address(Writer& out, std::uint32_t value, const Text& suffix, bool upper = false) {
    out.put('$');
    if (upper)
        numbers::hex_upper(out, value);
    else
        numbers::hex_lower(out, value);
    numbers::text(out, suffix);
}

void mnemonic_and_suffix(Writer& out, const DecoderState& s) {
    numbers::text(out, s.mnemonic);
    numbers::text(out, s.size_suffix);
}

} // namespace

void print_instruction(RunContext& run) {
    DecoderState& s = run.state;
    Writer& out = run.out;

    // Off a terminal the cursor move writes nothing, so this space is what parts the hex bytes
    // from the text.
    out.put(' ');
    cursor_to_text_column(run);
    if (s.segment_override != no_segment) {
        numbers::text(out, segment_names[s.segment_override]);
        out.put(':');
    }
    if (s.lock) out.put("lock ", 5);
    if (s.repeat_prefix == 0xF2) {
        out.put("repnz ", 6);
        s.repeat_prefix = 0;
    } else if (s.repeat_prefix == 0xF3) {
        out.put("rep ", 4);
        s.repeat_prefix = 0;
    }

    const Text& first = s.first_operand;
    const Text& second = s.second_operand;
    mnemonic_and_suffix(out, s);

    // With immediate 0x10, displacement 8, no suffix and the texts A and B, this prints
    // "#$10,$8A,B" under MEMORY_FIRST and "#$10,A,$8B" otherwise: the flag decides which operand
    // the displacement is joined to.
    if (!first.empty() && !second.empty()) {
        out.put(' ');
        immediate(out, s.immediate, s.immediate_width, true);
        if (s.displacement_width == 0) {
            numbers::text(out, first);
            out.put(',');
            numbers::text(out, second);
        } else if (s.has(MEMORY_FIRST)) {
            address(out, slot_value(s.displacement, s.displacement_width), s.address_suffix);
            numbers::text(out, first);
            out.put(',');
            numbers::text(out, second);
        } else {
            numbers::text(out, first);
            out.put(',');
            address(out, slot_value(s.displacement, s.displacement_width), s.address_suffix);
            numbers::text(out, second);
        }
    } else if (!second.empty()) {
        out.put(' ');
        if (s.immediate_width != 0) {
            // ABSOLUTE marks the immediate slot as an address, so it is printed without the '#'
            // and with the address suffix.
            if (s.has(ABSOLUTE)) {
                // The one place where a 32-bit address is written in uppercase.
                address(out, slot_value(s.immediate, s.immediate_width), s.address_suffix,
                        s.immediate_width == 4);
                out.put(',');
            } else {
                immediate(out, s.immediate, s.immediate_width, true);
            }
        }
        if (s.displacement_width != 0)
            address(out, slot_value(s.displacement, s.displacement_width), s.address_suffix);
        numbers::text(out, second);
    } else if (!first.empty()) {
        // The immediate slot stands in for the missing second operand, always as an address.
        out.put(' ');
        numbers::text(out, first);
        if (s.immediate_width != 0) {
            out.put(',');
            address(out, slot_value(s.immediate, s.immediate_width), s.address_suffix);
        }
    } else {
        // No operand texts: the values stand alone, the second immediate ahead of the first.
        // Values 2 and 8 give "#$2,#$8" without ABSOLUTE.
        out.put(' ');
        immediate(out, s.second_immediate, s.second_immediate_width, true);
        if (s.immediate_width != 0) {
            if (s.has(ABSOLUTE))
                address(out, slot_value(s.immediate, s.immediate_width), s.address_suffix);
            else
                immediate(out, s.immediate, s.immediate_width, false);
        }
    }
    out.put('\n');
    // Must come last, since the operand references above point into this state.
    reset_state(s);
}

void print_far_instruction(RunContext& run) {
    DecoderState& s = run.state;
    Writer& out = run.out;

    // Here the space follows the cursor move, so on a terminal the text starts one column further
    // right than in print_instruction.
    cursor_to_text_column(run);
    out.put(' ');
    mnemonic_and_suffix(out, s);
    out.put(" #$", 3);
    numbers::hex_upper(out, s.far_segment);
    out.put(':');
    // Form 4 keeps the low 16 bits of the offset: 0x12345678 prints as 5678.
    numbers::hex_upper(out, s.far_form == 4 ? (s.far_offset & 0xFFFF) : s.far_offset);
    out.put('\n');
    reset_state(s);
}

} // namespace vorn
