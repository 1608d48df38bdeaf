// The handler of every byte value, and the helpers that the opcode families share.
#pragma once

#include <array>
#include <optional>

#include "decode/name_tables.hpp"
#include "decode/readers.hpp"
#include "decode/run_context.hpp"
#include "printers/printers.hpp"

namespace vorn {

extern const std::array<OpcodeHandler, 256> opcode_table;

// The operations of a group opcode by the reg field of its ModRM byte; empty where there is none.
using GroupTable = std::array<std::optional<Mnemonic>, 8>;

// The end of most instructions: the immediate slot (which may hold an absolute address), the
// immediate an absolute address displaced, then the line.
inline void finish_instruction(RunContext& run) {
    // Most instructions have neither: one test passes both.
    if (immediates_pending(run.state)) {
        read_immediate(run);
        read_second_immediate(run);
    }
    print_instruction(run);
}

// Family handlers.
void implicit_operand(RunContext& run); // implicit_operand_opcodes.cpp
void register_row(RunContext& run);     // register_immediate_branch_opcodes.cpp
void exchange_row(RunContext& run);
void push_immediate(RunContext& run);
void push_immediate_byte(RunContext& run);
void accumulator_address_move(RunContext& run);
void test_accumulator(RunContext& run);
void move_immediate_to_register(RunContext& run);
void return_with_immediate(RunContext& run);
void trap_with_number(RunContext& run);
void port_immediate(RunContext& run);
void port_register(RunContext& run);
void stack_frame_entry(RunContext& run);
void short_conditional_branch(RunContext& run);
void loop_branch(RunContext& run);
void near_branch(RunContext& run);
void short_branch(RunContext& run);
void far_branch(RunContext& run);
void conditional_branch(RunContext& run, unsigned condition);
template <unsigned Index> void alu_opcode(RunContext& run); // modrm_opcodes.cpp, Index 0-5
// The rows whose only operands are a ModRM pair, by their form (RegRmByte, RegRmFull, RmRegByte or
// RmRegFull); the mnemonic is the opcode's.
using Form = void (*)(RunContext&);
template <Form F> void modrm_row(RunContext& run);
void signed_multiply_immediate(RunContext& run);
void segment_move(RunContext& run);
void pop_rm(RunContext& run);
void move_immediate_to_rm(RunContext& run);
void decimal_adjust_with_base(RunContext& run);
void alu_immediate_group(RunContext& run); // group_opcodes.cpp
void shift_group(RunContext& run);
void test_mul_div_group(RunContext& run);
void inc_dec_branch_group(RunContext& run);
void two_byte_opcode(RunContext& run); // two_byte_opcodes.cpp

} // namespace vorn
