// Dates as ISO 8601 text, exactly both ways, for every double of seconds.
#include "quorlane/Json.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <new>
#include <optional>
#include <system_error>
#include <vector>

namespace quorlane::json {

namespace {

// Days from 1970-01-01 to 2001-01-01, where absolute time begins.
constexpr std::int64_t kDaysTo2001 = 11323;
constexpr std::int64_t kSecondsPerDay = 86400;
// The Gregorian calendar repeats every 400 years, which hold 146097 days.
constexpr std::int64_t kDaysPer400Years = 146097;

// Days from 1970-01-01 to the civil date (proleptic Gregorian).
std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * kDaysPer400Years + static_cast<std::int64_t>(doe) - 719468;
}

void civilFromDays(std::int64_t z, std::int64_t& y, unsigned& m, unsigned& d) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / kDaysPer400Years;
  const unsigned doe = static_cast<unsigned>(z - era * kDaysPer400Years);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  y = static_cast<std::int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  y += m <= 2;
}

unsigned daysInMonth(std::int64_t yearMod400, unsigned month) {
  static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = yearMod400 % 4 == 0 && (yearMod400 % 100 != 0 || yearMod400 == 0);
  return month == 2 && leap ? 29 : kDays[month - 1];
}

// A natural number of any size, for the calendar of times beyond what 64
// bits count: a double's seconds reach 1.8e308, some 5.7e300 years. Limbs
// of nine decimal digits, the least significant first.
class BigNatural {
 public:
  // From decimal digits (nothing else).
  explicit BigNatural(std::string_view digits) {
    std::size_t head = digits.size() % 9;
    if (head == 0) head = 9;
    for (std::size_t at = 0; at < digits.size(); at += head, head = 9)
      multiplyAdd(head == 9 ? kBase : power10(head), readChunk(digits.substr(at, head)));
  }
  // this = this * factor + addend
  void multiplyAdd(std::uint32_t factor, std::uint32_t addend) {
    std::uint64_t carry = addend;
    for (std::uint32_t& limb : limbs_) {
      carry += static_cast<std::uint64_t>(limb) * factor;
      limb = static_cast<std::uint32_t>(carry % kBase);
      carry /= kBase;
    }
    while (carry != 0) {
      limbs_.push_back(static_cast<std::uint32_t>(carry % kBase));
      carry /= kBase;
    }
  }
  // this = this / divisor; gives the remainder.
  std::uint32_t divide(std::uint32_t divisor) {
    std::uint64_t remainder = 0;
    for (std::size_t i = limbs_.size(); i-- > 0;) {
      std::uint64_t part = remainder * kBase + limbs_[i];
      limbs_[i] = static_cast<std::uint32_t>(part / divisor);
      remainder = part % divisor;
    }
    trim();
    return static_cast<std::uint32_t>(remainder);
  }
  void add(std::uint64_t n) {
    for (std::size_t i = 0; n != 0; ++i) {
      if (i == limbs_.size()) limbs_.push_back(0);
      n += limbs_[i];
      limbs_[i] = static_cast<std::uint32_t>(n % kBase);
      n /= kBase;
    }
  }
  // Only for n no greater than this.
  void subtract(std::uint64_t n) {
    for (std::size_t i = 0; n != 0 && i < limbs_.size(); ++i) {
      auto part = static_cast<std::uint32_t>(n % kBase);
      n /= kBase;
      if (limbs_[i] >= part) {
        limbs_[i] -= part;
      } else {
        limbs_[i] += kBase - part;
        ++n;
      }
    }
    trim();
  }
  bool isZero() const { return limbs_.empty(); }
  std::string digits() const {
    if (limbs_.empty()) return "0";
    std::string out = std::to_string(limbs_.back());
    for (std::size_t i = limbs_.size() - 1; i-- > 0;) {
      std::string part = std::to_string(limbs_[i]);
      out.append(9 - part.size(), '0');
      out += part;
    }
    return out;
  }

 private:
  static constexpr std::uint32_t kBase = 1000000000;
  static std::uint32_t power10(std::size_t n) {
    std::uint32_t p = 1;
    while (n-- > 0) p *= 10;
    return p;
  }
  static std::uint32_t readChunk(std::string_view digits) {
    std::uint32_t value = 0;
    for (char c : digits) value = value * 10 + static_cast<std::uint32_t>(c - '0');
    return value;
  }
  void trim() {
    while (!limbs_.empty() && limbs_.back() == 0) limbs_.pop_back();
  }
  std::vector<std::uint32_t> limbs_;
};

// Decimal digits, all nines' complement but the last: 1 - 0.F as the digits
// of a fraction. The digits end in one that is not 0.
std::string complementOfFraction(std::string_view fraction) {
  std::string out(fraction);
  for (char& c : out) c = static_cast<char>('9' - (c - '0'));
  out.back() = static_cast<char>(out.back() + 1);
  return out;
}

std::string_view withoutTrailingZeros(std::string_view digits) {
  while (!digits.empty() && digits.back() == '0') digits.remove_suffix(1);
  return digits;
}

// Decimal digits as a number; only for runs short enough to fit.
std::int64_t digitsValue(std::string_view digits) {
  std::int64_t value = 0;
  for (char c : digits) value = value * 10 + (c - '0');
  return value;
}

// A calendar moment in UTC, its year any size.
struct CivilTime {
  bool negativeYear = false;
  std::string yearDigits;  // without leading zeros ("0" for year 0)
  unsigned month = 1, day = 1;
  std::int64_t secondOfDay = 0;
};

// The moment `seconds` (whole, signed, as decimal digits) after 2001-01-01.
CivilTime civilFromSeconds(bool negative, std::string_view digits) {
  CivilTime out;
  if (digits.size() <= 18) {  // the common case: 64 bits hold it all
    std::int64_t seconds = negative ? -digitsValue(digits) : digitsValue(digits);
    std::int64_t days = seconds >= 0 ? seconds / kSecondsPerDay : -((-seconds + kSecondsPerDay - 1) / kSecondsPerDay);
    out.secondOfDay = seconds - days * kSecondsPerDay;
    std::int64_t year;
    civilFromDays(days + kDaysTo2001, year, out.month, out.day);
    out.negativeYear = year < 0;
    char text[24];
    out.yearDigits.assign(text, std::to_chars(text, text + sizeof text, year < 0 ? -year : year).ptr);
    return out;
  }
  // Whole 400-year cycles from 2001, then the place within the cycle.
  BigNatural cycles(digits);
  std::int64_t within = cycles.divide(kSecondsPerDay);
  within += static_cast<std::int64_t>(cycles.divide(kDaysPer400Years)) * kSecondsPerDay;
  if (negative && within != 0) {  // floored: the cycle before, counted from its start
    cycles.add(1);
    within = kDaysPer400Years * kSecondsPerDay - within;
  }
  out.secondOfDay = within % kSecondsPerDay;
  std::int64_t yearInCycle;
  civilFromDays(within / kSecondsPerDay + kDaysTo2001, yearInCycle, out.month, out.day);
  // year = yearInCycle ± 400 * cycles; so many cycles dwarf yearInCycle.
  cycles.multiplyAdd(400, 0);
  if (negative)
    cycles.subtract(static_cast<std::uint64_t>(yearInCycle));
  else
    cycles.add(static_cast<std::uint64_t>(yearInCycle));
  out.negativeYear = negative;
  out.yearDigits = cycles.digits();
  return out;
}

// The double nearest to T + 0.F, where T is whole seconds (a sign and the
// digits of its size) and F the fraction digits that count up from it.
bool nearestDouble(bool negative, std::string_view whole, std::string_view fraction, double& out) {
  fraction = withoutTrailingZeros(fraction);
  std::string text;  // short enough for no allocation, near now
  text.reserve(whole.size() + fraction.size() + 2);
  if (negative) text += '-';
  text += whole;
  if (!fraction.empty()) {
    if (negative) {
      // T + 0.F for a negative T is -((|T| - 1) + (1 - 0.F)).
      std::size_t i = text.size();
      while (text[--i] == '0') text[i] = '9';
      --text[i];
      text += '.';
      text += complementOfFraction(fraction);
    } else {
      text += '.';
      text += fraction;
    }
  }
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  if (ec == std::errc::result_out_of_range) {
    if (whole.find_first_not_of('0') != std::string_view::npos) return false;  // beyond the largest double
    out = negative ? -0.0 : 0.0;                                               // a fraction below the smallest
    return true;
  }
  return ec == std::errc() && end == text.data() + text.size();
}

// The time that the civil fields name, less the offset, as the nearest double.
bool absoluteTimeFromCivil(bool negativeYear, std::string_view yearDigits, unsigned month, unsigned day,
                           std::int64_t secondOfDay, std::string_view fraction, double& out) {
  if (yearDigits.size() <= 11) {  // the common case: 64 bits hold it all
    std::int64_t year = negativeYear ? -digitsValue(yearDigits) : digitsValue(yearDigits);
    std::int64_t seconds = (daysFromCivil(year, month, day) - kDaysTo2001) * kSecondsPerDay + secondOfDay;
    fraction = withoutTrailingZeros(fraction);
    if (fraction.empty()) {
      out = static_cast<double>(seconds);  // rounds to nearest, as from_chars would
      return true;
    }
    // When T * 10^n + F and 10^n are both exact doubles (below 2^53), one
    // division rounds their quotient correctly.
    static constexpr double kPowersOf10[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                             1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
    constexpr std::int64_t kExact = std::int64_t{1} << 53;
    if (fraction.size() < std::size(kPowersOf10)) {
      auto scale = static_cast<std::int64_t>(kPowersOf10[fraction.size()]);
      // |T| < 2^53 / 10^n keeps |T * 10^n + F| below 2^53.
      if (seconds > -kExact / scale && seconds < kExact / scale) {
        out = static_cast<double>(seconds * scale + digitsValue(fraction)) / kPowersOf10[fraction.size()];
        return true;
      }
    }
    char digits[24];
    std::uint64_t size = seconds < 0 ? 0 - static_cast<std::uint64_t>(seconds) : static_cast<std::uint64_t>(seconds);
    char* end = std::to_chars(digits, digits + sizeof digits, size).ptr;
    return nearestDouble(seconds < 0, std::string_view(digits, static_cast<std::size_t>(end - digits)), fraction, out);
  }
  // year = 2001 + 400 * cycles + yearInCycle, with yearInCycle in [0, 400).
  BigNatural cycles(yearDigits);
  std::int64_t yearInCycle;
  if (!negativeYear) {
    cycles.subtract(2001);
    yearInCycle = cycles.divide(400);
  } else {
    cycles.add(2001);  // -(year - 2001) = |year| + 2001
    std::int64_t below = cycles.divide(400);
    if (below != 0) cycles.add(1);
    yearInCycle = below == 0 ? 0 : 400 - below;
  }
  std::int64_t within = (daysFromCivil(2001 + yearInCycle, month, day) - kDaysTo2001) * kSecondsPerDay + secondOfDay;
  cycles.multiplyAdd(static_cast<std::uint32_t>(kDaysPer400Years), 0);
  cycles.multiplyAdd(static_cast<std::uint32_t>(kSecondsPerDay), 0);
  // So many cycles dwarf the seconds within one (and the offset).
  if (negativeYear == (within >= 0))
    cycles.subtract(static_cast<std::uint64_t>(within >= 0 ? within : -within));
  else
    cycles.add(static_cast<std::uint64_t>(within >= 0 ? within : -within));
  return nearestDouble(negativeYear, cycles.digits(), fraction, out);
}

bool readDigits(std::string_view text, std::size_t& at, std::size_t count, unsigned& out) {
  if (at + count > text.size()) return false;
  out = 0;
  for (std::size_t i = 0; i < count; ++i) {
    char c = text[at + i];
    if (c < '0' || c > '9') return false;
    out = out * 10 + static_cast<unsigned>(c - '0');
  }
  at += count;
  return true;
}

std::string_view readDigitRun(std::string_view text, std::size_t& at) {
  std::size_t start = at;
  while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
  return text.substr(start, at - start);
}

bool expect(std::string_view text, std::size_t& at, char c) {
  if (at < text.size() && text[at] == c) {
    ++at;
    return true;
  }
  return false;
}

// A year of more digits lies past any double's seconds (which reach some
// 5.7e300 years), leading zeros and all.
constexpr std::size_t kMaxYearDigits = 320;

}  // namespace

std::string formatIsoDate(double absoluteTime) {
  if (std::isnan(absoluteTime)) return "nan";
  if (std::isinf(absoluteTime)) return absoluteTime > 0 ? "inf" : "-inf";
  // The shortest decimal that reads back as this double: whole seconds,
  // and the fraction digits that the double needs. Long only far from 2001
  // (the whole digits of 1e300) or very near it (the zeros of 5e-324).
  char buffer[400];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, absoluteTime, std::chars_format::fixed);
  std::string_view decimal(buffer, static_cast<std::size_t>(end - buffer));
  bool negative = decimal.front() == '-';
  if (negative) decimal.remove_prefix(1);
  std::size_t point = decimal.find('.');
  std::string_view whole = decimal.substr(0, point);
  std::string_view fraction = point == std::string_view::npos ? std::string_view() : decimal.substr(point + 1);
  fraction = withoutTrailingZeros(fraction);
  std::string fractionDigits(fraction);
  CivilTime civil;
  if (negative && !fraction.empty()) {
    // The calendar counts down to the second below: -(W + 0.F) is
    // -(W + 1) and 1 - 0.F after it.
    std::string below(whole);
    std::size_t i = below.size();
    while (i > 0 && below[i - 1] == '9') below[--i] = '0';
    if (i == 0)
      below.insert(below.begin(), '1');
    else
      ++below[i - 1];
    civil = civilFromSeconds(true, below);
    fractionDigits = complementOfFraction(fraction);
  } else {
    civil = civilFromSeconds(negative && whole != "0", whole);
  }

  // Written by hand: snprintf costs more than the rest of the encoding.
  char fields[24];  // -MM-DDTHH:MM:SS
  char* at = fields;
  auto two = [&at](std::int64_t value) {
    *at++ = static_cast<char>('0' + value / 10);
    *at++ = static_cast<char>('0' + value % 10);
  };
  *at++ = '-';
  two(civil.month);
  *at++ = '-';
  two(civil.day);
  *at++ = 'T';
  two(civil.secondOfDay / 3600);
  *at++ = ':';
  two(civil.secondOfDay / 60 % 60);
  *at++ = ':';
  two(civil.secondOfDay % 60);
  std::string out;
  out.reserve(civil.yearDigits.size() + fractionDigits.size() + 24);
  bool plainYear = !civil.negativeYear && civil.yearDigits.size() <= 4;
  if (!plainYear) out += civil.negativeYear ? '-' : '+';
  if (civil.yearDigits.size() < 4) out.append(4 - civil.yearDigits.size(), '0');
  out += civil.yearDigits;
  out.append(fields, static_cast<std::size_t>(at - fields));
  if (!fractionDigits.empty()) {
    out += '.';
    out += fractionDigits;
  }
  out += 'Z';
  return out;
}

bool parseIsoDate(std::string_view text, double& absoluteTime) {
  if (text == "nan" || text == "inf" || text == "-inf") {
    absoluteTime = text == "nan" ? std::nan("") : (text == "inf" ? HUGE_VAL : -HUGE_VAL);
    return true;
  }
  std::size_t at = 0;
  bool negativeYear = expect(text, at, '-');
  if (!negativeYear) expect(text, at, '+');
  std::string_view yearDigits = readDigitRun(text, at);
  unsigned month, day, hour, minute, second;
  if (yearDigits.size() < 4 || yearDigits.size() > kMaxYearDigits || !expect(text, at, '-') ||
      !readDigits(text, at, 2, month) || !expect(text, at, '-') || !readDigits(text, at, 2, day))
    return false;
  // Only significant digits measure the year.
  yearDigits.remove_prefix(std::min(yearDigits.find_first_not_of('0'), yearDigits.size() - 1));
  if (!(expect(text, at, 'T') || expect(text, at, 't') || expect(text, at, ' '))) return false;
  if (!readDigits(text, at, 2, hour) || !expect(text, at, ':') || !readDigits(text, at, 2, minute) ||
      !expect(text, at, ':') || !readDigits(text, at, 2, second))
    return false;
  std::string_view fraction;
  if (expect(text, at, '.') || expect(text, at, ',')) {
    fraction = readDigitRun(text, at);
    if (fraction.empty()) return false;
  }
  std::int64_t offsetSeconds = 0;
  if (expect(text, at, 'Z') || expect(text, at, 'z')) {
  } else if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
    int sign = text[at++] == '-' ? -1 : 1;
    unsigned offsetHours, offsetMinutes = 0;
    if (!readDigits(text, at, 2, offsetHours)) return false;
    // Minutes follow a colon, or stand right after the hours (+0200).
    bool colon = expect(text, at, ':');
    if ((colon || at < text.size()) && !readDigits(text, at, 2, offsetMinutes)) return false;
    if (offsetHours > 23 || offsetMinutes > 59) return false;
    offsetSeconds = sign * static_cast<std::int64_t>(offsetHours * 3600 + offsetMinutes * 60);
  } else {
    return false;  // a time without a zone names no one moment
  }
  if (at != text.size()) return false;
  // Absolute time counts no leap seconds, so :60 names no moment it holds.
  if (month < 1 || month > 12 || hour > 23 || minute > 59 || second > 59) return false;
  std::int64_t yearMod400 = 0;
  for (char c : yearDigits) yearMod400 = (yearMod400 * 10 + (c - '0')) % 400;
  if (negativeYear) yearMod400 = (400 - yearMod400) % 400;
  if (day < 1 || day > daysInMonth(yearMod400, month)) return false;

  return absoluteTimeFromCivil(negativeYear, yearDigits, month, day, hour * 3600 + minute * 60 + second - offsetSeconds,
                               fraction, absoluteTime);
}

}  // namespace quorlane::json
