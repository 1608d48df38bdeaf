#include <clocale>
#include <cstring>
#include <langinfo.h>
#include <unistd.h>

#include "cli/posix_files.hpp"
#include "cli/program.hpp"

int main(int argc, char** argv) {
    vorn::Console console;
    console.terminal = ::isatty(STDOUT_FILENO) == 1;
    console.error_terminal = ::isatty(STDERR_FILENO) == 1;
    // The locale matters only to what reaches a terminal: the banner, and the names in messages.
    if ((console.terminal || console.error_terminal) && std::setlocale(LC_CTYPE, "") != nullptr)
        console.utf8 = std::strcmp(::nl_langinfo(CODESET), "UTF-8") == 0;

    vorn::FdSink out(STDOUT_FILENO);
    vorn::FdSink err(STDERR_FILENO);
    std::span<const char* const> args(const_cast<const char* const*>(argv) + 1,
                                      argc > 0 ? static_cast<std::size_t>(argc - 1) : 0);
    return vorn::run_program(args, out, err, console);
}
