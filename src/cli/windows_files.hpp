// Files and standard streams through Windows handles. Nothing passes through the C runtime,
// so no text mode turns \n into \r\n or stops at a 0x1A byte: a file or a pipe gets exactly
// the bytes of the listing.
#pragma once

#include <string>

#include "buffers/input.hpp"
#include "buffers/output.hpp"

namespace vorn::windows {

// The error code that sources and sinks set for a Windows error: the errno value of the
// condition that the POSIX side reports with the same words (a full disk is ENOSPC, a pipe
// whose reader left is EPIPE), else the negated Windows code, explained by the system.
int error_from_windows(unsigned long code);

// The long form (\\?\) of a path too long for the plain Windows file calls; others unchanged.
std::wstring long_path(const std::wstring& path);

// Reads a handle; closes it when it owns it.
class HandleSource final : public InputSource {
  public:
    HandleSource(void* handle, bool owned) : handle_(handle), owned_(owned) {}
    HandleSource(const HandleSource&) = delete;
    HandleSource& operator=(const HandleSource&) = delete;
    ~HandleSource() override;
    long read(std::uint8_t* buffer, std::size_t capacity) override;

  private:
    void* handle_;
    bool owned_;
};

// Writes to a handle (a file or a pipe), retrying short writes.
class HandleSink final : public OutputSink {
  public:
    explicit HandleSink(void* handle) : handle_(handle) {}
    bool write(const char* data, std::size_t size) override;

  private:
    void* handle_;
};

} // namespace vorn::windows
