// The one-byte opcodes that are rows of a table: those without operand bytes, and those whose
// only operands are a ModRM pair. The opcode table takes their handlers from here, so that a
// row is one entry: its byte, its mnemonic and its size, operand or form.
#pragma once

#include <array>
#include <cstdint>

#include "decode/name_tables.hpp"
#include "decode/operand_forms.hpp"
#include "opcodes/opcode_table.hpp"

namespace vorn {

enum class ImplicitSize : std::uint8_t { none, byte, word, full };

struct ImplicitRow {
    constexpr ImplicitRow() = default;
    constexpr ImplicitRow(Mnemonic m, ImplicitSize sz = ImplicitSize::none, Text op = {})
        : listed(true), mnemonic(m), size(sz), operand(op) {}
    bool listed = false; // the byte is an implicit-operand opcode
    Mnemonic mnemonic = Mnemonic::nop;
    ImplicitSize size = ImplicitSize::none;
    Text operand; // the second operand: a segment register, or "3" for CC
};

constexpr std::array<ImplicitRow, 256> build_implicit_rows() {
    using M = Mnemonic;
    std::array<ImplicitRow, 256> r{};
    r[0x06] = {M::push, ImplicitSize::none, segment_names[0]};
    r[0x07] = {M::pop, ImplicitSize::none, segment_names[0]};
    r[0x0E] = {M::push, ImplicitSize::none, segment_names[1]};
    r[0x16] = {M::push, ImplicitSize::none, segment_names[2]};
    r[0x17] = {M::pop, ImplicitSize::none, segment_names[2]};
    r[0x1E] = {M::push, ImplicitSize::none, segment_names[3]};
    r[0x1F] = {M::pop, ImplicitSize::none, segment_names[3]};
    r[0x27] = {M::daa};
    r[0x2F] = {M::das};
    r[0x37] = {M::aaa};
    r[0x3F] = {M::aas};
    r[0x60] = {M::pusha, ImplicitSize::full};
    r[0x61] = {M::popa, ImplicitSize::full};
    r[0x6C] = {M::ins, ImplicitSize::byte};
    r[0x6D] = {M::ins, ImplicitSize::full};
    r[0x6E] = {M::outs, ImplicitSize::byte};
    r[0x6F] = {M::outs, ImplicitSize::full};
    r[0x90] = {M::nop};
    r[0x98] = {M::exta, ImplicitSize::byte};
    r[0x99] = {M::exta, ImplicitSize::word}; // "ext.l" under the operand-size prefix
    r[0x9B] = {M::wait};
    r[0x9C] = {M::pushf, ImplicitSize::full};
    r[0x9D] = {M::popf, ImplicitSize::full};
    r[0x9E] = {M::sahf};
    r[0x9F] = {M::lahf};
    r[0xA4] = {M::movs, ImplicitSize::byte};
    r[0xA5] = {M::movs, ImplicitSize::full};
    r[0xA6] = {M::cmps, ImplicitSize::byte};
    r[0xA7] = {M::cmps, ImplicitSize::full};
    r[0xAA] = {M::stos, ImplicitSize::byte};
    r[0xAB] = {M::stos, ImplicitSize::full};
    r[0xAC] = {M::lods, ImplicitSize::byte};
    r[0xAD] = {M::lods, ImplicitSize::full};
    r[0xAE] = {M::scas, ImplicitSize::byte};
    r[0xAF] = {M::scas, ImplicitSize::full};
    r[0xC3] = {M::rts};
    r[0xC9] = {M::unlk};
    r[0xCB] = {M::rts};
    r[0xCC] = {M::trap, ImplicitSize::none, breakpoint_number};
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

inline constexpr std::array<ImplicitRow, 256> implicit_rows = build_implicit_rows();

// A row whose operands are a ModRM pair: its mnemonic, and the handler of its form (RegRmByte,
// RegRmFull, RmRegByte or RmRegFull).
struct ModrmRow {
    Mnemonic mnemonic = Mnemonic::nop;
    OpcodeHandler handler = nullptr;
};

constexpr std::array<ModrmRow, 256> build_modrm_rows() {
    using M = Mnemonic;
    std::array<ModrmRow, 256> r{};
    r[0x62] = {M::bound, modrm_row<RmRegFull>};
    r[0x63] = {M::arpl, modrm_row<RegRmFull>};
    r[0x84] = {M::test, modrm_row<RegRmByte>};
    r[0x85] = {M::test, modrm_row<RegRmFull>};
    r[0x86] = {M::exg, modrm_row<RegRmByte>};
    r[0x87] = {M::exg, modrm_row<RegRmFull>};
    r[0x88] = {M::move, modrm_row<RegRmByte>};
    r[0x89] = {M::move, modrm_row<RegRmFull>};
    r[0x8A] = {M::move, modrm_row<RmRegByte>};
    r[0x8B] = {M::move, modrm_row<RmRegFull>};
    r[0x8D] = {M::lea, modrm_row<RmRegFull>};
    // les, lds: the far pointer is in memory, not in the instruction
    r[0xC4] = {M::les, modrm_row<RmRegFull>};
    r[0xC5] = {M::lds, modrm_row<RmRegFull>};
    return r;
}

inline constexpr std::array<ModrmRow, 256> modrm_rows = build_modrm_rows();

} // namespace vorn
