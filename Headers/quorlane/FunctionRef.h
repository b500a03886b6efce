// A reference to a callable, for functions that call back before they
// return: unlike std::function it neither copies nor allocates. It refers to
// the callable it was made from, so it must not outlive it; take one as a
// parameter, never keep one.
#ifndef QUORLANE_FUNCTION_REF_H
#define QUORLANE_FUNCTION_REF_H

#include <cstdint>
#include <memory>
#include <type_traits>
#include <utility>

namespace quorlane {

template <typename Signature>
class FunctionRef;

template <typename Result, typename... Args>
class FunctionRef<Result(Args...)> {
 public:
  // Implicit, so that a lambda passes straight to the parameter. Never
  // chosen over copying another FunctionRef.
  template <typename Callable,
            typename = std::enable_if_t<!std::is_same_v<std::remove_cvref_t<Callable>, FunctionRef> &&
                                        std::is_invocable_r_v<Result, Callable&, Args...>>>
  FunctionRef(Callable&& callable) noexcept
      : callable_(reinterpret_cast<std::intptr_t>(std::addressof(callable))),
        call_(&callThrough<std::remove_reference_t<Callable>>) {}

  Result operator()(Args... args) const { return call_(callable_, std::forward<Args>(args)...); }

 private:
  template <typename Callable>
  static Result callThrough(std::intptr_t callable, Args... args) {
    return (*reinterpret_cast<Callable*>(callable))(std::forward<Args>(args)...);
  }

  // An integer rather than void*, so that a plain function may be referred
  // to as well as an object.
  std::intptr_t callable_;
  Result (*call_)(std::intptr_t callable, Args... args);
};

}  // namespace quorlane

#endif  // QUORLANE_FUNCTION_REF_H
