// python -m vorn: the command itself, src/cli/program.cpp over the system's side of the command
// line as the vorn command builds it.
#include "module.hpp"

#include <cstring>
#include <new>
#include <span>
#include <vector>

#include "cli/program.hpp"
#ifdef _WIN32
#include <windows.h>

#include "cli/windows_files.hpp"
#else
#include "cli/posix_files.hpp"
#endif

namespace vorn_python {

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

} // namespace vorn_python
