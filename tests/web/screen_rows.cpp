// For the page's terminal test (terminal_rows.test.mjs): lists each FILE in the terminal form
// into FILE.terminal beside OUT, and writes the rows that a terminal shows of it, composed by
// vorn::compose_screen (the console sink's composition), one a line, into FILE.screen there.
//
//   screen_rows OUT FILE...
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "printers/text_column.hpp"
#include "vorn.h"

namespace {

bool write_file(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
    return static_cast<bool>(out.flush());
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: screen_rows OUT FILE...\n");
        return 2;
    }
    const std::string out = argv[1];
    for (int i = 2; i < argc; ++i) {
        std::ifstream in(argv[i], std::ios::binary);
        const std::string bytes{std::istreambuf_iterator<char>(in), {}};
        if (!in.good() && !in.eof()) {
            std::fprintf(stderr, "screen_rows: cannot read %s\n", argv[i]);
            return 1;
        }
        std::string listing;
        const int status = vorn_list_bytes(
            reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
            VORN_TERMINAL | VORN_UTF8,
            [](void* context, const char* data, std::size_t size) {
                static_cast<std::string*>(context)->append(data, size);
                return 0;
            },
            &listing);
        if (status != VORN_OK) {
            std::fprintf(stderr, "screen_rows: %s: %s\n", argv[i], vorn_status_text(status));
            return 1;
        }
        std::vector<std::string> rows;
        vorn::compose_screen(std::string_view(listing), rows);
        std::string screen;
        for (const std::string& row : rows)
            screen += row + '\n';
        std::string name = argv[i];
        name = name.substr(name.find_last_of('/') + 1);
        if (!write_file(out + "/" + name + ".terminal", listing) ||
            !write_file(out + "/" + name + ".screen", screen)) {
            std::fprintf(stderr, "screen_rows: cannot write into %s\n", out.c_str());
            return 1;
        }
    }
    return 0;
}
