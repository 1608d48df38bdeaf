/* The C API's view of inputs, for the Python suite to hold the package against:
 *   api_dump list FLAGS FILE...   vorn_list_bytes with FLAGS
 *   api_dump rows START FILE...   vorn_rows_new_at from START: one line per row,
 *                                 offset length has_position target|- echo text line (tabs)
 * For each file: "== SIZE\n" and then SIZE bytes of output. */
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <vorn.h>

// A growing byte buffer without a closing NUL. It starts as null, 0, 0, and bytes stays null until
// something is appended; whoever holds it frees bytes.
typedef struct {
    char* bytes;
    size_t size, capacity;
} Text;

static void append(Text* t, const char* bytes, size_t size) {
    if (t->size + size > t->capacity) {
        // Reserves twice what is needed, so a first append of 10 bytes gives room for 20 and the
        // next 10 fit without another realloc.
        t->capacity = (t->size + size) * 2;
        t->bytes = static_cast<char*>(realloc(t->bytes, t->capacity));
        if (t->bytes == NULL) exit(3);
    }
    memcpy(t->bytes + t->size, bytes, size);
    t->size += size;
}

static int to_text(void* context, const char* bytes, size_t size) {
    append(static_cast<Text*>(context), bytes, size);
    return 0;
}

// Returns a malloc'd block that the caller frees, with its length in size.
static unsigned char* read_file(const char* path, size_t* size) {
    FILE* in = fopen(path, "rb");
    if (in == NULL) exit(2);
    Text t = {nullptr, 0, 0};
    char block[65536];
    size_t n;
    while ((n = fread(block, 1, sizeof block, in)) > 0)
        append(&t, block, n);
    fclose(in);
    *size = t.size;
    // An empty file never reaches append, so a one-byte block stands in for the null pointer while
    // the size stays 0.
    return reinterpret_cast<unsigned char*>(t.bytes != NULL ? t.bytes : static_cast<char*>(malloc(1)));
}

static void rows(const unsigned char* bytes, size_t size, size_t start, Text* out) {
    vorn_rows* it = vorn_rows_new_at(bytes, size, start);
    if (it == NULL) exit(4);
    vorn_row row;
    char number[64];
    while (vorn_rows_next(it, &row) == VORN_OK) {
        size_t target;
        // target is read only after VORN_OK; otherwise "-" is written, which keeps a missing
        // target apart from a target of 0.
        int has_target = vorn_rows_target(it, &target) == VORN_OK;
        if (has_target)
            snprintf(number, sizeof number, "%zu\t%zu\t%d\t%zu\t", row.offset, row.length,
                     row.has_position, target);
        else
            snprintf(number, sizeof number, "%zu\t%zu\t%d\t-\t", row.offset, row.length,
                     row.has_position);
        append(out, number, strlen(number));
        append(out, row.echo, strlen(row.echo));
        append(out, "\t", 1);
        append(out, row.text, strlen(row.text));
        append(out, "\t", 1);
        append(out, row.line, strlen(row.line));
        append(out, "\n", 1);
    }
    vorn_rows_free(it);
}

// Exit status 1 means a failed listing or write, 2 bad arguments or a file that cannot be opened,
// 3 no memory, 4 no row iterator.
int main(int argc, char** argv) {
    if (argc < 3) return 2;
    const int list = strcmp(argv[1], "list") == 0;
    if (!list && strcmp(argv[1], "rows") != 0) return 2;
    const unsigned long long number = strtoull(argv[2], NULL, 10);
    for (int i = 3; i < argc; ++i) {
        size_t size;
        unsigned char* bytes = read_file(argv[i], &size);
        Text out = {nullptr, 0, 0};
        if (list) {
            if (vorn_list_bytes(bytes, size, static_cast<unsigned>(number), to_text, &out) != VORN_OK) return 1;
        } else {
            // A START past the end is cut to the file's size: 100 on a 40-byte file becomes 40.
            rows(bytes, size, number <= size ? static_cast<size_t>(number) : size, &out);
        }
        // The size goes ahead of the bytes, so the whole output is collected first. A reader can
        // then take exactly that many bytes, even if they contain "==".
        printf("== %zu\n", out.size);
        if (out.size > 0 && fwrite(out.bytes, 1, out.size, stdout) != out.size) return 1;
        free(out.bytes);
        free(bytes);
    }
    // Output may still be buffered here, so a write error can first show up in this flush.
    return fflush(stdout) == 0 ? 0 : 1;
}
