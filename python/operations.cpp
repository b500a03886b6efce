// Python's '#' formats take Py_ssize_t lengths.
#define PY_SSIZE_T_CLEAN
#include <pybind11/pybind11.h>

#include "operations.h"

#include <pthread.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "conversion.h"
#include "docstrings.h"
#include "parallel_chunks.h"
#include "quorlane/Operations.h"
#include "quorlane/TVQFord.h"

namespace quorlane::python {
namespace {

namespace py = pybind11;

// No operation takes more; the arguments of a call then need no allocation.
constexpr std::size_t kMostArguments = 8;

PyObject* errorType = nullptr;

PyObject* raiseFailure(const Error& error) {
  std::string_view message = error.localizedDescription();
  std::string_view domain = error.domain();
  PyObject* exception =
      PyObject_CallFunction(errorType, "s#s#L", message.data(), static_cast<Py_ssize_t>(message.size()), domain.data(),
                            static_cast<Py_ssize_t>(domain.size()), static_cast<long long>(error.code()));
  if (exception == nullptr) return nullptr;
  PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(exception)), exception);
  Py_DECREF(exception);
  return nullptr;
}

std::string argumentName(std::size_t i) { return "argument " + std::to_string(i + 1); }

// Frees the values of large calls on a thread of its own, so that a call
// returns as soon as its result is built: freeing a table of a million rows
// takes about as long as converting it. One batch at a time, so that memory
// never piles up: while a batch is being freed, the next call frees its own
// values itself, without the GIL.
class Disposer {
 public:
  // Takes the values (leaving them empty) when the thread is idle; false
  // when it is busy or cannot be started.
  static bool take(std::vector<Value>& values) {
    State& state = current();
    std::unique_lock<std::mutex> lock(state.lock);
    if (state.busy) return false;
    if (!state.started) {
      try {
        std::thread(&Disposer::run, &state).detach();
      } catch (const std::exception&) {
        return false;
      }
      state.started = true;
    }
    state.batch.swap(values);
    state.busy = true;
    lock.unlock();
    state.wake.notify_one();
    return true;
  }

  // Waits until the last batch is freed: at exit, so that nothing is freed
  // while the process takes itself down.
  static void drain() {
    State& state = current();
    std::unique_lock<std::mutex> lock(state.lock);
    state.idle.wait(lock, [&] { return !state.busy; });
  }

 private:
  struct State {
    std::mutex lock;
    std::condition_variable wake;
    std::condition_variable idle;
    std::vector<Value> batch;
    bool busy = false;
    bool started = false;
  };

  // Never destroyed, since the thread outlives every static. A child of
  // fork() has no such thread: it gets a state of its own, and leaves the
  // parent's (whose lock may be held) alone.
  static State& current() {
    static State* state = [] {
      pthread_atfork(nullptr, nullptr, [] { stateOfThisProcess() = new State; });
      return new State;
    }();
    State*& mine = stateOfThisProcess();
    if (mine == nullptr) mine = state;
    return *mine;
  }
  static State*& stateOfThisProcess() {
    static State* state = nullptr;
    return state;
  }

  static void run(State* state) {
    std::unique_lock<std::mutex> lock(state->lock);
    for (;;) {
      state->wake.wait(lock, [&] { return state->busy; });
      std::vector<Value> batch;
      batch.swap(state->batch);
      lock.unlock();
      batch.clear();
      lock.lock();
      state->busy = false;
      state->idle.notify_all();
    }
  }
};

// Values this big are freed by the Disposer.
constexpr std::size_t kLargeValue = 4096;

bool isLarge(const Value& value) {
  if (const List* list = value.ifList()) return list->size() >= kLargeValue;
  if (const Record* record = value.ifRecord()) return record->size() >= kLargeValue;
  if (std::optional<std::string_view> text = value.ifString()) return text->size() >= 64 * kLargeValue;
  return false;
}

// Frees a call's values. Large ones go to the Disposer, or when it is busy
// are freed here, letting other Python threads run meanwhile. The result
// goes first; the arguments after, so that rows which the result shares with
// them are freed in the order in which they were made, which is the order in
// which they lie in memory.
void dispose(std::span<Argument> arguments, Value& result) {
  bool large = isLarge(result);
  for (const Argument& argument : arguments) {
    const Value* value = std::get_if<Value>(&argument);
    large = large || (value != nullptr && isLarge(*value));
  }
  if (!large) {
    result = Value();
    for (Argument& argument : arguments) argument = Argument();
    return;
  }
  std::vector<Value> values;
  try {
    values.reserve(arguments.size() + 1);
    values.push_back(std::move(result));
    for (Argument& argument : arguments)
      if (Value* value = std::get_if<Value>(&argument)) values.push_back(std::move(*value));
  } catch (const std::bad_alloc&) {
    // Whatever was not moved is freed below with the rest.
  }
  if (Disposer::take(values)) return;
  py::gil_scoped_release released;
  values.clear();
  result = Value();
  for (Argument& argument : arguments) argument = Argument();
}

// Lets threads wait for one another: each change that another thread may
// wait for is followed by announce(); waitUntil(condition) tries a little,
// and then sleeps until the next announcement, so that a waiting thread
// takes no processor from the one it waits for.
class Progress {
 public:
  void announce() {
    events_.fetch_add(1, std::memory_order_release);
    events_.notify_all();
  }

  template <typename Condition>
  void waitUntil(const Condition& condition) {
    for (unsigned tries = 0; tries < 128; ++tries)
      if (condition()) return;
    for (;;) {
      const std::uint32_t seen = events_.load(std::memory_order_acquire);
      if (condition()) return;
      events_.wait(seen, std::memory_order_acquire);
    }
  }

 private:
  std::atomic<std::uint32_t> events_{0};
};

// [sum, maximum, minimum] as a list of floats, or null with an exception set.
PyObject* summaryList(double sum, double maximum, double minimum) {
  PyObject* result = PyList_New(3);
  if (result == nullptr) return nullptr;
  const double parts[3] = {sum, maximum, minimum};
  for (Py_ssize_t i = 0; i < 3; ++i) {
    PyObject* part = PyFloat_FromDouble(parts[i]);
    if (part == nullptr) {
      Py_DECREF(result);
      return nullptr;
    }
    PyList_SET_ITEM(result, i, part);
  }
  return result;
}

// sumMaxMinOfFloats on this thread alone, when no helper is free: one pass
// over the floats, which still builds no list of values.
PyObject* sumMaxMinOfFloatsAlone(PyObject* const* items, std::size_t count) {
  double sum = 0.0;
  double maximum = std::numeric_limits<double>::lowest();
  double minimum = std::numeric_limits<double>::max();
  for (std::size_t i = 0; i < count; ++i) {
    if (Py_TYPE(items[i]) != &PyFloat_Type) return nullptr;
    const double value = PyFloat_AS_DOUBLE(items[i]);
    sum += value;
    if (value > maximum) maximum = value;
    if (value < minimum) minimum = value;
  }
  return summaryList(sum, maximum, minimum);
}

// sumMaxMinOf:error: over a long list of exact floats reads them straight
// from the list instead of building a list of values first: for ten million
// floats that list alone is 160 MB to fill and then to read again. Helper
// threads copy the floats, a chunk at a time, into a small ring of chunks
// and find each chunk's largest and smallest, while this thread sums the
// chunks in list order as they come. The result is the operation's own:
// the sum in list order by plain double additions, the first largest and
// smallest items with NaN never among them, and the same starting values.
// Anything else (a short list, a tuple, an int, a float subclass) gives
// null with no exception set, and takes the ordinary path.
PyObject* sumMaxMinOfFloats(PyObject* list) {
  constexpr Py_ssize_t kShortest = Py_ssize_t{1} << 16;
  constexpr std::size_t kChunk = std::size_t{1} << 13;
  if (!PyList_CheckExact(list) || PyList_GET_SIZE(list) < kShortest) return nullptr;
  // Four helpers and this thread read the floats about as fast as this
  // thread sums them; more only wait for memory, or, on a busy machine, for
  // a processor, and hold up the sum.
  HelperShare share(4);
  const std::size_t helpers = share.count();
  const auto count = static_cast<std::size_t>(PyList_GET_SIZE(list));
  PyObject* const* items = PySequence_Fast_ITEMS(list);
  if (helpers == 0) return sumMaxMinOfFloatsAlone(items, count);
  const std::size_t chunks = (count + kChunk - 1) / kChunk;
  const std::size_t ringSize = 4 * helpers;

  struct Extremes {
    double maximum = std::numeric_limits<double>::lowest();
    double minimum = std::numeric_limits<double>::max();
  };
  struct Slot {
    std::atomic<std::size_t> chunk{std::numeric_limits<std::size_t>::max()};  // the chunk whose floats the slot holds
    Extremes extremes;
    double values[kChunk];
  };
  std::unique_ptr<Slot[]> ring(new Slot[ringSize]);  // the floats themselves left unset
  std::atomic<std::size_t> nextChunk{0};
  std::atomic<std::size_t> summed{0};  // chunks this thread is done with
  std::atomic<bool> failed{false};
  Progress progress;
  auto stop = [&] { return failed.load(std::memory_order_acquire); };

  // The GIL stays with this thread, so the list and its floats cannot change
  // while the helpers read them.
  // Copies chunk k into its slot, which must be free; false on an item that
  // is no exact float.
  auto gatherChunk = [&](std::size_t k) {
    Slot& slot = ring[k % ringSize];
    const std::size_t begin = k * kChunk;
    const std::size_t end = std::min(begin + kChunk, count);
    Extremes found;
    for (std::size_t i = begin; i < end; ++i) {
      if (Py_TYPE(items[i]) != &PyFloat_Type) {
        failed.store(true, std::memory_order_release);
        progress.announce();
        return false;
      }
      const double value = PyFloat_AS_DOUBLE(items[i]);
      slot.values[i - begin] = value;
      if (value > found.maximum) found.maximum = value;
      if (value < found.minimum) found.minimum = value;
    }
    slot.extremes = found;
    slot.chunk.store(k, std::memory_order_release);
    progress.announce();
    return true;
  };
  auto gather = [&] {
    for (;;) {
      const std::size_t k = nextChunk.fetch_add(1, std::memory_order_relaxed);
      if (k >= chunks) return;
      progress.waitUntil([&] { return stop() || k < summed.load(std::memory_order_acquire) + ringSize; });
      if (stop() || !gatherChunk(k)) return;
    }
  };
  std::vector<std::thread> threads;
  try {
    threads.reserve(helpers);
    for (std::size_t i = 0; i < helpers; ++i) threads.emplace_back(gather);
  } catch (const std::exception&) {
    // Fewer helpers; with none, the ordinary path does the work.
  }
  if (threads.empty()) return sumMaxMinOfFloatsAlone(items, count);
  double sum = 0.0;
  Extremes overall;
  for (std::size_t k = 0; k < chunks && !stop(); ++k) {
    Slot& slot = ring[k % ringSize];
    // A chunk that no helper has taken yet (they may all wait for a
    // processor) this thread copies itself; its slot is free, since every
    // chunk before it is summed.
    std::size_t untaken = k;
    if (slot.chunk.load(std::memory_order_acquire) != k &&
        nextChunk.compare_exchange_strong(untaken, k + 1, std::memory_order_relaxed) && !gatherChunk(k))
      break;
    progress.waitUntil([&] { return stop() || slot.chunk.load(std::memory_order_acquire) == k; });
    if (stop()) break;
    const std::size_t size = std::min(kChunk, count - k * kChunk);
    for (std::size_t i = 0; i < size; ++i) sum += slot.values[i];
    if (slot.extremes.maximum > overall.maximum) overall.maximum = slot.extremes.maximum;
    if (slot.extremes.minimum < overall.minimum) overall.minimum = slot.extremes.minimum;
    summed.store(k + 1, std::memory_order_release);
    progress.announce();
  }
  for (std::thread& thread : threads) thread.join();
  if (stop()) return nullptr;
  return summaryList(sum, overall.maximum, overall.minimum);
}

// Calls `operation` with Python arguments: converts them with the GIL,
// runs the operation without it, so that other Python threads run
// meanwhile, converts the result with the GIL again, and frees the values
// without it.
PyObject* callOperation(const Operation& operation, PyObject* const* args, Py_ssize_t given) noexcept {
  try {
    const std::size_t count = operation.arguments.size();
    if (given < 0 || static_cast<std::size_t>(given) != count) {
      PyErr_Format(PyExc_TypeError, "%s takes %zu argument%s (%zd given)", std::string(operation.selector).c_str(),
                   count, count == 1 ? "" : "s", given);
      return nullptr;
    }
    static const Operation* const sumMaxMinOf = findOperation(selectorOf<&TVQFord::sumMaxMinOf_error>());
    if (&operation == sumMaxMinOf) {
      if (PyObject* summary = sumMaxMinOfFloats(args[0])) return summary;
      if (PyErr_Occurred()) return nullptr;
    }
    ObjectsByValue objects;
    std::array<Argument, kMostArguments> arguments;
    for (std::size_t i = 0; i < count; ++i) {
      switch (operation.arguments[i]) {
        case ArgumentKind::kValue: arguments[i] = toValue(args[i], argumentName(i), &objects); break;
        case ArgumentKind::kInteger: arguments[i] = toInteger(args[i], argumentName(i)); break;
        case ArgumentKind::kUnsignedInteger: arguments[i] = toUnsignedInteger(args[i], argumentName(i)); break;
        case ArgumentKind::kBoolean: arguments[i] = toBoolean(args[i], argumentName(i)); break;
      }
    }

    Error error;
    Value result;
    {
      py::gil_scoped_release released;
      result = operation.invoke({arguments.data(), count}, operation.takesErrorSlot ? &error : nullptr);
    }
    auto disposeAll = [&] { dispose({arguments.data(), count}, result); };
    if (error.isSet()) {
      disposeAll();
      return raiseFailure(error);
    }

    PyObject* converted = nullptr;
    switch (operation.result) {
      case ResultKind::kNothing: converted = Py_NewRef(Py_None); break;
      case ResultKind::kBoolean: {
        std::optional<Number> truth = result.ifNumber();
        converted = PyBool_FromLong(truth && truth->boolValue());
        break;
      }
      case ResultKind::kValue: converted = toPython(result, &objects); break;
    }
    disposeAll();
    return converted;
  } catch (const PythonErrorSet&) {
    return nullptr;
  } catch (const std::bad_alloc&) {
    return PyErr_NoMemory();
  } catch (const std::exception& failure) {
    PyErr_SetString(PyExc_RuntimeError, failure.what());
    return nullptr;
  }
}

// One C function per place in the registry, so that a function needs no
// object of its own to know its operation: its __self__ stays the module, as
// for any module-level function, and help() shows it as one.
constexpr std::size_t kMostOperations = 128;
using FastFunction = PyObject* (*)(PyObject*, PyObject* const*, Py_ssize_t);

template <std::size_t I>
PyObject* operationFunction(PyObject*, PyObject* const* args, Py_ssize_t count) {
  return callOperation(operations()[I], args, count);
}

template <std::size_t... I>
constexpr std::array<FastFunction, sizeof...(I)> makeOperationFunctions(std::index_sequence<I...>) {
  return {&operationFunction<I>...};
}
constexpr auto kOperationFunctions = makeOperationFunctions(std::make_index_sequence<kMostOperations>{});

PyObject* call(PyObject*, PyObject* const* args, Py_ssize_t count) {
  if (count < 1 || !PyUnicode_Check(args[0])) {
    PyErr_SetString(PyExc_TypeError, "call() takes a selector (str) and then the operation's arguments");
    return nullptr;
  }
  Py_ssize_t size = 0;
  const char* selector = PyUnicode_AsUTF8AndSize(args[0], &size);
  if (selector == nullptr) return nullptr;
  const Operation* operation = findOperation({selector, static_cast<std::size_t>(size)});
  if (operation == nullptr) {
    PyErr_Format(PyExc_ValueError, "unknown selector %R (quorlane.operations() lists them all)", args[0]);
    return nullptr;
  }
  return callOperation(*operation, args + 1, count - 1);
}

// Method tables and their texts must outlive the functions made from them,
// which is to say the process.
std::deque<PyMethodDef> methodDefinitions;
std::deque<std::string> texts;

const char* keep(std::string text) { return texts.emplace_back(std::move(text)).c_str(); }

constexpr const char* kClassDoc =
    "TVQFord: every operation of the library, as a static method named after\n"
    "its selector with each ':' an '_' (arrayFromCSV:commaIs: is\n"
    "TVQFord.arrayFromCSV_commaIs_). An operation whose selector ends in\n"
    "error: takes no argument for the error slot: it raises quorlane.Error\n"
    "when it fails. help(quorlane) describes how values are converted.";

constexpr const char* kCallDoc =
    "call(selector, /, *arguments)\n--\n\n"
    "Calls the operation with this selector, such as \"arrayFromCSV:commaIs:\",\n"
    "with one argument for each keyword but the error slot.\n"
    "call(\"arrayFromCSV:commaIs:\", text, \",\") is\n"
    "TVQFord.arrayFromCSV_commaIs_(text, \",\").";

PyType_Slot classSlots[] = {
    {Py_tp_doc, const_cast<char*>(kClassDoc)},
    {0, nullptr},
};
PyType_Spec classSpec = {"quorlane.TVQFord", sizeof(PyObject), 0,
                         Py_TPFLAGS_DEFAULT | Py_TPFLAGS_DISALLOW_INSTANTIATION | Py_TPFLAGS_IMMUTABLETYPE, classSlots};

bool addStaticMethod(PyTypeObject* type, PyObject* module, std::size_t place) {
  const Operation& operation = operations()[place];
  if (operation.arguments.size() > kMostArguments) {
    PyErr_Format(PyExc_SystemError, "%s takes more than %zu arguments", std::string(operation.selector).c_str(),
                 kMostArguments);
    return false;
  }
  const char* name = keep(pythonName(operation.selector));
  const char* doc;
  try {
    doc = keep(docstring(operation));
  } catch (const PythonErrorSet&) {
    return false;
  }
  PyMethodDef& definition = methodDefinitions.emplace_back(
      PyMethodDef{name, reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(kOperationFunctions[place])),
                  METH_FASTCALL, doc});
  PyObject* moduleName = PyModule_GetNameObject(module);
  if (moduleName == nullptr) return false;
  PyObject* function = PyCFunction_NewEx(&definition, module, moduleName);
  Py_DECREF(moduleName);
  if (function == nullptr) return false;
  PyObject* method = PyStaticMethod_New(function);
  Py_DECREF(function);
  if (method == nullptr) return false;
  int status = PyDict_SetItemString(type->tp_dict, name, method);
  Py_DECREF(method);
  return status == 0;
}

PyMethodDef callDefinition = {"call", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(call)), METH_FASTCALL,
                              kCallDoc};

}  // namespace

bool addOperations(PyObject* module, PyObject* error) {
  errorType = Py_NewRef(error);
  if (Py_AtExit([] { Disposer::drain(); }) < 0) {
    PyErr_SetString(PyExc_RuntimeError, "no room for another function to run at exit");
    return false;
  }
  auto* type = reinterpret_cast<PyTypeObject*>(PyType_FromModuleAndSpec(module, &classSpec, nullptr));
  if (type == nullptr) return false;
  if (operations().size() > kMostOperations) {
    PyErr_Format(PyExc_SystemError, "the registry has more than %zu operations", kMostOperations);
    Py_DECREF(type);
    return false;
  }
  for (std::size_t place = 0; place < operations().size(); ++place) {
    if (!addStaticMethod(type, module, place)) {
      Py_DECREF(type);
      return false;
    }
  }
  PyType_Modified(type);
  if (PyModule_AddObject(module, "TVQFord", reinterpret_cast<PyObject*>(type)) < 0) {
    Py_DECREF(type);
    return false;
  }
  PyObject* moduleName = PyModule_GetNameObject(module);
  if (moduleName == nullptr) return false;
  PyObject* function = PyCFunction_NewEx(&callDefinition, module, moduleName);
  Py_DECREF(moduleName);
  return function != nullptr && PyModule_AddObject(module, "call", function) == 0;
}

}  // namespace quorlane::python
