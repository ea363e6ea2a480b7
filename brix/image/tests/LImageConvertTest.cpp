#include "image/LImage.h"
#include "image/LImageConvert.h"
#include "image/LRgb16.h"

#include "gen/LCancelCheck.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// Fills every byte of an image's planes with a repeatable pattern.
void FillPattern(LImage& image, uint32_t seed) {
  uint8_t* bits = image.GetBits();
  for (uint32_t i = 0; i < image.GetDataSize32(); ++i) {
    seed = seed * 1103515245u + 12345u;
    bits[i] = static_cast<uint8_t>(seed >> 16);
  }
}

// A valid source of the format: NV12 gets explicit strides.
bool MakeSource(LImage& image, int format, int width, int height) {
  LImageInfo info;
  info.Init(format, width, height);
  if (format == L_PIXEL_FORMAT_NV12) {
    info.stride0 = width;
    info.stride1 = (width + 1) / 2 * 2;
  }
  if (!image.Create(info)) return false;
  FillPattern(image, 77u + format);
  return true;
}

LImageInfo TargetHeader(int format, int width, int height) {
  LImageInfo info;
  info.Init(format, width, height);
  if (format == L_PIXEL_FORMAT_NV12) {
    info.stride0 = width;
    info.stride1 = (width + 1) / 2 * 2;
  }
  return info;
}

bool SamePixels(LImage& a, LImage& b) {
  return a.format == b.format && a.GetDataSize32() == b.GetDataSize32() &&
         memcmp(a.GetBits(), b.GetBits(), a.GetDataSize32()) == 0;
}

TEST(ConvertImage, EveryPairOfTheThirteenFormats) {
  // '=' copy, 'D' own converter, 'P' through BGRA32, '-' refused.
  const char* const matrix[L_PIXEL_FORMAT_COUNT] = {
      "=DDDDDDDDD---",  // 0 BGRA32
      "D=DDDDDDDD---",  // 1 BGR24
      "DD=DDDDDDD---",  // 2 RGB565
      "DDD=DDDDDD---",  // 3 ARGB1555
      "DDDD=DDDDD---",  // 4 RGB555
      "DDDDD=DDDD---",  // 5 RGBA32
      "DDDDDD=DDD---",  // 6 RGB24
      "DDDDDPP=DP---",  // 7 YUY2
      "DDDDDPPD=D---",  // 8 I420
      "DDDDDPPPD=---",  // 9 I420 full range
      "--------D-=--",  // 10 NV12
      "-----------=-",  // 11 INDEX4
      "------------=",  // 12 INDEX8
  };
  for (int from = 0; from < L_PIXEL_FORMAT_COUNT; ++from) {
    for (int to = 0; to < L_PIXEL_FORMAT_COUNT; ++to) {
      const char kind = matrix[from][to];
      SCOPED_TRACE(testing::Message() << from << " -> " << to << " '" << kind << "'");
      EXPECT_EQ(GetImageConverter(from, to) != nullptr, kind == '=' || kind == 'D');

      LImage source;
      ASSERT_TRUE(MakeSource(source, from, 5, 3));
      LImage destination;
      destination.SetInfo(TargetHeader(to, 5, 3));
      EXPECT_EQ(ConvertImage(source, destination), kind != '-');
      if (kind == '=') {
        EXPECT_TRUE(SamePixels(destination, source));
      } else if (kind == 'P') {
        // The pivot gives what the two conversions give one after the other.
        LImage pivot, expected;
        pivot.SetInfo(TargetHeader(L_PIXEL_FORMAT_BGRA32, 5, 3));
        expected.SetInfo(TargetHeader(to, 5, 3));
        ASSERT_TRUE(ConvertImage(source, pivot));
        ASSERT_TRUE(ConvertImage(pivot, expected));
        EXPECT_TRUE(SamePixels(destination, expected));
      }
    }
  }
  EXPECT_EQ(GetImageConverter(-1, 0), nullptr);
  EXPECT_EQ(GetImageConverter(0, 13), nullptr);
}

TEST(ConvertImage, RefusesInvalidSourcesAndSizeMismatches) {
  LImage source, destination;
  destination.SetInfo(TargetHeader(L_PIXEL_FORMAT_BGR24, 4, 4));
  EXPECT_FALSE(ConvertImage(source, destination));  // no pixels
  ASSERT_TRUE(source.Allocate(L_PIXEL_FORMAT_BGRA32, 4, 3));
  EXPECT_FALSE(ConvertImage(source, destination));
  destination.SetInfo(TargetHeader(L_PIXEL_FORMAT_BGR24, 4, 3));
  EXPECT_TRUE(ConvertImage(source, destination));
  // A destination with strides of its own keeps them.
  LImage padded;
  LImageInfo info = TargetHeader(L_PIXEL_FORMAT_BGR24, 4, 3);
  info.stride0 = 64;
  padded.SetInfo(info);
  ASSERT_TRUE(ConvertImage(source, padded));
  EXPECT_EQ(padded.stride0, 64);
}

struct RgbCase {
  int from;
  std::vector<uint8_t> pixel;
  int to;
  std::vector<uint8_t> expected;
};

std::vector<uint8_t> Word(uint16_t w) { return {uint8_t(w), uint8_t(w >> 8)}; }

TEST(ConvertImage, RgbRowRules) {
  const RgbCase cases[] = {
      {0, {10, 20, 30, 40}, 5, {30, 20, 10, 40}},
      {0, {10, 20, 30, 40}, 6, {30, 20, 10}},
      {0, {10, 20, 30, 40}, 1, {10, 20, 30}},
      {0, {10, 20, 30, 40}, 3, Word(0x0C41)},   // alpha 40: bit clear
      {0, {10, 20, 30, 128}, 3, Word(0x8C41)},  // alpha 128: bit set
      {0, {10, 20, 30, 127}, 3, Word(0x0C41)},
      {5, {30, 20, 10, 40}, 0, {10, 20, 30, 40}},
      {5, {30, 20, 10, 40}, 1, {10, 20, 30}},
      {5, {30, 20, 10, 200}, 3, Word(0x8C41)},
      {6, {30, 20, 10}, 1, {10, 20, 30}},
      {6, {30, 20, 10}, 5, {30, 20, 10, 255}},
      {6, {30, 20, 10}, 0, {10, 20, 30, 255}},
      {6, {255, 0, 0}, 4, Word(0xFC00)},
      {6, {255, 0, 0}, 2, Word(0xF800)},
      {1, {0xFF, 0x80, 0x08}, 2, Word(0x0C1F)},
      {1, {0xFF, 0x80, 0x08}, 4, Word(0x861F)},
      {1, {0xFF, 0x80, 0x08}, 3, Word(0x861F)},  // no alpha in the source: opaque
      {1, {10, 20, 30}, 6, {30, 20, 10}},
      {2, Word(0xFFFF), 1, {255, 255, 255}},
      {2, Word(0x0000), 0, {0, 0, 0, 255}},
      {2, Word(0x07E0), 6, {0, 255, 0}},
      {2, Word(0x07E0), 4, Word(0x03E0)},
      {2, Word(0x07E0), 3, Word(0x83E0)},
      {2, Word(0x1807), 5, {24, 0, 57, 255}},    // plain replication, no rounding nudges
      {3, Word(0x7FFF), 0, {255, 255, 255, 0}},
      {3, Word(0x8000), 0, {0, 0, 0, 255}},
      {3, Word(0x7FFF), 5, {255, 255, 255, 0}},
      {3, Word(0xFFFF), 4, Word(0x7FFF)},
      {3, Word(0x83E0), 2, Word(0x07E0)},
      {3, Word(0x0421), 2, Word(0x0841)},        // green 1 -> 2: its top bit 0 fills the new low bit
      {3, Word(0x7FFF), 1, {255, 255, 255}},
      {4, Word(0x03E0), 2, Word(0x07E0)},
      {4, Word(0x03E0), 3, Word(0x83E0)},        // whatever bit 15 held
      {4, Word(0xFFFF), 0, {255, 255, 255, 255}},
      {4, Word(0x7C00), 6, {255, 0, 0}},
  };
  for (const RgbCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.from << " -> " << c.to << " case "
                                    << (&c - cases));
    // Nine columns (a group of eight and one more) and two rows.
    LImage source;
    ASSERT_TRUE(source.Allocate(c.from, 9, 2));
    const int inStep = GetPixelStep(c.from), outStep = GetPixelStep(c.to);
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 9; ++x)
        memcpy(source.GetBits() + y * source.stride0 + x * inStep, c.pixel.data(), inStep);
    LImage destination;
    destination.SetInfo(TargetHeader(c.to, 9, 2));
    ASSERT_TRUE(ConvertImage(source, destination));
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 9; ++x) {
        const uint8_t* p = destination.GetBits() + y * destination.stride0 + x * outStep;
        ASSERT_EQ(std::vector<uint8_t>(p, p + outStep), c.expected) << x << "," << y;
      }
  }
}

TEST(ConvertImage, ByteOrderFormatsRoundTrip) {
  const int formats[] = {L_PIXEL_FORMAT_BGRA32, L_PIXEL_FORMAT_RGBA32};
  for (int a : formats)
    for (int b : formats) {
      LImage source, middle, back;
      ASSERT_TRUE(MakeSource(source, a, 7, 3));
      middle.SetInfo(TargetHeader(b, 7, 3));
      back.SetInfo(TargetHeader(a, 7, 3));
      ASSERT_TRUE(ConvertImage(source, middle));
      ASSERT_TRUE(ConvertImage(middle, back));
      EXPECT_TRUE(SamePixels(source, back)) << a << " <-> " << b;
    }
}

class CountingCancel : public LNeverCancel {
 public:
  explicit CountingCancel(bool answer) : answer_(answer) {}
  bool IsCancelled() override {
    ++polls;
    return answer_;
  }
  int polls = 0;

 private:
  bool answer_;
};

TEST(CopyRectConvertLoop, ConvertsTheRectangleAndStopsOnCancel) {
  EXPECT_EQ(SelectCopyRectConvertLoop(0, 0), nullptr);
  EXPECT_EQ(SelectCopyRectConvertLoop(0, 7), nullptr);
  EXPECT_EQ(SelectCopyRectConvertLoop(8, 0), nullptr);
  int pairs = 0;
  for (int a = 0; a <= 6; ++a)
    for (int b = 0; b <= 6; ++b) pairs += SelectCopyRectConvertLoop(a, b) != nullptr;
  EXPECT_EQ(pairs, 42);

  LImage source, destination;
  ASSERT_TRUE(source.Allocate(L_PIXEL_FORMAT_RGB24, 6, 4));
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 6; ++x) {
      uint8_t* p = source.GetBits() + y * source.stride0 + x * 3;
      p[0] = uint8_t(x);
      p[1] = uint8_t(y);
      p[2] = 99;
    }
  ASSERT_TRUE(destination.Allocate(L_PIXEL_FORMAT_BGRA32, 5, 5));
  const auto run = [&](LCancelCheck& cancel) {
    LPixelIterator from, to;
    EXPECT_TRUE(from.AttachRectForRead(source, 1, 1, 3, 3, 0));
    EXPECT_TRUE(to.AttachRect(destination, 2, 0, 3, 3));
    return SelectCopyRectConvertLoop(L_PIXEL_FORMAT_RGB24, L_PIXEL_FORMAT_BGRA32)(from, to, 3, 3,
                                                                                 cancel);
  };
  const auto pixel = [&](int x, int y) {
    uint32_t w;
    memcpy(&w, destination.GetBits() + y * destination.stride0 + x * 4, 4);
    return w;
  };

  CountingCancel cancelled(true);
  EXPECT_EQ(run(cancelled), 1);
  EXPECT_EQ(pixel(4, 0), 0xFF030163u);  // first row written: R 3, G 1, B 99
  EXPECT_EQ(pixel(2, 1), 0u);           // nothing after it

  CountingCancel never(false);
  EXPECT_EQ(run(never), 0);
  EXPECT_GE(never.polls, 1);
  EXPECT_EQ(pixel(2, 0), 0xFF010163u);
  EXPECT_EQ(pixel(4, 2), 0xFF030363u);
  EXPECT_EQ(pixel(1, 0), 0u);
  EXPECT_EQ(pixel(2, 3), 0u);

  LPixelIterator exhausted, to;
  ASSERT_TRUE(to.Attach(destination, 0));
  EXPECT_EQ(SelectCopyRectConvertLoop(1, 0)(exhausted, to, 1, 1, never), 2);
}

}  // namespace
