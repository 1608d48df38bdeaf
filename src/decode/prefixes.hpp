// Prefix handlers: each records its prefix and returns without printing, so the next byte
// continues the same listing line.
#pragma once

#include "decode/run_context.hpp"

namespace vorn {

void segment_override_prefix(RunContext& run); // 26 2E 36 3E 64 65
void operand_size_prefix(RunContext& run);     // 66
void address_size_prefix(RunContext& run);     // 67
void lock_prefix(RunContext& run);             // F0
void repeat_prefix(RunContext& run);           // F2 F3

} // namespace vorn
