// The listing on a Windows console. The listing is made in its terminal form with the banner
// in UTF-8; the console sink turns it into UTF-16 for WriteConsoleW, so that é and the
// characters of file names show whatever the console's code page.
//
// A console that interprets VT sequences gets the move to the text column (ESC[30G) as it is
// (the command line turns VT processing on where the console allows it). Elsewhere the sink
// composes each row as the screen will show it (vorn::ScreenRow of printers/text_column.hpp,
// which the tests compose their screens with): the echo padded with blanks to the column, or
// cut where the text overwrites it, and what the text leaves of a long echo after it; many rows
// then go out in one WriteConsoleW. Where a row's place on the screen is not known (a row
// wider than the console, a character of unknown width before the move, a console narrower
// than the column), the move is made through the console API instead: the text so far goes
// out, the cursor is read and set to the column on its current row.
#pragma once

#include <memory>
#include <string>

#include "buffers/output.hpp"
#include "cli/windows_text.hpp"
#include "printers/text_column.hpp"

namespace vorn::windows {

// What the sink needs of a console.
class ConsoleDevice {
  public:
    virtual ~ConsoleDevice() = default;
    // False on failure, with `error` set (see error_from_windows).
    virtual bool write(const wchar_t* text, std::size_t size) = 0;
    // To `column` (from 1) of the cursor's row, or the row's last column if it is narrower.
    virtual void move_to_column(unsigned column) = 0;
    // The columns of a row, or 0 when the console does not say.
    virtual unsigned width() = 0;
    int error = 0;
};

// The console behind a handle, or nullptr when the handle is no console (a file, a pipe, NUL).
std::unique_ptr<ConsoleDevice> open_console(void* handle);
// VT processing of the console behind a handle, on for as long as this lives where the console
// takes it (Windows 10 and later, Wine). The mode it had comes back when this ends, whether the
// listing ended well or not, and also on Ctrl+C, Ctrl+Break or a closed console window, which
// end the program before that.
class SequenceMode {
  public:
    explicit SequenceMode(void* handle);
    SequenceMode(const SequenceMode&) = delete;
    SequenceMode& operator=(const SequenceMode&) = delete;
    ~SequenceMode();
    // The console interprets VT sequences now.
    bool on() const { return on_; }

  private:
    void* handle_;
    unsigned long mode_ = 0;
    bool changed_ = false;
    bool on_ = false;
};

class ConsoleSink final : public OutputSink {
  public:
    // With `pass_sequences`, ESC[nG goes to the console as text for it to interpret.
    ConsoleSink(ConsoleDevice& device, bool pass_sequences)
        : device_(device), pass_(pass_sequences) {}
    bool write(const char* data, std::size_t size) override;
    // Writes what a block's end left open (a cut sequence); the stream has ended.
    bool finish();

  private:
    void text(std::string_view bytes);
    void composed(const std::wstring& decoded);
    void leave_row();
    bool flush_text(bool keep_open_row = false);
    std::size_t write_end(std::size_t from, std::size_t to) const;
    bool cursor_byte(char c);
    bool to_column(unsigned column);

    ConsoleDevice& device_;
    bool pass_;
    Wtf8Decoder decoder_;
    // What goes out next: whole rows, composed or not, and the open row where it is not.
    std::wstring text_;
    std::wstring decoded_;
    unsigned width_ = 0;
    // Where every cell of the open row is known (one-cell characters within the console's
    // width), the row as the screen will show it, with `known_`.
    ScreenRow<wchar_t> row_;
    bool known_ = false;
    // What the open row showed right of its cursor when its cells became unknown, and how many
    // characters have come since: the rest stays on the screen after the row's text.
    std::wstring overwritten_;
    std::size_t since_cut_ = 0;
    // The bytes of an ESC [ digits sequence begun but not ended yet, which a block's end may
    // cut; empty outside one.
    std::string sequence_;
};

} // namespace vorn::windows
