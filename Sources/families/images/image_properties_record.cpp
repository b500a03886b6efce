// The properties record of an image: the keys, records and kinds of value
// that scripts read, made from the facts the platform layer found.
#include "families/images/image_properties_record.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "support/utf8.h"

namespace quorlane {

namespace {

using platform::ExifTag;
using platform::Fraction;
using platform::IptcDataset;
using platform::TagDirectory;
using platform::TagNumber;
using platform::TagValue;

// --- tag values ----------------------------------------------------------------

// Text as a script reads it: up to the first NUL, without trailing blanks.
// Tags hold UTF-8 or, in older files, Latin-1: bytes that are not UTF-8 are
// read as Latin-1, which every byte is.
Value textValue(std::string_view text) {
  // With no NUL in the text, find gives npos and substr keeps the whole of it.
  text = text.substr(0, text.find('\0'));
  while (!text.empty() && (text.back() == ' ' || text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
  Value checked = Value::string(text);
  // The check is a round trip: if the made string does not read back as the same bytes, the input
  // was not usable as UTF-8, and the whole text is converted again below, not just the odd bytes.
  if (checked.ifString() == text) return checked;
  std::string latin1;
  // A Latin-1 byte takes at most two bytes in UTF-8, so this one reservation is enough for the
  // loop.
  latin1.reserve(text.size() * 2);
  // The byte must be unsigned here: 0xE9 has to arrive as code point 233, which becomes the bytes
  // C3 A9, while a signed char would turn it into a negative number.
  for (unsigned char byte : text) appendUtf8(latin1, byte);
  return Value::trustedString(latin1);
}

// A number, or a whole real as the integer it is, as resolutions read best.
Value wholeOrReal(double v) {
  // The limit lies just under 2^53, up to which a double holds every integer exactly, so the cast
  // neither overflows nor changes the number. 72.0 becomes 72, while 72.5 stays a real.
  if (std::isfinite(v) && v == std::floor(v) && std::abs(v) < 9.0e15) return Value::integer(static_cast<int64_t>(v));
  return Value::real(v);
}

std::optional<double> ratio(const Fraction& fraction) {
  if (fraction.denominator == 0) return std::nullopt;
  // Both sides become doubles before the division, because an integer division would cut 1/3 to 0.
  return static_cast<double>(fraction.numerator) / static_cast<double>(fraction.denominator);
}

// The tag's number at `index` when it is a fraction with a value.
std::optional<double> ratioAt(const TagValue& value, std::size_t index) {
  // The index test lets callers ask for a third part without first checking how many numbers the
  // tag holds.
  if (value.kind != TagValue::Kind::kNumbers || index >= value.numbers.size()) return std::nullopt;
  const auto* fraction = std::get_if<Fraction>(&value.numbers[index]);
  return fraction != nullptr ? ratio(*fraction) : std::nullopt;
}

// Integers as integers, fractions and floating-point numbers as reals.
Value numberValue(const TagNumber& number) {
  if (const auto* integer = std::get_if<std::int64_t>(&number)) return Value::integer(*integer);
  if (const auto* fraction = std::get_if<Fraction>(&number)) {
    std::optional<double> value = ratio(*fraction);
    // A fraction over zero has no value, which callers must expect even though the tag itself was
    // readable.
    return value ? Value::real(*value) : Value();
  }
  // With integers and fractions handled above, double is the alternative left; std::get would
  // throw if TagNumber ever gained another one that is not tested first.
  return Value::real(std::get<double>(number));
}

// A tag's value: text as a string, one number as a number, several as a list
// of numbers. No value for what a script could not use.
Value tagValue(const TagValue& value) {
  if (!value.readable()) return Value();
  if (value.kind == TagValue::Kind::kText) return textValue(value.text);
  // Only a count of exactly one is unwrapped, so scripts may meet a bare number or a list under
  // the same key, depending on the file.
  if (value.numbers.size() == 1) return numberValue(value.numbers.front());
  ListBuilder numbers(value.numbers.size());
  // A fraction without a value leaves null in its place in the list, so the numbers after it keep
  // their positions.
  for (const TagNumber& number : value.numbers) numbers.append(numberValue(number));
  return numbers.build();
}

// --- GPS -----------------------------------------------------------------------

// Degrees, minutes and seconds as decimal degrees.
std::optional<double> degreesValue(const TagValue& value) {
  if (value.kind != TagValue::Kind::kNumbers) return std::nullopt;
  double degrees = 0;
  double scale = 1;
  // The scale runs 1, 60, 3600. For 48/1, 51/1 and 2960/100 the sum is 48 + 51/60 + 29.6/3600,
  // about 48.85822. Numbers after the third are ignored, and a tag with only degrees and minutes
  // still works.
  for (std::size_t i = 0; i < value.numbers.size() && i < 3; ++i, scale *= 60) {
    std::optional<double> part = ratioAt(value, i);
    // One part that is not a usable fraction voids the whole coordinate, since a partial sum would
    // look like a real but different place.
    if (!part) return std::nullopt;
    degrees += *part / scale;
  }
  // The result carries no hemisphere. The matching reference tag, such as LatitudeRef, goes
  // through setGpsEntry as an entry of its own, and scripts must combine the two.
  return degrees;
}

// "HH:MM:SS", with the fraction of a second when there is one.
Value timeStampValue(const TagValue& value) {
  std::optional<double> hours = ratioAt(value, 0), minutes = ratioAt(value, 1), seconds = ratioAt(value, 2);
  // Unlike a coordinate, a time needs all three parts.
  if (!hours || !minutes || !seconds) return Value();
  char text[48];
  if (*seconds == std::floor(*seconds)) {
    std::snprintf(text, sizeof text, "%02.0f:%02.0f:%02.0f", *hours, *minutes, *seconds);
  } else {
    // The width of nine covers two digits, the point and six decimals, so 5.25 seconds print as
    // "05.250000" and the trimming below leaves "05.25".
    std::snprintf(text, sizeof text, "%02.0f:%02.0f:%09.6f", *hours, *minutes, *seconds);
    std::string_view trimmed(text);
    while (trimmed.ends_with('0')) trimmed.remove_suffix(1);
    return Value::string(trimmed);
  }
  return Value::string(text);
}

// GPS keys drop the tags' "GPS" prefix; the version keeps it, as "GPSVersion".
void setGpsEntry(RecordBuilder& gps, const ExifTag& tag) {
  std::string_view name = tag.name;
  if (name == "GPSVersionID") {
    gps.set("GPSVersion", tagValue(tag.value));
    return;
  }
  // A name without the prefix is kept whole. The key is a view into the tag's name, so it is good
  // only as long as the tag is.
  std::string_view key = name.substr(name.starts_with("GPS") ? 3 : 0);
  Value converted;
  if (key == "Latitude" || key == "Longitude" || key == "DestLatitude" || key == "DestLongitude") {
    if (std::optional<double> degrees = degreesValue(tag.value)) converted = Value::real(*degrees);
  } else if (key == "TimeStamp") {
    converted = timeStampValue(tag.value);
  } else {
    converted = tagValue(tag.value);
  }
  // A tag that could not be converted leaves no key at all, so scripts can take a key's presence
  // to mean a usable value.
  if (!converted.isNothing()) gps.set(key, std::move(converted));
}

// --- IPTC ----------------------------------------------------------------------

// exiv2's dataset names and the names scripts know them by.
std::string_view iptcKey(std::string_view name) {
  static constexpr std::pair<std::string_view, std::string_view> kKeys[] = {
      {"Caption", "Caption/Abstract"},
      {"Writer", "Writer/Editor"},
      {"SuppCategory", "SupplementalCategory"},
      {"FixtureId", "FixtureIdentifier"},
      {"LocationCode", "ContentLocationCode"},
      {"LocationName", "ContentLocationName"},
      {"DigitizationDate", "DigitalCreationDate"},
      {"DigitizationTime", "DigitalCreationTime"},
      {"Program", "OriginatingProgram"},
      {"ProvinceState", "Province/State"},
      {"CountryCode", "Country/PrimaryLocationCode"},
      {"CountryName", "Country/PrimaryLocationName"},
      {"TransmissionReference", "OriginalTransmissionReference"},
      {"Copyright", "CopyrightNotice"},
      {"Language", "LanguageIdentifier"},
  };
  for (const auto& [exiv2Name, key] : kKeys)
    if (exiv2Name == name) return key;
  // A name outside the table is already the one scripts use. The result may then point into the
  // caller's text, so whoever keeps it must copy it.
  return name;
}

Value iptcValue(const IptcDataset& dataset) {
  switch (dataset.kind) {
    // Digits stay a string because a number would lose leading zeros: "007" would become 7.
    case IptcDataset::Kind::kDigits: return Value::string(dataset.text);
    case IptcDataset::Kind::kNumber: return Value::integer(dataset.number);
    case IptcDataset::Kind::kText: break;
  }
  return textValue(dataset.text);
}

// --- the formats' own records --------------------------------------------------

Value jfifRecord(const platform::JpegDetails& jpeg) {
  RecordBuilder jfif;
  if (jpeg.jfif) {
    const platform::JpegDetails::Jfif& segment = *jpeg.jfif;
    jfif.set("JFIFVersion", makeList({Value::integer(segment.majorVersion), Value::integer(segment.minorVersion)}));
    jfif.set("DensityUnit", Value::integer(segment.densityUnit));
    jfif.set("XDensity", Value::integer(segment.xDensity));
    jfif.set("YDensity", Value::integer(segment.yDensity));
  }
  // Set outside the test for the segment, this entry keeps the record from being empty, so every
  // JPEG gets "{JFIF}", even one without a JFIF segment.
  jfif.set("IsProgressive", Value::boolean(jpeg.progressive));
  return jfif.build();
}

// The registered PNG text keywords, under the names scripts know them by.
std::string_view pngTextKey(std::string_view keyword) {
  static constexpr std::pair<std::string_view, std::string_view> kKeys[] = {
      {"Title", "Title"},
      {"Author", "Author"},
      {"Description", "Description"},
      {"Copyright", "Copyright"},
      {"Creation Time", "CreationTime"},
      {"Software", "Software"},
      {"Disclaimer", "Disclaimer"},
      {"Warning", "Warning"},
      {"Source", "Source"},
      {"Comment", "Comment"},
  };
  for (const auto& [name, key] : kKeys)
    if (name == keyword) return key;
  // The empty key tells pngRecord to leave out a text whose keyword is not in the table.
  return {};
}

Value pngRecord(const platform::PngDetails& details) {
  RecordBuilder png;
  png.set("InterlaceType", Value::integer(details.interlace));
  if (details.pixelsPerMetre) {
    png.set("XPixelsPerMeter", Value::integer(details.pixelsPerMetre->first));
    png.set("YPixelsPerMeter", Value::integer(details.pixelsPerMetre->second));
  }
  if (details.gamma) png.set("Gamma", Value::real(*details.gamma));
  if (details.srgbIntent) png.set("sRGBIntent", Value::integer(*details.srgbIntent));
  if (!details.chromaticities.empty()) {
    ListBuilder values(details.chromaticities.size());
    for (double v : details.chromaticities) values.append(Value::real(v));
    png.set("Chromaticities", values.build());
  }
  for (const platform::PngDetails::Text& text : details.texts) {
    std::string_view key = pngTextKey(text.keyword);
    if (!key.empty()) png.set(key, Value::string(text.text));
  }
  return png.build();
}

Value gifRecord(const platform::GifDetails& details) {
  RecordBuilder gif;
  gif.set("HasGlobalColorMap", Value::boolean(details.globalColorMap));
  // GIF counts delays in hundredths of a second, so 10 becomes 0.1 seconds; dividing by 100.0
  // keeps the fraction.
  if (details.delay) gif.set("DelayTime", Value::real(*details.delay / 100.0));
  // The test is for presence, not for the number: a stored count of 0 is still set.
  if (details.loopCount) gif.set("LoopCount", Value::integer(*details.loopCount));
  return gif.build();
}

// The format's own record and its key; no key for a format without one.
std::pair<std::string_view, Value> formatRecord(const platform::ImageHeader& header) {
  if (const auto* jpeg = std::get_if<platform::JpegDetails>(&header.details)) return {"{JFIF}", jfifRecord(*jpeg)};
  if (const auto* png = std::get_if<platform::PngDetails>(&header.details)) return {"{PNG}", pngRecord(*png)};
  if (const auto* gif = std::get_if<platform::GifDetails>(&header.details)) return {"{GIF}", gifRecord(*gif)};
  // The empty key of this default pair is what build tests to skip the format's record.
  return {};
}

// --- the record ------------------------------------------------------------------

std::string_view colorModelName(platform::ColorModel model) {
  switch (model) {
    case platform::ColorModel::kRgb: return "RGB";
    case platform::ColorModel::kGray: return "Gray";
    case platform::ColorModel::kCmyk: return "CMYK";
    case platform::ColorModel::kLab: return "Lab";
    // Without a default label, compilers that check switches over enums can point out a newly
    // added model that has no name here.
    case platform::ColorModel::kUnknown: break;
  }
  return {};
}

void setUnlessEmpty(RecordBuilder& properties, std::string_view key, Value record) {
  // The null test comes first, so a value that is not a record is dropped rather than read through
  // a null pointer.
  if (record.ifRecord() != nullptr && record.ifRecord()->size() > 0) properties.set(key, std::move(record));
}

}  // namespace

void ImagePropertiesRecord::exifTag(const ExifTag& tag) {
  // GPS tags branch off before any conversion, because their keys are renamed and some of their
  // values need their own reading.
  if (tag.directory == TagDirectory::kGps) {
    setGpsEntry(gps_, tag);
    return;
  }
  Value converted = tagValue(tag.value);
  if (converted.isNothing()) return;
  (tag.directory == TagDirectory::kImage ? tiff_ : exif_).set(tag.name, std::move(converted));
}

// Repeatable datasets become the list of their values in file order, the
// others their last value.
void ImagePropertiesRecord::iptcDataset(const IptcDataset& dataset) {
  std::string_view key = iptcKey(dataset.name);
  // The search uses the translated key, so datasets whose names map to the same key share one
  // entry. The entry keeps the repeatable flag of the first one seen.
  auto found = std::find_if(iptc_.begin(), iptc_.end(), [&](const IptcEntry& e) { return e.key == key; });
  if (found == iptc_.end()) {
    iptc_.push_back({std::string(key), dataset.repeatable, {}});
    // Adding an entry may move the vector's storage and leave the old iterator invalid, so it is
    // taken anew.
    found = iptc_.end() - 1;
  }
  // Every value is kept here, even for datasets that do not repeat; build picks the last one.
  found->values.push_back(iptcValue(dataset));
}

// Call this after all tags have been received. It moves the IPTC values out of their entries,
// which is why it can run only once.
Value ImagePropertiesRecord::build(const platform::ImageFacts& facts) {
  const platform::ImageHeader& header = facts.header;
  RecordBuilder properties;
  properties.set("PixelWidth", Value::unsignedInteger(header.width));
  properties.set("PixelHeight", Value::unsignedInteger(header.height));
  // A resolution is given for both directions or not at all.
  if (header.dpiWidth && header.dpiHeight) {
    properties.set("DPIWidth", wholeOrReal(*header.dpiWidth));
    properties.set("DPIHeight", wholeOrReal(*header.dpiHeight));
  }
  // A depth of 0 means that none is known, so the key is left out.
  if (header.depth > 0) properties.set("Depth", Value::integer(header.depth));
  if (std::string_view model = colorModelName(header.colorModel); !model.empty())
    properties.set("ColorModel", Value::trustedString(model));
  if (header.hasAlpha) properties.set("HasAlpha", Value::boolean(*header.hasAlpha));
  if (facts.orientation) properties.set("Orientation", Value::integer(*facts.orientation));
  if (facts.profileName) properties.set("ProfileName", Value::string(*facts.profileName));

  setUnlessEmpty(properties, "{TIFF}", tiff_.build());
  setUnlessEmpty(properties, "{Exif}", exif_.build());
  setUnlessEmpty(properties, "{GPS}", gps_.build());
  RecordBuilder iptc(iptc_.size());
  for (IptcEntry& entry : iptc_) {
    if (entry.repeatable) {
      ListBuilder list(entry.values.size());
      for (Value& v : entry.values) list.append(std::move(v));
      iptc.set(entry.key, list.build());
    } else {
      // Taking the last value needs at least one, which holds because iptcDataset adds a value to
      // each entry right after creating it.
      iptc.set(entry.key, std::move(entry.values.back()));
    }
  }
  setUnlessEmpty(properties, "{IPTC}", iptc.build());
  if (auto [key, record] = formatRecord(header); !key.empty()) setUnlessEmpty(properties, key, std::move(record));
  return properties.build();
}

}  // namespace quorlane
