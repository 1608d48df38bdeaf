/*
 * Fills the reader's block from a file descriptor or from a caller's buffer, and records in the
 * reader whether the input ended or failed.
 */
#include "driver/input.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace vorn {

long FdSource::read(std::uint8_t* buffer, std::size_t capacity) {
    for (;;) {
        ssize_t n = ::read(fd_, buffer, capacity);
        if (n >= 0) return static_cast<long>(n);
        // A signal can interrupt the call before any byte arrives; the read is then repeated
        // instead of ending the input.
        if (errno != EINTR) {
            error = errno;
            return -1;
        }
    }
}

long MemorySource::read(std::uint8_t* buffer, std::size_t capacity) {
    std::size_t n = std::min(capacity, bytes_.size() - offset_);
    if (n > 0) std::memcpy(buffer, bytes_.data() + offset_, n);
    offset_ += n;
    return static_cast<long>(n);
}

bool Reader::refill() {
    // The end is final: a terminal or pipe that yields more later is not read again.
    if (done_) return false;
    long n = source_.read(block_.get(), block_size);
    if (n <= 0) {
        done_ = true;
        failed_ = n < 0;
        return false;
    }
    cur_ = block_.get();
    end_ = cur_ + n;
    return true;
}

} // namespace vorn
