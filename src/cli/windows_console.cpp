#include "cli/windows_console.hpp"

#include <cerrno>
#include <memory>
#include <windows.h>

#include "cli/windows_files.hpp"

namespace vorn::windows {

namespace {

class HandleConsole final : public ConsoleDevice {
  public:
    explicit HandleConsole(HANDLE handle) : handle_(handle) {}

    bool write(const wchar_t* text, std::size_t size) override {
        while (size > 0) {
            DWORD done = 0;
            if (!WriteConsoleW(handle_, text, static_cast<DWORD>(size), &done, nullptr)) {
                error = error_from_windows(GetLastError());
                return false;
            }
            if (done == 0) {
                error = EIO;
                return false;
            }
            text += done;
            size -= done;
        }
        return true;
    }

    // A cursor that cannot be read or set leaves the text where it is: the listing goes on.
    void move_to_column(unsigned column) override {
        CONSOLE_SCREEN_BUFFER_INFO info;
        if (!GetConsoleScreenBufferInfo(handle_, &info)) return;
        const unsigned last = info.dwSize.X > 0 ? static_cast<unsigned>(info.dwSize.X) : 1;
        COORD to = info.dwCursorPosition;
        to.X = static_cast<SHORT>((column < last ? column : last) - 1);
        SetConsoleCursorPosition(handle_, to);
    }

  private:
    HANDLE handle_;
};

// WriteConsoleW has refused large buffers on some Windows versions.
constexpr std::size_t console_chunk = 4096;

} // namespace

std::unique_ptr<ConsoleDevice> open_console(void* handle) {
    DWORD mode;
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE || !GetConsoleMode(handle, &mode))
        return nullptr;
    return std::make_unique<HandleConsole>(handle);
}

bool console_takes_sequences(void* handle) {
    DWORD mode;
    return GetConsoleMode(handle, &mode) && (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

bool ConsoleSink::write(const char* data, std::size_t size) {
    std::string_view rest(data, size);
    if (pass_) {
        text(rest);
        return flush_text();
    }
    while (!rest.empty()) {
        if (!sequence_.empty()) {
            if (!cursor_byte(rest.front())) return false;
            rest.remove_prefix(1);
            continue;
        }
        const std::size_t escape = rest.find('\x1b');
        text(rest.substr(0, escape));
        if (escape == std::string_view::npos) break;
        sequence_ = '\x1b';
        rest.remove_prefix(escape + 1);
    }
    return flush_text();
}

bool ConsoleSink::finish() {
    text(sequence_);
    sequence_.clear();
    decoder_.finish(text_);
    return flush_text();
}

void ConsoleSink::text(std::string_view bytes) {
    decoder_.decode(bytes, text_);
}

// Takes the next byte of a sequence begun with ESC: at `G` the cursor moves; a byte that ends
// no cursor sequence leaves what came before as text, and is looked at again.
bool ConsoleSink::cursor_byte(char c) {
    const bool digit = c >= '0' && c <= '9';
    if (sequence_.size() == 1 ? c == '[' : digit && sequence_.size() < 8) {
        sequence_ += c;
        return true;
    }
    if (sequence_.size() >= 2 && c == 'G') {
        unsigned column = 0;
        for (char d : std::string_view(sequence_).substr(2))
            column = column * 10 + static_cast<unsigned>(d - '0');
        sequence_.clear();
        if (!flush_text()) return false;
        device_.move_to_column(column == 0 ? 1 : column);
        return true;
    }
    text(sequence_);
    sequence_.clear();
    if (c == '\x1b')
        sequence_ = c;
    else
        text(std::string_view(&c, 1));
    return true;
}

bool ConsoleSink::flush_text() {
    std::size_t at = 0;
    while (at < text_.size()) {
        std::size_t size = text_.size() - at < console_chunk ? text_.size() - at : console_chunk;
        // A surrogate pair stays in one call.
        if (at + size < text_.size() && text_[at + size - 1] >= 0xD800 &&
            text_[at + size - 1] <= 0xDBFF)
            --size;
        if (!device_.write(text_.data() + at, size)) {
            error = device_.error;
            text_.clear();
            return false;
        }
        at += size;
    }
    text_.clear();
    return true;
}

} // namespace vorn::windows
