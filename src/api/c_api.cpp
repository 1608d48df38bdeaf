// The C API of include/vorn.h over the listing core. Every call owns its run: no state is shared
// between calls, so listings in several threads at once need no lock.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>

#include "listing/byte_loop.hpp"
#include "listing/listing.hpp"
#include "listing/row_places.hpp"
#include "printers/printers.hpp"
#include "printers/row_notes.hpp"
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

// Hands the listing's blocks with their rows' places to the caller's callback; once it has
// thrown, the flush on the way out does not call it again.
class CallbackPlaceSink final : public vorn::PlaceSink {
  public:
    CallbackPlaceSink(vorn_block_fn write, void* context) : write_(write), context_(context) {}
    bool write(const char* data, std::size_t size, const vorn_row_place* rows,
               std::size_t count) override {
        if (thrown_) return false;
        try {
            return write_(context_, data, size, rows, count) == 0;
        } catch (...) {
            thrown_ = true;
            throw;
        }
    }

  private:
    vorn_block_fn write_;
    void* context_;
    bool thrown_ = false;
};

// Lists to no sink: `flush` hands each dispatch's text to `pending`, from which the rows noted
// in the recorder are copied. Once `closed`, it drops what it is given, so that freeing the rows
// never allocates.
class PendingSink final : public vorn::OutputSink {
  public:
    bool write(const char* data, std::size_t size) override {
        if (!closed) pending.append(data, size);
        return true;
    }
    std::string pending;
    bool closed = false;
};

// The ending blanks of a text (an instruction without operands has one) are not part of it.
std::string_view without_trailing_blanks(std::string_view text) {
    const std::size_t end = text.find_last_not_of(' ');
    return text.substr(0, end == std::string_view::npos ? 0 : end + 1);
}

} // namespace

// The rows are listed in the file form with the printers noting each one: where its echo, text
// and line end lie in the listing, and what its instruction is.
struct vorn_rows {
    // Small blocks: the rows are taken one dispatch at a time, and an embedder may make a
    // vorn_rows for every instruction it shows.
    static constexpr std::size_t input_block = 4096;
    static constexpr std::size_t output_block = 4096;

    // The rows of `bytes` from `start`, which the caller has checked.
    vorn_rows(std::span<const std::uint8_t> bytes, std::size_t start, std::uint64_t origin_)
        : source(bytes.subspan(start)),
          run(source, vorn::Writer(sink, output_block), false, input_block), size(bytes.size()),
          origin(origin_), offset(start) {
        vorn::reset_state(run.state);
        // The listing counts positions from the buffer's start, wrapping at 16 bits.
        run.position = static_cast<std::uint16_t>(start);
        run.recorder = &recorder;
    }
    vorn_rows(const vorn_rows&) = delete;
    vorn_rows& operator=(const vorn_rows&) = delete;
    ~vorn_rows() { sink.closed = true; }

    // The listing's bytes from `from` to `to`: in the writer's block, or, for the rows of a
    // dispatch that filled the block (a long run of prefixes), all in `pending`.
    std::string_view part(std::uint64_t from, std::uint64_t to) const {
        const auto size = static_cast<std::size_t>(to - from);
        if (from >= run.out.handed_on()) return {run.out.at(from), size};
        return std::string_view(sink.pending).substr(static_cast<std::size_t>(from - cut), size);
    }

    // Gives the next of the rows noted: its strings from the listing, its place in the input.
    void give(vorn::RowNote& note, bool first_of_dispatch, vorn_row& row) {
        // Only a row that a dispatch began has a position in front: a row that a handler ends
        // after another one of the same dispatch (0F's second byte as data) has none.
        const bool position = first_of_dispatch;
        const std::uint64_t echo_start = vorn::echo_start(note.line_start, position);
        const std::string_view line = part(note.line_start, note.line_end);
        const std::string_view echo = part(echo_start, note.echo_end);
        const std::string_view text = without_trailing_blanks(part(note.text_start, note.line_end));
        // The three strings, each with its NUL, in one buffer kept from row to row.
        const std::size_t need = line.size() + echo.size() + text.size() + 3;
        if (need > strings_capacity) {
            strings = std::make_unique<char[]>(need);
            strings_capacity = need;
        }
        char* p = strings.get();
        row.line = p;
        p = std::copy(line.begin(), line.end(), p);
        *p++ = '\0';
        row.echo = p;
        p = std::copy(echo.begin(), echo.end(), p);
        *p++ = '\0';
        row.text = p;
        p = std::copy(text.begin(), text.end(), p);
        *p = '\0';

        const std::size_t shown = vorn::echoed_bytes(note.line_start, note.echo_end, position);
        const std::size_t length = vorn::listed_bytes(shown, size - std::min(offset, size));

        // The note stays as it is until the next dispatch, which only the next row makes.
        vorn_instruction& instruction = note.instruction;
        last = &instruction;
        instruction.offset = offset;
        instruction.length = length;
        instruction.address = origin + offset;
        instruction.position = static_cast<unsigned>((offset + 1) & 0xFFFF);
        instruction.has_position = position;
        // A displacement whose bytes were never input means nothing.
        has_branch = false;
        if (shown == length) {
            for (unsigned i = 0; i < instruction.operand_count; ++i) {
                const vorn_operand& op = instruction.operands[i];
                if (op.kind != VORN_OPERAND_RELATIVE) continue;
                has_branch = true;
                branch_offset = op.displacement;
            }
        }
        if (has_branch) {
            // The instruction pointer wraps at the operand size; the bits above it stay.
            const std::uint64_t next = instruction.address + length;
            const std::uint64_t mask = instruction.prefixes.operand_size ? 0xFFFFFFFFu : 0xFFFFu;
            instruction.has_target_address = 1;
            instruction.target_address =
                (next & ~mask) | ((next + static_cast<std::uint64_t>(branch_offset)) & mask);
        }

        row.offset = offset;
        row.length = length;
        row.has_position = position;
        offset += length;
        given = true;
    }

    int next(vorn_row& row) {
        if (broken) return VORN_NO_MEMORY;
        try {
            return next_row(row);
        } catch (const std::bad_alloc&) {
            // A row half copied or half listed cannot be resumed.
            broken = true;
            has_branch = false;
            given = false;
            return VORN_NO_MEMORY;
        }
    }

    int next_row(vorn_row& row) {
        for (;;) {
            if (taken < recorder.count) {
                give(recorder.notes[taken], taken == 0, row);
                ++taken;
                return VORN_OK;
            }
            if (recorder.count != 0) {
                // A dispatch that ends rows leaves no row open: all of its listing is given.
                sink.pending.clear();
                run.out.drop();
                cut = run.out.handed_on();
                recorder.count = 0;
                taken = 0;
            }
            if (ended) {
                has_branch = false;
                given = false;
                run.out.flush();
                if (sink.pending.empty()) return VORN_END;
                // A run of prefixes that the input ends inside: its row has no text.
                vorn::note_open_prefixes(run);
                give(recorder.notes[0], true, row);
                taken = 1; // nothing is left after it
                return VORN_OK;
            }
            std::uint8_t byte;
            if (run.input.next(byte)) {
                vorn::dispatch_byte(run, byte);
                // Rows begun before the block was handed on are taken whole from `pending`.
                if (recorder.count != 0 && recorder.notes[0].line_start < run.out.handed_on())
                    run.out.flush();
            } else {
                ended = true;
            }
        }
    }

    vorn::MemorySource source;
    PendingSink sink; // before the run, whose writer flushes into it when it goes
    vorn::RunContext run;
    vorn::RowRecorder recorder;
    std::size_t size;
    std::uint64_t origin;
    std::size_t offset = 0; // input offset of the next row
    std::uint64_t cut = 0;  // listing bytes dropped from the front of `pending`
    unsigned taken = 0;     // rows of the recorder given
    bool ended = false;
    bool broken = false; // an allocation failed part way
    // The last row given, and whether it ended with a branch whose displacement was input:
    // `branch_offset`, from `offset`, that row's end.
    bool given = false;
    bool has_branch = false;
    std::int64_t branch_offset = 0;
    vorn_instruction* last = nullptr; // the record of the last row given
    // The strings of the last row; their room is kept from row to row.
    std::unique_ptr<char[]> strings;
    std::size_t strings_capacity = 0;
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

int vorn_list_window(const unsigned char* bytes, size_t size, unsigned long long place,
                     unsigned flags, vorn_block_fn write, void* write_context) {
    if ((bytes == nullptr && size != 0) || write == nullptr || (flags & ~known_flags) != 0)
        return VORN_BAD_ARGUMENT;
    try {
        CallbackPlaceSink sink(write, write_context);
        return vorn::list_window({bytes, size}, place, sink, flags);
    } catch (const std::bad_alloc&) {
        return VORN_NO_MEMORY;
    }
}

vorn_rows* vorn_rows_new(const unsigned char* bytes, size_t size) {
    return vorn_rows_new_at(bytes, size, 0);
}

vorn_rows* vorn_rows_new_at(const unsigned char* bytes, size_t size, size_t start) {
    return vorn_rows_new_at_origin(bytes, size, start, 0);
}

vorn_rows* vorn_rows_new_at_origin(const unsigned char* bytes, size_t size, size_t start,
                                   unsigned long long origin) {
    if ((bytes == nullptr && size != 0) || start > size) return nullptr;
    try {
        return new vorn_rows({bytes, size}, start, origin);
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

int vorn_rows_instruction(const vorn_rows* rows, vorn_instruction* out) {
    // The first version of the struct reaches to the end of its operands.
    constexpr std::size_t first_size =
        offsetof(vorn_instruction, operands) + sizeof(vorn_operand) * VORN_MAX_OPERANDS;
    if (rows == nullptr || out == nullptr || out->struct_size < first_size)
        return VORN_BAD_ARGUMENT;
    if (!rows->given) return VORN_END;
    // Everything after struct_size itself up to the operands given; the operands after those
    // are left as they were. A later version's members after the operands would be copied
    // up to min(out->struct_size, sizeof(vorn_instruction)).
    const vorn_instruction& in = *rows->last;
    constexpr std::size_t head = sizeof(out->struct_size);
    const std::size_t size =
        offsetof(vorn_instruction, operands) +
        sizeof(vorn_operand) * std::min<unsigned>(in.operand_count, VORN_MAX_OPERANDS);
    std::memcpy(reinterpret_cast<char*>(out) + head, reinterpret_cast<const char*>(&in) + head,
                size - head);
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
