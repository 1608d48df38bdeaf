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
    bool utf8 = false;           // ... whose locale uses UTF-8: the banner's é is written in UTF-8
    bool error_terminal = false; // standard error is a terminal
};

// `args` are the command-line arguments after the program name.
int run_program(std::span<const char* const> args, OutputSink& out, OutputSink& err,
                Console console);

// The same for an input that is already open, called `name` in diagnostics: banner, rows,
// closing line, and exit_io_error with a message on `err` when a read or a write fails.
int run_program(InputSource& source, const char* name, OutputSink& out, OutputSink& err,
                Console console);

// Writes a file name; bound for a terminal, its control bytes are written as visible escapes
// (\033), so that a crafted name cannot send sequences to the terminal.
void write_name(Writer& out, const char* name, bool terminal);

} // namespace vorn
