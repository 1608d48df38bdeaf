/*
 * Hands the block to the sink and rewinds the cursor; once the sink has refused a write, later
 * bytes are still counted in flushed_ but go nowhere.
 */
#include "buffers/output.hpp"

#include <cstdlib>
#include <cstring>

namespace vorn {

void Writer::emit(const char* data, std::size_t size) {
    flushed_ += size;
    if (!failed_ && !sink_->write(data, size)) failed_ = true;
}

void Writer::flush() {
    if (!block_) return; // moved from
    if (cur_ > end_ + slack) std::abort();
    if (cur_ != block_.get())
        emit(reinterpret_cast<const char*>(block_.get()),
             static_cast<std::size_t>(cur_ - block_.get()));
    cur_ = block_.get();
}

void Writer::put_long(const char* data, std::size_t size) {
    if (cur_ >= end_ || static_cast<std::size_t>(end_ + slack - cur_) < size) {
        flush();
        // A text larger than the block goes straight to the sink, and the flush above has already
        // sent the earlier bytes, so order holds.
        if (size > static_cast<std::size_t>(end_ - block_.get())) {
            emit(data, size);
            return;
        }
    }
    std::memcpy(cur_, data, size);
    cur_ += size;
    check();
}

} // namespace vorn
