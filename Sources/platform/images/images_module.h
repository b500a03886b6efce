// The table of the images module: exiv2 and the codecs (libjpeg, libpng,
// libwebp, giflib, libheif, lcms2), which are slow to load.
#ifndef QUORLANE_PLATFORM_IMAGES_IMAGES_MODULE_H
#define QUORLANE_PLATFORM_IMAGES_IMAGES_MODULE_H

#include <cstdint>
#include <span>

#include "platform/image_properties.h"
#include "platform/module_loader.h"

namespace quorlane::platform {

struct ImagesModule {
  ModuleHeader header;
  // What the bytes of a mapped image file hold, with their tags handed to
  // `tags` (readImageProperties without the opening). Never throws.
  ImageRead (*readImage)(std::span<const std::uint8_t> bytes, TagReceiver& tags);
};

}  // namespace quorlane::platform

QUORLANE_MODULE_ENTRY const quorlane::platform::ModuleHeader* quorlane_module_images();

#endif  // QUORLANE_PLATFORM_IMAGES_IMAGES_MODULE_H
