// String modifications and transforms: `stringFrom:ICUTransform:inverse:`,
// `stringFrom:modification:` and `TVQ_replaceMatchesIn:usingPattern:withString:`.
//
// The regular-expression and transform engines work in UTF-16, so a
// modification made of several pattern steps converts the text once, runs
// every step on the UTF-16 form, and converts the result back once.
#include <array>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

#include "core/families.h"
#include "platform/icu_regex.h"
#include "platform/icu_transform.h"
#include "platform/md5.h"
#include "platform/xml_entities.h"
#include "quorlane/TVQFord.h"
#include "support/byte_scan.h"
#include "support/utf8.h"

namespace quorlane {

namespace {

// One step of a modification: a pattern and its template, or (with no
// pattern) a plain text replacement of `find` by `replacement`.
struct Step {
  std::u16string_view pattern;
  std::u16string_view find;
  std::u16string_view replacement;
};

constexpr Step patternStep(std::u16string_view pattern, std::u16string_view replacement) {
  return {pattern, {}, replacement};
}
constexpr Step textStep(std::u16string_view find, std::u16string_view replacement) { return {{}, find, replacement}; }

// Code 2: straight quotes become curly ones. Replacing decades first keeps
// the apostrophe of " '90s" from being taken for an opening quote. One pass
// of the decade pattern is enough: it only turns apostrophes into ’, which
// the pattern never matches, so a match left in its result would have been a
// match in the text, and the pass takes every one of those.
constexpr Step kSmartQuotes[] = {
    patternStep(u"'(\\d{2}'?s)", u"\u2019$1"),
    patternStep(u"(\\s|>)'", u"$1\u2018"),
    patternStep(u"^'", u"\u2018"),
    textStep(u"'", u"\u2019"),
    patternStep(u"(\\s|>)\"", u"$1\u201C"),
    patternStep(u"^\"", u"\u201C"),
    textStep(u"\"", u"\u201D"),
};

// Code 9: lines that hold only spaces and tabs go, and so does a line break
// followed by nothing but spaces and tabs at the very end.
constexpr Step kBlankLinesRemoved[] = {
    patternStep(u"(?m)^[ \t]*[\r\n]", u""),
    patternStep(u"[\r\n][ \t]*$", u""),
};

constexpr std::u16string_view kToHexReferences = u"[^\\x20-\\x7e]-Hex/XML";
constexpr std::u16string_view kToDecimalReferences = u"[^\\x20-\\x7e]-Hex/XML10";
constexpr std::u16string_view kHexToCharacters = u"Hex-Any";

// Replaces every `find` in the text; the number of replacements.
std::size_t replaceText(std::u16string& text, std::u16string_view find, std::u16string_view replacement,
                        std::u16string& out) {
  std::size_t at = text.find(find);
  if (at == std::u16string::npos) return 0;
  out.clear();
  out.reserve(text.size());
  std::size_t copied = 0, replaced = 0;
  for (; at != std::u16string::npos; at = text.find(find, at + find.size()), ++replaced) {
    out.append(text, copied, at - copied);
    out.append(replacement);
    copied = at + find.size();
  }
  out.append(text, copied);
  text.swap(out);
  return replaced;
}

// Replaces the pattern's matches in place: the number of matches, or nothing
// when the pattern does not compile or the search fails.
std::optional<std::size_t> replaceMatches(std::u16string& text, std::u16string_view pattern,
                                          std::u16string_view replacement, std::u16string& scratch) {
  auto regex = platform::Regex::compile(pattern);
  if (!regex) return std::nullopt;
  return regex->replaceAll(text, replacement, scratch);
}

// Runs the steps in order, each on the result of the one before; no value
// when a search fails (its time limit), since the text is then only partly
// modified. A text that no step changed is not converted back.
Value applySteps(std::string_view text, std::span<const Step> steps) {
  std::u16string current = toUtf16(text);
  std::u16string scratch;  // each step writes here and swaps, so memory is reused
  std::size_t changes = 0;
  for (const Step& step : steps) {
    if (step.pattern.empty()) {
      changes += replaceText(current, step.find, step.replacement, scratch);
    } else {
      auto replaced = replaceMatches(current, step.pattern, step.replacement, scratch);
      if (!replaced) return Value();
      changes += *replaced;
    }
  }
  return changes == 0 ? Value::trustedString(text) : Value::string(current);
}

Value transformed(std::string_view text, std::u16string_view identifier, bool reverse) {
  auto result = platform::transform(identifier, reverse, toUtf16(text));
  if (!result) return Value();
  return Value::string(*result);
}

// Codes 6 and 7. Their transforms leave printable ASCII alone and turn every
// other character into a reference of its own, whatever stands around it, so
// the text's transform is the printable runs as they are with each other
// character's transform in between. ICU transforms each distinct character
// once; the long printable runs never go through it at all.
Value transformedCharacterByCharacter(std::string_view text, std::u16string_view identifier) {
  auto transform = platform::Transform::create(identifier, false);
  if (!transform) return Value();
  static const scan::ByteSift kOutsidePrintable([] {
    std::array<scan::Byte, 256> table{};
    for (int c = 0; c < 256; ++c) table[c] = c < 0x20 || c > 0x7E;
    return table;
  }());

  const auto* p = reinterpret_cast<const scan::Byte*>(text.data());
  const scan::Byte* const end = p + text.size();
  std::unordered_map<std::uint32_t, std::string> transformedCharacters;
  std::string out;
  out.reserve(text.size() + text.size() / 4);
  while (p < end) {
    const scan::Byte* run = p;
    p = kOutsidePrintable.find(p, end);
    out.append(reinterpret_cast<const char*>(run), std::size_t(p - run));
    if (p == end) break;
    // One character of well-formed text: its bytes (at most four) are its key.
    std::size_t length = 0;
    decodeUtf8(p, end, length);
    std::string_view character(reinterpret_cast<const char*>(p), length);
    std::uint32_t key = 0;
    std::memcpy(&key, character.data(), character.size());
    auto [known, isNew] = transformedCharacters.try_emplace(key);
    if (isNew) {
      auto result = transform->apply(toUtf16(character));
      if (!result) return Value();
      known->second = fromUtf16(*result);
    }
    out += known->second;
    p += character.size();
  }
  return Value::string(out);
}

// Whether the bytes hold a surrogate (ED A0..BF): a lone surrogate has no
// UTF-8 form, and the platform then has no data to hash and hashes zero
// bytes. `whole` is the text the bytes belong to, so that a sequence that
// starts at the end of one piece is still seen whole.
bool holdsSurrogate(std::string_view piece, std::string_view whole) {
  const char* last = whole.data() + whole.size();
  for (const char* at = static_cast<const char*>(std::memchr(piece.data(), '\xED', piece.size())); at != nullptr;
       at = static_cast<const char*>(std::memchr(at + 1, '\xED', std::size_t(piece.data() + piece.size() - at - 1)))) {
    if (at + 1 < last && static_cast<unsigned char>(at[1]) >= 0xA0) return true;
  }
  return false;
}

// The text goes through in pieces that stay in the cache between the
// surrogate check and the digest.
Value md5Digest(std::string_view text) {
  constexpr std::size_t kPiece = std::size_t{64} * 1024;
  platform::Md5 md5;
  for (std::size_t at = 0; at < text.size(); at += kPiece) {
    std::string_view piece = text.substr(at, kPiece);
    if (holdsSurrogate(piece, text)) {
      md5 = platform::Md5();
      break;
    }
    md5.update({reinterpret_cast<const std::uint8_t*>(piece.data()), piece.size()});
  }
  auto digest = md5.finish();
  if (!digest) return Value();
  static constexpr char kHex[] = "0123456789abcdef";
  char out[32];
  for (std::size_t i = 0; i < digest->size(); ++i) {
    out[2 * i] = kHex[(*digest)[i] >> 4];
    out[2 * i + 1] = kHex[(*digest)[i] & 0x0F];
  }
  return Value::trustedString({out, sizeof out});
}

// Code 3: the four curly quotation marks U+2018, U+2019, U+201C and U+201D
// (E2 80 98, 99, 9C, 9D) become straight ones, in one pass over the bytes.
Value straightQuotes(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t copied = 0;
  for (std::size_t at = text.find('\xE2'); at != std::string_view::npos; at = text.find('\xE2', at + 1)) {
    if (at + 2 >= text.size() || text[at + 1] != '\x80') continue;
    char straight;
    switch (static_cast<unsigned char>(text[at + 2])) {
      case 0x98:
      case 0x99: straight = '\''; break;
      case 0x9C:
      case 0x9D: straight = '"'; break;
      default: continue;
    }
    out.append(text.substr(copied, at - copied));
    out.push_back(straight);
    copied = at + 3;
  }
  out.append(text.substr(copied));
  return Value::trustedString(out);
}

// Code 10: the three steps `(?m)^ +` -> "", `(?m) +$` -> "" and `  +` -> " "
// in one pass over the bytes. Together they strip spaces (never tabs) from
// both ends of every line and shrink each run inside a line to one space; a
// line ends where the regex engine's multi-line anchors see an end, at any
// of its line terminators: U+000A to U+000D, U+0085 (C2 85), U+2028 and
// U+2029 (E2 80 A8, A9). Only ASCII spaces are removed, so the result is as
// well formed as the text.
Value spacesTidied(std::string_view text) {
  enum : scan::Byte { kOther, kSpace, kTerminator, kLead };
  static constexpr auto kClasses = [] {
    std::array<scan::Byte, 256> classes{};
    classes[' '] = kSpace;
    for (int c = 0x0A; c <= 0x0D; ++c) classes[c] = kTerminator;
    classes[0xC2] = kLead;
    classes[0xE2] = kLead;
    return classes;
  }();
  static const scan::ByteSift kSpecial(kClasses);

  const auto* p = reinterpret_cast<const scan::Byte*>(text.data());
  const scan::Byte* const end = p + text.size();
  // The length of the line terminator at `at`; 0 for any other character.
  auto terminatorLength = [end](const scan::Byte* at) -> std::size_t {
    switch (kClasses[*at]) {
      case kTerminator: return 1;
      case kLead:
        if (at[0] == 0xC2 && end - at >= 2 && at[1] == 0x85) return 2;
        if (at[0] == 0xE2 && end - at >= 3 && at[1] == 0x80 && (at[2] == 0xA8 || at[2] == 0xA9)) return 3;
        return 0;
      default: return 0;
    }
  };

  // The result is never longer than the text, so it is written straight into
  // a string of the text's size.
  return Value::filledString(text.size(), [&](std::span<char> room) -> std::optional<std::size_t> {
    char* written = room.data();
    bool lineStart = true;
    bool spacePending = false;  // a run of spaces inside a line, not yet written
    auto copy = [&](const scan::Byte* from, std::size_t length) {
      if (spacePending) *written++ = ' ';
      std::memcpy(written, from, length);
      written += length;
      spacePending = lineStart = false;
    };
    while (p < end) {
      const scan::Byte* special = kSpecial.find(p, end);
      if (special != p) copy(p, std::size_t(special - p));
      if (special == end) break;
      p = special;
      if (*p == ' ') {
        while (p < end && *p == ' ') ++p;
        spacePending = !lineStart;
      } else if (std::size_t length = terminatorLength(p)) {
        std::memcpy(written, p, length);
        written += length;
        p += length;
        spacePending = false;
        lineStart = true;
      } else {
        copy(p++, 1);  // the lead byte of some other character
      }
    }
    return std::size_t(written - room.data());
  });
}

}  // namespace

// An identifier or string that is not a string gives no value.
Value TVQFord::stringFrom_ICUTransform_inverse(const Value& string, const Value& transform, bool inverse) {
  auto text = string.ifString();
  auto identifier = transform.ifString();
  if (!text || !identifier) return Value();
  return transformed(*text, toUtf16(*identifier), inverse);
}

// A code outside 1 to 10 hands the argument back, whatever it is; codes 1 to
// 10 give no value for an argument that is not a string.
Value TVQFord::stringFrom_modification(const Value& string, std::int64_t modification) {
  if (modification < 1 || modification > 10) return string;
  auto text = string.ifString();
  if (!text) return Value();
  switch (modification) {
    case 1: return md5Digest(*text);
    case 2: return applySteps(*text, kSmartQuotes);
    case 3: return straightQuotes(*text);
    case 4: return Value::trustedString(platform::escapeXmlEntities(*text));
    case 5: return Value::string(platform::unescapeXmlEntities(*text));
    case 6: return transformedCharacterByCharacter(*text, kToHexReferences);
    case 7: return transformedCharacterByCharacter(*text, kToDecimalReferences);
    case 8: return transformed(*text, kHexToCharacters, false);
    case 9: return applySteps(*text, kBlankLinesRemoved);
    default: return spacesTidied(*text);
  }
}

// Any argument that is not a string gives no value, as does a pattern that
// does not compile or a search that runs past its time limit.
Value TVQFord::TVQ_replaceMatchesIn_usingPattern_withString(const Value& string, const Value& pattern,
                                                            const Value& replacement) {
  auto text = string.ifString();
  auto expression = pattern.ifString();
  auto replacementTemplate = replacement.ifString();
  if (!text || !expression || !replacementTemplate) return Value();
  std::u16string current = toUtf16(*text), scratch;
  auto replaced = replaceMatches(current, toUtf16(*expression), toUtf16(*replacementTemplate), scratch);
  if (!replaced) return Value();
  return *replaced == 0 ? Value::trustedString(*text) : Value::string(current);
}

namespace families {

std::span<const Operation> stringModifications() {
  static constexpr Operation kOperations[] = {
      makeOperation<&TVQFord::stringFrom_ICUTransform_inverse>(
          {.summary = "Applies any ICU transform to a string.",
           .arguments = "string: the text\n"
                        "transform: an ICU transform identifier, as uconv -x takes them: \"Any-Latin; Latin-ASCII\", "
                        "\"Any-Upper\", \"Greek-Latin\", \"NFD; [:Nonspacing Mark:] Remove; NFC\" ...\n"
                        "inverse: boolean: true runs the transform in ICU's reverse direction, false forward",
           .result = "The transformed text. No value when ICU cannot build the identifier (or, with inverse true, the "
                     "identifier names a transform that has no reverse, such as \"Han-Latin\"), when the text or the "
                     "identifier is not a string, and for a text or identifier longer than 2^31 - 1 UTF-16 units.",
           .failures = failures(),
           .example = {R"(["Straße Ελλάδα","Any-Latin; Latin-ASCII",false])", R"("Strasse Ellada")"}}),
      makeOperation<&TVQFord::stringFrom_modification>(
          {.summary = "Applies one of ten fixed modifications to a string, chosen by a number code.",
           .arguments =
               "string: the text\n"
               "modification: integer code: 1 the MD5 digest of the text's UTF-8 bytes as 32 lowercase hex digits; "
               "2 smart quotes: ' and \" become curly, opening (‘ “) at the very start of the text, after white "
               "space or after \">\", closing (’ ”) elsewhere, and the apostrophe of a decade ('90s, '90's) is "
               "always ’; 3 straight quotes: ‘ ’ “ ” become ' and \"; 4 XML escaping: & < > \" ' become &amp; &lt; "
               "&gt; &quot; &apos;; 5 XML unescaping: those five entities and numeric references (&#233;, &#xE9;) "
               "become characters, any other & text stays; 6 every character outside printable ASCII (space to ~) "
               "becomes a hexadecimal reference (&#xE9;); 7 the same with decimal references (&#233;); 8 ICU "
               "Hex-Any: escapes such as \\u00E9, \\U0001F600, U+00E9, \\x{E9}, &#xE9; and &#233; become the "
               "characters; 9 blank lines removed: every line of only spaces and tabs goes with one line-break "
               "character (of a blank CR LF line the LF stays), and so does a last line break followed only by "
               "spaces and tabs; 10 spaces tidied: spaces (never tabs) go from the start and end of every line and "
               "each run inside a line becomes one space; any other code hands the argument back unchanged",
           .result =
               "The modified text (code 1 of the empty text is d41d8cd98f00b204e9800998ecf8427e). A code outside 1 to "
               "10 returns the argument itself, whatever its kind. Codes 1 to 10 give no value for an argument that is "
               "not a string, codes 6 to 8 when the transform fails, and codes 2 and 9 when a search runs past the "
               "time limit that TVQ_replaceMatchesIn:usingPattern:withString: sets.",
           .failures = failures(),
           .example = {R"(["\"It's the '90s,\" she said.",2])", R"("“It’s the ’90s,” she said.")"}}),
      makeOperation<&TVQFord::TVQ_replaceMatchesIn_usingPattern_withString>(
          {.summary = "Replaces every match of a regular expression in a string by a template.",
           .arguments =
               "string: the text\n"
               "pattern: an ICU regular expression, compiled with no options: case counts, and ^ and $ match only "
               "at the ends of the whole text unless the pattern turns on (?m)\n"
               "replacement: the template: $0 is the match and $1, $2 ... its groups (the first digit after $ "
               "always belongs to the reference, further ones only while the number stays within the group count), "
               "a group that did not take part gives the empty string, and \\ makes the next character literal",
           .result =
               "The text with every non-overlapping match, from start to end, replaced by the template. No value when "
               "the pattern does not compile, when an argument is not a string, and when the search runs past its time "
               "limit (3 seconds by the clock, plus 1 second for every million UTF-16 units of text) or out of "
               "backtracking room.",
           .failures = failures(),
           .example = {R"(["2024-05-01","^(\\d+)-(\\d+)-(\\d+)$","$3.$2.$1"])", R"("01.05.2024")"}}),
  };
  return kOperations;
}

}  // namespace families

}  // namespace quorlane
