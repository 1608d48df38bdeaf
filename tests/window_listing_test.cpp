// vorn_list_window: a listing in blocks, each with the places of the rows whose lines end in it,
// for a window of a larger input. Held against the row iterator over the whole input (its own
// path to the same rows) and against vorn_list_bytes.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "api_support.hpp"

using namespace vorn_test;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Collects what vorn_list_window delivers and checks it against other ways to the same listing.
// keep_block stores each delivery twice, as a block and joined to the earlier ones, because a
// row's line_start and line_end count from the start of the whole text and not of its block. The
// parameterised tests run over window_cases: one matches rows and positions with the row iterator,
// the other matches the text in four forms and ties rows to blocks. The last tests cover refused
// arguments and callbacks that stop or throw.
struct Block {
    std::string bytes;
    std::vector<vorn_row_place> rows;
};

struct Windowed {
    int status = -1;
    std::vector<Block> blocks;
    std::string text;                 // the blocks joined
    std::vector<vorn_row_place> rows; // every block's rows, in order
};

int keep_block(void* context, const char* bytes, std::size_t size, const vorn_row_place* rows,
               std::size_t count) {
    auto& w = *static_cast<Windowed*>(context);
    // Bytes and rows are copied, so nothing here depends on the pointers after the callback
    // returns.
    w.blocks.push_back({std::string(bytes, size), std::vector<vorn_row_place>(rows, rows + count)});
    w.text.append(bytes, size);
    w.rows.insert(w.rows.end(), rows, rows + count);
    // Zero asks for the next block; stop_after shows the other answer.
    return 0;
}

Windowed list_window(const Bytes& bytes, unsigned long long place, unsigned flags) {
    Windowed w;
    w.status = vorn_list_window(bytes.data(), bytes.size(), place, flags, keep_block, &w);
    return w;
}

Bytes random_bytes(std::size_t size, unsigned seed) {
    // The standard fixes the sequence of mt19937 for a given seed, so a failing case can be
    // repeated on another machine.
    std::mt19937 gen(seed);
    Bytes bytes(size);
    for (auto& b : bytes)
        b = static_cast<std::uint8_t>(gen());
    return bytes;
}

Bytes repeated(std::size_t count, std::uint8_t byte, Bytes tail = {}) {
    Bytes bytes(count, byte);
    bytes.insert(bytes.end(), tail.begin(), tail.end());
    return bytes;
}

struct WindowCase {
    const char* name;
    Bytes bytes;
};

// GoogleTest finds this by argument lookup and prints the case's name in messages instead of
// dumping the object.
void PrintTo(const WindowCase& c, std::ostream* os) {
    *os << c.name;
}

const std::vector<WindowCase> window_cases = {
    {"Empty", {}},
    {"PrefixedInstruction", {0x26, 0x8B, 0x47, 0x08}},
    {"SecondByteOfATwoByteFallbackHasNoPosition", {0x0F, 0xBA, 0x90}},
    {"InstructionCutShortByTheEnd", {0x66, 0xB8, 0x78, 0x56}},
    {"PrefixRunAtTheEnd", {0x90, 0x66, 0x26}},
    {"FarPointerAndStackFrame", {0xEA, 0x34, 0x12, 0x78, 0x56, 0xC8, 0xFF, 0xFF, 0x00, 0xD6}},
    // More rows than the places a block of the writer holds: blocks are handed on early.
    {"ManyShortRows", repeated(300000, 0x90)},
    // One row longer than a block of the writer: its line is delivered with its line end.
    {"PrefixRunLongerThanABlock", repeated(200000, 0x26, {0x8B, 0x07})},
    {"OpenPrefixRunLongerThanABlock", repeated(200000, 0xF3)},
    {"Random", random_bytes(200000, 7)},
};

class Window : public testing::TestWithParam<WindowCase> {};

// The rows of the whole input (the window at `place` after filler bytes) from the iterator.
struct IteratedRow {
    vorn_row row; // its strings are gone: `line` and `text` are copies
    std::string line;
    std::string text;
};

std::vector<IteratedRow> rows_at(const Bytes& window, std::size_t place) {
    // The iterator gets the filler as well and starts behind it, so its offsets count from the
    // start of the whole input, while those of the window count from the window.
    Bytes whole(place, 0x90);
    whole.insert(whole.end(), window.begin(), window.end());
    std::vector<IteratedRow> rows;
    vorn_rows* it = vorn_rows_new_at(whole.data(), whole.size(), place);
    vorn_row row;
    // Any status but VORN_OK ends the loop, so an iterator that failed early shows up as a wrong
    // row count in the test.
    while (vorn_rows_next(it, &row) == VORN_OK)
        rows.push_back({row, row.line, row.text});
    vorn_rows_free(it);
    return rows;
}

TEST_P(Window, RowsAndPositionsAreTheWholeInputs) {
    const Bytes& bytes = GetParam().bytes;
    // From 0xFFFF the window's second byte lies at 0x10000, so offsets cross the 16-bit limit
    // inside the window; 0x12345 starts beyond it.
    for (const std::size_t place : {std::size_t{0}, std::size_t{0xFFFF}, std::size_t{0x12345}}) {
        SCOPED_TRACE("place " + std::to_string(place));
        // The checks below need the rows alone: the first line must start at 0 and the last must
        // end the text, which a banner or closing line would upset.
        const Windowed w = list_window(bytes, place, VORN_ROWS_ONLY);
        ASSERT_EQ(w.status, VORN_OK);
        const std::vector<IteratedRow> expected = rows_at(bytes, place);
        // Fatal, because the loop uses one index for both lists.
        ASSERT_EQ(w.rows.size(), expected.size());
        std::size_t covered = 0;
        std::uint64_t next_line = 0;
        for (std::size_t i = 0; i < w.rows.size(); ++i) {
            const vorn_row_place& p = w.rows[i];
            const vorn_row& row = expected[i].row;
            SCOPED_TRACE("row " + std::to_string(i));
            EXPECT_EQ(p.offset + place, row.offset);
            EXPECT_EQ(p.length, row.length);
            EXPECT_EQ(p.has_position, row.has_position);
            // Just the last row may be open, and it must be so exactly when the iterator gives it
            // no text.
            EXPECT_EQ(p.open, i + 1 == w.rows.size() && expected[i].text.empty() ? 1 : 0);
            // Each row must start where the previous ones end, so the rows cover the window
            // without gap or overlap. Rows of 1 and 3 bytes put the next offset at 4.
            EXPECT_EQ(p.offset, covered);
            covered += p.length;
            ASSERT_EQ(p.line_start, next_line);
            // Fatal, because line_end is used as an index into the text next.
            ASSERT_LT(p.line_end, w.text.size());
            EXPECT_EQ(w.text[p.line_end], '\n');
            EXPECT_EQ(w.text.substr(p.line_start, p.line_end - p.line_start), expected[i].line);
            // line_end is the place of the newline itself. A 7-character line that starts at 0 has
            // line_end 7, and the next line starts at 8.
            next_line = p.line_end + 1;
        }
        EXPECT_EQ(covered, bytes.size());
        EXPECT_EQ(next_line, w.text.size()) << "every line has its row";
    }
}

TEST_P(Window, EachRowComesWithTheBlockThatHoldsItsLineEnd) {
    const Bytes& bytes = GetParam().bytes;
    // The braces give the four values one type, which the loop's initializer list needs.
    for (const unsigned flags : {0u, unsigned{VORN_ROWS_ONLY}, unsigned{VORN_TERMINAL},
                                 unsigned{VORN_TERMINAL | VORN_UTF8}}) {
        SCOPED_TRACE("flags " + std::to_string(flags));
        const Windowed w = list_window(bytes, 0, flags);
        ASSERT_EQ(w.status, VORN_OK);
        EXPECT_EQ(w.text, api_list_bytes(bytes, flags).text);
        std::uint64_t block_start = 0;
        for (const Block& block : w.blocks) {
            // The end is exclusive. After a block of 10 bytes, a second one of 5 may hold rows
            // whose line_end is 10 to 14; their line_start may lie in an earlier block.
            const std::uint64_t block_end = block_start + block.bytes.size();
            for (const vorn_row_place& p : block.rows) {
                EXPECT_GE(p.line_end, block_start);
                EXPECT_LT(p.line_end, block_end);
            }
            block_start = block_end;
        }
        // The file form's rows, in every form: the same places in the input.
        const Windowed file = list_window(bytes, 0, VORN_ROWS_ONLY);
        ASSERT_EQ(w.rows.size(), file.rows.size());
        for (std::size_t i = 0; i < w.rows.size(); ++i) {
            EXPECT_EQ(w.rows[i].offset, file.rows[i].offset);
            EXPECT_EQ(w.rows[i].has_position, file.rows[i].has_position);
            EXPECT_EQ(w.text[w.rows[i].line_end], '\n');
            // Nothing stands between two rows in any of the four forms.
            if (i > 0) {
                EXPECT_EQ(w.rows[i].line_start, w.rows[i - 1].line_end + 1);
            }
        }
        // Between the banner and the closing line.
        if ((flags & VORN_ROWS_ONLY) == 0 && !w.rows.empty()) {
            // The two newlines end the banner's line and the blank line after it. An input without
            // rows is left out, having no first row to look before.
            EXPECT_EQ(w.text.substr(w.rows.front().line_start - 2, 2), "\n\n");
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, Window, testing::ValuesIn(window_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(WindowListing, BadArgumentsAreRefused) {
    const std::uint8_t byte = 0x90;
    Windowed w;
    EXPECT_EQ(vorn_list_window(nullptr, 1, 0, 0, keep_block, &w), VORN_BAD_ARGUMENT);
    EXPECT_EQ(vorn_list_window(&byte, 1, 0, 0, nullptr, &w), VORN_BAD_ARGUMENT);
    EXPECT_EQ(vorn_list_window(&byte, 1, 0, 0x80, keep_block, &w), VORN_BAD_ARGUMENT);
    // Refusal must come before the first delivery.
    EXPECT_TRUE(w.blocks.empty());
    // A null pointer is accepted when the size is 0, unlike the null with size 1 above.
    EXPECT_EQ(vorn_list_window(nullptr, 0, 0, VORN_ROWS_ONLY, keep_block, &w), VORN_OK);
}

struct Stopper {
    int calls = 0;
    int stop_at = 1;
    std::size_t rows = 0;
};

int stop_after(void* context, const char*, std::size_t, const vorn_row_place*, std::size_t count) {
    auto& s = *static_cast<Stopper*>(context);
    s.rows += count;
    // The count goes up before the comparison, so stop_at 2 refuses the second block, whose rows
    // are already added.
    return ++s.calls >= s.stop_at ? 1 : 0;
}

TEST(WindowListing, ACallbackThatStopsEndsTheListing) {
    // Over a million one-byte rows need more than two blocks, so there is still input left when
    // the callback stops.
    const Bytes bytes = repeated(1 << 20, 0x90);
    Stopper s;
    s.stop_at = 2;
    EXPECT_EQ(vorn_list_window(bytes.data(), bytes.size(), 0, VORN_ROWS_ONLY, stop_after, &s),
              VORN_WRITE_ERROR);
    EXPECT_EQ(s.calls, 2) << "no block after the one refused";
    EXPECT_GT(s.rows, 0u);
    // A complete listing would have one row for each byte, so a smaller count shows that the rest
    // was not delivered.
    EXPECT_LT(s.rows, bytes.size());
}

int throw_on_block(void* context, const char*, std::size_t, const vorn_row_place*, std::size_t) {
    auto& calls = *static_cast<int*>(context);
    // Just the first call throws. A second one would return normally and be seen in the count.
    if (++calls == 1) throw std::runtime_error("block");
    return 0;
}

TEST(WindowListing, ACallbackThatThrowsIsNotCalledAgain) {
    const Bytes bytes = repeated(1 << 20, 0x90);
    int calls = 0;
    // The exception must pass through vorn_list_window to its caller and not be turned into a
    // status.
    EXPECT_THROW(vorn_list_window(bytes.data(), bytes.size(), 0, 0, throw_on_block, &calls),
                 std::runtime_error);
    EXPECT_EQ(calls, 1);
}

} // namespace
