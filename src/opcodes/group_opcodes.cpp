// Opcodes whose operation is chosen by the reg field of their ModRM byte. The ModRM byte is
// taken silently first: only once reg names an operation does it belong to the instruction.
#include <optional>

#include "decode/name_tables.hpp"
#include "decode/operand_forms.hpp"
#include "opcodes/opcode_table.hpp"

namespace vorn {

namespace {

using M = Mnemonic;

constexpr GroupTable alu_mnemonics = {M::add,  M::or_, M::addx, M::subx,
                                      M::and_, M::sub, M::eor,  M::cmp};
constexpr GroupTable shift_mnemonics = {M::rol, M::ror, M::roxl,      M::roxr,
                                        M::asl, M::lsr, std::nullopt, M::asr};
constexpr GroupTable test_mul_div_mnemonics = {M::test, std::nullopt, M::not_, M::neg,
                                               M::mulu, M::muls,      M::divu, M::divs};
constexpr GroupTable inc_dec_branch_mnemonics = {M::inc, M::dec,  M::bsr,  M::bsrf,
                                                 M::bra, M::braf, M::push, std::nullopt};

void group_fallback(RunContext& run, std::uint8_t opcode, std::uint8_t modrm) {
    print_data_byte(run, opcode);
    hand_back(run, modrm);
}

// Steps 1-3 common to the groups: take the ModRM byte, find the mnemonic, and list the ModRM
// byte right after the opcode. False when the group has no operation for reg.
bool begin_group(RunContext& run, const GroupTable& table) {
    std::uint8_t modrm = take_modrm(run);
    const std::optional<Mnemonic> mnemonic = table[run.state.reg];
    if (!mnemonic) {
        group_fallback(run, run.opcode, modrm);
        return false;
    }
    set_mnemonic(run.state, *mnemonic);
    echo_byte(run, modrm);
    return true;
}

} // namespace

void alu_immediate_group(RunContext& run) {
    if (!begin_group(run, alu_mnemonics)) return;
    switch (run.opcode) {
    case 0x80: ImmRmByte(run); break;
    case 0x81: ImmRmFull(run); break;
    default: Imm8RmFull(run); break; // 83: the byte is shown as read, not sign-extended
    }
    finish_instruction(run);
}

void shift_group(RunContext& run) {
    if (!begin_group(run, shift_mnemonics)) return;
    switch (run.opcode) {
    case 0xC0: ImmRmByte(run); break;
    case 0xC1: Imm8RmFull(run); break;
    case 0xD0: RmByte(run), run.state.first_operand = shift_by_one; break;
    case 0xD1: RmFull(run), run.state.first_operand = shift_by_one; break;
    case 0xD2: RmByte(run), run.state.first_operand = fixed_registers::count; break;
    default: RmFull(run), run.state.first_operand = fixed_registers::count; break;
    }
    finish_instruction(run);
}

void test_mul_div_group(RunContext& run) {
    if (!begin_group(run, test_mul_div_mnemonics)) return;
    // Chosen by reg as taken, before decode_rm: a SIB byte would replace it.
    const unsigned reg = run.state.reg;
    const bool byte = run.opcode == 0xF6;
    if (reg == 0)
        byte ? ImmRmByte(run) : ImmRmFull(run);
    else if (reg < 4)
        byte ? RmByte(run) : RmFull(run);
    else
        byte ? AlRmByte(run) : AccRmFull(run);
    finish_instruction(run);
}

void inc_dec_branch_group(RunContext& run) {
    if (!begin_group(run, inc_dec_branch_mnemonics)) return;
    const unsigned reg = run.state.reg;
    if (reg == 6) {
        // push through FF is always 32 bits wide
        set_size(run.state, 4);
        run.state.second_operand = decode_rm(run);
    } else if (reg < 2 && run.opcode == 0xFE) {
        RmByte(run);
    } else {
        RmFull(run);
    }
    finish_instruction(run);
}

} // namespace vorn
