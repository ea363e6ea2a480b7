/*
 * Draws shapes, paths and images through a GDI+ graphics object, and keeps a current font, a
 * current pen and a stack of saved clips beside it. BindGdiplus or AdoptGraphics has to succeed
 * first; without a graphics object the drawing calls return at once and record no status. Colour
 * fills and strokes make a brush or pen for one call and delete it afterwards. Drawing results are
 * passed to Keep, while font failures are held apart in fontStatus_. Bitmaps, the icon and image
 * buffers end in DrawMadeBitmap, except in DrawImageOnGraphics, which draws through a GDI device
 * context.
 */
#include "ui/draw/LDrawContext.h"

#include <cstdlib>
#include <cwchar>

#include "gen/LMatrix4F.h"
#include "gen/LMemory.h"
#include "image/LImage.h"
#include "ui/draw/LBrush.h"
#include "ui/draw/LFontSpec.h"
#include "ui/draw/LGraphicsPath.h"

#include <objidl.h>
#include <gdiplus.h>

namespace flat = Gdiplus::DllExports;

// One saved clip, which owns its region. Nodes are allocated as raw memory and released with free,
// so members that need a constructor or destructor would not work here.
struct LDrawContext::ClipNode {
  ClipNode* next;
  Gdiplus::GpRegion* region;
};

namespace {

Gdiplus::GpBrush* BrushOf(const LBrush& brush) { return brush.GdiplusBrush(); }

// Made and deleted around one call, so that a COLORREF can fill.
class SolidFill {
 public:
  SolidFill(uint32_t argb, int* status) {
    *status = flat::GdipCreateSolidFill(argb, &fill_);
    // A null handle lets callers decide by Get alone whether to fill; the reason for the failure
    // is already in status.
    if (*status != Gdiplus::Ok) fill_ = nullptr;
  }
  ~SolidFill() {
    if (fill_) flat::GdipDeleteBrush(fill_);
  }
  SolidFill(const SolidFill&) = delete;
  SolidFill& operator=(const SolidFill&) = delete;
  Gdiplus::GpBrush* Get() const { return fill_; }

 private:
  Gdiplus::GpSolidFill* fill_ = nullptr;
};

// A pen for one stroke; null (with the status) when GDI+ cannot make it.
class TempPen {
 public:
  ~TempPen() {
    if (pen_) flat::GdipDeletePen(pen_);
  }
  TempPen() = default;
  TempPen(const TempPen&) = delete;
  TempPen& operator=(const TempPen&) = delete;

  // Use one From call per TempPen: a second would overwrite pen_ without deleting the first pen.
  // The width is in world units, so a width of 2 under a scale of 3 strokes 6 pixels wide.
  int FromBrush(Gdiplus::GpBrush* brush, float width, const LPenStyle* style) {
    if (!brush) return Gdiplus::InvalidParameter;
    int status = flat::GdipCreatePen2(brush, width, Gdiplus::UnitWorld, &pen_);
    if (status != Gdiplus::Ok) {
      pen_ = nullptr;
      return status;
    }
    // If the style cannot be applied, the error is returned but the pen is kept, so callers that
    // test Get still draw the stroke.
    return style ? ApplyPenStyle(pen_, *style) : int(Gdiplus::Ok);
  }
  int FromColour(uint32_t argb, float width, const LPenStyle* style) {
    int status = flat::GdipCreatePen1(argb, width, Gdiplus::UnitWorld, &pen_);
    if (status != Gdiplus::Ok) {
      pen_ = nullptr;
      return status;
    }
    return style ? ApplyPenStyle(pen_, *style) : int(Gdiplus::Ok);
  }
  Gdiplus::GpPen* Get() const { return pen_; }

 private:
  Gdiplus::GpPen* pen_ = nullptr;
};

// Takes the 2D part of the 4x4 matrix: elements 0, 1, 4 and 5 scale, rotate and shear, 12 and 13
// move. An identity matrix with 30 and 5 in the last two shifts points by (30, 5). The caller
// deletes the result; null comes with a failing status.
Gdiplus::GpMatrix* MakeMatrix(const LMatrix4F& m, int* status) {
  Gdiplus::GpMatrix* matrix = nullptr;
  *status = flat::GdipCreateMatrix2(m.m[0], m.m[1], m.m[4], m.m[5], m.m[12], m.m[13], &matrix);
  return *status == Gdiplus::Ok ? matrix : nullptr;
}

// Whether a 32-bit DIB section keeps its rows top-down in memory. Some
// systems report the header's negative height; others report it positive
// for both orders, so then the top row as GDI sees it is compared with the
// first and the last row in memory. An image that reads the same both ways
// may be read either way.
bool DibRowsTopDown(HBITMAP bitmap, const DIBSECTION& dib) {
  if (dib.dsBmih.biHeight < 0) return true;
  const int width = dib.dsBm.bmWidth, height = dib.dsBm.bmHeight, stride = dib.dsBm.bmWidthBytes;
  // A single row lies in the same place in either order, so the answer makes no difference there.
  if (height < 2 || width <= 0) return false;
  const uint8_t* bits = static_cast<const uint8_t*>(dib.dsBm.bmBits);
  // Compares blue, green and red and leaves out the fourth byte, so differing alpha values do not
  // affect the decision.
  const auto sameRgb = [width](const uint8_t* a, const uint8_t* b) {
    for (int x = 0; x < width; ++x)
      if (a[4 * x] != b[4 * x] || a[4 * x + 1] != b[4 * x + 1] || a[4 * x + 2] != b[4 * x + 2]) return false;
    return true;
  };
  BITMAPINFO info = {};
  info.bmiHeader = MakeTopDownHeader(width, height, 32);
  HDC dc = CreateCompatibleDC(nullptr);
  // One row to begin with; the whole picture only when that row cannot tell.
  uint8_t* rows = static_cast<uint8_t*>(AllocGuarded(1, size_t(stride)));
  bool topDown = false;
  if (dc && rows) {
    // GDI may batch its drawing, so pending calls are completed before the pixels are read
    // straight from memory.
    GdiFlush();
    // The top row first (scan lines count from the bottom of a bottom-up
    // destination); all rows only when that row cannot tell.
    info.bmiHeader.biHeight = height;
    if (GetDIBits(dc, bitmap, UINT(height - 1), 1, rows, &info, DIB_RGB_COLORS) == 1) {
      const bool first = sameRgb(rows, bits), last = sameRgb(rows, bits + size_t(height - 1) * size_t(stride));
      topDown = first && !last;
      if (first && last) {
        // The one-row buffer is too small for the full comparison. It is freed first, and the free
        // at the end then releases the larger buffer or does nothing for null.
        free(rows);
        rows = static_cast<uint8_t*>(AllocGuarded(size_t(height), size_t(stride)));
        // A negative height makes GetDIBits deliver the rows from the top, so row y can be
        // compared with row y in memory. One differing row settles it as bottom-up.
        info.bmiHeader.biHeight = -height;
        if (rows && GetDIBits(dc, bitmap, 0, UINT(height), rows, &info, DIB_RGB_COLORS) == height) {
          topDown = true;
          for (int y = 0; y < height && topDown; ++y)
            topDown = sameRgb(rows + size_t(y) * size_t(stride), bits + size_t(y) * size_t(stride));
        }
      }
    }
  }
  free(rows);
  if (dc) DeleteDC(dc);
  return topDown;
}

}  // namespace

// Returns a family that the caller must delete, or null. When the search for a substitute fails,
// status still holds the result of the first call, because the later calls do not write to it
// until a clone has succeeded.
Gdiplus::GpFontFamily* CreateSansSerifFamily(int* status) {
  Gdiplus::GpFontFamily* family = nullptr;
  *status = flat::GdipGetGenericFontFamilySansSerif(&family);
  if (*status == Gdiplus::Ok && family) return family;
  // Systems without the usual sans-serif faces: the first installed family
  // named "Sans" that is not a monospaced or serif one, else the first.
  Gdiplus::GpFontCollection* installed = nullptr;
  INT count = 0;
  if (flat::GdipNewInstalledFontCollection(&installed) != Gdiplus::Ok ||
      flat::GdipGetFontCollectionFamilyCount(installed, &count) != Gdiplus::Ok || count <= 0)
    return nullptr;
  Gdiplus::GpFontFamily** families = static_cast<Gdiplus::GpFontFamily**>(
      AllocGuarded(size_t(count), sizeof(Gdiplus::GpFontFamily*)));
  INT found = 0;
  if (!families || flat::GdipGetFontCollectionFamilyList(installed, count, families, &found) != Gdiplus::Ok) {
    free(families);
    return nullptr;
  }
  // The first family is the answer unless the loop finds a better one; a family whose name cannot
  // be read is passed over.
  Gdiplus::GpFontFamily* chosen = found > 0 ? families[0] : nullptr;
  for (INT i = 0; i < found; ++i) {
    WCHAR name[LF_FACESIZE] = {};
    if (flat::GdipGetFamilyName(families[i], name, LANG_NEUTRAL) != Gdiplus::Ok) continue;
    if (wcsstr(name, L"Sans") && !wcsstr(name, L"Mono") && !wcsstr(name, L"Serif")) {
      chosen = families[i];
      break;
    }
  }
  // The clone gives the caller a handle of its own, so both ways of finding a family end in the
  // same duty to delete.
  if (chosen && flat::GdipCloneFontFamily(chosen, &family) == Gdiplus::Ok)
    *status = Gdiplus::Ok;
  else
    family = nullptr;
  free(families);
  return family;
}

LDrawContext::LDrawContext() = default;

LDrawContext::~LDrawContext() { ReleaseGdiplus(); }

// ---------------------------------------------------------------------------
// Lifecycle

bool LDrawContext::BindGdiplus() {
  if (graphics_) ReplaceFont(nullptr);
  Gdiplus::GpGraphics* graphics = nullptr;
  const int status = flat::GdipCreateFromHDC(dc_, &graphics);
  // The new graphics object is made before AdoptGraphics releases the old one. A failure passes
  // null on, which still releases the old state, so a failed bind leaves the context without
  // graphics.
  if (AdoptGraphics(status == Gdiplus::Ok ? graphics : nullptr)) return true;
  // AdoptGraphics has reported a general invalid parameter for the null; this puts the actual
  // reason for the failed creation in its place.
  status_ = status != Gdiplus::Ok ? status : int(Gdiplus::GenericError);
  return false;
}

// Takes ownership: ReleaseGdiplus deletes the object later. Do not pass the object already held,
// since it would be deleted by the first statement and then stored again. Null clears the context
// and returns false.
bool LDrawContext::AdoptGraphics(Gdiplus::GpGraphics* graphics) {
  ReleaseGdiplus();
  // Errors from the previous graphics object must not be taken for errors of the new one.
  status_ = fontStatus_ = 0;
  graphics_ = graphics;
  if (!graphics_) {
    Keep(Gdiplus::InvalidParameter);
    return false;
  }
  InitGdiplusState();
  return true;
}

void LDrawContext::InitGdiplusState() {
  if (!graphics_) return;
  HDC dc = nullptr;
  int status = flat::GdipGetDC(graphics_, &dc);
  if (status == Gdiplus::Ok) {
    Gdiplus::GpFont* font = nullptr;
    // The context starts with the font selected in the device context. GDI+ accepts TrueType fonts
    // here, so another kind fails; that goes to fontStatus_ and does not stop the remaining setup.
    status = flat::GdipCreateFontFromDC(dc, &font);
    // The graphics object is busy while its DC is out, so the DC goes back before the settings
    // below, which would otherwise fail.
    flat::GdipReleaseDC(graphics_, dc);
    if (status == Gdiplus::Ok) ReplaceFont(font);
  }
  if (status != Gdiplus::Ok) fontStatus_ = status;
  Keep(flat::GdipSetSmoothingMode(graphics_, Gdiplus::SmoothingModeAntiAlias));
  Keep(flat::GdipSetTextRenderingHint(graphics_, Gdiplus::TextRenderingHintAntiAlias));
  // Page units of one pixel make coordinates mean pixels as long as no world transform is set.
  Keep(flat::GdipSetPageUnit(graphics_, Gdiplus::UnitPixel));
  DeleteClipStack();
  // From here on PushClip accepts clips; ReleaseGdiplus turns this off again.
  clipStackMade_ = true;
}

// Can be called repeatedly, because each handle is null after its release. Both AdoptGraphics and
// the destructor rely on this.
void LDrawContext::ReleaseGdiplus() {
  ReplaceFont(nullptr);
  DeleteClipStack();
  clipStackMade_ = false;
  if (graphics_) flat::GdipDeleteGraphics(graphics_);
  graphics_ = nullptr;
}

// Takes ownership of the new font and deletes the old one. Null just drops the current font;
// passing the font already held would leave a deleted handle in font_.
void LDrawContext::ReplaceFont(Gdiplus::GpFont* font) {
  if (font_) flat::GdipDeleteFont(font_);
  font_ = font;
}

// Common end of the font setters. On failure the previous font stays in use and the reason goes to
// fontStatus_. A success status without a font is recorded as a generic error, so the failure does
// not look like success.
bool LDrawContext::AdoptFont(int status, Gdiplus::GpFont* font) {
  if (status != Gdiplus::Ok || !font) {
    fontStatus_ = status != Gdiplus::Ok ? status : int(Gdiplus::GenericError);
    return false;
  }
  ReplaceFont(font);
  return true;
}

// Discards the saved clips without applying them; the clip in force on the graphics object does
// not change.
void LDrawContext::DeleteClipStack() {
  while (clips_) {
    ClipNode* node = clips_;
    clips_ = node->next;
    if (node->region) flat::GdipDeleteRegion(node->region);
    free(node);
  }
}

// ---------------------------------------------------------------------------
// State

bool LDrawContext::SetFont(const LFontSpec& spec) {
  if (!graphics_) return false;
  float size = spec.size;
  Gdiplus::Unit unit = Gdiplus::UnitPoint;
  switch (spec.unit) {
    case L_FONT_UNIT_POINT: unit = Gdiplus::UnitPoint; break;
    case L_FONT_UNIT_PIXEL: unit = Gdiplus::UnitPixel; break;
    case L_FONT_UNIT_MILLIMETRE: unit = Gdiplus::UnitMillimeter; break;
    case L_FONT_UNIT_WORLD: unit = Gdiplus::UnitWorld; break;
    // An unknown unit makes the size meaningless, so the font falls back to 8 points.
    default: size = 8.0f; break;
  }
  // The masked flags go to GDI+ unconverted, so their values have to match Gdiplus::FontStyle.
  // Other bits are dropped.
  const int style = int(spec.style & (L_FONT_BOLD | L_FONT_ITALIC | L_FONT_UNDERLINE | L_FONT_STRIKEOUT));
  Gdiplus::GpFontFamily* family = nullptr;
  int status = flat::GdipCreateFontFamilyFromName(spec.face, nullptr, &family);
  Gdiplus::GpFont* font = nullptr;
  if (status == Gdiplus::Ok) {
    status = flat::GdipCreateFont(family, size, style, unit, &font);
    // The font does not need the family handle once it has been created, so the handle is deleted
    // whether or not creation worked.
    flat::GdipDeleteFontFamily(family);
  }
  if (status != Gdiplus::Ok) {
    // An unknown face, or a style its family lacks.
    family = CreateSansSerifFamily(&status);
    // The search has replaced status, so a null family leaves its error for AdoptFont; otherwise
    // the second attempt to create the font decides.
    if (family) {
      status = flat::GdipCreateFont(family, size, style, unit, &font);
      flat::GdipDeleteFontFamily(family);
    }
  }
  return AdoptFont(status, font);
}

bool LDrawContext::SetFontFromGdi(HFONT gdiFont) {
  if (!graphics_ || !gdiFont) return false;
  LOGFONTW logFont;
  // A full-size answer shows that the handle really is a font; a pen or a bitmap fills in a
  // different number of bytes.
  if (GetObjectW(gdiFont, sizeof(logFont), &logFont) != int(sizeof(logFont))) {
    fontStatus_ = Gdiplus::InvalidParameter;
    return false;
  }
  HDC dc = nullptr;
  int status = flat::GdipGetDC(graphics_, &dc);
  Gdiplus::GpFont* font = nullptr;
  if (status == Gdiplus::Ok) {
    status = flat::GdipCreateFontFromLogfontW(dc, &logFont, &font);
    flat::GdipReleaseDC(graphics_, dc);
  }
  return AdoptFont(status, font);
}

// Copies colour, width and dash style into the context's own pen settings, which DrawLineInt,
// DrawPolyline and DrawRectCorners use. The GDI pen is not kept, and a null or unreadable one
// returns false with the settings unchanged.
bool LDrawContext::SetPenFromGdi(HPEN pen) {
  COLORREF colour = 0;
  LONG width = 0;
  UINT style = 0;
  const DWORD type = pen ? GetObjectType(pen) : 0;
  if (type == OBJ_PEN) {
    LOGPEN logPen;
    if (GetObjectW(pen, sizeof(logPen), &logPen) != int(sizeof(logPen))) return false;
    colour = logPen.lopnColor;
    width = logPen.lopnWidth.x;
    style = logPen.lopnStyle;
  } else if (type == OBJ_EXTPEN) {
    // Geometric and user-styled pens answer the extended record, whose size
    // grows with the user style's entries.
    const int size = GetObjectW(pen, 0, nullptr);
    // EXTLOGPEN is declared with one style entry, but a pen without a user style may answer a
    // record that is shorter by that entry.
    if (size < int(sizeof(EXTLOGPEN)) - int(sizeof(DWORD))) return false;
    // The extra EXTLOGPEN keeps the fixed fields inside the buffer even when the record is the
    // short form.
    EXTLOGPEN* extPen = static_cast<EXTLOGPEN*>(AllocGuarded(size_t(size) + sizeof(EXTLOGPEN), 1));
    const bool read = extPen && GetObjectW(pen, size, extPen) == size;
    if (read) {
      colour = extPen->elpColor;
      width = LONG(extPen->elpWidth);
      style = extPen->elpPenStyle;
    }
    free(extPen);
    if (!read) return false;
  } else {
    return false;
  }
  style &= PS_STYLE_MASK;
  // A null pen becomes a fully transparent colour, so strokes still run through the normal path
  // but leave no mark.
  penColour = LColourAlpha{colour, uint8_t(style == PS_NULL ? 0 : 255)};
  penWidth = float(width);
  switch (style) {
    case PS_SOLID: penStyle.dashStyle = L_DASH_SOLID; break;
    case PS_DASH: penStyle.dashStyle = L_DASH_DASH; break;
    case PS_DOT: penStyle.dashStyle = L_DASH_DOT; break;
    case PS_DASHDOT: penStyle.dashStyle = L_DASH_DASH_DOT; break;
    case PS_DASHDOTDOT: penStyle.dashStyle = L_DASH_DASH_DOT_DOT; break;
    case PS_USERSTYLE: penStyle.dashStyle = L_DASH_CUSTOM; break;
    // Styles without a counterpart, PS_NULL among them, leave the earlier dash style in place.
    default: break;
  }
  return true;
}

void LDrawContext::SetAntialias(bool on) {
  if (!graphics_) return;
  // Shapes and text are switched together. SetClearType writes the same text hint, so whichever of
  // the two is called last decides how text looks.
  Keep(flat::GdipSetSmoothingMode(graphics_, on ? Gdiplus::SmoothingModeAntiAlias : Gdiplus::SmoothingModeNone));
  Keep(flat::GdipSetTextRenderingHint(graphics_, on ? Gdiplus::TextRenderingHintAntiAlias
                                                    : Gdiplus::TextRenderingHintSingleBitPerPixelGridFit));
}

void LDrawContext::SetClearType(bool on) {
  if (!graphics_) return;
  Keep(flat::GdipSetTextRenderingHint(graphics_, on ? Gdiplus::TextRenderingHintClearTypeGridFit
                                                    : Gdiplus::TextRenderingHintAntiAlias));
}

// ---------------------------------------------------------------------------
// Transforms

void LDrawContext::ResetTransform() {
  if (graphics_) Keep(flat::GdipResetWorldTransform(graphics_));
}

// Replaces the world transform, while MultiplyTransform, Translate, Scale and Rotate add to it.
// GDI+ copies the matrix, so it can be deleted straight after the call.
void LDrawContext::SetTransform(const LMatrix4F& m) {
  if (!graphics_) return;
  int status = 0;
  Gdiplus::GpMatrix* matrix = MakeMatrix(m, &status);
  Keep(status);
  if (!matrix) return;
  Keep(flat::GdipSetWorldTransform(graphics_, matrix));
  flat::GdipDeleteMatrix(matrix);
}

void LDrawContext::MultiplyTransform(const LMatrix4F& m) {
  if (!graphics_) return;
  int status = 0;
  Gdiplus::GpMatrix* matrix = MakeMatrix(m, &status);
  Keep(status);
  if (!matrix) return;
  // Prepending applies m to the coordinates before the transform already set, as in Translate,
  // Scale and Rotate.
  Keep(flat::GdipMultiplyWorldTransform(graphics_, matrix, Gdiplus::MatrixOrderPrepend));
  flat::GdipDeleteMatrix(matrix);
}

bool LDrawContext::GetTransform(LMatrix4F* m) {
  if (!graphics_ || !m) return false;
  Gdiplus::GpMatrix* matrix = nullptr;
  int status = flat::GdipCreateMatrix(&matrix);
  Gdiplus::REAL e[6] = {1, 0, 0, 1, 0, 0};
  if (status == Gdiplus::Ok) status = flat::GdipGetWorldTransform(graphics_, matrix);
  if (status == Gdiplus::Ok) status = flat::GdipGetMatrixElements(matrix, e);
  if (matrix) flat::GdipDeleteMatrix(matrix);
  Keep(status);
  if (status != Gdiplus::Ok) return false;
  // Writes the same six elements that MakeMatrix reads. The other ten keep the caller's values, so
  // start from an identity matrix if the whole of it will be used.
  m->m[0] = e[0];
  m->m[1] = e[1];
  m->m[4] = e[2];
  m->m[5] = e[3];
  m->m[12] = e[4];
  m->m[13] = e[5];
  return true;
}

// The newest step acts first on the coordinates. After Translate(10, 0) and then Scale(2, 2), the
// point (1, 1) becomes (2, 2) and then lands on (12, 2).
void LDrawContext::Translate(float dx, float dy) {
  if (graphics_) Keep(flat::GdipTranslateWorldTransform(graphics_, dx, dy, Gdiplus::MatrixOrderPrepend));
}

void LDrawContext::Scale(float sx, float sy) {
  if (graphics_) Keep(flat::GdipScaleWorldTransform(graphics_, sx, sy, Gdiplus::MatrixOrderPrepend));
}

void LDrawContext::Rotate(float degrees) {
  if (graphics_) Keep(flat::GdipRotateWorldTransform(graphics_, degrees, Gdiplus::MatrixOrderPrepend));
}

// ---------------------------------------------------------------------------
// Clips

void LDrawContext::PushClip() {
  // Saves a copy of the clip in force and leaves that clip active, so the combine calls can narrow
  // it until PopClip.
  if (!graphics_ || !clipStackMade_) return;
  Gdiplus::GpRegion* region = nullptr;
  int status = flat::GdipCreateRegion(&region);
  if (status == Gdiplus::Ok) status = flat::GdipGetClip(graphics_, region);
  ClipNode* node = status == Gdiplus::Ok ? static_cast<ClipNode*>(AllocGuarded(1, sizeof(ClipNode))) : nullptr;
  // Nothing is linked on failure and the depth stays the same. A caller that pops regardless would
  // restore the level below, which GetClipDepth makes it possible to notice.
  if (!node) {
    Keep(status != Gdiplus::Ok ? status : int(Gdiplus::OutOfMemory));
    if (region) flat::GdipDeleteRegion(region);
    return;
  }
  node->next = clips_;
  node->region = region;
  clips_ = node;
}

void LDrawContext::PopClip() {
  if (!clips_) return;
  ClipNode* node = clips_;
  clips_ = node->next;
  // Replace brings back the saved clip exactly, whatever was combined or reset since the push.
  // With no saved clip the method has already returned and the current clip stays.
  if (graphics_) Keep(flat::GdipSetClipRegion(graphics_, node->region, Gdiplus::CombineModeReplace));
  flat::GdipDeleteRegion(node->region);
  free(node);
}

int LDrawContext::GetClipDepth() const {
  int depth = 0;
  for (const ClipNode* node = clips_; node; node = node->next) ++depth;
  return depth;
}

void LDrawContext::ResetClip() {
  if (graphics_) Keep(flat::GdipResetClip(graphics_));
}

// The mode is cast straight to Gdiplus::CombineMode, so pass one of its values. The region remains
// the caller's, and a null region is recorded as an invalid parameter with the clip unchanged.
void LDrawContext::CombineClipRegion(Gdiplus::GpRegion* region, int mode) {
  if (!graphics_) return;
  Keep(region ? flat::GdipSetClipRegion(graphics_, region, static_cast<Gdiplus::CombineMode>(mode))
              : int(Gdiplus::InvalidParameter));
}

// Follows the same rules as CombineClipRegion, with a path that has no handle standing for the
// null region.
void LDrawContext::CombineClipPath(const LGraphicsPath& path, int mode) {
  if (!graphics_) return;
  Keep(path.Handle() ? flat::GdipSetClipPath(graphics_, path.Handle(), static_cast<Gdiplus::CombineMode>(mode))
                     : int(Gdiplus::InvalidParameter));
}

void LDrawContext::ExcludeClipRegion(Gdiplus::GpRegion* region) {
  CombineClipRegion(region, Gdiplus::CombineModeExclude);
}
void LDrawContext::ExcludeClipPath(const LGraphicsPath& path) { CombineClipPath(path, Gdiplus::CombineModeExclude); }
void LDrawContext::IntersectClipRegion(Gdiplus::GpRegion* region) {
  CombineClipRegion(region, Gdiplus::CombineModeIntersect);
}
void LDrawContext::IntersectClipPath(const LGraphicsPath& path) {
  CombineClipPath(path, Gdiplus::CombineModeIntersect);
}

// ---------------------------------------------------------------------------
// Clears and fills

void LDrawContext::ClearArgb(uint32_t argb) {
  if (graphics_) Keep(flat::GdipGraphicsClear(graphics_, argb));
}

void LDrawContext::Clear(COLORREF colour) { ClearArgb(ToArgb(colour)); }
void LDrawContext::ClearColour(COLORREF colour) { ClearArgb(ToArgb(colour)); }
void LDrawContext::ClearAlpha(LColourAlpha colour) { ClearArgb(ToArgb(colour)); }

// Asks the parent for its static-control brush, as a static control does when it paints, and
// clears to that brush's colour. The result is one flat colour. Mid grey remains when there is no
// brush or it cannot be read.
void LDrawContext::ClearToParentBackground(HWND control) {
  if (!graphics_) return;
  const LRESULT answer = SendMessageW(GetParent(control), WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc_),
                                      reinterpret_cast<LPARAM>(control));
  HGDIOBJ brush = reinterpret_cast<HGDIOBJ>(answer);
  LOGBRUSH logBrush;
  COLORREF colour = RGB(0x80, 0x80, 0x80);
  // The answer comes from another window procedure, so its object type is checked before it is
  // read as a brush.
  if (brush && GetObjectType(brush) == OBJ_BRUSH && GetObjectW(brush, sizeof(logBrush), &logBrush) != 0)
    colour = logBrush.lbColor;
  ClearArgb(ToArgb(colour));
}

void LDrawContext::FillRectF(const LBrush& brush, float x, float y, float w, float h) {
  if (graphics_) Keep(flat::GdipFillRectangle(graphics_, BrushOf(brush), x, y, w, h));
}

void LDrawContext::FillRectBrush(const LBrush& brush, int x, int y, int w, int h) {
  FillRectF(brush, float(x), float(y), float(w), float(h));
}

// Right and bottom are exclusive, as usual for a RECT: {10, 20, 110, 70} fills 100 x 50 pixels
// from (10, 20).
void LDrawContext::FillRectLTRB(const RECT& r, const LBrush& brush) {
  FillRectF(brush, float(r.left), float(r.top), float(r.right - r.left), float(r.bottom - r.top));
}

// Depends on paint_ holding the rectangle of the current paint cycle.
void LDrawContext::FillPaintRect(const LBrush& brush) { FillRectLTRB(paint_.rcPaint, brush); }

// The colour fills for rectangles meet here. If the brush cannot be made, its status is recorded
// and the fill is skipped.
void LDrawContext::FillWithArgb(uint32_t argb, float x, float y, float w, float h) {
  if (!graphics_) return;
  int status = 0;
  SolidFill fill(argb, &status);
  Keep(status);
  if (fill.Get()) Keep(flat::GdipFillRectangle(graphics_, fill.Get(), x, y, w, h));
}

void LDrawContext::FillRectColour(COLORREF colour, float x, float y, float w, float h) {
  FillWithArgb(ToArgb(colour), x, y, w, h);
}

void LDrawContext::FillRectColourInt(COLORREF colour, int x, int y, int w, int h) {
  FillWithArgb(ToArgb(colour), float(x), float(y), float(w), float(h));
}

void LDrawContext::FillEllipse(const LBrush& brush, float x, float y, float w, float h) {
  if (graphics_) Keep(flat::GdipFillEllipse(graphics_, BrushOf(brush), x, y, w, h));
}

// Takes two corners, whereas FillEllipse takes a corner and a size; mixing them up gives a wrong
// size without any error.
void LDrawContext::FillEllipseBrush(const LBrush& brush, int left, int top, int right, int bottom) {
  FillEllipse(brush, float(left), float(top), float(right - left), float(bottom - top));
}

// The centre and radius become a bounding box: centre (50, 40) with radius 10 gives the corner
// (40, 30) and a size of 20 x 20.
void LDrawContext::FillCircle(const LBrush& brush, float cx, float cy, float r) {
  FillEllipse(brush, cx - r, cy - r, 2 * r, 2 * r);
}

// The last two arguments are the opposite corner, not a width and height as in FillRectColour.
void LDrawContext::FillEllipseColour(COLORREF colour, float x1, float y1, float x2, float y2) {
  if (!graphics_) return;
  int status = 0;
  SolidFill fill(ToArgb(colour), &status);
  Keep(status);
  if (fill.Get()) Keep(flat::GdipFillEllipse(graphics_, fill.Get(), x1, y1, x2 - x1, y2 - y1));
}

void LDrawContext::FillTriangle(const LBrush& brush, float x1, float y1, float x2, float y2, float x3, float y3) {
  if (!graphics_) return;
  const Gdiplus::PointF points[3] = {{x1, y1}, {x2, y2}, {x3, y3}};
  Keep(flat::GdipFillPolygon(graphics_, BrushOf(brush), points, 3, Gdiplus::FillModeAlternate));
}

void LDrawContext::FillTriangle(const LBrush& brush, int x1, int y1, int x2, int y2, int x3, int y3) {
  FillTriangle(brush, float(x1), float(y1), float(x2), float(y2), float(x3), float(y3));
}

// Reads exactly five points, since the array bound in the parameter is not checked. The outline is
// closed by GDI+, so the first point need not be repeated.
void LDrawContext::FillPolygon5(const LBrush& brush, const POINT p[5]) {
  if (!graphics_) return;
  Gdiplus::PointF points[5];
  for (int i = 0; i < 5; ++i) points[i] = Gdiplus::PointF(float(p[i].x), float(p[i].y));
  Keep(flat::GdipFillPolygon(graphics_, BrushOf(brush), points, 5, Gdiplus::FillModeAlternate));
}

void LDrawContext::FillPath(const LGraphicsPath& path, const LBrush& brush) {
  if (graphics_) Keep(flat::GdipFillPath(graphics_, BrushOf(brush), path.Handle()));
}

void LDrawContext::FillPathColour(const LGraphicsPath& path, COLORREF colour) {
  if (!graphics_) return;
  int status = 0;
  SolidFill fill(ToArgb(colour), &status);
  Keep(status);
  if (fill.Get()) Keep(flat::GdipFillPath(graphics_, fill.Get(), path.Handle()));
}

void LDrawContext::FillRoundedRect(COLORREF colour, float x, float y, float w, float h, float r) {
  if (!graphics_) return;
  LGraphicsPath path;
  // The path keeps its own status, which is copied to the context here because the path is gone
  // once the method returns.
  if (!AddRoundedRectToPath(&path, x, y, w, h, r)) {
    Keep(path.GetLastStatus());
    return;
  }
  int status = Gdiplus::Ok;
  SolidFill fill(ToArgb(colour), &status);
  Keep(status);
  if (fill.Get()) Keep(flat::GdipFillPath(graphics_, fill.Get(), path.Handle()));
}

namespace {

// A tiled linear gradient from p1 to p2 filling (x, y, w, h).
int FillLinear(Gdiplus::GpGraphics* graphics, Gdiplus::PointF p1, Gdiplus::PointF p2, uint32_t argb1, uint32_t argb2,
               float x, float y, float w, float h) {
  Gdiplus::GpLineGradient* brush = nullptr;
  int status = flat::GdipCreateLineBrush(&p1, &p2, argb1, argb2, Gdiplus::WrapModeTile, &brush);
  if (status != Gdiplus::Ok) return status;
  // The tiled brush repeats beyond p1 and p2. The callers below put these points on opposite edges
  // of the rectangle, so the colours run across it exactly once.
  status = flat::GdipFillRectangle(graphics, brush, x, y, w, h);
  flat::GdipDeleteBrush(brush);
  return status;
}

}  // namespace

void LDrawContext::FillGradientRect(float x, float y, float w, float h, COLORREF top, COLORREF bottom) {
  // The gradient line starts at y and not at 0; otherwise a rectangle lower down would show a
  // shifted part of the repeating gradient.
  if (graphics_) Keep(FillLinear(graphics_, {x, y}, {x, y + h}, ToArgb(top), ToArgb(bottom), x, y, w, h));
}

// Fills from the origin, so the world transform is the way to place it elsewhere.
void LDrawContext::FillGradientRectV(float w, float h, LColourAlpha top, LColourAlpha bottom) {
  if (graphics_) Keep(FillLinear(graphics_, {0, 0}, {0, h}, ToArgb(top), ToArgb(bottom), 0, 0, w, h));
}

void LDrawContext::FillGradientRectH(float w, float h, LColourAlpha left, LColourAlpha right) {
  if (graphics_) Keep(FillLinear(graphics_, {0, 0}, {w, 0}, ToArgb(left), ToArgb(right), 0, 0, w, h));
}

void LDrawContext::FillCheckerboard(int w, int h, int cell, COLORREF background, COLORREF cellColour) {
  if (!graphics_) return;
  FillRectColourInt(background, 0, 0, w, h);
  // Stops before the divisions by cell; the background has been filled by then.
  if (cell <= 0) return;
  // The extra column and row cover the remainder. For w = 20 and cell = 8, 20 / 8 + 1 gives 3
  // columns, starting at 0, 8 and 16.
  const int columns = w / cell + 1, rows = h / cell + 1;
  bool odd = false;
  for (int r = 0; r < rows; ++r, odd = !odd) {
    for (int c = 0; c < columns; ++c) {
      // Draws the even columns in even rows and the odd columns in odd rows; odd flips with each
      // row.
      if (((c & 1) != 0) != odd) continue;
      const int x = c * cell, y = r * cell;
      // Cells at the right and bottom edges are cut to size: with w = 20 and cell = 8, the column
      // at 16 is 4 wide, not 8.
      FillRectColourInt(cellColour, x, y, cell < w - x ? cell : w - x, cell < h - y ? cell : h - y);
    }
  }
}

void LDrawContext::FillTransparencyGrid(int w, int h, int cell) {
  FillCheckerboard(w, h, cell, RGB(0xFF, 0xFF, 0xFF), RGB(0xDF, 0xDF, 0xDF));
}

// ---------------------------------------------------------------------------
// Strokes

void LDrawContext::DrawLine(const LBrush& brush, float x1, float y1, float x2, float y2, float width,
                            const LPenStyle* style) {
  if (!graphics_) return;
  TempPen pen;
  Keep(pen.FromBrush(BrushOf(brush), width, style));
  if (pen.Get()) Keep(flat::GdipDrawLine(graphics_, pen.Get(), x1, y1, x2, y2));
}

void LDrawContext::DrawLineBetween(LPointF p1, LPointF p2, const LBrush& brush, float width) {
  DrawLine(brush, p1.x, p1.y, p2.x, p2.y, width, nullptr);
}

void LDrawContext::DrawLineInt(int x1, int y1, int x2, int y2) {
  if (!graphics_) return;
  TempPen pen;
  // Uses the context's current pen settings, not a brush from the caller. The pen is made afresh
  // for each stroke, so changes to the settings take effect at the next call.
  Keep(pen.FromColour(ToArgb(penColour), penWidth, &penStyle));
  if (pen.Get()) Keep(flat::GdipDrawLine(graphics_, pen.Get(), float(x1), float(y1), float(x2), float(y2)));
}

void LDrawContext::DrawPolyline(const POINT* p, int count) {
  if (!graphics_) return;
  // A line needs two points; fewer, or a null array, is recorded as an invalid parameter and
  // nothing is drawn.
  if (!p || count < 2) {
    Keep(Gdiplus::InvalidParameter);
    return;
  }
  Gdiplus::PointF* points = static_cast<Gdiplus::PointF*>(AllocGuarded(size_t(count), sizeof(Gdiplus::PointF)));
  if (!points) {
    Keep(Gdiplus::OutOfMemory);
    return;
  }
  // GDI+ takes float points here, so the integer points are copied into a temporary array that is
  // freed after the stroke.
  for (int i = 0; i < count; ++i) points[i] = Gdiplus::PointF(float(p[i].x), float(p[i].y));
  TempPen pen;
  Keep(pen.FromColour(ToArgb(penColour), penWidth, &penStyle));
  if (pen.Get()) Keep(flat::GdipDrawLines(graphics_, pen.Get(), points, count));
  free(points);
}

void LDrawContext::StrokeRectF(const LBrush& brush, float x, float y, float w, float h, float width,
                               const LPenStyle* style) {
  if (!graphics_) return;
  TempPen pen;
  Keep(pen.FromBrush(BrushOf(brush), width, style));
  if (pen.Get()) Keep(flat::GdipDrawRectangle(graphics_, pen.Get(), x, y, w, h));
}

void LDrawContext::StrokeRect(const LBrush& brush, float x, float y, float w, float h, float width) {
  StrokeRectF(brush, x, y, w, h, width, nullptr);
}

void LDrawContext::StrokeRectLTRB(const RECT& r, const LBrush& brush, float width, const LPenStyle* style) {
  StrokeRectF(brush, float(r.left), float(r.top), float(r.right - r.left), float(r.bottom - r.top), width, style);
}

void LDrawContext::StrokeRect1(const LBrush& brush, float x, float y, float w, float h) {
  StrokeRectF(brush, x, y, w, h, 1.0f, nullptr);
}

void LDrawContext::StrokeRect1(const LBrush& brush, int x, int y, int w, int h) {
  StrokeRectF(brush, float(x), float(y), float(w), float(h), 1.0f, nullptr);
}

void LDrawContext::StrokeRectColour(COLORREF colour, float x, float y, float w, float h, float width) {
  if (!graphics_) return;
  TempPen pen;
  Keep(pen.FromColour(ToArgb(colour), width, nullptr));
  if (pen.Get()) Keep(flat::GdipDrawRectangle(graphics_, pen.Get(), x, y, w, h));
}

// The pen is centred on the outline, so the size is reduced by one to keep the far edges inside
// the exclusive right and bottom. {0, 0, 10, 10} becomes a 9 x 9 outline whose lines fall on
// pixels 0 and 9.
void LDrawContext::StrokeRectInside(const RECT& r, const LBrush& brush) {
  StrokeRectF(brush, float(r.left), float(r.top), float(r.right - r.left - 1), float(r.bottom - r.top - 1), 1.0f,
              nullptr);
}

void LDrawContext::DrawRectInt(int left, int top, int right, int bottom) {
  DrawRectCorners(float(left), float(top), float(right), float(bottom));
}

// Strokes with the current pen settings between two corners; the subtraction gives the width and
// height that GDI+ expects.
void LDrawContext::DrawRectCorners(float x1, float y1, float x2, float y2) {
  if (!graphics_) return;
  TempPen pen;
  Keep(pen.FromColour(ToArgb(penColour), penWidth, &penStyle));
  if (pen.Get()) Keep(flat::GdipDrawRectangle(graphics_, pen.Get(), x1, y1, x2 - x1, y2 - y1));
}

void LDrawContext::StrokeEllipse(const LBrush& brush, float x, float y, float w, float h, float width) {
  if (!graphics_) return;
  TempPen pen;
  Keep(pen.FromBrush(BrushOf(brush), width, nullptr));
  if (pen.Get()) Keep(flat::GdipDrawEllipse(graphics_, pen.Get(), x, y, w, h));
}

void LDrawContext::StrokeEllipse1(const LBrush& brush, float x, float y, float w, float h) {
  StrokeEllipse(brush, x, y, w, h, 1.0f);
}

// Takes corners, while StrokeEllipse takes a size.
void LDrawContext::StrokeEllipseColour(COLORREF colour, float x1, float y1, float x2, float y2, float width) {
  if (!graphics_) return;
  TempPen pen;
  Keep(pen.FromColour(ToArgb(colour), width, nullptr));
  if (pen.Get()) Keep(flat::GdipDrawEllipse(graphics_, pen.Get(), x1, y1, x2 - x1, y2 - y1));
}

void LDrawContext::StrokeCircle(const LBrush& brush, float cx, float cy, float r, float width) {
  StrokeEllipse(brush, cx - r, cy - r, 2 * r, 2 * r, width);
}

// The style is optional: null leaves the new pen solid with GDI+ defaults.
void LDrawContext::StrokePath(const LBrush& brush, const LGraphicsPath& path, float width, const LPenStyle* style) {
  if (!graphics_) return;
  TempPen pen;
  Keep(pen.FromBrush(BrushOf(brush), width, style));
  if (pen.Get()) Keep(flat::GdipDrawPath(graphics_, pen.Get(), path.Handle()));
}

void LDrawContext::StrokePathColour(COLORREF colour, const LGraphicsPath& path, float width) {
  if (!graphics_) return;
  TempPen pen;
  Keep(pen.FromColour(ToArgb(colour), width, nullptr));
  if (pen.Get()) Keep(flat::GdipDrawPath(graphics_, pen.Get(), path.Handle()));
}

void LDrawContext::StrokePath1(COLORREF colour, const LGraphicsPath& path) { StrokePathColour(colour, path, 1.0f); }

// ---------------------------------------------------------------------------
// Images

int32_t LDrawContext::GdiplusFormatOf(int format) {
  // GDI+ names its formats by the value of the pixel word, so bytes stored as B, G, R, A are its
  // 32bppARGB on a little-endian machine. Zero marks a format that cannot be wrapped, and
  // DrawImageBuffer tests for it.
  switch (format) {
    case L_PIXEL_FORMAT_BGRA32: return PixelFormat32bppARGB;
    case L_PIXEL_FORMAT_BGR24: return PixelFormat24bppRGB;
    case L_PIXEL_FORMAT_RGB565: return PixelFormat16bppRGB565;
    case L_PIXEL_FORMAT_ARGB1555: return PixelFormat16bppARGB1555;
    case L_PIXEL_FORMAT_RGB555: return PixelFormat16bppRGB555;
    default: return 0;
  }
}

int LDrawContext::GdiplusInterpolationOf(int kind) {
  switch (kind) {
    case L_INTERPOLATION_NEAREST: return Gdiplus::InterpolationModeNearestNeighbor;
    case L_INTERPOLATION_HQ_BILINEAR: return Gdiplus::InterpolationModeHighQualityBilinear;
    case L_INTERPOLATION_BICUBIC: return Gdiplus::InterpolationModeBicubic;
    case L_INTERPOLATION_HQ_BICUBIC: return Gdiplus::InterpolationModeHighQualityBicubic;
    // Unknown kinds are drawn with plain bilinear filtering and are not treated as errors.
    default: return Gdiplus::InterpolationModeBilinear;
  }
}

bool LDrawContext::OpacityNeedsMatrix(float opacity) {
  // Allows for rounding, so an opacity of practically 1 skips the colour matrix and its cost; 0.5
  // gives a difference of 0.5 and needs it.
  const float d = 1.0f - opacity;
  return d > 1.1920929e-7f || d < -1.1920929e-7f;
}

bool LDrawContext::DrawGdiplusImage(Gdiplus::GpImage* image, float x, float y, float w, float h, float opacity,
                                    int interpolation) {
  // Expects graphics_ to be set, which the public callers check before they make an image. The
  // image stays the caller's.
  Gdiplus::REAL sw = 0, sh = 0;
  int status = flat::GdipGetImageDimension(image, &sw, &sh);
  // The mode stays set on the graphics object afterwards, which is why it is set anew for each
  // image. A failure here is recorded but does not stop the drawing.
  Keep(flat::GdipSetInterpolationMode(graphics_,
                                      static_cast<Gdiplus::InterpolationMode>(GdiplusInterpolationOf(interpolation))));
  Gdiplus::GpImageAttributes* attributes = nullptr;
  if (status == Gdiplus::Ok) status = flat::GdipCreateImageAttributes(&attributes);
  // Filtering at the borders reads beyond the image. Mirrored tiles supply the image's own edge
  // pixels there; without them a scaled image would get faint, half-transparent edges.
  if (status == Gdiplus::Ok)
    status = flat::GdipSetImageAttributesWrapMode(attributes, Gdiplus::WrapModeTileFlipXY, 0xFF000000, FALSE);
  if (status == Gdiplus::Ok && OpacityNeedsMatrix(opacity)) {
    Gdiplus::ColorMatrix matrix = {};
    for (int i = 0; i < 5; ++i) matrix.m[i][i] = 1.0f;
    // The identity matrix keeps the colours, and this element scales the alpha: at opacity 0.5 a
    // pixel with alpha 200 is drawn with alpha 100.
    matrix.m[3][3] = opacity;
    status = flat::GdipSetImageAttributesColorMatrix(attributes, Gdiplus::ColorAdjustTypeBitmap, TRUE, &matrix, nullptr,
                                                     Gdiplus::ColorMatrixFlagsDefault);
  }
  if (status == Gdiplus::Ok)
    status = flat::GdipDrawImageRectRect(graphics_, image, x, y, w, h, 0, 0, sw, sh, Gdiplus::UnitPixel, attributes,
                                         nullptr, nullptr);
  // Runs after a failure as well, since the attributes may exist when a later step has failed.
  if (attributes) flat::GdipDisposeImageAttributes(attributes);
  Keep(status);
  return status == Gdiplus::Ok;
}

// Takes the creation status together with the image, so callers need no error branch of their own.
// It owns the image and disposes of it whether or not drawing succeeded.
bool LDrawContext::DrawMadeBitmap(int status, Gdiplus::GpImage* image, float x, float y, float w, float h,
                                  float opacity, int interpolation) {
  if (status != Gdiplus::Ok || !image) {
    Keep(status != Gdiplus::Ok ? status : int(Gdiplus::GenericError));
    return false;
  }
  const bool drawn = DrawGdiplusImage(image, x, y, w, h, opacity, interpolation);
  flat::GdipDisposeImage(image);
  return drawn;
}

bool LDrawContext::DrawBitmap(HBITMAP bitmap, float x, float y, float w, float h, float opacity) {
  if (!graphics_) return false;
  Gdiplus::GpBitmap* image = nullptr;
  int status = Gdiplus::InvalidParameter;
  DIBSECTION dib = {};
  // A DIB section fills the whole DIBSECTION, while an ordinary bitmap fills just the BITMAP at
  // its start and has no bmBits.
  const int size = bitmap ? GetObjectW(bitmap, sizeof(dib), &dib) : 0;
  if (size >= int(sizeof(BITMAP)) && dib.dsBm.bmBitsPixel == 32 && dib.dsBm.bmBits) {
    // A 32-bit DIB section is drawn over its own pixels with its alpha. Its
    // rows lie bottom-up unless the header's height is negative.
    const int stride = dib.dsBm.bmWidthBytes;
    const int height = dib.dsBm.bmHeight < 0 ? -dib.dsBm.bmHeight : dib.dsBm.bmHeight;
    const bool topDown = size >= int(sizeof(DIBSECTION)) && DibRowsTopDown(bitmap, dib);
    uint8_t* bits = static_cast<uint8_t*>(dib.dsBm.bmBits);
    // GDI+ wants the address of the top row. With 100 bottom-up rows of 400 bytes it lies at bits
    // + 99 * 400 = 39600, and a stride of -400 then steps down the picture.
    uint8_t* first = topDown ? bits : bits + size_t(height - 1) * size_t(stride);
    // The image uses these pixels without copying them, so the bitmap has to exist until
    // DrawMadeBitmap has disposed of the image.
    status = flat::GdipCreateBitmapFromScan0(dib.dsBm.bmWidth, height, topDown ? stride : -stride, PixelFormat32bppARGB,
                                             first, &image);
  } else if (bitmap) {
    // Other bitmaps are converted by GDI+, which takes no alpha from them, so they are drawn
    // opaque before opacity is applied.
    status = flat::GdipCreateBitmapFromHBITMAP(bitmap, nullptr, &image);
  }
  return DrawMadeBitmap(status, image, x, y, w, h, opacity, L_INTERPOLATION_BILINEAR);
}

// Draws at the bitmap's own size in world units, so a world transform still scales it.
bool LDrawContext::DrawBitmapAt(HBITMAP bitmap, float x, float y) {
  BITMAP info = {};
  if (!graphics_) return false;
  if (!bitmap || !GetObjectW(bitmap, sizeof(info), &info)) {
    Keep(Gdiplus::InvalidParameter);
    return false;
  }
  return DrawBitmap(bitmap, x, y, float(info.bmWidth), float(info.bmHeight < 0 ? -info.bmHeight : info.bmHeight), 1.0f);
}

bool LDrawContext::DrawBitmapScaled(HBITMAP bitmap, float w, float h) { return DrawBitmap(bitmap, 0, 0, w, h, 1.0f); }

bool LDrawContext::DrawImageBuffer(LImage& source, float x, float y, float w, float h, float opacity,
                                   int interpolation) {
  if (!graphics_) return false;
  const int32_t format = GdiplusFormatOf(source.format);
  // An unsupported format or an invalid image leaves bits null, which ends as an invalid parameter
  // and not as a wrongly read picture.
  uint8_t* bits = format != 0 && source.IsValid() ? source.GetBits() : nullptr;
  Gdiplus::GpBitmap* image = nullptr;
  // Wraps the source's pixels in place with its own row step. The source must keep them until the
  // draw is finished, which is before this method returns.
  const int status = bits ? flat::GdipCreateBitmapFromScan0(source.width, source.height, source.stride0, format, bits,
                                                            &image)
                          : int(Gdiplus::InvalidParameter);
  return DrawMadeBitmap(status, image, x, y, w, h, opacity, interpolation);
}

bool LDrawContext::DrawImageBufferAt(LImage& source, float x, float y, float opacity, int interpolation) {
  return DrawImageBuffer(source, x, y, float(source.width), float(source.height), opacity, interpolation);
}

bool LDrawContext::DrawImageOnGraphics(LImage& image, int x, int y) {
  if (!graphics_) return false;
  HDC dc = nullptr;
  const int got = flat::GdipGetDC(graphics_, &dc);
  // Nothing may be drawn through graphics_ until the DC has been released.
  Keep(got);
  if (got != Gdiplus::Ok || !dc) return false;
  LImage::DrawToDC(dc, image, x, y);
  const int released = flat::GdipReleaseDC(graphics_, dc);
  Keep(released);
  // True means that the DC was obtained and given back; the outcome of DrawToDC is not part of the
  // answer.
  return released == Gdiplus::Ok;
}

namespace {

// Shared by every context in the process, with no lock of its own.
HICON appIcon = nullptr;

}  // namespace

// Stores the handle without taking ownership. The previous icon is not destroyed, and the new one
// has to stay valid while contexts may draw it.
void LDrawContext::SetAppIcon(HICON icon) { appIcon = icon; }

HICON LDrawContext::GetAppIcon() { return appIcon; }

bool LDrawContext::DrawAppIcon(float x, float y, float w, float h, float opacity) {
  if (!graphics_) return false;
  Gdiplus::GpBitmap* image = nullptr;
  // With no icon set, the call returns false and records an invalid parameter.
  const int status = appIcon ? flat::GdipCreateBitmapFromHICON(appIcon, &image) : int(Gdiplus::InvalidParameter);
  return DrawMadeBitmap(status, image, x, y, w, h, opacity, L_INTERPOLATION_BILINEAR);
}
