#include "buffers/input.hpp"

#include <algorithm>
#include <cstring>

namespace vorn {

long MemorySource::read(std::uint8_t* buffer, std::size_t capacity) {
    std::size_t n = std::min(capacity, bytes_.size() - offset_);
    if (n > 0) std::memcpy(buffer, bytes_.data() + offset_, n);
    offset_ += n;
    return static_cast<long>(n);
}

bool Reader::top_up() {
    if (cur_ > end_) cur_ = end_; // bytes taken past the end were never there
    const std::size_t left = static_cast<std::size_t>(end_ - cur_);
    std::memmove(block_.get(), cur_, left);
    cur_ = block_.get();
    end_ = cur_ + left;
    // The end is final: a terminal or pipe that yields more later is not read again.
    while (!done_ && end_ - cur_ < lookahead) {
        const long n = source_.read(end_, capacity_ - static_cast<std::size_t>(end_ - cur_));
        if (n <= 0) {
            done_ = true;
            failed_ = n < 0;
            break;
        }
        end_ += n;
    }
    std::memset(end_, 0, lookahead);
    return cur_ < end_;
}

} // namespace vorn
