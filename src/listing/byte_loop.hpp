// The byte loop: every opcode byte, read or handed back, is dispatched to its handler here.
#pragma once

#include <cstdint>

#include "decode/run_context.hpp"

namespace vorn {

// Dispatches one opcode byte: counts it, echoes it (with the position unless a prefix is
// pending) and calls its handler.
void dispatch_byte(RunContext& run, std::uint8_t byte);

// Lists every byte the input yields. Returns when a read yields no byte or output has failed.
void disassemble_file(RunContext& run);

} // namespace vorn
