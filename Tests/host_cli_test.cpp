// The host as a daily tool: help and the reference made from the table of
// operations, selectors as people type them, the argument forms, exit
// statuses, raw and pretty output, batch mode and bash completion.
#include <gtest/gtest.h>
#include <poll.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "host_runner.h"
#include "quorlane/Json.h"
#include "quorlane/Operations.h"

namespace quorlane {
namespace {

using testing::HostResult;
using testing::runHost;

namespace fs = std::filesystem;

// The environment that makes examples the same on every machine.
const std::vector<std::string> kFixedEnvironment = {"TZ=UTC", "LANG=C.UTF-8", "LC_ALL=C.UTF-8", "DISPLAY="};

// A file that cannot be opened gives an empty string, not an error. A missing checked-in reference
// therefore shows up as a stale one.
std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A scratch folder of this test's own, removed at the end.
class Scratch {
 public:
  // The process id keeps test programs that run at the same time apart. Tests within one process
  // get the same folder one after another, so only one Scratch may be alive at a time: the first
  // to be destroyed would take the other's files with it.
  Scratch() : path_(fs::temp_directory_path() / ("quorlane-cli-" + std::to_string(getpid()))) {
    fs::create_directories(path_);
  }
  ~Scratch() { fs::remove_all(path_); }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
  // The stream is a temporary that closes at the end of its statement, so the contents are written
  // out before the path is handed to a host process. The path is good until the Scratch is
  // destroyed, and a second call with the same name replaces the file.
  std::string file(const std::string& name, const std::string& contents) const {
    fs::path p = path_ / name;
    std::ofstream(p, std::ios::binary) << contents;
    return p.string();
  }

 private:
  fs::path path_;
};

// Makes one shell word of any text. Nothing can be escaped inside single quotes, so a quote in the
// text closes them, adds an escaped quote and opens them again: it's becomes 'it'\''s'.
std::string singleQuoted(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// Runs a script in bash, with the host's folder first on PATH; standard
// error joins standard output.
HostResult runBash(const std::string& script) {
  std::string command = "env";
  for (const std::string& e : kFixedEnvironment) command += " " + singleQuoted(e);
  command += " " + singleQuoted("PATH=" + fs::path(QUORLANE_HOST).parent_path().string() + ":" + std::getenv("PATH"));
  // The script is quoted once for the outer shell and reaches bash unchanged. With /dev/null as
  // standard input, a command that reads it meets the end at once instead of waiting on the test's
  // own input; a script can still redirect a part of itself, as the large input test does.
  command += " bash -c " + singleQuoted(script) + " 2>&1 </dev/null";
  return testing::runShellCommand(command);
}

// --- the reference --------------------------------------------------------------

struct ReferenceFile {
  // Relative to QUORLANE_SOURCE_DIR.
  const char* path;
  const char* option;
};

TEST(HostReference, CheckedInFilesAreCurrent) {
  for (ReferenceFile file : {ReferenceFile{"docs/reference.md", "--reference=markdown"},
                             ReferenceFile{"docs/quorlane.1", "--reference=man"}}) {
    HostResult made = runHost({file.option});
    // Stops here when the host fails, since its output would otherwise be compared and the file
    // wrongly called stale.
    ASSERT_EQ(made.status, 0) << made.err;
    fs::path checkedIn = fs::path(QUORLANE_SOURCE_DIR) / file.path;
    // Comparing inside EXPECT_TRUE keeps two whole documents out of the failure message, which
    // gives the command that rewrites the file instead.
    EXPECT_TRUE(readFile(checkedIn) == made.out) << file.path << " is stale; regenerate it with\n  " << QUORLANE_HOST
                                                 << " " << file.option << " > " << checkedIn.string();
  }
}

// Walks the same table of operations the host is built on, so a new operation is covered without a
// change here. It must turn up in the markdown, the manual page and the general help.
TEST(HostReference, EveryOperationHasAnEntryUnderItsFamily) {
  std::string markdown = runHost({"--reference=markdown"}).out;
  std::string man = runHost({"--reference=man"}).out;
  std::string help = runHost({"--help"}).out;
  // Offset of the previous operation's entry. Each entry must lie strictly after it, which is how
  // the order of the table is checked.
  std::size_t lastEntry = 0;
  for (const Operation& op : operations()) {
    SCOPED_TRACE(std::string(op.selector));
    ASSERT_FALSE(op.family.empty());
    std::size_t family = markdown.find("### " + std::string(op.family) + "\n");
    // The closing backtick and line break tie the match to a whole heading, so a selector that
    // merely begins with this one is not taken for it.
    std::size_t entry = markdown.find("#### `" + std::string(op.selector) + "`\n");
    ASSERT_NE(family, std::string::npos);
    ASSERT_NE(entry, std::string::npos);
    EXPECT_LT(family, entry);
    EXPECT_GT(entry, lastEntry) << "entries in the order of the table";
    lastEntry = entry;
    // The search starts at this operation's own heading, so a result shown only in earlier entries
    // does not count.
    EXPECT_NE(markdown.find(std::string(op.doc.example.result), entry), std::string::npos);
    EXPECT_NE(man.find(".B " + std::string(op.selector) + "\n"), std::string::npos);
    EXPECT_NE(help.find(std::string(op.selector)), std::string::npos);
    EXPECT_NE(help.find(std::string(op.family) + "\n"), std::string::npos);
  }
  for (const char* section : {"Usage:", "Arguments:", "Options:", "Exit status:", "Batch mode:", "Operations:"})
    EXPECT_NE(help.find(std::string("\n") + section + "\n"), std::string::npos) << section;
  for (const char* form : {"=TEXT", "@PATH", "@-", "%PATH", "-, %-", "--exit-status", "--raw", "--pretty"})
    EXPECT_NE(help.find(form), std::string::npos) << form;
}

// Every command the reference shows, run in bash as a user would paste it,
// prints what the reference says it prints.
TEST(HostReference, EveryShownCommandPrintsWhatIsShown) {
  // The markdown is read line by line into commands with their expected output, and the commands
  // are run only afterwards. A command is a line in a code block that starts with a dollar sign
  // and a space; the lines below it, up to the next command or the closing fence, are what it must
  // print.
  std::string markdown = runHost({"--reference=markdown"}).out;
  std::istringstream lines(markdown);
  std::string line;
  bool inCode = false;
  bool inCommand = false;  // the lines after a command in the same block are its output
  struct Shown {
    std::string command;
    std::string output;
    // False when the reference itself says the result varies; such a command is collected but not
    // run.
    bool checked = true;
  };
  std::vector<Shown> shown;
  while (std::getline(lines, line)) {
    // Only a bare fence is recognised. One with a language name after it would not switch the
    // state, and the next bare fence would then be taken for an opening one.
    if (line == "```") {
      inCode = !inCode;
      inCommand = false;
      continue;
    }
    if (!inCode) continue;
    if (line.starts_with("$ ")) {
      shown.push_back({line.substr(2), ""});
      inCommand = true;
    } else if (inCommand) {
      // These two notes stand in the output without being part of it. The first says the result
      // varies, so the command is not run. The second holds for a run with no display, which the
      // empty DISPLAY in kFixedEnvironment provides, so that command is still checked against its
      // remaining lines.
      if (line.starts_with("(the result depends") || line.starts_with("(as it is with no display"))
        shown.back().checked = line.starts_with("(as it is");
      else
        shown.back().output += line + "\n";
    }
  }
  // Guards the parser as well as the reference: if the fences or the prompt were written
  // differently, few or no commands would be found and the loop below would pass without testing
  // them.
  ASSERT_GE(shown.size(), operations().size());
  std::size_t checked = 0;
  for (const Shown& s : shown) {
    if (!s.checked) continue;
    ++checked;
    HostResult r = runBash(s.command);
    EXPECT_EQ(r.out, s.output) << s.command;
  }
  // Keeps the notes about varying results from excusing too much. With 101 operations, for
  // example, at least 51 commands must really have been run.
  EXPECT_GT(checked, operations().size() / 2);
}

// One call leaves out error: and the other gives the full selector from the table, so equal output
// shows that both the two ways of asking and the two spellings lead to the same help.
TEST(HostHelp, OneOperationByEitherForm) {
  const Operation* op = findOperation("subarraysIn:sortedByIndexes:ascending:sortTypes:error:");
  // The pointer is used from here on, so a selector gone from the table must end the test.
  ASSERT_NE(op, nullptr);
  HostResult byHelp = runHost({"help", "subarraysIn:sortedByIndexes:ascending:sortTypes:"});
  HostResult byOption = runHost({std::string(op->selector), "--help"});
  EXPECT_EQ(byHelp.status, 0);
  EXPECT_EQ(byOption.status, 0);
  EXPECT_EQ(byHelp.out, byOption.out);
  for (std::string part : {std::string(op->selector),
                           std::string("TVQFord::") + "subarraysIn_sortedByIndexes_ascending_"
                                                      "sortTypes_error",
                           std::string("Arguments:"), std::string("Result:"), std::string("Failures:"),
                           std::string("Example:"), std::string(op->doc.example.result)})
    EXPECT_NE(byHelp.out.find(part), std::string::npos) << part;
  // The expected failure texts come from the operation's own entry in the table, so a message
  // added there must appear in the help without a change to this test.
  for (Message message : op->doc.failures.all())
    EXPECT_NE(byHelp.out.find(std::string(text(message))), std::string::npos) << text(message);
  // Every operation has its help.
  for (const Operation& each : operations()) {
    HostResult r = runHost({"help", std::string(each.selector)});
    EXPECT_EQ(r.status, 0) << each.selector;
    EXPECT_TRUE(r.out.starts_with(std::string(each.selector) + "\n")) << each.selector;
  }
  HostResult unknown = runHost({"help", "arrayFromCVS"});
  EXPECT_EQ(unknown.status, 2);
  EXPECT_NE(unknown.err.find("did you mean arrayFromCSV:commaIs:"), std::string::npos) << unknown.err;
}

TEST(HostHelp, VersionIsTheBundlesVersion) {
  std::string plist = readFile(fs::path(QUORLANE_FRAMEWORK_DIR) / "Resources" / "Info.plist");
  std::string key = "<key>CFBundleShortVersionString</key>";
  std::size_t at = plist.find(key);
  ASSERT_NE(at, std::string::npos);
  // The search begins at the key, which skips the values of earlier keys. The 8 is the length of
  // the opening string tag, so start is the first character of the version, and the length taken
  // below ends just before the closing tag.
  std::size_t start = plist.find("<string>", at) + 8;
  std::string version = plist.substr(start, plist.find("</string>", start) - start);
  HostResult r = runHost({"--version"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "quorlane " + version + "\n");
}

// --- selectors ----------------------------------------------------------------------

TEST(HostSelectors, ErrorKeywordMayBeLeftOut) {
  std::string padded = R"([[1],[1,2]])";
  // The short spelling must do the same work as the full one: the row [1] is one item shorter than
  // [1,2], so it is filled up with 0 to [1,0].
  HostResult shortForm = runHost({"subarraysIn:paddedWith:", padded, "0"});
  HostResult fullForm = runHost({"subarraysIn:paddedWith:error:", padded, "0"});
  EXPECT_EQ(shortForm.status, 0) << shortForm.err;
  EXPECT_EQ(shortForm.out, "[[1,0],[1,2]]\n");
  EXPECT_EQ(shortForm.out, fullForm.out);
  // Its failure is reported as with the full selector.
  EXPECT_EQ(runHost({"subarraysIn:paddedWith:", "1", "0"}).out,
            runHost({"subarraysIn:paddedWith:error:", "1", "0"}).out);
  // Only error: may be left out, and only an operation with an error slot has it.
  EXPECT_EQ(runHost({"fordIn:error:", "1"}).status, 2);
  EXPECT_EQ(runHost({"subarraysIn:", "[]"}).status, 2);
}

struct SuggestionCase {
  const char* written;
  const char* first;  // the nearest selector, or "" for no suggestion
};

TEST(HostSelectors, UnknownOnesGetTheNearest) {
  const SuggestionCase cases[] = {
      {"arrayFromCSV", "arrayFromCSV:commaIs:"},           // a prefix
      {"arrayFromCSV_commaIs", "arrayFromCSV:commaIs:"},   // the C++ name
      {"ARRAYFROMCSV:COMMAIS:", "arrayFromCSV:commaIs:"},  // case
      {"arrayFromCVS:commaIs:", "arrayFromCSV:commaIs:"},  // a misspelling
      {"subarraysIn_paddedWith_error", "subarraysIn:paddedWith:error:"},
      {"TVQ_fordItemIn_options", "TVQ_fordItemIn:options:"},
      {"metadataFromImage", "metadataFromImage:error:"},
      {"sortedByIndexes", "subarraysIn:sortedByIndexes:ascending:sortTypes:error:"},  // a part
      {"qqqqqqqqqqqqqqqq", ""},
  };
  for (const SuggestionCase& c : cases) {
    // The argument is valid JSON, so the selector is the one thing wrong with the call.
    HostResult r = runHost({c.written, "1"});
    EXPECT_EQ(r.status, 2) << c.written;
    EXPECT_TRUE(r.out.empty()) << c.written;
    EXPECT_NE(r.err.find(std::string("unknown selector ") + c.written), std::string::npos) << r.err;
    std::size_t mean = r.err.find("did you mean ");
    // An empty first means nothing is near enough. The host must then still name the unknown
    // selector but offer no replacement.
    if (*c.first == '\0') {
      EXPECT_EQ(mean, std::string::npos) << r.err;
      continue;
    }
    ASSERT_NE(mean, std::string::npos) << r.err;
    // 13 is the length of the words "did you mean " with their last blank, so named opens with the
    // first suggestion. The nearest selector has to stand there; others may follow it.
    std::string named = r.err.substr(mean + 13);
    EXPECT_TRUE(named.starts_with(std::string(c.first) + (named[std::strlen(c.first)] == '?' ? "?" : "")))
        << c.written << ": " << r.err;
    // At most three: two separators at most.
    EXPECT_LE(std::count(named.begin(), named.end(), ',') + (named.find(" or ") != std::string::npos), 2) << r.err;
  }
}

// --- argument forms ------------------------------------------------------------------

TEST(HostArgumentForms, EachFormGivesItsValue) {
  Scratch scratch;
  // The uneven spacing and the $nothing marker show that the file is parsed and written anew, not
  // copied: fordIn: must answer [1,null,"x"].
  std::string json = scratch.file("list.json", "[1, {\"$nothing\": true} ,\"x\"]");
  std::string text = scratch.file("text.txt", "a,b\n");
  // 2 MiB of JSON: far past what one command-line argument may hold.
  std::string big = "[";
  // Each item is a digit and five x in quotes, 8 bytes, with a comma before all but the first.
  // With the brackets that makes 1,800,001 bytes. There are no blanks between items, so the text
  // is already in the host's compact form and can be compared byte for byte.
  for (int i = 0; i < 200000; ++i) big += (i ? ",\"" : "\"") + std::to_string(i % 10) + std::string(5, 'x') + "\"";
  big += "]";
  std::string bigFile = scratch.file("big.json", big);
  struct Case {
    const char* description;
    std::vector<std::string> call;
    // Given to the host as standard input; empty for the forms that do not read it.
    std::string input;
    std::string out;
  };
  const Case cases[] = {
      {"=TEXT", {"fordIn:", "=a, b"}, "", "\"a, b\"\n"},
      {"= alone is the empty text", {"fordIn:", "="}, "", "\"\"\n"},
      {"only the first = is the form's", {"fordIn:", "==x"}, "", "\"=x\"\n"},
      {"=TEXT as a separator", {"arrayFromCSV:commaIs:", "=a;b", "=;"}, "", "[[\"a\",\"b\"]]\n"},
      {"@PATH", {"arrayFromCSV:commaIs:", "@" + text, "=,"}, "", "[[\"a\",\"b\"]]\n"},
      {"@- is standard input's text", {"fordIn:", "@-"}, "[1]", "\"[1]\"\n"},
      {"%PATH is JSON", {"fordIn:", "%" + json}, "", "[1,null,\"x\"]\n"},
      {"%- is JSON from standard input", {"fordIn:", "%-"}, "[2]", "[2]\n"},
      {"- is JSON from standard input", {"fordIn:", "-"}, "[3]", "[3]\n"},
      {"files and standard input together",
       {"arrayByReplacingNullsIn:withItem:", "%" + json, "@-"},
       "z",
       "[1,\"z\",\"x\"]\n"},
      {"the same file twice",
       {"arrayByMergingTextAtIndexes:inArray:inserting:", "[0,1]", "%" + json, "%" + json},
       "",
       "{\"$error\":{\"domain\":\"TVQErrorDomain\",\"code\":-10000,\"message\":\"Unable to merge; one of the "
       "items is not a string.\"}}\n"},
  };
  for (const Case& c : cases) {
    HostResult r = runHost(c.call, c.input);
    EXPECT_EQ(r.out, c.out) << c.description << ": " << r.err;
  }
  // The large file really arrives whole.
  HostResult whole = runHost({"TVQ_itemIsAnEmpty:", "%" + bigFile});
  EXPECT_EQ(whole.out, "false\n") << whole.err;
  // No item is blank, so the operation has nothing to delete and must give back the whole list.
  // Here too only the outcome of the comparison is reported, not the text.
  HostResult copied = runHost({"arrayByDeletingBlanksIn:", "%" + bigFile});
  EXPECT_TRUE(copied.out == big + "\n") << copied.err;
}

// Large inputs come in through other code than small ones: a regular file
// in shares read on several threads, a pipe widened and read in large steps
// into a buffer that grows, standard input from where a script left it.
// Every line is numbered, so a share out of place or lost shows.
TEST(HostArgumentForms, LargeInputsArriveWholeByEveryPath) {
  Scratch scratch;
  std::string text;
  // The size is tested before each line is added, so the text ends with a whole line and is at
  // least 40 MiB long.
  for (int line = 0; text.size() < (std::size_t{40} << 20); ++line)
    text += "line " + std::to_string(line) + " of the large input\n";
  // Serves twice: as the JSON input of two cases, and as the answer expected from all of them,
  // since fordIn: gives its item back and the host prints it as JSON.
  const std::string asJson = json::encode(Value::string(text));
  const std::string textFile = scratch.file("large.txt", text);
  const std::string jsonFile = scratch.file("large.json", asJson);
  // The bash case reads the first line with read and then starts the host on the same open file.
  // The host must go on from that position; starting again at the beginning of the file would
  // bring the skipped line into the answer.
  const std::string afterALine = scratch.file("after-a-line.txt", "skipped by the script\n" + text);
  // Used for the two cases that name a file, whose reading is what gets shared between threads.
  const std::vector<std::string> fourThreads = {"QUORLANE_THREADS=4"};
  struct Case {
    const char* description;
    HostResult result;
  };
  // The hosts run while this table is being built, so all the answers are held in memory before
  // the first one is checked.
  const Case cases[] = {
      {"@PATH", runHost({"fordIn:", "@" + textFile}, "", fourThreads)},
      {"%PATH", runHost({"fordIn:", "%" + jsonFile}, "", fourThreads)},
      {"- from a pipe", runHost({"fordIn:", "-"}, asJson)},
      {"@- from a pipe", runHost({"fordIn:", "@-"}, text)},
      {"@- from a file a script has read a line of",
       runBash("{ read -r skipped; quorlane fordIn: @-; } < " + singleQuoted(afterALine))},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.result.status, 0) << c.description << ": " << c.result.err;
    // Printing the two sizes tells a lost share from a misplaced one: if they are equal, the bytes
    // are wrong or out of order. The 1 is the line break after the answer.
    EXPECT_TRUE(c.result.out == asJson + "\n")
        << c.description << ": " << c.result.out.size() << " bytes, not " << asJson.size() + 1;
  }
}

TEST(HostArgumentForms, MisuseNamesTheArgumentAndHowToMendIt) {
  Scratch scratch;
  // Not JSON, yet perfectly good text, so the host should point to the @ form, which reads the
  // same file as text.
  std::string broken = scratch.file("broken.json", "a,b");
  struct Case {
    const char* description;
    std::vector<std::string> call;
    std::string input;
    std::string message;  // the whole line, or a part of it
    // True compares all of standard error with message; false looks for message somewhere in it.
    bool whole;
  };
  const Case cases[] = {
      {"a comma meant as text",
       {"arrayFromCSV:commaIs:", "=a,b", ","},
       "",
       "quorlane: argument 2: invalid JSON at offset 0: The document is empty. (to pass the text `,` write =,)\n",
       true},
      {"a word", {"fordIn:", "hello world"}, "", "(to pass the text `hello world` write =hello world)", false},
      {"the empty argument", {"fordIn:", ""}, "", "(to pass the empty text write =)", false},
      {"an option after the selector", {"fordIn:", "--raw"}, "", "(options go before the selector)", false},
      {"broken JSON gets no text hint", {"fordIn:", "[1,"}, "", "argument 1: invalid JSON at offset 3", false},
      {"a %PATH that is not JSON", {"fordIn:", "%" + broken}, "", "to pass its text, write @" + broken, false},
      {"a missing file", {"fordIn:", "%/no/such/file"}, "", "argument 1: cannot read file /no/such/file", false},
      {"a missing text file", {"fordIn:", "@/no/such/file"}, "", "argument 1: cannot read file /no/such/file", false},
      {"standard input twice", {"fordIn:options:", "-", "@-"}, "1", "argument 2: standard input is read once", false},
      {"standard input twice as %-", {"fordIn:options:", "%-", "-"}, "1", "argument 1 reads it already", false},
      {"standard input twice as @-", {"fordIn:options:", "@-", "@-"}, "1", "standard input is read once", false},
      {"=TEXT that is not UTF-8",
       {"fordIn:", "=\xC3\x28"},
       "",
       "argument 1: the text after = is not valid UTF-8",
       false},
      {"=TEXT for an integer keyword",
       {"stringFrom:modification:", "=a", "=1"},
       "",
       "expected an integer, got string",
       false},
  };
  for (const Case& c : cases) {
    HostResult r = runHost(c.call, c.input);
    EXPECT_EQ(r.status, 2) << c.description;
    // A misuse must leave standard output empty, so that a script reading it never takes the
    // complaint for a result.
    EXPECT_TRUE(r.out.empty()) << c.description;
    if (c.whole)
      EXPECT_EQ(r.err, c.message) << c.description;
    else
      EXPECT_NE(r.err.find(c.message), std::string::npos) << c.description << ": " << r.err;
    // One line break means one line of message, whatever went wrong. The cases that match only a
    // part of the text rely on this to notice extra output.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << c.description;
  }
}

// --- exit statuses and output ------------------------------------------------------------

TEST(HostExitStatus, ThreeForNoValueOnlyWhenAsked) {
  struct Case {
    std::vector<std::string> call;
    int status;
    std::string out;
  };
  // The cases keep apart three things that look alike. An operation that could not give a value
  // exits with 3, but only with -e; the null value is a value and exits with 0; a reported error
  // exits with 1 even with -e. Short options may be joined in either order, as -er and -re show.
  const Case cases[] = {
      {{"TVQ_replaceMatchesIn:usingPattern:withString:", "=abc", "=(", "=x"}, 0, "{\"$nothing\":true}\n"},
      {{"-e", "TVQ_replaceMatchesIn:usingPattern:withString:", "=abc", "=(", "=x"}, 3, "{\"$nothing\":true}\n"},
      {{"--exit-status", "stringFrom:ICUTransform:inverse:", "=a", "=No-Such-Transform", "false"},
       3,
       "{\"$nothing\":true}\n"},
      {{"-e", "TVQ_replaceMatchesIn:usingPattern:withString:", "=abc", "=b", "=x"}, 0, "\"axc\"\n"},
      {{"-e", "fordIn:", "null"}, 0, "null\n"},
      {{"-e", "subarraysIn:paddedWith:", "1", "0"},
       1,
       "{\"$error\":{\"domain\":\"TVQErrorDomain\",\"code\":-10000,\"message\":\"Command requires a list of "
       "lists.\"}}\n"},
      // An operation that gives nothing by design has done its work.
      {{"-e", "TVQ_clickTwice"}, 0, "{\"$nothing\":true}\n"},
      {{"-er", "stringFrom:ICUTransform:inverse:", "=a", "=nope", "false"}, 3, "{\"$nothing\":true}\n"},
      {{"-re", "fordIn:", "=text"}, 0, "text\n"},
  };
  for (const Case& c : cases) {
    HostResult r = runHost(c.call, "", kFixedEnvironment);
    // The failure messages use call[1], so each case needs at least two elements.
    EXPECT_EQ(r.status, c.status) << c.call[1] << " " << r.err;
    EXPECT_EQ(r.out, c.out) << c.call[1];
  }
  // Misuse of the options themselves. In -ex one letter is known and one is not, and the whole
  // call must be refused; -e alone lacks a selector.
  for (std::vector<std::string> bad : {std::vector<std::string>{"-x", "fordIn:", "1"},
                                       {"-ex", "fordIn:", "1"},
                                       {"--nope", "fordIn:", "1"},
                                       {"-e"},
                                       {"--reference=html"}}) {
    HostResult r = runHost(bad);
    EXPECT_EQ(r.status, 2) << bad[0];
    EXPECT_TRUE(r.out.empty()) << bad[0];
  }
}

TEST(HostOutputForms, RawAndPretty) {
  struct Case {
    std::vector<std::string> call;
    std::string out;
  };
  // The raw literals hold JSON escapes, which the host decodes before -r prints real quotes and a
  // real line break. A lone surrogate comes out as the replacement character U+FFFD, bytes EF BF
  // BD. That expected string is written in two pieces because b is a hexadecimal digit and would
  // otherwise be read as part of the escape before it.
  const Case cases[] = {
      {{"-r", "fordIn:", R"("a \"quoted\"\nline")"}, "a \"quoted\"\nline\n"},
      {{"--raw", "fordIn:", "[\"a\"]"}, "[\"a\"]\n"},  // only a string result is text
      {{"-r", "fordIn:", R"("a\ud800b")"},
       "a\xEF\xBF\xBD"
       "b\n"},  // a lone surrogate has no UTF-8
      {{"--pretty", "fordIn:", R"([1,{"a":[],"b":{}},"x,y"])"},
       "[\n  1,\n  {\n    \"a\": [],\n    \"b\": {}\n  },\n  \"x,y\"\n]\n"},
      {{"--pretty", "fordIn:", R"("a:[,]{}")"}, "\"a:[,]{}\"\n"},
      {{"--pretty", "-r", "fordIn:", "=text"}, "text\n"},
  };
  for (const Case& c : cases) {
    HostResult r = runHost(c.call);
    EXPECT_EQ(r.status, 0) << c.call.back() << r.err;
    EXPECT_EQ(r.out, c.out) << c.call.back();
  }
  // Pretty output reads back as the same value.
  std::string value = R"([{"$date":"2024-05-01T12:00:00Z"},{"$$key":[null,true,1.5,{"$indexSet":[1]}]},"\"]"])";
  // The value nests lists and marker objects and has a string containing a quote and a bracket,
  // which a printer that mistook them for structure would break apart.
  HostResult pretty = runHost({"--pretty", "fordIn:", value});
  HostResult compact = runHost({"fordIn:", value});
  // Decoding the pretty text and encoding it again removes the layout, so what is left must equal
  // the compact answer.
  EXPECT_EQ(json::encode(json::decode(pretty.out).value) + "\n", compact.out);
}

// --- batch ---------------------------------------------------------------------------------

TEST(HostBatch, OneAnswerALineWhateverTheRequest) {
  const std::string error =
      "{\"$error\":{\"domain\":\"TVQErrorDomain\",\"code\":-10000,\"message\":\"Command requires a list of "
      "lists.\"}}";
  struct Line {
    std::string request;
    // A misuse that ends with a closing brace is compared whole. Without the brace it is only the
    // start of the message, and the check below asks for the proper ending as well.
    std::string answer;  // the whole line, or for a misuse the start of its message
  };
  // Good and bad requests are mixed on purpose: each bad one must be answered in its place and
  // leave the host ready for the next, down to the last line. The request ending in a carriage
  // return stands for input with Windows line ends.
  const Line lines[] = {
      {R"(["arrayFromCSV:commaIs:", "a,b", ","])", R"([["a","b"]])"},
      {R"(["subarraysIn:paddedWith:", 1, 0])", error},
      // No value reaches the operation as no value, the null value as null.
      {R"(["arrayFromCSV:commaIs:", {"$nothing":true}, ","])", "[]"},
      {R"(["arrayFromCSV:commaIs:", null, ","])", R"({"$nothing":true})"},
      {R"(["TVQ_itemIsAnEmpty:",[{"$nothing":true}]])", "true"},
      {R"( [ "stringFrom:modification:" , "a" , 1 ] )", R"("0cc175b9c0f1b6a831c399e269772661")"},
      {"", R"({"$misuse":"expected a JSON array)"},
      {"not json", R"({"$misuse":"expected a JSON array)"},
      {R"(["fordIn:", [1,)", R"({"$misuse":"the array does not end)"},
      {R"(["fordIn:", [1,]])", R"({"$misuse":"argument 1: invalid JSON)"},
      {R"(["fordIn:", 1] x)", R"({"$misuse":"text after the array)"},
      {"[]", R"({"$misuse":"an empty request)"},
      {"[1, 2]", R"({"$misuse":"the first element is the selector)"},
      {R"(["arrayFromCVS:commaIs:", "a", ","])",
       R"({"$misuse":"unknown selector arrayFromCVS:commaIs:; did you mean arrayFromCSV:commaIs:)"},
      {R"(["fordIn:"])", R"({"$misuse":"fordIn: takes 1 argument, got 0"})"},
      {R"(["stringFrom:modification:", "a", "1"])", R"({"$misuse":"argument 2: expected an integer, got string"})"},
      {"[\"fordIn:\", \"\xC3\x28\"]", R"({"$misuse":"argument 1: text is not valid UTF-8"})"},
      {"[\"fordIn:\", \"a\"]\r", R"("a")"},
      {R"(["fordIn:", "still here"])", R"("still here")"},
  };
  std::string input;
  // The empty request becomes a blank line here, and that too must get an answer.
  for (const Line& l : lines) input += l.request + "\n";
  HostResult r = runHost({"--batch"}, input);
  // In batch mode a misuse is told in its answer line alone, so the exit status stays 0 and
  // standard error stays empty.
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  std::istringstream out(r.out);
  std::string answer;
  for (const Line& l : lines) {
    // After a missing line the remaining answers would be matched with the wrong requests, so the
    // test stops at the first gap.
    ASSERT_TRUE(std::getline(out, answer)) << l.request;
    // For example, the message for [] is given as a start only, so the answer must begin with it
    // and end with a quote and a brace. The one for a missing argument is complete and must match
    // exactly.
    if (l.answer.starts_with("{\"$misuse\"") && !l.answer.ends_with("}"))
      EXPECT_TRUE(answer.starts_with(l.answer) && answer.ends_with("\"}")) << l.request << "\n" << answer;
    else
      EXPECT_EQ(answer, l.answer) << l.request;
  }
  EXPECT_FALSE(std::getline(out, answer)) << answer;
  // A last request without a line break is answered too.
  EXPECT_EQ(runHost({"--batch"}, R"(["fordIn:", 1])").out, "1\n");
  EXPECT_EQ(runHost({"--batch"}, "").out, "");
  // Batch mode takes its requests from standard input, so an argument after it is misuse, and so
  // is joining it with -e.
  for (std::vector<std::string> bad : {std::vector<std::string>{"--batch", "x"}, {"-e", "--batch"}}) {
    HostResult misuse = runHost(bad);
    EXPECT_EQ(misuse.status, 2);
    EXPECT_TRUE(misuse.out.empty());
  }
}

// The host as a coprocess: each answer arrives before the next request is
// written, which only holds when every answer is flushed as it is made.
TEST(HostBatch, AnswersAreFlushedAsTheyGo) {
  // In each pair, element 0 is the end to read from and element 1 the end to write to.
  int toHost[2], fromHost[2];
  ASSERT_EQ(pipe(toHost), 0);
  ASSERT_EQ(pipe(fromHost), 0);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    dup2(toHost[0], 0);
    dup2(fromHost[1], 1);
    // The copies on 0 and 1 are all the host needs. If it kept the writing end of its own input,
    // it would never see that input end, and the wait at the bottom would not return.
    for (int fd : {toHost[0], toHost[1], fromHost[0], fromHost[1]}) close(fd);
    execl(QUORLANE_HOST, QUORLANE_HOST, "--batch", static_cast<char*>(nullptr));
    // Reached only when the host could not be started. Leaving with _exit keeps this copy of the
    // test program from running exit handlers or writing out buffers it shares with the parent;
    // 127 then fails the final check.
    _exit(127);
  }
  close(toHost[0]);
  // The parent must give up its copy of this end, or its last read would wait forever for output
  // that it could itself still write.
  close(fromHost[1]);
  // Sends one request and waits for its answer line, reading byte by byte so that nothing after
  // the line break is taken. If the host ends early, the part received so far is returned and
  // fails the comparison.
  auto ask = [&](const std::string& request) {
    std::string line = request + "\n";
    EXPECT_EQ(write(toHost[1], line.data(), line.size()), static_cast<ssize_t>(line.size()));
    std::string answer;
    char c;
    while (true) {
      pollfd ready{fromHost[0], POLLIN, 0};
      // An answer left in the host's buffer would block a plain read for good; this turns it into
      // a failure after 20 seconds without a byte. The text is made a std::string because both
      // returns of the lambda must have the same type.
      if (poll(&ready, 1, 20000) != 1) return std::string("(no answer within 20 s)");
      if (read(fromHost[0], &c, 1) != 1 || c == '\n') break;
      answer += c;
    }
    return answer;
  };
  EXPECT_EQ(ask(R"(["fordIn:", [1, 2]])"), "[1,2]");
  EXPECT_EQ(ask("bad"), R"({"$misuse":"expected a JSON array [\"selector\", arguments...] at offset 0"})");
  EXPECT_EQ(ask(R"(["arrayFromTSV:", "a\tb"])"), R"([["a","b"]])");
  // Closing the last writing end is what tells the host that no more requests will come.
  close(toHost[1]);
  char rest;
  // A result of 0 is the end of the output: nothing was printed beyond the three answers. It comes
  // before waitpid, so the host is known to have closed its output by then.
  EXPECT_EQ(read(fromHost[0], &rest, 1), 0);
  close(fromHost[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// --- completion -----------------------------------------------------------------------------

TEST(HostCompletion, CompletesSelectorsWithTheirColonsInBash) {
  struct Case {
    std::string typed;
    std::string breaks;  // COMP_WORDBREAKS, or "" for bash's own
    // The replies as bash joins them, with a blank between two; empty when there is nothing to
    // complete.
    std::string replies;
  };
  Scratch scratch;
  std::string file = scratch.file("rows.csv", "a,b\n");
  // The file cases type the path without its last four characters, .csv, and expect it completed.
  // With bash's own breaks the reply leaves out the @, as it does the part of a selector up to its
  // last colon; when only blanks break words, the whole word is the reply.
  const Case cases[] = {
      {"quorlane arrayFromC", "", "arrayFromCSV:commaIs:"},
      // Bash replaces only the part after the last colon it breaks at.
      {"quorlane subarraysIn:pa", "", "paddedWith:error:"},
      {"quorlane subarraysIn:pa", " \t\n", "subarraysIn:paddedWith:error:"},
      {"quorlane -e arrayFromT", "", "arrayFromTSV:"},
      {"quorlane help fordIn:o", "", "options:"},
      {"quorlane --ver", "", "--version"},
      {"quorlane fordIn: " + std::string("@") + file.substr(0, file.size() - 4), "", file},
      {"quorlane fordIn: " + std::string("@") + file.substr(0, file.size() - 4), " \t\n", "@" + file},
      {"quorlane fordIn: 1", "", ""},
  };
  fs::path script = fs::path(QUORLANE_SOURCE_DIR) / "Tools" / "completion" / "quorlane.bash";
  for (const Case& c : cases) {
    // Checks that sourcing the script registers a completion for quorlane. Without one the script
    // ends with 9, which fails the status check below.
    std::string run = "source '" + script.string() + "'; complete -p quorlane >/dev/null || exit 9; ";
    // The blanks are written as escapes for bash to turn into characters inside $'...'. Only this
    // one set is handled: any other text in breaks would set COMP_WORDBREAKS to nothing.
    if (!c.breaks.empty()) run += "COMP_WORDBREAKS=$'" + std::string(c.breaks == " \t\n" ? " \\t\\n" : "") + "'; ";
    // Sets by hand the variables bash fills in when Tab is pressed, with the cursor at the end of
    // the line. The words are split at blanks only, so subarraysIn:pa stays one word whatever
    // COMP_WORDBREAKS says.
    run += "COMP_LINE='" + c.typed + "'; COMP_POINT=${#COMP_LINE}; read -r -a COMP_WORDS <<<\"$COMP_LINE\"; ";
    // The word being completed is the last one: for quorlane -e arrayFromT there are three words
    // and the index is 2. The function is then called directly and its replies printed on one
    // line, which is blank when there are none.
    run += "COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); _quorlane; echo \"${COMPREPLY[*]}\"";
    HostResult r = runBash(run);
    EXPECT_EQ(r.status, 0) << c.typed;
    EXPECT_EQ(r.out, c.replies + "\n") << c.typed;
  }
}

}  // namespace
}  // namespace quorlane
