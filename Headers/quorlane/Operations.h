// The registry: every operation of TVQFord under its selector, with the kinds
// of its arguments and result, callable with arguments chosen at run time.
// The scripting host finds operations here, and so can any embedding program.
#ifndef QUORLANE_OPERATIONS_H
#define QUORLANE_OPERATIONS_H

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>

#include "quorlane/Error.h"
#include "quorlane/Value.h"

namespace quorlane {

enum class ArgumentKind : std::uint8_t { kValue, kInteger, kUnsignedInteger, kBoolean };
enum class ResultKind : std::uint8_t { kValue, kBoolean, kNothing };

std::string_view toString(ArgumentKind kind);
std::string_view toString(ResultKind kind);

// One argument as the caller supplies it, in the form its kind names.
using Argument = std::variant<Value, std::int64_t, std::uint64_t, bool>;

struct Operation {
  std::string_view selector;
  std::span<const ArgumentKind> arguments;
  bool takesErrorSlot = false;
  ResultKind result = ResultKind::kValue;
  // Calls the operation. `arguments` must match `this->arguments` in count
  // and kind. A boolean result comes back as a boolean number, nothing as no
  // value.
  Value (*invoke)(std::span<const Argument> arguments, Error* slot) = nullptr;
};

// Every operation, family by family.
std::span<const Operation> operations();
// The operation with this selector, or null.
const Operation* findOperation(std::string_view selector);

namespace detail {

template <typename T>
constexpr ArgumentKind argumentKindOf() {
  using U = std::remove_cvref_t<T>;
  if constexpr (std::is_same_v<U, std::int64_t>)
    return ArgumentKind::kInteger;
  else if constexpr (std::is_same_v<U, std::uint64_t>)
    return ArgumentKind::kUnsignedInteger;
  else if constexpr (std::is_same_v<U, bool>)
    return ArgumentKind::kBoolean;
  else
    return ArgumentKind::kValue;  // Value, or a list target built from one
}

template <typename T>
inline constexpr bool kIsErrorSlot = std::is_same_v<T, Error*>;

// The list that a target-list parameter starts from; the caller's list is
// copied into a builder, since a Value is never changed.
struct TargetList {
  ListBuilder builder;
  explicit TargetList(const Value& start) {
    if (const List* list = start.ifList()) builder.append(list->items());
  }
};

template <typename T>
decltype(auto) unpackArgument(const Argument& argument) {
  using U = std::remove_cvref_t<T>;
  if constexpr (std::is_same_v<U, ListBuilder>)
    return TargetList(std::get<Value>(argument));
  else if constexpr (std::is_same_v<U, Error*>)
    return static_cast<Error*>(nullptr);
  else
    return std::get<U>(argument);
}

template <typename T>
decltype(auto) pass(T&& unpacked) {
  if constexpr (std::is_same_v<std::remove_cvref_t<T>, TargetList>)
    return (unpacked.builder);
  else
    return std::forward<T>(unpacked);
}

template <auto Function>
struct OperationTraits;

template <typename R, typename... Params, R (*Function)(Params...)>
struct OperationTraits<Function> {
  static constexpr bool kHasSlot = (kIsErrorSlot<Params> || ...);
  static constexpr std::size_t kArgumentCount = sizeof...(Params) - (kHasSlot ? 1 : 0);

  static constexpr auto kinds() {
    std::array<ArgumentKind, kArgumentCount> kinds{};
    std::size_t i = 0;
    ((kIsErrorSlot<Params> ? void() : void(kinds[i++] = argumentKindOf<Params>())), ...);
    return kinds;
  }
  static constexpr std::array<ArgumentKind, kArgumentCount> kKinds = kinds();

  static constexpr ResultKind result() {
    if constexpr (std::is_void_v<R>)
      return ResultKind::kNothing;
    else if constexpr (std::is_same_v<R, bool>)
      return ResultKind::kBoolean;
    else
      return ResultKind::kValue;
  }

  template <std::size_t... I>
  static Value call([[maybe_unused]] std::span<const Argument> arguments, [[maybe_unused]] Error* slot,
                    std::index_sequence<I...>) {
    // The error slot, when there is one, is always the last parameter.
    auto unpacked =
        std::tuple<decltype(unpackArgument<Params>(std::declval<const Argument&>()))...>{[&]() -> decltype(auto) {
          if constexpr (kIsErrorSlot<Params>)
            return static_cast<Error*>(slot);
          else
            return unpackArgument<Params>(arguments[I]);
        }()...};
    if constexpr (std::is_void_v<R>) {
      Function(pass(std::get<I>(unpacked))...);
      return Value();
    } else if constexpr (std::is_same_v<R, bool>) {
      return Value::boolean(Function(pass(std::get<I>(unpacked))...));
    } else {
      return Function(pass(std::get<I>(unpacked))...);
    }
  }

  static Value invoke(std::span<const Argument> arguments, Error* slot) {
    return call(arguments, slot, std::index_sequence_for<Params...>{});
  }
};

}  // namespace detail

// The registry entry of a class operation: `makeOperation<&TVQFord::fordIn>("fordIn:")`.
template <auto Function>
constexpr Operation makeOperation(std::string_view selector) {
  using Traits = detail::OperationTraits<Function>;
  return Operation{selector, Traits::kKinds, Traits::kHasSlot, Traits::result(), &Traits::invoke};
}

}  // namespace quorlane

#endif  // QUORLANE_OPERATIONS_H
