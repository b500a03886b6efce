// Modules found beside the shared library: LIBDIR/quorlane/NAME.so, where
// LIBDIR is the folder of the libquorlane file that the process loaded (the
// build folder, the installed lib folder, the Python package's copy, the
// bundle's Versions/A).
#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>

#include <string>

#include "platform/module_loader.h"

namespace quorlane::platform {

namespace {

// The folder of the file that holds this code.
std::string folderOf(const std::string& path) {
  std::string::size_type slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? std::string("/") : path.substr(0, slash);
}

std::string libraryPath() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&findModuleEntry), &info) == 0 || info.dli_fname == nullptr) return {};
  return info.dli_fname;
}

void* openModule(const std::string& name, std::string& problem) {
  std::string library = libraryPath();
  if (library.empty()) {
    problem = "the library cannot tell where its own file is";
    return nullptr;
  }
  std::string file = folderOf(library) + "/" + kModuleFolder + "/" + name + ".so";
  // Modules bind their own libraries now, so that a library missing on the
  // system fails here rather than in the middle of a call; they stay loaded
  // for the life of the process.
  void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle != nullptr) return handle;
  const char* error = dlerror();
  problem = error != nullptr ? error : file + ": cannot be opened";
  // The library may have been reached through a link from another folder.
  char resolved[PATH_MAX];
  if (realpath(library.c_str(), resolved) != nullptr && folderOf(resolved) != folderOf(library)) {
    std::string other = folderOf(resolved) + "/" + kModuleFolder + "/" + name + ".so";
    handle = dlopen(other.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle != nullptr) problem.clear();
  }
  return handle;
}

}  // namespace

ModuleEntry findModuleEntry(const std::string& name, std::string& problem) {
  void* handle = openModule(name, problem);
  if (handle == nullptr) return nullptr;
  std::string symbol = "quorlane_module_" + name;
  void* entry = dlsym(handle, symbol.c_str());
  if (entry == nullptr) {
    problem = "it has no entry point " + symbol;
    return nullptr;
  }
  return reinterpret_cast<ModuleEntry>(entry);
}

}  // namespace quorlane::platform
