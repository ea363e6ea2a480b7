// Draws the drawing target's test frames for checks by outside tools: every
// frame once through each rendering method named on the command line, each
// written as OUT/METHOD-NAME.pam (straight BGRA turned into RGB_ALPHA rows,
// top first). It prints "method ASKED USED" for each method (USED is the
// method the target draws with after its fallback) and "frame METHOD NAME"
// for every frame written.
//
// With --log FOLDER first the program's log goes into that folder.
//
//   render_frames OUT [--log FOLDER] METHOD...
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>

#include "gen/LLog.h"
#include "gen/LRichText.h"
#include "image/LImage.h"
#include "model/ANMatrix.h"
#include "model/ANObjectText.h"
#include "model/ANValueTypes.h"
#include "render/ANRenderTarget.h"
#include "render/ANTextOutline.h"
#include "ui/draw/LGraphicsPath.h"

#include <objidl.h>
#include <gdiplus.h>

namespace {

// The frame size shared by every drawing. The "clips" frame also has 96 and 64 written out as the
// far corner of its last clip, so they must change together.
constexpr int W = 96;
constexpr int H = 64;

// Reorders each pixel from B, G, R, A to R, G, B, A and leaves out any row padding by stepping
// through the stride. The result of fclose counts too, because buffered bytes may fail to reach
// the disk only then.
bool WritePam(const wchar_t* path, LImage& image) {
  FILE* f = _wfopen(path, L"wb");
  if (!f) return false;
  fprintf(f, "P7\nWIDTH %d\nHEIGHT %d\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n", image.width, image.height);
  for (int y = 0; y < image.height; ++y) {
    const uint8_t* p = image.GetBits() + intptr_t(y) * image.stride0;
    for (int x = 0; x < image.width; ++x, p += 4) {
      const uint8_t rgba[4] = {p[2], p[1], p[0], p[3]};
      fwrite(rgba, 1, 4, f);
    }
  }
  return fclose(f) == 0;
}

ANMatrix Translation(double dx, double dy) {
  ANMatrix m;
  m.Translate(dx, dy);
  return m;
}

void Background(ANRenderTarget& t) { t.Clear(LColourAlpha{RGB(255, 255, 255), 255}); }

// A 6 x 4 picture of distinct opaque colours, a half-transparent last row.
void MakePicture(LImage* image) {
  // No channel wraps: blue ends at 200, green at 180 and red falls from 200 to 50. The last row
  // keeps its full colour values beside an alpha of 128, so the picture is straight, not
  // premultiplied.
  image->Allocate(L_PIXEL_FORMAT_BGRA32, 6, 4);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 6; ++x) {
      uint8_t* p = image->GetBits() + y * image->stride0 + 4 * x;
      p[0] = static_cast<uint8_t>(40 * x);
      p[1] = static_cast<uint8_t>(60 * y);
      p[2] = static_cast<uint8_t>(200 - 30 * x);
      p[3] = y == 3 ? 128 : 255;
    }
}

// Builds the outline with one fixed face and size, so the text frames differ only in their text,
// animation and values. Returns what BuildTextOutline reports.
bool TextPath(const wchar_t* text, int32_t animation, double v1, double v2, double v3, LGraphicsPath* path) {
  LRichText rich;
  rich.text.Append(text);
  ANTextFont font;
  wcscpy(font.face, L"DejaVu Sans");
  font.size = 24;
  return BuildTextOutline(rich, path, font, 0, animation, v1, v2, v3);
}

// Each frame: its name and how it is drawn. Shapes sit on whole pixels so
// that their insides and outsides are exact; the checks leave their edges'
// smoothing alone.
void Draw(ANRenderTarget& t, const char* name) {
  const LPenStyle solid;
  if (!strcmp(name, "clear")) {
    t.Clear(LColourAlpha{RGB(10, 200, 30), 255});
  } else if (!strcmp(name, "clear_half")) {
    t.Clear(LColourAlpha{RGB(200, 100, 40), 128});
  } else if (!strcmp(name, "gradient")) {
    ANGradient g;  // black at the left to white at the right
    t.DrawBackgroundGradient(g);
  } else if (!strcmp(name, "gradient_empty")) {
    ANGradient g;
    g.ClearStops();
    t.DrawBackgroundGradient(g);
  } else if (!strcmp(name, "image")) {
    Background(t);
    LImage picture;
    MakePicture(&picture);
    ANMatrix m;
    m.Scale(4, 4);
    m.Translate(8, 12);
    t.DrawImage(picture, m, false, 1.0);
    // The scaled picture covers 24 x 16 pixels; this one stays 6 x 4 and ends at 66, 44, so the
    // two do not overlap.
    t.DrawImage(picture, Translation(60, 40), false, 0.5);
  } else if (!strcmp(name, "shapes")) {
    Background(t);
    LGraphicsPath rect, ellipse;
    rect.AddRectangle(0, 0, 30, 20);
    ellipse.AddEllipseCentre(0, 0, 16, 12);
    // The three shapes stay apart so that each can be checked against plain white: the rectangles
    // fill 8..38 x 8..28 and 8..38 x 36..56, and the ellipse lies around 66, 40.
    t.DrawShape(rect, Translation(8, 8), RGB(200, 0, 0), 0, solid, 1.0, 0);
    t.DrawShape(ellipse, Translation(66, 40), RGB(0, 0, 255), 0, solid, 0.5, 0);
    ANGradient g;
    // A new gradient already runs from black to white, so its stops must go before others are
    // appended.
    g.ClearStops();
    g.AppendStop(ANColor{1, 0, 0}, 0);
    g.AppendStop(ANColor{0, 0, 1}, 1);
    t.DrawShapeGradient(rect, Translation(8, 36), g, 0, solid, LRectF{0, 0, 30, 20}, 1.0, 0);
  } else if (!strcmp(name, "strokes")) {
    Background(t);
    LGraphicsPath rect, inner;
    rect.AddRectangle(0, 0, 40, 30);
    inner.AddRectangle(10, 10, 20, 10);
    t.DrawShape(rect, Translation(10, 10), RGB(0, 160, 0), RGB(0, 0, 0), solid, 1.0, 4);
    // The order matters. The inner rectangle lands on 60..80 x 30..40 and its stroke of 6 reaches
    // 3 pixels to either side. The blue pass then covers the outer band, such as x 57..60, and
    // leaves magenta in 60..63; the other way round, magenta would hide the blue.
    t.StrokeShape(inner, Translation(50, 20), RGB(255, 0, 255), solid, 1.0, 6);
    // Only the half of the stroke outside the rectangle shows.
    t.StrokeOutside(inner, inner, Translation(50, 20), RGB(0, 0, 255), solid, 1.0, 6);
  } else if (!strcmp(name, "erased")) {
    Background(t);
    LGraphicsPath rect;
    rect.AddRectangle(0, 0, 76, 44);
    // Centres are in the rectangle's own coordinates: 38, 22 is its middle and lands on 48, 32 in
    // the frame. The dabs refer to these arrays with separate counts, so the arrays must live
    // until the draw call is done.
    const ANPoint centres[2] = {{38, 22}, {70, 4}};
    const float radii[1] = {15};
    ANEraserDabs dabs;
    dabs.centres = centres;
    dabs.count = 2;
    dabs.radii = radii;
    dabs.radiusCount = 1;  // the second dab takes 0.1
    t.DrawErasedShape(rect, dabs, Translation(10, 10), RGB(220, 0, 0), 0, solid, 1.0, 0);
  } else if (!strcmp(name, "erased_scaled")) {
    Background(t);
    LGraphicsPath rect;
    // At a scale of 2 this has the pixel sizes of "erased": 38 x 22 becomes 76 x 44 and the radius
    // 7.5 becomes 15. The dab has to scale along with the shape.
    rect.AddRectangle(0, 0, 38, 22);
    const ANPoint centres[1] = {{19, 11}};
    const float radii[1] = {7.5f};
    ANEraserDabs dabs;
    dabs.centres = centres;
    dabs.count = 1;
    dabs.radii = radii;
    dabs.radiusCount = 1;
    ANMatrix m;
    m.Scale(2, 2);
    m.Translate(10, 10);
    ANGradient g;
    g.ClearStops();
    // Equal stops give one flat green, so the gradient path can be checked without knowing where
    // along the gradient a pixel lies.
    g.AppendStop(ANColor{0, 0.5, 0}, 0);
    g.AppendStop(ANColor{0, 0.5, 0}, 1);
    t.DrawErasedShapeGradient(rect, dabs, m, g, 0, solid, LRectF{0, 0, 38, 22}, 1.0, 0);
  } else if (!strcmp(name, "clips")) {
    Background(t);
    LGraphicsPath all;
    all.AddRectangle(0, 0, W, H);
    ANClipRect a;
    a.x0 = 10;
    a.y0 = 8;
    a.x1 = 70;
    a.y1 = 50;
    ANClipRect b;  // 40..88 x 20..60 through a scale of 2
    b.x0 = 20;
    b.y0 = 10;
    b.x1 = 44;
    b.y1 = 30;
    b.matrix.Scale(2, 2);
    // Clips intersect: with a at 10..70 x 8..50, blue can reach only 40..70 x 20..50. After the
    // pop the half-strength green fills the whole of a, over the blue as well. Pushes and pops
    // must balance, since the same target goes on to draw the next frame.
    t.PushClip(a);
    t.PushClip(b);
    t.DrawShape(all, ANMatrix(), RGB(0, 0, 200), 0, solid, 1.0, 0);
    t.PopClip();
    t.DrawShape(all, ANMatrix(), RGB(0, 200, 0), 0, solid, 0.5, 0);
    ANClipRect apart;  // does not meet a: nothing is drawable
    apart.x0 = 80;
    apart.y0 = 0;
    apart.x1 = 96;
    apart.y1 = 64;
    // Any red in the frame would mean that an empty intersection was taken for no clip at all.
    t.PushClip(apart);
    t.DrawShape(all, ANMatrix(), RGB(255, 0, 0), 0, solid, 1.0, 0);
    t.PopClip();
    t.PopClip();
  } else if (!strcmp(name, "clear_clipped")) {
    // White goes down before the clip is pushed, so the frame shows which pixels the second Clear
    // reaches.
    Background(t);
    ANClipRect a;
    a.x0 = 10;
    a.y0 = 8;
    a.x1 = 70;
    a.y1 = 50;
    t.PushClip(a);
    t.Clear(LColourAlpha{RGB(30, 60, 90), 255});
    t.PopClip();
  } else if (!strcmp(name, "text") || !strcmp(name, "text_tabs") || !strcmp(name, "text_wave") ||
             !strcmp(name, "text_typewriter") || !strcmp(name, "text_spacing")) {
    Background(t);
    LGraphicsPath path;
    // At most one of these tests holds, so the path receives a single outline. The wave passes
    // three values, typewriter and spacing one, with -1000 in the remaining places.
    if (!strcmp(name, "text")) TextPath(L"AVATAR", AN_TEXT_ANIMATION_NONE, -1000, -1000, -1000, &path);
    if (!strcmp(name, "text_tabs")) TextPath(L"a\tb\nab\tc", AN_TEXT_ANIMATION_NONE, -1000, -1000, -1000, &path);
    if (!strcmp(name, "text_wave")) TextPath(L"wave", AN_TEXT_ANIMATION_WAVE, 0.45, 1, 1.5, &path);
    if (!strcmp(name, "text_typewriter")) TextPath(L"ty pe", AN_TEXT_ANIMATION_TYPEWRITER, 0.75, -1000, -1000, &path);
    if (!strcmp(name, "text_spacing")) TextPath(L"spa", AN_TEXT_ANIMATION_SPACING, 6, -1000, -1000, &path);
    t.DrawShape(path, Translation(4, 6), RGB(0, 0, 0), 0, solid, 1.0, 0);
  }
}

// The names select the branch in Draw and also become part of the file names, so they must be
// unique and usable in a path.
const char* const kFrames[] = {"clear",         "clear_half", "gradient",        "gradient_empty",
                               "image",         "shapes",     "strokes",         "erased",
                               "erased_scaled", "clips",      "clear_clipped",   "text",
                               "text_tabs",     "text_wave",  "text_typewriter", "text_spacing"};

}  // namespace

// Returns 2 for too few arguments, 3 when GDI+ does not start, 1 when any frame failed and 0
// otherwise. A failed frame is counted and the rest are still drawn.
int wmain(int argc, wchar_t** argv) {
  if (argc < 3) return 2;
  Gdiplus::GdiplusStartupInput input;
  ULONG_PTR token = 0;
  if (Gdiplus::GdiplusStartup(&token, &input, nullptr) != Gdiplus::Ok) return 3;
  int failures = 0;
  int first = 2;
  // The log starts before the first target is made, so it can take in what happens while a target
  // chooses its method. Moving first to 4 skips both log arguments and later tells that the log
  // must be stopped.
  if (argc > 3 && !wcscmp(argv[2], L"--log")) {
    llog_detail::LogStartIn(argv[3]);
    first = 4;
  }
  for (int i = first; i < argc; ++i) {
    const int asked = _wtoi(argv[i]);
    // One target draws all the frames of its method, and it is destroyed at the end of each pass,
    // before GDI+ shuts down. _wtoi gives 0 for an argument that is not a number.
    ANRenderTarget target(asked);
    printf("method %d %d\n", asked, target.GetMethod());
    for (const char* name : kFrames) {
      LImageInfo format;
      format.Init(L_PIXEL_FORMAT_BGRA32, W, H);
      LImage frame;
      if (!target.BeginFrame(format)) {
        printf("nobegin %d %s\n", asked, name);
        ++failures;
        continue;
      }
      Draw(target, name);
      // A frame of the wrong size counts as a failure even when EndFrame succeeds.
      if (!target.EndFrame(&frame) || frame.width != W || frame.height != H) {
        printf("noframe %d %s\n", asked, name);
        ++failures;
        continue;
      }
      wchar_t path[MAX_PATH];
      // The file carries the method asked for, not the one used, so two methods that fall back to
      // the same one do not overwrite each other's frames. Here %ls takes the wide folder and %hs
      // the narrow name; method 3 gives 3-clear.pam.
      swprintf(path, MAX_PATH, L"%ls\\%d-%hs.pam", argv[1], asked, name);
      if (!WritePam(path, frame)) {
        ++failures;
        continue;
      }
      printf("frame %d %s\n", asked, name);
    }
  }
  fflush(stdout);
  if (first == 4) LogStop();
  Gdiplus::GdiplusShutdown(token);
  return failures ? 1 : 0;
}
