/*
 * Turns the row that a printer has just ended into a record: offsets of its parts in the output,
 * and its instruction taken apart into prefixes, mnemonic, operands and control flow. An entry
 * point first offers the row to the place-only path, and goes on to fill a full note when that
 * declines. The instruction is rebuilt from the decoder state, not parsed from the printed line,
 * so the calls must come before the state is reset, and the branches here must follow those of the
 * printer. Shown operands go in first, hidden ones are then placed around them, and the flow is
 * worked out last because it looks at the operands.
 */
#include "printers/row_notes.hpp"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string_view>

#include "decode/name_tables.hpp"
#include "printers/console.hpp"
#include "printers/operand_text.hpp"

namespace vorn {

namespace {

// Text longer than the field is cut to N - 1 characters, which keeps the last byte for the
// terminator.
template <std::size_t N> void copy(char (&to)[N], std::string_view from) {
    const std::size_t n = std::min(from.size(), N - 1);
    std::copy_n(from.data(), n, to);
    to[n] = '\0';
}

// A constant text: a copy of a fixed size that needs no call, then its end.
template <std::size_t N> void copy_text(char (&to)[N], const Text& from) {
    // The size is bounded by both the field and the text's own storage, so the copy neither reads
    // past `chars` nor fills the byte the terminator may need. Bytes beyond the text's length are
    // copied too; the terminator placed at that length cuts them off.
    constexpr std::size_t n = N - 1 < Text::capacity ? N - 1 : Text::capacity;
    std::memcpy(to, from.chars, n);
    to[std::min<std::size_t>(from.size, n)] = '\0';
}

template <std::size_t N> void copy(char (&to)[N], const char8_t* begin, const char8_t* end) {
    copy(to, std::string_view(reinterpret_cast<const char*>(begin),
                              static_cast<std::size_t>(end - begin)));
}

// Operand texts are written with the printers' own writers into this scratch, which has the
// room that their wide stores take beyond the text.
struct Scratch {
    // A char8_t buffer, because the writers take and return char8_t cursors; the pointer they
    // return marks where the text to copy ends.
    char8_t bytes[64];
};

// Fields for absent prefixes are not written here: they rely on the zeroing that begin_note does
// first. The segment is noted without the colon that the printed row has.
void note_prefixes(vorn_prefixes& p, const DecoderState& s) {
    if (s.segment_override != no_segment) copy_text(p.segment, segment_names[s.segment_override]);
    p.lock = s.lock;
    if (s.repeat_prefix == 0xF3)
        copy(p.repeat, "rep");
    else if (s.repeat_prefix == 0xF2)
        copy(p.repeat, "repnz");
    p.operand_size = s.has(FLAG_OPERAND32);
    p.address_size = s.has(FLAG_ADDRESS32);
}

// Where the row lies in the listing.
RowNote& note_place(RunContext& run, const char8_t* echo_end, const char8_t* text_start,
                    const char8_t* line_end) {
    // Pointers are turned into offsets here, while they still point into the block being written.
    RowRecorder& r = *run.recorder;
    // One dispatch ends at most two rows; should more come, the last note is written over.
    RowNote& note = r.notes[std::min<std::size_t>(r.count, r.notes.size() - 1)];
    // The count stops at the number of notes, so it stays a valid count even when the last note
    // has been written over.
    r.count = std::min<unsigned>(r.count + 1, r.notes.size());
    note.line_start = r.next_line_start;
    note.echo_end = run.out.offset(echo_end);
    note.text_start = run.out.offset(text_start);
    note.line_end = run.out.offset(line_end);
    // The extra one steps over the line feed: a row whose end lies at offset 40 makes the next row
    // start at 41.
    r.next_line_start = note.line_end + 1;
    return note;
}

// A listing that asks only where its rows lie has the row's end noted, and nothing more: the
// rest is worked out when its block is handed on, away from the printers.
bool noted_place_only(RunContext& run, const char8_t* echo_end, const char8_t* line_end) {
    // False tells the caller that nothing was noted and the full note is still to be made.
    RowRecorder& r = *run.recorder;
    if (r.places == nullptr) return false;
    Places& places = *r.places;
    RowEnd& end = places.ends[places.count++];
    end.echo_end = run.out.offset(echo_end);
    end.line_end = run.out.offset(line_end);
    // The flag is handed to the first row ended after it was set and cleared just below, so a
    // second row of the same dispatch gets false.
    end.has_position = places.dispatch_began;
    end.open = false;
    places.dispatch_began = false;
    return true;
}

// The place comes first because it picks the slot. The slot can hold an earlier row, so it is
// zeroed before the prefixes are noted; the reverse order would wipe them.
RowNote& begin_note(RunContext& run, const char8_t* echo_end, const char8_t* text_start,
                    const char8_t* line_end) {
    RowNote& note = note_place(run, echo_end, text_start, line_end);
    // The members before the operands; each operand is cleared as it is added.
    std::memset(&note.instruction, 0, offsetof(vorn_instruction, operands));
    note_prefixes(note.instruction.prefixes, run.state);
    return note;
}

// The bytes that the cursor move to the text column takes, none outside a terminal.
std::size_t column_move_size(const RunContext& run) {
    // Measured by running the printers' own writer, so that the two cannot disagree: the move
    // ESC[30G gives 5 bytes on a terminal, and 0 elsewhere.
    char8_t scratch[16];
    return static_cast<std::size_t>(text_column_at(scratch, run) - scratch);
}

// The state's marker for an unset size is reported as 0 and does not leak into the record.
std::uint8_t operand_width(const DecoderState& s) {
    return s.operand_size == size_not_set ? 0 : s.operand_size;
}

// Appends and inserts operands in an instruction. The count lives in the instruction, not here, so
// a temporary of this class works as well as a named one. An insert shifts the operands after it,
// so a reference obtained earlier may then name a different operand.
class Operands {
  public:
    explicit Operands(vorn_instruction& in) : in_(in) {}

    vorn_operand& add(bool shown = true) {
        // The listing has at most three shown and one hidden operand.
        vorn_operand& op =
            in_.operands[std::min<unsigned>(in_.operand_count, VORN_MAX_OPERANDS - 1)];
        // Once the array is full the count stays put and a further add reuses the last slot.
        in_.operand_count = std::min<unsigned>(in_.operand_count + 1, VORN_MAX_OPERANDS);
        std::memset(&op, 0, sizeof op);
        op.shown = shown;
        return op;
    }
    // A hidden operand at `index` of those noted so far.
    vorn_operand& insert(unsigned index) {
        // One slot is kept free for the shift, so inserting into a full array drops the last
        // operand. With two operands, insert(0) moves them from 0 and 1 to 1 and 2 and makes the
        // count 3.
        const unsigned count = std::min<unsigned>(in_.operand_count, VORN_MAX_OPERANDS - 1);
        index = std::min(index, count);
        // Source and target overlap with the target higher, so the copy has to run from the back.
        std::copy_backward(in_.operands + index, in_.operands + count, in_.operands + count + 1);
        in_.operand_count = count + 1;
        vorn_operand& op = in_.operands[index];
        // Clearing leaves `shown` at zero, which is what marks the operand as hidden; the
        // functions that fill it do not touch that member.
        op = {};
        return op;
    }

  private:
    vorn_instruction& in_;
};

void register_operand(vorn_operand& op, const Text& t) {
    op.kind = VORN_OPERAND_REGISTER;
    copy_text(op.text, t);
    copy_text(op.register_name, t);
    // A general register's size is its detail without the low three bits: 32 gives 4, 16 gives 2.
    // Segment registers are 2 bytes, and the control, debug and test registers 4.
    op.size = t.tag == TAG_GENERAL ? t.detail >> 3 : t.tag == TAG_SEGMENT ? 2 : 4;
}

// All three slots are filled from the one value so that the shared writer can pick by width:
// 0x1234 with width 1 is written as #$34. `value` itself is stored uncut, so callers pass one
// already narrowed to the width.
void immediate_operand(vorn_operand& op, std::uint32_t value, unsigned width) {
    Scratch scratch;
    ValueSlots slots{static_cast<std::uint8_t>(value), static_cast<std::uint16_t>(value), value};
    op.kind = VORN_OPERAND_IMMEDIATE;
    copy(op.text, scratch.bytes, operand_text::immediate(scratch.bytes, slots, width));
    op.value = value;
    op.size = width;
}

// The narrowing cast keeps the low bytes and the return widens them with their sign: 0xFE of width
// 1 and 0xFFFE of width 2 both give -2. Any width other than 1 or 2 is taken as 32 bits.
std::int64_t sign_extended(std::uint32_t value, unsigned width) {
    switch (width) {
    case 1: return static_cast<std::int8_t>(value);
    case 2: return static_cast<std::int16_t>(value);
    default: return static_cast<std::int32_t>(value);
    }
}

// Borrows the immediate's text and size, then moves the number from `value` to `displacement` as a
// signed distance. A byte 0xFE therefore keeps the text #$fe but has displacement -2.
void relative_operand(vorn_operand& op, std::uint32_t value, unsigned width) {
    immediate_operand(op, value, width);
    op.kind = VORN_OPERAND_RELATIVE;
    op.value = 0;
    op.displacement = sign_extended(value, width);
    op.displacement_size = width;
}

void memory_registers(vorn_operand& op, const Text& mode) {
    // The registers of the 16-bit modes, by rm: base, then index.
    static constexpr std::string_view modes16[8][2] = {{"B", "Si"},  {"B", "Di"}, {"Bp", "Si"},
                                                       {"Bp", "Di"}, {"Si", ""},  {"Di", ""},
                                                       {"Bp", ""},   {"B", ""}};
    // The mask keeps the table index within its eight rows. Detail 2 gives Bp and Si with scale 1;
    // detail 6 gives Bp alone, with an empty index and scale 0.
    switch (mode.tag) {
    case TAG_MEMORY16:
        copy(op.base, modes16[mode.detail & 7][0]);
        copy(op.index, modes16[mode.detail & 7][1]);
        op.scale = modes16[mode.detail & 7][1].empty() ? 0 : 1;
        break;
    case TAG_MEMORY32: copy_text(op.base, register_names[2][mode.detail & 7]); break;
    case TAG_SIB: {
        // Detail is laid out as the SIB byte: base in the low three bits, index in the next three,
        // scale exponent in the top two. 0x8B gives base 3, index 1 and scale 4.
        const unsigned index = (mode.detail >> 3) & 7;
        copy_text(op.base, register_names[2][mode.detail & 7]);
        // Index 4 is the encoding for no index register, so the index text and the scale stay
        // cleared.
        if (index != 4) {
            copy_text(op.index, register_names[2][index]);
            op.scale = 1u << (mode.detail >> 6);
        }
        break;
    }
    default: break;
    }
}

// `displaced` says whether the row's one displacement belongs to this operand. The displacement is
// written before the mode text, as in the printed row.
void memory_operand(vorn_operand& op, const DecoderState& s, const Text& mode, bool displaced) {
    Scratch scratch;
    char8_t* p = scratch.bytes;
    op.kind = VORN_OPERAND_MEMORY;
    if (displaced) {
        p = operand_text::displacement(p, s);
        op.displacement_size = s.displacement_width;
        // Kept unsigned, in line with the printed digits: a byte 0xF0 becomes 240, not -16.
        op.displacement = operand_text::slot_value(s.displacement, s.displacement_width);
    }
    p = numbers::text_at(p, mode);
    copy(op.text, scratch.bytes, p);
    if (s.segment_override != no_segment) copy_text(op.segment, segment_names[s.segment_override]);
    memory_registers(op, mode);
    op.size = operand_width(s);
}

// The immediate slot as an absolute address, written as an address or (A0, A1) as an
// immediate.
void absolute_operand(vorn_operand& op, const DecoderState& s, bool upper,
                      bool as_immediate = false) {
    Scratch scratch;
    // The address is reported as a displacement with no registers, and `value` is left alone.
    // `upper` has an effect only on the address form of the text.
    const std::uint32_t value = operand_text::slot_value(s.immediate, s.immediate_width);
    op.kind = VORN_OPERAND_MEMORY;
    op.absolute = 1;
    copy(op.text, scratch.bytes,
         as_immediate ? operand_text::immediate(scratch.bytes, s.immediate, s.immediate_width)
                      : operand_text::address(scratch.bytes, value, s.address_suffix, upper));
    op.displacement = value;
    op.displacement_size = s.immediate_width;
    if (s.segment_override != no_segment) copy_text(op.segment, segment_names[s.segment_override]);
    op.size = operand_width(s);
}

void text_operand(vorn_operand& op, const DecoderState& s, const Text& t, bool displaced) {
    // The tag decides the kind. Any text not tagged as a register or a number is taken as memory,
    // and `displaced` matters only there.
    switch (t.tag) {
    case TAG_GENERAL:
    case TAG_SEGMENT:
    case TAG_CONTROL:
    case TAG_DEBUG:
    case TAG_TEST: register_operand(op, t); break;
    case TAG_NUMBER:
        op.kind = VORN_OPERAND_IMMEDIATE;
        copy_text(op.text, t);
        // The constant is part of the instruction's text, not read into a value slot, so its
        // number comes from the detail.
        op.value = t.detail;
        op.size = 1;
        break;
    default: memory_operand(op, s, t, displaced); break;
    }
}

int flow_of(Mnemonic m) {
    using M = Mnemonic;
    // This rests on the order of the enumerators: every mnemonic between bvs and bgt counts as a
    // branch, so adding or moving one inside that range changes its flow.
    if (m >= M::bvs && m <= M::bgt) return VORN_FLOW_BRANCH;
    switch (m) {
    case M::bra:
    case M::braf: return VORN_FLOW_JUMP;
    case M::dbne:
    case M::dbeq:
    case M::dbra:
    case M::bcxz: return VORN_FLOW_LOOP;
    case M::bsr:
    case M::bsrf: return VORN_FLOW_CALL;
    case M::rts:
    case M::rei:
    case M::rtid: return VORN_FLOW_RETURN;
    case M::trap:
    case M::trapv: return VORN_FLOW_INTERRUPT;
    default: return VORN_FLOW_NEXT;
    }
}

// The mnemonic of the row, when the state holds one.
bool mnemonic_of(const DecoderState& s, Mnemonic& m) {
    if (s.mnemonic.tag != TAG_MNEMONIC) return false;
    m = static_cast<Mnemonic>(s.mnemonic.detail);
    return true;
}

// Must run after the operands are noted, since it reads their kinds. Without a mnemonic in the
// state, the flow members stay as begin_note left them.
void note_flow(vorn_instruction& in, const RunContext& run) {
    Mnemonic m;
    if (!mnemonic_of(run.state, m)) return;
    in.flow = flow_of(m);
    // Near and far returns share the mnemonic rts, so the opcode tells them apart: 0xCA and 0xCB
    // are the far forms.
    in.far_transfer = m == Mnemonic::braf || m == Mnemonic::bsrf || m == Mnemonic::rei ||
                      m == Mnemonic::rtid ||
                      (m == Mnemonic::rts && (run.opcode == 0xCA || run.opcode == 0xCB));
    if (in.flow == VORN_FLOW_JUMP || in.flow == VORN_FLOW_CALL) {
        // A target held in a register or in memory makes the transfer indirect; relative,
        // immediate and far operands do not.
        for (unsigned i = 0; i < in.operand_count; ++i)
            if (in.operands[i].kind == VORN_OPERAND_REGISTER ||
                in.operands[i].kind == VORN_OPERAND_MEMORY)
                in.indirect = 1;
    }
}

// The operands that the row's text leaves out on purpose.
void note_hidden(Operands& ops, vorn_instruction& in, const RunContext& run,
                 bool second_immediate_hidden) {
    // Runs after the shown operands, because the positions below are counted among them.
    const DecoderState& s = run.state;
    if (second_immediate_hidden) {
        // muls's immediate or shld's count, after an absolute address: first in the order.
        immediate_operand(ops.insert(0),
                          operand_text::slot_value(s.second_immediate, s.second_immediate_width),
                          s.second_immediate_width);
    }
    Mnemonic m;
    if (!mnemonic_of(s, m)) return;
    const std::uint8_t full = full_width(s);
    switch (m) {
    case Mnemonic::exg:
        if (in.operand_count == 0) {
            // 91-97: the register of the opcode and the accumulator.
            const unsigned row = full == 4 ? 2 : 1;
            register_operand(ops.add(false), register_names[row][run.opcode & 7]);
            register_operand(ops.add(false), register_names[row][0]);
        }
        break;
    case Mnemonic::shld:
    case Mnemonic::shrd:
        // These two opcodes take their shift count from a register, not from an immediate, and it
        // goes first like the hidden immediate count above.
        if (run.opcode == 0xA5 || run.opcode == 0xAD)
            register_operand(ops.insert(0), fixed_registers::count);
        break;
    case Mnemonic::muls:
        // The register form of 69 and 6B naming one register twice shows it once.
        if (s.first_operand.empty() && !s.second_operand.empty() && !s.has(FLAG_ABSOLUTE))
            register_operand(ops.insert(in.operand_count - 1), s.second_operand);
        break;
    case Mnemonic::aam:
    case Mnemonic::aad:
        // The immediate byte was decoded as if it were a ModRM byte, so it is put together again
        // from the three fields: 0x0A is mod 0, reg 1, rm 2, and 1 << 3 | 2 gives 10.
        immediate_operand(ops.insert(0), static_cast<std::uint32_t>(s.mod << 6 | s.reg << 3 | s.rm),
                          1);
        break;
    default: break;
    }
}

void note_mnemonic(vorn_instruction& in, const DecoderState& s) {
    copy_text(in.mnemonic, s.mnemonic);
    copy_text(in.suffix, s.size_suffix);
    in.operand_size = operand_width(s);
}

} // namespace

void note_instruction(RunContext& run, const char8_t* echo_end, const char8_t* line_end) {
    if (noted_place_only(run, echo_end, line_end)) return;
    const DecoderState& s = run.state;
    // Skips the blank that print_instruction writes, then the cursor move: 6 bytes on a terminal,
    // 1 elsewhere. Any printed prefixes come after this point and count as part of the text.
    const char8_t* const text_start = echo_end + 1 + column_move_size(run);
    vorn_instruction& in = begin_note(run, echo_end, text_start, line_end).instruction;
    note_mnemonic(in, s);
    Mnemonic m = Mnemonic::nop;
    const int flow = mnemonic_of(s, m) ? flow_of(m) : VORN_FLOW_NEXT;
    const bool relative = flow == VORN_FLOW_JUMP || flow == VORN_FLOW_BRANCH ||
                          flow == VORN_FLOW_LOOP || flow == VORN_FLOW_CALL;
    // The slots keep what an earlier row read, and width 0 selects the dword slot, so this value
    // means something only where the width is checked to be non-zero.
    const std::uint32_t immediate = operand_text::slot_value(s.immediate, s.immediate_width);

    // The same cases as the printer's, in its order.
    Operands ops(in);
    const Text& first = s.first_operand;
    const Text& second = s.second_operand;
    bool second_immediate_hidden = false;
    if (!first.empty() && !second.empty()) {
        if (s.immediate_width != 0) immediate_operand(ops.add(), immediate, s.immediate_width);
        const bool displaced = s.displacement_width != 0;
        // At most one of the two operands receives the displacement, the first when
        // FLAG_MEMORY_FIRST is set and otherwise the second.
        text_operand(ops.add(), s, first, displaced && s.has(FLAG_MEMORY_FIRST));
        text_operand(ops.add(), s, second, displaced && !s.has(FLAG_MEMORY_FIRST));
    } else if (!second.empty()) {
        if (s.immediate_width != 0) {
            // The printer knows nothing of FLAG_MEMORY_OFFSET and writes such a row as an
            // immediate; the record keeps that text but calls the operand memory. Uppercase
            // follows the printer's rule for 4-byte addresses.
            if (s.has(FLAG_ABSOLUTE))
                absolute_operand(ops.add(), s, s.immediate_width == 4);
            else if (s.has(FLAG_MEMORY_OFFSET))
                absolute_operand(ops.add(), s, false, true);
            else
                immediate_operand(ops.add(), immediate, s.immediate_width);
        }
        text_operand(ops.add(), s, second, s.displacement_width != 0);
        // The printer leaves a second immediate out of this form, so it is handed on to
        // note_hidden.
        second_immediate_hidden = s.second_immediate_width != 0;
    } else if (!first.empty()) {
        text_operand(ops.add(), s, first, false);
        if (s.immediate_width != 0) {
            if (s.has(FLAG_ABSOLUTE) || s.has(FLAG_MEMORY_OFFSET)) {
                absolute_operand(ops.add(), s, false);
            } else {
                // E4, E5: the port, written as an address.
                Scratch scratch;
                vorn_operand& op = ops.add();
                // This fills kind, value and size, but its text has the immediate's form: #$60 is
                // then replaced by $60 and the address suffix.
                immediate_operand(op, immediate, s.immediate_width);
                copy(op.text, scratch.bytes,
                     operand_text::address(scratch.bytes, immediate, s.address_suffix));
            }
        }
        second_immediate_hidden = s.second_immediate_width != 0;
    } else {
        if (s.second_immediate_width != 0)
            immediate_operand(
                ops.add(), operand_text::slot_value(s.second_immediate, s.second_immediate_width),
                s.second_immediate_width);
        // An immediate that is not absolute is a signed distance when the mnemonic jumps,
        // branches, loops or calls, and a plain value otherwise.
        if (s.immediate_width != 0) {
            if (s.has(FLAG_ABSOLUTE))
                absolute_operand(ops.add(), s, false);
            else if (relative)
                relative_operand(ops.add(), immediate, s.immediate_width);
            else
                immediate_operand(ops.add(), immediate, s.immediate_width);
        }
    }
    note_hidden(ops, in, run, second_immediate_hidden);
    note_flow(in, run);
}

void note_far_instruction(RunContext& run, const char8_t* echo_end, const char8_t* line_end) {
    if (noted_place_only(run, echo_end, line_end)) return;
    const DecoderState& s = run.state;
    // Here the printer writes the move before the blank, the reverse of print_instruction; the sum
    // is the same.
    const char8_t* const text_start = echo_end + column_move_size(run) + 1;
    vorn_instruction& in = begin_note(run, echo_end, text_start, line_end).instruction;
    note_mnemonic(in, s);
    Operands ops(in);
    vorn_operand& op = ops.add();
    op.kind = VORN_OPERAND_FAR;
    // The operand is the text after the mnemonic and its blank.
    copy(op.text, text_start + s.mnemonic.size + s.size_suffix.size + 1, line_end);
    op.far_segment = s.far_segment;
    // Masked as in the printer, so the number matches the text: form 4 turns 0x12345678 into
    // 0x5678.
    op.offset = s.far_form == 4 ? (s.far_offset & 0xFFFF) : s.far_offset;
    // Two bytes of segment plus an offset of two or four.
    op.size = s.far_form == 4 ? 4 : 6;
    note_flow(in, run);
}

void note_data_byte(RunContext& run, std::uint8_t byte, const char8_t* echo_end,
                    const char8_t* line_end) {
    if (noted_place_only(run, echo_end, line_end)) return;
    // No blank is added, because print_data_byte goes straight from the echo to the column move.
    const char8_t* const text_start = echo_end + column_move_size(run);
    vorn_instruction& in = begin_note(run, echo_end, text_start, line_end).instruction;
    copy(in.mnemonic, "dc");
    copy(in.suffix, ".b");
    in.operand_size = 1;
    vorn_operand& op = Operands(in).add();
    op.kind = VORN_OPERAND_IMMEDIATE;
    copy(op.text, text_start + 5, line_end); // after "dc.b "
    op.value = byte;
    op.size = 1;
}

// The caller supplies the text's start and the comma, so the two operand texts are cut from the
// written line and not composed again.
void note_frame_entry(RunContext& run, std::uint16_t frame_size, std::uint8_t level,
                      const char8_t* echo_end, const char8_t* text_start, const char8_t* comma,
                      const char8_t* line_end) {
    if (noted_place_only(run, echo_end, line_end)) return;
    vorn_instruction& in = begin_note(run, echo_end, text_start, line_end).instruction;
    copy(in.mnemonic, "link");
    Operands ops(in);
    vorn_operand& size = ops.add();
    size.kind = VORN_OPERAND_IMMEDIATE;
    copy(size.text, text_start + 5, comma); // after "link "
    size.value = frame_size;
    size.size = 2;
    // Adding does not shift earlier operands, so `size` above still names the first one.
    vorn_operand& nesting = ops.add();
    nesting.kind = VORN_OPERAND_IMMEDIATE;
    copy(nesting.text, comma + 1, line_end);
    nesting.value = level;
    nesting.size = 1;
}

void note_open_prefixes(RunContext& run) {
    // One point serves as echo end, text start and line end, which makes the text empty.
    const char8_t* end = run.out.cursor();
    if (noted_place_only(run, end, end)) {
        Places& places = *run.recorder->places;
        // The entry just made is the last one, and it was written with `open` false, so the mark
        // has to come after it.
        places.ends[places.count - 1].open = true;
        return;
    }
    // Just the place and the prefixes read so far are noted; the mnemonic stays as cleared.
    begin_note(run, end, end, end);
}

} // namespace vorn
