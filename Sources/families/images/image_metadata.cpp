// The properties of an image file, for scripts that ask what a picture is.
#include "quorlane/TVQFord.h"
#include "core/families.h"
#include "platform/image_properties.h"

namespace quorlane {

// Anything that names no file on disk (no URL, a URL of another scheme, a
// path with nothing there) is "No such file found."; a file that is not an
// image of a format we read is "Image could not be read."; an image whose
// header or metadata is broken or hostile is "No metadata found.".
Value TVQFord::metadataFromImage_error(const Value& image, Error* error) {
  Value url = URLFrom(image);
  const Url* fileUrl = url.ifUrl();
  if (fileUrl == nullptr || !fileUrl->isFileUrl()) return fail(error, Message::kNoSuchFile);
  platform::ImageProperties read = platform::readImageProperties(fileUrl->path());
  switch (read.outcome) {
    case platform::ImageReadOutcome::kRead: return read.properties;
    case platform::ImageReadOutcome::kNoSuchFile: return fail(error, Message::kNoSuchFile);
    case platform::ImageReadOutcome::kNotAnImage: return fail(error, Message::kImageUnreadable);
    case platform::ImageReadOutcome::kNoProperties: break;
  }
  return fail(error, Message::kNoMetadata);
}

namespace families {

std::span<const Operation> imageMetadata() {
  static constexpr Operation kOperations[] = {
      makeOperation<&TVQFord::metadataFromImage_error>("metadataFromImage:error:"),
  };
  return kOperations;
}

}  // namespace families

}  // namespace quorlane
