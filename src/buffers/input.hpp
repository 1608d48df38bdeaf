// Buffered input: the file is read in large blocks and handed out one byte at a time.
#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "buffers/attributes.hpp"

namespace vorn {

// Where blocks come from. `read` returns the number of bytes obtained, 0 at the end, or -1 on
// failure with `error` set to a code that the source's owner can explain (an errno value for
// files).
class InputSource {
  public:
    virtual ~InputSource() = default;
    virtual long read(std::uint8_t* buffer, std::size_t capacity) = 0;
    int error = 0;
};

// A byte buffer owned by the caller.
class MemorySource final : public InputSource {
  public:
    explicit MemorySource(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
    long read(std::uint8_t* buffer, std::size_t capacity) override;

  private:
    std::span<const std::uint8_t> bytes_;
    std::size_t offset_ = 0;
};

// Hands the input out one byte at a time from a large block. Whenever the loop reads an opcode
// byte, the block holds the longest instruction's bytes after it, or the file ends within them
// and zeros follow the end: so the readers of an instruction's further bytes need no test of
// the block's end, and no call that might refill it.
class Reader {
  public:
    static constexpr std::size_t block_size = 64 * 1024;
    // More than any instruction's bytes after its first (0F, ModRM, SIB, a 32-bit displacement
    // and a 32-bit immediate are 11).
    static constexpr std::ptrdiff_t lookahead = 16;

    // A smaller block suits a listing of a few rows (the row iterator's); never below the
    // lookahead.
    explicit Reader(InputSource& source, std::size_t block = block_size)
        : source_(source), capacity_(block < 2 * lookahead ? 2 * lookahead : block),
          block_(new std::uint8_t[capacity_ + lookahead]), cur_(block_.get()), end_(block_.get()) {
        top_up();
    }
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

    // The next byte, or false once the input is at its end or has failed.
    bool next(std::uint8_t& byte) {
        if (end_ - cur_ < lookahead) [[unlikely]] {
            if (!top_up()) return false;
        }
        byte = *cur_++;
        return true;
    }

    // The next byte of an instruction already begun: past the end it is 0.
    std::uint8_t take() { return *cur_++; }

    // Puts back the byte that the last `next` or `take` yielded; it is still in the block,
    // since the block moves only in `next`. Not after a byte past the end.
    void unread(std::uint8_t byte) {
        assert(!past_end() && cur_ > block_.get() && cur_[-1] == byte);
        (void)byte;
        --cur_;
    }

    // A byte that is not in the file has been taken to complete an instruction.
    bool past_end() const { return cur_ > end_; }
    bool failed() const { return failed_; }
    int error() const { return source_.error; }

  private:
    // Moves the unread bytes to the front and reads until the lookahead is there or the input
    // ends; zeros follow the last byte. False when no byte is left.
    VORN_NOINLINE bool top_up();

    InputSource& source_;
    std::size_t capacity_;
    std::unique_ptr<std::uint8_t[]> block_;
    std::uint8_t* cur_;
    std::uint8_t* end_;
    bool done_ = false;
    bool failed_ = false;
};

} // namespace vorn
