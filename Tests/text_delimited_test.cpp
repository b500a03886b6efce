// The delimited text readers: arrayFromCSV:commaIs: and arrayFromTSV:.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "host_runner.h"
#include "quorlane/Json.h"
#include "quorlane/TVQFord.h"

namespace quorlane {
namespace {

// Checks two readers that turn delimited text into a list of rows, each row a list of strings.
// Results are mostly compared as JSON text, where a call that gives no value shows as
// {"$nothing":true}. One table of cases feeds both direct calls and runs of the host program,
// which gets its text from a temporary file. The CSV reader is also held against a slow reference
// reader on random texts and called from several threads at once, while the TSV tests pin how tabs
// and paragraph ends differ from the CSV rules.
std::string json(const Value& v) { return json::encode(v); }

// A file holding `text`, removed when the test ends.
class TextFile {
 public:
  explicit TextFile(const std::string& text) {
    // mkstemp writes the chosen name over the X's, so this has to be a writable array and not a
    // pointer to a literal.
    char name[] = "/tmp/quorlane-text-XXXXXX";
    int fd = mkstemp(name);
    path_ = name;
    close(fd);
    // The stream is a temporary, destroyed at the end of this statement, so the text is flushed
    // and the file closed before a host process opens it. Binary mode keeps CR LF as written.
    std::ofstream(path_, std::ios::binary) << text;
  }
  ~TextFile() { std::remove(path_.c_str()); }
  // The host reads an argument of @ and a path as the content of that file. The content is the raw
  // text, not JSON, so the cases need no escaping on this route.
  std::string argument() const { return "@" + path_; }

 private:
  std::string path_;
};

// The separator is JSON so that a case can also pass a number, an empty string or two characters.
// The text is raw in the worked examples but JSON in the character class cases, so each test has
// to decode it or not to match its own table.
struct CsvCase {
  const char* description;
  std::string text;
  std::string separator;  // the separator as a JSON argument
  std::string expected;   // the result as JSON
};

// Every worked example of the reader, in order.
const std::vector<CsvCase> kWorkedExamples = {
    {"two rows", "a,b,c\n1,2,3", R"(",")", R"([["a","b","c"],["1","2","3"]])"},
    {"blank after a separator dropped, before one kept", "a, b ,c", R"(",")", R"([["a","b ","c"]])"},
    {"leading blanks of a line's first field kept", "  x,y", R"(",")", R"([["  x","y"]])"},
    {"separator inside quotes", "\"a,b\",c", R"(",")", R"([["a,b","c"]])"},
    {"doubled quotes", "\"say hi\"\"!\"\"\",x", R"(",")", R"([["say hi\"!\"","x"]])"},
    {"tripled quotes", "\"\"\"a\"\"\"", R"(",")", R"([["\"a\""]])"},
    {"line feed inside quotes", "\"line1\nline2\",x", R"(",")", R"([["line1\nline2","x"]])"},
    {"run of CR LF inside quotes kept whole", "\"a\r\n\r\nb\"", R"(",")", R"([["a\r\n\r\nb"]])"},
    {"quotes in the middle of a field", "ab\"c,d\"e,f", R"(",")", R"([["abc,de","f"]])"},
    {"empty field between separators", "a,,b", R"(",")", R"([["a","","b"]])"},
    {"two quotes between separators", "a,\"\",b", R"(",")", R"([["a","","b"]])"},
    {"blank-only field after a separator", "a , , b", R"(",")", R"([["a ","","b"]])"},
    {"trailing separator adds no field", "a,b,", R"(",")", R"([["a","b"]])"},
    {"a lone separator", ",", R"(",")", R"([[""]])"},
    {"two quotes as the last field dropped", "a,\"\"", R"(",")", R"([["a"]])"},
    {"two quotes alone give no row", "\"\"", R"(",")", R"([])"},
    {"blank after a closing quote kept", "\"a\" ,b", R"(",")", R"([["a ","b"]])"},
    {"blank before an opening quote dropped", "a, \"b\"", R"(",")", R"([["a","b"]])"},
    {"unclosed quote runs to the end", "\"abc", R"(",")", R"([["abc"]])"},
    {"CR LF pairs and blank lines end one line", "a\r\n\r\nb", R"(",")", R"([["a"],["b"]])"},
    {"leading blank lines", "\n\na", R"(",")", R"([["a"]])"},
    {"final line feed", "a\n", R"(",")", R"([["a"]])"},
    {"separator-only line between rows", "a,b\n\n,\nc", R"(",")", R"([["a","b"],[""],["c"]])"},
    {"blank-only line", "  \n", R"(",")", R"([["  "]])"},
    {"semicolon", "a,b;c", R"(";")", R"([["a,b","c"]])"},
    {"tab separators merge", "a\t\tb", R"("\t")", R"([["a","b"]])"},
    {"the quote as separator is a quote", "a\"b", R"("\"")", R"([["ab"]])"},
    {"empty text", "", R"(",")", R"([])"},
    {"two-character separator", "x", R"(",,")", R"({"$nothing":true})"},
    {"empty separator", "x", R"("")", R"({"$nothing":true})"},
};

TEST(ArrayFromCsv, WorkedExamples) {
  for (const CsvCase& c : kWorkedExamples) {
    Value separator = json::decode(c.separator).value;
    // The expected text is compared as it stands, so the worked examples must be spelled exactly
    // as the encoder writes them, without spaces between elements.
    EXPECT_EQ(json(TVQFord::arrayFromCSV_commaIs(Value::string(c.text), separator)), c.expected) << c.description;
  }
}

TEST(ArrayFromCsv, WorkedExamplesThroughTheHostFromAFile) {
  for (const CsvCase& c : kWorkedExamples) {
    TextFile file(c.text);
    testing::HostResult r = testing::runHost({"arrayFromCSV:commaIs:", file.argument(), c.separator});
    // A case whose result is no value also ends with status 0: a refused separator is a result to
    // print, not a failure of the host.
    EXPECT_EQ(r.status, 0) << c.description << ": " << r.err;
    EXPECT_EQ(r.out, c.expected + "\n") << c.description;
  }
}

// Line breaks and blanks are ICU's White_Space characters, split by its
// blank property; these are the ones beyond ASCII, and the other separators.
// Texts are written as JSON here, to show the characters by their numbers.
TEST(ArrayFromCsv, CharacterClassesAndSeparators) {
  // The text is JSON in this table, unlike in the worked examples, and the loop below decodes it
  // first.
  const CsvCase cases[] = {
      {"next line ends a line", R"("a\u0085b")", R"(",")", R"([["a"],["b"]])"},
      {"line separator ends a line", R"("a\u2028b")", R"(",")", R"([["a"],["b"]])"},
      {"paragraph separator ends a line", R"("a\u2029b")", R"(",")", R"([["a"],["b"]])"},
      {"vertical tab and form feed end lines", R"("a\u000Bb\fc")", R"(",")", R"([["a"],["b"],["c"]])"},
      {"lone carriage return ends a line", R"("a\rb")", R"(",")", R"([["a"],["b"]])"},
      {"mixed run of line breaks is one end", R"("a\r\u2028\n\u0085b")", R"(",")", R"([["a"],["b"]])"},
      {"line breaks beyond ASCII kept inside quotes", R"("\"a\u2028b\"")", R"(",")", R"([["a\u2028b"]])"},
      {"no-break and ideographic spaces after a separator dropped", R"("a,\u00A0\u3000b")", R"(",")", R"([["a","b"]])"},
      {"en space after a separator dropped", R"("a,\u2002b")", R"(",")", R"([["a","b"]])"},
      {"zero-width space is no blank", R"("a,\u200Bb")", R"(",")", R"([["a","\u200Bb"]])"},
      {"no-break space inside a field kept", R"("a\u00A0b,c")", R"(",")", R"([["a\u00A0b","c"]])"},
      {"separator beyond ASCII", R"("a\u00A7b\u00A7c\nd")", R"("\u00A7")", R"([["a","b","c"],["d"]])"},
      {"three-byte separator", R"("\u00E9\uFF1B\u00E8")", R"("\uFF1B")", R"([["\u00E9","\u00E8"]])"},
      {"characters sharing the separator's lead byte", R"("\u00A8\u00A7\u00A9")", R"("\u00A7")",
       R"([["\u00A8","\u00A9"]])"},
      {"space as separator merges runs", R"("a  b c")", R"(" ")", R"([["a","b","c"]])"},
      {"no-break space as separator", R"("a\u00A0\u00A0b")", R"("\u00A0")", R"([["a","b"]])"},
      {"line feed as separator is a line end", R"("a\nb")", R"("\n")", R"([["a"],["b"]])"},
      {"line separator as separator is a line end", R"("a\u2028b")", R"("\u2028")", R"([["a"],["b"]])"},
      {"character outside the BMP is two units", R"("a\uD83D\uDE00b")", R"("\uD83D\uDE00")", R"({"$nothing":true})"},
      {"separator not a string", R"("a,b")", "5", R"({"$nothing":true})"},
  };
  for (const CsvCase& c : cases) {
    Value text = json::decode(c.text).value;
    Value separator = json::decode(c.separator).value;
    // A slip in a case's JSON would hand the reader something other than a string and test the
    // wrong thing, so the test stops here instead.
    ASSERT_TRUE(text.isString()) << c.description;
    EXPECT_EQ(json(TVQFord::arrayFromCSV_commaIs(text, separator)), json(json::decode(c.expected).value))
        << c.description;
  }
}

// Lone surrogates, which only UTF-16 literals can spell (with \x escapes).
TEST(ArrayFromCsv, LoneSurrogates) {
  auto csv = [](std::u16string_view text, std::u16string_view separator) {
    return json(TVQFord::arrayFromCSV_commaIs(Value::string(text), Value::string(separator)));
  };
  // Wraps the fields in a single row and that row in a list, the shape the reader gives for a
  // one-line text.
  auto strings = [](std::initializer_list<std::u16string_view> fields) {
    ListBuilder row;
    for (auto f : fields) row.append(Value::string(f));
    return json(makeList({row.build()}));
  };
  // The literal is broken after \xD800 because a \x escape takes every hexadecimal digit that
  // follows, and b is one.
  EXPECT_EQ(csv(u"a\xD800"
                u"b",
                u"\xD800"),
            strings({u"a", u"b"}))
      << "a lone surrogate separates";
  // The separator equals the first half of U+10000 here. A search for its code unit alone would
  // cut the character in two, so a match only counts when no low half follows.
  EXPECT_EQ(csv(u"a\xD800\xDC00"
                u"b",
                u"\xD800"),
            strings({u"a\xD800\xDC00"
                     u"b"}))
      << "but never splits a pair";
  // The quotes close between the halves, so D83D and DE00 reach the field separately and must
  // still become U+1F600.
  EXPECT_EQ(csv(u"\"\xD83D\"\xDE00,x", u","), strings({u"\xD83D\xDE00", u"x"}))
      << "halves that quotes kept apart join into one character";
  Value joined =
      TVQFord::arrayFromCSV_commaIs(Value::string(std::u16string_view(u"\"\xD83D\"\xDE00")), Value::string(","));
  // JSON text alone might not show how the character is stored, so this looks at the bytes: one
  // four-byte form, not two three-byte halves.
  EXPECT_EQ(*(*joined.ifList())[0].ifList()->begin()->ifString(), "\xF0\x9F\x98\x80")
      << "stored as one four-byte character";
  EXPECT_EQ(csv(u"\xDC00\"\"\xD800,\xD800", u","), strings({u"\xDC00\xD800", u"\xD800"}))
      << "lone halves in the wrong order stay apart";
}

// A missing text reads as an empty one, but a number is refused. The separator is checked even
// when there is no text, so the last call gives no value instead of an empty list.
TEST(ArrayFromCsv, TextThatIsNotAString) {
  EXPECT_EQ(json(TVQFord::arrayFromCSV_commaIs(Value(), Value::string(","))), "[]");
  EXPECT_TRUE(TVQFord::arrayFromCSV_commaIs(Value::integer(3), Value::string(",")).isNothing());
  EXPECT_TRUE(TVQFord::arrayFromCSV_commaIs(Value(), Value::string(",,")).isNothing());
}

// The reader's steps written out plainly over UTF-16 code units, to compare
// with the fast reader on many random texts: texts of every length cross the
// sixteen-byte steps of the fast reader's search at every offset.
std::vector<std::vector<std::u16string>> referenceCsv(const std::u16string& text, char16_t separator) {
  // These characters are tested for before the separator below, so a separator that is itself a
  // line break still ends the row.
  auto isLineBreak = [](char16_t c) { return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029; };
  // Holds tab and the space characters but no line break, so skipping blanks after a separator
  // can't run on into the next line.
  auto isBlank = [](char16_t c) {
    return c == '\t' || c == ' ' || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x202F ||
           c == 0x205F || c == 0x3000;
  };
  std::vector<std::vector<std::u16string>> rows;
  std::vector<std::u16string> row;
  std::u16string field;
  bool inQuotes = false;
  std::size_t i = 0;
  // Closes a row. An empty last field is left out, so "a,b," gives two fields, and a row without
  // fields is left out too. A lone "," still gives a row, because the separator has already pushed
  // one empty field.
  auto endRow = [&] {
    if (!field.empty()) row.push_back(field);
    if (!row.empty()) rows.push_back(row);
    row.clear();
    field.clear();
    inQuotes = false;
  };
  if (text.empty()) return rows;
  // Each pass takes a run of ordinary characters, then handles the one quote, separator or line
  // break run that stopped it.
  for (;;) {
    while (i < text.size() && text[i] != '"' && text[i] != separator && !isLineBreak(text[i])) field += text[i++];
    // The end of the text closes the row even inside quotes, which is how an unclosed "abc still
    // gives abc.
    if (i == text.size()) {
      endRow();
      return rows;
    }
    char16_t c = text[i];
    if (isLineBreak(c)) {
      std::size_t start = i;
      while (i < text.size() && isLineBreak(text[i])) ++i;
      // Inside quotes the whole run belongs to the field, with CR and LF unchanged. Outside, the
      // run ends one row however many breaks it has, so blank lines give no rows.
      if (inQuotes) {
        field += text.substr(start, i - start);
        continue;
      }
      endRow();
      if (i == text.size()) return rows;
    } else if (c == '"') {
      ++i;
      // Two quotes inside quotes stand for one. For """a""" the first opens, the next two add a
      // quote, then comes a, two more add a quote and the last closes, giving "a" with its quotes.
      if (inQuotes && i < text.size() && text[i] == '"') {
        field += u'"';
        ++i;
      } else {
        inQuotes = !inQuotes;
      }
    } else {
      ++i;
      if (inQuotes) {
        field += c;
      } else {
        // A separator pushes the field even when it is empty, so "a,,b" has three. The blanks
        // after it are then skipped, and that swallows further separators when the separator is a
        // blank: "a\t\tb" has two fields.
        row.push_back(field);
        field.clear();
        while (i < text.size() && isBlank(text[i])) ++i;
      }
    }
  }
}

TEST(ArrayFromCsv, AgreesWithThePlainAlgorithmOnRandomTexts) {
  // The comma and the quote stand twice to come up more often, since most of the rules turn on
  // them.
  const std::u16string alphabet = u"ab,,;\"\"\n\r \t\u00E9\u2028\u00A0\u0085\u3000\u00A7";
  const std::u16string separators = u",;\t \u00A7\"";
  // The seed is fixed and the standard defines this generator's output, so a failing text comes
  // back on the next run.
  std::mt19937 random(20240501);
  for (int round = 0; round < 4000; ++round) {
    std::u16string text;
    std::size_t length = random() % 80;
    for (std::size_t k = 0; k < length; ++k) text += alphabet[random() % alphabet.size()];
    // The quote is among the separators. The reference tests for quotes first, so it then acts as
    // a quote and nothing separates fields.
    char16_t separator = separators[random() % separators.size()];
    ListBuilder expectedRows;
    for (const auto& row : referenceCsv(text, separator)) {
      ListBuilder fields;
      for (const auto& f : row) fields.append(Value::string(std::u16string_view(f)));
      expectedRows.append(fields.build());
    }
    Value got = TVQFord::arrayFromCSV_commaIs(Value::string(std::u16string_view(text)),
                                              Value::string(std::u16string_view(&separator, 1)));
    // Stops at the first difference and prints the text as JSON, so that blanks and line breaks in
    // it can be told apart.
    ASSERT_EQ(json(got), json(expectedRows.build()))
        << "text " << json(Value::string(std::u16string_view(text))) << " separator U+" << std::hex << int(separator);
  }
}

TEST(ArrayFromCsv, ArgumentsAreUntouched) {
  Value text = Value::string("\"a\"\"b\",c\nd,e and some more text to be on the heap");
  // Built from the characters instead of as a second handle to the same value, which a change made
  // in place could alter as well.
  Value copy = Value::string(*text.ifString());
  Value rows = TVQFord::arrayFromCSV_commaIs(text, Value::string(","));
  EXPECT_EQ(json(rows), R"([["a\"b","c"],["d","e and some more text to be on the heap"]])");
  EXPECT_EQ(text, copy);
}

// The character classes are built on first use; threads that race to that
// first use all see the finished table.
TEST(ArrayFromCsv, ManyThreadsAtOnce) {
  const Value text = Value::string("a,\u00A0b\u2028\"c\nd\",e\r\n f ,g\u0085h");
  const std::string expected = R"([["a","b"],["c\nd","e"],[" f ","g"],["h"]])";
  // One slot per thread, sized before any thread starts. Each thread writes its own slot alone, so
  // the vector needs no lock.
  std::vector<std::string> results(8);
  std::vector<std::thread> threads;
  // The index is captured by value. By reference, a thread would read the counter while this loop
  // is still moving it.
  for (std::size_t i = 0; i < results.size(); ++i)
    threads.emplace_back([&, i] {
      for (int k = 0; k < 200; ++k) results[i] = json(TVQFord::arrayFromCSV_commaIs(text, Value::string(",")));
    });
  // The results may only be read once every thread has been joined.
  for (std::thread& t : threads) t.join();
  for (const std::string& r : results) EXPECT_EQ(r, json(json::decode(expected).value));
}

// There is no separator here, as the tab is fixed. The text is raw and the expected rows are JSON.
struct TsvCase {
  const char* description;
  std::string text;
  std::string expected;
};

TEST(ArrayFromTsv, Paragraphs) {
  // Only LF, CR, CR LF and U+2029 end a paragraph, fewer than the CSV reader's line breaks. Each
  // end closes its own row, so blank lines are kept as rows, but an end at the close of the text
  // adds no further row.
  const TsvCase cases[] = {
      {"adjacent tabs give an empty field", "a\t\tb", R"([["a","","b"]])"},
      {"blank line gives a row of one empty string", "a\n\nb", R"([["a"],[""],["b"]])"},
      {"quotes are ordinary", "\"a\"", R"([["\"a\""]])"},
      {"CR LF is one end", "a\tb\r\n", R"([["a","b"]])"},
      {"empty text", "", R"([])"},
      {"lone carriage returns end paragraphs", "a\rb\r\rc", R"([["a"],["b"],[""],["c"]])"},
      {"paragraph separator ends a paragraph", "a\u2029b\u2029", R"([["a"],["b"]])"},
      {"next line and line separator do not", "a\u0085b\u2028c", R"([["a\u0085b\u2028c"]])"},
      {"vertical tab and form feed do not", "a\vb\fc", R"([["a\u000Bb\fc"]])"},
      {"a lone line feed is one empty paragraph", "\n", R"([[""]])"},
      {"trailing tab gives an empty last field", "a\t", R"([["a",""]])"},
      {"spaces stay", " a \t b ", R"([[" a "," b "]])"},
      {"characters that share the paragraph separator's lead byte", "\u2028\u20AC\u2030\t\u2029",
       R"([["\u2028\u20AC\u2030",""]])"},
  };
  for (const TsvCase& c : cases)
    EXPECT_EQ(json(TVQFord::arrayFromTSV(Value::string(c.text))), json(json::decode(c.expected).value))
        << c.description;
}

TEST(ArrayFromTsv, LongRowsAcrossTheSearchSteps) {
  std::string line;
  ListBuilder fields;
  // Field lengths run from 0 to 39, so with its 39 tabs a line has 819 bytes and the tabs fall at
  // many offsets within a sixteen-byte step.
  for (int k = 0; k < 40; ++k) {
    std::string f(static_cast<std::size_t>(k), static_cast<char>('a' + k % 26));
    line += (k ? "\t" : "") + f;
    fields.append(Value::string(f));
  }
  Value row = fields.build();
  Value expected = makeList({row, row, row});
  // The lines end in LF, CR LF and CR, and so start at bytes 0, 820 and 1641, which are offsets 0,
  // 4 and 9 in a sixteen-byte step. The last CR adds no fourth row.
  EXPECT_EQ(TVQFord::arrayFromTSV(Value::string(line + "\n" + line + "\r\n" + line + "\r")), expected);
}

// As with CSV, a missing text gives an empty list and a number gives no value.
TEST(ArrayFromTsv, NoTextAndOtherKinds) {
  EXPECT_EQ(json(TVQFord::arrayFromTSV(Value())), "[]");
  EXPECT_TRUE(TVQFord::arrayFromTSV(Value::integer(1)).isNothing());
}

TEST(ArrayFromTsv, ThroughTheHostFromAFile) {
  TextFile file("name\tage\r\nann\t41\r\n");
  // The CR LF at the end of the file closes the second row without starting a third.
  EXPECT_EQ(testing::hostLine({"arrayFromTSV:", file.argument()}), R"([["name","age"],["ann","41"]])");
}

}  // namespace
}  // namespace quorlane
