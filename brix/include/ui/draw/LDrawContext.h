// The GDI+ drawing context every paint routine receives: the device context
// and paint rectangle of its plain-GDI base, and, once GDI+ is bound, a GDI+
// graphics with the current font, text colour and pen. Without a graphics
// every GDI+ operation returns at once, so a context handed to a plain paint
// is harmless. GDI+ must have been started by the program.
#pragma once

#include <windows.h>

#include <cstdint>

#include "gen/LGeometry.h"
#include "ui/draw/LColourAlpha.h"
#include "ui/draw/LGdiDrawContext.h"
#include "ui/draw/LPenStyle.h"
#include "ui/draw/LStringFormat.h"

class LBrush;
class LGraphicsPath;
class LImage;
struct LFontSpec;
struct LMatrix4F;

namespace Gdiplus {
class GpFont;
class GpFontFamily;
class GpGraphics;
class GpImage;
class GpRegion;
class GpBrush;
class GpStringFormat;
struct RectF;
}  // namespace Gdiplus

// Interpolation kinds of the image operations; any other value is bilinear.
enum : int32_t {
  L_INTERPOLATION_NEAREST = 0,
  L_INTERPOLATION_BILINEAR = 1,
  L_INTERPOLATION_HQ_BILINEAR = 2,
  L_INTERPOLATION_BICUBIC = 3,
  L_INTERPOLATION_HQ_BICUBIC = 4,
};

// GDI+'s generic sans-serif family, or, where the system lacks its faces, an
// installed sans-serif family of our own choosing. The caller deletes it
// (GdipDeleteFontFamily). Null, with *status set, when there is none.
Gdiplus::GpFontFamily* CreateSansSerifFamily(int* status);

class LDrawContext : public LGdiDrawContext {
 public:
  LDrawContext();
  // Frees the pen style's pattern, the font and the graphics; never releases
  // the DC.
  ~LDrawContext();

  // ---- Lifecycle
  // A new graphics on the target DC replaces the old one, then
  // InitGdiplusState. False when GDI+ cannot make it (the context then has
  // no graphics).
  bool BindGdiplus();
  // Takes over a graphics made elsewhere (an image's, say) as BindGdiplus
  // would have made it; null leaves the context without graphics.
  bool AdoptGraphics(Gdiplus::GpGraphics* graphics);
  // Font from the font selected in the graphics' DC, anti-aliased shapes and
  // text, pixel units, an empty clip stack. Nothing without graphics.
  void InitGdiplusState();
  // Deletes the font, the graphics and the clip stack with its regions.
  void ReleaseGdiplus();

  Gdiplus::GpGraphics* Graphics() const { return graphics_; }
  Gdiplus::GpFont* Font() const { return font_; }
  // The status of the last GDI+ call made for this context that failed
  // (0 = none since the graphics was bound or the status was cleared).
  // Drawing goes on after a failure; callers that care read it here.
  int GetLastStatus() const { return status_; }
  // The same for the font holder (SetFont, SetFontFromGdi, InitGdiplusState).
  int GetFontStatus() const { return fontStatus_; }
  void ClearLastStatus() { status_ = fontStatus_ = 0; }

  // ---- State
  // Face, size and style bits of the font description; units 1 point, 2 pixel, 3
  // millimetre, 4 world, anything else 8 points. An unknown face, or one
  // whose family lacks the style, falls back to the generic sans-serif
  // family. False, keeping the old font, when no font could be made.
  bool SetFont(const LFontSpec& spec);
  // A font from the GDI font's LOGFONT; false, keeping the old font, when
  // GDI+ cannot make it or the handle is null.
  bool SetFontFromGdi(HFONT font);
  // Pen colour, width and dash style of a GDI pen; a null pen gives alpha 0.
  // False, changing nothing, when the handle is not a pen.
  bool SetPenFromGdi(HPEN pen);
  void SetAntialias(bool on);
  void SetClearType(bool on);

  LColourAlpha textColour = {0, 255};
  LColourAlpha penColour = {0, 255};
  LPenStyle penStyle;
  float penWidth = 1.0f;

  // ---- Transforms (elements 0, 1, 4, 5, 12, 13 of the matrix are the 2-D
  // affine part). Multiply, Translate, Scale and Rotate prepend.
  void ResetTransform();
  void SetTransform(const LMatrix4F& m);
  void MultiplyTransform(const LMatrix4F& m);
  // Writes only the six affine elements; false, writing nothing, without
  // graphics or when GDI+ cannot tell.
  bool GetTransform(LMatrix4F* m);
  void Translate(float dx, float dy);
  void Scale(float sx, float sy);
  void Rotate(float degrees);

  // ---- Clips
  void PushClip();
  void PopClip();
  void ResetClip();
  void ExcludeClipRegion(Gdiplus::GpRegion* region);
  void ExcludeClipPath(const LGraphicsPath& path);
  void IntersectClipRegion(Gdiplus::GpRegion* region);
  void IntersectClipPath(const LGraphicsPath& path);
  // Regions saved by PushClip and not yet popped.
  int GetClipDepth() const;

  // ---- Clears and fills
  void Clear(COLORREF colour);
  void ClearColour(COLORREF colour);
  void ClearAlpha(LColourAlpha colour);
  // To the colour of the brush the control's parent answers to
  // WM_CTLCOLORSTATIC; grey 0x808080 when it answers no brush.
  void ClearToParentBackground(HWND control);
  void FillRectF(const LBrush& brush, float x, float y, float w, float h);
  void FillRectBrush(const LBrush& brush, int x, int y, int w, int h);
  void FillRectLTRB(const RECT& rect, const LBrush& brush);
  void FillPaintRect(const LBrush& brush);
  void FillRectColour(COLORREF colour, float x, float y, float w, float h);
  void FillRectColourInt(COLORREF colour, int x, int y, int w, int h);
  void FillEllipse(const LBrush& brush, float x, float y, float w, float h);
  void FillEllipseBrush(const LBrush& brush, int left, int top, int right, int bottom);
  void FillCircle(const LBrush& brush, float cx, float cy, float r);
  // The ellipse in the box from (x1, y1) to (x2, y2).
  void FillEllipseColour(COLORREF colour, float x1, float y1, float x2, float y2);
  void FillTriangle(const LBrush& brush, float x1, float y1, float x2, float y2, float x3, float y3);
  void FillTriangle(const LBrush& brush, int x1, int y1, int x2, int y2, int x3, int y3);
  void FillPolygon5(const LBrush& brush, const POINT points[5]);
  void FillPath(const LGraphicsPath& path, const LBrush& brush);
  void FillPathColour(const LGraphicsPath& path, COLORREF colour);
  void FillRoundedRect(COLORREF colour, float x, float y, float w, float h, float radius);
  void FillGradientRect(float x, float y, float w, float h, COLORREF top, COLORREF bottom);
  void FillGradientRectV(float w, float h, LColourAlpha top, LColourAlpha bottom);
  void FillGradientRectH(float w, float h, LColourAlpha left, LColourAlpha right);
  void FillCheckerboard(int w, int h, int cell, COLORREF background, COLORREF cellColour);
  // White and 0xDFDFDF cells.
  void FillTransparencyGrid(int w, int h, int cell);

  // ---- Strokes: a pen of the brush and width (world units), the style
  // applied when given. The current-pen operations use the pen colour, width
  // and style.
  void DrawLine(const LBrush& brush, float x1, float y1, float x2, float y2, float width, const LPenStyle* style);
  void DrawLineBetween(LPointF p1, LPointF p2, const LBrush& brush, float width);
  void DrawLineInt(int x1, int y1, int x2, int y2);
  void DrawPolyline(const POINT* points, int count);
  void StrokeRectF(const LBrush& brush, float x, float y, float w, float h, float width, const LPenStyle* style);
  void StrokeRect(const LBrush& brush, float x, float y, float w, float h, float width);
  void StrokeRectLTRB(const RECT& rect, const LBrush& brush, float width, const LPenStyle* style);
  void StrokeRect1(const LBrush& brush, float x, float y, float w, float h);
  void StrokeRect1(const LBrush& brush, int x, int y, int w, int h);
  void StrokeRectColour(COLORREF colour, float x, float y, float w, float h, float width);
  // Width 1 on (left, top, right - left - 1, bottom - top - 1).
  void StrokeRectInside(const RECT& rect, const LBrush& brush);
  void DrawRectInt(int left, int top, int right, int bottom);
  void DrawRectCorners(float x1, float y1, float x2, float y2);
  void StrokeEllipse(const LBrush& brush, float x, float y, float w, float h, float width);
  void StrokeEllipse1(const LBrush& brush, float x, float y, float w, float h);
  void StrokeEllipseColour(COLORREF colour, float x1, float y1, float x2, float y2, float width);
  void StrokeCircle(const LBrush& brush, float cx, float cy, float r, float width);
  void StrokePath(const LBrush& brush, const LGraphicsPath& path, float width, const LPenStyle* style);
  void StrokePathColour(COLORREF colour, const LGraphicsPath& path, float width);
  void StrokePath1(COLORREF colour, const LGraphicsPath& path);

  // ---- Images. Opacity scales alpha; interpolation by the kinds above.
  // False when nothing could be drawn (no graphics, a format GDI+ cannot
  // address, a GDI+ failure).
  bool DrawBitmapAt(HBITMAP bitmap, float x, float y);
  bool DrawBitmap(HBITMAP bitmap, float x, float y, float w, float h, float opacity);
  bool DrawBitmapScaled(HBITMAP bitmap, float w, float h);
  bool DrawImageBuffer(LImage& image, float x, float y, float w, float h, float opacity, int interpolation);
  bool DrawImageBufferAt(LImage& image, float x, float y, float opacity, int interpolation);
  // Draws the image's rows through the graphics' own device context
  // (LImage::DrawToDC) with its top-left at (x, y). False without graphics or
  // when GDI+ gives no DC; a failing status is kept as the last status.
  bool DrawImageOnGraphics(LImage& image, int x, int y);

  // The application's main icon, as set by SetAppIcon, drawn bilinear into
  // the box; false when none was set or it cannot be drawn.
  bool DrawAppIcon(float x, float y, float w, float h, float opacity);
  // The process-wide icon DrawAppIcon draws; not owned.
  static void SetAppIcon(HICON icon);
  static HICON GetAppIcon();

  // ---- Text in the current font. Without a brush, text is drawn in the
  // text colour. Boxes are x, y, w, h unless they are RECTs (LTRB).
  void DrawTextAtPoint(const wchar_t* text, int x, int y);
  // Near, near, wrapped, character trimming, clipped.
  void DrawTextWrapped(const wchar_t* text, int x, int y, int w, int h);
  // Centre, near, wrapped, character trimming, clipped.
  void DrawTextCentredTop(const wchar_t* text, int x, int y, int w, int h);
  // Centre, centre, wrapped, character trimming, clipped.
  void DrawTextInBox(const wchar_t* text, int x, int y, int w, int h);
  // Near, near, one line ending in an ellipsis when too long, clipped.
  void DrawTextEllipsis(const wchar_t* text, int x, int y, int w, int h);
  // The empty slideshow's hint in (20, 0, 20 + width, bottom), vertically
  // centred.
  void DrawDropHint(int width, int bottom);
  void DrawTextFormatted(const RECT& rect, const wchar_t* text, const LStringFormat& format, const LBrush& brush);
  // The typographic format of the record; brush null: the text colour.
  void DrawTextTypographic(const RECT& rect, const wchar_t* text, const LStringFormat& format, const LBrush* brush);
  // The first count units at the point, typographic, one unclipped line
  // with its trailing spaces.
  void DrawTextRun(const wchar_t* text, int count, LPointF point, const LBrush& brush);
  // The text's glyph outlines at the origin (rounded up to whole pixels):
  // stroked with a pen of the outline brush and width, then filled with the
  // fill brush; either brush may be null.
  void DrawTextOutlined(const wchar_t* text, LPointF origin, const LStringFormat& format, const LBrush* outline,
                        const LBrush* fill, float width);

  // Width of the text on one line, rounded up; 0 without graphics.
  int MeasureTextWidth(const wchar_t* text);
  // Height of the text wrapped at the width, rounded up; 0 without graphics.
  int MeasureTextHeight(const wchar_t* text, int width);
  // The bounding box of the whole text laid out in the rectangle by the
  // record (new format, no hotkey prefix). False, outputs unchanged, when
  // there is no graphics or GDI+ fails.
  bool MeasureText(const RECT& rect, const LStringFormat& format, float* width, float* height, const wchar_t* text);
  bool MeasureTextTypographic(const RECT& rect, const LStringFormat& format, float* width, float* height,
                              const wchar_t* text);
  // The same for the first character (two units for a surrogate pair).
  bool MeasureFirstChar(const RECT& rect, const LStringFormat& format, float* width, float* height,
                        const wchar_t* text);

  // The GDI+ pixel format an image format is drawn as (0 for formats it
  // cannot address), the GDI+ interpolation mode of a kind, and whether an
  // opacity differs enough from 1 to need a colour matrix.
  static int32_t GdiplusFormatOf(int format);
  static int GdiplusInterpolationOf(int kind);
  static bool OpacityNeedsMatrix(float opacity);

 protected:
  // Keeps a failing status of a call made for the graphics.
  void Keep(int status) {
    if (status != 0) status_ = status;
  }
  bool DrawGdiplusImage(Gdiplus::GpImage* image, float x, float y, float w, float h, float opacity, int interpolation);
  // Draws a bitmap just made (status Ok) and disposes of it; a failed make is
  // recorded as the context's status.
  bool DrawMadeBitmap(int status, Gdiplus::GpImage* image, float x, float y, float w, float h, float opacity,
                      int interpolation);

  Gdiplus::GpGraphics* graphics_ = nullptr;
  Gdiplus::GpFont* font_ = nullptr;
  int status_ = 0;
  int fontStatus_ = 0;

 private:
  struct ClipNode;
  void ReplaceFont(Gdiplus::GpFont* font);
  // Makes the font current when it was made (status Ok); otherwise keeps the
  // current one and records the failure for the font status. Whether it did.
  bool AdoptFont(int status, Gdiplus::GpFont* font);
  void DeleteClipStack();
  void CombineClipRegion(Gdiplus::GpRegion* region, int mode);
  void CombineClipPath(const LGraphicsPath& path, int mode);
  void FillWithArgb(uint32_t argb, float x, float y, float w, float h);
  void ClearArgb(uint32_t argb);

  void DrawTextWith(const wchar_t* text, int length, const Gdiplus::RectF& box, Gdiplus::GpStringFormat* format,
                    Gdiplus::GpBrush* brush, bool clip);
  void DrawTextInFormat(const wchar_t* text, int x, int y, int w, int h, const LStringFormat& format);
  bool MeasureWith(const wchar_t* text, int length, const Gdiplus::RectF& box, Gdiplus::GpStringFormat* format,
                   float* width, float* height);

  ClipNode* clips_ = nullptr;
  bool clipStackMade_ = false;
};
