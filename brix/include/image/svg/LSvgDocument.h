// The records an SVG drawing is read into: a document holding a flat list of
// drawable elements in document order, each with its geometry and its
// presentation already resolved (transform, paints, stroke settings, clip
// outline), so that drawing and import never see SVG structure, inheritance
// or style sheets. Colours keep red in the low byte, then green, then blue.
//
// Outlines (clip paths, the collector of clip and text paths) are kept here as
// plain figure lists, not as drawing-library paths, so that this module stays
// below the user-interface module that draws them.
#pragma once

#include "gen/LArray.h"
#include "gen/LMatrix4F.h"
#include "image/LImage.h"

#include <cstddef>
#include <cstdint>

constexpr int L_SVG_MAX_STOPS = 20;
// Short texts (ids, names, words) are held in 260 units, cut to 259.
constexpr int L_SVG_SHORT_TEXT = 260;
// A text piece holds a run of at most this many characters.
constexpr int L_SVG_PIECE_CHARS = 259;

// Sets a matrix to the identity and returns it (for member initialisers).
LMatrix4F SvgIdentity();

// A colour with its opacity.
struct LSvgColour {
  uint32_t colour = 0;  // red in the low byte
  uint8_t alpha = 255;
};

enum LSvgPaintKind : uint32_t {
  L_SVG_PAINT_NONE = 0,
  L_SVG_PAINT_COLOUR = 1,
  L_SVG_PAINT_LINEAR = 2,
  L_SVG_PAINT_RADIAL = 3,
  L_SVG_PAINT_IMAGE = 4,
};

// How an area or an outline is painted.
class LSvgPaint {
 public:
  uint32_t kind = L_SVG_PAINT_NONE;
  uint32_t colour = 0;
  uint8_t alpha = 255;
  // Linear: x1, y1, x2, y2. Radial: centre x, centre y, radius, radius.
  float geometry[4] = {0, 0, 0, 0};
  float stopOffsets[L_SVG_MAX_STOPS] = {};
  LSvgColour stopColours[L_SVG_MAX_STOPS];
  uint32_t stopCount = 0;
  uint8_t flag = 1;
  // m11 = element 0, m12 = 1, m21 = 4, m22 = 5, dx = 12, dy = 13.
  LMatrix4F gradientTransform = SvgIdentity();
  LImage pattern;  // the picture of an image paint
  uint8_t extra[2] = {0, 0};
  uint32_t copied = 0;

  LSvgPaint() = default;
  // A solid paint.
  LSvgPaint(uint32_t rgb, uint8_t opacity);
  LSvgPaint(const LSvgPaint&) = delete;
  LSvgPaint& operator=(const LSvgPaint&) = delete;

  // Stop i takes the offset and colour; ignored unless i is below the count.
  void SetStop(int i, float offset, uint32_t rgb, uint8_t opacity);
  // Copies the picture; an invalid picture empties the paint's image.
  bool SetImage(const LImage& picture);
  // Kind, colour, stops (at most 20), transform, geometry and, for an image
  // paint, the picture into the target.
  void CopyTo(LSvgPaint* target) const;
  // CopyTo from the source; copied becomes 1 when the source's flag is set.
  void Assign(const LSvgPaint& source);
};

struct LSvgPoint {
  float x = 0;
  float y = 0;
};

// One step of an outline; all coordinates absolute.
enum LSvgOutlineStep : uint8_t {
  L_SVG_OUTLINE_MOVE = 0,   // starts a figure at p[0]
  L_SVG_OUTLINE_LINE = 1,   // to p[0]
  L_SVG_OUTLINE_CUBIC = 2,  // controls p[0], p[1], end p[2]
  L_SVG_OUTLINE_CLOSE = 3,  // closes the figure
};

struct LSvgOutlineEntry {
  uint8_t step = L_SVG_OUTLINE_MOVE;
  LSvgPoint p[3];
};

// A set of figures made of lines and cubic Beziers (quadratics, arcs,
// ellipses and rectangles are converted when added). A figure added
// "connected" continues the open figure with a line to its start instead of
// starting a new one.
//
// The outline remembers where its last figure starts, so that adding a step
// costs the same however long the figure is.
class LSvgOutline {
 public:
  // Read-only outside: the steps are added through the operations below.
  LArray<LSvgOutlineEntry> entries;

  LSvgOutline() = default;
  LSvgOutline(const LSvgOutline&) = delete;
  LSvgOutline& operator=(const LSvgOutline&) = delete;

  bool IsEmpty() const { return entries.count == 0; }
  void Clear();
  bool Assign(const LSvgOutline& other);
  // Appends the other outline's figures, the first one connected to the
  // open figure when `connect` is set and there is one.
  bool Append(const LSvgOutline& other, bool connect);

  bool MoveTo(float x, float y);
  // A line or curve from the current point; without an open figure it
  // starts one at the current point (or at its own end when there is none).
  bool LineTo(float x, float y);
  bool CubicTo(float x1, float y1, float x2, float y2, float x, float y);
  // A quadratic from the current point, raised to a cubic.
  bool QuadTo(float x1, float y1, float x, float y);
  bool Close();
  // Closed figures of their own.
  bool AddRect(float x, float y, float width, float height);
  bool AddEllipse(float cx, float cy, float rx, float ry);
  // An arc of the ellipse with centre (cx, cy), radii (rx, ry) and the
  // x-axis turned by `rotation` degrees, from `start` over `sweep` degrees,
  // continuing the open figure with a line to its start.
  bool ArcTo(float cx, float cy, float rx, float ry, float rotation, float start, float sweep);

  // The current point (the last end point), false without one.
  bool CurrentPoint(LSvgPoint* point) const;
  // Left, top, right, bottom of the flattened outline; false when empty.
  bool Bounds(float* box) const;
  // The outline as polylines of points, curves flattened to within
  // `tolerance`; one polyline per figure, each closed figure ending at its
  // start. Figures follow one another in `points`, `starts` holding the
  // index where each begins.
  bool Flatten(float tolerance, LArray<LSvgPoint>* points, LArray<uint32_t>* starts) const;
  // The heap memory the steps take.
  size_t HeapBytes() const { return size_t(entries.capacity) * sizeof(LSvgOutlineEntry); }

 private:
  bool Push(uint8_t step, const LSvgPoint* points, int n);

  uint32_t lastMove_ = 0;  // the entry starting the last figure
  bool open_ = false;      // whether that figure is still open
};

enum LSvgElementKind : int32_t {
  L_SVG_CIRCLE = 0,
  L_SVG_ELLIPSE = 1,
  L_SVG_LINE = 2,
  L_SVG_POLYGON = 3,
  L_SVG_POLYLINE = 4,
  L_SVG_RECT = 5,
  L_SVG_PATH = 6,
  L_SVG_IMAGE = 7,
  L_SVG_TEXT = 8,
  L_SVG_TEXT_VARIANT = 9,
  L_SVG_TEXT_PIECE = -1,
};

// The base of every record.
class LSvgElement {
 public:
  LSvgElement* next = nullptr;
  // Null when no clip applies; in document coordinates. The records made
  // under one clip share it, and the document owns it.
  const LSvgOutline* clipPath = nullptr;
  float bounds[4] = {0, 0, 0, 0};  // left, top, right, bottom
  uint32_t reserved[7] = {};
  float filterRegion[4] = {-0.1f, -0.1f, 1.2f, 1.2f};
  int32_t kind;
  wchar_t id[L_SVG_SHORT_TEXT] = L"";
  LMatrix4F transform = SvgIdentity();
  uint8_t visible = 1;
  uint8_t displayed = 1;

  virtual ~LSvgElement() = default;
  LSvgElement(const LSvgElement&) = delete;
  LSvgElement& operator=(const LSvgElement&) = delete;

  // Copies the text into id, cut to 259 units.
  void SetId(const wchar_t* text);

 protected:
  explicit LSvgElement(int32_t elementKind) : kind(elementKind) {}
};

enum LSvgLineJoin : uint32_t { L_SVG_JOIN_MITER = 0, L_SVG_JOIN_BEVEL = 1, L_SVG_JOIN_ROUND = 2 };
enum LSvgLineCap : uint32_t { L_SVG_CAP_BUTT = 0, L_SVG_CAP_SQUARE = 1, L_SVG_CAP_ROUND = 2 };
enum LSvgDashStyle : uint32_t { L_SVG_DASH_SOLID = 0, L_SVG_DASH_CUSTOM = 5 };
enum LSvgFillRule : uint32_t { L_SVG_FILL_NONZERO = 0, L_SVG_FILL_EVENODD = 1 };
enum LSvgSpread : uint32_t { L_SVG_SPREAD_PAD = 0, L_SVG_SPREAD_REFLECT = 1, L_SVG_SPREAD_REPEAT = 2 };

// Every kind but the image: stroke and fill.
class LSvgShape : public LSvgElement {
 public:
  LSvgPaint strokePaint{0, 255};  // solid black
  float strokeWidth = 1.0f;
  uint8_t strokeWidthUnit = 0;
  uint32_t lineJoin = L_SVG_JOIN_MITER;
  float miterLimit = 4.0f;
  uint32_t lineCap = L_SVG_CAP_BUTT;
  uint32_t dashStyle = L_SVG_DASH_SOLID;
  LArray<float> dashes;
  float strokeOpacity = 1.0f;
  LSvgPaint fillPaint;
  uint32_t spreadMethod = L_SVG_SPREAD_PAD;
  uint32_t fillRule = L_SVG_FILL_NONZERO;
  float fillOpacity = 1.0f;

 protected:
  explicit LSvgShape(int32_t elementKind) : LSvgElement(elementKind) {}
};

class LSvgCircle : public LSvgShape {
 public:
  float cx, cy, r;
  LSvgCircle(float centreX, float centreY, float radius)
      : LSvgShape(L_SVG_CIRCLE),
        cx(centreX),
        cy(centreY),
        r(radius) {}
};

class LSvgEllipse : public LSvgShape {
 public:
  float cx, cy, rx, ry;
  LSvgEllipse(float centreX, float centreY, float radiusX, float radiusY)
      : LSvgShape(L_SVG_ELLIPSE),
        cx(centreX),
        cy(centreY),
        rx(radiusX),
        ry(radiusY) {}
};

class LSvgLine : public LSvgShape {
 public:
  float x1, y1, x2, y2;
  LSvgLine(float ax, float ay, float bx, float by) : LSvgShape(L_SVG_LINE), x1(ax), y1(ay), x2(bx), y2(by) {}
};

// Polygon (closed) and polyline (open).
class LSvgPolyShape : public LSvgShape {
 public:
  LArray<LSvgPoint> points;
  explicit LSvgPolyShape(bool closed) : LSvgShape(closed ? L_SVG_POLYGON : L_SVG_POLYLINE) {}
};

class LSvgRect : public LSvgShape {
 public:
  float x, y, width, height, rx, ry;
  LSvgRect(float left, float top, float w, float h, float radiusX, float radiusY)
      : LSvgShape(L_SVG_RECT),
        x(left),
        y(top),
        width(w),
        height(h),
        rx(radiusX),
        ry(radiusY) {}
};

// Path command codes; all coordinates absolute.
enum LSvgPathCode : uint32_t {
  L_SVG_PATH_MOVE = 0,   // x, y
  L_SVG_PATH_LINE = 2,   // x, y
  L_SVG_PATH_CUBIC = 4,  // x1, y1, x2, y2, x, y
  L_SVG_PATH_QUAD = 6,   // x1, y1, x, y
  L_SVG_PATH_ARC = 12,   // rx, ry, x-axis rotation (degrees), large arc 1/0, sweep 1/0, x, y
  L_SVG_PATH_CLOSE = 14,
};

struct LSvgPathCommand {
  LSvgPathCommand* next = nullptr;
  uint32_t code = L_SVG_PATH_MOVE;
  float values[7] = {};
  uint32_t count = 0;
};

class LSvgPath : public LSvgShape {
 public:
  LSvgPathCommand* first = nullptr;
  LSvgPathCommand* last = nullptr;

  LSvgPath() : LSvgShape(L_SVG_PATH) {}
  ~LSvgPath() override;

  bool MoveTo(float x, float y);
  bool LineTo(float x, float y);
  bool CurveTo(float x1, float y1, float x2, float y2, float x, float y);
  bool QuadTo(float x1, float y1, float x, float y);
  bool ArcTo(float rx, float ry, float rotation, bool largeArc, bool sweep, float x, float y);
  bool Close();
  int Count() const;

 private:
  bool Append(uint32_t code, const float* values, uint32_t count);
};

// Font style bits.
enum : uint32_t { L_SVG_FONT_BOLD = 1, L_SVG_FONT_ITALIC = 2, L_SVG_FONT_UNDERLINE = 4, L_SVG_FONT_STRIKEOUT = 8 };

// The font of a text record: size in user units (unit 4, the drawing
// library's world units).
struct LSvgFontSpec {
  wchar_t face[L_SVG_SHORT_TEXT] = L"MS Shell Dlg 2";
  float size = 16.0f;
  uint32_t unit = 4;
  uint32_t style = 0;
  uint32_t extra = 1;
};

// A laid-out run of a text record: at most 259 characters, or one character
// along a path; rotation in degrees.
class LSvgTextPiece : public LSvgElement {
 public:
  wchar_t text[L_SVG_SHORT_TEXT] = L"";
  float x = 0;
  float y = 0;
  float rotation = 0;
  LSvgTextPiece() : LSvgElement(L_SVG_TEXT_PIECE) {}
  // Copies at most 259 units of the text.
  void SetText(const wchar_t* chars, int length);
};

class LSvgText : public LSvgShape {
 public:
  LSvgFontSpec font;
  LSvgTextPiece* firstPiece = nullptr;
  LSvgTextPiece* lastPiece = nullptr;

  LSvgText() : LSvgShape(L_SVG_TEXT) {}
  ~LSvgText() override;
  void AppendPiece(LSvgTextPiece* piece);
  int PieceCount() const;
};

// An embedded or linked picture, kept as PNG bytes.
class LSvgImageElement : public LSvgElement {
 public:
  uint8_t* bytes = nullptr;  // owned, malloc'd
  size_t byteCount = 0;
  float x = 0;
  uint8_t xUnit = 0;
  float y = 0;
  uint8_t yUnit = 0;
  float drawnWidth = 0;
  float drawnHeight = 0;
  uint8_t spare[11] = {};

  LSvgImageElement() : LSvgElement(L_SVG_IMAGE) {}
  ~LSvgImageElement() override;
  // Takes a copy of the bytes; false when out of memory.
  bool SetBytes(const void* data, size_t size);
};

// The heap memory a record takes with every part it owns (its clip outline
// is the document's and not counted), each block with the heap's own
// bookkeeping.
size_t SvgRecordBytes(const LSvgElement& record);

// A clip outline held by a document.
struct LSvgClip {
  LSvgClip* next = nullptr;
  LSvgOutline outline;
};

// The result of a load.
class LSvgDocument {
 public:
  float width = 0;  // pixels
  float height = 0;
  float viewBoxX = 0;
  float viewBoxY = 0;
  float viewBoxWidth = 0;
  float viewBoxHeight = 0;
  float unitX = 0;  // millimetres per user unit
  float unitY = 0;
  LMatrix4F transform = SvgIdentity();
  uint32_t state = 0;  // 32 once a load has finished
  LSvgElement* first = nullptr;
  LSvgElement* last = nullptr;
  LSvgClip* clips = nullptr;  // the clip outlines the records point to, newest first

  LSvgDocument() = default;
  ~LSvgDocument() { Clear(); }
  LSvgDocument(const LSvgDocument&) = delete;
  LSvgDocument& operator=(const LSvgDocument&) = delete;

  // Links the element at the tail and takes it over.
  void AppendElement(LSvgElement* element);
  // A new, empty clip outline the document owns; null when out of memory.
  LSvgOutline* AddClip();
  int Count() const;
  // Frees the elements and resets every field.
  void Clear();
};
