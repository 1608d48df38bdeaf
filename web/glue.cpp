// What the page's workers call. Scripts (window.vorn.list) list a whole input buffer through
// vorn_list_stream, each block of the listing handed to the worker as it comes. The page's view
// never holds the input nor its listing: it keeps the file, reads windows of it, and lists each
// window from a row start (vorn_page_scan for the index of row starts, find and save;
// vorn_page_view for the rows on screen, with their branch targets).
#include <emscripten/emscripten.h>
#ifdef __wasm_simd128__
#include <wasm_simd128.h>
#endif

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "vorn.h"

// clang-format off
EM_JS(void, vorn_page_progress, (double done), { Module["onProgress"](done); });
EM_JS(void, vorn_page_block, (const char* bytes, size_t size, const std::uint32_t* ends,
                              size_t count),
      { Module["onBlock"](bytes, size >>> 0, ends, count >>> 0); });
// clang-format on

namespace {

// What a worker's engine holds from call to call: the input of a script's listing, the window
// of the page's input, and what the last scan and view found. One for each worker, made by
// vorn_page_new and handed to every call.
struct Page {
    unsigned char* input = nullptr;
    std::size_t input_capacity = 0;
    // A window of the input: `size` bytes at input offset `base`, listed as if they were all
    // of it. A branch's target is found from its displacement, so it may lie anywhere in the
    // input.
    unsigned char* window_area = nullptr;
    std::size_t window_capacity = 0;
    // The listing of a window, in the form rows alone: all of it where it is kept, else only
    // the part of a line that the block before left.
    std::string scanned;
    // The needle of find, in lower case.
    std::string needle;
    std::vector<std::uint32_t> starts;
    std::vector<std::uint32_t> found;
    // The row map of a window (row_bits): bit i of word i / 32 set where a row starts at
    // offset i; the line size of every row that starts in the window's first
    // `head_lengths.size()` bytes.
    std::vector<std::uint32_t> bits;
    std::vector<std::uint32_t> head_lengths;
    // What vorn_page_branches found: the input offset of each relative branch's target, its
    // kind (enum vorn_flow), beside its row's window offset in `found`.
    std::vector<std::uint32_t> targets;
    std::vector<std::uint8_t> flows;
    // What vorn_page_scan found: rows taken, input bytes they list, listing bytes they make,
    // the longest line, whether the last row is a run of prefixes that the input ends inside.
    double scan_result[5] = {};
    // What vorn_page_view made, and the listings of its rows in the terminal form and the
    // file form, with the bounds of their lines.
    std::string view_text;
    std::string view_terminal;
    std::string view_file;
    std::vector<std::uint64_t> terminal_bounds;
    std::vector<std::uint64_t> file_bounds;
};

struct Run {
    const unsigned char* input = nullptr;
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
    std::memcpy(buffer, run.input + run.read, n);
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

// A row matches find when its line (as a file holds it) holds the needle (in lower case) in any
// case.
bool holds_needle(const std::string& needle, const char* line, std::size_t size) {
    const std::size_t n = needle.size();
    if (n == 0 || n > size) return false;
    const char first = needle[0];
    for (std::size_t i = 0; i + n <= size; ++i) {
        char c = line[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
        if (c != first) continue;
        std::size_t k = 1;
        for (; k < n; ++k) {
            char d = line[i + k];
            if (d >= 'A' && d <= 'Z') d = static_cast<char>(d + 32);
            if (d != needle[k]) break;
        }
        if (k == n) return true;
    }
    return false;
}

enum ScanMode : unsigned {
    keep_rows = 1,   // the listing of the rows taken stays in `scanned`, positions set right
    index_rows = 2,  // the window offset of every 256th row (by its number) goes to `starts`
    row_offsets = 4, // the window offset of every row taken goes to `found`
    search_rows = 8, // the numbers (in the window) of the rows that hold the needle, to `found`
    row_bits = 16,   // a bit in `bits` for the window offset of every row taken, and line sizes
};

// Takes the rows of a window's listing as its blocks come (while they are in the cache), from
// the places that the listing notes, and notes what the scan's mode asks for.
struct Scanner {
    Page& page;
    std::size_t size = 0; // the window's bytes
    bool at_end = false;
    std::uint64_t row_number = 0;
    std::uint64_t most = 0;
    unsigned mode = 0;
    std::size_t offset = 0; // window offset of the next row
    std::uint64_t rows = 0;
    std::size_t longest = 0;
    std::size_t body_longest = 0; // of the rows after the head (row_bits)
    bool unended = false;
    bool stopped = false;
    std::uint64_t handed = 0; // listing bytes that came in blocks
    std::uint64_t kept = 0;   // listing bytes of the rows taken
    // Find reads each row's line: `page.scanned` holds the listing from `carried_from` to the
    // block's start, the part of a line that the blocks before left.
    std::uint64_t carried_from = 0;

    // Takes `row`, whose line (its line end left out) is line_size bytes at `line` (given for
    // find only); false when the row is not taken, and the scan ends there.
    bool note_row(const vorn_row_place& row, const char* line, std::size_t line_size) {
        if (rows >= most) return false;
        std::size_t length = row.length;
        if (!at_end && offset + length >= size) return false;
        if (offset + length > size) length = size - offset;
        if ((mode & index_rows) && (row_number & 255) == 0)
            page.starts.push_back(static_cast<std::uint32_t>(offset));
        if (mode & row_offsets) page.found.push_back(static_cast<std::uint32_t>(offset));
        if (mode & row_bits) {
            page.bits[offset >> 5] |= 1u << (offset & 31);
            if (offset < page.head_lengths.size()) {
                page.head_lengths[offset] = static_cast<std::uint32_t>(line_size);
            } else {
                body_longest = std::max(body_longest, line_size);
            }
        }
        if ((mode & search_rows) && holds_needle(page.needle, line, line_size))
            page.found.push_back(static_cast<std::uint32_t>(rows));
        longest = std::max(longest, line_size);
        unended = row.open != 0;
        kept = row.line_end + 1;
        offset += length;
        ++rows;
        ++row_number;
        return true;
    }
};

int scan_block(void* context, const char* bytes, std::size_t size, const vorn_row_place* rows,
               std::size_t count) {
    Scanner& scanner = *static_cast<Scanner*>(context);
    std::string& scanned = scanner.page.scanned;
    const std::uint64_t block_start = scanner.handed;
    scanner.handed += size;
    if (scanner.mode & keep_rows) scanned.append(bytes, size);
    const bool search = (scanner.mode & search_rows) != 0;
    for (std::size_t i = 0; i < count; ++i) {
        const vorn_row_place& row = rows[i];
        const auto line_size = static_cast<std::size_t>(row.line_end - row.line_start);
        const char* line = nullptr;
        if (search) {
            if (row.line_start >= block_start) {
                line = bytes + (row.line_start - block_start);
            } else {
                // A line that began in an earlier block.
                scanned.append(bytes, static_cast<std::size_t>(row.line_end - block_start));
                line = scanned.data() + (row.line_start - scanner.carried_from);
            }
        }
        if (!scanner.note_row(row, line, line_size)) {
            scanner.stopped = true;
            return 1; // the rows after one not taken are not wanted
        }
    }
    if (search) {
        // Only the part of a line that this block ends inside is needed again.
        const std::uint64_t rest = count > 0 ? rows[count - 1].line_end + 1 : scanner.carried_from;
        if (count > 0) {
            scanned.assign(bytes + (rest - block_start),
                           static_cast<std::size_t>(scanner.handed - rest));
        } else {
            scanned.append(bytes, size);
        }
        scanner.carried_from = rest;
    }
    return 0;
}

} // namespace

extern "C" {

// The engine's state for one worker; NULL when memory runs out.
EMSCRIPTEN_KEEPALIVE Page* vorn_page_new(void) {
    return new (std::nothrow) Page();
}

// Room for `size` input bytes, kept from call to call; NULL when memory runs out.
EMSCRIPTEN_KEEPALIVE unsigned char* vorn_page_input(Page* page, std::size_t size) {
    if (size > page->input_capacity || page->input == nullptr) {
        std::free(page->input);
        page->input_capacity = size > 0 ? size : 1;
        page->input = static_cast<unsigned char*>(std::malloc(page->input_capacity));
        if (page->input == nullptr) page->input_capacity = 0;
    }
    return page->input;
}

// Lists the first `size` bytes of the input with `flags`; `index` asks for the line ends.
EMSCRIPTEN_KEEPALIVE int vorn_page_list(Page* page, std::size_t size, unsigned flags, int index) {
    if (page->input == nullptr || size > page->input_capacity) return VORN_BAD_ARGUMENT;
    Run run;
    run.input = page->input;
    run.size = size;
    run.index = index != 0;
    const int status = vorn_list_stream(read_input, &run, flags, write_block, &run);
    std::free(run.ends);
    return status;
}

// Room for a window of `size` bytes; NULL when memory runs out.
EMSCRIPTEN_KEEPALIVE unsigned char* vorn_page_window(Page* page, std::size_t size) {
    if (page->window_area == nullptr || size > page->window_capacity) {
        std::free(page->window_area);
        page->window_capacity = std::max<std::size_t>(size, 1 << 16);
        page->window_area = static_cast<unsigned char*>(std::malloc(page->window_capacity));
        if (page->window_area == nullptr) {
            page->window_capacity = 0;
            return nullptr;
        }
    }
    return page->window_area;
}

// Lists the window's `size` bytes, which start a row at input offset `base` and are the row
// number `first_row` of the listing, and takes its rows in order, at most `max_rows`. A row is
// taken only when a byte of the window follows it (unless the window ends the input,
// `at_end`): a row that ends at the window's end might have gone on, or a byte after it be
// handed back. `mode` (ScanMode) says what is kept. Returns scan_result, or NULL when the
// listing failed.
EMSCRIPTEN_KEEPALIVE double* vorn_page_scan(Page* page, std::size_t size, int at_end, double base,
                                            double first_row, double max_rows, unsigned mode) {
    page->scanned.clear();
    page->starts.clear();
    page->found.clear();
    Scanner scanner{*page};
    scanner.size = size;
    scanner.at_end = at_end != 0;
    scanner.row_number = static_cast<std::uint64_t>(first_row);
    scanner.most = static_cast<std::uint64_t>(max_rows);
    scanner.mode = mode;
    const int status =
        vorn_list_window(page->window_area, size, static_cast<unsigned long long>(base),
                         VORN_ROWS_ONLY, scan_block, &scanner);
    if (status != VORN_OK && !(status == VORN_WRITE_ERROR && scanner.stopped)) return nullptr;
    if (mode & keep_rows) page->scanned.resize(scanner.kept);
    double* scan_result = page->scan_result;
    scan_result[0] = static_cast<double>(scanner.rows);
    scan_result[1] = static_cast<double>(scanner.offset);
    scan_result[2] = static_cast<double>(scanner.kept);
    scan_result[3] =
        static_cast<double>((mode & row_bits) ? scanner.body_longest : scanner.longest);
    scan_result[4] = scanner.unended ? 1 : 0;
    return scan_result;
}

// The row map of the window's `size` bytes, listed from its start as vorn_page_scan takes
// them: the rows of another part of the input, listed beside the index pass, which takes them
// over from the first row start it shares with them (after which both agree). Returns
// scan_result with the longest line of the rows after the first `head` bytes, whose line sizes
// are in vorn_page_head_lengths(); the map is in vorn_page_bits(). NULL when the listing failed.
EMSCRIPTEN_KEEPALIVE double* vorn_page_row_map(Page* page, std::size_t size, int at_end,
                                               std::size_t head) {
    page->bits.assign((size + 31) / 32, 0);
    page->head_lengths.assign(std::min(head, size), 0);
    constexpr double all_rows = 9007199254740992.0; // 2^53: no bound
    return vorn_page_scan(page, size, at_end, 0, 0, all_rows, row_bits);
}
EMSCRIPTEN_KEEPALIVE const std::uint32_t* vorn_page_bits(Page* page) {
    return page->bits.data();
}
EMSCRIPTEN_KEEPALIVE const std::uint32_t* vorn_page_head_lengths(Page* page) {
    return page->head_lengths.data();
}

// The last scan's kept listing (scan_result[2] bytes), its row starts and found rows.
EMSCRIPTEN_KEEPALIVE const char* vorn_page_scanned(Page* page) {
    return page->scanned.data();
}
EMSCRIPTEN_KEEPALIVE const std::uint32_t* vorn_page_starts(Page* page) {
    return page->starts.data();
}
EMSCRIPTEN_KEEPALIVE const std::uint32_t* vorn_page_found(Page* page) {
    return page->found.data();
}
EMSCRIPTEN_KEEPALIVE std::size_t vorn_page_found_count(Page* page) {
    return page->found.size();
}
EMSCRIPTEN_KEEPALIVE std::size_t vorn_page_starts_count(Page* page) {
    return page->starts.size();
}

// The relative jumps, branches, loops and calls of the window's rows (as vorn_page_scan takes
// them, at most `max_rows`), from the library's instruction records, the window listed at its
// input offset `base` as the origin: the window offset of each one's row goes to `found`, its
// target's input offset to `targets` and its flow to `flows`, for the targets that lie in the
// input of `total` bytes (below 4 GiB). Returns scan_result's rows taken and input bytes they
// list, or NULL when the listing failed.
EMSCRIPTEN_KEEPALIVE double* vorn_page_branches(Page* page, std::size_t size, int at_end,
                                                double base, double total, double max_rows) {
    page->found.clear();
    page->targets.clear();
    page->flows.clear();
    vorn_rows* rows =
        vorn_rows_new_at_origin(page->window_area, size, 0, static_cast<unsigned long long>(base));
    if (rows == nullptr) return nullptr;
    const auto most = static_cast<std::uint64_t>(max_rows);
    const auto input_size = static_cast<unsigned long long>(total);
    std::uint64_t taken = 0;
    std::size_t offset = 0;
    vorn_row row;
    vorn_instruction record;
    record.struct_size = sizeof record;
    while (taken < most && vorn_rows_next(rows, &row) == VORN_OK) {
        if (at_end == 0 && row.offset + row.length >= size) break;
        if (vorn_rows_instruction(rows, &record) != VORN_OK) break;
        ++taken;
        offset = row.offset + row.length;
        const bool relative = record.flow == VORN_FLOW_JUMP || record.flow == VORN_FLOW_BRANCH ||
                              record.flow == VORN_FLOW_LOOP || record.flow == VORN_FLOW_CALL;
        if (relative && record.indirect == 0 && record.far_transfer == 0 &&
            record.has_target_address != 0 && record.target_address < input_size &&
            record.target_address < 0x100000000ULL) {
            page->found.push_back(static_cast<std::uint32_t>(row.offset));
            page->targets.push_back(static_cast<std::uint32_t>(record.target_address));
            page->flows.push_back(static_cast<std::uint8_t>(record.flow));
        }
    }
    vorn_rows_free(rows);
    page->scan_result[0] = static_cast<double>(taken);
    page->scan_result[1] = static_cast<double>(offset);
    return page->scan_result;
}
EMSCRIPTEN_KEEPALIVE const std::uint32_t* vorn_page_targets(Page* page) {
    return page->targets.data();
}
EMSCRIPTEN_KEEPALIVE const std::uint8_t* vorn_page_flows(Page* page) {
    return page->flows.data();
}

// What the window's `size` bytes hold, for the map of the file: listed from their first byte
// (a sample of a slice of the input, wherever it starts), the share of its bytes in data rows
// (the library's records name them "dc") and in runs of eight zero bytes or more. Returns
// scan_result: [data share, zero share], or NULL when out of memory.
EMSCRIPTEN_KEEPALIVE double* vorn_page_kinds(Page* page, std::size_t size) {
    vorn_rows* rows = vorn_rows_new(page->window_area, size);
    if (rows == nullptr) return nullptr;
    std::size_t data = 0;
    vorn_row row;
    vorn_instruction record;
    record.struct_size = sizeof record;
    while (vorn_rows_next(rows, &row) == VORN_OK)
        if (vorn_rows_instruction(rows, &record) == VORN_OK &&
            std::strcmp(record.mnemonic, "dc") == 0)
            data += row.length;
    vorn_rows_free(rows);
    std::size_t zeros = 0;
    for (std::size_t i = 0; i < size;) {
        std::size_t k = i;
        while (k < size && page->window_area[k] == 0)
            ++k;
        if (k - i >= 8) zeros += k - i;
        i = k > i ? k : i + 1;
    }
    const double total = size > 0 ? static_cast<double>(size) : 1;
    page->scan_result[0] = static_cast<double>(data) / total;
    page->scan_result[1] = static_cast<double>(zeros) / total;
    return page->scan_result;
}

// Room for the needle of find: `size` bytes, already in lower case.
EMSCRIPTEN_KEEPALIVE char* vorn_page_needle(Page* page, std::size_t size) {
    page->needle.assign(size, '\0');
    return page->needle.data();
}

namespace {
// The lines of a view's rows in one form, kept until `wanted` have come: the listing, and
// where each row's line starts and ends in it.
struct Lines {
    std::string& text;
    std::vector<std::uint64_t>& bounds; // line start, line end, for each row
    std::size_t wanted;
};

int keep_lines(void* context, const char* bytes, std::size_t size, const vorn_row_place* rows,
               std::size_t count) {
    Lines& lines = *static_cast<Lines*>(context);
    lines.text.append(bytes, size);
    for (std::size_t i = 0; i < count; ++i) {
        lines.bounds.push_back(rows[i].line_start);
        lines.bounds.push_back(rows[i].line_end);
    }
    return lines.bounds.size() >= 2 * lines.wanted ? 1 : 0;
}

// The window's rows in the form of `flags`, as the part of the input at `base` (so that their
// positions are the whole listing's).
bool list_lines(Page* page, std::size_t size, double base, unsigned flags, Lines& lines) {
    lines.text.clear();
    lines.bounds.clear();
    const int listed =
        vorn_list_window(page->window_area, size, static_cast<unsigned long long>(base),
                         flags | VORN_ROWS_ONLY, keep_lines, &lines);
    return listed == VORN_OK || listed == VORN_WRITE_ERROR;
}

void append_number(std::string& out, std::uint64_t value) {
    char digits[24];
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    while (n > 0)
        out.push_back(digits[--n]);
}
} // namespace

// The rows on screen: from the window (as vorn_page_scan takes it), `skip` rows passed over,
// then up to `count` rows, one line each: "offset length target\tterminal form\tfile form\n",
// the target -1 where the row has none in the input of `total` bytes. The rows and their
// targets come from the library's instruction records, the window's rows listed at its input
// offset as their origin (so that a record's address and target are input offsets). Fewer rows
// than asked means the window ended first (or the input did, when `at_end`). Returns the text;
// its size is vorn_page_view_size().
EMSCRIPTEN_KEEPALIVE const char* vorn_page_view(Page* page, std::size_t size, int at_end,
                                                double base, double total, unsigned skip,
                                                unsigned count) {
    std::string& view_text = page->view_text;
    view_text.clear();
    const std::size_t wanted = static_cast<std::size_t>(skip) + count;
    Lines terminal{page->view_terminal, page->terminal_bounds, wanted};
    Lines file{page->view_file, page->file_bounds, wanted};
    if (!list_lines(page, size, base, VORN_TERMINAL, terminal) ||
        !list_lines(page, size, base, 0, file))
        return nullptr;
    const auto origin = static_cast<unsigned long long>(base);
    vorn_rows* rows = vorn_rows_new_at_origin(page->window_area, size, 0, origin);
    if (rows == nullptr) return nullptr;
    const auto input_size = static_cast<unsigned long long>(total);
    const std::size_t listed = std::min(terminal.bounds.size(), file.bounds.size()) / 2;
    vorn_row row;
    vorn_instruction record;
    record.struct_size = sizeof record;
    for (std::size_t i = 0; i < std::min(wanted, listed) && vorn_rows_next(rows, &row) == VORN_OK;
         ++i) {
        if (!at_end && row.offset + row.length >= size) break;
        if (vorn_rows_instruction(rows, &record) != VORN_OK) break;
        if (i < skip) continue;
        append_number(view_text, record.address);
        view_text.push_back(' ');
        append_number(view_text, record.length);
        view_text.push_back(' ');
        if (record.has_target_address && record.target_address < input_size) {
            append_number(view_text, record.target_address);
        } else {
            view_text.append("-1");
        }
        for (const Lines* form : {&terminal, &file}) {
            view_text.push_back('\t');
            const std::uint64_t start = form->bounds[2 * i];
            view_text.append(form->text, static_cast<std::size_t>(start),
                             static_cast<std::size_t>(form->bounds[2 * i + 1] - start));
        }
        view_text.push_back('\n');
    }
    vorn_rows_free(rows);
    return view_text.c_str();
}

EMSCRIPTEN_KEEPALIVE std::size_t vorn_page_view_size(Page* page) {
    return page->view_text.size();
}

EMSCRIPTEN_KEEPALIVE const char* vorn_page_version(void) {
    return vorn_version();
}

} // extern "C"
