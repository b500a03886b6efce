#include "platform/local_time.h"

#include <unicode/basictz.h>
#include <unicode/timezone.h>

#include <memory>

namespace quorlane::platform {

namespace {

constexpr double kMillisPerSecond = 1000.0;
constexpr double kAbsoluteToUnixSeconds = 978307200.0;

std::unique_ptr<icu::TimeZone> defaultZone() { return std::unique_ptr<icu::TimeZone>(icu::TimeZone::createDefault()); }

}  // namespace

double localOffsetAt(double absoluteTime) {
  auto zone = defaultZone();
  int32_t raw = 0, dst = 0;
  UErrorCode status = U_ZERO_ERROR;
  zone->getOffset((absoluteTime + kAbsoluteToUnixSeconds) * kMillisPerSecond, false, raw, dst, status);
  if (U_FAILURE(status)) return 0;
  return (raw + dst) / kMillisPerSecond;
}

double absoluteTimeFromLocal(double localSeconds) {
  auto zone = defaultZone();
  UDate localMillis = (localSeconds + kAbsoluteToUnixSeconds) * kMillisPerSecond;
  int32_t raw = 0, dst = 0;
  UErrorCode status = U_ZERO_ERROR;
  if (auto* basic = dynamic_cast<icu::BasicTimeZone*>(zone.get())) {
    // kFormer picks the offset in force before a transition: the earlier
    // moment of a repeated hour, and the old offset for a skipped one.
    basic->getOffsetFromLocal(localMillis, UCAL_TZ_LOCAL_FORMER, UCAL_TZ_LOCAL_FORMER, raw, dst, status);
  } else {
    zone->getOffset(localMillis, true, raw, dst, status);
  }
  if (U_FAILURE(status)) raw = dst = 0;
  return localSeconds - (raw + dst) / kMillisPerSecond;
}

}  // namespace quorlane::platform
