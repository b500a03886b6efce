#include "platform/file_paths.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "platform/file_system.h"
#include "platform/system_services.h"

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

// The length of the valid UTF-8 sequence at the start of `bytes` (no
// surrogates, no overlong forms, nothing past U+10FFFF), or 0.
std::size_t validSequenceLength(std::string_view bytes) {
  auto at = [&](std::size_t i) { return i < bytes.size() ? static_cast<unsigned char>(bytes[i]) : 0u; };
  auto continues = [&](std::size_t i, unsigned low = 0x80, unsigned high = 0xBF) {
    return at(i) >= low && at(i) <= high;
  };
  unsigned c = at(0);
  if (c < 0x80) return 1;
  if (c >= 0xC2 && c <= 0xDF) return continues(1) ? 2 : 0;
  if (c >= 0xE0 && c <= 0xEF) {
    unsigned low = c == 0xE0 ? 0xA0 : 0x80, high = c == 0xED ? 0x9F : 0xBF;
    return continues(1, low, high) && continues(2) ? 3 : 0;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    unsigned low = c == 0xF0 ? 0x90 : 0x80, high = c == 0xF4 ? 0x8F : 0xBF;
    return continues(1, low, high) && continues(2) && continues(3) ? 4 : 0;
  }
  return 0;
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
    std::size_t length = validSequenceLength(bytes);
    if (length > 0) {
      text.append(bytes.substr(0, length));
      bytes.remove_prefix(length);
      continue;
    }
    // U+DC00 + B in its three-byte form: ED, B2 or B3, then a continuation.
    auto b = static_cast<unsigned char>(bytes.front());
    text.push_back(static_cast<char>(0xED));
    text.push_back(static_cast<char>(0xB0 | (b >> 6)));
    text.push_back(static_cast<char>(0x80 | (b & 0x3F)));
    bytes.remove_prefix(1);
  }
  return text;
}

std::string fileNameBytes(std::string_view text) {
  std::string bytes;
  bytes.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    auto at = [&](std::size_t k) { return k < text.size() ? static_cast<unsigned char>(text[k]) : 0u; };
    bool escape = at(i) == 0xED && (at(i + 1) == 0xB2 || at(i + 1) == 0xB3) && (at(i + 2) & 0xC0) == 0x80;
    if (!escape) {
      bytes.push_back(text[i]);
      continue;
    }
    bytes.push_back(static_cast<char>(((at(i + 1) & 0x03) << 6) | (at(i + 2) & 0x3F)));
    i += 2;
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
