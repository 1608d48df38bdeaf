// The command line on Windows: arguments in UTF-16 (wmain), their wildcards expanded, each
// handed on as WTF-8, so that any name Windows allows reaches the file calls unchanged and
// the messages as given.
#include <memory>
#include <string>
#include <vector>
#include <windows.h>

#include "cli/program.hpp"
#include "cli/windows_args.hpp"
#include "cli/windows_console.hpp"
#include "cli/windows_files.hpp"
#include "cli/windows_text.hpp"

namespace {

// A standard stream: a console, or anything else (a file, a pipe, NUL, or no handle at all)
// written as plain bytes. The listing's console gets VT processing on where it takes it; the
// messages on standard error hold no sequences.
class Stream {
  public:
    Stream(DWORD which, bool listing) : handle_(GetStdHandle(which)), file_(handle_) {
        console_ = vorn::windows::open_console(handle_);
        if (!console_) return;
        if (listing) sequences_ = std::make_unique<vorn::windows::SequenceMode>(handle_);
        console_sink_ =
            std::make_unique<vorn::windows::ConsoleSink>(*console_, sequences_ && sequences_->on());
    }
    bool is_console() const { return console_ != nullptr; }
    vorn::OutputSink& sink() {
        return console_sink_ ? static_cast<vorn::OutputSink&>(*console_sink_) : file_;
    }
    // Writes what a console's last block left open. The listing ends with a line end and a
    // name in a message reaches a console escaped and whole, so nothing is left in practice.
    void finish() {
        if (console_sink_) console_sink_->finish();
    }

  private:
    void* handle_;
    vorn::windows::HandleSink file_;
    std::unique_ptr<vorn::windows::ConsoleDevice> console_;
    std::unique_ptr<vorn::windows::SequenceMode> sequences_;
    std::unique_ptr<vorn::windows::ConsoleSink> console_sink_;
};

} // namespace

int wmain(int argc, wchar_t** argv) {
    std::vector<std::string> names;
    for (const std::wstring& arg : vorn::windows::expanded_arguments(GetCommandLineW(), argc, argv))
        names.push_back(vorn::windows::to_wtf8(arg));
    std::vector<const char*> args;
    for (const std::string& name : names)
        args.push_back(name.c_str());

    Stream out(STD_OUTPUT_HANDLE, true);
    Stream err(STD_ERROR_HANDLE, false);
    vorn::Console console;
    console.terminal = out.is_console();
    console.error_terminal = err.is_console();
    // The console sink takes UTF-8 whatever the code page, on either stream.
    console.utf8 = console.terminal || console.error_terminal;

    const int status = vorn::run_program(args, out.sink(), err.sink(), console);
    out.finish();
    err.finish();
    return status;
}
