// Running out of memory: freeing never allocates, so a result that is half
// built when an allocation fails is freed while std::bad_alloc unwinds, and
// the host reports the failure instead of being ended by std::terminate.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "host_runner.h"
#include "quorlane/Value.h"

// Every allocation through operator new in this program is counted: the
// standard containers that a work list would use allocate through it. Each
// form is replaced, so that every block is allocated and freed alike.
namespace {
std::atomic<std::size_t> allocationCount{0};

void* countedAllocation(std::size_t size) noexcept {
  allocationCount.fetch_add(1, std::memory_order_relaxed);
  return std::malloc(size == 0 ? 1 : size);
}
}  // namespace

void* operator new(std::size_t size) {
  if (void* memory = countedAllocation(size)) return memory;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return countedAllocation(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return countedAllocation(size); }
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete[](void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete(void* memory, const std::nothrow_t&) noexcept { std::free(memory); }
void operator delete[](void* memory, const std::nothrow_t&) noexcept { std::free(memory); }

namespace quorlane {
namespace {

namespace fs = std::filesystem;
using testing::HostResult;
using testing::runHostUnderLimit;

std::size_t allocationsDuring(const std::function<void()>& work) {
  std::size_t before = allocationCount.load();
  work();
  return allocationCount.load() - before;
}

Value longString(int i) {
  return Value::string("a string too long to live in the handle, number " + std::to_string(i));
}

// One of every heap kind, each owned by nothing else.
Value leavesOfEveryKind(int i) {
  const std::uint8_t bytes[] = {1, 2, 3};
  return makeList({longString(i), Url::withString("file:///tmp/leaf" + std::to_string(i)), Value::data(bytes),
                   Value::descriptor(kTypeRawData, bytes), Value::indexSet({1, 5}), Value::integer(i)});
}

Value recordOf(Value value) {
  RecordBuilder record;
  record.set("a key too long to live in the handle", std::move(value));
  record.set("k", Value::null());
  return record.build();
}

struct FreeingCase {
  const char* description;
  std::function<Value()> make;
};

TEST(OutOfMemory, FreeingValuesNeverAllocates) {
  const FreeingCase cases[] = {
      {"a list of many lists",
       [] {
         ListBuilder rows;
         for (int i = 0; i < 100000; ++i) rows.append(leavesOfEveryKind(i));
         return rows.build();
       }},
      {"a list nested a million levels deep",
       [] {
         Value value = longString(0);
         for (int i = 0; i < 1000000; ++i) value = makeList({value, Value::integer(i)});
         return value;
       }},
      {"records and lists nested in turn",
       [] {
         Value value = leavesOfEveryKind(0);
         for (int i = 0; i < 100000; ++i) value = i % 2 ? makeList({value, longString(i)}) : recordOf(value);
         return value;
       }},
      {"a record of many records",
       [] {
         RecordBuilder record;
         for (int i = 0; i < 10000; ++i) record.set("key " + std::to_string(i), recordOf(leavesOfEveryKind(i)));
         return record.build();
       }},
  };
  for (const FreeingCase& c : cases) {
    Value value = c.make();
    EXPECT_EQ(allocationsDuring([&] { value = Value(); }), 0u) << c.description;
  }
}

// Items that other values still hold are only released, never freed.
TEST(OutOfMemory, FreeingAListOfSharedItemsKeepsThem) {
  Value shared = leavesOfEveryKind(1);
  std::optional<Value> list = makeList({shared, shared, shared});
  EXPECT_EQ(allocationsDuring([&] { list.reset(); }), 0u);
  EXPECT_EQ(shared, leavesOfEveryKind(1));
}

// What a failed allocation leaves behind in a builder is freed on the way
// out, with no allocation either.
TEST(OutOfMemory, DroppingHalfBuiltContentNeverAllocates) {
  std::optional<ListBuilder> list(std::in_place, 16);
  for (int i = 0; i < 100000; ++i) list->append(leavesOfEveryKind(i));
  EXPECT_EQ(allocationsDuring([&] { list.reset(); }), 0u) << "list builder";

  std::optional<RecordBuilder> record(std::in_place);
  for (int i = 0; i < 10000; ++i) record->set("key " + std::to_string(i), leavesOfEveryKind(i));
  EXPECT_EQ(allocationsDuring([&] { record.reset(); }), 0u) << "record builder";
}

// Padding 200,000 rows to the length of one row of 3,000 items needs 9.6 GB;
// the host gets 512 MB. The rows already padded when an allocation fails are
// many, so a work list for freeing them would need room that is not there.
TEST(OutOfMemory, HostReportsOutOfMemoryWhenPaddingATable) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer cannot run within a small address space";
#endif
  fs::path dir = fs::path(QUORLANE_BINARY_DIR) / "out-of-memory";
  fs::create_directories(dir);
  fs::path input = dir / ("table-" + std::to_string(getpid()) + ".json");
  {
    std::ofstream table(input, std::ios::binary);
    table << "[[0";
    for (int i = 1; i < 3000; ++i) table << ',' << i;
    table << ']';
    for (int row = 1; row < 200000; ++row) table << ",[1]";
    table << ']';
  }
  HostResult run =
      runHostUnderLimit("-v " + std::to_string(512 * 1024), {"subarraysIn:paddedWith:error:", "-", "0"}, input);
  fs::remove(input);
  EXPECT_EQ(run.status, 2) << "ended by a signal when -1; " << run.err;
  EXPECT_EQ(run.err, "quorlane: out of memory\n");
  EXPECT_EQ(run.out, "");
}

}  // namespace
}  // namespace quorlane
