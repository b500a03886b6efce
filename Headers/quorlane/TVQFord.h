// TVQFord: ready-made commands for scripts, as one class of class operations.
//
// Every operation takes values and returns a new value; arguments are never
// changed. Operations whose name ends in `_error` report a failure by storing
// an `Error` in the slot (when one is given) and returning no value. Names
// that begin with `TVQ_` are the library's internal steps; they stay callable.
//
// Each operation's selector is its name with every `_` read as `:` and a
// final `:` added when it takes arguments: `subarraysIn_paddedWith_error` is
// "subarraysIn:paddedWith:error:". `quorlane::findOperation` looks one up.
#ifndef QUORLANE_TVQFORD_H
#define QUORLANE_TVQFORD_H

#include <cstdint>

#include "quorlane/Error.h"
#include "quorlane/Export.h"
#include "quorlane/Value.h"

namespace quorlane {

// Bits of the fording options mask; every other bit is ignored.
inline constexpr std::int64_t TVQFordKeepData = 1;
inline constexpr std::int64_t TVQFordKeepDates = 2;
inline constexpr std::int64_t TVQFordKeepFiles = 4;

class QUORLANE_API TVQFord {
 public:
  TVQFord() = delete;

  // Version and header.
  static Value description();
  static void openHeaderFile();

  // Fording values in (platform objects to descriptors) and out.
  static Value fordIn(const Value& value);
  static Value fordIn_options(const Value& value, std::int64_t options);
  static Value fordOut(const Value& value);
  static Value fordOut_options(const Value& value, std::int64_t options);
  static Value fileFromURL(const Value& value);
  static Value TVQ_fordItemOut_options(const Value& value, std::int64_t options);
  static Value TVQ_fordItemIn_options(const Value& value, std::int64_t options);
  static Value TVQ_fordListItemsIn_options(const Value& list, std::int64_t options);
  static Value TVQ_fordRecordValuesIn_options(const Value& record, std::int64_t options);
  static Value TVQ_fordListItemsOut_options(const Value& list, std::int64_t options);
  static Value TVQ_fordRecordValuesOut_options(const Value& record, std::int64_t options);
  static Value TVQ_fordASDataFromNSData(const Value& data);
  static Value TVQ_fordNSDataFromASData(const Value& descriptor);
  static Value TVQ_fordURLFromAlias(const Value& descriptor);
  static Value TVQ_fordURLFromFile(const Value& descriptor);
  static Value TVQ_fordDateFromNSDate(const Value& date);
  static Value TVQ_fordDateFromASDate(const Value& descriptor);

  // File references and HFS paths.
  static Value URLFrom(const Value& reference);
  static Value HFSPathFromURL(const Value& url);
  static Value HFSPathFromURL_colonForPackages(const Value& url, bool colonForPackages);
  static Value TVQ_fordURLFromHFSPath(const Value& hfsPath);

  // Dates from text.
  static Value datesFromStrings_format(const Value& strings, const Value& format);
  static Value TVQ_fordDateFromString(const Value& string);

  // String modifications and transforms.
  static Value stringFrom_ICUTransform_inverse(const Value& string, const Value& transform, bool inverse);
  static Value stringFrom_modification(const Value& string, std::int64_t modification);
  static Value TVQ_replaceMatchesIn_usingPattern_withString(const Value& string, const Value& pattern,
                                                            const Value& replacement);

  // Delimited text.
  static Value arrayFromTSV(const Value& text);
  static Value arrayFromCSV_commaIs(const Value& text, const Value& separator);

  // Table reshaping.
  static Value subarraysIn_paddedWith_error(const Value& table, const Value& padding, Error* error);
  static Value colsToRowsIn_error(const Value& table, Error* error);
  static Value subarraysFrom_groupedBy_error(const Value& list, const Value& groupSize, Error* error);
  static Value subarraysIn_withItems_insertedAtIndex_error(const Value& table, const Value& items, std::int64_t index,
                                                           Error* error);
  static Value subarraysIn_asDictionariesUsingLabels_error(const Value& table, const Value& labels, Error* error);

  // List editing.
  static Value arrayByFlattening(const Value& list);
  static Value arrayByFullyFlattening(const Value& list);
  static Value TVQ_arrayByFlattening_fully(const Value& list, bool fully);
  static void TVQ_addItemsWithinArray_to(const Value& list, ListBuilder& target);
  static Value arrayByInsertingItems_inArray_atIndex_error(const Value& items, const Value& list, std::int64_t index,
                                                           Error* error);
  static Value arrayByMovingItemAt_toIndex_inArray_error(std::int64_t from, std::int64_t to, const Value& list,
                                                         Error* error);

  // Blanks and nulls.
  static Value arrayByDeletingBlanksIn(const Value& list);
  static Value arrayByTrimmingBlanksIn(const Value& list);
  static bool TVQ_itemIsAnEmpty(const Value& item);
  static Value arrayByReplacingNullsIn_withItem(const Value& list, const Value& item);

  // Row sorting and text merging.
  static Value subarraysIn_sortedByIndexes_ascending_sortTypes_error(const Value& table, const Value& columns,
                                                                     const Value& ascending, const Value& sortTypes,
                                                                     Error* error);
  static Value arrayByMergingTextAtIndexes_inArray_inserting_error(const Value& indexes, const Value& list,
                                                                   const Value& inserting, Error* error);

  // Searching and summaries.
  static Value sumMaxMinOf_error(const Value& list, Error* error);
  static Value indexesOfItem_inArray_inverting(const Value& item, const Value& list, bool inverting);
  static Value indexesOfItems_inArray_inverting(const Value& items, const Value& list, bool inverting);
  static Value arrayWithIndexSet(const Value& indexSet);

  // Elementwise math: a number, or every number of a list.
  static Value tanValueOf(const Value& x);
  static Value sinValueOf(const Value& x);
  static Value cosValueOf(const Value& x);
  static Value atanValueOf(const Value& x);
  static Value asinValueOf(const Value& x);
  static Value acosValueOf(const Value& x);
  static Value tanhValueOf(const Value& x);
  static Value sinhValueOf(const Value& x);
  static Value coshValueOf(const Value& x);
  static Value atanhValueOf(const Value& x);
  static Value asinhValueOf(const Value& x);
  static Value acoshValueOf(const Value& x);
  static Value logValueOf(const Value& x);
  static Value log10ValueOf(const Value& x);

  // File and image information.
  static Value metadataFromImage_error(const Value& image, Error* error);
  static Value infoForFile(const Value& file);
  static Value sizeInfoForFile(const Value& file);
  static Value TVQ_folderSizeOfURL(const Value& url);
  static Value TVQ_trimNSURLKeysInDictionary(const Value& record);

  // Synthesised mouse clicks.
  static bool clickAt_clickType_keysDown(const Value& point, std::int64_t clickType, std::int64_t keysDown);
  static void TVQ_clickOnceWith(std::uint64_t flags);
  static void TVQ_clickTwice();
  static void TVQ_clickWithRightButton();
};

}  // namespace quorlane

#endif  // QUORLANE_TVQFORD_H
