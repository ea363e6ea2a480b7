// Shapes, path data and images: element records, or outline in collect mode.
#include "LSvgParserInternal.h"
#include "gen/LStream.h"
#include "image/LImageConvert.h"
#include "image/LImageFile.h"
#include "image/svg/LSvgLoad.h"
#include "image/svg/LSvgParser.h"
#include "image/svg/LSvgPathData.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

// Takes ownership of the record: on success it goes to the document, and past the limits it is
// deleted here, so a caller must not touch the pointer after false. The new record is not charged
// yet, because its parts may still grow; it waits in unpaid_ until the next call.
bool LSvgParser::AppendRecord(LSvgElement* record) {
  if (!record) return false;
  // The last record is complete by now: its parts count against the budget.
  if (unpaid_) Spend(SvgRecordBytes(*unpaid_));
  // Cleared before the limit test, so a refused append cannot make a later call charge the same
  // record twice.
  unpaid_ = nullptr;
  // The count goes up before it is compared, so the record that brings it to exactly
  // L_SVG_MAX_RECORDS is still accepted.
  if (overBudget_ || ++records_ > L_SVG_MAX_RECORDS) {
    delete record;
    pending_ = 2;
    return false;
  }
  document->AppendElement(record);
  unpaid_ = record;
  return true;
}

// Copies the style of the top frame into the record. The shape readers call it after FinishPaints,
// since the paints are copied as they stand. With withFill false, as for lines and open polylines,
// the fill is forced to none and the record keeps its own spread method and fill rule.
void LSvgParser::ApplyStyleToElement(LSvgShape* record, bool withFill) {
  LSvgStyle& f = *top;
  record->transform = f.transform;
  record->SetId(f.id.Text());
  // While a pattern is being resolved the frame carries separate pattern paints, and these replace
  // the ordinary stroke and fill.
  const bool pattern = f.paintServer == 4;
  record->strokePaint.Assign(pattern ? f.patternStroke : f.strokePaint);
  record->lineJoin = f.lineJoin;
  record->miterLimit = f.miterLimit;
  record->lineCap = f.lineCap;
  record->dashStyle = f.dashStyle;
  record->dashes.Assign(f.dashes.data, f.dashes.count);
  record->strokeWidth = f.strokeWidth.value;
  if (withFill) {
    record->fillPaint.Assign(pattern ? f.patternFill : f.fillPaint);
    record->spreadMethod = f.spreadMethod;
    record->fillRule = f.fillRule;
  } else {
    record->fillPaint.kind = L_SVG_PAINT_NONE;
  }
  if (f.clipActive) record->clipPath = SharedClip();
}

namespace {

// The two modes that produce geometry: records when drawing, outlines when collecting. In other
// modes a shape reader stops once its attributes are on the frame.
bool Drawing(const LSvgStyle* f) { return f->mode == L_SVG_MODE_DRAW || f->mode == L_SVG_MODE_COLLECT; }

}  // namespace

// The other shape readers follow the same order: attributes, percentages, geometry, box, paints,
// then either an outline for the collector or a styled record. The percentages must be resolved
// before any length is read from the frame.
void LSvgParser::ReadRect(const LXmlNode& node) {
  ApplyAttributes(node, false);
  if (!Drawing(top)) return;
  ResolvePercentages();
  LSvgStyle& f = *top;
  float x = f.x.value, y = f.y.value, w = f.width.value, h = f.height.value, rx = f.rx.value, ry = f.ry.value;
  // Under a clip the geometry itself is transformed and the frame's transform reset, so that it is
  // not applied a second time through the record. The size is the difference of two transformed
  // corners: with a scale of 2, x 10 and width 30 give 20 and 80, so the width becomes 60.
  if (f.clipActive) {
    float cx = x + w, cy = y + h;
    SvgTransformPoint(f.transform, &cx, &cy);
    SvgTransformPoint(f.transform, &x, &y);
    SvgTransformPoint(f.transform, &rx, &ry);
    w = cx - x;
    h = cy - y;
    f.transform.SetIdentity();
  }
  GrowBounds(x, y);
  GrowBounds(x + w, y);
  GrowBounds(x, y + h);
  GrowBounds(x + w, y + h);
  // The frame's box holds x, y, width and height, whereas the bounds of a record hold left, top,
  // right and bottom. It has to be set before FinishPaints, which needs it for gradients in
  // bounding-box units.
  f.box[0] = x;
  f.box[1] = y;
  f.box[2] = w;
  f.box[3] = h;
  FinishPaints();
  if (f.mode == L_SVG_MODE_COLLECT) {
    collector.AddRect(x, y, w, h);
    return;
  }
  // Running out of memory drops just this shape; parsing goes on with the next one.
  LSvgRect* record = new (std::nothrow) LSvgRect(x, y, w, h, rx, ry);
  if (!record) return;
  ApplyStyleToElement(record, true);
  record->bounds[0] = x;
  record->bounds[1] = y;
  record->bounds[2] = x + w;
  record->bounds[3] = y + h;
  AppendRecord(record);
}

void LSvgParser::ReadCircle(const LXmlNode& node) {
  ApplyAttributes(node, false);
  if (!Drawing(top)) return;
  ResolvePercentages();
  LSvgStyle& f = *top;
  float cx = f.cx.value, cy = f.cy.value, r = f.r.value;
  if (f.clipActive) {
    // The far corner is computed from the untransformed centre, so this has to come before the
    // centre is transformed.
    float ex = cx + 2 * r, ey = cy + 2 * r;
    SvgTransformPoint(f.transform, &cx, &cy);
    SvgTransformPoint(f.transform, &ex, &ey);
    // One radius must serve both axes, so the larger half wins: radius 5 under a scale of 2 by 3
    // gives halves of 10 and 15, and r becomes 15.
    r = std::fmax((ex - cx) / 2, (ey - cy) / 2);
    f.transform.SetIdentity();
  }
  f.box[0] = cx - r;
  f.box[1] = cy - r;
  f.box[2] = 2 * r;
  f.box[3] = 2 * r;
  FinishPaints();
  GrowBounds(cx - r, cy - r);
  GrowBounds(cx + r, cy - r);
  GrowBounds(cx - r, cy + r);
  GrowBounds(cx + r, cy + r);
  if (f.mode == L_SVG_MODE_COLLECT) {
    collector.AddEllipse(cx, cy, r, r);
    return;
  }
  LSvgCircle* record = new (std::nothrow) LSvgCircle(cx, cy, r);
  if (!record) return;
  ApplyStyleToElement(record, true);
  record->bounds[0] = cx - r;
  record->bounds[1] = cy - r;
  record->bounds[2] = cx + r;
  record->bounds[3] = cy + r;
  AppendRecord(record);
}

void LSvgParser::ReadEllipse(const LXmlNode& node) {
  ApplyAttributes(node, false);
  if (!Drawing(top)) return;
  ResolvePercentages();
  LSvgStyle& f = *top;
  float cx = f.cx.value, cy = f.cy.value, rx = f.rx.value, ry = f.ry.value;
  if (f.clipActive) {
    float ex = cx + 2 * rx, ey = cy + 2 * ry;
    SvgTransformPoint(f.transform, &cx, &cy);
    SvgTransformPoint(f.transform, &ex, &ey);
    // Unlike the circle, each axis keeps its own half: radii of 5 and 5 under a scale of 2 by 3
    // become 10 and 15.
    rx = (ex - cx) / 2;
    ry = (ey - cy) / 2;
    f.transform.SetIdentity();
  }
  f.box[0] = cx - rx;
  f.box[1] = cy - ry;
  f.box[2] = 2 * rx;
  f.box[3] = 2 * ry;
  GrowBounds(cx - rx, cy - ry);
  GrowBounds(cx + rx, cy - ry);
  GrowBounds(cx - rx, cy + ry);
  GrowBounds(cx + rx, cy + ry);
  FinishPaints();
  if (f.mode == L_SVG_MODE_COLLECT) {
    collector.AddEllipse(cx, cy, rx, ry);
    return;
  }
  LSvgEllipse* record = new (std::nothrow) LSvgEllipse(cx, cy, rx, ry);
  if (!record) return;
  ApplyStyleToElement(record, true);
  record->bounds[0] = cx - rx;
  record->bounds[1] = cy - ry;
  record->bounds[2] = cx + rx;
  record->bounds[3] = cy + ry;
  AppendRecord(record);
}

void LSvgParser::ReadLine(const LXmlNode& node) {
  ApplyAttributes(node, false);
  if (!Drawing(top)) return;
  ResolvePercentages();
  LSvgStyle& f = *top;
  float x1 = f.x1.value, y1 = f.y1.value, x2 = f.x2.value, y2 = f.y2.value;
  if (f.clipActive) {
    SvgTransformPoint(f.transform, &x1, &y1);
    SvgTransformPoint(f.transform, &x2, &y2);
    f.transform.SetIdentity();
  }
  FinishPaints();
  GrowBounds(x1, y1);
  GrowBounds(x2, y2);
  if (f.mode == L_SVG_MODE_COLLECT) {
    // A line enters the outline as an open contour of two points.
    collector.MoveTo(x1, y1);
    collector.LineTo(x2, y2);
    return;
  }
  LSvgLine* record = new (std::nothrow) LSvgLine(x1, y1, x2, y2);
  if (!record) return;
  ApplyStyleToElement(record, false);
  record->bounds[0] = x1;
  record->bounds[1] = y1;
  record->bounds[2] = x2;
  record->bounds[3] = y2;
  AppendRecord(record);
}

// Reads both polygons and polylines. Here closed decides the kind of record and whether it takes a
// fill; the outline in collect mode is built the same way for both.
void LSvgParser::ReadPoly(const LXmlNode& node, bool closed) {
  ApplyAttributes(node, false);
  if (!Drawing(top)) return;
  ResolvePercentages();
  LSvgStyle& f = *top;
  const LString* pointsText = node.attributes.Find(L"points");
  if (!pointsText) return;
  const wchar_t* s = pointsText->Text();
  LArray<LSvgPoint> points;
  LSvgPoint p;
  // At least one full pair is required, which is what makes points[0] valid further down.
  if (!ReadSvgPathNumber(&s, &p.x) || !ReadSvgPathNumber(&s, &p.y)) return;
  // Each point is transformed and stored before the end of the text is tested, so the text may
  // only end after a full pair. "10,20 30,40" gives two points, while "10,20 30" fails on the
  // missing y.
  for (;;) {
    if (f.clipActive) SvgTransformPoint(f.transform, &p.x, &p.y);
    if (!points.PushBack(p)) return;
    if (!*s) break;
    if (!ReadSvgPathNumber(&s, &p.x) || !ReadSvgPathNumber(&s, &p.y)) return;  // the whole list is dropped
  }
  // Reset only after the loop, because each point still needs the transform while it is read.
  if (f.clipActive) f.transform.SetIdentity();
  float box[4] = {points[0].x, points[0].y, points[0].x, points[0].y};
  for (uint32_t i = 0; i < points.count; i++) {
    GrowBounds(points[i].x, points[i].y);
    box[0] = std::fmin(box[0], points[i].x);
    box[1] = std::fmin(box[1], points[i].y);
    box[2] = std::fmax(box[2], points[i].x);
    box[3] = std::fmax(box[3], points[i].y);
  }
  // The local box holds edges, as the record's bounds do, so the frame gets the differences as its
  // width and height.
  f.box[0] = box[0];
  f.box[1] = box[1];
  f.box[2] = box[2] - box[0];
  f.box[3] = box[3] - box[1];
  FinishPaints();
  if (f.mode == L_SVG_MODE_COLLECT) {
    collector.MoveTo(points[0].x, points[0].y);
    for (uint32_t i = 1; i < points.count; i++) collector.LineTo(points[i].x, points[i].y);
    return;
  }
  LSvgPolyShape* record = new (std::nothrow) LSvgPolyShape(closed);
  if (!record) return;
  ApplyStyleToElement(record, !closed ? false : true);
  // The record still belongs to this method until AppendRecord takes it, so a failed copy has to
  // delete it here.
  if (!record->points.Assign(points.data, points.count)) {
    delete record;
    return;
  }
  memcpy(record->bounds, box, sizeof(box));
  AppendRecord(record);
}

// ReadTextPath calls this too, with the mode switched to collect, to get the referenced path's
// outline into the collector.
void LSvgParser::ReadPath(const LXmlNode& node) {
  ApplyAttributes(node, false);
  if (!Drawing(top)) return;
  ResolvePercentages();
  const LString* data = node.attributes.Find(L"d");
  if (data)
    ParsePathData(data->Text());  // finishes the paints once the path's box is known
  else
    FinishPaints();
}

namespace {

// How many numbers one use of a command takes. The largest count, 7 for an arc, sets the size of
// the operand array in ParsePathData. A result of 0 is valid and means a close, while -1 ends the
// parse.
int OperandCount(wchar_t command) {
  switch (command) {
    case L'M':
    case L'm':
    case L'L':
    case L'l':
    case L'T':
    case L't': return 2;
    case L'H':
    case L'h':
    case L'V':
    case L'v': return 1;
    case L'C':
    case L'c': return 6;
    case L'S':
    case L's':
    case L'Q':
    case L'q': return 4;
    case L'A':
    case L'a': return 7;
    case L'Z':
    case L'z': return 0;
    default: return -1;
  }
}

}  // namespace

// Reads one command at a time, makes its operands absolute, and feeds the same segment to the
// record and to a local outline. The record is what gets drawn; the outline gives the box for the
// paints or, in collect mode, the result. Data that stops early keeps its readable part when
// drawing but adds nothing to the collector.
void LSvgParser::ParsePathData(const wchar_t* text) {
  LSvgStyle& f = *top;
  const bool collect = f.mode == L_SVG_MODE_COLLECT;
  LSvgPath* record = nullptr;
  LSvgOutline outline;
  if (!collect) {
    // Appended at once, so that a parse that stops early keeps what it read;
    // styled at the end, when the outline gives the box its paints need.
    record = new (std::nothrow) LSvgPath;
    if (!record) return;
    // A refused record has already been deleted by AppendRecord, so there is nothing to release
    // here.
    if (!AppendRecord(record)) return;
  }
  // The path starts from the frame's x and y, so a first relative move builds on them: "m 5 5"
  // with x at 10 starts at x 15.
  float curX = f.x.value, curY = f.y.value;
  float startX = 0, startY = 0;
  float controlX = curX, controlY = curY;
  bool afterClose = false;
  wchar_t previous = 0;
  const wchar_t* s = text;
  bool complete = true;
  while (*s) {
    // Remembering the position guards against an endless loop: a repeated Z has no operands, so it
    // could succeed again and again without moving s.
    const wchar_t* before = s;
    // The previous command is passed in so that numbers without a letter of their own can repeat
    // it.
    const wchar_t command = NextSvgPathCommand(previous, &s);
    if (!command) break;
    const int n = OperandCount(command);
    if (n < 0) {
      complete = false;
      break;
    }
    float v[7] = {0, 0, 0, 0, 0, 0, 0};
    bool ok = true;
    for (int i = 0; i < n && ok; i++) ok = ReadSvgPathNumber(&s, &v[i]);
    if (!ok || s == before) {
      // Unreadable numbers, or a command that would repeat without reading
      // anything: the data ends here.
      complete = !*s;
      // Missing operands count as incomplete even when the text has run out: "L 5" fails on its y
      // and stops at the terminator.
      if (!ok) complete = false;
      break;
    }
    // Clearing bit 0x20 turns an ASCII small letter into its capital, l (0x6C) into L (0x4C). If
    // that changed the letter, the command was relative.
    const wchar_t upper = wchar_t(command & ~0x20);
    const bool relative = command != upper;
    if (f.clipActive) {
      switch (upper) {
        // A lone coordinate needs a partner to go through the transform, so 0 is passed for y and
        // its result is dropped.
        case L'H': {
          float y0 = 0;
          SvgTransformPoint(f.transform, &v[0], &y0);
          break;
        }
        case L'V': {
          float x0 = 0;
          SvgTransformPoint(f.transform, &x0, &v[0]);
          break;
        }
        case L'A': SvgTransformPoint(f.transform, &v[5], &v[6]); break;
        default:
          for (int i = 0; i + 1 < n; i += 2) SvgTransformPoint(f.transform, &v[i], &v[i + 1]);
      }
    }
    // All pairs of a relative command are offset from the point where the command began, not from
    // each other: "c 1 2 3 4 5 6" at 10, 10 gives 11 12, 13 14 and 15 16. Z has no operands, so
    // the pair loop does nothing for it.
    if (relative) {
      switch (upper) {
        case L'H': v[0] += curX; break;
        case L'V': v[0] += curY; break;
        case L'A':
          v[5] += curX;
          v[6] += curY;
          break;
        default:
          for (int i = 0; i + 1 < n; i += 2) {
            v[i] += curX;
            v[i + 1] += curY;
          }
      }
    }
    const wchar_t previousUpper = wchar_t(previous & ~0x20);
    switch (upper) {
      case L'M':
        if (afterClose) {
          curX = startX;
          curY = startY;
        }
        // The start of the subpath is kept apart from the current point, because Z returns to it.
        curX = startX = v[0];
        curY = startY = v[1];
        if (record) record->MoveTo(curX, curY);
        outline.MoveTo(curX, curY);
        GrowBounds(curX, curY);
        controlX = curX;
        controlY = curY;
        break;
      case L'L':
      case L'H':
      case L'V': {
        // H and V take the missing coordinate from the current point: from 10, 20, "H 30" leads to
        // 30, 20 and "V 30" to 10, 30.
        const float x = upper == L'V' ? curX : v[0];
        const float y = upper == L'H' ? curY : upper == L'V' ? v[0] : v[1];
        if (record) record->LineTo(x, y);
        if (outline.IsEmpty()) outline.MoveTo(startX, startY);
        outline.LineTo(x, y);
        GrowBounds(x, y);
        curX = controlX = x;
        curY = controlY = y;
        break;
      }
      case L'C':
      case L'S': {
        float c[6];
        if (upper == L'C') {
          memcpy(c, v, sizeof(c));
        } else {
          // A smooth curve mirrors the last control point at the current point, but only right
          // after another cubic. With the current point at 10, 10 and the last control at 8, 6 the
          // first control becomes 12, 14; otherwise it is the current point itself.
          const bool reflect = previousUpper == L'C' || previousUpper == L'S';
          c[0] = reflect ? 2 * curX - controlX : curX;
          c[1] = reflect ? 2 * curY - controlY : curY;
          // The four numbers of S are the second control point and the end point, so they fill the
          // last four slots.
          memcpy(c + 2, v, 4 * sizeof(float));
        }
        if (record) record->CurveTo(c[0], c[1], c[2], c[3], c[4], c[5]);
        if (outline.IsEmpty()) outline.MoveTo(startX, startY);
        outline.CubicTo(c[0], c[1], c[2], c[3], c[4], c[5]);
        // A Bezier curve stays inside the hull of its control points, so growing the bounds by
        // them covers the curve, though possibly with room to spare.
        GrowBounds(c[0], c[1]);
        GrowBounds(c[2], c[3]);
        GrowBounds(c[4], c[5]);
        controlX = c[2];
        controlY = c[3];
        curX = c[4];
        curY = c[5];
        break;
      }
      case L'Q':
      case L'T': {
        float c[4];
        if (upper == L'Q') {
          memcpy(c, v, sizeof(c));
        } else {
          // Same rule for quadratics. The mirrored point is stored as the control below, so in a
          // chain of T commands each one mirrors the one before.
          const bool reflect = previousUpper == L'Q' || previousUpper == L'T';
          c[0] = reflect ? 2 * curX - controlX : curX;
          c[1] = reflect ? 2 * curY - controlY : curY;
          c[2] = v[0];
          c[3] = v[1];
        }
        if (record) record->QuadTo(c[0], c[1], c[2], c[3]);
        if (outline.IsEmpty()) outline.MoveTo(startX, startY);
        outline.QuadTo(c[0], c[1], c[2], c[3]);
        GrowBounds(c[0], c[1]);
        GrowBounds(c[2], c[3]);
        controlX = c[0];
        controlY = c[1];
        curX = c[2];
        curY = c[3];
        break;
      }
      case L'A': {
        // The arc flags are read as plain numbers; only a value within kSvgEpsilon of 1 counts as
        // set, so 0.5 is off.
        const bool large = std::fabs(v[3] - 1) < kSvgEpsilon;
        const bool sweep = std::fabs(v[4] - 1) < kSvgEpsilon;
        if (record) record->ArcTo(v[0], v[1], v[2], large, sweep, v[5], v[6]);
        LSvgArc arc;
        if (outline.IsEmpty()) outline.MoveTo(curX, curY);
        // The record keeps the end-point form while the outline needs centre and angles. The
        // conversion starts from the current point, so it must run before curX and curY move to
        // the arc's end.
        if (ArcEndpointToCentre(curX, curY, v[5], v[6], v[0], v[1], v[2], large, sweep, &arc))
          outline.ArcTo(arc.cx, arc.cy, arc.rx, arc.ry, v[2], arc.start, arc.sweep);
        else
          outline.LineTo(v[5], v[6]);  // a radius of 0 is a straight line
        GrowBounds(v[5], v[6]);
        curX = controlX = v[5];
        curY = controlY = v[6];
        break;
      }
      case L'Z':
        if (record) record->Close();
        outline.Close();
        // Closing moves the current point back to the start of the subpath, so a relative command
        // after Z continues from there.
        curX = controlX = startX;
        curY = controlY = startY;
        break;
      default:
        complete = false;  // F, f, P, p: known letters without an action
        s = before + wcslen(before);
        break;
    }
    if (!complete) break;
    afterClose = upper == L'Z';
    previous = command;
  }
  // The paints take the path's own box (gradients in bounding-box units).
  float box[4];
  // An outline without bounds leaves the frame's earlier box in place.
  if (outline.Bounds(box)) {
    f.box[0] = box[0];
    f.box[1] = box[1];
    f.box[2] = box[2] - box[0];
    f.box[3] = box[3] - box[1];
  }
  FinishPaints();
  if (record) {
    ApplyStyleToElement(record, true);
    // The points already include the transform. ApplyStyleToElement has just copied it into the
    // record, so the reset has to come after that call or it would be overwritten.
    if (f.clipActive) record->transform.SetIdentity();
  }
  if (collect && complete) collector.Append(outline, true);
}

// Images.

int SvgImageTypeToMemoryKind(int type) {
  // The memory decoder numbers its formats differently from the L_IMAGE_FILE_ constants, so this
  // mapping has to stay in step with both. A type that is not listed becomes 4.
  switch (type) {
    case L_IMAGE_FILE_BMP: return 1;
    case L_IMAGE_FILE_GIF: return 2;
    case L_IMAGE_FILE_JPEG: return 0;
    case L_IMAGE_FILE_PCX: return 3;
    case L_IMAGE_FILE_PNM: return 5;
    case L_IMAGE_FILE_PBM: return 6;
    case L_IMAGE_FILE_PGM: return 7;
    case L_IMAGE_FILE_PPM: return 8;
    case L_IMAGE_FILE_PSD: return 9;
    case L_IMAGE_FILE_RAS: return 10;
    case L_IMAGE_FILE_TGA: return 12;
    case L_IMAGE_FILE_TIFF: return 13;
    case L_IMAGE_FILE_WBMP: return 15;
    default: return 4;
  }
}

// Fills the picture from base64 data in the reference or from a file it names. It is cleared first
// so that an earlier image cannot pass for this one, and success needs both a nonzero decoder
// result and a valid image.
bool LSvgParser::LoadPicture(LImage* picture) {
  picture->Clear();
  const LSvgStyle& f = *top;
  if (f.referenceId.IsEmpty()) return false;
  if (f.embeddedImage) {
    // The payload is untrusted: it goes through the image front end's
    // memory decoder, which checks every size against the bytes it has.
    LArray<uint8_t> bytes;
    const wchar_t* payload = f.referenceId.Text();
    if (!DecodeBase64W(payload, wcslen(payload), &bytes) || !bytes.count) return false;
    return LoadImageFromMemory(SvgImageTypeToMemoryKind(f.embeddedType), picture, bytes.data, bytes.count) != 0 &&
           picture->IsValid();
  }
  // A reference marked as local never reaches the file loader.
  if (f.localReference) return false;
  return LImage::LoadFile(f.referenceId.Text(), picture, 0) != 0 && picture->IsValid();
}

// Loads the picture into the shared scratchImage, works out its drawn size, and stores it in the
// record re-encoded as PNG, whatever format it came in.
void LSvgParser::ReadImage(const LXmlNode& node) {
  ApplyAttributes(node, false);
  LSvgStyle& f = *top;
  if (f.mode == L_SVG_MODE_DEFS) return;
  ResolvePercentages();
  float x = f.x.value, y = f.y.value;
  if (f.clipActive) {
    SvgTransformPoint(f.transform, &x, &y);
    f.transform.SetIdentity();
  }
  const float w = f.width.value, h = f.height.value;
  GrowBounds(x, y);
  GrowBounds(x + w, y + h);
  // The bounds have grown already, so a picture that cannot be loaded still takes up its space.
  if (!LoadPicture(&scratchImage)) return;
  // This return leaves scratchImage filled, unlike the end of the method, which clears it.
  if (f.paintServer == 4) return;  // the picture belongs to the pattern being resolved
  LSvgImageElement* record = new (std::nothrow) LSvgImageElement;
  if (!record) return;
  record->transform = f.transform;
  record->SetId(f.id.Text());
  if (f.clipActive) record->clipPath = SharedClip();
  record->x = x;
  record->y = y;
  // With alignment 0 these values stand, and the picture is stretched to the given width and
  // height.
  float drawnW = w, drawnH = h;
  const int iw = scratchImage.Info().width, ih = scratchImage.Info().height;
  // Declared at this level because encoded may point to it until the PNG has been written.
  LImage cut;
  LImage* encoded = &scratchImage;
  if (f.alignment != 0 && iw > 0 && ih > 0) {
    if (f.meet) {
      // The smaller ratio makes the whole picture fit: 200 by 100 in a box of 100 by 100 gives
      // ratios 0.5 and 1, so it is drawn at 100 by 50.
      const float s = std::fmin(w / float(iw), h / float(ih));
      drawnW = s * float(iw);
      drawnH = s * float(ih);
    } else if (float(iw) > w || float(ih) > h) {
      // The cut is no larger than the picture on either axis: 300 by 50 in a box of 100 by 100 is
      // cut to 100 by 50.
      const int cw = int(w) < iw ? int(w) : iw, ch = int(h) < ih ? int(h) : ih;
      LImage bgra;
      LImage* whole = &scratchImage;
      // The row copy below assumes format 0 with four bytes per pixel, so other formats are
      // converted first. If that fails, src stays null and the uncut picture is encoded.
      if (scratchImage.Info().format != 0) {
        LImageInfo header;
        header.Init(0, iw, ih);
        if (bgra.Create(header) && ConvertImage(scratchImage, bgra)) whole = &bgra;
      }
      uint8_t* src = whole->Info().format == 0 ? whole->GetBits() : nullptr;
      if (cw > 0 && ch > 0 && src && cut.Allocate(0, cw, ch) && cut.GetBits()) {
        // The top-left of the picture, row by row.
        uint8_t* dst = cut.GetBits();
        // Source and cut can have different strides, so one single copy of the block would shift
        // the rows.
        for (int row = 0; row < ch; row++)
          memcpy(dst + size_t(row) * size_t(cut.Info().stride0), src + size_t(row) * size_t(whole->Info().stride0),
                 size_t(cw) * 4);
        encoded = &cut;
      }
    } else {
      // A picture that fits the box on both axes keeps its natural size instead of being enlarged.
      drawnW = float(iw);
      drawnH = float(ih);
    }
  }
  record->drawnWidth = drawnW;
  record->drawnHeight = drawnH;
  record->bounds[0] = x;
  record->bounds[1] = y;
  record->bounds[2] = x + w;
  record->bounds[3] = y + h;
  LByteBlock png;
  if (SaveImageToMemoryAsPng(*encoded, &png)) record->SetBytes(png.data, png.length);
  // The buffer is released whether or not encoding worked, and only after SetBytes has used it.
  free(png.data);
  // The encoder may have read straight from scratchImage, so it can be cleared only now.
  scratchImage.Clear();
  AppendRecord(record);
}
