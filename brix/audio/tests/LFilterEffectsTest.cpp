/*
 * Checks the frequency-shaping effects from the bottom up: first the Fourier transform and the
 * partitioned convolver, then the curve-to-gain conversion, and finally the equalizer, low-pass
 * and high-pass streams built for playback. The lower layers are compared with direct sums that
 * are slow but plain. The streams are judged by the level of a sine after the filter has settled,
 * and by exact equality where a seek must reproduce earlier output. Damaged curves and frequencies
 * outside the usable range are fed in as well, where the results only have to stay finite or
 * bounded.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <random>
#include <vector>

#include "KSampleStreams.h"
#include "LTestSampleStreams.h"
#include "audio/LFftSetup.h"
#include "audio/LFirEqualizerEffect.h"
#include "audio/LHighPassEffect.h"
#include "audio/LLowPassEffect.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

std::vector<float> FilterNoise(size_t n, uint32_t seed, float amplitude = 0.5f) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> d(-amplitude, amplitude);
  std::vector<float> out(n);
  for (float& v : out) v = d(rng);
  return out;
}

// With a stride of 2 this measures one channel of interleaved stereo; n then counts frames, not
// samples, and must be above 0.
double Rms(const float* s, size_t n, size_t stride = 1) {
  double sum = 0;
  for (size_t i = 0; i < n; ++i) sum += double(s[i * stride]) * s[i * stride];
  return std::sqrt(sum / double(n));
}

// Fields other than the points keep their defaults, so a curve starts with drawn points and a test
// switches to sliders itself.
LDrawnCurve PointCurve(const std::vector<LCurveValuePoint>& points) {
  LDrawnCurve c;
  c.pointCount = uint32_t(points.size());
  for (size_t i = 0; i < points.size(); ++i) c.valuePoints[i] = points[i];
  return c;
}

std::vector<double> Gains(const LDrawnCurve& curve, int32_t rate) {
  // The fill value of -1 marks bins that were never written, which the check for gains of at least
  // 0 then catches.
  std::vector<double> g(L_EQ_GAIN_BINS, -1.0);
  BuildEqualizerGains(curve, g.data(), rate);
  return g;
}

// Gains are stored in percent of amplitude: 0 dB is 100, -20 dB is 10 and 20 dB is 1,000.
double Percent(double db) { return 100 * std::pow(10.0, db / 20); }

// The gains are built for the source's own rate, since a bin's frequency depends on it. The effect
// is gone when this returns, so the stream must not depend on it afterwards.
LSampleStreamRef Equalizer(const LSampleStreamRef& source, const LDrawnCurve& curve) {
  LFirEqualizerEffect effect;
  BuildEqualizerGains(curve, effect.gains, source->Rate());
  return effect.CreateStream(source);
}

}  // namespace

TEST(FftSetup, MatchesTheDiscreteTransformAndInvertsIt) {
  for (int order : {1, 3, 8, 12}) {
    LFftSetup fft(order);
    const int n = fft.Size();
    ASSERT_EQ(1 << order, n);
    LComplexBuffer x(n);
    const std::vector<float> re = FilterNoise(size_t(n), 1u + uint32_t(order)), im = FilterNoise(size_t(n), 99u);
    for (int i = 0; i < n; ++i) x.re[i] = re[size_t(i)], x.im[i] = im[size_t(i)];
    fft.Forward(x.re, x.im);
    double worst = 0;
    // The direct sum costs n steps per bin, so above 64 points only every 37th bin is checked. The
    // odd step visits both even and odd bins.
    for (int k = 0; k < n; k += (n > 64 ? 37 : 1)) {
      std::complex<double> sum;
      for (int t = 0; t < n; ++t)
        sum += std::complex<double>(re[size_t(t)], im[size_t(t)]) * std::polar(1.0, -2 * kPi * double(t) * k / n);
      // The division by n belongs to the forward transform, so Inverse has to restore the input
      // without scaling again.
      worst = std::max(worst, std::abs(sum / double(n) - std::complex<double>(x.re[k], x.im[k])));
    }
    EXPECT_LT(worst, 1e-12) << order;
    fft.Inverse(x.re, x.im);
    for (int i = 0; i < n; ++i) {
      ASSERT_NEAR(re[size_t(i)], x.re[i], 1e-12) << order;
      ASSERT_NEAR(im[size_t(i)], x.im[i], 1e-12) << order;
    }
    // Both arrays must start on a 16-byte boundary, as aligned SSE loads require.
    EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(x.re) % 16);
    EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(x.im) % 16);
  }
  // The real transforms against the complex ones on the same samples.
  for (int order : {2, 3, 8, 12}) {
    LFftSetup fft(order);
    const int n = fft.Size();
    const std::vector<float> samples = FilterNoise(size_t(n), 40u + uint32_t(order));
    LComplexBuffer full(n), real(n);
    // Only the real parts of the full buffer are set, so the comparison relies on its imaginary
    // parts starting at zero.
    for (int i = 0; i < n; ++i) full.re[i] = real.re[i] = samples[size_t(i)];
    for (int i = 0; i < n; ++i) real.im[i] = 1e9;  // not read
    fft.Forward(full.re, full.im);
    fft.ForwardReal(real.re, real.im);
    // For real input the upper half of the spectrum mirrors the lower one, so the bins from 0 to n
    // / 2 hold everything.
    for (int k = 0; k <= n / 2; ++k) {
      ASSERT_NEAR(full.re[k], real.re[k], 1e-12) << order << " bin " << k;
      ASSERT_NEAR(full.im[k], real.im[k], 1e-12) << order << " bin " << k;
    }
    fft.Inverse(full.re, full.im);
    fft.InverseReal(real.re, real.im);
    for (int i = 0; i < n; ++i) ASSERT_NEAR(samples[size_t(i)], real.re[i], 1e-12) << order << " sample " << i;
  }
  // Orders outside the supported range leave an empty setup with size 0, which a caller can test
  // for.
  EXPECT_EQ(0, LFftSetup(0).Size());
  EXPECT_EQ(0, LFftSetup(31).Size());
}

// The partitioned convolver against the plain sum, for tap counts around the
// partition length, read in pieces that cross partitions unevenly.
TEST(PartitionedConvolver, EqualsDirectConvolution) {
  const int counts[] = {1, 127, 128, 129, 300, 4095};
  const int pieces[] = {1, 5, 127, 128, 1000};
  for (int taps : counts) {
    const std::vector<float> t = FilterNoise(size_t(taps), uint32_t(taps));
    std::vector<double> h(t.begin(), t.end());
    const int n = 6000;
    const std::vector<float> input = FilterNoise(size_t(2 * n), 7);  // stereo: channel 1 is used
    std::vector<double> want(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
      double s = 0;
      // Samples before the start count as silence, hence the limit k <= i.
      for (int k = 0; k < taps && k <= i; ++k) s += h[size_t(k)] * input[size_t(2 * (i - k) + 1)];
      want[size_t(i)] = s;
    }
    for (int piece : pieces) {
      LPartitionedConvolver c;
      ASSERT_TRUE(c.Init(taps));
      c.LoadTaps(h.data(), taps);
      // The fill value of 9 shows whether Process writes outside its own channel.
      std::vector<float> out(size_t(2 * n), 9.0f);
      for (int at = 0; at < n; at += piece) {
        const int k = std::min(piece, n - at);
        // The offset of 1 selects the second channel and the stride of 2 steps over the first. The
        // convolver keeps its history between calls, so all pieces must come in order.
        c.Process(input.data() + 2 * at + 1, out.data() + 2 * at + 1, k, 2);
      }
      double worst = 0;
      for (int i = 0; i < n; ++i) worst = std::max(worst, std::abs(out[size_t(2 * i + 1)] - want[size_t(i)]));
      EXPECT_LT(worst, 2e-5) << taps << " taps, pieces of " << piece;
      EXPECT_EQ(9.0f, out[0]) << "the other channel is left alone";
    }
  }
}

TEST(EqualizerBands, TenOctavesFromTwentyHertz) {
  // Each band is named by the midpoint of its edges: the octave from 20 to 40 Hz gives 30, the one
  // from 10,240 to 20,480 gives 15,360. Twenty bands split the same range into half octaves.
  EXPECT_EQ((std::vector<int32_t>{30, 60, 120, 240, 480, 960, 1920, 3840, 7680, 15360}), EqualizerBandFrequencies(10));
  const std::vector<int32_t> twenty = EqualizerBandFrequencies(20);
  ASSERT_EQ(20u, twenty.size());
  EXPECT_EQ(24, twenty[0]);      // (20 + 28.28) / 2
  EXPECT_EQ(17480, twenty[19]);  // (14481.5 + 20480) / 2
  EXPECT_TRUE(EqualizerBandFrequencies(0).empty());
}

// Bin b stands for b x rate / 4098 Hz.
TEST(EqualizerGains, DrawnPointsAndSliders) {
  const int32_t rate = 44100;
  const double binHz = rate / 4098.0;
  struct Probe {
    int bin;
    double percent;
  };
  LDrawnCurve twoSliders = PointCurve({{10, 6}});
  twoSliders.sliderMode = 1;
  // Slider mode with fewer than three sliders falls back to the drawn points, so this curve must
  // give the 6 dB of its single point.
  twoSliders.sliderCount = 2;
  twoSliders.sliders[0] = {1000, -20, 5};
  twoSliders.sliders[1] = {4000, -20, 5};
  LDrawnCurve bells = twoSliders;
  bells.sliderCount = 3;
  bells.sliders[2] = {10000, 12, 10};
  LDrawnCurve wide = PointCurve({{5, 0}, {30000, 6}});  // past half the rate: held at the last bin
  struct Case {
    const char* what;
    LDrawnCurve curve;
    std::vector<Probe> probes;
  };
  // The linear case tells the two kinds of interpolation apart: between 0 and 20 dB, bin 500 must
  // be 550 percent, where a line in dB would give 316. For the bells, a bin is about 10.76 Hz
  // wide, so the centre at 1,000 Hz is looked up in bin 93 and the one at 4,000 Hz in bin 372.
  const Case cases[] = {
      {"the default flat curve", PointCurve({{10, 0}, {20000, 0}}), {{0, 100}, {1024, 100}, {2048, 100}}},
      {"no points is flat", PointCurve({}), {{0, 100}, {2048, 100}}},
      {"one point sets the whole curve",
       PointCurve({{1000, -6}}),
       {{0, Percent(-6)}, {500, Percent(-6)}, {2048, Percent(-6)}}},
      {"one point below 10 Hz too", PointCurve({{5, 3}}), {{0, Percent(3)}, {2048, Percent(3)}}},
      {"linear in gain between points",
       PointCurve({{10, 0}, {10 + 1000 * binHz / 2 * 2, 20}}),  // 10 Hz .. bin 1000
       {{0, 100}, {500, 100 + 900 * 500 / 1000.0}, {999, 100 + 900 * 999 / 1000.0}, {1000, 1000}, {2048, 1000}}},
      {"flat below the first point", PointCurve({{1010, -20}, {20000, -20}}), {{0, 10}, {46, 10}, {2048, 10}}},
      {"fewer than 3 sliders: the drawn points", twoSliders, {{0, Percent(6)}, {93, Percent(6)}}},
      {"bells in dB at their centres",
       bells,
       {{int(std::lround(1000 / binHz)), Percent(-20)}, {int(std::lround(4000 / binHz)), Percent(-20)}, {0, 100}}},
      {"a point past half the rate", wide, {{2048, Percent(6 * 2047 / 2049.0)}}},
  };
  for (const Case& c : cases) {
    const std::vector<double> g = Gains(c.curve, rate);
    for (const Probe& p : c.probes)
      EXPECT_NEAR(p.percent, g[size_t(p.bin)], 0.02 * p.percent) << c.what << ", bin " << p.bin;
    for (double v : g) ASSERT_TRUE(std::isfinite(v) && v >= 0) << c.what;
  }
}

TEST(EqualizerGains, DamagedCurvesGiveFiniteGains) {
  // Covers levels too large to turn into a finite gain, a negative frequency and a point that is
  // not a number.
  LDrawnCurve loud = PointCurve({{100, 1e30f}, {-5e9f, -1e30f}, {NAN, NAN}});
  LDrawnCurve sliders;
  sliders.sliderMode = 1;
  // The count claims far more sliders than are filled in, and the next curve does the same with
  // its points. The conversion must limit both counts itself and not trust them.
  sliders.sliderCount = 1000;
  sliders.sliders[0] = {0, 2000000000, 0};
  sliders.sliders[1] = {100, 2000000000, 0};
  sliders.sliders[2] = {-5, -2000000000, -1};
  LDrawnCurve many = PointCurve({{100, 3}});
  many.pointCount = 0xFFFFFFFFu;
  // Rates of 0 and below are tried too, since the bin width is derived from the rate and must not
  // lead to a division by zero.
  for (const LDrawnCurve& c : {loud, sliders, many})
    for (int32_t rate : {44100, 0, -1, 8000})
      for (double v : Gains(c, rate)) ASSERT_TRUE(std::isfinite(v));
}

// A flat curve leaves the samples as they were (up to rounding), with no
// delay, for every channel.
TEST(FirEqualizerStream, FlatCurvePassesUnchanged) {
  const int frames = 30000;
  const std::vector<float> in = FilterNoise(size_t(3 * frames), 3);
  LSampleStreamRef eq = Equalizer(MakeVectorStream(48000, 3, in), PointCurve({{10, 0}, {20000, 0}}));
  ASSERT_FALSE(eq.IsBad());
  EXPECT_EQ(48000, eq->Rate());
  EXPECT_EQ(3, eq->Channels());
  EXPECT_EQ(0, eq->GetPosition());
  EXPECT_EQ(frames, eq->GetLength());
  const std::vector<float> out = ReadAll(eq.Get(), 4000, frames);
  EXPECT_EQ(frames, eq->GetPosition());
  double worst = 0;
  // Samples are compared at the same index, so even a delay of one frame would fail on noise.
  for (size_t i = 0; i < in.size(); ++i) worst = std::max(worst, double(std::abs(out[i] - in[i])));
  EXPECT_LT(worst, 1e-6);
}

TEST(FirEqualizerStream, ToneLevelsFollowTheCurve) {
  const int32_t rate = 44100;
  const LDrawnCurve curve = PointCurve({{10, 0}, {500, 0}, {2000, -12}, {20000, -12}});
  struct Case {
    double hz, db;
  };
  for (const Case& c : {Case{200, 0}, Case{5000, -12}, Case{12000, -12}}) {
    const int frames = 20000;
    LSampleStreamRef eq = Equalizer(MakeVectorStream(rate, 1, MakeSine(rate, 1, frames, c.hz, 0.5)), curve);
    const std::vector<float> out = ReadAll(eq.Get(), 8192, frames);
    // The first 5,000 frames are skipped so that the filter's onset does not count. A sine of
    // amplitude 0.5 has an RMS of 0.5 / sqrt(2), which is the 0 dB reference.
    const double level = 20 * std::log10(Rms(out.data() + 5000, 10000) / (0.5 / std::sqrt(2)));
    EXPECT_NEAR(c.db, level, 0.1) << c.hz << " Hz";
  }
}

// A seek gives exactly the samples a continuous reading gives there, also
// near the start, and from a source that reads numbers at negative frames.
TEST(FirEqualizerStream, SeekGivesTheSamplesOfAContinuousReading) {
  const int frames = 40000;
  const LDrawnCurve curve = PointCurve({{10, 6}, {300, -3}, {3000, 4}, {20000, -20}});
  const auto ramp = [] { return LSampleStreamRef::FromPointer(new ktest::RampStream(22050, 2, 40000, 0.8f)); };
  const auto vector = [] { return MakeVectorStream(22050, 2, FilterNoise(2 * 40000, 5)); };
  for (const auto& make : {std::function<LSampleStreamRef()>(ramp), std::function<LSampleStreamRef()>(vector)}) {
    LSampleStreamRef eq = Equalizer(make(), curve);
    const std::vector<float> all = ReadAll(eq.Get(), 1000, frames);
    // Positions on and beside powers of two test the edges of blocks and of the filter's length;
    // the early ones need history from before the start of the sound.
    for (int32_t f : {0, 1, 127, 2046, 2047, 2048, 4095, 5000, 8191, 8192, 12345, 20000, 31000}) {
      eq->Seek(f);
      EXPECT_EQ(f, eq->GetPosition());
      const int n = std::min(3000, frames - f);
      std::vector<float> got(size_t(2 * n));
      eq->Read(got.data(), n);
      size_t differ = 0;
      // Frame f starts at sample 2 x f in stereo. The samples must be identical, not just close,
      // although the first pass read 1,000 frames at a time and this one reads 3,000.
      for (size_t i = 0; i < got.size(); ++i) differ += got[i] != all[size_t(2 * f) + i];
      EXPECT_EQ(0u, differ) << "seek to " << f;
    }
  }
}

TEST(FirEqualizerStream, BadSourceStaysBad) {
  LSampleStreamRef eq = Equalizer(LSampleStreamRef::Error(L_STREAM_CANNOT_OPEN), PointCurve({{100, 3}}));
  EXPECT_EQ(L_STREAM_UPSTREAM_BAD, eq->Status());
  std::vector<float> out(100, 1.0f);
  eq->Read(out.data(), 100);
  for (float v : out) EXPECT_EQ(0.0f, v);
}

TEST(LowPass, PassesBelowAndCutsAbove) {
  const int32_t rate = 44100;
  struct Case {
    int32_t cutoff;
    double hz;
    double minGain, maxGain;
  };
  const Case cases[] = {
      {20000, 1000, 0.999, 1.001},  // the 20 kHz setting leaves audio nearly unchanged
      {20000, 10000, 0.94, 1.0},
      {1000, 100, 0.99, 1.001},
      {1000, 10000, 0.0, 0.15},
  };
  for (const Case& c : cases) {
    LLowPassEffect effect;
    effect.frequency = c.cutoff;
    LSampleStreamRef s = effect.CreateStream(MakeVectorStream(rate, 2, MakeSine(rate, 2, 8000, c.hz, 0.5)));
    const std::vector<float> out = ReadAll(s.Get(), 8000, 8000);
    // Half of the 8,000 frames are skipped to let the filter settle, and the stride picks the
    // first channel.
    const double gain = Rms(out.data() + 2 * 4000, 4000, 2) / (0.5 / std::sqrt(2));
    EXPECT_GE(gain, c.minGain) << c.cutoff << " Hz over " << c.hz;
    EXPECT_LE(gain, c.maxGain) << c.cutoff << " Hz over " << c.hz;
  }
  LLowPassEffect effect;
  LSampleStreamRef s = effect.CreateStream(MakeVectorStream(rate, 1, {}, L_PEAK_16_BIT));
  // The filter reports twice its source's peak, which leaves a later limiter room for overshoot.
  EXPECT_FLOAT_EQ(2 * L_PEAK_16_BIT, s->Peak());
}

// A seek clears the state: the same time gives the same samples.
TEST(LowPassAndHighPass, SeekStartsAfresh) {
  const std::vector<float> noise = FilterNoise(2 * 5000, 11);
  LLowPassEffect low;
  low.frequency = 500;
  LHighPassEffect high(300);
  for (LSoundEffect* e : {static_cast<LSoundEffect*>(&low), static_cast<LSoundEffect*>(&high)}) {
    LSampleStreamRef s = e->CreateStream(MakeVectorStream(8000, 2, noise));
    // The first pass reads in pieces of 700 and the second in one read, so equality also shows
    // that the filter state carries over between reads.
    const std::vector<float> first = ReadAll(s.Get(), 700, 5000);
    s->Seek(0);
    EXPECT_EQ(first, ReadAll(s.Get(), 5000, 5000));
  }
}

TEST(HighPass, RemovesDcAndKeepsHighTones) {
  const int32_t rate = 44100;
  // Five seconds give the slow 10 Hz corner time to decay; only the last second is averaged.
  std::vector<float> dc(size_t(5 * rate), 0.5f);
  LSampleStreamRef s = LHighPassEffect(10).CreateStream(MakeVectorStream(rate, 1, dc));
  EXPECT_EQ(4194303.0f, s->Peak());
  const std::vector<float> out = ReadAll(s.Get(), 8192, 5 * rate);
  double mean = 0;
  for (int i = 4 * rate; i < 5 * rate; ++i) mean += out[size_t(i)];
  EXPECT_LT(std::abs(mean / rate), 1e-3);

  struct Case {
    int32_t cutoff;
    double hz, minGain, maxGain;
  };
  const Case cases[] = {
      {10, 1000, 0.999, 1.001}, {2000, 8000, 0.98, 1.01}, {2000, 2000, 0.69, 0.72},  // -3 dB at the corner
      {2000, 200, 0.0, 0.02},   {0, 1000, 0.999, 1.001},                             // 0 Hz is 10 Hz
  };
  for (const Case& c : cases) {
    // The effect is a temporary that is destroyed at the end of this statement, so the stream must
    // carry its own settings.
    LSampleStreamRef t = LHighPassEffect(c.cutoff).CreateStream(
        MakeVectorStream(rate, 1, MakeSine(rate, 1, 20000, c.hz, 0.5)));
    const std::vector<float> tone = ReadAll(t.Get(), 8192, 20000);
    const double gain = Rms(tone.data() + 10000, 10000) / (0.5 / std::sqrt(2));
    EXPECT_GE(gain, c.minGain) << c.cutoff << " Hz over " << c.hz;
    EXPECT_LE(gain, c.maxGain) << c.cutoff << " Hz over " << c.hz;
  }
}

// Settings reach 20 kHz while sounds may run at 22,050 or 32,000 Hz: above
// half the rate the filter must not grow without bound. Low-pass frequencies
// of 0 or less likewise.
TEST(HighPassAndLowPass, FrequenciesOutsideTheRateStayBounded) {
  const std::vector<float> noise = FilterNoise(20000, 4);
  // Half of 22,050 is 11,025, so the first value sits on the limit and the rest lie beyond it.
  for (int32_t hz : {11025, 16000, 20000, 2000000}) {
    LSampleStreamRef s = LHighPassEffect(hz).CreateStream(MakeVectorStream(22050, 1, noise));
    const std::vector<float> out = ReadAll(s.Get(), 8192, 20000);
    // The noise reaches at most 0.5, so the bound of 1 allows some overshoot but catches a filter
    // whose output keeps growing.
    EXPECT_LE(GetSamplePeak(1, out.data(), 20000), 1.0f) << hz;
  }
  for (int32_t hz : {0, -1, -20000}) {
    LLowPassEffect low;
    low.frequency = hz;
    LSampleStreamRef s = low.CreateStream(MakeVectorStream(22050, 1, noise));
    const std::vector<float> out = ReadAll(s.Get(), 8192, 20000);
    EXPECT_LE(GetSamplePeak(1, out.data(), 20000), 1.0f) << hz;
  }
}
