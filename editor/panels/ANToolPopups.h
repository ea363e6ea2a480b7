// The drawing tools' settings popups: "Pencil Settings" (brush size,
// smoothing, brush colour), "Line Settings" (line size, line colour),
// "Eraser Settings" (brush size, smoothing) and "Fill Settings" (no fill,
// solid colour or gradient). A popup floats under the command bar while its
// tool is chosen and reports every change at once to its owner (the main
// window or the sketch window), which copies the values into the canvas's
// drawing-tool settings:
//   5025 eraser size (wParam size)      5066 eraser smoothing (wParam)
//   5027 pencil (wParam size, lParam smoothing)
//   5029 line (wParam size, lParam the address of the line colour)
//   5028 fill (the owner reads the popup's values)
// A trackbar stores its value and notifies when its drag ends; while the
// thumb moves only the number beside it follows.
#pragma once

#include <windows.h>

#include "model/ANValueTypes.h"
#include "ui/window/LDialog.h"

class LColourSwatch;

// The tools whose popups these are (the canvas's tool numbers).
enum : int { kToolPopupPencil = 5, kToolPopupLine = 6, kToolPopupEraser = 7, kToolPopupFill = 8 };

// What a popup holds. Sizes and smoothing 1..100; the fill kind 0 none,
// 1 solid colour, 2 gradient.
struct ANToolPopupValues {
  int brushSize = 10;
  int smoothing = 20;
  COLORREF colour = RGB(0, 255, 0);
  int fillKind = 1;
  COLORREF fillColour = RGB(0, 128, 0);
  ANGradient gradient;
  float opacity = 1.0f;
};

class ANToolSettingsPopup : public LDialog {
 public:
  // Control ids of the size rows (pencil numbering; the line and eraser
  // popups use their own where they differ).
  enum : UINT {
    kSizeTrackbar = 101,
    kSmoothingTrackbar = 104,
    kSizeNumber = 106,
    kSmoothingNumber = 107,
    kColourSwatch = 109,
    kLineNumber = 107,
    kLineSwatch = 106,
    kEraserSmoothingTrackbar = 103,
    kEraserSizeNumber = 105,
    kEraserSmoothingNumber = 106,
    kFillNone = 1100,
    kFillSolid = 1101,
    kFillGradient = 1102,
    kFillSwatch = 1110,
  };

  ANToolSettingsPopup(int tool, const ANToolPopupValues& values, bool eraserSmoothing);
  ~ANToolSettingsPopup() override;

  // Makes the popup window (hidden) with its controls; the owner receives
  // the notifications. False when the window could not be made.
  bool Create(HWND owner);
  int Tool() const { return tool_; }
  const wchar_t* Title() const;
  const wchar_t* HelpTopic() const;
  const ANToolPopupValues& Values() const { return values_; }
  // The size from outside (the owner's grow and shrink commands): stored,
  // and when the popup is visible the trackbar, number and owner follow.
  void SetBrushSize(int size);
  // The popup's size in pixels for the owner's dialog font (the average
  // character width and line height).
  SIZE PopupSize(int charWidth, int lineHeight, int dialogUnitY4) const;
  // Moves and sizes the popup, shows it and redraws.
  void Place(int x, int y, int width, int height);

  void OnInitDialog() override;
  void OnCommand(UINT id, UINT notificationCode) override;
  INT_PTR DialogProc(UINT message, WPARAM wParam, LPARAM lParam) override;

  // A trackbar's scroll event (the WM_HSCROLL request code): the number
  // follows; on the end of a drag the value is stored and the owner told.
  void OnTrackbar(UINT id, int request, int position);
  void OnSwatchChanged(UINT id, COLORREF colour);
  // The fill kind of the checked radio button, then 5028.
  void ApplyFillKind();

 private:
  void Notify(UINT code, WPARAM wParam, LPARAM lParam);
  void NotifyChange(UINT trackbar);
  void SetNumber(UINT id, int value);
  UINT NumberOf(UINT trackbar) const;
  void Layout();

  int tool_;
  ANToolPopupValues values_;
  bool eraserSmoothing_;
  HWND owner_ = nullptr;
  LColourSwatch* swatch_ = nullptr;
};

// The record of the popups of one owner: the last one of each tool (null
// until first used) and the values last used.
struct ANToolPopups {
  ANToolSettingsPopup* eraser = nullptr;
  ANToolSettingsPopup* pencil = nullptr;
  ANToolSettingsPopup* line = nullptr;
  ANToolSettingsPopup* fill = nullptr;
  int brushSize = 10;
  int smoothing = 20;
  COLORREF colour = RGB(0, 255, 0);

  ~ANToolPopups();
  ANToolSettingsPopup** Slot(int tool);
  // Whether the window is one of the popups or inside one (their keys are
  // theirs, not the owner's shortcuts).
  bool Holds(HWND window) const;
  // Hides every popup (their tool is no longer chosen).
  void HideAll();
  // The popup of the tool made anew (hidden) from the previous one's values,
  // else from the values given; the previous one is destroyed. Null when the
  // window could not be made.
  ANToolSettingsPopup* Renew(int tool, const ANToolPopupValues& initial, HWND owner, bool eraserSmoothing);
};
