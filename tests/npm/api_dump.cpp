// What the C API gives for files, for the npm package's tests to hold its API against:
//   api_dump list FLAGS FILE...   for each file: the listing's size, a line end, the listing
//   api_dump rows START FILE...   for each file: its rows from START (a START past a file's end
//                                 gives no rows), one line each: offset, length, has_position,
//                                 target or -, echo, text, line, split by tabs; then a line "."
//   api_dump version              vorn_version()
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "vorn.h"

namespace {

std::vector<unsigned char> read_file(const char* path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "api_dump: cannot read %s\n", path);
        std::exit(2);
    }
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

int append(void* context, const char* bytes, std::size_t size) {
    static_cast<std::string*>(context)->append(bytes, size);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "version") == 0) {
        std::printf("%s\n", vorn_version());
        return 0;
    }
    if (argc < 3) {
        std::fprintf(stderr, "usage: api_dump list FLAGS FILE... | rows START FILE... | version\n");
        return 2;
    }
    const bool rows = std::strcmp(argv[1], "rows") == 0;
    const unsigned long number = std::strtoul(argv[2], nullptr, 10);
    for (int i = 3; i < argc; ++i) {
        const std::vector<unsigned char> bytes = read_file(argv[i]);
        if (!rows) {
            std::string text;
            const int status = vorn_list_bytes(bytes.data(), bytes.size(),
                                               static_cast<unsigned>(number), append, &text);
            if (status != VORN_OK) return 3;
            std::printf("%zu\n", text.size());
            std::fwrite(text.data(), 1, text.size(), stdout);
            continue;
        }
        if (number <= bytes.size()) {
            vorn_rows* it = vorn_rows_new_at(bytes.data(), bytes.size(), number);
            if (it == nullptr) return 3;
            vorn_row row;
            while (vorn_rows_next(it, &row) == VORN_OK) {
                std::size_t target = 0;
                std::printf("%zu\t%zu\t%d\t", row.offset, row.length, row.has_position);
                if (vorn_rows_target(it, &target) == VORN_OK)
                    std::printf("%zu", target);
                else
                    std::printf("-");
                std::printf("\t%s\t%s\t%s\n", row.echo, row.text, row.line);
            }
            vorn_rows_free(it);
        }
        std::printf(".\n");
    }
    return std::fflush(stdout) == 0 ? 0 : 1;
}
