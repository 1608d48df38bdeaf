// Files and standard streams through POSIX descriptors.
#pragma once

#include "buffers/input.hpp"
#include "buffers/output.hpp"

namespace vorn {

// Reads a descriptor, retrying interrupted calls; closes it when it owns it.
class FdSource final : public InputSource {
  public:
    FdSource(int fd, bool owned) : fd_(fd), owned_(owned) {}
    FdSource(const FdSource&) = delete;
    FdSource& operator=(const FdSource&) = delete;
    ~FdSource() override;
    long read(std::uint8_t* buffer, std::size_t capacity) override;

  private:
    int fd_;
    bool owned_;
};

// Writes to a descriptor, retrying short writes and interrupted calls.
class FdSink final : public OutputSink {
  public:
    explicit FdSink(int fd) : fd_(fd) {}
    bool write(const char* data, std::size_t size) override;

  private:
    int fd_;
};

} // namespace vorn
