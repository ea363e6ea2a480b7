// Draws the toolkit's test scene into an off-screen surface over a BGRA32
// image and writes its pixels (rows top-down, B, G, R, A) to the file named
// by the one argument. check_scene.py holds the same geometry and checks the
// pixels against it.
#include <windows.h>
#include <objidl.h>
#include <gdiplus.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

#include "gen/LMatrix4F.h"
#include "image/LImage.h"
#include "ui/draw/LBrush.h"
#include "ui/draw/LDrawContext.h"
#include "ui/draw/LFontSpec.h"
#include "ui/draw/LGraphicsPath.h"
#include "ui/draw/LOffscreenSurface.h"
#include "ui/draw/LPenStyle.h"

namespace {

constexpr int kWidth = 420;
constexpr int kHeight = 300;

LPointF P(float x, float y) { return LPointF{x, y}; }

void Shapes(LDrawContext& c) {
  c.FillRectF(LBrush(RGB(220, 30, 30)), 12, 12, 60, 40);
  c.FillEllipse(LBrush(RGB(30, 60, 200)), 90, 12, 70, 44);
  c.FillRoundedRect(RGB(20, 140, 60), 176, 12, 72, 44, 12);
  c.FillTriangle(LBrush(RGB(140, 40, 160)), 264.0f, 56.0f, 304.0f, 12.0f, 344.0f, 56.0f);
  // A concave pentagon.
  const LPointF notch[5] = {P(360, 12), P(404, 12), P(404, 56), P(382, 36), P(360, 56)};
  LGraphicsPath polygon;
  polygon.AddLines(notch, 5);
  polygon.CloseFigure();
  c.FillPath(polygon, LBrush(RGB(200, 120, 0)));
}

void Strokes(LDrawContext& c) {
  const LBrush black(RGB(0, 0, 0));
  LPenStyle caps[3];
  caps[0].Init(0, 0, 0, 10.0f, 0);  // flat
  caps[1].Init(1, 1, 0, 10.0f, 0);  // square
  caps[2].Init(2, 2, 0, 10.0f, 0);  // round
  c.DrawLine(black, 20, 80, 100, 80, 8, &caps[0]);
  c.DrawLine(black, 20, 100, 100, 100, 8, &caps[1]);
  c.DrawLine(black, 20, 120, 100, 120, 8, &caps[2]);
  c.DrawLine(black, 116, 78, 150, 122, 6, &caps[2]);
  c.StrokeRectF(LBrush(RGB(0, 90, 160)), 170, 80, 60, 40, 4, nullptr);
}

void Gradients(LDrawContext& c) {
  std::unique_ptr<LBrush> linear(LBrush::LBrushLinearGradient(LColourAlpha{RGB(255, 0, 0), 255},
                                                              LColourAlpha{RGB(0, 0, 255), 255}, P(250, 76), P(390, 76),
                                                              0));
  c.FillRectF(*linear, 250, 76, 140, 48);
  std::unique_ptr<LBrush> radial(LBrush::LBrushRadialGradient(P(60, 190), P(40, 40), P(0, 0),
                                                              LColourAlpha{RGB(255, 255, 255), 255},
                                                              LColourAlpha{RGB(0, 100, 0), 255}));
  c.FillEllipse(*radial, 20, 150, 80, 80);
}

// A Bezier, a line to the start of half an ellipse, the half ellipse, and the
// closing line.
void BezierAndArc(LDrawContext& c) {
  LGraphicsPath path;
  path.AddBezier(P(120, 230), P(130, 150), P(170, 150), P(180, 200));
  path.AddEllipticArc(160, 190, 60, 40, 0, 180, 0);
  path.CloseFigure();
  c.FillPath(path, LBrush(RGB(0, 150, 150)));
}

// 'A' and 'g' of DejaVu Sans at an em of 48 pixels, unhinted, on the
// baseline y = 215.
bool Glyphs(LDrawContext& c) {
  HDC dc = CreateCompatibleDC(nullptr);
  HFONT font = CreateFontW(-48, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_TT_ONLY_PRECIS,
                           CLIP_DEFAULT_PRECIS, ANTIALIASED_QUALITY, DEFAULT_PITCH, L"DejaVu Sans");
  HGDIOBJ previous = SelectObject(dc, font);
  // Outlines are y-up; the matrix turns them the screen's way up.
  const MAT2 flip = {{0, 1}, {0, 0}, {0, 0}, {0, -1}};
  LGraphicsPath glyphs;
  const bool ok = AddGlyphOutline(dc, 'A', &glyphs, 240, 215, flip, GGO_NATIVE | GGO_UNHINTED) &&
                  AddGlyphOutline(dc, 'g', &glyphs, 290, 215, flip, GGO_NATIVE | GGO_UNHINTED);
  SelectObject(dc, previous);
  DeleteObject(font);
  DeleteDC(dc);
  c.FillPath(glyphs, LBrush(RGB(60, 60, 60)));
  return ok;
}

// A 16 x 16 picture of four quadrants, three times its size, turned 30
// degrees about its centre at (380, 195), at opacity 0.5.
bool TurnedImage(LDrawContext& c) {
  LImage picture;
  if (!picture.Allocate(L_PIXEL_FORMAT_BGRA32, 16, 16)) return false;
  const uint8_t quadrants[4][4] = {{0, 0, 255, 255}, {0, 200, 0, 255}, {255, 0, 0, 255}, {0, 0, 0, 255}};
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x)
      memcpy(picture.GetBits() + y * picture.stride0 + x * 4, quadrants[(y / 8) * 2 + x / 8], 4);
  const double turn = 30.0 * 3.14159265358979323846 / 180.0;
  LMatrix4F m;
  m.SetIdentity();
  m.m[0] = float(3 * std::cos(turn));
  m.m[1] = float(3 * std::sin(turn));
  m.m[4] = float(-3 * std::sin(turn));
  m.m[5] = float(3 * std::cos(turn));
  m.m[12] = 380;
  m.m[13] = 195;
  c.SetTransform(m);
  const bool ok = c.DrawImageBuffer(picture, -8, -8, 16, 16, 0.5f, L_INTERPOLATION_NEAREST);
  c.ResetTransform();
  return ok;
}

// A circle seen through a rectangular clip.
void Clipped(LDrawContext& c) {
  LGraphicsPath window;
  window.AddRectangle(20, 250, 60, 30);
  c.PushClip();
  c.IntersectClipPath(window);
  c.FillEllipse(LBrush(RGB(200, 0, 120)), 10, 240, 60, 60);
  c.PopClip();
}

// Text in DejaVu Sans: a run at 24 pixels, the outlines of "Ag" at 36 pixels
// through the context and at 30 pixels through a path, each from its layout
// box's top left corner.
void Text(LDrawContext& c) {
  LFontSpec spec;
  spec.Init(L_FONT_UNIT_PIXEL, L"DejaVu Sans", 24, 0, 1);
  c.SetFont(spec);
  c.DrawTextRun(L"Kestrova", 8, P(120, 250), LBrush(RGB(0, 0, 0)));
  spec.Init(L_FONT_UNIT_PIXEL, L"DejaVu Sans", 36, 0, 1);
  c.SetFont(spec);
  LStringFormat format;
  const LBrush fill(RGB(120, 0, 0));
  c.DrawTextOutlined(L"Ag", P(260, 248), format, nullptr, &fill, 0);
  // The same text's outlines made by the path holder at 30 pixels.
  LGraphicsPath outlines;
  spec.Init(L_FONT_UNIT_PIXEL, L"DejaVu Sans", 30, 0, 1);
  outlines.AddString(format, L"Ag", spec, P(330, 250));
  c.FillPath(outlines, LBrush(RGB(0, 0, 120)));
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: draw_scene OUTPUT.bgra\n");
    return 2;
  }
  Gdiplus::GdiplusStartupInput input;
  ULONG_PTR token = 0;
  if (Gdiplus::GdiplusStartup(&token, &input, nullptr) != Gdiplus::Ok) return 3;
  LImage image;
  if (!image.Allocate(L_PIXEL_FORMAT_BGRA32, kWidth, kHeight)) return 3;
  bool ok = true;
  {
    LOffscreenSurface surface(&image);
    if (!surface.IsValid()) return 3;
    LDrawContext& c = surface.Context();
    c.ClearAlpha(LColourAlpha{RGB(255, 255, 255), 255});
    Shapes(c);
    Strokes(c);
    Gradients(c);
    BezierAndArc(c);
    ok = Glyphs(c) && ok;
    ok = TurnedImage(c) && ok;
    Clipped(c);
    Text(c);
    ok = surface.Flush() && ok;
    // Every GDI+ call of the scene must have succeeded.
    if (c.GetLastStatus() != 0) {
      fprintf(stderr, "GDI+ status %d\n", c.GetLastStatus());
      ok = false;
    }
  }
  FILE* out = _wfopen(argv[1], L"wb");
  if (!out) return 4;
  for (int y = 0; y < kHeight; ++y) fwrite(image.GetBits() + y * image.stride0, 4, kWidth, out);
  fclose(out);
  Gdiplus::GdiplusShutdown(token);
  return ok ? 0 : 1;
}
