// The line printers on decoder states filled by hand, so every branch and format is reached
// whether or not an opcode produces it yet.
#include <gtest/gtest.h>

#include "cli/program.hpp"
#include "decode/name_tables.hpp"
#include "listing/listing.hpp"
#include "printers/printers.hpp"

namespace {

using namespace vorn;

// One printer call on a filled state; returns what it wrote.
class PrinterTest : public testing::Test {
  protected:
    // Resetting the state here means the first line a test fills starts as blank as the lines
    // after it.
    PrinterTest() : source({}), run(source, Writer(sink), false) { reset_state(run.state); }

    // The flush moves what the printer wrote into sink before it is read, and clearing sink keeps
    // the next call's text to its own line. The tests call this in loops without a reset of their
    // own, so they also hold the printer to leaving no flag or suffix behind for the next row.
    std::string printed(void (*printer)(RunContext&)) {
        printer(run);
        run.out.flush();
        std::string text = sink.text;
        sink.text.clear();
        return text;
    }

    DecoderState& s() { return run.state; }
    void mnemonic(Mnemonic m, std::uint8_t size) {
        set_mnemonic(s(), m);
        set_size(s(), size);
    }

    // Members are built in this order, and run takes source and a writer on sink in its
    // constructor, so both must stay declared before it.
    MemorySource source;
    StringSink sink;
    RunContext run;
};

TEST_F(PrinterTest, TwoOperandsWithImmediateAndDisplacementOnEitherSide) {
    struct Row {
        std::uint8_t imm_width;
        std::uint8_t disp_width;
        // Picks the operand that the displacement is written in front of: with $fe, true gives
        // "$fe(B),A" and false gives "(B),$feA".
        bool memory_first;
        bool address32;
        const char* expected;
    };
    const Row rows[] = {
        {0, 0, false, false, " move.w B,A\n"},
        {1, 0, false, false, " move.w #$fe,B,A\n"},
        {2, 0, false, false, " move.w #$1234,B,A\n"},
        {4, 0, false, false, " move.w #$deadbeef,B,A\n"},
        {0, 1, true, false, " move.w $fe(B),A\n"},
        {0, 2, true, false, " move.w $fffe(B),A\n"},
        {0, 4, true, true, " move.w $fffffffe.l(B),A\n"},
        {0, 1, false, false, " move.w (B),$feA\n"},
        {0, 2, false, true, " move.w (B),$fffe.lA\n"},
        {0, 4, false, false, " move.w (B),$fffffffeA\n"},
    };
    for (const Row& row : rows) {
        mnemonic(Mnemonic::move, 2);
        // With a displacement the first operand is "(B)" whichever side is tested, so its text
        // gives no hint and only FLAG_MEMORY_FIRST can place the displacement.
        s().first_operand = row.disp_width && !row.memory_first ? Text("(B)") : Text("B");
        s().second_operand = "A";
        if (row.disp_width && row.memory_first) s().first_operand = "(B)";
        // Each slot holds a different number, so a wrong choice by width shows up: width 2 must
        // print $1234, while $fe or $deadbeef would mean that another slot was read.
        s().immediate = {0xFE, 0x1234, 0xDEADBEEF};
        s().immediate_width = row.imm_width;
        s().displacement = {0xFE, 0xFFFE, 0xFFFFFFFE};
        s().displacement_width = row.disp_width;
        // The flag is only ever added here. The rows that follow the memory-first ones, starting
        // with "(B),$feA", pass only if printing the previous line cleared it.
        if (row.memory_first) s().flags |= FLAG_MEMORY_FIRST;
        if (row.address32) s().address_suffix = size_suffixes::dword;
        EXPECT_EQ(printed(print_instruction), row.expected);
    }
}

TEST_F(PrinterTest, SecondOperandOnlyWithImmediateOrAbsoluteAddress) {
    struct Row {
        std::uint8_t imm_width;
        bool absolute;
        std::uint8_t disp_width;
        const char* expected;
    };
    const Row rows[] = {
        {0, false, 0, " neg.w A\n"},
        {1, false, 0, " neg.w #$ff,A\n"},
        {2, false, 0, " neg.w #$1234,A\n"},
        {4, false, 0, " neg.w #$abcdef,A\n"},
        {1, true, 0, " neg.w $ff.l,A\n"},
        {2, true, 0, " neg.w $1234.l,A\n"},
        {4, true, 0, " neg.w $ABCDEF.l,A\n"}, // the only uppercase address
        {1, false, 1, " neg.w #$ff,$10.lA\n"},
        {0, false, 2, " neg.w $1010.lA\n"},
        {0, false, 4, " neg.w $10101010.lA\n"},
    };
    for (const Row& row : rows) {
        mnemonic(Mnemonic::neg, 2);
        s().second_operand = "A";
        s().immediate = {0xFF, 0x1234, 0xABCDEF};
        s().immediate_width = row.imm_width;
        if (row.absolute) s().flags |= FLAG_ABSOLUTE;
        // Set on every row to show that the suffix belongs to addresses alone: the same width 1
        // gives "#$ff,A" as an immediate and "$ff.l,A" with FLAG_ABSOLUTE.
        s().address_suffix = size_suffixes::dword;
        // An immediate comes first with its comma, then the displacement directly before the
        // operand text, so widths 1 and 1 give "#$ff,$10.lA".
        s().displacement = {0x10, 0x1010, 0x10101010};
        s().displacement_width = row.disp_width;
        EXPECT_EQ(printed(print_instruction), row.expected);
    }
}

TEST_F(PrinterTest, FirstOperandOnlyWritesTheImmediateSlotAsAnAddress) {
    // Naming std::pair in the first element fixes the type of the list; the plain braces after it
    // are converted to that type and could not be deduced alone.
    for (auto [width, expected] : {std::pair{0, " move.w A\n"},
                                   {1, " move.w A,$12\n"},
                                   {2, " move.w A,$1234\n"},
                                   {4, " move.w A,$abcdef\n"}}) {
        mnemonic(Mnemonic::move, 2);
        s().first_operand = "A";
        s().immediate = {0x12, 0x1234, 0xABCDEF};
        s().immediate_width = static_cast<std::uint8_t>(width);
        // not consulted in this branch: the slot is always an address here
        s().flags |= FLAG_ABSOLUTE * (width == 1);
        EXPECT_EQ(printed(print_instruction), expected);
    }
    // The rows above leave the address suffix empty, so this extra case is the one that shows it
    // after the address: "$abcdef" becomes "$abcdef.l".
    mnemonic(Mnemonic::move, 2);
    s().first_operand = "A";
    s().immediate = {0, 0, 0xABCDEF};
    s().immediate_width = 4;
    s().address_suffix = size_suffixes::dword;
    EXPECT_EQ(printed(print_instruction), " move.w A,$abcdef.l\n");
}

TEST_F(PrinterTest, NoOperandTextWritesSecondImmediateThenTheSlot) {
    struct Row {
        std::uint16_t second_width;
        std::uint8_t imm_width;
        // Changes the immediate slot only. The second immediate keeps its "#" even when this is
        // set, as in "#$7,$1234".
        bool absolute;
        const char* expected;
    };
    const Row rows[] = {
        {0, 0, false, " nop \n"},
        {0, 1, false, " nop #$5\n"},
        {0, 2, false, " nop #$1234\n"},
        {0, 4, false, " nop #$abcdef\n"},
        {1, 2, true, " nop #$7,$1234\n"},
        {2, 2, true, " nop #$5678,$1234\n"},
        {4, 4, true, " nop #$12345678,$abcdef\n"}, // lowercase here
        {0, 1, true, " nop $5\n"},
    };
    for (const Row& row : rows) {
        // No size is set, so the mnemonic has no suffix. The space after it is written even when
        // no operand follows, hence "nop " in the first row.
        set_mnemonic(s(), Mnemonic::nop);
        s().immediate = {0x5, 0x1234, 0xABCDEF};
        s().immediate_width = row.imm_width;
        s().second_immediate = {0x7, 0x5678, 0x12345678};
        s().second_immediate_width = row.second_width;
        if (row.absolute) s().flags |= FLAG_ABSOLUTE;
        EXPECT_EQ(printed(print_instruction), row.expected);
    }
}

TEST_F(PrinterTest, PrefixTextsComeBeforeTheMnemonicInOrder) {
    struct Row {
        // 0 is a real segment (es:), so a line without an override needs the separate value
        // no_segment.
        std::uint8_t segment;
        bool lock;
        std::uint8_t repeat;
        const char* expected;
    };
    const Row rows[] = {
        {0, false, 0, " es:movs.b \n"},
        {5, false, 0xF2, " gs:repnz movs.b \n"},
        {no_segment, false, 0xF3, " rep movs.b \n"},
        {0, true, 0xF3, " es:lock rep movs.b \n"},
        {no_segment, true, 0, " lock movs.b \n"},
    };
    for (const Row& row : rows) {
        mnemonic(Mnemonic::movs, 1);
        s().segment_override = row.segment;
        s().lock = row.lock;
        s().repeat_prefix = row.repeat;
        EXPECT_EQ(printed(print_instruction), row.expected);
        EXPECT_FALSE(prefix_pending(s())) << "the line's prefixes end with it";
    }
}

TEST_F(PrinterTest, FarPointerIsUppercaseSegmentFirstWithoutPrefixes) {
    set_mnemonic(s(), Mnemonic::braf);
    set_size(s(), 2);
    // Both prefixes are filled in so that their absence from the expected text proves something:
    // print_instruction would show such values as "es:" and "rep".
    s().segment_override = 0;
    s().repeat_prefix = 0xF3;
    s().far_form = 4;
    s().far_segment = 0xF000;
    s().far_offset = 0xABCD;
    EXPECT_EQ(printed(print_far_instruction), " braf.w #$F000:ABCD\n");
    set_mnemonic(s(), Mnemonic::bsrf);
    set_size(s(), 4);
    s().far_form = 5;
    s().far_segment = 0x1234;
    // A zero offset prints as the single digit 0, so the far form does not pad its numbers to the
    // operand size.
    s().far_offset = 0x0;
    EXPECT_EQ(printed(print_far_instruction), " bsrf.l #$1234:0\n");
}

TEST_F(PrinterTest, ResetClearsTheLineAndKeepsValuesAndFarPointer) {
    // Every field that the reset must clear first gets a value different from its cleared one, for
    // example 3 against 0xFF for the segment, so no check can pass on a field that was left alone.
    s().flags = FLAG_OPERAND32 | FLAG_ADDRESS32 | FLAG_ABSOLUTE | FLAG_MEMORY_FIRST;
    s().segment_override = 3;
    s().repeat_prefix = 0xF2;
    s().lock = true;
    s().operand_size = 4;
    s().mod = 3;
    s().reg = 5;
    s().rm = 7;
    s().size_suffix = ".l";
    s().address_suffix = ".l";
    s().mnemonic = "add";
    s().first_operand = "A";
    s().second_operand = "B";
    s().displacement_width = 4;
    s().immediate_width = 2;
    s().second_immediate_width = 1;
    s().displacement = {1, 2, 3};
    s().immediate = {4, 5, 6};
    s().second_immediate = {7, 8, 9};
    s().far_form = 5;
    s().far_segment = 0x1234;
    s().far_offset = 0x5678;
    reset_state(s());
    EXPECT_EQ(s().flags, 0);
    EXPECT_EQ(s().segment_override, 0xFF);
    EXPECT_EQ(s().repeat_prefix, 0);
    EXPECT_FALSE(s().lock);
    EXPECT_EQ(s().operand_size, 0xFF);
    EXPECT_EQ(s().mod + s().reg + s().rm, 0);
    EXPECT_TRUE(s().size_suffix.empty() && s().address_suffix.empty() && s().mnemonic.empty() &&
                s().first_operand.empty() && s().second_operand.empty());
    EXPECT_EQ(s().displacement_width + s().immediate_width + s().second_immediate_width, 0);
    // Reads a different slot from each of the three values: 3 from the displacement, 5 from the
    // immediate and 7 from the second immediate. They may survive because the widths, now 0,
    // decide whether a value is printed.
    EXPECT_EQ(s().displacement.dword + s().immediate.word + s().second_immediate.byte, 3 + 5 + 7);
    EXPECT_EQ(s().far_form, 5);
    EXPECT_EQ(s().far_segment, 0x1234);
    EXPECT_EQ(s().far_offset, 0x5678u);
}

TEST_F(PrinterTest, TerminalMovesTheCursorToColumn30) {
    // No need to switch this back, since each test gets a fixture of its own.
    run.terminal = true;
    set_mnemonic(s(), Mnemonic::nop);
    // The leading space comes before the cursor sequence here, but after it in the far printer
    // below; the two expected strings differ on purpose.
    EXPECT_EQ(printed(print_instruction), " \x1b[30Gnop \n");
    set_mnemonic(s(), Mnemonic::braf);
    set_size(s(), 2);
    s().far_form = 4;
    s().far_segment = 0x1234;
    s().far_offset = 0;
    EXPECT_EQ(printed(print_far_instruction), "\x1b[30G braf.w #$1234:0\n");
}

} // namespace
