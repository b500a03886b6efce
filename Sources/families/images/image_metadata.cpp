// The properties of an image file, for scripts that ask what a picture is.
#include "core/families.h"
#include "families/images/image_properties_record.h"
#include "platform/image_properties.h"
#include "quorlane/TVQFord.h"

namespace quorlane {

// Anything that names no file on disk (no URL, a URL of another scheme, a
// path with nothing there) is "No such file found."; a file that is not an
// image of a format we read is "Image could not be read."; an image whose
// header or metadata is broken or hostile is "No metadata found.".
Value TVQFord::metadataFromImage_error(const Value& image, Error* error) {
  Value url = URLFrom(image);
  const Url* fileUrl = url.ifUrl();
  if (fileUrl == nullptr || !fileUrl->isFileUrl()) return fail(error, Message::kNoSuchFile);
  ImagePropertiesRecord record;
  platform::ImageRead read = platform::readImageProperties(fileUrl->path(), record);
  switch (read.outcome) {
    case platform::ImageReadOutcome::kRead: return record.build(read.facts);
    case platform::ImageReadOutcome::kNoSuchFile: return fail(error, Message::kNoSuchFile);
    case platform::ImageReadOutcome::kNotAnImage: return fail(error, Message::kImageUnreadable);
    case platform::ImageReadOutcome::kNoProperties: break;
  }
  return fail(error, Message::kNoMetadata);
}

namespace families {

std::span<const Operation> imageMetadata() {
  static constexpr Operation kOperations[] = {
      makeOperation<&TVQFord::metadataFromImage_error>(
          {.summary = "Reports the properties of an image file without decoding its pixels.",
           .arguments =
               "image: a file reference of any form URLFrom: takes (a path, a file URL, a 'furl' or 'alis' "
               "descriptor); JPEG, PNG, WebP, GIF, HEIF, AVIF and TIFF files are read, camera raw files for their "
               "size",
           .result =
               "A record of the first image's properties, each only where known: PixelWidth, PixelHeight, DPIWidth, "
               "DPIHeight, Depth (bits per sample), ColorModel (\"RGB\", \"Gray\", \"CMYK\", \"Lab\"), HasAlpha, "
               "Orientation (1 to 8), ProfileName, and the records \"{TIFF}\", \"{Exif}\", \"{GPS}\", \"{IPTC}\", "
               "\"{JFIF}\", \"{PNG}\" and \"{GIF}\" when not empty (text as strings, one number as a number, several "
               "as a list, fractions as reals; repeatable IPTC fields such as Keywords always as lists). It fails with "
               "\"No such file found.\" when the reference names no file, \"Image could not be read.\" for a folder, "
               "an empty or unreadable file or a format none of the readers knows, and \"No metadata found.\" for an "
               "image whose header or metadata is cut short or broken, or claims a side of more than 1,000,000 pixels.",
           .failures = failures(Message::kNoSuchFile, Message::kImageUnreadable, Message::kNoMetadata),
           .example =
               {R"(["/usr/share/common-licenses/GPL-3"])",
                R"({"$error":{"domain":"TVQErrorDomain","code":-10000,"message":"Image could not be read."}})"}}),
  };
  return kOperations;
}

}  // namespace families

}  // namespace quorlane
