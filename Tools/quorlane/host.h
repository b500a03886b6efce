// What the parts of the scripting host share: exit statuses, misuse, output
// and the call of one operation.
#ifndef QUORLANE_TOOLS_HOST_H
#define QUORLANE_TOOLS_HOST_H

#include <sys/types.h>

#include <cstddef>
#include <cstdio>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "quorlane/Error.h"
#include "quorlane/Operations.h"
#include "quorlane/Value.h"

namespace quorlane::host {

constexpr int kExitSuccess = 0;
constexpr int kExitFailure = 1;
constexpr int kExitMisuse = 2;
constexpr int kExitNoValue = 3;  // only with --exit-status

// A call the host cannot make as asked: its message goes to standard error
// (or into a batch answer), and nothing to standard output.
struct Misuse {
  std::string message;
};

// How a result is written.
struct OutputOptions {
  bool exitStatus = false;  // -e: exit 3 when a value was due and none came
  bool raw = false;         // -r: a string as its text
  bool pretty = false;      // --pretty: indented JSON
};

// Standard output, with every write checked: a result that does not reach
// it (a full disk, a closed pipe) is misuse the caller must hear of.
void writeOutput(std::string_view text);
void finishOutput();
void closeOutput();

// --- selectors (suggestions.cpp) -------------------------------------------

// The operation the user means: the selector as written, or written without
// its trailing "error:". Unknown: misuse that names the nearest selectors.
const Operation& resolveSelector(std::string_view written);
// Up to three selectors nearest to what was written, nearest first.
std::vector<const Operation*> nearestSelectors(std::string_view written);
// The C++ name of the operation: every ':' becomes '_' and the last '_' is
// dropped ("arrayFromCSV:commaIs:" is arrayFromCSV_commaIs).
std::string cppName(std::string_view selector);

// --- arguments (arguments.cpp) ---------------------------------------------

// Reads the command-line arguments of one call in the forms that --help
// lists (JSON, =TEXT, @PATH, @-, %PATH, %-, -) and converts each to the
// kind of its keyword.
std::vector<Argument> readArguments(const Operation& op, std::span<char* const> written);
// One JSON argument as the value it encodes, `position` counted from 1.
Value jsonArgument(std::string_view text, std::size_t position);
// The argument in the form its keyword takes.
Argument convert(const Value& value, ArgumentKind kind, std::size_t position);
// Splits the JSON text of an array into the texts of its elements without
// decoding them, so that each can be decoded on its own (a list cannot hold
// no value, an argument can). Misuse when the text is not an array.
std::vector<std::string_view> splitJsonArray(std::string_view text);

// --- reading files and pipes (file_reading.cpp) ------------------------------

// Bytes read from a file or a pipe, in one block that grows in place.
class Bytes {
 public:
  Bytes() = default;
  Bytes(Bytes&& other) noexcept;
  Bytes& operator=(Bytes&&) = delete;
  ~Bytes();

  std::size_t size() const { return size_; }
  std::string_view view() const { return {data_ == nullptr ? "" : data_, size_}; }
  // Room for at least `atLeast` more bytes after the ones held, and then
  // the count of them written there.
  char* room(std::size_t atLeast);
  void grow(std::size_t written) { size_ += written; }

 private:
  char* data_ = nullptr;  // malloc'd
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

// Fills `room` from `offset` on in the regular file `fd`, on several
// threads when it is large: true when the file holds exactly that many
// bytes from there, false when it ends early or goes on (it changed size
// since it was looked at) or cannot be read. The file's own position is
// left alone.
bool readFileExactly(int fd, std::span<char> room, off_t offset);
// Reads `fd` to its end, or until more than `limit` bytes have come (then
// the result holds `limit` + 1 bytes, which tells the caller); `failed`
// tells of a read error. Only for a descriptor that no stdio stream has
// read from.
Bytes readToEnd(int fd, std::size_t limit, bool& failed);
// Asks for a larger pipe buffer when `fd` is a pipe with a small one.
void widenPipe(int fd);

// --- the call (main.cpp) ------------------------------------------------------

// Calls the operation and writes its result line. Returns the exit status.
int callAndWrite(const Operation& op, std::span<const Argument> arguments, const OutputOptions& options,
                 Value& keptResult);
// The result's JSON (pretty or compact) or raw text, without a line break.
// Misuse when it nests deeper than the host reads back.
std::string resultText(const Value& result, const OutputOptions& options);

// --- reference (reference.cpp) -----------------------------------------------

// quorlane --help, quorlane help SELECTOR, --reference=markdown and =man.
std::string usageText();
std::string helpText();
std::string operationHelpText(const Operation& op);
std::string referenceMarkdown();
std::string referenceMan();
std::string versionText();

// --- batch (batch.cpp) ---------------------------------------------------------

// Answers one request a line from standard input until it ends.
int runBatch();

}  // namespace quorlane::host

#endif  // QUORLANE_TOOLS_HOST_H
