// Table reshaping: padding ragged rows, turning columns into rows, cutting a
// list into groups, inserting a column and turning rows into records.
//
// Row items are carried over as they are (the very same values), and a row
// that needs no change goes into the result as the table's own row.
#include <algorithm>
#include <cstdint>
#include <limits>
#include <string_view>
#include <vector>

#include "core/families.h"
#include "list_arguments.h"
#include "quorlane/TVQFord.h"

namespace quorlane {

namespace {

// The platform's `integerValue` of a string: leading white space, an
// optional sign, then as many decimal digits as follow; 0 without a digit.
// Too large a magnitude saturates.
std::int64_t integerValueOfText(std::string_view text) {
  std::size_t i = 0;
  auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
  while (i < text.size() && isSpace(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  // Magnitudes are collected up to one past the largest positive value, the
  // magnitude of the smallest negative one; anything longer saturates.
  constexpr std::uint64_t kLimit = std::uint64_t(std::numeric_limits<std::int64_t>::max()) + 1;
  std::uint64_t magnitude = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    auto digit = std::uint64_t(text[i] - '0');
    if (magnitude > (kLimit - digit) / 10) {
      magnitude = kLimit;
      break;
    }
    magnitude = magnitude * 10 + digit;
  }
  if (negative) return magnitude >= kLimit ? std::numeric_limits<std::int64_t>::min() : -std::int64_t(magnitude);
  return magnitude >= kLimit ? std::numeric_limits<std::int64_t>::max() : std::int64_t(magnitude);
}

// The whole-number value of a grouping value. Kinds without one (lists,
// records, dates, no value ...) read as 0, which no grouping accepts.
std::int64_t groupSizeOf(const Value& groupSize) {
  if (auto number = groupSize.ifNumber()) return number->integerValue();
  if (auto text = groupSize.ifString()) return integerValueOfText(*text);
  return 0;
}

}  // namespace

Value TVQFord::subarraysIn_paddedWith_error(const Value& table, const Value& padding, Error* error) {
  const List* rows = table.ifList();
  if (rows == nullptr) return fail(error, Message::kRequiresListOfLists);
  if (rows->empty()) return table;

  std::size_t longest = 0;
  for (const Value& row : *rows) {
    const List* items = row.ifList();
    if (items == nullptr) return fail(error, Message::kRequiresListOfLists);
    longest = std::max(longest, items->size());
  }

  ListBuilder result(rows->size());
  for (const Value& row : *rows) {
    const List& items = *row.ifList();
    if (items.size() == longest) {
      result.append(row);
      continue;
    }
    // No value cannot stand in a list; like every builder here, the padded
    // row then holds the null value in its place.
    ListBuilder padded(longest);
    padded.append(items.items());
    for (std::size_t i = items.size(); i < longest; ++i) padded.append(padding);
    result.append(padded.build());
  }
  return result.build();
}

Value TVQFord::colsToRowsIn_error(const Value& table, Error* error) {
  const List* rows = table.ifList();
  if (rows == nullptr) return fail(error, Message::kRequiresListOfLists);
  if (rows->empty()) return fail(error, Message::kColsToRowsOnEmptyList);
  const List* first = (*rows)[0].ifList();
  if (first == nullptr) return fail(error, Message::kColsToRowsNotSolelyLists);

  const std::size_t columns = first->size();
  // Every row is checked before any result row is made, so a failure costs
  // nothing to undo; the checks meet the rows in table order, as the
  // messages expect.
  std::vector<const Value*> starts;
  starts.reserve(rows->size());
  for (const Value& row : *rows) {
    const List* items = row.ifList();
    if (items == nullptr) return fail(error, Message::kListsListNotAList);
    if (items->size() != columns) return fail(error, Message::kColsToRowsDifferingCounts);
    starts.push_back(items->begin());
  }

  // The table is copied a tile at a time: a tile's rows and columns stay in
  // the cache while its items move, where a whole column at a time would
  // miss the cache on every item, and a whole row at a time would write to
  // every result row at once.
  constexpr std::size_t kTileColumns = 64;
  constexpr std::size_t kTileRows = 16;
  ListBuilder result(columns);
  std::vector<ListBuilder> tileColumns;
  for (std::size_t left = 0; left < columns; left += kTileColumns) {
    const std::size_t width = std::min(kTileColumns, columns - left);
    tileColumns.clear();
    for (std::size_t j = 0; j < width; ++j) tileColumns.emplace_back(starts.size());
    for (std::size_t top = 0; top < starts.size(); top += kTileRows) {
      const std::size_t bottom = std::min(starts.size(), top + kTileRows);
      for (std::size_t j = 0; j < width; ++j) {
        ListBuilder& column = tileColumns[j];
        for (std::size_t r = top; r < bottom; ++r) column.append(starts[r][left + j]);
      }
    }
    for (ListBuilder& column : tileColumns) result.append(column.build());
  }
  return result.build();
}

Value TVQFord::subarraysFrom_groupedBy_error(const Value& list, const Value& groupSize, Error* error) {
  const List* items = list.ifList();
  if (items == nullptr) return fail(error, Message::kRequiresList);
  const std::int64_t size = groupSizeOf(groupSize);
  if (size <= 1) return fail(error, Message::kGroupingValueNotAbove1);

  const std::size_t n = static_cast<std::uint64_t>(size) < items->size() ? std::size_t(size) : items->size();
  ListBuilder groups(n == 0 ? 0 : (items->size() + n - 1) / n);
  for (std::size_t start = 0; start < items->size(); start += n) {
    std::size_t end = std::min(items->size(), start + n);
    ListBuilder group(end - start);
    group.append(items->items().subspan(start, end - start));
    groups.append(group.build());
  }
  return groups.build();
}

Value TVQFord::subarraysIn_withItems_insertedAtIndex_error(const Value& table, const Value& items, std::int64_t index,
                                                           Error* error) {
  const List* rows = table.ifList();
  if (rows == nullptr) return fail(error, Message::kRequiresListOfLists);
  const List* inserting = items.ifList();
  if (inserting == nullptr) return fail(error, Message::kInsertedNotAList);
  if (rows->size() != inserting->size()) return fail(error, Message::kInsertingCountMismatch);

  ListBuilder result(rows->size());
  for (std::size_t i = 0; i < rows->size(); ++i) {
    const List* row = (*rows)[i].ifList();
    if (row == nullptr) return fail(error, Message::kMainListNotListOfLists);
    if (index < 0 || static_cast<std::uint64_t>(index) > row->size()) return fail(error, Message::kIndexOutOfRange);
    auto at = static_cast<std::size_t>(index);
    ListBuilder widened(row->size() + 1);
    widened.append(row->items().first(at));
    widened.append((*inserting)[i]);
    widened.append(row->items().subspan(at));
    result.append(widened.build());
  }
  return result.build();
}

// Labels that are not a list: no value names no column (so only empty rows
// match), and any other value stands as the one label.
Value TVQFord::subarraysIn_asDictionariesUsingLabels_error(const Value& table, const Value& labels, Error* error) {
  const List* rows = table.ifList();
  if (rows == nullptr) return fail(error, Message::kRequiresListOfLists);
  if (rows->empty()) return fail(error, Message::kEmptyList);
  std::span<const Value> keys = lists::itemsOf(labels);
  for (const Value& key : keys)
    if (!key.isString()) return fail(error, Message::kLabelsMustBeStrings);

  ListBuilder result(rows->size());
  for (const Value& row : *rows) {
    const List* items = row.ifList();
    if (items == nullptr) return fail(error, Message::kNotSolelyLists);
    if (items->size() != keys.size()) return fail(error, Message::kLabelCountMismatch);
    // A label given twice keeps the later item, as setting it again would.
    RecordBuilder record(keys.size());
    for (std::size_t i = 0; i < keys.size(); ++i) record.set(keys[i], (*items)[i]);
    result.append(record.build());
  }
  return result.build();
}

namespace families {

std::span<const Operation> tableReshaping() {
  static constexpr Operation kOperations[] = {
      makeOperation<&TVQFord::subarraysIn_paddedWith_error>(
          {.summary = "Pads every row of a table to the length of the longest row.",
           .arguments =
               "table: a list of lists (the rows); every item must be a list\n"
               "padding: any value, appended as one item as often as each short row needs (a list goes in as one "
               "item; no value pads with the null value)",
           .result =
               "A new list of the same rows in the same order, each as long as the longest: a row of that length comes "
               "back as it is, a shorter one with the padding appended. An empty table comes back as it is.",
           .failures = failures(Message::kRequiresListOfLists),
           .example = {R"([[[1,2,3],[4],[]],0])", R"([[1,2,3],[4,0,0],[0,0,0]])"}}),
      makeOperation<&TVQFord::colsToRowsIn_error>(
          {.summary = "Turns the columns of a table into rows.",
           .arguments = "table: a non-empty list of lists, all of one length",
           .result =
               "A new list of as many rows as the table has columns: item i of row j is item j of table row i. A table "
               "of empty rows gives the empty list. The checks run in this order: the table is a list, it is not "
               "empty, its first item is a list, and then, row by row, each is a list as long as the first.",
           .failures = failures(Message::kRequiresListOfLists, Message::kColsToRowsOnEmptyList,
                                Message::kColsToRowsNotSolelyLists, Message::kListsListNotAList,
                                Message::kColsToRowsDifferingCounts),
           .example = {R"([[[1,2,3],[4,5,6]]])", R"([[1,4],[2,5],[3,6]])"}}),
      makeOperation<&TVQFord::subarraysFrom_groupedBy_error>(
          {.summary = "Cuts a list into consecutive groups of a given size.",
           .arguments =
               "list: a list of items of any kind\n"
               "groupSize: the group size, 2 or more: a number (a fraction is cut toward zero, true is 1) or a "
               "string that begins, after any white space and sign, with a whole number (\"3\"); any other kind "
               "reads as 0",
           .result =
               "A new list of groups, each a list of groupSize items in order; the last group holds what is left (1 to "
               "groupSize items). A size at least the list's length gives one group; the empty list gives the empty "
               "list.",
           .failures = failures(Message::kRequiresList, Message::kGroupingValueNotAbove1),
           .example = {R"([[1,2,3,4,5],2])", R"([[1,2],[3,4],[5]])"}}),
      makeOperation<&TVQFord::subarraysIn_withItems_insertedAtIndex_error>(
          {.summary = "Inserts a column into a table: one item into each row at the same index.",
           .arguments =
               "table: a list of lists (the rows)\n"
               "items: a list with one item per row: row i receives item i, as one item (a list is not opened)\n"
               "index: integer position in each row, 0-based, from 0 to the row's length (the length appends); it "
               "is checked against each row, so in a ragged table it may not pass the shortest row",
           .result =
               "A new list of the rows, each with its item inserted at the index and the items from the index on moved "
               "one place back. Two empty lists give the empty list (the index is then not checked). The rows are "
               "checked in order, each for being a list and then for the index.",
           .failures =
               failures(Message::kRequiresListOfLists, Message::kInsertedNotAList, Message::kInsertingCountMismatch,
                        Message::kMainListNotListOfLists, Message::kIndexOutOfRange),
           .example = {R"([[[1,2],[3,4]],[8,9],1])", R"([[1,8,2],[3,9,4]])"}}),
      makeOperation<&TVQFord::subarraysIn_asDictionariesUsingLabels_error>(
          {.summary = "Turns each row of a table into a record keyed by column labels.",
           .arguments =
               "table: a non-empty list of lists, each row as long as the labels\n"
               "labels: a list of strings, one per column (every label is checked before any row); a label given "
               "twice keeps the later item; no value counts as no labels, and any other single value as the one "
               "label",
           .result =
               "A new list of records, one per row in order, each holding row item i under label i (the null value "
               "included). With no labels every row must be empty and gives an empty record.",
           .failures = failures(Message::kRequiresListOfLists, Message::kEmptyList, Message::kLabelsMustBeStrings,
                                Message::kNotSolelyLists, Message::kLabelCountMismatch),
           .example = {R"([[[1,2],[3,4]],["name","age"]])", R"([{"name":1,"age":2},{"name":3,"age":4}])"}}),
  };
  return kOperations;
}

}  // namespace families

}  // namespace quorlane
