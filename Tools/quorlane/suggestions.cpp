// Selectors as people type them: without the trailing "error:", and, when
// unknown, the nearest ones by prefix, case, the C++ name or spelling.
#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "host.h"

namespace quorlane::host {
namespace {

constexpr std::string_view kErrorKeyword = "error:";

// What is left of a selector to compare: letters and digits in lower case,
// without the ':' and '_' that tell a selector from its C++ name.
std::string comparisonKey(std::string_view text) {
  std::string key;
  for (char c : text)
    if (c != ':' && c != '_') key.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  return key;
}

// Edits from one text to the other: a character put in, left out, changed,
// or two side by side swapped ("CVS" for "CSV").
std::size_t editDistance(std::string_view a, std::string_view b) {
  std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
  for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    for (std::size_t j = 1; j <= b.size(); ++j) {
      std::size_t change = a[i - 1] == b[j - 1] ? 0 : 1;
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + change});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  }
  return d[a.size()][b.size()];
}

// How far the selector is from what was written, smaller is nearer; npos
// when it is too far to suggest. The same key (case, colons and the C++
// name aside) comes first, then selectors that start with what was
// written, then ones that hold it, then near misspellings.
std::size_t distance(const std::string& written, const Operation& op) {
  constexpr std::size_t kTier = 1000;
  std::string full = comparisonKey(op.selector);
  std::string shortened = full;
  if (op.selector.ends_with(kErrorKeyword)) shortened = comparisonKey(op.selector.substr(0, op.selector.size() - 6));
  if (written.empty()) return std::string::npos;
  if (written == full || written == shortened) return 0;
  if (full.starts_with(written)) return kTier + full.size() - written.size();
  if (written.size() >= 3 && full.find(written) != std::string::npos) return 2 * kTier + full.size() - written.size();
  // Too short to tell a misspelling from another word.
  if (written.size() < 4) return std::string::npos;
  std::size_t allowed = std::max<std::size_t>(1, written.size() / 4);
  std::size_t edits = std::min(editDistance(written, full), editDistance(written, shortened));
  // A misspelt start of the selector ("arrayFromCVS"), a little after a
  // whole selector misspelt as often.
  std::size_t prefixEdits = editDistance(written, full.substr(0, written.size()));
  std::size_t nearest = std::min(10 * edits, 10 * prefixEdits + 5);
  if (std::min(edits, prefixEdits) <= allowed) return 3 * kTier + nearest;
  return std::string::npos;
}

}  // namespace

std::string cppName(std::string_view selector) {
  std::string name(selector);
  std::replace(name.begin(), name.end(), ':', '_');
  if (!name.empty() && name.back() == '_') name.pop_back();
  return name;
}

std::vector<const Operation*> nearestSelectors(std::string_view written) {
  std::string key = comparisonKey(written);
  std::vector<std::pair<std::size_t, const Operation*>> ranked;
  for (const Operation& op : operations()) {
    std::size_t d = distance(key, op);
    if (d != std::string::npos) ranked.emplace_back(d, &op);
  }
  std::stable_sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<const Operation*> nearest;
  for (std::size_t i = 0; i < ranked.size() && i < 3; ++i) nearest.push_back(ranked[i].second);
  return nearest;
}

const Operation& resolveSelector(std::string_view written) {
  if (const Operation* op = findOperation(written)) return *op;
  // The error slot is always passed, so its keyword may be left out.
  if (written.ends_with(':')) {
    std::string withSlot(written);
    withSlot += kErrorKeyword;
    if (const Operation* op = findOperation(withSlot); op != nullptr && op->takesErrorSlot) return *op;
  }
  std::string message = "unknown selector " + std::string(written);
  std::vector<const Operation*> nearest = nearestSelectors(written);
  if (!nearest.empty()) {
    message += "; did you mean ";
    for (std::size_t i = 0; i < nearest.size(); ++i) {
      if (i > 0) message += i + 1 == nearest.size() ? " or " : ", ";
      message += nearest[i]->selector;
    }
    message += '?';
  }
  message += " (quorlane --help lists them all)";
  throw Misuse{message};
}

}  // namespace quorlane::host
