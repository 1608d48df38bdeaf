// Buffered output: the listing is appended to one large block that is handed to a sink
// when it fills and at the end, so a line costs no system call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

namespace vorn {

// Where finished blocks go. `write` returns false on failure and sets `error` (an errno value).
class OutputSink {
  public:
    virtual ~OutputSink() = default;
    virtual bool write(const char* data, std::size_t size) = 0;
    int error = 0;
};

// Writes to a file descriptor, retrying short writes and interrupted calls.
class FdSink final : public OutputSink {
  public:
    explicit FdSink(int fd) : fd_(fd) {}
    bool write(const char* data, std::size_t size) override;

  private:
    int fd_;
};

// Collects everything in memory (tests, fuzzing, in-process listings).
class StringSink final : public OutputSink {
  public:
    bool write(const char* data, std::size_t size) override {
        text.append(data, size);
        return true;
    }
    std::string text;
};

class Writer {
  public:
    static constexpr std::size_t block_size = 128 * 1024;

    explicit Writer(OutputSink& sink)
        : sink_(sink), block_(new char[block_size]), cur_(block_.get()),
          end_(block_.get() + block_size) {}
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;
    ~Writer() { flush(); }

    void put(char c) {
        if (cur_ == end_) flush();
        *cur_++ = c;
    }
    void put(const char* data, std::size_t size) {
        if (static_cast<std::size_t>(end_ - cur_) < size) {
            flush();
            if (size > block_size) {
                emit(data, size);
                return;
            }
        }
        std::memcpy(cur_, data, size);
        cur_ += size;
    }
    // Room for `size` bytes at the cursor; the caller fills them and calls `advance`.
    char* reserve(std::size_t size) {
        if (static_cast<std::size_t>(end_ - cur_) < size) flush();
        return cur_;
    }
    void advance(std::size_t size) { cur_ += size; }

    void flush() {
        if (cur_ != block_.get()) emit(block_.get(), static_cast<std::size_t>(cur_ - block_.get()));
        cur_ = block_.get();
    }

    // True once the sink has refused a block; everything after that is dropped.
    bool failed() const { return failed_; }
    int error() const { return sink_.error; }

  private:
    void emit(const char* data, std::size_t size) {
        if (!failed_ && !sink_.write(data, size)) failed_ = true;
    }

    OutputSink& sink_;
    std::unique_ptr<char[]> block_;
    char* cur_;
    char* end_;
    bool failed_ = false;
};

} // namespace vorn
