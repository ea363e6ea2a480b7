/*
 * Checks the pan law, the pan envelope stream, the speaker gains, the surround stream and the
 * stream mix against known gains. Small builders make the points, speakers, sources and
 * interleaved samples; vector streams feed them to the stream under test, and its output is
 * compared with the input times the expected gain. Position matters for the streams, so several
 * tests also compare reading after a seek with reading from the start.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "LTestSampleStreams.h"
#include "audio/LPanEnvelope.h"
#include "audio/LSurroundEffect.h"

namespace {

// The gain the farOff side falls to at a pan of one half.
const double kHalf = 1 + (0.003981071705534973 - 1) * 0.5;

// Levels are in decibels, and -127 or less counts as silence, a gain of exactly 0. For example 0
// gives 1, and -48 gives 0.00398, the number kHalf starts from.
double GainOf(float db) { return db <= -127 ? 0 : std::pow(10.0, db / 20.0); }

// A positive value lowers the right side and a negative one the left, while the near side keeps a
// gain of 1. Channels 2 and 3 belong to neither side and fall both ways: six channels at 0.5 keep
// only 0 and 4, at -0.5 only 1 and 5. At one half the lowered gain is about 0.502, midway between
// 1 and 0.00398, but a full pan gives 0, not 0.00398.
TEST(PanLaw, LowersTheSideAwayFromThePanOfEveryLayout) {
  struct Case {
    int channels;
    double value;
    std::vector<double> gains;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const Case cases[] = {
      {2, 0, {1, 1}},
      {2, -1, {0, 1}},  // the project's +100: the left side silent
      {2, 1, {1, 0}},
      {2, -0.5, {kHalf, 1}},  // the project's 50
      {2, 0.5, {1, kHalf}},
      {4, 0.5, {1, kHalf, kHalf, kHalf}},  // the back pair is lowered either way
      {6, 0.5, {1, kHalf, kHalf, kHalf, 1, kHalf}},
      {6, -0.5, {kHalf, 1, kHalf, kHalf, kHalf, 1}},
      {8, 0.5, {1, kHalf, kHalf, kHalf, 1, kHalf, 1, kHalf}},
      {8, -1, {0, 1, 0, 0, 0, 1, 0, 1}},
      {2, 3, {1, 0}},    // held within -1..+1
      {2, nan, {1, 1}},  // never a level that is not a number
      {1, 0.5, {1}},     // channel 1 does not exist
  };
  for (const Case& c : cases) {
    float levels[256];
    ComputePanLevels(c.value, 0, c.channels, levels);
    // Gains are compared instead of decibels, so one tolerance suits loud and quiet levels, and
    // silence is 0 whatever level at or below -127 stands for it.
    for (int ch = 0; ch < c.channels; ++ch)
      EXPECT_NEAR(GainOf(levels[ch]), c.gains[size_t(ch)], 1e-6)
          << c.channels << " channels, value " << c.value << ", channel " << ch;
  }
}

// The length comes from left alone, so right needs at least as many samples. {1, 2} and {3, 4}
// give {1, 3, 2, 4}.
std::vector<float> Interleave(const std::vector<float>& left, const std::vector<float>& right) {
  std::vector<float> out;
  for (size_t i = 0; i < left.size(); ++i) {
    out.push_back(left[i]);
    out.push_back(right[i]);
  }
  return out;
}

std::vector<float> Channel(const std::vector<float>& samples, int channels, int c) {
  std::vector<float> out;
  for (size_t i = size_t(c); i < samples.size(); i += size_t(channels)) out.push_back(samples[i]);
  return out;
}

// The last point sits on the last whole millisecond: for 1000 ms the points are at 0 and 999. At
// 8000 Hz that is frame 7992, so the 7 frames behind it depend on the pan holding its last value.
std::vector<LPanPoint> Constant(double value, int32_t lengthMs) {
  return {MakePanPoint(0, value), MakePanPoint(lengthMs - 1, value)};
}

TEST(PanEnvelope, ConstantPansOfStereoAndMono) {
  constexpr int32_t kRate = 8000, kFrames = 8000;  // one second
  const std::vector<float> left = MakeSine(kRate, 1, kFrames, 440, 0.5);
  const std::vector<float> right = MakeSine(kRate, 1, kFrames, 660, 0.25);
  struct Case {
    const char* what;
    bool mono;
    double value;
    double leftGain, rightGain;
  };
  const Case cases[] = {
      {"pan +100: the left is silent to the last frame", false, -1, 0, 1},
      {"pan -100: the right is silent", false, 1, 1, 0},
      {"pan 50 lowers the left", false, -0.5, kHalf, 1},
      {"pan 0 leaves stereo as it is", false, 0, 1, 1},
      {"mono becomes stereo, both sides the input at pan 0", true, 0, 1, 1},
      {"mono panned left", true, 1, 1, 0},
  };
  for (const Case& c : cases) {
    const LSampleStreamRef source = c.mono ? MakeVectorStream(kRate, 1, left)
                                           : MakeVectorStream(kRate, 2, Interleave(left, right));
    const LSampleStreamRef pan = LSampleStreamRef::FromPointer(new LPanEnvelopeStream(source, Constant(c.value, 1000)));
    ASSERT_EQ(pan->Status(), L_STREAM_GOOD) << c.what;
    ASSERT_EQ(pan->Channels(), 2) << c.what;
    const std::vector<float> out = ReadAll(pan.Get(), 1000, kFrames);
    const std::vector<float>& expectedRight = c.mono ? left : right;
    for (int i = 0; i < kFrames; ++i) {
      ASSERT_NEAR(out[size_t(i) * 2], left[size_t(i)] * c.leftGain, 1e-6) << c.what << ", frame " << i;
      ASSERT_NEAR(out[size_t(i) * 2 + 1], expectedRight[size_t(i)] * c.rightGain, 1e-6) << c.what << ", frame " << i;
    }
    // At pan 0 the comparison has no tolerance, so a gain of 1 may not bring in any rounding.
    if (c.leftGain == 1 && c.rightGain == 1) {
      EXPECT_EQ(Channel(out, 2, 0), left) << c.what << ": bit for bit";
    }
  }
}

TEST(PanEnvelope, RefusesMoreThanEightChannels) {
  const LSampleStreamRef nine = MakeVectorStream(8000, 9, std::vector<float>(9 * 100, 0.5f));
  LPanEnvelopeStream pan(nine, Constant(0, 10));
  EXPECT_EQ(pan.Status(), L_STREAM_UNSUPPORTED_CHANNELS);
  // The buffer starts at 1, so the zeros must come from Read: a stream with a bad status still has
  // to fill the whole request with silence.
  std::vector<float> out(9 * 100, 1.0f);
  pan.Read(out.data(), 100);
  EXPECT_EQ(out, std::vector<float>(9 * 100, 0.0f));
}

TEST(PanEnvelope, NeverMakesSamplesThatAreNotFinite) {
  const double inf = std::numeric_limits<double>::infinity();
  std::vector<LPanPoint> points;
  struct Row {
    int32_t ms, baseDb;
    double value;
  };
  // Taken as decibels, 1000 would be a gain of 10^50, more than a float holds, and infinity times
  // a gain of 0 would be NaN. The last point, 40 ms, is frame 320, so the 500 frames read also
  // cover what follows a value of minus infinity.
  for (const Row& r : {Row{0, 1000, 0.5}, Row{10, -1000, -0.5}, Row{20, 0, std::nan("")}, Row{30, 0, inf},
                       Row{40, 2147483647, -inf}}) {
    LPanPoint p;
    p.ms = r.ms;
    p.baseDb = r.baseDb;
    p.SetValue(r.value);
    points.push_back(p);
  }
  const LSampleStreamRef pan = LSampleStreamRef::FromPointer(
      new LPanEnvelopeStream(MakeVectorStream(8000, 2, std::vector<float>(2 * 500, 16.0f)), points));
  for (float v : ReadAll(pan.Get(), 100, 500)) ASSERT_TRUE(std::isfinite(v)) << v;
}

// Points that move left, hold, and swing right, at a rate where the
// point frames do not fall on block boundaries.
std::vector<LPanPoint> Swing() {
  // At 11025 Hz the points at 130, 131, 600 and 999 ms fall at frames 1433.25, 1444.275, 6615 and
  // 11013.975, so both whole and fractional point frames occur.
  return {MakePanPoint(0, 0), MakePanPoint(130, 1), MakePanPoint(131, 1), MakePanPoint(600, -0.75),
          MakePanPoint(999, 0.25)};
}

TEST(PanEnvelope, ASeekGivesTheSamplesOfAReadThrough) {
  constexpr int32_t kRate = 11025, kFrames = 11025 + 500;  // past the last point too
  const std::vector<float> sine = MakeSine(kRate, 2, kFrames, 500, 0.8);
  const LSampleStreamRef through = LSampleStreamRef::FromPointer(
      new LPanEnvelopeStream(MakeVectorStream(kRate, 2, sine), Swing()));
  const std::vector<float> all = ReadAll(through.Get(), 8192, kFrames);
  struct Case {
    int32_t seek;
    int piece;
  };
  // Frames 1432 and 1433 are the last two before the point at 130 ms, 6615 is exactly the point at
  // 600 ms, and 11000 starts just short of the last point and runs past it. A fresh stream is
  // sought before its first read, so it has no earlier blocks to lean on.
  for (const Case& c : {Case{0, 1}, Case{1432, 777}, Case{1433, 8192}, Case{6615, 100}, Case{11000, 64}}) {
    const LSampleStreamRef s = LSampleStreamRef::FromPointer(
        new LPanEnvelopeStream(MakeVectorStream(kRate, 2, sine), Swing()));
    s->Seek(c.seek);
    const std::vector<float> part = ReadAll(s.Get(), c.piece, kFrames - c.seek);
    // Equality is exact, so the pan at a frame may not depend on how the earlier frames were read.
    // The factor 2 turns frames into stereo samples.
    ASSERT_TRUE(std::equal(part.begin(), part.end(), all.begin() + size_t(c.seek) * 2))
        << "seek " << c.seek << ", pieces of " << c.piece;
  }
}

LSurroundSpeaker Speaker(double x, double y, double weight = 1, bool lfe = false) {
  LSurroundSpeaker s;
  s.x = x;
  s.y = y;
  s.weight = weight;
  s.lfe = lfe ? 1 : 0;
  return s;
}

// A speaker's share is its weight over its distance to the source, and the shares are divided by
// the root of the sum of their squares, which keeps the total power at 1. Weights 1 and 3 at
// distance 1 have the root sqrt(10) and so gains of 0.316 and 0.949. A speaker at the source's own
// place has distance 0 and takes everything; two there share it.
TEST(SpeakerGains, SpreadBySquaresThatAddUpToOne) {
  struct Case {
    const char* what;
    double x, y, height;
    std::vector<LSurroundSpeaker> speakers;
    std::vector<double> gains;
  };
  const double r = std::sqrt(0.5);
  // 1/d for the speakers of the square seen from (0.5, 0): d = sqrt(2.25+1), sqrt(0.25+1) twice.
  const double closeBy = 1 / std::sqrt(1.25), farOff = 1 / std::sqrt(3.25);
  // The root over the four speakers is sqrt(2/1.25 + 2/3.25) = 1.488. The two right speakers get
  // 0.894/1.488 = 0.601, the two left ones 0.555/1.488 = 0.373.
  const double square = std::sqrt(2 * closeBy * closeBy + 2 * farOff * farOff);
  // With height 1 the distances are 1 and sqrt(5), the squared shares 1 and 1/5 with the sum 6/5,
  // and so the squared gains 5/6 and 1/6. Squaring 1e300 overflows a double, yet two equally
  // distant speakers must still share evenly. LFE and zero-weight speakers have to drop out before
  // a distance of 0 is looked for, or they would take the sound.
  const Case cases[] = {
      {"between two speakers", 0, 0, 0, {Speaker(-1, 0), Speaker(1, 0)}, {r, r}},
      {"at a speaker's place: all of it there", -1, 0, 0, {Speaker(-1, 0), Speaker(1, 0)}, {1, 0}},
      {"at two speakers' place: shared", 1, 0, 0, {Speaker(-1, 0), Speaker(1, 0), Speaker(1, 0)}, {0, r, r}},
      {"a listener above keeps every distance above 0",
       -1,
       0,
       1,
       {Speaker(-1, 0), Speaker(1, 0)},
       {std::sqrt(5.0 / 6), std::sqrt(1.0 / 6)}},
      {"the LFE speaker gets nothing, even at the source's place",
       0.5,
       0,
       0,
       {Speaker(-1, -1), Speaker(1, -1), Speaker(0.5, 0, 1, true), Speaker(1, 1), Speaker(-1, 1)},
       {farOff / square, closeBy / square, 0, closeBy / square, farOff / square}},
      {"a weight of 0 at the source's place does not take the sound",
       1,
       0,
       0,
       {Speaker(-1, 0), Speaker(1, 0, 0)},
       {1, 0}},
      {"weights scale the share",
       0,
       0,
       0,
       {Speaker(-1, 0, 1), Speaker(1, 0, 3)},
       {1 / std::sqrt(10.0), 3 / std::sqrt(10.0)}},
      {"only LFE speakers: silence", 0, 0, 0, {Speaker(0, 0, 1, true), Speaker(1, 0, 1, true)}, {0, 0}},
      {"places too farOff for their squares", 0, 0, 0, {Speaker(-1e300, 0), Speaker(1e300, 0)}, {r, r}},
  };
  for (const Case& c : cases) {
    const std::vector<double> gains = ComputeSpeakerGains(c.x, c.y, c.height, c.speakers);
    ASSERT_EQ(gains.size(), c.gains.size()) << c.what;
    double squares = 0;
    for (size_t i = 0; i < gains.size(); ++i) {
      EXPECT_TRUE(std::isfinite(gains[i])) << c.what << ", speaker " << i;
      EXPECT_NEAR(gains[i], c.gains[i], 1e-9) << c.what << ", speaker " << i;
      squares += gains[i] * gains[i];
    }
    // The sum is 0 in the case with LFE speakers alone, where silence is right.
    if (squares > 0) {
      EXPECT_NEAR(squares, 1, 1e-12) << c.what;
    }
  }
}

// An assign of -1 spreads the source over the speakers by its place; 0 or more names the one
// output channel it goes to, and x and y then do not count.
LSurroundSource Source(double x, double y, int32_t assign = -1, bool selected = true) {
  LSurroundSource s;
  s.x = x;
  s.y = y;
  s.channelAssign = assign;
  s.selected = selected ? 1 : 0;
  return s;
}

// A quadraphonic layout with a low-frequency speaker in the middle.
std::vector<LSurroundSpeaker> Quad() {
  return {Speaker(-1, -1), Speaker(1, -1), Speaker(-1, 1), Speaker(1, 1), Speaker(0, 0, 1, true)};
}

// The place in the source list picks the input channel: source 0 carries a, source 1 carries b,
// and a third has nothing to carry. In the second case output channel 1 is therefore panned[1] * a
// + b.
TEST(SurroundStream, SourcesArePannedOrPlacedAndMixed) {
  constexpr int32_t kRate = 8000, kFrames = 3000;
  const std::vector<float> a = MakeSine(kRate, 1, kFrames, 300, 0.5), b = MakeSine(kRate, 1, kFrames, 700, 0.25);
  const std::vector<float> ab = Interleave(a, b);
  // Taken from the function tested above, so this test is about routing and mixing, not the gains
  // themselves.
  const std::vector<double> panned = ComputeSpeakerGains(0.25, -0.5, 0, Quad());
  struct Case {
    const char* what;
    std::vector<LSurroundSource> sources;
    // Per output channel: the gains of input channels 0 and 1.
    std::vector<std::pair<double, double>> expected;
  };
  const Case cases[] = {
      {"channel assignment 2 is heard only in channel 2",
       {Source(0, 0, 2), Source(0, 0, -1, false)},
       {{0, 0}, {0, 0}, {1, 0}, {0, 0}, {0, 0}}},
      {"a panned source: never in the LFE channel",
       {Source(0.25, -0.5), Source(0, 0, 1)},
       {{panned[0], 0}, {panned[1], 1}, {panned[2], 0}, {panned[3], 0}, {0, 0}}},
      {"the LFE channel receives what is assigned to it",
       {Source(0, 0, 4), Source(0, 0, 4)},
       {{0, 0}, {0, 0}, {0, 0}, {0, 0}, {1, 1}}},
      {"an assignment past the speakers and a source past the input's channels are silent",
       {Source(0, 0, 9), Source(0, 0, 0), Source(0, 0, 1)},
       {{0, 1}, {0, 0}, {0, 0}, {0, 0}, {0, 0}}},
  };
  for (const Case& c : cases) {
    std::vector<LSurroundSource> sources = c.sources;
    const LSampleStreamRef input = MakeVectorStream(kRate, 2, ab);
    const LSampleStreamRef s = CreateSurroundStream(input, sources, Quad(), 0);
    ASSERT_NE(s.Get(), input.Get()) << c.what;
    ASSERT_EQ(s->Channels(), 5) << c.what;
    ASSERT_EQ(s->Rate(), kRate) << c.what;
    ASSERT_EQ(s->GetLength(), kFrames) << c.what;
    const std::vector<float> out = ReadAll(s.Get(), 1024, kFrames);
    for (int ch = 0; ch < 5; ++ch)
      for (int i = 0; i < kFrames; i += 7)
        ASSERT_NEAR(out[size_t(i) * 5 + ch],
                    c.expected[size_t(ch)].first * a[size_t(i)] + c.expected[size_t(ch)].second * b[size_t(i)], 1e-6)
            << c.what << ", channel " << ch << ", frame " << i;
  }
}

// With nothing to do the same stream object must come back, not a wrapper, so pointers are
// compared. This holds for 256 speakers too: too many of them leave the sound unchanged instead of
// giving an error stream.
TEST(SurroundStream, IsTheInputItselfWithNothingToDo) {
  const std::vector<LSurroundSpeaker> two = {Speaker(-1, 0), Speaker(1, 0)};
  struct Case {
    const char* what;
    std::vector<LSurroundSource> sources;
    std::vector<LSurroundSpeaker> speakers;
  };
  const Case cases[] = {
      {"no sources", {}, two},
      {"no speakers", {Source(0, 0)}, {}},
      {"no selected source", {Source(0, 0, -1, false)}, two},
      {"more speakers than a stream has channels", {Source(0, 0)}, std::vector<LSurroundSpeaker>(256, Speaker(0, 1))},
  };
  for (const Case& c : cases) {
    std::vector<LSurroundSource> sources = c.sources;
    const LSampleStreamRef input = MakeVectorStream(8000, 1, std::vector<float>(100, 0.5f));
    EXPECT_EQ(CreateSurroundStream(input, sources, c.speakers, 0).Get(), input.Get()) << c.what;
  }
  std::vector<LSurroundSource> one = {Source(0, 0)};
  // Here there are sources and speakers to work with, but a failed input is handed back as it is,
  // so the caller finds its status on the result.
  const LSampleStreamRef bad = LSampleStreamRef::Error(L_STREAM_CANNOT_OPEN);
  EXPECT_EQ(CreateSurroundStream(bad, one, two, 0).Get(), bad.Get());
}

// A stream whose samples depend on how it was read: each sample is the
// count of frames read since the last seek, as an effect with a delay line
// would differ. It counts its seeks.
class HistoryStream : public LSampleStream {
 public:
  HistoryStream() : LSampleStream(8000, 2, L_PEAK_FLOAT) {}
  void Read(float* dst, int frames) override {
    for (int i = 0; i < frames; ++i) {
      // Left rises by 1e-4 a frame and right falls by as much, so a sample tells its frame and its
      // side: frame 5000 of a read from the start gives 0.5 and -0.5.
      dst[2 * i] = float(sinceSeek_ + i) * 1e-4f;
      dst[2 * i + 1] = -float(position_ + i) * 1e-4f;
    }
    sinceSeek_ += frames;
    position_ += frames;
  }
  int32_t GetPosition() override { return position_; }
  int32_t GetLength() override { return 20000; }
  void Seek(int32_t frame) override {
    position_ = frame;
    sinceSeek_ = frame;
    ++seeks;
  }
  int seeks = 0;

 private:
  int32_t position_ = 0, sinceSeek_ = 0;
};

TEST(SurroundStream, ReadsItsInputOnceThroughAndSeeksToTheSameSamples) {
  const std::vector<LSurroundSpeaker> two = {Speaker(-1, 0), Speaker(1, 0)};
  // The raw pointer is only for looking at the input; the returned stream keeps that input alive,
  // so the pointer is good no longer than the stream is.
  auto make = [&](HistoryStream** input) {
    *input = new HistoryStream;
    // This list ends with the call, so the stream may not refer to it later. Each input channel
    // goes to the output channel of the same number, which makes the output equal the input.
    std::vector<LSurroundSource> sources = {Source(0, 0, 0), Source(0, 0, 1)};
    return CreateSurroundStream(LSampleStreamRef::FromPointer(*input), sources, two, 0);
  };
  HistoryStream* input = nullptr;
  const LSampleStreamRef through = make(&input);
  // Taken after creation, so that seeks made while setting up do not count against the reads.
  const int seeksAtStart = input->seeks;
  const std::vector<float> all = ReadAll(through.Get(), 8192, 20000);
  // Both picks read one block of the input: the input is never sought back,
  // so what it holds from earlier reads is heard as it is.
  EXPECT_EQ(input->seeks, seeksAtStart);
  for (int i = 0; i < 20000; i += 997) {
    ASSERT_FLOAT_EQ(all[size_t(i) * 2], float(i) * 1e-4f) << i;
    ASSERT_FLOAT_EQ(all[size_t(i) * 2 + 1], -float(i) * 1e-4f) << i;
  }
  struct Case {
    int32_t seek;
    int piece;
  };
  for (const Case& c : {Case{0, 8192}, Case{5000, 333}, Case{12345, 8192}}) {
    const LSampleStreamRef s = make(&input);
    s->Seek(c.seek);
    EXPECT_EQ(s->GetPosition(), c.seek);
    const std::vector<float> part = ReadAll(s.Get(), c.piece, 20000 - c.seek);
    // The history stream restarts its count at a seek, as the effects do.
    for (int i = 0; i < 20000 - c.seek; i += 101)
      ASSERT_EQ(part[size_t(i) * 2 + 1], all[size_t(c.seek + i) * 2 + 1]) << "seek " << c.seek << ", frame " << i;
  }
}

// The inputs end at frames 300, 500 and 1000, so the sum steps down from 0.5 + 0.25 + 0.125 =
// 0.875 to 0.375, then 0.25, then 0. An input that has ended counts as silence.
TEST(StreamMix, AddsItsInputsUpToTheLongest) {
  const LSampleStreamRef longer = MakeVectorStream(8000, 2, std::vector<float>(2 * 1000, 0.25f));
  const LSampleStreamRef shorter = MakeVectorStream(8000, 2, std::vector<float>(2 * 300, 0.5f));
  const LSampleStreamRef mono = MakeVectorStream(8000, 1, std::vector<float>(500, 0.125f));  // made stereo
  longer->Seek(700);  // the mix starts its inputs at 0
  LStreamMixStream mix({shorter, longer, mono});
  EXPECT_EQ(mix.Channels(), 2);
  EXPECT_EQ(mix.Peak(), L_PEAK_FLOAT);
  EXPECT_EQ(mix.GetLength(), 1000);
  // Reads 200 frames past the end. With blocks of 128 the three ends fall inside a block (300 lies
  // in 256 to 383), so the sum has to change in the middle of a read.
  const std::vector<float> out = ReadAll(&mix, 128, 1200);
  struct Row {
    int frame;
    float value;
  };
  for (const Row& r : {Row{0, 0.875f}, Row{299, 0.875f}, Row{300, 0.375f}, Row{499, 0.375f}, Row{500, 0.25f},
                       Row{999, 0.25f}, Row{1000, 0}, Row{1199, 0}}) {
    EXPECT_FLOAT_EQ(out[size_t(r.frame) * 2], r.value) << r.frame;
    EXPECT_FLOAT_EQ(out[size_t(r.frame) * 2 + 1], r.value) << r.frame;
  }
  // Frame 250 lies before the shortest input's end, so 0.875 comes back only if the seek moves
  // that input too, after it was read to its end above.
  mix.Seek(250);
  EXPECT_EQ(mix.GetPosition(), 250);
  std::vector<float> two(4);
  mix.Read(two.data(), 2);
  EXPECT_FLOAT_EQ(two[0], 0.875f);
  EXPECT_EQ(mix.GetPosition(), 252);
}

}  // namespace
