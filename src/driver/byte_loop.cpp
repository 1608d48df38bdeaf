#include "driver/byte_loop.hpp"

#include "driver/console.hpp"
#include "driver/numbers.hpp"
#include "driver/printers.hpp"
#include "opcodes/opcode_table.hpp"

namespace vorn {

void dispatch_byte(RunContext& run, std::uint8_t byte) {
    run.opcode = byte;
    const std::uint16_t position = ++run.position;
    // The position, its space and the opcode's hex are stored in one go; after a prefix the
    // hex goes over the position instead (bytes past the cursor are scratch).
    run.out.check();
    char8_t* p = run.out.cursor();
    numbers::hex2_at(numbers::char_at(numbers::hex4_lower_at(p, position), ' '), byte);
    const unsigned start = prefix_pending(run.state) ? 0 : 5;
    run.out.set_cursor(numbers::hex2_at(p + start, byte));
    opcode_table[byte](run);
}

void disassemble_file(RunContext& run) {
    std::uint8_t byte;
    // One pass per opcode byte; handed-back bytes are read again, never dispatched deeper.
    while (!run.out.failed() && run.input.next(byte))
        dispatch_byte(run, byte);
}

void print_data_byte(RunContext& run, std::uint8_t byte) {
    cursor_to_text_column(run);
    run.out.put("dc.b $", 6);
    numbers::hex_lower(run.out, byte);
    run.out.put('\n');
    reset_state(run.state);
}

void print_opcode_as_data(RunContext& run) {
    print_data_byte(run, run.opcode);
}

} // namespace vorn
