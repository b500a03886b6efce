// The screens of the window system and the synthesised mouse events posted
// into it. On this platform that is the X server named by $DISPLAY: its RandR
// monitors are the screens, and the XTest extension posts the events. Tests
// put their own in place with `ScopedScreensAndEvents`.
#ifndef QUORLANE_PLATFORM_SCREENS_AND_EVENTS_H
#define QUORLANE_PLATFORM_SCREENS_AND_EVENTS_H

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "support/scoped_override.h"

namespace quorlane::platform {
class ScreensAndEvents;
}  // namespace quorlane::platform

namespace quorlane {
template <>
std::atomic<const platform::ScreensAndEvents*>& overrideSlot<platform::ScreensAndEvents>();
}  // namespace quorlane

namespace quorlane::platform {

// A point in the one coordinate space that all screens share: the X root
// window's, with its origin at the top left and y growing downwards. The
// pointer, the screen frames and the events all use it.
struct ScreenPoint {
  double x = 0;
  double y = 0;
  friend bool operator==(const ScreenPoint&, const ScreenPoint&) = default;
};

struct ScreenFrame {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  // Half-open: the left and top edges belong to the frame, the right and
  // bottom edges to whatever lies beyond, so that a point on the border of
  // two monitors side by side lies on exactly one of them. NaN lies nowhere.
  bool contains(ScreenPoint point) const;
  friend bool operator==(const ScreenFrame&, const ScreenFrame&) = default;
};

enum class MouseEventType : std::uint8_t {
  kLeftMouseDown = 1,
  kLeftMouseUp = 2,
  kRightMouseDown = 3,
  kRightMouseUp = 4,
  kMouseMoved = 5,
};

// Bits of an event's modifier flag mask. Other bits are carried but have no
// key to hold on this platform.
inline constexpr std::uint64_t kEventFlagCapsLock = 0x10000;
inline constexpr std::uint64_t kEventFlagShift = 0x20000;
inline constexpr std::uint64_t kEventFlagControl = 0x40000;
inline constexpr std::uint64_t kEventFlagAlternate = 0x80000;
inline constexpr std::uint64_t kEventFlagCommand = 0x100000;

struct MouseEvent {
  MouseEventType type = MouseEventType::kMouseMoved;
  ScreenPoint location;
  // The modifier flags set on the event; none when the event keeps the
  // modifiers in effect when it is posted.
  std::optional<std::uint64_t> flags;
  // The click-state field (1 for the first click of a double click, 2 for
  // the second); none when the field is not set.
  std::optional<std::int64_t> clickState;
  friend bool operator==(const MouseEvent&, const MouseEvent&) = default;
};

// One conversation with the window system, for the length of one operation.
// Destroying it releases every modifier key it holds and waits until the
// server has processed every posted event, in order.
class EventSession {
 public:
  virtual ~EventSession() = default;
  // The screens' frames, in the system's order, the primary screen first.
  // Empty when no window system is reachable.
  virtual std::vector<ScreenFrame> screens() = 0;
  // Where the pointer is now; the origin when no window system is reachable.
  virtual ScreenPoint pointerLocation() = 0;
  // Posts one event, after the events posted before it. On X, a move warps
  // the pointer to the point (cut to the whole pixel that holds it), a
  // button event presses or releases button 1 (left) or 3 (right) where the
  // pointer is, and flags hold the matching modifier keys (Shift, Control,
  // Alt, Super, Caps Lock) until an event with other flags or the end of the
  // session; modifiers already in effect are left as they are. Nothing is
  // posted when no window system is reachable.
  virtual void post(const MouseEvent& event) = 0;
};

class ScreensAndEvents {
 public:
  virtual ~ScreensAndEvents() = default;
  // Opens a session with the X server named by $DISPLAY; without one, the
  // session has no screens and posts nowhere.
  virtual std::unique_ptr<EventSession> openSession() const;
};

// The window system in force: the real one unless a test has put another in
// place.
const ScreensAndEvents& screensAndEvents();

// Puts another window system in place for a scope, for tests.
using ScopedScreensAndEvents = ScopedOverride<ScreensAndEvents>;

}  // namespace quorlane::platform

#endif  // QUORLANE_PLATFORM_SCREENS_AND_EVENTS_H
