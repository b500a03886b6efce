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
#include "quorlane/Export.h"
#include "quorlane/Value.h"

namespace quorlane {

enum class ArgumentKind : std::uint8_t { kValue, kInteger, kUnsignedInteger, kBoolean };
enum class ResultKind : std::uint8_t { kValue, kBoolean, kNothing };

QUORLANE_API std::string_view toString(ArgumentKind kind);
QUORLANE_API std::string_view toString(ResultKind kind);

// One argument as the caller supplies it, in the form its kind names.
using Argument = std::variant<Value, std::int64_t, std::uint64_t, bool>;

// How the reference checks an operation's example: exactly; only that the
// call succeeds with a result of the documented kind, where the answer
// depends on the machine (the user's zone, the installed bundle); or exactly
// with no display, for operations that act on the screen.
enum class ExampleCheck : std::uint8_t { kExact, kMachineDependent, kNeedsDisplay };

struct OperationExample {
  // A JSON array with one element for each argument, in keyword order: the
  // host gets each element as one JSON argument.
  std::string_view arguments;
  // The host's output line for those arguments.
  std::string_view result;
  ExampleCheck check = ExampleCheck::kExact;
};

// The messages an operation can store in its error slot, in the order in
// which it tests for them.
struct FailureList {
  std::array<Message, 8> messages{};
  std::uint8_t count = 0;
  constexpr std::span<const Message> all() const { return {messages.data(), count}; }
};

template <typename... Messages>
constexpr FailureList failures(Messages... messages) {
  static_assert(sizeof...(Messages) <= 8, "an operation fails in at most eight ways");
  return FailureList{{messages...}, static_cast<std::uint8_t>(sizeof...(Messages))};
}

// What a user reads about an operation. The host's help, the reference and
// the bindings' docstrings are all made from these fields.
struct OperationDoc {
  std::string_view summary;    // one line
  std::string_view arguments;  // one line per argument: "name: what it is"
  std::string_view result;     // what comes back, bad input included
  FailureList failures;
  OperationExample example;
};

struct Operation {
  std::string_view selector;
  std::span<const ArgumentKind> arguments;
  bool takesErrorSlot = false;
  ResultKind result = ResultKind::kValue;
  // Calls the operation. `arguments` must match `this->arguments` in count
  // and kind. A boolean result comes back as a boolean number, nothing as no
  // value.
  Value (*invoke)(std::span<const Argument> arguments, Error* slot) = nullptr;
  OperationDoc doc;
  // The family the operation belongs to, as a user reads it ("Delimited
  // text"): the registry fills it in, so a family's own table leaves it out.
  std::string_view family;
};

// Every operation, family by family.
QUORLANE_API std::span<const Operation> operations();
// The operation with this selector, or null.
QUORLANE_API const Operation* findOperation(std::string_view selector);

// How many threads the large passes (reading CSV and JSON, writing JSON,
// sorting rows) may use: QUORLANE_THREADS when it names a positive number,
// else the machine's cores. Read once per process.
QUORLANE_API std::size_t parallelThreadCount();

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

// The list that a target-list parameter starts from: the caller's list is
// copied into a builder, since a Value is never changed (any other value
// starts a list of that one item, no value an empty one). The filled list is
// the call's result, since a caller at run time has no other way to see it.
struct TargetList {
  ListBuilder builder;
  explicit TargetList(const Value& start) {
    if (const List* list = start.ifList())
      builder.append(list->items());
    else if (!start.isNothing())
      builder.append(start);
  }
};

template <typename T>
inline constexpr bool kIsTargetList = std::is_same_v<std::remove_cvref_t<T>, ListBuilder>;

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
  static constexpr bool kFillsList = (kIsTargetList<Params> || ...);
  static constexpr std::size_t kArgumentCount = sizeof...(Params) - (kHasSlot ? 1 : 0);

  static constexpr auto kinds() {
    std::array<ArgumentKind, kArgumentCount> kinds{};
    std::size_t i = 0;
    ((kIsErrorSlot<Params> ? void() : void(kinds[i++] = argumentKindOf<Params>())), ...);
    return kinds;
  }
  static constexpr std::array<ArgumentKind, kArgumentCount> kKinds = kinds();

  static constexpr ResultKind result() {
    if constexpr (std::is_void_v<R> && !kFillsList)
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
      Value filled;
      auto takeFilled = [&filled](auto& element) {
        if constexpr (std::is_same_v<std::remove_cvref_t<decltype(element)>, TargetList>)
          filled = element.builder.build();
      };
      (takeFilled(std::get<I>(unpacked)), ...);
      return filled;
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

// The function's own name, read from the compiler's name of this template
// instance ("... F = &TVQFord::fordIn_options]" or "... F = TVQFord::...;").
template <auto Function>
constexpr std::string_view functionName() {
  constexpr std::string_view kClass = "TVQFord::";
  std::string_view pretty = __PRETTY_FUNCTION__;
  std::size_t start = pretty.find(kClass) + kClass.size();
  std::size_t end = start;
  auto isNameCharacter = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
  };
  while (end < pretty.size() && isNameCharacter(pretty[end])) ++end;
  return pretty.substr(start, end - start);
}

// The selector of a class operation, from its C++ name by the naming rule
// run backwards: an operation that takes arguments turns every `_` after the
// `TVQ_` prefix into `:` and ends with `:`; one without keeps its name.
template <auto Function, std::size_t ParameterCount>
struct SelectorOf {
  static constexpr std::string_view kName = functionName<Function>();
  static constexpr std::size_t kSize = kName.size() + (ParameterCount > 0 ? 1 : 0);
  static constexpr std::array<char, kSize> kText = [] {
    std::array<char, kSize> text{};
    std::size_t prefix = kName.starts_with("TVQ_") ? 4 : 0;
    for (std::size_t i = 0; i < kName.size(); ++i)
      text[i] = (ParameterCount > 0 && i >= prefix && kName[i] == '_') ? ':' : kName[i];
    if (ParameterCount > 0) text[kSize - 1] = ':';
    return text;
  }();
  static constexpr std::string_view kSelector{kText.data(), kSize};
};

template <typename R, typename... Params>
constexpr std::size_t parameterCount(R (*)(Params...)) {
  return sizeof...(Params);
}

}  // namespace detail

// The selector of `Function`, made from its name at compile time:
// `selectorOf<&TVQFord::fordIn_options>()` is "fordIn:options:".
template <auto Function>
constexpr std::string_view selectorOf() {
  return detail::SelectorOf<Function, detail::parameterCount(Function)>::kSelector;
}

// The registry entry of a class operation, with its selector made from its
// name: `makeOperation<&TVQFord::fordIn>({.summary = ...})`.
template <auto Function>
constexpr Operation makeOperation(OperationDoc doc) {
  using Traits = detail::OperationTraits<Function>;
  return Operation{
      selectorOf<Function>(), Traits::kKinds, Traits::kHasSlot, Traits::result(), &Traits::invoke, doc, {}};
}

}  // namespace quorlane

#endif  // QUORLANE_OPERATIONS_H
