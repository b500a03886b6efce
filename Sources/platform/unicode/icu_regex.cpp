// The unicode module's regular expressions, over ICU's regex engine.
#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <chrono>
#include <climits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/icu_regex.h"

#include "platform/unicode/icu_functions.h"

namespace quorlane::platform::unicode {

struct CompiledRegex {
  std::unique_ptr<icu::RegexPattern> pattern;
};

namespace {

bool fitsIcu(std::size_t length) { return length <= static_cast<std::size_t>(INT32_MAX); }

// A read-only ICU string over our own UTF-16 text, without a copy.
icu::UnicodeString aliasOf(std::u16string_view text) {
  return icu::UnicodeString(false, text.data(), static_cast<int32_t>(text.size()));
}

// One piece of a parsed template: literal text, or a capture group.
struct TemplatePiece {
  std::u16string literal;
  int32_t group = -1;  // -1 for a literal
};

std::vector<TemplatePiece> parseTemplate(std::u16string_view text, int32_t groupCount) {
  std::vector<TemplatePiece> pieces;
  auto literal = [&]() -> std::u16string& {
    if (pieces.empty() || pieces.back().group >= 0) pieces.push_back({});
    return pieces.back().literal;
  };
  auto digit = [](char16_t c) { return c >= u'0' && c <= u'9' ? c - u'0' : -1; };
  for (std::size_t i = 0; i < text.size(); ++i) {
    char16_t c = text[i];
    if (c == u'\\' && i + 1 < text.size()) {
      literal().push_back(text[++i]);
    } else if (c == u'$' && i + 1 < text.size() && digit(text[i + 1]) >= 0) {
      int64_t group = digit(text[++i]);
      while (i + 1 < text.size() && digit(text[i + 1]) >= 0 && group * 10 + digit(text[i + 1]) <= groupCount)
        group = group * 10 + digit(text[++i]);
      pieces.push_back({{}, static_cast<int32_t>(group)});
    } else {
      literal().push_back(c);
    }
  }
  return pieces;
}

using Clock = std::chrono::steady_clock;
using Deadline = Clock::time_point;

Clock::duration timeLimitFor(std::size_t textLength) {
  std::chrono::microseconds perMillionUnits = kRegexTimeLimitPerMillionUnits;
  return kRegexTimeLimit + perMillionUnits * static_cast<std::int64_t>(textLength) / 1000000;
}

// ICU's own time limit counts units of 10,000 backtracking states, whose
// cost in time varies with the pattern and the machine; this callback, which
// ICU calls once per such unit (about every tenth of a millisecond), reads
// the clock instead, so the bound is in seconds. Work without backtracking
// is linear in the text and needs no limit.
UBool beforeDeadline(const void* context, int32_t /*steps*/) {
  return Clock::now() < *static_cast<const Deadline*>(context);
}

}  // namespace

void* compileRegex(std::u16string_view pattern) {
  if (!fitsIcu(pattern.size())) return nullptr;
  UErrorCode status = U_ZERO_ERROR;
  UParseError where;
  std::unique_ptr<icu::RegexPattern> compiled(icu::RegexPattern::compile(aliasOf(pattern), 0, where, status));
  if (U_FAILURE(status) || compiled == nullptr) return nullptr;
  return new CompiledRegex{std::move(compiled)};
}

void freeRegex(void* regex) { delete static_cast<CompiledRegex*>(regex); }

std::optional<std::size_t> replaceAll(const void* regex, std::u16string& text, std::u16string_view replacementTemplate,
                                      std::u16string& out) {
  if (!fitsIcu(text.size())) return std::nullopt;
  const auto* compiled = static_cast<const CompiledRegex*>(regex);
  UErrorCode status = U_ZERO_ERROR;
  icu::UnicodeString input = aliasOf(text);
  std::unique_ptr<icu::RegexMatcher> matcher(compiled->pattern->matcher(input, status));
  if (U_FAILURE(status) || matcher == nullptr) return std::nullopt;
  const Deadline deadline = Clock::now() + timeLimitFor(text.size());
  matcher->setMatchCallback(beforeDeadline, &deadline, status);
  if (U_FAILURE(status)) return std::nullopt;

  const int32_t groups = matcher->groupCount();
  const std::vector<TemplatePiece> pieces = parseTemplate(replacementTemplate, groups);
  const std::u16string_view source = text;
  std::size_t copied = 0, replaced = 0;
  while (matcher->find(status)) {
    if (replaced++ == 0) {
      out.clear();
      out.reserve(text.size());
    }
    auto start = static_cast<std::size_t>(matcher->start(status));
    auto end = static_cast<std::size_t>(matcher->end(status));
    out.append(source.substr(copied, start - copied));
    for (const TemplatePiece& piece : pieces) {
      if (piece.group < 0) {
        out.append(piece.literal);
      } else if (piece.group <= groups) {
        int32_t from = matcher->start(piece.group, status);
        int32_t to = matcher->end(piece.group, status);
        if (from >= 0 && to >= from) out.append(source.substr(static_cast<std::size_t>(from), to - from));
      }
    }
    copied = end;
  }
  if (U_FAILURE(status)) return std::nullopt;
  if (replaced == 0) return 0;
  out.append(source.substr(copied));
  matcher.reset();  // it reads `text`, which is about to change
  text.swap(out);
  return replaced;
}

}  // namespace quorlane::platform::unicode
