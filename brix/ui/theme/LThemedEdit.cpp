/*
 * Gives edit controls dark colours and a dark frame, and replaces the vertical bar of a multiline
 * edit with a separate scroll bar control. The theming functions add hooks to the owning window
 * and subclass the control; from then on messages drive the rest. Scrolling by the bar goes from
 * the window hook to the edit, and the edit's line numbers are then copied back to the bar. The
 * bar's handle lives in a property of the edit, so an edit without one runs through the same
 * procedure. The dB edit is handled apart: its inner input box gets a subclass of its own.
 */
#include "ui/theme/LThemedEdit.h"

#include <windowsx.h>

#include <algorithm>

#include "gen/LSystemInfo.h"
#include "ui/controls/LControlFactories.h"
#include "ui/controls/LWindowSubclass.h"
#include "ui/theme/LDarkPalette.h"
#include "ui/theme/LThemedScrollBar.h"
#include "ui/theme/LThemerProtocol.h"

namespace {

constexpr wchar_t kDarkDbEditProperty[] = L"DarkDBEdit";
constexpr wchar_t kInputProcProperty[] = L"OldInputWndProc";

HWND CompanionOf(HWND edit) { return static_cast<HWND>(GetPropW(edit, L_EDIT_COMPANION_PROPERTY)); }

// White on the field colour, answered with the DC brush of that colour.
INT_PTR DarkFieldColours(HDC dc) {
  SetTextColor(dc, L_DARK_TEXT);
  SetBkColor(dc, L_DARK_FIELD);
  SetDCBrushColor(dc, L_DARK_FIELD);
  return reinterpret_cast<INT_PTR>(GetStockObject(DC_BRUSH));
}

void FillEditColour(HDC dc, const RECT& r, COLORREF colour) {
  if (r.right <= r.left || r.bottom <= r.top) return;
  SetDCBrushColor(dc, colour);
  FillRect(dc, &r, static_cast<HBRUSH>(GetStockObject(DC_BRUSH)));
}

void OutlineEditColour(HDC dc, const RECT& r, COLORREF colour) {
  SetDCBrushColor(dc, colour);
  FrameRect(dc, &r, static_cast<HBRUSH>(GetStockObject(DC_BRUSH)));
}

// Answers 0 when there is no DC or no measurement, which callers must test before dividing. A
// control that answers WM_GETFONT with null leaves the DC's default font selected, and that one is
// measured.
int LineHeightOf(HWND edit) {
  const HDC dc = GetDC(edit);
  if (!dc) return 0;
  const HGDIOBJ old = SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageW(edit, WM_GETFONT, 0, 0)));
  TEXTMETRICW metrics = {};
  const bool measured = GetTextMetricsW(dc, &metrics) != FALSE;
  SelectObject(dc, old);
  ReleaseDC(edit, dc);
  return measured ? metrics.tmHeight : 0;
}

int VisibleLinesOf(HWND edit) {
  const int lineHeight = LineHeightOf(edit);
  if (lineHeight <= 0) return 1;
  RECT client = {};
  GetClientRect(edit, &client);
  return std::max(static_cast<int>(client.bottom - client.top) / lineHeight, 1);
}

// Wider than UINT so that -1 for a failed call stays apart from the setting's largest value,
// 0xFFFFFFFF, which Windows uses for a page per notch.
long long WheelScrollLinesSetting() {
  UINT lines = 0;
  if (!SystemParametersInfoW(SPI_GETWHEELSCROLLLINES, 0, &lines, 0)) return -1;
  return lines;
}

bool HasClientEdge(HWND window) { return (GetWindowLongPtrW(window, GWL_EXSTYLE) & WS_EX_CLIENTEDGE) != 0; }

// The region of a WM_NCPAINT (1: the whole window) kept to the window DC.
HDC NonClientDc(HWND window) { return GetWindowDC(window); }

void WindowSize(HWND window, int* width, int* height) {
  RECT r = {};
  GetWindowRect(window, &r);
  *width = r.right - r.left;
  *height = r.bottom - r.top;
}

INT_PTR OnThemedEditCommand(LWindow* window, const LMessageParams* params, INT_PTR* user) {
  if (!params->lParam || !window || !window->Window()) return 0;
  if (LOWORD(params->wParam) != static_cast<WORD>(user[0])) return 0;
  const HWND edit = GetDlgItem(window->Window(), static_cast<int>(user[0]));
  if (!edit || reinterpret_cast<HWND>(params->lParam) != edit) return 0;
  const WORD code = HIWORD(params->wParam);
  // Typing can change the number of lines and a scroll the first one shown, so the bar is
  // refreshed on both. The answer stays 0 either way.
  if (code == EN_UPDATE || code == EN_VSCROLL) UpdateEditCompanion(edit);
  return 0;
}

// Takes scroll messages from the companion: user[0] is the edit's id, user[1] the companion's.
// Answers 0 for another bar and 1 for its own, even when the edit is gone.
INT_PTR OnThemedEditScroll(LWindow* window, const LMessageParams* params, INT_PTR* user) {
  if (!window || !window->Window()) return 0;
  const HWND companion = GetDlgItem(window->Window(), static_cast<int>(user[1]));
  if (!companion || reinterpret_cast<HWND>(params->lParam) != companion) return 0;
  const HWND edit = GetDlgItem(window->Window(), static_cast<int>(user[0]));
  if (!edit) return 1;
  const WORD code = LOWORD(params->wParam);
  if (code == SB_THUMBTRACK || code == SB_THUMBPOSITION) {
    // The bar counts lines; the edit, whose own bar is gone, would read the
    // position as a percentage. Scroll to the line instead.
    SCROLLINFO info = {};
    info.cbSize = sizeof info;
    info.fMask = SIF_TRACKPOS | SIF_POS;
    GetScrollInfo(companion, SB_CTL, &info);
    const int line = code == SB_THUMBTRACK ? info.nTrackPos
                                           : static_cast<int>(static_cast<short>(HIWORD(params->wParam)));
    const int first = static_cast<int>(SendMessageW(edit, EM_GETFIRSTVISIBLELINE, 0, 0));
    SendMessageW(edit, EM_LINESCROLL, 0, line - first);
    // ThemedEditProc has no case for EM_LINESCROLL, so the bar is refreshed here.
    UpdateEditCompanion(edit);
    return 1;
  }
  SendMessageW(edit, WM_VSCROLL, params->wParam, params->lParam);
  return 1;
}

}  // namespace

LEditFrameColours EditFrameColours(bool enabled) {
  return enabled ? LEditFrameColours{L_DARK_LIGHT_LINE, RGB(0, 0, 0), L_DARK_FIELD}
                 : LEditFrameColours{L_DARK_HOT_FRAME, L_DARK_FIELD, L_DARK_BACKGROUND};
}

// The outer frame stops one row short, so the light line stays visible at the bottom: with h 20
// the frame covers rows 0 to 18 and row 19 stays light.
void PaintEditFrame(HDC dc, int w, int h, bool enabled) {
  const LEditFrameColours colours = EditFrameColours(enabled);
  FillEditColour(dc, {w - 1, 0, w, h}, colours.light);
  FillEditColour(dc, {0, h - 1, w, h}, colours.light);
  OutlineEditColour(dc, {0, 0, w, h - 1}, colours.outer);
  OutlineEditColour(dc, {1, 1, w - 1, h - 2}, colours.inner);
}

INT_PTR OnThemedEditColour(LWindow*, const LMessageParams* params, INT_PTR* user) {
  const HWND control = reinterpret_cast<HWND>(params->lParam);
  if (!control || !HookIsForControl(user, static_cast<UINT>(GetDlgCtrlID(control)))) return 0;
  return DarkFieldColours(reinterpret_cast<HDC>(params->wParam));
}

void PlaceEditCompanion(HWND edit) {
  const HWND companion = CompanionOf(edit);
  if (!companion) return;
  RECT r = {};
  GetWindowRect(edit, &r);
  MapWindowPoints(nullptr, GetParent(edit), reinterpret_cast<POINT*>(&r), 2);
  const RECT place = EditCompanionRect(r, HasClientEdge(edit), GetSystemMetrics(SM_CXVSCROLL));
  // Goes directly beneath the edit in the z-order, which is why ThemedEditProc lets the mouse
  // through over this strip.
  SetWindowPos(companion, edit, place.left, place.top, place.right - place.left, place.bottom - place.top,
               SWP_NOCOPYBITS | SWP_NOACTIVATE);
}

// Range and position count lines. With 40 lines, a client area 160 high and 16 pixels a line, the
// range is 0 to 39 and the page 10, so the thumb stops at 30, the first line of the last page.
void UpdateEditCompanion(HWND edit) {
  const HWND companion = CompanionOf(edit);
  if (!companion) return;
  const int lineHeight = LineHeightOf(edit);
  if (lineHeight == 0) return;
  RECT client = {};
  GetClientRect(edit, &client);
  const int visible = (client.bottom - client.top) / lineHeight;
  const int count = static_cast<int>(SendMessageW(edit, EM_GETLINECOUNT, 0, 0));
  SCROLLINFO info = {};
  info.cbSize = sizeof info;
  // SIF_DISABLENOSCROLL greys the bar when all lines fit instead of hiding it, since the edit
  // keeps the strip free in any case.
  info.fMask = SIF_RANGE | SIF_PAGE | SIF_POS | SIF_DISABLENOSCROLL;
  info.nMin = 0;
  info.nMax = std::max(count - 1, 0);
  info.nPage = static_cast<UINT>(std::max(std::min(count, visible), 0));
  info.nPos = static_cast<int>(SendMessageW(edit, EM_GETFIRSTVISIBLELINE, 0, 0));
  info.nTrackPos = info.nPos;
  SetScrollInfo(companion, SB_CTL, &info, FALSE);
  SendMessageW(companion, SBM_SETSCROLLINFO, TRUE, reinterpret_cast<LPARAM>(&info));
}

LRESULT CALLBACK ThemedEditProc(HWND edit, UINT message, WPARAM wParam, LPARAM lParam) {
  const HWND companion = CompanionOf(edit);
  switch (message) {
    case WM_MOVE:
      // The companion is a sibling of the edit, not its child, so it does not move along by
      // itself.
      if (companion) PlaceEditCompanion(edit);
      break;
    case WM_SIZE: {
      // The edit lays out its lines for the new size first; the counts read below would otherwise
      // be the old ones.
      const LRESULT answer = CallThemedPrevious(edit, message, wParam, lParam);
      if (companion) {
        PlaceEditCompanion(edit);
        UpdateEditCompanion(edit);
      }
      return answer;
    }
    case WM_VSCROLL: {
      // After the scroll, so the bar shows where the edit is now.
      const LRESULT answer = CallThemedPrevious(edit, message, wParam, lParam);
      UpdateEditCompanion(edit);
      return answer;
    }
    case WM_NCCALCSIZE: {
      // The edit's own bar stays away (some edits show it again whenever
      // they set its range): the companion stands in for it.
      if (companion && (GetWindowLongPtrW(edit, GWL_STYLE) & WS_VSCROLL))
        SetWindowLongPtrW(edit, GWL_STYLE, GetWindowLongPtrW(edit, GWL_STYLE) & ~static_cast<LONG_PTR>(WS_VSCROLL));
      const LRESULT answer = CallThemedPrevious(edit, message, wParam, lParam);
      // In both forms of the message lParam starts with the rectangle that becomes the client
      // area. With a system bar width of 17 it gives up 16 pixels, once the edit has taken off its
      // own frame.
      if (companion) reinterpret_cast<RECT*>(lParam)->right -= GetSystemMetrics(SM_CXVSCROLL) - 1;
      return answer;
    }
    case WM_NCHITTEST: {
      if (!companion) return HTCLIENT;
      RECT r = {};
      GetWindowRect(edit, &r);
      // Signed, as a monitor left of the main one has negative coordinates. HTTRANSPARENT sends
      // the mouse on to the window beneath, here the companion.
      const int x = GET_X_LPARAM(lParam), y = GET_Y_LPARAM(lParam);
      if (r.top < y && y < r.bottom && x > r.right - GetSystemMetrics(SM_CXVSCROLL)) return HTTRANSPARENT;
      break;
    }
    case WM_NCPAINT: {
      // A frame other than the client edge stays the system's.
      if (!HasClientEdge(edit)) break;
      if (const HDC dc = NonClientDc(edit)) {
        int w = 0, h = 0;
        WindowSize(edit, &w, &h);
        PaintEditFrame(dc, w, h, IsWindowEnabled(edit) != FALSE);
        ReleaseDC(edit, dc);
      }
      return 0;
    }
    case WM_CHAR:
      // Ctrl+A arrives as character 1. It is swallowed after selecting the text, so the edit does
      // not see it as input.
      if (wParam == 1 && GetKeyState(VK_CONTROL) < 0) {
        SendMessageW(edit, EM_SETSEL, 0, -1);
        return 0;
      }
      break;
    case WM_MOUSEWHEEL: {
      const int lines = WheelLinesPerNotch(WheelScrollLinesSetting(), VisibleLinesOf(edit));
      // Just the sign of the wheel delta counts. Each step is a WM_VSCROLL to the edit itself, so
      // the bar follows it through the case above.
      const WPARAM step = static_cast<short>(HIWORD(wParam)) > 0 ? SB_LINEUP : SB_LINEDOWN;
      for (int i = 0; i < lines; ++i) SendMessageW(edit, WM_VSCROLL, step, reinterpret_cast<LPARAM>(companion));
      return 0;
    }
    case WM_DESTROY:
      RemovePropW(edit, L_EDIT_COMPANION_PROPERTY);
      return ThemedProcDestroy(edit, message, wParam, lParam);
    default: break;
  }
  return CallThemedPrevious(edit, message, wParam, lParam);
}

bool ThemeEdit(LWindow* window, UINT id) {
  const HWND edit = ThemerTarget(window, id);
  if (!edit) return false;
  AddThemerHook(window, WM_CTLCOLOREDIT, &OnThemedEditColour, id);
  // A read-only or disabled edit asks for its colours with WM_CTLCOLORSTATIC, so one hook would
  // not do.
  AddThemerHook(window, WM_CTLCOLORSTATIC, &OnThemedEditColour, id);
  if (!StoredWindowProc(edit, L_THEMED_PROC_PROPERTY) && !ThemeSubclassControl(edit, &ThemedEditProc)) return false;
  SetWindowPos(edit, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
  return true;
}

bool ThemeMultilineEdit(LWindow* window, UINT id) {
  const HWND edit = ThemerTarget(window, id);
  if (!edit) return false;
  // Under Wine the edit gets the colours alone and keeps its own scroll bar and procedure.
  if (IsRunningUnderWine()) {
    AddThemerHook(window, WM_CTLCOLOREDIT, &OnThemedEditColour, id);
    AddThemerHook(window, WM_CTLCOLORSTATIC, &OnThemedEditColour, id);
    return true;
  }
  if (CompanionOf(edit)) return true;
  if (!ThemeEdit(window, id)) return false;
  ShowScrollBar(edit, SB_VERT, FALSE);
  const UINT companionId = id + L_EDIT_COMPANION_ID_OFFSET;
  const HWND companion = AddVerticalScrollBar(window, companionId);
  if (!companion) return false;
  SendMessageW(companion, SBM_SETRANGE, 0, 100);
  // Must be set before the resize below: ThemedEditProc reserves the strip and places the bar just
  // for an edit with this property.
  SetPropW(edit, L_EDIT_COMPANION_PROPERTY, companion);
  AddThemerHook(window, WM_COMMAND, &OnThemedEditCommand, id);
  AddThemerHook(window, WM_VSCROLL, &OnThemedEditScroll, id, companionId);
  // A size change makes the edit compute its frame again (and so place
  // the companion): one pixel larger unseen, then back.
  RECT r = {};
  GetWindowRect(edit, &r);
  MapWindowPoints(nullptr, GetParent(edit), reinterpret_cast<POINT*>(&r), 2);
  const UINT flags = SWP_NOZORDER | SWP_NOACTIVATE;
  SetWindowPos(edit, nullptr, r.left, r.top, r.right - r.left + 1, r.bottom - r.top + 1, flags | SWP_NOREDRAW);
  SetWindowPos(edit, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top, flags | SWP_FRAMECHANGED);
  return true;
}

// ---- The dB edit

LRESULT CALLBACK ThemedDbEditProc(HWND dbEdit, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    // The input box sends these to its parent, the dB edit, so the window's colour hooks would not
    // get them.
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORSTATIC: return DarkFieldColours(reinterpret_cast<HDC>(wParam));
    case WM_DESTROY:
      RemovePropW(dbEdit, kDarkDbEditProperty);
      return ThemedProcDestroy(dbEdit, message, wParam, lParam);
    default: break;
  }
  return CallThemedPrevious(dbEdit, message, wParam, lParam);
}

LRESULT CALLBACK ThemedDbEditInputProc(HWND input, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_NCPAINT: {
      if (!HasClientEdge(input)) return 0;
      const HDC dc = NonClientDc(input);
      if (!dc) return 0;
      int w = 0, h = 0;
      WindowSize(input, &w, &h);
      const bool enabled = IsWindowEnabled(input) != FALSE;
      const HPEN thin = CreatePen(PS_SOLID, 1, enabled ? RGB(0x71, 0x7B, 0x6F) : L_DARK_FIELD);
      const HGDIOBJ oldPen = SelectObject(dc, thin);
      MoveToEx(dc, 0, 0, nullptr);
      LineTo(dc, w - 1, 0);
      MoveToEx(dc, w - 1, h - 1, nullptr);
      LineTo(dc, 0, h - 1);
      LineTo(dc, 0, 0);
      const HPEN thick = CreatePen(PS_SOLID, 2, enabled ? L_DARK_FIELD : L_DARK_BACKGROUND);
      SelectObject(dc, thick);
      MoveToEx(dc, w, 1, nullptr);
      LineTo(dc, w, h - 2);
      SelectObject(dc, oldPen);
      DeleteObject(thin);
      DeleteObject(thick);
      OutlineEditColour(dc, {1, 1, w - 1, h - 1}, enabled ? L_DARK_FIELD : L_DARK_BACKGROUND);
      ReleaseDC(input, dc);
      return 0;
    }
    case WM_DESTROY: {
      // Read before RestoreSubclass, so the message can still reach the old procedure once the
      // subclass is gone.
      const WNDPROC previous = StoredWindowProc(input, kInputProcProperty);
      RestoreSubclass(input, kInputProcProperty);
      return previous ? CallWindowProcW(previous, input, message, wParam, lParam) : 0;
    }
    default: break;
  }
  return CallStoredWindowProc(input, kInputProcProperty, message, wParam, lParam);
}

bool ThemeDbEdit(LWindow* window, UINT id) {
  const HWND dbEdit = ThemerTarget(window, id);
  if (!dbEdit) return false;
  const HWND input = reinterpret_cast<HWND>(GetWindowLongPtrW(dbEdit, DWLP_USER));
  // The handle comes from a plain window slot, so it is used just when it names a living child of
  // this control.
  if (input && IsWindow(input) && GetParent(input) == dbEdit) {
    ThemeSubclassControl(dbEdit, &ThemedDbEditProc);
    InstallSubclass(input, kInputProcProperty, &ThemedDbEditInputProc);
  }
  SetPropW(dbEdit, kDarkDbEditProperty, dbEdit);
  return true;
}
