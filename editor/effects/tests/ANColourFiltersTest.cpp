#include "effects/ANColourFilters.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "ANColourExpected.h"
#include "KEffectFrames.h"
#include "effects/ANEffectCatalogue.h"
#include "gen/LCancelCheck.h"
#include "image/LColourHelpers.h"
#include "image/LColourKernels.h"
#include "gen/LProcessorFeatures.h"

namespace {

using ktest::KCancelAfter;
using ktest::KEffectFrames;

ANEffectParam ColourParam(double value, double neutral = 0) { return ANEffectParam(neutral, value, -1000, 1000, 0); }

// The node of a reference case over the upstream; null for an unknown name.
LFrameSource* MakeColourNode(const std::string& effect, const double* a, const LFrameSourceRef& up) {
  if (effect == "BlackAndWhite") return new ANBlackWhiteFilter(up, ColourParam(a[0]));
  if (effect == "Sepia") return new ANSepiaFilter(up, ColourParam(a[0]));
  if (effect == "Negative") return new ANNegativeFilter(up, ColourParam(a[0]));
  if (effect == "Saturation") return new ANSaturationFilter(up, ColourParam(a[0]));
  if (effect == "Temperature") return new ANTemperatureFilter(up, ColourParam(a[0]));
  if (effect == "Tint")
    return new ANTintFilter(up, ColourParam(a[0]), ColourParam(a[1]), ColourParam(a[2]), ColourParam(a[3]));
  if (effect == "Posterize") return new ANPosterizeFilter(up, ColourParam(a[0]));
  if (effect == "ColorAdjustments")
    return new ANColorAdjustmentsFilter(up, ColourParam(a[0]), ColourParam(a[1]), ColourParam(a[2], 1));
  if (effect == "Transparency") return new ANTransparencyFilter(up, ColourParam(a[0], 100));
  if (effect == "Hue") return new ANHueFilter(up, ColourParam(a[0]));
  if (effect == "Exposure") return new ANExposureFilter(up, ColourParam(a[0]));
  return nullptr;
}

LFrameSourceRef ColourUpstream(const LImage& image, std::vector<int32_t> times = {0}) {
  return LFrameSourceRef(new KEffectFrames(image, std::move(times)));
}

// Every effect and parameter of the reference table over the same pixels.
TEST(ANColourFilters, PixelsMatchTheIndependentlyComputedTable) {
  using namespace colour_reference;
  LImage input;
  ASSERT_TRUE(ktest::MakeRow(input, kInput, 8));
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.effect) + " " + std::to_string(c.args[0]));
    LFrameSourceRef node(MakeColourNode(c.effect, c.args, ColourUpstream(input)));
    ASSERT_FALSE(node->HasFailed());
    LVideoFrame frame;
    ASSERT_TRUE(node->GetFrame(nullptr, &frame, L_NO_WAIT_LIMIT));
    ASSERT_EQ(frame.image.format, L_PIXEL_FORMAT_BGRA32);
    const uint8_t* bits = frame.image.GetBits();
    for (int i = 0; i < 8; ++i)
      for (int k = 0; k < 4; ++k)
        EXPECT_EQ(int(bits[i * 4 + k]), int(c.expected[i][k])) << "pixel " << i << " byte " << k;
  }
}

// Saturation over a noise picture with grey pixels among it, from all but
// no colour to far more: pinned by a hash of every byte, and every pixel
// as the per-pixel rule gives it, with the vector table lookups and without.
TEST(ANColourFilters, SaturationPinnedOnANoisePicture) {
  const int w = 203, h = 61;
  LImage input;
  ASSERT_TRUE(input.Allocate(L_PIXEL_FORMAT_BGRA32, w, h));
  uint32_t state = 99;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = input.GetBits() + y * input.stride0 + 4 * x;
      for (int c = 0; c < 4; ++c) p[c] = uint8_t((state = state * 1664525u + 1013904223u) >> 24);
      if ((x + y) % 7 == 0) p[1] = p[2] = p[0];
    }
  const struct Case {
    double s;
    uint64_t hash;
  } cases[] = {{-1000, 0xbc607c648615ab96}, {-100, 0xbc607c648615ab96}, {-95, 0xdef335f11fdaf754},
               {-50, 0x417a038d2a805aa7},   {-1, 0xa73891515c2ada34},   {1, 0xc54d0b3e414431a2},
               {25, 0x89527c33abc751b4},    {100, 0x17ac489f4f74542a},  {1000, 0x34b7dd9a5b9c14d9}};
  LProcessorFeatures plain = GetProcessorFeatures();
  plain.avx2 = 0;
  struct Restore {
    ~Restore() { ProbeProcessorFeatures(); }
  } restore;
  for (const LProcessorFeatures& set : {GetProcessorFeatures(), plain})
    for (const Case& c : cases) {
      SetProcessorFeatures(set);
      SCOPED_TRACE(set.avx2 ? "avx2" : "plain");
      LFrameSourceRef node(new ANSaturationFilter(ColourUpstream(input), ColourParam(c.s)));
      LVideoFrame frame;
      ASSERT_TRUE(node->GetFrame(nullptr, &frame, L_NO_WAIT_LIMIT));
      ASSERT_EQ(frame.image.format, L_PIXEL_FORMAT_BGRA32);
      uint64_t hash = 14695981039346656037ull;
      ANSaturationFactor factor;
      SaturationFactor(&factor, int(c.s));
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
          const uint8_t* got = frame.image.GetBits() + y * frame.image.stride0 + 4 * x;
          const uint8_t* in = input.GetBits() + y * input.stride0 + 4 * x;
          uint8_t want[4] = {0, 0, 0, in[3]};
          SaturationPixel(in, factor.factor, want);
          ASSERT_EQ(0, memcmp(got, want, 4)) << c.s << " at " << x << "," << y;
          for (int k = 0; k < 4; ++k) hash = (hash ^ got[k]) * 1099511628211ull;
        }
      EXPECT_EQ(hash, c.hash) << c.s << std::hex << " got 0x" << hash;
    }
}

TEST(ANColourFilters, TemperatureMatrixWeights) {
  LColourMatrix m;
  TemperatureMatrix(&m, 64);
  // wRR wRG wRB wGR wGG wGB wBR wBG wBB
  const uint8_t warm[9] = {255, 0, 0, 25, 230, 0, 38, 38, 178};
  EXPECT_EQ(0, memcmp(m.weights, warm, 9));
  TemperatureMatrix(&m, 0);
  const uint8_t identity[9] = {255, 0, 0, 0, 255, 0, 0, 0, 255};
  EXPECT_EQ(0, memcmp(m.weights, identity, 9));
}

TEST(ANColourFilters, ParametersAreEvaluatedAtTheFrameTime) {
  const uint8_t red[1][4] = {{0, 0, 255, 255}};
  LImage input;
  ASSERT_TRUE(ktest::MakeRow(input, red, 1));
  ANEffectParam intensity = ColourParam(0);
  intensity.track.AddKey(0, 0.0);
  intensity.track.AddKey(1000, 100.0);
  LFrameSourceRef node(new ANBlackWhiteFilter(ColourUpstream(input, {0, 500, 1000}), intensity));
  const int expectedRed[3] = {255, 165, 75};  // 255 + (75 - 255) x amount
  for (int expected : expectedRed) {
    LVideoFrame frame;
    ASSERT_TRUE(node->GetFrame(nullptr, &frame, L_NO_WAIT_LIMIT));
    EXPECT_EQ(int(frame.image.GetBits()[2]), expected) << frame.time;
  }
}

// Fade In over 1000 ms: transparent black at 0, alpha 255 scaled by 128 at
// 500, unchanged from 1000 on.
TEST(ANColourFilters, FadeInFollowsTheFrameTime) {
  const uint8_t px[1][4] = {{40, 80, 120, 255}};
  LImage input;
  ASSERT_TRUE(ktest::MakeRow(input, px, 1));
  LFrameSourceRef node(new ANFadeInFilter(ColourUpstream(input, {0, 500, 1000, 2000}), 1000));
  const uint8_t expected[4][4] = {{0, 0, 0, 0}, {40, 80, 120, 128}, {40, 80, 120, 255}, {40, 80, 120, 255}};
  for (const auto& e : expected) {
    LVideoFrame frame;
    ASSERT_TRUE(node->GetFrame(nullptr, &frame, L_NO_WAIT_LIMIT));
    EXPECT_EQ(0, memcmp(frame.image.GetBits(), e, 4)) << frame.time;
  }
}

TEST(ANColourFilters, TransparencyRefusesANodeOfNoLength) {
  const uint8_t px[1][4] = {{1, 2, 3, 200}};
  LImage input;
  ASSERT_TRUE(ktest::MakeRow(input, px, 1));
  LFrameSourceRef node(
      new ANTransparencyFilter(LFrameSourceRef(new KEffectFrames(input, {0}, 0)), ColourParam(50, 100)));
  LVideoFrame frame;
  EXPECT_FALSE(node->GetFrame(nullptr, &frame, L_NO_WAIT_LIMIT));
}

// Pixels brighter than the threshold take colour B. The history: a frame
// whose mean jumps by more than 25 starts it again, so its own mean is the
// threshold; smaller changes average with the frames before.
TEST(ANColourFilters, TwoToneThresholdFollowsTheHistory) {
  const ANEffectParam ra = ColourParam(10), ga = ColourParam(20), ba = ColourParam(30);
  const ANEffectParam rb = ColourParam(200), gb = ColourParam(210), bb = ColourParam(220);
  const ANEffectParam* params[6] = {&ra, &ga, &ba, &rb, &gb, &bb};
  ANTwoToneFilter node(LFrameSourceRef(new KEffectFrames(LImage(), {})), params);
  struct Step {
    uint8_t avg;
    uint8_t threshold;
  } steps[] = {{100, 100}, {110, 105}, {120, 110}, {200, 200}, {180, 190}, {0, 0}, {10, 10}};
  for (const Step& s : steps) EXPECT_EQ(int(node.UpdateThreshold(s.avg)), int(s.threshold)) << int(s.avg);

  // Two grey pixels, 50 and 150: the mean 100 is the threshold of a new node.
  const uint8_t px[2][4] = {{50, 50, 50, 9}, {150, 150, 150, 99}};
  LImage input;
  ASSERT_TRUE(ktest::MakeRow(input, px, 2));
  LFrameSourceRef fresh(new ANTwoToneFilter(ColourUpstream(input), params));
  LVideoFrame frame;
  ASSERT_TRUE(fresh->GetFrame(nullptr, &frame, L_NO_WAIT_LIMIT));
  const uint8_t expected[8] = {30, 20, 10, 9, 220, 210, 200, 99};
  EXPECT_EQ(0, memcmp(frame.image.GetBits(), expected, 8));
}

// Two-Tone is always active: with both colours black every pixel turns
// black, its alpha kept.
TEST(ANColourFilters, TwoToneWithBothColoursBlackPaintsTheFrameBlack) {
  const ANEffectParam zero = ColourParam(0);
  const ANEffectParam* params[6] = {&zero, &zero, &zero, &zero, &zero, &zero};
  const uint8_t px[2][4] = {{50, 50, 50, 9}, {150, 150, 150, 99}};
  LImage input;
  ASSERT_TRUE(ktest::MakeRow(input, px, 2));
  LFrameSourceRef node(new ANTwoToneFilter(ColourUpstream(input), params));
  LVideoFrame frame;
  ASSERT_TRUE(node->GetFrame(nullptr, &frame, L_NO_WAIT_LIMIT));
  const uint8_t expected[8] = {0, 0, 0, 9, 0, 0, 0, 99};
  EXPECT_EQ(0, memcmp(frame.image.GetBits(), expected, 8));
}

// A two-stop map from black to white at full intensity gives each pixel its
// grey; the overlay of grey g over c is c x g >> 7 below 128.
TEST(ANColourFilters, GradientMapMixesTheMappedColour) {
  ANGradientStop white(0xFFFFFFFFu, 1.0f);
  ANGradientStop black(0xFF000000u, 0.0f);
  black.next = &white;
  uint32_t table[256];
  ASSERT_TRUE(BuildGradientColourTable(&black, table));
  const uint8_t px[1][4] = {{20, 100, 60, 33}};
  const int g = (155 * 100 + 76 * 60 + 25 * 20) >> 8;
  const uint8_t m = uint8_t(table[g] & 0xFF);
  LImage input;
  ASSERT_TRUE(ktest::MakeRow(input, px, 1));
  for (bool overlay : {false, true}) {
    LFrameSourceRef node(new ANGradientMapFilter(ColourUpstream(input), &black, ColourParam(1.0), overlay));
    LVideoFrame frame;
    ASSERT_TRUE(node->GetFrame(nullptr, &frame, L_NO_WAIT_LIMIT));
    const uint8_t* p = frame.image.GetBits();
    for (int i = 0; i < 3; ++i) {
      const int c = px[0][i];
      const int want = overlay ? (c < 128 ? (c * m) >> 7 : 255 - ((255 - c) * (255 - m) >> 7)) : m;
      EXPECT_EQ(int(p[i]), want) << overlay << " " << i;
    }
    EXPECT_EQ(int(p[3]), 33);
  }
}

// A pass whose check is set while it runs never hands on its half-done
// frame as finished, whichever effect it is.
TEST(ANColourFilters, ACancelledPassReportsCancellation) {
  using namespace colour_reference;
  LImage input;
  ASSERT_TRUE(ktest::MakeRow(input, kInput, 8));
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.effect) + " " + std::to_string(c.args[0]));
    LFrameSourceRef node(MakeColourNode(c.effect, c.args, ColourUpstream(input)));
    KCancelAfter cancel(1);  // clear when the pass starts, set from then on
    LVideoFrame frame;
    EXPECT_FALSE(node->GetFrame(&cancel, &frame, L_NO_WAIT_LIMIT));
  }
  // Already set: nothing is pulled.
  auto* frames = new KEffectFrames(input, {0});
  LFrameSourceRef node(new ANNegativeFilter(LFrameSourceRef(frames), ColourParam(100)));
  KCancelAfter cancel(0);
  LVideoFrame frame;
  EXPECT_FALSE(node->GetFrame(&cancel, &frame, L_NO_WAIT_LIMIT));
  EXPECT_EQ(frames->pulls, 0);
}

TEST(ANColourFilters, HueCycleTurnsWithTheFrameTime) {
  const struct {
    double time;
    int angle;
  } angles[] = {{0, 0}, {9.9, 0}, {10, 1}, {3599, 359}, {3600, 0}, {123456, 105}, {-10, 359}, {-5, 0}, {-3610, 359}};
  for (const auto& a : angles) EXPECT_EQ(HueCycleAngle(a.time), a.angle) << a.time;

  // Each frame is the Hue effect at the cycle's angle of its time; frames
  // where the switch is off pass unchanged.
  using namespace colour_reference;
  LImage input;
  ASSERT_TRUE(ktest::MakeRow(input, kInput, 8));
  const std::vector<int32_t> times = {0, 450, 1200, 2000, 3000};
  ANEffectBoolParam enabled(true, AN_EFFECT_ID_HUE_CYCLE);
  enabled.track.AddKey(0, true);
  enabled.track.AddKey(1500, false);
  enabled.track.AddKey(2500, true);
  LFrameSourceRef cycle(new ANHueCycleFilter(ColourUpstream(input, times), enabled));
  for (int32_t t : times) {
    SCOPED_TRACE(t);
    LVideoFrame got;
    ASSERT_TRUE(cycle->GetFrame(nullptr, &got, L_NO_WAIT_LIMIT));
    LFrameSourceRef hue(new ANHueFilter(ColourUpstream(input, {t}), ColourParam(HueCycleAngle(t))));
    LVideoFrame want;
    ASSERT_TRUE(hue->GetFrame(nullptr, &want, L_NO_WAIT_LIMIT));
    const uint8_t* expected = enabled.ValueAt(t) ? want.image.GetBits() : &kInput[0][0];
    EXPECT_EQ(0, memcmp(got.image.GetBits(), expected, sizeof kInput));
  }
}

// The kept table follows the exposure from frame to frame.
TEST(ANColourFilters, ExposureRebuildsItsTableWhenTheValueChanges) {
  using namespace colour_reference;
  LImage input;
  ASSERT_TRUE(ktest::MakeRow(input, kInput, 8));
  ANEffectParam exposure = ColourParam(0);
  exposure.track.AddKey(0, -0.6);
  exposure.track.AddKey(1000, 1.0);
  const std::vector<int32_t> times = {0, 1000, 0, 1000};
  LFrameSourceRef node(new ANExposureFilter(ColourUpstream(input, times), exposure));
  for (int32_t t : times) {
    const double value = t ? 1.0 : -0.6;
    const Case* want = nullptr;
    for (const Case& c : kCases)
      if (std::string(c.effect) == "Exposure" && c.args[0] == value) want = &c;
    ASSERT_NE(want, nullptr);
    LVideoFrame frame;
    ASSERT_TRUE(node->GetFrame(nullptr, &frame, L_NO_WAIT_LIMIT));
    EXPECT_EQ(0, memcmp(frame.image.GetBits(), want->expected, sizeof kInput)) << t;
  }
}

}  // namespace

namespace {

// The catalogue's settings of the one-number colour effects build their
// nodes through the create-video-filter operation; at the defaults a red
// pixel (B, G, R, A) = (0, 0, 255, 255) comes out as the formulas say.
TEST(ANColourFilters, SettingsBuildTheirNodes) {
  InstallColourFilterMakers();
  struct Case {
    int32_t id;
    uint8_t expected[4];
  } cases[] = {
      {AN_EFFECT_ID_BLACK_AND_WHITE, {75, 75, 75, 255}},  // intensity 100
      {AN_EFFECT_ID_NEGATIVE, {255, 255, 0, 255}},        // intensity 100
      {AN_EFFECT_ID_POSTERIZE, {0, 0, 255, 255}},         // intensity 100
      {AN_EFFECT_ID_TRANSPARENCY, {0, 0, 255, 128}},      // opacity 50: k = 128
      {AN_EFFECT_ID_TEMPERATURE, {0, 0, 254, 255}},       // 64: (255 x 255) >> 8
      {AN_EFFECT_ID_HUE, {0, 191, 62, 255}},              // 90 degrees
      {AN_EFFECT_ID_EXPOSURE, {0, 0, 255, 255}},          // 0.25: the ends stay
      {AN_EFFECT_ID_HUE_CYCLE, {0, 0, 254, 255}},         // at 0 ms the turn is 0
  };
  const uint8_t red[1][4] = {{0, 0, 255, 255}};
  LImage input;
  ASSERT_TRUE(ktest::MakeRow(input, red, 1));
  for (const Case& c : cases) {
    std::unique_ptr<ANParamNode> settings(CreateEffectSettings(c.id));
    ASSERT_TRUE(settings) << c.id;
    LFrameSourceRef node;
    ASSERT_TRUE(settings->CreateVideoFilter(&node, ColourUpstream(input), input.Info())) << c.id;
    LVideoFrame frame;
    ASSERT_TRUE(node->GetFrame(nullptr, &frame, L_NO_WAIT_LIMIT)) << c.id;
    EXPECT_EQ(0, memcmp(frame.image.GetBits(), c.expected, 4)) << c.id;
  }
}

}  // namespace
