// The command bar: a custom window with a row of icon buttons along its
// right edge. What exists so far is the part that adds the icons and finds
// the one under a point; painting and clicks come with the rest of the bar.
#pragma once

#include <windows.h>

#include <cstdint>

#include "ui/draw/LCustomWindow.h"

// One icon button, in the bar's list in the order added.
struct LCommandBarIcon {
  LCommandBarIcon() = default;
  ~LCommandBarIcon();
  LCommandBarIcon(const LCommandBarIcon&) = delete;
  LCommandBarIcon& operator=(const LCommandBarIcon&) = delete;

  LCommandBarIcon* next = nullptr;
  UINT command = 0;
  // The button's left edge from the bar's right edge (negative).
  int xOffset = 0;
  uint32_t flags = 0;
  wchar_t text[260] = {};
  HICON first = nullptr;
  HICON second = nullptr;
};

class LCommandBar : public LCustomWindowGdi {
 public:
  LCommandBar() = default;
  ~LCommandBar() override;

  void Draw(LGdiDrawContext* context) override { (void)context; }

  LCommandBarIcon* Icons() const { return icons_; }
  int IconCount() const { return iconCount_; }
  // The width of the row, every icon and its gap.
  int IconsWidth() const { return iconsWidth_; }
  int IconSize() const { return iconSize_; }
  int IconGap() const { return iconGap_; }
  // The row's top in the client area (0 until the bar's layout sets it).
  int rowTop = 0;

 private:
  friend LCommandBarIcon* AddMenuBarIcon(LCommandBar* bar, UINT command, const wchar_t* text, int firstIcon,
                                         int secondIcon);

  LCommandBarIcon* icons_ = nullptr;
  int iconCount_ = 0;
  int iconsWidth_ = 0;
  int iconSize_ = 0;
  int iconGap_ = 0;
};

// Appends an icon button: its size s is 1.25 lines and its gap g half a
// character of the bar's font; the row grows by s + g and the new button sits
// at minus the new width from the right edge. The icons are loaded from the
// program's resources at s x s (a missing one stays null); the text is cut to
// 259 units. Null when out of memory.
LCommandBarIcon* AddMenuBarIcon(LCommandBar* bar, UINT command, const wchar_t* text, int firstIcon, int secondIcon);
// The index, counted from the right, of the button under the client point;
// -1 outside the row, the half-open rectangle from (right - width + 1, top)
// to (right, top + s), where right is the client width.
int HitTestMenuBarIcons(const LCommandBar* bar, int x, int y);
