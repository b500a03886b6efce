// The test seam of a process-wide service: the system's own implementation
// unless a test has put another in place for a scope.
#ifndef QUORLANE_SUPPORT_SCOPED_OVERRIDE_H
#define QUORLANE_SUPPORT_SCOPED_OVERRIDE_H

#include <atomic>

namespace quorlane {

// The replacement in force for `Service`, or nullptr. Each service declares
// and defines its own specialization beside its implementation.
template <typename Service>
std::atomic<const Service*>& overrideSlot();

// The service in force: the replacement when there is one, else `system`.
template <typename Service>
const Service& serviceInForce(const Service& system) {
  const Service* replacement = overrideSlot<Service>().load(std::memory_order_acquire);
  return replacement != nullptr ? *replacement : system;
}

// Puts `replacement` in place for the lifetime of the object and restores
// what was there before. For tests: not meant to be used while other threads
// call the library.
template <typename Service>
class ScopedOverride {
 public:
  explicit ScopedOverride(const Service& replacement)
      : previous_(overrideSlot<Service>().exchange(&replacement, std::memory_order_acq_rel)) {}
  ~ScopedOverride() { overrideSlot<Service>().store(previous_, std::memory_order_release); }
  ScopedOverride(const ScopedOverride&) = delete;
  ScopedOverride& operator=(const ScopedOverride&) = delete;

 private:
  const Service* previous_;
};

}  // namespace quorlane

#endif  // QUORLANE_SUPPORT_SCOPED_OVERRIDE_H
