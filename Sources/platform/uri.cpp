/*
 * Splits a URI reference into scheme and path, and converts path text to and from percent escapes.
 * uriparser decides whether the text is valid and where the scheme lies; the path is then cut from
 * the original text. Decoding and encoding work byte by byte and do not check for UTF-8.
 */
#include "platform/uri.h"

#include <uriparser/Uri.h>

#include "platform/file_paths.h"

namespace quorlane::platform {

namespace {

std::string_view rangeText(const UriTextRangeA& range) {
  if (range.first == nullptr || range.afterLast == nullptr) return {};
  return std::string_view(range.first, static_cast<std::size_t>(range.afterLast - range.first));
}

// Owns a parsed UriUriA; uriparser asks for an explicit free.
class ParsedUri {
 public:
  ParsedUri() = default;
  ParsedUri(const ParsedUri&) = delete;
  ParsedUri& operator=(const ParsedUri&) = delete;
  ~ParsedUri() {
    if (parsed_) uriFreeUriMembersA(&uri_);
  }
  bool parse(std::string_view text) {
    const char* errorPos = nullptr;
    // The ranges in uri_ point into `text`, which must outlive this object. The destructor frees
    // only the last result, so parse once per object.
    parsed_ = uriParseSingleUriExA(&uri_, text.data(), text.data() + text.size(), &errorPos) == URI_SUCCESS;
    return parsed_;
  }
  const UriUriA& get() const { return uri_; }

 private:
  UriUriA uri_{};
  bool parsed_ = false;
};

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::optional<UriParts> parseUriReference(std::string_view text) {
  ParsedUri uri;
  if (text.empty() || !uri.parse(text)) return std::nullopt;
  UriParts parts;
  parts.scheme = std::string(rangeText(uri.get().scheme));
  // uriparser has checked the grammar; the parts are cut from the text
  // itself, since its ranges for empty parts may point outside the text.
  std::string_view rest = text.substr(0, text.find_first_of("?#"));
  if (!parts.scheme.empty()) rest.remove_prefix(parts.scheme.size() + 1);
  if (rest.substr(0, 2) == "//") {
    std::size_t pathStart = rest.find('/', 2);
    rest = pathStart == std::string_view::npos ? std::string_view() : rest.substr(pathStart);
  }
  parts.encodedPath = std::string(rest);
  return parts;
}

std::string percentDecode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      int hi = hexValue(text[i + 1]), lo = hexValue(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        // The loop's own step passes the third character. A decoded byte is not read again, so
        // "%2541" gives "%41".
        i += 2;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

std::string percentEncodePath(std::string_view path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(path.size());
  for (unsigned char c : fileNameBytes(path)) {
    bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                std::string_view("-._~!$&'()*+,;=:@/").find(static_cast<char>(c)) != std::string_view::npos;
    // '%' is not among the kept bytes, so text that is already encoded gets escaped again: "%20"
    // becomes "%2520".
    if (keep) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

}  // namespace quorlane::platform
