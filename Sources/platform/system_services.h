// What the library asks of the system about itself: where Library folders
// are, whether a path exists, and the desktop's opener. Tests put their own
// services in place with `ScopedSystemServices`.
#ifndef QUORLANE_PLATFORM_SYSTEM_SERVICES_H
#define QUORLANE_PLATFORM_SYSTEM_SERVICES_H

#include <optional>
#include <string>
#include <vector>

#include "support/scoped_override.h"

namespace quorlane::platform {
class SystemServices;
}  // namespace quorlane::platform

namespace quorlane {
template <>
std::atomic<const platform::SystemServices*>& overrideSlot<platform::SystemServices>();
}  // namespace quorlane

namespace quorlane::platform {

class SystemServices {
 public:
  virtual ~SystemServices() = default;
  // The Library folders of every domain, in search order: the user's (the
  // home folder's Library, home from the password database), the local one
  // (/Library), the network's (/Network/Library), the system's
  // (/System/Library).
  virtual std::vector<std::string> libraryFolders() const;
  virtual bool fileExists(const std::string& path) const;
  // Hands the URL to the desktop's opener (xdg-open), started directly with
  // an argument vector and not waited for.
  virtual void openUrl(const std::string& url) const;
};

// The services in force: the system's own unless a test has put others in
// place.
const SystemServices& systemServices();

// Puts other services in place for a scope, for tests.
using ScopedSystemServices = ScopedOverride<SystemServices>;

// The home folder of the user running the process, from the password
// database.
std::string homeFolder();

// A string value of a property list file (Info.plist), or nothing when the
// file cannot be read or has no string under the key.
std::optional<std::string> propertyListString(const std::string& path, const std::string& key);

}  // namespace quorlane::platform

#endif  // QUORLANE_PLATFORM_SYSTEM_SERVICES_H
