// File information: a file's attributes and sizes, and a folder's totals,
// from the Linux file system, under the keys that scripts see.
//
// The record is first built under the platform's long key names
// ("NSURLIsDirectoryKey") and then shortened, so that a script's keys are
// exactly what the key shortening makes of them. A key for which Linux has
// no fact is left out rather than invented.
//
// A file's path is bytes; the name and path in the record are their text
// (platform::fileNameText), where a byte that is not UTF-8 stands as a lone
// surrogate, so that the text names the same file when it comes back.
#include <string>
#include <string_view>

#include "core/families.h"
#include "platform/character_case.h"
#include "platform/file_paths.h"
#include "platform/file_system.h"
#include "platform/folder_totals.h"
#include "platform/mime_database.h"
#include "quorlane/TVQFord.h"
#include "support/utf8.h"

namespace quorlane {

namespace {

constexpr std::string_view kTotalFileSizeKey = "NSURLTotalFileSizeKey";
constexpr std::string_view kTotalFileAllocatedSizeKey = "NSURLTotalFileAllocatedSizeKey";

Value dateOf(const platform::Timestamp& t) {
  double seconds = static_cast<double>(t.seconds) - kUnixToAbsoluteTime;
  return Value::date({seconds + static_cast<double>(t.nanoseconds) * 1e-9});
}

// The platform's names of the kinds of file.
std::string_view resourceTypeName(platform::FileType type) {
  switch (type) {
    case platform::FileType::kRegular: return "NSURLFileResourceTypeRegular";
    case platform::FileType::kDirectory: return "NSURLFileResourceTypeDirectory";
    case platform::FileType::kSymbolicLink: return "NSURLFileResourceTypeSymbolicLink";
    case platform::FileType::kNamedPipe: return "NSURLFileResourceTypeNamedPipe";
    case platform::FileType::kCharacterSpecial: return "NSURLFileResourceTypeCharacterSpecial";
    case platform::FileType::kBlockSpecial: return "NSURLFileResourceTypeBlockSpecial";
    case platform::FileType::kSocket: return "NSURLFileResourceTypeSocket";
    case platform::FileType::kUnknown: break;
  }
  return "NSURLFileResourceTypeUnknown";
}

// The path of the file that a reference names, when it names one by a file
// URL.
std::optional<std::string> filePathOf(const Value& reference) {
  Value url = TVQFord::URLFrom(reference);
  const Url* file = url.ifUrl();
  if (file == nullptr || !file->isFileUrl()) return std::nullopt;
  std::string path = file->path();
  if (path.empty()) return std::nullopt;
  return path;
}

// The 28 attributes, in the order in which they are asked for. Left out:
// hasHiddenExtension, isExcludedFromBackup, isUserImmutable, labelColor,
// labelNumber and localizedLabel, which Linux does not record; creationDate,
// isSystemImmutable and tagNames when the file system does not report them.
Value attributesRecord(const std::string& path, const platform::FileStatus& status) {
  using platform::FileType;
  bool folder = status.type == FileType::kDirectory;
  std::string_view name = platform::lastPathComponent(path);
  Value displayName =
      Value::string(name == "/" ? std::string(platform::kStartupVolumeName) : platform::fileNameText(name));

  RecordBuilder record(28);
  record.set("NSURLAttributeModificationDateKey", dateOf(status.changed));
  record.set("NSURLContentAccessDateKey", dateOf(status.accessed));
  record.set("NSURLContentModificationDateKey", dateOf(status.modified));
  if (status.created) record.set("NSURLCreationDateKey", dateOf(*status.created));
  record.set("NSURLFileResourceTypeKey", Value::string(resourceTypeName(status.type)));
  record.set("NSURLIsDirectoryKey", Value::boolean(folder));
  record.set("NSURLIsExecutableKey", Value::boolean(platform::isAccessible(path, platform::Access::kExecute)));
  record.set("NSURLIsHiddenKey", Value::boolean(platform::isHidden(path)));
  record.set("NSURLIsPackageKey", Value::boolean(platform::isPackage(path, status)));
  record.set("NSURLIsReadableKey", Value::boolean(platform::isAccessible(path, platform::Access::kRead)));
  record.set("NSURLIsRegularFileKey", Value::boolean(status.type == FileType::kRegular));
  record.set("NSURLIsSymbolicLinkKey", Value::boolean(status.type == FileType::kSymbolicLink));
  if (status.immutable) record.set("NSURLIsSystemImmutableKey", Value::boolean(*status.immutable));
  record.set("NSURLIsWritableKey", Value::boolean(platform::isAccessible(path, platform::Access::kWrite)));
  record.set("NSURLLinkCountKey", Value::integer(static_cast<std::int64_t>(status.linkCount)));
  // Linux shows a file under its own name: the name is the localized one.
  record.set("NSURLLocalizedNameKey", displayName);
  record.set("NSURLLocalizedTypeDescriptionKey",
             Value::string(platform::contentTypeDescription(platform::contentTypeOf(path, status))));
  record.set("NSURLNameKey", displayName);
  if (auto parent = platform::parentFolderPath(path))
    record.set("NSURLParentDirectoryURLKey", Url::fileUrlWithPath(platform::fileNameText(*parent), true));
  record.set("NSURLPathKey", Value::string(platform::fileNameText(path)));
  if (auto tags = platform::tagNames(path)) {
    ListBuilder names(tags->size());
    for (const std::string& tag : *tags) names.append(Value::string(tag));
    record.set("NSURLTagNamesKey", names.build());
  }
  // A symbolic link is this system's alias file.
  record.set("NSURLIsAliasFileKey", Value::boolean(status.type == FileType::kSymbolicLink));
  return record.build();
}

Value sizesRecord(const platform::FileStatus& status) {
  auto size = static_cast<std::int64_t>(status.size);
  auto allocated = static_cast<std::int64_t>(status.allocatedBytes);
  RecordBuilder record(4);
  record.set("NSURLFileSizeKey", Value::integer(size));
  record.set("NSURLFileAllocatedSizeKey", Value::integer(allocated));
  record.set(kTotalFileAllocatedSizeKey, Value::integer(allocated));
  record.set(kTotalFileSizeKey, Value::integer(size));
  return record.build();
}

// The key without its "NSURL" lead and "Key" ending, the first letter
// lower-cased: "NSURLIsDirectoryKey" is "isDirectory". A key too short to
// hold a name between the two ("NSURLKey") stays as it is.
Value shortenedKey(const Value& key) {
  std::optional<std::string_view> text = key.ifString();
  if (!text) return key;
  std::u16string units = toUtf16(*text);
  std::size_t p = units.find(u"NSURL");
  if (p == std::u16string::npos || !units.ends_with(u"Key") || units.size() < p + 9) return key;
  std::u16string shortened = units.substr(p + 5, units.size() - p - 8);
  char16_t first = shortened[0];
  if (first < 0xD800 || first > 0xDFFF) {
    char32_t lower = platform::lowercaseCharacter(first);
    if (lower <= 0xFFFF) shortened[0] = static_cast<char16_t>(lower);
  }
  return Value::string(std::u16string_view(shortened));
}

}  // namespace

Value TVQFord::infoForFile(const Value& file) {
  std::optional<std::string> path = filePathOf(file);
  std::optional<platform::FileStatus> status;
  if (path) status = platform::fileStatus(*path);
  return TVQ_trimNSURLKeysInDictionary(status ? attributesRecord(*path, *status) : Value());
}

Value TVQFord::sizeInfoForFile(const Value& file) {
  std::optional<std::string> path = filePathOf(file);
  std::optional<platform::FileStatus> status;
  if (path) status = platform::fileStatus(*path);
  if (status && status->type == platform::FileType::kDirectory)
    return TVQ_trimNSURLKeysInDictionary(
        TVQ_folderSizeOfURL(Url::fileUrlWithPath(platform::fileNameText(*path), true)));
  return TVQ_trimNSURLKeysInDictionary(status ? sizesRecord(*status) : Value());
}

// Anything but a file URL gives no value; a file URL that names no folder
// we can open gives two sums of 0, as an enumeration that finds no items.
Value TVQFord::TVQ_folderSizeOfURL(const Value& url) {
  const Url* folder = url.ifUrl();
  if (folder == nullptr || !folder->isFileUrl()) return Value();
  platform::FolderTotals totals = platform::folderTotals(folder->path()).value_or(platform::FolderTotals{});
  RecordBuilder record(2);
  record.set(kTotalFileSizeKey, Value::unsignedInteger(totals.size));
  record.set(kTotalFileAllocatedSizeKey, Value::unsignedInteger(totals.allocatedBytes));
  return record.build();
}

Value TVQFord::TVQ_trimNSURLKeysInDictionary(const Value& record) {
  const Record* entries = record.ifRecord();
  if (entries == nullptr) return RecordBuilder().build();
  RecordBuilder result(entries->size());
  for (const Record::Entry& entry : *entries) result.set(shortenedKey(entry.key), entry.value);
  return result.build();
}

namespace families {

std::span<const Operation> fileInformation() {
  static constexpr Operation kOperations[] = {
      makeOperation<&TVQFord::infoForFile>(
          {.summary = "Reports the attributes of a file or folder in a record.",
           .arguments =
               "file: a file reference of any form URLFrom: takes: a POSIX path, a path from a home folder, an HFS "
               "path, a file URL, or a 'furl' or 'alis' descriptor",
           .result =
               "A record of what the file system knows about the file (a link is reported as a link, not followed): "
               "attributeModificationDate (the status change time), contentAccessDate, contentModificationDate, "
               "creationDate (only where the file system records a birth time), fileResourceType "
               "(\"NSURLFileResourceTypeRegular\", \"NSURLFileResourceTypeDirectory\", "
               "\"NSURLFileResourceTypeSymbolicLink\" ...), isDirectory, isRegularFile, isSymbolicLink, isAliasFile "
               "(true for a link), isPackage, isHidden (a name that begins with a dot or is listed in the folder's "
               ".hidden file), isReadable, isWritable and isExecutable (for the effective user), isSystemImmutable "
               "(the immutable attribute, where reported), linkCount, name and localizedName (the file's own name, "
               "\"Startup\" for \"/\"), localizedTypeDescription (the description of its content type as file managers "
               "show it, such as \"plain text document\" or \"folder\"), parentDirectoryURL (not for \"/\"), path and "
               "tagNames (a list, from the user.xdg.tags attribute, only when set). An empty record for a reference "
               "that names nothing and for anything that is not a file reference.",
           .failures = failures(),
           .example = {R"(["/nonexistent/file.txt"])", R"({})"}}),
      makeOperation<&TVQFord::sizeInfoForFile>(
          {.summary = "Reports the size of a file, or the total size of everything in a folder.",
           .arguments =
               "file: a file reference of any form URLFrom: takes: a POSIX path, a path from a home folder, an HFS "
               "path, a file URL, or a 'furl' or 'alis' descriptor",
           .result =
               "For a file (a link counts as itself): a record of fileSize and totalFileSize (its size in bytes) and "
               "fileAllocatedSize and totalFileAllocatedSize (its blocks × 512). For a folder, packages included: a "
               "record of totalFileSize and totalFileAllocatedSize summed over every item below it at every depth "
               "(hidden items and package contents count, folders themselves add nothing, links add their own size and "
               "are not followed, unreadable subfolders are skipped). An empty record for a reference that names "
               "nothing and for anything that is not a file reference.",
           .failures = failures(),
           .example = {R"(["/dev/null"])",
                       R"({"fileSize":0,"fileAllocatedSize":0,"totalFileAllocatedSize":0,"totalFileSize":0})"}}),
      makeOperation<&TVQFord::TVQ_folderSizeOfURL>(
          {.summary = "Adds up the sizes of everything inside a folder, under the long key names.",
           .arguments = "url: the file URL of a folder",
           .result =
               "A record of \"NSURLTotalFileSizeKey\" and \"NSURLTotalFileAllocatedSizeKey\": unsigned integers summed "
               "over every item below the folder at every depth, as sizeInfoForFile: sums them. A file URL that names "
               "no folder (a file, a link, nothing) gives two sums of 0; anything but a file URL gives no value.",
           .failures = failures(),
           .example = {R"([{"$url":"file:///nonexistent/folder/"}])",
                       R"({"NSURLTotalFileSizeKey":0,"NSURLTotalFileAllocatedSizeKey":0})"}}),
      makeOperation<&TVQFord::TVQ_trimNSURLKeysInDictionary>(
          {.summary = "Shortens long attribute key names such as \"NSURLIsDirectoryKey\" to \"isDirectory\".",
           .arguments = "record: a record whose keys may be long attribute names",
           .result =
               "A new record with the same values, each key that holds \"NSURL\" and ends in \"Key\" shortened to the "
               "text between the two with its first letter lower-cased (anything before \"NSURL\" is dropped); other "
               "keys, and \"NSURLKey\", stay as they are. An empty record for anything that is not a record.",
           .failures = failures(),
           .example = {R"([{"NSURLIsDirectoryKey":true,"NSURLTotalFileSizeKey":1,"other":1}])",
                       R"({"isDirectory":true,"totalFileSize":1,"other":1})"}}),
  };
  return kOperations;
}

}  // namespace families

}  // namespace quorlane
