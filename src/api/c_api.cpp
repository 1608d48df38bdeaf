// The C API of include/vorn.h over the listing core. Every call owns its run: no state is shared
// between calls, so listings in several threads at once need no lock.
#include <algorithm>
#include <new>
#include <string>
#include <string_view>

#include "listing/byte_loop.hpp"
#include "listing/listing.hpp"
#include "printers/printers.hpp"
#include "vorn.h"

#ifndef VORN_VERSION
#error "VORN_VERSION is set by the build"
#endif

namespace {

constexpr unsigned known_flags = VORN_TERMINAL | VORN_UTF8 | VORN_ROWS_ONLY;

class CallbackSink final : public vorn::OutputSink {
  public:
    CallbackSink(vorn_write_fn write, void* context) : write_(write), context_(context) {}
    bool write(const char* data, std::size_t size) override {
        return write_(context_, data, size) == 0;
    }

  private:
    vorn_write_fn write_;
    void* context_;
};

class CallbackSource final : public vorn::InputSource {
  public:
    CallbackSource(vorn_read_fn read, void* context) : read_(read), context_(context) {}
    long read(std::uint8_t* buffer, std::size_t capacity) override {
        const long n = read_(context_, buffer, capacity);
        // A count beyond the buffer would have the reader walk past it: a failed read.
        if (n < 0 || static_cast<unsigned long>(n) > capacity) return -1;
        return n;
    }

  private:
    vorn_read_fn read_;
    void* context_;
};

int list_guarded(vorn::InputSource& source, unsigned flags, vorn_write_fn write, void* context) {
    try {
        CallbackSink sink(write, context);
        return vorn::list_stream(source, sink, flags);
    } catch (const std::bad_alloc&) {
        return VORN_NO_MEMORY;
    }
}

// Lists to no sink: `flush` hands each dispatch's text to `pending`, where the rows are cut.
class PendingSink final : public vorn::OutputSink {
  public:
    bool write(const char* data, std::size_t size) override {
        pending.append(data, size);
        return true;
    }
    std::string pending;
};

constexpr std::string_view text_column = "\x1b[30G";

} // namespace

// The rows are listed in the terminal form, where the cursor move marks the start of the text;
// the line a file holds is the same row without it.
struct vorn_rows {
    // Small blocks: the rows are taken one dispatch at a time, and an embedder may make a
    // vorn_rows for every instruction it shows.
    static constexpr std::size_t input_block = 4096;
    static constexpr std::size_t output_block = 4096;

    explicit vorn_rows(std::span<const std::uint8_t> bytes)
        : source(bytes), run(source, vorn::Writer(sink, output_block), true, input_block),
          size(bytes.size()) {
        vorn::reset_state(run.state);
    }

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
        const std::size_t length = std::max<std::size_t>(1, std::min(echo_part.size() / 2, left));
        row.offset = offset;
        row.length = length;
        row.has_position = position;
        row.echo = echo.c_str();
        row.text = text.c_str();
        row.line = line.c_str();
        offset += length;
    }

    int next(vorn_row& row) {
        for (;;) {
            std::string& pending = sink.pending;
            const std::size_t end = pending.find('\n', scanned);
            if (end != std::string::npos) {
                cut_row(end, row);
                pending.erase(0, end + 1);
                scanned = 0;
                return VORN_OK;
            }
            scanned = pending.size();
            if (ended) {
                if (pending.empty()) return VORN_END;
                cut_row(pending.size(), row); // a run of prefixes that the input ends inside
                pending.clear();
                scanned = 0;
                return VORN_OK;
            }
            std::uint8_t byte;
            if (run.input.next(byte)) {
                vorn::dispatch_byte(run, byte);
                run.out.flush();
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
    bool ended = false;
    // The strings of the last row; their capacity is kept from row to row.
    std::string line, echo, text;
};

extern "C" {

int vorn_list_bytes(const unsigned char* bytes, size_t size, unsigned flags, vorn_write_fn write,
                    void* write_context) {
    if ((bytes == nullptr && size != 0) || write == nullptr || (flags & ~known_flags) != 0)
        return VORN_BAD_ARGUMENT;
    vorn::MemorySource source({bytes, size});
    return list_guarded(source, flags, write, write_context);
}

int vorn_list_stream(vorn_read_fn read, void* read_context, unsigned flags, vorn_write_fn write,
                     void* write_context) {
    if (read == nullptr || write == nullptr || (flags & ~known_flags) != 0)
        return VORN_BAD_ARGUMENT;
    CallbackSource source(read, read_context);
    return list_guarded(source, flags, write, write_context);
}

vorn_rows* vorn_rows_new(const unsigned char* bytes, size_t size) {
    if (bytes == nullptr && size != 0) return nullptr;
    try {
        return new vorn_rows({bytes, size});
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

void vorn_rows_free(vorn_rows* rows) {
    delete rows;
}

const char* vorn_version(void) {
    return VORN_VERSION;
}

} // extern "C"
