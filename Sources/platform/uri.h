// URL parsing (RFC 3986) over uriparser.
#ifndef QUORLANE_PLATFORM_URI_H
#define QUORLANE_PLATFORM_URI_H

#include <optional>
#include <string>
#include <string_view>

namespace quorlane::platform {

struct UriParts {
  std::string scheme;       // empty for a relative reference
  std::string encodedPath;  // as written, percent escapes kept
};

// The parts of a URI reference, or nothing when the text is not one.
std::optional<UriParts> parseUriReference(std::string_view text);

// Decodes %XX escapes; a malformed escape is kept as written.
std::string percentDecode(std::string_view text);

// Escapes every byte that may not stand in a URL path as written (keeps the
// unreserved characters, the sub-delimiters, ':', '@' and '/').
std::string percentEncodePath(std::string_view path);

}  // namespace quorlane::platform

#endif  // QUORLANE_PLATFORM_URI_H
