// The C API of include/vorn.h over the listing core. Every call owns its run: no state is shared
// between calls, so listings in several threads at once need no lock.
#include <algorithm>
#include <cstdint>
#include <new>
#include <string>
#include <string_view>

#include "listing/byte_loop.hpp"
#include "listing/listing.hpp"
#include "printers/printers.hpp"
#include "vorn.h"

namespace {

constexpr unsigned known_flags = VORN_TERMINAL | VORN_UTF8 | VORN_ROWS_ONLY;

// Once a callback has thrown, the writer's flush on the way out must not call back into the
// caller's code a second time: both callbacks of a listing share this mark.
struct CallbackGuard {
    bool thrown = false;
};

class CallbackSink final : public vorn::OutputSink {
  public:
    CallbackSink(vorn_write_fn write, void* context, CallbackGuard& guard)
        : write_(write), context_(context), guard_(guard) {}
    bool write(const char* data, std::size_t size) override {
        if (guard_.thrown) return false;
        try {
            return write_(context_, data, size) == 0;
        } catch (...) {
            guard_.thrown = true;
            throw;
        }
    }

  private:
    vorn_write_fn write_;
    void* context_;
    CallbackGuard& guard_;
};

class CallbackSource final : public vorn::InputSource {
  public:
    CallbackSource(vorn_read_fn read, void* context, CallbackGuard& guard)
        : read_(read), context_(context), guard_(guard) {}
    long read(std::uint8_t* buffer, std::size_t capacity) override {
        if (guard_.thrown) return -1;
        long n;
        try {
            n = read_(context_, buffer, capacity);
        } catch (...) {
            guard_.thrown = true;
            throw;
        }
        // A count beyond the buffer would have the reader walk past it: a failed read.
        if (n < 0 || static_cast<unsigned long>(n) > capacity) return -1;
        return n;
    }

  private:
    vorn_read_fn read_;
    void* context_;
    CallbackGuard& guard_;
};

int list_guarded(vorn::InputSource& source, CallbackGuard& guard, unsigned flags,
                 vorn_write_fn write, void* context) {
    try {
        CallbackSink sink(write, context, guard);
        return vorn::list_stream(source, sink, flags);
    } catch (const std::bad_alloc&) {
        return VORN_NO_MEMORY;
    }
}

// Lists to no sink: `flush` hands each dispatch's text to `pending`, where the rows are cut.
// Once `closed`, it drops what it is given, so that freeing the rows never allocates.
class PendingSink final : public vorn::OutputSink {
  public:
    bool write(const char* data, std::size_t size) override {
        if (!closed) pending.append(data, size);
        return true;
    }
    std::string pending;
    bool closed = false;
};

// A relative branch's displacement, sign-extended from its width.
std::int64_t signed_displacement(std::uint8_t width, std::uint32_t value) {
    switch (width) {
    case 1: return static_cast<std::int8_t>(value);
    case 2: return static_cast<std::int16_t>(value);
    default: return static_cast<std::int32_t>(value);
    }
}

constexpr std::string_view text_column = "\x1b[30G";

} // namespace

// The rows are listed in the terminal form, where the cursor move marks the start of the text;
// the line a file holds is the same row without it.
struct vorn_rows {
    // Small blocks: the rows are taken one dispatch at a time, and an embedder may make a
    // vorn_rows for every instruction it shows.
    static constexpr std::size_t input_block = 4096;
    static constexpr std::size_t output_block = 4096;

    // The rows of `bytes` from `start`, which the caller has checked.
    vorn_rows(std::span<const std::uint8_t> bytes, std::size_t start)
        : source(bytes.subspan(start)),
          run(source, vorn::Writer(sink, output_block), true, input_block), size(bytes.size()),
          offset(start) {
        vorn::reset_state(run.state);
        // The listing counts positions from the buffer's start, wrapping at 16 bits.
        run.position = static_cast<std::uint16_t>(start);
    }
    vorn_rows(const vorn_rows&) = delete;
    vorn_rows& operator=(const vorn_rows&) = delete;
    ~vorn_rows() { sink.closed = true; }

    // Cuts the first `end` pending bytes, a row without its line end, into the row's strings.
    void cut_row(std::size_t end, vorn_row& row) {
        const std::string_view raw(sink.pending.data(), end);
        // "%04x " in front, or the echo alone; an echo is upper-case hex without blanks.
        const bool position = raw.size() >= 5 && raw[4] == ' ';
        const std::size_t echo_start = position ? 5 : 0;
        std::size_t echo_end = raw.find_first_not_of("0123456789ABCDEF", echo_start);
        if (echo_end == std::string_view::npos) echo_end = raw.size();
        // The text starts at the cursor move; a row written without one (C8's) has its text
        // after the echo and a blank, and a run of prefixes that the input ends inside none.
        const std::size_t column = raw.find(text_column, echo_end);
        std::string_view before, text_part;
        if (column != std::string_view::npos) {
            before = raw.substr(0, column);
            text_part = raw.substr(column + text_column.size());
        } else {
            before = raw.substr(0, echo_end);
            text_part = raw.substr(echo_end);
        }
        line.assign(before).append(text_part);
        // The blank that separates the text (the far-pointer text's own one included) is not
        // part of it.
        text.assign(text_part.substr(std::min(text_part.find_first_not_of(' '), text_part.size())));
        const std::string_view echo_part = raw.substr(echo_start, echo_end - echo_start);
        echo.assign(echo_part);

        // Bytes that an instruction cut short by the end is shown with were never input.
        const std::size_t left = size - std::min(offset, size);
        const std::size_t shown = echo_part.size() / 2;
        const std::size_t length = std::max<std::size_t>(1, std::min(shown, left));
        // The branch whose row this is, if one ended it; a displacement whose bytes were never
        // input means nothing.
        has_branch = false;
        if (branch_row_end == cut + end) {
            branch_row_end = no_row;
            has_branch = shown == length;
        }
        row.offset = offset;
        row.length = length;
        row.has_position = position;
        row.echo = echo.c_str();
        row.text = text.c_str();
        row.line = line.c_str();
        offset += length;
    }

    int next(vorn_row& row) {
        if (broken) return VORN_NO_MEMORY;
        try {
            return next_row(row);
        } catch (const std::bad_alloc&) {
            // A row half cut or half listed cannot be resumed.
            broken = true;
            has_branch = false;
            return VORN_NO_MEMORY;
        }
    }

    int next_row(vorn_row& row) {
        for (;;) {
            std::string& pending = sink.pending;
            const std::size_t end = pending.find('\n', scanned);
            if (end != std::string::npos) {
                cut_row(end, row);
                pending.erase(0, end + 1);
                cut += end + 1;
                scanned = 0;
                return VORN_OK;
            }
            scanned = pending.size();
            if (ended) {
                has_branch = false;
                if (pending.empty()) return VORN_END;
                cut_row(pending.size(), row); // a run of prefixes that the input ends inside
                cut += pending.size();
                pending.clear();
                scanned = 0;
                return VORN_OK;
            }
            std::uint8_t byte;
            if (run.input.next(byte)) {
                vorn::dispatch_byte(run, byte);
                run.out.flush();
                if (run.branch_width != 0) {
                    // The branch ended the last row that the dispatch wrote.
                    branch_row_end = cut + pending.rfind('\n');
                    branch_offset = signed_displacement(run.branch_width, run.branch_displacement);
                    run.branch_width = 0;
                }
            } else {
                ended = true;
            }
        }
    }

    vorn::MemorySource source;
    PendingSink sink; // before the run, whose writer flushes into it when it goes
    vorn::RunContext run;
    std::size_t size;
    std::size_t offset = 0;  // input offset of the next row
    std::size_t scanned = 0; // pending bytes searched for a line end already
    std::size_t cut = 0;     // bytes of listing cut into rows and dropped from `pending`
    bool ended = false;
    bool broken = false; // an allocation failed part way
    // The listing offset of the line end of the row that a branch ended, and its displacement
    // (which no later dispatch changes before that row has been given and passed).
    static constexpr std::size_t no_row = static_cast<std::size_t>(-1);
    std::size_t branch_row_end = no_row;
    std::int64_t branch_offset = 0;
    // The last row given ended with a branch whose displacement was input; it is
    // `branch_offset`, from `offset`, that row's end.
    bool has_branch = false;
    // The strings of the last row; their capacity is kept from row to row.
    std::string line, echo, text;
};

extern "C" {

int vorn_list_bytes(const unsigned char* bytes, size_t size, unsigned flags, vorn_write_fn write,
                    void* write_context) {
    if ((bytes == nullptr && size != 0) || write == nullptr || (flags & ~known_flags) != 0)
        return VORN_BAD_ARGUMENT;
    vorn::MemorySource source({bytes, size});
    CallbackGuard guard;
    return list_guarded(source, guard, flags, write, write_context);
}

int vorn_list_stream(vorn_read_fn read, void* read_context, unsigned flags, vorn_write_fn write,
                     void* write_context) {
    if (read == nullptr || write == nullptr || (flags & ~known_flags) != 0)
        return VORN_BAD_ARGUMENT;
    CallbackGuard guard;
    CallbackSource source(read, read_context, guard);
    return list_guarded(source, guard, flags, write, write_context);
}

vorn_rows* vorn_rows_new(const unsigned char* bytes, size_t size) {
    return vorn_rows_new_at(bytes, size, 0);
}

vorn_rows* vorn_rows_new_at(const unsigned char* bytes, size_t size, size_t start) {
    if ((bytes == nullptr && size != 0) || start > size) return nullptr;
    try {
        return new vorn_rows({bytes, size}, start);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

int vorn_rows_next(vorn_rows* rows, vorn_row* row) {
    if (rows == nullptr || row == nullptr) return VORN_BAD_ARGUMENT;
    try {
        return rows->next(*row);
    } catch (const std::bad_alloc&) {
        return VORN_NO_MEMORY;
    }
}

int vorn_rows_target(const vorn_rows* rows, size_t* target) {
    if (rows == nullptr || target == nullptr) return VORN_BAD_ARGUMENT;
    if (!rows->has_branch) return VORN_END;
    const std::int64_t to = static_cast<std::int64_t>(rows->offset) + rows->branch_offset;
    if (to < 0 || static_cast<std::uint64_t>(to) >= rows->size) return VORN_END;
    *target = static_cast<std::size_t>(to);
    return VORN_OK;
}

int vorn_rows_displacement(const vorn_rows* rows, long long* displacement) {
    if (rows == nullptr || displacement == nullptr) return VORN_BAD_ARGUMENT;
    if (!rows->has_branch) return VORN_END;
    *displacement = rows->branch_offset;
    return VORN_OK;
}

void vorn_rows_free(vorn_rows* rows) {
    delete rows;
}

const char* vorn_version(void) {
    return VORN_VERSION_STRING;
}

const char* vorn_status_text(int status) {
    switch (status) {
    case VORN_OK: return "success";
    case VORN_READ_ERROR: return "the read callback failed";
    case VORN_WRITE_ERROR: return "the write callback failed";
    case VORN_BAD_ARGUMENT: return "a NULL pointer where one is needed, or an unknown flag";
    case VORN_END: return "no row is left";
    case VORN_NO_MEMORY: return "out of memory";
    default: return "unknown status";
    }
}

} // extern "C"
