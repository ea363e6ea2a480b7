#include "effects/ANStyliseFilters.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "ANOldFilmExpected.h"
#include "ANStyliseExpected.h"
#include "KEffectFrames.h"
#include "effects/ANEffectCatalogue.h"
#include "effects/ANEffectsServices.h"
#include "effects/ANOldFilmFilter.h"
#include "gen/LCancelCheck.h"
#include "image/LMedianCut.h"
#include "image/LSmoothingPlan.h"
#include "render/ANFilterNodes.h"

namespace {

using ktest::KCancelAfter;
using ktest::KEffectFrames;
using namespace stylise_reference;

LFrameSourceRef StyliseUpstream(const LImage& image, std::vector<int32_t> times = {0}, int32_t length = 1000) {
  return LFrameSourceRef(new KEffectFrames(image, std::move(times), length));
}

bool MakeStyliseFrame(LImage& image, const uint8_t (*pixels)[4], int width, int height) {
  if (!image.Allocate(L_PIXEL_FORMAT_BGRA32, width, height) || !image.GetBits()) return false;
  for (int y = 0; y < height; ++y) memcpy(image.GetBits() + y * image.stride0, pixels[y * width], size_t(width) * 4);
  return true;
}

bool MakeFlat(LImage& image, int width, int height, const uint8_t (&pixel)[4]) {
  if (!image.Allocate(L_PIXEL_FORMAT_BGRA32, width, height) || !image.GetBits()) return false;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) memcpy(image.GetBits() + y * image.stride0 + 4 * x, pixel, 4);
  return true;
}

// The image's pixels in row order.
std::vector<uint8_t> Bytes(LImage& image) {
  std::vector<uint8_t> bytes;
  const int step = image.format == L_PIXEL_FORMAT_BGR24 || image.format == L_PIXEL_FORMAT_RGB24 ? 3
                   : image.format <= L_PIXEL_FORMAT_RGB555 && image.format >= L_PIXEL_FORMAT_RGB565 ? 2
                                                                                                      : 4;
  for (int y = 0; y < image.height; ++y) {
    const uint8_t* row = image.GetBits() + y * image.stride0;
    bytes.insert(bytes.end(), row, row + image.width * step);
  }
  return bytes;
}

void ExpectPixels(LImage& image, const uint8_t (*expected)[4], int count) {
  ASSERT_EQ(image.format, L_PIXEL_FORMAT_BGRA32);
  ASSERT_EQ(image.width * image.height, count);
  for (int i = 0; i < count; ++i) {
    const uint8_t* p = image.GetBits() + (i / image.width) * image.stride0 + (i % image.width) * 4;
    for (int k = 0; k < 4; ++k) EXPECT_EQ(int(p[k]), int(expected[i][k])) << "pixel " << i << " byte " << k;
  }
}

// The node the settings build over the upstream (through the maker registry).
LFrameSourceRef Build(const ANParamNode& settings, const LFrameSourceRef& upstream) {
  InstallEffectsServices();
  LFrameSourceRef out;
  EXPECT_TRUE(settings.CreateVideoFilter(&out, upstream, upstream->GetFormat().frameFormat));
  return out;
}

std::unique_ptr<ANParamNode> Settings(int32_t id) { return std::unique_ptr<ANParamNode>(CreateEffectSettings(id)); }

ANEffectFilter* AsEffect(const LFrameSourceRef& node) { return dynamic_cast<ANEffectFilter*>(node.Get()); }

// Edge Detection, Oil Painting and Blur / Sharpen at several values against
// frames computed from their formulas by the reference script.
TEST(ANStyliseFilters, OneParameterEffectsMatchTheReference) {
  LImage input;
  ASSERT_TRUE(MakeStyliseFrame(input, kFrame, kWidth, kHeight));
  const struct {
    int32_t id;
    const OneParamCase* cases;
    size_t count;
  } effects[] = {
      {AN_FX_EDGE_DETECTION, kEdgeDetection, sizeof(kEdgeDetection) / sizeof(kEdgeDetection[0])},
      {AN_FX_OIL_PAINTING, kOilPainting, sizeof(kOilPainting) / sizeof(kOilPainting[0])},
      {AN_FX_BLUR_SHARPEN, kBlurSharpen, sizeof(kBlurSharpen) / sizeof(kBlurSharpen[0])},
  };
  for (const auto& e : effects)
    for (size_t i = 0; i < e.count; ++i) {
      const OneParamCase& c = e.cases[i];
      SCOPED_TRACE("effect " + std::to_string(e.id) + " value " + std::to_string(c.value));
      std::unique_ptr<ANParamNode> settings = Settings(e.id);
      static_cast<ANEffectParam*>(settings.get())->track.value = c.value;
      LFrameSourceRef node = Build(*settings, StyliseUpstream(input));
      ASSERT_TRUE(node.Get() && !node->HasFailed());
      LVideoFrame frame;
      ASSERT_TRUE(node->GetFrame(nullptr, &frame, L_NO_WAIT_LIMIT));
      ExpectPixels(frame.image, c.expected, kWidth * kHeight);
    }
}

// A source that remembers the pixels it handed out last.
class KHandedFrames : public KEffectFrames {
 public:
  using KEffectFrames::KEffectFrames;
  bool GetFrame(LCancelCheck* cancel, LVideoFrame* frame, uint32_t waitMs) override {
    if (!KEffectFrames::GetFrame(cancel, frame, waitMs)) return false;
    handed = frame->image.GetBits();
    return true;
  }
  const uint8_t* handed = nullptr;
};

// Blur / Sharpen works in the pixels its upstream handed it, frame after
// frame, instead of a fresh picture per frame, and gives the bytes of the
// smoothing passes into a picture of their own: blurs and sharpenings,
// mixed (below 6) and whole.
TEST(ANStyliseFilters, BlurSharpenWorksInTheFramesOwnPixels) {
  LImage input;
  ASSERT_TRUE(MakeStyliseFrame(input, kFrame, kWidth, kHeight));
  for (double value : {12.5, 3.0, -2.0, -9.0}) {
    SCOPED_TRACE("value " + std::to_string(value));
    auto* source = new KHandedFrames(input, std::vector<int32_t>{0, 40, 80});
    LFrameSourceRef upstream(source);
    std::unique_ptr<ANParamNode> settings = Settings(AN_FX_BLUR_SHARPEN);
    static_cast<ANEffectParam*>(settings.get())->track.value = value;
    LFrameSourceRef node = Build(*settings, upstream);
    ASSERT_TRUE(node.Get() && !node->HasFailed());
    LImage want, copy;
    ASSERT_TRUE(want.Allocate(L_PIXEL_FORMAT_BGRA32, kWidth, kHeight) && copy.Assign(input));
    ANSmoothingPlan plan;
    PrepareSmoothingPlan(false, -value, &plan);
    LNeverCancel never;
    ASSERT_EQ(SmoothImage(&plan, never, want, copy), L_DONE);
    LVideoFrame frame;
    for (int pull = 0; pull < 3; ++pull) {
      ASSERT_TRUE(node->GetFrame(nullptr, &frame, L_NO_WAIT_LIMIT)) << pull;
      EXPECT_EQ(frame.image.GetBits(), source->handed) << pull;
      EXPECT_EQ(Bytes(frame.image), Bytes(want)) << pull;
    }
  }
}

TEST(ANStyliseFilters, NoiseMatchesTheReferenceForItsSeed) {
  LImage input;
  ASSERT_TRUE(MakeStyliseFrame(input, kFrame, kWidth, kHeight));
  for (const NoiseCase& c : kNoise) {
    SCOPED_TRACE("intensity " + std::to_string(c.intensity) + " coverage " + std::to_string(c.coverage));
    ANNoiseSettings settings;
    settings.track.value = c.intensity;
    settings.saturation.track.value = c.saturation;
    settings.coverage.track.value = c.coverage;
    LFrameSourceRef node = Build(settings, StyliseUpstream(input));
    ASSERT_TRUE(AsEffect(node));
    AsEffect(node)->Random().Seed(c.seed[0], c.seed[1], c.seed[2], c.seed[3]);
    LVideoFrame frame;
    ASSERT_TRUE(node->GetFrame(nullptr, &frame, L_NO_WAIT_LIMIT));
    ExpectPixels(frame.image, c.expected, kWidth * kHeight);
  }
}

// A node per settings object, pulled for `frames` frames; with `seed` set,
// each node's generator starts from the same words.
struct StyliseRender {
  explicit StyliseRender(const LFrameSourceRef& built) : node(built) {}
  LFrameSourceRef node;
  std::vector<std::vector<uint8_t>> frames;
  bool Pull() {
    LVideoFrame frame;
    if (!node->GetFrame(nullptr, &frame, L_NO_WAIT_LIMIT)) return false;
    frames.push_back(Bytes(frame.image));
    return true;
  }
};

// Two renders at once give the frames of one alone: each node draws from its
// own generator only. Old Film is rendered with flicker and lines (spots
// reseed from the frame time).
TEST(ANStyliseFilters, RandomEffectsDependOnTheirOwnNodeOnly) {
  LImage input;
  ASSERT_TRUE(MakeStyliseFrame(input, kFrame, kWidth, kHeight));
  ANNoiseSettings noise;
  noise.coverage.track.value = 60;
  ANOldFilmSettings film;
  film.spots.track.value = film.shake.track.value = false;
  const ANParamNode* const all[] = {&noise, &film};
  const std::vector<int32_t> times = {0, 40, 80, 120, 160};
  for (const ANParamNode* settings : all) {
    SCOPED_TRACE(settings->kind);
    StyliseRender alone{Build(*settings, StyliseUpstream(input, times))};
    StyliseRender first{Build(*settings, StyliseUpstream(input, times))};
    StyliseRender second{Build(*settings, StyliseUpstream(input, times))};
    for (StyliseRender* r : {&alone, &first, &second}) AsEffect(r->node)->Random().Seed(11, 22, 33, 44);
    for (size_t i = 0; i < times.size(); ++i) ASSERT_TRUE(alone.Pull());
    for (size_t i = 0; i < times.size(); ++i) {
      ASSERT_TRUE(first.Pull());
      ASSERT_TRUE(second.Pull());
    }
    EXPECT_EQ(first.frames, alone.frames);
    EXPECT_EQ(second.frames, alone.frames);
    // The frames change from one to the next.
    EXPECT_NE(alone.frames[0], alone.frames[1]);
  }
}

TEST(ANStyliseFilters, EdgeDetectionOfAFlatColourIsBlackWithItsAlpha) {
  const uint8_t colour[4] = {90, 140, 200, 77};
  LImage input;
  ASSERT_TRUE(MakeFlat(input, 6, 5, colour));
  ANEffectParam intensity(0, 100, 0, 100, AN_FX_EDGE_DETECTION);
  LFrameSourceRef node(new ANEdgeDetectionFilter(StyliseUpstream(input), intensity));
  LVideoFrame frame;
  ASSERT_TRUE(node->GetFrame(nullptr, &frame, L_NO_WAIT_LIMIT));
  const uint8_t black[4] = {0, 0, 0, 77};
  for (int i = 0; i < 30; ++i) EXPECT_EQ(memcmp(frame.image.GetBits() + (i / 6) * frame.image.stride0 + (i % 6) * 4, black, 4), 0) << i;
}

TEST(ANStyliseFilters, OilPaintingKeepsFlatAreasAndRefusesMismatchedImages) {
  const uint8_t colour[4] = {10, 120, 230, 200};
  LImage flat, out, small;
  ASSERT_TRUE(MakeFlat(flat, 12, 9, colour));
  ASSERT_TRUE(out.Allocate(L_PIXEL_FORMAT_BGRA32, 12, 9));
  ASSERT_TRUE(small.Allocate(L_PIXEL_FORMAT_BGRA32, 11, 9));
  LNeverCancel never;
  ASSERT_EQ(OilPaintFrame(3, never, out, flat), L_DONE);
  EXPECT_EQ(Bytes(out), Bytes(flat));
  EXPECT_EQ(OilPaintFrame(3, never, small, flat), L_FAILED);
  KCancelAfter cancelled(0);
  EXPECT_EQ(OilPaintFrame(3, cancelled, out, flat), L_CANCELLED);
}

// The oil painting of one pixel counted afresh over its whole window: the
// most frequent intensity (the lowest among equal counts) and the mean colour
// of its pixels.
void OilPaintPixel(LImage& source, int radius, int x, int y, uint8_t* out) {
  int count[256] = {}, sum[256][3] = {};
  for (int v = std::max(0, y - radius); v <= std::min(source.height - 1, y + radius); ++v)
    for (int u = std::max(0, x - radius); u <= std::min(source.width - 1, x + radius); ++u) {
      const uint8_t* p = source.GetBits() + v * source.stride0 + 4 * u;
      const int i = (155 * p[1] + 25 * p[0] + 76 * p[2]) >> 8;
      ++count[i];
      for (int c = 0; c < 3; ++c) sum[i][c] += p[c];
    }
  int best = 0;
  for (int i = 1; i < 256; ++i)
    if (count[i] > count[best]) best = i;
  for (int c = 0; c < 3; ++c) out[c] = uint8_t(sum[best][c] / count[best]);
  out[3] = source.GetBits()[y * source.stride0 + 4 * x + 3];
}

// Random pictures whose colours come from a few greys and a few bright
// colours (so that counts tie and the lowest intensity must win) or from the
// whole range (so that most windows hold one pixel of each intensity, the
// darkest winning), at radii inside and past the picture, and one colour
// over windows of more than 32,767 pixels (every step-th pixel checked).
TEST(ANStyliseFilters, OilPaintingMatchesTheWholeWindowCount) {
  const struct {
    int width, height, radius, colours, step;
  } cases[] = {{37, 23, 3, 6, 1},   {37, 23, 5, 256, 1}, {19, 41, 7, 3, 1},     {23, 14, 21, 9, 1},
               {5, 30, 4, 256, 1}, {64, 9, 3, 2, 1},    {190, 180, 95, 1, 37}};
  uint32_t seed = 12345;
  const auto next = [&seed] { return (seed = seed * 1103515245u + 12345u) >> 8; };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height) + " radius " + std::to_string(c.radius));
    LImage source, out;
    ASSERT_TRUE(source.Allocate(L_PIXEL_FORMAT_BGRA32, c.width, c.height) &&
                out.Allocate(L_PIXEL_FORMAT_BGRA32, c.width, c.height));
    uint8_t palette[256][3];
    for (auto& p : palette)
      for (uint8_t& b : p) b = uint8_t(next());
    for (int y = 0; y < c.height; ++y)
      for (int x = 0; x < c.width; ++x) {
        uint8_t* p = source.GetBits() + y * source.stride0 + 4 * x;
        memcpy(p, palette[next() % c.colours], 3);
        p[3] = uint8_t(next());
      }
    LNeverCancel never;
    ASSERT_EQ(OilPaintFrame(c.radius, never, out, source), L_DONE);
    for (int i = 0; i < c.width * c.height; i += c.step) {
      const int x = i % c.width, y = i / c.width;
      uint8_t expected[4];
      OilPaintPixel(source, c.radius, x, y, expected);
      ASSERT_EQ(memcmp(out.GetBits() + y * out.stride0 + 4 * x, expected, 4), 0) << "pixel " << x << ", " << y;
    }
  }
}

// Left half one colour, right half another: with two palette colours and no
// edge strong enough, each pixel keeps its colour; with every edge kept, the
// columns at the border darken and the flat parts stay.
TEST(ANStyliseFilters, CartoonMapsToThePaletteAndDarkensEdges) {
  LImage input;
  ASSERT_TRUE(input.Allocate(L_PIXEL_FORMAT_BGRA32, 16, 8));
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 16; ++x) {
      const uint8_t left[4] = {200, 40, 30, 255}, right[4] = {20, 180, 240, 128};
      memcpy(input.GetBits() + y * input.stride0 + 4 * x, x < 8 ? left : right, 4);
    }
  LImage plain, edged;
  ASSERT_TRUE(plain.Assign(input) && edged.Assign(input));
  LNeverCancel never;
  ASSERT_EQ(CartoonFrame(2, 256, 1, never, plain), L_DONE);
  EXPECT_EQ(Bytes(plain), Bytes(input));
  ASSERT_EQ(CartoonFrame(2, 1, 1, never, edged), L_DONE);
  for (int x : {0, 1, 14, 15}) EXPECT_EQ(memcmp(edged.GetBits() + 4 * x, input.GetBits() + 4 * x, 4), 0) << x;
  for (int x : {7, 8}) {
    const uint8_t* p = edged.GetBits() + 4 * x;
    const uint8_t* q = input.GetBits() + 4 * x;
    EXPECT_TRUE(p[0] < q[0] || p[1] < q[1] || p[2] < q[2]) << x;
    EXPECT_EQ(p[3], q[3]);
  }
}

// A check that counts its questions.
class CountingCheck : public LNeverCancel {
 public:
  bool IsCancelled() override { return ++asked, false; }
  int asked = 0;
};

// The palette step asks the check once every 100 rows, on rows 0, 100, 200 ...
TEST(ANStyliseFilters, CartoonAsksTheCheckEveryHundredRows) {
  const struct {
    int height, asked;
  } cases[] = {{1, 1}, {99, 1}, {100, 1}, {101, 2}, {201, 3}, {250, 3}};
  for (const auto& c : cases) {
    LImage frame, edges;
    ASSERT_TRUE(frame.Allocate(L_PIXEL_FORMAT_BGRA32, 2, c.height) && edges.Allocate(L_PIXEL_FORMAT_BGR24, 2, c.height));
    LMedianCutColours palette;
    palette.entries[0] = 0xFF102030;
    palette.count = 1;
    CountingCheck check;
    ASSERT_EQ(CartoonMapRows(palette, edges, check, frame), L_DONE);
    EXPECT_EQ(check.asked, c.asked) << c.height;
  }
}

TEST(ANStyliseFilters, NoiseReductionCleansOnlyWhenActive) {
  LImage input;
  ASSERT_TRUE(input.Allocate(L_PIXEL_FORMAT_BGRA32, 16, 16));
  for (int i = 0; i < 16 * 16 * 4; ++i) input.GetBits()[i] = uint8_t(100 + (i * 7919) % 23);
  ANNoiseReductionSettings active, inactive;
  inactive.strength.track.value = inactive.smoothing.track.value = 0;
  LVideoFrame cleaned, kept;
  ASSERT_TRUE(Build(active, StyliseUpstream(input))->GetFrame(nullptr, &cleaned, L_NO_WAIT_LIMIT));
  ASSERT_TRUE(Build(inactive, StyliseUpstream(input))->GetFrame(nullptr, &kept, L_NO_WAIT_LIMIT));
  EXPECT_EQ(Bytes(kept.image), Bytes(input));
  const std::vector<uint8_t> before = Bytes(input), after = Bytes(cleaned.image);
  EXPECT_NE(after, before);
  for (size_t i = 3; i < before.size(); i += 4) ASSERT_EQ(after[i], before[i]) << "alpha of pixel " << i / 4;
}

// Every filter answers false for a pass cancelled while it runs: after the
// questions it asks before and during its work (Edge Detection and Noise ask
// none during theirs; the last question is the one after the work).
TEST(ANStyliseFilters, CancelledPassesAnswerFalse) {
  LImage input;
  ASSERT_TRUE(input.Allocate(L_PIXEL_FORMAT_BGRA32, 40, 30));
  for (int i = 0; i < 40 * 30 * 4; ++i) input.GetBits()[i] = uint8_t(i * 31);
  const struct {
    int32_t id;
    int questions;
  } cases[] = {{AN_FX_EDGE_DETECTION, 2}, {AN_FX_NOISE, 2},      {AN_FX_OIL_PAINTING, 3},   {AN_FX_CARTOON, 6},
               {AN_FX_NOISE_REDUCTION, 6}, {AN_FX_BLUR_SHARPEN, 3}, {AN_FX_OLD_FILM, 6}};
  for (const auto& c : cases) {
    for (int clear = 0; clear < c.questions; ++clear) {
      std::unique_ptr<ANParamNode> settings = Settings(c.id);
      LFrameSourceRef node = Build(*settings, StyliseUpstream(input));
      KCancelAfter cancel(clear);
      LVideoFrame frame;
      EXPECT_FALSE(node->GetFrame(&cancel, &frame, L_NO_WAIT_LIMIT)) << c.id << " after " << clear;
    }
  }
}

// --- Old Film ----------------------------------------------------------------------

TEST(ANOldFilmFilter, BrightnessTables) {
  const struct {
    int factor;
    bool mono;
    int at0, at100, at255;
    bool scaled;
  } cases[] = {{100, false, 0, 100, 255, false}, {100, true, 0, 100, 255, false}, {69, false, 0, 69, 176, true},
               {85, true, 0, 85, 217, true},     {130, false, 0, 100, 255, false}, {-5, false, 0, 0, 0, true}};
  for (const auto& c : cases) {
    ANOldFilmTable t;
    OldFilmTable(&t, c.factor, c.mono);
    EXPECT_EQ(t.table[0], c.at0) << c.factor;
    EXPECT_EQ(t.table[100], c.at100) << c.factor;
    EXPECT_EQ(t.table[255], c.at255) << c.factor;
    EXPECT_EQ(bool(t.scaled), c.scaled) << c.factor;
    EXPECT_EQ(bool(t.monochrome), c.mono) << c.factor;
  }
}

// Monochrome through the identity table on every RGB layout: the grey of
// (B, G, R) = (40, 120, 220) is 141 (16-bit words: the grey of the expanded
// channels, packed back); ARGB1555 keeps its alpha bit.
TEST(ANOldFilmFilter, MonochromeGreysEveryLayout) {
  const struct {
    int format;
    std::vector<uint8_t> pixel, grey;
  } cases[] = {
      {L_PIXEL_FORMAT_BGRA32, {40, 120, 220, 9}, {141, 141, 141, 9}},
      {L_PIXEL_FORMAT_RGBA32, {220, 120, 40, 9}, {141, 141, 141, 9}},
      {L_PIXEL_FORMAT_BGR24, {40, 120, 220}, {141, 141, 141}},
      {L_PIXEL_FORMAT_RGB24, {220, 120, 40}, {141, 141, 141}},
      // B 5, G 30, R 27 expand to 41, 121, 222: grey 143 packs as 17, 35, 17.
      {L_PIXEL_FORMAT_RGB565, {0xC5, 0xDB}, {0x71, 0x8C}},
      // B 5, G 15, R 27 expand to 41, 123, 222: grey 144 packs as 18 each.
      {L_PIXEL_FORMAT_ARGB1555, {0xE5, 0xED}, {0x52, 0xCA}},
      {L_PIXEL_FORMAT_RGB555, {0xE5, 0x6D}, {0x52, 0x4A}},
  };
  for (const auto& c : cases) {
    LImage image;
    ASSERT_TRUE(image.Allocate(c.format, 1, 1));
    memcpy(image.GetBits(), c.pixel.data(), c.pixel.size());
    ANOldFilmTable t;
    OldFilmTable(&t, 100, true);
    LNeverCancel never;
    ASSERT_EQ(OldFilmApply(t, never, image), L_DONE);
    EXPECT_EQ(Bytes(image), c.grey) << c.format;
  }
}

ANOldFilmSettings OnlySwitches(bool enable, bool shake, bool flicker, bool spots, bool lines, bool mono) {
  ANOldFilmSettings s;
  s.track.value = enable;
  s.shake.track.value = shake;
  s.flicker.track.value = flicker;
  s.spots.track.value = spots;
  s.lines.track.value = lines;
  s.monochrome.track.value = mono;
  return s;
}

TEST(ANOldFilmFilter, SwitchesDecideWhatChanges) {
  LImage input;
  ASSERT_TRUE(MakeStyliseFrame(input, kFrame, kWidth, kHeight));
  {  // Off: nothing at all changes.
    LVideoFrame frame;
    ASSERT_TRUE(Build(OnlySwitches(false, true, true, true, true, true), StyliseUpstream(input))
                    ->GetFrame(nullptr, &frame, L_NO_WAIT_LIMIT));
    EXPECT_EQ(Bytes(frame.image), Bytes(input));
  }
  {  // Monochrome alone: every pixel its grey, alpha kept.
    LVideoFrame frame;
    ASSERT_TRUE(Build(OnlySwitches(true, false, false, false, false, true), StyliseUpstream(input))
                    ->GetFrame(nullptr, &frame, L_NO_WAIT_LIMIT));
    for (int i = 0; i < kWidth * kHeight; ++i) {
      const uint8_t* p = frame.image.GetBits() + (i / kWidth) * frame.image.stride0 + (i % kWidth) * 4;
      const int g = (25 * kFrame[i][0] + 155 * kFrame[i][1] + 76 * kFrame[i][2]) >> 8;
      EXPECT_TRUE(p[0] == g && p[1] == g && p[2] == g && p[3] == kFrame[i][3]) << i;
    }
  }
  {  // Flicker alone: white becomes the factor of 69..100 percent, frame by frame.
    const uint8_t white[4] = {255, 255, 255, 255};
    LImage flat;
    ASSERT_TRUE(MakeFlat(flat, 4, 4, white));
    std::vector<int32_t> times;
    for (int i = 0; i < 12; ++i) times.push_back(i * 40);
    LFrameSourceRef node = Build(OnlySwitches(true, false, true, false, false, false), StyliseUpstream(flat, times));
    std::set<int> seen;
    for (size_t i = 0; i < times.size(); ++i) {
      LVideoFrame frame;
      ASSERT_TRUE(node->GetFrame(nullptr, &frame, L_NO_WAIT_LIMIT));
      const int v = frame.image.GetBits()[0];
      EXPECT_GE(v, (255 * 69 + 50) / 100);
      EXPECT_LE(v, 255);
      seen.insert(v);
    }
    EXPECT_GT(seen.size(), 1u);
  }
}

// Spots hang on the frame time alone: two nodes with different generators
// draw the same spots at one time and other spots at another.
TEST(ANOldFilmFilter, SpotsDependOnTheFrameTime) {
  const uint8_t white[4] = {255, 255, 255, 255};
  LImage flat;
  ASSERT_TRUE(MakeFlat(flat, 64, 48, white));
  const ANOldFilmSettings spots = OnlySwitches(true, false, false, true, false, false);
  StyliseRender a{Build(spots, StyliseUpstream(flat, {500, 900}))};
  StyliseRender b{Build(spots, StyliseUpstream(flat, {500}))};
  AsEffect(a.node)->Random().Seed(1, 2, 3, 4);
  AsEffect(b.node)->Random().Seed(5, 6, 7, 8);
  ASSERT_TRUE(a.Pull() && a.Pull() && b.Pull());
  EXPECT_EQ(a.frames[0], b.frames[0]);
  EXPECT_NE(a.frames[0], a.frames[1]);
  EXPECT_NE(a.frames[0], Bytes(flat));
}

// The shake keys lie every 60 ms over the clip and are read at the frame
// time: the picture keeps moving through the whole clip, each offset within
// 0.009 of the frame size.
TEST(ANOldFilmFilter, ShakeMovesOverTheWholeClip) {
  LImage input;
  ASSERT_TRUE(MakeStyliseFrame(input, kFrame, kWidth, kHeight));
  LFrameSourceRef node = Build(OnlySwitches(true, true, false, false, false, false),
                               StyliseUpstream(input, {0}, 10000));
  const ANOldFilmFilter* film = dynamic_cast<const ANOldFilmFilter*>(node.Get());
  ASSERT_TRUE(film);
  const int size = 100000;
  std::set<std::pair<int, int>> early, late;
  for (int t = 0; t < 10000; t += 60) {
    int dx = 0, dy = 0;
    film->ShakeOffset(t, size, size, &dx, &dy);
    EXPECT_LE(std::abs(dx), size * 9 / 1000) << t;
    EXPECT_LE(std::abs(dy), size * 9 / 1000) << t;
    (t < 5000 ? early : late).insert({dx, dy});
  }
  EXPECT_GT(early.size(), 5u);
  EXPECT_GT(late.size(), 5u);
}

TEST(ANOldFilmFilter, ShakeShiftsThePicture) {
  LImage input;
  ASSERT_TRUE(input.Allocate(L_PIXEL_FORMAT_BGRA32, 2000, 3));
  for (int i = 0; i < 2000 * 3 * 4; ++i) input.GetBits()[i] = uint8_t(i / 4);
  std::vector<int32_t> times;
  for (int t = 0; t < 3000; t += 60) times.push_back(t);
  LFrameSourceRef node = Build(OnlySwitches(true, true, false, false, false, false),
                               StyliseUpstream(input, times, 3000));
  const ANOldFilmFilter* film = dynamic_cast<const ANOldFilmFilter*>(node.Get());
  int moved = 0;
  for (int32_t t : times) {
    LVideoFrame frame;
    ASSERT_TRUE(node->GetFrame(nullptr, &frame, L_NO_WAIT_LIMIT));
    int dx = 0, dy = 0;
    film->ShakeOffset(t, 2000, 3, &dx, &dy);
    ASSERT_EQ(dy, 0);
    // Column x shows source column x - dx where that exists.
    const int x = 1000;
    EXPECT_EQ(frame.image.GetBits()[4 * x], input.GetBits()[4 * (x - dx)]) << t;
    moved += dx != 0;
  }
  EXPECT_GT(moved, 0);
}

// Spots, and lines after them, against frames worked out independently from
// their rules for the generator started from the frame time: exact.
TEST(ANOldFilmFilter, SpotsAndLinesMatchTheReference) {
  namespace ref = old_film_reference;
  LImage input;
  ASSERT_TRUE(input.Allocate(L_PIXEL_FORMAT_BGRA32, ref::kWidth, ref::kHeight));
  for (int i = 0; i < ref::kWidth * ref::kHeight; ++i)
    memcpy(input.GetBits() + (i / ref::kWidth) * input.stride0 + (i % ref::kWidth) * 4, ref::kInput[i], 4);
  for (const ref::Case& c : ref::kCases) {
    SCOPED_TRACE("time " + std::to_string(c.time) + (c.lines ? " with lines" : ""));
    LFrameSourceRef node = Build(OnlySwitches(true, false, false, true, c.lines, false),
                                 StyliseUpstream(input, {c.time}, 200000));
    LVideoFrame frame;
    ASSERT_TRUE(node->GetFrame(nullptr, &frame, L_NO_WAIT_LIMIT));
    ExpectPixels(frame.image, c.expected, ref::kWidth * ref::kHeight);
  }
}

// The renderer runs an object's effects over a still source of its layer,
// seeked to the local time, whose length is the largest signed 32-bit value.
// Old Film draws there, and its picture shakes from one time to the next.
TEST(ANOldFilmFilter, DrawsOverTheRenderersStillSource) {
  LImage input;
  ASSERT_TRUE(input.Allocate(L_PIXEL_FORMAT_BGRA32, 400, 3));
  for (int i = 0; i < 400 * 3 * 4; ++i) input.GetBits()[i] = uint8_t(i / 4);
  std::set<std::vector<uint8_t>> shaken;
  for (int32_t t : {0, 100, 200, 300, 400, 500, 5000, 60000, 3600000}) {
    LFrameSourceRef still(new LStillImageSource(input));
    LFrameSourceRef node = Build(OnlySwitches(true, true, false, false, false, true), still);
    LVideoFrame frame;
    ASSERT_TRUE(node->Seek(t) && node->GetFrame(nullptr, &frame, L_NO_WAIT_LIMIT)) << t;
    ASSERT_EQ(frame.image.width, 400);
    // Monochrome: B, G and R equal.
    EXPECT_EQ(frame.image.GetBits()[4 * 200], frame.image.GetBits()[4 * 200 + 2]) << t;
    shaken.insert(Bytes(frame.image));
    // The chain is built afresh for every frame: a new node shakes the same.
    LFrameSourceRef again = Build(OnlySwitches(true, true, false, false, false, true),
                                  LFrameSourceRef(new LStillImageSource(input)));
    LVideoFrame same;
    ASSERT_TRUE(again->Seek(t) && again->GetFrame(nullptr, &same, L_NO_WAIT_LIMIT));
    EXPECT_EQ(Bytes(same.image), Bytes(frame.image)) << t;
  }
  EXPECT_GT(shaken.size(), 3u);
  // Late in a long clip the offsets still move, each within 0.009 of the size.
  LFrameSourceRef node = Build(OnlySwitches(true, true, false, false, false, false),
                               LFrameSourceRef(new LStillImageSource(input)));
  const ANOldFilmFilter* film = dynamic_cast<const ANOldFilmFilter*>(node.Get());
  ASSERT_TRUE(film);
  std::set<std::pair<int, int>> offsets;
  for (int t = 3600000; t < 3610000; t += 30) {
    int dx = 0, dy = 0;
    film->ShakeOffset(t, 100000, 100000, &dx, &dy);
    EXPECT_LE(std::abs(dx), 900) << t;
    EXPECT_LE(std::abs(dy), 900) << t;
    offsets.insert({dx, dy});
  }
  EXPECT_GT(offsets.size(), 50u);
}

TEST(ANOldFilmFilter, UnknownLengthFailsTheNode) {
  LImage input;
  ASSERT_TRUE(MakeStyliseFrame(input, kFrame, kWidth, kHeight));
  for (int32_t length : {0, 0x7FFFFFFF}) {
    ANOldFilmFilter node(StyliseUpstream(input, {0}, length), ANOldFilmSettings());
    EXPECT_EQ(node.GetStatus(), L_SOURCE_UPSTREAM_FAILED) << length;
  }
}

TEST(ANStyliseFilters, EverySettingsObjectBuildsItsNode) {
  LImage input;
  ASSERT_TRUE(MakeStyliseFrame(input, kFrame, kWidth, kHeight));
  for (int32_t id : {AN_FX_OLD_FILM, AN_FX_NOISE, AN_FX_EDGE_DETECTION, AN_FX_OIL_PAINTING, AN_FX_CARTOON,
                     AN_FX_NOISE_REDUCTION, AN_FX_BLUR_SHARPEN}) {
    std::unique_ptr<ANParamNode> settings = Settings(id);
    LFrameSourceRef node = Build(*settings, StyliseUpstream(input));
    ASSERT_TRUE(AsEffect(node)) << id;
    EXPECT_FALSE(node->HasFailed()) << id;
    LVideoFrame frame;
    EXPECT_TRUE(node->GetFrame(nullptr, &frame, L_NO_WAIT_LIMIT)) << id;
  }
}

}  // namespace
