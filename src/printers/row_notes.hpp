// The notes of a row's record, taken by the printer that ends the row while `run.recorder` is
// set: where the row's parts lie in the output, and what its instruction is. Out of line and
// cold: a plain listing never calls them.
#pragma once

#include <cstdint>

#include "buffers/attributes.hpp"
#include "decode/run_context.hpp"

namespace vorn {

// Each takes the points of the block where the row's echo ends and its line end goes, and the
// decoder state before it is cleared; the text starts after the blank and cursor move that
// follow the echo.
VORN_NOINLINE VORN_COLD void note_instruction(RunContext& run, const char8_t* echo_end,
                                              const char8_t* line_end);
VORN_NOINLINE VORN_COLD void note_far_instruction(RunContext& run, const char8_t* echo_end,
                                                  const char8_t* line_end);
VORN_NOINLINE VORN_COLD void note_data_byte(RunContext& run, std::uint8_t byte,
                                            const char8_t* echo_end, const char8_t* line_end);
VORN_NOINLINE VORN_COLD void note_frame_entry(RunContext& run, std::uint16_t frame_size,
                                              std::uint8_t level, const char8_t* echo_end,
                                              const char8_t* text_start, const char8_t* comma,
                                              const char8_t* line_end);
// A run of prefixes that the input ended inside: its row so far, with no text.
void note_open_prefixes(RunContext& run);

} // namespace vorn
