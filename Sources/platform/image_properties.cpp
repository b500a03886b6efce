// Image files mapped for reading; the reading itself is the images module's
// (exiv2 and the codecs), loaded on the first read.
#include "platform/image_properties.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <span>

#include "platform/file_system.h"
#include "platform/images/images_module.h"
#include "platform/module_loader.h"

namespace quorlane::platform {

namespace {

// A regular file mapped read-only for the length of one read. Opening does
// not block (a FIFO or device at the path is refused, not waited on).
class MappedFile {
 public:
  enum class Status { kMapped, kMissing, kUnreadable };

  explicit MappedFile(const std::string& path) {
    const char* name = systemPath(path);
    if (name == nullptr) {
      status_ = Status::kMissing;
      return;
    }
    int fd = ::open(name, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
      status_ = (errno == ENOENT || errno == ENOTDIR) ? Status::kMissing : Status::kUnreadable;
      return;
    }
    struct stat info {};
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0) {
      void* data = ::mmap(nullptr, static_cast<std::size_t>(info.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
      if (data != MAP_FAILED) {
        data_ = static_cast<const std::uint8_t*>(data);
        size_ = static_cast<std::size_t>(info.st_size);
        status_ = Status::kMapped;
      }
    }
    ::close(fd);
  }
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;
  ~MappedFile() {
    if (data_ != nullptr) ::munmap(const_cast<std::uint8_t*>(data_), size_);
  }

  Status status() const { return status_; }
  std::span<const std::uint8_t> bytes() const { return {data_, size_}; }

 private:
  Status status_ = Status::kUnreadable;
  const std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
};

// Without the images module every file reads as one of no format we know.
ImageRead noImageLibrary(std::span<const std::uint8_t>, TagReceiver&) { return {ImageReadOutcome::kNotAnImage, {}}; }

const ImagesModule& imagesModule() {
  static const ImagesModule kStandIn{{kModuleStamp, sizeof(ImagesModule)}, &noImageLibrary};
  static const ImagesModule* const loaded = loadModuleTable<ImagesModule>("images");
  return loaded != nullptr ? *loaded : kStandIn;
}

}  // namespace

ImageRead readImageProperties(const std::string& path, TagReceiver& tags) {
  MappedFile file(path);
  switch (file.status()) {
    case MappedFile::Status::kMissing: return {ImageReadOutcome::kNoSuchFile, {}};
    case MappedFile::Status::kUnreadable: return {ImageReadOutcome::kNotAnImage, {}};
    case MappedFile::Status::kMapped: break;
  }
  return imagesModule().readImage(file.bytes(), tags);
}

}  // namespace quorlane::platform
