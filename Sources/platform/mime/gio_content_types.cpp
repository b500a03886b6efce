// The mime module: content types and their descriptions from GIO.
#include <memory>
#include <string>

#include <gio/gio.h>

#include "platform/mime/mime_module.h"

namespace quorlane::platform::mime {

namespace {

struct GFreeDeleter {
  void operator()(gchar* text) const { g_free(text); }
};
using OwnedText = std::unique_ptr<gchar, GFreeDeleter>;

// Takes ownership of the string GLib allocated: the bytes are copied out and the owner frees the
// original on return, even if the copy throws. Null gives an empty string.
std::string taken(gchar* text) {
  OwnedText owner(text);
  return owner ? std::string(owner.get()) : std::string();
}

std::string guessContentType(const std::string& name, const std::string* content, bool* uncertain) {
  gboolean unsure = FALSE;
  // Null content becomes a null pointer with size 0, so GIO judges by the name alone.
  const auto* bytes = content != nullptr ? reinterpret_cast<const guchar*>(content->data()) : nullptr;
  std::size_t size = content != nullptr ? content->size() : 0;
  std::string type = taken(g_content_type_guess(name.c_str(), bytes, size, &unsure));
  if (uncertain != nullptr) *uncertain = unsure != FALSE;
  return type;
}

std::string describeContentType(const std::string& type) { return taken(g_content_type_get_description(type.c_str())); }

}  // namespace

}  // namespace quorlane::platform::mime

QUORLANE_MODULE_ENTRY const quorlane::platform::ModuleHeader* quorlane_module_mime() {
  using namespace quorlane::platform;
  // Static, because callers keep the returned pointer. The header must stay the first member,
  // since loadModuleTable casts its address back to the whole table.
  static constexpr MimeModule kTable{
      {kModuleStamp, sizeof(MimeModule)}, &mime::guessContentType, &mime::describeContentType};
  return &kTable.header;
}
