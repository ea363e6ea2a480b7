// The drawn companion scroll bars of themed list and tree views, and the
// glyphs they share: the pieces both sources use.
#pragma once

#include <windows.h>

class LWindow;

namespace themed_companions {

constexpr wchar_t kShowScroll[] = L"ShowScroll";
constexpr wchar_t kVScrollBar[] = L"VScrollBar";
constexpr wchar_t kHScrollBar[] = L"HScrollBar";

// Creates the companion scroll bar of that id (range 0..100, hidden at zero
// size); null when it cannot be made.
HWND CreateCompanion(LWindow* window, UINT id, bool vertical);
// Puts a companion beside its control (rect in the parent's coordinates) on
// top, or hidden at zero size at the bottom; answers whether the shown state
// differs from the one the companion had ("ShowScroll", updated here).
bool PlaceCompanion(HWND bar, const RECT& rect, bool shown);
// The control's rectangle in its parent's coordinates.
RECT RectInParent(HWND control);
// Copies the scroll numbers to the companion (redraw).
void SetCompanionInfo(HWND bar, int minimum, int maximum, int page, int position);
// A WM_VSCROLL / WM_HSCROLL from this companion (lParam)?
bool FromCompanion(HWND control, const wchar_t* property, LPARAM lParam);
HWND Companion(HWND control, const wchar_t* property);
bool CompanionShown(HWND bar);

// A process-wide pair of glyph icons shared by counted users: the first user
// loads them at the glyphs' size (pixels at 96 dpi) scaled to the screen,
// the last one frees them.
class LSharedGlyphs {
 public:
  LSharedGlyphs(int firstId, int secondId, int size) : ids_{firstId, secondId}, size_(size) {}
  // The two resource ids are read when the first user comes.
  void Acquire(int firstId, int secondId);
  void Release();
  int Users() const { return users_; }
  HICON Get(int which) const { return users_ > 0 ? icons_[which] : nullptr; }

 private:
  int ids_[2];
  int size_;
  HICON icons_[2] = {nullptr, nullptr};
  int users_ = 0;
};

}  // namespace themed_companions
