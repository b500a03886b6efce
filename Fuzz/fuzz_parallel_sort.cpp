// The parallel row sort against the serial one on tables made from the
// input: the same rows in the same order, or the same failure. Tiny runs
// and ranges put every cut of the merges in reach of a small table.
#include <cstdlib>
#include <string>

#include "families/lists/row_sort.h"
#include "fuzz_input.h"
#include "quorlane/Json.h"
#include "quorlane/TVQFord.h"

using namespace quorlane;

namespace {

const char* const kComparisons[] = {"compare:", "caseInsensitiveCompare:", "localizedCompare:",
                                    "localizedCaseInsensitiveCompare:", "localizedStandardCompare:"};

// One item of a row, its kind told by one byte.
Value itemFrom(fuzz::Input& input) {
  const std::uint8_t byte = input.nextByte();
  switch (byte % 8) {
    case 0: return Value::null();
    case 1: return Value::integer(static_cast<std::int8_t>(input.nextByte()) / 16);
    case 2: return Value::real(static_cast<double>(static_cast<std::int8_t>(input.nextByte())) / 8);
    case 3: return Value::boolean((byte & 8) != 0);
    case 4: return Value::date(Date{static_cast<double>(input.nextByte() % 4)});
    case 5: return makeList({Value::integer(byte >> 5)});
    default: return input.nextString();
  }
}

// The row numbers of a result, or its failure.
std::string outcome(const Value& result, const Error& error) {
  if (error.isSet()) return std::string(error.localizedDescription());
  std::string numbers;
  for (const Value& row : *result.ifList()) numbers += json::encode(row.ifList()->items().back()) + ",";
  return numbers;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Input input(data, size);
  const std::size_t width = 1 + input.nextByte() % 4;
  const std::size_t keyCount = input.nextByte() % 4;
  ListBuilder columns, flags, types;
  for (std::size_t k = 0; k < keyCount; ++k) {
    const std::uint8_t byte = input.nextByte();
    // Now and then a column past the rows' ends.
    columns.append(Value::integer(byte % (width + 1)));
    flags.append(Value::boolean((byte & 0x10) != 0));
    types.append(Value::string(kComparisons[(byte >> 5) % std::size(kComparisons)]));
  }
  const std::uint8_t layout = input.nextByte();
  ListBuilder rows;
  for (std::int64_t r = 0; !input.rest().empty() && r < 4096; ++r) {
    const std::uint8_t shape = input.nextByte();
    if (shape == 0xFF && (layout & 1) != 0) {
      rows.append(Value::integer(r));  // a row that is not a list
      continue;
    }
    ListBuilder row(width + 1);
    for (std::size_t c = 0; c < width; ++c) row.append(itemFrom(input));
    row.append(Value::integer(r));
    rows.append(row.build());
  }
  const Value table = rows.build(), columnList = columns.build(), flagList = flags.build(), typeList = types.build();

  Error serialError;
  const std::string expected =
      outcome(lists::sortRows(table, columnList, flagList, typeList, &serialError, lists::RowSortPlan{}), serialError);
  lists::RowSortPlan plan;
  plan.serial = false;
  plan.threads = 2 + layout % 3;
  plan.grain = 1 + (layout >> 2) % 3;
  plan.runRows = (layout >> 4) % 5;
  Error parallelError;
  const std::string got =
      outcome(lists::sortRows(table, columnList, flagList, typeList, &parallelError, plan), parallelError);
  if (got != expected) std::abort();
  return 0;
}
