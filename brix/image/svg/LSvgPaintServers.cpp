// Gradients, patterns and clip paths: resolved where they are used, on the
// referenced element, in collect mode, under the using element's frame.
#include "LSvgParserInternal.h"
#include "image/svg/LSvgParser.h"
#include "image/svg/LSvgServices.h"

#include <cmath>
#include <cstring>

namespace {

// A pattern picture larger than this on a side is not made.
constexpr int kLargestPattern = 4096;

// Compares within kSvgEpsilon, since a transform that was multiplied together may miss the exact
// identity by rounding.
bool IsIdentity(const LMatrix4F& m) {
  const LMatrix4F id = SvgIdentity();
  for (int i = 0; i < 16; i++)
    if (std::fabs(m.m[i] - id.m[i]) > kSvgEpsilon) return false;
  return true;
}

// The paint-server lengths of a frame, which share the fields of the shapes:
// a reference starts them from zero and the shape gets its own back after.
struct ServerLengths {
  LSvgFrameLength x1, y1, x2, y2, cx, cy, r, fx, fy;
  int32_t units;

  // Clearing lets ReadGradient tell what the paint server itself has set. Without it a circle with
  // cx 50 would hand its 50 to a gradient that names no cx, in place of the default 0.5. Units go
  // back to NONE for the same reason.
  void Take(LSvgStyle* f) {
    x1 = f->x1;
    y1 = f->y1;
    x2 = f->x2;
    y2 = f->y2;
    cx = f->cx;
    cy = f->cy;
    r = f->r;
    fx = f->fx;
    fy = f->fy;
    units = f->units;
    f->x1 = f->y1 = f->x2 = f->y2 = f->cx = f->cy = f->r = f->fx = f->fy = LSvgFrameLength();
    f->units = L_SVG_UNITS_NONE;
  }
  // Must run after the paint is finished, because FinishGradientPaint reads the server's lengths
  // from these same fields.
  void Restore(LSvgStyle* f) const {
    f->x1 = x1;
    f->y1 = y1;
    f->x2 = x2;
    f->y2 = y2;
    f->cx = cx;
    f->cy = cy;
    f->r = r;
    f->fx = fx;
    f->fy = fy;
    f->units = units;
  }
};

}  // namespace

// Runs once for the fill and once for the stroke. A reference is tested before a colour, as a
// frame can hold both flags at once. A failure in the fill does not stop the stroke, and the first
// failure is the one returned.
int LSvgParser::FinishPaints() {
  int result = 0;
  for (int pass = 0; pass < 2; pass++) {
    const bool fill = pass == 0;
    LSvgStyle& f = *top;
    LSvgPaint& paint = fill ? f.fillPaint : f.strokePaint;
    if (fill ? f.fillIsReference : f.strokeIsReference) {
      ServerLengths saved;
      saved.Take(&f);
      const int r = ResolveUrlPaint(fill);
      if (r && !result) result = r;
      // Has to follow ResolveUrlPaint, which brings in the server's percentages and units, and
      // precede FinishGradientPaint, which adds plain numbers.
      ResolvePercentages();
      if (f.paintServer == 2 || f.paintServer == 3)
        FinishGradientPaint(&paint);
      else if (f.paintServer == 4)
        MakePatternImage(fill ? &f.patternFill : &f.patternStroke, fill ? f.fill : f.stroke);
      saved.Restore(&f);
    } else if (fill ? f.fillHasColour : f.strokeHasColour) {
      const LSvgColour& c = fill ? f.fill : f.stroke;
      LSvgPaint solid(c.colour, c.alpha);
      paint.Assign(solid);
    } else {
      paint.kind = L_SVG_PAINT_NONE;
    }
  }
  return result;
}

// Does the gradient part of FinishPaints only: plain colours and absent paints are left alone, and
// no pattern picture is made. ReadSvg and ReadClipPath use it.
int LSvgParser::ResolvePaintReferences() {
  int result = 0;
  for (int pass = 0; pass < 2; pass++) {
    const bool fill = pass == 0;
    LSvgStyle& f = *top;
    if (!(fill ? f.fillIsReference : f.strokeIsReference)) continue;
    ServerLengths saved;
    saved.Take(&f);
    const int r = ResolveUrlPaint(fill);
    if (r && !result) result = r;
    ResolvePercentages();
    if (f.paintServer == 2 || f.paintServer == 3) FinishGradientPaint(fill ? &f.fillPaint : &f.strokePaint);
    saved.Restore(&f);
  }
  return result;
}

// Reads the named server into the frame of the element that uses it. An unknown id gives 0 and is
// no failure, while a reference that EnterReference refuses gives 2.
int LSvgParser::ResolveUrlPaint(bool fill) {
  LSvgStyle& f = *top;
  // The paint server's attributes land in this frame; its id must not
  // become the id of the element that uses it.
  LString ownId(f.id);
  LString id(fill ? f.fillReference : f.strokeReference);
  const LXmlNode* target = FindId(id.Text());
  if (!target) return 0;
  const LSvgIdTable::Entry* entry = ids.Find(id.Text());
  if (!entry || !EnterReference(entry->id)) return 2;
  const uint32_t mode = f.mode;
  // SetAttribute drops everything but the id in defs mode, and ReadGradient only registers itself
  // outside collect mode, so the mode must change before the server is read.
  f.mode = L_SVG_MODE_COLLECT;
  int result = 0;
  if (SvgNameIs(*target, L"linearGradient"))
    result = ReadGradient(*target, false);
  else if (SvgNameIs(*target, L"radialGradient"))
    result = ReadGradient(*target, true);
  else if (SvgNameIs(*target, L"pattern"))
    result = ReadPattern(*target);
  top->mode = mode;
  top->id.AssignString(ownId);
  LeaveReference();
  return result;
}

// Outside collect mode this only makes the gradient known by its id. In collect mode it applies
// the gradient's own attributes and stops, then those of a gradient it links to, and last the
// defaults for what is still unset.
int LSvgParser::ReadGradient(const LXmlNode& node, bool radial) {
  LSvgStyle& f = *top;
  if (f.mode != L_SVG_MODE_COLLECT) {
    RegisterId(node);  // so that later fills can name it
    return 0;
  }
  ApplyAttributes(node, false);
  int result = WalkChildren(node);
  if (result == 0 && f.localReference) {
    const LSvgIdTable::Entry* entry = ids.Find(f.referenceId.Text());
    if (!entry) {
      result = 2;
    } else if (EnterReference(entry->id)) {
      // The linked gradient is read into this same frame and may overwrite it, so this gradient's
      // own values are kept aside and put back afterwards.
      const LMatrix4F gradientTransform = f.gradientTransform;
      const LSvgFrameLength cx = f.cx, cy = f.cy, r = f.r;
      const uint32_t mode = f.mode;
      f.mode = L_SVG_MODE_COLLECT;
      // Cleared so that the nested call follows a link only if the target has one of its own;
      // otherwise it would take this link for the target's.
      f.localReference = 0;
      const LXmlNode& target = *entry->element;
      if (SvgNameIs(target, L"linearGradient"))
        result = ReadGradient(target, false);
      else if (radial && SvgNameIs(target, L"radialGradient"))
        result = ReadGradient(target, true);
      f.mode = mode;
      f.gradientTransform = gradientTransform;
      if (radial) {
        if (!SvgIsZero(cx.value)) f.cx = cx;
        if (!SvgIsZero(cy.value)) f.cy = cy;
        if (!SvgIsZero(r.value)) f.r = r;
      }
      LeaveReference();
    } else {
      result = 2;  // the chain leads back into itself, or too deep
    }
  }
  // Gradients default to the box of the painted element, whereas ReadClipPath defaults to user
  // units.
  if (f.units == L_SVG_UNITS_NONE) f.units = L_SVG_UNITS_BOX;
  if (!radial) {
    // Set after the linked gradient was read, because the nested call writes its own kind here; a
    // radial gradient that links to a linear one thus ends as 3.
    f.paintServer = 2;
    // With no vector given, the gradient runs from left to right. The values are fractions marked
    // as percentages, so ResolvePercentages turns the 1 into 200 for a box 200 wide.
    if (SvgIsZero(f.x1.value) && SvgIsZero(f.y1.value) && SvgIsZero(f.x2.value) && SvgIsZero(f.y2.value)) {
      f.x1.Set(0, true);
      f.y1.Set(0, true);
      f.x2.Set(1, true);
      f.y2.Set(0, true);
    }
  } else {
    f.paintServer = 3;
    if (IsIdentity(f.gradientTransform)) {
      // Centre and radius default to half. In a box of 200 by 100 the centre becomes 100, 50, and
      // the radius 0.5 * 158.1, about 79, since a radius is scaled by the diagonal measure.
      if (SvgIsZero(f.cx.value)) f.cx.Set(0.5f, true);
      if (SvgIsZero(f.cy.value)) f.cy.Set(0.5f, true);
      if (SvgIsZero(f.r.value)) f.r.Set(0.5f, true);
    }
  }
  return result;
}

void LSvgParser::ReadStop(const LXmlNode& node) {
  if (top->mode == L_SVG_MODE_DEFS) return;
  LSvgStop stop;
  // The stop goes in before its attributes are applied, because SetStopAttribute writes to the
  // last stop of the list.
  if (!top->stops.PushBack(stop)) return;
  ApplyAttributes(node, true);
}

// Copies the collected gradient from the top frame into the paint. Percentages must be resolved by
// now: the box origin is added to the lengths, so x1 0 and x2 200 in a box starting at 30 become
// 30 and 230.
void LSvgParser::FinishGradientPaint(LSvgPaint* paint) {
  LSvgStyle& f = *top;
  paint->kind = f.paintServer;
  if (f.paintServer != 2 && f.paintServer != 3) return;
  float ox, oy;
  if (f.units == L_SVG_UNITS_BOX) {
    ox = f.box[0];
    oy = f.box[1];
  } else {
    ox = f.viewBox[0];
    oy = f.viewBox[1];
  }
  if (f.paintServer == 2) {
    paint->geometry[0] = f.x1.value + ox;
    paint->geometry[1] = f.y1.value + oy;
    paint->geometry[2] = f.x2.value + ox;
    paint->geometry[3] = f.y2.value + oy;
  } else {
    paint->geometry[0] = f.cx.value + ox;
    paint->geometry[1] = f.cy.value + oy;
    // A circle has one radius, stored for both axes.
    paint->geometry[2] = f.r.value;
    paint->geometry[3] = f.r.value;
  }
  paint->gradientTransform = f.gradientTransform;
  if (f.stops.count < 2) return;
  // The paint has room for L_SVG_MAX_STOPS stops; those beyond are left out.
  paint->stopCount = f.stops.count < uint32_t(L_SVG_MAX_STOPS) ? f.stops.count : uint32_t(L_SVG_MAX_STOPS);
  for (uint32_t i = 0; i < paint->stopCount; i++) {
    const LSvgStop& stop = f.stops[i];
    paint->stopOffsets[i] = stop.offset;
    paint->stopColours[i].colour = stop.colour;
    // Rounded to the nearest step, so an opacity of 0.5 gives 128.
    paint->stopColours[i].alpha = uint8_t(int(stop.opacity * 255 + 0.5f));
  }
  // The stroke is resolved in the same frame after the fill. Stops and transform are added to, not
  // replaced, so leftovers of the fill's gradient would mix into the stroke's.
  f.stops.SetCountDiscarding(0);
  f.gradientTransform.SetIdentity();
}

int LSvgParser::ReadPattern(const LXmlNode& node) {
  ApplyAttributes(node, false);
  LSvgStyle& f = *top;
  if (f.paintServer == 4 || f.mode == L_SVG_MODE_DEFS) return 0;
  f.paintServer = 4;
  // The children add their outlines to the collector, and MakePatternImage takes its size from
  // them, so it must start empty.
  collector.Clear();
  return WalkChildren(node);
}

void LSvgParser::MakePatternImage(LSvgPaint* paint, const LSvgColour& colour) {
  paint->kind = L_SVG_PAINT_IMAGE;
  // A picture already waiting in scratchImage is taken before any outlines, and cleared so that
  // the next pattern does not get it too.
  if (scratchImage.IsValid()) {
    paint->SetImage(scratchImage);
    scratchImage.Clear();
    return;
  }
  float box[4];
  if (!collector.Bounds(box)) return;
  const float w = box[2] - box[0], h = box[3] - box[1];
  // Written as a negated test so that a NaN size is refused as well. The size is cut to whole
  // pixels below: 300.7 gives 300.
  if (!(w >= 1 && h >= 1) || w > kLargestPattern || h > kLargestPattern) return;
  LSvgServices* services = GetSvgServices();
  if (!services) return;  // nothing here can paint an outline
  LImage picture;
  if (!picture.Allocate(0, int(w), int(h))) return;
  uint8_t* bits = picture.GetBits();
  if (!bits) return;
  for (int row = 0; row < int(h); row++) {
    // Rows are found by the stride, which may be larger than the width in pixels times four.
    uint32_t* p = reinterpret_cast<uint32_t*>(bits + size_t(row) * size_t(picture.Info().stride0));
    for (int col = 0; col < int(w); col++) p[col] = 0x00FFFFFF;
  }
  if (services->PaintOutline(collector, colour.colour, colour.alpha, &picture)) paint->SetImage(picture);
}

int LSvgParser::ReadClipPath(const LXmlNode& node) {
  ApplyAttributes(node, false);
  LSvgStyle& f = *top;
  if (f.units == L_SVG_UNITS_NONE) f.units = L_SVG_UNITS_USER;
  // In defs the attributes only register the id. Dispatch then walks the children itself, so ids
  // inside the clip path become known too.
  if (f.mode == L_SVG_MODE_DEFS) return 0;
  ResolvePercentages();
  ResolvePaintReferences();
  return WalkChildren(node);
}

// Reads the named clip path in the frame of the element that uses it and adds its outlines to
// clipPath. An unknown id gives 0 and leaves the element unclipped.
int LSvgParser::SetClipPath(const wchar_t* value) {
  LSvgStyle& f = *top;
  ParseUrlReference(value);
  const LSvgIdTable::Entry* entry = ids.Find(f.scratchId.Text());
  if (!entry || !entry->element) return 0;
  if (!EnterReference(entry->id)) return 2;
  // Set before the clip path is read, since SetStrokeWidth depends on it. WalkChildren also uses
  // it to find the element at whose end the clip is dropped.
  f.clipActive = 1;
  const uint32_t mode = f.mode;
  LString ownId(f.id);
  f.mode = L_SVG_MODE_COLLECT;
  const int result = ReadClipPath(*entry->element);
  top->mode = mode;
  top->id.AssignString(ownId);
  // Clips of nested references add up; what they add counts against the
  // load's memory.
  Spend(uint64_t(collector.entries.count) * sizeof(LSvgOutlineEntry));
  clipPath.Append(collector, false);
  ClipChanged();
  // Emptied once copied, or the clip's outlines would be taken for those of the element being
  // clipped.
  collector.Clear();
  if (top->textInClip) {
    currentText.Assign(L"");
    top->textInClip = 0;
  }
  LeaveReference();
  return result;
}
