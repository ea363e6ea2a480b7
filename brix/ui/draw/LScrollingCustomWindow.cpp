/*
 * Gives a buffered custom window scroll bars that follow the size of its content, and in a themed
 * owner covers them with owner-drawn ones. UpdateScrollBars measures through DrawContent, sets
 * ranges and pages, and settles scrollX_ and scrollY_. A scroll message goes through OnScroll to
 * SetBarPos, which stores the new position, and then to OnScrolled, which moves the pixels by the
 * difference from shownX_ and shownY_. The system's bars stay the source of range and position
 * even when the dark ones hide them, so both have to be kept in step.
 */
#include "ui/draw/LScrollingCustomWindow.h"

#include <algorithm>

#include "ui/draw/LGdiDrawContext.h"
#include "ui/theme/LThemedScrollBar.h"
#include "ui/window/LWindow.h"

namespace {

bool BarShown(HWND window, LONG object) {
  SCROLLBARINFO info = {};
  info.cbSize = sizeof info;
  if (!GetScrollBarInfo(window, object, &info)) return false;
  return (info.rgstate[0] & (STATE_SYSTEM_INVISIBLE | STATE_SYSTEM_OFFSCREEN)) == 0;
}

void FrameColour(HDC dc, const RECT& r, COLORREF colour) {
  const HBRUSH brush = CreateSolidBrush(colour);
  FrameRect(dc, &r, brush);
  DeleteObject(brush);
}

void FillScrollingColour(HDC dc, const RECT& r, COLORREF colour) {
  const HBRUSH brush = CreateSolidBrush(colour);
  FillRect(dc, &r, brush);
  DeleteObject(brush);
}

// A twentieth of the page, at least one pixel.
int LineOf(const SCROLLINFO& info) { return std::max(int(info.nPage) / 20, 1); }

}  // namespace

bool LScrollingCustomWindow::Dark() const { return Owner() && Owner()->Themed(); }

// Null means there is no drawn bar, and the callers then rely on the system's own.
HWND LScrollingCustomWindow::Sibling(UINT id) const {
  return Dark() && Owner()->Window() ? GetDlgItem(Owner()->Window(), int(id)) : nullptr;
}

void LScrollingCustomWindow::Attach(LWindow* owner, UINT id) {
  LBufferedCustomWindowGdi::Attach(owner, id);
  if (!Window()) return;
  if (Dark()) {
    // The drawn bars are siblings lying over this window; without clipping, its own painting would
    // cover them.
    SetWindowLongPtrW(Window(), GWL_STYLE, GetWindowLongPtrW(Window(), GWL_STYLE) | WS_CLIPSIBLINGS);
    const struct {
      UINT id;
      LONG object;
    } bars[] = {{L_DARK_HSCROLL_ID, OBJID_HSCROLL}, {L_DARK_VSCROLL_ID, OBJID_VSCROLL}};
    for (const auto& bar : bars) {
      CreateChildControl(owner, L"Static", L"", bar.id, WS_CHILD | WS_VISIBLE | SS_OWNERDRAW, WS_EX_TOPMOST);
      // The handler is registered with the bar's id, this window and which of its bars is meant,
      // so one function serves both.
      AddMessageHandler(owner->Hooks(), WM_DRAWITEM, &DrawThemedWindowScrollBar, INT_PTR(bar.id),
                        reinterpret_cast<INT_PTR>(Window()), INT_PTR(bar.object));
    }
  }
  UpdateScrollBars();
}

void LScrollingCustomWindow::DrawBuffered(LGdiDrawContext* context) {
  // Painting also refreshes the content sizes, but the bars take them up only at the next
  // UpdateScrollBars.
  DrawContent(context, &contentHeight_, &contentWidth_, false);
}

void LScrollingCustomWindow::UpdateScrollBars() {
  const HWND window = Window();
  if (!window) return;
  RECT bounds = {};
  GetWindowRect(window, &bounds);
  if (const HDC dc = GetDC(window)) {
    LGdiDrawContext measure;
    measure.SetDc(dc);
    // The whole window's size is used, not the client's, so this rectangle does not depend on
    // which bars are showing now.
    measure.SetPaintRect(RECT{0, 0, bounds.right - bounds.left, bounds.bottom - bounds.top});
    DrawContent(&measure, &contentHeight_, &contentWidth_, true);
    // The context must let go of the DC before it is released.
    measure.SetDc(nullptr);
    ReleaseDC(window, dc);
  }

  bool touchedV = false, touchedH = false;
  RECT client = {};
  GetClientRect(window, &client);
  const auto setRange = [window](int bar, int content, int page, int position) {
    SCROLLINFO info = {};
    info.cbSize = sizeof info;
    info.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
    info.nMin = 0;
    info.nMax = content;
    info.nPage = UINT(page);
    info.nPos = position;
    SetScrollInfo(window, bar, &info, TRUE);
  };
  const auto clamp = [](int position, int content, int page) {
    // Content 500 in a client of 200 has page 201, so positions run from 0 to 299; content smaller
    // than the page goes back to 0.
    return content < page ? 0 : std::min(std::max(position, 0), content - page);
  };
  if (contentHeight_ >= 1) {
    // The extra 1 matches a range that counts both ends: content 200 in a client of 200 gives page
    // 201 for 0 to 200, so Windows hides the bar.
    pageHeight_ = client.bottom - client.top + 1;
    // The shown position follows at once because the whole window is invalidated below, leaving
    // nothing for OnScrolled to shift.
    scrollY_ = shownY_ = clamp(scrollY_, contentHeight_, pageHeight_);
    setRange(SB_VERT, contentHeight_, pageHeight_, scrollY_);
    touchedV = true;
  }
  if (contentWidth_ > 0) {
    pageWidth_ = client.right - client.left + 1;
    scrollX_ = shownX_ = clamp(scrollX_, contentWidth_, pageWidth_);
    setRange(SB_HORZ, contentWidth_, pageWidth_, scrollX_);
    touchedH = true;
  }

  // Showing or hiding one bar changes the other's page, which may show or
  // hide that one in turn; a few rounds settle it.
  for (int round = 0; round < 3; ++round) {
    RECT now = {};
    GetClientRect(window, &now);
    bool changed = false;
    // A vertical bar 17 wide that appears cuts a client of 300 to 283, so the horizontal page
    // drops from 301 to 284.
    if (now.right - now.left != client.right - client.left && contentWidth_ > 0) {
      pageWidth_ = now.right - now.left + 1;
      scrollX_ = shownX_ = clamp(scrollX_, contentWidth_, pageWidth_);
      setRange(SB_HORZ, contentWidth_, pageWidth_, scrollX_);
      touchedH = changed = true;
    }
    if (now.bottom - now.top != client.bottom - client.top && contentHeight_ >= 1) {
      pageHeight_ = now.bottom - now.top + 1;
      scrollY_ = shownY_ = clamp(scrollY_, contentHeight_, pageHeight_);
      setRange(SB_VERT, contentHeight_, pageHeight_, scrollY_);
      touchedV = changed = true;
    }
    client = now;
    if (!changed) break;
  }

  // A window placed before it was attached has no position change to come
  // that would lay the dark bars over its own.
  PositionDarkScrollBars();
  InvalidateRect(window, nullptr, FALSE);
  if (touchedV)
    if (const HWND bar = Sibling(L_DARK_VSCROLL_ID)) InvalidateRect(bar, nullptr, TRUE);
  if (touchedH)
    if (const HWND bar = Sibling(L_DARK_HSCROLL_ID)) InvalidateRect(bar, nullptr, TRUE);
}

// Moves the bar and stores the position but leaves the content alone; OnScroll calls OnScrolled
// afterwards for that.
void LScrollingCustomWindow::SetBarPos(int bar, int position) {
  const HWND window = Window();
  if (!window) return;
  const HWND sibling = Sibling(bar == SB_VERT ? L_DARK_VSCROLL_ID : L_DARK_HSCROLL_ID);
  if (sibling) InvalidateRect(sibling, nullptr, TRUE);
  SCROLLINFO info = {};
  info.cbSize = sizeof info;
  info.fMask = SIF_PAGE | SIF_RANGE;
  GetScrollInfo(window, bar, &info);
  // The lower limit is applied last, so a page larger than the range gives nMin and not a negative
  // position.
  position = std::max(std::min(position, info.nMax - int(info.nPage)), info.nMin);
  (bar == SB_VERT ? scrollY_ : scrollX_) = position;
  info.fMask = SIF_POS;
  info.nPos = position;
  // Under the drawn bar the system's bar is not seen: it takes the position
  // without being drawn again (drawing it costs as much as a whole frame).
  SetScrollInfo(window, bar, &info, sibling == nullptr);
  if (sibling) {
    InvalidateRect(sibling, nullptr, TRUE);
    UpdateWindow(sibling);
  }
}

void LScrollingCustomWindow::SetVertScrollPos(int position) { SetBarPos(SB_VERT, position); }

void LScrollingCustomWindow::SetHorzScrollPos(int position) { SetBarPos(SB_HORZ, position); }

void LScrollingCustomWindow::OnScroll(int bar, int code) {
  // SB_ENDSCROLL lies above SB_BOTTOM and is ignored here, as it moves nothing.
  if (!Window() || code > SB_BOTTOM || code < 0) return;
  SCROLLINFO info = {};
  info.cbSize = sizeof info;
  info.fMask = SIF_ALL;
  GetScrollInfo(Window(), bar, &info);
  int position = info.nPos;
  switch (code) {
    case SB_LINEUP: position -= LineOf(info); break;
    case SB_LINEDOWN: position += LineOf(info); break;
    case SB_PAGEUP: position -= int(info.nPage); break;
    case SB_PAGEDOWN: position += int(info.nPage); break;
    case SB_THUMBPOSITION:
    // The tracked position has all 32 bits, while the scroll message itself carries only 16.
    case SB_THUMBTRACK: position = info.nTrackPos; break;
    case SB_TOP: position = info.nMin; break;
    case SB_BOTTOM: position = info.nMax; break;
  }
  SetBarPos(bar, position);
  OnScrolled();
}

void LScrollingCustomWindow::OnVScroll(int code) { OnScroll(SB_VERT, code); }

void LScrollingCustomWindow::OnHScroll(int code) { OnScroll(SB_HORZ, code); }

void LScrollingCustomWindow::OnScrolled() {
  const HWND window = Window();
  if (!window || (shownX_ == scrollX_ && shownY_ == scrollY_)) return;
  // Going from 0 to 10 gives -10, which moves the content up; the uncovered strip is invalidated
  // and child windows move along.
  ScrollWindowEx(window, shownX_ - scrollX_, shownY_ - scrollY_, nullptr, nullptr, nullptr, nullptr,
                 SW_INVALIDATE | SW_SCROLLCHILDREN);
  shownX_ = scrollX_;
  shownY_ = scrollY_;
  for (const UINT id : {L_DARK_HSCROLL_ID, L_DARK_VSCROLL_ID})
    if (const HWND bar = Sibling(id))
      RedrawWindow(bar, nullptr, nullptr, RDW_FRAME | RDW_UPDATENOW | RDW_ALLCHILDREN | RDW_ERASE | RDW_INVALIDATE);
}

void LScrollingCustomWindow::PositionDarkScrollBars() {
  const HWND window = Window();
  if (!window || !Dark()) return;
  const HWND owner = Owner()->Window();
  const struct {
    UINT id;
    LONG object;
  } bars[] = {{L_DARK_HSCROLL_ID, OBJID_HSCROLL}, {L_DARK_VSCROLL_ID, OBJID_VSCROLL}};
  for (const auto& bar : bars) {
    const HWND sibling = GetDlgItem(owner, int(bar.id));
    if (!sibling) continue;
    SCROLLBARINFO info = {};
    info.cbSize = sizeof info;
    const bool shown = IsWindowVisible(window) && GetScrollBarInfo(window, bar.object, &info) &&
                       (info.rgstate[0] & (STATE_SYSTEM_INVISIBLE | STATE_SYSTEM_OFFSCREEN)) == 0;
    if (!shown) {
      // A bar that is not needed is shrunk to nothing and put at the bottom, not hidden or
      // destroyed.
      SetWindowPos(sibling, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOACTIVATE);
      continue;
    }
    RECT r = info.rcScrollBar;
    // The bar's rectangle is in screen coordinates, but a child is placed in its parent's; the 2
    // treats the rectangle as two points.
    MapWindowPoints(nullptr, owner, reinterpret_cast<POINT*>(&r), 2);
    SetWindowPos(sibling, HWND_TOP, r.left, r.top, r.right - r.left, r.bottom - r.top, SWP_NOACTIVATE);
  }
}

void LScrollingCustomWindow::PaintDarkBorder() {
  const HWND window = Window();
  const HDC dc = GetWindowDC(window);
  if (!dc) return;
  RECT bounds = {};
  GetWindowRect(window, &bounds);
  const int w = bounds.right - bounds.left;
  const int h = bounds.bottom - bounds.top;
  const bool enabled = IsWindowEnabled(window) != 0;
  FillScrollingColour(dc, RECT{w - 1, 0, w, h}, enabled ? RGB(0x64, 0x64, 0x64) : RGB(0x5C, 0x5C, 0x5C));
  FillScrollingColour(dc, RECT{0, h - 1, w, h}, enabled ? RGB(0x64, 0x64, 0x64) : RGB(0x5C, 0x5C, 0x5C));
  FrameColour(dc, RECT{0, 0, w, h - 1}, enabled ? RGB(0, 0, 0) : RGB(0x30, 0x30, 0x30));
  FrameColour(dc, RECT{1, 1, w - 1, h - 2}, enabled ? RGB(0x30, 0x30, 0x30) : RGB(0x4B, 0x4B, 0x4B));
  // With both bars shown, neither covers the square where they meet, so it is filled here.
  if (BarShown(window, OBJID_VSCROLL) && BarShown(window, OBJID_HSCROLL)) {
    const int s = GetSystemMetrics(SM_CXHSCROLL);
    FillScrollingColour(dc, RECT{w - s - 2, h - s - 2, w - 2, h - 2}, RGB(0x30, 0x30, 0x30));
  }
  ReleaseDC(window, dc);
}

LRESULT LScrollingCustomWindow::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_SIZE: {
      RECT client = {};
      GetClientRect(Window(), &client);
      width = client.right - client.left;
      height = client.bottom - client.top;
      // By now width and height are the new ones, and the bars are laid out after whatever OnSize
      // changes.
      OnSize();
      UpdateScrollBars();
      return 0;
    }
    case WM_WINDOWPOSCHANGING:
    case WM_WINDOWPOSCHANGED:
    // These go on to the base class as well: in Win32 it is the default handling of
    // WM_WINDOWPOSCHANGED that sends WM_SIZE.
    case WM_SIZING: PositionDarkScrollBars(); break;
    case WM_NCPAINT:
      if (!Dark()) break;
      PaintDarkBorder();
      return 0;
    case WM_HSCROLL: OnHScroll(LOWORD(wParam)); return 0;
    case WM_VSCROLL: OnVScroll(LOWORD(wParam)); return 0;
    // One message is one line whatever its delta: -120 and -240 both give a single SB_LINEDOWN.
    case WM_MOUSEWHEEL: OnVScroll(GET_WHEEL_DELTA_WPARAM(wParam) < 0 ? SB_LINEDOWN : SB_LINEUP); break;
    default: break;
  }
  return LBufferedCustomWindowGdi::WindowProc(window, message, wParam, lParam);
}
