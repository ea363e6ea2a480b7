/*
 * Renders the distortion effects over a small reference picture and checks the bytes they deliver.
 * Most tests fill a settings object, let it build its node over an upstream that serves the
 * picture at chosen times, and then pull frames. The results are held against precomputed tables,
 * against the same drawing helper called directly, or against the untouched source. The fixture
 * installs the filter makers before its first test and gives each test a fresh source, so a test
 * may draw into it. The curve and drop-planning tests need neither, as they call the functions
 * without a node.
 */
#include "effects/ANDistortionFilters.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ANDistortionExpected.h"
#include "KEffectFrames.h"
#include "KTestSupport.h"
#include "effects/ANEffectCatalogue.h"
#include "gen/LCancelCheck.h"
#include "image/LImage.h"
#include "image/LImageConvert.h"
#include "image/LTileMosaic.h"

namespace {

using ktest::KCancelAfter;
using ktest::KEffectFrames;
using Settings = std::unique_ptr<ANParamNode>;
namespace ref = distortion_reference;

// Answers false before copying if the allocation fails or leaves no pixel pointer; callers assert
// on it, since the other helpers read through GetBits unchecked.
bool MakeSource(LImage& image) {
  if (!image.Allocate(L_PIXEL_FORMAT_BGRA32, ref::kWidth, ref::kHeight) || !image.GetBits()) return false;
  // Copied row by row because the two layouts differ: the table is packed at kWidth * 4 bytes a
  // row, while image rows start stride0 bytes apart. One copy of the whole block would shear the
  // picture wherever the stride is wider.
  for (int y = 0; y < ref::kHeight; ++y)
    std::memcpy(image.GetBits() + size_t(y) * image.stride0, ref::kSource + size_t(y) * ref::kWidth * 4,
                size_t(ref::kWidth) * 4);
  return true;
}

// The pixel bytes of the image, rows packed.
std::vector<uint8_t> DistortionBytesOf(LImage& image) {
  std::vector<uint8_t> bytes;
  for (int y = 0; y < image.height; ++y) {
    // Bytes between the end of a row and the next stride are left out, so images with different
    // strides still compare equal. The copy assumes four bytes per pixel, so a BGR24 frame has to
    // be converted before it comes here.
    const uint8_t* row = image.GetBits() + size_t(y) * image.stride0;
    bytes.insert(bytes.end(), row, row + size_t(image.width) * 4);
  }
  return bytes;
}

// Every byte within tolerance of the expected one; reports the first few.
void ExpectImage(LImage& image, const uint8_t* expected, int tolerance) {
  // The format and size are settled first because the loop indexes the expected table by the size
  // of the image. A failed ASSERT leaves this helper alone; the calling test carries on with its
  // next line.
  ASSERT_EQ(image.format, L_PIXEL_FORMAT_BGRA32);
  ASSERT_EQ(image.width, ref::kWidth);
  ASSERT_EQ(image.height, ref::kHeight);
  const std::vector<uint8_t> got = DistortionBytesOf(image);
  int reported = 0;
  for (size_t i = 0; i < got.size(); ++i) {
    if (std::abs(int(got[i]) - int(expected[i])) <= tolerance) continue;
    // Eight mismatches are reported and the ninth ends the loop, so a wholly wrong frame does not
    // flood the log.
    if (++reported > 8) break;
    // The position is worked back from the byte index. In a picture 10 pixels wide, byte 47 is in
    // pixel 11, which is column 1 of row 1, and 47 % 4 = 3 makes it the fourth byte of that pixel.
    ADD_FAILURE() << "pixel (" << (i / 4) % ref::kWidth << ", " << (i / 4) / ref::kWidth << ") byte " << i % 4 << ": "
                  << int(got[i]) << " expected " << int(expected[i]);
  }
}

// Serves the same picture once for each time given. The length is a separate argument, so that a
// test can pass 0 and see a node refuse such a source.
LFrameSourceRef DistortionUpstream(const LImage& image, std::vector<int32_t> times, int32_t length = 10000) {
  return LFrameSourceRef(new KEffectFrames(image, std::move(times), length));
}

// The node the settings build for themselves over frames of the source.
LFrameSourceRef NodeOf(const ANParamNode& settings, const LFrameSourceRef& upstream) {
  LFrameSourceRef node;
  // EXPECT rather than ASSERT, because ASSERT needs a function returning void. After a failed
  // build the test is marked as failed, but the reference still goes back to the caller, perhaps
  // empty.
  EXPECT_TRUE(settings.CreateVideoFilter(&node, upstream, upstream->GetFormat().frameFormat)) << settings.kind;
  return node;
}

// GoogleTest builds a new fixture object for each test, so source starts out as the reference
// picture even after another test has drawn rings into it. The makers are installed once for the
// suite.
class ANDistortionFilters : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { InstallDistortionFilterMakers(); }
  void SetUp() override { ASSERT_TRUE(MakeSource(source)); }
  LImage source;
};

// Values go straight into the tracks and do not pass through the text parser, so the ranges it
// enforces are not applied on this path. The same holds for the builders below.
Settings Waves(double hc, double ha, double vc, double va, double speed) {
  ANWavesSettings* s = new ANWavesSettings;
  s->horizontalWaveCount.track.value = hc;
  s->horizontalWaveAmplitude.track.value = ha;
  s->verticalWaveCount.track.value = vc;
  s->verticalWaveAmplitude.track.value = va;
  s->speed.track.value = speed;
  return Settings(s);
}
Settings Ripple(double intensity) {
  ANRippleSettings* s = new ANRippleSettings;
  s->intensity.track.value = intensity;
  return Settings(s);
}
// The direction is stored unchecked, which lets a test build a mirror with the unknown direction
// 7.
Settings Mirror(int direction) {
  ANMirrorSettings* s = new ANMirrorSettings;
  s->mirrorDirection = direction;
  return Settings(s);
}
Settings Flip(bool horizontal, bool vertical) {
  ANFlipSettings* s = new ANFlipSettings;
  s->horizontal.track.value = horizontal;
  s->vertical.track.value = vertical;
  return Settings(s);
}
Settings Pixelate(double intensity) {
  // Pixelate has no builder class of its own here: the catalogue makes it, and the cast relies on
  // that object being an ANEffectParam whose own track is the intensity.
  Settings s(CreateEffectSettings(AN_FX_PIXELATE));
  static_cast<ANEffectParam*>(s.get())->track.value = intensity;
  return s;
}
Settings Fisheye(double strength, double scale) {
  ANFisheyeSettings* s = new ANFisheyeSettings;
  s->strength.track.value = strength;
  s->scale.track.value = scale;
  return Settings(s);
}
Settings View360(double horizontal, double vertical) {
  ANView360Settings* s = new ANView360Settings;
  s->horizontal.track.value = horizontal;
  s->vertical.track.value = vertical;
  return Settings(s);
}

// Each effect's frame, built through its settings, against the frame
// worked out by distortion_reference.py. The floating-point warps may
// differ by one in a byte where a truncation or rounding falls exactly on a
// boundary; the others are exact.
TEST_F(ANDistortionFilters, FramesMatchTheIndependentlyComputedImages) {
  // The tolerance is the largest difference allowed in a byte, and all sixteen rows ask for 0.
  // Times matter for waves and ripple, which move without keys; the other rows use 0.
  struct Case {
    const char* what;
    Settings settings;
    int32_t time;
    const uint8_t* expected;
    int tolerance;
  } cases[] = {
      {"waves default", Waves(1, 0, 1, 15, 1), 1234, ref::kWavesDefault, 0},
      {"waves both", Waves(2, 10, 3, 5, -2), 700, ref::kWavesBoth, 0},
      {"ripple 1000", Ripple(50), 1000, ref::kRipple1000, 0},
      {"ripple 4500", Ripple(50), 4500, ref::kRipple4500, 0},
      {"ripple 7000 strong", Ripple(100), 7000, ref::kRipple7000Strong, 0},
      {"mirror 0", Mirror(0), 0, ref::kMirror0, 0},
      {"mirror 1", Mirror(1), 0, ref::kMirror1, 0},
      {"mirror 2", Mirror(2), 0, ref::kMirror2, 0},
      {"mirror 3", Mirror(3), 0, ref::kMirror3, 0},
      {"flip both", Flip(true, true), 0, ref::kFlipBoth, 0},
      {"pixelate 20", Pixelate(20), 0, ref::kPixelate20, 0},
      {"fisheye default", Fisheye(5, 0.8), 0, ref::kFisheyeDefault, 0},
      {"fisheye pinch", Fisheye(-4, 1), 0, ref::kFisheyePinch, 0},
      {"view turned", View360(30, -20), 0, ref::kView360Turned, 0},
      {"view behind", View360(180, 0), 0, ref::kView360Behind, 0},
      {"view up", View360(-75, 60), 0, ref::kView360Up, 0},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(c.settings);
    LFrameSourceRef node = NodeOf(*c.settings, DistortionUpstream(source, {c.time}));
    // Asked before the pull, so a node that failed while being built is told apart from one that
    // fails to render.
    ASSERT_FALSE(node->HasFailed());
    LVideoFrame frame;
    ASSERT_TRUE(node->GetFrame(nullptr, &frame, L_NO_WAIT_LIMIT));
    // The effect changes pixels but has to pass on the time stamp of the upstream frame.
    EXPECT_EQ(frame.time, c.time);
    ExpectImage(frame.image, c.expected, c.tolerance);
  }
}

TEST(ANDistortionCurves, RippleOffsetsFollowTheirTimeCurves) {
  // The expected columns hold offsets multiplied by 9000, which keeps them readable. At 4500 ms,
  // cy = -62.5 stands for an fy of about -0.00694. The x curve climbs to 100 at 3000 ms, falls
  // through 0 to -100 at 6000 ms and is back at 100 at 9000 ms.
  struct Case {
    double t, cx, cy;  // before the division by 9000
  } cases[] = {
      {0, 0, 0},        {1000, 100.0 / 3, 50}, {2000, 200.0 / 3, 100}, {3000, 100, 0},
      {4500, 0, -62.5}, {6000, -100, 50},      {9000, 100, 150},
  };
  for (const Case& c : cases) {
    // No expected offset comes near -1, the largest being 150 / 9000, so an output left unwritten
    // fails the check.
    double fx = -1, fy = -1;
    RippleOffsets(c.t, &fx, &fy);
    EXPECT_NEAR(fx, c.cx / 9000, 1e-12) << c.t;
    EXPECT_NEAR(fy, c.cy / 9000, 1e-12) << c.t;
  }
}

TEST(ANDistortionCurves, WavesRecordTakesTheValuesAtTheFrameTime) {
  // The first six columns are input, the rest the expected record. The phase is speed * t / 5000
  // cycles with whole cycles dropped: speed -5 at 100 ms is -0.1 cycle, which wraps to 0.9 and is
  // compared as 2 pi * 0.9. In the last row the count 20000 and the amplitude 30000 are both cut
  // to 10000, and the amplitude -4 is raised to 0.
  struct Case {
    double hc, ha, vc, va, speed, t;
    int32_t horizontalCount, verticalCount;
    double horizontalAmplitude, verticalAmplitude, phase;
  } cases[] = {
      {1, 0, 1, 15, 1, 5000, 1, 1, 0, 15, 0},  // one cycle in 5000 ms
      {1, 0, 1, 15, 1, 1250, 1, 1, 0, 15, 3.14159265358979 / 2},
      {2.9, 3, 0.5, 20, -5, 100, 2, 1, 3, 20, 2 * 3.14159265358979 * 0.9},  // counts truncated, at least 1
      {20000, -4, 3, 30000, 0, 700, 10000, 3, 0, 10000, 0},                 // limits of the working record
  };
  for (const Case& c : cases) {
    ANWavesSettings s;
    s.horizontalWaveCount.track.value = c.hc;
    s.horizontalWaveAmplitude.track.value = c.ha;
    s.verticalWaveCount.track.value = c.vc;
    s.verticalWaveAmplitude.track.value = c.va;
    s.speed.track.value = c.speed;
    const ANWavesRecord r = WavesRecordAt(s, c.t);
    EXPECT_EQ(r.horizontalCount, c.horizontalCount) << c.t;
    EXPECT_EQ(r.verticalCount, c.verticalCount) << c.t;
    EXPECT_DOUBLE_EQ(r.horizontalAmplitude, c.horizontalAmplitude) << c.t;
    EXPECT_DOUBLE_EQ(r.verticalAmplitude, c.verticalAmplitude) << c.t;
    EXPECT_NEAR(r.phase, c.phase, 1e-9) << c.t;
  }
}

// Keyed parameters are read at each frame's own time.
TEST_F(ANDistortionFilters, AnimatedParametersAreReadAtTheFrameTime) {
  ANRippleSettings ripple;
  ripple.intensity.track.AddKey(0, 0.0);
  // The frame at 1000 ms lies midway between the keys, so the track gives 0 + (100 - 0) * 1000 /
  // 2000 = 50, the intensity for which the table was computed.
  ripple.intensity.track.AddKey(2000, 100.0);
  LFrameSourceRef node = NodeOf(ripple, DistortionUpstream(source, {1000}));
  LVideoFrame frame;
  ASSERT_TRUE(node->GetFrame(nullptr, &frame, L_NO_WAIT_LIMIT));
  ExpectImage(frame.image, ref::kRipple1000, 0);  // intensity 50 half way

  // The drops a node draws at a time are the planned drops of its seed.
  ANRaindropsSettings drops;
  const std::vector<int32_t> times = {400, 1000, 2600};
  LFrameSourceRef rain = NodeOf(drops, DistortionUpstream(source, times));
  // The seed belongs to this node, so it has to be read from the node before its drops can be
  // planned again outside it. The cast holds because raindrops settings build an
  // ANRaindropsFilter.
  const uint32_t seed = static_cast<ANRaindropsFilter*>(rain.Get())->Seed();
  for (int32_t t : times) {
    LVideoFrame drawn;
    ASSERT_TRUE(rain->GetFrame(nullptr, &drawn, L_NO_WAIT_LIMIT)) << t;
    LImage expected;
    ASSERT_TRUE(MakeSource(expected));
    // PlanRaindrops allocates the array and leaves it to the caller, who frees it with delete[].
    ANRaindrop* planned = nullptr;
    // The settings were left at their defaults, so 20 drops a second are expected, one per 50 ms.
    // That gives 400 / 50 = 8 drops at 400 ms and 20 at 1000 ms; at 2600 ms the 52 intervals are
    // capped at 20.
    const int count = PlanRaindrops(seed, 20, t, &planned);
    ASSERT_EQ(count, t / 50 < 20 ? t / 50 : 20) << t;
    // The drops go onto a fresh copy of the source in planned order, as each one works on what the
    // earlier ones left. The result is ignored because a drop that is still too small answers
    // false without being an error. The ring base is a tenth of the height, cut to a whole number.
    for (int k = 0; k < count; ++k) RaindropsRenderDrop(expected, planned[k], t, int32_t(ref::kHeight * 0.1));
    delete[] planned;
    EXPECT_EQ(DistortionBytesOf(drawn.image), DistortionBytesOf(expected)) << t;
  }
}

// The rings of fixed drops drawn one after another, in place.
TEST_F(ANDistortionFilters, RaindropRingsMatchTheIndependentlyComputedImage) {
  // Each row gives start, size and place, the place as fractions of the frame. Drawn at 500 ms,
  // the drops are 500, 300, 800 and 400 ms old; the third began before time 0 and the last sits
  // close to a corner.
  const ANRaindrop drops[] = {{0, 1.0, 0.5, 0.5}, {200, 0.3, 0.25, 0.7}, {-300, 0.8, 0.8, 0.3}, {100, 0.6, 0.05, 0.05}};
  const int32_t ringBase = int32_t(ref::kHeight * 0.1);
  for (const ANRaindrop& d : drops) EXPECT_TRUE(RaindropsRenderDrop(source, d, 500, ringBase));
  ExpectImage(source, ref::kRaindrops500, 0);
  // A drop that has only just started is too small to draw.
  EXPECT_FALSE(RaindropsRenderDrop(source, {500, 1.0, 0.5, 0.5}, 500, ringBase));
}

// Settings at which the effects leave the frame as it is.
TEST_F(ANDistortionFilters, NeutralSettingsDeliverTheFrameUnchanged) {
  const std::vector<uint8_t> original = DistortionBytesOf(source);
  // Parameter 0 is the on/off switch of the effects this is used on: the settings object itself
  // for waves, ripple, raindrops and view, a member for the mirror. It must not be used on flip,
  // whose parameter 0 is the horizontal flip.
  auto off = [](Settings s) {
    static_cast<ANEffectBoolParam*>(s->GetParam(0))->track.value = false;
    return s;
  };
  // Held as a raw pointer only until the table below takes ownership of it.
  ANTilesSettings* idleTiles = new ANTilesSettings;
  idleTiles->c.track.value = 0.005;
  // The times are part of the cases. Waves run at 1234 ms to show that a moving phase distorts
  // nothing without amplitude. Ripple at 0 ms has zero offsets at full intensity. Raindrops at 0
  // ms plan one drop that starts at that very moment and is too small to draw.
  struct Case {
    const char* what;
    Settings settings;
    int32_t time;
  } cases[] = {
      {"waves without amplitude", Waves(3, 0, 3, 0, 2), 1234},
      {"waves switched off", off(Waves(1, 10, 1, 15, 1)), 1234},
      {"ripple at 0 ms", Ripple(100), 0},
      {"ripple switched off", off(Ripple(100)), 1000},
      {"raindrops at 0 ms", Settings(new ANRaindropsSettings), 0},
      {"raindrops switched off", off(Settings(new ANRaindropsSettings)), 1000},
      {"mirror switched off", off(Mirror(0)), 0},
      {"flip with both off", Flip(false, false), 0},
      {"tiles inactive", Settings(idleTiles), 0},
      {"pixelate at 0", Pixelate(0), 0},
      {"fisheye without strength", Fisheye(0, 1), 0},
      {"view switched off", off(View360(30, 30)), 0},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    LFrameSourceRef node = NodeOf(*c.settings, DistortionUpstream(source, {c.time}));
    LVideoFrame frame;
    ASSERT_TRUE(node->GetFrame(nullptr, &frame, L_NO_WAIT_LIMIT));
    EXPECT_EQ(DistortionBytesOf(frame.image), original);
  }
}

// A pass cancelled before the pull or during the work answers false, for
// every effect.
TEST_F(ANDistortionFilters, CancelledPassesAnswerFalse) {
  const Settings all[] = {Waves(1, 5, 1, 15, 1),
                          Ripple(50),
                          Settings(new ANRaindropsSettings),
                          Mirror(0),
                          Flip(true, false),
                          Settings(new ANTilesSettings),
                          Pixelate(20),
                          Fisheye(5, 0.8),
                          View360(30, 0)};
  // Declared ahead of the loop, so the session outlasts the nodes built inside it.
  ktest::GdiplusSession gdiplus;
  for (const Settings& s : all) {
    // The two counts give the two moments named above: 0 cancels before the pull, 1 lets the pass
    // begin and cancels it during the work.
    for (int clear : {0, 1}) {
      SCOPED_TRACE(std::to_string(s->kind) + " clear " + std::to_string(clear));
      // A new node for each pass, so nothing left by a cancelled pull reaches the next one. At
      // 1000 ms ripple and raindrops have something to draw, whereas at 0 ms they would leave the
      // frame as it is.
      LFrameSourceRef node = NodeOf(*s, DistortionUpstream(source, {1000}));
      KCancelAfter cancel(clear);
      LVideoFrame frame;
      EXPECT_FALSE(node->GetFrame(&cancel, &frame, L_NO_WAIT_LIMIT));
    }
  }
}

TEST_F(ANDistortionFilters, MirrorDirectionsAndEdges) {
  // Width 5: d = 3; column 3 takes column 2, column 4 column 1.
  const uint8_t row[5][4] = {{0, 0, 0, 0}, {1, 1, 1, 1}, {2, 2, 2, 2}, {3, 3, 3, 3}, {4, 4, 4, 4}};
  // Pixel values equal their column numbers, so each entry of after names the column its pixel
  // came from. Both known directions here pair column x with 5 - x: direction 0 fills columns 3
  // and 4 from 2 and 1, direction 1 fills 1 and 2 from 4 and 3. An unknown direction answers false
  // and leaves the row untouched.
  struct Case {
    int direction;
    bool handled;
    uint8_t after[5];
  } cases[] = {
      {0, true, {0, 1, 2, 2, 1}},
      {1, true, {0, 4, 3, 3, 4}},  // column 0 would take the column past the edge: it stays
      {4, false, {0, 1, 2, 3, 4}},
      {-1, false, {0, 1, 2, 3, 4}},
  };
  for (const Case& c : cases) {
    LImage image;
    ASSERT_TRUE(ktest::MakeRow(image, row, 5));
    EXPECT_EQ(MirrorImageHalf(image, c.direction), c.handled) << c.direction;
    for (int x = 0; x < 5; ++x) EXPECT_EQ(image.GetBits()[x * 4], c.after[x]) << c.direction << " column " << x;
  }
  // The node refuses a direction it does not know, and a source of no length.
  LVideoFrame frame;
  // Settings, upstream and node are temporaries that live until the end of the full expression, so
  // they still exist while the frame is pulled.
  EXPECT_FALSE(NodeOf(*Mirror(7), DistortionUpstream(source, {0}))->GetFrame(nullptr, &frame, L_NO_WAIT_LIMIT));
  EXPECT_FALSE(NodeOf(*Mirror(0), DistortionUpstream(source, {0}, 0))->GetFrame(nullptr, &frame, L_NO_WAIT_LIMIT));
}

TEST_F(ANDistortionFilters, TilesRunTheMosaicWithTheSettingsValues) {
  ktest::GdiplusSession gdiplus;
  for (int shape : {0, 1}) {
    ANTilesSettings tiles;
    tiles.c.track.value = 6;
    tiles.p.track.value = 0.2;
    tiles.s = shape;
    LVideoFrame frame;
    ASSERT_TRUE(NodeOf(tiles, DistortionUpstream(source, {0}))->GetFrame(nullptr, &frame, L_NO_WAIT_LIMIT)) << shape;
    LImage direct;
    // The mosaic works in place, so it gets a copy; source has to stay as it was for the last
    // comparison.
    ASSERT_TRUE(direct.Assign(source));
    LTileMosaicParams params;
    // Shows which setting feeds which mosaic parameter: c is the tile size, p the bevel and s the
    // shape.
    params.tileSize = 6;
    params.bevel = 0.2f;
    params.shape = shape;
    LNeverCancel never;
    ASSERT_EQ(RunTilesOperation(params, never, direct), L_DONE);
    EXPECT_EQ(DistortionBytesOf(frame.image), DistortionBytesOf(direct)) << shape;
    // Without this check the test would also pass if neither path had changed a pixel.
    EXPECT_NE(DistortionBytesOf(frame.image), DistortionBytesOf(source)) << shape;
  }
}

TEST_F(ANDistortionFilters, FisheyeKeepsTheFramesRgbFormat) {
  LImage narrow;
  LImageInfo header = source.Info();
  // The header is a copy of the source's, whose stride describes rows of four-byte pixels. It is
  // cleared before the header is turned to three-byte pixels.
  header.stride0 = 0;
  header.SetFormat(L_PIXEL_FORMAT_BGR24, source.width, source.height);
  narrow.SetInfo(header);
  ASSERT_TRUE(ConvertImage(source, narrow));
  LFrameSourceRef node = NodeOf(*Fisheye(5, 0.8), DistortionUpstream(narrow, {40}));
  // The format announced before the pull and that of the delivered frame are both checked, since
  // whatever reads the node relies on their agreement.
  EXPECT_EQ(node->GetFormat().frameFormat.format, L_PIXEL_FORMAT_BGR24);
  LVideoFrame frame;
  ASSERT_TRUE(node->GetFrame(nullptr, &frame, L_NO_WAIT_LIMIT));
  EXPECT_EQ(frame.image.format, L_PIXEL_FORMAT_BGR24);
  EXPECT_EQ(frame.time, 40);
  // The same warp as of the BGRA32 frame, alpha aside.
  LImage wide;
  // Back to four bytes a pixel, so that byte i here and byte i of the expected table belong to the
  // same pixel and channel.
  header.SetFormat(L_PIXEL_FORMAT_BGRA32, source.width, source.height);
  wide.SetInfo(header);
  ASSERT_TRUE(ConvertImage(frame.image, wide));
  const std::vector<uint8_t> got = DistortionBytesOf(wide);
  for (size_t i = 0; i < got.size(); ++i) {
    // Byte 3 of a pixel is alpha, which a BGR24 frame cannot carry, so it has nothing to be
    // compared with.
    if (i % 4 == 3) continue;
    ASSERT_LE(std::abs(int(got[i]) - int(ref::kFisheyeDefault[i])), 1) << "byte " << i;
  }
}

// --- Raindrops: the drops of a frame come from the node's seed alone. ------

TEST(ANRaindropsPlan, DropsFollowTheRateAndKeepTheirPlaces) {
  // The interval is 1000 / dps cut to whole milliseconds, and n is the number of intervals that
  // fit into t. The count is n but at most dps, and the starts are the last ones before t. For 10
  // a second at 5000 ms, n = 50, so drops 40 to 49 remain and the first starts at 40 * 100 = 4000.
  struct Case {
    double dps, t;
    int count;
    int32_t firstStart, step;
  } cases[] = {
      {20, 1000, 20, 0, 50},      // interval 50 ms: the drops of 0 .. 950 ms
      {20, 0, 1, 0, 50},          // n = 0 is raised to 1
      {100, 35, 3, 0, 10},        // fewer intervals than drops per second
      {10, 5000, 10, 4000, 100},  // the last second's drops
      {30, 2000, 30, 990, 33},    // interval 33 ms: n = 60, 30 a second
      {0, 1000, 0, 0, 0},         // no rate draws nothing
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.dps) + " at " + std::to_string(c.t));
    // Starts as null so that the delete[] below is valid even for the row without a rate, where
    // there are no drops to hand over.
    ANRaindrop* drops = nullptr;
    const int count = PlanRaindrops(1234, c.dps, c.t, &drops);
    ASSERT_EQ(count, c.count);
    for (int k = 0; k < count; ++k) {
      EXPECT_EQ(drops[k].start, c.firstStart + k * c.step);
      EXPECT_TRUE(drops[k].size >= 0.3 && drops[k].size <= 1.0) << drops[k].size;
      EXPECT_TRUE(drops[k].x >= 0 && drops[k].x <= 1 && drops[k].y >= 0 && drops[k].y <= 1);
    }
    delete[] drops;
  }
  // One frame later the drop that started at 50 ms is the same drop.
  ANRaindrop *now = nullptr, *later = nullptr, *other = nullptr;
  // The first plan covers starts 0 to 950 and the second 50 to 1000, so later[k] is the drop now[k
  // + 1]. Size and place must therefore depend on the seed and the drop's own number, not on its
  // position in the array.
  ASSERT_EQ(PlanRaindrops(99, 20, 1000, &now), 20);
  ASSERT_EQ(PlanRaindrops(99, 20, 1050, &later), 20);
  ASSERT_EQ(PlanRaindrops(100, 20, 1000, &other), 20);
  EXPECT_EQ(later[0].start, 50);
  EXPECT_EQ(later[0].size, now[1].size);
  EXPECT_EQ(later[0].x, now[1].x);
  EXPECT_EQ(later[18].y, now[19].y);
  EXPECT_NE(std::memcmp(&now[3].x, &other[3].x, sizeof(double)), 0) << "another seed, other drops";
  delete[] now;
  delete[] later;
  delete[] other;
}

// Stops at the first failed pull. The list then comes out shorter than the expected one, so the
// comparison fails in the caller.
std::vector<std::vector<uint8_t>> PullAll(LFrameSource* node, int frames) {
  std::vector<std::vector<uint8_t>> out;
  for (int i = 0; i < frames; ++i) {
    LVideoFrame frame;
    if (!node->GetFrame(nullptr, &frame, L_NO_WAIT_LIMIT)) break;
    out.push_back(DistortionBytesOf(frame.image));
  }
  return out;
}

// Two renders at once give the frames of one alone: a node neither seeds
// nor draws from the process-wide generator, and another node pulled in
// between does not change its drops.
TEST_F(ANDistortionFilters, RaindropsNodesShareNoGenerator) {
  ANRaindropsSettings settings;
  settings.dropsPerSecond.track.value = 40;
  const std::vector<int32_t> times = {300, 700, 1000, 1400};
  // Each node has an upstream of its own; with a shared one, pulling a would move b on as well.
  LFrameSourceRef a = NodeOf(settings, DistortionUpstream(source, times));
  LFrameSourceRef b = NodeOf(settings, DistortionUpstream(source, times));

  // Notes the first number drawn after seeding with 77, then seeds again. If either node calls
  // rand or srand during the pulls, the next rand() below gives a different number.
  srand(77);
  const int expectedDraw = rand();
  srand(77);
  std::vector<std::vector<uint8_t>> interleavedA, interleavedB;
  for (size_t i = 0; i < times.size(); ++i) {
    LVideoFrame fa, fb;
    ASSERT_TRUE(a->GetFrame(nullptr, &fa, L_NO_WAIT_LIMIT));
    ASSERT_TRUE(b->GetFrame(nullptr, &fb, L_NO_WAIT_LIMIT));
    interleavedA.push_back(DistortionBytesOf(fa.image));
    interleavedB.push_back(DistortionBytesOf(fb.image));
  }
  EXPECT_EQ(rand(), expectedDraw) << "the process-wide generator was reseeded or drawn from";

  // Played again from the start without the other node in between. Equal frames mean the drops
  // depend on seed and time, not on how many frames were pulled before.
  ASSERT_TRUE(a->Seek(0));
  EXPECT_EQ(PullAll(a.Get(), int(times.size())), interleavedA);
  ASSERT_TRUE(b->Seek(0));
  EXPECT_EQ(PullAll(b.Get(), int(times.size())), interleavedB);
  // Guards against an empty success: if no drops were drawn at all, the comparisons above would
  // hold too.
  EXPECT_NE(interleavedA[3], DistortionBytesOf(source)) << "drops were drawn";
}

// Each settings object builds the node of its own effect.
TEST_F(ANDistortionFilters, SettingsBuildTheirOwnNodes) {
  const LFrameSourceRef up = DistortionUpstream(source, {0});
  struct Case {
    int32_t id;
    // Tells by dynamic_cast whether the node is of the effect's own class, so settings that build
    // another effect's node are caught without rendering.
    std::function<bool(LFrameSource*)> isNode;
  } cases[] = {
      {AN_FX_WAVES, [](LFrameSource* n) { return dynamic_cast<ANWavesFilter*>(n) != nullptr; }},
      {AN_FX_RIPPLE, [](LFrameSource* n) { return dynamic_cast<ANRippleFilter*>(n) != nullptr; }},
      {AN_FX_RAINDROPS, [](LFrameSource* n) { return dynamic_cast<ANRaindropsFilter*>(n) != nullptr; }},
      {AN_FX_MIRROR, [](LFrameSource* n) { return dynamic_cast<ANMirrorFilter*>(n) != nullptr; }},
      {AN_FX_FLIP, [](LFrameSource* n) { return dynamic_cast<ANFlipFilter*>(n) != nullptr; }},
      {AN_FX_TILES, [](LFrameSource* n) { return dynamic_cast<ANTilesFilter*>(n) != nullptr; }},
      {AN_FX_PIXELATE, [](LFrameSource* n) { return dynamic_cast<ANPixelateFilter*>(n) != nullptr; }},
      {AN_FX_FISHEYE, [](LFrameSource* n) { return dynamic_cast<ANFisheyeFilter*>(n) != nullptr; }},
      {AN_FX_VIEW_360, [](LFrameSource* n) { return dynamic_cast<ANView360Filter*>(n) != nullptr; }},
  };
  for (const Case& c : cases) {
    Settings s(CreateEffectSettings(c.id));
    ASSERT_TRUE(s) << c.id;
    LFrameSourceRef node;
    ASSERT_TRUE(s->CreateVideoFilter(&node, up, up->GetFormat().frameFormat)) << c.id;
    EXPECT_TRUE(c.isNode(node.Get())) << c.id;
    // Handing back the upstream itself would count as a build but leave the effect out of the
    // chain.
    EXPECT_NE(node.Get(), up.Get()) << c.id;
  }
  // Each node holds its own copy: an edit after building does not reach it.
  ANRippleSettings ripple;
  LFrameSourceRef node = NodeOf(ripple, DistortionUpstream(source, {1000}));
  // The table belongs to intensity 50, the default the node was built with. A node that read the
  // live settings would use 0 here instead.
  ripple.intensity.track.value = 0;
  LVideoFrame frame;
  ASSERT_TRUE(node->GetFrame(nullptr, &frame, L_NO_WAIT_LIMIT));
  ExpectImage(frame.image, ref::kRipple1000, 0);
}

}  // namespace

namespace {

// Frames of one or a few pixels reach every edge rule at once: each node
// delivers a frame of the upstream's size, at strong settings and at several
// times, without reading or writing outside it.
TEST(ANDistortionTinyFrames, EveryNodeKeepsTheSizeOfTinyFrames) {
  // This test does not use the fixture, so nothing has installed the makers if it runs alone.
  InstallDistortionFilterMakers();
  const int sizes[][2] = {{1, 1}, {1, 3}, {3, 1}, {2, 2}, {5, 2}};
  std::vector<Settings> effects;
  auto waves = std::make_unique<ANWavesSettings>();
  waves->horizontalWaveAmplitude.track.value = 20;
  waves->verticalWaveCount.track.value = 10;
  effects.push_back(std::move(waves));
  auto ripple = std::make_unique<ANRippleSettings>();
  ripple->intensity.track.value = 100;
  effects.push_back(std::move(ripple));
  auto drops = std::make_unique<ANRaindropsSettings>();
  drops->dropsPerSecond.track.value = 100;
  effects.push_back(std::move(drops));
  // All four directions are tried, because each one copies between different sides and so meets
  // different edges.
  for (int direction = 0; direction < 4; ++direction) {
    auto mirror = std::make_unique<ANMirrorSettings>();
    mirror->mirrorDirection = direction;
    effects.push_back(std::move(mirror));
  }
  auto flip = std::make_unique<ANFlipSettings>();
  flip->horizontal.track.value = flip->vertical.track.value = true;
  effects.push_back(std::move(flip));
  auto tiles = std::make_unique<ANTilesSettings>();
  tiles->c.track.value = 1;
  tiles->p.track.value = 0.5;
  effects.push_back(std::move(tiles));
  effects.push_back(Settings(CreateEffectSettings(AN_FX_PIXELATE)));
  auto fisheye = std::make_unique<ANFisheyeSettings>();
  // Extreme settings throughout: strength -10 is the lowest value the text parser lets through,
  // and the turn of 180 below is its highest.
  fisheye->strength.track.value = -10;
  fisheye->scale.track.value = 0.4;
  effects.push_back(std::move(fisheye));
  auto view = std::make_unique<ANView360Settings>();
  view->horizontal.track.value = 180;
  view->vertical.track.value = -90;
  effects.push_back(std::move(view));
  for (const auto& size : sizes) {
    LImage image;
    ASSERT_TRUE(image.Allocate(L_PIXEL_FORMAT_BGRA32, size[0], size[1]) && image.GetBits());
    // x counts bytes here, not pixels, so neighbouring channels, columns and rows all differ. The
    // largest value, in the 5 x 2 frame, is 40 + 7 * 19 = 173, which fits a byte.
    for (int y = 0; y < size[1]; ++y)
      for (int x = 0; x < size[0] * 4; ++x) image.GetBits()[size_t(y) * image.stride0 + x] = uint8_t(40 * y + 7 * x);
    for (const Settings& s : effects) {
      SCOPED_TRACE(testing::Message() << "effect " << s->kind << " on " << size[0] << " x " << size[1]);
      // One node delivers all four times in turn, so state carried between frames is used too.
      // Only the size is checked, as no expected pixels exist for these frames.
      LFrameSourceRef node = NodeOf(*s, DistortionUpstream(image, {0, 1500, 3000, 7000}));
      ASSERT_NE(node.Get(), nullptr);
      for (int i = 0; i < 4; ++i) {
        LVideoFrame frame;
        ASSERT_TRUE(node->GetFrame(nullptr, &frame, L_NO_WAIT_LIMIT)) << "frame " << i;
        EXPECT_EQ(frame.image.width, size[0]);
        EXPECT_EQ(frame.image.height, size[1]);
      }
    }
  }
}

}  // namespace
