// Fording: carrying dates, file URLs and raw data across the script bridge,
// as descriptors inward and as platform objects outward, through lists and
// records to any depth.
#include <bit>
#include <cmath>
#include <cstring>
#include <vector>

#include "quorlane/TVQFord.h"
#include "core/families.h"
#include "value/long_date_time.h"

namespace quorlane {

namespace {

bool keeps(std::int64_t options, std::int64_t bit) { return (options & bit) != 0; }

}  // namespace

// ---------------------------------------------------------------------------
// Dispatch

Value TVQFord::fordIn(const Value& value) { return fordIn_options(value, 0); }

Value TVQFord::fordIn_options(const Value& value, std::int64_t options) {
  if (value.isList()) return TVQ_fordListItemsIn_options(value, options);
  if (value.isRecord()) return TVQ_fordRecordValuesIn_options(value, options);
  return TVQ_fordItemIn_options(value, options);
}

Value TVQFord::fordOut(const Value& value) { return fordOut_options(value, 0); }

Value TVQFord::fordOut_options(const Value& value, std::int64_t options) {
  if (value.isList()) return TVQ_fordListItemsOut_options(value, options);
  if (value.isRecord()) return TVQ_fordRecordValuesOut_options(value, options);
  return TVQ_fordItemOut_options(value, options);
}

// ---------------------------------------------------------------------------
// Item converters

Value TVQFord::TVQ_fordItemIn_options(const Value& value, std::int64_t options) {
  if (value.isDate()) return keeps(options, TVQFordKeepDates) ? value : TVQ_fordDateFromNSDate(value);
  if (value.isUrl()) return keeps(options, TVQFordKeepFiles) ? value : fileFromURL(value);
  if (value.isData()) return keeps(options, TVQFordKeepData) ? value : TVQ_fordASDataFromNSData(value);
  return value;
}

Value TVQFord::TVQ_fordItemOut_options(const Value& value, std::int64_t options) {
  const Descriptor* descriptor = value.ifDescriptor();
  if (descriptor == nullptr) return value;
  switch (descriptor->type()) {
    case kTypeLongDateTime:
      if (!keeps(options, TVQFordKeepDates)) return TVQ_fordDateFromASDate(value);
      break;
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
  const List* list = nullptr;
  const Record* record = nullptr;
  std::size_t next = 0;
  ListBuilder items;
  RecordBuilder entries;

  explicit OpenContainer(const Value& container) : list(container.ifList()), record(container.ifRecord()) {
    if (list) items.reserve(list->size());
  }
  std::size_t size() const { return list ? list->size() : record->size(); }
  Value build() { return list ? items.build() : entries.build(); }
  void add(Value converted) {
    if (list) items.append(std::move(converted));
    else entries.set(record->entries()[next - 1].key, std::move(converted));
  }
};

Value convertContainer(const Value& container, std::int64_t options, ItemConverter convertItem) {
  std::vector<OpenContainer> open;
  open.emplace_back(container);
  while (true) {
    OpenContainer& top = open.back();
    if (top.next == top.size()) {
      Value done = top.build();
      open.pop_back();
      if (open.empty()) return done;
      open.back().add(std::move(done));
      continue;
    }
    const Value& item = top.list ? (*top.list)[top.next] : top.record->entries()[top.next].value;
    ++top.next;
    if (item.isList() || item.isRecord()) open.emplace_back(item);  // may move `top`
    else top.add(convertItem(item, options));
  }
}

}  // namespace

Value TVQFord::TVQ_fordListItemsIn_options(const Value& list, std::int64_t options) {
  if (!list.isList()) return Value();
  return convertContainer(list, options, &TVQ_fordItemIn_options);
}

Value TVQFord::TVQ_fordListItemsOut_options(const Value& list, std::int64_t options) {
  if (!list.isList()) return Value();
  return convertContainer(list, options, &TVQ_fordItemOut_options);
}

Value TVQFord::TVQ_fordRecordValuesIn_options(const Value& record, std::int64_t options) {
  if (!record.isRecord()) return Value();
  return convertContainer(record, options, &TVQ_fordItemIn_options);
}

Value TVQFord::TVQ_fordRecordValuesOut_options(const Value& record, std::int64_t options) {
  if (!record.isRecord()) return Value();
  return convertContainer(record, options, &TVQ_fordItemOut_options);
}

// ---------------------------------------------------------------------------
// Single converters. Called directly with a value of another kind, each gives
// no value.

Value TVQFord::fileFromURL(const Value& value) {
  const Url* url = value.ifUrl();
  if (url == nullptr || !url->isFileUrl()) return Value();
  std::string_view text = url->absoluteString();
  return Value::descriptor(kTypeFileUrl, {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

Value TVQFord::TVQ_fordURLFromFile(const Value& descriptor) {
  const Descriptor* file = descriptor.ifDescriptor();
  if (file == nullptr) return Value();
  std::string_view text(reinterpret_cast<const char*>(file->bytes().data()), file->bytes().size());
  // Bytes that are not UTF-8 spell no URL.
  if (!isValidUtf8(text)) return Value();
  return Url::withString(text);
}

Value TVQFord::TVQ_fordDateFromNSDate(const Value& date) {
  auto moment = date.ifDate();
  if (!moment) return Value();
  std::int64_t ldt = longDateTimeFromAbsoluteTime(moment->absoluteTime);
  std::uint8_t bytes[8];
  std::memcpy(bytes, &ldt, 8);  // native order, least significant first here
  return Value::descriptor(kTypeLongDateTime, bytes);
}

// Fewer than 8 bytes hold no long date time: no value.
Value TVQFord::TVQ_fordDateFromASDate(const Value& descriptor) {
  const Descriptor* ldt = descriptor.ifDescriptor();
  if (ldt == nullptr || ldt->bytes().size() < 8) return Value();
  std::int64_t seconds;
  std::memcpy(&seconds, ldt->bytes().data(), 8);
  return Value::date({absoluteTimeFromLongDateTime(seconds)});
}

Value TVQFord::TVQ_fordASDataFromNSData(const Value& data) {
  const Data* bytes = data.ifData();
  if (bytes == nullptr) return Value();
  return Value::descriptor(kTypeRawData, bytes->bytes());
}

Value TVQFord::TVQ_fordNSDataFromASData(const Value& descriptor) {
  const Descriptor* raw = descriptor.ifDescriptor();
  if (raw == nullptr) return Value();
  return Value::data(raw->bytes());
}

namespace families {

std::span<const Operation> fording() {
  static constexpr Operation kOperations[] = {
      makeOperation<&TVQFord::fordIn>("fordIn:"),
      makeOperation<&TVQFord::fordIn_options>("fordIn:options:"),
      makeOperation<&TVQFord::fordOut>("fordOut:"),
      makeOperation<&TVQFord::fordOut_options>("fordOut:options:"),
      makeOperation<&TVQFord::fileFromURL>("fileFromURL:"),
      makeOperation<&TVQFord::TVQ_fordItemOut_options>("TVQ_fordItemOut:options:"),
      makeOperation<&TVQFord::TVQ_fordItemIn_options>("TVQ_fordItemIn:options:"),
      makeOperation<&TVQFord::TVQ_fordListItemsIn_options>("TVQ_fordListItemsIn:options:"),
      makeOperation<&TVQFord::TVQ_fordRecordValuesIn_options>("TVQ_fordRecordValuesIn:options:"),
      makeOperation<&TVQFord::TVQ_fordListItemsOut_options>("TVQ_fordListItemsOut:options:"),
      makeOperation<&TVQFord::TVQ_fordRecordValuesOut_options>("TVQ_fordRecordValuesOut:options:"),
      makeOperation<&TVQFord::TVQ_fordASDataFromNSData>("TVQ_fordASDataFromNSData:"),
      makeOperation<&TVQFord::TVQ_fordNSDataFromASData>("TVQ_fordNSDataFromASData:"),
      makeOperation<&TVQFord::TVQ_fordURLFromAlias>("TVQ_fordURLFromAlias:"),
      makeOperation<&TVQFord::TVQ_fordURLFromFile>("TVQ_fordURLFromFile:"),
      makeOperation<&TVQFord::TVQ_fordDateFromNSDate>("TVQ_fordDateFromNSDate:"),
      makeOperation<&TVQFord::TVQ_fordDateFromASDate>("TVQ_fordDateFromASDate:"),
  };
  return kOperations;
}

}  // namespace families

}  // namespace quorlane
