/*
 * Joins the operation lists of the families into one table and finds entries by selector. The
 * first call to operations() or findOperation() builds the table; both then read the same
 * instance, one in family order and the other through a sorted index of pointers into it.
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

struct Registry {
  std::vector<Operation> all;  // family by family
  std::vector<const Operation*> bySelector;

  Registry() {
    for (auto family :
         {families::version, families::fording, families::fileReferences, families::datesFromText,
          families::stringModifications, families::delimitedText, families::tableReshaping, families::listEditing,
          families::blanks, families::sortingMerging, families::searching, families::mathFunctions,
          families::fileInformation, families::imageMetadata, families::clicks}) {
      auto entries = family();
      all.insert(all.end(), entries.begin(), entries.end());
    }
    // Filled only once `all` is complete, because an insert that grows the vector moves its
    // elements and would leave these pointers dangling. Copying a Registry would likewise leave
    // the copy pointing into the original.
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
  auto it = std::lower_bound(index.begin(), index.end(), selector,
                             [](const Operation* op, std::string_view s) { return op->selector < s; });
  // lower_bound stops at the first selector not less than the one sought, which may be a different
  // one or the end, so both are checked before the entry is returned.
  return it != index.end() && (*it)->selector == selector ? *it : nullptr;
}

}  // namespace quorlane
