// Buffered input: the file is read in large blocks and handed out one byte at a time.
#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace vorn {

// Where blocks come from. `read` returns the number of bytes obtained, 0 at the end, or -1 on
// failure with `error` set to an errno value.
class InputSource {
  public:
    virtual ~InputSource() = default;
    virtual long read(std::uint8_t* buffer, std::size_t capacity) = 0;
    int error = 0;
};

class FdSource final : public InputSource {
  public:
    explicit FdSource(int fd) : fd_(fd) {}
    long read(std::uint8_t* buffer, std::size_t capacity) override;

  private:
    int fd_;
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

class Reader {
  public:
    static constexpr std::size_t block_size = 64 * 1024;

    explicit Reader(InputSource& source)
        : source_(source), block_(new std::uint8_t[block_size]), cur_(block_.get()),
          end_(block_.get()) {}
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

    // The next byte, or false once the input is at its end or has failed.
    bool next(std::uint8_t& byte) {
        if (cur_ == end_ && !refill()) return false;
        byte = *cur_++;
        return true;
    }

    // The next byte of an instruction already begun: past the end it is 0, and `past_end`
    // remembers that a byte which is not in the file has been taken.
    std::uint8_t take() {
        std::uint8_t byte;
        if (next(byte)) return byte;
        past_end_ = true;
        return 0;
    }

    // Puts back the byte that the last `next` or `take` yielded from the block; it is still
    // there, since a refill happens only before a byte is taken. Not after a byte past the end.
    void unread(std::uint8_t byte) {
        assert(!past_end_ && cur_ > block_.get() && cur_[-1] == byte);
        (void)byte;
        --cur_;
    }

    bool past_end() const { return past_end_; }
    bool failed() const { return failed_; }
    int error() const { return source_.error; }

  private:
    [[gnu::noinline, gnu::cold]] bool refill();

    InputSource& source_;
    std::unique_ptr<std::uint8_t[]> block_;
    std::uint8_t* cur_;
    std::uint8_t* end_;
    bool done_ = false;
    bool failed_ = false;
    bool past_end_ = false;
};

} // namespace vorn
