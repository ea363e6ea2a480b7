/*
 * Builds, copies, measures and frees the records of an SVG drawing: paints, outlines, shape
 * elements and the document that holds them. Steps added to an outline go through Push, which
 * tracks the open figure; arcs, ellipses and quadratics become cubics on the way in, so flattening
 * meets just moves, lines, cubics and closes. A path element instead keeps its commands as given.
 * Elements, path commands, text pieces and clips are linked lists owned by their holder, which
 * deletes them. The building calls report a failed allocation by false or null.
 */
#include "image/svg/LSvgDocument.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <new>

LMatrix4F SvgIdentity() {
  LMatrix4F m;
  m.SetIdentity();
  return m;
}

LSvgPaint::LSvgPaint(uint32_t rgb, uint8_t opacity) : kind(L_SVG_PAINT_COLOUR), colour(rgb), alpha(opacity) {}

// stopCount has to be set first: with a stopCount of 2, index 2 is silently ignored.
void LSvgPaint::SetStop(int i, float offset, uint32_t rgb, uint8_t opacity) {
  if (i < 0 || uint32_t(i) >= stopCount || i >= L_SVG_MAX_STOPS) return;
  stopOffsets[i] = offset;
  stopColours[i].colour = rgb;
  stopColours[i].alpha = opacity;
}

// An invalid picture empties the pattern, so no earlier picture lingers. kind is left alone, and
// CopyTo takes the pattern along only when kind is L_SVG_PAINT_IMAGE.
bool LSvgPaint::SetImage(const LImage& picture) {
  if (!picture.IsValid()) {
    pattern.Clear();
    return false;
  }
  return pattern.Assign(picture);
}

void LSvgPaint::CopyTo(LSvgPaint* target) const {
  if (!target || target == this) return;
  target->kind = kind;
  target->colour = colour;
  target->alpha = alpha;
  // Clamped because the loop below indexes fixed arrays by this count.
  target->stopCount = stopCount > uint32_t(L_SVG_MAX_STOPS) ? uint32_t(L_SVG_MAX_STOPS) : stopCount;
  for (uint32_t i = 0; i < target->stopCount; i++) {
    target->stopOffsets[i] = stopOffsets[i];
    target->stopColours[i] = stopColours[i];
  }
  target->gradientTransform = gradientTransform;
  memcpy(target->geometry, geometry, sizeof(geometry));
  if (kind == L_SVG_PAINT_IMAGE) target->SetImage(pattern);
}

void LSvgPaint::Assign(const LSvgPaint& source) {
  source.CopyTo(this);
  // Set even when source is this very paint, where CopyTo returns at once.
  copied = source.flag ? 1 : 0;
}

// Outlines.

namespace {

// Control-point distance of a cubic quarter ellipse.
constexpr float kKappa = 0.5522847498f;

// A close step has no point of its own, so callers deal with it before asking here.
LSvgPoint EndOf(const LSvgOutlineEntry& entry) { return entry.step == L_SVG_OUTLINE_CUBIC ? entry.p[2] : entry.p[0]; }

// Calls add for the points of the flattened cubic after its start.
template <typename Add>
void FlattenCubic(LSvgPoint p0, LSvgPoint p1, LSvgPoint p2, LSvgPoint p3, float tolerance, const Add& add) {
  // Segment count from the control polygon's length; bounded so that huge
  // coordinates cannot ask for unbounded work.
  const double length = std::hypot(p1.x - p0.x, p1.y - p0.y) + std::hypot(p2.x - p1.x, p2.y - p1.y) +
                        std::hypot(p3.x - p2.x, p3.y - p2.y);
  // The count grows with the square root of the length: 100 units at a tolerance of 0.25 give
  // sqrt(400) = 20 segments.
  double wanted = std::sqrt(length / (tolerance > 0 ? tolerance : 0.25));
  // Written as a negation so that a NaN length also ends up as one segment; converting NaN to int
  // would be undefined.
  if (!(wanted >= 1)) wanted = 1;
  if (wanted > 256) wanted = 256;
  const int n = int(wanted);
  // Starts at 1 because the caller already has p0. At i = n, t is exactly 1, so the last point
  // lands on p3 without rounding.
  for (int i = 1; i <= n; i++) {
    const float t = float(i) / float(n);
    const float u = 1 - t;
    LSvgPoint p;
    p.x = u * u * u * p0.x + 3 * u * u * t * p1.x + 3 * u * t * t * p2.x + t * t * t * p3.x;
    p.y = u * u * u * p0.y + 3 * u * u * t * p1.y + 3 * u * t * t * p2.y + t * t * t * p3.y;
    add(p);
  }
}

// Calls figure(start) for each figure's start and add(point) for every
// later point of the flattened outline, a closed figure ending at its start.
template <typename Figure, typename Add>
void WalkFlattened(const LArray<LSvgOutlineEntry>& entries, float tolerance, const Figure& figure, const Add& add) {
  LSvgPoint current{0, 0}, figureStart{0, 0};
  for (uint32_t i = 0; i < entries.count; i++) {
    const LSvgOutlineEntry& e = entries[i];
    switch (e.step) {
      case L_SVG_OUTLINE_MOVE:
        figure(e.p[0]);
        current = figureStart = e.p[0];
        break;
      case L_SVG_OUTLINE_LINE:
        add(e.p[0]);
        current = e.p[0];
        break;
      case L_SVG_OUTLINE_CUBIC:
        FlattenCubic(current, e.p[0], e.p[1], e.p[2], tolerance, add);
        current = e.p[2];
        break;
      default:
        // The start is emitted again, so a closed rectangle yields five points, not four.
        add(figureStart);
        current = figureStart;
        break;
    }
  }
}

}  // namespace

// Appends one step with its n points, at most the three of a cubic, and keeps lastMove_ and open_
// in line with it. Steps pushed to entries directly, as Append does, need that bookkeeping done
// separately.
bool LSvgOutline::Push(uint8_t step, const LSvgPoint* points, int n) {
  LSvgOutlineEntry entry;
  entry.step = step;
  for (int i = 0; i < n; i++) entry.p[i] = points[i];
  if (!entries.PushBack(entry)) {
    open_ = false;  // the steps went with the failed block
    return false;
  }
  if (step == L_SVG_OUTLINE_MOVE) {
    lastMove_ = entries.count - 1;
    open_ = true;
  } else if (step == L_SVG_OUTLINE_CLOSE) {
    open_ = false;
  }
  return true;
}

void LSvgOutline::Clear() {
  entries.SetCountDiscarding(0);
  lastMove_ = 0;
  open_ = false;
}

// The two state fields are copied before the entries; if the entries fail, Clear resets
// everything, so a half-copied outline is never left behind.
bool LSvgOutline::Assign(const LSvgOutline& other) {
  if (&other == this) return true;
  lastMove_ = other.lastMove_;
  open_ = other.open_;
  if (entries.Assign(other.entries.data, other.entries.count)) return true;
  Clear();
  return false;
}

bool LSvgOutline::MoveTo(float x, float y) {
  const LSvgPoint p{x, y};
  return Push(L_SVG_OUTLINE_MOVE, &p, 1);
}

// With no open figure a new one begins at the current point, which after a close is the closed
// figure's start. On an empty outline CurrentPoint leaves from untouched, so the line starts and
// ends at x, y.
bool LSvgOutline::LineTo(float x, float y) {
  if (!open_) {
    LSvgPoint from{x, y};
    CurrentPoint(&from);
    if (!MoveTo(from.x, from.y)) return false;
  }
  const LSvgPoint p{x, y};
  return Push(L_SVG_OUTLINE_LINE, &p, 1);
}

bool LSvgOutline::CubicTo(float x1, float y1, float x2, float y2, float x, float y) {
  if (!open_) {
    LSvgPoint from{x1, y1};
    CurrentPoint(&from);
    if (!MoveTo(from.x, from.y)) return false;
  }
  const LSvgPoint p[3] = {{x1, y1}, {x2, y2}, {x, y}};
  return Push(L_SVG_OUTLINE_CUBIC, p, 3);
}

// Raises the quadratic to a cubic by putting each control two thirds of the way from an end to the
// single control. From (0,0) with control (3,3) to (6,0) the controls become (2,2) and (4,2). On
// an empty outline the curve starts at its control point, and CubicTo picks that same start.
bool LSvgOutline::QuadTo(float x1, float y1, float x, float y) {
  LSvgPoint from{x1, y1};
  CurrentPoint(&from);
  return CubicTo(from.x + 2.0f / 3.0f * (x1 - from.x), from.y + 2.0f / 3.0f * (y1 - from.y), x + 2.0f / 3.0f * (x1 - x),
                 y + 2.0f / 3.0f * (y1 - y), x, y);
}

// Closing twice, or closing an empty outline, adds nothing and still succeeds.
bool LSvgOutline::Close() {
  if (!open_) return true;
  return Push(L_SVG_OUTLINE_CLOSE, nullptr, 0);
}

bool LSvgOutline::AddRect(float x, float y, float width, float height) {
  return MoveTo(x, y) && LineTo(x + width, y) && LineTo(x + width, y + height) && LineTo(x, y + height) && Close();
}

// Four quarter cubics from the rightmost point, first towards larger y. With rx = 10 the handles
// are about 5.52 long.
bool LSvgOutline::AddEllipse(float cx, float cy, float rx, float ry) {
  const float kx = rx * kKappa;
  const float ky = ry * kKappa;
  return MoveTo(cx + rx, cy) && CubicTo(cx + rx, cy + ky, cx + kx, cy + ry, cx, cy + ry) &&
         CubicTo(cx - kx, cy + ry, cx - rx, cy + ky, cx - rx, cy) &&
         CubicTo(cx - rx, cy - ky, cx - kx, cy - ry, cx, cy - ry) &&
         CubicTo(cx + kx, cy - ry, cx + rx, cy - ky, cx + rx, cy) && Close();
}

// Angles are in degrees, with start and sweep measured on the ellipse before rotation turns it; a
// negative sweep runs the other way. Values that are not finite are refused before the outline is
// touched.
bool LSvgOutline::ArcTo(float cx, float cy, float rx, float ry, float rotation, float start, float sweep) {
  if (!std::isfinite(cx) || !std::isfinite(cy) || !std::isfinite(rx) || !std::isfinite(ry) || !std::isfinite(start) ||
      !std::isfinite(sweep) || !std::isfinite(rotation))
    return false;
  const double phi = rotation * 0.017453292519943295;
  const double cosPhi = std::cos(phi), sinPhi = std::sin(phi);
  auto map = [&](double ux, double uy) {
    // A point of the unrotated ellipse at the origin, turned and moved.
    LSvgPoint p;
    p.x = float(cx + ux * cosPhi - uy * sinPhi);
    p.y = float(cy + ux * sinPhi + uy * cosPhi);
    return p;
  };
  // Pieces of at most 90 degrees, each one cubic.
  int pieces = int(std::ceil(std::fabs(sweep) / 90.0));
  // A sweep of 200 degrees gives ceil(2.22) = 3 pieces of about 66.7 degrees; a sweep of 0 still
  // gives one piece.
  if (pieces < 1) pieces = 1;
  // Sixteen pieces cover 1440 degrees at 90 each; beyond that the pieces grow wider instead of
  // more numerous.
  if (pieces > 16) pieces = 16;
  const double step = sweep * 0.017453292519943295 / pieces;
  double angle = start * 0.017453292519943295;
  const LSvgPoint first = map(rx * std::cos(angle), ry * std::sin(angle));
  // An open figure is joined to the arc's start by a line. Otherwise the figure begins at the
  // arc's start, not at the current point as in LineTo.
  if (open_) {
    if (!LineTo(first.x, first.y)) return false;
  } else if (!MoveTo(first.x, first.y)) {
    return false;
  }
  // Handle length relative to the radius. For 90 degrees it is 4/3 * tan(22.5 degrees) = 0.5523,
  // the same as kKappa; a negative step makes it negative and so turns the handles round.
  const double k = 4.0 / 3.0 * std::tan(step / 4);
  for (int i = 0; i < pieces; i++) {
    const double a0 = angle, a1 = angle + step;
    const double c0 = std::cos(a0), s0 = std::sin(a0), c1 = std::cos(a1), s1 = std::sin(a1);
    const LSvgPoint p1 = map(rx * (c0 - k * s0), ry * (s0 + k * c0));
    const LSvgPoint p2 = map(rx * (c1 + k * s1), ry * (s1 - k * c1));
    const LSvgPoint p3 = map(rx * c1, ry * s1);
    if (!CubicTo(p1.x, p1.y, p2.x, p2.y, p3.x, p3.y)) return false;
    angle = a1;
  }
  return true;
}

// Appending an outline to itself is refused, as the loop would read the list it is growing; an
// empty other succeeds without a change. With connect and an open figure here, the other's first
// move becomes a line, so its first figure continues this one.
bool LSvgOutline::Append(const LSvgOutline& other, bool connect) {
  if (&other == this || !other.entries.count) return &other != this;
  uint32_t i = 0;
  if (connect && other.entries[0].step == L_SVG_OUTLINE_MOVE && open_) {
    if (!LineTo(other.entries[0].p[0].x, other.entries[0].p[0].y)) return false;
    i = 1;
  }
  // Taken after the joining line, so that base is where the first copied entry lands.
  const uint32_t base = entries.count;
  const uint32_t first = i;
  for (; i < other.entries.count; i++)
    if (!entries.PushBack(other.entries[i])) {
      // A failure empties the whole outline, including what it held before the call.
      Clear();
      return false;
    }
  // The last figure is the other's last one, unless the other was only a
  // continuation of the figure that was open here.
  if (other.lastMove_ >= first) {
    // Shifts the index to its new place. With 3 entries here plus a joining line, base is 4 and
    // first is 1, so a last move at index 3 in the other lands at 4 + 3 - 1 = 6.
    lastMove_ = base + other.lastMove_ - first;
    open_ = other.open_;
  } else if (!other.open_) {
    open_ = false;
  }
  return true;
}

// Answers false and leaves *point untouched when the outline is empty; LineTo, CubicTo and QuadTo
// rely on that for their preset start. After a close the current point is the move that began the
// figure.
bool LSvgOutline::CurrentPoint(LSvgPoint* point) const {
  if (!entries.count) return false;
  const LSvgOutlineEntry& lastEntry = entries[entries.count - 1];
  if (lastEntry.step == L_SVG_OUTLINE_CLOSE) {
    *point = entries[lastMove_].p[0];
    return true;
  }
  *point = EndOf(lastEntry);
  return true;
}

// starts holds the index in points of each figure's first point, so a figure ends where the next
// one starts. A closed rectangle followed by another figure gives starts 0 and 5. After a failed
// push nothing more is added, and the lists stay incomplete.
bool LSvgOutline::Flatten(float tolerance, LArray<LSvgPoint>* points, LArray<uint32_t>* starts) const {
  points->SetCountDiscarding(0);
  starts->SetCountDiscarding(0);
  bool ok = true;
  WalkFlattened(
      entries, tolerance,
      [&](const LSvgPoint& p) { ok = ok && starts->PushBack(points->count) && points->PushBack(p); },
      [&](const LSvgPoint& p) { ok = ok && points->PushBack(p); });
  return ok;
}

// Fills box with smallest x, smallest y, largest x and largest y, measured on the flattened curves
// rather than their control points. An empty outline answers false and leaves box unset.
bool LSvgOutline::Bounds(float* box) const {
  // Walked rather than flattened into a list: a box costs no memory however
  // finely its curves are cut.
  bool any = false;
  auto grow = [&](const LSvgPoint& p) {
    if (!any) {
      box[0] = box[2] = p.x;
      box[1] = box[3] = p.y;
      any = true;
      return;
    }
    box[0] = std::fmin(box[0], p.x);
    box[1] = std::fmin(box[1], p.y);
    box[2] = std::fmax(box[2], p.x);
    box[3] = std::fmax(box[3], p.y);
  };
  WalkFlattened(entries, 0.25f, grow, grow);
  return any;
}

// Records.

namespace {

// What the heap adds to every block it hands out, at most.
constexpr size_t kBlockOverhead = 32;

// Zero bytes means no block was allocated, hence no overhead either.
size_t BlockBytes(size_t bytes) { return bytes ? bytes + kBlockOverhead : 0; }

size_t PaintBytes(const LSvgPaint& paint) {
  // The pixels and the store that holds them.
  return paint.pattern.IsValid() ? BlockBytes(paint.pattern.GetDataSize32()) + BlockBytes(64) : 0;
}

// Counts capacity rather than count, since the spare room is held too.
size_t ShapeBytes(const LSvgShape& shape) {
  return BlockBytes(size_t(shape.dashes.capacity) * sizeof(float)) + PaintBytes(shape.strokePaint) +
         PaintBytes(shape.fillPaint);
}

}  // namespace

// Estimates the heap memory of one record with all it owns. kind picks the cast, so it has to
// match the record's real type. Path commands and text pieces are separate blocks, each with its
// own overhead, and are counted by walking their lists; adding a text's pieces separately would
// count them twice.
size_t SvgRecordBytes(const LSvgElement& record) {
  switch (record.kind) {
    case L_SVG_CIRCLE: return BlockBytes(sizeof(LSvgCircle)) + ShapeBytes(static_cast<const LSvgShape&>(record));
    case L_SVG_ELLIPSE: return BlockBytes(sizeof(LSvgEllipse)) + ShapeBytes(static_cast<const LSvgShape&>(record));
    case L_SVG_LINE: return BlockBytes(sizeof(LSvgLine)) + ShapeBytes(static_cast<const LSvgShape&>(record));
    case L_SVG_RECT: return BlockBytes(sizeof(LSvgRect)) + ShapeBytes(static_cast<const LSvgShape&>(record));
    case L_SVG_POLYGON:
    case L_SVG_POLYLINE: {
      const auto& poly = static_cast<const LSvgPolyShape&>(record);
      return BlockBytes(sizeof(LSvgPolyShape)) + ShapeBytes(poly) +
             BlockBytes(size_t(poly.points.capacity) * sizeof(LSvgPoint));
    }
    case L_SVG_PATH: {
      const auto& path = static_cast<const LSvgPath&>(record);
      return BlockBytes(sizeof(LSvgPath)) + ShapeBytes(path) +
             size_t(path.Count()) * BlockBytes(sizeof(LSvgPathCommand));
    }
    case L_SVG_TEXT: {
      const auto& text = static_cast<const LSvgText&>(record);
      return BlockBytes(sizeof(LSvgText)) + ShapeBytes(text) +
             size_t(text.PieceCount()) * BlockBytes(sizeof(LSvgTextPiece));
    }
    case L_SVG_IMAGE:
      return BlockBytes(sizeof(LSvgImageElement)) + BlockBytes(static_cast<const LSvgImageElement&>(record).byteCount);
    case L_SVG_TEXT_PIECE: return BlockBytes(sizeof(LSvgTextPiece));
    default: return BlockBytes(sizeof(LSvgShape));
  }
}

void LSvgElement::SetId(const wchar_t* text) {
  if (!text) text = L"";
  wcsncpy(id, text, L_SVG_SHORT_TEXT - 1);
  // wcsncpy writes no terminator when the text fills the space, so the last slot is set here.
  id[L_SVG_SHORT_TEXT - 1] = 0;
}

LSvgPath::~LSvgPath() {
  while (first) {
    LSvgPathCommand* next = first->next;
    delete first;
    first = next;
  }
}

// The command is filled before it is linked, so a failed allocation leaves the path as it was.
// next is not set here: the walks over the list rely on a new command starting with a null next.
// count must fit the command's values; the longest use here is the arc's 7.
bool LSvgPath::Append(uint32_t code, const float* values, uint32_t count) {
  LSvgPathCommand* command = new (std::nothrow) LSvgPathCommand;
  if (!command) return false;
  command->code = code;
  command->count = count;
  for (uint32_t i = 0; i < count; i++) command->values[i] = values[i];
  if (last)
    last->next = command;
  else
    first = command;
  last = command;
  return true;
}

bool LSvgPath::MoveTo(float x, float y) {
  const float v[] = {x, y};
  return Append(L_SVG_PATH_MOVE, v, 2);
}

bool LSvgPath::LineTo(float x, float y) {
  const float v[] = {x, y};
  return Append(L_SVG_PATH_LINE, v, 2);
}

bool LSvgPath::CurveTo(float x1, float y1, float x2, float y2, float x, float y) {
  const float v[] = {x1, y1, x2, y2, x, y};
  return Append(L_SVG_PATH_CUBIC, v, 6);
}

bool LSvgPath::QuadTo(float x1, float y1, float x, float y) {
  const float v[] = {x1, y1, x, y};
  return Append(L_SVG_PATH_QUAD, v, 4);
}

// Stores the end-point form with its two flags as 1 or 0, whereas LSvgOutline::ArcTo takes a
// centre and angles.
bool LSvgPath::ArcTo(float rx, float ry, float rotation, bool largeArc, bool sweep, float x, float y) {
  const float v[] = {rx, ry, rotation, largeArc ? 1.0f : 0.0f, sweep ? 1.0f : 0.0f, x, y};
  return Append(L_SVG_PATH_ARC, v, 7);
}

bool LSvgPath::Close() { return Append(L_SVG_PATH_CLOSE, nullptr, 0); }

int LSvgPath::Count() const {
  int n = 0;
  for (const LSvgPathCommand* c = first; c; c = c->next) n++;
  return n;
}

// Text beyond L_SVG_PIECE_CHARS is cut off, so longer text needs several pieces. The buffer has to
// hold one character more for the terminator.
void LSvgTextPiece::SetText(const wchar_t* chars, int length) {
  if (!chars || length < 0) length = 0;
  if (length > L_SVG_PIECE_CHARS) length = L_SVG_PIECE_CHARS;
  if (length) wmemcpy(text, chars, size_t(length));
  text[length] = 0;
}

LSvgText::~LSvgText() {
  while (firstPiece) {
    LSvgTextPiece* next = static_cast<LSvgTextPiece*>(firstPiece->next);
    delete firstPiece;
    firstPiece = next;
  }
}

// The text takes ownership and deletes the piece later, so it must come from new and be in no
// other list, as its next is overwritten.
void LSvgText::AppendPiece(LSvgTextPiece* piece) {
  if (!piece) return;
  piece->next = nullptr;
  if (lastPiece)
    lastPiece->next = piece;
  else
    firstPiece = piece;
  lastPiece = piece;
}

int LSvgText::PieceCount() const {
  int n = 0;
  for (const LSvgElement* p = firstPiece; p; p = p->next) n++;
  return n;
}

LSvgImageElement::~LSvgImageElement() { free(bytes); }

// The old bytes are freed first, so data must not point into them. Null or empty data just empties
// the element and counts as success; a failed allocation leaves it empty too.
bool LSvgImageElement::SetBytes(const void* data, size_t size) {
  free(bytes);
  bytes = nullptr;
  byteCount = 0;
  if (!data || !size) return true;
  bytes = static_cast<uint8_t*>(malloc(size));
  if (!bytes) return false;
  memcpy(bytes, data, size);
  byteCount = size;
  return true;
}

// The document takes ownership, and Clear deletes the element through its base pointer, which for
// derived records needs a virtual destructor.
void LSvgDocument::AppendElement(LSvgElement* element) {
  if (!element) return;
  element->next = nullptr;
  if (last)
    last->next = element;
  else
    first = element;
  last = element;
}

// New clips go to the front, so the list runs from newest to oldest. The document keeps ownership,
// and the outline returned is valid until Clear.
LSvgOutline* LSvgDocument::AddClip() {
  LSvgClip* clip = new (std::nothrow) LSvgClip;
  if (!clip) return nullptr;
  clip->next = clips;
  clips = clip;
  return &clip->outline;
}

int LSvgDocument::Count() const {
  int n = 0;
  for (const LSvgElement* e = first; e; e = e->next) n++;
  return n;
}

void LSvgDocument::Clear() {
  while (first) {
    LSvgElement* next = first->next;
    delete first;
    first = next;
  }
  // The loop leaves first null but not last; a stale last would make the next AppendElement write
  // into a deleted element.
  last = nullptr;
  while (clips) {
    LSvgClip* next = clips->next;
    delete clips;
    clips = next;
  }
  width = height = viewBoxX = viewBoxY = viewBoxWidth = viewBoxHeight = unitX = unitY = 0;
  transform.SetIdentity();
  state = 0;
}
