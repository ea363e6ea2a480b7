/*
 * Keeps the stack of style frames that the parser works on, one frame pushed on top of another and
 * linked through below. A push copies the inheritable fields from the current frame, so changes
 * made by an element stay in its own frame. A pop discards them, except for what must flow back to
 * the parent: the text position, the unread list values, the progress along a text path and the
 * gradient stops. Value lists are consumed through a read index, and only their unread rest passes
 * between frames.
 */
#include "image/svg/LSvgStyle.h"

#include <cstring>
#include <new>

// Reading moves head and leaves the array alone. An empty list returns false without touching the
// output.
bool LSvgValueList::Take(float* value) {
  if (IsEmpty()) return false;
  *value = values[head++];
  return true;
}

// Copies only what is unread: 1 2 3 with the 1 already taken becomes 2 3. The self test matters,
// because Clear would empty the source.
bool LSvgValueList::AssignRest(const LSvgValueList& other) {
  if (&other == this) return true;
  Clear();
  return AppendRest(other);
}

bool LSvgValueList::AppendRest(const LSvgValueList& other) {
  for (uint32_t i = other.head; i < other.values.count; i++)
    if (!values.PushBack(other.values[i])) return false;
  return true;
}

// A new field must be added here if child elements are to inherit it. Position lists, stops and
// the below link are left out because Push handles them. Each copy is attempted even after one
// fails, and the result is true only if all succeeded.
bool LSvgStyle::Assign(const LSvgStyle& o) {
  if (&o == this) return true;
  bool ok = true;
  mode = o.mode;
  units = o.units;
  width = o.width;
  height = o.height;
  x = o.x;
  y = o.y;
  cx = o.cx;
  cy = o.cy;
  r = o.r;
  fx = o.fx;
  fy = o.fy;
  rx = o.rx;
  ry = o.ry;
  x1 = o.x1;
  y1 = o.y1;
  x2 = o.x2;
  y2 = o.y2;
  memcpy(viewBox, o.viewBox, sizeof(viewBox));
  hasViewBox = o.hasViewBox;
  memcpy(box, o.box, sizeof(box));
  ok = id.AssignString(o.id) && ok;
  ok = referenceId.AssignString(o.referenceId) && ok;
  localReference = o.localReference;
  ok = scratchId.AssignString(o.scratchId) && ok;
  fillHasColour = o.fillHasColour;
  fillIsReference = o.fillIsReference;
  ok = fillReference.AssignString(o.fillReference) && ok;
  fill = o.fill;
  fillRule = o.fillRule;
  strokeHasColour = o.strokeHasColour;
  strokeIsReference = o.strokeIsReference;
  ok = strokeReference.AssignString(o.strokeReference) && ok;
  stroke = o.stroke;
  strokeWidth = o.strokeWidth;
  lineJoin = o.lineJoin;
  miterLimit = o.miterLimit;
  lineCap = o.lineCap;
  dashStyle = o.dashStyle;
  ok = dashes.Assign(o.dashes.data, o.dashes.count) && ok;
  memcpy(fontFace, o.fontFace, sizeof(fontFace));
  fontWeight = o.fontWeight;
  fontSize = o.fontSize;
  underline = o.underline;
  italic = o.italic;
  lineThrough = o.lineThrough;
  textAnchor = o.textAnchor;
  inText = o.inText;
  spanClosed = o.spanClosed;
  inTextPath = o.inTextPath;
  rotation = o.rotation;
  pathDx = o.pathDx;
  pathDy = o.pathDy;
  pathDistance = o.pathDistance;
  transform = o.transform;
  gradientTransform = o.gradientTransform;
  spreadMethod = o.spreadMethod;
  paintServer = o.paintServer;
  clipActive = o.clipActive;
  textInClip = o.textInClip;
  mask = o.mask;
  alignment = o.alignment;
  meet = o.meet;
  embeddedImage = o.embeddedImage;
  embeddedType = o.embeddedType;
  return ok;
}

namespace {

// The stop list passes between a frame and the one above it whole: only the
// top frame reads or adds stops, so handing the list over instead of copying
// it keeps a gradient of n stops linear.
void SwapStops(LArray<LSvgStop>& a, LArray<LSvgStop>& b) {
  LSvgStop* data = a.data;
  const uint32_t count = a.count, capacity = a.capacity;
  a.data = b.data;
  a.count = b.count;
  a.capacity = b.capacity;
  b.data = data;
  b.count = count;
  b.capacity = capacity;
}

}  // namespace

// On failure the stack is unchanged and the new frame is deleted.
bool LSvgStyle::Push(LSvgStyle** top) {
  LSvgStyle* frame = new (std::nothrow) LSvgStyle;
  if (!frame) return false;
  LSvgStyle* current = *top;
  if (current) {
    bool ok = frame->Assign(*current);
    // A frame inside text continues the parent's position lists.
    if (ok && current->inText)
      for (int i = 0; i < L_SVG_LIST_COUNT; i++) ok = frame->inherited[i].AssignRest(current->remaining[i]) && ok;
    if (!ok) {
      delete frame;
      return false;
    }
  }
  // Done only once nothing can fail any more, so a failed push never takes the stops away from the
  // current frame.
  if (current) SwapStops(frame->stops, current->stops);
  frame->below = current;
  *top = frame;
  return true;
}

void LSvgStyle::Pop(LSvgStyle** top) {
  LSvgStyle* frame = *top;
  if (!frame) return;
  LSvgStyle* parent = frame->below;
  if (parent) {
    if (parent->inText) {
      // The child's inherited list began as the parent's remaining one, so what it left unread
      // goes back and the next child continues there.
      for (int i = 0; i < L_SVG_LIST_COUNT; i++) parent->remaining[i].AssignRest(frame->inherited[i]);
      parent->x = frame->x;
      parent->y = frame->y;
    }
    if (parent->inTextPath) {
      parent->pathDx = frame->pathDx;
      parent->pathDy = frame->pathDy;
      parent->pathDistance = frame->pathDistance;
    }
    // The stops must go back before the frame is deleted, or they would be lost with it.
    SwapStops(parent->stops, frame->stops);
  }
  *top = parent;
  delete frame;
}
