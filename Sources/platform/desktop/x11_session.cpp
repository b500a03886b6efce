// The desktop module: screens and synthesised input on the X server, through
// Xlib and XCB's XTest and RandR extensions.
#include <X11/Xlib-xcb.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <xcb/randr.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <utility>

#include "platform/desktop/desktop_module.h"
#include "platform/screens_and_events.h"

namespace quorlane::platform::desktop {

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

// XCB replies are malloc'd.
struct ReplyFree {
  void operator()(void* reply) const { std::free(reply); }
};
template <typename T>
using Reply = std::unique_ptr<T, ReplyFree>;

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

// The X pixel that holds a coordinate; X coordinates are 16-bit.
std::int16_t pixelOf(double coordinate) {
  if (std::isnan(coordinate)) return 0;
  return static_cast<std::int16_t>(std::clamp(std::floor(coordinate), -32768.0, 32767.0));
}

// Xlib opens the connection and makes the core requests; the XTest and RandR
// requests go through XCB on the same connection. libXtst and libXrandr keep
// every open display in a process-wide list (libXext's) that breaks when
// threads open and close displays at once; XCB keeps its extension data per
// connection.
class XEventSession final : public EventSession {
 public:
  XEventSession() {
    Display* display = connection_.get();
    if (display == nullptr) return;
    screen_ = DefaultScreen(display);
    root_ = RootWindow(display, screen_);
    xcb_ = XGetXCBConnection(display);
    const xcb_query_extension_reply_t* xtest = xcb_get_extension_data(xcb_, &xcb_test_id);
    canPost_ = xtest != nullptr && xtest->present;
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
    // Without RandR monitors the X screen itself is the one screen.
    if (!hasMonitors())
      return {ScreenFrame{0, 0, double(DisplayWidth(display, screen_)), double(DisplayHeight(display, screen_))}};

    Reply<xcb_randr_get_monitors_reply_t> reply(
        xcb_randr_get_monitors_reply(xcb_, xcb_randr_get_monitors(xcb_, root_, 1), nullptr));
    if (reply == nullptr) return {};
    std::vector<std::pair<bool, ScreenFrame>> found;
    for (auto monitor = xcb_randr_get_monitors_monitors_iterator(reply.get()); monitor.rem > 0;
         xcb_randr_monitor_info_next(&monitor)) {
      const xcb_randr_monitor_info_t& info = *monitor.data;
      found.push_back(
          {info.primary != 0, ScreenFrame{double(info.x), double(info.y), double(info.width), double(info.height)}});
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
    if (xcb_ == nullptr || !canPost_) return;
    if (event.flags) holdModifiers(*event.flags);
    switch (event.type) {
      case MouseEventType::kMouseMoved:
        // Detail 0: the coordinates are absolute, in this root window.
        xcb_test_fake_input(xcb_, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root_, pixelOf(event.location.x),
                            pixelOf(event.location.y), 0);
        break;
      case MouseEventType::kLeftMouseDown: fakeInput(XCB_BUTTON_PRESS, 1); break;
      case MouseEventType::kLeftMouseUp: fakeInput(XCB_BUTTON_RELEASE, 1); break;
      case MouseEventType::kRightMouseDown: fakeInput(XCB_BUTTON_PRESS, 3); break;
      case MouseEventType::kRightMouseUp: fakeInput(XCB_BUTTON_RELEASE, 3); break;
    }
  }

 private:
  struct HeldKey {
    std::uint64_t flag;
    KeyCode code;
    unsigned mask;  // the modifier bit that the key sets, 0 when it sets none
  };

  // A button or key event where the pointer is.
  void fakeInput(std::uint8_t type, std::uint8_t detail) {
    xcb_test_fake_input(xcb_, type, detail, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
  }

  // Whether the server has RandR 1.5, which lists monitors.
  bool hasMonitors() {
    const xcb_query_extension_reply_t* randr = xcb_get_extension_data(xcb_, &xcb_randr_id);
    if (randr == nullptr || !randr->present) return false;
    Reply<xcb_randr_query_version_reply_t> version(
        xcb_randr_query_version_reply(xcb_, xcb_randr_query_version(xcb_, 1, 5), nullptr));
    return version != nullptr &&
           (version->major_version > 1 || (version->major_version == 1 && version->minor_version >= 5));
  }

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
      fakeInput(XCB_KEY_PRESS, code);
      held_.push_back({key.flag, code, mask});
    }
  }

  // Lets go of every held key whose flag is not in `keep`, the last pressed
  // first. Caps Lock locks on its first press and unlocks on the release
  // after its second: when the lock outlives the release, one more press
  // and release puts it back off.
  void releaseModifiers(std::uint64_t keep) {
    for (auto key = held_.rbegin(); key != held_.rend(); ++key) {
      if ((keep & key->flag) != 0) continue;
      fakeInput(XCB_KEY_RELEASE, key->code);
      if (key->flag == kEventFlagCapsLock && key->mask != 0 && (queryPointer() & key->mask) != 0) {
        fakeInput(XCB_KEY_PRESS, key->code);
        fakeInput(XCB_KEY_RELEASE, key->code);
      }
    }
    std::erase_if(held_, [keep](const HeldKey& key) { return (keep & key.flag) == 0; });
  }

  bool isHeld(std::uint64_t flag) const {
    return std::any_of(held_.begin(), held_.end(), [flag](const HeldKey& key) { return key.flag == flag; });
  }

  DisplayConnection connection_;
  // The same connection, for the extension requests.
  xcb_connection_t* xcb_ = nullptr;
  int screen_ = 0;
  Window root_ = 0;
  bool canPost_ = false;
  std::vector<HeldKey> held_;
};

std::unique_ptr<EventSession> openSession() { return std::make_unique<XEventSession>(); }

}  // namespace

}  // namespace quorlane::platform::desktop

QUORLANE_MODULE_ENTRY const quorlane::platform::ModuleHeader* quorlane_module_desktop() {
  using namespace quorlane::platform;
  static constexpr DesktopModule kTable{{kModuleStamp, sizeof(DesktopModule)}, &desktop::openSession};
  return &kTable.header;
}
