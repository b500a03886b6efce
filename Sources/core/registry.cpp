/*
 * Joins the operation lists of the families into one table and looks entries up by selector. The
 * first call to operations() or findOperation() builds the table; later calls share it.
 * operations() shows it in family order, while findOperation() searches a second index of pointers
 * into the same entries, so both hand out the same objects.
 */
#include <algorithm>
#include <vector>

#include "core/families.h"
#include "quorlane/Operations.h"

namespace quorlane {

std::string_view toString(ArgumentKind kind) {
  switch (kind) {
    case ArgumentKind::kValue: return "value";
    case ArgumentKind::kInteger: return "integer";
    case ArgumentKind::kUnsignedInteger: return "unsigned integer";
    case ArgumentKind::kBoolean: return "boolean";
  }
  // Reached only by a number that matches no enumerator, which reads as a plain value.
  return "value";
}

std::string_view toString(ResultKind kind) {
  switch (kind) {
    case ResultKind::kValue: return "value";
    case ResultKind::kBoolean: return "boolean";
    case ResultKind::kNothing: return "nothing";
  }
  return "value";
}

namespace {

// The families in the order of the reference, each under the name a user
// reads it by.
struct Family {
  std::string_view name;
  std::span<const Operation> (*entries)();
};

constexpr Family kFamilies[] = {
    {"Version and header", families::version},
    {"Fording values in and out", families::fording},
    {"File references and HFS paths", families::fileReferences},
    {"Dates from text", families::datesFromText},
    {"String modifications", families::stringModifications},
    {"Delimited text", families::delimitedText},
    {"Table reshaping", families::tableReshaping},
    {"List editing", families::listEditing},
    {"Blanks and nulls", families::blanks},
    {"Sorting and merging", families::sortingMerging},
    {"Searching and summaries", families::searching},
    {"Math functions", families::mathFunctions},
    {"File information", families::fileInformation},
    {"Image metadata", families::imageMetadata},
    {"Mouse clicks", families::clicks},
};

struct Registry {
  std::vector<Operation> all;  // family by family
  std::vector<const Operation*> bySelector;

  Registry() {
    for (const Family& family : kFamilies) {
      // Taken by copy, since the family's own entries are const and the name is written into each
      // one.
      for (Operation op : family.entries()) {
        op.family = family.name;
        all.push_back(op);
      }
    }
    // Pointers are taken only once `all` is complete: a push_back that reallocates would leave
    // earlier ones dangling.
    for (const Operation& op : all) bySelector.push_back(&op);
    std::sort(bySelector.begin(), bySelector.end(),
              [](const Operation* a, const Operation* b) { return a->selector < b->selector; });
  }
};

// Built once on first use and never changed after: the registry is constant
// data, not state.
const Registry& registry() {
  static const Registry instance;
  return instance;
}

}  // namespace

std::span<const Operation> operations() { return registry().all; }

const Operation* findOperation(std::string_view selector) {
  const auto& index = registry().bySelector;
  // The comparison must match the sort order of the index. With "a" and "c" registered, a search
  // for "b" stops at "c", so equality is checked before returning.
  auto it = std::lower_bound(index.begin(), index.end(), selector,
                             [](const Operation* op, std::string_view s) { return op->selector < s; });
  return it != index.end() && (*it)->selector == selector ? *it : nullptr;
}

}  // namespace quorlane
