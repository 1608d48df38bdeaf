// Rows whose operands are described by a ModRM byte.
#include "decode/name_tables.hpp"
#include "decode/operand_forms.hpp"
#include "opcodes/one_byte_rows.hpp"
#include "opcodes/opcode_table.hpp"

namespace vorn {

namespace {

// By opcode minus the row base. The index is a template argument, one handler per column of
// the rows, so that each form is inlined and chosen without a branch: the arithmetic rows are
// the commonest instructions of real code.
template <unsigned Index> void alu_row(RunContext& run) {
    static_assert(Index <= 5);
    if constexpr (Index == 0)
        RegRmByte(run);
    else if constexpr (Index == 1)
        RegRmFull(run);
    else if constexpr (Index == 2)
        RmRegByte(run);
    else if constexpr (Index == 3)
        RmRegFull(run);
    else if constexpr (Index == 4)
        ImmAl(run);
    else
        ImmAcc(run);
    finish_instruction(run);
}

} // namespace

// 00-05, 08-0D, ... 38-3D: the row's mnemonic, then its column's form.
template <unsigned Index> void alu_opcode(RunContext& run) {
    set_mnemonic(run.state, nth(Mnemonic::add, run.opcode >> 3));
    alu_row<Index>(run);
}
template void alu_opcode<0>(RunContext&);
template void alu_opcode<1>(RunContext&);
template void alu_opcode<2>(RunContext&);
template void alu_opcode<3>(RunContext&);
template void alu_opcode<4>(RunContext&);
template void alu_opcode<5>(RunContext&);

template <Form F> void modrm_row(RunContext& run) {
    set_mnemonic(run.state, modrm_rows[run.opcode].mnemonic);
    F(run);
    finish_instruction(run);
}
template void modrm_row<RegRmByte>(RunContext&);
template void modrm_row<RegRmFull>(RunContext&);
template void modrm_row<RmRegByte>(RunContext&);
template void modrm_row<RmRegFull>(RunContext&);

// 69, 6B: the immediate width is set before the r/m operand is decoded.
void signed_multiply_immediate(RunContext& run) {
    DecoderState& s = run.state;
    set_mnemonic(s, Mnemonic::muls);
    if (run.opcode == 0x69)
        ImmFull(run);
    else
        s.immediate_width = 1;
    RmRegFull(run);
    // A register form naming the same register twice shows it once.
    if (s.first_operand == s.second_operand) s.first_operand = {};
    finish_instruction(run);
}

// 8C, 8E: a reg field of 6 or 7 names no segment register, so the opcode is data and the
// ModRM byte starts the next instruction, as for 8F.
void segment_move(RunContext& run) {
    std::uint8_t modrm = take_modrm(run);
    if (run.state.reg > 5) {
        print_data_byte(run, run.opcode);
        hand_back(run, modrm);
        return;
    }
    set_mnemonic(run.state, Mnemonic::move);
    set_size(run.state, 2);
    echo_byte(run, modrm);
    if (run.opcode == 0x8C)
        seg_rm_operands(run);
    else
        rm_seg_operands(run);
    finish_instruction(run);
}

void pop_rm(RunContext& run) {
    set_mnemonic(run.state, Mnemonic::pop);
    std::uint8_t modrm = take_modrm(run);
    if (run.state.reg != 0) {
        print_data_byte(run, run.opcode);
        hand_back(run, modrm);
        return;
    }
    echo_byte(run, modrm);
    RmFull(run);
    finish_instruction(run);
}

// C6, C7: the reg field is not examined.
void move_immediate_to_rm(RunContext& run) {
    set_mnemonic(run.state, Mnemonic::move);
    fetch_modrm(run);
    if (run.opcode == 0xC6)
        ImmRmByte(run);
    else
        ImmRmFull(run);
    finish_instruction(run);
}

// D4, D5: the base byte is read but not shown.
void decimal_adjust_with_base(RunContext& run) {
    set_mnemonic(run.state, run.opcode == 0xD4 ? Mnemonic::aam : Mnemonic::aad);
    fetch_modrm(run);
    print_instruction(run);
}

} // namespace vorn
