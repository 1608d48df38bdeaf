// Rows with a register in the opcode, an immediate, an address, a port, a branch displacement
// or a far pointer, but no ModRM byte.
#include "buffers/numbers.hpp"
#include "decode/name_tables.hpp"
#include "decode/operand_forms.hpp"
#include "opcodes/opcode_table.hpp"
#include "printers/row_notes.hpp"

namespace vorn {

namespace {

constexpr std::array<Mnemonic, 4> register_row_mnemonics = {Mnemonic::inc, Mnemonic::dec,
                                                            Mnemonic::push, Mnemonic::pop};

std::uint8_t address_width(const DecoderState& s) {
    return s.has(FLAG_ADDRESS32) ? 4 : 2;
}

} // namespace

// 40-5F: inc, dec, push, pop of the register in the low three bits.
void register_row(RunContext& run) {
    set_mnemonic(run.state, register_row_mnemonics[(run.opcode - 0x40) >> 3]);
    RegFull(run, run.opcode & 7);
    print_instruction(run);
}

// 91-97: the exchanged registers are not shown.
void exchange_row(RunContext& run) {
    set_mnemonic(run.state, Mnemonic::exg);
    print_instruction(run);
}

void push_immediate(RunContext& run) {
    set_mnemonic(run.state, Mnemonic::push);
    ImmFull(run);
    read_immediate(run);
    print_instruction(run);
}

// 6A: a byte immediate, but the push is always ".w".
void push_immediate_byte(RunContext& run) {
    set_mnemonic(run.state, Mnemonic::push);
    ImmByte(run);
    read_immediate(run);
    set_size(run.state, 2);
    print_instruction(run);
}

// A0-A3: the address has the address width whatever the operand size.
void accumulator_address_move(RunContext& run) {
    static constexpr OpcodeHandler forms[4] = {ImmAl, ImmAcc, AlImm, AccImm};
    set_mnemonic(run.state, Mnemonic::move);
    forms[run.opcode - 0xA0](run);
    run.state.immediate_width = address_width(run.state);
    run.state.flags |= FLAG_MEMORY_OFFSET;
    read_immediate(run);
    print_instruction(run);
}

void test_accumulator(RunContext& run) {
    set_mnemonic(run.state, Mnemonic::test);
    if (run.opcode == 0xA8)
        ImmAl(run);
    else
        ImmAcc(run);
    read_immediate(run);
    print_instruction(run);
}

// B0-BF: the register form first, the immediate form second.
void move_immediate_to_register(RunContext& run) {
    set_mnemonic(run.state, Mnemonic::move);
    if (run.opcode < 0xB8) {
        RegByte(run, run.opcode & 7);
        ImmByte(run);
    } else {
        RegFull(run, run.opcode & 7);
        ImmFull(run);
    }
    read_immediate(run);
    print_instruction(run);
}

// C2, CA: a 16-bit immediate also under the operand-size prefix, and no suffix.
void return_with_immediate(RunContext& run) {
    set_mnemonic(run.state, Mnemonic::rts);
    run.state.immediate_width = 2;
    read_immediate(run);
    print_instruction(run);
}

void trap_with_number(RunContext& run) {
    set_mnemonic(run.state, Mnemonic::trap);
    ImmByte(run);
    run.state.size_suffix = {};
    read_immediate(run);
    print_instruction(run);
}

// E4-E7: the port is always one byte.
void port_immediate(RunContext& run) {
    static constexpr OpcodeHandler forms[4] = {AlImm, AccImm, ImmAl, ImmAcc};
    set_mnemonic(run.state, run.opcode < 0xE6 ? Mnemonic::in : Mnemonic::out);
    forms[run.opcode - 0xE4](run);
    run.state.immediate_width = 1;
    read_immediate(run);
    print_instruction(run);
}

// EC-EF: the port register D; out is ".w" whatever the register.
void port_register(RunContext& run) {
    DecoderState& s = run.state;
    switch (run.opcode) {
    case 0xEC:
        set_mnemonic(s, Mnemonic::in);
        s.first_operand = fixed_registers::port;
        s.second_operand = fixed_registers::al;
        set_size(s, 1);
        break;
    case 0xED:
        set_mnemonic(s, Mnemonic::in);
        s.first_operand = fixed_registers::port;
        s.second_operand = accumulator(s, false);
        set_full_size(s);
        break;
    case 0xEE:
        set_mnemonic(s, Mnemonic::out);
        s.first_operand = fixed_registers::al;
        s.second_operand = fixed_registers::port;
        set_size(s, 2);
        break;
    default:
        set_mnemonic(s, Mnemonic::out);
        s.first_operand = accumulator(s, false);
        s.second_operand = fixed_registers::port;
        set_size(s, 2);
        break;
    }
    print_instruction(run);
}

// C8 writes its own line: no column move, no prefixes, a signed frame size.
void stack_frame_entry(RunContext& run) {
    std::uint16_t frame_size = fetch_word(run);
    std::uint8_t level = fetch_byte(run);
    char8_t* const echo_end = run.out.cursor();
    run.out.put(" link ", 6);
    numbers::decimal(run.out, static_cast<std::int16_t>(frame_size));
    char8_t* const comma = run.out.cursor();
    run.out.put(',');
    numbers::decimal(run.out, level);
    if (run.recorder != nullptr)
        note_frame_entry(run, frame_size, level, echo_end, echo_end + 1, comma, run.out.cursor());
    run.out.put('\n');
    reset_state(run.state);
}

void conditional_branch(RunContext& run, unsigned condition) {
    set_mnemonic(run.state, nth(Mnemonic::bvs, condition));
    read_immediate(run);
    print_instruction(run);
}

void short_conditional_branch(RunContext& run) {
    ImmByte(run);
    run.state.size_suffix = size_suffixes::short_branch;
    conditional_branch(run, run.opcode - 0x70u);
}

// E0-E3: dbne, dbeq, dbra, bcxz with ".b".
void loop_branch(RunContext& run) {
    ImmByte(run);
    set_mnemonic(run.state, nth(Mnemonic::dbne, run.opcode - 0xE0u));
    read_immediate(run);
    print_instruction(run);
}

void near_branch(RunContext& run) {
    ImmFull(run);
    set_mnemonic(run.state, run.opcode == 0xE8 ? Mnemonic::bsr : Mnemonic::bra);
    read_immediate(run);
    print_instruction(run);
}

void short_branch(RunContext& run) {
    ImmByte(run);
    run.state.size_suffix = size_suffixes::short_branch;
    set_mnemonic(run.state, Mnemonic::bra);
    read_immediate(run);
    print_instruction(run);
}

void far_branch(RunContext& run) {
    set_mnemonic(run.state, run.opcode == 0x9A ? Mnemonic::bsrf : Mnemonic::braf);
    read_far_pointer(run);
    print_far_instruction(run);
}

} // namespace vorn
