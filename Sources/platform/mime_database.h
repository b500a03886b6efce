// The shared MIME database (shared-mime-info, /usr/share/mime): which type a
// file is, by its name (globs2) and, where the name does not settle it, by
// its first bytes (magic); and the type's description (its comment).
// Nothing is kept between calls: each lookup reads the database files again.
#ifndef QUORLANE_PLATFORM_MIME_DATABASE_H
#define QUORLANE_PLATFORM_MIME_DATABASE_H

#include <optional>
#include <string>
#include <string_view>

#include "platform/file_system.h"

namespace quorlane::platform {

inline constexpr std::string_view kMimeDatabaseFolder = "/usr/share/mime";

// The MIME type of the item at `path` whose status is `status`: the inode
// types for folders, links and devices, else by name, then content, then
// "text/plain" or "application/octet-stream" by a look at the bytes.
std::string mimeTypeOf(const std::string& path, const FileStatus& status,
                       std::string_view database = kMimeDatabaseFolder);

// The type's comment in the database's own language (the one without a
// language attribute), or nothing when the database does not describe it.
std::optional<std::string> mimeTypeComment(std::string_view type, std::string_view database = kMimeDatabaseFolder);

}  // namespace quorlane::platform

#endif  // QUORLANE_PLATFORM_MIME_DATABASE_H
