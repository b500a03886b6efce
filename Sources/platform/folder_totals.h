// The sizes of everything below a folder, added up fast: directory entries
// are read in large batches (getdents64) and each item is looked at with
// statx relative to its open folder, so no path is resolved twice.
#ifndef QUORLANE_PLATFORM_FOLDER_TOTALS_H
#define QUORLANE_PLATFORM_FOLDER_TOTALS_H

#include <cstdint>
#include <optional>
#include <string>

namespace quorlane::platform {

struct FolderTotals {
  std::uint64_t size = 0;            // bytes of every item that is not a folder
  std::uint64_t allocatedBytes = 0;  // their blocks × 512
};

// Every item below the folder at every depth, hidden items and package
// contents included. Folders themselves add nothing; a symbolic link adds
// its own size and is never followed; a subfolder that cannot be opened is
// skipped, and an item that vanishes while we look adds nothing. The folder
// itself must be a folder, not a link to one: otherwise, or when it cannot
// be opened, nothing.
std::optional<FolderTotals> folderTotals(const std::string& path);

}  // namespace quorlane::platform

#endif  // QUORLANE_PLATFORM_FOLDER_TOTALS_H
