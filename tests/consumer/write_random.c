/* Writes SIZE pseudo-random bytes from SEED to FILE: write_random FILE SIZE SEED */
#include <stdio.h>
#include <stdlib.h>

int main(int argc, char** argv) {
    if (argc != 4) return 2;
    FILE* out = fopen(argv[1], "wb");
    if (out == NULL) return 2;
    unsigned long size = strtoul(argv[2], NULL, 10);
    unsigned long long x = strtoull(argv[3], NULL, 10) * 2654435761u + 1;
    for (unsigned long i = 0; i < size; ++i) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        fputc((int)(x >> 24) & 0xFF, out);
    }
    return fclose(out) == 0 ? 0 : 1;
}
