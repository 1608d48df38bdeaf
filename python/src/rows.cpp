// vorn.Rows: the rows of a listing from the C API's records, made into vorn.Row objects as they
// are asked for.
#include "row.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace vorn_python {

PyTypeObject rows_type{};

namespace {

// Rows are taken from the core in batches, with the GIL released for a batch of any size, and
// made into Row objects one at a time as they are asked for. The first batches are small, so
// that looking at the first few rows from an offset costs little.
constexpr std::size_t first_batch = 8;
constexpr std::size_t largest_batch = 1024;
constexpr std::size_t batch_text = 48 * 1024; // a batch ends once its strings take this much
constexpr std::size_t released_batch = 64;    // smaller batches keep the GIL

struct BatchRow {
    std::size_t target;
    std::size_t line_at, line_size; // in the batch's text
    std::size_t echo_at, echo_size; // in the batch's text, or
    std::ptrdiff_t echo_in_line;    // where the echo stands in the line, -1 when it does not
    std::size_t text_at, text_size;
    std::ptrdiff_t text_in_line;
    bool has_target;
    vorn_instruction instruction;
};

struct RowsObject {
    PyObject ob_base; // PyObject_HEAD
    Py_buffer view;
    bool has_view;
    vorn_rows* rows;
    BatchRow* batch;
    std::size_t count, next, want;
    char* text;
    std::size_t text_size, text_capacity;
    int status; // VORN_OK while rows may follow
    bool busy;
};

bool append_text(RowsObject* r, const char* s, std::size_t size, std::size_t* at) {
    if (size > r->text_capacity - r->text_size) {
        const std::size_t capacity = std::max(r->text_capacity * 2, r->text_size + size);
        auto* grown = static_cast<char*>(std::realloc(r->text, capacity));
        if (grown == nullptr) return false;
        r->text = grown;
        r->text_capacity = capacity;
    }
    std::memcpy(r->text + r->text_size, s, size);
    *at = r->text_size;
    r->text_size += size;
    return true;
}

// Where `part` stands in `line` as the row's layout puts it (position, echo, text, with one
// blank between), or -1 where it does not: then the row keeps a string of its own for it.
std::ptrdiff_t part_at(const char* line, std::size_t line_size, const char* part,
                       std::size_t part_size, std::size_t at) {
    if (at + part_size <= line_size && std::memcmp(line + at, part, part_size) == 0)
        return static_cast<std::ptrdiff_t>(at);
    return -1;
}

// Takes up to `limit` rows from the core into the batch; runs without the GIL.
void fill_batch(RowsObject* r, std::size_t limit) {
    r->count = r->next = 0;
    r->text_size = 0;
    vorn_row row;
    while (r->count < limit && r->text_size < batch_text) {
        const int status = vorn_rows_next(r->rows, &row);
        if (status != VORN_OK) {
            r->status = status;
            return;
        }
        BatchRow& b = r->batch[r->count];
        b.instruction.struct_size = sizeof(vorn_instruction);
        if (vorn_rows_instruction(r->rows, &b.instruction) != VORN_OK) {
            r->status = VORN_BAD_ARGUMENT; // a core older than the header: no record
            return;
        }
        b.has_target = vorn_rows_target(r->rows, &b.target) == VORN_OK;
        b.line_size = std::strlen(row.line);
        b.echo_size = std::strlen(row.echo);
        b.text_size = std::strlen(row.text);
        const std::size_t echo_at = b.instruction.has_position ? 5 : 0;
        b.echo_in_line = part_at(row.line, b.line_size, row.echo, b.echo_size, echo_at);
        b.text_in_line =
            part_at(row.line, b.line_size, row.text, b.text_size, echo_at + b.echo_size + 1);
        if (!append_text(r, row.line, b.line_size, &b.line_at) ||
            (b.echo_in_line < 0 && !append_text(r, row.echo, b.echo_size, &b.echo_at)) ||
            (b.text_in_line < 0 && !append_text(r, row.text, b.text_size, &b.text_at))) {
            // The row has been taken from the core and cannot be had again.
            r->status = VORN_NO_MEMORY;
            return;
        }
        ++r->count;
    }
}

// The echo or the text: where it stands in the line, or a string of its own from the batch.
bool take_part(const RowsObject* r, std::size_t at, std::size_t size, std::ptrdiff_t in_line,
               RowPart* part) {
    if (in_line < 0) {
        part->own = latin1(r->text + at, size);
        return part->own != nullptr;
    }
    part->start = in_line;
    part->end = in_line + static_cast<Py_ssize_t>(size);
    return true;
}

PyObject* make_row(const RowsObject* r, const BatchRow& b) {
    const vorn_instruction& in = b.instruction;
    const unsigned count = std::min<unsigned>(in.operand_count, VORN_MAX_OPERANDS);
    RowObject* row = new_record_row(count);
    if (row == nullptr) return nullptr;
    row->offset = in.offset;
    row->length = in.length;
    row->target = b.target;
    row->has_target = b.has_target;
    row->position = in.has_position ? static_cast<long>(in.position) : -1;
    Record& rec = row->record;
    rec.address = in.address;
    rec.target_address = in.target_address;
    std::memcpy(rec.mnemonic, in.mnemonic, sizeof rec.mnemonic);
    std::memcpy(rec.suffix, in.suffix, sizeof rec.suffix);
    rec.prefixes = in.prefixes;
    rec.operand_size = in.operand_size;
    rec.flow = in.flow >= VORN_FLOW_NEXT && in.flow <= VORN_FLOW_INTERRUPT ? in.flow : 0;
    rec.indirect = in.indirect != 0;
    rec.far = in.far_transfer != 0;
    rec.has_target_address = in.has_target_address != 0;
    std::memcpy(row->operand, in.operands, sizeof(vorn_operand) * count);
    row->line = latin1(r->text + b.line_at, b.line_size);
    if (row->line == nullptr || !take_part(r, b.echo_at, b.echo_size, b.echo_in_line, &row->echo) ||
        !take_part(r, b.text_at, b.text_size, b.text_in_line, &row->text)) {
        Py_DECREF(row);
        return nullptr;
    }
    return reinterpret_cast<PyObject*>(row);
}

// Once the last row is given, the caller's buffer is let go, so that it may be changed again.
void rows_close(RowsObject* r) {
    vorn_rows_free(r->rows);
    r->rows = nullptr;
    if (r->has_view) {
        r->has_view = false;
        PyBuffer_Release(&r->view);
    }
}

// The end of the rows: StopIteration, or the exception of the status that ended them.
PyObject* rows_end(RowsObject* r) {
    const int status = r->status;
    rows_close(r);
    return status == VORN_END ? nullptr : status_error(status);
}

PyObject* rows_next(PyObject* self) {
    auto* r = reinterpret_cast<RowsObject*>(self);
    if (r->next == r->count) {
        if (r->rows == nullptr) return nullptr;
        if (r->busy) {
            PyErr_SetString(PyExc_RuntimeError, "vorn.Rows: next() in another thread already");
            return nullptr;
        }
        if (r->status != VORN_OK) return rows_end(r);
        const std::size_t limit = r->want;
        r->want = std::min(r->want * 2, largest_batch);
        r->busy = true;
        if (limit >= released_batch) {
            Py_BEGIN_ALLOW_THREADS fill_batch(r, limit);
            Py_END_ALLOW_THREADS
        } else {
            fill_batch(r, limit);
        }
        r->busy = false;
        if (r->count == 0) return rows_end(r);
    }
    return make_row(r, r->batch[r->next++]);
}

PyObject* rows_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
    static const char* keywords[] = {"data", "start", "origin", nullptr};
    PyObject *data, *start_value = nullptr, *origin_value = nullptr;
    Py_ssize_t start = 0;
    unsigned long long origin = 0;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "O|OO:rows", const_cast<char**>(keywords), &data,
                                     &start_value, &origin_value))
        return nullptr;
    if (origin_value != nullptr && !origin_of("rows", origin_value, &origin)) return nullptr;
    auto* r = reinterpret_cast<RowsObject*>(type->tp_alloc(type, 0));
    if (r == nullptr) return nullptr;
    // tp_alloc zeroes the object: no view, no rows, an empty batch.
    if (!get_bytes(data, &r->view)) {
        Py_DECREF(r);
        return nullptr;
    }
    r->has_view = true;
    if (start_value != nullptr && !offset_in("rows", "start", start_value, r->view.len, &start)) {
        Py_DECREF(r);
        return nullptr;
    }
    r->want = first_batch;
    r->status = VORN_OK;
    r->batch = static_cast<BatchRow*>(std::malloc(sizeof(BatchRow) * largest_batch));
    r->rows = vorn_rows_new_at_origin(static_cast<const unsigned char*>(r->view.buf),
                                      static_cast<std::size_t>(r->view.len),
                                      static_cast<std::size_t>(start), origin);
    if (r->batch == nullptr || r->rows == nullptr) {
        Py_DECREF(r);
        return PyErr_NoMemory();
    }
    return reinterpret_cast<PyObject*>(r);
}

void rows_dealloc(PyObject* self) {
    auto* r = reinterpret_cast<RowsObject*>(self);
    rows_close(r);
    std::free(r->batch);
    std::free(r->text);
    Py_TYPE(self)->tp_free(self);
}

} // namespace

bool ready_rows_type() {
    // Static types live as long as the process: one reference that is never given back.
    Py_SET_REFCNT(reinterpret_cast<PyObject*>(&rows_type), 1);
    rows_type.tp_name = "vorn.Rows";
    rows_type.tp_doc = "Rows(data, start=0, origin=0): the rows of a listing from `start`, made "
                       "as they are asked for, for a program loaded at `origin`.";
    rows_type.tp_basicsize = sizeof(RowsObject);
    rows_type.tp_flags = Py_TPFLAGS_DEFAULT;
    rows_type.tp_new = rows_new;
    rows_type.tp_dealloc = rows_dealloc;
    rows_type.tp_iter = PyObject_SelfIter;
    rows_type.tp_iternext = rows_next;
    return PyType_Ready(&rows_type) == 0;
}

} // namespace vorn_python
