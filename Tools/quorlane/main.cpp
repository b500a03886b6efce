// quorlane: the scripting host. Calls one operation of TVQFord with JSON
// arguments and prints its result as JSON; `quorlane --help` tells how.
//
// Exit status: 0 success, 1 the operation failed (an "$error" object is
// printed), 2 misuse (a message on standard error, nothing on standard
// output), and also a result that cannot be written and running out of
// memory (a message on standard error); 3, with --exit-status only, no value.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <span>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "host.h"
#include "quorlane/Json.h"
#include "quorlane/Operations.h"
#include "quorlane/TVQFord.h"

namespace quorlane::host {
namespace {

// Reading, the call or writing asked for more memory than there is.
// Freeing what was built would only take time: end here.
[[noreturn]] void endOutOfMemory() {
  std::fputs("quorlane: out of memory\n", stderr);
  std::_Exit(kExitMisuse);
}

[[noreturn]] void cannotWrite(int error) {
  throw Misuse{"cannot write the result: " + std::error_code(error, std::generic_category()).message()};
}

int listOperations() {
  std::string out;
  for (const Operation& op : operations()) {
    out += op.selector;
    out += "  (";
    bool first = true;
    for (ArgumentKind kind : op.arguments) {
      if (!first) out += ", ";
      out += toString(kind);
      first = false;
    }
    if (op.takesErrorSlot) out += first ? "error" : ", error";
    out += ") -> ";
    out += toString(op.result);
    out += '\n';
  }
  writeOutput(out);
  return kExitSuccess;
}

// Compact JSON laid out with two spaces a level. The text is the encoder's,
// so it is valid: only strings need care.
std::string prettyJson(std::string_view compact) {
  std::string out;
  out.reserve(compact.size() * 2);
  std::size_t depth = 0;
  bool inString = false;
  auto newLine = [&] {
    out += '\n';
    out.append(2 * depth, ' ');
  };
  for (std::size_t i = 0; i < compact.size(); ++i) {
    char c = compact[i];
    if (inString) {
      out += c;
      if (c == '\\' && i + 1 < compact.size())
        out += compact[++i];
      else if (c == '"')
        inString = false;
      continue;
    }
    switch (c) {
      case '"':
        inString = true;
        out += c;
        break;
      case '[':
      case '{':
        out += c;
        if (i + 1 < compact.size() && (compact[i + 1] == ']' || compact[i + 1] == '}')) {
          out += compact[++i];  // an empty list or record stays on its line
        } else {
          ++depth;
          newLine();
        }
        break;
      case ']':
      case '}':
        --depth;
        newLine();
        out += c;
        break;
      case ',':
        out += c;
        newLine();
        break;
      case ':': out += ": "; break;
      default: out += c;
    }
  }
  return out;
}

// A string's text for --raw: its UTF-8, with each lone surrogate (kept in
// its own three-byte form) written as U+FFFD, since a terminal or a file of
// text cannot hold it.
std::string rawText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    auto c = static_cast<unsigned char>(text[i]);
    if (c == 0xED && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0xA0) {
      out += "\xEF\xBF\xBD";
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

[[noreturn]] void tooDeep() {
  throw Misuse{"the result is nested deeper than " + std::to_string(json::kMaxDepth) +
               " levels, more than the host reads back; nothing was written"};
}

// `kept` holds the arguments and the result until the process ends, so that
// they are never freed (see `main`).
struct Kept {
  std::vector<Argument> arguments;
  Value result;
};

struct Options {
  OutputOptions output;
  bool batch = false;
};

int run(int argc, char** argv, Kept& kept) {
  std::span<char* const> words(argv + 1, static_cast<std::size_t>(argc > 0 ? argc - 1 : 0));
  Options options;
  std::size_t at = 0;
  bool anyOption = false;
  for (; at < words.size(); ++at) {
    std::string_view word = words[at];
    if (word == "--") {
      ++at;
      break;
    }
    if (!word.starts_with('-') || word == "-") break;
    anyOption = true;
    if (word == "--help") {
      writeOutput(helpText());
      return kExitSuccess;
    }
    if (word == "--version") {
      writeOutput(versionText());
      return kExitSuccess;
    }
    if (word == "--list") {
      if (words.size() != 1) throw Misuse{"--list takes no arguments"};
      return listOperations();
    }
    if (word == "--reference=markdown" || word == "--reference=man") {
      if (words.size() != 1) throw Misuse{std::string(word) + " takes no arguments"};
      writeOutput(word.ends_with("markdown") ? referenceMarkdown() : referenceMan());
      return kExitSuccess;
    }
    if (word.starts_with("--reference")) throw Misuse{"--reference=FORMAT takes markdown or man"};
    if (word == "--batch") {
      options.batch = true;
    } else if (word == "--exit-status") {
      options.output.exitStatus = true;
    } else if (word == "--raw") {
      options.output.raw = true;
    } else if (word == "--pretty") {
      options.output.pretty = true;
    } else if (word.starts_with("--")) {
      throw Misuse{"unknown option " + std::string(word) + " (quorlane --help lists the options)"};
    } else {
      for (char letter : word.substr(1)) {
        if (letter == 'h') {
          writeOutput(helpText());
          return kExitSuccess;
        }
        if (letter == 'e')
          options.output.exitStatus = true;
        else if (letter == 'r')
          options.output.raw = true;
        else
          throw Misuse{"unknown option -" + std::string(1, letter) + " in " + std::string(word) +
                       " (quorlane --help lists the options)"};
      }
    }
  }
  std::span<char* const> rest = words.subspan(at);
  if (options.batch) {
    if (!rest.empty() || options.output.exitStatus || options.output.raw || options.output.pretty)
      throw Misuse{"--batch takes no other option and no argument: each request is a line of standard input"};
    return runBatch();
  }
  if (rest.empty()) {
    if (anyOption) throw Misuse{"no selector given (quorlane --help tells how to call one)"};
    std::fputs(usageText().c_str(), stderr);
    return kExitMisuse;
  }
  std::string_view selector = rest[0];
  if (selector == "help") {
    if (rest.size() == 1) {
      writeOutput(helpText());
      return kExitSuccess;
    }
    if (rest.size() != 2) throw Misuse{"help takes one selector"};
    writeOutput(operationHelpText(resolveSelector(rest[1])));
    return kExitSuccess;
  }
  const Operation& op = resolveSelector(selector);
  for (std::string_view word : rest.subspan(1)) {
    if (word == "--help" || word == "-h") {
      writeOutput(operationHelpText(op));
      return kExitSuccess;
    }
  }
  kept.arguments = readArguments(op, rest.subspan(1));
  return callAndWrite(op, kept.arguments, options.output, kept.result);
}

}  // namespace

void writeOutput(std::string_view text) {
  errno = 0;
  if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size()) cannotWrite(errno != 0 ? errno : EIO);
}

void finishOutput() {
  errno = 0;
  if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) cannotWrite(errno != 0 ? errno : EIO);
}

// Closed before the process ends, a pipe's reader sees its end at once
// rather than once the system has taken back this process's memory (a
// tenth of a second after a large result).
void closeOutput() {
  errno = 0;
  if (std::fclose(stdout) != 0) cannotWrite(errno != 0 ? errno : EIO);
}

std::string resultText(const Value& result, const OutputOptions& options) {
  if (options.raw) {
    if (std::optional<std::string_view> text = result.ifString()) return rawText(*text);
  }
  // What the host writes, it reads back: so no deeper than it reads.
  if (json::nestingDepth(result) > json::kMaxDepth) tooDeep();
  std::string text = json::encode(result);
  return options.pretty ? prettyJson(text) : text;
}

int callAndWrite(const Operation& op, std::span<const Argument> arguments, const OutputOptions& options,
                 Value& keptResult) {
  Error slot;
  Value& result = keptResult = op.invoke(arguments, op.takesErrorSlot ? &slot : nullptr);
  if (result.isNothing() && slot.isSet()) {
    std::string text = json::encodeError(slot);
    text += '\n';
    writeOutput(text);
    return kExitFailure;
  }
  if (options.raw || options.pretty) {
    writeOutput(resultText(result, options));
  } else {
    // Written through a buffer, for results too big to hold twice.
    widenPipe(STDOUT_FILENO);
    json::WriteOutcome written = json::encode(result, stdout, json::kMaxDepth);
    if (written.tooDeep) tooDeep();
    if (written.error) cannotWrite(written.error.value());
  }
  writeOutput("\n");
  // An operation that returns nothing by design has succeeded when it does.
  bool valueDue = op.result != ResultKind::kNothing;
  return options.exitStatus && valueDue && result.isNothing() ? kExitNoValue : kExitSuccess;
}

}  // namespace quorlane::host

int main(int argc, char** argv) {
  // After a call the process ends at once: its values are left to the system
  // instead of being freed one by one, which for millions of them takes
  // longer than the call. Misuse returns normally and frees them.
  std::unique_ptr<quorlane::host::Kept> kept;
  try {
    kept = std::make_unique<quorlane::host::Kept>();
    int status = quorlane::host::run(argc, argv, *kept);
    quorlane::host::finishOutput();
    quorlane::host::closeOutput();
    std::_Exit(status);
  } catch (const quorlane::host::Misuse& misuse) {
    std::fprintf(stderr, "quorlane: %s\n", misuse.message.c_str());
    return quorlane::host::kExitMisuse;
  } catch (const std::bad_alloc&) {
    quorlane::host::endOutOfMemory();
  } catch (const std::length_error&) {
    quorlane::host::endOutOfMemory();  // a size past what can be held at all
  }
}
