// `description` and `openHeaderFile` against Library folders made by the
// test, through the platform's seam for folders and the opener.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/system_services.h"
#include "quorlane/TVQFord.h"

namespace quorlane {
namespace {

namespace fs = std::filesystem;

// Checks how the name, version and header link are found from an ordered list of Library folders.
// The fixture builds those folders under a temporary root, and each test puts their paths in the
// fake system's list, then installs the fake through a scoped object. Calls on `TVQFord` then read
// the list, and links it opens are recorded for the test to compare. The scoped object is a local
// of the test, so it ends before the fixture's fake does.
class FakeSystem : public platform::SystemServices {
 public:
  std::vector<std::string> folders;
  // Mutable because `openUrl` is const in the interface but has to record the call.
  mutable std::vector<std::string> opened;
  std::vector<std::string> libraryFolders() const override { return folders; }
  void openUrl(const std::string& url) const override { opened.push_back(url); }
};

class VersionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test programs running at the same time apart; tests within one process
    // reuse the same path.
    root_ = fs::temp_directory_path() / ("quorlane-version-" + std::to_string(getpid()));
    // Clears what an interrupted run with the same process id may have left, so a test never sees
    // stale bundles.
    fs::remove_all(root_);
    fs::create_directories(root_);
  }
  void TearDown() override { fs::remove_all(root_); }

  // A Library folder holding the bundle, with this version (or no
  // information at all when `version` is empty).
  std::string library(const std::string& name, const std::string& version) {
    fs::path bundle = root_ / name / "Frameworks/Quorlane.framework";
    fs::create_directories(bundle / "Resources");
    // With an empty version the `Resources` folder still exists but holds no `Info.plist`.
    if (!version.empty()) {
      // The stream is a temporary, so the file is flushed and closed when this statement ends,
      // before the path is returned.
      std::ofstream(bundle / "Resources/Info.plist")
          << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
          << "<key>CFBundleShortVersionString</key><string>" << version << "</string></dict></plist>\n";
    }
    return (root_ / name).string();
  }
  std::string emptyLibrary(const std::string& name) {
    fs::create_directories(root_ / name);
    return (root_ / name).string();
  }

  fs::path root_;
  FakeSystem system_;
};

TEST_F(VersionTest, InstalledBundleGivesNameAndVersion) {
  // The first folder has no bundle, so the search must go on to the second.
  system_.folders = {emptyLibrary("user"), library("local", "1.2.3")};
  platform::ScopedSystemServices scoped(system_);
  EXPECT_EQ(TVQFord::description(), Value::string("TVQFord 1.2.3"));
}

TEST_F(VersionTest, FirstFolderListedWins) {
  system_.folders = {library("user", "2.0"), library("local", "1.0")};
  platform::ScopedSystemServices scoped(system_);
  EXPECT_EQ(TVQFord::description(), Value::string("TVQFord 2.0"));
  TVQFord::openHeaderFile();
  ASSERT_EQ(system_.opened.size(), 1u);
  EXPECT_EQ(system_.opened[0], "file://" + root_.string() + "/user/Frameworks/Quorlane.framework/Headers/TVQFord.h")
      << "handed over even though no header file exists";
}

TEST_F(VersionTest, NoBundleGivesTheClassNameAloneAndOpensNothing) {
  // Covers two ways to find nothing: a folder without a bundle, and a path that does not exist.
  system_.folders = {emptyLibrary("user"), (root_ / "missing").string()};
  platform::ScopedSystemServices scoped(system_);
  EXPECT_EQ(TVQFord::description(), Value::string("TVQFord"));
  TVQFord::openHeaderFile();
  EXPECT_TRUE(system_.opened.empty());
}

TEST_F(VersionTest, BundleWithoutVersionShowsTheMissingObjectText) {
  system_.folders = {library("user", "")};
  platform::ScopedSystemServices scoped(system_);
  EXPECT_EQ(TVQFord::description(), Value::string("TVQFord (null)"));
}

// The bundle that the build lays out is a real one: its links resolve and
// its information carries the project's version.
TEST_F(VersionTest, BuiltBundleCarriesTheProjectVersion) {
  fs::path frameworks = root_ / "home/Library/Frameworks";
  fs::create_directories(frameworks);
  // Links are copied as links; following them would turn `Versions/Current` into a plain folder
  // and fail the check below.
  fs::copy(QUORLANE_FRAMEWORK_DIR, frameworks / "Quorlane.framework",
           fs::copy_options::recursive | fs::copy_options::copy_symlinks);
  fs::path bundle = frameworks / "Quorlane.framework";
  EXPECT_TRUE(fs::is_symlink(bundle / "Versions/Current"));
  // `exists` follows links, so a dangling one fails here.
  EXPECT_TRUE(fs::exists(bundle / "Headers/TVQFord.h"));
  EXPECT_TRUE(fs::exists(bundle / "Quorlane"));
  system_.folders = {(root_ / "home/Library").string()};
  platform::ScopedSystemServices scoped(system_);
  // This literal must change together with the project's version.
  EXPECT_EQ(TVQFord::description(), Value::string("TVQFord 0.1.0"));
}

}  // namespace
}  // namespace quorlane
