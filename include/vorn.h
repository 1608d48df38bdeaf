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

/* VORN_VERSION_MAJOR, _MINOR, _PATCH, VORN_VERSION_STRING ("1.3.0") and VORN_VERSION_NUMBER
 * (major * 10000 + minor * 100 + patch), written by the build from the project's version. */
#include "vorn_version.h"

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
#define VORN_TERMINAL 1u /* the terminal form: the cursor moves to column 30 (ESC[30G) */
#define VORN_UTF8 2u     /* the banner's é in UTF-8 instead of the byte 0x82 */
#define VORN_ROWS_ONLY                                                                             \
    4u /* rows alone: no banner, no closing line; every row, a prefix run                          \
          that the input ends inside included, ends with a line end */

enum vorn_status {
    VORN_OK = 0,
    VORN_READ_ERROR = 1,   /* the read callback returned a negative count */
    VORN_WRITE_ERROR = 2,  /* the write callback returned non-zero */
    VORN_BAD_ARGUMENT = 3, /* a NULL pointer where one is needed, or an unknown flag */
    VORN_END = 4,          /* vorn_rows_next: no row is left */
    VORN_NO_MEMORY = 5     /* the library could not allocate what it needs */
};

/* A short English text for a status code ("the read callback failed", ...); a text for an
 * unknown code too. Never NULL; the text is static. */
VORN_API const char* vorn_status_text(int status);

/* Callbacks must not throw (C++) or longjmp out of the library. Should one throw nevertheless,
 * the library calls no callback again while the exception passes, and frees what it holds.
 *
 * When a list call returns an error, the blocks handed to `write` before it stand as written:
 * the listing is cut short there, at any byte of a row. */

/* Receives the listing in large blocks (tens of KiB, never one call per row). Returns 0 when
 * all `size` bytes are taken; anything else stops the listing with VORN_WRITE_ERROR. */
typedef int (*vorn_write_fn)(void* context, const char* bytes, size_t size);

/* Fills up to `capacity` bytes of `buffer`. Returns the number of bytes read, 0 at the end of
 * the input, or a negative number on failure, which ends the listing with VORN_READ_ERROR
 * (the rows of the bytes read before it and the closing line are still written). A count
 * above `capacity` is taken as a failed read. */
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

/* One row of the listing, as a file holds it. A row's position, the four hex digits in front
 * of its line, is (offset + 1) modulo 65536: the listing counts from 1 and wraps at 16 bits. */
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
/* The strings of a row are owned by the `vorn_rows` that gave it and stay valid until the
 * next vorn_rows_next or vorn_rows_free on it; copy them to keep them longer. */

/* Rows one at a time over a buffer that the caller keeps alive and unchanged while the
 * `vorn_rows` is in use. Their lines, each followed by "\n", are the listing in the form
 * VORN_ROWS_ONLY, byte for byte. */
typedef struct vorn_rows vorn_rows;

/* The rows of the whole buffer: vorn_rows_new_at(bytes, size, 0). NULL when out of memory, or
 * when `bytes` is NULL and `size` is not 0. */
VORN_API vorn_rows* vorn_rows_new(const unsigned char* bytes, size_t size);

/* The rows that a listing starting at `start` gives: each row's `offset` counts in the whole
 * buffer and its line shows the position that the whole listing would show there. The
 * instruction at an address is the first row from there (when decoding began at that address:
 * where the rows of the whole listing start elsewhere, they may differ). `start == size` gives
 * no row. NULL when `start > size`, when `bytes` is NULL and `size` is not 0, or when out of
 * memory. */
VORN_API vorn_rows* vorn_rows_new_at(const unsigned char* bytes, size_t size, size_t start);

/* Fills `row` with the next row and returns VORN_OK, or returns VORN_END when no row is left
 * (and every call after that), or VORN_BAD_ARGUMENT when `rows` or `row` is NULL. The strings
 * of `row` stay valid until the next call on the same `rows`. */
VORN_API int vorn_rows_next(vorn_rows* rows, vorn_row* row);

/* The target of the row that vorn_rows_next gave last, for a relative jump, call, conditional
 * branch, loop or jcxz (the listing shows their displacement as an immediate): the offset in
 * the buffer of offset + length + the displacement, sign-extended at the row's operand size.
 * Returns VORN_OK and sets `*target`; VORN_END when the row has no relative target, when the
 * target falls outside the buffer, or before the first row and after the last; or
 * VORN_BAD_ARGUMENT when `rows` or `target` is NULL. */
VORN_API int vorn_rows_target(const vorn_rows* rows, size_t* target);

/* The displacement of the row that vorn_rows_next gave last, for the same rows as
 * vorn_rows_target, sign-extended at its width (1, 2 or 4 bytes), whether or not the target
 * lies inside the buffer: a program that lists a window of a larger input finds the target at
 * the window's offset in the input + offset + length + the displacement. Returns VORN_OK and
 * sets `*displacement`; VORN_END when the row has no relative target, when the end of the
 * buffer cut the branch short (its displacement was never input), or before the first row
 * and after the last; or VORN_BAD_ARGUMENT when `rows` or `displacement` is NULL. */
VORN_API int vorn_rows_displacement(const vorn_rows* rows, long long* displacement);

/* ---- What each row's instruction is (1.3) ---- */

/* The rows of `bytes` from `start`, as vorn_rows_new_at gives them, for a program loaded at
 * `origin` (0x100 for a DOS .com): each row's `address` is origin + offset, and a relative
 * branch's `target_address` is computed from it. The rows and their lines are those of
 * vorn_rows_new_at: the listing's positions are its own. */
VORN_API vorn_rows* vorn_rows_new_at_origin(const unsigned char* bytes, size_t size, size_t start,
                                            unsigned long long origin);

enum vorn_operand_kind {
    VORN_OPERAND_REGISTER = 1,  /* "Al", "A", "Ae", "es", "cr0"... */
    VORN_OPERAND_MEMORY = 2,    /* a mode such as "$8(B,Si)", or an absolute address "$1234" */
    VORN_OPERAND_IMMEDIATE = 3, /* "#$1f"; also the "3" of trap 3 and the "#1" of a shift */
    VORN_OPERAND_RELATIVE = 4,  /* a branch displacement, shown as an immediate */
    VORN_OPERAND_FAR = 5        /* a segment:offset pointer, "#$1234:5678" */
};

/* How control leaves an instruction. */
enum vorn_flow {
    VORN_FLOW_NEXT = 0,     /* on to the next row */
    VORN_FLOW_JUMP = 1,     /* bra, braf */
    VORN_FLOW_BRANCH = 2,   /* the conditional b<cc> */
    VORN_FLOW_LOOP = 3,     /* dbra, dbne, dbeq, bcxz */
    VORN_FLOW_CALL = 4,     /* bsr, bsrf */
    VORN_FLOW_RETURN = 5,   /* rts, rei, rtid */
    VORN_FLOW_INTERRUPT = 6 /* trap, trapv */
};

#define VORN_MAX_OPERANDS 4

/* One operand. Strings are NUL-terminated; "" where a field does not apply. */
typedef struct vorn_operand {
    int kind;      /* enum vorn_operand_kind */
    int shown;     /* 0 for an operand that the text leaves out (the registers of exg from
                      91-97, Cl of shld/shrd by Cl, the repeated register of muls, the base of
                      aam/aad, the immediate of muls or the count of shld/shrd after an
                      absolute address) */
    unsigned size; /* bytes: of the register, of the value, of the memory access (0 where the
                      instruction sets no size), of the displacement (relative), 4 or 6 (far) */
    char text[32]; /* as the row shows it; for an operand not shown, as it would be shown */
    char register_name[8]; /* register: its name as the text writes it ("register" in Python
                              and JavaScript, a keyword of C) */
    char segment[4];       /* memory: the segment override ("es"...), "" for none */
    char base[4];          /* memory: the base register ("B", "Bp", "Si", "Di", "Ae"...) or "" */
    char index[4];         /* memory: the index register or "" */
    unsigned scale;        /* memory: 1, 2, 4 or 8 with an index, else 0 */
    int absolute;          /* memory: an absolute address (in `displacement`), no register */
    unsigned displacement_size; /* memory: 0, 1, 2 or 4 bytes; relative: 1, 2 or 4 */
    long long displacement;     /* memory: as stored (unsigned, as the text shows it); relative:
                                   sign-extended from its size */
    unsigned long long value;   /* immediate: as stored, not sign-extended */
    unsigned far_segment;       /* far: the segment */
    unsigned long offset;       /* far: the offset */
} vorn_operand;

typedef struct vorn_prefixes {
    char segment[4];  /* the segment override: "es", "cs", "ss", "ds", "fs", "gs", or "" */
    int lock;         /* F0 */
    char repeat[8];   /* "rep" (F3), "repnz" (F2) or "" */
    int operand_size; /* 66 was present */
    int address_size; /* 67 was present */
} vorn_prefixes;

/* What the row that vorn_rows_next gave last holds, noted as the listing wrote it. The
 * members are filled up to `struct_size`, which the caller sets (to sizeof(vorn_instruction)):
 * later 1.x versions add members only at the end. */
typedef struct vorn_instruction {
    size_t struct_size;
    size_t offset;                     /* as the row's */
    size_t length;                     /* as the row's */
    unsigned long long address;        /* origin + offset */
    unsigned position;                 /* the position the row's first byte has in the listing,
                                          (offset + 1) modulo 65536, shown or not */
    int has_position;                  /* the line shows it */
    char mnemonic[12];                 /* as the text shows it without its suffix: "move", "bne",
                                          "dc" for a data row, "" for a prefix run that the input
                                          ends inside */
    char suffix[4];                    /* ".b", ".w", ".l", ".s" or "" */
    unsigned operand_size;             /* bytes, 0 where the instruction has none */
    vorn_prefixes prefixes;            /* also where the text shows none (far pointers, link) */
    int flow;                          /* enum vorn_flow */
    int indirect;                      /* a jump or call through a register or memory */
    int far_transfer;                  /* ("far" in Python and JavaScript: windows.h defines
                                          `far` away) a far jump, call or return (braf, bsrf, rts from CA/CB,
                                          rei, rtid) */
    int has_target_address;            /* a relative branch whose displacement was input */
    unsigned long long target_address; /* the branch's target as the processor computes it from
                                     `address`: with a 16-bit operand size the low 16 bits wrap
                                     (the bits above are kept), under 66 the low 32 bits */
    unsigned operand_count;
    vorn_operand operands[VORN_MAX_OPERANDS]; /* in the text's order, source first */
} vorn_instruction;

/* Fills `out` with what the row that vorn_rows_next gave last holds. Returns VORN_OK; VORN_END
 * before the first row and after the last; VORN_BAD_ARGUMENT when `rows` or `out` is NULL or
 * `out->struct_size` is below the size of version 1.3's struct. Never allocates. */
VORN_API int vorn_rows_instruction(const vorn_rows* rows, vorn_instruction* out);

/* ---- A listing in blocks with the places of its rows (1.3) ---- */

/* Where one row of a listing lies: in the input, and in the listing's bytes. */
typedef struct vorn_row_place {
    size_t offset;    /* its first input byte, from the buffer's start */
    size_t length;    /* input bytes it lists, at least 1, as vorn_row's */
    unsigned long long line_start; /* its line's first byte, counted from the listing's start */
    unsigned long long line_end;   /* its line end ('\n') */
    int has_position; /* 0 for a row that the listing writes without a position */
    int open;         /* 1 for a run of prefixes that the input ends inside (its line has no
                         text) */
} vorn_row_place;

/* Takes the next `size` bytes of the listing, with the places of the rows whose line ends lie
 * in them (`count` of them, in order; a line may start in an earlier block). Returns 0 to go
 * on, anything else to stop the listing, which then returns VORN_WRITE_ERROR. */
typedef int (*vorn_block_fn)(void* context, const char* bytes, size_t size,
                             const vorn_row_place* rows, size_t count);

/* Lists `bytes` as vorn_list_bytes does in the form of `flags`, as the part of a larger input
 * that starts at input offset `place` (0 for the whole input): the rows' positions are those
 * of the whole input's listing, (place + offset + 1) modulo 65536. Decoding starts at the
 * buffer's first byte. Each block of the listing comes with the places of its rows, noted as
 * the listing writes them. Returns as vorn_list_bytes does. */
VORN_API int vorn_list_window(const unsigned char* bytes, size_t size, unsigned long long place,
                              unsigned flags, vorn_block_fn write, void* write_context);

/* Frees `rows` and its strings; NULL is allowed. Never allocates, never calls back. */
VORN_API void vorn_rows_free(vorn_rows* rows);

/* The version of the library as linked, "1.3.0" for example; VORN_VERSION_STRING is the
 * version of the header compiled against. */
VORN_API const char* vorn_version(void);

#ifdef __cplusplus
}
#endif

#endif /* VORN_H */
