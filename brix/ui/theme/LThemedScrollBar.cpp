/*
 * Paints dark scroll bars and size grips where the system would draw its own. A standalone bar
 * stays alive but hidden and keeps the scroll state; an owner-drawn button in its place paints the
 * thumb the bar reports and sends mouse input back to it. A list box gets no second window: its
 * procedure cuts a strip off the client area, paints there and turns clicks into scroll messages.
 * Objects are found through window properties, so a procedure passes messages on while its
 * property is unset. An overlay object outlives the first of its two windows to go and is freed
 * with the second.
 */
#include "ui/theme/LThemedScrollBar.h"

#include <windowsx.h>

#include <algorithm>
#include <cmath>
#include <new>

#include "ui/controls/LWindowSubclass.h"
#include "ui/draw/LBrush.h"
#include "ui/draw/LDrawContext.h"
#include "ui/draw/LPictureSizes.h"
#include "ui/theme/LDarkPalette.h"
#include "ui/theme/LThemerProtocol.h"

namespace {

// Empty or inverted rectangles are skipped here, so callers can pass pieces that shrank to
// nothing, such as the track above a thumb at its top position.
void FillColour(HDC dc, const RECT& r, COLORREF colour) {
  if (r.right <= r.left || r.bottom <= r.top) return;
  const HBRUSH brush = CreateSolidBrush(colour);
  FillRect(dc, &r, brush);
  DeleteObject(brush);
}

void OutlineColour(HDC dc, const RECT& r, COLORREF colour) {
  const HBRUSH brush = CreateSolidBrush(colour);
  FrameRect(dc, &r, brush);
  DeleteObject(brush);
}

bool Empty(const RECT& r) { return r.right <= r.left || r.bottom <= r.top; }

bool Same(const RECT& a, const RECT& b) { return EqualRect(&a, &b) != FALSE; }

// A layout without a thumb has length 0, so a thumb that appears or vanishes counts as a length
// change in LayOut.
int ThumbLength(const LScrollBarLayout& layout, bool vertical) {
  if (!layout.hasThumb) return 0;
  return vertical ? layout.thumb.bottom - layout.thumb.top : layout.thumb.right - layout.thumb.left;
}

// Glyph ids of the arrows.
constexpr int kChevronDown = 311;
constexpr int kChevronUp = 312;
constexpr int kChevronLeft = 313;
constexpr int kChevronRight = 314;

}  // namespace

// ---- Geometry

LScrollBarLayout LayOutScrollBar(const RECT& client, bool vertical, bool hasThumb, int thumbTop, int thumbBottom,
                                 int arrowLength, int inset) {
  // The thumb positions run along the bar and are used as client coordinates unshifted, so the
  // client rectangle must start at 0. Example: a vertical client of 17 x 200 with arrowLength 17
  // and inset 1 gives the first arrow {1, 1, 16, 16} and the second {1, 183, 16, 199}.
  LScrollBarLayout l = {};
  l.client = client;
  const int b = inset;
  if (vertical) {
    l.firstArrow = {client.left + b, client.top + b, client.right - b, client.top + arrowLength - b};
    l.secondArrow = {client.left + b, client.bottom - arrowLength, client.right - b, client.bottom - b};
    // The areas extend the arrows to the bar's outer edges, so repainting one also covers the
    // border strip that the inset leaves free. In the example above they are {0, 0, 17, 16} and
    // {0, 183, 17, 200}.
    l.firstArrowArea = {client.left, client.top, client.right, l.firstArrow.bottom};
    l.secondArrowArea = {client.left, l.secondArrow.top, client.right, client.bottom};
  } else {
    l.firstArrow = {client.left + b, client.top + b, client.left + arrowLength - b, client.bottom - b};
    l.secondArrow = {client.right - arrowLength, client.top + b, client.right - b, client.bottom - b};
    l.firstArrowArea = {client.left, client.top, l.firstArrow.right, client.bottom};
    l.secondArrowArea = {l.secondArrow.left, client.top, client.right, client.bottom};
  }
  // A thumb without length counts as no thumb, so code that sees hasThumb can rely on the end
  // lying beyond the start.
  l.hasThumb = hasThumb && thumbBottom > thumbTop;
  if (l.hasThumb) {
    if (vertical) {
      l.thumb = {client.left + b, thumbTop, client.right - b, thumbBottom};
      // One-pixel strips along both long sides of the thumb. With an inset of 1 they fall on the
      // bar's outermost columns, where Paint has already drawn the outline.
      l.thumbEdges[0] = {l.thumb.left - 1, l.thumb.top, l.thumb.left, l.thumb.bottom};
      l.thumbEdges[1] = {l.thumb.right, l.thumb.top, l.thumb.right + 1, l.thumb.bottom};
    } else {
      l.thumb = {thumbTop, client.top + b, thumbBottom, client.bottom - b};
      l.thumbEdges[0] = {l.thumb.left, l.thumb.top - 1, l.thumb.right, l.thumb.top};
      l.thumbEdges[1] = {l.thumb.left, l.thumb.bottom, l.thumb.right, l.thumb.bottom + 1};
    }
  }
  return l;
}

// Gives the pieces of track between the arrows and the thumb and returns how many there are, 0 to
// 2. With arrows ending at 16 and starting at 183, a thumb at 40 to 80 gives 16 to 40 and 80 to
// 183.
int ScrollBarTrackSpans(const LScrollBarLayout& l, bool vertical, RECT spans[2]) {
  RECT candidates[2];
  int n = 0;
  if (vertical) {
    const int first = l.firstArrow.bottom, second = l.secondArrow.top;
    if (l.hasThumb) {
      candidates[n++] = {l.client.left, first, l.client.right, l.thumb.top};
      candidates[n++] = {l.client.left, l.thumb.bottom, l.client.right, second};
    } else {
      candidates[n++] = {l.client.left, first, l.client.right, second};
    }
  } else {
    const int first = l.firstArrow.right, second = l.secondArrow.left;
    if (l.hasThumb) {
      candidates[n++] = {first, l.client.top, l.thumb.left, l.client.bottom};
      candidates[n++] = {l.thumb.right, l.client.top, second, l.client.bottom};
    } else {
      candidates[n++] = {first, l.client.top, second, l.client.bottom};
    }
  }
  // Empty pieces are dropped and the rest move up: with the thumb directly below the first arrow,
  // the piece after the thumb lands in spans[0]. Entries from the returned count on are not
  // written.
  int kept = 0;
  for (int i = 0; i < n; ++i)
    if (!Empty(candidates[i])) spans[kept++] = candidates[i];
  return kept;
}

// Places a bar of scrollWidth at the right edge of a control. For {10, 20, 110, 100} and width 17,
// a client edge gives {92, 21, 109, 98}, inside the edge; without one the result is {94, 19, 111,
// 100}, one pixel beyond the top and the right.
RECT EditCompanionRect(const RECT& control, bool clientEdge, int scrollWidth) {
  const int height = control.bottom - control.top;
  if (clientEdge) {
    const int x = control.right - 1 - scrollWidth;
    return {x, control.top + 1, x + scrollWidth, control.top + 1 + height - 3};
  }
  const int x = control.right + 1 - scrollWidth;
  return {x, control.top - 1, x + scrollWidth, control.top - 1 + height + 1};
}

// The count is a long long so that UINT_MAX stays a large positive number and negative values
// remain free to mean a failed read. With 10 visible lines, 3 gives 3, UINT_MAX gives 10 and -1
// gives 3; no visible lines count as one.
int WheelLinesPerNotch(long long systemLines, int visibleLines) {
  const int page = std::max(visibleLines, 1);
  if (systemLines < 0) return std::min(3, page);  // unreadable: the system's default
  if (systemLines == 0) return 0;
  // WHEEL_PAGESCROLL (UINT_MAX) and every count beyond the visible lines
  // scroll one screen.
  return static_cast<int>(std::min<long long>(systemLines, page));
}

// Works in window coordinates with the origin at the window's top left corner. Example: height
// 200, bar width 17, 100 items, page 10, top 90: the track runs from 17 to 183, the thumb is
// lround(16.6) = 17 long and starts at 17 + 149 = 166, so it ends exactly at the track's end.
LListBoxBarGeometry ListBoxBarGeometry(int windowWidth, int windowHeight, int barWidth, int count, int page, int top) {
  LListBoxBarGeometry g = {};
  const int w = barWidth;
  g.bar = {windowWidth - w, 0, windowWidth, windowHeight};
  g.topArrow = {g.bar.left, g.bar.top, g.bar.right, g.bar.top + w};
  g.bottomArrow = {g.bar.left, g.bar.bottom - w, g.bar.right, g.bar.bottom};
  g.trackTop = w;
  // In a window shorter than two arrows the track gets length 0 instead of a negative one.
  g.trackBottom = std::max(windowHeight - w, g.trackTop);
  const int length = g.trackBottom - g.trackTop;
  // With nothing to scroll the thumb fills the track. Returning here also keeps count and range
  // above zero for the divisions below.
  if (count <= 0 || count <= page || page <= 0) {
    g.thumbLength = length;
    g.thumbTop = g.trackTop;
    return g;
  }
  // A thumb thinner than a few pixels could not be grabbed.
  const int smallest = std::min(length, 6);
  g.thumbLength = std::max(static_cast<int>(std::lround(double(page) / count * length)), smallest);
  const int range = count - page;
  // A top index outside the range is pulled back, which keeps the thumb between the arrows.
  const int clampedTop = std::min(std::max(top, 0), range);
  g.thumbTop = g.trackTop + static_cast<int>(std::lround(double(clampedTop) / range * (length - g.thumbLength)));
  return g;
}

// The reverse of the thumb position in ListBoxBarGeometry; grab is the distance from the thumb's
// top to the point where it was pressed. With the track 17 to 183, a thumb of 17, 100 items and
// page 10, y = 100 and grab = 8 put the thumb at 92, and 75 / 149 * 90 rounds to index 45.
int ListBoxDragIndex(const LListBoxBarGeometry& g, int y, int grab, int count, int page) {
  const int range = count - page;
  if (range <= 0) return 0;
  const int lowest = g.trackTop, highest = g.trackBottom - g.thumbLength;
  const int thumbY = std::min(std::max(y - grab, lowest), std::max(highest, lowest));
  // A thumb as long as the track has no travel; 1 avoids the division by zero.
  const int travel = std::max(highest - lowest, 1);
  const int index = static_cast<int>(std::lround(double(thumbY - lowest) / travel * range));
  return std::min(std::max(index, 0), range);
}

// A page of 0, from a list lower than one item, gets no bar however many items there are.
bool ListBoxBarNeeded(int count, int page) { return page >= 1 && count > page; }

// Expects the point in the same window coordinates as the geometry. The track on either side of
// the thumb answers like the arrow next to it, so a press there scrolls by a line, not by a page.
// The outside test must come first, because the comparisons with the thumb look at y alone.
LListBoxBarHit HitListBoxBar(const LListBoxBarGeometry& g, POINT p) {
  if (!PtInRect(&g.bar, p)) return LListBoxBarHit::kOutside;
  if (PtInRect(&g.topArrow, p) || p.y < g.thumbTop) return LListBoxBarHit::kLineUp;
  if (PtInRect(&g.bottomArrow, p) || p.y >= g.thumbTop + g.thumbLength) return LListBoxBarHit::kLineDown;
  return LListBoxBarHit::kThumb;
}

// ---- Glyphs and the disabled overlay

HICON DarkGlyphIcon(int resourceId, int size) {
  struct Slot {
    int id;
    bool loaded;
    HICON icon;
  };
  // Slots fill from the front and are not released, so reaching an unloaded one proves that the id
  // is new. The lookup compares the id alone: the size of the first request holds for later ones.
  // A failed load is remembered as a null icon and not tried again, and once 16 ids are stored a
  // further one gets null.
  static Slot slots[16] = {};
  for (Slot& slot : slots) {
    if (slot.loaded && slot.id == resourceId) return slot.icon;
    if (!slot.loaded) {
      slot.id = resourceId;
      slot.loaded = true;
      slot.icon = LoadGlyphIcon(GetModuleHandleW(nullptr), resourceId, size, size);
      return slot.icon;
    }
  }
  return nullptr;
}

void DrawDarkGlyph(HDC dc, int resourceId, const RECT& box, int size) {
  const HICON icon = DarkGlyphIcon(resourceId, size);
  // Without an icon the arrow simply stays blank; its background has been filled by the caller.
  if (!icon) return;
  const int g = GlyphPixels(size);
  DrawIconEx(dc, (box.left + box.right - g) / 2, (box.top + box.bottom - g) / 2, icon, g, g, 0, nullptr, DI_NORMAL);
}

// Blends the background colour over what is already in the dc, so it has to come after all other
// drawing. If GDI+ cannot be bound nothing is drawn and the control keeps its enabled look. The dc
// is borrowed from the caller and detached again at the end.
void PaintDisabledOverlay(HDC dc, const RECT& rect) {
  if (Empty(rect)) return;
  LDrawContext context;
  context.SetDc(dc);
  if (context.BindGdiplus()) {
    LBrush veil(L_DARK_BACKGROUND);
    veil.SetColourAlpha({L_DARK_BACKGROUND, L_DARK_DISABLED_ALPHA});
    context.FillRectBrush(veil, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
    context.ReleaseGdiplus();
  }
  context.SetDc(nullptr);
}

// ---- Overlay objects

namespace {
// Counts objects, not windows: an object that has lost one of its two windows is still included.
int g_liveOverlays = 0;
}  // namespace

// The number is assigned at run time and therefore cannot be a case label; BarProc compares it in
// its default branch.
UINT HideAgainMessage() {
  static const UINT message = RegisterWindowMessageW(L"KestrovaHideDrawnControl");
  return message;
}

// Creates no window and does not set the property. The derived class calls CreateOverlay with its
// own procedure, and whoever builds the object attaches it to the control.
LControlOverlay::LControlOverlay(HWND control, const wchar_t* property) : control_(control), property_(property) {
  ++g_liveOverlays;
}

LControlOverlay::~LControlOverlay() { --g_liveOverlays; }

int LControlOverlay::LiveCount() { return g_liveOverlays; }

void LControlOverlay::ShowOverlay(bool show) {
  if (overlay_) ShowWindow(overlay_, show ? SW_SHOW : SW_HIDE);
}

// Makes the button a sibling of the control, at the same place and with the same font. On failure
// every step is undone and overlay_ is null again, which is how ThemeScrollBar notices it.
bool LControlOverlay::CreateOverlay(WNDPROC proc) {
  const HWND parent = GetParent(control_);
  RECT r = {};
  GetWindowRect(control_, &r);
  MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&r), 2);
  overlay_ = CreateWindowExW(0, L"Button", L"", WS_CHILD | WS_VISIBLE | BS_OWNERDRAW, r.left, r.top, r.right - r.left,
                             r.bottom - r.top, parent, nullptr, GetModuleHandleW(nullptr), nullptr);
  if (!overlay_) return false;
  SendMessageW(overlay_, WM_SETFONT, SendMessageW(control_, WM_GETFONT, 0, 0), FALSE);
  // Set before the subclassing, so the new procedure finds its object from its first message on.
  SetPropW(overlay_, L_CONTROL_POINTER_PROPERTY, this);
  if (!ThemeSubclassControl(overlay_, proc)) {
    RemovePropW(overlay_, L_CONTROL_POINTER_PROPERTY);
    DestroyWindow(overlay_);
    overlay_ = nullptr;
    return false;
  }
  return true;
}

// Cuts the tie to the control while the overlay window may live on; from here on control_ is null
// and the methods must cope with that. A second call does nothing.
void LControlOverlay::ReleaseControl() {
  if (!control_) return;
  RemovePropW(control_, property_);
  control_ = nullptr;
  // A control removed on its own takes its look along; while the dialog
  // goes, its children are hidden already.
  if (overlay_ && IsWindowVisible(overlay_)) ShowWindow(overlay_, SW_HIDE);
}

// Called once for each of the two windows, in whichever order they go. The object deletes itself
// when both handles are null, so a caller must not touch it after this call. A window that is
// neither of the two is ignored.
void DestroyControlOverlay(LControlOverlay* object, HWND going) {
  if (!object || !going) return;
  if (going == object->overlay_) {
    RestoreSubclass(going, L_THEMED_PROC_PROPERTY);
    RemovePropW(going, L_CONTROL_POINTER_PROPERTY);
    object->overlay_ = nullptr;
  } else if (going == object->control_) {
    object->ReleaseControl();
  } else {
    return;
  }
  if (!object->overlay_ && !object->control_) delete object;
}

LRESULT EndOverlayWindow(LControlOverlay* object, HWND overlay, UINT message, WPARAM wParam, LPARAM lParam) {
  // Read first, because the next call takes the subclassing off and may free the object. The
  // message still goes to the button's own procedure afterwards.
  const WNDPROC previous = StoredWindowProc(overlay, L_THEMED_PROC_PROPERTY);
  DestroyControlOverlay(object, overlay);
  return previous ? CallWindowProcW(previous, overlay, message, wParam, lParam) : 0;
}

// Accepts the overlay as well as the control. An overlay is recognised by its own property; for a
// control the property depends on the window class.
LControlOverlay* ControlOverlayOf(HWND window) {
  if (!window) return nullptr;
  if (void* overlay = GetPropW(window, L_CONTROL_POINTER_PROPERTY)) return static_cast<LControlOverlay*>(overlay);
  wchar_t className[32] = {};
  GetClassNameW(window, className, 32);
  // The class test is essential: list boxes keep an LListBoxScrollBar under this same property,
  // which must not be read as an LControlOverlay.
  if (_wcsicmp(className, L"ScrollBar") == 0)
    return static_cast<LControlOverlay*>(GetPropW(window, L_SCROLL_BAR_POINTER_PROPERTY));
  if (_wcsicmp(className, L"msctls_updown32") == 0)
    return static_cast<LControlOverlay*>(GetPropW(window, L"UpDownPointer"));
  return nullptr;
}

// Takes the control only, although the lookup would also find the object through its overlay.
// False means that there is no overlay to show, so the caller has to show or hide the control
// itself.
bool ShowControlOverlay(HWND control, bool show) {
  LControlOverlay* object = ControlOverlayOf(control);
  if (!object || object->Control() != control || !object->Overlay()) return false;
  object->ShowOverlay(show);
  return true;
}

// ---- LThemedScrollBar

LThemedScrollBar::LThemedScrollBar(HWND bar, bool vertical)
    : LControlOverlay(bar, L_SCROLL_BAR_POINTER_PROPERTY),
      vertical_(vertical) {
  // Loads the glyphs into the cache ahead of the first paint.
  for (int glyph : {kChevronUp, kChevronDown, kChevronLeft, kChevronRight}) DarkGlyphIcon(glyph, 16);
  if (CreateOverlay(&LThemedScrollBar::OverlayProc)) {
    RECT r = {};
    GetWindowRect(bar, &r);
    MapWindowPoints(nullptr, GetParent(bar), reinterpret_cast<POINT*>(&r), 2);
    // The overlay already has this position; the call is made for the z-order, which puts it
    // directly behind the bar.
    Move(r.left, r.top);
  }
}

// Expects coordinates of the parent's client area, as WM_MOVE delivers them for a child. Once the
// bar is gone there is nothing to sit behind, so the overlay goes to the bottom.
void LThemedScrollBar::Move(int x, int y) {
  refresh_ = true;
  if (!overlay_) return;
  SetWindowPos(overlay_, control_ ? control_ : HWND_BOTTOM, x, y, 0, 0, SWP_NOSIZE | SWP_NOACTIVATE | SWP_NOCOPYBITS);
}

// Takes only the size from the caller and reads the position from the bar. Setting refresh_ before
// the early return makes the next paint lay everything out anew.
void LThemedScrollBar::Resize(int width, int height) {
  refresh_ = true;
  if (!overlay_ || !control_) return;
  RECT r = {};
  GetWindowRect(control_, &r);
  MapWindowPoints(nullptr, GetParent(control_), reinterpret_cast<POINT*>(&r), 2);
  SetWindowPos(overlay_, nullptr, r.left, r.top, width, height, SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOCOPYBITS);
  SCROLLBARINFO info = {};
  info.cbSize = sizeof info;
  if (IsWindowEnabled(control_) && GetScrollBarInfo(control_, OBJID_CLIENT, &info) &&
      !(info.rgstate[0] & (STATE_SYSTEM_INVISIBLE | STATE_SYSTEM_OFFSCREEN))) {
    SCROLLINFO scroll = {};
    scroll.cbSize = sizeof scroll;
    scroll.fMask = SIF_ALL;
    if (GetScrollInfo(control_, SB_CTL, &scroll)) {
      // The values just read are written back, without the track position, which SetScrollInfo
      // does not take. The call reaches BarProc as SBM_SETSCROLLINFO, so the drawn bar refreshes
      // with the thumb for the new length.
      scroll.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
      SetScrollInfo(control_, SB_CTL, &scroll, TRUE);
    }
  }
}

void LThemedScrollBar::Show(bool show) {
  if (overlay_) ShowWindow(overlay_, show ? SW_SHOW : SW_HIDE);
  Refresh();
}

// The order matters: refresh_ makes LayOut mark both arrows as changed, and InvalidateChanges uses
// those marks. The flag stays set until Paint has finished.
void LThemedScrollBar::Refresh() {
  refresh_ = true;
  LayOut();
  InvalidateChanges();
}

// Gives the thumb's start and end along the bar, for horizontal bars too. On false the outputs are
// untouched and the bar is drawn without a thumb; this covers a disabled, hidden or released bar
// and a failed query.
bool LThemedScrollBar::ReadThumb(int* top, int* bottom) const {
  if (!control_ || !IsWindowEnabled(control_)) return false;
  SCROLLBARINFO info = {};
  info.cbSize = sizeof info;
  if (!GetScrollBarInfo(control_, OBJID_CLIENT, &info)) return false;
  if (info.rgstate[0] & (STATE_SYSTEM_INVISIBLE | STATE_SYSTEM_OFFSCREEN | STATE_SYSTEM_UNAVAILABLE)) return false;
  *top = info.xyThumbTop;
  *bottom = info.xyThumbBottom;
  return true;
}

// Compares the fresh layout with the one stored by the last InvalidateChanges and marks the arrows
// that need drawing. Paint skips an unmarked arrow, so these marks decide what appears, not just
// what is invalidated.
void LThemedScrollBar::LayOut() {
  layoutValid_ = false;
  if (!overlay_) return;
  RECT client = {};
  GetClientRect(overlay_, &client);
  int top = 0, bottom = 0;
  const bool thumb = ReadThumb(&top, &bottom);
  const int arrow = GetSystemMetrics(vertical_ ? SM_CYVTHUMB : SM_CXHTHUMB);
  layout_ = LayOutScrollBar(client, vertical_, thumb, top, bottom, arrow, inset_);
  const bool lengthChanged = ThumbLength(layout_, vertical_) != ThumbLength(remembered_, vertical_);
  const bool hotChanged = hot_ != rememberedHot_;
  firstArrowChanged_ = refresh_ || lengthChanged || hotChanged || !Same(layout_.firstArrow, remembered_.firstArrow);
  secondArrowChanged_ = refresh_ || lengthChanged || hotChanged || !Same(layout_.secondArrow, remembered_.secondArrow);
  layoutValid_ = true;
}

void LThemedScrollBar::InvalidateChanges() {
  if (!overlay_) return;
  // A new size or a thumb that comes or goes moves too much for partial updates. In the other
  // branch both layouts agree on hasThumb, so the remembered thumb is a real one whenever the
  // current one is.
  if (!Same(layout_.client, remembered_.client) || layout_.hasThumb != remembered_.hasThumb) {
    InvalidateRect(overlay_, nullptr, FALSE);
  } else {
    if (firstArrowChanged_) InvalidateRect(overlay_, &layout_.firstArrowArea, FALSE);
    if (secondArrowChanged_) InvalidateRect(overlay_, &layout_.secondArrowArea, FALSE);
    if (layout_.hasThumb) {
      if (thumbHot_ != rememberedThumbHot_) InvalidateRect(overlay_, &layout_.thumb, FALSE);
      const RECT& o = remembered_.thumb;
      const RECT& n = layout_.thumb;
      // Only the strips that a thumb end passed over change colour. A vertical thumb going from
      // 40..80 to 50..90 invalidates 40..50 and 80..90; 50..80 is thumb before and after. An end
      // that stayed put gives an empty strip.
      RECT spans[2];
      if (vertical_) {
        spans[0] = {layout_.client.left, std::min(o.top, n.top), layout_.client.right, std::max(o.top, n.top)};
        spans[1] = {layout_.client.left, std::min(o.bottom, n.bottom), layout_.client.right,
                    std::max(o.bottom, n.bottom)};
      } else {
        spans[0] = {std::min(o.left, n.left), layout_.client.top, std::max(o.left, n.left), layout_.client.bottom};
        spans[1] = {std::min(o.right, n.right), layout_.client.top, std::max(o.right, n.right), layout_.client.bottom};
      }
      for (const RECT& span : spans)
        if (!Empty(span)) InvalidateRect(overlay_, &span, FALSE);
    }
  }
  // Remembered once the areas are invalidated, not when they are painted, so several refreshes
  // before one paint each add their own difference.
  remembered_ = layout_;
  rememberedThumbHot_ = thumbHot_;
  rememberedHot_ = hot_;
}

void LThemedScrollBar::Paint() {
  PAINTSTRUCT paint;
  const HDC dc = BeginPaint(overlay_, &paint);
  if (!dc) return;
  RECT client = {};
  GetClientRect(overlay_, &client);
  if (!Empty(client)) {
    SetBkMode(dc, TRANSPARENT);
    // Every paint ends by dropping the layout, so a paint that no Refresh preceded reads the thumb
    // from the bar again.
    if (!layoutValid_ || refresh_) LayOut();
    const LScrollBarLayout& l = layout_;
    if (firstArrowChanged_) FillColour(dc, l.firstArrowArea, L_DARK_TRACK);
    if (secondArrowChanged_) FillColour(dc, l.secondArrowArea, L_DARK_TRACK);
    RECT spans[2];
    const int n = ScrollBarTrackSpans(l, vertical_, spans);
    for (int i = 0; i < n; ++i) FillColour(dc, spans[i], L_DARK_TRACK);
    OutlineColour(dc, l.client, L_DARK_LINE);
    if (l.hasThumb) {
      FillColour(dc, l.thumb, thumbHot_ ? L_DARK_ACCENT_GREY : L_DARK_LIGHT_LINE);
      // Painted after the outline on purpose: the border line is replaced by track colour along
      // the thumb.
      FillColour(dc, l.thumbEdges[0], L_DARK_TRACK);
      FillColour(dc, l.thumbEdges[1], L_DARK_TRACK);
    }
    const COLORREF arrowFace = hot_ ? L_DARK_HOT_FRAME : L_DARK_TRACK;
    if (firstArrowChanged_) {
      FillColour(dc, l.firstArrow, arrowFace);
      DrawDarkGlyph(dc, vertical_ ? kChevronUp : kChevronLeft, l.firstArrow, 16);
    }
    if (secondArrowChanged_) {
      FillColour(dc, l.secondArrow, arrowFace);
      DrawDarkGlyph(dc, vertical_ ? kChevronDown : kChevronRight, l.secondArrow, 16);
    }
    // The veil comes last so that it dims arrows, track and thumb alike. An overlay whose bar is
    // gone looks disabled too.
    if (!control_ || !IsWindowEnabled(control_))
      PaintDisabledOverlay(dc, {client.left + 1, client.top + 1, client.right - 2, client.bottom - 2});
  }
  EndPaint(overlay_, &paint);
  refresh_ = false;
  layoutValid_ = false;
}

// Mouse coordinates pass through unchanged, because the overlay covers the same rectangle as the
// bar.
LRESULT LThemedScrollBar::ToBar(UINT message, WPARAM wParam, LPARAM lParam) const {
  return control_ ? SendMessageW(control_, message, wParam, lParam) : 0;
}

LRESULT CALLBACK LThemedScrollBar::OverlayProc(HWND overlay, UINT message, WPARAM wParam, LPARAM lParam) {
  // Only bars install this procedure on their overlay.
  auto* self = static_cast<LThemedScrollBar*>(
      static_cast<LControlOverlay*>(GetPropW(overlay, L_CONTROL_POINTER_PROPERTY)));
  if (!self) return CallThemedPrevious(overlay, message, wParam, lParam);
  const HWND bar = self->control_;
  const bool enabled = bar && IsWindowEnabled(bar);
  switch (message) {
    case WM_PAINT: self->Paint(); return 0;
    // An erase means that part of the window was exposed. Setting refresh_ makes the next paint
    // draw the arrows as well, and 1 tells the system that no erasing is needed.
    case WM_ERASEBKGND: self->refresh_ = true; return 1;
    case WM_MOUSEMOVE: {
      if (!enabled) break;
      // The bar first: it may track the mouse itself, and one window per
      // thread is tracked, so ours is asked for last.
      const LRESULT answer = self->ToBar(message, wParam, lParam);
      TRACKMOUSEEVENT track = {sizeof track, TME_LEAVE, overlay, 0};
      TrackMouseEvent(&track);
      // The thumb is read after the bar has handled the move, so the hover test uses its current
      // position.
      int top = 0, bottom = 0;
      bool overThumb = false;
      if (self->ReadThumb(&top, &bottom)) {
        const int along = self->vertical_ ? GET_Y_LPARAM(lParam) : GET_X_LPARAM(lParam);
        overThumb = along >= top && along < bottom;
      }
      if (overThumb != self->thumbHot_) {
        self->thumbHot_ = overThumb;
        self->Refresh();
      }
      // hot_ stands for the pointer being anywhere over the bar and colours both arrows; thumbHot_
      // concerns the thumb alone.
      if (!self->hot_) {
        self->hot_ = true;
        self->Refresh();
      }
      return answer;
    }
    // A double click is passed on as a plain press, so two quick clicks on an arrow count as two
    // presses. The button's own click handling is bypassed.
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
      if (!enabled) break;
      return self->ToBar(WM_LBUTTONDOWN, wParam, lParam);
    case WM_MOUSELEAVE:
      self->thumbHot_ = false;
      self->Refresh();
      self->hot_ = false;
      self->Refresh();
      return 0;
    // The button handles these first, but the bar's answer counts. Forwarding WM_ENABLE does not
    // loop: BarProc enables the overlay to the state it already has, and EnableWindow sends the
    // message only on a change.
    case WM_ENABLE:
    case WM_KEYDOWN:
    case WM_KEYUP:
    case WM_TIMER: CallThemedPrevious(overlay, message, wParam, lParam); return self->ToBar(message, wParam, lParam);
    case WM_NCDESTROY: return EndOverlayWindow(self, overlay, message, wParam, lParam);
    default: break;
  }
  return CallThemedPrevious(overlay, message, wParam, lParam);
}

// Keeps the overlay in step with the system bar. Except for WM_MOVE, the previous procedure runs
// first, so that the overlay reads the bar's new state and not the old one.
LRESULT CALLBACK LThemedScrollBar::BarProc(HWND bar, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* self = static_cast<LThemedScrollBar*>(GetPropW(bar, L_SCROLL_BAR_POINTER_PROPERTY));
  // The case between the subclassing in ThemeScrollBar and the setting of the property, or when no
  // object could be made.
  if (!self) {
    if (message == WM_DESTROY) return ThemedProcDestroy(bar, message, wParam, lParam);
    return CallThemedPrevious(bar, message, wParam, lParam);
  }
  switch (message) {
    case WM_MOVE: self->Move(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)); break;
    case WM_SIZE: {
      const LRESULT answer = CallThemedPrevious(bar, message, wParam, lParam);
      self->Resize(LOWORD(lParam), HIWORD(lParam));
      return answer;
    }
    case WM_ENABLE: {
      const LRESULT answer = CallThemedPrevious(bar, message, wParam, lParam);
      if (self->overlay_) EnableWindow(self->overlay_, wParam != FALSE);
      self->Refresh();
      return answer;
    }
    case WM_WINDOWPOSCHANGED: {
      // The system bar itself never shows: showing it shows the drawn one.
      const LRESULT answer = CallThemedPrevious(bar, message, wParam, lParam);
      if (reinterpret_cast<const WINDOWPOS*>(lParam)->flags & SWP_SHOWWINDOW) {
        // The style bit is cleared directly. ShowWindow would send WM_SHOWWINDOW with FALSE, and
        // the handler below would hide the overlay as well.
        SetWindowLongPtrW(bar, GWL_STYLE, GetWindowLongPtrW(bar, GWL_STYLE) & ~static_cast<LONG_PTR>(WS_VISIBLE));
        self->Show(true);
      }
      return answer;
    }
    case WM_SHOWWINDOW: {
      const LRESULT answer = CallThemedPrevious(bar, message, wParam, lParam);
      self->Show(wParam != FALSE);
      // In a hidden parent the style is set after this message without a
      // position change: take it back once the call is over.
      if (wParam) PostMessageW(bar, HideAgainMessage(), 0, 0);
      return answer;
    }
    case WM_CANCELMODE: {
      // Sent when the bar is disabled, but also when another window takes
      // the mouse: the overlay follows the bar's own state.
      const LRESULT answer = CallThemedPrevious(bar, message, wParam, lParam);
      if (self->overlay_) EnableWindow(self->overlay_, IsWindowEnabled(bar));
      self->Refresh();
      return answer;
    }
    case SBM_SETPOS:
    case SBM_SETRANGE:
    case SBM_SETRANGEREDRAW:
    case SBM_SETSCROLLINFO: {
      const LRESULT answer = CallThemedPrevious(bar, message, wParam, lParam);
      self->Refresh();
      // Painted at once instead of waiting for the message queue, so the thumb keeps up with code
      // that scrolls in a loop.
      if (self->overlay_) UpdateWindow(self->overlay_);
      return answer;
    }
    case WM_DESTROY: {
      // The previous procedure has to be fetched before the subclassing is undone. After
      // DestroyControlOverlay self may be deleted, so only the local value is used.
      const WNDPROC previous = StoredWindowProc(bar, L_THEMED_PROC_PROPERTY);
      RestoreSubclass(bar, L_THEMED_PROC_PROPERTY);
      DestroyControlOverlay(self, bar);
      return previous ? CallWindowProcW(previous, bar, message, wParam, lParam) : 0;
    }
    default:
      if (message == HideAgainMessage()) {
        SetWindowLongPtrW(bar, GWL_STYLE, GetWindowLongPtrW(bar, GWL_STYLE) & ~static_cast<LONG_PTR>(WS_VISIBLE));
        // Asking for an erase brings WM_ERASEBKGND, which sets refresh_, so the arrows are drawn
        // along with the rest.
        if (self->overlay_) InvalidateRect(self->overlay_, nullptr, TRUE);
        return 0;
      }
      break;
  }
  return CallThemedPrevious(bar, message, wParam, lParam);
}

namespace {

// WM_CTLCOLORSCROLLBAR of the window: the bar asks for its colours when the
// system would repaint it, so the drawn one repaints instead.
INT_PTR RefreshOnBarColour(LWindow*, const LMessageParams* params, INT_PTR* user) {
  // For this message lParam is the bar's handle. The hook answers 0 in every case and so supplies
  // no brush of its own.
  const HWND bar = reinterpret_cast<HWND>(params->lParam);
  if (!bar || !HookIsForControl(user, static_cast<UINT>(GetDlgCtrlID(bar)))) return 0;
  if (auto* self = static_cast<LThemedScrollBar*>(GetPropW(bar, L_SCROLL_BAR_POINTER_PROPERTY))) self->Refresh();
  return 0;
}

}  // namespace

// Calling it again for a themed bar succeeds without a second object. The object belongs to the
// two windows from the moment its property is set; until then this function has to delete it.
bool ThemeScrollBar(LWindow* window, UINT id, bool vertical) {
  const HWND bar = ThemerTarget(window, id);
  if (!bar) return false;
  if (GetPropW(bar, L_SCROLL_BAR_POINTER_PROPERTY)) return true;
  SetWindowLongPtrW(bar, GWL_STYLE, GetWindowLongPtrW(bar, GWL_STYLE) & ~static_cast<LONG_PTR>(WS_VISIBLE));
  // The bar drew itself while it was visible; its place shows the overlay now.
  RECT r = {};
  GetWindowRect(bar, &r);
  MapWindowPoints(nullptr, GetParent(bar), reinterpret_cast<POINT*>(&r), 2);
  InvalidateRect(GetParent(bar), &r, TRUE);
  if (!ThemeSubclassControl(bar, &LThemedScrollBar::BarProc)) return false;
  auto* object = new (std::nothrow) LThemedScrollBar(bar, vertical);
  if (!object) return false;
  if (!object->Overlay()) {
    delete object;
    return false;
  }
  // From here on BarProc acts on messages; before, it passed them through. The overlay must exist
  // by now.
  SetPropW(bar, L_SCROLL_BAR_POINTER_PROPERTY, object);
  AddThemerHook(window, WM_CTLCOLORSCROLLBAR, &RefreshOnBarColour, id);
  return true;
}

// ---- LListBoxScrollBar

void LListBoxScrollBar::Numbers(int* count, int* page, int* top) const {
  *count = static_cast<int>(SendMessageW(list_, LB_GETCOUNT, 0, 0));
  // The page is the number of whole items that fit: a client height of 200 with items of 16 gives
  // 12. The item height is at least 1, which covers an LB_ERR answer and avoids dividing by zero.
  RECT client = {};
  GetClientRect(list_, &client);
  const int itemHeight = std::max(static_cast<int>(SendMessageW(list_, LB_GETITEMHEIGHT, 0, 0)), 1);
  *page = (client.bottom - client.top) / itemHeight;
  *top = static_cast<int>(SendMessageW(list_, LB_GETTOPINDEX, 0, 0));
  if (*count < 0) *count = 0;
}

// Uses the window's size, not the client's, because the bar lies in the strip that WM_NCCALCSIZE
// took from the client area.
LListBoxBarGeometry LListBoxScrollBar::Geometry() const {
  int count = 0, page = 0, top = 0;
  Numbers(&count, &page, &top);
  RECT window = {};
  GetWindowRect(list_, &window);
  return ListBoxBarGeometry(window.right - window.left, window.bottom - window.top, GetSystemMetrics(SM_CXVSCROLL),
                            count, page, top);
}

bool LListBoxScrollBar::Needed() const {
  int count = 0, page = 0, top = 0;
  Numbers(&count, &page, &top);
  return ListBoxBarNeeded(count, page);
}

// Needs a window dc, whose origin is the window's corner like that of the geometry. The border is
// drawn here too, since WM_NCPAINT does not reach the list while the bar is shown.
void LListBoxScrollBar::Paint(HDC dc) const {
  const LListBoxBarGeometry g = Geometry();
  RECT window = {};
  GetWindowRect(list_, &window);
  OffsetRect(&window, -window.left, -window.top);
  OutlineColour(dc, window, L_DARK_LIGHT_LINE);
  FillColour(dc, g.topArrow, L_DARK_TRACK);
  FillColour(dc, g.bottomArrow, L_DARK_TRACK);
  DrawDarkGlyph(dc, kChevronUp, g.topArrow, 16);
  DrawDarkGlyph(dc, kChevronDown, g.bottomArrow, 16);
  FillColour(dc, {g.bar.left, g.trackTop, g.bar.right, g.thumbTop}, L_DARK_TRACK);
  FillColour(dc, {g.bar.left, g.thumbTop, g.bar.right, g.thumbTop + g.thumbLength}, L_DARK_LIGHT_LINE);
  FillColour(dc, {g.bar.left, g.thumbTop + g.thumbLength, g.bar.right, g.trackBottom}, L_DARK_TRACK);
}

// Invalidating the client area does not touch the strip with the bar; RDW_FRAME is what brings a
// WM_NCPAINT.
void LListBoxScrollBar::Repaint() const {
  InvalidateRect(list_, nullptr, FALSE);
  RedrawWindow(list_, nullptr, nullptr, RDW_FRAME | RDW_INVALIDATE);
}

namespace {

// Measured from the window's corner, not the client's as ScreenToClient would do, to match the
// bar's geometry.
POINT ToWindowPoint(HWND window, POINT screen) {
  RECT r = {};
  GetWindowRect(window, &r);
  return {screen.x - r.left, screen.y - r.top};
}

}  // namespace

// False means that the press missed the bar and belongs to the list. A press on the thumb scrolls
// nothing; it stores where the thumb was gripped, so that it does not jump under the pointer when
// Drag starts.
bool LListBoxScrollBar::Click(POINT screen) {
  const LListBoxBarGeometry g = Geometry();
  const POINT p = ToWindowPoint(list_, screen);
  switch (HitListBoxBar(g, p)) {
    case LListBoxBarHit::kOutside: return false;
    case LListBoxBarHit::kLineUp: SendMessageW(list_, WM_VSCROLL, SB_LINEUP, 0); break;
    case LListBoxBarHit::kLineDown: SendMessageW(list_, WM_VSCROLL, SB_LINEDOWN, 0); break;
    case LListBoxBarHit::kThumb:
      dragging = true;
      grab = p.y - g.thumbTop;
      break;
  }
  Repaint();
  return true;
}

void LListBoxScrollBar::Drag(POINT screen) {
  int count = 0, page = 0, top = 0;
  Numbers(&count, &page, &top);
  const LListBoxBarGeometry g = Geometry();
  const int index = ListBoxDragIndex(g, ToWindowPoint(list_, screen).y, grab, count, page);
  // Many small pointer moves round to the same index; skipping them avoids needless scrolling and
  // repainting.
  if (index != top) {
    // The top index is set directly: a list takes the position of a
    // thumb-tracking scroll from its own (hidden) bar on some systems.
    SendMessageW(list_, LB_SETTOPINDEX, static_cast<WPARAM>(index), 0);
    Repaint();
  }
}

LRESULT CALLBACK ThemedListBoxProc(HWND list, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* self = static_cast<LListBoxScrollBar*>(GetPropW(list, L_SCROLL_BAR_POINTER_PROPERTY));
  if (!self) {
    if (message == WM_DESTROY) return ThemedProcDestroy(list, message, wParam, lParam);
    return CallThemedPrevious(list, message, wParam, lParam);
  }
  // Client mouse messages carry client coordinates, non-client ones screen coordinates. Click and
  // Drag take screen coordinates, so the former are converted.
  const auto screenOf = [list](LPARAM clientPoint) {
    POINT p = {GET_X_LPARAM(clientPoint), GET_Y_LPARAM(clientPoint)};
    ClientToScreen(list, &p);
    return p;
  };
  switch (message) {
    // A list hidden in mid-drag may never see the button go up, so the drag ends here.
    case WM_SHOWWINDOW: self->dragging = false; break;
    case WM_NCCALCSIZE: {
      // Hides the system's bar if the list has one. ShowScrollBar changes the frame and so brings
      // another WM_NCCALCSIZE; the style test stops that from repeating.
      if (GetWindowLongPtrW(list, GWL_STYLE) & WS_VSCROLL) ShowScrollBar(list, SB_VERT, FALSE);
      if (!self->Needed()) break;
      const LRESULT answer = CallThemedPrevious(list, message, wParam, lParam);
      // The list computes its client rectangle first, then the bar's width is taken off its right
      // side. The cast suits both forms of the message, since NCCALCSIZE_PARAMS begins with that
      // same rectangle.
      RECT* proposed = reinterpret_cast<RECT*>(lParam);
      proposed->right -= GetSystemMetrics(SM_CXVSCROLL);
      if (proposed->right < proposed->left) proposed->right = proposed->left;
      InvalidateRect(list, nullptr, FALSE);
      return answer;
    }
    case WM_NCPAINT: {
      if (!self->Needed()) break;
      if (const HDC dc = GetWindowDC(list)) {
        self->Paint(dc);
        ReleaseDC(list, dc);
      }
      return 0;
    }
    // While the thumb is held, moves over the client area drive the drag and are kept from the
    // list.
    case WM_MOUSEMOVE:
      if (!self->dragging) break;
      self->Drag(screenOf(lParam));
      return 0;
    case WM_NCMOUSEMOVE:
      if (!self->dragging) break;
      self->Drag({GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
      return 0;
    case WM_NCLBUTTONDOWN:
      if (self->Needed() && self->Click({GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)})) return 0;
      break;
    case WM_LBUTTONUP:
    case WM_NCLBUTTONUP: {
      // The release that ends a drag is swallowed, and so is any release over the bar: the list
      // never saw the press that belongs to it.
      if (self->dragging) {
        self->dragging = false;
        return 0;
      }
      const POINT screen = message == WM_LBUTTONUP ? screenOf(lParam)
                                                   : POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
      if (self->Needed() && HitListBoxBar(self->Geometry(), ToWindowPoint(list, screen)) != LListBoxBarHit::kOutside)
        return 0;
      break;
    }
    case WM_KEYDOWN: {
      const LRESULT answer = CallThemedPrevious(list, message, wParam, lParam);
      self->Repaint();
      return answer;
    }
    case WM_MOUSEWHEEL: {
      // If the list's own wheel handling leaves the top index unchanged, it is scrolled by one
      // line here. The delta is signed: a high word of 0xFF88 is -120 and scrolls down.
      const LRESULT before = SendMessageW(list, LB_GETTOPINDEX, 0, 0);
      const LRESULT answer = CallThemedPrevious(list, message, wParam, lParam);
      if (SendMessageW(list, LB_GETTOPINDEX, 0, 0) == before) {
        const short delta = static_cast<short>(HIWORD(wParam));
        SendMessageW(list, WM_VSCROLL, delta <= 0 ? SB_LINEDOWN : SB_LINEUP, 0);
      }
      self->Repaint();
      return answer;
    }
    case WM_DESTROY: {
      // Removed before the delete, so messages that still arrive find no object and take the path
      // at the top.
      RemovePropW(list, L_SCROLL_BAR_POINTER_PROPERTY);
      delete self;
      return ThemedProcDestroy(list, message, wParam, lParam);
    }
    default: break;
  }
  return CallThemedPrevious(list, message, wParam, lParam);
}

// Unlike ThemeScrollBar, a second call for the same list returns false. The list's WM_DESTROY
// frees the object.
bool InstallListBoxScrollBar(HWND list) {
  if (!list || GetPropW(list, L_SCROLL_BAR_POINTER_PROPERTY)) return false;
  auto* bar = new (std::nothrow) LListBoxScrollBar(list);
  if (!bar) return false;
  if (!ThemeSubclassControl(list, &ThemedListBoxProc)) {
    delete bar;
    return false;
  }
  SetPropW(list, L_SCROLL_BAR_POINTER_PROPERTY, bar);
  // Must follow the property: SWP_FRAMECHANGED sends WM_NCCALCSIZE at once, and without the object
  // the procedure would reserve no room for the bar.
  SetWindowPos(list, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
  return true;
}

// ---- Custom windows' own scroll bars

INT_PTR DrawThemedWindowScrollBar(LWindow* window, const LMessageParams* params, INT_PTR* user) {
  (void)window;
  const DRAWITEMSTRUCT* item = reinterpret_cast<const DRAWITEMSTRUCT*>(params->lParam);
  // The hook's values are the control id, the handle of the window that owns the bar, and the
  // object id that tells vertical from horizontal. 0 leaves other items to their own handlers; 1
  // reports this one as drawn.
  if (!item || INT_PTR(item->CtlID) != user[0]) return 0;
  const HDC dc = item->hDC;
  const RECT r = item->rcItem;
  SetBkMode(dc, OPAQUE);
  FillColour(dc, r, L_DARK_TRACK);
  OutlineColour(dc, r, L_DARK_LINE);

  const bool vertical = LONG(user[2]) == OBJID_VSCROLL;
  SCROLLBARINFO info = {};
  info.cbSize = sizeof info;
  // The thumb positions count from the start of the bar, so the item's corner is added. If the
  // query fails, track and arrows are still drawn, without a thumb.
  if (GetScrollBarInfo(reinterpret_cast<HWND>(user[1]), LONG(user[2]), &info)) {
    const RECT thumb = vertical ? RECT{r.left + 2, r.top + info.xyThumbTop, r.right - 2, r.top + info.xyThumbBottom}
                                : RECT{r.left + info.xyThumbTop, r.top + 2, r.left + info.xyThumbBottom, r.bottom - 2};
    FillColour(dc, thumb, L_DARK_LIGHT_LINE);
  }
  if (vertical) {
    const int arrow = GetSystemMetrics(SM_CYVSCROLL);
    DrawDarkGlyph(dc, kChevronUp, RECT{r.left, r.top, r.right, r.top + arrow}, 16);
    DrawDarkGlyph(dc, kChevronDown, RECT{r.left, r.bottom - arrow, r.right, r.bottom}, 16);
  } else {
    const int arrow = GetSystemMetrics(SM_CXHSCROLL);
    DrawDarkGlyph(dc, kChevronLeft, RECT{r.left, r.top, r.left + arrow, r.bottom}, 16);
    DrawDarkGlyph(dc, kChevronRight, RECT{r.right - arrow, r.top, r.right, r.bottom}, 16);
  }
  return 1;
}

// ---- The size grip

namespace {

// One picture for every grip of the process, kept while any themed grip
// lives: deleting it with the first grip to go would leave the others
// painting with a dead brush.
HBRUSH g_gripBrush = nullptr;
// Counts the grips that were subclassed. ThemeSizeGrip adds one and WM_DESTROY takes it off; at
// zero the brush goes, and a later grip makes a new one.
int g_gripUsers = 0;

// The grip's picture: the dialog background with a triangle of six light
// dots towards the lower right corner.
HBRUSH MakeGripBrush(HWND grip) {
  RECT client = {};
  GetClientRect(grip, &client);
  if (Empty(client)) return nullptr;
  const HDC screen = GetDC(grip);
  if (!screen) return nullptr;
  const HDC dc = CreateCompatibleDC(screen);
  // Compatible with the screen, not with the new memory dc: that one still holds a monochrome
  // bitmap and would give a picture without colours.
  const HBITMAP bitmap = CreateCompatibleBitmap(screen, client.right, client.bottom);
  ReleaseDC(grip, screen);
  if (!dc || !bitmap) {
    if (dc) DeleteDC(dc);
    if (bitmap) DeleteObject(bitmap);
    return nullptr;
  }
  const HGDIOBJ old = SelectObject(dc, bitmap);
  FillColour(dc, client, L_DARK_BACKGROUND);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      if (i + j > 1) {
        const int x = client.right - 11 + 3 * j, y = client.bottom - 10 + 3 * i;
        FillColour(dc, {x, y, x + 2, y + 2}, RGB(0xC8, 0xC8, 0xC8));
      }
  // The bitmap has to be out of the dc before the brush is made from it and before it is deleted.
  // The brush keeps its own copy of the picture.
  SelectObject(dc, old);
  DeleteDC(dc);
  const HBRUSH brush = CreatePatternBrush(bitmap);
  DeleteObject(bitmap);
  return brush;
}

void FillWithGrip(HWND grip, HDC dc) {
  RECT client = {};
  GetClientRect(grip, &client);
  FillRect(dc, &client, g_gripBrush);
}

}  // namespace

LRESULT CALLBACK ThemedSizeGripProc(HWND grip, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_ERASEBKGND:
      if (!g_gripBrush) g_gripBrush = MakeGripBrush(grip);
      // Without a brush the erase is left to the previous procedure.
      if (!g_gripBrush) break;
      FillWithGrip(grip, reinterpret_cast<HDC>(wParam));
      return 1;
    case WM_PAINT: {
      // The picture is made at the first paint as well: a grip whose first
      // paint comes before any erase would otherwise never get one.
      if (!g_gripBrush) g_gripBrush = MakeGripBrush(grip);
      if (!g_gripBrush) {
        // Without validation the system would send WM_PAINT over and over.
        ValidateRect(grip, nullptr);
        return 0;
      }
      // The previous procedure paints first and validates the window; the picture then goes on top
      // through an ordinary dc, as the update region is empty by now.
      const LRESULT answer = CallThemedPrevious(grip, message, wParam, lParam);
      if (const HDC dc = GetDC(grip)) {
        FillWithGrip(grip, dc);
        ReleaseDC(grip, dc);
      }
      return answer;
    }
    case WM_DESTROY:
      if (--g_gripUsers <= 0) {
        g_gripUsers = 0;
        if (g_gripBrush) DeleteObject(g_gripBrush);
        g_gripBrush = nullptr;
      }
      return ThemedProcDestroy(grip, message, wParam, lParam);
    default: break;
  }
  return CallThemedPrevious(grip, message, wParam, lParam);
}

bool ThemeSizeGrip(HWND grip) {
  if (!ThemeSubclassControl(grip, &ThemedSizeGripProc)) return false;
  // Counted only after the subclassing succeeded, so that each count has a WM_DESTROY in
  // ThemedSizeGripProc to take it back.
  ++g_gripUsers;
  return true;
}

bool SizeGripBrushAlive() { return g_gripBrush != nullptr; }
