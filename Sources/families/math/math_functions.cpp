// Elementwise math functions: one routine that applies a function of the C
// math library to a number or to every item of a list, and the fourteen
// operations that hand it their function.
#include <cmath>

#include "core/families.h"
#include "quorlane/TVQFord.h"

namespace quorlane {

namespace {

using RealFunction = double (*)(double);

// NaN, from outside the function's domain or from a NaN argument, gives no
// value, or the null value inside a list; infinities are results like any
// other. Only a number is computed: a string that spells one is not, and a
// list inside the list is not entered.
Value applyElementwise(RealFunction function, const Value& argument) {
  // Whether a number is present is what counts here, not its value, so 0 takes this branch too and
  // its cosine comes out as 1.0. A number is answered on the spot; the code after this block deals
  // with lists and with the kinds that have no result.
  if (std::optional<Number> number = argument.ifNumber()) {
    // Whatever form the number is held in, the function works on a double. A whole number beyond
    // 2^53 in magnitude may therefore be rounded before the function sees it.
    double result = function(number->doubleValue());
    // This one test replaces a domain check per function: the math library answers NaN outside a
    // domain, so asin of 2 ends as no value, while log of 0 is minus infinity, passes the test and
    // is returned as a real.
    return std::isnan(result) ? Value() : Value::real(result);
  }
  // The pointer is null for an argument that is not a list. It refers to the argument's own list,
  // which is read and never changed here.
  const List* items = argument.ifList();
  // No error is reported, because these operations have no error parameter. A caller gets the same
  // empty Value for a string argument as for a single number outside the domain and cannot tell
  // the two apart.
  if (items == nullptr) return Value();
  // Each pass of the loop appends exactly one result, so the result list has the length of the
  // argument, and result i belongs to item i. An empty list skips the loop and gives an empty
  // list.
  ListBuilder results(items->size());
  for (const Value& item : *items) {
    std::optional<Number> number = item.ifNumber();
    // NAN stands in for an item that is not a number, so the next line needs one test for both
    // reasons an item can lack a result. The condition also guards the dereference: reading an
    // empty optional would be undefined behaviour.
    double result = number ? function(number->doubleValue()) : NAN;
    // The null value keeps the slot filled; leaving the item out would shift all later results.
    // With asin, the list [2, 0.5] gives NaN and then 0.5235987755982989, and so becomes [null,
    // 0.5235987755982989].
    results.append(std::isnan(result) ? Value::null() : Value::real(result));
  }
  // The result is a list of its own even when no item was a number; it then holds nothing but null
  // values.
  return results.build();
}

// The math library's functions are overloaded in C++, so each is named here
// through a lambda that fixes the double form.
constexpr RealFunction kTan = [](double x) { return std::tan(x); };
// A lambda without captures converts to a plain function pointer, which is what RealFunction is.
// One that captured something would not convert, so any further setting has to be written into the
// body.
constexpr RealFunction kSin = [](double x) { return std::sin(x); };
// The angle is in radians, as the C math library takes it; an infinite angle gives NaN and so has
// no result.
constexpr RealFunction kCos = [](double x) { return std::cos(x); };
// Unlike the tangent, this accepts infinities and gives plus or minus pi/2 for them. With a single
// argument it cannot tell opposite quadrants apart, as the two-argument atan2 can.
constexpr RealFunction kAtan = [](double x) { return std::atan(x); };
// Nothing is clamped to the domain: an argument that rounding has pushed just past 1, such as
// 1.0000000000000002, gives NaN and not pi/2.
constexpr RealFunction kAsin = [](double x) { return std::asin(x); };
// It has the same domain as the inverse sine but a different range, falling from pi at -1 to 0 at
// 1, so its results are never negative.
constexpr RealFunction kAcos = [](double x) { return std::acos(x); };
// Large arguments level off at 1 or -1 instead of overflowing: 1000 gives 1.0.
constexpr RealFunction kTanh = [](double x) { return std::tanh(x); };
// The result outgrows a double once the argument passes about 710 in magnitude. It then becomes an
// infinity with the argument's sign, so -1000 gives minus infinity.
constexpr RealFunction kSinh = [](double x) { return std::sinh(x); };
// It overflows much as the hyperbolic sine does, but the function is even, so 1000 and -1000 both
// give plus infinity. The smallest result is 1, at 0.
constexpr RealFunction kCosh = [](double x) { return std::cosh(x); };
// The ends of the domain are poles, not errors: 1 gives plus infinity and -1 minus infinity, and
// both count as results. Beyond them the library answers NaN.
constexpr RealFunction kAtanh = [](double x) { return std::atanh(x); };
// Every real number is in the domain, and the result grows only like a logarithm, so a finite
// argument cannot overflow: the largest double gives about 710.
constexpr RealFunction kAsinh = [](double x) { return std::asinh(x); };
// Of the two values whose hyperbolic cosine is the argument, the library gives the one that is not
// negative. Taking the hyperbolic cosine of -2 and then this function therefore returns 2, up to
// rounding.
constexpr RealFunction kAcosh = [](double x) { return std::acosh(x); };
// This is the natural logarithm, base e. Zero is a pole and gives minus infinity, while a negative
// argument gives NaN.
constexpr RealFunction kLog = [](double x) { return std::log(x); };
// The library's own base-10 function gives 3.0 for 1000; dividing natural logarithms, log(1000) /
// log(10), comes out as 2.9999999999999996 in doubles.
constexpr RealFunction kLog10 = [](double x) { return std::log10(x); };

}  // namespace

// This method and the thirteen after it differ in nothing but the function they pass on. How
// lists, other kinds and NaN are treated is settled in applyElementwise, so a change there reaches
// all fourteen, and the result texts in the table below have to follow it.
Value TVQFord::tanValueOf(const Value& x) { return applyElementwise(kTan, x); }
Value TVQFord::sinValueOf(const Value& x) { return applyElementwise(kSin, x); }
Value TVQFord::cosValueOf(const Value& x) { return applyElementwise(kCos, x); }
Value TVQFord::atanValueOf(const Value& x) { return applyElementwise(kAtan, x); }
// For the argument 2 the function gives NaN and the caller gets no value; for the list [2] the
// same NaN becomes a null item in a list of one.
Value TVQFord::asinValueOf(const Value& x) { return applyElementwise(kAsin, x); }
Value TVQFord::acosValueOf(const Value& x) { return applyElementwise(kAcos, x); }
Value TVQFord::tanhValueOf(const Value& x) { return applyElementwise(kTanh, x); }
Value TVQFord::sinhValueOf(const Value& x) { return applyElementwise(kSinh, x); }
Value TVQFord::coshValueOf(const Value& x) { return applyElementwise(kCosh, x); }
// The list [0.5, 1] shows both kinds of real result: 0.5493061443340548 for the first item and
// plus infinity for the second, neither of them replaced by null.
Value TVQFord::atanhValueOf(const Value& x) { return applyElementwise(kAtanh, x); }
Value TVQFord::asinhValueOf(const Value& x) { return applyElementwise(kAsinh, x); }
Value TVQFord::acoshValueOf(const Value& x) { return applyElementwise(kAcosh, x); }
// Traced for [1, 0, -1]: the function gives 0.0, minus infinity and NaN, and only the NaN is
// turned into the null value.
Value TVQFord::logValueOf(const Value& x) { return applyElementwise(kLog, x); }
Value TVQFord::log10ValueOf(const Value& x) { return applyElementwise(kLog10, x); }

namespace families {

// Hands out the descriptions of the fourteen operations above as a view, without copying them.
// Each entry ties a method, given as a template argument, to the texts that describe it; the texts
// are written by hand and do not change when a method does.
std::span<const Operation> mathFunctions() {
  // The table must be static because the returned span only points at it; an ordinary local array
  // would be gone once the function returned. Being constexpr, it also requires that each entry
  // can be built at compile time. In the examples the outer brackets hold the arguments, so [0.5]
  // passes one number and [[2,0.5]] one list.
  static constexpr Operation kOperations[] = {
      makeOperation<&TVQFord::tanValueOf>(
          {.summary = "Gives the tangent of a number, or of every number in a list.",
           .arguments = "x: an angle in radians (true and false count as 1 and 0), or a list of numbers",
           .result =
               "The tangent as a real; an infinite or NaN angle has none. For a list, a new list of as many items: "
               "each number's result, and the null value for an item that is not a number (strings and nested lists "
               "included) or has no result. No value for a single number without a result and for an argument that is "
               "neither a number nor a list.",
           .failures = failures(),
           .example = {R"([[0,1,"1"]])", R"([0.0,1.5574077246549023,null])"}}),
      makeOperation<&TVQFord::sinValueOf>(
          {.summary = "Gives the sine of a number, or of every number in a list.",
           .arguments = "x: an angle in radians (true and false count as 1 and 0), or a list of numbers",
           .result =
               "The sine as a real; an infinite or NaN angle has none. For a list, a new list of as many items: each "
               "number's result, and the null value for an item that is not a number (strings and nested lists "
               "included) or has no result. No value for a single number without a result and for an argument that is "
               "neither a number nor a list.",
           .failures = failures(),
           .example = {R"([0.5])", R"(0.479425538604203)"}}),
      makeOperation<&TVQFord::cosValueOf>(
          {.summary = "Gives the cosine of a number, or of every number in a list.",
           .arguments = "x: an angle in radians (true and false count as 1 and 0), or a list of numbers",
           .result =
               "The cosine as a real; an infinite or NaN angle has none. For a list, a new list of as many items: each "
               "number's result, and the null value for an item that is not a number (strings and nested lists "
               "included) or has no result. No value for a single number without a result and for an argument that is "
               "neither a number nor a list.",
           .failures = failures(),
           .example = {R"([0])", R"(1.0)"}}),
      makeOperation<&TVQFord::atanValueOf>(
          {.summary = "Gives the inverse tangent, in radians, of a number or of every number in a list.",
           .arguments = "x: a number (true and false count as 1 and 0), or a list of numbers",
           .result =
               "The inverse tangent, in radians from -pi/2 to pi/2, as a real; only NaN has none. For a list, a new "
               "list of as many items: each number's result, and the null value for an item that is not a number "
               "(strings and nested lists included) or has no result. No value for a single number without a result "
               "and for an argument that is neither a number nor a list.",
           .failures = failures(),
           .example = {R"([1])", R"(0.7853981633974483)"}}),
      makeOperation<&TVQFord::asinValueOf>(
          {.summary = "Gives the inverse sine, in radians, of a number or of every number in a list.",
           .arguments = "x: a number from -1 to 1 (true and false count as 1 and 0), or a list of numbers",
           .result =
               "The inverse sine, in radians from -pi/2 to pi/2, as a real; a number outside -1 to 1 has none. For a "
               "list, a new list of as many items: each number's result, and the null value for an item that is not a "
               "number (strings and nested lists included) or has no result. No value for a single number without a "
               "result and for an argument that is neither a number nor a list.",
           .failures = failures(),
           .example = {R"([[2,0.5]])", R"([null,0.5235987755982989])"}}),
      makeOperation<&TVQFord::acosValueOf>(
          {.summary = "Gives the inverse cosine, in radians, of a number or of every number in a list.",
           .arguments = "x: a number from -1 to 1 (true and false count as 1 and 0), or a list of numbers",
           .result =
               "The inverse cosine, in radians from 0 to pi, as a real; a number outside -1 to 1 has none. For a list, "
               "a new list of as many items: each number's result, and the null value for an item that is not a number "
               "(strings and nested lists included) or has no result. No value for a single number without a result "
               "and for an argument that is neither a number nor a list.",
           .failures = failures(),
           .example = {R"([-1])", R"(3.141592653589793)"}}),
      makeOperation<&TVQFord::tanhValueOf>(
          {.summary = "Gives the hyperbolic tangent of a number, or of every number in a list.",
           .arguments = "x: a number (true and false count as 1 and 0), or a list of numbers",
           .result =
               "The hyperbolic tangent as a real; only NaN has none. For a list, a new list of as many items: each "
               "number's result, and the null value for an item that is not a number (strings and nested lists "
               "included) or has no result. No value for a single number without a result and for an argument that is "
               "neither a number nor a list.",
           .failures = failures(),
           .example = {R"([1])", R"(0.7615941559557649)"}}),
      makeOperation<&TVQFord::sinhValueOf>(
          {.summary = "Gives the hyperbolic sine of a number, or of every number in a list.",
           .arguments = "x: a number (true and false count as 1 and 0), or a list of numbers",
           .result =
               "The hyperbolic sine as a real; a large number gives an infinity, and only NaN has none. For a list, a "
               "new list of as many items: each number's result, and the null value for an item that is not a number "
               "(strings and nested lists included) or has no result. No value for a single number without a result "
               "and for an argument that is neither a number nor a list.",
           .failures = failures(),
           .example = {R"([1])", R"(1.1752011936438014)"}}),
      makeOperation<&TVQFord::coshValueOf>(
          {.summary = "Gives the hyperbolic cosine of a number, or of every number in a list.",
           .arguments = "x: a number (true and false count as 1 and 0), or a list of numbers",
           .result =
               "The hyperbolic cosine as a real; a large number gives an infinity ({\"$real\":\"inf\"} for 1000), and "
               "only NaN has none. For a list, a new list of as many items: each number's result, and the null value "
               "for an item that is not a number (strings and nested lists included) or has no result. No value for a "
               "single number without a result and for an argument that is neither a number nor a list.",
           .failures = failures(),
           .example = {R"([[0,1000]])", R"([1.0,{"$real":"inf"}])"}}),
      makeOperation<&TVQFord::atanhValueOf>(
          {.summary = "Gives the inverse hyperbolic tangent of a number, or of every number in a list.",
           .arguments = "x: a number from -1 to 1 (true and false count as 1 and 0), or a list of numbers",
           .result =
               "The inverse hyperbolic tangent as a real; 1 and -1 give infinities, and a number beyond them has none. "
               "For a list, a new list of as many items: each number's result, and the null value for an item that is "
               "not a number (strings and nested lists included) or has no result. No value for a single number "
               "without a result and for an argument that is neither a number nor a list.",
           .failures = failures(),
           .example = {R"([[0.5,1]])", R"([0.5493061443340548,{"$real":"inf"}])"}}),
      makeOperation<&TVQFord::asinhValueOf>(
          {.summary = "Gives the inverse hyperbolic sine of a number, or of every number in a list.",
           .arguments = "x: a number (true and false count as 1 and 0), or a list of numbers",
           .result =
               "The inverse hyperbolic sine as a real; only NaN has none. For a list, a new list of as many items: "
               "each number's result, and the null value for an item that is not a number (strings and nested lists "
               "included) or has no result. No value for a single number without a result and for an argument that is "
               "neither a number nor a list.",
           .failures = failures(),
           .example = {R"([1])", R"(0.881373587019543)"}}),
      makeOperation<&TVQFord::acoshValueOf>(
          {.summary = "Gives the inverse hyperbolic cosine of a number, or of every number in a list.",
           .arguments = "x: a number of 1 or more (true and false count as 1 and 0), or a list of numbers",
           .result =
               "The inverse hyperbolic cosine as a real; a number below 1 has none. For a list, a new list of as many "
               "items: each number's result, and the null value for an item that is not a number (strings and nested "
               "lists included) or has no result. No value for a single number without a result and for an argument "
               "that is neither a number nor a list.",
           .failures = failures(),
           .example = {R"([[1,0.5]])", R"([0.0,null])"}}),
      makeOperation<&TVQFord::logValueOf>(
          {.summary = "Gives the natural logarithm of a number, or of every number in a list.",
           .arguments = "x: a number of 0 or more (true and false count as 1 and 0), or a list of numbers",
           .result =
               "The natural logarithm as a real; 0 gives minus infinity, and a negative number has none. For a list, a "
               "new list of as many items: each number's result, and the null value for an item that is not a number "
               "(strings and nested lists included) or has no result. No value for a single number without a result "
               "and for an argument that is neither a number nor a list.",
           .failures = failures(),
           .example = {R"([[1,0,-1]])", R"([0.0,{"$real":"-inf"},null])"}}),
      makeOperation<&TVQFord::log10ValueOf>(
          {.summary = "Gives the base-10 logarithm of a number, or of every number in a list.",
           .arguments = "x: a number of 0 or more (true and false count as 1 and 0), or a list of numbers",
           .result =
               "The base-10 logarithm as a real; 0 gives minus infinity, and a negative number has none. For a list, a "
               "new list of as many items: each number's result, and the null value for an item that is not a number "
               "(strings and nested lists included) or has no result. No value for a single number without a result "
               "and for an argument that is neither a number nor a list.",
           .failures = failures(),
           .example = {R"([1000])", R"(3.0)"}}),
  };
  // The span takes its length from the array, so a new entry needs no count adjusted. It stays
  // valid after the call, as the array has static storage.
  return kOperations;
}

}  // namespace families

}  // namespace quorlane
