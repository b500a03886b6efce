#include "platform/mime_database.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <optional>
#include <string>

#include <gio/gio.h>

namespace quorlane::platform {

namespace {

// GIO's own file information reads at most this much of a file to guess its
// type; the same bytes give the same guess.
constexpr std::size_t kSniffLength = 4096;

struct GFreeDeleter {
  void operator()(gchar* text) const { g_free(text); }
};
using OwnedText = std::unique_ptr<gchar, GFreeDeleter>;

std::string taken(gchar* text) {
  OwnedText owner(text);
  return owner ? std::string(owner.get()) : std::string();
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
  gboolean uncertain = FALSE;
  std::string type = taken(g_content_type_guess(name.c_str(), nullptr, 0, &uncertain));
  if (!uncertain) return type;
  std::optional<std::string> bytes = firstBytes(path);
  if (!bytes) return type;
  const auto* content = reinterpret_cast<const guchar*>(bytes->data());
  // The analyzer loses track of `name`, which lives to the end of the call.
  gchar* guessed = g_content_type_guess(name.c_str(), content, bytes->size(), nullptr);  // NOLINT
  return taken(guessed);
}

std::string contentTypeDescription(const std::string& type) {
  return taken(g_content_type_get_description(type.c_str()));
}

}  // namespace quorlane::platform
