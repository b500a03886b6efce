// Fording: carrying dates, file URLs and raw data across the script bridge,
// as descriptors inward and as platform objects outward, through lists and
// records to any depth.
#include <bit>
#include <cmath>
#include <cstring>
#include <vector>

#include "core/families.h"
#include "platform/utf8_validation.h"
#include "quorlane/TVQFord.h"
#include "value/long_date_time.h"

namespace quorlane {

namespace {

// Converts dates, URLs and data to descriptors on the way in and back on the way out. A call
// enters through a dispatcher, which sends a list or record to a container converter and anything
// else to an item converter. The container converters share one loop that rebuilds the nesting and
// hands its leaves to the same item converters, so a value converts alike at the top level and
// deep inside. The item converters test the option mask, then call a single converter for the kind
// they find. The mask travels unchanged through the whole walk, and a set bit means "leave this
// kind alone". The table at the end publishes these functions as operations.
bool keeps(std::int64_t options, std::int64_t bit) { return (options & bit) != 0; }

}  // namespace

// ---------------------------------------------------------------------------
// Dispatch

Value TVQFord::fordIn(const Value& value) { return fordIn_options(value, 0); }

// Picks the path by shape only; the mask is not looked at here. A list or record is therefore
// rebuilt even when the options keep every kind, while a lone item can come back as the very value
// passed in.
Value TVQFord::fordIn_options(const Value& value, std::int64_t options) {
  if (value.isList()) return TVQ_fordListItemsIn_options(value, options);
  if (value.isRecord()) return TVQ_fordRecordValuesIn_options(value, options);
  return TVQ_fordItemIn_options(value, options);
}

// Options 0 has no keep bit set, so each descriptor type that the item converter knows is
// converted.
Value TVQFord::fordOut(const Value& value) { return fordOut_options(value, 0); }

// The mirror of fordIn_options: the same split by shape, with the outward converters behind it. A
// descriptor nested in a record in a list meets the same mask as one passed in alone.
Value TVQFord::fordOut_options(const Value& value, std::int64_t options) {
  if (value.isList()) return TVQ_fordListItemsOut_options(value, options);
  if (value.isRecord()) return TVQ_fordRecordValuesOut_options(value, options);
  return TVQ_fordItemOut_options(value, options);
}

// ---------------------------------------------------------------------------
// Item converters

Value TVQFord::TVQ_fordItemIn_options(const Value& value, std::int64_t options) {
  // The kind is settled before the mask is tested, so a set bit affects its own kind and no other.
  // With options 2 a date returns as it is, while data in the same list is still converted,
  // because 2 & 1 is 0.
  if (value.isDate()) return keeps(options, TVQFordKeepDates) ? value : TVQ_fordDateFromNSDate(value);
  // The bit decides more than the form of the result. When it is set, a URL of any scheme passes
  // through; when it is clear, fileFromURL gives no value for a URL that is not a file URL, so a
  // web address is lost rather than carried across.
  if (value.isUrl()) return keeps(options, TVQFordKeepFiles) ? value : fileFromURL(value);
  if (value.isData()) return keeps(options, TVQFordKeepData) ? value : TVQ_fordASDataFromNSData(value);
  // Descriptors end up here as well, so fording an already forded value in again does not wrap its
  // descriptors a second time. A list or record passed directly also comes back as it is, with its
  // contents unconverted.
  return value;
}

// Chooses by the descriptor's type code, not by its bytes. The converters called here don't all
// check the type themselves, so this switch is what keeps a descriptor of some other type from
// being read as a URL or as data.
Value TVQFord::TVQ_fordItemOut_options(const Value& value, std::int64_t options) {
  const Descriptor* descriptor = value.ifDescriptor();
  // Anything that is not a descriptor is already in its outward form. This also makes a second
  // pass harmless: the dates, URLs and data made by the first one leave here untouched.
  if (descriptor == nullptr) return value;
  switch (descriptor->type()) {
    case kTypeLongDateTime:
      // When the keep bit is set, the case breaks out of the switch and reaches the final return,
      // which hands back the original descriptor. The other cases work the same way.
      if (!keeps(options, TVQFordKeepDates)) return TVQ_fordDateFromASDate(value);
      break;
    // Aliases and file URLs share one keep bit but need different readers: an alias holds a binary
    // record that has to be parsed for a path, while a file URL descriptor holds the URL's text.
    case kTypeAlias:
      if (!keeps(options, TVQFordKeepFiles)) return TVQ_fordURLFromAlias(value);
      break;
    case kTypeFileUrl:
      if (!keeps(options, TVQFordKeepFiles)) return TVQ_fordURLFromFile(value);
      break;
    case kTypeRawData:
      if (!keeps(options, TVQFordKeepData)) return TVQ_fordNSDataFromASData(value);
      break;
    default: break;
  }
  return value;
}

// ---------------------------------------------------------------------------
// Container converters. Each converts the whole nesting below it with one
// work list, handing every item that is not a list or record to the item
// converter: the same result as descending through the dispatcher level by
// level, without a stack frame per level, so that no depth of nesting can
// exhaust the stack. An item that converts to no value cannot stand in a
// list or record and takes the null value's place (the builders see to it).

namespace {

using ItemConverter = Value (*)(const Value&, std::int64_t);

// One list or record being rebuilt.
struct OpenContainer {
  // For a list this pointer is set and `record` is null; for a record it is the other way round.
  // The methods below choose their branch by testing `list` alone. Both pointers borrow from the
  // source value, which must outlive the walk.
  const List* list = nullptr;
  const Record* record = nullptr;
  // Index of the next source item to read. It is advanced before the item is dealt with, so while
  // a nested container is being converted, the slot waiting for its result is `next - 1`.
  std::size_t next = 0;
  // Only the builder that matches the source's shape is filled; the other stays empty and is
  // ignored by build().
  ListBuilder items;
  RecordBuilder entries;

  // The argument must be a list or a record. With any other value both pointers would be null, and
  // size() would dereference the null record pointer.
  explicit OpenContainer(const Value& container) : list(container.ifList()), record(container.ifRecord()) {
    // The result has exactly one item for each source item, since a failed conversion leaves a
    // null in place instead of dropping the item. The final size is therefore known from the
    // start.
    if (list) items.reserve(list->size());
  }
  std::size_t size() const { return list ? list->size() : record->size(); }
  Value build() { return list ? items.build() : entries.build(); }
  // Stores a result in the slot of the item read last. For a record the key comes from `next - 1`,
  // so this must run after `next` has moved past the item and before another one is read. With
  // {"a": [1], "b": 2}, reading "a" sets `next` to 1; once the inner list is finished, entry 0
  // still supplies the key "a".
  void add(Value converted) {
    if (list)
      items.append(std::move(converted));
    else
      entries.set(record->entries()[next - 1].key, std::move(converted));
  }
};

// Walks depth first, with the innermost unfinished container at the back of `open`. For [[1], 2]
// the outer list is opened and its first item opens the inner list; 1 is converted into it, the
// inner list is built, popped and added to the outer one, then 2 is converted and the outer list
// is built and returned. The caller must pass a list or record.
Value convertContainer(const Value& container, std::int64_t options, ItemConverter convertItem) {
  std::vector<OpenContainer> open;
  open.emplace_back(container);
  while (true) {
    // Fetched afresh on each turn, because both opening and closing a container change which
    // element is last, and growth of the vector can move the elements.
    OpenContainer& top = open.back();
    // An empty container meets this test on its first turn, with 0 equal to 0, and so yields a new
    // empty list or record.
    if (top.next == top.size()) {
      // The result has to be built before the pop, which destroys the builders along with the rest
      // of the element.
      Value done = top.build();
      open.pop_back();
      // Nothing left open means that the container just finished was the outermost one, so its
      // rebuilt form is the answer. This is the loop's only exit.
      if (open.empty()) return done;
      // After the pop, `top` refers to a destroyed element, so the parent is reached through
      // back(). Its `next` already stands one past this child, which is what add() needs to find
      // the right key.
      open.back().add(std::move(done));
      continue;
    }
    // This refers into the source value, not into `open`, so it stays usable while the vector
    // grows to take the nested container built from it.
    const Value& item = top.list ? (*top.list)[top.next] : top.record->entries()[top.next].value;
    // The advance cannot wait until the item is handled. add() takes its key from `next - 1`, and
    // once a nested container has been pushed, `top` may no longer be valid to write through.
    ++top.next;
    // Nested containers must be caught here. The item converters return a list or record
    // unchanged, so passing one on would leave everything inside it unconverted.
    if (item.isList() || item.isRecord())
      open.emplace_back(item);  // may move `top`
    else
      top.add(convertItem(item, options));
  }
}

}  // namespace

// The shared loop accepts lists and records alike, so this check is what makes a record give no
// value here instead of being converted. It also keeps out plain items, for which the loop has
// nothing to walk.
Value TVQFord::TVQ_fordListItemsIn_options(const Value& list, std::int64_t options) {
  if (!list.isList()) return Value();
  return convertContainer(list, options, &TVQ_fordItemIn_options);
}

// Differs from the inward form only in the item converter it passes on. That converter is a static
// member, so its address fits the plain function pointer the loop takes.
Value TVQFord::TVQ_fordListItemsOut_options(const Value& list, std::int64_t options) {
  if (!list.isList()) return Value();
  return convertContainer(list, options, &TVQ_fordItemOut_options);
}

// The top-level value must be a record, but lists nested inside it are still converted, because
// the loop treats both shapes at every level below.
Value TVQFord::TVQ_fordRecordValuesIn_options(const Value& record, std::int64_t options) {
  if (!record.isRecord()) return Value();
  return convertContainer(record, options, &TVQ_fordItemIn_options);
}

// Keys are copied from the source entries as they are; only the values go through the outward item
// converter.
Value TVQFord::TVQ_fordRecordValuesOut_options(const Value& record, std::int64_t options) {
  if (!record.isRecord()) return Value();
  return convertContainer(record, options, &TVQ_fordItemOut_options);
}

// ---------------------------------------------------------------------------
// Single converters. Called directly with a value of another kind, each gives
// no value.

Value TVQFord::fileFromURL(const Value& value) {
  const Url* url = value.ifUrl();
  // The scheme is checked here because the reading side does not check it: a descriptor made by
  // this method holds file URL text only, whereas TVQ_fordURLFromFile accepts text with another
  // scheme.
  if (url == nullptr || !url->isFileUrl()) return Value();
  std::string_view text = url->absoluteString();
  return Value::descriptor(kTypeFileUrl, {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

// Reads the bytes of any descriptor as URL text without looking at its type. Both the outward item
// converter and TVQ_fordURLFromAlias rely on it for 'furl' descriptors, having checked the type
// before the call.
Value TVQFord::TVQ_fordURLFromFile(const Value& descriptor) {
  const Descriptor* file = descriptor.ifDescriptor();
  if (file == nullptr) return Value();
  // The text is taken by its byte count, as the bytes are not expected to end in a zero. The view
  // borrows from the descriptor, which must stay alive until the URL has been made.
  std::string_view text(reinterpret_cast<const char*>(file->bytes().data()), file->bytes().size());
  // Bytes that are not UTF-8 spell no URL.
  if (!platform::isValidUtf8(text)) return Value();
  return Url::withString(text);
}

// Stores a date as a count of whole seconds in eight bytes. 2024-05-01 12:00:00 UTC is 3797409600
// seconds after the start of 1904, or e257df40 in hexadecimal, and so is stored as 40 df 57 e2
// followed by four zero bytes.
Value TVQFord::TVQ_fordDateFromNSDate(const Value& date) {
  auto moment = date.ifDate();
  if (!moment) return Value();
  // The fraction of a second is lost at this step. A date at 12:00:00.75 gives the same count as
  // one at 12:00:00, so fording it in and out again returns the earlier moment.
  std::int64_t ldt = longDateTimeFromAbsoluteTime(moment->absoluteTime);
  std::uint8_t bytes[8];
  std::memcpy(bytes, &ldt, 8);  // native order, least significant first here
  return Value::descriptor(kTypeLongDateTime, bytes);
}

// Fewer than 8 bytes hold no long date time: no value.
Value TVQFord::TVQ_fordDateFromASDate(const Value& descriptor) {
  const Descriptor* ldt = descriptor.ifDescriptor();
  // The size test must come before the copy below, which reads 8 bytes whatever the descriptor
  // holds. A longer descriptor is accepted and its further bytes are ignored. The type is not
  // tested, so a direct call reads any descriptor this way.
  if (ldt == nullptr || ldt->bytes().size() < 8) return Value();
  std::int64_t seconds;
  // Copying the bytes avoids reading the integer through a cast pointer, which would need suitable
  // alignment. The byte order is the machine's own, matching what TVQ_fordDateFromNSDate writes.
  std::memcpy(&seconds, ldt->bytes().data(), 8);
  return Value::date({absoluteTimeFromLongDateTime(seconds)});
}

// The bytes go into the descriptor as they are, with no header or length added. Empty data
// therefore gives a descriptor with no bytes, which is different from the no value given for other
// kinds.
Value TVQFord::TVQ_fordASDataFromNSData(const Value& data) {
  const Data* bytes = data.ifData();
  if (bytes == nullptr) return Value();
  return Value::descriptor(kTypeRawData, bytes->bytes());
}

// Takes the bytes of a descriptor of any type, so calling it directly on an 'ldt ' descriptor
// gives its eight raw bytes as data. The restriction to 'tdta' lies in TVQ_fordItemOut_options.
Value TVQFord::TVQ_fordNSDataFromASData(const Value& descriptor) {
  const Descriptor* raw = descriptor.ifDescriptor();
  if (raw == nullptr) return Value();
  return Value::data(raw->bytes());
}

namespace families {

// Lists the callable operations of this family with their descriptions and examples. The single
// converters are published next to the dispatchers, so they can be called with any value, and
// their own kind checks matter even though the item converters have already tested the kind.
std::span<const Operation> fording() {
  // The array must be static because the function returns a span, which only points at the
  // entries; a local array would be gone by the time the caller read it. Being constexpr, the
  // table is also built at compile time, so every entry has to be a constant expression.
  static constexpr Operation kOperations[] = {
      makeOperation<&TVQFord::fordIn>(
          {.summary = "Turns every date, file URL and data in a value into a descriptor, at any depth.",
           .arguments = "value: any value; lists and records are rebuilt item by item, to any depth (keys are never "
                        "converted)",
           .result =
               "The value with each date as an 'ldt ' descriptor (8 bytes: whole seconds since 1904-01-01 00:00:00 UTC "
               "as a signed little-endian integer, the fraction dropped toward the past), each file URL as a 'furl' "
               "descriptor (its absolute URL text in UTF-8, percent escapes kept, no zero byte) and each data as a "
               "'tdta' descriptor holding the same bytes. Strings, numbers, the null value, descriptors and every "
               "other kind come back unchanged. A URL that is not a file URL gives no value, and the null value in its "
               "place inside a list or record; no value gives no value.",
           .failures = failures(),
           .example =
               {R"([[{"$date":"2024-05-01T12:00:00Z"},{"$data":"AQID"},"x",1,null]])",
                R"([{"$descriptor":"ldt ","data":"40df57e200000000"},{"$descriptor":"tdta","data":"010203"},"x",1,null])"}}),
      makeOperation<&TVQFord::fordIn_options>(
          {.summary = "Turns dates, file URLs and data into descriptors, leaving out the kinds the options name.",
           .arguments =
               "value: any value; lists and records are rebuilt item by item, to any depth\n"
               "options: integer mask of what to leave unconverted, the sum of 1 (TVQFordKeepData: data), 2 "
               "(TVQFordKeepDates: dates) and 4 (TVQFordKeepFiles: URLs); other bits are ignored, so 8 acts as 0 "
               "and -1 as 7; the same mask applies at every depth",
           .result =
               "The value converted as fordIn: does, except that the kinds whose bit is set come back unchanged (with "
               "bit 4 a URL of any scheme passes unchanged). Lists and records are always rebuilt, even with options "
               "7. A URL that is not a file URL, with bit 4 clear, gives no value, or the null value inside a list or "
               "record.",
           .failures = failures(),
           .example = {R"([[{"$date":"2024-05-01T12:00:00Z"},{"$data":"AQID"}],2])",
                       R"([{"$date":"2024-05-01T12:00:00Z"},{"$descriptor":"tdta","data":"010203"}])"}}),
      makeOperation<&TVQFord::fordOut>(
          {.summary = "Turns every 'ldt ', 'furl', 'alis' and 'tdta' descriptor in a value back into an object.",
           .arguments = "value: any value; lists and records are rebuilt item by item, to any depth (keys are never "
                        "converted)",
           .result =
               "The value with each 'ldt ' descriptor as a date (its first 8 bytes: little-endian seconds since "
               "1904-01-01 00:00:00 UTC), each 'furl' descriptor as the URL its UTF-8 text spells, each 'alis' "
               "descriptor as the file URL of the path in its alias record, and each 'tdta' descriptor as data with "
               "its bytes. Descriptors of other types and every other value come back unchanged. A descriptor that "
               "names nothing (an 'ldt ' of fewer than 8 bytes, 'furl' bytes that are not UTF-8 or no URL, an alias "
               "record without a path) gives no value, and the null value in its place inside a list or record; no "
               "value gives no value.",
           .failures = failures(),
           .example =
               {R"([[{"$descriptor":"ldt ","data":"40df57e200000000"},{"k":{"$descriptor":"tdta","data":"010203"}}]])",
                R"([{"$date":"2024-05-01T12:00:00Z"},{"k":{"$data":"AQID"}}])"}}),
      makeOperation<&TVQFord::fordOut_options>(
          {.summary = "Turns descriptors back into dates, URLs and data, leaving the types the options name.",
           .arguments =
               "value: any value; lists and records are rebuilt item by item, to any depth\n"
               "options: integer mask of what to leave unconverted, the sum of 1 (TVQFordKeepData: 'tdta'), 2 "
               "(TVQFordKeepDates: 'ldt ') and 4 (TVQFordKeepFiles: 'alis' and 'furl'); other bits are ignored, so "
               "8 acts as 0 and -1 as 7; the same mask applies at every depth",
           .result =
               "The value converted as fordOut: does, except that descriptors whose bit is set come back unchanged. "
               "Lists and records are always rebuilt, even with options 7. A descriptor that names nothing gives no "
               "value, and the null value in its place inside a list or record.",
           .failures = failures(),
           .example =
               {R"([[{"$descriptor":"ldt ","data":"40df57e200000000"},{"$descriptor":"furl","data":"66696c653a2f2f2f746d702f61"}],2])",
                R"([{"$descriptor":"ldt ","data":"40df57e200000000"},{"$url":"file:///tmp/a"}])"}}),
      makeOperation<&TVQFord::fileFromURL>(
          {.summary = "Makes a 'furl' descriptor from a file URL.",
           .arguments = "value: a file URL",
           .result =
               "A 'furl' descriptor whose data is the URL's absolute text in UTF-8 (percent escapes kept, no zero byte "
               "at the end). No value for a URL that is not a file URL and for every other kind, a string that spells "
               "a path included (URLFrom: turns a path into a URL).",
           .failures = failures(),
           .example = {R"([{"$url":"file:///tmp/a%20b.txt"}])",
                       R"({"$descriptor":"furl","data":"66696c653a2f2f2f746d702f61253230622e747874"})"}}),
      makeOperation<&TVQFord::TVQ_fordItemOut_options>(
          {.summary = "Converts one descriptor to a date, URL or data, without looking inside lists or records.",
           .arguments =
               "value: the value to convert; a list or record is not entered and comes back as it is\n"
               "options: integer mask: 1 keeps 'tdta', 2 keeps 'ldt ', 4 keeps 'alis' and 'furl' descriptors; other "
               "bits are ignored",
           .result =
               "For an 'ldt ', 'alis', 'furl' or 'tdta' descriptor whose bit is clear, the date, file URL, URL or data "
               "it holds, as fordOut: gives it; no value when it names nothing (an 'ldt ' of fewer than 8 bytes, "
               "'furl' bytes that spell no URL, an alias record without a path). Any other value comes back unchanged.",
           .failures = failures(),
           .example = {R"([{"$descriptor":"tdta","data":"010203"},0])", R"({"$data":"AQID"})"}}),
      makeOperation<&TVQFord::TVQ_fordItemIn_options>(
          {.summary = "Converts one date, URL or data to a descriptor, without looking inside lists or records.",
           .arguments = "value: the value to convert; a list or record is not entered and comes back as it is\n"
                        "options: integer mask: 1 keeps data, 2 keeps dates, 4 keeps URLs; other bits are ignored",
           .result =
               "For a date, URL or data whose bit is clear, the 'ldt ', 'furl' or 'tdta' descriptor that fordIn: makes "
               "of it; no value for a URL that is not a file URL. Any other value comes back unchanged.",
           .failures = failures(),
           .example = {R"([{"$date":"2024-05-01T12:00:00Z"},0])",
                       R"({"$descriptor":"ldt ","data":"40df57e200000000"})"}}),
      makeOperation<&TVQFord::TVQ_fordListItemsIn_options>(
          {.summary = "Fords every item of a list in, at any depth, into a new list.",
           .arguments = "list: a list; nested lists and records are converted too\n"
                        "options: integer mask: 1 keeps data, 2 keeps dates, 4 keeps URLs; other bits are ignored",
           .result =
               "A new list of as many items, each converted as fordIn:options: converts it; an item that converts to "
               "no value (a URL that is not a file URL) becomes the null value. No value when the argument is not a "
               "list.",
           .failures = failures(),
           .example =
               {R"([[{"$data":"AQID"},[{"$date":"2024-05-01T12:00:00Z"}]],0])",
                R"([{"$descriptor":"tdta","data":"010203"},[{"$descriptor":"ldt ","data":"40df57e200000000"}]])"}}),
      makeOperation<&TVQFord::TVQ_fordRecordValuesIn_options>(
          {.summary = "Fords every value of a record in, at any depth, into a new record with the same keys.",
           .arguments = "record: a record; keys are never converted, nested lists and records are\n"
                        "options: integer mask: 1 keeps data, 2 keeps dates, 4 keeps URLs; other bits are ignored",
           .result =
               "A new record with the same keys, each value converted as fordIn:options: converts it; a value that "
               "converts to no value becomes the null value. No value when the argument is not a record.",
           .failures = failures(),
           .example = {R"([{"when":{"$date":"2024-05-01T12:00:00Z"}},0])",
                       R"({"when":{"$descriptor":"ldt ","data":"40df57e200000000"}})"}}),
      makeOperation<&TVQFord::TVQ_fordListItemsOut_options>(
          {.summary = "Fords every item of a list out, at any depth, into a new list.",
           .arguments =
               "list: a list; nested lists and records are converted too\n"
               "options: integer mask: 1 keeps 'tdta', 2 keeps 'ldt ', 4 keeps 'alis' and 'furl' descriptors; other "
               "bits are ignored",
           .result =
               "A new list of as many items, each converted as fordOut:options: converts it; an item that converts to "
               "no value becomes the null value. No value when the argument is not a list.",
           .failures = failures(),
           .example = {R"([[{"$descriptor":"ldt ","data":"40df57e200000000"}],0])",
                       R"([{"$date":"2024-05-01T12:00:00Z"}])"}}),
      makeOperation<&TVQFord::TVQ_fordRecordValuesOut_options>(
          {.summary = "Fords every value of a record out, at any depth, into a new record with the same keys.",
           .arguments =
               "record: a record; keys are never converted, nested lists and records are\n"
               "options: integer mask: 1 keeps 'tdta', 2 keeps 'ldt ', 4 keeps 'alis' and 'furl' descriptors; other "
               "bits are ignored",
           .result =
               "A new record with the same keys, each value converted as fordOut:options: converts it; a value that "
               "converts to no value becomes the null value. No value when the argument is not a record.",
           .failures = failures(),
           .example = {R"([{"f":{"$descriptor":"furl","data":"66696c653a2f2f2f746d702f61"}},0])",
                       R"({"f":{"$url":"file:///tmp/a"}})"}}),
      makeOperation<&TVQFord::TVQ_fordASDataFromNSData>(
          {.summary = "Wraps data in a 'tdta' descriptor.",
           .arguments = "data: the data",
           .result = "A 'tdta' descriptor holding the same bytes; no value when the argument is not data.",
           .failures = failures(),
           .example = {R"([{"$data":"aGk="}])", R"({"$descriptor":"tdta","data":"6869"})"}}),
      makeOperation<&TVQFord::TVQ_fordNSDataFromASData>(
          {.summary = "Gives a descriptor's bytes as data.",
           .arguments = "descriptor: a descriptor of any type (fordOut: passes only 'tdta' ones)",
           .result = "Data holding the descriptor's bytes; no value when the argument is not a descriptor.",
           .failures = failures(),
           .example = {R"([{"$descriptor":"tdta","data":"6869"}])", R"({"$data":"aGk="})"}}),
      makeOperation<&TVQFord::TVQ_fordURLFromAlias>(
          {.summary = "Reads an 'alis' descriptor's alias record as a file URL.",
           .arguments =
               "descriptor: an 'alis' descriptor holding a version 2 alias record (a 'furl' descriptor is read as "
               "TVQ_fordURLFromFile: reads it)",
           .result =
               "The file URL of the record's POSIX path field (joined to its volume mount point field when it has "
               "one), else of its HFS path field (Mac Roman text, read as TVQ_fordURLFromHFSPath: reads a path); a "
               "folder's URL ends in \"/\". No value for a record of another version, one whose size or any field runs "
               "past its data, one without a path, and for anything that is not a descriptor.",
           .failures = failures(),
           .example =
               {R"([{"$descriptor":"alis","data":"0000000000a80002000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000012000a2f746d702f612e747874ffff0000"}])",
                R"({"$url":"file:///tmp/a.txt"})"}}),
      makeOperation<&TVQFord::TVQ_fordURLFromFile>(
          {.summary = "Reads a 'furl' descriptor as the URL its text spells.",
           .arguments = "descriptor: a 'furl' descriptor (the bytes of a descriptor of any type are read the same way)",
           .result =
               "The URL that the descriptor's UTF-8 text spells, whatever its scheme; no value when the bytes are not "
               "UTF-8, are empty or spell no valid URL (a space, say), and for anything that is not a descriptor.",
           .failures = failures(),
           .example = {R"([{"$descriptor":"furl","data":"66696c653a2f2f2f746d702f61"}])",
                       R"({"$url":"file:///tmp/a"})"}}),
      makeOperation<&TVQFord::TVQ_fordDateFromNSDate>(
          {.summary = "Makes an 'ldt ' descriptor from a date.",
           .arguments = "date: the date",
           .result =
               "An 'ldt ' descriptor of 8 bytes: the whole seconds from 1904-01-01 00:00:00 UTC to the date as a "
               "signed little-endian integer, any fraction of a second dropped toward the past (so a moment before "
               "1904 gives a negative count). No value when the argument is not a date.",
           .failures = failures(),
           .example = {R"([{"$date":"2024-05-01T12:00:00.75Z"}])",
                       R"({"$descriptor":"ldt ","data":"40df57e200000000"})"}}),
      makeOperation<&TVQFord::TVQ_fordDateFromASDate>(
          {.summary = "Reads an 'ldt ' descriptor as a date.",
           .arguments =
               "descriptor: an 'ldt ' descriptor: its first 8 bytes are a signed little-endian count of seconds "
               "since 1904-01-01 00:00:00 UTC (further bytes are ignored)",
           .result =
               "The date of that moment, in whole seconds; no value when the descriptor holds fewer than 8 bytes, and "
               "for anything that is not a descriptor.",
           .failures = failures(),
           .example = {R"([{"$descriptor":"ldt ","data":"40df57e200000000"}])",
                       R"({"$date":"2024-05-01T12:00:00Z"})"}}),
  };
  // The span takes its length from the array, so adding or removing an entry above needs no
  // separate count to be updated.
  return kOperations;
}

}  // namespace families

}  // namespace quorlane
