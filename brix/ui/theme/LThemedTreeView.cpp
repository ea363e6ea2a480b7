/*
 * Darkens a tree view by hiding its own scroll bars and placing companion bar controls over its
 * edges. ThemeTreeView sets this up once per tree, keeping the companions as window properties of
 * the tree. The tree's own scroll numbers stay the source: updates copy them to the companions,
 * and a companion's scroll messages come back through a hook on the parent window, which moves the
 * tree. The subclass procedure makes room for the bars and draws the frame, while the notify hook
 * colours items and draws the expand glyphs.
 */
#include <commctrl.h>

#include <cstring>

#include "gen/LSystemInfo.h"
#include "ui/controls/LWindowSubclass.h"
#include "ui/draw/LPictureSizes.h"
#include "ui/theme/LDarkPalette.h"
#include "ui/theme/LThemedListView.h"
#include "ui/theme/LThemedScrollBar.h"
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
using themed_drawing::FillLine;

namespace {

LSharedGlyphs g_treeGlyphs(317, 318, 16);

DWORD TreeStyleOf(HWND w) { return static_cast<DWORD>(GetWindowLongPtrW(w, GWL_STYLE)); }

// A dialog procedure cannot return a notification's result directly: the real answer goes into
// DWLP_MSGRESULT, and the 1 says the message was handled.
INT_PTR TreeAnswer(LWindow* window, LRESULT result) {
  if (window && window->Window()) SetWindowLongPtrW(window->Window(), DWLP_MSGRESULT, result);
  return 1;
}

bool HasImages(HWND tree) { return SendMessageW(tree, TVM_GETIMAGELIST, TVSIL_NORMAL, 0) != 0; }

// A bar is needed when the range does not fit on one page. With a range of 0 to 9 and a page of
// 10, 9 >= 10 fails and no bar is needed; with a maximum of 10 one is. Missing scroll info or a
// page of 0 counts as not needed.
bool Needed(HWND tree, bool vertical) {
  SCROLLINFO info = {sizeof info, SIF_RANGE | SIF_PAGE, 0, 0, 0, 0, 0};
  if (!GetScrollInfo(tree, vertical ? SB_VERT : SB_HORZ, &info)) return false;
  return info.nPage != 0 && info.nMax >= int(info.nPage);
}

void PlaceTreeCompanion(HWND tree, bool vertical, bool shown) {
  const HWND bar = Companion(tree, vertical ? kVScrollBar : kHScrollBar);
  if (!bar) return;
  ShowScrollBar(tree, vertical ? SB_VERT : SB_HORZ, FALSE);
  const RECT rect = CompanionRect(RectInParent(tree), vertical, 0, Needed(tree, !vertical),
                                  GetSystemMetrics(SM_CXVSCROLL), GetSystemMetrics(SM_CYHSCROLL));
  if (!PlaceCompanion(bar, rect, shown)) return;
  if (!shown) {
    RECT area = rect;
    MapWindowPoints(GetParent(tree), tree, reinterpret_cast<POINT*>(&area), 2);
    InvalidateRect(tree, &area, FALSE);
  }
  // One pixel and back: the tree computes its frame again.
  const RECT r = RectInParent(tree);
  // Moving to the same size would not make the tree recalculate its client area, so the width
  // really changes, and the repaint waits for the second move. Both moves send WM_SIZE back into
  // ThemedTreeViewProc, where the CompanionUpdate property stops a nested update.
  MoveWindow(tree, r.left, r.top, r.right - r.left + 1, r.bottom - r.top, FALSE);
  MoveWindow(tree, r.left, r.top, r.right - r.left, r.bottom - r.top, TRUE);
}

void UpdateTreeCompanion(HWND tree, bool vertical, bool force = false) {
  const HWND bar = Companion(tree, vertical ? kVScrollBar : kHScrollBar);
  // CompanionUpdate marks an update in progress. Placing a bar can resize the tree, and its
  // WM_SIZE asks for an update again; the mark turns that inner call away.
  if (!bar || GetPropW(tree, L"CompanionUpdate")) return;
  SetPropW(tree, L"CompanionUpdate", reinterpret_cast<HANDLE>(1));
  const bool shown = ((TreeStyleOf(tree) & WS_VISIBLE) && Needed(tree, vertical)) || force;
  PlaceTreeCompanion(tree, vertical, shown);
  // Read after the placement, because a changed client size can change the tree's page and range.
  SCROLLINFO info = {sizeof info, SIF_RANGE | SIF_PAGE | SIF_POS, 0, 0, 0, 0, 0};
  if (GetScrollInfo(tree, vertical ? SB_VERT : SB_HORZ, &info))
    SetCompanionInfo(bar, info.nMin, info.nMax, int(info.nPage), info.nPos);
  RemovePropW(tree, L"CompanionUpdate");
}

void UpdateTreeCompanions(HWND tree) {
  UpdateTreeCompanion(tree, true);
  UpdateTreeCompanion(tree, false);
}

void PaintTreeFrame(HWND tree) {
  const HDC dc = GetWindowDC(tree);
  if (!dc) return;
  RECT window = {};
  GetWindowRect(tree, &window);
  const int w = window.right - window.left, h = window.bottom - window.top;
  const int cx = GetSystemMetrics(SM_CXVSCROLL), cy = GetSystemMetrics(SM_CYHSCROLL);
  const bool vShown = CompanionShown(Companion(tree, kVScrollBar));
  const bool hShown = CompanionShown(Companion(tree, kHScrollBar));
  // The top lines stop short of a shown vertical companion: with a width of 200 and a 17 pixel
  // bar, e is 183.
  const int e = vShown ? w - cx : w;
  FrameRectPen(L_DARK_LINE, RECT{0, 0, w, h}, dc);
  FillLine(dc, L_DARK_LIGHT_LINE, 1, 1, e - 1, 1);
  FillLine(dc, L_DARK_BACKGROUND, 2, 2, e - 2, 2);
  FillLine(dc, L_DARK_LIGHT_LINE, 1, 1, 1, h - (hShown ? cy : 1));
  if (!hShown) {
    FillLine(dc, L_DARK_LIGHT_LINE, 1, h - 1, e, h - 1);
    FillLine(dc, L_DARK_BACKGROUND, 2, h - 2, e, h - 2);
    FillLine(dc, L_DARK_FIELD, 3, h - 3, e, h - 3);
  }
  if (!vShown) FillLine(dc, L_DARK_LIGHT_LINE, w - 2, 1, w - 2, h - (hShown ? cy : 0));
  if (vShown && hShown) FillRectSolid(L_DARK_BACKGROUND, dc, RECT{w - cx, h - cy, w - 1, h - 1});
  ReleaseDC(tree, dc);
}

LRESULT CALLBACK ThemedTreeViewProc(HWND tree, UINT message, WPARAM wParam, LPARAM lParam) {
  const HWND vbar = Companion(tree, kVScrollBar), hbar = Companion(tree, kHScrollBar);
  switch (message) {
    case WM_MOVE:
    case WM_SIZE:
    case WM_SIZING:
    case TVM_DELETEITEM:
    case TVM_ENSUREVISIBLE:
    case TVM_INSERTITEMW: {
      // The tree acts first, because these messages can change its scroll range and the update
      // reads the result.
      const LRESULT result = CallThemedPrevious(tree, message, wParam, lParam);
      UpdateTreeCompanions(tree);
      return result;
    }
    case WM_SHOWWINDOW:
      if (wParam) {
        // WM_SHOWWINDOW arrives before WS_VISIBLE is set, so the style test in UpdateTreeCompanion
        // would still fail; the force argument carries the need instead.
        UpdateTreeCompanion(tree, true, Needed(tree, true));
        UpdateTreeCompanion(tree, false, Needed(tree, false));
      } else {
        PlaceCompanion(vbar, RECT{}, false);
        PlaceCompanion(hbar, RECT{}, false);
      }
      break;
    case WM_NCCALCSIZE: {
      if (!vbar || !hbar) break;
      ShowScrollBar(tree, SB_BOTH, FALSE);
      const bool vertical = Needed(tree, true), horizontal = Needed(tree, false);
      if (!vertical && !horizontal) break;
      const LRESULT result = CallThemedPrevious(tree, message, wParam, lParam);
      // lParam points to a RECT or to NCCALCSIZE_PARAMS depending on wParam; both begin with the
      // rectangle to adjust, so one cast serves both.
      RECT* client = reinterpret_cast<RECT*>(lParam);
      if (vertical) client->right -= GetSystemMetrics(SM_CXVSCROLL) - 2;
      if (horizontal) client->bottom -= GetSystemMetrics(SM_CYHSCROLL) - 2;
      InvalidateRect(tree, nullptr, FALSE);
      return result;
    }
    case WM_NCHITTEST: {
      if (!vbar || !hbar) break;
      const bool horizontal = Needed(tree, false);
      if (!Needed(tree, true) && !horizontal) break;
      RECT r = {};
      GetWindowRect(tree, &r);
      const POINT p = {static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
      // HTTRANSPARENT passes the hit on to a window of the same thread underneath, which lets the
      // companion bar take the mouse there.
      if (p.y > r.top && p.y < r.bottom && p.x > r.right - GetSystemMetrics(SM_CXVSCROLL)) return HTTRANSPARENT;
      if (!horizontal) return HTCLIENT;
      if (p.x > r.left && p.x < r.right && p.y > r.bottom - GetSystemMetrics(SM_CYHSCROLL)) return HTTRANSPARENT;
      break;
    }
    case WM_NCPAINT:
      PaintTreeFrame(tree);
      return 0;
    case WM_ERASEBKGND:
      return 0;
    case WM_VSCROLL:
    case WM_HSCROLL: {
      const LRESULT result = CallThemedPrevious(tree, message, wParam, lParam);
      UpdateTreeCompanion(tree, message == WM_VSCROLL);
      return result;
    }
    case WM_MOUSEWHEEL: {
      // One screen at most per notch: WHEEL_PAGESCROLL would otherwise mean
      // four billion line steps.
      UINT lines = 3;
      // Widened to long long so that the UINT value of WHEEL_PAGESCROLL stays positive and cannot
      // be mistaken for the -1 of a failed query.
      const long long system = SystemParametersInfoW(SPI_GETWHEELSCROLLLINES, 0, &lines, 0) ? (long long)lines : -1;
      const int visible = static_cast<int>(SendMessageW(tree, TVM_GETVISIBLECOUNT, 0, 0));
      const int steps = WheelLinesPerNotch(system, visible);
      const WPARAM code = static_cast<short>(HIWORD(wParam)) <= 0 ? SB_LINEDOWN : SB_LINEUP;
      // Each step passes through the WM_VSCROLL case above, so the companion's thumb follows the
      // tree.
      for (int i = 0; i < steps; ++i) SendMessageW(tree, WM_VSCROLL, code, reinterpret_cast<LPARAM>(vbar));
      return 0;
    }
    case WM_DESTROY:
      g_treeGlyphs.Release();
      return ThemedProcDestroy(tree, message, wParam, lParam);
    default:
      break;
  }
  return CallThemedPrevious(tree, message, wParam, lParam);
}

INT_PTR OnThemedTreeViewNotify(LWindow* window, const LMessageParams* params, INT_PTR* user) {
  auto* header = reinterpret_cast<NMHDR*>(params->lParam);
  if (!header || header->idFrom != UINT_PTR(user[0])) return 0;
  const HWND tree = header->hwndFrom;
  if (!window || !window->Window() || tree != GetDlgItem(window->Window(), int(user[0]))) return 0;
  switch (header->code) {
    case TVN_ITEMEXPANDEDW:
    case TVN_SELCHANGEDW:
    case TVN_SINGLEEXPAND: UpdateTreeCompanions(tree); return 0;
    case NM_CUSTOMDRAW: break;
    default: return 0;
  }
  auto* draw = reinterpret_cast<NMTVCUSTOMDRAW*>(params->lParam);
  const UINT state = draw->nmcd.uItemState;
  switch (draw->nmcd.dwDrawStage) {
    // Custom draw goes in stages: this answer brings the item prepaint calls, and their answer
    // brings the item postpaint, where the glyph is drawn over the finished item.
    case CDDS_PREPAINT: return TreeAnswer(window, CDRF_NOTIFYITEMDRAW);
    case CDDS_ITEMPREPAINT:
      if (IsWindowEnabled(tree) && (state & (CDIS_HOT | CDIS_SELECTED))) {
        draw->clrText = L_DARK_TEXT;
        if (!(state & CDIS_FOCUS) && ((state & CDIS_SELECTED) || !(state & CDIS_HOT))) draw->clrTextBk = L_DARK_BACKGROUND;
      }
      return TreeAnswer(window, CDRF_NOTIFYPOSTPAINT);
    case CDDS_ITEMPOSTPAINT: {
      const HTREEITEM item = reinterpret_cast<HTREEITEM>(draw->nmcd.dwItemSpec);
      const UINT itemState = static_cast<UINT>(SendMessageW(tree, TVM_GETITEMSTATE, WPARAM(item), TVIS_EXPANDEDONCE | TVIS_EXPANDED));
      if (!(itemState & TVIS_EXPANDEDONCE)) return TreeAnswer(window, 0);
      const int indent = static_cast<int>(SendMessageW(tree, TVM_GETINDENT, 0, 0));
      RECT text = {};
      // Copied with memcpy because a handle can be 8 bytes wide while RECT is aligned for 4.
      std::memcpy(&text, &item, sizeof item);  // the item goes in, its text rectangle comes back
      if (!SendMessageW(tree, TVM_GETITEMRECT, TRUE, reinterpret_cast<LPARAM>(&text))) return TreeAnswer(window, 0);
      const HICON glyph = ThemedTreeGlyph((itemState & TVIS_EXPANDED) != 0);
      const int g = GlyphPixels(16);
      if (glyph)
        DrawIconEx(draw->nmcd.hdc, TreeGlyphX(text.left, indent, IsWindows10OrLater(), HasImages(tree)),
                   text.top + (text.bottom - text.top - g) / 2, glyph, g, g, 0, nullptr, DI_NORMAL);
      return TreeAnswer(window, 0);
    }
    default: return TreeAnswer(window, 0);
  }
}

INT_PTR OnThemedTreeViewScroll(LWindow* window, const LMessageParams* params, INT_PTR* user) {
  if (!window || !window->Window()) return 0;
  const HWND tree = GetDlgItem(window->Window(), int(user[0]));
  const bool vertical = FromCompanion(tree, kVScrollBar, params->lParam);
  if (!tree || (!vertical && !FromCompanion(tree, kHScrollBar, params->lParam))) return 0;
  const HWND bar = reinterpret_cast<HWND>(params->lParam);
  SCROLLINFO info = {sizeof info, SIF_ALL, 0, 0, 0, 0, 0};
  GetScrollInfo(bar, SB_CTL, &info);
  const int code = LOWORD(params->wParam);
  // The message carries just 16 bits of position, so while dragging the full nTrackPos is taken
  // from the bar.
  const int thumb = (code == SB_THUMBTRACK) ? info.nTrackPos : static_cast<short>(HIWORD(params->wParam));
  SCROLLINFO own = {sizeof own, SIF_POS, 0, 0, 0,
                    TreeScrollPosition(code, info.nPos, int(info.nPage), thumb, info.nMin, info.nMax), 0};
  // The tree's own position is set first, without a redraw because its bar is hidden. The message
  // sent next runs through ThemedTreeViewProc, which copies the tree's resulting numbers back to
  // the companion.
  SetScrollInfo(tree, vertical ? SB_VERT : SB_HORZ, &own, FALSE);
  SendMessageW(tree, vertical ? WM_VSCROLL : WM_HSCROLL, params->wParam, params->lParam);
  return 1;
}

}  // namespace

bool ThemeTreeView(LWindow* window, UINT id) {
  const HWND tree = ThemerTarget(window, id);
  if (!tree || Companion(tree, kVScrollBar)) return false;
  SendMessageW(tree, TVM_SETBKCOLOR, 0, L_DARK_FIELD);
  SendMessageW(tree, TVM_SETLINECOLOR, 0, L_DARK_LIGHT_LINE);
  SendMessageW(tree, TVM_SETTEXTCOLOR, 0, L_DARK_TEXT);
  const HWND vbar = CreateCompanion(window, id + 10000, true);
  const HWND hbar = CreateCompanion(window, id + 20000, false);
  if (!vbar || !hbar) return false;
  // Set before the subclass is installed, since ThemedTreeViewProc finds the bars through these
  // properties.
  SetPropW(tree, kVScrollBar, vbar);
  SetPropW(tree, kHScrollBar, hbar);
  SetPropNumber(vbar, kShowScroll, 0);
  SetPropNumber(hbar, kShowScroll, 0);
  bool ok = AddThemerHook(window, WM_VSCROLL, &OnThemedTreeViewScroll, id, id + 10000);
  // ok stands last so that an earlier failure does not skip the steps that follow.
  ok = AddThemerHook(window, WM_HSCROLL, &OnThemedTreeViewScroll, id, id + 20000) && ok;
  ok = AddThemerHook(window, WM_NOTIFY, &OnThemedTreeViewNotify, id) && ok;
  ok = ThemeSubclassControl(tree, &ThemedTreeViewProc) && ok;
  const bool windows10 = IsWindows10OrLater();
  g_treeGlyphs.Acquire(TreeCollapsedGlyphId(windows10), TreeExpandedGlyphId(windows10));
  // Position and size stay as they are; SWP_FRAMECHANGED sends WM_NCCALCSIZE through the new
  // procedure, which makes room for the bars.
  SetWindowPos(tree, nullptr, 0, 0, 0, 0, SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  UpdateTreeCompanions(tree);
  return ok;
}

// Codes not listed keep the position, but the limits still apply. With a range of 0 to 99 and a
// page of 10 the last position is 90, so a page down from 85 gives 95 and then 90. The minimum is
// checked last and wins when the page exceeds the range: 0 to 5 with a page of 10 gives last = -4,
// and the result is 0.
int TreeScrollPosition(int code, int position, int page, int thumb, int minimum, int maximum) {
  int next = position;
  switch (code) {
    case SB_LINEUP: next = position - 1; break;
    case SB_LINEDOWN: next = position + 1; break;
    case SB_PAGEUP: next = position - page; break;
    case SB_PAGEDOWN: next = position + page; break;
    case SB_THUMBPOSITION:
    case SB_THUMBTRACK: next = thumb; break;
    default: break;
  }
  const int last = page > 0 ? maximum - page + 1 : maximum;
  if (next > last) next = last;
  if (next < minimum) next = minimum;
  return next;
}

// Steps back from the text by one indent, or two when an image stands between, and centres the
// glyph in that column. With textLeft 60, indent 20 and a 16 pixel glyph on Windows 10, the result
// is 60 - 20 + 2 - 2 = 40, or 20 with images.
int TreeGlyphX(int textLeft, int indent, bool windows10, bool images) {
  return textLeft - (images ? 2 : 1) * indent + (indent - GlyphPixels(16)) / 2 - 2 + (windows10 ? 0 : 2);
}

int TreeCollapsedGlyphId(bool windows10) { return windows10 ? 314 : 317; }
int TreeExpandedGlyphId(bool windows10) { return windows10 ? 311 : 318; }

int ThemedTreeGlyphUsers() { return g_treeGlyphs.Users(); }
// The index follows the order of the ids given to Acquire: collapsed first, then expanded.
HICON ThemedTreeGlyph(bool expanded) { return g_treeGlyphs.Get(expanded ? 1 : 0); }
