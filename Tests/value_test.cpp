// The value model: kinds and their accessors, numbers, strings, builders,
// equality, URLs, and values nested far deeper than any stack would allow.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "quorlane/Value.h"
#include "support/utf8.h"

namespace quorlane {
namespace {

// A value with the kind it must report. The accessor test and the record key test both run over
// these rows, so a new kind belongs in oneOfEachKind to be covered by both.
struct KindCase {
  const char* description;
  Value value;
  Kind kind;
};

// Some kinds have more than one row: a short and a long string may be stored differently yet are
// one kind, and booleans count as numbers.
std::vector<KindCase> oneOfEachKind() {
  const std::uint8_t bytes[] = {1, 2, 3};
  return {
      {"no value", Value(), Kind::kNothing},
      {"null", Value::null(), Kind::kNull},
      {"list", makeList({Value::integer(1)}), Kind::kList},
      {"record",
       [] {
         // A record needs several statements to build, so a lambda called on the spot supplies the
         // value inside the initializer list.
         RecordBuilder r;
         r.set("a", Value::integer(1));
         return r.build();
       }(),
       Kind::kRecord},
      {"short string", Value::string("short"), Kind::kString},
      {"long string", Value::string("a string too long to live in the handle"), Kind::kString},
      {"integer", Value::integer(-3), Kind::kNumber},
      {"boolean", Value::boolean(true), Kind::kNumber},
      {"false", Value::boolean(false), Kind::kNumber},
      {"date", Value::date({12.5}), Kind::kDate},
      {"url", Url::withString("https://example.org/a"), Kind::kUrl},
      {"data", Value::data(bytes), Kind::kData},
      {"descriptor", Value::descriptor(kTypeLongDateTime, bytes), Kind::kDescriptor},
      {"index set", Value::indexSet({5, 1}), Kind::kIndexSet},
  };
}

// Every accessor against every kind: exactly one kind test holds, and the
// `if` accessor of every other kind gives nothing.
TEST(ValueKinds, EveryAccessorAgainstEveryKind) {
  for (const KindCase& c : oneOfEachKind()) {
    const Value& v = c.value;
    EXPECT_EQ(v.kind(), c.kind) << c.description;
    EXPECT_EQ(v.isNothing(), c.kind == Kind::kNothing) << c.description;
    EXPECT_EQ(v.hasValue(), c.kind != Kind::kNothing) << c.description;
    EXPECT_EQ(v.isNull(), c.kind == Kind::kNull) << c.description;
    // The `if` accessors signal a wrong kind by a null pointer for objects and by an empty
    // optional for strings, numbers and dates. None of them throws here.
    EXPECT_EQ(v.ifList() != nullptr, c.kind == Kind::kList) << c.description;
    EXPECT_EQ(v.ifRecord() != nullptr, c.kind == Kind::kRecord) << c.description;
    EXPECT_EQ(v.ifString().has_value(), c.kind == Kind::kString) << c.description;
    EXPECT_EQ(v.ifNumber().has_value(), c.kind == Kind::kNumber) << c.description;
    EXPECT_EQ(v.ifDate().has_value(), c.kind == Kind::kDate) << c.description;
    EXPECT_EQ(v.ifUrl() != nullptr, c.kind == Kind::kUrl) << c.description;
    EXPECT_EQ(v.ifData() != nullptr, c.kind == Kind::kData) << c.description;
    EXPECT_EQ(v.ifDescriptor() != nullptr, c.kind == Kind::kDescriptor) << c.description;
    EXPECT_EQ(v.ifIndexSet() != nullptr, c.kind == Kind::kIndexSet) << c.description;
    // The `as` accessors throw BadKind where the `if` accessors give nothing, so a caller must
    // know the kind before using them.
    if (c.kind != Kind::kList) {
      EXPECT_THROW(v.asList(), BadKind) << c.description;
    }
    if (c.kind != Kind::kString) {
      EXPECT_THROW(v.asString(), BadKind) << c.description;
    }
    EXPECT_TRUE(v == v) << c.description;
  }
}

// No value and null are different, but the builders store null in place of no value. A record
// lookup can therefore tell a key that holds null from a key that is absent, for which find gives
// no value.
TEST(ValueKinds, NoValueAndNullStayDistinct) {
  EXPECT_FALSE(Value() == Value::null());
  ListBuilder list;
  list.append(Value());
  Value built = list.build();
  ASSERT_EQ(built.ifList()->size(), 1u);
  EXPECT_TRUE((*built.ifList())[0].isNull()) << "no value cannot stand in a list";
  RecordBuilder record;
  record.set("k", Value());
  EXPECT_TRUE(record.build().ifRecord()->find("k").isNull());
}

TEST(ValueKinds, HandleIsTwoWordsAndCopiesShareObjects) {
  // Two eight-byte words. A new field in Value that makes the handle larger fails to compile here.
  static_assert(sizeof(Value) == 16);
  Value list = makeList({Value::string("a string too long to live in the handle")});
  Value copy = list;
  EXPECT_TRUE(copy.isSameObject(list));
  // Moving hands over the reference and leaves the source as no value, a state that may still be
  // queried. The original handle still refers to the same object.
  Value moved = std::move(copy);
  EXPECT_TRUE(copy.isNothing());
  EXPECT_TRUE(moved.isSameObject(list));
  // Two lists built apart are equal in content yet are different objects: isSameObject tests
  // identity, not equality.
  EXPECT_FALSE(makeList({Value::integer(1)}).isSameObject(makeList({Value::integer(1)})));
}

// One number with what each conversion must give. The 32-bit and 64-bit results are listed apart
// because they differ for wide values.
struct NumberCase {
  const char* description;
  Number number;
  double asDouble;
  std::int32_t asInt;
  std::int64_t asInteger;
  bool asBool;
};

// Integers are narrowed by keeping their low bits: 0x100000005 gives 5 as an int32, and the
// unsigned maximum, all bits set, reads as -1. Reals are cut toward zero and held at the bounds
// instead, so 1e20 gives INT32_MAX and INT64_MAX. Truth is tested on the number itself, not on its
// integer form, so 0.25 is true though it converts to 0.
TEST(Numbers, ConversionsReadAsThePlatformDoes) {
  const NumberCase cases[] = {
      {"signed", Number::fromSigned(-7), -7.0, -7, -7, true},
      {"zero", Number::fromSigned(0), 0.0, 0, 0, false},
      {"unsigned max", Number::fromUnsigned(UINT64_MAX), 18446744073709551615.0, -1, -1, true},
      {"real cut toward zero", Number::fromReal(-2.75), -2.75, -2, -2, true},
      {"small real is true", Number::fromReal(0.25), 0.25, 0, 0, true},
      {"real beyond int32 saturates", Number::fromReal(1e20), 1e20, INT32_MAX, INT64_MAX, true},
      {"NaN reads as 0 but is true", Number::fromReal(NAN), NAN, 0, 0, true},
      {"boolean", Number::fromBoolean(true), 1.0, 1, 1, true},
      {"integer wider than int32 keeps low bits", Number::fromSigned(0x100000005), 4294967301.0, 5, 0x100000005, true},
  };
  for (const NumberCase& c : cases) {
    // NaN does not equal itself as a double, so an equality check would fail even on the right
    // result.
    if (std::isnan(c.asDouble))
      EXPECT_TRUE(std::isnan(c.number.doubleValue())) << c.description;
    else
      EXPECT_EQ(c.number.doubleValue(), c.asDouble) << c.description;
    EXPECT_EQ(c.number.intValue(), c.asInt) << c.description;
    EXPECT_EQ(c.number.integerValue(), c.asInteger) << c.description;
    EXPECT_EQ(c.number.boolValue(), c.asBool) << c.description;
  }
}

// Numbers compare by mathematical value whatever their representation. This matters wherever items
// are searched, sorted or matched, since an integer, a real and a boolean can be equal.
TEST(Numbers, EqualityAndOrderAreExactAcrossKinds) {
  EXPECT_EQ(Value::integer(1), Value::real(1.0));
  EXPECT_EQ(Value::integer(1), Value::boolean(true));
  EXPECT_EQ(Value::unsignedInteger(5), Value::integer(5));
  EXPECT_FALSE(Value::integer(1) == Value::real(1.5));
  EXPECT_FALSE(Value::integer(1) == Value::string("1")) << "a number never equals a string";
  // 2^53 + 1 is not the double 2^53, though a cast to double would say so.
  EXPECT_FALSE(Value::integer((1LL << 53) + 1) == Value::real(9007199254740992.0));
  // Converting -1 to unsigned would make these two equal, so signed and unsigned values cannot be
  // compared by a plain cast.
  EXPECT_EQ(Number::compare(Number::fromSigned(-1), Number::fromUnsigned(UINT64_MAX)), -1);
  EXPECT_EQ(Number::compare(Number::fromReal(-0.5), Number::fromSigned(0)), -1);
  EXPECT_EQ(Number::compare(Number::fromReal(INFINITY), Number::fromUnsigned(UINT64_MAX)), 1);
  // NaN has a place in the order, below negative infinity, and equals itself. Without that,
  // sorting would have no consistent order and a value holding NaN would differ from itself.
  EXPECT_EQ(Number::compare(Number::fromReal(NAN), Number::fromReal(-INFINITY)), -1);
  EXPECT_EQ(Value::real(NAN), Value::real(NAN)) << "equality stays reflexive";
}

TEST(Strings, InlineAndHeapHoldTheSameText) {
  // The lengths cover the empty string, two neighbours just under the handle's 16 bytes, and a
  // text far too long for it. Reading and comparing must not reveal where the bytes are kept.
  for (std::string text : {std::string(""), std::string(14, 'x'), std::string(15, 'y'), std::string(1000, 'z')}) {
    Value v = Value::string(text);
    EXPECT_EQ(*v.ifString(), text);
    EXPECT_EQ(v, Value::string(text));
  }
}

TEST(Strings, EveryShortLengthKeepsEveryByte) {
  // Distinct letters make a lost, repeated or misplaced byte visible. The lengths from 0 to 20 run
  // past the handle's 16 bytes.
  const std::string letters = "abcdefghijklmnopqrstuvwxyz";
  for (std::size_t n = 0; n <= 20; ++n)
    EXPECT_EQ(*Value::trustedString(letters.substr(0, n)).ifString(), letters.substr(0, n));
}

// Needs room for at least three bytes and returns how many it wrote, as filledString expects of
// its callback.
std::optional<std::size_t> fillWithAbc(std::span<char> room) {
  std::copy_n("abc", 3, room.begin());
  return 3;
}

// The callback gets writable room of the requested capacity and returns the number of bytes it
// used, which becomes the string's length. Capacity is thus an upper bound: 30 bytes written into
// room for 40 give a string of 30.
TEST(Strings, FilledInPlace) {
  auto filled = [](std::size_t capacity, std::string text) {
    return Value::filledString(capacity, [&](std::span<char> room) -> std::optional<std::size_t> {
      std::copy(text.begin(), text.end(), room.begin());
      return text.size();
    });
  };
  EXPECT_EQ(filled(3, "abc"), Value::string("abc")) << "short texts end up inline";
  EXPECT_EQ(filled(40, std::string(30, 'q')), Value::string(std::string(30, 'q'))) << "room left over";
  EXPECT_EQ(filled(0, ""), Value::string(""));
  // A callback that returns an empty optional gives no value, which differs from the empty string
  // made by returning 0.
  EXPECT_TRUE(Value::filledString(16, [](std::span<char>) { return std::optional<std::size_t>(); }).isNothing());
  // Claiming 17 bytes of a room of 16 gives no value, so the string is neither cut to fit nor read
  // past its room.
  EXPECT_TRUE(Value::filledString(16, [](std::span<char>) { return std::optional<std::size_t>(17); }).isNothing())
      << "more than the room is refused";
  EXPECT_EQ(Value::filledString(3, fillWithAbc), Value::string("abc")) << "a plain function fills as a lambda does";
}

TEST(Strings, AnEmptyViewWithoutStorageIsTheEmptyString) {
  // Found by fuzzing: a default string_view holds a null pointer, which must
  // not reach memcpy.
  EXPECT_EQ(Value::string(std::string_view()), Value::string(""));
  EXPECT_EQ(Value::trustedString(std::string_view()).ifString()->size(), 0u);
}

// Text is held as UTF-8 but lengths count UTF-16 units, so a byte count cannot stand in for one.
// Two-byte and three-byte characters count one unit, and four-byte characters count two.
TEST(Strings, LengthsCountUtf16Units) {
  EXPECT_EQ(utf16Length("abc"), 3u);
  EXPECT_EQ(utf16Length("\xC3\xA9"), 1u);          // é
  EXPECT_EQ(utf16Length("\xE2\x82\xAC"), 1u);      // €
  EXPECT_EQ(utf16Length("\xF0\x9F\x98\x80"), 2u);  // an emoji: a surrogate pair
}

TEST(Strings, IllFormedInputIsRepairedAndLoneSurrogatesKept) {
  // The literal is split because a hex escape takes every hex digit that follows, and the letter b
  // is one.
  EXPECT_EQ(*Value::string(std::string_view("a\xFF"
                                            "b"))
                 .ifString(),
            "a\xEF\xBF\xBD"
            "b");
  EXPECT_EQ(*Value::string(std::string_view("\xC3")).ifString(), "\xEF\xBF\xBD") << "truncated sequence";
  // C3 announces a second byte, but 7F is not a continuation. C3 alone becomes the replacement
  // character, 7F stays, and reading resumes in time to keep the valid pair C3 A9.
  EXPECT_EQ(*Value::string(std::string_view("\xC3\x7F\xC3\xA9")).ifString(), "\xEF\xBF\xBD\x7F\xC3\xA9")
      << "only the bad byte is replaced";
  const char16_t lone[] = {u'a', 0xD800, u'b'};
  // The array has no terminator, so the view is given its length of 3. The surrogate is stored in
  // its three-byte form, which counts as one unit and converts back to 0xD800.
  Value withLone = Value::string(std::u16string_view(lone, 3));
  EXPECT_EQ(utf16Length(*withLone.ifString()), 3u);
  EXPECT_EQ(toUtf16(*withLone.ifString()), std::u16string(lone, 3)) << "a lone surrogate survives a round trip";
  // A pair spelled as two three-byte halves becomes the one four-byte form.
  EXPECT_EQ(*Value::string(std::string_view("\xED\xA0\xBD\xED\xB8\x80")).ifString(), "\xF0\x9F\x98\x80");
  // Found by fuzzing: a high surrogate before a low one cut short is no pair;
  // it stays alone, and each byte of the cut sequence is replaced.
  EXPECT_EQ(*Value::string(std::string_view("\xED\xAF\xBF\xED\xBF\xFF"
                                            "x"))
                 .ifString(),
            "\xED\xAF\xBF\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"
            "x");
}

// Strict UTF-8 excludes surrogates, while a string may keep lone ones, so the two flags differ
// only in rows about surrogates. Strict validity implies that the bytes are kept.
struct EncodingCase {
  const char* description;
  std::string_view bytes;
  bool utf8;  // what isValidUtf8 says
  bool wtf8;  // whether a string keeps the bytes as they are (lone surrogates allowed)
};

// Each bound of the lead bytes' ranges from both sides, and sequences cut
// short. Every row stands at each offset from 0 to 16 of ASCII text, alone
// at the end and with text after it, so that the checks that pass over
// ASCII a word at a time meet it at every place in a word.
TEST(Strings, WellFormednessAtEveryBoundAndOffset) {
  using namespace std::string_view_literals;
  // A high half followed by a low half is the one surrogate arrangement that is not kept: ED AF BF
  // ED B0 80 spells U+DBFF and U+DC00, which join as U+10FC00, F4 8F B0 80. Low before high, or
  // two of the same sort, form no pair and stay as they are.
  const EncodingCase cases[] = {
      {"the last ASCII byte", "\x7F"sv, true, true},
      {"a lone continuation byte", "\x80"sv, false, false},
      {"the last continuation byte alone", "\xBF"sv, false, false},
      {"overlong two bytes from C0", "\xC0\x80"sv, false, false},
      {"overlong two bytes from C1", "\xC1\xBF"sv, false, false},
      {"the first two-byte character", "\xC2\x80"sv, true, true},
      {"the last two-byte character", "\xDF\xBF"sv, true, true},
      {"two bytes without a continuation", "\xC2\x41"sv, false, false},
      {"overlong three bytes", "\xE0\x80\x80"sv, false, false},
      {"overlong three bytes at the bound", "\xE0\x9F\xBF"sv, false, false},
      {"the first three-byte character", "\xE0\xA0\x80"sv, true, true},
      {"the last character before the surrogates", "\xED\x9F\xBF"sv, true, true},
      {"the first high surrogate alone", "\xED\xA0\x80"sv, false, true},
      {"the last low surrogate alone", "\xED\xBF\xBF"sv, false, true},
      {"a low surrogate then a high one", "\xED\xB0\x80\xED\xAF\xBF"sv, false, true},
      {"a surrogate pair in two halves", "\xED\xAF\xBF\xED\xB0\x80"sv, false, false},
      {"two high surrogates", "\xED\xA0\x80\xED\xAF\xBF"sv, false, true},
      {"two low surrogates", "\xED\xB0\x80\xED\xBF\xBF"sv, false, true},
      {"the first character after the surrogates", "\xEE\x80\x80"sv, true, true},
      {"the last three-byte character", "\xEF\xBF\xBF"sv, true, true},
      {"three bytes, the last not a continuation", "\xE1\x80\x41"sv, false, false},
      {"overlong four bytes", "\xF0\x80\x80\x80"sv, false, false},
      {"overlong four bytes at the bound", "\xF0\x8F\xBF\xBF"sv, false, false},
      {"the first four-byte character", "\xF0\x90\x80\x80"sv, true, true},
      {"the last character", "\xF4\x8F\xBF\xBF"sv, true, true},
      {"beyond the last character", "\xF4\x90\x80\x80"sv, false, false},
      {"four bytes, the last not a continuation", "\xF1\x80\x80\x41"sv, false, false},
      {"lead byte F5", "\xF5\x80\x80\x80"sv, false, false},
      {"lead byte F7", "\xF7\xBF\xBF\xBF"sv, false, false},
      {"lead byte F8", "\xF8\x88\x80\x80\x80"sv, false, false},
      {"lead byte FE", "\xFE"sv, false, false},
      {"lead byte FF", "\xFF"sv, false, false},
      {"two bytes cut short", "\xC2"sv, false, false},
      {"three bytes cut after one", "\xE1"sv, false, false},
      {"three bytes cut after two", "\xE0\xA0"sv, false, false},
      {"a surrogate cut short", "\xED\xA0"sv, false, false},
      {"four bytes cut after three", "\xF0\x90\x80"sv, false, false},
      {"the last character cut short", "\xF4\x8F\xBF"sv, false, false},
      {"a NUL byte is ASCII", "\x00"sv, true, true},
  };
  const std::string ascii = "abcdefghijklmnopqrstuvwxyz";
  for (const EncodingCase& c : cases) {
    for (std::size_t offset = 0; offset <= 16; ++offset) {
      // The text after starts with an ASCII digit, so it cannot complete a sequence that was cut
      // short. The expected flags are therefore the same with and without it.
      for (std::string_view after : {""sv, "0123456789"sv}) {
        std::string text = ascii.substr(0, offset);
        text.append(c.bytes);
        text.append(after);
        // The label names the row, the offset and the ending, since one row is checked 34 times
        // and its description alone would not locate a failure.
        std::string where = std::string(c.description) + " at offset " + std::to_string(offset) +
                            (after.empty() ? " at the end" : " with text after it");
        EXPECT_EQ(isValidUtf8(text), c.utf8) << where;
        // The text is compared with its own repaired form: equality means that the string kept
        // every byte, and a difference means that something was replaced or joined.
        EXPECT_EQ(*Value::string(text).ifString() == text, c.wtf8) << where;
      }
    }
  }
}

TEST(Builders, ListBuildsInOnePassAndKeepsItems) {
  ListBuilder builder;
  Value shared = Value::string("a string too long to live in the handle");
  // Even positions hold the same long string and odd ones hold their index, so item 0 can be
  // tested for identity and item 99999 for its number.
  for (int i = 0; i < 100000; ++i) builder.append(i % 2 ? Value::integer(i) : shared);
  Value list = builder.build();
  // This reference points into the list object, so the handle must stay alive while it is used.
  const List& items = *list.ifList();
  ASSERT_EQ(items.size(), 100000u);
  EXPECT_EQ(items[99999], Value::integer(99999));
  EXPECT_TRUE(items[0].isSameObject(shared)) << "items are carried, not copied";
  // Building hands the items over and leaves the builder empty and usable. A second build gives an
  // empty list, not the first one again.
  EXPECT_EQ(builder.size(), 0u) << "a built builder starts afresh";
  EXPECT_TRUE(builder.build().ifList()->empty());
}

// Setting a key again replaces its value without moving it or adding an entry: k1 stays at index 1
// and the size is unchanged. Three sizes are tried so that the rule holds for few keys and for
// many.
TEST(Builders, RecordKeepsFirstPlaceAndLastValueOfAKey) {
  for (int size : {3, 20, 200}) {
    RecordBuilder builder;
    for (int i = 0; i < size; ++i) builder.set("k" + std::to_string(i), Value::integer(i));
    builder.set("k1", Value::string("again"));
    Value record = builder.build();
    const Record& r = *record.ifRecord();
    EXPECT_EQ(r.size(), static_cast<std::size_t>(size)) << size;
    EXPECT_EQ(r.find("k1"), Value::string("again")) << size;
    EXPECT_EQ(r.find("k0"), Value::integer(0)) << size;
    EXPECT_EQ(*r.entries()[1].key.ifString(), "k1") << size;
    // A missing key gives no value rather than null, which a record can hold as a real entry.
    EXPECT_TRUE(r.find("absent").isNothing()) << size;
  }
}

// A key given as a value must be a string: anything else is refused before
// the builder changes, rather than turned into some string.
TEST(Builders, RecordKeysGivenAsValuesMustBeStrings) {
  // Long enough to be a shared object, so that the check at the end can tell a shared key from an
  // equal copy.
  Value key = Value::string("a key too long to live in the handle");
  RecordBuilder builder;
  builder.set(key, Value::integer(1));
  for (const KindCase& c : oneOfEachKind()) {
    // Strings are valid keys and would add entries, which would upset the size check after the
    // loop.
    if (c.kind == Kind::kString) continue;
    EXPECT_THROW(builder.set(c.value, Value::integer(2)), BadKind) << c.description;
  }
  // Still one entry after all the refused calls: a throw leaves the builder as it was, and it can
  // go on to build.
  EXPECT_EQ(builder.size(), 1u);
  Value record = builder.build();
  ASSERT_EQ(record.ifRecord()->size(), 1u);
  EXPECT_TRUE(record.ifRecord()->entries()[0].key.isSameObject(key)) << "a string key is shared, not copied";
  EXPECT_EQ(record.ifRecord()->find("a key too long to live in the handle"), Value::integer(1));
}

// The two records have their keys in opposite order and hold 1 once as an integer and once as a
// real, yet they are equal, because numeric equality carries through to the entries. Order and
// length do count for lists.
TEST(Equality, ContainersCompareItemByItemAndRecordsIgnoreOrder) {
  RecordBuilder a, b;
  a.set("x", Value::integer(1));
  a.set("y", makeList({Value::string("s")}));
  b.set("y", makeList({Value::string("s")}));
  b.set("x", Value::real(1.0));
  EXPECT_EQ(a.build(), b.build());
  EXPECT_FALSE(makeList({Value::integer(1)}) == makeList({Value::integer(1), Value::integer(2)}));
  EXPECT_FALSE(makeList({Value::null()}) == makeList({Value::integer(0)}));
  const std::uint8_t one[] = {1}, two[] = {2};
  // Descriptors are equal only when both type and bytes match, so each of these two checks changes
  // one of them.
  EXPECT_FALSE(Value::descriptor(kTypeRawData, one) == Value::descriptor(kTypeRawData, two));
  EXPECT_FALSE(Value::descriptor(kTypeRawData, one) == Value::descriptor(kTypeFileUrl, one));
  // An index set drops duplicates and ignores the order in which the indexes were given.
  EXPECT_EQ(Value::indexSet({3, 1, 3}), Value::indexSet({1, 3}));
}

// A million levels: built, compared and freed without touching the stack's
// limit.
TEST(Nesting, DeepValuesCompareAndFreeWithoutRecursion) {
  // Deep enough that one stack frame for each level would overflow a usual thread stack. Comparing
  // and freeing must therefore keep their own list of pending work.
  constexpr int kDepth = 1000000;
  auto nest = [](int depth) {
    Value v = Value::integer(7);
    // Wraps the value from the inside out in a loop, so building adds no recursion of its own. A
    // depth of 2 gives [[7]].
    for (int i = 0; i < depth; ++i) v = makeList({v});
    return v;
  };
  Value a = nest(kDepth), b = nest(kDepth);
  EXPECT_EQ(a, b);
  // One level less makes the values differ only at the bottom, where one side has the list [7] and
  // the other the number 7. The comparison has to go all the way down to find it, and the
  // temporary is then freed at nearly full depth.
  EXPECT_FALSE(a == nest(kDepth - 1));
}

// The path is given unescaped while absoluteString keeps the escapes, so the two must not be
// swapped: %20 in the URL is a space in the path. The scheme is matched without regard to case.
TEST(Urls, ParseAndReportTheirParts) {
  Value file = Url::withString("file:///home/ann/a%20b.txt");
  ASSERT_TRUE(file.isUrl());
  EXPECT_TRUE(file.ifUrl()->isFileUrl());
  EXPECT_EQ(file.ifUrl()->path(), "/home/ann/a b.txt");
  EXPECT_EQ(file.ifUrl()->absoluteString(), "file:///home/ann/a%20b.txt");
  EXPECT_FALSE(Url::withString("https://example.org/x").ifUrl()->isFileUrl());
  EXPECT_TRUE(Url::withString("FILE:///x").ifUrl()->isFileUrl());
  // Text that cannot be parsed, the empty string included, gives no value rather than a URL or an
  // exception. Callers must test for that before they use ifUrl.
  EXPECT_TRUE(Url::withString("not a url").isNothing()) << "a space is not allowed unescaped";
  EXPECT_TRUE(Url::withString("").isNothing());
  EXPECT_EQ(Url::withString("file:///").ifUrl()->path(), "/");
}

TEST(Urls, FileUrlsFromPathsEscapeAndMarkFolders) {
  // No folder flag is given here, and the existing folder /tmp gets its closing slash. The next
  // call passes false, which keeps its path without one.
  Value folder = Url::fileUrlWithPath("/tmp");
  EXPECT_EQ(folder.ifUrl()->absoluteString(), "file:///tmp/") << "a folder gets its slash";
  Value file = Url::fileUrlWithPath("/no such/file#1?.txt", false);
  // A bare # would begin a fragment and a bare ? a query, cutting the path short. Escaped as %23
  // and %3F they stay part of the file name, and path gives them back as they were.
  EXPECT_EQ(file.ifUrl()->absoluteString(), "file:///no%20such/file%231%3F.txt");
  EXPECT_EQ(file.ifUrl()->path(), "/no such/file#1?.txt");
  // The slash inside the component still separates folders and only the space is escaped. The base
  // already ends in a slash, and no second one is added.
  Value appended = folder.ifUrl()->appendingPathComponent("Headers/T V.h");
  EXPECT_EQ(appended.ifUrl()->absoluteString(), "file:///tmp/Headers/T%20V.h");
}

}  // namespace
}  // namespace quorlane
