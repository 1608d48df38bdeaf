#include "decode/readers.hpp"

#include "decode/name_tables.hpp"

namespace vorn {

namespace {

// An absolute address takes the immediate slot; a pending immediate moves to the second slot
// and is read after the address, as it stands in the instruction.
void take_absolute(DecoderState& s, std::uint8_t address_width) {
    s.second_immediate_width = s.immediate_width;
    s.immediate_width = address_width;
    s.flags |= ABSOLUTE;
}

} // namespace

Text decode_sib(RunContext& run, std::uint8_t mod) {
    DecoderState& s = run.state;
    std::uint8_t sib = fetch_modrm(run);
    if (mod == 1)
        s.displacement_width = 1;
    else if (mod == 2 || (mod == 0 && s.rm == 5))
        s.displacement_width = 4;
    read_slot(run, s.displacement, s.displacement_width);
    return sib_modes[sib];
}

Text decode_rm(RunContext& run) {
    DecoderState& s = run.state;
    const bool wide = s.has(ADDRESS32);
    // With 32-bit addressing the SIB case comes first, before the register case.
    if (wide && s.rm == 4 && s.mod != 3) return decode_sib(run, s.mod);
    if (s.mod == 3) return register_name(s, s.rm);
    if (s.mod == 0 && s.rm == (wide ? 5 : 6)) {
        take_absolute(s, wide ? 4 : 2);
        return {};
    }
    if (s.mod != 0) {
        s.displacement_width = s.mod == 1 ? 1 : wide ? 4 : 2;
        read_slot(run, s.displacement, s.displacement_width);
    }
    return wide ? memory_modes32[s.rm] : memory_modes16[s.rm];
}

void read_far_pointer(RunContext& run) {
    DecoderState& s = run.state;
    if (s.has(OPERAND32)) {
        s.far_offset = fetch_long(run);
        set_size(s, 4);
        s.far_form = 5;
    } else {
        s.far_offset = fetch_word(run);
        set_size(s, 2);
        s.far_form = 4;
    }
    s.far_segment = fetch_word(run);
}

} // namespace vorn
