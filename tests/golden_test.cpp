// Runs the listing case tables in tests/cases: each case is one line,
//   <input bytes> => "<row>" "<row>" ...
// where the rows are the listing between banner and closing line as written to a file, each
// ending with a newline. A case ending in "(open)" leaves its last row without one (a line of
// prefix bytes only, ended by the closing line). Bytes may repeat: "FF*3" is FF FF FF.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "api_support.hpp"
#include "listing/listing.hpp"
#include "record_check.hpp"

namespace {

struct Case {
    std::string where; // file:line
    std::string section;
    std::vector<std::uint8_t> bytes;
    std::string expected;
    bool open = false; // the last row is a prefix run that the input ends inside
};

// A failing case names its table and line, not its bytes in memory.
void PrintTo(const Case& c, std::ostream* os) {
    *os << c.where << " (" << c.section << ")";
}

std::string visible(const std::string& s) {
    std::string r;
    for (unsigned char c : s) {
        if (c == '\n')
            r += "\\n\n";
        else if (c < 0x20 || c >= 0x7F) {
            static const char* hex = "0123456789abcdef";
            r += "\\x";
            r += hex[c >> 4];
            r += hex[c & 15];
        } else
            r += static_cast<char>(c);
    }
    return r;
}

std::vector<std::uint8_t> parse_bytes(const std::string& text, const std::string& where) {
    std::vector<std::uint8_t> bytes;
    std::istringstream in(text);
    std::string token;
    while (in >> token) {
        std::size_t star = token.find('*');
        unsigned long count = 1;
        if (star != std::string::npos) {
            count = std::stoul(token.substr(star + 1));
            token = token.substr(0, star);
        }
        if (token.size() != 2) throw std::runtime_error(where + ": bad byte '" + token + "'");
        auto value = static_cast<std::uint8_t>(std::stoul(token, nullptr, 16));
        bytes.insert(bytes.end(), count, value);
    }
    return bytes;
}

std::vector<Case> load_cases() {
    std::vector<Case> cases;
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(VORN_CASES_DIR))
        if (entry.path().extension() == ".cases") files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    for (const auto& file : files) {
        std::ifstream in(file);
        std::string line, section;
        int number = 0;
        while (std::getline(in, line)) {
            ++number;
            std::string where = file.filename().string() + ":" + std::to_string(number);
            if (line.empty()) continue;
            if (line[0] == '#') {
                section = line.substr(line.find_first_not_of("# "));
                continue;
            }
            std::size_t arrow = line.find("=>");
            if (arrow == std::string::npos) throw std::runtime_error(where + ": no =>");
            Case c{where, section, parse_bytes(line.substr(0, arrow), where), {}};
            std::string rest = line.substr(arrow + 2);
            std::size_t pos = 0;
            bool any = false;
            for (;;) {
                std::size_t open = rest.find('"', pos);
                if (open == std::string::npos) break;
                std::size_t close = rest.find('"', open + 1);
                if (close == std::string::npos) throw std::runtime_error(where + ": open quote");
                c.expected += rest.substr(open + 1, close - open - 1) + "\n";
                pos = close + 1;
                any = true;
            }
            if (rest.find("(open)", pos) != std::string::npos && any) {
                c.expected.pop_back();
                c.open = true;
            }
            cases.push_back(std::move(c));
        }
    }
    return cases;
}

class Golden : public testing::TestWithParam<Case> {};

TEST_P(Golden, ListsExactly) {
    const Case& c = GetParam();
    std::string listing = vorn::list_bytes(c.bytes);
    const std::string banner =
        "\n-*-*=)> Vorn  V.B\x82ta  Disassembler for Tiko  by -Zorvan- Apr'95 <(=*-*-\n\n";
    const std::string closing = "\nThanxx...\n";
    ASSERT_EQ(listing.substr(0, banner.size()), banner);
    ASSERT_GE(listing.size(), banner.size() + closing.size());
    ASSERT_EQ(listing.substr(listing.size() - closing.size()), closing);
    std::string body =
        listing.substr(banner.size(), listing.size() - banner.size() - closing.size());
    EXPECT_EQ(visible(body), visible(c.expected)) << c.where << " (" << c.section << ")";
}

// The library gives the same listing, whole, streamed in small blocks, and row by row.
TEST_P(Golden, ListsExactlyThroughTheLibrary) {
    const Case& c = GetParam();
    const std::string whole = vorn::list_bytes(c.bytes);
    const vorn_test::Listed bytes = vorn_test::api_list_bytes(c.bytes);
    EXPECT_EQ(bytes.status, VORN_OK);
    EXPECT_EQ(visible(bytes.text), visible(whole)) << c.where;
    const vorn_test::Listed stream = vorn_test::api_list_stream(c.bytes, 3);
    EXPECT_EQ(stream.status, VORN_OK);
    EXPECT_EQ(visible(stream.text), visible(whole)) << c.where;
    // Rows alone end their last row, an open one too.
    const std::string rows_expected = c.expected + (c.open ? "\n" : "");
    const vorn_test::Listed rows_only = vorn_test::api_list_bytes(c.bytes, VORN_ROWS_ONLY);
    EXPECT_EQ(visible(rows_only.text), visible(rows_expected)) << c.where;
    EXPECT_EQ(visible(vorn_test::api_rows_joined(c.bytes)), visible(rows_expected)) << c.where;
}

// From every row that starts with a position, the rows are the whole listing's from there, and
// every branch's target and displacement are the ones its text names.
TEST_P(Golden, RowsFromEveryRowStartAndTheirTargets) {
    const Case& c = GetParam();
    const std::vector<vorn_test::RowSeen> whole = vorn_test::api_rows_seen(c.bytes);
    for (std::size_t i = 0; i < whole.size(); ++i) {
        EXPECT_EQ(whole[i].target, whole[i].target_in_text) << c.where << ": " << whole[i].line;
        EXPECT_EQ(whole[i].displacement, whole[i].displacement_in_text)
            << c.where << ": " << whole[i].line;
        if (!whole[i].has_position) continue;
        const std::vector<vorn_test::RowSeen> from =
            vorn_test::api_rows_seen(c.bytes, whole[i].offset);
        ASSERT_EQ(from.size(), whole.size() - i) << c.where << " from " << whole[i].offset;
        for (std::size_t j = 0; j < from.size(); ++j) {
            EXPECT_EQ(from[j].line, whole[i + j].line) << c.where << " from " << whole[i].offset;
            EXPECT_EQ(from[j].offset, whole[i + j].offset);
            EXPECT_EQ(from[j].target, whole[i + j].target);
            EXPECT_EQ(from[j].displacement, whole[i + j].displacement);
        }
    }
}

// Every row's record says what its text says.
TEST_P(Golden, RecordsAgreeWithTheirRows) {
    const Case& c = GetParam();
    EXPECT_EQ(vorn_test::records_disagreement(c.bytes.data(), c.bytes.size()), "") << c.where;
}

std::string case_name(const testing::TestParamInfo<Case>& info) {
    std::string name = info.param.where;
    for (char& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(Cases, Golden, testing::ValuesIn(load_cases()), case_name);

} // namespace
