#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "KEncodeFakes.h"
#include "KNumberedFrames.h"
#include "KRecordingCheck.h"
#include "KTestSupport.h"
#include "gen/LFile.h"
#include "gen/LMemoryReader.h"
#include "media/LApngSink.h"
#include "media/LEncodeJob.h"
#include "media/LGifSink.h"
#include "media/LImageSequenceSink.h"

using ktest::GdiplusSession;
using ktest::KNumberedFrames;
using ktest::ReadFileBytes;
using ktest::RecordingCheck;
using ktest::TempDir;

namespace {

uint32_t PngCrc(const std::string& bytes) {
  uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char c : bytes) {
    crc ^= c;
    for (int k = 0; k < 8; ++k) crc = crc & 1 ? 0xEDB88320u ^ (crc >> 1) : crc >> 1;
  }
  return ~crc;
}

uint32_t SinkBe32(const std::string& s, size_t at) {
  return uint32_t(uint8_t(s[at])) << 24 | uint32_t(uint8_t(s[at + 1])) << 16 | uint32_t(uint8_t(s[at + 2])) << 8 |
         uint8_t(s[at + 3]);
}
uint32_t SinkBe16(const std::string& s, size_t at) { return uint32_t(uint8_t(s[at])) << 8 | uint8_t(s[at + 1]); }

struct PngChunkRead {
  std::string type;
  std::string data;
  bool crcOk;
};

// The chunks of a PNG file, read independently of the writer; empty when
// the signature or a length is wrong.
std::vector<PngChunkRead> ReadPngChunks(const std::string& file) {
  std::vector<PngChunkRead> chunks;
  if (file.size() < 8 || file.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0) return chunks;
  size_t at = 8;
  while (at + 12 <= file.size()) {
    const uint32_t length = SinkBe32(file, at);
    if (at + 12 + uint64_t(length) > file.size()) return {};
    PngChunkRead chunk{file.substr(at + 4, 4), file.substr(at + 8, length), false};
    chunk.crcOk = PngCrc(file.substr(at + 4, 4 + length)) == SinkBe32(file, at + 8 + length);
    chunks.push_back(chunk);
    at += 12 + length;
  }
  return chunks;
}

// Runs the frames through the encode loop into the sink.
LResult EncodeToSink(LFrameSource* source, LVideoSink* sink) {
  LEncodeJob job;
  job.frameSource.Attach(source);
  job.videoSink.Attach(sink);
  LNeverCancel never;
  return job.Run(never);
}

LVideoFormat AnimatedFormatOf(int width, int height, double fps) {
  LVideoFormat format;
  format.frameFormat.Init(L_PIXEL_FORMAT_BGRA32, width, height);
  format.frameRate = fps;
  return format;
}

TEST(ApngSink, FramesFollowTheirControlChunksInSequenceWithTheirDelays) {
  GdiplusSession gdiplus;
  TempDir dir;
  const std::wstring path = dir.File(L"out.png");
  // The third frame comes 70 s after the second: its predecessor's delay is
  // longer than 65,535 ms.
  auto* source = new KNumberedFrames(L_PIXEL_FORMAT_BGRA32, 8, 6, 10.0, {0, 100, 70100}, 70200);
  ASSERT_EQ(EncodeToSink(source, new LApngSink(AnimatedFormatOf(8, 6, 10.0), path.c_str())), L_DONE);

  std::string file;
  ASSERT_TRUE(ReadFileBytes(path, &file));
  const std::vector<PngChunkRead> chunks = ReadPngChunks(file);
  std::string types;
  for (const PngChunkRead& chunk : chunks) {
    types += chunk.type + " ";
    EXPECT_TRUE(chunk.crcOk) << chunk.type;
  }
  EXPECT_EQ(types, "IHDR acTL fcTL IDAT fcTL fdAT fcTL fdAT IEND ");
  ASSERT_EQ(chunks.size(), 9u);
  EXPECT_EQ(SinkBe32(chunks[0].data, 0), 8u);
  EXPECT_EQ(SinkBe32(chunks[0].data, 4), 6u);
  EXPECT_EQ(SinkBe32(chunks[1].data, 0), 3u) << "frames";
  EXPECT_EQ(SinkBe32(chunks[1].data, 4), 0u) << "plays without end";
  // Sequence numbers run across fcTL and fdAT; every frame is whole at (0, 0).
  const size_t controls[] = {2, 4, 6};
  const uint32_t sequences[] = {0, 1, 3};
  const double delaysMs[] = {100, 70000, 100};
  for (int i = 0; i < 3; ++i) {
    const std::string& data = chunks[controls[i]].data;
    ASSERT_EQ(data.size(), 26u);
    EXPECT_EQ(SinkBe32(data, 0), sequences[i]) << i;
    EXPECT_EQ(SinkBe32(data, 4), 8u);
    EXPECT_EQ(SinkBe32(data, 8), 6u);
    EXPECT_EQ(SinkBe32(data, 12), 0u);
    EXPECT_EQ(SinkBe32(data, 16), 0u);
    const uint32_t num = SinkBe16(data, 20), den = SinkBe16(data, 22);
    ASSERT_NE(den, 0u);
    EXPECT_NEAR(num * 1000.0 / den, delaysMs[i], 5.0) << "frame " << i << ": " << num << "/" << den;
  }
  EXPECT_EQ(SinkBe32(chunks[5].data, 0), 2u);
  EXPECT_EQ(SinkBe32(chunks[7].data, 0), 4u);
}

TEST(ApngSink, RepeatedFramesAreStoredWhole) {
  GdiplusSession gdiplus;
  TempDir dir;
  const std::wstring path = dir.File(L"still.png");
  LImage image;
  ASSERT_TRUE(image.Allocate(L_PIXEL_FORMAT_BGRA32, 10, 4));
  image.Fill(0x80FF2010);  // translucent: the alpha survives
  ASSERT_EQ(EncodeToSink(new LTimedStillImageSource(300, 10.0, image), new LApngSink(AnimatedFormatOf(10, 4, 10.0), path.c_str())),
            L_DONE);
  std::string file;
  ASSERT_TRUE(ReadFileBytes(path, &file));
  const std::vector<PngChunkRead> chunks = ReadPngChunks(file);
  ASSERT_EQ(chunks.size(), 9u);
  EXPECT_EQ(chunks[0].data[9], 6) << "colour type RGBA";
  EXPECT_EQ(chunks[3].data.size() + 4, chunks[5].data.size()) << "the same picture, whole";
  EXPECT_EQ(chunks[5].data.substr(4), chunks[3].data);
}

// Long delays keep their length in a coarser unit instead of wrapping.
TEST(ApngSink, DelayFractionsHoldEveryLength) {
  struct Case {
    int64_t ms;
    uint16_t num, den;
  } cases[] = {
      {0, 0, 1000},         {40, 40, 1000},        {65535, 65535, 1000}, {65536, 6554, 100},
      {70000, 7000, 100},   {655350, 65535, 100},  {655400, 6554, 10},   {6553500, 65535, 10},
      {10000000, 10000, 1}, {999999999, 65535, 1}, {-5, 0, 1000},
  };
  for (const Case& c : cases) {
    uint16_t num = 1, den = 1;
    GetApngDelayFraction(c.ms, &num, &den);
    EXPECT_EQ(num, c.num) << c.ms;
    EXPECT_EQ(den, c.den) << c.ms;
  }
}

TEST(ApngSink, AFileThatCannotBeMadeFailsTheSink) {
  LApngSink sink(AnimatedFormatOf(8, 6, 10.0), L"Z:\\no\\such\\folder\\x.png");
  EXPECT_TRUE(sink.HasFailed());
  EXPECT_EQ(sink.GetStatus(), L_SOURCE_UPSTREAM_FAILED);
}

// The GIF blocks read independently of the writer: the loop count of the
// NETSCAPE2.0 block (-1 without one) and every frame's delay in 1/100 s.
struct GifRead {
  int32_t loop = -1;
  std::vector<int> delays;
  bool complete = false;
};

GifRead ReadGif(const std::string& s) {
  GifRead out;
  if (s.size() < 13 || s.compare(0, 6, "GIF89a") != 0) return out;
  size_t at = 13;
  if (uint8_t(s[10]) & 0x80) at += 3u << ((uint8_t(s[10]) & 7) + 1);
  auto skipSubBlocks = [&](std::string* first) {
    bool isFirst = true;
    while (at < s.size()) {
      const size_t n = uint8_t(s[at++]);
      if (n == 0) return true;
      if (isFirst && first) *first = s.substr(at, n);
      isFirst = false;
      at += n;
    }
    return false;
  };
  while (at < s.size()) {
    const uint8_t kind = uint8_t(s[at++]);
    if (kind == 0x3B) {
      out.complete = true;
      return out;
    }
    if (kind == 0x21 && at < s.size()) {
      const uint8_t label = uint8_t(s[at++]);
      std::string first;
      if (label == 0xFF) {
        std::string id;
        const size_t n = uint8_t(s[at++]);
        id = s.substr(at, n);
        at += n;
        std::string data;
        if (!skipSubBlocks(&data)) return out;
        if (id == "NETSCAPE2.0" && data.size() == 3) out.loop = uint8_t(data[1]) | uint8_t(data[2]) << 8;
        continue;
      }
      if (!skipSubBlocks(&first)) return out;
      if (label == 0xF9 && first.size() == 4) out.delays.push_back(uint8_t(first[1]) | uint8_t(first[2]) << 8);
    } else if (kind == 0x2C && at + 9 <= s.size()) {
      const uint8_t flags = uint8_t(s[at + 8]);
      at += 9;
      if (flags & 0x80) at += 3u << ((flags & 7) + 1);
      ++at;  // LZW minimum code size
      if (!skipSubBlocks(nullptr)) return out;
    } else {
      return out;
    }
  }
  return out;
}

TEST(GifSink, WritesTheLoopCountAskedFor) {
  struct Case {
    int32_t loopTimes;
    int32_t expected;  // -1: no loop block, the animation plays once
  } cases[] = {{0, 0}, {1, 1}, {3, 3}, {65535, 65535}, {70000, 65535}, {-1, -1}, {-7, -1}};
  for (const Case& c : cases) {
    TempDir dir;
    const std::wstring path = dir.File(L"loop.gif");
    auto* source = new KNumberedFrames(L_PIXEL_FORMAT_BGRA32, 8, 6, 10.0, 3);
    ASSERT_EQ(EncodeToSink(source, new LGifSink(AnimatedFormatOf(8, 6, 10.0), path.c_str(), c.loopTimes)), L_DONE);
    std::string file;
    ASSERT_TRUE(ReadFileBytes(path, &file));
    const GifRead gif = ReadGif(file);
    EXPECT_TRUE(gif.complete) << c.loopTimes;
    EXPECT_EQ(gif.loop, c.expected) << "GIF_LoopTimes " << c.loopTimes;
    EXPECT_EQ(gif.delays.size(), 3u);
  }
}

// A one-second composition at 10 fps: ten frames of 100 ms, the last one's
// delay from the expected duration.
TEST(GifSink, EachFrameLastsUntilTheNextAndTheLastUntilTheEnd) {
  TempDir dir;
  const std::wstring path = dir.File(L"anim.gif");
  auto* source = new KNumberedFrames(L_PIXEL_FORMAT_BGRA32, 8, 6, 10.0,
                                     {0, 100, 200, 300, 400, 500, 600, 700, 800, 870}, 1000);
  auto* sink = new LGifSink(AnimatedFormatOf(8, 6, 10.0), path.c_str(), 0);
  sink->SetDuration(1000);
  ASSERT_EQ(EncodeToSink(source, sink), L_DONE);
  std::string file;
  ASSERT_TRUE(ReadFileBytes(path, &file));
  const GifRead gif = ReadGif(file);
  EXPECT_TRUE(gif.complete);
  EXPECT_EQ(gif.delays, (std::vector<int>{10, 10, 10, 10, 10, 10, 10, 10, 7, 13}));
}

// Delays are whole hundredths of a second. Each frame ends at the hundredth
// nearest its end time, so the delays add up to the composition's length at
// any rate; cut to whole hundredths, 30 fps gave 3 each (90 for a second)
// and 15 fps 6 each: both played 10% fast.
TEST(GifSink, DelaysAddUpToTheLengthAtEveryRate) {
  struct Case {
    double fps;
    int32_t frames;
    bool duration;  // the sink is told the length (else the last frame lasts one frame)
    std::vector<int> pattern;  // the first delays
    int total;                 // hundredths
  } cases[] = {
      {30.0, 30, true, {3, 4, 3, 3, 4, 3}, 100},
      {30.0, 9, false, {3, 4, 3, 3, 4, 3}, 30},
      {15.0, 15, true, {7, 6, 7, 7, 6, 7}, 100},
      {24.0, 24, true, {4, 4, 5, 4, 4, 4}, 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.fps << " fps, " << c.frames << " frames");
    TempDir dir;
    const std::wstring path = dir.File(L"rate.gif");
    auto* source = new KNumberedFrames(L_PIXEL_FORMAT_BGRA32, 8, 6, c.fps, c.frames);
    auto* sink = new LGifSink(AnimatedFormatOf(8, 6, c.fps), path.c_str(), 0);
    if (c.duration) sink->SetDuration(source->GetLength());
    ASSERT_EQ(EncodeToSink(source, sink), L_DONE);
    std::string file;
    ASSERT_TRUE(ReadFileBytes(path, &file));
    const GifRead gif = ReadGif(file);
    ASSERT_EQ(gif.delays.size(), size_t(c.frames));
    EXPECT_EQ(std::vector<int>(gif.delays.begin(), gif.delays.begin() + 6), c.pattern);
    int total = 0;
    for (int d : gif.delays) total += d;
    EXPECT_EQ(total, c.total);
  }
}

// The writer's stages report each frame's progress; the sink puts it into
// the frame's share of the animation, so that the export's progress only
// moves forward and ends at the whole.
TEST(GifSink, ProgressOnlyMovesForwardOverFramesAndStages) {
  TempDir dir;
  const std::wstring path = dir.File(L"progress.gif");
  auto* source = new KNumberedFrames(L_PIXEL_FORMAT_BGRA32, 64, 48, 10.0, {0, 100, 200, 300, 400, 500}, 600);
  auto* sink = new LGifSink(AnimatedFormatOf(64, 48, 10.0), path.c_str(), 0);
  sink->SetDuration(600);
  LEncodeJob job;
  job.frameSource.Attach(source);
  job.videoSink.Attach(sink);
  RecordingCheck progress;
  ASSERT_EQ(job.Run(progress), L_DONE);
  ASSERT_FALSE(progress.progress.empty());
  double shown = 0;
  for (size_t i = 0; i < progress.progress.size(); ++i) {
    EXPECT_GE(progress.progress[i], shown) << "step " << i << " went back";
    shown = std::max(shown, progress.progress[i]);
  }
  EXPECT_LE(shown, 1.0);
  EXPECT_GE(shown, 0.99);
}

}  // namespace
