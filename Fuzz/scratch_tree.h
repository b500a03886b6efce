// A folder of the process's own for the operations that look at files: every
// kind of entry they meet (files, folders, a package, links that dangle or
// loop, hidden names, names with spaces and accents, images of every format
// the image reader knows) and an installed bundle, so that no call needs to
// look at a file outside it. Removed when the process ends.
#ifndef QUORLANE_FUZZ_SCRATCH_TREE_H
#define QUORLANE_FUZZ_SCRATCH_TREE_H

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "platform/system_services.h"

namespace quorlane::fuzz {

class ScratchTree {
 public:
  // The tree of this process, made on first use.
  static const ScratchTree& instance() {
    static const ScratchTree tree;
    return tree;
  }

  const std::string& root() const { return root_; }
  // Paths of the entries, relative to the root ("" is the root itself).
  const std::vector<std::string>& entries() const { return entries_; }
  std::string pathOf(const std::string& relative) const { return relative.empty() ? root_ : root_ + "/" + relative; }

  ScratchTree(const ScratchTree&) = delete;
  ScratchTree& operator=(const ScratchTree&) = delete;

 private:
  ScratchTree() {
    namespace fs = std::filesystem;
    root_ = (fs::temp_directory_path() / ("quorlane-fuzz-tree-" + std::to_string(getpid()))).string();
    std::error_code ignored;
    fs::remove_all(root_, ignored);
    fs::create_directories(root_ + "/folder/deeper", ignored);
    fs::create_directories(root_ + "/Tool.app/Contents", ignored);
    fs::create_directories(root_ + "/Library/Frameworks/Quorlane.framework/Resources", ignored);
    fs::create_directories(root_ + "/Library/Frameworks/Quorlane.framework/Headers", ignored);
    fs::create_directories(root_ + "/empty folder", ignored);
    write("plain.txt", "some text\n");
    write("empty", "");
    write(".hidden", "hidden\n");
    write(".hidden-list", "");
    write("folder/.hidden", "plain.txt\n");
    write("folder/d\xC3\xA9j\xC3\xA0 vu.csv", "a,b\n1,2\n");
    write("folder/deeper/data.bin", std::string(3000, '\x7F'));
    write("Tool.app/Contents/Info.plist", "<plist/>");
    write("Library/Frameworks/Quorlane.framework/Resources/Info.plist",
          "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
          "<key>CFBundleShortVersionString</key><string>9.8.7</string></dict></plist>\n");
    write("Library/Frameworks/Quorlane.framework/Headers/TVQFord.h", "// header\n");
    fs::create_symlink("plain.txt", root_ + "/link", ignored);
    fs::create_symlink("nowhere", root_ + "/dangling", ignored);
    fs::create_symlink(".", root_ + "/folder/loop", ignored);
    fs::create_directory_symlink("folder", root_ + "/folder link", ignored);
    // The image seeds of the image target, under their own names.
    for (const auto& seed :
         fs::directory_iterator(std::string(QUORLANE_SOURCE_DIR) + "/Fuzz/corpus/image_metadata", ignored)) {
      std::string name = "images/" + seed.path().filename().string();
      fs::create_directories(root_ + "/images", ignored);
      fs::copy_file(seed.path(), root_ + "/" + name, fs::copy_options::overwrite_existing, ignored);
    }
    for (const auto& entry : fs::recursive_directory_iterator(root_, ignored))
      entries_.push_back(fs::relative(entry.path(), root_, ignored).string());
    entries_.emplace_back("");
    entries_.emplace_back("no such file");
    entries_.emplace_back("folder/no such folder/");
    // Kept apart from the tree, whose destructor runs before this handler.
    static const std::string* const kToRemove = new std::string(root_);
    std::atexit([] {
      std::error_code error;
      std::filesystem::remove_all(*kToRemove, error);
    });
  }

  void write(const std::string& relative, const std::string& content) const {
    std::ofstream(root_ + "/" + relative, std::ios::binary) << content;
  }

  std::string root_;
  std::vector<std::string> entries_;
};

// The system services with the tree's Library folder as the only one, and a
// desktop opener that only counts, so that description and openHeaderFile
// find the tree's bundle and open nothing.
class ScratchServices : public platform::SystemServices {
 public:
  std::vector<std::string> libraryFolders() const override {
    return {ScratchTree::instance().pathOf("Library"), ScratchTree::instance().pathOf("no Library")};
  }
  void openUrl(const std::string& url) const override {
    if (!url.empty()) opened.fetch_add(1, std::memory_order_relaxed);
  }
  mutable std::atomic<std::size_t> opened{0};
};

}  // namespace quorlane::fuzz

#endif  // QUORLANE_FUZZ_SCRATCH_TREE_H
