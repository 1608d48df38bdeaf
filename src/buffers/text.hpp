// A short constant text held by value with its length: 16 bytes that the printer copies to the
// output with one store, advancing by the length. No text of the listing is longer than 13.
//
// Two bytes after the characters say what the text names (a register, a memory mode, a
// mnemonic...): they travel with every copy of the text at no cost, so that the row's record
// can say what an operand is without reading its characters back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vorn {

struct Text {
    static constexpr std::size_t capacity = 13;

    char chars[capacity] = {};
    std::uint8_t tag = 0;    // what the text names; 0 for nothing in particular
    std::uint8_t detail = 0; // which one of its kind
    std::uint8_t size = 0;

    constexpr Text() = default;
    template <std::size_t N> constexpr Text(const char (&literal)[N]) : size(N - 1) {
        static_assert(N - 1 <= capacity, "listing texts are at most 13 characters");
        for (std::size_t i = 0; i + 1 < N; ++i)
            chars[i] = literal[i];
    }
    // A longer text keeps its first `capacity` characters: the size never exceeds what is held.
    constexpr Text(std::string_view text)
        : size(static_cast<std::uint8_t>(text.size() < capacity ? text.size() : capacity)) {
        for (std::size_t i = 0; i < size; ++i)
            chars[i] = text[i];
    }

    constexpr Text tagged(std::uint8_t t, std::uint8_t d) const {
        Text copy = *this;
        copy.tag = t;
        copy.detail = d;
        return copy;
    }

    constexpr bool empty() const { return size == 0; }
    constexpr std::string_view view() const { return {chars, size}; }
    friend constexpr bool operator==(const Text& a, const Text& b) { return a.view() == b.view(); }
};

static_assert(sizeof(Text) == 16);

} // namespace vorn
