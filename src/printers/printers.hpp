// The line printers: each writes the instruction text of the current line, ends the line and
// clears the decoder state.
#pragma once

#include "decode/run_context.hpp"

namespace vorn {

void print_instruction(RunContext& run);
void print_far_instruction(RunContext& run);

// "dc.b $%x" at the text column, then the decoder state is cleared.
void print_data_byte(RunContext& run, std::uint8_t byte);

// Handler of every byte value that starts no known instruction.
void print_opcode_as_data(RunContext& run);

// Clears every per-instruction field. The value slots and the far pointer stay as last read.
inline void reset_state(DecoderState& s) {
    s.flags = 0;
    s.segment_override = no_segment;
    s.repeat_prefix = 0;
    s.lock = false;
    s.operand_size = size_not_set;
    s.mod = s.reg = s.rm = 0;
    s.size_suffix = {};
    s.address_suffix = {};
    s.mnemonic = {};
    s.first_operand = {};
    s.second_operand = {};
    s.displacement_width = 0;
    s.immediate_width = 0;
    s.second_immediate_width = 0;
}

} // namespace vorn
