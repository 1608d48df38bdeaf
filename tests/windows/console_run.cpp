// Runs a program in this process's console after setting the console's output code page and,
// if asked, turning its VT processing on: the console test's way to run vorn.exe under code
// pages and modes that cannot be set from outside the console. Prints "code page N" first.
//   console_run.exe CODEPAGE vt|plain PROGRAM [ARGUMENT...]
#include <cwchar>
#include <string>
#include <windows.h>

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

} // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 4) return 2;
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    if (!SetConsoleOutputCP(static_cast<UINT>(std::wcstoul(argv[1], nullptr, 10)))) return 3;
    if (std::wcscmp(argv[2], L"vt") == 0) {
        DWORD mode = 0;
        if (!GetConsoleMode(out, &mode) ||
            !SetConsoleMode(out, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING))
            return 4;
    }
    const std::wstring line = L"code page " + std::to_wstring(GetConsoleOutputCP()) + L"\n";
    DWORD done;
    WriteConsoleW(out, line.c_str(), static_cast<DWORD>(line.size()), &done, nullptr);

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
    return static_cast<int>(status);
}
