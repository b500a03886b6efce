// The thread count of the parallel passes, for programs that link the
// library and want to match it (the host reads large files with as many).
#include "quorlane/Operations.h"
#include "support/parallel.h"

namespace quorlane {

std::size_t parallelThreadCount() { return workerThreadCount(); }

}  // namespace quorlane
