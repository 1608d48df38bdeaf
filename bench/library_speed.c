/* Times the library on a file held in memory: vorn_list_bytes to a callback that takes the
 * blocks and drops them, against which the command to /dev/null is compared.
 *   library_speed FILE [ROUNDS]   prints the median seconds of ROUNDS (default 9) listings */
#include <stdio.h>
#include <stdlib.h>
#include <time.h>
#include <vorn.h>

static int drop(void* context, const char* bytes, size_t size) {
    (void)bytes;
    *(size_t*)context += size;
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

    double* seconds = malloc(sizeof *seconds * (size_t)rounds);
    size_t listed = 0;
    for (int i = 0; i < rounds; ++i) {
        struct timespec start, end;
        clock_gettime(CLOCK_MONOTONIC, &start);
        if (vorn_list_bytes(bytes, (size_t)size, 0, drop, &listed) != VORN_OK) return 1;
        clock_gettime(CLOCK_MONOTONIC, &end);
        seconds[i] = (double)(end.tv_sec - start.tv_sec) + (end.tv_nsec - start.tv_nsec) / 1e9;
    }
    qsort(seconds, (size_t)rounds, sizeof *seconds, by_value);
    printf("%.4f\n", seconds[rounds / 2]);
    return 0;
}
