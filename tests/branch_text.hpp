// The branch displacement and target that a row names, read from its text and echo alone, so
// that what the library gives can be checked against the listing (by the tests and the fuzz
// target).
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>

#include "vorn.h"

namespace vorn_test {

// A relative branch (a mnemonic of the branch family, a size suffix and an immediate alone)
// has its displacement in the immediate, read at the width its suffix gives. None for any
// other row, or where the end of the input cut the branch short (its echo shows bytes that
// were never input).
inline std::optional<long long> displacement_in_text(const vorn_row& row) {
    static constexpr std::string_view branches[] = {
        "bra", "bsr", "dbne", "dbeq", "dbra", "bcxz", "bvs", "bvc", "bcs", "bcc", "beq",
        "bne", "bls", "bhi",  "bmi",  "bpl",  "bpe",  "bpo", "blt", "bge", "ble", "bgt"};
    const std::string_view text = row.text;
    const std::size_t space = text.rfind(' ');
    if (space == std::string_view::npos || text.substr(space + 1, 2) != "#$") return std::nullopt;
    const std::string_view digits = text.substr(space + 3);
    std::string_view head = text.substr(0, space);
    // After a prefix ("es:", "rep ") the mnemonic starts.
    const std::size_t prefix_end = head.find_last_of(" :");
    if (prefix_end != std::string_view::npos) head = head.substr(prefix_end + 1);
    const std::size_t dot = head.find('.');
    if (dot == std::string_view::npos || head.size() != dot + 2) return std::nullopt;
    if (std::find(std::begin(branches), std::end(branches), head.substr(0, dot)) ==
        std::end(branches))
        return std::nullopt;
    if (std::string_view(row.echo).size() != 2 * row.length) return std::nullopt;
    const auto value =
        static_cast<std::uint32_t>(std::strtoul(std::string(digits).c_str(), nullptr, 16));
    switch (head[dot + 1]) {
    case 's':
    case 'b': return static_cast<std::int8_t>(value);
    case 'w': return static_cast<std::int16_t>(value);
    default: return static_cast<std::int32_t>(value);
    }
}

// Where that branch lands: the row's end plus its displacement, or none where that falls
// outside the input.
inline std::optional<std::size_t> target_in_text(const vorn_row& row, std::size_t size) {
    const std::optional<long long> displacement = displacement_in_text(row);
    if (!displacement) return std::nullopt;
    const long long to = static_cast<long long>(row.offset + row.length) + *displacement;
    if (to < 0 || static_cast<unsigned long long>(to) >= size) return std::nullopt;
    return static_cast<std::size_t>(to);
}

} // namespace vorn_test
