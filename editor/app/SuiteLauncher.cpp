#include "SuiteLauncher.h"

LLauncherTileList::~LLauncherTileList() {
  if (savedCursor) SetCursor(savedCursor);
  if (child) DestroyWindow(child);
  for (int i = 2; i >= 0; --i)
    if (gdiObjects[i]) DeleteObject(gdiObjects[i]);
  if (icon) DestroyIcon(icon);
  DeleteGroupList(&groups);
}

LLauncherTilePanel::~LLauncherTilePanel() {
  for (int i = 3; i >= 0; --i)
    if (panelObjects[i]) DeleteObject(panelObjects[i]);
}

LSuiteLauncherWindow::LSuiteLauncherWindow() : brush(RGB(0x20, 0x20, 0x20)) {}

LSuiteLauncherWindow::~LSuiteLauncherWindow() {
  if (gdiObject) DeleteObject(gdiObject);
  if (icon) DestroyIcon(icon);
  if (child) DestroyWindow(child);
}
