// vorn.list_stream: the listing from and to the caller's file objects, in constant memory.
#include "module.hpp"

#include <algorithm>
#include <cstring>

#include "vorn.h"

namespace vorn_python {
namespace {

// io.RawIOBase, whose write() may return None; set when the module is made.
PyObject* raw_io_base = nullptr;

// `*value` is the attribute, or nullptr when there is none; false when looking it up raised.
bool optional_attribute(PyObject* object, const char* name, PyObject** value) {
    *value = PyObject_GetAttrString(object, name);
    if (*value != nullptr) return true;
    if (!PyErr_ExceptionMatches(PyExc_AttributeError)) return false;
    PyErr_Clear();
    return true;
}

// Both callbacks take the GIL for the call into Python. Once one of them has raised, neither
// calls the caller's objects again: the listing stops there and the exception propagates.
// The references are let go with the GIL held, as list_stream returns.
struct Stream {
    PyObject* readinto = nullptr; // a bound readinto(), or
    PyObject* read = nullptr;     // a bound read()
    PyObject* write = nullptr;
    PyObject* scratch = nullptr; // the bytearray that readinto() fills
    bool raw = false;            // the output is an io.RawIOBase
    PyThreadState* thread = nullptr;
    bool failed = false;

    Stream() = default;
    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;
    ~Stream() {
        Py_XDECREF(readinto);
        Py_XDECREF(read);
        Py_XDECREF(write);
        Py_XDECREF(scratch);
    }
};

// readinto() gets a bytearray of the module's own rather than a view of the core's block, which
// the caller's code could keep beyond the call.
long stream_read_locked(Stream& s, unsigned char* buffer, std::size_t capacity) {
    if (PyErr_CheckSignals() != 0) return -1;
    const auto want = static_cast<Py_ssize_t>(capacity);
    PyObject* result;
    if (s.readinto != nullptr) {
        if (s.scratch == nullptr || PyByteArray_GET_SIZE(s.scratch) != want) {
            Py_XDECREF(s.scratch);
            s.scratch = PyByteArray_FromStringAndSize(nullptr, want);
            if (s.scratch == nullptr) return -1;
        }
        result = PyObject_CallOneArg(s.readinto, s.scratch);
    } else {
        PyObject* count = PyLong_FromSsize_t(want);
        if (count == nullptr) return -1;
        result = PyObject_CallOneArg(s.read, count);
        Py_DECREF(count);
    }
    if (result == nullptr) return -1;
    Py_ssize_t n = -1;
    if (s.readinto != nullptr) {
        if (result == Py_None) {
            PyErr_SetString(PyExc_BlockingIOError, "readinto() returned None: no data available "
                                                   "from a non-blocking stream");
        } else if (PyLong_Check(result)) {
            n = PyLong_AsSsize_t(result);
            if (n == -1 && PyErr_Occurred()) {
                // beyond a Py_ssize_t: its OverflowError stands
            } else if (n < 0 || n > std::min(want, PyByteArray_GET_SIZE(s.scratch))) {
                // (readinto() may have resized the bytearray it was given.)
                PyErr_Format(PyExc_ValueError, "readinto() returned %zd outside 0..%zd", n, want);
                n = -1;
            } else {
                std::memcpy(buffer, PyByteArray_AS_STRING(s.scratch), static_cast<std::size_t>(n));
            }
        } else {
            PyErr_Format(PyExc_TypeError, "readinto() should return an int, not '%.200s'",
                         Py_TYPE(result)->tp_name);
        }
    } else {
        Py_buffer got;
        if (result == Py_None) {
            PyErr_SetString(PyExc_BlockingIOError, "read() returned None: no data available "
                                                   "from a non-blocking stream");
        } else if (PyObject_GetBuffer(result, &got, PyBUF_SIMPLE) == 0) {
            if (got.len > want) {
                PyErr_Format(PyExc_ValueError, "read(%zd) returned %zd bytes", want, got.len);
            } else {
                n = got.len;
                std::memcpy(buffer, got.buf, static_cast<std::size_t>(n));
            }
            PyBuffer_Release(&got);
        }
    }
    Py_DECREF(result);
    return n;
}

long stream_read(void* context, unsigned char* buffer, std::size_t capacity) {
    auto* s = static_cast<Stream*>(context);
    PyEval_RestoreThread(s->thread);
    long n = -1;
    if (!s->failed) {
        n = stream_read_locked(*s, buffer, capacity);
        if (n < 0) s->failed = true;
    }
    s->thread = PyEval_SaveThread();
    return n;
}

// write() of a raw file may take part of the block: the rest is offered again.
bool stream_write_locked(Stream& s, const char* data, std::size_t size) {
    if (PyErr_CheckSignals() != 0) return false;
    PyObject* block = PyBytes_FromStringAndSize(data, static_cast<Py_ssize_t>(size));
    if (block == nullptr) return false;
    Py_ssize_t done = 0;
    const auto total = static_cast<Py_ssize_t>(size);
    bool ok = true;
    while (ok && done < total) {
        PyObject* piece = block;
        if (done > 0) {
            PyObject* whole = PyMemoryView_FromObject(block);
            piece = whole ? PySequence_GetSlice(whole, done, total) : nullptr;
            Py_XDECREF(whole);
            if (piece == nullptr) {
                ok = false;
                break;
            }
        }
        PyObject* result = PyObject_CallOneArg(s.write, piece);
        if (piece != block) Py_DECREF(piece);
        if (result == nullptr) {
            ok = false;
        } else if (result == Py_None && s.raw) {
            // A raw file's None is a non-blocking one's "not now", which a listing cannot wait
            // for; a writer of Python code that returns nothing has taken everything.
            PyErr_SetString(PyExc_BlockingIOError, "write() returned None: the non-blocking "
                                                   "stream took nothing");
            ok = false;
        } else if (PyLong_Check(result)) {
            const Py_ssize_t n = PyLong_AsSsize_t(result);
            if (n == -1 && PyErr_Occurred()) {
                ok = false;
            } else if (n <= 0 || n > total - done) {
                PyErr_Format(PyExc_ValueError, "write() of %zd bytes returned %zd", total - done,
                             n);
                ok = false;
            } else {
                done += n;
            }
        } else {
            done = total;
        }
        Py_XDECREF(result);
    }
    Py_DECREF(block);
    return ok;
}

int stream_write(void* context, const char* data, std::size_t size) {
    auto* s = static_cast<Stream*>(context);
    PyEval_RestoreThread(s->thread);
    bool ok = !s->failed && stream_write_locked(*s, data, size);
    if (!ok) s->failed = true;
    s->thread = PyEval_SaveThread();
    return ok ? 0 : 1;
}

} // namespace

bool ready_streams() {
    PyObject* io = PyImport_ImportModule("io");
    if (io == nullptr) return false;
    raw_io_base = PyObject_GetAttrString(io, "RawIOBase");
    Py_DECREF(io);
    return raw_io_base != nullptr;
}

PyObject* list_stream(PyObject*, PyObject* args, PyObject* kwargs) {
    static const char* keywords[] = {"readable", "writable",  "terminal",
                                     "utf8",     "rows_only", nullptr};
    PyObject *readable, *writable, *terminal = nullptr, *utf8 = nullptr, *rows_only = nullptr;
    unsigned flags;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "OO|OOO:list_stream",
                                     const_cast<char**>(keywords), &readable, &writable, &terminal,
                                     &utf8, &rows_only) ||
        !forms_of("list_stream", terminal, utf8, rows_only, &flags))
        return nullptr;
    Stream s;
    if (!optional_attribute(readable, "readinto", &s.readinto)) return nullptr;
    if (s.readinto == nullptr) {
        if (!optional_attribute(readable, "read", &s.read)) return nullptr;
        if (s.read == nullptr) {
            PyErr_Format(PyExc_TypeError, "the input must have readinto() or read(), not '%.200s'",
                         Py_TYPE(readable)->tp_name);
            return nullptr;
        }
    }
    if (!optional_attribute(writable, "write", &s.write) || s.write == nullptr) {
        if (!PyErr_Occurred())
            PyErr_Format(PyExc_TypeError, "the output must have write(), not '%.200s'",
                         Py_TYPE(writable)->tp_name);
        return nullptr;
    }
    const int raw = raw_io_base != nullptr ? PyObject_IsInstance(writable, raw_io_base) : 0;
    if (raw < 0) return nullptr;
    s.raw = raw == 1;
    s.thread = PyEval_SaveThread();
    const int status = vorn_list_stream(stream_read, &s, flags, stream_write, &s);
    PyEval_RestoreThread(s.thread);
    if (PyErr_Occurred()) return nullptr;
    if (status != VORN_OK) return status_error(status);
    Py_RETURN_NONE;
}

} // namespace vorn_python
