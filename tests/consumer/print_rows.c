/* Prints every field of every row of a file through the row iterator, one row a line:
 *   print_rows FILE   (exit status 0 when all rows were given, 1 otherwise)
 * Built against an older header too, so that the same output shows that programs built
 * against that header still read the rows right. */
#include <stdio.h>
#include <stdlib.h>
#include <vorn.h>

int main(int argc, char** argv) {
    FILE* in = argc == 2 ? fopen(argv[1], "rb") : NULL;
    if (in == NULL) return 2;
    static unsigned char bytes[1 << 20];
    size_t size = fread(bytes, 1, sizeof bytes, in);
    fclose(in);
    vorn_rows* rows = vorn_rows_new(bytes, size);
    if (rows == NULL) return 1;
    vorn_row row;
    int status;
    while ((status = vorn_rows_next(rows, &row)) == VORN_OK)
        printf("%zu %zu %d [%s] [%s] [%s]\n", row.offset, row.length, row.has_position, row.echo,
               row.text, row.line);
    vorn_rows_free(rows);
    return status == VORN_END ? 0 : 1;
}
