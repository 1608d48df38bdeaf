// vorn.listing: the whole listing into one bytes object, with the GIL released while the core
// works; Ctrl-C is seen while it runs, and the pages of a large buffer that is dropped are given
// back away from the caller's thread.
#include "module.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#ifndef _WIN32
#include <unistd.h>
#endif
#ifdef __linux__
#include <sys/mman.h>

#include <mutex>
#include <thread>
#include <vector>
#endif

#include "vorn.h"

namespace vorn_python {
namespace {

// A signal is looked for after this many blocks of listing (about 1 MiB).
constexpr unsigned signal_check_blocks = 8;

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

} // namespace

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

} // namespace vorn_python
