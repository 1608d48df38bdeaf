// The standard streams of the npm package's command (node_files.cpp).
#pragma once

#include "buffers/output.hpp"

namespace vorn {

// Writes all of a block to a descriptor of Node's, retrying short writes and interrupted calls.
class NodeSink final : public OutputSink {
  public:
    explicit NodeSink(int fd) : fd_(fd) {}
    bool write(const char* data, std::size_t size) override;

  private:
    int fd_;
};

} // namespace vorn
