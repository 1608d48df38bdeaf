// The program as a user runs it: messages, exit statuses and whole listings of files.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include "cli/program.hpp"
#include "listing/listing.hpp"
#include "run_binary.hpp"

using namespace vorn_test;

namespace {

std::string listing(const std::string& body) {
    return banner + body + closing;
}

TEST(StartUp, BannerComesFirstAndHoldsTheSingleByte82) {
    RunResult r = run_vorn({});
    ASSERT_EQ(r.out.substr(0, banner.size()), banner);
    EXPECT_NE(r.out.find('\x82'), std::string::npos);
    EXPECT_EQ(r.out.find("\xC3\xA9"), std::string::npos) << "UTF-8 only on a terminal";
}

TEST(StartUp, WrongArgumentCountGivesUsageAndStatus255) {
    for (const auto& args : {std::vector<std::string>{}, std::vector<std::string>{"a", "b"}}) {
        RunResult r = run_vorn(args);
        EXPECT_EQ(r.status, 255);
        EXPECT_EQ(r.out, banner + usage);
        EXPECT_EQ(r.err, "");
    }
}

TEST(StartUp, MissingFileGivesOpenErrorWithoutNewline) {
    RunResult r = run_vorn({"/nonexistent/dir/file.com"});
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.out, banner + open_error + "/nonexistent/dir/file.com");
}

TEST(StartUp, DirectoryCountsAsAFileThatCannotBeOpened) {
    ScratchDir dir;
    RunResult r = run_vorn({dir.path().string()});
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.out, banner + open_error + dir.path().string());
}

TEST(Listing, EmptyFileGivesBannerAndClosingOnly) {
    ScratchDir dir;
    RunResult r = run_vorn({dir.file("empty.com", "").string()});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, listing(""));
    EXPECT_EQ(r.err, "");
}

TEST(Listing, LonePrefixRowIsEndedByTheClosingLine) {
    ScratchDir dir;
    RunResult r = run_vorn({dir.file("p.com", "\x26").string()});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, banner + "0001 26" + closing);
}

TEST(Listing, OverrideDoesNotCarryPastADataRow) {
    ScratchDir dir;
    RunResult r = run_vorn({dir.file("d.com", "\x26\xD6\x90").string()});
    EXPECT_EQ(r.out, listing("0001 26D6dc.b $d6\n0003 90 nop \n"));
}

TEST(Listing, LongRunOfHandedBackBytesListsEveryByte) {
    ScratchDir dir;
    std::string bytes(10000, '\xFF');
    bytes += '\xF8';
    RunResult r = run_vorn({dir.file("ff.com", bytes).string()});
    ASSERT_EQ(r.status, 0);
    std::string body;
    static const char* hex = "0123456789abcdef";
    for (unsigned i = 1; i <= 10001; ++i) {
        char pos[5] = {hex[(i >> 12) & 15], hex[(i >> 8) & 15], hex[(i >> 4) & 15], hex[i & 15], 0};
        body += std::string(pos) + (i <= 10000 ? " FFdc.b $ff\n" : " F8 clc \n");
    }
    EXPECT_TRUE(r.out == listing(body));
}

// Each FF takes the next as its ModRM byte and hands it back; each 0F takes the next as its
// second byte. A million of either must list one row per byte without the stack growing.
TEST(Listing, MillionByteFallbackRunsListCompletely) {
    for (std::uint8_t value : {std::uint8_t{0xFF}, std::uint8_t{0x0F}}) {
        std::vector<std::uint8_t> bytes(1000000, value);
        bytes.push_back(0xF8);
        std::string out = vorn::list_bytes(bytes);
        const std::string row = value == 0xFF ? " FFdc.b $ff\n" : " 0Fdc.b $f\n";
        std::size_t rows = 0;
        for (std::size_t at = out.find(row); at != std::string::npos; at = out.find(row, at + 1))
            ++rows;
        EXPECT_EQ(rows, 1000000u);
        EXPECT_NE(out.find("\n4241 F8 clc \n"), std::string::npos) << "byte 1000001, wrapped";
    }
}

TEST(Listing, PositionWrapsAt16Bits) {
    ScratchDir dir;
    // 65535 one-byte instructions, then byte 65536 and 65537 start lines of their own.
    std::string bytes(65535, '\x90');
    bytes += "\xF8\xF9";
    RunResult r = run_vorn({dir.file("wrap.com", bytes).string()});
    ASSERT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("\nffff 90 nop \n0000 F8 clc \n0001 F9 stc \n"), std::string::npos);
}

TEST(Listing, ControlBytesAreListedLikeAnyOther) {
    ScratchDir dir;
    RunResult r = run_vorn({dir.file("c.com", "\xB0\x1A\xB0\x0D\xB0\x0A").string()});
    EXPECT_EQ(r.out, listing("0001 B01A move.b #$1a,Al\n"
                             "0003 B00D move.b #$d,Al\n"
                             "0005 B00A move.b #$a,Al\n"));
}

TEST(Failures, FullDiskIsReportedNotSuccess) {
    ScratchDir dir;
    RunResult r = run_vorn({dir.file("n.com", std::string(100000, '\x90')).string()},
                           {.stdout_path = "/dev/full"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("vorn: error writing standard output"), std::string::npos) << r.err;
}

TEST(Listing, SampleListsCleanly) {
    RunResult r = run_vorn({VORN_SAMPLE});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("0008 CD21 trap #$21\n"), std::string::npos);
    EXPECT_EQ(r.out.substr(r.out.size() - closing.size()), closing);
}

} // namespace

namespace {

class BrokenSource final : public vorn::InputSource {
  public:
    long read(std::uint8_t*, std::size_t) override {
        error = EIO;
        return -1;
    }
};

// A name that would retitle the window and clear the screen if sent to a terminal as it is.
const std::string crafted_name = "/nonexistent/\x1b]0;owned\x07\x1b[2J\x7f"
                                 "caf\xC3\xA9.com";
const std::string escaped_name = "/nonexistent/\\033]0;owned\\007\\033[2J\\177"
                                 "caf\xC3\xA9.com";

} // namespace

// On a terminal a name's control bytes are written as escapes, UTF-8 left as it is; to a file
// or a pipe the name stays byte for byte what was given.
TEST(Names, ControlBytesAreEscapedOnlyOnATerminal) {
    const char* args[] = {crafted_name.c_str()};
    struct Case {
        vorn::Console console;
        std::string name_in_out;
    } cases[] = {
        {{}, crafted_name},
        {{.terminal = true}, escaped_name},
        {{.terminal = true, .utf8 = true}, escaped_name},
        {{.error_terminal = true}, crafted_name},
    };
    for (const Case& c : cases) {
        vorn::StringSink out, err;
        EXPECT_EQ(vorn::run_program(args, out, err, c.console), vorn::exit_start_up);
        EXPECT_EQ(out.text.substr(out.text.size() - open_error.size() - c.name_in_out.size()),
                  open_error + c.name_in_out);
    }

    for (bool terminal : {false, true}) {
        BrokenSource source;
        vorn::StringSink out, err;
        EXPECT_EQ(
            vorn::run_program(source, crafted_name.c_str(), out, err, {.error_terminal = terminal}),
            vorn::exit_io_error);
        EXPECT_EQ(err.text, "vorn: error reading " + (terminal ? escaped_name : crafted_name) +
                                ": " + std::strerror(EIO) + "\n");
    }
}

// C1 controls (0x80-0x9F; 0x9B is CSI to some terminals) by the terminal's locale: in UTF-8
// the code points U+0080-U+009F and every byte that is no UTF-8 are escaped, and a byte of
// 0x80-0x9F inside a character (the 9B of \xC5\x9B, s acute) is not; elsewhere the bytes
// 0x80-0x9F are. On either stream, and never to a file or a pipe.
TEST(Names, C1ControlsAreEscapedAsTheTerminalsLocaleReadsThem) {
    struct Case {
        std::string name;
        std::string in_utf8;  // as a UTF-8 terminal gets it
        std::string in_bytes; // as a terminal of another locale gets it
    } cases[] = {
        {"c1\xC2\x9B"
         "2J\x9B"
         "31m",
         "c1\\302\\2332J\\23331m", "c1\xC2\\2332J\\23331m"},
        // The first and last C1 code points, and the first that is none (no-break space).
        {"\xC2\x80-\xC2\x9F-\xC2\xA0", "\\302\\200-\\302\\237-\xC2\xA0",
         "\xC2\\200-\xC2\\237-\xC2\xA0"},
        // Characters with a byte of 0x80-0x9F: two, three and four bytes long.
        {"\xC5\x9B \xE6\x97\xA5 \xF0\x9F\x98\x80", "\xC5\x9B \xE6\x97\xA5 \xF0\x9F\x98\x80",
         "\xC5\\233 \xE6\\227\xA5 \xF0\\237\\230\\200"},
        // No UTF-8: a byte that never is, a stray continuation, an overlong form of U+001B.
        {"\xFF\x85\xC0\x9B", "\\377\\205\\300\\233", "\xFF\\205\xC0\\233"},
        // Cut short, a surrogate, past U+10FFFF, an overlong form of U+07FF, cut by the end.
        {"\xE2\x82"
         "A\xED\xA0\x80\xF4\x90\x80\x80\xE0\x9F\xBF\xC5",
         "\\342\\202A\\355\\240\\200\\364\\220\\200\\200\\340\\237\\277\\305",
         "\xE2\\202"
         "A\xED\xA0\\200\xF4\\220\\200\\200\xE0\\237\xBF\xC5"},
        // Among the other controls.
        {"\x1b[1m\xC2\x9B"
         "1m\x7F",
         "\\033[1m\\302\\2331m\\177", "\\033[1m\xC2\\2331m\\177"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in_utf8);
        for (bool utf8 : {true, false}) {
            const std::string& escaped = utf8 ? c.in_utf8 : c.in_bytes;
            for (bool terminal : {true, false}) {
                const std::string& written = terminal ? escaped : c.name;
                const char* args[] = {c.name.c_str()};
                vorn::StringSink out, err;
                EXPECT_EQ(vorn::run_program(args, out, err, {.terminal = terminal, .utf8 = utf8}),
                          vorn::exit_start_up);
                const std::string message = open_error + written;
                ASSERT_GE(out.text.size(), message.size());
                EXPECT_EQ(out.text.substr(out.text.size() - message.size()), message)
                    << (utf8 ? "UTF-8" : "bytes") << (terminal ? ", terminal" : ", pipe");

                BrokenSource source;
                vorn::StringSink listed, said;
                EXPECT_EQ(vorn::run_program(source, c.name.c_str(), listed, said,
                                            {.utf8 = utf8, .error_terminal = terminal}),
                          vorn::exit_io_error);
                EXPECT_EQ(said.text,
                          "vorn: error reading " + written + ": " + std::strerror(EIO) + "\n")
                    << (utf8 ? "UTF-8" : "bytes") << (terminal ? ", terminal" : ", pipe");
            }
        }
    }
}

// Escaped, a name grows up to four times: one of the longest that Linux passes (128 KiB) is
// written whole, past the writer's block, on either stream (it overran the block once).
TEST(Names, ALongNameIsEscapedWhole) {
    std::string name, escaped;
    while (name.size() < (128 << 10) - 4) {
        name += "\x01\xC2\x9B"
                "a";
        escaped += "\\001\\302\\233a";
    }
    const char* args[] = {name.c_str()};
    vorn::StringSink out, err;
    EXPECT_EQ(vorn::run_program(args, out, err, {.terminal = true, .utf8 = true}),
              vorn::exit_start_up);
    EXPECT_TRUE(out.text.ends_with(open_error + escaped)) << out.text.size();

    BrokenSource source;
    vorn::StringSink listed, said;
    EXPECT_EQ(vorn::run_program(source, name.c_str(), listed, said,
                                {.utf8 = true, .error_terminal = true}),
              vorn::exit_io_error);
    EXPECT_TRUE(said.text == "vorn: error reading " + escaped + ": " + std::strerror(EIO) + "\n")
        << said.text.size();
}

TEST(Names, ThePipeGetsTheNameAsGiven) {
    RunResult r = run_vorn({crafted_name});
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.out, banner + open_error + crafted_name);
}
