// Python objects to values and back.
//
// Both directions walk containers with a work stack of their own, never by
// recursion, so that no depth of nesting can exhaust the C stack.
#ifndef QUORLANE_PYTHON_CONVERSION_H
#define QUORLANE_PYTHON_CONVERSION_H

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "pointer_map.h"
#include "quorlane/Value.h"

namespace quorlane::python {

// Thrown once a Python exception has been set; each entry point of the
// module catches it and returns null to Python.
struct PythonErrorSet {};

// Python objects by the list or record value they stand for.
//
// Converting arguments records each list and dict that became a value
// faithfully (converting the value back would give an equal object of the
// same type); converting the result records each of its lists and records
// that holds a list or record. A result that holds one of those values
// again gets the same Python object: rows that an operation carries over
// unchanged come back as the caller's own lists, as sorted() gives back the
// rows it was given, and a value that stands in a result many times is
// converted once. Holds a reference to every object; destroy it with the
// GIL held.
class ObjectsByValue {
 public:
  ObjectsByValue() = default;
  ObjectsByValue(const ObjectsByValue&) = delete;
  ObjectsByValue& operator=(const ObjectsByValue&) = delete;
  ~ObjectsByValue();

  // `identity` is the value's List or Record; takes a new reference.
  void remember(const void* identity, PyObject* object);
  // A new reference to the object remembered for `identity`, or null. The
  // first time, the reference that this holds is handed over: the object's
  // count is not touched, and a result made of the caller's rows in a new
  // order costs no write to any of them.
  PyObject* take(const void* identity);
  // Whether anything is remembered at all.
  bool empty() const { return pending_.empty() && index_.size() == 0; }
  // Asks the processor for the memory that take(identity) will read, so
  // that a loop over many look-ups overlaps their cache misses.
  void prefetchSlot(const void* identity) const { index_.prefetch(identity); }

 private:
  // An object's address, with kHandedOver set once this no longer holds a
  // reference to it (objects are aligned, so the low bit is free).
  static constexpr std::uintptr_t kHandedOver = 1;
  void buildIndex();

  // Remembered objects wait here until the first look-up, which indexes
  // them all at once: most results hold none of them, and most calls then
  // never build the index.
  std::vector<std::pair<const void*, PyObject*>> pending_;
  PointerMap<std::uintptr_t> index_;
};

// Imports what the conversions use (datetime's C API, the abstract base
// classes). False with a Python exception set on failure.
bool initializeConversions();

// The value of `object`; `where` names it in error messages ("argument 2").
// None at the top is no value; inside a list or dict it is the null value.
Value toValue(PyObject* object, const std::string& where, ObjectsByValue* objects);

// Integer and boolean keywords: an int or a bool; a float is cut toward
// zero (booleans: 0 is false), as the scripting host reads them.
std::int64_t toInteger(PyObject* object, const std::string& where);
std::uint64_t toUnsignedInteger(PyObject* object, const std::string& where);
bool toBoolean(PyObject* object, const std::string& where);

// A new reference to the value as a Python object: no value is None, the
// null value is quorlane.NULL at the top and None inside a list or dict.
// With `objects`, nested lists and records found there come back as the
// object recorded for them.
PyObject* toPython(const Value& value, ObjectsByValue* objects = nullptr);

}  // namespace quorlane::python

#endif  // QUORLANE_PYTHON_CONVERSION_H
