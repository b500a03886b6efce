// Reading JSON text into values, over RapidJSON's SAX reader.
#include "quorlane/Json.h"

#include <rapidjson/error/en.h>
#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <new>
#include <optional>
#include <system_error>
#include <vector>

#include "json/streams.h"
#include "platform/base64.h"
#include "platform/utf8_validation.h"
#include "support/utf8.h"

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
  bool String(const char* s, rapidjson::SizeType n, bool) {
    if (loneSurrogates_ == nullptr) return put(Value::trustedString(std::string_view(s, n)));
    std::string text(s, n);
    restoreHighSurrogates(text);
    return put(Value::trustedString(text));
  }
  bool Key(const char* s, rapidjson::SizeType n, bool) {
    std::string& key = stack_.back().object.pendingKey;
    key.assign(s, n);
    if (loneSurrogates_ != nullptr) restoreHighSurrogates(key);
    return true;
  }
  bool StartArray() { return open(false); }
  bool EndArray(rapidjson::SizeType) {
    Value list = stack_.back().list.build();
    stack_.pop_back();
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

}  // namespace

DecodeResult decode(std::string_view text, std::size_t maxDepth) {
  const bool knownUtf8 = platform::isValidUtf8(text);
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
