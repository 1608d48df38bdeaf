// The instruction record of single rows, worked out by hand: operands with their kinds and
// values, the operands that the text leaves out, flow, and target addresses from an origin.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "record_check.hpp"
#include "vorn.h"

namespace {

// Once first_row() has returned, the string pointers inside row must not be read, as their rows
// are freed; use line, echo and text. The tests do read the strings of in after that, so they rely
// on the record not borrowing from the rows.
struct Noted {
    vorn_row row{};
    vorn_instruction in{};
    std::string line, echo, text; // the row's strings, kept past its rows
};

// The first row of `bytes` at `origin`, with its record.
Noted first_row(const std::vector<std::uint8_t>& bytes, unsigned long long origin = 0) {
    Noted n;
    // The size must be set before the record is asked for: a value one byte too small is refused
    // with VORN_BAD_ARGUMENT, as ArgumentsAndStructSize checks.
    n.in.struct_size = sizeof n.in;
    vorn_rows* rows = vorn_rows_new_at_origin(bytes.data(), bytes.size(), 0, origin);
    // ASSERT_* needs a function returning void, so a failure here is only recorded and the
    // function goes on.
    EXPECT_NE(rows, nullptr);
    // This call must come before vorn_rows_instruction(), which describes the row obtained last
    // and gives VORN_END when there is none yet.
    EXPECT_EQ(vorn_rows_next(rows, &n.row), VORN_OK);
    EXPECT_EQ(vorn_rows_instruction(rows, &n.in), VORN_OK);
    // The copies have to be made before vorn_rows_free() below.
    n.line = n.row.line;
    n.echo = n.row.echo;
    n.text = n.row.text;
    vorn_rows_free(rows);
    return n;
}

const char* kind_name(int kind) {
    switch (kind) {
    case VORN_OPERAND_REGISTER: return "reg";
    case VORN_OPERAND_MEMORY: return "mem";
    case VORN_OPERAND_IMMEDIATE: return "imm";
    case VORN_OPERAND_RELATIVE: return "rel";
    case VORN_OPERAND_FAR: return "far";
    default: return "?";
    }
}

// One operand in a line: kind, text, size, and what its kind holds; "~" in front when hidden.
std::string describe(const vorn_operand& op) {
    // The result is compared as a whole string, so blanks and the order of the fields matter. For
    // 26 8B 47 08 the first operand gives "mem $8(B) /2 seg=es base=B index= scale=0 disp=8/1": 2
    // is the operand's size, the last 1 the size of the displacement, both in bytes.
    std::string d = std::string(op.shown ? "" : "~") + kind_name(op.kind) + " " + op.text + " /" +
                    std::to_string(op.size);
    switch (op.kind) {
    case VORN_OPERAND_REGISTER: d += " " + std::string(op.register_name); break;
    case VORN_OPERAND_MEMORY:
        d += std::string(" seg=") + op.segment + " base=" + op.base + " index=" + op.index +
             " scale=" + std::to_string(op.scale) + " disp=" + std::to_string(op.displacement) +
             "/" + std::to_string(op.displacement_size) + (op.absolute ? " absolute" : "");
        break;
    // The value is the unsigned one even where the text is signed: C8 F0 FF 01 shows -16 and holds
    // 65520, which is 65536 - 16.
    case VORN_OPERAND_IMMEDIATE: d += " value=" + std::to_string(op.value); break;
    // A displacement is signed, unlike its text: EB FE shows $fe and holds 0xFE - 0x100 = -2.
    case VORN_OPERAND_RELATIVE: d += " disp=" + std::to_string(op.displacement); break;
    case VORN_OPERAND_FAR:
        // Both halves are in decimal, so #$1234:5678 is described as 4660:22136.
        d += " " + std::to_string(op.far_segment) + ":" + std::to_string(op.offset);
        break;
    default: break;
    }
    return d;
}

std::vector<std::string> describe_all(const vorn_instruction& in) {
    std::vector<std::string> all;
    // Hidden operands are counted too: exg has an operand_count of 2 although its text shows none.
    for (unsigned i = 0; i < in.operand_count; ++i)
        all.push_back(describe(in.operands[i]));
    return all;
}

// What one row must give, with operands in the form describe() writes. operand_size belongs to the
// instruction and can differ from an operand's own size: EC has 1, while its register D has 2.
struct OperandCase {
    std::vector<std::uint8_t> bytes;
    const char* mnemonic;
    const char* suffix;
    unsigned operand_size;
    std::vector<std::string> operands;
};

TEST(Instruction, OperandsOfEachKind) {
    // The expected strings hold decimal numbers: 34 12 is stored low byte first, so it is 0x1234
    // and appears as disp=4660. The 66 prefix widens operands but not addresses: 66 69 06 34 12 01
    // 00 00 00 has a 4-byte immediate beside a displacement that still takes 2 bytes.
    const std::vector<OperandCase> cases = {
        {{0x26, 0x8B, 0x47, 0x08},
         "move",
         ".w",
         2,
         {"mem $8(B) /2 seg=es base=B index= scale=0 disp=8/1", "reg A /2 A"}},
        {{0xB4, 0x09}, "move", ".b", 1, {"imm #$9 /1 value=9", "reg Ah /1 Ah"}},
        {{0x67, 0x8B, 0x44, 0x88, 0x08},
         "move",
         ".w",
         2,
         {"mem $8.l(Ae,Ce*4) /2 seg= base=Ae index=Ce scale=4 disp=8/1", "reg A /2 A"}},
        {{0x00, 0x00},
         "add",
         ".b",
         1,
         {"reg Al /1 Al", "mem (B,Si) /1 seg= base=B index=Si scale=1 disp=0/0"}},
        // A1 shows its address as an immediate; A3 as an address.
        {{0xA1, 0x34, 0x12},
         "move",
         ".w",
         2,
         {"mem #$1234 /2 seg= base= index= scale=0 disp=4660/2 absolute", "reg A /2 A"}},
        {{0xA3, 0x34, 0x12},
         "move",
         ".w",
         2,
         {"reg A /2 A", "mem $1234 /2 seg= base= index= scale=0 disp=4660/2 absolute"}},
        {{0x66, 0x69, 0x06, 0x34, 0x12, 0x01, 0x00, 0x00, 0x00},
         "muls",
         ".l",
         4,
         {"~imm #$1 /4 value=1", "mem $1234 /4 seg= base= index= scale=0 disp=4660/2 absolute",
          "reg Ae /4 Ae"}},
        {{0xC7, 0x06, 0x34, 0x12, 0x05, 0x00},
         "move",
         ".w",
         2,
         {"imm #$5 /2 value=5", "mem $1234 /2 seg= base= index= scale=0 disp=4660/2 absolute"}},
        {{0x8C, 0xD8}, "move", ".w", 2, {"reg ds /2 ds", "reg A /2 A"}},
        {{0x0F, 0x20, 0xC0}, "move", ".l", 4, {"reg Ae /4 Ae", "reg cr0 /4 cr0"}},
        {{0xD1, 0xE0}, "asl", ".w", 2, {"imm #1 /1 value=1", "reg A /2 A"}},
        {{0xCC}, "trap", "", 0, {"imm 3 /1 value=3"}},
        {{0xCD, 0x21}, "trap", "", 1, {"imm #$21 /1 value=33"}},
        {{0xD6}, "dc", ".b", 1, {"imm $d6 /1 value=214"}},
        {{0xC8, 0xF0, 0xFF, 0x01}, "link", "", 0, {"imm -16 /2 value=65520", "imm 1 /1 value=1"}},
        {{0x9A, 0x78, 0x56, 0x34, 0x12}, "bsrf", ".w", 2, {"far #$1234:5678 /4 4660:22136"}},
        {{0x66, 0xEA, 0x78, 0x56, 0x34, 0x12, 0xCD, 0xAB},
         "braf",
         ".l",
         4,
         {"far #$ABCD:12345678 /6 43981:305419896"}},
        {{0xEB, 0xFE}, "bra", ".s", 1, {"rel #$fe /1 disp=-2"}},
        // The ports of in and out: as an address or as an immediate, as the text shows them.
        {{0xE4, 0x60}, "in", ".b", 1, {"reg Al /1 Al", "imm $60 /1 value=96"}},
        {{0xE6, 0x60}, "out", ".b", 1, {"imm #$60 /1 value=96", "reg Al /1 Al"}},
        {{0xEC}, "in", ".b", 1, {"reg D /2 D", "reg Al /1 Al"}},
        {{0x90}, "nop", "", 0, {}},
        {{0x66}, "", "", 0, {}},
        // Left out by the text: the registers of exg, Cl of shld, the repeated register of
        // muls, the base of aam, and an immediate after an absolute address.
        {{0x93}, "exg", "", 0, {"~reg B /2 B", "~reg A /2 A"}},
        {{0x66, 0x93}, "exg", "", 0, {"~reg Be /4 Be", "~reg Ae /4 Ae"}},
        {{0x0F, 0xA5, 0xC8}, "shld", ".w", 2, {"~reg Cl /1 Cl", "reg C /2 C", "reg A /2 A"}},
        {{0x6B, 0xC0, 0x05}, "muls", ".w", 2, {"imm #$5 /1 value=5", "~reg A /2 A", "reg A /2 A"}},
        {{0xD4, 0x0A}, "aam", "", 0, {"~imm #$a /1 value=10"}},
        {{0x69, 0x06, 0x34, 0x12, 0x07, 0x00},
         "muls",
         ".w",
         2,
         {"~imm #$7 /2 value=7", "mem $1234 /2 seg= base= index= scale=0 disp=4660/2 absolute",
          "reg A /2 A"}},
        {{0x0F, 0xA4, 0x06, 0x34, 0x12, 0x03},
         "shld",
         ".w",
         2,
         {"~imm #$3 /1 value=3", "reg A /2 A",
          "mem $1234 /2 seg= base= index= scale=0 disp=4660/2 absolute"}},
    };
    for (const OperandCase& c : cases) {
        Noted n = first_row(c.bytes);
        // record_disagreement() reads the row's strings, and those of the freed rows are gone, so
        // the pointers are turned to the copies in n. That is why n is not const here, unlike in
        // the other tests.
        n.row.line = n.line.c_str();
        n.row.echo = n.echo.c_str();
        n.row.text = n.text.c_str();
        SCOPED_TRACE(n.line);
        EXPECT_STREQ(n.in.mnemonic, c.mnemonic);
        EXPECT_STREQ(n.in.suffix, c.suffix);
        EXPECT_EQ(n.in.operand_size, c.operand_size);
        // Comparing the whole lists also catches an operand that is missing, surplus or out of
        // order.
        EXPECT_EQ(describe_all(n.in), c.operands);
        EXPECT_EQ(vorn_test::record_disagreement(n.row, n.in), "");
    }
}

TEST(Instruction, PrefixesAlsoWhereTheTextShowsNone) {
    // Segment and repeat are empty strings when absent, not null, since EXPECT_STREQ tells the two
    // apart. The last two members are flags and not sizes in bytes: 66 67 90 sets both to 1, even
    // for a nop.
    struct Case {
        std::vector<std::uint8_t> bytes;
        const char* segment;
        int lock;
        const char* repeat;
        int operand_size, address_size;
    };
    // Prefixes are collected over the whole run before the opcode: 2E F0 FF 07 must give both cs
    // and lock.
    const std::vector<Case> cases = {
        {{0xF3, 0xA4}, "", 0, "rep", 0, 0},
        {{0xF2, 0xAE}, "", 0, "repnz", 0, 0},
        {{0x2E, 0xF0, 0xFF, 0x07}, "cs", 1, "", 0, 0},
        {{0x66, 0x67, 0x90}, "", 0, "", 1, 1},
        {{0x26, 0x9A, 0, 0, 0, 0}, "es", 0, "", 0, 0}, // a far pointer: no prefix shown
        {{0x64, 0xC8, 0, 0, 0}, "fs", 0, "", 0, 0},    // link: none shown
        {{0xF3, 0xD6}, "", 0, "rep", 0, 0},            // a data row: none shown
    };
    for (const Case& c : cases) {
        const Noted n = first_row(c.bytes);
        SCOPED_TRACE(n.line);
        EXPECT_STREQ(n.in.prefixes.segment, c.segment);
        EXPECT_EQ(n.in.prefixes.lock, c.lock);
        EXPECT_STREQ(n.in.prefixes.repeat, c.repeat);
        EXPECT_EQ(n.in.prefixes.operand_size, c.operand_size);
        EXPECT_EQ(n.in.prefixes.address_size, c.address_size);
    }
}

TEST(Instruction, FlowOfControlTransfers) {
    // The mnemonic alone does not settle the transfer: EB 00 and FF E0 are both bra, but only the
    // second is indirect, and C3 and CB are both rts, but only the second is far.
    struct Case {
        std::vector<std::uint8_t> bytes;
        const char* mnemonic;
        int flow, indirect, far;
    };
    // The loop instructions E2 and E3 have a flow of their own, apart from the conditional
    // branches. An interrupt is recorded as not far, while the returns CF and 66 CF are far.
    const std::vector<Case> cases = {
        {{0xEB, 0x00}, "bra", VORN_FLOW_JUMP, 0, 0},
        {{0xE9, 0x00, 0x00}, "bra", VORN_FLOW_JUMP, 0, 0},
        {{0xEA, 0, 0, 0, 0}, "braf", VORN_FLOW_JUMP, 0, 1},
        {{0xFF, 0xE0}, "bra", VORN_FLOW_JUMP, 1, 0},
        {{0xFF, 0x2E, 0x34, 0x12}, "braf", VORN_FLOW_JUMP, 1, 1},
        {{0x74, 0x00}, "beq", VORN_FLOW_BRANCH, 0, 0},
        {{0x0F, 0x85, 0x00, 0x00}, "bne", VORN_FLOW_BRANCH, 0, 0},
        {{0xE2, 0x00}, "dbra", VORN_FLOW_LOOP, 0, 0},
        {{0xE3, 0x00}, "bcxz", VORN_FLOW_LOOP, 0, 0},
        {{0xE8, 0x00, 0x00}, "bsr", VORN_FLOW_CALL, 0, 0},
        {{0x9A, 0, 0, 0, 0}, "bsrf", VORN_FLOW_CALL, 0, 1},
        {{0xFF, 0x16, 0x34, 0x12}, "bsr", VORN_FLOW_CALL, 1, 0},
        {{0xFF, 0x1F}, "bsrf", VORN_FLOW_CALL, 1, 1},
        {{0xC3}, "rts", VORN_FLOW_RETURN, 0, 0},
        {{0xC2, 0x04, 0x00}, "rts", VORN_FLOW_RETURN, 0, 0},
        {{0xCB}, "rts", VORN_FLOW_RETURN, 0, 1},
        {{0xCA, 0x04, 0x00}, "rts", VORN_FLOW_RETURN, 0, 1},
        {{0xCF}, "rei", VORN_FLOW_RETURN, 0, 1},
        {{0x66, 0xCF}, "rtid", VORN_FLOW_RETURN, 0, 1},
        {{0xCD, 0x21}, "trap", VORN_FLOW_INTERRUPT, 0, 0},
        {{0xCC}, "trap", VORN_FLOW_INTERRUPT, 0, 0},
        {{0xCE}, "trapv", VORN_FLOW_INTERRUPT, 0, 0},
        {{0x90}, "nop", VORN_FLOW_NEXT, 0, 0},
        {{0xFF, 0x30}, "push", VORN_FLOW_NEXT, 0, 0},
        {{0xD6}, "dc", VORN_FLOW_NEXT, 0, 0},
    };
    for (const Case& c : cases) {
        const Noted n = first_row(c.bytes);
        SCOPED_TRACE(n.line);
        EXPECT_STREQ(n.in.mnemonic, c.mnemonic);
        EXPECT_EQ(n.in.flow, c.flow);
        EXPECT_EQ(n.in.indirect, c.indirect);
        EXPECT_EQ(n.in.far_transfer, c.far);
    }
}

TEST(Instruction, TargetAddressesFromTheOrigin) {
    // A row without a target is expected to hold 0 as its address as well, because both members
    // are compared in every case.
    struct Case {
        std::vector<std::uint8_t> bytes;
        unsigned long long origin;
        int has_target_address;
        unsigned long long target_address;
    };
    // A target is the origin plus the row's length plus the signed displacement, then wrapped. E9
    // FC FE at 0x100: 0x103 - 0x104 = -1, giving 0xFFFF. E9 00 10 at 0x1F000: the low 16 bits give
    // 0xF003 + 0x1000 = 0x10003, cut to 0x0003, and the kept 0x10000 makes 0x10003. 66 E9 F0 FF FF
    // FF at 0: 6 - 16 = -10, giving 0xFFFFFFF6.
    const std::vector<Case> cases = {
        {{0xEB, 0xFE}, 0x100, 1, 0x100},           // to itself
        {{0xE8, 0x10, 0x00}, 0x100, 1, 0x113},     // after the call, plus 16
        {{0x74, 0x80}, 0x100, 1, 0x82},            // back 128
        {{0xE9, 0x00, 0xFF}, 0x100, 1, 0x3},       // back 256 from 0x103: 16-bit, no wrap
        {{0xE9, 0xFC, 0xFE}, 0x100, 1, 0xFFFF},    // back below 0: the IP wraps at 64 KiB
        {{0xE9, 0x00, 0x10}, 0xF000, 1, 0x0003},   // past 64 KiB: wraps too
        {{0xE9, 0x00, 0x10}, 0x1F000, 1, 0x10003}, // the bits above the IP are kept
        {{0x66, 0xE9, 0x00, 0x00, 0x01, 0x00}, 0x100, 1, 0x10106}, // 32-bit: no 64 KiB wrap
        {{0x66, 0xE9, 0x00, 0x00, 0x00, 0x80}, 0x100, 1, 0x80000106},
        {{0x66, 0xE9, 0xF0, 0xFF, 0xFF, 0xFF}, 0x0, 1, 0xFFFFFFF6}, // wraps at 4 GiB
        {{0x0F, 0x84, 0x00, 0x01}, 0x100, 1, 0x204},
        {{0xE2, 0xFE}, 0x100, 1, 0x100},
        {{0xE8, 0x10}, 0x100, 0, 0}, // cut short: no displacement input
        {{0xC3}, 0x100, 0, 0},
        {{0xFF, 0xE0}, 0x100, 0, 0}, // indirect: no target
    };
    for (const Case& c : cases) {
        const Noted n = first_row(c.bytes, c.origin);
        SCOPED_TRACE(n.line);
        // The first row starts at offset 0, so its address is the origin itself.
        EXPECT_EQ(n.in.address, c.origin);
        EXPECT_EQ(n.in.has_target_address, c.has_target_address);
        EXPECT_EQ(n.in.target_address, c.target_address);
    }
}

// Rows from an offset count their addresses from the origin of the whole buffer.
TEST(Instruction, AddressesOfRowsFromAStart) {
    const std::vector<std::uint8_t> bytes = {0x90, 0x90, 0xEB, 0xFC};
    // The origin is the address of the buffer's first byte, not of offset 2 where the rows start.
    vorn_rows* rows = vorn_rows_new_at_origin(bytes.data(), bytes.size(), 2, 0x100);
    vorn_row row;
    vorn_instruction in{};
    in.struct_size = sizeof in;
    ASSERT_EQ(vorn_rows_next(rows, &row), VORN_OK);
    ASSERT_EQ(vorn_rows_instruction(rows, &in), VORN_OK);
    // The address is 0x100 + 2. The position counts from 1 over the whole buffer, so the third
    // byte is at 3. The branch ends at 0x104, and FC is -4, so it leads to 0x100.
    EXPECT_EQ(in.address, 0x102u);
    EXPECT_EQ(in.position, 3u);
    EXPECT_EQ(in.target_address, 0x100u);
    vorn_rows_free(rows);
}

TEST(Instruction, ArgumentsAndStructSize) {
    const std::uint8_t bytes[] = {0x90};
    // The order of the calls is what this test is about: a record can be had only between a
    // successful vorn_rows_next() and the one that gives VORN_END.
    vorn_rows* rows = vorn_rows_new(bytes, 1);
    vorn_instruction in{};
    in.struct_size = sizeof in;
    EXPECT_EQ(vorn_rows_instruction(nullptr, &in), VORN_BAD_ARGUMENT);
    EXPECT_EQ(vorn_rows_instruction(rows, nullptr), VORN_BAD_ARGUMENT);
    EXPECT_EQ(vorn_rows_instruction(rows, &in), VORN_END); // before the first row
    vorn_row row;
    ASSERT_EQ(vorn_rows_next(rows, &row), VORN_OK);
    // A row is at hand now, so only the size, one byte short, can be the reason for the refusal.
    in.struct_size = sizeof in - 1;
    EXPECT_EQ(vorn_rows_instruction(rows, &in), VORN_BAD_ARGUMENT);
    // A larger struct of a later version: what this version knows is filled, the rest is not
    // touched.
    struct Later {
        // The known struct has to come first: later.in then starts where later does, and a
        // struct_size of sizeof later spans the added bytes too.
        vorn_instruction in;
        unsigned char more[16];
    } later{};
    later.in.struct_size = sizeof later;
    // A pattern other than zero, so that clearing the added bytes would show as well as filling
    // them.
    std::fill(std::begin(later.more), std::end(later.more), 0xAB);
    EXPECT_EQ(vorn_rows_instruction(rows, &later.in), VORN_OK);
    EXPECT_STREQ(later.in.mnemonic, "nop");
    // The caller's size stays as it was and is not lowered to the part that was filled.
    EXPECT_EQ(later.in.struct_size, sizeof later);
    for (unsigned char b : later.more)
        EXPECT_EQ(b, 0xAB);
    EXPECT_EQ(vorn_rows_next(rows, &row), VORN_END);
    // The size was left one short above; without restoring it, the call would be testing the size
    // again and not the end of the rows.
    in.struct_size = sizeof in;
    EXPECT_EQ(vorn_rows_instruction(rows, &in), VORN_END); // after the last
    vorn_rows_free(rows);
}

// Random input: every row's record agrees with its row, from the start and from odd offsets.
TEST(Instruction, RecordsOfRandomInputAgreeWithTheirRows) {
    for (unsigned seed = 1; seed <= 4; ++seed) {
        // The standard fixes the numbers mt19937 gives for a seed, so the seed printed with a
        // failure is enough to get the same bytes again.
        std::mt19937 gen(seed);
        // 200000 bytes go past 65536 three times, so rows after the 16-bit position wrap are
        // checked as well.
        std::vector<std::uint8_t> bytes(200000);
        for (auto& b : bytes)
            b = static_cast<std::uint8_t>(gen());
        EXPECT_EQ(vorn_test::records_disagreement(bytes.data(), bytes.size()), "") << seed;
        // The start can fall inside an instruction of the first pass, so the same bytes may be
        // split into other rows at first.
        EXPECT_EQ(vorn_test::records_disagreement(bytes.data(), bytes.size(), 12345), "") << seed;
    }
}

} // namespace
