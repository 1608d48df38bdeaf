#include "listing/byte_loop.hpp"

#include "buffers/numbers.hpp"
#include "opcodes/opcode_table.hpp"
#include "printers/printers.hpp"

namespace vorn {

void dispatch_byte(RunContext& run, std::uint8_t byte) {
    run.opcode = byte;
    const std::uint16_t position = ++run.position;
    // One room check for the position, its space and the opcode's hex.
    run.out.check();
    char8_t* p = run.out.cursor();
    if (!prefix_pending(run.state)) p = numbers::char_at(numbers::hex4_lower_at(p, position), ' ');
    run.out.set_cursor(numbers::hex2_at(p, byte));
    opcode_table[byte](run);
}

void disassemble_file(RunContext& run) {
    std::uint8_t byte;
    // One pass per opcode byte; handed-back bytes are read again, never dispatched deeper.
    while (!run.out.failed() && run.input.next(byte))
        dispatch_byte(run, byte);
}

} // namespace vorn
