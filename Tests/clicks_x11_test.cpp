// Mouse clicks on a real X server: a virtual one (Xvfb) of the test's own,
// split by RandR into two monitors side by side, with a window that covers
// it and records every pointer event that arrives, with its modifier state.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "host_runner.h"
#include "platform/screens_and_events.h"
#include "quorlane/TVQFord.h"

// Last: Xlib defines macros (None, Bool, True) that clash with other headers.
#include <X11/Xlib.h>

namespace quorlane {
namespace {

// The root window is 1600 x 600. The primary monitor "right" covers its top
// right quarter-and-a-bit, the monitor "left" its whole left half; the
// bottom right corner lies in the root window but on no monitor.
constexpr int kRootWidth = 1600;
constexpr int kRootHeight = 600;
const std::vector<platform::ScreenFrame> kMonitors = {{800, 0, 800, 400}, {0, 0, 800, 600}};

// An Xvfb of the test's own on a display number that the server picks from
// the free ones. It is stopped when the object goes, and dies with the test
// process if that ends first.
class VirtualServer {
 public:
  // `extraArguments` go to Xvfb as they are ("-extension", "RANDR").
  explicit VirtualServer(std::vector<std::string> extraArguments = {}) {
    int ready[2];
    if (pipe(ready) != 0) return;
    // -noreset keeps the monitors when the last client goes.
    std::vector<std::string> arguments = {
        "Xvfb",     "-displayfd", std::to_string(ready[1]),
        "-noreset", "-nolisten",  "tcp",
        "-screen",  "0",          std::to_string(kRootWidth) + "x" + std::to_string(kRootHeight) + "x24"};
    arguments.insert(arguments.end(), extraArguments.begin(), extraArguments.end());
    std::vector<char*> argv;
    for (std::string& a : arguments) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t parent = getpid();
    pid_ = fork();
    if (pid_ == 0) {
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (getppid() != parent) _exit(127);
      close(ready[0]);
      int null = open("/dev/null", O_RDWR);
      dup2(null, 0);
      dup2(null, 1);
      dup2(null, 2);
      execvp(argv[0], argv.data());
      _exit(127);
    }
    close(ready[1]);
    if (pid_ < 0) {
      close(ready[0]);
      return;
    }
    // Xvfb writes its display number once it accepts connections.
    std::string number;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
      pollfd p{ready[0], POLLIN, 0};
      if (poll(&p, 1, 200) <= 0) continue;
      char c;
      ssize_t n = read(ready[0], &c, 1);
      if (n <= 0) break;
      if (c == '\n') {
        display_ = ":" + number;
        break;
      }
      number.push_back(c);
    }
    close(ready[0]);
    if (display_.empty()) stop();
  }

  ~VirtualServer() { stop(); }
  VirtualServer(const VirtualServer&) = delete;
  VirtualServer& operator=(const VirtualServer&) = delete;

  // Empty when the server could not start.
  const std::string& display() const { return display_; }

  void stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    for (int i = 0; i < 50; ++i) {
      if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
        pid_ = -1;
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  std::string display_;
};

struct ToolResult {
  int status = -1;
  std::string out;
};

// Runs an outside tool (xrandr, xdotool) against the display.
ToolResult runTool(std::vector<std::string> arguments, const std::string& display) {
  int out[2];
  if (pipe(out) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  posix_spawn_file_actions_addclose(&actions, out[1]);
  std::vector<char*> argv;
  for (std::string& a : arguments) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e)
    if (std::string_view(*e).substr(0, 8) != "DISPLAY=") env.emplace_back(*e);
  env.push_back("DISPLAY=" + display);
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t pid;
  int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  ToolResult result;
  if (spawned != 0) {
    close(out[0]);
    return result;
  }
  char buffer[4096];
  ssize_t n;
  while ((n = read(out[0], buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR))
    if (n > 0) result.out.append(buffer, static_cast<std::size_t>(n));
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

constexpr unsigned kModifierMasks = ShiftMask | LockMask | ControlMask | Mod1Mask | Mod4Mask;

struct PointerEvent {
  int type;         // MotionNotify, ButtonPress or ButtonRelease
  unsigned button;  // 0 for a motion
  int x;
  int y;
  unsigned modifiers;  // the modifier bits of the event's state
  friend bool operator==(const PointerEvent&, const PointerEvent&) = default;
};

void PrintTo(const PointerEvent& e, std::ostream* os) {
  const char* name = e.type == MotionNotify ? "motion" : e.type == ButtonPress ? "press" : "release";
  *os << "{" << name << " " << e.button << " at (" << e.x << ", " << e.y << ") modifiers 0x" << std::hex << e.modifiers
      << std::dec << "}";
}

PointerEvent motion(int x, int y, unsigned modifiers = 0) { return {MotionNotify, 0, x, y, modifiers}; }
PointerEvent press(unsigned button, int x, int y, unsigned modifiers = 0) {
  return {ButtonPress, button, x, y, modifiers};
}
PointerEvent release(unsigned button, int x, int y, unsigned modifiers = 0) {
  return {ButtonRelease, button, x, y, modifiers};
}

// A window over the whole root window that records the pointer events it
// receives.
class RecordingWindow {
 public:
  explicit RecordingWindow(const std::string& display) : display_(XOpenDisplay(display.c_str())) {
    if (display_ == nullptr) return;
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    attributes.event_mask = ButtonPressMask | ButtonReleaseMask | PointerMotionMask | StructureNotifyMask;
    window_ = XCreateWindow(display_, DefaultRootWindow(display_), 0, 0, kRootWidth, kRootHeight, 0, CopyFromParent,
                            InputOutput, CopyFromParent, CWOverrideRedirect | CWEventMask, &attributes);
    XMapWindow(display_, window_);
    XEvent event;
    do XNextEvent(display_, &event);
    while (event.type != MapNotify);
    take();
  }
  ~RecordingWindow() {
    if (display_ == nullptr) return;
    XDestroyWindow(display_, window_);
    XCloseDisplay(display_);
  }
  RecordingWindow(const RecordingWindow&) = delete;
  RecordingWindow& operator=(const RecordingWindow&) = delete;

  bool isOpen() const { return display_ != nullptr; }

  // Every pointer event that has arrived since the last call. The round trip
  // of XSync brings in every event that the server made before it.
  std::vector<PointerEvent> take() {
    XSync(display_, False);
    std::vector<PointerEvent> events;
    while (XPending(display_) > 0) {
      XEvent event;
      XNextEvent(display_, &event);
      if (event.type == MotionNotify)
        events.push_back(motion(event.xmotion.x_root, event.xmotion.y_root, event.xmotion.state & kModifierMasks));
      else if (event.type == ButtonPress || event.type == ButtonRelease)
        events.push_back({event.type, event.xbutton.button, event.xbutton.x_root, event.xbutton.y_root,
                          event.xbutton.state & kModifierMasks});
    }
    return events;
  }

  // The modifiers in effect now, Caps Lock's lock included.
  unsigned modifiers() {
    Window root, child;
    int rootX, rootY, x, y;
    unsigned mask = 0;
    XQueryPointer(display_, DefaultRootWindow(display_), &root, &child, &rootX, &rootY, &x, &y, &mask);
    return mask & kModifierMasks;
  }

 private:
  Display* display_;
  Window window_ = 0;
};

// Where xdotool finds the pointer.
std::optional<std::pair<int, int>> pointerByXdotool(const std::string& display) {
  ToolResult r = runTool({"xdotool", "getmouselocation", "--shell"}, display);
  int x = 0, y = 0;
  if (r.status != 0 || std::sscanf(r.out.c_str(), "X=%d\nY=%d", &x, &y) != 2) return std::nullopt;
  return std::make_pair(x, y);
}

Value point(double x, double y) {
  ListBuilder b;
  b.append(Value::real(x));
  b.append(Value::real(y));
  return b.build();
}

class ClicksOnXTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (server_.display().empty()) GTEST_SKIP() << "Xvfb could not start";
    setenv("DISPLAY", server_.display().c_str(), 1);
    ASSERT_EQ(xrandr({"--setmonitor", "left", "800/200x600/150+0+0", "screen"}), 0) << "xrandr could not add a monitor";
    ASSERT_EQ(xrandr({"--setmonitor", "*right", "800/200x400/100+800+0", "none"}), 0)
        << "xrandr could not add a monitor";
    window_.emplace(server_.display());
    ASSERT_TRUE(window_->isOpen());
  }

  int xrandr(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), "xrandr");
    return runTool(arguments, server_.display()).status;
  }

  std::optional<std::pair<int, int>> pointerByXdotool() { return quorlane::pointerByXdotool(server_.display()); }

  testing::HostResult host(std::vector<std::string> arguments) {
    return testing::runHost(arguments, "", {"DISPLAY=" + server_.display()});
  }

  VirtualServer server_;
  std::optional<RecordingWindow> window_;
};

TEST_F(ClicksOnXTest, TheMonitorsComeInTheServersOrderPrimaryFirst) {
  EXPECT_EQ(platform::screensAndEvents().openSession()->screens(), kMonitors);
}

TEST_F(ClicksOnXTest, MovesThePointerWhereXdotoolFindsIt) {
  ASSERT_TRUE(TVQFord::clickAt_clickType_keysDown(point(1234.75, 123.25), 0, 0));
  EXPECT_EQ(pointerByXdotool(), std::make_pair(1234, 123));
  EXPECT_EQ(window_->take(), (std::vector<PointerEvent>{motion(1234, 123)}));

  ASSERT_TRUE(TVQFord::clickAt_clickType_keysDown(point(5, 590), 0, 0));
  EXPECT_EQ(pointerByXdotool(), std::make_pair(5, 590));
  EXPECT_EQ(window_->take(), (std::vector<PointerEvent>{motion(5, 590)}));
}

TEST_F(ClicksOnXTest, ASingleClickHoldsTheModifiersAndLetsThemGo) {
  const struct {
    std::uint64_t keysDown;
    unsigned modifiers;
  } cases[] = {
      {0, 0},
      {platform::kEventFlagShift, ShiftMask},
      {platform::kEventFlagControl, ControlMask},
      {platform::kEventFlagAlternate, Mod1Mask},
      {platform::kEventFlagCommand, Mod4Mask},
      {platform::kEventFlagCapsLock, LockMask},
      {platform::kEventFlagCapsLock | platform::kEventFlagShift | platform::kEventFlagControl |
           platform::kEventFlagAlternate | platform::kEventFlagCommand,
       ShiftMask | LockMask | ControlMask | Mod1Mask | Mod4Mask},
  };
  int x = 100;
  for (const auto& c : cases) {
    x += 10;
    ASSERT_TRUE(TVQFord::clickAt_clickType_keysDown(point(x, 200), 1, static_cast<std::int64_t>(c.keysDown)));
    EXPECT_EQ(window_->take(), (std::vector<PointerEvent>{motion(x, 200), press(1, x, 200, c.modifiers),
                                                          release(1, x, 200, c.modifiers)}))
        << "keysDown 0x" << std::hex << c.keysDown;
    EXPECT_EQ(window_->modifiers(), 0u) << "left held after keysDown 0x" << std::hex << c.keysDown;
  }
}

TEST_F(ClicksOnXTest, ADoubleClickIsTwoClicksWithoutModifiers) {
  ASSERT_TRUE(TVQFord::clickAt_clickType_keysDown(point(300, 300), 2, platform::kEventFlagShift));
  EXPECT_EQ(window_->take(), (std::vector<PointerEvent>{motion(300, 300), press(1, 300, 300), release(1, 300, 300),
                                                        press(1, 300, 300), release(1, 300, 300)}));
}

TEST_F(ClicksOnXTest, ARightClickIsALeftClickThenARightOne) {
  ASSERT_TRUE(TVQFord::clickAt_clickType_keysDown(point(900, 100), 8, platform::kEventFlagShift));
  EXPECT_EQ(window_->take(), (std::vector<PointerEvent>{motion(900, 100), press(1, 900, 100), release(1, 900, 100),
                                                        press(3, 900, 100), release(3, 900, 100)}));
}

TEST_F(ClicksOnXTest, APointOffEveryMonitorChangesNothing) {
  ASSERT_TRUE(TVQFord::clickAt_clickType_keysDown(point(50, 50), 0, 0));
  window_->take();
  // The last one lies in the root window, below the shorter monitor.
  for (Value at : {point(-5000, -5000), point(1600, 10), point(1200, 500)}) {
    for (std::int64_t clickType : {0, 1, 2, 8}) {
      EXPECT_FALSE(TVQFord::clickAt_clickType_keysDown(at, clickType, 0));
      EXPECT_EQ(window_->take(), std::vector<PointerEvent>{});
      EXPECT_EQ(pointerByXdotool(), std::make_pair(50, 50));
    }
  }
}

TEST_F(ClicksOnXTest, WithoutAPointTheClickHappensWhereThePointerIs) {
  ASSERT_EQ(runTool({"xdotool", "mousemove", "640", "480"}, server_.display()).status, 0);
  window_->take();
  EXPECT_TRUE(TVQFord::clickAt_clickType_keysDown(Value(), 1, 0));
  TVQFord::TVQ_clickTwice();
  EXPECT_EQ(window_->take(),
            (std::vector<PointerEvent>{press(1, 640, 480), release(1, 640, 480), press(1, 640, 480),
                                       release(1, 640, 480), press(1, 640, 480), release(1, 640, 480)}));
}

TEST_F(ClicksOnXTest, TheHostClicksAndRefuses) {
  testing::HostResult r = host({"clickAt:clickType:keysDown:", "[10,10]", "1", "0"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "true\n");
  EXPECT_EQ(window_->take(), (std::vector<PointerEvent>{motion(10, 10), press(1, 10, 10), release(1, 10, 10)}));

  r = host({"clickAt:clickType:keysDown:", "[-5000,-5000]", "1", "0"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "false\n");
  EXPECT_EQ(window_->take(), std::vector<PointerEvent>{});

  r = host({"clickAt:clickType:keysDown:", "[20,30]", "5", std::to_string(platform::kEventFlagShift)});
  EXPECT_EQ(r.out, "true\n");
  EXPECT_EQ(window_->take(),
            (std::vector<PointerEvent>{motion(20, 30), press(1, 20, 30, ShiftMask), release(1, 20, 30, ShiftMask)}));
  EXPECT_EQ(window_->modifiers(), 0u);

  r = host({"TVQ_clickWithRightButton"});
  EXPECT_EQ(r.out, "{\"$nothing\":true}\n");
  EXPECT_EQ(window_->take(),
            (std::vector<PointerEvent>{press(1, 20, 30), release(1, 20, 30), press(3, 20, 30), release(3, 20, 30)}));
}

// A Caps Lock that the user has on stays on: the click neither presses the
// key nor turns the lock off.
TEST_F(ClicksOnXTest, CapsLockAlreadyOnIsLeftOn) {
  ASSERT_EQ(runTool({"xdotool", "key", "Caps_Lock"}, server_.display()).status, 0);
  ASSERT_EQ(window_->modifiers(), unsigned{LockMask});
  ASSERT_TRUE(TVQFord::clickAt_clickType_keysDown(point(400, 400), 1, platform::kEventFlagCapsLock));
  EXPECT_EQ(window_->take(), (std::vector<PointerEvent>{motion(400, 400, LockMask), press(1, 400, 400, LockMask),
                                                        release(1, 400, 400, LockMask)}));
  EXPECT_EQ(window_->modifiers(), unsigned{LockMask});
}

// Every call has a connection of its own, so calls from many threads at once
// neither crash nor lose their moves.
TEST_F(ClicksOnXTest, CallsFromManyThreadsAtOnce) {
  constexpr int kThreads = 8, kCalls = 25;
  std::vector<int> onScreen(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([t, &onScreen] {
      for (int i = 0; i < kCalls; ++i)
        onScreen[t] += TVQFord::clickAt_clickType_keysDown(point(10 + t, 10 + i), 0, 0) ? 1 : 0;
    });
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(onScreen, std::vector<int>(kThreads, kCalls));
  EXPECT_EQ(window_->take().size(), std::size_t{kThreads * kCalls});
}

// Modifiers that are in effect before the click stay in effect after it,
// and keysDown 0 leaves the events with the modifiers as they are.
TEST_F(ClicksOnXTest, ModifiersTheUserHoldsAreLeftAlone) {
  ASSERT_EQ(runTool({"xdotool", "keydown", "Shift_L"}, server_.display()).status, 0);
  ASSERT_EQ(window_->modifiers(), unsigned{ShiftMask});
  ASSERT_TRUE(TVQFord::clickAt_clickType_keysDown(point(500, 500), 1, 0));
  ASSERT_TRUE(TVQFord::clickAt_clickType_keysDown(
      point(510, 500), 1, static_cast<std::int64_t>(platform::kEventFlagShift | platform::kEventFlagControl)));
  EXPECT_EQ(window_->take(), (std::vector<PointerEvent>{motion(500, 500, ShiftMask), press(1, 500, 500, ShiftMask),
                                                        release(1, 500, 500, ShiftMask), motion(510, 500, ShiftMask),
                                                        press(1, 510, 500, ShiftMask | ControlMask),
                                                        release(1, 510, 500, ShiftMask | ControlMask)}));
  EXPECT_EQ(window_->modifiers(), unsigned{ShiftMask});
}

// Without RandR the X screen is the one screen; without XTest nothing can be
// posted, and the operations still answer.
TEST(ClicksOnAPlainXServer, UseTheWholeScreenAndPostWhatTheyCan) {
  {
    VirtualServer server({"-extension", "RANDR"});
    if (server.display().empty()) GTEST_SKIP() << "Xvfb could not start";
    setenv("DISPLAY", server.display().c_str(), 1);
    EXPECT_EQ(platform::screensAndEvents().openSession()->screens(),
              (std::vector<platform::ScreenFrame>{{0, 0, kRootWidth, kRootHeight}}));
    EXPECT_TRUE(TVQFord::clickAt_clickType_keysDown(point(1500, 500), 0, 0));
    EXPECT_EQ(pointerByXdotool(server.display()), std::make_pair(1500, 500));
  }
  {
    VirtualServer server({"-extension", "XTEST"});
    if (server.display().empty()) GTEST_SKIP() << "Xvfb could not start";
    setenv("DISPLAY", server.display().c_str(), 1);
    RecordingWindow window(server.display());
    ASSERT_TRUE(window.isOpen());
    EXPECT_TRUE(TVQFord::clickAt_clickType_keysDown(point(100, 100), 1, platform::kEventFlagShift));
    EXPECT_FALSE(TVQFord::clickAt_clickType_keysDown(point(-1, 100), 1, 0));
    EXPECT_EQ(window.take(), std::vector<PointerEvent>{});
  }
}

}  // namespace
}  // namespace quorlane
