/*
 * Escapes XML's special characters and turns references back into characters. Both directions copy
 * the input in runs: `copied` marks where the pending run starts, and the run is appended once a
 * replacement is found or the text ends. Unescaping does not read its own output again, so
 * "&amp;lt;" gives "&lt;".
 */
#include "platform/xml_entities.h"

#include <array>
#include <cstdint>
#include <optional>

#include "support/utf8.h"

namespace quorlane::platform {

namespace {

// Indexed by byte value; an entry left at its default marks a byte that is copied as it is. That
// holds for bytes above ASCII, so multi-byte characters pass unchanged.
constexpr std::array<std::string_view, 256> kEscapes = [] {
  std::array<std::string_view, 256> table{};
  table['&'] = "&amp;";
  table['<'] = "&lt;";
  table['>'] = "&gt;";
  table['"'] = "&quot;";
  table['\''] = "&apos;";
  return table;
}();

// 99 lies past both bases, so a character that is no digit gives -1, as does 'a' in base 10.
int digitValue(char c, int base) {
  int v = c >= '0' && c <= '9'   ? c - '0'
          : c >= 'a' && c <= 'f' ? c - 'a' + 10
          : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                 : 99;
  return v < base ? v : -1;
}

// The code point of the numeric reference whose digits start at `digits`
// (after "&#" or "&#x"), and the position after its semicolon.
std::optional<char32_t> numericReference(std::string_view text, std::size_t digits, int base, std::size_t& after) {
  std::uint32_t value = 0;
  std::size_t i = digits;
  for (; i < text.size(); ++i) {
    int d = digitValue(text[i], base);
    if (d < 0) break;
    value = value * base + d;
    // Checked after each digit, so the next multiplication starts from at most 0x10FFFF and cannot
    // overflow 32 bits, however many digits follow.
    if (value > 0x10FFFF) return std::nullopt;
  }
  if (i == digits || i >= text.size() || text[i] != ';' || value == 0) return std::nullopt;
  after = i + 1;
  return value;
}

}  // namespace

std::string escapeXmlEntities(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 16);
  std::size_t copied = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    std::string_view escape = kEscapes[static_cast<unsigned char>(text[i])];
    if (escape.empty()) continue;
    out.append(text.substr(copied, i - copied));
    out.append(escape);
    copied = i + 1;
  }
  out.append(text.substr(copied));
  return out;
}

std::string unescapeXmlEntities(std::string_view text) {
  static constexpr std::pair<std::string_view, char> kNamed[] = {
      {"amp;", '&'}, {"lt;", '<'}, {"gt;", '>'}, {"quot;", '"'}, {"apos;", '\''}};
  std::string out;
  out.reserve(text.size());
  std::size_t copied = 0;
  for (std::size_t at = text.find('&'); at != std::string_view::npos; at = text.find('&', at + 1)) {
    std::string_view rest = text.substr(at + 1);
    std::size_t after = 0;
    std::optional<char32_t> character;
    if (rest.starts_with('#')) {
      bool hex = rest.size() > 1 && (rest[1] == 'x' || rest[1] == 'X');
      character = numericReference(text, at + (hex ? 3 : 2), hex ? 16 : 10, after);
    } else {
      for (const auto& [name, replacement] : kNamed) {
        if (rest.starts_with(name)) {
          character = static_cast<char32_t>(replacement);
          after = at + 1 + name.size();
          break;
        }
      }
    }
    // A failed reference stays in the pending run. The search resumes just past its '&', so in
    // "&&lt;" the second ampersand still gets its turn.
    if (!character) continue;
    out.append(text.substr(copied, at - copied));
    appendUtf8(out, *character);
    copied = after;
    // The loop searches from at + 1, which is then exactly `after`.
    at = after - 1;
  }
  out.append(text.substr(copied));
  return out;
}

}  // namespace quorlane::platform
