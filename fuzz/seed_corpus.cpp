// Writes the input bytes of every case line of the listing tables (tests/cases/*.cases) as one
// file each into a corpus folder, named after the table and the line: prefixes-3, ...
//   vorn_seed_corpus CASES_DIR OUT_DIR
// Case lines read "<hex bytes> => <rows>"; a byte may carry a repeat count, as in FF*3.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Appends to `bytes` as it goes, so on false it may already hold the tokens before the bad one;
// the caller drops the vector then. Blank text gives true and no bytes.
bool parse_bytes(const std::string& text, std::vector<char>& bytes) {
    std::istringstream in(text);
    std::string token;
    while (in >> token) {
        unsigned long count = 1;
        std::size_t star = token.find('*');
        try {
            if (star != std::string::npos) {
                // For FF*3 the count is read from "3" first, then the token is cut to "FF"; a
                // count of 0 adds nothing.
                count = std::stoul(token.substr(star + 1));
                token.resize(star);
            }
            // The cap of 1048576 repeats per token keeps a mistyped count from asking for a huge
            // insert.
            if (token.size() != 2 || count > (1ul << 20)) return false;
            std::size_t used = 0;
            unsigned long value = std::stoul(token, &used, 16);
            // stoul stops quietly at the first character that is no hex digit: "1G" gives 1 with
            // `used` at 1, and is refused here.
            if (used != 2) return false;
            bytes.insert(bytes.end(), count, static_cast<char>(value));
        } catch (const std::exception&) {
            // stoul throws when it finds no digits or the number overflows; either makes the line
            // a bad one.
            return false;
        }
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: vorn_seed_corpus CASES_DIR OUT_DIR\n");
        return 2;
    }
    const fs::path cases_dir = argv[1], out_dir = argv[2];
    std::vector<fs::path> tables;
    for (const auto& entry : fs::directory_iterator(cases_dir))
        if (entry.path().extension() == ".cases") tables.push_back(entry.path());
    // Directory order is unspecified; sorting keeps the messages in the same order from run to
    // run.
    std::sort(tables.begin(), tables.end());
    fs::create_directories(out_dir);

    int written = 0, bad = 0;
    for (const auto& table : tables) {
        std::ifstream in(table);
        std::string line;
        // Blank and # lines count too, so the number in a file's name is the line in its table.
        for (int number = 1; std::getline(in, line); ++number) {
            if (line.empty() || line[0] == '#') continue;
            std::size_t arrow = line.find("=>");
            std::vector<char> bytes;
            if (arrow == std::string::npos || !parse_bytes(line.substr(0, arrow), bytes)) {
                std::fprintf(stderr, "%s:%d: not a case line, skipped\n", table.filename().c_str(),
                             number);
                ++bad;
                continue;
            }
            fs::path file = out_dir / (table.stem().string() + "-" + std::to_string(number));
            // Binary mode keeps a 0A byte from being translated on platforms that do so.
            std::ofstream out(file, std::ios::binary | std::ios::trunc);
            out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
            // A failed open also leaves the stream in a failed state, so this catches it too.
            if (!out) {
                std::fprintf(stderr, "cannot write %s\n", file.c_str());
                return 1;
            }
            ++written;
        }
    }
    std::printf("vorn_seed_corpus: %d inputs from %zu tables into %s%s\n", written, tables.size(),
                out_dir.c_str(), bad ? " (some lines skipped)" : "");
    return 0;
}
