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

    unsigned width() override {
        CONSOLE_SCREEN_BUFFER_INFO info;
        if (!GetConsoleScreenBufferInfo(handle_, &info) || info.dwSize.X <= 0) return 0;
        return static_cast<unsigned>(info.dwSize.X);
    }

  private:
    HANDLE handle_;
};

// Characters a WriteConsoleW takes at most: every call costs (under Wine a 4,096-character
// write cost more than its text), but older consoles have refused large writes. Rows are
// composed on the consoles that take no VT sequences, the old ones among them; the others get
// a listing block in one or two calls.
constexpr std::size_t composed_chunk = 8192;
constexpr std::size_t passed_chunk = 65536;

} // namespace

std::unique_ptr<ConsoleDevice> open_console(void* handle) {
    DWORD mode;
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE || !GetConsoleMode(handle, &mode))
        return nullptr;
    return std::make_unique<HandleConsole>(handle);
}

namespace {

// The console whose mode a SequenceMode changed, for the handler of Ctrl+C, which runs on a
// thread of its own while the listing goes on.
HANDLE changed_console = nullptr;
DWORD changed_from = 0;

BOOL WINAPI restore_on_break(DWORD) {
    SetConsoleMode(changed_console, changed_from);
    return FALSE; // the default handler ends the program
}

} // namespace

SequenceMode::SequenceMode(void* handle) : handle_(handle) {
    DWORD mode = 0;
    if (!GetConsoleMode(handle_, &mode)) return;
    mode_ = mode;
    on_ = (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
    if (on_) return;
    changed_console = handle_;
    changed_from = mode;
    SetConsoleCtrlHandler(restore_on_break, TRUE);
    changed_ = on_ = SetConsoleMode(handle_, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
    if (!changed_) SetConsoleCtrlHandler(restore_on_break, FALSE);
}

SequenceMode::~SequenceMode() {
    if (!changed_) return;
    SetConsoleMode(handle_, mode_);
    SetConsoleCtrlHandler(restore_on_break, FALSE);
}

bool ConsoleSink::write(const char* data, std::size_t size) {
    std::string_view rest(data, size);
    if (pass_) {
        text(rest);
        return flush_text(true);
    }
    width_ = device_.width();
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
    return flush_text(true);
}

bool ConsoleSink::finish() {
    text(sequence_);
    sequence_.clear();
    if (pass_) {
        decoder_.finish(text_);
    } else {
        decoded_.clear();
        decoder_.finish(decoded_);
        composed(decoded_);
        leave_row();
    }
    return flush_text();
}

void ConsoleSink::text(std::string_view bytes) {
    if (pass_) {
        decoder_.decode(bytes, text_);
        return;
    }
    decoded_.clear();
    decoder_.decode(bytes, decoded_);
    composed(decoded_);
}

// Composes the characters into the open row while its cells are known: a character below U+0300
// other than a control takes one cell; a row that reaches past the console's last column wraps,
// so where its end stands is no longer known, and the row goes out as it is from there.
void ConsoleSink::composed(const std::wstring& decoded) {
    for (const wchar_t c : decoded) {
        if (c == L'\n') {
            if (known_) {
                text_.append(row_.cells());
                row_.clear();
            } else if (since_cut_ < overwritten_.size()) {
                text_.append(overwritten_, since_cut_);
            }
            overwritten_.clear();
            text_ += c;
            known_ = true;
            continue;
        }
        const bool narrow = c >= 0x20 && c < 0x300 && c != 0x7F;
        if (known_ && narrow && row_.cursor() < width_) {
            row_.put(c);
            continue;
        }
        leave_row();
        text_ += c;
        ++since_cut_;
    }
}

// The open row's cells out as text, the cursor after those left of it: its cells are no longer
// known.
void ConsoleSink::leave_row() {
    if (!known_) return;
    const std::wstring_view cells = row_.cells();
    const std::size_t cursor = std::min(row_.cursor(), cells.size());
    text_.append(cells.substr(0, cursor));
    overwritten_.assign(cells.substr(cursor));
    since_cut_ = 0;
    row_.clear();
    known_ = false;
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
        return to_column(column == 0 ? 1 : column);
    }
    text(sequence_);
    sequence_.clear();
    if (c == '\x1b')
        sequence_ = c;
    else
        text(std::string_view(&c, 1));
    return true;
}

bool ConsoleSink::to_column(unsigned column) {
    if (known_ && row_.cursor() < width_ && column <= width_) {
        row_.move_to(column);
        return true;
    }
    // A move on a row whose cells are not known, or that the console cannot compose: the row so
    // far goes out, the rest of what it showed right of the cursor too, and the cursor back to
    // where it stood; then the console moves it.
    const bool was_known = known_;
    const std::size_t cursor = row_.cursor();
    leave_row();
    if (since_cut_ < overwritten_.size()) {
        text_.append(overwritten_, since_cut_);
        overwritten_.clear();
        if (!flush_text()) return false;
        if (was_known) device_.move_to_column(static_cast<unsigned>(cursor + 1));
    }
    overwritten_.clear();
    if (!flush_text()) return false;
    device_.move_to_column(column);
    return true;
}

// Where a write from text_[from] that may reach text_[to] ends when `to` is not the end of
// what goes out now: after the write's last line end, else (a row longer than a write) before
// a sequence that the end might cut, and never between the halves of a surrogate pair. Wine's
// console takes the parts of a sequence cut by the end of a write as text.
std::size_t ConsoleSink::write_end(std::size_t from, std::size_t to) const {
    const std::size_t newline = text_.rfind(L'\n', to - 1);
    if (newline != std::wstring::npos && newline >= from) return newline + 1;
    std::size_t end = to;
    const std::size_t escape = text_.find(L'\x1b', to - from > 8 ? to - 8 : from);
    if (escape != std::wstring::npos && escape > from && escape < to) end = escape;
    if (end - from > 1 && text_[end - 1] >= 0xD800 && text_[end - 1] <= 0xDBFF) --end;
    return end;
}

// Writes the text; with `keep_open_row` where sequences pass, the start of the row still being
// written stays for the next block, so that the sequence at the text column goes out whole (a
// row too long to keep goes out but for a sequence its end may have cut). Where rows are
// composed, the open row is in row_ and not in the text.
bool ConsoleSink::flush_text(bool keep_open_row) {
    std::size_t end = text_.size();
    if (keep_open_row && pass_) {
        const std::size_t newline = text_.rfind(L'\n');
        const std::size_t row = newline == std::wstring::npos ? 0 : newline + 1;
        if (end - row < passed_chunk) {
            end = row;
        } else {
            const std::size_t escape = text_.find(L'\x1b', end - 8);
            if (escape != std::wstring::npos) end = escape;
        }
    }
    const std::size_t chunk = pass_ ? passed_chunk : composed_chunk;
    std::size_t at = 0;
    while (at < end) {
        const std::size_t size = end - at <= chunk ? end - at : write_end(at, at + chunk) - at;
        if (!device_.write(text_.data() + at, size)) {
            error = device_.error;
            text_.clear();
            row_.clear();
            known_ = false;
            return false;
        }
        at += size;
    }
    text_.erase(0, end);
    return true;
}

} // namespace vorn::windows
