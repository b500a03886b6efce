// The value model: the kinds of value that pass between a script and the
// library.
//
// A `Value` is a 16-byte handle. Numbers, dates, the null value and short
// strings live inside the handle; every other kind is an immutable, reference-
// counted object that copies of the handle share. A default `Value` is *no
// value*, which is not the null value and never stands in a list or record.
//
// Thread safety: a value never changes once built, and the counts of shared
// objects are atomic. So threads may read, copy and drop values that share
// objects freely, each through handles of its own, and may read one handle
// (a `const Value&`) together. Writing a handle (assigning to it, moving from
// it, destroying it) while another thread reads or writes that same handle is
// a data race, as for any variable. A builder belongs to one thread at a time.
#ifndef QUORLANE_VALUE_H
#define QUORLANE_VALUE_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <exception>
#include <initializer_list>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "quorlane/Export.h"
#include "quorlane/FunctionRef.h"

namespace quorlane {

enum class Kind : std::uint8_t {
  kNothing,  // no value
  kNull,
  kList,
  kRecord,
  kString,
  kNumber,
  kDate,
  kUrl,
  kData,
  kDescriptor,
  kIndexSet,
};

// The kind's name as messages and the host's `--list` write it ("list").
QUORLANE_API std::string_view toString(Kind kind);

// What a number holds; `Number` keeps it as given.
enum class NumberKind : std::uint8_t { kSigned, kUnsigned, kReal, kBoolean };

// A number as the platform keeps one: a signed or unsigned 64-bit integer, a
// real or a boolean, read in any of the other forms by the conversions below.
class QUORLANE_API Number {
 public:
  static constexpr Number fromSigned(std::int64_t v) { return Number(NumberKind::kSigned, v); }
  static constexpr Number fromUnsigned(std::uint64_t v) { return Number(v); }
  static constexpr Number fromReal(double v) { return Number(v); }
  static constexpr Number fromBoolean(bool v) { return Number(NumberKind::kBoolean, v ? 1 : 0); }

  constexpr NumberKind kind() const { return kind_; }
  constexpr bool isReal() const { return kind_ == NumberKind::kReal; }
  constexpr bool isBoolean() const { return kind_ == NumberKind::kBoolean; }
  constexpr bool isInteger() const { return kind_ == NumberKind::kSigned || kind_ == NumberKind::kUnsigned; }

  // The raw payloads; each is meaningful only for its own kind.
  constexpr std::int64_t signedPayload() const { return i_; }
  constexpr std::uint64_t unsignedPayload() const { return u_; }
  constexpr double realPayload() const { return d_; }

  // The platform's conversions. An integer read at a narrower width keeps its
  // low bits, as a C conversion does; a real cuts toward zero and saturates at
  // the target's limits (NaN reads as 0) instead of invoking undefined
  // behaviour.
  double doubleValue() const;
  std::int32_t intValue() const;
  std::int64_t integerValue() const;
  std::uint64_t unsignedIntegerValue() const;
  bool boolValue() const;

  // Numeric order and equality across kinds: 1 == 1.0 == true. Exact, with no
  // rounding through double for large integers. NaN is unordered, equal to
  // nothing but itself (so that equality stays reflexive, as the platform's is).
  friend QUORLANE_API bool operator==(const Number& a, const Number& b);
  // -1, 0 or 1; NaN sorts before every other number.
  static int compare(const Number& a, const Number& b);

 private:
  constexpr Number(NumberKind kind, std::int64_t v) : kind_(kind), i_(v) {}
  constexpr explicit Number(std::uint64_t v) : kind_(NumberKind::kUnsigned), u_(v) {}
  constexpr explicit Number(double v) : kind_(NumberKind::kReal), d_(v) {}

  NumberKind kind_;
  union {
    std::int64_t i_;
    std::uint64_t u_;
    double d_;
  };
};

// A point in time: seconds since 2001-01-01 00:00:00 UTC (the platform's
// absolute time).
struct Date {
  double absoluteTime = 0;
  friend bool operator==(const Date&, const Date&) = default;
};

// Seconds from 1970-01-01 to 2001-01-01, the two epochs that meet here.
inline constexpr double kUnixToAbsoluteTime = 978307200.0;

class Value;
class List;
class Record;
class Url;
class Data;
class Descriptor;
class IndexSet;

namespace detail {
struct HeapObject;
// The library's one way into the private parts of the classes below (their
// storage and the handle's bits); defined with the value model's sources.
struct Access;
}  // namespace detail

class QUORLANE_API Value {
 public:
  // No value.
  constexpr Value() noexcept = default;
  // The handle's own work is inline; only shared objects' counts are
  // touched out of line.
  Value(const Value& other) noexcept {
    relocate(this, &other);
    if (isHeap(tag_)) retain();
  }
  Value(Value&& other) noexcept {
    relocate(this, &other);
    other.tag_ = Tag::kNothing;
  }
  Value& operator=(const Value& other) noexcept;
  Value& operator=(Value&& other) noexcept;
  ~Value() {
    if (isHeap(tag_)) release();
  }

  static Value null() {
    Value v;
    v.tag_ = Tag::kNull;
    return v;
  }
  // Strings hold UTF-8 text in which a lone surrogate is kept in its own
  // three-byte form (WTF-8). `string` repairs ill-formed input, replacing each
  // bad byte sequence by U+FFFD; `trustedString` takes text that is already
  // well formed and so skips the check (readers that slice a checked text use
  // it).
  static Value string(std::string_view utf8);
  static Value string(std::u16string_view utf16);
  static Value trustedString(std::string_view wellFormedUtf8);
  // A string written in place, for readers of large texts that would
  // otherwise hold the text twice: `fill` gets room for `capacity` bytes and
  // returns how many it wrote there (at most `capacity`), or nothing to give
  // up, and then no value is made. What it writes must be well-formed WTF-8.
  static Value filledString(std::size_t capacity, FunctionRef<std::optional<std::size_t>(std::span<char> room)> fill);
  static Value number(Number n);
  static Value integer(std::int64_t v) { return number(Number::fromSigned(v)); }
  static Value unsignedInteger(std::uint64_t v) { return number(Number::fromUnsigned(v)); }
  static Value real(double v) { return number(Number::fromReal(v)); }
  static Value boolean(bool v) { return number(Number::fromBoolean(v)); }
  static Value date(Date d);
  static Value data(std::span<const std::uint8_t> bytes);
  static Value descriptor(std::uint32_t type, std::span<const std::uint8_t> bytes);
  // Sorts and removes duplicates.
  static Value indexSet(std::vector<std::uint64_t> indexes);

  Kind kind() const;
  bool isNothing() const { return tag_ == Tag::kNothing; }
  bool isNull() const { return tag_ == Tag::kNull; }
  bool isList() const { return tag_ == Tag::kList; }
  bool isRecord() const { return tag_ == Tag::kRecord; }
  bool isString() const { return tag_ == Tag::kInlineString || tag_ == Tag::kHeapString; }
  bool isNumber() const { return tag_ == Tag::kNumber; }
  bool isDate() const { return tag_ == Tag::kDate; }
  bool isUrl() const { return tag_ == Tag::kUrl; }
  bool isData() const { return tag_ == Tag::kData; }
  bool isDescriptor() const { return tag_ == Tag::kDescriptor; }
  bool isIndexSet() const { return tag_ == Tag::kIndexSet; }
  // Starts loading the object behind the handle into the processor's cache
  // (a container's first items with it) and returns at once; nothing for
  // the kinds held in the handle. For walks that visit values out of memory
  // order, such as rows after a sort: fetched some steps ahead, the misses
  // overlap instead of coming one after another.
  void prefetch() const noexcept {
    if (!isHeap(tag_)) return;
    const char* start = reinterpret_cast<const char*>(object());
    __builtin_prefetch(start);
    if (tag_ == Tag::kList || tag_ == Tag::kRecord) {
      __builtin_prefetch(start + 64);
      __builtin_prefetch(start + 128);
    }
  }
  // Where the object behind the handle lies, or null for the kinds held in
  // the handle: an order for walks that visit many values in memory order.
  const void* storage() const noexcept { return isHeap(tag_) ? object() : nullptr; }

  // Whether there is a value at all (anything but no value). Not a truth
  // test: `Value::boolean(false).hasValue()` is true.
  bool hasValue() const { return !isNothing(); }

  // `ifX` gives the content when the value is of kind X (a pointer, or an
  // empty optional, otherwise); `asX` is the checked form that throws
  // `BadKind`. Neither ever converts.
  const List* ifList() const;
  const Record* ifRecord() const;
  std::optional<std::string_view> ifString() const;
  std::optional<Number> ifNumber() const;
  std::optional<Date> ifDate() const;
  const Url* ifUrl() const;
  const Data* ifData() const;
  const Descriptor* ifDescriptor() const;
  const IndexSet* ifIndexSet() const;

  const List& asList() const;
  const Record& asRecord() const;
  std::string_view asString() const;
  Number asNumber() const;
  Date asDate() const;
  const Url& asUrl() const;
  const Data& asData() const;
  const Descriptor& asDescriptor() const;
  const IndexSet& asIndexSet() const;

  // The platform's object equality (`isEqual:`): lists and records item by
  // item, strings by code units, numbers by value, dates by time, URLs by
  // their text, data and descriptors by bytes. No value equals only no value.
  friend QUORLANE_API bool operator==(const Value& a, const Value& b);

  // Whether the two handles share one object (or hold the same inline value
  // bits): what "the very same value" means for carried-over items.
  bool isSameObject(const Value& other) const;

 private:
  friend struct detail::Access;

  enum class Tag : std::uint8_t {
    kNothing = 0,
    kNull,
    kList,
    kRecord,
    kInlineString,
    kHeapString,
    kNumber,
    kDate,
    kUrl,
    kData,
    kDescriptor,
    kIndexSet,
  };
  static constexpr std::size_t kInlineCapacity = 14;

  // Puts the handle's bits from `from` at `to`, touching no count: a move
  // then forgets the source, a copy adds a reference. A handle may change
  // place by its bytes alone because nothing holds its address (an object
  // never points back at the handles that share it); a list's storage is
  // grown with realloc for the same reason.
  static void relocate(Value* to, const Value* from) noexcept {
    std::memcpy(static_cast<void*>(to), static_cast<const void*>(from), sizeof(Value));
  }
  static bool isHeap(Tag tag) {
    return tag == Tag::kList || tag == Tag::kRecord || tag == Tag::kHeapString || tag >= Tag::kUrl;
  }
  detail::HeapObject* object() const {
    detail::HeapObject* p;
    // The pointer's own bytes, kept in the handle.
    std::memcpy(&p, bytes_, sizeof(detail::HeapObject*));
    return p;
  }
  static Value adopt(Tag tag, detail::HeapObject* object);
  void retain() const;
  void release();

  // Heap kinds keep their object pointer in bytes_[0..8); numbers keep their
  // kind in aux_ and payload in bytes_[0..8); inline strings keep up to 14
  // bytes of text in bytes_ and its length in aux_.
  alignas(8) unsigned char bytes_[kInlineCapacity] = {};
  std::uint8_t aux_ = 0;
  Tag tag_ = Tag::kNothing;
};

static_assert(sizeof(Value) == 16, "a Value is two words");

// Reading a number is defined here so that loops over millions of items pay
// no call for it.
inline std::optional<Number> Value::ifNumber() const {
  if (tag_ != Tag::kNumber) return std::nullopt;
  std::uint64_t bits;
  std::memcpy(&bits, bytes_, 8);
  switch (static_cast<NumberKind>(aux_)) {
    case NumberKind::kSigned: return Number::fromSigned(static_cast<std::int64_t>(bits));
    case NumberKind::kUnsigned: return Number::fromUnsigned(bits);
    case NumberKind::kBoolean: return Number::fromBoolean(bits != 0);
    case NumberKind::kReal: {
      double d;
      std::memcpy(&d, &bits, 8);
      return Number::fromReal(d);
    }
  }
  return std::nullopt;
}

// Thrown by the `asX` accessors on a value of another kind. The operations
// themselves never let it escape: they test kinds before they look inside.
class QUORLANE_API BadKind : public std::exception {
 public:
  BadKind(Kind expected, Kind actual) : expected_(expected), actual_(actual) {}
  const char* what() const noexcept override { return "value is of another kind"; }
  Kind expected() const { return expected_; }
  Kind actual() const { return actual_; }

 private:
  Kind expected_;
  Kind actual_;
};

// An immutable list. Reached through `Value::ifList()`; built with
// `ListBuilder`.
class QUORLANE_API List {
 public:
  List(const List&) = delete;
  List& operator=(const List&) = delete;

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  const Value& operator[](std::size_t i) const { return items_[i]; }
  const Value* begin() const { return items_; }
  const Value* end() const { return items_ + size_; }
  std::span<const Value> items() const { return {items_, size_}; }

 private:
  friend struct detail::Access;
  List() = default;
  std::size_t size_ = 0;
  const Value* items_ = nullptr;
};

// Builds a list in one pass: items are appended in place and `build()` hands
// the storage over to the list without copying it. Appending is inline; only
// growing the storage calls out.
class QUORLANE_API ListBuilder {
 public:
  ListBuilder() = default;
  explicit ListBuilder(std::size_t capacity) { reserve(capacity); }
  ListBuilder(const ListBuilder&) = delete;
  ListBuilder& operator=(const ListBuilder&) = delete;
  ListBuilder(ListBuilder&& other) noexcept;
  ListBuilder& operator=(ListBuilder&& other) noexcept;
  ~ListBuilder();

  // Room for exactly `capacity` items: lists reserved at their final size
  // (most are) carry no slack.
  void reserve(std::size_t capacity) {
    if (capacity > capacity_) reallocate(capacity);
  }
  // No value cannot stand in a list: appending it appends the null value.
  void append(Value&& item) {
    if (size_ == capacity_) grow(size_ + 1);
    if (item.isNothing()) item = Value::null();
    ::new (static_cast<void*>(slots_ + size_)) Value(std::move(item));
    ++size_;
  }
  void append(const Value& item) { append(Value(item)); }
  void append(std::span<const Value> items);
  std::size_t size() const { return size_; }
  // The item appended at `index`, for builders that patch before building.
  Value& operator[](std::size_t index) { return slots_[index]; }

  // The finished list; the builder is empty afterwards.
  Value build();

 private:
  // Makes room for at least `minimum` items, doubling the room so that
  // appending one at a time costs linear time.
  void grow(std::size_t minimum);
  void reallocate(std::size_t capacity);
  detail::HeapObject* storage_ = nullptr;
  Value* slots_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

// Convenience for small lists in code and tests.
QUORLANE_API Value makeList(std::initializer_list<Value> items);

// An immutable record: string keys, one value each. Entries keep the order in
// which they were first set (the platform promises no order; keeping one
// makes output stable).
class QUORLANE_API Record {
 public:
  struct Entry {
    Value key;  // always a string
    Value value;
  };

  Record(const Record&) = delete;
  Record& operator=(const Record&) = delete;

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  std::span<const Entry> entries() const { return {entries_, size_}; }
  const Entry* begin() const { return entries_; }
  const Entry* end() const { return entries_ + size_; }
  // The value under `key`, or no value.
  Value find(std::string_view key) const;
  // The value under `key` as it stands in the record, or nullptr.
  const Value* lookup(std::string_view key) const;

 private:
  friend struct detail::Access;
  Record() = default;
  std::size_t size_ = 0;
  const Entry* entries_ = nullptr;
  // Positions of the entries in key order, for records too big to scan.
  const std::uint32_t* byKey_ = nullptr;
};

class QUORLANE_API RecordBuilder {
 public:
  RecordBuilder() = default;
  explicit RecordBuilder(std::size_t capacity) { entries_.reserve(capacity); }

  // Stores `value` under `key`, replacing an earlier value under the same key.
  // No value stands as the null value. The second form shares the storage of
  // a key that is already a string value; a key of any other kind throws
  // `BadKind` and leaves the builder as it was.
  void set(std::string_view key, Value value);
  void set(const Value& stringKey, Value value);
  std::size_t size() const { return entries_.size(); }
  Value build();

 private:
  std::size_t findIndex(std::string_view key) const;
  std::vector<Record::Entry> entries_;
};

// A parsed URL (RFC 3986). Made with `Url::withString` or
// `Url::fileUrlWithPath`.
class QUORLANE_API Url {
 public:
  Url(const Url&) = delete;
  Url& operator=(const Url&) = delete;

  // The URL that the text spells, or no value when the text is not a valid
  // URL reference (the platform's `URLWithString:`).
  static Value withString(std::string_view text);
  // A file URL for an absolute or relative path; relative paths are taken
  // from the current folder. A folder gets a trailing slash, as the platform
  // gives one, whether `isDirectory` says so or the file system does.
  static Value fileUrlWithPath(std::string_view path, std::optional<bool> isDirectory = std::nullopt);

  std::string_view absoluteString() const { return text_; }
  std::string_view scheme() const { return scheme_; }
  bool isFileUrl() const;
  // The percent-decoded path, without a trailing slash (except for "/").
  std::string path() const;
  // A URL with one more path component, percent-encoded as needed.
  Value appendingPathComponent(std::string_view component) const;

 private:
  friend struct detail::Access;
  Url() = default;
  std::string text_;
  std::string scheme_;
  std::string encodedPath_;
};

class QUORLANE_API Data {
 public:
  Data(const Data&) = delete;
  Data& operator=(const Data&) = delete;
  std::span<const std::uint8_t> bytes() const { return {bytes_, size_}; }
  std::size_t size() const { return size_; }

 private:
  friend struct detail::Access;
  Data() = default;
  std::size_t size_ = 0;
  const std::uint8_t* bytes_ = nullptr;
};

// The four-character code of a descriptor type, most significant byte first:
// fourCharCode("ldt ") == 0x6C647420.
constexpr std::uint32_t fourCharCode(const char (&code)[5]) {
  return (std::uint32_t(std::uint8_t(code[0])) << 24) | (std::uint32_t(std::uint8_t(code[1])) << 16) |
         (std::uint32_t(std::uint8_t(code[2])) << 8) | std::uint32_t(std::uint8_t(code[3]));
}
inline constexpr std::uint32_t kTypeLongDateTime = fourCharCode("ldt ");
inline constexpr std::uint32_t kTypeFileUrl = fourCharCode("furl");
inline constexpr std::uint32_t kTypeAlias = fourCharCode("alis");
inline constexpr std::uint32_t kTypeRawData = fourCharCode("tdta");

// The code written as its four characters.
QUORLANE_API std::string fourCharCodeText(std::uint32_t type);

class QUORLANE_API Descriptor {
 public:
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  std::uint32_t type() const { return type_; }
  std::span<const std::uint8_t> bytes() const { return {bytes_, size_}; }

 private:
  friend struct detail::Access;
  Descriptor() = default;
  std::uint32_t type_ = 0;
  std::size_t size_ = 0;
  const std::uint8_t* bytes_ = nullptr;
};

// An ordered set of unsigned indexes.
class QUORLANE_API IndexSet {
 public:
  IndexSet(const IndexSet&) = delete;
  IndexSet& operator=(const IndexSet&) = delete;
  std::span<const std::uint64_t> indexes() const { return {indexes_, size_}; }
  std::size_t size() const { return size_; }
  bool contains(std::uint64_t index) const;

 private:
  friend struct detail::Access;
  IndexSet() = default;
  std::size_t size_ = 0;
  const std::uint64_t* indexes_ = nullptr;
};

}  // namespace quorlane

#endif  // QUORLANE_VALUE_H
