/*
 * Shows children larger than the view by shifting them with scrollX and scrollY, which run from 0
 * down to the negative MinScroll. Children keep content coordinates: events have the offsets
 * subtracted on the way in, while painting and invalidation add them on the way out. The bars and
 * the corner are handled apart from the child list, in the view's own coordinates. A bar's report
 * reaches ChildNotify, which turns the bar's state into an offset; SetOffsetDirect stores it,
 * tells the bar and scrolls the pixels. The limits rest on the extent that UpdateScrollBars
 * computes.
 */
#include "ui/widgets/LWidgetScrollView.h"

#include <objidl.h>
#include <gdiplus.h>

#include <algorithm>

#include "ui/draw/LDrawContext.h"
#include "ui/widgets/LWidgetRegistry.h"

namespace flat = Gdiplus::DllExports;

namespace {

bool IsScrollButtonEvent(uint32_t code) { return code >= L_WEVENT_LEFT_DOWN && code <= L_WEVENT_RIGHT_UP; }

}  // namespace

LWidgetScrollView::LWidgetScrollView(LWidgetContainer* parent, int userId) : LWidgetContainer(parent, userId) {}

LWidgetScrollView::LWidgetScrollView(LWidgetContainer* parent, int userId, const LWidgetRect& bounds)
    : LWidgetContainer(parent, userId, bounds) {}

// Normally the parts went with DeleteChildren; the view's parents are being
// torn down now, so nothing is asked of them.
LWidgetScrollView::~LWidgetScrollView() { DeleteOwnParts(false); }

// Creates a part owned by the view itself. On a failed allocation or registration it returns null
// and leaves handleOut untouched, so users of the parts test for null. The part stays hidden until
// UpdateScrollBars finds a need for it.
template <class T>
T* LWidgetScrollView::MakeOwnPart(int id, LWidgetHandle* handleOut) {
  T* part = new (std::nothrow) T(this, id);
  if (!part) return nullptr;
  part->handle = registry->Register(part);
  if (!part->handle) {
    delete part;
    return nullptr;
  }
  part->visible = 0;
  part->view = this;
  *handleOut = part->handle;
  part->OnCreate();
  return part;
}

void LWidgetScrollView::OnCreate() {
  // ChildNotify tells the bars apart by userId + 1 and userId + 2, so content children must not
  // use these ids.
  verticalBar = MakeOwnPart<LWidgetVScrollBar>(userId + 1, &verticalBarHandle);
  horizontalBar = MakeOwnPart<LWidgetHScrollBar>(userId + 2, &horizontalBarHandle);
  corner = MakeOwnPart<LWidgetScrollCorner>(userId + 3, &cornerHandle);
  CreateContent();
}

void LWidgetScrollView::CreateContent() {}

// With whole false, as in the destructor, the parts are deleted at once and capture is left alone.
// The members are cleared first, so code entered while a part goes away finds no bars, and
// ClientRect gives the full bounds again.
void LWidgetScrollView::DeleteOwnParts(bool whole) {
  LWidget* parts[3] = {verticalBar, horizontalBar, corner};
  verticalBar = nullptr;
  horizontalBar = nullptr;
  corner = nullptr;
  verticalBarHandle = horizontalBarHandle = cornerHandle = 0;
  verticalBarShown = horizontalBarShown = 0;
  for (LWidget* part : parts) {
    if (!part) continue;
    if (whole && HasCapture(part->handle)) ReleaseCapture();
    // A bar may be inside its own event (a report whose owner rebuilds the
    // view): it goes when the outermost dispatch returns, as children do.
    if (whole && dispatchDepth > 0) {
      part->visible = 0;
      part->next = deleted;
      deleted = part;
      continue;
    }
    registry->Unregister(part->handle);
    delete part;
  }
}

void LWidgetScrollView::DeleteChildren() {
  DeleteOwnParts(true);
  LWidgetContainer::DeleteChildren();
}

// ---------------------------------------------------------------------------
// Geometry

int LWidgetScrollView::BarThickness() { return ScaleX(3); }

LWidgetRect LWidgetScrollView::ClientRect() {
  LWidgetRect client = Bounds();
  int t = BarThickness();
  if (horizontalBarShown) client.bottom -= t;
  if (verticalBarShown) client.right -= t;
  return client;
}

// Measures from the content's origin, not from the leftmost child: a lone child from 50 to 150
// gives a width of 150. Hidden children add nothing.
void LWidgetScrollView::ComputeExtent() {
  LWidgetRect extent;
  for (LWidget* child = firstChild; child; child = child->next) {
    if (!child->visible) continue;
    extent.right = std::max(extent.right, child->right);
    extent.bottom = std::max(extent.bottom, child->bottom);
  }
  extent.bottom += static_cast<float>(extraBottom);
  extent.left = extent.top = 0;
  contentExtent = extent;
}

// Each bar takes room from the other, hence the second look at the width. In a 100 by 100 view
// with bars of 10, content of 95 by 120 needs the vertical bar, which leaves 90 across, so the
// horizontal one is needed too. A third pass is pointless, as v is already true by then.
void LWidgetScrollView::NeedScrollBars(bool* vertical, bool* horizontal) {
  float t = static_cast<float>(BarThickness());
  bool h = contentExtent.right > Width();
  float available = Height() - (h ? t : 0);
  bool v = contentExtent.bottom > available;
  if (v && !h) h = contentExtent.right > Width() - t;
  *vertical = v;
  *horizontal = h;
}

// Gives the lowest allowed offset, 0 when the content fits. It reads the extent and the shown
// flags, so both must be current. Content of 250 in a visible 100 gives -150.
int LWidgetScrollView::MinScroll(bool horizontal) {
  float t = static_cast<float>(BarThickness());
  float visibleLength = horizontal ? Width() - (verticalBarShown ? t : 0) : Height() - (horizontalBarShown ? t : 0);
  float content = horizontal ? contentExtent.right : contentExtent.bottom;
  return -static_cast<int>(std::max(0.0f, content - visibleLength));
}

// Turns a bar's press mode into a new offset, clamped between lowest and 0. With content 400 and
// track 100, lowest is -300: a thumb at position 0.5 gives -150 whatever current is, and a page
// forward from -250 reaches -350 and is cut to -300.
int LWidgetScrollView::OffsetForBarRequest(const LWidgetScrollBarState& state, int current, int step) {
  float lowest = std::min(-(state.contentLength - state.trackLength), 0.0f);
  int change = 0;
  switch (state.pressMode) {
    case L_SCROLL_PRESS_NONE:
    case L_SCROLL_PRESS_THUMB: change = static_cast<int>(lowest * state.position) - current; break;
    case L_SCROLL_PRESS_FIRST_ARROW: change = step; break;
    case L_SCROLL_PRESS_SECOND_ARROW: change = -step; break;
    case L_SCROLL_PRESS_PAGE_BACK: change = static_cast<int>(state.trackLength); break;
    case L_SCROLL_PRESS_PAGE_FORWARD: change = -static_cast<int>(state.trackLength); break;
    default: break;
  }
  int offset = current + change;
  if (offset > 0) offset = 0;
  if (static_cast<float>(offset) < lowest) offset = static_cast<int>(lowest);
  return offset;
}

// The order matters: the extent decides the shown flags, and MinScroll and ClientRect read those
// flags in the offset work below. If a part could not be made, only the extent is refreshed.
void LWidgetScrollView::UpdateScrollBars() {
  ComputeExtent();
  if (!verticalBar || !horizontalBar || !corner) return;
  bool wasVertical = verticalBarShown, wasHorizontal = horizontalBarShown;
  bool v = false, h = false;
  NeedScrollBars(&v, &h);
  verticalBarShown = v ? 1 : 0;
  horizontalBarShown = h ? 1 : 0;
  SendWidgetMessage(L_WKEY_SET_VISIBLE, verticalBar, v);
  SendWidgetMessage(L_WKEY_SET_VISIBLE, horizontalBar, h);
  SendWidgetMessage(L_WKEY_SET_VISIBLE, corner, v && h);

  float t = static_cast<float>(BarThickness());
  float w = Width(), ht = Height();
  SetWidgetBounds({w - t, 0, w, ht - (h ? t : 0)}, verticalBar);
  float length = contentExtent.bottom;
  // The bar gets the address of a local that is reused for the other bar, so it must read the
  // value during the send.
  SendWidgetMessage(L_WKEY_SCROLLBAR_SET_CONTENT, verticalBar, reinterpret_cast<intptr_t>(&length));
  // Content that shrank may leave the offset out of range: -300 with a new limit of -120 becomes
  // -120. This goes past verticalScrollAllowed, which restrains only ScrollTo.
  int y = std::min(std::max(scrollY, MinScroll(false)), 0);
  if (y != scrollY) SetOffsetDirect(false, y);
  if (v) SendWidgetMessage(L_WKEY_SCROLLBAR_SET_OFFSET, verticalBar, scrollY);

  SetWidgetBounds({0, ht - t, w - (v ? t : 0), ht}, horizontalBar);
  length = contentExtent.right;
  SendWidgetMessage(L_WKEY_SCROLLBAR_SET_CONTENT, horizontalBar, reinterpret_cast<intptr_t>(&length));
  int x = std::min(std::max(scrollX, MinScroll(true)), 0);
  if (x != scrollX) SetOffsetDirect(true, x);
  if (h) SendWidgetMessage(L_WKEY_SCROLLBAR_SET_OFFSET, horizontalBar, scrollX);

  SetWidgetBounds({w - t, ht - t, w, ht}, corner);

  // A bar that went away takes its offset back to where a reset bar points.
  if (wasVertical && !v) {
    SendWidgetMessage(L_WKEY_SCROLLBAR_RESET, verticalBar, 0);
    // State() is read after the reset, so the offset is worked out from the reset bar and not from
    // its old position.
    SetOffsetDirect(false, OffsetForBarRequest(verticalBar->State(), scrollY, scrollStep));
  }
  if (wasHorizontal && !h) {
    SendWidgetMessage(L_WKEY_SCROLLBAR_RESET, horizontalBar, 0);
    SetOffsetDirect(true, OffsetForBarRequest(horizontalBar->State(), scrollX, scrollStep));
  }
}

// ---------------------------------------------------------------------------
// Scrolling

void LWidgetScrollView::ScrollTo(bool horizontal, int offset) {
  if (!horizontal && !verticalScrollAllowed) return;
  SetOffsetDirect(horizontal, offset);
}

// Moves an offset within its range whether or not vertical scrolling is
// allowed (the range itself must hold).
void LWidgetScrollView::SetOffsetDirect(bool horizontal, int offset) {
  offset = std::min(std::max(offset, MinScroll(horizontal)), 0);
  int& stored = horizontal ? scrollX : scrollY;
  int old = stored;
  // Stored before the bar and the parent are told, so code they run in turn reads the new offset.
  stored = offset;
  LWidgetScrollBar* bar = horizontal ? static_cast<LWidgetScrollBar*>(horizontalBar) : verticalBar;
  // The bar is told even if nothing changed: a thumb dragged between two whole offsets is put back
  // where the stored offset belongs.
  if (bar) SendWidgetMessage(L_WKEY_SCROLLBAR_SET_OFFSET, bar, offset);
  if (offset != old) ScrollArea(horizontal, offset - old, ClientRect());
}

void LWidgetScrollView::ScrollArea(bool horizontal, int distance, const LWidgetRect& rect) {
  HideTip();
  LWidgetRect client = ClientRect();
  if (rect == client) {
    LWidgetContainer::ScrollArea(horizontal, distance, rect);
    return;
  }
  // A part of the content: into the parent's coordinates, within the
  // client area.
  LWidgetRect moved = rect.Moved(float(scrollX), float(scrollY)).Intersection(client);
  if (moved.IsEmpty() || !parent) return;
  parent->ScrollArea(horizontal, distance, moved.Moved(parent->left, parent->top));
}

int LWidgetScrollView::GetScrollX() { return LWidgetContainer::GetScrollX() + scrollX; }
int LWidgetScrollView::GetScrollY() { return LWidgetContainer::GetScrollY() + scrollY; }
void LWidgetScrollView::SetScrollTracking(bool on) { verticalScrollAllowed = on ? 1 : 0; }

// Scrolls a child into view before its tip appears, but only if it lies wholly outside on an axis
// whose bar is shown. A child from 130 to 150 under a client bottom of 100 lowers scrollY by 50,
// so its lower edge meets the client's. An unknown child still goes to the base.
void LWidgetScrollView::ShowTipAt(int childId, const wchar_t* text) {
  LWidget* child = FindChild(childId);
  if (child) {
    LWidgetRect shown = child->Bounds().Moved(float(scrollX) + left, float(scrollY) + top);
    LWidgetRect client = ClientRect();
    if (horizontalBarShown) {
      if (shown.left > client.right)
        ScrollTo(true, scrollX - int(shown.right - client.right));
      else if (shown.right < client.left)
        ScrollTo(true, scrollX + int(client.left - shown.left));
    }
    if (verticalBarShown) {
      if (shown.top > client.bottom)
        ScrollTo(false, scrollY - int(shown.bottom - client.bottom));
      else if (shown.bottom < client.top)
        ScrollTo(false, scrollY + int(client.top - shown.top));
    }
  }
  LWidgetContainer::ShowTipAt(childId, text);
}

void LWidgetScrollView::ChildNotify(int childId, int code) {
  int direction = childId == userId + 1 ? 1 : childId == userId + 2 ? 2 : 0;
  LWidgetScrollBar* bar = direction == 1   ? static_cast<LWidgetScrollBar*>(verticalBar)
                          : direction == 2 ? horizontalBar
                                           : nullptr;
  if (!bar) {
    LWidgetContainer::ChildNotify(childId, code);
    return;
  }
  // Recorded before NotifyCode, so the owner can ask for it with L_WKEY_SCROLLVIEW_GET_LAST_BAR
  // while handling the notification.
  lastBarReport = {direction, childId};
  LWidgetScrollBarState state = {};
  SendWidgetRecordSized(L_WKEY_SCROLLBAR_GET_STATE, bar, &state, sizeof state);
  bool horizontal = direction == 2;
  ScrollTo(horizontal, OffsetForBarRequest(state, horizontal ? scrollX : scrollY, scrollStep));
  // Last, since the owner may rebuild the view in answer and delete the bars.
  NotifyCode(direction);
}

// ---------------------------------------------------------------------------
// Keys

int LWidgetScrollView::HandleMessage(LWidgetMessage& message) {
  switch (message.key) {
    case L_WKEY_SCROLLVIEW_GET_SCROLL_Y: message.PutInt(scrollY); return L_WANSWER_DONE;
    case L_WKEY_SCROLLVIEW_GET_SCROLL_X: message.PutInt(scrollX); return L_WANSWER_DONE;
    case L_WKEY_SCROLLVIEW_SET_SCROLL_Y: ScrollTo(false, message.GetInt()); return L_WANSWER_DONE;
    case L_WKEY_SCROLLVIEW_SET_SCROLL_X: ScrollTo(true, message.GetInt()); return L_WANSWER_DONE;
    case L_WKEY_SCROLLVIEW_GET_CLIENT: return message.PutRect(ClientRect()) ? L_WANSWER_DONE : L_WANSWER_NO_RECORD_5;
    case L_WKEY_SCROLLVIEW_GET_LAST_BAR: {
      void* out = message.RecordOut(sizeof(LWidgetScrollBarReport));
      if (!out) return L_WANSWER_NO_RECORD_5;
      memcpy(out, &lastBarReport, sizeof lastBarReport);
      return L_WANSWER_DONE;
    }
    case L_WKEY_SCROLLVIEW_SET_WHEEL_FIRST: wheelToContentFirst = message.GetBool() ? 1 : 0; return L_WANSWER_DONE;
    default: return LWidgetContainer::HandleMessage(message);
  }
}

// ---------------------------------------------------------------------------
// Routing

LWidgetScrollBar* LWidgetScrollView::VisibleBarAt(int x, int y) {
  LWidgetScrollBar* bars[2] = {verticalBar, horizontalBar};
  for (LWidgetScrollBar* bar : bars)
    if (bar && bar->visible && bar->Bounds().Contains(float(x), float(y))) return bar;
  return nullptr;
}

int LWidgetScrollView::ToBar(LWidgetScrollBar* bar, LWidgetEvent& event) {
  // Shifts the event itself into the bar's coordinates, so a caller must not go on using its point
  // afterwards.
  event.MovePoint(-static_cast<int>(bar->left), -static_cast<int>(bar->top));
  return DispatchToChild(bar, event);
}

int LWidgetScrollView::HandleEvent(LWidgetEvent& event) {
  uint32_t code = event.code;
  int x = 0, y = 0;
  // While a bar or a content child holds the capture it gets the mouse events even outside its
  // bounds. Capture by the view itself falls through to the ordinary routing.
  if (event.Group() == L_WEVENT_GROUP_MOUSE && captureActive && captureChild != handle) {
    LWidget* held = registry->Lookup(captureChild);
    if (held == verticalBar || held == horizontalBar) return ToBar(static_cast<LWidgetScrollBar*>(held), event);
    event.MovePoint(-scrollX, -scrollY);
    return RouteToCapture(event);
  }

  if (IsScrollButtonEvent(code)) {
    event.GetPoint(&x, &y);
    if (LWidgetScrollBar* bar = VisibleBarAt(x, y)) return ToBar(bar, event);
    // Into content coordinates: with scrollY at -50, a point at 30 in the view is 80 in the
    // content.
    event.MovePoint(-scrollX, -scrollY);
    return LWidgetContainer::HandleEvent(event);
  }

  if (code == L_WEVENT_MOUSE_MOVE || code == L_WEVENT_MOUSE_ENTER) {
    event.GetPoint(&x, &y);
    LWidgetScrollBar* bars[2] = {verticalBar, horizontalBar};
    for (LWidgetScrollBar* bar : bars) {
      if (!bar) continue;
      bool inside = bar->visible && bar->Bounds().Contains(float(x), float(y));
      if (inside && !bar->hovered) {
        bar->hovered = 1;
        SendWidgetMessage(L_WKEY_ARROW_CURSOR, bar, 0);
        LWidgetEvent enter(L_WEVENT_MOUSE_ENTER, x - static_cast<int>(bar->left), y - static_cast<int>(bar->top));
        DispatchToChild(bar, enter);
        // The content under the bar is no longer under the mouse.
        for (LWidget* child = firstChild; child; child = child->next) {
          if (!child->hovered) continue;
          child->hovered = 0;
          LWidgetEvent leave(L_WEVENT_MOUSE_LEFT);
          DispatchToChild(child, leave);
        }
      } else if (!inside && bar->hovered) {
        bar->hovered = 0;
        LWidgetEvent leave(L_WEVENT_MOUSE_LEFT);
        DispatchToChild(bar, leave);
      }
    }
    if (!(captureActive && captureChild == handle)) {
      if (LWidgetScrollBar* bar = VisibleBarAt(x, y)) return ToBar(bar, event);
    }
    event.MovePoint(-scrollX, -scrollY);
    return LWidgetContainer::HandleEvent(event);
  }

  if (code == L_WEVENT_WHEEL || code == L_WEVENT_HWHEEL) {
    if (wheelToContentFirst) {
      LWidgetWheelRecord* record = event.Wheel();
      // The container may change the record on the way to a child, so it is put back before the
      // view uses the delta itself.
      LWidgetWheelRecord saved = record ? *record : LWidgetWheelRecord{};
      event.MovePoint(-scrollX, -scrollY);
      if (LWidgetContainer::HandleEvent(event) == 1) return 1;
      if (record) *record = saved;
    }
    LWidgetWheelRecord* wheel = event.Wheel();
    if (!wheel) return 6;
    if (code == L_WEVENT_WHEEL)
      ScrollTo(false, scrollY + wheel->delta);
    else
      ScrollTo(true, scrollX + wheel->delta);
    // Taken as handled even at the end of the range, where ScrollTo moves nothing.
    return 1;
  }

  if (code == L_WEVENT_MOUSE_LEFT) {
    LWidgetScrollBar* bars[2] = {verticalBar, horizontalBar};
    for (LWidgetScrollBar* bar : bars) {
      if (!bar || !bar->visible) continue;
      bar->hovered = 0;
      LWidgetEvent leave(L_WEVENT_MOUSE_LEFT);
      DispatchToChild(bar, leave);
    }
    return LWidgetContainer::HandleEvent(event);
  }

  return LWidgetContainer::HandleEvent(event);
}

// ---------------------------------------------------------------------------
// Painting and invalidation

void LWidgetScrollView::InvalidateArea(const LWidgetRect& rect) {
  if (rect.IsEmpty()) return;
  // rect is in content coordinates, so the scroll offset is added; InvalidateViewArea leaves it
  // out, for areas such as the bars that do not scroll.
  LWidgetRect moved = rect.Moved(left + float(scrollX), top + float(scrollY));
  if (clipChildren) {
    if (!moved.Meets(Bounds())) return;
    moved = moved.Intersection(Bounds());
  }
  if (parent) parent->InvalidateArea(moved);
}

void LWidgetScrollView::InvalidateViewArea(const LWidgetRect& rect) {
  if (rect.IsEmpty()) return;
  LWidgetRect moved = rect.Moved(left, top);
  if (clipChildren) {
    if (!moved.Meets(Bounds())) return;
    moved = moved.Intersection(Bounds());
  }
  if (parent) parent->InvalidateArea(moved);
}

void LWidgetScrollView::Paint(LDrawContext& dc) {
  if (Gdiplus::GpGraphics* graphics = dc.Graphics()) {
    flat::GdipSetTextRenderingHint(graphics, clearTypeText ? Gdiplus::TextRenderingHintClearTypeGridFit
                                                           : Gdiplus::TextRenderingHintAntiAliasGridFit);
  }
  RECT saved = dc.PaintRect();

  // The content, in content coordinates, each child clipped to the dirty
  // rectangle and to the view's own area.
  float ox = left + float(scrollX), oy = top + float(scrollY);
  dc.Translate(ox, oy);
  // The paint rectangle is whole pixels, so the origin is rounded here while drawing keeps the
  // fractional one: a left of 10.6 shifts the rectangle by 11.
  int dx = static_cast<int>(left + 0.5f) + scrollX;
  int dy = static_cast<int>(top + 0.5f) + scrollY;
  RECT moved = {saved.left - dx, saved.top - dy, saved.right - dx, saved.bottom - dy};
  dc.SetPaintRect(moved);
  LWidgetRect dirty = {float(moved.left), float(moved.top), float(moved.right), float(moved.bottom)};
  // The window onto the content: scrollY -50 and height 100 give 50 to 150. The strip under the
  // bars is included, as they are painted over it later.
  LWidgetRect area = {float(-scrollX), float(-scrollY), float(-scrollX) + Width(), float(-scrollY) + Height()};
  LWidgetRect visibleDirty = dirty.Intersection(area);
  LWidget* tip = tipWidget ? registry->Lookup(tipWidget) : nullptr;
  if (!visibleDirty.IsEmpty()) {
    for (LWidget* child = firstChild; child; child = child->next) {
      if (!child->visible || child == tip) continue;
      LWidgetRect bounds = child->Bounds();
      if (!bounds.Meets(visibleDirty)) continue;
      PaintClipped(dc, child, bounds.Intersection(visibleDirty));
    }
  }
  if (tip && !IsNullWidget(tip) && tip->visible) tip->Paint(dc);
  // Takes back only the scroll part; left and top stay in force for the bars until the last
  // Translate.
  dc.Translate(-float(scrollX), -float(scrollY));

  // The bars and the corner, in the view's own coordinates.
  int vx = static_cast<int>(left + 0.5f), vy = static_cast<int>(top + 0.5f);
  dc.SetPaintRect({saved.left - vx, saved.top - vy, saved.right - vx, saved.bottom - vy});
  if (verticalBarShown && verticalBar) verticalBar->Paint(dc);
  if (horizontalBarShown && horizontalBar) horizontalBar->Paint(dc);
  if (verticalBarShown && horizontalBarShown && corner) corner->Paint(dc);

  dc.SetPaintRect(saved);
  dc.Translate(-left, -top);
}
