// The host's argument forms: JSON text, =TEXT, @PATH and @- (text), %PATH,
// %- and - (JSON from a file or standard input), and their conversion to the
// kinds that integer and boolean keywords take.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <span>
#include <string>

#include "host.h"
#include "process_memory.h"
#include "quorlane/Json.h"

namespace quorlane::host {
namespace {

// A file that is not a regular one (a device, a pipe) has no size to read up
// front and may never end (/dev/zero); the host reads at most this much
// from one. Standard input is read to its end, as it always was.
constexpr std::size_t kMaxUnsizedFileBytes = std::size_t{1} << 30;

std::string where(std::size_t position) { return "argument " + std::to_string(position) + ": "; }

// An open file, closed when it goes, unless it is standard input.
struct Source {
  std::FILE* file = nullptr;
  std::string name;  // for messages: a path, or "standard input"
  bool isStandardInput = false;

  Source(std::FILE* f, std::string n, bool standardInput)
      : file(f), name(std::move(n)), isStandardInput(standardInput) {}
  Source(const Source&) = delete;
  Source& operator=(const Source&) = delete;
  Source(Source&&) = delete;
  Source& operator=(Source&&) = delete;
  ~Source() {
    if (file != nullptr && !isStandardInput) std::fclose(file);
  }
};

Source openSource(const std::string& path, std::size_t position) {
  if (path == "-") return {stdin, "standard input", true};
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) throw Misuse{where(position) + "cannot read file " + path};
  return {file, path, false};
}

// Where a regular file is to be read from (its position, which is not 0 for
// standard input that a script has read some of) and how much of it there
// is; nullopt for anything else.
struct FileExtent {
  off_t offset = 0;
  std::size_t size = 0;
};
std::optional<FileExtent> extentOf(int fd) {
  struct stat info {};
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  const off_t offset = lseek(fd, 0, SEEK_CUR);
  if (offset < 0 || offset > info.st_size) return std::nullopt;
  return FileExtent{offset, static_cast<std::size_t>(info.st_size - offset)};
}

// All the bytes of a source; a source that is not a regular file gives at
// most kMaxUnsizedFileBytes (standard input excepted). A regular file's
// size is known up front, so its bytes land in one buffer of that size; a
// file that changes size while it is read is read again to its end.
Bytes readSource(Source& source, std::size_t position) {
  const int fd = fileno(source.file);
  const std::optional<FileExtent> file = extentOf(fd);
  if (file) {
    Bytes bytes;
    char* room = bytes.room(file->size + 1);
    if (readFileExactly(fd, {room, file->size}, file->offset)) {
      bytes.grow(file->size);
      prepareForInput(bytes.size());
      return bytes;
    }
  }
  const bool limited = !file && !source.isStandardInput;
  widenPipe(fd);
  bool failed = false;
  Bytes bytes = readToEnd(fd, limited ? kMaxUnsizedFileBytes : SIZE_MAX, failed);
  if (failed) throw Misuse{where(position) + "cannot read " + source.name};
  if (limited && bytes.size() > kMaxUnsizedFileBytes)
    throw Misuse{where(position) + source.name +
                 " is not a regular file and gives more than 1 GiB, the most the host reads from one"};
  prepareForInput(bytes.size());
  return bytes;
}

// A file's text as the string it holds: UTF-8, or UTF-16 with a byte-order
// mark as spreadsheet programs export it. A leading byte-order mark is not
// part of the text.
Value sourceText(Source& source, std::size_t position) {
  auto notUtf8 = [&] { return Misuse{where(position) + source.name + " is not valid UTF-8"}; };
  // The common case, a regular UTF-8 file without a byte-order mark, is read
  // straight into the string. A file that changes size while it is read, or
  // starts with a mark, is read again below.
  const int fd = fileno(source.file);
  const std::optional<FileExtent> file = extentOf(fd);
  if (file && file->size > 0) {
    bool invalid = false;
    Value text = Value::filledString(file->size, [&](std::span<char> room) -> std::optional<std::size_t> {
      if (!readFileExactly(fd, room, file->offset)) return std::nullopt;
      std::string_view bytes(room.data(), room.size());
      if (bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF") || bytes.starts_with("\xEF\xBB\xBF"))
        return std::nullopt;
      invalid = !json::isValidUtf8(bytes);
      if (invalid) return std::nullopt;
      return room.size();
    });
    if (text.hasValue()) {
      prepareForInput(file->size);
      return text;
    }
    if (invalid) throw notUtf8();
  }
  const Bytes read = readSource(source, position);
  const std::string_view bytes = read.view();
  auto startsWith = [&](std::string_view prefix) { return bytes.starts_with(prefix); };
  if (startsWith("\xFF\xFE") || startsWith("\xFE\xFF")) {
    bool little = bytes[0] == '\xFF';
    if ((bytes.size() - 2) % 2 != 0) throw Misuse{where(position) + source.name + " has an odd number of UTF-16 bytes"};
    std::u16string units((bytes.size() - 2) / 2, u'\0');
    for (std::size_t i = 0; i < units.size(); ++i) {
      auto lo = static_cast<unsigned char>(bytes[2 + 2 * i + (little ? 0 : 1)]);
      auto hi = static_cast<unsigned char>(bytes[2 + 2 * i + (little ? 1 : 0)]);
      units[i] = static_cast<char16_t>(hi << 8 | lo);
    }
    return Value::string(std::u16string_view(units));
  }
  std::string_view text = bytes;
  if (startsWith("\xEF\xBB\xBF")) text.remove_prefix(3);
  if (!json::isValidUtf8(text)) throw notUtf8();
  return Value::trustedString(text);
}

bool isJsonSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool isHostOption(std::string_view text) {
  for (std::string_view option : {"-e", "-r", "-h", "-er", "-re", "--exit-status", "--raw", "--pretty", "--help",
                                  "--batch", "--list", "--version"})
    if (text == option) return true;
  return false;
}

// What to tell a user whose argument is not JSON: most often it was meant
// as text, and the =TEXT form says so.
std::string plainTextHint(std::string_view text) {
  if (text.empty()) return " (to pass the empty text write =)";
  if (isHostOption(text)) return " (options go before the selector)";
  std::size_t first = 0;
  while (first < text.size() && isJsonSpace(text[first])) ++first;
  // Broken JSON, not text: an array, a record or a string that does not end.
  if (first < text.size() && (text[first] == '[' || text[first] == '{' || text[first] == '"')) return "";
  if (!json::isValidUtf8(text)) return "";
  bool oneLine = std::none_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; });
  if (!oneLine || text.size() > 60) return " (to pass it as text, write = in front of it)";
  std::string hint = " (to pass the text `";
  hint += text;
  hint += "` write =";
  hint += text;
  hint += ')';
  return hint;
}

Value decodeArgument(std::string_view text, std::size_t position, const std::string& hint) {
  json::DecodeResult decoded = json::decode(text);
  if (!decoded.ok()) throw Misuse{where(position) + decoded.error + hint};
  return std::move(decoded.value);
}

}  // namespace

Value jsonArgument(std::string_view text, std::size_t position) { return decodeArgument(text, position, ""); }

Argument convert(const Value& value, ArgumentKind kind, std::size_t position) {
  switch (kind) {
    case ArgumentKind::kValue: return value;
    case ArgumentKind::kBoolean: {
      auto n = value.ifNumber();
      if (!n)
        throw Misuse{where(position) + "expected a boolean (true, false or a number), got " +
                     std::string(toString(value.kind()))};
      return n->boolValue();
    }
    case ArgumentKind::kInteger:
    case ArgumentKind::kUnsignedInteger: {
      auto n = value.ifNumber();
      bool isUnsigned = kind == ArgumentKind::kUnsignedInteger;
      if (!n) throw Misuse{where(position) + "expected an integer, got " + std::string(toString(value.kind()))};
      if (n->isReal()) {
        double d = std::trunc(n->realPayload());  // a real is cut toward zero
        bool fits = isUnsigned ? (d >= 0 && d < 0x1p64) : (d >= -0x1p63 && d < 0x1p63);
        if (!fits) throw Misuse{where(position) + "number out of range for an integer"};
        if (isUnsigned) return static_cast<std::uint64_t>(d);
        return static_cast<std::int64_t>(d);
      }
      if (isUnsigned) {
        if (n->kind() == NumberKind::kSigned && n->signedPayload() < 0)
          throw Misuse{where(position) + "expected an unsigned integer, got a negative number"};
        return n->unsignedIntegerValue();
      }
      if (n->kind() == NumberKind::kUnsigned) throw Misuse{where(position) + "number out of range for an integer"};
      return n->integerValue();
    }
  }
  return value;
}

std::vector<std::string_view> splitJsonArray(std::string_view text) {
  std::size_t at = 0;
  auto skipSpace = [&] {
    while (at < text.size() && isJsonSpace(text[at])) ++at;
  };
  auto fail = [&](const std::string& what) { return Misuse{what + " at offset " + std::to_string(at)}; };
  skipSpace();
  if (at >= text.size() || text[at] != '[') throw fail("expected a JSON array [\"selector\", arguments...]");
  ++at;
  std::vector<std::string_view> elements;
  skipSpace();
  if (at < text.size() && text[at] == ']') {
    ++at;
  } else {
    while (true) {
      skipSpace();
      std::size_t start = at;
      std::size_t depth = 0;
      bool inString = false;
      for (; at < text.size(); ++at) {
        char c = text[at];
        if (inString) {
          if (c == '\\')
            ++at;
          else if (c == '"')
            inString = false;
          continue;
        }
        if (c == '"') {
          inString = true;
        } else if (c == '[' || c == '{') {
          ++depth;
        } else if (c == ']' || c == '}') {
          if (depth == 0) break;
          --depth;
        } else if (c == ',' && depth == 0) {
          break;
        }
      }
      if (at >= text.size()) throw fail("the array does not end");
      std::size_t end = at;
      while (end > start && isJsonSpace(text[end - 1])) --end;
      if (end == start) throw fail("expected a value");
      elements.push_back(text.substr(start, end - start));
      if (text[at++] == ']') break;
    }
  }
  skipSpace();
  if (at != text.size()) throw fail("text after the array");
  return elements;
}

std::vector<Argument> readArguments(const Operation& op, std::span<char* const> written) {
  if (written.size() != op.arguments.size())
    throw Misuse{std::string(op.selector) + " takes " + std::to_string(op.arguments.size()) + " argument" +
                 (op.arguments.size() == 1 ? "" : "s") + ", got " + std::to_string(written.size())};
  std::vector<Argument> arguments;
  arguments.reserve(written.size());
  std::size_t standardInputAt = 0;  // the argument that read standard input, if any
  for (std::size_t i = 0; i < written.size(); ++i) {
    std::string_view raw = written[i];
    std::size_t position = i + 1;
    auto takeStandardInput = [&] {
      if (standardInputAt != 0)
        throw Misuse{where(position) + "standard input is read once, and argument " + std::to_string(standardInputAt) +
                     " reads it already"};
      standardInputAt = position;
    };
    Value value;
    if (raw == "-" || raw == "%-") {
      takeStandardInput();
      Source in(stdin, "standard input", true);
      value = decodeArgument(readSource(in, position).view(), position, "");
    } else if (raw.starts_with('=')) {
      raw.remove_prefix(1);
      if (!json::isValidUtf8(raw)) throw Misuse{where(position) + "the text after = is not valid UTF-8"};
      value = Value::trustedString(raw);
    } else if (raw.starts_with('@')) {
      std::string path(raw.substr(1));
      if (path == "-") takeStandardInput();
      Source source = openSource(path, position);
      value = sourceText(source, position);
    } else if (raw.starts_with('%')) {
      std::string path(raw.substr(1));
      Source source = openSource(path, position);
      std::string hint = " (in ";
      hint += path;
      hint += "; to pass its text, write @";
      hint += path;
      hint += ')';
      value = decodeArgument(readSource(source, position).view(), position, hint);
    } else {
      value = decodeArgument(raw, position, plainTextHint(raw));
    }
    arguments.push_back(convert(value, op.arguments[i], position));
  }
  return arguments;
}

}  // namespace quorlane::host
