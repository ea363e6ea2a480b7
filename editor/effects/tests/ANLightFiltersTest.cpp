/*
 * Runs the keying and light filters on small made-up frames and checks the pixels they return. A
 * test fills an LImage, LightUpstream turns it into a frame source, a filter node is built on that
 * source, and RenderLight pulls a frame through the node. Successive pulls move through the
 * source's frame times, which is how animated settings are exercised. Results that are plain
 * arithmetic are compared exactly with a table; blurred or drawn ones are checked by properties
 * such as symmetry, falloff or equality with the input. The last tests cover cancellation, failed
 * sources and nodes built through the effect catalogue.
 */
#include "effects/ANLightFilters.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "ANLightExpected.h"
#include "KEffectFrames.h"
#include "effects/ANEffectCatalogue.h"
#include "gen/LCancelCheck.h"
#include "image/LImage.h"
#include "image/LPixelFormat.h"

namespace {

using ktest::KCancelAfter;
using ktest::KEffectFrames;

// times gives the time in ms of each frame that successive pulls return; the default is a single
// frame at 0.
LFrameSourceRef LightUpstream(const LImage& image, std::vector<int32_t> times = {0}) {
  return LFrameSourceRef(new KEffectFrames(image, std::move(times)));
}

// The node of a reference case over the upstream; arguments in the order of
// the effect's parameters as light_reference.py lists them.
LFrameSource* MakeLightNode(const std::string& effect, const double* a, const LFrameSourceRef& up) {
  if (effect == "GreenScreen") {
    ANGreenScreenSettings s;
    s.r.track.value = a[0], s.g.track.value = a[1], s.b.track.value = a[2];
    s.bg.track.value = a[3], s.fg.track.value = a[4], s.mode = int32_t(a[5]);
    return new ANGreenScreenFilter(up, s);
  }
  if (effect == "Vignette") {
    ANVignetteSettings s;
    // The order of this array is what ties a[i] to a parameter, so it has to follow the order of
    // the reference case's arguments.
    ANEffectParam* p[] = {&s.w, &s.s, &s.r, &s.g, &s.b};
    for (int i = 0; i < 5; ++i) p[i]->track.value = a[i];
    return new ANVignetteFilter(up, s);
  }
  if (effect == "Spotlight") {
    ANSpotlightSettings s;
    ANEffectParam* p[] = {&s.x, &s.y, &s.ra, &s.s, &s.r, &s.g, &s.b, &s.rx, &s.ry, &s.o};
    for (int i = 0; i < 10; ++i) p[i]->track.value = a[i];
    return new ANSpotlightFilter(up, s);
  }
  if (effect == "Shadow") {
    ANShadowSettings s;
    ANEffectParam* p[] = {&s.angle, &s.r, &s.g, &s.b, &s.opacity, &s.distance, &s.blurriness};
    for (int i = 0; i < 7; ++i) p[i]->track.value = a[i];
    return new ANShadowFilter(up, s);
  }
  return nullptr;
}

// bgra is written as 0xAARRGGBB: 0xFFFF0000 is opaque red and lies in memory as 00 00 FF FF, the
// byte order that the tests read back.
bool MakeLightImage(LImage& image, int w, int h, uint32_t bgra) {
  return image.Allocate(L_PIXEL_FORMAT_BGRA32, w, h) && image.Fill(bgra) == L_DONE;
}

// For 4-byte pixels only; the 24-bit frames of the lens flare test must not be addressed with it.
// Bytes 0 to 3 are blue, green, red and alpha.
uint8_t* LightPixelAt(LImage& image, int x, int y) {
  return image.GetBits() + size_t(y) * image.stride0 + size_t(x) * 4;
}

bool SamePixels(LImage& a, LImage& b) {
  if (a.width != b.width || a.height != b.height || a.format != b.format) return false;
  // Compares just the pixel bytes of a row, because what lies between the row's end and the stride
  // is padding and may differ between equal images.
  const size_t row = size_t(a.width) * (a.format == L_PIXEL_FORMAT_BGR24 ? 3 : 4);
  for (int y = 0; y < a.height; ++y)
    if (memcmp(a.GetBits() + size_t(y) * a.stride0, b.GetBits() + size_t(y) * b.stride0, row)) return false;
  return true;
}

bool RenderLight(LFrameSource* node, LVideoFrame* frame, LCancelCheck* cancel = nullptr) {
  return node->GetFrame(cancel, frame, L_NO_WAIT_LIMIT);
}

// Every keying and light case whose result is plain arithmetic, against the
// table worked out independently from the formulas.
TEST(ANLightFilters, PixelsMatchTheIndependentlyComputedTable) {
  using namespace light_reference;
  LImage input;
  ASSERT_TRUE(input.Allocate(L_PIXEL_FORMAT_BGRA32, kWidth, kHeight));
  // Copies row by row, since the stride of the image may be larger than kWidth * 4, while the rows
  // of kInput follow each other without a gap.
  for (int y = 0; y < kHeight; ++y) memcpy(LightPixelAt(input, 0, y), kInput[y * kWidth], size_t(kWidth) * 4);
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.effect) + " " + std::to_string(c.args[0]) + " " + std::to_string(c.args[3]));
    LFrameSourceRef node(MakeLightNode(c.effect, c.args, LightUpstream(input)));
    ASSERT_FALSE(node->HasFailed());
    LVideoFrame frame;
    ASSERT_TRUE(RenderLight(node.Get(), &frame));
    ASSERT_EQ(frame.image.format, L_PIXEL_FORMAT_BGRA32);
    for (int i = 0; i < kWidth * kHeight; ++i) {
      const uint8_t* got = LightPixelAt(frame.image, i % kWidth, i / kWidth);
      for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(int(got[k]), int(c.expected[i][k])) << "pixel " << i << " byte " << k;
      }
    }
  }
}

// low and high bound a band that is kept from being empty, and each threshold is turned into the
// unit of the distance: times 1152 for colours, squared for chroma. 10 and 10 open to 10 and 11.
// 254 and 100 are swapped and the upper one becomes 255, so low is 10000 and high 65025. A pair
// already in order is left alone, 254 and 255 giving 64516 and 65025.
TEST(ANLightFilters, ChromaKeyThresholds) {
  struct Case {
    double bg, fg;
    int32_t mode;
    bool rgb;
    int32_t low, high;
    const char* what;
  } cases[] = {
      {9, 10, 0, true, 9 * 1152, 10 * 1152, "RGB distances scale by 1152"},
      {9, 10, 1, false, 81, 100, "chroma distances are squared"},
      {9, 10, 2, false, 81, 100, "a green key compares chroma"},
      {10, 10, 0, true, 10 * 1152, 11 * 1152, "equal thresholds open a band of one"},
      {254, 255, 1, false, 254 * 254, 255 * 255, "in order"},
      {254, 100, 1, false, 100 * 100, 255 * 255, "swapped, the upper one widened by one"},
  };
  for (const Case& c : cases) {
    ANChromaKey key;
    InitChromaKey(&key, 0, 255, 0, c.bg, c.fg, 0, c.mode);
    EXPECT_EQ(key.rgb, c.rgb) << c.what;
    EXPECT_EQ(key.low, c.low) << c.what;
    EXPECT_EQ(key.high, c.high) << c.what;
  }
  ANChromaKey grey;
  // Mode 2 chose chroma for the green key above, but here the channels lie within 4 of each other
  // and colours are compared. Softness 50 is a percentage, stored as 0.5, and the key is stored
  // blue first, so red 100 ends up in key[2].
  InitChromaKey(&grey, 100, 104, 102, 9, 10, 50, 2);
  EXPECT_TRUE(grey.rgb) << "a grey key compares colours";
  EXPECT_FLOAT_EQ(grey.softness, 0.5f);
  EXPECT_EQ(grey.key[0], 102);
  EXPECT_EQ(grey.key[2], 100);
}

// The key colour keyed from green at 0 ms to red at 1000 ms: green pixels are
// keyed out at the start and kept at the end, red ones the other way round.
TEST(ANLightFilters, GreenScreenFollowsItsAnimatedSettings) {
  const uint8_t pixels[2][4] = {{0, 255, 0, 255}, {0, 0, 255, 255}};
  LImage input;
  ASSERT_TRUE(ktest::MakeRow(input, pixels, 2));
  ANGreenScreenSettings s;
  s.mode = 0;
  s.g.track.AddKey(0, 255.0);
  s.g.track.AddKey(1000, 0.0);
  s.r.track.AddKey(0, 0.0);
  s.r.track.AddKey(1000, 255.0);
  LFrameSourceRef node(new ANGreenScreenFilter(LightUpstream(input, {0, 1000}), s));
  const int alphas[2][2] = {{0, 255}, {255, 0}};
  for (const auto& expected : alphas) {
    LVideoFrame frame;
    ASSERT_TRUE(RenderLight(node.Get(), &frame));
    EXPECT_EQ(LightPixelAt(frame.image, 0, 0)[3], expected[0]) << "green at " << frame.time;
    EXPECT_EQ(LightPixelAt(frame.image, 1, 0)[3], expected[1]) << "red at " << frame.time;
  }

  // The enabled switch turned off at 500 ms leaves the later frames alone.
  ANGreenScreenSettings off;
  off.enabled.track.AddKey(0, true);
  off.enabled.track.AddKey(500, false);
  LFrameSourceRef switched(new ANGreenScreenFilter(LightUpstream(input, {0, 600}), off));
  LVideoFrame first, later;
  ASSERT_TRUE(RenderLight(switched.Get(), &first));
  ASSERT_TRUE(RenderLight(switched.Get(), &later));
  // These settings have the default key colour, which is green, so the green pixel shows whether
  // the filter ran: alpha 0 at 0 ms, untouched 255 at 600 ms.
  EXPECT_EQ(LightPixelAt(first.image, 0, 0)[3], 0);
  EXPECT_EQ(LightPixelAt(later.image, 0, 0)[3], 255);
}

// A spot of no width (or one whose rim is a pixel wide on a large frame)
// leaves every pixel beyond it at full strength k = 255: with opacity 0.5
// each channel becomes trunc((c + colour) / 2), alpha kept. The centre pixel
// (0 / 0) is not read.
TEST(ANLightFilters, SpotlightBeyondATinySpotIsTheFullColour) {
  const struct {
    int width, height;
    double radius;
    const char* what;
  } cases[] = {{40, 30, 0, "radius 0: no rim at all"}, {1920, 12, 0.078125, "a rim of one squared pixel: far pixels overflow an int"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    LImage frame;
    ASSERT_TRUE(frame.Allocate(L_PIXEL_FORMAT_BGRA32, c.width, c.height));
    for (int y = 0; y < c.height; ++y)
      for (int x = 0; x < c.width; ++x) {
        // Alpha varies from pixel to pixel, so a filter that wrote a constant alpha would be
        // caught. The loop below rebuilds the same bytes for comparison, so both formulas must
        // change together.
        const uint8_t p[4] = {uint8_t(x * 7), uint8_t(y * 9), uint8_t(x + y), uint8_t(200 + x % 50)};
        memcpy(LightPixelAt(frame, x, y), p, 4);
      }
    ANSpotlightParams params;
    params.radius = c.radius;
    params.softness = 10;
    params.r = 200, params.g = 100, params.b = 50;
    params.opacity = 0.5;
    LNeverCancel never;
    ASSERT_EQ(SpotlightRender(frame, never, params), L_DONE);
    const int colour[3] = {50, 100, 200};
    int wrong = 0;
    for (int y = 0; y < c.height; ++y)
      for (int x = 0; x < c.width; ++x) {
        if (std::abs(x - c.width / 2) < 3 && std::abs(y - c.height / 2) < 3) continue;
        const uint8_t in[4] = {uint8_t(x * 7), uint8_t(y * 9), uint8_t(x + y), uint8_t(200 + x % 50)};
        const uint8_t* p = LightPixelAt(frame, x, y);
        // Integer division truncates as the filter should: at x = 1, blue 7 with 50 gives 57 / 2 =
        // 28. Mismatches are counted, as a check per byte could print tens of thousands of
        // failures for the wide frame.
        for (int k = 0; k < 3; ++k) wrong += p[k] != (in[k] + colour[k]) / 2;
        wrong += p[3] != in[3];
      }
    EXPECT_EQ(wrong, 0);
  }
}

TEST(ANLightFilters, GreenScreenSoftensOnlyTheAlphaOfItsEdge) {
  // Left half green, right half red, 40 x 20.
  LImage input;
  ASSERT_TRUE(MakeLightImage(input, 40, 20, 0xFFFF0000));
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 20; ++x) memcpy(LightPixelAt(input, x, y), "\x00\xFF\x00\xFF", 4);
  ANGreenScreenSettings s;
  s.fe.track.value = 100;  // radius trunc(1 x 20 x 0.15) = 3
  LFrameSourceRef node(new ANGreenScreenFilter(LightUpstream(input), s));
  LVideoFrame frame;
  ASSERT_TRUE(RenderLight(node.Get(), &frame));
  EXPECT_EQ(LightPixelAt(frame.image, 5, 10)[3], 0) << "keyed pixels stay transparent";
  EXPECT_GE(LightPixelAt(frame.image, 36, 10)[3], 250) << "far from the edge next to nothing changes";
  // Column 20 is the first red one, so the blur of radius 3 mixes in alpha 0 from the green half.
  // Green staying 0 shows that the neighbour's colour was not mixed in with it.
  const uint8_t* edge = LightPixelAt(frame.image, 20, 10);
  EXPECT_GT(edge[3], 0);
  EXPECT_LT(edge[3], 255) << "the kept side of the edge is softened";
  EXPECT_EQ(edge[2], 255) << "colours are not blurred";
  EXPECT_EQ(edge[1], 0);
}

// The silhouette of an opaque square on a transparent frame, blurred.
TEST(ANLightFilters, ShadowLiesUnderOrBesideTheFrame) {
  LImage input;
  ASSERT_TRUE(MakeLightImage(input, 30, 30, 0));
  for (int y = 10; y < 20; ++y)
    for (int x = 10; x < 20; ++x) memcpy(LightPixelAt(input, x, y), "\x10\x20\x30\xFF", 4);
  // The square covers columns 10 to 19, so with distance 0 column 21 is reached by the blur alone.
  // Columns 4 and 25 mirror each other in a frame 30 wide, 29 - 25 = 4; darkX -1 means that no
  // pixel is expected dark.
  struct Case {
    double angle, distance;
    int litX, darkX;  // a pixel on row 15 that gets shadow, and its mirror that gets none
    const char* what;
  } cases[] = {
      {0, 0, 21, -1, "distance 0: all around the square"},
      {0, 0.2, 25, 4, "angle 0 moves it right"},
      {180, 0.2, 4, 25, "angle 180 moves it left"},
  };
  for (const Case& c : cases) {
    ANShadowSettings s;
    s.angle.track.value = c.angle;
    s.distance.track.value = c.distance;
    // Red alone is set, and the lit pixel must have blue and green 0. The square's own bytes are
    // hex 10 20 30, so any of its colour leaking into the shadow would show.
    s.r.track.value = 200;
    s.opacity.track.value = 1;
    s.blurriness.track.value = 3;
    LFrameSourceRef node(new ANShadowFilter(LightUpstream(input), s));
    LVideoFrame frame;
    ASSERT_TRUE(RenderLight(node.Get(), &frame)) << c.what;
    const uint8_t* lit = LightPixelAt(frame.image, c.litX, 15);
    EXPECT_GT(lit[3], 0) << c.what;
    EXPECT_GT(lit[2], 0) << c.what << ": the shadow colour";
    EXPECT_EQ(lit[1], 0) << c.what;
    EXPECT_EQ(lit[0], 0) << c.what;
    if (c.darkX >= 0) {
      EXPECT_EQ(LightPixelAt(frame.image, c.darkX, 15)[3], 0) << c.what;
    } else {
      // Column 21 on row 15 and row 21 on column 15 lie equally far from the square, so an even
      // blur gives both the same alpha, within rounding.
      EXPECT_NEAR(LightPixelAt(frame.image, 15, 21)[3], lit[3], 2) << c.what << ": symmetric";
    }
    EXPECT_EQ(0, memcmp(LightPixelAt(frame.image, 15, 15), "\x10\x20\x30\xFF", 4)) << c.what << ": the frame on top";
  }
}

TEST(ANLightFilters, GlowBrightensAroundTheBrightestPixels) {
  LImage input;
  ASSERT_TRUE(MakeLightImage(input, 32, 32, 0xFF505050));
  for (int y = 14; y < 18; ++y)
    for (int x = 14; x < 18; ++x) memcpy(LightPixelAt(input, x, y), "\xF0\xF0\xF0\xFF", 4);
  // Glow takes a bare parameter instead of a settings object; the numbers are neutral 0, value 20
  // and the range 0 to 100.
  ANEffectParam intensity(0, 20, 0, 100, AN_FX_GLOW);
  LFrameSourceRef node(new ANGlowFilter(LightUpstream(input), intensity));
  LVideoFrame frame;
  ASSERT_TRUE(RenderLight(node.Get(), &frame));
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x)
      for (int k = 0; k < 4; ++k)
        ASSERT_GE(LightPixelAt(frame.image, x, y)[k], LightPixelAt(input, x, y)[k]) << x << "," << y;
  EXPECT_GT(LightPixelAt(frame.image, 13, 15)[0], 0x50) << "light spills next to the spot";
  EXPECT_GE(LightPixelAt(frame.image, 12, 15)[0], LightPixelAt(frame.image, 4, 15)[0]) << "and fades with distance";
  EXPECT_EQ(LightPixelAt(frame.image, 0, 0)[0], 0x50) << "far corners stay";

  struct Case {
    uint32_t fill;
    double intensity;
    const char* what;
  } unchanged[] = {{0xFF1F1F1F, 100, "darker than 32 everywhere"}, {0xFF808080, 100, "one flat colour"},
                   {0xFF505050, 0, "intensity 0"}};
  for (const Case& c : unchanged) {
    LImage flat;
    ASSERT_TRUE(MakeLightImage(flat, 16, 16, c.fill));
    // A flat frame would stay as it is at any intensity, so one white pixel is added to make sure
    // that the zero intensity is what keeps the frame unchanged.
    if (c.intensity == 0) {
      memcpy(LightPixelAt(flat, 3, 3), "\xFF\xFF\xFF\xFF", 4);
    }
    LImage copy;
    ASSERT_TRUE(copy.Assign(flat));
    LFrameSourceRef glow(new ANGlowFilter(LightUpstream(flat), ANEffectParam(0, c.intensity, 0, 100, AN_FX_GLOW)));
    LVideoFrame out;
    ASSERT_TRUE(RenderLight(glow.Get(), &out)) << c.what;
    EXPECT_TRUE(SamePixels(out.image, copy)) << c.what;
  }
}

TEST(ANLightFilters, LensFlareDrawsTheSameFlareAndKeepsTheFormat) {
  LImage input;
  ASSERT_TRUE(input.Allocate(L_PIXEL_FORMAT_BGR24, 64, 48));
  memset(input.GetBits(), 0x20, size_t(input.stride0) * 48);
  ANLensFlareSettings s;
  s.sfo.track.value = 50;
  // Both frames have time 0, so the two pulls must draw the same flare; a flare with fresh random
  // numbers per frame would fail.
  LFrameSourceRef node(new ANLensFlareFilter(LightUpstream(input, {0, 0}), s));
  ASSERT_FALSE(node->HasFailed());
  LVideoFrame first, second;
  ASSERT_TRUE(RenderLight(node.Get(), &first));
  ASSERT_TRUE(RenderLight(node.Get(), &second));
  EXPECT_EQ(first.image.format, L_PIXEL_FORMAT_BGR24);
  EXPECT_FALSE(SamePixels(first.image, input));
  EXPECT_TRUE(SamePixels(first.image, second.image));

  // Switches keyed off from 500 ms draw nothing from then on.
  ANLensFlareSettings off;
  // The second frame lies exactly on the key at 500, so a key has to take effect at its own time.
  for (ANEffectBoolParam* b : {&off.bstar, &off.bstfl, &off.bhexa, &off.bhalo}) {
    b->track.AddKey(0, true);
    b->track.AddKey(500, false);
  }
  LFrameSourceRef keyed(new ANLensFlareFilter(LightUpstream(input, {0, 500}), off));
  LVideoFrame on, dark;
  ASSERT_TRUE(RenderLight(keyed.Get(), &on));
  ASSERT_TRUE(RenderLight(keyed.Get(), &dark));
  EXPECT_FALSE(SamePixels(on.image, input));
  EXPECT_TRUE(SamePixels(dark.image, input));
}

// Every node answers false for a pass cancelled after the pull, and none
// hands out a frame over a failed upstream.
TEST(ANLightFilters, CancelledPassesAndFailedUpstreamsAnswerFalse) {
  LImage input;
  ASSERT_TRUE(MakeLightImage(input, 16, 16, 0xFF00FF00));
  using Maker = LFrameSource* (*)(const LFrameSourceRef&);
  struct Case {
    const char* name;
    Maker make;
  } cases[] = {
      {"Green Screen", [](const LFrameSourceRef& up) -> LFrameSource* {
         ANGreenScreenSettings s;
         // Brings in the edge softening as well: on a 16 x 16 frame 50 gives trunc(0.5 x 16 x
         // 0.15) = 1, the smallest radius above 0.
         s.fe.track.value = 50;
         return new ANGreenScreenFilter(up, s);
       }},
      {"Shadow", [](const LFrameSourceRef& up) -> LFrameSource* { return new ANShadowFilter(up, ANShadowSettings()); }},
      {"Vignette",
       [](const LFrameSourceRef& up) -> LFrameSource* { return new ANVignetteFilter(up, ANVignetteSettings()); }},
      {"Spotlight",
       [](const LFrameSourceRef& up) -> LFrameSource* { return new ANSpotlightFilter(up, ANSpotlightSettings()); }},
      {"Lens Flare",
       [](const LFrameSourceRef& up) -> LFrameSource* { return new ANLensFlareFilter(up, ANLensFlareSettings()); }},
      {"Glow", [](const LFrameSourceRef& up) -> LFrameSource* {
         return new ANGlowFilter(up, ANEffectParam(0, 50, 0, 100, AN_FX_GLOW));
       }},
  };
  LImage lit;
  ASSERT_TRUE(lit.Assign(input));
  memcpy(LightPixelAt(lit, 8, 8), "\xFF\xFF\xFF\xFF", 4);  // something for Glow to do
  for (const Case& c : cases) {
    for (int clear : {0, 1}) {
      LFrameSourceRef node(c.make(LightUpstream(lit)));
      KCancelAfter cancel(clear);
      LVideoFrame frame;
      EXPECT_FALSE(RenderLight(node.Get(), &frame, &cancel)) << c.name << " cancelled after " << clear;
    }
    // The failure has to show right after construction, before a frame is pulled, and a pull must
    // then fail too.
    LFrameSourceRef failed(c.make(LFrameSourceRef(new KEffectFrames(uint8_t(L_SOURCE_UPSTREAM_FAILED)))));
    EXPECT_TRUE(failed->HasFailed()) << c.name;
    LVideoFrame frame;
    EXPECT_FALSE(RenderLight(failed.Get(), &frame)) << c.name;
  }
}

TEST(ANLightFilters, SettingsBuildTheirNodes) {
  InstallLightFilterMakers();
  LImage input;
  ASSERT_TRUE(MakeLightImage(input, 8, 8, 0xFF00FF00));
  for (int32_t id : {AN_FX_GREEN_SCREEN, AN_FX_SHADOW, AN_FX_VIGNETTE, AN_FX_SPOTLIGHT, AN_FX_LENS_FLARE, AN_FX_GLOW}) {
    std::unique_ptr<ANParamNode> settings(CreateEffectSettings(id));
    ASSERT_TRUE(settings) << id;
    LFrameSourceRef up = LightUpstream(input);
    LFrameSourceRef out;
    ASSERT_TRUE(settings->CreateVideoFilter(&out, up, input.Info())) << id;
    // An effect that handed back its upstream would render without error too, so the pointers are
    // compared.
    EXPECT_NE(out.Get(), up.Get()) << id << ": a node of its own";
    EXPECT_FALSE(out->HasFailed()) << id;
    LVideoFrame frame;
    EXPECT_TRUE(RenderLight(out.Get(), &frame)) << id;
  }
  LVideoFrame keyed;
  std::unique_ptr<ANParamNode> green(CreateEffectSettings(AN_FX_GREEN_SCREEN));
  LFrameSourceRef node;
  ASSERT_TRUE(green->CreateVideoFilter(&node, LightUpstream(input), input.Info()));
  ASSERT_TRUE(RenderLight(node.Get(), &keyed));
  EXPECT_EQ(LightPixelAt(keyed.image, 0, 0)[3], 0) << "the default key is green";
}

}  // namespace
