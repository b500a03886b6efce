/*
 * Gets size, depth, colour model, alpha, resolution and format details from JPEG, PNG, WebP, GIF
 * and HEIF bytes by letting each format's library parse the headers, with no pixels decoded, and
 * reads the description out of an ICC profile. Each reader feeds the library from memory, checks
 * the size and fills an ImageHeader; data that the library refuses gives nullopt. libjpeg and
 * libpng leave by longjmp, so their scan functions copy into a facts struct owned by the reader,
 * which builds the header afterwards. giflib, libheif and lcms2 report through return values, so
 * small owning classes release their state on every return path.
 */
#include "platform/image_headers.h"

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>  // jpeglib.h needs FILE
#include <cstring>
#include <string_view>
#include <vector>

#include <gif_lib.h>
#include <jpeglib.h>
#include <lcms2.h>
#include <libheif/heif.h>
#include <png.h>
#include <webp/decode.h>

#include "support/utf8.h"

namespace quorlane::platform {

namespace {

// Both sides must lie in 1..kMaxImageSide. The readers apply this to what the library reported, so
// a zero or oversized side yields no header at all.
bool sane(std::uint64_t width, std::uint64_t height) {
  return width > 0 && height > 0 && width <= kMaxImageSide && height <= kMaxImageSide;
}

// --- JPEG --------------------------------------------------------------------
// libjpeg reports a fatal error by calling error_exit, which must not return:
// ours jumps back to the reader. The reader therefore holds no object with a
// destructor while libjpeg runs, and copies out plain facts only.

struct JpegErrorTrap {
  // Must stay the first member: libjpeg hands back only a pointer to the manager, and
  // jumpOnJpegError casts that same address to the whole trap.
  jpeg_error_mgr manager;
  std::jmp_buf jump;
};

[[noreturn]] void jumpOnJpegError(j_common_ptr info) {
  std::longjmp(reinterpret_cast<JpegErrorTrap*>(info->err)->jump, 1);
}
// With these two empty, libjpeg's warnings neither reach stderr nor stop the scan; only error_exit
// ends it.
void ignoreJpegMessage(j_common_ptr, int) {}
void ignoreJpegOutput(j_common_ptr) {}

struct JpegFacts {
  JDIMENSION width = 0;
  JDIMENSION height = 0;
  int components = 0;
  int precision = 0;
  J_COLOR_SPACE colorSpace = JCS_UNKNOWN;
  bool progressive = false;
  bool jfif = false;
  UINT8 jfifMajor = 0;
  UINT8 jfifMinor = 0;
  UINT8 densityUnit = 0;
  UINT16 xDensity = 0;
  UINT16 yDensity = 0;
};

// Fills `facts` only once the header has been read in full, so a false return leaves them at their
// defaults. `facts` belongs to the caller and is untouched by the jump.
bool scanJpeg(const unsigned char* bytes, unsigned long size, JpegFacts* facts) {
  jpeg_decompress_struct info;
  // Leaves info.mem null, which jpeg_destroy_decompress checks, so the cleanup after a jump works
  // even if the error struck before libjpeg set up its memory manager.
  std::memset(&info, 0, sizeof info);
  JpegErrorTrap trap;
  info.err = jpeg_std_error(&trap.manager);
  trap.manager.error_exit = jumpOnJpegError;
  trap.manager.emit_message = ignoreJpegMessage;
  trap.manager.output_message = ignoreJpegOutput;
  // Set before jpeg_create_decompress because that call can already raise an error. Any later
  // libjpeg error lands here a second time with a non-zero value.
  if (setjmp(trap.jump) != 0) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  jpeg_create_decompress(&info);
  // The source borrows `bytes` and does not copy them. Empty input is a libjpeg error, and TRUE in
  // the header call makes a stream with tables but no image an error too; both end in the false
  // return above.
  jpeg_mem_src(&info, bytes, size);
  // Reads the markers up to the first scan: no pixel is decoded.
  jpeg_read_header(&info, TRUE);
  facts->width = info.image_width;
  facts->height = info.image_height;
  facts->components = info.num_components;
  facts->precision = info.data_precision;
  facts->colorSpace = info.jpeg_color_space;
  facts->progressive = info.progressive_mode != 0;
  facts->jfif = info.saw_JFIF_marker != 0;
  facts->jfifMajor = info.JFIF_major_version;
  facts->jfifMinor = info.JFIF_minor_version;
  facts->densityUnit = info.density_unit;
  facts->xDensity = info.X_density;
  facts->yDensity = info.Y_density;
  jpeg_destroy_decompress(&info);
  return true;
}

// --- PNG ---------------------------------------------------------------------
// Same arrangement as for JPEG: libpng's error callback jumps back to the
// reader, which keeps no object with a destructor alive meanwhile.

struct PngSource {
  // The bytes are borrowed. readPngBytes keeps offset <= size, so size - offset cannot wrap.
  const std::uint8_t* data;
  std::size_t size;
  std::size_t offset;
  bool armed;  // whether `jump` has been set
  std::jmp_buf jump;
};

[[noreturn]] void jumpOnPngError(png_structp png, png_const_charp) {
  auto* source = static_cast<PngSource*>(png_get_error_ptr(png));
  // Before our jump is set (while libpng builds its own state) its own one
  // is in force.
  if (!source->armed) png_longjmp(png, 1);
  std::longjmp(source->jump, 1);
}
void ignorePngWarning(png_structp, png_const_charp) {}

// libpng expects exactly `count` bytes or an error, so a short remainder cannot be handed over in
// part. png_error does not return: it goes through jumpOnPngError, and the copy below is never
// reached with too large a count.
void readPngBytes(png_structp png, png_bytep out, png_size_t count) {
  auto* source = static_cast<PngSource*>(png_get_io_ptr(png));
  if (count > source->size - source->offset) png_error(png, "truncated");
  std::memcpy(out, source->data + source->offset, count);
  source->offset += count;
}

struct PngFacts {
  png_uint_32 width = 0;
  png_uint_32 height = 0;
  int bitDepth = 0;
  int colorType = 0;
  int interlace = 0;
  bool transparency = false;
  bool physical = false;
  png_uint_32 xPixelsPerUnit = 0;
  png_uint_32 yPixelsPerUnit = 0;
  int physicalUnit = 0;
  std::optional<double> gamma;
  std::optional<int> srgbIntent;
  // Empty, or eight numbers: x and y for the white point, then for red, green and blue.
  std::vector<double> chromaticities;
  std::vector<PngDetails::Text> texts;  // filled after libpng can no longer fail
};

bool scanPng(std::span<const std::uint8_t> bytes, PngFacts* facts) {
  // One object serves both as error pointer and as I/O pointer, which is how the two callbacks
  // find the jump buffer and the read position.
  PngSource source{bytes.data(), bytes.size(), 0, false, {}};
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &source, jumpOnPngError, ignorePngWarning);
  if (png == nullptr) return false;
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    return false;
  }
  // `png` and `info` get their values before this point and are not changed while a jump is still
  // possible, so both are still well defined here after a longjmp.
  if (setjmp(source.jump) != 0) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  source.armed = true;
  // Makes libpng itself raise an error on a larger width or height while it reads the header
  // chunk.
  png_set_user_limits(png, kMaxImageSide, kMaxImageSide);
  png_set_read_fn(png, &source, readPngBytes);
  // Reads the chunks up to the first image data chunk.
  png_read_info(png, info);
  png_get_IHDR(png, info, &facts->width, &facts->height, &facts->bitDepth, &facts->colorType, &facts->interlace,
               nullptr, nullptr);
  facts->transparency = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
  facts->physical = png_get_pHYs(png, info, &facts->xPixelsPerUnit, &facts->yPixelsPerUnit, &facts->physicalUnit) != 0;
  double gamma = 0;
  if (png_get_gAMA(png, info, &gamma) != 0) facts->gamma = gamma;
  int intent = 0;
  if (png_get_sRGB(png, info, &intent) != 0) facts->srgbIntent = intent;
  double white[2], red[2], green[2], blue[2];
  bool chromaticities =
      png_get_cHRM(png, info, &white[0], &white[1], &red[0], &red[1], &green[0], &green[1], &blue[0], &blue[1]) != 0;
  png_textp texts = nullptr;
  int textCount = 0;
  // The array and its strings belong to `info`, so they have to be copied before
  // png_destroy_read_struct. Only text chunks in front of the image data are listed, since reading
  // stopped there.
  png_get_text(png, info, &texts, &textCount);
  // From here on nothing calls into libpng that could jump.
  if (chromaticities)
    facts->chromaticities = {white[0], white[1], red[0], red[1], green[0], green[1], blue[0], blue[1]};
  for (int i = 0; i < textCount; ++i) {
    if (texts[i].key == nullptr || texts[i].text == nullptr) continue;
    // For an iTXt chunk libpng puts the length in itxt_length and leaves text_length at 0; the
    // other text chunks do the reverse.
    facts->texts.push_back({texts[i].key, std::string(texts[i].text, texts[i].itxt_length > 0 ? texts[i].itxt_length
                                                                                              : texts[i].text_length)});
  }
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

// Dots per inch from pixels per metre. The metre count is whole, so a whole
// number of dots per inch comes back within half a pixel per metre of it.
double dpiFromPixelsPerMetre(png_uint_32 perMetre) {
  constexpr double kInchesPerMetre = 0.0254;
  double dpi = perMetre * kInchesPerMetre;
  double whole = std::round(dpi);
  // 11811 per metre gives 299.9994, within 0.0127 of 300, so the result is 300. 2880 gives 73.152,
  // too far from 73 to be mere rounding, and is returned as it is.
  return std::abs(dpi - whole) <= 0.5 * kInchesPerMetre ? whole : dpi;
}

// --- GIF ---------------------------------------------------------------------

struct GifSource {
  const std::uint8_t* data;
  std::size_t size;
  std::size_t offset;
};

// Unlike libpng's callback this one may deliver less than asked: giflib compares the returned
// count with its request and reports the shortfall as a read error.
int readGifBytes(GifFileType* gif, GifByteType* out, int count) {
  auto* source = static_cast<GifSource*>(gif->UserData);
  std::size_t wanted = count < 0 ? 0 : static_cast<std::size_t>(count);
  std::size_t given = std::min(wanted, source->size - source->offset);
  std::memcpy(out, source->data + source->offset, given);
  source->offset += given;
  return static_cast<int>(given);
}

// Owns giflib's decoder state.
class GifReader {
 public:
  // DGifOpen checks the signature and reads the screen descriptor, so get() is null for data that
  // is no GIF. The source is kept by pointer and must outlive this object.
  explicit GifReader(GifSource* source) {
    int error = 0;
    gif_ = DGifOpen(source, readGifBytes, &error);
  }
  GifReader(const GifReader&) = delete;
  GifReader& operator=(const GifReader&) = delete;
  ~GifReader() {
    int error = 0;
    if (gif_ != nullptr) DGifCloseFile(gif_, &error);
  }
  GifFileType* get() const { return gif_; }

 private:
  GifFileType* gif_ = nullptr;
};

// --- HEIF --------------------------------------------------------------------

// Owns a libheif context and the primary image's handle.
class HeifFile {
 public:
  // The file is parsed in place, so `bytes` must stay valid as long as this object lives. Any
  // failure leaves handle() null, the one thing a caller has to check; the destructor copes with a
  // half-built object.
  explicit HeifFile(std::span<const std::uint8_t> bytes) : context_(heif_context_alloc()) {
    if (context_ == nullptr) return;
    heif_context_set_maximum_image_size_limit(context_, static_cast<int>(kMaxImageSide));
    if (heif_context_read_from_memory_without_copy(context_, bytes.data(), bytes.size(), nullptr).code != heif_error_Ok)
      return;
    if (heif_context_get_primary_image_handle(context_, &handle_).code != heif_error_Ok) handle_ = nullptr;
  }
  HeifFile(const HeifFile&) = delete;
  HeifFile& operator=(const HeifFile&) = delete;
  ~HeifFile() {
    if (handle_ != nullptr) heif_image_handle_release(handle_);
    if (context_ != nullptr) heif_context_free(context_);
  }
  heif_image_handle* handle() const { return handle_; }

 private:
  heif_context* context_ = nullptr;
  heif_image_handle* handle_ = nullptr;
};

// The Exif item opens with the big-endian distance from its fifth byte to
// the TIFF header.
std::vector<std::uint8_t> heifExif(heif_image_handle* handle) {
  heif_item_id id = 0;
  // Room for one ID is passed, so only the first Exif block is considered.
  if (heif_image_handle_get_list_of_metadata_block_IDs(handle, "Exif", &id, 1) < 1) return {};
  std::size_t size = heif_image_handle_get_metadata_size(handle, id);
  // Guarantees the four length bytes read below and keeps size - 4 from wrapping.
  if (size < 4) return {};
  std::vector<std::uint8_t> block(size);
  if (heif_image_handle_get_metadata(handle, id, block.data()).code != heif_error_Ok) return {};
  // For a block starting 00 00 00 06 followed by "Exif" and two zero bytes, offset is 6 and the
  // result starts at byte 10, the TIFF header.
  std::uint64_t offset = (std::uint64_t{block[0]} << 24) | (block[1] << 16) | (block[2] << 8) | block[3];
  if (offset > size - 4) return {};
  return std::vector<std::uint8_t>(block.begin() + 4 + static_cast<std::ptrdiff_t>(offset), block.end());
}

std::vector<std::uint8_t> heifIccProfile(heif_image_handle* handle) {
  std::size_t size = heif_image_handle_get_raw_color_profile_size(handle);
  if (size == 0) return {};
  std::vector<std::uint8_t> profile(size);
  if (heif_image_handle_get_raw_color_profile(handle, profile.data()).code != heif_error_Ok) return {};
  return profile;
}

// --- ICC ---------------------------------------------------------------------

// lcms2 gives the text as wide characters; one that no UTF-8 can hold (a
// lone surrogate, a value past U+10FFFF) becomes U+FFFD.
std::string utf8FromWide(std::wstring_view wide) {
  std::string out;
  out.reserve(wide.size());
  for (wchar_t w : wide) {
    // wchar_t may be signed; the conversion turns a negative value into one above 0x10FFFF, so the
    // single upper test catches it as well.
    auto c = static_cast<char32_t>(w);
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
    appendUtf8(out, c);
  }
  return out;
}

// An lcms2 context of the call's own, so that nothing is shared between
// threads, and the profile opened in it.
class IccProfile {
 public:
  explicit IccProfile(std::span<const std::uint8_t> bytes) : context_(cmsCreateContext(nullptr, nullptr)) {
    // lcms2 takes a 32-bit length. A larger block is not opened, rather than being cut to its low
    // 32 bits, and get() stays null.
    if (context_ != nullptr && bytes.size() <= UINT32_MAX)
      profile_ = cmsOpenProfileFromMemTHR(context_, bytes.data(), static_cast<cmsUInt32Number>(bytes.size()));
  }
  IccProfile(const IccProfile&) = delete;
  IccProfile& operator=(const IccProfile&) = delete;
  // The profile lives in the context, so it must be closed first.
  ~IccProfile() {
    if (profile_ != nullptr) cmsCloseProfile(profile_);
    if (context_ != nullptr) cmsDeleteContext(context_);
  }
  cmsHPROFILE get() const { return profile_; }

 private:
  cmsContext context_ = nullptr;
  cmsHPROFILE profile_ = nullptr;
};

}  // namespace

std::optional<ImageHeader> readJpegHeader(std::span<const std::uint8_t> bytes) {
  JpegFacts facts;
  if (!scanJpeg(bytes.data(), static_cast<unsigned long>(bytes.size()), &facts)) return std::nullopt;
  if (!sane(facts.width, facts.height)) return std::nullopt;
  ImageHeader header;
  header.width = facts.width;
  header.height = facts.height;
  header.depth = facts.precision;
  // Files are usually stored as YCbCr or YCCK, which are coded forms of RGB and CMYK and are
  // reported as such. Any other space leaves the colour model as ImageHeader starts it.
  switch (facts.colorSpace) {
    case JCS_GRAYSCALE: header.colorModel = ColorModel::kGray; break;
    case JCS_RGB:
    case JCS_YCbCr: header.colorModel = ColorModel::kRgb; break;
    case JCS_CMYK:
    case JCS_YCCK: header.colorModel = ColorModel::kCmyk; break;
    default: break;
  }
  header.hasAlpha = false;
  JpegDetails details;
  details.progressive = facts.progressive;
  if (facts.jfif) {
    details.jfif =
        JpegDetails::Jfif{facts.jfifMajor, facts.jfifMinor, facts.densityUnit, facts.xDensity, facts.yDensity};
    // Unit 0 gives only the aspect ratio; 1 is dots per inch, 2 per centimetre.
    double perInch = facts.densityUnit == 1 ? 1.0 : facts.densityUnit == 2 ? 2.54 : 0.0;
    // 118 dots per centimetre become 299.72 per inch. When the density is unusable dpi stays
    // unset, and the caller in exiv2_reader.cpp then tries the Exif resolution instead.
    if (perInch > 0 && facts.xDensity > 0 && facts.yDensity > 0) {
      header.dpiWidth = facts.xDensity * perInch;
      header.dpiHeight = facts.yDensity * perInch;
    }
  }
  header.details = details;
  return header;
}

std::optional<ImageHeader> readPngHeader(std::span<const std::uint8_t> bytes) {
  PngFacts facts;
  if (!scanPng(bytes, &facts)) return std::nullopt;
  if (!sane(facts.width, facts.height)) return std::nullopt;
  ImageHeader header;
  header.width = facts.width;
  header.height = facts.height;
  header.depth = facts.bitDepth;
  // Palette images carry the colour bit too, so they count as RGB, while depth remains the bit
  // depth of the palette index.
  header.colorModel = (facts.colorType & PNG_COLOR_MASK_COLOR) != 0 ? ColorModel::kRgb : ColorModel::kGray;
  header.hasAlpha = (facts.colorType & PNG_COLOR_MASK_ALPHA) != 0 || facts.transparency;
  PngDetails details;
  details.interlace = facts.interlace;
  if (facts.physical && facts.physicalUnit == PNG_RESOLUTION_METER) {
    // The raw pair is kept even if one side is 0; dpi needs both to be positive.
    details.pixelsPerMetre.emplace(facts.xPixelsPerUnit, facts.yPixelsPerUnit);
    if (facts.xPixelsPerUnit > 0 && facts.yPixelsPerUnit > 0) {
      header.dpiWidth = dpiFromPixelsPerMetre(facts.xPixelsPerUnit);
      header.dpiHeight = dpiFromPixelsPerMetre(facts.yPixelsPerUnit);
    }
  }
  details.gamma = facts.gamma;
  details.srgbIntent = facts.srgbIntent;
  details.chromaticities = std::move(facts.chromaticities);
  details.texts = std::move(facts.texts);
  header.details = std::move(details);
  return header;
}

std::optional<ImageHeader> readWebpHeader(std::span<const std::uint8_t> bytes) {
  WebPBitstreamFeatures features;
  if (WebPGetFeatures(bytes.data(), bytes.size(), &features) != VP8_STATUS_OK) return std::nullopt;
  // Tested while still signed, before the casts to unsigned below.
  if (features.width <= 0 || features.height <= 0) return std::nullopt;
  ImageHeader header;
  header.width = static_cast<std::uint64_t>(features.width);
  header.height = static_cast<std::uint64_t>(features.height);
  if (!sane(header.width, header.height)) return std::nullopt;
  // WebP holds 8-bit RGB samples, lossy or lossless.
  header.depth = 8;
  header.colorModel = ColorModel::kRgb;
  header.hasAlpha = features.has_alpha != 0;
  return header;
}

std::optional<ImageHeader> readGifHeader(std::span<const std::uint8_t> bytes) {
  // Declared before the reader so that it is destroyed after it; giflib holds a pointer to it.
  GifSource source{bytes.data(), bytes.size(), 0};
  GifReader reader(&source);
  GifFileType* gif = reader.get();
  if (gif == nullptr) return std::nullopt;
  bool transparent = false;
  std::optional<int> delay;
  std::optional<int> loopCount;
  // Walks the records up to the first image descriptor; the extensions in
  // front of it belong to the first image.
  for (bool seenImage = false; !seenImage;) {
    GifRecordType type;
    if (DGifGetRecordType(gif, &type) == GIF_ERROR) return std::nullopt;
    switch (type) {
      case IMAGE_DESC_RECORD_TYPE: seenImage = true; break;
      case EXTENSION_RECORD_TYPE: {
        int code = 0;
        GifByteType* block = nullptr;
        if (DGifGetExtension(gif, &code, &block) == GIF_ERROR) return std::nullopt;
        // The first byte of a block is its length. Testing it for 11 first keeps the comparison
        // inside the block.
        bool netscape = code == APPLICATION_EXT_FUNC_CODE && block != nullptr && block[0] == 11 &&
                        std::memcmp(block + 1, "NETSCAPE2.0", 11) == 0;
        // The first graphics control block wins: once `delay` holds a value, even 0, later ones
        // are passed over.
        if (code == GRAPHICS_EXT_FUNC_CODE && block != nullptr && block[0] >= 4 && !delay) {
          transparent = (block[1] & 0x01) != 0;
          // Little-endian, in hundredths of a second: bytes 0A 00 give 10, a tenth of a second.
          delay = block[2] | (block[3] << 8);
        }
        // The sub-blocks must be read to the terminator, where giflib sets `block` to null;
        // otherwise the next DGifGetRecordType would start in the middle of the extension.
        while (block != nullptr) {
          if (DGifGetExtensionNext(gif, &block) == GIF_ERROR) return std::nullopt;
          // The loop count sits in a sub-block of the NETSCAPE extension whose first data byte is
          // 1: 03 01 05 00 gives 5.
          if (netscape && block != nullptr && block[0] >= 3 && block[1] == 1) loopCount = block[2] | (block[3] << 8);
        }
        break;
      }
      default: return std::nullopt;  // the end with no image at all, or damage
    }
  }
  ImageHeader header;
  // The logical screen, read by DGifOpen, and not the size of the first image, which may cover
  // just part of it.
  header.width = static_cast<std::uint64_t>(gif->SWidth);
  header.height = static_cast<std::uint64_t>(gif->SHeight);
  if (!sane(header.width, header.height)) return std::nullopt;
  // Pixels index a colour table of 8-bit RGB entries.
  header.depth = 8;
  header.colorModel = ColorModel::kRgb;
  header.hasAlpha = transparent;
  header.details = GifDetails{gif->SColorMap != nullptr, delay, loopCount};
  return header;
}

std::optional<HeifHeader> readHeifHeader(std::span<const std::uint8_t> bytes) {
  HeifFile file(bytes);
  heif_image_handle* handle = file.handle();
  if (handle == nullptr) return std::nullopt;
  // The size after the file's own crop and rotation, as a viewer shows it.
  int width = heif_image_handle_get_width(handle);
  int height = heif_image_handle_get_height(handle);
  if (width <= 0 || height <= 0) return std::nullopt;
  HeifHeader heif;
  heif.header.width = static_cast<std::uint64_t>(width);
  heif.header.height = static_cast<std::uint64_t>(height);
  if (!sane(heif.header.width, heif.header.height)) return std::nullopt;
  // libheif gives a negative number when the depth is unknown; the field is then left alone.
  int depth = heif_image_handle_get_luma_bits_per_pixel(handle);
  if (depth > 0) heif.header.depth = depth;
  // Colour samples are coded as YCbCr; a file of luma alone has none.
  if (heif_image_handle_get_chroma_bits_per_pixel(handle) > 0) heif.header.colorModel = ColorModel::kRgb;
  heif.header.hasAlpha = heif_image_handle_has_alpha_channel(handle) != 0;
  // Both are optional extras: a missing or unreadable block comes back empty and does not fail the
  // header.
  heif.exif = heifExif(handle);
  heif.iccProfile = heifIccProfile(handle);
  return heif;
}

std::optional<std::string> iccProfileDescription(std::span<const std::uint8_t> bytes) {
  IccProfile profile(bytes);
  if (profile.get() == nullptr) return std::nullopt;
  // With no buffer, lcms2 returns the size it needs in bytes, not characters; 0 means there is no
  // description.
  cmsUInt32Number needed = cmsGetProfileInfo(profile.get(), cmsInfoDescription, "en", "US", nullptr, 0);
  if (needed == 0) return std::nullopt;
  // The extra element makes up for the division rounding down and leaves room for a terminator, on
  // which the view below depends. Being zero-filled, the buffer reads as empty text if the second
  // call writes nothing.
  std::vector<wchar_t> buffer(needed / sizeof(wchar_t) + 1, L'\0');
  cmsGetProfileInfo(profile.get(), cmsInfoDescription, "en", "US", buffer.data(),
                    static_cast<cmsUInt32Number>(buffer.size() * sizeof(wchar_t)));
  std::wstring_view text(buffer.data());
  if (text.empty()) return std::nullopt;
  return utf8FromWide(text);
}

}  // namespace quorlane::platform
