/*
 * Checks how a format id and codecs select an FFmpeg muxer, and how LFfmpegMuxer behaves when its
 * output stream or its input is bad. Each muxer test creates a file stream, builds a muxer over
 * it, adds tracks, writes the header and then sends packets. The stream outlives the muxer: the
 * test keeps its pointer, inspects it after the muxer is gone and calls Release itself.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "KMuxSinks.h"
#include "KTestSupport.h"
#include "media/LFfmpegLibrary.h"
#include "media/LFfmpegMuxer.h"
#include "media/LMuxFileStream.h"
#include "product/LProductServices.h"

namespace {

using ktest::FillingDisk;

// The format id alone does not decide. Id 4 gives mp4 for H.264 but nothing for MPEG-4 unless
// pspMuxer is set, and ipodMuxer turns the H.264 case into ipod, the same name id 18 gets without
// a flag.
TEST(FfmpegMuxerName, FormatAndCodecsChooseTheMuxer) {
  struct Case {
    int32_t format, video;
    bool psp, ipod;
    const char* name;  // null: the muxer does not write it
  } cases[] = {
      {1, L_CODEC_WMV3, false, false, "asf"},     {4, L_CODEC_H264, false, false, "mp4"},
      {4, L_CODEC_MPEG4, false, false, nullptr},  {4, L_CODEC_MPEG4, true, false, "psp"},
      {4, L_CODEC_H264, false, true, "ipod"},     {18, L_CODEC_H264, false, false, "ipod"},
      {5, L_CODEC_MPEG4, false, false, "mov"},    {6, L_CODEC_H264, false, false, "flv"},
      {6, L_CODEC_FLV1, false, false, nullptr},   {15, L_CODEC_H264, false, false, "matroska"},
      {15, L_CODEC_MPEG4, false, false, nullptr}, {16, L_CODEC_THEORA, false, false, "ogg"},
      {17, L_CODEC_VP8, false, false, "webm"},    {17, L_CODEC_VP9, false, false, nullptr},
      {2, L_CODEC_MPEG2, false, false, nullptr},
  };
  for (const Case& c : cases) {
    // Fresh settings for each row keep the psp and ipod flags of one case from leaking into the
    // next.
    LFfmpegMuxerSettings s;
    s.formatId = c.format;
    s.videoCodec = c.video;
    s.pspMuxer = c.psp;
    s.ipodMuxer = c.ipod;
    const char* name = FfmpegMuxerFormatName(s);
    SCOPED_TRACE(testing::Message() << c.format << " / " << c.video);
    if (c.name)
      EXPECT_STREQ(name, c.name);
    else
      EXPECT_EQ(name, nullptr);
  }
}

class FfmpegMuxer : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { InstallProductServices(); }
  void SetUp() override { ASSERT_TRUE(CreateFfmpegLibrary()) << "the ffmpeg23 component"; }
  ktest::TempDir temp_;
};

// A write the disk refuses fails the muxer with the disk's reason, nothing
// is written after it, and the cut file is removed.
TEST_F(FfmpegMuxer, AShortWriteFailsTheFileAndRemovesIt) {
  const std::wstring path = temp_.File(L"full.webm");
  // The loop below offers up to 100 x 5000 = 500,000 bytes, far more than the 60,000 given here,
  // so the failure comes well before the packets run out.
  auto* stream = new FillingDisk(60000);
  ASSERT_TRUE(stream->Create(path.c_str()));
  LFfmpegMuxerSettings settings;
  settings.formatId = 17;
  settings.videoCodec = L_CODEC_VP8;
  bool failed = false;
  int written = 0;
  std::wstring error;
  {
    // The inner block destroys the muxer before the stream is closed and released, so anything the
    // muxer does on destruction still finds a live stream.
    LFfmpegMuxer muxer(stream, settings);
    ASSERT_TRUE(muxer.IsUsable());
    LVideoFormat format;
    format.frameFormat.Init(L_PIXEL_FORMAT_BGRA32, 64, 48);
    format.frameRate = 25;
    const int32_t v = muxer.AddVideoTrack(format);
    ASSERT_EQ(v, 0);
    // A refused second track does no lasting harm: the first keeps index 0 and the header can
    // still be written.
    EXPECT_EQ(muxer.AddVideoTrack(format), -1) << "one video track";
    ASSERT_TRUE(muxer.WriteHeader()) << muxer.GetError();
    // The payload is filler, not real VP8; the test depends on its size, not its content.
    std::vector<uint8_t> bytes(5000, 0x5A);
    for (int i = 0; i < 100 && !failed; ++i) {
      LEncodedPacket packet;
      packet.data = bytes.data();
      packet.size = uint32_t(bytes.size());
      // Times count in 1/25 s, so packet i is at i x 40 ms and dts rises with each packet.
      packet.pts = packet.dts = i;
      packet.timeBase = {1, 25};
      packet.flags = i % 10 == 0 ? L_PACKET_KEY : 0;
      failed = !muxer.WritePacket(&packet, v);
      // The vector owns the bytes, so the packet gives up the pointer before it goes out of scope.
      packet.data = nullptr;
      if (!failed) ++written;
    }
    // The text is copied here because the muxer does not survive the block.
    error = muxer.GetError();
    LEncodedPacket late;
    std::vector<uint8_t> more(10, 1);
    late.data = more.data();
    late.size = 10;
    // 200 is later than any time used in the loop, so the earlier failure, not a time running
    // backwards, explains the refusal.
    late.pts = late.dts = 200;
    late.timeBase = {1, 25};
    EXPECT_FALSE(muxer.WritePacket(&late, v)) << "nothing after a failure";
    late.data = nullptr;
  }
  EXPECT_TRUE(failed);
  EXPECT_LT(written, 100) << "the muxer holds a cluster back, but the failure surfaces";
  EXPECT_FALSE(error.empty());
  EXPECT_TRUE(stream->HasFailed());
  EXPECT_FALSE(stream->Close()) << "a cut file is not kept";
  stream->Release();
  // The attribute query fails for a path that does not exist. It runs after both Close and
  // Release, so it does not pin down which of them deletes the file.
  EXPECT_EQ(GetFileAttributesW(path.c_str()), INVALID_FILE_ATTRIBUTES);
}

// Two muxers use the same stream in turn. The first is refused for its codec, and the second must
// still work on that stream.
TEST_F(FfmpegMuxer, RefusesFormatsItDoesNotWriteAndStrayStreams) {
  auto* stream = new LMuxFileStream();
  ASSERT_TRUE(stream->Create(temp_.File(L"x.mp4").c_str()));
  LFfmpegMuxerSettings settings;
  settings.formatId = 4;
  settings.videoCodec = L_CODEC_MPEG4;
  {
    LFfmpegMuxer muxer(stream, settings);
    EXPECT_FALSE(muxer.IsUsable());
    EXPECT_FALSE(muxer.WriteHeader());
    // An unusable muxer counts as failed once WriteHeader has been tried, so callers can check
    // either result.
    EXPECT_TRUE(muxer.HasFailed());
  }
  settings.videoCodec = L_CODEC_H264;
  settings.audioCodec = L_CODEC_AAC;
  {
    LFfmpegMuxer muxer(stream, settings);
    ASSERT_TRUE(muxer.IsUsable());
    const int32_t a = muxer.AddAudioTrack(44100, 2, 128);
    // Indexes follow the order of adding, not the kind of track: audio gets 0 here although the
    // settings also name a video codec.
    EXPECT_EQ(a, 0);
    EXPECT_EQ(muxer.AddAudioTrack(44100, 2, 128), -1);
    const uint8_t config[2] = {0x12, 0x10};
    EXPECT_TRUE(muxer.SetCodecPrivateData(a, config, 2));
    // Codec data needs the index of an added track; 5 was never handed out.
    EXPECT_FALSE(muxer.SetCodecPrivateData(5, config, 2));
    ASSERT_TRUE(muxer.WriteHeader()) << muxer.GetError();
    LEncodedPacket packet;
    uint8_t byte = 0;
    packet.data = &byte;
    packet.size = 1;
    packet.timeBase = {1, 44100};
    packet.pts = packet.dts = 0;
    // Only track 0 exists, so index 3 must be turned down even though the header is written and
    // the packet has data, size and times.
    EXPECT_FALSE(muxer.WritePacket(&packet, 3)) << "no such stream";
    packet.data = nullptr;
  }
  stream->Release();
}

}  // namespace
