// The Python module `quorlane`: the library's operations in process, with
// values converted to Python's own types and back.
// Python's '#' formats take Py_ssize_t lengths.
#define PY_SSIZE_T_CLEAN
#include <pybind11/pybind11.h>

#include <string>

#include "conversion.h"
#include "docstrings.h"
#include "operations.h"
#include "quorlane/Error.h"
#include "quorlane/Operations.h"
#include "value_types.h"

namespace py = pybind11;

namespace quorlane::python {
namespace {

constexpr const char* kModuleDoc = R"(The Quorlane library's operations, in process.

    import quorlane
    rows = quorlane.TVQFord.arrayFromCSV_commaIs_(text, ",")
    rows = quorlane.call("arrayFromCSV:commaIs:", text, ",")  # any selector

Every operation is a static method of quorlane.TVQFord named after its
selector, each ':' an '_'; help() on one tells what it takes and gives.
quorlane.operations() lists them all. An operation whose selector ends in
error: takes no argument for the error slot and raises quorlane.Error
(with domain, code and message) when it fails.

Calls run without the GIL: arguments are converted first, the result
after, and in between other Python threads run, calls of the library
among them.

Values, both ways:

    Value           Python
    list            list; on input any sequence (tuples too)
    record          dict with str keys; on input any mapping
    string          str; lone surrogates survive a round trip
    integer         int, from -2**63 to 2**64 - 1 (beyond: OverflowError)
    real            float
    boolean         bool
    data            bytes; on input bytearray and memoryview too
    date            datetime.datetime: on output aware, in UTC; on input a
                    naive one is local time, an aware one any zone
    URL             quorlane.URL, a str subclass; on input a pathlib.Path
                    (any os.PathLike) is the file URL of its path
    descriptor      quorlane.Descriptor(type, data)
    index set       quorlane.IndexSet
    the null value  quorlane.NULL; None inside a list or dict
    no value        None at the top

No value and the null value stay apart. None as an argument is no value;
None inside a list or dict is the null value; quorlane.NULL is the null
value anywhere. A result's null items come back as None, a result that is
the null value itself as quorlane.NULL, and a result that is no value as
None.

Integer and boolean keywords (a count, an index, a flag) take an int or a
bool; a float is cut toward zero, and for a flag 0 is false.

Lists and dicts that an operation carries over unchanged (the rows it
sorts, the items it keeps) come back as the very objects passed in, as
sorted() gives back its items; the result itself is always a new object.

An argument that cannot be converted raises TypeError, ValueError or
OverflowError naming the argument and the place inside it, as in
"argument 1[2]['when']". Nesting has no depth limit: both conversions
keep their own work stack.)";

// Spells out the domain and code that makeErrorType takes from Error::kDomain and Error::kCode, so
// a change to those constants has to be made here as well.
constexpr const char* kErrorDoc =
    "The failure of an operation with an error slot.\n\n"
    "`message` is the library's message (also str(error)), `domain` is\n"
    "\"TVQErrorDomain\" and `code` is -10000.";

// Creates quorlane.Error as a subclass of Exception, then gives it an __init__ that fills in the
// three attributes. Domain and code have defaults, so quorlane.Error("text") works from Python
// too.
py::object makeErrorType(py::module_& module) {
  auto error = py::reinterpret_steal<py::object>(
      PyErr_NewExceptionWithDoc("quorlane.Error", kErrorDoc, PyExc_Exception, nullptr));
  if (!error) throw py::error_already_set();
  error.attr("__init__") = py::cpp_function(
      [](py::handle self, py::str message, py::str domain, std::int64_t code) {
        // Exception gets the message alone, which makes args a tuple of one and str(error) the
        // plain message. With all three passed on, str(error) would show a tuple.
        py::handle(PyExc_Exception).attr("__init__")(self, message);
        self.attr("message") = message;
        self.attr("domain") = domain;
        self.attr("code") = code;
      },
      py::is_method(error), py::arg("message"), py::arg("domain") = std::string(Error::kDomain),
      py::arg("code") = Error::kCode);
  module.add_object("Error", error);
  return error;
}

// These words are the "check" values that quorlane.operations() hands to Python callers, so
// changing one changes the module's interface.
std::string_view checkName(ExampleCheck check) {
  switch (check) {
    case ExampleCheck::kExact: return "exact";
    case ExampleCheck::kMachineDependent: return "machine-dependent";
    case ExampleCheck::kNeedsDisplay: return "needs-display";
  }
  return "exact";
}

// PythonErrorSet carries no details, as the Python exception is already pending. error_already_set
// picks that exception up, and pybind11 raises it again in the caller.
py::object pythonOf(const Value& value) {
  try {
    return py::reinterpret_steal<py::object>(toPython(value));
  } catch (const PythonErrorSet&) {
    throw py::error_already_set();
  }
}

// Gives None without a usable example, otherwise a dict that has the same four keys whether the
// example succeeds or fails.
py::object describeExample(const Operation& operation) {
  ExampleValues example = exampleValues(operation);
  if (!example.present) return py::none();
  py::list arguments;
  // Converted one by one so that a null argument comes out as quorlane.NULL; inside a converted
  // list it would be None. The finished tuple can then be passed on as *arguments.
  for (const Value& argument : example.arguments.ifList()->items()) arguments.append(pythonOf(argument));
  py::dict described;
  described["arguments"] = py::tuple(arguments);
  // None here can mean a failure or a result that is no value; "error" tells them apart, being
  // None unless the example fails.
  described["result"] = example.failureMessage.empty() ? pythonOf(example.result) : py::none();
  // py::none and py::str have only their base in common, so the cast to py::object gives the
  // conditional one type for both branches.
  described["error"] = example.failureMessage.empty() ? py::object(py::none()) : py::str(example.failureMessage);
  described["check"] = std::string(checkName(operation.doc.example.check));
  return described;
}

// Builds new lists and dicts at every call, in the order of operations(), so a caller may change
// what it gets without affecting later calls.
py::list describeOperations() {
  py::list described;
  for (const Operation& operation : operations()) {
    std::vector<std::string> names = parameterNames(operation);
    py::list arguments;
    // parameterNames returns one name per argument, so i is valid in both lists. The error slot is
    // not among these pairs; "error_slot" reports it.
    for (std::size_t i = 0; i < names.size(); ++i)
      arguments.append(py::make_tuple(names[i], std::string(parameterKind(operation.arguments[i]))));
    py::list failures;
    for (Message message : operation.doc.failures.all()) failures.append(std::string(text(message)));
    py::dict entry;
    entry["selector"] = std::string(operation.selector);
    entry["name"] = pythonName(operation.selector);
    entry["arguments"] = arguments;
    entry["error_slot"] = operation.takesErrorSlot;
    entry["result"] = std::string(toString(operation.result));
    entry["summary"] = std::string(operation.doc.summary);
    entry["failures"] = failures;
    entry["example"] = describeExample(operation);
    described.append(entry);
  }
  return described;
}

}  // namespace
}  // namespace quorlane::python

// Runs at import, and the order of steps matters: conversions and value types come first because
// docstring() shows examples as reprs of converted values, and the Error type must exist before
// addOperations, which is given it. An exception thrown from here makes the import fail.
PYBIND11_MODULE(quorlane, module) {
  using namespace quorlane::python;
  module.doc() = kModuleDoc;
  // Both calls report failure by returning false with a Python exception set. The || stops at the
  // first failure, so addValueTypes never runs with an exception pending.
  if (!initializeConversions() || !addValueTypes(module.ptr())) throw py::error_already_set();
  py::object error = makeErrorType(module);
  // Passes borrowed pointers; `error` keeps its own reference to the type until this function
  // returns, besides the one the module holds.
  if (!addOperations(module.ptr(), error.ptr())) throw py::error_already_set();
  module.def("operations", &describeOperations,
             "Every operation, family by family, as a dict: its selector, its Python\n"
             "name, its arguments as (name, kind) pairs (kind \"value\", \"int\" or\n"
             "\"bool\"), whether it has an error slot, its result kind (\"value\",\n"
             "\"boolean\" or \"nothing\"), its summary, the messages it can fail with,\n"
             "and its example (arguments, result or error, and how exact it is), or\n"
             "None.");
}
