// The processor's drawing target against the GDI+ one, call by call: each
// row draws one call on both over the same opaque ground and compares.
// Tolerance: away from edges (pixels within two of a change of colour in
// the GDI+ frame) at most 2 per channel; over the whole frame a mean
// difference of at most 4.5 per channel, since GDI+ under Wine leaves edges
// unsmoothed (and flattens curves more coarsely) where the processor smooths
// them. Calls the processor hands to GDI+ come out exactly as GDI+ draws them.
#include "render/ANProcessorTarget.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>

#include "KTestSupport.h"
#include "gen/LCancelCheck.h"
#include "gen/LRichText.h"
#include "image/LImage.h"
#include "image/LImageConvert.h"
#include "model/ANKeyText.h"
#include "model/ANMatrix.h"
#include "model/ANModelHooks.h"
#include "model/ANObject.h"
#include "model/ANObjectText.h"
#include "model/ANProject.h"
#include "model/ANValueTypes.h"
#include "render/ANCompositionRenderer.h"
#include "render/ANRenderTarget.h"
#include "render/ANTextOutline.h"
#include "ui/draw/LDrawContext.h"
#include "ui/draw/LFontSpec.h"
#include "ui/draw/LGraphicsPath.h"
#include "ui/draw/LStringFormat.h"

namespace {

constexpr int kTargetW = 96, kTargetH = 64;

struct Comparison {
  int worstInside = 0;
  double mean = 0;
  int worst = 0;
};

Comparison Compare(LImage& gdiplus, LImage& processor) {
  Comparison c;
  auto at = [](LImage& f, int x, int y, int i) { return int(f.GetBits()[intptr_t(y) * f.stride0 + 4 * x + i]); };
  double total = 0;
  for (int y = 0; y < kTargetH; ++y)
    for (int x = 0; x < kTargetW; ++x) {
      bool edge = false;
      for (int dy = -2; dy <= 2; ++dy)
        for (int dx = -2; dx <= 2; ++dx) {
          const int nx = std::min(std::max(x + dx, 0), kTargetW - 1), ny = std::min(std::max(y + dy, 0), kTargetH - 1);
          for (int i = 0; i < 4; ++i) edge = edge || at(gdiplus, nx, ny, i) != at(gdiplus, x, y, i);
        }
      for (int i = 0; i < 4; ++i) {
        const int d = std::abs(at(gdiplus, x, y, i) - at(processor, x, y, i));
        total += d;
        c.worst = std::max(c.worst, d);
        if (!edge) c.worstInside = std::max(c.worstInside, d);
      }
    }
  c.mean = total / (kTargetW * kTargetH * 4);
  return c;
}

ANGradient TargetRamp(int type) {
  ANGradient g;
  g.ClearStops();
  g.AppendStop(ANColor{0.9, 0.1, 0.1}, 0);
  g.AppendStop(ANColor{0.1, 0.8, 0.2}, 0.6);
  g.AppendStop(ANColor{0.1, 0.1, 0.9}, 1);
  g.type = type;
  g.fromX = 0.1;
  g.fromY = 0.2;
  g.toX = 0.8;
  g.toY = 0.9;
  return g;
}

ANMatrix Turned(double degrees, double scale, double x, double y) {
  ANMatrix m;
  m.Scale(scale, scale);
  m.Rotate(degrees * 3.14159265358979 / 180);
  m.Translate(x, y);
  return m;
}

LPenStyle Pen(int32_t cap, int32_t join) {
  LPenStyle style;
  style.Init(cap, cap, join, 10.0f, L_DASH_SOLID);
  return style;
}

// A zigzag open line, so that joins and caps both show.
void Zigzag(LGraphicsPath* path) {
  const LPointF points[4] = {{10, 50}, {30, 12}, {50, 50}, {80, 20}};
  path->AddLines(points, 4);
}

class ProcessorTarget : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(gdiplus_.Started()); }
  bool Draw(int32_t method, const std::function<void(ANRenderTarget&)>& draw, LImage* out) {
    ANRenderTarget target(method);
    LImageInfo format;
    format.Init(L_PIXEL_FORMAT_BGRA32, kTargetW, kTargetH);
    if (!target.BeginFrame(format)) return false;
    target.Clear(LColourAlpha{RGB(240, 235, 220), 255});
    draw(target);
    return target.EndFrame(out);
  }
  ktest::GdiplusSession gdiplus_;
};

TEST_F(ProcessorTarget, EachCallAsGdiplusDrawsIt) {
  LImage picture;
  ASSERT_TRUE(picture.Allocate(L_PIXEL_FORMAT_BGRA32, 4, 3));
  for (int i = 0; i < 12; ++i) {
    const uint32_t c = 0xFF000000u | uint32_t(i * 20) << 16 | uint32_t(255 - i * 20) << 8 | uint32_t(i * 7);
    memcpy(picture.GetBits() + (i / 4) * picture.stride0 + 4 * (i % 4), &c, 4);
  }
  LImage picture24;  // the same picture in 24 bits, as BMP files load
  picture24.SetInfo(picture.Info());
  picture24.SetFormat(L_PIXEL_FORMAT_BGR24, 4, 3);
  ASSERT_TRUE(ConvertImage(picture, picture24));
  LGraphicsPath ellipse, rings, zigzag, box, text;
  ellipse.AddEllipseCentre(0, 0, 30, 18);
  rings.AddRectangle(10, 10, 50, 40);
  rings.AddRectangle(25, 20, 50, 30);  // alternate rule: the overlap is a hole
  Zigzag(&zigzag);
  box.AddRectangle(0, 0, 96, 64);
  LFontSpec font;
  wcscpy(font.face, L"DejaVu Sans");
  font.size = 30;
  font.unit = L_FONT_UNIT_PIXEL;
  text.AddString(LStringFormat(), L"Kg", font, LPointF{8, 8});
  const ANGradient linear = TargetRamp(AN_GRADIENT_TYPE_LINEAR), radial = TargetRamp(AN_GRADIENT_TYPE_RADIAL);
  ANClipRect inner;
  inner.x0 = 20;
  inner.y0 = 10;
  inner.x1 = 70;
  inner.y1 = 50;
  ANClipRect turned = inner;
  turned.matrix = Turned(20, 1, 10, 0);
  const ANMatrix none;

  struct Case {
    const char* what;
    std::function<void(ANRenderTarget&)> draw;
    bool gdiplusDraws;  // handed to GDI+: exact
  } cases[] = {
      {"solid fill, turned and translucent",
       [&](ANRenderTarget& t) {
         t.DrawShape(ellipse, Turned(30, 1, 48, 32), RGB(200, 40, 60), 0, LPenStyle(), 0.7, 0);
       },
       false},
      {"alternate rule", [&](ANRenderTarget& t) { t.DrawShape(rings, none, RGB(20, 90, 200), 0, LPenStyle(), 1, 0); },
       false},
      {"linear gradient fill",
       [&](ANRenderTarget& t) {
         t.DrawShapeGradient(ellipse, Turned(10, 1, 48, 32), linear, 0, LPenStyle(), ellipse.GetBounds(), 0.8, 0);
       },
       false},
      {"radial gradient fill",
       [&](ANRenderTarget& t) {
         t.DrawShapeGradient(ellipse, Turned(10, 1, 48, 32), radial, 0, LPenStyle(), ellipse.GetBounds(), 0.8, 0);
       },
       true},
      {"linear gradient background", [&](ANRenderTarget& t) { t.DrawBackgroundGradient(linear); }, false},
      {"radial gradient background", [&](ANRenderTarget& t) { t.DrawBackgroundGradient(radial); }, true},
      {"fill with its outline",
       [&](ANRenderTarget& t) {
         t.DrawShape(ellipse, Turned(0, 1, 48, 32), RGB(250, 200, 0), RGB(0, 0, 0), LPenStyle(), 1, 4);
       },
       false},
      {"stroke 3, flat caps, miter joins",
       [&](ANRenderTarget& t) { t.StrokeShape(zigzag, none, RGB(0, 0, 0), Pen(0, 0), 1, 3); }, false},
      {"stroke 8, round caps and joins",
       [&](ANRenderTarget& t) { t.StrokeShape(zigzag, none, RGB(30, 60, 200), Pen(2, 2), 0.8, 8); }, false},
      {"stroke 6, square caps, bevel joins, scaled",
       [&](ANRenderTarget& t) { t.StrokeShape(zigzag, Turned(0, 0.5, 24, 16), RGB(0, 120, 0), Pen(1, 1), 1, 12); },
       false},
      {"stroke of one pixel", [&](ANRenderTarget& t) { t.StrokeShape(zigzag, none, RGB(0, 0, 0), Pen(0, 0), 1, 1); },
       true},
      {"image, nearest, turned",
       [&](ANRenderTarget& t) { t.DrawImageWithMode(picture, Turned(25, 12, 30, 4), L_INTERPOLATION_NEAREST, 1); },
       false},
      {"image of 24 bits, nearest, turned",
       [&](ANRenderTarget& t) { t.DrawImageWithMode(picture24, Turned(-40, 9, 40, 20), L_INTERPOLATION_NEAREST, 1); },
       false},
      {"image, bilinear, turned",
       [&](ANRenderTarget& t) { t.DrawImageWithMode(picture, Turned(25, 12, 30, 4), L_INTERPOLATION_BILINEAR, 0.9); },
       true},
      {"image, bicubic, turned",
       [&](ANRenderTarget& t) { t.DrawImageWithMode(picture, Turned(25, 12, 30, 4), L_INTERPOLATION_BICUBIC, 1); },
       true},
      {"image on whole pixels",
       [&](ANRenderTarget& t) { t.DrawImageWithMode(picture, Turned(0, 1, 7, 9), L_INTERPOLATION_HQ_BICUBIC, 0.5); },
       false},
      {"clip rectangle",
       [&](ANRenderTarget& t) {
         t.PushClip(inner);
         t.DrawShape(box, none, RGB(90, 0, 90), 0, LPenStyle(), 1, 0);
         t.Clear(LColourAlpha{RGB(0, 200, 200), 128});
         t.PopClip();
       },
       false},
      {"turned clip rectangle",
       [&](ANRenderTarget& t) {
         t.PushClip(turned);
         t.DrawShape(box, none, RGB(90, 0, 90), 0, LPenStyle(), 1, 0);
         t.PopClip();
       },
       true},
      {"text outline, filled and stroked",
       [&](ANRenderTarget& t) { t.DrawShape(text, none, RGB(20, 20, 20), RGB(200, 0, 0), LPenStyle(), 1, 2); }, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    LImage expected, frame;
    ASSERT_TRUE(Draw(AN_RENDER_GDIPLUS, k.draw, &expected));
    ASSERT_TRUE(Draw(AN_RENDER_PROCESSOR, k.draw, &frame));
    ASSERT_EQ(frame.width, kTargetW);
    ASSERT_EQ(frame.height, kTargetH);
    const Comparison c = Compare(expected, frame);
    if (k.gdiplusDraws) {
      EXPECT_EQ(c.worst, 0);
    } else {
      EXPECT_LE(c.worstInside, 2);
      EXPECT_LE(c.mean, 4.5);
    }
  }
}

// The frame turns between premultiplied and straight colour as the roads
// alternate: a translucent ground, a processor fill, a GDI+ fill (a radial
// gradient) and a processor fill again come out as GDI+ draws them, each
// turn over pixels of alpha a rounding by up to 255 / a / 2 (here 2 per
// turn at the ground's alpha of 100).
TEST_F(ProcessorTarget, RoadsAlternateOverTranslucentPixels) {
  LGraphicsPath left, middle;
  left.AddRectangle(0, 0, 60, 64);
  middle.AddRectangle(30, 0, 40, 64);
  const ANGradient radial = TargetRamp(AN_GRADIENT_TYPE_RADIAL);
  auto draw = [&](ANRenderTarget& t) {
    t.Clear(LColourAlpha{RGB(10, 200, 30), 100});
    t.DrawShape(left, ANMatrix(), RGB(200, 10, 10), 0, LPenStyle(), 0.5, 0);
    t.DrawShapeGradient(middle, ANMatrix(), radial, 0, LPenStyle(), middle.GetBounds(), 0.6, 0);
    t.DrawShape(middle, ANMatrix(), RGB(0, 0, 250), 0, LPenStyle(), 0.3, 0);
  };
  LImage expected, frame;
  ASSERT_TRUE(Draw(AN_RENDER_GDIPLUS, draw, &expected));
  ASSERT_TRUE(Draw(AN_RENDER_PROCESSOR, draw, &frame));
  const Comparison c = Compare(expected, frame);
  EXPECT_LE(c.worstInside, 6);
}

// A frame of every kind the processor draws itself, through RenderFrame and
// through the GDI+ target, within the table's tolerance: a turned
// rectangle, a gradient ellipse, a turned picture, an outlined text and a
// nested composition in its clip. Shapes keep no outline here: GDI+ under
// Wine widens a pen given in composition units under the frame's scale into
// a blot over most of the frame, which the table above shows the processor
// matching where the pen is given in pixels.
TEST_F(ProcessorTarget, RenderFrameAgreesWithTheGdiplusTarget) {
  const ANTextOutlineBuilder previous = SetTextOutlineBuilder(BuildTextOutline);
  ktest::TempDir dir;
  LImage bands;
  ASSERT_TRUE(bands.Allocate(L_PIXEL_FORMAT_BGRA32, 8, 6));
  for (int i = 0; i < 48; ++i) {
    const uint32_t c = 0xFF000000u | uint32_t(i * 5) << 16 | uint32_t(250 - i * 5) << 8 | uint32_t((i % 8) * 30);
    memcpy(bands.GetBits() + (i / 8) * bands.stride0 + 4 * (i % 8), &c, 4);
  }
  const std::wstring file = dir.File(L"bands.bmp");
  ASSERT_TRUE(LImage::SaveFile(bands, file.c_str()));

  ANProject project;
  ANComposition* inner = new ANComposition(L"Inner", 10000, 1, 1, 30);
  inner->backgroundColor = ANColor{0.2, 0.2, 0.6};
  project.AppendItem(inner);
  ANComposition* c = new ANComposition(L"C", 10000, 3, 2, 30);  // 96 x 64: 64 pixels a unit
  c->backgroundKind = 1;
  c->backgroundGradient = TargetRamp(AN_GRADIENT_TYPE_LINEAR);
  project.AppendItem(c);
  ANMediaImage* item = new ANMediaImage(file.c_str(), 8, 6);
  project.AppendItem(item);
  auto keep = [](ANObject* o) {
    o->duration = 10000;
    return o;
  };
  ANObjectRectangle* r = new ANObjectRectangle(L"R", ANPoint{-0.6, -0.3});
  r->SetSize(0.4, 0.3);
  r->GetTransform()->GetRotation()->track.value = 20;
  r->GetFillColor()->track.value = ANColor{0.9, 0.6, 0.1};
  r->GetStrokeWidth()->track.value = 0;
  c->AppendObject(keep(r));
  ANObjectEllipse* e = new ANObjectEllipse(L"E", ANPoint{0.1, -0.4});
  e->SetSize(0.5, 0.35);
  e->fillKind = AN_SHAPE_FILL_GRADIENT;
  e->GetFillGradient()->track.value = TargetRamp(AN_GRADIENT_TYPE_LINEAR);
  e->GetStrokeWidth()->track.value = 0;
  e->GetTransform()->GetOpacity()->track.value = 0.8;
  c->AppendObject(keep(e));
  ANObject* picture = item->CreateObject();
  picture->GetTransform()->GetScale()->track.value = ANPoint{40, 40};  // 2 frame pixels a picture pixel
  picture->GetTransform()->GetRotation()->track.value = -15;
  picture->GetTransform()->GetPosition()->track.value = ANPoint{0.4, 0.15};
  c->AppendObject(keep(picture));
  ANObjectText* text = new ANObjectText(L"T", ANPoint{-0.7, 0.0});
  wcscpy(text->font.face, L"DejaVu Sans");
  text->font.size = 30;
  LRichText word;
  RichTextFromUtf8("Kg", &word);
  text->GetText()->track.value.Assign(word);
  text->GetStrokeWidth()->track.value = 0.5;
  c->AppendObject(keep(text));
  ANObject* nested = inner->CreateObject();
  nested->GetTransform()->GetScale()->track.value = ANPoint{0.4, 0.4};
  nested->GetTransform()->GetPosition()->track.value = ANPoint{0.5, -0.25};
  c->AppendObject(keep(nested));

  LNeverCancel never;
  ANCompositionRenderer renderer(&project);
  renderer.Cache().backgroundJobs = 0;
  LImage frame, expected;
  ASSERT_TRUE(renderer.RenderFrame(never, c, 0, kTargetW, kTargetH, &frame));
  ANRenderTarget target(AN_RENDER_GDIPLUS);
  LImageInfo header;
  header.Init(L_PIXEL_FORMAT_BGRA32, kTargetW, kTargetH);
  ASSERT_TRUE(target.BeginFrame(header));
  ANMatrix toFrame;
  toFrame.TransformCompositionToFrame(c->Aspect(), kTargetW, kTargetH);
  renderer.DrawCompositionFrame(never, target, c, 0, toFrame, 0, 1.0, kTargetW, kTargetH, false);
  ASSERT_TRUE(target.EndFrame(&expected));
  const Comparison k = Compare(expected, frame);
  EXPECT_LE(k.worstInside, 2);
  EXPECT_LE(k.mean, 4.5);
  SetTextOutlineBuilder(previous);
}

// An outline given in composition units is a band of its width in pixels
// around the shape, whatever the frame's scale: GDI+ under Wine widened such
// a pen into a blot over most of the frame.
TEST_F(ProcessorTarget, OutlinesKeepTheirWidthUnderTheFramesScale) {
  ANProject project;
  ANComposition* c = new ANComposition(L"C", 10000, 3, 2, 30);  // 64 pixels a unit
  c->backgroundColor = ANColor{0.2, 0.4, 0.6};
  project.AppendItem(c);
  ANObjectRectangle* r = new ANObjectRectangle(L"R", ANPoint{-0.5, -0.25});
  r->SetSize(0.5, 0.5);  // pixels 16 to 48 across, 16 to 48 down
  r->GetFillColor()->track.value = ANColor{1, 0.8, 0};
  r->GetStrokeColor()->track.value = ANColor{0, 0, 0};
  r->GetStrokeWidth()->track.value = 0.0625;  // 4 pixels, 2 each side of the edge
  r->duration = 10000;
  c->AppendObject(r);
  LNeverCancel never;
  ANCompositionRenderer renderer(&project);
  renderer.Cache().backgroundJobs = 0;
  LImage frame;
  ASSERT_TRUE(renderer.RenderFrame(never, c, 0, kTargetW, kTargetH, &frame));
  struct Case {
    int x, y;
    uint32_t rgb;
    const char* where;
  } cases[] = {
      {32, 32, 0xFFCC00, "inside"},
      {17, 32, 0x000000, "on the left edge"},
      {32, 47, 0x000000, "on the bottom edge"},
      {12, 32, 0x336699, "left of the band"},
      {70, 32, 0x336699, "far right"},
      {32, 55, 0x336699, "below the band"},
  };
  for (const Case& k : cases) {
    const uint8_t* p = frame.GetBits() + intptr_t(k.y) * frame.stride0 + 4 * k.x;
    EXPECT_EQ(uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0], k.rgb) << k.where;
  }
}

}  // namespace
