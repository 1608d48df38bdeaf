// The constant texts of the listing: registers, memory modes, SIB modes, suffixes, mnemonics.
#pragma once

#include <array>
#include <cstdint>

#include "buffers/text.hpp"
#include "decode/decoder_state.hpp"

namespace vorn {

// By operand width row (8, 16, 32 bits), then by x86 register number.
constexpr std::array<std::array<Text, 8>, 3> build_register_names() {
    // The rows stand for 1, 2 and 4 bytes and the columns follow the register number as x86
    // encodes it: number 4 is Ah in the byte row but Sp and Spe in the wider ones. Moving an entry
    // would give its text another register's number in the tag.
    std::array<std::array<Text, 8>, 3> names = {{
        {"Al", "Cl", "Dl", "Bl", "Ah", "Ch", "Dh", "Bh"},
        {"A", "C", "D", "B", "Sp", "Bp", "Si", "Di"},
        {"Ae", "Ce", "De", "Be", "Spe", "Bpe", "Sie", "Die"},
    }};
    // The width in bytes of each row. The tag's detail packs it above the three register bits: Bpe
    // is row 2, number 5, so its detail is 4 << 3 | 5 = 37. Details run from 8 for Al to 39 for
    // Die, which fits the byte.
    constexpr std::uint8_t widths[3] = {1, 2, 4};
    for (std::uint8_t row = 0; row < 3; ++row)
        for (std::uint8_t n = 0; n < 8; ++n)
            names[row][n] =
                names[row][n].tagged(TAG_GENERAL, static_cast<std::uint8_t>(widths[row] << 3 | n));
    return names;
}
// The fixed registers, the register rows and the SIB texts are made from this table, so a spelling
// changed here changes there too. The memory mode texts spell their registers out and must be
// changed by hand.
inline constexpr std::array<std::array<Text, 8>, 3> register_names = build_register_names();

namespace fixed_registers {
// Copies of table entries, so each carries the tag of its source: al has detail 8, ax 16, eax 32,
// count 9 and port 18. Fresh literals would show the same letters but lose which register they
// name.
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

// Takes the array by value, so the loop rewrites its own copy. The index becomes the detail, which
// is why the texts must be in rm order: "(Bp)" at 6 in the 16-bit table gets detail 6.
constexpr std::array<Text, 8> tag_each(std::array<Text, 8> texts, std::uint8_t tag) {
    // An empty entry stays without a tag, so rm 4 of the 32-bit table is not marked as a finished
    // memory operand. The entries after it keep their own index: "(Bpe)" still gets 5.
    for (std::uint8_t i = 0; i < texts.size(); ++i)
        if (!texts[i].empty()) texts[i] = texts[i].tagged(tag, i);
    return texts;
}

// Indexed by rm alone. On x86, rm 6 with mod 0 is a bare 16-bit displacement and not (Bp), so code
// that picks from here has to consider mod first; the same goes for rm 5 in the 32-bit table.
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
    // The counter is wider than a byte, since a std::uint8_t would wrap from 255 to 0 and the loop
    // would not end.
    for (unsigned byte = 0; byte < 256; ++byte) {
        // Two bits of scale, three of index, three of base. 0x98 is 10 011 000 in binary: scale 2,
        // index 3, base 0, which becomes "(Ae,Be*4)".
        unsigned scale = byte >> 6, index = (byte >> 3) & 7, base = byte & 7;
        Text& t = texts[byte];
        // Writes the characters directly and moves size along, without checking the room left. The
        // longest result has 11 characters, as in "(Spe,Bpe*8)". Since the table is a constexpr
        // variable, a write past the end of chars would stop the compilation.
        auto append = [&t](std::string_view part) {
            for (char c : part)
                t.chars[t.size++] = c;
        };
        append("(");
        // Base 5 gives Bpe here. On x86 a 32-bit displacement takes the place of that base when
        // mod is 0, which the SIB byte alone does not tell.
        append(register_names[2][base].view());
        // Index 4 means no index on x86, and the scale then has no effect. So 0x24 and 0x64, which
        // differ only in scale, both give "(Spe)".
        if (index != 4) {
            append(",");
            append(register_names[2][index].view());
            // Scale 0 is a factor of 1 and stays unwritten. The test also guards the substr below,
            // where scale - 1 would wrap round to a position far past the end. Scales 1, 2 and 3
            // pick 2, 4 and 8.
            if (scale != 0) {
                append("*");
                append(std::string_view("248").substr(scale - 1, 1));
            }
        }
        append(")");
        // The detail is the whole SIB byte, so entries with the same text, such as 0x24 and 0x64,
        // can still be told apart.
        t.tag = TAG_SIB;
        t.detail = static_cast<std::uint8_t>(byte);
    }
    return texts;
}
inline constexpr std::array<Text, 256> sib_modes = build_sib_modes();

// Every mnemonic once: its name in the code and its text. The enum and the table of texts are
// both made from this list, so that neither can miss an entry.
#define VORN_MNEMONICS(X)                                                                          \
    /* arithmetic and logic rows, in reg-field order */                                            \
    X(add, "add")                                                                                  \
    X(or_, "or")                                                                                   \
    X(addx, "addx")                                                                                \
    X(subx, "subx")                                                                                \
    X(and_, "and")                                                                                 \
    X(sub, "sub")                                                                                  \
    X(eor, "eor")                                                                                  \
    X(cmp, "cmp")                                                                                  \
    X(push, "push")                                                                                \
    X(pop, "pop")                                                                                  \
    X(daa, "daa")                                                                                  \
    X(das, "das")                                                                                  \
    X(aaa, "aaa")                                                                                  \
    X(aas, "aas")                                                                                  \
    X(pusha, "pusha")                                                                              \
    X(popa, "popa")                                                                                \
    X(ins, "ins")                                                                                  \
    X(outs, "outs")                                                                                \
    X(nop, "nop")                                                                                  \
    X(exta, "exta")                                                                                \
    X(ext, "ext")                                                                                  \
    X(wait, "wait")                                                                                \
    X(pushf, "pushf")                                                                              \
    X(popf, "popf")                                                                                \
    X(sahf, "sahf")                                                                                \
    X(lahf, "lahf")                                                                                \
    X(movs, "movs")                                                                                \
    X(cmps, "cmps")                                                                                \
    X(stos, "stos")                                                                                \
    X(lods, "lods")                                                                                \
    X(scas, "scas")                                                                                \
    X(rts, "rts")                                                                                  \
    X(unlk, "unlk")                                                                                \
    X(trap, "trap")                                                                                \
    X(trapv, "trapv")                                                                              \
    X(rei, "rei")                                                                                  \
    X(rtid, "rtid")                                                                                \
    X(xlatb, "xlatb")                                                                              \
    X(stop, "stop")                                                                                \
    X(ngc, "ngc")                                                                                  \
    X(clc, "clc")                                                                                  \
    X(stc, "stc")                                                                                  \
    X(intoff, "intoff")                                                                            \
    X(inton, "inton")                                                                              \
    X(d_plus, "d+")                                                                                \
    X(d_minus, "d-")                                                                               \
    X(inc, "inc")                                                                                  \
    X(dec, "dec")                                                                                  \
    X(exg, "exg")                                                                                  \
    X(move, "move")                                                                                \
    X(test, "test")                                                                                \
    X(link, "link")                                                                                \
    X(in, "in")                                                                                    \
    X(out, "out")                                                                                  \
    X(dbne, "dbne")                                                                                \
    X(dbeq, "dbeq")                                                                                \
    X(dbra, "dbra")                                                                                \
    X(bcxz, "bcxz")                                                                                \
    X(bsr, "bsr")                                                                                  \
    X(bra, "bra")                                                                                  \
    X(bsrf, "bsrf")                                                                                \
    X(braf, "braf")                                                                                \
    /* branch conditions, in condition order */                                                    \
    X(bvs, "bvs")                                                                                  \
    X(bvc, "bvc")                                                                                  \
    X(bcs, "bcs")                                                                                  \
    X(bcc, "bcc")                                                                                  \
    X(beq, "beq")                                                                                  \
    X(bne, "bne")                                                                                  \
    X(bls, "bls")                                                                                  \
    X(bhi, "bhi")                                                                                  \
    X(bmi, "bmi")                                                                                  \
    X(bpl, "bpl")                                                                                  \
    X(bpe, "bpe")                                                                                  \
    X(bpo, "bpo")                                                                                  \
    X(blt, "blt")                                                                                  \
    X(bge, "bge")                                                                                  \
    X(ble, "ble")                                                                                  \
    X(bgt, "bgt")                                                                                  \
    X(bound, "bound")                                                                              \
    X(arpl, "arpl")                                                                                \
    X(muls, "muls")                                                                                \
    X(lea, "lea")                                                                                  \
    X(les, "les")                                                                                  \
    X(lds, "lds")                                                                                  \
    X(aam, "aam")                                                                                  \
    X(aad, "aad")                                                                                  \
    X(rol, "rol")                                                                                  \
    X(ror, "ror")                                                                                  \
    X(roxl, "roxl")                                                                                \
    X(roxr, "roxr")                                                                                \
    X(asl, "asl")                                                                                  \
    X(lsr, "lsr")                                                                                  \
    X(asr, "asr")                                                                                  \
    X(not_, "not")                                                                                 \
    X(neg, "neg")                                                                                  \
    X(mulu, "mulu")                                                                                \
    X(divu, "divu")                                                                                \
    X(divs, "divs")                                                                                \
    X(sldt, "sldt")                                                                                \
    X(str, "str")                                                                                  \
    X(lldt, "lldt")                                                                                \
    X(ltr, "ltr")                                                                                  \
    X(verr, "verr")                                                                                \
    X(verw, "verw")                                                                                \
    X(sgdt, "sgdt")                                                                                \
    X(sidt, "sidt")                                                                                \
    X(lgdt, "lgdt")                                                                                \
    X(lidt, "lidt")                                                                                \
    X(smsw, "smsw")                                                                                \
    X(lmsw, "lmsw")                                                                                \
    X(invplg, "invplg")                                                                            \
    X(lar, "lar")                                                                                  \
    X(lsl, "lsl")                                                                                  \
    X(clts, "clts")                                                                                \
    X(invd, "invd")                                                                                \
    X(flush, "flush")                                                                              \
    /* set-on-condition, in condition order */                                                     \
    X(svs, "svs")                                                                                  \
    X(svc, "svc")                                                                                  \
    X(scs, "scs")                                                                                  \
    X(scc, "scc")                                                                                  \
    X(seq, "seq")                                                                                  \
    X(sne, "sne")                                                                                  \
    X(sls, "sls")                                                                                  \
    X(shi, "shi")                                                                                  \
    X(smi, "smi")                                                                                  \
    X(spl, "spl")                                                                                  \
    X(spe, "spe")                                                                                  \
    X(spo, "spo")                                                                                  \
    X(slt, "slt")                                                                                  \
    X(sge, "sge")                                                                                  \
    X(sle, "sle")                                                                                  \
    X(sgt, "sgt")                                                                                  \
    X(btst, "btst")                                                                                \
    X(shld, "shld")                                                                                \
    X(cmpxchg, "cmpxchg")                                                                          \
    X(btsts, "btsts")                                                                              \
    X(shrd, "shrd")                                                                                \
    X(lss, "lss")                                                                                  \
    X(btr, "btr")                                                                                  \
    X(lfs, "lfs")                                                                                  \
    X(lgs, "lgs")                                                                                  \
    X(movezx, "movezx")                                                                            \
    X(btstc, "btstc")                                                                              \
    X(bs_plus, "bs+")                                                                              \
    X(bs_minus, "bs-")                                                                             \
    X(movesx, "movesx")                                                                            \
    X(xadd, "xadd")                                                                                \
    X(swap, "swap")

// Each enumerator's value is its place in the list: add is 0, or_ is 1, push is 8. The underscore
// in or_, and_ and not_ is needed because the plain words are C++ operators. count_ comes last and
// so equals the number of entries. With a byte underneath, a list so long that count_ passed 255
// would not compile.
enum class Mnemonic : std::uint8_t {
#define VORN_MNEMONIC_NAME(name, text) name,
    VORN_MNEMONICS(VORN_MNEMONIC_NAME)
#undef VORN_MNEMONIC_NAME
        count_
};

// count_ sets the size and the same list supplies the texts in the same order, so the text at
// index i belongs to the enumerator of value i: entry 1 is "or", reached through Mnemonic::or_.
constexpr std::array<Text, static_cast<std::size_t>(Mnemonic::count_)> build_mnemonic_table() {
    std::array<Text, static_cast<std::size_t>(Mnemonic::count_)> texts = {
#define VORN_MNEMONIC_TEXT(name, text) Text(text),
        VORN_MNEMONICS(VORN_MNEMONIC_TEXT)
#undef VORN_MNEMONIC_TEXT
    };
    // The detail is the index, which is the Mnemonic's value again, so code that holds just the
    // text can get back to the enumerator without comparing strings. The cast loses nothing, as
    // every index is below count_, which itself fits a byte.
    for (std::size_t i = 0; i < texts.size(); ++i)
        texts[i] = texts[i].tagged(TAG_MNEMONIC, static_cast<std::uint8_t>(i));
    return texts;
}

inline constexpr std::array<Text, static_cast<std::size_t>(Mnemonic::count_)> mnemonic_table =
    build_mnemonic_table();

// The reference points into the constant table and stays valid for the whole run. The index is not
// checked: m has to be a real entry, as count_ lies one past the end.
constexpr const Text& text_of(Mnemonic m) {
    return mnemonic_table[static_cast<std::size_t>(m)];
}
// Counts along the list from first, so it depends on the order there. From bvs, offset 4 is beq,
// and from svs, offset 5 is sne, which are the x86 condition numbers; from add, offset 5 is sub. A
// new entry put inside such a run would shift those after it.
constexpr Mnemonic nth(Mnemonic first, unsigned offset) {
    // The sum is not held to the run it started in. From rol, offset 6 is asr and offset 7 is
    // already not_, while x86 gives that arithmetic right shift the reg value 7.
    return static_cast<Mnemonic>(static_cast<unsigned>(first) + offset);
}

// Copies the text together with its tag, so the record also says which Mnemonic it holds. The size
// and its suffix are separate fields and stay as they were.
inline void set_mnemonic(DecoderState& s, Mnemonic m) {
    s.mnemonic = text_of(m);
}

// Rows of register texts and suffixes indexed by a width (1, 2 or 4) in its low three bits, so
// that choosing one costs a load, not a branch per width. The unset size (0xFF) falls on row 7,
// which is empty.
constexpr std::array<std::array<Text, 8>, 8> build_register_rows() {
    // Rows 0, 3, 5, 6 and 7 stay empty, so a size whose low three bits are not 1, 2 or 4 gives an
    // empty text and not some register's name.
    std::array<std::array<Text, 8>, 8> rows{};
    rows[1] = register_names[0];
    rows[2] = register_names[1];
    rows[4] = register_names[2];
    return rows;
}
inline constexpr std::array<std::array<Text, 8>, 8> register_rows = build_register_rows();
// Holds the unset marker to an empty row. A marker whose low bits were 1, 2 or 4 would give
// register names to an instruction that has no size yet.
static_assert((size_not_set & 7) == 7);

// Width 1 gives .b, 2 gives .w and 4 gives .l; the other places hold .l too, so every masked index
// finds a suffix. Here the table differs from register_rows: the unset size falls on 7 and would
// get .l, but an empty register name there.
inline constexpr std::array<Text, 8> suffix_by_width = {
    size_suffixes::dword, size_suffixes::byte,  size_suffixes::word,  size_suffixes::dword,
    size_suffixes::dword, size_suffixes::dword, size_suffixes::dword, size_suffixes::dword};

// The register's text in the row of the current operand size; empty while no size is set.
inline const Text& register_name(const DecoderState& s, unsigned number) {
    // Both indexes are masked, so the lookup stays inside the table: with size 2, number 0x53
    // counts as 3 and gives "B". The size must be set before the call; the reference keeps to the
    // row chosen then, even if the size changes later.
    return register_rows[s.operand_size & 7][number & 7];
}

// Sets the size and its suffix together, so that the two agree: width 1 stores 1 and .b. Assigning
// operand_size alone would leave the suffix of an earlier size in the record.
inline void set_size(DecoderState& s, std::uint8_t width) {
    s.operand_size = width;
    s.size_suffix = suffix_by_width[width & 7];
}

// Full size is 2 bytes, and 4 once the operand-size prefix is recorded. The answer follows the
// flag at the time of the call, so the prefixes have to be read first.
inline std::uint8_t full_width(const DecoderState& s) {
    return s.has(FLAG_OPERAND32) ? 4 : 2;
}
// Fixes the size from the flag as it stands: 4 with .l, or 2 with .w. A prefix recorded afterwards
// changes neither field until another call.
inline void set_full_size(DecoderState& s) {
    set_size(s, full_width(s));
}

// Goes by the flag and not by operand_size, so it does not depend on set_size having run.
inline const Text& accumulator(const DecoderState& s, bool byte) {
    // The byte form is tested first because the prefix does not widen it: with byte true and
    // FLAG_OPERAND32 set, the result is still Al.
    if (byte) return fixed_registers::al;
    return s.has(FLAG_OPERAND32) ? fixed_registers::eax : fixed_registers::ax;
}

// The digit of a special register text is the reg field of the current ModRM byte.
inline Text special_register_text(std::array<char, 4>& text, std::uint8_t reg, std::uint8_t tag) {
    // Overwrites the third character of the caller's array, which must already hold the two
    // letters and keeps the digit afterwards. With "cr" in front, reg 3 gives "cr3" and detail 3.
    // A reg field is 0 to 7, so one digit is enough.
    text[2] = static_cast<char>('0' + reg);
    return Text(std::string_view(text.data(), 3)).tagged(tag, reg);
}

} // namespace vorn
