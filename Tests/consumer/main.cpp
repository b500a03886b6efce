// Uses the library as any C++ program would: calls operations directly and
// by selector, and checks what they give.
#include <quorlane/Operations.h>
#include <quorlane/TVQFord.h>

#include <cstdio>

using namespace quorlane;

int main() {
  Value date = Value::date({0});
  Value descriptor = TVQFord::fordIn(makeList({date}));
  const List* items = descriptor.ifList();
  if (items == nullptr || items->size() != 1 || !(*items)[0].isDescriptor()) return 1;
  if (!(TVQFord::fordOut(descriptor) == makeList({date}))) return 2;

  const Operation* op = findOperation("fordIn:options:");
  if (op == nullptr || op->arguments.size() != 2) return 3;
  const Argument arguments[] = {makeList({date}), std::int64_t{TVQFordKeepDates}};
  if (!(op->invoke(std::span<const Argument>(arguments), nullptr) == makeList({date}))) return 4;
  std::puts("consumer: ok");
  return 0;
}
