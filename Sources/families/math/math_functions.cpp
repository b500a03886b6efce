// Elementwise math functions: one routine that applies a function of the C
// math library to a number or to every item of a list, and the fourteen
// operations that hand it their function.
#include <cmath>

#include "quorlane/TVQFord.h"
#include "core/families.h"

namespace quorlane {

namespace {

using RealFunction = double (*)(double);

// NaN, from outside the function's domain or from a NaN argument, gives no
// value, or the null value inside a list; infinities are results like any
// other. Only a number is computed: a string that spells one is not, and a
// list inside the list is not entered.
Value applyElementwise(RealFunction function, const Value& argument) {
  if (std::optional<Number> number = argument.ifNumber()) {
    double result = function(number->doubleValue());
    return std::isnan(result) ? Value() : Value::real(result);
  }
  const List* items = argument.ifList();
  if (items == nullptr) return Value();
  ListBuilder results(items->size());
  for (const Value& item : *items) {
    std::optional<Number> number = item.ifNumber();
    double result = number ? function(number->doubleValue()) : NAN;
    results.append(std::isnan(result) ? Value::null() : Value::real(result));
  }
  return results.build();
}

// The math library's functions are overloaded in C++, so each is named here
// through a lambda that fixes the double form.
constexpr RealFunction kTan = [](double x) { return std::tan(x); };
constexpr RealFunction kSin = [](double x) { return std::sin(x); };
constexpr RealFunction kCos = [](double x) { return std::cos(x); };
constexpr RealFunction kAtan = [](double x) { return std::atan(x); };
constexpr RealFunction kAsin = [](double x) { return std::asin(x); };
constexpr RealFunction kAcos = [](double x) { return std::acos(x); };
constexpr RealFunction kTanh = [](double x) { return std::tanh(x); };
constexpr RealFunction kSinh = [](double x) { return std::sinh(x); };
constexpr RealFunction kCosh = [](double x) { return std::cosh(x); };
constexpr RealFunction kAtanh = [](double x) { return std::atanh(x); };
constexpr RealFunction kAsinh = [](double x) { return std::asinh(x); };
constexpr RealFunction kAcosh = [](double x) { return std::acosh(x); };
constexpr RealFunction kLog = [](double x) { return std::log(x); };
constexpr RealFunction kLog10 = [](double x) { return std::log10(x); };

}  // namespace

Value TVQFord::tanValueOf(const Value& x) { return applyElementwise(kTan, x); }
Value TVQFord::sinValueOf(const Value& x) { return applyElementwise(kSin, x); }
Value TVQFord::cosValueOf(const Value& x) { return applyElementwise(kCos, x); }
Value TVQFord::atanValueOf(const Value& x) { return applyElementwise(kAtan, x); }
Value TVQFord::asinValueOf(const Value& x) { return applyElementwise(kAsin, x); }
Value TVQFord::acosValueOf(const Value& x) { return applyElementwise(kAcos, x); }
Value TVQFord::tanhValueOf(const Value& x) { return applyElementwise(kTanh, x); }
Value TVQFord::sinhValueOf(const Value& x) { return applyElementwise(kSinh, x); }
Value TVQFord::coshValueOf(const Value& x) { return applyElementwise(kCosh, x); }
Value TVQFord::atanhValueOf(const Value& x) { return applyElementwise(kAtanh, x); }
Value TVQFord::asinhValueOf(const Value& x) { return applyElementwise(kAsinh, x); }
Value TVQFord::acoshValueOf(const Value& x) { return applyElementwise(kAcosh, x); }
Value TVQFord::logValueOf(const Value& x) { return applyElementwise(kLog, x); }
Value TVQFord::log10ValueOf(const Value& x) { return applyElementwise(kLog10, x); }

namespace families {

std::span<const Operation> mathFunctions() {
  static constexpr Operation kOperations[] = {
      makeOperation<&TVQFord::tanValueOf>("tanValueOf:"),     makeOperation<&TVQFord::sinValueOf>("sinValueOf:"),
      makeOperation<&TVQFord::cosValueOf>("cosValueOf:"),     makeOperation<&TVQFord::atanValueOf>("atanValueOf:"),
      makeOperation<&TVQFord::asinValueOf>("asinValueOf:"),   makeOperation<&TVQFord::acosValueOf>("acosValueOf:"),
      makeOperation<&TVQFord::tanhValueOf>("tanhValueOf:"),   makeOperation<&TVQFord::sinhValueOf>("sinhValueOf:"),
      makeOperation<&TVQFord::coshValueOf>("coshValueOf:"),   makeOperation<&TVQFord::atanhValueOf>("atanhValueOf:"),
      makeOperation<&TVQFord::asinhValueOf>("asinhValueOf:"), makeOperation<&TVQFord::acoshValueOf>("acoshValueOf:"),
      makeOperation<&TVQFord::logValueOf>("logValueOf:"),     makeOperation<&TVQFord::log10ValueOf>("log10ValueOf:"),
  };
  return kOperations;
}

}  // namespace families

}  // namespace quorlane
