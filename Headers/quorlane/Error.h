// The error convention: every failing operation with an error slot stores
// one `Error` there, with domain "TVQErrorDomain", code -10000 and one of the
// library's fixed messages, and returns no value.
#ifndef QUORLANE_ERROR_H
#define QUORLANE_ERROR_H

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "quorlane/Export.h"
#include "quorlane/Value.h"

namespace quorlane {

// Every message of the library. No message carries a value from the input.
enum class Message : std::uint8_t {
  kRequiresListOfLists,
  kColsToRowsOnEmptyList,
  kColsToRowsNotSolelyLists,
  kListsListNotAList,
  kColsToRowsDifferingCounts,
  kGroupingValueNotAbove1,
  kRequiresList,
  kInsertedNotAList,
  kInsertingCountMismatch,
  kMainListNotListOfLists,
  kIndexOutOfRange,
  kNoListForInsertion,
  kItemNotANumber,
  kInvalidMergeIndexes,
  kMergeIndexesNotIntegers,
  kMergeIndexOutOfRange,
  kMergeItemNotAString,
  kEmptyList,
  kLabelsMustBeStrings,
  kNotSolelyLists,
  kLabelCountMismatch,
  kNoSuchFile,
  kImageUnreadable,
  kNoMetadata,
};

// How many messages there are; the last of `Message` closes the list.
inline constexpr int kMessageCount = static_cast<int>(Message::kNoMetadata) + 1;

// The message's text, exactly as the user sees it.
QUORLANE_API std::string_view text(Message message);

class QUORLANE_API Error {
 public:
  static constexpr std::string_view kDomain = "TVQErrorDomain";
  static constexpr std::int64_t kCode = -10000;
  // The platform's key for the message in the user information.
  static constexpr std::string_view kLocalizedDescriptionKey = "NSLocalizedDescription";

  Error() = default;
  explicit Error(Message message) : message_(message), set_(true) {}

  // Whether an operation has stored an error here.
  bool isSet() const { return set_; }
  std::string_view domain() const { return kDomain; }
  std::int64_t code() const { return kCode; }
  Message message() const { return message_; }
  std::string_view localizedDescription() const { return text(message_); }
  // A record with the message as its one entry.
  Value userInfo() const;

 private:
  Message message_ = Message::kRequiresList;
  bool set_ = false;
};

// Stores the error in `slot` when there is one, and gives no value: the one
// way an operation fails.
QUORLANE_API Value fail(Error* slot, Message message);

}  // namespace quorlane

#endif  // QUORLANE_ERROR_H
