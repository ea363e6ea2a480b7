// The suite launcher's window objects: the tile list that holds and draws the
// grouped entries, the tile panel built on it, and the top-level launcher
// window. The program's start and the suite hand-off make the window on the
// stack and destroy it when the launcher closes; the destructors release
// what each object holds in a fixed order, and handles never made are
// skipped.
#pragma once

#include <windows.h>

#include "product/LSuiteLauncher.h"
#include "ui/draw/LBrush.h"
#include "ui/draw/LCustomWindow.h"
#include "ui/draw/LLayoutBox.h"
#include "ui/window/LMouseHandler.h"
#include "ui/window/LWindow.h"

// A plain-GDI window of the launcher (its drawing is the owner's).
class LLauncherTileWindow : public LCustomWindowGdi {
 public:
  void Draw(LGdiDrawContext*) override {}
};

// The grouped entries with the resources that draw them.
class LLauncherTileList {
 public:
  LLauncherTileList() = default;
  // Puts the saved cursor back, destroys the child window, deletes the GDI
  // objects (last first) and the icon, then every group with its items.
  virtual ~LLauncherTileList();
  LLauncherTileList(const LLauncherTileList&) = delete;
  LLauncherTileList& operator=(const LLauncherTileList&) = delete;

  LLauncherGroup* groups = nullptr;
  HICON icon = nullptr;
  HGDIOBJ gdiObjects[3] = {};
  HCURSOR savedCursor = nullptr;
  HWND child = nullptr;
};

// A tile list drawn on a window of its own.
class LLauncherTilePanel : public LLauncherTileList {
 public:
  // Deletes its four GDI objects (last first); then the window and the list
  // go.
  ~LLauncherTilePanel() override;

  LLauncherTileWindow window;
  HGDIOBJ panelObjects[4] = {};
};

// The launcher window. Its members are declared in the reverse order of
// their release: the destructor's body releases the GDI object, the icon and
// the child window; then the brush, the tile panel, the plain window, the
// second tile list (its window first), the held window, the link areas, the
// layout box and the window base go.
class LSuiteLauncherWindow : public LWindow {
 public:
  LSuiteLauncherWindow();
  ~LSuiteLauncherWindow() override;

  // The second tile list with its own window; the window goes first.
  struct SecondList {
    LLauncherTileList list;
    LLauncherTileWindow window;
  };
  // Destroys the held window when the launcher goes.
  struct HeldWindowOwner {
    LHeldWindow* cell = nullptr;
    ~HeldWindowOwner() { DestroyHeldWindow(&cell); }
  };

  LLayoutBox layout{this};
  LLinkAreaHandler linkAreas{this};
  HeldWindowOwner held;
  SecondList secondList;
  LLauncherTileWindow plainWindow;
  LLauncherTilePanel tilePanel;
  LBrush brush;
  HWND child = nullptr;
  HICON icon = nullptr;
  HGDIOBJ gdiObject = nullptr;
};
