// Up-down controls (spin buttons) of the dark look. The up-down is hidden and
// an owner-drawn button of the same size (the overlay) is laid in its place;
// the overlay paints two halves with arrow glyphs and hands the mouse and
// keys to the hidden up-down, which keeps the counting, the auto-repeat and
// the buddy update. The buddy edit (the up-down's id + 1) gets the dark edit
// colours and ends where the overlay begins.
//
// The themer does nothing while the window is not dark (LThemerProtocol.h).
#pragma once

#include <windows.h>

#include "ui/theme/LThemedScrollBar.h"
#include "ui/window/LWindow.h"

constexpr wchar_t L_UP_DOWN_POINTER_PROPERTY[] = L"UpDownPointer";

class LThemedUpDown : public LControlOverlay {
 public:
  explicit LThemedUpDown(HWND upDown);

  // The overlay over the up-down's client rectangle, just after it in the
  // z-order.
  void Move();
  // Move, then the buddy ends where the overlay begins.
  void Resize();
  void Paint();

  bool upPressed = false;
  bool downPressed = false;
  bool upHot = false;
  bool downHot = false;

  static LRESULT CALLBACK OverlayProc(HWND overlay, UINT message, WPARAM wParam, LPARAM lParam);
  static LRESULT CALLBACK UpDownProc(HWND upDown, UINT message, WPARAM wParam, LPARAM lParam);
};

bool ThemeUpDown(LWindow* window, UINT id);

// The split of the overlay's client rectangle into the two halves: the
// upper half ends (and the lower begins) at the returned y.
int UpDownSplit(const RECT& client);
// Whether a point at y of the client rectangle is on the lower (down) half,
// as the up-down decides it.
bool IsInLowerHalf(const RECT& client, int y);
// The gradient of one half, top colour and bottom colour.
void UpDownHalfColours(bool hot, bool pressed, COLORREF* top, COLORREF* bottom);
