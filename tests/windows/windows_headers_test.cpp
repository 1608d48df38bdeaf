// The core's headers and the public header compile after windows.h, whose macros (ABSOLUTE,
// far, near...) would otherwise replace names in them.
#include <windows.h>

#include <gtest/gtest.h>

#include "decode/decoder_state.hpp"
#include "decode/name_tables.hpp"
#include "decode/operand_forms.hpp"
#include "opcodes/opcode_table.hpp"
#include "printers/printers.hpp"
#include "printers/row_notes.hpp"
#include "vorn.h"

namespace {

TEST(WindowsHeaders, CoreNamesSurviveWindowsMacros) {
    vorn::DecoderState s;
    s.flags |= vorn::FLAG_ABSOLUTE;
    EXPECT_TRUE(s.has(vorn::FLAG_ABSOLUTE));
    vorn_instruction in{};
    in.far_transfer = 1;
    EXPECT_EQ(in.far_transfer, 1);
}

} // namespace
