// The console layer. On a terminal the instruction text starts at column 30 of the row
// through the cursor-horizontal-absolute sequence; elsewhere a cursor move writes nothing.
#pragma once

#include "driver/run_context.hpp"

namespace vorn {

inline void cursor_to_text_column(RunContext& run) {
    if (run.terminal) run.out.put("\x1b[30G", 5);
}

} // namespace vorn
