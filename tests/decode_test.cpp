// The readers, name tables and operand forms, run directly on byte buffers, where a listing
// could hide a fault (step order, the absolute-address move, the SIB byte replacing the
// ModRM fields, reads past the end of the input).
#include <gtest/gtest.h>

#include <string_view>
#include <vector>

#include "decode/operand_forms.hpp"
#include "printers/printers.hpp"

namespace {

using namespace vorn;

class DecodeTest : public testing::Test {
  protected:
    void input(std::vector<std::uint8_t> bytes) {
        data = std::move(bytes);
        source = std::make_unique<MemorySource>(data);
        run = std::make_unique<RunContext>(*source, Writer(sink), false);
        reader = &run->input;
        reset_state(run->state);
    }
    std::string echoed() {
        run->out.flush();
        std::string t = sink.text;
        sink.text.clear();
        return t;
    }
    DecoderState& s() { return run->state; }

    std::vector<std::uint8_t> data;
    std::unique_ptr<MemorySource> source;
    StringSink sink;
    std::unique_ptr<RunContext> run;
    Reader* reader = nullptr;
};

TEST(NameTables, RegisterNameFollowsTheOperandSize) {
    DecoderState s;
    EXPECT_TRUE(register_name(s, 0).empty()) << "no size set yet";
    for (auto [size, name] : {std::pair{1, "Ah"}, {2, "Sp"}, {4, "Spe"}}) {
        set_size(s, static_cast<std::uint8_t>(size));
        EXPECT_EQ(register_name(s, 4).view(), name);
    }
    set_size(s, 2);
    set_size(s, 1);
    EXPECT_EQ(s.operand_size, 1);
    EXPECT_EQ(s.size_suffix.view(), ".b");
    s.flags |= FLAG_OPERAND32;
    set_full_size(s);
    EXPECT_EQ(s.size_suffix.view(), ".l");
}

// A text built at run time from a longer one keeps what it can hold and says so: a size past
// its characters would have view() read beyond them.
TEST(NameTables, ATextHoldsNoMoreThanItsCapacity) {
    const vorn::Text long_text{std::string_view("0123456789abcdefghij")};
    EXPECT_EQ(long_text.view(), "0123456789abc");
    const vorn::Text exact{std::string_view("0123456789abc")};
    EXPECT_EQ(exact.view(), "0123456789abc");
    const vorn::Text short_text{std::string_view("cr3")};
    EXPECT_EQ(short_text.view(), "cr3");
}

// Every mnemonic has its text, and the texts name what they are.
TEST(NameTables, EveryMnemonicHasItsTaggedText) {
    for (std::size_t i = 0; i < vorn::mnemonic_table.size(); ++i) {
        const vorn::Text& t = vorn::mnemonic_table[i];
        EXPECT_FALSE(t.empty()) << i;
        EXPECT_EQ(t.tag, vorn::TAG_MNEMONIC) << i;
        EXPECT_EQ(t.detail, i);
    }
    EXPECT_EQ(vorn::text_of(vorn::Mnemonic::swap).view(), "swap");
    EXPECT_EQ(vorn::text_of(vorn::Mnemonic::d_plus).view(), "d+");
}

TEST(NameTables, SibTextsFollowTheirRule) {
    const std::pair<std::uint8_t, const char*> rows[] = {
        {0x00, "(Ae,Ae)"},    {0x05, "(Bpe,Ae)"},    {0x24, "(Spe)"},
        {0xE4, "(Spe)"},      {0x4C, "(Spe,Ce*2)"},  {0x88, "(Ae,Ce*4)"},
        {0xDE, "(Sie,Be*8)"}, {0xFF, "(Die,Die*8)"}, {0x65, "(Bpe)"},
    };
    for (auto [byte, text] : rows)
        EXPECT_EQ(sib_modes[byte].view(), text) << int(byte);
}

TEST_F(DecodeTest, ReadersEchoAndCountAsTheyRead) {
    input({0x34, 0x12, 0x78, 0x56, 0x34, 0x12, 0xAB, 0xC3});
    EXPECT_EQ(fetch_word(*run), 0x1234);
    EXPECT_EQ(fetch_long(*run), 0x12345678u);
    EXPECT_EQ(fetch_byte(*run), 0xAB);
    EXPECT_EQ(echoed(), "123478563412AB");
    EXPECT_EQ(run->position, 7);
    EXPECT_EQ(take_modrm(*run), 0xC3);
    EXPECT_EQ(echoed(), "") << "a silent read is listed later";
    EXPECT_EQ(run->position, 7);
    EXPECT_EQ(s().mod, 3);
    EXPECT_EQ(s().reg, 0);
    EXPECT_EQ(s().rm, 3);
}

TEST_F(DecodeTest, BytesPastTheEndAreZeroAndStillCounted) {
    input({0x34});
    EXPECT_EQ(fetch_long(*run), 0x34u);
    EXPECT_EQ(echoed(), "34000000");
    EXPECT_EQ(run->position, 4);
    EXPECT_TRUE(reader->past_end());
    hand_back(*run, 0);
    std::uint8_t byte;
    EXPECT_FALSE(reader->next(byte)) << "a byte that is not in the file is never handed back";
}

// The reader moves its unread bytes to the front of the block when it reads more: a byte
// handed back after that is still the one taken.
TEST_F(DecodeTest, AHandedBackByteIsReadAgainAfterTheBlockMoved) {
    std::vector<std::uint8_t> bytes(Reader::block_size + 2, 0x90);
    bytes[Reader::block_size] = 0xC4; // beyond the first block read
    bytes[Reader::block_size + 1] = 0x33;
    input(bytes);
    std::uint8_t byte;
    for (std::size_t i = 0; i < Reader::block_size; ++i)
        ASSERT_TRUE(reader->next(byte));
    EXPECT_EQ(take_modrm(*run), 0xC4);
    hand_back(*run, 0xC4);
    ASSERT_TRUE(reader->next(byte));
    EXPECT_EQ(byte, 0xC4);
    ASSERT_TRUE(reader->next(byte));
    EXPECT_EQ(byte, 0x33);
    EXPECT_FALSE(reader->next(byte));
}

TEST_F(DecodeTest, AbsoluteAddressMovesThePendingImmediateToTheSecondSlot) {
    input({0x06});
    fetch_modrm(*run);
    s().immediate_width = 1;
    set_size(s(), 2);
    EXPECT_TRUE(decode_rm(*run).empty());
    EXPECT_EQ(s().immediate_width, 2);
    EXPECT_EQ(s().second_immediate_width, 1);
    EXPECT_TRUE(s().has(FLAG_ABSOLUTE));

    input({0x05});
    s().flags |= FLAG_ADDRESS32;
    fetch_modrm(*run);
    s().immediate_width = 2;
    EXPECT_TRUE(decode_rm(*run).empty());
    EXPECT_EQ(s().immediate_width, 4);
    EXPECT_EQ(s().second_immediate_width, 2);
}

TEST_F(DecodeTest, SibByteReplacesTheModrmFieldsAfterTheRegTextIsTaken) {
    // RegRmFull with ModRM 1C (reg 3, rm 4) and SIB 88 (index 1): the register is B, from the
    // ModRM byte, though reg holds the SIB index afterwards.
    input({0x1C, 0x88});
    s().flags |= FLAG_ADDRESS32;
    RegRmFull(*run);
    EXPECT_EQ(s().first_operand.view(), "B");
    EXPECT_EQ(s().second_operand.view(), "(Ae,Ce*4)");
    EXPECT_EQ(s().mod, 2);
    EXPECT_EQ(s().reg, 1);
    EXPECT_EQ(s().rm, 0);
    EXPECT_EQ(echoed(), "1C88");
}

TEST_F(DecodeTest, SibDisplacementWidths) {
    struct Row {
        std::vector<std::uint8_t> bytes;
        std::uint8_t width;
        const char* echo;
        const char* text;
    };
    const Row rows[] = {
        {{0x04, 0x25, 0x78, 0x56, 0x34, 0x12}, 4, "042578563412", "(Bpe)"}, // mod 0, base 5
        {{0x44, 0x24, 0x08}, 1, "442408", "(Spe)"},
        {{0x84, 0x88, 1, 2, 3, 4}, 4, "848801020304", "(Ae,Ce*4)"},
        {{0x04, 0x88}, 0, "0488", "(Ae,Ce*4)"},
    };
    for (const Row& row : rows) {
        input(row.bytes);
        s().flags |= FLAG_ADDRESS32;
        fetch_modrm(*run);
        EXPECT_EQ(decode_rm(*run).view(), row.text);
        EXPECT_EQ(s().displacement_width, row.width);
        EXPECT_EQ(echoed(), row.echo);
    }
}

TEST_F(DecodeTest, ExtendingMoveTakesTheRegisterAtFullSizeAndTheSourceAtItsOwn) {
    input({0xC3});
    s().flags |= FLAG_OPERAND32;
    RmByteRegFull(*run);
    EXPECT_EQ(s().first_operand.view(), "Bl");
    EXPECT_EQ(s().second_operand.view(), "Ae");
    EXPECT_EQ(s().size_suffix.view(), ".b");
    EXPECT_TRUE(s().has(FLAG_MEMORY_FIRST));
}

TEST_F(DecodeTest, FarPointerFormsBySize) {
    input({0x34, 0x12, 0x00, 0x10});
    read_far_pointer(*run);
    EXPECT_EQ(s().far_form, 4);
    EXPECT_EQ(s().far_offset, 0x1234u);
    EXPECT_EQ(s().far_segment, 0x1000);
    EXPECT_EQ(echoed(), "12341000");

    input({0x78, 0x56, 0x34, 0x12, 0x00, 0x10});
    s().flags |= FLAG_OPERAND32;
    read_far_pointer(*run);
    EXPECT_EQ(s().far_form, 5);
    EXPECT_EQ(s().far_offset, 0x12345678u);
    EXPECT_EQ(s().size_suffix.view(), ".l");
}

TEST_F(DecodeTest, SpecialRegisterDigitIsTheRegField) {
    input({0xD8, 0xF9});
    CrReg(*run);
    EXPECT_EQ(s().first_operand.view(), "cr3");
    EXPECT_EQ(s().second_operand.view(), "Ae");
    RegDr(*run);
    EXPECT_EQ(s().first_operand.view(), "Ce");
    EXPECT_EQ(s().second_operand.view(), "dr7");
}

} // namespace
