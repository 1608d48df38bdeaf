/* Lists a file through the library as the vorn command does to a file or a pipe:
 *   list_file FILE   (exit status 0 when listed, 1 otherwise) */
#include <stdio.h>
#include <vorn.h>

static long read_file(void* context, unsigned char* buffer, size_t capacity) {
    FILE* in = context;
    size_t n = fread(buffer, 1, capacity, in);
    return ferror(in) ? -1 : (long)n;
}

static int write_stdout(void* context, const char* bytes, size_t size) {
    (void)context;
    return fwrite(bytes, 1, size, stdout) == size ? 0 : 1;
}

int main(int argc, char** argv) {
    FILE* in = argc == 2 ? fopen(argv[1], "rb") : NULL;
    if (in == NULL) return 2;
    int status = vorn_list_stream(read_file, in, 0, write_stdout, NULL);
    fclose(in);
    fflush(stdout);
    fprintf(stderr, "vorn %s\n", vorn_version());
    return status == VORN_OK ? 0 : 1;
}
