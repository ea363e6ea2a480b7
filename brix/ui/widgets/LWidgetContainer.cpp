/*
 * Manages a widget's children: it paints them, routes mouse and keyboard events to them, tracks
 * hover, capture and focus by child, shows the tool-tip and finds the next focus stop. Children
 * form a linked list in paint order, and a version number changes with the list so that a loop
 * calling handlers can tell when its position is stale. Deletions during an event go to a second
 * list, which is flushed when the dispatch count is back at zero. Child bounds are relative to the
 * container, so points and areas are shifted at each level.
 */
#include "ui/widgets/LWidgetContainer.h"

#include <objidl.h>
#include <gdiplus.h>

#include <cmath>

#include "ui/draw/LDrawContext.h"
#include "ui/widgets/LWidgetRegistry.h"

namespace flat = Gdiplus::DllExports;

namespace {

// Holds a container's dispatch depth up while it routes an event, so that
// children deleted meanwhile (the one being routed to among them) stay in
// memory until the outermost dispatch returns.
class LWidgetContainerDispatchHold {
 public:
  explicit LWidgetContainerDispatchHold(LWidgetContainer* container) : container_(container) {
    ++container_->dispatchDepth;
  }
  ~LWidgetContainerDispatchHold() {
    --container_->dispatchDepth;
    // The depth can still be above zero when an outer dispatch is running; the flush is then left
    // to that one.
    if (container_->dispatchDepth <= 0 && container_->deleted) container_->FlushDeleted();
  }
  LWidgetContainerDispatchHold(const LWidgetContainerDispatchHold&) = delete;
  LWidgetContainerDispatchHold& operator=(const LWidgetContainerDispatchHold&) = delete;

 private:
  LWidgetContainer* container_;
};

bool IsButtonEvent(uint32_t code) {
  return code == L_WEVENT_LEFT_DOWN || code == L_WEVENT_LEFT_UP || code == L_WEVENT_LEFT_DOUBLE ||
         code == L_WEVENT_RIGHT_DOWN || code == L_WEVENT_RIGHT_UP;
}

// A widget that says it is disabled; widgets that do not answer are enabled.
bool IsDisabled(LWidget* widget) { return !AskWidgetBool(widget, L_WKEY_GET_ENABLED, true); }

}  // namespace

void LWidgetContainerTimer::OnTimer(UINT_PTR id) { owner_->OnTimer(id); }

LWidgetContainer::LWidgetContainer(LWidgetContainer* parent, int userId) : LWidget(parent, userId) {}

LWidgetContainer::LWidgetContainer(LWidgetContainer* parent, int userId, const LWidgetRect& bounds)
    : LWidget(parent, userId, bounds) {}

LWidgetContainer::LWidgetContainer(LWidgetContainer* parent, int userId, NoRegistry)
    : LWidget(parent, userId, NoRegistry{}) {}

// Each child is taken off the list and its handle unregistered before it is deleted, so that
// neither the list nor a lookup can lead to freed memory.
LWidgetContainer::~LWidgetContainer() {
  // Normally empty: the parent's DeleteChildren deleted the children first.
  while (firstChild) {
    LWidget* child = firstChild;
    firstChild = child->next;
    if (child->registry) child->registry->Unregister(child->handle);
    delete child;
  }
  while (deleted) {
    LWidget* child = deleted;
    deleted = child->next;
    if (child->registry) child->registry->Unregister(child->handle);
    delete child;
  }
}

// ---------------------------------------------------------------------------
// Overrides

void LWidgetContainer::Paint(LDrawContext& dc) { PaintChildren(dc); }

// Each level remembers its own child and passes its own handle up. For button 7 in panel 5 in a
// host, the panel keeps 7 and the host keeps 5, and captured events find their way back down by
// these handles.
bool LWidgetContainer::SetCapture(LWidgetHandle h) {
  captureChild = h;
  captureActive = 1;
  return parent && parent->SetCapture(handle);
}

bool LWidgetContainer::ReleaseCapture() {
  // A container that holds no capture stops here, so it cannot release one that another branch of
  // the tree has taken.
  if (!captureActive) return false;
  captureChild = 0;
  captureActive = 0;
  return parent && parent->ReleaseCapture();
}

bool LWidgetContainer::HasCapture(LWidgetHandle h) { return captureActive && h == captureChild; }

int LWidgetContainer::HandleMessage(LWidgetMessage& message) {
  switch (message.key) {
    case L_WKEY_GET_FIRST_CHILD:
      return message.PutHandle(firstChild ? firstChild->handle : 0) ? L_WANSWER_DONE : L_WANSWER_NO_RECORD_4;
    case L_WKEY_GET_LAST_CHILD: {
      LWidget* last = LastChild();
      return message.PutHandle(last ? last->handle : 0) ? L_WANSWER_DONE : L_WANSWER_NO_RECORD_4;
    }
    case L_WKEY_GET_FOCUS_BOUNDS: {
      LWidget* focused = registry->Lookup(focus);
      // Without a focused child the answer is still done and the record stays as the sender filled
      // it, so senders should initialise it.
      if (!IsNullWidget(focused)) message.PutRect(focused->Bounds());
      return L_WANSWER_DONE;
    }
    case L_WKEY_TO_FOCUS: {
      LWidget* focused = registry->Lookup(focus);
      // A focus handle whose widget is gone resolves to the null widget and counts as no focus.
      if (IsNullWidget(focused)) return L_WANSWER_UNKNOWN;
      return focused->HandleMessage(message);
    }
    case L_WKEY_SET_BOUNDS: {
      const LWidgetRect* rect = message.GetRect();
      if (!rect) return L_WANSWER_NO_RECORD_6;
      // Compared before the base stores the new bounds, as afterwards there would be no difference
      // to see. A pure move, say from {0,0,50,20} to {10,0,60,20}, does not lay the children out
      // again.
      bool resized = rect->Width() != Width() || rect->Height() != Height();
      int answer = LWidget::HandleMessage(message);
      if (resized) Relayout();
      return answer;
    }
    case L_WKEY_SET_CLEARTYPE: clearTypeText = message.GetBool() ? 1 : 0; return L_WANSWER_DONE;
    case L_WKEY_SET_ENABLED: {
      // A child's handler may add or delete siblings, after which child->next no longer leads
      // through this list. The walk then ends, and the children behind it do not get the message.
      uint32_t version = listVersion_;
      for (LWidget* child = firstChild; child; child = child->next) {
        SendWidgetMessage(message.key, child, message.value);
        if (version != listVersion_) break;
      }
      return L_WANSWER_DONE;
    }
    default: return LWidget::HandleMessage(message);
  }
}

int LWidgetContainer::HandleEvent(LWidgetEvent& event) {
  // Declared first, so it is released last: children deleted by the routing below stay valid until
  // the function returns.
  LWidgetContainerDispatchHold hold(this);
  switch (event.Group()) {
    case L_WEVENT_GROUP_MOUSE:
      // A container that captured the mouse for itself stored its own handle, and its events then
      // take the normal way to the children.
      if (captureActive && captureChild != handle) return RouteToCapture(event);
      if (event.code == L_WEVENT_MOUSE_MOVE) return RouteMouseMove(event);
      return RouteMouseEvent(event);
    case L_WEVENT_GROUP_KEYBOARD: return RouteKeyEvent(event);
    case L_WEVENT_GROUP_WINDOW: {
      if (event.code != L_WEVENT_MOUSE_LEFT) return 0;
      for (LWidget* child = firstChild; child;) {
        if (!child->hovered) {
          child = child->next;
          continue;
        }
        // Cleared before the dispatch, so that a walk restarted from the first child does not send
        // the same child a second leave.
        child->hovered = 0;
        uint32_t version = listVersion_;
        LWidgetEvent left(L_WEVENT_MOUSE_LEFT);
        DispatchToChild(child, left);
        // A child deleted in its handler now has its next pointer in the deleted list, so
        // following it would leave the live children.
        child = version == listVersion_ ? child->next : firstChild;
      }
      HideTip();
      return 1;
    }
    default: return 0;
  }
}

void LWidgetContainer::DeleteChildren() {
  // The tip is hidden while its handle can still be looked up; the handle is dropped once the
  // children are gone.
  HideTip();
  while (firstChild) DeleteChild(firstChild);
  tipWidget = 0;
  Invalidate();
}

void LWidgetContainer::InvalidateArea(const LWidgetRect& rect) {
  if (rect.IsEmpty()) return;
  // With the container at {10,10,60,60}, the area {40,40,80,80} becomes {50,50,90,90} in the
  // parent and is cut to {50,50,60,60}. An area wholly outside is dropped.
  LWidgetRect moved = rect.Moved(left, top);
  if (clipChildren) {
    LWidgetRect own = Bounds();
    if (!moved.Meets(own)) return;
    moved = moved.Intersection(own);
  }
  if (parent) parent->InvalidateArea(moved);
}

void LWidgetContainer::InvalidateAreaUnclipped(const LWidgetRect& rect) {
  // Only this container's clipping is skipped: the parent gets an ordinary InvalidateArea and may
  // cut the area to its own bounds.
  if (parent) parent->InvalidateArea(rect.Moved(left, top));
}

// ---------------------------------------------------------------------------
// Added operations

void LWidgetContainer::ChildNotify(int childId, int code) {
  // The id passes through unchanged, so the receiver at the top sees the id of the widget that
  // notified and not that of this container.
  if (parent) parent->ChildNotify(childId, code);
}

void LWidgetContainer::ScrollArea(bool horizontal, int distance, const LWidgetRect& rect) {
  if (parent) parent->ScrollArea(horizontal, distance, rect.Moved(parent->left, parent->top));
}

int LWidgetContainer::GetScrollX() { return parent ? parent->GetScrollX() : 0; }
int LWidgetContainer::GetScrollY() { return parent ? parent->GetScrollY() : 0; }
void LWidgetContainer::SetScrollTracking(bool) {}
void LWidgetContainer::Relayout() {}

int LWidgetContainer::RouteKeyEvent(LWidgetEvent& event) {
  LWidget* focused = registry->Lookup(focus);
  // Keys go only to the focused child; without one the event counts as unused.
  if (IsNullWidget(focused)) return 0;
  return DispatchWidgetEvent(focused, event);
}

void LWidgetContainer::SetClipChildren(bool on) {
  clipChildren = on ? 1 : 0;
  // Passed up the whole chain, because an ancestor that still clips would cut off what this
  // container lets through.
  if (parent) parent->SetClipChildren(on);
}

void LWidgetContainer::OnTimer(UINT_PTR id) {
  if (!visible) return;
  if (id == L_WTIMER_SHOW_TIP) {
    LWidget* tip = registry->Lookup(tipWidget);
    // A further tick while the tip is showing changes nothing. The tip is placed before it is made
    // visible, so that it does not appear at its former place first.
    if (tipWidget && !IsNullWidget(tip) && !tip->visible) {
      PlaceTip();
      SendWidgetMessage(L_WKEY_SET_VISIBLE, tip, 1);
    }
  } else if (id == L_WTIMER_HIDE_TIP) {
    HideTip();
  }
}

// ---------------------------------------------------------------------------
// Painting

void LWidgetContainer::PaintChildren(LDrawContext& dc) {
  if (Gdiplus::GpGraphics* graphics = dc.Graphics()) {
    flat::GdipSetTextRenderingHint(graphics, clearTypeText ? Gdiplus::TextRenderingHintClearTypeGridFit
                                                           : Gdiplus::TextRenderingHintAntiAliasGridFit);
  }
  // From here on children draw in coordinates relative to this container; the shift and the paint
  // rectangle are both undone at the end, so that the next sibling of this container starts from
  // the same state.
  dc.Translate(left, top);
  RECT saved = dc.PaintRect();
  // Adding a half rounds to the nearest pixel: with left at 10.6 the shift is 11, and a paint
  // rectangle starting at 50 starts at 39 for the children.
  int dx = static_cast<int>(left + 0.5f);
  int dy = static_cast<int>(top + 0.5f);
  RECT moved = {saved.left - dx, saved.top - dy, saved.right - dx, saved.bottom - dy};
  dc.SetPaintRect(moved);
  LWidgetRect dirty = {float(moved.left), float(moved.top), float(moved.right), float(moved.bottom)};

  LWidget* tip = tipWidget ? registry->Lookup(tipWidget) : nullptr;
  for (LWidget* child = firstChild; child; child = child->next) {
    // The tip is left out here and painted after the loop, so that it lies over its siblings
    // wherever it stands in the list.
    if (!child->visible || child == tip) continue;
    // Without clipping a child may draw outside its bounds, so the bounds cannot tell whether it
    // needs painting and no visible child is skipped.
    if (!clipChildren) {
      child->Paint(dc);
      continue;
    }
    LWidgetRect bounds = child->Bounds();
    if (!bounds.Meets(dirty)) continue;
    // The clip region is made with GDI+, so without a graphics object the child is painted
    // unclipped.
    if (!dc.Graphics()) {
      child->Paint(dc);
      continue;
    }
    PaintClipped(dc, child, bounds.Intersection(dirty));
  }
  if (tip && !IsNullWidget(tip) && tip->visible) tip->Paint(dc);

  dc.SetPaintRect(saved);
  dc.Translate(-left, -top);
}

void LWidgetContainer::PaintClipped(LDrawContext& dc, LWidget* widget, const LWidgetRect& clip) {
  dc.PushClip();
  Gdiplus::GpRegion* region = nullptr;
  Gdiplus::RectF area(clip.left, clip.top, clip.Width(), clip.Height());
  // If the region cannot be made, the widget is still painted, only without the extra clip. The
  // push and pop stay paired either way.
  if (flat::GdipCreateRegionRect(&area, &region) == Gdiplus::Ok) {
    dc.IntersectClipRegion(region);
    flat::GdipDeleteRegion(region);
  }
  widget->Paint(dc);
  dc.PopClip();
}

// ---------------------------------------------------------------------------
// Routing

LWidget* LWidgetContainer::HitTest(float x, float y) {
  // The last match wins, since later children are painted over earlier ones.
  LWidget* hit = nullptr;
  for (LWidget* child = firstChild; child; child = child->next)
    if (child->visible && child->Bounds().Contains(x, y)) hit = child;
  if (hit) return hit;

  // A near miss still hits: with t = 4, a point 3 right of and 2 below a child has distance 9 + 4
  // = 13, within 16, while 3 and 3 give 18 and miss. Working with squares saves the root.
  int t = ScaleX(0.5f);
  if (t <= 0) return nullptr;
  LWidget* nearest = nullptr;
  float nearestDistance = 0;
  for (LWidget* child = firstChild; child; child = child->next) {
    if (!child->visible) continue;
    float dx = std::fmax(std::fmax(child->left - x, x - child->right), 0.0f);
    float dy = std::fmax(std::fmax(child->top - y, y - child->bottom), 0.0f);
    float distance = dx * dx + dy * dy;
    // On equal distance the later child wins, in line with the exact test above.
    if (!nearest || distance <= nearestDistance) {
      nearest = child;
      nearestDistance = distance;
    }
  }
  return nearest && nearestDistance <= float(t) * float(t) ? nearest : nullptr;
}

int LWidgetContainer::RouteToCapture(LWidgetEvent& event) {
  if (!captureChild) return 6;
  LWidget* child = registry->Lookup(captureChild);
  if (IsNullWidget(child)) {
    // The captured child is gone: nothing would ever release the capture,
    // and every later mouse event would be lost.
    ReleaseCapture();
    return 6;
  }
  // The point may lie outside the child and so become negative in its coordinates. MovePoint takes
  // a difference: for x = 50 and a child at left 10 the new value is 40, and the event is moved by
  // -10. An event without a point goes on unchanged.
  int x = 0, y = 0;
  if (event.GetPoint(&x, &y)) {
    int cx = static_cast<int>(float(x) - child->left);
    int cy = static_cast<int>(float(y) - child->top);
    event.MovePoint(cx - x, cy - y);
  }
  return DispatchToChild(child, event);
}

int LWidgetContainer::RouteMouseEvent(LWidgetEvent& event) {
  int x = 0, y = 0;
  if (!event.GetPoint(&x, &y)) return 0;
  LWidget* target = HitTest(float(x), float(y));
  // The target is final: a click on a disabled widget does not fall through to a sibling beneath
  // it, and events other than clicks still reach the disabled one.
  if (!target) return 0;
  // A disabled widget takes no clicks.
  if (IsButtonEvent(event.code) && IsDisabled(target)) return 0;
  event.MovePoint(-static_cast<int>(target->left), -static_cast<int>(target->top));
  return DispatchToChild(target, event);
}

// Sends leaves, then the enter, then the move itself, so that a widget losing the hover has
// reacted before the next one gains it.
int LWidgetContainer::RouteMouseMove(LWidgetEvent& event) {
  int x = 0, y = 0;
  if (!event.GetPoint(&x, &y)) return 0;
  float fx = float(x), fy = float(y);

  // Uses exact bounds without the tolerance of HitTest, so hovering starts and ends at the edge of
  // a widget.
  auto findCandidate = [&]() {
    LWidget* found = nullptr;
    for (LWidget* child = firstChild; child; child = child->next)
      if (child->visible && child->Bounds().Contains(fx, fy)) found = child;
    return found;
  };

  // Leaves first: every hovered child but the one under the mouse (also one
  // that the candidate overlaps). A leave handler may change the child list,
  // so the walk starts over when it did.
  LWidget* candidate = findCandidate();
  bool someLeft = false;
  for (LWidget* child = firstChild; child;) {
    if (!child->hovered || child == candidate) {
      child = child->next;
      continue;
    }
    child->hovered = 0;
    if (tipOwner == child->userId) HideTip();
    someLeft = true;
    uint32_t version = listVersion_;
    LWidgetEvent leave(L_WEVENT_MOUSE_LEFT);
    DispatchToChild(child, leave);
    if (version == listVersion_) {
      child = child->next;
    } else {
      // The old candidate may be among the deleted ones, so it is looked up again before the walk
      // restarts.
      candidate = findCandidate();
      child = firstChild;
    }
  }

  int answer = 0;
  if (candidate) {
    int dx = -static_cast<int>(candidate->left);
    int dy = -static_cast<int>(candidate->top);
    if (!candidate->hovered) {
      // Set before the calls below, so that a nested move arriving during them does not enter the
      // widget twice.
      candidate->hovered = 1;
      // The cursor goes back to the arrow before the enter event, which leaves the entered widget
      // free to choose another one in its handler.
      SendWidgetMessage(L_WKEY_ARROW_CURSOR, candidate, 0);
      if (AskWidgetBool(candidate, L_WKEY_GET_HAS_TIP, false)) {
        wchar_t tipText[260] = {};
        if (SendWidgetMessage(L_WKEY_GET_TIP_TEXT, candidate, reinterpret_cast<intptr_t>(tipText)) == L_WANSWER_DONE) {
          // Stored ahead of ArmTip, because a tip that is already showing is placed at once from
          // this position.
          lastMouseX = x;
          lastMouseY = y;
          ArmTip(tipText);
          tipOwner = candidate->userId;
        }
      }
      LWidgetEvent enter(L_WEVENT_MOUSE_ENTER, x + dx, y + dy);
      DispatchToChild(candidate, enter);
      wchar_t name[260] = {};
      // The name is sent to this container, whose base version passes it up to an ancestor that
      // takes it.
      if (SendWidgetMessage(L_WKEY_GET_TEXT, candidate, reinterpret_cast<intptr_t>(name)) == L_WANSWER_DONE)
        SendWidgetMessage(L_WKEY_SET_ACCESSIBLE_NAME, this, reinterpret_cast<intptr_t>(name));
    }
    // The event is shifted only now, since the enter event above was built from the unshifted
    // point.
    event.MovePoint(dx, dy);
    answer = DispatchToChild(candidate, event);
  } else if (someLeft) {
    // The mouse went from a child to empty space, where no child would reset the cursor that the
    // old one may have set.
    SendWidgetMessage(L_WKEY_ARROW_CURSOR, this, 0);
  }
  // Kept in this container's coordinates for the tip, which the timer may place long after this
  // event.
  lastMouseX = x;
  lastMouseY = y;
  return answer;
}

int LWidgetContainer::DispatchToChild(LWidget* child, LWidgetEvent& event) {
  if (IsNullWidget(child)) return 6;
  return DispatchWidgetEvent(child, event);
}

// ---------------------------------------------------------------------------
// Children

void LWidgetContainer::AddChild(LWidget* child) {
  // A new child goes to the end of the list and so is painted over its siblings and hit before
  // them.
  AppendToSiblingList(child, &firstChild);
  ++listVersion_;
}

// Unlinks the child at once but frees it only when no event is inside this container. A widget
// that is not in the list is left alone.
void LWidgetContainer::DeleteChild(LWidget* child) {
  LWidget** link = &firstChild;
  while (*link && *link != child) link = &(*link)->next;
  if (!*link) return;
  *link = child->next;
  child->next = nullptr;
  ++listVersion_;
  // The deferred child keeps its handle until the flush, so lookups still find it; walks over the
  // children no longer do.
  if (dispatchDepth > 0) {
    child->next = deleted;
    deleted = child;
    return;
  }
  // The handle goes first, so that messages sent to it while the child is torn down end at the
  // null widget.
  if (child->registry) child->registry->Unregister(child->handle);
  child->DeleteChildren();
  delete child;
}

void LWidgetContainer::FlushDeleted() {
  LWidgetRect area;
  while (deleted) {
    LWidget* child = deleted;
    // The head is unlinked before the child is torn down, so a change to the list during the
    // teardown meets a consistent state.
    deleted = child->next;
    if (child->visible) area = area.Union(child->Bounds());
    if (child->registry) child->registry->Unregister(child->handle);
    child->DeleteChildren();
    delete child;
  }
  // One repaint for the joined area, made after the last child is gone, so that no deleted widget
  // can be painted again.
  if (!area.IsEmpty()) InvalidateArea(area);
}

LWidget* LWidgetContainer::LastChild() const {
  LWidget* last = firstChild;
  while (last && last->next) last = last->next;
  return last;
}

// With duplicate ids the child added first is found.
LWidget* LWidgetContainer::FindChild(int childUserId) const {
  for (LWidget* child = firstChild; child; child = child->next)
    if (child->userId == childUserId) return child;
  return nullptr;
}

int LWidgetContainer::SendToChild(LWidgetContainer* container, int childUserId, uint32_t key, intptr_t value,
                                  uintptr_t size) {
  LWidget* child = container ? container->FindChild(childUserId) : nullptr;
  // A missing child gives 0 and no message is sent, unlike the other send functions, which fall
  // back on the null widget.
  if (!child) return 0;
  LWidgetMessage message(key, value, size);
  return child->HandleMessage(message);
}

// ---------------------------------------------------------------------------
// Tool-tip

void LWidgetContainer::ArmTip(const wchar_t* text) {
  LWidget* tip = tipWidget ? registry->Lookup(tipWidget) : nullptr;
  if (IsNullWidget(tip)) return;
  SendWidgetMessage(L_WKEY_SET_TEXT, tip, reinterpret_cast<intptr_t>(text ? text : L""));
  // A visible tip changes its text and place at once. Both areas are invalidated here because
  // setting bounds equal to the old ones repaints nothing, while the text may still have changed.
  if (tip->visible) {
    LWidgetRect old = tip->Bounds();
    PlaceTip();
    InvalidateArea(old);
    InvalidateArea(tip->Bounds());
  } else {
    timer.Start(L_WTIMER_SHOW_TIP, 500);
  }
}

void LWidgetContainer::PlaceTip() {
  LWidget* tip = tipWidget ? registry->Lookup(tipWidget) : nullptr;
  if (IsNullWidget(tip)) return;
  LWidgetRect size;
  // The size is asked after the text was set, as it may depend on it; a tip that does not answer
  // keeps its present size.
  if (SendWidgetRecord(L_WKEY_GET_SIZE, tip, &size) != L_WANSWER_DONE) size = tip->Bounds();
  float w = size.Width(), h = size.Height();
  float offset = float(ScaleY(1.5f));
  LWidgetRect placed = {0, 0, w, h};
  placed.Move(float(lastMouseX) + offset, float(lastMouseY) + offset);
  LWidgetRect own = {0, 0, Width(), Height()};
  // A tip that does not fit below and right of the mouse goes above it or to
  // its left, never over the pointer.
  if (placed.bottom > own.bottom) {
    // With a height of 100, the mouse at 90, an offset of 20 and a tip 15 high, the tip would
    // reach 125. It goes to 90 - 20 - 15 = 55 instead and ends at 70. The lower limit of 0 keeps
    // its top edge inside the container.
    float y = std::fmax(float(lastMouseY) - offset - h, 0.0f);
    placed.top = y;
    placed.bottom = y + h;
  }
  if (placed.right > own.right) {
    float x = std::fmax(float(lastMouseX) - offset - w, 0.0f);
    placed.left = x;
    placed.right = x + w;
  }
  SetWidgetBounds(placed, tip);
}

void LWidgetContainer::HideTip() {
  if (!tipWidget) return;
  // A pending show has to be cancelled too, or the tip would appear after the mouse has left. The
  // window is checked because KillTimer without one refers to timers that belong to no window.
  if (timer.Window()) KillTimer(timer.Window(), L_WTIMER_SHOW_TIP);
  LWidget* tip = registry->Lookup(tipWidget);
  if (!IsNullWidget(tip)) SendWidgetMessage(L_WKEY_SET_VISIBLE, tip, 0);
}

// Shows the tip at once, with its top left corner at the middle of the child and without fitting
// it into the container. For a child at {10,10,50,30} and a tip of 40 by 12 this gives
// {30,20,70,32}.
void LWidgetContainer::ShowTipAt(int childId, const wchar_t* text) {
  LWidget* tip = tipWidget ? registry->Lookup(tipWidget) : nullptr;
  if (IsNullWidget(tip)) return;
  LWidgetRect bounds;
  if (SendToChild(this, childId, L_WKEY_GET_BOUNDS, reinterpret_cast<intptr_t>(&bounds), sizeof bounds) !=
      L_WANSWER_DONE)
    return;
  SendWidgetMessage(L_WKEY_SET_TEXT, tip, reinterpret_cast<intptr_t>(text ? text : L""));
  LWidgetRect size;
  if (SendWidgetRecord(L_WKEY_GET_SIZE, tip, &size) != L_WANSWER_DONE) size = tip->Bounds();
  float x = (bounds.left + bounds.right) / 2, y = (bounds.top + bounds.bottom) / 2;
  SetWidgetBounds({x, y, x + size.Width(), y + size.Height()}, tip);
  SendWidgetMessage(L_WKEY_SET_VISIBLE, tip, 1);
}

// ---------------------------------------------------------------------------
// Focus order

namespace {

// Collects in one depth-first pass what a step in either direction can need. With the stops A, B,
// C and `from` at B, first is A, last is C, lastBefore is A and firstAfter is C.
struct LWidgetContainerFocusWalk {
  LWidgetRegistry* registry;
  LWidget* from;
  bool (*accept)(LWidget*);
  bool seenFrom = false;
  LWidget* first = nullptr;       // first candidate of the tree
  LWidget* last = nullptr;        // last candidate of the tree
  LWidget* lastBefore = nullptr;  // last candidate before `from`
  LWidget* firstAfter = nullptr;  // first candidate after `from`

  bool IsCandidate(LWidget* w) {
    // A widget that does not answer the key is no focus stop. The caller's filter is asked only
    // about those that are.
    if (!AskWidgetBool(w, L_WKEY_GET_ACCEPTS_FOCUS, false)) return false;
    return !accept || accept(w);
  }

  void Visit(LWidget* w, int depth) {
    // A hidden widget takes its whole subtree out of the order.
    if (IsNullWidget(w) || !w->visible) return;
    if (w == from) {
      seenFrom = true;
      if (IsCandidate(w)) Note(w, true);
      return;
    }
    if (IsCandidate(w)) {
      // A widget that accepts the focus counts as one stop, and its children are not visited.
      Note(w, false);
      return;
    }
    VisitChildren(w, depth + 1);
  }

  void VisitChildren(LWidget* w, int depth) {
    // Bounds the recursion for very deep nesting; whatever lies deeper is not reached by the
    // focus.
    if (depth > 64) return;
    // Asked by message because the widget need not be a container; one without children gives 0
    // and ends the branch.
    LWidgetHandle head = AskWidgetHandle(w, L_WKEY_GET_FIRST_CHILD);
    if (!head) return;
    for (LWidget* child = registry->Lookup(head); child && !IsNullWidget(child); child = child->next)
      Visit(child, depth);
  }

  void Note(LWidget* w, bool isFrom) {
    if (!first) first = w;
    last = w;
    // The start widget counts as first or last but not as a neighbour of itself, so wrapping with
    // a single stop returns that same stop.
    if (isFrom) return;
    if (!seenFrom)
      lastBefore = w;
    else if (!firstAfter)
      firstAfter = w;
  }
};

}  // namespace

// Answers 0 when there is nowhere to go. With stops A, B, C, forward from C gives A with wrap and
// 0 without it. When `from` is 0, stale, hidden or outside the tree, the search starts at the end
// that fits the direction: A forward, C backward.
LWidgetHandle FindNextFocusable(LWidgetContainer* top, LWidgetHandle from, bool forward, bool wrap,
                                bool (*accept)(LWidget*)) {
  if (IsNullWidget(top)) return 0;
  LWidgetContainerFocusWalk walk{top->registry, from ? top->registry->Lookup(from) : nullptr, accept};
  if (IsNullWidget(walk.from)) walk.from = nullptr;
  walk.VisitChildren(top, 0);
  LWidget* found;
  if (!walk.seenFrom)
    found = forward ? walk.first : walk.last;
  else if (forward)
    found = walk.firstAfter ? walk.firstAfter : (wrap ? walk.first : nullptr);
  else
    found = walk.lastBefore ? walk.lastBefore : (wrap ? walk.last : nullptr);
  return found ? found->handle : 0;
}

LWidgetHandle FirstFocusableIn(LWidgetContainer* top) { return FindNextFocusable(top, 0, true, false); }
LWidgetHandle LastFocusableIn(LWidgetContainer* top) { return FindNextFocusable(top, 0, false, false); }
