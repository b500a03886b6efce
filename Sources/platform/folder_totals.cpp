#include "platform/folder_totals.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>
#include <vector>

#include "platform/file_system.h"

namespace quorlane::platform {

namespace {

constexpr int kOpenFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
constexpr int kStatFlags = AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT;

// Open folders beyond this depth are closed and opened again when the walk
// comes back to them, so that a deep tree cannot use up the descriptors.
constexpr std::size_t kMaxOpenFolders = 64;

// The record that getdents64 fills; glibc declares no type for it.
struct LinuxDirent64 {
  std::uint64_t d_ino;
  std::int64_t d_off;
  unsigned short d_reclen;
  unsigned char d_type;
  char d_name[1];  // the name runs on past the struct, up to d_reclen
};

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd = -1) : fd_(fd) {}
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  FileDescriptor& operator=(FileDescriptor&& other) noexcept {
    if (this != &other) {
      reset();
      fd_ = other.fd_;
      other.fd_ = -1;
    }
    return *this;
  }
  ~FileDescriptor() { reset(); }
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

int openFolderAt(int parent, const char* name) {
  int fd;
  do fd = ::openat(parent, name, kOpenFlags);
  while (fd < 0 && errno == EINTR);
  return fd;
}

// One folder on the walk's stack: its descriptor (closed when too deep),
// its name in its parent, and the subfolders still to visit.
struct Frame {
  FileDescriptor folder;
  std::string name;
  std::vector<std::string> subfolders;
};

class Walk {
 public:
  explicit Walk(FolderTotals& totals) : totals_(totals), buffer_(1 << 17) {}

  // Adds up the items of the open folder and lists its subfolders.
  void readFolder(Frame& frame) {
    int fd = frame.folder.get();
    while (true) {
      long got = ::syscall(SYS_getdents64, fd, buffer_.data(), buffer_.size());
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) return;  // the end, or an error that ends this folder
      for (long at = 0; at < got;) {
        auto* entry = reinterpret_cast<const LinuxDirent64*>(buffer_.data() + at);
        at += entry->d_reclen;
        const char* name = entry->d_name;
        if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
        if (entry->d_type == DT_DIR) {
          frame.subfolders.emplace_back(name);
          continue;
        }
        addItem(frame, fd, name, entry->d_type == DT_UNKNOWN);
      }
    }
  }

 private:
  void addItem(Frame& frame, int fd, const char* name, bool typeUnknown) {
    struct statx info;
    unsigned mask = STATX_SIZE | STATX_BLOCKS | (typeUnknown ? STATX_TYPE : 0);
    if (::statx(fd, name, kStatFlags, mask, &info) != 0) return;  // gone since it was listed
    if (typeUnknown && S_ISDIR(info.stx_mode)) {
      frame.subfolders.emplace_back(name);
      return;
    }
    totals_.size += info.stx_size;
    totals_.allocatedBytes += info.stx_blocks * 512;
  }

  FolderTotals& totals_;
  std::vector<char> buffer_;
};

// Opens the folder of `stack[depth]` again by walking down from its nearest
// ancestor that is still open (the root always is), one name at a time,
// links never followed.
FileDescriptor reopen(const std::vector<Frame>& stack, std::size_t depth) {
  std::size_t open = depth - 1;
  while (!stack[open].folder.valid()) --open;
  FileDescriptor current;
  int at = stack[open].folder.get();
  for (std::size_t i = open + 1; i <= depth; ++i) {
    FileDescriptor next(openFolderAt(at, stack[i].name.c_str()));
    if (!next.valid()) return FileDescriptor();
    current = std::move(next);
    at = current.get();
  }
  return current;
}

}  // namespace

std::optional<FolderTotals> folderTotals(const std::string& path) {
  const char* name = systemPath(path);
  if (name == nullptr) return std::nullopt;
  FileDescriptor root(openFolderAt(AT_FDCWD, name));
  if (!root.valid()) return std::nullopt;

  FolderTotals totals;
  Walk walk(totals);
  std::vector<Frame> stack;
  stack.push_back(Frame{std::move(root), {}, {}});
  walk.readFolder(stack.back());

  while (!stack.empty()) {
    Frame& top = stack.back();
    if (top.subfolders.empty()) {
      stack.pop_back();
      continue;
    }
    std::size_t depth = stack.size() - 1;
    if (!top.folder.valid()) {
      top.folder = reopen(stack, depth);
      if (!top.folder.valid()) {
        top.subfolders.clear();  // it went away: what is below it is skipped
        continue;
      }
    }
    std::string name = std::move(top.subfolders.back());
    top.subfolders.pop_back();
    FileDescriptor child(openFolderAt(top.folder.get(), name.c_str()));
    if (!child.valid()) continue;  // unreadable, or replaced by something else
    if (depth + 1 > kMaxOpenFolders) stack[depth + 1 - kMaxOpenFolders].folder.reset();
    stack.push_back(Frame{std::move(child), std::move(name), {}});
    walk.readFolder(stack.back());
  }
  return totals;
}

}  // namespace quorlane::platform
