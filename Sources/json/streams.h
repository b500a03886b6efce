// What the JSON reader and writer share: RapidJSON's allocator that
// reports running out of memory, and the writer's file stream.
#ifndef QUORLANE_JSON_STREAMS_H
#define QUORLANE_JSON_STREAMS_H

#include <rapidjson/stringbuffer.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <system_error>
#include <vector>

#include "quorlane/Json.h"

namespace quorlane::json::detail {

// RapidJSON's stacks use what malloc returns without a check; this allocator
// turns a failed allocation into std::bad_alloc, which the caller handles.
// (A failed realloc leaves the old block with its stack, which frees it.)
class ThrowingAllocator {
 public:
  void* Malloc(std::size_t size) {
    if (size == 0) return nullptr;
    void* memory = std::malloc(size);
    if (memory == nullptr) throw std::bad_alloc();
    return memory;
  }
  void* Realloc(void* original, std::size_t, std::size_t size) {
    if (size == 0) {
      std::free(original);
      return nullptr;
    }
    void* memory = std::realloc(original, size);
    if (memory == nullptr) throw std::bad_alloc();
    return memory;
  }
  static void Free(void* memory) { std::free(memory); }
};

using StringBuffer = rapidjson::GenericStringBuffer<rapidjson::UTF8<>, ThrowingAllocator>;

// Thrown by the file stream at the first write that fails, so that the
// writer stops there instead of formatting the rest for nothing.
struct WriteFailed {
  int error;
};

// Thrown when the value nests deeper than may be written; by then nothing
// has been.
struct TooDeep {};

// How deeply the value's text nests, counting the levels that leaves open
// (special objects) only where they could reach past `horizon`: exact when
// `horizon` is 0, and otherwise exact as to whether the depth passes it.
std::size_t depthWithin(const Value& root, std::size_t horizon);

// An output stream for RapidJSON's writer over a FILE, through a buffer;
// strings go in whole (PutQuoted, PutBulk), with one check of the room.
// Nothing goes out before the value is known to nest no deeper than
// `maxDepth`: the writer checks what it writes, so a value that fits the
// buffer needs nothing more, and a larger one is walked once, when the
// buffer first fills.
class BufferedFileStream {
 public:
  using Ch = char;
  BufferedFileStream(std::FILE* out, const Value& value, std::size_t maxDepth)
      : out_(out), value_(value), maxDepth_(maxDepth), buffer_(kBufferBytes) {
    next_ = buffer_.data();
  }
  void Put(char c) {
    if (next_ == end()) drain();
    *next_++ = c;
  }
  // A run longer than the buffer goes straight out, so that a large string
  // is never copied whole.
  void PutBulk(std::string_view bytes) {
    if (bytes.size() > room()) {
      drain();
      if (bytes.size() >= buffer_.size()) {
        write(bytes.data(), bytes.size());
        return;
      }
    }
    if (!bytes.empty()) std::memcpy(next_, bytes.data(), bytes.size());
    next_ += bytes.size();
  }
  // A string between quotes, with one check of the room for it.
  [[gnu::always_inline]] void PutQuoted(std::string_view bytes) {
    if (bytes.size() + 2 <= room()) [[likely]] {
      next_[0] = '"';
      if (!bytes.empty()) std::memcpy(next_ + 1, bytes.data(), bytes.size());
      next_[bytes.size() + 1] = '"';
      next_ += bytes.size() + 2;
      return;
    }
    Put('"');
    PutBulk(bytes);
    Put('"');
  }
  // RapidJSON's call at the end of the value; `finish` does the work.
  void Flush() {}
  // All is written, and the writer found it shallow enough.
  void finish() {
    cleared_ = true;
    drain();
  }

 private:
  static constexpr std::size_t kBufferBytes = 1 << 20;

  std::size_t room() const { return static_cast<std::size_t>(buffer_.data() + buffer_.size() - next_); }
  char* end() { return buffer_.data() + buffer_.size(); }

  void drain() {
    if (!cleared_) {
      if (depthWithin(value_, maxDepth_) > maxDepth_) throw TooDeep{};
      cleared_ = true;
    }
    write(buffer_.data(), static_cast<std::size_t>(next_ - buffer_.data()));
    next_ = buffer_.data();
  }
  void write(const char* bytes, std::size_t count) {
    if (count == 0) return;
    errno = 0;
    if (std::fwrite(bytes, 1, count, out_) != count) throw WriteFailed{errno != 0 ? errno : EIO};
  }

  std::FILE* out_;
  const Value& value_;
  std::size_t maxDepth_;
  bool cleared_ = false;
  std::vector<char> buffer_;
  char* next_;
};

}  // namespace quorlane::json::detail

#endif  // QUORLANE_JSON_STREAMS_H
