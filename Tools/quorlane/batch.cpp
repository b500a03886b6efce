// quorlane --batch: one request a line from standard input, one answer a
// line to standard output, flushed as it goes, so that a script can keep one
// host running as a coprocess.
#include <sys/types.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "host.h"
#include "quorlane/Json.h"

namespace quorlane::host {
namespace {

std::string misuseObject(const std::string& message) {
  // Value::string repairs any bytes of the request that are not UTF-8.
  return "{\"$misuse\":" + json::encode(Value::string(message)) + "}";
}

// The answer line to one request, without its line break.
std::string answer(std::string_view request) {
  std::vector<std::string_view> elements = splitJsonArray(request);
  if (elements.empty()) throw Misuse{"an empty request: the first element is the selector"};
  Value selector = jsonArgument(elements[0], 0);
  std::optional<std::string_view> name = selector.ifString();
  if (!name) throw Misuse{"the first element is the selector, a string"};
  const Operation& op = resolveSelector(*name);
  std::size_t given = elements.size() - 1;
  if (given != op.arguments.size())
    throw Misuse{std::string(op.selector) + " takes " + std::to_string(op.arguments.size()) + " argument" +
                 (op.arguments.size() == 1 ? "" : "s") + ", got " + std::to_string(given)};
  // Each argument is decoded on its own: as an element of one decoded list,
  // {"$nothing":true} would have to become the null value.
  std::vector<Argument> arguments;
  arguments.reserve(given);
  for (std::size_t i = 1; i < elements.size(); ++i)
    arguments.push_back(convert(jsonArgument(elements[i], i), op.arguments[i - 1], i));
  Error slot;
  Value result = op.invoke(arguments, op.takesErrorSlot ? &slot : nullptr);
  if (result.isNothing() && slot.isSet()) return json::encodeError(slot);
  return resultText(result, OutputOptions{});
}

}  // namespace

int runBatch() {
  char* buffer = nullptr;
  std::size_t capacity = 0;
  while (true) {
    errno = 0;
    ssize_t length = getline(&buffer, &capacity, stdin);
    if (length < 0) break;
    std::string_view request(buffer, static_cast<std::size_t>(length));
    if (request.ends_with('\n')) request.remove_suffix(1);
    if (request.ends_with('\r')) request.remove_suffix(1);
    std::string line;
    try {
      line = answer(request);
    } catch (const Misuse& misuse) {
      line = misuseObject(misuse.message);
    } catch (const std::bad_alloc&) {
      line = misuseObject("out of memory");
    } catch (const std::length_error&) {
      line = misuseObject("out of memory");
    }
    line += '\n';
    writeOutput(line);
    finishOutput();
  }
  bool tooLong = errno == ENOMEM;
  std::free(buffer);
  if (tooLong) throw Misuse{"--batch: a request line too long to hold in memory"};
  if (std::ferror(stdin) != 0) throw Misuse{"--batch: cannot read standard input"};
  return kExitSuccess;
}

}  // namespace quorlane::host
