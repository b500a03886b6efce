// Turns fuzzer bytes into a call of one operation of the registry with
// arguments of the kinds it takes but hostile values: indexes at the limits
// of 64 bits, NaN and infinities, comparison names, masks and codes, strings
// with combining marks, lone surrogates and NULs, nested lists and records,
// long and ragged tables, and file references into the scratch tree. Used by
// the registry fuzz target and by the thread test.
//
// Left out: the desktop family (the clicks post events to the screen), and
// file facts outside the scratch tree: the operations that look at files get
// references that name entries of the tree, or names made from the input
// inside it, in every form they take.
#ifndef QUORLANE_FUZZ_REGISTRY_CALLS_H
#define QUORLANE_FUZZ_REGISTRY_CALLS_H

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_input.h"
#include "quorlane/Operations.h"
#include "quorlane/Value.h"
#include "scratch_tree.h"

namespace quorlane::fuzz {

// What an argument should look like, so that most calls get past the first
// kind test and reach the operation's work; any argument may still come out
// as a value of any kind.
enum class Shape : std::uint8_t {
  // Leads make() to any(), where the value may be of a kind the operation does not take. It also
  // serves as the placeholder in shapesOf() for arguments that need no special form.
  kAny,
  kText,
  kDelimitedText,
  kSeparator,
  kDatePattern,
  kDateStrings,
  kTransform,
  kPattern,
  kTemplate,
  kPathText,
  kFileReference,
  kTable,
  kList,
  kNested,
  kBlanks,
  kNumbers,
  kNumberOrList,
  kColumns,
  kFlags,
  kComparisons,
  kMergeIndexes,
  kLabels,
  kGroupSize,
  kIndexSet,
  kLongKeys,
};

// The operation is a borrowed pointer into the registry, and the arguments stand in the order of
// operation->arguments. The pointer is null until makeCall() sets it, so a default Call must not
// be run.
struct Call {
  const Operation* operation = nullptr;
  std::vector<Argument> arguments;
};

// Matches by prefix, so "clickAt:" covers longer selectors that begin with it too. An operation
// that posts events under another prefix would pass this test and be called with fuzzed arguments,
// so a new one needs its prefix here.
inline bool isDesktopOperation(std::string_view selector) {
  return selector.starts_with("clickAt:") || selector.starts_with("TVQ_click");
}

// Every operation but the desktop family, in registry order.
inline const std::vector<const Operation*>& operationsUnderTest() {
  // Built once, on the first call; C++ makes the initialization of a local static safe when
  // several threads arrive together. The list holds addresses, so the registry's elements must
  // stay where they are for the life of the program.
  static const std::vector<const Operation*> all = [] {
    std::vector<const Operation*> list;
    // Registry order fixes what the first input byte means in makeCall(). Adding, removing or
    // moving an operation makes saved inputs spell other calls.
    for (const Operation& op : operations())
      if (!isDesktopOperation(op.selector)) list.push_back(&op);
    return list;
  }();
  return all;
}

// The shapes of an operation's arguments, by selector.
inline std::vector<Shape> shapesOf(const Operation& op) {
  // Shapes are matched to arguments by position, not by the labels of the selector.
  struct Rule {
    std::string_view selector;
    std::vector<Shape> shapes;
  };
  // makeCall() indexes a rule with the position among all arguments, and reads the shape only
  // where the argument is a kValue. A kAny in the middle of a rule therefore keeps later shapes in
  // place: without the first two in "arrayByMovingItemAt:toIndex:inArray:error:", kList would move
  // from the third argument to the first.
  static const Rule rules[] = {
      {"URLFrom:", {Shape::kPathText}},
      {"TVQ_fordURLFromHFSPath:", {Shape::kPathText}},
      {"HFSPathFromURL:", {Shape::kFileReference}},
      {"HFSPathFromURL:colonForPackages:", {Shape::kFileReference, Shape::kAny}},
      {"infoForFile:", {Shape::kFileReference}},
      {"sizeInfoForFile:", {Shape::kFileReference}},
      {"TVQ_folderSizeOfURL:", {Shape::kFileReference}},
      {"metadataFromImage:error:", {Shape::kFileReference}},
      {"datesFromStrings:format:", {Shape::kDateStrings, Shape::kDatePattern}},
      {"TVQ_fordDateFromString:", {Shape::kText}},
      {"stringFrom:ICUTransform:inverse:", {Shape::kText, Shape::kTransform, Shape::kAny}},
      {"stringFrom:modification:", {Shape::kText, Shape::kAny}},
      {"TVQ_replaceMatchesIn:usingPattern:withString:", {Shape::kText, Shape::kPattern, Shape::kTemplate}},
      {"arrayFromTSV:", {Shape::kDelimitedText}},
      {"arrayFromCSV:commaIs:", {Shape::kDelimitedText, Shape::kSeparator}},
      {"subarraysIn:paddedWith:error:", {Shape::kTable, Shape::kAny}},
      {"colsToRowsIn:error:", {Shape::kTable}},
      {"subarraysFrom:groupedBy:error:", {Shape::kList, Shape::kGroupSize}},
      {"subarraysIn:withItems:insertedAtIndex:error:", {Shape::kTable, Shape::kList, Shape::kAny}},
      {"subarraysIn:asDictionariesUsingLabels:error:", {Shape::kTable, Shape::kLabels}},
      {"arrayByFlattening:", {Shape::kNested}},
      {"arrayByFullyFlattening:", {Shape::kNested}},
      {"TVQ_arrayByFlattening:fully:", {Shape::kNested, Shape::kAny}},
      {"TVQ_addItemsWithinArray:to:", {Shape::kNested, Shape::kList}},
      {"arrayByInsertingItems:inArray:atIndex:error:", {Shape::kList, Shape::kList, Shape::kAny}},
      {"arrayByMovingItemAt:toIndex:inArray:error:", {Shape::kAny, Shape::kAny, Shape::kList}},
      {"arrayByDeletingBlanksIn:", {Shape::kBlanks}},
      {"arrayByTrimmingBlanksIn:", {Shape::kBlanks}},
      {"TVQ_itemIsAnEmpty:", {Shape::kBlanks}},
      {"arrayByReplacingNullsIn:withItem:", {Shape::kBlanks, Shape::kAny}},
      {"subarraysIn:sortedByIndexes:ascending:sortTypes:error:",
       {Shape::kTable, Shape::kColumns, Shape::kFlags, Shape::kComparisons}},
      {"arrayByMergingTextAtIndexes:inArray:inserting:error:", {Shape::kMergeIndexes, Shape::kList, Shape::kAny}},
      {"sumMaxMinOf:error:", {Shape::kNumbers}},
      {"indexesOfItem:inArray:inverting:", {Shape::kAny, Shape::kList, Shape::kAny}},
      {"indexesOfItems:inArray:inverting:", {Shape::kList, Shape::kList, Shape::kAny}},
      {"arrayWithIndexSet:", {Shape::kIndexSet}},
      {"TVQ_trimNSURLKeysInDictionary:", {Shape::kLongKeys}},
  };
  // The selector must match in full, colons included, and the first match wins. A rule with a
  // misspelled selector fails silently: its operation drops to the defaults below.
  for (const Rule& rule : rules)
    if (rule.selector == op.selector) return rule.shapes;
  // Covers a whole family by its suffix, and is reached only when no rule in the table names the
  // selector.
  if (op.selector.ends_with("ValueOf:")) return {Shape::kNumberOrList};
  // With no rule, each argument may be of any kind. An operation that looks at files must not end
  // up here, since any() can make free text that names a path outside the scratch tree.
  return std::vector<Shape>(op.arguments.size(), Shape::kAny);
}

// Builds hostile values from the input. Sizes are bounded so that one call
// stays quick: at most kNodeBudget values in all, except the long forms
// (long strings, long lists and tables, deep nesting) that make few nodes
// of their own.
class ValueMaker {
 public:
  // Counted by spend() over the life of one maker. makeCall() uses one maker for all arguments, so
  // a greedy first argument leaves less for the later ones.
  static constexpr std::size_t kNodeBudget = 4000;
  // Bounds deep() alone. Recursive makers stop far earlier, at the depth tests in any(), nested()
  // and blanks().
  static constexpr std::size_t kDeepest = 3000;
  // Bounds the repeated text in text(): the number of copies is at most this length divided by the
  // length of the piece, so the product stays within it.
  static constexpr std::size_t kLongestText = 70000;  // UTF-16 units

  // Keeps a reference, so the input must outlive the maker. Both read from one stream, and
  // makeCall() also takes bytes from it directly, so the order of reads decides what an input
  // means.
  explicit ValueMaker(Input& input) : in_(input) {}

  // The test for a stray kind reads no byte for kAny or kFileReference, because && stops early.
  // kFileReference is exempt for a reason: any() can return text that names a path outside the
  // scratch tree, and the file operations would then look there.
  Value make(Shape shape, int depth = 0) {
    // One call in eight gets a value of any kind wherever it is.
    if (shape != Shape::kAny && shape != Shape::kFileReference && byte() % 8 == 0) shape = Shape::kAny;
    // There is no default case, so a compiler that checks switches over enums can point out a new
    // shape that has no maker.
    switch (shape) {
      // The one place that passes true for `top`. An empty Value can thus be an argument itself,
      // while items of lists and records get the null value instead.
      case Shape::kAny: return any(depth, true);
      case Shape::kText: return text();
      case Shape::kDelimitedText: return delimitedText();
      case Shape::kSeparator: return pick(kSeparators);
      case Shape::kDatePattern: return byte() % 2 ? pick(kDatePatterns) : text();
      case Shape::kDateStrings: return listOf([this] { return byte() % 3 ? pick(kDateTexts) : text(); });
      case Shape::kTransform: return byte() % 4 ? pick(kTransforms) : text();
      case Shape::kPattern: return byte() % 4 ? pick(kPatterns) : text();
      case Shape::kTemplate: {
        // Short: a long template times many matches is a result of
        // gigabytes, which tells nothing new.
        LongForm scope(*this);
        // The scope turns the repeated form in text() into a short pick. It does not bind the
        // branch of text() that returns a string straight from the input.
        return byte() % 2 ? pick(kTemplates) : text();
      }
      case Shape::kPathText: return pathText();
      case Shape::kFileReference: return fileReference();
      case Shape::kTable: return table(depth);
      case Shape::kList: return listOf([this, depth] { return any(depth + 1, false); });
      case Shape::kNested: return nested(depth);
      case Shape::kBlanks: return blanks(depth);
      // Items made by any() start at depth 1, as they already stand inside a list. About one item
      // in sixteen is such a stray.
      case Shape::kNumbers: return listOf([this] { return byte() % 16 ? number() : any(1, false); });
      // The list form goes back through make(), so it has a second chance of one in eight to
      // become a value of any kind. That is still an argument of its own, so an empty Value is
      // allowed there.
      case Shape::kNumberOrList: return byte() % 2 ? number() : make(Shape::kNumbers);
      // Three in four indexes are 0 to 5. Rows from table() have 0 to 5 cells, or up to 6 when
      // ragged, so these fall inside a row or just past its end.
      case Shape::kColumns: return listOf([this] { return byte() % 4 ? Value::integer(byte() % 6) : number(); });
      // Mostly booleans, with numbers mixed in to try flags of the wrong kind or of odd size.
      case Shape::kFlags: return listOf([this] { return byte() % 4 ? Value::boolean(byte() % 2) : number(); });
      case Shape::kComparisons: return listOf([this] { return byte() % 8 ? pick(kComparisonNames) : text(); });
      case Shape::kMergeIndexes: return mergeIndexes();
      case Shape::kLabels: return listOf([this] { return byte() % 8 ? pick(kLabelTexts) : any(1, false); });
      case Shape::kGroupSize: return byte() % 2 ? number() : pick(kGroupSizes);
      case Shape::kIndexSet: return indexSet();
      case Shape::kLongKeys: return longKeys();
    }
    // Reached only by a shape outside the enumerators, since each case above returns. It also
    // spares the function a path without a return value.
    return Value();
  }

  // One byte chooses both the source and the value. Below 200 it indexes the 24 entries of the
  // table: 199 % 24 is 7, which gives 6. From 200 to 239 it gives a small number, and from 240 up
  // eight more bytes are read. makeCall() uses this directly for integer arguments.
  std::int64_t integer() {
    static constexpr std::int64_t kHostile[] = {0,
                                                1,
                                                -1,
                                                2,
                                                3,
                                                4,
                                                5,
                                                6,
                                                7,
                                                8,
                                                9,
                                                10,
                                                11,
                                                -2,
                                                255,
                                                0x20000,
                                                0x1F0000,
                                                std::numeric_limits<std::int32_t>::max(),
                                                std::numeric_limits<std::int32_t>::min(),
                                                std::int64_t{1} << 31,
                                                std::int64_t{1} << 32,
                                                std::numeric_limits<std::int64_t>::max(),
                                                std::numeric_limits<std::int64_t>::min(),
                                                std::numeric_limits<std::int64_t>::max() - 1};
    std::uint8_t b = byte();
    if (b < 200) return kHostile[b % std::size(kHostile)];
    // The byte is promoted to int before the subtraction, so the result can be negative: 200 gives
    // -20, 210 gives -10 and 239 gives 19.
    if (b < 240) return b - 220;
    return static_cast<std::int64_t>(word());
  }

 private:
  // Strings that reach an operation's deeper paths.
  static constexpr std::string_view kSeparators[] = {
      ",", ";", "\t", " ", "|", "\"", "\n", "", ",,", "\xC3\xA9", "\xF0\x9F\x98\x80"};
  // Covers plain fields, names of months and days, offsets, quoted text, a run of twenty letters
  // and an empty pattern. Many of kDateTexts are written to fit one of these, so that parsing gets
  // beyond the first field.
  static constexpr std::string_view kDatePatterns[] = {"yyyy-MM-dd",
                                                       "yyyy-MM-dd HH:mm:ss",
                                                       "yyyy-MM-dd HH:mm xxx",
                                                       "d MMM yyyy",
                                                       "dd/MM/yy",
                                                       "EEEE, MMMM d, y G",
                                                       "h:mm a",
                                                       "yyyy-MM-dd'T'HH:mm:ss.SSSSSSSSSZZZZZ",
                                                       "QQQ yyyy ww",
                                                       "'quoted' ''",
                                                       "",
                                                       "yyyyyyyyyyyyyyyyyyyy",
                                                       "S"};
  // Mixes texts that fit a pattern with dates that no calendar holds, such as 2024-02-30, a year
  // too long for 32 bits, and fractions with more digits than a double can keep.
  static constexpr std::string_view kDateTexts[] = {"2024-05-01",
                                                    "2024-05-01 12:30:00",
                                                    "2024-05-01 14:30 +02:00",
                                                    "2024-02-30 00:00 +00:00",
                                                    "1 May 2024",
                                                    "2024-03-31 02:30:00",
                                                    "99999999999-1-1",
                                                    "0000-00-00",
                                                    "-5",
                                                    "20240501",
                                                    "\xEF\xBC\x92\xEF\xBC\x90\xEF\xBC\x92\xEF\xBC\x94",
                                                    "2024-05-01T12:00:00.12345678901234567890123456789012345Z",
                                                    "1.23456789012345678901234567890123456e5"};
  // Holds ICU identifiers, compound identifiers with filters, a rule ("a > b;"), a set that lacks
  // its closing bracket and a name that does not exist, so both creating and running a transform
  // are tried.
  static constexpr std::string_view kTransforms[] = {"Any-Latin; Latin-ASCII",
                                                     "Any-Upper",
                                                     "Any-Lower",
                                                     "Greek-Latin",
                                                     "Han-Latin",
                                                     "NFD; [:Nonspacing Mark:] Remove; NFC",
                                                     "[^\\x20-\\x7e]-Hex/XML",
                                                     "[^\\x20-\\x7e]-Hex/XML10",
                                                     "Hex-Any",
                                                     "Any-Hex/Java",
                                                     "Any-Name",
                                                     "Name-Any",
                                                     "Null",
                                                     "Any-NFKC",
                                                     "::[a-z]; Any-Upper;",
                                                     "[[:L:]-[a]",
                                                     "a > b;",
                                                     "Nonexistent-Transform",
                                                     ""};
  // Several of these match without consuming text ("\\b", "^", "$", "(?=a)" and the empty
  // pattern), so a replacing loop must still move forward. "(a+)+$" and "(x+x+)+y" backtrack
  // heavily on near matches, and "[" does not compile.
  static constexpr std::string_view kPatterns[] = {"(\\d+)-(\\d+)",
                                                   "(?m)^ +",
                                                   "(?m) +$",
                                                   "  +",
                                                   "(?m)^[ \t]*[\r\n]",
                                                   "[\r\n][ \t]*$",
                                                   "'(\\d{2}'?s)",
                                                   "(a+)+$",
                                                   "(x+x+)+y",
                                                   "\\b",
                                                   "",
                                                   "^",
                                                   "$",
                                                   "(?=a)",
                                                   "\\p{Mn}",
                                                   "[",
                                                   "(?<name>b)",
                                                   "\\X",
                                                   "(.)\\1",
                                                   "(?i)STRASSE"};
  // Tries references to groups, among them "$9", which is beyond the groups of any pattern in
  // kPatterns, "${name}" for the one pattern with a named group, and a lone "$" or backslash at
  // the end of the template.
  static constexpr std::string_view kTemplates[] = {"$1",  "$2/$1",   "$0$0", "\\$1", "$",   "$9",
                                                    "$10", "${name}", "",     "\\",   "[$1]"};
  static constexpr std::string_view kComparisonNames[] = {"compare:",
                                                          "caseInsensitiveCompare:",
                                                          "localizedCompare:",
                                                          "localizedCaseInsensitiveCompare:",
                                                          "localizedStandardCompare:",
                                                          "nonexistentCompare:",
                                                          ""};
  // "name" stands here twice, so that lists of labels with duplicates come up often.
  static constexpr std::string_view kLabelTexts[] = {"name", "age", "", "name", "$date", "\xC3\xA9", "key with spaces"};
  // Group sizes as text: with spaces, a sign, trailing letters or a fraction, zero, too large for
  // 64 bits, empty, and no number at all.
  static constexpr std::string_view kGroupSizes[] = {"3",   " -2", "+4x", "1", "0", "99999999999999999999",
                                                     "2.9", "",    "abc"};
  // One literal is split before its final "e" because a hexadecimal escape takes every hex digit
  // after it and would swallow the letter. "file9" and "file10" sort one way by characters and the
  // other way by number. Keep the entries short: text() falls back on this table inside long
  // forms.
  static constexpr std::string_view kScalarTexts[] = {"file9",
                                                      "file10",
                                                      "Stra\xC3\x9F"
                                                      "e",
                                                      "STRASSE",
                                                      "",
                                                      " ",
                                                      "a",
                                                      "B",
                                                      "\xC3\xA9",
                                                      "e\xCC\x81",
                                                      "\xEF\xBD\x81",
                                                      "10",
                                                      "9"};

  std::uint8_t byte() { return in_.nextByte(); }
  // Joins eight bytes with the first one read as the highest: six zeros, then 1 and 2, give 258.
  std::uint64_t word() {
    std::uint64_t w = 0;
    for (int i = 0; i < 8; ++i) w = w << 8 | byte();
    return w;
  }
  // Adds one node and says whether the budget still holds. The count is not reset, so once this
  // returns false it stays false for the maker, and the loops that test it stop with fewer items
  // than planned.
  bool spend() { return ++nodes_ <= kNodeBudget; }

  // Takes the table by reference to an array, so its length is deduced and cannot disagree with
  // the index. One byte makes the choice, so entries past the 256th could not be reached.
  template <std::size_t N>
  Value pick(const std::string_view (&table)[N]) {
    return Value::string(table[byte() % N]);
  }

  // Makes 0 to 8 items, calling `make` once for each. The budget is tested before an item is made,
  // so the list may end up shorter than the count given to the builder.
  template <typename Make>
  Value listOf(Make make) {
    std::size_t count = byte() % 9;
    ListBuilder list(count);
    for (std::size_t i = 0; i < count && spend(); ++i) list.append(make());
    return list.build();
  }

  Value number() {
    // Values at the edges of conversion: 9223372036854775808.0 is one past the largest signed
    // 64-bit integer, and 18446744073709551616.0 is one past the largest unsigned one.
    // 9007199254740993.0 has no exact double and is stored as 9007199254740992. 2.999 shows
    // whether a conversion truncates or rounds.
    static const double kReals[] = {0.0,
                                    -0.0,
                                    0.5,
                                    -0.5,
                                    1.0,
                                    2.999,
                                    -2.999,
                                    1e308,
                                    -1e308,
                                    5e-324,
                                    9223372036854775808.0,
                                    -9223372036854775808.0,
                                    18446744073709551616.0,
                                    9007199254740993.0,
                                    std::numeric_limits<double>::quiet_NaN(),
                                    std::numeric_limits<double>::infinity(),
                                    -std::numeric_limits<double>::infinity(),
                                    std::numeric_limits<double>::max()};
    switch (byte() % 6) {
      case 0: return Value::real(kReals[byte() % std::size(kReals)]);
      case 1: {
        // Any 64 bits make a double, so this reaches subnormal numbers and NaNs with unusual bits
        // that the table lacks. memcpy copies the bits without breaking the aliasing rules, as a
        // pointer cast would.
        std::uint64_t bits = word();
        double d;
        std::memcpy(&d, &bits, sizeof d);
        return Value::real(d);
      }
      case 2: return Value::boolean(byte() % 2);
      // Half of these are the largest unsigned value, which does not fit a signed 64-bit integer.
      case 3: return Value::unsignedInteger(byte() % 2 ? std::numeric_limits<std::uint64_t>::max() : word());
      // Takes two of the six choices, so plain integers are the most frequent kind of number.
      default: return Value::integer(integer());
    }
  }

  // Three in four times come from the table, and the rest are doubles of arbitrary bits. Both ways
  // can give NaN, and a value that holds such a date has to be compared as holdsNanDate()
  // describes.
  Value date() {
    static const double kTimes[] = {0,
                                    0.5,
                                    -0.25,
                                    7.3e8,
                                    -6.3e10,
                                    1e17,
                                    -1e17,
                                    1e300,
                                    std::numeric_limits<double>::quiet_NaN(),
                                    std::numeric_limits<double>::infinity(),
                                    -std::numeric_limits<double>::infinity()};
    if (byte() % 4) return Value::date({kTimes[byte() % std::size(kTimes)]});
    std::uint64_t bits = word();
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return Value::date({d});
  }

  // Text that holds what breaks text handling: combining marks, lone
  // surrogates, NULs, line breaks of every kind, references and escapes.
  Value text() {
    // The NUL piece gives its length explicitly: a view made from the bare literal would end at
    // the NUL and be empty. No piece may be empty, because text() divides by the length of the
    // piece.
    static const std::u16string_view kPieces[] = {u"a",
                                                  u"Z",
                                                  u" ",
                                                  u"  ",
                                                  u"\t",
                                                  u"\n",
                                                  u"\r\n",
                                                  u"\r",
                                                  u"\v",
                                                  u"\f",
                                                  u"\x85",
                                                  u"\u2028",
                                                  u"\u2029",
                                                  u"\u0301",
                                                  u"e\u0301",
                                                  u"\u00E9",
                                                  u"\u00DF",
                                                  u"\u4E16",
                                                  u"\xD800",
                                                  u"\xDC00",
                                                  u"\xD83D\xDE00",
                                                  std::u16string_view(u"\0", 1),
                                                  u"'",
                                                  u"\"",
                                                  u"'90s",
                                                  u"&amp;",
                                                  u"&#x41;",
                                                  u"&#233;",
                                                  u"&#xD800;",
                                                  u"\\u0041",
                                                  u"U+00E9",
                                                  u"\\x{E9}",
                                                  u"<",
                                                  u">",
                                                  u",",
                                                  u";",
                                                  u"\u00A0",
                                                  u"2024",
                                                  u"-05-",
                                                  u"\uFF12",
                                                  u"12:30",
                                                  u"\x7F",
                                                  u"\x01",
                                                  u"\uFEFF",
                                                  u"\uFFFF"};
    // Returns a string in each branch, and pathText() relies on that when it dereferences
    // ifString() without a test.
    switch (byte() % 4) {
      case 0: return in_.nextString();
      case 1: return pick(kScalarTexts);
      case 2: {
        std::u16string built;
        // Up to 23 pieces, each chosen by its own byte, so halves of surrogate pairs, combining
        // marks and line breaks land next to one another in many orders.
        for (std::size_t n = byte() % 24; n > 0; --n) built += kPieces[byte() % std::size(kPieces)];
        return Value::string(std::u16string_view(built));
      }
      default: {
        // Keeps the items of long tables and lists short, as a long text in each of thousands of
        // rows would multiply the two sizes.
        if (insideLongForm_) return pick(kScalarTexts);
        // A long text: one piece many times, up to a little past 16-bit
        // lengths (longer patterns only make ICU's compiler slower: it is
        // quadratic in some of them).
        std::u16string_view piece = kPieces[byte() % std::size(kPieces)];
        // Gives at least one copy and at most kLongestText / piece.size(). With both bytes 0xFF, a
        // piece of one unit gets 65536 % 70000 + 1 = 65537 copies, while a piece of two units gets
        // 65536 % 35000 + 1 = 30537, or 61074 units.
        std::size_t times = ((std::size_t{byte()} << 8 | byte()) + 1) % (kLongestText / piece.size()) + 1;
        std::u16string built;
        built.reserve(piece.size() * times);
        for (std::size_t i = 0; i < times; ++i) built += piece;
        return Value::string(std::u16string_view(built));
      }
    }
  }

  // One text in three is free text without row structure. The rest are rows from a fixed table,
  // with separators of several kinds, so that any choice of separator finds some to split at.
  Value delimitedText() {
    // The row with a quote that is not closed lets a quoted field run across the line ends and
    // rows that follow it.
    static const std::string_view kRows[] = {
        "a,b,c", "\"x, y\",2", "\"say \"\"hi\"\"\",",   "1;2;3", "a\tb\t\tc", "\"open",
        "  ,  ", "\"\"",       "\xC3\xA9,\xE2\x80\xA8", ",,,",   "a|b",       ""};
    static const std::string_view kEnds[] = {"\n", "\r\n", "\r", "\n\n", "\xE2\x80\xA9", "\xC2\x85", "\v"};
    if (byte() % 3 == 0) return text();
    std::string built;
    // Either 0 to 15 rows or a multiple of 8 up to 2040, so short tables are as frequent as long
    // ones.
    std::size_t rows = byte() % 2 ? byte() % 16 : std::size_t{byte()} * 8;
    std::uint8_t seed = byte();
    for (std::size_t i = 0; i < rows; ++i) {
      // A byte is read for each row, even the first, where it is multiplied by zero. With a seed
      // of 14 the first row is kRows[14 % 12], the third entry.
      built += kRows[(seed + i * byte()) % std::size(kRows)];
      // Steps through the line ends in order, so a text of seven rows or more holds all of them,
      // and a parser cannot settle on one kind from the first line.
      built += kEnds[(seed + i) % std::size(kEnds)];
    }
    return Value::string(built);
  }

  // Paths as scripts spell them: POSIX, from a home folder, HFS with and
  // without a volume, relative; none of them is looked at as a file.
  Value pathText() {
    static const std::string_view kPaths[] = {"/",
                                              "/usr/share/",
                                              "~",
                                              "~/",
                                              "~/Documents",
                                              "~nosuchuser/x",
                                              "~root",
                                              "Startup:",
                                              "Startup:usr:share:",
                                              "Startup:a/b:c",
                                              "Backup",
                                              ":relative:",
                                              "::up",
                                              "Volume:folder:file",
                                              "Volume:",
                                              ":",
                                              "::",
                                              "",
                                              "/tmp/a%20b",
                                              "Startup::::"};
    if (byte() % 2) return pick(kPaths);
    Value tail = text();
    // Puts free text directly behind a known path with no separator, so the tail may extend the
    // last name or add separators of its own.
    std::string joined = std::string(kPaths[byte() % std::size(kPaths)]) + std::string(*tail.ifString());
    return Value::string(joined);
  }

  // A name made from the input that stays inside the folder it is joined to.
  std::string innerName() {
    // Takes a string from the input and makes one path component of it. The result may be empty.
    Value made = in_.nextString();
    std::string name(*made.ifString());
    // A slash or a colon would start a new level in the POSIX or HFS form, a percent sign could
    // turn into another character when a URL is decoded, and a tilde could stand for a home
    // folder. "../x" becomes ".._x".
    for (char& c : name)
      if (c == '/' || c == ':' || c == '%' || c == '~') c = '_';
    // Tested after the replacement, on the final name: these two contain no replaced character,
    // yet they would mean the folder itself or its parent.
    if (name == "." || name == "..") name = "_";
    return name;
  }

  // Begins with an existing entry and may add a name, a slash or "/./". Half of the choices leave
  // the entry as it is, so calls on real files stay frequent.
  std::string treePath() {
    const ScratchTree& tree = ScratchTree::instance();
    std::string relative = tree.entries()[byte() % tree.entries().size()];
    switch (byte() % 6) {
      // An entry may be the empty string, and then the name is joined without a leading slash. The
      // added name need not exist, which tries the handling of missing files.
      case 0: relative += (relative.empty() ? "" : "/") + innerName(); break;
      case 1: relative += "/"; break;
      case 2: relative += "/./"; break;
      default: break;
    }
    return tree.pathOf(relative);
  }

  // The HFS form of an absolute path: names joined by colons, "." left out
  // (an HFS "::" would step out of the tree), a final colon for a folder.
  static std::string hfsPathOf(const std::string& posix) {
    // The volume name comes first, so "/" becomes "Startup" plus the final colon added at the end.
    std::string hfs = "Startup";
    // Skips the leading slash, so the path must be absolute; a relative one would lose its first
    // character.
    std::size_t start = 1;
    // For "/a/./b/" the names found are "a", ".", "b" and an empty one. The second and the last
    // are dropped, and the result is "Startup:a:b:".
    while (start <= posix.size()) {
      // find() returns npos when no slash is left. Taking the smaller value turns that into the
      // end of the string, and `start` then passes the size and ends the loop.
      std::size_t end = std::min(posix.find('/', start), posix.size());
      std::string_view name = std::string_view(posix).substr(start, end - start);
      if (!name.empty() && name != ".") hfs += ":" + std::string(name);
      start = end + 1;
    }
    if (posix.ends_with('/')) hfs += ':';
    return hfs;
  }

  // An alias record of version 2 whose POSIX path field names `path`.
  static Value aliasOf(const std::string& path, bool folder) {
    // The fixed part is 150 bytes and mostly zero. The tagged fields are appended behind it, so
    // its length must not change.
    std::vector<std::uint8_t> record(150, 0);
    std::memcpy(record.data(), "test", 4);
    record[7] = 2;
    // Callers choose `folder` by a byte of the input, not by looking at the entry, so the record
    // may contradict what the path names.
    record[9] = folder ? 1 : 0;
    // Writes the high byte first, the order of the length field near the start of the record as
    // well.
    auto put16 = [&record](std::uint16_t v) {
      record.push_back(static_cast<std::uint8_t>(v >> 8));
      record.push_back(static_cast<std::uint8_t>(v));
    };
    put16(18);
    // The length of the path without the padding byte, which is added afterwards to bring the
    // record back to an even size.
    put16(static_cast<std::uint16_t>(path.size()));
    record.insert(record.end(), path.begin(), path.end());
    if (path.size() % 2) record.push_back(0);
    // Closes the tagged fields with an end mark and a length of zero, so that a reader stops here.
    put16(0xFFFF);
    put16(0);
    // The total length can be written only now that all fields are in place. A path of 5 bytes
    // adds 4 for tag and length, 5 for itself, 1 for padding and 4 for the end mark: 164 bytes in
    // all, stored as 0x00 and 0xA4.
    record[4] = static_cast<std::uint8_t>(record.size() >> 8);
    record[5] = static_cast<std::uint8_t>(record.size());
    return Value::descriptor(kTypeAlias, record);
  }

  // A reference to an entry of the scratch tree, in any form that the file
  // operations take, or a value of a kind that names no file.
  Value fileReference() {
    // The path is chosen before the form, so each form that names a file carries one that
    // treePath() built.
    std::string path = treePath();
    switch (byte() % 8) {
      case 0: return Value::string(path);
      // One time in three the URL is told whether it is a folder, and that may be untrue;
      // otherwise the question is left open.
      case 1: return Url::fileUrlWithPath(path, byte() % 3 == 0 ? std::optional<bool>(byte() % 2) : std::nullopt);
      case 2: return Value::string(hfsPathOf(path));
      case 3: {
        // The URL stays in a variable because the string view below is taken from it, and the view
        // is still needed when the descriptor is made.
        Value url = Url::fileUrlWithPath(path);
        std::string_view text = url.asUrl().absoluteString();
        return Value::descriptor(kTypeFileUrl, {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
      }
      case 4: return aliasOf(path, byte() % 2);
      case 5: return Url::withString("http://example.com" + path);
      // A web URL with the same path: its path exists on disk, but the URL names no file, so an
      // operation must look at the scheme.
      case 6: return byte() % 2 ? number() : Value::null();
      default: return makeList({Value::string(path)});
    }
  }

  Value url() {
    switch (byte() % 4) {
      case 0: return Url::fileUrlWithPath(treePath());
      case 1: return Url::withString("http://example.com/a%20b?q=1#f");
      case 2: return Url::withString("mailto:ann@example.com");
      default: {
        Value tail = in_.nextString();
        return Url::withString("https://example.com/" + std::string(*tail.ifString()));
      }
    }
  }

  Value descriptor() {
    std::string_view part = in_.nextPart();
    std::vector<std::uint8_t> bytes(part.begin(), part.end());
    switch (byte() % 6) {
      // A date descriptor gets either exactly 8 bytes, cut or filled with zeros, or 0 to 11 bytes
      // to try wrong lengths.
      case 0: bytes.resize(byte() % 2 ? 8 : bytes.size() % 12); return Value::descriptor(kTypeLongDateTime, bytes);
      case 1: return Value::descriptor(kTypeRawData, bytes);
      case 2: return aliasOf(treePath(), byte() % 2);
      case 3: {
        // Here the text of the URL is copied into a string, because the URL is a temporary that is
        // gone after this statement.
        std::string text =
            byte() % 2 ? std::string(Url::fileUrlWithPath(treePath()).asUrl().absoluteString()) : std::string(part);
        return Value::descriptor(kTypeFileUrl, {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
      }
      case 4: return Value::descriptor(kTypeAlias, bytes);
      // The type is the low 32 bits of a word, so it seldom is one that the library knows.
      default: return Value::descriptor(static_cast<std::uint32_t>(word()), bytes);
    }
  }

  Value indexSet() {
    std::vector<std::uint64_t> indexes;
    // The indexes are passed on in the order made, with duplicates and without sorting. Three in
    // four are below 256; the rest are arbitrary or the largest 64-bit value.
    for (std::size_t n = byte() % 10; n > 0; --n)
      indexes.push_back(byte() % 4 ? byte() : (byte() % 2 ? std::numeric_limits<std::uint64_t>::max() : word()));
    // Read after the indexes, so replacing the set does not change which bytes they used; they are
    // simply dropped.
    if (byte() % 8 == 0) return any(1, false);
    return Value::indexSet(std::move(indexes));
  }

  Value record(int depth) {
    // "a" stands twice to make repeated keys more likely, so that setting a key a second time is
    // tried as well.
    static const std::string_view kKeys[] = {
        "a", "b", "", "$date", "$$x", "$nothing", "$error", "key", "a", "\xC3\xA9", "NSURLIsDirectoryKey"};
    std::size_t count = byte() % 6;
    RecordBuilder builder(count);
    for (std::size_t i = 0; i < count && spend(); ++i) {
      Value key = byte() % 4 ? pick(kKeys) : text();
      builder.set(key, any(depth + 1, false));
    }
    return builder.build();
  }

  // A value of any kind; `top` allows no value, which no list holds.
  Value any(int depth, bool top) {
    // Stops the recursion when either the budget or the depth runs out, and reads no further
    // input. spend() comes first, so values cut off by depth are counted too.
    if (!spend() || depth > 12) return Value::integer(1);
    std::uint8_t choice = byte() % 20;
    // Inside a long form every item is small: a long list of long lists
    // would be a result of billions of items, made from a few shared ones.
    if (insideLongForm_ && (choice == 15 || choice == 16 || choice == 17)) choice = 12;
    switch (choice) {
      // An empty Value is not the null value: it stands for no value at all, and a list or a
      // record would have no place for it.
      case 0: return top ? Value() : Value::null();
      case 1: return Value::null();
      case 2:
      case 3: return number();
      case 4:
      case 5: return text();
      case 6: return pick(kScalarTexts);
      case 7: return date();
      case 8: return url();
      case 9: {
        std::string_view part = in_.nextPart();
        return Value::data({reinterpret_cast<const std::uint8_t*>(part.data()), part.size()});
      }
      case 10: return descriptor();
      case 11: return indexSet();
      case 12:
      case 13: return listOf([this, depth] { return any(depth + 1, false); });
      case 14: return record(depth);
      case 15: return table(depth);
      case 16: return longList(depth);
      case 17: return deep();
      case 18: return blanks(depth);
      default: return nested(depth);
    }
  }

  // Makes a value without children, so callers can use it to end a branch.
  Value scalar() {
    switch (byte() % 8) {
      case 0: return number();
      case 1: return Value::integer(byte() % 16);
      case 2: return Value::null();
      case 3: return date();
      case 4: return text();
      default: return pick(kScalarTexts);
    }
  }

  // Rows of scalars: of one length or ragged, few or many.
  Value table(int depth) {
    // One byte decides several things: its lowest two bits choose between many rows and few, two
    // higher bits choose ragged rows and the odd row, and the whole byte shifts the order of rows
    // below.
    std::uint8_t form = byte();
    // One form in four has a multiple of 12 rows, up to 3060; the others have 0 to 7.
    std::size_t rows = form % 4 == 0 ? std::size_t{byte()} * 12 : byte() % 8;
    std::size_t width = byte() % 6;
    bool ragged = form & 0x10;
    bool odd = form & 0x20;  // now and then a row that is no list
    LongForm scope(*this);
    // Up to four rows are made and then used again for the whole table, so thousands of rows cost
    // the nodes of four.
    std::vector<Value> pattern;
    for (std::size_t i = 0; i < 4 && spend(); ++i) {
      std::size_t w = ragged ? byte() % 7 : width;
      ListBuilder row(w);
      for (std::size_t j = 0; j < w && spend(); ++j) row.append(byte() % 16 ? scalar() : any(depth + 1, false));
      pattern.push_back(row.build());
    }
    // When the budget is already used up the loop above makes no row, and the remainder below
    // would divide by zero.
    if (pattern.empty()) pattern.push_back(makeList({}));
    ListBuilder table(rows);
    for (std::size_t i = 0; i < rows; ++i) {
      // Puts the stray item in the middle, so an operation has already handled good rows when it
      // meets it. A table without rows gets none.
      if (odd && i == rows / 2)
        table.append(scalar());
      else
        table.append(pattern[(i * 7 + form) % pattern.size()]);
    }
    return table.build();
  }

  Value longList(int depth) {
    // At most 19999 items. Two bytes of 0xFF give 65535 % 20000, which is 5535.
    std::size_t count = (std::size_t{byte()} << 8 | byte()) % 20000;
    LongForm scope(*this);
    // The list is filled from these two values, so its length costs almost nothing from the
    // budget. They are made after the scope is set, which keeps both of them small.
    Value a = any(depth + 1, false), b = scalar();
    ListBuilder list(count);
    std::uint8_t mix = byte();
    // A mix of 8 gives b, a, a, b, a, a and so on; a mix of 0 gives b throughout. Other values
    // give runs of different lengths, for operations that search or group equal items.
    for (std::size_t i = 0; i < count; ++i) list.append(((i * mix) >> 3) % 3 ? a : b);
    return list.build();
  }

  // Nesting as deep as the input asks, up to kDeepest levels, alternating
  // lists and records when it says so.
  Value deep() {
    // Twelve bits give 0 to 4095, and the remainder keeps that within kDeepest: 4095 becomes 1094.
    std::size_t levels = (std::size_t{byte()} << 4 | byte() % 16) % (kDeepest + 1);
    bool records = byte() % 2;
    Value value = scalar();
    // Builds from the innermost value outwards in a loop, so the depth costs no call stack here
    // and passes by the limits in any(). With records on, two levels give a record whose "k" holds
    // a list of the scalar and 0.
    for (std::size_t i = 0; i < levels; ++i) {
      if (records && i % 2) {
        RecordBuilder r;
        r.set("k", std::move(value));
        value = r.build();
      } else {
        value = makeList({std::move(value), Value::integer(static_cast<std::int64_t>(i))});
      }
    }
    return value;
  }

  // Of the items, a quarter nest further, a quarter are of any kind and half are scalars. Past the
  // depth limit the result is a scalar, not a list. any() raises the depth before it can come back
  // here, so the two cannot call each other without end.
  Value nested(int depth) {
    if (depth > 8) return scalar();
    return listOf([this, depth] {
      std::uint8_t c = byte() % 4;
      return c == 0 ? nested(depth + 1) : c == 1 ? any(depth + 1, false) : scalar();
    });
  }

  // Lists of the items that the blank operations test: the null value, "",
  // empty lists and lists of those at any depth, and near misses.
  Value blanks(int depth) {
    // Ends with the null value, which still counts as a blank, so the cut does not spoil a list
    // that is blank all the way down.
    if (depth > 8) return Value::null();
    return listOf([this, depth] {
      switch (byte() % 8) {
        case 0: return Value::null();
        case 1: return Value::string("");
        case 2: return makeList({});
        case 3: return blanks(depth + 1);
        case 4: return Value::string(" ");
        case 5: return Value::integer(0);
        case 6: return RecordBuilder().build();
        default: return any(depth + 1, false);
      }
    });
  }

  // Mostly a pair of small indexes, in either order or equal, that often fall inside a list of up
  // to 8 items. One time in four it is a list of any length up to 8 with items of any kind.
  Value mergeIndexes() {
    if (byte() % 4 == 0) return listOf([this] { return any(1, false); });
    Value a = byte() % 3 ? Value::integer(byte() % 6) : number();
    Value b = byte() % 3 ? Value::integer(byte() % 6) : number();
    return makeList({a, b});
  }

  Value longKeys() {
    // Keys with both the prefix "NSURL" and the suffix "Key", with one of them, with the prefix
    // not at the start, with nothing in between and with parts repeated, so that careless trimming
    // shows.
    static const std::string_view kKeys[] = {
        "NSURLIsDirectoryKey", "NSURLKey", "xNSURLNameKey",         "NSURLaKey",   "NSURL", "Key",
        "NSURLNSURLKey",       "other",    "NSURLTotalFileSizeKey", "NSURLKeyKey", ""};
    std::size_t count = byte() % 8;
    RecordBuilder builder(count);
    for (std::size_t i = 0; i < count && spend(); ++i) builder.set(byte() % 4 ? pick(kKeys) : text(), any(1, false));
    return builder.build();
  }

  // Marks the making of a long form's items.
  struct LongForm {
    // The earlier flag is saved by the initializers, which run before the body sets the new one.
    explicit LongForm(ValueMaker& maker) : maker_(maker), outer_(maker.insideLongForm_) {
      maker.insideLongForm_ = true;
    }
    // Puts back the earlier value instead of false, so the end of an inner scope would not lift
    // the limits of an outer one.
    ~LongForm() { maker_.insideLongForm_ = outer_; }
    // A copy would restore the flag a second time, at the end of its own life.
    LongForm(const LongForm&) = delete;
    LongForm& operator=(const LongForm&) = delete;
    ValueMaker& maker_;
    bool outer_;
  };

  Input& in_;
  // Not reset between arguments, which makes the budget one of the whole call.
  std::size_t nodes_ = 0;
  bool insideLongForm_ = false;
};

// The call that the input spells: its first byte chooses the operation.
inline Call makeCall(Input& input) {
  const auto& ops = operationsUnderTest();
  Call call;
  // One byte can reach at most 256 operations, so a longer registry would need a wider choice
  // here.
  call.operation = ops[input.nextByte() % ops.size()];
  std::vector<Shape> shapes = shapesOf(*call.operation);
  // One maker for the whole call, made after the operation is chosen, so the arguments take their
  // bytes in order from what follows.
  ValueMaker maker(input);
  for (std::size_t i = 0; i < call.operation->arguments.size(); ++i) {
    // Follows the kinds that the operation declares, so the number of arguments and their C++
    // types fit; only the contents of a kValue may be of the wrong kind.
    switch (call.operation->arguments[i]) {
      case ArgumentKind::kValue:
        // A rule shorter than the list of arguments is allowed: the missing positions count as
        // kAny.
        call.arguments.emplace_back(maker.make(i < shapes.size() ? shapes[i] : Shape::kAny));
        break;
      case ArgumentKind::kInteger: call.arguments.emplace_back(maker.integer()); break;
      case ArgumentKind::kUnsignedInteger:
        // The signed edge values wrap when converted, which gives the edges of the unsigned range:
        // -1 becomes the largest 64-bit value.
        call.arguments.emplace_back(static_cast<std::uint64_t>(maker.integer()));
        break;
      // The comparison yields a bool, so the argument is built from that type and not from an int.
      case ArgumentKind::kBoolean: call.arguments.emplace_back(input.nextByte() % 2 == 1); break;
    }
  }
  return call;
}

// Whether a NaN date stands anywhere inside `root`. Equality of dates
// compares their doubles, so a value that holds one equals no value; callers
// compare such values by their JSON text instead.
inline bool holdsNanDate(const Value& root) {
  // An explicit stack instead of recursion, since deep() can nest 3000 levels. It holds pointers
  // into `root`, which must stay alive and unchanged during the walk.
  std::vector<const Value*> pending = {&root};
  while (!pending.empty()) {
    const Value* v = pending.back();
    pending.pop_back();
    // Returns at the first find, so the order in which the stack is emptied does not affect the
    // result.
    if (auto date = v->ifDate(); date && std::isnan(date->absoluteTime)) return true;
    if (const List* list = v->ifList())
      for (const Value& item : *list) pending.push_back(&item);
    // Follows the values of the entries and leaves their keys alone.
    if (const Record* record = v->ifRecord())
      for (const Record::Entry& entry : *record) pending.push_back(&entry.value);
  }
  return false;
}

}  // namespace quorlane::fuzz

#endif  // QUORLANE_FUZZ_REGISTRY_CALLS_H
