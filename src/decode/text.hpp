// A constant text with its length, so that it is copied to the output without strlen.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vorn {

struct Text {
    const char* data = nullptr;
    std::uint8_t size = 0;

    constexpr Text() = default;
    template <std::size_t N>
    constexpr Text(const char (&literal)[N]) : data(literal), size(N - 1) {}
    constexpr Text(const char* text, std::uint8_t length) : data(text), size(length) {}

    constexpr bool empty() const { return size == 0; }
    constexpr std::string_view view() const { return {data ? data : "", size}; }
    friend constexpr bool operator==(Text a, Text b) { return a.view() == b.view(); }
};

} // namespace vorn
