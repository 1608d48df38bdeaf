/*
 * Splits the command line a second time to learn what argv no longer shows: whether a wildcard
 * stood outside quotes. The split marks such words as patterns, and each pattern is then replaced
 * by the sorted files it matches. The result is used only if its words equal argv's; otherwise
 * argv's arguments are returned unexpanded.
 */
#include "cli/windows_args.hpp"

#include <algorithm>
#include <windows.h>

#include "cli/windows_files.hpp"

namespace vorn::windows {

std::vector<Word> split_command_line(const std::wstring& line) {
    std::vector<Word> words;
    std::size_t i = 0;
    const auto blank = [&] { return line[i] == L' ' || line[i] == L'\t'; };
    // The program's name: quotes open and close, nothing is escaped.
    Word name;
    for (bool quoted = false; i < line.size() && (quoted || !blank()); ++i) {
        if (line[i] == L'"')
            quoted = !quoted;
        else
            name.text += line[i];
    }
    words.push_back(std::move(name));
    for (;;) {
        while (i < line.size() && blank())
            ++i;
        if (i == line.size()) return words;
        Word word;
        bool quoted = false;
        while (i < line.size() && (quoted || !blank())) {
            std::size_t backslashes = 0;
            while (i < line.size() && line[i] == L'\\') {
                ++backslashes;
                ++i;
            }
            // Backslashes are special only before a quote: three and a quote give one backslash
            // and a literal quote, while two give one backslash and the quote toggles quoting.
            if (i < line.size() && line[i] == L'"') {
                word.text.append(backslashes / 2, L'\\');
                if (backslashes % 2 == 1) {
                    word.text += L'"';
                } else if (quoted && i + 1 < line.size() && line[i + 1] == L'"') {
                    word.text += L'"';
                    ++i;
                } else {
                    quoted = !quoted;
                }
                ++i;
                continue;
            }
            word.text.append(backslashes, L'\\');
            // The backslash run may have moved i to the end or to a blank, so the word's end is
            // tested again before line[i] is taken.
            if (i == line.size() || (!quoted && blank())) break;
            if (!quoted && (line[i] == L'*' || line[i] == L'?')) word.pattern = true;
            word.text += line[i++];
        }
        words.push_back(std::move(word));
    }
}

std::vector<std::wstring> matching_files(const std::wstring& pattern) {
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileExW(long_path(pattern).c_str(), FindExInfoBasic, &found,
                                     FindExSearchNameMatch, nullptr, 0);
    if (search == INVALID_HANDLE_VALUE) return names;
    do {
        const std::wstring name = found.cFileName;
        if (name != L"." && name != L"..") names.push_back(name);
    } while (FindNextFileW(search, &found));
    FindClose(search);
    std::sort(names.begin(), names.end());
    // The folder part as typed: up to the last separator, or a drive's colon.
    const std::size_t cut = pattern.find_last_of(L"\\/:");
    std::wstring folder;
    if (cut != std::wstring::npos) folder.assign(pattern, 0, cut + 1);
    for (std::wstring& name : names)
        name.insert(0, folder);
    return names;
}

std::vector<std::wstring> expanded_arguments(const std::wstring& line, int argc, wchar_t** argv) {
    std::vector<std::wstring> args(argv + 1, argv + argc);
    const std::vector<Word> words = split_command_line(line);
    // Equal counts also keep words[i] and argv[i] in range in the loop below.
    if (words.size() != static_cast<std::size_t>(argc)) return args;
    for (int i = 1; i < argc; ++i)
        if (words[i].text != argv[i]) return args;
    std::vector<std::wstring> expanded;
    for (std::size_t i = 1; i < words.size(); ++i) {
        std::vector<std::wstring> files;
        if (words[i].pattern) files = matching_files(words[i].text);
        // Plain words, quoted wildcards and patterns without a match all arrive here with no files
        // and keep their text.
        if (files.empty())
            expanded.push_back(words[i].text);
        else
            expanded.insert(expanded.end(), files.begin(), files.end());
    }
    return expanded;
}

} // namespace vorn::windows
