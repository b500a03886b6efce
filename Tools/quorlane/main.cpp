// quorlane: the scripting host. Calls one operation of TVQFord with JSON
// arguments and prints its result as JSON.
//
//   quorlane SELECTOR [ARG ...]   ARG: JSON text, @PATH (a file's text as a
//                                 string) or - (JSON from standard input)
//   quorlane --list               every selector with its kinds
//
// Exit status: 0 success, 1 the operation failed (an "$error" object is
// printed), 2 misuse (a message on standard error, nothing on standard
// output).
#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "TVQFord.h"
#include "platform/json/json_codec.h"
#include "quorlane/Operations.h"

namespace quorlane {
namespace {

constexpr int kExitSuccess = 0;
constexpr int kExitFailure = 1;
constexpr int kExitMisuse = 2;

struct Misuse {
  std::string message;
};

void printUsage(std::FILE* out) {
  std::fputs(
      "usage: quorlane SELECTOR [ARG ...]\n"
      "       quorlane --list\n"
      "ARG is a JSON text, @PATH for the text of a file as a string, or - for JSON read from standard input.\n",
      out);
}

// Reads to the end. A regular file's size is known up front, so its bytes
// land in one buffer of the right size (no doubling, which would need twice
// the memory of a large file); a pipe grows the buffer as it goes.
std::string readAll(std::FILE* in) {
  struct stat info {};
  std::size_t expected = 0;
  if (fstat(fileno(in), &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0)
    expected = static_cast<std::size_t>(info.st_size);
  std::string bytes;
  bytes.resize(expected > 0 ? expected + 1 : 1 << 16);
  std::size_t used = 0;
  while (true) {
    std::size_t n = std::fread(bytes.data() + used, 1, bytes.size() - used, in);
    used += n;
    if (used < bytes.size()) break;
    bytes.resize(bytes.size() + bytes.size() / 2);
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
  if (fstat(fileno(file), &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0) {
    bool invalid = false;
    Value text = Value::filledString(
        static_cast<std::size_t>(info.st_size), [&](std::span<char> room) -> std::optional<std::size_t> {
          std::size_t n = std::fread(room.data(), 1, room.size(), file);
          if (n != room.size() || std::fgetc(file) != EOF) return std::nullopt;
          std::string_view bytes(room.data(), n);
          if (bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF") || bytes.starts_with("\xEF\xBB\xBF"))
            return std::nullopt;
          invalid = !isValidUtf8(bytes);
          if (invalid) return std::nullopt;
          return n;
        });
    if (text) {
      std::fclose(file);
      return text;
    }
    if (invalid) {
      std::fclose(file);
      throw notUtf8();
    }
    std::rewind(file);
  }
  std::string bytes = readAll(file);
  bool failed = std::ferror(file) != 0;
  std::fclose(file);
  if (failed) throw Misuse{"argument " + std::to_string(position) + ": cannot read file " + path};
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
  if (!isValidUtf8(text)) throw notUtf8();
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
  std::fputs(out.c_str(), stdout);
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
    RecordBuilder error(3);
    error.set("domain", Value::string(slot.domain()));
    error.set("code", Value::integer(slot.code()));
    error.set("message", Value::string(slot.localizedDescription()));
    RecordBuilder wrapper(1);
    wrapper.set("$error", error.build());
    // "$error" is the host's own marker, not a record key to escape.
    std::string text = json::encode(wrapper.build());
    text.erase(2, 1);
    std::fputs(text.c_str(), stdout);
    std::fputc('\n', stdout);
    return kExitFailure;
  }
  if (!json::encode(result, stdout)) return kExitMisuse;
  std::fputc('\n', stdout);
  return std::fflush(stdout) == 0 ? kExitSuccess : kExitMisuse;
}

}  // namespace
}  // namespace quorlane

int main(int argc, char** argv) {
  // After a call the process ends at once: its values are left to the system
  // instead of being freed one by one, which for millions of them takes
  // longer than the call. Misuse returns normally and frees them.
  auto kept = std::make_unique<quorlane::Kept>();
  try {
    int status = quorlane::run(argc, argv, *kept);
    if (std::fflush(stdout) != 0 && status == quorlane::kExitSuccess) status = quorlane::kExitMisuse;
    std::_Exit(status);
  } catch (const quorlane::Misuse& misuse) {
    std::fprintf(stderr, "quorlane: %s\n", misuse.message.c_str());
    return quorlane::kExitMisuse;
  } catch (const std::bad_alloc&) {
    std::fputs("quorlane: out of memory\n", stderr);
    return quorlane::kExitMisuse;
  }
}
