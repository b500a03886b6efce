// The operations as Python functions: quorlane.TVQFord with one static
// method per operation, and quorlane.call(selector, *arguments).
#ifndef QUORLANE_PYTHON_OPERATIONS_H
#define QUORLANE_PYTHON_OPERATIONS_H

#define PY_SSIZE_T_CLEAN
#include <Python.h>

namespace quorlane::python {

// Adds TVQFord and call to `module`; `errorType` is quorlane.Error, which
// failing operations raise. False with a Python exception set on failure.
bool addOperations(PyObject* module, PyObject* errorType);

}  // namespace quorlane::python

#endif  // QUORLANE_PYTHON_OPERATIONS_H
