// The module's own types, for the value kinds that Python has no type for:
// quorlane.URL (a str subclass), quorlane.Descriptor, quorlane.IndexSet and
// quorlane.NULL, the null value, with its type.
#ifndef QUORLANE_PYTHON_VALUE_TYPES_H
#define QUORLANE_PYTHON_VALUE_TYPES_H

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cstdint>
#include <span>
#include <string_view>

namespace quorlane::python {

struct ValueTypes {
  PyTypeObject* url = nullptr;
  PyTypeObject* descriptor = nullptr;
  PyTypeObject* indexSet = nullptr;
  PyTypeObject* nullType = nullptr;
  PyObject* null = nullptr;  // the one instance of nullType
};

// Creates the types once and adds them to `module` as URL, Descriptor,
// IndexSet, NullType and NULL. False with a Python exception set on failure.
bool addValueTypes(PyObject* module);
// The types; valid once addValueTypes has succeeded.
const ValueTypes& valueTypes();

inline bool isUrl(PyObject* object) { return PyObject_TypeCheck(object, valueTypes().url); }
inline bool isDescriptor(PyObject* object) { return PyObject_TypeCheck(object, valueTypes().descriptor); }
inline bool isIndexSet(PyObject* object) { return PyObject_TypeCheck(object, valueTypes().indexSet); }
inline bool isNull(PyObject* object) { return PyObject_TypeCheck(object, valueTypes().nullType); }

// New references, or null with a Python exception set.
PyObject* newUrl(std::string_view absoluteString);
PyObject* newDescriptor(std::uint32_t type, std::span<const std::uint8_t> bytes);
PyObject* newIndexSet(std::span<const std::uint64_t> indexes);

// What a Descriptor or IndexSet holds; `object` must be of that type.
std::uint32_t descriptorType(PyObject* object);
std::span<const std::uint8_t> descriptorBytes(PyObject* object);
std::span<const std::uint64_t> indexSetIndexes(PyObject* object);

}  // namespace quorlane::python

#endif  // QUORLANE_PYTHON_VALUE_TYPES_H
