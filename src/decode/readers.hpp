// Readers of the bytes after the opcode. Each echoes and counts what it reads at once,
// except `take_modrm`, whose byte is listed later by the handler that took it.
#pragma once

#include <cstdint>

#include "buffers/attributes.hpp"
#include "buffers/numbers.hpp"
#include "decode/decoder_state.hpp"
#include "decode/name_tables.hpp"
#include "decode/run_context.hpp"

namespace vorn {

inline void split_modrm(DecoderState& s, std::uint8_t byte) {
    s.mod = byte >> 6;
    s.reg = (byte >> 3) & 7;
    s.rm = byte & 7;
}

inline std::uint8_t take_modrm(RunContext& run) {
    std::uint8_t byte = run.input.take();
    split_modrm(run.state, byte);
    return byte;
}

inline std::uint8_t fetch_byte(RunContext& run) {
    std::uint8_t byte = run.input.take();
    echo_byte(run, byte);
    return byte;
}

// Returns the byte as well: the SIB reader indexes its texts by it.
inline std::uint8_t fetch_modrm(RunContext& run) {
    std::uint8_t byte = fetch_byte(run);
    split_modrm(run.state, byte);
    return byte;
}

// Echoed as the 16-bit value: high byte first.
inline std::uint16_t fetch_word(RunContext& run) {
    std::uint8_t lo = run.input.take();
    std::uint8_t hi = run.input.take();
    run.position += 2;
    run.out.set_cursor(numbers::hex2_at(numbers::hex2_at(run.out.cursor(), hi), lo));
    return static_cast<std::uint16_t>(lo | hi << 8);
}

// Echoed in file order.
inline std::uint32_t fetch_long(RunContext& run) {
    std::uint32_t value = 0;
    char8_t* p = run.out.cursor();
    for (int i = 0; i < 4; ++i) {
        std::uint8_t byte = run.input.take();
        p = numbers::hex2_at(p, byte);
        value |= static_cast<std::uint32_t>(byte) << (8 * i);
    }
    run.out.set_cursor(p);
    run.position += 4;
    return value;
}

inline void read_slot(RunContext& run, ValueSlots& slots, unsigned width) {
    switch (width) {
    case 1: slots.byte = fetch_byte(run); break;
    case 2: slots.word = fetch_word(run); break;
    case 4: slots.dword = fetch_long(run); break;
    default: break;
    }
}

inline void read_immediate(RunContext& run) {
    read_slot(run, run.state.immediate, run.state.immediate_width);
}
inline void read_second_immediate(RunContext& run) {
    read_slot(run, run.state.second_immediate, run.state.second_immediate_width);
}

const Text& decode_sib(RunContext& run, std::uint8_t mod);
void read_far_pointer(RunContext& run);

// An absolute address takes the immediate slot; a pending immediate moves to the second slot
// and is read after the address, as it stands in the instruction.
inline void take_absolute(DecoderState& s, std::uint8_t address_width) {
    s.second_immediate_width = s.immediate_width;
    s.immediate_width = address_width;
    s.flags |= FLAG_ABSOLUTE;
}

// Out of line, so that the common cases inlined into every form need no saved registers.
VORN_NOINLINE void read_displacement(RunContext& run, std::uint8_t width);
VORN_NOINLINE const Text& decode_rm32(RunContext& run);

// The r/m operand of the ModRM fields other than a SIB byte: a register, a memory mode (with its
// displacement read), or, for an absolute address, no text. Every result is a constant text: a
// reference to it is copied once, where the form stores it, and never assembled in a temporary.
template <bool Wide> inline const Text& register_or_memory(RunContext& run) {
    DecoderState& s = run.state;
    if (s.mod == 3) return register_name(s, s.rm);
    if (s.mod == 0) {
        if (s.rm == (Wide ? 5 : 6)) {
            take_absolute(s, Wide ? 4 : 2);
            return no_text;
        }
    } else {
        read_displacement(run, s.mod == 1 ? 1 : Wide ? 4 : 2);
    }
    return Wide ? memory_modes32[s.rm] : memory_modes16[s.rm];
}

// 32-bit addressing, rare in real-mode code, is out of line.
inline const Text& decode_rm(RunContext& run) {
    if (run.state.has(FLAG_ADDRESS32)) [[unlikely]]
        return decode_rm32(run);
    return register_or_memory<false>(run);
}

} // namespace vorn
