// Content types as the desktop decides them. The guesses from names and
// bytes, and the descriptions, are GIO's, in the mime module.
#include "platform/mime_database.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>

#include "platform/mime/mime_module.h"
#include "platform/module_loader.h"

namespace quorlane::platform {

namespace {

// GIO's own file information reads at most this much of a file to guess its
// type; the same bytes give the same guess.
constexpr std::size_t kSniffLength = 4096;

// Without the mime module nothing is known of any content: every file is
// GIO's unknown type, and a type is described as GIO describes one that its
// database does not know.
std::string unknownContentType(const std::string&, const std::string*, bool* uncertain) {
  if (uncertain != nullptr) *uncertain = false;
  return "application/octet-stream";
}
std::string undescribedContentType(const std::string& type) { return type + " type"; }

const MimeModule& mimeModule() {
  static const MimeModule kStandIn{{kModuleStamp, sizeof(MimeModule)}, &unknownContentType, &undescribedContentType};
  static const MimeModule* const loaded = loadModuleTable<MimeModule>("mime");
  return loaded != nullptr ? *loaded : kStandIn;
}

int openForReading(const char* path, int extraFlags) {
  int fd;
  do fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | extraFlags);
  while (fd < 0 && errno == EINTR);
  return fd;
}

// The first bytes of the file, or nothing when it cannot be opened.
std::optional<std::string> firstBytes(const std::string& path) {
  const char* name = systemPath(path);
  if (name == nullptr) return std::nullopt;
  // O_NOATIME is refused (EPERM) unless we own the file or may act as if
  // we did.
  int fd = openForReading(name, O_NOATIME);
  if (fd < 0 && errno == EPERM) fd = openForReading(name, 0);
  if (fd < 0) return std::nullopt;
  std::string bytes(kSniffLength, '\0');
  std::size_t got = 0;
  while (got < bytes.size()) {
    ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  bytes.resize(got);
  return bytes;
}

}  // namespace

std::string contentTypeOf(const std::string& path, const FileStatus& status) {
  switch (status.type) {
    case FileType::kDirectory: return "inode/directory";
    case FileType::kSymbolicLink: return "inode/symlink";
    case FileType::kCharacterSpecial: return "inode/chardevice";
    case FileType::kBlockSpecial: return "inode/blockdevice";
    case FileType::kNamedPipe: return "inode/fifo";
    case FileType::kSocket: return "inode/socket";
    case FileType::kRegular:
      // An empty file is not looked into (files of /proc and /sys claim
      // no size), and GIO calls it text so that a new file opens as text.
      if (status.size == 0) return "text/plain";
      break;
    case FileType::kUnknown: break;
  }
  // GIO takes the name as a C string, which a zero byte would cut short.
  if (systemPath(path) == nullptr) return "application/octet-stream";
  std::string name(lastPathComponent(path));
  bool uncertain = false;
  std::string type = mimeModule().guessContentType(name, nullptr, &uncertain);
  if (!uncertain) return type;
  std::optional<std::string> bytes = firstBytes(path);
  if (!bytes) return type;
  return mimeModule().guessContentType(name, &*bytes, nullptr);
}

std::string contentTypeDescription(const std::string& type) { return mimeModule().describeContentType(type); }

}  // namespace quorlane::platform
