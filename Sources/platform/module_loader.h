// Loadable modules: the platform wrappers over libraries that are slow to
// load (ICU, the image codecs, X11, GIO, libcrypto) live in shared objects of
// their own, which the library opens on first use, so that a call that needs
// none of them never pays for loading them.
//
// A module exports one entry point, `quorlane_module_NAME`, that returns its
// table: a struct of function pointers that begins with a ModuleHeader. The
// wrappers in this folder call through the table and keep the headers that
// the families include as they were.
//
// The shared library finds its modules in the folder `quorlane` beside its
// own file (loading/dlopen_entries.cpp); the static library that the tests
// link holds the modules' code and takes the entry points directly
// (loading/linked_entries.cpp).
#ifndef QUORLANE_PLATFORM_MODULE_LOADER_H
#define QUORLANE_PLATFORM_MODULE_LOADER_H

#include <cstddef>
#include <string>
#include <type_traits>

namespace quorlane::platform {

// Which build made a module. Tables pass C++ types by reference and by value,
// so a module is only taken from the build that made the library: the same
// version, compiler, build type, sanitizers and tables.
#ifndef QUORLANE_MODULE_STAMP
#error "QUORLANE_MODULE_STAMP names the build; CMakeLists.txt defines it"
#endif
inline constexpr const char* kModuleStamp = QUORLANE_MODULE_STAMP;

struct ModuleHeader {
  const char* stamp;  // kModuleStamp of the build that made the module
  std::size_t size;   // sizeof the whole table
};

// The folder, inside the library's own folder, that holds the modules, and
// the file of one module in it: quorlane/NAME.so.
inline constexpr const char* kModuleFolder = "quorlane";

// The entry point of module `name`, or null with the reason in `problem`.
// Defined twice: by dlopen (the shared library) and by direct reference (the
// static library); each library links one of the two.
using ModuleEntry = const ModuleHeader* (*)();
ModuleEntry findModuleEntry(const std::string& name, std::string& problem);

// The table of module `name`, checked against this build: null when the
// module is missing, cannot be loaded or is of another build. The first
// failure of each module is said once on standard error; the callers then
// use their stand-in, which behaves as if the library had found nothing.
const ModuleHeader* loadModule(const char* name, std::size_t tableSize);

template <class Table>
const Table* loadModuleTable(const char* name) {
  static_assert(std::is_standard_layout_v<Table>, "a table is a plain struct of function pointers");
  return reinterpret_cast<const Table*>(loadModule(name, sizeof(Table)));
}

}  // namespace quorlane::platform

// Marks a module's entry point, the one symbol a module exports.
#define QUORLANE_MODULE_ENTRY extern "C" __attribute__((visibility("default")))

#endif  // QUORLANE_PLATFORM_MODULE_LOADER_H
