// Reading the user documentation (README.md, docs/ and man/vorn.1.in) in tests, so that what it
// says about the listing is checked against the program.
#pragma once

#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "run_binary.hpp"

namespace vorn_test {

inline std::filesystem::path source_file(const std::string& relative) {
    return std::filesystem::path(VORN_SOURCE_DIR) / relative;
}

inline std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::stringstream in(text);
    std::string line;
    while (std::getline(in, line))
        lines.push_back(line);
    return lines;
}

// The rows of the first fenced block after the README heading "## Example": the sample
// listing as a terminal shows it.
inline std::vector<std::string> readme_example() {
    std::vector<std::string> lines = split_lines(read_file(source_file("README.md")));
    std::vector<std::string> block;
    bool in_section = false, in_block = false;
    for (const auto& line : lines) {
        if (!in_section) {
            in_section = line == "## Example";
            continue;
        }
        if (line.rfind("```", 0) == 0) {
            if (in_block) return block;
            in_block = true;
            continue;
        }
        if (in_block) block.push_back(line);
    }
    return {};
}

// Listing mnemonic -> the x86 text given for it, from the table of docs/listing.md between
// the markers.
inline std::multimap<std::string, std::string> readme_mnemonics() {
    std::multimap<std::string, std::string> table;
    bool inside = false;
    for (const auto& line : split_lines(read_file(source_file("docs/listing.md")))) {
        if (line == "<!-- mnemonics:begin -->") inside = true;
        if (line == "<!-- mnemonics:end -->") inside = false;
        if (!inside || line.rfind("| `", 0) != 0) continue;
        std::size_t close = line.find('`', 3);
        std::size_t bar = line.find(" | ", close);
        if (close == std::string::npos || bar == std::string::npos) continue;
        std::string x86 = line.substr(bar + 3);
        if (x86.size() >= 2 && x86.substr(x86.size() - 2) == " |") x86.resize(x86.size() - 2);
        table.emplace(line.substr(3, close - 3), x86);
    }
    return table;
}

// The same from the manual page: ".TP" then ".B name" then the description lines.
inline std::multimap<std::string, std::string> manual_mnemonics() {
    auto unescape = [](std::string s) {
        for (auto [from, to] : {std::pair<std::string, std::string>{"\\(en", "-"}, {"\\-", "-"}})
            for (std::size_t at; (at = s.find(from)) != std::string::npos;)
                s.replace(at, from.size(), to);
        return s;
    };
    std::multimap<std::string, std::string> table;
    bool inside = false;
    std::string name, text;
    auto flush = [&] {
        if (!name.empty()) table.emplace(name, text);
        name.clear();
        text.clear();
    };
    for (const auto& line : split_lines(read_file(source_file("man/vorn.1.in")))) {
        if (line == ".\\\" mnemonics:begin") {
            inside = true;
            continue;
        }
        if (!inside) continue;
        if (line == ".\\\" mnemonics:end") break;
        if (line.rfind(".TP", 0) == 0) {
            flush();
        } else if (line.rfind(".B ", 0) == 0 && name.empty()) {
            name = unescape(line.substr(3));
        } else {
            text += (text.empty() ? "" : " ") + unescape(line);
        }
    }
    flush();
    return table;
}

} // namespace vorn_test
