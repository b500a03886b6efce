// The modules linked into the static library that the tests, benchmarks and
// fuzzers use: their entry points are taken directly, with no file to find.
#include <string>

#include "platform/crypto/crypto_module.h"
#include "platform/desktop/desktop_module.h"
#include "platform/images/images_module.h"
#include "platform/mime/mime_module.h"
#include "platform/module_loader.h"
#include "platform/unicode/unicode_module.h"

namespace quorlane::platform {

ModuleEntry findModuleEntry(const std::string& name, std::string& problem) {
  if (name == "crypto") return &quorlane_module_crypto;
  if (name == "desktop") return &quorlane_module_desktop;
  if (name == "images") return &quorlane_module_images;
  if (name == "mime") return &quorlane_module_mime;
  if (name == "unicode") return &quorlane_module_unicode;
  problem = "no module of that name is linked";
  return nullptr;
}

}  // namespace quorlane::platform
