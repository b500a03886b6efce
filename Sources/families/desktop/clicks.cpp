// Synthesised mouse clicks: moves the pointer to a point on a screen and
// clicks there, once (with modifier keys held), twice, or with the right
// button. Every click happens where the pointer is, read just before it.
#include <charconv>
#include <optional>
#include <string_view>

#include "core/families.h"
#include "platform/screens_and_events.h"
#include "quorlane/TVQFord.h"

namespace quorlane {

namespace {

using platform::MouseEvent;
using platform::MouseEventType;
using platform::ScreenPoint;

constexpr std::int64_t kNoClick = 0;
constexpr std::int64_t kDoubleClick = 2;
constexpr std::int64_t kRightClick = 8;

// The platform's `floatValue` of a point's coordinate: a number, or a string
// that begins (after white space) with one; the result passes through a
// 32-bit float. Any other item gives nothing.
std::optional<float> floatValue(const Value& item) {
  if (std::optional<Number> number = item.ifNumber()) {
    switch (number->kind()) {
      case NumberKind::kSigned: return static_cast<float>(number->signedPayload());
      case NumberKind::kUnsigned: return static_cast<float>(number->unsignedPayload());
      case NumberKind::kReal: return static_cast<float>(number->realPayload());
      case NumberKind::kBoolean: return number->boolValue() ? 1.0f : 0.0f;
    }
  }
  if (std::optional<std::string_view> text = item.ifString()) {
    std::string_view rest = *text;
    while (!rest.empty() && (rest.front() == ' ' || (rest.front() >= '\t' && rest.front() <= '\r')))
      rest.remove_prefix(1);
    // from_chars takes no leading plus sign.
    if (rest.size() > 1 && rest.front() == '+' && rest[1] != '-') rest.remove_prefix(1);
    float value = 0;
    std::errc error = std::from_chars(rest.data(), rest.data() + rest.size(), value).ec;
    if (error == std::errc()) return value;
    // Beyond a float's range: read as a double, which rounds to an infinity
    // or to zero as a float.
    double wide = 0;
    if (error == std::errc::result_out_of_range &&
        std::from_chars(rest.data(), rest.data() + rest.size(), wide).ec == std::errc())
      return static_cast<float>(wide);
  }
  return std::nullopt;
}

// Posts one event with nothing but its type and location set.
MouseEvent plainEvent(MouseEventType type, ScreenPoint location) { return MouseEvent{type, location, {}, {}}; }

}  // namespace

// A point that is not a list is refused unless it is the null value (a
// script's missing value), which counts as no point. A two-item list whose
// items are not numbers (or strings that begin with one) lies on no screen.
bool TVQFord::clickAt_clickType_keysDown(const Value& point, std::int64_t clickType, std::int64_t keysDown) {
  if (!point.isNothing() && !point.isNull() && !point.isList()) return false;
  const List* coordinates = point.ifList();
  if (coordinates != nullptr && coordinates->size() == 2) {
    std::optional<float> x = floatValue((*coordinates)[0]);
    std::optional<float> y = floatValue((*coordinates)[1]);
    if (!x || !y) return false;
    ScreenPoint target{double(*x), double(*y)};
    // The move is flushed, and its session closed, before the click reads
    // the pointer in a session of its own.
    std::unique_ptr<platform::EventSession> session = platform::screensAndEvents().openSession();
    bool onAScreen = false;
    for (const platform::ScreenFrame& frame : session->screens()) {
      if (frame.contains(target)) {
        onAScreen = true;
        break;
      }
    }
    if (!onAScreen) return false;
    session->post(plainEvent(MouseEventType::kMouseMoved, target));
  }

  switch (clickType) {
    case kNoClick: break;
    case kDoubleClick: TVQ_clickTwice(); break;
    case kRightClick: TVQ_clickWithRightButton(); break;
    default: TVQ_clickOnceWith(static_cast<std::uint64_t>(keysDown)); break;
  }
  return true;
}

void TVQFord::TVQ_clickOnceWith(std::uint64_t flags) {
  std::unique_ptr<platform::EventSession> session = platform::screensAndEvents().openSession();
  ScreenPoint location = session->pointerLocation();
  std::optional<std::uint64_t> setFlags;
  if (flags != 0) setFlags = flags;
  session->post(MouseEvent{MouseEventType::kLeftMouseDown, location, setFlags, {}});
  session->post(MouseEvent{MouseEventType::kLeftMouseUp, location, setFlags, {}});
}

void TVQFord::TVQ_clickTwice() {
  std::unique_ptr<platform::EventSession> session = platform::screensAndEvents().openSession();
  ScreenPoint location = session->pointerLocation();
  for (std::int64_t click : {1, 2}) {
    session->post(MouseEvent{MouseEventType::kLeftMouseDown, location, {}, click});
    session->post(MouseEvent{MouseEventType::kLeftMouseUp, location, {}, click});
  }
}

void TVQFord::TVQ_clickWithRightButton() {
  TVQ_clickOnceWith(0);
  std::unique_ptr<platform::EventSession> session = platform::screensAndEvents().openSession();
  ScreenPoint location = session->pointerLocation();
  session->post(plainEvent(MouseEventType::kRightMouseDown, location));
  session->post(plainEvent(MouseEventType::kRightMouseUp, location));
}

namespace families {

std::span<const Operation> clicks() {
  static constexpr Operation kOperations[] = {
      makeOperation<&TVQFord::clickAt_clickType_keysDown>(
          {.summary = "Moves the pointer to a point on a screen and clicks there.",
           .arguments =
               "point: [x, y] in pixels of the X screen (origin at the top left, y downwards), each a number or a "
               "string that begins with one (\"12px\"), rounded down to the pixel; the null value or no value for "
               "no point (the click is made where the pointer is); a list of any other length is ignored likewise\n"
               "clickType: integer: 0 only moves the pointer, 2 makes a double click, 8 a right click, any other "
               "value a single left click with keysDown held\n"
               "keysDown: integer modifier mask for a single click, the sum of 0x20000 (Shift), 0x40000 (Control), "
               "0x80000 (Alt), 0x100000 (Super) and 0x10000 (Caps Lock); 0 for none, other bits change nothing",
           .result =
               "false when a point is given that lies on no screen (monitors in the X server's order, a frame holding "
               "its left and top edges but not its right and bottom ones), for a two-item point whose items are not "
               "numbers, and for a point that is neither a list nor the null value; nothing is then posted. true "
               "otherwise, after every event has reached the X server. Without a display (no X server at $DISPLAY, or "
               "one without monitors) there are no screens: a point gives false, and a click without a point goes "
               "nowhere and gives true.",
           .failures = failures(),
           .example = {R"([[10,20],1,0])", R"(false)", ExampleCheck::kNeedsDisplay}}),
      makeOperation<&TVQFord::TVQ_clickOnceWith>(
          {.summary = "Makes a single left click where the pointer is, with modifier keys held.",
           .arguments = "flags: unsigned integer modifier mask, the sum of 0x20000 (Shift), 0x40000 (Control), 0x80000 "
                        "(Alt), 0x100000 (Super) and 0x10000 (Caps Lock); 0 for none, other bits change nothing",
           .result =
               "Nothing; the left button goes down and up where the pointer is, with the keys pressed around it and "
               "let go before the call returns (a key already held, or Caps Lock already on, is left as it is). "
               "Without a display the click goes nowhere.",
           .failures = failures(),
           .example = {R"([131072])", R"({"$nothing":true})", ExampleCheck::kNeedsDisplay}}),
      makeOperation<&TVQFord::TVQ_clickTwice>(
          {.summary = "Makes a double click with the left button where the pointer is.",
           .arguments = "",
           .result =
               "Nothing; two left clicks, the second counted as the second click of a double click, are made where the "
               "pointer is. Without a display the clicks go nowhere.",
           .failures = failures(),
           .example = {R"([])", R"({"$nothing":true})", ExampleCheck::kNeedsDisplay}}),
      makeOperation<&TVQFord::TVQ_clickWithRightButton>(
          {.summary = "Makes a right click where the pointer is.",
           .arguments = "",
           .result =
               "Nothing; a plain left click and then a right button press and release are made where the pointer is. "
               "Without a display the clicks go nowhere.",
           .failures = failures(),
           .example = {R"([])", R"({"$nothing":true})", ExampleCheck::kNeedsDisplay}}),
  };
  return kOperations;
}

}  // namespace families

}  // namespace quorlane
