// The exports of the npm package's WebAssembly module: the API's over the C API, and the command
// line of src/cli/program.cpp with node_files.cpp as its operating-system side. A listing is
// one synchronous call whose reads and writes come back to JavaScript through the module's
// onRead and onWrite, with a number that tells the caller's runs apart; the rows iterator takes
// rows in batches (vorn_js_rows_batch), the command's parts of a large file come from
// vorn_js_list_part.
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

constexpr std::uint32_t no_place = 0xffffffff;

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
    // The rows whose starts are marked: those below the one and from the other on.
    std::size_t heads_below = 0;
    std::size_t tails_from = 0;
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

bool add_mark(std::size_t offset, std::size_t place) {
    if (!grow(part.marks, part.mark_capacity, 2 * part.mark_count + 2)) return false;
    part.marks[2 * part.mark_count] = word(offset);
    part.marks[2 * part.mark_count + 1] = word(place);
    part.mark_count++;
    return true;
}

// A block of a part's listing: its text kept, the starts of its rows near the part's ends
// marked.
int take_part_block(void*, const char* bytes, std::size_t size, const vorn_row_place* rows,
                    std::size_t count) {
    if (!grow(part.text, part.capacity, part.size + size)) return 1;
    std::memcpy(part.text + part.size, bytes, size);
    part.size += size;
    for (std::size_t i = 0; i < count; i++) {
        const vorn_row_place& row = rows[i];
        if (row.has_position == 0) continue;
        if ((row.offset < part.heads_below || row.offset >= part.tails_from) &&
            !add_mark(row.offset, static_cast<std::size_t>(row.line_start)))
            return 1;
    }
    return 0;
}

// ---- Rows in batches ----
//
// The rows iterator of the package (core.js) takes rows a batch at a time: one call fills the
// words of up to `max` rows and their strings, and JavaScript makes a row's fields from them
// only when they are read. Everything comes from the row and its instruction record as the C
// API gives them: nothing of a row's text is parsed here.
//
// A row's words (row_fields of them):
//   [0] offset in the window   [1] length   [2] flags (below)   [3] operand size
//   [4] displacement, low      [5] high     [6] target address, low   [7] high
//   [8] where its strings start in the batch's text: line, echo, text, mnemonic, suffix, one
//       after the other   [9] line size   [10] echo size   [11] text size | mnemonic size << 16
//       | suffix size << 24   [12] its first operand's index   [13] its operand count
// flags: position (16 bits) | has position << 16 | has displacement << 17 | has target address
//   << 18 | indirect << 19 | far << 20 | lock << 21 | 66 << 22 | 67 << 23 | flow << 24 (3 bits)
//   | repeat << 27 (0 none, 1 rep, 2 repnz) | segment << 29 (0 none, 1 es ... 6 gs)
// An operand's words (operand_fields):
//   [0] kind | shown << 8 | absolute << 9 | scale << 12 | displacement size << 16 | size << 24
//   [1] where its strings start in the text: text (a register's name), then for a memory
//       operand its segment, base and index
//   [2] text size | segment size << 16 | base size << 20 | index size << 24
//   [3] displacement, low  [4] high  [5] value, low  [6] high  [7] far segment  [8] far offset

constexpr unsigned row_fields = 14;
constexpr unsigned operand_fields = 9;

struct Batch {
    std::uint32_t* rows = nullptr;
    std::size_t rows_capacity = 0;
    std::uint32_t* operands = nullptr;
    std::size_t operands_capacity = 0;
    char* text = nullptr;
    std::size_t text_size = 0;
    std::size_t text_capacity = 0;
    std::size_t operand_count = 0;
};
Batch batch;

// Into the batch's text, which has the room (grown for the row beforehand, with 8 bytes to
// spare). Short strings go 8 bytes at a time: a memcpy of a few bytes is a call out of the
// wasm, dearer than the copy; the bytes read past a string are the record's or the row's own.
void put_text(const char* s, std::size_t n) {
    char* to = batch.text + batch.text_size;
    batch.text_size += n;
    if (n > 64) {
        std::memcpy(to, s, n);
        return;
    }
    for (std::size_t i = 0; i < n; i += 8)
        __builtin_memcpy(to + i, s + i, 8);
}

// The length of a string in a small array of the record.
std::size_t short_length(const char* s, std::size_t capacity) {
    std::size_t n = 0;
    while (n < capacity && s[n] != '\0')
        n++;
    return n;
}

// 1 to 6 for es, cs, ss, ds, fs, gs; 0 for none.
std::uint32_t segment_code(const char* name) {
    if (name[0] == '\0' || name[1] != 's') return 0;
    switch (name[0]) {
    case 'e': return 1;
    case 'c': return 2;
    case 's': return 3;
    case 'd': return 4;
    case 'f': return 5;
    case 'g': return 6;
    default: return 0;
    }
}

std::uint32_t low(unsigned long long v) {
    return static_cast<std::uint32_t>(v);
}
std::uint32_t high(unsigned long long v) {
    return static_cast<std::uint32_t>(v >> 32);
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

// One part of a large file for the command (parts.js), listed in the rows-only form as the
// part of the file that starts at `place` (its positions are the file's), decoding from the
// window's first byte. Marks the row starts (with a position) below `heads_below` and from
// `tails_from` on, as offsets in the window, from the places that the listing notes. The
// record: [0] text, [1] its size, [2] marks (pairs: offset in the window, where its line
// starts in the text), [3] their count; they stay until the next call. Returns a vorn_status.
EMSCRIPTEN_KEEPALIVE int vorn_js_list_part(const unsigned char* window, std::size_t size,
                                           double place, std::size_t heads_below,
                                           std::size_t tails_from, std::uint32_t* record) {
    part.size = 0;
    part.mark_count = 0;
    part.heads_below = heads_below;
    part.tails_from = tails_from;
    const int status = vorn_list_window(window, size, static_cast<unsigned long long>(place),
                                        VORN_ROWS_ONLY, take_part_block, nullptr);
    // Only memory refuses a block here.
    if (status == VORN_WRITE_ERROR) return VORN_NO_MEMORY;
    if (status != VORN_OK) return status;
    record[0] = address(part.text);
    record[1] = word(part.size);
    record[2] = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(part.marks));
    record[3] = word(part.mark_count);
    return VORN_OK;
}

EMSCRIPTEN_KEEPALIVE void vorn_js_rows_free(vorn_rows* rows) {
    vorn_rows_free(rows);
}

// A file name as the command writes it in a message (program.cpp's write_name), for the
// messages that the JavaScript side writes: the bytes, in memory that the caller frees with
// vorn_js_free, and their count in *size; null where memory is short.
EMSCRIPTEN_KEEPALIVE char* vorn_js_name(const char* name, int terminal, int utf8,
                                        std::uint32_t* size) {
    vorn::StringSink sink;
    {
        vorn::Writer out(sink, 4096);
        vorn::write_name(out, name, terminal != 0, utf8 != 0);
    }
    auto* bytes = static_cast<char*>(std::malloc(sink.text.size() + 1));
    if (bytes == nullptr) return nullptr;
    std::memcpy(bytes, sink.text.data(), sink.text.size());
    *size = word(sink.text.size());
    return bytes;
}

EMSCRIPTEN_KEEPALIVE const char* vorn_js_version(void) {
    return vorn_version();
}

EMSCRIPTEN_KEEPALIVE const char* vorn_js_status_text(int status) {
    return vorn_status_text(status);
}

// Fills the batch with the rows that follow, up to `max`, each with its instruction record.
// Where the window ends before the data does (`more` set), it stops before a row that the
// window's end may cut short: one with a position that starts in the window's last 64 bytes, or
// any that ends within 16 bytes of its end; the rows go on from that row in the next window.
// record: [0] rows [1] row count [2] operands [3] text [4] text size [5] where the next window
// starts (an offset in this one) or no_place [6] 1 when the rows are done. Returns a
// vorn_status.
EMSCRIPTEN_KEEPALIVE int vorn_js_rows_batch(vorn_rows* rows, std::size_t window_size, int more,
                                            unsigned max, std::uint32_t* record) {
    batch.text_size = 0;
    batch.operand_count = 0;
    if (!grow(batch.rows, batch.rows_capacity, std::size_t{max} * row_fields) ||
        !grow(batch.operands, batch.operands_capacity,
              std::size_t{max} * VORN_MAX_OPERANDS * operand_fields))
        return VORN_NO_MEMORY;
    std::uint32_t resume = no_place;
    std::uint32_t ended = 0;
    unsigned count = 0;
    vorn_instruction in;
    in.struct_size = sizeof in;
    vorn_row row;
    while (count < max) {
        const int status = vorn_rows_next(rows, &row);
        if (status == VORN_END) {
            ended = 1;
            break;
        }
        if (status != VORN_OK) return status;
        if (more != 0 && ((row.has_position != 0 && row.offset + 64 >= window_size) ||
                          row.offset + row.length + 16 > window_size)) {
            resume = word(row.offset);
            break;
        }
        if (vorn_rows_instruction(rows, &in) != VORN_OK) return VORN_NO_MEMORY;
        long long displacement = 0;
        const bool has_displacement = vorn_rows_displacement(rows, &displacement) == VORN_OK;
        const std::size_t line_size = std::strlen(row.line);
        const std::size_t echo_size = std::strlen(row.echo);
        const std::size_t text_size = std::strlen(row.text);
        const std::size_t mnemonic_size = short_length(in.mnemonic, sizeof in.mnemonic);
        const std::size_t suffix_size = short_length(in.suffix, sizeof in.suffix);
        // Room for the row's strings and its operands' at once.
        const std::size_t most = line_size + echo_size + text_size + mnemonic_size + suffix_size +
                                 VORN_MAX_OPERANDS * (sizeof in.operands[0].text + 12) + 8;
        if (!grow(batch.text, batch.text_capacity, batch.text_size + most)) return VORN_NO_MEMORY;
        std::uint32_t* w = batch.rows + std::size_t{count} * row_fields;
        w[8] = word(batch.text_size);
        put_text(row.line, line_size);
        put_text(row.echo, echo_size);
        put_text(row.text, text_size);
        put_text(in.mnemonic, mnemonic_size);
        put_text(in.suffix, suffix_size);
        const auto& p = in.prefixes;
        const std::uint32_t repeat = p.repeat[0] == '\0' ? 0 : p.repeat[3] == 'n' ? 2 : 1;
        w[0] = word(row.offset);
        w[1] = word(row.length);
        w[2] = (in.position & 0xffff) | std::uint32_t{row.has_position != 0} << 16 |
               std::uint32_t{has_displacement} << 17 |
               std::uint32_t{in.has_target_address != 0} << 18 |
               std::uint32_t{in.indirect != 0} << 19 | std::uint32_t{in.far_transfer != 0} << 20 |
               std::uint32_t{p.lock != 0} << 21 | std::uint32_t{p.operand_size != 0} << 22 |
               std::uint32_t{p.address_size != 0} << 23 |
               (static_cast<std::uint32_t>(in.flow) & 7) << 24 | repeat << 27 |
               segment_code(p.segment) << 29;
        w[3] = in.operand_size;
        w[4] = low(static_cast<unsigned long long>(displacement));
        w[5] = high(static_cast<unsigned long long>(displacement));
        w[6] = low(in.target_address);
        w[7] = high(in.target_address);
        w[9] = word(line_size);
        w[10] = word(echo_size);
        w[11] = word(text_size) | word(mnemonic_size) << 16 | word(suffix_size) << 24;
        w[12] = word(batch.operand_count);
        const unsigned operands = std::min<unsigned>(in.operand_count, VORN_MAX_OPERANDS);
        w[13] = operands;
        for (unsigned i = 0; i < operands; i++) {
            const vorn_operand& o = in.operands[i];
            std::uint32_t* v = batch.operands + batch.operand_count * operand_fields;
            // A register's name is its text; a memory operand's registers follow its text.
            const std::size_t text = short_length(o.text, sizeof o.text);
            const bool memory = o.kind == VORN_OPERAND_MEMORY;
            const std::size_t segment = memory ? short_length(o.segment, sizeof o.segment) : 0;
            const std::size_t base = memory ? short_length(o.base, sizeof o.base) : 0;
            const std::size_t index = memory ? short_length(o.index, sizeof o.index) : 0;
            v[1] = word(batch.text_size);
            put_text(o.text, text);
            put_text(o.segment, segment);
            put_text(o.base, base);
            put_text(o.index, index);
            v[0] = (static_cast<std::uint32_t>(o.kind) & 0xff) | std::uint32_t{o.shown != 0} << 8 |
                   std::uint32_t{o.absolute != 0} << 9 | (o.scale & 15) << 12 |
                   (o.displacement_size & 255) << 16 | (o.size & 255) << 24;
            v[2] = word(text) | word(segment) << 16 | word(base) << 20 | word(index) << 24;
            v[3] = low(static_cast<unsigned long long>(o.displacement));
            v[4] = high(static_cast<unsigned long long>(o.displacement));
            v[5] = low(o.value);
            v[6] = high(o.value);
            v[7] = o.far_segment;
            v[8] = static_cast<std::uint32_t>(o.offset);
            batch.operand_count++;
        }
        count++;
    }
    record[0] = address(reinterpret_cast<const char*>(batch.rows));
    record[1] = count;
    record[2] = address(reinterpret_cast<const char*>(batch.operands));
    record[3] = address(batch.text);
    record[4] = word(batch.text_size);
    record[5] = resume;
    record[6] = ended;
    return VORN_OK;
}

EMSCRIPTEN_KEEPALIVE vorn_rows* vorn_js_rows_at(const unsigned char* bytes, std::size_t size,
                                                std::size_t start, double origin) {
    return vorn_rows_new_at_origin(bytes, size, start, static_cast<unsigned long long>(origin));
}

} // extern "C"
