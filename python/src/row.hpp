// The layout of a vorn.Row, which row.cpp (the type), rows.cpp (rows from the core) and
// pickling.cpp (a row as bytes and back) share.
#pragma once

#include "module.hpp"

#include <cstddef>

#include "vorn.h"

namespace vorn_python {

// What a row keeps of its vorn_instruction besides the operands, which follow the object (its
// items, ob_size of them).
struct Record {
    unsigned long long address, target_address;
    char mnemonic[12], suffix[4];
    vorn_prefixes prefixes;
    unsigned operand_size;
    int flow;
    bool indirect, far, has_target_address;
};

// The echo or the text of a row: where it stands in the line, or a string of its own (also
// once it has been asked for).
struct RowPart {
    PyObject* own;
    Py_ssize_t start, end;
};

// A row holds its line; its echo and text are parts of the line, made into strings when they
// are first asked for. A row that was made from separate strings holds them. A row from the
// core holds its instruction record; one made by Row(...) has none.
struct RowObject {
    PyVarObject ob_base; // PyObject_VAR_HEAD: ob_size operands follow
    std::size_t offset;
    std::size_t length;
    std::size_t target;
    PyObject* line;
    RowPart echo, text;
    PyObject* operands; // the tuple of vorn.Operand, made when first asked for
    long position;      // -1 for a row without one
    bool has_target;
    bool has_record;
    Record record;
    vorn_operand operand[1];
};

inline RowObject* as_row(PyObject* self) {
    return reinterpret_cast<RowObject*>(self);
}

inline PyObject* latin1(const char* s, std::size_t size) {
    return PyUnicode_DecodeLatin1(s, static_cast<Py_ssize_t>(size), nullptr);
}

// A row with a record and room for `operands` operands, its strings and parts still to be set.
RowObject* new_record_row(Py_ssize_t operands);

// The fields in order (offset, length, position, echo, text, line, target), as a tuple.
PyObject* row_fields_tuple(PyObject* self);

// pickling.cpp: __reduce__ and __reduce_ex__.
PyObject* row_reduce(PyObject* self, PyObject*);
PyObject* row_reduce_ex(PyObject* self, PyObject*);

} // namespace vorn_python
