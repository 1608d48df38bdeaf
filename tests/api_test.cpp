// The C API as an embedder meets it: rows and their fields, bad arguments, callbacks that fail,
// the size of the blocks handed out, listings in several threads at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "api_support.hpp"
#include "listing/listing.hpp"

using namespace vorn_test;

namespace {

// The generator is seeded with a constant and its sequence is fixed by the C++ standard, so a seed
// gives the same bytes on each run and a failure can be repeated. The low eight bits of each
// output are kept.
std::vector<std::uint8_t> random_bytes(std::size_t size, unsigned seed) {
    std::mt19937 gen(seed);
    std::vector<std::uint8_t> bytes(size);
    for (auto& b : bytes)
        b = static_cast<std::uint8_t>(gen());
    return bytes;
}

// The rows of the whole listing, each with its line end (an open last row gets the one that
// the closing line begins with).
std::string rows_only(std::span<const std::uint8_t> bytes) {
    const std::string whole = vorn::list_bytes(bytes);
    // The search starts at index 1, so a pair of newlines at the very start does not count as the
    // end of the banner; the 2 steps over the blank line that does end it.
    const std::size_t banner = whole.find("\n\n", 1) + 2;
    // What is left after the banner and the closing line are cut off may end in a row without its
    // line end, while the rows API joined by api_rows_joined gives each row one. The next line
    // evens that out, and an empty body stays empty.
    std::string body = whole.substr(banner, whole.size() - banner - vorn::closing_line.size());
    if (!body.empty() && body.back() != '\n') body += '\n';
    return body;
}

// One input with the rows expected from it, in order. In a row, length counts input bytes, not
// echoed ones: the instruction cut short has length 4, though its echo shows six bytes, the last
// two being zeros that the input does not hold.
struct RowCase {
    const char* name;
    std::vector<std::uint8_t> bytes;
    struct Row {
        std::size_t offset, length;
        int has_position;
        const char *echo, *text, *line;
    };
    std::vector<Row> rows;
};

// The position in a line is the offset plus one in four hex digits, so offset 0 shows as 0001;
// with has_position 0 the line begins with the echo. The echo is not always a dump in input order:
// the far pointer bytes 34 12 78 56 appear as 12345678.
const std::vector<RowCase> row_cases = {
    {"PrefixedInstruction",
     {0x26, 0x8B, 0x47, 0x08},
     {{0, 4, 1, "268B4708", "es:move.w $8(B),A", "0001 268B4708 es:move.w $8(B),A"}}},
    {"DataRowThenInstruction",
     {0xD6, 0x90},
     {{0, 1, 1, "D6", "dc.b $d6", "0001 D6dc.b $d6"}, {1, 1, 1, "90", "nop", "0002 90 nop "}}},
    {"SecondByteOfATwoByteFallbackHasNoPosition",
     {0x0F, 0xBA},
     {{0, 1, 1, "0F", "dc.b $f", "0001 0Fdc.b $f"}, {1, 1, 0, "BA", "dc.b $ba", "BAdc.b $ba"}}},
    {"InstructionCutShortCountsOnlyItsRealBytes",
     {0x66, 0xB8, 0x78, 0x56},
     {{0, 4, 1, "66B878560000", "move.l #$5678,Ae", "0001 66B878560000 move.l #$5678,Ae"}}},
    {"PrefixRunAtTheEndIsAnOpenRow",
     {0x90, 0x66, 0x26},
     {{0, 1, 1, "90", "nop", "0001 90 nop "}, {1, 2, 1, "6626", "", "0002 6626"}}},
    {"FarPointerTextWithoutItsBlank",
     {0xEA, 0x34, 0x12, 0x78, 0x56},
     {{0, 5, 1, "EA12345678", "braf.w #$5678:1234", "0001 EA12345678 braf.w #$5678:1234"}}},
    {"StackFrameRowWithoutACursorMove",
     {0xC8, 0xFF, 0xFF, 0x00},
     {{0, 4, 1, "C8FFFF00", "link -1,0", "0001 C8FFFF00 link -1,0"}}},
    {"EmptyInputHasNoRow", {}, {}},
};

// GoogleTest finds this through argument-dependent lookup, so it has to stay in the namespace of
// RowCase. Without it a failing case would be printed as raw bytes instead of by its name.
void PrintTo(const RowCase& c, std::ostream* os) {
    *os << c.name;
}

// Only the TEST_P cases use this fixture. The TEST(Rows, ...) cases below derive from
// testing::Test and share just the name; the parameterized ones run under the prefix Api/.
class Rows : public testing::TestWithParam<RowCase> {};

TEST_P(Rows, FieldsOfEachRow) {
    const RowCase& c = GetParam();
    vorn_rows* rows = vorn_rows_new(c.bytes.data(), c.bytes.size());
    ASSERT_NE(rows, nullptr);
    vorn_row row;
    for (const auto& want : c.rows) {
        // A failed call must end the test here, since the checks below read the fields that the
        // call filled in. The strings are compared inside the loop because they last only until
        // the next call.
        ASSERT_EQ(vorn_rows_next(rows, &row), VORN_OK) << "row at " << want.offset;
        EXPECT_EQ(row.offset, want.offset);
        EXPECT_EQ(row.length, want.length) << want.line;
        EXPECT_EQ(row.has_position, want.has_position) << want.line;
        EXPECT_STREQ(row.echo, want.echo);
        EXPECT_STREQ(row.text, want.text);
        EXPECT_STREQ(row.line, want.line);
    }
    EXPECT_EQ(vorn_rows_next(rows, &row), VORN_END);
    EXPECT_EQ(vorn_rows_next(rows, &row), VORN_END) << "the end is final";
    vorn_rows_free(rows);
}

INSTANTIATE_TEST_SUITE_P(Api, Rows, testing::ValuesIn(row_cases),
                         [](const testing::TestParamInfo<RowCase>& info) {
                             // GoogleTest builds the test name from this, so the names in the
                             // table must be unique and made of letters, digits and underscores.
                             return std::string(info.param.name);
                         });

// Offsets run on without gap or overlap past the 16-bit position wrap and the 64 KiB input block,
// and every line is its echo and text with the position in front.
TEST(Rows, CoverTheInputInOrderPastThePositionWrap) {
    // 196625 bytes: the 16-bit position wraps three times, and the last stretch is a short one of
    // 17 bytes.
    std::vector<std::uint8_t> bytes = random_bytes(3 * 65536 + 17, 7);
    // Random bytes before this point may end in an instruction that swallows some of the first
    // nops. Six of them lie before offset 65536, which lets the rows fall back into step so that
    // one starts exactly there.
    std::fill(bytes.begin() + 65530, bytes.begin() + 65545, 0x90);
    std::vector<std::string> lines;
    // Only the lines are copied out. The echo, text and line pointers inside these rows are stale
    // by now, so the loop uses their numbers alone and takes the text from lines.
    const std::vector<vorn_row> rows = copy_of_rows(bytes, lines);
    ASSERT_FALSE(rows.empty());
    std::size_t next = 0;
    bool found_wrap = false;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // next is the sum of the lengths so far, so equality rules out both a gap and an overlap.
        // Rows of at least one byte also mean the listing cannot stand still.
        ASSERT_EQ(rows[i].offset, next) << lines[i];
        ASSERT_GE(rows[i].length, 1u);
        next += rows[i].length;
        if (rows[i].has_position) {
            char position[8];
            // Offset 65535 gives 0000 and offset 65536 gives 0001. Four digits, the blank and the
            // terminating null take six of the eight characters.
            std::snprintf(position, sizeof position, "%04zx ", (rows[i].offset + 1) & 0xFFFF);
            ASSERT_EQ(lines[i].substr(0, 5), position) << "row " << i;
        }
        // This stays false if no row starts at 65536, so a row lying across the wrap fails the
        // test as well. The rfind from index 0 is a test for a prefix.
        if (rows[i].offset == 65536) found_wrap = lines[i].rfind("0001 90 nop ", 0) == 0;
    }
    EXPECT_EQ(next, bytes.size());
    EXPECT_TRUE(found_wrap) << "the row of byte 65537 shows position 0001";
    // Joins the rows of the C API and compares them with the body of the C++ listing, so both
    // paths must break the same input into the same lines.
    EXPECT_EQ(api_rows_joined(bytes), rows_only(bytes));
}

// A run of prefixes longer than any buffer of the library is one row.
TEST(Rows, AVeryLongPrefixRunIsOneRow) {
    std::vector<std::uint8_t> bytes(300000, 0x66);
    bytes.push_back(0x90);
    vorn_rows* rows = vorn_rows_new(bytes.data(), bytes.size());
    vorn_row row;
    ASSERT_EQ(vorn_rows_next(rows, &row), VORN_OK);
    EXPECT_EQ(row.length, bytes.size());
    // Two hex digits for each byte: 300001 bytes give an echo of 600002 characters, with nothing
    // cut off or left out.
    EXPECT_EQ(std::strlen(row.echo), 2 * bytes.size());
    EXPECT_STREQ(row.text, "nop");
    EXPECT_EQ(vorn_rows_next(rows, &row), VORN_END);
    vorn_rows_free(rows);
}

// Reports the end of the input at once. It serves as a valid read callback where a different
// argument is the one to be refused.
long read_nothing(void*, unsigned char*, std::size_t) {
    return 0;
}

TEST(Api, BadArgumentsAreRefused) {
    const unsigned char byte = 0x90;
    std::string out;
    struct Call {
        const char* what;
        int status;
    };
    vorn_row row;
    std::size_t target = 0;
    long long displacement = 0;
    // A real handle, so that in the calls with a NULL second argument only that argument is wrong.
    // No row has been read from it yet, so the target and displacement calls also show that a bad
    // argument is reported ahead of VORN_END.
    vorn_rows* rows = vorn_rows_new(&byte, 1);
    // All the calls run while the array is initialized, in the order written, and the list calls
    // with a write callback share out. The loop then only compares the statuses.
    const Call calls[] = {
        {"NULL buffer with a size", vorn_list_bytes(nullptr, 1, 0, append_to_string, &out)},
        {"NULL write callback", vorn_list_bytes(&byte, 1, 0, nullptr, nullptr)},
        {"unknown flag", vorn_list_bytes(&byte, 1, 8, append_to_string, &out)},
        {"stream: NULL read callback",
         vorn_list_stream(nullptr, nullptr, 0, append_to_string, &out)},
        {"stream: NULL write callback",
         vorn_list_stream(read_nothing, nullptr, 0, nullptr, nullptr)},
        {"stream: unknown flag",
         vorn_list_stream(read_nothing, nullptr, 0x100, append_to_string, &out)},
        {"rows: NULL rows", vorn_rows_next(nullptr, &row)},
        {"rows: NULL row", vorn_rows_next(rows, nullptr)},
        {"target: NULL rows", vorn_rows_target(nullptr, &target)},
        {"target: NULL target", vorn_rows_target(rows, nullptr)},
        {"displacement: NULL rows", vorn_rows_displacement(nullptr, &displacement)},
        {"displacement: NULL displacement", vorn_rows_displacement(rows, nullptr)},
    };
    for (const Call& c : calls)
        EXPECT_EQ(c.status, VORN_BAD_ARGUMENT) << c.what;
    EXPECT_EQ(out, "") << "nothing is written for a refused call";
    EXPECT_EQ(vorn_rows_new(nullptr, 1), nullptr);
    EXPECT_EQ(vorn_rows_new_at(nullptr, 1, 0), nullptr);
    // The buffer has one byte, so 2 is the first start that is refused. A start equal to the size
    // is allowed and gives no rows, as FromAnyOffsetCountInTheWholeBuffer checks.
    EXPECT_EQ(vorn_rows_new_at(&byte, 1, 2), nullptr) << "a start past the end";
    vorn_rows_free(rows);
    vorn_rows_free(nullptr);

    // An empty input is no error.
    EXPECT_EQ(vorn_list_bytes(nullptr, 0, 0, append_to_string, &out), VORN_OK);
    // The check above left out empty, so this compares the whole output: an empty input gives the
    // same text as the C++ listing of no bytes.
    EXPECT_EQ(out, vorn::list_bytes({}));
    vorn_rows* none = vorn_rows_new(nullptr, 0);
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(vorn_rows_next(none, &row), VORN_END);
    vorn_rows_free(none);
}

struct CountingWriter {
    std::size_t calls = 0;
    // The default is a count that is not reached in practice, so a writer left as it is accepts
    // each block.
    std::size_t fail_at = SIZE_MAX; // the call that fails, from 1
    std::size_t largest = 0;
    std::string text;
};

int count_writes(void* context, const char* bytes, std::size_t size) {
    auto* w = static_cast<CountingWriter*>(context);
    // The count goes up before the comparison, so calls includes the refused call, and with
    // fail_at 3 two blocks are accepted. The refused block is not added to text, and later calls
    // would be refused too.
    if (++w->calls >= w->fail_at) return -1;
    w->largest = std::max(w->largest, size);
    w->text.append(bytes, size);
    return 0;
}

TEST(Api, ListingIsHandedOutInLargeBlocks) {
    const std::vector<std::uint8_t> bytes = random_bytes(1 << 20, 3);
    CountingWriter w;
    ASSERT_EQ(vorn_list_bytes(bytes.data(), bytes.size(), 0, count_writes, &w), VORN_OK);
    EXPECT_EQ(w.text, vorn::list_bytes(bytes));
    // The bound allows one call for each full 64 KiB of text and two more for partial blocks. A
    // listing of 10 MiB may take at most 162 calls; a call for each row would far exceed that.
    EXPECT_LE(w.calls, w.text.size() / (64 * 1024) + 2) << w.text.size() << " bytes";
}

TEST(Api, AFailingWriteStopsTheListing) {
    const std::vector<std::uint8_t> bytes = random_bytes(1 << 20, 4);
    // 1 refuses the very first block; 3 refuses one in the middle of the listing, after two have
    // been accepted.
    for (std::size_t fail_at : {1u, 3u}) {
        CountingWriter w;
        w.fail_at = fail_at;
        EXPECT_EQ(vorn_list_bytes(bytes.data(), bytes.size(), 0, count_writes, &w),
                  VORN_WRITE_ERROR);
        EXPECT_EQ(w.calls, fail_at) << "no block is offered after a refused one";
        // The counter has to start from zero again, or the calls of the buffer listing would be
        // added to those of the stream listing.
        w = CountingWriter{};
        w.fail_at = fail_at;
        ChunkedInput in{bytes, 4096};
        EXPECT_EQ(vorn_list_stream(read_chunks, &in, 0, count_writes, &w), VORN_WRITE_ERROR);
        EXPECT_EQ(w.calls, fail_at);
    }
}

// The offset inside in is the progress of the whole input. Once it reaches fail_after, each read
// returns failure, which may be a negative value or, to test the check on counts, one larger than
// the buffer.
struct FailingRead {
    ChunkedInput in;
    std::size_t fail_after; // bytes handed out before the failure
    long failure = -1;
};

long read_then_fail(void* context, unsigned char* buffer, std::size_t capacity) {
    auto* r = static_cast<FailingRead*>(context);
    if (r->in.offset >= r->fail_after) return r->failure;
    // The capacity is cut down so that the failure comes after exactly fail_after bytes. With
    // blocks of 7 and a limit of 40, five reads give 35 bytes, the sixth gives 5 and the seventh
    // fails.
    return read_chunks(&r->in, buffer, std::min(capacity, r->fail_after - r->in.offset));
}

TEST(Api, AFailingReadListsWhatCameBeforeIt) {
    const std::vector<std::uint8_t> bytes(100, 0x90);
    FailingRead r{{bytes, 7}, 40};
    std::string out;
    EXPECT_EQ(vorn_list_stream(read_then_fail, &r, 0, append_to_string, &out), VORN_READ_ERROR);
    // The output equals a complete listing of the first 40 bytes, closing line included: a failed
    // read ends the listing in the normal way and shows only in the status.
    EXPECT_EQ(out, vorn::list_bytes(std::span(bytes).first(40)));

    // A count beyond the buffer is a failed read, never a walk past the buffer's end.
    FailingRead oversized{{bytes, 7}, 0, 1L << 30};
    // With fail_after 0 the first read already returns the oversized count, so no byte counts as
    // read and the output must be the listing of an empty input.
    out.clear();
    EXPECT_EQ(vorn_list_stream(read_then_fail, &oversized, 0, append_to_string, &out),
              VORN_READ_ERROR);
    EXPECT_EQ(out, vorn::list_bytes({}));

    // When both fail, the write error is the one reported.
    FailingRead both{{bytes, 7}, 40};
    CountingWriter w;
    // The first block offered is refused, so the write fails whether it is offered before or after
    // the read has failed.
    w.fail_at = 1;
    EXPECT_EQ(vorn_list_stream(read_then_fail, &both, 0, count_writes, &w), VORN_WRITE_ERROR);
}

TEST(Api, FlagsChooseTheForm) {
    const std::vector<std::uint8_t> bytes = {0x90, 0xD6};
    const Listed file = api_list_bytes(bytes);
    const Listed terminal = api_list_bytes(bytes, VORN_TERMINAL | VORN_UTF8);
    const Listed rows = api_list_bytes(bytes, VORN_ROWS_ONLY | VORN_TERMINAL);
    EXPECT_EQ(file.text, vorn::list_bytes(bytes));
    // Without VORN_UTF8 the accented letter is the single byte 82; with it, the two bytes C3 A9.
    // The hex escape ends where it should because the t after it is not a hex digit.
    EXPECT_NE(file.text.find("V.B\x82ta"), std::string::npos);
    EXPECT_NE(terminal.text.find("V.B\xC3\xA9ta"), std::string::npos);
    // ESC [30G moves the cursor to column 30 on a terminal. Without VORN_TERMINAL that move is
    // absent, which is why the data rows in row_cases have their text directly after the echo.
    EXPECT_NE(terminal.text.find("\n0001 90 \x1b[30Gnop \n0002 D6\x1b[30G"), std::string::npos);
    // The whole text is compared, so this also proves that neither banner nor closing line is
    // there and that the last row gets its line end.
    EXPECT_EQ(rows.text, "0001 90 \x1b[30Gnop \n0002 D6\x1b[30Gdc.b $d6\n");
    EXPECT_NE(api_list_bytes(bytes, VORN_UTF8).text.find("V.B\xC3\xA9ta\x20"), std::string::npos);
}

TEST(Api, VersionIsTheProjectVersion) {
    EXPECT_STREQ(vorn_version(), VORN_EXPECTED_VERSION);
    EXPECT_STREQ(VORN_VERSION_STRING, VORN_EXPECTED_VERSION);
    char from_macros[32];
    std::snprintf(from_macros, sizeof from_macros, "%d.%d.%d", VORN_VERSION_MAJOR,
                  VORN_VERSION_MINOR, VORN_VERSION_PATCH);
    EXPECT_STREQ(from_macros, VORN_EXPECTED_VERSION);
    // Two decimal digits each for minor and patch: 1.2.3 would give 10203, so the numbers order
    // like the versions as long as both stay below 100.
    EXPECT_EQ(VORN_VERSION_NUMBER,
              VORN_VERSION_MAJOR * 10000 + VORN_VERSION_MINOR * 100 + VORN_VERSION_PATCH);
}

TEST(Api, EveryStatusHasItsOwnText) {
    const int statuses[] = {VORN_OK,           VORN_READ_ERROR, VORN_WRITE_ERROR,
                            VORN_BAD_ARGUMENT, VORN_END,        VORN_NO_MEMORY};
    std::vector<std::string> texts;
    for (int status : statuses) {
        const char* text = vorn_status_text(status);
        ASSERT_NE(text, nullptr);
        // The text for -1 is the one for unknown statuses, so a known status that fell through to
        // it is caught here.
        EXPECT_NE(std::string(text), vorn_status_text(-1)) << status;
        texts.emplace_back(text);
    }
    EXPECT_STREQ(vorn_status_text(VORN_READ_ERROR), "the read callback failed");
    // std::unique only finds equal neighbours, so the texts have to be sorted before the check for
    // duplicates.
    std::sort(texts.begin(), texts.end());
    EXPECT_EQ(std::unique(texts.begin(), texts.end()), texts.end()) << "two statuses share a text";
    for (int unknown : {-1, 6, 1000})
        EXPECT_STREQ(vorn_status_text(unknown), "unknown status");
}

// The rows from an offset are those of a listing of the bytes from there, with the offsets and
// positions of the whole buffer, also where the position wraps at 16 bits.
TEST(Rows, FromAnyOffsetCountInTheWholeBuffer) {
    const std::vector<std::uint8_t> bytes = random_bytes(150000, 8);
    std::mt19937 gen(9);
    // Both ends of the input and the offsets around the 16-bit wrap are always tried; the random
    // starts below mostly fall in the middle of some instruction. The last entry leaves no bytes
    // at all.
    std::vector<std::size_t> starts = {0, 1, 65535, 65536, 65537, bytes.size() - 1, bytes.size()};
    for (int i = 0; i < 40; ++i)
        starts.push_back(gen() % bytes.size());
    for (const std::size_t start : starts) {
        const std::span<const std::uint8_t> rest = std::span(bytes).subspan(start);
        std::vector<std::string> lines, rest_lines;
        vorn_rows* from = vorn_rows_new_at(bytes.data(), bytes.size(), start);
        vorn_rows* alone = vorn_rows_new(rest.data(), rest.size());
        ASSERT_NE(from, nullptr);
        vorn_row a, b;
        int rows = 0;
        for (;; ++rows) {
            // Both handles advance in step, so row n of one is compared with row n of the other,
            // and they must also end at the same call.
            const int sa = vorn_rows_next(from, &a), sb = vorn_rows_next(alone, &b);
            ASSERT_EQ(sa, sb) << "from " << start << ", row " << rows;
            if (sa != VORN_OK) break;
            ASSERT_EQ(a.offset, b.offset + start);
            ASSERT_EQ(a.length, b.length);
            ASSERT_STREQ(a.text, b.text);
            std::string want = b.line;
            if (b.has_position) {
                char position[8];
                std::snprintf(position, sizeof position, "%04zx", (a.offset + 1) & 0xFFFF);
                // Only the four position digits may differ between the two lines. From start 65535
                // the first row shows 0000 in the whole buffer but 0001 when the rest is listed
                // alone.
                want.replace(0, 4, position);
            }
            ASSERT_EQ(std::string(a.line), want) << "from " << start << ", row " << rows;
            if (rows > 300) break; // enough of each; the whole rest is the case of start 0
        }
        if (start == bytes.size()) {
            EXPECT_EQ(rows, 0);
        }
        vorn_rows_free(from);
        vorn_rows_free(alone);
    }
}

// A row's relative branch: where it lands in the buffer and its displacement, or none.
struct Branch {
    // In the table {4, 2} is a target with its displacement, {{}, 127} a displacement whose target
    // lies outside the buffer, and {} a row with neither.
    std::optional<std::size_t> target;
    std::optional<long long> displacement;
};

struct TargetCase {
    const char* name;
    std::vector<std::uint8_t> bytes;
    std::vector<Branch> rows; // row by row
};

// A displacement counts from the end of its row. In NearCallAndJumpBack the call at offset 1 ends
// at 4, and 4 - 3 gives target 1; the jump ends at 7, and 7 - 7 gives 0. A target equal to the
// size is already outside: the last row of OutsideTheBufferOnlyTheDisplacement ends at 14 with
// displacement 0 and has none.
const std::vector<TargetCase> target_cases = {
    {"ShortToItself", {0xEB, 0xFE}, {{0, -2}}},
    {"ShortForwardAndConditional", {0x74, 0x02, 0x90, 0x90, 0x90}, {{4, 2}, {}, {}, {}}},
    {"NearCallAndJumpBack", {0x90, 0xE8, 0xFD, 0xFF, 0xE9, 0xF9, 0xFF}, {{}, {1, -3}, {0, -7}}},
    {"OperandSizeWidensTheDisplacement", {0x66, 0xE9, 0x00, 0x00, 0x00, 0x00, 0x90}, {{6, 0}, {}}},
    {"LoopsAndJcxz",
     {0xE2, 0xFE, 0xE3, 0xFC, 0xE0, 0x00, 0xE1, 0x00, 0x90},
     {{0, -2}, {0, -4}, {6, 0}, {8, 0}, {}}},
    {"TwoByteConditionals",
     {0x0F, 0x84, 0x00, 0x00, 0x66, 0x0F, 0x85, 0xF5, 0xFF, 0xFF, 0xFF},
     {{4, 0}, {0, -11}}},
    {"PrefixedBranch", {0x26, 0xEB, 0xFD}, {{0, -3}}},
    // A target outside the buffer has no offset in it, but its displacement is known: a
    // window of a larger input reaches it from there.
    {"OutsideTheBufferOnlyTheDisplacement",
     {0xE9, 0x00, 0x80, 0xEB, 0x7F, 0x7C, 0x80, 0xE8, 0xFF, 0x7F, 0xE2, 0xF3, 0xEB, 0x00},
     {{{}, -32768}, {{}, 127}, {{}, -128}, {{}, 32767}, {{}, -13}, {{}, 0}}}, // -1, then 14
    {"ThirtyTwoBitsFarForwardAndBack",
     {0x66, 0xE9, 0x00, 0x00, 0x10, 0x00, 0x66, 0xE8, 0x00, 0x00, 0x00, 0x80, 0x66, 0x0F,
      0x8C, 0xFF, 0xFF, 0xFF, 0x7F, 0x66, 0xE9, 0xE7, 0xFF, 0xFF, 0xFF, 0x66, 0xEB, 0xE4},
     {{{}, 0x100000},
      {{}, -0x80000000LL},
      {{}, 0x7FFFFFFF},
      {0, -25},
      {0, -28}}}, // 66 leaves a short displacement at one byte
    {"IndirectAndFarBranchesHaveNone",
     {0xFF, 0xE0, 0xEA, 0x00, 0x00, 0x00, 0x00, 0xFF, 0x16, 0x00, 0x00},
     {{}, {}, {}}},
    {"CutShortByTheEndHasNone", {0x90, 0xE8, 0x00}, {{}, {}}},
    {"ThirtyTwoBitsCutShortHasNone", {0x66, 0xE9, 0xF0, 0xFF, 0xFF}, {{}}},
    {"ShortCutShortHasNone", {0x75}, {{}}},
    {"NotABranch", {0xB8, 0x00, 0x00, 0xCD, 0x21}, {{}, {}}},
};

void PrintTo(const TargetCase& c, std::ostream* os) {
    *os << c.name;
}

class Targets : public testing::TestWithParam<TargetCase> {};

TEST_P(Targets, OfEachRow) {
    const TargetCase& c = GetParam();
    vorn_rows* rows = vorn_rows_new(c.bytes.data(), c.bytes.size());
    std::size_t target = 0;
    long long displacement = 0;
    // Before the first row there is nothing to answer for, and the status is the same VORN_END
    // that a row without a branch gives.
    EXPECT_EQ(vorn_rows_target(rows, &target), VORN_END) << "before the first row";
    EXPECT_EQ(vorn_rows_displacement(rows, &displacement), VORN_END) << "before the first row";
    vorn_row row;
    for (std::size_t i = 0; i < c.rows.size(); ++i) {
        ASSERT_EQ(vorn_rows_next(rows, &row), VORN_OK) << "row " << i;
        EXPECT_EQ(api_target(rows), c.rows[i].target) << row.line;
        // Each value is checked twice, from the library's call and from the row as listed, so a
        // table entry must agree with both.
        EXPECT_EQ(target_in_text(row, c.bytes.size()), c.rows[i].target) << row.line;
        EXPECT_EQ(api_displacement(rows), c.rows[i].displacement) << row.line;
        EXPECT_EQ(displacement_in_text(row), c.rows[i].displacement) << row.line;
    }
    EXPECT_EQ(vorn_rows_next(rows, &row), VORN_END);
    EXPECT_EQ(vorn_rows_target(rows, &target), VORN_END) << "after the last row";
    EXPECT_EQ(vorn_rows_displacement(rows, &displacement), VORN_END) << "after the last row";
    vorn_rows_free(rows);
}

INSTANTIATE_TEST_SUITE_P(Api, Targets, testing::ValuesIn(target_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// On random input every target and displacement is the one that the row's text names, and
// every row whose text names one has it. The displacement is there exactly when the target is
// or falls outside the input, and the target is the row's end plus the displacement.
TEST(Rows, TargetsAgreeWithTheTextsOnRandomInput) {
    for (unsigned seed = 20; seed < 24; ++seed) {
        const std::vector<std::uint8_t> bytes = random_bytes(100000, seed);
        std::size_t with_target = 0, outside = 0;
        for (const RowSeen& row : api_rows_seen(bytes)) {
            ASSERT_EQ(row.target, row.target_in_text) << row.line;
            ASSERT_EQ(row.displacement, row.displacement_in_text) << row.line;
            if (!row.displacement) {
                ASSERT_FALSE(row.target) << row.line;
                continue;
            }
            // The sum is signed because a branch may land before the buffer: a row ending at 12
            // with displacement -13 gives -1, which would wrap to a huge value in std::size_t and
            // hide on which side it fell.
            const long long to =
                static_cast<long long>(row.offset + row.length) + *row.displacement;
            const bool inside = to >= 0 && to < static_cast<long long>(bytes.size());
            ASSERT_EQ(row.target.has_value(), inside) << row.line;
            if (inside) {
                ASSERT_EQ(static_cast<long long>(*row.target), to) << row.line;
            }
            with_target += inside;
            outside += !inside;
        }
        // These lower bounds keep the test from passing without having checked anything, as it
        // would if no row reported a branch.
        EXPECT_GT(with_target, 1000u) << "random code is full of branches";
        EXPECT_GT(outside, 20u) << "some of them land outside the input";
    }
}

// A callback that throws: the exception reaches the caller, and the library calls neither
// callback again on its way out (the writer's last flush included).
struct ThrowingCallbacks {
    // One object serves as context for both callbacks of a stream listing, so a write that follows
    // a throwing read is counted as well.
    int writes = 0, reads = 0;
    bool thrown = false;
    int calls_after_throw = 0;
    bool throw_on_write = true;
};

int write_then_throw(void* context, const char*, std::size_t) {
    auto* c = static_cast<ThrowingCallbacks*>(context);
    // Counted before anything is thrown, so the call that throws is not itself taken for a later
    // one.
    if (c->thrown) ++c->calls_after_throw;
    ++c->writes;
    if (c->throw_on_write) {
        c->thrown = true;
        throw std::runtime_error("write");
    }
    return 0;
}

long read_then_throw(void* context, unsigned char* buffer, std::size_t capacity) {
    auto* c = static_cast<ThrowingCallbacks*>(context);
    if (c->thrown) ++c->calls_after_throw;
    // The first read succeeds with up to 1000 nops, so rows may be waiting to be written when the
    // second read throws. That is the case in which a flush on the way out would show.
    if (++c->reads == 2) {
        c->thrown = true;
        throw std::runtime_error("read");
    }
    std::memset(buffer, 0x90, std::min<std::size_t>(capacity, 1000));
    return static_cast<long>(std::min<std::size_t>(capacity, 1000));
}

TEST(Api, ACallbackThatThrowsIsNotCalledAgain) {
    const std::vector<std::uint8_t> bytes = random_bytes(1 << 20, 5);
    ThrowingCallbacks c;
    EXPECT_THROW(vorn_list_bytes(bytes.data(), bytes.size(), 0, write_then_throw, &c),
                 std::runtime_error);
    EXPECT_EQ(c.writes, 1);
    EXPECT_EQ(c.calls_after_throw, 0);

    ThrowingCallbacks r;
    // The writer must only count here; if it threw too, the test could end with the exception of
    // the write instead of that of the read.
    r.throw_on_write = false;
    EXPECT_THROW(vorn_list_stream(read_then_throw, &r, 0, write_then_throw, &r),
                 std::runtime_error);
    EXPECT_EQ(r.reads, 2);
    EXPECT_EQ(r.calls_after_throw, 0) << "not even the flush of what was listed";
}

// Each thread lists its own inputs in all three ways, over and over, while the others do too.
TEST(Api, ListingsInSeveralThreadsAreEachCorrect) {
    constexpr int threads = 8;
    std::vector<std::vector<std::uint8_t>> inputs;
    std::vector<std::string> expected;
    for (int t = 0; t < threads; ++t) {
        // Both size and seed differ from thread to thread, from 20000 up to 26979 bytes, so output
        // that strayed from one listing into another would not go unnoticed.
        inputs.push_back(random_bytes(20000 + 997 * static_cast<std::size_t>(t), 100 + t));
        expected.push_back(vorn::list_bytes(inputs.back()));
    }
    // Each thread writes only its own element, which needs no lock. That holds for int but not for
    // std::vector<bool>, whose elements share bytes.
    std::vector<int> failures(threads, 0);
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t)
        pool.emplace_back([&, t] {
            // t is captured by value because the loop goes on changing it while the threads run;
            // the vectors are captured by reference and outlive the threads.
            const std::string body = rows_only(inputs[t]);
            for (int round = 0; round < 20; ++round) {
                failures[t] += api_list_bytes(inputs[t]).text != expected[t];
                // The block size runs from 1000 to 1019, so each round cuts the input at different
                // places, and the text must not depend on where.
                failures[t] += api_list_stream(inputs[t], 1000 + round).text != expected[t];
                failures[t] += api_rows_joined(inputs[t]) != body;
            }
        });
    // The joins must come before the failures are read, as they make the threads' writes visible
    // here, and before pool is destroyed, since destroying a joinable std::thread ends the
    // program.
    for (auto& th : pool)
        th.join();
    for (int t = 0; t < threads; ++t)
        EXPECT_EQ(failures[t], 0) << "thread " << t;
}

} // namespace
