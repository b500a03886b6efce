#include "platform/image_properties.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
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

#include "platform/file_system.h"
#include "platform/image_headers.h"

// Image::AutoPtr, exiv2's handle for an opened image, is a std::auto_ptr.
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

namespace quorlane::platform {

namespace {

// Byte and undefined tags longer than this are embedded blobs (profiles,
// packets, private data), not values a script reads.
constexpr long kMaxBinaryTagBytes = 64;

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

// --- tag values ----------------------------------------------------------------

// Text as a script reads it: up to the first NUL, without trailing blanks.
// Tags hold UTF-8 or, in older files, Latin-1: bytes that are not UTF-8 are
// read as Latin-1, which every byte is.
Value textValue(std::string_view text) {
  text = text.substr(0, text.find('\0'));
  while (!text.empty() && (text.back() == ' ' || text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
  Value checked = Value::string(text);
  if (checked.ifString() == text) return checked;
  std::string latin1;
  for (unsigned char byte : text) {
    if (byte < 0x80) {
      latin1 += static_cast<char>(byte);
    } else {
      latin1 += static_cast<char>(0xC0 | (byte >> 6));
      latin1 += static_cast<char>(0x80 | (byte & 0x3F));
    }
  }
  return Value::trustedString(latin1);
}

// A number, or a whole real as the integer it is, as resolutions read best.
Value wholeOrReal(double v) {
  if (std::isfinite(v) && v == std::floor(v) && std::abs(v) < 9.0e15) return Value::integer(static_cast<int64_t>(v));
  return Value::real(v);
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

// One number of a numeric tag; no value for a type that holds none or an
// undefined fraction (0/0).
Value numberAt(const Exiv2::Value& value, long index) {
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
    case Exiv2::tiffIfd8: return Value::integer(value.toLong(index));
    case Exiv2::unsignedRational:
    case Exiv2::signedRational: {
      std::optional<double> ratio = rationalAt(value, index);
      return ratio ? Value::real(*ratio) : Value();
    }
    case Exiv2::tiffFloat: return Value::real(value.toFloat(index));
    case Exiv2::tiffDouble: {
      const auto* doubles = dynamic_cast<const Exiv2::DoubleValue*>(&value);
      return doubles != nullptr ? Value::real(doubles->value_[static_cast<std::size_t>(index)]) : Value();
    }
    default: return Value();
  }
}

// A tag's value: text as a string, one number as a number, several as a list
// of numbers. No value for what a script could not use.
Value tagValue(const Exiv2::Value& value) {
  // A comment keeps the undefined type it has in the file; exiv2 reads its
  // character-set prefix and gives the text.
  if (const auto* comment = dynamic_cast<const Exiv2::CommentValue*>(&value)) return textValue(comment->comment());
  if (value.typeId() == Exiv2::asciiString || value.typeId() == Exiv2::string) return textValue(value.toString());
  long count = value.count();
  if (count <= 0) return Value();
  bool binary = value.typeId() == Exiv2::undefined || value.typeId() == Exiv2::unsignedByte ||
                value.typeId() == Exiv2::signedByte;
  if (binary && count > kMaxBinaryTagBytes) return Value();
  if (count == 1) return numberAt(value, 0);
  ListBuilder numbers(static_cast<std::size_t>(count));
  for (long i = 0; i < count; ++i) {
    Value number = numberAt(value, i);
    if (number.isNothing()) return Value();
    numbers.append(std::move(number));
  }
  return numbers.build();
}

// Bytes of an undefined tag read as the ASCII text they hold ("0232").
Value versionValue(const Exiv2::Value& value) {
  std::string text;
  for (long i = 0; i < value.count() && i < kMaxBinaryTagBytes; ++i) text += static_cast<char>(value.toLong(i));
  return textValue(text);
}

bool isPointerOrBlob(std::string_view name) {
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

// --- GPS -----------------------------------------------------------------------

// Degrees, minutes and seconds as decimal degrees.
std::optional<double> degreesValue(const Exiv2::Value& value) {
  if (value.count() < 1) return std::nullopt;
  double degrees = 0;
  double scale = 1;
  for (long i = 0; i < value.count() && i < 3; ++i, scale *= 60) {
    std::optional<double> part = rationalAt(value, i);
    if (!part) return std::nullopt;
    degrees += *part / scale;
  }
  return degrees;
}

// "HH:MM:SS", with the fraction of a second when there is one.
Value timeStampValue(const Exiv2::Value& value) {
  std::optional<double> hours = rationalAt(value, 0), minutes = rationalAt(value, 1), seconds = rationalAt(value, 2);
  if (!hours || !minutes || !seconds) return Value();
  char text[48];
  if (*seconds == std::floor(*seconds)) {
    std::snprintf(text, sizeof text, "%02.0f:%02.0f:%02.0f", *hours, *minutes, *seconds);
  } else {
    std::snprintf(text, sizeof text, "%02.0f:%02.0f:%09.6f", *hours, *minutes, *seconds);
    std::string_view trimmed(text);
    while (trimmed.ends_with('0')) trimmed.remove_suffix(1);
    return Value::string(trimmed);
  }
  return Value::string(text);
}

void setGpsEntry(RecordBuilder& gps, const std::string& name, const Exiv2::Value& value) {
  if (name == "GPSVersionID") {
    gps.set("GPSVersion", tagValue(value));
    return;
  }
  std::string_view key = std::string_view(name).substr(name.starts_with("GPS") ? 3 : 0);
  Value converted;
  if (key == "Latitude" || key == "Longitude" || key == "DestLatitude" || key == "DestLongitude") {
    if (std::optional<double> degrees = degreesValue(value)) converted = Value::real(*degrees);
  } else if (key == "TimeStamp") {
    converted = timeStampValue(value);
  } else {
    converted = tagValue(value);
  }
  if (!converted.isNothing()) gps.set(key, std::move(converted));
}

// --- IPTC ----------------------------------------------------------------------

// exiv2's dataset names and the names scripts know them by.
std::string_view iptcKey(std::string_view name) {
  static constexpr std::pair<std::string_view, std::string_view> kKeys[] = {
      {"Caption", "Caption/Abstract"},
      {"Writer", "Writer/Editor"},
      {"SuppCategory", "SupplementalCategory"},
      {"FixtureId", "FixtureIdentifier"},
      {"LocationCode", "ContentLocationCode"},
      {"LocationName", "ContentLocationName"},
      {"DigitizationDate", "DigitalCreationDate"},
      {"DigitizationTime", "DigitalCreationTime"},
      {"Program", "OriginatingProgram"},
      {"ProvinceState", "Province/State"},
      {"CountryCode", "Country/PrimaryLocationCode"},
      {"CountryName", "Country/PrimaryLocationName"},
      {"TransmissionReference", "OriginalTransmissionReference"},
      {"Copyright", "CopyrightNotice"},
      {"Language", "LanguageIdentifier"},
  };
  for (const auto& [exiv2Name, key] : kKeys)
    if (exiv2Name == name) return key;
  return name;
}

Value iptcValue(const Exiv2::Value& value) {
  switch (value.typeId()) {
    case Exiv2::date:
    case Exiv2::time: {
      // The text as the file holds it: CCYYMMDD, HHMMSS±HHMM.
      std::vector<Exiv2::byte> raw(static_cast<std::size_t>(value.size()) + 1);
      long length = value.copy(raw.data(), Exiv2::bigEndian);
      return Value::string(
          std::string_view(reinterpret_cast<const char*>(raw.data()), static_cast<std::size_t>(length)));
    }
    case Exiv2::unsignedShort: return value.count() == 1 ? numberAt(value, 0) : Value();
    default: return textValue(value.toString());
  }
}

Value iptcDictionary(const Exiv2::IptcData& iptc) {
  struct Entry {
    std::string key;
    bool repeatable;
    std::vector<Value> values;
  };
  std::vector<Entry> entries;
  for (const Exiv2::Iptcdatum& datum : iptc) {
    if (datum.record() != Exiv2::IptcDataSets::application2) continue;
    if (datum.tag() == Exiv2::IptcDataSets::RecordVersion) continue;
    std::string name = datum.tagName();
    if (name.starts_with("0x")) continue;
    Value value = iptcValue(datum.value());
    if (value.isNothing()) continue;
    std::string key(iptcKey(name));
    auto found = std::find_if(entries.begin(), entries.end(), [&](const Entry& e) { return e.key == key; });
    if (found == entries.end()) {
      bool repeatable = Exiv2::IptcDataSets::dataSetRepeatable(datum.tag(), datum.record());
      entries.push_back({std::move(key), repeatable, {}});
      found = entries.end() - 1;
    }
    found->values.push_back(std::move(value));
  }
  RecordBuilder dictionary(entries.size());
  for (Entry& entry : entries) {
    if (entry.repeatable) {
      ListBuilder list(entry.values.size());
      for (Value& v : entry.values) list.append(std::move(v));
      dictionary.set(entry.key, list.build());
    } else {
      dictionary.set(entry.key, std::move(entry.values.back()));
    }
  }
  return dictionary.build();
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

struct ExifDictionaries {
  Value exif, tiff, gps;
  PrimaryTags primary;
};

ExifDictionaries exifDictionaries(const Exiv2::ExifData& exifData) {
  RecordBuilder exif, tiff, gps;
  PrimaryTags primary;
  for (const Exiv2::Exifdatum& datum : exifData) {
    std::string group = datum.groupName();
    bool isTiff = group == "Image", isExif = group == "Photo", isGps = group == "GPSInfo";
    if (!isTiff && !isExif && !isGps) continue;  // thumbnails, maker notes, other directories
    std::string name = datum.tagName();
    if (isPointerOrBlob(name)) continue;
    const Exiv2::Value& value = datum.value();
    if (isGps) {
      setGpsEntry(gps, name, value);
      continue;
    }
    Value converted = (name == "ExifVersion" || name == "FlashpixVersion") ? versionValue(value) : tagValue(value);
    if (converted.isNothing()) continue;
    if (isTiff) {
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
      tiff.set(name, std::move(converted));
    } else {
      exif.set(name, std::move(converted));
    }
  }
  return {exif.build(), tiff.build(), gps.build(), primary};
}

// Depth and colour model from a TIFF's first directory, when that holds the
// full image (in DNG and other raw files it is often a preview).
void applyTiffDirectory(const PrimaryTags& primary, ImageHeader& header) {
  if (primary.subfileType.value_or(0) != 0) return;
  if (primary.bitsPerSample) header.depth = static_cast<int>(*primary.bitsPerSample);
  if (primary.photometric) {
    switch (*primary.photometric) {
      case 0:
      case 1: header.colorModel = "Gray"; break;
      case 2:
      case 3:
      case 6: header.colorModel = "RGB"; break;
      case 5: header.colorModel = "CMYK"; break;
      case 8:
      case 9:
      case 10: header.colorModel = "Lab"; break;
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

bool nonEmpty(const Value& record) { return record.ifRecord() != nullptr && record.ifRecord()->size() > 0; }

// What exiv2 read besides the header.
struct ImageMetadata {
  ExifDictionaries exif;
  Value iptc;
  std::optional<std::string> profileName;
};

// The properties record: the header's facts, then the metadata when exiv2
// read some.
Value headerProperties(ImageHeader& header, ImageMetadata* metadata) {
  RecordBuilder properties;
  properties.set("PixelWidth", Value::unsignedInteger(header.width));
  properties.set("PixelHeight", Value::unsignedInteger(header.height));
  if (header.dpiWidth && header.dpiHeight) {
    properties.set("DPIWidth", wholeOrReal(*header.dpiWidth));
    properties.set("DPIHeight", wholeOrReal(*header.dpiHeight));
  }
  if (header.depth > 0) properties.set("Depth", Value::integer(header.depth));
  if (!header.colorModel.empty()) properties.set("ColorModel", Value::trustedString(header.colorModel));
  if (header.hasAlpha) properties.set("HasAlpha", Value::boolean(*header.hasAlpha));
  if (metadata != nullptr) {
    const PrimaryTags& primary = metadata->exif.primary;
    if (primary.orientation && *primary.orientation >= 1 && *primary.orientation <= 8)
      properties.set("Orientation", Value::integer(*primary.orientation));
    if (metadata->profileName) properties.set("ProfileName", Value::string(*metadata->profileName));
    if (nonEmpty(metadata->exif.tiff)) properties.set("{TIFF}", std::move(metadata->exif.tiff));
    if (nonEmpty(metadata->exif.exif)) properties.set("{Exif}", std::move(metadata->exif.exif));
    if (nonEmpty(metadata->exif.gps)) properties.set("{GPS}", std::move(metadata->exif.gps));
    if (nonEmpty(metadata->iptc)) properties.set("{IPTC}", std::move(metadata->iptc));
  }
  if (!header.dictionaryKey.empty() && nonEmpty(header.dictionary))
    properties.set(header.dictionaryKey, std::move(header.dictionary));
  return properties.build();
}

// exiv2 does not know every file of a format that the format's own library
// reads (small GIFs among them): those get the header's facts alone. Each
// library checks its own signature first.
ImageProperties headerOnly(std::span<const std::uint8_t> bytes) {
  for (auto reader : {readJpegHeader, readPngHeader, readWebpHeader, readGifHeader}) {
    if (std::optional<ImageHeader> header = reader(bytes))
      return {ImageReadOutcome::kRead, headerProperties(*header, nullptr)};
  }
  return {ImageReadOutcome::kNotAnImage, {}};
}

ImageProperties read(std::span<const std::uint8_t> bytes) {
  Exiv2::Image::AutoPtr image;
  try {
    image = Exiv2::ImageFactory::open(bytes.data(), static_cast<long>(bytes.size()));
  } catch (...) {
    // exiv2 throws for data of a type it does not know; see below.
  }
  if (image.get() == nullptr) return headerOnly(bytes);
  int type = image->imageType();
  // Metadata containers, not images.
  if (type == Exiv2::ImageType::xmp || type == Exiv2::ImageType::exv) return {ImageReadOutcome::kNotAnImage, {}};
  try {
    image->readMetadata();
  } catch (...) {
    return {ImageReadOutcome::kNoProperties, {}};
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
    return {ImageReadOutcome::kNoProperties, {}};

  ExifDictionaries exif = exifDictionaries(*exifData);
  if (type == Exiv2::ImageType::tiff) applyTiffDirectory(exif.primary, *header);
  if (!header->dpiWidth) applyTiffResolution(exif.primary, *header);

  ImageMetadata metadata{std::move(exif), iptcDictionary(image->iptcData()), std::nullopt};
  std::span<const std::uint8_t> profile(heifProfile);
  if (image->iccProfileDefined()) {
    const Exiv2::DataBuf* buffer = image->iccProfile();
    profile = std::span<const std::uint8_t>(buffer->pData_, static_cast<std::size_t>(buffer->size_));
  }
  if (!profile.empty()) metadata.profileName = iccProfileDescription(profile);
  return {ImageReadOutcome::kRead, headerProperties(*header, &metadata)};
}

}  // namespace

ImageProperties readImageProperties(const std::string& path) {
  prepareExiv2();
  MappedFile file(path);
  switch (file.status()) {
    case MappedFile::Status::kMissing: return {ImageReadOutcome::kNoSuchFile, {}};
    case MappedFile::Status::kUnreadable: return {ImageReadOutcome::kNotAnImage, {}};
    case MappedFile::Status::kMapped: break;
  }
  try {
    return read(file.bytes());
  } catch (...) {
    // Whatever a library throws past its own checks (exiv2's errors, an
    // allocation that a hostile size asked for) ends the read, not the caller.
    return {ImageReadOutcome::kNoProperties, {}};
  }
}

}  // namespace quorlane::platform
