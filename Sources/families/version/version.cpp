// The library's version and header, found through the installed bundle.
#include <optional>
#include <string>

#include "core/families.h"
#include "platform/system_services.h"
#include "quorlane/TVQFord.h"

namespace quorlane {

namespace {

// Searches the Library folders for an installed framework bundle and builds two operations on what
// it finds: a text naming the class and version, and a request to open the bundle's header. Both
// begin with the same search and take the bundle as a file URL, or no value when there is none.
// Nothing found is kept between calls, so each call searches again. The table at the end exposes
// both as operations.
constexpr std::string_view kClassName = "TVQFord";
// Relative, with no leading slash: joinPath adds a slash only after the folder, so one here would
// be doubled.
constexpr std::string_view kBundleInLibrary = "Frameworks/Quorlane.framework";
constexpr std::string_view kVersionKey = "CFBundleShortVersionString";
constexpr std::string_view kHeaderInBundle = "Headers/TVQFord.h";
// What the platform's string formatting writes for a missing object.
constexpr std::string_view kMissingObjectText = "(null)";

// Takes the folder by value and extends that copy. "/Library" and "/Library/" both give
// "/Library/Frameworks/Quorlane.framework"; an empty folder gives a path from the root.
std::string joinPath(std::string folder, std::string_view component) {
  if (folder.empty() || folder.back() != '/') folder.push_back('/');
  folder.append(component);
  return folder;
}

// The bundle's file URL in the first Library folder that holds one.
Value findFramework() {
  const platform::SystemServices& system = platform::systemServices();
  // The order of the folders decides which bundle wins. Only the path's existence is tested, not
  // what it holds.
  for (const std::string& library : system.libraryFolders()) {
    std::string candidate = joinPath(library, kBundleInLibrary);
    if (system.fileExists(candidate)) return Url::fileUrlWithPath(candidate);
  }
  return Value();
}

}  // namespace

Value TVQFord::description() {
  Value framework = findFramework();
  const Url* url = framework.ifUrl();
  if (url == nullptr) return Value::string(kClassName);
  std::optional<std::string> version =
      platform::propertyListString(joinPath(url->path(), "Resources/Info.plist"), std::string(kVersionKey));
  std::string text(kClassName);
  text.push_back(' ');
  // Tests whether a version was read, not whether it has text: an empty one leaves "TVQFord" and
  // the space.
  text.append(version ? *version : std::string(kMissingObjectText));
  return Value::string(text);
}

void TVQFord::openHeaderFile() {
  Value framework = findFramework();
  const Url* url = framework.ifUrl();
  if (url == nullptr) return;
  Value header = url->appendingPathComponent(kHeaderInBundle);
  // Without a URL for the header, nothing is opened and the caller is not told.
  if (const Url* headerUrl = header.ifUrl())
    platform::systemServices().openUrl(std::string(headerUrl->absoluteString()));
}

namespace families {

std::span<const Operation> version() {
  // Static because the returned span only refers to the array, which must outlive the call.
  static constexpr Operation kOperations[] = {
      makeOperation<&TVQFord::description>(
          {.summary = "Names the class, with the version of the installed bundle.",
           .arguments = "",
           .result =
               "\"TVQFord\", then a space and the CFBundleShortVersionString of the bundle's Resources/Info.plist when "
               "Frameworks/Quorlane.framework is found in a Library folder (the first of ~/Library, /Library, "
               "/Network/Library and /System/Library that holds one); \"(null)\" in place of the version when that "
               "bundle has none. \"TVQFord\" alone when no bundle is installed, as on the machine of the example.",
           .failures = failures(),
           .example = {R"([])", R"("TVQFord")", ExampleCheck::kMachineDependent}}),
      makeOperation<&TVQFord::openHeaderFile>(
          {.summary = "Opens the installed bundle's header TVQFord.h in the desktop's application for it.",
           .arguments = "",
           .result =
               "Nothing; hands Headers/TVQFord.h of the first installed bundle (found as description finds it) to "
               "xdg-open, without waiting for it and without checking that the header exists. Does nothing when no "
               "bundle is installed.",
           .failures = failures(),
           .example = {R"([])", R"({"$nothing":true})"}}),
  };
  return kOperations;
}

}  // namespace families

}  // namespace quorlane
