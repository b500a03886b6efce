// File references and paths: any reference a script may hold (a file or
// alias descriptor, a URL, a POSIX path, a path from a home folder, an HFS
// path) as a URL, and a file URL as an HFS path.
#include "quorlane/TVQFord.h"
#include "core/families.h"
#include "platform/file_paths.h"
#include "platform/file_system.h"

namespace quorlane {

Value TVQFord::URLFrom(const Value& reference) {
  if (const Descriptor* descriptor = reference.ifDescriptor()) {
    switch (descriptor->type()) {
      case kTypeFileUrl: return TVQ_fordURLFromFile(reference);
      case kTypeAlias: return TVQ_fordURLFromAlias(reference);
      default: return Value();
    }
  }
  if (reference.isUrl()) return reference;
  std::optional<std::string_view> text = reference.ifString();
  if (!text) return Value();
  if (text->starts_with('~')) return Url::fileUrlWithPath(platform::expandTildeInPath(*text));
  if (text->starts_with('/')) return Url::fileUrlWithPath(*text);
  return TVQ_fordURLFromHFSPath(reference);
}

Value TVQFord::HFSPathFromURL(const Value& url) { return HFSPathFromURL_colonForPackages(url, false); }

// Only a file URL has an HFS path; any other value gives no value.
Value TVQFord::HFSPathFromURL_colonForPackages(const Value& url, bool colonForPackages) {
  const Url* file = url.ifUrl();
  if (file == nullptr || !file->isFileUrl()) return Value();
  std::string path = file->path();
  std::optional<std::string> hfs = platform::hfsPathFromPosixPath(path);
  if (!hfs) return Value();
  std::optional<platform::FileStatus> status = platform::fileStatus(path);
  bool addColon = status && status->type == platform::FileType::kDirectory &&
                  (colonForPackages || !platform::isPackage(path, *status));
  if (addColon) hfs->push_back(':');
  return Value::string(*hfs);
}

// The empty string names no file: no value.
Value TVQFord::TVQ_fordURLFromHFSPath(const Value& hfsPath) {
  std::optional<std::string_view> text = hfsPath.ifString();
  if (!text) return Value();
  std::optional<platform::PosixTarget> target = platform::posixPathFromHfsPath(*text);
  if (!target) return Value();
  return Url::fileUrlWithPath(target->path, target->isFolder);
}

namespace families {

std::span<const Operation> fileReferences() {
  static constexpr Operation kOperations[] = {
      makeOperation<&TVQFord::URLFrom>("URLFrom:"),
      makeOperation<&TVQFord::HFSPathFromURL>("HFSPathFromURL:"),
      makeOperation<&TVQFord::HFSPathFromURL_colonForPackages>("HFSPathFromURL:colonForPackages:"),
      makeOperation<&TVQFord::TVQ_fordURLFromHFSPath>("TVQ_fordURLFromHFSPath:"),
  };
  return kOperations;
}

}  // namespace families

}  // namespace quorlane
