/*
 * Provides dialog panels whose content can be larger than their view, plus a variant that reports
 * scrolling to its parent and one that opens as a popup. A change of size or content leads to
 * UpdateScrollBars, which decides the bars, sets their ranges, clamps the scroll position and lays
 * the content out until the result settles. The counter updating_ stops the size messages this
 * causes from starting it again. Themed panels also have owner-drawn controls, children of the
 * parent, which are kept exactly over the system bars.
 */
#include "ui/dialogs/LScrollPanel.h"

#include <algorithm>

#include "gen/LLog.h"
#include "ui/controls/LDialogUnits.h"
#include "ui/theme/LThemedScrollBar.h"
#include "ui/window/LDialogTemplate.h"
#include "ui/window/LOwnLoopDialog.h"

namespace {

constexpr COLORREF kCornerColour = RGB(75, 75, 75);

// Ids of the drawn bars in their parent, two per panel.
UINT NextThemedBarId() {
  // Each call reserves an even id for the vertical bar and the odd one after it for the
  // horizontal. The pairs run from 0x7E02 to 0x7EFE and then repeat, so 127 panels in a row get
  // different ids.
  static UINT next = 0x7E00;
  next += 2;
  if (next >= 0x7F00) next = 0x7E02;
  return next;
}

bool SystemBarShown(HWND window, bool vertical) {
  return (GetWindowLongPtrW(window, GWL_STYLE) & (vertical ? WS_VSCROLL : WS_HSCROLL)) != 0;
}

}  // namespace

LScrollPanel::LScrollPanel(bool verticalScrolling) : vScrolling_(verticalScrolling) {}

LScrollPanel::~LScrollPanel() {
  // Done first, while the parent's hook list can still be checked through its window.
  RemoveBarHooks();
  RootBox().ClearRows();
  // The bars are children of the parent window and may already have been destroyed with it.
  if (themedV_ && IsWindow(themedV_)) DestroyWindow(themedV_);
  if (themedH_ && IsWindow(themedH_)) DestroyWindow(themedH_);
  // The window must not outlive the object its procedure calls.
  if (const HWND window = Window()) {
    // With the handle cleared first, methods that check Window() do nothing if a message arrives
    // during the destruction.
    SetWindow(nullptr);
    DestroyWindow(window);
  }
}

// Posting can fail for a moment when the target's queue is full. The calling thread sleeps between
// tries, so it may be held up for 5 * 20 = 100 ms before false is returned.
bool PostMessageRetrying(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  constexpr int kTries = 5;
  constexpr DWORD kWaitMs = 20;
  for (int i = 0; i < kTries; ++i) {
    if (PostMessageW(window, message, wParam, lParam)) return true;
    // A window that is gone will never take it.
    if (!IsWindow(window)) break;
    Sleep(kWaitMs);
  }
  LogFormat(L"A message (%u) could not be posted to its window; given up", 0, message);
  return false;
}

void LScrollPanel::OnHelp() {
  const HWND window = Window();
  const HWND parent = window ? GetParent(window) : nullptr;
  if (parent) PostMessageRetrying(parent, WM_COMMAND, IDHELP, 0);
}

bool LScrollPanel::Create(LWindow* parent) {
  if (!parent || !parent->Window()) return false;
  DWORD style = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | WS_TABSTOP;
  if (hScrolling_) style |= WS_HSCROLL;
  if (vScrolling_) style |= WS_VSCROLL;
  // The control parent style lets the Tab key move into the panel's children.
  const DWORD exStyle = WS_EX_CONTROLPARENT | (staticEdge_ ? WS_EX_STATICEDGE : 0);
  HGLOBAL memory = nullptr;
  if (!BuildDialogTemplate(style, &memory, 0, 0, nullptr, exStyle, false)) return false;
  const HWND window = CreateDialogFromTemplate(memory, parent->Window(), this);
  // The template is needed only while the window is being created, so it is freed whether or not
  // that worked.
  GlobalFree(memory);
  if (!window) return false;
  if (Themed()) {
    const UINT id = NextThemedBarId();
    const struct {
      bool on;
      UINT id;
      LONG object;
      HWND* bar;
    } bars[] = {{vScrolling_, id, OBJID_VSCROLL, &themedV_}, {hScrolling_, id + 1, OBJID_HSCROLL, &themedH_}};
    for (const auto& bar : bars) {
      if (!bar.on) continue;
      *bar.bar = CreateChildControl(parent, L"Static", L"", bar.id, WS_CHILD | SS_OWNERDRAW, 0);
      // An owner-drawn control sends WM_DRAWITEM to its parent, so the handler goes into the
      // parent's hooks. It is given the panel's window and the bar to imitate. The id is recorded
      // only if the handler was added, and RemoveBarHooks relies on that.
      if (*bar.bar && AddMessageHandler(parent->Hooks(), WM_DRAWITEM, &DrawThemedWindowScrollBar, INT_PTR(bar.id),
                                        reinterpret_cast<INT_PTR>(window), INT_PTR(bar.object))) {
        hookParent_ = parent;
        hookParentWindow_ = parent->Window();
        hookIds_[bar.object == OBJID_VSCROLL ? 0 : 1] = bar.id;
      }
    }
  }
  UpdateScrollBars();
  return true;
}

// Creates the panel from a dialog resource and takes the template's size as the content size. If
// the template cannot be read, the panel still opens, with a content size of zero.
bool LScrollPanel::CreateFromResource(LWindow* parent, int resourceId) {
  if (!parent || !parent->Window()) return false;
  DisableDarkTheme(this);
  const HINSTANCE instance = GetModuleHandleW(nullptr);
  const HWND window = CreateDialogFromResourceFont(instance, MAKEINTRESOURCEW(resourceId), parent->Window(), this);
  if (!window) return false;
  // The template's size, in the panel's dialog units, is the content.
  int cx = 0, cy = 0;
  const HRSRC found = FindResourceW(instance, MAKEINTRESOURCEW(resourceId), MAKEINTRESOURCEW(5) /* RT_DIALOG */);
  const HGLOBAL loaded = found ? LoadResource(instance, found) : nullptr;
  const auto* bytes = loaded ? static_cast<const uint8_t*>(LockResource(loaded)) : nullptr;
  const DWORD size = found ? SizeofResource(instance, found) : 0;
  if (bytes) {
    const bool extended = IsExtendedDialogTemplate(bytes, size);
    // The extended template has a longer header, so its width and height start at byte 22 instead
    // of 14. Both are 16-bit values, low byte first.
    const size_t at = extended ? 22 : 14;  // cx, cy after x, y
    if (size >= at + 4) {
      cx = static_cast<int16_t>(bytes[at] | (bytes[at + 1] << 8));
      cy = static_cast<int16_t>(bytes[at + 2] | (bytes[at + 3] << 8));
    }
  }
  RECT units = {0, 0, cx, cy};
  // Dialog units depend on the window's font, so the conversion needs the window that was just
  // created.
  MapDialogRect(window, &units);
  SetContentSize(units.right, units.bottom);
  ShowWindow(window, SW_SHOW);
  return true;
}

void LScrollPanel::RemoveBarHooks() {
  LWindow* parent = hookParent_;
  const HWND parentWindow = hookParentWindow_;
  // Cleared at once, so a second call, from the destructor after WM_DESTROY, returns early.
  hookParent_ = nullptr;
  hookParentWindow_ = nullptr;
  if (!parent || !IsWindow(parentWindow)) return;
  // The parent object may have gone before its window: only an object its
  // window still names (a dialog's DWLP_USER, a plain window's user data)
  // is touched.
  const LONG_PTR object = reinterpret_cast<LONG_PTR>(parent);
  if (GetWindowLongPtrW(parentWindow, DWLP_USER) != object &&
      GetWindowLongPtrW(parentWindow, GWLP_USERDATA) != object)
    return;
  for (UINT& id : hookIds_) {
    if (id) RemoveMessageHandler(parent->Hooks(), WM_DRAWITEM, &DrawThemedWindowScrollBar, INT_PTR(id));
    id = 0;
  }
}

// Decides which bars are needed and how much view they leave, without changing the window;
// ApplyBars does that afterwards.
void LScrollPanel::ComputeView() {
  const HWND window = Window();
  if (!window) return;
  RECT client = {};
  GetClientRect(window, &client);
  const int barWidth = GetSystemMetrics(SM_CXVSCROLL), barHeight = GetSystemMetrics(SM_CYHSCROLL);
  // The area the bars share with the view: the client area with the bars
  // shown now given back.
  const int fullWidth = client.right + (SystemBarShown(window, true) ? barWidth : 0);
  const int fullHeight = client.bottom + (SystemBarShown(window, false) ? barHeight : 0);
  bool v = vScrolling_ && (alwaysV_ || contentHeight_ > fullHeight);
  bool h = hScrolling_ && (alwaysH_ || contentWidth_ > fullWidth - (v ? barWidth : 0));
  // A horizontal bar takes height from the view and may make the vertical one necessary. In an
  // area of 400 by 300 with bars 17 thick, content of 500 by 290 needs the horizontal bar for its
  // width; only 283 rows are then left for 290, so the vertical bar comes too.
  if (h && !v) v = vScrolling_ && contentHeight_ > fullHeight - barHeight;
  hBar_ = h;
  vBar_ = v;
  viewWidth_ = std::max(fullWidth - (v ? barWidth : 0), 0);
  viewHeight_ = std::max(fullHeight - (h ? barHeight : 0), 0);
}

void LScrollPanel::ApplyBars() {
  const HWND window = Window();
  if (!window) return;
  // Setting a range can show or hide a bar, which resizes the client area and sends WM_SIZE from
  // inside the call. The counter keeps that from starting another update.
  ++updating_;
  const struct {
    bool on;
    int bar, content, view, position;
    bool always;
  } bars[] = {{vScrolling_, SB_VERT, contentHeight_, viewHeight_, scrollY_, alwaysV_},
              {hScrolling_, SB_HORZ, contentWidth_, viewWidth_, scrollX_, alwaysH_}};
  for (const auto& bar : bars) {
    if (!bar.on) continue;
    SCROLLINFO info = {};
    info.cbSize = sizeof info;
    // An always shown bar is greyed out when there is nothing to scroll, where it would otherwise
    // be hidden.
    info.fMask = SIF_RANGE | SIF_PAGE | SIF_POS | (bar.always ? SIF_DISABLENOSCROLL : 0);
    info.nMin = 0;
    // The range includes its last value, hence the -1. Content of 1000 in a view of 300 gives a
    // maximum of 999 and a furthest position of 700, the same limit ScrollTo applies.
    info.nMax = std::max(bar.content - 1, 0);
    info.nPage = static_cast<UINT>(bar.view);
    info.nPos = bar.position;
    SetScrollInfo(window, bar.bar, &info, TRUE);
  }
  --updating_;
}

void LScrollPanel::SetContentSize(int width, int height) {
  contentWidth_ = std::max(width, 0);
  contentHeight_ = std::max(height, 0);
  const bool h = hBar_, v = vBar_;
  ComputeView();
  ApplyBars();
  // Content that has shrunk may leave the old position past the end; passing it through ScrollTo
  // clamps it.
  ScrollTo(scrollY_, scrollX_);
  // Inside UpdateScrollBars this call returns at once, and the loop there notices the change
  // instead.
  if (h != hBar_ || v != vBar_) UpdateScrollBars();
}

// Takes y before x. Both are clamped here, so callers may pass positions beyond either end.
void LScrollPanel::ScrollTo(int y, int x) {
  const HWND window = Window();
  x = std::clamp(x, 0, std::max(contentWidth_ - viewWidth_, 0));
  y = std::clamp(y, 0, std::max(contentHeight_ - viewHeight_, 0));
  if (!window || (x == scrollX_ && y == scrollY_)) {
    // Even without a move the range may have changed, and the drawn bars have to show it.
    RedrawThemedBars();
    return;
  }
  SCROLLINFO info = {};
  info.cbSize = sizeof info;
  info.fMask = SIF_POS;
  if (hScrolling_) {
    info.nPos = x;
    SetScrollInfo(window, SB_HORZ, &info, TRUE);
  }
  if (vScrolling_) {
    info.nPos = y;
    SetScrollInfo(window, SB_VERT, &info, TRUE);
  }
  // The content moves against the scroll position: going from x = 100 to 140 shifts the children
  // by -40.
  const int dx = scrollX_ - x, dy = scrollY_ - y;
  // Stored before the window scrolls, so that code run by the messages this causes sees the new
  // position.
  scrollX_ = x;
  scrollY_ = y;
  if (ScrollWindowEx(window, dx, dy, nullptr, nullptr, nullptr, nullptr,
                     SW_ERASE | SW_INVALIDATE | SW_SCROLLCHILDREN) == ERROR) {
    // A panel that is not shown scrolls nothing on the screen, but its
    // children must still stand where the scroll puts them.
    for (HWND child = GetWindow(window, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
      RECT r = {};
      GetWindowRect(child, &r);
      MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&r), 2);
      SetWindowPos(child, nullptr, r.left + dx, r.top + dy, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
  }
  RedrawThemedBars();
}

// Starting the layout at the negative scroll position keeps the children where scrolling has put
// them.
void LScrollPanel::Relayout() { LayoutContent(-scrollX_, -scrollY_, GetClientWidth(), GetClientHeight()); }

void LScrollPanel::LayoutContent(int x, int y, int width, int height) {
  LLayoutBoxSwitchable& root = RootBox();
  // A panel without a layout keeps the content size its owner gave it.
  if (!root.HasItems()) return;
  // The first pass at the view's size brings the layout's needs up to date. If they exceed the
  // view, a second pass places everything at the larger size.
  root.Place(this, x, y, width, height);
  const int needWidth = root.Spec().width, needHeight = root.Spec().height;
  if (needWidth > width || needHeight > height)
    root.Place(this, x, y, std::max(width, needWidth), std::max(height, needHeight));
  const int contentWidth = std::max(needWidth, width), contentHeight = std::max(needHeight, height);
  // Reporting only real changes matters, because SetContentSize can lead back here through
  // UpdateScrollBars.
  if (contentWidth != contentWidth_ || contentHeight != contentHeight_) SetContentSize(contentWidth, contentHeight);
}

void LScrollPanel::UpdateScrollBars() {
  if (updating_ || !Window()) return;
  ++updating_;
  // Showing one bar narrows the other direction's view, which may need its
  // bar in turn, and the layout at the new client size may change the
  // content; a few rounds settle it.
  for (int round = 0; round < 3; ++round) {
    ComputeView();
    ApplyBars();
    ScrollTo(scrollY_, scrollX_);
    // Remembers the bars the layout was made for. If the layout leaves them as they were, the
    // sizes have settled and the loop can stop.
    const bool h = hBar_, v = vBar_;
    Relayout();
    ComputeView();
    if (h == hBar_ && v == vBar_) break;
  }
  PlaceThemedBars();
  --updating_;
}

void LScrollPanel::EnableChildren(bool enable) {
  const HWND window = Window();
  if (!window) return;
  for (HWND child = GetWindow(window, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
    EnableWindow(child, enable ? TRUE : FALSE);
}

// Turns a scroll code into a position without limiting it: SB_BOTTOM returns the full content size
// and leaves it to ScrollTo to clamp. The codes for left and right have the same values as those
// for up and down, so one switch serves both bars.
int LScrollPanel::ScrollCodeTarget(int bar, int code, int position, int line, int page) {
  switch (code) {
    case SB_LINEUP: return position - line;
    case SB_LINEDOWN: return position + line;
    case SB_PAGEUP: return position - page;
    case SB_PAGEDOWN: return position + page;
    case SB_TOP: return 0;
    case SB_BOTTOM: return bar == SB_VERT ? contentHeight_ : contentWidth_;
    case SB_THUMBPOSITION:
    case SB_THUMBTRACK: {
      SCROLLINFO info = {};
      info.cbSize = sizeof info;
      // The position in the scroll message has only 16 bits; asking the bar for its track position
      // gives the full value on long content.
      info.fMask = SIF_TRACKPOS;
      return GetScrollInfo(Window(), bar, &info) ? info.nTrackPos : position;
    }
    default: return position;
  }
}

void LScrollPanel::OnHScroll(int code) {
  const int x = ScrollCodeTarget(SB_HORZ, code, scrollX_, DlgUnitsToPixelsX(Window(), 4), GetClientWidth());
  ScrollTo(scrollY_, x);
}

void LScrollPanel::OnVScroll(int code) {
  const int y = ScrollCodeTarget(SB_VERT, code, scrollY_, DlgUnitsToPixelsY(Window(), 10), GetClientHeight());
  ScrollTo(y, scrollX_);
}

void LScrollPanel::PlaceThemedBar(HWND bar, bool shown, int x, int y, int width, int height) {
  if (!bar) return;
  const HWND parent = GetParent(bar);
  RECT was = {};
  GetWindowRect(bar, &was);
  MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&was), 2);
  if (!shown) {
    // The bar is about to leave this place, so the parent has to repaint what it covered.
    if (was.right > was.left) InvalidateRect(parent, &was, TRUE);
    SetWindowPos(bar, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOACTIVATE | SWP_HIDEWINDOW);
    return;
  }
  if (was.left != x || was.top != y || was.right - was.left != width || was.bottom - was.top != height)
    InvalidateRect(parent, &was, TRUE);
  // The bar and the panel are siblings, so the bar must be on top to hide the system bar beneath
  // it.
  SetWindowPos(bar, HWND_TOP, x, y, width, height, SWP_NOACTIVATE | SWP_SHOWWINDOW);
  InvalidateRect(bar, nullptr, TRUE);
}

void LScrollPanel::PlaceThemedBars() {
  const HWND window = Window();
  if (!window || (!themedV_ && !themedH_)) return;
  const HWND parent = GetParent(window);
  POINT origin = {0, 0};
  // The panel's client origin is converted to the parent's coordinates, because the bars are
  // placed there. The system bars start where the client area ends, at its right and bottom edges.
  ClientToScreen(window, &origin);
  ScreenToClient(parent, &origin);
  const int width = GetClientWidth(), height = GetClientHeight();
  const bool visible = IsWindowVisible(window) != FALSE;
  PlaceThemedBar(themedV_, visible && SystemBarShown(window, true), origin.x + width, origin.y,
                 GetSystemMetrics(SM_CXVSCROLL), height);
  PlaceThemedBar(themedH_, visible && SystemBarShown(window, false), origin.x, origin.y + height, width,
                 GetSystemMetrics(SM_CYHSCROLL));
}

void LScrollPanel::RedrawThemedBars() {
  if (themedV_) InvalidateRect(themedV_, nullptr, TRUE);
  if (themedH_) InvalidateRect(themedH_, nullptr, TRUE);
}

// Fills the square where the two bars meet, which belongs to neither of them.
void LScrollPanel::PaintCorner() {
  const HWND window = Window();
  if (!window || !Themed() || !SystemBarShown(window, true) || !SystemBarShown(window, false)) return;
  POINT corner = {GetClientWidth(), GetClientHeight()};
  ClientToScreen(window, &corner);
  RECT frame = {};
  GetWindowRect(window, &frame);
  // A window device context counts from the window's outer corner and not from its client area, so
  // the point goes through screen coordinates.
  const int x = corner.x - frame.left, y = corner.y - frame.top;
  const RECT box = {x, y, x + GetSystemMetrics(SM_CXVSCROLL), y + GetSystemMetrics(SM_CYHSCROLL)};
  const HDC dc = GetWindowDC(window);
  if (!dc) return;
  const HBRUSH brush = CreateSolidBrush(kCornerColour);
  FillRect(dc, &box, brush);
  DeleteObject(brush);
  ReleaseDC(window, dc);
}

INT_PTR LScrollPanel::DialogProc(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_DESTROY:
      // The drawn bars' hooks name this panel's window: they go with it.
      RemoveBarHooks();
      break;
    case WM_SIZE:
      if (!updating_) UpdateScrollBars();
      break;
    case WM_ERASEBKGND: PaintCorner(); break;
    case WM_SHOWWINDOW:
      if (wParam) {
        // Placed once the panel is visible.
        PostMessageW(Window(), WM_NCPAINT, 1, 0);
      } else {
        // As children of the parent, the drawn bars do not disappear with the panel and have to be
        // hidden separately.
        for (HWND bar : {themedV_, themedH_})
          if (bar) ShowWindow(bar, SW_HIDE);
      }
      break;
    // Moving or repainting the frame can leave the drawn bars out of place or covered by the
    // system ones, so they are placed again.
    case WM_WINDOWPOSCHANGED:
    case WM_NCPAINT:
    case WM_SIZING: PlaceThemedBars(); break;
    case WM_HSCROLL:
    case WM_VSCROLL:
      // A zero lParam means the panel's own bars. Messages from a scroll bar control carry its
      // handle and go on to the base class.
      if (lParam == 0) {
        if (message == WM_HSCROLL)
          OnHScroll(LOWORD(wParam));
        else
          OnVScroll(LOWORD(wParam));
        return 1;
      }
      break;
    default: break;
  }
  // The cases above that only break add to the usual handling and do not replace it.
  return LDialog::DialogProc(message, wParam, lParam);
}

LNotifyingScrollPanel::LNotifyingScrollPanel() : LScrollPanel(true) { SetAlwaysShowBars(false, true); }

// Sends the position with x in wParam and y in lParam, and waits until the parent has handled it.
void LNotifyingScrollPanel::Notify() {
  const HWND window = Window();
  const HWND parent = window ? GetParent(window) : nullptr;
  if (parent)
    SendMessageW(parent, LWM_NOTIFY_BASE + kScrolledCode, static_cast<WPARAM>(ScrollX()),
                 static_cast<LPARAM>(ScrollY()));
}

void LNotifyingScrollPanel::OnHScroll(int code) {
  // The scroll comes first, so the parent gets the clamped position. It is told even when the
  // position did not change.
  LScrollPanel::OnHScroll(code);
  Notify();
}

void LNotifyingScrollPanel::OnVScroll(int code) {
  LScrollPanel::OnVScroll(code);
  Notify();
}

// Each side counts 7 + 4 horizontal dialog units, converted with the given window's font.
int DialogHorizontalMargins(HWND window) { return 2 * (DlgUnitsToPixelsX(window, 7) + DlgUnitsToPixelsX(window, 4)); }

// Popup panels.

void PopupPanel::OnDestroy() {
  ReleaseQueue().Drain();
  const HWND owner = owner_ ? owner_->Window() : nullptr;
  // The owner is made active before it gets the close command, so that whatever the command opens
  // starts from an active owner.
  if (owner) SetActiveWindow(owner);
  if (owner && closeCommand_ > 0) SendMessageW(owner, WM_COMMAND, closeCommand_, 0);
}

void PopupPanel::EndModal(INT_PTR result) {
  // Read before the base call, after which the handle might no longer be available. The popup is
  // created modeless, so its window is destroyed here explicitly.
  const HWND window = Window();
  LScrollPanel::EndModal(result);
  if (window) DestroyWindow(window);
}

// The stored size is that of the client area; the frame is added around it. The window is centred
// on its owner, or on the work area without one: an owner from 100 to 900 and a width of 300 give
// a left edge of 100 + 500 / 2 = 350.
void PopupPanel::ResizeToStoredSize() {
  const HWND window = Window();
  if (!window) return;
  RECT rect = {0, 0, popupWidth_, popupHeight_};
  AdjustWindowRectEx(&rect, static_cast<DWORD>(GetWindowLongPtrW(window, GWL_STYLE)), FALSE,
                     static_cast<DWORD>(GetWindowLongPtrW(window, GWL_EXSTYLE)));
  const int width = rect.right - rect.left, height = rect.bottom - rect.top;
  RECT around = {};
  const HWND owner = owner_ ? owner_->Window() : nullptr;
  if (!owner || !GetWindowRect(owner, &around)) SystemParametersInfoW(SPI_GETWORKAREA, 0, &around, 0);
  SetPosSize(around.left + (around.right - around.left - width) / 2,
             around.top + (around.bottom - around.top - height) / 2, width, height);
}

void PopupPanel::LayoutToStoredSize() { LayoutContent(0, 0, popupWidth_, popupHeight_); }

// The point is relative to the owner if it has a window and is otherwise a screen position.
// Returns false if there is no panel, if it is already open or if its window cannot be created.
bool ShowPopupPanelAt(LWindow* owner, PopupPanel* panel, int x, int y) {
  // One window per panel object: a popup that is open stays the one shown.
  if (!panel || panel->Window()) return false;
  // OnDestroy uses both the command and the owner, so they are set before there is a window to
  // destroy.
  panel->closeCommand_ = PopupPanel::kDefaultCloseCommand;
  panel->owner_ = owner;
  const HWND ownerWindow = owner ? owner->Window() : nullptr;
  if (!LDialog::CreateModeless(panel, ownerWindow) || !panel->Window()) return false;
  const HWND window = panel->Window();
  POINT at = {x, y};
  if (ownerWindow) owner->ClientToScreenFramed(&at);
  RECT rect = {at.x, at.y, at.x + panel->popupWidth_, at.y + panel->popupHeight_};
  // The rectangle grows outwards by the frame, so the client area, not the frame, begins at the
  // requested point. With a frame 8 pixels wide and x at 200, the window starts at 192.
  AdjustWindowRectEx(&rect, static_cast<DWORD>(GetWindowLongPtrW(window, GWL_STYLE)), FALSE,
                     static_cast<DWORD>(GetWindowLongPtrW(window, GWL_EXSTYLE)));
  panel->SetPosSize(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
  panel->LayoutToStoredSize();
  ShowWindow(window, SW_SHOW);
  // Showing the popup takes activation from the owner; this has the owner's title bar drawn as
  // active all the same.
  if (ownerWindow) SendMessageW(ownerWindow, WM_NCACTIVATE, TRUE, 0);
  // Switched on last, so that focus changes while the popup is opening do not close it.
  DlgSetCloseOnFocusLoss(panel, true);
  return true;
}
