/*
 * Finds a module's entry point, calls it for its table and hands the table out only if it matches
 * this build; otherwise the reason goes to standard error and the caller gets null.
 */
#include "platform/module_loader.h"

#include <cstdio>
#include <cstring>

namespace quorlane::platform {

namespace {

const ModuleHeader* checkedTable(const char* name, std::size_t tableSize, std::string& problem) {
  ModuleEntry entry = findModuleEntry(name, problem);
  if (entry == nullptr) return nullptr;
  const ModuleHeader* table = entry();
  // The order matters: strcmp needs a non-null stamp, and the size is compared only once the
  // stamps agree, as a second check on the struct's layout.
  if (table == nullptr || table->stamp == nullptr || std::strcmp(table->stamp, kModuleStamp) != 0 ||
      table->size != tableSize) {
    problem = std::string("it is of another build (") + (table && table->stamp ? table->stamp : "no stamp") +
              "; this library is " + kModuleStamp + ")";
    return nullptr;
  }
  return table;
}

}  // namespace

const ModuleHeader* loadModule(const char* name, std::size_t tableSize) {
  std::string problem;
  const ModuleHeader* table = checkedTable(name, tableSize, problem);
  // Each caller keeps the answer in a function-local static, so this is said
  // once per module and process.
  if (table == nullptr)
    std::fprintf(stderr, "quorlane: the %s module is not loaded: %s; the operations that need it find nothing\n", name,
                 problem.c_str());
  return table;
}

}  // namespace quorlane::platform
