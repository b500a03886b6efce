#include "platform/file_paths.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "platform/file_system.h"
#include "platform/system_services.h"
#include "support/utf8.h"

namespace quorlane::platform {

namespace {

// Splits on `separator`, keeping empty pieces.
std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  while (true) {
    std::size_t end = text.find(separator, start);
    if (end == std::string_view::npos) {
      pieces.push_back(text.substr(start));
      return pieces;
    }
    pieces.push_back(text.substr(start, end - start));
    start = end + 1;
  }
}

// A name as the other style writes it: ':' and '/' change places.
std::string swapSeparators(std::string_view name) {
  std::string out(name);
  for (char& c : out) {
    if (c == ':')
      c = '/';
    else if (c == '/')
      c = ':';
  }
  return out;
}

std::string joinPosix(std::string_view base, const std::vector<std::string>& names) {
  std::string path(base);
  for (const std::string& name : names) {
    if (path.empty() || path.back() != '/') path.push_back('/');
    path += name;
  }
  return path.empty() ? "/" : path;
}

std::vector<char> passwordBuffer() {
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  return std::vector<char>(size > 0 ? static_cast<std::size_t>(size) : 16384);
}

std::optional<std::string> currentUserName() {
  std::vector<char> buffer = passwordBuffer();
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
      found->pw_name != nullptr)
    return std::string(found->pw_name);
  return std::nullopt;
}

std::optional<std::string> homeFolderOfUser(const std::string& user) {
  // The C string would end at a zero byte and name another user.
  if (user.find('\0') != std::string::npos) return std::nullopt;
  std::vector<char> buffer = passwordBuffer();
  passwd entry{};
  passwd* found = nullptr;
  if (getpwnam_r(user.c_str(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
      found->pw_dir != nullptr)
    return std::string(found->pw_dir);
  return std::nullopt;
}

// The folder where volume `name` (in POSIX spelling, as text), other than
// the startup volume, is reached.
std::string volumeRoot(const std::string& name, const VolumeLayout& layout) {
  std::string underVolumes = "/Volumes/" + name;
  if (layout.isFolder(fileNameBytes(underVolumes))) return underVolumes;
  for (const std::string& user : layout.mediaUsers()) {
    std::string media = "/media/";
    media.append(fileNameText(user)).append("/").append(name);
    if (layout.isMountPoint(fileNameBytes(media))) return media;
  }
  std::string mnt = "/mnt/" + name;
  if (layout.isMountPoint(fileNameBytes(mnt))) return mnt;
  // A volume that is not mounted is where it would be mounted.
  return underVolumes;
}

}  // namespace

std::string fileNameText(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size());
  while (!bytes.empty()) {
    std::size_t length = utf8SequenceLength(bytes, 0);
    if (length > 0) {
      text.append(bytes.substr(0, length));
      bytes.remove_prefix(length);
      continue;
    }
    // U+DC00 + B, in its three-byte form: ED, B2 or B3, then a continuation.
    appendUtf8(text, 0xDC00 + static_cast<unsigned char>(bytes.front()));
    bytes.remove_prefix(1);
  }
  return text;
}

std::string fileNameBytes(std::string_view text) {
  std::string bytes;
  bytes.reserve(text.size());
  auto* p = reinterpret_cast<const unsigned char*>(text.data());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Only U+DC80 to U+DCFF stand for a byte; they all begin with ED.
    if (p[i] == 0xED) {
      std::size_t length = 0;
      char32_t c = decodeUtf8(p + i, p + text.size(), length);
      if (length == 3 && c >= 0xDC80 && c <= 0xDCFF) {
        bytes.push_back(static_cast<char>(c - 0xDC00));
        i += 2;
        continue;
      }
    }
    bytes.push_back(text[i]);
  }
  return bytes;
}

bool VolumeLayout::isMountPoint(const std::string& path) const {
  const char* name = systemPath(path);
  struct statx here {};
  if (name == nullptr || statx(AT_FDCWD, name, AT_SYMLINK_NOFOLLOW, STATX_TYPE, &here) != 0 || !S_ISDIR(here.stx_mode))
    return false;
  if (here.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) return (here.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
  // Older kernels: a mount point sits on another device than its parent.
  struct statx parent {};
  std::string up = path + "/..";
  if (statx(AT_FDCWD, systemPath(up), 0, STATX_TYPE, &parent) != 0) return false;
  return here.stx_dev_major != parent.stx_dev_major || here.stx_dev_minor != parent.stx_dev_minor;
}

bool VolumeLayout::isFolder(const std::string& path) const {
  const char* name = systemPath(path);
  struct stat info;
  return name != nullptr && ::stat(name, &info) == 0 && S_ISDIR(info.st_mode);
}

std::vector<std::string> VolumeLayout::mediaUsers() const {
  std::vector<std::string> users;
  if (DIR* media = opendir("/media")) {
    while (dirent* entry = readdir(media)) {
      std::string_view name = entry->d_name;
      if (name == "." || name == "..") continue;
      users.emplace_back(name);
    }
    closedir(media);
  }
  std::sort(users.begin(), users.end());
  if (auto me = currentUserName()) {
    auto mine = std::find(users.begin(), users.end(), *me);
    if (mine != users.end()) std::rotate(users.begin(), mine, mine + 1);
  }
  return users;
}

const VolumeLayout& systemVolumeLayout() {
  static const VolumeLayout layout;
  return layout;
}

std::optional<std::string> hfsPathFromPosixPath(std::string_view posixPath, const VolumeLayout& layout) {
  if (posixPath.empty() || posixPath.front() != '/') return std::nullopt;
  std::vector<std::string> names;
  for (std::string_view piece : split(posixPath.substr(1), '/'))
    if (!piece.empty() && piece != ".") names.emplace_back(piece);

  // The position of the volume's name, when the path is inside a volume
  // other than the startup volume.
  std::optional<std::size_t> volumeName;
  bool underVolumes = names.size() >= 2 && names[0] == "Volumes";
  bool mntMount = names.size() >= 2 && names[0] == "mnt" && layout.isMountPoint("/mnt/" + names[1]);
  if (underVolumes || mntMount)
    volumeName = 1;
  else if (names.size() >= 3 && names[0] == "media" && layout.isMountPoint("/media/" + names[1] + "/" + names[2]))
    volumeName = 2;
  std::string volume = volumeName ? swapSeparators(names[*volumeName]) : std::string(kStartupVolumeName);
  std::size_t first = volumeName ? *volumeName + 1 : 0;  // the first name inside the volume
  std::string hfs = volume;
  for (std::size_t i = first; i < names.size(); ++i) {
    hfs.push_back(':');
    hfs += swapSeparators(names[i]);
  }
  // ':' and '/' are ASCII, so no sequence spans a separator: the whole path
  // reads as its names would one by one.
  return fileNameText(hfs);
}

std::optional<PosixTarget> posixPathFromHfsPath(std::string_view hfsPath, const VolumeLayout& layout) {
  if (hfsPath.empty()) return std::nullopt;
  // A path is relative when it names no volume: it has no colon, or begins
  // with one (that colon only says so).
  bool relative = hfsPath.find(':') == std::string_view::npos || hfsPath.front() == ':';
  if (relative && hfsPath.front() == ':') hfsPath.remove_prefix(1);

  PosixTarget target;
  std::vector<std::string_view> pieces = split(hfsPath, ':');
  // A final colon marks a folder; it leaves an empty last piece.
  target.isFolder = pieces.size() > 1 && pieces.back().empty();
  if (target.isFolder || (relative && pieces.size() == 1 && pieces[0].empty())) pieces.pop_back();

  std::string base;
  std::size_t first = 0;
  if (!relative) {
    std::string volume = swapSeparators(pieces[0]);
    if (volume.empty()) return std::nullopt;
    base = volume == kStartupVolumeName ? "/" : volumeRoot(volume, layout);
    first = 1;
  }
  std::vector<std::string> names;
  for (std::size_t i = first; i < pieces.size(); ++i)
    names.push_back(pieces[i].empty() ? std::string("..") : swapSeparators(pieces[i]));
  if (relative) {
    if (names.empty()) names.emplace_back(".");  // ":" is the current folder
    target.path = joinPosix("", names).substr(1);
  } else {
    target.path = joinPosix(base, names);
  }
  return target;
}

std::string expandTildeInPath(std::string_view path) {
  if (path.empty() || path.front() != '~') return std::string(path);
  std::size_t slash = path.find('/');
  std::string_view user = path.substr(1, slash == std::string_view::npos ? std::string_view::npos : slash - 1);
  std::optional<std::string> home =
      user.empty() ? std::optional<std::string>(homeFolder()) : homeFolderOfUser(std::string(user));
  if (!home || home->empty()) return std::string(path);
  std::string expanded = *home;
  if (slash != std::string_view::npos) {
    while (!expanded.empty() && expanded.back() == '/') expanded.pop_back();
    expanded += path.substr(slash);
  }
  while (expanded.size() > 1 && expanded.back() == '/') expanded.pop_back();
  return expanded;
}

const std::vector<std::string_view>& packageExtensions() {
  static const std::vector<std::string_view> extensions = {
      "app",    "appex",    "bundle",      "component", "docset", "framework", "kext", "mdimporter",
      "plugin", "prefpane", "qlgenerator", "rtfd",      "saver",  "wdgt",      "xpc",
  };
  return extensions;
}

bool hasPackageExtension(std::string_view name) {
  std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size()) return false;
  std::string extension(name.substr(dot + 1));
  for (char& c : extension)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  const auto& known = packageExtensions();
  return std::find(known.begin(), known.end(), extension) != known.end();
}

}  // namespace quorlane::platform
