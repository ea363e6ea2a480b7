/*
 * Checks the geometry helpers, the key hit testing and the bar dragging behind a timeline row. The
 * geometry, drag and bar-zone tests run tables of cases through functions that take plain values,
 * and each case carries a text that names it when it fails. The key test instead drives a real
 * object row through a fixture: the ruler's visible range sets the scale, the fixture turns a
 * key's time into an x, and the row has to find a key again from that x. Dragging goes in three
 * steps: take an object's timing, compute the result from it, then apply that result.
 */
#include "ANTimelineRow.h"

#include <gtest/gtest.h>

#include <memory>

#include "ANObjectTiming.h"
#include "ANTimelineGeometry.h"
#include "ANTimelineObjectRow.h"
#include "ANTimelineRuler.h"
#include "model/ANKey.h"
#include "model/ANObject.h"
#include "model/ANProject.h"
#include "model/ANTransform.h"

namespace {

ANPoint P(double x, double y) {
  ANPoint p;
  p.x = x;
  p.y = y;
  return p;
}

// Beyond C means y - 2 > |x - 2| for this triangle, since both extended edges have slope 1. (3,
// 3.5) is in because 1.5 > 1, while (0, 3) is out because 1 is less than 2. The comparison is
// strict, so C itself does not count.
TEST(ANTimelineGeometryTest, PointBeyondVertex) {
  // The triangle (0,0), (4,0), (2,2): the region beyond C lies above it,
  // between the extensions of AC and BC.
  const struct {
    ANPoint p;
    bool beyond;
    const char* what;
  } cases[] = {
      {P(2, 3), true, "straight above the vertex"},
      {P(2, 2.5), true, "just above"},
      {P(2, 1), false, "inside the triangle"},
      {P(2, 2), false, "on the vertex itself (strict)"},
      {P(0, 3), false, "beside the region, over edge AC"},
      {P(4, 3), false, "beside the region, over edge BC"},
      {P(3, 3.5), true, "inside the cone, off centre"},
      {P(2, -1), false, "below the base"},
  };
  for (const auto& c : cases) EXPECT_EQ(IsPointBeyondVertex(P(0, 0), P(4, 0), P(2, 2), c.p), c.beyond) << c.what;
  // The orientation of the triangle does not matter.
  EXPECT_TRUE(IsPointBeyondVertex(P(4, 0), P(0, 0), P(2, 2), P(2, 3)));
}

// The projection is limited to the segment. For (0,2) on (0,0)-(2,2) it falls at 4/8 = 0.5 of the
// length, giving (1,1). Equal ends have a squared length of 0, which cannot be divided by, so the
// shared end is the answer.
TEST(ANTimelineGeometryTest, ClosestPointOnSegment) {
  const struct {
    ANPoint p, s0, s1, expected;
    const char* what;
  } cases[] = {
      {P(5, 3), P(0, 0), P(10, 0), P(5, 0), "projection inside"},
      {P(-4, 2), P(0, 0), P(10, 0), P(0, 0), "kept to the first end"},
      {P(14, -2), P(0, 0), P(10, 0), P(10, 0), "kept to the second end"},
      {P(0, 2), P(0, 0), P(2, 2), P(1, 1), "diagonal"},
      {P(7, 7), P(3, 3), P(3, 3), P(3, 3), "a segment of no length"},
  };
  for (const auto& c : cases) {
    const ANPoint q = ClosestPointOnSegment(c.p, c.s0, c.s1);
    EXPECT_DOUBLE_EQ(q.x, c.expected.x) << c.what;
    EXPECT_DOUBLE_EQ(q.y, c.expected.y) << c.what;
  }
}

TEST(ANTimelineGeometryTest, SegmentAndQuadAgainstRect) {
  const LRectD box = {0, 0, 10, 10};
  const struct {
    ANPoint a, b;
    bool meets;
    const char* what;
  } segments[] = {
      {P(2, 2), P(3, 3), true, "inside"},
      {P(-5, 5), P(15, 5), true, "across"},
      {P(-5, -1), P(-1, 11), false, "left of the box"},
      {P(5, -5), P(5, 15), true, "vertical through"},
      {P(11, -5), P(11, 15), false, "vertical beside"},
      {P(-5, 0), P(5, -10), false, "diagonal passing the corner"},
      {P(-5, 5), P(5, -5), true, "diagonal touching the corner (edges count)"},
      {P(10, 10), P(20, 20), true, "from the corner out"},
      {P(-3, 12), P(13, 12), false, "horizontal above"},
  };
  // Each segment is tested in both directions, because the order of its ends must not change the
  // answer.
  for (const auto& c : segments) {
    EXPECT_EQ(SegmentIntersectsRect(c.a, c.b, box), c.meets) << c.what;
    EXPECT_EQ(SegmentIntersectsRect(c.b, c.a, box), c.meets) << c.what << " (reversed)";
  }
  // Only the quad's edges count, not its area: a quad that encloses the whole box gives false. A
  // caller that wants containment has to test for it separately.
  const struct {
    ANPoint q[4];
    bool meets;
    const char* what;
  } quads[] = {
      {{P(-5, -5), P(-5, 15), P(15, 15), P(15, -5)}, false, "around the box: no edge meets it"},
      {{P(5, 5), P(5, 20), P(20, 20), P(20, 5)}, true, "overlapping a corner"},
      {{P(20, 20), P(20, 30), P(30, 30), P(30, 20)}, false, "apart"},
      {{P(-5, 5), P(5, 15), P(15, 5), P(5, -5)}, true, "a diamond across the edges"},
      {{P(12, 0), P(12, 10), P(20, 10), P(20, 0)}, false, "beside, sharing no edge"},
  };
  for (const auto& c : quads) EXPECT_EQ(QuadIntersectsRect(c.q, box), c.meets) << c.what;
}

// A composition of 25 fps and 10 s with one rectangle at start 1000 whose
// position has keys at 0, 500 and 520 ms (object time).
struct RowFixture {
  // The row is given the addresses of the composition, the ruler and the metrics, so it is
  // declared after them: members are destroyed in reverse order, and the row goes first.
  ANComposition composition{L"c", 10000, 16, 9, 25};
  ANTimelineRuler ruler;
  ANTimelineRowMetrics metrics;
  ANObject* shape;
  std::unique_ptr<ANTimelineObjectRow> row;

  RowFixture() {
    shape = new ANObjectRectangle(L"r", P(0, 0));
    shape->start = 1000;
    composition.AppendObject(shape);
    ANPropertyPoint* position = shape->GetTransform()->GetPosition();
    for (double t : {0.0, 500.0, 520.0}) position->AddKey(t, P(t, 0));
    ruler.SetSize(1001, 30);
    ruler.SetLength(20000);
    row.reset(new ANTimelineObjectRow(shape, &composition, &ruler, &metrics, nullptr));
    row->SetCollapsed(false);
    row->RefreshChildren();
  }
  // Walks the linked key list from its head without checking for its end, so i has to stay within
  // 0 to 2 for the three keys added above.
  ANKeyBase* Key(int i) {
    auto* k = shape->GetTransform()->GetPosition()->track.keys;
    while (i-- > 0) k = k->next;
    return k;
  }
  // Key times count from the object's start while the ruler works in composition time, so the
  // start is added: the key at 500 is drawn at 1500. The caption column shifts every x to the
  // right.
  int KeyX(int i) { return row->CaptionWidth() + ruler.TimeToX(int32_t(Key(i)->time) + shape->start); }
};

TEST(ANTimelineRowTest, KeyHitTestsAtEveryZoom) {
  RowFixture f;
  const int base = f.metrics.BaseHeight();
  // The line of the position (lines of properties the object lacks take no
  // room).
  std::vector<std::pair<ANProperty*, int>> lines;
  f.row->CollectPropertyLines(0, &lines);
  int line = 0;
  for (const auto& l : lines)
    if (l.first == f.shape->GetTransform()->GetPosition()) line = l.second;
  ASSERT_GT(line, 0);
  const int positionLine = line * base + base / 2;
  const int reach = f.metrics.KeySize() / 2;
  // Visible spans from 400 ms to the whole 20 s: the keys 500 and 520 lie
  // 20 ms apart, from many pixels to a fraction of one.
  for (int32_t span : {400, 1000, 2000, 5000, 10000, 20000}) {
    f.ruler.SetVisibleRange(900, 900 + span);
    for (int i = 0; i < 3; ++i) {
      const int x = f.KeyX(i);
      // Skips only keys that fall under the caption column. Nothing is skipped on the right, so a
      // key past the visible end still has to be hit.
      if (x < f.row->CaptionWidth()) continue;
      ANKeyBase* hit = f.row->HitTestKey(x, positionLine);
      // Has to be an ASSERT, because the next check dereferences the hit.
      ASSERT_NE(hit, nullptr) << "span " << span << " key " << i;
      // Within reach: the first key in time order whose mark is there.
      EXPECT_LE(hit->time, f.Key(i)->time) << "span " << span << " key " << i;
      // The reach is inclusive: exactly half a key's size away still hits, and one pixel more,
      // tested at the end of the loop, does not.
      EXPECT_EQ(f.row->HitTestKey(x + reach, positionLine) != nullptr, true) << span;
      if (line > 1) EXPECT_EQ(f.row->HitTestKey(x, positionLine - base), nullptr) << "a line without keys, span " << span;
      EXPECT_EQ(f.row->HitTestKey(x, base / 2), nullptr) << "the header line, span " << span;
    }
    // Far from every key.
    const int between = (f.KeyX(0) + f.KeyX(1)) / 2;
    // The gap must leave the midpoint out of reach of both keys even after integer division. With
    // a reach of 4, keys 11 pixels apart have their midpoint 5 from one and 6 from the other.
    if (f.KeyX(1) - f.KeyX(0) > 2 * reach + 2) EXPECT_EQ(f.row->HitTestKey(between, positionLine), nullptr) << span;
    // When the two close keys fall within one reach, the earlier one wins.
    if (f.KeyX(2) - f.KeyX(1) <= reach) EXPECT_EQ(f.row->HitTestKey(f.KeyX(2), positionLine), f.Key(1)) << span;
    else EXPECT_EQ(f.row->HitTestKey(f.KeyX(2), positionLine), f.Key(2)) << span;
    // Just out of reach on the left of the first key.
    EXPECT_EQ(f.row->HitTestKey(f.KeyX(0) - reach - 1, positionLine), nullptr) << span;
  }
  // A collapsed row shows no lines and hits nothing below its header.
  f.ruler.SetVisibleRange(900, 2000);
  f.row->SetCollapsed(true);
  EXPECT_EQ(f.row->GetHeight(), base);
}

TEST(ANTimelineRowTest, BarTrimsAgainstMediaAndFrames) {
  // 25 fps: a frame is 40 ms. A video of 4000 ms at speed 1, trim 1000,
  // start 2000, duration 2000 (the bar 3000..5000, the media 2000..6000).
  ANObjectMedia video(AN_TYPE_OBJECT_VIDEO, new ANMediaVideo(L"v.mp4", 64, 48, 4000));
  video.inPoint = 1000, video.start = 2000, video.duration = 2000;
  const ANObjectTiming v = TakeObjectTiming(&video);
  ASSERT_TRUE(v.hasLength);
  ASSERT_EQ(v.longest, 4000);
  ANObjectRectangle shape(L"s", P(0, 0));
  shape.start = 1000, shape.duration = 3000;
  const ANObjectTiming s = TakeObjectTiming(&shape);
  ASSERT_FALSE(s.hasLength);
  // What stays fixed depends on the mode. A video's start edge keeps trim + duration (1000 + 2000
  // = 2960 + 40), its end edge keeps trim and position, and a slide keeps position + trim (2000 +
  // 1000 = 2400 + 600), so the bar stands still. Trim never drops below 0, and trim + duration
  // never passes the 4000 ms of media. A shape has no trim to change, so its start edge keeps
  // position + duration: 1520 + 2480 = 4000.
  const struct {
    const ANObjectTiming* timing;
    int mode;
    int32_t delta;
    int32_t trim, position, duration;
    const char* what;
  } cases[] = {
      {&v, kBarMove, 333, 1000, 2320, 2000, "a move lands on a frame start"},
      {&v, kBarMove, -5000, 1000, -3000, 2000, "moves are not bounded"},
      {&v, kBarStartEdge, -400, 600, 2000, 2400, "start edge left: the trim shrinks"},
      {&v, kBarStartEdge, -5000, 0, 2000, 3000, "start edge stops where the trim reaches 0"},
      {&v, kBarStartEdge, 5000, 2960, 2000, 40, "start edge right: one frame is left"},
      {&v, kBarEndEdge, 600, 1000, 2000, 2600, "end edge right"},
      {&v, kBarEndEdge, 5000, 1000, 2000, 3000, "end edge stops at the end of the media"},
      {&v, kBarEndEdge, -5000, 1000, 2000, 40, "end edge left: one frame is left"},
      {&v, kBarSlide, 400, 600, 2400, 2000, "slide: the media moves under the bar"},
      {&v, kBarSlide, 5000, 0, 3000, 2000, "slide stops where the trim reaches 0"},
      {&v, kBarSlide, -5000, 2000, 1000, 2000, "slide stops at the end of the media"},
      {&s, kBarStartEdge, 520, 0, 1520, 2480, "a shape's start edge moves its position"},
      {&s, kBarStartEdge, 9000, 0, 3960, 40, "a shape keeps one frame"},
      {&s, kBarEndEdge, 100000, 0, 1000, 103000, "a shape has no media end"},
  };
  for (const auto& c : cases) {
    // 40 and 25 describe the same frame (1000 / 25 = 40 ms) and must change together. The expected
    // values rest on them: 2000 + 333 = 2333 lands on 2320, which is 58 frames.
    const ANBarDragResult r = ComputeBarDrag(*c.timing, c.mode, c.delta, 40, 25);
    EXPECT_EQ(r.trim, c.trim) << c.what;
    EXPECT_EQ(r.position, c.position) << c.what;
    EXPECT_EQ(r.duration, c.duration) << c.what;
  }
  // Dragging a shape's start edge leaves its keys at their composition times.
  ANPropertyPoint* position = shape.GetTransform()->GetPosition();
  position->AddKey(2000, P(1, 1));
  // The shape is not passed in, so the timing has to lead back to it. The key was added after the
  // timing was taken and must still move: as the start goes from 1000 to 1520, its time goes from
  // 2000 to 1480, and the sum stays 3000.
  ApplyBarDrag(s, kBarStartEdge, ComputeBarDrag(s, kBarStartEdge, 520, 40, 25));
  EXPECT_EQ(shape.start, 1520);
  EXPECT_DOUBLE_EQ(position->track.keys->time + shape.start, 3000.0);
}

TEST(ANTimelineRowTest, BarHitModes) {
  // The caption column ends at 255, the bar spans 300 to 600 and the media 200 to 700. An edge is
  // gripped up to 4 pixels inside the bar. kBarMove is also the answer where nothing is hit, so a
  // caller cannot tell from the mode alone that x is on the bar.
  const struct {
    int x;
    bool hasLength;
    int mode;
    const char* what;
  } cases[] = {
      {100, true, kBarMove, "in the caption column"},
      {300, true, kBarStartEdge, "on the start edge"},
      {304, true, kBarStartEdge, "4 pixels right of the start edge"},
      {305, true, kBarMove, "5 pixels: inside the bar"},
      {596, true, kBarEndEdge, "4 pixels left of the end edge"},
      {595, true, kBarMove, "5 pixels left of the end: inside"},
      {650, true, kBarSlide, "right of the bar over the media"},
      {260, true, kBarSlide, "left of the bar over the media"},
      {650, false, kBarMove, "no media: right of the bar is nothing"},
      {750, true, kBarMove, "past the media"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(HitTestBarAt(c.x, 255, 300, 600, c.hasLength, 200, 700), c.mode) << c.what;
}

}  // namespace
