/* Times the library on a file held in memory: vorn_list_bytes to a callback that takes the
 * blocks and drops them, against which the command to /dev/null is compared; or, with
 * `collect`, that appends them to a buffer of its own grown by realloc (freed after each
 * round), as a program that keeps the listing in memory does.
 *   library_speed FILE [ROUNDS [collect]]   prints the median seconds of ROUNDS (default 9) */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <vorn.h>

static int drop(void* context, const char* bytes, size_t size) {
    (void)bytes;
    *(size_t*)context += size;
    return 0;
}

typedef struct {
    char* bytes;
    size_t size, capacity;
} Collected;

static int collect(void* context, const char* bytes, size_t size) {
    Collected* c = context;
    if (size > c->capacity - c->size) {
        size_t capacity = c->capacity * 2 > c->size + size ? c->capacity * 2 : c->size + size;
        char* grown = realloc(c->bytes, capacity);
        if (grown == NULL) return 1;
        c->bytes = grown;
        c->capacity = capacity;
    }
    memcpy(c->bytes + c->size, bytes, size);
    c->size += size;
    return 0;
}

static int by_value(const void* a, const void* b) {
    double x = *(const double*)a, y = *(const double*)b;
    return (x > y) - (x < y);
}

int main(int argc, char** argv) {
    FILE* in = argc >= 2 ? fopen(argv[1], "rb") : NULL;
    if (in == NULL) return 2;
    int rounds = argc >= 3 ? atoi(argv[2]) : 9;
    if (rounds < 1 || rounds > 1000) return 2;
    fseek(in, 0, SEEK_END);
    long size = ftell(in);
    rewind(in);
    unsigned char* bytes = malloc(size > 0 ? (size_t)size : 1);
    if (bytes == NULL || fread(bytes, 1, (size_t)size, in) != (size_t)size) return 2;
    fclose(in);

    const int collecting = argc >= 4 && strcmp(argv[3], "collect") == 0;
    double* seconds = malloc(sizeof *seconds * (size_t)rounds);
    size_t listed = 0;
    for (int i = 0; i < rounds; ++i) {
        struct timespec start, end;
        /* The same first guess as the Python package's: twelve bytes per byte of input. */
        Collected c = {NULL, 0, 0};
        if (collecting) {
            c.capacity = (size_t)size * 12 + 256;
            if ((c.bytes = malloc(c.capacity)) == NULL) return 1;
        }
        clock_gettime(CLOCK_MONOTONIC, &start);
        if (collecting ? vorn_list_bytes(bytes, (size_t)size, 0, collect, &c) != VORN_OK
                       : vorn_list_bytes(bytes, (size_t)size, 0, drop, &listed) != VORN_OK)
            return 1;
        clock_gettime(CLOCK_MONOTONIC, &end);
        free(c.bytes);
        seconds[i] = (double)(end.tv_sec - start.tv_sec) + (end.tv_nsec - start.tv_nsec) / 1e9;
    }
    qsort(seconds, (size_t)rounds, sizeof *seconds, by_value);
    printf("%.4f\n", seconds[rounds / 2]);
    return 0;
}
