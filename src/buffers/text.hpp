// A short constant text held by value with its length: 16 bytes that the printer copies to the
// output with one store, advancing by the length. No text of the listing is longer than 15.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vorn {

struct Text {
    static constexpr std::size_t capacity = 15;

    char chars[capacity] = {};
    std::uint8_t size = 0;

    constexpr Text() = default;
    template <std::size_t N> constexpr Text(const char (&literal)[N]) : size(N - 1) {
        static_assert(N - 1 <= capacity, "listing texts are at most 15 characters");
        for (std::size_t i = 0; i + 1 < N; ++i)
            chars[i] = literal[i];
    }
    constexpr Text(std::string_view text) : size(static_cast<std::uint8_t>(text.size())) {
        for (std::size_t i = 0; i < text.size() && i < capacity; ++i)
            chars[i] = text[i];
    }

    constexpr bool empty() const { return size == 0; }
    constexpr std::string_view view() const { return {chars, size}; }
    friend constexpr bool operator==(const Text& a, const Text& b) { return a.view() == b.view(); }
};

static_assert(sizeof(Text) == 16);

} // namespace vorn
