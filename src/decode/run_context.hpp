// Everything one listing run owns: the driver state, the decoder state and the I/O layers.
// Handlers receive it by reference, so several listings can run in one process.
#pragma once

#include <array>
#include <cstdint>
#include <utility>

#include "buffers/input.hpp"
#include "buffers/numbers.hpp"
#include "buffers/output.hpp"
#include "decode/decoder_state.hpp"
#include "decode/row_record.hpp"

namespace vorn {

struct RunContext {
    // The run holds its reader and writer, not references to them: the hot readers and
    // printers reach their cursors without a load. The writer is moved in and, when the run is
    // over, out again to whoever writes the closing line.
    RunContext(InputSource& source, Writer&& out_, bool terminal_,
               std::size_t input_block = Reader::block_size)
        : input(source, input_block), out(std::move(out_)), terminal(terminal_) {}

    DecoderState state;
    std::uint16_t position = 0; // bytes read so far, wrapping at 16 bits
    std::uint8_t opcode = 0;    // the byte being dispatched (after 0F: the second byte)
    Reader input;
    Writer out;
    bool terminal; // standard output is a console: cursor moves are written

    // Where the printers note each row they end; none for a plain listing.
    RowRecorder* recorder = nullptr;

    // The control, debug and test register texts; the digit is rewritten per instruction.
    std::array<char, 4> control_register{'c', 'r', '0', 0};
    std::array<char, 4> debug_register{'d', 'r', '0', 0};
    std::array<char, 4> test_register{'t', 'r', '0', 0};
};

using OpcodeHandler = void (*)(RunContext&);

// Counts and echoes a byte that a handler first took without echo.
inline void echo_byte(RunContext& run, std::uint8_t byte) {
    ++run.position;
    numbers::hex2(run.out, byte);
}

// Passes a byte to the loop as the next opcode byte: it goes back into the input, where the
// loop reads it again, so the call depth never grows. A byte that was never in the file (taken
// past its end to complete an instruction) is dropped, so no phantom instruction follows.
inline void hand_back(RunContext& run, std::uint8_t byte) {
    if (run.input.past_end()) return;
    run.input.unread(byte);
}

} // namespace vorn
