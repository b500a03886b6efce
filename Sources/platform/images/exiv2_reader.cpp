// The images module's reader: exiv2 for the metadata, the formats' own
// libraries (image_headers.cpp) for the header facts.
#include <algorithm>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

// exiv2 0.27 still names std::auto_ptr in its headers.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <exiv2/bmffimage.hpp>
#include <exiv2/exiv2.hpp>
#include <exiv2/gifimage.hpp>
#include <exiv2/webpimage.hpp>
#include <exiv2/xmpsidecar.hpp>
#pragma GCC diagnostic pop

#include "platform/image_headers.h"
#include "platform/image_properties.h"
#include "platform/images/images_module.h"

// Image::AutoPtr, exiv2's handle for an opened image, is a std::auto_ptr.
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

namespace quorlane::platform::images {

namespace {

void ignoreExiv2Message(int, const char*) {}

// exiv2 keeps its log handler and the XMP toolkit's start-up in
// process-wide state, and neither may be changed while another thread reads.
// Both are set once, before the first read, under the language's guarantee
// that a function-local static is initialised exactly once.
void prepareExiv2() {
  static const bool prepared = [] {
    Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
    Exiv2::LogMsg::setHandler(ignoreExiv2Message);
    Exiv2::XmpParser::initialize();
    Exiv2::enableBMFF(true);
    return true;
  }();
  (void)prepared;
}

// --- tag values ----------------------------------------------------------------

bool isBytes(Exiv2::TypeId type) {
  return type == Exiv2::undefined || type == Exiv2::unsignedByte || type == Exiv2::signedByte;
}

std::optional<double> rationalAt(const Exiv2::Value& value, long index) {
  if (index >= value.count()) return std::nullopt;
  if (value.typeId() == Exiv2::unsignedRational) {
    const auto* rationals = dynamic_cast<const Exiv2::URationalValue*>(&value);
    if (rationals == nullptr) return std::nullopt;
    auto [numerator, denominator] = rationals->value_[static_cast<std::size_t>(index)];
    if (denominator == 0) return std::nullopt;
    return static_cast<double>(numerator) / denominator;
  }
  if (value.typeId() == Exiv2::signedRational) {
    const auto* rationals = dynamic_cast<const Exiv2::RationalValue*>(&value);
    if (rationals == nullptr) return std::nullopt;
    auto [numerator, denominator] = rationals->value_[static_cast<std::size_t>(index)];
    if (denominator == 0) return std::nullopt;
    return static_cast<double>(numerator) / denominator;
  }
  return std::nullopt;
}

// One number of a numeric tag; nothing for a type that holds none.
std::optional<TagNumber> numberAt(const Exiv2::Value& value, long index) {
  auto at = static_cast<std::size_t>(index);
  switch (value.typeId()) {
    case Exiv2::unsignedByte:
    case Exiv2::signedByte:
    case Exiv2::undefined:
    case Exiv2::unsignedShort:
    case Exiv2::unsignedLong:
    case Exiv2::signedShort:
    case Exiv2::signedLong:
    case Exiv2::tiffIfd:
    case Exiv2::unsignedLongLong:
    case Exiv2::signedLongLong:
    case Exiv2::tiffIfd8: return TagNumber(std::int64_t{value.toLong(index)});
    case Exiv2::unsignedRational: {
      const auto* rationals = dynamic_cast<const Exiv2::URationalValue*>(&value);
      if (rationals == nullptr) return std::nullopt;
      auto [numerator, denominator] = rationals->value_[at];
      return TagNumber(Fraction{numerator, denominator});
    }
    case Exiv2::signedRational: {
      const auto* rationals = dynamic_cast<const Exiv2::RationalValue*>(&value);
      if (rationals == nullptr) return std::nullopt;
      auto [numerator, denominator] = rationals->value_[at];
      return TagNumber(Fraction{numerator, denominator});
    }
    case Exiv2::tiffFloat: return TagNumber(double{value.toFloat(index)});
    case Exiv2::tiffDouble: {
      const auto* doubles = dynamic_cast<const Exiv2::DoubleValue*>(&value);
      if (doubles == nullptr) return std::nullopt;
      return TagNumber(doubles->value_[at]);
    }
    default: return std::nullopt;
  }
}

// A tag's value, read into `text` or `numbers`, which it borrows. Both are
// the caller's, kept from tag to tag so that their room is reused.
TagValue readTagValue(const Exiv2::Value& value, std::string& text, std::vector<TagNumber>& numbers) {
  TagValue tag;
  // A comment keeps the undefined type it has in the file; exiv2 reads its
  // character-set prefix and gives the text.
  const auto* comment = dynamic_cast<const Exiv2::CommentValue*>(&value);
  if (comment != nullptr || value.typeId() == Exiv2::asciiString || value.typeId() == Exiv2::string) {
    text = comment != nullptr ? comment->comment() : value.toString();
    tag.kind = TagValue::Kind::kText;
    tag.text = text;
    return tag;
  }
  long count = value.count();
  if (count <= 0) return tag;
  if (isBytes(value.typeId()) && count > static_cast<long>(kMaxTagBytes)) return tag;
  numbers.clear();
  for (long i = 0; i < count; ++i) {
    std::optional<TagNumber> number = numberAt(value, i);
    if (!number) return tag;
    numbers.push_back(*number);
  }
  tag.kind = TagValue::Kind::kNumbers;
  tag.numbers = numbers;
  return tag;
}

// Bytes of an undefined tag read as the ASCII text they hold ("0232").
TagValue versionTag(const Exiv2::Value& value, std::string& text) {
  text.clear();
  for (long i = 0; i < value.count() && i < static_cast<long>(kMaxTagBytes); ++i)
    text += static_cast<char>(value.toLong(i));
  TagValue tag;
  tag.kind = TagValue::Kind::kText;
  tag.text = text;
  return tag;
}

bool isLayoutOrBlob(std::string_view name) {
  static constexpr std::string_view kSkipped[] = {
      "ExifTag",
      "GPSTag",
      "InteroperabilityTag",
      "SubIFDs",
      "StripOffsets",
      "StripByteCounts",
      "TileOffsets",
      "TileByteCounts",
      "FreeOffsets",
      "FreeByteCounts",
      "JPEGInterchangeFormat",
      "JPEGInterchangeFormatLength",
      "MakerNote",
      "XMLPacket",
      "IPTCNAA",
      "InterColorProfile",
      "ImageResources",
      "PrintImageMatching",
      "DNGPrivateData",
      "JPEGTables",
  };
  for (std::string_view skipped : kSkipped)
    if (name == skipped) return true;
  return name.starts_with("0x");  // a tag exiv2 has no name for
}

// --- IPTC ----------------------------------------------------------------------

void readIptc(const Exiv2::IptcData& iptc, TagReceiver& receiver) {
  std::string text;
  for (const Exiv2::Iptcdatum& datum : iptc) {
    if (datum.record() != Exiv2::IptcDataSets::application2) continue;
    if (datum.tag() == Exiv2::IptcDataSets::RecordVersion) continue;
    std::string name = datum.tagName();
    if (name.starts_with("0x")) continue;
    const Exiv2::Value& value = datum.value();
    IptcDataset dataset;
    switch (value.typeId()) {
      case Exiv2::date:
      case Exiv2::time: {
        // exiv2 would format these; the file's own characters are wanted.
        text.assign(static_cast<std::size_t>(value.size()) + 1, '\0');
        long length = value.copy(reinterpret_cast<Exiv2::byte*>(text.data()), Exiv2::bigEndian);
        text.resize(static_cast<std::size_t>(length));
        dataset.kind = IptcDataset::Kind::kDigits;
        dataset.text = text;
        break;
      }
      case Exiv2::unsignedShort:
        if (value.count() != 1) continue;
        dataset.kind = IptcDataset::Kind::kNumber;
        dataset.number = value.toLong(0);
        break;
      default:
        text = value.toString();
        dataset.text = text;
        break;
    }
    dataset.name = name;
    dataset.repeatable = Exiv2::IptcDataSets::dataSetRepeatable(datum.tag(), datum.record());
    receiver.iptcDataset(dataset);
  }
}

// --- Exif, TIFF and GPS --------------------------------------------------------

// Tags of the first image directory that also speak of the image itself.
struct PrimaryTags {
  std::optional<int64_t> orientation;
  std::optional<double> xResolution;
  std::optional<double> yResolution;
  std::optional<int64_t> resolutionUnit;
  std::optional<int64_t> bitsPerSample;
  std::optional<int64_t> photometric;
  bool extraSamples = false;  // an alpha channel, associated or not
  std::optional<int64_t> subfileType;
};

// Hands the tags of the three directories to `receiver`, and gives the
// first directory's facts about the image.
PrimaryTags readExifTags(const Exiv2::ExifData& exifData, TagReceiver& receiver) {
  PrimaryTags primary;
  std::string text;
  std::vector<TagNumber> numbers;
  for (const Exiv2::Exifdatum& datum : exifData) {
    std::string group = datum.groupName();
    TagDirectory directory;
    if (group == "Image") {
      directory = TagDirectory::kImage;
    } else if (group == "Photo") {
      directory = TagDirectory::kExif;
    } else if (group == "GPSInfo") {
      directory = TagDirectory::kGps;
    } else {
      continue;  // thumbnails, maker notes, other directories
    }
    std::string name = datum.tagName();
    if (isLayoutOrBlob(name)) continue;
    const Exiv2::Value& value = datum.value();
    bool version = directory != TagDirectory::kGps && (name == "ExifVersion" || name == "FlashpixVersion");
    TagValue tagValue = version ? versionTag(value, text) : readTagValue(value, text, numbers);
    if (directory == TagDirectory::kImage && tagValue.readable()) {
      switch (datum.tag()) {
        case 0x0112: primary.orientation = value.toLong(0); break;
        case 0x011a: primary.xResolution = rationalAt(value, 0); break;
        case 0x011b: primary.yResolution = rationalAt(value, 0); break;
        case 0x0128: primary.resolutionUnit = value.toLong(0); break;
        case 0x0102: primary.bitsPerSample = value.toLong(0); break;
        case 0x0106: primary.photometric = value.toLong(0); break;
        case 0x0152: primary.extraSamples = value.toLong(0) == 1 || value.toLong(0) == 2; break;  // alpha
        case 0x00fe: primary.subfileType = value.toLong(0); break;
        default: break;
      }
    }
    receiver.exifTag({directory, name, tagValue});
  }
  return primary;
}

// Depth and colour model from a TIFF's first directory, when that holds the
// full image (in DNG and other raw files it is often a preview).
void applyTiffDirectory(const PrimaryTags& primary, ImageHeader& header) {
  if (primary.subfileType.value_or(0) != 0) return;
  if (primary.bitsPerSample) header.depth = static_cast<int>(*primary.bitsPerSample);
  if (primary.photometric) {
    switch (*primary.photometric) {
      case 0:
      case 1: header.colorModel = ColorModel::kGray; break;
      case 2:
      case 3:
      case 6: header.colorModel = ColorModel::kRgb; break;
      case 5: header.colorModel = ColorModel::kCmyk; break;
      case 8:
      case 9:
      case 10: header.colorModel = ColorModel::kLab; break;
      default: break;
    }
  }
  header.hasAlpha = primary.extraSamples;
}

// Dots per inch from the first directory's resolution, when its unit is
// inches (2, also the default) or centimetres (3).
void applyTiffResolution(const PrimaryTags& primary, ImageHeader& header) {
  if (!primary.xResolution || !primary.yResolution || *primary.xResolution <= 0 || *primary.yResolution <= 0) return;
  int64_t unit = primary.resolutionUnit.value_or(2);
  double perInch = unit == 2 ? 1.0 : unit == 3 ? 2.54 : 0.0;
  if (perInch == 0) return;
  header.dpiWidth = *primary.xResolution * perInch;
  header.dpiHeight = *primary.yResolution * perInch;
}

ImageRead readFacts(ImageFacts facts) { return {ImageReadOutcome::kRead, std::move(facts)}; }
ImageRead failedRead(ImageReadOutcome outcome) { return {outcome, {}}; }

// exiv2 does not know every file of a format that the format's own library
// reads (small GIFs among them): those get the header's facts alone. Each
// library checks its own signature first.
ImageRead headerOnly(std::span<const std::uint8_t> bytes) {
  for (auto reader : {readJpegHeader, readPngHeader, readWebpHeader, readGifHeader}) {
    if (std::optional<ImageHeader> header = reader(bytes)) {
      ImageFacts facts;
      facts.header = std::move(*header);
      return readFacts(std::move(facts));
    }
  }
  return failedRead(ImageReadOutcome::kNotAnImage);
}

ImageRead read(std::span<const std::uint8_t> bytes, TagReceiver& tags) {
  Exiv2::Image::AutoPtr image;
  try {
    image = Exiv2::ImageFactory::open(bytes.data(), static_cast<long>(bytes.size()));
  } catch (...) {
    // exiv2 throws for data of a type it does not know; see below.
  }
  if (image.get() == nullptr) return headerOnly(bytes);
  int type = image->imageType();
  // Metadata containers, not images.
  if (type == Exiv2::ImageType::xmp || type == Exiv2::ImageType::exv) return failedRead(ImageReadOutcome::kNotAnImage);
  try {
    image->readMetadata();
  } catch (...) {
    return failedRead(ImageReadOutcome::kNoProperties);
  }

  std::optional<ImageHeader> header;
  const Exiv2::ExifData* exifData = &image->exifData();
  Exiv2::ExifData heifExif;  // what libheif found where exiv2 found nothing
  std::vector<std::uint8_t> heifProfile;
  if (type == Exiv2::ImageType::jpeg) {
    header = readJpegHeader(bytes);
  } else if (type == Exiv2::ImageType::png) {
    header = readPngHeader(bytes);
  } else if (type == Exiv2::ImageType::webp) {
    header = readWebpHeader(bytes);
  } else if (type == Exiv2::ImageType::gif) {
    header = readGifHeader(bytes);
  } else if (std::optional<HeifHeader> heif; type == Exiv2::ImageType::bmff && (heif = readHeifHeader(bytes))) {
    header = std::move(heif->header);
    if (exifData->empty() && !heif->exif.empty() && heif->exif.size() <= UINT32_MAX) {
      try {
        Exiv2::ExifParser::decode(heifExif, heif->exif.data(), static_cast<uint32_t>(heif->exif.size()));
        exifData = &heifExif;
      } catch (...) {
        // A broken Exif block leaves the image without Exif, as exiv2 does
        // for other formats.
      }
    }
    heifProfile = std::move(heif->iccProfile);
  } else {
    // TIFF and the formats built on it (DNG, NEF, CR2 ...) and the rest:
    // exiv2 reads the pixel size from the format's own structures.
    header.emplace();
    header->width = static_cast<std::uint64_t>(std::max(image->pixelWidth(), 0));
    header->height = static_cast<std::uint64_t>(std::max(image->pixelHeight(), 0));
  }
  if (!header || header->width == 0 || header->height == 0 || header->width > kMaxImageSide ||
      header->height > kMaxImageSide)
    return failedRead(ImageReadOutcome::kNoProperties);

  PrimaryTags primary = readExifTags(*exifData, tags);
  if (type == Exiv2::ImageType::tiff) applyTiffDirectory(primary, *header);
  if (!header->dpiWidth) applyTiffResolution(primary, *header);
  readIptc(image->iptcData(), tags);

  ImageFacts facts;
  facts.header = std::move(*header);
  if (primary.orientation && *primary.orientation >= 1 && *primary.orientation <= 8)
    facts.orientation = static_cast<int>(*primary.orientation);
  std::span<const std::uint8_t> profile(heifProfile);
  if (image->iccProfileDefined()) {
    const Exiv2::DataBuf* buffer = image->iccProfile();
    profile = std::span<const std::uint8_t>(buffer->pData_, static_cast<std::size_t>(buffer->size_));
  }
  if (!profile.empty()) facts.profileName = iccProfileDescription(profile);
  return readFacts(std::move(facts));
}

}  // namespace

ImageRead readImageBytes(std::span<const std::uint8_t> bytes, TagReceiver& tags) {
  prepareExiv2();
  try {
    return read(bytes, tags);
  } catch (...) {
    // Whatever a library throws past its own checks (exiv2's errors, an
    // allocation that a hostile size asked for) ends the read, not the caller.
    return failedRead(ImageReadOutcome::kNoProperties);
  }
}

}  // namespace quorlane::platform::images

QUORLANE_MODULE_ENTRY const quorlane::platform::ModuleHeader* quorlane_module_images() {
  using namespace quorlane::platform;
  static constexpr ImagesModule kTable{{kModuleStamp, sizeof(ImagesModule)}, &images::readImageBytes};
  return &kTable.header;
}
