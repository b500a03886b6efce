// URLs: the text as given, with the parts that operations read kept parsed.
#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/file_system.h"
#include "platform/uri.h"
#include "quorlane/Value.h"
#include "value/heap.h"

namespace quorlane {

using detail::HeapObject;
using detail::UrlBlock;

// The text is stored as given beside its parsed parts, never rebuilt from them; text that does not
// parse yields a default Value.
Value Url::withString(std::string_view text) {
  auto parts = platform::parseUriReference(text);
  if (!parts) return Value();
  auto* block = HeapObject::allocate<UrlBlock>(0);
  block->url.text_ = std::string(text);
  block->url.scheme_ = std::move(parts->scheme);
  block->url.encodedPath_ = std::move(parts->encodedPath);
  return detail::Access::adopt(block);
}

Value Url::fileUrlWithPath(std::string_view path, std::optional<bool> isDirectory) {
  std::string absolute;
  if (path.empty() || path.front() != '/') {
    absolute = platform::currentFolder();
    if (absolute.empty() || absolute.back() != '/') absolute.push_back('/');
  }
  absolute.append(path);
  // The file system is asked only when the caller leaves `isDirectory` unset; a folder's URL then
  // ends in a slash.
  bool folder = isDirectory ? *isDirectory : platform::isFolderAt(absolute);
  if (folder && absolute.back() != '/') absolute.push_back('/');
  return withString("file://" + platform::percentEncodePath(absolute));
}

bool Url::isFileUrl() const {
  return scheme_.size() == 4 &&
         std::equal(scheme_.begin(), scheme_.end(), "file", [](char a, char b) { return (a | 0x20) == b; });
}

std::string Url::path() const {
  // Decoding comes before trimming, so a trailing "%2F" is dropped like a plain slash, while a
  // lone "/" stays.
  std::string decoded = platform::percentDecode(encodedPath_);
  while (decoded.size() > 1 && decoded.back() == '/') decoded.pop_back();
  return decoded;
}

Value Url::appendingPathComponent(std::string_view component) const {
  std::string text = text_;
  std::string tail;
  std::size_t cut = text.find_first_of("?#", scheme_.size() + 1);
  if (cut != std::string::npos) {
    tail = text.substr(cut);
    text.erase(cut);
  }
  if (text.empty() || text.back() != '/') text.push_back('/');
  std::string encoded = platform::percentEncodePath(component);
  text += encoded;
  return withString(text + tail);
}

}  // namespace quorlane
