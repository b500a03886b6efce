#include "conversion.h"

// datetime.h defines its C API table as a static of each file that includes
// it, so every use of datetime lives in this file.
#include <datetime.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <variant>

#include "parallel_chunks.h"
#include "value_types.h"

namespace quorlane::python {
namespace {

// --- small tools ----------------------------------------------------------

// One strong reference, released when it goes.
class Ref {
 public:
  Ref() = default;
  static Ref steal(PyObject* object) {
    Ref ref;
    ref.object_ = object;
    return ref;
  }
  static Ref borrow(PyObject* object) {
    Py_XINCREF(object);
    return steal(object);
  }
  Ref(Ref&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  Ref& operator=(Ref&& other) noexcept {
    std::swap(object_, other.object_);
    return *this;
  }
  ~Ref() { Py_XDECREF(object_); }

  PyObject* get() const { return object_; }
  PyObject* release() { return std::exchange(object_, nullptr); }
  explicit operator bool() const { return object_ != nullptr; }

 private:
  PyObject* object_ = nullptr;
};

// A new reference from the C API, or throws when it reported an error.
PyObject* checked(PyObject* result) {
  if (result == nullptr) throw PythonErrorSet{};
  return result;
}

[[noreturn]] void raise(PyObject* type, const std::string& message) {
  PyErr_SetString(type, message.c_str());
  throw PythonErrorSet{};
}

std::string typeName(PyObject* object) { return Py_TYPE(object)->tp_name; }

std::string reprOf(PyObject* object) {
  Ref repr = Ref::steal(PyObject_Repr(object));
  const char* text = repr ? PyUnicode_AsUTF8(repr.get()) : nullptr;
  if (text == nullptr) {
    PyErr_Clear();
    return "<" + typeName(object) + ">";
  }
  return text;
}

struct Imported {
  PyObject* mapping = nullptr;   // collections.abc.Mapping
  PyObject* sequence = nullptr;  // collections.abc.Sequence
  PyObject* pathLike = nullptr;  // os.PathLike
};
Imported imported;

bool isInstance(PyObject* object, PyObject* type) {
  int result = PyObject_IsInstance(object, type);
  if (result < 0) throw PythonErrorSet{};
  return result == 1;
}

// --- strings --------------------------------------------------------------

// Python keeps a str as code points of one, two or four bytes; the value
// model keeps WTF-8. A lone surrogate keeps its three-byte form, and a high
// surrogate followed by a low one reads as the character that the pair
// encodes, as UTF-16 text reads it. Counts the bytes, and writes them when
// kWrite.
// How many units of a word are ASCII together, and the mask that finds a
// unit that is not: eight Latin-1 units fit a word, four of two bytes, two
// of four.
template <typename Unit>
constexpr std::uint64_t kNonAsciiMask = sizeof(Unit) == 1   ? 0x8080808080808080ULL
                                        : sizeof(Unit) == 2 ? 0xFF80FF80FF80FF80ULL
                                                            : 0xFFFFFF80FFFFFF80ULL;

template <bool kWrite, typename Unit>
std::size_t encodeWtf8(const Unit* units, std::size_t count, char* out, bool& pairedSurrogates) {
  constexpr std::size_t kPerWord = 8 / sizeof(Unit);
  std::size_t length = 0;
  for (std::size_t i = 0; i < count; ++i) {
    // Text is mostly ASCII: take it a word at a time while it lasts.
    while (i + kPerWord <= count) {
      std::uint64_t word;
      std::memcpy(&word, units + i, 8);
      if ((word & kNonAsciiMask<Unit>) != 0) break;
      if constexpr (kWrite)
        for (std::size_t k = 0; k < kPerWord; ++k) out[length + k] = static_cast<char>(units[i + k]);
      i += kPerWord;
      length += kPerWord;
    }
    if (i == count) break;
    char32_t c = units[i];
    if (c < 0x80) {
      if constexpr (kWrite) out[length] = static_cast<char>(c);
      length += 1;
      continue;
    }
    if constexpr (sizeof(Unit) > 1) {
      if (c >= 0xD800 && c <= 0xDBFF && i + 1 < count && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
        c = 0x10000 + ((c - 0xD800) << 10) + (units[i + 1] - 0xDC00);
        ++i;
        pairedSurrogates = true;
      }
    }
    if (c < 0x800) {
      if constexpr (kWrite) {
        out[length] = static_cast<char>(0xC0 | (c >> 6));
        out[length + 1] = static_cast<char>(0x80 | (c & 0x3F));
      }
      length += 2;
    } else if (c < 0x10000) {
      if constexpr (kWrite) {
        out[length] = static_cast<char>(0xE0 | (c >> 12));
        out[length + 1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out[length + 2] = static_cast<char>(0x80 | (c & 0x3F));
      }
      length += 3;
    } else {
      if constexpr (kWrite) {
        out[length] = static_cast<char>(0xF0 | (c >> 18));
        out[length + 1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out[length + 2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out[length + 3] = static_cast<char>(0x80 | (c & 0x3F));
      }
      length += 4;
    }
  }
  return length;
}

template <typename Unit>
Value encodedString(const Unit* units, std::size_t count, bool& faithful) {
  bool paired = false;
  std::size_t length = encodeWtf8<false>(units, count, nullptr, paired);
  if (paired) faithful = false;  // the pair comes back as one character
  std::array<char, 64> small;
  if (length <= small.size()) {
    encodeWtf8<true>(units, count, small.data(), paired);
    return Value::trustedString({small.data(), length});
  }
  // Long text is written straight into the string's storage.
  return Value::filledString(length, [&](std::span<char> room) -> std::optional<std::size_t> {
    return encodeWtf8<true>(units, count, room.data(), paired);
  });
}

// The value of a str that is ready (PyUnicode_IS_READY): calls no Python
// API, so that threads without the GIL may run it.
Value readyStringValue(PyObject* text, bool& faithful) {
  const void* data = PyUnicode_DATA(text);
  auto count = static_cast<std::size_t>(PyUnicode_GET_LENGTH(text));
  if (PyUnicode_IS_ASCII(text)) return Value::trustedString({static_cast<const char*>(data), count});
  switch (PyUnicode_KIND(text)) {
    case PyUnicode_1BYTE_KIND: return encodedString(static_cast<const Py_UCS1*>(data), count, faithful);
    case PyUnicode_2BYTE_KIND: return encodedString(static_cast<const Py_UCS2*>(data), count, faithful);
    default: return encodedString(static_cast<const Py_UCS4*>(data), count, faithful);
  }
}

Value stringValue(PyObject* text, bool& faithful) {
  if (PyUnicode_READY(text) < 0) throw PythonErrorSet{};
  return readyStringValue(text, faithful);
}

// A long text, encoded in pieces by several threads: each piece's length
// first, then each piece written at its place. A piece never starts between
// the two halves of a surrogate pair, which read as one character.
template <typename Unit>
Value encodedStringInPieces(const Unit* units, std::size_t count, bool& faithful) {
  constexpr std::size_t kPiece = std::size_t{1} << 18;
  const std::size_t pieces = (count + kPiece - 1) / kPiece;
  std::vector<std::size_t> starts(pieces + 1, count);
  for (std::size_t k = 1; k < pieces; ++k) {
    std::size_t start = k * kPiece;
    if constexpr (sizeof(Unit) > 1) {
      if (units[start - 1] >= 0xD800 && units[start - 1] <= 0xDBFF && units[start] >= 0xDC00 && units[start] <= 0xDFFF)
        ++start;
    }
    starts[k] = start;
  }
  starts[0] = 0;
  std::vector<std::size_t> offsets(pieces + 1, 0);
  std::vector<char> paired(pieces, 0);
  forEachChunk(pieces, [&](std::size_t k) {
    bool pairs = false;
    offsets[k + 1] = encodeWtf8<false>(units + starts[k], starts[k + 1] - starts[k], nullptr, pairs);
    paired[k] = pairs ? 1 : 0;
  });
  for (std::size_t k = 0; k < pieces; ++k) {
    offsets[k + 1] += offsets[k];
    if (paired[k] != 0) faithful = false;  // a pair comes back as one character
  }
  return Value::filledString(offsets[pieces], [&](std::span<char> room) -> std::optional<std::size_t> {
    forEachChunk(pieces, [&](std::size_t k) {
      bool pairs = false;
      if constexpr (sizeof(Unit) == 1) {
        if (offsets[k + 1] - offsets[k] == starts[k + 1] - starts[k]) {  // all ASCII
          std::memcpy(room.data() + offsets[k], units + starts[k], starts[k + 1] - starts[k]);
          return;
        }
      }
      encodeWtf8<true>(units + starts[k], starts[k + 1] - starts[k], room.data() + offsets[k], pairs);
    });
    return offsets[pieces];
  });
}

// The value of a long str that is ready, encoded by several threads; calls
// no Python API.
Value longReadyStringValue(PyObject* text, bool& faithful) {
  const void* data = PyUnicode_DATA(text);
  auto count = static_cast<std::size_t>(PyUnicode_GET_LENGTH(text));
  switch (PyUnicode_KIND(text)) {
    case PyUnicode_1BYTE_KIND: return encodedStringInPieces(static_cast<const Py_UCS1*>(data), count, faithful);
    case PyUnicode_2BYTE_KIND: return encodedStringInPieces(static_cast<const Py_UCS2*>(data), count, faithful);
    default: return encodedStringInPieces(static_cast<const Py_UCS4*>(data), count, faithful);
  }
}

bool isAscii(std::string_view text) {
  std::size_t i = 0;
  for (; i + 8 <= text.size(); i += 8) {
    std::uint64_t word;
    std::memcpy(&word, text.data() + i, 8);
    if ((word & 0x8080808080808080ULL) != 0) return false;
  }
  for (; i < text.size(); ++i)
    if (static_cast<unsigned char>(text[i]) >= 0x80) return false;
  return true;
}

PyObject* stringObject(std::string_view wtf8) {
  const auto size = static_cast<Py_ssize_t>(wtf8.size());
  if (size > 1 && isAscii(wtf8)) {
    // ASCII is already the str's own storage: one copy, no decoding.
    PyObject* text = checked(PyUnicode_New(size, 127));
    std::memcpy(PyUnicode_DATA(text), wtf8.data(), wtf8.size());
    return text;
  }
  // surrogatepass reads a lone surrogate's three bytes back as that surrogate.
  return checked(PyUnicode_DecodeUTF8(wtf8.data(), size, "surrogatepass"));
}

// --- dates ----------------------------------------------------------------

// Days since 1970-01-01 of a date of the proleptic Gregorian calendar, and
// back (Howard Hinnant's algorithms).
constexpr std::int64_t daysFromCivil(std::int64_t year, unsigned month, unsigned day) {
  year -= month <= 2;
  const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
  const auto yearOfEra = static_cast<unsigned>(year - era * 400);
  const unsigned dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + static_cast<std::int64_t>(dayOfEra) - 719468;
}

struct CivilDate {
  std::int64_t year;
  unsigned month;
  unsigned day;
};

constexpr CivilDate civilFromDays(std::int64_t days) {
  days += 719468;
  const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const auto dayOfEra = static_cast<unsigned>(days - era * 146097);
  const unsigned yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const unsigned shiftedMonth = (5 * dayOfYear + 2) / 153;
  const unsigned day = dayOfYear - (153 * shiftedMonth + 2) / 5 + 1;
  const unsigned month = shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9;
  return {static_cast<std::int64_t>(yearOfEra) + era * 400 + (month <= 2), month, day};
}

// The value model counts time from 2001-01-01 00:00:00 UTC.
constexpr std::int64_t kDaysFrom1970To2001 = daysFromCivil(2001, 1, 1);
static_assert(kDaysFrom1970To2001 * 86400 == static_cast<std::int64_t>(kUnixToAbsoluteTime));

constexpr std::int64_t kMicrosecondsPerSecond = 1'000'000;

std::int64_t floorDivide(std::int64_t a, std::int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

std::int64_t microsecondsOf(PyObject* delta) {
  return (static_cast<std::int64_t>(PyDateTime_DELTA_GET_DAYS(delta)) * 86400 + PyDateTime_DELTA_GET_SECONDS(delta)) *
             kMicrosecondsPerSecond +
         PyDateTime_DELTA_GET_MICROSECONDS(delta);
}

// Seconds since 2001 of an aware datetime in any zone, or of a naive one
// read as local time. `where()` names it, should that fail.
template <typename Where>
double absoluteTimeOf(PyObject* datetime, const Where& where) {
  PyObject* moment = datetime;
  Ref local;
  std::int64_t offset = 0;
  PyObject* zone = PyDateTime_DATE_GET_TZINFO(datetime);
  if (zone != PyDateTime_TimeZone_UTC) {
    Ref utcOffset;
    if (zone != Py_None) utcOffset = Ref::steal(checked(PyObject_CallMethod(datetime, "utcoffset", nullptr)));
    if (zone == Py_None || utcOffset.get() == Py_None) {
      // Naive: local time, which astimezone() reads on the system's clock,
      // the fold of a repeated hour included.
      local = Ref::steal(checked(PyObject_CallMethod(datetime, "astimezone", nullptr)));
      if (!PyDateTime_Check(local.get())) raise(PyExc_TypeError, where() + ": astimezone() gave no datetime");
      moment = local.get();
      utcOffset = Ref::steal(checked(PyObject_CallMethod(moment, "utcoffset", nullptr)));
    }
    if (!PyDelta_Check(utcOffset.get()))
      raise(PyExc_TypeError, where() + ": the datetime's utcoffset() is not a timedelta");
    offset = microsecondsOf(utcOffset.get());
  }
  std::int64_t days =
      daysFromCivil(PyDateTime_GET_YEAR(moment), PyDateTime_GET_MONTH(moment), PyDateTime_GET_DAY(moment)) -
      kDaysFrom1970To2001;
  std::int64_t seconds = days * 86400 + PyDateTime_DATE_GET_HOUR(moment) * 3600 +
                         PyDateTime_DATE_GET_MINUTE(moment) * 60 + PyDateTime_DATE_GET_SECOND(moment);
  std::int64_t microseconds = PyDateTime_DATE_GET_MICROSECOND(moment) - offset;
  std::int64_t carried = floorDivide(microseconds, kMicrosecondsPerSecond);
  seconds += carried;
  microseconds -= carried * kMicrosecondsPerSecond;
  // Whole seconds are exact in a double; the fraction rounds once.
  return static_cast<double>(seconds) + static_cast<double>(microseconds) / 1e6;
}

// An aware datetime in UTC, to the nearest microsecond.
template <typename Where>
PyObject* datetimeObject(double absoluteTime, const Where& where) {
  // Beyond a million years the arithmetic below could overflow; datetime
  // ends at the year 9999 long before.
  constexpr double kFarBeyondDatetime = 1e13;
  if (!(std::fabs(absoluteTime) < kFarBeyondDatetime))
    raise(PyExc_OverflowError, where() + ": the date lies outside the years 1 to 9999 that datetime holds");
  double whole = std::floor(absoluteTime);
  auto seconds = static_cast<std::int64_t>(whole);
  auto microseconds = static_cast<std::int64_t>(std::nearbyint((absoluteTime - whole) * 1e6));
  if (microseconds == kMicrosecondsPerSecond) {
    ++seconds;
    microseconds = 0;
  }
  std::int64_t days = floorDivide(seconds, 86400);
  std::int64_t secondOfDay = seconds - days * 86400;
  CivilDate date = civilFromDays(days + kDaysFrom1970To2001);
  if (date.year < 1 || date.year > 9999)
    raise(PyExc_OverflowError, where() + ": the date lies outside the years 1 to 9999 that datetime holds");
  return checked(PyDateTimeAPI->DateTime_FromDateAndTime(
      static_cast<int>(date.year), static_cast<int>(date.month), static_cast<int>(date.day),
      static_cast<int>(secondOfDay / 3600), static_cast<int>(secondOfDay / 60 % 60), static_cast<int>(secondOfDay % 60),
      static_cast<int>(microseconds), PyDateTime_TimeZone_UTC, PyDateTimeAPI->DateTimeType));
}

// --- Python to value ------------------------------------------------------

// Lets other Python threads run until it goes. Nothing of Python may be
// touched meanwhile.
class GilReleased {
 public:
  GilReleased() : state_(PyEval_SaveThread()) {}
  ~GilReleased() { PyEval_RestoreThread(state_); }
  GilReleased(const GilReleased&) = delete;
  GilReleased& operator=(const GilReleased&) = delete;

 private:
  PyThreadState* state_;
};

class ToValue {
 public:
  ToValue(const std::string& where, ObjectsByValue* objects) : where_(where), objects_(objects) {}

  Value convert(PyObject* root) {
    if (PyUnicode_CheckExact(root)) {
      if (PyUnicode_READY(root) < 0) throw PythonErrorSet{};
      if (PyUnicode_GET_LENGTH(root) >= kLongText) return longStringValue(root);
    }
    bool faithful = true;
    Ref container = containerOf(root, faithful);
    if (!container) return leaf(root, /*inside=*/false, faithful);
    push(Ref::borrow(root), std::move(container), faithful, /*shared=*/true);
    while (true) {
      Frame& top = stack_.back();
      if (top.shape == Shape::kList) readPlainItems(top);
      Ref item = nextItem(top);
      if (!item) {
        Value done = finish();
        if (stack_.empty()) return done;
        add(stack_.back(), std::move(done));
        continue;
      }
      // Shared objects (more references than the one from this container
      // and ours) are converted once, and are where a cycle shows: every
      // cycle has an object that is reached from outside it too.
      bool shared = Py_REFCNT(item.get()) > 2;
      bool itemFaithful = true;
      Ref itemContainer = containerOf(item.get(), itemFaithful);
      if (!itemContainer) {
        Value value = leaf(item.get(), /*inside=*/true, itemFaithful);
        top.faithful = top.faithful && itemFaithful;
        add(top, std::move(value));
        continue;
      }
      if (shared) {
        if (const Seen* seen = seen_.find(item.get())) {
          if (seen->inProgress) raise(PyExc_ValueError, path() + ": the " + typeName(item.get()) + " contains itself");
          top.faithful = top.faithful && seen->faithful;
          add(top, Value(seen->value));
          continue;
        }
      }
      push(std::move(item), std::move(itemContainer), itemFaithful, shared);
    }
  }

 private:
  enum class Shape : std::uint8_t { kList, kRecord };

  struct Frame {
    Ref original;   // the caller's object
    Ref container;  // what is read: the original, or a list or dict made from it
    Shape shape = Shape::kList;
    bool faithful = true;
    bool shared = false;
    Py_ssize_t position = 0;  // the next item, or PyDict_Next's place
    Py_ssize_t dictSize = 0;  // to notice a dict that changes while it is read
    Ref key;                  // the key of the item being converted
    Value keyValue;
    std::variant<ListBuilder, RecordBuilder> builder;
  };

  struct Seen {
    Value value;  // no value while the object is being converted
    bool inProgress = true;
    bool faithful = false;
  };

  // The list, tuple or dict to read when `object` is a list or a record,
  // else nothing. Any other sequence is read through a list made from it,
  // any other mapping through a dict.
  Ref containerOf(PyObject* object, bool& faithful) {
    if (PyUnicode_Check(object) || PyLong_Check(object) || PyFloat_Check(object) || PyBytes_Check(object) ||
        PyByteArray_Check(object) || object == Py_None)
      return {};
    if (PyList_Check(object)) {
      faithful = faithful && PyList_CheckExact(object);
      return Ref::borrow(object);
    }
    if (PyTuple_Check(object)) {
      faithful = false;  // comes back as a list
      return Ref::borrow(object);
    }
    if (PyDict_Check(object)) {
      faithful = faithful && PyDict_CheckExact(object);
      return Ref::borrow(object);
    }
    if (PyDateTime_Check(object) || PyMemoryView_Check(object) || isNull(object) || isDescriptor(object) ||
        isIndexSet(object) || isInstance(object, imported.pathLike))
      return {};
    if (isInstance(object, imported.mapping)) {
      faithful = false;
      Ref dict = Ref::steal(checked(PyDict_New()));
      if (PyDict_Merge(dict.get(), object, 1) < 0) throw PythonErrorSet{};
      return dict;
    }
    if (isInstance(object, imported.sequence)) {
      faithful = false;
      return Ref::steal(checked(PySequence_List(object)));
    }
    return {};
  }

  void push(Ref original, Ref container, bool faithful, bool shared) {
    if (shared) {
      bool added = false;
      seen_.insert(original.get(), added);
    }
    PyObject* read = container.get();
    Frame& frame = stack_.emplace_back();
    frame.original = std::move(original);
    frame.container = std::move(container);
    frame.shape = PyDict_Check(read) ? Shape::kRecord : Shape::kList;
    frame.faithful = faithful;
    frame.shared = shared;
    if (frame.shape == Shape::kRecord) {
      frame.dictSize = PyDict_GET_SIZE(read);
      frame.builder.emplace<RecordBuilder>(static_cast<std::size_t>(frame.dictSize));
    } else {
      frame.builder.emplace<ListBuilder>(static_cast<std::size_t>(Py_SIZE(read)));
    }
  }

  // A text this long is copied without the GIL.
  static constexpr Py_ssize_t kLongText = Py_ssize_t{1} << 20;

  // Copies a long text without the GIL, so that other threads run
  // meanwhile (a copy that fills fresh memory waits on the kernel for every
  // page of it): a str never changes, and the caller's reference keeps this
  // one alive.
  static Value longStringValue(PyObject* text) {
    bool faithful = true;
    GilReleased released;
    return longReadyStringValue(text, faithful);
  }

  // The value of a plain leaf (an exact str, float or int, a bool, None),
  // or false for anything else. Runs no Python code and calls nothing that
  // needs the GIL, so that helper threads use it too: a str that is not
  // ready, and an int that does not fit, are left to the general path,
  // which readies the one and names the place of the other.
  static bool plainLeaf(PyObject* item, Value& out, bool& faithful) {
    PyTypeObject* type = Py_TYPE(item);
    if (type == &PyUnicode_Type) {
      if (!PyUnicode_IS_READY(item)) return false;
      out = readyStringValue(item, faithful);
    } else if (type == &PyFloat_Type) {
      out = Value::real(PyFloat_AS_DOUBLE(item));
    } else if (type == &PyLong_Type) {
      int overflow = 0;
      long long value = PyLong_AsLongLongAndOverflow(item, &overflow);
      if (overflow != 0) return false;
      out = Value::integer(value);
    } else if (type == &PyBool_Type) {
      out = Value::boolean(item == Py_True);
    } else if (item == Py_None) {
      out = Value::null();
    } else {
      return false;
    }
    return true;
  }

  // The value of a plain item: a plain leaf, or a list or tuple of them (a
  // row of a table), or false. `keepsRow` tells whether the item is a list
  // that converts back to an equal list, and so may stand for its value in
  // the result. As plainLeaf, fit for helper threads.
  static bool plainItem(PyObject* item, Value& out, bool& faithful, bool& keepsRow) {
    keepsRow = false;
    if (plainLeaf(item, out, faithful)) return true;
    PyTypeObject* type = Py_TYPE(item);
    if (type != &PyList_Type && type != &PyTuple_Type) return false;
    const Py_ssize_t size = PySequence_Fast_GET_SIZE(item);
    PyObject** items = PySequence_Fast_ITEMS(item);
    for (Py_ssize_t i = 0; i < size; ++i) {
      PyTypeObject* itemType = Py_TYPE(items[i]);
      bool plain = itemType == &PyUnicode_Type || itemType == &PyFloat_Type || itemType == &PyLong_Type ||
                   itemType == &PyBool_Type || items[i] == Py_None;
      if (!plain) return false;  // a nested row: the general path takes it, and builds nothing twice
    }
    ListBuilder builder(static_cast<std::size_t>(size));
    bool rowFaithful = type == &PyList_Type;
    Value leafValue;
    for (Py_ssize_t i = 0; i < size; ++i) {
      if (!plainLeaf(items[i], leafValue, rowFaithful)) return false;  // the general path reads it again
      builder.append(std::move(leafValue));
    }
    out = builder.build();
    keepsRow = rowFaithful;
    faithful = faithful && rowFaithful;
    return true;
  }

  // Lists at least this long have their plain items read by several threads,
  // in chunks of this many items.
  static constexpr Py_ssize_t kParallelItems = Py_ssize_t{1} << 15;
  static constexpr Py_ssize_t kChunkItems = Py_ssize_t{1} << 12;

  // Reads the run of plain items straight from the list or tuple: the
  // commonest case by far. Since no Python code runs meanwhile, the
  // container cannot change and the items need no reference of their own;
  // and a row of plain leaves can take part in no cycle, so it needs no
  // frame either.
  void readPlainItems(Frame& frame) {
    PyObject* container = frame.container.get();
    const Py_ssize_t size = PySequence_Fast_GET_SIZE(container);
    PyObject** items = PySequence_Fast_ITEMS(container);
    auto& builder = std::get<ListBuilder>(frame.builder);
    Py_ssize_t i = frame.position;
    if (size - i >= kParallelItems && conversionThreads() > 1) i = readPlainItemsInParallel(frame, items, i, size);
    Value value;
    for (; i < size; ++i) {
      bool keepsRow = false;
      if (!plainItem(items[i], value, frame.faithful, keepsRow)) break;
      if (keepsRow && objects_ != nullptr) objects_->remember(value.ifList(), items[i]);
      builder.append(std::move(value));
    }
    frame.position = i;
  }

  // Reads plain items from `from` on in chunks, on several threads while
  // this one keeps the GIL, and appends them in order up to the first item
  // that is not plain. Gives the place of that item (or `size`).
  Py_ssize_t readPlainItemsInParallel(Frame& frame, PyObject** items, Py_ssize_t from, Py_ssize_t size) {
    struct Chunk {
      std::vector<Value> values;
      std::vector<std::pair<const void*, PyObject*>> rows;  // lists that stand for their values
      bool faithful = true;
    };
    const auto chunks = static_cast<std::size_t>((size - from + kChunkItems - 1) / kChunkItems);
    std::vector<Chunk> done(chunks);
    // Chunks after one that stops early are not needed.
    std::atomic<std::size_t> firstStopped{chunks};
    forEachChunk(chunks, [&](std::size_t k) {
      if (k > firstStopped.load(std::memory_order_relaxed)) return;
      const Py_ssize_t begin = from + static_cast<Py_ssize_t>(k) * kChunkItems;
      const Py_ssize_t end = std::min(begin + kChunkItems, size);
      Chunk& chunk = done[k];
      chunk.values.reserve(static_cast<std::size_t>(end - begin));
      Value value;
      for (Py_ssize_t i = begin; i < end; ++i) {
        bool keepsRow = false;
        if (!plainItem(items[i], value, chunk.faithful, keepsRow)) {
          std::size_t stopped = firstStopped.load(std::memory_order_relaxed);
          while (k < stopped && !firstStopped.compare_exchange_weak(stopped, k, std::memory_order_relaxed)) {
          }
          return;
        }
        if (keepsRow) chunk.rows.emplace_back(value.ifList(), items[i]);
        chunk.values.push_back(std::move(value));
      }
    });
    auto& builder = std::get<ListBuilder>(frame.builder);
    Py_ssize_t position = from;
    for (std::size_t k = 0; k < chunks; ++k) {
      Chunk& chunk = done[k];
      for (Value& value : chunk.values) builder.append(std::move(value));
      if (objects_ != nullptr)
        for (auto& [identity, row] : chunk.rows) objects_->remember(identity, row);
      frame.faithful = frame.faithful && chunk.faithful;
      position += static_cast<Py_ssize_t>(chunk.values.size());
      if (position < std::min(from + static_cast<Py_ssize_t>(k + 1) * kChunkItems, size)) break;
    }
    return position;
  }

  // The frame's next item, or nothing at its end. A list is read by index
  // with its size read again each time, so that Python code run by a
  // conversion (a __fspath__, a tzinfo) may change it without harm.
  Ref nextItem(Frame& frame) {
    PyObject* container = frame.container.get();
    if (frame.shape == Shape::kList) {
      if (PyList_Check(container)) {
        if (frame.position >= PyList_GET_SIZE(container)) return {};
        return Ref::borrow(PyList_GET_ITEM(container, frame.position++));
      }
      if (frame.position >= PyTuple_GET_SIZE(container)) return {};
      return Ref::borrow(PyTuple_GET_ITEM(container, frame.position++));
    }
    if (PyDict_GET_SIZE(container) != frame.dictSize)
      raise(PyExc_RuntimeError, path() + ": a dict changed size while it was converted");
    PyObject* key = nullptr;
    PyObject* value = nullptr;
    if (!PyDict_Next(container, &frame.position, &key, &value)) return {};
    frame.key = Ref::borrow(key);
    if (!PyUnicode_Check(key)) raise(PyExc_TypeError, path() + ": a record's keys are str, not " + typeName(key));
    bool keyFaithful = PyUnicode_CheckExact(key);
    frame.keyValue = stringValue(key, keyFaithful);
    frame.faithful = frame.faithful && keyFaithful;
    return Ref::borrow(value);
  }

  static void add(Frame& frame, Value value) {
    if (frame.shape == Shape::kList)
      std::get<ListBuilder>(frame.builder).append(std::move(value));
    else
      std::get<RecordBuilder>(frame.builder).set(frame.keyValue, std::move(value));
  }

  // Builds the top frame's value and pops it.
  Value finish() {
    Frame& frame = stack_.back();
    Value done = frame.shape == Shape::kList ? std::get<ListBuilder>(frame.builder).build()
                                             : std::get<RecordBuilder>(frame.builder).build();
    if (frame.faithful && objects_ != nullptr)
      objects_->remember(done.isList() ? static_cast<const void*>(done.ifList()) : done.ifRecord(),
                         frame.original.get());
    if (frame.shared) {
      Seen* seen = seen_.find(frame.original.get());
      seen->value = done;
      seen->inProgress = false;
      seen->faithful = frame.faithful;
    }
    bool faithful = frame.faithful;
    stack_.pop_back();
    if (!stack_.empty()) stack_.back().faithful = stack_.back().faithful && faithful;
    return done;
  }

  Value leaf(PyObject* object, bool inside, bool& faithful) {
    if (PyUnicode_Check(object)) {
      if (PyUnicode_CheckExact(object)) return stringValue(object, faithful);
      faithful = false;
      if (isUrl(object)) return urlValue(object);
      return stringValue(object, faithful);
    }
    if (PyFloat_CheckExact(object)) return Value::real(PyFloat_AS_DOUBLE(object));
    if (PyLong_Check(object)) {
      if (PyBool_Check(object)) return Value::boolean(object == Py_True);
      faithful = faithful && PyLong_CheckExact(object);
      return integerValue(object);
    }
    if (object == Py_None) return inside ? Value::null() : Value();
    if (PyFloat_Check(object)) {
      faithful = false;
      return Value::real(PyFloat_AS_DOUBLE(object));
    }
    if (PyBytes_Check(object)) {
      faithful = faithful && PyBytes_CheckExact(object);
      return Value::data({reinterpret_cast<const std::uint8_t*>(PyBytes_AS_STRING(object)),
                          static_cast<std::size_t>(PyBytes_GET_SIZE(object))});
    }
    if (PyByteArray_Check(object) || PyMemoryView_Check(object)) {
      faithful = false;  // comes back as bytes
      return bufferValue(object);
    }
    if (PyDateTime_Check(object)) {
      faithful = false;  // comes back in UTC
      return Value::date({absoluteTimeOf(object, [this] { return path(); })});
    }
    if (isNull(object)) {
      faithful = false;  // comes back as None
      return Value::null();
    }
    if (isDescriptor(object)) return Value::descriptor(descriptorType(object), descriptorBytes(object));
    if (isIndexSet(object)) {
      std::span<const std::uint64_t> indexes = indexSetIndexes(object);
      return Value::indexSet({indexes.begin(), indexes.end()});
    }
    if (isInstance(object, imported.pathLike)) {
      faithful = false;
      return pathValue(object);
    }
    if (PyIndex_Check(object)) {
      Ref number = Ref::steal(PyNumber_Index(object));
      if (number) {
        faithful = false;
        return integerValue(number.get());
      }
      PyErr_Clear();
    }
    raise(PyExc_TypeError,
          path() + ": " + typeName(object) + " is not a kind of value that quorlane takes (help(quorlane) lists them)");
  }

  Value integerValue(PyObject* number) {
    int overflow = 0;
    long long value = PyLong_AsLongLongAndOverflow(number, &overflow);
    if (overflow == 0) {
      if (value == -1 && PyErr_Occurred()) throw PythonErrorSet{};
      return Value::integer(value);
    }
    if (overflow > 0) {
      unsigned long long large = PyLong_AsUnsignedLongLong(number);
      if (!PyErr_Occurred()) return Value::unsignedInteger(large);
      PyErr_Clear();
    }
    raise(PyExc_OverflowError,
          path() + ": " + reprOf(number) + " does not fit in 64 bits (integers run from -2**63 to 2**64 - 1)");
  }

  Value bufferValue(PyObject* object) {
    Py_buffer view;
    if (PyObject_GetBuffer(object, &view, PyBUF_ANY_CONTIGUOUS) == 0) {
      Value data = Value::data({static_cast<const std::uint8_t*>(view.buf), static_cast<std::size_t>(view.len)});
      PyBuffer_Release(&view);
      return data;
    }
    // A memoryview of scattered memory: its bytes, gathered.
    PyErr_Clear();
    Ref bytes = Ref::steal(checked(PyObject_CallMethod(object, "tobytes", nullptr)));
    if (!PyBytes_Check(bytes.get())) raise(PyExc_TypeError, path() + ": tobytes() gave no bytes");
    return Value::data({reinterpret_cast<const std::uint8_t*>(PyBytes_AS_STRING(bytes.get())),
                        static_cast<std::size_t>(PyBytes_GET_SIZE(bytes.get()))});
  }

  Value urlValue(PyObject* text) {
    Py_ssize_t size = 0;
    const char* bytes = PyUnicode_AsUTF8AndSize(text, &size);
    if (bytes == nullptr) PyErr_Clear();  // a lone surrogate: no URL
    Value url = bytes != nullptr ? Url::withString({bytes, static_cast<std::size_t>(size)}) : Value();
    if (url.isNothing()) raise(PyExc_ValueError, path() + ": " + reprOf(text) + " is not a valid URL");
    return url;
  }

  // The file URL of a path, its bytes as the file system spells them.
  Value pathValue(PyObject* pathLike) {
    Ref path = Ref::steal(checked(PyOS_FSPath(pathLike)));
    Ref bytes =
        PyBytes_Check(path.get()) ? std::move(path) : Ref::steal(checked(PyUnicode_EncodeFSDefault(path.get())));
    std::string_view text(PyBytes_AS_STRING(bytes.get()), static_cast<std::size_t>(PyBytes_GET_SIZE(bytes.get())));
    Value url = Url::fileUrlWithPath(text);
    if (url.isNothing()) raise(PyExc_ValueError, this->path() + ": " + reprOf(pathLike) + " has no file URL");
    return url;
  }

  // Where the conversion stands, as `where_` and the subscripts that lead
  // there: "argument 1[2]['when']".
  std::string path() const {
    std::string out = where_;
    for (const Frame& frame : stack_) {
      if (frame.shape == Shape::kRecord) {
        if (frame.key) out += "[" + reprOf(frame.key.get()) + "]";
      } else {
        out += "[" + std::to_string(frame.position - 1) + "]";
      }
    }
    return out;
  }

  const std::string& where_;
  ObjectsByValue* objects_;
  std::vector<Frame> stack_;
  PointerMap<Seen> seen_;
};

// --- value to Python ------------------------------------------------------

// Turns the collector off while a result is built: the result holds no
// cycle, and the collector would otherwise walk the young lists of a large
// result over and over as they are made.
class CollectorPause {
 public:
  CollectorPause() : wasEnabled_(PyGC_Disable() == 1) {}
  ~CollectorPause() {
    if (wasEnabled_) PyGC_Enable();
  }
  CollectorPause(const CollectorPause&) = delete;
  CollectorPause& operator=(const CollectorPause&) = delete;

 private:
  bool wasEnabled_;
};

// Recent str objects by their text. A result's columns repeat themselves
// (a customer, a city, a status on every row) and its records share their
// keys: each repeat costs a look-up here instead of a new str.
//
// The cache holds no references: every object it gives out goes into the
// result being built, which keeps it alive for as long as the cache lives
// (one conversion; a conversion that fails uses it no more). Holding one
// would cost a write to each object that a new one pushes out, long after
// it left the processor's cache.
template <std::size_t kSlots, bool kIntern>
class StringCache {
 public:
  // Texts up to this long are cached; longer ones seldom repeat.
  static constexpr std::size_t kLongest = 32;

  StringCache() = default;
  StringCache(const StringCache&) = delete;
  StringCache& operator=(const StringCache&) = delete;

  // A new reference to a str of the text, which the caller puts into the
  // result.
  PyObject* get(std::string_view text) {
    if (text.size() > kLongest) return stringObject(text);
    Slot& slot = slots_[hash(text) & (kSlots - 1)];
    if (slot.object != nullptr && slot.size == text.size() && std::memcmp(slot.text, text.data(), text.size()) == 0)
      return Py_NewRef(slot.object);
    PyObject* object = stringObject(text);
    if constexpr (kIntern) PyUnicode_InternInPlace(&object);
    slot.object = object;
    slot.size = static_cast<std::uint8_t>(text.size());
    std::memcpy(slot.text, text.data(), text.size());
    return object;
  }

 private:
  struct Slot {
    PyObject* object = nullptr;
    std::uint8_t size = 0;
    char text[kLongest];
  };

  // Reads the text in loads of a fixed size only, which may overlap: a copy
  // of a variable number of bytes into a word would make the processor wait
  // for the bytes stored before it could load the word.
  static std::size_t hash(std::string_view text) {
    const char* bytes = text.data();
    const std::size_t size = text.size();
    auto word = [](const char* at) {
      std::uint64_t w;
      std::memcpy(&w, at, 8);
      return w;
    };
    auto half = [](const char* at) {
      std::uint32_t w;
      std::memcpy(&w, at, 4);
      return std::uint64_t{w};
    };
    std::uint64_t h = 0x9E3779B97F4A7C15ULL ^ size;
    std::uint64_t tail = 0;
    if (size >= 8) {
      for (std::size_t i = 0; i + 8 < size; i += 8) h = (h ^ word(bytes + i)) * 0xFF51AFD7ED558CCDULL;
      tail = word(bytes + size - 8);
    } else if (size >= 4) {
      tail = (half(bytes) << 32) | half(bytes + size - 4);
    } else if (size > 0) {
      auto byte = [&](std::size_t i) { return std::uint64_t{static_cast<unsigned char>(bytes[i])}; };
      tail = (byte(0) << 16) | (byte(size / 2) << 8) | byte(size - 1);
    }
    h = (h ^ tail) * 0xC4CEB9FE1A85EC53ULL;
    return static_cast<std::size_t>(h ^ (h >> 29));
  }

  std::array<Slot, kSlots> slots_;
};

// Record keys are interned, as Python's own dicts of names are.
using KeyCache = StringCache<128, true>;
using TextCache = StringCache<4096, false>;

class ToPython {
 public:
  explicit ToPython(ObjectsByValue* objects) : objects_(objects) {}

  PyObject* convert(const Value& root) {
    if (!root.isList() && !root.isRecord()) return leaf(root, /*inside=*/false);
    CollectorPause pause;
    texts_ = std::make_unique<TextCache>();
    keys_ = std::make_unique<KeyCache>();
    // Rows found among the caller's objects are looked up all over the
    // index: fetch their slots some items ahead. The objects themselves are
    // not touched, since the index hands over its references.
    const bool lookAhead = objects_ != nullptr && !objects_->empty();
    constexpr std::size_t kSlotDistance = 16;
    Ref result = Ref::steal(make(root));
    stack_.push_back(frameFor(root, result.get()));
    while (!stack_.empty()) {
      Frame& top = stack_.back();
      if (top.next == top.size) {
        stack_.pop_back();
        continue;
      }
      std::size_t i = top.next++;
      if (lookAhead && top.items != nullptr) {
        if (i + kSlotDistance < top.size && isContainer(top.items[i + kSlotDistance]))
          objects_->prefetchSlot(identityOf(top.items[i + kSlotDistance]));
      }
      const Value& item = top.entries != nullptr ? top.entries[i].value : top.items[i];
      if (!item.isList() && !item.isRecord()) {
        place(top, i, leaf(item, /*inside=*/true));
        continue;
      }
      const void* identity = identityOf(item);
      if (PyObject* known = objects_ != nullptr ? objects_->take(identity) : nullptr) {
        place(top, i, known);
        continue;
      }
      PyObject* child = make(item);
      // The parent holds the child from here on; the child's frame fills it.
      place(top, i, child);
      // Only a container that holds containers is worth remembering: one
      // shared in many places is what could make a result grow past all
      // bounds, and a plain row shared in many places costs a copy each.
      if (objects_ != nullptr && !top.remembered && stack_.size() > 1) {
        objects_->remember(top.identity, top.object);
        top.remembered = true;
      }
      stack_.push_back(frameFor(item, child));
    }
    return result.release();
  }

 private:
  struct Frame {
    PyObject* object;  // the list or dict being filled, held by its parent or the caller
    const void* identity;
    const Value* items = nullptr;
    const Record::Entry* entries = nullptr;
    std::size_t size = 0;
    std::size_t next = 0;
    bool remembered = false;
  };

  static bool isContainer(const Value& value) { return value.isList() || value.isRecord(); }

  static const void* identityOf(const Value& container) {
    if (const List* list = container.ifList()) return list;
    return container.ifRecord();
  }

  static PyObject* make(const Value& container) {
    if (const List* list = container.ifList()) return checked(PyList_New(static_cast<Py_ssize_t>(list->size())));
    return checked(PyDict_New());
  }

  static Frame frameFor(const Value& container, PyObject* object) {
    if (const List* list = container.ifList()) return Frame{object, list, list->begin(), nullptr, list->size()};
    const Record* record = container.ifRecord();
    return Frame{object, record, nullptr, record->begin(), record->size()};
  }

  // Puts `child` (a new reference, which this takes) at place `i` of the
  // frame's object.
  void place(Frame& frame, std::size_t i, PyObject* child) {
    if (frame.entries == nullptr) {
      PyList_SET_ITEM(frame.object, static_cast<Py_ssize_t>(i), child);
      return;
    }
    Ref value = Ref::steal(child);
    Ref key = Ref::steal(keys_->get(*frame.entries[i].key.ifString()));
    if (PyDict_SetItem(frame.object, key.get(), value.get()) < 0) throw PythonErrorSet{};
  }

  PyObject* leaf(const Value& value, bool inside) {
    if (value.isString()) {
      std::string_view text = *value.ifString();
      return texts_ != nullptr ? texts_->get(text) : stringObject(text);
    }
    if (std::optional<Number> number = value.ifNumber()) {
      switch (number->kind()) {
        case NumberKind::kSigned: return checked(PyLong_FromLongLong(number->signedPayload()));
        case NumberKind::kUnsigned: return checked(PyLong_FromUnsignedLongLong(number->unsignedPayload()));
        case NumberKind::kReal: return checked(PyFloat_FromDouble(number->realPayload()));
        case NumberKind::kBoolean: return PyBool_FromLong(number->boolValue());
      }
    }
    if (value.isNull()) return Py_NewRef(inside ? Py_None : valueTypes().null);
    if (value.isNothing()) return Py_NewRef(Py_None);
    if (std::optional<Date> date = value.ifDate()) return datetimeObject(date->absoluteTime, [this] { return path(); });
    if (const Url* url = value.ifUrl()) return checked(newUrl(url->absoluteString()));
    if (const Data* data = value.ifData())
      return checked(PyBytes_FromStringAndSize(reinterpret_cast<const char*>(data->bytes().data()),
                                               static_cast<Py_ssize_t>(data->size())));
    if (const Descriptor* descriptor = value.ifDescriptor())
      return checked(newDescriptor(descriptor->type(), descriptor->bytes()));
    if (const IndexSet* indexSet = value.ifIndexSet()) return checked(newIndexSet(indexSet->indexes()));
    raise(PyExc_SystemError, path() + ": a value of an unknown kind");
  }

  // "result[2]['when']", for messages.
  std::string path() const {
    std::string out = "result";
    for (const Frame& frame : stack_) {
      if (frame.next == 0) continue;
      if (frame.entries != nullptr) {
        std::string_view key = *frame.entries[frame.next - 1].key.ifString();
        Ref text = Ref::steal(PyUnicode_DecodeUTF8(key.data(), static_cast<Py_ssize_t>(key.size()), "surrogatepass"));
        if (!text) PyErr_Clear();
        out += "[" + (text ? reprOf(text.get()) : std::string("?")) + "]";
      } else {
        out += "[" + std::to_string(frame.next - 1) + "]";
      }
    }
    return out;
  }

  ObjectsByValue* objects_;
  std::vector<Frame> stack_;
  // Made only for a container result: they are too big to set up for a
  // lone value.
  std::unique_ptr<KeyCache> keys_;
  std::unique_ptr<TextCache> texts_;
};

}  // namespace

// --- ObjectsByValue ---------------------------------------------------------

ObjectsByValue::~ObjectsByValue() {
  for (auto& [identity, object] : pending_) Py_DECREF(object);
  index_.forEach([](std::uintptr_t entry) {
    if ((entry & kHandedOver) == 0) Py_DECREF(reinterpret_cast<PyObject*>(entry));
  });
}

void ObjectsByValue::remember(const void* identity, PyObject* object) {
  pending_.emplace_back(identity, Py_NewRef(object));
}

void ObjectsByValue::buildIndex() {
  index_.reserve(index_.size() + pending_.size());
  constexpr std::size_t kDistance = 16;  // slots asked for ahead of their insert
  for (std::size_t k = 0; k < pending_.size(); ++k) {
    if (k + kDistance < pending_.size()) index_.prefetch(pending_[k + kDistance].first);
    auto& [key, object] = pending_[k];
    bool added = false;
    std::uintptr_t& slot = index_.insert(key, added);
    if (added)
      slot = reinterpret_cast<std::uintptr_t>(object);
    else
      Py_DECREF(object);  // one object per value is enough
  }
  pending_.clear();
}

PyObject* ObjectsByValue::take(const void* identity) {
  if (!pending_.empty()) buildIndex();
  std::uintptr_t* entry = index_.find(identity);
  if (entry == nullptr) return nullptr;
  auto* object = reinterpret_cast<PyObject*>(*entry & ~kHandedOver);
  if ((*entry & kHandedOver) != 0) return Py_NewRef(object);
  *entry |= kHandedOver;
  return object;
}

// --- entry points -----------------------------------------------------------

bool initializeConversions() {
  PyDateTime_IMPORT;
  if (PyDateTimeAPI == nullptr) return false;
  auto attribute = [](const char* module, const char* name) -> PyObject* {
    PyObject* imported = PyImport_ImportModule(module);
    if (imported == nullptr) return nullptr;
    PyObject* value = PyObject_GetAttrString(imported, name);
    Py_DECREF(imported);
    return value;
  };
  imported.mapping = attribute("collections.abc", "Mapping");
  imported.sequence = attribute("collections.abc", "Sequence");
  imported.pathLike = attribute("os", "PathLike");
  return imported.mapping != nullptr && imported.sequence != nullptr && imported.pathLike != nullptr;
}

Value toValue(PyObject* object, const std::string& where, ObjectsByValue* objects) {
  return ToValue(where, objects).convert(object);
}

PyObject* toPython(const Value& value, ObjectsByValue* objects) { return ToPython(objects).convert(value); }

namespace {

// A keyword argument's number: an int (a bool is one), anything with
// __index__, or a float cut toward zero.
std::int64_t keywordInteger(PyObject* object, const std::string& where, bool isUnsigned, std::uint64_t& unsignedOut) {
  auto outOfRange = [&] {
    raise(PyExc_OverflowError, where + ": " + reprOf(object) + " is out of range for " +
                                   (isUnsigned ? "an unsigned 64-bit integer" : "a 64-bit integer"));
  };
  if (PyFloat_Check(object)) {
    double d = std::trunc(PyFloat_AS_DOUBLE(object));  // a real is cut toward zero
    if (std::isnan(d)) raise(PyExc_ValueError, where + ": nan is not an integer");
    bool fits = isUnsigned ? (d >= 0 && d < 0x1p64) : (d >= -0x1p63 && d < 0x1p63);
    if (!fits) outOfRange();
    if (isUnsigned) unsignedOut = static_cast<std::uint64_t>(d);
    return static_cast<std::int64_t>(d);
  }
  Ref number;
  if (PyLong_Check(object)) {
    number = Ref::borrow(object);
  } else if (PyIndex_Check(object)) {
    number = Ref::steal(checked(PyNumber_Index(object)));
  } else {
    raise(PyExc_TypeError, where + ": expected an int, got " + typeName(object));
  }
  int overflow = 0;
  long long value = PyLong_AsLongLongAndOverflow(number.get(), &overflow);
  if (value == -1 && PyErr_Occurred()) throw PythonErrorSet{};
  if (!isUnsigned) {
    if (overflow != 0) outOfRange();
    return value;
  }
  if (overflow < 0 || (overflow == 0 && value < 0)) outOfRange();
  if (overflow == 0) {
    unsignedOut = static_cast<std::uint64_t>(value);
    return value;
  }
  unsigned long long large = PyLong_AsUnsignedLongLong(number.get());
  if (PyErr_Occurred()) {
    PyErr_Clear();
    outOfRange();
  }
  unsignedOut = large;
  return 0;
}

}  // namespace

std::int64_t toInteger(PyObject* object, const std::string& where) {
  std::uint64_t unused = 0;
  return keywordInteger(object, where, /*isUnsigned=*/false, unused);
}

std::uint64_t toUnsignedInteger(PyObject* object, const std::string& where) {
  std::uint64_t value = 0;
  keywordInteger(object, where, /*isUnsigned=*/true, value);
  return value;
}

bool toBoolean(PyObject* object, const std::string& where) {
  if (PyBool_Check(object)) return object == Py_True;
  if (PyFloat_Check(object)) return Number::fromReal(PyFloat_AS_DOUBLE(object)).boolValue();
  if (PyLong_Check(object) || PyIndex_Check(object)) {
    Ref number = Ref::steal(checked(PyNumber_Index(object)));
    int truth = PyObject_IsTrue(number.get());
    if (truth < 0) throw PythonErrorSet{};
    return truth == 1;
  }
  raise(PyExc_TypeError, where + ": expected a bool, got " + typeName(object));
}

}  // namespace quorlane::python
