/*
 * Gives failures their wording and their way back to the caller. An operation that cannot go on
 * ends through the failure helper, which records the message code in the caller's error slot and
 * hands back no value. The code becomes English text only when a lookup asks for it, and an error
 * can also present its description as a one-entry record.
 */
#include "quorlane/Error.h"

namespace quorlane {

// The views point at string literals, so they stay valid for the whole run and need no copy.
std::string_view text(Message message) {
  switch (message) {
    case Message::kRequiresListOfLists: return "Command requires a list of lists.";
    case Message::kColsToRowsOnEmptyList: return "Can't perform cols to rows on an empty list.";
    case Message::kColsToRowsNotSolelyLists:
      return "Can't perform cols to rows on a list that doesn't consist solely of lists.";
    case Message::kListsListNotAList:
      return "Strangely, the list's list is not a list. Please report the circumstances.";
    case Message::kColsToRowsDifferingCounts:
      return "Can't perform cols to rows when lists have differing item counts.";
    case Message::kGroupingValueNotAbove1: return "The grouping value must be a positive number above 1.";
    case Message::kRequiresList: return "Command requires a list.";
    case Message::kInsertedNotAList: return "Inserted argument is not a list.";
    case Message::kInsertingCountMismatch:
      return "The number of items in the inserting list doesn't match that of the main list.";
    case Message::kMainListNotListOfLists: return "The main list is not a list of lists.";
    case Message::kIndexOutOfRange: return "Index is out of range.";
    case Message::kNoListForInsertion: return "No list passed for insertion.";
    case Message::kItemNotANumber: return "List item is not a number.";
    case Message::kInvalidMergeIndexes:
      return "Invalid merge indexes parameter; the list must contain only two integers.";
    case Message::kMergeIndexesNotIntegers: return "Merge indexes must be integers.";
    case Message::kMergeIndexOutOfRange:
      return "At least one of the merge indexes is out of range or otherwise invalid.";
    case Message::kMergeItemNotAString: return "Unable to merge; one of the items is not a string.";
    case Message::kEmptyList: return "Empty list.";
    case Message::kLabelsMustBeStrings: return "Labels must be strings.";
    case Message::kNotSolelyLists: return "List doesn't consist solely of lists.";
    case Message::kLabelCountMismatch: return "Lists and label lists differ in length.";
    case Message::kNoSuchFile: return "No such file found.";
    case Message::kImageUnreadable: return "Image could not be read.";
    case Message::kNoMetadata: return "No metadata found.";
  }
  // Reached only by a number outside the listed cases; the result is an empty view whose data
  // pointer is null.
  return {};
}

// Builds a new record on each call.
Value Error::userInfo() const {
  RecordBuilder info(1);
  info.set(kLocalizedDescriptionKey, Value::string(localizedDescription()));
  return info.build();
}

// A null slot drops the reason, while a non-null one has its earlier error overwritten. The result
// is no value rather than the null value, so hasValue() is false and isNull() is too.
Value fail(Error* slot, Message message) {
  if (slot != nullptr) *slot = Error(message);
  return Value();
}

}  // namespace quorlane
