// Which shared objects the host loads. A call that needs none of the slow
// libraries (ICU, exiv2 and the image codecs, X11, GIO, libcrypto) loads
// none of them; an operation that needs one loads its module and that
// module only; and without a module, or with one of another build, the
// operations that need it say so once and find nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "host_runner.h"
#include "temporary_tree.h"

namespace quorlane::testing {
namespace {

namespace fs = std::filesystem;

// The objects that the dynamic loader reports opening (LD_DEBUG=files), as
// the names it was asked for: "libicuuc.so.72", ".../quorlane/unicode.so".
std::vector<std::string> loadedObjects(const std::string& err) {
  std::vector<std::string> objects;
  std::istringstream lines(err);
  for (std::string line; std::getline(lines, line);) {
    std::string::size_type at = line.find("file=");
    if (at == std::string::npos) continue;
    std::string name = line.substr(at + 5, line.find_first_of(" \t;", at + 5) - at - 5);
    if (!name.empty() && std::find(objects.begin(), objects.end(), name) == objects.end()) objects.push_back(name);
  }
  return objects;
}

std::string baseName(const std::string& path) { return fs::path(path).filename().string(); }

// The libraries that only the modules may bring in, by the start of their
// file names, and the module that each belongs to.
struct SlowLibrary {
  const char* prefix;
  const char* module;
};
constexpr SlowLibrary kSlowLibraries[] = {
    {"libicuuc.", "unicode"}, {"libicui18n.", "unicode"}, {"libicudata.", "unicode"}, {"libexiv2.", "images"},
    {"libheif.", "images"},   {"libde265.", "images"},    {"libjpeg.", "images"},     {"libpng", "images"},
    {"libwebp.", "images"},   {"libgif.", "images"},      {"liblcms2.", "images"},    {"libX11.", "desktop"},
    {"libxcb.", "desktop"},   {"libgio-2.0.", "mime"},    {"libglib-2.0.", "mime"},   {"libcrypto.", "crypto"},
};

struct Loads {
  std::set<std::string> modules;  // the quorlane modules, by name
  std::set<std::string> slow;     // the modules whose slow libraries were loaded
  std::vector<std::string> objects;
};

Loads loadsOf(const HostResult& run) {
  Loads loads;
  loads.objects = loadedObjects(run.err);
  for (const std::string& object : loads.objects) {
    std::string name = baseName(object);
    if (fs::path(object).parent_path().filename() == "quorlane" && fs::path(object).extension() == ".so")
      loads.modules.insert(fs::path(object).stem().string());
    for (const SlowLibrary& library : kSlowLibraries)
      if (name.rfind(library.prefix, 0) == 0) loads.slow.insert(library.module);
  }
  return loads;
}

std::string joined(const std::vector<std::string>& items) {
  std::string out;
  for (const std::string& item : items) out += item + " ";
  return out;
}

// An X display that does not exist, so that no test clicks on a real one.
const char* const kNoDisplay = "DISPLAY=:7913";

class StartupLibraries : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    tree_ = new TemporaryTree();
    std::string jpeg = tree_->root() + "/red.jpg";
    ASSERT_EQ(std::system(("convert -size 20x10 xc:red '" + jpeg + "'").c_str()), 0);
    std::ofstream(tree_->root() + "/notes.txt") << "some notes\n";
  }
  static void TearDownTestSuite() {
    delete tree_;
    tree_ = nullptr;
  }
  static std::string fixture(const char* name) { return tree_->root() + "/" + name; }
  static std::string quoted(const std::string& text) { return "\"" + text + "\""; }

  static TemporaryTree* tree_;
};
TemporaryTree* StartupLibraries::tree_ = nullptr;

TEST_F(StartupLibraries, ATrivialCallLoadsNoSlowLibraryAndNoModule) {
  HostResult run = runHost({"description"}, "", {"LD_DEBUG=files"});
  ASSERT_EQ(run.status, 0) << run.err;
  Loads loads = loadsOf(run);
  // The loader must have reported something, or the check below proves nothing.
  ASSERT_TRUE(std::any_of(loads.objects.begin(), loads.objects.end(), [](const std::string& o) {
    return o.find("libquorlane") != std::string::npos;
  })) << run.err.substr(0, 2000);
  EXPECT_TRUE(loads.modules.empty()) << joined(loads.objects);
  EXPECT_TRUE(loads.slow.empty()) << joined(loads.objects);
}

TEST_F(StartupLibraries, AnOperationLoadsTheModuleItNeedsAndNoOther) {
  struct Case {
    const char* desc;
    std::vector<std::string> arguments;
    std::set<std::string> modules;
  };
  const Case cases[] = {
      {"MD5", {"stringFrom:modification:", "\"abc\"", "1"}, {"crypto"}},
      {"an ICU transform", {"stringFrom:modification:", "\"&#xE9;\"", "8"}, {"unicode"}},
      {"a regular expression",
       {"TVQ_replaceMatchesIn:usingPattern:withString:", "\"abc\"", "\"b+\"", "\"x\""},
       {"unicode"}},
      {"image metadata", {"metadataFromImage:error:", quoted(fixture("red.jpg"))}, {"images"}},
      {"a click, with no display to click on", {"TVQ_clickTwice"}, {"desktop"}},
      {"a file's type", {"infoForFile:", quoted(fixture("notes.txt"))}, {"mime"}},
      {"CSV, whose blanks are ICU's", {"arrayFromCSV:commaIs:", "\"a, b\\n1,2\"", "\",\""}, {"unicode"}},
      {"arithmetic, which needs none", {"sumMaxMinOf:error:", "[1, 2.5, 3]"}, {}},
  };
  for (const Case& c : cases) {
    HostResult run = runHost(c.arguments, "", {"LD_DEBUG=files", kNoDisplay});
    Loads loads = loadsOf(run);
    EXPECT_EQ(loads.modules, c.modules) << c.desc << ": " << joined(loads.objects);
    EXPECT_EQ(loads.slow, c.modules) << c.desc << ": " << joined(loads.objects);
    EXPECT_EQ(run.err.find("module is not loaded"), std::string::npos) << c.desc << ": " << run.err.substr(0, 2000);
  }
}

// A copy of the library in a folder of its own, which the host loads in
// place of the built one (LD_LIBRARY_PATH comes before the host's run
// path), as the Python package holds its own copy. The library looks for
// its modules beside that copy.
class LibraryCopy : public StartupLibraries {
 protected:
  void SetUp() override {
    folder_ = copies_.root() + "/lib";
    fs::create_directories(folder_ + "/quorlane");
    fs::copy_file(QUORLANE_LIBRARY_FILE, folder_ + "/" + baseName(QUORLANE_LIBRARY_FILE));
  }
  // Puts the built module in the copy's module folder, as it is or with
  // `edit` applied to its bytes.
  void addModule(const std::string& name, void (*edit)(std::string&) = nullptr) {
    std::ifstream in(std::string(QUORLANE_MODULE_DIR) + "/" + name + ".so", std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(bytes.empty()) << name;
    if (edit != nullptr) edit(bytes);
    std::ofstream(folder_ + "/quorlane/" + name + ".so", std::ios::binary) << bytes;
  }
  void addFile(const std::string& name, const std::string& bytes) {
    std::ofstream(folder_ + "/quorlane/" + name + ".so", std::ios::binary) << bytes;
  }
  HostResult run(const std::vector<std::string>& arguments) {
    return runHost(arguments, "", {"LD_LIBRARY_PATH=" + folder_, kNoDisplay});
  }
  static std::size_t count(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
  }

  TemporaryTree copies_;
  std::string folder_;
};

TEST_F(LibraryCopy, FindsItsModulesBesideItself) {
  addModule("images");
  HostResult copied = run({"metadataFromImage:error:", quoted(fixture("red.jpg"))});
  EXPECT_EQ(copied.status, 0) << copied.err;
  EXPECT_NE(copied.out.find("\"PixelWidth\":20"), std::string::npos) << copied.out;
  EXPECT_EQ(copied.err, "");
}

TEST_F(LibraryCopy, WithoutItsModuleAnOperationSaysSoOnceAndFindsNothing) {
  struct Case {
    const char* desc;
    std::vector<std::string> arguments;
    const char* module;
    int status;
    const char* out;  // a part of the result
  };
  const Case cases[] = {
      {"an image reads as no image",
       {"metadataFromImage:error:", quoted(fixture("red.jpg"))},
       "images",
       1,
       "\"$error\""},
      {"MD5 gives no value", {"stringFrom:modification:", "\"abc\"", "1"}, "crypto", 0, "{\"$nothing\":true}"},
      {"a file's type is unknown, guessed and described in one call",
       {"infoForFile:", quoted(fixture("notes.txt"))},
       "mime",
       0,
       "\"localizedTypeDescription\":\"application/octet-stream type\""},
      {"a click sees no screen", {"TVQ_clickTwice"}, "desktop", 0, ""},
      {"an ICU transform gives no value",
       {"stringFrom:modification:", "\"&#xE9;\"", "8"},
       "unicode",
       0,
       "{\"$nothing\":true}"},
  };
  for (const Case& c : cases) {
    HostResult r = run(c.arguments);
    EXPECT_EQ(r.status, c.status) << c.desc << ": " << r.out << r.err;
    EXPECT_NE(r.out.find(c.out), std::string::npos) << c.desc << ": " << r.out;
    std::string said = std::string("the ") + c.module + " module is not loaded";
    EXPECT_EQ(count(r.err, said), 1u) << c.desc << ": " << r.err;
    // The message names the file it looked for, beside the library's copy.
    EXPECT_NE(r.err.find(folder_ + "/quorlane/" + c.module + ".so"), std::string::npos) << c.desc << ": " << r.err;
  }
}

TEST_F(LibraryCopy, AClickWithoutItsModuleDoesWhatItDoesWithoutADisplay) {
  HostResult missing = run({"TVQ_clickTwice"});
  HostResult noDisplay = runHost({"TVQ_clickTwice"}, "", {kNoDisplay});
  EXPECT_EQ(missing.status, noDisplay.status);
  EXPECT_EQ(missing.out, noDisplay.out);
}

TEST_F(LibraryCopy, AModuleOfAnotherBuildIsRefused) {
  // The same module with its build stamp changed, as a module of another
  // version or compiler would carry.
  addModule("images", [](std::string& bytes) {
    std::string stamp = QUORLANE_MODULE_STAMP;
    std::string::size_type at = bytes.find(stamp);
    ASSERT_NE(at, std::string::npos);
    bytes[at + stamp.size() - 1] = bytes[at + stamp.size() - 1] == 'x' ? 'y' : 'x';
  });
  HostResult r = run({"metadataFromImage:error:", quoted(fixture("red.jpg"))});
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_NE(r.out.find("\"$error\""), std::string::npos) << r.out;
  EXPECT_EQ(count(r.err, "the images module is not loaded: it is of another build"), 1u) << r.err;
}

TEST_F(LibraryCopy, AFileThatIsNoModuleIsRefused) {
  addFile("crypto", "not a shared object\n");
  HostResult r = run({"stringFrom:modification:", "\"abc\"", "1"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "{\"$nothing\":true}\n");
  EXPECT_EQ(count(r.err, "the crypto module is not loaded"), 1u) << r.err;
}

}  // namespace
}  // namespace quorlane::testing
