// vorn.exe under Wine against the native vorn, byte for byte: every case of the listing
// tables, the command line's statuses and messages, names and paths, and failing output.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "wine_run.hpp"

using namespace vorn_wine;
using namespace std::string_literals;

namespace {

// Both programs on the same arguments in the same folder: the same bytes out, the same
// message, the same status.
void expect_alike(const ScratchDir& dir, const std::vector<std::string>& args,
                  const std::string& what, Stdout where = Stdout::file) {
    // run gets the arguments as a list and both programs the same folder, so relative names mean
    // the same files to each.
    const Result linux_run = run(native(), args, dir.path(), where);
    const Result wine_run = run(windows(), args, dir.path(), where);
    EXPECT_EQ(wine_run.status, linux_run.status) << what;
    EXPECT_EQ(wine_run.signal, 0) << what;
    // The outputs can be megabytes long, so a failure shows their sizes and the first 400 bytes of
    // each instead of the whole.
    EXPECT_TRUE(wine_run.out == linux_run.out)
        << what << ": standard output differs (" << wine_run.out.size() << " bytes under Wine, "
        << linux_run.out.size()
        << " natively)\nWine: " << testing::PrintToString(wine_run.out.substr(0, 400))
        << "\nnative: " << testing::PrintToString(linux_run.out.substr(0, 400));
    EXPECT_EQ(wine_run.err, linux_run.err) << what;
}

// ---- The listing tables ----------------------------------------------------------------

class CaseTable : public testing::TestWithParam<std::string> {};

TEST_P(CaseTable, ListsEveryCaseAsTheNativeProgramDoes) {
    VORN_NEED_WINE();
    // The parameter is the name of one table within the folder of cases.
    const std::vector<Case> cases = load_cases(std::filesystem::path(VORN_CASES_DIR) / GetParam());
    // A table from which nothing was read would otherwise pass without a single comparison.
    ASSERT_FALSE(cases.empty());
    ScratchDir dir;
    for (const Case& c : cases) {
        // Each case is written under the same name, so the two runs below have to finish before
        // the next case begins.
        dir.file("case.com", c.bytes);
        const Result wine_run = run(windows(), {"case.com"}, dir.path());
        const Result linux_run = run(native(), {"case.com"}, dir.path());
        EXPECT_EQ(wine_run.status, 0) << c.where;
        EXPECT_EQ(wine_run.err, "") << c.where;
        EXPECT_TRUE(wine_run.out == linux_run.out)
            << c.where << ": Wine wrote " << testing::PrintToString(wine_run.out);
        // The third comparison is with the table itself: the rows stand between the fixed opening
        // and closing text. It catches an error that both programs share.
        EXPECT_TRUE(wine_run.out == banner + c.rows + closing) << c.where;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, CaseTable, testing::ValuesIn(case_files()),
                         [](const testing::TestParamInfo<std::string>& info) {
                             // Test names may hold only letters, digits and underscores, so the
                             // part from the first dot on is cut off and hyphens are replaced:
                             // some-case.txt becomes some_case. The results have to differ from
                             // table to table.
                             std::string name = info.param.substr(0, info.param.find('.'));
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

// ---- The command line ------------------------------------------------------------------

TEST(CommandLine, StatusesMessagesAndListingsAreTheNativeOnes) {
    VORN_NEED_WINE();
    ScratchDir dir;
    std::filesystem::create_directory(dir.path() / "folder");
    dir.file("empty.com", "");
    dir.file("hello.com", read_file(VORN_SAMPLE));
    dir.file("caf\xC3\xA9 \xC3\x9F \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80.com",
             read_file(VORN_SAMPLE));
    dir.file("it's a name & more; (1) [x] {y} %z% ~!.com", "\x90\xF8");
    dir.file("sub/in sub.com", "\xB8\x34\x12");
    // The s suffix keeps the 00 byte and what follows it; the line ends and the 1A bytes are what
    // text mode would alter.
    dir.file("text bytes.com", "\x0D\x0A\x1A\x00\x82\x0A\x0D\x1A\xFF"s);
    dir.file("prefix.com", "\x26");
    // The seed is fixed, so each run lists the same bytes.
    dir.file("random.bin", random_bytes(3 << 20, 14));
    dir.file("ff.com", std::string(200000, '\xFF'));
    // The 65536 one-byte instructions use up all 16-bit positions, so the last two bytes lie
    // beyond them.
    dir.file("wrap.com", std::string(65536, '\x90') + "\xF8\xF9");
    // The label goes into the failure message, since arguments alone, such as an empty one, would
    // say little there.
    const struct {
        const char* what;
        std::vector<std::string> args;
    } cases[] = {
        {"no argument", {}},
        {"two arguments", {"hello.com", "hello.com"}},
        {"an empty argument", {""}},
        {"a missing file", {"missing.com"}},
        {"a missing folder", {"no/such/folder/x.com"}},
        {"a folder", {"folder"}},
        {"a folder with a slash", {"folder/"}},
        {"the current folder", {"."}},
        {"an empty file", {"empty.com"}},
        {"the sample", {"hello.com"}},
        {"a non-ASCII name",
         {"caf\xC3\xA9 \xC3\x9F \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80.com"}},
        {"a missing non-ASCII name", {"\xC3\xA9t\xC3\xA9 \xE2\x82\xAC.com"}},
        {"a name with punctuation", {"it's a name & more; (1) [x] {y} %z% ~!.com"}},
        {"a name with control bytes, to a file", {"x\x1b]0;t\x07y\x7f.com"}},
        {"a file in a folder", {"sub/in sub.com"}},
        {"a path from the root", {(dir.path() / "sub/in sub.com").string()}},
        {"bytes that text mode would change", {"text bytes.com"}},
        {"a lone prefix", {"prefix.com"}},
        {"3 MiB of random bytes", {"random.bin"}},
        {"a long run of handed-back bytes", {"ff.com"}},
        {"positions past 16 bits", {"wrap.com"}},
    };
    for (const auto& c : cases)
        expect_alike(dir, c.args, c.what);
}

TEST(CommandLine, BackslashesSeparateFoldersAndStayInTheMessages) {
    VORN_NEED_WINE();
    ScratchDir dir;
    dir.file("sub/deeper/x.com", "\x8B\x46\xFE");
    // The expected listing comes from forward slashes, because to the native program a backslash
    // is an ordinary character of a name.
    const Result listed = run(native(), {"sub/deeper/x.com"}, dir.path());
    ASSERT_EQ(listed.status, 0);
    for (const std::string& path :
         {"sub\\deeper\\x.com"s, "sub\\deeper/x.com"s, ".\\sub/deeper\\x.com"s}) {
        const Result r = run(windows(), {path}, dir.path());
        EXPECT_EQ(r.status, 0) << path;
        EXPECT_TRUE(r.out == listed.out) << path;
    }
    // Not a file here or on Linux: the name is given back as it was typed.
    expect_alike(dir, {"sub\\none\\x.com"}, "a missing path with backslashes");
}

// vorn.exe expands the wildcards a Linux shell expands before vorn sees them: against the
// native program given what the shell would have made of the same words.
TEST(CommandLine, WildcardsAreExpandedAsAShellWould) {
    VORN_NEED_WINE();
    ScratchDir dir;
    dir.file("one.com", "\x90");
    dir.file("sub/two1.com", "\xF8");
    dir.file("sub/two2.com", "\xF9");
    dir.file("sub/other.bin", "\xFA");
    dir.file("x 1.com", "\x90");
    dir.file("x 2.com", "\x90");
    // No shell stands between the test and either program, so the native one is given the expanded
    // names directly. Two matches make two arguments, and both programs then have to treat them as
    // they treat any two.
    const struct {
        std::string typed;
        std::vector<std::string> shell_gives;
    } cases[] = {
        {"o*.com", {"one.com"}},
        {"on?.c*", {"one.com"}},
        {"sub\\*1.com", {"sub/two1.com"}},
        {"sub/*.com", {"sub/two1.com", "sub/two2.com"}},
        {"sub\\two?.com", {"sub/two1.com", "sub/two2.com"}},
        {"*.none", {"*.none"}}, // no match: the name as typed, an open error
        // Wine quotes a word with a space for the command line, and quotes keep a pattern
        // whole, as in a shell.
        {"x *.com", {"x *.com"}},
    };
    for (const auto& c : cases) {
        const Result linux_run = run(native(), c.shell_gives, dir.path());
        const Result wine_run = run(windows(), {c.typed}, dir.path());
        EXPECT_EQ(wine_run.status, linux_run.status) << c.typed;
        EXPECT_TRUE(wine_run.out == linux_run.out)
            << c.typed << ": Wine wrote " << testing::PrintToString(wine_run.out);
        // In the case without a match this also checks that the pattern was not altered on its way
        // into the program.
        EXPECT_EQ(wine_run.err, linux_run.err) << c.typed;
    }
}

TEST(CommandLine, LongPathsAreListed) {
    VORN_NEED_WINE();
    ScratchDir dir;
    std::string path;
    // Four folders of 70 letters and a slash each, then x.com: 289 characters, so even the
    // relative path is past 260.
    for (char c : {'a', 'b', 'c', 'd'})
        path += std::string(70, c) + "/";
    path += "x.com";
    dir.file(path, "\xF8");
    ASSERT_GT((dir.path() / path).string().size(), 260u);
    expect_alike(dir, {path}, "a relative path past 260 characters");
    expect_alike(dir, {(dir.path() / path).string()}, "an absolute one");
}

TEST(CommandLine, FailingOutputIsReportedAlike) {
    VORN_NEED_WINE();
    ScratchDir dir;
    // Enough input for a listing far larger than a small output buffer, so the failure also comes
    // up in the middle of the listing.
    dir.file("big.com", std::string(300000, '\x90'));
    expect_alike(dir, {"big.com"}, "standard output on a full disk", Stdout::full);
    expect_alike(dir, {"big.com"}, "standard output closed", Stdout::closed);
    // Comparing the two programs would not notice a wrong text that both give, so the message is
    // spelled out once.
    const Result r = run(windows(), {"big.com"}, dir.path(), Stdout::full);
    EXPECT_EQ(r.err, "vorn: error writing standard output: No space left on device\n");
}

TEST(CommandLine, ReadFailureIsReportedAlike) {
    VORN_NEED_WINE();
    // Skips where the file cannot be read, as both programs would then fail at opening and not at
    // reading.
    if (::access("/proc/self/mem", R_OK) != 0) GTEST_SKIP() << "no /proc/self/mem here";
    ScratchDir dir;
    // Its first page is never mapped: the first read fails (EIO).
    expect_alike(dir, {"/proc/self/mem"}, "a read that fails");
    // Fixes the wording and shows that the path is reported with its forward slashes, as it was
    // given.
    const Result r = run(windows(), {"/proc/self/mem"}, dir.path());
    EXPECT_EQ(r.err, "vorn: error reading /proc/self/mem: Input/output error\n");
}

TEST(CommandLine, PipesGetTheBytesOfAFile) {
    VORN_NEED_WINE();
    ScratchDir dir;
    // The tail has a line end and a 1A, so a pipe in text mode would change or cut what is read.
    dir.file("mixed.com", random_bytes(1 << 20, 3) + "\x0D\x0A\x1A");
    const Result to_file = run(native(), {"mixed.com"}, dir.path());
    // The last argument is the number of bytes the reader takes; the largest size_t lets it read
    // to the end.
    const Result piped = run(windows(), {"mixed.com"}, dir.path(), Stdout::pipe, std::size_t(-1));
    EXPECT_EQ(piped.status, 0);
    EXPECT_EQ(piped.err, "");
    // The size is compared on its own first, as two numbers say more in a failure than the
    // comparison of the contents below.
    EXPECT_EQ(piped.out.size(), to_file.out.size());
    EXPECT_TRUE(piped.out == to_file.out);
}

// The native program ends on SIGPIPE; Windows has no such signal, so vorn.exe ends with
// status 1 and, as natively, no message.
TEST(CommandLine, ReaderLeavingEarlyEndsTheListingQuietly) {
    VORN_NEED_WINE();
    ScratchDir dir;
    // The listing of 4 MiB is far more than a pipe holds, so the program is still writing when the
    // reader leaves after 1000 bytes.
    dir.file("big.com", random_bytes(4 << 20, 7));
    const Result linux_run = run(native(), {"big.com"}, dir.path(), Stdout::pipe, 1000);
    const Result wine_run = run(windows(), {"big.com"}, dir.path(), Stdout::pipe, 1000);
    EXPECT_EQ(linux_run.signal, SIGPIPE);
    EXPECT_EQ(wine_run.status, 1);
    EXPECT_EQ(wine_run.err, "");
    EXPECT_EQ(linux_run.err, "");
    // The reader got its full 1000 bytes before it left, so both programs had started the listing,
    // and the start has to be the same.
    EXPECT_EQ(wine_run.out.size(), 1000u);
    EXPECT_TRUE(wine_run.out == linux_run.out);
}

} // namespace
