// The Windows side of the command line, cross-built and run under Wine: names in WTF-8, the
// console sink against a console model, and the file calls on real files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>
#include <windows.h>

#include "../screen_fixture.hpp"
#include "cli/platform.hpp"
#include "cli/program.hpp"
#include "cli/windows_args.hpp"
#include "cli/windows_console.hpp"
#include "cli/windows_files.hpp"
#include "cli/windows_text.hpp"
#include "listing/listing.hpp"
#include "vorn.h"

using namespace std::string_literals;
using vorn::windows::from_wtf8;
using vorn::windows::to_wtf8;

namespace {

// ---- Names -------------------------------------------------------------------------------

struct NameCase {
    // The name as Windows holds it, in 16-bit units, so a unit from D800 to DFFF can stand alone.
    std::wstring wide;
    // The same name in WTF-8. A lone surrogate takes the three-byte form: D800 is 1101 100000
    // 000000 in bits, which gives ED A0 80.
    std::string bytes;
};

// Each name goes to bytes and back, so a pair of surrogates has to come out as one four-byte
// sequence and a lone surrogate has to survive the round trip.
TEST(Names, TurnIntoWtf8AndBackUnchanged) {
    const NameCase cases[] = {
        {L"hello.com", "hello.com"},
        {L"dir\\sub/x.exe", "dir\\sub/x.exe"},
        {L"caf\u00e9.com", "caf\xC3\xA9.com"},
        {L"\u65e5\u672c.com", "\xE6\x97\xA5\xE6\x9C\xAC.com"},
        {L"\U0001F600.com", "\xF0\x9F\x98\x80.com"},   // a surrogate pair: four bytes
        {L"a\xD800z", "a\xED\xA0\x80z"},               // a lone high surrogate
        {L"\xDFFF", "\xED\xBF\xBF"},                   // a lone low surrogate
        {L"x\xDBFF", "x\xED\xAF\xBF"},                 // a high one at the very end
        {L"\xDC00\xD800", "\xED\xB0\x80\xED\xA0\x80"}, // reversed: two lone ones
        {L"\x7f\x80\x7ff\x800\xffff", "\x7F\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF"},
    };
    // The way back starts from the expected bytes, not from what to_wtf8 gave, so an error in one
    // direction cannot hide an error in the other.
    for (const NameCase& c : cases) {
        EXPECT_EQ(to_wtf8(c.wide), c.bytes);
        std::optional<std::wstring> back = from_wtf8(c.bytes);
        // Ends the test before the dereference below, which would be undefined on an empty
        // optional.
        ASSERT_TRUE(back.has_value()) << c.bytes;
        EXPECT_TRUE(*back == c.wide) << c.bytes;
    }
}

// The refused forms are overlong ones (C0 AF and E0 80 AF both spell a slash), bytes that start
// nothing (FF, and 80, which only continues), a sequence cut short, a value past U+10FFFF (F4 90
// 80 80 would be 110000), a lead byte followed by an ASCII character, and a five-byte form.
TEST(Names, BytesThatNoNameGivesAreRefused) {
    for (const std::string& bytes : {"\xC0\xAF"s, "\xE0\x80\xAF"s, "\xFF"s, "\x80"s, "a\xE6\x97"s,
                                     "\xF4\x90\x80\x80"s, "\xC3("s, "\xF8\x88\x80\x80\x80"s})
        EXPECT_FALSE(from_wtf8(bytes).has_value()) << testing::PrintToString(bytes);
}

// A decoder has to carry an unfinished sequence from one call to the next. The text has sequences
// of one to four bytes and a lone surrogate, so the cuts fall at each place inside each length.
TEST(Names, StreamDecodesTheSameWhereverItIsCut) {
    const std::string bytes = "V.B\xC3\xA9ta \xE6\x97\xA5 \xF0\x9F\x98\x80 \xED\xA0\x80!";
    std::wstring whole;
    vorn::windows::Wtf8Decoder one;
    one.decode(bytes, whole);
    one.finish(whole);
    // Ties the stream decoder to from_wtf8 first; the loops below then need only compare with this
    // one result.
    ASSERT_TRUE(whole == *from_wtf8(bytes));
    // The 21 bytes give 253 pairs of cuts. Where both cuts are equal, or lie at an end of the
    // text, one of the three blocks is empty, so empty input in the middle of a sequence is
    // covered too.
    for (std::size_t cut = 0; cut <= bytes.size(); ++cut) {
        for (std::size_t second = cut; second <= bytes.size(); ++second) {
            vorn::windows::Wtf8Decoder d;
            std::wstring out;
            d.decode(std::string_view(bytes).substr(0, cut), out);
            d.decode(std::string_view(bytes).substr(cut, second - cut), out);
            d.decode(std::string_view(bytes).substr(second), out);
            // No finish() here: the text ends on a whole character, so nothing may be left waiting
            // after the last block.
            EXPECT_FALSE(d.pending());
            EXPECT_TRUE(out == whole) << "cut at " << cut << " and " << second;
        }
    }
}

// Where from_wtf8 refuses a name outright, the stream goes on after a broken sequence. The cases
// fix how many replacement characters come out: E0 80 AF gives one for the three bytes, C0 AF
// gives two.
TEST(Names, StreamShowsBrokenBytesAsReplacementCharacters) {
    // Some literals are split before a "b" because it is a hex digit, and a \x escape would take
    // it in as part of its number.
    struct Case {
        std::string bytes;
        std::wstring shown;
    } cases[] = {
        {"a\xFF"
         "b",
         L"a\uFFFDb"},
        {"\xC3"
         "b",
         L"\uFFFDb"},                          // a sequence broken off by an ASCII byte
        {"\xE6\x97\xC3\xA9", L"\uFFFD\u00e9"}, // ... by the start of another
        {"\xC0\xAF", L"\uFFFD\uFFFD"},         // C0 starts nothing; AF continues nothing
        {"\xE0\x80\xAF", L"\uFFFD"},           // overlong
        {"ok\xF0\x9F", L"ok\uFFFD"},           // open at the end of the stream
    };
    for (const Case& c : cases) {
        vorn::windows::Wtf8Decoder d;
        std::wstring out;
        d.decode(c.bytes, out);
        // Needed for the last case: F0 9F could still be completed by a later block, so only the
        // end of the stream turns it into a replacement character.
        d.finish(out);
        EXPECT_TRUE(out == c.shown) << testing::PrintToString(c.bytes);
    }
}

// ---- The console sink ------------------------------------------------------------------

// A console screen: text goes in at the cursor and a line end starts the next row, as a
// console with processed output does; every call is logged.
class ConsoleModel final : public vorn::windows::ConsoleDevice {
  public:
    bool write(const wchar_t* text, std::size_t size) override {
        // A failing write returns before anything is logged or drawn, so the log, the rows and the
        // cursor show only writes that succeeded.
        if (fail_with != 0) {
            error = fail_with;
            return false;
        }
        log.push_back("text:" + to_wtf8(std::wstring_view(text, size)));
        for (std::size_t i = 0; i < size; ++i) {
            if (text[i] == L'\n') {
                ++y;
                x = 0;
                continue;
            }
            // The wrap waits for the next character: after the last column is filled x equals
            // columns, and the row changes only when more text comes. A row of exactly 120
            // characters and its line end thus take one row, not two.
            if (x == columns) {
                ++y;
                x = 0;
            }
            if (rows.size() <= y) rows.resize(y + 1);
            // Moving the cursor right leaves a gap in the row; it is filled with blanks only once
            // something is written beyond it. Text written at an earlier column replaces what
            // stood there.
            if (rows[y].size() <= x) rows[y].resize(x + 1, L' ');
            rows[y][x++] = text[i];
        }
        return true;
    }
    // Columns count from 1 here while x counts from 0, so column must be at least 1. A column past
    // the edge becomes the last one: column 30 on a console of 20 gives x = 19.
    void move_to_column(unsigned column) override {
        log.push_back("column:" + std::to_string(column));
        x = (column < columns ? column : columns) - 1;
    }
    unsigned width() override { return static_cast<unsigned>(columns); }

    // Shows the rows from the top down to the cursor's row, even if nothing was written there.
    // After a final line end the last entry is therefore an empty string.
    std::vector<std::string> screen() const {
        std::vector<std::string> shown;
        for (std::size_t i = 0; i <= y; ++i) {
            std::string row = i < rows.size() ? to_wtf8(rows[i]) : "";
            // Blanks at the end cannot be seen on a screen, so they are dropped and do not count
            // in comparisons. For a blank row find_last_not_of gives npos, and npos + 1 is 0,
            // which erases the whole row.
            row.erase(row.find_last_not_of(' ') + 1);
            shown.push_back(row);
        }
        return shown;
    }

    // To be set before the first write, as the wrap and the clamping of moves read it on each
    // call.
    std::size_t columns = 120;
    // The cursor, both counted from 0. x can equal columns while a wrap is still due.
    std::size_t x = 0, y = 0;
    std::vector<std::wstring> rows;
    // One entry for each successful write or move, in call order, as "text:" with the text in
    // WTF-8 or "column:" with the number asked for, before it is clamped.
    std::vector<std::string> log;
    // An errno value that each write shall fail with, or 0 for a console that works.
    int fail_with = 0;
};

// The listing of `bytes` in its console form.
std::string terminal_listing(const std::string& bytes) {
    // The callback gets pieces of the listing and appends them. It captures nothing, so that it
    // can turn into a plain function pointer; the string reaches it through the context argument.
    std::string listing;
    EXPECT_EQ(vorn_list_bytes(
                  reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                  VORN_TERMINAL | VORN_UTF8,
                  [](void* context, const char* data, std::size_t size) {
                      static_cast<std::string*>(context)->append(data, size);
                      return 0;
                  },
                  &listing),
              VORN_OK);
    return listing;
}

// `listing` through a console sink in blocks of `block` bytes (the last block shorter).
void write_in_blocks(const std::string& listing, vorn::windows::ConsoleSink& sink,
                     std::size_t block) {
    // An ASSERT leaves only this function, and only because it returns void. The caller goes on
    // and compares whatever reached the console by then.
    for (std::size_t at = 0; at < listing.size(); at += block)
        ASSERT_TRUE(sink.write(listing.data() + at, std::min(block, listing.size() - at)));
    // The sink may hold back the start of a sequence at the end of a block; finish() sends it out,
    // so the console may be looked at only after this call.
    ASSERT_TRUE(sink.finish());
}

void list_to_console(const std::string& bytes, vorn::windows::ConsoleSink& sink,
                     std::size_t block) {
    write_in_blocks(terminal_listing(bytes), sink, block);
}

// Bytes of a fixed seed.
std::string seeded_bytes(std::size_t size, unsigned seed) {
    std::string bytes(size, '\0');
    // A linear congruential step in unsigned arithmetic, which wraps at 32 bits by definition, so
    // a seed gives the same bytes on each system. From seed 5 the state becomes 1222621274, whose
    // bits 16 to 23 are DF, the first byte.
    for (char& b : bytes)
        b = static_cast<char>((seed = seed * 1103515245u + 12345u) >> 16);
    return bytes;
}

const std::string& console_input = vorn_test::screen_input;

const std::vector<std::string> console_screen = [] {
    std::vector<std::string> rows = vorn_test::screen_rows;
    // The listing ends with a line end, which leaves the cursor on a fresh row, and
    // ConsoleModel::screen() shows that row as well.
    rows.push_back("");
    return rows;
}();

// What a console that is sent the cursor moves shows of a listing in its terminal form: text at
// the cursor, ESC[nG to column n of the cursor's row (or its last column), on the model above.
std::vector<std::string> screen_with_cursor_moves(const std::string& listing, std::size_t columns) {
    ConsoleModel console;
    console.columns = columns;
    std::wstring text;
    vorn::windows::Wtf8Decoder decoder;
    // Takes turns between the text up to the next ESC[ and the move that follows it. It relies on
    // each ESC[ in a listing having a number and a G after it, and does not check for other
    // sequences.
    for (std::size_t at = 0; at < listing.size();) {
        const std::size_t escape = listing.find("\x1b[", at);
        const std::size_t g = escape == std::string::npos ? escape : listing.find('G', escape);
        // With no escape left, escape is npos and the count is far larger than the rest, which
        // substr cuts down to what remains.
        decoder.decode(std::string_view(listing).substr(at, escape - at), text);
        console.write(text.data(), text.size());
        text.clear();
        // The last piece of text has been written by now; the break has to come before the number
        // is parsed, as there is none.
        if (escape == std::string::npos) break;
        // stoul stops at the first character that is no digit, here the G, so the rest of the
        // listing behind it does no harm.
        console.move_to_column(static_cast<unsigned>(std::stoul(listing.substr(escape + 2))));
        at = g + 1;
    }
    return console.screen();
}

// With enough width the sink can put blanks in place of the moves, and then has no need to call
// the console for each row.
TEST(ConsoleSink, ComposesEachRowAsTheScreenShowsItAndWritesManyRowsAtOnce) {
    ConsoleModel console;
    vorn::windows::ConsoleSink sink(console, false);
    // The block is larger than the listing, so the sink gets all of it in a single write.
    list_to_console(console_input, sink, 1 << 20);
    EXPECT_EQ(console.screen(), console_screen);
    // One write for the whole listing: no cursor call, no sequence.
    ASSERT_EQ(console.log.size(), 1u);
    EXPECT_EQ(console.log[0].find('\x1b'), std::string::npos);
    // The blanks stand for the move to column 30: "0001 90 " fills 8 columns and 21 blanks follow,
    // so "nop" starts in column 30.
    EXPECT_NE(console.log[0].find("\n0001 90 " + std::string(21, ' ') + "nop \n0002 8B46FE"),
              std::string::npos);
}

// Rows wider than the console, echoes that wrap, a console narrower than the text column:
// the composed rows and the moves the sink falls back to show what the cursor moves show.
TEST(ConsoleSink, ShowsWhatCursorMovesShowOnConsolesOfAnyWidth) {
    // Fixed bytes, so a failure can be repeated.
    const std::string random = seeded_bytes(6000, 5);
    const struct {
        const char* what;
        std::string bytes;
    } inputs[] = {
        {"the screen input", console_input},
        {"random bytes", random},
        {"a prefix run wider than the console", std::string(150, '\x26') + "\x90"},
        {"echoes that outlast their text",
         std::string(20, '\x26') + "\x90" + std::string(12, '\xF3') + "\xA4"},
        {"echoes of 26 to 34 columns",
         "\x66\x67\xC7\x80\x78\x56\x34\x12\xEF\xBE\xAD\xDE"
         "\x26\x66\x67\xC7\x80\x78\x56\x34\x12\xEF\xBE\xAD\xDE"
         "\x26\x26\x66\x67\xC7\x80\x78\x56\x34\x12\xEF\xBE\xAD\xDE"
         "\xF3\x26\x26\x66\x67\x81\x80\x78\x56\x34\x12\xEF\xBE\xAD\xDE"s},
    };
    // The expected screen comes from replaying the same listing move by move on a model of the
    // same width, so no screens have to be written down for the many widths.
    for (const auto& input : inputs) {
        const std::string listing = terminal_listing(input.bytes);
        // 20 and 29 leave column 30 outside the console, 30 makes it the last column, and the
        // widths above it leave a little or a lot of room for the text.
        for (std::size_t columns : {20u, 29u, 30u, 31u, 33u, 40u, 80u, 120u}) {
            // Blocks of 7 bytes cut through rows and sequences, 4096 cuts a long listing now and
            // then, and 1 << 20 passes it whole.
            for (std::size_t block : {7u, 4096u, 1u << 20}) {
                ConsoleModel console;
                console.columns = columns;
                vorn::windows::ConsoleSink sink(console, false);
                write_in_blocks(listing, sink, block);
                EXPECT_EQ(console.screen(), screen_with_cursor_moves(listing, columns))
                    << input.what << ", " << columns << " columns, blocks of " << block;
                // Compares the two pointers, not the characters; that works because input refers
                // to the very element of inputs. On consoles of 80 columns or more, random bytes
                // must not push the sink back to moves.
                if (columns >= 80 && input.what == inputs[1].what) {
                    std::size_t moves = 0;
                    for (const std::string& call : console.log)
                        moves += call.rfind("column:", 0) == 0;
                    EXPECT_EQ(moves, 0u) << columns << " columns, blocks of " << block;
                }
            }
        }
    }
}

TEST(ConsoleSink, ListsAlikeWhereverTheBlocksAreCut) {
    ConsoleModel whole;
    vorn::windows::ConsoleSink whole_sink(whole, false);
    list_to_console(console_input, whole_sink, 1 << 20);
    // ESC[30G is five bytes long, so blocks of 1 to 4 bytes cut each such sequence, and the longer
    // ones cut at shifting places.
    for (std::size_t block : {1u, 2u, 3u, 4u, 5u, 7u, 11u, 64u}) {
        ConsoleModel console;
        vorn::windows::ConsoleSink sink(console, false);
        list_to_console(console_input, sink, block);
        EXPECT_EQ(console.screen(), console_screen) << "blocks of " << block;
        // Only the moves are compared, not the whole log: text may be split over a different
        // number of writes as long as the screen comes out the same.
        std::string moves, all_moves;
        for (const std::string& call : console.log)
            if (call.rfind("column:", 0) == 0) moves += call + " ";
        for (const std::string& call : whole.log)
            if (call.rfind("column:", 0) == 0) all_moves += call + " ";
        EXPECT_EQ(moves, all_moves) << "blocks of " << block;
    }
}

// The move to column 30 is cut to column 20, where the "n" lands; "op" wraps to the second row,
// and the line end then puts the cursor at the start of the third.
TEST(ConsoleSink, NarrowConsoleGetsItsLastColumn) {
    ConsoleModel console;
    console.columns = 20;
    vorn::windows::ConsoleSink sink(console, false);
    // The 17 bytes are 7 of text, 5 of the sequence and 5 of "nop ", blank and line end included.
    // There is no finish(), so a block that ends with its line has to be on the console when write
    // returns.
    ASSERT_TRUE(sink.write("0001 90\x1b[30Gnop \n", 17));
    EXPECT_EQ(console.x, 0u);
    EXPECT_EQ(console.screen()[0], "0001 90            n");
}

// Only ESC[, up to a few digits, and G is a move. A missing number counts as column 1, an ESC that
// breaks off another is looked at afresh, and what turns out to be no move goes out unchanged.
TEST(ConsoleSink, LeavesOtherEscapesAsText) {
    struct Case {
        std::string bytes;
        std::vector<std::string> log;
    } cases[] = {
        {"a\x1b"
         "b",
         {"text:a\x1b"
          "b"}},
        {"a\x1b[12Xb", {"text:a\x1b[12Xb"}},
        {"a\x1b\x1b[5Gb", {"text:a\x1b", "column:5", "text:b"}},
        {"\x1b[Gb", {"column:1", "text:b"}},
        {"\x1b[1234567Gb",
         {"text:\x1b[123456"
          "7Gb"}},                                  // no console column is that far
        {"end\x1b[3", {"text:end", "text:\x1b[3"}}, // cut by the end of the stream
    };
    for (const Case& c : cases) {
        ConsoleModel console;
        vorn::windows::ConsoleSink sink(console, false);
        ASSERT_TRUE(sink.write(c.bytes.data(), c.bytes.size()));
        // In the last case ESC[3 could still become a move, so it is held back until the stream
        // ends and then comes out as a write of its own.
        ASSERT_TRUE(sink.finish());
        // Writes of no characters are left out, as they change nothing on the screen and the sink
        // is free to make them.
        std::vector<std::string> log;
        for (const std::string& call : console.log)
            if (call != "text:") log.push_back(call);
        EXPECT_EQ(log, c.log) << testing::PrintToString(c.bytes);
    }
}

// With true as the second argument the sink leaves the sequence in the text and makes no call to
// move the cursor.
TEST(ConsoleSink, PassesSequencesToAConsoleThatTakesThem) {
    ConsoleModel console;
    vorn::windows::ConsoleSink sink(console, true);
    ASSERT_TRUE(sink.write("0001 90\x1b[30Gnop \n", 17));
    EXPECT_EQ(console.log, std::vector<std::string>{"text:0001 90\x1b[30Gnop \n"});
}

// A console takes the parts of a sequence in two writes as text: wherever the blocks and the
// sink's writes are cut, each sequence goes out whole, and all of the listing goes out. The
// first row is so long that the end of a write would cut its sequence.
TEST(ConsoleSink, PassedSequencesAreNeverCutBetweenWrites) {
    const std::string random = seeded_bytes(20000, 11);
    const std::string listing = terminal_listing(std::string(32762, '\x26') + "\x90" + random +
                                                 std::string(40000, '\x26') + "\x90" + random);
    // The smallest blocks cut each sequence on the way in. The largest ones leave it to the sink
    // to choose where its own writes end.
    for (std::size_t block : {1u, 7u, 4096u, 65536u, 1u << 20}) {
        ConsoleModel console;
        vorn::windows::ConsoleSink sink(console, true);
        write_in_blocks(listing, sink, block);
        std::string all;
        for (const std::string& call : console.log) {
            // Drops the "text:" in front. A cursor move in the log would leave its own letters
            // here and make the comparison with the listing fail.
            all += call.substr(5);
            // Looks at each ESC within one logged call. If the call ended inside a sequence,
            // substr would give fewer than five characters and the check would fail.
            for (std::size_t escape = call.find('\x1b'); escape != std::string::npos;
                 escape = call.find('\x1b', escape + 1))
                EXPECT_EQ(call.substr(escape, 5), "\x1b[30G") << "blocks of " << block;
        }
        EXPECT_TRUE(all == listing) << "blocks of " << block;
    }
}

// The error has to pass from the console through the sink to the program's status and message.
TEST(ConsoleSink, FailingConsoleIsAWriteError) {
    for (int error : {EPIPE, ENOSPC}) {
        ConsoleModel console;
        console.fail_with = error;
        vorn::windows::ConsoleSink sink(console, false);
        vorn::StringSink err;
        // An input without bytes is enough, because the listing of an empty file is not empty and
        // so still has to be written.
        vorn::MemorySource source{std::span<const std::uint8_t>{}};
        EXPECT_EQ(vorn::run_program(source, "x.com", sink, err, {.terminal = true, .utf8 = true}),
                  vorn::exit_io_error);
        // The sink keeps the console's own error number, from which the message is made.
        EXPECT_EQ(sink.error, error);
        // A reader that went away is no error worth a message, as on POSIX.
        EXPECT_EQ(err.text, error == EPIPE
                                ? ""
                                : "vorn: error writing standard output: No space left on device\n");
    }
}

// ---- Files -------------------------------------------------------------------------------

std::string read_all(vorn::InputSource& source, std::size_t block) {
    std::string bytes;
    std::vector<std::uint8_t> buffer(block);
    for (;;) {
        // A count above 0 may be smaller than the buffer, so only n bytes are taken. 0 is the end
        // of the input, and a negative value is a failure.
        long n = source.read(buffer.data(), buffer.size());
        if (n <= 0) {
            // A failed read marks the test as failed but still returns the bytes read so far, so
            // the caller's comparison shows how far it came.
            EXPECT_EQ(n, 0);
            return bytes;
        }
        bytes.append(buffer.begin(), buffer.begin() + n);
    }
}

// A fresh folder in the temporary folder, removed with the object.
class Folder {
  public:
    Folder() {
        // create_directory returns false if the folder is already there; the loop then tries the
        // next counter value, so two objects never share a folder. Other errors throw.
        do {
            path_ = std::filesystem::temp_directory_path() /
                    (L"vorn-test-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                     std::to_wstring(GetTickCount64()) + L"-" + std::to_wstring(counter_++));
        } while (!std::filesystem::create_directory(path_));
    }
    ~Folder() {
        // The overload with an error code does not throw on file system errors, which a destructor
        // must not let out. A folder that cannot be removed is left behind.
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    // The file `name` holding `bytes`; empty if the system cannot hold such a name.
    std::filesystem::path file(const std::wstring& name, const std::string& bytes) const {
        std::filesystem::path p = path_ / name;
        // A share mode of 0 keeps the file closed to others while h is open. CREATE_ALWAYS empties
        // a file that exists, but a folder within the name has to be there already.
        HANDLE h = CreateFileW(p.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        if (h == INVALID_HANDLE_VALUE) return {};
        DWORD done = 0;
        // WriteFile can succeed with fewer bytes than asked for, so the count is checked too; a
        // file written in part is reported like one that could not be made.
        const bool written =
            WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &done, nullptr) &&
            done == bytes.size();
        CloseHandle(h);
        return written ? p : std::filesystem::path();
    }
    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
    // Shared by all objects of the process, so that folders made within one tick of the clock
    // still get different names.
    static inline int counter_ = 0;
};

// Bytes that text mode would change or stop at: line ends in both orders, 1A in the middle and at
// the end. The s suffix keeps the 00 in the string, which would otherwise end after three bytes.
const std::string awkward_bytes = "\x0D\x0A\x1A\x00\x82\xFF\x0A\x0D\x1A"s;

TEST(Files, OpenAnyNameAndReadItsBytesUnchanged) {
    Folder folder;
    for (const std::wstring& name : {L"plain.com"s, L"caf\u00e9 \u65e5\u672c \U0001F600.com"s,
                                     L"lone \xD800 surrogate.com"s, L"semi;colon & 'quote'.bin"s}) {
        std::filesystem::path p = folder.file(name, awkward_bytes);
        if (p.empty()) {
            // Wine keeps names as UTF-8 on the Unix side, which holds no lone surrogate; NTFS does.
            std::cout << "not tested: this system holds no file named " << to_wtf8(name) << "\n";
            continue;
        }
        // The nine bytes come one at a time, in three full blocks, or in a single short read, and
        // each time a read of 0 has to follow.
        for (std::size_t block : {1u, 3u, 4096u}) {
            // The path makes the trip through WTF-8 that a name on the command line makes, so an
            // error in either conversion shows up as a file that is not found.
            auto source = vorn::open_input(to_wtf8(p.native()).c_str());
            ASSERT_NE(source, nullptr) << to_wtf8(name);
            EXPECT_EQ(read_all(*source, block), awkward_bytes) << to_wtf8(name);
        }
    }
}

TEST(Files, EitherSlashSeparatesFolders) {
    Folder folder;
    std::filesystem::create_directory(folder.path() / L"sub");
    ASSERT_FALSE(folder.file(L"sub\\x.com", "\x90").empty());
    const std::string base = to_wtf8(folder.path().native());
    // The base has the system's own backslashes, so the tails with a forward slash are also paths
    // of mixed kinds.
    for (const std::string& tail :
         {"\\sub\\x.com"s, "/sub/x.com"s, "\\sub/x.com"s, "/sub\\x.com"s}) {
        auto source = vorn::open_input((base + tail).c_str());
        ASSERT_NE(source, nullptr) << tail;
        EXPECT_EQ(read_all(*source, 16), "\x90");
    }
}

// A folder has to be refused when it is opened and not at the first read, in each spelling. The
// last name ends in the middle of a sequence, so it has no wide form to look for.
TEST(Files, DirectoriesMissingFilesAndNoNamesCannotBeOpened) {
    Folder folder;
    const std::string base = to_wtf8(folder.path().native());
    for (const std::string& name :
         {base, base + "\\", base + "/.", base + "\\missing.com", ""s, "caf\xC3"s /* no UTF-8 */})
        EXPECT_EQ(vorn::open_input(name.c_str()), nullptr) << name;
}

TEST(Files, LongPathsTakeTheLongForm) {
    // 309 characters, past the 260 that plain Windows paths are limited to.
    const std::wstring deep = L"C:\\" + std::wstring(300, L'd') + L"\\x.com";
    EXPECT_TRUE(vorn::windows::long_path(deep) == L"\\\\?\\" + deep);
    const std::wstring slashed = L"C:/" + std::wstring(300, L'd') + L"/x.com";
    EXPECT_TRUE(vorn::windows::long_path(slashed) == L"\\\\?\\" + deep);
    const std::wstring share = L"\\\\server\\share\\" + std::wstring(300, L's');
    EXPECT_TRUE(vorn::windows::long_path(share) ==
                L"\\\\?\\UNC\\server\\share\\" + std::wstring(300, L's'));
    // A short path, a relative name, a device name and a path already in the long form come back
    // unchanged; a prefix would give NUL or a relative name another meaning.
    for (const std::wstring& kept : {L"x.com"s, L"C:\\a\\b.com"s, L"NUL"s, L"\\\\?\\C:\\x"s})
        EXPECT_TRUE(vorn::windows::long_path(kept) == kept) << to_wtf8(kept);
}

TEST(Files, LongPathOpens) {
    Folder folder;
    std::wstring dir = folder.path().native();
    // Four folders of 80 letters and a backslash each add 324 characters. They are made with the
    // long prefix, as the plain form fails past the limit.
    for (int i = 0; i < 4; ++i) {
        dir += L"\\" + std::wstring(80, static_cast<wchar_t>(L'a' + i));
        ASSERT_TRUE(CreateDirectoryW((L"\\\\?\\" + dir).c_str(), nullptr));
    }
    const std::wstring file = dir + L"\\x.com";
    HANDLE h =
        CreateFileW((L"\\\\?\\" + file).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DWORD done;
    WriteFile(h, "\xF8", 1, &done, nullptr);
    CloseHandle(h);
    ASSERT_GT(file.size(), 300u);
    // The path goes in without the prefix, so open_input has to bring it into the long form
    // itself.
    auto source = vorn::open_input(to_wtf8(file).c_str());
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(read_all(*source, 16), "\xF8");
    std::error_code ec;
    // Removes the deep folders by their long form before the destructor of folder runs, which uses
    // the plain path.
    std::filesystem::remove_all(
        L"\\\\?\\" + folder.path().native() + L"\\" + std::wstring(80, L'a'), ec);
}

TEST(Files, SinkWritesTheBytesAsTheyAre) {
    Folder folder;
    std::filesystem::path p = folder.path() / L"out.txt";
    HANDLE h = CreateFileW(p.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    {
        vorn::windows::HandleSink sink(h);
        EXPECT_TRUE(sink.write(awkward_bytes.data(), awkward_bytes.size()));
        // In text mode each of these line ends would become two bytes, which the size check below
        // would show.
        const std::string big(1 << 20, '\n');
        EXPECT_TRUE(sink.write(big.data(), big.size()));
    }
    CloseHandle(h);
    // Only possible after CloseHandle, as the file was opened without sharing.
    std::ifstream in(p, std::ios::binary);
    const std::string back{std::istreambuf_iterator<char>(in), {}};
    EXPECT_EQ(back.size(), awkward_bytes.size() + (1 << 20));
    EXPECT_EQ(back.substr(0, awkward_bytes.size()), awkward_bytes);
}

TEST(Files, FailuresAreReportedInThePosixWords) {
    // Windows has more than one code for some failures, such as two for a full disk and two for a
    // pipe whose reader is gone; they have to end in the same words.
    struct Case {
        DWORD code;
        std::string text;
    } cases[] = {
        {ERROR_DISK_FULL, "No space left on device"},
        {ERROR_HANDLE_DISK_FULL, "No space left on device"},
        {ERROR_BROKEN_PIPE, "Broken pipe"},
        {ERROR_NO_DATA, "Broken pipe"},
        {ERROR_INVALID_HANDLE, "Bad file descriptor"},
        {ERROR_ACCESS_DENIED, "Permission denied"},
        {ERROR_NOT_ENOUGH_MEMORY, "Cannot allocate memory"},
        {ERROR_CRC, "Input/output error"},
        {ERROR_NOT_READY, "Input/output error"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(vorn::error_text(vorn::windows::error_from_windows(c.code)), c.text) << c.code;
    EXPECT_TRUE(vorn::is_broken_pipe(vorn::windows::error_from_windows(ERROR_NO_DATA)));
    EXPECT_FALSE(vorn::is_broken_pipe(vorn::windows::error_from_windows(ERROR_DISK_FULL)));
    // The texts that the program itself passes.
    EXPECT_STREQ(vorn::error_text(ENOMEM), "Cannot allocate memory");

    // Without a POSIX counterpart, the system's own words, on one line.
    const int sharing = vorn::windows::error_from_windows(ERROR_SHARING_VIOLATION);
    // Errno values are positive, so a negative number can carry a Windows code without being
    // mistaken for one.
    EXPECT_LT(sharing, 0);
    const std::string text = vorn::error_text(sharing);
    EXPECT_FALSE(text.empty());
    EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos) << text;
    EXPECT_NE(text.back(), '.') << text;
    // ERROR_SHARING_VIOLATION is 32; a text that merely gives the number does not count as the
    // system's words.
    EXPECT_NE(text, "Windows error 32");
}

TEST(Files, ReadFailureIsReportedWithTheNameAsGiven) {
    // A handle opened for writing only cannot be read.
    Folder folder;
    std::filesystem::path p = folder.file(L"w\u00e9.com", "\x90");
    ASSERT_FALSE(p.empty());
    HANDLE h = CreateFileW(p.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    vorn::windows::HandleSource source(h, true);
    vorn::StringSink out, err;
    // The source is already open, so the name serves only for the message, which must repeat its
    // bytes unchanged.
    EXPECT_EQ(vorn::run_program(source, "w\xC3\xA9.com", out, err, {}), vorn::exit_io_error);
    EXPECT_EQ(err.text, "vorn: error reading w\xC3\xA9.com: Permission denied\n");
    // The first read fails, so what was written is exactly the listing of an empty input.
    EXPECT_EQ(out.text, vorn::list_bytes({}));
}

TEST(Program, ListsANonAsciiFileAndNamesAMissingOneAsGiven) {
    Folder folder;
    std::filesystem::path p = folder.file(L"\u00e9t\u00e9 \u65e5.com", awkward_bytes);
    ASSERT_FALSE(p.empty());
    const std::string name = to_wtf8(p.native());
    // The arguments do not include the program's own name.
    const char* args[] = {name.c_str()};
    vorn::StringSink out, err;
    EXPECT_EQ(vorn::run_program(args, out, err, {}), vorn::exit_listed);
    EXPECT_EQ(out.text,
              vorn::list_bytes({reinterpret_cast<const std::uint8_t*>(awkward_bytes.data()),
                                awkward_bytes.size()}));
    EXPECT_EQ(err.text, "");

    // The name before the backslash is a file and not a folder, so nothing can be found below it.
    const std::string missing = name + "\\nothing \xE2\x82\xAC.com";
    const char* missing_args[] = {missing.c_str()};
    vorn::StringSink out2, err2;
    EXPECT_EQ(vorn::run_program(missing_args, out2, err2, {}), vorn::exit_start_up);
    // This message goes to standard output and ends with the name as given, without a line end
    // after it.
    EXPECT_EQ(out2.text.substr(out2.text.size() - missing.size()), missing);
}

// ---- Wildcards ---------------------------------------------------------------------------

TEST(Arguments, SplitAsTheRuntimeSplitsThemAndPatternsOnlyOutsideQuotes) {
    // Before a quote, two backslashes give one: in a\\"b*" the quote opens and protects the star,
    // while in a\\\"b* the third backslash makes the quote a plain character and the star stays a
    // pattern. Backslashes that no quote follows stay as they are, as in c\\.
    struct Case {
        std::wstring line;
        std::vector<std::pair<std::wstring, bool>> words; // after the program's name
    } cases[] = {
        {LR"(vorn.exe a*.com)", {{L"a*.com", true}}},
        {LR"(vorn.exe   sub\?x.com  	)", {{LR"(sub\?x.com)", true}}},
        {LR"(vorn.exe "x *.com" y.com)", {{L"x *.com", false}, {L"y.com", false}}},
        {LR"(vorn.exe *"x"  "*"x)", {{L"*x", true}, {L"*x", false}}},
        {LR"(vorn.exe a\\"b*" c)", {{LR"(a\b*)", false}, {L"c", false}}},
        {LR"(vorn.exe a\\\"b* c\\)", {{LR"(a\"b*)", true}, {LR"(c\\)", false}}},
        {LR"(vorn.exe "a""b" "")", {{L"a\"b", false}, {L"", false}}},
        {LR"(vorn.exe)", {}},
    };
    for (const Case& c : cases) {
        const std::vector<vorn::windows::Word> words = vorn::windows::split_command_line(c.line);
        // One more than listed, for the program's name in words[0]; the ASSERT keeps the indexing
        // below in range.
        ASSERT_EQ(words.size(), c.words.size() + 1) << to_wtf8(c.line);
        EXPECT_TRUE(words[0].text == L"vorn.exe") << to_wtf8(c.line);
        for (std::size_t i = 0; i < c.words.size(); ++i) {
            EXPECT_TRUE(words[i + 1].text == c.words[i].first)
                << to_wtf8(c.line) << ": word " << i << " is " << to_wtf8(words[i + 1].text);
            EXPECT_EQ(words[i + 1].pattern, c.words[i].second) << to_wtf8(c.line) << ", " << i;
        }
    }
    // A name in quotes with the spaces of a folder, and quotes that end it after a backslash.
    const auto name = vorn::windows::split_command_line(LR"("C:\Program Files\vorn.exe" x)");
    EXPECT_TRUE(name[0].text == LR"(C:\Program Files\vorn.exe)");
    EXPECT_TRUE(vorn::windows::split_command_line(LR"("C:\v\" x)")[0].text == LR"(C:\v\)");
}

TEST(Arguments, PatternsBecomeTheFilesTheyMatchInOrder) {
    Folder folder;
    for (const wchar_t* name : {L"b.com", L"a.com", L"ab.bin", L"caf\u00e9.com"})
        ASSERT_FALSE(folder.file(name, "x").empty());
    // A folder whose name fits the pattern is listed like a file.
    std::filesystem::create_directory(folder.path() / L"sub.com");
    const std::wstring dir = folder.path().wstring();
    const struct {
        std::wstring pattern;
        std::vector<std::wstring> files;
    } cases[] = {
        {dir + L"\\*.com",
         {dir + L"\\a.com", dir + L"\\b.com", dir + L"\\caf\u00e9.com", dir + L"\\sub.com"}},
        {dir + L"/?.com", {dir + L"/a.com", dir + L"/b.com"}},
        {dir + L"\\a*", {dir + L"\\a.com", dir + L"\\ab.bin"}},
        {dir + L"\\*.none", {}},
        {dir + L"\\no such folder\\*.com", {}},
    };
    // The results keep the folder part as typed, with its slash, and are sorted by name. Nothing
    // found gives an empty list, also when the folder itself is missing.
    for (const auto& c : cases)
        EXPECT_TRUE(vorn::windows::matching_files(c.pattern) == c.files) << to_wtf8(c.pattern);

    // Through the command line: a pattern that matches nothing stays as typed, a quoted one is
    // not expanded, and a command line that argv does not match is left to argv.
    const std::wstring line = L"vorn.exe " + dir + L"\\?.com \"" + dir + L"\\*.com\" none*";
    std::vector<std::wstring> argv_words = {L"vorn.exe", dir + L"\\?.com", dir + L"\\*.com",
                                            L"none*"};
    // The pointers lead into argv_words, which therefore must not change while argv is in use.
    std::vector<wchar_t*> argv;
    for (std::wstring& w : argv_words)
        argv.push_back(w.data());
    // The program's name is gone, the first pattern has become two files, and the other two words
    // are as they were typed.
    const std::vector<std::wstring> expected = {dir + L"\\a.com", dir + L"\\b.com",
                                                dir + L"\\*.com", L"none*"};
    EXPECT_TRUE(vorn::windows::expanded_arguments(line, 4, argv.data()) == expected);
    const std::vector<std::wstring> unexpanded(argv_words.begin() + 1, argv_words.end());
    // This line splits into two words while argv has four, so its quotes say nothing about argv
    // and the words of argv are returned unexpanded.
    EXPECT_TRUE(vorn::windows::expanded_arguments(L"other.exe x", 4, argv.data()) == unexpanded);
}

// ---- The version resource ----------------------------------------------------------------

// What Properties > Details shows of the built vorn.exe, read back through the version calls.
TEST(VersionResource, NamesTheProjectsVersionAndWhatVornIs) {
    const std::wstring exe = *from_wtf8(VORN_BINARY);
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(exe.c_str(), &ignored);
    ASSERT_GT(size, 0u) << "vorn.exe has no version resource";
    std::vector<unsigned char> info(size);
    ASSERT_TRUE(GetFileVersionInfoW(exe.c_str(), 0, size, info.data()));

    // Will point into info and not to memory of its own, so info has to stay as it is while fixed
    // is read.
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
    // Each 32-bit field holds two parts of the version: 1.2.3 would be 00010002 in the first and
    // 0003 in the upper half of the second. The lower half, a fourth part, is not compared.
    const std::string numbers = std::to_string(HIWORD(fixed->dwFileVersionMS)) + "." +
                                std::to_string(LOWORD(fixed->dwFileVersionMS)) + "." +
                                std::to_string(HIWORD(fixed->dwFileVersionLS));
    EXPECT_EQ(numbers, VORN_EXPECTED_VERSION);
    EXPECT_EQ(fixed->dwProductVersionMS, fixed->dwFileVersionMS);
    EXPECT_EQ(fixed->dwProductVersionLS, fixed->dwFileVersionLS);
    EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP));

    const auto text = [&](const wchar_t* name) -> std::string {
        wchar_t* value = nullptr;
        UINT chars = 0;
        const std::wstring path = L"\\StringFileInfo\\040904B0\\" + std::wstring(name);
        // A missing entry gives "(none)", so it shows up as a failed comparison with a readable
        // value.
        if (!VerQueryValueW(info.data(), path.c_str(), reinterpret_cast<void**>(&value), &chars) ||
            value == nullptr)
            return "(none)";
        // The count can include the closing null, so the text ends at the first null or after
        // chars characters, whichever comes first.
        return to_wtf8(std::wstring_view(value, wcsnlen(value, chars)));
    };
    EXPECT_EQ(text(L"ProductName"), "vorn");
    EXPECT_EQ(text(L"ProductVersion"), VORN_EXPECTED_VERSION);
    EXPECT_EQ(text(L"FileVersion"), VORN_EXPECTED_VERSION);
    EXPECT_EQ(text(L"FileDescription"), VORN_EXPECTED_DESCRIPTION);
    EXPECT_EQ(text(L"OriginalFilename"), "vorn.exe");
    EXPECT_NE(text(L"LegalCopyright").find("MIT License"), std::string::npos);
    // The same version as the library in it reports.
    EXPECT_STREQ(vorn_version(), VORN_EXPECTED_VERSION);
}

} // namespace
