/*
 * Turns JSON text into Value trees and back, writing what plain JSON lacks (dates, URLs, bytes,
 * descriptors, index sets, non-finite reals, no value) as small objects whose first key begins
 * with "$". Decoding lets RapidJSON check the grammar and send events to a handler, which keeps
 * one frame per open container and decides only at an object's end whether it was a record or a
 * special form. Encoding walks the value with a stack of its own and sends tokens to a string
 * buffer or to a buffered FILE. A record key that itself begins with "$" gains a second "$" on the
 * way out and loses it on the way in, so the two forms and their error texts must change together.
 */
#include "platform/json/json_codec.h"

#include <rapidjson/error/en.h>
#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "bridge/byte_scan.h"
#include "platform/base64.h"

namespace quorlane::json {
namespace {

// An output stream for RapidJSON's writer over a FILE, with a buffer whose
// room the writer reserves once per token (PutReserve) so that each
// character is a plain store (PutUnsafe), where FileWriteStream checks its
// bound at every character.
class BufferedFileStream {
 public:
  using Ch = char;
  // The FILE is borrowed and not closed here. `next_` is set in the body, once the buffer it
  // points into exists.
  explicit BufferedFileStream(std::FILE* out) : out_(out), buffer_(1 << 20) { next_ = buffer_.data(); }
  void Put(char c) {
    if (next_ == end()) Flush();
    *next_++ = c;
  }
  // Makes `count` bytes of contiguous room. The flush comes first, so that a resize has no pending
  // bytes to keep; the resize may move the storage, so `next_` must be set again. A string of
  // 2,000,000 bytes, for instance, outgrows the starting 1,048,576 and enlarges the buffer for
  // good.
  void Reserve(std::size_t count) {
    if (static_cast<std::size_t>(end() - next_) >= count) return;
    Flush();
    if (count > buffer_.size()) {
      buffer_.resize(count);
      next_ = buffer_.data();
    }
  }
  // Checks nothing: the caller must have reserved room for this byte.
  void PutUnchecked(char c) { *next_++ = c; }
  void PutBulk(std::string_view bytes) {
    // An empty view may hold a null pointer, which memcpy must not be given even for zero bytes.
    if (bytes.empty()) return;
    Reserve(bytes.size());
    std::memcpy(next_, bytes.data(), bytes.size());
    next_ += bytes.size();
  }
  // Hands the pending bytes to the FILE. A short write sets `failed_`, which stays set, and the
  // buffer is emptied all the same, so encoding runs on to its end and the loss is reported once,
  // by encode.
  void Flush() {
    std::size_t n = static_cast<std::size_t>(next_ - buffer_.data());
    if (n > 0 && std::fwrite(buffer_.data(), 1, n, out_) != n) failed_ = true;
    next_ = buffer_.data();
  }
  bool failed() const { return failed_; }

 private:
  char* end() { return buffer_.data() + buffer_.size(); }
  std::FILE* out_;
  std::vector<char> buffer_;
  char* next_;
  bool failed_ = false;
};

}  // namespace
}  // namespace quorlane::json

namespace rapidjson {
inline void PutReserve(quorlane::json::BufferedFileStream& stream, std::size_t count) { stream.Reserve(count); }
inline void PutUnsafe(quorlane::json::BufferedFileStream& stream, char c) { stream.PutUnchecked(c); }
}  // namespace rapidjson

namespace quorlane::json {

// ---------------------------------------------------------------------------
// Dates

namespace {

// Days from 1970-01-01 to the civil date (proleptic Gregorian).
std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  // The year is counted from March, with January and February in the year before, so that the leap
  // day falls at the very end and shifts no month.
  y -= m <= 2;
  // Floor division into 400-year eras. C++ rounds toward zero, hence the 399: year -1 gives -400 /
  // 400 = -1 and a year of era of 399, where plain division would give era 0 and a negative year.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  // Day of the year from 1 March. With March as month 0, (153 * month + 2) / 5 is the number of
  // days before a month: 1 May is month 2, 308 / 5 = 61 = 31 + 30. The unsigned sum with -3 wraps
  // round to the right month.
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // 146097 is the days in 400 years, and 719468 the days from 1 March of year 0 to 1970-01-01. For
  // 1970-01-01 itself: era 4, day of era 135080, so 584388 + 135080 - 719468 = 0.
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// The inverse of daysFromCivil, with the same March-based years and the same floor division for
// days before the first era.
void civilFromDays(std::int64_t z, std::int64_t& y, unsigned& m, unsigned& d) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  // Takes out the leap days passed so far, so that dividing by 365 gives the year. Day 135080
  // becomes 135080 - 92 + 3 - 0 = 134991, which is year 369 of its era; the last term keeps day
  // 146096, the leap day that ends the era, in year 399.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  y = static_cast<std::int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  // January and February belong to the following civil year, undoing the shift to March.
  y += m <= 2;
}

// Reads exactly `count` digits. `at` moves only on success, but `out` may hold a partial number
// after a failure, so callers must not use it then.
bool readDigits(std::string_view text, std::size_t& at, std::size_t count, int& out) {
  if (at + count > text.size()) return false;
  out = 0;
  for (std::size_t i = 0; i < count; ++i) {
    char c = text[at + i];
    if (c < '0' || c > '9') return false;
    out = out * 10 + (c - '0');
  }
  at += count;
  return true;
}

// Takes `c` if it is next and otherwise leaves `at` alone, so callers can try alternatives one
// after another.
bool expect(std::string_view text, std::size_t& at, char c) {
  if (at < text.size() && text[at] == c) {
    ++at;
    return true;
  }
  return false;
}

}  // namespace

std::string formatIsoDate(double absoluteTime) {
  double unixSeconds = absoluteTime + kUnixToAbsoluteTime;
  // Past what whole seconds in 64 bits hold, no calendar date is written.
  if (!std::isfinite(unixSeconds) || std::fabs(unixSeconds) > 9e15) return "invalid";
  // Whole seconds and microseconds apart, so that dates far from now keep
  // their seconds; microseconds are as fine as a double near now keeps.
  double whole = std::floor(unixSeconds);
  // Since `whole` is the floor, the fraction is not negative even before 1970: -0.25 is whole -1
  // and 750000 microseconds.
  auto fraction = static_cast<std::int64_t>(std::llround((unixSeconds - whole) * 1e6));
  auto seconds = static_cast<std::int64_t>(whole);
  // Rounding can reach a full second: 0.9999997 gives 1000000 microseconds, which would print as
  // seven digits, so it carries into the seconds.
  if (fraction == 1000000) {
    ++seconds;
    fraction = 0;
  }
  // Floor division again, so that the second of the day stays within 0 to 86399. Second -1 gives
  // day -1 and second 86399, written 1969-12-31T23:59:59Z.
  std::int64_t days = seconds >= 0 ? seconds / 86400 : -((-seconds + 86399) / 86400);
  std::int64_t secondOfDay = seconds - days * 86400;
  std::int64_t year;
  unsigned month, day;
  civilFromDays(days, year, month, day);
  // Written by hand: snprintf costs more than the rest of the encoding.
  std::string out;
  out.reserve(32);
  // Collects digits from the last to the first, pads with zeros to `width` and then writes them
  // reversed: -44 at width 4 comes out as "-0044". The magnitude is taken in unsigned arithmetic,
  // where negating even the lowest 64-bit value is defined.
  auto digits = [&out](std::int64_t value, int width) {
    char buffer[24];
    int n = 0;
    std::uint64_t v = value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
    do {
      buffer[n++] = static_cast<char>('0' + v % 10);
      v /= 10;
    } while (v != 0 || n < width);
    if (value < 0) out.push_back('-');
    while (n > 0) out.push_back(buffer[--n]);
  };
  digits(year, 4);
  out.push_back('-');
  digits(month, 2);
  out.push_back('-');
  digits(day, 2);
  out.push_back('T');
  digits(secondOfDay / 3600, 2);
  out.push_back(':');
  digits(secondOfDay / 60 % 60, 2);
  out.push_back(':');
  digits(secondOfDay % 60, 2);
  // 750000 is written ".75". The trimming loop must stay inside this test: with a nonzero fraction
  // it is sure to stop at a digit, whereas otherwise it would eat the zeros of the seconds.
  if (fraction != 0) {
    out.push_back('.');
    digits(fraction, 6);
    while (out.back() == '0') out.pop_back();
  }
  out.push_back('Z');
  return out;
}

// Works from left to right with one cursor and gives up at the first mismatch. `absoluteTime` is
// written only on success, and the whole text must be used up.
bool parseIsoDate(std::string_view text, double& absoluteTime) {
  std::size_t at = 0;
  bool negativeYear = expect(text, at, '-');
  int month, day, hour, minute, second;
  // Years take four digits, or more for years past 9999 (as dates far
  // from now are written).
  std::int64_t year = 0;
  // The limit of 12 digits keeps the year and the day count made from it well within 64 bits. A
  // thirteenth digit stays unread and then fails where "-" is expected.
  std::size_t yearDigits = 0;
  while (at < text.size() && text[at] >= '0' && text[at] <= '9' && yearDigits < 12) {
    year = year * 10 + (text[at++] - '0');
    ++yearDigits;
  }
  if (yearDigits < 4 || !expect(text, at, '-') || !readDigits(text, at, 2, month) || !expect(text, at, '-') ||
      !readDigits(text, at, 2, day))
    return false;
  if (!(expect(text, at, 'T') || expect(text, at, 't') || expect(text, at, ' '))) return false;
  if (!readDigits(text, at, 2, hour) || !expect(text, at, ':') || !readDigits(text, at, 2, minute) ||
      !expect(text, at, ':') || !readDigits(text, at, 2, second))
    return false;
  double fraction = 0;
  // A point or comma must be followed by at least one digit. Each digit is worth a tenth of the
  // one before, so ".25" adds 0.2 and 0.05.
  if (expect(text, at, '.') || expect(text, at, ',')) {
    double scale = 0.1;
    std::size_t start = at;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
      fraction += (text[at] - '0') * scale;
      scale /= 10;
      ++at;
    }
    if (at == start) return false;
  }
  int offsetSeconds = 0;
  // Z needs no work, as the offset is already 0.
  if (expect(text, at, 'Z') || expect(text, at, 'z')) {
  } else if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
    int sign = text[at++] == '-' ? -1 : 1;
    // The minutes of an offset may be left out: "+05", "+0530" and "+05:30" all read, but a colon
    // must be followed by two digits.
    int oh, om = 0;
    if (!readDigits(text, at, 2, oh)) return false;
    if (expect(text, at, ':')) {
      if (!readDigits(text, at, 2, om)) return false;
    } else if (at < text.size()) {
      if (!readDigits(text, at, 2, om)) return false;
    }
    if (oh > 23 || om > 59) return false;
    // The text gives local time, so the offset is subtracted below: 12:00:00+05:30 has an offset
    // of 19800 seconds and names 06:30:00Z.
    offsetSeconds = sign * (oh * 3600 + om * 60);
  } else {
    return false;  // a time without a zone names no one moment
  }
  if (at != text.size()) return false;
  // These ranges must hold before the day count is made. Second 60, a leap second, passes and
  // rolls over in the sum: 23:59:60 is the next day's 00:00:00.
  if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 24 || minute > 59 || second > 60) return false;
  std::int64_t y = negativeYear ? -year : year;
  std::int64_t days = daysFromCivil(y, static_cast<unsigned>(month), static_cast<unsigned>(day));
  // A day past the month's end comes back as another date: 30 February 2023 returns as 2 March.
  // Comparing the day alone is enough, since the overshoot is at most three days and lands on day
  // 1 to 3.
  unsigned checkMonth, checkDay;
  std::int64_t checkYear;
  civilFromDays(days, checkYear, checkMonth, checkDay);
  if (checkDay != static_cast<unsigned>(day)) return false;  // 31 April and the like
  double unixSeconds = static_cast<double>(days) * 86400 + hour * 3600 + minute * 60 + second - offsetSeconds;
  absoluteTime = unixSeconds - kUnixToAbsoluteTime + fraction;
  return true;
}

// ---------------------------------------------------------------------------
// Decoding

namespace {

// U+D800 to U+DFFF in three-byte form start with 0xED and a second byte of 0xA0 or more, while
// real characters after 0xED have 0x80 to 0x9F there. The bound is written `i + 1 < size` so that
// an empty string does not underflow.
bool holdsSurrogate(std::string_view s) {
  for (std::size_t i = 0; i + 1 < s.size(); ++i)
    if (static_cast<unsigned char>(s[i]) == 0xED && static_cast<unsigned char>(s[i + 1]) >= 0xA0) return true;
  return false;
}

std::string hexText(std::span<const std::uint8_t> bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (std::uint8_t b : bytes) {
    out.push_back(kHex[b >> 4]);
    out.push_back(kHex[b & 15]);
  }
  return out;
}

// Takes pairs of digits in either case, high half first. On failure `out` may already hold the
// bytes before the bad pair.
bool hexBytes(std::string_view text, std::vector<std::uint8_t>& out) {
  if (text.size() % 2 != 0) return false;
  auto nibble = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  out.reserve(text.size() / 2);
  for (std::size_t i = 0; i < text.size(); i += 2) {
    int hi = nibble(text[i]), lo = nibble(text[i + 1]);
    if (hi < 0 || lo < 0) return false;
    out.push_back(static_cast<std::uint8_t>(hi * 16 + lo));
  }
  return true;
}

// A JSON object under construction. Most objects are records; the special
// forms are told apart when the object ends, by their "$" keys.
struct ObjectFrame {
  // Kept in file order with the keys as written, "$" included, because the first key decides what
  // the object is.
  std::vector<std::pair<std::string, Value>> members;
  // The key whose value is still being read. It is moved into `members` with the value, and path()
  // shows it in the meantime.
  std::string pendingKey;
};

// One open container. `isObject` says which of `list` and `object` is in use; the other stays
// empty.
struct Frame {
  bool isObject = false;
  ListBuilder list;
  ObjectFrame object;
};

// Receives the parser's events and builds the value from the inside out: a finished container
// leaves the stack and is put into the one below it. A callback that returns false stops the
// parser, and `problem_` then says why.
class ValueHandler {
 public:
  explicit ValueHandler(std::size_t maxDepth) : maxDepth_(maxDepth) {}

  bool Null() { return put(Value::null()); }
  bool Bool(bool b) { return put(Value::boolean(b)); }
  // With the flags that decode sets, numbers arrive through RawNumber. RapidJSON's reader still
  // names the typed callbacks in its templates, so they must exist for it to compile.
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
    // Without a point or an exponent the number is an integer: signed if it fits, else unsigned.
    // So 9223372036854775807 is signed, 9223372036854775808 is unsigned, and 18446744073709551616
    // fails from_chars and goes on to be read as a real.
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
    // On a range error from_chars leaves `d` unset, so each case must settle it. A negative
    // exponent means underflow, and 1e-400 reads as zero with its sign kept; 1e400 is refused.
    if (ec == std::errc::result_out_of_range) {
      bool tiny = text.find("e-") != std::string_view::npos || text.find("E-") != std::string_view::npos;
      if (!tiny) return fail("number too large for a real");
      d = text.front() == '-' ? -0.0 : 0.0;
    } else if (ec != std::errc() || at != end) {
      return fail("number not readable");
    }
    return put(Value::real(d));
  }
  // RapidJSON has checked the bytes; a surrogate can only come from a
  // \u escape that pairs with nothing, which is no Unicode text either.
  bool String(const char* s, rapidjson::SizeType n, bool) {
    std::string_view text(s, n);
    if (holdsSurrogate(text)) return fail("a \\u escape names a lone surrogate, which is not text");
    return put(Value::trustedString(text));
  }
  bool Key(const char* s, rapidjson::SizeType n, bool) {
    if (holdsSurrogate(std::string_view(s, n))) return fail("a \\u escape names a lone surrogate, which is not text");
    // The parser reports a key only inside an open object, so the top frame exists and is an
    // object's.
    stack_.back().object.pendingKey.assign(s, n);
    return true;
  }
  bool StartArray() { return open(false); }
  bool EndArray(rapidjson::SizeType) {
    // The list lives in the frame, so it must be built before the pop; put then finds the
    // enclosing container on top.
    Value list = stack_.back().list.build();
    stack_.pop_back();
    return put(std::move(list));
  }
  bool StartObject() { return open(true); }
  bool EndObject(rapidjson::SizeType) {
    // Moved out so that the frame can go before the object is judged. A complaint from
    // finishObject then carries the path of the object itself: a bad {"$date":...} under "when" is
    // reported at .when.
    ObjectFrame object = std::move(stack_.back().object);
    stack_.pop_back();
    Value made;
    if (!finishObject(object, made)) return false;
    return put(std::move(made), /*mayBeNothing=*/true);
  }

  Value& result() { return result_; }
  const std::string& problem() const { return problem_; }

  // Where the parser stands, as a path: [3].when
  std::string path() const {
    // A list's size is the number of items finished, which is the index of the one being read: in
    // [1,2,{ the path starts with [2].
    std::string out;
    for (const Frame& frame : stack_) {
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
  bool open(bool isObject) {
    // Checked before the push, so the stack never grows past `maxDepth_`: with a limit of 2, [[1]]
    // reads and [[[1]]] does not.
    if (stack_.size() >= maxDepth_) {
      problem_ = "nested deeper than " + std::to_string(maxDepth_) + " levels";
      return false;
    }
    stack_.emplace_back();
    stack_.back().isObject = isObject;
    return true;
  }

  bool put(Value v, bool mayBeNothing = false) {
    // An empty stack means that this is the whole document. Returning here, before the swap to
    // null below, is what lets a top-level {"$nothing":true} decode to no value.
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

  // Lets a callback record the reason and stop the parser in one return statement.
  bool fail(std::string message) {
    problem_ = std::move(message);
    return false;
  }

  bool finishObject(ObjectFrame& object, Value& out) {
    const auto& m = object.members;
    // The first key alone decides. {"$date":...} is special and {"$$date":...} is a record; a lone
    // "$" also counts as special and ends as an unknown one.
    bool special = !m.empty() && m.front().first.size() >= 1 && m.front().first[0] == '$' &&
                   (m.front().first.size() < 2 || m.front().first[1] != '$');
    if (!special) {
      RecordBuilder record(m.size());
      for (auto& [key, value] : object.members) {
        // In a record each leading "$" must be doubled, and one is dropped here: "$$a" becomes the
        // key "$a". A later "$b" is an error, so a special key that is not first does not pass as
        // data.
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
    const Value& first = m.front().second;
    // Only a descriptor has a second member. Refusing extra ones here lets the branches below look
    // at `first` alone.
    if (tag != "$descriptor" && m.size() != 1) return fail("{\"" + tag + "\":...} takes no other member");
    if (tag == "$nothing") {
      // Booleans are a kind of number in Value, so the kind is tested as well as the value;
      // {"$nothing":1} is refused.
      if (!first.ifNumber() || !first.ifNumber()->isBoolean() || !first.ifNumber()->boolValue())
        return fail("no value is written {\"$nothing\":true}");
      out = Value();
      return true;
    }
    if (tag == "$real") {
      auto text = first.ifString();
      if (!text) return fail("{\"$real\":...} takes \"inf\", \"-inf\" or \"nan\"");
      if (*text == "inf")
        out = Value::real(HUGE_VAL);
      else if (*text == "-inf")
        out = Value::real(-HUGE_VAL);
      else if (*text == "nan")
        out = Value::real(std::nan(""));
      else
        return fail("{\"$real\":...} takes \"inf\", \"-inf\" or \"nan\"");
      return true;
    }
    if (tag == "$date") {
      auto text = first.ifString();
      double t;
      if (!text || !parseIsoDate(*text, t))
        return fail("a date is written {\"$date\":\"2024-05-01T12:00:00Z\"}, with Z or an offset");
      out = Value::date({t});
      return true;
    }
    if (tag == "$url") {
      auto text = first.ifString();
      if (!text) return fail("a URL is written {\"$url\":\"...\"}");
      out = Url::withString(*text);
      if (out.isNothing()) return fail("not a valid URL");
      return true;
    }
    if (tag == "$data") {
      auto text = first.ifString();
      std::optional<std::vector<std::uint8_t>> bytes;
      // `bytes` stays empty both when the member is no string and when the base64 does not decode,
      // so one test covers both.
      if (text) bytes = platform::base64Decode(*text);
      if (!bytes) return fail("data is written {\"$data\":\"<base64>\"}");
      out = Value::data(*bytes);
      return true;
    }
    if (tag == "$descriptor") {
      auto type = first.ifString();
      std::vector<std::uint8_t> bytes;
      // "data" may be left out, which gives a descriptor without bytes; if present it must be the
      // second member. `type` is tested first, as the later terms read through it.
      bool shaped = type && type->size() == 4 && isValidUtf8(*type) && m.size() <= 2;
      if (shaped && m.size() == 2) {
        auto hex = m[1].second.ifString();
        shaped = m[1].first == "data" && hex && hexBytes(*hex, bytes);
      }
      if (!shaped)
        return fail(
            "a descriptor is written {\"$descriptor\":\"ldt \",\"data\":\"<hex>\"}, its type four ASCII characters");
      std::uint32_t code = 0;
      // Packs the four characters with the first in the highest byte: "ldt " becomes 0x6C647420.
      // The cast keeps a char above 0x7F from spreading its sign bit over the other bytes.
      for (char c : *type) code = (code << 8) | static_cast<std::uint8_t>(c);
      out = Value::descriptor(code, bytes);
      return true;
    }
    if (tag == "$indexSet") {
      const List* items = first.ifList();
      std::vector<std::uint64_t> indexes;
      bool shaped = items != nullptr;
      if (shaped) {
        for (const Value& item : *items) {
          auto n = item.ifNumber();
          // The sign is asked for only where the payload is signed, since integers above the
          // signed range arrive as unsigned. An empty list passes and gives an empty set.
          if (!n || !n->isInteger() || (n->kind() == NumberKind::kSigned && n->signedPayload() < 0)) {
            shaped = false;
            break;
          }
          indexes.push_back(n->unsignedIntegerValue());
        }
      }
      if (!shaped) return fail("an index set is written {\"$indexSet\":[0,2,5]}, of whole numbers not below 0");
      out = Value::indexSet(std::move(indexes));
      return true;
    }
    return fail("unknown special object \"" + tag + "\" (a record key that begins with \"$\" is written \"$$\")");
  }

  std::size_t maxDepth_;
  // Innermost container last.
  std::vector<Frame> stack_;
  Value result_;
  // Empty unless a callback refused something; decode relies on that to tell the handler's
  // complaints from the parser's.
  std::string problem_;
};

}  // namespace

DecodeResult decode(std::string_view text, std::size_t maxDepth) {
  // Validation makes the parser refuse bad UTF-8, the iterative mode keeps its nesting off the
  // call stack, and numbers as strings send each number to RawNumber.
  constexpr unsigned kFlags =
      rapidjson::kParseValidateEncodingFlag | rapidjson::kParseIterativeFlag | rapidjson::kParseNumbersAsStringsFlag;
  ValueHandler handler(maxDepth);
  rapidjson::MemoryStream stream(text.data(), text.size());
  rapidjson::Reader reader;
  rapidjson::ParseResult parsed = reader.Parse<kFlags>(stream, handler);
  DecodeResult result;
  if (parsed.IsError()) {
    std::string where = handler.path();
    // The handler's reason comes first: when a callback returns false, RapidJSON itself reports
    // only that parsing was terminated.
    if (!handler.problem().empty()) {
      result.error = handler.problem();
    } else if (parsed.Code() == rapidjson::kParseErrorStringInvalidEncoding) {
      result.error = "text is not valid UTF-8";
    } else {
      result.error = "invalid JSON at offset " + std::to_string(parsed.Offset()) + ": " +
                     rapidjson::GetParseError_En(parsed.Code());
    }
    if (!where.empty()) result.error += " (at " + where + ")";
    return result;
  }
  result.value = std::move(handler.result());
  return result;
}

// ---------------------------------------------------------------------------
// Encoding

namespace {

// A string with lone surrogates, which UTF-8 output cannot carry raw: write
// them as \u escapes, and the rest as RapidJSON would.
std::string escapedWithSurrogates(std::string_view s) {
  // In UTF-16 a lone surrogate is a single unit, which makes it easy to tell from a proper pair.
  std::u16string units = toUtf16(s);
  std::string out = "\"";
  char buffer[8];
  for (std::size_t i = 0; i < units.size(); ++i) {
    char16_t u = units[i];
    bool pair = u >= 0xD800 && u <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF;
    if (pair) {
      out += fromUtf16(std::u16string_view(&units[i], 2));
      ++i;
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      std::snprintf(buffer, sizeof buffer, "\\u%04x", static_cast<unsigned>(u));
      out += buffer;
    } else if (u == '"' || u == '\\') {
      out += '\\';
      out += static_cast<char>(u);
    } else if (u < 0x20) {
      std::snprintf(buffer, sizeof buffer, "\\u%04x", static_cast<unsigned>(u));
      out += buffer;
    } else {
      out += fromUtf16(std::u16string_view(&u, 1));
    }
  }
  out += '"';
  return out;
}

// Bytes that a JSON string cannot carry as they are: the quote, the
// backslash, control characters, and 0xED, which may begin a lone surrogate.
constexpr auto kNeedsCare = [] {
  std::array<scan::Byte, 256> table{};
  for (int c = 0; c < 0x20; ++c) table[c] = 1;
  table['"'] = table['\\'] = table[0xED] = 1;
  return table;
}();

// Whether any byte of the word is below 0x20, or equal to `c`: the usual
// borrow tests, exact as to whether any byte qualifies.
constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
// Subtracting 0x20 from a byte below it borrows and sets the top bit: 0x0A gives 0xEA. `~w` drops
// bytes whose top bit was set already. A borrow can also mark the next byte up, but only when a
// lower byte truly qualifies, so the result tells whether and not where.
constexpr std::uint64_t kTops = 0x8080808080808080ULL;
inline bool anyBelowSpace(std::uint64_t w) { return ((w - 0x20 * kOnes) & ~w & kTops) != 0; }
inline bool anyEqual(std::uint64_t w, unsigned char c) {
  // A byte equal to `c` becomes zero, and zero is the value whose subtraction of 1 borrows.
  std::uint64_t x = w ^ (c * kOnes);
  return ((x - kOnes) & ~x & kTops) != 0;
}
// Must test for the same bytes as `kNeedsCare`: strings under 16 bytes are judged here and longer
// ones by the table, so a difference would make escaping depend on length.
inline bool wordNeedsNoCare(std::uint64_t w) {
  return !anyBelowSpace(w) && !anyEqual(w, '"') && !anyEqual(w, '\\') && !anyEqual(w, 0xED);
}

bool needsNoCare(std::string_view s) {
  const std::size_t n = s.size();
  if (n < 16) {
    // Most strings are short: one or two words (which may overlap) answer
    // without a loop; bytes the string does not fill read as 'a'.
    std::uint64_t head = 0x6161616161616161ULL, tail = head;
    // For 8 to 15 bytes the two words overlap: at 10 bytes they cover 0 to 7 and 2 to 9. memcpy is
    // used because the string need not be aligned.
    if (n >= 8) {
      std::memcpy(&head, s.data(), 8);
      std::memcpy(&tail, s.data() + n - 8, 8);
    } else if (n >= 4) {
      // For 4 to 7 bytes both halves go into `head`: at 6 bytes, 0 to 3 and then 2 to 5, with the
      // last two places left as 'a'.
      std::memcpy(&head, s.data(), 4);
      std::memcpy(reinterpret_cast<char*>(&head) + n - 4, s.data() + n - 4, 4);
    } else {
      for (std::size_t i = 0; i < n; ++i) reinterpret_cast<char*>(&head)[i] = s[i];
    }
    return wordNeedsNoCare(head) && wordNeedsNoCare(tail);
  }
  // Built once, on the first long string. Finding nothing is reported as `end`.
  static const scan::ByteSift kSift(kNeedsCare);
  auto* begin = reinterpret_cast<const scan::Byte*>(s.data());
  auto* end = begin + s.size();
  return kSift.find(begin, end) == end;
}

// The string between quotes, with one check of the room for it.
void putQuoted(BufferedFileStream& stream, std::string_view bytes) {
  // With the two quotes counted here, the Reserve inside PutBulk always finds its room and neither
  // flushes nor grows the buffer.
  stream.Reserve(bytes.size() + 2);
  stream.PutUnchecked('"');
  stream.PutBulk(bytes);
  stream.PutUnchecked('"');
}
void putQuoted(rapidjson::StringBuffer& stream, std::string_view bytes) {
  // Push gives one run of bytes for the whole token. It must be filled at once, since a later Push
  // may move the buffer.
  char* out = stream.Push(bytes.size() + 2);
  out[0] = '"';
  if (!bytes.empty()) std::memcpy(out + 1, bytes.data(), bytes.size());
  out[bytes.size() + 1] = '"';
}

// RapidJSON's writer with one addition: a string that needs no escape goes
// out in one copy instead of a character at a time (most text is such).
template <typename Stream>
class Writer : public rapidjson::Writer<Stream> {
 public:
  explicit Writer(Stream& stream) : rapidjson::Writer<Stream>(stream) {}
  // The caller must have checked the string with needsNoCare, as nothing is escaped here. Prefix
  // writes the comma or colon that is due and counts the value; without it the separators around
  // this string would be wrong.
  bool PlainString(std::string_view s) {
    this->Prefix(rapidjson::kStringType);
    putQuoted(*this->os_, s);
    return this->EndValue(true);
  }
};

// The tests run from the cheapest and commonest case to the rarest. A byte 0xED alone proves
// nothing: Hangul such as U+D55C (0xED 0x95 0x9C) fails the first test, holds no surrogate and
// goes out through String.
template <typename Writer>
void writeString(Writer& w, std::string_view s) {
  if (needsNoCare(s)) {
    w.PlainString(s);
  } else if (holdsSurrogate(s)) {
    std::string raw = escapedWithSurrogates(s);
    // RawValue copies the text as it is, so the escaped string already brings its own quotes.
    w.RawValue(raw.data(), raw.size(), rapidjson::kStringType);
  } else {
    w.String(s.data(), static_cast<rapidjson::SizeType>(s.size()));
  }
}

// A key cannot be written raw, so a lone surrogate in one (possible only in
// values built in C++) is written as U+FFFD.
template <typename Writer>
void writeKey(Writer& w, std::string_view key) {
  std::string repaired;
  if (holdsSurrogate(key)) {
    std::u16string units = toUtf16(key);
    for (std::size_t i = 0; i < units.size(); ++i) {
      bool high = units[i] >= 0xD800 && units[i] <= 0xDBFF;
      bool pair = high && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF;
      if (pair)
        ++i;
      else if (units[i] >= 0xD800 && units[i] <= 0xDFFF)
        units[i] = 0xFFFD;
    }
    repaired = fromUtf16(units);
    // `key` now views `repaired`, which is why that string is declared outside this block: it must
    // live until the key is written.
    key = repaired;
  }
  // Doubles the "$" that finishObject drops again, so a record whose first key is "$date" is not
  // read back as a date.
  if (!key.empty() && key[0] == '$') {
    std::string escaped = "$" + std::string(key);
    w.Key(escaped.data(), static_cast<rapidjson::SizeType>(escaped.size()));
  } else {
    w.Key(key.data(), static_cast<rapidjson::SizeType>(key.size()));
  }
}

// The tag goes straight to Key, since writeKey would double its "$".
template <typename Writer>
void writeSpecial(Writer& w, const char* tag, std::string_view text) {
  w.StartObject();
  w.Key(tag);
  w.String(text.data(), static_cast<rapidjson::SizeType>(text.size()));
  w.EndObject();
}

// Writes whatever is no container. Where JSON has no form of its own, the value becomes the "$"
// object that finishObject reads.
template <typename Writer>
void writeLeaf(Writer& w, const Value& v) {
  switch (v.kind()) {
    case Kind::kNothing:
      w.StartObject();
      w.Key("$nothing");
      w.Bool(true);
      w.EndObject();
      return;
    case Kind::kNull: w.Null(); return;
    case Kind::kString: writeString(w, *v.ifString()); return;
    case Kind::kNumber: {
      Number n = *v.ifNumber();
      // Each kind of number keeps its own JSON form, so booleans stay true and false, and integers
      // above the signed range keep their digits.
      switch (n.kind()) {
        case NumberKind::kSigned: w.Int64(n.signedPayload()); return;
        case NumberKind::kUnsigned: w.Uint64(n.unsignedPayload()); return;
        case NumberKind::kBoolean: w.Bool(n.boolValue()); return;
        case NumberKind::kReal: {
          double d = n.realPayload();
          // JSON has no such numbers, and RapidJSON's writer, with its default flags, refuses them
          // in Double.
          if (std::isnan(d))
            writeSpecial(w, "$real", "nan");
          else if (std::isinf(d))
            writeSpecial(w, "$real", d > 0 ? "inf" : "-inf");
          else
            w.Double(d);
          return;
        }
      }
      return;
    }
    case Kind::kDate: writeSpecial(w, "$date", formatIsoDate(v.ifDate()->absoluteTime)); return;
    case Kind::kUrl: writeSpecial(w, "$url", v.ifUrl()->absoluteString()); return;
    case Kind::kData: writeSpecial(w, "$data", platform::base64Encode(v.ifData()->bytes())); return;
    case Kind::kDescriptor: {
      const Descriptor& d = *v.ifDescriptor();
      std::string type = fourCharCodeText(d.type());
      w.StartObject();
      w.Key("$descriptor");
      writeString(w, isValidUtf8(type) ? std::string_view(type) : std::string_view("????"));
      w.Key("data");
      std::string hex = hexText(d.bytes());
      w.String(hex.data(), static_cast<rapidjson::SizeType>(hex.size()));
      w.EndObject();
      return;
    }
    case Kind::kIndexSet:
      w.StartObject();
      w.Key("$indexSet");
      w.StartArray();
      for (std::uint64_t i : v.ifIndexSet()->indexes()) w.Uint64(i);
      w.EndArray();
      w.EndObject();
      return;
    default: w.Null(); return;
  }
}

// Walks containers with a stack of its own: output depth costs heap, not
// the caller's stack.
template <typename Writer>
void writeValue(Writer& w, const Value& root) {
  // One container being written. Exactly one of the two pointers is set, borrowed from `root`, and
  // `next` is the index of the child to write next.
  struct Open {
    const List* list = nullptr;
    const Record* record = nullptr;
    std::size_t next = 0;
  };
  std::vector<Open> stack;
  // The kind tests are inline; strings, the commonest leaves, go first.
  auto enter = [&](const Value& v) {
    // Writes a leaf at once; for a container it writes only the opening bracket and leaves the
    // children to the loop below.
    if (v.isString()) {
      writeString(w, *v.ifString());
    } else if (v.isList()) {
      w.StartArray();
      stack.push_back({v.ifList(), nullptr, 0});
    } else if (v.isRecord()) {
      w.StartObject();
      stack.push_back({nullptr, v.ifRecord(), 0});
    } else {
      writeLeaf(w, v);
    }
  };
  enter(root);
  while (!stack.empty()) {
    Open& top = stack.back();
    if (top.list) {
      // Reached at once for an empty container, which is written as its two brackets.
      if (top.next == top.list->size()) {
        w.EndArray();
        stack.pop_back();
        continue;
      }
      // `next` must advance before enter runs: enter may push, which can move the stack's storage
      // and leave `top` dangling. `item` stays good, as it lies in the list and not on the stack.
      const Value& item = (*top.list)[top.next++];
      enter(item);
    } else {
      if (top.next == top.record->size()) {
        w.EndObject();
        stack.pop_back();
        continue;
      }
      const Record::Entry& entry = top.record->entries()[top.next++];
      writeKey(w, *entry.key.ifString());
      enter(entry.value);
    }
  }
}

}  // namespace

std::string encode(const Value& value) {
  rapidjson::StringBuffer buffer;
  Writer<rapidjson::StringBuffer> writer(buffer);
  writeValue(writer, value);
  // Made with the size, so the text is copied whole without a search for its end.
  return std::string(buffer.GetString(), buffer.GetSize());
}

bool encode(const Value& value, std::FILE* out) {
  BufferedFileStream stream(out);
  Writer<BufferedFileStream> writer(stream);
  writeValue(writer, value);
  // The last bytes are still in the buffer, so this must come before failed() is asked.
  stream.Flush();
  // False if a write fell short or the FILE's error flag is set, even from before this call; part
  // of the text may have gone out by then. True still leaves bytes in the FILE's own buffer, for
  // the caller to flush or close.
  return !stream.failed() && std::ferror(out) == 0;
}

}  // namespace quorlane::json
