// The arguments of vorn.exe, with their wildcards expanded as a Linux shell expands them
// before vorn sees them. Windows hands a program its command line as one string and leaves
// wildcards to the program; a C runtime's own expansion differs from one runtime to the next
// (Wine's expands a pattern in quotes too), so vorn expands them itself.
#pragma once

#include <string>
#include <vector>

namespace vorn::windows {

struct Word {
    std::wstring text;
    bool pattern = false; // holds * or ? outside double quotes
};

// The words of a command line as the C runtime splits it into argv (the program's name
// first, whose quotes end it whatever backslashes stand before them; then 2n backslashes
// before a quote give n and the quote opens or closes quoting, 2n+1 give n and a quote, and
// "" inside quotes is a quote).
std::vector<Word> split_command_line(const std::wstring& line);

// The files a pattern names, as the pattern's folder part followed by each name that matches
// (. and .. left out), sorted; none when nothing matches or the pattern cannot be searched.
std::vector<std::wstring> matching_files(const std::wstring& pattern);

// The arguments after the program's name: argv's, where the command line, split again, agrees
// with it, each pattern replaced by the files it matches (itself where it matches none).
std::vector<std::wstring> expanded_arguments(const std::wstring& line, int argc, wchar_t** argv);

} // namespace vorn::windows
