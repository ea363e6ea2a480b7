/*
 * Themes report and icon list views: dark colours, painted frames and headers, and separate scroll
 * bar controls in place of the list's own. The theming functions create the bars, store them as
 * properties of the list, and add window hooks and a subclass. A list event leads to an update
 * function, which works out whether a bar is needed, places it, has the frame recomputed when its
 * state flips, and copies the scroll numbers. In the other direction a scroll hook turns the bar's
 * message into an LVM_SCROLL distance. WM_NCCALCSIZE must take off the same strips that
 * CompanionRect fills.
 */
#include "ui/theme/LThemedListView.h"

#include <commctrl.h>

#include <cstdlib>

#include "gen/LSystemInfo.h"
#include "ui/controls/LDialogUnits.h"
#include "ui/controls/LWindowSubclass.h"
#include "ui/draw/LPictureSizes.h"
#include "ui/theme/LDarkPalette.h"
#include "ui/theme/LThemerProtocol.h"
#include "ui/window/LDialogDrawing.h"
#include "LThemedCompanions.h"
#include "LThemedDrawing.h"

using themed_companions::Companion;
using themed_companions::CompanionShown;
using themed_companions::CreateCompanion;
using themed_companions::FromCompanion;
using themed_companions::kHScrollBar;
using themed_companions::kShowScroll;
using themed_companions::kVScrollBar;
using themed_companions::LSharedGlyphs;
using themed_companions::PlaceCompanion;
using themed_companions::RectInParent;
using themed_companions::SetCompanionInfo;

namespace {

constexpr wchar_t kReportProcProperty[] = L"OldWndProcDark";
constexpr wchar_t kIconScrollBar[] = L"ScrollBar";
// Follows WM_SETREDRAW on a report list; while it is 0, UpdateReportCompanion does nothing, so a
// bulk insertion causes no bar updates.
constexpr wchar_t kCanRedraw[] = L"CanRedraw";
constexpr wchar_t kAccentuateBorder[] = L"AccentuateBorder";
constexpr COLORREF kListBlack = RGB(0, 0, 0);
// One centred line ending in an ellipsis, as a static's style.
constexpr DWORD kHeaderTextStyle = 0x50004200;
// One vertically centred line.
constexpr DWORD kGroupTextStyle = 0x50000200;

// Slot 0 is the up glyph and slot 1 the down glyph, as ThemedSortGlyph reads them. Each themed
// report list holds one use, from ThemeReportListView to its WM_DESTROY.
LSharedGlyphs g_sortGlyphs(306, 305, 8);

DWORD ListStyleOf(HWND w) { return static_cast<DWORD>(GetWindowLongPtrW(w, GWL_STYLE)); }
DWORD ExStyleOf(HWND w) { return static_cast<DWORD>(GetWindowLongPtrW(w, GWL_EXSTYLE)); }

// A dialog procedure hands back a notification's result through DWLP_MSGRESULT; its own return
// value says just that the message was handled.
INT_PTR ListAnswer(LWindow* window, LRESULT result) {
  if (window && window->Window()) SetWindowLongPtrW(window->Window(), DWLP_MSGRESULT, result);
  return 1;
}

UINT IdOf(HWND control) { return static_cast<UINT>(GetDlgCtrlID(control)); }

// Whether a WM_VSCROLL / WM_HSCROLL hook of the control with the hook's id
// sees a message from the control's companion under that property.
HWND HookedControl(LWindow* window, const INT_PTR* user) {
  return window && window->Window() ? GetDlgItem(window->Window(), static_cast<int>(user[0])) : nullptr;
}

// Runs an update without letting the frame changes it causes start another
// one for the same control.
class UpdateGuard {
 public:
  // The mark is a property of the control, so a nested guard further up the call stack sees it.
  // Just the guard that set it takes it off, or an inner one would end the protection early.
  explicit UpdateGuard(HWND control) : control_(control), entered_(!GetPropW(control, L"CompanionUpdate")) {
    if (entered_) SetPropW(control, L"CompanionUpdate", reinterpret_cast<HANDLE>(1));
  }
  ~UpdateGuard() {
    if (entered_) RemovePropW(control_, L"CompanionUpdate");
  }
  bool Entered() const { return entered_; }

 private:
  HWND control_;
  bool entered_;
};

void HideCompanion(HWND bar) { PlaceCompanion(bar, RECT{}, false); }

// ======================================================================
// Report lists

bool ReportVerticalNeeded(HWND list) {
  // Counts whole rows: 10 items on a page of 10 need no bar, 11 do.
  return SendMessageW(list, LVM_GETCOUNTPERPAGE, 0, 0) < SendMessageW(list, LVM_GETITEMCOUNT, 0, 0);
}

bool ReportHorizontalNeeded(HWND list) {
  SCROLLINFO info = {sizeof info, SIF_RANGE | SIF_PAGE, 0, 0, 0, 0, 0};
  // The list goes on keeping its own scroll numbers after its bar is hidden, and these are read
  // here. A page of 0 counts as no need; a page of 300 against a maximum of 499 asks for a bar.
  if (!GetScrollInfo(list, SB_HORZ, &info)) return false;
  return int(info.nPage) < info.nMax && info.nPage > 0;
}

void PlaceReportCompanion(HWND list, bool vertical, bool shown) {
  const HWND bar = Companion(list, vertical ? kVScrollBar : kHScrollBar);
  if (!bar) return;
  ShowScrollBar(list, vertical ? SB_VERT : SB_HORZ, FALSE);
  const int border = ReportListCompanionBorder(ExStyleOf(list) & WS_EX_CLIENTEDGE, ListStyleOf(list) & WS_BORDER);
  // When the other bar is needed too, this one is shortened to leave the corner free.
  const bool otherNeeded = vertical ? ReportHorizontalNeeded(list) : ReportVerticalNeeded(list);
  const RECT rect = CompanionRect(RectInParent(list), vertical, border, otherNeeded, GetSystemMetrics(SM_CXVSCROLL),
                                  GetSystemMetrics(SM_CYHSCROLL));
  // The frame is recomputed on a flip alone. That sends WM_NCCALCSIZE, which gives the strip to
  // the bar or back to the rows.
  if (PlaceCompanion(bar, rect, shown))
    SetWindowPos(list, nullptr, 0, 0, 0, 0, SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// With force the bar is shown while the list still lacks WS_VISIBLE. The guard is needed because
// placing a bar can recompute the frame, whose WM_NCPAINT calls this again.
void UpdateReportCompanion(HWND list, bool vertical, bool force = false) {
  if (!GetPropNumber(list, kCanRedraw)) return;
  const HWND bar = Companion(list, vertical ? kVScrollBar : kHScrollBar);
  if (!bar) return;
  UpdateGuard guard(list);
  if (!guard.Entered()) return;
  const bool needed = vertical ? ReportVerticalNeeded(list) : ReportHorizontalNeeded(list);
  const bool shown = ((ListStyleOf(list) & WS_VISIBLE) && needed) || force;
  PlaceReportCompanion(list, vertical, shown);
  if (vertical) {
    // Vertical numbers are rows: 100 items at 20 a page give the range 0 to 99, and the thumb
    // stops at 80, the top row of the last page.
    const int count = static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
    SetCompanionInfo(bar, 0, count - 1, static_cast<int>(SendMessageW(list, LVM_GETCOUNTPERPAGE, 0, 0)),
                     static_cast<int>(SendMessageW(list, LVM_GETTOPINDEX, 0, 0)));
    return;
  }
  RECT client = {};
  GetClientRect(list, &client);
  // Horizontal numbers are pixels. The -1 arguments stand for all items and the list's present
  // size, and the low word of the answer is the width.
  const int width = LOWORD(SendMessageW(list, LVM_APPROXIMATEVIEWRECT, WPARAM(-1), MAKELPARAM(-1, -1)));
  POINT origin = {};
  int position;
  SCROLLINFO own = {sizeof own, SIF_POS, 0, 0, 0, 0, 0};
  // The offset comes from the first source that answers: the view's origin, the list's own scroll
  // info, then what the bar already shows.
  if (SendMessageW(list, LVM_GETORIGIN, 0, reinterpret_cast<LPARAM>(&origin)))
    position = std::abs(int(origin.x));
  else if (GetScrollInfo(list, SB_HORZ, &own))
    position = own.nPos;  // a report view has no origin: its own scroll offset
  else
    position = GetScrollPos(bar, SB_CTL);
  SetCompanionInfo(bar, 0, width, client.right, position);
}

void UpdateReportCompanions(HWND list) {
  UpdateReportCompanion(list, true);
  UpdateReportCompanion(list, false);
}

LRESULT ReportPrevious(HWND list, UINT message, WPARAM wParam, LPARAM lParam) {
  return CallStoredWindowProc(list, kReportProcProperty, message, wParam, lParam);
}

// ---- The header

LRESULT DrawThemedHeaderItem(HWND list, NMCUSTOMDRAW* draw) {
  if (draw->dwDrawStage == CDDS_PREPAINT) return CDRF_NOTIFYITEMDRAW;
  if (draw->dwDrawStage != CDDS_ITEMPREPAINT) return 0;
  const HDC dc = draw->hdc;
  RECT r = draw->rc;
  const bool pressed = (draw->uItemState & CDIS_SELECTED) != 0;
  FillRectGradient(r, L_DARK_TRACK, dc, pressed ? L_DARK_TRACK : L_DARK_HOT_FRAME, true);
  // Starts left of and above the item, so the frame's left and top lines fall outside it.
  FrameRectPen(L_DARK_ACCENT_GREY, RECT{r.left - 2, r.top - 1, r.right - 1, r.bottom}, dc);
  const int column = static_cast<int>(draw->dwItemSpec);
  wchar_t text[261] = {};
  LVCOLUMNW info = {};
  info.mask = LVCF_TEXT | LVCF_FMT;
  info.pszText = text;
  info.cchTextMax = 260;
  // A column without a title skips the text but still gets its sort glyph.
  if (SendMessageW(list, LVM_GETCOLUMNW, WPARAM(column), reinterpret_cast<LPARAM>(&info)) && text[0]) {
    DWORD style = kHeaderTextStyle;
    if ((info.fmt & LVCFMT_JUSTIFYMASK) == LVCFMT_CENTER) style |= SS_CENTER;
    if ((info.fmt & LVCFMT_JUSTIFYMASK) == LVCFMT_RIGHT) style |= SS_RIGHT;
    SetBkMode(dc, TRANSPARENT);
    const RECT textRect = {r.left + DlgUnitsToPixelsX(GetParent(list), 4), r.top, r.right - 2, r.bottom};
    DrawStaticText(text, dc, textRect, L_DARK_TEXT, style);
  }
  HDITEMW item = {};
  item.mask = HDI_FORMAT;
  const HWND header = draw->hdr.hwndFrom;
  if (SendMessageW(header, HDM_GETITEMW, WPARAM(column), reinterpret_cast<LPARAM>(&item))) {
    const HICON glyph = (item.fmt & HDF_SORTUP) ? ThemedSortGlyph(true)
                        : (item.fmt & HDF_SORTDOWN) ? ThemedSortGlyph(false)
                                                    : nullptr;
    const int g = GlyphPixels(8);
    // Centred across the column at its top edge: a glyph 8 wide in a column 100 wide starts 46
    // pixels in.
    if (glyph) DrawIconEx(dc, r.left + (r.right - r.left - g) / 2, r.top - 1, glyph, g, g, 0, nullptr, DI_NORMAL);
  }
  // The item is complete, and the header's own drawing would cover it.
  return CDRF_SKIPDEFAULT;
}

// The area right of the last column, in the header's own gradient and with
// its bottom line.
void PaintHeaderRest(HWND header) {
  const int count = static_cast<int>(SendMessageW(header, HDM_GETITEMCOUNT, 0, 0));
  RECT client = {};
  GetClientRect(header, &client);
  RECT rest = client;
  if (count > 0) {
    // Columns can be dragged into another order, so the rightmost one is looked up by position
    // rather than taken as the highest index.
    const int last = static_cast<int>(SendMessageW(header, HDM_ORDERTOINDEX, WPARAM(count - 1), 0));
    RECT item = {};
    SendMessageW(header, HDM_GETITEMRECT, WPARAM(last), reinterpret_cast<LPARAM>(&item));
    rest.left = item.right;
    if (item.bottom > item.top) rest.bottom = item.bottom;
  }
  if (rest.right <= rest.left || rest.bottom <= rest.top) return;
  const HDC dc = GetDC(header);
  if (!dc) return;
  FillRectGradient(rest, L_DARK_TRACK, dc, L_DARK_HOT_FRAME, true);
  DrawLinePen(L_DARK_ACCENT_GREY, dc, rest.left - 1, rest.bottom - 1, rest.right, rest.bottom - 1);
  ReleaseDC(header, dc);
}

LRESULT CALLBACK ThemedHeaderProc(HWND header, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_DESTROY) return ThemedProcDestroy(header, message, wParam, lParam);
  const LRESULT result = CallThemedPrevious(header, message, wParam, lParam);
  // After the header's own paint, which fills that area in its own colour
  // (and a list below may have erased it as well).
  if (message == WM_PAINT) PaintHeaderRest(header);
  return result;
}

// ---- The report list's frame and procedure

void PaintReportFrame(HWND list) {
  const HDC dc = GetWindowDC(list);
  if (!dc) return;
  RECT window = {};
  GetWindowRect(list, &window);
  const int w = window.right - window.left, h = window.bottom - window.top;
  const DWORD style = ListStyleOf(list);
  const bool clientEdge = (ExStyleOf(list) & WS_EX_CLIENTEDGE) != 0;
  // Thickness drawn so far: 1 for WS_BORDER, 2 more for the client edge, so 3 with both.
  int e = 0;
  if (style & WS_BORDER) {
    FrameRectPen(L_DARK_LINE, RECT{0, 0, w, h}, dc);
    e = 1;
  }
  if (clientEdge) {
    FrameRectPen((style & WS_BORDER) ? L_DARK_BACKGROUND : L_DARK_LINE, RECT{e, e, w - e, h - e}, dc);
    FrameRectPen(L_DARK_LIGHT_LINE, RECT{e + 1, e + 1, w - e - 1, h - e - 1}, dc);
    e += 2;
  }
  // With both bars on show neither covers the square where they would meet, so it is filled here.
  if (CompanionShown(Companion(list, kVScrollBar)) && CompanionShown(Companion(list, kHScrollBar))) {
    const int cx = GetSystemMetrics(SM_CXVSCROLL), cy = GetSystemMetrics(SM_CYHSCROLL);
    RECT corner = {w - e - cx, h - e - cy, w - e, h - e};
    FillRectSolid(L_DARK_BACKGROUND, dc, corner);
    if (!clientEdge) {
      // Without a client edge the bars sit at the window's outer edge, as
      // ReportListCompanionBorder is 0. With WS_BORDER e is 1, and the shift by 1 moves the corner
      // out to line up with them.
      const int shift = (style & WS_BORDER) ? 1 : -1;
      OffsetRect(&corner, shift, shift);
      FrameRectPen(L_DARK_LINE, corner, dc);
    }
  }
  ReleaseDC(list, dc);
}

LRESULT ReportHitTest(HWND list, WPARAM wParam, LPARAM lParam, bool horizontalNeeded, LRESULT (*previous)(HWND, UINT, WPARAM, LPARAM)) {
  RECT r = {};
  GetWindowRect(list, &r);
  // Signed, as screen coordinates turn negative left of or above the main monitor.
  const POINT p = {static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
  if (p.y > r.top && p.y < r.bottom && p.x > r.right - GetSystemMetrics(SM_CXVSCROLL)) return HTTRANSPARENT;
  // The caller asks just when a bar is needed, so no horizontal one means the vertical one alone,
  // and the rest of the list counts as client area.
  if (!horizontalNeeded) return HTCLIENT;
  if (p.x > r.left && p.x < r.right && p.y > r.bottom - GetSystemMetrics(SM_CYHSCROLL)) return HTTRANSPARENT;
  return previous(list, WM_NCHITTEST, wParam, lParam);
}

LRESULT CALLBACK ThemedReportListProc(HWND list, UINT message, WPARAM wParam, LPARAM lParam) {
  const HWND vbar = Companion(list, kVScrollBar), hbar = Companion(list, kHScrollBar);
  switch (message) {
    case WM_MOVE:
    case WM_SIZE:
    case WM_SIZING: {
      const LRESULT result = ReportPrevious(list, message, wParam, lParam);
      UpdateReportCompanions(list);
      return result;
    }
    case WM_SETREDRAW:
      // Set before the update, which would otherwise return at once.
      SetPropNumber(list, kCanRedraw, wParam ? 1 : 0);
      if (wParam) UpdateReportCompanions(list);
      return ReportPrevious(list, message, wParam, lParam);
    case WM_HSCROLL:
    case WM_VSCROLL: {
      const LRESULT result = ReportPrevious(list, message, wParam, lParam);
      UpdateReportCompanion(list, message == WM_VSCROLL);
      return result;
    }
    case WM_KEYDOWN:
    case LVM_ENSUREVISIBLE: {
      const LRESULT result = ReportPrevious(list, message, wParam, lParam);
      if (message == LVM_ENSUREVISIBLE || wParam == VK_UP || wParam == VK_DOWN) UpdateReportCompanion(list, true);
      return result;
    }
    case WM_ERASEBKGND:
      // Answering 1 claims the background as erased, so the old pixels stay until the list paints
      // over them.
      if (!IsRunningUnderWine() && (CompanionShown(vbar) || CompanionShown(hbar))) return 1;
      return ReportPrevious(list, message, wParam, lParam);
    case WM_SHOWWINDOW:
      if (wParam) {
        // WM_SHOWWINDOW comes before WS_VISIBLE is set, so the need is passed as force; without it
        // the bars would stay hidden at this point.
        UpdateReportCompanion(list, true, ReportVerticalNeeded(list));
        UpdateReportCompanion(list, false, ReportHorizontalNeeded(list));
      } else {
        HideCompanion(vbar);
        HideCompanion(hbar);
      }
      return ReportPrevious(list, message, wParam, lParam);
    case WM_NOTIFY: {
      auto* header = reinterpret_cast<NMHDR*>(lParam);
      // The header is a child of the list and notifies the list, not the window, so its custom
      // drawing is handled here and not in OnThemedReportListNotify.
      const HWND own = reinterpret_cast<HWND>(SendMessageW(list, LVM_GETHEADER, 0, 0));
      if (header && own && header->hwndFrom == own) {
        if (header->code == UINT(NM_CUSTOMDRAW)) return DrawThemedHeaderItem(list, reinterpret_cast<NMCUSTOMDRAW*>(lParam));
        if (header->code == UINT(HDN_ITEMCHANGEDW)) {
          const LRESULT result = ReportPrevious(list, message, wParam, lParam);
          // A new column width bears on the horizontal bar alone, and is read once the list has
          // taken it in.
          UpdateReportCompanion(list, false);
          return result;
        }
      }
      return ReportPrevious(list, message, wParam, lParam);
    }
    case WM_NCCALCSIZE: {
      if (!vbar || !hbar) return ReportPrevious(list, message, wParam, lParam);
      // The list's own bars go before it computes its client area, or it would leave room for them
      // as well.
      ShowScrollBar(list, SB_BOTH, FALSE);
      const bool vertical = ReportVerticalNeeded(list), horizontal = ReportHorizontalNeeded(list);
      const LRESULT result = ReportPrevious(list, message, wParam, lParam);
      if (!vertical && !horizontal) return result;
      // Width of the border that the bar covers. ReportListCompanionBorder is 0 for a plain
      // WS_BORDER, so a bar 17 wide lies over 1 pixel of border and 16 of the client area, and 16
      // are taken off.
      const int k = ((ListStyleOf(list) & WS_BORDER) && !(ExStyleOf(list) & WS_EX_CLIENTEDGE)) ? 1 : 0;
      RECT* client = reinterpret_cast<RECT*>(lParam);
      if (vertical) {
        client->right -= GetSystemMetrics(SM_CXVSCROLL) - k;
        InvalidateRect(vbar, nullptr, FALSE);
      }
      if (horizontal) {
        client->bottom -= GetSystemMetrics(SM_CYHSCROLL) - k;
        InvalidateRect(hbar, nullptr, FALSE);
      }
      return result;
    }
    case WM_NCHITTEST: {
      if (!vbar || !hbar) break;
      const bool horizontal = ReportHorizontalNeeded(list);
      if (!ReportVerticalNeeded(list) && !horizontal) break;
      return ReportHitTest(list, wParam, lParam, horizontal, &ReportPrevious);
    }
    case WM_NCPAINT:
      // The old procedure is not called for this message, so the frame drawn here is the whole
      // frame.
      PaintReportFrame(list);
      UpdateReportCompanions(list);
      return 0;
    case WM_MOUSEWHEEL: {
      // One message scrolls by the list's vertical item spacing, up when the delta is positive.
      // LVM_SCROLL counts pixels, and the high word of the answer is the vertical spacing.
      const int spacing = HIWORD(SendMessageW(list, LVM_GETITEMSPACING, TRUE, 0));
      const int delta = static_cast<short>(HIWORD(wParam));
      ReportPrevious(list, LVM_SCROLL, 0, delta < 0 ? spacing : -spacing);
      UpdateReportCompanion(list, true);
      return 0;
    }
    case WM_DESTROY: {
      // Gives back the use taken by ThemeReportListView; the last list to go frees the icons.
      g_sortGlyphs.Release();
      const WNDPROC previous = StoredWindowProc(list, kReportProcProperty);
      RestoreSubclass(list, kReportProcProperty);
      return previous ? CallWindowProcW(previous, list, message, wParam, lParam) : 0;
    }
    default:
      break;
  }
  return ReportPrevious(list, message, wParam, lParam);
}

INT_PTR OnThemedReportListNotify(LWindow* window, const LMessageParams* params, INT_PTR* user) {
  auto* header = reinterpret_cast<NMHDR*>(params->lParam);
  if (!header || header->idFrom != UINT_PTR(user[0]) || IdOf(header->hwndFrom) != UINT(user[0])) return 0;
  const HWND list = header->hwndFrom;
  wchar_t className[32] = {};
  GetClassNameW(list, className, 32);
  if (lstrcmpiW(className, WC_LISTVIEWW) != 0) return 0;
  switch (header->code) {
    case LVN_ENDSCROLL: UpdateReportCompanions(list); return 0;
    case HDN_TRACKW:
    case HDN_ENDTRACKW:
    case HDN_ITEMCHANGEDW: UpdateReportCompanion(list, false); return 0;
    case LVN_ITEMCHANGED:
    case LVN_INSERTITEM:
    case LVN_DELETEITEM: UpdateReportCompanion(list, true); return 0;
    case NM_CUSTOMDRAW: {
      // Just a disabled list is drawn here; an enabled one keeps its default drawing in the
      // colours set by ThemeReportListView.
      if (IsWindowEnabled(list)) return 0;
      auto* draw = reinterpret_cast<NMLVCUSTOMDRAW*>(params->lParam);
      if (draw->nmcd.dwDrawStage == CDDS_PREPAINT) {
        FillRectSolid(L_DARK_FIELD, draw->nmcd.hdc, draw->nmcd.rc);
        return ListAnswer(window, CDRF_NOTIFYITEMDRAW);
      }
      if (draw->nmcd.dwDrawStage == CDDS_ITEMPREPAINT) {
        draw->clrText = L_DARK_ACCENT_GREY;
        draw->clrTextBk = L_DARK_FIELD;
        FillRectSolid(L_DARK_FIELD, draw->nmcd.hdc, draw->nmcd.rc);
        // CDRF_NEWFONT makes the list take up the colours written into the structure.
        return ListAnswer(window, CDRF_NEWFONT);
      }
      return ListAnswer(window, 0);
    }
    default: return 0;
  }
}

INT_PTR OnThemedReportListScroll(LWindow* window, const LMessageParams* params, INT_PTR* user) {
  const HWND list = HookedControl(window, user);
  if (!list) return 0;
  const bool vertical = FromCompanion(list, kVScrollBar, params->lParam);
  if (!vertical && !FromCompanion(list, kHScrollBar, params->lParam)) return 0;
  const HWND bar = reinterpret_cast<HWND>(params->lParam);
  SCROLLINFO info = {sizeof info, SIF_ALL, 0, 0, 0, 0, 0};
  GetScrollInfo(bar, SB_CTL, &info);
  const int code = LOWORD(params->wParam);
  // 16 stands in for the row height when the list is empty and has no first row to measure.
  int itemHeight = 16, current;
  if (vertical) {
    RECT item = {LVIR_BOUNDS, 0, 0, 0};
    if (SendMessageW(list, LVM_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&item)) && item.bottom > item.top)
      itemHeight = item.bottom - item.top;
    current = static_cast<int>(SendMessageW(list, LVM_GETTOPINDEX, 0, 0));
  } else {
    POINT origin = {};
    SCROLLINFO own = {sizeof own, SIF_POS, 0, 0, 0, 0, 0};
    if (SendMessageW(list, LVM_GETORIGIN, 0, reinterpret_cast<LPARAM>(&origin)))
      current = std::abs(int(origin.x));
    else if (GetScrollInfo(list, SB_HORZ, &own))
      current = own.nPos;
    else
      current = info.nPos;
  }
  // The message has room for 16 bits of position, so a drag reads the 32-bit track position from
  // the bar.
  const int thumb = (code == SB_THUMBTRACK) ? info.nTrackPos : static_cast<short>(HIWORD(params->wParam));
  const int delta = ReportListScrollDelta(vertical, code, itemHeight, int(info.nPage), thumb, current);
  if (delta) SendMessageW(list, LVM_SCROLL, vertical ? 0 : delta, vertical ? delta : 0);
  // Elsewhere LVN_ENDSCROLL leads to this update through OnThemedReportListNotify.
  if (IsRunningUnderWine()) UpdateReportCompanion(list, vertical);
  return 1;
}

// ======================================================================
// Icon lists

bool IconListNeeded(HWND list) {
  RECT view = {}, client = {};
  SendMessageW(list, LVM_GETVIEWRECT, 0, reinterpret_cast<LPARAM>(&view));
  GetClientRect(list, &client);
  return view.bottom - view.top > client.bottom - client.top;
}

void UpdateIconCompanion(HWND list, bool force = false) {
  const HWND bar = Companion(list, kIconScrollBar);
  if (!bar) return;
  UpdateGuard guard(list);
  if (!guard.Entered()) return;
  const bool shown = ((ListStyleOf(list) & WS_VISIBLE) && IconListNeeded(list)) || force;
  const int border = IconListCompanionBorder(ExStyleOf(list) & WS_EX_CLIENTEDGE, ListStyleOf(list) & WS_BORDER);
  const RECT rect =
      CompanionRect(RectInParent(list), true, border, false, GetSystemMetrics(SM_CXVSCROLL), GetSystemMetrics(SM_CYHSCROLL));
  if (PlaceCompanion(bar, rect, shown))
    SetWindowPos(list, nullptr, 0, 0, 0, 0, SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  RECT view = {}, client = {};
  SendMessageW(list, LVM_GETVIEWRECT, 0, reinterpret_cast<LPARAM>(&view));
  GetClientRect(list, &client);
  POINT origin = {};
  SendMessageW(list, LVM_GETORIGIN, 0, reinterpret_cast<LPARAM>(&origin));
  // All in pixels: a view 900 high in a client area 300 high gives a thumb of about a third. The
  // origin's sign is dropped, as the bar wants a distance from the top.
  SCROLLINFO info = {sizeof info, SIF_RANGE | SIF_PAGE | SIF_POS | SIF_TRACKPOS, 0, view.bottom - view.top,
                     UINT(client.bottom), std::abs(int(origin.y)), std::abs(int(origin.y))};
  SetScrollInfo(bar, SB_CTL, &info, FALSE);
  SendMessageW(bar, SBM_SETSCROLLINFO, TRUE, reinterpret_cast<LPARAM>(&info));
}

LRESULT CALLBACK ThemedIconListProc(HWND list, UINT message, WPARAM wParam, LPARAM lParam) {
  const HWND bar = Companion(list, kIconScrollBar);
  switch (message) {
    case WM_MOVE:
    case WM_SIZE:
    case LVM_SETICONSPACING: {
      const LRESULT result = CallThemedPrevious(list, message, wParam, lParam);
      UpdateIconCompanion(list);
      return result;
    }
    case WM_SHOWWINDOW:
      if (wParam)
        UpdateIconCompanion(list, IconListNeeded(list));
      else
        HideCompanion(bar);
      break;
    case WM_NCCALCSIZE: {
      if (!bar) break;
      // The style of the list's own bar is dropped before the list computes its client area, so no
      // second strip is reserved.
      SetWindowLongPtrW(list, GWL_STYLE, GetWindowLongPtrW(list, GWL_STYLE) & ~LONG_PTR(WS_VSCROLL));
      if (!IconListNeeded(list)) break;
      const LRESULT result = CallThemedPrevious(list, message, wParam, lParam);
      // The full bar width comes off here, because IconListCompanionBorder counts the border in
      // and the bar lies inside it.
      reinterpret_cast<RECT*>(lParam)->right -= GetSystemMetrics(SM_CXVSCROLL);
      return result;
    }
    case WM_NCHITTEST: {
      if (!bar || !IconListNeeded(list)) break;
      RECT r = {};
      GetWindowRect(list, &r);
      const POINT p = {static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
      return (p.y > r.top && p.y < r.bottom && p.x > r.right - GetSystemMetrics(SM_CXVSCROLL)) ? HTTRANSPARENT
                                                                                              : HTCLIENT;
    }
    case WM_VSCROLL:
      UpdateIconCompanion(list);
      break;
    case WM_MOUSEWHEEL:
      if (IconListNeeded(list)) {
        const int spacing = HIWORD(SendMessageW(list, LVM_GETITEMSPACING, FALSE, 0));
        const int delta = static_cast<short>(HIWORD(wParam));
        // Goes to the old procedure directly, and the bar is refreshed by the next line. When all
        // icons fit, the wheel does nothing.
        CallThemedPrevious(list, LVM_SCROLL, 0, delta < 0 ? spacing : -spacing);
        UpdateIconCompanion(list);
      }
      return 0;
    case WM_DESTROY:
      return ThemedProcDestroy(list, message, wParam, lParam);
    default:
      break;
  }
  return CallThemedPrevious(list, message, wParam, lParam);
}

void DrawGroupHeader(HWND list, NMLVCUSTOMDRAW* draw) {
  const HDC dc = draw->nmcd.hdc;
  const RECT r = draw->rcText;
  FillRectSolid(L_DARK_FIELD, dc, r);
  wchar_t text[261] = {};
  LVGROUP group = {};
  group.cbSize = sizeof group;
  group.mask = LVGF_HEADER;
  group.pszHeader = text;
  group.cchHeader = 260;
  // For a group, dwItemSpec holds the group's id, which this message expects.
  SendMessageW(list, LVM_GETGROUPINFO, WPARAM(draw->nmcd.dwItemSpec), reinterpret_cast<LPARAM>(&group));
  const int unit = DlgUnitsToPixelsX(GetParent(list), 4);
  SetBkMode(dc, TRANSPARENT);
  // The list's font has to be in the DC before the extent is measured, or the line would start at
  // the wrong place.
  const HGDIOBJ oldFont = SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageW(list, WM_GETFONT, 0, 0)));
  DrawStaticText(text, dc, RECT{r.left + 2 * unit, r.top, r.right, r.bottom}, L_DARK_SECONDARY_TEXT, kGroupTextStyle);
  SIZE extent = {};
  GetTextExtentPoint32W(dc, text, lstrlenW(text), &extent);
  SelectObject(dc, oldFont);
  // The line runs from one unit after the title to two units before the edge. With unit 7, a title
  // 60 wide and a rectangle from 0 to 300 it goes from 81 to 286.
  const int from = unit + extent.cx + r.left + 2 * unit;
  const int to = r.right - 2 * unit;
  // A long title leaves no room; FillLine would swap the ends and draw across the text.
  if (to > from) themed_drawing::FillLine(dc, L_DARK_SECONDARY_TEXT, from, (r.top + r.bottom) / 2, to, (r.top + r.bottom) / 2);
}

INT_PTR OnThemedIconListNotify(LWindow* window, const LMessageParams* params, INT_PTR* user) {
  auto* header = reinterpret_cast<NMHDR*>(params->lParam);
  if (!header || header->idFrom != UINT_PTR(user[0])) return 0;
  const HWND list = header->hwndFrom;
  switch (header->code) {
    case LVN_ENDSCROLL:
    case LVN_ITEMCHANGED:
    case LVN_INSERTITEM:
    case LVN_DELETEITEM: UpdateIconCompanion(list); return 0;
    case LVN_MARQUEEBEGIN:
      // Puts back the style until the next WM_NCCALCSIZE removes it again.
      SetWindowLongPtrW(list, GWL_STYLE, GetWindowLongPtrW(list, GWL_STYLE) | WS_VSCROLL);
      return 0;
    case NM_CUSTOMDRAW: break;
    default: return 0;
  }
  auto* draw = reinterpret_cast<NMLVCUSTOMDRAW*>(params->lParam);
  const DWORD stage = draw->nmcd.dwDrawStage;
  if (stage == CDDS_PREPAINT) return ListAnswer(window, CDRF_NOTIFYITEMDRAW);
  if (stage == CDDS_POSTPAINT && draw->dwItemType == LVCDI_GROUP) {
    DrawGroupHeader(list, draw);
    return ListAnswer(window, 0);
  }
  if (stage != CDDS_ITEMPREPAINT) return ListAnswer(window, 0);
  if (draw->dwItemType == LVCDI_ITEM) {
    const HDC dc = draw->nmcd.hdc;
    const int item = static_cast<int>(draw->nmcd.dwItemSpec);
    if (draw->nmcd.uItemState & CDIS_HOT) {
      FillRectSolid(L_DARK_BACKGROUND, dc, draw->nmcd.rc);
      const HBRUSH frame = CreateSolidBrush(L_DARK_HOT_FRAME);
      FrameRect(dc, &draw->nmcd.rc, frame);
      DeleteObject(frame);
    }
    const UINT state = static_cast<UINT>(SendMessageW(list, LVM_GETITEMSTATE, WPARAM(item), LVIS_SELECTED | LVIS_FOCUSED));
    // The block needs an item that is both selected and focused, on a list whose property is 1. It
    // leaves the lowest text line free: bounds from 0 to 90 with a line of 16 are filled down to
    // 74.
    if (state == (LVIS_SELECTED | LVIS_FOCUSED) && GetPropNumber(list, kAccentuateBorder) == 1) {
      RECT bounds = {LVIR_BOUNDS, 0, 0, 0};
      SendMessageW(list, LVM_GETITEMRECT, WPARAM(item), reinterpret_cast<LPARAM>(&bounds));
      int average = 0, line = 0;
      themed_drawing::WindowFontMetrics(list, &average, &line);
      bounds.bottom -= line;
      if (bounds.bottom > bounds.top) FillRectSolid(L_DARK_ACCENT_GREY, dc, bounds);
    }
  }
  return ListAnswer(window, 0x10000);  // LVCDRF_NOSELECT: the list draws no selection of its own
}

INT_PTR OnThemedIconListScroll(LWindow* window, const LMessageParams* params, INT_PTR* user) {
  const HWND list = HookedControl(window, user);
  if (!list || !FromCompanion(list, kIconScrollBar, params->lParam)) return 0;
  const HWND bar = reinterpret_cast<HWND>(params->lParam);
  SCROLLINFO info = {sizeof info, SIF_ALL, 0, 0, 0, 0, 0};
  GetScrollInfo(bar, SB_CTL, &info);
  POINT origin = {};
  SendMessageW(list, LVM_GETORIGIN, 0, reinterpret_cast<LPARAM>(&origin));
  const int code = LOWORD(params->wParam);
  const int thumb = (code == SB_THUMBTRACK) ? info.nTrackPos : static_cast<short>(HIWORD(params->wParam));
  const int spacing = HIWORD(SendMessageW(list, LVM_GETITEMSPACING, FALSE, 0));
  const int delta = IconListScrollDelta(code, spacing, int(info.nPage), thumb, std::abs(int(origin.y)));
  if (delta) SendMessageW(list, LVM_SCROLL, 0, delta);
  UpdateIconCompanion(list);
  return 1;
}

}  // namespace

// ======================================================================

bool ThemeIconListView(LWindow* window, UINT id) {
  const HWND list = ThemerTarget(window, id);
  // A bar already stored means the list is themed; a second pass would add another bar and another
  // set of hooks.
  if (!list || Companion(list, kIconScrollBar)) return false;
  SendMessageW(list, LVM_SETBKCOLOR, 0, L_DARK_FIELD);
  SendMessageW(list, LVM_SETTEXTBKCOLOR, 0, L_DARK_FIELD);
  SendMessageW(list, LVM_SETTEXTCOLOR, 0, L_DARK_TEXT);
  const HWND bar = CreateCompanion(window, id + 10000, true);
  if (!bar) return false;
  // Comes before the hooks and the subclass, which find the bar through this property.
  SetPropW(list, kIconScrollBar, bar);
  SetPropNumber(bar, kShowScroll, 0);
  bool ok = AddThemerHook(window, WM_NOTIFY, &OnThemedIconListNotify, id);
  // The call stands left of && so that it runs even after an earlier failure.
  ok = AddThemerHook(window, WM_VSCROLL, &OnThemedIconListScroll, id, id + 10000) && ok;
  ok = ThemeSubclassControl(list, &ThemedIconListProc) && ok;
  UpdateIconCompanion(list);
  return ok;
}

bool ThemeReportListView(LWindow* window, UINT id) {
  const HWND list = ThemerTarget(window, id);
  if (!list || Companion(list, kVScrollBar)) return false;
  SendMessageW(list, LVM_SETBKCOLOR, 0, L_DARK_FIELD);
  SendMessageW(list, LVM_SETOUTLINECOLOR, 0, L_DARK_LIGHT_LINE);
  SendMessageW(list, LVM_SETTEXTBKCOLOR, 0, L_DARK_FIELD);
  SendMessageW(list, LVM_SETTEXTCOLOR, 0, L_DARK_TEXT);
  // The background is the list's own (its background colour above): the
  // window class, which every list view of the process shares, is left alone.
  bool ok = AddThemerHook(window, WM_NOTIFY, &OnThemedReportListNotify, id);
  const HWND vbar = CreateCompanion(window, id + 10000, true);
  const HWND hbar = CreateCompanion(window, id + 20000, false);
  if (!vbar || !hbar) return false;
  SetPropW(list, kVScrollBar, vbar);
  SetPropW(list, kHScrollBar, hbar);
  SetPropNumber(vbar, kShowScroll, 0);
  SetPropNumber(hbar, kShowScroll, 0);
  // Starts at 1, since the first update below may come before any WM_SETREDRAW.
  SetPropNumber(list, kCanRedraw, 1);
  ok = AddThemerHook(window, WM_VSCROLL, &OnThemedReportListScroll, id, id + 10000) && ok;
  ok = AddThemerHook(window, WM_HSCROLL, &OnThemedReportListScroll, id, id + 20000) && ok;
  ok = InstallSubclass(list, kReportProcProperty, &ThemedReportListProc) && ok;
  if (const HWND header = reinterpret_cast<HWND>(SendMessageW(list, LVM_GETHEADER, 0, 0)))
    ThemeSubclassControl(header, &ThemedHeaderProc);
  g_sortGlyphs.Acquire(306, 305);
  // Makes the list compute its frame through the new procedure without moving it.
  SetWindowPos(list, nullptr, 0, 0, 0, 0, SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  UpdateReportCompanions(list);
  return ok;
}

// Worked through for a control at 10, 10 to 210, 110 with border 2, both bar sizes 17 and the
// other bar needed: the vertical bar is 100 - 4 - 17 = 79 high and lies at 191, 12 to 208, 91.
RECT CompanionRect(const RECT& control, bool vertical, int border, bool otherNeeded, int cx, int cy) {
  const int width = control.right - control.left, height = control.bottom - control.top;
  if (vertical) {
    const int h = height - 2 * border - (otherNeeded ? cy : 0);
    const int x = control.right - border - cx, y = control.top + border;
    return RECT{x, y, x + cx, y + h};
  }
  const int w = width - 2 * border - (otherNeeded ? cx : 0);
  const int x = control.left + border, y = control.bottom - border - cy;
  return RECT{x, y, x + w, y + cy};
}

// A plain WS_BORDER gives 0, so the bar covers that border; WM_NCCALCSIZE and the corner in
// PaintReportFrame allow for it.
int ReportListCompanionBorder(bool clientEdge, bool border) { return clientEdge ? (border ? 3 : 2) : 0; }
int IconListCompanionBorder(bool clientEdge, bool border) { return (clientEdge ? 2 : 0) + (border ? 1 : 0); }

// Turns a scroll code into pixels for LVM_SCROLL. The vertical bar counts rows, so with rows 18
// high a thumb moved from 10 to 25 gives 270 and a page of 20 gives 360. Codes without a distance
// give 0.
int ReportListScrollDelta(bool vertical, int code, int itemHeight, int page, int thumb, int current) {
  const int line = vertical ? itemHeight : 8;
  switch (code) {
    case SB_LINEUP: return -line;
    case SB_LINEDOWN: return line;
    case SB_PAGEUP: return -line * page;
    case SB_PAGEDOWN: return line * page;
    case SB_THUMBPOSITION:
    case SB_THUMBTRACK: return vertical ? itemHeight * (thumb - current) : thumb - current;
    default: return 0;
  }
}

// Steps by half an item: a spacing of 75 gives 37, as the division drops the rest. Page and thumb
// are pixels already.
int IconListScrollDelta(int code, int itemSpacing, int page, int thumb, int current) {
  const int step = itemSpacing / 2;
  switch (code) {
    case SB_LINEUP: return -step;
    case SB_LINEDOWN: return step;
    case SB_PAGEUP: return -page;
    case SB_PAGEDOWN: return page;
    case SB_THUMBPOSITION:
    case SB_THUMBTRACK: return thumb - current;
    default: return 0;
  }
}

int ThemedSortGlyphUsers() { return g_sortGlyphs.Users(); }
// Null while no themed report list holds the glyphs.
HICON ThemedSortGlyph(bool up) { return g_sortGlyphs.Get(up ? 0 : 1); }
