#include "listing/row_places.hpp"

#include <algorithm>

#include "listing/byte_loop.hpp"
#include "printers/row_notes.hpp"

namespace vorn {

void RowGatherer::start(RunContext& run) {
    recorder_.next_line_start = run.out.offset(run.out.cursor());
    run.recorder = &recorder_;
}

void RowGatherer::list_rows(RunContext& run) {
    std::uint8_t byte;
    while (!run.out.failed() && run.input.next(byte)) {
        // Room for every row that the dispatch may end.
        if (places_.count + recorder_.notes.size() > rows_.size()) {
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
    while (ended < places_.count && rows_[ended].line_end < handed_)
        ++ended;
    const bool ok = to_.write(data, size, rows_.data(), ended);
    std::copy(rows_.begin() + static_cast<std::ptrdiff_t>(ended),
              rows_.begin() + static_cast<std::ptrdiff_t>(places_.count), rows_.begin());
    places_.count -= ended;
    return ok;
}

} // namespace vorn
