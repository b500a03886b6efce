// Numbers: the platform's conversions, exact comparison across kinds, and
// the handle that keeps a number inline.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "quorlane/Value.h"

namespace quorlane {

// Converts numbers between representations, orders them across kinds and packs them into handles.
// The kind decides which payload field is read. Conversions to integers saturate for reals but
// keep the bits of integers, while `compare` avoids rounding by working on 128-bit integers;
// equality is built on it.
double Number::doubleValue() const {
  switch (kind_) {
    case NumberKind::kSigned: return static_cast<double>(i_);
    case NumberKind::kUnsigned: return static_cast<double>(u_);
    case NumberKind::kReal: return d_;
    case NumberKind::kBoolean: return static_cast<double>(i_);
  }
  return 0;
}

namespace {

// Casting an out-of-range double is undefined, so the ends are tested first. The largest 64-bit
// integers round up to 2^63 or 2^64 as doubles, hence `>=` rather than `>`. In range, the fraction
// is cut toward zero: -2.7 gives -2.
template <typename Int>
Int saturatingCast(double d) {
  if (std::isnan(d)) return 0;
  if (d <= static_cast<double>(std::numeric_limits<Int>::min())) return std::numeric_limits<Int>::min();
  if (d >= static_cast<double>(std::numeric_limits<Int>::max())) return std::numeric_limits<Int>::max();
  return static_cast<Int>(d);
}

}  // namespace

std::int32_t Number::intValue() const {
  if (kind_ == NumberKind::kReal) return saturatingCast<std::int32_t>(d_);
  // Keeps the low 32 bits instead of saturating: 4294967295 becomes -1.
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(u_));
}

std::int64_t Number::integerValue() const {
  if (kind_ == NumberKind::kReal) return saturatingCast<std::int64_t>(d_);
  return i_;
}

std::uint64_t Number::unsignedIntegerValue() const {
  if (kind_ == NumberKind::kReal) return saturatingCast<std::uint64_t>(d_);
  return u_;
}

bool Number::boolValue() const {
  if (kind_ == NumberKind::kReal) return d_ != 0;
  return u_ != 0;
}

namespace {

// A type wide enough for every signed and unsigned 64-bit integer.
__extension__ typedef __int128 Wide;

// Widening by kind keeps -1 below 2^64 - 1, which a comparison in 64 bits could get wrong.
Wide wideOf(const Number& n) {
  return n.kind() == NumberKind::kUnsigned ? static_cast<Wide>(n.unsignedPayload())
                                           : static_cast<Wide>(n.signedPayload());
}

int threeWay(Wide a, Wide b) { return a < b ? -1 : (a > b ? 1 : 0); }

// Compares an integer with a finite or infinite real without rounding.
int compareIntegerWithReal(Wide i, double d) {
  // Integers from `wideOf` lie from -2^63 to 2^64 - 1, so these tests settle larger reals and the
  // infinities before the cast below.
  if (d >= 0x1p64) return -1;
  if (d < -0x1p63) return 1;
  double whole = std::trunc(d);
  int byWhole = threeWay(i, static_cast<Wide>(whole));
  if (byWhole != 0) return byWhole;
  // With equal whole parts the fraction decides: 3 against 3.5 gives -1, -3 against -3.5 gives 1.
  return d > whole ? -1 : (d < whole ? 1 : 0);
}

}  // namespace

// NaN equals NaN and sorts below every other number, which makes this a total order.
int Number::compare(const Number& a, const Number& b) {
  if (!a.isReal() && !b.isReal()) return threeWay(wideOf(a), wideOf(b));
  if (a.isReal() && b.isReal()) {
    bool aNan = std::isnan(a.d_), bNan = std::isnan(b.d_);
    if (aNan || bNan) return aNan == bNan ? 0 : (aNan ? -1 : 1);
    return a.d_ < b.d_ ? -1 : (a.d_ > b.d_ ? 1 : 0);
  }
  if (a.isReal()) {
    if (std::isnan(a.d_)) return -1;
    // The arguments are swapped here, so the sign is turned back.
    return -compareIntegerWithReal(wideOf(b), a.d_);
  }
  if (std::isnan(b.d_)) return 1;
  return compareIntegerWithReal(wideOf(a), b.d_);
}

bool operator==(const Number& a, const Number& b) { return Number::compare(a, b) == 0; }

Value Value::number(Number n) {
  Value v;
  std::uint64_t bits;
  switch (n.kind()) {
    case NumberKind::kReal: {
      double d = n.realPayload();
      std::memcpy(&bits, &d, 8);
      break;
    }
    case NumberKind::kUnsigned: bits = n.unsignedPayload(); break;
    default: bits = static_cast<std::uint64_t>(n.signedPayload()); break;
  }
  std::memcpy(v.bytes_, &bits, 8);
  // The kind tells how to read the eight bytes back. It also keeps integer 1 and real 1.0 apart in
  // `isSameObject`, though `==` finds them equal.
  v.aux_ = static_cast<std::uint8_t>(n.kind());
  v.tag_ = Tag::kNumber;
  return v;
}

}  // namespace quorlane
