// Readers of the bytes after the opcode. Each echoes and counts what it reads at once,
// except `take_modrm`, whose byte is listed later by the handler that took it.
#pragma once

#include <cstdint>

#include "decode/decoder_state.hpp"
#include "driver/byte_loop.hpp"
#include "driver/numbers.hpp"
#include "driver/run_context.hpp"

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
    numbers::hex2(run.out, hi);
    numbers::hex2(run.out, lo);
    return static_cast<std::uint16_t>(lo | hi << 8);
}

// Echoed in file order.
inline std::uint32_t fetch_long(RunContext& run) {
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i) {
        std::uint8_t byte = run.input.take();
        numbers::hex2(run.out, byte);
        value |= static_cast<std::uint32_t>(byte) << (8 * i);
    }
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

Text decode_sib(RunContext& run, std::uint8_t mod);
Text decode_rm(RunContext& run);
void read_far_pointer(RunContext& run);

} // namespace vorn
