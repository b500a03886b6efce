// File information and sizes on a temporary tree, checked against what
// `stat` and `find` report for the same files.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include "host_runner.h"
#include "platform/file_paths.h"
#include "platform/file_system.h"
#include "platform/folder_totals.h"
#include "platform/mime_database.h"
#include "quorlane/TVQFord.h"
#include "temporary_tree.h"

namespace quorlane {
namespace {

using testing::escapedFileUrl;
using testing::TemporaryTree;

// The descriptions expected below are the database's own English wording:
// the suite runs with no language chosen, whatever the caller's. (GIO reads
// LANGUAGE first, even where LC_ALL names another language.)
[[maybe_unused]] const bool kNoLanguageChosen = [] {
  // The lambda runs while the namespace's objects are initialised, before main starts a test, so
  // the first description looked up already comes in English. Commands started through popen
  // inherit the same environment.
  for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES"}) unsetenv(name);
  setenv("LANG", "C", 1);
  return true;
}();

// Standard output of a shell command line.
std::string shell(const std::string& command) {
  // A command that can't be started and one that prints nothing both give an empty string, and the
  // exit status is dropped. The checks for missing tools rely on this: empty output of `command
  // -v` means skip.
  std::string out;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    pclose(pipe);
  }
  return out;
}

// Wraps a path in single quotes, inside which the shell expands nothing. A quote in the path
// closes the quoting, adds an escaped quote and opens it again: a'b becomes 'a'\''b'.
std::string quoted(const std::string& path) {
  std::string out = "'";
  for (char c : path) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// The sums that find gives for everything below a folder: sizes, and
// allocated blocks × 512.
std::pair<std::uint64_t, std::uint64_t> findSums(const std::string& root) {
  // The folder itself and its subfolders are left out, while a symbolic link counts with its own
  // size because find does not follow it. Names are not printed, so a name with spaces or line
  // breaks can't upset the parsing below.
  std::istringstream lines(shell("find " + quoted(root) + " -mindepth 1 ! -type d -printf '%s %b\\n'"));
  std::uint64_t size = 0, blocks = 0, s, b;
  // Ends when the output does. For a tree without files find prints nothing, and both sums stay 0.
  while (lines >> s >> b) {
    size += s;
    blocks += b;
  }
  return {size, blocks * 512};
}

struct StatFacts {
  double accessed, modified, changed, born;
  std::int64_t size, blocks, links;
};

StatFacts statOf(const std::string& path) {
  // The order of the format letters must match the order of extraction below. stat describes a
  // link itself, not its target, and gives 0 as the birth time where the file system has none. If
  // stat fails there is nothing to read and the fields stay zero.
  std::istringstream in(shell("stat -c '%.9X %.9Y %.9Z %.9W %s %b %h' " + quoted(path)));
  StatFacts f{};
  in >> f.accessed >> f.modified >> f.changed >> f.born >> f.size >> f.blocks >> f.links;
  return f;
}

// Lets the helpers below ask any value for a key: what is not a record acts as one without
// entries. The empty record is static because the function returns a reference, which must outlive
// the call.
const Record& recordOf(const Value& v) {
  static const Value empty = RecordBuilder().build();
  return v.isRecord() ? v.asRecord() : empty.asRecord();
}

// As a set the keys compare without regard to their order in the record.
std::set<std::string> keysOf(const Value& v) {
  std::set<std::string> keys;
  for (const Record::Entry& e : recordOf(v)) keys.insert(std::string(e.key.asString()));
  return keys;
}

// Dates in a Value count from another epoch, so the offset is added to make them comparable with
// stat's seconds. The value must be a date, since its kind isn't checked here.
double unixTime(const Value& date) { return date.asDate().absoluteTime + kUnixToAbsoluteTime; }

// Has three outcomes: true, false, or nothing when the key is missing or holds something other
// than a boolean. Nothing equals neither true nor false in the comparisons below, so an absent
// flag can't pass for a false one, nor the number 1 for true.
std::optional<bool> flag(const Value& info, const char* key) {
  auto n = recordOf(info).find(key).ifNumber();
  if (!n || !n->isBoolean()) return std::nullopt;
  return n->boolValue();
}

// Gives -1 for a missing key or a number that is not an integer. The sizes and link counts read
// through it are not negative, so -1 fails the comparison, and a reported 0 stays distinct from no
// entry.
std::int64_t integerAt(const Value& info, const char* key) {
  auto n = recordOf(info).find(key).ifNumber();
  return n && n->isInteger() ? n->integerValue() : -1;
}

// A missing key or a value of another kind reads as "(none)", which then shows in the failure
// message.
std::string stringAt(const Value& info, const char* key) {
  Value value = recordOf(info).find(key);  // a short string lives in the handle itself
  auto s = value.ifString();
  return s ? std::string(*s) : "(none)";
}

// The keys a record may hold, not those it must hold: the test below checks that no other key
// turns up, and some of these are absent on Linux.
const std::set<std::string> kAttributeKeys = {
    "attributeModificationDate",
    "contentAccessDate",
    "contentModificationDate",
    "creationDate",
    "fileResourceType",
    "hasHiddenExtension",
    "isDirectory",
    "isExcludedFromBackup",
    "isExecutable",
    "isHidden",
    "isPackage",
    "isReadable",
    "isRegularFile",
    "isSymbolicLink",
    "isSystemImmutable",
    "isUserImmutable",
    "isWritable",
    "labelColor",
    "labelNumber",
    "linkCount",
    "localizedLabel",
    "localizedName",
    "localizedTypeDescription",
    "name",
    "parentDirectoryURL",
    "path",
    "tagNames",
    "isAliasFile",
};

// GoogleTest builds a new fixture object for each test, so each starts with its own tree and file
// names can be reused between tests.
class FileInformation : public ::testing::Test {
 protected:
  TemporaryTree tree;
};

// ---------------------------------------------------------------------------
// infoForFile:

TEST_F(FileInformation, AFilesAttributesAgreeWithStat) {
  std::string file = tree.file("report.txt", "some text\n");
  Value info = TVQFord::infoForFile(Value::string(file));
  StatFacts facts = statOf(file);

  // A key outside the known set fails here, so a new entry in the record has to be added to
  // kAttributeKeys as well.
  for (const std::string& key : keysOf(info)) EXPECT_TRUE(kAttributeKeys.count(key)) << key;
  struct DateCase {
    const char* key;
    double expected;
  } dates[] = {
      {"contentAccessDate", facts.accessed},
      {"contentModificationDate", facts.modified},
      {"attributeModificationDate", facts.changed},
  };
  // The assertion on the kind comes first because unixTime takes it for granted that it is given a
  // date.
  for (const DateCase& d : dates) {
    Value date = recordOf(info).find(d.key);
    ASSERT_TRUE(date.isDate()) << d.key;
    EXPECT_NEAR(unixTime(date), d.expected, 1e-6) << d.key;
  }
  // Where the file system keeps a creation date it is stat's; where it only
  // reports the epoch, there is none (not a date in 1970).
  if (recordOf(info).lookup("creationDate") != nullptr) {
    // Compared with stat only when the key is present. The second check rejects 0, which stat
    // would also report for an unknown birth time, so agreement on the epoch is not enough to
    // pass.
    EXPECT_NEAR(unixTime(recordOf(info).find("creationDate")), facts.born, 1e-6);
    EXPECT_NE(unixTime(recordOf(info).find("creationDate")), 0);
  }
  EXPECT_EQ(integerAt(info, "linkCount"), facts.links);
  EXPECT_EQ(stringAt(info, "name"), "report.txt");
  EXPECT_EQ(stringAt(info, "localizedName"), "report.txt");
  EXPECT_EQ(stringAt(info, "path"), file);
  EXPECT_EQ(stringAt(info, "fileResourceType"), "NSURLFileResourceTypeRegular");
  EXPECT_EQ(stringAt(info, "localizedTypeDescription"), "plain text document");
  Value parent = recordOf(info).find("parentDirectoryURL");
  ASSERT_TRUE(parent.isUrl());
  EXPECT_EQ(parent, Url::fileUrlWithPath(tree.root(), true));
  // Facts Linux does not keep are left out, not made up.
  for (const char* key :
       {"hasHiddenExtension", "isExcludedFromBackup", "isUserImmutable", "labelColor", "labelNumber", "localizedLabel"})
    EXPECT_EQ(recordOf(info).lookup(key), nullptr) << key;
}

TEST_F(FileInformation, FlagsTellFilesFoldersPackagesLinksAndHiddenItems) {
  std::string file = tree.file("plain.txt", "x");
  std::string folder = tree.folder("folder");
  tree.file("Tool.app/Contents/Info.plist", "<plist/>");
  std::string package = tree.path("Tool.app");
  std::string hidden = tree.file(".secret", "x");
  std::string listed = tree.file("listed.txt", "x");
  // A file named .hidden lists names, one to a line, that are to be treated as hidden without a
  // leading dot. listed.txt is hidden that way, and the line "other" matches nothing in this tree.
  tree.file(".hidden", "other\nlisted.txt\n");
  std::string link = tree.link("link", "plain.txt");
  std::string script = tree.file("run.sh", "#!/bin/sh\n");
  // The execute bits are what set run.sh apart: plain.txt, which is left without them, is expected
  // not to be executable.
  chmod(script.c_str(), 0755);

  // The six booleans in the rows follow the order of this declaration. Folders are expected to be
  // executable, as that permission means they can be entered, and a package counts as a directory
  // too.
  struct Case {
    std::string path;
    bool directory, regular, symbolicLink, package, hidden, executable;
    const char* type;
    const char* description;
  } cases[] = {
      {file, false, true, false, false, false, false, "NSURLFileResourceTypeRegular", "plain text document"},
      {folder, true, false, false, false, false, true, "NSURLFileResourceTypeDirectory", "folder"},
      {package, true, false, false, true, false, true, "NSURLFileResourceTypeDirectory", "folder"},
      {hidden, false, true, false, false, true, false, "NSURLFileResourceTypeRegular", nullptr},
      {listed, false, true, false, false, true, false, "NSURLFileResourceTypeRegular", "plain text document"},
      // What a link lets the user do is what its target does.
      {link, false, false, true, false, false, false, "NSURLFileResourceTypeSymbolicLink", "symbolic link"},
      {script, false, true, false, false, false, true, "NSURLFileResourceTypeRegular", nullptr},
  };
  for (const Case& c : cases) {
    Value info = TVQFord::infoForFile(Value::string(c.path));
    EXPECT_EQ(flag(info, "isDirectory"), c.directory) << c.path;
    EXPECT_EQ(flag(info, "isRegularFile"), c.regular) << c.path;
    EXPECT_EQ(flag(info, "isSymbolicLink"), c.symbolicLink) << c.path;
    // The alias flag is expected to follow the symbolic link flag, so it is compared with the same
    // column.
    EXPECT_EQ(flag(info, "isAliasFile"), c.symbolicLink) << c.path;
    EXPECT_EQ(flag(info, "isPackage"), c.package) << c.path;
    EXPECT_EQ(flag(info, "isHidden"), c.hidden) << c.path;
    EXPECT_EQ(flag(info, "isExecutable"), c.executable) << c.path;
    EXPECT_EQ(flag(info, "isReadable"), true) << c.path;
    EXPECT_EQ(flag(info, "isWritable"), true) << c.path;
    EXPECT_EQ(stringAt(info, "fileResourceType"), c.type) << c.path;
    // A null description marks a row whose wording is not checked, here the names .secret and
    // run.sh.
    if (c.description) {
      EXPECT_EQ(stringAt(info, "localizedTypeDescription"), c.description) << c.path;
    }
  }
}

// The content type that `gio info` reports (what file managers show), without
// following links; empty when there is no gio command.
std::string gioContentType(const std::string& path) {
  // The request is limited to one attribute, and sed prints that line alone without its label.
  // Errors go to /dev/null, so a failure ends as an empty string. The trailing line break is
  // stripped below so that the type compares equal to contentTypeOf's result.
  std::string type = shell("gio info -n -a standard::content-type " + quoted(path) +
                           " 2>/dev/null | sed -n 's/^ *standard::content-type: //p'");
  while (!type.empty() && (type.back() == '\n' || type.back() == ' ')) type.pop_back();
  return type;
}

// Types as the desktop decides them: by name where the name settles it
// (even against the content), else by the first bytes; the inode types for
// what is not a regular file. Each agrees with `gio info`, and the
// description is GIO's description of that type.
TEST_F(FileInformation, TypesAndDescriptionsAgreeWithGio) {
  if (shell("command -v gio").empty()) GTEST_SKIP() << "no gio command on this machine to compare with";
  // The length is given because the data holds zero bytes, at which a plain C string would end: 8
  // bytes of PNG signature, 4 of chunk length and 4 of chunk name make 16.
  const std::string png("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
  // The files are made while the rows are initialised, from top to bottom, so picture.png exists
  // before the link to it and the whole tree is in place before the loop starts.
  struct Case {
    const char* name;
    std::string path;
    const char* description;
  } cases[] = {
      {"text by name", tree.file("report.txt", "some text\n"), "plain text document"},
      {"PNG by name", tree.file("picture.png", png), "PNG image"},
      {"PNG by content", tree.file("picture-without-extension", png), "PNG image"},
      {"PDF by content", tree.file("scan", "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n"), "PDF document"},
      {"text by content", tree.file("notes", "just words\n"), "plain text document"},
      {"the name wins over the content", tree.file("not-really.png", "just words\n"), "PNG image"},
      {"empty file", tree.file("empty", ""), "plain text document"},
      {"binary content", tree.file("blob", std::string("\x01\x02\x00\x03", 4)), "unknown"},
      {"extension in capitals", tree.file("page.HTML", "<html></html>"), "HTML document"},
      // Both patterns match either name without case; the name's own case
      // decides.
      {"lower-case .c", tree.file("small.c", "int x;\n"), "C source code"},
      {"upper-case .C", tree.file("large.C", "int x;\n"), "C++ source code"},
      {"two extensions", tree.file("archive.tar.gz", "\x1f\x8b\x08"), "Tar archive (gzip-compressed)"},
      {"folder", tree.folder("folder"), "folder"},
      {"package", tree.folder("Tool.app"), "folder"},
      {"link, not followed", tree.link("link", "picture.png"), "symbolic link"},
  };
  for (const Case& c : cases) {
    std::string gioType = gioContentType(c.path);
    // Stops the test if gio gave no answer, since the comparisons below would then measure against
    // an empty type.
    ASSERT_FALSE(gioType.empty()) << c.name;
    std::optional<platform::FileStatus> status = platform::fileStatus(c.path);
    ASSERT_TRUE(status) << c.name;
    EXPECT_EQ(platform::contentTypeOf(c.path, *status), gioType) << c.name;
    std::string description = stringAt(TVQFord::infoForFile(Value::string(c.path)), "localizedTypeDescription");
    // Compares in two steps: first with the description looked up for gio's type, then with fixed
    // English wording. Which one fails tells a wrong type or look-up from a database that words
    // the type differently.
    EXPECT_EQ(description, platform::contentTypeDescription(gioType)) << c.name;
    EXPECT_EQ(description, c.description) << c.name;
  }
}

TEST_F(FileInformation, LookingAtAFileLeavesItsAccessDateAlone) {
  // No extension, so the type is read from the content.
  std::string file = tree.file("content-typed", "words\n");
  // The access date is put far before the modification date, which stays at the moment of
  // creation. Under Linux's relatime rule a plain read would update an access date older than the
  // modification date, so a read that leaves traces shows up here.
  timespec times[2] = {{1577836800, 0}, {UTIME_OMIT, 0}};  // accessed 2020-01-01
  ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
  // Two calls are needed: a change made by the first one's read of the content would show in the
  // date that the second one reports.
  Value first = TVQFord::infoForFile(Value::string(file));
  Value second = TVQFord::infoForFile(Value::string(file));
  EXPECT_EQ(stringAt(first, "localizedTypeDescription"), "plain text document");
  EXPECT_NEAR(unixTime(recordOf(second).find("contentAccessDate")), 1577836800, 1e-6);
  EXPECT_NEAR(statOf(file).accessed, 1577836800, 1e-6);
}

TEST_F(FileInformation, TagNamesComeFromTheDesktopsAttribute) {
  std::string tagged = tree.file("tagged.txt", "x");
  std::string untagged = tree.file("untagged.txt", "x");
  // The list has a space after a comma and an empty entry between two commas. The expected three
  // names show that the space is trimmed, the empty entry dropped and the UTF-8 text kept.
  const char tags[] = "Red, Work,,Caf\xC3\xA9";
  // The size leaves out the literal's closing zero byte, which would otherwise be stored as part
  // of the last tag.
  if (setxattr(tagged.c_str(), "user.xdg.tags", tags, sizeof tags - 1, 0) != 0)
    GTEST_SKIP() << "this file system keeps no user attributes";
  Value names = recordOf(TVQFord::infoForFile(Value::string(tagged))).find("tagNames");
  EXPECT_EQ(names, makeList({Value::string("Red"), Value::string("Work"), Value::string("Caf\xC3\xA9")}));
  // Without the attribute the key is absent, rather than present with an empty list.
  EXPECT_EQ(recordOf(TVQFord::infoForFile(Value::string(untagged))).lookup("tagNames"), nullptr);
}

// For "/" there is no last path component to use as a name, so a fixed one is expected, and there
// is no parent folder to report.
TEST_F(FileInformation, TheRootIsTheStartupVolume) {
  Value info = TVQFord::infoForFile(Value::string("/"));
  EXPECT_EQ(stringAt(info, "name"), "Startup");
  EXPECT_EQ(stringAt(info, "path"), "/");
  EXPECT_EQ(flag(info, "isDirectory"), true);
  EXPECT_EQ(recordOf(info).lookup("parentDirectoryURL"), nullptr);
}

TEST_F(FileInformation, EveryKindOfReferenceNamesTheSameFile) {
  // The space in the name must be escaped in the URL and restored on the way back, so a reference
  // that skips either step would miss the file.
  std::string file = tree.file("a b.txt", "x");
  Value url = Url::fileUrlWithPath(file);
  std::string absolute(url.asUrl().absoluteString());
  Value furl =
      Value::descriptor(kTypeFileUrl, {reinterpret_cast<const std::uint8_t*>(absolute.data()), absolute.size()});
  Value hfs = TVQFord::HFSPathFromURL(url);
  Value expected = TVQFord::sizeInfoForFile(Value::string(file));
  // Checked first because the loop compares whole records: if nothing were found, empty records
  // would equal one another and the test would pass without reading a file.
  ASSERT_EQ(integerAt(expected, "fileSize"), 1);
  for (const Value& reference : {url, furl, hfs}) EXPECT_EQ(TVQFord::sizeInfoForFile(reference), expected);
}

TEST_F(FileInformation, NothingToReadGivesAnEmptyRecord) {
  // This file has to exist: a path cut short at a zero byte, as in the last two cases, would then
  // find it and give a filled record instead of an empty one.
  std::string file = tree.file("real.txt", "x");
  // The cases are a missing file, values of kinds that name no file, a web URL, and a zero byte
  // given once escaped in a URL and once raw in a string. The raw one needs its length of 5
  // spelled out, or the literal would end at the zero.
  Value cases[] = {
      Value::string(tree.path("no such file")),
      Value::integer(7),
      RecordBuilder().build(),
      Value(),
      Url::withString("https://example.org/file.txt"),
      // A zero byte ends the C string: it must not reach real.txt.
      Url::withString("file://" + file + "%00.txt"),
      Value::string(file + std::string("\0.txt", 5)),
  };
  for (const Value& c : cases) {
    Value info = TVQFord::infoForFile(c);
    Value sizes = TVQFord::sizeInfoForFile(c);
    ASSERT_TRUE(info.isRecord());
    ASSERT_TRUE(sizes.isRecord());
    EXPECT_TRUE(info.asRecord().empty()) << toString(c.kind());
    EXPECT_TRUE(sizes.asRecord().empty()) << toString(c.kind());
  }
}

// A name that is not UTF-8 is reported as text in which each byte that is
// not UTF-8 is a lone surrogate (U+DC00 + byte): the name, path and URLs
// lead back to the very same file. Each file has a neighbour whose name is
// what a lossy reading would give, and its own size, so that a wrong turn
// shows.
TEST_F(FileInformation, NamesThatAreNotUtf8LeadBackToTheSameFile) {
  // The byte E9 becomes U+DCE9, which is written ED B3 A9 in the expected text. In the third row
  // those three bytes are themselves the name on disk, so each one is converted in turn and the
  // text holds nine bytes for them.
  struct Case {
    std::string name;       // bytes on disk
    std::string text;       // the name as reported
    std::string neighbour;  // where a lossy reading would lead
  } cases[] = {
      {"caf\xE9.txt", "caf\xED\xB3\xA9.txt", "caf\xEF\xBF\xBD.txt"},
      {"\xFF\xFE", "\xED\xB3\xBF\xED\xB3\xBE", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      // Bytes that spell a lone surrogate are not UTF-8 either: each stands
      // for itself, so the name does not read as the byte 0xE9.
      {"raw \xED\xB3\xA9", "raw \xED\xB3\xAD\xED\xB2\xB3\xED\xB2\xA9", "raw \xE9"},
  };
  // Grows by one with each case, giving inner files of 1, 2 and 3 bytes, while the neighbour's
  // file has 100. The size alone therefore tells which folder was reached.
  std::int64_t size = 1;
  for (const Case& c : cases) {
    std::string folder = tree.folder(c.name);
    std::string file = tree.file(c.name + "/inside", std::string(static_cast<std::size_t>(size), 'x'));
    tree.file(c.neighbour + "/inside", std::string(100, 'n'));
    // Both levels are tried: the folder has the odd bytes in its own name, the file has them in
    // the middle of its path.
    for (const std::string& path : {folder, file}) {
      SCOPED_TRACE(path);
      // A string holds text, not bytes: the file is first named by its URL.
      Value byBytes = Url::withString(escapedFileUrl(path));
      Value info = TVQFord::infoForFile(byBytes);
      std::string reportedPath = stringAt(info, "path");
      std::string expectedPath = tree.root() + "/" + c.text + (path == file ? "/inside" : "");
      EXPECT_EQ(reportedPath, expectedPath);
      EXPECT_EQ(stringAt(info, "name"), path == file ? "inside" : c.text);
      EXPECT_EQ(stringAt(info, "localizedName"), stringAt(info, "name"));

      // The reported path, as a string, names the same file again...
      Value again = TVQFord::infoForFile(Value::string(reportedPath));
      EXPECT_EQ(stringAt(again, "path"), reportedPath);
      Value sizes = TVQFord::sizeInfoForFile(Value::string(reportedPath));
      EXPECT_EQ(sizes, TVQFord::sizeInfoForFile(byBytes));
      // A folder reports totals alone, so the key depends on the path. The number is the same for
      // both because the inner file is the one thing in the folder.
      EXPECT_EQ(integerAt(sizes, path == file ? "fileSize" : "totalFileSize"), size);
      // ...and so does its URL.
      Value url = TVQFord::URLFrom(Value::string(reportedPath));
      ASSERT_TRUE(url.isUrl());
      // The URL's path gives back the bytes on disk and not the surrogate text that it was made
      // from.
      EXPECT_EQ(url.asUrl().path(), path);
    }
    // The folder's URL, as the file inside reports it, is the folder's.
    Value parent = recordOf(TVQFord::infoForFile(Url::withString(escapedFileUrl(file)))).find("parentDirectoryURL");
    ASSERT_TRUE(parent.isUrl());
    EXPECT_EQ(parent.asUrl().path(), folder);
    EXPECT_EQ(stringAt(TVQFord::infoForFile(parent), "name"), c.text);
    ++size;
  }
}

// ---------------------------------------------------------------------------
// sizeInfoForFile: and TVQ_folderSizeOfURL:

TEST_F(FileInformation, AFileGivesItsFourSizes) {
  std::string file = tree.file("data.bin", std::string(10000, 'z'));
  StatFacts facts = statOf(file);
  Value sizes = TVQFord::sizeInfoForFile(Value::string(file));
  // The whole key set is compared, so an extra key fails as well as a missing one. A plain file
  // has nothing below it, hence its totals repeat its own two sizes.
  EXPECT_EQ(keysOf(sizes),
            (std::set<std::string>{"fileSize", "fileAllocatedSize", "totalFileSize", "totalFileAllocatedSize"}));
  EXPECT_EQ(integerAt(sizes, "fileSize"), facts.size);
  EXPECT_EQ(integerAt(sizes, "totalFileSize"), facts.size);
  // The allocated size comes from the blocks in use and need not match the length: 10000 bytes in
  // blocks of 4096 would take 12288.
  EXPECT_EQ(integerAt(sizes, "fileAllocatedSize"), facts.blocks * 512);
  EXPECT_EQ(integerAt(sizes, "totalFileAllocatedSize"), facts.blocks * 512);
}

TEST_F(FileInformation, AFoldersTotalsCountEverythingBelowItAsFindDoes) {
  // The tree mixes hidden items, deep nesting, a package, an empty folder and links that loop,
  // point upwards or lead nowhere. A walk that followed links could circle, count files twice or
  // fail, while the right one adds each link's own size.
  tree.file("top.txt", std::string(5000, 'a'));
  tree.file(".hidden-file", std::string(123, 'h'));
  tree.file("sub/deeper/deepest/file", std::string(70000, 'd'));
  tree.file("Tool.app/Contents/bin/tool", std::string(9000, 't'));
  tree.file(".hidden-folder/inside", std::string(77, 'i'));
  tree.folder("empty");
  tree.link("loop-a", "loop-b");
  tree.link("loop-b", "loop-a");
  tree.link("sub/up", "..");
  tree.link("dangling", "nowhere/at/all");

  Value sizes = TVQFord::sizeInfoForFile(Value::string(tree.root()));
  // The two keys for a single file's size must be absent for a folder, which is how a caller can
  // tell the two kinds of answer apart.
  EXPECT_EQ(keysOf(sizes), (std::set<std::string>{"totalFileSize", "totalFileAllocatedSize"}));
  auto [size, allocated] = findSums(tree.root());
  EXPECT_EQ(integerAt(sizes, "totalFileSize"), static_cast<std::int64_t>(size));
  EXPECT_EQ(integerAt(sizes, "totalFileAllocatedSize"), static_cast<std::int64_t>(allocated));
  // The tree holds this much at least; links add their own few bytes.
  EXPECT_GE(integerAt(sizes, "totalFileSize"), 5000 + 123 + 70000 + 9000 + 77);

  // A package is a folder, and takes the same road.
  Value package = TVQFord::sizeInfoForFile(Value::string(tree.path("Tool.app")));
  EXPECT_EQ(keysOf(package), (std::set<std::string>{"totalFileSize", "totalFileAllocatedSize"}));
  EXPECT_EQ(integerAt(package, "totalFileSize"), 9000);
}

// Zero must be reported, not left out: integerAt would turn a missing key into -1. The folder's
// own blocks do not count either.
TEST_F(FileInformation, AnEmptyFolderTotalsZero) {
  Value sizes = TVQFord::sizeInfoForFile(Value::string(tree.folder("nothing here")));
  EXPECT_EQ(integerAt(sizes, "totalFileSize"), 0);
  EXPECT_EQ(integerAt(sizes, "totalFileAllocatedSize"), 0);
}

TEST_F(FileInformation, ATreeDeeperThanTheOpenFolderLimitIsWalkedWhole) {
  // Each level holds the next one and a sibling with a file, so the walk
  // often comes back to folders whose descriptors it had to close.
  std::string relative;
  // Level 0 puts a file of 1 byte under the root, level 1 one of 2 bytes under next/, and so on to
  // 150 bytes at level 149. The sizes add up to 150 × 151 / 2 = 11325, so a level that is missed
  // or counted twice changes the sum.
  for (int level = 0; level < 150; ++level) {
    tree.file(relative + "leaf/f", std::string(static_cast<std::size_t>(level + 1), 'x'));
    relative += "next/";
  }
  Value sizes = TVQFord::sizeInfoForFile(Value::string(tree.root()));
  EXPECT_EQ(integerAt(sizes, "totalFileSize"), 150 * 151 / 2);
  // The number of blocks depends on the file system, so this total is compared with find's instead
  // of a fixed number.
  EXPECT_EQ(integerAt(sizes, "totalFileAllocatedSize"), static_cast<std::int64_t>(findSums(tree.root()).second));
}

TEST_F(FileInformation, UnreadableSubfoldersAreSkipped) {
  if (geteuid() == 0) GTEST_SKIP() << "root reads every folder";
  tree.file("open/a", std::string(100, 'a'));
  tree.file("closed/b", std::string(200, 'b'));
  // With no permissions left the folder can't be listed. Its 200 bytes drop out of the total, and
  // the rest is still counted without the call failing.
  chmod(tree.path("closed").c_str(), 0);
  Value sizes = TVQFord::sizeInfoForFile(Value::string(tree.root()));
  EXPECT_EQ(integerAt(sizes, "totalFileSize"), 100);
}

// Root reads every folder; a child that gives up root for another user
// meets the closed folder as users do.
TEST_F(FileInformation, UnreadableSubfoldersAreSkippedForAnotherUser) {
  if (geteuid() != 0) GTEST_SKIP() << "only root can become another user";
  tree.file("open/a", std::string(100, 'a'));
  tree.file("closed/b", std::string(200, 'b'));
  // The other user must be able to enter the root and list open, so both are widened, and closed
  // stays the one folder that is out of reach.
  chmod(tree.root().c_str(), 0755);
  chmod(tree.path("open").c_str(), 0755);
  chmod(tree.path("closed").c_str(), 0);
  // The child has its own copy of memory after fork, so a failed expectation there would not reach
  // the parent. The child sends its total through the pipe and the parent does the checking.
  int channel[2];
  ASSERT_EQ(pipe(channel), 0);
  pid_t child = fork();
  if (child == 0) {
    long long total = -1;
    // The group is changed first, because once the user is no longer root the process may not
    // change its group any more. If either step fails the total stays -1 and the parent's
    // comparison fails.
    if (setgid(65534) == 0 && setuid(65534) == 0) {
      Value sizes = TVQFord::sizeInfoForFile(Value::string(tree.root()));
      total = integerAt(sizes, "totalFileSize");
    }
    if (write(channel[1], &total, sizeof total) != sizeof total) _exit(1);
    // _exit ends the child without running destructors or flushing copied output buffers, so the
    // fixture and the remaining tests are left to the parent.
    _exit(0);
  }
  // The parent has to close its copy of the writing end. Otherwise a child that died before
  // writing would leave read waiting, as the pipe would still have a possible writer.
  close(channel[1]);
  long long total = -2;
  ASSERT_EQ(read(channel[0], &total, sizeof total), static_cast<ssize_t>(sizeof total));
  close(channel[0]);
  // Collects the ended child so that it does not stay behind as a zombie process.
  waitpid(child, nullptr, 0);
  EXPECT_EQ(total, 100);
}

TEST_F(FileInformation, FolderSizeRecordUsesTheLongKeysAndUnsignedNumbers) {
  tree.file("a", std::string(42, 'a'));
  Value record = TVQFord::TVQ_folderSizeOfURL(Url::fileUrlWithPath(tree.root()));
  ASSERT_TRUE(record.isRecord());
  auto total = record.asRecord().find("NSURLTotalFileSizeKey").ifNumber();
  ASSERT_TRUE(total);
  // The kind is checked apart from the value, since a signed 42 would hold the same number.
  EXPECT_EQ(total->kind(), NumberKind::kUnsigned);
  EXPECT_EQ(total->unsignedIntegerValue(), 42u);
  EXPECT_TRUE(record.asRecord().find("NSURLTotalFileAllocatedSizeKey").isNumber());

  // A file, or nothing at all, holds no items: two zeros. Not a file URL:
  // no value.
  Value ofFile = TVQFord::TVQ_folderSizeOfURL(Url::fileUrlWithPath(tree.path("a")));
  EXPECT_EQ(ofFile.asRecord().find("NSURLTotalFileSizeKey"), Value::unsignedInteger(0));
  // The same string is accepted as a path by sizeInfoForFile, but this method wants a URL and
  // answers with nothing.
  EXPECT_TRUE(TVQFord::TVQ_folderSizeOfURL(Value::string(tree.root())).isNothing());
}

TEST(FolderTotals, ALinkToAFolderIsNotFollowed) {
  TemporaryTree tree;
  tree.file("real/a", std::string(10, 'a'));
  std::string link = tree.link("link", tree.path("real"));
  // The answer is an empty optional for a link and for a missing path alike, which differs from a
  // total of zero.
  EXPECT_FALSE(platform::folderTotals(link));
  EXPECT_FALSE(platform::folderTotals(tree.path("missing")));
  EXPECT_EQ(platform::folderTotals(tree.path("real"))->size, 10u);
}

// The operations keep nothing between calls: many threads at once on one
// tree get what one thread alone gets.
TEST_F(FileInformation, ManyThreadsAtOnceAgreeWithOne) {
  // Spreads 20 files over the folders d0 to d3, five in each, with sizes from 0 to 19 bytes.
  for (int i = 0; i < 20; ++i) tree.file("d" + std::to_string(i % 4) + "/f" + std::to_string(i), std::string(i, 'x'));
  std::string file = tree.file("notes.txt", "words");
  const Value references[] = {Value::string(tree.root()), Value::string(file),
                              TVQFord::HFSPathFromURL(Url::fileUrlWithPath(tree.root()))};
  std::vector<Value> expected;
  // The expected answers are collected before a thread starts. Each reference adds two entries, so
  // for reference i the sizes stand at 2i and the path at 2i + 1, which is how the threads look
  // them up.
  for (const Value& r : references) {
    expected.push_back(TVQFord::sizeInfoForFile(r));
    expected.push_back(TVQFord::infoForFile(r).asRecord().find("path"));
  }
  // Each thread counts in its own slot, so no two write to the same integer and no lock is needed.
  std::vector<int> mismatches(8, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    // The thread number is captured by value because the loop goes on changing t. The rest is
    // captured by reference and stays alive until the threads are joined.
    threads.emplace_back([&, t] {
      for (int round = 0; round < 20; ++round)
        for (std::size_t i = 0; i < std::size(references); ++i) {
          if (!(TVQFord::sizeInfoForFile(references[i]) == expected[2 * i])) ++mismatches[t];
          if (!(TVQFord::infoForFile(references[i]).asRecord().find("path") == expected[2 * i + 1])) ++mismatches[t];
        }
    });
  }
  // Joining comes before the counts are read, so the main thread sees the final numbers.
  // Destroying a thread that was not joined would also end the program.
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < 8; ++t) EXPECT_EQ(mismatches[t], 0) << "thread " << t;
}

// ---------------------------------------------------------------------------
// TVQ_trimNSURLKeysInDictionary:

TEST(TrimKeys, KeysLoseTheirLeadAndEnding) {
  // Text up to and including NSURL goes, even where something stands before it, and so does a
  // closing Key. The URL inside ParentDirectoryURL stays. The next letter is lowered as a whole
  // character, so É becomes é. A key with nothing between the two parts, another ending or another
  // case is left as it is.
  struct Case {
    const char* key;
    const char* expected;
  } cases[] = {
      {"NSURLIsDirectoryKey", "isDirectory"},
      {"NSURLTotalFileSizeKey", "totalFileSize"},
      {"NSURLParentDirectoryURLKey", "parentDirectoryURL"},
      {"NSURLNameKey", "name"},
      {"prefixNSURLNameKey", "name"},
      {"NSURLxKey", "x"},
      {"NSURL\xC3\x89tatKey", "\xC3\xA9tat"},
      {"NSURLKey", "NSURLKey"},
      {"NSURLNameKeys", "NSURLNameKeys"},
      {"nsurlNameKey", "nsurlNameKey"},
      {"plain", "plain"},
  };
  Value payload = makeList({Value::string("carried")});
  for (const Case& c : cases) {
    RecordBuilder in;
    in.set(c.key, payload);
    Value out = TVQFord::TVQ_trimNSURLKeysInDictionary(in.build());
    EXPECT_EQ(keysOf(out), std::set<std::string>{c.expected}) << c.key;
    // Asks for the same object, not just an equal one: trimming renames the key and passes the
    // value on without copying it.
    EXPECT_TRUE(recordOf(out).find(c.expected).isSameObject(payload)) << c.key;
  }
}

TEST(TrimKeys, NoRecordGivesAnEmptyRecord) {
  // A string that looks like a key and an empty list are included to show that the kind of the
  // value decides, not its content.
  for (const Value& v : {Value(), Value::string("NSURLNameKey"), makeList({})}) {
    Value out = TVQFord::TVQ_trimNSURLKeysInDictionary(v);
    ASSERT_TRUE(out.isRecord());
    EXPECT_TRUE(out.asRecord().empty());
  }
  RecordBuilder plain;
  plain.set("a", Value::integer(1));
  plain.set("b", Value::string("x"));
  Value record = plain.build();
  // A record with no key to trim comes back equal to what went in, with its other keys and values
  // kept.
  EXPECT_EQ(TVQFord::TVQ_trimNSURLKeysInDictionary(record), record);
}

// ---------------------------------------------------------------------------
// Through the host

TEST(FileInformationHost, SizesAndInfoEndToEnd) {
  TemporaryTree tree;
  std::string file = tree.file("five", "12345");
  StatFacts facts = statOf(file);
  std::string allocated = std::to_string(facts.blocks * 512);
  // The output is compared as one exact string, so the order of the keys counts too. The path is
  // placed between JSON quotes as it stands, so it must not hold characters that JSON would need
  // escaped.
  EXPECT_EQ(testing::hostLine({"sizeInfoForFile:", "\"" + file + "\""}),
            "{\"fileSize\":5,\"fileAllocatedSize\":" + allocated + ",\"totalFileAllocatedSize\":" + allocated +
                ",\"totalFileSize\":5}");
  // The allocated size is the same as the file's because five is the one file in the tree.
  EXPECT_EQ(testing::hostLine({"sizeInfoForFile:", "\"" + tree.root() + "\""}),
            "{\"totalFileSize\":5,\"totalFileAllocatedSize\":" + allocated + "}");
  EXPECT_EQ(testing::hostLine({"infoForFile:", "\"" + tree.path("none") + "\""}), "{}");
  // The record also holds dates and permissions that vary from run to run, so it is searched for
  // fixed pieces instead of being compared whole.
  std::string info = testing::hostLine({"infoForFile:", "\"" + file + "\""});
  EXPECT_NE(info.find("\"name\":\"five\""), std::string::npos) << info;
  EXPECT_NE(info.find("\"isRegularFile\":true"), std::string::npos) << info;
}

// Builds the JSON form in which the host reads and writes a URL. The text is inserted unescaped,
// so it must already be free of quotes and backslashes, as a percent-escaped URL is.
std::string urlJson(const std::string& url) { return R"({"$url":")" + url + "\"}"; }

// The host writes a name's lone surrogates as \u escapes; the folder's URL
// that it reports leads back to the folder.
TEST(FileInformationHost, NamesThatAreNotUtf8) {
  TemporaryTree tree;
  std::string file = tree.file("d\xFF/caf\xE9.txt", "x");
  std::string info = testing::hostLine({"infoForFile:", urlJson(escapedFileUrl(file))});
  EXPECT_NE(info.find(R"("name":"caf\udce9.txt")"), std::string::npos) << info;
  EXPECT_NE(info.find(R"("path":")" + tree.root() + R"(/d\udcff/caf\udce9.txt")"), std::string::npos) << info;
  std::smatch parent;
  // The pattern captures the object up to its first closing brace, which is enough because the URL
  // object has no other object inside it.
  ASSERT_TRUE(std::regex_search(info, parent, std::regex(R"re("parentDirectoryURL":(\{[^}]*\}))re"))) << info;
  // In the URL the byte FF is percent-escaped as %FF, not written as a surrogate, and the closing
  // slash marks a folder.
  EXPECT_EQ(parent[1], urlJson("file://" + tree.root() + "/d%FF/"));
  // The captured JSON goes back to the host unchanged, which shows that its output can serve as
  // its input.
  std::string folder = testing::hostLine({"infoForFile:", parent[1]});
  EXPECT_NE(folder.find(R"("name":"d\udcff")"), std::string::npos) << folder;
  EXPECT_NE(folder.find(R"("isDirectory":true)"), std::string::npos) << folder;
}

// The comment in the database's own file for a type and language, or
// nothing.
std::optional<std::string> databaseComment(const std::string& type, const std::string& language) {
  // The type doubles as a relative path: text/plain is looked up as text/plain.xml. If the file is
  // missing, the text stays empty, the pattern finds nothing and the result is nothing.
  std::ifstream in("/usr/share/mime/" + type + ".xml");
  std::string xml((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::smatch found;
  if (!std::regex_search(xml, found, std::regex("<comment xml:lang=\"" + language + "\">([^<]*)</comment>")))
    return std::nullopt;
  return found[1];
}

// A separate process is used because the language comes from the environment: each call can choose
// its own without disturbing the English setting of the suite. A record without a description
// gives "(none)".
std::string descriptionThroughHost(const std::string& path, const std::vector<std::string>& environment) {
  testing::HostResult r = testing::runHost({"infoForFile:", "\"" + path + "\""}, "", environment);
  std::smatch found;
  if (!std::regex_search(r.out, found, std::regex(R"re("localizedTypeDescription":"([^"]*)")re"))) return "(none)";
  return found[1];
}

TEST(FileInformationHost, DescriptionsComeInTheUsersLanguage) {
  std::optional<std::string> german = databaseComment("text/plain", "de");
  if (!german) GTEST_SKIP() << "the MIME database on this machine has no German description of text/plain";
  TemporaryTree tree;
  std::string file = tree.file("notes.txt", "words\n");
  EXPECT_EQ(descriptionThroughHost(file, {"LANGUAGE=de"}), *german);
  // The locale names a territory and an encoding as well, yet it has to find the translation filed
  // under plain de.
  EXPECT_EQ(descriptionThroughHost(file, {"LANGUAGE=", "LC_ALL=de_DE.UTF-8"}), *german);
  EXPECT_EQ(descriptionThroughHost(file, {"LANGUAGE=", "LC_ALL=", "LC_MESSAGES=", "LANG=C"}), "plain text document");
}

// The database is the system's: every data folder of XDG_DATA_DIRS, with
// its compiled cache (names and content) and its translations.
TEST(FileInformationHost, TypesFromEveryDataFolder) {
  if (shell("command -v update-mime-database").empty())
    GTEST_SKIP() << "no update-mime-database on this machine to build a test database";
  TemporaryTree tree;
  // The type can be found in two ways, by the ending .qltest or by the text QLTEST1 at the start
  // of the content, and it has a description in two languages.
  tree.file("share/mime/packages/quorlane-test.xml", R"(<?xml version="1.0" encoding="UTF-8"?>
<mime-info xmlns="http://www.freedesktop.org/standards/shared-mime-info">
  <mime-type type="application/x-quorlane-test">
    <comment>Quorlane test record</comment>
    <comment xml:lang="de">Quorlane-Testdatensatz</comment>
    <glob pattern="*.qltest"/>
    <magic priority="90"><match type="string" offset="0" value="QLTEST1"/></magic>
  </mime-type>
</mime-info>
)");
  // Compiles the package file into the database. The next check makes sure that the cache was
  // written, since the host runs below are meant to read it.
  ASSERT_EQ(std::system(("update-mime-database " + quoted(tree.path("share/mime")) + " >/dev/null 2>&1").c_str()), 0);
  ASSERT_EQ(access(tree.path("share/mime/mime.cache").c_str(), R_OK), 0);
  // Each file can be recognised in one way only: this one has the ending but ordinary words
  // inside, the next has the leading text but no extension.
  std::string byName = tree.file("record.qltest", "words\n");
  std::string byContent = tree.file("record", "QLTEST1 words\n");
  // The home data folder points to a path that this test does not create, so types installed by
  // the user running the suite can't affect the result. The test's folder is listed together with
  // the system's.
  const std::vector<std::string> withTestData = {"XDG_DATA_HOME=" + tree.path("no-user-data"),
                                                 "XDG_DATA_DIRS=" + tree.path("share") + ":/usr/share"};
  std::vector<std::string> inGerman = withTestData;
  inGerman.push_back("LANGUAGE=de");
  for (const std::string& path : {byName, byContent}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(descriptionThroughHost(path, withTestData), "Quorlane test record");
    EXPECT_EQ(descriptionThroughHost(path, inGerman), "Quorlane-Testdatensatz");
    // Without the test folder both files are plain text again, which shows that the descriptions
    // above came from the test database.
    EXPECT_EQ(descriptionThroughHost(path, {}), "plain text document");
  }
}

}  // namespace
}  // namespace quorlane
