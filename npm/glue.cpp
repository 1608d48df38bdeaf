// The exports of the npm package's WebAssembly module: the API's over the C API, and the command
// line of src/cli/program.cpp with node_files.cpp as its operating-system side. A listing is
// one synchronous call whose reads and writes come back to JavaScript through the module's
// onRead and onWrite, with a number that tells the caller's runs apart; the rows iterator fills
// a record of 32-bit words that JavaScript reads in place, so a row costs no allocation here.
#include <emscripten/emscripten.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <span>

#include "cli/program.hpp"
#include "node_files.hpp"
#include "vorn.h"

// clang-format off
EM_JS(int, vorn_js_read, (int run, unsigned char* buffer, std::size_t capacity),
      { return Module["onRead"](run, buffer >>> 0, capacity >>> 0); });
EM_JS(int, vorn_js_write, (int run, const char* bytes, std::size_t size),
      { return Module["onWrite"](run, bytes >>> 0, size >>> 0); });
// clang-format on

namespace {

long read_input(void* context, unsigned char* buffer, std::size_t capacity) {
    return static_cast<long>(
        vorn_js_read(static_cast<int>(reinterpret_cast<std::intptr_t>(context)), buffer, capacity));
}

int write_output(void* context, const char* bytes, std::size_t size) {
    return vorn_js_write(static_cast<int>(reinterpret_cast<std::intptr_t>(context)), bytes, size);
}

// The words of a row record, in this order.
enum RowWord : unsigned {
    row_offset,
    row_length,
    row_has_position,
    row_echo,
    row_echo_size,
    row_text,
    row_text_size,
    row_line,
    row_line_size,
    row_has_target,
    row_target,
    row_echo_in_line, // where the echo stands in the line, or no_place
    row_text_in_line, // where the text stands in the line, or no_place
    row_words
};

constexpr std::uint32_t no_place = 0xffffffff;

// Where `part` stands in `line` if it starts at `at`; JavaScript then takes it out of the line's
// string instead of making a string of its own.
std::uint32_t place(const char* line, std::size_t line_size, std::size_t at, const char* part,
                    std::size_t part_size) {
    if (at > line_size || line_size - at < part_size) return no_place;
    return std::memcmp(line + at, part, part_size) == 0 ? static_cast<std::uint32_t>(at) : no_place;
}

std::uint32_t word(std::size_t value) {
    return static_cast<std::uint32_t>(value);
}

std::uint32_t address(const char* text) {
    return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(text));
}

} // namespace

extern "C" {

EMSCRIPTEN_KEEPALIVE void* vorn_js_alloc(std::size_t size) {
    return std::malloc(size > 0 ? size : 1);
}

EMSCRIPTEN_KEEPALIVE void vorn_js_free(void* pointer) {
    std::free(pointer);
}

// The whole listing of what run `run` reads, in the form of `flags`; a vorn_status.
EMSCRIPTEN_KEEPALIVE int vorn_js_list(int run, unsigned flags) {
    void* context = reinterpret_cast<void*>(static_cast<std::intptr_t>(run));
    return vorn_list_stream(read_input, context, flags, write_output, context);
}

// The command `vorn ARGS...` with standard output and error on Node's descriptors 1 and 2;
// its exit status.
EMSCRIPTEN_KEEPALIVE int vorn_js_command(const char* const* args, std::size_t count, int terminal,
                                         int utf8, int error_terminal) {
    vorn::Console console;
    console.terminal = terminal != 0;
    console.utf8 = utf8 != 0;
    console.error_terminal = error_terminal != 0;
    vorn::NodeSink out(1);
    vorn::NodeSink err(2);
    return vorn::run_program(std::span<const char* const>(args, count), out, err, console);
}

EMSCRIPTEN_KEEPALIVE vorn_rows* vorn_js_rows_new(const unsigned char* bytes, std::size_t size,
                                                 std::size_t start) {
    return vorn_rows_new_at(bytes, size, start);
}

// Fills `record` (row_words words) with the next row; a vorn_status.
EMSCRIPTEN_KEEPALIVE int vorn_js_rows_next(vorn_rows* rows, std::uint32_t* record) {
    vorn_row row;
    const int status = vorn_rows_next(rows, &row);
    if (status != VORN_OK) return status;
    std::size_t target = 0;
    const bool has_target = vorn_rows_target(rows, &target) == VORN_OK;
    record[row_offset] = word(row.offset);
    record[row_length] = word(row.length);
    record[row_has_position] = row.has_position != 0;
    const std::size_t echo_size = std::strlen(row.echo);
    const std::size_t text_size = std::strlen(row.text);
    const std::size_t line_size = std::strlen(row.line);
    record[row_echo] = address(row.echo);
    record[row_echo_size] = word(echo_size);
    record[row_text] = address(row.text);
    record[row_text_size] = word(text_size);
    record[row_line] = address(row.line);
    record[row_line_size] = word(line_size);
    record[row_has_target] = has_target;
    record[row_target] = word(target);
    // A row with a position starts its line with the four digits and a blank; the text ends it.
    record[row_echo_in_line] =
        place(row.line, line_size, row.has_position != 0 ? 5 : 0, row.echo, echo_size);
    record[row_text_in_line] =
        place(row.line, line_size, line_size - std::min(line_size, text_size), row.text, text_size);
    return VORN_OK;
}

EMSCRIPTEN_KEEPALIVE unsigned vorn_js_row_words(void) {
    return row_words;
}

EMSCRIPTEN_KEEPALIVE void vorn_js_rows_free(vorn_rows* rows) {
    vorn_rows_free(rows);
}

EMSCRIPTEN_KEEPALIVE const char* vorn_js_version(void) {
    return vorn_version();
}

EMSCRIPTEN_KEEPALIVE const char* vorn_js_status_text(int status) {
    return vorn_status_text(status);
}

} // extern "C"
