// Reading the host's inputs: regular files on several threads, pipes in
// large steps through a widened pipe.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <exception>
#include <new>
#include <thread>
#include <utility>
#include <vector>

#include "host.h"

namespace quorlane::host {

namespace {

// Below this a file is read by one read(2); above it each thread takes at
// least this much. Reading into fresh memory is bound by the page faults of
// the buffer, which threads take side by side: 200 MB took 0.09 s on one
// thread and 0.02 s on eight.
constexpr std::size_t kBytesPerReadingThread = std::size_t{16} << 20;

// The most bytes one read(2) asks for from a pipe.
constexpr std::size_t kPipeStep = std::size_t{1} << 20;

// pread(2) of [offset, offset + size) to its end: false on an error or when
// the file ends early.
bool readRangeFully(int fd, char* into, std::size_t size, off_t offset) {
  while (size > 0) {
    ssize_t n = pread(fd, into, size, offset);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    into += n;
    size -= static_cast<std::size_t>(n);
    offset += n;
  }
  return true;
}

// Whether the file `fd` has no byte at `offset`.
bool endsAt(int fd, off_t offset) {
  char extra;
  for (;;) {
    ssize_t n = pread(fd, &extra, 1, offset);
    if (n < 0 && errno == EINTR) continue;
    return n == 0;
  }
}

// Fills `room` from `offset` on, on several threads when it is large.
bool readRange(int fd, std::span<char> room, off_t offset) {
  const std::size_t size = room.size();
  const std::size_t threads = std::min(parallelThreadCount(), size / kBytesPerReadingThread);
  if (threads < 2) return readRangeFully(fd, room.data(), size, offset);
  const std::size_t share = size / threads;
  std::vector<char> done(threads, 0);
  std::vector<std::thread> readers;
  auto readShare = [&](std::size_t k) {
    const std::size_t from = k * share, to = k + 1 == threads ? size : from + share;
    done[k] = readRangeFully(fd, room.data() + from, to - from, offset + static_cast<off_t>(from));
  };
  try {
    for (std::size_t k = 1; k < threads; ++k) readers.emplace_back(readShare, k);
  } catch (const std::exception&) {
    // No more threads (a process limit, no memory for one): this one reads
    // the shares that got none.
    for (std::size_t k = readers.size() + 1; k < threads; ++k) readShare(k);
  }
  readShare(0);
  for (std::thread& reader : readers) reader.join();
  return std::all_of(done.begin(), done.end(), [](char ok) { return ok != 0; });
}

}  // namespace

Bytes::~Bytes() { std::free(data_); }

Bytes::Bytes(Bytes&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0)) {}

// realloc rather than a copy into a new block: glibc moves a large block by
// remapping its pages, so a pipe's text grows without being copied.
char* Bytes::room(std::size_t atLeast) {
  if (capacity_ - size_ < atLeast) {
    std::size_t capacity = std::max({capacity_ + capacity_ / 2, size_ + atLeast, std::size_t{1} << 16});
    void* grown = std::realloc(data_, capacity);
    if (grown == nullptr) throw std::bad_alloc();
    data_ = static_cast<char*>(grown);
    capacity_ = capacity;
  }
  return data_ + size_;
}

bool readFileExactly(int fd, std::span<char> room, off_t offset) {
  return readRange(fd, room, offset) && endsAt(fd, offset + static_cast<off_t>(room.size()));
}

void widenPipe(int fd) {
  // The default 64 KiB makes the two sides of a pipe wake each other every
  // 64 KiB; at 1 MiB (the most an unprivileged program may ask for, unless
  // /proc/sys/fs/pipe-max-size says otherwise) 226 MB of JSON went through
  // in half the time. Advice only: a refusal leaves the pipe as it was.
  constexpr int kWidePipeBytes = 1 << 20;
  const int now = fcntl(fd, F_GETPIPE_SZ);
  if (now > 0 && now < kWidePipeBytes) (void)fcntl(fd, F_SETPIPE_SZ, kWidePipeBytes);
}

Bytes readToEnd(int fd, std::size_t limit, bool& failed) {
  Bytes bytes;
  failed = false;
  const std::size_t most = limit == SIZE_MAX ? SIZE_MAX : limit + 1;
  while (bytes.size() < most) {
    const std::size_t step = std::min(kPipeStep, most - bytes.size());
    ssize_t n = read(fd, bytes.room(step), step);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) failed = true;
    if (n <= 0) break;
    bytes.grow(static_cast<std::size_t>(n));
  }
  return bytes;
}

}  // namespace quorlane::host
