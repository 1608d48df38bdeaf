/*
 * Implements the POSIX side of input and output: calls interrupted by a signal are retried, and
 * other read and write failures leave errno in the object's error field.
 */
#include "cli/posix_files.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "cli/platform.hpp"

namespace vorn {

FdSource::~FdSource() {
    if (owned_) ::close(fd_);
}

long FdSource::read(std::uint8_t* buffer, std::size_t capacity) {
    for (;;) {
        ssize_t n = ::read(fd_, buffer, capacity);
        // Zero, the end of the input, is returned like any other count.
        if (n >= 0) return static_cast<long>(n);
        if (errno != EINTR) {
            error = errno;
            return -1;
        }
    }
}

bool FdSink::write(const char* data, std::size_t size) {
    while (size > 0) {
        ssize_t n = ::write(fd_, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            error = errno;
            return false;
        }
        // After a partial write the loop goes on with the rest: 60 of 100 bytes taken leaves 40,
        // starting at data + 60.
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

std::unique_ptr<InputSource> open_input(const char* path) {
    int fd;
    do {
        fd = ::open(path, O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return nullptr;
    // The source owns the descriptor from here on, so the early return below closes it too.
    auto source = std::make_unique<FdSource>(fd, true);
    // A directory counts as a file that cannot be opened.
    struct stat st;
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) return nullptr;
    return source;
}

const char* error_text(int error) {
    return std::strerror(error);
}

bool is_broken_pipe(int error) {
    return error == EPIPE;
}

} // namespace vorn
