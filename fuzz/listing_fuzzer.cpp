// libFuzzer target: lists every input in-process and checks the invariants that hold for any
// byte sequence. A broken invariant aborts with a message naming it.
//
// 1. The file-mode listing (vorn_list_bytes of the C API) starts with the banner, ends with
//    the closing line and is bounded by a fixed multiple of the input length.
// 2. Its rows echo every input byte exactly once, in order: each row starts with the byte
//    whose number its position gives (16-bit wrap included), and the pairs of all rows add up
//    to the input length plus the zero bytes that complete an instruction cut short by the
//    end of the input (at most max_padding, all in the last row).
// 3. Every row ends with a newline except a last row of prefix bytes only; a data row names
//    the byte echoed last; a row without position follows the 0F data row of a two-byte
//    group fallback.
// 4. The same input read in small uneven blocks, on a terminal, with the output block filling
//    up within the first rows, lists the same rows once the cursor moves are taken out.
// 5. A read that fails part way lists exactly the rows of the bytes obtained before it, and
//    list_rows reports the failure.
// 6. The rows of vorn_rows, their lines joined with line ends, are the rows of the listing;
//    their offsets and lengths cover the input in order, and each line is its echo and text.
// 7. A row's branch target (vorn_rows_target) is there exactly when its text is a relative
//    branch whose displacement, from the row's end, lands in the input, and is that place; its
//    displacement (vorn_rows_displacement) is the one the text names, wherever it lands.
// 8. The rows from an offset that the input picks (vorn_rows_new_at) are the rows of the bytes
//    from there, with offsets, positions and targets counted in the whole input, and the same
//    displacements.
// 9. Every row's instruction record (vorn_rows_instruction) agrees with its row: the shown
//    operands' texts, mnemonic, suffix and printed prefixes rebuild its text, each operand's
//    fields give its text, the flow is its mnemonic's, and a relative branch's target address
//    is its target's offset wherever the target lies in the input.
// 10. A window listing (vorn_list_window) at a place that the input picks gives the rows of
//    vorn_rows with the positions of that place, each row's place with the block that holds
//    its line end, the places covering the input in order.
#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <optional>
#include <span>
#include <vector>
#include <string>
#include <string_view>

#include "branch_text.hpp"
#include "buffers/input.hpp"
#include "buffers/output.hpp"
#include "listing/listing.hpp"
#include "record_check.hpp"
#include "vorn.h"

namespace {

constexpr std::string_view banner =
    "\n-*-*=)> Vorn  V.B\x82ta  Disassembler for Tiko  by -Zorvan- Apr'95 <(=*-*-\n\n";
constexpr std::string_view closing = "\nThanxx...\n";
constexpr std::string_view cursor_move = "\x1b[30G";

// The most zero bytes that can stand in for bytes past the end of the input. They all belong
// to the last instruction, whose opcode byte and ModRM byte are in the file (a missing ModRM
// byte is 0: mod 0, rm 0, no displacement). The longest tail after a real ModRM byte is
// 66 67 opcode ModRM(mod 2, rm 4) with a full immediate: SIB 1 + displacement 4 +
// immediate 4 = 9. An absolute address with an immediate is 4 + 4 = 8, a far pointer 6.
constexpr std::size_t max_padding = 9;

// Bytes of output per input byte, and for the one padded row, that no listing exceeds.
constexpr std::size_t max_output_per_byte = 32;
constexpr std::size_t max_padded_row = 64;

[[noreturn]] void fail(const char* invariant, std::span<const std::uint8_t> input,
                       std::string_view detail = {}) {
    std::fprintf(stderr, "\nvorn fuzz: invariant broken: %s\n", invariant);
    if (!detail.empty())
        std::fprintf(stderr, "  at: %.*s\n", static_cast<int>(detail.size()), detail.data());
    std::fprintf(stderr, "  input (%zu bytes):", input.size());
    for (std::size_t i = 0; i < input.size() && i < 64; ++i)
        std::fprintf(stderr, " %02X", input[i]);
    std::fprintf(stderr, input.size() > 64 ? " ...\n" : "\n");
    std::abort();
}

bool is_lower_hex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}
bool is_upper_hex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
}
unsigned hex_value(char c) {
    if (c >= '0' && c <= '9') return static_cast<unsigned>(c - '0');
    if (c >= 'a' && c <= 'f') return static_cast<unsigned>(c - 'a' + 10);
    return static_cast<unsigned>(c - 'A' + 10);
}

bool is_prefix_byte(std::uint8_t b) {
    constexpr std::uint8_t prefixes[] = {0x26, 0x2E, 0x36, 0x3E, 0x64, 0x65,
                                         0x66, 0x67, 0xF0, 0xF2, 0xF3};
    return std::find(std::begin(prefixes), std::end(prefixes), b) != std::end(prefixes);
}

// The rows between banner and closing line, checked against the input they list.
void check_rows(std::string_view body, std::span<const std::uint8_t> input) {
    std::size_t count = 0;          // pairs echoed so far
    bool after_0f_data_row = false; // the previous row was "...0Fdc.b $f"
    std::size_t row_start = 0;
    while (row_start < body.size()) {
        std::size_t newline = body.find('\n', row_start);
        const bool open = newline == std::string_view::npos;
        std::string_view row =
            body.substr(row_start, open ? std::string_view::npos : newline - row_start);
        row_start = open ? body.size() : newline + 1;

        if (count >= input.size()) fail("a row starts past the end of the input", input, row);

        std::size_t i = 0;
        const bool positioned = row.size() >= 5 && is_lower_hex(row[0]) && is_lower_hex(row[1]) &&
                                is_lower_hex(row[2]) && is_lower_hex(row[3]) && row[4] == ' ';
        if (positioned) {
            unsigned position = 0;
            for (int k = 0; k < 4; ++k)
                position = position << 4 | hex_value(row[k]);
            if (position != ((count + 1) & 0xFFFF))
                fail("position disagrees with the bytes echoed before the row", input, row);
            i = 5;
        } else if (!after_0f_data_row) {
            fail("row without position that does not follow a 0F data row", input, row);
        }

        const std::size_t first_pair = count;
        unsigned last_pair = 0;
        bool prefixes_only = true;
        while (i + 1 < row.size() && is_upper_hex(row[i]) && is_upper_hex(row[i + 1])) {
            last_pair = hex_value(row[i]) << 4 | hex_value(row[i + 1]);
            if (count < input.size() && !is_prefix_byte(input[count])) prefixes_only = false;
            ++count;
            i += 2;
        }
        if (count == first_pair) fail("row without hex echo", input, row);
        const unsigned first_byte = positioned ? hex_value(row[5]) << 4 | hex_value(row[6])
                                               : hex_value(row[0]) << 4 | hex_value(row[1]);
        if (first_byte != input[first_pair])
            fail("row does not start with the input byte at its position", input, row);

        std::string_view text = row.substr(i);
        after_0f_data_row = false;
        if (text.empty()) {
            if (!open || !prefixes_only || count > input.size())
                fail("row without text that is not a final row of prefix bytes", input, row);
        } else if (open) {
            fail("row with text but without newline", input, row);
        } else if (text.substr(0, 6) == "dc.b $") {
            std::string_view digits = text.substr(6);
            if (digits.empty() || digits.size() > 2 || (digits.size() == 2 && digits[0] == '0'))
                fail("data row value is not one byte in %x", input, row);
            unsigned value = 0;
            for (char c : digits) {
                if (!is_lower_hex(c)) fail("data row value is not lowercase hex", input, row);
                value = value << 4 | hex_value(c);
            }
            if (value != last_pair) fail("data row names another byte than its last", input, row);
            after_0f_data_row = value == 0x0F;
            if (!positioned && count - first_pair != 1)
                fail("row without position holds more than the second opcode byte", input, row);
        } else if (text[0] == ' ' && text.size() >= 2 && text[1] >= 'a' && text[1] <= 'z') {
            if (!positioned) fail("row without position is not a data row", input, row);
            for (char c : text)
                if (c < 0x20 || c > 0x7E) fail("instruction text not printable", input, row);
        } else {
            fail("hex echo followed by neither a space nor dc.b", input, row);
        }
    }
    if (count < input.size()) fail("input bytes missing from the echo", input);
    if (count - input.size() > max_padding)
        fail("more zero bytes past the end than an instruction can take", input);
}

std::string_view body_of(std::string_view listing, std::span<const std::uint8_t> input) {
    if (listing.size() < banner.size() + closing.size()) fail("listing too short", input);
    if (listing.substr(0, banner.size()) != banner)
        fail("listing does not start with banner", input);
    if (listing.substr(listing.size() - closing.size()) != closing)
        fail("listing does not end with the closing line", input);
    return listing.substr(banner.size(), listing.size() - banner.size() - closing.size());
}

// Hands out the input in blocks of 1 to 7 bytes and can fail after a given number of bytes.
class ChoppySource final : public vorn::InputSource {
  public:
    ChoppySource(std::span<const std::uint8_t> bytes, std::size_t fail_after)
        : bytes_(bytes), fail_after_(fail_after) {}

    long read(std::uint8_t* buffer, std::size_t capacity) override {
        if (offset_ >= fail_after_) {
            error = EIO;
            return -1;
        }
        std::size_t n = 1 + (step_++ % 7);
        n = std::min({n, capacity, bytes_.size() - offset_, fail_after_ - offset_});
        if (n == 0) return 0;
        std::memcpy(buffer, bytes_.data() + offset_, n);
        offset_ += n;
        return static_cast<long>(n);
    }

  private:
    std::span<const std::uint8_t> bytes_;
    std::size_t fail_after_;
    std::size_t offset_ = 0;
    std::size_t step_ = 0;
};

// The rows of list_rows on a ChoppySource. One writer serves every call: its block is large
// enough to be costly to allocate for each input. `lead` bytes of filler go first, so that a
// lead just short of the block size makes the block fill up inside the first rows.
std::string rows_of(std::span<const std::uint8_t> bytes, std::size_t fail_after, bool terminal,
                    bool& read_ok, std::size_t lead = 0) {
    static vorn::StringSink sink;
    static vorn::Writer out(sink);
    static const std::string filler(vorn::Writer::block_size, '#');
    out.put(filler.data(), lead);
    ChoppySource source(bytes, fail_after);
    read_ok = vorn::list_rows(source, out, terminal);
    out.flush();
    if (sink.text.compare(0, lead, filler, 0, lead) != 0) fail("writer lost its lead", bytes);
    std::string rows = sink.text.substr(lead);
    sink.text.clear();
    return rows;
}

int append_to(void* context, const char* bytes, std::size_t size) {
    static_cast<std::string*>(context)->append(bytes, size);
    return 0;
}

// The rows from `start` against those of the bytes from there alone.
void check_rows_from(std::span<const std::uint8_t> input, std::size_t start) {
    const std::span<const std::uint8_t> rest = input.subspan(start);
    vorn_rows* from = vorn_rows_new_at(input.data(), input.size(), start);
    vorn_rows* alone = vorn_rows_new(rest.data(), rest.size());
    if (from == nullptr || alone == nullptr) fail("vorn_rows_new_at failed", input);
    vorn_row a, b;
    for (;;) {
        const int sa = vorn_rows_next(from, &a), sb = vorn_rows_next(alone, &b);
        if (sa != sb) fail("rows from an offset end elsewhere", input);
        if (sa != VORN_OK) break;
        std::string want = b.line;
        if (b.has_position) {
            char position[8];
            std::snprintf(position, sizeof position, "%04zx", (a.offset + 1) & 0xFFFF);
            want.replace(0, 4, position);
        }
        if (a.offset != b.offset + start || a.length != b.length || want != a.line)
            fail("a row from an offset differs", input, a.line);
        std::size_t ta = 0, tb = 0;
        const bool ha = vorn_rows_target(from, &ta) == VORN_OK;
        const bool hb = vorn_rows_target(alone, &tb) == VORN_OK;
        // The whole input reaches further back than the bytes from the start.
        if (hb && (!ha || ta != tb + start)) fail("a target from an offset differs", input, a.line);
        if (ha && ta >= start && !hb) fail("a target from an offset is missing", input, a.line);
        long long da = 0, db = 0;
        const int sda = vorn_rows_displacement(from, &da), sdb = vorn_rows_displacement(alone, &db);
        if (sda != sdb || da != db) fail("a displacement from an offset differs", input, a.line);
    }
    vorn_rows_free(from);
    vorn_rows_free(alone);
}

// The rows of the C API against the body of the listing they come from.
void check_api_rows(std::string_view body, std::span<const std::uint8_t> input) {
    vorn_rows* rows = vorn_rows_new(input.data(), input.size());
    if (rows == nullptr) fail("vorn_rows_new failed", input);
    std::string joined;
    std::size_t offset = 0;
    vorn_row row;
    while (vorn_rows_next(rows, &row) == VORN_OK) {
        const std::string_view line = row.line, echo = row.echo, text = row.text;
        if (row.offset != offset || row.length == 0) fail("row offsets leave a gap", input, line);
        offset += row.length;
        const std::size_t echo_at = row.has_position ? 5 : 0;
        if (line.substr(echo_at, echo.size()) != echo || echo.size() < 2 * row.length)
            fail("row echo is not in its line or too short for its length", input, line);
        // The text is the end of the line, without the blank that a row without operands
        // ends with.
        const std::string_view trimmed = line.substr(0, line.find_last_not_of(' ') + 1);
        if (trimmed.size() < text.size() || trimmed.substr(trimmed.size() - text.size()) != text ||
            (!text.empty() && text.back() == ' '))
            fail("row text does not end its line", input, line);
        joined += line;
        if (!text.empty()) joined += '\n';
        std::size_t target = 0;
        const bool has = vorn_rows_target(rows, &target) == VORN_OK;
        const std::optional<std::size_t> named = vorn_test::target_in_text(row, input.size());
        if (has != named.has_value() || (has && target != *named))
            fail("a branch target differs from the one its text names", input, line);
        long long displacement = 0;
        const bool moves = vorn_rows_displacement(rows, &displacement) == VORN_OK;
        const std::optional<long long> shown = vorn_test::displacement_in_text(row);
        if (moves != shown.has_value() || (moves && displacement != *shown))
            fail("a branch displacement differs from the one its text names", input, line);
        vorn_instruction in{};
        in.struct_size = sizeof in;
        if (vorn_rows_instruction(rows, &in) != VORN_OK)
            fail("a row without a record", input, line);
        const std::string disagreement = vorn_test::record_disagreement(row, in);
        if (!disagreement.empty()) fail("a record disagrees with its row", input, disagreement);
        // At origin 0 a 16-bit target inside the first 64 KiB is the target's offset.
        if (in.has_target_address != moves ||
            (has && !in.prefixes.operand_size && target < 0x10000 &&
             in.offset + in.length < 0x10000 && in.target_address != target))
            fail("a target address differs from the branch's target", input, line);
    }
    vorn_rows_free(rows);
    if (offset != input.size()) fail("row lengths do not add up to the input", input);
    if (joined != body) fail("rows joined differ from the listing", input);
}

// The blocks of a window listing, joined, and its rows' places.
struct WindowListing {
    std::string text;
    std::vector<vorn_row_place> rows;
    bool misplaced = false; // a row came with a block that does not hold its line end
};

int take_window_block(void* context, const char* bytes, std::size_t size,
                      const vorn_row_place* rows, std::size_t count) {
    auto& w = *static_cast<WindowListing*>(context);
    const std::uint64_t start = w.text.size();
    w.text.append(bytes, size);
    for (std::size_t i = 0; i < count; ++i) {
        if (rows[i].line_end < start || rows[i].line_end >= w.text.size()) w.misplaced = true;
        w.rows.push_back(rows[i]);
    }
    return 0;
}

void check_window(std::span<const std::uint8_t> input, std::uint64_t place) {
    WindowListing w;
    if (vorn_list_window(input.data(), input.size(), place, VORN_ROWS_ONLY, take_window_block,
                         &w) != VORN_OK)
        fail("vorn_list_window failed", input);
    if (w.misplaced) fail("a row's place came with a block that does not hold its line end", input);
    vorn_rows* rows = vorn_rows_new(input.data(), input.size());
    if (rows == nullptr) fail("vorn_rows_new failed", input);
    vorn_row row;
    std::size_t i = 0;
    std::uint64_t line_start = 0;
    while (vorn_rows_next(rows, &row) == VORN_OK) {
        if (i >= w.rows.size()) fail("a window listing has fewer rows", input, row.line);
        const vorn_row_place& p = w.rows[i++];
        std::string want = row.line;
        if (row.has_position) {
            char position[8];
            std::snprintf(position, sizeof position, "%04llx",
                          static_cast<unsigned long long>((place + row.offset + 1) & 0xFFFF));
            want.replace(0, 4, position);
        }
        if (p.offset != row.offset || p.length != row.length ||
            p.has_position != row.has_position || p.line_start != line_start ||
            w.text.compare(p.line_start, p.line_end - p.line_start, want) != 0 ||
            w.text[p.line_end] != '\n' || p.open != (row.text[0] == '\0' ? 1 : 0))
            fail("a window listing's row differs", input, row.line);
        line_start = p.line_end + 1;
    }
    vorn_rows_free(rows);
    if (i != w.rows.size() || line_start != w.text.size())
        fail("a window listing has more rows", input);
}

std::string without_cursor_moves(std::string text) {
    for (std::size_t at = text.find(cursor_move); at != std::string::npos;
         at = text.find(cursor_move, at))
        text.erase(at, cursor_move.size());
    return text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::span<const std::uint8_t> input(data, size);

    std::string listing;
    if (vorn_list_bytes(data, size, 0, append_to, &listing) != VORN_OK)
        fail("vorn_list_bytes failed", input);
    if (listing.size() >
        banner.size() + closing.size() + max_output_per_byte * size + max_padded_row)
        fail("listing longer than its bound", input);
    const std::string_view body = body_of(listing, input);
    check_rows(body, input);
    check_api_rows(body, input);
    if (size > 2) check_rows_from(input, (data[size - 1] | data[size - 2] << 8) % (size + 1));
    check_window(input, size > 3 ? (std::uint64_t{data[size - 3]} << 12 | data[0]) * 13 : 0xFFFF);

    // The same rows whatever the blocks the input comes in, on a terminal, and with the
    // writer's block filling up within the first rows.
    bool read_ok = false;
    const std::size_t lead = vorn::Writer::block_size - 1 - (size > 1 ? data[1] : size) * 2u;
    std::string terminal_rows = rows_of(input, SIZE_MAX, true, read_ok, lead);
    if (!read_ok) fail("list_rows reported a failed read on a complete input", input);
    if (without_cursor_moves(std::move(terminal_rows)) != body)
        fail("terminal listing in small blocks differs from the file listing", input);

    // A read that fails part way: the rows of what was read before it, and a false result.
    if (size > 0) {
        const std::size_t cut = data[0] % (size + 1);
        std::string cut_rows = rows_of(input, cut, false, read_ok);
        if (read_ok) fail("list_rows did not report a read that failed", input);
        bool cut_ok = false;
        const std::string expected = rows_of(input.first(cut), SIZE_MAX, false, cut_ok);
        if (cut_rows != expected) fail("a failed read changed the rows", input);
    }
    return 0;
}
