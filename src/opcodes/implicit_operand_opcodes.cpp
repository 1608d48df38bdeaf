// Rows that read no byte after the opcode.
#include "decode/name_tables.hpp"
#include "opcodes/one_byte_rows.hpp"
#include "opcodes/opcode_table.hpp"

namespace vorn {

namespace {} // namespace

// Takes everything from the opcode's row and reads no further input, so it prints directly instead
// of through finish_instruction. It relies on the row being listed: a default entry would print as
// nop.
void implicit_operand(RunContext& run) {
    DecoderState& s = run.state;
    const ImplicitRow& row = implicit_rows[run.opcode];
    set_mnemonic(s, row.mnemonic);
    switch (row.size) {
    case ImplicitSize::none: break;
    case ImplicitSize::byte: set_size(s, 1); break;
    case ImplicitSize::full: set_full_size(s); break;
    // Only 99 has this size: ext at size 4 with FLAG_OPERAND32, otherwise exta at size 2.
    case ImplicitSize::word:
        if (s.has(FLAG_OPERAND32)) {
            set_mnemonic(s, Mnemonic::ext);
            set_size(s, 4);
        } else {
            set_size(s, 2);
        }
        break;
    }
    if (run.opcode == 0xCF && s.has(FLAG_OPERAND32)) set_mnemonic(s, Mnemonic::rtid);
    s.second_operand = row.operand;
    print_instruction(run);
}

} // namespace vorn
