// Table-driven writers for the hexadecimal and decimal numbers of the listing.
#pragma once

#include <cstdint>

#include "decode/text.hpp"
#include "driver/output.hpp"

namespace vorn::numbers {

// "%02X": two uppercase digits.
inline void hex2(Writer& out, std::uint8_t value) {
    static constexpr char pairs[] =
        "000102030405060708090A0B0C0D0E0F101112131415161718191A1B1C1D1E1F"
        "202122232425262728292A2B2C2D2E2F303132333435363738393A3B3C3D3E3F"
        "404142434445464748494A4B4C4D4E4F505152535455565758595A5B5C5D5E5F"
        "606162636465666768696A6B6C6D6E6F707172737475767778797A7B7C7D7E7F"
        "808182838485868788898A8B8C8D8E8F909192939495969798999A9B9C9D9E9F"
        "A0A1A2A3A4A5A6A7A8A9AAABACADAEAFB0B1B2B3B4B5B6B7B8B9BABBBCBDBEBF"
        "C0C1C2C3C4C5C6C7C8C9CACBCCCDCECFD0D1D2D3D4D5D6D7D8D9DADBDCDDDEDF"
        "E0E1E2E3E4E5E6E7E8E9EAEBECEDEEEFF0F1F2F3F4F5F6F7F8F9FAFBFCFDFEFF";
    // Value v owns the characters at 2v and 2v + 1: 0x2F reads offsets 94 and 95, '2' and 'F'.
    out.put(pairs + 2 * value, 2);
}

// "%04x": four lowercase digits with leading zeros.
inline void hex4_lower(Writer& out, std::uint16_t value) {
    static constexpr char digits[] = "0123456789abcdef";
    char* p = out.reserve(4);
    p[0] = digits[value >> 12];
    p[1] = digits[(value >> 8) & 15];
    p[2] = digits[(value >> 4) & 15];
    p[3] = digits[value & 15];
    out.advance(4);
}

// "%x" and "%X" of an unsigned value: no leading zeros, a single 0 for zero.
inline void hex_digits(Writer& out, std::uint32_t value, const char* digits) {
    int shift = 28;
    // Skips zero digits from the top but stops at shift 0, so zero still prints one digit. 0x1A0
    // stops at shift 8 and prints three: 1a0.
    while (shift > 0 && (value >> shift) == 0)
        shift -= 4;
    // Room for the longest case, eight digits; the cursor then advances by the digits really
    // written.
    char* p = out.reserve(8);
    char* start = p;
    for (; shift >= 0; shift -= 4)
        *p++ = digits[(value >> shift) & 15];
    out.advance(static_cast<std::size_t>(p - start));
}
inline void hex_lower(Writer& out, std::uint32_t value) {
    hex_digits(out, value, "0123456789abcdef");
}
inline void hex_upper(Writer& out, std::uint32_t value) {
    hex_digits(out, value, "0123456789ABCDEF");
}

// "%d" of a 32-bit signed value.
inline void decimal(Writer& out, std::int32_t value) {
    // Negating as unsigned keeps the lowest value defined: -2147483648 becomes 2147483648, which a
    // signed 32-bit integer cannot hold.
    std::uint32_t magnitude =
        value < 0 ? 0u - static_cast<std::uint32_t>(value) : static_cast<std::uint32_t>(value);
    char digits[11];
    int n = 0;
    do {
        // Digits come out lowest first: 120 is stored as 0, 2, 1, and the loop below copies them
        // back in reverse.
        digits[n++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    // The longest result is a sign and ten digits, 11 characters, so 12 are enough.
    char* p = out.reserve(12);
    char* start = p;
    if (value < 0) *p++ = '-';
    while (n > 0)
        *p++ = digits[--n];
    out.advance(static_cast<std::size_t>(p - start));
}

inline void text(Writer& out, Text t) {
    // A default Text has a null pointer, which must not reach the memcpy in put.
    if (t.size) out.put(t.data, t.size);
}

} // namespace vorn::numbers
