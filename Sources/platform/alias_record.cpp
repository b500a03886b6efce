/*
 * Turns the bytes of an alias record into an absolute path and a folder flag. A first pass checks
 * the header and collects the tagged fields as views into the caller's bytes, with no copying. The
 * second step builds the path from those views, copying what it keeps, so the result doesn't
 * depend on the record's memory.
 */
#include "platform/alias_record.h"

#include <string_view>

#include "platform/unicode/unicode_module.h"
#include "platform/utf8_validation.h"

namespace quorlane::platform {

namespace {

// Does no bounds check: the caller must know that `at + 1` is inside `bytes`. Bytes 0x01 0x2C give
// 300.
std::uint16_t readBigEndian16(std::span<const std::uint8_t> bytes, std::size_t at) {
  return static_cast<std::uint16_t>((bytes[at] << 8) | bytes[at + 1]);
}

struct AliasFields {
  bool isFolder = false;
  std::optional<std::string_view> hfsPath;
  std::optional<std::string_view> posixPath;
  std::optional<std::string_view> mountPoint;
};

std::string_view asText(std::span<const std::uint8_t> bytes) {
  std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  // Some writers count a terminating zero byte in the length.
  while (!text.empty() && text.back() == '\0') text.remove_suffix(1);
  return text;
}

std::optional<AliasFields> parseAliasRecord(std::span<const std::uint8_t> data) {
  if (data.size() < kAliasHeaderSize) return std::nullopt;
  std::size_t recordSize = readBigEndian16(data, 4);
  // The stated size may be smaller than the data; what follows it is cut off below and never
  // parsed as fields.
  if (recordSize < kAliasHeaderSize || recordSize > data.size()) return std::nullopt;
  if (readBigEndian16(data, 6) != 2) return std::nullopt;
  std::span<const std::uint8_t> record = data.first(recordSize);

  AliasFields fields;
  fields.isFolder = readBigEndian16(record, 8) == 1;
  std::size_t at = kAliasHeaderSize;
  // A record may end without the end tag once its size is used up.
  while (at + 4 <= record.size()) {
    auto tag = static_cast<std::int16_t>(readBigEndian16(record, at));
    std::size_t length = readBigEndian16(record, at + 2);
    if (tag == kAliasTagEnd) break;
    at += 4;
    // The loop condition keeps `at` within the record here, so the subtraction can't wrap around.
    if (length > record.size() - at) return std::nullopt;
    std::string_view text = asText(record.subspan(at, length));
    // A repeated tag overwrites the earlier value, and an unknown one is skipped.
    if (tag == kAliasTagHfsPath)
      fields.hfsPath = text;
    else if (tag == kAliasTagPosixPath)
      fields.posixPath = text;
    else if (tag == kAliasTagMountPoint)
      fields.mountPoint = text;
    // Skips the padding too: a length of 5 advances by 6. This may step one past the end, which
    // the loop condition handles.
    at += length + (length & 1);
  }
  return fields;
}

// The record's 8-bit Roman text to UTF-8, through ICU's converter for it
// (in the unicode module).
std::optional<std::string> fromRomanText(std::string_view text) {
  if (text.empty()) return std::string();
  return unicodeModule().fromRomanText(text);
}

}  // namespace

std::optional<PosixTarget> aliasRecordTarget(std::span<const std::uint8_t> record, const VolumeLayout& layout) {
  std::optional<AliasFields> fields = parseAliasRecord(record);
  if (!fields) return std::nullopt;

  // An empty or invalid POSIX path falls through to the HFS path.
  if (fields->posixPath && !fields->posixPath->empty() && platform::isValidUtf8(*fields->posixPath)) {
    std::string path;
    if (fields->mountPoint && platform::isValidUtf8(*fields->mountPoint)) path = std::string(*fields->mountPoint);
    while (!path.empty() && path.back() == '/') path.pop_back();
    // Exactly one slash joins the two: "/Volumes/Data/" and "docs/a" give "/Volumes/Data/docs/a",
    // while a mount point of "/" was trimmed to nothing and gives "/docs/a".
    if (fields->posixPath->front() != '/') path.push_back('/');
    path += *fields->posixPath;
    if (path.front() != '/') path.insert(path.begin(), '/');
    return PosixTarget{path, fields->isFolder};
  }
  if (fields->hfsPath && !fields->hfsPath->empty()) {
    std::optional<std::string> hfs = fromRomanText(*fields->hfsPath);
    if (!hfs) return std::nullopt;
    std::optional<PosixTarget> target = posixPathFromHfsPath(*hfs, layout);
    if (!target || target->path.empty() || target->path.front() != '/') return std::nullopt;
    target->isFolder = target->isFolder || fields->isFolder;
    return target;
  }
  return std::nullopt;
}

}  // namespace quorlane::platform
