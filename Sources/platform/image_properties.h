// What an image file says about its first image, read with exiv2 and the
// format's own library: the header's facts (pixel size, depth, colour model,
// resolution), the orientation, the ICC profile's name, and the Exif, TIFF,
// GPS and IPTC tags as the file holds them.
#ifndef QUORLANE_PLATFORM_IMAGE_PROPERTIES_H
#define QUORLANE_PLATFORM_IMAGE_PROPERTIES_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "platform/image_headers.h"

namespace quorlane::platform {

// A fraction as the file holds it; the denominator may be 0.
struct Fraction {
  std::int64_t numerator = 0;
  std::int64_t denominator = 1;
};

// One number of a numeric tag: an integer (bytes, shorts, longs, undefined
// data), a fraction, or a floating-point number.
using TagNumber = std::variant<std::int64_t, Fraction, double>;

// A tag's value, borrowed from the reader: it lives only as long as the call
// that hands it over.
struct TagValue {
  enum class Kind {
    // `text`: ASCII and string tags, comments (exiv2 reads their
    // character-set prefix), and the version tags that Exif keeps as ASCII
    // digits in undefined bytes (ExifVersion, FlashpixVersion). NULs and
    // trailing blanks are kept; the bytes need not be UTF-8.
    kText,
    // `numbers`: at least one, in file order.
    kNumbers,
    // Nothing to read: no values, a type that holds no number, or byte and
    // undefined data longer than kMaxTagBytes (an embedded blob).
    kNone,
  };
  Kind kind = Kind::kNone;
  std::string_view text;
  std::span<const TagNumber> numbers;

  // Whether the value holds something to read: text, or numbers none of
  // which is a fraction over 0. Inline: the images module reads it too.
  bool readable() const {
    switch (kind) {
      case Kind::kText: return true;
      case Kind::kNone: return false;
      case Kind::kNumbers: break;
    }
    for (const TagNumber& number : numbers) {
      const auto* fraction = std::get_if<Fraction>(&number);
      if (fraction != nullptr && fraction->denominator == 0) return false;
    }
    return true;
  }
};

// Byte and undefined tags longer than this are embedded blobs (profiles,
// packets, private data).
inline constexpr std::size_t kMaxTagBytes = 64;

enum class TagDirectory {
  kImage,  // the first image directory (IFD0): the TIFF tags
  kExif,   // the Exif directory
  kGps,    // the GPS directory
};

// One tag of the three directories. Tags that only hold the file's layout
// (offsets, byte counts, pointers to other directories), embedded blobs that
// other readers handle (maker notes, XMP, IPTC, ICC) and tags exiv2 has no
// name for are left out.
struct ExifTag {
  TagDirectory directory = TagDirectory::kImage;
  std::string_view name;  // exiv2's name: "Make", "ExposureTime", "GPSLatitude"
  TagValue value;
};

// One IPTC dataset of the application record, apart from its record version.
struct IptcDataset {
  enum class Kind {
    kText,    // `text` as exiv2 reads it
    kDigits,  // a date or time: `text` as the file holds it (CCYYMMDD, HHMMSS±HHMM)
    kNumber,  // `number`
  };
  std::string_view name;  // exiv2's name: "Keywords", "City", "Caption"
  bool repeatable = false;
  Kind kind = Kind::kText;
  std::string_view text;
  std::int64_t number = 0;
};

// Takes the tags while the file is read, in file order. The reader keeps no
// copy: each tag is borrowed for the call. Tags come once the file's header
// has read; should the read still fail, the caller drops what came.
class TagReceiver {
 public:
  virtual void exifTag(const ExifTag& tag) = 0;
  virtual void iptcDataset(const IptcDataset& dataset) = 0;

 protected:
  ~TagReceiver() = default;
};

struct ImageFacts {
  ImageHeader header;
  // From exiv2, for the files it knows (the others have the header alone).
  std::optional<int> orientation;  // 1 to 8
  std::optional<std::string> profileName;
};

enum class ImageReadOutcome {
  kRead,          // `facts` holds what was read
  kNoSuchFile,    // nothing exists at the path
  kNotAnImage,    // not a regular readable file, or of no image format we read
  kNoProperties,  // an image format, but its header or metadata is broken
};

struct ImageRead {
  ImageReadOutcome outcome = ImageReadOutcome::kNoSuchFile;
  ImageFacts facts;
};

// Reads the file at `path` (a POSIX path), handing its Exif, TIFF, GPS and
// IPTC tags to `tags` on the way. Never throws; the file is only read, and
// only as far as its headers and metadata go.
ImageRead readImageProperties(const std::string& path, TagReceiver& tags);

}  // namespace quorlane::platform

#endif  // QUORLANE_PLATFORM_IMAGE_PROPERTIES_H
