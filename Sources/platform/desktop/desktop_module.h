// The table of the desktop module: the X server's screens and synthesised
// input, over Xlib and XCB (libX11, libxcb, XTest, RandR).
#ifndef QUORLANE_PLATFORM_DESKTOP_DESKTOP_MODULE_H
#define QUORLANE_PLATFORM_DESKTOP_DESKTOP_MODULE_H

#include <memory>

#include "platform/module_loader.h"
#include "platform/screens_and_events.h"

namespace quorlane::platform {

struct DesktopModule {
  ModuleHeader header;
  // A session with the X server named by $DISPLAY (ScreensAndEvents's
  // openSession).
  std::unique_ptr<EventSession> (*openSession)();
};

}  // namespace quorlane::platform

QUORLANE_MODULE_ENTRY const quorlane::platform::ModuleHeader* quorlane_module_desktop();

#endif  // QUORLANE_PLATFORM_DESKTOP_DESKTOP_MODULE_H
