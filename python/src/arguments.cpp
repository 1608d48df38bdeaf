// The checks of arguments that the module's functions share, and the exception of a status.
#include "module.hpp"
#include "vorn.h"

namespace vorn_python {

// The forms' keywords take True or False alone, as the JavaScript package takes booleans alone:
// terminal="no" is a mistake, not a truth. nullptr is a keyword not given.
bool forms_of(const char* function, PyObject* terminal, PyObject* utf8, PyObject* rows_only,
              unsigned* flags) {
    const char* names[] = {"terminal", "utf8", "rows_only"};
    PyObject* values[] = {terminal, utf8, rows_only};
    const unsigned bits[] = {VORN_TERMINAL, VORN_UTF8, VORN_ROWS_ONLY};
    *flags = 0;
    for (int i = 0; i < 3; ++i) {
        if (values[i] == nullptr) continue;
        if (!PyBool_Check(values[i])) {
            PyErr_Format(PyExc_TypeError, "%s(): %s must be True or False, not '%.200s'", function,
                         names[i], Py_TYPE(values[i])->tp_name);
            return false;
        }
        if (values[i] == Py_True) *flags |= bits[i];
    }
    return true;
}

namespace {

// An int (or anything with __index__) other than a bool, as the JavaScript package wants a
// number: a new reference to it, or nullptr with TypeError.
PyObject* int_of(const char* function, const char* name, PyObject* value) {
    if (PyBool_Check(value)) {
        PyErr_Format(PyExc_TypeError, "%s(): %s must be an int, not 'bool'", function, name);
        return nullptr;
    }
    PyObject* number = PyNumber_Index(value);
    if (number == nullptr && PyErr_ExceptionMatches(PyExc_TypeError)) {
        PyErr_Clear();
        PyErr_Format(PyExc_TypeError, "%s(): %s must be an int, not '%.200s'", function, name,
                     Py_TYPE(value)->tp_name);
    }
    return number;
}

} // namespace

// ValueError, whatever its size, for one outside 0..size.
bool offset_in(const char* function, const char* name, PyObject* value, Py_ssize_t size,
               Py_ssize_t* out) {
    PyObject* number = int_of(function, name, value);
    if (number == nullptr) return false;
    int overflow = 0;
    const long long n = PyLong_AsLongLongAndOverflow(number, &overflow);
    if (overflow == 0 && n == -1 && PyErr_Occurred()) {
        Py_DECREF(number);
        return false;
    }
    if (overflow != 0 || n < 0 || n > size) {
        PyErr_Format(PyExc_ValueError, "%s(): %s %S is outside the data, 0..%zd", function, name,
                     number, size);
        Py_DECREF(number);
        return false;
    }
    Py_DECREF(number);
    *out = static_cast<Py_ssize_t>(n);
    return true;
}

bool origin_of(const char* function, PyObject* value, unsigned long long* out) {
    PyObject* number = int_of(function, "origin", value);
    if (number == nullptr) return false;
    *out = PyLong_AsUnsignedLongLong(number);
    if (*out == static_cast<unsigned long long>(-1) && PyErr_Occurred()) {
        PyErr_Clear();
        PyErr_Format(PyExc_ValueError, "%s(): origin %S is outside 0..2**64-1", function, number);
        Py_DECREF(number);
        return false;
    }
    Py_DECREF(number);
    return true;
}

// A buffer that is not one run of bytes cannot be read in place.
bool get_bytes(PyObject* data, Py_buffer* view) {
    if (PyObject_GetBuffer(data, view, PyBUF_SIMPLE) == 0) return true;
    if (PyErr_ExceptionMatches(PyExc_BufferError)) {
        PyErr_Clear();
        PyErr_Format(PyExc_TypeError,
                     "a contiguous bytes-like object is required, not this '%.200s'",
                     Py_TYPE(data)->tp_name);
    }
    return false;
}

PyObject* status_error(int status) {
    if (status == VORN_NO_MEMORY) return PyErr_NoMemory();
    PyErr_Format(PyExc_RuntimeError, "vorn: %s", vorn_status_text(status));
    return nullptr;
}

} // namespace vorn_python
