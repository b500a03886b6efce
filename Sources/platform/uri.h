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

// Decodes %XX escapes (either case of hex digit) into the bytes they stand
// for; a malformed escape ("%4", "%zz", a '%' at the end) is kept as written.
std::string percentDecode(std::string_view text);

// The URL path of a path text: the bytes that the text names (see
// fileNameBytes in file_paths.h, so a lone surrogate U+DC80 to U+DCFF is the
// raw byte it stands for), with every byte that may not stand in a URL path
// as written escaped (keeps the unreserved characters, the sub-delimiters,
// ':', '@' and '/').
std::string percentEncodePath(std::string_view path);

}  // namespace quorlane::platform

#endif  // QUORLANE_PLATFORM_URI_H
