// Holds the operation table's documentation to the library: every entry is
// documented, and its example gives, through the host, the result it shows.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "host_runner.h"
#include "quorlane/Json.h"
#include "quorlane/Operations.h"

namespace quorlane {
namespace {

std::size_t lineCount(std::string_view text) {
  if (text.empty()) return 0;
  std::size_t lines = 1;
  for (char c : text) lines += c == '\n';
  return lines;
}

TEST(OperationReference, EveryEntryIsDocumentedOnce) {
  std::set<std::string_view> seen;
  for (const Operation& op : operations()) {
    SCOPED_TRACE(std::string(op.selector));
    EXPECT_TRUE(seen.insert(op.selector).second);
    EXPECT_FALSE(op.doc.summary.empty());
    EXPECT_EQ(op.doc.summary.find('\n'), std::string_view::npos);
    EXPECT_FALSE(op.doc.result.empty());
    EXPECT_FALSE(op.doc.example.arguments.empty());
    EXPECT_FALSE(op.doc.example.result.empty());
    // One line for each argument, none for the error slot.
    EXPECT_EQ(lineCount(op.doc.arguments), op.arguments.size());
    // Only an operation with an error slot can fail with a message.
    if (!op.takesErrorSlot) {
      EXPECT_EQ(op.doc.failures.count, 0);
    }
    for (Message message : op.doc.failures.all()) EXPECT_FALSE(text(message).empty());
  }
  EXPECT_EQ(seen.size(), 74u);
}

// The selector comes from the function's name; both directions of the naming
// rule hold for every entry.
TEST(OperationReference, SelectorsFollowTheNamingRule) {
  for (const Operation& op : operations()) {
    std::string name(op.selector);
    if (!name.empty() && name.back() == ':') name.pop_back();
    for (std::size_t i = name.starts_with("TVQ_") ? 4 : 0; i < name.size(); ++i)
      if (name[i] == ':') name[i] = '_';
    EXPECT_EQ(name.find(':'), std::string::npos) << op.selector;
    EXPECT_EQ(op.selector.back() == ':', !op.arguments.empty() || op.takesErrorSlot) << op.selector;
  }
}

TEST(OperationReference, EveryExampleGivesItsResultThroughTheHost) {
  for (const Operation& op : operations()) {
    SCOPED_TRACE(std::string(op.selector));
    const OperationExample& example = op.doc.example;
    json::DecodeResult arguments = json::decode(example.arguments);
    ASSERT_TRUE(arguments.value.isList()) << example.arguments;
    std::vector<std::string> call = {std::string(op.selector)};
    for (const Value& argument : arguments.value.asList()) call.push_back(json::encode(argument));
    ASSERT_EQ(call.size() - 1, op.arguments.size()) << "one element for each argument";

    // A fixed zone and language make the examples the same on every machine;
    // the click examples show what the host gives with no display.
    testing::HostResult r = testing::runHost(call, "", {"TZ=UTC", "LANG=C.UTF-8", "LC_ALL=C.UTF-8", "DISPLAY="});
    bool shownFailure = example.result.starts_with("{\"$error\"");
    EXPECT_EQ(r.status, shownFailure ? 1 : 0) << r.err;
    EXPECT_EQ(r.err, "");
    ASSERT_FALSE(r.out.empty());
    r.out.pop_back();  // the line break
    if (example.check == ExampleCheck::kMachineDependent) {
      // Only the kind of the result can be held to the page.
      EXPECT_EQ(json::decode(r.out).value.kind(), json::decode(example.result).value.kind()) << r.out;
    } else {
      EXPECT_EQ(r.out, example.result);
    }
  }
}

}  // namespace
}  // namespace quorlane
