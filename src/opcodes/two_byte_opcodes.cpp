// The instructions after 0F. The second byte is taken silently: only once it is found in the
// map does it belong to the instruction; otherwise 0F is data and the byte is decoded anew.
#include <optional>

#include "decode/name_tables.hpp"
#include "decode/operand_forms.hpp"
#include "opcodes/opcode_table.hpp"

namespace vorn {

namespace {

using M = Mnemonic;

enum class Kind : std::uint8_t {
    fallback,      // not in the map
    group,         // 00, 01, BA: the mnemonic is chosen by reg
    form,          // a mnemonic and an operand form, then the tail
    conditional,   // 80-8F
    set_condition, // 90-9F
    byte_swap,     // C8-CF
};

// A default entry has Kind::fallback, so a second byte that build_map leaves out turns 0F into
// data. form and operand are used by Kind::form rows only.
struct TwoByteRow {
    constexpr TwoByteRow() = default;
    constexpr TwoByteRow(Kind k, Mnemonic m = Mnemonic::nop, Form f = nullptr, Text op = {})
        : kind(k), mnemonic(m), form(f), operand(op) {}
    Kind kind = Kind::fallback;
    Mnemonic mnemonic = M::nop;
    Form form = nullptr;
    Text operand; // the segment register of push fs/gs, pop fs/gs
};

// two_byte_opcode calls form without a null test, so rows without operands need this empty
// function.
void no_operands(RunContext&) {}
// Sets the immediate width before the r/m operand is decoded, as signed_multiply_immediate does.
// The immediate byte follows the ModRM operand in the input, so finish_instruction reads it
// afterwards.
void shift_immediate(RunContext& run) {
    ImmByte(run);
    RegRmFull(run);
}

constexpr std::array<TwoByteRow, 256> build_map() {
    std::array<TwoByteRow, 256> r{};
    auto row = [&](unsigned second, Mnemonic m, Form f, Text operand = {}) {
        r[second] = {Kind::form, m, f, operand};
    };
    r[0x00] = {Kind::group};
    r[0x01] = {Kind::group};
    row(0x02, M::lar, RmRegFull);
    row(0x03, M::lsl, RmRegFull);
    row(0x06, M::clts, no_operands);
    row(0x08, M::invd, no_operands);
    row(0x09, M::flush, no_operands);
    row(0x20, M::move, RegCr);
    row(0x21, M::move, RegDr);
    row(0x22, M::move, CrReg);
    row(0x23, M::move, DrReg);
    row(0x24, M::move, RegTr);
    row(0x26, M::move, TrReg);
    for (unsigned b = 0x80; b <= 0x8F; ++b)
        r[b] = {Kind::conditional};
    for (unsigned b = 0x90; b <= 0x9F; ++b)
        r[b] = {Kind::set_condition};
    row(0xA0, M::push, no_operands, segment_names[4]);
    row(0xA1, M::pop, no_operands, segment_names[4]);
    row(0xA3, M::btst, RegRmFull);
    row(0xA4, M::shld, shift_immediate);
    row(0xA5, M::shld, RegRmFull);
    row(0xA6, M::cmpxchg, RegRmByte);
    row(0xA7, M::cmpxchg, RegRmFull);
    row(0xA8, M::push, no_operands, segment_names[5]);
    row(0xA9, M::pop, no_operands, segment_names[5]);
    row(0xAB, M::btsts, RegRmFull);
    row(0xAC, M::shrd, shift_immediate);
    row(0xAD, M::shrd, RegRmFull);
    row(0xAF, M::muls, RmRegFull);
    row(0xB0, M::cmpxchg, RegRmByte);
    row(0xB1, M::cmpxchg, RegRmFull);
    row(0xB2, M::lss, RmRegFull);
    row(0xB3, M::btr, RegRmFull);
    row(0xB4, M::lfs, RmRegFull);
    row(0xB5, M::lgs, RmRegFull);
    row(0xB6, M::movezx, RmByteRegFull);
    row(0xB7, M::movezx, RmWordRegFull);
    r[0xBA] = {Kind::group};
    row(0xBB, M::btstc, RegRmFull);
    row(0xBC, M::bs_plus, RmRegFull);
    row(0xBD, M::bs_minus, RmRegFull);
    row(0xBE, M::movesx, RmByteRegFull);
    row(0xBF, M::movesx, RmWordRegFull);
    row(0xC0, M::xadd, RegRmByte);
    row(0xC1, M::xadd, RegRmFull);
    for (unsigned b = 0xC8; b <= 0xCF; ++b)
        r[b] = {Kind::byte_swap, M::swap};
    return r;
}

constexpr std::array<TwoByteRow, 256> second_byte_map = build_map();

// An empty slot leads to two_byte_group_fallback: here reg 6 and 7, in group_0f01 reg 5, in
// group_0fba reg 0 to 3.
constexpr GroupTable group_0f00 = {M::sldt, M::str,  M::lldt,      M::ltr,
                                   M::verr, M::verw, std::nullopt, std::nullopt};
constexpr GroupTable group_0f01 = {M::sgdt, M::sidt,      M::lgdt, M::lidt,
                                   M::smsw, std::nullopt, M::lmsw, M::invplg};
constexpr GroupTable group_0fba = {std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                   M::btst,      M::btsts,     M::btr,       M::btstc};

// 0F is written out because run.opcode already holds the second byte.
void two_byte_fallback(RunContext& run, std::uint8_t second) {
    print_data_byte(run, 0x0F);
    hand_back(run, second);
}

// Both opcode bytes become data rows; the second one is listed without a position.
void two_byte_group_fallback(RunContext& run, std::uint8_t second, std::uint8_t modrm) {
    // For 0F 00 F0 the ModRM byte F0 has reg 6, which names nothing: 0F and 00 become data rows,
    // and F0 is handed back to be decoded as a lock prefix. The second byte was taken silently, so
    // it is echoed before its own row.
    print_data_byte(run, 0x0F);
    echo_byte(run, second);
    print_data_byte(run, second);
    hand_back(run, modrm);
}

// A second byte other than 00 and 01 gets group_0fba, so a further Kind::group row in the map also
// needs its table chosen here.
void two_byte_group(RunContext& run, std::uint8_t second) {
    const GroupTable& table = second == 0x00   ? group_0f00
                              : second == 0x01 ? group_0f01
                                               : group_0fba;
    std::uint8_t modrm = take_modrm(run);
    const std::optional<Mnemonic> mnemonic = table[run.state.reg];
    if (!mnemonic) {
        two_byte_group_fallback(run, second, modrm);
        return;
    }
    set_mnemonic(run.state, *mnemonic);
    // Both bytes were taken silently; they are listed in input order, and only now that reg has
    // named a mnemonic.
    echo_byte(run, second);
    echo_byte(run, modrm);
    if (second == 0xBA)
        Imm8RmFull(run);
    else
        RmWord(run);
    finish_instruction(run);
}

// 0F 94 gives condition 4, the fourth mnemonic after svs. The ModRM byte is fetched first because
// RmByte, unlike RegRmFull, works on one already taken.
void set_on_condition(RunContext& run, unsigned condition) {
    set_mnemonic(run.state, nth(M::svs, condition));
    echo_byte(run, run.opcode);
    fetch_modrm(run);
    RmByte(run);
    finish_instruction(run);
}

} // namespace

void two_byte_opcode(RunContext& run) {
    // take_modrm is used for its silent read: this is no ModRM byte, and state.reg has no meaning
    // until a real one is taken.
    const std::uint8_t second = take_modrm(run);
    // From here on the second byte counts as the opcode; set_on_condition echoes it from this
    // field.
    run.opcode = second;
    const TwoByteRow& row = second_byte_map[second];
    switch (row.kind) {
    case Kind::fallback: two_byte_fallback(run, second); return;
    case Kind::group: two_byte_group(run, second); return;
    case Kind::conditional:
        echo_byte(run, second);
        ImmFull(run);
        // conditional_branch reads the displacement and prints the line itself, so
        // finish_instruction must not follow. 0F 85 gives condition 5, as 75 does among the
        // one-byte opcodes.
        conditional_branch(run, second - 0x80u);
        return;
    case Kind::set_condition: set_on_condition(run, second - 0x90u); return;
    case Kind::byte_swap:
        set_mnemonic(run.state, row.mnemonic);
        echo_byte(run, second);
        // The register is in the opcode itself: 0F CA names register 2.
        RegFull(run, second - 0xC8u);
        finish_instruction(run);
        return;
    case Kind::form:
        set_mnemonic(run.state, row.mnemonic);
        echo_byte(run, second);
        row.form(run);
        // Only push and pop of a segment register carry an operand; in other rows an empty one
        // would wipe out what the form stored.
        if (!row.operand.empty()) run.state.second_operand = row.operand;
        finish_instruction(run);
        return;
    }
}

} // namespace vorn
