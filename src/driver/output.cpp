/*
 * Pushes a block to a file descriptor, resuming after partial writes, until all is written or a
 * real error occurs.
 */
#include "driver/output.hpp"

#include <cerrno>
#include <unistd.h>

namespace vorn {

bool FdSink::write(const char* data, std::size_t size) {
    while (size > 0) {
        ssize_t n = ::write(fd_, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            error = errno;
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace vorn
