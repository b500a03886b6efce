// Mouse clicks, checked event by event through a recording window system.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <deque>
#include <limits>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/screens_and_events.h"
#include "quorlane/Operations.h"
#include "quorlane/TVQFord.h"

namespace quorlane::platform {

// This sits in the namespace of MouseEvent because googletest finds PrintTo by argument-dependent
// lookup. Absent flags and click states are left out of the text, so a failure message tells an
// unset value from a zero.
void PrintTo(const MouseEvent& event, std::ostream* os) {
  *os << "{type " << int(event.type) << " at (" << event.location.x << ", " << event.location.y << ")";
  // The stream goes back to decimal at once, since the hex setting would otherwise stick and
  // change the click state printed next.
  if (event.flags) *os << " flags 0x" << std::hex << *event.flags << std::dec;
  if (event.clickState) *os << " click state " << *event.clickState;
  *os << "}";
}

}  // namespace quorlane::platform

namespace quorlane {
namespace {

using platform::EventSession;
using platform::MouseEvent;
using platform::MouseEventType;
using platform::ScreenFrame;
using platform::ScreenPoint;

// A window system that keeps what is posted to it. Like a real one, it moves
// its pointer to every moved-to point; `pointerReads` scripts the locations
// that the next reads give, as if the user moved the mouse in between.
class RecordingSystem final : public platform::ScreensAndEvents {
 public:
  std::vector<ScreenFrame> frames;
  // The recording state is mutable because openSession is const and each session holds only a
  // const reference to the system.
  mutable ScreenPoint pointer{50, 60};
  mutable std::deque<ScreenPoint> pointerReads;
  mutable std::vector<MouseEvent> posted;
  mutable int sessionsOpen = 0;
  // Once set, this stays set for the rest of the test, so an overlap in an early click also fails
  // the checks of later ones.
  mutable bool sessionsOverlapped = false;

  // An overlap is only noted here and still yields a working session; the fixture's click helper
  // reports it after the call. The count falls again in the session's destructor, so it shows
  // whether the caller let the session go.
  std::unique_ptr<EventSession> openSession() const override {
    if (sessionsOpen > 0) sessionsOverlapped = true;
    ++sessionsOpen;
    return std::make_unique<Session>(*this);
  }

 private:
  class Session final : public EventSession {
   public:
    explicit Session(const RecordingSystem& system) : system_(system) {}
    ~Session() override { --system_.sessionsOpen; }
    std::vector<ScreenFrame> screens() override { return system_.frames; }
    // A scripted read also moves the pointer. When the script runs out, later reads therefore give
    // the last scripted location, or the target of a move posted since.
    ScreenPoint pointerLocation() override {
      if (system_.pointerReads.empty()) return system_.pointer;
      system_.pointer = system_.pointerReads.front();
      system_.pointerReads.pop_front();
      return system_.pointer;
    }
    void post(const MouseEvent& event) override {
      system_.posted.push_back(event);
      // Button events leave the pointer alone; only a move changes what the next unscripted read
      // returns.
      if (event.type == MouseEventType::kMouseMoved) system_.pointer = event.location;
    }

   private:
    const RecordingSystem& system_;
  };
};

// Two monitors side by side, the primary one first.
const std::vector<ScreenFrame> kTwoScreens = {{0, 0, 1920, 1080}, {1920, 0, 1280, 1024}};

constexpr std::uint64_t kShift = platform::kEventFlagShift;
constexpr std::uint64_t kAllModifiers = platform::kEventFlagCapsLock | platform::kEventFlagShift |
                                        platform::kEventFlagControl | platform::kEventFlagAlternate |
                                        platform::kEventFlagCommand;

// The empty flags mean that none were set on the event, which does not compare equal to flags of
// zero.
MouseEvent moved(ScreenPoint at) { return {MouseEventType::kMouseMoved, at, {}, {}}; }
MouseEvent leftDown(ScreenPoint at, std::optional<std::uint64_t> flags = {}, std::optional<std::int64_t> state = {}) {
  return {MouseEventType::kLeftMouseDown, at, flags, state};
}
MouseEvent leftUp(ScreenPoint at, std::optional<std::uint64_t> flags = {}, std::optional<std::int64_t> state = {}) {
  return {MouseEventType::kLeftMouseUp, at, flags, state};
}
MouseEvent rightDown(ScreenPoint at) { return {MouseEventType::kRightMouseDown, at, {}, {}}; }
MouseEvent rightUp(ScreenPoint at) { return {MouseEventType::kRightMouseUp, at, {}, {}}; }

Value point(double x, double y) {
  ListBuilder b;
  b.append(Value::real(x));
  b.append(Value::real(y));
  return b.build();
}

// Items may be lists themselves, which lets a test nest a list where a coordinate belongs.
Value listOf(std::initializer_list<Value> items) {
  ListBuilder b;
  for (const Value& item : items) b.append(item);
  return b.build();
}

class ClicksTest : public ::testing::Test {
 protected:
  ClicksTest() { system_.frames = kTwoScreens; }

  // Tests that use the fixture go through this helper so that every such call is also checked for
  // sessions: none may be open afterwards, and no two may have been open together.
  bool click(const Value& at, std::int64_t clickType, std::int64_t keysDown) {
    bool result = TVQFord::clickAt_clickType_keysDown(at, clickType, keysDown);
    EXPECT_EQ(system_.sessionsOpen, 0) << "a session was left open";
    EXPECT_FALSE(system_.sessionsOverlapped) << "a session was opened while another was open";
    return result;
  }

  // The system has to be declared before the scope. Members are built in this order and destroyed
  // in reverse, so the scope receives a finished system and ends before that system does.
  RecordingSystem system_;
  platform::ScopedScreensAndEvents scope_{system_};
};

struct ClickCase {
  const char* description;
  Value at;
  std::int64_t clickType;
  std::int64_t keysDown;
  bool result;
  std::vector<MouseEvent> events;
};

TEST_F(ClicksTest, PostsTheEventsOfEachClickType) {
  const ScreenPoint main{100, 200};
  // Both coordinates are multiples of a quarter and fit a 32-bit float exactly, so the expected
  // events can use them unrounded. The x of 2000.5 lies between 1920 and 3200, and the y of 900.25
  // is below 1024.
  const ScreenPoint second{2000.5, 900.25};  // on the second screen only
  // This is a copy because the cases with a point move the system's pointer.
  const ScreenPoint pointer = system_.pointer;
  // An empty value, a null and a list whose length is not two all count as giving no point: the
  // call succeeds and clicks at the pointer without a move. The flags in the type 0, 2 and 8 cases
  // must appear on no event, and only the double click numbers its presses, 1 and then 2.
  const ClickCase cases[] = {
      {"single click on the main screen", point(100, 200), 1, 0, true, {moved(main), leftDown(main), leftUp(main)}},
      {"single click on the second screen",
       point(2000.5, 900.25),
       1,
       0,
       true,
       {moved(second), leftDown(second), leftUp(second)}},
      {"no click at a point only moves", point(100, 200), 0, kShift, true, {moved(main)}},
      {"no click and no point posts nothing", Value(), 0, kShift, true, {}},
      {"single click without a point clicks where the pointer is",
       Value(),
       1,
       0,
       true,
       {leftDown(pointer), leftUp(pointer)}},
      {"a one-item point is not used", listOf({Value::integer(100)}), 1, 0, true, {leftDown(pointer), leftUp(pointer)}},
      {"a three-item point is not used",
       listOf({Value::integer(100), Value::integer(200), Value::integer(0)}),
       1,
       0,
       true,
       {leftDown(pointer), leftUp(pointer)}},
      {"the null value is no point", Value::null(), 1, 0, true, {leftDown(pointer), leftUp(pointer)}},
      {"double click ignores the modifiers",
       point(100, 200),
       2,
       static_cast<std::int64_t>(kAllModifiers),
       true,
       {moved(main), leftDown(main, {}, 1), leftUp(main, {}, 1), leftDown(main, {}, 2), leftUp(main, {}, 2)}},
      {"double click without a point",
       Value(),
       2,
       0,
       true,
       {leftDown(pointer, {}, 1), leftUp(pointer, {}, 1), leftDown(pointer, {}, 2), leftUp(pointer, {}, 2)}},
      {"right click is a plain left click then a right click",
       Value(),
       8,
       static_cast<std::int64_t>(kShift),
       true,
       {leftDown(pointer), leftUp(pointer), rightDown(pointer), rightUp(pointer)}},
      {"right click at a point",
       point(100, 200),
       8,
       0,
       true,
       {moved(main), leftDown(main), leftUp(main), rightDown(main), rightUp(main)}},
  };
  for (const ClickCase& c : cases) {
    system_.posted.clear();
    // The case before may have moved the pointer, and the cases without a point expect it at its
    // starting place.
    system_.pointer = pointer;
    EXPECT_EQ(click(c.at, c.clickType, c.keysDown), c.result) << c.description;
    EXPECT_EQ(system_.posted, c.events) << c.description;
  }
}

TEST_F(ClicksTest, EveryOtherClickTypeIsASingleClickCarryingTheFlagsOnDownAndUp) {
  const ScreenPoint at{10, 20};
  // The values surround the special types 0, 2 and 8. The two extremes also catch a narrowing to
  // 32 bits: the low half of the smallest value is zero, which would turn the click into a mere
  // move.
  for (std::int64_t clickType : {std::int64_t{-1}, std::int64_t{1}, std::int64_t{3}, std::int64_t{7}, std::int64_t{9},
                                 std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max()}) {
    system_.posted.clear();
    EXPECT_TRUE(click(point(10, 20), clickType, static_cast<std::int64_t>(kShift))) << clickType;
    // The move that precedes the click carries no flags; only the press and the release do.
    EXPECT_EQ(system_.posted, (std::vector<MouseEvent>{moved(at), leftDown(at, kShift), leftUp(at, kShift)}))
        << "click type " << clickType;
  }
}

TEST_F(ClicksTest, FlagsPassBitForBitAndZeroSetsNone) {
  const ScreenPoint at = system_.pointer;
  // The signed argument is reinterpreted and not range-checked, so -1 arrives as all 64 bits set.
  // Zero is the exception: it leaves the flags unset instead of setting them to zero.
  const struct {
    std::int64_t keysDown;
    std::optional<std::uint64_t> flags;
  } cases[] = {
      {0, std::nullopt},
      {static_cast<std::int64_t>(kAllModifiers), kAllModifiers},
      {0x200100, 0x200100},  // bits with no modifier key still reach the event
      {-1, std::numeric_limits<std::uint64_t>::max()},
  };
  for (const auto& c : cases) {
    system_.posted.clear();
    EXPECT_TRUE(click(Value(), 1, c.keysDown));
    EXPECT_EQ(system_.posted, (std::vector<MouseEvent>{leftDown(at, c.flags), leftUp(at, c.flags)}))
        << "keysDown " << c.keysDown;
  }
}

TEST_F(ClicksTest, APointOnNoScreenPostsNothingWhateverTheClickType) {
  // Each screen includes its left and top edges but not its right and bottom ones. The second
  // screen spans x from 1920 up to, but not including, 1920 + 1280 = 3200. At x = 2000 only that
  // screen could match, and its height of 1024 excludes y = 1030, although the main screen reaches
  // 1080.
  const Value offScreen[] = {
      point(-5000, -5000),
      point(-0.5, 10),                                        // just left of the main screen
      point(3200, 10),                                        // the second screen's right edge is outside it
      point(2000, 1030),                                      // below the shorter second screen
      point(std::numeric_limits<double>::quiet_NaN(), 10),    // NaN lies nowhere
      point(std::numeric_limits<double>::infinity(), 10),     //
      listOf({Value::string("left"), Value::string("top")}),  // no numbers
      listOf({Value::integer(10), Value::null()}),            //
      listOf({listOf({Value::integer(10)}), Value::integer(10)}),
  };
  for (const Value& at : offScreen) {
    // These are the four kinds of click, so the screen check has to come before the type is acted
    // on.
    for (std::int64_t clickType : {0, 1, 2, 8}) {
      system_.posted.clear();
      EXPECT_FALSE(click(at, clickType, 0)) << "click type " << clickType;
      EXPECT_TRUE(system_.posted.empty()) << "click type " << clickType;
    }
  }
}

// A list of the wrong length falls back to the pointer, but a value of another type makes the call
// fail. Even the string "10,10" is not split into two coordinates.
TEST_F(ClicksTest, APointThatIsNeitherAListNorNullIsRefused) {
  for (const Value& at : {Value::string("10,10"), Value::integer(10), Value::boolean(true)}) {
    system_.posted.clear();
    EXPECT_FALSE(click(at, 1, 0));
    EXPECT_TRUE(system_.posted.empty());
  }
}

TEST_F(ClicksTest, TheBorderBetweenTwoScreensBelongsToTheRightOne) {
  EXPECT_TRUE(click(point(1920, 0), 0, 0));
  EXPECT_TRUE(click(point(0, 0), 0, 0));
  // At x = 1920 the main screen no longer counts, though its height would admit y = 1024. The
  // second screen ends just before that y, so neither holds the point.
  EXPECT_FALSE(click(point(1920, 1024), 0, 0));
  EXPECT_EQ(system_.posted, (std::vector<MouseEvent>{moved({1920, 0}), moved({0, 0})}));
}

TEST_F(ClicksTest, CoordinatesPassThroughA32BitFloat) {
  EXPECT_TRUE(click(point(1000.123, 500.987654321), 0, 0));
  const ScreenPoint expected{double(1000.123f), double(500.987654321f)};
  // Without a real difference between the double and its float rounding, the comparison below
  // would pass even if the coordinates were never narrowed.
  ASSERT_NE(expected.x, 1000.123);
  EXPECT_EQ(system_.posted, (std::vector<MouseEvent>{moved(expected)}));

  // An integer that a float cannot hold is rounded once, to the nearest float.
  system_.frames = {{0, 0, 1e9, 1e9}};
  system_.posted.clear();
  ListBuilder b;
  // 16777217 is 2^24 + 1, halfway between two floats, and ties go to the even one, 16777216. The
  // screen was enlarged so that this x still lies on it.
  b.append(Value::integer(16777217));
  b.append(Value::unsignedInteger(3));
  EXPECT_TRUE(click(b.build(), 0, 0));
  EXPECT_EQ(system_.posted, (std::vector<MouseEvent>{moved({16777216, 3})}));
}

TEST_F(ClicksTest, CoordinatesMayBeBooleansOrStringsThatBeginWithANumber) {
  // Leading blanks, a plus sign and an exponent are accepted, and text after the number is
  // ignored: "  +12px" gives 12 and "\t7e1" gives 70. A boolean true counts as 1.
  const struct {
    Value x, y;
    ScreenPoint expected;
  } cases[] = {
      {Value::string("10"), Value::string("20.5"), {10, 20.5}},
      {Value::string("  +12px"), Value::string("\t7e1"), {12, 70}},
      {Value::string("1e-60"), Value::boolean(true), {0, 1}},  // too small for a float: zero
  };
  for (const auto& c : cases) {
    system_.posted.clear();
    EXPECT_TRUE(click(listOf({c.x, c.y}), 0, 0));
    EXPECT_EQ(system_.posted, (std::vector<MouseEvent>{moved(c.expected)}));
  }
  system_.posted.clear();
  EXPECT_FALSE(click(listOf({Value::string("1e60"), Value::string("5")}), 0, 0));  // an infinity
  // Two signs do not begin a number. The point (0, 5) is on the main screen, so reading the bad
  // string as zero would have made this call succeed.
  EXPECT_FALSE(click(listOf({Value::string("+-5"), Value::string("5")}), 0, 0));
  EXPECT_TRUE(system_.posted.empty());
}

TEST_F(ClicksTest, EachClickReadsThePointerAfresh) {
  const ScreenPoint first{5, 5}, second{7, 9};
  // The right click reads the pointer twice, once for its left pair and once for its right pair.
  // Within a pair, press and release share one location.
  system_.pointerReads = {first, second};
  TVQFord::TVQ_clickWithRightButton();
  EXPECT_EQ(system_.posted,
            (std::vector<MouseEvent>{leftDown(first), leftUp(first), rightDown(second), rightUp(second)}));

  // A click after a move happens where the pointer went.
  system_.posted.clear();
  // The script is used up by now, so the next read returns wherever the move took the pointer.
  // Events at (300, 400) instead of (1, 1) show that the move is posted before the click reads its
  // location.
  system_.pointer = {1, 1};
  EXPECT_TRUE(click(point(300, 400), 1, 0));
  EXPECT_EQ(system_.posted, (std::vector<MouseEvent>{moved({300, 400}), leftDown({300, 400}), leftUp({300, 400})}));
}

TEST_F(ClicksTest, DoubleClickReadsThePointerOnce) {
  const ScreenPoint first{5, 5};
  system_.pointerReads = {first, {7, 9}};
  TVQFord::TVQ_clickTwice();
  EXPECT_EQ(system_.posted, (std::vector<MouseEvent>{leftDown(first, {}, 1), leftUp(first, {}, 1),
                                                     leftDown(first, {}, 2), leftUp(first, {}, 2)}));
  // The second scripted location must still be waiting. Both clicks use the one read, so a mouse
  // that moves in between cannot pull the two halves of a double click apart.
  EXPECT_EQ(system_.pointerReads.size(), 1u);
}

TEST_F(ClicksTest, NoScreensRefusesAPointButStillClicksWithoutOne) {
  // With no frames even the origin lies on no screen. Calls without a point skip that test, so
  // type 0 succeeds with nothing posted and type 1 succeeds as well.
  system_.frames.clear();
  EXPECT_FALSE(click(point(0, 0), 1, 0));
  EXPECT_TRUE(system_.posted.empty());
  EXPECT_TRUE(click(Value(), 0, 0));
  EXPECT_TRUE(system_.posted.empty());
  EXPECT_TRUE(click(Value(), 1, 0));
}

TEST_F(ClicksTest, TheRegistryCallsTheOperations) {
  const Operation* clickAt = findOperation("clickAt:clickType:keysDown:");
  ASSERT_NE(clickAt, nullptr);
  EXPECT_EQ(clickAt->result, ResultKind::kBoolean);
  // The size is asserted, not merely expected, because the lines below index into the arguments.
  ASSERT_EQ(clickAt->arguments.size(), 3u);
  EXPECT_EQ(clickAt->arguments[1], ArgumentKind::kInteger);
  EXPECT_EQ(clickAt->arguments[2], ArgumentKind::kInteger);
  // The integers are spelled as int64 to agree with the signed kind checked above; the flags of
  // the single click further down are uint64 for the unsigned kind.
  const std::vector<Argument> onScreen = {point(10, 10), std::int64_t{0}, std::int64_t{0}};
  EXPECT_EQ(clickAt->invoke(onScreen, nullptr), Value::boolean(true));
  const std::vector<Argument> offScreen = {point(-10, 10), std::int64_t{0}, std::int64_t{0}};
  EXPECT_EQ(clickAt->invoke(offScreen, nullptr), Value::boolean(false));

  const Operation* once = findOperation("TVQ_clickOnceWith:");
  ASSERT_NE(once, nullptr);
  EXPECT_EQ(once->result, ResultKind::kNothing);
  ASSERT_EQ(once->arguments.size(), 1u);
  EXPECT_EQ(once->arguments[0], ArgumentKind::kUnsignedInteger);
  system_.posted.clear();
  const std::vector<Argument> flags = {std::uint64_t{kShift}};
  once->invoke(flags, nullptr);
  // The location (10, 10) is where the on-screen call left the pointer. The refused call after it
  // moved nothing.
  EXPECT_EQ(system_.posted, (std::vector<MouseEvent>{leftDown({10, 10}, kShift), leftUp({10, 10}, kShift)}));

  for (const char* selector : {"TVQ_clickTwice", "TVQ_clickWithRightButton"}) {
    const Operation* operation = findOperation(selector);
    ASSERT_NE(operation, nullptr) << selector;
    EXPECT_TRUE(operation->arguments.empty()) << selector;
    system_.posted.clear();
    operation->invoke({}, nullptr);
    // Both operations post two pairs of press and release, without a move.
    EXPECT_EQ(system_.posted.size(), 4u) << selector;
  }
}

// The real window system, with no X server to reach: no screens, nothing
// posted, and no harm done.
TEST(ClicksWithoutAServer, AreASystemWithNoScreens) {
  const char* saved = std::getenv("DISPLAY");
  // The text is copied before the loop because setenv can overwrite or release the storage that
  // getenv pointed to.
  std::string previous = saved != nullptr ? saved : "";
  for (const char* display : {"", ":65000"}) {
    setenv("DISPLAY", display, 1);
    // This test does not use the fixture, so no recording system is installed. The temporary
    // session lasts until the end of this statement and closes before the clicks below open their
    // own.
    EXPECT_TRUE(platform::screensAndEvents().openSession()->screens().empty()) << display;
    EXPECT_FALSE(TVQFord::clickAt_clickType_keysDown(point(10, 10), 1, 0)) << display;
    EXPECT_TRUE(TVQFord::clickAt_clickType_keysDown(Value(), 1, 0)) << display;
    EXPECT_TRUE(TVQFord::clickAt_clickType_keysDown(Value(), 8, 0)) << display;
  }
  // The checks above are expectations, not assertions, so a failed one still reaches this
  // restoring step. A variable that was absent is removed again and not left empty, so later tests
  // in the process see the environment as it was.
  if (saved != nullptr)
    setenv("DISPLAY", previous.c_str(), 1);
  else
    unsetenv("DISPLAY");
}

}  // namespace
}  // namespace quorlane
