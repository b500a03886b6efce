// The host's help and the reference, made from the table of operations: one
// document model rendered as terminal text, Markdown and a man page, so the
// three never say different things.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "host.h"
#include "quorlane/Json.h"

#ifndef QUORLANE_VERSION
#error "the build gives the host the library's version as QUORLANE_VERSION"
#endif

namespace quorlane::host {
namespace {

// Text in the blocks below may hold `code` spans: Markdown keeps them, the
// man page sets them in bold, the terminal shows them plainly.
struct Block {
  // Heading kinds and kEntry fill only `term`, kParagraph and kCode only `text`, kItem both. The
  // switches in renderText, renderMarkdown and renderMan name every kind and have no default, so a
  // new kind needs a case in each, and a place in isHeading if it is a heading.
  enum class Kind : std::uint8_t {
    kTitle,    // the document's name (Markdown only: the man page has .TH)
    kSection,  // "Arguments", "Operations"
    kFamily,   // a family of operations
    kEntry,    // one operation: `term` is its selector
    kLabel,    // "Result", "Example" inside an entry
    kParagraph,
    kItem,  // `term`, then `text` below it
    kCode,  // lines shown as they are
  };
  Kind kind;
  // renderText prints a term as it stands and markdownTerm puts its own back quotes around it, so
  // `code` marks belong in `text`, not here.
  std::string term;
  std::string text;
};
using Document = std::vector<Block>;

// Blocks are only ever appended, so the order of the calls is the order of the printed page. The
// strings come by value and are moved in, so a literal or a temporary is built once.
void add(Document& d, Block::Kind kind, std::string term, std::string text = "") {
  d.push_back({kind, std::move(term), std::move(text)});
}
void paragraph(Document& d, std::string text) { add(d, Block::Kind::kParagraph, "", std::move(text)); }
void item(Document& d, std::string term, std::string text) {
  add(d, Block::Kind::kItem, std::move(term), std::move(text));
}
// `lines` carries no closing line break: renderMarkdown and renderMan add one before they end the
// block, and a second would show as an empty line there.
void code(Document& d, std::string lines) { add(d, Block::Kind::kCode, "", std::move(lines)); }
void section(Document& d, std::string name) { add(d, Block::Kind::kSection, std::move(name)); }

// --- shared content -------------------------------------------------------------

void usageSection(Document& d) {
  // renderMan compares this name with "Usage" to print SYNOPSIS instead, so the two must change
  // together.
  section(d, "Usage");
  // A code block is never passed through `wrap`, so the columns lined up by hand here stay lined
  // up.
  code(d,
       "quorlane [OPTIONS] SELECTOR [ARG ...]   call one operation, print its result\n"
       "quorlane help SELECTOR                  what one operation does (or: quorlane SELECTOR --help)\n"
       "quorlane --batch                        one request a line from standard input\n"
       "quorlane --list                         every selector with its argument and result kinds\n"
       "quorlane --help | --version | --reference=markdown | --reference=man");
  paragraph(d,
            "SELECTOR is the operation's keyword name, such as `arrayFromCSV:commaIs:`. Its trailing `error:` may "
            "be left out: the host always passes the error slot itself. Then comes one ARG for each keyword, in "
            "keyword order, `error:` excepted.");
}

// Written by hand, not drawn from the table of operations: a form added to or changed in
// readArguments has to be described here too.
void argumentsSection(Document& d) {
  section(d, "Arguments");
  paragraph(d, "Each ARG takes one of these forms:");
  item(d, "JSON", "a JSON text, in the encoding of \"Values as JSON\": `'[1,2]'`, `'\"a,b\"'`, `3`, `true`, `null`.");
  item(d, "=TEXT",
       "the string TEXT as written, without JSON quoting: `=,` is the string \",\", `=` the empty string, `==x` "
       "the string \"=x\".");
  item(d, "@PATH",
       "the text of the file as a string: UTF-8, or UTF-16 with a byte-order mark as spreadsheet programs export "
       "it; a leading byte-order mark is not part of the text.");
  item(d, "@-", "the text of standard input as a string, read as a file is.");
  item(d, "%PATH", "a JSON text read from the file, of any size.");
  item(d, "-, %-", "a JSON text read from standard input, so that calls can be piped one into the next.");
  paragraph(d,
            "Any number of arguments may come from files. Standard input is read once: only one argument may be "
            "`@-`, `%-` or `-`. An integer keyword takes a JSON number (a real is cut toward zero) or a boolean (1 "
            "or 0); a boolean keyword takes `true`, `false` or a number (0 is false). An argument that is not "
            "valid JSON is misuse; when it looks like text, the message says how to pass it: \"(to pass the text "
            "`,` write =,)\".");
}

// Mirrors the option loop of `run` in main.cpp. That loop walks the letters of a word with a
// single dash, which is why -er sets both options, while the long ones without a letter cannot be
// combined.
void optionsSection(Document& d) {
  section(d, "Options");
  paragraph(d, "Options come before the selector. Short ones combine: `-er` is `-e -r`.");
  // callAndWrite returns 3 only if the operation's declared result kind is not kNothing, hence the
  // exception for operations that act.
  item(d, "-e, --exit-status",
       "exit with status 3 when the result is no value (`{\"$nothing\":true}`). An operation whose result is "
       "always nothing (one that acts, such as a click) still exits 0.");
  // resultText tries the raw form first and falls through to JSON when the result is not a string.
  // With --raw and --pretty together a string is therefore printed bare and anything else
  // indented.
  item(d, "-r, --raw", "a string result is printed as its text, not as JSON; every other result stays JSON.");
  item(d, "--pretty", "JSON indented by two spaces a level instead of one line.");
  item(d, "--batch", "answer one request a line from standard input (see \"Batch mode\").");
  item(d, "--list", "every selector with its argument and result kinds, one a line.");
  item(d, "-h, --help", "usage, the argument forms, options, exit statuses and every selector by family.");
  item(d, "--version", "the host's version.");
  item(d, "--reference=markdown, --reference=man", "this whole reference, as Markdown or as a man page.");
}

// The numbers are those of the kExit constants in host.h, repeated here as text, so a change there
// must be made here as well.
void exitStatusSection(Document& d) {
  section(d, "Exit status");
  item(d, "0", "the call succeeded: its result is on standard output (no value too, unless -e is given).");
  // Needs both signs in callAndWrite: the result is nothing and the error slot is set. A value
  // that comes with a set slot still counts as success.
  item(d, "1",
       "the operation failed: standard output gets its error, "
       "`{\"$error\":{\"domain\":\"TVQErrorDomain\",\"code\":-10000,\"message\":\"...\"}}`.");
  item(d, "2",
       "misuse: an unknown selector, the wrong number of arguments, an argument that cannot be read or is of "
       "the wrong kind for its keyword, a result that cannot be written, or no memory left. A one-line message "
       "goes to standard error and nothing to standard output.");
  item(d, "3", "with -e only: the result is no value.");
}

void batchSection(Document& d) {
  section(d, "Batch mode");
  paragraph(d,
            "`quorlane --batch` keeps one host running for a script that makes many calls. It reads one request "
            "a line from standard input: a JSON array of the selector and its arguments, each argument a JSON "
            "value (the =TEXT, @PATH and % forms belong to the command line). For each request it writes one "
            "line and flushes it at once: the result's JSON, the operation's `{\"$error\":...}` object, or "
            "`{\"$misuse\":\"message\"}` for a request it cannot make. A bad request never ends the batch; the "
            "batch ends with its input, with status 0. Each argument is read on its own, so "
            "`{\"$nothing\":true}` passes no value.");
  // printf repeats its format for each argument, so this sends two lines. The second array has one
  // element, the selector, which leaves 0 arguments where fordIn: takes 1: `answer` throws Misuse,
  // and runBatch prints it as the $misuse object.
  code(d,
       "$ printf '%s\\n' '[\"arrayFromCSV:commaIs:\",\"a,b\",\",\"]' '[\"fordIn:\"]' | quorlane --batch\n"
       "[[\"a\",\"b\"]]\n"
       "{\"$misuse\":\"fordIn: takes 1 argument, got 0\"}");
}

void valuesSection(Document& d) {
  section(d, "Values as JSON");
  paragraph(d, "Arguments and results use one encoding:");
  item(d, "list", "an array.");
  // The extra `$` keeps a record's own key apart from the tags below: a record with the key
  // `$date` is written with `$$date` and is not taken for a date.
  item(d, "record", "an object; a key that begins with `$` is written with one more `$` in front.");
  item(d, "string", "a string.");
  // The fraction is what tells the kinds apart on reading back: `6` is an integer and `6.0` a
  // real. JSON has no number for infinity or NaN, so these need a tagged object.
  item(d, "number",
       "an integer with no fraction or exponent; a real always shows a fraction or exponent (`6.0`, `1e+300`), "
       "infinities and NaN as `{\"$real\":\"inf\"}`, `{\"$real\":\"-inf\"}`, `{\"$real\":\"nan\"}`; a boolean as "
       "`true` or `false`.");
  item(d, "the null value", "`null`.");
  item(d, "no value", "`{\"$nothing\":true}`: what an operation gives when it has no result.");
  item(d, "date",
       "`{\"$date\":\"2024-05-01T12:00:00Z\"}`: ISO 8601 in UTC, with a fraction of a second only when there is "
       "one; input also takes an offset such as `+02:00`.");
  item(d, "URL", "`{\"$url\":\"file:///home/ann/a%20b.txt\"}`: the absolute string.");
  item(d, "data", "`{\"$data\":\"<base64>\"}`.");
  item(d, "descriptor", "`{\"$descriptor\":\"ldt \",\"data\":\"<lowercase hex>\"}`: the type as its four characters.");
  item(d, "index set", "`{\"$indexSet\":[0,2,5]}`.");
}

// Only referenceDocument includes these notes. They borrow kFamily for their subheadings, so they
// come out at the same heading level as the families of operations.
void notesSection(Document& d) {
  section(d, "Notes");
  add(d, Block::Kind::kFamily, "Modification codes of stringFrom:modification:");
  item(d, "1", "the MD5 digest of the text's UTF-8 bytes, as 32 lowercase hexadecimal digits.");
  item(d, "2",
       "smart quotes: ' and \" become curly ones, opening (‘ “) at the start of the text, after white space or "
       "after `>`, closing (’ ”) elsewhere; the apostrophe of a decade ('90s) is always ’.");
  item(d, "3", "straight quotes: ‘ and ’ become ', “ and ” become \".");
  item(d, "4", "XML escaping: & < > \" ' become `&amp;` `&lt;` `&gt;` `&quot;` `&apos;`.");
  item(d, "5", "XML unescaping: those five entities and numeric references (`&#233;`, `&#xE9;`) become characters.");
  item(d, "6", "every character outside printable ASCII (space to ~) becomes a hexadecimal reference (`&#xE9;`).");
  item(d, "7", "the same with decimal references (`&#233;`).");
  item(d, "8",
       "hexadecimal escapes become the characters they name (ICU's Hex-Any): `\\u00E9`, `\\U0001F600`, "
       "`U+00E9`, `\\x{E9}`, `&#xE9;` and `&#233;` all give é.");
  item(d, "9",
       "blank lines removed: every line of only spaces and tabs goes, with its line break, and so does a last "
       "line break followed only by spaces and tabs.");
  item(d, "10",
       "spaces tidied: spaces (never tabs) go from the start and end of every line, and each run inside a line "
       "becomes one space.");
  paragraph(d, "Any other code gives the argument back unchanged.");
  // The first call prints JSON, so the straight quotes in its result appear escaped inside the
  // outer ones. The second has -r and prints the bare text.
  code(d,
       "$ quorlane stringFrom:modification: '=“Straight”' 3\n"
       "\"\\\"Straight\\\"\"\n"
       "$ quorlane -r stringFrom:modification: '=caf\\u00E9' 8\n"
       "café");

  add(d, Block::Kind::kFamily, "Comparison names for sorting");
  paragraph(d,
            "The sort types of `subarraysIn:sortedByIndexes:ascending:sortTypes:error:` name how the strings of "
            "a column compare; one name given for several columns serves them all, and an empty list means "
            "`compare:` for every column.");
  item(d, "compare:",
       "UTF-16 code units, as the platform's strings compare. Also any other name, and a sort type that is not a "
       "string.");
  item(d, "caseInsensitiveCompare:", "code units after full Unicode case folding (\"straße\" equals \"STRASSE\").");
  item(d, "localizedCompare:", "ICU collation in the user's locale (from LANG and LC_*), every difference counted.");
  item(d, "localizedCaseInsensitiveCompare:", "the same, with case and width ignored and accents kept.");
  item(d, "localizedStandardCompare:",
       "the file browser's order: letters only (case, accents and width ignored), runs of digits by their value, "
       "so \"file9\" comes before \"file10\".");
  paragraph(d,
            "The POSIX locale (C, C.UTF-8) collates as ICU's root locale. Whatever the name, numbers compare by "
            "value (1, 1.0 and true are the same), dates by time, URLs by their text. The sort is stable.");

  add(d, Block::Kind::kFamily, "Order across kinds");
  paragraph(d,
            "A column whose items are of different kinds sorts, ascending: the null value, numbers (booleans among "
            "them), strings, dates, URLs, data, descriptors, index sets, lists, records. A descending key reverses "
            "it all. Lists and records have no order among themselves and keep their table order.");

  add(d, Block::Kind::kFamily, "White space in CSV");
  paragraph(d,
            "`arrayFromCSV:commaIs:` drops the blanks (tabs and space characters) right after a separator, also "
            "before an opening quote. White space at the start of a line's first field, and at the end of any "
            "field, stays in the field. A blank separator (tab, space) takes the blanks after it too, so adjacent "
            "ones give no empty fields. `arrayFromTSV:` trims nothing.");
  // After the `=` the text is ` a,  b , "c"`. The first field keeps its leading blank, the two
  // blanks before b go and the one after it stays, and the blank before the opening quote goes.
  code(d,
       "$ quorlane arrayFromCSV:commaIs: '= a,  b , \"c\"' =,\n"
       "[[\" a\",\"b \",\"c\"]]");

  add(d, Block::Kind::kFamily, "What counts as blank");
  paragraph(d,
            "`arrayByDeletingBlanksIn:` and `arrayByTrimmingBlanksIn:` take as blank: the null value, the empty "
            "string, the empty list, and a list whose items are all blank, at any depth. Nothing else is blank: "
            "not a string of spaces, not 0 or false, not an empty record, not no value.");
  // `[[""],null]` goes as a whole, since the inner list holds only an empty string and its
  // neighbour is null. The string of one space, 0, false and the empty record stay.
  code(d,
       "$ quorlane arrayByDeletingBlanksIn: '[null,\"\",[],[[\"\"],null],\" \",0,false,{}]'\n"
       "[\" \",0,false,{}]");
}

// --- operations -------------------------------------------------------------------

bool isShellSafe(char c) {
  // A character outside this set makes shellQuoted quote the whole word. Thus `=,` stays bare,
  // while `[1,2]` is quoted for its brackets, which a shell could take as a file pattern.
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         std::string_view("_:,./=+-@%").find(c) != std::string_view::npos;
}

std::string shellQuoted(std::string_view word) {
  // An empty word must be quoted as '' or the shell would drop the argument; all_of is true for an
  // empty range, so it is tested apart.
  if (!word.empty() && std::all_of(word.begin(), word.end(), isShellSafe)) return std::string(word);
  std::string quoted = "'";
  for (char c : word) {
    // Nothing can be escaped inside single quotes, so the quoting is closed, an escaped quote
    // written, and the quoting opened again: it's becomes 'it'\''s'.
    if (c == '\'')
      quoted += "'\\''";
    else
      quoted += c;
  }
  quoted += '\'';
  return quoted;
}

// One argument of an example as a user would type it: a string that is
// plain text in the =TEXT form, anything else as its JSON.
std::string exampleArgument(std::string_view json) {
  // Kept in a local so that the decoded value lives as long as the view of its text taken below.
  json::DecodeResult decoded = json::decode(json);
  if (std::optional<std::string_view> text = decoded.value.ifString()) {
    // A line break, a tab or another control character would spoil the one-line command, so such a
    // string keeps its JSON form, where these are written as escapes. Bytes from 0x80 up pass as
    // long as they are valid UTF-8.
    bool plain = json::isValidUtf8(*text) && std::none_of(text->begin(), text->end(), [](char c) {
                   return static_cast<unsigned char>(c) < 0x20 || c == 0x7f;
                 });
    // The JSON text "a b" becomes '=a b', and "," becomes =, with no quotes.
    if (plain) return shellQuoted("=" + std::string(*text));
  }
  return shellQuoted(json);
}

std::string exampleCommand(const Operation& op) {
  std::string command = "quorlane " + std::string(op.selector);
  // splitJsonArray returns each element's own text, so a number or a list shows in the example
  // exactly as the table writes it.
  for (std::string_view argument : splitJsonArray(op.doc.example.arguments)) command += " " + exampleArgument(argument);
  return command;
}

// Views into `text`, which must outlive them. A closing line break adds no empty line ("a\n" gives
// one line), an empty line in the middle is kept, and an empty text gives no lines.
std::vector<std::string_view> lines(std::string_view text) {
  std::vector<std::string_view> all;
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    all.push_back(text.substr(0, end));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return all;
}

// Builds the same blocks for `help SELECTOR` and for the full reference, so one operation reads
// alike in both. The labels Arguments and Failures appear only when the operation takes arguments
// or an error slot.
void operationEntry(Document& d, const Operation& op) {
  add(d, Block::Kind::kEntry, std::string(op.selector));
  paragraph(d, std::string(op.doc.summary) + " In C++: `TVQFord::" + cppName(op.selector) + "`.");
  // One line for each argument, in keyword order, in the form "name: description".
  std::vector<std::string_view> described = lines(op.doc.arguments);
  if (!op.arguments.empty()) {
    add(d, Block::Kind::kLabel, "Arguments");
    for (std::size_t i = 0; i < op.arguments.size(); ++i) {
      // With fewer lines than arguments the rest get an empty line here, and so the name "argument
      // N" and no description, instead of a read past the end.
      std::string_view line = i < described.size() ? described[i] : "";
      std::size_t colon = line.find(": ");
      // Only a colon followed by a space splits, and the first one counts; a line without one
      // becomes the description whole. Both branches meet as a string_view, and `name` copies it
      // before the temporary "argument N" string ends.
      std::string name(colon == std::string_view::npos ? "argument " + std::to_string(i + 1) : line.substr(0, colon));
      std::string what(colon == std::string_view::npos ? line : line.substr(colon + 2));
      // kValue accepts a value of whatever kind, so only the narrower kinds are worth naming.
      if (op.arguments[i] != ArgumentKind::kValue) name += " (" + std::string(toString(op.arguments[i])) + ")";
      item(d, name, what);
    }
  }
  add(d, Block::Kind::kLabel, "Result");
  paragraph(d, std::string(op.doc.result));
  if (op.takesErrorSlot) {
    add(d, Block::Kind::kLabel, "Failures");
    if (op.doc.failures.count == 0) {
      paragraph(d, "None.");
    } else {
      paragraph(d, "Exit status 1 with the error object, whose message is one of:");
      std::string messages;
      for (Message message : op.doc.failures.all()) messages += "\"" + std::string(text(message)) + "\"\n";
      // Drops the line break after the last message, which would otherwise leave an empty line at
      // the end of the block. The count test above is what keeps the string from being empty here.
      messages.pop_back();
      code(d, messages);
    }
  }
  add(d, Block::Kind::kLabel, "Example");
  // The result follows on the line below the command, as a terminal session would show it; the
  // remarks added next come below the result.
  std::string shown = "$ " + exampleCommand(op) + "\n" + std::string(op.doc.example.result);
  if (op.doc.example.check == ExampleCheck::kMachineDependent) shown += "\n(the result depends on the machine)";
  if (op.doc.example.check == ExampleCheck::kNeedsDisplay) shown += "\n(as it is with no display)";
  code(d, shown);
}

// The families in the order of the table, each with its operations.
std::vector<std::pair<std::string_view, std::vector<const Operation*>>> byFamily() {
  std::vector<std::pair<std::string_view, std::vector<const Operation*>>> families;
  for (const Operation& op : operations()) {
    // Only the last family is compared, so the table must keep a family's operations together: one
    // that came back later would get a second heading. The list holds pointers into the table, not
    // copies.
    if (families.empty() || families.back().first != op.family)
      families.emplace_back(op.family, std::vector<const Operation*>{});
    families.back().second.push_back(&op);
  }
  return families;
}

Document helpDocument() {
  Document d;
  paragraph(d,
            "quorlane calls one operation of the Quorlane library with JSON arguments and prints its result as JSON.");
  usageSection(d);
  argumentsSection(d);
  optionsSection(d);
  exitStatusSection(d);
  batchSection(d);
  section(d, "Operations");
  paragraph(d, "`quorlane help SELECTOR` tells what one does; `man quorlane` and docs/reference.md hold them all.");
  for (const auto& [family, ops] : byFamily()) {
    std::string selectors;
    // The separator is left out before the first selector, which is told by the string still being
    // empty.
    for (const Operation* op : ops) selectors += std::string(selectors.empty() ? "" : "  ") + std::string(op->selector);
    item(d, std::string(family), selectors);
  }
  return d;
}

// Holds what the help has, plus the encoding of values, a full entry for each operation and the
// notes. Sections used by both documents come from the same functions, so an edit there shows in
// --help as well.
Document referenceDocument() {
  Document d;
  add(d, Block::Kind::kTitle, "quorlane");
  paragraph(d,
            "quorlane calls one operation of the Quorlane library with JSON arguments and prints its result as "
            "JSON. This reference is made from the library's table of operations by `quorlane "
            "--reference=markdown`; `quorlane help SELECTOR` shows one entry of it.");
  usageSection(d);
  argumentsSection(d);
  optionsSection(d);
  exitStatusSection(d);
  batchSection(d);
  valuesSection(d);
  section(d, "Operations");
  for (const auto& [family, ops] : byFamily()) {
    add(d, Block::Kind::kFamily, std::string(family));
    for (const Operation* op : ops) operationEntry(d, *op);
  }
  notesSection(d);
  return d;
}

// --- terminal text -------------------------------------------------------------

std::string withoutCodeMarks(std::string_view text) {
  std::string plain;
  for (char c : text)
    if (c != '`') plain += c;
  return plain;
}

// Words filled into lines of at most `width` columns (a column a code point),
// each line after `indent` spaces; the first line may start with `lead`
// instead, when it is no wider than the indent.
void wrap(std::string& out, std::string_view text, std::size_t indent, std::string_view lead = "") {
  constexpr std::size_t kWidth = 79;
  auto columns = [](std::string_view s) {
    // Bytes of the form 10xxxxxx continue a UTF-8 character and are not counted: é is two bytes
    // and one column.
    return static_cast<std::size_t>(std::count_if(s.begin(), s.end(), [](char c) { return (c & 0xC0) != 0x80; }));
  };
  std::size_t used = 0;
  if (!lead.empty()) {
    out += lead;
    // The subtraction is unsigned, so a lead wider than the indent would wrap round to a huge
    // count. Setting `used` to the indent lets the first word follow without a second indent.
    out.append(indent - columns(lead), ' ');
    used = indent;
  }
  bool lineHasWords = false;
  while (!text.empty()) {
    std::size_t space = text.find(' ');
    std::string_view word = text.substr(0, space);
    text = space == std::string_view::npos ? std::string_view() : text.substr(space + 1);
    // A run of spaces yields empty words; skipping them makes the run a single space in the
    // output.
    if (word.empty()) continue;
    // The 1 is the space before the word: at column 70 a word of 8 fills the line to 79 exactly,
    // and one of 9 moves down. A word too long for a line is not cut, since a line without words
    // never breaks.
    if (lineHasWords && used + 1 + columns(word) > kWidth) {
      out += '\n';
      used = 0;
      lineHasWords = false;
    }
    if (used == 0) {
      out.append(indent, ' ');
      used = indent;
    } else if (lineHasWords) {
      out += ' ';
      ++used;
    }
    out += word;
    used += columns(word);
    lineHasWords = true;
  }
  out += '\n';
}

// Tells renderText which blocks sit directly on top of their content, with no blank line between.
bool isHeading(Block::Kind kind) {
  return kind == Block::Kind::kTitle || kind == Block::Kind::kSection || kind == Block::Kind::kFamily ||
         kind == Block::Kind::kEntry || kind == Block::Kind::kLabel;
}

std::string renderText(const Document& d) {
  std::string out;
  constexpr std::size_t kItemIndent = 6;
  // Empty until the first block is done, so the output does not begin with a blank line.
  std::optional<Block::Kind> previous;
  for (const Block& b : d) {
    // A blank line between blocks, except under a heading and between items.
    bool together = !previous || (isHeading(*previous) && !isHeading(b.kind)) ||
                    (b.kind == Block::Kind::kItem && *previous == Block::Kind::kItem);
    if (!together) out += '\n';
    switch (b.kind) {
      case Block::Kind::kTitle: break;
      case Block::Kind::kSection:
      case Block::Kind::kLabel: out += b.term + ":\n"; break;
      case Block::Kind::kFamily:
      // No colon is added here as it is above, because a selector such as `fordIn:` ends in one
      // already.
      case Block::Kind::kEntry: out += b.term + "\n"; break;
      case Block::Kind::kParagraph: wrap(out, withoutCodeMarks(b.text), 2); break;
      case Block::Kind::kItem:
        // A short term goes in the margin, a long one on a line of its own.
        if (b.term.size() + 3 <= kItemIndent) {
          // The limit lets through terms of up to three bytes: "10" gives a lead of four columns,
          // padded to six. The lead is thus at most five columns wide, which keeps the padding in
          // `wrap` at one space or more.
          wrap(out, withoutCodeMarks(b.text), kItemIndent, "  " + b.term);
        } else {
          out += "  " + b.term + "\n";
          wrap(out, withoutCodeMarks(b.text), kItemIndent);
        }
        break;
      case Block::Kind::kCode:
        for (std::string_view line : lines(b.text)) out += "    " + std::string(line) + "\n";
        break;
    }
    previous = b.kind;
  }
  return out;
}

// --- Markdown ------------------------------------------------------------------

// Table text in Markdown: characters that would start markup are escaped,
// except inside `code` spans, which Markdown shows as they are.
std::string markdownText(std::string_view text) {
  std::string out;
  bool inCode = false;
  auto isWordCharacter = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    // Flipped before the escaping test, so at a closing mark inCode is already false; the test for
    // the back quote itself keeps that mark from being looked at as text.
    if (c == '`') inCode = !inCode;
    if (!inCode && c != '`') {
      // An underscore with a letter or digit on both sides does not start emphasis and stays bare.
      // In `LC_*` the next character is a star, so the result is `LC\_\*`.
      bool betweenWords =
          c == '_' && i > 0 && i + 1 < text.size() && isWordCharacter(text[i - 1]) && isWordCharacter(text[i + 1]);
      if (std::string_view("\\*[]<>|~").find(c) != std::string_view::npos || (c == '_' && !betweenWords)) out += '\\';
    }
    out += c;
  }
  return out;
}

// "-e, --exit-status" as two code spans.
std::string markdownTerm(std::string_view term) {
  std::string out;
  while (true) {
    std::size_t comma = term.find(", ");
    out += "`" + std::string(term.substr(0, comma)) + "`";
    if (comma == std::string_view::npos) break;
    out += ", ";
    term.remove_prefix(comma + 2);
  }
  return out;
}

std::string renderMarkdown(const Document& d) {
  std::string out;
  // Makes sure of one blank line before a block: none at the very start, and no second one if the
  // output already ends in one. It relies on each block ending with its own line break.
  auto blank = [&out] {
    if (!out.empty() && !out.ends_with("\n\n")) out += '\n';
  };
  // Any kind but kItem would do: it only makes a first item count as the start of a list.
  Block::Kind previous = Block::Kind::kTitle;
  for (const Block& b : d) {
    switch (b.kind) {
      case Block::Kind::kTitle: out += "# " + b.term + "\n"; break;
      case Block::Kind::kSection:
        blank();
        out += "## " + b.term + "\n";
        break;
      case Block::Kind::kFamily:
        blank();
        out += "### " + markdownText(b.term) + "\n";
        break;
      case Block::Kind::kEntry:
        blank();
        // Inside a code span Markdown shows the selector as it is, so it must not go through
        // markdownText, whose backslashes would be visible.
        out += "#### `" + b.term + "`\n";
        break;
      case Block::Kind::kLabel:
        blank();
        out += "**" + b.term + "**\n";
        break;
      case Block::Kind::kParagraph:
        blank();
        out += markdownText(b.text) + "\n";
        break;
      case Block::Kind::kItem:
        // Items in a row make one list.
        if (previous != Block::Kind::kItem) blank();
        out += "- " + markdownTerm(b.term) + ": " + markdownText(b.text) + "\n";
        break;
      case Block::Kind::kCode:
        blank();
        out += "```\n" + b.text + "\n```\n";
        break;
    }
    previous = b.kind;
  }
  return out;
}

// --- man page --------------------------------------------------------------------

// Text for roff: backslashes, hyphens and every non-ASCII character escaped,
// `code` spans in bold, and a line never starting with a control character.
std::string manText(std::string_view text) {
  std::string out;
  bool inCode = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    auto c = static_cast<unsigned char>(text[i]);
    if (c == '`') {
      // \fB switches to bold and \fR back to roman.
      out += inCode ? "\\fR" : "\\fB";
      inCode = !inCode;
    } else if (c == '\\') {
      out += "\\e";
    } else if (c == '-') {
      // A bare hyphen may be set as a typographic one, and an option copied from the page would
      // then not work; \- stays a minus sign.
      out += "\\-";
    } else if (c < 0x80) {
      // roff takes a line that begins with a dot or an apostrophe for a request and would swallow
      // it; \& prints nothing but moves the character off the start of the line.
      if ((c == '.' || c == '\'') && (out.empty() || out.back() == '\n')) out += "\\&";
      out += static_cast<char>(c);
    } else {
      // A code point of UTF-8 as \[uXXXX].
      std::size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
      // Keeps the payload bits of the lead byte, and the loop adds six bits for each further byte.
      // é is C3 A9: 03, shifted by six and joined with 29, gives E9, written \[u00E9].
      char32_t point = c & (length == 4 ? 0x07 : length == 3 ? 0x0F : 0x1F);
      // The size test stops at the end of a text cut inside a character.
      for (std::size_t k = 1; k < length && i + k < text.size(); ++k)
        point = point << 6 | (static_cast<unsigned char>(text[i + k]) & 0x3F);
      i += length - 1;
      char hex[16];
      std::snprintf(hex, sizeof hex, "\\[u%04X]", static_cast<unsigned>(point));
      out += hex;
    }
  }
  // A span left open would otherwise run on in bold into the blocks that follow.
  if (inCode) out += "\\fR";
  return out;
}

std::string upper(std::string_view text) {
  std::string u(text);
  // toupper is undefined for negative values, which a plain char from 0x80 up may have, hence the
  // cast on the way in.
  for (char& c : u) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return u;
}

std::string renderMan(const Document& d) {
  // QUORLANE_VERSION is joined to its neighbours by the compiler, so the build must define it as a
  // quoted string literal.
  std::string out = ".TH QUORLANE 1 \"\" \"Quorlane " QUORLANE_VERSION "\" \"User Commands\"\n";
  out += ".SH NAME\nquorlane \\- call an operation of the Quorlane library with JSON arguments\n";
  // Selectors and JSON are not to be hyphenated, nor spread to the margin.
  out += ".nh\n.ad l\n";
  bool inSection = false;
  for (const Block& b : d) {
    // Text ahead of the first section needs a heading of its own, since it would otherwise run on
    // under NAME. In the reference this is the paragraph after the title; the title itself prints
    // nothing and does not count.
    if (!inSection && b.kind != Block::Kind::kTitle && b.kind != Block::Kind::kSection) out += ".SH DESCRIPTION\n";
    inSection = inSection || b.kind != Block::Kind::kTitle;
    switch (b.kind) {
      case Block::Kind::kTitle: break;
      case Block::Kind::kSection:
        // Upper case comes before manText: done after it, it would spoil escapes such as \e or
        // \fB.
        out += ".SH " + (b.term == "Usage" ? std::string("SYNOPSIS") : manText(upper(b.term))) + "\n";
        break;
      case Block::Kind::kFamily: out += ".SS \"" + manText(b.term) + "\"\n"; break;
      case Block::Kind::kEntry: out += ".PP\n.B " + manText(b.term) + "\n.br\n"; break;
      case Block::Kind::kLabel: out += ".PP\n.I " + manText(b.term) + "\n"; break;
      case Block::Kind::kParagraph: out += ".PP\n" + manText(b.text) + "\n"; break;
      // .TP takes the next line as the tag and what follows as the indented body, so the term and
      // its text must stay on separate lines.
      case Block::Kind::kItem: out += ".TP\n.B " + manText(b.term) + "\n" + manText(b.text) + "\n"; break;
      // .nf keeps the line breaks as they are and .RS indents. Each must be undone by .fi and .RE,
      // or the rest of the page would stay unfilled and indented.
      case Block::Kind::kCode: out += ".PP\n.RS 4\n.nf\n" + manText(b.text) + "\n.fi\n.RE\n"; break;
    }
  }
  return out;
}

}  // namespace

// `run` prints this on standard error, with status 2, when it is given neither an option nor a
// selector; --help prints the longer helpText on standard output.
std::string usageText() {
  return "usage: quorlane [OPTIONS] SELECTOR [ARG ...]\n"
         "       quorlane help SELECTOR | --batch | --list | --version\n"
         "quorlane --help tells the argument forms, the options and every selector.\n";
}

std::string helpText() { return renderText(helpDocument()); }

std::string operationHelpText(const Operation& op) {
  Document d;
  operationEntry(d, op);
  return renderText(d);
}

std::string referenceMarkdown() { return renderMarkdown(referenceDocument()); }

std::string referenceMan() { return renderMan(referenceDocument()); }

std::string versionText() { return "quorlane " QUORLANE_VERSION "\n"; }

}  // namespace quorlane::host
