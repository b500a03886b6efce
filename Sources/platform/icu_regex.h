// Regular-expression replacement over ICU's regex engine, with the template
// syntax of the platform's regular expressions.
#ifndef QUORLANE_PLATFORM_ICU_REGEX_H
#define QUORLANE_PLATFORM_ICU_REGEX_H

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace quorlane::platform {

// How long one search for a match may run before it gives up, in ICU's units
// of match-engine work (on the order of a millisecond each; see README).
// Without a limit a pattern such as (a+)+$ runs for ages on a long run of
// a's that ends in something else. ICU counts the work of one search over
// every position it tries, so a search through a long text without a match
// is work too: the limit grows with the text.
inline constexpr std::int32_t kRegexBaseTimeLimit = 2500;
inline constexpr std::int32_t kRegexTimeLimitPerMillionUnits = 100;

// A compiled ICU regular expression. Copying is not allowed; a moved-from
// expression is empty and may only be destroyed or assigned to.
class Regex {
 public:
  // The pattern compiled with no options (case-sensitive; ^ and $ match only
  // at the ends of the whole text unless the pattern switches multi-line mode
  // on), or nothing when it does not compile.
  static std::optional<Regex> compile(std::u16string_view pattern);

  Regex(Regex&& other) noexcept;
  Regex& operator=(Regex&& other) noexcept;
  Regex(const Regex&) = delete;
  Regex& operator=(const Regex&) = delete;
  ~Regex();

  // Replaces every non-overlapping match in the text, from start to end, by
  // the template. In the template $0 is the whole match and $n the text
  // of capture group n; the first digit after $ always belongs to the
  // reference, further digits only while the number stays within the
  // pattern's group count (with 3 groups, $12 is group 1 followed by "2"). A
  // group that does not exist or took no part in the match gives the empty
  // string. A backslash makes the character after it literal (\$, \\); a $
  // not followed by a digit is literal too.
  //
  // Replaces in place and gives the number of matches replaced (0 leaves the
  // text as it was). Nothing, with the text unchanged, when the search fails:
  // it ran past its time limit (above) or ICU's backtracking stack limit, or the
  // text is longer than ICU can index.
  // `scratch` is working space: its capacity is used and whatever it holds
  // is lost, so a caller running several replacements can pass the same one.
  std::optional<std::size_t> replaceAll(std::u16string& text, std::u16string_view replacementTemplate,
                                        std::u16string& scratch) const;

 private:
  struct Compiled;
  explicit Regex(std::unique_ptr<Compiled> compiled);
  std::unique_ptr<Compiled> compiled_;
};

}  // namespace quorlane::platform

#endif  // QUORLANE_PLATFORM_ICU_REGEX_H
