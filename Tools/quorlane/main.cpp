// quorlane: the scripting host. Calls one operation of TVQFord with JSON
// arguments and prints its result as JSON.
//
//   quorlane SELECTOR [ARG ...]   ARG: JSON text, @PATH (a file's text as a
//                                 string) or - (JSON from standard input)
//   quorlane --list               every selector with its kinds
//
// Exit status: 0 success, 1 the operation failed (an "$error" object is
// printed), 2 misuse (a message on standard error, nothing on standard
// output), and also a result that cannot be written and running out of
// memory (a message on standard error).
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "quorlane/Json.h"
#include "quorlane/Operations.h"
#include "quorlane/TVQFord.h"

namespace quorlane {
namespace {

constexpr int kExitSuccess = 0;
constexpr int kExitFailure = 1;
constexpr int kExitMisuse = 2;

struct Misuse {
  std::string message;
};

// A file that is not a regular one (a device, a pipe) has no size to read up
// front and may never end (/dev/zero); the host reads at most this much.
constexpr std::size_t kMaxUnsizedFileBytes = std::size_t{1} << 30;

void printUsage(std::FILE* out) {
  std::fputs(
      "usage: quorlane SELECTOR [ARG ...]\n"
      "       quorlane --list\n"
      "ARG is a JSON text, @PATH for the text of a file as a string, or - for JSON read from standard input.\n",
      out);
}

// Reads to the end, or until more than `limit` bytes have come (then the
// text has `limit` + 1 bytes, which tells the caller). A regular file's size
// is known up front, so its bytes land in one buffer of the right size (no
// doubling, which would need twice the memory of a large file); a pipe
// grows the buffer as it goes.
std::string readAll(std::FILE* in, std::size_t limit = SIZE_MAX) {
  struct stat info {};
  std::size_t expected = 0;
  if (fstat(fileno(in), &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0)
    expected = static_cast<std::size_t>(info.st_size);
  const std::size_t most = limit == SIZE_MAX ? SIZE_MAX : limit + 1;
  std::string bytes;
  bytes.resize(std::min(expected > 0 ? expected + 1 : std::size_t{1} << 16, most));
  std::size_t used = 0;
  while (true) {
    std::size_t n = std::fread(bytes.data() + used, 1, bytes.size() - used, in);
    used += n;
    if (used < bytes.size() || used > limit) break;
    bytes.resize(std::min(bytes.size() + bytes.size() / 2, most));
  }
  bytes.resize(used);
  return bytes;
}

// A file's text as the string it holds: UTF-8, or UTF-16 with a byte-order
// mark as spreadsheet programs export it. A leading byte-order mark is not
// part of the text.
Value fileText(const std::string& path, std::size_t position) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) throw Misuse{"argument " + std::to_string(position) + ": cannot read file " + path};
  auto notUtf8 = [&] {
    return Misuse{"argument " + std::to_string(position) + ": file " + path + " is not valid UTF-8"};
  };
  // The common case, a regular UTF-8 file without a byte-order mark, is read
  // straight into the string. A file that changes size while it is read, or
  // starts with a mark, is read again below.
  struct stat info {};
  if (fstat(fileno(file), &info) != 0) info.st_mode = 0;  // nothing known: read as if unsized
  if (S_ISREG(info.st_mode) && info.st_size > 0) {
    bool invalid = false;
    Value text = Value::filledString(
        static_cast<std::size_t>(info.st_size), [&](std::span<char> room) -> std::optional<std::size_t> {
          std::size_t n = std::fread(room.data(), 1, room.size(), file);
          if (n != room.size() || std::fgetc(file) != EOF) return std::nullopt;
          std::string_view bytes(room.data(), n);
          if (bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF") || bytes.starts_with("\xEF\xBB\xBF"))
            return std::nullopt;
          invalid = !json::isValidUtf8(bytes);
          if (invalid) return std::nullopt;
          return n;
        });
    if (text.hasValue()) {
      std::fclose(file);
      return text;
    }
    if (invalid) {
      std::fclose(file);
      throw notUtf8();
    }
    std::rewind(file);
  }
  bool sized = S_ISREG(info.st_mode);
  std::string bytes = readAll(file, sized ? SIZE_MAX : kMaxUnsizedFileBytes);
  bool failed = std::ferror(file) != 0;
  std::fclose(file);
  if (failed) throw Misuse{"argument " + std::to_string(position) + ": cannot read file " + path};
  if (!sized && bytes.size() > kMaxUnsizedFileBytes)
    throw Misuse{"argument " + std::to_string(position) + ": " + path +
                 " is not a regular file and gives more than 1 GiB, the most the host reads from one"};
  auto startsWith = [&](std::string_view prefix) { return bytes.compare(0, prefix.size(), prefix) == 0; };
  if (startsWith("\xFF\xFE") || startsWith("\xFE\xFF")) {
    bool little = bytes[0] == '\xFF';
    if ((bytes.size() - 2) % 2 != 0)
      throw Misuse{"argument " + std::to_string(position) + ": file " + path + " has an odd number of UTF-16 bytes"};
    std::u16string units((bytes.size() - 2) / 2, u'\0');
    for (std::size_t i = 0; i < units.size(); ++i) {
      auto lo = static_cast<unsigned char>(bytes[2 + 2 * i + (little ? 0 : 1)]);
      auto hi = static_cast<unsigned char>(bytes[2 + 2 * i + (little ? 1 : 0)]);
      units[i] = static_cast<char16_t>(hi << 8 | lo);
    }
    return Value::string(std::u16string_view(units));
  }
  std::string_view text(bytes);
  if (startsWith("\xEF\xBB\xBF")) text.remove_prefix(3);
  if (!json::isValidUtf8(text)) throw notUtf8();
  return Value::trustedString(text);
}

Value jsonArgument(std::string_view text, std::size_t position) {
  json::DecodeResult decoded = json::decode(text);
  if (!decoded.ok()) throw Misuse{"argument " + std::to_string(position) + ": " + decoded.error};
  return std::move(decoded.value);
}

Argument convert(const Value& value, ArgumentKind kind, std::size_t position) {
  auto where = [&] { return "argument " + std::to_string(position) + ": "; };
  switch (kind) {
    case ArgumentKind::kValue: return value;
    case ArgumentKind::kBoolean: {
      auto n = value.ifNumber();
      if (!n)
        throw Misuse{where() + "expected a boolean (true, false or a number), got " +
                     std::string(toString(value.kind()))};
      return n->boolValue();
    }
    case ArgumentKind::kInteger:
    case ArgumentKind::kUnsignedInteger: {
      auto n = value.ifNumber();
      bool isUnsigned = kind == ArgumentKind::kUnsignedInteger;
      if (!n) throw Misuse{where() + "expected an integer, got " + std::string(toString(value.kind()))};
      if (n->isReal()) {
        double d = std::trunc(n->realPayload());  // a real is cut toward zero
        bool fits = isUnsigned ? (d >= 0 && d < 0x1p64) : (d >= -0x1p63 && d < 0x1p63);
        if (!fits) throw Misuse{where() + "number out of range for an integer"};
        if (isUnsigned) return static_cast<std::uint64_t>(d);
        return static_cast<std::int64_t>(d);
      }
      if (isUnsigned) {
        if (n->kind() == NumberKind::kSigned && n->signedPayload() < 0)
          throw Misuse{where() + "expected an unsigned integer, got a negative number"};
        return n->unsignedIntegerValue();
      }
      if (n->kind() == NumberKind::kUnsigned) throw Misuse{where() + "number out of range for an integer"};
      return n->integerValue();
    }
  }
  return value;
}

// Reading, the call or writing asked for more memory than there is.
// Freeing what was built would only take time: end here.
[[noreturn]] void endOutOfMemory() {
  std::fputs("quorlane: out of memory\n", stderr);
  std::_Exit(kExitMisuse);
}

[[noreturn]] void cannotWrite(int error) {
  throw Misuse{"cannot write the result: " + std::error_code(error, std::generic_category()).message()};
}

// Standard output, with every write checked: a result that does not reach
// it (a full disk) is a failure that the caller must hear of.
void writeOutput(std::string_view text) {
  errno = 0;
  if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size()) cannotWrite(errno != 0 ? errno : EIO);
}

void finishOutput() {
  errno = 0;
  if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) cannotWrite(errno != 0 ? errno : EIO);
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

// `kept` holds the arguments and the result until the process ends, so that
// they are never freed (see `main`).
struct Kept {
  std::vector<Argument> arguments;
  Value result;
};

int run(int argc, char** argv, Kept& kept) {
  if (argc < 2) {
    printUsage(stderr);
    return kExitMisuse;
  }
  std::string_view first = argv[1];
  if (first == "--list") {
    if (argc != 2) throw Misuse{"--list takes no arguments"};
    return listOperations();
  }
  if (first == "--help" || first == "-h") {
    printUsage(stdout);
    return kExitSuccess;
  }
  const Operation* op = findOperation(first);
  if (op == nullptr) throw Misuse{"unknown selector " + std::string(first) + " (quorlane --list shows them all)"};
  std::size_t given = static_cast<std::size_t>(argc - 2);
  if (given != op->arguments.size())
    throw Misuse{std::string(first) + " takes " + std::to_string(op->arguments.size()) + " argument" +
                 (op->arguments.size() == 1 ? "" : "s") + ", got " + std::to_string(given)};

  std::vector<Argument>& arguments = kept.arguments;
  bool stdinUsed = false;
  for (std::size_t i = 0; i < given; ++i) {
    std::string_view raw = argv[2 + i];
    std::size_t position = i + 1;
    Value value;
    if (raw == "-") {
      if (stdinUsed)
        throw Misuse{"argument " + std::to_string(position) +
                     ": standard input is read once; only one argument may be -"};
      stdinUsed = true;
      value = jsonArgument(readAll(stdin), position);
    } else if (!raw.empty() && raw.front() == '@') {
      value = fileText(std::string(raw.substr(1)), position);
    } else {
      value = jsonArgument(raw, position);
    }
    arguments.push_back(convert(value, op->arguments[i], position));
  }

  Error slot;
  Value& result = kept.result = op->invoke(arguments, op->takesErrorSlot ? &slot : nullptr);
  if (result.isNothing() && slot.isSet()) {
    std::string text = json::encodeError(slot);
    text += '\n';
    writeOutput(text);
    return kExitFailure;
  }
  // What the host writes, it reads back: so no deeper than it reads.
  json::WriteOutcome written = json::encode(result, stdout, json::kMaxDepth);
  if (written.tooDeep)
    throw Misuse{"the result is nested deeper than " + std::to_string(json::kMaxDepth) +
                 " levels, more than the host reads back; nothing was written"};
  if (written.error) cannotWrite(written.error.value());
  writeOutput("\n");
  return kExitSuccess;
}

}  // namespace
}  // namespace quorlane

int main(int argc, char** argv) {
  // After a call the process ends at once: its values are left to the system
  // instead of being freed one by one, which for millions of them takes
  // longer than the call. Misuse returns normally and frees them.
  std::unique_ptr<quorlane::Kept> kept;
  try {
    kept = std::make_unique<quorlane::Kept>();
    int status = quorlane::run(argc, argv, *kept);
    quorlane::finishOutput();
    std::_Exit(status);
  } catch (const quorlane::Misuse& misuse) {
    std::fprintf(stderr, "quorlane: %s\n", misuse.message.c_str());
    return quorlane::kExitMisuse;
  } catch (const std::bad_alloc&) {
    quorlane::endOutOfMemory();
  } catch (const std::length_error&) {
    quorlane::endOutOfMemory();  // a size past what can be held at all
  }
}
