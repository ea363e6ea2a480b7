// The text operations of the GDI+ drawing context.
#include "ui/draw/LDrawContext.h"

#include <cfloat>
#include <cmath>
#include <cwchar>

#include "ui/draw/LBrush.h"

#include <objidl.h>
#include <gdiplus.h>

namespace flat = Gdiplus::DllExports;

namespace {

// Deletes a string format made for one call.
struct FormatHolder {
  // Keep a holder as a local in one call and don't copy it: a copy would delete the same format
  // twice. Its destructor lets the callers return early after a failed step and still free the
  // format.
  Gdiplus::GpStringFormat* format = nullptr;
  ~FormatHolder() {
    if (format) flat::GdipDeleteStringFormat(format);
  }
};

// GDI+ wants a width and height where RECT has edges, so {10, 20, 110, 50} becomes x 10, y 20,
// width 100, height 30.
Gdiplus::RectF BoxOf(const RECT& r) {
  return Gdiplus::RectF(float(r.left), float(r.top), float(r.right - r.left), float(r.bottom - r.top));
}

// Builds the record for the fixed-layout draws below. Clip is set for each of them, so
// DrawTextInFormat asks DrawTextWith to hold the text to its box.
LStringFormat Layout(int32_t align, int32_t lineAlign, int32_t wrap, int32_t trimming) {
  LStringFormat format;
  format.align = align;
  format.lineAlign = lineAlign;
  format.wrap = wrap;
  format.trimming = trimming;
  format.clip = true;
  return format;
}

}  // namespace

// Common end of the text draws that go through GdipDrawString. Callers check graphics_ first,
// because it is used here untested. A length of -1 means the text is null-terminated, and a null
// brush means a solid one in textColour, made and deleted within the call.
void LDrawContext::DrawTextWith(const wchar_t* text, int length, const Gdiplus::RectF& box,
                                Gdiplus::GpStringFormat* format, Gdiplus::GpBrush* brush, bool clip) {
  if (!text) return;
  Gdiplus::GpSolidFill* fill = nullptr;
  if (!brush) {
    const int status = flat::GdipCreateSolidFill(ToArgb(textColour), &fill);
    Keep(status);
    // Nothing else has been created yet, so this return has nothing to free.
    if (status != Gdiplus::Ok) return;
    brush = fill;
  }
  // Not every GDI+ clips text to its box when the format asks for it, so
  // the box is also intersected with the clip for the call.
  Gdiplus::GpRegion* saved = nullptr;
  // A box with no width or height, as the point draws pass, skips this step: intersecting with it
  // would leave an empty clip and hide the text. If the region can't be created, the text is still
  // drawn, only without the extra clip.
  if (clip && box.Width > 0 && box.Height > 0 && flat::GdipCreateRegion(&saved) == Gdiplus::Ok) {
    // The old clip must be copied before it is narrowed. Without that copy it could not be put
    // back, so on failure the clip is left alone and the region dropped.
    if (flat::GdipGetClip(graphics_, saved) == Gdiplus::Ok) {
      Keep(flat::GdipSetClipRect(graphics_, box.X, box.Y, box.Width, box.Height, Gdiplus::CombineModeIntersect));
    } else {
      flat::GdipDeleteRegion(saved);
      saved = nullptr;
    }
  }
  Keep(flat::GdipDrawString(graphics_, text, length, font_, &box, format, brush));
  if (saved) {
    // Replace, not intersect, is what undoes the narrowing; otherwise later draws on this context
    // would stay confined to this box.
    Keep(flat::GdipSetClipRegion(graphics_, saved, Gdiplus::CombineModeReplace));
    flat::GdipDeleteRegion(saved);
  }
  // Only a brush made here is deleted; one passed in stays the caller's.
  if (fill) flat::GdipDeleteBrush(fill);
}

void LDrawContext::DrawTextAtPoint(const wchar_t* text, int x, int y) {
  // The zero-sized box gives GDI+ a position without a limit, so the text neither wraps nor is cut
  // at an edge.
  if (graphics_) DrawTextWith(text, -1, Gdiplus::RectF(float(x), float(y), 0, 0), nullptr, nullptr, false);
}

// Draws in textColour, since it passes no brush. The box layouts below come through here and
// differ only in the record they build.
void LDrawContext::DrawTextInFormat(const wchar_t* text, int x, int y, int w, int h, const LStringFormat& record) {
  if (!graphics_) return;
  int status = 0;
  FormatHolder format;
  format.format = record.CreateGdiplusFormat(&status);
  Keep(status);
  // Without a format nothing is drawn; falling back to a null format would lose the alignment and
  // wrapping asked for.
  if (format.format)
    DrawTextWith(text, -1, Gdiplus::RectF(float(x), float(y), float(w), float(h)), format.format, nullptr, record.clip);
}

void LDrawContext::DrawTextWrapped(const wchar_t* text, int x, int y, int w, int h) {
  DrawTextInFormat(text, x, y, w, h, Layout(0, 0, 1, 1));
}

// Differs from DrawTextWrapped only in the first alignment value, 1 instead of 0.
void LDrawContext::DrawTextCentredTop(const wchar_t* text, int x, int y, int w, int h) {
  DrawTextInFormat(text, x, y, w, h, Layout(1, 0, 1, 1));
}

void LDrawContext::DrawTextInBox(const wchar_t* text, int x, int y, int w, int h) {
  DrawTextInFormat(text, x, y, w, h, Layout(1, 1, 1, 1));
}

// Unlike the other fixed layouts, this one leaves wrap at 0 and passes trimming 3.
void LDrawContext::DrawTextEllipsis(const wchar_t* text, int x, int y, int w, int h) {
  DrawTextInFormat(text, x, y, w, h, Layout(0, 0, 0, 3));
}

void LDrawContext::DrawDropHint(int width, int bottom) {
  // The box starts at y 0, so the bottom edge also serves as its height.
  DrawTextInFormat(L"Slideshow\nDrag your image and video clips here.", 20, 0, width, bottom, Layout(0, 1, 1, 1));
}

void LDrawContext::DrawTextFormatted(const RECT& rect, const wchar_t* text, const LStringFormat& record,
                                     const LBrush& brush) {
  if (!graphics_) return;
  int status = 0;
  FormatHolder format;
  format.format = record.CreateGdiplusFormat(&status);
  Keep(status);
  // Checked here because DrawTextWith reads a null brush as a request for textColour, which would
  // hide the error behind text in the wrong colour.
  if (!brush.GdiplusBrush()) Keep(Gdiplus::InvalidParameter);
  if (format.format && brush.GdiplusBrush())
    DrawTextWith(text, -1, BoxOf(rect), format.format, brush.GdiplusBrush(), record.clip);
}

void LDrawContext::DrawTextTypographic(const RECT& rect, const wchar_t* text, const LStringFormat& record,
                                       const LBrush* brush) {
  if (!graphics_) return;
  int status = 0;
  FormatHolder format;
  format.format = record.CreateTypographicFormat(&status);
  Keep(status);
  // Two cases are kept apart: no LBrush at all selects textColour, while an LBrush without a GDI+
  // brush is an error and draws nothing.
  if (brush && !brush->GdiplusBrush()) {
    Keep(Gdiplus::InvalidParameter);
    return;
  }
  if (format.format)
    DrawTextWith(text, -1, BoxOf(rect), format.format, brush ? brush->GdiplusBrush() : nullptr, record.clip);
}

void LDrawContext::DrawTextRun(const wchar_t* text, int count, LPointF point, const LBrush& brush) {
  if (!graphics_) return;
  // A negative count is refused because GDI+ takes -1 as "up to the terminator", and a counted run
  // need not have one.
  if (!brush.GdiplusBrush() || !text || count < 0) {
    Keep(Gdiplus::InvalidParameter);
    return;
  }
  // An empty run is valid: it draws nothing and reports no error.
  if (count == 0) return;
  // One line, unclipped, trailing spaces counted: NoWrap and NoClip set.
  LStringFormat record;
  int status = 0;
  FormatHolder format;
  format.format = record.CreateTypographicFormat(&status, false);
  Keep(status);
  if (format.format)
    DrawTextWith(text, count, Gdiplus::RectF(point.x, point.y, 0, 0), format.format, brush.GdiplusBrush(), false);
}

// Turns the text into a path, strokes it with the outline brush, then fills it. Either brush may
// be null to leave out that step.
void LDrawContext::DrawTextOutlined(const wchar_t* text, LPointF origin, const LStringFormat& record,
                                    const LBrush* outline, const LBrush* fill, float width) {
  if (!graphics_ || !text) return;
  // The family, style and size below are all read from font_, so there is no path to build without
  // one.
  if (!font_) {
    Keep(Gdiplus::InvalidParameter);
    return;
  }
  int status = 0;
  FormatHolder format;
  format.format = record.CreateTypographicFormat(&status);
  Keep(status);
  if (!format.format) return;
  Gdiplus::GpFontFamily* family = nullptr;
  INT style = 0;
  Gdiplus::REAL size = 0;
  status = flat::GdipGetFamily(font_, &family);
  // Each step runs only if the one before succeeded, so status ends as the first failure and the
  // pointers not reached stay null for the cleanup.
  if (status == Gdiplus::Ok) status = flat::GdipGetFontStyle(font_, &style);
  if (status == Gdiplus::Ok) status = flat::GdipGetFontSize(font_, &size);
  Gdiplus::GpPath* path = nullptr;
  if (status == Gdiplus::Ok) status = flat::GdipCreatePath(Gdiplus::FillModeAlternate, &path);
  if (status == Gdiplus::Ok) {
    // The integer path call needs whole coordinates, and ceil moves a fraction right and down: an
    // origin of (10.2, 5.0) becomes (10, 5) plus one in x, that is (11, 5). The zero size sets no
    // wrapping limit.
    const Gdiplus::Rect box(int(std::ceil(origin.x)), int(std::ceil(origin.y)), 0, 0);
    status = flat::GdipAddPathStringI(path, text, -1, family, style, size, &box, format.format);
  }
  Keep(status);
  if (status == Gdiplus::Ok && outline) {
    Gdiplus::GpPen* pen = nullptr;
    // The pen is centred on the path, so a width of 4 puts 2 units outside the glyph edge and 2
    // inside.
    const int made = outline->GdiplusBrush()
                         ? flat::GdipCreatePen2(outline->GdiplusBrush(), width, Gdiplus::UnitWorld, &pen)
                         : int(Gdiplus::InvalidParameter);
    Keep(made);
    if (made == Gdiplus::Ok) {
      Keep(flat::GdipDrawPath(graphics_, pen, path));
      flat::GdipDeletePen(pen);
    }
  }
  // The fill covers the inner half of the outline.
  if (status == Gdiplus::Ok && fill) Keep(flat::GdipFillPath(graphics_, fill->GdiplusBrush(), path));
  // Reached after failures too, hence the null tests. The family returned by GdipGetFamily is
  // released here as well.
  if (path) flat::GdipDeletePath(path);
  if (family) flat::GdipDeleteFontFamily(family);
}

// Common end of the measuring methods; callers check graphics_. Either output may be null, and on
// failure neither is written. Null text is an error here, whereas DrawTextWith ignores it.
bool LDrawContext::MeasureWith(const wchar_t* text, int length, const Gdiplus::RectF& box,
                               Gdiplus::GpStringFormat* format, float* width, float* height) {
  Gdiplus::RectF bounds;
  INT characters = 0, lines = 0;
  const int status = text ? flat::GdipMeasureString(graphics_, text, length, font_, &box, format, &bounds, &characters,
                                                    &lines)
                          : int(Gdiplus::InvalidParameter);
  Keep(status);
  if (status != Gdiplus::Ok) return false;
  if (width) *width = bounds.Width;
  if (height) *height = bounds.Height;
  return true;
}

int LDrawContext::MeasureTextWidth(const wchar_t* text) {
  if (!graphics_) return 0;
  const LStringFormat record;  // all zero: one line
  int status = 0;
  FormatHolder format;
  format.format = record.CreateGdiplusFormat(&status);
  Keep(status);
  float width = 0;
  // The FLT_MAX box keeps the layout from being limited by size.
  if (!format.format || !MeasureWith(text, -1, Gdiplus::RectF(0, 0, FLT_MAX, FLT_MAX), format.format, &width, nullptr))
    return 0;
  // Rounded up so that a box of the returned width is not narrower than the text: 41.2 gives 42.
  return int(std::ceil(width));
}

// Wraps the text at the given width and leaves the height open, so the result covers all the
// lines. Returns 0 on failure.
int LDrawContext::MeasureTextHeight(const wchar_t* text, int width) {
  if (!graphics_) return 0;
  LStringFormat record;
  record.wrap = 1;
  int status = 0;
  FormatHolder format;
  format.format = record.CreateGdiplusFormat(&status);
  Keep(status);
  float height = 0;
  if (!format.format ||
      !MeasureWith(text, -1, Gdiplus::RectF(0, 0, float(width), FLT_MAX), format.format, nullptr, &height))
    return 0;
  return int(std::ceil(height));
}

// Returns false without touching width or height when the format or the measurement fails, so
// callers must test the result before reading them.
bool LDrawContext::MeasureText(const RECT& rect, const LStringFormat& record, float* width, float* height,
                               const wchar_t* text) {
  if (!graphics_) return false;
  int status = 0;
  FormatHolder format;
  format.format = record.CreateGdiplusFormat(&status, false);
  Keep(status);
  return format.format && MeasureWith(text, -1, BoxOf(rect), format.format, width, height);
}

bool LDrawContext::MeasureTextTypographic(const RECT& rect, const LStringFormat& record, float* width, float* height,
                                          const wchar_t* text) {
  if (!graphics_) return false;
  int status = 0;
  FormatHolder format;
  format.format = record.CreateTypographicFormat(&status, false);
  Keep(status);
  return format.format && MeasureWith(text, -1, BoxOf(rect), format.format, width, height);
}

bool LDrawContext::MeasureFirstChar(const RECT& rect, const LStringFormat& record, float* width, float* height,
                                    const wchar_t* text) {
  if (!graphics_) return false;
  if (!text || !text[0]) {
    Keep(Gdiplus::InvalidParameter);
    return false;
  }
  // A character outside the basic plane takes two UTF-16 units and must be measured as a pair:
  // D83D DE00 gives 2, a plain letter 1. Reading text[1] is within bounds because text[0] is not
  // the terminator.
  const int length = IS_HIGH_SURROGATE(text[0]) && IS_LOW_SURROGATE(text[1]) ? 2 : 1;
  int status = 0;
  FormatHolder format;
  format.format = record.CreateGdiplusFormat(&status, false);
  Keep(status);
  return format.format && MeasureWith(text, length, BoxOf(rect), format.format, width, height);
}
