/*
 * Exercises loading and saving of image files, from naming a type to the bytes the handlers write.
 * The first tests look up types by extension, memory kind and content, and check the type table,
 * resources and stored settings. The fixture then drives whole load and save requests, with a
 * check that records messages and a filter that may refuse a type. RoundTrip saves and reloads
 * pictures through memory or a file, so the same cases cover both kinds of stream. The last tests
 * cancel at successive polls and swap the global runner behind the loading dialog.
 */
#include "image/LImageFile.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "KCancelAfter.h"
#include "KRecordingCheck.h"
#include "KTestSupport.h"
#include "LImageTestSupport.h"
#include "gen/LComPtr.h"
#include "gen/LFileStream.h"
#include "gen/LSettings.h"
#include "gen/LStream.h"
#include "image/LImage.h"
#include "image/LImageDecode.h"
#include "image/LImageHandlers.h"

namespace {

TEST(LImageFileTest, ExtensionsNameTheirTypes) {
  struct Case {
    const wchar_t* path;
    int type;  // -1: not recognized
  };
  // Matching ignores case, and only the text after the last dot counts, so x.png.txt is not a PNG.
  // Where a bare number stands instead of a constant, the numeric value of the type is pinned as
  // well.
  const Case cases[] = {
      {L"C:\\a\\photo.JPG", L_IMAGE_FILE_JPEG},
      {L"x.jpeg", 2},
      {L"x.jpe", 2},
      {L"x.JfIf", 2},
      {L"x.tif", L_IMAGE_FILE_TIFF},
      {L"x.TIFF", 16},
      {L"x.bmp", 0},
      {L"x.gif", 1},
      {L"x.jp2", 3},
      {L"x.jpf", 3},
      {L"x.pcx", 4},
      {L"x.pgf", 5},
      {L"x.png", 7},
      {L"x.pnm", 8},
      {L"x.pbm", 9},
      {L"x.pgm", 10},
      {L"x.ppm", 11},
      {L"x.psd", 12},
      {L"x.ras", 13},
      {L"x.svg", 14},
      {L"x.tga", 15},
      {L"x.wbmp", 17},
      {L"x.WebP", 18},
      // No extension gives the animated PNG type; a dot in a folder name is no extension.
      {L"x.apng", -1},
      {L"x", -1},
      {L"a.png\\x", -1},
      {L"x.png.txt", -1},
      {L"x.", -1},
      {L"", -1},
  };
  for (const Case& c : cases) {
    // Starts at a value no case expects, so the lookup must write -1 itself when it does not know
    // the extension.
    int type = 99;
    EXPECT_EQ(GetImageFileTypeFromExtension(c.path, &type), c.type >= 0) << c.path;
    EXPECT_EQ(type, c.type) << c.path;
  }
}

TEST(LImageFileTest, TypeQuestionsFollowTheTable) {
  for (int type = 0; type < L_IMAGE_FILE_TYPE_COUNT; ++type) {
    const LImageFileTypeInfo* info = GetImageFileTypeInfo(type);
    ASSERT_TRUE(info);
    // Supported and available are separate questions: each type in the table counts as supported
    // for reading and writing, yet SVG is not available for reading, as checked further down.
    EXPECT_TRUE(IsImageFileTypeSupported(type, L_IMAGE_MODE_READ)) << type;
    EXPECT_TRUE(IsImageFileTypeSupported(type, L_IMAGE_MODE_WRITE)) << type;
    // 1 and 4 are not modes, and they are refused for each type instead of being taken for reading
    // or writing.
    EXPECT_FALSE(IsImageFileTypeSupported(type, 1)) << type;
    EXPECT_FALSE(IsImageFileTypeSupported(type, 4)) << type;
  }
  // Types run from 0 to 18. A value on either side of that range gives null, so callers must test
  // the pointer before using the entry.
  EXPECT_FALSE(GetImageFileTypeInfo(-1));
  EXPECT_FALSE(GetImageFileTypeInfo(19));
  EXPECT_FALSE(IsImageFileTypeSupported(19, L_IMAGE_MODE_READ));
  EXPECT_FALSE(IsImageFileTypeAvailable(L_IMAGE_FILE_SVG, L_IMAGE_MODE_READ));
  EXPECT_TRUE(IsImageFileTypeAvailable(L_IMAGE_FILE_PNG, L_IMAGE_MODE_WRITE));

  // The texts the status lines show, and the components the types need.
  EXPECT_STREQ(GetImageFileTypeInfo(L_IMAGE_FILE_JPEG2000)->displayName, L"JPEG 2000");
  EXPECT_STREQ(GetImageFileTypeInfo(L_IMAGE_FILE_JPEG2000)->shortName, L"JPEG2000");
  EXPECT_STREQ(GetImageCodecComponentName(GetImageFileTypeInfo(L_IMAGE_FILE_JPEG2000)->component), L"openjpeg3");
  EXPECT_STREQ(GetImageCodecComponentName(GetImageFileTypeInfo(L_IMAGE_FILE_PGF)->component), L"libpgf3");
  EXPECT_STREQ(GetImageCodecComponentName(GetImageFileTypeInfo(L_IMAGE_FILE_WEBP)->component), L"winwebp");
  // -1 stands where a type names no component. An index without a name, here 5, gives null.
  EXPECT_EQ(GetImageFileTypeInfo(L_IMAGE_FILE_TIFF)->component, -1);
  EXPECT_FALSE(GetImageCodecComponentName(5));
  // The types that may hold several frames.
  std::vector<int> frames;
  for (int type = 0; type < L_IMAGE_FILE_TYPE_COUNT; ++type)
    if (GetImageFileTypeInfo(type)->multiFrame) frames.push_back(type);
  // The loop collects the types in rising order, so the expected list has to be sorted by type
  // value too.
  EXPECT_EQ(frames, (std::vector<int>{L_IMAGE_FILE_GIF, L_IMAGE_FILE_APNG, L_IMAGE_FILE_TIFF}));
}

TEST(LImageFileTest, MemoryKindsAndContentNameTheirTypes) {
  // Memory kinds are numbered apart from file types, so the two must not be swapped: kind 0 is
  // JPEG, which is type 2, and kind 14 is WebP, which is type 18. Types 3, 5 and 6 have no kind.
  // The values 16 and -1 lie just outside the kinds and give -1.
  const int kinds[][2] = {{0, 2},  {1, 0},   {2, 1},   {3, 4},   {4, 7},   {5, 8},   {6, 9},   {7, 10},  {8, 11},
                          {9, 12}, {10, 13}, {11, 14}, {12, 15}, {13, 16}, {14, 18}, {15, 17}, {16, -1}, {-1, -1}};
  for (const auto& k : kinds) EXPECT_EQ(GetImageFileTypeFromMemoryKind(k[0]), k[1]) << k[0];

  struct Case {
    std::string bytes;
    int type;
  };
  // Content holding zero bytes is built with an explicit length, since a string made from a bare
  // literal ends at the first zero. RIFF alone decides nothing: WEBP must follow at offset 8, so
  // 12 bytes are needed and the 11-byte case fails.
  const Case cases[] = {
      {std::string("\x89PNG\r\n\x1A\n\0\0\0\rIHDR", 16), L_IMAGE_FILE_PNG},
      {"\x89PNG\r\n\x1A", -1},  // one byte short of the signature
      {"\xFF\xD8\xFF\xE0", L_IMAGE_FILE_JPEG},
      {"GIF89a", L_IMAGE_FILE_GIF},
      {"GIF87a", L_IMAGE_FILE_GIF},
      {"GIF88a", -1},
      {"BM", L_IMAGE_FILE_BMP},
      {std::string("II*\0", 4), L_IMAGE_FILE_TIFF},
      {std::string("MM\0*", 4), L_IMAGE_FILE_TIFF},
      {std::string("RIFF\x10\0\0\0WEBPVP8 ", 16), L_IMAGE_FILE_WEBP},
      {std::string("RIFF\x10\0\0\0WAVEfmt ", 16), -1},
      {std::string("RIFF\x10\0\0\0WEB", 11), -1},
      {std::string("\0\0\0\x0CjP  \r\n\x87\n", 12), L_IMAGE_FILE_JPEG2000},
      {"8BPS", L_IMAGE_FILE_PSD},
      {"\x59\xA6\x6A\x95", L_IMAGE_FILE_RAS},
      {"P1", L_IMAGE_FILE_PBM},
      {"P5", L_IMAGE_FILE_PGM},
      {"P6", L_IMAGE_FILE_PPM},
      {"P7", -1},
      {"", -1},
  };
  for (const Case& c : cases) EXPECT_EQ(GetImageFileTypeFromContent(c.bytes.data(), c.bytes.size()), c.type) << c.bytes;
  // A null pointer fails even though the length given with it would be enough for a signature.
  EXPECT_EQ(GetImageFileTypeFromContent(nullptr, 8), -1);
}

TEST(LImageFileTest, ResourcesDecodeByTheirKind) {
  // Pixels as ImageMagick reports them for the files the resources hold.
  struct Case {
    const wchar_t* name;
    int kind;
    bool loads;
    int width, height;
    int x, y;
    uint32_t bgra;
    // Bits of the pixel to compare. For the transparent pixel only the alpha byte is looked at,
    // and its colour is left open.
    uint32_t mask;
  };
  const Case cases[] = {
      {L"GIFPIC", 2, true, 32, 24, 16, 12, 0xFFD02020, ~0u},
      {L"GIFPIC", 2, true, 32, 24, 5, 5, 0xFF2040C0, ~0u},
      {L"GIFPIC", 2, true, 32, 24, 0, 0, 0, 0xFF000000},  // transparent
      {L"PNGPIC", L_IMAGE_MEMORY_PNG, true, 33, 17, 32, 16, 0xF5F7F000, ~0u},
      // The three pages one below the other; the first one ends in blue.
      {L"TIFFPIC", 13, true, 100, 130, 99, 49, 0xFF0000FF, ~0u},
      {L"GIFPIC", L_IMAGE_MEMORY_BMP, false, 0, 0, 0, 0, 0, 0},  // the kind picks the decoder, not the content
      {L"PNGPIC", 16, false, 0, 0, 0, 0, 0, 0},                  // a kind without a file type
  };
  for (const Case& c : cases) {
    // RT_RCDATA is cast because its character type follows the UNICODE setting, while
    // FindResourceW takes a wide pointer.
    const HRSRC resource = FindResourceW(GetModuleHandleW(nullptr), c.name, reinterpret_cast<LPCWSTR>(RT_RCDATA));
    ASSERT_NE(resource, nullptr) << c.name;
    LImage image;
    ASSERT_EQ(LImage::LoadFromResource(&image, c.kind, resource), c.loads) << c.name << " " << c.kind;
    // A refused resource leaves no size or pixels to compare.
    if (!c.loads) continue;
    ASSERT_TRUE(image.IsValid());
    EXPECT_EQ(image.width, c.width);
    EXPECT_EQ(image.height, c.height);
    EXPECT_EQ(image_test::Pixel(image, c.x, c.y) & c.mask, c.bgra) << c.name << " " << c.x << "," << c.y;
  }
  LImage image;
  EXPECT_FALSE(LImage::LoadFromResource(&image, L_IMAGE_MEMORY_PNG, nullptr));
}

TEST(LImageFileTest, SettingsKeepValuesInRangeAndSaveTheirSection) {
  ktest::PrivateUserHive hive(L"KTestImageSettings");
  // Settings are written from here on, so the test stops if the private hive is not active.
  ASSERT_TRUE(hive.IsActive());
  LImageEncoderSettings defaults;
  // Looked at as raw bytes because the layout matters, not just the values: from offset 20 on
  // there must be a 32-bit 0, a byte of 1 and four bytes of 255. Adding or resizing a field ahead
  // of them breaks this check.
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&defaults);
  // The PNG slice as its encoder reads it: palette size 0, keep alpha, white.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes + 20), 9), std::string("\0\0\0\0\x01\xFF\xFF\xFF\xFF", 9));
  EXPECT_EQ(defaults.JPEGQuality, 100);
  EXPECT_EQ(defaults.WebPQuality, 90);
  EXPECT_EQ(defaults.PGFQuality, 1);

  struct Case {
    const wchar_t* name;
    int stored;
    // A pointer to a member, so that one loop can check whichever field a case names.
    int32_t LImageEncoderSettings::*field;
    int loaded;
  };
  // Values out of range fall back to the default, not to the nearest limit: a PGF quality of 16
  // loads as 1 and not as 15. The BMP format, PNM type and WebP quality are taken as stored, so 7,
  // -3 and 1000 come through. A BMP format or PNM type that does not exist is therefore refused
  // only when an image is saved.
  const Case cases[] = {
      {L"JPEGQuality", 150, &LImageEncoderSettings::JPEGQuality, 100},
      {L"JPEGQuality", 0, &LImageEncoderSettings::JPEGQuality, 0},
      {L"JPEG2000Mode", 2, &LImageEncoderSettings::JPEG2000Mode, 1},
      {L"JPEG2000Quality", -1, &LImageEncoderSettings::JPEG2000Quality, 90},
      {L"PGFMode", 1, &LImageEncoderSettings::PGFMode, 1},
      {L"PGFQuality", 0, &LImageEncoderSettings::PGFQuality, 1},
      {L"PGFQuality", 15, &LImageEncoderSettings::PGFQuality, 15},
      {L"PGFQuality", 16, &LImageEncoderSettings::PGFQuality, 1},
      {L"BMPPixelFormat", 7, &LImageEncoderSettings::BMPPixelFormat, 7},
      {L"PNMType", -3, &LImageEncoderSettings::PNMType, -3},
      {L"WebPQuality", 1000, &LImageEncoderSettings::WebPQuality, 1000},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(WriteSettingInt(L"TestImageSettings", c.name, c.stored));
    // A fresh object per case starts from the defaults. Values stored by earlier cases stay in the
    // section, which is why only the case's own field is compared.
    LImageEncoderSettings settings;
    settings.Load(L"TestImageSettings");
    EXPECT_EQ(settings.*c.field, c.loaded) << c.name << " " << c.stored;
  }

  LImageEncoderSettings changed;
  changed.JPEGQuality = 55;
  changed.PGFQuality = 9;
  changed.WebPQuality = 33;
  changed.Save();
  LImageEncoderSettings loaded;
  // Save takes no section name and writes to this one, so the values are read back from here and
  // not from the section used above.
  loaded.Load(L"HTML5ImageSettings");
  EXPECT_EQ(loaded.JPEGQuality, 55);
  EXPECT_EQ(loaded.PGFQuality, 9);
  EXPECT_EQ(loaded.WebPQuality, 33);
  // A field left at its default also survives the trip through the stored section.
  EXPECT_EQ(loaded.BMPPixelFormat, 1);
}

// A filter that refuses one type in one mode.
class RefuseFilter : public LImageTypeFilter {
 public:
  RefuseFilter(int type, int mode) : type_(type), mode_(mode) {}
  bool Accepts(int type, int mode) override {
    // Packs type and mode into one number, so a test can compare the whole list of questions at
    // once. This holds as long as modes stay below 10.
    asked.push_back(type * 10 + mode);
    return type != type_ || mode != mode_;
  }
  std::vector<int> asked;

 private:
  int type_, mode_;
};

class LImageFileFrontTest : public ::testing::Test {
 protected:
  // A failed write is only an EXPECT, because gtest's ASSERT macros cannot be used in a function
  // that returns a value.
  std::wstring Write(const wchar_t* name, const std::string& bytes) {
    const std::wstring path = dir_.File(name);
    EXPECT_TRUE(ktest::WriteFileBytes(path, bytes));
    return path;
  }
  // The result lands in image_, so a test can also see what a failed load left behind.
  LResult Load(const std::wstring& path, ktest::RecordingCheck& check, LImageTypeFilter* filter = nullptr) {
    LImageLoadRequest request;
    InitImageLoadRequest(&request, path.c_str(), 0, filter, &image_);
    return LoadImageFileWithProgress(request, check);
  }
  LResult Save(const std::wstring& path, ktest::RecordingCheck& check, const LImageEncoderSettings* settings,
               LImageTypeFilter* filter = nullptr) {
    LImageSaveRequest request;
    InitImageSaveRequest(&request, &source_, path.c_str(), settings, filter);
    return SaveImageFileWithProgress(request, check);
  }
  void SetUp() override {
    // A fatal failure in SetUp keeps the test body from running with an empty source.
    ASSERT_TRUE(source_.Allocate(L_PIXEL_FORMAT_BGRA32, 3, 2));
    source_.Fill(0xFF336699);
  }

  ktest::TempDir dir_;
  LImage image_, source_;
};

TEST_F(LImageFileFrontTest, LoadsFailWithTheirStepsMessage) {
  struct Case {
    const char* what;
    const wchar_t* name;  // null: a file that does not exist
    const std::string bytes;
    bool refusePng;
    const wchar_t* error;
  };
  // The cases follow the steps of a load: finding the file, naming its type, asking the filter,
  // decoding. The filtered file is no real PNG either, so its message shows that the filter has
  // its say before the content is decoded.
  const Case cases[] = {
      // A missing file is reported before its type is looked at.
      {"missing", nullptr, "", false, L"The file could not be found."},
      {"unknown type", L"a.apng", "x", false, L"The file type is not recognized."},
      {"filtered", L"a.png", "x", true, L"The file format is not supported."},
      {"svg", L"a.svg", "<svg/>", false, L"The image could not be loaded."},
      {"not a png", L"b.png", "not a picture", false, L"The image could not be loaded."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::wstring path = c.name ? Write(c.name, c.bytes) : dir_.File(L"missing.apng");
    ktest::RecordingCheck check;
    RefuseFilter filter(L_IMAGE_FILE_PNG, L_IMAGE_MODE_READ);
    EXPECT_EQ(Load(path, check, c.refusePng ? &filter : nullptr), L_FAILED);
    // Asserted because back() on an empty vector is undefined. Only the last message is compared,
    // so an earlier one would not fail the test.
    ASSERT_FALSE(check.errors.empty());
    EXPECT_EQ(check.errors.back(), c.error);
    EXPECT_FALSE(image_.IsValid());
  }
}

TEST_F(LImageFileFrontTest, LoadsShowTheFileNameAndStopWhenCancelled) {
  const std::wstring path = Write(L"a rather long file name for the status line of a load.png", "x");
  ktest::RecordingCheck check;
  // The status is not looked at: the content is no PNG, and what counts here is the text and
  // progress recorded on the way.
  Load(path, check);
  ASSERT_FALSE(check.texts.empty());
  EXPECT_EQ(check.texts[0].substr(0, 10), L"0:Loading ");
  // Two characters for the leading "0:", eight for "Loading " and at most 40 for the name. The
  // file name has 57 characters, so it must be shortened for this to hold.
  EXPECT_LE(check.texts[0].size(), 2u + 8u + 40u);
  ASSERT_FALSE(check.progress.empty());
  EXPECT_DOUBLE_EQ(check.progress[0], 0.1);

  // Cancelled before anything, and once the status text is set: no message.
  for (bool onText : {false, true}) {
    // A new recorder for each round, so that errors starts out empty. The text to cancel on comes
    // from the load above, without its two leading characters.
    ktest::RecordingCheck cancelled;
    if (onText)
      cancelled.cancelOnText = check.texts[0].substr(2);
    else
      cancelled.cancelled = true;
    EXPECT_EQ(Load(path, cancelled), L_CANCELLED);
    EXPECT_TRUE(cancelled.errors.empty());
  }
}

TEST_F(LImageFileFrontTest, DispatchersRefuseWhatTheyCannotHandle) {
  const std::string bytes = "anything";
  LComPtr<LMemoryReadStream> stream(new LMemoryReadStream(bytes.data(), bytes.size()));
  LComPtr<LMemoryReadStream> empty(new LMemoryReadStream());
  struct Case {
    LMemoryReadStream* stream;
    int type;
    bool message;
  };
  // The animated PNG type and types outside the table fail quietly.
  const Case cases[] = {{stream.Get(), L_IMAGE_FILE_APNG, false},
                        {stream.Get(), 19, false},
                        {stream.Get(), -1, false},
                        {empty.Get(), L_IMAGE_FILE_PNG, false},
                        {stream.Get(), L_IMAGE_FILE_SVG, true},
                        {stream.Get(), L_IMAGE_FILE_PCX, true}};
  // Each into an empty image and into one that already holds a picture,
  // which must not pass for what was decoded.
  for (bool holdingPicture : {false, true})
    for (const Case& c : cases) {
      SCOPED_TRACE(holdingPicture ? "into a picture" : "into an empty image");
      if (holdingPicture) {
        ASSERT_TRUE(image_.Allocate(L_PIXEL_FORMAT_BGRA32, 2, 2));
      } else {
        image_.Clear();
      }
      ktest::RecordingCheck check;
      uint32_t depth = 77;
      EXPECT_EQ(DecodeImageFromMemory(c.stream, c.type, &image_, &depth, check), L_FAILED) << c.type;
      EXPECT_EQ(check.errors.size(), c.message ? 1u : 0u) << c.type;
      if (c.message) {
        EXPECT_EQ(check.errors[0], L"The image could not be loaded.");
      }
    }
  ktest::RecordingCheck cancelled;
  cancelled.cancelled = true;
  // The bytes are no PNG, yet the answer is cancelled and not failed, so a cancel is noticed
  // before the content is judged. The depth pointer may be null.
  EXPECT_EQ(DecodeImageFromMemory(stream.Get(), L_IMAGE_FILE_PNG, &image_, nullptr, cancelled), L_CANCELLED);

  // The write stream puts its bytes into this block, and the test has to free block.data itself.
  LByteBlock block;
  LComPtr<LMemoryWriteStream> out(new LMemoryWriteStream(&block));
  LImage invalid;
  ktest::RecordingCheck check;
  // An invalid image and a type that cannot be encoded fail without a message. The same check
  // serves the PNM case further down, so errors must still be empty before that case adds its one
  // message.
  EXPECT_EQ(EncodeImageToMemory(out.Get(), L_IMAGE_FILE_PNG, invalid, nullptr, check), L_FAILED);
  EXPECT_EQ(EncodeImageToMemory(out.Get(), L_IMAGE_FILE_APNG, source_, nullptr, check), L_FAILED);
  EXPECT_TRUE(check.errors.empty());
  LImageEncoderSettings unknownPnm;
  unknownPnm.PNMType = 9;
  EXPECT_EQ(EncodeImageToMemory(out.Get(), L_IMAGE_FILE_PNM, source_, &unknownPnm, check), L_FAILED);
  EXPECT_EQ(check.errors, std::vector<std::wstring>{L"The image could not be saved"});
  free(block.data);
  // 0 is the failure value here, alike for a kind without a file type, for null data and for a
  // length of 0.
  EXPECT_EQ(LoadImageFromMemory(16, &image_, bytes.data(), bytes.size()), 0u);
  EXPECT_EQ(LoadImageFromMemory(L_IMAGE_MEMORY_PNG, &image_, nullptr, 8), 0u);
  EXPECT_EQ(LoadImageFromMemory(L_IMAGE_MEMORY_PNG, &image_, bytes.data(), 0), 0u);
}

TEST_F(LImageFileFrontTest, FailedSavesLeaveTheTargetAsItWas) {
  // The encoders refuse BMP format 3 and PNM type 6, so these cases fail late, at a point where a
  // save that wrote straight to the target would already have emptied it.
  LImageEncoderSettings noBmpFormat;
  noBmpFormat.BMPPixelFormat = 3;
  LImageEncoderSettings noPnmType;
  noPnmType.PNMType = 6;
  struct Case {
    const char* what;
    const wchar_t* name;
    const LImageEncoderSettings* settings;
    bool refuseBmp;
    const wchar_t* error;
  };
  const Case cases[] = {
      {"unknown type", L"a.apng", nullptr, false, L"The file type is not recognized."},
      {"filtered", L"a.bmp", nullptr, true, L"The file format is not supported."},
      {"encoder fails", L"b.bmp", &noBmpFormat, false, L"The image could not be saved"},
      {"encoder refuses its setting", L"c.pnm", &noPnmType, false, L"The image could not be saved"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Written anew for each case, so the comparison at the end starts from known content.
    const std::wstring path = Write(c.name, "the old content");
    ktest::RecordingCheck check;
    RefuseFilter filter(L_IMAGE_FILE_BMP, L_IMAGE_MODE_WRITE);
    EXPECT_EQ(Save(path, check, c.settings, c.refuseBmp ? &filter : nullptr), L_FAILED);
    ASSERT_FALSE(check.errors.empty());
    EXPECT_EQ(check.errors.back(), c.error);
    std::string now;
    ASSERT_TRUE(ktest::ReadFileBytes(path, &now));
    EXPECT_EQ(now, "the old content");
    if (c.refuseBmp) {
      // The filter is asked exactly once, and for writing rather than reading. BMP is type 0, so
      // the packed number equals the mode.
      EXPECT_EQ(filter.asked, std::vector<int>{L_IMAGE_FILE_BMP * 10 + L_IMAGE_MODE_WRITE});
    }
  }
}

}  // namespace

namespace {

// Returns the pixel as 0xAARRGGBB for whichever packed format the image has, through that format's
// own reader. It looks at plane 0 only and checks no bounds, so x and y must lie inside the image.
uint32_t PixelAt(LImage& image, int x, int y) {
  return SelectPixelReader(image.format)(image.GetBits() + y * image.stride0 + x * GetPixelStep(image.format));
}

// Saves through the front end into memory or a file and loads the bytes back.
struct RoundTrip {
  // One flag picks the path for both directions, so a test runs the same cases twice just by
  // changing it.
  explicit RoundTrip(bool onFile) : file(onFile) {}

  bool file;
  ktest::TempDir dir;

  // Hands back the bytes even when encoding fails, so a test can check that nothing was written.
  // Messages go to a local check and are dropped, and only the status tells what happened.
  LResult Save(LImage& image, int type, const LImageEncoderSettings* settings, std::string* bytes) {
    ktest::RecordingCheck check;
    if (!file) {
      LByteBlock block;
      LComPtr<LMemoryWriteStream> out(new LMemoryWriteStream(&block));
      const LResult status = EncodeImageToMemory(out.Get(), type, image, settings, check);
      // Copied before the block is freed, so the caller holds bytes of its own.
      bytes->assign(reinterpret_cast<char*>(block.data), block.length);
      free(block.data);
      return status;
    }
    const std::wstring path = dir.File(L"round.trip");
    LComPtr<LFileWriteStream> out(new LFileWriteStream());
    if (!out->File().Recreate(path.c_str())) return L_FAILED;
    const LResult status = EncodeImageFile(out.Get(), type, image, settings, check);
    // Closed before the file is read back, so that the bytes compared are those of the finished
    // file.
    out->File().Close();
    ktest::ReadFileBytes(path, bytes);
    return status;
  }
  LResult Load(const std::string& bytes, int type, LImage* image, uint32_t* depth) {
    ktest::RecordingCheck check;
    if (!file) {
      LComPtr<LMemoryReadStream> in(new LMemoryReadStream(bytes.data(), bytes.size()));
      return DecodeImageFromMemory(in.Get(), type, image, depth, check);
    }
    // A different name from the one Save uses, so loading does not overwrite what was saved.
    const std::wstring path = dir.File(L"round.in");
    ktest::WriteFileBytes(path, bytes);
    LComPtr<LFileReadStream> in(new LFileReadStream());
    if (!in->Open(path.c_str())) return L_FAILED;
    return DecodeImageFile(in.Get(), type, image, depth, check);
  }
};

TEST(LImageFileHandlerTest, BmpSavesFollowThePixelFormatSettingOnBothStreamKinds) {
  struct Case {
    const char* what;
    int sourceFormat;
    int32_t setting;
    LResult status;
    uint32_t depth;
    uint32_t halfBlue;  // what a half-transparent blue pixel loads as
  };
  // In the 5-6-5 case the pixel is laid over white first. The result 7E 7E FE then keeps 5, 6 and
  // 5 bits as 15, 31 and 31, which widen again to 7B, 7D and FF.
  const Case cases[] = {
      {"BGRA32 kept", L_PIXEL_FORMAT_BGRA32, 2, L_DONE, 32, 0x800000FF},
      {"RGBA32 made opaque", L_PIXEL_FORMAT_RGBA32, 2, L_DONE, 32, 0xFF0000FF},
      // (255 x 128 + 255 x 127) >> 8 for blue, (255 x 127) >> 8 for green and red.
      {"laid over white", L_PIXEL_FORMAT_BGRA32, 1, L_DONE, 24, 0xFF7E7EFE},
      {"5-6-5", L_PIXEL_FORMAT_BGRA32, 0, L_DONE, 16, 0xFF7B7DFF},
      {"no such format", L_PIXEL_FORMAT_BGRA32, 3, L_FAILED, 0, 0},
  };
  for (bool file : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (file ? " (file)" : " (memory)"));
      LImage source;
      ASSERT_TRUE(source.Allocate(c.sourceFormat, 2, 1));
      // Pixels twice as wide as tall: the horizontal resolution is half the
      // vertical one, whichever format the pixels are converted to.
      source.resolutionX = 3000;
      source.resolutionY = 6000;
      source.SetPixelAspect(2, 1);
      SelectPixelWriter(c.sourceFormat)(source.GetBits(), 0x800000FF);
      SelectPixelWriter(c.sourceFormat)(source.GetBits() + GetPixelStep(c.sourceFormat), 0xFF102030);
      LImageEncoderSettings settings;
      settings.BMPPixelFormat = c.setting;
      RoundTrip trip{file};
      std::string bytes;
      ASSERT_EQ(trip.Save(source, L_IMAGE_FILE_BMP, &settings, &bytes), c.status);
      if (c.status != L_DONE) {
        EXPECT_EQ(bytes, "");  // a refused format writes nothing
        continue;
      }
      LImage loaded;
      uint32_t depth = 0;
      ASSERT_EQ(trip.Load(bytes, L_IMAGE_FILE_BMP, &loaded, &depth), L_DONE);
      EXPECT_EQ(depth, c.depth);
      ASSERT_EQ(loaded.width, 2);
      EXPECT_EQ(loaded.resolutionX, 3000);
      EXPECT_EQ(loaded.resolutionY, 6000);
      // Alpha is compared for 32-bit files only. For 24 and 16 bits the top byte is forced to FF,
      // so that the reader's alpha plays no part.
      EXPECT_EQ(PixelAt(loaded, 0, 0) | (c.depth == 32 ? 0 : 0xFF000000u), c.halfBlue);
      // Skipped for 5-6-5, where this colour does not survive: blue 0x30 keeps the value 6 in five
      // bits and comes back as 0x31.
      if (c.setting != 0) {
        EXPECT_EQ(PixelAt(loaded, 1, 0) | 0xFF000000u, 0xFF102030u);
      }
    }
  }
}

}  // namespace

namespace {

TEST(LImageFileHandlerTest, GifSavesLoadBackOnBothStreamKinds) {
  // Four colours fit easily into a GIF palette, so none has to be approximated and the pixels can
  // be compared exactly. The diagonal pattern below makes neighbours differ, so a shift by one
  // pixel shows.
  const uint32_t colours[] = {0xFF000000, 0xFFFFFFFF, 0xFF0000FF, 0xFF00FF00};
  LImage source;
  ASSERT_TRUE(source.Allocate(L_PIXEL_FORMAT_BGRA32, 5, 3));
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x)
      SelectPixelWriter(source.format)(source.GetBits() + y * source.stride0 + x * 4, colours[(x + y) % 4]);
  for (bool file : {false, true}) {
    SCOPED_TRACE(file ? "file" : "memory");
    RoundTrip trip{file};
    std::string bytes;
    ASSERT_EQ(trip.Save(source, L_IMAGE_FILE_GIF, nullptr, &bytes), L_DONE);
    EXPECT_EQ(bytes.substr(0, 6), "GIF89a");
    EXPECT_EQ(GetImageFileTypeFromContent(bytes.data(), bytes.size()), L_IMAGE_FILE_GIF);
    LImage loaded;
    uint32_t depth = 0;
    ASSERT_EQ(trip.Load(bytes, L_IMAGE_FILE_GIF, &loaded, &depth), L_DONE);
    // The exact depth is left open; it only has to be filled in, as it starts at 0.
    EXPECT_GT(depth, 0u);
    ASSERT_EQ(loaded.width, 5);
    ASSERT_EQ(loaded.height, 3);
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 5; ++x) EXPECT_EQ(PixelAt(loaded, x, y), colours[(x + y) % 4]) << x << "," << y;
  }
}

}  // namespace

namespace {

TEST(LImageFileHandlerTest, SvgSavesEmbedTheirPictureAsPng) {
  LImage source;
  ASSERT_TRUE(source.Allocate(L_PIXEL_FORMAT_BGRA32, 2, 3));
  // Written as one run of six words, which relies on rows of 2 x 4 = 8 bytes following each other
  // without padding. The values go from 0x80102030 to 0x80102080, so the alpha is not opaque.
  for (int i = 0; i < 6; ++i) reinterpret_cast<uint32_t*>(source.GetBits())[i] = 0x80102030u + uint32_t(i) * 0x10;
  for (bool file : {false, true}) {
    SCOPED_TRACE(file ? "file" : "memory");
    RoundTrip trip{file};
    std::string svg;
    ASSERT_EQ(trip.Save(source, L_IMAGE_FILE_SVG, nullptr, &svg), L_DONE);
    const std::string head =
        "<svg\r\n xmlns=\"http://www.w3.org/2000/svg\"\r\n xmlns:xlink=\"http://www.w3.org/1999/xlink\"\r\n"
        " version=\"1.1\"\r\n width=\"2\"\r\n height=\"3\">\r\n <g>\r\n"
        "    <image x=\"0\" y=\"0\" width=\"2\" height=\"3\"\r\n       xlink:href=\"data:image/png;base64,";
    const std::string tail = "\"/>\r\n </g>\r\n</svg>\r\n";
    ASSERT_EQ(svg.substr(0, head.size()), head);
    // Asserted before the subtractions below, because sizes are unsigned and a text that is too
    // short would wrap around to a huge length.
    ASSERT_GT(svg.size(), head.size() + tail.size());
    EXPECT_EQ(svg.substr(svg.size() - tail.size()), tail);
    const std::string base64 = svg.substr(head.size(), svg.size() - head.size() - tail.size());
    // The data must stay on one line, without the breaks that base64 encoders often insert.
    EXPECT_EQ(base64.find_first_of("\r\n"), std::string::npos);
    // Eight base64 characters stand for six bytes, which here are the first six of the signature's
    // eight.
    EXPECT_EQ(base64.substr(0, 8), "iVBORw0K");  // the PNG signature
  }
  ktest::RecordingCheck cancelled;
  cancelled.cancelled = true;
  LByteBlock block;
  LComPtr<LMemoryWriteStream> out(new LMemoryWriteStream(&block));
  // A cancelled save leaves the output empty instead of ending in a cut-off SVG.
  EXPECT_EQ(EncodeImageToMemory(out.Get(), L_IMAGE_FILE_SVG, source, nullptr, cancelled), L_CANCELLED);
  EXPECT_EQ(block.length, 0u);
  free(block.data);
}

}  // namespace

namespace {

// Pictures held in streams are decoded by the type their first bytes show.
TEST(LImageFileHandlerTest, StreamPicturesAreDecodedByTheirContent) {
  LImage source;
  ASSERT_TRUE(source.Allocate(L_PIXEL_FORMAT_BGR24, 3, 2));
  source.Fill(0xFF405060);
  // All three kinds keep this single colour exactly, so one pixel check fits them all.
  for (int kind : {int(L_IMAGE_MEMORY_PNG), int(L_IMAGE_MEMORY_BMP), 2 /* GIF */}) {
    SCOPED_TRACE(kind);
    LByteBlock bytes;
    const LImageEncoderSettings settings;
    ASSERT_TRUE(SaveImageToMemory(source, &bytes, kind, &settings));
    LComPtr<LMemoryReadStream> stream(new LMemoryReadStream(bytes.data, bytes.length));
    LImage decoded;
    ktest::RecordingCheck check;
    EXPECT_EQ(DecodeImageStream(&decoded, stream.Get(), 0, check), L_DONE);
    ASSERT_TRUE(decoded.IsValid());
    EXPECT_EQ(decoded.width, 3);
    // The last pixel of the last row. Alpha is forced on, as the source has none and the decoded
    // format may not hold any.
    EXPECT_EQ(PixelAt(decoded, 2, 1) | 0xFF000000u, 0xFF405060u);
    free(bytes.data);
  }
  const std::string text = "plain text, no picture";
  LComPtr<LMemoryReadStream> stream(new LMemoryReadStream(text.data(), text.size()));
  LImage decoded;
  ktest::RecordingCheck check;
  EXPECT_EQ(DecodeImageStream(&decoded, stream.Get(), 0, check), L_FAILED);
  // Content that matches no type does report a message, unlike the unknown type numbers that the
  // dispatchers refuse quietly.
  EXPECT_EQ(check.errors, std::vector<std::wstring>{L"The file type is not recognized."});
  EXPECT_FALSE(decoded.IsValid());
}

}  // namespace

namespace {

// A check that cancels at its n-th poll and records whether an error reached it.
class CancelAtPoll : public ktest::CancelAfter {
 public:
  using ktest::CancelAfter::CancelAfter;
  // Messages are counted and not kept, since the test below only asks that none arrives.
  void ReportError(const wchar_t*) override { ++errors; }
  int errors = 0;
};

// Cancelled at each of its cancel points in turn, a load or save ends
// cancelled without a message (or done, past the last point); a cancelled
// save leaves no file.
TEST(LImageFileHandlerTest, LoadsAndSavesCancelAtEveryPointQuietly) {
  ktest::TempDir dir;
  LImage source;
  ASSERT_TRUE(source.Allocate(L_PIXEL_FORMAT_BGRA32, 6, 4));
  source.Fill(0xFF8090A0);
  for (const wchar_t* name : {L"c.bmp", L"c.png", L"c.gif"}) {
    // Copies the wide characters one by one into a narrow string, which is enough for these plain
    // ASCII names.
    SCOPED_TRACE(std::string(name, name + wcslen(name)));
    const std::wstring path = dir.File(name);
    bool finished = false;
    // Each round cancels at a later poll, until one save gets through and ends the loop. The limit
    // of 3000 keeps the test from running for ever if no save finishes.
    for (int polls = 0; polls < 3000 && !finished; ++polls) {
      CancelAtPoll check(polls);
      LImageSaveRequest request;
      InitImageSaveRequest(&request, &source, path.c_str(), nullptr, nullptr);
      const LResult status = SaveImageFileWithProgress(request, check);
      ASSERT_TRUE(status == L_DONE || status == L_CANCELLED) << polls;
      EXPECT_EQ(check.errors, 0) << polls;
      // The file exists exactly when the save is done. This can be asked in each round because the
      // loop ends at the first finished save, so no file from an earlier success can be lying
      // there.
      EXPECT_EQ(GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES, status == L_DONE) << polls;
      finished = status == L_DONE;
    }
    // The load rounds need the file that the finished save left, so there is no point in going on
    // without it.
    ASSERT_TRUE(finished);
    finished = false;
    for (int polls = 0; polls < 3000 && !finished; ++polls) {
      CancelAtPoll check(polls);
      // A new image each round, so nothing decoded before a cancel carries over into the next one.
      LImage loaded;
      LImageLoadRequest request;
      InitImageLoadRequest(&request, path.c_str(), 0, nullptr, &loaded);
      const LResult status = LoadImageFileWithProgress(request, check);
      ASSERT_TRUE(status == L_DONE || status == L_CANCELLED) << polls;
      EXPECT_EQ(check.errors, 0) << polls;
      finished = status == L_DONE;
    }
    EXPECT_TRUE(finished);
  }
}

// A job that counts its runs and answers a chosen status.
class CountingJob : public LImageLoadingJob {
 public:
  // The chosen answer lets a test tell the job's own status from one that the dialog function
  // gives without running it.
  explicit CountingJob(LResult answer) : answer_(answer) {}
  LResult Run(LCancelCheck&) override {
    ++runs;
    return answer_;
  }
  int runs = 0;

 private:
  LResult answer_;
};

// A runner that runs the job with a check of its own and notes what it got.
HWND g_runnerParent = nullptr;
// A global, like the parent above it, because the runner is passed as a plain function and has no
// state of its own.
std::wstring g_runnerTitle;
LResult RunInPlace(HWND parent, const wchar_t* title, LImageLoadingJob& job) {
  g_runnerParent = parent;
  g_runnerTitle = title;
  LNeverCancel never;
  return job.Run(never);
}

TEST(LImageFileTest, LoadingImagesDialogNeedsAnInstalledRunner) {
  // The runner is shared by the whole program, and installing one returns the one before. That one
  // is kept here and put back at the end, so other tests find it unchanged. The checks in between
  // are EXPECT and not ASSERT, so a failed one does not skip the restoring.
  const LProgressJobRunner previous = SetLoadingImagesRunner(nullptr);
  // Without a runner the job never runs and the answer is "failed".
  for (LResult answer : {L_DONE, L_CANCELLED, L_FAILED}) {
    CountingJob job(answer);
    EXPECT_EQ(RunLoadingImagesDialog(nullptr, job), L_FAILED);
    EXPECT_EQ(job.runs, 0);
  }
  // With one, the job's own status comes back, whatever it is.
  EXPECT_EQ(SetLoadingImagesRunner(RunInPlace), nullptr);
  // Not a real window: the value is only handed through to RunInPlace and compared.
  const HWND parent = reinterpret_cast<HWND>(0x1234);
  for (LResult answer : {L_DONE, L_CANCELLED, L_FAILED}) {
    CountingJob job(answer);
    // Cleared so that the title compared below must come from this run and not from the one
    // before.
    g_runnerTitle.clear();
    EXPECT_EQ(RunLoadingImagesDialog(parent, job), answer);
    EXPECT_EQ(job.runs, 1);
    EXPECT_EQ(g_runnerParent, parent);
    EXPECT_EQ(g_runnerTitle, L"Loading Images...");
  }
  // Getting RunInPlace back shows that running the jobs left the installed runner in place.
  EXPECT_EQ(SetLoadingImagesRunner(previous), RunInPlace);
}

}  // namespace
