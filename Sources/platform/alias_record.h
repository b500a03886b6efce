// Reading the target of a classic alias record (the data of an 'alis'
// descriptor) from the record's own path fields.
#ifndef QUORLANE_PLATFORM_ALIAS_RECORD_H
#define QUORLANE_PLATFORM_ALIAS_RECORD_H

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "platform/file_paths.h"

namespace quorlane::platform {

// The layout read here, all numbers big-endian:
//   0  creator type (4)      4  record size (2)      6  version (2), 2
//   8  kind (2): 0 file, 1 folder
//  10  volume name, then dates, identifiers and the file name, to
// 150  tagged fields: tag (2, signed), length (2), bytes padded to an even
//      count; tag -1 ends the list.
// Tags used: 2 the HFS path (Roman 8-bit encoding), 18 the POSIX path inside the
// volume (UTF-8), 19 the volume's mount point (UTF-8).
inline constexpr std::size_t kAliasHeaderSize = 150;
inline constexpr std::int16_t kAliasTagHfsPath = 2;
inline constexpr std::int16_t kAliasTagPosixPath = 18;
inline constexpr std::int16_t kAliasTagMountPoint = 19;
inline constexpr std::int16_t kAliasTagEnd = -1;

// The absolute POSIX path that the record names: the mount point joined
// with the POSIX path when the record has a POSIX path, else its HFS path
// converted. Nothing for a record that is malformed (a size or a field that
// runs past the data, an unknown version) or that holds neither path. Never
// reads past `record`.
std::optional<PosixTarget> aliasRecordTarget(std::span<const std::uint8_t> record,
                                             const VolumeLayout& layout = systemVolumeLayout());

}  // namespace quorlane::platform

#endif  // QUORLANE_PLATFORM_ALIAS_RECORD_H
