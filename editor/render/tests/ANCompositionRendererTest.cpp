#include "render/ANCompositionRenderer.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "KTestSupport.h"
#include "gen/LCancelCheck.h"
#include "gen/LMemory.h"
#include "gen/LRichText.h"
#include "gen/LSettings.h"
#include "image/LImage.h"
#include "model/ANKeyText.h"
#include "model/ANMask.h"
#include "model/ANModelHooks.h"
#include "model/ANObject.h"
#include "model/ANObjectText.h"
#include "model/ANProject.h"
#include "model/ANPropertyTree.h"
#include "render/ANObjectDraw.h"
#include "render/ANRenderTarget.h"
#include "render/ANTextOutline.h"
#include "ui/draw/LGraphicsPath.h"

namespace {

// Frames are 128 x 64 pixels of a 2:1 composition: one composition unit is
// 64 pixels, so pixel edges are exact binary fractions.
constexpr int kFrameW = 128, kFrameH = 64;
constexpr double kFrameUnit = 64;

struct Rgb {
  uint8_t r, g, b;
};

ANColor ToColor(Rgb c) { return ANColor{c.r / 255.0, c.g / 255.0, c.b / 255.0}; }

// The expected frame, drawn independently: axis-aligned rectangles laid
// over one another with straight alpha in doubles.
struct Expected {
  double px[kFrameH][kFrameW][4];  // b, g, r, a in 0..1
  explicit Expected(Rgb background, double alpha = 1.0) {
    for (auto& row : px)
      for (auto& p : row) {
        p[0] = background.b / 255.0 * alpha;  // kept premultiplied
        p[1] = background.g / 255.0 * alpha;
        p[2] = background.r / 255.0 * alpha;
        p[3] = alpha;
      }
  }
  void Rect(int x0, int y0, int x1, int y1, Rgb c, double opacity = 1.0) {
    const double a = std::round(opacity * 255) / 255;
    for (int y = std::max(y0, 0); y < std::min(y1, kFrameH); ++y)
      for (int x = std::max(x0, 0); x < std::min(x1, kFrameW); ++x) {
        double* p = px[y][x];
        const double s[3] = {c.b / 255.0, c.g / 255.0, c.r / 255.0};
        for (int i = 0; i < 3; ++i) p[i] = s[i] * a + p[i] * (1 - a);
        p[3] = a + p[3] * (1 - a);
      }
  }
  void Set(int x0, int y0, int x1, int y1, const double bgra[4]) {
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x)
        for (int i = 0; i < 4; ++i) px[y][x][i] = bgra[i] * (i < 3 ? bgra[3] : 1);
  }
};

// Largest difference of the frame (straight BGRA32) from the expected
// pixels, over pixels at least one pixel away from the given edges (where
// edge smoothing may leave partial coverage); -1 when the frame is unusable.
int Difference(LImage& frame, const Expected& e, const std::vector<int>& xEdges = {},
               const std::vector<int>& yEdges = {}, std::string* where = nullptr) {
  if (!frame.IsValid() || frame.width != kFrameW || frame.height != kFrameH || !frame.GetBits()) return -1;
  int worst = 0;
  for (int y = 0; y < kFrameH; ++y) {
    bool edgeRow = false;
    for (int ey : yEdges) edgeRow = edgeRow || (y >= ey - 1 && y <= ey);
    for (int x = 0; x < kFrameW; ++x) {
      bool nearX = edgeRow;
      for (int ex : xEdges) nearX = nearX || (x >= ex - 1 && x <= ex);
      if (nearX) continue;
      const uint8_t* p = frame.GetBits() + intptr_t(y) * frame.stride0 + 4 * x;
      const double* q = e.px[y][x];
      const double a = q[3];
      for (int i = 0; i < 4; ++i) {
        const double want = i == 3 ? a * 255 : (a > 0 ? q[i] / a * 255 : p[i]);
        const int d = int(std::fabs(p[i] - want) + 0.5);
        if (d > worst) {
          worst = d;
          if (where) *where = std::to_string(x) + "," + std::to_string(y) + " channel " + std::to_string(i);
        }
      }
    }
  }
  return worst;
}

uint32_t FramePixelAt(LImage& frame, int x, int y) {
  uint32_t v;
  memcpy(&v, frame.GetBits() + intptr_t(y) * frame.stride0 + 4 * x, 4);
  return v;
}

ANComposition* NewRenderedComposition(ANProject* project, Rgb background, int32_t kind = 0) {
  ANComposition* c = new ANComposition(L"C", 10000, 2, 1, 30);
  c->backgroundKind = kind;
  c->backgroundColor = ToColor(background);
  project->AppendItem(c);
  return c;
}

// An opaque rectangle from pixel (x0, y0) to (x1, y1), without outline,
// appended at the back of the composition.
ANObjectRectangle* AddRect(ANComposition* c, int x0, int y0, int x1, int y1, Rgb colour) {
  ANObjectRectangle* r = new ANObjectRectangle(L"R", ANPoint{x0 / kFrameUnit - 1, y0 / kFrameUnit - 0.5});
  r->SetSize((x1 - x0) / kFrameUnit, (y1 - y0) / kFrameUnit);
  r->GetFillColor()->track.value = ToColor(colour);
  r->GetStrokeWidth()->track.value = 0;
  r->duration = 10000;
  c->AppendObject(r);
  return r;
}

ANPoint PixelToUnits(double x, double y) { return ANPoint{x / kFrameUnit - 1, y / kFrameUnit - 0.5}; }

struct Frames {
  ANProject project;
  ANCompositionRenderer renderer{&project};
  ANRenderTarget target{AN_RENDER_GDIPLUS};
  LNeverCancel never;
  Frames() { renderer.Cache().backgroundJobs = 0; }
  bool Draw(ANComposition* c, double time, LImage* out) {
    LImageInfo header;
    header.Init(L_PIXEL_FORMAT_BGRA32, kFrameW, kFrameH);
    if (!target.BeginFrame(header)) return false;
    ANMatrix toFrame;
    toFrame.TransformCompositionToFrame(c->Aspect(), kFrameW, kFrameH);
    renderer.Cache().Find(c, int32_t(time), kFrameW, kFrameH);
    renderer.DrawCompositionFrame(never, target, c, time, toFrame, 0, 1.0, kFrameW, kFrameH, false);
    return target.EndFrame(out);
  }
};

constexpr Rgb kGrey{100, 110, 120}, kRed{200, 30, 40}, kBlue{20, 40, 220}, kGreen{30, 180, 60};

class RendererTest : public ::testing::Test {
 protected:
  ktest::GdiplusSession gdiplus;
  Frames f;
};

// Each scene is built once and drawn at several times; expected frames are
// built from the rectangles that should show at that time.
TEST_F(RendererTest, ScenesAtSeveralTimes) {
  ASSERT_TRUE(gdiplus.Started());
  struct Scene {
    const char* what;
    std::function<void(ANComposition*)> build;
    std::vector<double> times;
    std::function<void(Expected&, double)> expect;
  } scenes[] = {
      {"background only", [](ANComposition*) {}, {0, 5000}, [](Expected&, double) {}},
      {"first object of the list on top, end of the span inclusive",
       [](ANComposition* c) {
         AddRect(c, 16, 8, 80, 40, kRed)->duration = 2000;
         AddRect(c, 48, 24, 112, 56, kBlue);
       },
       {0, 2000, 2001},
       [](Expected& e, double t) {
         e.Rect(48, 24, 112, 56, kBlue);
         if (t <= 2000) e.Rect(16, 8, 80, 40, kRed);
       }},
      {"start and in-point: active from start + in-point, content not shifted",
       [](ANComposition* c) {
         ANObject* r = AddRect(c, 0, 0, 64, 32, kRed);
         r->start = 1000;
         r->inPoint = 500;
         r->duration = 1000;
         ANPropertyPoint* p = r->GetTransform()->GetPosition();
         p->SetKey(0, PixelToUnits(0, 0));
         p->SetKey(500, PixelToUnits(64, 32));
       },
       {1400, 1500, 2500, 2600},
       [](Expected& e, double t) {
         if (t >= 1500 && t <= 2500) e.Rect(64, 32, 128, 64, kRed);
       }},
      {"hidden objects are not drawn",
       [](ANComposition* c) {
         AddRect(c, 16, 8, 80, 40, kRed)->flags |= AN_OBJECT_HIDDEN;
         AddRect(c, 48, 24, 112, 56, kBlue);
       },
       {0},
       [](Expected& e, double) { e.Rect(48, 24, 112, 56, kBlue); }},
      {"with a solo object only solo objects show",
       [](ANComposition* c) {
         AddRect(c, 16, 8, 80, 40, kRed);
         AddRect(c, 48, 24, 112, 56, kBlue)->flags |= AN_OBJECT_SOLO;
         AddRect(c, 0, 0, 16, 16, kGreen)->flags |= AN_OBJECT_SOLO | AN_OBJECT_HIDDEN;
       },
       {0},
       [](Expected& e, double) { e.Rect(48, 24, 112, 56, kBlue); }},
      {"opacity and its keys",
       [](ANComposition* c) {
         ANObject* r = AddRect(c, 16, 8, 80, 40, kRed);
         r->GetTransform()->GetOpacity()->SetKey(0, 0.5);
         r->GetTransform()->GetOpacity()->SetKey(1000, 1.0);
       },
       {0, 1000},
       [](Expected& e, double t) { e.Rect(16, 8, 80, 40, kRed, t < 1000 ? 0.5 : 1.0); }},
      {"position keys",
       [](ANComposition* c) {
         ANObject* r = AddRect(c, 0, 0, 32, 16, kBlue);
         ANPropertyPoint* p = r->GetTransform()->GetPosition();
         p->SetKey(1000, PixelToUnits(0, 0));
         p->SetKey(3000, PixelToUnits(96, 48));
       },
       {0, 1000, 3000, 4000},
       [](Expected& e, double t) {
         if (t <= 1000)
           e.Rect(0, 0, 32, 16, kBlue);
         else
           e.Rect(96, 48, 128, 64, kBlue);
       }},
      {"a child follows its parent's position, scale and turn",
       [](ANComposition* c) {
         ANObject* parent = AddRect(c, 0, 0, 16, 16, kGreen);
         ANObject* child = AddRect(c, 16, 16, 32, 24, kRed);
         ANTransform* pt = parent->GetTransform();
         pt->GetPosition()->SetKey(0, PixelToUnits(0, 0));
         pt->GetPosition()->SetKey(1000, PixelToUnits(32, 16));
         child->GetTransform()->SetParent(pt, 0);
         pt->GetScale()->SetKey(2000, ANPoint{1, 1});
         pt->GetScale()->SetKey(3000, ANPoint{2, 2});
       },
       {0, 1000, 3000},
       [](Expected& e, double t) {
         if (t == 0) {
           e.Rect(16, 16, 32, 24, kRed);
           e.Rect(0, 0, 16, 16, kGreen);
         } else if (t == 1000) {
           e.Rect(48, 32, 64, 40, kRed);
           e.Rect(32, 16, 48, 32, kGreen);
         } else {
           // Scaled about the parent's anchor, its top-left corner.
           e.Rect(64, 48, 96, 64, kRed);
           e.Rect(32, 16, 64, 48, kGreen);
         }
       }},
      {"sound and dummy objects draw nothing",
       [](ANComposition* c) {
         ANMediaSound sound(L"C:\\none.wav", 44100, 2, 44100);
         ANObject* s = sound.CreateObject();
         s->duration = 10000;
         c->AppendObject(s);
         c->AppendObject(new ANObjectDummy(ANPoint{0, 0}));
       },
       {0},
       [](Expected&, double) {}},
  };
  for (const Scene& s : scenes) {
    ANComposition* c = NewRenderedComposition(&f.project, kGrey);
    s.build(c);
    for (double t : s.times) {
      LImage frame;
      ASSERT_TRUE(f.Draw(c, t, &frame)) << s.what;
      Expected e(kGrey);
      s.expect(e, t);
      std::string where;
      // Straight colour rounds once more than the expected doubles: 1 off.
      EXPECT_LE(Difference(frame, e, {}, {}, &where), 1) << s.what << " at " << t << " ms, " << where;
      // The processor road draws these frames too, to the same tolerance.
      ASSERT_TRUE(ANCompositionRenderer::CanRasterFrame(c, t)) << s.what;
      LImage direct;
      ASSERT_TRUE(f.renderer.RenderFrame(f.never, c, t, kFrameW, kFrameH, &direct)) << s.what;
      EXPECT_LE(Difference(direct, e, {}, {}, &where), 1) << s.what << " at " << t << " ms, processor, " << where;
    }
  }
}

TEST_F(RendererTest, BackgroundKinds) {
  ASSERT_TRUE(gdiplus.Started());
  ANComposition* none = NewRenderedComposition(&f.project, kGrey, 3);
  AddRect(none, 16, 8, 48, 24, kRed);
  LImage frame;
  ASSERT_TRUE(f.Draw(none, 0, &frame));
  Expected transparent(Rgb{0, 0, 0}, 0.0);
  transparent.Rect(16, 8, 48, 24, kRed);
  EXPECT_EQ(Difference(frame, transparent), 0);
  // Both roads leave the frame straight where a translucent object lies over
  // nothing, and transparent elsewhere.
  AddRect(none, 32, 16, 96, 48, kBlue)->GetTransform()->GetOpacity()->track.value = 0.4;
  Expected under(Rgb{0, 0, 0}, 0.0);
  under.Rect(32, 16, 96, 48, kBlue, 0.4);  // appended behind the red one
  under.Rect(16, 8, 48, 24, kRed);
  ASSERT_TRUE(f.Draw(none, 0, &frame));
  EXPECT_LE(Difference(frame, under), 1);
  ASSERT_TRUE(ANCompositionRenderer::CanRasterFrame(none, 0));
  ASSERT_TRUE(f.renderer.RenderFrame(f.never, none, 0, kFrameW, kFrameH, &frame));
  EXPECT_LE(Difference(frame, under), 1);

  // A 3 x 2 picture tiled from the top-left corner.
  ANComposition* tiled = NewRenderedComposition(&f.project, kGrey, 2);
  LImage picture;
  ASSERT_TRUE(picture.Allocate(L_PIXEL_FORMAT_BGRA32, 3, 2));
  const uint32_t colours[6] = {0xFF0000FF, 0xFF00FF00, 0xFFFF0000, 0xFF808080, 0xFF102030, 0xFFFFFFFF};
  for (int i = 0; i < 6; ++i) memcpy(picture.GetBits() + (i / 3) * picture.stride0 + 4 * (i % 3), &colours[i], 4);
  ASSERT_TRUE(tiled->SetBackgroundImage(picture));
  ASSERT_TRUE(f.Draw(tiled, 0, &frame));
  int wrong = 0;
  for (int y = 0; y < kFrameH; ++y)
    for (int x = 0; x < kFrameW; ++x) wrong += FramePixelAt(frame, x, y) != colours[(y % 2) * 3 + x % 3];
  EXPECT_EQ(wrong, 0);

  // A gradient fills the whole frame, opaque.
  ANComposition* gradient = NewRenderedComposition(&f.project, kGrey, 1);
  gradient->backgroundGradient.ClearStops();
  gradient->backgroundGradient.AppendStop(ToColor(kRed), 0);
  gradient->backgroundGradient.AppendStop(ToColor(kBlue), 1);
  ASSERT_TRUE(f.Draw(gradient, 0, &frame));
  EXPECT_EQ(FramePixelAt(frame, 0, 0) >> 24, 255u);
  EXPECT_EQ(FramePixelAt(frame, kFrameW - 1, kFrameH - 1) >> 24, 255u);
  EXPECT_NE(FramePixelAt(frame, 0, 0), FramePixelAt(frame, kFrameW - 1, kFrameH - 1));
}

// The top rectangle (left half) blends by each mode over an opaque one
// covering the frame; the frame lies over the background colour.
TEST_F(RendererTest, AllTwelveBlendModes) {
  ASSERT_TRUE(gdiplus.Started());
  constexpr Rgb kTop{200, 100, 40}, kBottom{60, 150, 220}, kBack{10, 20, 30};
  const double top[3] = {kTop.b / 255.0, kTop.g / 255.0, kTop.r / 255.0};
  const double bottom[3] = {kBottom.b / 255.0, kBottom.g / 255.0, kBottom.r / 255.0};
  const double back[3] = {kBack.b / 255.0, kBack.g / 255.0, kBack.r / 255.0};
  const double luma = 0.2126 * top[2] + 0.7152 * top[1] + 0.0722 * top[0];
  using Channel = std::function<double(double, double)>;
  struct Case {
    int32_t mode;
    Channel left;     // over the bottom rectangle, by channel (top, bottom)
    double leftKeep;  // how much of the bottom stays for the stencils (else -1)
    double rightKeep;
  } cases[] = {
      {AN_BLEND_NORMAL, [](double t, double) { return t; }, -1, 1},
      {AN_BLEND_DISSOLVE, [](double t, double) { return t; }, -1, 1},
      {AN_BLEND_DANCING_DISSOLVE, [](double t, double) { return t; }, -1, 1},
      {AN_BLEND_DARKEN, [](double t, double b) { return std::min(t, b); }, -1, 1},
      {AN_BLEND_MULTIPLY, [](double t, double b) { return t * b; }, -1, 1},
      {AN_BLEND_LIGHTEN, [](double t, double b) { return std::max(t, b); }, -1, 1},
      {AN_BLEND_SCREEN, [](double t, double b) { return 1 - (1 - t) * (1 - b); }, -1, 1},
      {AN_BLEND_OVERLAY,
       [](double t, double b) { return b < 0.5 ? 2 * t * b : 1 - 2 * (1 - t) * (1 - b); }, -1, 1},
      {AN_BLEND_STENCIL_ALPHA, nullptr, 1, 0},
      {AN_BLEND_STENCIL_LUMA, nullptr, luma, 0},
      {AN_BLEND_SILHOUETTE_ALPHA, nullptr, 0, 1},
      {AN_BLEND_SILHOUETTE_LUMA, nullptr, 1 - luma, 1},
  };
  for (const Case& c : cases) {
    ANComposition* comp = NewRenderedComposition(&f.project, kBack);
    AddRect(comp, 0, 0, 64, 64, kTop)->blendMode = c.mode;
    AddRect(comp, 0, 0, 128, 64, kBottom);
    LImage frame;
    ASSERT_TRUE(f.Draw(comp, 0, &frame));
    Expected e(kBack);
    double left[4] = {0, 0, 0, 1}, right[4] = {0, 0, 0, 1};
    for (int i = 0; i < 3; ++i) {
      if (c.left)
        left[i] = c.left(top[i], bottom[i]);
      else
        left[i] = bottom[i] * c.leftKeep + back[i] * (1 - c.leftKeep);
      right[i] = bottom[i] * c.rightKeep + back[i] * (1 - c.rightKeep);
    }
    e.Set(0, 0, 64, 64, left);
    e.Set(64, 0, 128, 64, right);
    std::string where;
    // Integer kernels and a luma rounded to a byte: 2 off at most.
    EXPECT_LE(Difference(frame, e, {}, {}, &where), 2) << BlendModeText(c.mode) << " " << where;
  }
}

// A nested composition whose objects blend, inside a frame that blends
// itself: both compositings draw their objects on targets of their own, so
// the inner frame shows whole in the outer one. The inner background is not
// drawn (nested compositions never draw theirs), whatever its colour, so
// around the inner objects the outer frame shows through.
TEST_F(RendererTest, NestedBlendingInsideABlendingFrame) {
  ASSERT_TRUE(gdiplus.Started());
  constexpr Rgb kBlack{0, 0, 0}, kWhite{255, 255, 255};
  for (Rgb innerBack : {kBlack, kWhite, kGreen}) {
    ANComposition* inner = NewRenderedComposition(&f.project, innerBack);
    AddRect(inner, 0, 0, 64, 64, kBlue)->blendMode = AN_BLEND_LIGHTEN;
    AddRect(inner, 0, 32, 128, 64, kRed);
    ANComposition* outer = NewRenderedComposition(&f.project, kGrey);
    AddRect(outer, 0, 0, 16, 16, kGreen)->blendMode = AN_BLEND_MULTIPLY;
    ANObject* nested = inner->CreateObject();
    outer->AppendObject(nested);
    // The nested object blends too, at the bottom of the outer frame: over
    // nothing it shows as it is.
    for (int32_t mode : {AN_BLEND_NORMAL, AN_BLEND_SCREEN}) {
      nested->blendMode = mode;
      LImage frame;
      ASSERT_TRUE(f.Draw(outer, 0, &frame));
      Expected e(kGrey);
      e.Rect(0, 0, 16, 16, kGreen);
      // The inner frame maps to x 32..96, y 16..48 at half size: its red
      // band is the lower half, the blue square (lightened where it lies
      // over the red) the left half; the upper right shows the outer grey.
      e.Rect(32, 32, 96, 48, kRed);
      e.Rect(32, 16, 64, 32, kBlue);
      e.Rect(32, 32, 64, 48, Rgb{kRed.r, kBlue.g, kBlue.b});
      std::string where;
      EXPECT_LE(Difference(frame, e, {}, {}, &where), 1)
          << "inner background " << int(innerBack.r) << "," << int(innerBack.g) << " mode " << mode << " " << where;
    }
  }
}

// Answers "cancelled" from the given poll on, and from then on always.
class CancelFromPoll : public LNeverCancel {
 public:
  explicit CancelFromPoll(int poll) : left_(poll) {}
  bool IsCancelled() override { return --left_ < 0; }

 private:
  int left_;
};

// A frame cancelled half way is not finished: RenderFrame says so and the
// frame cache keeps nothing of it, so the next call draws the whole frame.
// Both roads: the processor's and the drawing target's (an outline).
TEST_F(RendererTest, CancelledFramesAreNeitherFinishedNorKept) {
  ASSERT_TRUE(gdiplus.Started());
  for (bool outlined : {false, true}) {
    ANComposition* c = NewRenderedComposition(&f.project, kGrey);
    for (int i = 0; i < 4; ++i) AddRect(c, 16 * i, 8, 16 * i + 12, 56, kRed);
    if (outlined) c->FirstObject()->GetStrokeWidth()->track.value = 0.01;
    ASSERT_EQ(ANCompositionRenderer::CanRasterFrame(c, 0), !outlined);
    ANProject project;
    ANCompositionRenderer whole(&project);
    LImage expected;
    ASSERT_TRUE(whole.RenderFrame(f.never, c, 0, kFrameW, kFrameH, &expected));

    f.renderer.Cache().fullFrameCaching = 1;
    CancelFromPoll cancel(2);
    LImage frame;
    EXPECT_FALSE(f.renderer.RenderFrame(cancel, c, 0, kFrameW, kFrameH, &frame)) << outlined;
    EXPECT_EQ(f.renderer.Cache().FirstFrame(), nullptr) << outlined;
    ASSERT_TRUE(f.renderer.RenderFrame(f.never, c, 0, kFrameW, kFrameH, &frame));
    ASSERT_EQ(frame.GetDataSize64(), expected.GetDataSize64());
    EXPECT_EQ(memcmp(frame.GetBits(), expected.GetBits(), size_t(expected.GetDataSize64())), 0) << outlined;
    // The whole frame is kept and handed back as it is.
    ASSERT_NE(f.renderer.Cache().FirstFrame(), nullptr);
    ASSERT_TRUE(f.renderer.RenderFrame(cancel, c, 0, kFrameW, kFrameH, &frame));
    EXPECT_EQ(memcmp(frame.GetBits(), expected.GetBits(), size_t(expected.GetDataSize64())), 0) << outlined;
    f.renderer.Cache().fullFrameCaching = 0;
    f.renderer.Invalidate(true);
  }
}

// A tiled picture stays under the objects when one of them blends, also with
// a black background colour.
TEST_F(RendererTest, TiledPictureStaysUnderBlendingObjects) {
  ASSERT_TRUE(gdiplus.Started());
  ANComposition* tiled = NewRenderedComposition(&f.project, Rgb{0, 0, 0}, 2);
  LImage picture;
  ASSERT_TRUE(picture.Allocate(L_PIXEL_FORMAT_BGRA32, 2, 2));
  picture.Fill(0xFF204060u);
  ASSERT_TRUE(tiled->SetBackgroundImage(picture));
  AddRect(tiled, 0, 0, 16, 16, kRed)->blendMode = AN_BLEND_MULTIPLY;
  LImage frame;
  ASSERT_TRUE(f.Draw(tiled, 0, &frame));
  EXPECT_EQ(FramePixelAt(frame, 100, 40), 0xFF204060u);
  // The objects are composited among themselves: over nothing the rectangle
  // shows as it is.
  EXPECT_EQ(FramePixelAt(frame, 8, 8), 0xFF000000u | uint32_t(kRed.r) << 16 | uint32_t(kRed.g) << 8 | kRed.b);
}

TEST_F(RendererTest, MasksThroughTheEffectLayer) {
  ASSERT_TRUE(gdiplus.Started());
  for (int jobs : {0, 1}) {
    ANComposition* c = NewRenderedComposition(&f.project, kGrey);
    ANObject* r = AddRect(c, 16, 8, 80, 40, kRed);
    // A mask over the rectangle's left half, in the object's own units.
    ANMask* mask = ANMask::CreateWithRectangle(L"Mask 1", LRectD{0, 0, 32 / kFrameUnit, 32 / kFrameUnit});
    ASSERT_NE(mask, nullptr);
    ANPropertyNode::AppendChild(mask, &r->GetMasks()->children);
    f.renderer.Cache().backgroundJobs = uint8_t(jobs);
    for (double t : {0.0, 1000.0}) {
      LImage frame;
      ASSERT_TRUE(f.Draw(c, t, &frame));
      Expected e(kGrey);
      e.Rect(16, 8, 48, 40, kRed);
      // With background jobs the first appearance is drawn at once.
      EXPECT_LE(Difference(frame, e, {48}, {}), 1) << "jobs " << jobs << " at " << t;
      f.renderer.Cache().CommitPending(c, int32_t(t), frame);
    }
    EXPECT_EQ(f.renderer.Cache().backgroundJobs, jobs);
  }
  f.renderer.Cache().backgroundJobs = 0;
}

// An effect whose settings cannot be made (here no effect factory is
// installed and the node has no parameters) builds no node of the chain.
TEST_F(RendererTest, EffectsWithoutSettingsLeaveTheLayerAsItIs) {
  ASSERT_TRUE(gdiplus.Started());
  ANComposition* c = NewRenderedComposition(&f.project, kGrey);
  ANObject* r = AddRect(c, 16, 8, 80, 40, kRed);
  ANEffect* effect = new ANEffect(21);
  effect->effectId = 1;  // Black and White
  ANPropertyNode::AppendChild(effect, &r->GetEffects()->children);
  LImage frame;
  ASSERT_TRUE(f.Draw(c, 0, &frame));
  // The chain passes the layer on: it shows without the effect.
  Expected e(kGrey);
  e.Rect(16, 8, 80, 40, kRed);
  EXPECT_LE(Difference(frame, e), 1);
}

TEST_F(RendererTest, NestedCompositionsScaledClippedAndTimed) {
  ASSERT_TRUE(gdiplus.Started());
  ANComposition* inner = NewRenderedComposition(&f.project, kGrey);
  ANObject* moving = AddRect(inner, 0, 0, 32, 32, kBlue);
  moving->GetTransform()->GetPosition()->SetKey(0, PixelToUnits(0, 0));
  moving->GetTransform()->GetPosition()->SetKey(1000, PixelToUnits(96, 32));
  AddRect(inner, -64, 16, 192, 48, kGreen);  // wider than the frame: clipped
  ANComposition* outer = NewRenderedComposition(&f.project, kGrey);
  ANObject* nested = inner->CreateObject();
  outer->AppendObject(nested);
  nested->speed = 2;
  // The nested composition (2:1) is drawn 1 unit wide: half the frame.
  for (double t : {0.0, 500.0, 800.0}) {
    LImage frame;
    ASSERT_TRUE(f.Draw(outer, t, &frame));
    Expected e(kGrey);
    // The inner frame maps to x 32..96, y 16..48 at half size.
    e.Rect(32, 24, 96, 40, kGreen);
    if (t == 0)
      e.Rect(32, 16, 48, 32, kBlue);
    else
      e.Rect(80, 32, 96, 48, kBlue);  // speed 2: inner time 1000 and later
    std::string where;
    EXPECT_LE(Difference(frame, e, {}, {}, &where), 1) << t << " " << where;
  }
}

TEST_F(RendererTest, NestedRenderLeavesTheModelAlone) {
  ASSERT_TRUE(gdiplus.Started());
  ANComposition* inner = NewRenderedComposition(&f.project, kGrey);
  ANObject* late = AddRect(inner, 0, 0, 64, 64, kBlue);
  late->start = 1001;
  late->inPoint = 7;
  late->duration = 2999;
  late->GetTransform()->GetPosition()->SetKey(333, PixelToUnits(0, 0));
  ANComposition* outer = NewRenderedComposition(&f.project, kGrey);
  ANObject* nested = inner->CreateObject();
  outer->AppendObject(nested);
  nested->speed = 3;
  LImage frame;
  ASSERT_TRUE(f.Draw(outer, 400, &frame));
  EXPECT_EQ(late->start, 1001);
  EXPECT_EQ(late->inPoint, 7);
  EXPECT_EQ(late->duration, 2999);
  EXPECT_EQ(late->speed, 1.0);
  EXPECT_EQ(late->GetTransform()->GetPosition()->track.keys->time, 333);
  EXPECT_EQ(nested->speed, 3.0);

  // Two renderers drawing the project at once give what one gives alone.
  LImage alone;
  ASSERT_TRUE(f.Draw(outer, 400, &alone));
  struct Job {
    ANComposition* comp = nullptr;
    LImage frames[20];
    bool ok = true;
    static DWORD WINAPI Run(void* p) {
      Job* job = static_cast<Job*>(p);
      Frames own;
      for (LImage& frame : job->frames) job->ok = job->ok && own.Draw(job->comp, 400, &frame);
      return 0;
    }
  } a, b;
  a.comp = b.comp = outer;
  HANDLE threads[2] = {CreateThread(nullptr, 0, Job::Run, &a, 0, nullptr),
                       CreateThread(nullptr, 0, Job::Run, &b, 0, nullptr)};
  WaitForMultipleObjects(2, threads, TRUE, INFINITE);
  CloseHandle(threads[0]);
  CloseHandle(threads[1]);
  ASSERT_TRUE(a.ok && b.ok);
  for (Job* job : {&a, &b})
    for (LImage& frame : job->frames) {
      ASSERT_EQ(frame.width, alone.width);
      EXPECT_EQ(memcmp(frame.GetBits(), alone.GetBits(), size_t(alone.stride0) * kFrameH), 0);
    }
  EXPECT_EQ(late->start, 1001);
}

TEST_F(RendererTest, CompositionInsideItselfIsRefused) {
  ASSERT_TRUE(gdiplus.Started());
  // A crafted project: a shows b, which shows a again; and c shows itself.
  ANComposition* a = NewRenderedComposition(&f.project, kGrey);
  ANComposition* b = NewRenderedComposition(&f.project, kGrey);
  ANComposition* c = NewRenderedComposition(&f.project, kGrey);
  a->AppendObject(new ANObjectComposition(b));
  AddRect(a, 0, 0, 16, 16, kRed);
  b->AppendObject(new ANObjectComposition(a));
  c->AppendObject(new ANObjectComposition(c));
  AddRect(c, 0, 0, 16, 16, kBlue);
  for (ANObject* o : {a->FirstObject(), b->FirstObject(), c->FirstObject()}) o->duration = 10000;
  LImage frame;
  ASSERT_TRUE(f.Draw(a, 0, &frame));
  Expected e(kGrey);
  e.Rect(0, 0, 16, 16, kRed);
  EXPECT_LE(Difference(frame, e), 1);
  ASSERT_TRUE(f.Draw(c, 0, &frame));
  Expected ec(kGrey);
  ec.Rect(0, 0, 16, 16, kBlue);
  EXPECT_LE(Difference(frame, ec), 1);

  // Parents that lead round in a loop: each object is placed by the links
  // up to the first repeat, and the frame ends.
  ANComposition* d = NewRenderedComposition(&f.project, kGrey);
  ANObject* p = AddRect(d, 0, 0, 16, 16, kRed);
  ANObject* q = AddRect(d, 32, 0, 48, 16, kBlue);
  p->GetTransform()->parent = q->GetTransform();
  q->GetTransform()->parent = p->GetTransform();
  ASSERT_TRUE(f.Draw(d, 0, &frame));
  LImage direct;
  ASSERT_TRUE(f.renderer.RenderFrame(f.never, d, 0, kFrameW, kFrameH, &direct));
}

// A 4 x 2 picture of eight distinct opaque colours, saved as a file.
constexpr uint32_t kFourByTwoColours[8] = {0xFF0000FF, 0xFF00FF00, 0xFFFF0000, 0xFF808080,
                                           0xFF102030, 0xFFFFFFFF, 0xFF000000, 0xFF405060};
bool SaveFourByTwoPicture(const std::wstring& path) {
  LImage picture;
  if (!picture.Allocate(L_PIXEL_FORMAT_BGRA32, 4, 2)) return false;
  for (int i = 0; i < 8; ++i)
    memcpy(picture.GetBits() + (i / 4) * picture.stride0 + 4 * (i % 4), &kFourByTwoColours[i], 4);
  return LImage::SaveFile(picture, path.c_str());
}

// A 4 x 2 picture file shown 1:1 in frame pixels with nearest sampling.
TEST_F(RendererTest, ImageObjectsAndVideoStandIn) {
  ASSERT_TRUE(gdiplus.Started());
  ktest::TempDir dir;
  const std::wstring path = dir.File(L"four.bmp");
  ASSERT_TRUE(SaveFourByTwoPicture(path));
  const uint32_t* colours = kFourByTwoColours;

  ANComposition* c = NewRenderedComposition(&f.project, kGrey);
  ANMediaImage item(path.c_str(), 4, 2);
  ANObject* image = item.CreateObject();
  c->AppendObject(image);
  // The media matrix makes the picture 4/1280 units wide, centred: scaled to
  // 8 frame pixels per picture pixel, its top-left corner at (32, 16).
  const double s = 8 * 1280 / kFrameUnit;
  ANTransform* t = image->GetTransform();
  t->GetScale()->track.value = ANPoint{s, s};
  t->GetPosition()->track.value = PixelToUnits(32 + 16, 16 + 8);
  LImage frame;
  ASSERT_TRUE(f.Draw(c, 0, &frame));
  for (int i = 0; i < 8; ++i) {
    // Sampled 2 pixels in from each cell's top-left corner, which holds the
    // cell also when sampling points sit half a picture pixel off centre.
    const int x = 32 + 8 * (i % 4) + 2, y = 16 + 8 * (i / 4) + 2;
    EXPECT_EQ(FramePixelAt(frame, x, y), colours[i]) << "pixel " << i;
  }
  // Turned a quarter: the matrix's diagonal is 0, yet the picture shows, in
  // the turned box (x 40..56, y 8..40) and with all its colours.
  t->GetRotation()->track.value = 90;
  ASSERT_TRUE(f.Draw(c, 0, &frame));
  int left = kFrameW, right = -1, top = kFrameH, bottom = -1, seen = 0;
  const uint32_t grey = 0xFF000000u | uint32_t(kGrey.r) << 16 | uint32_t(kGrey.g) << 8 | kGrey.b;
  for (int y = 0; y < kFrameH; ++y)
    for (int x = 0; x < kFrameW; ++x) {
      const uint32_t v = FramePixelAt(frame, x, y);
      if (v == grey) continue;
      left = std::min(left, x), right = std::max(right, x + 1);
      top = std::min(top, y), bottom = std::max(bottom, y + 1);
      for (int i = 0; i < 8; ++i)
        if (v == colours[i]) seen |= 1 << i;
    }
  EXPECT_EQ(seen, 255);
  EXPECT_NEAR(left, 40, 1);
  EXPECT_NEAR(right, 56, 1);
  EXPECT_NEAR(top, 8, 1);
  EXPECT_NEAR(bottom, 40, 1);
  // A picture scaled flat draws nothing and is not even read.
  t->GetRotation()->track.value = 0;
  t->GetScale()->track.value = ANPoint{0, s};
  f.renderer.Invalidate(true);
  ASSERT_TRUE(f.Draw(c, 0, &frame));
  EXPECT_EQ(Difference(frame, Expected(kGrey)), 0);
  EXPECT_EQ(f.renderer.Cache().FindImage(path.c_str(), 0), nullptr);

  // Video frames come from media input, which is not built: nothing drawn.
  ANComposition* v = NewRenderedComposition(&f.project, kGrey);
  ANMediaVideo video(L"C:\\clip.mp4", 64, 32, 10000);
  v->AppendObject(video.CreateObject());
  ASSERT_TRUE(f.Draw(v, 0, &frame));
  EXPECT_EQ(Difference(frame, Expected(kGrey)), 0);
}

// Scene A in small: circles of opacity 0.7 over a gradient, drawn on the
// processor and through the drawing target. Away from the circles' rims the
// two agree to rounding; on the rims they smooth differently (exact area
// coverage here; GDI+ under Wine fills paths without smoothing), so rim
// pixels are left out of the bound and the mean over all is held low.
TEST_F(RendererTest, ProcessorRoadAgreesWithTheDrawingTarget) {
  ASSERT_TRUE(gdiplus.Started());
  ANComposition* c = NewRenderedComposition(&f.project, kGrey, 1);
  c->backgroundGradient.ClearStops();
  c->backgroundGradient.AppendStop(ToColor(kBlue), 0);
  c->backgroundGradient.AppendStop(ToColor(Rgb{250, 200, 20}), 1);
  uint32_t seed = 7;
  auto next = [&seed] {
    seed = seed * 1664525u + 1013904223u;
    return (seed >> 8) / double(1 << 24);
  };
  struct Circle {
    double x, y, r;  // frame pixels
  };
  std::vector<Circle> circles;
  for (int i = 0; i < 30; ++i) {
    const double r = (4 + 12 * next()) / kFrameUnit;
    const ANPoint at{(next() - 0.5) * 2, next() - 0.5};
    ANObjectEllipse* e = new ANObjectEllipse(L"E", at);
    e->SetSize(2 * r, 2 * r);
    e->duration = 10000;
    e->GetTransform()->GetAnchor()->track.value = ANPoint{r, r};
    e->GetTransform()->GetOpacity()->track.value = 0.7;
    e->GetFillColor()->track.value = ANColor{next(), next(), next()};
    e->GetStrokeWidth()->track.value = 0;
    c->AppendObject(e);
    circles.push_back({(at.x + 1) * kFrameUnit, (at.y + 0.5) * kFrameUnit, r * kFrameUnit});
  }
  ASSERT_TRUE(ANCompositionRenderer::CanRasterFrame(c, 0));
  LImage target, direct;
  ASSERT_TRUE(f.Draw(c, 0, &target));
  ASSERT_TRUE(f.renderer.RenderFrame(f.never, c, 0, kFrameW, kFrameH, &direct));
  ASSERT_EQ(direct.width, kFrameW);
  double total = 0;
  int worst = 0;
  for (int y = 0; y < kFrameH; ++y)
    for (int x = 0; x < kFrameW; ++x) {
      bool rim = false;
      for (const Circle& k : circles)
        rim = rim || std::fabs(std::hypot(x + 0.5 - k.x, y + 0.5 - k.y) - k.r) < 1.5;
      for (int i = 0; i < 4; ++i) {
        const int d = std::abs(int(target.GetBits()[y * target.stride0 + 4 * x + i]) -
                               direct.GetBits()[y * direct.stride0 + 4 * x + i]);
        total += d;
        if (!rim) worst = std::max(worst, d);
      }
    }
  EXPECT_LE(worst, 2);
  EXPECT_LE(total / (kFrameW * kFrameH * 4), 4.0);

  // What goes the processor road, and what does not.
  struct Case {
    const char* what;
    std::function<void(ANObject*)> change;
    bool raster;
  } cases[] = {
      {"plain", [](ANObject*) {}, true},
      {"outline", [](ANObject* o) { o->GetStrokeWidth()->track.value = 0.01; }, false},
      {"blending", [](ANObject* o) { o->blendMode = AN_BLEND_MULTIPLY; }, false},
      {"eraser", [](ANObject* o) { o->AddEraserDot(ANPoint{0, 0}, 10); }, false},
      {"flipped", [](ANObject* o) { o->flipFlags = AN_FLIP_HORIZONTAL; }, false},
      {"hidden with an outline", [](ANObject* o) {
         o->GetStrokeWidth()->track.value = 0.01;
         o->flags |= AN_OBJECT_HIDDEN;
       }, true},
  };
  for (const Case& k : cases) {
    ANComposition* one = NewRenderedComposition(&f.project, kGrey);
    k.change(AddRect(one, 0, 0, 16, 16, kRed));
    EXPECT_EQ(ANCompositionRenderer::CanRasterFrame(one, 0), k.raster) << k.what;
  }
  ANComposition* picture = NewRenderedComposition(&f.project, kGrey, 2);
  EXPECT_FALSE(ANCompositionRenderer::CanRasterFrame(picture, 0));
}

int CountPixels(LImage& frame, uint32_t bgra) {
  int n = 0;
  for (int y = 0; y < kFrameH; ++y)
    for (int x = 0; x < kFrameW; ++x) n += FramePixelAt(frame, x, y) == bgra;
  return n;
}

uint32_t Opaque(Rgb c) { return 0xFF000000u | uint32_t(c.r) << 16 | uint32_t(c.g) << 8 | c.b; }

// Text fill kinds: 0 the text colour with its outline, 1 the gradient, 3 the
// outline alone, others nothing; texts ignore eraser dots.
TEST_F(RendererTest, TextFillKinds) {
  ASSERT_TRUE(gdiplus.Started());
  const ANTextOutlineBuilder previous = SetTextOutlineBuilder(BuildTextOutline);
  ANComposition* c = NewRenderedComposition(&f.project, kGrey);
  ANObjectText* text = new ANObjectText(L"T", PixelToUnits(8, 0));
  wcscpy(text->font.face, L"DejaVu Sans");
  text->font.size = 80;
  LRichText word;
  RichTextFromUtf8("HI", &word);
  ASSERT_TRUE(text->GetText()->track.value.Assign(word));
  text->GetTextColor()->track.value = ToColor(kRed);
  text->GetTextStrokeColor()->track.value = ToColor(kBlue);
  text->GetStrokeWidth()->track.value = 1;
  ANGradient green;
  green.ClearStops();
  green.AppendStop(ToColor(kGreen), 0);
  green.AppendStop(ToColor(kGreen), 1);
  text->GetFillGradient()->track.value = green;
  text->duration = 10000;
  text->AddEraserDot(ANPoint{0.2, 0.2}, 1000);
  c->AppendObject(text);
  struct Case {
    int32_t fill;
    bool red, green, blue;
  } cases[] = {{0, true, false, true}, {1, false, true, true}, {3, false, false, true}, {2, false, false, false}};
  for (const Case& k : cases) {
    text->fillKind = k.fill;
    LImage frame;
    ASSERT_TRUE(f.Draw(c, 0, &frame));
    EXPECT_EQ(CountPixels(frame, Opaque(kRed)) > 20, k.red) << k.fill;
    EXPECT_EQ(CountPixels(frame, Opaque(kGreen)) > 20, k.green) << k.fill;
    EXPECT_EQ(CountPixels(frame, Opaque(kBlue)) > 20, k.blue) << k.fill;
  }
  SetTextOutlineBuilder(previous);
}

// An eraser dot takes a hole out of a shape, and the shape's flip mirrors it
// about its anchor.
TEST_F(RendererTest, ShapeEraserAndFlip) {
  ASSERT_TRUE(gdiplus.Started());
  ANComposition* c = NewRenderedComposition(&f.project, kGrey);
  ANObject* r = AddRect(c, 32, 16, 96, 48, kRed);
  // A dot of radius 0.125 units (8 pixels) at the rectangle's centre.
  ASSERT_TRUE(r->AddEraserDot(ANPoint{0.5, 0.25}, 0.125 / 0.002));
  LImage frame;
  ASSERT_TRUE(f.Draw(c, 0, &frame));
  EXPECT_EQ(FramePixelAt(frame, 64, 32), Opaque(kGrey));
  EXPECT_EQ(FramePixelAt(frame, 40, 20), Opaque(kRed));
  EXPECT_FALSE(ANCompositionRenderer::CanRasterFrame(c, 0));

  ANComposition* d = NewRenderedComposition(&f.project, kGrey);
  ANObject* flipped = AddRect(d, 32, 16, 48, 24, kBlue);
  flipped->flipFlags = AN_FLIP_HORIZONTAL;
  // The anchor at the shape's origin: mirrored to the left of it.
  ASSERT_TRUE(f.Draw(d, 0, &frame));
  Expected e(kGrey);
  e.Rect(16, 16, 32, 24, kBlue);
  EXPECT_LE(Difference(frame, e), 1);
}

// Shape fill kinds: 0 the fill colour, 1 the fill gradient (green at the
// left, blue at the right), 3 the outline alone, others nothing; with an
// eraser dot the gradient keeps its hole. Both roads of RenderFrame agree.
TEST_F(RendererTest, ShapeFillKinds) {
  ASSERT_TRUE(gdiplus.Started());
  ANComposition* c = NewRenderedComposition(&f.project, kGrey);
  ANObjectRectangle* r = AddRect(c, 16, 16, 112, 48, kRed);
  ANGradient ramp;
  ramp.ClearStops();
  ramp.AppendStop(ToColor(kGreen), 0);
  ramp.AppendStop(ToColor(kBlue), 1);
  r->GetFillGradient()->track.value = ramp;
  struct Case {
    int32_t fill;
    uint32_t left, right;  // inside the shape, near its left and right ends
  } cases[] = {{0, Opaque(kRed), Opaque(kRed)},
               {1, Opaque(kGreen), Opaque(kBlue)},
               {3, Opaque(kGrey), Opaque(kGrey)},
               {2, Opaque(kGrey), Opaque(kGrey)}};
  for (const Case& k : cases) {
    r->fillKind = k.fill;
    for (bool viaRenderFrame : {false, true}) {
      LImage frame;
      if (viaRenderFrame)
        ASSERT_TRUE(f.renderer.RenderFrame(f.never, c, 0, kFrameW, kFrameH, &frame));
      else
        ASSERT_TRUE(f.Draw(c, 0, &frame));
      // A ramp over 96 pixels: 2 pixels in from either end is within 6 of
      // the end colours.
      const uint32_t left = FramePixelAt(frame, 18, 32), right = FramePixelAt(frame, 109, 32);
      for (int shift : {0, 8, 16, 24}) {
        EXPECT_NEAR(int(left >> shift & 0xFF), int(k.left >> shift & 0xFF), 6) << k.fill << " " << viaRenderFrame;
        EXPECT_NEAR(int(right >> shift & 0xFF), int(k.right >> shift & 0xFF), 6) << k.fill << " " << viaRenderFrame;
      }
    }
  }
  r->fillKind = 1;
  ASSERT_TRUE(r->AddEraserDot(ANPoint{0.75, 0.25}, 0.125 / 0.002));
  LImage frame;
  ASSERT_TRUE(f.Draw(c, 0, &frame));
  EXPECT_EQ(FramePixelAt(frame, 64, 32), Opaque(kGrey));
  EXPECT_NEAR(int(FramePixelAt(frame, 18, 32) >> 8 & 0xFF), kGreen.g, 6);
}

// An image object with the high-quality flag is drawn with high-quality
// bicubic sampling whatever the renderer's mode; without it the renderer's
// mode is used.
TEST_F(RendererTest, HighQualityImagesIgnoreTheRenderersMode) {
  ASSERT_TRUE(gdiplus.Started());
  ktest::TempDir dir;
  const std::wstring path = dir.File(L"ramp.bmp");
  ASSERT_TRUE(SaveFourByTwoPicture(path));
  ANComposition* c = NewRenderedComposition(&f.project, kGrey);
  ANMediaImage item(path.c_str(), 4, 2);
  ANObject* image = item.CreateObject();
  c->AppendObject(image);
  const double s = 8 * 1280 / kFrameUnit;
  image->GetTransform()->GetScale()->track.value = ANPoint{s, s};
  image->GetTransform()->GetPosition()->track.value = PixelToUnits(32 + 16, 16 + 8);
  auto draw = [&](int32_t mode, bool highQuality, LImage* frame) {
    f.renderer.interpolationMode = mode;
    image->highQuality = highQuality ? 1 : 0;
    return f.Draw(c, 0, frame);
  };
  LImage nearest, bicubic, flagged, flaggedBilinear, bilinear;
  ASSERT_TRUE(draw(AN_INTERPOLATION_NEAREST, false, &nearest));
  ASSERT_TRUE(draw(AN_INTERPOLATION_HIGH_QUALITY_BICUBIC, false, &bicubic));
  ASSERT_TRUE(draw(1, false, &bilinear));
  ASSERT_TRUE(draw(AN_INTERPOLATION_NEAREST, true, &flagged));
  ASSERT_TRUE(draw(1, true, &flaggedBilinear));
  const size_t bytes = size_t(nearest.GetDataSize64());
  EXPECT_NE(memcmp(nearest.GetBits(), bicubic.GetBits(), bytes), 0) << "the modes differ";
  EXPECT_EQ(memcmp(flagged.GetBits(), bicubic.GetBits(), bytes), 0);
  EXPECT_EQ(memcmp(flaggedBilinear.GetBits(), bicubic.GetBits(), bytes), 0);
  f.renderer.interpolationMode = AN_INTERPOLATION_NEAREST;
}

// The erased shape drawn by fill kind: a solid fill loses the dab's disc, an
// outline is stroked only outside it.
TEST_F(RendererTest, ErasedShapeObjectsByFillKind) {
  ASSERT_TRUE(gdiplus.Started());
  ANObjectRectangle shape(L"R", ANPoint{0, 0});
  ASSERT_TRUE(shape.AddEraserDot(ANPoint{16, 4}, 8 / 0.002));  // radius 8, on the top edge
  shape.GetStrokeWidth()->track.value = 4;
  LGraphicsPath square;
  square.AddRectangle(4, 4, 24, 24);
  const struct {
    int kind;
    uint32_t onDab, inside, farEdge;  // alpha at (16, 4), (10, 10), (4, 20)
  } cases[] = {
      {AN_FILL_SOLID, 0, 255, 255},
      {AN_FILL_OUTLINE, 0, 0, 255},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    ANRenderTarget target(AN_RENDER_GDIPLUS);
    LImageInfo header;
    header.Init(L_PIXEL_FORMAT_BGRA32, 32, 32);
    ASSERT_TRUE(target.BeginFrame(header));
    DrawErasedShapeObject(target, &shape, square, ANMatrix(), c.kind, RGB(255, 0, 0), RGB(0, 0, 255), 0, 1);
    LImage frame;
    ASSERT_TRUE(target.EndFrame(&frame));
    EXPECT_EQ(FramePixelAt(frame, 16, 4) >> 24, c.onDab);
    EXPECT_EQ(FramePixelAt(frame, 10, 10) >> 24, c.inside);
    EXPECT_EQ(FramePixelAt(frame, 4, 20) >> 24, c.farEdge);
  }
}

// While editing (background jobs on), an object whose masked layer is not
// current shows its previous layer at its new place until the job delivers.
TEST_F(RendererTest, MovedLayerShowsThePreviousResultUntilItsJobDelivers) {
  ASSERT_TRUE(gdiplus.Started());
  ANComposition* c = NewRenderedComposition(&f.project, kGrey);
  ANObject* r = AddRect(c, 16, 8, 48, 40, kRed);
  ANMask* mask = ANMask::CreateWithRectangle(L"Mask 1", LRectD{0, 0, 16 / kFrameUnit, 32 / kFrameUnit});
  ANPropertyNode::AppendChild(mask, &r->GetMasks()->children);
  ANFrameCache& cache = f.renderer.Cache();
  cache.backgroundJobs = 1;
  LImage frame;
  ASSERT_TRUE(f.Draw(c, 0, &frame));  // first appearance: drawn at once
  cache.CommitPending(c, 0, frame);
  EXPECT_EQ(cache.JobsStarted(), 0);
  // Moved 32 pixels right and the mask widened to the whole rectangle.
  r->GetTransform()->GetPosition()->track.value = PixelToUnits(48, 8);
  ANMaskList* masks = r->GetMasks();
  static_cast<ANMask*>(masks->children)->GetPath()->SetRectangle(0, 0, 32 / kFrameUnit, 32 / kFrameUnit);
  cache.MarkObjectRendersStale(r->objectId);
  ASSERT_TRUE(f.Draw(c, 0, &frame));
  Expected old(kGrey);
  old.Rect(48, 8, 64, 40, kRed);  // the old half-masked layer, moved
  EXPECT_LE(Difference(frame, old, {64}, {}), 1);
  cache.CommitPending(c, 0, frame);
  EXPECT_EQ(cache.JobsStarted(), 1);
  MSG msg;  // (joining would cancel the job)
  for (int i = 0; i < 2000 && cache.JobsFinished() == 0; ++i) {
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    Sleep(5);
  }
  ASSERT_EQ(cache.JobsFinished(), 1);
  ASSERT_TRUE(f.Draw(c, 0, &frame));
  Expected fresh(kGrey);
  fresh.Rect(48, 8, 80, 40, kRed);
  EXPECT_LE(Difference(frame, fresh), 1);
  cache.backgroundJobs = 0;
}

// The preview renderer and its cache take their interpolation and memory
// limits from the options' settings, read when they are made.
TEST(RendererSettings, InterpolationAndCacheLimitsFromTheSettings) {
  ktest::PrivateUserHive hive(L"KTestRendererSettings");
  ASSERT_TRUE(hive.IsActive());
  struct Case {
    const wchar_t* preview;  // null: the value is not stored
    const wchar_t* cache;
    const wchar_t* interpolation;
    int64_t previewMB, cacheMB;
    int32_t mode;
  } cases[] = {
      {nullptr, nullptr, nullptr, 1000, 1000, 0},
      {L"3", L"5", L"4", 3, 5, 4},
      {L"", L"", L"", 1000, 1000, 0},
      {L"0", L"7", L"2", 0, 7, 2},
  };
  for (const Case& c : cases) {
    DeleteSettingsSection(L"Settings");
    if (c.preview) { ASSERT_TRUE(WriteSetting(L"Settings", L"PreviewRAMLimit", c.preview)); }
    if (c.cache) { ASSERT_TRUE(WriteSetting(L"Settings", L"CacheRAMLimit", c.cache)); }
    if (c.interpolation) { ASSERT_TRUE(WriteSetting(L"Settings", L"InterpolationModePreview", c.interpolation)); }
    ANProject project;
    ANCompositionRenderer renderer(&project);
    int64_t preview = -1, cache = -1;
    ComputeCacheLimits(c.previewMB, c.cacheMB, GetTotalPhysicalMemory(), &preview, &cache);
    EXPECT_EQ(renderer.Cache().PreviewLimit(), preview) << c.previewMB;
    EXPECT_EQ(renderer.Cache().CacheLimit(), cache) << c.cacheMB;
    EXPECT_EQ(renderer.interpolationMode, c.mode);
  }
  DeleteSettingsSection(L"Settings");
}

TEST(NestedCompositionTime, MapsBySpeed) {
  struct Case {
    double local, speed;
    int32_t duration;
    double nested;
  } cases[] = {
      {500, 1, 10000, 500}, {500, 2, 10000, 1000}, {500, 0.5, 10000, 250},
      {1000, -1, 10000, 9000}, {1000, -2, 10000, 8000},
  };
  for (const Case& c : cases)
    EXPECT_DOUBLE_EQ(NestedCompositionTime(c.local, c.speed, c.duration), c.nested) << c.speed;
}

TEST(ComputeLayerBounds, ClampedToTheFrameWithRoomForFeather) {
  ANObjectRectangle r(L"R", ANPoint{0, 0});
  r.SetSize(1, 0.5);
  r.GetStrokeWidth()->track.value = 0;
  ANMatrix m;
  m.Scale(100, 100);
  m.Translate(-20, 10);
  int margin = -1;
  ANLayerRect rect = ComputeLayerBounds(&r, 0, m, 64, 64, &margin);
  EXPECT_EQ(margin, 0);
  EXPECT_EQ(rect.left, 0);
  EXPECT_EQ(rect.top, 10);
  EXPECT_EQ(rect.right, 64);
  EXPECT_NEAR(rect.bottom, 60, 1);  // the path's bounds pass through floats
  // Feather 1 on a 150-unit object: sigma 0.0075 x 2048, margin 2 x the box half width.
  ANMask* mask = ANMask::CreateWithRectangle(L"M", LRectD{0, 0, 1, 1});
  mask->GetFeather()->track.value = 1;
  ANPropertyNode::AppendChild(mask, &r.GetMasks()->children);
  ComputeLayerBounds(&r, 0, m, 64, 64, &margin);
  const double s = (100 + 50) * 0.00005 * 2048;
  EXPECT_EQ(margin, int(std::ceil(std::sqrt(4 * s * s + 1))));
  // Far outside the frame: empty.
  m.Translate(1000, 0);
  EXPECT_TRUE(ComputeLayerBounds(&r, 0, m, 64, 64, &margin).IsEmpty());
}

TEST(ReadObjectMatrix, SameAsTheModelsWithoutAddingProperties) {
  ANObjectRectangle parent(L"P", ANPoint{0.25, -0.5});
  ANObjectRectangle child(L"C", ANPoint{0.1, 0.2});
  parent.GetTransform()->GetRotation()->track.value = 30;
  parent.GetTransform()->GetScale()->track.value = ANPoint{2, 0.5};
  child.GetTransform()->GetAnchor()->track.value = ANPoint{0.05, 0.05};
  child.GetTransform()->SetParent(parent.GetTransform(), 0);
  ANMatrix ours, model;
  ReadObjectMatrix(&child, 0, &ours);
  ComposeObjectMatrix(child.GetTransform(), 0, &model);
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(ours.m[i], model.m[i], 1e-12) << i;
  // A bare transform stays bare.
  ANObjectDummy bare(ANPoint{0, 0});
  ANTransform* t = FindTransform(&bare);
  int before = 0, after = 0;
  for (ANNode* n = t ? t->children : nullptr; n; n = n->next) ++before;
  ReadObjectMatrix(&bare, 0, &ours);
  EXPECT_DOUBLE_EQ(ReadObjectOpacity(&bare, 0), 1.0);
  for (ANNode* n = t ? t->children : nullptr; n; n = n->next) ++after;
  EXPECT_EQ(before, after);
}

}  // namespace
