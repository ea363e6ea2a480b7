// Drawing the element records of an SVG document onto a GDI+ drawing
// context: the placement of the document on the target, one drawing per
// record kind, the shared fill-and-stroke sequence, and the geometry and
// brushes made from the records.
#pragma once

#include <cstdint>

#include "gen/LMatrix4F.h"
#include "gen/LResult.h"
#include "image/LImage.h"

class LBrush;
class LCancelCheck;
class LDrawContext;
class LGraphicsPath;
class LOffscreenSurface;
class LSvgCircle;
class LSvgDocument;
class LSvgElement;
class LSvgEllipse;
class LSvgImageElement;
class LSvgLine;
class LSvgOutline;
class LSvgPaint;
class LSvgPath;
class LSvgPolyShape;
class LSvgRect;
class LSvgShape;
class LSvgText;
struct LFontSpec;
struct LPenStyle;
struct LPointF;
struct LStringFormat;
struct LSvgFontSpec;

// The state of one drawing of a document.
class LSvgRenderContext {
 public:
  LSvgDocument* document = nullptr;
  // The brushes made for the record being drawn, released after it.
  LBrush* fillBrush = nullptr;
  LBrush* strokeBrush = nullptr;
  float scaleX = 1.0f;
  float scaleY = 1.0f;
  float originX = 0.0f;  // the view box origin
  float originY = 0.0f;
  // The target's transform while one record's own transform is prepended.
  LMatrix4F savedTransform;
  LDrawContext* context = nullptr;
  // A 1 x 1 picture and a surface on it for measuring text; made on first use.
  LImage measureImage;
  LOffscreenSurface* measureSurface = nullptr;

  LSvgRenderContext();
  ~LSvgRenderContext();
  LSvgRenderContext(const LSvgRenderContext&) = delete;
  LSvgRenderContext& operator=(const LSvgRenderContext&) = delete;

  // Maps the document onto a target of that size in pixels at the
  // resolution: the view box (the document's size where it gives 0) is
  // fitted whole into the target. A target without a positive size keeps the
  // scale 1.
  void Prepare(LSvgDocument* drawn, LDrawContext* target, float targetWidth, float targetHeight, float dotsPerInch);
  // Draws one record by its kind; an image without picture bytes is skipped.
  void DrawElement(const LSvgElement& element);

  // Saves the target's transform and prepends the record's; Restore puts the
  // saved one back.
  void SaveGraphicsState(const LSvgElement& element);
  void RestoreGraphicsState();

  void DrawCircle(const LSvgCircle& circle);
  void DrawEllipse(const LSvgEllipse& ellipse);
  void DrawLine(const LSvgLine& line);
  void DrawPolygon(const LSvgPolyShape& polygon);
  void DrawPolyline(const LSvgPolyShape& polyline);
  void DrawPath(const LSvgPath& path);
  void DrawRect(const LSvgRect& rect);
  void DrawImage(const LSvgImageElement& image);
  void DrawText(const LSvgText& text);
  bool EnsureTextSurface();

  // Clip, fill by the fill rule, stroke with the record's pen, all under the
  // record's transform.
  void FillAndStrokePath(const LSvgShape& shape, LGraphicsPath& path);
  // The same, but the fill covers the bounding rectangle of the path, and a
  // radial gradient fill first lays its last stop colour under it.
  void FillAndStrokeRect(const LSvgShape& shape, LGraphicsPath& path);

 private:
  bool SetClip(const LSvgElement& element);
  void ReleaseBrushes();
};

// Prepends the state's placement to the target's transform and draws every
// record of its document in order; L_CANCELLED when the check asks after a
// record (what was drawn stays), else L_DONE. Progress advances by 1 / count
// per record.
LResult DrawSvgElements(LSvgRenderContext& state, LCancelCheck& cancel);

// The record's commands as a GDI+ path (figures, lines, curves, arcs); an arc
// with a radius of 0 is a straight line to its end. False when GDI+ refused
// a step (what was built stays).
bool BuildSvgPathGeometry(const LSvgPath& record, LGraphicsPath* path);
// The figures of an outline added to the path.
bool AddSvgOutlineToPath(const LSvgOutline& outline, LGraphicsPath* path);
// The path's figures as an outline (curves kept as cubics).
bool AddPathToSvgOutline(const LGraphicsPath& path, LSvgOutline* outline);
// The rectangle, or with rx or ry not 0 the rounded rectangle of corner
// radius max(rx, ry); a radius that is not positive gives the square corners.
bool AddSvgRectToPath(const LSvgRect& rect, LGraphicsPath* path);

// Deletes the brush in the holder and makes the paint's: solid, linear or
// radial gradient (spread 2 tiles, anything else mirrors), or a texture of
// the paint's picture. Null (and an empty holder) for no paint.
LBrush* MakeSvgPaintBrush(const LSvgPaint& paint, LBrush** holder, uint32_t spread);
// Caps, join, miter limit and dashes of the record; the dash lengths are
// divided by the stroke width (a width of 0 draws nothing, so the pattern is
// left solid).
void SetSvgPenStyle(const LSvgShape& shape, LPenStyle* style);
// The text's glyph outlines added to the path as LGraphicsPath::AddString
// lays them out; a face without a GDI+ family falls back to the sans-serif
// family.
bool AddSvgTextToPath(LGraphicsPath* path, const LStringFormat& format, const wchar_t* text, const LFontSpec& font,
                      const LPointF& origin);
// The drawing library's font description of a text record's font.
void SvgFontToFontSpec(const LSvgFontSpec& font, LFontSpec* spec);

// Draws the document into the rectangle of the context at 96 dots per inch.
void DrawSvgDocument(LSvgDocument* document, LDrawContext& context, float x, float y, float width, float height);

// Installs the text measurement, glyph outlines and outline painting that
// reading SVG drawings asks of this module (image/svg/LSvgServices.h).
// GDI+ must have been started; safe to call more than once.
void InstallSvgDrawServices();
