// How the host's process takes memory from the system.
#ifndef QUORLANE_TOOLS_PROCESS_MEMORY_H
#define QUORLANE_TOOLS_PROCESS_MEMORY_H

namespace quorlane::host {

// Sets the allocator up for the call that the command line asks for: one
// that reads a large file builds millions of values on several threads.
// Call once, first thing in main, before any thread starts.
void tuneProcessMemory(int argc, char** argv);

}  // namespace quorlane::host

#endif  // QUORLANE_TOOLS_PROCESS_MEMORY_H
