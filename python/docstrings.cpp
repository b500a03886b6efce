/*
 * Builds the text that help() and inspect show for an operation. docstring() drives the rest: it
 * takes the name from pythonName and the parameters from parameterNames, wraps the prose with
 * appendWrapped, and ends with a sample call whose values exampleValues decodes and reprOf prints
 * through real Python objects. The line helpers return views into the registry's text and copy
 * nothing, so that text must outlive them. Since reprOf calls Python, docstring() must run with
 * the GIL held and after the conversions are initialized; a Python failure leaves it as
 * PythonErrorSet, which addStaticMethod catches.
 */
#include "docstrings.h"

#include <algorithm>
#include <array>

#include "conversion.h"
#include "quorlane/Json.h"

namespace quorlane::python {
namespace {

// Counts bytes and includes the indent. A line may be exactly this wide.
constexpr std::size_t kLineWidth = 76;
constexpr std::string_view kIndent = "    ";

// These fit the pattern of an identifier, but Python would refuse them as parameter names in the
// signature line.
constexpr std::array<std::string_view, 35> kPythonKeywords = {
    "False", "None",     "True",  "and",    "as",   "assert", "async",  "await",    "break",
    "class", "continue", "def",   "del",    "elif", "else",   "except", "finally",  "for",
    "from",  "global",   "if",    "import", "in",   "is",     "lambda", "nonlocal", "not",
    "or",    "pass",     "raise", "return", "try",  "while",  "with",   "yield"};

// ASCII only, and stricter than Python, which also accepts other letters. The empty test comes
// first because front() needs a character.
bool isIdentifier(std::string_view name) {
  auto isStart = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; };
  auto isPart = [&](char c) { return isStart(c) || (c >= '0' && c <= '9'); };
  if (name.empty() || !isStart(name.front()) || !std::all_of(name.begin(), name.end(), isPart)) return false;
  return std::find(kPythonKeywords.begin(), kPythonKeywords.end(), name) == kPythonKeywords.end();
}

// Drops '\r' at the end only, which is where a line cut at '\n' keeps it when the text has CRLF
// endings.
std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
  return text;
}

std::vector<std::string_view> nonEmptyLines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    std::string_view line = trimmed(text.substr(0, end));
    if (!line.empty()) lines.push_back(line);
    // The last line has no '\n'. Without this break, npos + 1 would wrap to 0, nothing would be
    // removed and the loop would never end.
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

// A documented argument line, "name: what it is", split in two; no name
// when the line has none.
std::pair<std::string_view, std::string_view> splitArgumentLine(std::string_view line) {
  // Only the first colon splits, so "when: a time, as 10:30" gives "when" and "a time, as 10:30".
  std::size_t colon = line.find(':');
  if (colon == std::string_view::npos) return {{}, line};
  return {trimmed(line.substr(0, colon)), trimmed(line.substr(colon + 1))};
}

// Appends `text` wrapped at kLineWidth, each line after `indent`.
void appendWrapped(std::string& out, std::string_view text, std::string_view indent, std::string_view continuation) {
  // `indent` leads the first line only; every wrapped line after it starts with `continuation`.
  std::string_view lead = indent;
  std::size_t column = 0;
  bool lineStarted = false;
  while (!text.empty()) {
    std::size_t space = text.find(' ');
    std::string_view word = text.substr(0, space);
    text.remove_prefix(space == std::string_view::npos ? text.size() : space + 1);
    // Two spaces in a row give an empty word; skipping it collapses runs of spaces into one.
    if (word.empty()) continue;
    // The 1 is the joining space: at column 70 a word of 5 still fits (76), one of 6 starts a new
    // line. A word is never split, so one that is too long by itself gets a line of its own and
    // overruns the width.
    if (lineStarted && column + 1 + word.size() > kLineWidth) {
      out += '\n';
      lineStarted = false;
      lead = continuation;
    }
    if (!lineStarted) {
      out += lead;
      column = lead.size();
      lineStarted = true;
    } else {
      out += ' ';
      ++column;
    }
    out += word;
    column += word.size();
  }
  out += '\n';
}

std::string reprOf(const Value& value) {
  PyObject* object = toPython(value);
  if (object == nullptr) throw PythonErrorSet{};
  PyObject* repr = PyObject_Repr(object);
  Py_DECREF(object);
  if (repr == nullptr) throw PythonErrorSet{};
  Py_ssize_t size = 0;
  const char* text = PyUnicode_AsUTF8AndSize(repr, &size);
  // The UTF-8 buffer belongs to `repr`, so it is copied before the reference is dropped; the
  // failure is thrown only after that, so that `repr` is released either way.
  std::string out = text != nullptr ? std::string(text, static_cast<std::size_t>(size)) : std::string();
  Py_DECREF(repr);
  if (text == nullptr) throw PythonErrorSet{};
  return out;
}

std::string_view resultDescription(ResultKind kind) {
  switch (kind) {
    case ResultKind::kValue: return "A value.";
    case ResultKind::kBoolean: return "A bool.";
    case ResultKind::kNothing: return "None.";
  }
  return "A value.";
}

}  // namespace

std::string pythonName(std::string_view selector) {
  std::string name(selector);
  std::replace(name.begin(), name.end(), ':', '_');
  return name;
}

std::string_view parameterKind(ArgumentKind kind) {
  switch (kind) {
    case ArgumentKind::kValue: return "value";
    case ArgumentKind::kInteger:
    case ArgumentKind::kUnsignedInteger: return "int";
    case ArgumentKind::kBoolean: return "bool";
  }
  return "value";
}

std::vector<std::string> parameterNames(const Operation& operation) {
  const std::size_t count = operation.arguments.size();
  // A set of names is taken whole or not at all: one per argument, each an identifier, none
  // repeated.
  auto usable = [&](const std::vector<std::string>& names) {
    if (names.size() != count) return false;
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (!isIdentifier(names[i])) return false;
      // Searches only the names before i; finding nothing yields that range's end, which is begin
      // + i.
      if (std::find(names.begin(), names.begin() + static_cast<std::ptrdiff_t>(i), names[i]) !=
          names.begin() + static_cast<std::ptrdiff_t>(i))
        return false;
    }
    return true;
  };

  std::vector<std::string> documented;
  // A line without a colon adds an empty name, which makes usable() reject the whole documented
  // set.
  for (std::string_view line : nonEmptyLines(operation.doc.arguments))
    documented.emplace_back(splitArgumentLine(line).first);
  if (usable(documented)) return documented;

  // The selector's keywords, without the internal prefix and the error slot.
  std::vector<std::string> keywords;
  std::string_view rest = operation.selector;
  if (rest.starts_with("TVQ_")) rest.remove_prefix(4);
  while (!rest.empty()) {
    std::size_t colon = rest.find(':');
    if (colon == std::string_view::npos) break;
    keywords.emplace_back(rest.substr(0, colon));
    rest.remove_prefix(colon + 1);
  }
  // The error slot is not among operation.arguments, so its keyword would make the count one too
  // high: "sumMaxMinOf:error:" leaves just "sumMaxMinOf".
  if (operation.takesErrorSlot && !keywords.empty() && keywords.back() == "error") keywords.pop_back();
  if (usable(keywords)) return keywords;

  // Cannot clash or be a keyword, so there is always a usable answer. Counts from 1, like the
  // argument numbers in conversion errors.
  std::vector<std::string> numbered;
  for (std::size_t i = 0; i < count; ++i) numbered.push_back("argument" + std::to_string(i + 1));
  return numbered;
}

// `present` is set last, so an example that fails to decode at any step counts as none.
ExampleValues exampleValues(const Operation& operation) {
  ExampleValues example;
  const OperationExample& documented = operation.doc.example;
  if (documented.arguments.empty()) return example;
  json::DecodeResult arguments = json::decode(documented.arguments);
  if (!arguments.ok() || !arguments.value.isList()) return example;
  std::string_view result = documented.result;
  // A failure is the host's {"$error":{...}} line. "$error" is no special
  // object of the value encoding, so it is read as a record by escaping its
  // key, as the encoding writes a record key that begins with "$".
  constexpr std::string_view kErrorStart = "{\"$error\":";
  // Compares the raw text, so the prefix must match exactly, with no space around the key.
  // {"$error":{"message":"x"}} becomes {"$$error":{"message":"x"}}, which decodes to a record with
  // the key "$error".
  if (result.starts_with(kErrorStart)) {
    std::string escaped = "{\"$$error\":" + std::string(result.substr(kErrorStart.size()));
    json::DecodeResult failure = json::decode(escaped);
    const Record* outer = failure.ok() ? failure.value.ifRecord() : nullptr;
    Value details = outer != nullptr ? outer->find("$error") : Value();
    const Record* inner = details.ifRecord();
    std::optional<std::string_view> message = inner != nullptr ? inner->find("message").ifString() : std::nullopt;
    if (!message) return example;
    example.failureMessage = std::string(*message);
  } else {
    json::DecodeResult decoded = json::decode(result);
    if (!decoded.ok()) return example;
    example.result = std::move(decoded.value);
  }
  example.arguments = std::move(arguments.value);
  example.present = true;
  return example;
}

std::string docstring(const Operation& operation) {
  const OperationDoc& doc = operation.doc;
  const std::string name = pythonName(operation.selector);
  const std::vector<std::string> names = parameterNames(operation);

  std::string out = name + "(";
  for (std::size_t i = 0; i < names.size(); ++i) out += (i > 0 ? ", " : "") + names[i];
  // The "/" marks the parameters as positional-only, as the METH_FASTCALL functions take no
  // keywords. It may not stand without a parameter before it, hence the plain ")" for none.
  out += names.empty() ? ")" : ", /)";
  // CPython recognizes the signature by this "--" line and the blank line after it, and by the
  // text starting with the function's own name; it then leaves the signature out of __doc__.
  out += "\n--\n\n";

  if (!doc.summary.empty()) appendWrapped(out, doc.summary, "", "");
  out += "\nSelector: ";
  out += operation.selector;
  out += "\n";

  if (!names.empty()) {
    out += "\nArguments:\n";
    std::vector<std::string_view> lines = nonEmptyLines(doc.arguments);
    for (std::size_t i = 0; i < names.size(); ++i) {
      std::string line = names[i] + " (" + std::string(parameterKind(operation.arguments[i])) + ")";
      // Lines pair with arguments by position, so with a different number of lines the
      // descriptions are left out rather than put beside the wrong argument. Equal counts suffice
      // even where the names came from the selector.
      if (lines.size() == names.size()) {
        std::string_view what = splitArgumentLine(lines[i]).second;
        if (!what.empty()) line += ": " + std::string(what);
      }
      appendWrapped(out, line, kIndent, "        ");
    }
  }

  out += "\nReturns:\n";
  appendWrapped(out, doc.result.empty() ? resultDescription(operation.result) : doc.result, kIndent, kIndent);

  if (operation.takesErrorSlot) {
    out += "\nRaises:\n";
    std::span<const Message> failures = doc.failures.all();
    if (failures.empty()) {
      out += "    quorlane.Error: when the operation fails.\n";
    } else {
      appendWrapped(out,
                    failures.size() == 1 ? "quorlane.Error: when the operation fails, with the message"
                                         : "quorlane.Error: when the operation fails, with the first of these "
                                           "messages whose test fails, in the order tested:",
                    kIndent, "        ");
      // Not wrapped, so that each message stays on one line exactly as it is raised.
      for (Message message : failures) out += "        \"" + std::string(text(message)) + "\"\n";
    }
  }

  ExampleValues example = exampleValues(operation);
  if (example.present) {
    out += "\nExample:\n    >>> quorlane.TVQFord." + name + "(";
    // Not null: exampleValues sets `present` only when the arguments decoded to a list.
    const List& arguments = *example.arguments.ifList();
    for (std::size_t i = 0; i < arguments.size(); ++i) {
      if (i > 0) out += ", ";
      out += reprOf(arguments[i]);
    }
    out += ")";
    if (doc.example.check == ExampleCheck::kMachineDependent) out += "  # the answer depends on the machine";
    if (doc.example.check == ExampleCheck::kNeedsDisplay) out += "  # needs a display";
    out += "\n";
    if (!example.failureMessage.empty()) {
      out += "    Traceback (most recent call last):\n      ...\n    quorlane.Error: " + example.failureMessage + "\n";
    } else if (!example.result.isNothing() && operation.result != ResultKind::kNothing) {
      out += "    " + reprOf(example.result) + "\n";
    }
  }
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

}  // namespace quorlane::python
