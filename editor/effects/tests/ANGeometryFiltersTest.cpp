#include "effects/ANGeometryFilters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ANGeometryExpected.h"
#include "KEffectFrames.h"
#include "KTestSupport.h"
#include "effects/ANEffectCatalogue.h"
#include "effects/ANEffectsServices.h"
#include "image/LImage.h"
#include "image/LImageConvert.h"
#include "render/ANRenderServices.h"
#include "render/LGLContext.h"

namespace {

using ktest::KCancelAfter;
using ktest::KEffectFrames;
namespace ref = geometry_reference;

// The reference's input pattern; opaque when the OpenGL forms are compared
// (they blend onto transparent black).
uint32_t PatternAt(int x, int y, bool opaque) {
  const uint32_t b = (x * 37 + y * 11) & 255, g = (x * 5 + y * 73 + 40) & 255, r = (x * 101 + y * 3 + 7) & 255;
  const uint32_t a = opaque ? 255 : 255 - ((x + y) & 7) * 10;
  return (a << 24) | (r << 16) | (g << 8) | b;
}

void Pattern(LImage& image, int width, int height, bool opaque) {
  image.Allocate(L_PIXEL_FORMAT_BGRA32, width, height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const uint32_t p = PatternAt(x, y, opaque);
      memcpy(image.GetBits() + size_t(y) * image.stride0 + size_t(x) * 4, &p, 4);
    }
}

int BytesPerPixel(int format) { return format == L_PIXEL_FORMAT_BGR24 ? 3 : 4; }

const uint8_t* Px(LImage& image, int x, int y) {
  return image.GetBits() + size_t(y) * image.stride0 + size_t(x) * BytesPerPixel(image.format);
}

LFrameSourceRef GeometryFrames(const LImage& image, int32_t time = 500, int32_t length = 1000) {
  return LFrameSourceRef(new KEffectFrames(image, {time}, length));
}

// Frames of the pattern.
LFrameSourceRef PatternFrames(int width, int height, bool opaque, int32_t time = 500, int32_t length = 1000) {
  LImage image;
  Pattern(image, width, height, opaque);
  return GeometryFrames(image, time, length);
}

// Pulls one frame from the node; false when none came.
bool RenderGeometry(LFrameSource* node, LVideoFrame* frame) {
  LNeverCancel never;
  return node->GetFrame(&never, frame, L_NO_WAIT_LIMIT);
}

void SetEdge(ANEffectParam& p, const ref::Key (&keys)[2]) {
  if (keys[0].time < 0) {
    p.track.value = keys[0].value;
    return;
  }
  for (const ref::Key& k : keys) p.track.AddKey(k.time, k.value);
}

bool GeometryAccelerated() { return true; }

// The renderer's OpenGL surface and the makers, as the program installs them.
// Under Wine the renderer's probe counts Mesa's software renderer as
// accelerated (its pixel formats are not the generic one), so the OpenGL
// forms draw there as in the program; the nodes are told so all the same,
// so that these tests do not hang on the probe of the machine they run on.
class GeometryFilters : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    InstallRenderServices();
    InstallEffectsServices();
  }
  void SetUp() override { previous_ = SetGLEffectServices({GeometryAccelerated, CreateGLEffectSurface}); }
  void TearDown() override { SetGLEffectServices(previous_); }

  ktest::GdiplusSession gdiplus_;
  ANGLEffectServices previous_;
};

// With the services as the program installs them, the transforms that draw
// only with OpenGL deliver their frames exactly where the renderer's probe
// counts OpenGL as accelerated (under Wine with Mesa it does).
TEST_F(GeometryFilters, OpenGLTransformsDrawWhereTheProbeCountsAcceleration) {
  SetGLEffectServices(previous_);
  const bool accelerated = IsOpenGLAccelerated();
  for (int32_t id : {AN_FX_MOTION, AN_FX_ROTATION, AN_FX_SCALE, AN_FX_POSITION}) {
    std::unique_ptr<ANParamNode> settings(CreateEffectSettings(id));
    ASSERT_TRUE(settings) << id;
    LFrameSourceRef upstream = PatternFrames(32, 16, true);
    LFrameSourceRef node;
    LImageInfo format;
    format.Init(L_PIXEL_FORMAT_BGRA32, 32, 16);
    ASSERT_TRUE(settings->CreateVideoFilter(&node, upstream, format)) << id;
    LVideoFrame frame;
    EXPECT_EQ(RenderGeometry(node.Get(), &frame), accelerated) << id;
  }
}

// Crop and Zoom (switch off) in software against the reference frames.
TEST_F(GeometryFilters, SoftwareCropMatchesTheReference) {
  for (const ref::CropCase& c : ref::kCrops) {
    SCOPED_TRACE(c.name);
    ANCropSettings crop;
    ANZoomSettings zoom;
    ANEffectParam* cropEdges[] = {&crop.x1, &crop.y1, &crop.x2, &crop.y2};
    ANEffectParam* zoomEdges[] = {&zoom.x1, &zoom.y1, &zoom.x2, &zoom.y2};
    for (int i = 0; i < 4; ++i) {
      SetEdge(*cropEdges[i], c.edges[i]);
      SetEdge(*zoomEdges[i], c.edges[i]);
    }
    LFrameSourceRef nodes[] = {
        LFrameSourceRef(new ANCropZoomFilter(PatternFrames(ref::kWidth, ref::kHeight, false), crop)),
        LFrameSourceRef(new ANCropZoomFilter(PatternFrames(ref::kWidth, ref::kHeight, false), zoom, 0, 0, false))};
    for (LFrameSourceRef& node : nodes) {
      LVideoFrame frame;
      ASSERT_TRUE(RenderGeometry(node.Get(), &frame));
      EXPECT_EQ(frame.time, 500);
      ASSERT_EQ(frame.image.width, ref::kWidth);
      ASSERT_EQ(frame.image.height, ref::kHeight);
      int bad = 0;
      for (int i = 0; i < ref::kWidth * ref::kHeight; ++i)
        bad += memcmp(Px(frame.image, i % ref::kWidth, i / ref::kWidth), c.expected[i], 4) != 0;
      EXPECT_EQ(bad, 0);
    }
  }
}

TEST_F(GeometryFilters, BorderMatchesTheReferenceInEachRgbFormat) {
  for (const ref::BorderCase& c : ref::kBorders) {
    for (int format : {L_PIXEL_FORMAT_BGRA32, L_PIXEL_FORMAT_BGR24, L_PIXEL_FORMAT_RGBA32}) {
      SCOPED_TRACE(std::string(c.name) + " in format " + std::to_string(format));
      ANBorderSettings border;
      border.w.track.value = c.w;
      border.r.track.value = c.r;
      border.g.track.value = c.g;
      border.b.track.value = c.b;
      LImage pattern;
      Pattern(pattern, ref::kWidth, ref::kHeight, false);
      LImage input;
      LImageInfo info;
      info.Init(format, ref::kWidth, ref::kHeight);
      ASSERT_TRUE(input.Create(info));
      ASSERT_TRUE(ConvertImage(pattern, input));
      LFrameSourceRef node(new ANBorderFilter(GeometryFrames(input), border));
      LVideoFrame frame;
      ASSERT_TRUE(RenderGeometry(node.Get(), &frame));
      ASSERT_EQ(frame.image.format, format) << "the frame keeps its own format";
      int bad = 0;
      for (int i = 0; i < ref::kWidth * ref::kHeight; ++i) {
        const uint8_t* p = Px(frame.image, i % ref::kWidth, i / ref::kWidth);
        const uint8_t* e = c.expected[i];
        uint8_t want[4] = {e[0], e[1], e[2], e[3]};
        if (format == L_PIXEL_FORMAT_RGBA32) std::swap(want[0], want[2]);
        bad += memcmp(p, want, format == L_PIXEL_FORMAT_BGR24 ? 3 : 4) != 0;
      }
      EXPECT_EQ(bad, 0);
    }
  }
}

TEST_F(GeometryFilters, OpenGLAndSoftwareCropsAgree) {
  ASSERT_TRUE(IsEffectOpenGLAccelerated()) << "the OpenGL forms need an OpenGL context";
  for (const ref::CropCase& c : ref::kCrops) {
    // Edges between pixel centres are drawn by OpenGL up to the next centre.
    if (std::string(c.name) == "fractions truncate") continue;
    SCOPED_TRACE(c.name);
    ANCropSettings crop;
    ANEffectParam* edges[] = {&crop.x1, &crop.y1, &crop.x2, &crop.y2};
    for (int i = 0; i < 4; ++i) SetEdge(*edges[i], c.edges[i]);
    LFrameSourceRef gl(new ANGLCropZoomFilter(PatternFrames(ref::kWidth, ref::kHeight, true), crop));
    LFrameSourceRef software(new ANCropZoomFilter(PatternFrames(ref::kWidth, ref::kHeight, true), crop));
    LVideoFrame a, b;
    ASSERT_TRUE(RenderGeometry(gl.Get(), &a));
    ASSERT_TRUE(RenderGeometry(software.Get(), &b));
    EXPECT_EQ(a.time, 500);
    ASSERT_EQ(a.image.width, ref::kWidth);
    ASSERT_EQ(a.image.height, ref::kHeight);
    int bad = 0;
    for (int y = 0; y < ref::kHeight; ++y)
      for (int x = 0; x < ref::kWidth; ++x)
        for (int k = 0; k < 4; ++k) bad += std::abs(Px(a.image, x, y)[k] - Px(b.image, x, y)[k]) > 1;
    EXPECT_EQ(bad, 0) << "channels differing by more than 1";
  }
}

// A frame of grey with one red square; where the square lands is read back.
struct Marked {
  int width, height;
  int x, y, side;  // the red square
};

LFrameSourceRef MarkedFrames(const Marked& m) {
  LImage image;
  image.Allocate(L_PIXEL_FORMAT_BGRA32, m.width, m.height);
  for (int y = 0; y < m.height; ++y)
    for (int x = 0; x < m.width; ++x) {
      const bool red = x >= m.x && x < m.x + m.side && y >= m.y && y < m.y + m.side;
      const uint32_t p = red ? 0xFFFF0000u : 0xFF808080u;
      memcpy(image.GetBits() + size_t(y) * image.stride0 + size_t(x) * 4, &p, 4);
    }
  return GeometryFrames(image);
}

enum Expect { kRedPixel, kGreyPixel, kClearPixel };

bool NearExpected(const uint8_t* p, Expect e) {
  const int want[3][4] = {{0, 0, 255, 255}, {128, 128, 128, 255}, {0, 0, 0, 0}};
  for (int k = 0; k < 4; ++k)
    if (std::abs(p[k] - want[e][k]) > 24) return false;
  return true;
}

struct Probe {
  int x, y;
  Expect what;
};

// OpenGL geometry: output size, where the marked square lands and which
// parts are transparent, read at pixels away from the drawn edges (within 24
// per channel: edges are filtered and multisampled).
TEST_F(GeometryFilters, OpenGLNodesPlaceTheFrame) {
  ASSERT_TRUE(IsEffectOpenGLAccelerated()) << "the OpenGL forms need an OpenGL context";
  const Marked topLeft{16, 16, 2, 2, 4};
  LImageInfo wide, square;
  wide.Init(L_PIXEL_FORMAT_BGR24, 32, 16);
  square.Init(L_PIXEL_FORMAT_BGRA32, 16, 16);
  struct Case {
    const char* name;
    Marked input;
    std::function<LFrameSource*(const LFrameSourceRef&)> make;
    int width, height;
    std::vector<Probe> probes;
  } cases[] = {
      {"zoom into the right half of the top half",
       {20, 10, 12, 2, 2},
       [](const LFrameSourceRef& up) {
         ANZoomSettings z;
         z.x1.track.value = 50;
         z.y2.track.value = 50;
         return new ANGLCropZoomFilter(up, z);
       },
       20,
       10,
       {{5, 5, kRedPixel}, {3, 3, kGreyPixel}, {9, 9, kGreyPixel}, {18, 1, kGreyPixel}}},
      {"zoom keeping the aspect leaves bands",
       {20, 10, 0, 0, 2},
       [](const LFrameSourceRef& up) {
         ANZoomSettings z;
         z.y2.track.value = 50;
         z.maintainaspect = 1;
         return new ANGLCropZoomFilter(up, z);
       },
       20,
       5,
       {{10, 0, kClearPixel}, {10, 4, kClearPixel}, {10, 2, kGreyPixel}}},
      {"motion at rest",
       topLeft,
       [&](const LFrameSourceRef& up) { return new ANMotionFilter(square, up, ANMotionSettings()); },
       16,
       16,
       {{3, 3, kRedPixel}, {12, 12, kGreyPixel}, {12, 3, kGreyPixel}}},
      {"motion fits the frame into a wider output",
       topLeft,
       [&](const LFrameSourceRef& up) { return new ANMotionFilter(wide, up, ANMotionSettings()); },
       32,
       16,
       {{3, 8, kClearPixel}, {28, 8, kClearPixel}, {11, 3, kRedPixel}, {20, 12, kGreyPixel}}},
      {"motion turned 360 draws as at rest",
       topLeft,
       [&](const LFrameSourceRef& up) {
         ANMotionSettings m;
         m.rotation.track.value = 360;
         return new ANMotionFilter(square, up, m);
       },
       16,
       16,
       {{3, 3, kRedPixel}, {12, 3, kGreyPixel}}},
      {"motion turned a quarter clockwise",
       topLeft,
       [&](const LFrameSourceRef& up) {
         ANMotionSettings m;
         m.rotation.track.value = 90;
         return new ANMotionFilter(square, up, m);
       },
       16,
       16,
       {{12, 3, kRedPixel}, {3, 3, kGreyPixel}, {3, 12, kGreyPixel}}},
      {"motion half the size",
       topLeft,
       [&](const LFrameSourceRef& up) {
         ANMotionSettings m;
         m.scale.track.value = 0.5;
         return new ANMotionFilter(square, up, m);
       },
       16,
       16,
       {{1, 1, kClearPixel}, {14, 14, kClearPixel}, {6, 6, kRedPixel}, {10, 10, kGreyPixel}}},
      {"position half a width right",
       topLeft,
       [&](const LFrameSourceRef& up) {
         ANPositionSettings p;
         p.x.track.value = 50;
         return new ANPositionFilter(square, up, p);
       },
       16,
       16,
       {{3, 3, kClearPixel}, {11, 3, kRedPixel}, {14, 12, kGreyPixel}}},
      {"position a quarter height down",
       topLeft,
       [&](const LFrameSourceRef& up) {
         ANPositionSettings p;
         p.y.track.value = 25;
         return new ANPositionFilter(square, up, p);
       },
       16,
       16,
       {{8, 1, kClearPixel}, {3, 7, kRedPixel}, {12, 12, kGreyPixel}}},
      {"scale half about the centre",
       topLeft,
       [&](const LFrameSourceRef& up) {
         ANScaleSettings s;
         s.x.track.value = s.y.track.value = 0.5;
         return new ANScaleFilter(square, up, s);
       },
       16,
       16,
       {{1, 1, kClearPixel}, {14, 8, kClearPixel}, {6, 6, kRedPixel}, {10, 10, kGreyPixel}}},
      {"scale stretched wide",
       topLeft,
       [&](const LFrameSourceRef& up) {
         ANScaleSettings s;
         s.x.track.value = 2;
         return new ANScaleFilter(square, up, s);
       },
       16,
       16,
       {{0, 3, kRedPixel}, {0, 8, kGreyPixel}, {7, 3, kGreyPixel}}},
      {"rotation at rest",
       topLeft,
       [&](const LFrameSourceRef& up) { return new ANRotationFilter(square, up, ANRotationSettings()); },
       16,
       16,
       {{3, 3, kRedPixel}, {12, 12, kGreyPixel}}},
      {"rotation a quarter about z",
       topLeft,
       [&](const LFrameSourceRef& up) {
         ANRotationSettings r;
         r.z.track.value = 90;
         return new ANRotationFilter(square, up, r);
       },
       16,
       16,
       {{12, 3, kRedPixel}, {3, 3, kGreyPixel}}},
      {"rotation a half about y mirrors",
       topLeft,
       [&](const LFrameSourceRef& up) {
         ANRotationSettings r;
         r.y.track.value = 180;
         return new ANRotationFilter(square, up, r);
       },
       16,
       16,
       {{12, 3, kRedPixel}, {3, 3, kGreyPixel}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LFrameSourceRef node(c.make(MarkedFrames(c.input)));
    EXPECT_FALSE(node->HasFailed());
    EXPECT_EQ(node->GetFormat().frameFormat.width, c.width);
    EXPECT_EQ(node->GetFormat().frameFormat.height, c.height);
    LVideoFrame frame;
    ASSERT_TRUE(RenderGeometry(node.Get(), &frame));
    ASSERT_EQ(frame.image.format, L_PIXEL_FORMAT_BGRA32);
    ASSERT_EQ(frame.image.width, c.width);
    ASSERT_EQ(frame.image.height, c.height);
    for (const Probe& p : c.probes) {
      const uint8_t* px = Px(frame.image, p.x, p.y);
      EXPECT_TRUE(NearExpected(px, p.what)) << "pixel (" << p.x << ", " << p.y << ") is " << int(px[0]) << " "
                                            << int(px[1]) << " " << int(px[2]) << " " << int(px[3]) << ", expected "
                                            << (p.what == kRedPixel    ? "red"
                                                : p.what == kGreyPixel ? "grey"
                                                                       : "clear");
    }
  }
}

// Every node, with its settings' own choice of form where it has one.
struct NodeKind {
  const char* name;
  int32_t id;
  std::function<LFrameSource*(const LFrameSourceRef&)> make;
};

std::vector<NodeKind> AllNodes() {
  LImageInfo square;
  square.Init(L_PIXEL_FORMAT_BGRA32, 8, 8);
  return {
      {"gl crop", AN_FX_CROP, [](const LFrameSourceRef& up) { return new ANGLCropZoomFilter(up, ANCropSettings()); }},
      {"gl zoom", AN_FX_ZOOM, [](const LFrameSourceRef& up) { return new ANGLCropZoomFilter(up, ANZoomSettings()); }},
      {"crop", AN_FX_CROP, [](const LFrameSourceRef& up) { return new ANCropZoomFilter(up, ANCropSettings()); }},
      {"zoom", AN_FX_ZOOM,
       [](const LFrameSourceRef& up) { return new ANCropZoomFilter(up, ANZoomSettings(), 8, 8, true); }},
      {"motion", AN_FX_MOTION,
       [square](const LFrameSourceRef& up) { return new ANMotionFilter(square, up, ANMotionSettings()); }},
      {"rotation", AN_FX_ROTATION,
       [square](const LFrameSourceRef& up) { return new ANRotationFilter(square, up, ANRotationSettings()); }},
      {"scale", AN_FX_SCALE,
       [square](const LFrameSourceRef& up) { return new ANScaleFilter(square, up, ANScaleSettings()); }},
      {"position", AN_FX_POSITION,
       [square](const LFrameSourceRef& up) { return new ANPositionFilter(square, up, ANPositionSettings()); }},
      {"border", AN_FX_BORDER, [](const LFrameSourceRef& up) { return new ANBorderFilter(up, ANBorderSettings()); }},
  };
}

TEST_F(GeometryFilters, ACancelledPassAnswersFalseWithoutPulling) {
  for (const NodeKind& k : AllNodes()) {
    LImage image;
    Pattern(image, 8, 8, true);
    auto* frames = new KEffectFrames(image, {0});
    LFrameSourceRef upstream(frames);
    LFrameSourceRef node(k.make(upstream));
    KCancelAfter cancelled(0);
    LVideoFrame frame;
    EXPECT_FALSE(node->GetFrame(&cancelled, &frame, L_NO_WAIT_LIMIT)) << k.name;
    EXPECT_EQ(frames->pulls, 0) << k.name;
    // The same node delivers once the caller no longer cancels.
    EXPECT_TRUE(RenderGeometry(node.Get(), &frame)) << k.name;
  }
}

TEST_F(GeometryFilters, NodesOverAFailedUpstreamReportIt) {
  for (const NodeKind& k : AllNodes()) {
    LFrameSourceRef node(k.make(LFrameSourceRef(new KEffectFrames(L_SOURCE_UPSTREAM_FAILED))));
    EXPECT_TRUE(node->HasFailed()) << k.name;
    LVideoFrame frame;
    EXPECT_FALSE(RenderGeometry(node.Get(), &frame)) << k.name;
  }
}

TEST_F(GeometryFilters, CropAndZoomDeliverNothingFromAnEmptySource) {
  for (const NodeKind& k : AllNodes()) {
    if (k.id != AN_FX_CROP && k.id != AN_FX_ZOOM) continue;
    LFrameSourceRef node(k.make(PatternFrames(8, 8, true, 0, 0)));
    LVideoFrame frame;
    EXPECT_FALSE(RenderGeometry(node.Get(), &frame)) << k.name;
  }
}

TEST_F(GeometryFilters, SoftwareCropOfAFrameOfAnotherSizeFailsWithStatus7) {
  LFrameSourceRef node(new ANCropZoomFilter(PatternFrames(20, 10, true), ANZoomSettings(), 10, 10, false));
  LVideoFrame frame;
  EXPECT_FALSE(RenderGeometry(node.Get(), &frame));
  EXPECT_EQ(node->GetStatus(), 7);
}

// The region of the zoom is scaled to the output: a frame of four coloured
// quarters, zoomed on its top-left quarter, shows the four quarters of that
// quarter. Pixels three or more away from a colour edge are within 8 of the
// colour (the scaling filter blurs only near edges).
TEST_F(GeometryFilters, SoftwareZoomScalesTheRegionToTheOutput) {
  const uint32_t colours[4] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFF00u};
  LImage input;
  input.Allocate(L_PIXEL_FORMAT_BGRA32, 64, 32);
  // Blocks of 16 x 8 in the top-left quarter; the rest another colour.
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 64; ++x) {
      const uint32_t p = x < 32 && y < 16 ? colours[(y / 8) * 2 + x / 16] : 0xFF404040u;
      memcpy(input.GetBits() + size_t(y) * input.stride0 + size_t(x) * 4, &p, 4);
    }
  ANZoomSettings zoom;
  zoom.x2.track.value = 50;
  zoom.y2.track.value = 50;
  LFrameSourceRef upstream = GeometryFrames(input);
  LFrameSourceRef node;
  {
    // Without OpenGL the settings choose the software node with resize.
    ANGLEffectServices none;
    ANGLEffectServices previous = SetGLEffectServices(none);
    ASSERT_TRUE(zoom.CreateVideoFilter(&node, upstream, upstream->GetFormat().frameFormat));
    SetGLEffectServices(previous);
  }
  ASSERT_NE(dynamic_cast<ANCropZoomFilter*>(node.Get()), nullptr);
  EXPECT_EQ(node->GetFormat().frameFormat.width, 64);
  EXPECT_EQ(node->GetFormat().frameFormat.height, 32);
  LVideoFrame frame;
  ASSERT_TRUE(RenderGeometry(node.Get(), &frame));
  ASSERT_EQ(frame.image.width, 64);
  ASSERT_EQ(frame.image.height, 32);
  int bad = 0;
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 64; ++x) {
      const int dx = x % 32, dy = y % 16;
      if (dx < 3 || dx > 28 || dy < 3 || dy > 12) continue;
      uint8_t want[4];
      memcpy(want, &colours[(y / 16) * 2 + x / 32], 4);
      const uint8_t* p = Px(frame.image, x, y);
      for (int k = 0; k < 4; ++k) bad += std::abs(p[k] - want[k]) > 8;
    }
  EXPECT_EQ(bad, 0);
}

// Each settings object builds its own node; Crop and Zoom pick the OpenGL
// form only when the renderer reports acceleration.
TEST_F(GeometryFilters, SettingsBuildTheirNodes) {
  struct Case {
    int32_t id;
    bool accelerated;
    std::function<bool(LFrameSource*)> isExpected;
  } cases[] = {
      {AN_FX_CROP, true, [](LFrameSource* n) { return dynamic_cast<ANGLCropZoomFilter*>(n) != nullptr; }},
      {AN_FX_CROP, false, [](LFrameSource* n) { return dynamic_cast<ANCropZoomFilter*>(n) != nullptr; }},
      {AN_FX_ZOOM, true, [](LFrameSource* n) { return dynamic_cast<ANGLCropZoomFilter*>(n) != nullptr; }},
      {AN_FX_ZOOM, false, [](LFrameSource* n) { return dynamic_cast<ANCropZoomFilter*>(n) != nullptr; }},
      {AN_FX_MOTION, true, [](LFrameSource* n) { return dynamic_cast<ANMotionFilter*>(n) != nullptr; }},
      {AN_FX_ROTATION, true, [](LFrameSource* n) { return dynamic_cast<ANRotationFilter*>(n) != nullptr; }},
      {AN_FX_SCALE, true, [](LFrameSource* n) { return dynamic_cast<ANScaleFilter*>(n) != nullptr; }},
      {AN_FX_POSITION, true, [](LFrameSource* n) { return dynamic_cast<ANPositionFilter*>(n) != nullptr; }},
      {AN_FX_BORDER, true, [](LFrameSource* n) { return dynamic_cast<ANBorderFilter*>(n) != nullptr; }},
  };
  static bool accelerated = false;
  for (const Case& c : cases) {
    accelerated = c.accelerated;
    const ANGLEffectServices real = SetGLEffectServices({[] { return accelerated; }, nullptr});
    std::unique_ptr<ANParamNode> settings(CreateEffectSettings(c.id));
    LFrameSourceRef upstream = PatternFrames(8, 6, true);
    LFrameSourceRef node;
    EXPECT_TRUE(settings->CreateVideoFilter(&node, upstream, upstream->GetFormat().frameFormat)) << c.id;
    SetGLEffectServices(real);
    EXPECT_TRUE(c.isExpected(node.Get())) << c.id << (c.accelerated ? " with" : " without") << " OpenGL";
    EXPECT_FALSE(node->HasFailed()) << c.id;
  }
}

}  // namespace

namespace {

// Keeps the quad of the last draw and delivers a transparent frame of its size.
ANGLQuad gDrawn;
class RecordingSurface : public ANGLEffectSurface {
 public:
  bool DrawQuad(const ANGLQuad& quad, LImage&, LImage* output) override {
    gDrawn = quad;
    return output->Allocate(L_PIXEL_FORMAT_BGRA32, quad.width, quad.height);
  }
};
ANGLEffectSurface* MakeRecordingSurface() { return new RecordingSurface; }

}  // namespace

// What each OpenGL node asks to draw, worked out by hand from the region and
// transform rules: the texture and vertex rectangles, the multisampling and
// the translation and scale of the final matrix (row vectors: m[0] and m[5]
// scale x and y, m[12] and m[13] move them).
TEST_F(GeometryFilters, OpenGLNodesAskForTheRectanglesAndMatrixOfTheirSettings) {
  const ANGLEffectServices kept = SetGLEffectServices({GeometryAccelerated, MakeRecordingSurface});
  LImageInfo square, wide;
  square.Init(L_PIXEL_FORMAT_BGRA32, 16, 16);
  wide.Init(L_PIXEL_FORMAT_BGRA32, 32, 16);
  const auto crop = [](double x1, double y1, double x2, double y2) {
    ANCropSettings c;
    c.x1.track.value = x1, c.y1.track.value = y1, c.x2.track.value = x2, c.y2.track.value = y2;
    return c;
  };
  const auto zoom = [](double x1, double y1, double x2, double y2, uint8_t keepAspect) {
    ANZoomSettings z;
    z.x1.track.value = x1, z.y1.track.value = y1, z.x2.track.value = x2, z.y2.track.value = y2;
    z.maintainaspect = keepAspect;
    return z;
  };
  const double n = std::nan("");  // not checked
  struct Case {
    const char* name;
    int inWidth, inHeight;
    std::function<LFrameSource*(const LFrameSourceRef&)> make;
    int width, height, samples;
    double texture[4], vertex[4], matrix[4];  // matrix: m[0], m[5], m[12], m[13]
  } cases[] = {
      // ylow = 1 - 0.8, yhigh = 1 - 0.2; the vertices are 2 v - 1 of the region.
      {"crop keeps the region in place", 100, 50, [&](const LFrameSourceRef& up) {
         return new ANGLCropZoomFilter(up, crop(10, 20, 60, 80)); }, 100, 50, 0,
       {0.1, 0.2, 0.6, 0.8}, {-0.8, -0.6, 0.2, 0.6}, {1, 1, 0, 0}},
      {"crop edges given in reverse are ordered", 100, 50, [&](const LFrameSourceRef& up) {
         return new ANGLCropZoomFilter(up, crop(60, 80, 10, 20)); }, 100, 50, 0,
       {0.1, 0.2, 0.6, 0.8}, {-0.8, -0.6, 0.2, 0.6}, {1, 1, 0, 0}},
      // rw 50, rh 30: 100 x 30 >= 50 x 50, so the width becomes ceil(50 x 50 / 30) = 84.
      {"zoom fills the output", 100, 50, [&](const LFrameSourceRef& up) {
         return new ANGLCropZoomFilter(up, zoom(10, 20, 60, 80, 0)); }, 84, 50, 0,
       {0.1, 0.2, 0.6, 0.8}, {-1, -1, 1, 1}, {1, 1, 0, 0}},
      // J = 0.5 / 0.6.
      {"zoom keeping the aspect of a tall region", 100, 50, [&](const LFrameSourceRef& up) {
         return new ANGLCropZoomFilter(up, zoom(10, 20, 60, 80, 1)); }, 84, 50, 0,
       {0.1, 0.2, 0.6, 0.8}, {-0.5 / 0.6, -1, 0.5 / 0.6, 1}, {1, 1, 0, 0}},
      // J = 1 / 0.5 = 2.
      {"zoom keeping the aspect of a wide region", 100, 50, [&](const LFrameSourceRef& up) {
         return new ANGLCropZoomFilter(up, zoom(0, 0, 100, 50, 1)); }, 100, 25, 0,
       {0, 0.5, 1, 1}, {-1, -0.5, 1, 0.5}, {1, 1, 0, 0}},
      // a = 2: orthographic x scale 2 / a = 1, y scale 2; a 20 x 10 input fits 32 x 16 whole.
      {"motion at rest", 20, 10, [&](const LFrameSourceRef& up) {
         return new ANMotionFilter(wide, up, ANMotionSettings()); }, 32, 16, 0,
       {0, 0, 1, 1}, {-1, -0.5, 1, 0.5}, {1, 2, 0, 0}},
      {"motion turned 360 is at rest, without multisampling", 20, 10, [&](const LFrameSourceRef& up) {
         ANMotionSettings m;
         m.rotation.track.value = 360;
         return new ANMotionFilter(wide, up, m); }, 32, 16, 0,
       {0, 0, 1, 1}, {-1, -0.5, 1, 0.5}, {1, 2, 0, 0}},
      {"motion turned 90 is multisampled", 20, 10, [&](const LFrameSourceRef& up) {
         ANMotionSettings m;
         m.rotation.track.value = 90;
         return new ANMotionFilter(wide, up, m); }, 32, 16, 4,
       {0, 0, 1, 1}, {-1, -0.5, 1, 0.5}, {n, n, 0, 0}},
      // Scaled by s = 2 first, then moved by px = 50 x 2 x 0.005 = 0.5, py = -40 x 0.005 = -0.2.
      {"motion moves, then scales", 20, 10, [&](const LFrameSourceRef& up) {
         ANMotionSettings m;
         m.positionx.track.value = 50;
         m.positiony.track.value = 40;
         m.scale.track.value = 2;
         return new ANMotionFilter(wide, up, m); }, 32, 16, 0,
       {0, 0, 1, 1}, {-1, -0.5, 1, 0.5}, {2, 4, 0.5, -0.4}},
      // A 16 x 16 input fitted into 32 x 16: 16 wide in units of the height. The offset (-1, -0.5)
      // comes first in the product, so the scale (3, 0.5) applies to it too: (-3, -0.25).
      {"scale about the centre with an offset", 16, 16, [&](const LFrameSourceRef& up) {
         ANScaleSettings s;
         s.x.track.value = 3;
         s.y.track.value = 0.5;
         s.offsetx.track.value = -100;
         s.offsety.track.value = 100;
         return new ANScaleFilter(wide, up, s); }, 32, 16, 0,
       {0, 0, 1, 1}, {-0.5, -0.5, 0.5, 0.5}, {3, 1, -3, -0.5}},
      // Origin (50, 50): ox = 0.5, oy = -0.25; x' = (x - ox) x 3 + ox = 3 x - 1, y' = 0.5 y - 0.125.
      {"scale about an origin", 16, 16, [&](const LFrameSourceRef& up) {
         ANScaleSettings s;
         s.x.track.value = 3;
         s.y.track.value = 0.5;
         s.originx.track.value = 50;
         s.originy.track.value = 50;
         return new ANScaleFilter(wide, up, s); }, 32, 16, 0,
       {0, 0, 1, 1}, {-0.5, -0.5, 0.5, 0.5}, {3, 1, -1, -0.25}},
      // tx = 50 x 2 x 0.01 = 1, ty = -0.5; adaptAR on a wide output divides tx by a = 2, on a
      // square one multiplies ty by a = 1.
      {"position", 16, 16, [&](const LFrameSourceRef& up) {
         ANPositionSettings p;
         p.x.track.value = 50;
         p.y.track.value = 50;
         return new ANPositionFilter(wide, up, p); }, 32, 16, 0,
       {0, 0, 1, 1}, {-0.5, -0.5, 0.5, 0.5}, {1, 2, 1, -1}},
      {"position adapted to a wide output", 16, 16, [&](const LFrameSourceRef& up) {
         ANPositionSettings p;
         p.x.track.value = 50;
         p.y.track.value = 50;
         p.adaptAR = 1;
         return new ANPositionFilter(wide, up, p); }, 32, 16, 0,
       {0, 0, 1, 1}, {-0.5, -0.5, 0.5, 0.5}, {1, 2, 0.5, -1}},
      {"position adapted to a square output", 16, 16, [&](const LFrameSourceRef& up) {
         ANPositionSettings p;
         p.x.track.value = 50;
         p.y.track.value = 50;
         p.adaptAR = 1;
         return new ANPositionFilter(square, up, p); }, 16, 16, 0,
       {0, 0, 1, 1}, {-0.5, -0.5, 0.5, 0.5}, {2, 2, 1, -1}},
      {"rotation is multisampled over the whole output", 16, 16, [&](const LFrameSourceRef& up) {
         return new ANRotationFilter(wide, up, ANRotationSettings()); }, 32, 16, 4,
       {0, 0, 1, 1}, {-2, -1, 2, 1}, {n, n, n, n}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LImage input;
    Pattern(input, c.inWidth, c.inHeight, true);
    LFrameSourceRef node(c.make(GeometryFrames(input)));
    gDrawn = ANGLQuad();
    gDrawn.width = -1;
    LVideoFrame frame;
    ASSERT_TRUE(RenderGeometry(node.Get(), &frame));
    EXPECT_EQ(gDrawn.width, c.width);
    EXPECT_EQ(gDrawn.height, c.height);
    EXPECT_EQ(frame.image.width, c.width);
    EXPECT_EQ(frame.image.height, c.height);
    EXPECT_EQ(gDrawn.samples, c.samples);
    for (int k = 0; k < 4; ++k) {
      EXPECT_NEAR(gDrawn.texture[k], c.texture[k], 1e-9) << "texture " << k;
      EXPECT_NEAR(gDrawn.vertex[k], c.vertex[k], 1e-9) << "vertex " << k;
      const int at[4] = {0, 5, 12, 13};
      if (!std::isnan(c.matrix[k])) {
        EXPECT_NEAR(gDrawn.matrix[at[k]], c.matrix[k], 1e-5) << "matrix " << at[k];
      }
    }
  }
  SetGLEffectServices(kept);
}

// A zoom whose region widens after the output size was fixed: keeping the
// aspect, the whole region is fitted into the output and centred between
// transparent bands; without, it is stretched over the whole output. Either
// way the region's left edge shows at the left and its right edge at the right.
TEST_F(GeometryFilters, SoftwareZoomOfAWidenedRegionFitsOrStretches) {
  LImage input;
  input.Allocate(L_PIXEL_FORMAT_BGRA32, 40, 20);
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 40; ++x) {
      const uint32_t p = x < 20 ? 0xFFFF0000u : 0xFF0000FFu;
      memcpy(input.GetBits() + size_t(y) * input.stride0 + size_t(x) * 4, &p, 4);
    }
  for (uint8_t keepAspect : {0, 1}) {
    SCOPED_TRACE(keepAspect ? "keeping the aspect" : "stretched");
    ANZoomSettings zoom;
    zoom.zoomSwitch.track.value = true;
    zoom.maintainaspect = keepAspect;
    // The left half at 0 ms (a 20 x 20 output), the whole 2:1 frame at 1000 ms.
    zoom.x2.track.AddKey(0, 50);
    zoom.x2.track.AddKey(1000, 100);
    LFrameSourceRef upstream = GeometryFrames(input, 1000, 2000);
    LFrameSourceRef node;
    {
      ANGLEffectServices none;
      ANGLEffectServices previous = SetGLEffectServices(none);
      ASSERT_TRUE(zoom.CreateVideoFilter(&node, upstream, upstream->GetFormat().frameFormat));
      SetGLEffectServices(previous);
    }
    LVideoFrame frame;
    ASSERT_TRUE(RenderGeometry(node.Get(), &frame));
    ASSERT_EQ(frame.image.width, 20);
    ASSERT_EQ(frame.image.height, 20);
    for (int y = 0; y < 20; ++y) {
      const bool band = keepAspect && (y < 5 || y >= 15);
      const bool inside = !keepAspect || (y >= 6 && y < 14);
      if (band) {
        EXPECT_EQ(Px(frame.image, 2, y)[3], 0) << "row " << y;
        EXPECT_EQ(Px(frame.image, 17, y)[3], 0) << "row " << y;
      } else if (inside) {
        EXPECT_EQ(Px(frame.image, 2, y)[2], 255) << "red at the left, row " << y;
        EXPECT_EQ(Px(frame.image, 2, y)[3], 255) << "row " << y;
        EXPECT_EQ(Px(frame.image, 17, y)[0], 255) << "blue at the right, row " << y;
        EXPECT_EQ(Px(frame.image, 17, y)[3], 255) << "row " << y;
      }
    }
  }
}
