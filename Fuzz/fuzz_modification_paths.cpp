// stringFrom:modification: against the slow forms its fast paths replaced,
// on any text: smart quotes (code 2) against all eight steps with the decade
// pattern applied twice, blank lines (code 9) and tidied spaces (code 10)
// against their regular-expression steps run one by one through
// TVQ_replaceMatchesIn:usingPattern:withString:, and the character-by-
// character references of codes 6 and 7 against the ICU transform over the
// whole text.
#include <cstdlib>
#include <string_view>
#include <utility>

#include "fuzz_input.h"
#include "quorlane/TVQFord.h"

using namespace quorlane;

namespace {

// Text as the input spells it, or (for a first byte below 128) assembled
// from pieces that meet the fast paths' own cases: every line break, the
// blanks, lead bytes shared with them, quotes, digits, surrogates.
Value textOf(fuzz::Input& input) {
  static const std::u16string_view kPieces[] = {u" ",
                                                u"  ",
                                                u"a",
                                                u"\t",
                                                u"\n",
                                                u"\r\n",
                                                u"\r",
                                                u"\v",
                                                u"\f",
                                                u"\x85",
                                                u"\u2028",
                                                u"\u2029",
                                                u"\u2019",
                                                u"\u00A0",
                                                u"\u00E9",
                                                u"'",
                                                u"\"",
                                                u"'90s",
                                                u"'90's",
                                                u"9",
                                                u">",
                                                u"<a>",
                                                u"\x7F",
                                                u"\x01",
                                                u"\xD800",
                                                u"\xDC00",
                                                u"\xD83D\xDE00",
                                                u"\u4E16",
                                                u"&#x43;",
                                                u"\\u0041",
                                                u"\u0301",
                                                std::u16string_view(u"\0", 1),
                                                u"\uFEFF"};
  std::uint8_t mode = input.nextByte();
  if (mode >= 128) return input.nextString();
  std::u16string text;
  std::string_view rest = input.rest();
  for (char c : rest) text += kPieces[static_cast<std::uint8_t>(c) % std::size(kPieces)];
  return Value::string(std::u16string_view(text));
}

Value stepwise(Value text, std::initializer_list<std::pair<const char*, const char*>> steps) {
  for (auto [pattern, replacement] : steps) {
    text =
        TVQFord::TVQ_replaceMatchesIn_usingPattern_withString(text, Value::string(pattern), Value::string(replacement));
    if (!text.isString()) return Value();  // out of time: nothing to compare
  }
  return text;
}

void expectSame(const Value& fast, const Value& slow) {
  if (slow.isNothing()) return;
  if (!(fast == slow)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Input input(data, size);
  Value text = textOf(input);

  // The two plain replacements of smart quotes, as patterns that match
  // the one character.
  Value quotes = stepwise(text, {{"'(\\d{2}'?s)", "\u2019$1"},
                                 {"'(\\d{2}'?s)", "\u2019$1"},
                                 {"(\\s|>)'", "$1\u2018"},
                                 {"^'", "\u2018"},
                                 {"'", "\u2019"},
                                 {"(\\s|>)\"", "$1\u201C"},
                                 {"^\"", "\u201C"},
                                 {"\"", "\u201D"}});
  expectSame(TVQFord::stringFrom_modification(text, 2), quotes);

  expectSame(TVQFord::stringFrom_modification(text, 9),
             stepwise(text, {{"(?m)^[ \t]*[\r\n]", ""}, {"[\r\n][ \t]*$", ""}}));
  expectSame(TVQFord::stringFrom_modification(text, 10),
             stepwise(text, {{"(?m)^ +", ""}, {"(?m) +$", ""}, {"  +", " "}}));

  for (auto [code, id] : {std::pair<std::int64_t, const char*>{6, "[^\\x20-\\x7e]-Hex/XML"},
                          std::pair<std::int64_t, const char*>{7, "[^\\x20-\\x7e]-Hex/XML10"}}) {
    Value whole = TVQFord::stringFrom_ICUTransform_inverse(text, Value::string(id), false);
    if (!whole.isString()) std::abort();
    expectSame(TVQFord::stringFrom_modification(text, code), whole);
  }
  return 0;
}
