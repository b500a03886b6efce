// Writing values as JSON text, over RapidJSON's writer.
#include "quorlane/Json.h"

#include <rapidjson/error/en.h>
#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

#include "json/parallel_writing.h"
#include "json/streams.h"
#include "platform/base64.h"
#include "platform/utf8_validation.h"
#include "support/byte_scan.h"
#include "support/parallel.h"
#include "support/utf8.h"
#include "support/word_sort.h"

namespace quorlane {
template <>
std::atomic<const json::detail::ParallelWriting*>& overrideSlot<json::detail::ParallelWriting>() {
  static std::atomic<const json::detail::ParallelWriting*> slot{nullptr};
  return slot;
}
}  // namespace quorlane

namespace quorlane::json {

namespace {

using detail::BufferedFileStream;
using detail::StringBuffer;
using detail::ThrowingAllocator;
using detail::TooDeep;
using detail::WriteFailed;

std::string hexText(std::span<const std::uint8_t> bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (std::uint8_t b : bytes) {
    out.push_back(kHex[b >> 4]);
    out.push_back(kHex[b & 15]);
  }
  return out;
}

// Bytes that a JSON string cannot carry as they are: the quote, the
// backslash, control characters, and 0xED, which may begin a lone surrogate.
constexpr auto kNeedsCare = [] {
  std::array<scan::Byte, 256> table{};
  for (int c = 0; c < 0x20; ++c) table[c] = 1;
  table['"'] = table['\\'] = table[0xED] = 1;
  return table;
}();

const scan::ByteSift& needsCareSift() {
  static const scan::ByteSift sift(kNeedsCare);
  return sift;
}

// Whether any byte of the word is below 0x20, or equal to `c`: the usual
// borrow tests, exact as to whether any byte qualifies.
constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
constexpr std::uint64_t kTops = 0x8080808080808080ULL;
inline bool anyBelowSpace(std::uint64_t w) { return ((w - 0x20 * kOnes) & ~w & kTops) != 0; }
inline bool anyEqual(std::uint64_t w, unsigned char c) {
  std::uint64_t x = w ^ (c * kOnes);
  return ((x - kOnes) & ~x & kTops) != 0;
}
[[gnu::always_inline]] inline bool wordNeedsNoCare(std::uint64_t w) {
  return !anyBelowSpace(w) && !anyEqual(w, '"') && !anyEqual(w, '\\') && !anyEqual(w, 0xED);
}

bool longNeedsNoCare(std::string_view s) {
  auto* begin = reinterpret_cast<const scan::Byte*>(s.data());
  auto* end = begin + s.size();
  return needsCareSift().find(begin, end) == end;
}

[[gnu::always_inline]] inline bool needsNoCare(std::string_view s) {
  const std::size_t n = s.size();
  if (n >= 16) return longNeedsNoCare(s);
  // Most strings are short: one or two words (which may overlap) answer
  // without a loop; bytes the string does not fill read as 'a'.
  std::uint64_t head = 0x6161616161616161ULL, tail = head;
  if (n >= 8) {
    std::memcpy(&head, s.data(), 8);
    std::memcpy(&tail, s.data() + n - 8, 8);
  } else if (n >= 4) {
    std::memcpy(&head, s.data(), 4);
    std::memcpy(reinterpret_cast<char*>(&head) + n - 4, s.data() + n - 4, 4);
  } else {
    for (std::size_t i = 0; i < n; ++i) reinterpret_cast<char*>(&head)[i] = s[i];
  }
  return wordNeedsNoCare(head) && wordNeedsNoCare(tail);
}

// Counts the bytes of text instead of keeping them, up to a limit, past
// which it throws Enough: how the parallel writer sizes a sample of items.
class CountingStream {
 public:
  using Ch = char;
  struct Enough {};
  explicit CountingStream(std::size_t limit) : limit_(limit) {}
  void Put(char /*c*/) { add(1); }
  void Flush() {}
  void add(std::size_t bytes) {
    count_ += bytes;
    if (count_ > limit_) throw Enough{};
  }
  std::size_t count() const { return count_; }

 private:
  std::size_t limit_;
  std::size_t count_ = 0;
};

void putBulk(CountingStream& stream, std::string_view bytes) { stream.add(bytes.size()); }
void putBulk(BufferedFileStream& stream, std::string_view bytes) { stream.PutBulk(bytes); }
void putBulk(StringBuffer& stream, std::string_view bytes) {
  if (!bytes.empty()) std::memcpy(stream.Push(bytes.size()), bytes.data(), bytes.size());
}

// The string between quotes, with one check of the room for it.
[[gnu::always_inline]] inline void putQuoted(BufferedFileStream& stream, std::string_view bytes) {
  stream.PutQuoted(bytes);
}
inline void putQuoted(CountingStream& stream, std::string_view bytes) { stream.add(bytes.size() + 2); }
inline void putQuoted(StringBuffer& stream, std::string_view bytes) {
  char* out = stream.Push(bytes.size() + 2);
  out[0] = '"';
  if (!bytes.empty()) std::memcpy(out + 1, bytes.data(), bytes.size());
  out[bytes.size() + 1] = '"';
}

// The string between quotes with what needs it escaped: runs that need no
// care go out whole; a lone surrogate (three bytes from 0xED 0xA0, which
// well-formed text holds only unpaired) as its \u escape, the one way that
// UTF-8 output can carry it.
template <typename Stream>
[[gnu::noinline]] void putEscaped(Stream& stream, std::string_view s, std::string_view prefix) {
  static constexpr char kHex[] = "0123456789abcdef";
  auto putUnit = [&stream](unsigned unit) {
    char escape[6] = {'\\', 'u', kHex[unit >> 12], kHex[(unit >> 8) & 15], kHex[(unit >> 4) & 15], kHex[unit & 15]};
    putBulk(stream, std::string_view(escape, 6));
  };
  stream.Put('"');
  putBulk(stream, prefix);
  auto* p = reinterpret_cast<const scan::Byte*>(s.data());
  auto* end = p + s.size();
  while (true) {
    const scan::Byte* care = needsCareSift().find(p, end);
    putBulk(stream, std::string_view(reinterpret_cast<const char*>(p), static_cast<std::size_t>(care - p)));
    if (care == end) break;
    scan::Byte c = *care;
    p = care + 1;
    switch (c) {
      case '"': putBulk(stream, "\\\""); break;
      case '\\': putBulk(stream, "\\\\"); break;
      case '\b': putBulk(stream, "\\b"); break;
      case '\f': putBulk(stream, "\\f"); break;
      case '\n': putBulk(stream, "\\n"); break;
      case '\r': putBulk(stream, "\\r"); break;
      case '\t': putBulk(stream, "\\t"); break;
      case 0xED:
        if (end - care >= 3 && care[1] >= 0xA0) {
          putUnit(0xD000u | (static_cast<unsigned>(care[1] & 0x3F) << 6) | (care[2] & 0x3F));
          p = care + 3;
        } else {
          stream.Put('\xED');  // the lead byte of a character below U+D800
        }
        break;
      default: putUnit(c); break;
    }
  }
  stream.Put('"');
}

// RapidJSON's writer (commas, colons, numbers) with strings and reals of
// our own: a string that needs no escape goes out in one copy, one that does
// in runs; a real in its shortest form.
template <typename Stream>
class Writer : public rapidjson::Writer<Stream, rapidjson::UTF8<>, rapidjson::UTF8<>, ThrowingAllocator> {
 public:
  explicit Writer(Stream& stream)
      : rapidjson::Writer<Stream, rapidjson::UTF8<>, rapidjson::UTF8<>, ThrowingAllocator>(stream) {}

  [[gnu::always_inline]] void Text(std::string_view s) {
    this->Prefix(rapidjson::kStringType);
    if (needsNoCare(s)) [[likely]]
      putQuoted(*this->os_, s);
    else
      putEscaped(*this->os_, s, {});
    this->EndValue(true);
  }
  // A record key: one that begins with "$" gets another, so that it is
  // not taken for a special object's tag.
  void RecordKey(std::string_view key) {
    if (key.empty() || key[0] != '$') return Text(key);
    this->Prefix(rapidjson::kStringType);
    putEscaped(*this->os_, key, "$");
    this->EndValue(true);
  }
  // The shortest text that reads back as this double (std::to_chars), with
  // ".0" after a whole number so that it still reads as a real. Exponents
  // go without "+" and leading zeros: 1e300, 1.5e-7.
  void Real(double d) {
    char text[32];
    char* end = std::to_chars(text, text + sizeof text - 2, d).ptr;
    char* exponent = std::find(text, end, 'e');
    if (exponent == end) {
      if (std::find(text, end, '.') == end) {
        *end++ = '.';
        *end++ = '0';
      }
    } else {
      char* digits = exponent + 1;
      if (*digits == '-') ++digits;
      char* first = digits;
      while (first[0] == '+' || (first[0] == '0' && first + 1 < end)) ++first;
      end = std::copy(first, end, digits);
    }
    this->RawValue(text, static_cast<std::size_t>(end - text), rapidjson::kNumberType);
  }
};

template <typename Writer>
void writeSpecial(Writer& w, const char* tag, std::string_view text) {
  w.StartObject();
  w.Text(tag);
  w.Text(text);
  w.EndObject();
}

template <typename Writer>
void writeNumber(Writer& w, Number n) {
  switch (n.kind()) {
    case NumberKind::kSigned: w.Int64(n.signedPayload()); return;
    case NumberKind::kUnsigned: w.Uint64(n.unsignedPayload()); return;
    case NumberKind::kBoolean: w.Bool(n.boolValue()); return;
    case NumberKind::kReal: {
      double d = n.realPayload();
      if (std::isnan(d))
        writeSpecial(w, "$real", "nan");
      else if (std::isinf(d))
        writeSpecial(w, "$real", d > 0 ? "inf" : "-inf");
      else
        w.Real(d);
      return;
    }
  }
}

// A descriptor's type as its four characters: as UTF-8 when its bytes are
// that, else each byte as the character of that number (U+0000 to U+00FF).
std::string fourCharCodeJsonText(std::uint32_t type) {
  std::string bytes = fourCharCodeText(type);
  if (platform::isValidUtf8(bytes)) return bytes;
  std::string out;
  for (char c : bytes) appendUtf8(out, static_cast<unsigned char>(c));
  return out;
}

template <typename Writer>
void writeLeaf(Writer& w, const Value& v) {
  if (v.isNull()) return (void)w.Null();  // the inline tests first, for the commonest leaves
  if (v.isNumber()) return writeNumber(w, *v.ifNumber());
  switch (v.kind()) {
    case Kind::kNothing:
      w.StartObject();
      w.Text("$nothing");
      w.Bool(true);
      w.EndObject();
      return;
    case Kind::kNull: w.Null(); return;
    case Kind::kString: w.Text(*v.ifString()); return;
    case Kind::kNumber: writeNumber(w, *v.ifNumber()); return;
    case Kind::kDate: writeSpecial(w, "$date", formatIsoDate(v.ifDate()->absoluteTime)); return;
    case Kind::kUrl: writeSpecial(w, "$url", v.ifUrl()->absoluteString()); return;
    case Kind::kData: writeSpecial(w, "$data", platform::base64Encode(v.ifData()->bytes())); return;
    case Kind::kDescriptor: {
      const Descriptor& d = *v.ifDescriptor();
      w.StartObject();
      w.Text("$descriptor");
      w.Text(fourCharCodeJsonText(d.type()));
      w.Text("data");
      w.Text(hexText(d.bytes()));
      w.EndObject();
      return;
    }
    case Kind::kIndexSet:
      w.StartObject();
      w.Text("$indexSet");
      w.StartArray();
      for (std::uint64_t i : v.ifIndexSet()->indexes()) w.Uint64(i);
      w.EndArray();
      w.EndObject();
      return;
    default: w.Null(); return;
  }
}

// The levels that a leaf's own text opens: a special object is one, an
// index set's object and its array two.
std::size_t leafDepth(const Value& v) {
  switch (v.kind()) {
    case Kind::kNothing:
    case Kind::kDate:
    case Kind::kUrl:
    case Kind::kData:
    case Kind::kDescriptor: return 1;
    case Kind::kIndexSet: return 2;
    case Kind::kNumber: {
      Number n = *v.ifNumber();
      return n.isReal() && !std::isfinite(n.realPayload()) ? 1 : 0;
    }
    default: return 0;
  }
}

// How many items ahead the walks over a long list fetch the item they will
// come to, and the items of the one they come to sooner.
constexpr std::size_t kItemsAhead = 16, kInnerItemsAhead = 8;

// Before item `at` of a list is written: fetches the item a few steps on,
// and the items of the one half as far on, which by then is in the cache.
// Sorted rows lie all over memory, and writing them one miss after another
// took three times as long as writing them in the order they were made.
void fetchAhead(const List& list, std::size_t at) {
  const std::size_t size = list.size();
  if (at + kItemsAhead < size) list[at + kItemsAhead].prefetch();
  if (at + kInnerItemsAhead < size) {
    if (const List* inner = list[at + kInnerItemsAhead].ifList()) {
      for (const Value& item : *inner) item.prefetch();
    }
  }
}

// A container being written, and the place of its next item.
struct OpenContainer {
  const List* list = nullptr;
  const Record* record = nullptr;
  std::size_t next = 0;
};
using WalkStack = std::vector<OpenContainer>;

// Walks containers with a stack of its own: output depth costs heap, not
// the caller's stack. Throws TooDeep at the first level past `maxDepth`.
// `stack`, empty, is the walk's to use: a caller writing many items passes
// the same one, so that each needs no allocation of its own.
template <typename Writer>
void writeValue(Writer& w, const Value& root, std::size_t maxDepth, WalkStack& stack) {
  auto open = [&](const List* list, const Record* record) {
    if (stack.size() >= maxDepth) throw TooDeep{};
    stack.push_back({list, record, 0});
  };
  // The kind tests are inline; strings, the commonest leaves, go first.
  auto enter = [&](const Value& v) __attribute__((always_inline)) {
    if (v.isString()) {
      w.Text(*v.ifString());
    } else if (v.isList()) {
      open(v.ifList(), nullptr);
      w.StartArray();
    } else if (v.isRecord()) {
      open(nullptr, v.ifRecord());
      w.StartObject();
    } else {
      if (stack.size() + 2 > maxDepth && stack.size() + leafDepth(v) > maxDepth) throw TooDeep{};
      writeLeaf(w, v);
    }
  };
  enter(root);
  while (!stack.empty()) {
    OpenContainer& top = stack.back();
    if (top.list) {
      if (top.next == top.list->size()) {
        w.EndArray();
        stack.pop_back();
        continue;
      }
      if (stack.size() == 1) fetchAhead(*top.list, top.next);
      const Value& item = (*top.list)[top.next++];
      enter(item);
    } else {
      if (top.next == top.record->size()) {
        w.EndObject();
        stack.pop_back();
        continue;
      }
      const Record::Entry& entry = top.record->entries()[top.next++];
      w.RecordKey(*entry.key.ifString());
      enter(entry.value);
    }
  }
}

template <typename Writer>
void writeValue(Writer& w, const Value& root, std::size_t maxDepth) {
  WalkStack stack;
  writeValue(w, root, maxDepth, stack);
}

}  // namespace

std::size_t detail::depthWithin(const Value& root, std::size_t horizon) {
  struct Open {
    const List* list = nullptr;
    const Record* record = nullptr;
    std::size_t next = 0;
  };
  std::vector<Open> stack;
  std::size_t deepest = 0;
  auto enter = [&](const Value& v) {
    if (v.isList()) {
      stack.push_back({v.ifList(), nullptr, 0});
      deepest = std::max(deepest, stack.size());
    } else if (v.isRecord()) {
      stack.push_back({nullptr, v.ifRecord(), 0});
      deepest = std::max(deepest, stack.size());
    } else if (!v.isString() && stack.size() + 2 > horizon) {
      deepest = std::max(deepest, stack.size() + leafDepth(v));
    }
  };
  enter(root);
  while (!stack.empty()) {
    Open& top = stack.back();
    std::size_t size = top.list ? top.list->size() : top.record->size();
    if (top.next == size) {
      stack.pop_back();
      continue;
    }
    if (top.list && stack.size() == 1 && top.next + kItemsAhead < size) (*top.list)[top.next + kItemsAhead].prefetch();
    enter(top.list ? (*top.list)[top.next++] : top.record->entries()[top.next++].value);
  }
  return deepest;
}

namespace {

// A list is written in parallel when it has at least this many items (and
// its text is estimated large enough); fewer than two chunks gain nothing.
constexpr std::size_t kSampleItems = 64;

struct Plan {
  std::size_t perChunk = 0;  // items a chunk; 0: written serially
  std::size_t threads = 1;
};

// How the list is written: from the text of up to kSampleItems items spread
// over it, counted (never kept) up to the size that makes it worth the
// threads. Each thread gets a share worth its start and its memory (a
// stack, a heap arena), unless the number is set.
Plan planFor(const List& list, const detail::ParallelWriting& sizes) {
  const std::size_t items = list.size();
  if (items < 2 || (sizes.threads == 0 ? workerThreadCount() : sizes.threads) < 2) return {};
  const std::size_t sampled = std::min(items, kSampleItems);
  CountingStream counter(std::max(sizes.minBytes, sizes.chunkBytes));
  Writer<CountingStream> writer(counter);
  writer.StartArray();
  bool large = false;
  std::size_t counted = 0;
  try {
    for (; counted < sampled; ++counted) writeValue(writer, list[counted * (items / sampled)], SIZE_MAX);
  } catch (const CountingStream::Enough&) {
    large = true;  // the sample alone reaches the threshold
  }
  const std::size_t sampleBytes = std::max<std::size_t>(counter.count(), 1);
  const std::size_t measured = std::max<std::size_t>(counted, 1);
  const double bytesPerItem = static_cast<double>(sampleBytes) / static_cast<double>(measured);
  const double estimate = large ? static_cast<double>(SIZE_MAX) : bytesPerItem * static_cast<double>(items);
  if (estimate < static_cast<double>(sizes.minBytes)) return {};
  Plan plan;
  plan.threads = sizes.threads;
  if (plan.threads == 0) {
    const double shares = estimate / static_cast<double>(std::max<std::size_t>(sizes.bytesPerThread, 1));
    plan.threads =
        shares >= static_cast<double>(workerThreadCount()) ? workerThreadCount() : static_cast<std::size_t>(shares);
  }
  if (plan.threads < 2) return {};
  const auto perChunk = static_cast<std::size_t>(static_cast<double>(sizes.chunkBytes) / bytesPerItem);
  plan.perChunk = std::clamp<std::size_t>(perChunk, 1, items);
  return plan;
}

// Whether some item of the list nests deeper than `maxDepth` - 1 (the list
// is the first level), looked at by the threads before a byte is written.
bool itemsTooDeep(const List& list, std::size_t maxDepth, std::size_t threads) {
  if (maxDepth == 0) return true;
  const std::size_t items = list.size();
  const std::size_t pieces = std::min(items, threads * 16);
  std::atomic<bool> deep{false};
  parallelFor(
      pieces,
      [&](std::size_t piece) {
        const std::size_t begin = items * piece / pieces, end = items * (piece + 1) / pieces;
        for (std::size_t i = begin; i < end && !deep.load(std::memory_order_relaxed); ++i) {
          if (i + kItemsAhead < end) list[i + kItemsAhead].prefetch();  // only the containers count
          if (detail::depthWithin(list[i], maxDepth - 1) > maxDepth - 1) deep.store(true, std::memory_order_relaxed);
        }
      },
      threads);
  return deep.load();
}

// Formats the list's chunks on the threads and hands their text to `sink`
// in order: "[" and the first chunk's items, then each later chunk's with
// its leading comma, then "]", the very bytes of the serial writer. A
// window of buffers bounds the memory: a thread waits for its buffer's
// last chunk to have gone out. Whichever thread finishes
// the chunk that is next in order writes it, and every ready one after it.
// The first exception (a failed write, no memory) stops the rest.
template <typename Sink>
void writeListInParallel(const List& list, std::size_t perChunk, std::size_t threads, Sink& sink) {
  const std::size_t items = list.size();
  const std::size_t chunks = (items + perChunk - 1) / perChunk;
  // Eight buffers a thread: a thread that the system holds back with the
  // next chunk stalls the others only once they have filled the window.
  const std::size_t window = 8 * threads;
  struct Slot {
    StringBuffer text;
    bool ready = false;
  };
  std::vector<std::unique_ptr<Slot>> slots;
  slots.reserve(window);
  for (std::size_t i = 0; i < window; ++i) slots.push_back(std::make_unique<Slot>());
  std::mutex lock;
  std::condition_variable slotFreed;
  std::size_t nextToWrite = 0;
  bool writing = false, stopped = false;

  auto format = [&](std::size_t chunk, StringBuffer& text) {
    text.Clear();
    Writer<StringBuffer> writer(text);
    writer.StartArray();
    const std::size_t end = std::min(items, (chunk + 1) * perChunk);
    for (std::size_t i = chunk * perChunk; i < end; ++i) {
      fetchAhead(list, i);
      writeValue(writer, list[i], SIZE_MAX);
    }
    writer.EndArray();
  };
  // Called with `lock` held by a thread that has become the writer.
  auto writeReady = [&](std::unique_lock<std::mutex>& held) {
    while (nextToWrite < chunks && slots[nextToWrite % window]->ready) {
      Slot& slot = *slots[nextToWrite % window];
      held.unlock();
      // "[a,b]": the first chunk keeps its "[", the others go out after a
      // comma instead; none keeps its "]".
      std::string_view text(slot.text.GetString(), slot.text.GetSize() - 1);
      if (nextToWrite > 0) sink(std::string_view(","));
      sink(nextToWrite > 0 ? text.substr(1) : text);
      held.lock();
      slot.ready = false;
      ++nextToWrite;
      slotFreed.notify_all();
    }
    writing = false;
  };

  parallelFor(
      chunks,
      [&](std::size_t chunk) {
        try {
          Slot& slot = *slots[chunk % window];
          {
            std::unique_lock<std::mutex> held(lock);
            slotFreed.wait(held, [&] { return stopped || chunk < nextToWrite + window; });
            if (stopped) return;
          }
          format(chunk, slot.text);
          std::unique_lock<std::mutex> held(lock);
          slot.ready = true;
          if (writing || stopped) return;
          writing = true;
          writeReady(held);
        } catch (...) {
          {
            const std::lock_guard<std::mutex> held(lock);
            stopped = true;
          }
          slotFreed.notify_all();
          throw;
        }
      },
      threads);
  sink(std::string_view("]"));
}

// The list's text through `sink` when it is large enough to be worth the
// threads (after they have found it shallow enough); false when it is not,
// for the serial writer to do.
template <typename Sink>
bool writtenInParallel(const Value& value, std::size_t maxDepth, Sink& sink) {
  const List* list = value.ifList();
  if (list == nullptr) return false;
  const Plan plan = planFor(*list, detail::parallelWriting());
  if (plan.perChunk == 0) return false;
  if (maxDepth != SIZE_MAX && itemsTooDeep(*list, maxDepth, plan.threads)) throw TooDeep{};
  writeListInParallel(*list, plan.perChunk, plan.threads, sink);
  return true;
}

// A long list whose items lie out of memory order, such as rows after a
// sort, costs a cache miss after another to write in its own order, more
// than fetching ahead hides. On one thread such a list is written in two
// steps: its items are formatted in the order of their addresses into one
// block, a walk from one end of their memory to the other, and their texts
// are then copied out in the list's order, each fetched ahead from where
// the first step noted it. The bench table's 1.8M sorted rows to a file:
// 0.74-0.85 s in list order, 0.56-0.66 s so.
constexpr std::size_t kMemoryOrderItems = std::size_t(1) << 16;

// Whether the list's items lie out of memory order: of neighbours sampled
// over the list, a quarter or more are both objects, and of those at least
// a quarter lie a page or more apart. (Rows sorted by a column and then by
// one that grows with the rows' order step forward in memory, but each
// onto a page of its own.)
bool scatteredInMemory(const List& list) {
  constexpr std::size_t kPairs = 1024;
  constexpr std::uintptr_t kPageBytes = 4096;
  const std::size_t last = list.size() - 1;
  std::size_t steps = 0, far = 0;
  for (std::size_t pair = 0; pair < kPairs; ++pair) {
    const std::size_t i = last * pair / kPairs;
    const void* here = list[i].storage();
    const void* next = list[i + 1].storage();
    if (here == nullptr || next == nullptr) continue;
    ++steps;
    const auto a = reinterpret_cast<std::uintptr_t>(here), b = reinterpret_cast<std::uintptr_t>(next);
    if ((a > b ? a - b : b - a) >= kPageBytes) ++far;
  }
  return steps * 4 >= kPairs && far * 4 >= steps;
}

// The list's items (as places in it) in the order of their addresses,
// those held in their handles first: sorted by their offsets from the
// lowest address among them, in 16-byte steps, one past (0 for none).
std::vector<WordEntry> memoryOrder(const List& list) {
  std::uintptr_t lowest = std::numeric_limits<std::uintptr_t>::max();
  for (const Value& item : list)
    if (const void* at = item.storage()) lowest = std::min(lowest, reinterpret_cast<std::uintptr_t>(at));
  std::vector<WordEntry> order(list.size());
  for (std::size_t i = 0; i < order.size(); ++i) {
    const void* at = list[i].storage();
    order[i] = {at == nullptr ? 0 : ((reinterpret_cast<std::uintptr_t>(at) - lowest) >> 4) + 1, i};
  }
  sortByWord(order);
  return order;
}

// Step one: the items' texts in memory order. The text is "[" and the
// items joined by commas; an item's text runs from the byte after the comma
// (or "[") before it to its end.
struct ItemTexts {
  struct Span {
    std::size_t start, end;
  };
  std::vector<Span> spans;  // by the items' places in the list
  StringBuffer formatted;
  const char* text = nullptr;
  std::vector<char> buffer;  // step two's
};

// Throws TooDeep for an item too deep, before a byte has gone out. Null
// when there is no memory for the whole text at once (the list's own order
// needs only a buffer): the caller then writes the list that way.
std::unique_ptr<ItemTexts> itemTextsInMemoryOrder(const List& list, std::size_t maxDepth) {
  try {
    auto texts = std::make_unique<ItemTexts>();
    const std::vector<WordEntry> order = memoryOrder(list);
    texts->spans.resize(list.size());
    Writer<StringBuffer> writer(texts->formatted);
    WalkStack stack;
    writer.StartArray();
    for (const WordEntry& item : order) {
      const std::size_t size = texts->formatted.GetSize();
      const std::size_t start = size + (size > 1 ? 1 : 0);
      writeValue(writer, list[item.row], maxDepth - 1, stack);
      texts->spans[item.row] = {start, texts->formatted.GetSize()};
    }
    texts->text = texts->formatted.GetString();
    texts->buffer.resize(std::size_t(1) << 20);
    return texts;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

template <typename Sink>
bool writtenInMemoryOrder(const Value& value, std::size_t maxDepth, Sink& sink) {
  const List* list = value.ifList();
  if (list == nullptr || list->size() < kMemoryOrderItems || !scatteredInMemory(*list)) return false;
  if (maxDepth == 0) throw TooDeep{};
  const std::unique_ptr<ItemTexts> texts = itemTextsInMemoryOrder(*list, maxDepth);
  if (texts == nullptr) return false;
  // Step two, through a buffer.
  constexpr std::size_t kAhead = 16;
  const std::vector<ItemTexts::Span>& spans = texts->spans;
  std::vector<char>& buffer = texts->buffer;
  std::size_t filled = 0;
  auto put = [&](std::string_view bytes) {
    if (bytes.size() > buffer.size() - filled) {
      sink(std::string_view(buffer.data(), filled));
      filled = 0;
      if (bytes.size() > buffer.size()) return sink(bytes);
    }
    std::memcpy(buffer.data() + filled, bytes.data(), bytes.size());
    filled += bytes.size();
  };
  put("[");
  for (std::size_t i = 0; i < spans.size(); ++i) {
    if (i + kAhead < spans.size()) {
      __builtin_prefetch(texts->text + spans[i + kAhead].start);
      __builtin_prefetch(texts->text + spans[i + kAhead].start + 64);
    }
    if (i > 0) put(",");
    put(std::string_view(texts->text + spans[i].start, spans[i].end - spans[i].start));
  }
  put("]");
  sink(std::string_view(buffer.data(), filled));
  return true;
}

}  // namespace

const detail::ParallelWriting& detail::parallelWriting() {
  static const ParallelWriting defaults;
  return serviceInForce(defaults);
}

std::string encodeError(const Error& error) {
  RecordBuilder fields(3);
  fields.set("domain", Value::string(error.domain()));
  fields.set("code", Value::integer(error.code()));
  fields.set("message", Value::string(error.localizedDescription()));
  return "{\"$error\":" + encode(fields.build()) + "}";
}

namespace {

// What the stream still buffers fails only when it goes out.
WriteOutcome flushed(std::FILE* out) {
  WriteOutcome outcome;
  errno = 0;
  if (std::fflush(out) != 0 || std::ferror(out) != 0)
    outcome.error = std::error_code(errno != 0 ? errno : EIO, std::generic_category());
  return outcome;
}

}  // namespace

std::size_t nestingDepth(const Value& value) { return detail::depthWithin(value, 0); }

bool isValidUtf8(std::string_view bytes) { return platform::isValidUtf8(bytes); }

std::string encode(const Value& value) {
  // Serial: copying the threads' chunks into one string cost more than
  // formatting them saved.
  StringBuffer buffer;
  Writer<StringBuffer> writer(buffer);
  writeValue(writer, value, SIZE_MAX);
  return std::string(buffer.GetString(), buffer.GetSize());
}

WriteOutcome encode(const Value& value, std::FILE* out, std::size_t maxDepth) {
  WriteOutcome outcome;
  try {
    auto put = [out](std::string_view bytes) {
      errno = 0;
      if (std::fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size()) throw WriteFailed{errno != 0 ? errno : EIO};
    };
    if (writtenInParallel(value, maxDepth, put) || writtenInMemoryOrder(value, maxDepth, put)) return flushed(out);
    BufferedFileStream stream(out, value, maxDepth);
    Writer<BufferedFileStream> writer(stream);
    writeValue(writer, value, maxDepth);
    stream.finish();
  } catch (const TooDeep&) {
    outcome.tooDeep = true;
  } catch (const WriteFailed& failed) {
    outcome.error = std::error_code(failed.error, std::generic_category());
  }
  if (outcome.tooDeep || outcome.error) return outcome;
  return flushed(out);
}

}  // namespace quorlane::json
