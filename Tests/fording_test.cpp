// Fording values in and out: the item rules, the options mask at every
// depth, containers, and the 'ldt ' format, in UTC whatever the time zone.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "host_runner.h"
#include "quorlane/Json.h"
#include "quorlane/TVQFord.h"
#include "value/long_date_time.h"

namespace quorlane {
namespace {

using testing::hostLine;
using testing::runHost;

// Takes a view with its length, so an empty text gives a descriptor without bytes.
Value bytesDescriptor(std::uint32_t type, std::string_view text) {
  return Value::descriptor(type, {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

// The eight bytes are copied in the machine's own byte order, which ldtSeconds expects when it
// reads them back.
Value ldt(std::int64_t seconds) {
  std::uint8_t bytes[8];
  std::memcpy(bytes, &seconds, 8);
  return Value::descriptor(kTypeLongDateTime, bytes);
}

// Copies the bytes out instead of casting the pointer, since descriptor bytes need not be aligned
// for a 64-bit integer. Exactly eight are expected.
std::int64_t ldtSeconds(const Value& descriptor) {
  std::int64_t seconds = 0;
  auto bytes = descriptor.asDescriptor().bytes();
  EXPECT_EQ(bytes.size(), 8u);
  std::memcpy(&seconds, bytes.data(), 8);
  return seconds;
}

const std::uint8_t kBytes[] = {0xDE, 0xAD, 0xBE, 0xEF};

TEST(Fording, DateRoundTripKeepsTheEightBytes) {
  Value descriptor = ldt(3797510400);  // 2024-05-02 00:00:00 UTC
  Value date = TVQFord::fordOut(descriptor);
  ASSERT_TRUE(date.isDate());
  Value back = TVQFord::fordIn(date);
  ASSERT_TRUE(back.isDescriptor());
  EXPECT_EQ(back.asDescriptor().type(), kTypeLongDateTime);
  // Compares the whole descriptor, so one lost or changed second would show.
  EXPECT_EQ(back, descriptor);
}

TEST(Fording, FractionsOfASecondAreDroppedTowardThePast) {
  // The result must be a whole number above t - 1 and not above t, which leaves the floor of t.
  // For -1000.25 that is -1001; cutting toward zero would give -1000, which is later than t and
  // fails the first check.
  for (double t : {1000.75, -1000.25, 0.5}) {
    Value in = TVQFord::fordIn(Value::date({t}));
    Value out = TVQFord::fordOut(in);
    double back = out.asDate().absoluteTime;
    EXPECT_LE(back, t) << t;
    EXPECT_GT(back, t - 1) << t;
    EXPECT_EQ(back, std::floor(back)) << t;
  }
}

TEST(Fording, NestedContainersConvertAtEveryDepth) {
  RecordBuilder record;
  record.set("raw", Value::descriptor(kTypeRawData, kBytes));
  // One item stands at the top, one in an inner list and one in a record, so each kind of nesting
  // has something to convert.
  Value nested = makeList({ldt(0), makeList({bytesDescriptor(kTypeFileUrl, "file:///tmp/x")}), record.build()});
  Value out = TVQFord::fordOut(nested);
  const List& items = out.asList();
  ASSERT_EQ(items.size(), 3u);
  EXPECT_TRUE(items[0].isDate());
  EXPECT_EQ(items[1].asList()[0].asUrl().absoluteString(), "file:///tmp/x");
  EXPECT_TRUE(items[2].asRecord().find("raw").isData());
  // The items are chosen so that nothing is lost on the way: a whole second, a plain file URL and
  // raw bytes.
  EXPECT_EQ(TVQFord::fordIn(out), nested) << "and back in again";
}

TEST(Fording, OptionsMaskSwitchesEachConversionOff) {
  Value file = Url::fileUrlWithPath("/tmp/a b", false);
  Value date = Value::date({0});
  Value data = Value::data(kBytes);
  Value furl = bytesDescriptor(kTypeFileUrl, "file:///tmp/a%20b");
  // Holds no bytes and so is no alias record. It serves to show that keeping files leaves an alias
  // untouched.
  Value alis = bytesDescriptor(kTypeAlias, "");
  Value tdta = Value::descriptor(kTypeRawData, kBytes);
  Value lt = ldt(0);

  // Bit 1 keeps data, bit 2 dates and bit 4 files. Bits above these do not count: -1 has all three
  // set and acts as 7, while 8 has none of them and acts as 0.
  struct Case {
    const char* description;
    std::int64_t options;
    bool datesKept, filesKept, dataKept;
  };
  const Case cases[] = {
      {"0 converts everything", 0, false, false, false},
      {"1 keeps data", 1, false, false, true},
      {"2 keeps dates", 2, true, false, false},
      {"4 keeps files", 4, false, true, false},
      {"7 keeps everything", 7, true, true, true},
      {"-1 is 7", -1, true, true, true},
      {"8 is 0", 8, false, false, false},
  };
  for (const Case& c : cases) {
    // The values sit two lists deep and the outer one is taken off here, so the mask has to reach
    // the inner level as well.
    Value in = TVQFord::fordIn_options(makeList({makeList({date, file, data})}), c.options).asList()[0];
    EXPECT_EQ(in.asList()[0].isDate(), c.datesKept) << c.description;
    EXPECT_EQ(in.asList()[1].isUrl(), c.filesKept) << c.description;
    EXPECT_EQ(in.asList()[2].isData(), c.dataKept) << c.description;

    // The descriptors stand in the same order as the values above: date, file, data. Kept means
    // still a descriptor on this side.
    Value out = TVQFord::fordOut_options(makeList({makeList({lt, furl, tdta})}), c.options).asList()[0];
    EXPECT_EQ(out.asList()[0].isDescriptor(), c.datesKept) << c.description;
    EXPECT_EQ(out.asList()[1].isDescriptor(), c.filesKept) << c.description;
    EXPECT_EQ(out.asList()[2].isDescriptor(), c.dataKept) << c.description;
    if (c.filesKept) {
      EXPECT_TRUE(TVQFord::fordOut_options(alis, c.options).isSameObject(alis)) << c.description;
    }
  }
}

TEST(Fording, OtherValuesPassUnchangedBothWays) {
  const Value unchanged[] = {
      Value::string("text"), Value::integer(3),       Value::boolean(false),
      Value::null(),         Value::indexSet({1, 2}), bytesDescriptor(fourCharCode("TEXT"), "hello"),
  };
  for (const Value& v : unchanged) {
    EXPECT_TRUE(TVQFord::fordOut(v).isSameObject(v)) << toString(v.kind());
    // A descriptor going in has its own check after the loop.
    if (!v.isDescriptor()) {
      EXPECT_TRUE(TVQFord::fordIn(v).isSameObject(v)) << toString(v.kind());
    }
  }
  // Descriptors pass in; dates, URLs and data pass out.
  Value lt = ldt(5);
  EXPECT_TRUE(TVQFord::fordIn(lt).isSameObject(lt));
  // The web URL passes on the way out, although fordIn with no options gives no value for it.
  for (const Value& v : {Value::date({1}), Url::withString("https://example.org/"), Value::data(kBytes)})
    EXPECT_TRUE(TVQFord::fordOut(v).isSameObject(v)) << toString(v.kind());
  EXPECT_TRUE(TVQFord::fordIn(Value()).isNothing());
  EXPECT_TRUE(TVQFord::fordOut(Value()).isNothing());
}

TEST(Fording, EmptyContainersComeBackNewAndEmpty) {
  Value list = makeList({});
  Value record = RecordBuilder().build();
  // Even with all conversions switched off, a container is built anew and not handed back.
  for (std::int64_t options : {0, 7}) {
    Value l = TVQFord::fordIn_options(list, options), r = TVQFord::fordOut_options(record, options);
    EXPECT_TRUE(l.asList().empty());
    EXPECT_FALSE(l.isSameObject(list));
    EXPECT_TRUE(r.asRecord().empty());
    EXPECT_FALSE(r.isSameObject(record));
  }
}

TEST(Fording, FileUrlsBecomeTheirTextAndBack) {
  Value url = Url::withString("file:///home/ann/a%20b.txt");
  Value furl = TVQFord::fordIn(url);
  const Descriptor& d = furl.asDescriptor();
  EXPECT_EQ(d.type(), kTypeFileUrl);
  // The bytes are the URL's text with its escapes still in it, not the decoded path.
  EXPECT_EQ(std::string(d.bytes().begin(), d.bytes().end()), "file:///home/ann/a%20b.txt") << "no zero byte at the end";
  EXPECT_EQ(TVQFord::fordOut(furl).asUrl().absoluteString(), "file:///home/ann/a%20b.txt");
  EXPECT_TRUE(TVQFord::fileFromURL(Value::string("/tmp/x")).isNothing()) << "only a URL is taken";
  EXPECT_TRUE(TVQFord::fileFromURL(Url::withString("https://example.org/")).isNothing());
}

// By itself, an item that cannot be converted gives no value. Inside a list or record it leaves
// null, so the items after it keep their positions and the record keeps its key.
TEST(Fording, ItemsThatConvertToNoValueLeaveNullInTheirPlace) {
  Value web = Url::withString("https://example.org/");
  EXPECT_TRUE(TVQFord::fordIn(web).isNothing());
  EXPECT_TRUE(TVQFord::fordIn(makeList({web})).asList()[0].isNull());
  // With files kept, no conversion is tried, so the same web URL comes back as it went in.
  EXPECT_TRUE(TVQFord::fordIn_options(web, TVQFordKeepFiles).isSameObject(web));
  Value badFile = bytesDescriptor(kTypeFileUrl, "not a url");
  Value notUtf8 = bytesDescriptor(kTypeFileUrl, "file:///\xFF");
  RecordBuilder r;
  r.set("f", badFile);
  EXPECT_TRUE(TVQFord::fordOut(r.build()).asRecord().find("f").isNull());
  EXPECT_TRUE(TVQFord::fordOut(notUtf8).isNothing());
  // A long date-time must have eight bytes; these three are not filled up with zeros.
  const std::uint8_t shortLdt[] = {1, 2, 3};
  EXPECT_TRUE(TVQFord::fordOut(Value::descriptor(kTypeLongDateTime, shortLdt)).isNothing());
}

// Mixes values and a descriptor, so both directions have something to convert and something to
// pass.
TEST(Fording, OneArgumentFormsAreOptionsZero) {
  Value mixed = makeList({Value::date({10}), Value::data(kBytes), ldt(9)});
  EXPECT_EQ(TVQFord::fordIn(mixed), TVQFord::fordIn_options(mixed, 0));
  EXPECT_EQ(TVQFord::fordOut(mixed), TVQFord::fordOut_options(mixed, 0));
}

TEST(Fording, ExtremeLongDateTimesGiveFiniteDatesAndComeBack) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  constexpr double kEpoch = static_cast<double>(kLongDateTimeToAbsolute);
  struct Case {
    const char* description;
    std::int64_t seconds;
    double absoluteTime;
  } const cases[] = {
      {"the 1904 epoch", 0, -kEpoch},
      {"one second before it", -1, -kEpoch - 1},
      {"the 2001 epoch", kLongDateTimeToAbsolute, 0},
      {"2^53 seconds after 2001, the last exact step", kLongDateTimeToAbsolute + (std::int64_t{1} << 53), 0x1p53},
      {"2^53 seconds before 2001", kLongDateTimeToAbsolute - (std::int64_t{1} << 53), -0x1p53},
      // Beyond 2^53 the date is the nearest double: 2^63 less 3061151744,
      // some 292 billion years after 2001.
      {"the largest", kMax, 0x1p63 - kEpoch},
      {"the smallest", kMin, -0x1p63 - kEpoch},
  };
  for (const Case& c : cases) {
    Value date = TVQFord::fordOut(ldt(c.seconds));
    ASSERT_TRUE(date.isDate()) << c.description;
    EXPECT_EQ(date.asDate().absoluteTime, c.absoluteTime) << c.description;
    // At the ends the double no longer holds the exact second. For the largest, 2^63 less
    // 3061151744 plus the offset between the epochs lies past the 64-bit range, so the value comes
    // back only because fordIn stops at the maximum.
    EXPECT_EQ(ldtSeconds(TVQFord::fordIn(date)), c.seconds) << c.description;
  }
}

TEST(Fording, DatesBeyondSixtyFourBitsSaturate) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  // In C++, casting a double outside the integer's range is undefined, so the limits have to be
  // applied before the cast. The first row is one more than the largest integer and gives the
  // largest. NaN compares with nothing, so it needs its own rule: it counts as absolute time 0.
  struct Case {
    const char* description;
    double absoluteTime;
    std::int64_t seconds;
  } const cases[] = {
      {"2^63 seconds after 1904", 0x1p63 - static_cast<double>(kLongDateTimeToAbsolute), kMax},
      {"far past the largest", 1e300, kMax},
      {"infinity", INFINITY, kMax},
      {"the smallest that fits", -0x1p63 - static_cast<double>(kLongDateTimeToAbsolute), kMin},
      {"far before the smallest", -1e300, kMin},
      {"minus infinity", -INFINITY, kMin},
      {"NaN reads as 2001", NAN, kLongDateTimeToAbsolute},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ldtSeconds(TVQFord::fordIn(Value::date({c.absoluteTime}))), c.seconds) << c.description;
}

// Time zones are fixed per host process, the way a user's would be.
TEST(FordingTimeZones, LongDateTimesCountUtcSecondsInEveryZone) {
  // 2024-05-01T12:00:00Z is 3797409600 seconds after 1904-01-01 00:00:00 UTC.
  const std::string kLdt = R"({"$descriptor":"ldt ","data":"40df57e200000000"})";
  for (const char* zone : {"UTC", "Europe/Berlin", "America/New_York", "Asia/Kolkata", "Australia/Lord_Howe"}) {
    // The zone is given to a new host process, so the zone of the test program stays as it is.
    std::vector<std::string> environment = {std::string("TZ=") + zone};
    auto in = runHost({"fordIn:", R"({"$date":"2024-05-01T12:00:00Z"})"}, "", environment);
    ASSERT_EQ(in.status, 0) << zone << in.err;
    // The expected text is the same in all zones; any use of local time would shift it by the
    // zone's offset.
    EXPECT_EQ(in.out, kLdt + "\n") << zone;
    auto out = runHost({"fordOut:", kLdt}, "", environment);
    EXPECT_EQ(out.out, "{\"$date\":\"2024-05-01T12:00:00Z\"}\n") << zone;
  }
}

// Seconds since 1904-01-01 00:00:00 UTC of a UTC time given as ISO 8601.
std::int64_t ldtOf(const char* iso) {
  // The parser gives seconds since 2001 in UTC, and adding the offset moves the start to 1904. The
  // moments used here are whole seconds, so the cast drops nothing.
  double absoluteTime = 0;
  EXPECT_TRUE(json::parseIsoDate(iso, absoluteTime)) << iso;
  return static_cast<std::int64_t>(absoluteTime) + kLongDateTimeToAbsolute;
}

// Around each change of the clocks in 2024: the last second before it, the
// first after, and moments in the hour (half hour on Lord Howe Island) that
// the wall clock skips or shows twice, read both as UTC times and as the
// wall-clock times that counting on the local clock used to give them.
struct ZoneChanges {
  const char* zone;
  std::vector<const char*> moments;  // UTC
};

// In New York the clocks change at 07:00 UTC on 10 March. The row has the seconds on both sides of
// it, and 02:30 UTC, which as a wall-clock time is skipped that day. The other zones are laid out
// in the same way.
const ZoneChanges kZoneChanges[] = {
    {"America/New_York",
     {"2024-03-10T06:59:59Z", "2024-03-10T07:00:00Z", "2024-03-10T07:30:00Z", "2024-03-10T02:30:00Z",
      "2024-11-03T05:30:00Z", "2024-11-03T05:59:59Z", "2024-11-03T06:00:00Z", "2024-11-03T06:30:00Z",
      "2024-11-03T01:30:00Z"}},
    {"Europe/Berlin",
     {"2024-03-31T00:59:59Z", "2024-03-31T01:00:00Z", "2024-03-31T01:30:00Z", "2024-03-31T02:30:00Z",
      "2024-10-27T00:30:00Z", "2024-10-27T00:59:59Z", "2024-10-27T01:00:00Z", "2024-10-27T01:30:00Z",
      "2024-10-27T02:30:00Z"}},
    {"Australia/Lord_Howe",
     {"2024-04-06T14:30:00Z", "2024-04-06T14:59:59Z", "2024-04-06T15:00:00Z", "2024-04-06T15:15:00Z",
      "2024-04-07T01:45:00Z", "2024-10-05T15:29:59Z", "2024-10-05T15:30:00Z", "2024-10-06T02:15:00Z",
      "2024-10-05T15:45:00Z"}},
};

TEST(FordingTimeZones, DateToLongDateTimeAndBackAcrossTheClockChanges) {
  for (const ZoneChanges& z : kZoneChanges) {
    std::vector<std::string> environment = {std::string("TZ=") + z.zone};
    // Three lists run in step: the dates sent in with a fraction, the same dates without it, and
    // the descriptors expected in between.
    ListBuilder dates, whole, ldts;
    for (const char* moment : z.moments) {
      double t = 0;
      ASSERT_TRUE(json::parseIsoDate(moment, t)) << moment;
      dates.append(Value::date({t + 0.75}));  // the fraction goes, toward the past
      whole.append(Value::date({t}));
      ldts.append(ldt(ldtOf(moment)));
    }
    auto in = runHost({"fordIn:", json::encode(dates.build())}, "", environment);
    ASSERT_EQ(in.status, 0) << z.zone << in.err;
    EXPECT_EQ(in.out, json::encode(ldts.build()) + "\n") << z.zone;
    // The "-" makes the host read the value from its input, which is the output of the first run,
    // so the two processes are checked as a chain.
    auto out = runHost({"fordOut:", "-"}, in.out, environment);
    EXPECT_EQ(out.out, json::encode(whole.build()) + "\n") << z.zone;
  }
}

// The opposite direction has no fraction to lose, so the last output must match the first
// descriptors exactly.
TEST(FordingTimeZones, LongDateTimeToDateAndBackAcrossTheClockChanges) {
  for (const ZoneChanges& z : kZoneChanges) {
    std::vector<std::string> environment = {std::string("TZ=") + z.zone};
    ListBuilder ldts, dates;
    for (const char* moment : z.moments) {
      ldts.append(ldt(ldtOf(moment)));
      double t = 0;
      ASSERT_TRUE(json::parseIsoDate(moment, t)) << moment;
      dates.append(Value::date({t}));
    }
    std::string descriptors = json::encode(ldts.build());
    auto out = runHost({"fordOut:", descriptors}, "", environment);
    ASSERT_EQ(out.status, 0) << z.zone << out.err;
    EXPECT_EQ(out.out, json::encode(dates.build()) + "\n") << z.zone;
    auto in = runHost({"fordIn:", "-"}, out.out, environment);
    EXPECT_EQ(in.out, descriptors + "\n") << z.zone;
  }
}

TEST(FordingThroughHost, DescriptorsAndDatesRoundTrip) {
  std::string ldtText = R"({"$descriptor":"ldt ","data":"40df57e200000000"})";
  std::string date = hostLine({"fordOut:", ldtText});
  // A search from the back that may start only at position 0 tests for a beginning. The date
  // itself is checked by the way back.
  EXPECT_EQ(date.rfind("{\"$date\":", 0), 0u) << date;
  auto back = runHost({"fordIn:", "-"}, date);
  EXPECT_EQ(back.out, ldtText + "\n");
  EXPECT_EQ(hostLine({"fordOut:options:", ldtText, "2"}), ldtText) << "options 2 keeps dates";
  EXPECT_EQ(hostLine({"fordIn:", R"([{"$url":"https://example.org/"}])"}), "[null]");
  EXPECT_EQ(hostLine({"fileFromURL:", R"("/tmp/x")"}), R"({"$nothing":true})");
}

}  // namespace
}  // namespace quorlane

namespace quorlane {
namespace {

// A million levels, far past what a stack frame per level would survive.
TEST(FordingNesting, DeepValuesFordBothWays) {
  constexpr int kDepth = 1000000;
  Value in = Value::date({60});
  // The innermost value is converted by itself, and the loop wraps both values in the same
  // containers, records at even steps and lists at odd ones. The expected result thus comes from a
  // call without any nesting.
  Value expected = TVQFord::fordIn(in);
  for (int i = 0; i < kDepth; ++i) {
    RecordBuilder r;
    r.set("k", in);
    in = (i % 2) ? makeList({in}) : r.build();
    RecordBuilder e;
    e.set("k", expected);
    expected = (i % 2) ? makeList({expected}) : e.build();
  }
  Value forded = TVQFord::fordIn(in);
  // Comparing the two values goes down the same million levels, so it cannot use a stack frame per
  // level either.
  EXPECT_EQ(forded, expected);
  // The date is a whole second, so rounding takes nothing away and the original value must come
  // back.
  EXPECT_EQ(TVQFord::fordOut(forded), in);
}

}  // namespace
}  // namespace quorlane
