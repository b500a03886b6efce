/*
 * Implements the value handle, the reference-counted blocks behind it, and the builders that make
 * lists and records. A handle holds a tag plus either a small payload (number, date, short string)
 * or a pointer to a block that starts with its reference count. Constructors fill a fresh block
 * and hand its first count to `adopt`; copies add a count, and `release` frees the block, and
 * whatever it alone kept alive, when the last count goes. The rest reads handles back by kind,
 * compares values, and converts and checks text, which the string constructors rely on.
 */
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <new>
#include <unordered_map>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/file_system.h"
#include "platform/uri.h"
#include "quorlane/Value.h"

namespace quorlane {

// ---------------------------------------------------------------------------
// Heap objects: one malloc'd block each, a reference count first, the kind's
// body next and any trailing array (items, bytes, indexes) straight after.

namespace detail {

// Each block type below has this as its first member, so a pointer to it and a pointer to the
// block are the same address; `blockOf` depends on that.
struct HeapObject {
  // Starts at one for whoever allocated the block. `adopt` takes over that count and does not add
  // another.
  std::atomic<std::uint32_t> refs{1};

  template <typename Block>
  static Block* allocate(std::size_t trailingBytes) {
    // The sum is not checked for overflow here: `filledString` and `ListBuilder::reallocate` rule
    // it out before they call. The memory comes from malloc because lists are later resized with
    // realloc and all blocks go back through free.
    void* memory = std::malloc(sizeof(Block) + trailingBytes);
    if (memory == nullptr) throw std::bad_alloc();
    // Only the block itself is constructed; the trailing bytes are raw until the caller fills
    // them.
    return new (memory) Block();
  }
  template <typename Block>
  static void* trailing(Block* block) {
    // Trailing storage begins exactly at sizeof(Block), so its address follows from the block's
    // and stays computable after a realloc moves the block.
    return reinterpret_cast<char*>(block) + sizeof(Block);
  }
};

// The characters trail the block with a terminating NUL after them; `size` does not count the NUL.
struct StringBlock {
  HeapObject head;
  std::size_t size = 0;
};
// The room for items is the builder's business, so a finished list keeps
// only its count and items: small lists are the commonest objects.
//
// A container whose count has reached zero belongs to the freeing loop
// alone. Its items always sit in the block's own trailing storage, so the
// pointer to them can be worked out again; until the container is freed
// that pointer links it to the next dead container instead. The loop's
// stack of containers still to empty thus needs no memory of its own.
struct ListBlock {
  // Must stay first, like `head` in the other blocks, since handles store the address of this
  // member.
  HeapObject head;
  List list;

  Value* slots() { return static_cast<Value*>(HeapObject::trailing(this)); }
  // Meaningful only once the count is zero and `setNextDead` has overwritten `items_`; on a live
  // list this would return the items themselves.
  ListBlock* nextDead() const { return reinterpret_cast<ListBlock*>(const_cast<Value*>(list.items_)); }
  void setNextDead(ListBlock* next) { list.items_ = reinterpret_cast<const Value*>(next); }
};
// Uses the same link as `ListBlock`, here through `entries_`. The trailing storage holds the
// entries and, for larger records, the sorted index `byKey_` right behind them.
struct RecordBlock {
  HeapObject head;
  Record record;

  Record::Entry* slots() { return static_cast<Record::Entry*>(HeapObject::trailing(this)); }
  RecordBlock* nextDead() const { return reinterpret_cast<RecordBlock*>(const_cast<Record::Entry*>(record.entries_)); }
  void setNextDead(RecordBlock* next) { record.entries_ = reinterpret_cast<const Record::Entry*>(next); }
};
// The URL's strings own memory of their own, so `release` runs this block's destructor before
// freeing it; the other kinds are freed without one.
struct UrlBlock {
  HeapObject head;
  Url url;
};
// The bytes trail the block, and `data` points at them.
struct DataBlock {
  HeapObject head;
  Data data;
};
struct DescriptorBlock {
  HeapObject head;
  Descriptor descriptor;
};
// The indexes trail the block in ascending order without repeats, as `Value::indexSet` leaves
// them.
struct IndexSetBlock {
  HeapObject head;
  IndexSet set;
};

// Items start at sizeof(block), so that size must be a multiple of a handle's alignment or the
// first slot would be misaligned.
static_assert(sizeof(ListBlock) % alignof(Value) == 0);
static_assert(sizeof(RecordBlock) % alignof(Value) == 0);

}  // namespace detail

using detail::HeapObject;

namespace {

// Up to this many entries a record has no index and is searched front to back. A ninth entry makes
// `RecordBuilder::build` add one.
constexpr std::size_t kRecordScanLimit = 8;

// Valid only when the tag kept beside the pointer names this block type; nothing here checks it.
template <typename Block>
Block* blockOf(HeapObject* object) {
  return reinterpret_cast<Block*>(object);
}

}  // namespace

// ---------------------------------------------------------------------------
// Number

double Number::doubleValue() const {
  // Integers beyond 2^53 in magnitude may be rounded, since a double has 53 bits of precision.
  switch (kind_) {
    case NumberKind::kSigned: return static_cast<double>(i_);
    case NumberKind::kUnsigned: return static_cast<double>(u_);
    case NumberKind::kReal: return d_;
    case NumberKind::kBoolean: return static_cast<double>(i_);
  }
  return 0;
}

namespace {

template <typename Int>
Int saturatingCast(double d) {
  // Converting a NaN or an out-of-range double to an integer is undefined behaviour, so these
  // cases are settled before the cast. For 32 bits, 3e9 gives 2147483647 and -2.7 truncates to -2.
  if (std::isnan(d)) return 0;
  if (d <= static_cast<double>(std::numeric_limits<Int>::min())) return std::numeric_limits<Int>::min();
  // The largest 64-bit integers round up when made a double (2^63 - 1 becomes 2^63), so the test
  // has to be >=: a d of exactly 2^63 must not reach the cast.
  if (d >= static_cast<double>(std::numeric_limits<Int>::max())) return std::numeric_limits<Int>::max();
  return static_cast<Int>(d);
}

}  // namespace

// Reals clamp but integers wrap: only the low 32 bits of an integer payload are kept, so an
// unsigned 3000000000 comes back as -1294967296.
std::int32_t Number::intValue() const {
  if (kind_ == NumberKind::kReal) return saturatingCast<std::int32_t>(d_);
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(u_));
}

// A real clamps to the 64-bit range; other payloads are returned without a range check.
std::int64_t Number::integerValue() const {
  if (kind_ == NumberKind::kReal) return saturatingCast<std::int64_t>(d_);
  return i_;
}

std::uint64_t Number::unsignedIntegerValue() const {
  if (kind_ == NumberKind::kReal) return saturatingCast<std::uint64_t>(d_);
  return u_;
}

bool Number::boolValue() const {
  // NaN differs from zero and so counts as true; -0.0 counts as false.
  if (kind_ == NumberKind::kReal) return d_ != 0;
  return u_ != 0;
}

namespace {

using Wide = __int128;

// 128 bits hold both the signed and the unsigned 64-bit ranges, so -1 sorts below 2^64 - 1 instead
// of turning into it.
Wide wideOf(const Number& n) {
  return n.kind() == NumberKind::kUnsigned ? static_cast<Wide>(n.unsignedPayload())
                                           : static_cast<Wide>(n.signedPayload());
}

int threeWay(Wide a, Wide b) { return a < b ? -1 : (a > b ? 1 : 0); }

// Compares an integer with a finite or infinite real without rounding.
int compareIntegerWithReal(Wide i, double d) {
  // These two bounds also catch the infinities, and what passes them fits in `Wide`, so the cast
  // below is defined. Every payload lies from -2^63 to 2^64 - 1, which decides the order outside
  // the bounds.
  if (d >= 0x1p64) return -1;
  if (d < -0x1p63) return 1;
  double whole = std::trunc(d);
  int byWhole = threeWay(i, static_cast<Wide>(whole));
  if (byWhole != 0) return byWhole;
  // The whole parts are equal here, so the fraction decides: 3 against 3.5 gives -1, and -3
  // against -3.5 gives 1.
  return d > whole ? -1 : (d < whole ? 1 : 0);
}

}  // namespace

// Gives a total order over all kinds of number: NaN comes before everything else and equals
// another NaN, and mixed kinds are compared exactly, not through a rounded double.
int Number::compare(const Number& a, const Number& b) {
  if (!a.isReal() && !b.isReal()) return threeWay(wideOf(a), wideOf(b));
  if (a.isReal() && b.isReal()) {
    bool aNan = std::isnan(a.d_), bNan = std::isnan(b.d_);
    if (aNan || bNan) return aNan == bNan ? 0 : (aNan ? -1 : 1);
    return a.d_ < b.d_ ? -1 : (a.d_ > b.d_ ? 1 : 0);
  }
  if (a.isReal()) {
    if (std::isnan(a.d_)) return -1;
    // The helper takes the integer first, so with the real on the left its answer is negated.
    return -compareIntegerWithReal(wideOf(b), a.d_);
  }
  if (std::isnan(b.d_)) return 1;
  return compareIntegerWithReal(wideOf(a), b.d_);
}

bool operator==(const Number& a, const Number& b) { return Number::compare(a, b) == 0; }

// ---------------------------------------------------------------------------
// Text

std::size_t utf16Length(std::string_view text) {
  // Counts without decoding: each byte that is not a continuation byte starts a code point and
  // adds one unit, and a lead byte of 0xF0 or above adds a second for the surrogate pair. F0 9F 98
  // 80 thus counts 2. The text must be well formed for the count to be right.
  std::size_t units = 0;
  for (unsigned char c : text) {
    units += (c & 0xC0) != 0x80;
    units += c >= 0xF0;
  }
  return units;
}

namespace {

// Decodes one code point (surrogates included) of well-formed WTF-8 at `i`.
char32_t decodeAt(std::string_view s, std::size_t& i) {
  // `i` is passed by reference and moves past the bytes read, at least one each time, so callers
  // that loop on it always advance.
  unsigned char c = static_cast<unsigned char>(s[i++]);
  if (c < 0x80) return c;
  int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
  if (extra == 0) return 0xFFFD;
  // Keeps the payload bits of the lead byte: the mask is 0x1F, 0x0F or 0x07 for one, two or three
  // continuation bytes.
  char32_t cp = c & (0x3F >> extra);
  for (int k = 0; k < extra; ++k) {
    // On a missing or wrong continuation byte, `i` stays on that byte, so it is decoded again as
    // the start of the next code point.
    if (i >= s.size() || (static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) return 0xFFFD;
    cp = (cp << 6) | (static_cast<unsigned char>(s[i++]) & 0x3F);
  }
  return cp;
}

// The position of the first byte at or after `i` that is not ASCII, or the
// size. Texts are mostly ASCII, so it goes eight bytes at a time.
std::size_t skipAscii(std::string_view s, std::size_t i) {
  for (; i + 8 <= s.size(); i += 8) {
    std::uint64_t word;
    std::memcpy(&word, s.data() + i, 8);
    // A set top bit in any of the eight bytes means non-ASCII; the byte loop below then finds
    // which one. It also handles the last seven or fewer bytes.
    if (word & 0x8080808080808080ULL) break;
  }
  while (i < s.size() && !(static_cast<unsigned char>(s[i]) & 0x80)) ++i;
  return i;
}

// Length of the well-formed sequence at `i` (surrogates allowed when
// `allowSurrogates`), or 0 when the bytes there are ill formed.
std::size_t sequenceLength(std::string_view s, std::size_t i, bool allowSurrogates) {
  // Reads zero past the end. Zero is not a continuation byte, so a sequence cut off by the end of
  // the text fails the tests below without a bounds check of its own.
  auto byte = [&](std::size_t k) { return k < s.size() ? static_cast<unsigned char>(s[k]) : 0; };
  unsigned char c = byte(i);
  if (c < 0x80) return 1;
  auto cont = [&](std::size_t k) { return (byte(k) & 0xC0) == 0x80; };
  // 0xC0 and 0xC1 are left out because they could only start an overlong form of an ASCII
  // character.
  if (c >= 0xC2 && c <= 0xDF) return cont(i + 1) ? 2 : 0;
  if (c >= 0xE0 && c <= 0xEF) {
    unsigned char c1 = byte(i + 1);
    // After 0xE0 a second byte below 0xA0 would encode something under 0x800, which has a shorter
    // form. After 0xED a second byte from 0xA0 up encodes a surrogate.
    if (c == 0xE0 && c1 < 0xA0) return 0;
    if (c == 0xED && c1 >= 0xA0 && !allowSurrogates) return 0;
    return cont(i + 1) && cont(i + 2) ? 3 : 0;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    unsigned char c1 = byte(i + 1);
    // After 0xF0 a second byte below 0x90 would be overlong (under 0x10000); after 0xF4 one from
    // 0x90 up would pass 0x10FFFF.
    if (c == 0xF0 && c1 < 0x90) return 0;
    if (c == 0xF4 && c1 >= 0x90) return 0;
    return cont(i + 1) && cont(i + 2) && cont(i + 3) ? 4 : 0;
  }
  return 0;
}

// Surrogates in three-byte form all start with 0xED. A second byte of A0 to AF means D800 to DBFF,
// and B0 to BF, tested by the next function, means DC00 to DFFF.
bool isHighSurrogateSequence(std::string_view s, std::size_t i) {
  return i + 3 <= s.size() && static_cast<unsigned char>(s[i]) == 0xED &&
         (static_cast<unsigned char>(s[i + 1]) & 0xF0) == 0xA0;
}
bool isLowSurrogateSequence(std::string_view s, std::size_t i) {
  return i + 3 <= s.size() && static_cast<unsigned char>(s[i]) == 0xED &&
         (static_cast<unsigned char>(s[i + 1]) & 0xF0) == 0xB0;
}

// Whether the text is already well-formed WTF-8: valid UTF-8 except that a
// surrogate may stand alone, though never as half of a pair.
bool isWellFormedWtf8(std::string_view s) {
  // Jumps from one non-ASCII sequence to the next, so plain ASCII text is settled by a single
  // `skipAscii` call.
  for (std::size_t i = skipAscii(s, 0); i < s.size(); i = skipAscii(s, i)) {
    std::size_t n = sequenceLength(s, i, true);
    if (n == 0) return false;
    // A high surrogate directly followed by a low one must be written as a single four-byte
    // sequence. Accepting the six-byte form would give one text two spellings, and strings are
    // compared byte by byte.
    if (isHighSurrogateSequence(s, i) && isLowSurrogateSequence(s, i + 3)) return false;
    i += n;
  }
  return true;
}

std::string repairWtf8(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    std::size_t n = sequenceLength(s, i, true);
    // Only one byte is skipped for each replacement, so every byte of a broken sequence is judged
    // anew: E2 82 followed by "a" gives two U+FFFD and then the "a".
    if (n == 0) {
      appendUtf8(out, 0xFFFD);
      ++i;
      continue;
    }
    if (isHighSurrogateSequence(s, i) && isLowSurrogateSequence(s, i + 3)) {
      // Both calls advance `j`, and the declarators are evaluated left to right, so the high half
      // is read first. ED A0 BD ED B8 80 yields D83D and DE00, which join to 0x10000 + (0x3D <<
      // 10) + 0x200 = 0x1F600.
      std::size_t j = i;
      char32_t high = decodeAt(s, j), low = decodeAt(s, j);
      appendUtf8(out, 0x10000 + ((high - 0xD800) << 10) + (low - 0xDC00));
      i = j;
      continue;
    }
    out.append(s.substr(i, n));
    i += n;
  }
  return out;
}

}  // namespace

// Does not reject surrogates: D83D is written as ED A0 BD, which is how lone surrogates survive in
// WTF-8. U+20AC takes the same three-byte branch and becomes E2 82 AC.
void appendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// Stricter than `isWellFormedWtf8`: any surrogate makes the text invalid, even one standing alone.
bool isValidUtf8(std::string_view bytes) {
  for (std::size_t i = skipAscii(bytes, 0); i < bytes.size(); i = skipAscii(bytes, i)) {
    std::size_t n = sequenceLength(bytes, i, false);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

// Both conversions are made for long texts (ICU's engines work on UTF-16):
// ASCII goes sixteen bytes, or eight units, at a time.
std::u16string toUtf16(std::string_view text) {
  std::u16string out(text.size(), u'\0');  // never more units than bytes
  auto* in = reinterpret_cast<const unsigned char*>(text.data());
  std::size_t n = text.size(), i = 0;
  char16_t* o = out.data();
  while (i < n) {
#if defined(__SSE2__)
    if (n - i >= 16) {
      __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
      // The mask gathers the top bit of each byte; zero means that all sixteen are ASCII.
      // Interleaving with zero bytes then widens each to a 16-bit unit.
      if (_mm_movemask_epi8(chunk) == 0) {
        __m128i zero = _mm_setzero_si128();
        // The two stores write sixteen units. They fit because no step writes more units than it
        // reads bytes, so at least sixteen units of room remain whenever sixteen bytes do.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm_unpacklo_epi8(chunk, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 8), _mm_unpackhi_epi8(chunk, zero));
        i += 16;
        o += 16;
        continue;
      }
    }
#endif
    if (in[i] < 0x80) {
      *o++ = in[i++];
      continue;
    }
    char32_t cp = decodeAt(text, i);
    if (cp >= 0x10000) {
      // Splits a code point above 0xFFFF into a pair: 0x1F600 leaves 0xF600, whose top bits give
      // D83D and low ten bits DE00.
      cp -= 0x10000;
      *o++ = static_cast<char16_t>(0xD800 + (cp >> 10));
      *o++ = static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
      *o++ = static_cast<char16_t>(cp);
    }
  }
  // Cuts off the units that multi-byte sequences did not need.
  out.resize(static_cast<std::size_t>(o - out.data()));
  return out;
}

std::string fromUtf16(std::u16string_view text) {
  std::string out;
  // A lower bound, as each unit takes at least one byte; other than ASCII text may make the string
  // grow.
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
#if defined(__SSE2__)
    if (text.size() - i >= 8) {
      __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + i));
      // Keeps the bits a unit below 0x80 cannot have. Only if they are zero in all eight units
      // does the block take the ASCII path.
      __m128i high = _mm_and_si128(chunk, _mm_set1_epi16(static_cast<short>(0xFF80)));
      if (_mm_movemask_epi8(_mm_cmpeq_epi16(high, _mm_setzero_si128())) == 0xFFFF) {
        char ascii[16];
        // Packing saturates, which changes nothing for values below 0x80. The chunk is given twice
        // because the instruction takes two inputs; only the first eight bytes are used.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(ascii), _mm_packus_epi16(chunk, chunk));
        out.append(ascii, 8);
        i += 8;
        continue;
      }
    }
#endif
    char32_t cp = text[i++];
    // A high surrogate is joined only with a low one right after it. In all other cases the unit
    // goes on alone, so the output never holds a pair in six-byte form.
    if (cp >= 0xD800 && cp <= 0xDBFF && i < text.size() && text[i] >= 0xDC00 && text[i] <= 0xDFFF)
      cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i++] - 0xDC00);
    appendUtf8(out, cp);  // a lone surrogate keeps its three-byte form
  }
  return out;
}

// ---------------------------------------------------------------------------
// Value: handle mechanics

Value& Value::operator=(const Value& other) noexcept {
  // `release` clears the tag, so without this test assigning a handle to itself would lose its
  // value.
  if (this != &other) {
    other.retain();
    release();
    std::memcpy(this, &other, sizeof(Value));
  }
  return *this;
}

Value& Value::operator=(Value&& other) noexcept {
  if (this != &other) {
    release();
    std::memcpy(this, &other, sizeof(Value));
    // The reference moves with the bytes and the count stays the same. Clearing the source's tag
    // keeps its destructor from dropping that reference a second time.
    other.tag_ = Tag::kNothing;
  }
  return *this;
}

void Value::retain() const {
  // Relaxed order is enough for adding a count, because the caller already holds a reference that
  // keeps the object alive.
  if (isHeap(tag_)) object()->refs.fetch_add(1, std::memory_order_relaxed);
}

// Frees objects whose count reached zero. Freeing never allocates: it runs
// in destructors, also while std::bad_alloc unwinds through a half-built
// result. Nor does it recurse: a dead container goes on a stack threaded
// through the dead containers themselves (see `ListBlock`), so freeing a
// value nested a million levels deep needs no more stack or heap than
// freeing a flat one.
void Value::release() {
  if (!isHeap(tag_)) return;
  HeapObject* first = object();
  Tag firstTag = tag_;
  // The handle is emptied before anything is freed, so a second `release` on it does nothing.
  tag_ = Tag::kNothing;
  // The release half publishes this thread's use of the object, and the acquire half lets the
  // thread that drops the last count see all of it before it frees.
  if (first->refs.fetch_sub(1, std::memory_order_acq_rel) != 1) return;

  detail::ListBlock* deadLists = nullptr;
  detail::RecordBlock* deadRecords = nullptr;
  // Frees a dead object at once, or stacks it when it is a container whose
  // items are still to be dropped.
  auto bury = [&](Tag tag, HeapObject* o) {
    switch (tag) {
      case Tag::kList: {
        auto* block = blockOf<detail::ListBlock>(o);
        // The block becomes the new top of the stack and links to the former top. This overwrites
        // `items_`, which is why the loop below finds the items through `slots()`.
        block->setNextDead(std::exchange(deadLists, block));
        return;
      }
      case Tag::kRecord: {
        auto* block = blockOf<detail::RecordBlock>(o);
        block->setNextDead(std::exchange(deadRecords, block));
        return;
      }
      // Strings, data, descriptors and index sets hold no handles and own no other memory, so for
      // them the free below is the whole job.
      case Tag::kUrl: blockOf<detail::UrlBlock>(o)->~UrlBlock(); break;
      default: break;
    }
    std::free(o);
  };
  // The item's storage is freed right after, so its handle is left as it is.
  auto drop = [&](const Value& item) {
    if (!isHeap(item.tag_)) return;
    HeapObject* o = item.object();
    // Only an item whose last reference this was is buried; one shared with a value elsewhere just
    // loses a count.
    if (o->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) bury(item.tag_, o);
  };

  bury(firstTag, first);
  for (;;) {
    if (detail::ListBlock* block = deadLists) {
      // The block leaves the stack before its items are dropped, since each drop may push a new
      // dead list on top. `size_` is untouched by the link and still counts the items.
      deadLists = block->nextDead();
      const Value* items = block->slots();
      for (std::size_t i = 0; i < block->list.size_; ++i) drop(items[i]);
      std::free(block);
    } else if (detail::RecordBlock* block = deadRecords) {
      deadRecords = block->nextDead();
      const Record::Entry* entries = block->slots();
      for (std::size_t i = 0; i < block->record.size_; ++i) {
        // Keys are handles too, and a long key has a block of its own to drop.
        drop(entries[i].key);
        drop(entries[i].value);
      }
      std::free(block);
    } else {
      return;
    }
  }
}

// Takes over one reference the caller already owns; the count is not raised. Calling this twice
// for one reference would free the object too early.
Value Value::adopt(Tag tag, HeapObject* object) {
  Value v;
  std::memcpy(v.bytes_, &object, sizeof object);
  v.tag_ = tag;
  return v;
}

// A cheap identity test, not equality: two separate blocks with the same content give false.
// Handles without a block are compared by their raw bytes.
bool Value::isSameObject(const Value& other) const {
  if (tag_ != other.tag_) return false;
  if (isHeap(tag_)) return object() == other.object();
  return std::memcmp(this, &other, sizeof(Value)) == 0;
}

// ---------------------------------------------------------------------------
// Value: construction

namespace {

// Copies up to 16 bytes with fixed-size moves (two that may overlap) instead
// of a call: readers make millions of short strings.
inline void copyShort(unsigned char* to, const char* from, std::size_t n) {
  // Head and tail together cover the range without reading past it: for n = 11 the moves cover
  // bytes 0 to 7 and 3 to 10.
  if (n >= 8) {
    std::uint64_t head, tail;
    std::memcpy(&head, from, 8);
    std::memcpy(&tail, from + n - 8, 8);
    std::memcpy(to, &head, 8);
    std::memcpy(to + n - 8, &tail, 8);
  } else if (n >= 4) {
    std::uint32_t head, tail;
    std::memcpy(&head, from, 4);
    std::memcpy(&tail, from + n - 4, 4);
    std::memcpy(to, &head, 4);
    std::memcpy(to + n - 4, &tail, 4);
  } else if (n > 0) {
    // First, middle and last cover one to three bytes: n = 3 writes 0, 1, 2; n = 2 writes 0, 1, 1;
    // n = 1 writes byte 0 three times.
    to[0] = static_cast<unsigned char>(from[0]);
    to[n / 2] = static_cast<unsigned char>(from[n / 2]);
    to[n - 1] = static_cast<unsigned char>(from[n - 1]);
  }
}

}  // namespace

// The caller vouches that the text is well-formed WTF-8; nothing is checked here. `string` is the
// entry that checks and repairs.
Value Value::trustedString(std::string_view text) {
  Value v;
  if (text.size() <= kInlineCapacity) {
    copyShort(v.bytes_, text.data(), text.size());  // an empty view may hold null: nothing is read then
    // For inline strings `aux_` holds the length, which `ifString` reads back.
    v.aux_ = static_cast<std::uint8_t>(text.size());
    v.tag_ = Tag::kInlineString;
    return v;
  }
  auto* block = HeapObject::allocate<detail::StringBlock>(text.size() + 1);
  block->size = text.size();
  char* chars = static_cast<char*>(HeapObject::trailing(block));
  std::memcpy(chars, text.data(), text.size());
  chars[text.size()] = '\0';
  return adopt(Tag::kHeapString, &block->head);
}

Value Value::filledString(std::size_t capacity,
                          const std::function<std::optional<std::size_t>(std::span<char> room)>& fill) {
  // The block needs sizeof(StringBlock) + capacity + 1 bytes; this keeps the sum from wrapping
  // round to a small allocation.
  if (capacity >= std::numeric_limits<std::size_t>::max() - sizeof(detail::StringBlock)) throw std::bad_alloc();
  auto* block = HeapObject::allocate<detail::StringBlock>(capacity + 1);
  Value owner = adopt(Tag::kHeapString, &block->head);  // frees the block if `fill` throws or gives up
  char* chars = static_cast<char*>(HeapObject::trailing(block));
  std::optional<std::size_t> written = fill({chars, capacity});
  // An empty result or a length beyond the room offered gives a default Value, and `owner` frees
  // the block on the way out.
  if (!written || *written > capacity) return Value();
  // Short results go inline, so that a text has the same form however it was made. The copy is
  // taken before `owner` frees the block.
  if (*written <= kInlineCapacity) return trustedString({chars, *written});
  // The size is known only now. Room beyond it stays allocated for the life of the string.
  block->size = *written;
  chars[*written] = '\0';
  return owner;
}

Value Value::string(std::string_view text) {
  if (isWellFormedWtf8(text)) return trustedString(text);  // it passes over ASCII a word at a time
  return trustedString(repairWtf8(text));
}

// Needs no check: `fromUtf16` joins every proper pair and leaves only lone surrogates, so its
// output is already well formed.
Value Value::string(std::u16string_view text) { return trustedString(fromUtf16(text)); }

Value Value::number(Number n) {
  Value v;
  std::uint64_t bits;
  switch (n.kind()) {
    case NumberKind::kReal: {
      double d = n.realPayload();
      std::memcpy(&bits, &d, 8);
      break;
    }
    case NumberKind::kUnsigned: bits = n.unsignedPayload(); break;
    default: bits = static_cast<std::uint64_t>(n.signedPayload()); break;
  }
  std::memcpy(v.bytes_, &bits, 8);
  // The eight payload bytes do not say how to read them, so the kind is kept beside them.
  v.aux_ = static_cast<std::uint8_t>(n.kind());
  v.tag_ = Tag::kNumber;
  return v;
}

Value Value::date(Date d) {
  Value v;
  std::memcpy(v.bytes_, &d.absoluteTime, 8);
  v.tag_ = Tag::kDate;
  return v;
}

Value Value::data(std::span<const std::uint8_t> bytes) {
  auto* block = HeapObject::allocate<detail::DataBlock>(bytes.size());
  auto* out = static_cast<std::uint8_t*>(HeapObject::trailing(block));
  // An empty span may hold a null pointer, which memcpy must not be given even for zero bytes.
  if (!bytes.empty()) std::memcpy(out, bytes.data(), bytes.size());
  block->data.size_ = bytes.size();
  block->data.bytes_ = out;
  return adopt(Tag::kData, &block->head);
}

// Like `data`, with a type code stored beside a private copy of the bytes.
Value Value::descriptor(std::uint32_t type, std::span<const std::uint8_t> bytes) {
  auto* block = HeapObject::allocate<detail::DescriptorBlock>(bytes.size());
  auto* out = static_cast<std::uint8_t*>(HeapObject::trailing(block));
  if (!bytes.empty()) std::memcpy(out, bytes.data(), bytes.size());
  block->descriptor.type_ = type;
  block->descriptor.size_ = bytes.size();
  block->descriptor.bytes_ = out;
  return adopt(Tag::kDescriptor, &block->head);
}

// Takes the vector by value, so sorting leaves the caller's own copy alone: {5, 1, 5} is stored as
// {1, 5}. `contains` needs this order for its binary search.
Value Value::indexSet(std::vector<std::uint64_t> indexes) {
  std::sort(indexes.begin(), indexes.end());
  indexes.erase(std::unique(indexes.begin(), indexes.end()), indexes.end());
  auto* block = HeapObject::allocate<detail::IndexSetBlock>(indexes.size() * sizeof(std::uint64_t));
  auto* out = static_cast<std::uint64_t*>(HeapObject::trailing(block));
  if (!indexes.empty()) std::memcpy(out, indexes.data(), indexes.size() * sizeof(std::uint64_t));
  block->set.size_ = indexes.size();
  block->set.indexes_ = out;
  return adopt(Tag::kIndexSet, &block->head);
}

bool IndexSet::contains(std::uint64_t index) const { return std::binary_search(indexes_, indexes_ + size_, index); }

// ---------------------------------------------------------------------------
// Value: inspection

std::string_view toString(Kind kind) {
  switch (kind) {
    case Kind::kNothing: return "no value";
    case Kind::kNull: return "null";
    case Kind::kList: return "list";
    case Kind::kRecord: return "record";
    case Kind::kString: return "string";
    case Kind::kNumber: return "number";
    case Kind::kDate: return "date";
    case Kind::kUrl: return "URL";
    case Kind::kData: return "data";
    case Kind::kDescriptor: return "descriptor";
    case Kind::kIndexSet: return "index set";
  }
  return "value";
}

// Inline and heap strings report one kind, so callers never see which form a text took.
Kind Value::kind() const {
  switch (tag_) {
    case Tag::kNothing: return Kind::kNothing;
    case Tag::kNull: return Kind::kNull;
    case Tag::kList: return Kind::kList;
    case Tag::kRecord: return Kind::kRecord;
    case Tag::kInlineString:
    case Tag::kHeapString: return Kind::kString;
    case Tag::kNumber: return Kind::kNumber;
    case Tag::kDate: return Kind::kDate;
    case Tag::kUrl: return Kind::kUrl;
    case Tag::kData: return Kind::kData;
    case Tag::kDescriptor: return Kind::kDescriptor;
    case Tag::kIndexSet: return Kind::kIndexSet;
  }
  return Kind::kNothing;
}

// The pointers returned by this and the similar functions below add no reference; they last only
// while some handle keeps the object alive.
const List* Value::ifList() const { return tag_ == Tag::kList ? &blockOf<detail::ListBlock>(object())->list : nullptr; }
const Record* Value::ifRecord() const {
  return tag_ == Tag::kRecord ? &blockOf<detail::RecordBlock>(object())->record : nullptr;
}
const Url* Value::ifUrl() const { return tag_ == Tag::kUrl ? &blockOf<detail::UrlBlock>(object())->url : nullptr; }
const Data* Value::ifData() const { return tag_ == Tag::kData ? &blockOf<detail::DataBlock>(object())->data : nullptr; }
const Descriptor* Value::ifDescriptor() const {
  return tag_ == Tag::kDescriptor ? &blockOf<detail::DescriptorBlock>(object())->descriptor : nullptr;
}
const IndexSet* Value::ifIndexSet() const {
  return tag_ == Tag::kIndexSet ? &blockOf<detail::IndexSetBlock>(object())->set : nullptr;
}

std::optional<std::string_view> Value::ifString() const {
  // This view points into the handle itself, so it ends when the handle is moved, reassigned or
  // destroyed. A heap string's view instead lasts as long as its block.
  if (tag_ == Tag::kInlineString) return std::string_view(reinterpret_cast<const char*>(bytes_), aux_);
  if (tag_ == Tag::kHeapString) {
    auto* block = blockOf<detail::StringBlock>(object());
    return std::string_view(static_cast<const char*>(HeapObject::trailing(block)), block->size);
  }
  return std::nullopt;
}

std::optional<Date> Value::ifDate() const {
  if (tag_ != Tag::kDate) return std::nullopt;
  Date d;
  std::memcpy(&d.absoluteTime, bytes_, 8);
  return d;
}

namespace {

// Turns the null answer of an `if...` function into a BadKind that names both the kind wanted and
// the kind found.
template <typename T>
const T& checked(const T* p, Kind expected, Kind actual) {
  if (p == nullptr) throw BadKind(expected, actual);
  return *p;
}

template <typename T>
T checked(const std::optional<T>& o, Kind expected, Kind actual) {
  if (!o) throw BadKind(expected, actual);
  return *o;
}

}  // namespace

const List& Value::asList() const { return checked(ifList(), Kind::kList, kind()); }
const Record& Value::asRecord() const { return checked(ifRecord(), Kind::kRecord, kind()); }
std::string_view Value::asString() const { return checked(ifString(), Kind::kString, kind()); }
Number Value::asNumber() const { return checked(ifNumber(), Kind::kNumber, kind()); }
Date Value::asDate() const { return checked(ifDate(), Kind::kDate, kind()); }
const Url& Value::asUrl() const { return checked(ifUrl(), Kind::kUrl, kind()); }
const Data& Value::asData() const { return checked(ifData(), Kind::kData, kind()); }
const Descriptor& Value::asDescriptor() const { return checked(ifDescriptor(), Kind::kDescriptor, kind()); }
const IndexSet& Value::asIndexSet() const { return checked(ifIndexSet(), Kind::kIndexSet, kind()); }

// ---------------------------------------------------------------------------
// Equality

namespace {

bool sameBytes(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
  // The empty case is settled first, because memcmp must not be given a null pointer even for a
  // length of zero.
  return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size()) == 0);
}

// Equality of two values that are not both containers.
bool leafEqual(const Value& a, const Value& b) {
  // Values of different kinds are never equal. This also covers a leaf against a container, so the
  // default case below is reached only by two containers of one kind.
  if (a.kind() != b.kind()) return false;
  switch (a.kind()) {
    case Kind::kNothing:
    case Kind::kNull: return true;
    case Kind::kString: return *a.ifString() == *b.ifString();
    case Kind::kNumber: return *a.ifNumber() == *b.ifNumber();
    case Kind::kDate: return a.ifDate()->absoluteTime == b.ifDate()->absoluteTime;
    case Kind::kUrl: return a.ifUrl()->absoluteString() == b.ifUrl()->absoluteString();
    case Kind::kData: return sameBytes(a.ifData()->bytes(), b.ifData()->bytes());
    case Kind::kDescriptor:
      return a.ifDescriptor()->type() == b.ifDescriptor()->type() &&
             sameBytes(a.ifDescriptor()->bytes(), b.ifDescriptor()->bytes());
    case Kind::kIndexSet: {
      auto x = a.ifIndexSet()->indexes(), y = b.ifIndexSet()->indexes();
      // With both ends given, std::equal also compares the lengths. Sorted, unique storage makes
      // this a comparison of sets.
      return std::equal(x.begin(), x.end(), y.begin(), y.end());
    }
    default: return false;
  }
}

}  // namespace

// Walks both values with a work list rather than recursion, so that depth
// costs heap, not stack.
bool operator==(const Value& a, const Value& b) {
  // Holds borrowed pointers: `a` and `b` keep everything below them alive during the walk. Apart
  // from the first pair, only containers are queued; leaves are compared on the spot, so a
  // difference ends the walk early.
  std::vector<std::pair<const Value*, const Value*>> pending;
  pending.emplace_back(&a, &b);
  while (!pending.empty()) {
    auto [x, y] = pending.back();
    pending.pop_back();
    if (x->isSameObject(*y) && !x->isNumber()) continue;  // NaN aside, a value equals itself
    if (const List* lx = x->ifList()) {
      const List* ly = y->ifList();
      if (ly == nullptr || lx->size() != ly->size()) return false;
      for (std::size_t i = 0; i < lx->size(); ++i) {
        const Value& p = (*lx)[i];
        const Value& q = (*ly)[i];
        if (p.isList() || p.isRecord())
          pending.emplace_back(&p, &q);
        else if (!leafEqual(p, q))
          return false;
      }
    } else if (const Record* rx = x->ifRecord()) {
      const Record* ry = y->ifRecord();
      if (ry == nullptr || rx->size() != ry->size()) return false;
      for (const Record::Entry& e : *rx) {
        // Looking up by key makes the order of entries irrelevant. With equal sizes and no key
        // twice in a record, checking one direction is enough.
        const Value* match = ry->lookup(*e.key.ifString());
        if (match == nullptr) return false;
        if (e.value.isList() || e.value.isRecord())
          pending.emplace_back(&e.value, match);
        else if (!leafEqual(e.value, *match))
          return false;
      }
    } else if (!leafEqual(*x, *y)) {
      return false;
    }
  }
  return true;
}

// ---------------------------------------------------------------------------
// Lists

namespace {

detail::ListBlock* listBlock(HeapObject* o) { return blockOf<detail::ListBlock>(o); }

}  // namespace

// The source is left without storage, so its destructor returns at once and the block has a single
// owner.
ListBuilder::ListBuilder(ListBuilder&& other) noexcept
    : storage_(std::exchange(other.storage_, nullptr)),
      slots_(std::exchange(other.slots_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0)) {}

ListBuilder& ListBuilder::operator=(ListBuilder&& other) noexcept {
  if (this != &other) {
    this->~ListBuilder();
    storage_ = std::exchange(other.storage_, nullptr);
    slots_ = std::exchange(other.slots_, nullptr);
    size_ = std::exchange(other.size_, 0);
    capacity_ = std::exchange(other.capacity_, 0);
  }
  return *this;
}

ListBuilder::~ListBuilder() {
  if (storage_ == nullptr) return;
  // An unfinished list is freed like a finished one.
  auto* block = listBlock(storage_);
  // The block's own count and pointer are not kept up while building; `release` needs the count to
  // drop the items appended so far.
  block->list.size_ = size_;
  block->list.items_ = slots_;
  // The temporary handle takes over the block's only reference and gives it up at once, which
  // frees the block and drops its items.
  Value::adopt(Value::Tag::kList, storage_);
  storage_ = nullptr;
}

// Doubling keeps repeated appends cheap overall: from empty, the capacity goes 4, 8, 16. A larger
// `minimum` is met in one step.
void ListBuilder::grow(std::size_t minimum) { reallocate(std::max<std::size_t>({minimum, capacity_ * 2, 4})); }

void ListBuilder::reallocate(std::size_t capacity) {
  if (capacity > (std::numeric_limits<std::size_t>::max() - sizeof(detail::ListBlock)) / sizeof(Value))
    throw std::bad_alloc();
  if (storage_ == nullptr) {
    auto* block = HeapObject::allocate<detail::ListBlock>(capacity * sizeof(Value));
    storage_ = &block->head;
  } else {
    // Moving the items as raw bytes works because a handle holds no pointer to itself. If realloc
    // fails, the old block is still valid and still in `storage_`, so the destructor can free it.
    void* moved = std::realloc(storage_, sizeof(detail::ListBlock) + capacity * sizeof(Value));
    if (moved == nullptr) throw std::bad_alloc();
    storage_ = static_cast<HeapObject*>(moved);
  }
  // The block may have moved, so the slot pointer is worked out again; pointers to items taken
  // earlier no longer hold.
  slots_ = listBlock(storage_)->slots();
  capacity_ = capacity;
}

void ListBuilder::append(std::span<const Value> items) {
  // Room for the whole span is made at once, so the loop below does not have to grow the block
  // step by step.
  if (items.size() > capacity_ - size_) grow(size_ + items.size());
  for (const Value& item : items) append(item);
}

Value ListBuilder::build() {
  // An empty list still gets a block, with no item slots, because a list handle always points to
  // one.
  if (storage_ == nullptr) reallocate(0);
  std::size_t n = size_;
  // Give back a large unused tail; small slack is cheaper to keep.
  if (capacity_ - n > 64 && capacity_ > n + n / 4) {
    // With 200 items in room for 400, 200 slots are spare and 400 > 250, so the block shrinks;
    // 1000 items in room for 1100 stay put, as 1100 is not above 1250. A failed shrink is
    // harmless: the old block stays in use.
    std::size_t kept = std::max<std::size_t>(n, 1);
    void* shrunk = std::realloc(storage_, sizeof(detail::ListBlock) + kept * sizeof(Value));
    if (shrunk != nullptr) storage_ = static_cast<HeapObject*>(shrunk);
  }
  auto* block = listBlock(storage_);
  block->list.size_ = n;
  block->list.items_ = block->slots();
  // The builder is emptied as the block passes to the handle, so its destructor finds nothing to
  // free.
  slots_ = nullptr;
  size_ = capacity_ = 0;
  return Value::adopt(Value::Tag::kList, std::exchange(storage_, nullptr));
}

Value makeList(std::initializer_list<Value> items) {
  ListBuilder builder(items.size());
  // Items are copied, each taking a reference, because an initializer list gives only const
  // access.
  for (const Value& item : items) builder.append(item);
  return builder.build();
}

// ---------------------------------------------------------------------------
// Records

const Value* Record::lookup(std::string_view key) const {
  // Without an index the record is small, and the entries are scanned in order.
  if (byKey_ == nullptr) {
    for (const Entry& e : entries())
      if (*e.key.ifString() == key) return &e.value;
    return nullptr;
  }
  const std::uint32_t* end = byKey_ + size_;
  // The index lists entry positions in key order while the entries keep their own order. The
  // comparison must match the one `RecordBuilder::build` sorts with, or the search misses keys.
  const std::uint32_t* it = std::lower_bound(
      byKey_, end, key, [this](std::uint32_t i, std::string_view k) { return *entries_[i].key.ifString() < k; });
  // lower_bound gives the first key not less than the one sought, which may be a different key or
  // the end.
  if (it != end && *entries_[*it].key.ifString() == key) return &entries_[*it].value;
  return nullptr;
}

Value Record::find(std::string_view key) const {
  const Value* found = lookup(key);
  // `RecordBuilder::set` stores null in place of nothing, so a nothing from here means the key is
  // absent.
  return found ? *found : Value();
}

// Returns the number of entries when the key is absent; callers test for that value.
std::size_t RecordBuilder::findIndex(std::string_view key) const {
  for (std::size_t i = 0; i < entries_.size(); ++i)
    if (*entries_[i].key.ifString() == key) return i;
  return entries_.size();
}

void RecordBuilder::set(std::string_view key, Value value) { set(Value::string(key), std::move(value)); }

void RecordBuilder::set(const Value& stringKey, Value value) {
  std::string_view key = stringKey.asString();  // a key of another kind throws, before anything changes
  // A record never stores nothing, so `find` can use it for a missing key.
  if (value.isNothing()) value = Value::null();
  // Duplicate keys are rare; look for one only while the record is small,
  // and leave larger ones to build(), which sorts anyway.
  if (entries_.size() <= 64) {
    std::size_t i = findIndex(key);
    if (i != entries_.size()) {
      // Setting a key again replaces the value but keeps the entry's original place.
      entries_[i].value = std::move(value);
      return;
    }
  }
  entries_.push_back({stringKey, std::move(value)});
}

Value RecordBuilder::build() {
  // Stays empty for small records; an empty order means that no index is stored and `lookup`
  // scans.
  std::vector<std::uint32_t> order;
  if (entries_.size() > kRecordScanLimit) {
    order.resize(entries_.size());
    for (std::uint32_t i = 0; i < order.size(); ++i) order[i] = i;
    auto keyOf = [this](std::uint32_t i) { return *entries_[i].key.ifString(); };
    // Stable, so that of two entries under one key the later one can win.
    std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) { return keyOf(a) < keyOf(b); });
    if (entries_.size() > 64) {
      // Drop earlier duplicates, keeping the last value but the first place.
      std::vector<bool> dropped(entries_.size(), false);
      bool any = false;
      for (std::size_t k = 1; k < order.size(); ++k) {
        // Sorting puts equal keys side by side, earliest first. For a key at places 3, 70 and 90,
        // the value of 70 moves to 3 and 70's spot in the order becomes 3; then 90 is compared
        // with 3 and its value moves there too, so the last one wins.
        if (keyOf(order[k]) == keyOf(order[k - 1])) {
          std::uint32_t firstPlace = order[k - 1];
          entries_[firstPlace].value = std::move(entries_[order[k]].value);
          dropped[order[k]] = true;
          order[k] = firstPlace;
          any = true;
        }
      }
      if (any) {
        std::vector<Record::Entry> kept;
        // Maps old places to places after the gaps close: with 70 and 90 dropped, entry 71 becomes
        // 70 and entry 91 becomes 89.
        std::vector<std::uint32_t> newIndex(entries_.size());
        for (std::size_t i = 0; i < entries_.size(); ++i) {
          newIndex[i] = static_cast<std::uint32_t>(kept.size());
          if (!dropped[i]) kept.push_back(std::move(entries_[i]));
        }
        entries_ = std::move(kept);
        std::vector<std::uint32_t> rebuilt;
        // Each dropped duplicate left its first place repeated in the order, always next to
        // itself, so comparing with the last index added removes the repeats.
        for (std::uint32_t i : order)
          if (rebuilt.empty() || rebuilt.back() != newIndex[i]) rebuilt.push_back(newIndex[i]);
        order = std::move(rebuilt);
      }
    }
  }
  std::size_t n = entries_.size();
  // One allocation holds the entries first and the index, if there is one, directly behind them.
  std::size_t trailing = n * sizeof(Record::Entry) + order.size() * sizeof(std::uint32_t);
  auto* block = HeapObject::allocate<detail::RecordBlock>(trailing);
  auto* entries = static_cast<Record::Entry*>(HeapObject::trailing(block));
  // The storage is raw memory, so entries are constructed in place rather than assigned. Moving
  // passes the references on without touching any counts.
  for (std::size_t i = 0; i < n; ++i) new (&entries[i]) Record::Entry(std::move(entries_[i]));
  block->record.size_ = n;
  block->record.entries_ = entries;
  if (!order.empty()) {
    auto* byKey = reinterpret_cast<std::uint32_t*>(entries + n);
    std::memcpy(byKey, order.data(), order.size() * sizeof(std::uint32_t));
    block->record.byKey_ = byKey;
  }
  // Only emptied handles remain here; clearing them leaves the builder ready for another record.
  entries_.clear();
  return Value::adopt(Value::Tag::kRecord, &block->head);
}

// ---------------------------------------------------------------------------
// URLs

Value Url::withString(std::string_view text) {
  auto parts = platform::parseUriReference(text);
  // Text that cannot be parsed as a URI reference gives a default Value, before any block is
  // allocated.
  if (!parts) return Value();
  auto* block = HeapObject::allocate<detail::UrlBlock>(0);
  block->url.text_ = std::string(text);
  block->url.scheme_ = std::move(parts->scheme);
  block->url.encodedPath_ = std::move(parts->encodedPath);
  return Value::adopt(Value::Tag::kUrl, &block->head);
}

Value Url::fileUrlWithPath(std::string_view path, std::optional<bool> isDirectory) {
  std::string absolute;
  if (path.empty() || path.front() != '/') {
    absolute = platform::currentFolder();
    if (absolute.empty() || absolute.back() != '/') absolute.push_back('/');
  }
  // From here on the path is absolute: it either came so or was joined to the current folder.
  absolute.append(path);
  bool folder = isDirectory ? *isDirectory : platform::isFolderAt(absolute);
  if (folder && absolute.back() != '/') absolute.push_back('/');
  return withString("file://" + platform::percentEncodePath(absolute));
}

bool Url::isFileUrl() const {
  // Setting bit 0x20 folds an ASCII capital to its small letter, so "FILE" matches as well as
  // "file".
  return scheme_.size() == 4 &&
         std::equal(scheme_.begin(), scheme_.end(), "file", [](char a, char b) { return (a | 0x20) == b; });
}

std::string Url::path() const {
  std::string decoded = platform::percentDecode(encodedPath_);
  while (decoded.size() > 1 && decoded.back() == '/') decoded.pop_back();
  return decoded;
}

Value Url::appendingPathComponent(std::string_view component) const {
  std::string text = text_;
  std::string tail;
  std::size_t cut = text.find_first_of("?#", scheme_.size() + 1);
  if (cut != std::string::npos) {
    tail = text.substr(cut);
    text.erase(cut);
  }
  if (text.empty() || text.back() != '/') text.push_back('/');
  std::string encoded = platform::percentEncodePath(component);
  text += encoded;
  return withString(text + tail);
}

std::string fourCharCodeText(std::uint32_t type) {
  std::string out(4, ' ');
  // The most significant byte comes first: 0x41424344 gives "ABCD". Bytes are copied as they are,
  // printable or not.
  for (int i = 0; i < 4; ++i) out[i] = static_cast<char>((type >> (24 - 8 * i)) & 0xFF);
  return out;
}

}  // namespace quorlane
