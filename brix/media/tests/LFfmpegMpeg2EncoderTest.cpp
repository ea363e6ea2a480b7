/*
 * Drives an MPEG-2 encoder through its public calls and checks which settings it accepts, what it
 * emits and how subtitle streams attach to it. The fixture installs the product services once and
 * creates the FFmpeg library before a test body runs. Tests then open an encoder, feed it
 * synthetic I420 frames and drain packets after each one. Opening comes first: subtitle setup is
 * refused on an unopened encoder, and frames are refused once the stream has been ended.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "media/LFfmpegLibrary.h"
#include "media/LFfmpegMpeg2Encoder.h"
#include "product/LProductServices.h"

namespace {

class Mpeg2Encoder : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { InstallProductServices(); }
  // A fatal failure here makes GoogleTest skip the test body, so no test runs without the library.
  void SetUp() override { ASSERT_TRUE(CreateFfmpegLibrary()) << "the ffmpeg23 component"; }

  static LImageInfo Format(int width, int height) {
    LImageInfo info;
    info.Init(L_PIXEL_FORMAT_I420, width, height);
    return info;
  }
  // A frame whose luma ramps with the index, so every picture differs.
  static void MakeFrame(LVideoFrame* frame, int width, int height, int index, int32_t timeMs) {
    // ASSERT_TRUE returns from this helper alone; the calling test carries on with the failure
    // recorded.
    ASSERT_TRUE(frame->image.Allocate(L_PIXEL_FORMAT_I420, width, height));
    uint8_t* y = frame->image.GetBits();
    // Rows are addressed by stride, which may exceed the width. Pixel x=10, row=5 of picture 3
    // gets 10 + 5 + 21 = 36, and sums above 255 wrap.
    for (int row = 0; row < height; ++row)
      for (int x = 0; x < width; ++x) y[row * frame->image.stride0 + x] = uint8_t((x + row + index * 7) & 0xFF);
    // 128 is neutral chroma, so the pictures are grey. I420 chroma planes have half the luma rows,
    // hence height / 2.
    std::memset(frame->image.GetPlane1(), 128, size_t(frame->image.stride1) * (height / 2));
    std::memset(frame->image.GetPlane2(), 128, size_t(frame->image.stride2) * (height / 2));
    frame->time = timeMs;
  }
};

// Outside DVD mode the expected buffer is 0.7 seconds of the bitrate: 4000 kbit/s gives 2,800,000
// bits. At 100 kbit/s that would be 70,000, less than the 100,000 bits of one frame at 1 fps, so
// the frame size wins. The DVD rows expect a fixed 1,835,008 instead of 0.7 x 6000 kbit/s =
// 4,200,000.
TEST_F(Mpeg2Encoder, OpenTakesTheDiscRulesAndRates) {
  struct Case {
    const char* name;
    int width, height;
    double fps;
    int32_t kbps, maxKbps;
    bool dvd;
    bool opens;
    int gop;
    int64_t bufferBits;  // 0: not checked
  } cases[] = {
      {"NTSC DVD", 720, 480, 30000.0 / 1001.0, 6000, 9000, true, true, 18, 1835008},
      {"NTSC DVD at 30 fps", 720, 480, 30.0, 6000, 9000, true, false, 0, 0},
      {"PAL DVD", 720, 576, 25.0, 6000, 9000, true, true, 15, 1835008},
      {"PAL DVD at 24 fps", 720, 576, 24.0, 6000, 9000, true, false, 0, 0},
      {"DVD 704 wide", 704, 576, 25.0, 6000, 9000, true, false, 0, 0},
      {"maximum 9,801", 352, 288, 25.0, 4000, 9801, false, false, 0, 0},
      {"maximum 9,800", 352, 288, 25.0, 4000, 9800, false, true, 12, 2800000},
      // 0.7 x 100 kbit/s is below one frame at 1 fps: the buffer holds a frame.
      {"slow rate", 352, 288, 1.0, 100, 200, false, true, 12, 100000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LFfmpegMpeg2Encoder encoder;
    EXPECT_EQ(encoder.Open(Format(c.width, c.height), c.fps, c.kbps, c.maxKbps, c.dvd, 2), c.opens);
    // Refused rows carry zeros for the GOP and buffer, which are not expectations.
    if (!c.opens) continue;
    EXPECT_EQ(encoder.GopSize(), c.gop);
    if (c.bufferBits) {
      EXPECT_EQ(encoder.RateControlBufferBits(), c.bufferBits);
    }
  }
}

// Frames with a repeated time are taken but coded once; the packets carry
// the picture types (key, P 2, B 4) and every input picture comes out.
TEST_F(Mpeg2Encoder, EncodesEachTimeOnceWithPictureTypes) {
  LFfmpegMpeg2Encoder encoder;
  ASSERT_TRUE(encoder.Open(Format(176, 144), 25.0, 1500, 3000, false, 2));
  EXPECT_EQ(encoder.TimeBase().num, 1);
  EXPECT_EQ(encoder.TimeBase().den, 25);
  std::vector<uint32_t> flags;
  std::vector<int64_t> dts;
  LEncodedPacket packet;
  // Pictures can be held back for reordering, so one frame may yield no packet or several;
  // draining until GetPacket returns false covers both. The packet is reused, so flags and dts are
  // copied out at once.
  auto take = [&] {
    while (encoder.GetPacket(&packet)) {
      flags.push_back(packet.flags);
      dts.push_back(packet.dts);
      EXPECT_GT(packet.size, 0u);
    }
  };
  for (int i = 0; i < 30; ++i) {
    LVideoFrame frame;
    // 40 ms is one frame at 25 fps, so picture i falls exactly on tick i of the 1/25 time base.
    MakeFrame(&frame, 176, 144, i, i * 40);
    ASSERT_TRUE(encoder.EncodeFrame(&frame)) << i;
    take();
    if (i == 10) {
      // The same time again: accepted, not coded.
      ASSERT_TRUE(encoder.EncodeFrame(&frame));
      take();
    }
  }
  LVideoFrame wrong;
  ASSERT_TRUE(wrong.image.Allocate(L_PIXEL_FORMAT_BGRA32, 176, 144));
  // 5000 ms lies past the last coded time, 29 x 40 = 1160, so the pixel format is the reason for
  // refusal, not a repeated time.
  wrong.time = 5000;
  EXPECT_FALSE(encoder.EncodeFrame(&wrong)) << "only I420 frames";
  // The order matters: HasPending and the drain after it bring out the held pictures, and from
  // then on the encoder takes no more frames.
  EXPECT_TRUE(encoder.HasPending());
  take();
  LVideoFrame late;
  MakeFrame(&late, 176, 144, 99, 9000);
  EXPECT_FALSE(encoder.EncodeFrame(&late)) << "nothing after the end";

  // 31 good frames went in, but the repeat at 400 ms adds no packet. The check is fatal because
  // flags[0] is read next.
  ASSERT_EQ(flags.size(), 30u);
  EXPECT_EQ(flags[0] & L_PACKET_KEY, L_PACKET_KEY);
  int keys = 0, p = 0, b = 0;
  for (uint32_t f : flags) {
    keys += (f & 1) != 0;
    p += (f & 2) != 0;
    b += (f & 4) != 0;
  }
  // Key pictures fall at 0, 12 and 24, which makes three.
  EXPECT_EQ(keys, 3) << "a GOP of 12 over 30 pictures";
  EXPECT_GT(p, 0);
  EXPECT_GT(b, 0);
  // Packets arrive in decoding order, so dts must rise strictly even where B pictures make display
  // order differ.
  for (size_t i = 1; i < dts.size(); ++i) EXPECT_GT(dts[i], dts[i - 1]) << "decoding times rise";
}

TEST_F(Mpeg2Encoder, SubtitleStreamsOfADvdTitle) {
  LFfmpegMpeg2Encoder encoder;
  LDvdSubtitleStreams unset;
  EXPECT_FALSE(SetUpSubtitleStreams(encoder, &unset)) << "no encoder opened";
  ASSERT_TRUE(encoder.Open(Format(720, 576), 25.0, 5000, 8000, true, 2));
  LDvdSubtitleStreams set;
  ASSERT_TRUE(set.AddTrack(1));
  ASSERT_TRUE(set.AddTrack(2));
  ASSERT_TRUE(set.AddTrack(3));
  ASSERT_TRUE(SetUpSubtitleStreams(encoder, &set));
  // The subtitle time base follows the encoder's frame rate, 25 fps here.
  EXPECT_EQ(set.TimeBase().den, 25);
  const int32_t codecs[] = {L_CODEC_DVD_SUBTITLE, L_CODEC_TEXT, L_CODEC_SSA};
  for (int i = 0; i < 3; ++i) {
    // Subtitle stream indexes start at 2, in the order the tracks were added; the codecs above
    // pair with AddTrack arguments 1, 2 and 3 in the same way.
    EXPECT_EQ(set.Track(i).index, i + 2);
    EXPECT_EQ(set.Track(i).codec, codecs[i]);
    EXPECT_NE(set.Track(i).context, nullptr);
    EXPECT_NE(set.Track(i).stream, nullptr);
  }
}

}  // namespace
