// The Windows Media writer's stream layout rules, and the writer where the
// runtime cannot make profiles (Wine's runtime has no writer profiles): no
// profile, null sinks, and the output dispatch says it is not available.
#include "media/LWmWriter.h"

#include <gtest/gtest.h>

#include "media/LWmReader.h"

namespace {

constexpr uint32_t kWmv2 = 0x32564D57, kWmv3 = 0x33564D57, kMss2 = 0x3253534D, kMp4v = 0x5634504D;

TEST(LWmWriter, VideoLayoutOfEachInput) {
  struct Case {
    const char* what;
    uint32_t codec;
    int format, width, height;
    int wantFormat, wantWidth, wantHeight, wantBits;
  } cases[] = {
      {"odd size rounds up to even", kWmv2, L_PIXEL_FORMAT_BGR24, 719, 479, L_PIXEL_FORMAT_BGR24, 720, 480, 24},
      {"BGRA is 32 bits", kWmv3, L_PIXEL_FORMAT_BGRA32, 320, 240, L_PIXEL_FORMAT_BGRA32, 320, 240, 32},
      {"RGBA is 32 bits", kWmv3, L_PIXEL_FORMAT_RGBA32, 320, 240, L_PIXEL_FORMAT_RGBA32, 320, 240, 32},
      {"full-range I420 is declared as I420", kWmv2, L_PIXEL_FORMAT_I420_FULL, 33, 17, L_PIXEL_FORMAT_I420, 34, 18, 24},
      {"NV12 is declared as I420", kWmv2, L_PIXEL_FORMAT_NV12, 64, 48, L_PIXEL_FORMAT_I420, 64, 48, 24},
      {"RGB565 stays for the video codec", kWmv2, L_PIXEL_FORMAT_RGB565, 64, 48, L_PIXEL_FORMAT_RGB565, 64, 48, 16},
      {"RGB565 becomes BGRA for the screen codec", kMss2, L_PIXEL_FORMAT_RGB565, 64, 48, L_PIXEL_FORMAT_BGRA32, 64, 48,
       32},
      {"YUY2 is 24 bits", kWmv2, L_PIXEL_FORMAT_YUY2, 64, 48, L_PIXEL_FORMAT_YUY2, 64, 48, 24},
      {"4-bit indexes", kWmv2, L_PIXEL_FORMAT_INDEX4, 64, 48, L_PIXEL_FORMAT_INDEX4, 64, 48, 4},
      {"8-bit indexes", kWmv2, L_PIXEL_FORMAT_INDEX8, 64, 48, L_PIXEL_FORMAT_INDEX8, 64, 48, 8},
      {"RGB24 is refused", kWmv2, L_PIXEL_FORMAT_RGB24, 64, 48, L_PIXEL_FORMAT_RGB24, 64, 48, 0},
      {"no image is refused", kWmv2, L_PIXEL_FORMAT_BGR24, 0, 0, L_PIXEL_FORMAT_BGR24, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LVideoFormat format;
    format.frameFormat.Init(c.format, c.width, c.height);
    format.frameFormat.SetPixelAspect(10, 11);
    format.frameRate = 25;
    const LWmVideoLayout layout = MakeWmVideoLayout(c.codec, format);
    EXPECT_EQ(layout.format.frameFormat.format, c.wantFormat);
    EXPECT_EQ(layout.format.frameFormat.width, c.wantWidth);
    EXPECT_EQ(layout.format.frameFormat.height, c.wantHeight);
    EXPECT_EQ(layout.bitsPerPixel, c.wantBits);
    EXPECT_EQ(layout.screenCodec, c.codec == kMss2);
    if (c.wantBits) {
      EXPECT_EQ(layout.format.frameFormat.aspectNumerator, 10);
      EXPECT_EQ(layout.format.frameFormat.aspectDenominator, 11);
      EXPECT_EQ(layout.format.frameRate, 25);
    }
  }
}

TEST(LWmWriter, CodecsBufferWindowAndScaledBitRate) {
  EXPECT_TRUE(IsWmVideoCodec(kWmv2));
  EXPECT_TRUE(IsWmVideoCodec(kWmv3));
  EXPECT_TRUE(IsWmVideoCodec(kMss2));
  EXPECT_FALSE(IsWmVideoCodec(kMp4v));
  EXPECT_FALSE(IsWmVideoCodec(0));

  EXPECT_EQ(WmBufferWindowMs(2000000), 1000);
  EXPECT_EQ(WmBufferWindowMs(1000000), 1000);
  EXPECT_EQ(WmBufferWindowMs(999999), 3000);
  EXPECT_EQ(WmBufferWindowMs(500000), 3000);

  // A stereo format at 192 kbit/s for a mono sink looks for 96 kbit/s; six
  // channels down to two keep the rate per channel.
  EXPECT_EQ(WmScaledBitRate(192000, 2, 1), 96000);
  EXPECT_EQ(WmScaledBitRate(384000, 6, 2), 128000);
  EXPECT_EQ(WmScaledBitRate(128000, 0, 1), 128000);
}

TEST(LWmReader, AspectAttributesReplaceOnlyASquarePixel) {
  struct Case {
    const char* what;
    uint32_t x, y;
    int32_t num, den, wantNum, wantDen;
  } cases[] = {
      {"10:11 on a square pixel", 10, 11, 1, 1, 10, 11}, {"reduced", 40, 44, 1, 1, 10, 11},
      {"one attribute missing", 10, 0, 1, 1, 1, 1},      {"the format's own aspect wins", 10, 11, 8, 9, 8, 9},
      {"too large to hold", 0x80000000u, 1, 1, 1, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int32_t num = c.num, den = c.den;
    WmApplyAspectAttributes(c.x, c.y, &num, &den);
    EXPECT_EQ(num, c.wantNum);
    EXPECT_EQ(den, c.wantDen);
  }
}

// Wine's runtime makes no writer profiles: the writer is not ready, every
// sink is null and nothing starts; the codec list is empty.
TEST(LWmWriter, WithoutProfilesEverySinkIsNull) {
  if (GetWindowsMediaVersion() != 0) GTEST_SKIP() << "this runtime makes writer profiles";
  wchar_t folder[MAX_PATH];
  GetTempPathW(MAX_PATH, folder);
  const std::wstring path = std::wstring(folder) + L"kestrova-wm-writer.wmv";
  LWmWriter writer(path.c_str(), false);
  EXPECT_FALSE(writer.IsProfileReady());
  LVideoFormat format;
  format.frameFormat.Init(L_PIXEL_FORMAT_BGR24, 64, 48);
  LVideoSinkRef video = CreateWmVideoSink(&writer, kWmv2, format, 500000, 80);
  EXPECT_EQ(video->GetStatus(), L_SOURCE_UPSTREAM_FAILED);
  LSampleSinkRef audio = CreateWmAudioSink(&writer, 44100, 2, 0, 0);
  EXPECT_NE(audio->Status(), L_STREAM_GOOD);
  EXPECT_FALSE(StartWmWriting(&writer));
  EXPECT_FALSE(writer.HasStarted());
  const LWmCodecInfo codecs;
  EXPECT_EQ(codecs.FormatCount(0), 0);
  EXPECT_TRUE(codecs.CodecName(0).empty());
  int32_t codec = -1, formatIndex = -1;
  ChooseDefaultWmAudioFormat(codecs, &codec, &formatIndex);
  EXPECT_EQ(codec, 0);
  EXPECT_EQ(formatIndex, 0);
}

}  // namespace
