// A temporary folder that a test fills with files, removed at the end, and
// the URL of a path's bytes.
#ifndef QUORLANE_TESTS_TEMPORARY_TREE_H
#define QUORLANE_TESTS_TEMPORARY_TREE_H

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

namespace quorlane::testing {

class TemporaryTree {
 public:
  TemporaryTree() {
    std::string pattern = (std::filesystem::temp_directory_path() / "quorlane-files-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    root_ = pattern;
  }
  ~TemporaryTree() {
    std::error_code ignored;
    // Unreadable folders made by a test are opened up again so that they go.
    for (auto it = std::filesystem::recursive_directory_iterator(
             root_, std::filesystem::directory_options::skip_permission_denied, ignored);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ignored))
      if (it->is_directory(ignored) && !it->is_symlink(ignored)) ::chmod(it->path().c_str(), 0755);
    ::chmod(root_.c_str(), 0755);
    std::filesystem::remove_all(root_, ignored);
  }
  TemporaryTree(const TemporaryTree&) = delete;
  TemporaryTree& operator=(const TemporaryTree&) = delete;

  const std::string& root() const { return root_; }
  std::string path(const std::string& relative) const { return root_ + "/" + relative; }

  std::string file(const std::string& relative, const std::string& content = "") const {
    std::string where = path(relative);
    std::filesystem::create_directories(std::filesystem::path(where).parent_path());
    std::ofstream(where, std::ios::binary) << content;
    return where;
  }
  std::string folder(const std::string& relative) const {
    std::string where = path(relative);
    std::filesystem::create_directories(where);
    return where;
  }
  std::string link(const std::string& relative, const std::string& target) const {
    std::string where = path(relative);
    std::filesystem::create_directories(std::filesystem::path(where).parent_path());
    std::filesystem::create_symlink(target, where);
    return where;
  }

 private:
  std::string root_;
};

// A file URL for a path's bytes, every byte but letters, digits and "/._-"
// escaped. Made here by hand, so that a test of the library's own encoding
// does not lean on it, and so that a name that is not UTF-8 can be named at
// all (a string holds text, not bytes).
inline std::string escapedFileUrl(const std::string& pathBytes) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string url = "file://";
  for (unsigned char c : pathBytes) {
    if (std::isalnum(c) || std::strchr("/._-", c) != nullptr) {
      url.push_back(static_cast<char>(c));
    } else {
      url.push_back('%');
      url.push_back(kHex[c >> 4]);
      url.push_back(kHex[c & 15]);
    }
  }
  return url;
}

}  // namespace quorlane::testing

#endif  // QUORLANE_TESTS_TEMPORARY_TREE_H
