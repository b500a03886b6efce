// The fourteen elementwise math functions: values at the edges of each
// function's domain, what NaN and infinities give, and how lists are gone
// through.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <string>

#include "host_runner.h"
#include "quorlane/Json.h"
#include "quorlane/Operations.h"
#include "quorlane/TVQFord.h"

namespace quorlane {

// GoogleTest finds this overload by argument-dependent lookup, so it has to stand in the namespace
// of Value itself. Moved into the unnamed namespace below, it would not be found, and a failed
// comparison would no longer show its values as JSON.
void PrintTo(const Value& value, std::ostream* os) { *os << json::encode(value); }

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kPi = std::numbers::pi;

// Ties the name under which an operation is looked up to the C++ function that should stand behind
// it. The plain function pointer lets a test call any of the functions in a loop.
struct Function {
  const char* selector;
  Value (*apply)(const Value&);
};

// The order matters: EachSelectorAppliesItsOwnFunction pairs these rows by index with its array of
// expected values. A row added or moved here needs the same change there, since that loop runs to
// the size of this table.
const Function kFunctions[] = {
    {"tanValueOf:", &TVQFord::tanValueOf},     {"sinValueOf:", &TVQFord::sinValueOf},
    {"cosValueOf:", &TVQFord::cosValueOf},     {"atanValueOf:", &TVQFord::atanValueOf},
    {"asinValueOf:", &TVQFord::asinValueOf},   {"acosValueOf:", &TVQFord::acosValueOf},
    {"tanhValueOf:", &TVQFord::tanhValueOf},   {"sinhValueOf:", &TVQFord::sinhValueOf},
    {"coshValueOf:", &TVQFord::coshValueOf},   {"atanhValueOf:", &TVQFord::atanhValueOf},
    {"asinhValueOf:", &TVQFord::asinhValueOf}, {"acoshValueOf:", &TVQFord::acoshValueOf},
    {"logValueOf:", &TVQFord::logValueOf},     {"log10ValueOf:", &TVQFord::log10ValueOf},
};

// Either an expected result (a real, possibly infinite) or no value.
struct Edge {
  Value (*apply)(const Value&);
  const char* description;
  double argument;
  // Empty means that the result must be no value at all. An infinity is a real result and is
  // written out as one.
  std::optional<double> result;
};

TEST(MathFunctions, EdgesOfEachDomain) {
  // A result that would be NaN is expected as no value, while a pole or an overflow keeps its
  // signed infinity: asin 2 gives nothing, atanh 1 gives infinity, and sinh -1000 gives -infinity.
  // Some rows sit one representable step outside a domain, such as nextafter(1.0, 2.0) for asin
  // and -denorm_min for log10, so a check with any slack would show. Negative zero counts as zero
  // for log, not as a negative number.
  const Edge edges[] = {
      {TVQFord::tanValueOf, "tan 0", 0, 0.0},
      {TVQFord::tanValueOf, "tan of infinity", kInf, std::nullopt},
      {TVQFord::tanValueOf, "tan of -infinity", -kInf, std::nullopt},
      {TVQFord::sinValueOf, "sin 0", 0, 0.0},
      {TVQFord::sinValueOf, "sin pi/2", kPi / 2, 1.0},
      {TVQFord::sinValueOf, "sin of infinity", kInf, std::nullopt},
      {TVQFord::cosValueOf, "cos 0", 0, 1.0},
      {TVQFord::cosValueOf, "cos pi", kPi, -1.0},
      {TVQFord::cosValueOf, "cos of -infinity", -kInf, std::nullopt},
      {TVQFord::atanValueOf, "atan of infinity", kInf, kPi / 2},
      {TVQFord::atanValueOf, "atan of -infinity", -kInf, -kPi / 2},
      {TVQFord::atanValueOf, "atan 1", 1, kPi / 4},
      {TVQFord::asinValueOf, "asin 1", 1, kPi / 2},
      {TVQFord::asinValueOf, "asin -1", -1, -kPi / 2},
      {TVQFord::asinValueOf, "asin 2", 2, std::nullopt},
      {TVQFord::asinValueOf, "asin just above 1", std::nextafter(1.0, 2.0), std::nullopt},
      {TVQFord::acosValueOf, "acos 1", 1, 0.0},
      {TVQFord::acosValueOf, "acos -1", -1, kPi},
      {TVQFord::acosValueOf, "acos -1.5", -1.5, std::nullopt},
      {TVQFord::tanhValueOf, "tanh of infinity", kInf, 1.0},
      {TVQFord::tanhValueOf, "tanh of -infinity", -kInf, -1.0},
      {TVQFord::sinhValueOf, "sinh 1000 overflows", 1000, kInf},
      {TVQFord::sinhValueOf, "sinh -1000 overflows", -1000, -kInf},
      {TVQFord::coshValueOf, "cosh 0", 0, 1.0},
      {TVQFord::coshValueOf, "cosh 1000 overflows", 1000, kInf},
      {TVQFord::coshValueOf, "cosh of -infinity", -kInf, kInf},
      {TVQFord::atanhValueOf, "atanh 0", 0, 0.0},
      {TVQFord::atanhValueOf, "atanh 1", 1, kInf},
      {TVQFord::atanhValueOf, "atanh -1", -1, -kInf},
      {TVQFord::atanhValueOf, "atanh 1.5", 1.5, std::nullopt},
      {TVQFord::asinhValueOf, "asinh 0", 0, 0.0},
      {TVQFord::asinhValueOf, "asinh of -infinity", -kInf, -kInf},
      {TVQFord::acoshValueOf, "acosh 1", 1, 0.0},
      {TVQFord::acoshValueOf, "acosh 0.5", 0.5, std::nullopt},
      {TVQFord::acoshValueOf, "acosh of infinity", kInf, kInf},
      {TVQFord::logValueOf, "log 1", 1, 0.0},
      {TVQFord::logValueOf, "log e", std::numbers::e, 1.0},
      {TVQFord::logValueOf, "log 0", 0, -kInf},
      {TVQFord::logValueOf, "log -0", -0.0, -kInf},
      {TVQFord::logValueOf, "log -1", -1, std::nullopt},
      {TVQFord::logValueOf, "log of infinity", kInf, kInf},
      {TVQFord::log10ValueOf, "log10 1000", 1000, 3.0},
      {TVQFord::log10ValueOf, "log10 0", 0, -kInf},
      {TVQFord::log10ValueOf, "log10 of the smallest negative", -std::numeric_limits<double>::denorm_min(),
       std::nullopt},
  };
  for (const Edge& e : edges) {
    // Whole arguments in the table are stored as doubles, so each row passes a real; integers have
    // their own test below.
    Value result = e.apply(Value::real(e.argument));
    if (!e.result) {
      EXPECT_TRUE(result.isNothing()) << e.description << " gave " << json::encode(result);
      continue;
    }
    // The assertion ends the test before an empty optional could be read, so the rows after a
    // failing one are not run.
    std::optional<Number> number = result.ifNumber();
    ASSERT_TRUE(number && number->isReal()) << e.description << " gave " << json::encode(result);
    // Infinities are compared exactly, sign included: the difference of two equal infinities is
    // NaN, which is within no tolerance.
    if (std::isinf(*e.result)) {
      EXPECT_EQ(number->doubleValue(), *e.result) << e.description;
    } else {
      // The tolerance is absolute. Near pi, where doubles lie about 4.4e-16 apart, it leaves room
      // for two steps.
      EXPECT_NEAR(number->doubleValue(), *e.result, 1e-15) << e.description;
    }
  }
}

TEST(MathFunctions, NaNGivesNoValueAndNullInAList) {
  for (const Function& f : kFunctions) {
    EXPECT_TRUE(f.apply(Value::real(kNaN)).isNothing()) << f.selector;
    // Only the first item is looked at, because 0.5 has no real acosh and its result differs from
    // function to function.
    EXPECT_EQ(f.apply(makeList({Value::real(kNaN), Value::real(0.5)})).asList()[0], Value::null()) << f.selector;
  }
}

TEST(MathFunctions, IntegersAndBooleansAreReadAsDoubles) {
  EXPECT_EQ(TVQFord::sinValueOf(Value::boolean(true)), Value::real(std::sin(1.0)));
  EXPECT_EQ(TVQFord::cosValueOf(Value::boolean(false)), Value::real(1.0));
  EXPECT_EQ(TVQFord::log10ValueOf(Value::integer(1000)), Value::real(3.0));
  // Ten to the 19th is above the largest signed 64-bit integer, about 9.22e18, so this covers the
  // unsigned form. A double holds it exactly.
  EXPECT_EQ(TVQFord::log10ValueOf(Value::unsignedInteger(10'000'000'000'000'000'000u)), Value::real(19.0));
  EXPECT_EQ(TVQFord::logValueOf(Value::integer(-1)), Value());
  // The result is always a real, even where it is whole.
  EXPECT_TRUE(TVQFord::sinValueOf(Value::integer(0)).asNumber().isReal());
}

TEST(MathFunctions, ListsGiveOneResultPerItem) {
  // An item outside the domain leaves null in its place, so the results stay aligned with the
  // arguments: 2 gives null and 0.5 still gives its asin.
  EXPECT_EQ(TVQFord::asinValueOf(makeList({Value::integer(2), Value::real(0.5)})),
            makeList({Value::null(), Value::real(std::asin(0.5))}));
  // Only numbers are computed: a string spelling a number, a list inside the
  // list and the null value each give the null value.
  EXPECT_EQ(TVQFord::tanValueOf(
                makeList({Value::integer(1), Value::string("1"), makeList({Value::integer(2)}), Value::null()})),
            makeList({Value::real(std::tan(1.0)), Value::null(), Value::null(), Value::null()}));
  // Infinities are results, not holes.
  EXPECT_EQ(TVQFord::logValueOf(makeList({Value::integer(0), Value::integer(-1), Value::integer(1)})),
            makeList({Value::real(-kInf), Value::null(), Value::real(0.0)}));
  // An empty list is answered with an empty list, not with no value.
  for (const Function& f : kFunctions) EXPECT_EQ(f.apply(makeList({})), makeList({})) << f.selector;
}

TEST(MathFunctions, OtherKindsGiveNoValue) {
  // Null given directly yields no value, whereas null as a list item yields null. The string is
  // not parsed, although it spells a number inside most of the domains.
  const Value others[] = {Value(),          Value::null(),           Value::string("0.5"),
                          Value::date({0}), RecordBuilder().build(), Value::data({})};
  for (const Function& f : kFunctions) {
    for (const Value& v : others) EXPECT_TRUE(f.apply(v).isNothing()) << f.selector << " of " << json::encode(v);
  }
}

TEST(MathFunctions, EachSelectorAppliesItsOwnFunction) {
  // 0.5 lies in every domain, and the fourteen functions give fourteen
  // different values there.
  const double expected[] = {std::tan(0.5),   std::sin(0.5),   std::cos(0.5),  std::atan(0.5), std::asin(0.5),
                             std::acos(0.5),  std::tanh(0.5),  std::sinh(0.5), std::cosh(0.5), std::atanh(0.5),
                             std::asinh(0.5), std::acosh(1.5), std::log(0.5),  std::log10(0.5)};
  for (std::size_t i = 0; i < std::size(kFunctions); ++i) {
    // Goes through the operation table instead of the function pointer, so a selector bound to the
    // wrong function shows up as a wrong number.
    const Operation* op = findOperation(kFunctions[i].selector);
    ASSERT_NE(op, nullptr) << kFunctions[i].selector;
    // The real acosh starts at 1, so its row takes 1.5, matching the std::acosh(1.5) in the
    // expected values.
    double argument = std::string(kFunctions[i].selector) == "acoshValueOf:" ? 1.5 : 0.5;
    const Argument args[] = {Value::real(argument)};
    // The compiler folds the expected values, correctly rounded; the math
    // library may differ in the last bit.
    Value result = op->invoke(std::span<const Argument>(args), nullptr);
    ASSERT_TRUE(result.isNumber()) << kFunctions[i].selector;
    EXPECT_DOUBLE_EQ(result.asNumber().doubleValue(), expected[i]) << kFunctions[i].selector;
  }
}

TEST(MathFunctions, TheHostPrintsInfinitiesAndNoValue) {
  // Both the argument and the expected output are JSON text. JSON has no literal for infinity,
  // hence the tagged objects, and whole reals keep their ".0", which tells them from integers. The
  // same failure prints as a "$nothing" object on its own but as null inside a list.
  struct Case {
    const char* selector;
    const char* argument;
    const char* printed;
  } const cases[] = {
      {"logValueOf:", "0", R"({"$real":"-inf"})"},
      {"logValueOf:", "-1", R"({"$nothing":true})"},
      {"asinValueOf:", "[2,0.5]", "[null,0.5235987755982989]"},
      {"atanhValueOf:", "1", R"({"$real":"inf"})"},
      {"coshValueOf:", "1000", R"({"$real":"inf"})"},
      {"sinValueOf:", "0", "0.0"},
      {"log10ValueOf:", "1000", "3.0"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(testing::hostLine({c.selector, c.argument}), c.printed) << c.selector << " " << c.argument;
  }
}

}  // namespace
}  // namespace quorlane
