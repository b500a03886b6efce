// The `quorlane` host end to end: the JSON encoding both ways, arguments
// from files and standard input, exit statuses and misuse messages.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "host_runner.h"
#include "quorlane/Json.h"

namespace quorlane {
namespace {

using testing::hostLine;
using testing::runHost;

// Names join the process id and a running number, so test processes running at once, or two files
// in one test, do not meet on one path. The file goes with the object, so keep the object alive
// until the host that reads it has ended.
class TempFile {
 public:
  explicit TempFile(const std::string& bytes) {
    path_ = std::filesystem::temp_directory_path() /
            ("quorlane-host-" + std::to_string(getpid()) + "-" + std::to_string(counter_++));
    // The stream is a temporary that closes at the end of the statement, so the bytes are written
    // out before a host process opens the file.
    std::ofstream(path_, std::ios::binary) << bytes;
  }
  ~TempFile() { std::filesystem::remove(path_); }
  // The host takes an argument that begins with "@" as the name of a file to read, and does not
  // parse it as JSON.
  std::string argument() const { return "@" + path_.string(); }
  const std::filesystem::path& path() const { return path_; }

 private:
  static inline int counter_ = 0;
  std::filesystem::path path_;
};

// {"a":{"a":...1...}} with `levels` records.
std::string recordNested(int levels) {
  // recordNested(2) gives {"a":{"a":1}}. The innermost 1 is not a level of its own.
  std::string text;
  for (int i = 0; i < levels; ++i) text += R"({"a":)";
  return text + "1" + std::string(levels, '}');
}

// A file that cannot be opened reads as an empty string, not as an error.
std::string contentOf(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Runs the host from /bin/sh: `setup` first (a ulimit), `redirect` on the
// host's own command line (">/dev/full"); standard output and error are
// kept unless redirected.
testing::HostResult runHostInShell(const std::string& setup, const std::vector<std::string>& arguments,
                                   const std::string& redirect = "", const std::string& input = "") {
  // Files stand in for the pipes of runHost, so nobody has to drain the output while the host
  // runs. They are removed on return, which is why their content is copied into the result first.
  TempFile in(input), out(""), err("");
  // After `sh -c command`, the next argument becomes $0 (the host's path) and the rest become
  // "$@", so arguments reach the host without being parsed by the shell. With exec the host takes
  // the shell's place: it inherits the limit from `setup`, and the status waited for is its own.
  // Redirections apply from left to right, so `redirect` comes last to win over the output file.
  std::string command = setup + "; exec \"$0\" \"$@\" <'" + in.path().string() + "' >'" + out.path().string() +
                        "' 2>'" + err.path().string() + "' " + redirect;
  std::vector<std::string> args = {"/bin/sh", "-c", command, QUORLANE_HOST};
  args.insert(args.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  testing::HostResult result;
  pid_t pid = fork();
  // The child must leave through _exit if execv fails; returning would run the rest of the tests a
  // second time. 127 differs from the 2 that the host uses for its own errors.
  if (pid == 0) {
    execv("/bin/sh", argv.data());
    _exit(127);
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid) return result;
  // An end by a signal becomes -1, so a crash cannot pass for an exit status the tests expect.
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.out = contentOf(out.path());
  result.err = contentOf(err.path());
  return result;
}

// fordIn: of values it leaves alone prints them back: a round trip through
// the decoder and the encoder.
TEST(HostEncoding, EveryKindRoundTrips) {
  // Each text is already in the form the encoder writes: no spaces, shortest digits, and 6.0 with
  // its point so that it stays a real. The integers reach from the least signed to the greatest
  // unsigned 64-bit value. A key that begins with a dollar sign carries one more, so "$$dollar"
  // stands for the key "$dollar".
  const char* texts[] = {
      "[1,-2,18446744073709551615,-9223372036854775808]",
      "[6.0,0.5,1e300,-2.5e-300]",
      R"([{"$real":"inf"},{"$real":"-inf"},{"$real":"nan"}])",
      "[true,false,null]",
      R"(["plain","é and 😀","tab\tquote\"back\\slash\u0001"])",
      R"(["\ud800","a\udc00b","\udbff\ud800"])",
      R"({"a":1,"$$dollar":[],"$$$two":{},"\udc00":"lone"})",
      "[0.30000000000000004,100.0,1.5e-7,5e-324]",
      R"([{"$indexSet":[0,2,5]}])",
      R"({"$descriptor":"TEXT","data":"68656c6c6f"})",
      R"({"$descriptor":"abcd","data":""})",
      R"({"$indexSet":[]})",
      "[[[[]]],{}]",
  };
  for (const char* text : texts) EXPECT_EQ(hostLine({"fordIn:", text}), text) << text;
}

// Here the output may differ from the input, as each value has one written form. 14:00 at +02:00
// becomes 12:00Z, .250 becomes .25, years past 9999 get a plus sign, and hex digits become lower
// case. No value is null within a list but {"$nothing":true} on its own. An integer too wide for
// 64 bits turns into a real, and 1e-400 underflows to 0.0.
TEST(HostEncoding, SpecialFormsReadAndWrite) {
  struct Case {
    const char* input;
    const char* output;
  };
  const Case cases[] = {
      {R"({"$date":"2024-05-01T14:00:00+02:00"})", R"({"$date":"2024-05-01T12:00:00Z"})"},
      {R"({"$date":"2024-05-01T12:00:00.250Z"})", R"({"$date":"2024-05-01T12:00:00.25Z"})"},
      {R"({"$date":"1900-02-28T23:59:59Z"})", R"({"$date":"1900-02-28T23:59:59Z"})"},
      {R"({"$date":"300000-01-01T00:00:00Z"})", R"({"$date":"+300000-01-01T00:00:00Z"})"},
      {R"({"$date":"3077-07-09T12:00:33.2-09:00"})", R"({"$date":"3077-07-09T21:00:33.2Z"})"},
      {R"({"$date":"5553451012-05-01T10:40:00Z"})", R"({"$date":"+5553451012-05-01T10:40:00Z"})"},
      {R"([{"$date":"nan"},{"$date":"-inf"}])", R"([{"$date":"nan"},{"$date":"-inf"}])"},
      {R"({"$date":"-0044-03-15T12:00:00Z"})", R"({"$date":"-0044-03-15T12:00:00Z"})"},
      {R"({"$url":"file:///home/ann/a%20b.txt"})", R"({"$url":"file:///home/ann/a%20b.txt"})"},
      {R"({"$data":"aGVsbG8="})", R"({"$data":"aGVsbG8="})"},
      {R"({"$data":""})", R"({"$data":""})"},
      {R"({"$nothing":true})", R"({"$nothing":true})"},
      {R"([{"$nothing":true}])", "[null]"},
      {R"({"$descriptor":"TEXT","data":"ABCD"})", R"({"$descriptor":"TEXT","data":"abcd"})"},
      {"6", "6"},
      {"6.5e0", "6.5"},
      {"-0e-300", "-0.0"},
      {"1e-400", "0.0"},
      {"123456789012345678901234", "1.2345678901234569e23"},
  };
  // Keep dates and data as they are (fordOut: leaves them), so the encoding alone shows.
  for (const Case& c : cases) EXPECT_EQ(hostLine({"fordOut:", c.input}), c.output) << c.input;
}

TEST(HostArguments, IntegerAndBooleanKeywords) {
  std::string date = R"({"$date":"2024-05-01T12:00:00Z"})";
  EXPECT_EQ(hostLine({"fordIn:options:", date, "2.9"}), date) << "a real is cut toward zero: 2 keeps dates";
  EXPECT_EQ(hostLine({"fordIn:options:", date, "true"}), hostLine({"fordIn:options:", date, "1"}));
  // Nothing is converted from a string, null or a list, and a real must be finite and fit an
  // integer once cut. Arguments count from 1, so the bad one is "argument 2".
  for (const char* bad : {R"("2")", "null", "[2]", "1e300", R"({"$real":"nan"})"}) {
    auto r = runHost({"fordIn:options:", date, bad});
    EXPECT_EQ(r.status, 2) << bad;
    EXPECT_TRUE(r.out.empty()) << bad;
    EXPECT_NE(r.err.find("argument 2"), std::string::npos) << bad << ": " << r.err;
  }
}

TEST(HostArguments, FilesAreStringsInUtf8OrUtf16) {
  TempFile utf8("line one\nsecond, \xC3\xA9");
  EXPECT_EQ(hostLine({"fordIn:", utf8.argument()}), "\"line one\\nsecond, \xC3\xA9\"");
  TempFile empty("");
  EXPECT_EQ(hostLine({"fordIn:", empty.argument()}), "\"\"");
  // Three bytes is as long as the UTF-8 mark, so the check for a mark meets a text of just that
  // length that has none.
  TempFile shortText("abc");
  EXPECT_EQ(hostLine({"fordIn:", shortText.argument()}), "\"abc\"");
  TempFile withMark("\xEF\xBB\xBFmarked");
  EXPECT_EQ(hostLine({"fordIn:", withMark.argument()}), "\"marked\"") << "the mark is not part of the text";
  // The literal is in two pieces because the "a" would otherwise be read as a further hex digit of
  // \xFE. The length 6 is given because the text holds zero bytes, at which a plain C string would
  // end.
  TempFile utf16le(
      std::string("\xFF\xFE"
                  "a\0\xE9\0",
                  6));
  EXPECT_EQ(hostLine({"fordIn:", utf16le.argument()}), "\"a\xC3\xA9\"");
  TempFile utf16be(std::string("\xFE\xFF\0a\0\xE9", 6));
  EXPECT_EQ(hostLine({"fordIn:", utf16be.argument()}), "\"a\xC3\xA9\"");
  // The byte FF occurs nowhere in valid UTF-8, and in the middle of the text it cannot be taken
  // for the start of a UTF-16 mark.
  TempFile notUtf8("bad \xFF byte");
  auto r = runHost({"fordIn:", notUtf8.argument()});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("UTF-8"), std::string::npos) << r.err;
  auto missing = runHost({"fordIn:", "@/no/such/file"});
  EXPECT_EQ(missing.status, 2);
  EXPECT_NE(missing.err.find("/no/such/file"), std::string::npos);
}

TEST(HostArguments, StandardInputOnceAtMost) {
  // The space is gone from the output, which shows that standard input is decoded as JSON and not
  // taken as a string, as a file would be.
  EXPECT_EQ(runHost({"fordIn:", "-"}, "[1, 2]").out, "[1,2]\n");
  auto twice = runHost({"fordIn:options:", "-", "-"}, "1");
  EXPECT_EQ(twice.status, 2);
}

// `description` only labels a failure. `messagePart` needs to occur somewhere in the standard
// error text, so the wording around it may change.
struct MisuseCase {
  const char* description;
  std::vector<std::string> arguments;
  std::string input;
  const char* messagePart;
};

TEST(HostMisuse, ExitTwoWithAMessageAndNoOutput) {
  // One level more than the deepest nesting accepted, which TenThousandLevelsAreAccepted covers
  // from the other side.
  std::string tooDeep(10001, '[');
  tooDeep += std::string(10001, ']');
  // A record 10,000 deep reads; the list around it that the call adds
  // makes the result one level too deep to read back.
  std::string deepRecord = recordNested(10000);
  const MisuseCase cases[] = {
      {"no selector", {}, "", "usage"},
      {"unknown selector", {"noSuchOperation:"}, "", "unknown selector"},
      {"too few arguments", {"fordIn:options:", "1"}, "", "takes 2 arguments, got 1"},
      {"too many arguments", {"fordIn:", "1", "2"}, "", "takes 1 argument, got 2"},
      {"invalid JSON", {"fordIn:", "[1,"}, "", "invalid JSON"},
      {"trailing text", {"fordIn:", "1 2"}, "", "invalid JSON"},
      {"invalid UTF-8", {"fordIn:", "\"\xC3\x28\""}, "", "UTF-8"},
      {"broken escape after a high surrogate", {"fordIn:", R"("\ud800\u12G4")"}, "", "invalid JSON"},
      {"surrogate bytes", {"fordIn:", "\"\xED\xA0\x80\""}, "", "UTF-8"},
      {"too deep", {"fordIn:", "-"}, tooDeep, "deeper than 10000"},
      {"result too deep", {"arrayByDeletingBlanksIn:", "-"}, deepRecord, "result is nested deeper than 10000"},
      {"bad date", {"fordIn:", R"([{"$date":"yesterday"}])"}, "", "at [0]"},
      {"date without zone", {"fordIn:", R"({"$date":"2024-05-01T12:00:00"})"}, "", "date"},
      {"leap second", {"fordIn:", R"({"$date":"2016-12-31T23:59:60Z"})"}, "", "date"},
      {"date beyond a double",
       {"fordIn:", R"({"$date":"+)" + std::string(310, '9') + R"(-01-01T00:00:00Z"})"},
       "",
       "date"},
      {"bad base64", {"fordIn:", R"({"$data":"a=b="})"}, "", "base64"},
      {"unknown special", {"fordIn:", R"({"$what":1})"}, "", "unknown special"},
      {"special with extra member", {"fordIn:", R"({"$url":"file:///","x":1})"}, "", "no other member"},
      {"descriptor type not four characters", {"fordIn:", R"({"$descriptor":"ldt","data":""})"}, "", "descriptor"},
      {"negative index", {"fordIn:", R"({"$indexSet":[-1]})"}, "", "index set"},
  };
  for (const MisuseCase& c : cases) {
    auto r = runHost(c.arguments, c.input);
    EXPECT_EQ(r.status, 2) << c.description;
    EXPECT_TRUE(r.out.empty()) << c.description << ": " << r.out;
    EXPECT_NE(r.err.find(c.messagePart), std::string::npos) << c.description << ": " << r.err;
    // A message is one line, except that a call without arguments prints three lines of usage.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), c.arguments.empty() ? 3 : 1) << c.description;
  }
}

TEST(HostNesting, TenThousandLevelsAreAccepted) {
  std::string deep = std::string(10000, '[') + std::string(10000, ']');
  auto r = runHost({"fordIn:", "-"}, deep);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, deep + "\n");
}

TEST(HostList, ListsEverySelectorWithItsKinds) {
  auto r = runHost({"--list"});
  EXPECT_EQ(r.status, 0);
  // The lines are searched for one by one, so adding a selector does not break this test, while a
  // change to the layout or to the kinds of these five does.
  for (const char* line :
       {"description  () -> value\n", "openHeaderFile  () -> nothing\n", "fordIn:options:  (value, integer) -> value\n",
        "fordOut:  (value) -> value\n", "TVQ_fordDateFromASDate:  (value) -> value\n"})
    EXPECT_NE(r.out.find(line), std::string::npos) << line;
}

// Piping one call into the next: whatever the host writes, it reads back.
TEST(HostPipes, OutputIsValidInput) {
  struct Case {
    const char* description;
    std::vector<std::string> call;
  };
  // In two pieces and with its length for the same reasons as the UTF-16 file above. The last two
  // bytes, 00 D8, are the unit D800 with its low byte first.
  TempFile utf16(
      std::string("\xFF\xFE"
                  "a\0\0\xD8",
                  6));  // "a" and a lone high surrogate
  const Case cases[] = {
      {"a lone surrogate made by a call", {"stringFrom:modification:", R"("&#xD800;")", "5"}},
      {"a lone surrogate from a UTF-16 file", {"fordIn:", utf16.argument()}},
      {"the latest long date time", {"TVQ_fordDateFromASDate:", R"({"$descriptor":"ldt ","data":"ffffffffffffff7f"})"}},
      {"the earliest long date time",
       {"TVQ_fordDateFromASDate:", R"({"$descriptor":"ldt ","data":"0000000000000080"})"}},
      {"a date with a fraction", {"fordOut:", R"({"$date":"3077-07-09T12:00:33.2-09:00"})"}},
      {"a real", {"fordIn:", "0.30000000000000004"}},
      {"a record 10,000 deep", {"fordIn:", "-"}},
  };
  for (const Case& c : cases) {
    // A last argument of "-" marks the row that gets the deep record; the others run with empty
    // input.
    auto first = runHost(c.call, c.call.back() == "-" ? recordNested(10000) : "");
    ASSERT_EQ(first.status, 0) << c.description << ": " << first.err;
    EXPECT_EQ(first.out.find("invalid"), std::string::npos) << c.description << ": " << first.out;
    // The first output goes in with its line break, which JSON allows as trailing space. fordOut:
    // leaves these values alone, so a difference comes from reading or writing them.
    auto again = runHost({"fordOut:", "-"}, first.out);
    EXPECT_EQ(again.status, 0) << c.description << ": " << again.err;
    EXPECT_EQ(again.out, first.out) << c.description;
  }
  // The date that was written is the date that was read: a search finds it.
  std::string written = hostLine({"fordOut:", R"({"$date":"3077-07-09T12:00:33.2-09:00"})"});
  // 33.2 has no exact binary form, so the search succeeds only if the written digits read back as
  // the very same double. The two texts also differ in zone, 12:00 at -09:00 against 21:00Z, and
  // must come to one instant.
  EXPECT_EQ(hostLine({"indexesOfItem:inArray:inverting:", R"({"$date":"3077-07-09T12:00:33.2-09:00"})",
                      "[" + written + "]", "false"}),
            "[0]");
}

TEST(HostOutput, AWriteThatFailsIsReported) {
  const std::vector<std::string> calls[] = {
      {"description"},
      {"colsToRowsIn:error:", "1"},  // the error object of a failed call
      {"--list"},
  };
  for (const auto& call : calls) {
    // /dev/full opens normally and then refuses each write for lack of space. `true` is there
    // because the command needs something before its semicolon. Standard error still goes to its
    // file, so the message can be checked.
    auto r = runHostInShell("true", call, ">/dev/full");
    EXPECT_EQ(r.status, 2) << call[0];
    EXPECT_EQ(r.err, "quorlane: cannot write the result: No space left on device\n") << call[0];
  }
}

// With too little memory at any point (reading the argument, the call,
// writing the result), the host ends with its one message, never a crash.
TEST(HostOutput, OutOfMemoryEndsCleanly) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer cannot run within a small address space";
#endif
  // `ulimit -v` counts in units of 1024 bytes, hence the factor.
  auto within = [](int megabytes, const std::vector<std::string>& call, const std::string& input = "") {
    return runHostInShell("ulimit -v " + std::to_string(megabytes * 1024), call, "", input);
  };
  // The least address space in which the host starts at all (its libraries
  // take most of it), found by halving.
  int low = 16, high = 1024;
  // The halving relies on `high` being a limit under which the host starts, so this has to hold
  // first. `low` is taken to be too small without a try.
  ASSERT_EQ(within(high, {"description"}).status, 0);
  // `high` stays a limit that worked, so it ends at most 2 MB above the least one. The first try
  // is (16 + 1024) / 2 = 520.
  while (high - low > 2) {
    int middle = (low + high) / 2;
    (within(middle, {"description"}).status == 0 ? high : low) = middle;
  }
  // About 4.3 million bytes, mixing strings, reals, dates, records and lists so that memory can
  // run out in many kinds of allocation. It is written just as the encoder writes it, so the
  // output can be compared byte for byte.
  std::string input = "[";
  for (int i = 0; i < 50000; ++i)
    input += R"(["a string of some length",2.5,{"$date":"2024-05-01T12:00:00.25Z"},{"k":[null,true]}],)";
  // The 0 follows the comma left by the last row, as JSON allows no comma before the closing
  // bracket.
  input += "0]";
  int completed = 0, refused = 0;
  // 21 limits, 3 MB apart, starting where the host barely runs, so that memory gives out at
  // different stages of the call.
  for (int megabytes = high; megabytes <= high + 60; megabytes += 3) {
    // fordOut: gives back this input as it is.
    auto r = within(megabytes, {"fordOut:", "-"}, input);
    if (r.status == 0) {
      ++completed;
      // Compared inside EXPECT_TRUE because EXPECT_EQ would print both texts, megabytes of them,
      // on a failure.
      EXPECT_TRUE(r.out == input + "\n") << megabytes << " MB: the output differs";
      EXPECT_EQ(r.err, "") << megabytes << " MB";
    } else {
      ++refused;
      EXPECT_EQ(r.status, 2) << megabytes << " MB: " << r.err;
      EXPECT_EQ(r.err, "quorlane: out of memory\n") << megabytes << " MB";
    }
  }
  // Both outcomes must occur, or the loop has not crossed the border between too little memory and
  // enough. If the host's needs change, the input or the range has to be adjusted.
  EXPECT_GT(completed, 0) << "the call never had room enough";
  EXPECT_GT(refused, 0) << "the call never ran short";
}

TEST(HostArguments, FilesWithoutASizeAreReadUpToAGibibyte) {
  // /dev/zero has no end and no useful size, so only a count of the bytes read can stop the host.
  auto endless = runHost({"fordIn:", "@/dev/zero"});
  EXPECT_EQ(endless.status, 2);
  EXPECT_TRUE(endless.out.empty());
  EXPECT_EQ(endless.err,
            "quorlane: argument 1: /dev/zero is not a regular file and gives more than 1 GiB, the most the host "
            "reads from one\n");

  // A pipe that ends is read like a file.
  std::filesystem::path fifo = std::filesystem::temp_directory_path() / ("quorlane-fifo-" + std::to_string(getpid()));
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // Opening a named pipe for writing waits until someone opens it for reading, so it needs a
  // thread beside the call that starts the host.
  std::thread writer([&] { std::ofstream(fifo, std::ios::binary) << "from a pipe"; });
  EXPECT_EQ(hostLine({"fordIn:", "@" + fifo.string()}), R"("from a pipe")");
  writer.join();
  std::filesystem::remove(fifo);

  // A regular file past that size is read whole (here, a sparse one).
  TempFile large("");
  // Growing the file leaves a hole that reads as zero bytes and takes next to no disk space. It is
  // one byte past 1 GiB. The call answers with a single word, so the text need not come back
  // through a pipe.
  std::filesystem::resize_file(large.path(), (std::uintmax_t{1} << 30) + 1);
  auto r = runHost({"TVQ_itemIsAnEmpty:", large.argument()});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "false\n");
}

// The codec inside the host, for what the command line cannot show.
TEST(JsonCodec, NoValueAndSurrogatesEncode) {
  EXPECT_EQ(json::encode(Value()), R"({"$nothing":true})");
  // The array has no terminating zero, so the view below is given its length.
  const char16_t lone[] = {u'x', 0xDC00};
  EXPECT_EQ(json::encode(Value::string(std::u16string_view(lone, 2))), R"("x\udc00")");
  RecordBuilder r;
  // The key gains a dollar sign when written, which keeps an ordinary record from being read as a
  // special form.
  r.set("$k", Value::integer(1));
  EXPECT_EQ(json::encode(r.build()), R"({"$$k":1})");
  // -0.0 compares equal to 0.0, so only the written text shows that the sign was kept.
  EXPECT_EQ(json::encode(Value::real(-0.0)), "-0.0");
}

// Short strings are checked for characters that need escaping a word at a
// time: every length up to past sixteen, with each such character at every
// place, must still come out escaped and read back as it was.
TEST(JsonCodec, EscapesAtEveryPlaceOfShortStrings) {
  // Each entry is a single UTF-16 unit, so putting it in place of an x keeps the length being
  // tested.
  const std::u16string specials[] = {u"\"", u"\\", u"\n", u"\x01", u"\x1F", u"\xD800"};
  for (std::size_t length = 1; length <= 20; ++length) {
    std::u16string plain(length, u'x');
    Value plainValue = Value::string(plain);
    // The plain string first: nothing in it may be escaped without need.
    EXPECT_EQ(json::encode(plainValue), "\"" + std::string(length, 'x') + "\"");
    for (std::size_t at = 0; at < length; ++at) {
      for (const std::u16string& special : specials) {
        std::u16string text = plain;
        text.replace(at, 1, special);
        Value original = Value::string(text);
        std::string encoded = json::encode(original);
        if (special == u"\xD800") {  // a lone surrogate goes out as its escape
          EXPECT_NE(encoded.find("\\ud800"), std::string::npos) << encoded;
          // ED is the first byte a surrogate would have if written as raw UTF-8, which the decoder
          // would then refuse.
          EXPECT_EQ(encoded.find('\xED'), std::string::npos) << encoded;
        }
        json::DecodeResult decoded = json::decode(encoded);
        ASSERT_TRUE(decoded.ok()) << encoded << ": " << decoded.error;
        EXPECT_EQ(decoded.value, original) << encoded;
      }
    }
  }
}

TEST(JsonCodec, IsoDatesBothWays) {
  double t = 0;
  ASSERT_TRUE(json::parseIsoDate("2001-01-01T00:00:00Z", t));
  // Times are seconds from the start of 2001 in UTC, so that moment is 0 and earlier ones are
  // negative.
  EXPECT_EQ(t, 0);
  ASSERT_TRUE(json::parseIsoDate("2000-02-29T12:00:00-01:30", t));
  // A zone behind UTC is added to get UTC: 12:00 at -01:30 is 13:30Z.
  EXPECT_EQ(json::formatIsoDate(t), "2000-02-29T13:30:00Z");
  EXPECT_FALSE(json::parseIsoDate("2001-02-29T00:00:00Z", t)) << "no leap day in 2001";
  EXPECT_FALSE(json::parseIsoDate("2001-01-01T00:00:00Zjunk", t));
  // The whole seconds must be rounded down, not toward zero: -0.5 is second -1 plus a fraction of
  // .5, which falls in the day, month and year before.
  EXPECT_EQ(json::formatIsoDate(-0.5), "2000-12-31T23:59:59.5Z");
}

}  // namespace
}  // namespace quorlane
