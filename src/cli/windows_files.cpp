#include "cli/windows_files.hpp"

#include <cerrno>
#include <cstring>
#include <string_view>
#include <windows.h>

#include "cli/platform.hpp"
#include "cli/windows_text.hpp"

namespace vorn {

namespace windows {

int error_from_windows(unsigned long code) {
    switch (code) {
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return ENOSPC;
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA: // the pipe is being closed
    case ERROR_PIPE_NOT_CONNECTED: return EPIPE;
    case ERROR_INVALID_HANDLE: return EBADF;
    case ERROR_ACCESS_DENIED: return EACCES;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY: return ENOMEM;
    case ERROR_CRC:
    case ERROR_READ_FAULT:
    case ERROR_WRITE_FAULT:
    case ERROR_GEN_FAILURE:
    case ERROR_IO_DEVICE:
    case ERROR_NOT_READY: return EIO; // Wine's word for EIO from the system below it
    case ERROR_FILE_TOO_LARGE: return EFBIG;
    case ERROR_INVALID_PARAMETER: return EINVAL;
    default: return -static_cast<int>(code & 0x7FFFFFFF);
    }
}

std::wstring long_path(const std::wstring& path) {
    if (path.rfind(L"\\\\?\\", 0) == 0 || path.rfind(L"\\\\.\\", 0) == 0) return path;
    DWORD size = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (size == 0) return path;
    std::wstring full(size, L'\0');
    size = GetFullPathNameW(path.c_str(), size, full.data(), nullptr);
    if (size == 0 || size >= full.size()) return path;
    full.resize(size);
    // Short enough for the plain calls (MAX_PATH less room for a file name's 8.3 form), or a
    // device such as NUL, which the long form would not reach.
    if (full.size() < MAX_PATH - 12 || full.rfind(L"\\\\.\\", 0) == 0) return path;
    if (full.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + full.substr(2);
    return L"\\\\?\\" + full;
}

HandleSource::~HandleSource() {
    if (owned_) CloseHandle(handle_);
}

long HandleSource::read(std::uint8_t* buffer, std::size_t capacity) {
    // One call reads at most what a DWORD counts, and a long what the caller is told.
    const DWORD want = static_cast<DWORD>(capacity < 0x40000000 ? capacity : 0x40000000);
    DWORD got = 0;
    if (ReadFile(handle_, buffer, want, &got, nullptr)) return static_cast<long>(got);
    const DWORD code = GetLastError();
    // The writer of a pipe closing it ends the input, as on POSIX.
    if (code == ERROR_BROKEN_PIPE || code == ERROR_HANDLE_EOF) return 0;
    error = error_from_windows(code);
    return -1;
}

bool HandleSink::write(const char* data, std::size_t size) {
    while (size > 0) {
        const DWORD want = static_cast<DWORD>(size < 0x40000000 ? size : 0x40000000);
        DWORD done = 0;
        if (!WriteFile(handle_, data, want, &done, nullptr)) {
            error = error_from_windows(GetLastError());
            return false;
        }
        if (done == 0) { // nothing taken and no error: a device that takes no more
            error = ENOSPC;
            return false;
        }
        data += done;
        size -= done;
    }
    return true;
}

} // namespace windows

std::unique_ptr<InputSource> open_input(const char* path) {
    std::optional<std::wstring> wide = windows::from_wtf8(path);
    if (!wide || wide->empty()) return nullptr;
    // Others may read, write, rename or delete the file meanwhile, as on POSIX.
    HANDLE handle = CreateFileW(windows::long_path(*wide).c_str(), GENERIC_READ,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return nullptr;
    auto source = std::make_unique<windows::HandleSource>(handle, true);
    // Windows opens no directory without backup semantics; this check holds should one be
    // opened all the same.
    BY_HANDLE_FILE_INFORMATION info;
    if (GetFileType(handle) == FILE_TYPE_DISK &&
        (!GetFileInformationByHandle(handle, &info) ||
         (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0))
        return nullptr;
    return source;
}

const char* error_text(int error) {
    // The words of the POSIX side for the same conditions (the C library's), so that a message
    // reads the same on both.
    switch (error) {
    case ENOSPC: return "No space left on device";
    case EPIPE: return "Broken pipe";
    case EBADF: return "Bad file descriptor";
    case EACCES: return "Permission denied";
    case ENOMEM: return "Cannot allocate memory";
    case EIO: return "Input/output error";
    case EFBIG: return "File too large";
    case EINVAL: return "Invalid argument";
    default: break;
    }
    if (error > 0) return std::strerror(error);

    // The system's own text, in English where it has that, like the C library's on POSIX.
    // The command line reports one error and ends, so one buffer serves.
    static std::string text;
    const DWORD code = static_cast<DWORD>(-error);
    wchar_t* message = nullptr;
    const DWORD flags =
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
    DWORD length = 0;
    for (DWORD language : {static_cast<DWORD>(MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US)),
                           static_cast<DWORD>(0)}) {
        length = FormatMessageW(flags, nullptr, code, language,
                                reinterpret_cast<wchar_t*>(&message), 0, nullptr);
        if (length != 0) break;
    }
    if (length != 0 && message != nullptr) {
        std::wstring_view view(message, length);
        while (!view.empty() && (view.back() == L'\n' || view.back() == L'\r' ||
                                 view.back() == L' ' || view.back() == L'.'))
            view.remove_suffix(1);
        text = windows::to_wtf8(view);
        for (char& c : text) // one line, whatever the system's text holds
            if (c == '\r' || c == '\n') c = ' ';
    } else {
        text.clear();
    }
    if (message != nullptr) LocalFree(message);
    if (text.empty()) text = "Windows error " + std::to_string(code);
    return text.c_str();
}

bool is_broken_pipe(int error) {
    return error == EPIPE;
}

} // namespace vorn
