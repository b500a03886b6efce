// The host's JSON codec reads back whatever it writes: reals and dates to
// the same double, strings with lone surrogates, every nesting it writes.
#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>

#include "quorlane/Json.h"
#include "support/utf8.h"

namespace quorlane {
namespace {

// Doubles of every exponent and sign, finite: random bit patterns.
double anyFiniteDouble(std::mt19937_64& random) {
  while (true) {
    double d = std::bit_cast<double>(random());
    if (std::isfinite(d)) return d;
  }
}

std::string shortest(double d) {
  char text[32];
  return std::string(text, std::to_chars(text, text + sizeof text, d).ptr);
}

TEST(JsonReals, ShortestTextThatReadsBackToTheSameDouble) {
  std::mt19937_64 random(7);
  for (int i = 0; i < 200000; ++i) {
    double d = i % 2 ? anyFiniteDouble(random) : std::ldexp(double(random() >> 11), int(random() % 120) - 60);
    std::string text = json::encode(Value::real(d));
    ASSERT_NE(text.find_first_of(".e"), std::string::npos) << text << " would read as an integer";
    // As short as std::to_chars writes it: the same digits, the exponent
    // without "+" or leading zeros.
    std::string expected = shortest(d);
    if (auto e = expected.find('e'); e != std::string::npos) {
      std::size_t digits = e + 1 + (expected[e + 1] == '-' || expected[e + 1] == '+');
      std::string exponent = expected.substr(digits);
      exponent.erase(0, std::min(exponent.find_first_not_of('0'), exponent.size() - 1));
      expected = expected.substr(0, e + 1) + (expected[e + 1] == '-' ? "-" : "") + exponent;
    } else if (expected.find('.') == std::string::npos) {
      expected += ".0";
    }
    ASSERT_EQ(text, expected);
    json::DecodeResult back = json::decode(text);
    ASSERT_TRUE(back.ok()) << text << ": " << back.error;
    auto n = back.value.ifNumber();
    ASSERT_TRUE(n && n->isReal()) << text;
    ASSERT_EQ(std::bit_cast<std::uint64_t>(n->realPayload()), std::bit_cast<std::uint64_t>(d)) << text;
  }
}

TEST(JsonReals, KnownForms) {
  struct Case {
    double value;
    const char* text;
  };
  const Case cases[] = {
      {0.30000000000000004, "0.30000000000000004"},
      {0.1 + 0.2, "0.30000000000000004"},
      {100.0, "100.0"},
      {-0.0, "-0.0"},
      {1e22, "1e22"},
      {1e16, "1e16"},
      {1.5e-7, "1.5e-7"},
      {5e-324, "5e-324"},
      {DBL_MAX, "1.7976931348623157e308"},
      {-2.5e-300, "-2.5e-300"},
  };
  for (const Case& c : cases) EXPECT_EQ(json::encode(Value::real(c.value)), c.text);
}

// A date's text reads back to the same double, and writes again the same.
void expectDateRoundTrip(double t) {
  std::string text = json::formatIsoDate(t);
  double back = 0;
  ASSERT_TRUE(json::parseIsoDate(text, back)) << text;
  if (t == 0)
    ASSERT_EQ(back, 0) << text;  // -0.0 is the same moment as 0.0
  else
    ASSERT_EQ(std::bit_cast<std::uint64_t>(back), std::bit_cast<std::uint64_t>(t)) << text;
  ASSERT_EQ(json::formatIsoDate(back), text);
  // No shorter fraction reads back the same: one digit fewer, cut or
  // rounded up, gives another double.
  if (text.find('.') == std::string::npos) return;
  std::string stem = text.substr(0, text.size() - 2);  // the last digit and Z gone
  bool oneDigit = stem.back() == '.';
  if (oneDigit) stem.pop_back();
  double other;
  ASSERT_TRUE(json::parseIsoDate(stem + "Z", other)) << stem;
  ASSERT_NE(other, t) << text << " has a digit too many";
  if (!oneDigit && stem.back() != '9') {
    ++stem.back();
    ASSERT_TRUE(json::parseIsoDate(stem + "Z", other)) << stem;
    ASSERT_NE(other, t) << text << " has a digit too many";
  }
}

TEST(JsonDates, EveryDoubleReadsBackExactly) {
  std::mt19937_64 random(11);
  for (int i = 0; i < 100000; ++i) {
    SCOPED_TRACE(i);
    switch (i % 5) {
      case 0: expectDateRoundTrip(anyFiniteDouble(random)); break;
      // Where whole seconds and a short fraction, scaled to an integer,
      // pass 2^53: a double division of that integer would round twice.
      case 4: {
        double low = 0x1p53 / std::pow(10.0, int(1 + random() % 15));
        expectDateRoundTrip(low + low * 0x1p-53 * double(random() >> 11) * 511);
        break;
      }
      // Within a few centuries of 2001, with a fraction: the common dates.
      case 1: expectDateRoundTrip(std::uniform_real_distribution<double>(-1e10, 1e10)(random)); break;
      // Whole seconds, and halves, up to far beyond 64 bits.
      case 2: expectDateRoundTrip(std::ldexp(double(random() >> 11), int(random() % 80) - 1)); break;
      case 3: expectDateRoundTrip(std::uniform_real_distribution<double>(-1, 1)(random)); break;
    }
    if (HasFatalFailure()) return;
  }
  for (double t : {0.0, -0.0, 5e-324, -5e-324, DBL_MAX, -DBL_MAX, 0x1p63, -0x1p63, 0x1p53 + 2, -0.5, -9.5, -99.75,
                   228416326720.38162, 107241401961979.75, 207780.58029605722})
    expectDateRoundTrip(t);
  // Around 2^53 / 10^n, where whole seconds with n fraction digits stop
  // fitting a double's integers exactly.
  for (int n = 1; n <= 15; ++n) {
    double edge = 0x1p53 / std::pow(10.0, n);
    for (double t = edge; t < edge * (1 + 1e-14); t = std::nextafter(t, HUGE_VAL)) {
      expectDateRoundTrip(t);
      expectDateRoundTrip(-t);
    }
  }
}

TEST(JsonDates, TextsWrittenForKnownMoments) {
  struct Case {
    const char* input;
    const char* written;
  };
  const Case cases[] = {
      {"3077-07-09T12:00:33.2-09:00", "3077-07-09T21:00:33.2Z"},
      {"2024-05-01T12:00:00.250Z", "2024-05-01T12:00:00.25Z"},
      {"2024-05-01t14:00:00,5+0200", "2024-05-01T12:00:00.5Z"},
      {"2024-05-01 14:00:00+02", "2024-05-01T12:00:00Z"},
      {"2000-12-31T23:59:59.5Z", "2000-12-31T23:59:59.5Z"},
      {"0000-01-01T00:00:00Z", "0000-01-01T00:00:00Z"},
      {"9999-12-31T23:59:59Z", "9999-12-31T23:59:59Z"},
      {"10000-01-01T00:00:00Z", "+10000-01-01T00:00:00Z"},
      {"+10000-01-01T00:00:00Z", "+10000-01-01T00:00:00Z"},
      {"-0001-12-31T23:59:59Z", "-0001-12-31T23:59:59Z"},
      {"5553451012-05-01T10:40:00Z", "+5553451012-05-01T10:40:00Z"},
      {"+00002024-05-01T12:00:00Z", "2024-05-01T12:00:00Z"},
      // Past 64 bits of seconds: the years of 2^70 s and -2^70 s.
      {"+37411459154247-10-01T16:17:04Z", "+37411459154247-10-01T16:17:04Z"},
      {"-37411459150246-04-03T07:42:56Z", "-37411459150246-04-03T07:42:56Z"},
      // A whole number of 400-year cycles before 2001, past 64 bits.
      {"-399999997999-01-01T00:00:00Z", "-399999997999-01-01T00:00:00Z"},
      {"inf", "inf"},
      {"-inf", "-inf"},
      {"nan", "nan"},
  };
  for (const Case& c : cases) {
    double t;
    ASSERT_TRUE(json::parseIsoDate(c.input, t)) << c.input;
    EXPECT_EQ(json::formatIsoDate(t), c.written) << c.input;
  }
  EXPECT_EQ(json::formatIsoDate(0x1p70), "+37411459154247-10-01T16:17:04Z");
  EXPECT_EQ(json::formatIsoDate(-0x1p70), "-37411459150246-04-03T07:42:56Z");
  EXPECT_EQ(json::formatIsoDate(-12622780800e9), "-399999997999-01-01T00:00:00Z");
  EXPECT_EQ(json::formatIsoDate(-9.5), "2000-12-31T23:59:50.5Z");
}

// Each field at its last value and one past it, so that a bound that is one
// off fails a row.
TEST(JsonDates, FieldsAtTheirBounds) {
  struct Case {
    std::string text;
    bool accepted;
  };
  const std::string far(300, '9');  // 1e300 years: within a double's seconds
  const std::string beyond(302, '9');
  const Case cases[] = {
      {"2024-12-01T00:00:00Z", true},
      {"2024-13-01T00:00:00Z", false},
      {"2024-00-01T00:00:00Z", false},
      {"2024-01-31T00:00:00Z", true},
      {"2024-01-32T00:00:00Z", false},
      {"2024-01-00T00:00:00Z", false},
      {"2024-04-30T00:00:00Z", true},
      {"2024-04-31T00:00:00Z", false},
      {"2000-02-29T00:00:00Z", true},
      {"2400-02-29T00:00:00Z", true},
      {"1900-02-29T00:00:00Z", false},
      {"2001-02-29T00:00:00Z", false},
      {"-0400-02-29T00:00:00Z", true},
      {"-0100-02-29T00:00:00Z", false},
      {"+1000000000000-02-29T00:00:00Z", true},   // past 64-bit seconds; divisible by 400
      {"+1000000000100-02-29T00:00:00Z", false},  // divisible by 100 only
      {"2024-05-01T23:00:00Z", true},
      {"2024-05-01T24:00:00Z", false},
      {"2024-05-01T12:59:00Z", true},
      {"2024-05-01T12:60:00Z", false},
      {"2024-05-01T12:00:59Z", true},
      {"2016-12-31T23:59:60Z", false},  // absolute time counts no leap seconds
      {"2024-05-01T12:00:00+23:59", true},
      {"2024-05-01T12:00:00+24:00", false},
      {"2024-05-01T12:00:00-23:59", true},
      {"2024-05-01T12:00:00-24:00", false},
      {"2024-05-01T12:00:00+00:59", true},
      {"2024-05-01T12:00:00+00:60", false},
      {"2024-05-01T12:00:00", false},
      {"2024-05-01T12:00:00.Z", false},
      {"2024-05-01T12:00:00Zjunk", false},
      {"202-05-01T12:00:00Z", false},
      {"Inf", false},
      {"+" + far + "-01-01T00:00:00Z", true},
      {"-" + far + "-01-01T00:00:00Z", true},
      {"+" + beyond + "-01-01T00:00:00Z", false},
      {"-" + beyond + "-01-01T00:00:00Z", false},
  };
  for (const Case& c : cases) {
    double t;
    EXPECT_EQ(json::parseIsoDate(c.text, t), c.accepted) << c.text;
  }
  double t;
  ASSERT_TRUE(json::parseIsoDate("2024-05-01T12:00:00+23:59", t));
  double utc;
  ASSERT_TRUE(json::parseIsoDate("2024-04-30T12:01:00Z", utc));
  EXPECT_EQ(t, utc) << "an offset is taken away";
}

std::u16string unitsOf(const Value& v) { return toUtf16(*v.ifString()); }

TEST(JsonStrings, LoneSurrogateEscapesReadAsThemselves) {
  struct Case {
    const char* json;
    std::u16string units;
  };
  const Case cases[] = {
      {R"("\ud800")", u"\xD800"},
      {R"("\uD800")", u"\xD800"},
      {R"("a\udc00b")",
       u"a\xDC00"
       u"b"},
      {R"("\udc00\ud800")", u"\xDC00\xD800"},
      {R"("\ud800\ud800\udc00")", u"\xD800\U00010000"},
      {R"("\ud83d\ude00")", u"\U0001F600"},
      {R"("\ud83d\ude00\ud800")", u"\U0001F600\xD800"},
      {R"("\ud800\u0041")",
       u"\xD800"
       u"A"},
      {R"("x\udbff")", u"x\xDBFF"},
      {R"("\\ud800")", u"\\ud800"},
      {R"("\\\ud800")", u"\\\xD800"},
  };
  for (const Case& c : cases) {
    json::DecodeResult r = json::decode(c.json);
    ASSERT_TRUE(r.ok()) << c.json << ": " << r.error;
    EXPECT_EQ(unitsOf(r.value), c.units) << c.json;
    EXPECT_EQ(json::decode(json::encode(r.value)).value, r.value) << c.json;
  }
}

// Lone surrogates of both halves in several strings and keys: each comes back
// in its place, which counts them across strings.
TEST(JsonStrings, SurrogatesInManyStringsAndKeys) {
  std::string text = R"({"k\ud801":["\udc02","\ud803x\udc04","plain",{"\udc05\ud806":"\ud807"}]})";
  json::DecodeResult r = json::decode(text);
  ASSERT_TRUE(r.ok()) << r.error;
  EXPECT_EQ(json::encode(r.value), text);
  const Value& list = *r.value.asRecord().lookup(fromUtf16(u"k\xD801"));
  EXPECT_EQ(unitsOf(list.asList()[0]), u"\xDC02");
  EXPECT_EQ(unitsOf(list.asList()[1]), u"\xD803x\xDC04");
  EXPECT_EQ(unitsOf(*list.asList()[3].asRecord().lookup(fromUtf16(u"\xDC05\xD806"))), u"\xD807");
}

TEST(JsonStrings, BrokenEscapesAndBytesAreStillRefused) {
  struct Case {
    std::string json;
    const char* messagePart;
  };
  const Case cases[] = {
      {R"("\ud800\u12G4")", "invalid JSON"},
      {R"("\ud80")", "invalid JSON"},
      {"\"\xED\xA0\x80\"", "UTF-8"},  // a surrogate's bytes, not its escape
  };
  for (const Case& c : cases) {
    json::DecodeResult r = json::decode(c.json);
    EXPECT_FALSE(r.ok()) << c.json;
    EXPECT_NE(r.error.find(c.messagePart), std::string::npos) << c.json << ": " << r.error;
  }
  // Read again with its lone surrogates masked, a text still gives the
  // offsets of the text as it was.
  json::DecodeResult lone = json::decode(R"(["\ud800", 1,])");
  EXPECT_EQ(lone.error, json::decode(R"(["\u0041", 1,])").error);
  EXPECT_NE(lone.error.find("offset 13"), std::string::npos) << lone.error;
}

TEST(JsonDescriptors, TypesThatAreNotUtf8ReadBack) {
  const std::uint8_t bytes[] = {1, 2};
  for (std::uint32_t type : {0xFF616263u, 0xC3A96162u, 0x6C647420u, 0x00000000u, 0x80818283u}) {
    Value d = Value::descriptor(type, bytes);
    std::string text = json::encode(d);
    json::DecodeResult r = json::decode(text);
    ASSERT_TRUE(r.ok()) << text << ": " << r.error;
    EXPECT_EQ(r.value, d) << text;
  }
  // Four bytes, or four characters of one byte each; nothing else.
  for (const char* type : {R"("abc\u20ac")", R"("abc")", R"("abcde")", R"("\u00ffabcd")"}) {
    std::string text = std::string(R"({"$descriptor":)") + type + R"(,"data":""})";
    json::DecodeResult r = json::decode(text);
    EXPECT_NE(r.error.find("descriptor"), std::string::npos) << text;
  }
}

Value nested(std::size_t levels, Value inner) {
  for (std::size_t i = 0; i < levels; ++i) inner = makeList({inner});
  return inner;
}

TEST(JsonNesting, DepthCountsEveryLevelOfTheText) {
  struct Case {
    const char* json;
    std::size_t depth;
  };
  const Case cases[] = {
      {R"("x")", 0},
      {"1.5", 0},
      {"[]", 1},
      {"[[],[[]]]", 3},
      {"{}", 1},
      {R"({"a":{"b":[]}})", 3},
      {R"({"$date":"2024-05-01T12:00:00Z"})", 1},
      {R"([{"$indexSet":[1]}])", 3},
      {R"([{"$real":"nan"},2.5])", 2},
      {R"({"$nothing":true})", 1},
      {R"({"$descriptor":"ldt ","data":""})", 1},
  };
  for (const Case& c : cases) {
    json::DecodeResult r = json::decode(c.json);
    ASSERT_TRUE(r.ok()) << c.json;
    EXPECT_EQ(json::nestingDepth(r.value), c.depth) << c.json;
  }
}

std::string fileContent(std::FILE* file) {
  std::rewind(file);
  std::string out;
  char buffer[65536];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) out.append(buffer, n);
  return out;
}

// Written to a stream: a value as deep as the reader reads is written and
// reads back; one level more (a special object counts) is not written at
// all, also when megabytes of output would come before the deep part.
TEST(JsonNesting, AStreamGetsOnlyWhatReadsBack) {
  ListBuilder wide;
  for (int i = 0; i < 100000; ++i) wide.append(Value::string("a string of some forty bytes, to fill a buffer"));
  Value bulk = wide.build();
  Value date = Value::date({0});
  struct Case {
    const char* description;
    Value value;
    bool written;
  };
  const Case cases[] = {
      {"lists at the limit", nested(json::kMaxDepth, Value::integer(1)), true},
      {"lists past the limit", nested(json::kMaxDepth + 1, Value::integer(1)), false},
      {"empty lists at the limit", nested(json::kMaxDepth - 1, makeList({})), true},
      {"empty lists past the limit", nested(json::kMaxDepth, makeList({})), false},
      {"a date at the limit", nested(json::kMaxDepth - 1, date), true},
      {"a date past the limit", nested(json::kMaxDepth, date), false},
      {"an index set past the limit", nested(json::kMaxDepth - 1, Value::indexSet({1})), false},
      {"megabytes, then the limit", makeList({bulk, nested(json::kMaxDepth - 1, Value::null())}), true},
      {"megabytes, then past the limit", makeList({bulk, nested(json::kMaxDepth, Value::null())}), false},
  };
  for (const Case& c : cases) {
    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    json::WriteOutcome outcome = json::encode(c.value, file);
    std::string text = fileContent(file);
    std::fclose(file);
    EXPECT_FALSE(outcome.error) << c.description;
    EXPECT_EQ(outcome.tooDeep, !c.written) << c.description;
    EXPECT_EQ(json::nestingDepth(c.value) <= json::kMaxDepth, c.written) << c.description;
    if (!c.written) {
      EXPECT_EQ(text.size(), 0u) << c.description;
      continue;
    }
    EXPECT_EQ(text, json::encode(c.value)) << c.description;
    json::DecodeResult back = json::decode(text);
    ASSERT_TRUE(back.ok()) << c.description << ": " << back.error;
    EXPECT_EQ(back.value, c.value) << c.description;
  }
}

TEST(JsonStreams, AWriteThatFailsIsReported) {
  std::FILE* full = std::fopen("/dev/full", "w");
  ASSERT_NE(full, nullptr);
  json::WriteOutcome outcome = json::encode(Value::string("x"), full);
  std::fclose(full);
  EXPECT_FALSE(outcome.tooDeep);
  EXPECT_EQ(outcome.error, std::errc::no_space_on_device);
}

}  // namespace
}  // namespace quorlane
