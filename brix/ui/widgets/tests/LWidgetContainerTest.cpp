/*
 * Runs the widget tree without a window: a test host is the root, boxes and leaf widgets hang
 * below it, and widgets and host write what happens to them into one shared log that is compared
 * as a whole. Events enter at the host and go down by hit test, capture or focus, with the point
 * moved into the receiver's coordinates. Invalidations climb the other way, moved by the
 * container's corner and cut to its area. The order of log lines is therefore part of what is
 * tested, and many tests clear the log so that the expected lines cover just the next step.
 */
#include "ui/widgets/LWidgetContainer.h"

#include "ui/draw/LDrawContext.h"
#include "ui/widgets/LWidget.h"
#include "ui/widgets/LWidgetRegistry.h"

#include <gtest/gtest.h>

#include "KWidgetTestSupport.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

// Widget messages carry one integer argument, so a key that reads or fills something gets the
// address of a local through this cast.
intptr_t ContainerPtr(const void* p) { return reinterpret_cast<intptr_t>(p); }

using Lines = std::vector<std::string>;

// ---------------------------------------------------------------------------
// Properties of every widget and container

TEST(Widget, SettingBoundsInvalidatesOnlyWhatChanged) {
  struct Case {
    const char* what;
    LWidgetRect now;
    // In host coordinates, old area before new. With the box at (100, 50), the old 10,10,20,20
    // becomes 110,60,120,70 and the new 30,10,40,25 becomes 130,60,140,75. Both are needed, since
    // the place the widget left must be repainted too.
    Lines expected;
  };
  // The widget lies in a box at (100, 50); invalidations reach the host
  // moved by the box's corner.
  const Case cases[] = {
      {"equal bounds change nothing", {10, 10, 20, 20}, {}},
      {"new bounds: old and new areas", {30, 10, 40, 25}, {"invalidate 110,60,120,70", "invalidate 130,60,140,75"}},
      {"empty bounds: only the old area", {30, 10, 30, 25}, {"invalidate 110,60,120,70"}},
  };
  for (const Case& c : cases) {
    KWidgetLog log;
    KTestWidgetHost host(&log);
    // The box gets no log, so the expected lines come from the leaf and the host alone.
    auto* box = CreateWidget<KTestWidgetBox>(&host, 7, LWidgetRect{100, 50, 300, 250}, nullptr);
    auto* w = CreateWidget<KTestWidget>(box, 1, LWidgetRect{10, 10, 20, 20}, &log);
    log.clear();
    // The answer is 1 even when the bounds are equal: it says that the key was handled, not that
    // something changed.
    EXPECT_EQ(SetWidgetBounds(c.now, w), 1) << c.what;
    EXPECT_EQ(log, c.expected) << c.what;
    EXPECT_EQ(w->Bounds(), c.now) << c.what;
  }
}

TEST(Widget, BaseKeysAnswerAsListed) {
  KWidgetLog log;
  KTestWidgetHost host(&log);
  auto* w = CreateWidget<KTestWidget>(&host, 3, LWidgetRect{1, 2, 3, 4}, &log);
  log.clear();

  // Starts at a value that is neither 0 nor 1, so the 0 found later must have been written by the
  // get key.
  uint8_t flag = 9;
  EXPECT_EQ(SendWidgetMessage(L_WKEY_SET_VISIBLE, w, 1), 1);
  EXPECT_EQ(log, Lines{}) << "setting the visible flag it already has repaints nothing";
  // Hiding has to invalidate as well, because what lies under the widget must now show.
  EXPECT_EQ(SendWidgetMessage(L_WKEY_SET_VISIBLE, w, 0), 1);
  EXPECT_EQ(log, Lines{"invalidate 1,2,3,4"});
  EXPECT_EQ(SendWidgetMessage(L_WKEY_GET_VISIBLE, w, ContainerPtr(&flag)), 1);
  EXPECT_EQ(flag, 0);

  log.clear();
  COLORREF colour = 0x123456;
  // The colour is passed by address. That is why a zero argument further down has nothing to read:
  // it answers 4 and leaves the stored colour as it was.
  EXPECT_EQ(SendWidgetMessage(L_WKEY_SET_BACK_COLOUR, w, ContainerPtr(&colour)), 1);
  EXPECT_EQ(w->backColour, 0x123456u);
  EXPECT_EQ(log, Lines{"invalidate 1,2,3,4"});
  log.clear();
  EXPECT_EQ(SendWidgetMessage(L_WKEY_SET_SECOND_COLOUR, w, ContainerPtr(&colour)), 1);
  EXPECT_EQ(log, Lines{}) << "the second colour does not repaint";
  EXPECT_EQ(SendWidgetMessage(L_WKEY_SET_BACK_COLOUR, w, 0), 4) << "no colour to read";
  EXPECT_EQ(w->backColour, 0x123456u);

  LWidgetHandle h = 0;
  EXPECT_EQ(SendWidgetRecordSized(L_WKEY_GET_HANDLE, w, &h, 4), 1);
  EXPECT_EQ(h, w->handle);
  // The record size goes along with the pointer and is checked per key. A size of 8 for the bounds
  // or the handle answers 6, and 4 for the measure bounds answers 5. The key nobody knows answers
  // 0 even with size 16, so a refused size and an unknown key can be told apart.
  struct RecordCase {
    uint32_t key;
    uint32_t size;
    int answer;
  };
  const RecordCase records[] = {
      {L_WKEY_GET_BOUNDS, 8, 6}, {L_WKEY_GET_HANDLE, 8, 6}, {L_WKEY_GET_MEASURE_BOUNDS, 4, 5},
      {L_WKEY_SET_BOUNDS, 4, 6}, {0x10000777, 16, 0},
  };
  for (const RecordCase& c : records) {
    LWidgetRect r;
    EXPECT_EQ(SendWidgetRecordSized(c.key, w, &r, c.size), c.answer) << std::hex << c.key;
  }
  EXPECT_EQ(SendWidgetMessage(0x0C000999, w, 0), 0) << "unknown keys answer 0";

  // The accessible name goes up to the host.
  EXPECT_EQ(SendWidgetMessage(L_WKEY_SET_ACCESSIBLE_NAME, w, ContainerPtr(L"Find")), 1);
  EXPECT_EQ(log.back(), "name Find");
  // The widget's 1,2,3,4 comes back as 1001,2002,1003,2004: the test host puts its origin at
  // (1000, 2000) on the screen.
  EXPECT_EQ(w->GetScreenBounds(), (LWidgetRect{1001, 2002, 1003, 2004}));
}

TEST(WidgetContainer, ChildKeysAndRelayout) {
  KWidgetLog log;
  KTestWidgetHost host(&log);
  auto* box = CreateWidget<KTestWidgetBox>(&host, 7, LWidgetRect{0, 0, 100, 100}, &log);
  // 99 is no handle in use here; the 0 expected next proves that an empty container does write its
  // answer instead of leaving the record alone.
  LWidgetHandle h = 99;
  EXPECT_EQ(SendWidgetRecordSized(L_WKEY_GET_FIRST_CHILD, box, &h, 4), 1);
  EXPECT_EQ(h, 0u) << "no children: the null widget's handle";
  EXPECT_EQ(SendWidgetRecordSized(L_WKEY_GET_LAST_CHILD, box, &h, 4), 1);
  EXPECT_EQ(h, 0u);
  EXPECT_EQ(SendWidgetRecordSized(L_WKEY_GET_LAST_CHILD, box, &h, 16), 4);

  auto* a = CreateWidget<KTestWidget>(box, 1, LWidgetRect{}, &log);
  auto* b = CreateWidget<KTestWidget>(box, 2, LWidgetRect{}, &log);
  EXPECT_EQ(AskWidgetHandle(box, L_WKEY_GET_FIRST_CHILD), a->handle);
  EXPECT_EQ(AskWidgetHandle(box, L_WKEY_GET_LAST_CHILD), b->handle);
  // The child is found by its user id, and its own answer is returned. Id 5 belongs to no child,
  // so the answer is 0, the same as for an unknown key.
  EXPECT_EQ(LWidgetContainer::SendToChild(box, 2, L_WKEY_SET_VISIBLE, 0), 1);
  EXPECT_FALSE(b->visible);
  EXPECT_EQ(LWidgetContainer::SendToChild(box, 5, L_WKEY_SET_VISIBLE, 0), 0);

  log.clear();
  // The box keeps its 100 by 100 here and grows to 100 by 110 in the next call. Relayout lines are
  // counted, rather than the whole log compared, because a change of bounds also logs
  // invalidations. The log is not cleared in between, so the final 1 covers both calls.
  SetWidgetBounds({10, 10, 110, 110}, box);
  EXPECT_EQ(std::count(log.begin(), log.end(), "relayout 7"), 0) << "moving alone does not relayout";
  SetWidgetBounds({10, 10, 110, 120}, box);
  EXPECT_EQ(std::count(log.begin(), log.end(), "relayout 7"), 1) << "a new height relayouts";

  // The enabled state goes to every child in list order.
  log.clear();
  EXPECT_EQ(SendWidgetMessage(L_WKEY_SET_ENABLED, box, 0), 1);
  EXPECT_EQ(log, (Lines{"1 disabled", "2 disabled"}));
}

TEST(WidgetContainer, InvalidationIsClippedToEachContainer) {
  KWidgetLog log;
  KTestWidgetHost host(&log);
  // The box is 50 by 50. The first child reaches from 140 to 180 in host coordinates and is cut at
  // the box's edge, 150. The second starts at 60 inside the box, past its 50, so nothing of it is
  // left after the cut.
  auto* box = CreateWidget<KTestWidgetBox>(&host, 7, LWidgetRect{100, 100, 150, 150}, nullptr);
  auto* w = CreateWidget<KTestWidget>(box, 1, LWidgetRect{40, 40, 80, 80}, &log);
  auto* outside = CreateWidget<KTestWidget>(box, 2, LWidgetRect{60, 60, 80, 80}, &log);
  log.clear();
  w->Invalidate();
  EXPECT_EQ(log, Lines{"invalidate 140,140,150,150"}) << "cut to the box";
  log.clear();
  outside->Invalidate();
  EXPECT_EQ(log, Lines{}) << "wholly outside the box: dropped";
  outside->InvalidateUnclipped();
  EXPECT_EQ(log, Lines{"invalidate 160,160,180,180"}) << "the unclipped variant skips the box's clip";
  log.clear();
  // With the flag off, the ordinary call gives the same area that the unclipped one gave above.
  box->clipChildren = 0;
  outside->Invalidate();
  EXPECT_EQ(log, Lines{"invalidate 160,160,180,180"});
  log.clear();
  // Clipping is still off here, so it is the zero width, and not the box's cut, that drops the
  // rectangle.
  w->InvalidateArea({0, 0, 0, 5});
  EXPECT_EQ(log, Lines{}) << "empty rectangles are dropped";
}

// A handle kept past its widget reaches the null widget: it paints and
// invalidates nothing, and sets through it change nothing others read.
TEST(Widget, StaleHandlesReachTheHarmlessNullWidget) {
  KWidgetLog log;
  KTestWidgetHost host(&log);
  auto* w = CreateWidget<KTestWidget>(&host, 1, LWidgetRect{0, 0, 10, 10}, &log);
  LWidgetHandle stale = w->handle;
  host.DeleteChildren();
  // Looking up a dead handle yields the shared null widget instead of a null pointer, so the calls
  // below can go through the result without a check.
  LWidget* gone = GetWidgetRegistry()->Lookup(stale);
  EXPECT_EQ(gone, GetNullWidget());
  // A widget created after the deletion must not be reached through the old handle, or a leftover
  // handle would steer a widget it was never given for.
  auto* fresh = CreateWidget<KTestWidget>(&host, 2, LWidgetRect{0, 0, 10, 10}, &log);
  EXPECT_NE(GetWidgetRegistry()->Lookup(stale), fresh);

  log.clear();
  gone->Invalidate();
  gone->InvalidateArea({0, 0, 5, 5});
  EXPECT_EQ(log, Lines{});
  // Sets through the null widget answer 0 and store nothing. The reads that follow prove it: its
  // bounds are still empty after 1,2,3,4 was sent, and it is still visible after being told to
  // hide.
  EXPECT_EQ(SendWidgetMessageTo(L_WKEY_SET_VISIBLE, stale, 0), 0);
  EXPECT_EQ(SetWidgetBounds({1, 2, 3, 4}, gone), 0);
  EXPECT_EQ(AskWidgetBounds(GetNullWidget()), LWidgetRect{});
  EXPECT_TRUE(AskWidgetBool(GetNullWidget(), L_WKEY_GET_VISIBLE, false)) << "the null widget reports itself visible";
  EXPECT_EQ(SendWidgetEvent(L_WEVENT_LEFT_DOWN, gone, 1, 1), 0);
}

// ---------------------------------------------------------------------------
// Routing

struct Tree {
  // Declared before the host, which takes its address. Members are built in this order and
  // destroyed in reverse, so the log is there for as long as the host may write to it.
  KWidgetLog log;
  KTestWidgetHost host{&log};
  // Without a parent the widget becomes a direct child of the host. The returned pointer is for
  // looking only: the widget belongs to its container and dies when that deletes its children.
  KTestWidget* Add(int id, LWidgetRect r, LWidgetContainer* parent = nullptr) {
    return CreateWidget<KTestWidget>(parent ? parent : &host, id, r, &log);
  }
  // Feeds one mouse event in at the root, in host coordinates. The tests read the host's answer as
  // 1 for handled, 0 for nobody took it and 6 for a capture whose child is gone.
  int Send(uint32_t code, int x, int y) {
    LWidgetEvent e(code, x, y);
    return host.HandleEvent(e);
  }
};

TEST(WidgetContainer, HitTestTakesTheTopmostThenTheNearestWithinHalfACharacter) {
  // ScaleX (0.5) is 3 pixels at the host's 6 pixels per character.
  Tree t;
  // Children 1 and 2 overlap from 40 to 50 on both axes. Children 3 and 4 leave a gap from 120 to
  // 126, so x 123 is exactly 3 from either. The limit itself counts as near: 97 is 3 left of child
  // 3 and hits, 96 is 4 left and misses.
  t.Add(1, {10, 10, 50, 50});
  t.Add(2, {40, 40, 80, 80});
  t.Add(3, {100, 10, 120, 30});
  t.Add(4, {126, 10, 146, 30});
  t.Add(5, {200, 200, 250, 250})->visible = 0;
  struct Case {
    const char* what;
    int x, y;
    int expected;  // user id, 0 for none
  };
  const Case cases[] = {
      {"inside", 20, 20, 1},
      {"on the left edge", 10, 30, 1},
      {"on the bottom right corner", 80, 80, 2},
      {"the overlap goes to the later child", 45, 45, 2},
      {"2 pixels left of a child", 8, 30, 1},
      {"3 pixels diagonally: 2,2 is within 3", 8, 8, 1},
      {"3 pixels away on one axis", 97, 20, 3},
      {"4 pixels away is too far", 96, 20, 0},
      {"between two children 3 away each: the later", 123, 20, 4},
      {"invisible children are not hit", 220, 220, 0},
      {"nothing near", 300, 290, 0},
  };
  for (const Case& c : cases) {
    LWidget* hit = t.host.HitTest(float(c.x), float(c.y));
    EXPECT_EQ(hit ? hit->userId : 0, c.expected) << c.what;
  }
  // A click that hits nothing answers 0 and reaches nobody.
  t.log.clear();
  EXPECT_EQ(t.Send(L_WEVENT_LEFT_DOWN, 300, 290), 0);
  EXPECT_EQ(t.log, Lines{});
  // The child starts at x 10, so a click at 8 reaches it as 8 - 10 = -2. A widget must therefore
  // expect points slightly outside its own area.
  EXPECT_EQ(t.Send(L_WEVENT_LEFT_DOWN, 8, 30), 1);
  EXPECT_EQ(t.log, Lines{"1 down -2,20"}) << "the near miss arrives in the child's coordinates";
}

TEST(WidgetContainer, MovingBetweenChildrenLeavesBeforeEntering) {
  Tree t;
  KTestWidget* a = t.Add(1, {0, 0, 50, 50});
  // The fraction tells truncation from rounding: 70 - 60 gives the 10 expected below, while a
  // corner rounded to 61 would give 9.
  KTestWidget* b = t.Add(2, {60.7f, 0, 100, 50});
  // The text is what the host receives as the name when the mouse enters this widget.
  b->text = L"Bee";
  t.Send(L_WEVENT_MOUSE_MOVE, 10, 10);
  t.log.clear();
  // One event does all of it: the old child is left before the new one is entered, so two children
  // are never hovered at once, and the same event is then delivered to the new child as its first
  // move.
  t.Send(L_WEVENT_MOUSE_MOVE, 70, 20);
  // The point is moved by the truncated corner (60).
  EXPECT_EQ(t.log, (Lines{"1 leave", "2 cursor", "2 enter 10,20", "name Bee", "2 move 10,20"}));
  EXPECT_FALSE(a->hovered);
  EXPECT_TRUE(b->hovered);
  t.log.clear();
  t.Send(L_WEVENT_MOUSE_MOVE, 75, 25);
  EXPECT_EQ(t.log, Lines{"2 move 15,25"}) << "moving within a child sends only the move";
  // The remembered position stays in the host's own coordinates (75), although the child was given
  // 15.
  EXPECT_EQ(t.host.lastMouseX, 75);
  t.log.clear();
  // 55 is 5 past the first child's edge and more than 5 before the second, too far for a near
  // miss, so the hover ends without a new one beginning.
  t.Send(L_WEVENT_MOUSE_MOVE, 55, 25);
  EXPECT_EQ(t.log, Lines{"2 leave"});
  t.Send(L_WEVENT_MOUSE_MOVE, 20, 20);
  t.log.clear();
  // This event carries no point, so there is nothing to hit-test: it goes to the child that is
  // hovered at the moment.
  LWidgetEvent left(L_WEVENT_MOUSE_LEFT);
  EXPECT_EQ(t.host.HandleEvent(left), 1);
  EXPECT_EQ(t.log, Lines{"1 leave"});
  EXPECT_FALSE(a->hovered);
}

TEST(WidgetContainer, AChildOnTopTakesTheHoverFromTheOneBelow) {
  Tree t;
  KTestWidget* a = t.Add(1, {0, 0, 50, 50});
  KTestWidget* b = t.Add(2, {40, 0, 100, 50});
  // x 10 lies in the first child alone. The next move to 45 lies in both, and is 45 - 40 = 5 in
  // the later one.
  t.Send(L_WEVENT_MOUSE_MOVE, 10, 10);
  t.log.clear();
  // Inside both: the later child is under the mouse, so the earlier one is
  // left, and only one child is hovered at a time.
  t.Send(L_WEVENT_MOUSE_MOVE, 45, 10);
  EXPECT_EQ(t.log, (Lines{"1 leave", "2 cursor", "2 enter 5,10", "2 move 5,10"}));
  EXPECT_FALSE(a->hovered);
  EXPECT_TRUE(b->hovered);
}

TEST(WidgetContainer, NestedContainersRouteIntoEachLevelsCoordinates) {
  Tree t;
  auto* box = CreateWidget<KTestWidgetBox>(&t.host, 7, LWidgetRect{100, 100, 200, 200}, nullptr);
  t.Add(1, {10, 20, 30, 40}, box);
  // Each level takes off its own corner: 115 - 100 - 10 = 5 across and 125 - 100 - 20 = 5 down.
  EXPECT_EQ(t.Send(L_WEVENT_LEFT_DOWN, 115, 125), 1);
  EXPECT_EQ(t.log, Lines{"1 down 5,5"});
}

TEST(WidgetContainer, DisabledWidgetsTakeNoClicks) {
  Tree t;
  KTestWidget* w = t.Add(1, {0, 0, 50, 50});
  // Set on the field directly, so no enabled or disabled line gets into the log that is expected
  // to be empty.
  w->enabled = false;
  for (uint32_t code :
       {L_WEVENT_LEFT_DOWN, L_WEVENT_LEFT_UP, L_WEVENT_LEFT_DOUBLE, L_WEVENT_RIGHT_DOWN, L_WEVENT_RIGHT_UP})
    EXPECT_EQ(t.Send(code, 10, 10), 0) << std::hex << code;
  EXPECT_EQ(t.log, Lines{});
  // Moves still arrive (a disabled widget may show its tip or hover look).
  t.Send(L_WEVENT_MOUSE_MOVE, 10, 10);
  EXPECT_EQ(t.log.back(), "1 move 10,10");
  // Sent to the host and not to the widget: the container hands the enabled state down, which is
  // how the click below gets through again.
  SendWidgetMessage(L_WKEY_SET_ENABLED, &t.host, 1);
  t.log.clear();
  EXPECT_EQ(t.Send(L_WEVENT_LEFT_DOWN, 10, 10), 1);
  EXPECT_EQ(t.log, Lines{"1 down 10,10"});
}

TEST(WidgetContainer, CaptureRoutesToTheCapturingChildAndEndsWhenItIsGone) {
  Tree t;
  auto* box = CreateWidget<KTestWidgetBox>(&t.host, 7, LWidgetRect{100, 100, 200, 200}, nullptr);
  // The fractional corner shows the direction of the cut: 20 - 100 - 10.5 is -90.5, which
  // truncates toward zero to -90, where rounding down would give -91.
  KTestWidget* w = t.Add(1, {10.5f, 10, 30, 30}, box);
  t.Add(2, {0, 0, 50, 50});
  // The request climbs from the widget to the root. The box remembers the widget and the host
  // remembers the box, and a captured event follows that chain down without a hit test. Widget 2
  // lies under the point used below and would get the events otherwise, as it does once the
  // capture is released.
  EXPECT_TRUE(w->SetCapture(w->handle));
  EXPECT_TRUE(w->HasCapture(w->handle));
  EXPECT_EQ(t.host.captureChild, box->handle) << "each container captures for its own child on the path";
  t.log.clear();
  EXPECT_EQ(t.Send(L_WEVENT_MOUSE_MOVE, 20, 20), 1);
  // Into the box (-100) and then into the child: trunc(-80 - 10.5) = -90.
  EXPECT_EQ(t.log, Lines{"1 move -90,-90"});
  // Releasing from the leaf has to undo the whole chain; a flag left on the host would keep
  // sending events to the box.
  EXPECT_TRUE(w->ReleaseCapture());
  EXPECT_FALSE(t.host.captureActive);
  EXPECT_FALSE(w->HasCapture(w->handle));
  t.log.clear();
  t.Send(L_WEVENT_LEFT_DOWN, 20, 20);
  EXPECT_EQ(t.log, Lines{"2 down 20,20"});

  // A captured child that is deleted leaves no capture behind.
  w->SetCapture(w->handle);
  // The capture is still set on the way down, but the widget's handle no longer resolves to it.
  // The next event answers 6, not the 1 that widget 2 under the point would give, and the box's
  // flag is off afterwards.
  box->DeleteChildren();
  EXPECT_EQ(t.Send(L_WEVENT_LEFT_DOWN, 20, 20), 6);
  EXPECT_FALSE(box->captureActive);
  // Sets up by hand a capture that names no child. Handle 0 is the null widget's, so the answer is
  // the same as for a deleted child. The point 120,120 lies inside the box and thus reaches it by
  // hit test as well.
  box->captureActive = 1;
  box->captureChild = 0;
  EXPECT_EQ(t.Send(L_WEVENT_LEFT_DOWN, 120, 120), 6) << "capture with handle 0";
}

TEST(WidgetContainer, KeysGoToTheFocusedWidget) {
  Tree t;
  auto* box = CreateWidget<KTestWidgetBox>(&t.host, 7, LWidgetRect{0, 0, 100, 100}, nullptr);
  KTestWidget* w = t.Add(1, {0, 0, 10, 10}, box);
  // The value holds the key in its low bits and a flag above them. The log prints it whole and in
  // decimal: 0x20000 + 0x41 = 131072 + 65 = 131137.
  LWidgetEvent key(L_WEVENT_KEY_DOWN, 0x20041);
  EXPECT_EQ(t.host.HandleEvent(key), 0) << "no focus";
  w->SetFocus(w->handle, true);
  EXPECT_EQ(t.host.focus, w->handle) << "focus passes through containers to the host";
  EXPECT_EQ(t.host.HandleEvent(key), 1);
  EXPECT_EQ(t.log.back(), "1 keydown key 131137");
  LWidgetRect r;
  // The host does not know these bounds itself; it answers for the widget that its focus handle
  // names.
  EXPECT_EQ(SendWidgetRecord(L_WKEY_GET_FOCUS_BOUNDS, &t.host, &r), 1);
  EXPECT_EQ(r, (LWidgetRect{0, 0, 10, 10}));
  EXPECT_EQ(SendWidgetMessage(L_WKEY_TO_FOCUS, &t.host, 0), 0) << "the focused widget does not know key 0x1000010B";
}

// ---------------------------------------------------------------------------
// Deletion

TEST(WidgetContainer, ChildrenDeletedInsideAnEventLiveUntilItReturns) {
  Tree t;
  auto* box = CreateWidget<KTestWidgetBox>(&t.host, 7, LWidgetRect{100, 100, 300, 300}, nullptr);
  // Each widget clears its flag when it is destroyed, so the flags can be read after the pointers
  // have become invalid.
  bool aAlive = true, bAlive = true, cAlive = true;
  KTestWidget* a = t.Add(1, {0, 0, 20, 20}, box);
  KTestWidget* b = t.Add(2, {50, 60, 70, 80}, box);
  KTestWidget* c = t.Add(3, {150, 150, 160, 160}, box);
  // Hidden on purpose, and placed so far out that counting it would stretch the invalidated area
  // to 260 instead of 170 and 180.
  c->visible = 0;
  a->alive = &aAlive;
  b->alive = &bAlive;
  c->alive = &cAlive;
  // Copied now, because a and b must not be touched once the dispatch has returned.
  LWidgetHandle ha = a->handle, hb = b->handle;
  int destroyedBefore = KTestWidget::destroyed;
  bool resolvedDuring = false;
  a->onEvent = [&](LWidgetEvent&) {
    // The widget asks its container to drop every child, itself included.
    box->DeleteChildren();
    // Read after the deletion but still inside the handler: the children are off the box's list,
    // yet their handles must go on resolving, since callers further up the stack still use them.
    resolvedDuring = GetWidgetRegistry()->Lookup(ha) == a && GetWidgetRegistry()->Lookup(hb) == b;
    EXPECT_EQ(KTestWidget::destroyed, destroyedBefore) << "nothing freed inside the handler";
    a->Log("still here");
  };
  t.log.clear();
  EXPECT_EQ(t.Send(L_WEVENT_LEFT_DOWN, 105, 105), 1);
  EXPECT_TRUE(resolvedDuring) << "handles resolve to the deleted children until the dispatch returns";
  EXPECT_FALSE(aAlive);
  EXPECT_FALSE(bAlive);
  EXPECT_FALSE(cAlive);
  // Both lists must be empty: the children left the first when they were deleted and waited in the
  // second until the dispatch ended.
  EXPECT_EQ(box->firstChild, nullptr);
  EXPECT_EQ(box->deleted, nullptr);
  EXPECT_EQ(GetWidgetRegistry()->Lookup(ha), GetNullWidget());
  EXPECT_EQ(GetWidgetRegistry()->Lookup(hb), GetNullWidget());
  // The union of the visible children's bounds (in the box, moved to the
  // host) is invalidated after the dispatch; the invisible one adds nothing.
  ASSERT_FALSE(t.log.empty());
  // The union of 0,0,20,20 and 50,60,70,80 is 0,0,70,80, which the box's corner moves to
  // 100,100,170,180.
  EXPECT_EQ(t.log.back(), "invalidate 100,100,170,180");
}

TEST(WidgetContainer, AWidgetMayDeleteTheTreeAboveItFromAKeyOrAMove) {
  // Key events go straight from the host to the focused widget deep in the
  // tree, and moves are passed to the child directly: every container above
  // still holds its deletions until the event returns.
  for (uint32_t code : {L_WEVENT_KEY_DOWN, L_WEVENT_MOUSE_MOVE}) {
    Tree t;
    auto* outer = CreateWidget<KTestWidgetBox>(&t.host, 7, LWidgetRect{0, 0, 200, 200}, nullptr);
    auto* inner = CreateWidget<KTestWidgetBox>(outer, 8, LWidgetRect{0, 0, 100, 100}, nullptr);
    bool alive = true;
    KTestWidget* w = t.Add(1, {0, 0, 50, 50}, inner);
    w->alive = &alive;
    // The focus serves the key round; the mouse round finds the widget under 10,10. Both end in
    // the same handler.
    w->SetFocus(w->handle, true);
    bool aliveInside = false;
    w->onEvent = [&](LWidgetEvent&) {
      // The outer box rebuilds its children: the inner box and the widget go.
      outer->DeleteChildren();
      // The widget is a grandchild of the outer box. It would already be gone here if the inner
      // box were destroyed at once, and the handler, which goes on using the widget, would run on
      // freed memory.
      aliveInside = alive;
      w->Log("after");
    };
    int answer;
    if (code == L_WEVENT_KEY_DOWN) {
      LWidgetEvent key(code, 'A');
      answer = t.host.HandleEvent(key);
    } else {
      answer = t.Send(code, 10, 10);
    }
    // The widget deletes itself on the move's enter; the move itself then
    // finds the box emptied.
    EXPECT_EQ(answer, code == L_WEVENT_KEY_DOWN ? 1 : 0);
    EXPECT_TRUE(aliveInside) << std::hex << code;
    EXPECT_FALSE(alive) << std::hex << code;
    EXPECT_EQ(outer->firstChild, nullptr);
    EXPECT_EQ(outer->deleted, nullptr);
  }
}

TEST(WidgetContainer, DeletionOutsideEventsIsImmediateAndGrandchildrenGoFirst) {
  Tree t;
  auto* box = CreateWidget<KTestWidgetBox>(&t.host, 7, LWidgetRect{0, 0, 100, 100}, nullptr);
  bool alive = true;
  KTestWidget* w = t.Add(1, {0, 0, 10, 10}, box);
  w->alive = &alive;
  LWidgetHandle hb = box->handle, hw = w->handle;
  // No event is under way, so nothing waits: when this call returns, the box, the widget inside it
  // and both handles are gone.
  t.host.DeleteChildren();
  EXPECT_FALSE(alive);
  EXPECT_EQ(GetWidgetRegistry()->Lookup(hb), GetNullWidget());
  EXPECT_EQ(GetWidgetRegistry()->Lookup(hw), GetNullWidget());
  EXPECT_EQ(t.log.back(), "invalidate host");
}

// ---------------------------------------------------------------------------
// Painting

TEST(WidgetContainer, PaintsVisibleChildrenThatMeetTheDirtyArea) {
  Tree t;
  // Painting rounds the box's corner, so 10.6 becomes 11, whereas mouse points are moved by the
  // truncated corner.
  auto* box = CreateWidget<KTestWidgetBox>(&t.host, 7, LWidgetRect{10.6f, 20, 210, 220}, nullptr);
  t.Add(1, {0, 0, 20, 20}, box);
  t.Add(2, {100, 100, 120, 120}, box);
  t.Add(3, {0, 0, 50, 50}, box)->visible = 0;
  // The area ends at 40 - 11 = 29 in the box and this child begins at 29, so a shared edge counts
  // as meeting it. Child 2, starting at 100, is the one left out.
  t.Add(4, {29, 29, 40, 40}, box);  // touches the dirty area's corner
  LDrawContext dc;
  // The paint rectangle (host coordinates) covers the box's corner up to
  // (40, 50), i.e. 0..29, 0..30 of the box after the rounded move (11, 20).
  dc.SetPaintRect({0, 0, 40, 50});
  t.log.clear();
  box->Paint(dc);
  EXPECT_EQ(t.log, (Lines{"1 paint", "4 paint"}));
  // The box moves the rectangle into its own coordinates for its children. If it did not put it
  // back, whatever paints next with the same context would test against the wrong area.
  EXPECT_EQ(dc.PaintRect().right, 40) << "the paint rectangle is restored";
  box->clipChildren = 0;
  t.log.clear();
  box->Paint(dc);
  EXPECT_EQ(t.log, (Lines{"1 paint", "2 paint", "4 paint"})) << "without clipping every visible child paints";

  // The tip widget paints last, whatever its place in the list.
  box->clipChildren = 1;
  // Another child is added after this one, so it is not last in the list. It is the handle stored
  // in the box that moves it behind child 6 when painting.
  KTestWidget* tip = t.Add(5, {0, 0, 10, 10}, box);
  box->tipWidget = tip->handle;
  t.Add(6, {0, 0, 5, 5}, box);
  t.log.clear();
  box->Paint(dc);
  EXPECT_EQ(t.log, (Lines{"1 paint", "4 paint", "6 paint", "5 paint"}));
}

// ---------------------------------------------------------------------------
// Focus order

// host: label, box{ a, hidden-box{ x }, b, disabled c }, d
struct FocusTree : Tree {
  // Children are appended, so the order of creation is the focus order. Two widgets are traps: x
  // is focusable but sits in a hidden box, and c is focusable but disabled.
  FocusTree() {
    Add(10, {0, 0, 10, 10});  // a caption label: never focusable
    box = CreateWidget<KTestWidgetBox>(&host, 20, LWidgetRect{0, 20, 100, 100}, nullptr);
    a = Focusable(1, box);
    hidden = CreateWidget<KTestWidgetBox>(box, 21, LWidgetRect{}, nullptr);
    x = Focusable(9, hidden);
    hidden->visible = 0;
    b = Focusable(2, box);
    c = Focusable(3, box);
    c->enabled = false;
    d = Focusable(4, &host);
  }
  KTestWidget* Focusable(int id, LWidgetContainer* parent) {
    KTestWidget* w = Add(id, {0, 0, 10, 10}, parent);
    w->focusable = true;
    return w;
  }
  // Turns handles into user ids to keep the cases readable. No starting widget is passed as handle
  // 0, which begins the search at the front, and a search that finds nothing also gives 0.
  int Next(KTestWidget* from, bool forward, bool wrap, bool (*accept)(LWidget*) = nullptr) {
    LWidgetHandle h = FindNextFocusable(&host, from ? from->handle : 0, forward, wrap, accept);
    LWidget* w = GetWidgetRegistry()->Lookup(h);
    return IsNullWidget(w) ? 0 : w->userId;
  }
  KTestWidgetBox* box;
  KTestWidgetBox* hidden;
  KTestWidget *a, *x, *b, *c, *d;
};

// An extra condition for the search: a widget must pass this besides being able to take the focus.
bool ArrowOnly(LWidget* w) { return AskWidgetBool(w, L_WKEY_GET_ARROW_NAVIGABLE, false); }

TEST(WidgetFocusOrder, TabFollowsTheWholeTreeAndWraps) {
  FocusTree t;
  struct Case {
    const char* what;
    KTestWidget* from;
    bool forward, wrap;
    int expected;
  };
  // From b the search meets the disabled c, reaches the end of the box, climbs to the host and
  // finds d. Backward from d it enters the box at its end and passes c, so b comes first. A start
  // that could not take the focus itself, like c, still marks a place in the tree to go on from.
  const Case cases[] = {
      {"into a container past a caption", nullptr, true, true, 1},
      {"skips a hidden container", t.a, true, true, 2},
      {"skips a disabled widget and climbs out", t.b, true, true, 4},
      {"wraps from the last to the first", t.d, true, true, 1},
      {"without wrap the end is none", t.d, true, false, 0},
      {"backward into a container", t.d, false, true, 2},
      {"backward wraps to the last", t.a, false, true, 4},
      {"backward without wrap stops", t.a, false, false, 0},
      {"from a widget that lost its focusability", t.c, true, true, 4},
  };
  for (const Case& c : cases) EXPECT_EQ(t.Next(c.from, c.forward, c.wrap), c.expected) << c.what;
  EXPECT_EQ(FirstFocusableIn(&t.host), t.a->handle);
  EXPECT_EQ(LastFocusableIn(&t.host), t.d->handle);

  // The only focusable widget wraps to itself.
  Tree lone;
  KTestWidget* only = lone.Add(1, {0, 0, 5, 5});
  only->focusable = true;
  // With wrap the search comes round to where it began and accepts that widget; without it the
  // answer is handle 0.
  EXPECT_EQ(FindNextFocusable(&lone.host, only->handle, true, true), only->handle);
  EXPECT_EQ(FindNextFocusable(&lone.host, only->handle, true, false), 0u);
}

TEST(WidgetFocusOrder, ArrowModeSkipsWidgetsThatAreNotArrowNavigable) {
  FocusTree t;
  t.a->arrowNavigable = true;
  t.d->arrowNavigable = true;
  // The widget b could take the focus but fails the filter, so the search leaves the box and stops
  // at d. Starting from d there is nothing further, and without wrap it gives up.
  EXPECT_EQ(t.Next(t.a, true, false, ArrowOnly), 4);
  EXPECT_EQ(t.Next(t.d, true, false, ArrowOnly), 0);
  EXPECT_EQ(t.Next(t.d, false, false, ArrowOnly), 1);
}

// ---------------------------------------------------------------------------
// Reaching the window

TEST(Widget, OwnerWindowIsFoundByWalkingUp) {
  Tree t;
  auto* box = CreateWidget<KTestWidgetBox>(&t.host, 7, LWidgetRect{0, 0, 100, 100}, nullptr);
  KTestWidget* w = t.Add(1, {0, 0, 10, 10}, box);
  EXPECT_EQ(GetOwnerWindow(w), nullptr);
  EXPECT_EQ(GetOwnerWindowHandle(w), nullptr) << "no host answers: no window";
  EXPECT_EQ(FindWidgetWindow(w), nullptr);
  int marker = 0;
  // The address merely stands for a window. It is compared and never used as one, which is why a
  // plain integer will do.
  t.host.ownerWindow = &marker;
  EXPECT_EQ(static_cast<void*>(GetOwnerWindow(w)), &marker);
  // Nobody to set the cursor on: still handled.
  EXPECT_EQ(SendWidgetMessage(L_WKEY_ARROW_CURSOR, box, 0), 1);
}

TEST(Widget, FactoryAppendsRegistersAndNotifiesThroughTheParent) {
  KWidgetLog log;
  KTestWidgetHost host(&log);
  KTestWidget* a = CreateWidget<KTestWidget>(&host, 2000, LWidgetRect{}, &log);
  KTestWidget* b = CreateWidget<KTestWidget>(&host, 2001, LWidgetRect{}, &log);
  // Siblings form a list linked through next, in order of creation and ending in null; the
  // container keeps its head.
  EXPECT_EQ(host.firstChild, a);
  EXPECT_EQ(a->next, b);
  EXPECT_EQ(b->next, nullptr);
  EXPECT_EQ(GetWidgetRegistry()->Lookup(b->handle), b);
  EXPECT_EQ(a->registry, GetWidgetRegistry());
  log.clear();
  // The plain form sends code 0. Either way the parent gets the sender's user id with the code, so
  // one receiver can tell its children apart.
  b->Notify();
  b->NotifyCode(5);
  EXPECT_EQ(log, (Lines{"notify 2001 0", "notify 2001 5"}));
  // Half of the host's 6 pixels per character, the same 3 pixels that limit a near miss in the hit
  // test.
  EXPECT_EQ(b->ScaleX(0.5f), 3);
  EXPECT_EQ(b->ScaleY(1.5f), 19);
}

}  // namespace
