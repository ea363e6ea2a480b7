#include "ui/bars/LCommandBar.h"

#include "gen/LGeometry.h"
#include "gen/LList.h"
#include "gen/LString.h"

#include <new>

LCommandBarIcon::~LCommandBarIcon() {
  if (first) DestroyIcon(first);
  if (second) DestroyIcon(second);
}

LCommandBar::~LCommandBar() { DeleteNodeList(icons_); }

namespace {

HICON LoadSizedIcon(int id, int size) {
  if (id <= 0) return nullptr;
  return static_cast<HICON>(
      LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(id), IMAGE_ICON, size, size, LR_DEFAULTCOLOR));
}

}  // namespace

LCommandBarIcon* AddMenuBarIcon(LCommandBar* bar, UINT command, const wchar_t* text, int firstIcon, int secondIcon) {
  auto* icon = new (std::nothrow) LCommandBarIcon;
  if (!icon) return nullptr;
  const int size = bar->LinesToPixelsY(1.25f);
  const int gap = bar->CharsToPixelsX(0.5f);
  bar->iconSize_ = size;
  bar->iconGap_ = gap;
  bar->iconsWidth_ += size + gap;
  icon->command = command;
  icon->xOffset = -bar->iconsWidth_;
  CopyStringBoundedW(text, icon->text, 260);
  icon->first = LoadSizedIcon(firstIcon, size);
  icon->second = LoadSizedIcon(secondIcon, size);
  icon->flags = 1;
  bar->iconCount_++;
  AppendListNode(icon, bar->icons_);
  return icon;
}

int HitTestMenuBarIcons(const LCommandBar* bar, int x, int y) {
  const int right = bar->width;
  const int step = bar->IconSize() + bar->IconGap();
  const RECT row = {right - bar->IconsWidth() + 1, bar->rowTop, right, bar->rowTop + bar->IconSize()};
  if (step <= 0 || !PointInRectHalfOpen(row, x, y)) return -1;
  return (right - x) / step;
}
