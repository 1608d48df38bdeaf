// The console layer. On a terminal the instruction text starts at the text column of the row
// (printers/text_column.hpp) through the cursor-horizontal-absolute sequence; elsewhere a
// cursor move writes nothing.
#pragma once

#include "buffers/attributes.hpp"
#include "buffers/numbers.hpp"
#include "decode/run_context.hpp"
#include "printers/text_column.hpp"

namespace vorn {

VORN_ALWAYS_INLINE inline char8_t* text_column_at(char8_t* p, const RunContext& run) {
    return run.terminal ? numbers::literal_at(p, text_column_move) : p;
}

inline void cursor_to_text_column(RunContext& run) {
    run.out.set_cursor(text_column_at(run.out.cursor(), run));
}

} // namespace vorn
