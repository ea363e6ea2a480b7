// The gain and the limiter between the WAV reader and the 16-bit writer, as
// export and the sound cache chain them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "KTestSupport.h"
#include "KWavBytes.h"
#include "LTestSampleStreams.h"
#include "audio/LAmplifyEffect.h"
#include "audio/LLimiterEffect.h"
#include "audio/LWavFile.h"

namespace {

// Format code 3 marks IEEE float samples in a WAV file. The floats are copied as they lie in
// memory, which matches the file's little-endian order only on a little-endian machine.
std::string FloatWav(int32_t rate, int channels, const std::vector<float>& samples) {
  std::string data(samples.size() * 4, '\0');
  memcpy(&data[0], samples.data(), data.size());
  return ktest::Riff(ktest::Chunk("fmt ", ktest::FmtBody(3, uint16_t(channels), uint32_t(rate), 32)) +
                     ktest::Chunk("data", data));
}

// Copies the stream into the sink until the stream's end, as export does.
void Transfer(LSampleStreamRef& stream, LSampleSinkRef& sink) {
  std::vector<float> buffer(size_t(4096) * stream->Channels());
  while (!stream.IsAtEnd()) {
    // Cutting the last piece to the frames that remain keeps padding out of the sink; the callers
    // compare the frame count exactly.
    const int n = std::min(4096, stream->GetLength() - stream->GetPosition());
    stream->Read(buffer.data(), n);
    sink->Write(buffer.data(), n);
  }
}

std::vector<float> ReadWhole(const std::wstring& path, int* channels) {
  LSampleStreamRef s = OpenWavFile(path.c_str());
  *channels = s->Channels();
  return ReadAll(s.Get(), 4096, s->GetLength());
}

}  // namespace

TEST(EffectsOverFiles, LoudFloatFileThroughGainAndLimiterIntoA16BitFile) {
  ktest::TempDir dir;
  const int32_t rate = 44100;
  // A tone at 0.8 with two bursts at 1.5 that the gain of 2 lifts well past
  // full scale.
  std::vector<float> source = MakeSine(rate, 2, rate, 330, 0.8);
  // The indices count samples, so this burst covers the stereo frames 10,000 to 10,999. It reaches
  // 0.8 x 1.875 = 1.5, and 3.0 after the gain.
  for (size_t i = 20000; i < 22000; ++i) source[i] *= 1.875f;
  for (size_t i = 60000; i < 60100; ++i) source[i] *= 1.875f;
  const std::wstring in = dir.File(L"loud.wav");
  const std::wstring out = dir.File(L"limited.wav");
  ASSERT_TRUE(ktest::WriteFileBytes(in, FloatWav(rate, 2, source)));
  {
    // The inner scope ends the sink and the chain before the output file is opened again for
    // reading.
    LSampleStreamRef file = OpenWavFile(in.c_str());
    ASSERT_EQ(0, file->Status());
    LAmplifyEffect gain;
    gain.gain = 2.0f;
    LLimiterEffect limiter;
    // The gain has to come first: its raised peak is what makes the limiter insert itself, which
    // the cast below confirms.
    LSampleStreamRef chain = limiter.CreateStream(gain.CreateStream(file));
    ASSERT_NE(nullptr, dynamic_cast<LLimiterStream*>(chain.Get()));
    EXPECT_EQ(rate, chain->GetLength());
    LSampleSinkRef sink = CreateWavFileSink(out.c_str(), rate, 2);
    Transfer(chain, sink);
    EXPECT_EQ(rate, sink->FramesWritten());
  }
  int channels = 0;
  const std::vector<float> back = ReadWhole(out, &channels);
  ASSERT_EQ(2, channels);
  ASSERT_EQ(source.size(), back.size());
  // The limiter keeps the bursts from reaching the top 16-bit code, so the bound lies half a step
  // under 32,767.
  for (size_t i = 0; i < back.size(); ++i) {
    // Nothing at -32768 or clipped flat, no sign flipped by a wrap, nothing
    // louder than the amplified source.
    ASSERT_LE(std::fabs(back[i]), 32766.5f / 32767) << i;
    // Very small samples may round to zero and lose their sign, so only those clearly above the
    // 16-bit step are compared.
    if (std::fabs(source[i]) > 0.01f) {
      ASSERT_EQ(source[i] > 0, back[i] > 0) << i;
    }
    // One 16-bit step is allowed for rounding.
    ASSERT_LE(std::fabs(back[i]), std::fabs(2 * source[i]) + 1.0f / 32767) << i;
  }
}

TEST(EffectsOverFiles, LimiterFollowsAFileStillBeingWritten) {
  ktest::TempDir dir;
  const int32_t rate = 22050;
  const std::wstring path = dir.File(L"growing.wav");
  LSampleSinkRef writer = CreateWavFileSink(path.c_str(), rate, 1);
  const std::vector<float> tone = MakeSine(rate, 1, 3000, 150, 0.99);
  writer->Write(tone.data(), 3000);
  LSampleStreamRef file = OpenWavFile(path.c_str());
  // The writer is still open, so the reader must treat the length as provisional.
  ASSERT_TRUE(file->IsOpenEnded());
  LAmplifyEffect gain;
  // The tone peaks at 0.99, so this gain brings it to 2.97, well over the ceiling.
  gain.gain = 3.0f;
  LLimiterEffect limiter;
  LSampleStreamRef chain = limiter.CreateStream(gain.CreateStream(file));
  auto* limited = dynamic_cast<LLimiterStream*>(chain.Get());
  ASSERT_NE(nullptr, limited);
  // The open-ended property must pass through the gain stream, since it selects the shorter
  // blocks: 22,050 / 70 = 315 frames.
  EXPECT_EQ(rate / 70, limited->BlockFrames());
  std::vector<float> out, buffer;
  for (int round = 0; round < 8; ++round) {
    while (chain->GetPosition() < chain->GetLength()) {
      const int n = std::min(700, chain->GetLength() - chain->GetPosition());
      buffer.resize(size_t(n));
      chain->Read(buffer.data(), n);
      out.insert(out.end(), buffer.begin(), buffer.end());
    }
    // Each write is 250 frames longer than the last, at most 2,750 of the 3,000 in the tone. The
    // final write is never read.
    writer->Write(tone.data(), 1000 + 250 * round);
  }
  // By the last read 15,250 frames have been written; the lower bound leaves room for what the
  // limiter holds back.
  EXPECT_GT(out.size(), size_t(12000));
  for (size_t i = 0; i < out.size(); ++i) ASSERT_LE(std::fabs(out[i]), L_PEAK_16_BIT) << i;
}
