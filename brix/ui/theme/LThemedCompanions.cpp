/*
 * Makes, places and feeds the scroll bar controls that stand in for a themed view's own bars, and
 * counts the users of a shared pair of icons. A view holds its bar's handle in a window property,
 * while the bar itself carries the number property that says whether it is on show. PlaceCompanion
 * compares that number with the wanted state, so a caller can recompute its frame just when the
 * state flips.
 */
#include "LThemedCompanions.h"

#include "ui/controls/LControlFactories.h"
#include "ui/controls/LWindowSubclass.h"
#include "ui/draw/LPictureSizes.h"
#include "ui/theme/LThemedScrollBar.h"
#include "ui/window/LWindow.h"

namespace themed_companions {

HWND CreateCompanion(LWindow* window, UINT id, bool vertical) {
  const HWND bar = vertical ? AddVerticalScrollBar(window, id) : AddHorizontalScrollBar(window, id);
  if (!bar) return nullptr;
  SetScrollRange(bar, SB_CTL, 0, 100, FALSE);
  SetWindowPos(bar, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOCOPYBITS | SWP_NOACTIVATE);
  ShowControlOverlay(bar, false);
  return bar;
}

bool PlaceCompanion(HWND bar, const RECT& rect, bool shown) {
  if (!bar) return false;
  if (shown)
    SetWindowPos(bar, HWND_TOP, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top,
                 SWP_NOCOPYBITS | SWP_NOACTIVATE);
  else
    SetWindowPos(bar, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOCOPYBITS | SWP_NOACTIVATE);
  // Read before the property is rewritten below; asking afterwards would report no change, and the
  // view would keep its old client area.
  const bool changed = CompanionShown(bar) != shown;
  if (changed) {
    SetPropNumber(bar, kShowScroll, shown ? 1 : 0);
    ShowControlOverlay(bar, shown);
  }
  return changed;
}

RECT RectInParent(HWND control) {
  RECT r = {};
  GetWindowRect(control, &r);
  MapWindowPoints(nullptr, GetParent(control), reinterpret_cast<POINT*>(&r), 2);
  return r;
}

void SetCompanionInfo(HWND bar, int minimum, int maximum, int page, int position) {
  if (!bar) return;
  // A negative page would turn into a huge unsigned one, so it is cut to 0.
  SCROLLINFO info = {sizeof info, SIF_RANGE | SIF_PAGE | SIF_POS, minimum, maximum, UINT(page < 0 ? 0 : page),
                     position, 0};
  SetScrollInfo(bar, SB_CTL, &info, TRUE);
  SendMessageW(bar, SBM_SETSCROLLINFO, TRUE, reinterpret_cast<LPARAM>(&info));
}

HWND Companion(HWND control, const wchar_t* property) {
  return control ? reinterpret_cast<HWND>(GetPropW(control, property)) : nullptr;
}

bool FromCompanion(HWND control, const wchar_t* property, LPARAM lParam) {
  const HWND bar = Companion(control, property);
  return bar && reinterpret_cast<HWND>(lParam) == bar;
}

bool CompanionShown(HWND bar) { return bar && GetPropNumber(bar, kShowScroll) == 1; }

void LSharedGlyphs::Acquire(int firstId, int secondId) {
  // Later users just raise the count: their ids are ignored while the icons are loaded.
  if (users_++ > 0) return;
  ids_[0] = firstId;
  ids_[1] = secondId;
  for (int i = 0; i < 2; ++i)
    icons_[i] = LoadGlyphIcon(GetModuleHandleW(nullptr), ids_[i], size_, size_);
}

void LSharedGlyphs::Release() {
  if (users_ <= 0) return;
  if (--users_ > 0) return;
  for (HICON& icon : icons_) {
    if (icon) DestroyIcon(icon);
    icon = nullptr;
  }
}

}  // namespace themed_companions
