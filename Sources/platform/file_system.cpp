/*
 * Answers questions about a path by asking the kernel afresh on each call; no result is kept
 * between calls. Paths pass through systemPath before they reach a system call, and failures come
 * back as an empty optional, false or an empty string, without the error code. The path-splitting
 * functions work on the text alone. isHidden uses them to find the item's name and its folder's
 * list, while isPackage joins the name with a status that its caller supplies.
 */
#include "platform/file_system.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>

#include "platform/file_paths.h"

namespace quorlane::platform {

namespace {

FileType typeOfMode(std::uint32_t mode) {
  switch (mode & S_IFMT) {
    case S_IFREG: return FileType::kRegular;
    case S_IFDIR: return FileType::kDirectory;
    case S_IFLNK: return FileType::kSymbolicLink;
    case S_IFIFO: return FileType::kNamedPipe;
    case S_IFCHR: return FileType::kCharacterSpecial;
    case S_IFBLK: return FileType::kBlockSpecial;
    case S_IFSOCK: return FileType::kSocket;
    default: return FileType::kUnknown;
  }
}

Timestamp timestampOf(const statx_timestamp& t) { return {t.tv_sec, t.tv_nsec}; }

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

}  // namespace

const char* systemPath(const std::string& path) {
  if (path.empty() || path.find('\0') != std::string::npos) return nullptr;
  // The pointer borrows the string's own buffer, so it is good only while `path` lives unchanged.
  return path.c_str();
}

std::string currentFolder() {
  char folder[4096];
  // getcwd fails when the path and its final zero byte do not fit in the buffer, which gives the
  // empty string too.
  return getcwd(folder, sizeof folder) != nullptr ? std::string(folder) : std::string();
}

bool isFolderAt(std::string_view path) {
  // The converted bytes need a named variable, because `name` points into them until stat returns.
  std::string bytes = fileNameBytes(path);
  const char* name = systemPath(bytes);
  struct stat info;
  return name != nullptr && stat(name, &info) == 0 && S_ISDIR(info.st_mode);
}

std::optional<FileStatus> fileStatus(const std::string& path) {
  const char* name = systemPath(path);
  if (name == nullptr) return std::nullopt;
  struct statx info {};
  if (statx(AT_FDCWD, name, AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME, &info) != 0) return std::nullopt;
  FileStatus status;
  status.type = typeOfMode(info.stx_mode);
  status.size = info.stx_size;
  // statx counts blocks in units of 512 bytes whatever the file system's own block size: 8 blocks
  // are 4096 bytes.
  status.allocatedBytes = info.stx_blocks * 512;
  status.linkCount = info.stx_nlink;
  status.accessed = timestampOf(info.stx_atime);
  status.modified = timestampOf(info.stx_mtime);
  status.changed = timestampOf(info.stx_ctime);
  // Some file systems (overlay and virtual ones) set the birth bit but report
  // the epoch itself: that is no creation date, so none is given.
  bool born = (info.stx_mask & STATX_BTIME) && (info.stx_btime.tv_sec != 0 || info.stx_btime.tv_nsec != 0);
  if (born) status.created = timestampOf(info.stx_btime);
  // The mask says whether the flag is reported at all. Without it `immutable` stays empty, which
  // keeps "unknown" apart from "no".
  if (info.stx_attributes_mask & STATX_ATTR_IMMUTABLE)
    status.immutable = (info.stx_attributes & STATX_ATTR_IMMUTABLE) != 0;
  return status;
}

bool isAccessible(const std::string& path, Access access) {
  const char* name = systemPath(path);
  if (name == nullptr) return false;
  int mode = access == Access::kRead ? R_OK : access == Access::kWrite ? W_OK : X_OK;
  return faccessat(AT_FDCWD, name, mode, AT_EACCESS) == 0;
}

std::optional<std::vector<std::string>> tagNames(const std::string& path) {
  const char* name = systemPath(path);
  if (name == nullptr) return std::nullopt;
  static constexpr const char* kTagsAttribute = "user.xdg.tags";
  std::string value;
  // The attribute may grow between the two calls; try again when it has.
  for (int attempt = 0; attempt < 4; ++attempt) {
    ssize_t size = lgetxattr(name, kTagsAttribute, nullptr, 0);
    if (size < 0) return std::nullopt;
    value.resize(static_cast<std::size_t>(size));
    // An empty value skips the second call, since a buffer size of 0 would ask for the length
    // again instead of reading.
    ssize_t got = size == 0 ? 0 : lgetxattr(name, kTagsAttribute, value.data(), value.size());
    if (got >= 0) {
      // The value may also have shrunk since it was measured, so keep only the bytes read.
      value.resize(static_cast<std::size_t>(got));
      break;
    }
    // ERANGE means that the value outgrew the buffer, the one failure worth another round.
    if (errno != ERANGE) return std::nullopt;
    if (attempt == 3) return std::nullopt;
  }
  while (!value.empty() && value.back() == '\0') value.pop_back();
  std::vector<std::string> names;
  std::string_view rest = value;
  while (!rest.empty()) {
    std::size_t comma = rest.find(',');
    // Without a comma, substr takes the whole rest. Blank pieces are dropped: "red, blue,,x" gives
    // "red", "blue" and "x".
    std::string_view name = trimmed(rest.substr(0, comma));
    if (!name.empty()) names.emplace_back(name);
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  return names;
}

std::string_view lastPathComponent(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  // The loop above keeps one slash, so "//" arrives here as "/" as well.
  if (path == "/") return path;
  std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::optional<std::string> parentFolderPath(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  if (path.empty() || path == "/") return std::nullopt;
  std::size_t slash = path.rfind('/');
  // A bare name such as "notes" holds no folder to return.
  if (slash == std::string_view::npos) return std::nullopt;
  std::string_view parent = path.substr(0, slash);
  while (parent.size() > 1 && parent.back() == '/') parent.remove_suffix(1);
  // For "/usr" the text before the slash is empty, which means the root; "/a//b" gives "/a".
  return parent.empty() ? std::string("/") : std::string(parent);
}

bool isHidden(const std::string& path) {
  std::string_view name = lastPathComponent(path);
  if (name.empty() || name == "/") return false;
  if (name.front() == '.') return true;
  std::optional<std::string> parent = parentFolderPath(path);
  if (!parent) return false;
  std::string listPath = *parent + (parent->back() == '/' ? "" : "/") + ".hidden";
  const char* listName = systemPath(listPath);
  if (listName == nullptr) return false;
  // Reading the list leaves its access date alone where we may ask that.
  int fd = ::open(listName, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOATIME);
  // Linux refuses O_NOATIME with EPERM to a user who does not own the file, hence the second try
  // without it. O_NONBLOCK keeps the open from waiting for a writer when `.hidden` is a named
  // pipe.
  if (fd < 0 && errno == EPERM) fd = ::open(listName, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  // The list is short by nature; a larger file is read only as far as this.
  std::string list(1 << 16, '\0');
  ssize_t got;
  do got = ::read(fd, list.data(), list.size());
  while (got < 0 && errno == EINTR);
  ::close(fd);
  // A failed read, as when `.hidden` is itself a folder, counts as an empty list.
  list.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
  std::string_view rest = list;
  while (!rest.empty()) {
    std::size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    // Lists with CRLF line ends match too.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // The whole line must equal the name byte for byte; spaces and case count.
    if (line == name) return true;
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return false;
}

bool isPackage(const std::string& path, const FileStatus& status) {
  // A status from fileStatus describes a link itself, so a link named "Foo.app" is no package.
  return status.type == FileType::kDirectory && hasPackageExtension(lastPathComponent(path));
}

}  // namespace quorlane::platform
