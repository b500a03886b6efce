// How the host's process takes memory from the system.
#ifndef QUORLANE_TOOLS_PROCESS_MEMORY_H
#define QUORLANE_TOOLS_PROCESS_MEMORY_H

#include <cstddef>

namespace quorlane::host {

// Told the size of each input once it has been read (a file's text, JSON
// from a file or standard input), before it is read into values: a large
// one becomes millions of values built on several threads, and the
// allocator is set up for that.
void prepareForInput(std::size_t bytes);

}  // namespace quorlane::host

#endif  // QUORLANE_TOOLS_PROCESS_MEMORY_H
