// What the page's worker calls: one listing at a time, of an input buffer that the worker
// fills, through vorn_list_stream. The read callback reports how far the listing is; the write
// callback hands each block of the listing to the worker with the line ends it holds, so the
// worker builds the line index without a pass of its own over the bytes.
#include <emscripten/emscripten.h>
#ifdef __wasm_simd128__
#include <wasm_simd128.h>
#endif

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "vorn.h"

// clang-format off
EM_JS(void, vorn_page_progress, (double done), { Module["onProgress"](done); });
EM_JS(void, vorn_page_block, (const char* bytes, size_t size, const std::uint32_t* ends,
                              size_t count),
      { Module["onBlock"](bytes, size >>> 0, ends, count >>> 0); });
// clang-format on

namespace {

unsigned char* input = nullptr;
std::size_t input_capacity = 0;

struct Run {
    std::size_t size = 0;
    std::size_t read = 0;
    bool index = false;
    // Offsets of the listing just after each line end; the listing of the largest input the
    // page takes stays far below 4 GiB, so 32 bits hold them.
    std::uint64_t written = 0;
    std::uint32_t* ends = nullptr;
    std::size_t ends_capacity = 0;
};

// Writes base + 1 + the offset of every '\n' of bytes[0, size) to `ends`; returns how many.
// Rows are short, so the line ends are looked for sixteen bytes at a time rather than by a
// call per row.
std::size_t find_line_ends(const char* bytes, std::size_t size, std::uint32_t base,
                           std::uint32_t* ends) {
    std::size_t count = 0;
    std::size_t i = 0;
#ifdef __wasm_simd128__
    const v128_t newline = wasm_i8x16_splat('\n');
    for (; i + 16 <= size; i += 16) {
        std::uint32_t mask = wasm_i8x16_bitmask(wasm_i8x16_eq(wasm_v128_load(bytes + i), newline));
        while (mask != 0) {
            ends[count++] = base + static_cast<std::uint32_t>(i + __builtin_ctz(mask)) + 1;
            mask &= mask - 1;
        }
    }
#endif
    for (; i < size; ++i)
        if (bytes[i] == '\n') ends[count++] = base + static_cast<std::uint32_t>(i) + 1;
    return count;
}

long read_input(void* context, unsigned char* buffer, std::size_t capacity) {
    Run& run = *static_cast<Run*>(context);
    const std::size_t n = capacity < run.size - run.read ? capacity : run.size - run.read;
    std::memcpy(buffer, input + run.read, n);
    run.read += n;
    vorn_page_progress(static_cast<double>(run.read));
    return static_cast<long>(n);
}

int write_block(void* context, const char* bytes, std::size_t size) {
    Run& run = *static_cast<Run*>(context);
    std::size_t count = 0;
    if (run.index) {
        if (run.ends_capacity < size) {
            std::free(run.ends);
            run.ends = static_cast<std::uint32_t*>(std::malloc(size * sizeof(std::uint32_t)));
            if (run.ends == nullptr) return 1;
            run.ends_capacity = size;
        }
        count = find_line_ends(bytes, size, static_cast<std::uint32_t>(run.written), run.ends);
    }
    run.written += size;
    vorn_page_block(bytes, size, run.ends, count);
    return 0;
}

} // namespace

extern "C" {

// Room for `size` input bytes, kept from call to call; NULL when memory runs out.
EMSCRIPTEN_KEEPALIVE unsigned char* vorn_page_input(std::size_t size) {
    if (size > input_capacity || input == nullptr) {
        std::free(input);
        input_capacity = size > 0 ? size : 1;
        input = static_cast<unsigned char*>(std::malloc(input_capacity));
        if (input == nullptr) input_capacity = 0;
    }
    return input;
}

// Lists the first `size` bytes of the input with `flags`; `index` asks for the line ends.
EMSCRIPTEN_KEEPALIVE int vorn_page_list(std::size_t size, unsigned flags, int index) {
    if (input == nullptr || size > input_capacity) return VORN_BAD_ARGUMENT;
    Run run;
    run.size = size;
    run.index = index != 0;
    const int status = vorn_list_stream(read_input, &run, flags, write_block, &run);
    std::free(run.ends);
    return status;
}

EMSCRIPTEN_KEEPALIVE const char* vorn_page_version(void) {
    return vorn_version();
}

} // extern "C"
