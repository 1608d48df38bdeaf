// vorn._vorn: the listing core for Python, over the C API of vorn.h, and the command itself
// (src/cli/program.cpp) for python -m vorn. The core works with the GIL released; the GIL is
// taken back only to grow a result, to call the caller's file objects, and now and then to see
// whether a signal (Ctrl-C) is waiting.
//
// The parts: arguments.cpp (the checks that the functions share), listing.cpp (vorn.listing),
// streams.cpp (vorn.list_stream), row.cpp (vorn.Row, Operand, Prefixes), rows.cpp (vorn.Rows),
// pickling.cpp (a row as bytes) and command.cpp (python -m vorn); this file makes the module.
#include "module.hpp"

#include "vorn.h"

namespace vorn_python {
namespace {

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

} // namespace
} // namespace vorn_python

PyMODINIT_FUNC PyInit__vorn(void) {
    using namespace vorn_python;
    if (!ready_row_types() || !ready_rows_type() || !ready_streams()) return nullptr;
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
