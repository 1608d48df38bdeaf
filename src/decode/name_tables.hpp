// The constant texts of the listing: registers, memory modes, SIB modes, suffixes, mnemonics.
#pragma once

#include <array>
#include <cstdint>

#include "buffers/text.hpp"
#include "decode/decoder_state.hpp"

namespace vorn {

// By operand width row (8, 16, 32 bits), then by x86 register number.
constexpr std::array<std::array<Text, 8>, 3> build_register_names() {
    std::array<std::array<Text, 8>, 3> names = {{
        {"Al", "Cl", "Dl", "Bl", "Ah", "Ch", "Dh", "Bh"},
        {"A", "C", "D", "B", "Sp", "Bp", "Si", "Di"},
        {"Ae", "Ce", "De", "Be", "Spe", "Bpe", "Sie", "Die"},
    }};
    constexpr std::uint8_t widths[3] = {1, 2, 4};
    for (std::uint8_t row = 0; row < 3; ++row)
        for (std::uint8_t n = 0; n < 8; ++n)
            names[row][n] =
                names[row][n].tagged(TAG_GENERAL, static_cast<std::uint8_t>(widths[row] << 3 | n));
    return names;
}
inline constexpr std::array<std::array<Text, 8>, 3> register_names = build_register_names();

namespace fixed_registers {
inline constexpr Text al = register_names[0][0];
inline constexpr Text ax = register_names[1][0];
inline constexpr Text eax = register_names[2][0];
inline constexpr Text count = register_names[0][1]; // "Cl"
inline constexpr Text port = register_names[1][2];  // "D"
} // namespace fixed_registers

namespace size_suffixes {
inline constexpr Text byte = ".b";
inline constexpr Text word = ".w";
inline constexpr Text dword = ".l";
inline constexpr Text short_branch = ".s";
} // namespace size_suffixes

constexpr std::array<Text, 8> tag_each(std::array<Text, 8> texts, std::uint8_t tag) {
    for (std::uint8_t i = 0; i < texts.size(); ++i)
        if (!texts[i].empty()) texts[i] = texts[i].tagged(tag, i);
    return texts;
}

inline constexpr std::array<Text, 8> memory_modes16 = tag_each(
    {"(B,Si)", "(B,Di)", "(Bp,Si)", "(Bp,Di)", "(Si)", "(Di)", "(Bp)", "(B)"}, TAG_MEMORY16);

// rm 4 has no text: a SIB byte follows.
inline constexpr std::array<Text, 8> memory_modes32 =
    tag_each({"(Ae)", "(Ce)", "(De)", "(Be)", Text{}, "(Bpe)", "(Sie)", "(Die)"}, TAG_MEMORY32);

inline constexpr Text shift_by_one = Text("#1").tagged(TAG_NUMBER, 1);
// The number of the breakpoint trap CC.
inline constexpr Text breakpoint_number = Text("3").tagged(TAG_NUMBER, 3);

// The operand of no text, for the routines that hand out references to constant texts.
inline constexpr Text no_text{};

// The 256 SIB texts, built by their rule at compile time.
constexpr std::array<Text, 256> build_sib_modes() {
    std::array<Text, 256> texts{};
    for (unsigned byte = 0; byte < 256; ++byte) {
        unsigned scale = byte >> 6, index = (byte >> 3) & 7, base = byte & 7;
        Text& t = texts[byte];
        auto append = [&t](std::string_view part) {
            for (char c : part)
                t.chars[t.size++] = c;
        };
        append("(");
        append(register_names[2][base].view());
        if (index != 4) {
            append(",");
            append(register_names[2][index].view());
            if (scale != 0) {
                append("*");
                append(std::string_view("248").substr(scale - 1, 1));
            }
        }
        append(")");
        t.tag = TAG_SIB;
        t.detail = static_cast<std::uint8_t>(byte);
    }
    return texts;
}
inline constexpr std::array<Text, 256> sib_modes = build_sib_modes();

enum class Mnemonic : std::uint8_t {
    // arithmetic and logic rows, in reg-field order
    add,
    or_,
    addx,
    subx,
    and_,
    sub,
    eor,
    cmp,
    push,
    pop,
    daa,
    das,
    aaa,
    aas,
    pusha,
    popa,
    ins,
    outs,
    nop,
    exta,
    ext,
    wait,
    pushf,
    popf,
    sahf,
    lahf,
    movs,
    cmps,
    stos,
    lods,
    scas,
    rts,
    unlk,
    trap,
    trapv,
    rei,
    rtid,
    xlatb,
    stop,
    ngc,
    clc,
    stc,
    intoff,
    inton,
    d_plus,
    d_minus,
    inc,
    dec,
    exg,
    move,
    test,
    link,
    in,
    out,
    dbne,
    dbeq,
    dbra,
    bcxz,
    bsr,
    bra,
    bsrf,
    braf,
    // branch conditions, in condition order
    bvs,
    bvc,
    bcs,
    bcc,
    beq,
    bne,
    bls,
    bhi,
    bmi,
    bpl,
    bpe,
    bpo,
    blt,
    bge,
    ble,
    bgt,
    bound,
    arpl,
    muls,
    lea,
    les,
    lds,
    aam,
    aad,
    rol,
    ror,
    roxl,
    roxr,
    asl,
    lsr,
    asr,
    not_,
    neg,
    mulu,
    divu,
    divs,
    sldt,
    str,
    lldt,
    ltr,
    verr,
    verw,
    sgdt,
    sidt,
    lgdt,
    lidt,
    smsw,
    lmsw,
    invplg,
    lar,
    lsl,
    clts,
    invd,
    flush,
    // set-on-condition, in condition order
    svs,
    svc,
    scs,
    scc,
    seq,
    sne,
    sls,
    shi,
    smi,
    spl,
    spe,
    spo,
    slt,
    sge,
    sle,
    sgt,
    btst,
    shld,
    cmpxchg,
    btsts,
    shrd,
    lss,
    btr,
    lfs,
    lgs,
    movezx,
    btstc,
    bs_plus,
    bs_minus,
    movesx,
    xadd,
    swap,
    count_
};

constexpr std::array<Text, static_cast<std::size_t>(Mnemonic::count_)>
tag_mnemonics(std::array<Text, static_cast<std::size_t>(Mnemonic::count_)> texts) {
    for (std::size_t i = 0; i < texts.size(); ++i)
        texts[i] = texts[i].tagged(TAG_MNEMONIC, static_cast<std::uint8_t>(i));
    return texts;
}

inline constexpr std::array<Text, static_cast<std::size_t>(Mnemonic::count_)> mnemonic_table =
    tag_mnemonics({
        "add",   "or",     "addx",   "subx", "and",   "sub",   "eor",    "cmp",   "push",
        "pop",   "daa",    "das",    "aaa",  "aas",   "pusha", "popa",   "ins",   "outs",
        "nop",   "exta",   "ext",    "wait", "pushf", "popf",  "sahf",   "lahf",  "movs",
        "cmps",  "stos",   "lods",   "scas", "rts",   "unlk",  "trap",   "trapv", "rei",
        "rtid",  "xlatb",  "stop",   "ngc",  "clc",   "stc",   "intoff", "inton", "d+",
        "d-",    "inc",    "dec",    "exg",  "move",  "test",  "link",   "in",    "out",
        "dbne",  "dbeq",   "dbra",   "bcxz", "bsr",   "bra",   "bsrf",   "braf",  "bvs",
        "bvc",   "bcs",    "bcc",    "beq",  "bne",   "bls",   "bhi",    "bmi",   "bpl",
        "bpe",   "bpo",    "blt",    "bge",  "ble",   "bgt",   "bound",  "arpl",  "muls",
        "lea",   "les",    "lds",    "aam",  "aad",   "rol",   "ror",    "roxl",  "roxr",
        "asl",   "lsr",    "asr",    "not",  "neg",   "mulu",  "divu",   "divs",  "sldt",
        "str",   "lldt",   "ltr",    "verr", "verw",  "sgdt",  "sidt",   "lgdt",  "lidt",
        "smsw",  "lmsw",   "invplg", "lar",  "lsl",   "clts",  "invd",   "flush", "svs",
        "svc",   "scs",    "scc",    "seq",  "sne",   "sls",   "shi",    "smi",   "spl",
        "spe",   "spo",    "slt",    "sge",  "sle",   "sgt",   "btst",   "shld",  "cmpxchg",
        "btsts", "shrd",   "lss",    "btr",  "lfs",   "lgs",   "movezx", "btstc", "bs+",
        "bs-",   "movesx", "xadd",   "swap",
    });

constexpr const Text& text_of(Mnemonic m) {
    return mnemonic_table[static_cast<std::size_t>(m)];
}
constexpr Mnemonic nth(Mnemonic first, unsigned offset) {
    return static_cast<Mnemonic>(static_cast<unsigned>(first) + offset);
}

inline void set_mnemonic(DecoderState& s, Mnemonic m) {
    s.mnemonic = text_of(m);
}

// Rows of register texts and suffixes indexed by a width (1, 2 or 4) in its low three bits, so
// that choosing one costs a load, not a branch per width. The unset size (0xFF) falls on row 7,
// which is empty.
constexpr std::array<std::array<Text, 8>, 8> build_register_rows() {
    std::array<std::array<Text, 8>, 8> rows{};
    rows[1] = register_names[0];
    rows[2] = register_names[1];
    rows[4] = register_names[2];
    return rows;
}
inline constexpr std::array<std::array<Text, 8>, 8> register_rows = build_register_rows();
static_assert((size_not_set & 7) == 7);

inline constexpr std::array<Text, 8> suffix_by_width = {
    size_suffixes::dword, size_suffixes::byte,  size_suffixes::word,  size_suffixes::dword,
    size_suffixes::dword, size_suffixes::dword, size_suffixes::dword, size_suffixes::dword};

// The register's text in the row of the current operand size; empty while no size is set.
inline const Text& register_name(const DecoderState& s, unsigned number) {
    return register_rows[s.operand_size & 7][number & 7];
}

inline void set_size(DecoderState& s, std::uint8_t width) {
    s.operand_size = width;
    s.size_suffix = suffix_by_width[width & 7];
}

inline std::uint8_t full_width(const DecoderState& s) {
    return s.has(OPERAND32) ? 4 : 2;
}
inline void set_full_size(DecoderState& s) {
    set_size(s, full_width(s));
}

inline const Text& accumulator(const DecoderState& s, bool byte) {
    if (byte) return fixed_registers::al;
    return s.has(OPERAND32) ? fixed_registers::eax : fixed_registers::ax;
}

// The digit of a special register text is the reg field of the current ModRM byte.
inline Text special_register_text(std::array<char, 4>& text, std::uint8_t reg, std::uint8_t tag) {
    text[2] = static_cast<char>('0' + reg);
    return Text(std::string_view(text.data(), 3)).tagged(tag, reg);
}

} // namespace vorn
