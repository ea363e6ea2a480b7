// Shape paths: creation, geometry, vertex editing and smoothing.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "gen/LNumbers.h"
#include "gen/LSdf.h"
#include "gen/LStream.h"
#include "model/ANAnimatedVertex.h"
#include "model/ANFileTags.h"
#include "model/ANMatrix.h"
#include "model/ANProperty.h"

namespace {
// The values of a point track at non-decreasing times, walking its keys
// once (the same answers as ValueAt).
class PointCursor {
 public:
  explicit PointCursor(const ANKeyTrack<ANPoint>& track) : track_(track), next_(track.keys) {}
  // Moves forward only, so a caller must ask for times in rising order; an earlier time would be
  // answered from keys already passed. Times at or before the first key give its value and times
  // after the last key give the last value. With keys at 0 and 10, time 5 is interpolated and time
  // 10 returns the second key's value as it is.
  ANPoint ValueAt(double t) {
    if (!track_.keys) return track_.value;
    while (next_ && next_->time < t) {
      before_ = next_;
      next_ = next_->next;
    }
    if (!before_) return track_.keys->value;
    if (!next_) return before_->value;
    if (next_->time == t) return next_->value;
    return InterpolateKeys(*before_, *next_, t);
  }

 private:
  // Held by reference, so the track must outlive the cursor.
  const ANKeyTrack<ANPoint>& track_;
  // The last key earlier than the time asked for; null while no key has been passed.
  const ANKey<ANPoint>* before_ = nullptr;
  const ANKey<ANPoint>* next_;
};

ANPoint Bezier(const ANPoint& p0, const ANPoint& p1, const ANPoint& p2, const ANPoint& p3,
               double t) {
  const double m = 1 - t;
  // The weights add up to 1. At t 0.5 they are 1/8, 3/8, 3/8 and 1/8; at 0 and 1 only p0 or p3 is
  // left, so the curve starts and ends exactly there.
  const double a = m * m * m, b = 3 * t * m * m, c = 3 * t * t * m, d = t * t * t;
  return {a * p0.x + b * p1.x + c * p2.x + d * p3.x, a * p0.y + b * p1.y + c * p2.y + d * p3.y};
}

ANPoint Lerp(const ANPoint& a, const ANPoint& b, double t) {
  return {(1 - t) * a.x + t * b.x, (1 - t) * a.y + t * b.y};
}

// The parameter of the Bezier whose point is nearest to p, sampled in steps
// of 0.0001 from 0 through 1 (the first of equal distances wins).
double NearestParameter(const ANPoint& p0, const ANPoint& p1, const ANPoint& p2,
                        const ANPoint& p3, const ANPoint& p) {
  double best = 0;
  // Negative means that no sample has been taken yet, as a squared distance can't be below 0.
  double bestD = -1;
  for (int i = 0; i <= 10000; ++i) {
    // Computed from an integer counter instead of by adding up steps, so rounding errors don't
    // build up and the sample at the end isn't missed.
    const double t = i * 0.0001;
    const ANPoint q = Bezier(p0, p1, p2, p3, t);
    const double d = (q.x - p.x) * (q.x - p.x) + (q.y - p.y) * (q.y - p.y);
    if (bestD < 0 || d < bestD) {
      bestD = d;
      best = t;
    }
  }
  return best;
}

// Grows the array first and then shifts the tail by one, so a failed SetCount moves nothing. The
// position may equal the count, which appends.
bool InsertVertex(ANVertexArray& a, int at, const ANVertex& v) {
  const int n = a.Count();
  if (at < 0 || at > n || !a.SetCount(n + 1)) return false;
  std::memmove(&a[at + 1], &a[at], sizeof(ANVertex) * (n - at));
  a[at] = v;
  return true;
}

void RemoveVertex(ANVertexArray& a, int at) {
  const int n = a.Count();
  if (at < 0 || at >= n) return;
  // The tail has to move down before the array shrinks, or the last vertex would be lost.
  std::memmove(&a[at], &a[at + 1], sizeof(ANVertex) * (n - at - 1));
  a.SetCount(n - 1);
}

void RemoveByte(uint8_t* bytes, int32_t* count, int at) {
  if (at < 0 || at >= *count) return;
  std::memmove(bytes + at, bytes + at + 1, *count - at - 1);
  --*count;
}
}  // namespace

ANPropertyShapePath::ANPropertyShapePath(const ANPropertyShapePath& other)
    : ANValueProperty(other),
      polyline(other.polyline),
      openFigure(other.openFigure),
      newVertexSelection(other.newVertexSelection),
      controlPointsInVertices(other.controlPointsInVertices) {
  // The count is set only by a successful allocation, so when memory runs out the copy has no
  // flags rather than a count without a buffer.
  if (other.selectionCount > 0 && SetSelectionCount(other.selectionCount, 0))
    std::memcpy(selection, other.selection, selectionCount);
  if (other.segmentCount > 0) {
    segmentFlags = static_cast<uint8_t*>(std::malloc(other.segmentCount));
    if (segmentFlags) {
      std::memcpy(segmentFlags, other.segmentFlags, other.segmentCount);
      segmentCount = other.segmentCount;
    }
  }
}

ANPropertyShapePath::~ANPropertyShapePath() {
  std::free(selection);
  std::free(segmentFlags);
}

// Resizes the flags: existing ones keep their values, added ones get fill, and a count of 0 or
// less frees the buffer. On failure the old buffer and count stay valid, because realloc's result
// is checked before it replaces the pointer.
bool ANPropertyShapePath::SetSelectionCount(int n, uint8_t fill) {
  if (n <= 0) {
    std::free(selection);
    selection = nullptr;
    selectionCount = 0;
    return true;
  }
  uint8_t* grown = static_cast<uint8_t*>(std::realloc(selection, n));
  if (!grown) return false;
  selection = grown;
  if (n > selectionCount) std::memset(selection + selectionCount, fill, n - selectionCount);
  selectionCount = n;
  return true;
}

bool ANPropertyShapePath::Save(LSdfWriter& writer) const {
  return ANProperty::Save(writer) && writer.WriteBlob(antag::shapepath::kSelection, selection, selectionCount) &&
         writer.WriteBlob(antag::shapepath::kSegmentFlags, segmentFlags, segmentCount) &&
         writer.WriteByte(antag::shapepath::kPolyline, polyline) &&
         writer.WriteByte(antag::shapepath::kOpenFigure, openFigure) &&
         writer.WriteByte(antag::shapepath::kControlPointsInVertices, controlPointsInVertices);
}

bool ANPropertyShapePath::LoadChunk(LSdfChunk& chunk, ANNodeRegistry* registry) {
  switch (chunk.tag) {
    case antag::shapepath::kSelection:
    case antag::shapepath::kSegmentFlags: {
      LByteBlock block;
      if (!chunk.ReadBlob(&block)) return true;
      // A length that doesn't fit an int is treated as 0, which clears the flags.
      const int n = block.length > 0x7FFFFFFF ? 0 : static_cast<int>(block.length);
      if (chunk.tag == antag::shapepath::kSelection) {
        if (SetSelectionCount(n, 0) && n > 0) std::memcpy(selection, block.data, n);
      } else {
        uint8_t* flags = n > 0 ? static_cast<uint8_t*>(std::malloc(n)) : nullptr;
        // The new buffer is ready before the old one is freed, so a failed allocation keeps the
        // flags read earlier. An empty blob gets past this test with null and clears them.
        if (n == 0 || flags) {
          if (flags) std::memcpy(flags, block.data, n);
          std::free(segmentFlags);
          segmentFlags = flags;
          segmentCount = n;
        }
      }
      std::free(block.data);
      return true;
    }
    case antag::shapepath::kOlderVertices: {
      // The older outline: animated vertex records. A damaged list, one too
      // large to spell out or a lack of memory fails the file's reader, and
      // the path stays as it was. The records are deleted once converted, so
      // their properties' saved addresses are not entered in the file's
      // reference table.
      if (chunk.type != L_SDF_GROUP) return true;
      ANAnimatedVertex* list = nullptr;
      if (!LoadAnimatedVertexList(chunk, &list, nullptr) || !SetFromAnimatedVertices(list)) {
        if (chunk.reader) chunk.reader->Fail();
      }
      DeleteAnimatedVertexList(&list);
      return true;
    }
    case antag::shapepath::kPolyline: chunk.ReadByte(&polyline); return true;
    case antag::shapepath::kOpenFigure: chunk.ReadByte(&openFigure); return true;
    case antag::shapepath::kControlPointsInVertices: chunk.ReadByte(&controlPointsInVertices); return true;
    default: return ANProperty::LoadChunk(chunk, registry);
  }
}

// Turns a list with one animated record per vertex into whole outlines, one per key time of the
// first vertex. The other vertices and all control points are evaluated at those times, so their
// own key times don't create keys. Without keys on the first vertex, only constant values are
// taken. False is returned for falling key times, too much data or lack of memory.
bool ANPropertyShapePath::SetFromAnimatedVertices(const ANAnimatedVertex* list) {
  if (!list) {
    ResetToEmpty();
    return true;
  }
  int64_t m = 0;
  for (const ANAnimatedVertex* v = list; v; v = v->next) ++m;
  // The first vertex's key times, in order; times equal within 2^-52 share
  // one key of the path, as setting a key at that time does.
  int64_t slots = 0;
  const ANKey<ANPoint>* previous = nullptr;
  for (const ANKey<ANPoint>* k = list->vertex.track.keys; k; k = k->next) {
    // The cursors below only walk forward, so falling times can't be converted.
    if (previous && k->time < previous->time) return false;
    if (!previous || !NearlyEqualDouble(k->time, previous->time)) ++slots;
    previous = k;
  }
  // Limits vertices times keys, the number of vertices to be stored: 100 vertices with 30 distinct
  // key times count as 3000. The 64-bit product is tested before the count is narrowed to int.
  if (m * (slots > 0 ? slots : 1) > AN_ANIMATED_VERTEX_LIMIT) return false;
  const int count = static_cast<int>(m);

  // Built aside first, so that a lack of memory leaves the path as it was.
  ANVertexArray constant;
  Key* head = nullptr;
  bool ok = true;
  if (slots == 0) {
    ok = constant.Allocate(count);
    int j = 0;
    for (const ANAnimatedVertex* v = list; ok && v; v = v->next, ++j)
      constant[j] = ANVertex{v->previousControl.track.value, v->vertex.track.value,
                             v->nextControl.track.value};
  } else {
    Key** tail = &head;
    Key* last = nullptr;
    for (const ANKey<ANPoint>* k = list->vertex.track.keys; ok && k; k = k->next) {
      if (last && NearlyEqualDouble(k->time, last->time)) continue;
      Key* key = new Key;
      // A key whose array could not be allocated is still linked in below, so the cleanup at the
      // end deletes it with the others.
      ok = key && key->value.Allocate(count);
      if (!key) break;
      key->time = k->time;
      *tail = key;
      tail = &key->next;
      last = key;
    }
    int j = 0;
    for (const ANAnimatedVertex* v = list; ok && v; v = v->next, ++j) {
      // New cursors for every vertex, because each walk over the times starts again at the
      // beginning.
      PointCursor vertex(v->vertex.track), cp(v->previousControl.track), cn(v->nextControl.track);
      Key* slot = nullptr;
      for (const ANKey<ANPoint>* k = list->vertex.track.keys; k; k = k->next) {
        // Repeats the comparison used when the keys were made, so both loops agree on which times
        // share a slot. Times 0, 5, 5 and 10 lead to slots 0, 1, 1 and 2, and the later of two
        // merged times overwrites the earlier one.
        slot = !slot ? head : NearlyEqualDouble(k->time, slot->time) ? slot : slot->next;
        const double t = k->time;
        const ANPoint p = cp.ValueAt(t);
        const ANPoint q = vertex.ValueAt(t);
        slot->value[j] = ANVertex{p, q, cn.ValueAt(t)};
      }
    }
  }
  // The last step that can fail; the track itself is replaced only after it.
  if (ok) ok = SetSelectionCount(count, 0);
  if (!ok) {
    while (head) {
      Key* h = head;
      head = h->next;
      delete h;
    }
    return false;
  }
  // SetSelectionCount fills only added flags, so flags of the former outline would otherwise carry
  // over to unrelated vertices.
  std::memset(selection, 0, count);
  track.DeleteKeys();
  // The track takes over the keys built above; head is null when the outline is constant.
  track.keys = head;
  if (slots == 0) track.value.Swap(constant);
  return true;
}

// Drops keys, outline, selection and segment flags together, so that none of them describes
// vertices that are gone. The setting for the selection of new vertices is kept.
void ANPropertyShapePath::ResetToEmpty() {
  track.DeleteKeys();
  track.value.Clear();
  SetSelectionCount(0, 0);
  std::free(segmentFlags);
  segmentFlags = nullptr;
  segmentCount = 0;
  polyline = 0;
  openFigure = 0;
  controlPointsInVertices = 0;
}

void ANPropertyShapePath::SetRectangle(double x, double y, double w, double h) {
  ResetToEmpty();
  ANVertexArray& a = track.value;
  if (!a.Allocate(4)) return;
  const ANPoint p[4] = {{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}};
  // Both control points lie on the corner itself, which makes the edges straight and
  // HasControlPoints answer false.
  for (int i = 0; i < 4; ++i) a[i] = ANVertex{p[i], p[i], p[i]};
  SetSelectionCount(4, 0);
}

void ANPropertyShapePath::SetEllipse(double cx, double cy, double rx, double ry) {
  ResetToEmpty();
  ANVertexArray& a = track.value;
  if (!a.Allocate(4)) return;
  // The usual factor for drawing a quarter of an ellipse with one cubic Bezier. With a centre of 0
  // and rx 10, the first vertex gets control points at x -5.52 and 5.52.
  const double k = 0.5522847498307935;
  a[0] = {{cx - k * rx, cy - ry}, {cx, cy - ry}, {cx + k * rx, cy - ry}};
  a[1] = {{cx + rx, cy - k * ry}, {cx + rx, cy}, {cx + rx, cy + k * ry}};
  a[2] = {{cx + k * rx, cy + ry}, {cx, cy + ry}, {cx - k * rx, cy + ry}};
  a[3] = {{cx - rx, cy + k * ry}, {cx - rx, cy}, {cx - rx, cy - k * ry}};
  SetSelectionCount(4, 0);
}

// The vertex goes into every array that ForEachArray visits, because an index must mean the same
// vertex at each key. Returns the new vertex's index, or -1 on failure.
int ANPropertyShapePath::AddVertex(const ANPoint& point) {
  bool ok = true;
  ForEachArray([&](ANVertexArray& a) { ok &= a.Append(point); });
  if (!ok || !SetSelectionCount(selectionCount + 1, newVertexSelection)) return -1;
  selection[selectionCount - 1] = newVertexSelection;
  return track.ValueAt(0).Count() - 1;
}

bool ANPropertyShapePath::AddVertices(const ANPoint* points, int count) {
  if (count <= 0) return true;
  if (!points) return false;
  bool ok = true;
  ForEachArray([&](ANVertexArray& a) {
    const int first = a.Count();
    // After one failure ok stays false, so the arrays still to come are not grown.
    if (!ok || !a.SetCount(first + count)) {
      ok = false;
      return;
    }
    for (int i = 0; i < count; ++i) a[first + i] = ANVertex{points[i], points[i], points[i]};
  });
  return ok && SetSelectionCount(selectionCount + count, newVertexSelection);
}

// Samples each segment, including the one from the last vertex back to the first, and widens every
// sample by half the stroke width. The box is therefore close to the curve but approximate between
// samples. An empty path gives a zero box.
LRectD ANPropertyShapePath::GetBounds(double time, double strokeWidth) const {
  const ANVertexArray a = track.ValueAt(time);
  const int n = a.Count();
  if (n == 0) return LRectD{0, 0, 0, 0};
  LRectD box{a[0].v.x, a[0].v.y, a[0].v.x, a[0].v.y};
  const double h = strokeWidth / 2;
  for (int i = 0; i < n; ++i) {
    const ANVertex& s = a[i];
    const ANVertex& e = a[(i + 1) % n];
    for (double t = 0; t < 1 || NearlyEqualDouble(t, 1); t += 0.01) {
      const ANPoint q = Bezier(s.v, s.cn, e.cp, e.v, t);
      box.Extend(q.x - h, q.y - h);
      box.Extend(q.x + h, q.y + h);
    }
  }
  return box;
}

// A Bezier stays within the hull of its four points, so this box encloses the curve without
// sampling, though it can be larger than the curve needs.
LRectD ANPropertyShapePath::GetControlBounds(double time) const {
  const ANVertexArray a = track.ValueAt(time);
  if (a.Count() == 0) return LRectD{0, 0, 0, 0};
  LRectD box{a[0].v.x, a[0].v.y, a[0].v.x, a[0].v.y};
  for (int i = 0; i < a.Count(); ++i) {
    box.Extend(a[i].cp.x, a[i].cp.y);
    box.Extend(a[i].v.x, a[i].v.y);
    box.Extend(a[i].cn.x, a[i].cn.y);
  }
  return box;
}

int ANPropertyShapePath::FindNearestVertex(double time, const ANPoint& p) const {
  const ANVertexArray a = track.ValueAt(time);
  int best = -1;
  double bestD = 0;
  for (int i = 0; i < a.Count(); ++i) {
    // Squared distances order the same way as real ones, so no root is needed. Of equally near
    // vertices the first wins, and an empty path gives -1.
    const double d = (a[i].v.x - p.x) * (a[i].v.x - p.x) + (a[i].v.y - p.y) * (a[i].v.y - p.y);
    if (best < 0 || d < bestD) {
      best = i;
      bestD = d;
    }
  }
  return best;
}

void ANPropertyShapePath::GetVertexPoint(double time, int index, ANPoint* point) const {
  const ANVertexArray a = track.ValueAt(time);
  // An index out of range leaves *point as the caller set it.
  if (index >= 0 && index < a.Count()) *point = a[index].v;
}

// True when a control point differs from its vertex in at least one array, so a handle that exists
// at a single key counts too.
bool ANPropertyShapePath::HasControlPoints(int index) const {
  bool found = false;
  ForEachArray([&](const ANVertexArray& a) {
    if (index >= 0 && index < a.Count() && (!a[index].cp.Equals(a[index].v) || !a[index].cn.Equals(a[index].v)))
      found = true;
  });
  return found;
}

int ANPropertyShapePath::GetVertexCount() const { return track.ValueAt(0).Count(); }

// Hands out a malloc'd copy that the caller must free. Without flags, or without memory, the
// result is false with a null pointer and a count of 0.
bool ANPropertyShapePath::GetSegmentFlags(uint8_t** out, int* count) const {
  *out = nullptr;
  *count = 0;
  if (segmentCount <= 0) return false;
  *out = static_cast<uint8_t*>(std::malloc(segmentCount));
  if (!*out) return false;
  std::memcpy(*out, segmentFlags, segmentCount);
  *count = segmentCount;
  return true;
}

// Splits the segment that starts at index, at the parameter nearest to point. The new vertex lies
// on the curve, not necessarily at point itself. An index that names no segment, or a path of
// fewer than two vertices, appends point instead.
int ANPropertyShapePath::InsertVertexAt(const ANPoint& point, double time, int index) {
  const ANVertexArray at = track.ValueAt(time);
  const int n = at.Count();
  if (n < 2 || index < 0 || index >= n) return AddVertex(point);
  const int j = (index + 1) % n;
  // The new vertex takes position j: on the closing segment it becomes
  // vertex 0, before the segment's end, so the outline keeps its order.
  const int position = j;
  // Found once on the outline at the given time and then used for every array, so the vertex
  // splits each key's segment at the same parameter.
  const double t = NearestParameter(at[index].v, at[index].cn, at[j].cp, at[j].v, point);
  bool ok = true;
  ForEachArray([&](ANVertexArray& a) {
    if (a.Count() != n) return;
    // De Casteljau's split: the middle point needs both old control points, so it is taken before
    // the next two lines overwrite them. The lines after that rely on the shortened values.
    // Together the two parts trace the same curve as before; with t 0.5 each step takes a
    // midpoint.
    const ANPoint m = Lerp(a[index].cn, a[j].cp, t);
    a[index].cn = Lerp(a[index].v, a[index].cn, t);
    a[j].cp = Lerp(a[j].cp, a[j].v, t);
    ANVertex v;
    v.cp = Lerp(a[index].cn, m, t);
    v.cn = Lerp(m, a[j].cp, t);
    v.v = Lerp(v.cp, v.cn, t);
    ok &= InsertVertex(a, position, v);
  });
  if (!ok) return -1;
  // One more selection flag, 0, at the new vertex's place, so that every
  // other vertex keeps its own flag.
  const int old = selectionCount;
  if (SetSelectionCount(old + 1, 0) && position <= old) {
    // Flags 1, 0, 1 with a vertex inserted at position 1 grow to 1, 0, 1, 0, shift to 1, 0, 0, 1,
    // and then the new place is cleared.
    std::memmove(selection + position + 1, selection + position, old - position);
    selection[position] = 0;
  }
  return position;
}

void ANPropertyShapePath::RemoveSecondVertex() {
  // RemoveVertex and RemoveByte ignore a position past the end, so shorter paths are left alone.
  ForEachArray([](ANVertexArray& a) { RemoveVertex(a, 1); });
  RemoveByte(selection, &selectionCount, 1);
}

// On an animated path only the key at this time is edited; on a path without keys the constant
// outline is edited and time plays no part.
void ANPropertyShapePath::SetVertexControlPoints(int index, const ANPoint& cp, const ANPoint& cn,
                                                 double time) {
  ANVertexArray* a = nullptr;
  ANVertexArray value;
  if (track.HasKeys()) {
    Key* k = track.FindKey(time);
    if (!k) {
      // The new key starts as the outline shown at that time, so only the control points set below
      // change there.
      value = track.ValueAt(time);
      k = track.AddKey(time, value);
      if (!k) return;
    }
    a = &k->value;
  } else {
    a = &track.value;
  }
  if (index < 0 || index >= a->Count()) return;
  (*a)[index].cp = cp;
  (*a)[index].cn = cn;
}

void ANPropertyShapePath::SetMirroredControlPoints(int index, double time, const ANPoint& point) {
  const ANVertexArray a = track.ValueAt(time);
  if (index < 0 || index >= a.Count()) return;
  const ANPoint v = a[index].v;
  // The other handle is point reflected through the vertex: for a vertex at (10, 10) and a point
  // at (13, 14), cp becomes (7, 6).
  SetVertexControlPoints(index, ANPoint{2 * v.x - point.x, 2 * v.y - point.y}, point, time);
}

// Moves cp when which is 0, otherwise cn. Unless independent, the opposite handle turns to stay in
// line through the vertex but keeps its own length. With the vertex at (0, 0), a point at (3, 4)
// and an opposite handle of length 10, that handle goes to (-6, -8).
void ANPropertyShapePath::MoveControlPoint(int index, int which, double time, const ANPoint& point,
                                           bool independent) {
  const ANVertexArray a = track.ValueAt(time);
  if (index < 0 || index >= a.Count()) return;
  const ANVertex& v = a[index];
  ANPoint cp = v.cp;
  ANPoint cn = v.cn;
  ANPoint& dragged = which == 0 ? cp : cn;
  ANPoint& other = which == 0 ? cn : cp;
  dragged = point;
  if (!independent) {
    const double dx = point.x - v.v.x;
    const double dy = point.y - v.v.y;
    const double len = std::sqrt(dx * dx + dy * dy);
    // A handle dropped exactly on the vertex has no direction, so the other one stays where it is.
    if (len > 0) {
      const double ox = other.x - v.v.x;
      const double oy = other.y - v.v.y;
      const double keep = std::sqrt(ox * ox + oy * oy);
      other = {v.v.x - dx / len * keep, v.v.y - dy / len * keep};
    }
  }
  SetVertexControlPoints(index, cp, cn, time);
}

// Gives the vertex smooth handles, taken from the curve its two neighbours would form without it.
// At least three vertices are needed, so that the neighbours are two different ones.
void ANPropertyShapePath::SetDefaultControlPoints(int index, double time) {
  const ANVertexArray at = track.ValueAt(time);
  const int n = at.Count();
  if (n < 3 || index < 0 || index >= n) return;
  const int prev = index == 0 ? n - 1 : index - 1;
  const int nxt = (index + 1) % n;
  const double t = NearestParameter(at[prev].v, at[prev].cn, at[nxt].cp, at[nxt].v, at[index].v);
  const double m = 1 - t;
  ForEachArray([&](ANVertexArray& a) {
    if (a.Count() != n) return;
    const ANPoint p0 = a[prev].v, p1 = a[prev].cn, p2 = a[nxt].cp, p3 = a[nxt].v;
    auto mix = [](const ANPoint& x, double wx, const ANPoint& y, double wy) {
      return ANPoint{x.x * wx + y.x * wy, x.y * wx + y.y * wy};
    };
    // The split of the neighbours' curve at t gives handles left and right around the point b.
    // Shifting them by the distance from b to the vertex keeps the three in line. With neighbours
    // at (0, 0) and (10, 0) without handles and the vertex at (5, 5), t is 0.5, left (2.5, 0),
    // right (7.5, 0) and b (5, 0), so the handles end at (2.5, 5) and (7.5, 5).
    const ANPoint left = mix(mix(p0, m, p1, t), m, mix(p1, m, p2, t), t);
    const ANPoint right = mix(mix(p1, m, p2, t), m, mix(p2, m, p3, t), t);
    const ANPoint b = mix(left, m, right, t);
    const ANPoint d{a[index].v.x - b.x, a[index].v.y - b.y};
    a[index].cp = {left.x + d.x, left.y + d.y};
    a[index].cn = {right.x + d.x, right.y + d.y};
  });
}

void ANPropertyShapePath::RemoveControlPoints(int index) {
  ForEachArray([&](ANVertexArray& a) {
    if (index < 0 || index >= a.Count()) return;
    a[index].cp = a[index].v;
    a[index].cn = a[index].v;
  });
}

void ANPropertyShapePath::Transform(const ANMatrix& matrix) {
  auto map = [&](ANVertexArray& a) {
    for (int i = 0; i < a.Count(); ++i) {
      matrix.TransformPoint(&a[i].cp);
      matrix.TransformPoint(&a[i].v);
      matrix.TransformPoint(&a[i].cn);
    }
  };
  // The constant outline is mapped as well as the keys, so it stays in step with them.
  map(track.value);
  for (Key* k = track.keys; k; k = k->next) map(k->value);
}

int ANPropertyShapePath::GetFirstSelectedVertex() const {
  for (int i = 0; i < selectionCount; ++i)
    if (selection[i]) return i;
  return -1;
}

bool ANPropertyShapePath::IsVertexSelected(int index) const {
  return index >= 0 && index < selectionCount && selection[index] != 0;
}

// True for a path without selection flags, as there is none that is unset.
bool ANPropertyShapePath::AreAllVerticesSelected() const {
  for (int i = 0; i < selectionCount; ++i)
    if (!selection[i]) return false;
  return true;
}

bool ANPropertyShapePath::SelectVertex(int index, bool exclusive) {
  // A vertex that is already selected returns false before exclusive is considered, so a selection
  // of several vertices stays as it is.
  if (index < 0 || index >= selectionCount || selection[index]) return false;
  if (exclusive) std::memset(selection, 0, selectionCount);
  selection[index] = 1;
  return true;
}

bool ANPropertyShapePath::SelectAllVertices() {
  bool changed = false;
  for (int i = 0; i < selectionCount; ++i)
    if (!selection[i]) selection[i] = 1, changed = true;
  return changed;
}

bool ANPropertyShapePath::DeselectAllVertices() {
  bool changed = false;
  for (int i = 0; i < selectionCount; ++i)
    if (selection[i]) selection[i] = 0, changed = true;
  return changed;
}

// Shifts each selected vertex with both handles, which keeps the curve's shape around it. The
// change is made on a copy of the outline at that time and then stored as a key, or as the
// constant when there are no keys.
void ANPropertyShapePath::MoveSelectedVertices(const ANPoint& offset, double time) {
  ANVertexArray a = track.ValueAt(time);
  for (int i = 0; i < a.Count() && i < selectionCount; ++i) {
    if (!selection[i]) continue;
    ANPoint* pts[3] = {&a[i].cp, &a[i].v, &a[i].cn};
    for (ANPoint* p : pts) {
      p->x += offset.x;
      p->y += offset.y;
    }
  }
  if (track.HasKeys())
    track.SetKey(time, a);
  else
    track.value = a;
}

void ANPropertyShapePath::RemoveSelectedVertices() {
  ForEachArray([&](ANVertexArray& a) {
    // Counts down, because removing a vertex shifts those after it. With vertices 1 and 2
    // selected, 2 goes first and 1 is still in its place; counting up would take vertex 3 for
    // vertex 2. The flags stay unchanged until every array is done, as each one reads them.
    for (int i = (a.Count() < selectionCount ? a.Count() : selectionCount) - 1; i >= 0; --i)
      if (selection[i]) RemoveVertex(a, i);
  });
  const int remaining = track.ValueAt(0).Count();
  SetSelectionCount(remaining, 0);
  // The flags left after shrinking belonged to other vertices, so all are cleared; the buffer is
  // null when no vertex remains.
  if (selection) std::memset(selection, 0, selectionCount);
}

// Converts a flat point list, where control points take up places of their own, into vertices that
// carry their handles. Without a polyline or segment flags there is nothing to convert.
void ANPropertyShapePath::ConvertToBezierForm() {
  if (!polyline && segmentCount == 0) return;
  const ANVertexArray in = track.ValueAt(0);
  const int n = in.Count() - 1;
  ANVertexArray out;
  if (n >= 1) {
    // The handles of the first vertex are its neighbours in the closed list: the point before the
    // last one and point 1.
    ANVertex first{in[n - 1].v, in[0].v, in[1].v};
    out.SetCount(1);
    if (out.Count() == 1) out[0] = first;
    for (int u = 3; u < n;) {
      // A flagged point takes the points on both sides as its handles, and the step of 3 goes to
      // the next such point. With 7 points and flag 3 set, the result is {5, 0, 1} and {2, 3, 4};
      // point 6 ends the loop and gets no vertex. Unflagged points become vertices without
      // handles.
      if (u < segmentCount && segmentFlags[u] == 1) {
        InsertVertex(out, out.Count(), ANVertex{in[u - 1].v, in[u].v, in[u + 1].v});
        u += 3;
      } else {
        out.Append(in[u].v);
        u += 1;
      }
    }
  }
  track.value = out;
  polyline = 0;
  std::free(segmentFlags);
  segmentFlags = nullptr;
  segmentCount = 0;
}

// Evens out a freehand stroke in two passes: later vertices are first moved along the curve of the
// four before them, then vertices that nearly coincide are dropped. It works on a copy of the
// constant outline that is stored at the end. A zero scale is turned away because it is divided
// by.
void ANPropertyShapePath::SmoothPencilStroke(double scale, double tolerance) {
  ANVertexArray w = track.value;
  int n = w.Count();
  if (n <= 4 || scale == 0) return;
  // The spacing aimed at between points along the curve; a larger scale makes it finer. D, a
  // fifteenth of it, is how near the first step must stay to the curve's ends.
  const double S = 0.0001 / scale;
  const double D = S * 0.06666666666666667;
  double f = 0.5;
  auto B = [&](int k, double t) { return Bezier(w[k].v, w[k + 1].v, w[k + 2].v, w[k + 3].v, t); };
  if (n > 6) {
    // Windows run in rising order, and each one uses vertices that earlier windows have moved.
    // With 10 vertices k goes from 0 to 3 and moves vertices 4 to 7; the first four and the last
    // two stay.
    for (int k = 0; k <= n - 7; ++k) {
      // Halves the step until one step from either end of the curve stays within D. The step isn't
      // reset for the next window, so it only shrinks, and the lower bound ends the loop if the
      // test is never met.
      while (f > 1.1754943508222875e-38) {
        const ANPoint a = B(k, f);
        const ANPoint b = B(k, 1 - f);
        if (std::fabs(a.x - w[k].v.x) <= D && std::fabs(a.y - w[k].v.y) <= D &&
            std::fabs(b.x - w[k + 3].v.x) <= D && std::fabs(b.y - w[k + 3].v.y) <= D)
          break;
        f *= 0.5;
      }
      ANPoint prev = w[k + 4].v;
      double s = 0;
      double m = 1;
      bool ok = true;
      int guard = 0;
      // Walks along the curve in strides of about S, starting from vertex k + 4. The inner loop
      // adjusts s until q is about S away from prev; with a tolerance of 0.1, distances from 0.9 S
      // to 1.1 S are accepted.
      do {
        ok = true;
        bool forward = false;
        bool back = false;
        ANPoint q;
        for (;;) {
          if (++guard > 1000000) {  // a step too small to finish: leave the window
            ok = false;
            break;
          }
          q = B(k, s);
          const double d = std::hypot(q.x - prev.x, q.y - prev.y);
          // Once the search has gone one way it may not turn round, so it accepts the first point
          // beyond the target instead of swinging between two steps.
          if (d < S && !back) {
            if (d / S > 1 - tolerance) break;
            s += f;
            if (s > 1) {
              ok = false;
              break;
            }
            m += 1;
            forward = true;
          } else {
            if (d <= S || forward || d / S < 1 + tolerance) break;
            if (s <= 0) {
              ok = false;
              break;
            }
            m -= 1;
            back = true;
            s -= f;
          }
        }
        if (s > 1 || guard > 1000000) {
          ok = false;
          break;
        }
        prev = q;
        // The number of steps the last stride took is the first guess for the next one.
        s += m * f;
      } while (s < 1);
      // Only a walk that got to the end of the curve moves the vertex; otherwise it keeps its
      // place.
      if (ok) w[k + 4].v = prev;
    }
  }
  controlPointsInVertices = 1;
  polyline = 0;
  uint8_t* flags = static_cast<uint8_t*>(std::calloc(n, 1));
  if (!flags) return;
  // A relative difference below 0.005 in both coordinates drops the earlier
  // vertex. A zero coordinate has no relative difference: it compares the
  // absolute difference instead, so no division by zero takes place.
  auto close = [](double a, double b) {
    const double diff = std::fabs(a - b);
    // For example, 200 and 200.9 differ by 0.0045 of the first value and count as close, while 200
    // and 202 differ by 0.01 and don't.
    return a == 0 ? diff < 0.005 : std::fabs(diff / a) < 0.005;
  };
  int count = n;
  for (int i = 4; i < count - 1;) {
    flags[i] = 1;
    if (close(w[i].v.x, w[i - 1].v.x) && close(w[i].v.y, w[i - 1].v.y)) {
      RemoveVertex(w, i - 1);
      // The flags shift along with the vertices. i stays where it is, because the next vertex has
      // moved into its place and must be compared with the one just kept.
      std::memmove(flags + i - 1, flags + i, count - i);
      --count;
      continue;
    }
    ++i;
  }
  for (int i = 4; i <= count - 2; ++i)
    if (w[i].cp.Equals(w[i].cn)) w[i].cp = w[i - 1].v;
  std::free(segmentFlags);
  // The path owns the new buffer from here on; the count is the one left after thinning, which can
  // be less than was allocated.
  segmentFlags = flags;
  segmentCount = count;
  track.value = w;
  SetSelectionCount(count, 0);
}
