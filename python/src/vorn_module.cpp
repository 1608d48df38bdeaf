// vorn._vorn: the listing core for Python, over the C API of vorn.h, and the command itself
// (src/cli/program.cpp) for python -m vorn. The core works with the GIL released; the GIL is
// taken back only to grow a result, to call the caller's file objects, and now and then to see
// whether a signal (Ctrl-C) is waiting.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <span>
#include <vector>
#ifndef _WIN32
#include <unistd.h>
#endif
#ifdef __linux__
#include <sys/mman.h>

#include <mutex>
#include <thread>
#endif

#include "cli/program.hpp"
#include "vorn.h"
#ifdef _WIN32
#include <windows.h>

#include "cli/windows_files.hpp"
#else
#include "cli/posix_files.hpp"
#endif

namespace {

// A signal is looked for after this many blocks of listing (about 1 MiB).
constexpr unsigned signal_check_blocks = 8;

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

// An offset into `size` bytes: an int (or anything with __index__) other than a bool, as the
// JavaScript package wants a number; ValueError, whatever its size, for one outside 0..size.
bool offset_in(const char* function, const char* name, PyObject* value, Py_ssize_t size,
               Py_ssize_t* out) {
    if (PyBool_Check(value)) {
        PyErr_Format(PyExc_TypeError, "%s(): %s must be an int, not 'bool'", function, name);
        return false;
    }
    PyObject* number = PyNumber_Index(value);
    if (number == nullptr) {
        if (PyErr_ExceptionMatches(PyExc_TypeError)) {
            PyErr_Clear();
            PyErr_Format(PyExc_TypeError, "%s(): %s must be an int, not '%.200s'", function, name,
                         Py_TYPE(value)->tp_name);
        }
        return false;
    }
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

// The caller's bytes, read in place. A buffer that is not one run of bytes cannot be.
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

// Sets the exception of a status that no callback explains.
PyObject* status_error(int status) {
    if (status == VORN_NO_MEMORY) return PyErr_NoMemory();
    PyErr_Format(PyExc_RuntimeError, "vorn: %s", vorn_status_text(status));
    return nullptr;
}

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

// ---- vorn.listing: the whole listing into one bytes object ---------------------------------

// The listing is written straight into the bytes object that is returned, grown as it fills
// (large blocks grow in place, without a copy) and cut to size at the end.
struct Collected {
    PyObject* bytes = nullptr;
    std::size_t size = 0;
    std::size_t capacity = 0;
    unsigned blocks = 0;
    bool failed = false;             // `bytes` may be gone: nothing more is taken
    PyThreadState* thread = nullptr; // saved while the GIL is released
};

int collect(void* context, const char* data, std::size_t size) {
    auto* c = static_cast<Collected*>(context);
    if (c->failed) return 1;
    const bool grow = size > c->capacity - c->size;
    if (grow || ++c->blocks % signal_check_blocks == 0) {
        PyEval_RestoreThread(c->thread);
        bool ok = PyErr_CheckSignals() == 0;
        if (ok && grow) {
            // Half as much again: a large block grows in place, so growing often costs little.
            std::size_t capacity = std::max(c->capacity + c->capacity / 2, c->size + size);
            if (capacity > static_cast<std::size_t>(PY_SSIZE_T_MAX)) {
                PyErr_NoMemory();
                ok = false;
            } else {
                ok = _PyBytes_Resize(&c->bytes, static_cast<Py_ssize_t>(capacity)) == 0;
                if (ok) c->capacity = capacity;
            }
        }
        c->thread = PyEval_SaveThread();
        if (!ok) {
            c->failed = true;
            return 1; // the exception stays set in this thread's state
        }
    }
    std::memcpy(PyBytes_AS_STRING(c->bytes) + c->size, data, size);
    c->size += size;
    return 0;
}

// Giving back the pages of a listing's buffer takes the kernel about 0.2 ms a MiB, too long to
// keep a Ctrl-C waiting. A large buffer's pages are given back by a thread of its own instead
// (the buffer is the module's alone: nobody reads it meanwhile), and the object, whose memory
// then costs next to nothing to free, is let go by the next listing. The thread never calls
// into Python: the interpreter may have ended by the time it is done.
#ifdef __linux__
struct Released {
    std::mutex lock;
    std::vector<PyObject*> objects;
};
// Never destroyed: a thread may still be giving pages back while the process exits.
Released& released = *new Released;
#endif

// With the GIL held.
void free_released_buffers() {
#ifdef __linux__
    std::vector<PyObject*> objects;
    {
        const std::lock_guard<std::mutex> hold(released.lock);
        objects.swap(released.objects);
    }
    for (PyObject* object : objects)
        Py_DECREF(object);
#endif
}

void discard_buffer(PyObject* bytes, std::size_t capacity) {
#ifdef __linux__
    constexpr std::size_t large = std::size_t{8} << 20;
    const long page_size = ::sysconf(_SC_PAGESIZE);
    if (capacity >= large && page_size > 0) {
        const auto page = static_cast<std::uintptr_t>(page_size);
        const auto start = reinterpret_cast<std::uintptr_t>(PyBytes_AS_STRING(bytes));
        const std::uintptr_t from = (start + page - 1) & ~(page - 1);
        const std::uintptr_t to = (start + capacity) & ~(page - 1);
        try {
            std::thread([bytes, from, to] {
                ::madvise(reinterpret_cast<void*>(from), to - from, MADV_DONTNEED);
                try {
                    const std::lock_guard<std::mutex> hold(released.lock);
                    released.objects.push_back(bytes);
                } catch (...) {
                    // no room to note it: the object is kept, without its pages
                }
            }).detach();
            return;
        } catch (...) {
            // no thread to be had: freed here, slowly
        }
    }
#else
    (void)capacity;
#endif
    Py_DECREF(bytes);
}

PyObject* listing(PyObject*, PyObject* args, PyObject* kwargs) {
    static const char* keywords[] = {"data", "terminal", "utf8", "rows_only", nullptr};
    PyObject *data, *terminal = nullptr, *utf8 = nullptr, *rows_only = nullptr;
    unsigned flags;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "O|OOO:listing", const_cast<char**>(keywords),
                                     &data, &terminal, &utf8, &rows_only) ||
        !forms_of("listing", terminal, utf8, rows_only, &flags))
        return nullptr;
    free_released_buffers();
    Py_buffer view;
    if (!get_bytes(data, &view)) return nullptr;
    const auto size = static_cast<std::size_t>(view.len);
    // About twelve bytes of listing per byte of code; a start bounded so that a large input
    // does not ask for more address space than it will use.
    Collected c;
    c.capacity = std::min<std::size_t>(size, std::size_t{64} << 20) * 12 + 256;
    c.bytes = PyBytes_FromStringAndSize(nullptr, static_cast<Py_ssize_t>(c.capacity));
    if (c.bytes == nullptr) {
        PyBuffer_Release(&view);
        return nullptr;
    }
    c.thread = PyEval_SaveThread();
    const int status =
        vorn_list_bytes(static_cast<const unsigned char*>(view.buf), size, flags, collect, &c);
    PyEval_RestoreThread(c.thread);
    PyBuffer_Release(&view);
    if (status != VORN_OK) {
        // After a failed resize `c.bytes` is gone already.
        if (c.bytes != nullptr) discard_buffer(c.bytes, c.capacity);
        return PyErr_Occurred() ? nullptr : status_error(status);
    }
    if (_PyBytes_Resize(&c.bytes, static_cast<Py_ssize_t>(c.size)) != 0) return nullptr;
    return c.bytes;
}

// ---- vorn.list_stream: from and to file objects --------------------------------------------

// Both callbacks take the GIL for the call into Python. Once one of them has raised, neither
// calls the caller's objects again: the listing stops there and the exception propagates.
struct Stream {
    PyObject* readinto = nullptr; // a bound readinto(), or
    PyObject* read = nullptr;     // a bound read()
    PyObject* write = nullptr;
    PyObject* scratch = nullptr; // the bytearray that readinto() fills
    bool raw = false;            // the output is an io.RawIOBase
    PyThreadState* thread = nullptr;
    bool failed = false;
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
        Py_XDECREF(s.readinto);
        Py_XDECREF(s.read);
        return nullptr;
    }
    const int raw = raw_io_base != nullptr ? PyObject_IsInstance(writable, raw_io_base) : 0;
    if (raw < 0) {
        Py_XDECREF(s.readinto);
        Py_XDECREF(s.read);
        Py_DECREF(s.write);
        return nullptr;
    }
    s.raw = raw == 1;
    s.thread = PyEval_SaveThread();
    const int status = vorn_list_stream(stream_read, &s, flags, stream_write, &s);
    PyEval_RestoreThread(s.thread);
    Py_XDECREF(s.readinto);
    Py_XDECREF(s.read);
    Py_XDECREF(s.write);
    Py_XDECREF(s.scratch);
    if (PyErr_Occurred()) return nullptr;
    if (status != VORN_OK) return status_error(status);
    Py_RETURN_NONE;
}

// ---- python -m vorn: the command itself -----------------------------------------------------

// src/cli/program.cpp as the vorn command runs it, writing to descriptors 1 and 2 (Windows:
// their handles, as files: the console sink of vorn.exe is not built in). The texts, messages
// and statuses are the command's own; the caller decides the console's form.
PyObject* run_command(PyObject*, PyObject* args) {
    PyObject* names;
    int terminal = 0, utf8 = 0, error_terminal = 0;
    if (!PyArg_ParseTuple(args, "O!ppp:_run_command", &PyList_Type, &names, &terminal, &utf8,
                          &error_terminal))
        return nullptr;
    std::vector<const char*> argv;
    try {
        for (Py_ssize_t i = 0; i < PyList_GET_SIZE(names); ++i) {
            PyObject* name = PyList_GET_ITEM(names, i);
            if (!PyBytes_Check(name)) {
                PyErr_Format(PyExc_TypeError, "_run_command() takes a list of bytes, not '%.200s'",
                             Py_TYPE(name)->tp_name);
                return nullptr;
            }
            if (std::strlen(PyBytes_AS_STRING(name)) !=
                static_cast<std::size_t>(PyBytes_GET_SIZE(name))) {
                PyErr_SetString(PyExc_ValueError, "_run_command(): a name holds a NUL byte");
                return nullptr;
            }
            argv.push_back(PyBytes_AS_STRING(name));
        }
    } catch (const std::bad_alloc&) {
        return PyErr_NoMemory();
    }
    vorn::Console console;
    console.terminal = terminal != 0;
    console.utf8 = utf8 != 0;
    console.error_terminal = error_terminal != 0;
#ifdef _WIN32
    vorn::windows::HandleSink out(GetStdHandle(STD_OUTPUT_HANDLE));
    vorn::windows::HandleSink err(GetStdHandle(STD_ERROR_HANDLE));
#else
    vorn::FdSink out(1);
    vorn::FdSink err(2);
#endif
    // Another thread may change the list while the GIL is let go: the names are held by a
    // tuple of their own.
    PyObject* held = PyList_AsTuple(names);
    if (held == nullptr) return nullptr;
    PyThreadState* thread = PyEval_SaveThread();
    const int status = vorn::run_program(std::span<const char* const>(argv.data(), argv.size()),
                                         out, err, console);
    PyEval_RestoreThread(thread);
    Py_DECREF(held);
    return PyLong_FromLong(status);
}

// ---- vorn.Row, vorn.Operand, vorn.Prefixes ---------------------------------------------------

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

// A row holds its line; its echo and text are parts of the line, made into strings when they
// are first asked for. A row that was made from separate strings holds them. A row from the
// core holds its instruction record; one made by Row(...) has none.
struct RowObject {
    PyVarObject ob_base; // PyObject_VAR_HEAD: ob_size operands follow
    std::size_t offset;
    std::size_t length;
    std::size_t target;
    PyObject* line;
    PyObject* echo; // nullptr until asked for
    PyObject* text;
    PyObject* operands; // the tuple of vorn.Operand, made when first asked for
    Py_ssize_t echo_start, echo_end, text_start, text_end;
    long position; // -1 for a row without one
    bool has_target;
    bool has_record;
    Record record;
    vorn_operand operand[1];
};

extern PyTypeObject row_type;
PyTypeObject operand_type{}; // structure sequences, filled in by ready_types
PyTypeObject prefixes_type{};

// Strings that the getters give again and again, made once.
PyObject* flow_names[7];
PyObject* kind_names[6];
constexpr const char* flow_texts[] = {"next", "jump",   "branch",   "loop",
                                      "call", "return", "interrupt"};
constexpr const char* kind_texts[] = {"", "register", "memory", "immediate", "relative", "far"};

PyObject* row_part(RowObject* row, PyObject** part, Py_ssize_t start, Py_ssize_t end) {
    if (*part == nullptr) {
        *part = PyUnicode_Substring(row->line, start, end);
        if (*part == nullptr) return nullptr;
    }
    Py_INCREF(*part);
    return *part;
}

RowObject* as_row(PyObject* self) {
    return reinterpret_cast<RowObject*>(self);
}

PyObject* row_echo(PyObject* self, void*) {
    auto* row = as_row(self);
    return row_part(row, &row->echo, row->echo_start, row->echo_end);
}

PyObject* row_text(PyObject* self, void*) {
    auto* row = as_row(self);
    return row_part(row, &row->text, row->text_start, row->text_end);
}

PyObject* row_line(PyObject* self, void*) {
    PyObject* line = as_row(self)->line;
    Py_INCREF(line);
    return line;
}

PyObject* row_offset(PyObject* self, void*) {
    return PyLong_FromSize_t(as_row(self)->offset);
}

PyObject* row_length(PyObject* self, void*) {
    return PyLong_FromSize_t(as_row(self)->length);
}

PyObject* row_position(PyObject* self, void*) {
    const long position = as_row(self)->position;
    if (position < 0) Py_RETURN_NONE;
    return PyLong_FromLong(position);
}

PyObject* row_target(PyObject* self, void*) {
    auto* row = as_row(self);
    if (!row->has_target) Py_RETURN_NONE;
    return PyLong_FromSize_t(row->target);
}

// ---- the record's attributes

// The record of a row from the core, or nullptr with AttributeError for one made by Row().
const Record* record_of(PyObject* self) {
    auto* row = as_row(self);
    if (row->has_record) return &row->record;
    PyErr_SetString(
        PyExc_AttributeError,
        "this Row was made by Row(...), not by vorn.rows: it has no instruction record");
    return nullptr;
}

PyObject* string_or_none(const char* s) {
    if (*s == '\0') Py_RETURN_NONE;
    return PyUnicode_FromString(s);
}

PyObject* new_reference(PyObject* object) {
    Py_INCREF(object);
    return object;
}

PyObject* row_mnemonic(PyObject* self, void*) {
    const Record* r = record_of(self);
    return r ? PyUnicode_FromString(r->mnemonic) : nullptr;
}

PyObject* row_suffix(PyObject* self, void*) {
    const Record* r = record_of(self);
    return r ? PyUnicode_FromString(r->suffix) : nullptr;
}

PyObject* row_operand_size(PyObject* self, void*) {
    const Record* r = record_of(self);
    return r ? PyLong_FromUnsignedLong(r->operand_size) : nullptr;
}

PyObject* row_flow(PyObject* self, void*) {
    const Record* r = record_of(self);
    return r ? new_reference(flow_names[r->flow]) : nullptr;
}

PyObject* row_indirect(PyObject* self, void*) {
    const Record* r = record_of(self);
    return r ? PyBool_FromLong(r->indirect) : nullptr;
}

PyObject* row_far(PyObject* self, void*) {
    const Record* r = record_of(self);
    return r ? PyBool_FromLong(r->far) : nullptr;
}

PyObject* row_address(PyObject* self, void*) {
    const Record* r = record_of(self);
    return r ? PyLong_FromUnsignedLongLong(r->address) : nullptr;
}

PyObject* row_target_address(PyObject* self, void*) {
    const Record* r = record_of(self);
    if (r == nullptr) return nullptr;
    if (!r->has_target_address) Py_RETURN_NONE;
    return PyLong_FromUnsignedLongLong(r->target_address);
}

// The relative branch's displacement, as its operand holds it, where it was input.
PyObject* row_displacement(PyObject* self, void*) {
    const Record* r = record_of(self);
    if (r == nullptr) return nullptr;
    auto* row = as_row(self);
    if (r->has_target_address)
        for (Py_ssize_t i = 0; i < Py_SIZE(row); ++i)
            if (row->operand[i].kind == VORN_OPERAND_RELATIVE)
                return PyLong_FromLongLong(row->operand[i].displacement);
    Py_RETURN_NONE;
}

PyObject* row_prefixes(PyObject* self, void*) {
    const Record* r = record_of(self);
    if (r == nullptr) return nullptr;
    const vorn_prefixes& p = r->prefixes;
    PyObject* prefixes = PyStructSequence_New(&prefixes_type);
    if (prefixes == nullptr) return nullptr;
    PyObject* items[] = {string_or_none(p.segment), PyBool_FromLong(p.lock),
                         string_or_none(p.repeat), PyBool_FromLong(p.operand_size),
                         PyBool_FromLong(p.address_size)};
    bool ok = true;
    for (Py_ssize_t i = 0; i < 5; ++i) {
        ok = ok && items[i] != nullptr;
        PyStructSequence_SET_ITEM(prefixes, i, items[i] ? items[i] : new_reference(Py_None));
    }
    if (!ok) {
        Py_DECREF(prefixes);
        return nullptr;
    }
    return prefixes;
}

// The fields of vorn.Operand, in order; None where the operand's kind has no such thing.
enum OperandField {
    field_kind,
    field_text,
    field_size,
    field_shown,
    field_register,
    field_segment,
    field_base,
    field_index,
    field_scale,
    field_displacement,
    field_displacement_size,
    field_absolute,
    field_value,
    field_offset,
    operand_field_count
};

PyObject* make_operand(const vorn_operand& o) {
    PyObject* operand = PyStructSequence_New(&operand_type);
    if (operand == nullptr) return nullptr;
    PyObject* items[operand_field_count] = {};
    const int kind = o.kind >= 1 && o.kind <= 5 ? o.kind : 0;
    items[field_kind] = new_reference(kind_names[kind]);
    items[field_text] = PyUnicode_FromString(o.text);
    items[field_size] = PyLong_FromUnsignedLong(o.size);
    items[field_shown] = PyBool_FromLong(o.shown);
    switch (kind) {
    case VORN_OPERAND_REGISTER:
        items[field_register] = PyUnicode_FromString(o.register_name);
        break;
    case VORN_OPERAND_MEMORY:
        items[field_segment] = string_or_none(o.segment);
        items[field_base] = string_or_none(o.base);
        items[field_index] = string_or_none(o.index);
        items[field_scale] = PyLong_FromUnsignedLong(o.scale);
        items[field_displacement] = PyLong_FromLongLong(o.displacement);
        items[field_displacement_size] = PyLong_FromUnsignedLong(o.displacement_size);
        items[field_absolute] = PyBool_FromLong(o.absolute);
        break;
    case VORN_OPERAND_IMMEDIATE: items[field_value] = PyLong_FromUnsignedLongLong(o.value); break;
    case VORN_OPERAND_RELATIVE:
        items[field_displacement] = PyLong_FromLongLong(o.displacement);
        items[field_displacement_size] = PyLong_FromUnsignedLong(o.displacement_size);
        break;
    case VORN_OPERAND_FAR:
        items[field_segment] = PyLong_FromUnsignedLong(o.far_segment);
        items[field_offset] = PyLong_FromUnsignedLong(o.offset);
        break;
    default: break;
    }
    bool ok = true;
    for (int i = 0; i < operand_field_count; ++i) {
        if (items[i] == nullptr) {
            // Those that the kind does not fill are None; a failed one is an error.
            ok = ok && !PyErr_Occurred();
            items[i] = new_reference(Py_None);
        }
        PyStructSequence_SET_ITEM(operand, i, items[i]);
    }
    if (!ok) {
        Py_DECREF(operand);
        return nullptr;
    }
    return operand;
}

PyObject* row_operands(PyObject* self, void*) {
    if (record_of(self) == nullptr) return nullptr;
    auto* row = as_row(self);
    if (row->operands == nullptr) {
        PyObject* operands = PyTuple_New(Py_SIZE(row));
        if (operands == nullptr) return nullptr;
        for (Py_ssize_t i = 0; i < Py_SIZE(row); ++i) {
            PyObject* operand = make_operand(row->operand[i]);
            if (operand == nullptr) {
                Py_DECREF(operands);
                return nullptr;
            }
            PyTuple_SET_ITEM(operands, i, operand);
        }
        row->operands = operands;
    }
    return new_reference(row->operands);
}

// Also the keywords of Row(), hence the closing nullptr.
constexpr const char* row_fields[] = {"offset", "length", "position", "echo",
                                      "text",   "line",   "target",   nullptr};
constexpr Py_ssize_t row_field_count = 7;
using Getter = PyObject* (*)(PyObject*, void*);
constexpr Getter row_getters[] = {row_offset, row_length, row_position, row_echo,
                                  row_text,   row_line,   row_target};

// The fields in order, as a tuple: for comparing, hashing and printing.
PyObject* row_fields_tuple(PyObject* self) {
    PyObject* tuple = PyTuple_New(row_field_count);
    if (tuple == nullptr) return nullptr;
    for (Py_ssize_t i = 0; i < row_field_count; ++i) {
        PyObject* value = row_getters[i](self, nullptr);
        if (value == nullptr) {
            Py_DECREF(tuple);
            return nullptr;
        }
        PyTuple_SET_ITEM(tuple, i, value);
    }
    return tuple;
}

void row_dealloc(PyObject* self) {
    auto* row = as_row(self);
    Py_XDECREF(row->line);
    Py_XDECREF(row->echo);
    Py_XDECREF(row->text);
    Py_XDECREF(row->operands);
    Py_TYPE(self)->tp_free(self);
}

bool size_field(PyObject* value, const char* name, std::size_t* out) {
    if (!PyLong_Check(value)) {
        PyErr_Format(PyExc_TypeError, "Row %s must be an int", name);
        return false;
    }
    *out = PyLong_AsSize_t(value);
    if (*out == static_cast<std::size_t>(-1) && PyErr_Occurred()) {
        PyErr_Format(PyExc_ValueError, "Row %s must be a non-negative int", name);
        return false;
    }
    return true;
}

PyObject* row_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
    PyObject *offset, *length, *position, *echo, *text, *line, *target;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "OOOUUUO:Row", const_cast<char**>(row_fields),
                                     &offset, &length, &position, &echo, &text, &line, &target))
        return nullptr;
    std::size_t offset_value, length_value, target_value = 0, position_value = 0;
    if (!size_field(offset, "offset", &offset_value) ||
        !size_field(length, "length", &length_value))
        return nullptr;
    if (position != Py_None) {
        if (!size_field(position, "position", &position_value)) return nullptr;
        if (position_value > 0xFFFF) {
            PyErr_SetString(PyExc_ValueError, "Row position must be within 0..65535 or None");
            return nullptr;
        }
    }
    if (target != Py_None && !size_field(target, "target", &target_value)) return nullptr;
    auto* row = as_row(type->tp_alloc(type, 0));
    if (row == nullptr) return nullptr;
    // tp_alloc zeroes the object: no record, no operands.
    row->offset = offset_value;
    row->length = length_value;
    row->position = position == Py_None ? -1 : static_cast<long>(position_value);
    row->has_target = target != Py_None;
    row->target = target_value;
    row->line = new_reference(line);
    row->echo = new_reference(echo);
    row->text = new_reference(text);
    return reinterpret_cast<PyObject*>(row);
}

PyObject* row_repr(PyObject* self) {
    PyObject* fields = row_fields_tuple(self);
    if (fields == nullptr) return nullptr;
    PyObject* repr = PyUnicode_FromFormat(
        "Row(offset=%R, length=%R, position=%R, echo=%R, text=%R, line=%R, target=%R)",
        PyTuple_GET_ITEM(fields, 0), PyTuple_GET_ITEM(fields, 1), PyTuple_GET_ITEM(fields, 2),
        PyTuple_GET_ITEM(fields, 3), PyTuple_GET_ITEM(fields, 4), PyTuple_GET_ITEM(fields, 5),
        PyTuple_GET_ITEM(fields, 6));
    Py_DECREF(fields);
    return repr;
}

PyObject* row_richcompare(PyObject* self, PyObject* other, int op) {
    if ((op != Py_EQ && op != Py_NE) || !PyObject_TypeCheck(other, &row_type))
        Py_RETURN_NOTIMPLEMENTED;
    PyObject* mine = row_fields_tuple(self);
    PyObject* theirs = mine ? row_fields_tuple(other) : nullptr;
    PyObject* result = theirs ? PyObject_RichCompare(mine, theirs, op) : nullptr;
    Py_XDECREF(mine);
    Py_XDECREF(theirs);
    return result;
}

Py_hash_t row_hash(PyObject* self) {
    PyObject* fields = row_fields_tuple(self);
    if (fields == nullptr) return -1;
    const Py_hash_t hash = PyObject_Hash(fields);
    Py_DECREF(fields);
    return hash;
}

// ---- pickling: a row from the core as one bytes object

// A row with its record pickles as _row_from_state(state): the whole row in one bytes object of
// about a hundred bytes, the same whatever the machine, so that a cluster's workers send rows
// cheaply (the fields as a tuple of Python objects took about 4 us a row to pickle).
constexpr unsigned char state_version = 1;
PyObject* latin1(const char* s, std::size_t size);
PyObject* row_from_state_function = nullptr; // the module's _row_from_state

// Written into a buffer sized for the worst case beforehand: numbers as LEB128 (most take one
// byte), the record's short strings with a byte of length.
struct StateWriter {
    unsigned char* at;
    void u8(unsigned v) { *at++ = static_cast<unsigned char>(v); }
    void number(unsigned long long v) {
        while (v >= 0x80) {
            *at++ = static_cast<unsigned char>(v | 0x80);
            v >>= 7;
        }
        *at++ = static_cast<unsigned char>(v);
    }
    void string(const char* s, std::size_t capacity) { // a NUL-terminated char[capacity]
        const auto n = static_cast<std::size_t>(std::find(s, s + capacity - 1, '\0') - s);
        *at++ = static_cast<unsigned char>(n);
        std::memcpy(at, s, n);
        at += n;
    }
    template <std::size_t N> void string(const char (&s)[N]) { string(s, N); }
    void bytes(const void* data, std::size_t n) {
        number(n);
        std::memcpy(at, data, n);
        at += n;
    }
};
constexpr std::size_t max_number = 10;

struct StateReader {
    const unsigned char* at;
    const unsigned char* end;
    bool ok = true;
    unsigned u8() {
        if (at == end) {
            ok = false;
            return 0;
        }
        return *at++;
    }
    unsigned long long number() {
        unsigned long long v = 0;
        for (int shift = 0; shift < 64; shift += 7) {
            const unsigned byte = u8();
            v |= static_cast<unsigned long long>(byte & 0x7F) << shift;
            if ((byte & 0x80) == 0) return v;
        }
        ok = false;
        return 0;
    }
    template <std::size_t N> void string(char (&out)[N]) {
        const unsigned n = u8();
        if (n >= N || static_cast<std::size_t>(end - at) < n) {
            ok = false;
            out[0] = '\0';
            return;
        }
        std::memcpy(out, at, n);
        out[n] = '\0';
        at += n;
    }
    // A run of bytes: where it starts, and its size in `*size`; nullptr when it overruns.
    const char* bytes(std::size_t* size) {
        const unsigned long long n = number();
        if (!ok || n > static_cast<unsigned long long>(end - at)) {
            ok = false;
            return nullptr;
        }
        const char* start = reinterpret_cast<const char*>(at);
        at += n;
        *size = static_cast<std::size_t>(n);
        return start;
    }
};

// The echo or the text of a row: where it stands in the line, or a string of its own.
void write_part(StateWriter& w, PyObject* own, Py_ssize_t start, Py_ssize_t end) {
    if (own == nullptr) {
        w.u8(0);
        w.number(static_cast<unsigned long long>(start));
        w.number(static_cast<unsigned long long>(end - start));
    } else {
        w.u8(1);
        w.bytes(PyUnicode_1BYTE_DATA(own), static_cast<std::size_t>(PyUnicode_GET_LENGTH(own)));
    }
}

bool read_part(StateReader& in, Py_ssize_t line_size, PyObject** own, Py_ssize_t* start,
               Py_ssize_t* end) {
    const unsigned how = in.u8();
    if (how == 0) {
        const unsigned long long from = in.number(), size = in.number();
        if (!in.ok || from > static_cast<unsigned long long>(line_size) ||
            size > static_cast<unsigned long long>(line_size) - from)
            return false;
        *start = static_cast<Py_ssize_t>(from);
        *end = static_cast<Py_ssize_t>(from + size);
        return true;
    }
    std::size_t size = 0;
    const char* data = how == 1 ? in.bytes(&size) : nullptr;
    if (data == nullptr) return false;
    *own = latin1(data, size);
    return *own != nullptr;
}

bool one_byte(PyObject* text) {
    return text == nullptr || PyUnicode_KIND(text) == PyUnicode_1BYTE_KIND;
}

// Row made by Row(...) (no record, any strings) pickle as the call that makes them again.
PyObject* row_reduce(PyObject* self, PyObject*) {
    auto* row = as_row(self);
    if (!row->has_record || !one_byte(row->line) || !one_byte(row->echo) || !one_byte(row->text)) {
        PyObject* fields = row_fields_tuple(self);
        if (fields == nullptr) return nullptr;
        return Py_BuildValue("(ON)", reinterpret_cast<PyObject*>(Py_TYPE(self)), fields);
    }
    const auto length_of = [](PyObject* s) {
        return s ? static_cast<std::size_t>(PyUnicode_GET_LENGTH(s)) : 0;
    };
    const std::size_t operand_most = 12 * max_number + 3 + 32 + 8 + 4 * 3;
    const std::size_t most = 64 * max_number + 64 + length_of(row->line) + length_of(row->echo) +
                             length_of(row->text) +
                             operand_most * static_cast<std::size_t>(Py_SIZE(row));
    // Most rows fit the buffer on the stack: the state is then made at its size at once.
    unsigned char local[2048];
    std::unique_ptr<unsigned char[]> heap;
    unsigned char* start = local;
    if (most > sizeof local) {
        heap.reset(new (std::nothrow) unsigned char[most]);
        if (!heap) return PyErr_NoMemory();
        start = heap.get();
    }
    StateWriter w{start};
    const Record& r = row->record;
    w.u8(state_version);
    w.u8(static_cast<unsigned>(Py_SIZE(row)));
    w.number(row->offset);
    w.number(row->length);
    w.number(static_cast<unsigned long long>(row->position + 1)); // 0 for none
    w.u8(row->has_target);
    w.number(row->target);
    w.bytes(PyUnicode_1BYTE_DATA(row->line), length_of(row->line));
    write_part(w, row->echo, row->echo_start, row->echo_end);
    write_part(w, row->text, row->text_start, row->text_end);
    w.number(r.address);
    w.u8(r.has_target_address);
    w.number(r.target_address);
    w.string(r.mnemonic);
    w.string(r.suffix);
    w.number(r.operand_size);
    w.u8(static_cast<unsigned>(r.flow));
    w.u8(r.indirect);
    w.u8(r.far);
    w.string(r.prefixes.segment);
    w.u8(r.prefixes.lock != 0);
    w.string(r.prefixes.repeat);
    w.u8(r.prefixes.operand_size != 0);
    w.u8(r.prefixes.address_size != 0);
    for (Py_ssize_t i = 0; i < Py_SIZE(row); ++i) {
        const vorn_operand& o = row->operand[i];
        w.u8(static_cast<unsigned>(o.kind));
        w.u8(o.shown != 0);
        w.number(o.size);
        w.string(o.text);
        w.string(o.register_name);
        w.string(o.segment);
        w.string(o.base);
        w.string(o.index);
        w.number(o.scale);
        w.u8(o.absolute != 0);
        w.number(o.displacement_size);
        w.number(static_cast<unsigned long long>(o.displacement));
        w.number(o.value);
        w.number(o.far_segment);
        w.number(o.offset);
    }
    PyObject* state = PyBytes_FromStringAndSize(reinterpret_cast<const char*>(start), w.at - start);
    PyObject* arguments = state ? PyTuple_Pack(1, state) : nullptr;
    Py_XDECREF(state);
    PyObject* reduced = arguments ? PyTuple_Pack(2, row_from_state_function, arguments) : nullptr;
    Py_XDECREF(arguments);
    return reduced;
}

// pickle asks for __reduce_ex__ first; the same for every protocol.
PyObject* row_reduce_ex(PyObject* self, PyObject*) {
    return row_reduce(self, nullptr);
}

PyObject* bad_state() {
    PyErr_SetString(PyExc_ValueError, "not the state of a vorn.Row (pickled by another version?)");
    return nullptr;
}

PyObject* row_from_state(PyObject*, PyObject* arg) {
    if (!PyBytes_Check(arg)) {
        PyErr_Format(PyExc_TypeError, "_row_from_state() takes bytes, not '%.200s'",
                     Py_TYPE(arg)->tp_name);
        return nullptr;
    }
    const auto* data = reinterpret_cast<const unsigned char*>(PyBytes_AS_STRING(arg));
    StateReader in{data, data + PyBytes_GET_SIZE(arg)};
    if (in.u8() != state_version) return bad_state();
    const unsigned count = in.u8();
    const unsigned long long offset = in.number(), length = in.number(), position = in.number();
    const bool has_target = in.u8() != 0;
    const unsigned long long target = in.number();
    std::size_t line_size = 0;
    const char* line_data = in.bytes(&line_size);
    if (line_data == nullptr || offset > SIZE_MAX || length > SIZE_MAX || target > SIZE_MAX ||
        position > 0x10000 || count > VORN_MAX_OPERANDS)
        return bad_state();
    RowObject* row = PyObject_NewVar(RowObject, &row_type, count);
    if (row == nullptr) return nullptr;
    row->offset = static_cast<std::size_t>(offset);
    row->length = static_cast<std::size_t>(length);
    row->position = static_cast<long>(position) - 1;
    row->has_target = has_target;
    row->target = static_cast<std::size_t>(target);
    row->echo = row->text = row->operands = nullptr;
    row->echo_start = row->echo_end = row->text_start = row->text_end = 0;
    row->has_record = true;
    row->line = latin1(line_data, line_size);
    if (row->line == nullptr ||
        !read_part(in, static_cast<Py_ssize_t>(line_size), &row->echo, &row->echo_start,
                   &row->echo_end) ||
        !read_part(in, static_cast<Py_ssize_t>(line_size), &row->text, &row->text_start,
                   &row->text_end)) {
        Py_DECREF(row);
        return PyErr_Occurred() ? nullptr : bad_state();
    }
    Record& r = row->record;
    r = Record{};
    r.address = in.number();
    r.has_target_address = in.u8() != 0;
    r.target_address = in.number();
    in.string(r.mnemonic);
    in.string(r.suffix);
    r.operand_size = static_cast<unsigned>(in.number());
    r.flow = static_cast<int>(in.u8());
    r.indirect = in.u8() != 0;
    r.far = in.u8() != 0;
    in.string(r.prefixes.segment);
    r.prefixes.lock = static_cast<int>(in.u8());
    in.string(r.prefixes.repeat);
    r.prefixes.operand_size = static_cast<int>(in.u8());
    r.prefixes.address_size = static_cast<int>(in.u8());
    if (r.flow > VORN_FLOW_INTERRUPT) in.ok = false;
    for (unsigned i = 0; in.ok && i < count; ++i) {
        vorn_operand& o = row->operand[i];
        o = vorn_operand{};
        o.kind = static_cast<int>(in.u8());
        o.shown = static_cast<int>(in.u8());
        o.size = static_cast<unsigned>(in.number());
        in.string(o.text);
        in.string(o.register_name);
        in.string(o.segment);
        in.string(o.base);
        in.string(o.index);
        o.scale = static_cast<unsigned>(in.number());
        o.absolute = static_cast<int>(in.u8());
        o.displacement_size = static_cast<unsigned>(in.number());
        o.displacement = static_cast<long long>(in.number());
        o.value = in.number();
        o.far_segment = static_cast<unsigned>(in.number());
        o.offset = static_cast<unsigned long>(in.number());
        if (o.kind < VORN_OPERAND_REGISTER || o.kind > VORN_OPERAND_FAR) in.ok = false;
    }
    if (!in.ok || in.at != in.end) {
        Py_DECREF(row);
        return bad_state();
    }
    return reinterpret_cast<PyObject*>(row);
}

PyGetSetDef row_getset[] = {
    {"offset", row_offset, nullptr, "Where the row's first byte stands in the input, from 0.",
     nullptr},
    {"length", row_length, nullptr, "The number of input bytes that the row lists, at least 1.",
     nullptr},
    {"position", row_position, nullptr,
     "The four hex digits in front of the line as a number, (offset + 1) % 65536; None for a "
     "row written without them.",
     nullptr},
    {"echo", row_echo, nullptr, "The hex echo, as the row shows it.", nullptr},
    {"text", row_text, nullptr,
     "The instruction text, without the blanks before and after it; '' for a run of prefixes "
     "that the input ends inside.",
     nullptr},
    {"line", row_line, nullptr, "The whole row as a file holds it, without its line end.", nullptr},
    {"target", row_target, nullptr,
     "The offset that a relative jump, call, branch or loop goes to, or None.", nullptr},
    {"mnemonic", row_mnemonic, nullptr,
     "The mnemonic as the text shows it, without its suffix: 'move', 'bne', 'dc' for a data "
     "row, '' for a run of prefixes that the input ends inside.",
     nullptr},
    {"suffix", row_suffix, nullptr, "'.b', '.w', '.l', '.s' or ''.", nullptr},
    {"operand_size", row_operand_size, nullptr,
     "The operand size in bytes, 0 where the instruction has none.", nullptr},
    {"prefixes", row_prefixes, nullptr,
     "vorn.Prefixes: segment (str or None), lock, repeat ('rep', 'repnz' or None), "
     "operand_size, address_size.",
     nullptr},
    {"operands", row_operands, nullptr,
     "A tuple of vorn.Operand in the text's order, source first, with those the text leaves "
     "out (shown False).",
     nullptr},
    {"flow", row_flow, nullptr,
     "How control leaves the instruction: 'next', 'jump', 'branch', 'loop', 'call', 'return' "
     "or 'interrupt'.",
     nullptr},
    {"indirect", row_indirect, nullptr, "A jump or call through a register or memory.", nullptr},
    {"far", row_far, nullptr, "A far jump, call or return.", nullptr},
    {"address", row_address, nullptr, "origin + offset.", nullptr},
    {"target_address", row_target_address, nullptr,
     "A relative branch's target as the processor computes it from address (the low 16 bits "
     "wrap at a 16-bit operand size), or None.",
     nullptr},
    {"displacement", row_displacement, nullptr,
     "A relative branch's displacement, sign-extended, or None.", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyMethodDef row_methods[] = {
    {"__reduce__", row_reduce, METH_NOARGS, nullptr},
    {"__reduce_ex__", row_reduce_ex, METH_O, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

PyTypeObject row_type{}; // filled in by ready_types, as are the others

PyStructSequence_Field operand_fields[] = {
    {"kind", "'register', 'memory', 'immediate', 'relative' or 'far'"},
    {"text", "as the row shows it; for an operand not shown, as it would be shown"},
    {"size", "bytes: of the register, the value, the memory access (0 where the instruction "
             "sets none), the displacement (relative), 4 or 6 (far)"},
    {"shown", "False for an operand that the text leaves out"},
    {"register", "register: its name as the text writes it"},
    {"segment", "memory: the segment override (str) or None; far: the segment (int)"},
    {"base", "memory: the base register or None"},
    {"index", "memory: the index register or None"},
    {"scale", "memory: 1, 2, 4 or 8 with an index, else 0"},
    {"displacement", "memory: as stored (unsigned, as the text shows it); relative: "
                     "sign-extended"},
    {"displacement_size", "memory: 0, 1, 2 or 4 bytes; relative: 1, 2 or 4"},
    {"absolute", "memory: an absolute address (in displacement), no register"},
    {"value", "immediate: as stored, not sign-extended"},
    {"offset", "far: the offset"},
    {nullptr, nullptr},
};

PyStructSequence_Desc operand_desc = {
    "vorn.Operand",
    "One operand of a row's instruction; the fields that its kind has no use for are None.",
    operand_fields, operand_field_count};

PyStructSequence_Field prefixes_fields[] = {
    {"segment", "the segment override ('es', 'cs', 'ss', 'ds', 'fs', 'gs') or None"},
    {"lock", "F0"},
    {"repeat", "'rep' (F3), 'repnz' (F2) or None"},
    {"operand_size", "66 was present"},
    {"address_size", "67 was present"},
    {nullptr, nullptr},
};

PyStructSequence_Desc prefixes_desc = {"vorn.Prefixes",
                                       "The prefixes of a row's instruction, also where its text "
                                       "shows none.",
                                       prefixes_fields, 5};

// ---- vorn.Rows -----------------------------------------------------------------------------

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

PyObject* latin1(const char* s, std::size_t size) {
    return PyUnicode_DecodeLatin1(s, static_cast<Py_ssize_t>(size), nullptr);
}

PyObject* make_row(const RowsObject* r, const BatchRow& b) {
    const vorn_instruction& in = b.instruction;
    PyObject* line = latin1(r->text + b.line_at, b.line_size);
    if (line == nullptr) return nullptr;
    const unsigned count = std::min<unsigned>(in.operand_count, VORN_MAX_OPERANDS);
    RowObject* row = PyObject_NewVar(RowObject, &row_type, count);
    if (row == nullptr) {
        Py_DECREF(line);
        return nullptr;
    }
    row->offset = in.offset;
    row->length = in.length;
    row->target = b.target;
    row->has_target = b.has_target;
    row->position = in.has_position ? static_cast<long>(in.position) : -1;
    row->line = line;
    row->echo = row->text = row->operands = nullptr;
    row->echo_start = row->echo_end = row->text_start = row->text_end = 0;
    row->has_record = true;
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
    if (b.echo_in_line >= 0) {
        row->echo_start = b.echo_in_line;
        row->echo_end = b.echo_in_line + static_cast<Py_ssize_t>(b.echo_size);
    } else {
        row->echo = latin1(r->text + b.echo_at, b.echo_size);
    }
    if (b.text_in_line >= 0) {
        row->text_start = b.text_in_line;
        row->text_end = b.text_in_line + static_cast<Py_ssize_t>(b.text_size);
    } else {
        row->text = latin1(r->text + b.text_at, b.text_size);
    }
    if ((b.echo_in_line < 0 && row->echo == nullptr) ||
        (b.text_in_line < 0 && row->text == nullptr)) {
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

PyObject* rows_next(PyObject* self) {
    auto* r = reinterpret_cast<RowsObject*>(self);
    if (r->next == r->count) {
        if (r->rows == nullptr) return nullptr;
        if (r->busy) {
            PyErr_SetString(PyExc_RuntimeError, "vorn.Rows: next() in another thread already");
            return nullptr;
        }
        if (r->status != VORN_OK) {
            const int status = r->status;
            rows_close(r);
            return status == VORN_END ? nullptr : status_error(status);
        }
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
        if (r->count == 0) {
            const int status = r->status;
            rows_close(r);
            return status == VORN_END ? nullptr : status_error(status);
        }
    }
    return make_row(r, r->batch[r->next++]);
}

// A load origin: an int other than a bool, from 0 below 2**64.
bool origin_of(PyObject* value, unsigned long long* out) {
    if (PyBool_Check(value)) {
        PyErr_SetString(PyExc_TypeError, "rows(): origin must be an int, not 'bool'");
        return false;
    }
    PyObject* number = PyNumber_Index(value);
    if (number == nullptr) {
        if (PyErr_ExceptionMatches(PyExc_TypeError)) {
            PyErr_Clear();
            PyErr_Format(PyExc_TypeError, "rows(): origin must be an int, not '%.200s'",
                         Py_TYPE(value)->tp_name);
        }
        return false;
    }
    *out = PyLong_AsUnsignedLongLong(number);
    if (*out == static_cast<unsigned long long>(-1) && PyErr_Occurred()) {
        PyErr_Clear();
        PyErr_Format(PyExc_ValueError, "rows(): origin %S is outside 0..2**64-1", number);
        Py_DECREF(number);
        return false;
    }
    Py_DECREF(number);
    return true;
}

PyObject* rows_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
    static const char* keywords[] = {"data", "start", "origin", nullptr};
    PyObject *data, *start_value = nullptr, *origin_value = nullptr;
    Py_ssize_t start = 0;
    unsigned long long origin = 0;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "O|OO:rows", const_cast<char**>(keywords), &data,
                                     &start_value, &origin_value))
        return nullptr;
    if (origin_value != nullptr && !origin_of(origin_value, &origin)) return nullptr;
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

PyTypeObject rows_type{};

// ---- the module ----------------------------------------------------------------------------

PyMethodDef module_methods[] = {
    {"listing", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(listing)),
     METH_VARARGS | METH_KEYWORDS,
     "listing(data, terminal=False, utf8=False, rows_only=False) -> bytes\n\n"
     "The listing of the bytes of `data` (any object with the buffer protocol, read in place),\n"
     "exactly as the command writes it for a file holding them."},
    {"list_stream", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(list_stream)),
     METH_VARARGS | METH_KEYWORDS,
     "list_stream(readable, writable, terminal=False, utf8=False, rows_only=False) -> None\n\n"
     "Lists what `readable` yields (readinto() or read()) to `writable` (write()), in constant\n"
     "memory. An exception of either stops the listing and propagates unchanged."},
    {"_row_from_state", row_from_state, METH_O,
     "_row_from_state(state) -> Row\n\nA row with its record from the bytes that pickling it "
     "gave."},
    {"_run_command", run_command, METH_VARARGS,
     "_run_command(args, terminal, utf8, error_terminal) -> status\n\n"
     "The vorn command (src/cli/program.cpp) on `args` (a list of bytes, the arguments after\n"
     "the program's name), to descriptors 1 and 2; its exit status."},
    {nullptr, nullptr, 0, nullptr},
};

PyModuleDef module_definition = {
    PyModuleDef_HEAD_INIT,
    "vorn._vorn",
    "The listing core of vorn over its C API; use the package vorn.",
    -1,
    module_methods,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

bool ready_types() {
    // Static types live as long as the process: one reference that is never given back.
    Py_SET_REFCNT(reinterpret_cast<PyObject*>(&row_type), 1);
    Py_SET_REFCNT(reinterpret_cast<PyObject*>(&rows_type), 1);
    row_type.tp_name = "vorn.Row";
    row_type.tp_doc = "One row of a listing: immutable; its fields are those of vorn_row, and "
                      "a row from vorn.rows has its instruction record (mnemonic, operands...).";
    row_type.tp_basicsize = static_cast<Py_ssize_t>(offsetof(RowObject, operand));
    row_type.tp_itemsize = sizeof(vorn_operand);
    row_type.tp_flags = Py_TPFLAGS_DEFAULT;
    row_type.tp_new = row_new;
    row_type.tp_dealloc = row_dealloc;
    row_type.tp_repr = row_repr;
    row_type.tp_hash = row_hash;
    row_type.tp_richcompare = row_richcompare;
    row_type.tp_getset = row_getset;
    row_type.tp_methods = row_methods;
    rows_type.tp_name = "vorn.Rows";
    rows_type.tp_doc = "Rows(data, start=0, origin=0): the rows of a listing from `start`, made "
                       "as they are asked for, for a program loaded at `origin`.";
    rows_type.tp_basicsize = sizeof(RowsObject);
    rows_type.tp_flags = Py_TPFLAGS_DEFAULT;
    rows_type.tp_new = rows_new;
    rows_type.tp_dealloc = rows_dealloc;
    rows_type.tp_iter = PyObject_SelfIter;
    rows_type.tp_iternext = rows_next;
    if (PyType_Ready(&row_type) < 0 || PyType_Ready(&rows_type) < 0 ||
        PyStructSequence_InitType2(&operand_type, &operand_desc) < 0 ||
        PyStructSequence_InitType2(&prefixes_type, &prefixes_desc) < 0)
        return false;
    for (int i = 0; i < 7; ++i)
        if ((flow_names[i] = PyUnicode_InternFromString(flow_texts[i])) == nullptr) return false;
    for (int i = 0; i < 6; ++i)
        if ((kind_names[i] = PyUnicode_InternFromString(kind_texts[i])) == nullptr) return false;
    // Positional patterns (case Row(offset, length, ...)) take the fields in order.
    PyObject* names = PyTuple_New(row_field_count);
    if (names == nullptr) return false;
    for (Py_ssize_t i = 0; i < row_field_count; ++i) {
        PyObject* name = PyUnicode_FromString(row_fields[i]);
        if (name == nullptr) {
            Py_DECREF(names);
            return false;
        }
        PyTuple_SET_ITEM(names, i, name);
    }
    const bool ok = PyDict_SetItemString(row_type.tp_dict, "__match_args__", names) == 0 &&
                    PyDict_SetItemString(row_type.tp_dict, "_fields", names) == 0;
    Py_DECREF(names);
    PyType_Modified(&row_type);
    return ok;
}

} // namespace

PyMODINIT_FUNC PyInit__vorn(void) {
    if (!ready_types()) return nullptr;
    PyObject* io = PyImport_ImportModule("io");
    if (io == nullptr) return nullptr;
    raw_io_base = PyObject_GetAttrString(io, "RawIOBase");
    Py_DECREF(io);
    if (raw_io_base == nullptr) return nullptr;
    PyObject* module = PyModule_Create(&module_definition);
    if (module == nullptr) return nullptr;
    Py_INCREF(&row_type);
    Py_INCREF(&rows_type);
    Py_INCREF(&operand_type);
    Py_INCREF(&prefixes_type);
    row_from_state_function = PyObject_GetAttrString(module, "_row_from_state");
    if (row_from_state_function == nullptr ||
        PyModule_AddObject(module, "Row", reinterpret_cast<PyObject*>(&row_type)) < 0 ||
        PyModule_AddObject(module, "Rows", reinterpret_cast<PyObject*>(&rows_type)) < 0 ||
        PyModule_AddObject(module, "Operand", reinterpret_cast<PyObject*>(&operand_type)) < 0 ||
        PyModule_AddObject(module, "Prefixes", reinterpret_cast<PyObject*>(&prefixes_type)) < 0 ||
        PyModule_AddStringConstant(module, "__version__", vorn_version()) < 0 ||
        PyModule_AddStringConstant(module, "VERSION_STRING", VORN_VERSION_STRING) < 0) {
        Py_DECREF(module);
        return nullptr;
    }
    return module;
}
