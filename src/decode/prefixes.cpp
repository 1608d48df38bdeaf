#include "decode/prefixes.hpp"

#include "decode/name_tables.hpp"

namespace vorn {

void segment_override_prefix(RunContext& run) {
    // 26 2E 36 3E carry the segment number in bits 3-4; 64 and 65 are fs and gs.
    run.state.segment_override =
        run.opcode >= 0x64 ? static_cast<std::uint8_t>(run.opcode - 0x60) : (run.opcode >> 3) & 3;
}

void operand_size_prefix(RunContext& run) {
    run.state.flags |= FLAG_OPERAND32;
}

void address_size_prefix(RunContext& run) {
    run.state.flags |= FLAG_ADDRESS32;
    run.state.address_suffix = size_suffixes::dword;
}

void lock_prefix(RunContext& run) {
    run.state.lock = true;
}

void repeat_prefix(RunContext& run) {
    run.state.repeat_prefix = run.opcode;
}

} // namespace vorn
