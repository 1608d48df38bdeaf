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

// The text and the marks of the last part listed (vorn_js_list_part).
struct Part {
    char* text = nullptr;
    std::size_t size = 0;
    std::size_t capacity = 0;
    std::uint32_t* marks = nullptr;
    std::size_t mark_count = 0;
    std::size_t mark_capacity = 0;
};
Part part;

template <typename T> bool grow(T*& data, std::size_t& capacity, std::size_t needed) {
    if (needed <= capacity) return true;
    std::size_t wanted = std::max<std::size_t>(capacity * 2, 1 << 16);
    while (wanted < needed)
        wanted *= 2;
    void* grown = std::realloc(data, wanted * sizeof(T));
    if (grown == nullptr) return false;
    data = static_cast<T*>(grown);
    capacity = wanted;
    return true;
}

int append_text(void*, const char* bytes, std::size_t size) {
    if (!grow(part.text, part.capacity, part.size + size)) return 1;
    std::memcpy(part.text + part.size, bytes, size);
    part.size += size;
    return 0;
}

bool add_mark(std::size_t offset, std::size_t place) {
    if (!grow(part.marks, part.mark_capacity, 2 * part.mark_count + 2)) return false;
    part.marks[2 * part.mark_count] = word(offset);
    part.marks[2 * part.mark_count + 1] = word(place);
    part.mark_count++;
    return true;
}

// A line of the rows-only listing that shows a position starts with its four hex digits (in
// lower case) and a blank; a row without one starts with its echo (upper case), then its text.
int digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// The position that the line at `line` shows, or -1.
long position_of(const char* line, const char* end) {
    if (end - line < 5 || line[4] != ' ') return -1;
    long position = 0;
    for (int i = 0; i < 4; i++) {
        const int d = digit(line[i]);
        if (d < 0) return -1;
        position = position * 16 + d;
    }
    return position;
}

// Beyond this a row could be 64 KiB long, and its position would not tell where it starts.
constexpr std::size_t longest_line = 60000;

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

// One part of a large file for the command (parts.js), listed in the rows-only form as if the
// listing began at the window's first byte, which stands at `shift` modulo 65536 in the file:
// the positions are made the file's. Marks the row starts (with a position) below
// `heads_below` and from `tails_from` on, as offsets in the window, found from the positions
// of the lines (the offsets only grow, and a row shorter than 64 KiB goes less than one round
// of positions further). The record: [0] text, [1] its size, [2] marks (pairs: offset in the
// window, where its line starts in the text), [3] their count; they stay until the next call.
// Returns a vorn_status.
EMSCRIPTEN_KEEPALIVE int vorn_js_list_part(const unsigned char* window, std::size_t size,
                                           unsigned shift, std::size_t heads_below,
                                           std::size_t tails_from, std::uint32_t* record) {
    part.size = 0;
    part.mark_count = 0;
    const int status = vorn_list_bytes(window, size, VORN_ROWS_ONLY, append_text, nullptr);
    if (status != VORN_OK) return status;
    char* const text = part.text;
    char* const end = text + part.size;
    // The heads, from the first row (at 0) on.
    std::size_t offset = 0;
    bool first = true;
    for (char* line = text; line < end && heads_below > 0;) {
        char* const next = static_cast<char*>(std::memchr(line, '\n', end - line)) + 1;
        if (static_cast<std::size_t>(next - line) > longest_line) break;
        const long position = position_of(line, next);
        if (position >= 0) {
            const std::size_t low = (static_cast<std::size_t>(position) + 0xffff) & 0xffff;
            const std::size_t step = (low - offset) & 0xffff;
            offset = first ? low : offset + (step == 0 ? 0x10000 : step);
            first = false;
            if (offset >= heads_below) break;
            if (!add_mark(offset, line - text)) return VORN_NO_MEMORY;
        }
        line = next;
    }
    // The tails, from the last row back: it starts before the window's end.
    const std::size_t heads = part.mark_count;
    std::size_t after = size;
    for (char* stop = end; stop > text && tails_from < size;) {
        char* line = stop - 1;
        while (line > text && line[-1] != '\n')
            line--;
        if (static_cast<std::size_t>(stop - line) > longest_line) break;
        const long position = position_of(line, stop);
        if (position >= 0) {
            const std::size_t low = (static_cast<std::size_t>(position) + 0xffff) & 0xffff;
            const std::size_t back =
                ((after - low) & 0xffff) == 0 ? 0x10000 : ((after - low) & 0xffff);
            if (back > after) break;
            after -= back;
            if (after < tails_from) break;
            if (!add_mark(after, line - text)) return VORN_NO_MEMORY;
        }
        stop = line;
    }
    std::reverse(part.marks + 2 * heads, part.marks + 2 * part.mark_count);
    for (std::size_t i = 2 * heads; i < 2 * part.mark_count; i += 2)
        std::swap(part.marks[i], part.marks[i + 1]);
    // The file's positions, where the window does not start at a multiple of 64 KiB.
    if (shift != 0) {
        for (char* line = text; line < end;) {
            char* const next = static_cast<char*>(std::memchr(line, '\n', end - line)) + 1;
            const long position = position_of(line, next);
            if (position >= 0) {
                static constexpr char hex[] = "0123456789abcdef";
                const unsigned shown = (static_cast<unsigned>(position) + shift) & 0xffff;
                for (int i = 0; i < 4; i++)
                    line[i] = hex[(shown >> (12 - 4 * i)) & 15];
            }
            line = next;
        }
    }
    record[0] = address(text);
    record[1] = word(part.size);
    record[2] = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(part.marks));
    record[3] = word(part.mark_count);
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
