// The byte loop, the hex echo and the data line.
#pragma once

#include <cstdint>

#include "driver/run_context.hpp"

namespace vorn {

// Dispatches one opcode byte: counts it, echoes it (with the position unless a prefix is
// pending) and calls its handler.
void dispatch_byte(RunContext& run, std::uint8_t byte);

// Lists every byte the input yields. Returns when a read yields no byte or output has failed.
void disassemble_file(RunContext& run);

// Counts and echoes a byte that a handler first took without echo.
inline void echo_byte(RunContext& run, std::uint8_t byte);

// "dc.b $%x" at the text column, then the decoder state is cleared.
void print_data_byte(RunContext& run, std::uint8_t byte);

// Handler of every byte value that starts no known instruction.
void print_opcode_as_data(RunContext& run);

// Passes a byte to the loop as the next opcode byte: it goes back into the input, where the
// loop reads it again, so the call depth never grows. A byte that was never in the file (taken
// past its end to complete an instruction) is dropped, so no phantom instruction follows.
inline void hand_back(RunContext& run, std::uint8_t byte) {
    if (run.input.past_end()) return;
    run.input.unread(byte);
}

} // namespace vorn

#include "driver/numbers.hpp"

namespace vorn {

inline void echo_byte(RunContext& run, std::uint8_t byte) {
    ++run.position;
    numbers::hex2(run.out, byte);
}

} // namespace vorn
