/*
 * Hands on each block of listing text with the places of the rows that end in it. list_rows keeps
 * room in ends_, which the printers fill through the recorder; a flush of the writer arrives at
 * write, which turns the finished ends into rows and keeps the rest. start must come before the
 * first dispatch, since it attaches the recorder.
 */
#include "listing/row_places.hpp"

#include <algorithm>

#include "listing/byte_loop.hpp"
#include "printers/row_notes.hpp"

namespace vorn {

void RowGatherer::start(RunContext& run) {
    line_start_ = run.out.offset(run.out.cursor());
    run.recorder = &recorder_;
}

void RowGatherer::list_rows(RunContext& run) {
    std::uint8_t byte;
    while (!run.out.failed() && run.input.next(byte)) {
        // Room for every row that the dispatch may end.
        if (places_.count + recorder_.notes.size() > ends_.size()) {
            run.out.flush();
            if (run.out.failed()) break;
        }
        places_.dispatch_began = true;
        dispatch_byte(run, byte);
    }
}

void RowGatherer::end_open_row(RunContext& run) {
    places_.dispatch_began = true; // the run of prefixes began with its position
    note_open_prefixes(run);
}

bool RowGatherer::write(const char* data, std::size_t size) {
    handed_ += size;
    std::size_t ended = 0;
    // A row with line_end 10 waits while handed_ is 10 and goes out at 11, where the next line
    // starts.
    for (; ended < places_.count && ends_[ended].line_end < handed_; ++ended) {
        const RowEnd& end = ends_[ended];
        vorn_row_place& row = rows_[ended];
        row.offset = offset_;
        row.length = listed_bytes(echoed_bytes(line_start_, end.echo_end, end.has_position),
                                  input_size_ - std::min(offset_, input_size_));
        row.line_start = line_start_;
        row.line_end = end.line_end;
        row.has_position = end.has_position ? 1 : 0;
        row.open = end.open ? 1 : 0;
        offset_ += row.length;
        line_start_ = end.line_end + 1;
    }
    const bool ok = to_.write(data, size, rows_.data(), ended);
    // Line ends are offsets in the whole listing, so the kept ones move to the front unchanged.
    std::copy(ends_.begin() + static_cast<std::ptrdiff_t>(ended),
              ends_.begin() + static_cast<std::ptrdiff_t>(places_.count), ends_.begin());
    places_.count -= ended;
    return ok;
}

} // namespace vorn
