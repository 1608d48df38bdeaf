// The user documentation against the program: the mnemonic tables of docs/listing.md and the manual
// page cover exactly the listing's mnemonics, and the examples they show are what vorn writes.
#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "cli/program.hpp"
#include "decode/name_tables.hpp"
#include "doc_files.hpp"
#include "listing/listing.hpp"

using namespace vorn_test;

namespace {

// Gathered in a set, so the result compares directly with keys() and takes no account of the
// table's order.
std::set<std::string> listing_mnemonics() {
    std::set<std::string> names;
    for (vorn::Text t : vorn::mnemonic_table)
        names.emplace(t.view());
    return names;
}

// Drops the describing texts, so a comparison with listing_mnemonics() is about names alone. A
// repeated key would vanish here too.
template <class Map> std::set<std::string> keys(const Map& m) {
    std::set<std::string> k;
    for (const auto& [name, text] : m)
        k.insert(name);
    return k;
}

// What a terminal shows for output with cursor moves to a column (ESC [ n G): each row is
// written over from the cursor's column on; trailing blanks are not shown.
std::vector<std::string> terminal_rows(const std::string& output) {
    // Starts with one empty row because screen.back() below needs a row before the first newline
    // has come.
    std::vector<std::vector<std::string>> screen(1); // rows of glyphs, one per column
    std::size_t column = 0;
    for (std::size_t i = 0; i < output.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(output[i]);
        if (c == '\n') {
            screen.emplace_back();
            column = 0;
            continue;
        }
        // The escape counts columns from 1 and column counts from 0, so ESC [ 20 G sets 19.
        // Setting i to the G lets the loop's ++i step past the whole escape.
        if (c == 0x1b && output.compare(i, 2, "\x1b[") == 0) {
            std::size_t end = output.find('G', i);
            column = std::stoul(output.substr(i + 2, end - i - 2)) - 1;
            i = end;
            continue;
        }
        // The lead byte tells how many bytes the glyph takes. C3 A9 has width 2: both bytes go
        // into one cell, column moves by 1, and i moves by 1 here and 1 in the loop.
        std::size_t width = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1; // UTF-8
        auto& row = screen.back();
        // After a cursor move the column can lie beyond the row's end. A row of 6 glyphs with
        // column 19 grows to 20 cells, 6 to 18 staying blank; a column inside the row replaces the
        // glyph there.
        if (row.size() <= column) row.resize(column + 1, " ");
        row[column++] = output.substr(i, width);
        i += width - 1;
    }
    std::vector<std::string> rows;
    for (const auto& glyphs : screen) {
        std::string row;
        for (const auto& g : glyphs)
            row += g;
        // For a row of blanks only, find_last_not_of gives npos, which plus 1 wraps to 0, so the
        // whole row is erased.
        row.erase(row.find_last_not_of(' ') + 1);
        rows.push_back(row);
    }
    // Output ending in a newline leaves an empty last row, which would otherwise count as a
    // difference from the example.
    while (!rows.empty() && rows.back().empty())
        rows.pop_back();
    return rows;
}

// The result holds the banner and the closing line as well, so the tests below search in it
// instead of comparing it whole.
std::string listing_of(const std::string& bytes) {
    std::vector<std::uint8_t> data(bytes.begin(), bytes.end());
    return vorn::list_bytes(data);
}

std::string hex_bytes(const std::string& spaced) {
    std::string bytes;
    std::stringstream in(spaced);
    std::string byte;
    while (in >> byte)
        bytes += static_cast<char>(std::stoul(byte, nullptr, 16));
    return bytes;
}

TEST(Readme, MnemonicTableHoldsEveryMnemonicOfTheListingOnce) {
    auto table = readme_mnemonics();
    ASSERT_FALSE(table.empty()) << "no table between <!-- mnemonics:begin --> and :end";
    for (const auto& name : listing_mnemonics())
        EXPECT_EQ(table.count(name), 1u) << name;
    // Looks the other way: names in the table that the listing lacks. The message below reads
    // *extra.begin() only when the expectation fails, so never from an empty set.
    std::set<std::string> extra;
    for (const auto& name : keys(table))
        if (!listing_mnemonics().count(name)) extra.insert(name);
    EXPECT_TRUE(extra.empty()) << "not a mnemonic of the listing: " << *extra.begin();
    for (const auto& [name, text] : table)
        EXPECT_FALSE(text.empty()) << name;
}

TEST(ManualPage, MnemonicListMatchesTheReadmeTable) {
    auto manual = manual_mnemonics();
    ASSERT_FALSE(manual.empty()) << "no list between the mnemonics:begin and :end comments";
    // Names are compared first, so a missing one shows by itself; the second comparison also wants
    // the same text for each name in both documents.
    EXPECT_EQ(keys(manual), listing_mnemonics());
    EXPECT_EQ(manual, readme_mnemonics());
}

TEST(Readme, ExampleIsTheTerminalViewOfTheSample) {
    std::vector<std::string> example = readme_example();
    ASSERT_FALSE(example.empty()) << "no fenced block after ## Example";

    vorn::StringSink out, err;
    const char* args[] = {VORN_SAMPLE};
    int status = vorn::run_program(args, out, err, vorn::Console{true, true});
    ASSERT_EQ(status, 0);
    EXPECT_EQ(terminal_rows(out.text), example);
}

TEST(Readme, FileRowsAreRowsOfTheSampleListing) {
    // The second fenced block of the example section: rows as written to a file.
    std::vector<std::string> lines = split_lines(read_file(source_file("README.md")));
    std::vector<std::string> rows;
    // Counts fence lines: 1 opens the first block, 2 closes it, 3 opens the second, so lines seen
    // while the count is 3 are the wanted rows.
    int fence = 0;
    bool in_section = false;
    for (const auto& line : lines) {
        if (line == "## Example") in_section = true;
        if (!in_section) continue;
        if (line.rfind("## ", 0) == 0 && line != "## Example") break;
        if (line.rfind("```", 0) == 0) {
            ++fence;
            continue;
        }
        if (fence == 3) rows.push_back(line);
    }
    ASSERT_FALSE(rows.empty());
    std::string listing = listing_of(read_file(VORN_SAMPLE));
    // The newlines on both sides make only a whole row match, not a piece of a longer one. The
    // rows need not be adjacent in the listing.
    for (const auto& row : rows)
        EXPECT_NE(listing.find("\n" + row + "\n"), std::string::npos) << row;
}

// Every "`<hex bytes>` gives `<text>`" of the README and the guides: the listing of those
// bytes, as written to a file, holds the text.
TEST(Readme, EveryByteExampleGivesWhatItSays) {
    std::string text;
    for (const char* file : {"README.md", "docs/listing.md", "docs/library.md", "docs/command.md"})
        text += read_file(source_file(file)) + "\n";
    // An example may be wrapped over two lines. Each newline with the indentation after it becomes
    // one blank, which is what the pattern below expects.
    text = std::regex_replace(text, std::regex("\\n[ \\t]*"), " ");
    // Group 1 is the bytes, group 2 the text; a code span in parentheses and a comma between them
    // are skipped.
    std::regex example("`([0-9A-F]{2}(?: [0-9A-F]{2})*)`(?: \\(`[^`]*`\\))?,? gives `([^`]+)`");
    int checked = 0;
    for (std::sregex_iterator it(text.begin(), text.end(), example), end; it != end; ++it) {
        std::string bytes = (*it)[1], shown = (*it)[2];
        EXPECT_NE(listing_of(hex_bytes(bytes)).find(shown), std::string::npos)
            << bytes << " does not give " << shown << ":\n"
            << listing_of(hex_bytes(bytes));
        ++checked;
    }
    // Without a lower bound, a change of wording that the pattern no longer matches would let the
    // test pass with nothing checked.
    EXPECT_GE(checked, 30) << "fewer byte examples found than the documentation holds";
}

TEST(Readme, ShowsTheTwoCommands) {
    std::string text = read_file(source_file("README.md"));
    // The four leading blanks and the final newline are part of the search, so an option added at
    // the end of a command in the README fails here.
    for (const char* command :
         {"    cmake -S . -B build && cmake --build build -j4 && ./build/vorn samples/hello.com\n",
          "    cmake -S . -B build && cmake --build build -j4 && ctest --test-dir build "
          "--output-on-failure\n"})
        EXPECT_NE(text.find(command), std::string::npos) << command;
}

} // namespace
