/* vorn: lists 8086, 286, 386 and 486 machine code in a Motorola-68000-flavoured syntax.
 *
 * The listing engine as a C library. A listing is a banner, one row per instruction and a
 * closing line, exactly the bytes that the `vorn FILE` command writes for a file holding the
 * same bytes. Every call is self-contained: there is no global state to set up, and listings
 * may run in several threads at once, each on its own arguments.
 *
 * Example, the whole listing of a buffer to standard output:
 *
 *     static int to_stdout(void *context, const char *bytes, size_t size) {
 *         (void)context;
 *         return fwrite(bytes, 1, size, stdout) == size ? 0 : 1;
 *     }
 *     int status = vorn_list_bytes(code, code_size, 0, to_stdout, NULL);
 */
#ifndef VORN_H
#define VORN_H

#include <stddef.h>

#if defined(_WIN32) && defined(VORN_SHARED_BUILD)
#define VORN_API __declspec(dllexport)
#elif defined(__GNUC__) && defined(VORN_SHARED_BUILD)
#define VORN_API __attribute__((visibility("default")))
#else
#define VORN_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Flags of the list calls; 0 gives what the command writes to a file or a pipe. */
#define VORN_TERMINAL 1u  /* the terminal form: the cursor moves to column 30 (ESC[30G) */
#define VORN_UTF8 2u      /* the banner's é in UTF-8 instead of the byte 0x82 */
#define VORN_ROWS_ONLY 4u /* rows alone: no banner, no closing line */

enum vorn_status {
    VORN_OK = 0,
    VORN_READ_ERROR = 1,   /* the read callback returned a negative count */
    VORN_WRITE_ERROR = 2,  /* the write callback returned non-zero */
    VORN_BAD_ARGUMENT = 3, /* a NULL pointer where one is needed, or an unknown flag */
    VORN_END = 4,          /* vorn_rows_next: no row is left */
    VORN_NO_MEMORY = 5     /* the listing's buffers could not be allocated */
};

/* Receives the listing in large blocks (tens of KiB, never one call per row). Returns 0 when
 * all `size` bytes are taken; anything else stops the listing with VORN_WRITE_ERROR. */
typedef int (*vorn_write_fn)(void* context, const char* bytes, size_t size);

/* Fills up to `capacity` bytes of `buffer`. Returns the number of bytes read, 0 at the end of
 * the input, or a negative number on failure, which ends the listing with VORN_READ_ERROR
 * (the rows of the bytes read before it and the closing line are still written). */
typedef long (*vorn_read_fn)(void* context, unsigned char* buffer, size_t capacity);

/* Lists `size` bytes at `bytes` (NULL is allowed when `size` is 0) and hands the listing to
 * `write`. Returns VORN_OK, VORN_WRITE_ERROR, VORN_BAD_ARGUMENT or VORN_NO_MEMORY. */
VORN_API int vorn_list_bytes(const unsigned char* bytes, size_t size, unsigned flags,
                             vorn_write_fn write, void* write_context);

/* Lists everything `read` yields, in constant memory whatever the input's size, and hands the
 * listing to `write`. Returns VORN_OK, VORN_READ_ERROR, VORN_WRITE_ERROR (which wins when both
 * fail), VORN_BAD_ARGUMENT or VORN_NO_MEMORY. */
VORN_API int vorn_list_stream(vorn_read_fn read, void* read_context, unsigned flags,
                              vorn_write_fn write, void* write_context);

/* One row of the listing, as a file holds it. */
typedef struct vorn_row {
    size_t offset;    /* where the row's first byte stands in the input, from 0 */
    size_t length;    /* input bytes that the row lists, at least 1 (bytes past the end that
                         an instruction cut short is shown with are not counted) */
    int has_position; /* 0 for a row that the listing writes without a position */
    const char* echo; /* the hex echo, as the row shows it */
    const char* text; /* the instruction text, without the blanks before it; "" for a prefix
                         run that the input ends inside */
    const char* line; /* the whole row as a file holds it, without its line end */
} vorn_row;

/* Rows one at a time over a buffer that the caller keeps alive and unchanged while the
 * `vorn_rows` is in use. Their lines joined with "\n" after each (but the last when its text
 * is "") are the listing between the banner and the closing line, byte for byte. */
typedef struct vorn_rows vorn_rows;

/* NULL when out of memory, or when `bytes` is NULL and `size` is not 0. To decode the
 * instruction at one address, make a vorn_rows on the bytes from there and take one row. */
VORN_API vorn_rows* vorn_rows_new(const unsigned char* bytes, size_t size);

/* Fills `row` with the next row and returns VORN_OK, or returns VORN_END when no row is left
 * (and every call after that), or VORN_BAD_ARGUMENT when `rows` or `row` is NULL. The strings
 * of `row` stay valid until the next call on the same `rows`. */
VORN_API int vorn_rows_next(vorn_rows* rows, vorn_row* row);

/* Frees `rows` and its strings; NULL is allowed. */
VORN_API void vorn_rows_free(vorn_rows* rows);

/* The library's version, "1.1.0" for example. */
VORN_API const char* vorn_version(void);

#ifdef __cplusplus
}
#endif

#endif /* VORN_H */
