// Buffered output: the listing is appended to one large block that is handed to a sink
// when it fills and at the end, so a line costs no system call.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <utility>

#include "buffers/attributes.hpp"

namespace vorn {

// Where finished blocks go. `write` returns false on failure and sets `error` (a code that the
// sink's owner can explain: an errno value for files).
class OutputSink {
  public:
    virtual ~OutputSink() = default;
    virtual bool write(const char* data, std::size_t size) = 0;
    int error = 0;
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

// The block holds char8_t, a type whose stores the compiler knows alias no pointer or field:
// a printer's run of writes then keeps the cursor, and the fields it reads, in registers
// instead of reloading them after every character.
//
// Short writes (a character, a text of up to 16 bytes, a number) are not checked one by one.
// The room is checked before every opcode byte is listed (so once per prefix of a run of
// prefixes, the one part of a row whose length the input decides), at the end of a data row
// ('\n') and by every longer write; after a check at least `slack` bytes are free, far more
// than one instruction's echo and text. A flush that finds the slack overrun stops the program.
class Writer {
  public:
    static constexpr std::size_t block_size = 128 * 1024;
    static constexpr std::size_t slack = 1024;
    static constexpr std::size_t short_write = 16;

    // A smaller block suits a sink that takes every row (the row iterator's).
    explicit Writer(OutputSink& sink, std::size_t block = block_size)
        : sink_(&sink), block_(new char8_t[block + slack]), cur_(block_.get()),
          end_(block_.get() + block) {}
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;
    // Movable, so that a listing run can hold the writer itself while it lists: its cursor is
    // then reached without a load through a reference. A moved-from writer holds nothing.
    Writer(Writer&& other) noexcept
        : sink_(other.sink_), block_(std::move(other.block_)), cur_(other.cur_), end_(other.end_),
          failed_(other.failed_), flushed_(other.flushed_) {
        other.cur_ = other.end_ = nullptr;
    }
    Writer& operator=(Writer&& other) noexcept {
        if (this != &other) {
            flush();
            sink_ = other.sink_;
            block_ = std::move(other.block_);
            cur_ = other.cur_;
            end_ = other.end_;
            failed_ = other.failed_;
            flushed_ = other.flushed_;
            other.cur_ = other.end_ = nullptr;
        }
        return *this;
    }
    ~Writer() { flush(); }

    VORN_ALWAYS_INLINE void put(char c) {
        *cur_++ = static_cast<char8_t>(c);
        if (c == '\n') check();
    }
    // Two loads and stores that overlap, reading no byte past the source's end.
    VORN_ALWAYS_INLINE void put(const char* data, std::size_t size) {
        char8_t* p = cur_;
        if (size < 4) {
            if (size == 0) return;
            // The first, middle and last bytes, of which two or three coincide.
            p[0] = static_cast<char8_t>(data[0]);
            p[size / 2] = static_cast<char8_t>(data[size / 2]);
            p[size - 1] = static_cast<char8_t>(data[size - 1]);
        } else if (size < 8) {
            store(p, load<std::uint32_t>(data));
            store(p + size - 4, load<std::uint32_t>(data + size - 4));
        } else if (size <= short_write) {
            store(p, load<std::uint64_t>(data));
            store(p + size - 8, load<std::uint64_t>(data + size - 8));
        } else {
            put_long(data, size);
            return;
        }
        cur_ = p + size;
    }

    // Room for `size` bytes at the cursor; the caller fills them and calls `advance`.
    char* reserve(std::size_t size) {
        if (cur_ >= end_ || static_cast<std::size_t>(end_ + slack - cur_) < size) flush();
        return reinterpret_cast<char*>(cur_);
    }
    void advance(std::size_t size) { cur_ += size; }

    // For the number writers: a short write at the cursor, which may store up to
    // `short_write` bytes beyond what it then advances over.
    char8_t* cursor() { return cur_; }
    void set_cursor(char8_t* p) { cur_ = p; }
    // Makes `slack` bytes free.
    VORN_ALWAYS_INLINE void check() {
        if (cur_ >= end_) [[unlikely]]
            flush();
    }

    // Out of line: the writes that call it stay small enough to inline everywhere.
    VORN_NOINLINE VORN_COLD void flush();

    // Where `p`, a point of the block, stands in everything written through this writer.
    std::uint64_t offset(const char8_t* p) const {
        return flushed_ + static_cast<std::uint64_t>(p - block_.get());
    }
    // Everything written before the block, and the block's byte at an offset from there on.
    std::uint64_t handed_on() const { return flushed_; }
    const char* at(std::uint64_t offset) const {
        return reinterpret_cast<const char*>(block_.get()) + (offset - flushed_);
    }
    // Drops the block's bytes as if they had been handed on (the row iterator has copied them).
    void drop() {
        flushed_ += static_cast<std::uint64_t>(cur_ - block_.get());
        cur_ = block_.get();
    }

    // True once the sink has refused a block; everything after that is dropped.
    bool failed() const { return failed_; }
    int error() const { return sink_->error; }

    // The bytes of `value`, lowest first, whatever the machine's byte order. The compiler
    // merges the byte stores of char8_t into one store that aliases nothing else.
    template <typename T> VORN_ALWAYS_INLINE static void store(char8_t* p, T value) {
        for (std::size_t i = 0; i < sizeof value; ++i)
            p[i] = static_cast<char8_t>(value >> (8 * i));
    }
    template <typename T> VORN_ALWAYS_INLINE static T load(const char* p) {
        T value;
        std::memcpy(&value, p, sizeof value);
        if constexpr (std::endian::native == std::endian::big) {
            T swapped = 0;
            for (std::size_t i = 0; i < sizeof value; ++i)
                swapped = static_cast<T>(swapped << 8 | ((value >> (8 * i)) & 0xFF));
            value = swapped;
        }
        return value;
    }

  private:
    VORN_NOINLINE void put_long(const char* data, std::size_t size);
    void emit(const char* data, std::size_t size);

    OutputSink* sink_;
    std::unique_ptr<char8_t[]> block_;
    char8_t* cur_;
    char8_t* end_;
    bool failed_ = false;
    std::uint64_t flushed_ = 0; // bytes handed on, or dropped after a failure
};

} // namespace vorn
