// The program as a whole: banner, argument check, open, listing, closing line, exit status.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "driver/input.hpp"
#include "driver/output.hpp"

namespace vorn {

inline constexpr int exit_listed = 0;
inline constexpr int exit_io_error = 1;   // a read or write failed during the listing
inline constexpr int exit_start_up = 255; // wrong argument count, or the file cannot be opened

struct Console {
    bool terminal = false; // standard output is a terminal: cursor moves are written
    bool utf8 = false;     // ... whose locale uses UTF-8: the banner's é is written in UTF-8
};

// Writes the listing rows of everything `source` yields (no banner, no closing line).
// Returns false when the input failed part way.
bool list_rows(InputSource& source, Writer& out, bool terminal);

// Banner, rows and closing line of a byte buffer, as written to a file.
std::string list_bytes(std::span<const std::uint8_t> bytes);

// `args` are the command-line arguments after the program name.
int run_program(std::span<const char* const> args, OutputSink& out, OutputSink& err,
                Console console);

// The same for an input that is already open, called `name` in diagnostics: banner, rows,
// closing line, and exit_io_error with a message on `err` when a read or a write fails.
int run_program(InputSource& source, const char* name, OutputSink& out, OutputSink& err,
                Console console);

} // namespace vorn
