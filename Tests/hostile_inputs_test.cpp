// Hostile inputs across the whole registry: every operation given strings
// with lone surrogates and repaired bad bytes in every place, and a folder
// that vanishes while its size is read.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include "quorlane/Json.h"
#include "quorlane/Operations.h"
#include "quorlane/TVQFord.h"

namespace quorlane {
namespace {

// Operations that act on the desktop (clicks, opening a file): calling them
// here would post events or start programs.
const std::set<std::string_view> kActsOnTheDesktop = {
    "openHeaderFile", "clickAt:clickType:keysDown:", "TVQ_clickOnceWith:", "TVQ_clickTwice",
    "TVQ_clickWithRightButton"};

std::vector<Value> hostileStrings() {
  const char16_t loneHigh[] = {u'a', 0xD800, u',', u'"', 0xDC00, u'\t', 0xD83D};
  return {
      Value::string(std::u16string_view(loneHigh, 7)),
      Value::string(std::string_view("\xFF\xFE bad \xC3 bytes \xED\xA0\x80 \r\n\"\",")),
      Value::string(std::string_view("Startup:a:b::\0:", 15)),
      Value::string("(a+)+$"),
  };
}

Argument argumentFor(ArgumentKind kind, const Value& text, int variant) {
  switch (kind) {
    case ArgumentKind::kInteger: return std::int64_t{variant % 12};
    case ArgumentKind::kUnsignedInteger: return std::uint64_t(variant);
    case ArgumentKind::kBoolean: return variant % 2 == 1;
    case ArgumentKind::kValue:
      switch (variant % 3) {
        case 0: return text;
        case 1: return makeList({text, makeList({text, Value::null()})});
        default: return makeList({makeList({text, Value::integer(1)}), makeList({Value::integer(0), text})});
      }
  }
  return text;
}

TEST(HostileInputs, EveryOperationTakesBrokenTextInEveryPlace) {
  int calls = 0;
  for (const Operation& op : operations()) {
    if (kActsOnTheDesktop.count(op.selector)) continue;
    for (const Value& text : hostileStrings()) {
      for (int variant = 0; variant < 6; ++variant) {
        std::vector<Argument> arguments;
        for (ArgumentKind kind : op.arguments) arguments.push_back(argumentFor(kind, text, variant));
        Error error;
        Value result = op.invoke(arguments, op.takesErrorSlot ? &error : nullptr);
        // A failure is reported the one way, with one of the fixed messages.
        if (error.isSet()) {
          EXPECT_TRUE(result.isNothing()) << op.selector;
          EXPECT_LT(static_cast<int>(error.message()), kMessageCount) << op.selector;
        }
        // Whatever comes back, the host prints as JSON that reads back as
        // the same value, lone surrogates and all.
        std::string text = json::encode(result);
        json::DecodeResult back = json::decode(text);
        ASSERT_TRUE(back.ok()) << op.selector << ": " << back.error << " in " << text;
        EXPECT_EQ(back.value, result) << op.selector << ": " << text;
        ++calls;
      }
    }
  }
  EXPECT_GE(calls, 60 * 4 * 6) << "most of the registry was called";
}

TEST(HostileInputs, AFolderThatVanishesWhileItIsRead) {
  namespace fs = std::filesystem;
  fs::path root = fs::temp_directory_path() / ("quorlane-vanishing-" + std::to_string(getpid()));
  for (int round = 0; round < 20; ++round) {
    fs::remove_all(root);
    for (int folder = 0; folder < 100; ++folder) {
      fs::path sub = root / ("folder" + std::to_string(folder)) / "inner";
      fs::create_directories(sub);
      for (int file = 0; file < 5; ++file) std::ofstream(sub / ("f" + std::to_string(file))) << "some bytes";
    }
    std::atomic<bool> started{false};
    std::thread remover([&] {
      started = true;
      std::error_code ignored;
      fs::remove_all(root, ignored);
    });
    while (!started) std::this_thread::yield();
    Value sizes = TVQFord::sizeInfoForFile(Value::string(root.string()));
    remover.join();
    // Whatever was still there is counted; what went is not; no crash, no hang.
    ASSERT_TRUE(sizes.isRecord()) << round;
    if (Value total = sizes.asRecord().find("totalFileSize"); total.isNumber()) {
      EXPECT_LE(total.asNumber().integerValue(), 100 * 5 * 10) << round;
    }
  }
  fs::remove_all(root);
}

}  // namespace
}  // namespace quorlane
