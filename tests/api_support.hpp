// Calls of the C API that the tests share: whole listings collected in a string, and the rows
// of vorn_rows joined back into the text between banner and closing line.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "branch_text.hpp"
#include "vorn.h"

namespace vorn_test {

inline int append_to_string(void* context, const char* bytes, std::size_t size) {
    static_cast<std::string*>(context)->append(bytes, size);
    return 0;
}

// A buffer read back in blocks of at most `block` bytes.
struct ChunkedInput {
    std::span<const std::uint8_t> bytes;
    std::size_t block;
    std::size_t offset = 0;
};

inline long read_chunks(void* context, unsigned char* buffer, std::size_t capacity) {
    auto* in = static_cast<ChunkedInput*>(context);
    const std::size_t n = std::min({capacity, in->block, in->bytes.size() - in->offset});
    if (n > 0) std::memcpy(buffer, in->bytes.data() + in->offset, n);
    in->offset += n;
    return static_cast<long>(n);
}

struct Listed {
    int status;
    std::string text;
};

inline Listed api_list_bytes(std::span<const std::uint8_t> bytes, unsigned flags = 0) {
    Listed r{};
    r.status = vorn_list_bytes(bytes.data(), bytes.size(), flags, append_to_string, &r.text);
    return r;
}

inline Listed api_list_stream(std::span<const std::uint8_t> bytes, std::size_t block,
                              unsigned flags = 0) {
    Listed r{};
    ChunkedInput in{bytes, block};
    r.status = vorn_list_stream(read_chunks, &in, flags, append_to_string, &r.text);
    return r;
}

inline std::vector<vorn_row> copy_of_rows(std::span<const std::uint8_t> bytes,
                                          std::vector<std::string>& strings) {
    std::vector<vorn_row> rows;
    vorn_rows* it = vorn_rows_new(bytes.data(), bytes.size());
    if (it == nullptr) return rows;
    vorn_row row;
    while (vorn_rows_next(it, &row) == VORN_OK) {
        rows.push_back(row);
        strings.push_back(row.line); // the row's own strings last only until the next call
    }
    vorn_rows_free(it);
    return rows;
}

// The lines of every row from `start`, each with its line end: the rows-only listing.
inline std::string api_rows_joined(std::span<const std::uint8_t> bytes, std::size_t start = 0) {
    std::string joined;
    vorn_rows* rows = vorn_rows_new_at(bytes.data(), bytes.size(), start);
    if (rows == nullptr) return "<vorn_rows_new_at failed>";
    vorn_row row;
    while (vorn_rows_next(rows, &row) == VORN_OK) {
        joined += row.line;
        joined += '\n';
    }
    vorn_rows_free(rows);
    return joined;
}

// The target that vorn_rows_target gives for the row just read, or none.
inline std::optional<std::size_t> api_target(const vorn_rows* rows) {
    std::size_t target = 0;
    if (vorn_rows_target(rows, &target) != VORN_OK) return std::nullopt;
    return target;
}

// The displacement that vorn_rows_displacement gives for the row just read, or none.
inline std::optional<long long> api_displacement(const vorn_rows* rows) {
    long long displacement = 0;
    if (vorn_rows_displacement(rows, &displacement) != VORN_OK) return std::nullopt;
    return displacement;
}

// Every row of `bytes` from `start`: the row's line, offset and length, and its target and
// displacement both ways.
struct RowSeen {
    std::size_t offset, length;
    int has_position;
    std::string line;
    std::optional<std::size_t> target, target_in_text;
    std::optional<long long> displacement, displacement_in_text;
};

inline std::vector<RowSeen> api_rows_seen(std::span<const std::uint8_t> bytes,
                                          std::size_t start = 0) {
    std::vector<RowSeen> seen;
    vorn_rows* rows = vorn_rows_new_at(bytes.data(), bytes.size(), start);
    if (rows == nullptr) return seen;
    vorn_row row;
    while (vorn_rows_next(rows, &row) == VORN_OK)
        seen.push_back({row.offset, row.length, row.has_position, row.line, api_target(rows),
                        target_in_text(row, bytes.size()), api_displacement(rows),
                        displacement_in_text(row)});
    vorn_rows_free(rows);
    return seen;
}

} // namespace vorn_test
