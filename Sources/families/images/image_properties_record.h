// The properties record that metadataFromImage:error: gives, made from what
// the platform layer reads from the file.
#ifndef QUORLANE_FAMILIES_IMAGES_IMAGE_PROPERTIES_RECORD_H
#define QUORLANE_FAMILIES_IMAGES_IMAGE_PROPERTIES_RECORD_H

#include <string>
#include <vector>

#include "platform/image_properties.h"
#include "quorlane/Value.h"

namespace quorlane {

// Takes the tags while the file is read, into the records "{TIFF}", "{Exif}",
// "{GPS}" and "{IPTC}"; then `build` makes the whole record.
class ImagePropertiesRecord final : public platform::TagReceiver {
 public:
  void exifTag(const platform::ExifTag& tag) override;
  void iptcDataset(const platform::IptcDataset& dataset) override;

  // PixelWidth, PixelHeight, DPIWidth, DPIHeight, Depth, ColorModel,
  // HasAlpha, Orientation and ProfileName where known, then the tags'
  // records and the format's own ("{JFIF}", "{PNG}", "{GIF}") where they are
  // not empty. Call once.
  Value build(const platform::ImageFacts& facts);

 private:
  // One IPTC dataset name: repeatable datasets keep every value.
  struct IptcEntry {
    std::string key;
    bool repeatable;
    std::vector<Value> values;
  };
  RecordBuilder tiff_, exif_, gps_;
  std::vector<IptcEntry> iptc_;
};

}  // namespace quorlane

#endif  // QUORLANE_FAMILIES_IMAGES_IMAGE_PROPERTIES_RECORD_H
