// String modifications and transforms: stringFrom:modification:,
// stringFrom:ICUTransform:inverse: and TVQ_replaceMatchesIn:usingPattern:withString:.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "host_runner.h"
#include "platform/icu_regex.h"
#include "quorlane/Json.h"
#include "quorlane/TVQFord.h"

namespace quorlane {
namespace {

// Checks edits that turn one string into another: MD5 digests, curly and straight quotes, XML
// references, ICU transforms, tidying of lines and spaces, and regex replacement. Tables of cases
// go through a helper that runs one numbered code and compares the string it gives. Where a code
// takes another route than its definition, a seeded random test builds the result from the plain
// regex or transform calls and compares the two. Further tests hold the transforms against the
// uconv tool when it is installed, or start a host process for each call.
struct Case {
  const char* description;
  std::string text;
  std::string expected;
};

// Gives nothing when the result is not a string. The characters are copied out because the result,
// which ifString points into, ends with this function.
std::optional<std::string> modified(std::string_view text, std::int64_t code) {
  Value result = TVQFord::stringFrom_modification(Value::string(text), code);
  if (!result.isString()) return std::nullopt;
  return std::string(*result.ifString());
}

void expectModification(std::int64_t code, std::initializer_list<Case> cases) {
  // An empty optional equals no string, so a code that gives no value fails its case, even one
  // that expects empty text.
  for (const Case& c : cases) EXPECT_EQ(modified(c.text, code), c.expected) << "code " << code << ": " << c.description;
}

// A string from UTF-16, where lone surrogates can be spelled.
Value utf16String(std::u16string_view text) { return Value::string(text); }

TEST(Md5, KnownDigests) {
  // The digest is taken over the UTF-8 bytes and written as 32 lower-case hexadecimal digits, so e
  // acute is hashed as the two bytes C3 A9.
  expectModification(1, {
                            {"empty text", "", "d41d8cd98f00b204e9800998ecf8427e"},
                            {"RFC 1321: a", "a", "0cc175b9c0f1b6a831c399e269772661"},
                            {"RFC 1321: abc", "abc", "900150983cd24fb0d6963f7d28e17f72"},
                            {"RFC 1321: message digest", "message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
                            {"RFC 1321: alphabet", "abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
                            {"RFC 1321: eighty digits",
                             "12345678901234567890123456789012345678901234567890123456789012345678901234567890",
                             "57edf4a22be3c955ac49da2e2107b67a"},
                            {"UTF-8 bytes of e acute", "\u00E9", "66ddcd97cfdeabb2f6fb8a999b4bc76f"},
                            {"two-, three- and four-byte characters", "Gr\u00FC\u00DFe, \u4E16\u754C \U0001F600",
                             "93db5baa80a64ccbd08617f4ebcb96a5"},
                        });
}

TEST(Md5, TextWithNoUtf8FormHashesZeroBytes) {
  std::u16string shortText = u"ab";
  shortText += u'\xD800';
  // This is the digest of the empty text in the test above: one lone surrogate makes the whole
  // text count as zero bytes, and the letters before it are not hashed either.
  EXPECT_EQ(*TVQFord::stringFrom_modification(utf16String(shortText), 1).ifString(),
            "d41d8cd98f00b204e9800998ecf8427e");
  // With 100,000 letters first, the surrogate comes after the first 64 KB. Bytes that were hashed
  // before it is met must not reach the digest.
  std::u16string longText(100000, u'a');
  longText += u'\xDC00';
  EXPECT_EQ(*TVQFord::stringFrom_modification(utf16String(longText), 1).ifString(), "d41d8cd98f00b204e9800998ecf8427e")
      << "a lone surrogate far into a long text";
}

// U+D7FF (ED 9F BF) shares its lead byte with the surrogates; here it
// starts on the last byte of the first 64 KB.
TEST(Md5, LongTextWithTheSurrogatesLeadByte) {
  // The letters fill offsets 0 to 65534, so ED lands on 65535 and 9F BF on the far side of the 64
  // KB mark. Only the second byte tells U+D7FF from a surrogate, whose second byte is A0 or
  // higher, so the lead byte alone must not reject the text.
  std::string text(65535, 'a');
  text += "\uD7FF";
  EXPECT_EQ(*TVQFord::stringFrom_modification(Value::string(text), 1).ifString(), "493e464dbb4e01360a90b3947f2a4601");
}

TEST(SmartQuotes, EachStep) {
  // The order of the steps matters. Decades go first, or the mark in "the '90s" would open because
  // it follows a space. The opening marks come next, and whatever straight marks remain then
  // close.
  expectModification(2, {
                            {"decade", "the '90s", "the \u201990s"},
                            {"decade with its own apostrophe", "the '90's", "the \u201990\u2019s"},
                            {"two decades in a row", "'80s'90s", "\u201980s\u201990s"},
                            {"apostrophe after whitespace opens", "say 'hi'", "say \u2018hi\u2019"},
                            {"apostrophe after a tag opens", "<b>'x'</b>", "<b>\u2018x\u2019</b>"},
                            {"apostrophe at the very start opens", "'tis so", "\u2018tis so"},
                            {"remaining apostrophes close", "it's", "it\u2019s"},
                            {"double quote after whitespace opens", "say \"hi\"", "say \u201Chi\u201D"},
                            {"double quote after a tag opens", "<p>\"q\"</p>", "<p>\u201Cq\u201D</p>"},
                            {"double quote at the very start opens", "\"a\" b", "\u201Ca\u201D b"},
                            {"at a later line start the line break is the whitespace", "x\n'y'\n\"z\"",
                             "x\n\u2018y\u2019\n\u201Cz\u201D"},
                            {"empty text", "", ""},
                            {"no quotes at all", "plain", "plain"},
                        });
}

TEST(SmartQuotes, ThroughTheHost) {
  // The host takes both arguments as JSON, so the text carries its own quotes and the code is a
  // bare number.
  EXPECT_EQ(testing::hostLine({"stringFrom:modification:", R"("rock of the '90s")", "2"}), "\"rock of the \u201990s\"");
}

// Code 2 runs the decade pattern once, where the modification's eight-step
// form runs it twice in a row; on any mix of quotes, digits, s, whitespace,
// tag ends and curly marks, the code must give what the eight steps give.
TEST(SmartQuotes, GivesWhatTheEightStepsGive) {
  // Pieces such as '9, '90 and s' make whole decades far more frequent than single characters
  // would, and the curly marks check that marks already in the text are left alone.
  const std::string_view pieces[] = {"'", "'",  "\"", "9", "0", "s",      "'9",     "'90",    "s'",
                                     " ", "\n", "\t", ">", "a", "\u2019", "\u2018", "\u00E9", "\U0001F600"};
  auto pattern = [](const Value& text, const char* expression, const char* replacement) {
    return TVQFord::TVQ_replaceMatchesIn_usingPattern_withString(text, Value::string(expression),
                                                                 Value::string(replacement));
  };
  auto replaceAll = [](const Value& text, std::string_view find, std::string_view replacement) {
    if (!text.isString()) return Value();
    std::string result(*text.ifString());
    // The search goes on after the replacement, so inserted text is not scanned again.
    for (std::size_t at = result.find(find); at != std::string::npos; at = result.find(find, at + replacement.size()))
      result.replace(at, find.size(), replacement);
    return Value::string(result);
  };
  std::uint32_t seed = 7;
  // Unsigned arithmetic wraps at 32 bits, which makes this a repeatable generator: every run tests
  // the same texts.
  auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
  for (int round = 0; round < 2000; ++round) {
    std::string text;
    // Joins up to 15 pieces. The shift drops the low bits, which repeat after short periods in a
    // generator of this kind.
    for (std::uint32_t n = next() % 16; n > 0; --n) text += pieces[(next() >> 8) % std::size(pieces)];
    Value stepwise = Value::string(text);
    stepwise = pattern(stepwise, "'(\\d{2}'?s)", "\u2019$1");
    // The second run finds nothing new. A match starts with an apostrophe and ends in s, so
    // neighbouring matches can't overlap, and the first run has already turned each leading
    // apostrophe into a curly one. This is why code 2 can run the pattern once.
    stepwise = pattern(stepwise, "'(\\d{2}'?s)", "\u2019$1");
    // The whitespace or tag end is part of the match, so $1 has to put it back.
    stepwise = pattern(stepwise, "(\\s|>)'", "$1\u2018");
    // Without (?m) this matches at the start of the text alone. At later line starts the line
    // break has already served as the whitespace of the step before.
    stepwise = pattern(stepwise, "^'", "\u2018");
    // Has to follow the opening steps, since it turns every straight apostrophe still there into a
    // closing one.
    stepwise = replaceAll(stepwise, "'", "\u2019");
    stepwise = pattern(stepwise, "(\\s|>)\"", "$1\u201C");
    stepwise = pattern(stepwise, "^\"", "\u201C");
    stepwise = replaceAll(stepwise, "\"", "\u201D");
    EXPECT_EQ(TVQFord::stringFrom_modification(Value::string(text), 2), stepwise) << json::encode(Value::string(text));
  }
}

TEST(StraightQuotes, UndoesSmartQuotes) {
  expectModification(3, {
                            {"all four marks", "\u2018a\u2019 \u201Cb\u201D", "'a' \"b\""},
                            {"other punctuation stays", "\u201A\u2026\u2014", "\u201A\u2026\u2014"},
                            {"empty text", "", ""},
                        });
  // The texts hold straight marks only. A curly mark already present would come back straight, and
  // the round trip would not give the text again.
  for (std::string text : {"the '90s", "say \"it's\" <b>'x'</b>", "'a'\n\"b\"", "\"\"''"}) {
    auto smart = modified(text, 2);
    // The next line dereferences the result, so a missing one has to end the test here.
    ASSERT_TRUE(smart) << text;
    EXPECT_EQ(modified(*smart, 3), text);
  }
}

TEST(XmlEntities, Escaping) {
  // Each character is escaped once, and the ampersands this adds are not escaped in turn: <
  // becomes &lt; and not &amp;lt;. An ampersand already in the text always is, even when it starts
  // a reference.
  expectModification(4,
                     {
                         {"the five characters", "a & b < c > d \" e ' f", "a &amp; b &lt; c &gt; d &quot; e &apos; f"},
                         {"an existing reference is escaped again", "&amp;", "&amp;amp;"},
                         {"other characters stay", "\u00E9\t\n", "\u00E9\t\n"},
                         {"empty text", "", ""},
                     });
}

TEST(XmlEntities, Unescaping) {
  // Names are case-sensitive while the hexadecimal marker may be x or X. Anything that is not a
  // complete, valid reference stays as written. D83D and DE00 from two references join into 10000
  // + F400 + 200 = 1F600, all hexadecimal.
  expectModification(
      5, {
             {"the five entities", "&amp;&lt;&gt;&quot;&apos;", "&<>\"'"},
             {"decimal reference", "caf&#233;", "caf\u00E9"},
             {"hexadecimal reference", "&#xE9;&#XE9;&#x1F600;", "\u00E9\u00E9\U0001F600"},
             {"surrogate pair written as two references", "&#xD83D;&#xDE00;", "\U0001F600"},
             {"one pass only", "&amp;lt;", "&lt;"},
             {"unknown name stays", "&nbsp;&AMP;", "&nbsp;&AMP;"},
             {"missing semicolon stays", "&amp &#65", "&amp &#65"},
             {"no digits stays", "&#; &#x;", "&#; &#x;"},
             {"zero and values past Unicode stay", "&#0; &#x110000; &#99999999999;", "&#0; &#x110000; &#99999999999;"},
             {"a lone ampersand stays", "fish & chips &", "fish & chips &"},
             {"empty text", "", ""},
         });
  // Checked outside the table because the expected text holds a lone surrogate, which is spelled
  // here from UTF-16.
  Value lone = TVQFord::stringFrom_modification(Value::string("a&#xD800;b"), 5);
  EXPECT_EQ(lone, utf16String(u"a\xD800"
                              u"b"))
      << "a reference to a lone surrogate gives that code unit";
}

TEST(XmlEntities, UnescapingUndoesEscaping) {
  std::string text = "<a href=\"x?y=1&z='2'\">\u00E9</a>";
  // Escaping leaves no bare ampersand, so each reference that unescaping meets is one that
  // escaping made. That is what makes the round trip exact.
  EXPECT_EQ(modified(*modified(text, 4), 5), text);
}

TEST(Transforms, FixedIdentifiers) {
  // Space to tilde, 20 to 7E hexadecimal, stays as it is. The tab lies below that range and so
  // becomes &#x9; even though it is ASCII.
  expectModification(6, {{"non-ASCII and controls become hexadecimal references", "caf\u00E9\t\U0001F600 ~",
                          "caf&#xE9;&#x9;&#x1F600; ~"}});
  // The same characters as for code 6 but in decimal: E9 is 233, a line feed is 10 and 1F600 is
  // 128512.
  expectModification(
      7, {{"non-ASCII and controls become decimal references", "caf\u00E9\n\U0001F600", "caf&#233;&#10;&#128512;"}});
  expectModification(8, {{"hexadecimal escapes become characters", "\\u00E9 U+00E8 &#xE0; \\U0001F600",
                          "\u00E9 \u00E8 \u00E0 \U0001F600"}});
  for (std::int64_t code : {6, 7, 8}) expectModification(code, {{"empty text", "", ""}});
}

TEST(Transforms, ByIdentifier) {
  // Gives nothing when the transform has no string result, so unknown identifiers can be compared
  // with nullopt.
  auto transform = [](std::string_view text, std::string_view id, bool inverse) -> std::optional<std::string> {
    Value result = TVQFord::stringFrom_ICUTransform_inverse(Value::string(text), Value::string(id), inverse);
    if (!result.isString()) return std::nullopt;
    return std::string(*result.ifString());
  };
  EXPECT_EQ(transform("\u0393\u03B5\u03B9\u03AC", "Greek-Latin", false), "Gei\u00E1");
  EXPECT_EQ(transform("Geia", "Greek-Latin", true), transform("Geia", "Latin-Greek", false))
      << "inverse runs the reverse transform";
  EXPECT_EQ(transform("\u00E9", "Any-Hex", false), "\\u00E9");
  EXPECT_EQ(transform("\\u00E9", "Any-Hex", true), "\u00E9");
  EXPECT_EQ(transform("x", "Nonsense-Nothing", false), std::nullopt) << "unknown identifier";
  // The set opened by the bracket is never closed. This takes the same way out as an unknown name:
  // no value, no exception.
  EXPECT_EQ(transform("x", "[a-", false), std::nullopt) << "identifier that does not parse";
  // Both the text and the identifier have to be strings. A number or a missing value in either
  // place gives no value.
  EXPECT_TRUE(TVQFord::stringFrom_ICUTransform_inverse(Value::string("x"), Value::integer(1), false).isNothing());
  EXPECT_TRUE(TVQFord::stringFrom_ICUTransform_inverse(Value(), Value::string("Any-Hex"), false).isNothing());
}

// Each call runs in a host process of its own, where no earlier transform
// has started ICU's transform registry: the reverse must still be what it is
// in a process that has run other transforms first.
TEST(Transforms, ReverseInAFreshProcess) {
  struct Row {
    const char* id;
    const char* text;
    std::optional<std::string> expected;  // nothing: the transform gives no value
  };
  const Row rows[] = {
      {"Any-Upper", "\u00C0B Stra\u00DFe", "\u00E0b stra\u00DFe"},
      {"Upper", "\u00C0B Stra\u00DFe", "\u00E0b stra\u00DFe"},
      {"Any-Lower", "\u00C0b Stra\u00DFe", "\u00C0B STRASSE"},
      {"Lower", "\u00C0b Stra\u00DFe", "\u00C0B STRASSE"},
      {"Any-Title", "\u00C0B STRASSE", "\u00E0b strasse"},
      {"Title", "\u00C0B STRASSE", "\u00E0b strasse"},
      {"NFD", "A\u0300B", "\u00C0B"},
      {"NFC", "\u00C0B", "A\u0300B"},
      {"NFKD", "\uFB01 A\u0300", "fi \u00C0"},
      {"Null", "\u00C0B", "\u00C0B"},
      {"Any-Null", "\u00C0B", "\u00C0B"},
      {"Any-Remove", "\u00C0B", "\u00C0B"},
      {"Any-Upper; Any-Hex", "\\u00C0B", "\u00E0b"},  // the parts' reverses, last part first
      {"NFD; [:Nonspacing Mark:] Remove; NFC", "A\u0300", "\u00C0"},
      {"Upper(Lower)", "aB", "ab"},
      {"[a-z] Upper", "AbC", "AbC"},
      {"Latin-Han", "\u6F22\u5B57", "h\u00E0n z\u00EC"},
      {"Any-Hex", "\\u00E9", "\u00E9"},
      {"Greek-Latin", "Geia", "\u0393\u03B5\u03B9\u03B1"},
      {"Han-Latin", "\u6F22\u5B57", std::nullopt},
      {"Nonsense-Nothing", "x", std::nullopt},
  };
  for (const Row& row : rows) {
    // Text and identifier go as JSON strings, so backslashes and quotes in them reach the host
    // unchanged. The last argument asks for the inverse.
    testing::HostResult result =
        testing::runHost({"stringFrom:ICUTransform:inverse:", json::encode(Value::string(row.text)),
                          json::encode(Value::string(row.id)), "true"});
    Value expected = row.expected ? Value::string(*row.expected) : Value();
    // A transform without a value still ends with status 0; the missing value shows in the output
    // alone.
    EXPECT_EQ(result.status, 0) << row.id;
    EXPECT_EQ(result.out, json::encode(expected) + "\n") << row.id;
  }
}

// Many edits in one long text: each moves only the text near it.
TEST(Transforms, LongTextWithManyEdits) {
  std::string text, expected;
  // Each accented letter grows from two bytes to the six of &#xE9;, so 600,000 bytes become
  // 1,400,000. Shifting the whole rest of the text at each of the 200,000 edits would make the
  // time grow with the square of the length.
  for (int i = 0; i < 200000; ++i) {
    text += "\u00E9a";
    expected += "&#xE9;a";
  }
  EXPECT_EQ(modified(text, 6), expected);
}

// Runs `uconv -x` on the text; nothing when uconv is not installed.
std::optional<std::string> uconv(const std::string& text, const std::string& id) {
  // The shell's command -v gives a nonzero status when the program can't be found. The caller
  // turns the empty optional into a skipped test.
  if (std::system("command -v uconv >/dev/null 2>&1") != 0) return std::nullopt;
  char name[] = "/tmp/quorlane-uconv-XXXXXX";
  int fd = mkstemp(name);
  close(fd);
  // The stream closes at the end of this statement, so the file is complete before uconv reads it.
  std::ofstream(name, std::ios::binary) << text;
  std::string quoted = "'";
  // The identifier goes through a shell, where nothing can be escaped inside single quotes. A
  // quote in it therefore ends the quoted part, adds an escaped quote and starts a new part: a'b
  // becomes 'a'\''b'.
  for (char c : id) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  quoted += "'";
  std::string command = "uconv -f utf-8 -t utf-8 -x " + quoted + " " + name;
  std::string out;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    // The pipe is read until it ends, in pieces of up to 4096 bytes, and has to be drained before
    // pclose waits for the process.
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    // A failed run puts a fixed message in place of the output, so it shows up as a mismatch in
    // the test and is not taken for a missing uconv.
    if (pclose(pipe) != 0) out = "(uconv failed)";
  }
  std::remove(name);
  return out;
}

TEST(Transforms, MatchUconvCharacterForCharacter) {
  // Mixes scripts, accents, control characters, a no-break space and several escape notations, so
  // that each transform in the table finds something to change or to leave alone.
  const std::string text =
      "Gr\u00FC\u00DFe, \u4E16\u754C \U0001F600 caf\u00E9 na\u00EFve \u00C5ngstr\u00F6m\n"
      "\u041C\u043E\u0441\u043A\u0432\u0430 \u0391\u03B8\u03AE\u03BD\u03B1 \u00A0\t~\n"
      "\\u0041 U+0042 &#x43; \\x{44} \\U0001F601\n";
  struct Transform {
    std::string id;
    std::int64_t code;  // the modification code that names it, or 0
  };
  // The first three rows name the transforms behind codes 6, 7 and 8, and are run by code. The
  // others have code 0 and are run by identifier.
  const Transform transforms[] = {
      {"[^\\x20-\\x7e]-Hex/XML", 6},
      {"[^\\x20-\\x7e]-Hex/XML10", 7},
      {"Hex-Any", 8},
      {"Any-Latin", 0},
      {"Any-Latin; Latin-ASCII", 0},
      {"Any-Upper", 0},
      {"NFD; [\\p{Mn}] Remove; NFC", 0},
      {"Any-Hex/Java", 0},
  };
  for (const Transform& t : transforms) {
    auto expected = uconv(text, t.id);
    // Ends the whole test as skipped, not just this row; without the tool there is nothing to
    // compare with.
    if (!expected) GTEST_SKIP() << "uconv is not installed";
    Value ours = t.code ? TVQFord::stringFrom_modification(Value::string(text), t.code)
                        : TVQFord::stringFrom_ICUTransform_inverse(Value::string(text), Value::string(t.id), false);
    ASSERT_TRUE(ours.isString()) << t.id;
    EXPECT_EQ(*ours.ifString(), *expected) << t.id;
  }
}

// Codes 6 and 7 hand ICU one character at a time; on any mix of printable
// ASCII, controls, DEL and characters of every UTF-8 length (lone surrogates
// too) they must give what the transform gives over the whole text.
TEST(Transforms, ReferenceCodesGiveTheWholeTextTransform) {
  // The lone halves D800 and DC00 are pieces of their own, so they sometimes meet in that order
  // and form one character, U+10000. Going character by character must then give one reference,
  // not two.
  const std::u16string pieces[] = {
      u"a",    u"plain text ", u"~",      u" ",      u"\t",     u"\n",           u"\r\n",   u"\x7F",   u"\x01",
      u"\x85", u"\u00E9",      u"\u4E16", u"\xD800", u"\xDC00", u"\xD83D\xDE00", u"&#x43;", u"\\u0041"};
  // These are the identifiers that codes 6 and 7 stand for. The leading set limits each to
  // characters outside 20 to 7E hexadecimal.
  const std::pair<std::int64_t, const char*> codes[] = {{6, "[^\\x20-\\x7e]-Hex/XML"}, {7, "[^\\x20-\\x7e]-Hex/XML10"}};
  std::uint32_t seed = 11;
  auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
  for (int round = 0; round < 500; ++round) {
    std::u16string text;
    for (std::uint32_t n = next() % 20; n > 0; --n) text += pieces[(next() >> 8) % std::size(pieces)];
    Value original = utf16String(text);
    for (auto [code, id] : codes) {
      // The reference result comes from a single run of the transform over the full text.
      Value whole = TVQFord::stringFrom_ICUTransform_inverse(original, Value::string(id), false);
      ASSERT_TRUE(whole.isString()) << id;
      EXPECT_EQ(TVQFord::stringFrom_modification(original, code), whole) << code << " on " << json::encode(original);
    }
  }
}

TEST(BlankLines, LineFeedsAndCrLf) {
  // A line of spaces and tabs alone counts as blank and goes together with its break, so a text of
  // nothing but such lines comes out empty. A line with text keeps its own blanks.
  expectModification(9, {
                            {"blank and blank-looking lines go", "a\n  \n\t\nb\n", "a\nb"},
                            {"only blank lines", "\n \n\t\n", ""},
                            {"final line break goes with the blanks after it; blanks before stay", "a  \n  ", "a  "},
                            {"lines with text stay", "a\nb", "a\nb"},
                            {"empty text", "", ""},
                            // Each step takes one line-break character, and ICU sees no line
                            // start between CR and LF: of a blank CR LF line the CR goes and
                            // the LF stays; at the end the last LF goes and the CR before it
                            // stays.
                            {"CR LF: blank line", "a\r\n\r\nb", "a\r\n\nb"},
                            {"CR LF: blank lines and a final end", "a\r\n  \r\n\tb  \r\n", "a\r\n\n\tb  \r"},
                            {"CR LF: final end", "a\r\n", "a\r"},
                        });
}

TEST(SpacesTidied, LineFeedsAndCrLf) {
  // Only the plain space is touched; tabs and no-break spaces stay. In the first case the leading
  // and trailing runs go, the two spaces between a and b become one, and both line feeds stay.
  expectModification(10, {
                             {"leading, trailing and inner runs", "  a  b  \n  c   \n", "a b\nc\n"},
                             {"tabs untouched", "\t a \t  b\t", "\t a \t b\t"},
                             {"line of spaces becomes empty, its break stays", "a  \n   \nb", "a\n\nb"},
                             {"CR LF", "  a  b  \r\n  c   \r\n", "a b\r\nc\r\n"},
                             {"no-break spaces untouched", "a\u00A0\u00A0b", "a\u00A0\u00A0b"},
                             {"empty text", "", ""},
                         });
}

// Code 10 reads the bytes itself; on any mix of spaces, tabs, every line
// terminator and other characters that share their lead bytes, it must give
// what the three regex steps in turn give.
TEST(SpacesTidied, GivesWhatTheThreeRegexStepsGive) {
  // The space stands three times so that runs are frequent. The three-byte pieces starting E2 80
  // differ only in their last byte, and just two of them end a line; C2 85 and C2 A0 differ in the
  // same way. The last piece is the surrogate D800 as three bytes.
  const std::string_view pieces[] = {" ",
                                     " ",
                                     " ",
                                     "a",
                                     "\t",
                                     "\n",
                                     "\r\n",
                                     "\r",
                                     "\v",
                                     "\f",
                                     "\xE2\x80\xA8",
                                     "\xE2\x80\xA9",
                                     "\xE2\x80\x99",
                                     "\xC2\x85",
                                     "\xC2\xA0",
                                     "\xC3\xA9",
                                     "\xED\xA0\x80"};
  std::uint32_t seed = 5;
  auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
  for (int round = 0; round < 2000; ++round) {
    std::string text;
    for (std::uint32_t n = next() % 30; n > 0; --n) text += pieces[(next() >> 8) % std::size(pieces)];
    Value original = Value::string(text);
    Value stepwise = original;
    // The first entry spells out std::pair and the others take their type from it. Runs at line
    // starts and ends are removed before the last step, which therefore only has to shorten runs
    // inside a line.
    for (auto [pattern, replacement] : {std::pair{"(?m)^ +", ""}, {"(?m) +$", ""}, {"  +", " "}}) {
      stepwise = TVQFord::TVQ_replaceMatchesIn_usingPattern_withString(stepwise, Value::string(pattern),
                                                                       Value::string(replacement));
      // A step that gave no value would pass that on to the next one, so the test stops at the
      // step that failed.
      ASSERT_TRUE(stepwise.isString()) << text;
    }
    EXPECT_EQ(TVQFord::stringFrom_modification(original, 10), stepwise) << json::encode(original);
  }
}

TEST(Modification, CodesOutsideTheRangeGiveTheArgumentBack) {
  Value text = Value::string("a string long enough to live on the heap 'x'");
  // 0 and 11 are the nearest codes on either side of the range, and the two limits check the far
  // ends of 64 bits. Identity is tested, not equality: an equal new string would not pass.
  for (std::int64_t code : {std::int64_t{0}, std::int64_t{11}, std::int64_t{-1},
                            std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max()})
    EXPECT_TRUE(TVQFord::stringFrom_modification(text, code).isSameObject(text)) << code;
  // Outside the range the argument isn't even checked for being a string, so a number comes back
  // too.
  EXPECT_TRUE(TVQFord::stringFrom_modification(Value::integer(5), 0).isSameObject(Value::integer(5)));
  EXPECT_TRUE(TVQFord::stringFrom_modification(Value::integer(5), 1).isNothing()) << "codes 1 to 10 need a string";
}

// Every code on texts with lone surrogates gives a string; the ones that
// keep such characters keep them.
TEST(Modification, LoneSurrogatesNeverCrash) {
  // Holds a single high half, a single low half, halves next to quotes and line breaks, and a pair
  // in the wrong order beside spelled-out references to a surrogate.
  const std::u16string texts[] = {u"\xD800", u"\xDC00", u"a\xDBFF\n'b' \xDFFF\"", u"\xDC00\xD800 &#xD800; \\uD800"};
  for (const std::u16string& text : texts) {
    for (std::int64_t code = 1; code <= 10; ++code)
      EXPECT_TRUE(TVQFord::stringFrom_modification(utf16String(text), code).isString()) << code;
    for (const char* id : {"Any-Latin", "Any-Upper", "Hex-Any", "Any-Hex"})
      EXPECT_TRUE(TVQFord::stringFrom_ICUTransform_inverse(utf16String(text), Value::string(id), false).isString())
          << id;
    // The dot has to match a lone half as a character, and $0 has to carry it into the result.
    EXPECT_TRUE(TVQFord::TVQ_replaceMatchesIn_usingPattern_withString(utf16String(text), Value::string("."),
                                                                      Value::string("[$0]"))
                    .isString());
  }
  EXPECT_EQ(TVQFord::stringFrom_modification(utf16String(u"a\xD800"
                                                         u"b"),
                                             4),
            utf16String(u"a\xD800"
                        u"b"));
  // Code 6 has a way to write a lone half, as a numeric reference, so here it becomes plain ASCII.
  EXPECT_EQ(TVQFord::stringFrom_modification(utf16String(u"\xD800"), 6), Value::string("&#xD800;"));
  // Only the curly mark between the halves changes. The halves are in low, high order and so stay
  // two separate units.
  EXPECT_EQ(TVQFord::stringFrom_modification(utf16String(u"\xDC00\x2019\xD800"), 3), utf16String(u"\xDC00'\xD800"));
}

TEST(ReplaceMatches, Templates) {
  struct Row {
    const char* description;
    const char* text;
    const char* pattern;
    const char* replacement;
    const char* expected;
  };
  // A second digit joins the group number only if such a group exists: with one group $12 is $1
  // and then a literal 2, but with twelve groups it is the twelfth. A single digit past the count
  // gives empty text. The pattern x* matches emptily before a, before b and at the end, which
  // gives -a-b-.
  const Row rows[] = {
      {"group reference", "abc", "(b)", "[$1]", "a[b]c"},
      {"whole match", "abc", "b", "<$0>", "a<b>c"},
      {"escaped dollar and backslash", "abc", "b", "\\$1\\\\", "a$1\\c"},
      {"dollar without a digit is literal", "abc", "b", "$x$", "a$x$c"},
      {"digits beyond the group count are literal", "abc", "(b)", "$12", "ab2c"},
      {"two-digit group", "abcdefghijkl", "(a)(b)(c)(d)(e)(f)(g)(h)(i)(j)(k)(l)", "$12$11$1", "lka"},
      {"group that does not exist is empty", "abc", "(b)", "[$5]", "a[]c"},
      {"group that took no part is empty", "ac", "a(b)?c", "[$1]", "[]"},
      {"every match, none overlapping", "aaaa", "aa", "b", "bb"},
      {"empty matches", "ab", "x*", "-", "-a-b-"},
      {"^ and $ only at the ends without (?m)", "a\na", "^a$", "x", "a\na"},
      {"(?m) for every line", "a\na", "(?m)^a$", "x", "x\nx"},
      {"case-sensitive", "aA", "a", "x", "xA"},
      {"no match gives the text", "abc", "z", "y", "abc"},
      {"characters beyond the BMP are one character", "\U0001F600", "^.$", "x", "x"},
  };
  for (const Row& r : rows) {
    Value result = TVQFord::TVQ_replaceMatchesIn_usingPattern_withString(
        Value::string(r.text), Value::string(r.pattern), Value::string(r.replacement));
    // The next line dereferences the string, so a row without a value has to end the test first.
    ASSERT_TRUE(result.isString()) << r.description;
    EXPECT_EQ(*result.ifString(), r.expected) << r.description;
  }
}

TEST(ReplaceMatches, NoValue) {
  auto replace = [](const Value& text, const Value& pattern, const Value& replacement) {
    return TVQFord::TVQ_replaceMatchesIn_usingPattern_withString(text, pattern, replacement);
  };
  // A group without its closing parenthesis can't be compiled. The call answers with no value and
  // does not throw, as it also does for the bare * below.
  EXPECT_TRUE(replace(Value::string("abc"), Value::string("(b"), Value::string("x")).isNothing())
      << "pattern that does not compile";
  EXPECT_TRUE(replace(Value::string("abc"), Value::string("*"), Value::string("x")).isNothing());
  EXPECT_TRUE(replace(Value::integer(1), Value::string("b"), Value::string("x")).isNothing());
  EXPECT_TRUE(replace(Value::string("abc"), Value(), Value::string("x")).isNothing());
  // A null replacement is refused like any other value that isn't a string; it does not count as
  // empty text.
  EXPECT_TRUE(replace(Value::string("abc"), Value::string("b"), Value::null()).isNothing());
}

// The time limit stops catastrophic backtracking but leaves ordinary work
// alone, even work that backtracks a lot: on a run of spaces that ends in
// something else, \s+$ backtracks over the rest of the run from every space.
TEST(ReplaceMatches, TimeLimit) {
  auto replace = [](const std::string& text, const char* pattern, const char* replacement) {
    return TVQFord::TVQ_replaceMatchesIn_usingPattern_withString(Value::string(text), Value::string(pattern),
                                                                 Value::string(replacement));
  };
  // From the space at position k the pattern takes all the rest, then gives back one space at a
  // time. Over 8000 starts that makes 8000 x 8001 / 2, about 32 million steps, before it can say
  // there is no match.
  const std::string spaces(8000, ' ');
  // This search takes about 0.4 s of the 3 s the limit gives it; a machine
  // busy with other tests can slow one attempt past the limit, so it gets
  // three before the test decides.
  Value tidied;
  // No value means the limit was hit, and only then is there another attempt. A wrong string ends
  // the loop at once and fails below.
  for (int attempt = 0; attempt < 3 && tidied.isNothing(); ++attempt) tidied = replace(spaces + "x", "\\s+$", "");
  EXPECT_EQ(tidied, Value::string(spaces + "x")) << "no match, after much backtracking";
  // Here the run reaches the end of the text, so the first attempt at the first space succeeds
  // with no backtracking. The same holds for the 100,000 spaces below, which is why they can be so
  // many.
  EXPECT_EQ(replace("x" + spaces, "\\s+$", ""), Value::string("x"));
  EXPECT_EQ(replace(std::string(100000, ' '), "\\s+$", ""), Value::string(""));

  // (a+)+$ tries every way of splitting the run of a's before it fails: some
  // 2^30 ways here, minutes of work.
  auto started = std::chrono::steady_clock::now();
  // The b keeps $ from matching after any split. Hitting the limit gives no value at all, not the
  // text unchanged, so a caller can tell it from a search without a match.
  EXPECT_TRUE(replace(std::string(30, 'a') + "b", "(a+)+$", "x").isNothing());
  // The two extra seconds leave room for the engine to notice that the time is up and for a busy
  // machine.
  EXPECT_LT(std::chrono::steady_clock::now() - started, platform::kRegexTimeLimit + std::chrono::seconds(2))
      << "stops at the limit";
}

}  // namespace
}  // namespace quorlane
