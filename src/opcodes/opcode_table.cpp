/*
 * Builds the array that maps each opcode byte to its handler. Every entry starts as
 * print_opcode_as_data; the arithmetic rows, the entries of implicit_rows and modrm_rows, the
 * prefixes and the remaining opcodes then replace it. After the fill no byte is assigned twice, so
 * the later steps do not depend on their order, but none may come before the fill. Several shared
 * handlers, such as shift_group, tell their bytes apart by run.opcode.
 */
#include "opcodes/opcode_table.hpp"

#include "decode/operand_forms.hpp"
#include "decode/prefixes.hpp"
#include "opcodes/one_byte_rows.hpp"

namespace vorn {

namespace {

constexpr std::array<OpcodeHandler, 256> build_opcode_table() {
    std::array<OpcodeHandler, 256> t{};
    for (auto& entry : t)
        entry = print_opcode_as_data;
    auto set = [&](unsigned first, unsigned last, OpcodeHandler h) {
        // last is included, and the unsigned counter can reach 256, so a range ending at FF still
        // stops.
        for (unsigned op = first; op <= last; ++op)
            t[op] = h;
    };

    // Arithmetic and logic rows: xx0-xx5 of 00, 08, ... 38.
    constexpr OpcodeHandler alu_columns[] = {alu_opcode<0>, alu_opcode<1>, alu_opcode<2>,
                                             alu_opcode<3>, alu_opcode<4>, alu_opcode<5>};
    // Columns 6 and 7 are left to other handlers: base 28 covers 28-2D, while 2E is a prefix and
    // 2F comes from implicit_rows.
    for (unsigned base = 0x00; base <= 0x38; base += 8)
        for (unsigned column = 0; column < 6; ++column)
            t[base + column] = alu_columns[column];

    // The rows of one_byte_rows.hpp.
    for (unsigned op = 0; op < 256; ++op) {
        if (implicit_rows[op].listed) t[op] = implicit_operand;
        // A null handler marks a byte without a ModRM row; copying it would erase the entry set
        // before.
        if (modrm_rows[op].handler != nullptr) t[op] = modrm_rows[op].handler;
    }

    t[0x0F] = two_byte_opcode;
    for (unsigned op : {0x26, 0x2E, 0x36, 0x3E, 0x64, 0x65})
        t[op] = segment_override_prefix;
    t[0x66] = operand_size_prefix;
    t[0x67] = address_size_prefix;
    t[0xF0] = lock_prefix;
    t[0xF2] = repeat_prefix;
    t[0xF3] = repeat_prefix;

    set(0x40, 0x5F, register_row);
    t[0x68] = push_immediate;
    t[0x69] = signed_multiply_immediate;
    t[0x6A] = push_immediate_byte;
    t[0x6B] = signed_multiply_immediate;
    set(0x70, 0x7F, short_conditional_branch);
    set(0x80, 0x81, alu_immediate_group);
    t[0x83] = alu_immediate_group;
    t[0x8C] = segment_move;
    t[0x8E] = segment_move;
    t[0x8F] = pop_rm;
    set(0x91, 0x97, exchange_row);
    t[0x9A] = far_branch;
    set(0xA0, 0xA3, accumulator_address_move);
    set(0xA8, 0xA9, test_accumulator);
    set(0xB0, 0xBF, move_immediate_to_register);
    set(0xC0, 0xC1, shift_group);
    t[0xC2] = return_with_immediate;
    set(0xC6, 0xC7, move_immediate_to_rm);
    t[0xC8] = stack_frame_entry;
    t[0xCA] = return_with_immediate;
    t[0xCD] = trap_with_number;
    set(0xD0, 0xD3, shift_group);
    set(0xD4, 0xD5, decimal_adjust_with_base);
    set(0xE0, 0xE3, loop_branch);
    set(0xE4, 0xE7, port_immediate);
    set(0xE8, 0xE9, near_branch);
    t[0xEA] = far_branch;
    t[0xEB] = short_branch;
    set(0xEC, 0xEF, port_register);
    set(0xF6, 0xF7, test_mul_div_group);
    set(0xFE, 0xFF, inc_dec_branch_group);
    // 82, D6, D8-DF and F1 keep print_opcode_as_data.
    return t;
}

} // namespace

// The extern declaration in the header gives this const array external linkage.
const std::array<OpcodeHandler, 256> opcode_table = build_opcode_table();

} // namespace vorn
