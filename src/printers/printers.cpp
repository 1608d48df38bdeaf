#include "printers/printers.hpp"

#include "buffers/attributes.hpp"
#include "buffers/numbers.hpp"
#include "printers/console.hpp"
#include "printers/operand_text.hpp"
#include "printers/row_notes.hpp"

namespace vorn {

namespace {

using numbers::char_at;
using numbers::literal_at;
using numbers::text_at;

// A line is built through a local cursor: the stores to the block then leave the cursor, and
// the fields being read, in registers.
using operand_text::address;
using operand_text::displacement;
using operand_text::immediate;
using operand_text::slot_value;

// Segment, lock and repeat texts, in that order whatever the order of the prefixes.
VORN_NOINLINE char8_t* prefix_texts(char8_t* p, const DecoderState& s) {
    if (s.segment_override != no_segment) {
        p = text_at(p, segment_names[s.segment_override]);
        p = char_at(p, ':');
    }
    if (s.lock) p = literal_at(p, "lock ");
    if (s.repeat_prefix == 0xF2)
        p = literal_at(p, "repnz ");
    else if (s.repeat_prefix == 0xF3)
        p = literal_at(p, "rep ");
    return p;
}

char8_t* mnemonic_and_suffix(char8_t* p, const DecoderState& s) {
    return text_at(text_at(p, s.mnemonic), s.size_suffix);
}

// The line's end; the room for the next row is checked when its first byte is listed.
void end_line(Writer& out, char8_t* p) {
    out.set_cursor(char_at(p, '\n'));
}

} // namespace

void print_instruction(RunContext& run) {
    DecoderState& s = run.state;
    char8_t* const echo_end = run.out.cursor();
    char8_t* p = char_at(echo_end, ' ');
    p = text_column_at(p, run);
    if (printed_prefix_pending(s)) [[unlikely]]
        p = prefix_texts(p, s);
    p = mnemonic_and_suffix(p, s);
    p = char_at(p, ' ');

    const Text& first = s.first_operand;
    const Text& second = s.second_operand;
    if (!first.empty() && !second.empty()) {
        if (s.immediate_width != 0) p = char_at(immediate(p, s.immediate, s.immediate_width), ',');
        if (s.displacement_width == 0) {
            p = text_at(char_at(text_at(p, first), ','), second);
        } else if (s.has(FLAG_MEMORY_FIRST)) {
            p = displacement(p, s);
            p = text_at(char_at(text_at(p, first), ','), second);
        } else {
            p = char_at(text_at(p, first), ',');
            p = text_at(displacement(p, s), second);
        }
    } else if (!second.empty()) {
        if (s.immediate_width != 0) {
            if (s.has(FLAG_ABSOLUTE)) {
                // The one place where a 32-bit address is written in uppercase.
                p = address(p, slot_value(s.immediate, s.immediate_width), s.address_suffix,
                            s.immediate_width == 4);
            } else {
                p = immediate(p, s.immediate, s.immediate_width);
            }
            p = char_at(p, ',');
        }
        if (s.displacement_width != 0) p = displacement(p, s);
        p = text_at(p, second);
    } else if (!first.empty()) {
        // The immediate slot stands in for the missing second operand, always as an address.
        p = text_at(p, first);
        if (s.immediate_width != 0) {
            p = char_at(p, ',');
            p = address(p, slot_value(s.immediate, s.immediate_width), s.address_suffix);
        }
    } else {
        if (s.second_immediate_width != 0)
            p = char_at(immediate(p, s.second_immediate, s.second_immediate_width), ',');
        if (s.immediate_width != 0) {
            if (s.has(FLAG_ABSOLUTE))
                p = address(p, slot_value(s.immediate, s.immediate_width), s.address_suffix);
            else
                p = immediate(p, s.immediate, s.immediate_width);
        }
    }
    end_line(run.out, p);
    if (run.recorder != nullptr) [[unlikely]]
        note_instruction(run, echo_end, p);
    reset_state(s);
}

void print_far_instruction(RunContext& run) {
    DecoderState& s = run.state;
    char8_t* const echo_end = run.out.cursor();
    char8_t* p = text_column_at(echo_end, run);
    p = char_at(p, ' ');
    p = mnemonic_and_suffix(p, s);
    p = literal_at(p, " #$");
    p = numbers::hex_digits_at(p, s.far_segment, true);
    p = char_at(p, ':');
    p = numbers::hex_digits_at(p, s.far_form == 4 ? (s.far_offset & 0xFFFF) : s.far_offset, true);
    end_line(run.out, p);
    if (run.recorder != nullptr) note_far_instruction(run, echo_end, p);
    reset_state(s);
}

void print_data_byte(RunContext& run, std::uint8_t byte) {
    char8_t* const echo_end = run.out.cursor();
    cursor_to_text_column(run);
    run.out.put("dc.b $", 6);
    numbers::hex_lower(run.out, byte);
    // Noted before the line end, whose room check may hand the block on.
    if (run.recorder != nullptr) note_data_byte(run, byte, echo_end, run.out.cursor());
    run.out.put('\n');
    reset_state(run.state);
}

void print_opcode_as_data(RunContext& run) {
    print_data_byte(run, run.opcode);
}

} // namespace vorn
