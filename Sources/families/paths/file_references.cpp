// File references and paths: any reference a script may hold (a file or
// alias descriptor, a URL, a POSIX path, a path from a home folder, an HFS
// path) as a URL, and a file URL as an HFS path.
#include "core/families.h"
#include "platform/file_paths.h"
#include "platform/file_system.h"
#include "quorlane/TVQFord.h"

namespace quorlane {

// Sorts a script's file reference by kind and turns it into a URL, and converts file URLs back the
// other way. URLFrom tests for a descriptor first, then a URL, then a string, and the first kind
// that matches settles the answer. Strings that begin with neither "~" nor "/" go on to
// TVQ_fordURLFromHFSPath, which scripts can also call directly. In the other direction
// HFSPathFromURL is a fixed choice of HFSPathFromURL_colonForPackages, which also looks at the
// disk. Input that can't be converted gives an empty Value, so callers must test the result before
// using it.
Value TVQFord::URLFrom(const Value& reference) {
  if (const Descriptor* descriptor = reference.ifDescriptor()) {
    switch (descriptor->type()) {
      case kTypeFileUrl: return TVQ_fordURLFromFile(reference);
      case kTypeAlias: return TVQ_fordURLFromAlias(reference);
      // A descriptor of another type stops here and is not tried as a URL or a string below.
      default: return Value();
    }
  }
  // The scheme is not checked, so a web URL passes through too, although HFSPathFromURL would give
  // no value for it.
  if (reference.isUrl()) return reference;
  std::optional<std::string_view> text = reference.ifString();
  if (!text) return Value();
  if (text->starts_with('~')) return Url::fileUrlWithPath(platform::expandTildeInPath(*text));
  // This test must come before the HFS fallback: in "/tmp/a:b" the leading slash settles the kind,
  // and the colon stays part of a name instead of separating two.
  if (text->starts_with('/')) return Url::fileUrlWithPath(*text);
  // The empty string also arrives here, since it starts with neither character, and comes back as
  // no value.
  return TVQ_fordURLFromHFSPath(reference);
}

// With false, a package is written like a file: an existing folder Notes.rtfd gets no trailing
// colon, while an ordinary folder does.
Value TVQFord::HFSPathFromURL(const Value& url) { return HFSPathFromURL_colonForPackages(url, false); }

// Only a file URL has an HFS path; any other value gives no value.
Value TVQFord::HFSPathFromURL_colonForPackages(const Value& url, bool colonForPackages) {
  const Url* file = url.ifUrl();
  // The null test has to stay first, because isFileUrl is called through the same pointer.
  if (file == nullptr || !file->isFileUrl()) return Value();
  std::string path = file->path();
  std::optional<std::string> hfs = platform::hfsPathFromPosixPath(path);
  if (!hfs) return Value();
  // The lookup uses the POSIX path, not the converted one. A missing status is no failure: the HFS
  // path is still returned, just without an added colon.
  std::optional<platform::FileStatus> status = platform::fileStatus(path);
  // The status is tested before it is dereferenced, and isPackage is asked only about a directory
  // when colonForPackages is false. For the folder /usr/share/ with false, isPackage answers no,
  // so the colon is added and the result is "Startup:usr:share:".
  bool addColon = status && status->type == platform::FileType::kDirectory &&
                  (colonForPackages || !platform::isPackage(path, *status));
  // Nothing here checks for a colon already at the end, so the conversion above must return a
  // folder's path without one, or it would be doubled.
  if (addColon) hfs->push_back(':');
  return Value::string(*hfs);
}

// The empty string names no file: no value.
Value TVQFord::TVQ_fordURLFromHFSPath(const Value& hfsPath) {
  // URLFrom passes only strings, but this method is also an operation of its own, so it has to
  // turn away other kinds itself.
  std::optional<std::string_view> text = hfsPath.ifString();
  if (!text) return Value();
  std::optional<platform::PosixTarget> target = platform::posixPathFromHfsPath(*text);
  if (!target) return Value();
  return Url::fileUrlWithPath(target->path, target->isFolder);
}

namespace families {

std::span<const Operation> fileReferences() {
  // The table must be static, because the returned span only points at it and would dangle if the
  // array ended with the call. Each entry ties a method to the description of its arguments and
  // results, so a change in a method's behaviour needs the same change in its text and example
  // here.
  static constexpr Operation kOperations[] = {
      makeOperation<&TVQFord::URLFrom>(
          {.summary = "Turns any file reference a script may hold into a URL.",
           .arguments =
               "reference: a 'furl' or 'alis' descriptor, a URL, or a string: a POSIX path (it begins with \"/\"), "
               "a path from a home folder (\"~\", \"~/Documents\", \"~ann/Documents\"; an unknown user leaves the "
               "string as it is, which then reads as a relative HFS path), or any other string as an HFS path "
               "(\"Startup:usr:share:\"; one with no colon, or with a leading colon, is relative to the current "
               "folder)",
           .result =
               "A URL: a descriptor as fordOut: reads it, a URL itself unchanged whatever its scheme, a path as its "
               "file URL (a folder's URL ends in \"/\"; an HFS path that ends in a colon names a folder). No value for "
               "a descriptor of any other type, a descriptor or path that names nothing (the empty string), and every "
               "other kind: numbers, dates, data, lists, records, the null value, no value.",
           .failures = failures(),
           .example = {R"(["/usr/share/common-licenses/GPL-3"])",
                       R"({"$url":"file:///usr/share/common-licenses/GPL-3"})"}}),
      makeOperation<&TVQFord::HFSPathFromURL>(
          {.summary = "Gives the HFS path of a file URL, marking folders (but not packages) with a trailing colon.",
           .arguments = "url: a file URL",
           .result =
               "The HFS path as a string: \"/\" is the startup volume \"Startup:\", a folder /Volumes/NAME (mounted or "
               "not) and a mount point /media/USER/NAME or /mnt/NAME are volume NAME, names are joined by colons, and "
               "a \":\" inside a name is written \"/\" (and the other way round). A colon is added for an existing "
               "folder (links are not followed) unless it is a package (a folder whose extension is app, appex, "
               "bundle, component, docset, framework, kext, mdimporter, plugin, prefpane, qlgenerator, rtfd, saver, "
               "wdgt or xpc, case ignored); never for a file or a URL that names nothing. No value for anything but a "
               "file URL.",
           .failures = failures(),
           .example = {R"([{"$url":"file:///usr/share/"}])", R"("Startup:usr:share:")"}}),
      makeOperation<&TVQFord::HFSPathFromURL_colonForPackages>(
          {.summary = "Gives the HFS path of a file URL, with a trailing colon for folders, packages as chosen.",
           .arguments =
               "url: a file URL\n"
               "colonForPackages: boolean: true adds the colon to every existing folder, packages (folders named "
               "*.app, *.bundle, *.framework and the like) included; false leaves packages without one, as files "
               "are",
           .result =
               "The HFS path as HFSPathFromURL: writes it (\"Startup:\" for \"/\", volume NAME for /Volumes/NAME and "
               "mount points /media/USER/NAME and /mnt/NAME), with a colon added for a folder as colonForPackages "
               "says; never for a file or a URL that names nothing. No value for anything but a file URL.",
           .failures = failures(),
           .example = {R"([{"$url":"file:///usr/"},true])", R"("Startup:usr:")"}}),
      makeOperation<&TVQFord::TVQ_fordURLFromHFSPath>(
          {.summary = "Turns an HFS path into a file URL.",
           .arguments =
               "hfsPath: a string: a volume name and then folder and file names, each after a colon "
               "(\"Startup:usr:share:\"); \"Startup\" is \"/\", any other volume NAME is /Volumes/NAME when that "
               "folder exists, else the first mount point /media/USER/NAME (the current user's first) or /mnt/NAME, "
               "else /Volumes/NAME; a \"/\" in a name is a \":\" in the POSIX name; a trailing colon marks a "
               "folder; a path with no colon (\"Backup\") or a leading colon is relative to the current folder, and "
               "\"::\" steps up one folder",
           .result = "The file URL of that path, ending in \"/\" for a folder; no value for the empty string and for "
                     "anything that is not a string.",
           .failures = failures(),
           .example = {R"(["Startup:usr:share:"])", R"({"$url":"file:///usr/share/"})"}}),
  };
  return kOperations;
}

}  // namespace families

}  // namespace quorlane
