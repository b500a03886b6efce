// Operations of this family are registered here as they are built.
#include "bridge/families.h"

namespace quorlane::families {

std::span<const Operation> clicks() { return {}; }

}  // namespace quorlane::families
