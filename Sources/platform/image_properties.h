// The properties of the first image in an image file, read with exiv2 and
// the format's own library: pixel size, depth, colour model, resolution,
// orientation and the file's Exif, TIFF, GPS and IPTC tags.
#ifndef QUORLANE_PLATFORM_IMAGE_PROPERTIES_H
#define QUORLANE_PLATFORM_IMAGE_PROPERTIES_H

#include <string>

#include "quorlane/Value.h"

namespace quorlane::platform {

enum class ImageReadOutcome {
  kRead,          // `properties` holds the record
  kNoSuchFile,    // nothing exists at the path
  kNotAnImage,    // not a regular readable file, or of no image format we read
  kNoProperties,  // an image format, but its header or metadata is broken
};

struct ImageProperties {
  ImageReadOutcome outcome = ImageReadOutcome::kNoSuchFile;
  Value properties;
};

// Reads the file at `path` (a POSIX path). Never throws; the file is only
// read, and only as far as its headers and metadata go.
ImageProperties readImageProperties(const std::string& path);

}  // namespace quorlane::platform

#endif  // QUORLANE_PLATFORM_IMAGE_PROPERTIES_H
