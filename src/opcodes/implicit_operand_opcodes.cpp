// Rows that read no byte after the opcode.
#include "decode/name_tables.hpp"
#include "opcodes/opcode_table.hpp"

namespace vorn {

namespace {

enum class Size : std::uint8_t { none, byte, word, full };

struct ImplicitRow {
    constexpr ImplicitRow() = default;
    constexpr ImplicitRow(Mnemonic m, Size sz = Size::none, Text op = {})
        : mnemonic(m), size(sz), operand(op) {}
    Mnemonic mnemonic = Mnemonic::nop;
    Size size = Size::none;
    Text operand; // the second operand: a segment register, or "3" for CC
};

constexpr std::array<ImplicitRow, 256> build_rows() {
    using M = Mnemonic;
    std::array<ImplicitRow, 256> r{};
    r[0x06] = {M::push, Size::none, segment_names[0]};
    r[0x07] = {M::pop, Size::none, segment_names[0]};
    r[0x0E] = {M::push, Size::none, segment_names[1]};
    r[0x16] = {M::push, Size::none, segment_names[2]};
    r[0x17] = {M::pop, Size::none, segment_names[2]};
    r[0x1E] = {M::push, Size::none, segment_names[3]};
    r[0x1F] = {M::pop, Size::none, segment_names[3]};
    r[0x27] = {M::daa};
    r[0x2F] = {M::das};
    r[0x37] = {M::aaa};
    r[0x3F] = {M::aas};
    r[0x60] = {M::pusha, Size::full};
    r[0x61] = {M::popa, Size::full};
    r[0x6C] = {M::ins, Size::byte};
    r[0x6D] = {M::ins, Size::full};
    r[0x6E] = {M::outs, Size::byte};
    r[0x6F] = {M::outs, Size::full};
    r[0x90] = {M::nop};
    r[0x98] = {M::exta, Size::byte};
    r[0x99] = {M::exta, Size::word}; // "ext.l" under the operand-size prefix
    r[0x9B] = {M::wait};
    r[0x9C] = {M::pushf, Size::full};
    r[0x9D] = {M::popf, Size::full};
    r[0x9E] = {M::sahf};
    r[0x9F] = {M::lahf};
    r[0xA4] = {M::movs, Size::byte};
    r[0xA5] = {M::movs, Size::full};
    r[0xA6] = {M::cmps, Size::byte};
    r[0xA7] = {M::cmps, Size::full};
    r[0xAA] = {M::stos, Size::byte};
    r[0xAB] = {M::stos, Size::full};
    r[0xAC] = {M::lods, Size::byte};
    r[0xAD] = {M::lods, Size::full};
    r[0xAE] = {M::scas, Size::byte};
    r[0xAF] = {M::scas, Size::full};
    r[0xC3] = {M::rts};
    r[0xC9] = {M::unlk};
    r[0xCB] = {M::rts};
    r[0xCC] = {M::trap, Size::none, breakpoint_number};
    r[0xCE] = {M::trapv};
    r[0xCF] = {M::rei}; // "rtid" under the operand-size prefix
    r[0xD7] = {M::xlatb};
    r[0xF4] = {M::stop};
    r[0xF5] = {M::ngc};
    r[0xF8] = {M::clc};
    r[0xF9] = {M::stc};
    r[0xFA] = {M::intoff};
    r[0xFB] = {M::inton};
    r[0xFC] = {M::d_plus};
    r[0xFD] = {M::d_minus};
    return r;
}

constexpr std::array<ImplicitRow, 256> implicit_rows = build_rows();

} // namespace

void implicit_operand(RunContext& run) {
    DecoderState& s = run.state;
    const ImplicitRow& row = implicit_rows[run.opcode];
    set_mnemonic(s, row.mnemonic);
    switch (row.size) {
    case Size::none: break;
    case Size::byte: set_size(s, 1); break;
    case Size::full: set_full_size(s); break;
    case Size::word:
        if (s.has(OPERAND32)) {
            set_mnemonic(s, Mnemonic::ext);
            set_size(s, 4);
        } else {
            set_size(s, 2);
        }
        break;
    }
    if (run.opcode == 0xCF && s.has(OPERAND32)) set_mnemonic(s, Mnemonic::rtid);
    s.second_operand = row.operand;
    print_instruction(run);
}

} // namespace vorn
