// The command line as a whole: banner, argument check, open, listing, messages, exit status.
// Written against the core's sinks and sources; the operating system's side is in platform.hpp.
#pragma once

#include <span>

#include "buffers/input.hpp"
#include "buffers/output.hpp"

namespace vorn {

inline constexpr int exit_listed = 0;
inline constexpr int exit_io_error = 1;   // a read or write failed during the listing
inline constexpr int exit_start_up = 255; // wrong argument count, or the file cannot be opened

struct Console {
    bool terminal = false;       // standard output is a terminal: cursor moves are written
    bool utf8 = false;           // the terminals' locale uses UTF-8: the banner's é is written in
                                 // UTF-8, a name's UTF-8 is kept whole
    bool error_terminal = false; // standard error is a terminal
};

// `args` are the command-line arguments after the program name.
int run_program(std::span<const char* const> args, OutputSink& out, OutputSink& err,
                Console console);

// The same for an input that is already open, called `name` in diagnostics: banner, rows,
// closing line, and exit_io_error with a message on `err` when a read or a write fails.
int run_program(InputSource& source, const char* name, OutputSink& out, OutputSink& err,
                Console console);

// Writes a file name; bound for a terminal, its control characters are written as visible
// escapes of their bytes (\033), so that a crafted name cannot send sequences to the terminal.
// C1 controls too (0x9B is CSI to some terminals): with `utf8` the code points U+0080-U+009F and
// the bytes that are no UTF-8, else the bytes 0x80-0x9F.
void write_name(Writer& out, const char* name, bool terminal, bool utf8);

} // namespace vorn
