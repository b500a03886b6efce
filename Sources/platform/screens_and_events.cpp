// The window system in force; the X server's own sessions are the desktop
// module's, loaded on the first session.
#include "platform/screens_and_events.h"

#include <atomic>
#include <memory>

#include "platform/desktop/desktop_module.h"
#include "platform/module_loader.h"

namespace quorlane {
template <>
std::atomic<const platform::ScreensAndEvents*>& overrideSlot<platform::ScreensAndEvents>() {
  static std::atomic<const platform::ScreensAndEvents*> slot{nullptr};
  return slot;
}
}  // namespace quorlane

namespace quorlane::platform {

bool ScreenFrame::contains(ScreenPoint point) const {
  return point.x >= x && point.x < x + width && point.y >= y && point.y < y + height;
}

namespace {

// Without the desktop module the session is the one of a machine with no
// window system reachable: no screens, the pointer at the origin, nothing
// posted.
class NoWindowSystem final : public EventSession {
 public:
  std::vector<ScreenFrame> screens() override { return {}; }
  ScreenPoint pointerLocation() override { return {}; }
  void post(const MouseEvent&) override {}
};

std::unique_ptr<EventSession> openNoWindowSystem() { return std::make_unique<NoWindowSystem>(); }

const DesktopModule& desktopModule() {
  static const DesktopModule kStandIn{{kModuleStamp, sizeof(DesktopModule)}, &openNoWindowSystem};
  static const DesktopModule* const loaded = loadModuleTable<DesktopModule>("desktop");
  return loaded != nullptr ? *loaded : kStandIn;
}

const ScreensAndEvents& systemDefault() {
  static const ScreensAndEvents system;
  return system;
}

}  // namespace

std::unique_ptr<EventSession> ScreensAndEvents::openSession() const { return desktopModule().openSession(); }

const ScreensAndEvents& screensAndEvents() { return serviceInForce(systemDefault()); }

}  // namespace quorlane::platform
