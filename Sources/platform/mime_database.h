// The type of a file's content as the desktop names it, from the system's
// shared MIME database through GLib's GIO: its compiled mime.cache, aliases
// and subclasses, in every data folder (XDG_DATA_HOME, then XDG_DATA_DIRS).
// Descriptions come in the user's language, as GIO picks it from LANGUAGE,
// LC_ALL, LC_MESSAGES and LANG. GIO keeps the database mapped between calls
// and reads it again when its files change.
#ifndef QUORLANE_PLATFORM_MIME_DATABASE_H
#define QUORLANE_PLATFORM_MIME_DATABASE_H

#include <string>
#include <string_view>

#include "platform/file_system.h"

namespace quorlane::platform {

// The content type (a MIME type) of the item at `path` whose status is
// `status`, decided as the desktop's file information decides it: the inode
// types for folders, links (never followed), devices, FIFOs and sockets;
// "text/plain" for an empty file, so that a new file opens as text; else
// GIO's guess from the name, and, when the name leaves it uncertain, from
// the name and the first bytes of the file too. Reading those bytes leaves
// the file's access date alone where we may ask that.
std::string contentTypeOf(const std::string& path, const FileStatus& status);

// The type's description as file managers show it, in the user's language;
// for a type that the database does not describe, GIO's own wording of one.
std::string contentTypeDescription(const std::string& type);

}  // namespace quorlane::platform

#endif  // QUORLANE_PLATFORM_MIME_DATABASE_H
