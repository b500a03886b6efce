// Reading JSON text into values: simdjson's DOM parser for nearly every
// text (in pieces on the threads for a long top-level array), RapidJSON's
// SAX reader for the rest and as the reference.
#include "quorlane/Json.h"

#include <rapidjson/error/en.h>
#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#include <simdjson.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <system_error>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "json/fast_reading.h"
#include "json/streams.h"
#include "platform/base64.h"
#include "platform/utf8_validation.h"
#include "support/byte_scan.h"
#include "support/parallel.h"
#include "support/utf8.h"

namespace quorlane {
template <>
std::atomic<const json::detail::FastReading*>& overrideSlot<json::detail::FastReading>() {
  static std::atomic<const json::detail::FastReading*> slot{nullptr};
  return slot;
}
}  // namespace quorlane

namespace quorlane::json {

namespace {

using detail::ThrowingAllocator;

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool hexBytes(std::string_view text, std::vector<std::uint8_t>& out) {
  if (text.size() % 2 != 0) return false;
  out.reserve(text.size() / 2);
  for (std::size_t i = 0; i < text.size(); i += 2) {
    int hi = hexDigit(text[i]), lo = hexDigit(text[i + 1]);
    if (hi < 0 || lo < 0) return false;
    out.push_back(static_cast<std::uint8_t>(hi * 16 + lo));
  }
  return true;
}

// The code unit of the \uXXXX escape at `at` (which holds the backslash),
// or -1 when there is none.
long unicodeEscapeAt(std::string_view text, std::size_t at) {
  if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u') return -1;
  long unit = 0;
  for (std::size_t i = at + 2; i < at + 6; ++i) {
    int digit = hexDigit(text[i]);
    if (digit < 0) return -1;
    unit = unit * 16 + digit;
  }
  return unit;
}

bool isHighSurrogate(long unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool isLowSurrogate(long unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// RapidJSON reads a lone low surrogate escape as the surrogate's three
// bytes, but refuses a high one that no low one follows. This turns each
// such high escape into the low escape 0x400 above it, which it reads, and
// notes, for every lone surrogate escape in order, whether it was high, so
// that the strings can be mended as they arrive. The text keeps its length,
// so error offsets stay true. Every backslash in valid JSON begins an
// escape, so the escapes are found without following the quotes.
std::vector<bool> maskLoneHighSurrogates(std::string& text) {
  std::vector<bool> wasHigh;
  for (std::size_t at = text.find('\\'); at != std::string::npos; at = text.find('\\', at)) {
    long unit = unicodeEscapeAt(text, at);
    if (unit < 0) {
      at += 2;  // another escape, or a broken one that the parser reports
      continue;
    }
    if (isHighSurrogate(unit) && isLowSurrogate(unicodeEscapeAt(text, at + 6))) {
      at += 12;  // a pair: one character
      continue;
    }
    if (isHighSurrogate(unit)) {
      static constexpr char kHex[] = "0123456789abcdef";
      unit += 0x400;
      for (std::size_t i = 0; i < 4; ++i) text[at + 5 - i] = kHex[(unit >> (4 * i)) & 15];
      wasHigh.push_back(true);
    } else if (isLowSurrogate(unit)) {
      wasHigh.push_back(false);
    }
    at += 6;
  }
  return wasHigh;
}

// A descriptor's type: four bytes of UTF-8, or four characters up to
// U+00FF, one byte each (as types that are not UTF-8 are written).
bool typeCode(std::string_view text, std::uint32_t& code) {
  code = 0;
  if (text.size() == 4 && isValidUtf8(text)) {
    for (char c : text) code = (code << 8) | static_cast<std::uint8_t>(c);
    return true;
  }
  std::u16string units = isValidUtf8(text) ? toUtf16(text) : std::u16string();
  if (units.size() != 4) return false;
  for (char16_t unit : units) {
    if (unit > 0xFF) return false;
    code = (code << 8) | unit;
  }
  return true;
}

// The special objects, each read from its members (the tag first) into
// the one value it writes, or nothing when the members have another shape.
using Members = std::vector<std::pair<std::string, Value>>;

struct SpecialForm {
  std::string_view tag;
  std::string_view shape;  // what the reader says when the members are wrong
  bool takesDataMember;    // a second member, "data", may follow the tag
  // Reads the members; on a wrong shape gives nothing, and may name the
  // fault more closely than `shape` in `problem`.
  std::optional<Value> (*read)(const Members& members, std::string_view& problem);
};

std::optional<Value> readNothing(const Members& m, std::string_view& /*problem*/) {
  auto flag = m[0].second.ifNumber();
  if (!flag || !flag->isBoolean() || !flag->boolValue()) return std::nullopt;
  return Value();
}

std::optional<Value> readReal(const Members& m, std::string_view& /*problem*/) {
  auto text = m[0].second.ifString();
  if (!text) return std::nullopt;
  if (*text == "inf") return Value::real(HUGE_VAL);
  if (*text == "-inf") return Value::real(-HUGE_VAL);
  if (*text == "nan") return Value::real(std::nan(""));
  return std::nullopt;
}

std::optional<Value> readDate(const Members& m, std::string_view& /*problem*/) {
  auto text = m[0].second.ifString();
  double t;
  if (!text || !parseIsoDate(*text, t)) return std::nullopt;
  return Value::date({t});
}

std::optional<Value> readUrl(const Members& m, std::string_view& problem) {
  auto text = m[0].second.ifString();
  if (!text) return std::nullopt;
  Value url = Url::withString(*text);
  if (url.isNothing()) {
    problem = "not a valid URL";
    return std::nullopt;
  }
  return url;
}

std::optional<Value> readData(const Members& m, std::string_view& /*problem*/) {
  auto text = m[0].second.ifString();
  if (!text) return std::nullopt;
  std::optional<std::vector<std::uint8_t>> bytes = platform::base64Decode(*text);
  if (!bytes) return std::nullopt;
  return Value::data(*bytes);
}

std::optional<Value> readDescriptor(const Members& m, std::string_view& /*problem*/) {
  auto type = m[0].second.ifString();
  std::uint32_t code = 0;
  std::vector<std::uint8_t> bytes;
  if (!type || !typeCode(*type, code) || m.size() > 2) return std::nullopt;
  if (m.size() == 2) {
    auto hex = m[1].second.ifString();
    if (m[1].first != "data" || !hex || !hexBytes(*hex, bytes)) return std::nullopt;
  }
  return Value::descriptor(code, bytes);
}

std::optional<Value> readIndexSet(const Members& m, std::string_view& /*problem*/) {
  const List* items = m[0].second.ifList();
  if (items == nullptr) return std::nullopt;
  std::vector<std::uint64_t> indexes;
  indexes.reserve(items->size());
  for (const Value& item : *items) {
    auto n = item.ifNumber();
    if (!n || !n->isInteger() || (n->kind() == NumberKind::kSigned && n->signedPayload() < 0)) return std::nullopt;
    indexes.push_back(n->unsignedIntegerValue());
  }
  return Value::indexSet(std::move(indexes));
}

constexpr SpecialForm kSpecialForms[] = {
    {"$nothing", "no value is written {\"$nothing\":true}", false, &readNothing},
    {"$real", "{\"$real\":...} takes \"inf\", \"-inf\" or \"nan\"", false, &readReal},
    {"$date", "a date is written {\"$date\":\"2024-05-01T12:00:00Z\"}, with Z or an offset, within a double's reach",
     false, &readDate},
    {"$url", "a URL is written {\"$url\":\"...\"}", false, &readUrl},
    {"$data", "data is written {\"$data\":\"<base64>\"}", false, &readData},
    {"$descriptor",
     "a descriptor is written {\"$descriptor\":\"ldt \",\"data\":\"<hex>\"}, its type four ASCII characters", true,
     &readDescriptor},
    {"$indexSet", "an index set is written {\"$indexSet\":[0,2,5]}, of whole numbers not below 0", false,
     &readIndexSet},
};

const SpecialForm* specialFormTagged(std::string_view tag) {
  for (const SpecialForm& form : kSpecialForms)
    if (form.tag == tag) return &form;
  return nullptr;
}

// A JSON object under construction. Most objects are records; the special
// forms are told apart when the object ends, by their "$" keys.
struct ObjectFrame {
  std::vector<std::pair<std::string, Value>> members;
  std::string pendingKey;
};

struct Frame {
  bool isObject = false;
  ListBuilder list;
  ObjectFrame object;
  // The length of the last list read straight inside this container: the
  // next one is reserved as long, since the rows of a table are alike, and
  // a list grown from nothing moved once on the way to 8 items.
  std::size_t lastListLength = 0;
};

class ValueHandler {
 public:
  // `loneSurrogates`, when given, says for each lone surrogate that the
  // strings hold, in order, whether it stands for a high one (see
  // maskLoneHighSurrogates).
  ValueHandler(std::size_t maxDepth, const std::vector<bool>* loneSurrogates)
      : maxDepth_(maxDepth), loneSurrogates_(loneSurrogates) {}

  bool Null() { return put(Value::null()); }
  bool Bool(bool b) { return put(Value::boolean(b)); }
  bool Int(int i) { return put(Value::integer(i)); }
  bool Uint(unsigned u) { return put(Value::integer(u)); }
  bool Int64(std::int64_t i) { return put(Value::integer(i)); }
  bool Uint64(std::uint64_t u) {
    return put(u <= static_cast<std::uint64_t>(INT64_MAX) ? Value::integer(static_cast<std::int64_t>(u))
                                                          : Value::unsignedInteger(u));
  }
  bool Double(double d) { return put(Value::real(d)); }
  // Numbers arrive as their text (RapidJSON has checked the grammar) and are
  // read with std::from_chars, which rounds every real correctly.
  bool RawNumber(const char* s, rapidjson::SizeType n, bool) {
    std::string_view text(s, n);
    const char* end = s + n;
    if (text.find_first_of(".eE") == std::string_view::npos) {
      if (text.front() == '-') {
        std::int64_t i;
        if (std::from_chars(s, end, i).ec == std::errc()) return put(Value::integer(i));
      } else {
        std::uint64_t u;
        if (std::from_chars(s, end, u).ec == std::errc())
          return put(u <= static_cast<std::uint64_t>(INT64_MAX) ? Value::integer(static_cast<std::int64_t>(u))
                                                                : Value::unsignedInteger(u));
      }
      // Integers beyond 64 bits read as reals.
    }
    double d;
    auto [at, ec] = std::from_chars(s, end, d);
    if (ec == std::errc::result_out_of_range) {
      bool tiny = text.find("e-") != std::string_view::npos || text.find("E-") != std::string_view::npos;
      if (!tiny) return fail("number too large for a real");
      d = text.front() == '-' ? -0.0 : 0.0;
    } else if (ec != std::errc() || at != end) {
      return fail("number not readable");
    }
    return put(Value::real(d));
  }
  // The bytes are checked (see parse) and RapidJSON has joined each
  // surrogate pair; what it gives is well-formed, with any lone surrogate in
  // its three bytes.
  bool String(const char* s, rapidjson::SizeType n, bool) { return text({s, n}); }
  bool Key(const char* s, rapidjson::SizeType n, bool) { return key({s, n}); }
  bool text(std::string_view s) {
    if (loneSurrogates_ == nullptr) return put(Value::trustedString(s));
    std::string text(s);
    restoreHighSurrogates(text);
    return put(Value::trustedString(text));
  }
  bool key(std::string_view s) {
    std::string& key = stack_.back().object.pendingKey;
    key.assign(s);
    if (loneSurrogates_ != nullptr) restoreHighSurrogates(key);
    return true;
  }
  bool StartArray() {
    constexpr std::size_t kMostReserved = std::size_t(1) << 16;
    const std::size_t expected = stack_.empty() ? 0 : std::min(stack_.back().lastListLength, kMostReserved);
    if (!open(false)) return false;
    stack_.back().list.reserve(expected);
    return true;
  }
  bool EndArray(rapidjson::SizeType) {
    const std::size_t length = stack_.back().list.size();
    Value list = stack_.back().list.build();
    stack_.pop_back();
    if (!stack_.empty()) stack_.back().lastListLength = length;
    return put(std::move(list));
  }
  bool StartObject() { return open(true); }
  bool EndObject(rapidjson::SizeType) {
    ObjectFrame object = std::move(stack_.back().object);
    stack_.pop_back();
    Value made;
    if (!finishObject(object, made)) return false;
    return put(std::move(made), /*mayBeNothing=*/true);
  }

  Value& result() { return result_; }
  const std::string& problem() const { return problem_; }

  // Where the parser stands, as a path: [3].when. A path of thousands of
  // levels keeps its first and last few, so that the message stays a line.
  std::string path() const {
    constexpr std::size_t kEnds = 8;
    std::string out;
    for (std::size_t i = 0; i < stack_.size(); ++i) {
      if (stack_.size() > 3 * kEnds && i == kEnds) {
        out += "...(" + std::to_string(stack_.size() - 2 * kEnds) + " levels)...";
        i = stack_.size() - kEnds;
      }
      const Frame& frame = stack_[i];
      if (frame.isObject) {
        out += '.';
        out += frame.object.pendingKey;
      } else {
        out += '[' + std::to_string(frame.list.size()) + ']';
      }
    }
    return out;
  }

 private:
  // Lone surrogates reach here only from escapes, since the raw bytes are
  // checked; a masked high one is its low twin, 0x400 above,
  // whose second byte is 0x10 more.
  void restoreHighSurrogates(std::string& text) {
    for (std::size_t i = 0; i + 2 < text.size(); ++i) {
      if (static_cast<unsigned char>(text[i]) != 0xED || static_cast<unsigned char>(text[i + 1]) < 0xB0) continue;
      if (nextLoneSurrogate_ < loneSurrogates_->size() && (*loneSurrogates_)[nextLoneSurrogate_])
        text[i + 1] = static_cast<char>(text[i + 1] - 0x10);
      ++nextLoneSurrogate_;
      i += 2;
    }
  }

  bool open(bool isObject) {
    if (stack_.size() >= maxDepth_) {
      problem_ = "nested deeper than " + std::to_string(maxDepth_) + " levels";
      return false;
    }
    stack_.emplace_back();
    stack_.back().isObject = isObject;
    return true;
  }

  bool put(Value v, bool mayBeNothing = false) {
    if (stack_.empty()) {
      result_ = std::move(v);
      return true;
    }
    Frame& top = stack_.back();
    if (v.isNothing() && mayBeNothing) {
      // No value cannot stand in a list or record; {"$nothing":true} there
      // reads as the null value, as every container in the library does.
      v = Value::null();
    }
    if (top.isObject)
      top.object.members.emplace_back(std::move(top.object.pendingKey), std::move(v));
    else
      top.list.append(std::move(v));
    return true;
  }

  bool fail(std::string message) {
    problem_ = std::move(message);
    return false;
  }

  bool finishObject(ObjectFrame& object, Value& out) {
    const auto& m = object.members;
    bool special = !m.empty() && m.front().first.size() >= 1 && m.front().first[0] == '$' &&
                   (m.front().first.size() < 2 || m.front().first[1] != '$');
    if (!special) {
      RecordBuilder record(m.size());
      for (auto& [key, value] : object.members) {
        if (!key.empty() && key[0] == '$') {
          if (key.size() < 2 || key[1] != '$')
            return fail("a record key that begins with \"$\" must be written \"$$\"");
          record.set(std::string_view(key).substr(1), std::move(value));
        } else {
          record.set(key, std::move(value));
        }
      }
      out = record.build();
      return true;
    }
    const std::string& tag = m.front().first;
    const SpecialForm* form = specialFormTagged(tag);
    if (form == nullptr)
      return fail("unknown special object \"" + tag + "\" (a record key that begins with \"$\" is written \"$$\")");
    if (!form->takesDataMember && m.size() != 1) return fail("{\"" + tag + "\":...} takes no other member");
    std::string_view problem = form->shape;
    std::optional<Value> read = form->read(m, problem);
    if (!read) return fail(std::string(problem));
    out = std::move(*read);
    return true;
  }

  std::size_t maxDepth_;
  const std::vector<bool>* loneSurrogates_;
  std::size_t nextLoneSurrogate_ = 0;
  std::vector<Frame> stack_;
  Value result_;
  std::string problem_;
};

// A reader for the commonest JSON, arrays of texts, numbers and literals
// (tables of rows), which scans texts sixteen bytes at a time and hands
// them to the handler straight from the text, where RapidJSON copies them a
// byte at a time into a stack of its own first (a fifth of decoding the
// bench table). It knows only that part of the grammar: at anything else
// (an object, a control character, an escaped surrogate, a number RapidJSON
// may refuse, a syntax error, a value the handler refuses) it gives up, and
// the text is read again by RapidJSON, so that values and messages are
// always RapidJSON's. The text's UTF-8 is checked already.
class TableReader {
 public:
  TableReader(std::string_view text, ValueHandler& handler)
      : next_(text.data()), end_(text.data() + text.size()), handler_(handler) {}

  // Whether the whole text was read: the handler then holds its value.
  bool read() {
    std::size_t open = 0;  // arrays begun and not ended
    for (;;) {
      skipSpace();
      if (next_ == end_) return false;
      if (*next_ == '[') {
        ++next_;
        if (!handler_.StartArray()) return false;
        ++open;
        skipSpace();
        if (next_ != end_ && *next_ == ']') {
          ++next_;
          if (!endArray(open)) return false;
        } else {
          continue;  // its first item
        }
      } else if (!readLeaf()) {
        return false;
      }
      // After a value: a comma and the next item, or the ends of arrays.
      for (;;) {
        if (open == 0) {
          skipSpace();
          // RapidJSON takes a NUL byte for the end of the text.
          return next_ == end_ || *next_ == '\0';
        }
        skipSpace();
        if (next_ == end_) return false;
        if (*next_ == ',') {
          ++next_;
          break;
        }
        if (*next_ != ']') return false;
        ++next_;
        if (!endArray(open)) return false;
      }
    }
  }

 private:
  bool endArray(std::size_t& open) {
    --open;
    return handler_.EndArray(0);
  }
  void skipSpace() {
    while (next_ != end_ && (*next_ == ' ' || *next_ == '\n' || *next_ == '\r' || *next_ == '\t')) ++next_;
  }
  bool readLeaf() {
    switch (*next_) {
      case '"': return readText();
      case 't': return readWord("true") && handler_.Bool(true);
      case 'f': return readWord("false") && handler_.Bool(false);
      case 'n': return readWord("null") && handler_.Null();
      default: return readNumber();
    }
  }
  bool readWord(std::string_view word) {
    if (static_cast<std::size_t>(end_ - next_) < word.size() || std::string_view(next_, word.size()) != word)
      return false;
    next_ += word.size();
    return true;
  }
  // A text: one without escapes goes to the handler as it stands, one with
  // them through a buffer. Control characters, and escapes of surrogates
  // (which RapidJSON pairs, or refuses), are left to RapidJSON.
  bool readText() {
    const auto* start = reinterpret_cast<const scan::Byte*>(next_ + 1);
    const auto* end = reinterpret_cast<const scan::Byte*>(end_);
    bool escaped = false;
    for (;;) {
      const scan::Byte* stop = textStopSift().find(start, end);
      if (stop == end) return false;
      const std::string_view run(reinterpret_cast<const char*>(start), static_cast<std::size_t>(stop - start));
      if (*stop == '"') {
        next_ = reinterpret_cast<const char*>(stop + 1);
        if (!escaped) return giveText(run);
        unescaped_ += run;
        return giveText(unescaped_);
      }
      if (*stop != '\\') return false;
      if (!escaped) unescaped_.clear();
      escaped = true;
      unescaped_ += run;
      if (!unescape(stop, end)) return false;
      start = stop;
    }
  }
  // Appends what the escape at `at` stands for, and moves `at` past it.
  bool unescape(const scan::Byte*& at, const scan::Byte* end) {
    if (end - at < 2) return false;
    const scan::Byte kind = at[1];
    at += 2;
    switch (kind) {
      case '"': unescaped_ += '"'; return true;
      case '\\': unescaped_ += '\\'; return true;
      case '/': unescaped_ += '/'; return true;
      case 'b': unescaped_ += '\b'; return true;
      case 'f': unescaped_ += '\f'; return true;
      case 'n': unescaped_ += '\n'; return true;
      case 'r': unescaped_ += '\r'; return true;
      case 't': unescaped_ += '\t'; return true;
      case 'u': {
        if (end - at < 4) return false;
        unsigned unit = 0;
        for (int i = 0; i < 4; ++i) {
          const int digit = hexDigit(static_cast<char>(at[i]));
          if (digit < 0) return false;
          unit = unit << 4 | static_cast<unsigned>(digit);
        }
        if (unit >= 0xD800 && unit <= 0xDFFF) return false;
        at += 4;
        appendUtf8(unescaped_, static_cast<char32_t>(unit));
        return true;
      }
      default: return false;
    }
  }
  bool giveText(std::string_view text) {
    if (text.size() > std::numeric_limits<rapidjson::SizeType>::max()) return false;
    return handler_.String(text.data(), static_cast<rapidjson::SizeType>(text.size()), true);
  }
  // A number as RapidJSON's grammar has it, -?(0|[1-9][0-9]*)(.[0-9]+)?,
  // given to the handler as its text. RapidJSON refuses some numbers past
  // the range of a double even when it hands them on as text (an exponent
  // past 308, an integer part of 308 digits), so numbers with an exponent,
  // or longer than kLongestNumber, are left to it.
  bool readNumber() {
    constexpr std::ptrdiff_t kLongestNumber = 300;
    const char* start = next_;
    auto digits = [&] {
      const char* first = next_;
      while (next_ != end_ && *next_ >= '0' && *next_ <= '9') ++next_;
      return next_ != first;
    };
    if (next_ != end_ && *next_ == '-') ++next_;
    if (next_ != end_ && *next_ == '0') {
      ++next_;
    } else if (!digits()) {
      return false;
    }
    if (next_ != end_ && *next_ == '.') {
      ++next_;
      if (!digits()) return false;
    }
    if (next_ != end_ && (*next_ == 'e' || *next_ == 'E')) return false;
    if (next_ - start > kLongestNumber) return false;
    return handler_.RawNumber(start, static_cast<rapidjson::SizeType>(next_ - start), true);
  }
  // The bytes that end a plain text: its closing quote, or a backslash or
  // control character, at which the reader gives up.
  static const scan::ByteSift& textStopSift() {
    static const scan::ByteSift sift([] {
      std::array<scan::Byte, 256> table{};
      for (int c = 0; c < 0x20; ++c) table[c] = 1;
      table['"'] = table['\\'] = 1;
      return table;
    }());
    return sift;
  }

  const char* next_;
  const char* end_;
  ValueHandler& handler_;
  std::string unescaped_;
};

// The text read by the TableReader, or nothing when it gave up.
std::optional<Value> readTable(std::string_view text, std::size_t maxDepth) {
  ValueHandler handler(maxDepth, nullptr);
  TableReader reader(text, handler);
  if (!reader.read()) return std::nullopt;
  return std::move(handler.result());
}

struct Parsed {
  rapidjson::ParseResult result;
  std::string problem;  // the handler's own, if it stopped the parse
  std::string where;
  Value value;
};

// `knownUtf8`: the whole text has passed the SIMD check, so RapidJSON need
// not check each string's bytes again. A text that fails it is read with
// RapidJSON's own check, so that a syntax error before the bad byte is
// still the one reported.
Parsed parse(std::string_view text, std::size_t maxDepth, const std::vector<bool>* loneSurrogates, bool knownUtf8) {
  constexpr unsigned kFlags = rapidjson::kParseIterativeFlag | rapidjson::kParseNumbersAsStringsFlag;
  ValueHandler handler(maxDepth, loneSurrogates);
  rapidjson::MemoryStream stream(text.data(), text.size());
  rapidjson::GenericReader<rapidjson::UTF8<>, rapidjson::UTF8<>, ThrowingAllocator> reader;
  Parsed parsed;
  if (knownUtf8)
    parsed.result = reader.Parse<kFlags>(stream, handler);
  else
    parsed.result = reader.Parse<kFlags | rapidjson::kParseValidateEncodingFlag>(stream, handler);
  if (parsed.result.IsError()) {
    parsed.problem = handler.problem();
    parsed.where = handler.path();
  } else {
    parsed.value = std::move(handler.result());
  }
  return parsed;
}

// simdjson's document, fed to the same handler as RapidJSON's events, with
// a stack of its own (no recursion). False when the handler refuses
// something; its message is then left to RapidJSON's reading.
bool feedDocument(simdjson::dom::element root, ValueHandler& handler) {
  using simdjson::dom::element_type;
  struct Open {
    bool isObject;
    simdjson::dom::array::iterator item, itemsEnd;
    simdjson::dom::object::iterator field, fieldsEnd;
  };
  std::vector<Open> stack;
  auto enter = [&](simdjson::dom::element e) -> bool {
    switch (e.type()) {
      case element_type::ARRAY: {
        simdjson::dom::array items = e.get_array().value_unsafe();
        if (!handler.StartArray()) return false;
        stack.push_back({false, items.begin(), items.end(), {}, {}});
        return true;
      }
      case element_type::OBJECT: {
        simdjson::dom::object fields = e.get_object().value_unsafe();
        if (!handler.StartObject()) return false;
        stack.push_back({true, {}, {}, fields.begin(), fields.end()});
        return true;
      }
      case element_type::STRING: return handler.text(e.get_string().value_unsafe());
      case element_type::INT64: return handler.Int64(e.get_int64().value_unsafe());
      case element_type::UINT64: return handler.Uint64(e.get_uint64().value_unsafe());
      case element_type::DOUBLE: return handler.Double(e.get_double().value_unsafe());
      case element_type::BOOL: return handler.Bool(e.get_bool().value_unsafe());
      case element_type::NULL_VALUE: return handler.Null();
    }
    return false;
  };
  if (!enter(root)) return false;
  while (!stack.empty()) {
    Open& top = stack.back();
    if (!top.isObject) {
      if (top.item == top.itemsEnd) {
        stack.pop_back();
        if (!handler.EndArray(0)) return false;
        continue;
      }
      simdjson::dom::element item = *top.item;
      ++top.item;
      if (!enter(item)) return false;  // `top` may be gone now
    } else {
      if (top.field == top.fieldsEnd) {
        stack.pop_back();
        if (!handler.EndObject(0)) return false;
        continue;
      }
      simdjson::dom::key_value_pair field = *top.field;
      ++top.field;
      if (!handler.key(field.key) || !enter(field.value)) return false;
    }
  }
  return true;
}

// One level more than allowed, so that the handler, not simdjson, sees a
// text that goes one past.
std::size_t simdjsonDepth(std::size_t maxDepth) { return std::min<std::size_t>(maxDepth, SIZE_MAX / 64) + 1; }

// A long top-level array is cut at commas between its items and each piece
// read by simdjson as an array of its own, on the threads; the lists are
// then joined. Where the cuts fall is found from the text, but the result
// never depends on it: when every piece, put between brackets, is a valid
// array of at least one item, the whole text is a valid array of their
// items, which the grammar reads one way only. simdjson checks UTF-8,
// refuses control characters in strings, lone surrogate escapes and
// integers past 64 bits, and rounds every real correctly, as the reference
// does; the handler checks the depth and the special objects. Any other
// outcome (a refusal, a text that is no array) is left to the reference.
//
// Read whole, simdjson is no faster here than RapidJSON: its tape and
// buffers, some three times the text, are fresh pages. A piece's are
// reused by the next piece on the same thread.

bool isJsonSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The first quote or bracket at or after `p`, or `end`.
const char* nextStructural(const char* p, const char* end) {
#if defined(__SSE2__)
  const __m128i quote = _mm_set1_epi8('"'), open = _mm_set1_epi8('{'), close = _mm_set1_epi8('}');
  const __m128i caseBit = _mm_set1_epi8(0x20);  // '[' | 0x20 is '{', ']' | 0x20 is '}'
  for (; end - p >= 16; p += 16) {
    __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    __m128i folded = _mm_or_si128(chunk, caseBit);
    __m128i hits = _mm_or_si128(_mm_cmpeq_epi8(chunk, quote),
                                _mm_or_si128(_mm_cmpeq_epi8(folded, open), _mm_cmpeq_epi8(folded, close)));
    if (int mask = _mm_movemask_epi8(hits)) return p + __builtin_ctz(static_cast<unsigned>(mask));
  }
#endif
  for (; p < end; ++p) {
    char c = *p;
    if (c == '"' || c == '[' || c == ']' || c == '{' || c == '}') return p;
  }
  return end;
}

// Whether the quote at `p` follows an odd run of backslashes.
bool isEscaped(const char* begin, const char* p) {
  std::size_t run = 0;
  while (p > begin && p[-1] == '\\') {
    --p;
    ++run;
  }
  return run % 2 == 1;
}

// What a stretch of text does to the state of a scan, for either state at
// its start: its unescaped quotes toggle in and out of strings, and the
// brackets of the stretches between them (even ones from the start, odd
// ones) change the depth.
struct Stretch {
  bool togglesString = false;
  long depthChange[2] = {0, 0};
};

Stretch summarize(const char* begin, const char* from, const char* to) {
  Stretch stretch;
  int region = 0;
  for (const char* p = nextStructural(from, to); p != to; p = nextStructural(p + 1, to)) {
    if (*p == '"') {
      if (!isEscaped(begin, p)) region ^= 1;
    } else {
      stretch.depthChange[region] += *p == '[' || *p == '{' ? 1 : -1;
    }
  }
  stretch.togglesString = region == 1;
  return stretch;
}

// The first comma between the root's items at or after `from` (before
// `to`), given whether `from` is in a string and its depth; or nullptr.
const char* firstCut(const char* begin, const char* from, const char* to, bool inString, long depth) {
  for (const char* p = from; p < to; ++p) {
    const char c = *p;
    if (c == '"') {
      if (!isEscaped(begin, p)) inString = !inString;
    } else if (!inString) {
      if (c == '[' || c == '{') ++depth;
      if (c == ']' || c == '}') --depth;
      if (c == ',' && depth == 1) return p;
    }
  }
  return nullptr;
}

// Where the array's text is cut: the commas between items, one near each
// multiple of `pieceBytes`.
std::vector<const char*> cutsOf(std::string_view text, std::size_t pieceBytes, std::size_t threads) {
  const char* begin = text.data();
  const std::size_t segments = std::max<std::size_t>(1, text.size() / std::max<std::size_t>(pieceBytes, 1));
  auto bound = [&](std::size_t k) { return begin + text.size() * k / segments; };
  std::vector<Stretch> stretches(segments);
  parallelFor(
      segments, [&](std::size_t k) { stretches[k] = summarize(begin, bound(k), bound(k + 1)); }, threads);
  std::vector<bool> inString(segments);
  std::vector<long> depth(segments);
  for (std::size_t k = 1; k < segments; ++k) {
    const Stretch& before = stretches[k - 1];
    inString[k] = inString[k - 1] != before.togglesString;
    depth[k] = depth[k - 1] + before.depthChange[inString[k - 1] ? 1 : 0];
  }
  std::vector<const char*> cuts(segments, nullptr);
  parallelFor(
      segments - 1,
      [&](std::size_t i) {
        const std::size_t k = i + 1;
        cuts[k] = firstCut(begin, bound(k), bound(k + 1), inString[k], depth[k]);
      },
      threads);
  std::erase(cuts, nullptr);
  return cuts;
}

// A parser and a padded buffer, kept by a thread from piece to piece so
// that their memory stays warm.
struct PieceReader {
  simdjson::dom::parser parser;
  std::vector<char> buffer;
};

std::optional<Value> readInPieces(std::string_view text, std::size_t maxDepth, const detail::FastReading& sizes,
                                  std::size_t threads) {
  std::size_t open = 0, close = text.size();
  while (open < text.size() && isJsonSpace(text[open])) ++open;
  while (close > open && isJsonSpace(text[close - 1])) --close;
  if (close - open < 2 || text[open] != '[' || text[close - 1] != ']') return std::nullopt;
  const std::vector<const char*> cuts = cutsOf(text, sizes.pieceBytes, threads);
  if (cuts.empty()) return std::nullopt;

  // Piece j runs from after its opening bracket or comma to the next.
  const std::size_t pieces = cuts.size() + 1;
  auto pieceOf = [&](std::size_t j) {
    const char* from = j == 0 ? text.data() + open + 1 : cuts[j - 1] + 1;
    const char* to = j == cuts.size() ? text.data() + close - 1 : cuts[j];
    return std::string_view(from, static_cast<std::size_t>(to - from));
  };
  std::vector<Value> lists(pieces);
  std::mutex readersLock;
  std::vector<std::unique_ptr<PieceReader>> idle;
  std::atomic<bool> refused{false};
  parallelFor(
      pieces,
      [&](std::size_t j) {
        if (refused.load(std::memory_order_relaxed)) return;
        std::unique_ptr<PieceReader> reader;
        {
          const std::lock_guard<std::mutex> hold(readersLock);
          if (!idle.empty()) {
            reader = std::move(idle.back());
            idle.pop_back();
          }
        }
        if (!reader) reader = std::make_unique<PieceReader>();
        const std::string_view piece = pieceOf(j);
        std::vector<char>& buffer = reader->buffer;
        buffer.assign(piece.size() + 2 + simdjson::SIMDJSON_PADDING, ' ');
        buffer[0] = '[';
        std::memcpy(buffer.data() + 1, piece.data(), piece.size());
        buffer[piece.size() + 1] = ']';
        simdjson::dom::element root;
        bool read = reader->parser.allocate(piece.size() + 2, simdjsonDepth(maxDepth)) == simdjson::SUCCESS &&
                    reader->parser.parse(buffer.data(), piece.size() + 2, false).get(root) == simdjson::SUCCESS;
        if (read) {
          ValueHandler handler(maxDepth, nullptr);
          read = feedDocument(root, handler);
          const List* list = handler.result().ifList();
          read = read && list != nullptr && list->size() > 0;
          if (read) lists[j] = std::move(handler.result());
        }
        if (!read) refused.store(true, std::memory_order_relaxed);
        const std::lock_guard<std::mutex> hold(readersLock);
        idle.push_back(std::move(reader));
      },
      threads);
  if (refused.load()) return std::nullopt;
  std::size_t total = 0;
  for (const Value& list : lists) total += list.ifList()->size();
  ListBuilder joined(total);
  for (const Value& list : lists) joined.append(list.ifList()->items());
  return joined.build();
}

}  // namespace

const detail::FastReading& detail::fastReading() {
  static const FastReading defaults;
  return serviceInForce(defaults);
}

DecodeResult decode(std::string_view text, std::size_t maxDepth) {
  const detail::FastReading& sizes = detail::fastReading();
  // Threads for a text long enough to give each a share worth its start and
  // its memory (a stack, a heap arena); with one, RapidJSON is as fast.
  const std::size_t threads =
      sizes.threads != 0 ? sizes.threads
                         : std::min(workerThreadCount(), text.size() / std::max<std::size_t>(sizes.bytesPerThread, 1));
  if (text.size() >= sizes.parallelBytes && threads >= 2) {
    std::optional<Value> value;
    try {
      value = readInPieces(text, maxDepth, sizes, threads);
    } catch (const std::bad_alloc&) {
      // simdjson's buffers and the threads take more memory than RapidJSON,
      // which may still have room enough.
    }
    if (value) {
      DecodeResult result;
      result.value = std::move(*value);
      return result;
    }
  }
  const bool knownUtf8 = platform::isValidUtf8(text);
  if (knownUtf8) {
    if (std::optional<Value> value = readTable(text, maxDepth)) {
      DecodeResult result;
      result.value = std::move(*value);
      return result;
    }
  }
  return detail::decodeWithRapidJson(text, maxDepth, knownUtf8);
}

DecodeResult detail::decodeWithRapidJson(std::string_view text, std::size_t maxDepth) {
  const bool knownUtf8 = platform::isValidUtf8(text);
  return decodeWithRapidJson(text, maxDepth, knownUtf8);
}

DecodeResult detail::decodeWithRapidJson(std::string_view text, std::size_t maxDepth, bool knownUtf8) {
  Parsed parsed = parse(text, maxDepth, nullptr, knownUtf8);
  if (parsed.result.Code() == rapidjson::kParseErrorStringUnicodeSurrogateInvalid && parsed.problem.empty()) {
    // A high surrogate escape that pairs with nothing: rare, so read again
    // with those escapes masked rather than look for them every time.
    std::string masked(text);
    std::vector<bool> loneSurrogates = maskLoneHighSurrogates(masked);
    parsed = parse(masked, maxDepth, &loneSurrogates, knownUtf8);
  }
  DecodeResult result;
  if (parsed.result.IsError()) {
    if (!parsed.problem.empty()) {
      result.error = parsed.problem;
    } else if (parsed.result.Code() == rapidjson::kParseErrorStringInvalidEncoding) {
      result.error = "text is not valid UTF-8";
    } else {
      result.error = "invalid JSON at offset " + std::to_string(parsed.result.Offset()) + ": " +
                     rapidjson::GetParseError_En(parsed.result.Code());
    }
    if (!parsed.where.empty()) result.error += " (at " + parsed.where + ")";
    return result;
  }
  result.value = std::move(parsed.value);
  return result;
}

}  // namespace quorlane::json
