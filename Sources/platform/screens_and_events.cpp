#include "platform/screens_and_events.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xrandr.h>
#include <X11/keysym.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <utility>

namespace quorlane::platform {

bool ScreenFrame::contains(ScreenPoint point) const {
  return point.x >= x && point.x < x + width && point.y >= y && point.y < y + height;
}

namespace {

// One connection to the X server, opened from $DISPLAY.
class DisplayConnection {
 public:
  DisplayConnection() : display_(XOpenDisplay(nullptr)) {
    // When the connection breaks, Xlib calls the process's I/O error
    // handler (whose default ends the process) and then this display's exit
    // handler, which would end it too. Ours returns, so that a program that
    // has a handler of its own which returns keeps running; the connection
    // is then marked dead and later requests on it are dropped.
    if (display_ != nullptr) XSetIOErrorExitHandler(display_, &keepRunning, nullptr);
  }
  ~DisplayConnection() { reset(); }
  DisplayConnection(const DisplayConnection&) = delete;
  DisplayConnection& operator=(const DisplayConnection&) = delete;
  DisplayConnection(DisplayConnection&& other) noexcept : display_(std::exchange(other.display_, nullptr)) {}
  DisplayConnection& operator=(DisplayConnection&& other) noexcept {
    if (this != &other) {
      reset();
      display_ = std::exchange(other.display_, nullptr);
    }
    return *this;
  }

  Display* get() const { return display_; }

 private:
  static void keepRunning(Display*, void*) {}
  void reset() {
    if (display_ != nullptr) XCloseDisplay(std::exchange(display_, nullptr));
  }

  Display* display_;
};

struct MonitorsFree {
  void operator()(XRRMonitorInfo* monitors) const { XRRFreeMonitors(monitors); }
};
struct ModifierMappingFree {
  void operator()(XModifierKeymap* mapping) const { XFreeModifiermap(mapping); }
};

struct ModifierKey {
  std::uint64_t flag;
  KeySym keysym;
};

// Pressed in this order, released in the reverse one.
constexpr ModifierKey kModifierKeys[] = {
    {kEventFlagShift, XK_Shift_L},   {kEventFlagControl, XK_Control_L},  {kEventFlagAlternate, XK_Alt_L},
    {kEventFlagCommand, XK_Super_L}, {kEventFlagCapsLock, XK_Caps_Lock},
};

// The X pixel that holds a coordinate.
int pixelOf(double coordinate) {
  if (std::isnan(coordinate)) return 0;
  return static_cast<int>(std::clamp(std::floor(coordinate), double{INT_MIN}, double{INT_MAX}));
}

class XEventSession final : public EventSession {
 public:
  XEventSession() {
    Display* display = connection_.get();
    if (display == nullptr) return;
    screen_ = DefaultScreen(display);
    root_ = RootWindow(display, screen_);
    int eventBase = 0, errorBase = 0, major = 0, minor = 0;
    canPost_ = XTestQueryExtension(display, &eventBase, &errorBase, &major, &minor);
  }

  ~XEventSession() override {
    Display* display = connection_.get();
    if (display == nullptr) return;
    releaseModifiers(0);
    XSync(display, False);
  }

  std::vector<ScreenFrame> screens() override {
    Display* display = connection_.get();
    if (display == nullptr) return {};
    int eventBase = 0, errorBase = 0, major = 0, minor = 0;
    bool hasMonitors = XRRQueryExtension(display, &eventBase, &errorBase) && XRRQueryVersion(display, &major, &minor) &&
                       (major > 1 || (major == 1 && minor >= 5));
    // Without RandR monitors the X screen itself is the one screen.
    if (!hasMonitors)
      return {ScreenFrame{0, 0, double(DisplayWidth(display, screen_)), double(DisplayHeight(display, screen_))}};

    int count = 0;
    std::unique_ptr<XRRMonitorInfo, MonitorsFree> monitors(XRRGetMonitors(display, root_, True, &count));
    std::vector<std::pair<bool, ScreenFrame>> found;
    for (int i = 0; monitors != nullptr && i < count; ++i) {
      const XRRMonitorInfo& monitor = monitors.get()[i];
      found.push_back({monitor.primary != 0, ScreenFrame{double(monitor.x), double(monitor.y), double(monitor.width),
                                                         double(monitor.height)}});
    }
    std::stable_partition(found.begin(), found.end(), [](const auto& entry) { return entry.first; });
    std::vector<ScreenFrame> frames;
    frames.reserve(found.size());
    for (const auto& entry : found) frames.push_back(entry.second);
    return frames;
  }

  ScreenPoint pointerLocation() override {
    int x = 0, y = 0;
    queryPointer(&x, &y);
    return {double(x), double(y)};
  }

  void post(const MouseEvent& event) override {
    Display* display = connection_.get();
    if (display == nullptr || !canPost_) return;
    if (event.flags) holdModifiers(*event.flags);
    switch (event.type) {
      case MouseEventType::kMouseMoved:
        XTestFakeMotionEvent(display, screen_, pixelOf(event.location.x), pixelOf(event.location.y), CurrentTime);
        break;
      case MouseEventType::kLeftMouseDown: XTestFakeButtonEvent(display, 1, True, CurrentTime); break;
      case MouseEventType::kLeftMouseUp: XTestFakeButtonEvent(display, 1, False, CurrentTime); break;
      case MouseEventType::kRightMouseDown: XTestFakeButtonEvent(display, 3, True, CurrentTime); break;
      case MouseEventType::kRightMouseUp: XTestFakeButtonEvent(display, 3, False, CurrentTime); break;
    }
  }

 private:
  struct HeldKey {
    std::uint64_t flag;
    KeyCode code;
    unsigned mask;  // the modifier bit that the key sets, 0 when it sets none
  };

  // The modifier and button state of the server, after every request sent
  // so far.
  unsigned queryPointer(int* x = nullptr, int* y = nullptr) {
    Display* display = connection_.get();
    if (display == nullptr) return 0;
    Window rootReturn = 0, child = 0;
    int rootX = 0, rootY = 0, windowX = 0, windowY = 0;
    unsigned mask = 0;
    XQueryPointer(display, root_, &rootReturn, &child, &rootX, &rootY, &windowX, &windowY, &mask);
    if (x != nullptr) *x = rootX;
    if (y != nullptr) *y = rootY;
    return mask;
  }

  unsigned modifierMaskOf(KeyCode code) {
    std::unique_ptr<XModifierKeymap, ModifierMappingFree> mapping(XGetModifierMapping(connection_.get()));
    if (mapping == nullptr) return 0;
    for (int modifier = 0; modifier < 8; ++modifier)
      for (int k = 0; k < mapping->max_keypermod; ++k)
        if (mapping->modifiermap[modifier * mapping->max_keypermod + k] == code) return 1u << modifier;
    return 0;
  }

  // Holds the keys of `flags` and lets go of the other keys this session
  // holds. A modifier already in effect (a key the user holds, Caps Lock
  // already on) is not pressed, so the session never releases what it did
  // not press.
  void holdModifiers(std::uint64_t flags) {
    releaseModifiers(flags);
    Display* display = connection_.get();
    std::optional<unsigned> state;
    for (const ModifierKey& key : kModifierKeys) {
      if ((flags & key.flag) == 0 || isHeld(key.flag)) continue;
      KeyCode code = XKeysymToKeycode(display, key.keysym);
      if (code == 0) continue;  // no such key on this keyboard
      unsigned mask = modifierMaskOf(code);
      if (!state) state = queryPointer();
      if ((*state & mask) != 0) continue;
      XTestFakeKeyEvent(display, code, True, CurrentTime);
      held_.push_back({key.flag, code, mask});
    }
  }

  // Lets go of every held key whose flag is not in `keep`, the last pressed
  // first. Caps Lock locks on its first press and unlocks on the release
  // after its second: when the lock outlives the release, one more press
  // and release puts it back off.
  void releaseModifiers(std::uint64_t keep) {
    Display* display = connection_.get();
    for (auto key = held_.rbegin(); key != held_.rend(); ++key) {
      if ((keep & key->flag) != 0) continue;
      XTestFakeKeyEvent(display, key->code, False, CurrentTime);
      if (key->flag == kEventFlagCapsLock && key->mask != 0 && (queryPointer() & key->mask) != 0) {
        XTestFakeKeyEvent(display, key->code, True, CurrentTime);
        XTestFakeKeyEvent(display, key->code, False, CurrentTime);
      }
    }
    std::erase_if(held_, [keep](const HeldKey& key) { return (keep & key.flag) == 0; });
  }

  bool isHeld(std::uint64_t flag) const {
    return std::any_of(held_.begin(), held_.end(), [flag](const HeldKey& key) { return key.flag == flag; });
  }

  DisplayConnection connection_;
  int screen_ = 0;
  Window root_ = 0;
  bool canPost_ = false;
  std::vector<HeldKey> held_;
};

const ScreensAndEvents& systemDefault() {
  static const ScreensAndEvents system;
  return system;
}

std::atomic<const ScreensAndEvents*> gOverride{nullptr};

}  // namespace

std::unique_ptr<EventSession> ScreensAndEvents::openSession() const { return std::make_unique<XEventSession>(); }

const ScreensAndEvents& screensAndEvents() {
  const ScreensAndEvents* override = gOverride.load(std::memory_order_acquire);
  return override != nullptr ? *override : systemDefault();
}

ScopedScreensAndEvents::ScopedScreensAndEvents(const ScreensAndEvents& system)
    : previous_(gOverride.exchange(&system, std::memory_order_acq_rel)) {}

ScopedScreensAndEvents::~ScopedScreensAndEvents() { gOverride.store(previous_, std::memory_order_release); }

}  // namespace quorlane::platform
