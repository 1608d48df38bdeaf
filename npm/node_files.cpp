// The command line's operating-system side in the npm package: files and the standard streams
// are Node's, reached through the `system` object that the package's command gives the module
// (cli.js). An error is a number that `system` hands out for the error it keeps, and explains
// in the C library's words, as the native command would.
#include <emscripten/emscripten.h>

#include <cstddef>
#include <memory>

#include "buffers/input.hpp"
#include "buffers/output.hpp"
#include "cli/platform.hpp"
#include "node_files.hpp"

// clang-format off
EM_JS(int, vorn_js_open, (const char* path), { return Module["system"].open(path >>> 0); });
EM_JS(int, vorn_js_read_fd, (int fd, unsigned char* buffer, std::size_t capacity),
      { return Module["system"].read(fd, buffer >>> 0, capacity >>> 0); });
EM_JS(int, vorn_js_write_fd, (int fd, const char* bytes, std::size_t size),
      { return Module["system"].write(fd, bytes >>> 0, size >>> 0); });
EM_JS(void, vorn_js_close, (int fd), { Module["system"].close(fd); });
EM_JS(void, vorn_js_error_text, (int error, char* buffer, std::size_t capacity),
      { Module["system"].errorText(error, buffer >>> 0, capacity >>> 0); });
EM_JS(int, vorn_js_broken_pipe, (int error), { return Module["system"].brokenPipe(error); });
// clang-format on

namespace vorn {

namespace {

// Reads a descriptor that `system` opened, and closes it.
class NodeSource final : public InputSource {
  public:
    explicit NodeSource(int fd) : fd_(fd) {}
    NodeSource(const NodeSource&) = delete;
    NodeSource& operator=(const NodeSource&) = delete;
    ~NodeSource() override { vorn_js_close(fd_); }
    long read(std::uint8_t* buffer, std::size_t capacity) override {
        const int n = vorn_js_read_fd(fd_, buffer, capacity);
        if (n >= 0) return n;
        error = -n;
        return -1;
    }

  private:
    int fd_;
};

} // namespace

bool NodeSink::write(const char* data, std::size_t size) {
    const int failed = vorn_js_write_fd(fd_, data, size);
    if (failed == 0) return true;
    error = failed;
    return false;
}

std::unique_ptr<InputSource> open_input(const char* path) {
    const int fd = vorn_js_open(path);
    if (fd < 0) return nullptr;
    return std::make_unique<NodeSource>(fd);
}

const char* error_text(int error) {
    static char text[256];
    vorn_js_error_text(error, text, sizeof text);
    return text;
}

bool is_broken_pipe(int error) {
    return vorn_js_broken_pipe(error) != 0;
}

} // namespace vorn
