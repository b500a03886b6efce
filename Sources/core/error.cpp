/*
 * Turns message numbers into text and errors into values that can be handed back. A fixed table
 * holds one text per message, and the lookup uses the message's number as its index. An error can
 * describe itself as a record, and a failing operation stores its error in the caller's slot and
 * returns an empty Value in one step.
 */
#include "quorlane/Error.h"

#include <iterator>

namespace quorlane {

namespace {

// Every message's text, in the order of `Message`.
constexpr std::string_view kTexts[] = {
    "Command requires a list of lists.",                                               // kRequiresListOfLists
    "Can't perform cols to rows on an empty list.",                                    // kColsToRowsOnEmptyList
    "Can't perform cols to rows on a list that doesn't consist solely of lists.",      // kColsToRowsNotSolelyLists
    "Strangely, the list's list is not a list. Please report the circumstances.",      // kListsListNotAList
    "Can't perform cols to rows when lists have differing item counts.",               // kColsToRowsDifferingCounts
    "The grouping value must be a positive number above 1.",                           // kGroupingValueNotAbove1
    "Command requires a list.",                                                        // kRequiresList
    "Inserted argument is not a list.",                                                // kInsertedNotAList
    "The number of items in the inserting list doesn't match that of the main list.",  // kInsertingCountMismatch
    "The main list is not a list of lists.",                                           // kMainListNotListOfLists
    "Index is out of range.",                                                          // kIndexOutOfRange
    "No list passed for insertion.",                                                   // kNoListForInsertion
    "List item is not a number.",                                                      // kItemNotANumber
    "Invalid merge indexes parameter; the list must contain only two integers.",       // kInvalidMergeIndexes
    "Merge indexes must be integers.",                                                 // kMergeIndexesNotIntegers
    "At least one of the merge indexes is out of range or otherwise invalid.",         // kMergeIndexOutOfRange
    "Unable to merge; one of the items is not a string.",                              // kMergeItemNotAString
    "Empty list.",                                                                     // kEmptyList
    "Labels must be strings.",                                                         // kLabelsMustBeStrings
    "List doesn't consist solely of lists.",                                           // kNotSolelyLists
    "Lists and label lists differ in length.",                                         // kLabelCountMismatch
    "No such file found.",                                                             // kNoSuchFile
    "Image could not be read.",                                                        // kImageUnreadable
    "No metadata found.",                                                              // kNoMetadata
};
// Compares only the counts: a missing or surplus text stops the build, but two texts in swapped
// places do not. A new message needs its text at the same position in the table as in the
// enumeration.
static_assert(std::size(kTexts) == std::size_t{kMessageCount}, "one text for every message");

}  // namespace

std::string_view text(Message message) {
  // With 24 texts, 23 is the last valid index and 24 already gives an empty view. A negative
  // number would become a huge unsigned one, so the single comparison covers both ends. The views
  // point at string literals and stay valid for the whole run.
  auto index = static_cast<std::size_t>(message);
  return index < std::size(kTexts) ? kTexts[index] : std::string_view();
}

Value Error::userInfo() const {
  // The record is built afresh on each call and holds a single entry, hence the capacity of 1.
  RecordBuilder info(1);
  info.set(kLocalizedDescriptionKey, Value::string(localizedDescription()));
  return info.build();
}

// A null slot means the caller does not want the error; the empty Value still comes back. A slot
// that is given has its previous error overwritten.
Value fail(Error* slot, Message message) {
  if (slot != nullptr) *slot = Error(message);
  return Value();
}

}  // namespace quorlane
