// Alias descriptors: until file references can read alias records, an
// alias converts to no value.
#include "TVQFord.h"

namespace quorlane {

Value TVQFord::TVQ_fordURLFromAlias(const Value& descriptor) { return Value(); }

}  // namespace quorlane
