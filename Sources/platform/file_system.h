// Facts about one file from the Linux file system: its status (statx), its
// extended attributes and what the current user may do with it. Every call
// looks at the item itself: a symbolic link is reported as a link, never
// followed.
#ifndef QUORLANE_PLATFORM_FILE_SYSTEM_H
#define QUORLANE_PLATFORM_FILE_SYSTEM_H

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorlane::platform {

enum class FileType {
  kRegular,
  kDirectory,
  kSymbolicLink,
  kNamedPipe,
  kCharacterSpecial,
  kBlockSpecial,
  kSocket,
  kUnknown,
};

struct Timestamp {
  std::int64_t seconds = 0;  // since 1970-01-01 00:00:00 UTC
  std::uint32_t nanoseconds = 0;
};

struct FileStatus {
  FileType type = FileType::kUnknown;
  std::uint64_t size = 0;            // bytes; a link's is the length of its target text
  std::uint64_t allocatedBytes = 0;  // blocks × 512
  std::uint64_t linkCount = 0;
  Timestamp accessed;
  Timestamp modified;
  Timestamp changed;                 // the status (attributes) last changed
  std::optional<Timestamp> created;  // when the file system records a birth time
  std::optional<bool> immutable;     // when the file system reports the flag
};

// The path as the C string that system calls take, or null when no file can
// have that name: the empty path, or one that holds a zero byte. A C string
// ends at its first zero byte, so "/tmp/photo.jpg\0.txt" would reach
// "/tmp/photo.jpg"; every call in this layer that hands a path to the kernel
// takes it from here, and so reports such a path as naming nothing.
const char* systemPath(const std::string& path);

// The process's current folder, or the empty string when it cannot be read.
std::string currentFolder();

// Whether `path`, written as the library writes file names (bytes that are
// not UTF-8 as lone surrogates), names a folder, following links.
bool isFolderAt(std::string_view path);

// The status of the item at `path`, or nothing when it cannot be read (it
// does not exist, a folder on the way cannot be searched, the path holds a
// zero byte).
std::optional<FileStatus> fileStatus(const std::string& path);

enum class Access { kRead, kWrite, kExecute };

// Whether the effective user may read, write or execute (search) the file.
bool isAccessible(const std::string& path, Access access);

// The names in the `user.xdg.tags` extended attribute (a comma-separated
// list, the desktop convention), or nothing when the file has no such
// attribute.
std::optional<std::vector<std::string>> tagNames(const std::string& path);

// The last name of a path ("/" for the root itself) and the path of the
// folder that holds it (nothing for the root).
std::string_view lastPathComponent(std::string_view path);
std::optional<std::string> parentFolderPath(std::string_view path);

// Whether file managers hide the item: its name begins with a dot, or it is
// listed in the `.hidden` file of its folder (one name a line, the desktop
// convention).
bool isHidden(const std::string& path);

// Whether the item is a folder presented as a single file (see
// hasPackageExtension).
bool isPackage(const std::string& path, const FileStatus& status);

}  // namespace quorlane::platform

#endif  // QUORLANE_PLATFORM_FILE_SYSTEM_H
