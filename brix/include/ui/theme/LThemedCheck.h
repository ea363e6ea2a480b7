// Owner-drawn check boxes and radio buttons of the dark look: a box or
// circle in the dark palette, a white mark or dot and shadowed white text.
// The control's state lives in an LThemedCheck in its user data; in a dark
// window that state, not BM_GETCHECK, is whether the control is checked
// (an owner-drawn button keeps no check state of its own).
//
// Two looks: the new one draws its marks as bitmaps sized to one text line,
// the old one uses icon glyphs (307 check mark, 309 radio dot) sized in
// average characters; where the program carries no such glyph, the old look
// draws the new look's mark in its box.
#pragma once

#include <windows.h>

#include <vector>

class LWindow;

class LThemedCheck {
 public:
  explicit LThemedCheck(HWND control) : window(control) {}

  // Sets checked and repaints; checking also clears the other themed radio
  // buttons of the control's dialog group.
  void SetRadioChecked(bool checked);

  HWND window;
  bool hot = false;
  bool checked = false;
  bool pressed = false;
};

// The property by which the group logic recognises themed radio buttons.
constexpr wchar_t L_THEMED_RADIO_STYLE_PROPERTY[] = L"Style";

// Themers: owner-draw style, a new state (checked as the control was
// created), the subclass. False when the window is not dark, the control is
// missing or already themed, or the state cannot be allocated.
bool ThemeCheckBox(LWindow* window, UINT id);
bool ThemeRadioButton(LWindow* window, UINT id);
LRESULT CALLBACK ThemedCheckBoxProc(HWND control, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT CALLBACK ThemedRadioButtonProc(HWND control, UINT message, WPARAM wParam, LPARAM lParam);

// The state of a themed check box or radio button; null for any other
// control.
LThemedCheck* ThemedCheckOf(HWND control);

// Sets a button's check: in a dark window the themed state (without
// clearing the rest of a radio group; 0 when the button has no state) or
// the checked look of a push-like button, then, and in plain windows
// always, the Windows check state. Answers 1 when done.
UINT DlgSetCheckThemed(LWindow* window, UINT id, bool checked);

// --- The look (pure geometry, for the painters and tests) ---

// Whether the new look is in use (the "G2md" switch, read once); a test may
// force either look (1 new, 0 old, -1 back to the switch).
bool ThemedCheckNewLook();
void SetThemedCheckLookForTests(int look);

// The box size: one text line (pixels) in the new look, 1.4 average
// characters (pixels) in the old look.
int CheckBoxSize(bool newLook, int lineHeight, int averageChars14);

// The check mark's two strokes in an s x s box: (x1, y1) to (x2, y2) and
// (x3, y3) to (x2, y2), width s / 8.
struct LCheckMarkStrokes {
  float x1, y1, x2, y2, x3, y3, width;
};
LCheckMarkStrokes CheckMarkStrokes(int s);
// The radio dot's inset a: a white disc from (a, a) to (s - a, s - a).
int RadioDotInset(int s);
// The radio circle bitmaps' side.
inline int RadioCircleSide(int s) { return s + 4; }

// Premultiplied BGRA pixels (s x s, top row first) of the check mark and the
// radio dot: white where the mark covers, transparent elsewhere, with
// partly covered pixels in between.
std::vector<UINT32> CheckMarkPixels(int s);
std::vector<UINT32> RadioDotPixels(int s);
