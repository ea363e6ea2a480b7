#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

#include "KSampleStreams.h"
#include "audio/ANAudioEffectProcessor.h"
#include "audio/LChorusEffect.h"
#include "audio/LCompressorEffect.h"
#include "audio/LDistortionEffect.h"
#include "audio/LEchoEffect.h"
#include "audio/LFlangerEffect.h"
#include "audio/LHighPassEffect.h"
#include "audio/LLowPassEffect.h"
#include "audio/LNoiseRemovalEffect.h"
#include "audio/LReverbEffect.h"
#include "effects/ANAudioEffectSettings.h"
#include "effects/ANEffectCatalogue.h"

namespace {

// Every sample 0.25 (channel c of frame f: 0.25, or -0.25 on odd channels).
class FlatStream : public LSampleStream {
 public:
  FlatStream(int32_t rate, int channels, int32_t length) : LSampleStream(rate, channels, 1.0f), length_(length) {}
  void Read(float* dst, int frames) override {
    for (int i = 0; i < frames * Channels(); ++i) dst[i] = (i % Channels()) % 2 ? -0.25f : 0.25f;
    position_ += frames;
  }
  int32_t GetPosition() override { return position_; }
  int32_t GetLength() override { return length_; }
  void Seek(int32_t frame) override { position_ = frame; }

 private:
  int32_t length_;
  int32_t position_ = 0;
};

LSampleStreamRef Flat(int32_t rate, int channels, int32_t length) {
  return LSampleStreamRef::FromPointer(new FlatStream(rate, channels, length));
}

std::vector<float> Read(LSampleStream* s, int32_t frames, int block = 8192) {
  std::vector<float> out(size_t(frames) * s->Channels());
  for (int32_t f = 0; f < frames;) {
    const int n = frames - f < block ? frames - f : block;
    s->Read(out.data() + size_t(f) * s->Channels(), n);
    f += n;
  }
  return out;
}

void AddEffect(ANSoundObjectParams* params, ANParamNode* settings) {
  ANParamNode** tail = &params->effects;
  while (*tail) tail = &(*tail)->next;
  *tail = settings;
}

float Db(double db) { return float(std::pow(10.0, db / 20)); }

}  // namespace

// The object without effects or points and at 0 dB reads its segment as it
// is; frame 0 is the segment's first frame and the length is the segment's.
TEST(ANAudioEffectProcessor, PlainSegmentIsUnchanged) {
  ANSoundObjectParams params;
  ANAudioEffectProcessor p(1000, 3000, params, LSampleStreamRef::FromPointer(new ktest::RampStream(1000, 2, 5000)));
  EXPECT_EQ(p.Rate(), 1000);
  EXPECT_EQ(p.Channels(), 2);
  EXPECT_EQ(p.Peak(), L_PEAK_FLOAT);
  EXPECT_EQ(p.GetLength(), 2000);
  EXPECT_EQ(p.GetPosition(), 0);
  const std::vector<float> got = Read(&p, 2000);
  const std::vector<float> ramp = ktest::RampSamples(2, 3000);
  EXPECT_EQ(got, std::vector<float>(ramp.begin() + 2000, ramp.end()));
  EXPECT_EQ(p.GetPosition(), 2000);
}

// Static gains: mono takes the mean of the two, stereo one each; a point of
// -1 silences, 0 is unity and +1 is +12 dB.
TEST(ANAudioEffectProcessor, GainsAndPointValues) {
  struct Case {
    int channels;
    float first, second;
    std::vector<ANVolumePoint> points;
    float left, right;  // the gain of each channel at frame 500
  };
  const Case cases[] = {
      {1, -6, -6, {}, Db(-6), Db(-6)},
      {1, 0, -120, {}, (1 + Db(-120)) / 2, 0},
      {2, -6, 6, {}, Db(-6), Db(6)},
      {2, 0, 0, {{0, -1}}, 0, 0},
      {2, 0, 0, {{0, 0}}, 1, 1},
      {2, 0, 0, {{0, 1}}, Db(12), Db(12)},
      {2, 0, 0, {{0, -0.5}}, Db(-24), Db(-24)},
      {6, -6, -6, {{0, 0}}, Db(-6), Db(-6)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.channels << " channels, " << c.first << "/" << c.second << " dB, "
                                    << c.points.size() << " points");
    ANSoundObjectParams params;
    params.firstGain = c.first;
    params.secondGain = c.second;
    params.points = c.points;
    ANAudioEffectProcessor p(0, 1000, params, Flat(1000, c.channels, 1000));
    const std::vector<float> got = Read(&p, 1000);
    const float* frame = got.data() + 500 * c.channels;
    EXPECT_NEAR(frame[0], 0.25f * c.left, 1e-6);
    if (c.channels == 2) EXPECT_NEAR(frame[1], -0.25f * c.right, 1e-6);
    if (c.channels == 6) EXPECT_NEAR(frame[5], -0.25f * c.left, 1e-6);
  }
}

// Between points the gain moves on a straight line, the same whether the
// samples are read in one go, in uneven blocks or after a seek anywhere; the
// last point's gain holds after it.
TEST(ANAudioEffectProcessor, EnvelopeIsTheSameForEveryReadAndSeek) {
  ANSoundObjectParams params;
  params.points = {{0, -1}, {1000, 0}, {1500, 1}, {3000, -0.5}};
  auto make = [&] { return ANAudioEffectProcessor(500, 4500, params, Flat(8000, 1, 40000)); };
  ANAudioEffectProcessor whole = make();
  const std::vector<float> reference = Read(&whole, 32000);
  // Segment frame f is source frame f + 4000 (500 ms): 1000 ms is frame 4000
  // of the segment's source, so segment frame 0 sits half-way to unity.
  EXPECT_NEAR(reference[0], 0.25f * 0.5f, 1e-6);
  EXPECT_NEAR(reference[4000], 0.25f, 1e-6);
  EXPECT_NEAR(reference[8000], 0.25f * Db(12), 1e-6);
  EXPECT_NEAR(reference[31999], 0.25f * Db(-24), 1e-6);
  for (int block : {1, 777, 4096}) {
    ANAudioEffectProcessor p = make();
    EXPECT_EQ(Read(&p, 32000, block), reference) << block;
  }
  for (int32_t at : {0, 1, 3999, 4000, 4001, 6123, 8000, 20000, 31999}) {
    ANAudioEffectProcessor p = make();
    Read(&p, 12345, 1000);
    p.Seek(at);
    EXPECT_EQ(p.GetPosition(), at);
    const std::vector<float> got = Read(&p, 32000 - at, 3000);
    EXPECT_EQ(got, std::vector<float>(reference.begin() + at, reference.end())) << at;
  }
}

// A bad source leaves the processor bad (it still reads silence).
TEST(ANAudioEffectProcessor, BadSourceIsBad) {
  ANSoundObjectParams params;
  ANAudioEffectProcessor p(0, 1000, params, LSampleStreamRef::Error(L_STREAM_CANNOT_OPEN));
  EXPECT_EQ(p.Status(), L_STREAM_UPSTREAM_BAD);
  EXPECT_EQ(p.Rate(), 11025);  // the error stream's
}

// Amplify follows its percent (200 % is +12 dB, 0 % silence, with keys a
// line between them); a normalise at 100 % adds no stream; the dynamics
// effects each make a stream of their own.
TEST(ANAudioEffectChain, GainEffects) {
  struct Case {
    int32_t id;
    std::vector<std::pair<int, double>> values;  // parameter index, value
    float gain;                                  // at frame 0, or -1: not a plain gain
  };
  const Case cases[] = {
      {AN_FX_AMPLIFY, {{0, 200}}, Db(12)}, {AN_FX_AMPLIFY, {{0, 0}}, 0},       {AN_FX_AMPLIFY, {{0, 100}}, 1},
      {AN_FX_AMPLIFY, {{0, 50}}, Db(-24)}, {AN_FX_NORMALIZE, {{0, 50}}, 0.5f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.id << " " << c.values[0].second);
    ANSoundObjectParams params;
    ANParamNode* s = CreateAudioEffectSettings(c.id);
    for (auto& v : c.values) static_cast<ANEffectParam*>(s->GetParam(v.first))->track.value = v.second;
    AddEffect(&params, s);
    LSampleStreamRef source = Flat(1000, 1, 2000);
    LSampleStreamRef chain = BuildSoundEffectChain(params, source, 0, 2000);
    EXPECT_NE(chain.Get(), source.Get());
    float sample = 0;
    chain->Read(&sample, 1);
    EXPECT_NEAR(sample, 0.25f * c.gain, 1e-6);
  }
  ANSoundObjectParams params;
  AddEffect(&params, CreateAudioEffectSettings(AN_FX_NORMALIZE));
  LSampleStreamRef source = Flat(1000, 1, 2000);
  EXPECT_EQ(BuildSoundEffectChain(params, source, 0, 2000).Get(), source.Get());
  // The normaliser's gain percent scales its peak level: 200 x 50 % is unity.
  static_cast<ANNormalizeSettings*>(params.effects)->gainPercent = 200;
  static_cast<ANNormalizeSettings*>(params.effects)->peak.track.value = 50;
  EXPECT_EQ(BuildSoundEffectChain(params, source, 0, 2000).Get(), source.Get());

  for (int32_t id : {AN_FX_COMPRESSOR, AN_FX_DISTORTION, AN_FX_NOISE_REMOVAL}) {
    ANSoundObjectParams one;
    AddEffect(&one, CreateAudioEffectSettings(id));
    EXPECT_NE(BuildSoundEffectChain(one, source, 0, 2000).Get(), source.Get()) << id;
  }
}

// An amplify keyed from 0 % at 0 ms to 200 % at 1000 ms of a segment that
// starts 500 ms into the file: the keys are counted from the segment's start.
TEST(ANAudioEffectChain, AmplifyKeysFollowTheSegment) {
  ANSoundObjectParams params;
  ANAmplifySettings* amplify = new ANAmplifySettings();
  amplify->amplify.track.AddKey(0, 0);
  amplify->amplify.track.AddKey(1000, 200);
  AddEffect(&params, amplify);
  ANAudioEffectProcessor p(500, 2500, params, Flat(1000, 1, 3000));
  const std::vector<float> got = Read(&p, 2000);
  EXPECT_NEAR(got[0], 0, 1e-6);                  // file 500 ms: the key of 0 %
  EXPECT_NEAR(got[1000], 0.25f * Db(12), 1e-5);  // file 1500 ms: 200 %
  EXPECT_NEAR(got[1998], 0.25f * Db(12), 1e-5);
}

namespace {

// A stereo noise of fixed seed, the same after every seek.
class NoiseStream : public LSampleStream {
 public:
  explicit NoiseStream(int32_t length) : LSampleStream(8000, 2, 1.0f), length_(length) {}
  void Read(float* dst, int frames) override {
    for (int i = 0; i < frames * 2; ++i) {
      uint32_t x = uint32_t(position_ * 2 + i) * 2654435761u;
      x ^= x >> 15;
      dst[i] = float(int32_t(x % 20001) - 10000) / 20000.0f;
    }
    position_ += frames;
  }
  int32_t GetPosition() override { return position_; }
  int32_t GetLength() override { return length_; }
  void Seek(int32_t frame) override { position_ = frame; }

 private:
  int32_t length_;
  int32_t position_ = 0;
};

}  // namespace

// Each settings object becomes its effect with the parameters of the table
// (units converted, ranges held): the chain's samples equal those of the
// effect set up by hand.
TEST(ANAudioEffectChain, EachEffectTakesItsParameters) {
  struct Case {
    int32_t id;
    std::vector<double> values;  // per parameter
    std::function<LSampleStreamRef(const LSampleStreamRef&)> expected;
  };
  const std::vector<Case> cases = {
      {AN_FX_ECHO, {30, 250}, [](const LSampleStreamRef& s) { return LEchoEffect(30, 250).CreateStream(s); }},
      {AN_FX_CHORUS,
       {40, 1500, 20, 70},
       [](const LSampleStreamRef& s) {
         LChorusEffect e;
         e.delay = 40, e.frequency = 1.5, e.depth = 20, e.gain = 70;
         return e.CreateStream(s);
       }},
      {AN_FX_FLANGER,
       {7, 250, 60, 40},
       [](const LSampleStreamRef& s) {
         LFlangerEffect e;
         e.delay = 7, e.frequency = 0.25, e.depth = 60, e.gain = 40;
         return e.CreateStream(s);
       }},
      {AN_FX_REVERB,
       {5000, 30, -6, 3},
       [](const LSampleStreamRef& s) {
         LReverbEffect e;
         e.decay = 4000, e.diffusion = 30, e.wet = -6, e.dry = 3;
         return e.CreateStream(s);
       }},
      {AN_FX_COMPRESSOR,
       {-20, 2, 6},
       [](const LSampleStreamRef& s) {
         LCompressorEffect e;
         const int8_t threshold = -20, limit = 6;
         const double reduction = 0.5;
         const int32_t attack = 45, release = 500;
         e.SetParam(0, &threshold), e.SetParam(1, &reduction), e.SetParam(2, &attack), e.SetParam(3, &limit),
             e.SetParam(4, &release);
         return e.CreateStream(s);
       }},
      {AN_FX_DISTORTION,
       {60, -10},
       [](const LSampleStreamRef& s) {
         LDistortionEffect e;
         const double degree = 60;
         const int8_t level = -10;
         e.SetParam(0, &degree), e.SetParam(1, &level);
         e.mix = 100;
         return e.CreateStream(s);
       }},
      {AN_FX_HIGH_PASS, {300}, [](const LSampleStreamRef& s) { return LHighPassEffect(300).CreateStream(s); }},
      {AN_FX_LOW_PASS,
       {700},
       [](const LSampleStreamRef& s) {
         LLowPassEffect e;
         e.frequency = 700;
         return e.CreateStream(s);
       }},
      {AN_FX_NOISE_REMOVAL,
       {-30},
       [](const LSampleStreamRef& s) {
         LNoiseRemovalEffect e;
         const int8_t t[4] = {-27, -30, -33, -30};
         std::copy(t, t + 4, e.thresholds);
         return e.CreateStream(s);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    ANSoundObjectParams params;
    ANParamNode* s = CreateAudioEffectSettings(c.id);
    for (size_t i = 0; i < c.values.size(); ++i)
      static_cast<ANEffectParam*>(s->GetParam(int(i)))->track.value = c.values[i];
    AddEffect(&params, s);
    LSampleStreamRef chain = BuildSoundEffectChain(params, LSampleStreamRef::FromPointer(new NoiseStream(16000)), 0,
                                                   2000);
    LSampleStreamRef expected = c.expected(LSampleStreamRef::FromPointer(new NoiseStream(16000)));
    ASSERT_FALSE(chain.IsBad());
    EXPECT_EQ(Read(chain.Get(), 16000, 1000), Read(expected.Get(), 16000, 1000));
  }
}

// Pan turns a stream of 1 to 8 channels and passes a wider one; Equalizer
// and Surround Sound make the streams of their settings.
TEST(ANAudioEffectChain, PanAndSettingsStreams) {
  for (int channels : {1, 2, 8, 9}) {
    ANSoundObjectParams params;
    ANParamNode* pan = CreateEffectSettings(AN_FX_PAN);
    static_cast<ANEffectParam*>(pan)->track.value = 100;
    AddEffect(&params, pan);
    LSampleStreamRef source = Flat(1000, channels, 2000);
    LSampleStreamRef chain = BuildSoundEffectChain(params, source, 0, 2000);
    EXPECT_EQ(chain.Get() == source.Get(), channels > 8) << channels;
  }
  ANSoundObjectParams params;
  AddEffect(&params, CreateEffectSettings(AN_FX_EQUALIZER));
  LSampleStreamRef source = Flat(44100, 2, 44100);
  LSampleStreamRef chain = BuildSoundEffectChain(params, source, 0, 1000);
  EXPECT_NE(chain.Get(), source.Get());
  EXPECT_FALSE(chain.IsBad());
}
