/*
 * Checks the level-changing effects against sample arrays held in memory. Each test wraps a vector
 * in a source stream, lets an effect's CreateStream put its own stream around it, pulls the result
 * with ReadAll in chosen piece sizes and compares it with values worked out by hand. Pieces are
 * often picked so that they do not line up with an effect's internal blocks, because the output
 * must not depend on how a caller splits its reads. Samples are interleaved, so frame counts are
 * multiplied by the channel count wherever a vector is indexed.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "LTestSampleStreams.h"
#include "audio/LAmplifyEffect.h"
#include "audio/LCompressorEffect.h"
#include "audio/LCrossfadeEffect.h"
#include "audio/LDistortionEffect.h"
#include "audio/LLimiterEffect.h"
#include "audio/LNoiseRemovalEffect.h"
#include "audio/LSampleKernels.h"

namespace {

// An empty vector gives 0, which passes any ceiling check, so a test that collects its output in a
// loop also has to check that it collected something.
float MaxAbs(const std::vector<float>& v) {
  float m = 0;
  for (float x : v) m = std::max(m, std::fabs(x));
  return m;
}

// The parts are joined sample by sample, so all of them need the same channel count or the frames
// after a seam would be misaligned.
std::vector<float> Concat(std::vector<std::vector<float>> parts) {
  std::vector<float> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// The count is in samples, not frames: a stereo caller passes twice the frames it wants. The fixed
// seed makes a run repeatable.
std::vector<float> DynamicsNoise(int count, float amplitude, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> d(-amplitude, amplitude);
  std::vector<float> out(static_cast<size_t>(count));
  for (float& x : out) x = d(rng);
  return out;
}

}  // namespace

TEST(AmplifyStream, ScalesAndMarksPeak) {
  const std::vector<float> in = {0.1f, -0.3f, 0.7f, -1.0f, 0.123456f, 1e-30f};
  struct Case {
    float gain;
    float peak;
  };
  // A gain of 1 or less cannot lift a sample past the source's declared peak, so that peak is
  // kept. A gain of 2 can, as 0.7 becomes 1.4, and the stream must then report the float peak, or
  // a limiter placed after it would not be inserted.
  for (const Case& c : {Case{1.0f, L_PEAK_16_BIT}, Case{0.5f, L_PEAK_16_BIT}, Case{2.0f, L_PEAK_FLOAT}}) {
    LAmplifyEffect effect;
    effect.gain = c.gain;
    LSampleStreamRef s = effect.CreateStream(MakeVectorStream(44100, 2, in, L_PEAK_16_BIT));
    EXPECT_EQ(c.peak, s->Peak()) << c.gain;
    // The six samples are three stereo frames, so pieces of two frames leave a shorter last read.
    const std::vector<float> out = ReadAll(s.Get(), 2, 3);
    for (size_t i = 0; i < in.size(); ++i) EXPECT_EQ(in[i] * c.gain, out[i]) << c.gain << " " << i;
  }
  LAmplifyEffect effect;
  // A failed source still yields a stream object that can be asked for its status; the status says
  // that the fault lies upstream and does not repeat the original code.
  EXPECT_EQ(L_STREAM_UPSTREAM_BAD, effect.CreateStream(LSampleStreamRef::Error(L_STREAM_CANNOT_OPEN))->Status());
}

TEST(GainEnvelope, VolumeScaleAndRamps) {
  struct Db {
    double value;
    int8_t db;
  };
  // The expected values follow 12 dB per unit above zero and 48 dB per unit below it, rounded to
  // the nearest whole dB. So 0.0417 gives 0.5004 and rounds to 1, while -0.0104 gives -0.4992 and
  // rounds to 0. From -1 downwards the result is -127, and 20 would be 240 dB but is held at 127.
  for (const Db& c : {Db{0, 0}, Db{1, 12}, Db{0.5, 6}, Db{-0.5, -24}, Db{-1, -127}, Db{-0.99, -48}, Db{-3, -127},
                      Db{20, 127}, Db{0.0417, 1}, Db{-0.0104, 0}, Db{-0.0105, -1}})
    EXPECT_EQ(c.db, VolumeValueToDb(c.value)) << c.value;

  // 1,000 Hz mono of ones: points at 100 ms (0 dB) and 200 ms (silence).
  const std::vector<float> ones(300, 1.0f);
  // At 1,000 Hz one millisecond is one frame, so the point times can be used directly as sample
  // indices below.
  const std::vector<LGainPoint> points = {{100, 0.0}, {200, -1.0}};
  LSampleStreamRef s = LSampleStreamRef::FromPointer(new LGainEnvelopeStream(MakeVectorStream(1000, 1, ones), points));
  // Pieces of 37 frames put both points inside a read (100 lies in 74 to 110, 200 in 185 to 221),
  // so the gain has to change in the middle of a block.
  const std::vector<float> out = ReadAll(s.Get(), 37, 300);
  for (int i = 0; i < 100; ++i) ASSERT_EQ(1.0f, out[size_t(i)]) << i;  // before the first point
  // The ramp is linear in gain, not in dB: frame 150 is halfway and must come out at 0.5.
  for (int i = 100; i < 200; ++i) ASSERT_NEAR(1.0 - (i - 100) / 100.0, out[size_t(i)], 1e-5) << i;
  // After the last point its gain holds: an object's envelope ends a hair
  // before its last frame, which must not jump back to full level.
  for (int i = 200; i < 300; ++i) ASSERT_EQ(0.0f, out[size_t(i)]) << i;

  // Blocks wholly before the first point stay as they are; blocks wholly
  // after the last take its gain.
  LSampleStreamRef later = LSampleStreamRef::FromPointer(
      new LGainEnvelopeStream(MakeVectorStream(1000, 1, ones), {{250, 0.5}, {260, -0.5}}));
  // Exactly 250 frames are read so that this block ends just before the first point at frame 250.
  // The next ReadAll carries on from there.
  const std::vector<float> head = ReadAll(later.Get(), 250, 250);
  EXPECT_EQ(std::vector<float>(250, 1.0f), head);
  // The value -0.5 becomes -24 dB before it becomes a gain, so the expected level takes the same
  // two steps.
  const float tailGain = DbByteToGain(VolumeValueToDb(-0.5));
  // Index 0 here is frame 250, so index 10 is frame 260, the last point. The ten samples before it
  // belong to the ramp and are not compared.
  const std::vector<float> rest = ReadAll(later.Get(), 17, 50);
  for (size_t i = 10; i < rest.size(); ++i) ASSERT_FLOAT_EQ(tailGain, rest[i]) << i;
}

TEST(LimiterStream, NotInsertedWhenThePeakIsWithinTheCeiling) {
  LLimiterEffect limiter;
  LSampleStreamRef pcm = MakeVectorStream(44100, 2, {0.5f, 0.5f}, L_PEAK_16_BIT);
  // Comparing pointers shows that no stream was put in between: the source itself comes back.
  EXPECT_EQ(pcm.Get(), limiter.CreateStream(pcm).Get());
  // The samples are the same as before and only the declared peak differs. The limiter decides by
  // what the source says it may reach, not by looking at the samples.
  LSampleStreamRef loud = MakeVectorStream(44100, 2, {0.5f, 0.5f}, L_PEAK_FLOAT);
  LSampleStreamRef limited = limiter.CreateStream(loud);
  EXPECT_NE(loud.Get(), limited.Get());
  // The limited stream declares the lower peak, so a second limiter after it would have nothing to
  // do.
  EXPECT_EQ(L_PEAK_16_BIT, limited->Peak());
}

TEST(LimiterStream, OutputNeverPassesTheCeiling) {
  const int32_t rate = 44100;
  // The test works out the block length itself, 1,260 frames at 44,100 Hz, to place its level
  // changes relative to the limiter's blocks. SteadyToneSettlesAtCeilingOverPeak checks that the
  // stream uses the same length.
  const int b = rate / 35;
  struct Case {
    const char* what;
    int channels;
    std::vector<float> samples;
  };
  std::vector<float> spikes(size_t(20 * b), 0.1f);
  // The spacing of 997 is shorter than a block of 1,260, so no block is without a spike. It is
  // also odd, so the index changes parity at each step and the spikes alternate in sign: 9 at
  // index 7, -9 at index 1,004.
  for (size_t i = 7; i < spikes.size(); i += 997) spikes[i] = (i & 1) ? 9.0f : -9.0f;
  // The cases differ in where the peak falls against the blocks. The burst of b / 3 = 420 frames
  // is shorter than one block, the noise steps up every four blocks, and the silent stretch gives
  // whole blocks with a peak of 0, for which ceiling over peak has no finite value.
  const Case cases[] = {
      {"steady loud sine", 2, MakeSine(rate, 2, 20 * b, 440, 1.7)},
      {"sine just over the ceiling", 1, MakeSine(rate, 1, 20 * b, 1000, 1.0001)},
      {"quiet, a burst, quiet", 2,
       Concat({MakeSine(rate, 2, 5 * b, 300, 0.2), MakeSine(rate, 2, b / 3, 300, 6.0),
               MakeSine(rate, 2, 9 * b, 300, 0.2)})},
      {"rising ramp of noise", 1,
       Concat({DynamicsNoise(4 * b, 0.9f, 1), DynamicsNoise(4 * b, 1.5f, 2), DynamicsNoise(4 * b, 3.0f, 3), DynamicsNoise(4 * b, 16.0f, 4)})},
      {"isolated spikes in every block", 1, spikes},
      {"loud to silent and back", 2,
       Concat({MakeSine(rate, 2, 3 * b, 50, 4.0), std::vector<float>(size_t(6 * b), 0.0f),
               MakeSine(rate, 2, 3 * b, 50, 4.0)})},
  };
  // One frame at a time, a length that does not divide the block, exactly one block, and more than
  // six blocks in one read.
  for (const Case& c : cases)
    for (int piece : {1, 333, b, 8192}) {
      LLimiterEffect limiter;
      LSampleStreamRef s = limiter.CreateStream(MakeVectorStream(rate, c.channels, c.samples));
      // The length is taken from the limited stream, so the frames it looks ahead by must still be
      // delivered at the end of a closed source.
      const int32_t frames = s->GetLength();
      const std::vector<float> out = ReadAll(s.Get(), piece, frames);
      EXPECT_LE(MaxAbs(out), L_PEAK_16_BIT) << c.what << " in pieces of " << piece;
    }
}

TEST(LimiterStream, SteadyToneSettlesAtCeilingOverPeak) {
  const int32_t rate = 44100;
  const float amp = 2.0f;
  // Each sample has magnitude 2 and only the sign alternates, so every output sample shows the
  // gain directly. It has to settle at the ceiling divided by 2.
  std::vector<float> square(size_t(rate), amp);
  for (size_t i = 0; i < square.size(); i += 2) square[i] = -amp;
  LLimiterEffect limiter;
  LSampleStreamRef s = limiter.CreateStream(MakeVectorStream(rate, 1, square));
  // The cast is valid only because the limiter was really inserted; had CreateStream handed back
  // the source, this would be the wrong type.
  const int b = static_cast<LLimiterStream*>(s.Get())->BlockFrames();
  EXPECT_EQ(rate / 35, b);
  const std::vector<float> out = ReadAll(s.Get(), 4096, rate / 2);
  // The check starts at the second block, so the first one is free to differ from the settled
  // gain.
  for (size_t i = size_t(b); i < out.size(); ++i) ASSERT_NEAR(L_PEAK_16_BIT, std::fabs(out[i]), 1e-6) << i;
}

TEST(LimiterStream, QuietSoundPassesUnchangedAlsoAfterALoudPassage) {
  const int32_t rate = 44100;
  const int b = rate / 35;
  const std::vector<float> quiet = MakeSine(rate, 2, 40 * b, 500, 0.6);
  LLimiterEffect limiter;
  LSampleStreamRef s = limiter.CreateStream(MakeVectorStream(rate, 2, quiet));
  // The comparison is exact although the limiter is in the chain: below the ceiling the gain must
  // be exactly 1, not merely close to it.
  EXPECT_EQ(quiet, ReadAll(s.Get(), 1000, 40 * b));

  // The gain ramps back up after the loud blocks and must land on unity:
  // the quiet tail comes out bit for bit.
  const std::vector<float> mixed = Concat({MakeSine(rate, 2, 4 * b, 500, 3.0), quiet});
  LSampleStreamRef t = limiter.CreateStream(MakeVectorStream(rate, 2, mixed));
  const std::vector<float> out = ReadAll(t.Get(), 1000, 44 * b);
  // The loud part ends after 4 blocks and the gain gets 10 more to recover. The factor 2 turns
  // frames into stereo samples, so the comparison starts at sample 35,280.
  const size_t settled = size_t(14 * b) * 2;
  EXPECT_EQ(std::vector<float>(mixed.begin() + settled, mixed.end()),
            std::vector<float>(out.begin() + settled, out.end()));
}

TEST(LimiterStream, OpenEndedSourceStaysUnderTheCeilingAsItGrows) {
  const int32_t rate = 48000;
  std::vector<float> first = Concat({MakeSine(rate, 2, 2000, 220, 0.5), MakeSine(rate, 2, 3000, 220, 5.0)});
  // The last argument makes the source open-ended. The concrete pointer is kept beside the
  // reference because Append is called on it later, so src has to stay alive for the whole loop.
  auto* source = new LVectorSampleStream(rate, 2, first, L_PEAK_FLOAT, true);
  LSampleStreamRef src = LSampleStreamRef::FromPointer(source);
  LLimiterEffect limiter;
  LSampleStreamRef s = limiter.CreateStream(src);
  const int b = static_cast<LLimiterStream*>(s.Get())->BlockFrames();
  // An open-ended source gets blocks of half the usual length, 685 frames at 48,000 Hz, which
  // keeps the held-back tail short while the sound is still arriving.
  EXPECT_EQ(rate / 70, b);
  std::vector<float> out;
  std::vector<float> buffer;
  for (int round = 0; round < 6; ++round) {
    // The consumer reads what the stream reports as there, then more arrives.
    while (s->GetPosition() < s->GetLength()) {
      // The read never asks for more than the stream reports. The length has to be queried again
      // in each round, since it grows with the source.
      const int n = std::min(500, s->GetLength() - s->GetPosition());
      buffer.resize(size_t(n) * 2);
      s->Read(buffer.data(), n);
      out.insert(out.end(), buffer.begin(), buffer.end());
    }
    // The limiter keeps three blocks back, because later samples may still change the gain there.
    // In the first round 5,000 source frames less 3 x 685 leave 2,945 to read.
    EXPECT_EQ(source->GetLength() - 3 * b, s->GetLength());
    // Each round adds 1,777 noise frames and 1,200 sine frames. The sum of 2,977 is not a multiple
    // of the block, so the source ends at a different place within a block each time.
    source->Append(Concat({DynamicsNoise(2 * 1777, 7.0f, unsigned(round)), MakeSine(rate, 2, 1200, 90, 1.2)}));
  }
  // Guards the check below against passing on too little output.
  EXPECT_GT(out.size(), size_t(20000));
  EXPECT_LE(MaxAbs(out), L_PEAK_16_BIT);
}

TEST(LimiterStream, PositionSeekAndBufferedQueries) {
  const int32_t rate = 44100;
  const std::vector<float> ramp = [] {
    std::vector<float> v(20000);
    // Values stay below 0.5, so the limiter leaves them alone and the output can be compared
    // exactly. The rising values make a wrong position show up as wrong samples.
    for (size_t i = 0; i < v.size(); ++i) v[i] = float(i % 1000) / 2000.0f;
    return v;
  }();
  LLimiterEffect limiter;
  LSampleStreamRef s = limiter.CreateStream(MakeVectorStream(rate, 1, ramp));
  const int b = static_cast<LLimiterStream*>(s.Get())->BlockFrames();
  EXPECT_EQ(0, s->GetPosition());
  std::vector<float> buf(1000);
  s->Read(buf.data(), 700);
  EXPECT_EQ(700, s->GetPosition());
  int32_t buffered = 0;
  ASSERT_TRUE(s->GetInfo(L_STREAM_INFO_BUFFERED, &buffered));
  // With blocks of 1,260 frames, 700 frames read leave 3 x 1,260 - 700 = 3,080 held in the stream.
  EXPECT_EQ(3 * b - 700 % b, buffered);
  // This query both reads and writes its argument, so it needs a position to start from: 10,000
  // must become 13,080.
  int32_t adjusted = 10000;
  ASSERT_TRUE(s->GetInfo(L_STREAM_INFO_ADJUST_POSITION, &adjusted));
  EXPECT_EQ(10000 + buffered, adjusted);  // the frames still held are added back
  // Frame 5,123 lies 83 frames into a block, so the seek is not helped by alignment. The frames
  // held from before must be dropped, or they would appear in the next read.
  s->Seek(5123);
  EXPECT_EQ(5123, s->GetPosition());
  s->Read(buf.data(), 1000);
  EXPECT_EQ(std::vector<float>(ramp.begin() + 5123, ramp.begin() + 6123), buf);
}

TEST(CompressorStream, PassesThroughWhenItHasNothingToDo) {
  LSampleStreamRef src = MakeVectorStream(44100, 1, {0.5f});
  LCompressorEffect flagged;
  // With the base flag set the effect steps aside whatever its other settings are.
  flagged.SetBaseFlag(true);
  EXPECT_EQ(src.Get(), flagged.CreateStream(src).Get());
  LCompressorEffect idle;
  // Threshold equal to limit and a ratio of 1 together leave the level unchanged. Moving the limit
  // by a single dB, as below, is enough for a stream to be inserted.
  idle.threshold = 12;
  idle.limit = 12;
  idle.ratio = 1.0;
  EXPECT_EQ(src.Get(), idle.CreateStream(src).Get());
  idle.limit = 11;
  EXPECT_NE(src.Get(), idle.CreateStream(src).Get());
  LCompressorEffect any;
  LSampleStreamRef bad = any.CreateStream(LSampleStreamRef::Error(L_STREAM_CANNOT_OPEN));
  EXPECT_EQ(L_STREAM_UPSTREAM_BAD, bad->Status());
  // The buffer starts at 3 so that the zeros can only come from Read: a bad stream must fill the
  // request with silence and not leave the buffer as it was.
  std::vector<float> out(100, 3.0f);
  bad->Read(out.data(), 100);
  EXPECT_EQ(std::vector<float>(100, 0.0f), out);
}

TEST(CompressorStream, GainTable) {
  // The table has one gain for each whole dB from -128 to 127, so a level is looked up at level +
  // 128.
  float t[256];
  const double x = std::pow(10.0, -0.05);  // 1 dB down per dB
  // From the threshold up, the output is pinned at the limit: level -9 gets 13 dB and lands on 4,
  // level 6 loses 2 dB and also lands on 4. At the threshold and below the full 14 dB from -10 to
  // 4 is added, so -50 becomes -36.
  MakeCompressorTable(-10, 4, x, t);
  EXPECT_NEAR(std::pow(x, -14), t[-50 + 128], 1e-4);  // make-up gain below the threshold
  EXPECT_NEAR(std::pow(x, -14), t[-10 + 128], 1e-4);
  EXPECT_NEAR(std::pow(x, -13), t[-9 + 128], 1e-4);
  EXPECT_NEAR(1.0, t[4 + 128], 1e-5);
  EXPECT_NEAR(0.8913, t[5 + 128], 1e-5);
  EXPECT_NEAR(0.8913 * 0.8913, t[6 + 128], 1e-5);
}

TEST(CompressorStream, FollowsTheLevelOneBlockAheadWithinAttackAndRelease) {
  const int32_t rate = 44100;
  // Blocks last 20 ms, which is 882 frames here.
  const int b = rate * 20 / 1000;
  LCompressorEffect effect;
  effect.ApplyPreset(0);  // threshold -10, limit 4, attack 100, release 500
  // A loud sine (level 11) for 10 blocks, then a quiet one (level -29).
  const std::vector<float> in = Concat({MakeSine(rate, 1, 10 * b, 441, 1.0), MakeSine(rate, 1, 60 * b, 441, 0.01)});
  LSampleStreamRef s = effect.CreateStream(MakeVectorStream(rate, 1, in));
  EXPECT_EQ(b, static_cast<LCompressorStream*>(s.Get())->BlockFrames());
  // Reads of 777 frames drift against the 882-frame blocks, so the gain ramps are cut at varying
  // places.
  const std::vector<float> out = ReadAll(s.Get(), 777, 70 * b);
  float table[256];
  MakeCompressorTable(-10, 4, effect.ratio, table);
  // The first block takes the table's gain at its level.
  const int8_t level = MeasureLevelDb(1, in.data(), b);
  // The expected gain goes through a dB byte and back, as a gain applied in whole dB steps does.
  // Comparing with the raw table entry would miss by the rounding.
  EXPECT_NEAR(DbByteToGain(GainToDbByte(table[level + 128])), out[5] / in[5], 1e-4);
  // Per block the gain falls at most 200/attack dB and rises at most
  // 200/release dB: the quiet part is lifted gradually, but it is lifted.
  auto blockGain = [&](int block) {
    // Dividing summed magnitudes gives one gain per block without dividing by single samples,
    // which are near zero wherever the sine crosses it.
    double num = 0, den = 0;
    for (int i = block * b; i < (block + 1) * b; ++i) num += std::fabs(out[size_t(i)]), den += std::fabs(in[size_t(i)]);
    return num / den;
  };
  // The quiet part begins with block 10. Measuring starts one block later, so the change from loud
  // to quiet is left out of the steady rise checked below.
  double previous = blockGain(11);
  for (int block = 12; block < 69; ++block) {
    const double g = blockGain(block);
    // With a release of 500 the rise is at most 0.4 dB per block; the 0.05 is tolerance for
    // measuring the gain as an average over a ramp.
    EXPECT_LE(20 * std::log10(g / previous), 200.0 / 500 + 0.05) << block;
    EXPECT_GE(20 * std::log10(g / previous), -0.05) << block;
    previous = g;
  }
  // There are 57 steps between these blocks, enough for up to 22.8 dB, so 15 dB shows a sustained
  // rise without fixing its exact course.
  EXPECT_GT(20 * std::log10(blockGain(68) / blockGain(11)), 15.0);
}

TEST(CompressorStream, PositionLagsByTwoBlocksOfLookAhead) {
  const int32_t rate = 8000;
  const int b = rate * 20 / 1000;
  LCompressorEffect effect;
  LSampleStreamRef s = effect.CreateStream(MakeVectorStream(rate, 1, std::vector<float>(5000, 0.1f)));
  EXPECT_EQ(0, s->GetPosition());
  std::vector<float> buf(300);
  s->Read(buf.data(), 300);
  // The position counts frames handed to the caller. The blocks read ahead from the source must
  // not show in it, neither at the start nor after a seek.
  EXPECT_EQ(300, s->GetPosition());
  s->Seek(1000);
  EXPECT_EQ(1000, s->GetPosition());
  // One block plus three frames, 163 at this rate, crosses a block boundary after the seek.
  s->Read(buf.data(), b + 3);
  EXPECT_EQ(1000 + b + 3, s->GetPosition());
}

TEST(DistortionStream, CurveAndMix) {
  // The curve is continuous at its joints and odd.
  for (double degree : {0.0, 0.1, 0.5, 1.0})
    for (float level : {0.1f, 0.5f, 1.0f}) {
      // The curve changes its formula at a quarter of the level and at the level itself.
      for (float joint : {level / 4, level}) {
        // The nearest float towards zero still uses the lower formula, so the two values are one
        // step apart and any jump at the joint would show.
        const float below = DistortSample(std::nextafter(joint, 0.0f), level, degree);
        const float above = DistortSample(joint, level, degree);
        EXPECT_NEAR(below, above, 1e-5) << degree << " " << level << " " << joint;
        EXPECT_EQ(-above, DistortSample(-joint, level, degree));
      }
      EXPECT_LE(DistortSample(1.0f, level, degree), std::max(level, 1.0f) + 1e-6f);
    }
  // Degree 0 at full level is the identity; degree 1 holds at the level.
  for (float x : {0.01f, 0.3f, 0.9f}) EXPECT_NEAR(x, DistortSample(x, 1.0f, 0.0), 1e-6);
  EXPECT_NEAR(0.1f, DistortSample(0.9f, 0.1f, 1.0), 1e-6);

  const std::vector<float> in = MakeSine(44100, 2, 500, 300, 0.9);
  LDistortionEffect effect;
  effect.mix = 0;
  // A mix of 0 must return the input exactly. The temporary stream lives until the end of the full
  // expression, so the raw pointer stays valid during ReadAll.
  EXPECT_EQ(in, ReadAll(effect.CreateStream(MakeVectorStream(44100, 2, in)).Get(), 100, 500));
  // The mix is a percentage of the distorted signal, so 50 averages each input sample with its
  // distorted value.
  effect.mix = 50;
  const std::vector<float> half = ReadAll(effect.CreateStream(MakeVectorStream(44100, 2, in)).Get(), 100, 500);
  for (size_t i = 0; i < in.size(); ++i)
    ASSERT_NEAR(0.5f * in[i] + 0.5f * DistortSample(in[i], effect.level, effect.degree), half[i], 1e-6) << i;
}

TEST(NoiseRemoval, BandGainsStayWithinZeroAndOne) {
  // These are inverse thresholds: 1 stands for a threshold at full level, and a band is judged by
  // its peak times this factor.
  const float open[4] = {1, 1, 1, 1};
  struct Case {
    const char* what;
    // Peaks run from the lowest band to the highest.
    float peaks[4];
  };
  const Case cases[] = {
      {"a band far under its neighbour", {0.01f, 1.0f, 0.01f, 0.01f}},
      {"only the top band", {0, 0, 0, 1}},
      {"only the bottom band", {1, 0, 0, 0}},
      {"all loud", {1, 1, 1, 1}},
      {"all silent", {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    float g[4];
    NoiseGateGains(c.peaks, open, g);
    for (int i = 0; i < 4; ++i) {
      EXPECT_GE(g[i], 0.0f) << c.what << " band " << i;
      EXPECT_LE(g[i], 1.0f) << c.what << " band " << i;
    }
  }
  // An "off" threshold (silence, an infinite inverse) over a silent band.
  const float off[4] = {INFINITY, INFINITY, INFINITY, INFINITY};
  const float silent[4] = {0, 0, 0, 0};
  float g[4];
  // Zero times infinity is not a number, and that would spread into the samples. The gate has to
  // give 0 here; the comparison below also fails for NaN, which equals nothing.
  NoiseGateGains(silent, off, g);
  for (float x : g) EXPECT_EQ(0.0f, x);
}

TEST(NoiseRemoval, StreamGatesQuietBandsAndNeverInvertsThem) {
  const int32_t rate = 44100;
  LNoiseRemovalEffect effect;
  for (int8_t& t : effect.thresholds) t = -30;
  // Silence stays silent.
  LSampleStreamRef silent = effect.CreateStream(MakeVectorStream(rate, 2, std::vector<float>(20000, 0.0f)));
  EXPECT_EQ(0.0f, MaxAbs(ReadAll(silent.Get(), 1000, 10000)));
  // A loud tone in one band with a faint one in the band above: the faint
  // band's gain would go below zero by the neighbour rule.
  const std::vector<float> in = Concat({MakeSine(rate, 1, 30000, 700, 0.8)});
  // The faint tone lies 58 dB under the loud one, so its band is far below both the threshold and
  // its neighbour.
  std::vector<float> faint = MakeSine(rate, 1, 30000, 5000, 0.001);
  std::vector<float> mixed(in.size());
  for (size_t i = 0; i < in.size(); ++i) mixed[i] = in[i] + faint[i];
  LSampleStreamRef s = effect.CreateStream(MakeVectorStream(rate, 1, mixed));
  auto* stream = static_cast<LNoiseRemovalStream*>(s.Get());
  std::vector<float> buf(size_t(stream->BlockFrames()));
  for (int block = 0; block < 15; ++block) {
    // Reading exactly one block at a time lets BandGain be checked after each block's gains are
    // set.
    s->Read(buf.data(), stream->BlockFrames());
    for (int b = 0; b < 4; ++b) ASSERT_GE(stream->BandGain(b), 0.0f) << "block " << block << " band " << b;
  }
  EXPECT_EQ(15 * stream->BlockFrames(), s->GetPosition());
  // A bad source is handed back as it is.
  LSampleStreamRef bad = LSampleStreamRef::Error(L_STREAM_NO_AUDIO);
  // Unlike the amplifier and the compressor, which answer with an upstream error, this effect
  // returns the failed source itself with its own status.
  EXPECT_EQ(bad.Get(), effect.CreateStream(bad).Get());
}

// A seek starts the gate afresh, its crossfade counter included: the same
// place gives the same samples whether the stream played before or not, so
// preview and export agree.
TEST(NoiseRemoval, SeekGivesTheSamplesOfAFreshStream) {
  const int32_t rate = 44100;
  LNoiseRemovalEffect effect;
  for (int8_t& t : effect.thresholds) t = -20;
  std::vector<float> in = MakeSine(rate, 1, 60000, 700, 0.5);
  const std::vector<float> faint = MakeSine(rate, 1, 60000, 5000, 0.02);
  // Loud and faint stretches alternate every 4,000 frames, starting with the faint one, so the
  // gate keeps opening and closing and the played streams are left in different states.
  for (size_t i = 0; i < in.size(); ++i) in[i] = (i / 4000) % 2 ? in[i] : faint[i];
  for (int32_t played : {1, 777, 1470, 9001}) {
    LSampleStreamRef fresh = effect.CreateStream(MakeVectorStream(rate, 1, in));
    LSampleStreamRef used = effect.CreateStream(MakeVectorStream(rate, 1, in));
    std::vector<float> skip(size_t(played) * 1);
    used->Read(skip.data(), played);
    // Both streams seek, so the only difference between them is what one of them played before.
    // Any gain or counter that survives the seek makes the exact comparison fail.
    fresh->Seek(20000);
    used->Seek(20000);
    EXPECT_EQ(ReadAll(fresh.Get(), 5000, 20000), ReadAll(used.Get(), 5000, 20000)) << "after " << played << " frames";
  }
}

TEST(CrossfadeStream, FadesHeadAndTailAndFillsEveryRead) {
  const int fade = 10;
  const std::vector<float> main(40, 1.0f);
  // Each frame has its own value from 100 to 124, so the output shows which frame of the second
  // stream was mixed in.
  std::vector<float> second(25);
  for (size_t i = 0; i < second.size(); ++i) second[i] = 100.0f + float(i);
  LCrossfadeEffect effect;
  effect.fadeFrames = fade;
  effect.second = MakeVectorStream(1000, 1, second);
  LSampleStreamRef s = effect.CreateStream(MakeVectorStream(1000, 1, main));
  // The fill value of -7 exposes any frame that a read leaves unwritten.
  std::vector<float> out(50, -7.0f);  // ten frames more than the main source
  // Reads of 7 frames place the end of the head fade (10), the start of the tail fade (30) and the
  // end of the main source (40) all inside a read. The last read is a single frame.
  for (int done = 0; done < 50; done += 7) s->Read(out.data() + done, std::min(7, 50 - done));
  // The head fades from the second stream into the main one: frame 5 is 105 x 0.5 + 1 x 0.5 = 53.
  for (int i = 0; i < fade; ++i)
    EXPECT_NEAR(second[size_t(i)] * (1 - i / 10.0) + 1.0 * i / 10.0, out[size_t(i)], 1e-4) << i;
  // Between the fades the main source must come through exactly. At frame 30 the second stream
  // comes in again at its frame 15, so frame 35 mixes 1 x 0.5 with 120 x 0.5 to 60.5.
  for (int i = fade; i < 30; ++i) EXPECT_EQ(1.0f, out[size_t(i)]) << i;
  // The tail falls into the second stream's last ten frames.
  for (int i = 30; i < 40; ++i)
    EXPECT_NEAR(1.0 * (1 - (i - 30) / 10.0) + second[size_t(15 + i - 30)] * (i - 30) / 10.0, out[size_t(i)], 1e-4) << i;
  // Past the main source's end the request is still filled, with silence.
  for (int i = 40; i < 50; ++i) EXPECT_EQ(0.0f, out[size_t(i)]) << i;
}
