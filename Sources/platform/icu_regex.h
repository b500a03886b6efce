// Regular-expression replacement over ICU's regex engine, with the template
// syntax of the platform's regular expressions.
#ifndef QUORLANE_PLATFORM_ICU_REGEX_H
#define QUORLANE_PLATFORM_ICU_REGEX_H

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace quorlane::platform {

// How long one replacement (every search over one text) may run by the wall
// clock before it gives up: kRegexTimeLimit, plus kRegexTimeLimitPerMillionUnits
// for every million UTF-16 units of text. Without a limit a pattern such as
// (a+)+$ backtracks for ages over a run of a's that ends in something else.
// The base leaves ordinary patterns on short texts far inside the limit, and
// a long text earns several times what the slowest ordinary pattern we
// measured spends on it (README has the figures).
inline constexpr std::chrono::milliseconds kRegexTimeLimit{3000};
inline constexpr std::chrono::milliseconds kRegexTimeLimitPerMillionUnits{1000};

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
  // it ran past the time limit (above) or ICU's backtracking stack limit, or
  // the text is longer than ICU can index.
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
