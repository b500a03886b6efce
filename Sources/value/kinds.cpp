// Kinds: a value's kind and its name, and the accessors, the `ifX` that give
// nothing for another kind and the checked `asX` that throw.
#include <optional>
#include <string_view>

#include "quorlane/Value.h"
#include "value/heap.h"

namespace quorlane {

// Names the kinds and gives `Value` its typed accessors. An `ifX` forwards to the body in
// `Access`, which tests the handle's tag; an `asX` passes that result through `checked`, which
// throws `BadKind` with the expected and the actual kind when there is none. Nothing is converted
// from one kind to another.
std::string_view toString(Kind kind) {
  switch (kind) {
    case Kind::kNothing: return "no value";
    case Kind::kNull: return "null";
    case Kind::kList: return "list";
    case Kind::kRecord: return "record";
    case Kind::kString: return "string";
    case Kind::kNumber: return "number";
    case Kind::kDate: return "date";
    case Kind::kUrl: return "URL";
    case Kind::kData: return "data";
    case Kind::kDescriptor: return "descriptor";
    case Kind::kIndexSet: return "index set";
  }
  // Reached only by a number outside the enumerators; with no default case, compilers can warn
  // when a new kind lacks a name.
  return "value";
}

using detail::Access;

Kind Value::kind() const { return Access::kind(*this); }

const List* Value::ifList() const { return Access::ifList(*this); }
const Record* Value::ifRecord() const { return Access::ifRecord(*this); }
// An inline string's view points into this handle itself, so it must not outlive the handle, even
// if a copy of the value lives on.
std::optional<std::string_view> Value::ifString() const { return Access::ifString(*this); }
std::optional<Date> Value::ifDate() const { return Access::ifDate(*this); }
const Url* Value::ifUrl() const { return Access::ifUrl(*this); }
const Data* Value::ifData() const { return Access::ifData(*this); }
const Descriptor* Value::ifDescriptor() const { return Access::ifDescriptor(*this); }
const IndexSet* Value::ifIndexSet() const { return Access::ifIndexSet(*this); }

namespace {

// For kinds with a body in a heap block: the reference leads into that block and holds only while
// some handle keeps the block alive.
template <typename T>
const T& checked(const T* p, Kind expected, Kind actual) {
  if (p == nullptr) throw BadKind(expected, actual);
  return *p;
}

// Returns by value, since the optional is a temporary of the calling accessor; for a string this
// copies the view, not the characters.
template <typename T>
T checked(const std::optional<T>& o, Kind expected, Kind actual) {
  if (!o) throw BadKind(expected, actual);
  return *o;
}

}  // namespace

const List& Value::asList() const { return checked(ifList(), Kind::kList, kind()); }
const Record& Value::asRecord() const { return checked(ifRecord(), Kind::kRecord, kind()); }
std::string_view Value::asString() const { return checked(ifString(), Kind::kString, kind()); }
Number Value::asNumber() const { return checked(ifNumber(), Kind::kNumber, kind()); }
Date Value::asDate() const { return checked(ifDate(), Kind::kDate, kind()); }
const Url& Value::asUrl() const { return checked(ifUrl(), Kind::kUrl, kind()); }
const Data& Value::asData() const { return checked(ifData(), Kind::kData, kind()); }
const Descriptor& Value::asDescriptor() const { return checked(ifDescriptor(), Kind::kDescriptor, kind()); }
const IndexSet& Value::asIndexSet() const { return checked(ifIndexSet(), Kind::kIndexSet, kind()); }

}  // namespace quorlane
