// The listing on a Windows console. The listing is made in its terminal form with the banner
// in UTF-8; the console sink turns it into UTF-16 for WriteConsoleW, so that é and the
// characters of file names show whatever the console's code page, and carries out the move
// to the text column (ESC[30G) through the console API, which every console has: the text
// written so far goes out, the cursor is read and set to the column on its current row.
// A console that already interprets VT sequences gets the sequence as it is.
#pragma once

#include <memory>
#include <string>

#include "buffers/output.hpp"
#include "cli/windows_text.hpp"

namespace vorn::windows {

// What the sink needs of a console.
class ConsoleDevice {
  public:
    virtual ~ConsoleDevice() = default;
    // False on failure, with `error` set (see error_from_windows).
    virtual bool write(const wchar_t* text, std::size_t size) = 0;
    // To `column` (from 1) of the cursor's row, or the row's last column if it is narrower.
    virtual void move_to_column(unsigned column) = 0;
    int error = 0;
};

// The console behind a handle, or nullptr when the handle is no console (a file, a pipe, NUL).
std::unique_ptr<ConsoleDevice> open_console(void* handle);
// Whether that console interprets VT sequences (its mode has VT processing on).
bool console_takes_sequences(void* handle);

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
    bool flush_text();
    bool cursor_byte(char c);

    ConsoleDevice& device_;
    bool pass_;
    Wtf8Decoder decoder_;
    std::wstring text_;
    // The bytes of an ESC [ digits sequence begun but not ended yet, which a block's end may
    // cut; empty outside one.
    std::string sequence_;
};

} // namespace vorn::windows
