// Paths as scripts write them: HFS paths (volume, then names separated by
// colons), paths that begin with a tilde, and which folders are packages.
//
// Linux has no volumes in the HFS sense, so we give it these:
// - the root folder is the startup volume, named `kStartupVolumeName`;
// - a folder `/Volumes/NAME` is volume NAME, whether or not it is mounted;
// - a mount point `/media/USER/NAME` or `/mnt/NAME` is volume NAME.
// A `/` inside a name is a `:` in the HFS path, and a `:` inside a name is a
// `/` there, so that both directions agree on every name.
#ifndef QUORLANE_PLATFORM_FILE_PATHS_H
#define QUORLANE_PLATFORM_FILE_PATHS_H

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorlane::platform {

inline constexpr std::string_view kStartupVolumeName = "Startup";

// File names as text. A Linux name is any bytes but '/' and the zero byte,
// while a script's strings hold Unicode text (kept as WTF-8, which allows a
// lone surrogate). The name's valid UTF-8 stands for itself; every other
// byte B (0x80 to 0xFF) stands as the lone surrogate U+DC00 + B. No valid
// UTF-8 decodes to a lone surrogate, so the text leads back to exactly the
// bytes it came from, and a UTF-8 name reads as it is.
std::string fileNameText(std::string_view bytes);
// The bytes that a path text names: the inverse of fileNameText. Any other
// character, a lone surrogate outside U+DC80 to U+DCFF included, stays in
// its own (WTF-8) bytes.
std::string fileNameBytes(std::string_view text);

// What the HFS conversion needs to know about the file system. Tests give
// their own, so that mount points under /media and /mnt need not exist.
class VolumeLayout {
 public:
  virtual ~VolumeLayout() = default;
  // Whether the path is the root of a mounted file system.
  virtual bool isMountPoint(const std::string& path) const;
  virtual bool isFolder(const std::string& path) const;
  // The user folders under /media, the current user's first.
  virtual std::vector<std::string> mediaUsers() const;
};

const VolumeLayout& systemVolumeLayout();

// The HFS path of an absolute POSIX path (its bytes, as the file system has
// them), as text (see fileNameText), without a trailing colon (marking
// folders is the caller's business); nothing for a relative path. Empty
// components and "." are dropped, as they name nothing.
std::optional<std::string> hfsPathFromPosixPath(std::string_view posixPath,
                                                const VolumeLayout& layout = systemVolumeLayout());

struct PosixTarget {
  std::string path;  // absolute, or relative to the current folder; text, as the HFS path is
  bool isFolder = false;
};

// The POSIX path that an HFS path names. A path that ends in a colon names a
// folder. A path that begins with a colon, or has none, is relative (to the
// current folder); an empty component ("::") steps up one folder. Nothing for
// the empty string.
std::optional<PosixTarget> posixPathFromHfsPath(std::string_view hfsPath,
                                                const VolumeLayout& layout = systemVolumeLayout());

// The path with a leading "~" or "~USER" replaced by that home folder, and a
// trailing slash dropped; unchanged when the user is unknown or the path
// does not begin with a tilde.
std::string expandTildeInPath(std::string_view path);

// Whether a folder of this name is presented as a single file: its
// extension is one of the bundle extensions (compared without case).
bool hasPackageExtension(std::string_view name);

// The bundle extensions, lower-case, without the dot.
const std::vector<std::string_view>& packageExtensions();

}  // namespace quorlane::platform

#endif  // QUORLANE_PLATFORM_FILE_PATHS_H
