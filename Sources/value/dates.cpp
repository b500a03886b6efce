// Dates are kept inline in the handle, as the eight bytes of their time.
#include <cstring>

#include "quorlane/Value.h"

namespace quorlane {

Value Value::date(Date d) {
  Value v;
  std::memcpy(v.bytes_, &d.absoluteTime, 8);
  v.tag_ = Tag::kDate;
  return v;
}

}  // namespace quorlane
