/*
 * Answers questions about the host through POSIX calls and libplist, and launches the desktop's
 * opener in a detached process. Callers reach the virtual methods through systemServices, which
 * falls back to one default object built on first use. Home folder lookup and property list
 * reading are free functions outside that override.
 */
#include "platform/system_services.h"

#include <plist/plist.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>

namespace quorlane {
template <>
std::atomic<const platform::SystemServices*>& overrideSlot<platform::SystemServices>() {
  static std::atomic<const platform::SystemServices*> slot{nullptr};
  return slot;
}
}  // namespace quorlane

namespace quorlane::platform {

namespace {

const SystemServices& systemDefault() {
  static const SystemServices services;
  return services;
}

struct PlistFree {
  void operator()(plist_t p) const { plist_free(p); }
};
using PlistHandle = std::unique_ptr<std::remove_pointer_t<plist_t>, PlistFree>;

}  // namespace

std::string homeFolder() {
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf gives -1 when it has no size to suggest, hence the 16384 bytes. The strings in entry
  // point into this buffer, so the folder is returned as a copy.
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
      found->pw_dir != nullptr)
    return found->pw_dir;
  return {};
}

std::vector<std::string> SystemServices::libraryFolders() const {
  std::vector<std::string> folders;
  std::string home = homeFolder();
  // A home of /home/a gives /home/a/Library, and / gives /Library; with no home, the list starts
  // at the local folder.
  if (!home.empty()) folders.push_back(home + (home.back() == '/' ? "" : "/") + "Library");
  folders.push_back("/Library");
  folders.push_back("/Network/Library");
  folders.push_back("/System/Library");
  return folders;
}

bool SystemServices::fileExists(const std::string& path) const {
  // stat follows links, so a link to a missing target counts as absent.
  struct stat info;
  return ::stat(path.c_str(), &info) == 0;
}

// Forks twice so that the opener is adopted by init and never left as a
// zombie of the caller's process, which waits only for the short-lived
// middle child.
void SystemServices::openUrl(const std::string& url) const {
  const char* argv[] = {"xdg-open", url.c_str(), nullptr};
  pid_t middle = fork();
  if (middle < 0) return;
  if (middle == 0) {
    pid_t opener = fork();
    if (opener == 0) {
      setsid();
      execvp(argv[0], const_cast<char* const*>(argv));
      // Reached only when execvp fails; _exit skips the exit handlers and stdio buffers copied
      // from the caller.
      _exit(127);
    }
    _exit(0);
  }
  int status = 0;
  while (waitpid(middle, &status, 0) < 0 && errno == EINTR) {
  }
}

const SystemServices& systemServices() { return serviceInForce(systemDefault()); }

std::optional<std::string> propertyListString(const std::string& path, const std::string& key) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::nullopt;
  std::string content((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  // Content over 16 MiB (1 << 24 bytes) is refused, which also keeps the size within libplist's
  // uint32_t.
  if (content.empty() || content.size() > (1u << 24)) return std::nullopt;
  plist_t root = nullptr;
  if (content.compare(0, 6, "bplist") == 0)
    plist_from_bin(content.data(), static_cast<uint32_t>(content.size()), &root);
  else
    plist_from_xml(content.data(), static_cast<uint32_t>(content.size()), &root);
  // Frees the whole tree on every return below; node belongs to that tree and is not freed
  // separately.
  PlistHandle owner(root);
  if (root == nullptr || plist_get_node_type(root) != PLIST_DICT) return std::nullopt;
  plist_t node = plist_dict_get_item(root, key.c_str());
  if (node == nullptr || plist_get_node_type(node) != PLIST_STRING) return std::nullopt;
  char* value = nullptr;
  plist_get_string_val(node, &value);
  if (value == nullptr) return std::nullopt;
  std::string result(value);
  free(value);  // libplist 2.2 hands out malloc'd strings
  return result;
}

}  // namespace quorlane::platform
