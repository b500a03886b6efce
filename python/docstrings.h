// What Python shows of an operation, made from its registry entry: its
// name, its parameters' names and its docstring.
#ifndef QUORLANE_PYTHON_DOCSTRINGS_H
#define QUORLANE_PYTHON_DOCSTRINGS_H

#include <string>
#include <string_view>
#include <vector>

#include "quorlane/Operations.h"

namespace quorlane::python {

// The selector with every ':' an '_': "arrayFromCSV:commaIs:" is
// "arrayFromCSV_commaIs_".
std::string pythonName(std::string_view selector);

// One name per argument: the names that the documentation's argument lines
// give ("table: ..."), or else the selector's keywords.
std::vector<std::string> parameterNames(const Operation& operation);

// The Python kind that a keyword takes: "value", "int" or "bool".
std::string_view parameterKind(ArgumentKind kind);

// The documented example, read from its JSON: the arguments as a list, and
// either the result or the message of the failure. Nothing is present when
// the operation has no example.
struct ExampleValues {
  bool present = false;
  Value arguments;
  Value result;
  std::string failureMessage;  // empty unless the example fails
};
ExampleValues exampleValues(const Operation& operation);

// The docstring, with the signature line that inspect.signature reads.
// Needs the module's types (the example is shown as Python reprs); throws
// PythonErrorSet when Python fails.
std::string docstring(const Operation& operation);

}  // namespace quorlane::python

#endif  // QUORLANE_PYTHON_DOCSTRINGS_H
