// metadataFromImage:error: on images made by ImageMagick and tagged with
// exiftool at test time, checked against what `exiftool -n -j` reads from
// the same files.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "families/images/image_properties_record.h"
#include "host_runner.h"
#include "platform/image_properties.h"
#include "quorlane/Error.h"
#include "quorlane/Json.h"
#include "quorlane/TVQFord.h"
#include "temporary_tree.h"

namespace quorlane {
namespace {

using testing::TemporaryTree;

// True only when the shell reports exit status 0. The tool's own output is thrown away, so callers
// add their own failure message. The command goes through a shell, so paths and values with spaces
// need quotes already in the string.
bool run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

// Returns the standard output of a shell command. A pipe that can't be opened gives an empty
// string and the exit status is ignored, so a failure shows up later, when the text does not
// decode as JSON.
std::string readAll(const std::string& command) {
  std::string out;
  if (std::FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[4096];
    // fread may return fewer bytes than the buffer holds, so just the n bytes read are appended.
    // Zero, at end of output or on an error, ends the loop.
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
    ::pclose(pipe);
  }
  return out;
}

// Binary mode keeps the bytes exact, which the tests that patch or cut files at fixed offsets rely
// on. A file that can't be opened gives an empty string.
std::string fileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// The value down a path of record keys, or no value.
Value at(const Value& value, std::initializer_list<std::string_view> keys) {
  // With no keys the value itself comes back. Otherwise each key replaces current with what it
  // names, so {"{TIFF}", "Make"} first steps into the {TIFF} record and then to its Make entry.
  Value current = value;
  for (std::string_view key : keys) {
    const Record* record = current.ifRecord();
    // Stepping into something that is not a record ends the walk with no value, so a missing outer
    // record and a missing inner key look the same to the tests.
    if (record == nullptr) return Value();
    current = record->find(key);
  }
  return current;
}

// NaN stands for "not a number" because it equals nothing, itself included. An EXPECT_EQ of two
// absent numbers therefore fails rather than passing by accident, and so does a NaN > 0 check.
double number(const Value& value) {
  std::optional<Number> n = value.ifNumber();
  return n ? n->doubleValue() : std::nan("");
}

// A value that is not a string becomes a visible marker, so a failed comparison with expected text
// prints the reason and the test carries on. Calls with a Message argument go to a different
// overload.
std::string text(const Value& value) {
  std::optional<std::string_view> s = value.ifString();
  return s ? std::string(*s) : std::string("<not a string>");
}

// A decimal degree with its reference letter's sign, as exiftool gives it.
double signedDegrees(const Value& gps, std::string_view key) {
  // The record keeps an unsigned angle and its hemisphere letter under two keys, such as Latitude
  // and LatitudeRef, while exiftool -n gives one signed number. 33.8688 with "S" becomes -33.8688;
  // an absent or other letter leaves the sign alone.
  double degrees = number(at(gps, {key}));
  std::string ref = text(at(gps, {std::string(key) + "Ref"}));
  return (ref == "S" || ref == "W") ? -degrees : degrees;
}

// The CRC-32 that PNG chunks carry, worked out bit by bit: start from all ones, feed each byte in
// at the low end, and complement the result.
std::uint32_t crc32(const std::string& bytes) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char byte : bytes) {
    crc ^= byte;
    // 0u - (crc & 1u) is all ones when the low bit is set and zero otherwise, so the polynomial is
    // mixed in just for a set bit. A crc of 2 becomes 1, while a crc of 1 becomes 0xEDB88320.
    for (int i = 0; i < 8; ++i) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// Overwrites four bytes in place, highest byte first, as PNG stores its integers. The string must
// already reach at + 4; it is not grown. 0x7FFFFFFF is written as 7F FF FF FF.
void putBigEndian32(std::string& bytes, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>((v >> (24 - 8 * i)) & 0xFF);
}

// Pasted unchanged into a shell command, hence the single quotes around values with spaces. The #
// in Orientation#=6 makes exiftool take 6 as the raw number instead of a description. Latitude is
// given as a positive number with S, so the sign has to come from the reference letter.
const char* const kExifTags =
    "-Make=Acme -Model='Field Z1' -Orientation#=6 -Artist='Ann Example' -Copyright='(c) Ann' "
    "-DateTimeOriginal='2021:03:04 05:06:07' -CreateDate='2021:03:04 05:06:08' -ModifyDate='2022:01:02 03:04:05' "
    "-ExposureTime=1/250 -FNumber=2.8 -ISO=200 -FocalLength=35 -LensModel='Prime 35' "
    "-UserComment='A tagged picture' "
    "-GPSLatitude=33.8688 -GPSLatitudeRef=S -GPSLongitude=151.2093 -GPSLongitudeRef=E "
    "-GPSAltitude=58.5 -GPSAltitudeRef=0 -GPSDateStamp=2021:03:04 -GPSTimeStamp=05:06:07";
// Giving Keywords twice stores two datasets, which the IPTC test expects back as a two-item list
// in this order.
const char* const kIptcTags = "-IPTC:Keywords=harbour -IPTC:Keywords=bridge -IPTC:City=Sydney -IPTC:ObjectName=Harbour";

// Holds one folder of images and exiftool's reading of them, both made once for the whole suite
// because starting the tools is slow. Tests read the shared images and write their damaged copies
// under other names, for which exiftool_ has no entry.
class ImageMetadataTest : public ::testing::Test {
 protected:
  // The order matters: images are made, then tagged, and exiftool reads the folder last. A file
  // added or tagged after that read would have no peer values, or stale ones.
  static void SetUpTestSuite() {
    tree_ = new TemporaryTree();
    // `coder` forces ImageMagick's output form ("PNG32:" for 8-bit RGBA).
    auto make = [](const std::string& name, const std::string& convertArgs, const std::string& coder = "") {
      // The coder prefix goes inside the quotes with the path, giving 'PNG32:/…/alpha.png'. A
      // failed convert is recorded but the path is still returned, so the other images get made; a
      // fatal ASSERT can't be used in a lambda that returns a value.
      std::string path = tree_->path(name);
      if (!run("convert " + convertArgs + " '" + coder + path + "'")) ADD_FAILURE() << "convert failed for " << name;
      return path;
    };
    // Without -overwrite_original, exiftool would leave a backup beside each tagged file, and the
    // folder listing below would pick those up as well.
    auto tag = [](const std::string& path, const std::string& tags) {
      if (!run("exiftool -q -overwrite_original " + tags + " '" + path + "'"))
        ADD_FAILURE() << "exiftool failed for " << path;
    };
    for (const char* format : {"jpg", "png", "tif", "webp", "heic"}) {
      std::string path = make(std::string("tagged.") + format, "-size 120x80 gradient:red-blue");
      tag(path, kExifTags);
    }
    // Only the JPEG and the TIFF get IPTC data, in a second pass that leaves the Exif tags in
    // place. The IPTC test loops over just these two.
    tag(tree_->path("tagged.jpg"), kIptcTags);
    tag(tree_->path("tagged.tif"), kIptcTags);
    // From here on the images vary one header fact at a time, such as grey, CMYK, alpha, density
    // or no metadata, so a wrong reading points at one cause.
    make("plain.gif", "-size 90x60 gradient:red-blue");
    make("transparent.gif", "-size 20x10 xc:none");
    make("gray.png", "-size 30x20 gradient: -colorspace Gray -depth 8");
    make("alpha.png", "-size 30x20 xc:'rgba(255,0,0,0.5)'", "PNG32:");
    make("alpha.webp", "-size 30x20 xc:'rgba(255,0,0,0.5)'");
    make("alpha.tif", "-size 30x20 xc:'rgba(255,0,0,0.5)'");
    make("gray.jpg", "-size 30x20 gradient: -colorspace Gray");
    make("cmyk.jpg", "-size 30x20 gradient:red-blue -colorspace CMYK");
    make("dense.jpg", "-size 30x20 xc:red -units PixelsPerInch -density 300");
    make("dense.png", "-size 30x20 xc:red -units PixelsPerInch -density 300");
    // -strip removes profiles and comments, leaving a JPEG to show what is reported when just the
    // header speaks. The failure test also patches a copy of it.
    make("bare.jpg", "-size 30x20 xc:red -strip");
    // IPTC text in Latin-1, as older software wrote it, with no character set
    // named; Exif text in UTF-8.
    tag(make("latin1.jpg", "-size 30x20 xc:red"),
        "-charset iptc=Latin -IPTC:City=Z\xC3\xBCrich -Artist='Bj\xC3\xB6rk'");
    // Made only where the profile is installed. The profile name test skips itself on the same
    // condition, so the two checks must stay alike.
    if (std::filesystem::exists(kProfile)) make("profiled.jpg", std::string("-size 30x20 xc:red -profile ") + kProfile);

    // All paths go into one exiftool command, which starts the tool once rather than once per
    // image. Each is quoted for the shell.
    std::string files;
    for (const auto& entry : std::filesystem::directory_iterator(tree_->root()))
      files += " '" + entry.path().string() + "'";
    // -j prints a JSON array with one object per file, and -n gives raw numbers, such as 6 for an
    // orientation, instead of descriptions.
    json::DecodeResult decoded = json::decode(readAll("exiftool -n -j" + files));
    // Failed tools or broken output end the setup here with exiftool_ empty. Tests still run, but
    // their peer() calls then find no values.
    if (!decoded.ok() || !decoded.value.isList()) {
      ADD_FAILURE() << "exiftool gave no JSON";
      return;
    }
    // SourceFile is the full path, so records are filed under the bare file name, which is what
    // peer() is called with.
    for (const Value& record : *decoded.value.ifList())
      exiftool_[std::filesystem::path(text(at(record, {"SourceFile"}))).filename().string()] = record;
  }
  // Runs after the last test of the suite. The pointer is cleared so that no deleted tree is left
  // reachable through it.
  static void TearDownTestSuite() {
    delete tree_;
    tree_ = nullptr;
  }

  // Calls the operation under test on an image in the shared folder. Without an error argument it
  // passes a null slot, so many tests also exercise that form.
  static Value read(const std::string& name, Error* error = nullptr) {
    return TVQFord::metadataFromImage_error(Value::string(tree_->path(name)), error);
  }
  // operator[] adds an empty entry for an unknown name, so a file exiftool never saw gives no
  // value instead of an exception. It can also change the map, so unlike read() this must not be
  // called from several threads at once.
  static Value peer(const std::string& name, std::string_view key) { return at(exiftool_[name], {key}); }

  // An sRGB profile from libgs-common (in ./dev's packages).
  static constexpr const char* kProfile = "/usr/share/color/icc/ghostscript/srgb.icc";
  static TemporaryTree* tree_;
  static std::map<std::string, Value> exiftool_;
};

TemporaryTree* ImageMetadataTest::tree_ = nullptr;
std::map<std::string, Value> ImageMetadataTest::exiftool_;

// Every format: pixel size, orientation, camera, dates and GPS position as
// exiftool reads them from the same file.
TEST_F(ImageMetadataTest, TaggedImagesAgreeWithExiftool) {
  // The loop variable is the trace, so a failure names the format it came from. All five files
  // carry the same kExifTags, which lets one set of checks serve them all.
  for (std::string name : {"tagged.jpg", "tagged.png", "tagged.tif", "tagged.webp", "tagged.heic"}) {
    SCOPED_TRACE(name);
    Error error;
    Value properties = read(name, &error);
    ASSERT_TRUE(properties.isRecord()) << error.localizedDescription();
    EXPECT_EQ(number(at(properties, {"PixelWidth"})), number(peer(name, "ImageWidth")));
    EXPECT_EQ(number(at(properties, {"PixelHeight"})), number(peer(name, "ImageHeight")));
    // Besides agreeing with exiftool, the width must be the 120 asked of convert, which ties both
    // readers to a known number.
    EXPECT_EQ(number(at(properties, {"PixelWidth"})), 120);
    EXPECT_EQ(number(at(properties, {"Orientation"})), number(peer(name, "Orientation")));
    // Orientation appears twice, at the top level and inside {TIFF}; both are checked, this one
    // against the 6 in kExifTags.
    EXPECT_EQ(number(at(properties, {"{TIFF}", "Orientation"})), 6);
    EXPECT_EQ(text(at(properties, {"{TIFF}", "Make"})), text(peer(name, "Make")));
    EXPECT_EQ(text(at(properties, {"{TIFF}", "Model"})), text(peer(name, "Model")));
    EXPECT_EQ(text(at(properties, {"{TIFF}", "Artist"})), text(peer(name, "Artist")));
    EXPECT_EQ(text(at(properties, {"{TIFF}", "Copyright"})), text(peer(name, "Copyright")));
    // The two sides name some tags differently: DateTime is exiftool's ModifyDate,
    // DateTimeDigitized its CreateDate, and ISOSpeedRatings its ISO.
    EXPECT_EQ(text(at(properties, {"{TIFF}", "DateTime"})), text(peer(name, "ModifyDate")));
    EXPECT_EQ(text(at(properties, {"{Exif}", "DateTimeOriginal"})), text(peer(name, "DateTimeOriginal")));
    EXPECT_EQ(text(at(properties, {"{Exif}", "DateTimeDigitized"})), text(peer(name, "CreateDate")));
    EXPECT_DOUBLE_EQ(number(at(properties, {"{Exif}", "ExposureTime"})), number(peer(name, "ExposureTime")));
    EXPECT_DOUBLE_EQ(number(at(properties, {"{Exif}", "FNumber"})), number(peer(name, "FNumber")));
    EXPECT_DOUBLE_EQ(number(at(properties, {"{Exif}", "FocalLength"})), number(peer(name, "FocalLength")));
    EXPECT_EQ(number(at(properties, {"{Exif}", "ISOSpeedRatings"})), number(peer(name, "ISO")));
    EXPECT_EQ(text(at(properties, {"{Exif}", "LensModel"})), text(peer(name, "LensModel")));
    EXPECT_EQ(text(at(properties, {"{Exif}", "UserComment"})), text(peer(name, "UserComment")));
    EXPECT_EQ(text(at(properties, {"{Exif}", "ExifVersion"})), text(peer(name, "ExifVersion")));

    Value gps = at(properties, {"{GPS}"});
    ASSERT_TRUE(gps.isRecord());
    // Exif holds an angle as degrees, minutes and seconds in fractions, so both sides do their own
    // floating-point sum. The small tolerance allows for differences in the last digits.
    EXPECT_NEAR(signedDegrees(gps, "Latitude"), number(peer(name, "GPSLatitude")), 1e-9);
    EXPECT_NEAR(signedDegrees(gps, "Longitude"), number(peer(name, "GPSLongitude")), 1e-9);
    EXPECT_LT(signedDegrees(gps, "Latitude"), 0);  // south
    EXPECT_DOUBLE_EQ(number(at(gps, {"Altitude"})), number(peer(name, "GPSAltitude")));
    EXPECT_EQ(number(at(gps, {"AltitudeRef"})), number(peer(name, "GPSAltitudeRef")));
    EXPECT_EQ(text(at(gps, {"DateStamp"})), text(peer(name, "GPSDateStamp")));
    EXPECT_EQ(text(at(gps, {"TimeStamp"})), text(peer(name, "GPSTimeStamp")));
  }
}

TEST_F(ImageMetadataTest, IptcDatasetsUnderTheirNamesRepeatableOnesAsLists) {
  for (std::string name : {"tagged.jpg", "tagged.tif"}) {
    SCOPED_TRACE(name);
    Value iptc = at(read(name), {"{IPTC}"});
    ASSERT_TRUE(iptc.isRecord());
    // Compared as a whole value, so the type, the length and the order of the list all count. The
    // next check pins the same list to the words in kIptcTags.
    EXPECT_EQ(at(iptc, {"Keywords"}), peer(name, "Keywords"));
    EXPECT_EQ(at(iptc, {"Keywords"}), makeList({Value::string("harbour"), Value::string("bridge")}));
    EXPECT_EQ(text(at(iptc, {"City"})), text(peer(name, "City")));
    EXPECT_EQ(text(at(iptc, {"ObjectName"})), text(peer(name, "ObjectName")));
  }
}

TEST_F(ImageMetadataTest, TextInLatin1OrUtf8ReadsAsTheSameCharacters) {
  Value properties = read("latin1.jpg");
  EXPECT_EQ(text(at(properties, {"{IPTC}", "City"})), text(peer("latin1.jpg", "City")));
  // The ü is the single byte FC in Latin-1 and C3 BC in UTF-8, so this passes only if the IPTC
  // text was converted. The Artist below is UTF-8 in the file already and must not be converted a
  // second time.
  EXPECT_EQ(text(at(properties, {"{IPTC}", "City"})), "Z\xC3\xBCrich");
  EXPECT_EQ(text(at(properties, {"{TIFF}", "Artist"})), text(peer("latin1.jpg", "Artist")));
}

// Depth, colour model and alpha come from each format's own header.
TEST_F(ImageMetadataTest, DepthColourModelAndAlphaFromTheHeader) {
  struct Case {
    std::string name;
    double depth;
    std::string colorModel;
    bool hasAlpha;
  };
  // The 16-bit rows are PNG and TIFF files made without a forced depth. gray.png asks for -depth 8
  // and alpha.png for PNG32, which is why those two read as 8.
  const Case cases[] = {
      {"tagged.jpg", 8, "RGB", false},     {"gray.jpg", 8, "Gray", false},   {"cmyk.jpg", 8, "CMYK", false},
      {"tagged.png", 16, "RGB", false},    {"gray.png", 8, "Gray", false},   {"alpha.png", 8, "RGB", true},
      {"tagged.tif", 16, "RGB", false},    {"alpha.tif", 16, "RGB", true},   {"tagged.webp", 8, "RGB", false},
      {"alpha.webp", 8, "RGB", true},      {"tagged.heic", 8, "RGB", false}, {"plain.gif", 8, "RGB", false},
      {"transparent.gif", 8, "RGB", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Value properties = read(c.name);
    ASSERT_TRUE(properties.isRecord());
    EXPECT_EQ(number(at(properties, {"Depth"})), c.depth);
    EXPECT_EQ(text(at(properties, {"ColorModel"})), c.colorModel);
    // An opaque image is expected to say false outright, not to leave the key out.
    EXPECT_EQ(at(properties, {"HasAlpha"}), Value::boolean(c.hasAlpha));
    EXPECT_EQ(number(at(properties, {"PixelWidth"})), number(peer(c.name, "ImageWidth")));
    EXPECT_EQ(number(at(properties, {"PixelHeight"})), number(peer(c.name, "ImageHeight")));
  }
  // The same facts as exiftool reads them, where it names them.
  EXPECT_EQ(number(peer("gray.jpg", "ColorComponents")), 1);
  // One component is grey and four are CMYK, which backs the ColorModel column of the table with
  // an outside reading.
  EXPECT_EQ(number(peer("cmyk.jpg", "ColorComponents")), 4);
  EXPECT_EQ(number(at(read("gray.png"), {"Depth"})), number(peer("gray.png", "BitDepth")));
  EXPECT_EQ(number(at(read("tagged.png"), {"Depth"})), number(peer("tagged.png", "BitDepth")));
  // PNG colour type 6 is RGB with an alpha channel, which confirms that alpha.png really was
  // written with one.
  EXPECT_EQ(number(peer("alpha.png", "ColorType")), 6);
  EXPECT_EQ(number(at(read("tagged.heic"), {"Depth"})), number(peer("tagged.heic", "BitDepthLuma")));
  // Seeing a transparent colour here shows that the GIF has one, so HasAlpha true in the table is
  // not a guess.
  EXPECT_FALSE(peer("transparent.gif", "TransparentColor").isNothing());
}

TEST_F(ImageMetadataTest, ResolutionFromJfifAndPhysicalChunk) {
  Value jpeg = read("dense.jpg");
  EXPECT_EQ(number(at(jpeg, {"DPIWidth"})), number(peer("dense.jpg", "XResolution")));
  EXPECT_EQ(number(at(jpeg, {"DPIHeight"})), 300);
  EXPECT_EQ(number(at(jpeg, {"{JFIF}", "XDensity"})), 300);
  // The unit is compared as the raw JFIF number, which -n makes exiftool print too.
  EXPECT_EQ(number(at(jpeg, {"{JFIF}", "DensityUnit"})), number(peer("dense.jpg", "ResolutionUnit")));

  Value png = read("dense.png");
  double perMetre = number(peer("dense.png", "PixelsPerUnitX"));
  EXPECT_EQ(number(at(png, {"{PNG}", "XPixelsPerMeter"})), perMetre);
  // 0.0127 is half of 0.0254, so the answer may be off by as much as half a pixel per metre, the
  // rounding already in the file. 11811 * 0.0254 is 299.9994, and 300 lies within that.
  EXPECT_NEAR(number(at(png, {"DPIWidth"})), perMetre * 0.0254, 0.0127);
  EXPECT_EQ(number(at(png, {"DPIWidth"})), 300);  // 11811 per metre is 300 per inch, whole

  // No resolution with a unit anywhere: none is made up.
  EXPECT_TRUE(at(read("bare.jpg"), {"DPIWidth"}).isNothing());
}

TEST_F(ImageMetadataTest, ImageWithoutMetadataGivesOnlyWhatItsHeaderSays) {
  Value properties = read("bare.jpg");
  ASSERT_TRUE(properties.isRecord());
  EXPECT_EQ(number(at(properties, {"PixelWidth"})), 30);
  EXPECT_EQ(number(at(properties, {"PixelHeight"})), 20);
  // Checks the input first: exiftool finds no Make either, so the missing records below say
  // something about the reader and not about leftover tags.
  EXPECT_TRUE(peer("bare.jpg", "Make").isNothing());
  // Absent facts must have no key at all, so a script can test for a record such as {GPS} by its
  // presence.
  for (std::string_view key : {"{Exif}", "{TIFF}", "{GPS}", "{IPTC}", "Orientation", "ProfileName"})
    EXPECT_TRUE(at(properties, {key}).isNothing()) << key;
  Value gif = read("plain.gif");
  EXPECT_EQ(number(at(gif, {"PixelWidth"})), 90);
  EXPECT_TRUE(at(gif, {"{Exif}"}).isNothing());
}

TEST_F(ImageMetadataTest, ProfileNameIsTheProfilesDescription) {
  // Without the profile file the fixture made no profiled.jpg, so there is nothing to read.
  if (!std::filesystem::exists(kProfile)) GTEST_SKIP() << "no ICC profile on this machine";
  EXPECT_EQ(text(at(read("profiled.jpg"), {"ProfileName"})), text(peer("profiled.jpg", "ProfileDescription")));
}

TEST_F(ImageMetadataTest, EveryFileReferenceThatUrlFromTakes) {
  std::string path = tree_->path("tagged.jpg");
  // The plain path string sets the expected record. A file URL, and the same URL after fordOut,
  // must then give an equal record.
  Value expected = read("tagged.jpg");
  EXPECT_EQ(TVQFord::metadataFromImage_error(Url::fileUrlWithPath(path), nullptr), expected);
  EXPECT_EQ(TVQFord::metadataFromImage_error(TVQFord::fordOut(Url::fileUrlWithPath(path)), nullptr), expected);
}

// The three failures, in the order they are tested.
TEST_F(ImageMetadataTest, FailuresGiveTheirMessages) {
  std::string tagged = fileBytes(tree_->path("tagged.jpg"));
  std::string png = fileBytes(tree_->path("gray.png"));
  // A PNG whose header claims 2^31-1 by 2^31-1 pixels, its checksum intact.
  std::string huge = png;
  // After the 8-byte signature and the 4-byte chunk length, the IHDR type is at 12, the width at
  // 16 and the height at 20.
  putBigEndian32(huge, 16, 0x7FFFFFFF);
  putBigEndian32(huge, 20, 0x7FFFFFFF);
  // The checksum covers the 4 type bytes and 13 data bytes, 12 to 28, and is stored at 29. It must
  // be worked out after both sizes are written, or the file would be refused for its checksum and
  // not for its size.
  putBigEndian32(huge, 29, crc32(huge.substr(12, 17)));
  // A JPEG whose frame header claims no columns.
  std::string noColumns = fileBytes(tree_->path("bare.jpg"));
  // FF C0 opens a baseline frame header. Two length bytes, one precision byte and two height bytes
  // follow, which puts the width at offsets 7 and 8.
  std::size_t frame = noColumns.find("\xFF\xC0");
  // Must stop the test here: npos + 7 wraps round to 6, so going on would overwrite bytes near the
  // start of the file.
  ASSERT_NE(frame, std::string::npos);
  noColumns[frame + 7] = noColumns[frame + 8] = 0;

  // Opening a FIFO for reading normally waits for a writer, and none comes. The case passes only
  // if the operation returns without waiting.
  std::string fifo = tree_->path("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

  struct Case {
    std::string what;
    Value argument;
    Message message;
  };
  // Building the table also writes the test files. The rows run in three groups: arguments that
  // name no local file, things that exist but are not images, and recognised images whose
  // properties can't be read.
  const Case cases[] = {
      {"missing path", Value::string(tree_->path("missing.jpg")), Message::kNoSuchFile},
      {"path through a file", Value::string(tree_->path("tagged.jpg/inside")), Message::kNoSuchFile},
      // A zero byte does not end the path: these name no file, not tagged.jpg.
      {"URL with a zero byte", Url::withString("file://" + tree_->path("tagged.jpg") + "%00.txt"),
       Message::kNoSuchFile},
      {"path with a zero byte", Value::string(tree_->path("tagged.jpg") + std::string("\0.txt", 5)),
       Message::kNoSuchFile},
      {"number", Value::integer(3), Message::kNoSuchFile},
      {"list", makeList({Value::string(tree_->path("tagged.jpg"))}), Message::kNoSuchFile},
      {"web URL", Url::withString("https://example.com/a.jpg"), Message::kNoSuchFile},
      {"text file", Value::string(tree_->file("notes.txt", "just some words\n")), Message::kImageUnreadable},
      {"empty file", Value::string(tree_->file("empty.jpg", "")), Message::kImageUnreadable},
      {"folder", Value::string(tree_->folder("pictures.jpg")), Message::kImageUnreadable},
      {"FIFO", Value::string(fifo), Message::kImageUnreadable},
      {"JPEG cut in its Exif segment", Value::string(tree_->file("cut.jpg", tagged.substr(0, 300))),
       Message::kNoMetadata},
      {"PNG with enormous dimensions", Value::string(tree_->file("huge.png", huge)), Message::kNoMetadata},
      {"JPEG with no columns", Value::string(tree_->file("nocolumns.jpg", noColumns)), Message::kNoMetadata},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Error error;
    EXPECT_TRUE(TVQFord::metadataFromImage_error(c.argument, &error).isNothing());
    ASSERT_TRUE(error.isSet());
    EXPECT_EQ(error.localizedDescription(), text(c.message));
    // The same failure with no slot must still return nothing, without needing a place to put the
    // error.
    EXPECT_TRUE(TVQFord::metadataFromImage_error(c.argument, nullptr).isNothing());
  }
  // Pins the wording itself, since the comparison above would follow a change of text. The host
  // test searches its output for this sentence.
  EXPECT_EQ(text(Message::kNoSuchFile), "No such file found.");

  // Success leaves an earlier error in the slot alone.
  Error earlier(Message::kEmptyList);
  EXPECT_TRUE(read("tagged.jpg", &earlier).isRecord());
  EXPECT_EQ(earlier.message(), Message::kEmptyList);
}

// A JPEG cut inside its compressed data still has all its headers: they are
// reported, as exiftool reports them.
TEST_F(ImageMetadataTest, JpegCutInItsImageDataKeepsItsHeaders) {
  std::string bytes = fileBytes(tree_->path("tagged.jpg"));
  std::size_t scan = bytes.find("\xFF\xDA");
  ASSERT_NE(scan, std::string::npos);
  // FF DA starts the compressed data, and half of what follows it is kept. In a 1000-byte file
  // with the marker at 600, the first 800 bytes stay.
  std::string cut = tree_->file("cut-in-data.jpg", bytes.substr(0, scan + (bytes.size() - scan) / 2));
  Value properties = TVQFord::metadataFromImage_error(Value::string(cut), nullptr);
  ASSERT_TRUE(properties.isRecord());
  EXPECT_EQ(at(properties, {"{TIFF}"}), at(read("tagged.jpg"), {"{TIFF}"}));
  EXPECT_EQ(number(at(properties, {"PixelWidth"})), 120);
}

// Cut or damaged at many places, every format gives a record or one of the
// three errors: never a crash or a hang.
TEST_F(ImageMetadataTest, DamagedFilesNeverCrash) {
  for (std::string name :
       {"tagged.jpg", "tagged.png", "tagged.tif", "tagged.webp", "tagged.heic", "plain.gif", "alpha.png"}) {
    SCOPED_TRACE(name);
    std::string bytes = fileBytes(tree_->path(name));
    std::string damaged = tree_->path("damaged-" + name);
    // Spreads the damage over at least 150 places in larger files. Below 300 bytes the step is 1,
    // so each byte gets its turn, and max keeps the step from being 0, which would loop for ever.
    std::size_t step = std::max<std::size_t>(1, bytes.size() / 150);
    for (std::size_t at = 0; at < bytes.size(); at += step) {
      for (int variant = 0; variant < 3; ++variant) {
        // Variant 0 cuts the file before this byte, which at position 0 leaves an empty file. The
        // other two keep the full contents and damage them below.
        std::string copy = variant == 0 ? bytes.substr(0, at) : bytes;
        if (variant == 1) copy[at] = static_cast<char>(copy[at] ^ 0xFF);
        // Plants a huge count or offset for formats that store the low byte first, where these
        // bytes read as 0x7FFFFFFF. Fewer than four bytes may remain, and then the file grows by
        // up to three.
        if (variant == 2) copy.replace(at, std::min<std::size_t>(4, copy.size() - at), "\xFF\xFF\xFF\x7F");
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before the operation opens the file.
        std::ofstream(damaged, std::ios::binary | std::ios::trunc) << copy;
        Error error;
        Value result = TVQFord::metadataFromImage_error(Value::string(damaged), &error);
        if (result.isNothing()) {
          ASSERT_TRUE(error.isSet());
          // Only two messages are accepted, because the file has just been written and so does
          // exist.
          EXPECT_TRUE(error.message() == Message::kImageUnreadable || error.message() == Message::kNoMetadata)
              << "at " << at << " variant " << variant;
        } else {
          // The loop variable at hides the helper function, hence the qualified name. A record
          // without PixelWidth gives NaN, which is not above 0, so it fails too.
          EXPECT_GT(number(::quorlane::at(result, {"PixelWidth"})), 0) << "at " << at << " variant " << variant;
        }
      }
    }
  }
}

TEST_F(ImageMetadataTest, CallsFromManyThreadsAgree) {
  const std::vector<std::string> names = {"tagged.jpg",  "tagged.png",  "tagged.tif",
                                          "tagged.webp", "tagged.heic", "plain.gif"};
  std::vector<Value> expected;
  // Read on one thread before the others start, so the parallel results are held against
  // undisturbed ones.
  for (const std::string& name : names) expected.push_back(read(name));
  std::vector<std::thread> threads;
  // Each thread counts in its own element, so no lock is needed, and the counts are read only
  // after all threads are joined.
  std::vector<int> mismatches(8, 0);
  for (int t = 0; t < 8; ++t) {
    // t is captured by value because the loop goes on changing it while the threads run.
    threads.emplace_back([&, t] {
      for (int round = 0; round < 20; ++round)
        for (std::size_t i = 0; i < names.size(); ++i)
          if (!(read(names[i]) == expected[i])) ++mismatches[t];
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < 8; ++t) EXPECT_EQ(mismatches[t], 0) << "thread " << t;
}

TEST_F(ImageMetadataTest, HostPrintsTheRecordOrTheError) {
  // The host takes its arguments as JSON, so the path is wrapped in double quotes to make it a
  // JSON string.
  testing::HostResult ok = testing::runHost({"metadataFromImage:error:", "\"" + tree_->path("tagged.jpg") + "\""});
  EXPECT_EQ(ok.status, 0);
  json::DecodeResult decoded = json::decode(ok.out);
  ASSERT_TRUE(decoded.ok()) << ok.out;
  EXPECT_EQ(text(at(decoded.value, {"{TIFF}", "Model"})), "Field Z1");

  testing::HostResult missing =
      testing::runHost({"metadataFromImage:error:", "\"" + tree_->path("nothing.jpg") + "\""});
  // A failure shows as status 1, with the message in the same output that otherwise holds the
  // record.
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.out.find("No such file found."), std::string::npos) << missing.out;
}

// --- the record made from what the readers found -------------------------------
// Facts that files made with ImageMagick and exiftool rarely hold (fractions
// over 0, text that is not UTF-8, blobs), checked on the record's JSON so
// that a real 6.0 and an integer 6 differ.

using platform::TagDirectory;

// A tag with storage of its own, lent to the record as the reader lends one.
struct Tag {
  // kind decides which of the two stores below counts: text for kText, numbers for kNumbers,
  // neither for kNone. numbers can mix integers, fractions and floating-point values.
  TagDirectory directory = TagDirectory::kExif;
  std::string name;
  platform::TagValue::Kind kind = platform::TagValue::Kind::kNone;
  std::string text;
  std::vector<platform::TagNumber> numbers;

  // The result is a loan from this Tag, so the Tag has to outlive its use.
  platform::ExifTag lend() const { return {directory, name, {kind, text, numbers}}; }
};

Tag textTag(TagDirectory directory, std::string name, std::string text) {
  return {directory, std::move(name), platform::TagValue::Kind::kText, std::move(text), {}};
}
Tag numberTag(TagDirectory directory, std::string name, std::vector<platform::TagNumber> numbers) {
  return {directory, std::move(name), platform::TagValue::Kind::kNumbers, "", std::move(numbers)};
}
// Stands for a tag that is present but whose value the reader could not make out.
Tag emptyTag(TagDirectory directory, std::string name) {
  return {directory, std::move(name), platform::TagValue::Kind::kNone, "", {}};
}

// Takes any denominator, 0 included, since several cases depend on fractions that have no value.
platform::Fraction fraction(std::int64_t numerator, std::int64_t denominator) { return {numerator, denominator}; }

// text is used for kText and kDigits, number for kNumber. repeatable marks the datasets that are
// gathered into a list.
struct Dataset {
  std::string name;
  bool repeatable = false;
  platform::IptcDataset::Kind kind = platform::IptcDataset::Kind::kText;
  std::string text;
  std::int64_t number = 0;
};

// The least an image can say, which prints as {"PixelWidth":3,"PixelHeight":2}. Anything beyond
// that in an expected string comes from the case itself.
platform::ImageFacts smallImage() {
  platform::ImageFacts facts;
  facts.header.width = 3;
  facts.header.height = 2;
  return facts;
}

// Feeds a fresh record in the order given, tags before datasets, then builds it, so no call sees
// another's entries. The caller's vectors outlive build(), so whatever the tags lend stays valid
// throughout.
Value recordOf(const platform::ImageFacts& facts, const std::vector<Tag>& tags = {},
               const std::vector<Dataset>& datasets = {}) {
  ImagePropertiesRecord record;
  for (const Tag& tag : tags) record.exifTag(tag.lend());
  for (const Dataset& d : datasets) record.iptcDataset({d.name, d.repeatable, d.kind, d.text, d.number});
  return record.build(facts);
}

// The text form also pins key order and the difference between 35 and 35.0, which comparing single
// values would not show.
std::string jsonOf(const platform::ImageFacts& facts, const std::vector<Tag>& tags = {},
                   const std::vector<Dataset>& datasets = {}) {
  return json::encode(recordOf(facts, tags, datasets));
}

TEST(ImagePropertiesRecord, TagValuesTakeTheKindsScriptsRead) {
  auto exif = TagDirectory::kExif;
  struct Case {
    std::string what;
    Tag tag;
    std::string json;  // the entry in "{Exif}"; empty when the tag is left out
  };
  // In the first row the 12 bytes are cut at the NUL to 7, and the blank, return and newline are
  // then dropped, leaving "Acme". 35/1 prints as 35.0 because a fraction is a real even when it
  // comes out whole.
  const Case cases[] = {
      {"text ends at its first NUL, without trailing blanks", textTag(exif, "Tag", std::string("Acme \r\n\0junk", 12)),
       R"("Acme")"},
      {"text that is not UTF-8 reads as Latin-1", textTag(exif, "Tag", "Z\xFCrich"), "\"Z\xC3\xBCrich\""},
      {"UTF-8 text stays as it is", textTag(exif, "Tag", "Z\xC3\xBCrich"), "\"Z\xC3\xBCrich\""},
      {"one integer", numberTag(exif, "Tag", {std::int64_t{200}}), "200"},
      {"one fraction is a real", numberTag(exif, "Tag", {fraction(7, 2)}), "3.5"},
      {"a whole fraction is still a real", numberTag(exif, "Tag", {fraction(35, 1)}), "35.0"},
      {"a negative fraction", numberTag(exif, "Tag", {fraction(-7, 10)}), "-0.7"},
      {"a floating-point number", numberTag(exif, "Tag", {0.5}), "0.5"},
      {"several numbers are a list", numberTag(exif, "Tag", {std::int64_t{1}, fraction(1, 4), 2.5}), "[1,0.25,2.5]"},
      {"a fraction over 0 leaves the tag out", numberTag(exif, "Tag", {fraction(1, 0)}), ""},
      {"one fraction over 0 among several leaves the tag out",
       numberTag(exif, "Tag", {std::int64_t{1}, fraction(0, 0)}), ""},
      {"nothing to read leaves the tag out", emptyTag(exif, "Tag"), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string expected = R"({"PixelWidth":3,"PixelHeight":2)";
    // A tag that is left out takes its record with it: no empty {Exif} is expected.
    if (!c.json.empty()) expected += R"(,"{Exif}":{"Tag":)" + c.json + "}";
    EXPECT_EQ(jsonOf(smallImage(), {c.tag}), expected + "}");
    // readable() must give the same verdict as the record, so it has to be false exactly where the
    // tag is left out.
    EXPECT_EQ(c.tag.lend().value.readable(), !c.json.empty());
  }
}

TEST(ImagePropertiesRecord, DirectoriesGoToTheirOwnRecords) {
  auto image = TagDirectory::kImage, gps = TagDirectory::kGps;
  // Both destination positions should vanish, one for its minutes of 30/0 and the other for
  // holding an integer. The longitude survives its 1/0 because that is a fourth number: 151 +
  // 12/60 gives 151.2.
  const std::vector<Tag> tags = {
      textTag(image, "Make", "Acme"), numberTag(TagDirectory::kExif, "ExposureTime", {fraction(1, 250)}),
      emptyTag(gps, "GPSVersionID"),  // unreadable, yet kept as null
      textTag(gps, "GPSLatitudeRef", "S"),
      numberTag(gps, "GPSLatitude", {fraction(33, 1), fraction(52, 1), fraction(752, 100)}),
      // Only degrees, minutes and seconds count.
      numberTag(gps, "GPSLongitude", {fraction(151, 1), fraction(12, 1), fraction(0, 1), fraction(1, 0)}),
      numberTag(gps, "GPSDestLatitude", {fraction(10, 1), fraction(30, 0), fraction(0, 1)}),
      numberTag(gps, "GPSDestLongitude", {std::int64_t{20}}),  // not fractions
      numberTag(gps, "GPSTimeStamp", {fraction(5, 1), fraction(6, 1), fraction(725, 100)}),
      numberTag(gps, "GPSAltitudeRef", {std::int64_t{0}}), emptyTag(image, "Model"),
      textTag(image, "Make", "Later"),  // the later value wins, in the first place
  };
  Value latitude = at(recordOf(smallImage(), tags), {"{GPS}", "Latitude"});
  // 752/100 is 7.52 seconds. The value is checked as a number here, and its own encoding is then
  // spliced into the expected JSON, so its long decimals need not be spelled out.
  EXPECT_DOUBLE_EQ(number(latitude), 33 + 52 / 60.0 + 7.52 / 3600);
  // GPS keys lose their prefix, except that GPSVersionID becomes GPSVersion. An unreadable version
  // stays as null, while the equally unreadable Model is dropped. 725/100 seconds end the time as
  // 07.25.
  EXPECT_EQ(jsonOf(smallImage(), tags),
            R"({"PixelWidth":3,"PixelHeight":2,"{TIFF}":{"Make":"Later"},"{Exif}":{"ExposureTime":0.004},)"
            R"("{GPS}":{"GPSVersion":null,"LatitudeRef":"S","Latitude":)" +
                json::encode(latitude) + R"(,"Longitude":151.2,"TimeStamp":"05:06:07.25","AltitudeRef":0}})");

  // Whole seconds print as two digits with no decimal part.
  Tag wholeSeconds = numberTag(gps, "GPSTimeStamp", {fraction(23, 1), fraction(59, 1), fraction(0, 1)});
  EXPECT_EQ(text(at(recordOf(smallImage(), {wholeSeconds}), {"{GPS}", "TimeStamp"})), "23:59:00");
  // Two numbers are not enough for a time. With its one entry gone, the {GPS} record is left out
  // as well.
  Tag noSeconds = numberTag(gps, "GPSTimeStamp", {fraction(23, 1), fraction(59, 1)});
  EXPECT_TRUE(at(recordOf(smallImage(), {noSeconds}), {"{GPS}"}).isNothing());
}

TEST(ImagePropertiesRecord, IptcDatasetsUnderTheirScriptNames) {
  using Kind = platform::IptcDataset::Kind;
  // A key keeps the place where it first appears: the second City replaces the value there, and
  // the second Keywords joins the first list. Text is cut at a NUL and trimmed, but kDigits keeps
  // its trailing blank.
  const std::vector<Dataset> datasets = {
      {"Keywords", true, Kind::kText, "harbour"},
      {"City", false, Kind::kText, "Sydney"},
      {"Caption", false, Kind::kText, std::string("A caption \0tail", 15)},
      {"Keywords", true, Kind::kText, "bridge "},
      {"City", false, Kind::kText, "Z\xFCrich"},           // not repeatable: the last one stands
      {"DateCreated", false, Kind::kDigits, "20210304 "},  // as the file holds it
      {"Urgency", false, Kind::kNumber, "", 5},
      {"SuppCategory", true, Kind::kText, "a"},
  };
  // Two datasets change name on the way out, to Caption/Abstract and SupplementalCategory. A
  // repeatable one with a single value is still a list.
  EXPECT_EQ(jsonOf(smallImage(), {}, datasets),
            "{\"PixelWidth\":3,\"PixelHeight\":2,\"{IPTC}\":{\"Keywords\":[\"harbour\",\"bridge\"],"
            "\"City\":\"Z\xC3\xBCrich\",\"Caption/Abstract\":\"A caption\",\"DateCreated\":\"20210304 \","
            "\"Urgency\":5,\"SupplementalCategory\":[\"a\"]}}");
}

TEST(ImagePropertiesRecord, HeaderFactsAndTheFormatsOwnRecords) {
  struct Case {
    std::string what;
    platform::ImageFacts facts;
    std::string json;
  };
  std::vector<Case> cases;
  // Starts each case from a new smallImage() and applies one change, so nothing leaks between
  // cases. change is auto because each lambda has a type of its own.
  auto add = [&](std::string what, auto change, std::string json) {
    platform::ImageFacts facts = smallImage();
    change(facts);
    cases.push_back({std::move(what), std::move(facts), std::move(json)});
  };
  add(
      "whole resolutions read as integers, others as reals",
      [](platform::ImageFacts& f) {
        f.header.dpiWidth = 300.0;
        f.header.dpiHeight = 72.5;
        f.header.depth = 16;
        f.header.colorModel = platform::ColorModel::kLab;
        f.header.hasAlpha = true;
      },
      R"({"PixelWidth":3,"PixelHeight":2,"DPIWidth":300,"DPIHeight":72.5,"Depth":16,"ColorModel":"Lab",)"
      R"("HasAlpha":true})");
  // Only the width is set, so neither DPI key is expected: the two are reported together or not at
  // all.
  add(
      "one resolution alone is none", [](platform::ImageFacts& f) { f.header.dpiWidth = 300.0; },
      R"({"PixelWidth":3,"PixelHeight":2})");
  add(
      "orientation and profile name",
      [](platform::ImageFacts& f) {
        f.header.colorModel = platform::ColorModel::kCmyk;
        f.orientation = 8;
        f.profileName = "sRGB \xE2\x9C\x93";
      },
      "{\"PixelWidth\":3,\"PixelHeight\":2,\"ColorModel\":\"CMYK\",\"Orientation\":8,"
      "\"ProfileName\":\"sRGB \xE2\x9C\x93\"}");
  // The {JFIF} record appears even without that segment, because IsProgressive comes from the JPEG
  // itself.
  add(
      "JPEG without a JFIF segment",
      [](platform::ImageFacts& f) {
        f.header.details = platform::JpegDetails{.progressive = true, .jfif = std::nullopt};
      },
      R"({"PixelWidth":3,"PixelHeight":2,"{JFIF}":{"IsProgressive":true}})");
  // The two version numbers become one list, [1,2], and the segment's entries come before
  // IsProgressive.
  add(
      "JPEG with one",
      [](platform::ImageFacts& f) {
        platform::JpegDetails::Jfif segment{
            .majorVersion = 1, .minorVersion = 2, .densityUnit = 1, .xDensity = 300, .yDensity = 200};
        f.header.details = platform::JpegDetails{.progressive = false, .jfif = segment};
      },
      R"({"PixelWidth":3,"PixelHeight":2,"{JFIF}":{"JFIFVersion":[1,2],"DensityUnit":1,"XDensity":300,"YDensity":200,)"
      R"("IsProgressive":false}})");
  // Keywords match with their case, so "Title" stays and "title" goes, and "Creation Time" loses
  // its space as a key. Zero pixels per metre is still reported. No DPI is expected, since the
  // builder takes that from the header's own fields.
  add(
      "PNG keeps its registered text keywords only",
      [](platform::ImageFacts& f) {
        platform::PngDetails png;
        png.interlace = 1;
        png.pixelsPerMetre.emplace(11811, 0);
        png.gamma = 0.45455;
        png.srgbIntent = 0;
        png.chromaticities = {0.3127, 0.329, 0.64, 0.33, 0.3, 0.6, 0.15, 0.06};
        png.texts = {{"Creation Time", "today"}, {"Private", "left out"}, {"Title", "A title"}, {"title", "left out"}};
        f.header.details = png;
      },
      R"({"PixelWidth":3,"PixelHeight":2,"{PNG}":{"InterlaceType":1,"XPixelsPerMeter":11811,"YPixelsPerMeter":0,)"
      R"("Gamma":0.45455,"sRGBIntent":0,"Chromaticities":[0.3127,0.329,0.64,0.33,0.3,0.6,0.15,0.06],)"
      R"("CreationTime":"today","Title":"A title"}})");
  // The delay is held in hundredths of a second, so 25 prints as 0.25. A loop count of 0 is a real
  // value and is kept.
  add(
      "GIF delay in seconds",
      [](platform::ImageFacts& f) {
        f.header.details = platform::GifDetails{.globalColorMap = false, .delay = 25, .loopCount = 0};
      },
      R"({"PixelWidth":3,"PixelHeight":2,"{GIF}":{"HasGlobalColorMap":false,"DelayTime":0.25,"LoopCount":0}})");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(jsonOf(c.facts), c.json);
  }
}

}  // namespace
}  // namespace quorlane
