/* Rows with their instruction records against Capstone's decoder with details, on a file held
 * in memory: each reads every instruction's mnemonic and operands (kind, register or value) and
 * adds them into a checksum, so that neither can skip the work.
 *   records_speed FILE [ROUNDS]   prints rows a second (median of ROUNDS, default 5) for vorn's
 *                                 vorn_rows_instruction and Capstone's cs_disasm_iter with
 *                                 CS_OPT_DETAIL, 16-bit mode */
#include <capstone/capstone.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <vorn.h>

static double now(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
}

static int by_value(const void* a, const void* b) {
    double x = *(const double*)a, y = *(const double*)b;
    return (x > y) - (x < y);
}

static unsigned long long sum;

static size_t vorn_pass(const unsigned char* bytes, size_t size) {
    vorn_rows* rows = vorn_rows_new_at_origin(bytes, size, 0, 0x100);
    vorn_row row;
    vorn_instruction in;
    in.struct_size = sizeof in;
    size_t count = 0;
    while (vorn_rows_next(rows, &row) == VORN_OK && vorn_rows_instruction(rows, &in) == VORN_OK) {
        sum += (unsigned char)in.mnemonic[0] + (unsigned)in.flow + in.operand_count;
        for (unsigned i = 0; i < in.operand_count; ++i) {
            const vorn_operand* op = &in.operands[i];
            sum += (unsigned)op->kind + (unsigned char)op->register_name[0] + op->value +
                   (unsigned long long)op->displacement;
        }
        ++count;
    }
    vorn_rows_free(rows);
    return count;
}

static size_t capstone_pass(csh handle, const unsigned char* bytes, size_t size) {
    cs_insn* insn = cs_malloc(handle);
    const uint8_t* code = bytes;
    size_t left = size;
    uint64_t address = 0x100;
    size_t count = 0;
    while (left > 0) {
        if (cs_disasm_iter(handle, &code, &left, &address, insn)) {
            const cs_x86* x86 = &insn->detail->x86;
            sum += (unsigned char)insn->mnemonic[0] + x86->op_count;
            for (unsigned i = 0; i < x86->op_count; ++i) {
                const cs_x86_op* op = &x86->operands[i];
                sum += (unsigned)op->type + (unsigned)op->reg + (unsigned long long)op->imm;
            }
        } else {
            /* A byte that starts no instruction: on with the next, as vorn lists it as data. */
            ++code;
            --left;
            ++address;
        }
        ++count;
    }
    cs_free(insn, 1);
    return count;
}

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    FILE* f = fopen(argv[1], "rb");
    if (f == NULL) return 2;
    fseek(f, 0, SEEK_END);
    const long size = ftell(f);
    fseek(f, 0, SEEK_SET);
    unsigned char* bytes = malloc((size_t)size);
    if (bytes == NULL || fread(bytes, 1, (size_t)size, f) != (size_t)size) return 2;
    fclose(f);
    const int rounds = argc > 2 ? atoi(argv[2]) : 5;

    csh handle;
    if (cs_open(CS_ARCH_X86, CS_MODE_16, &handle) != CS_ERR_OK) return 2;
    cs_option(handle, CS_OPT_DETAIL, CS_OPT_ON);

    double v[64], c[64];
    size_t vorn_rows_count = 0, capstone_count = 0;
    for (int r = 0; r < rounds && r < 64; ++r) {
        double t = now();
        vorn_rows_count = vorn_pass(bytes, (size_t)size);
        v[r] = now() - t;
        t = now();
        capstone_count = capstone_pass(handle, bytes, (size_t)size);
        c[r] = now() - t;
    }
    qsort(v, (size_t)rounds, sizeof v[0], by_value);
    qsort(c, (size_t)rounds, sizeof c[0], by_value);
    const double vm = v[rounds / 2], cm = c[rounds / 2];
    printf("vorn records: %zu rows in %.3f s, %.2f M rows/s\n", vorn_rows_count, vm,
           (double)vorn_rows_count / vm / 1e6);
    printf("capstone detail: %zu instructions in %.3f s, %.2f M rows/s\n", capstone_count, cm,
           (double)capstone_count / cm / 1e6);
    printf("vorn/capstone: %.2f times the rows a second (checksum %llu)\n",
           ((double)vorn_rows_count / vm) / ((double)capstone_count / cm), sum % 1000);
    cs_close(&handle);
    free(bytes);
    return 0;
}
