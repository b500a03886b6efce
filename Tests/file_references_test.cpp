// File references and HFS paths: every kind of reference a script may hold,
// the HFS conversion in both directions, and alias records.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

#include "host_runner.h"
#include "platform/alias_record.h"
#include "platform/file_paths.h"
#include "platform/system_services.h"
#include "platform/uri.h"
#include "quorlane/TVQFord.h"
#include "temporary_tree.h"

namespace quorlane {
namespace {

using platform::PosixTarget;
using testing::escapedFileUrl;
using testing::TemporaryTree;

// A value that is not a URL becomes a marker text, so a failed comparison prints what came back
// and no null pointer is read.
std::string urlText(const Value& value) {
  const Url* url = value.ifUrl();
  return url == nullptr ? "(not a URL)" : std::string(url->absoluteString());
}

std::string fileUrlText(const std::string& path, bool folder) { return urlText(Url::fileUrlWithPath(path, folder)); }

std::string stringOf(const Value& value) {
  auto text = value.ifString();
  return text ? std::string(*text) : "(not a string)";
}

// The size goes along with the pointer, so zero bytes inside the string are kept and no terminator
// is added to the descriptor.
Value descriptorOf(std::uint32_t type, const std::string& bytes) {
  return Value::descriptor(type, {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
}

// An alias record in the classic layout: a fixed header, then tagged fields.
class AliasRecordWriter {
 public:
  // The header is 150 bytes, zero except for what is written here: four bytes at 0, the version at
  // 6 and the kind at 8. Bytes 4 and 5 are for the size, which bytes() fills in once the fields
  // are known. In the tests below, kind 1 stands for a folder and kind 0 for a file.
  explicit AliasRecordWriter(std::int16_t kind = 0, std::int16_t version = 2) : bytes_(150, 0) {
    std::memcpy(bytes_.data(), "test", 4);
    put16(6, static_cast<std::uint16_t>(version));
    put16(8, static_cast<std::uint16_t>(kind));
  }
  // A field is a two-byte tag, a two-byte length and the data, padded with a zero to an even size.
  // The length leaves the padding out: three bytes of data give length 3 and take 4 + 3 + 1 = 8
  // bytes. Fields stand in the record in the order of the calls.
  AliasRecordWriter& field(std::int16_t tag, const std::string& data) {
    append16(static_cast<std::uint16_t>(tag));
    append16(static_cast<std::uint16_t>(data.size()));
    bytes_.insert(bytes_.end(), data.begin(), data.end());
    if (data.size() % 2 != 0) bytes_.push_back(0);
    return *this;
  }
  // The finished record, with its end tag and its size written in.
  std::vector<std::uint8_t> bytes(bool endTag = true) const {
    // Works on a copy, so the writer itself never holds an end tag or a size, and more fields
    // could still follow.
    std::vector<std::uint8_t> out = bytes_;
    if (endTag) out.insert(out.end(), {0xFF, 0xFF, 0, 0});
    // Written last, because the size counts the end tag too. One field of tag 18 with "/x" gives
    // 150 + 4 + 2 + 4 = 160, stored as 0x00 0xA0, high byte first.
    out[4] = static_cast<std::uint8_t>(out.size() >> 8);
    out[5] = static_cast<std::uint8_t>(out.size());
    return out;
  }
  Value descriptor() const {
    std::vector<std::uint8_t> record = bytes();
    return Value::descriptor(kTypeAlias, record);
  }

 private:
  // Overwrites two bytes that must exist already, high byte first; append16 uses the same order
  // but grows the record.
  void put16(std::size_t at, std::uint16_t v) {
    bytes_[at] = static_cast<std::uint8_t>(v >> 8);
    bytes_[at + 1] = static_cast<std::uint8_t>(v);
  }
  void append16(std::uint16_t v) {
    bytes_.push_back(static_cast<std::uint8_t>(v >> 8));
    bytes_.push_back(static_cast<std::uint8_t>(v));
  }
  std::vector<std::uint8_t> bytes_;
};

// Places bytes right before an inaccessible page, so that reading one byte
// past them faults.
class GuardedBytes {
 public:
  // Rounds the data up to whole pages and adds one page as the guard. With pages of 4096 bytes,
  // 160 bytes take two pages, and the data starts at 8192 - 4096 - 160 = 3936. Empty data gets the
  // guard page alone, so reading even its first byte faults.
  explicit GuardedBytes(std::span<const std::uint8_t> bytes) {
    page_ = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    std::size_t pages = (bytes.size() + page_ - 1) / page_ + 1;
    length_ = pages * page_;
    base_ =
        static_cast<std::uint8_t*>(mmap(nullptr, length_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    mprotect(base_ + length_ - page_, page_, PROT_NONE);
    start_ = base_ + length_ - page_ - bytes.size();
    // An empty span may carry a null pointer, which memcpy must not be given even for zero bytes.
    if (!bytes.empty()) std::memcpy(start_, bytes.data(), bytes.size());
    size_ = bytes.size();
  }
  // The span points into this mapping, so it must not be used after the object is gone.
  ~GuardedBytes() { munmap(base_, length_); }
  std::span<const std::uint8_t> span() const { return {start_, size_}; }

 private:
  std::size_t page_ = 0, length_ = 0, size_ = 0;
  std::uint8_t* base_ = nullptr;
  std::uint8_t* start_ = nullptr;
};

// Mount points and /Volumes folders as a test wants them.
class FakeVolumes : public platform::VolumeLayout {
 public:
  std::vector<std::string> mountPoints;
  std::vector<std::string> folders;
  // Compares the whole text, so a path with a final slash or in another spelling would not match;
  // the tests list the paths without one.
  bool isMountPoint(const std::string& path) const override {
    return std::find(mountPoints.begin(), mountPoints.end(), path) != mountPoints.end();
  }
  bool isFolder(const std::string& path) const override {
    return std::find(folders.begin(), folders.end(), path) != folders.end();
  }
  // An HFS path such as "USB Stick:photos" names the volume but not the user whose media folder
  // holds it. These names let the conversion try /media/ann and /media/bob in turn.
  std::vector<std::string> mediaUsers() const override { return {"ann", "bob"}; }
};

// The test framework makes a new fixture for each test, so the tests do not see each other's
// files.
class FileReferences : public ::testing::Test {
 protected:
  TemporaryTree tree;
};

// ---------------------------------------------------------------------------
// URLFrom:

TEST_F(FileReferences, URLFromTakesEveryKindOfReference) {
  std::string home = platform::homeFolder();
  std::string file = tree.file("notes.txt", "hello");
  std::string folder = tree.folder("Some Folder");
  std::string hfsFolder = stringOf(TVQFord::HFSPathFromURL(Url::fileUrlWithPath(folder)));
  // Stops the test here if the colon is missing, because the table below uses this text as the
  // folder's HFS path.
  ASSERT_EQ(hfsFolder.back(), ':');

  // For POSIX strings the disk decides about the final slash: the home folder and "Some Folder"
  // get one, while the file and the name that does not exist get none. In the alias row, field 18
  // is the path and field 19 the mount point it is joined to.
  struct Case {
    const char* what;
    Value reference;
    std::string expected;
  } cases[] = {
      {"tilde", Value::string("~"), fileUrlText(home, true)},
      {"tilde and a name", Value::string("~/Quorlane-no-such"), fileUrlText(home + "/Quorlane-no-such", false)},
      {"root", Value::string("/"), "file:///"},
      {"POSIX path of a file", Value::string(file), fileUrlText(file, false)},
      {"POSIX path of a folder", Value::string(folder), fileUrlText(folder, true)},
      {"HFS path of a folder, with its colon", Value::string(hfsFolder), fileUrlText(folder, true)},
      {"file descriptor", descriptorOf(kTypeFileUrl, fileUrlText(file, false)), fileUrlText(file, false)},
      {"alias record", AliasRecordWriter().field(18, file).field(19, "/").descriptor(), fileUrlText(file, false)},
  };
  for (const Case& c : cases) EXPECT_EQ(urlText(TVQFord::URLFrom(c.reference)), c.expected) << c.what;
}

TEST_F(FileReferences, URLFromGivesBackAnyUrlItself) {
  Value web = Url::withString("https://example.org/a?b");
  Value file = Url::fileUrlWithPath(tree.root());
  // Asks for the same object, since an equal copy would pass a plain comparison.
  EXPECT_TRUE(TVQFord::URLFrom(web).isSameObject(web));
  EXPECT_TRUE(TVQFord::URLFrom(file).isSameObject(file));
}

TEST_F(FileReferences, URLFromGivesNoValueForOtherKinds) {
  // Eight bytes make a date descriptor of the right length, so it is turned down for its type and
  // not for a bad size. The text descriptor in the table holds a usable path, "/tmp", and is
  // turned down for its type as well.
  std::uint8_t ldt[8] = {};
  Value cases[] = {
      Value(),
      Value::null(),
      Value::integer(3),
      Value::boolean(true),
      makeList({Value::string("/")}),
      Value::descriptor(kTypeLongDateTime, ldt),
      descriptorOf(fourCharCode("utf8"), "/tmp"),
      Value::data(ldt),
      Value::string(""),
  };
  for (const Value& c : cases) EXPECT_TRUE(TVQFord::URLFrom(c).isNothing()) << toString(c.kind());
}

TEST_F(FileReferences, URLFromOfAFileDescriptorAgreesWithFordingOut) {
  Value descriptor = descriptorOf(kTypeFileUrl, "file:///tmp/a%20b.txt");
  EXPECT_EQ(TVQFord::URLFrom(descriptor), TVQFord::fordOut(descriptor));
  // The comparison above would also hold if both calls gave no value, so this one pins the result.
  EXPECT_EQ(urlText(TVQFord::URLFrom(descriptor)), "file:///tmp/a%20b.txt");
}

// The escapes of a URL's path, at its very end and its very start, name
// the bytes they stand for; a URL with a broken escape is no URL at all.
TEST_F(FileReferences, EscapesInAUrlPathNameTheirBytes) {
  // The rows put the escape last, first and alone in a name. "%2541" shows that decoding happens
  // once: "%25" becomes "%", and the "41" after it stays text. The row with the zero byte gives
  // its length, 14, because a plain literal would end at that byte.
  struct Case {
    const char* url;
    std::optional<std::string> hfs;  // nothing: not a URL
  } cases[] = {
      {"file:///tmp/a%41", "Startup:tmp:aA"},
      {"file:///tmp/%41", "Startup:tmp:A"},
      {"file:///%41", "Startup:A"},
      {"file:///tmp/a%4a", "Startup:tmp:aJ"},
      {"file:///tmp/a%4A", "Startup:tmp:aJ"},
      {"file:///tmp/a%2541", "Startup:tmp:a%41"},
      {"file:///tmp/caf%C3%A9", "Startup:tmp:caf\xC3\xA9"},
      // A byte that is not UTF-8 reads as the lone surrogate U+DC00 + byte.
      {"file:///tmp/caf%e9", "Startup:tmp:caf\xED\xB3\xA9"},
      {"file:///tmp/a%00", std::string("Startup:tmp:a\0", 14)},
      {"file:///tmp/a%4", std::nullopt},
      {"file:///tmp/a%", std::nullopt},
      {"file:///tmp/a%zz", std::nullopt},
      {"file:///tmp/a%4z", std::nullopt},
      {"file:///tmp/a%%41", std::nullopt},
  };
  for (const Case& c : cases) {
    Value url = Url::withString(c.url);
    // The same text also goes in as descriptor bytes, and both ways must accept and refuse the
    // same URLs.
    Value viaDescriptor = TVQFord::URLFrom(descriptorOf(kTypeFileUrl, c.url));
    if (!c.hfs) {
      EXPECT_TRUE(url.isNothing()) << c.url;
      EXPECT_TRUE(viaDescriptor.isNothing()) << c.url;
      // Leaves before the optional is read below, which must hold a value there.
      continue;
    }
    EXPECT_EQ(stringOf(TVQFord::HFSPathFromURL(url)), *c.hfs) << c.url;
    EXPECT_EQ(stringOf(TVQFord::HFSPathFromURL(viaDescriptor)), *c.hfs) << c.url;
  }
}

// The decoder itself, on views that end right before more hex digits, so
// that reading one byte too far, or stopping one byte short, shows.
TEST(PercentDecoding, EscapesDecodeUpToTheLastByteAndNoFurther) {
  // Unlike Url::withString, the decoder refuses nothing: an incomplete or non-hex escape stays as
  // it was. For "a%4A" cut to three bytes the right answer is "a%4", while a decoder that looked
  // one byte further would give "aJ".
  struct Case {
    const char* what;
    std::string buffer;
    std::size_t length;  // of the view handed over
    std::string expected;
  } cases[] = {
      {"escape is the whole text", "%41", 3, "A"},
      {"escape at the end", "ab%41", 5, "abA"},
      {"escape at the start", "%41b", 4, "Ab"},
      {"two escapes, the last at the end", "%41%42", 6, "AB"},
      {"lower-case hex", "%4a%ff", 6, "J\xFF"},
      {"upper-case hex", "%4A%FF", 6, "J\xFF"},
      {"zero byte", "a%00", 4, std::string("a\0", 2)},
      {"one digit, then the end", "a%4A", 3, "a%4"},
      {"percent sign at the end", "a%41", 2, "a%"},
      {"percent sign alone", "%41", 1, "%"},
      {"not hex", "%zz", 3, "%zz"},
      {"second digit not hex", "%4g", 3, "%4g"},
      {"first digit not hex", "%g4", 3, "%g4"},
      {"escaped percent sign is not decoded twice", "%2541", 5, "%41"},
      {"empty", "%41", 0, ""},
  };
  // The view is built from a pointer and a length, so the rest of the buffer stays readable behind
  // it. Reading too far therefore shows as a wrong text and not as a fault.
  for (const Case& c : cases)
    EXPECT_EQ(platform::percentDecode(std::string_view(c.buffer.data(), c.length)), c.expected) << c.what;
}

TEST_F(FileReferences, URLFromReadsAStringWithoutSlashOrTildeAsAnHfsPath) {
  // A relative POSIX path is one HFS name: its slashes are colons on disk.
  Value relative = Value::string("docs/a.txt");
  EXPECT_EQ(TVQFord::URLFrom(relative), TVQFord::TVQ_fordURLFromHFSPath(relative));
  // Pins the text, since two missing values would also be equal above. The expected side starts
  // from the same relative path, so both sides treat it alike.
  EXPECT_EQ(urlText(TVQFord::URLFrom(relative)), fileUrlText("docs:a.txt", false));
}

TEST_F(FileReferences, URLFromExpandsAnotherUsersHomeFolder) {
  // root's home folder is in every password database.
  EXPECT_EQ(urlText(TVQFord::URLFrom(Value::string("~root/x"))), "file:///root/x");
}

// ---------------------------------------------------------------------------
// HFSPathFromURL: and HFSPathFromURL:colonForPackages:

TEST_F(FileReferences, HfsPathsMarkFoldersButNotFilesOrPackages) {
  // Naming the file by a nested path gives the folder "a b" as well, which the next line takes by
  // its path.
  std::string file = tree.file("a b/file.txt", "x");
  std::string folder = tree.path("a b");
  tree.folder("Tool.app/Contents");
  std::string package = tree.path("Tool.app");
  std::string linkToFolder = tree.link("link", folder);
  // Only the path is formed here; nothing is put on disk under that name.
  std::string missing = tree.path("missing");
  // The temporary folder's own names hold no colon.
  std::string rendered = "Startup" + tree.root();
  std::replace(rendered.begin(), rendered.end(), '/', ':');

  // The colon follows what is on disk and not the slash in the URL: the missing item has a slash
  // and gets no colon. A link to a folder counts as a file here. A package is a folder too, but
  // gets its colon only when asked for, while the flag changes nothing for plain folders and
  // files.
  struct Case {
    const char* what;
    Value url;
    bool colonForPackages;
    std::string expected;
  } cases[] = {
      {"folder", Url::fileUrlWithPath(folder), false, rendered + ":a b:"},
      {"file", Url::fileUrlWithPath(file), false, rendered + ":a b:file.txt"},
      {"package", Url::fileUrlWithPath(package), false, rendered + ":Tool.app"},
      {"package, colon asked for", Url::fileUrlWithPath(package), true, rendered + ":Tool.app:"},
      {"folder, colon asked for", Url::fileUrlWithPath(folder), true, rendered + ":a b:"},
      {"file, colon asked for", Url::fileUrlWithPath(file), true, rendered + ":a b:file.txt"},
      {"link to a folder", Url::fileUrlWithPath(linkToFolder, false), false, rendered + ":link"},
      {"nothing there, URL with a slash", Url::withString("file://" + missing + "/"), false, rendered + ":missing"},
      {"root", Url::withString("file:///"), false, "Startup:"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(stringOf(TVQFord::HFSPathFromURL_colonForPackages(c.url, c.colonForPackages)), c.expected) << c.what;
  // The package is the case where the flag matters, so it shows that the short form means false.
  EXPECT_EQ(TVQFord::HFSPathFromURL(Url::fileUrlWithPath(package)),
            TVQFord::HFSPathFromURL_colonForPackages(Url::fileUrlWithPath(package), false));
}

TEST_F(FileReferences, HfsPathOfSomethingElseIsNoValue) {
  // A path string is no value here, although URLFrom takes the same string; this method wants a
  // file URL.
  for (const Value& v : {Value(), Value::string("/tmp"), Url::withString("https://example.org/tmp")})
    EXPECT_TRUE(TVQFord::HFSPathFromURL(v).isNothing()) << toString(v.kind());
}

// Names that are not UTF-8 come back as the same bytes: a byte that is not
// UTF-8 stands as a lone surrogate in the HFS path, and a name that holds
// the bytes of such a surrogate is not taken for the byte it would stand for.
TEST_F(FileReferences, NamesThatAreNotUtf8KeepTheirBytesThroughHfsPaths) {
  // A stray byte b becomes U+DC00 + b: 0xE9 gives U+DCE9, which is ED B3 A9 in this text. A name
  // that already holds ED B3 A9 has its three bytes turned one by one, giving nine bytes, so the
  // two names cannot be mixed up. The cut sequence E2 82 also turns byte by byte.
  struct Case {
    std::string name;  // bytes on disk
    std::string text;  // the name in the HFS path
  } cases[] = {
      {"caf\xE9", "caf\xED\xB3\xA9"},
      {"\xFF\xFE", "\xED\xB3\xBF\xED\xB3\xBE"},
      {"cut \xE2\x82", "cut \xED\xB3\xA2\xED\xB2\x82"},
      {"surrogate bytes \xED\xB3\xA9", "surrogate bytes \xED\xB3\xAD\xED\xB2\xB3\xED\xB2\xA9"},
      {"caf\xC3\xA9", "caf\xC3\xA9"},
  };
  for (const Case& c : cases) {
    std::string folder = tree.folder(c.name);
    std::string file = tree.file(c.name + "/inner", "x");
    for (const std::string& path : {folder, file}) {
      // The URL is made from the raw bytes of the path as escapes, so they reach the conversion as
      // they are on disk.
      Value url = Url::withString(escapedFileUrl(path));
      ASSERT_TRUE(url.isUrl()) << path;
      std::string hfs = stringOf(TVQFord::HFSPathFromURL(url));
      EXPECT_NE(hfs.find(c.text), std::string::npos) << hfs;
      EXPECT_EQ(hfs.find("\xEF\xBF\xBD"), std::string::npos) << hfs;  // no U+FFFD
      // The colon appears for folders that exist, so this also shows that the disk was asked with
      // the raw bytes and not with the surrogates.
      EXPECT_EQ(hfs.back() == ':', path == folder) << hfs;
      Value back = TVQFord::URLFrom(Value::string(hfs));
      ASSERT_TRUE(back.isUrl()) << hfs;
      // The URL made from the HFS text must hold the bytes on disk again, or it would name another
      // file.
      EXPECT_EQ(back.asUrl().path(), path) << hfs;
    }
  }
}

// Zero is left out, since a file name cannot hold it.
TEST(FileNameText, EveryByteComesBack) {
  // Every byte value in every place of a short name.
  for (int b = 1; b < 256; ++b) {
    // The third form puts the byte before a whole two-byte character and a stray byte. For 0xE2,
    // the first byte turns into a surrogate, C3 A9 stays as it is, and the last A9 turns too, so
    // reading must pick up again right after a bad byte.
    for (const std::string& name : {std::string(1, static_cast<char>(b)), "a" + std::string(1, static_cast<char>(b)),
                                    std::string(1, static_cast<char>(b)) + "\xC3\xA9\xA9"}) {
      std::string text = platform::fileNameText(name);
      EXPECT_EQ(platform::fileNameBytes(text), name) << b;
      EXPECT_TRUE(Value::string(text).asString() == text) << b;  // well-formed: kept as it is
    }
  }
  // The first sequence is a valid four-byte character and stays. The second would be U+110000, one
  // past the end of Unicode, so its four bytes turn into four surrogates.
  EXPECT_EQ(platform::fileNameText("\xF0\x9F\x98\x80 \xF4\x90\x80\x80"),
            "\xF0\x9F\x98\x80 \xED\xB3\xB4\xED\xB2\x90\xED\xB2\x80\xED\xB2\x80");
  EXPECT_EQ(platform::fileNameText("\xC0\xAF"), "\xED\xB3\x80\xED\xB2\xAF");  // an overlong '/'
  // A lone surrogate that stands for no byte keeps its own bytes.
  EXPECT_EQ(platform::fileNameBytes("\xED\xA0\x80\xED\xB1\xBF"), "\xED\xA0\x80\xED\xB1\xBF");
}

TEST_F(FileReferences, HfsPathRoundTripsThroughURLFrom) {
  for (const char* name : {"plain", "with space", "colon:inside", "caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC", "x.app"}) {
    std::string folder = tree.folder(name);
    std::string file = tree.file(std::string(name) + "/inner file", "x");
    for (const std::string& path : {folder, file}) {
      Value url = Url::fileUrlWithPath(path);
      // The colon is asked for so that "x.app" keeps its mark as a folder; without it the URL made
      // from the HFS path would lose its final slash. "colon:inside" has its colon turned into a
      // slash and back.
      Value hfs = TVQFord::HFSPathFromURL_colonForPackages(url, true);
      EXPECT_EQ(urlText(TVQFord::URLFrom(hfs)), urlText(url)) << stringOf(hfs);
    }
  }
}

// ---------------------------------------------------------------------------
// TVQ_fordURLFromHFSPath:

TEST_F(FileReferences, AFinalColonMarksAFolder) {
  Value folder = TVQFord::TVQ_fordURLFromHFSPath(Value::string("Startup:tmp:"));
  // The disk is not asked here: /tmp is a folder, but without the final colon the URL gets no
  // slash.
  Value plain = TVQFord::TVQ_fordURLFromHFSPath(Value::string("Startup:tmp"));
  EXPECT_EQ(urlText(folder), "file:///tmp/");
  EXPECT_EQ(urlText(plain), "file:///tmp");
  EXPECT_TRUE(TVQFord::TVQ_fordURLFromHFSPath(Value::string("")).isNothing());
  EXPECT_TRUE(TVQFord::TVQ_fordURLFromHFSPath(Value::integer(1)).isNothing());
}

// ---------------------------------------------------------------------------
// The HFS conversion itself

TEST(HfsPaths, VolumesAndNamesInBothDirections) {
  // The layout is made up, so the results do not depend on what the machine has mounted.
  FakeVolumes volumes;
  volumes.mountPoints = {"/media/bob/USB Stick", "/mnt/data"};
  volumes.folders = {"/Volumes/Backup"};
  // The first name after /Volumes is a volume whether mounted or not. Below /media/bob and /mnt a
  // folder is a volume only if it is a mount point, so "/mnt/data/x" is "data:x" but
  // "/mnt/other/x" stays on Startup. Colons in POSIX names become slashes, as "A:B" becomes "A/B".
  struct Case {
    std::string posix;
    std::string hfs;
  } cases[] = {
      {"/", "Startup"},
      {"/home/ann/a b.txt", "Startup:home:ann:a b.txt"},
      {"/home/ann/a:b", "Startup:home:ann:a/b"},
      {"/home/ann/\xC3\xA9t\xC3\xA9", "Startup:home:ann:\xC3\xA9t\xC3\xA9"},
      {"/Volumes/Backup/x", "Backup:x"},
      {"/Volumes/Backup", "Backup"},
      {"/Volumes/Not Mounted/x", "Not Mounted:x"},
      {"/Volumes/A:B/x", "A/B:x"},
      {"/Volumes", "Startup:Volumes"},
      {"/media/bob/USB Stick/photos", "USB Stick:photos"},
      {"/media/bob", "Startup:media:bob"},
      {"/media/bob/plain folder", "Startup:media:bob:plain folder"},
      {"/mnt/data/x", "data:x"},
      {"/mnt/other/x", "Startup:mnt:other:x"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(platform::hfsPathFromPosixPath(c.posix, volumes).value_or("(none)"), c.hfs) << c.posix;
    // A volume's root is a folder, and an HFS path names a volume only with
    // a colon: HFSPathFromURL: adds it.
    bool volumeRoot = c.hfs.find(':') == std::string::npos;
    std::optional<PosixTarget> back = platform::posixPathFromHfsPath(volumeRoot ? c.hfs + ":" : c.hfs, volumes);
    ASSERT_TRUE(back) << c.hfs;
    EXPECT_EQ(back->path, c.posix) << c.hfs;
    EXPECT_EQ(back->isFolder, volumeRoot) << c.hfs;
  }
}

// The layout is asked about the bytes on disk, while HFS paths, and the
// POSIX paths made of them, are text.
TEST(HfsPaths, AVolumeNameThatIsNotUtf8) {
  FakeVolumes volumes;
  volumes.mountPoints = {"/media/bob/Stick\xE9"};
  std::optional<std::string> hfs = platform::hfsPathFromPosixPath("/media/bob/Stick\xE9/x", volumes);
  EXPECT_EQ(hfs.value_or("(none)"), "Stick\xED\xB3\xA9:x");
  // To find the mount point again, the surrogate in the volume name has to become the byte 0xE9
  // before the layout is asked.
  std::optional<PosixTarget> back = platform::posixPathFromHfsPath("Stick\xED\xB3\xA9:x", volumes);
  ASSERT_TRUE(back);
  EXPECT_EQ(platform::fileNameBytes(back->path), "/media/bob/Stick\xE9/x");
}

// Empty parts and "." are dropped, so "//tmp//./x/" leaves "tmp" and "x". A relative or empty path
// gives nothing, since no volume can be told from it.
TEST(HfsPaths, ExtraSlashesAndDotsNameNothing) {
  FakeVolumes volumes;
  EXPECT_EQ(platform::hfsPathFromPosixPath("//tmp//./x/", volumes).value_or(""), "Startup:tmp:x");
  EXPECT_FALSE(platform::hfsPathFromPosixPath("relative/x", volumes));
  EXPECT_FALSE(platform::hfsPathFromPosixPath("", volumes));
}

TEST(HfsPaths, RelativeAndOddHfsPaths) {
  FakeVolumes volumes;
  // A leading colon, or no colon at all, makes the path relative. An empty part between colons
  // means one folder up, and the ".." stays in the result: "Startup:a::b" is "/a/../b". "Vol:" is
  // not mounted here and falls back to /Volumes. A lone colon is the current folder, yet is not
  // marked as one.
  struct Case {
    const char* hfs;
    std::optional<std::string> path;
    bool folder;
  } cases[] = {
      {"name", "name", false},
      {":a:b", "a/b", false},
      {":a:b:", "a/b", true},
      {"::up", "../up", false},
      {"Vol:", "/Volumes/Vol", true},
      {"Startup:", "/", true},
      {"Startup:a::b", "/a/../b", false},
      {"a/b", "a:b", false},
      {"", std::nullopt, false},
      {":", ".", false},
  };
  for (const Case& c : cases) {
    std::optional<PosixTarget> target = platform::posixPathFromHfsPath(c.hfs, volumes);
    // Compares whether there is a result before looking into it; the line below then leaves the
    // rows where both sides have none.
    ASSERT_EQ(target.has_value(), c.path.has_value()) << c.hfs;
    if (!target) continue;
    EXPECT_EQ(target->path, *c.path) << c.hfs;
    EXPECT_EQ(target->isFolder, c.folder) << c.hfs;
  }
}

// What counts is the text after the last dot, with a name before it. "app" has no dot, ".app" has
// nothing before the dot, and "Tool.app." has nothing after it.
TEST(HfsPaths, PackageExtensionsIgnoreCase) {
  EXPECT_TRUE(platform::hasPackageExtension("Tool.app"));
  EXPECT_TRUE(platform::hasPackageExtension("Kit.FRAMEWORK"));
  EXPECT_TRUE(platform::hasPackageExtension("a.b.bundle"));
  EXPECT_FALSE(platform::hasPackageExtension("app"));
  EXPECT_FALSE(platform::hasPackageExtension(".app"));
  EXPECT_FALSE(platform::hasPackageExtension("notes.txt"));
  EXPECT_FALSE(platform::hasPackageExtension("Tool.app."));
}

// ---------------------------------------------------------------------------
// Alias records

TEST(AliasRecords, PathFieldsNameTheTarget) {
  FakeVolumes volumes;
  volumes.folders = {"/Volumes/Disk"};
  // Tag 18 is the path inside the volume and tag 19 the mount point put before it, so "/photos"
  // and "/media/ann/Cam" give "/media/ann/Cam/photos". The HFS path in tag 2 counts when there is
  // no tag 18. The five bytes under tag 14 make the reader step over a padding byte; if it did
  // not, it would read the next tag one byte off.
  struct Case {
    const char* what;
    std::vector<std::uint8_t> record;
    std::string path;
    bool folder;
  } cases[] = {
      {"POSIX path on the startup volume", AliasRecordWriter().field(18, "/home/ann/a.txt").field(19, "/").bytes(),
       "/home/ann/a.txt", false},
      {"POSIX path inside a mounted volume",
       AliasRecordWriter(1).field(18, "/photos").field(19, "/media/ann/Cam").bytes(), "/media/ann/Cam/photos", true},
      {"POSIX path without a mount point", AliasRecordWriter().field(18, "/etc/hosts").bytes(), "/etc/hosts", false},
      {"POSIX path wins over the HFS path",
       AliasRecordWriter().field(2, "Disk:other").field(18, "/etc/hosts").field(19, "/").bytes(), "/etc/hosts", false},
      {"HFS path only, Roman 8-bit encoding", AliasRecordWriter().field(2, "Disk:caf\x8E.txt").bytes(),
       "/Volumes/Disk/caf\xC3\xA9.txt", false},
      {"HFS path of a folder", AliasRecordWriter(1).field(2, "Startup:tmp:").bytes(), "/tmp", true},
      {"unknown tags are skipped", AliasRecordWriter().field(0, "odd").field(14, "abcde").field(18, "/x").bytes(), "/x",
       false},
      {"no end tag", AliasRecordWriter().field(18, "/x").bytes(false), "/x", false},
      {"zero byte counted in the length", AliasRecordWriter().field(18, std::string("/x\0", 3)).bytes(), "/x", false},
  };
  for (const Case& c : cases) {
    // The guard page starts right after the record, so a reader that runs past the end faults,
    // even where its answer would have been right.
    GuardedBytes guarded(c.record);
    std::optional<PosixTarget> target = platform::aliasRecordTarget(guarded.span(), volumes);
    ASSERT_TRUE(target) << c.what;
    EXPECT_EQ(target->path, c.path) << c.what;
    EXPECT_EQ(target->isFolder, c.folder) << c.what;
  }
}

TEST(AliasRecords, MalformedRecordsNameNothingAndAreNotOverread) {
  // This record is 180 bytes long: 150 for the header, 20 for the first field with its padding, 6
  // for the second and 4 for the end tag.
  std::vector<std::uint8_t> good = AliasRecordWriter().field(18, "/home/ann/a.txt").field(19, "/").bytes();
  // Takes the record by value and changes the stated size, leaving the data alone, so the two can
  // be made to disagree.
  auto sized = [](std::vector<std::uint8_t> record, std::size_t size) {
    record[4] = static_cast<std::uint8_t>(size >> 8);
    record[5] = static_cast<std::uint8_t>(size);
    return record;
  };
  std::vector<std::uint8_t> fieldTooLong = good;
  // The length becomes 0xF0, or 240. The data starts at 154 and would end at 394, past the 180
  // bytes there are.
  fieldTooLong[150 + 3] = 0xF0;  // the first field's length, far past the end
  // The first field needs 15 bytes from 154 on and finds 6. The table sets the stated size to 160
  // as well, so the size check passes and the field check has to catch it.
  std::vector<std::uint8_t> truncated(good.begin(), good.begin() + 160);

  struct Case {
    const char* what;
    std::vector<std::uint8_t> record;
  } cases[] = {
      {"empty", {}},
      {"shorter than the header", std::vector<std::uint8_t>(good.begin(), good.begin() + 149)},
      {"size larger than the data", sized(good, good.size() + 2)},
      {"size smaller than the header", sized(good, 100)},
      {"field running past the end", fieldTooLong},
      {"cut inside a field", sized(truncated, truncated.size())},
      {"another version", AliasRecordWriter(0, 3).field(18, "/x").bytes()},
      {"no path fields", AliasRecordWriter().field(0, "parent").bytes()},
      {"POSIX path not UTF-8, no HFS path", AliasRecordWriter().field(18, "/\xFF\xFE").bytes()},
      {"relative HFS path", AliasRecordWriter().field(2, "justaname").bytes()},
  };
  for (const Case& c : cases) {
    GuardedBytes guarded(c.record);
    EXPECT_FALSE(platform::aliasRecordTarget(guarded.span())) << c.what;
    // The same bytes also go in through the descriptor, where a missing target must turn into no
    // value.
    EXPECT_TRUE(TVQFord::TVQ_fordURLFromAlias(Value::descriptor(kTypeAlias, guarded.span())).isNothing()) << c.what;
  }
}

TEST(AliasRecords, FordingOutAnAliasGivesItsFileUrl) {
  // The mount point "/" and the path "/tmp" must join to "/tmp" without a double slash, and kind 1
  // adds the final slash of the URL.
  Value alias = AliasRecordWriter(1).field(18, "/tmp").field(19, "/").descriptor();
  Value out = TVQFord::fordOut(makeList({alias}));
  ASSERT_TRUE(out.isList());
  EXPECT_EQ(urlText(out.asList()[0]), "file:///tmp/");
}

// ---------------------------------------------------------------------------
// Through the host

TEST(FileReferencesHost, URLFromAndHfsPathsEndToEnd) {
  // Arguments after the method name are JSON, so a string brings its own quotes.
  EXPECT_EQ(testing::hostLine({"URLFrom:", "\"/\""}), R"({"$url":"file:///"})");
  EXPECT_EQ(testing::hostLine({"URLFrom:", "\"Startup:tmp:\""}), R"({"$url":"file:///tmp/"})");
  EXPECT_EQ(testing::hostLine({"HFSPathFromURL:", R"({"$url":"file:///tmp/"})"}), R"("Startup:tmp:")");
  EXPECT_EQ(testing::hostLine({"HFSPathFromURL:colonForPackages:", R"({"$url":"file:///"})", "true"}), R"("Startup:")");
  EXPECT_EQ(testing::hostLine({"URLFrom:", "42"}), R"({"$nothing":true})");
  // Escapes at the end of the path, in either case; broken ones are no URL.
  EXPECT_EQ(testing::hostLine({"HFSPathFromURL:", R"({"$url":"file:///tmp/a%41"})"}), R"("Startup:tmp:aA")");
  EXPECT_EQ(testing::hostLine({"HFSPathFromURL:", R"({"$url":"file:///tmp/a%4a"})"}), R"("Startup:tmp:aJ")");
  EXPECT_EQ(testing::hostLine({"HFSPathFromURL:", R"({"$url":"file:///tmp/a%e9"})"}), R"("Startup:tmp:a\udce9")");
  EXPECT_EQ(testing::hostLine({"HFSPathFromURL:", R"({"$url":"file:///tmp/a%00"})"}), R"("Startup:tmp:a\u0000")");
  for (const char* broken : {"file:///tmp/a%4", "file:///tmp/a%", "file:///tmp/a%zz"}) {
    // A broken URL fails while the argument is read: status 2, a message on the error stream and
    // no output. An error from the method itself gives status 1 and an error object, as the next
    // test shows.
    testing::HostResult r = testing::runHost({"HFSPathFromURL:", std::string(R"({"$url":")") + broken + "\"}"});
    EXPECT_EQ(r.status, 2) << broken;
    EXPECT_EQ(r.out, "") << broken;
    EXPECT_NE(r.err.find("not a valid URL"), std::string::npos) << broken << ": " << r.err;
  }
}

// A 'furl' descriptor of a URL, as the host's JSON writes one.
std::string furlJson(const std::string& url) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  // The character must be unsigned: a signed one would be negative from 0x80 on and index before
  // the table. The letter "f", 0x66, gives "66".
  for (unsigned char c : url) {
    hex.push_back(kHex[c >> 4]);
    hex.push_back(kHex[c & 15]);
  }
  return R"({"$descriptor":"furl","data":")" + hex + "\"}";
}

// A path with a zero byte names no file: the C string that the kernel gets
// would end at that byte and reach the file named by what comes before it.
// The tree holds those files, so that reaching them would show.
TEST(FileReferencesHost, APathWithAZeroByteNamesNoFileForAnyOperation) {
  TemporaryTree tree;
  std::string photo = tree.path("photo.jpg");
  // Makes a real image, 3 pixels wide, which the check at the end looks for. The test stops here
  // if the convert command is missing or fails.
  ASSERT_EQ(std::system(("convert -size 3x2 xc:red '" + photo + "' >/dev/null 2>&1").c_str()), 0);
  tree.file("album/inside.txt", "12345");
  auto url = [](const std::string& text) { return R"({"$url":")" + text + "\"}"; };
  // Cut at the zero byte, this path would be that of the image just made, and its size and pixels
  // would show in the output.
  std::string photoUrl = url("file://" + photo + "%00.txt");
  std::string albumUrl = url("file://" + tree.path("album") + "%00x/");
  // Opens the JSON quote but does not close it; the expected texts below add their own ending and
  // the closing quote.
  std::string hfsAlbum = "\"Startup" + tree.path("album");
  std::replace(hfsAlbum.begin(), hfsAlbum.end(), '/', ':');
  const std::string noSuchFile =
      R"({"$error":{"domain":"TVQErrorDomain","code":-10000,"message":"No such file found."}})";

  // Image calls end with status 1 and the error object. The information and size calls succeed
  // with an empty record, and the folder totals with two zeros. In the last row a lookup that
  // stopped at the zero byte would find root, so the path must come back with its "~root" in
  // place.
  struct Case {
    const char* what;
    std::vector<std::string> arguments;
    int status;
    std::string out;
  } cases[] = {
      {"image by URL", {"metadataFromImage:error:", photoUrl}, 1, noSuchFile},
      {"image by POSIX path", {"metadataFromImage:error:", "\"" + photo + "\\u0000.txt\""}, 1, noSuchFile},
      {"image by file descriptor",
       {"metadataFromImage:error:", furlJson("file://" + photo + "%00.txt")},
       1,
       noSuchFile},
      {"file information", {"infoForFile:", photoUrl}, 0, "{}"},
      {"file sizes", {"sizeInfoForFile:", photoUrl}, 0, "{}"},
      {"folder sizes", {"sizeInfoForFile:", albumUrl}, 0, "{}"},
      {"folder totals",
       {"TVQ_folderSizeOfURL:", albumUrl},
       0,
       R"({"NSURLTotalFileSizeKey":0,"NSURLTotalFileAllocatedSizeKey":0})"},
      // Names nothing on disk, so no colon marks it as a folder.
      {"HFS path", {"HFSPathFromURL:", albumUrl}, 0, hfsAlbum + "\\u0000x\""},
      {"HFS path, colon for packages",
       {"HFSPathFromURL:colonForPackages:", albumUrl, "true"},
       0,
       hfsAlbum + "\\u0000x\""},
      // An unknown user ("root" and more) leaves the path as it is.
      {"home folder of a user",
       {"URLFrom:", R"("~root\u0000x/file")"},
       0,
       url(std::string(Url::fileUrlWithPath(std::string("~root\0x/file", 12)).asUrl().absoluteString()))},
  };
  for (const Case& c : cases) {
    testing::HostResult r = testing::runHost(c.arguments);
    // The host ends its output with a newline, which the expected texts leave out.
    if (!r.out.empty() && r.out.back() == '\n') r.out.pop_back();
    EXPECT_EQ(r.status, c.status) << c.what << ": " << r.err;
    EXPECT_EQ(r.out, c.out) << c.what;
  }
  // The files are there: without the zero byte and what follows it, each
  // call finds them.
  EXPECT_NE(testing::hostLine({"metadataFromImage:error:", url("file://" + photo)}).find("\"PixelWidth\":3"),
            std::string::npos);
  // The final colon shows that the folder was found this time.
  EXPECT_EQ(testing::hostLine({"HFSPathFromURL:", url("file://" + tree.path("album"))}), hfsAlbum + ":\"");
  EXPECT_NE(testing::hostLine({"sizeInfoForFile:", url("file://" + tree.path("album"))}).find("\"totalFileSize\":5"),
            std::string::npos);
}

}  // namespace
}  // namespace quorlane
