// What an image file's own header says about its first image, read through
// the format's own library (libjpeg, libpng, libwebp, giflib) without
// decoding any pixels, and the description of an ICC profile (lcms2).
// The readers are the images module's (Sources/platform/images/), defined
// only there: the library reaches them through readImageProperties.
#ifndef QUORLANE_PLATFORM_IMAGE_HEADERS_H
#define QUORLANE_PLATFORM_IMAGE_HEADERS_H

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace quorlane::platform {

// A side longer than this is taken for a hostile or broken header (libpng's
// own default limit, applied to every format).
inline constexpr std::uint64_t kMaxImageSide = 1'000'000;

enum class ColorModel { kUnknown, kRgb, kGray, kCmyk, kLab };

// A JPEG's coding and its JFIF segment.
struct JpegDetails {
  struct Jfif {
    int majorVersion = 0;
    int minorVersion = 0;
    int densityUnit = 0;  // 0: aspect ratio only, 1: per inch, 2: per centimetre
    int xDensity = 0;
    int yDensity = 0;
  };
  bool progressive = false;
  std::optional<Jfif> jfif;
};

// A PNG's chunks up to its image data.
struct PngDetails {
  struct Text {
    std::string keyword;
    std::string text;  // the chunk's bytes, uncompressed
  };
  int interlace = 0;  // 0: none, 1: Adam7
  // pHYs, when its unit is the metre: pixels per metre across and down.
  std::optional<std::pair<std::uint32_t, std::uint32_t>> pixelsPerMetre;
  std::optional<double> gamma;
  std::optional<int> srgbIntent;
  std::vector<double> chromaticities;  // cHRM: white, red, green and blue x and y; empty without one
  std::vector<Text> texts;             // in file order
};

// A GIF's screen and the extensions in front of its first image.
struct GifDetails {
  bool globalColorMap = false;
  std::optional<int> delay;  // hundredths of a second
  std::optional<int> loopCount;
};

struct ImageHeader {
  std::uint64_t width = 0;
  std::uint64_t height = 0;
  int depth = 0;  // bits per sample; 0 when unknown
  ColorModel colorModel = ColorModel::kUnknown;
  std::optional<bool> hasAlpha;
  std::optional<double> dpiWidth;
  std::optional<double> dpiHeight;
  // What only the format itself has.
  std::variant<std::monostate, JpegDetails, PngDetails, GifDetails> details;
};

// Each gives nothing when the bytes do not hold a complete, sane header.
std::optional<ImageHeader> readJpegHeader(std::span<const std::uint8_t> bytes);
std::optional<ImageHeader> readPngHeader(std::span<const std::uint8_t> bytes);
std::optional<ImageHeader> readWebpHeader(std::span<const std::uint8_t> bytes);
std::optional<ImageHeader> readGifHeader(std::span<const std::uint8_t> bytes);

// A HEIF or AVIF file's primary image, with the raw Exif block and ICC
// profile that the file attaches to it (empty when there are none).
struct HeifHeader {
  ImageHeader header;
  std::vector<std::uint8_t> exif;  // starts at the TIFF header
  std::vector<std::uint8_t> iccProfile;
};
std::optional<HeifHeader> readHeifHeader(std::span<const std::uint8_t> bytes);

// The profile's description ('desc' tag) in UTF-8, or nothing when the bytes
// are not a readable ICC profile or it has none.
std::optional<std::string> iccProfileDescription(std::span<const std::uint8_t> profile);

}  // namespace quorlane::platform

#endif  // QUORLANE_PLATFORM_IMAGE_HEADERS_H
