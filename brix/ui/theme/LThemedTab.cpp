/*
 * Draws a tab control dark from a record kept beside the control: tab count, selected tab and hot
 * tab. ThemeTabControl creates the record, ties it to the window by a property and the user data,
 * and subclasses the control. The procedure then updates the record from keys, mouse and item
 * messages and invalidates the control, and WM_PAINT draws the tabs from the record with
 * rectangles and texts asked from the control. The record must therefore follow what the control
 * really holds. It lives until WM_NCDESTROY.
 */
#include "ui/theme/LThemedTab.h"

#include <commctrl.h>

#include <new>

#include "gen/LSystemInfo.h"
#include "ui/theme/LDarkPalette.h"
#include "ui/theme/LThemerProtocol.h"
#include "ui/window/LDialogDrawing.h"

namespace {

// Marks the user data as ours: a tab control's user data may hold anything
// when another part of the program owns it.
constexpr wchar_t kTabStateProperty[] = L"ThemedTab";
constexpr COLORREF kTabBlack = RGB(0, 0, 0);
constexpr COLORREF kUnselectedTab = L_DARK_LIGHT_LINE;
// One centred line of white text, as a static with SS_CENTER | SS_CENTERIMAGE.
constexpr DWORD kTabTextStyle = 0x50000201;

RECT TabItemRect(HWND tab, int index) {
  RECT r = {};
  SendMessageW(tab, TCM_GETITEMRECT, WPARAM(index), reinterpret_cast<LPARAM>(&r));
  return r;
}

void DrawTabText(HWND tab, HDC dc, int index, const RECT& rect) {
  wchar_t text[261] = {};
  TCITEMW item = {};
  item.mask = TCIF_TEXT;
  item.pszText = text;
  // One less than the array, so the last element stays zero and the text is closed even when it
  // fills the buffer.
  item.cchTextMax = 260;
  if (!SendMessageW(tab, TCM_GETITEMW, WPARAM(index), reinterpret_cast<LPARAM>(&item)) || !text[0]) return;
  DrawStaticText(text, dc, rect, L_DARK_TEXT, kTabTextStyle);
}

void PaintTabs(LThemedTab* state, HDC dc) {
  const HWND tab = state->window;
  RECT client = {};
  GetClientRect(tab, &client);

  RECT page = client;
  SendMessageW(tab, TCM_ADJUSTRECT, FALSE, reinterpret_cast<LPARAM>(&page));
  // The display area is widened to take in the border around it, and its left edge is put at the
  // client's edge.
  page.top -= 2;
  page.right += 2;
  page.bottom += 3;
  page.left = 0;
  if (state->needsErase) {
    FillRectSolid(L_DARK_BACKGROUND, dc, page);
    state->needsErase = false;
  }
  FrameRectPen(kTabBlack, page, dc);

  const HGDIOBJ oldFont = SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageW(tab, WM_GETFONT, 0, 0)));
  bool afterSelected = false;
  for (int i = 0; i < state->count; ++i) {
    RECT t = TabItemRect(tab, i);
    // The ground of the tab row is filled once, before the first tab, because a later fill would
    // cover tabs already drawn. With the first tab at 2 and the last ending at 200, the strip ends
    // at 0 - 2 + 200 + 4 = 202, which leaves room for the two pixels the last tab may gain below.
    if (i == 0) {
      RECT strip = client;
      strip.right = strip.left - t.left + TabItemRect(tab, state->count - 1).right + 4;
      strip.bottom = strip.top + t.bottom;
      FillRectSolid(L_DARK_BACKGROUND, dc, strip);
      // The rest of the tab row belongs to the dialog's ground as well.
      if (strip.right < client.right)
        FillRectSolid(L_DARK_BACKGROUND, dc, RECT{strip.right, client.top, client.right, strip.bottom});
      if (state->selected != 0) DrawLinePen(kTabBlack, dc, 1, strip.bottom, t.left, strip.bottom);
    }
    const bool selected = i == state->selected;
    // Selection wins over hover, so the selected tab never takes the hot colour.
    const COLORREF colour = selected ? L_DARK_BACKGROUND : i == state->hot ? L_DARK_HOT_TAB : kUnselectedTab;
    t.bottom += 1;
    // Overlaps the tab before by one column, so neighbours share a border instead of showing a
    // double line.
    if (i > 0) t.left -= 1;
    // The selected tab grows by two pixels on both sides, so the tabs after it move right by two.
    // A selected tab at 50 to 98 is drawn from 47 to 100, and the next, at 98 to 146, from 99 to
    // 148; they still share column 99.
    if (afterSelected) {
      t.left += 2;
      t.right += 2;
    }
    if (selected) {
      t.top -= 2;
      t.left -= 2;
      t.right += 2;
      FillRectSolid(colour, dc, t);
      // Open at the bottom: the selected tab joins the page.
      DrawLinePen(kTabBlack, dc, t.left, t.bottom, t.left, t.top);
      DrawLinePen(kTabBlack, dc, t.left, t.top, t.right, t.top);
      DrawLinePen(kTabBlack, dc, t.right - 1, t.top, t.right - 1, t.bottom);
      afterSelected = true;
    } else {
      FillRectSolid(colour, dc, t);
      FrameRectPen(kTabBlack, t, dc);
    }
    DrawTabText(tab, dc, i, t);
  }
  SelectObject(dc, oldFont);
}

void PaintTab(LThemedTab* state) {
  PAINTSTRUCT ps;
  const HDC dc = BeginPaint(state->window, &ps);
  if (!dc) return;
  SetBkMode(dc, TRANSPARENT);
  if (state->count > 0) {
    PaintTabs(state, dc);
  } else {
    // Without tabs there is nothing of the control to show but its ground.
    RECT client = {};
    GetClientRect(state->window, &client);
    FillRectSolid(L_DARK_BACKGROUND, dc, client);
  }
  EndPaint(state->window, &ps);
}

void InvalidateTab(LThemedTab* state, bool erase = false) {
  if (state->window) InvalidateRect(state->window, nullptr, erase ? TRUE : FALSE);
}

void TrackLeave(HWND tab) {
  // Windows drops a leave request once it has sent WM_MOUSELEAVE, so it must be made again for the
  // next visit. ThemedTabOnLeave clears the hot tab, which makes the next hover count as a change
  // and brings control back here.
  TRACKMOUSEEVENT track = {sizeof track, TME_LEAVE, tab, 0};
  TrackMouseEvent(&track);
}

int HitTab(HWND tab, LPARAM lParam) {
  TCHITTESTINFO hit = {};
  // The cast to short keeps the sign of coordinates left of or above the client area.
  hit.pt = {static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
  return static_cast<int>(SendMessageW(tab, TCM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit)));
}

// The control's own selection, when it has one, overrides the record's: a
// parent may refuse a change at TCN_SELCHANGING.
void FollowControlSelection(LThemedTab* state) {
  const int current = static_cast<int>(SendMessageW(state->window, TCM_GETCURSEL, 0, 0));
  if (current >= 0 && current < state->count && current != state->selected) {
    state->selected = current;
    InvalidateTab(state);
  }
}

LRESULT CALLBACK ThemedTabControlProc(HWND tab, UINT message, WPARAM wParam, LPARAM lParam) {
  LThemedTab* state = ThemedTabOf(tab);
  if (!state) return CallThemedPrevious(tab, message, wParam, lParam);
  switch (message) {
    case WM_SETFOCUS:
    case WM_KILLFOCUS: {
      const LRESULT result = CallThemedPrevious(tab, message, wParam, lParam);
      InvalidateTab(state, true);
      if (state->count > 0) UpdateWindow(tab);
      return result;
    }
    case WM_PAINT:
      PaintTab(state);
      return 0;
    case WM_ERASEBKGND:
      return 0;
    case WM_KEYDOWN:
      ThemedTabOnArrowKey(state, wParam);
      InvalidateTab(state);
      return CallThemedPrevious(tab, message, wParam, lParam);
    case WM_MOUSEMOVE:
      if (ThemedTabOnHover(state, HitTab(tab, lParam))) {
        InvalidateTab(state);
        TrackLeave(tab);
      }
      if (IsRunningUnderWine()) return 0;
      return CallThemedPrevious(tab, message, wParam, lParam);
    case WM_LBUTTONDOWN: {
      // The tab under the click, not the last hot one: the mouse may not
      // have moved over the control since it left it.
      const int hit = HitTab(tab, lParam);
      // The record takes the clicked tab before the control handles the click;
      // FollowControlSelection corrects it afterwards if the control settled on another tab.
      if (hit >= 0) ThemedTabSetSelection(state, hit);
      const LRESULT result = CallThemedPrevious(tab, message, wParam, lParam);
      // The click sends notifications to the parent, which may destroy the control and with it the
      // record, so the pointer is looked up again.
      if ((state = ThemedTabOf(tab)) != nullptr) FollowControlSelection(state);
      return result;
    }
    case WM_MOUSELEAVE:
      ThemedTabOnLeave(state);
      InvalidateTab(state);
      return CallThemedPrevious(tab, message, wParam, lParam);
    case TCM_INSERTITEMA:
    case TCM_INSERTITEMW: {
      // Counted only when the control took the tab.
      const LRESULT result = CallThemedPrevious(tab, message, wParam, lParam);
      if (result != -1) {
        ThemedTabOnInsert(state);
        InvalidateTab(state);
      }
      return result;
    }
    case TCM_DELETEITEM: {
      const LRESULT result = CallThemedPrevious(tab, message, wParam, lParam);
      if (result) {
        const int deleted = static_cast<int>(wParam);
        // Must come before ThemedTabOnDelete, which limits the selection to the new count. With
        // three tabs, the last selected and the first deleted, 2 becomes 1 and stays 1; in the
        // other order the limit would make it 1 and this step 0.
        if (deleted < state->selected) state->selected -= 1;
        ThemedTabOnDelete(state);
        InvalidateTab(state);
      }
      return result;
    }
    case TCM_DELETEALLITEMS:
      ThemedTabOnDeleteAll(state);
      InvalidateTab(state);
      return CallThemedPrevious(tab, message, wParam, lParam);
    case WM_NCDESTROY: {
      // Property and user data go before the record, so ThemedTabOf cannot return a freed pointer
      // while the rest of the destruction runs.
      RemovePropW(tab, kTabStateProperty);
      SetWindowLongPtrW(tab, GWLP_USERDATA, 0);
      delete state;
      return ThemedProcDestroy(tab, message, wParam, lParam);
    }
    default:
      return CallThemedPrevious(tab, message, wParam, lParam);
  }
}

}  // namespace

bool ThemeTabControl(LWindow* window, UINT id) {
  const HWND tab = ThemerTarget(window, id);
  if (!tab || ThemedTabOf(tab)) return false;
  RECT r = {};
  GetWindowRect(tab, &r);
  // GetWindowRect gives screen coordinates, but SetWindowPos places a child in its parent's.
  MapWindowPoints(nullptr, GetParent(tab), reinterpret_cast<POINT*>(&r), 2);
  SetWindowPos(tab, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top, SWP_NOCOPYBITS | SWP_NOZORDER);

  // A control themed after tabs went in starts from what it holds (an empty
  // control, the usual case, from no tabs and no selection).
  const int count = static_cast<int>(SendMessageW(tab, TCM_GETITEMCOUNT, 0, 0));
  const int selected = count > 0 ? static_cast<int>(SendMessageW(tab, TCM_GETCURSEL, 0, 0)) : -1;
  auto* state = new (std::nothrow) LThemedTab{tab, count > 0 ? count : 0, selected, -1, false};
  if (!state) return false;
  // The record is attached before the subclass, whose procedure looks it up at each message. If
  // subclassing fails, both ties are undone and the record is freed.
  SetWindowLongPtrW(tab, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(state));
  SetPropW(tab, kTabStateProperty, state);
  if (!ThemeSubclassControl(tab, &ThemedTabControlProc)) {
    RemovePropW(tab, kTabStateProperty);
    SetWindowLongPtrW(tab, GWLP_USERDATA, 0);
    delete state;
    return false;
  }
  InvalidateRect(tab, nullptr, FALSE);
  return true;
}

LThemedTab* ThemedTabOf(HWND tab) {
  if (!tab) return nullptr;
  auto* state = static_cast<LThemedTab*>(GetPropW(tab, kTabStateProperty));
  // Both places must name the same record. If other code has replaced the user data, the control
  // counts as not themed and callers get null.
  if (!state || reinterpret_cast<LThemedTab*>(GetWindowLongPtrW(tab, GWLP_USERDATA)) != state) return nullptr;
  return state;
}

// Changes the record alone and sends the control nothing. The index is brought into range: with
// three tabs, 7 becomes 2 and -4 becomes 0. An empty record keeps its -1.
void ThemedTabSetSelection(LThemedTab* tab, int index) {
  if (!tab || tab->count <= 0) return;
  tab->selected = index < 0 ? 0 : index >= tab->count ? tab->count - 1 : index;
  InvalidateTab(tab);
}

bool ThemedTabSelect(HWND tab, int index) {
  LThemedTab* state = ThemedTabOf(tab);
  if (!state) return false;
  ThemedTabSetSelection(state, index);
  return true;
}

void ThemedTabOnInsert(LThemedTab* tab) {
  tab->count += 1;
  // The first tab put into an empty control becomes the selected one.
  if (tab->selected == -1) tab->selected = 0;
}

void ThemedTabOnDelete(LThemedTab* tab) {
  if (tab->count <= 0) return;
  tab->count -= 1;
  // Deleting the sole tab gives count 0 and selection -1, the state that ThemedTabOnInsert starts
  // from.
  if (tab->selected >= tab->count) tab->selected = tab->count - 1;
  if (tab->hot >= tab->count) tab->hot = -1;
}

void ThemedTabOnDeleteAll(LThemedTab* tab) {
  tab->count = 0;
  tab->selected = -1;
  tab->hot = -1;
}

void ThemedTabOnArrowKey(LThemedTab* tab, WPARAM key) {
  if (key == VK_LEFT && tab->selected > 0) tab->selected -= 1;
  if (key == VK_RIGHT && tab->selected + 1 < tab->count) tab->selected += 1;
}

bool ThemedTabOnHover(LThemedTab* tab, int hit) {
  // True means the hot tab changed. Moves within one tab give false, so they cause no repaint and
  // no new leave request.
  if (hit < 0 || hit >= tab->count || hit == tab->hot) return false;
  tab->hot = hit;
  return true;
}

void ThemedTabOnLeave(LThemedTab* tab) { tab->hot = -1; }
