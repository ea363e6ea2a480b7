#include "render/ANRenderTarget.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "KGuardedHeap.h"
#include "KTestSupport.h"
#include "gen/LMatrix4F.h"
#include "image/LImage.h"
#include "model/ANMatrix.h"
#include "model/ANValueTypes.h"
#include "render/LGLContext.h"
#include "ui/draw/LBrush.h"
#include "ui/draw/LDrawContext.h"
#include "ui/draw/LGraphicsPath.h"

namespace {

TEST(RenderTargetHelpers, AlphaDabFlameAndOrtho) {
  struct AlphaCase {
    double opacity;
    int alpha;
  } alphas[] = {{0, 0}, {1, 255}, {0.5, 128}, {0.2, 51}, {0.498, 127}, {-1, 0}, {2, 255}, {std::nan(""), 0}};
  for (const AlphaCase& c : alphas) EXPECT_EQ(AlphaOfOpacity(c.opacity), c.alpha) << c.opacity;

  // Fully erased to 0.6 of the radius, fading to nothing at 0.7.
  struct DabCase {
    double fraction;
    int alpha;
  } dabs[] = {{0, 255}, {0.6, 255}, {0.64, 153}, {0.7, 0}, {0.69, 26}, {1, 0}, {3, 0}};
  for (const DabCase& c : dabs) EXPECT_EQ(EraserDabAlphaAt(c.fraction), c.alpha) << c.fraction;

  ANGradient flame;
  MakeFlameGradient(&flame);
  const struct {
    float position;
    uint32_t rgb;
  } stops[] = {{0, 0x1CA8FF}, {0.4f, 0xFFD900}, {0.52f, 0xFF8352}, {0.65f, 0xF73D0A}, {1, 0x020303}};
  ASSERT_EQ(flame.StopCount(), 5);
  const ANGradientColorStop* s = flame.stops;
  for (const auto& want : stops) {
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->position, want.position);
    // ToColorRef has red in the low byte.
    const uint32_t ref = s->color.ToColorRef();
    EXPECT_EQ((ref & 0xFF) << 16 | (ref & 0xFF00) | (ref >> 16 & 0xFF), want.rgb);
    s = s->next;
  }

  LMatrix4F ortho;
  ortho.SetOrtho(0, 100, 50, 0);
  const float want[16] = {0.02f, 0, 0, 0, 0, -0.04f, 0, 0, 0, 0, -1, 0, -1, 1, 0, 1};
  for (int i = 0; i < 16; ++i) EXPECT_FLOAT_EQ(ortho.m[i], want[i]) << i;
}

// Dabs read from a project file may hold anything: those that are not finite
// circles erase nothing, and none is drawn outside the image.
TEST(RenderTargetHelpers, EraserDabsOfAnyValue) {
  LImage shape;
  ASSERT_TRUE(shape.Allocate(L_PIXEL_FORMAT_BGRA32, 16, 8));
  const double inf = HUGE_VAL, nan = std::nan("");
  const ANPoint centres[] = {{nan, 4}, {8, inf}, {4, 4}, {-1e300, 1e300}, {1e9, 4}, {8, 4}, {8, 4}};
  const float radii[] = {3, 3, static_cast<float>(nan), 1e30f, 5, -2, 2};
  for (int y = 0; y < 8; ++y) memset(shape.GetBits() + y * shape.stride0, 255, 16 * 4);
  ANEraserDabs dabs;
  dabs.centres = centres;
  dabs.count = 7;
  dabs.radii = radii;
  dabs.radiusCount = 7;
  ASSERT_TRUE(EraseDabs(&shape, dabs, ANMatrix()));
  // Only the last dab erases: within 1.2 of (8, 4).
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 16; ++x) {
      const bool inside = std::hypot(x + 0.5 - 8, y + 0.5 - 4) < 1.2;
      EXPECT_EQ(shape.GetBits()[y * shape.stride0 + 4 * x + 3], inside ? 0 : 255) << x << ", " << y;
    }
  ANMatrix flat;
  flat.m[0] = flat.m[5] = 0;
  EXPECT_TRUE(EraseDabs(&shape, dabs, flat));
  LImage none;
  EXPECT_FALSE(EraseDabs(&none, dabs, ANMatrix()));
}

TEST(RenderTarget, OtherMethodsDoNothing) {
  for (int32_t method : {0, 1, 5, -1}) {
    ANRenderTarget t(method);
    EXPECT_EQ(t.GetMethod(), method);
    LImageInfo format;
    format.Init(L_PIXEL_FORMAT_BGRA32, 8, 8);
    EXPECT_FALSE(t.BeginFrame(format));
    EXPECT_EQ(t.GetWidth(), 0);
    EXPECT_EQ(t.GetHeight(), 0);
    EXPECT_FALSE(t.PushClip(ANClipRect()));
    EXPECT_EQ(t.GetClipDepth(), 0);
    LImage scratch;
    EXPECT_EQ(t.BeginScratch(&scratch, ANMatrix()), nullptr);
    LImage out;
    EXPECT_FALSE(t.EndFrame(&out));
    EXPECT_FALSE(out.IsValid());
  }
}

class RenderSurface : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(gdiplus_.Started()); }
  ktest::GdiplusSession gdiplus_;
};

TEST_F(RenderSurface, BeginFinishAndTheContextBetweenFrames) {
  ANRenderSurface s;
  EXPECT_FALSE(s.IsDrawing());
  EXPECT_NE(s.Context().Graphics(), nullptr);  // a small stand-in surface
  LImageInfo format;
  format.Init(L_PIXEL_FORMAT_BGRA32, 5, 3);
  ASSERT_TRUE(s.Begin(format));
  EXPECT_EQ(s.width, 5);
  EXPECT_EQ(s.height, 3);
  s.Context().ClearAlpha(LColourAlpha{RGB(1, 2, 3), 200});
  LImage copy;
  ASSERT_TRUE(s.CopyFormat(&copy));
  EXPECT_EQ(copy.width, 5);
  EXPECT_EQ(copy.GetBits()[3], 0);
  LImage out;
  ASSERT_TRUE(s.Finish(&out));
  ASSERT_EQ(out.width, 5);
  ASSERT_EQ(out.height, 3);
  const uint8_t* p = out.GetBits() + out.stride0 * 2 + 4 * 4;
  EXPECT_EQ(p[0], 3);
  EXPECT_EQ(p[2], 1);
  EXPECT_EQ(p[3], 200);
  EXPECT_FALSE(s.Finish(&out));  // nothing left to hand over
}

// Frames of one size and format are drawn into the same pixels and handed
// into the same out pixels, yet each starts transparent and without the
// transform or clip of the frame before; the frame handed out is the
// caller's, untouched by the next one. A new size or format is still drawn.
TEST_F(RenderSurface, FramesOfOneSizeReuseThePixelsAndStartAfresh) {
  // Freed blocks are kept from reuse here, so a new block has a new address.
  ktest::GuardedHeapScope heap;
  ANRenderSurface s;
  LImageInfo format;
  format.Init(L_PIXEL_FORMAT_BGRA32, 6, 4);
  LGraphicsPath all, left;
  all.AddRectangle(-10, -10, 30, 30);
  left.AddRectangle(0, 0, 2, 4);
  LBrush red(RGB(255, 0, 0)), blue(RGB(0, 0, 255));
  // The pixel as 0xBBRRAA.
  const auto at = [](LImage& image, int x, int y) {
    const uint8_t* p = image.GetBits() + y * image.stride0 + 4 * x;
    return uint32_t(p[0]) << 16 | uint32_t(p[2]) << 8 | p[3];
  };
  ASSERT_TRUE(s.Begin(format));
  s.Context().FillPath(all, red);
  // Were these kept into the next frame, it would show nothing (the shift)
  // or only the left third (the clip).
  s.Context().IntersectClipPath(left);
  s.Context().Translate(40, 0);
  LImage first, out;
  ASSERT_TRUE(s.Finish(&first));
  const uint8_t* pixels = s.Image().GetBits();

  for (int frame = 0; frame < 2; ++frame) {
    SCOPED_TRACE(frame);
    ASSERT_TRUE(s.Begin(format));
    EXPECT_EQ(s.Image().GetBits(), pixels);
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 6; ++x) ASSERT_EQ(at(s.Image(), x, y), 0u) << x << ", " << y;
    s.Context().FillPath(all, blue);
    const uint8_t* handed = out.GetBits();
    ASSERT_TRUE(s.Finish(&out));
    EXPECT_FALSE(s.IsDrawing());
    if (frame > 0) {
      EXPECT_EQ(out.GetBits(), handed);
    }
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 6; ++x) ASSERT_EQ(at(out, x, y), 0xFF00FFu) << x << ", " << y;
  }
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 6; ++x) ASSERT_EQ(at(first, x, y), 0x00FFFFu) << x << ", " << y;

  struct Other {
    int format, width, height;
  } others[] = {{L_PIXEL_FORMAT_BGRA32, 3, 2}, {L_PIXEL_FORMAT_BGR24, 3, 2}, {L_PIXEL_FORMAT_BGRA32, 6, 4}};
  for (const Other& o : others) {
    format.Init(o.format, o.width, o.height);
    ASSERT_TRUE(s.Begin(format)) << o.format << " " << o.width;
    s.Context().FillPath(all, blue);
    ASSERT_TRUE(s.Finish(&out));
    ASSERT_EQ(out.format, o.format);
    ASSERT_EQ(out.width, o.width);
    ASSERT_EQ(out.height, o.height);
    const uint8_t* p = out.GetBits() + (o.height - 1) * out.stride0 + (o.width - 1) * (o.format ? 3 : 4);
    EXPECT_EQ(p[0], 255) << o.format << " " << o.width;
    EXPECT_EQ(p[2], 0);
  }
}

// Both back ends, each frame on a white ground of 64 x 48.
class RenderTargetMethod : public ::testing::TestWithParam<int32_t> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(gdiplus_.Started());
    target_ = new ANRenderTarget(GetParam());
    // The test display has Mesa: OpenGL must be taken where asked.
    ASSERT_EQ(target_->GetMethod(), GetParam());
    LImageInfo format;
    format.Init(L_PIXEL_FORMAT_BGRA32, 64, 48);
    ASSERT_TRUE(target_->BeginFrame(format));
    EXPECT_EQ(target_->GetWidth(), 64);
    EXPECT_EQ(target_->GetHeight(), 48);
    target_->Clear(LColourAlpha{RGB(255, 255, 255), 255});
    all_.AddRectangle(0, 0, 64, 48);
  }
  void TearDown() override { delete target_; }

  void Finish() {
    ASSERT_TRUE(target_->EndFrame(&frame_));
    ASSERT_EQ(frame_.width, 64);
    ASSERT_EQ(frame_.height, 48);
  }
  // The pixel as 0xRRGGBB (opaque frames).
  uint32_t At(int x, int y) {
    const uint8_t* p = frame_.GetBits() + y * frame_.stride0 + 4 * x;
    return uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
  }
  void Fill(COLORREF colour) { target_->DrawShape(all_, ANMatrix(), colour, 0, LPenStyle(), 1.0, 0); }

  ktest::GdiplusSession gdiplus_;
  ANRenderTarget* target_ = nullptr;
  LGraphicsPath all_;
  LImage frame_;
};

ANClipRect Clip(double x0, double y0, double x1, double y1) {
  ANClipRect c;
  c.x0 = x0;
  c.y0 = y0;
  c.x1 = x1;
  c.y1 = y1;
  return c;
}

TEST_P(RenderTargetMethod, ClippedFillsStayInsideTheirRectangles) {
  target_->PopClip();  // nothing to pop
  ASSERT_TRUE(target_->PushClip(Clip(0, 0, 20, 20)));
  ASSERT_TRUE(target_->PushClip(Clip(30, 0, 50, 20)));
  Fill(RGB(255, 0, 0));  // two rectangles apart: nowhere
  target_->PopClip();
  Fill(RGB(0, 0, 255));  // the first alone
  target_->PopClip();
  Finish();
  struct Case {
    int x, y;
    uint32_t rgb;
  } cases[] = {{10, 10, 0x0000FF}, {19, 19, 0x0000FF}, {20, 10, 0xFFFFFF}, {40, 10, 0xFFFFFF}, {10, 30, 0xFFFFFF}};
  for (const Case& c : cases) EXPECT_EQ(At(c.x, c.y), c.rgb) << c.x << ", " << c.y;
}

// A stroke kept outside a shape leaves the clip rectangles in force for what
// is drawn after it.
TEST_P(RenderTargetMethod, StrokeOutsideKeepsTheClipRectangles) {
  ASSERT_TRUE(target_->PushClip(Clip(0, 0, 32, 24)));
  LGraphicsPath box;
  box.AddRectangle(8, 8, 8, 8);
  target_->StrokeOutside(box, box, ANMatrix(), RGB(0, 0, 0), LPenStyle(), 1.0, 4);
  Fill(RGB(255, 0, 0));
  target_->PopClip();
  Finish();
  EXPECT_EQ(At(20, 20), 0xFF0000u);
  EXPECT_EQ(At(40, 30), 0xFFFFFFu) << "drawn outside the clip rectangle";
  EXPECT_EQ(At(60, 4), 0xFFFFFFu) << "drawn outside the clip rectangle";
}

TEST_P(RenderTargetMethod, NestedClipsBeyondTheStencilLimit) {
  for (int i = 0; i < 300; ++i) ASSERT_TRUE(target_->PushClip(Clip(10, 10, 40, 30)));
  Fill(RGB(0, 0, 255));
  while (target_->GetClipDepth() > 0) target_->PopClip();
  LGraphicsPath corner;
  corner.AddRectangle(50, 0, 14, 10);
  target_->DrawShape(corner, ANMatrix(), RGB(0, 255, 0), 0, LPenStyle(), 1.0, 0);
  Finish();
  EXPECT_EQ(At(20, 20), 0x0000FFu);
  EXPECT_EQ(At(5, 5), 0xFFFFFFu);
  EXPECT_EQ(At(45, 20), 0xFFFFFFu);
  EXPECT_EQ(At(55, 5), 0x00FF00u) << "clipping ends with the last pop";
}

// An eraser dab of radius 10 removes the shape fully within 6, partly
// between 6 and 7, and not beyond 7.
TEST_P(RenderTargetMethod, EraserDabOfRadiusTen) {
  LGraphicsPath rect;
  rect.AddRectangle(0, 0, 40, 40);
  const ANPoint centre{20, 20};
  const float radius = 10;
  ANEraserDabs dabs;
  dabs.centres = &centre;
  dabs.count = 1;
  dabs.radii = &radius;
  dabs.radiusCount = 1;
  ANMatrix at;
  at.Translate(4.5, 3.5);  // the dab's centre on (24.5, 23.5), a pixel centre
  target_->DrawErasedShape(rect, dabs, at, RGB(255, 0, 0), 0, LPenStyle(), 1.0, 0);
  Finish();
  for (int d = 0; d <= 9; ++d) {
    const uint32_t rgb = At(24 + d, 23);
    const int green = rgb >> 8 & 0xFF;
    SCOPED_TRACE(testing::Message() << "distance " << d);
    if (d < 6) {
      EXPECT_EQ(rgb, 0xFFFFFFu);
    } else if (d > 7) {
      EXPECT_EQ(rgb, 0xFF0000u);
    }
    if (d == 6) {
      EXPECT_EQ(green, 255);  // 0.6 of the radius: still fully erased
    }
    if (d == 7) {
      EXPECT_EQ(green, 0);  // 0.7: untouched
    }
  }
  // Halfway between: half erased.
  EXPECT_NEAR(EraserDabAlphaAt(6.5 / 10), 128, 1);
}

TEST_P(RenderTargetMethod, ImagesWithoutSmoothingTakeTheNearestPixel) {
  LImage picture;
  ASSERT_TRUE(picture.Allocate(L_PIXEL_FORMAT_BGRA32, 2, 1));
  const uint8_t pixels[8] = {0, 0, 0, 255, 255, 0, 0, 255};  // black, blue
  memcpy(picture.GetBits(), pixels, 8);
  ANMatrix m;
  m.Scale(8, 8);
  m.Translate(3, 5);
  target_->DrawImage(picture, m, false, 1.0);
  Finish();
  for (int x = 3; x < 19; ++x)
    for (int y = 5; y < 13; ++y) EXPECT_EQ(At(x, y), x < 11 ? 0x000000u : 0x0000FFu) << x << ", " << y;
  EXPECT_EQ(At(2, 8), 0xFFFFFFu);
  EXPECT_EQ(At(19, 8), 0xFFFFFFu);
  EXPECT_EQ(At(10, 13), 0xFFFFFFu);
}

// With smoothing a black and a blue pixel scaled 8 times become a ramp, not
// two blocks. Stated tolerance between the methods: half a source pixel (4
// frame pixels) for where the ramp crosses half blue; the OpenGL ramp runs
// between the two pixel centres, GDI+ under Wine samples half a source pixel
// to the left.
TEST_P(RenderTargetMethod, SmoothedImagesBlendBetweenPixels) {
  LImage picture;
  ASSERT_TRUE(picture.Allocate(L_PIXEL_FORMAT_BGRA32, 2, 1));
  const uint8_t pixels[8] = {0, 0, 0, 255, 255, 0, 0, 255};  // black, blue
  memcpy(picture.GetBits(), pixels, 8);
  ANMatrix m;
  m.Scale(8, 8);
  m.Translate(3, 5);
  target_->DrawImage(picture, m, true, 1.0);
  Finish();
  int between = 0, previous = -1;
  double crossing = -1;
  for (int x = 5; x <= 16; ++x) {
    const int blue = At(x, 9) & 0xFF;
    EXPECT_EQ(At(x, 9) >> 8, 0u) << x;
    EXPECT_GE(blue, previous) << x;
    if (blue > 8 && blue < 247) ++between;
    if (previous >= 0 && previous < 128 && blue >= 128) crossing = x - 1 + (128.0 - previous) / (blue - previous);
    previous = blue;
  }
  EXPECT_GE(between, 4) << "no ramp: the image was not smoothed";
  // Midway between the pixel centres (7.5 and 15.5) the pixel whose centre is 11.5.
  EXPECT_NEAR(crossing + 0.5, 11.5, 4.0);
  if (GetParam() == AN_RENDER_OPENGL) {
    for (int x = 7; x < 15; ++x) EXPECT_NEAR(At(x, 9) & 0xFF, ((x + 0.5 - 3) / 8 - 0.5) * 255, 4) << x;
  }
}

TEST_P(RenderTargetMethod, ScratchDrawingOnlyInOpenGL) {
  LImage scratch;
  LDrawContext* context = target_->BeginScratch(&scratch, ANMatrix());
  if (GetParam() != AN_RENDER_OPENGL) {
    EXPECT_EQ(context, nullptr);
    EXPECT_FALSE(target_->EndScratch(&scratch));
    Finish();
    return;
  }
  ASSERT_NE(context, nullptr);
  context->FillRectColour(RGB(0, 128, 0), 4, 4, 10, 10);
  ASSERT_TRUE(target_->EndScratch(&scratch));
  Finish();
  EXPECT_EQ(At(8, 8), 0x008000u);
  EXPECT_EQ(At(20, 20), 0xFFFFFFu);
}

INSTANTIATE_TEST_SUITE_P(Methods, RenderTargetMethod,
                         ::testing::Values(AN_RENDER_GDIPLUS, AN_RENDER_OPENGL, AN_RENDER_PROCESSOR),
                         [](const ::testing::TestParamInfo<int32_t>& info) {
                           return info.param == AN_RENDER_GDIPLUS  ? std::string("GdiPlus")
                                  : info.param == AN_RENDER_OPENGL ? std::string("OpenGL")
                                                                   : std::string("Processor");
                         });

}  // namespace
