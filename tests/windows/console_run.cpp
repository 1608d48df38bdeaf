// Runs a program in this process's console after setting the console's output code page and
// its VT processing (on for `vt`, off for `plain`): the console test's way to run vorn.exe
// under code pages and modes that cannot be set from outside the console. Prints "code page N"
// first and, once the program has ended, whether the console's mode is the one it was given.
//   console_run.exe CODEPAGE vt|plain PROGRAM [ARGUMENT...]
// With `compose`, lists FILE itself through the console sink that composes rows, as vorn.exe
// does on a console that cannot take VT sequences (which Wine's always can):
//   console_run.exe CODEPAGE compose FILE
#include <cwchar>
#include <string>
#include <windows.h>

#include "cli/program.hpp"
#include "cli/windows_console.hpp"
#include "cli/windows_files.hpp"
#include "cli/windows_text.hpp"

namespace {

// One argument as the C runtime of the child splits it again.
std::wstring quoted(const std::wstring& arg) {
    std::wstring out = L"\"";
    std::size_t backslashes = 0;
    for (wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        out.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
        backslashes = 0;
        out += c;
    }
    out.append(2 * backslashes, L'\\');
    return out + L"\"";
}

void say(HANDLE out, const std::wstring& line) {
    DWORD done;
    WriteConsoleW(out, line.c_str(), static_cast<DWORD>(line.size()), &done, nullptr);
}

int list_composed(HANDLE out, const wchar_t* file) {
    const auto device = vorn::windows::open_console(out);
    if (!device) return 6;
    vorn::windows::ConsoleSink sink(*device, false);
    vorn::windows::HandleSink err(GetStdHandle(STD_ERROR_HANDLE));
    const std::string name = vorn::windows::to_wtf8(file);
    const char* args[] = {name.c_str()};
    const int status = vorn::run_program(args, sink, err, {.terminal = true, .utf8 = true});
    return sink.finish() ? status : 7;
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 4) return 2;
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    if (!SetConsoleOutputCP(static_cast<UINT>(std::wcstoul(argv[1], nullptr, 10)))) return 3;
    DWORD mode = 0;
    if (!GetConsoleMode(out, &mode)) return 4;
    mode = std::wcscmp(argv[2], L"vt") == 0 ? mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING
                                            : mode & ~DWORD{ENABLE_VIRTUAL_TERMINAL_PROCESSING};
    if (!SetConsoleMode(out, mode)) return 4;
    say(out, L"code page " + std::to_wstring(GetConsoleOutputCP()) + L"\n");
    if (std::wcscmp(argv[2], L"compose") == 0) return list_composed(out, argv[3]);

    std::wstring command;
    for (int i = 3; i < argc; ++i)
        command += (i > 3 ? L" " : L"") + quoted(argv[i]);
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process;
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                        &startup, &process))
        return 5;
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD status = 1;
    GetExitCodeProcess(process.hProcess, &status);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    DWORD after = 0;
    GetConsoleMode(out, &after);
    say(out, after == mode ? L"console mode kept\n"
                           : L"console mode " + std::to_wstring(mode) + L" became " +
                                 std::to_wstring(after) + L"\n");
    return static_cast<int>(status);
}
