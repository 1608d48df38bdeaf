// The operand forms: fixed recipes that set the size, the immediate width and the operand
// texts of an instruction. Their step order is their contract: the last size set decides the
// suffix and the register row, a reg text is taken before decode_rm (a SIB byte replaces reg),
// and a pending immediate width is set before decode_rm (an absolute address moves it).
#pragma once

#include <cstdint>

#include "decode/name_tables.hpp"
#include "decode/readers.hpp"

namespace vorn {

// Without a ModRM byte.
inline void ImmByte(RunContext& run) {
    set_size(run.state, 1);
    run.state.immediate_width = 1;
}
inline void ImmFull(RunContext& run) {
    set_full_size(run.state);
    run.state.immediate_width = full_width(run.state);
}
inline void ImmAl(RunContext& run) {
    ImmByte(run);
    run.state.second_operand = fixed_registers::al;
}
inline void ImmAcc(RunContext& run) {
    ImmFull(run);
    run.state.second_operand = accumulator(run.state, false);
}
inline void AlImm(RunContext& run) {
    ImmByte(run);
    run.state.first_operand = fixed_registers::al;
}
inline void AccImm(RunContext& run) {
    ImmFull(run);
    run.state.first_operand = accumulator(run.state, false);
}
inline void RegByte(RunContext& run, unsigned number) {
    set_size(run.state, 1);
    run.state.second_operand = register_name(run.state, number);
}
inline void RegFull(RunContext& run, unsigned number) {
    set_full_size(run.state);
    run.state.second_operand = register_name(run.state, number);
}

// On a ModRM byte the handler has already taken.
inline void ImmRmByte(RunContext& run) {
    set_size(run.state, 1);
    run.state.immediate_width = 1;
    run.state.second_operand = decode_rm(run);
}
inline void ImmRmFull(RunContext& run) {
    set_full_size(run.state);
    run.state.immediate_width = full_width(run.state);
    run.state.second_operand = decode_rm(run);
}
inline void Imm8RmFull(RunContext& run) {
    run.state.immediate_width = 1;
    set_full_size(run.state);
    run.state.second_operand = decode_rm(run);
}
inline void RmByte(RunContext& run) {
    set_size(run.state, 1);
    run.state.second_operand = decode_rm(run);
}
inline void RmWord(RunContext& run) {
    set_size(run.state, 2);
    run.state.second_operand = decode_rm(run);
}
inline void RmFull(RunContext& run) {
    set_full_size(run.state);
    run.state.second_operand = decode_rm(run);
}
inline void AlRmByte(RunContext& run) {
    RmByte(run);
    run.state.first_operand = fixed_registers::al;
}
inline void AccRmFull(RunContext& run) {
    RmFull(run);
    run.state.first_operand = accumulator(run.state, false);
}

// Reading the ModRM byte themselves.
inline void RegRmByte(RunContext& run) {
    set_size(run.state, 1);
    fetch_modrm(run);
    run.state.first_operand = register_name(run.state, run.state.reg);
    run.state.second_operand = decode_rm(run);
}
inline void RegRmFull(RunContext& run) {
    set_full_size(run.state);
    fetch_modrm(run);
    run.state.first_operand = register_name(run.state, run.state.reg);
    run.state.second_operand = decode_rm(run);
}
inline void RmRegByte(RunContext& run) {
    set_size(run.state, 1);
    fetch_modrm(run);
    run.state.second_operand = register_name(run.state, run.state.reg);
    run.state.flags |= FLAG_MEMORY_FIRST;
    run.state.first_operand = decode_rm(run);
}
inline void RmRegFull(RunContext& run) {
    set_full_size(run.state);
    fetch_modrm(run);
    run.state.second_operand = register_name(run.state, run.state.reg);
    run.state.flags |= FLAG_MEMORY_FIRST;
    run.state.first_operand = decode_rm(run);
}

// The segment forms after their ModRM byte has been read; reg must name a segment (0 to 5).
inline void seg_rm_operands(RunContext& run) {
    run.state.first_operand = segment_names[run.state.reg];
    run.state.second_operand = decode_rm(run);
}
inline void rm_seg_operands(RunContext& run) {
    run.state.second_operand = segment_names[run.state.reg];
    run.state.flags |= FLAG_MEMORY_FIRST;
    run.state.first_operand = decode_rm(run);
}
inline void SegRm(RunContext& run) {
    set_size(run.state, 2);
    fetch_modrm(run);
    seg_rm_operands(run);
}
inline void RmSeg(RunContext& run) {
    set_size(run.state, 2);
    fetch_modrm(run);
    rm_seg_operands(run);
}

// The extending moves: the register at full size, then the source at its own size.
inline void rm_sized_reg_full(RunContext& run, std::uint8_t source_width) {
    fetch_modrm(run);
    set_full_size(run.state);
    run.state.second_operand = register_name(run.state, run.state.reg);
    set_size(run.state, source_width);
    run.state.flags |= FLAG_MEMORY_FIRST;
    run.state.first_operand = decode_rm(run);
}
inline void RmByteRegFull(RunContext& run) {
    rm_sized_reg_full(run, 1);
}
inline void RmWordRegFull(RunContext& run) {
    rm_sized_reg_full(run, 2);
}

// Moves with a special register: rm always names a 32-bit general register, mod is ignored.
inline void special_register_form(RunContext& run, std::array<char, 4>& family, std::uint8_t tag,
                                  bool special_first) {
    fetch_modrm(run);
    set_size(run.state, 4);
    Text special = special_register_text(family, run.state.reg, tag);
    Text general = register_name(run.state, run.state.rm);
    run.state.first_operand = special_first ? special : general;
    run.state.second_operand = special_first ? general : special;
}
inline void RegCr(RunContext& run) {
    special_register_form(run, run.control_register, TAG_CONTROL, false);
}
inline void CrReg(RunContext& run) {
    special_register_form(run, run.control_register, TAG_CONTROL, true);
}
inline void RegDr(RunContext& run) {
    special_register_form(run, run.debug_register, TAG_DEBUG, false);
}
inline void DrReg(RunContext& run) {
    special_register_form(run, run.debug_register, TAG_DEBUG, true);
}
inline void RegTr(RunContext& run) {
    special_register_form(run, run.test_register, TAG_TEST, false);
}
inline void TrReg(RunContext& run) {
    special_register_form(run, run.test_register, TAG_TEST, true);
}

} // namespace vorn
