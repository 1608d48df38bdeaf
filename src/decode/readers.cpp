/*
 * Reads the variable-length operand tails, SIB addressing with its displacement and far pointers,
 * echoing and counting the bytes as they are taken.
 */
#include "decode/readers.hpp"

#include "decode/name_tables.hpp"

namespace vorn {

const Text& decode_sib(RunContext& run, std::uint8_t mod) {
    DecoderState& s = run.state;
    // Splitting the SIB byte overwrites mod, reg and rm, so the caller's mod arrives by value and
    // rm below is the base: SIB 25h under mod 0 gives rm 5, hence four displacement bytes.
    std::uint8_t sib = fetch_modrm(run);
    if (mod == 1)
        s.displacement_width = 1;
    else if (mod == 2 || (mod == 0 && s.rm == 5))
        s.displacement_width = 4;
    read_slot(run, s.displacement, s.displacement_width);
    return sib_modes[sib];
}

void read_displacement(RunContext& run, std::uint8_t width) {
    run.state.displacement_width = width;
    read_slot(run, run.state.displacement, width);
}

const Text& decode_rm32(RunContext& run) {
    const DecoderState& s = run.state;
    // The SIB case comes first, before the register case.
    if (s.rm == 4 && s.mod != 3) return decode_sib(run, s.mod);
    return register_or_memory<true>(run);
}

void read_far_pointer(RunContext& run) {
    DecoderState& s = run.state;
    if (s.has(FLAG_OPERAND32)) {
        s.far_offset = fetch_long(run);
        set_size(s, 4);
        s.far_form = 5;
    } else {
        s.far_offset = fetch_word(run);
        set_size(s, 2);
        s.far_form = 4;
    }
    // The segment follows the offset in the instruction and stays 16 bits wide in both cases.
    s.far_segment = fetch_word(run);
}

} // namespace vorn
