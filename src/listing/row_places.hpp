// A listing in blocks, each handed on with the places of the rows whose lines end in it. The
// printers note only where each row lies, into the recorder's places.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "buffers/output.hpp"
#include "decode/row_record.hpp"
#include "decode/run_context.hpp"
#include "vorn.h"

namespace vorn {

// Takes the listing's blocks with their rows' places.
class PlaceSink {
  public:
    virtual ~PlaceSink() = default;
    virtual bool write(const char* data, std::size_t size, const vorn_row_place* rows,
                       std::size_t count) = 0;
};

// The sink of the listing's writer: it hands each block on to a PlaceSink with the places.
class RowGatherer final : public OutputSink {
  public:
    // The input holds `input_size` bytes: a row cut short by its end lists only those.
    RowGatherer(PlaceSink& to, std::size_t input_size) : to_(to), input_size_(input_size) {
        places_.ends = ends_.data();
        recorder_.places = &places_;
    }

    // Has the printers of `run` note the rows' places from here on: its writer's cursor is
    // where the first row's line starts.
    void start(RunContext& run);
    // The byte loop: before each dispatch, room for the places of the rows it ends.
    void list_rows(RunContext& run);
    // The row of a run of prefixes that the input ended inside, whose line end is the next
    // byte written.
    void end_open_row(RunContext& run);

    bool write(const char* data, std::size_t size) override;

  private:
    PlaceSink& to_;
    std::size_t input_size_;
    RowRecorder recorder_;
    // The ends of the rows whose line ends have not been handed on yet. A block of the writer
    // holds a few thousand rows; when this fills first, the block is handed on early.
    std::array<RowEnd, 2048> ends_{};
    Places places_;
    // The places of the rows handed on with a block.
    std::array<vorn_row_place, 2048> rows_{};
    std::uint64_t handed_ = 0;     // listing bytes handed on
    std::uint64_t line_start_ = 0; // of the next row
    std::size_t offset_ = 0;       // input offset of the next row
};

} // namespace vorn
