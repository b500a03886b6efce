// The table of the mime module: the shared MIME database through GLib's
// GIO, which loads GLib, GObject, GModule, libmount and libselinux.
#ifndef QUORLANE_PLATFORM_MIME_MIME_MODULE_H
#define QUORLANE_PLATFORM_MIME_MIME_MODULE_H

#include <string>

#include "platform/module_loader.h"

namespace quorlane::platform {

struct MimeModule {
  ModuleHeader header;
  // GIO's guess of a content type from a file name and, when `content` is
  // not null, the file's first bytes; `uncertain` (may be null) says
  // whether the guess needs the content.
  std::string (*guessContentType)(const std::string& name, const std::string* content, bool* uncertain);
  // The type's description in the user's language.
  std::string (*describeContentType)(const std::string& type);
};

}  // namespace quorlane::platform

QUORLANE_MODULE_ENTRY const quorlane::platform::ModuleHeader* quorlane_module_mime();

#endif  // QUORLANE_PLATFORM_MIME_MIME_MODULE_H
