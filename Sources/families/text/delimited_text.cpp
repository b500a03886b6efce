// Delimited text readers: `arrayFromTSV:` and `arrayFromCSV:commaIs:`.
//
// Both read the text's UTF-8 bytes once, front to back, and build rows
// straight into list builders. A field that is one run of the text (nearly
// every field) becomes a string sliced from it; only a field that quotes
// split into pieces is put together in a scratch buffer first. Strings are
// well-formed and every cut falls between whole characters, so the slices
// need no second check.
//
// A large text is cut into chunks read on several threads. Each chunk reads
// the rows that start in it, whole (the last one may run past the chunk's
// end), so no row is ever put together from two chunks. Where a row starts
// depends only on the line ends before it that lie outside quotes, and
// whether a place lies inside quotes depends only on how many quotes come
// before it (see `CsvReader::firstRowStart`), so a chunk finds its first row
// from a count of the quotes before it, without reading what comes before.
#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/families.h"
#include "families/text/delimited_text.h"
#include "platform/unicode_properties.h"
#include "quorlane/TVQFord.h"
#include "support/byte_scan.h"
#include "support/parallel.h"
#include "support/utf8.h"

namespace quorlane {

namespace {

using scan::Byte;
using scan::ByteSift;

// Rows are reserved as wide as the row before them, so a rectangular table
// allocates each row once at its final size. Once a sample of rows has been
// read, the list of rows is reserved for as many rows as the rest of the text
// is likely to hold, which saves the copies of growing it step by step.
//
// It reads the rows of the bytes from `begin` on (a chunk's or the text's),
// `size` of them.
class RowsBuilder {
 public:
  RowsBuilder(const Byte* begin, std::size_t size, std::size_t firstWidth)
      : begin_(begin), size_(size), width_(firstWidth) {
    row_.reserve(width_);
  }

  void addField(Value&& field) {
    row_.append(std::move(field));
    ++fields_;
  }
  bool rowIsEmpty() const { return fields_ == 0; }

  // Ends the row being built; `position` is where reading has got to.
  void endRow(const Byte* position) {
    if (fields_ == 0) return;
    width_ = std::exchange(fields_, 0);
    rows_.append(row_.build());
    if (++count_ == kSampleRows) {
      // A little more than the sample's rate promises; a row takes at least
      // two bytes (a character and a line end), which bounds the guess.
      auto read = static_cast<double>(position - begin_);
      auto left = static_cast<double>(size_) - read;
      if (read > 0 && left > 0) {
        double guess = kSampleRows + left / read * kSampleRows * 1.125;
        rows_.reserve(static_cast<std::size_t>(std::min(guess, kSampleRows + left / 2)));
      }
    }
    row_.reserve(width_);
  }

  Value build() { return rows_.build(); }
  // The rows as a builder still, for a chunk's rows to be moved out of.
  ListBuilder takeRows() { return std::move(rows_); }

 private:
  static constexpr std::size_t kSampleRows = 1024;
  const Byte* begin_;
  std::size_t size_;
  std::size_t width_;
  std::size_t count_ = 0;
  std::size_t fields_ = 0;  // in the row being built
  ListBuilder row_;
  ListBuilder rows_;
};

// ---------------------------------------------------------------------------
// Tab-separated text

// Paragraphs end at a line feed, a carriage return (with the line feed that
// may follow it), or the paragraph separator U+2029 (E2 80 A9), which is the
// only character that starts with the byte 0xE2 that needs a closer look.
enum TsvByte : Byte { kTsvPlain, kTsvTab, kTsvLineFeed, kTsvReturn, kTsvMaybeParagraph };

constexpr std::array<Byte, 256> kTsvBytes = [] {
  std::array<Byte, 256> table{};
  table['\t'] = kTsvTab;
  table['\n'] = kTsvLineFeed;
  table['\r'] = kTsvReturn;
  table[0xE2] = kTsvMaybeParagraph;
  return table;
}();

const ByteSift kTsvSift(kTsvBytes);

// Reads the paragraphs that start in [from, stop) of the text, whole; the
// whole text is from 0 to its size. `from` is where a paragraph starts.
ListBuilder readTsvRows(std::string_view text, std::size_t from, std::size_t stop) {
  const Byte* const begin = reinterpret_cast<const Byte*>(text.data());
  const Byte* p = begin + from;
  const Byte* const end = begin + text.size();
  const Byte* const stopAt = begin + stop;
  const Byte* fieldStart = p;
  RowsBuilder rows(p, stop - from, 8);
  auto field = [&](const Byte* fieldEnd) {
    return Value::trustedString({reinterpret_cast<const char*>(fieldStart), std::size_t(fieldEnd - fieldStart)});
  };
  // Whether the next paragraph starts in the next chunk.
  auto endParagraph = [&](const Byte* paragraphEnd, std::size_t endLength) {
    rows.addField(field(paragraphEnd));
    p = paragraphEnd + endLength;
    rows.endRow(p);
    fieldStart = p;
    return p >= stopAt;
  };
  for (;;) {
    p = kTsvSift.find(p, end);
    if (p == end) break;
    switch (kTsvBytes[*p]) {
      case kTsvTab:
        rows.addField(field(p));
        fieldStart = ++p;
        break;
      case kTsvLineFeed:
        if (endParagraph(p, 1)) return rows.takeRows();
        break;
      case kTsvReturn:
        if (endParagraph(p, p + 1 < end && p[1] == '\n' ? 2 : 1)) return rows.takeRows();
        break;
      default:
        if (end - p < 3 || p[1] != 0x80 || p[2] != 0xA9)
          ++p;
        else if (endParagraph(p, 3))
          return rows.takeRows();
        break;
    }
  }
  // A last paragraph that no end closed; an end at the very end of the text
  // opens none.
  if (fieldStart != end || !rows.rowIsEmpty()) {
    rows.addField(field(end));
    rows.endRow(end);
  }
  return rows.takeRows();
}

// Where the first paragraph that starts in [from, stop) starts, or npos when
// none does. `from` falls between characters. A paragraph starts after each
// paragraph end that is not at the very end of the text.
std::size_t firstTsvRowStart(std::string_view text, std::size_t from, std::size_t stop) {
  const auto* bytes = reinterpret_cast<const Byte*>(text.data());
  const std::size_t size = text.size();
  auto startAt = [&](std::size_t at) { return at < stop && at < size ? at : std::string_view::npos; };
  if (from > 0) {
    // An end just before `from`, or a carriage return whose line feed is at it.
    const Byte before = bytes[from - 1];
    if (before == '\r') return startAt(from < size && bytes[from] == '\n' ? from + 1 : from);
    if (before == '\n' || (from >= 3 && before == 0xA9 && bytes[from - 2] == 0x80 && bytes[from - 3] == 0xE2))
      return startAt(from);
  }
  const Byte* const end = bytes + size;
  for (const Byte* p = bytes + from; (p = kTsvSift.find(p, bytes + stop)) < bytes + stop; ++p) {
    const std::size_t at = std::size_t(p - bytes);
    switch (kTsvBytes[*p]) {
      case kTsvLineFeed: return startAt(at + 1);
      case kTsvReturn: return startAt(p + 1 < end && p[1] == '\n' ? at + 2 : at + 1);
      case kTsvMaybeParagraph:
        if (end - p >= 3 && p[1] == 0x80 && p[2] == 0xA9) return startAt(at + 3);
        break;
      default: break;
    }
  }
  return std::string_view::npos;
}

// ---------------------------------------------------------------------------
// Comma-separated text

// What a byte may start, for the scanner's run loop: nothing of interest, the
// double quote, the separator, a line break, or (a lead byte above ASCII) a
// character that may be a line break or the separator, to be decoded.
enum CsvByte : Byte { kCsvPlain, kCsvQuote, kCsvSeparator, kCsvLineBreak, kCsvDecode };

// Inside quotes only the quote itself means anything.
const ByteSift kQuoteOnly([] {
  std::array<Byte, 256> table{};
  table['"'] = 1;
  return table;
}());

// The text of the field being read. A field that is one run of the text stays
// a view of it; pieces that do not touch (around a doubled quote, say) are
// joined in a buffer. Joining may bring a lone high surrogate next to a lone
// low one, as in "\uD83D"\uDE00; as UTF-16 those two are then one character,
// and the buffer writes them as one.
class FieldText {
 public:
  bool empty() const { return !buffered_ && begin_ == end_; }

  void append(const Byte* from, const Byte* to) {
    if (from == to) return;
    if (!buffered_) {
      if (begin_ == end_) {
        begin_ = from;
        end_ = to;
        return;
      }
      if (end_ == from) {
        end_ = to;
        return;
      }
      buffer_.assign(reinterpret_cast<const char*>(begin_), std::size_t(end_ - begin_));
      buffered_ = true;
    }
    if (isSurrogate(from, to, 0xB0) && buffer_.size() >= 3 &&
        isSurrogate(reinterpret_cast<const Byte*>(buffer_.data() + buffer_.size() - 3),
                    reinterpret_cast<const Byte*>(buffer_.data() + buffer_.size()), 0xA0)) {
      joinPair(from);
      from += 3;
    }
    buffer_.append(reinterpret_cast<const char*>(from), std::size_t(to - from));
  }

  // The field as a string; the field is empty afterwards.
  Value take() {
    Value value = buffered_ ? Value::trustedString(buffer_)
                            : Value::trustedString({reinterpret_cast<const char*>(begin_), std::size_t(end_ - begin_)});
    begin_ = end_ = nullptr;
    buffered_ = false;
    return value;
  }

 private:
  // Whether [from, to) starts with a surrogate in its three-byte form: a high
  // one for `secondByte` 0xA0, a low one for 0xB0.
  static bool isSurrogate(const Byte* from, const Byte* to, Byte secondByte) {
    return to - from >= 3 && from[0] == 0xED && (from[1] & 0xF0) == secondByte;
  }

  void joinPair(const Byte* low) {
    auto* high = reinterpret_cast<const Byte*>(buffer_.data() + buffer_.size() - 3);
    std::size_t length = 0;
    char32_t h = decodeUtf8(high, high + 3, length), l = decodeUtf8(low, low + 3, length);
    buffer_.resize(buffer_.size() - 3);
    appendUtf8(buffer_, 0x10000 + ((h - 0xD800) << 10) + (l - 0xDC00));
  }

  const Byte* begin_ = nullptr;
  const Byte* end_ = nullptr;
  bool buffered_ = false;
  std::string buffer_;
};

// The scanner of comma-separated text: one flag (inside quotes or not) and
// one pass over the bytes.
class CsvReader {
 public:
  CsvReader(std::string_view text, char32_t separator)
      : begin_(reinterpret_cast<const Byte*>(text.data())),
        end_(begin_ + text.size()),
        separator_(separator),
        sift_(bytesFor(separator, classes_)) {}

  // Reads the rows that start in [from, stop) of the text, whole; the whole
  // text is from 0 to its size. `from` is where a row starts.
  //
  // The scanner's flag is where the code is: the loop below reads outside
  // quotes, `readQuoted` inside them. Inside quotes only the double quote
  // means anything (separators and line breaks belong to the field), so that
  // stretch is a search for the next quote.
  ListBuilder readRows(std::size_t from, std::size_t stop) {
    const Byte* p = begin_ + from;
    const Byte* const end = end_;
    const Byte* const stopAt = begin_ + stop;
    RowsBuilder rows(p, stop - from, 10);
    rows_ = &rows;
    for (;;) {
      const Byte* run = p;
      p = sift_.find(p, end);
      if (p == end) {
        field_.append(run, p);
        break;
      }
      std::size_t length = 1;
      Byte what = sift_.classOf(*p);
      if (what == kCsvDecode) what = classify(decodeUtf8(p, end, length));
      switch (what) {
        case kCsvSeparator:
          if (field_.empty()) {
            // The common case, a field of one run: straight into the row.
            rows.addField(Value::trustedString({reinterpret_cast<const char*>(run), std::size_t(p - run)}));
          } else {
            field_.append(run, p);
            rows.addField(field_.take());
          }
          p = skipBlanks(p + length, end);
          break;
        case kCsvQuote:
          field_.append(run, p);
          p = readQuoted(p + 1, end);
          break;
        case kCsvLineBreak:
          field_.append(run, p);
          p = skipLineBreaks(p + length, end);
          endRow(p);
          // The text's end, or a row that starts in the next chunk.
          if (p >= stopAt) return rows.takeRows();
          break;
        default:  // a character above ASCII that is neither
          p += length;
          field_.append(run, p);
          break;
      }
    }
    endRow(end);
    return rows.takeRows();
  }

  // Where the first row that starts in [from, stop) starts, or npos when
  // none does; `from` falls between characters and `inQuotes` is the flag
  // there.
  //
  // A row starts at 0 and after each run of line breaks outside quotes that
  // does not reach the end of the text: the flag is off at every line end
  // that ends a row, so clearing it at the start of a row changes nothing.
  // Every quote the scanner meets flips the flag (a doubled quote inside
  // quotes flips it twice), and it meets every quote: blanks and line breaks
  // are never quotes, and the quote is tested before the separator. So the
  // flag at any place is the parity of the quotes before it.
  std::size_t firstRowStart(std::size_t from, std::size_t stop, bool inQuotes) const {
    const Byte* const limit = begin_ + stop;
    auto startAfterBreaks = [&](const Byte* breaks) {
      const Byte* start = skipLineBreaks(breaks, end_);
      return start < limit && start < end_ ? std::size_t(start - begin_) : std::string_view::npos;
    };
    const Byte* p = begin_ + from;
    if (!inQuotes && from > 0 && endsInLineBreak(p)) return startAfterBreaks(p);
    while (p < limit) {
      if (inQuotes) {
        p = kQuoteOnly.find(p, limit);
        if (p == limit) break;
        ++p;
        inQuotes = false;
        continue;
      }
      p = sift_.find(p, limit);
      if (p == limit) break;
      std::size_t length = 1;
      Byte what = sift_.classOf(*p);
      if (what == kCsvDecode) what = classify(decodeUtf8(p, end_, length));
      if (what == kCsvLineBreak) return startAfterBreaks(p);
      inQuotes = what == kCsvQuote;
      p += length;
    }
    return std::string_view::npos;
  }

 private:
  // Line breaks come first, then the quote, then the separator, so a
  // separator that is a line break or the quote never acts as one.
  static std::array<Byte, 256> bytesFor(char32_t separator, const platform::SpaceClasses& classes) {
    std::array<Byte, 256> bytes{};
    for (int c = 0; c < 0x80; ++c)
      if (classes.ofAscii(static_cast<Byte>(c)) == platform::SpaceClass::kLineBreak) bytes[c] = kCsvLineBreak;
    bytes['"'] = kCsvQuote;
    for (const platform::ClassedCodePoint& e : classes.nonAscii())
      if (e.spaceClass == platform::SpaceClass::kLineBreak) bytes[leadByte(e.codePoint)] = kCsvDecode;
    if (separator < 0x80) {
      if (bytes[separator] == kCsvPlain) bytes[separator] = kCsvSeparator;
    } else {
      bytes[leadByte(separator)] = kCsvDecode;
    }
    return bytes;
  }

  static Byte leadByte(char32_t cp) {
    char bytes[4];
    encodeUtf8(cp, bytes);
    return static_cast<Byte>(bytes[0]);
  }

  Byte classify(char32_t cp) const {
    if (classes_.of(cp) == platform::SpaceClass::kLineBreak) return kCsvLineBreak;
    return cp == separator_ ? kCsvSeparator : kCsvPlain;
  }

  // Reads from just after an opening quote to just after the quote that
  // closes it (or to the end of the text), appending to the field; a doubled
  // quote stands for one.
  const Byte* readQuoted(const Byte* p, const Byte* end) {
    for (;;) {
      const Byte* quote = kQuoteOnly.find(p, end);
      if (quote == end) {
        field_.append(p, end);
        return end;
      }
      if (quote + 1 < end && quote[1] == '"') {
        field_.append(p, quote + 1);
        p = quote + 2;
        continue;
      }
      field_.append(p, quote);
      return quote + 1;
    }
  }

  // Passes over the rest of a run of line breaks of any mix.
  const Byte* skipLineBreaks(const Byte* p, const Byte* end) const {
    while (p < end) {
      std::size_t length = 1;
      Byte what = sift_.classOf(*p);
      if (what == kCsvDecode) what = classify(decodeUtf8(p, end, length));
      if (what != kCsvLineBreak) break;
      p += length;
    }
    return p;
  }

  // Passes over the blanks (tabs and space separators) after a separator.
  const Byte* skipBlanks(const Byte* p, const Byte* end) const {
    while (p < end) {
      if (*p < 0x80) {
        if (classes_.ofAscii(*p) != platform::SpaceClass::kBlank) break;
        ++p;
        continue;
      }
      std::size_t length = 1;
      if (classes_.of(decodeUtf8(p, end, length)) != platform::SpaceClass::kBlank) break;
      p += length;
    }
    return p;
  }

  // Whether the character just before `p` is a line break.
  bool endsInLineBreak(const Byte* p) const {
    const Byte* lead = p - 1;
    while (lead > begin_ && p - lead < 4 && (*lead & 0xC0) == 0x80) --lead;
    std::size_t length = 1;
    Byte what = sift_.classOf(*lead);
    if (what == kCsvDecode) what = classify(decodeUtf8(lead, p, length));
    return what == kCsvLineBreak;
  }

  // The field that a line or the text ends with goes in only when it is not
  // empty; a row with no items is no row.
  void endRow(const Byte* position) {
    if (!field_.empty()) rows_->addField(field_.take());
    rows_->endRow(position);
  }

  const Byte* begin_;
  const Byte* end_;
  char32_t separator_;
  const platform::SpaceClasses& classes_ = platform::spaceClasses();
  const ByteSift sift_;  // holds the byte classes too
  FieldText field_;
  RowsBuilder* rows_ = nullptr;  // those of `readRows`
};

// ---------------------------------------------------------------------------
// Reading in chunks

// Cuts [0, size) into ranges of about `chunkBytes`, each cut moved forward to
// the start of a character: the ranges' bounds, first 0, last the size.
std::vector<std::size_t> chunkBounds(std::string_view text, std::size_t chunkBytes) {
  const auto* bytes = reinterpret_cast<const Byte*>(text.data());
  std::vector<std::size_t> bounds{0};
  chunkBytes = std::max<std::size_t>(chunkBytes, 1);
  for (std::size_t cut = chunkBytes; cut < text.size(); cut += chunkBytes) {
    std::size_t at = cut;
    while (at < text.size() && (bytes[at] & 0xC0) == 0x80) ++at;
    if (at < text.size() && at > bounds.back()) bounds.push_back(at);
  }
  bounds.push_back(text.size());
  return bounds;
}

// Gathers the chunks' rows into one list, in order, while chunks are still
// being read: the thread that finishes the chunk at the front of the
// finished ones moves their rows in (the handles move, nothing is copied),
// and each chunk's own list is freed as soon as its rows have moved.
class RowsJoiner {
 public:
  explicit RowsJoiner(std::size_t chunks) : parts_(chunks), finished_(chunks, false) {}

  void finish(std::size_t chunk, ListBuilder&& rows) {
    std::unique_lock<std::mutex> hold(lock_);
    parts_[chunk] = std::move(rows);
    finished_[chunk] = true;
    if (joining_) return;  // the thread that is joining takes this one too
    joining_ = true;
    while (next_ < parts_.size() && finished_[next_]) {
      ListBuilder part = std::move(parts_[next_++]);
      hold.unlock();
      if (rows_.size() == 0) {
        // Chunks are cut alike, so the first gives a fair guess at them all.
        rows_.reserve(part.size() + part.size() * (parts_.size() - 1) / 8 * 9);
      }
      for (std::size_t i = 0; i < part.size(); ++i) rows_.append(std::move(part[i]));
      part = ListBuilder();
      hold.lock();
    }
    joining_ = false;
  }

  // Once every chunk has finished.
  Value build() { return rows_.build(); }

 private:
  std::mutex lock_;
  std::vector<ListBuilder> parts_;  // finished, not yet joined
  std::vector<bool> finished_;
  std::size_t next_ = 0;  // the first chunk not yet joined
  bool joining_ = false;
  ListBuilder rows_;  // only the joining thread touches it
};

// Whether [from, to) holds an odd number of quotes. Sixteen bytes at a
// time, each lane keeping the parity of its own quotes; the lanes' parities
// together are the range's.
bool oddQuotes(std::string_view text, std::size_t from, std::size_t to) {
  const auto* p = reinterpret_cast<const Byte*>(text.data()) + from;
  const Byte* const end = reinterpret_cast<const Byte*>(text.data()) + to;
  unsigned odd = 0;
#if defined(__SSE2__)
  const __m128i quote = _mm_set1_epi8('"');
  __m128i lanes = _mm_setzero_si128();
  for (; end - p >= 16; p += 16)
    lanes = _mm_xor_si128(lanes, _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), quote));
  odd = static_cast<unsigned>(__builtin_popcount(static_cast<unsigned>(_mm_movemask_epi8(lanes))));
#endif
  for (; p < end; ++p) odd += *p == '"';
  return (odd & 1) != 0;
}

}  // namespace

namespace delimited {

// Four chunks a thread balance chunks that read at different speeds (quoted
// fields, long lines); chunks below 256 KiB cost more to start than they
// save.
Split splitFor(std::size_t size, std::size_t threads) {
  constexpr std::size_t kChunksPerThread = 4, kLeastChunk = std::size_t{256} << 10;
  threads = std::max<std::size_t>(threads, 1);
  return {std::max(size / (threads * kChunksPerThread) + 1, kLeastChunk), threads};
}

Value readTsvSerial(std::string_view text) { return readTsvRows(text, 0, text.size()).build(); }

Value readCsvSerial(std::string_view text, char32_t separator) {
  if (text.empty()) return ListBuilder().build();
  return CsvReader(text, separator).readRows(0, text.size()).build();
}

Value readTsvInChunks(std::string_view text, Split split) {
  const std::vector<std::size_t> bounds = chunkBounds(text, split.chunkBytes);
  const std::size_t chunks = bounds.size() - 1;
  RowsJoiner rows(chunks);
  parallelFor(
      chunks,
      [&](std::size_t k) {
        std::size_t start = k == 0 ? 0 : firstTsvRowStart(text, bounds[k], bounds[k + 1]);
        rows.finish(k, start == std::string_view::npos ? ListBuilder() : readTsvRows(text, start, bounds[k + 1]));
      },
      split.threads);
  return rows.build();
}

// One pass of the threads: each chunk counts its own quotes and posts the
// count's parity, then waits for the parities of the chunks before it, which
// give the flag at its start, finds its first row and reads. A chunk's
// index is handed out only after those of all the chunks before it, whose
// threads post their parity before they wait for anything, so the waits
// always end.
Value readCsvInChunks(std::string_view text, char32_t separator, Split split) {
  if (text.empty()) return ListBuilder().build();
  const std::vector<std::size_t> bounds = chunkBounds(text, split.chunkBytes);
  const std::size_t chunks = bounds.size() - 1;
  enum : int { kNotCounted, kEven, kOdd };
  std::vector<std::atomic<int>> parities(chunks);
  for (std::atomic<int>& parity : parities) parity.store(kNotCounted, std::memory_order_relaxed);
  RowsJoiner rows(chunks);
  platform::spaceClasses();  // made once, before the threads ask for it
  parallelFor(
      chunks,
      [&](std::size_t k) {
        parities[k].store(oddQuotes(text, bounds[k], bounds[k + 1]) ? kOdd : kEven, std::memory_order_release);
        parities[k].notify_all();
        bool inQuotes = false;
        for (std::size_t before = 0; before < k; ++before) {
          parities[before].wait(kNotCounted, std::memory_order_acquire);
          inQuotes = inQuotes != (parities[before].load(std::memory_order_acquire) == kOdd);
        }
        CsvReader reader(text, separator);
        std::size_t start = k == 0 ? 0 : reader.firstRowStart(bounds[k], bounds[k + 1], inQuotes);
        rows.finish(k, start == std::string_view::npos ? ListBuilder() : reader.readRows(start, bounds[k + 1]));
      },
      split.threads);
  return rows.build();
}

}  // namespace delimited

namespace {

// Large texts in chunks on every thread, small ones on this one.
Value readTsv(std::string_view text) {
  const std::size_t threads = workerThreadCount();
  if (threads < 2 || text.size() < delimited::kParallelFromBytes) return delimited::readTsvSerial(text);
  return delimited::readTsvInChunks(text, delimited::splitFor(text.size(), threads));
}

Value readCsv(std::string_view text, char32_t separator) {
  const std::size_t threads = workerThreadCount();
  if (threads < 2 || text.size() < delimited::kParallelFromBytes) return delimited::readCsvSerial(text, separator);
  return delimited::readCsvInChunks(text, separator, delimited::splitFor(text.size(), threads));
}

}  // namespace

// A text that is not a string gives no value; no text at all reads as the
// empty text.
Value TVQFord::arrayFromTSV(const Value& text) {
  if (text.isNothing()) return ListBuilder().build();
  auto chars = text.ifString();
  if (!chars) return Value();
  return readTsv(*chars);
}

// The separator must be one UTF-16 code unit. One that is a lone surrogate
// matches only that same lone surrogate in the text, never half of a pair.
Value TVQFord::arrayFromCSV_commaIs(const Value& text, const Value& separator) {
  auto sep = separator.ifString();
  if (!sep || utf16Length(*sep) != 1) return Value();
  if (text.isNothing()) return ListBuilder().build();
  auto chars = text.ifString();
  if (!chars) return Value();
  std::size_t length = 0;
  auto* sepBytes = reinterpret_cast<const Byte*>(sep->data());
  char32_t sepChar = decodeUtf8(sepBytes, sepBytes + sep->size(), length);
  return readCsv(*chars, sepChar);
}

namespace families {

std::span<const Operation> delimitedText() {
  static constexpr Operation kOperations[] = {
      makeOperation<&TVQFord::arrayFromTSV>(
          {.summary = "Reads tab-separated text into a list of rows of strings.",
           .arguments =
               "text: the tab-separated text: lines end at LF, CR, CR LF (one end) or U+2029, and each line is cut "
               "at every tab; quotes are ordinary characters and nothing is trimmed",
           .result =
               "A list of rows, each a list of strings: a line with n tabs gives n + 1 fields, two tabs side by side "
               "an empty field between them, and a blank line a row holding one empty string; a line end at the very "
               "end adds no row. The empty text, and no text, give the empty list; no value when the text is not a "
               "string.",
           .failures = failures(),
           .example = {R"(["a\tb\n\nc\t\td\r\n"])", R"([["a","b"],[""],["c","","d"]])"}}),
      makeOperation<&TVQFord::arrayFromCSV_commaIs>(
          {.summary = "Reads comma-separated text, with a separator of your choice, into a list of rows of strings.",
           .arguments =
               "text: the CSV text: double quotes may enclose any part of a field and hold separators, line breaks "
               "and doubled quotes (\"\" is one quote); a run of line breaks (LF, VT, FF, CR, NEL, U+2028, U+2029) "
               "outside quotes ends one row; blanks (tabs and space characters) right after a separator are "
               "dropped, all other white space stays in its field\n"
               "separator: the separator, exactly one UTF-16 unit: \",\", \";\", \"\\t\", \"|\" ...; a blank "
               "separator (tab, space) takes the blanks after it too, so adjacent ones give no empty fields; a "
               "quote or line break never acts as one",
           .result =
               "A list of rows, each a list of strings, as long as each line makes it (nothing is padded or "
               "converted). A field closed by a separator always counts, even empty, but an empty last field (a "
               "trailing separator, or \"\" at the end of a line) is dropped, and a line with no fields (a blank line) "
               "gives no row; an unclosed quote runs to the end of the text. The empty text, and no text, give the "
               "empty list. No value when the separator is not exactly one UTF-16 unit (empty, two characters, not a "
               "string) or the text is not a string.",
           .failures = failures(),
           .example = {R"(["name, qty\n\"Smith, Ann\",3\n\n\"say \"\"hi\"\"\",", ","])",
                       R"([["name","qty"],["Smith, Ann","3"],["say \"hi\""]])"}}),
  };
  return kOperations;
}

}  // namespace families

}  // namespace quorlane
