// What an image file's own header says about its first image, read through
// the format's own library (libjpeg, libpng, libwebp, giflib) without
// decoding any pixels, and the description of an ICC profile (lcms2).
#ifndef QUORLANE_PLATFORM_IMAGE_HEADERS_H
#define QUORLANE_PLATFORM_IMAGE_HEADERS_H

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "quorlane/Value.h"

namespace quorlane::platform {

// A side longer than this is taken for a hostile or broken header (libpng's
// own default limit, applied to every format).
inline constexpr std::uint64_t kMaxImageSide = 1'000'000;

struct ImageHeader {
  std::uint64_t width = 0;
  std::uint64_t height = 0;
  int depth = 0;                // bits per sample; 0 when unknown
  std::string_view colorModel;  // "RGB", "Gray", "CMYK", "Lab"; empty when unknown
  std::optional<bool> hasAlpha;
  std::optional<double> dpiWidth;
  std::optional<double> dpiHeight;
  // The format's own dictionary ("{JFIF}", "{PNG}", "{GIF}"), if it has one.
  std::string_view dictionaryKey;
  Value dictionary;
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

// The profile's description ('desc' tag), or nothing when the bytes are not
// a readable ICC profile or it has none.
std::optional<std::string> iccProfileDescription(std::span<const std::uint8_t> profile);

}  // namespace quorlane::platform

#endif  // QUORLANE_PLATFORM_IMAGE_HEADERS_H
