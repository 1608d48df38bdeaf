// Table-driven writers for the hexadecimal and decimal numbers of the listing.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#include "buffers/attributes.hpp"
#include "buffers/output.hpp"
#include "buffers/text.hpp"

namespace vorn::numbers {

namespace detail {
inline constexpr char upper_pairs[] =
    "000102030405060708090A0B0C0D0E0F101112131415161718191A1B1C1D1E1F"
    "202122232425262728292A2B2C2D2E2F303132333435363738393A3B3C3D3E3F"
    "404142434445464748494A4B4C4D4E4F505152535455565758595A5B5C5D5E5F"
    "606162636465666768696A6B6C6D6E6F707172737475767778797A7B7C7D7E7F"
    "808182838485868788898A8B8C8D8E8F909192939495969798999A9B9C9D9E9F"
    "A0A1A2A3A4A5A6A7A8A9AAABACADAEAFB0B1B2B3B4B5B6B7B8B9BABBBCBDBEBF"
    "C0C1C2C3C4C5C6C7C8C9CACBCCCDCECFD0D1D2D3D4D5D6D7D8D9DADBDCDDDEDF"
    "E0E1E2E3E4E5E6E7E8E9EAEBECEDEEEFF0F1F2F3F4F5F6F7F8F9FAFBFCFDFEFF";
inline constexpr char lower_pairs[] =
    "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f"
    "202122232425262728292a2b2c2d2e2f303132333435363738393a3b3c3d3e3f"
    "404142434445464748494a4b4c4d4e4f505152535455565758595a5b5c5d5e5f"
    "606162636465666768696a6b6c6d6e6f707172737475767778797a7b7c7d7e7f"
    "808182838485868788898a8b8c8d8e8f909192939495969798999a9b9c9d9e9f"
    "a0a1a2a3a4a5a6a7a8a9aaabacadaeafb0b1b2b3b4b5b6b7b8b9babbbcbdbebf"
    "c0c1c2c3c4c5c6c7c8c9cacbcccdcecfd0d1d2d3d4d5d6d7d8d9dadbdcdddedf"
    "e0e1e2e3e4e5e6e7e8e9eaebecedeeeff0f1f2f3f4f5f6f7f8f9fafbfcfdfeff";

VORN_ALWAYS_INLINE inline void store_pair(char8_t* p, const char* pairs, unsigned value) {
    Writer::store(p, Writer::load<std::uint16_t>(pairs + 2 * value));
}

} // namespace detail

// "%02X": two uppercase digits.
VORN_ALWAYS_INLINE inline char8_t* hex2_at(char8_t* p, std::uint8_t value) {
    detail::store_pair(p, detail::upper_pairs, value);
    return p + 2;
}
VORN_ALWAYS_INLINE inline void hex2(Writer& out, std::uint8_t value) {
    out.set_cursor(hex2_at(out.cursor(), value));
}

// "%04x": four lowercase digits with leading zeros.
VORN_ALWAYS_INLINE inline char8_t* hex4_lower_at(char8_t* p, std::uint16_t value) {
    detail::store_pair(p, detail::lower_pairs, value >> 8);
    detail::store_pair(p + 2, detail::lower_pairs, value & 0xFF);
    return p + 4;
}

// "%x" and "%X" of an unsigned value at `p`: no leading zeros, a single 0 for zero. A value
// below 256 (most displacements and immediates) takes one pair; a wider one has its four pairs
// stored as one word and the cursor moves past the significant digits only.
VORN_ALWAYS_INLINE inline char8_t* hex_digits_at(char8_t* p, std::uint32_t value, bool upper) {
    const char* pairs = upper ? detail::upper_pairs : detail::lower_pairs;
    if (value < 0x100) {
        const unsigned two = value >= 0x10;
        p[0] = static_cast<char8_t>(pairs[2 * value + 1 - two]);
        p[1] = static_cast<char8_t>(pairs[2 * value + 1]);
        return p + 1 + two;
    }
    const unsigned digits = (static_cast<unsigned>(std::bit_width(value)) + 3) / 4;
    auto pair = [pairs](std::uint32_t byte) -> std::uint64_t {
        return Writer::load<std::uint16_t>(pairs + 2 * byte);
    };
    const std::uint64_t word = pair(value >> 24) | pair((value >> 16) & 0xFF) << 16 |
                               pair((value >> 8) & 0xFF) << 32 | pair(value & 0xFF) << 48;
    Writer::store(p, word >> (8 * (8 - digits)));
    return p + digits;
}
VORN_ALWAYS_INLINE inline void hex_digits(Writer& out, std::uint32_t value, bool upper) {
    out.set_cursor(hex_digits_at(out.cursor(), value, upper));
}
VORN_ALWAYS_INLINE inline void hex_lower(Writer& out, std::uint32_t value) {
    hex_digits(out, value, false);
}

// "%d" of a 32-bit signed value.
inline void decimal(Writer& out, std::int32_t value) {
    std::uint32_t magnitude =
        value < 0 ? 0u - static_cast<std::uint32_t>(value) : static_cast<std::uint32_t>(value);
    char digits[11];
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    char* p = out.reserve(12);
    char* start = p;
    if (value < 0) *p++ = '-';
    while (n > 0)
        *p++ = digits[--n];
    out.advance(static_cast<std::size_t>(p - start));
}

// All 16 bytes are stored; the returned end is past the text's own.
VORN_ALWAYS_INLINE inline char8_t* text_at(char8_t* p, const Text& t) {
    std::memcpy(p, &t, sizeof t);
    return p + t.size;
}

// A character, and a constant text of up to 8 characters.
VORN_ALWAYS_INLINE inline char8_t* char_at(char8_t* p, char c) {
    *p = static_cast<char8_t>(c);
    return p + 1;
}
template <std::size_t N>
VORN_ALWAYS_INLINE inline char8_t* literal_at(char8_t* p, const char (&s)[N]) {
    static_assert(N - 1 <= 8);
    std::uint64_t word = 0;
    for (std::size_t i = 0; i + 1 < N; ++i)
        word |= static_cast<std::uint64_t>(static_cast<unsigned char>(s[i])) << (8 * i);
    Writer::store(p, word);
    return p + (N - 1);
}

} // namespace vorn::numbers
