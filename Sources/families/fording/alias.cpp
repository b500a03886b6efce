// Alias descriptors: an 'alis' descriptor's alias record names its file by
// the paths it carries, which we read ourselves (there is no alias service
// on this platform to coerce it to a file URL).
#include "platform/alias_record.h"
#include "quorlane/TVQFord.h"

namespace quorlane {

// A 'furl' descriptor coerces to itself; any other bytes are read as an
// alias record, and a record that names no path gives no value.
Value TVQFord::TVQ_fordURLFromAlias(const Value& descriptor) {
  const Descriptor* alias = descriptor.ifDescriptor();
  if (alias == nullptr) return Value();
  if (alias->type() == kTypeFileUrl) return TVQ_fordURLFromFile(descriptor);
  std::optional<platform::PosixTarget> target = platform::aliasRecordTarget(alias->bytes());
  if (!target) return Value();
  return Url::fileUrlWithPath(target->path, target->isFolder);
}

}  // namespace quorlane
