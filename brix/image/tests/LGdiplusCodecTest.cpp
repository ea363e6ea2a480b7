#include "image/LGdiplusCodec.h"

#include "image/LBmpCodec.h"
#include "image/LImage.h"
#include "image/LPixelFormat.h"

#include "gen/LCancelCheck.h"
#include "gen/LFileStream.h"
#include "gen/LStream.h"

#include <objidl.h>
#include <gdiplus.h>

#include <gtest/gtest.h>

#include "KCancelAfter.h"
#include "KDamagedInput.h"
#include "KRecordingCheck.h"
#include "KTestSupport.h"
#include "LImageTestSupport.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

namespace {

using image_test::Pixel;
using image_test::SetPixel;

class LGdiplusCodec : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(gdiplus_.Started()); }
  ktest::GdiplusSession gdiplus_;
};

std::string DataBytes(const std::wstring& name) {
  std::string bytes;
  EXPECT_TRUE(ktest::ReadFileBytes(ktest::DataPath(name), &bytes)) << std::string(name.begin(), name.end());
  return bytes;
}

LResult Decode(const std::string& bytes, LImage* image, int32_t resolutionSource, bool allPages, int32_t* depth,
               LCancelCheck& cancel) {
  LMemoryReadStream* stream = new LMemoryReadStream(bytes.data(), bytes.size());
  GdiplusDecodeRequest request;
  request.stream = stream;
  request.resolutionSource = resolutionSource;
  request.allPages = allPages ? 1 : 0;
  request.image = image;
  const LResult result = DecodeImageGdiplus(request, cancel);
  // The decoder's own reference is gone. (Wine's GDI+ keeps one on a stream
  // it could not read, so failures are not counted.)
  if (result != L_FAILED) {
    EXPECT_EQ(stream->RefCount(), 1);
  }
  stream->Release();
  if (depth) *depth = request.sourceBitsPerPixel;
  return result;
}
LResult Decode(const std::string& bytes, LImage* image, int32_t resolutionSource = L_GDIPLUS_RESOLUTION_DPI,
               bool allPages = true, int32_t* depth = nullptr) {
  LNeverCancel never;
  return Decode(bytes, image, resolutionSource, allPages, depth, never);
}

LResult Encode(LImage& image, const wchar_t* encoder, const Gdiplus::EncoderParameters* parameters, std::string* bytes,
               int32_t indexedFormat = 0) {
  CLSID clsid{};
  EXPECT_TRUE(FindGdiplusEncoder(encoder, &clsid));
  LByteBlock block;
  LMemoryWriteStream* stream = new LMemoryWriteStream(&block);
  GdiplusEncodeRequest request;
  request.image = &image;
  request.encoder = &clsid;
  request.parameters = parameters;
  request.stream = stream;
  request.indexedFormat = indexedFormat;
  LNeverCancel never;
  const LResult result = EncodeImageGdiplus(request, never);
  EXPECT_EQ(stream->RefCount(), 1);
  stream->Release();
  bytes->assign(reinterpret_cast<const char*>(block.data), block.length);
  free(block.data);
  return result;
}

// The picture every fixture was made from, as the 24-bit bitmap fixture holds it.
void SourcePicture(LImage* image) {
  const std::string bytes = DataBytes(L"bmp\\v3-rgb24.bmp");
  LMemoryReadStream* stream = new LMemoryReadStream(bytes.data(), bytes.size());
  LNeverCancel never;
  EXPECT_EQ(DecodeBmpFile(stream, image, nullptr, never), L_DONE);
  stream->Release();
}

TEST_F(LGdiplusCodec, FixturesDecodeToTheFormatOfTheirPixels) {
  // Wine's GDI+ hands grey and 16-bit PNG files and CMYK JPEG files over as
  // 32bppARGB, so under Wine those come out as BGRA32 images with depth 32
  // (the second pair of columns), opaque unless the file has alpha.
  struct Row {
    const wchar_t* name;
    int format;
    int depth;
    int wineFormat;
    int wineDepth;
  } rows[] = {
      {L"gdiplus\\png-indexed1.png", L_PIXEL_FORMAT_BGR24, 1, L_PIXEL_FORMAT_BGR24, 1},
      {L"gdiplus\\png-indexed8.png", L_PIXEL_FORMAT_BGR24, 8, L_PIXEL_FORMAT_BGR24, 8},
      {L"gdiplus\\png-grey.png", L_PIXEL_FORMAT_BGR24, 8, L_PIXEL_FORMAT_BGRA32, 32},
      {L"gdiplus\\png-16.png", L_PIXEL_FORMAT_BGR24, 48, L_PIXEL_FORMAT_BGRA32, 32},
      {L"gdiplus\\png-alpha.png", L_PIXEL_FORMAT_BGRA32, 32, L_PIXEL_FORMAT_BGRA32, 32},
      {L"gdiplus\\png-64.png", L_PIXEL_FORMAT_BGRA32, 64, L_PIXEL_FORMAT_BGRA32, 32},
      {L"gdiplus\\png-phys.png", L_PIXEL_FORMAT_BGR24, 24, L_PIXEL_FORMAT_BGR24, 24},
      {L"gdiplus\\jpeg-grey.jpg", L_PIXEL_FORMAT_BGR24, 8, L_PIXEL_FORMAT_BGR24, 8},
      {L"gdiplus\\jpeg-cmyk.jpg", L_PIXEL_FORMAT_BGR24, 32, L_PIXEL_FORMAT_BGRA32, 32},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << std::string(row.name, row.name + wcslen(row.name)));
    LImage image;
    int32_t depth = 0;
    ASSERT_EQ(Decode(DataBytes(row.name), &image, L_GDIPLUS_RESOLUTION_DPI, true, &depth), L_DONE);
    ASSERT_EQ(image.width, 33);
    ASSERT_EQ(image.height, 17);
    if (image.format == row.format && depth == row.depth) continue;
    EXPECT_EQ(image.format, row.wineFormat);
    EXPECT_EQ(depth, row.wineDepth);
    if (row.format == L_PIXEL_FORMAT_BGR24) {  // a picture without alpha comes out opaque
      for (int y = 0; y < 17; y++)
        for (int x = 0; x < 33; x++) ASSERT_EQ(Pixel(image, x, y) >> 24, 255u) << x << "," << y;
    }
  }
}

TEST_F(LGdiplusCodec, LosslessFilesHoldTheSourcePixels) {
  LImage source;
  SourcePicture(&source);
  // The source picture has 16-bit samples, which ImageMagick rounds to 8 bits
  // a little differently for each format it writes: a level either way.
  struct Row {
    const wchar_t* name;
    int tolerance;
  } rows[] = {{L"gdiplus\\png-16.png", 1}, {L"gdiplus\\png-phys.png", 1}, {L"gdiplus\\png-alpha.png", 1}};
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << std::string(row.name, row.name + wcslen(row.name)));
    LImage image;
    ASSERT_EQ(Decode(DataBytes(row.name), &image), L_DONE);
    for (int y = 0; y < 17; y++)
      for (int x = 0; x < 33; x++) {
        const uint32_t p = Pixel(image, x, y);
        if (p >> 24 == 0) continue;  // a transparent pixel's colour is not kept by every writer
        for (int c = 0; c < 24; c += 8)
          ASSERT_LE(std::abs(int((p >> c) & 0xFF) - int((Pixel(source, x, y) >> c) & 0xFF)), row.tolerance)
              << x << "," << y << " channel " << c / 8;
      }
  }
  // Grey files: every pixel grey.
  for (const wchar_t* name : {L"gdiplus\\png-grey.png", L"gdiplus\\jpeg-grey.jpg"}) {
    LImage image;
    ASSERT_EQ(Decode(DataBytes(name), &image), L_DONE);
    for (int y = 0; y < 17; y++)
      for (int x = 0; x < 33; x++) {
        const uint32_t p = Pixel(image, x, y);
        ASSERT_TRUE((p & 0xFF) == ((p >> 8) & 0xFF) && (p & 0xFF) == ((p >> 16) & 0xFF)) << x << "," << y;
      }
  }
}

TEST_F(LGdiplusCodec, TiffPagesStackTopToBottom) {
  const std::string bytes = DataBytes(L"gdiplus\\tiff-pages.tif");
  LImage image;
  int32_t depth = 0;
  ASSERT_EQ(Decode(bytes, &image, L_GDIPLUS_RESOLUTION_DPI, true, &depth), L_DONE);
  ASSERT_EQ(image.width, 100);
  ASSERT_EQ(image.height, 130);
  EXPECT_EQ(depth, 24);
  // Page 1 red at the top, page 2 green at its top, page 3 white at its top.
  EXPECT_EQ(Pixel(image, 0, 0) & 0xFFFFFF, 0xFF0000u);
  EXPECT_EQ(Pixel(image, 0, 50) & 0xFFFFFF, 0x008000u);
  EXPECT_EQ(Pixel(image, 99, 100) & 0xFFFFFF, 0xFFFFFFu);
  // Right of the narrower second page every byte is 0.
  for (int y = 50; y < 100; y++)
    for (int x = 80; x < 100; x++) ASSERT_EQ(Pixel(image, x, y) & 0xFFFFFF, 0u) << x << "," << y;
  for (int x = 0; x < 80; x++) EXPECT_NE(Pixel(image, x, 99) & 0xFFFFFF, 0u) << x;
  // Without all pages only the first.
  LImage first;
  ASSERT_EQ(Decode(bytes, &first, L_GDIPLUS_RESOLUTION_DPI, false), L_DONE);
  EXPECT_EQ(first.width, 100);
  EXPECT_EQ(first.height, 50);
}

// A page chain that leads back to a page already read: the platform may
// count every step of the loop as a page (Wine reports 65,535 and selects
// each); only the distinct pages are read, promptly, and a cancel is heard
// while the pages are measured.
TEST_F(LGdiplusCodec, TiffPageLoopsReadEachPageOnce) {
  struct Case {
    const wchar_t* name;
    int height;  // the pages before the loop closes
  } cases[] = {
      {L"damaged\\gdiplus\\tiff-pages-loop-to-first.tif", 130},
      {L"damaged\\gdiplus\\tiff-pages-loop-to-itself.tif", 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name, c.name + wcslen(c.name)));
    const std::string bytes = DataBytes(c.name);
    ktest::RecordingCheck check;
    LImage image;
    // The loop is closed: the pages before it, each once.
    ASSERT_EQ(Decode(bytes, &image, L_GDIPLUS_RESOLUTION_DPI, true, nullptr, check), L_DONE);
    EXPECT_EQ(image.width, 100);
    EXPECT_EQ(image.height, c.height);
    EXPECT_EQ(Pixel(image, 0, 0) & 0xFFFFFF, 0xFF0000u);
    EXPECT_EQ(Pixel(image, 0, 50) & 0xFFFFFF, 0x008000u);
    ktest::CancelAfter cancel(1);
    LImage cancelled;
    EXPECT_EQ(Decode(bytes, &cancelled, L_GDIPLUS_RESOLUTION_DPI, true, nullptr, cancel), L_CANCELLED);
  }
}

TEST_F(LGdiplusCodec, AnimationsGiveTheirFirstFrame) {
  LImage image;
  ASSERT_EQ(Decode(DataBytes(L"gdiplus\\gif-anim.gif"), &image, L_GDIPLUS_RESOLUTION_NONE, true), L_DONE);
  EXPECT_EQ(image.width, 20);
  EXPECT_EQ(image.height, 10);
  EXPECT_EQ(Pixel(image, 5, 5) & 0xFFFFFF, 0xFF0000u);
}

TEST_F(LGdiplusCodec, ResolutionComesFromTheChosenSource) {
  struct Row {
    const wchar_t* name;
    int32_t source;
    int32_t x, y;
  } rows[] = {
      {L"gdiplus\\png-phys.png", L_GDIPLUS_RESOLUTION_PROPERTY, 3780, 3780},
      {L"gdiplus\\png-16.png", L_GDIPLUS_RESOLUTION_PROPERTY, 3779, 3779},  // no pHYs: 96 dpi
      {L"gdiplus\\png-16.png", L_GDIPLUS_RESOLUTION_DPI, 3779, 3779},
      {L"gdiplus\\png-phys.png", L_GDIPLUS_RESOLUTION_NONE, 0, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << std::string(row.name, row.name + wcslen(row.name)) << " " << row.source);
    LImage image;
    ASSERT_EQ(Decode(DataBytes(row.name), &image, row.source, true), L_DONE);
    EXPECT_EQ(image.resolutionX, row.x);
    EXPECT_EQ(image.resolutionY, row.y);
    EXPECT_EQ(image.aspectNumerator, 1);
    EXPECT_EQ(image.aspectDenominator, 1);
  }
}

TEST_F(LGdiplusCodec, BadStreamsFail) {
  LImage image;
  EXPECT_EQ(Decode("not a picture at all", &image), L_FAILED);
  EXPECT_EQ(Decode(std::string(), &image), L_FAILED);
  GdiplusDecodeRequest request;
  LNeverCancel never;
  EXPECT_EQ(DecodeImageGdiplus(request, never), L_FAILED);
}

TEST_F(LGdiplusCodec, DecodeReportsProgressByBandsAndStopsAfterABand) {
  const std::string bytes = DataBytes(L"gdiplus\\tiff-pages.tif");
  ktest::RecordingCheck check;
  LImage image;
  ASSERT_EQ(Decode(bytes, &image, L_GDIPLUS_RESOLUTION_DPI, true, nullptr, check), L_DONE);
  // Bands of 32 rows within each page: 32, 18 | 32, 18 | 30.
  const double expected[] = {0, 32, 50, 82, 100, 130};
  ASSERT_EQ(check.progress.size(), 6u);
  for (int i = 0; i < 6; i++) EXPECT_DOUBLE_EQ(check.progress[i], expected[i] / 130) << i;
  for (int polls : {0, 1, 3}) {
    ktest::CancelAfter cancel(polls);
    LImage cancelled;
    EXPECT_EQ(Decode(bytes, &cancelled, L_GDIPLUS_RESOLUTION_DPI, true, nullptr, cancel), L_CANCELLED) << polls;
  }
}

TEST_F(LGdiplusCodec, EncodedFilesReadBack) {
  LImage source;
  SourcePicture(&source);
  LImage alpha;
  ASSERT_TRUE(alpha.Allocate(L_PIXEL_FORMAT_BGRA32, 33, 17));
  for (int y = 0; y < 17; y++)
    for (int x = 0; x < 33; x++) SetPixel(alpha, x, y, (Pixel(source, x, y) & 0xFFFFFF) | uint32_t(x * 7 + 20) << 24);
  struct Row {
    LImage* image;
    const wchar_t* encoder;
  } rows[] = {{&source, L"PNG"}, {&alpha, L"PNG"}, {&source, L"TIFF"}, {&source, L"BMP"}};
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << std::string(row.encoder, row.encoder + wcslen(row.encoder)) << " "
                                    << row.image->format);
    std::string bytes;
    ASSERT_EQ(Encode(*row.image, row.encoder, nullptr, &bytes), L_DONE);
    LImage back;
    ASSERT_EQ(Decode(bytes, &back), L_DONE);
    ASSERT_EQ(back.width, 33);
    ASSERT_EQ(back.height, 17);
    for (int y = 0; y < 17; y++)
      for (int x = 0; x < 33; x++) ASSERT_EQ(Pixel(back, x, y), Pixel(*row.image, x, y)) << x << "," << y;
  }
}

TEST_F(LGdiplusCodec, JpegQualityParameterReachesTheEncoder) {
  // A smooth picture, so that a good JPEG stays within a few levels.
  LImage source;
  ASSERT_TRUE(source.Allocate(L_PIXEL_FORMAT_BGR24, 64, 32));
  for (int y = 0; y < 32; y++)
    for (int x = 0; x < 64; x++)
      SetPixel(source, x, y, 0xFF000000u | uint32_t(x * 4) << 16 | uint32_t(y * 8) << 8 | 128);
  GdiplusQualityParameters low;
  GdiplusQualityParameters high;
  EXPECT_EQ(high.Set(100)->Count, 1u);
  EXPECT_TRUE(IsEqualGUID(high.Set(100)->Parameter[0].Guid, L_GDIPLUS_ENCODER_QUALITY));
  EXPECT_EQ(*static_cast<int32_t*>(high.Set(100)->Parameter[0].Value), 100);
  std::string small;
  std::string large;
  std::string unset;
  ASSERT_EQ(Encode(source, L"JPEG", low.Set(5), &small), L_DONE);
  ASSERT_EQ(Encode(source, L"JPEG", high.Set(100), &large), L_DONE);
  ASSERT_EQ(Encode(source, L"JPEG", nullptr, &unset), L_DONE);
  // Both files carry the same 600-odd bytes of tables; the coded picture
  // makes the difference.
  EXPECT_LT(small.size() + 300, large.size());
  // The first luminance step of the file's tables, the standard 16 scaled
  // for quality 5 (x 10), 100 (all steps 1) and, without a parameter,
  // GDI+'s default 75 (x 0.5).
  const struct {
    const std::string* file;
    int firstStep;
  } steps[] = {{&small, 160}, {&large, 1}, {&unset, 8}};
  for (const auto& row : steps) {
    const size_t table = row.file->find("\xFF\xDB");
    ASSERT_NE(table, std::string::npos);
    ASSERT_GT(row.file->size(), table + 5);
    EXPECT_EQ(uint8_t((*row.file)[table + 4]), 0) << "8-bit table 0";
    EXPECT_EQ(uint8_t((*row.file)[table + 5]), row.firstStep);
  }
  LImage back;
  ASSERT_EQ(Decode(large, &back), L_DONE);
  int worst = 0;
  for (int y = 0; y < 32; y++)
    for (int x = 0; x < 64; x++)
      for (int c = 0; c < 24; c += 8)
        worst = std::max(worst,
                         std::abs(int((Pixel(back, x, y) >> c) & 0xFF) - int((Pixel(source, x, y) >> c) & 0xFF)));
  EXPECT_LE(worst, 12);
}

TEST_F(LGdiplusCodec, IndexedFormatsWritePalettePngs) {
  // A picture of five colours: every indexed depth that holds them keeps
  // them exactly; one bit per pixel keeps at most two.
  const uint32_t colours[5] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF, 0xFF102030};
  LImage image;
  ASSERT_TRUE(image.Allocate(L_PIXEL_FORMAT_BGR24, 13, 5));
  for (int y = 0; y < 5; y++)
    for (int x = 0; x < 13; x++) SetPixel(image, x, y, colours[(x + y) % 5]);
  image.resolutionX = image.resolutionY = 3780;
  struct Row {
    int32_t format;
    int bitDepth;
  } rows[] = {{L_GDIPLUS_FORMAT_1BPP_INDEXED, 1},
              {L_GDIPLUS_FORMAT_4BPP_INDEXED, 4},
              {L_GDIPLUS_FORMAT_8BPP_INDEXED, 8}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.bitDepth);
    std::string bytes;
    ASSERT_EQ(Encode(image, L"PNG", nullptr, &bytes, row.format), L_DONE);
    ASSERT_GT(bytes.size(), 26u);
    EXPECT_EQ(bytes.substr(12, 4), "IHDR");
    EXPECT_EQ(int(uint8_t(bytes[24])), row.bitDepth);
    EXPECT_EQ(int(uint8_t(bytes[25])), 3);  // palette colour type
    LImage back;
    ASSERT_EQ(Decode(bytes, &back, L_GDIPLUS_RESOLUTION_PROPERTY, true), L_DONE);
    EXPECT_EQ(back.resolutionX, 3780);
    std::set<uint32_t> seen;
    for (int y = 0; y < 5; y++)
      for (int x = 0; x < 13; x++) {
        seen.insert(Pixel(back, x, y) | 0xFF000000u);
        if (row.bitDepth > 1) {
          ASSERT_EQ(Pixel(back, x, y) | 0xFF000000u, Pixel(image, x, y)) << x << "," << y;
        }
      }
    if (row.bitDepth > 1) {
      EXPECT_EQ(seen.size(), 5u);
    } else {
      EXPECT_LE(seen.size(), 2u);
    }
  }
  std::string bytes;
  EXPECT_EQ(Encode(image, L"PNG", nullptr, &bytes, 0x12345), L_FAILED);  // not an indexed format
}

TEST_F(LGdiplusCodec, EncodeRefusesWhatItCannotSave) {
  LImage source;
  SourcePicture(&source);
  std::string bytes;
  LImage empty;
  EXPECT_EQ(Encode(empty, L"PNG", nullptr, &bytes), L_FAILED);
  LImage rgba;
  ASSERT_TRUE(rgba.Allocate(L_PIXEL_FORMAT_RGBA32, 4, 4));
  EXPECT_EQ(Encode(rgba, L"PNG", nullptr, &bytes), L_FAILED);
  GdiplusEncodeRequest request;
  request.image = &source;
  LNeverCancel never;
  EXPECT_EQ(EncodeImageGdiplus(request, never), L_FAILED);  // no encoder, no stream
}

// Damaged copies of the fixtures: GDI+ decodes them or refuses them, never
// crashes or hangs. Under Wine a decode takes about 2 ms (3 ms for TIFF): the
// small PNG and JPEG files get 5,000 inputs each (every byte flipped two ways,
// every cut, seeded mutations for the rest) and the TIFF file 300 seeded
// scrambles, some 20 seconds in all.
TEST_F(LGdiplusCodec, DamagedFilesDecodeOrFailCleanly) {
  auto read = [](const std::string& bytes) {
    LImage image;
    const LResult r = Decode(bytes, &image);
    if (r == L_FAILED) return ktest::ReadOutcome::kRefused;
    EXPECT_EQ(r, L_DONE);
    EXPECT_TRUE(image.IsValid());
    return ktest::ReadOutcome::kAccepted;
  };
  size_t inputs = 0;
  for (const wchar_t* name : {L"gdiplus\\png-indexed1.png", L"gdiplus\\jpeg-grey.jpg"}) {
    ktest::DamagedInputOptions options;
    options.reader = "gdiplus";
    options.seed = uint32_t(wcslen(name));
    options.minimumInputs = 5000;
    options.seededInputs = 100;
    options.allBitFlipsUpTo = 0;
    options.cutsRefused = false;  // a cut picture may still decode its first rows
    const ktest::DamagedInputTally tally = ktest::RunDamagedInputs(DataBytes(name), options, read);
    EXPECT_GT(tally.refused, 0u);
    inputs += tally.inputs;
  }
  const std::string tiff = DataBytes(L"gdiplus\\tiff-pages.tif");
  for (uint32_t i = 0; i < 300; i++) {
    ktest::Mutation m;
    m.kind = ktest::Mutation::Kind::kScramble;
    m.seed = 0x9E3779B9u * (i + 1);
    SCOPED_TRACE("gdiplus: " + m.Describe());
    read(m.Apply(tiff));
    inputs++;
  }
  EXPECT_GE(inputs, 10000u);
  ktest::RunDamagedFixtures(ktest::DataPath(L"damaged\\gdiplus"), "gdiplus", read);
}

}  // namespace
