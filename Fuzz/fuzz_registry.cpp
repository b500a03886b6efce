// Every operation of the registry but the desktop family, called with the
// hostile arguments of registry_calls.h, and held to what every operation
// promises:
//   - a failure stores one of the operation's own listed messages (each one
//     of the library's 24) in the slot and gives no value; a success leaves
//     the slot as it was, and an operation without a slot never touches it;
//   - every result writes as JSON that reads back as an equal value and
//     writes again the same text (results of more than kLargestChecked
//     values, or nested deeper than the JSON reader reads, are not written);
//   - operations whose result depends on their arguments alone give an equal
//     result for the same arguments, with or without a slot;
//   - no argument changes;
//   - no call takes longer than kCallBound by the clock.
// With QUORLANE_FUZZ_COUNTS=1 the number of calls of each selector is
// printed when the process ends.
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "quorlane/Json.h"
#include "quorlane/Operations.h"
#include "registry_calls.h"
#include "scratch_tree.h"

using namespace quorlane;

namespace {

// Above the regular-expression search's own limit of 3 seconds plus 1 per
// million UTF-16 units, with room for the sanitizers and a loaded machine.
constexpr std::chrono::seconds kCallBound{8};
// Results larger than this are counted but not written as JSON.
constexpr std::size_t kLargestChecked = 200000;

[[noreturn]] void failed(const Operation& op, const char* what) {
  std::fprintf(stderr, "fuzz_registry: %.*s: %s\n", static_cast<int>(op.selector.size()), op.selector.data(), what);
  std::fflush(stderr);
  std::abort();
}

// The number of values in `root`, counted up to `limit`.
std::size_t sizeUpTo(const Value& root, std::size_t limit) {
  std::vector<const Value*> pending = {&root};
  std::size_t count = 0;
  while (!pending.empty() && count <= limit) {
    const Value* v = pending.back();
    pending.pop_back();
    ++count;
    if (const List* list = v->ifList())
      for (const Value& item : *list) pending.push_back(&item);
    else if (const Record* record = v->ifRecord())
      for (const Record::Entry& entry : *record) pending.push_back(&entry.value);
    else if (const IndexSet* set = v->ifIndexSet())
      count += set->size();
    else if (auto text = v->ifString())
      count += text->size() / 64;
  }
  return count;
}

bool writable(const Value& v) {
  return sizeUpTo(v, kLargestChecked) <= kLargestChecked && json::nestingDepth(v) <= json::kMaxDepth;
}

bool sameValue(const Value& a, const Value& b) {
  if (a == b) return true;
  return fuzz::holdsNanDate(a) && fuzz::holdsNanDate(b) && writable(a) && json::encode(a) == json::encode(b);
}

// Operations whose result depends on more than their arguments: the file
// facts hold access times that reading a file moves, and the version and
// header operations ask the system.
bool dependsOnMoreThanArguments(std::string_view selector) {
  return selector == "infoForFile:" || selector == "description" || selector == "openHeaderFile";
}

// Operations that give no value when a regular-expression search runs out
// of time, which depends on the machine's load.
bool hasSearchTimeLimit(std::string_view selector) {
  return selector == "TVQ_replaceMatchesIn:usingPattern:withString:" || selector == "stringFrom:modification:";
}

struct Counts {
  std::vector<std::size_t> calls = std::vector<std::size_t>(operations().size(), 0);
  ~Counts() {
    if (const char* flag = std::getenv("QUORLANE_FUZZ_COUNTS"); flag == nullptr || std::string_view(flag) != "1")
      return;
    auto all = operations();
    for (std::size_t i = 0; i < all.size(); ++i)
      std::fprintf(stderr, "calls %9zu %.*s\n", calls[i], static_cast<int>(all[i].selector.size()),
                   all[i].selector.data());
  }
};

Counts& counts() {
  static Counts instance;
  return instance;
}

void checkRoundTrip(const Operation& op, const Value& result) {
  if (!writable(result)) return;
  std::string written = json::encode(result);
  json::DecodeResult back = json::decode(written);
  if (!back.ok()) failed(op, ("result does not read back: " + back.error).c_str());
  if (!(back.value == result) && !fuzz::holdsNanDate(result)) failed(op, "result reads back as another value");
  if (json::encode(back.value) != written) failed(op, "result read back writes other text");
}

// The call on standard error, each argument as JSON cut at 400 bytes, for
// reading a crash input (QUORLANE_FUZZ_TRACE=1).
void traceCall(const fuzz::Call& call) {
  std::fprintf(stderr, "call %.*s\n", static_cast<int>(call.operation->selector.size()),
               call.operation->selector.data());
  for (const Argument& argument : call.arguments) {
    std::string text;
    if (const Value* v = std::get_if<Value>(&argument))
      text = writable(*v) ? json::encode(*v) : "(too large to write)";
    else if (const auto* i = std::get_if<std::int64_t>(&argument))
      text = std::to_string(*i);
    else if (const auto* u = std::get_if<std::uint64_t>(&argument))
      text = std::to_string(*u);
    else
      text = std::get<bool>(argument) ? "true" : "false";
    std::fprintf(stderr, "  %zu bytes: %.400s\n", text.size(), text.c_str());
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The tree's bundle in place of the installed ones, for the whole run.
  static fuzz::ScratchServices services;
  static platform::ScopedSystemServices scoped(services);
  fuzz::ScratchTree::instance();
  counts();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Input input(data, size);
  fuzz::Call call = fuzz::makeCall(input);
  const Operation& op = *call.operation;
  counts().calls[static_cast<std::size_t>(&op - operations().data())]++;
  if (const char* trace = std::getenv("QUORLANE_FUZZ_TRACE"); trace != nullptr && std::string_view(trace) == "1")
    traceCall(call);

  std::vector<std::string> before;
  for (const Argument& argument : call.arguments)
    if (const Value* v = std::get_if<Value>(&argument)) before.push_back(writable(*v) ? json::encode(*v) : "");

  // The slot starts out holding a message the operation never stores, so
  // that a success that touched it shows.
  auto listed = op.doc.failures.all();
  Message marker = Message::kRequiresListOfLists;
  for (int m = 0; m < kMessageCount; ++m)
    if (std::find(listed.begin(), listed.end(), static_cast<Message>(m)) == listed.end()) {
      marker = static_cast<Message>(m);
      break;
    }
  Error slot(marker);
  auto started = std::chrono::steady_clock::now();
  Value result = op.invoke(call.arguments, &slot);
  auto took = std::chrono::steady_clock::now() - started;
  if (took > kCallBound) failed(op, "the call took longer than its bound");

  if (!slot.isSet()) failed(op, "the slot was cleared");
  if (slot.message() != marker) {
    if (!op.takesErrorSlot) failed(op, "an operation without a slot stored a message");
    if (std::find(listed.begin(), listed.end(), slot.message()) == listed.end())
      failed(op, "the slot holds a message the operation does not list");
    if (result.hasValue()) failed(op, "a failure gave a value");
  } else if (op.takesErrorSlot && result.isNothing()) {
    failed(op, "no value and no message");
  }
  checkRoundTrip(op, result);

  std::size_t next = 0;
  for (const Argument& argument : call.arguments)
    if (const Value* v = std::get_if<Value>(&argument)) {
      if (!before[next].empty() && json::encode(*v) != before[next]) failed(op, "an argument changed");
      ++next;
    }

  // The same call again, now without a slot.
  if (!dependsOnMoreThanArguments(op.selector) &&
      !(hasSearchTimeLimit(op.selector) && took > std::chrono::milliseconds(500))) {
    Value again = op.invoke(call.arguments, nullptr);
    if (!sameValue(again, result)) failed(op, "the same arguments gave another result");
  }
  return 0;
}
