// What the command line needs of the operating system; one source per system implements it.
#pragma once

#include <memory>

#include "buffers/input.hpp"

namespace vorn {

// The file at `path`, open for reading its bytes unchanged; nullptr when it cannot be opened
// or is a directory.
std::unique_ptr<InputSource> open_input(const char* path);

// The text of an error code that a source or sink of this system sets.
const char* error_text(int error);

// The reader of a pipe has gone away: not an error worth a message.
bool is_broken_pipe(int error);

} // namespace vorn
