// What the files of vorn._vorn share: the checks of arguments and the exception of a status
// (arguments.cpp), and what each part gives the module that vorn_module.cpp makes.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

namespace vorn_python {

// ---- arguments.cpp

// The forms' keywords (terminal, utf8, rows_only) into VORN_TERMINAL... flags; nullptr is a
// keyword not given.
bool forms_of(const char* function, PyObject* terminal, PyObject* utf8, PyObject* rows_only,
              unsigned* flags);
// An offset into `size` bytes.
bool offset_in(const char* function, const char* name, PyObject* value, Py_ssize_t size,
               Py_ssize_t* out);
// A load origin, from 0 below 2**64.
bool origin_of(const char* function, PyObject* value, unsigned long long* out);
// The caller's bytes, read in place.
bool get_bytes(PyObject* data, Py_buffer* view);
// Sets the exception of a status that no callback explains; nullptr.
PyObject* status_error(int status);

inline PyObject* new_reference(PyObject* object) {
    Py_INCREF(object);
    return object;
}

// ---- listing.cpp: vorn.listing
PyObject* listing(PyObject*, PyObject* args, PyObject* kwargs);

// ---- streams.cpp: vorn.list_stream
bool ready_streams();
PyObject* list_stream(PyObject*, PyObject* args, PyObject* kwargs);

// ---- command.cpp: python -m vorn
PyObject* run_command(PyObject*, PyObject* args);

// ---- row.cpp, rows.cpp, pickling.cpp: vorn.Row, vorn.Operand, vorn.Prefixes, vorn.Rows
extern PyTypeObject row_type;
extern PyTypeObject operand_type;
extern PyTypeObject prefixes_type;
extern PyTypeObject rows_type;
bool ready_row_types();
bool ready_rows_type();
PyObject* row_from_state(PyObject*, PyObject* state);
extern PyObject* row_from_state_function; // the module's _row_from_state, for pickling

} // namespace vorn_python
