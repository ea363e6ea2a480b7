// The dB edit: a window of class "LDBEdit", a compact gain slider in whole
// decibels with an edit box on its left (none in compact mode). The state
// lives in the window's extra bytes, so that the dialog that holds it needs
// no object: word 0 the value, 2 the maximum, 4 the minimum, 6 the level
// mark; the edit box in the dialog-user slot (DWLP_USER, where the dark
// themer finds it); after that slot the thumb's left, top and bottom as last
// painted, and the window's own flags. The slot is pointer-sized, so on
// 64-bit Windows the thumb's words follow it at 24, 26 and 28 instead of
// sharing its bytes at 12, 14 and 16.
//
// A change the user makes (dragging, clicking the track, typing in the box,
// + and - in compact mode) sends WM_COMMAND (id, L_DBEDIT_CHANGED) to the
// parent; a value the program sets does not.
#pragma once

#include <windows.h>

#include <cstddef>

extern const wchar_t kDBEditClass[];  // "LDBEdit"

// The notification code of a changed value.
constexpr UINT L_DBEDIT_CHANGED = 0x300;
// The edit box's id.
constexpr UINT L_DBEDIT_EDIT_ID = 100;
// The width of the thumb in pixels.
constexpr int L_DBEDIT_THUMB_WIDTH = 12;
// The window words.
enum : int {
  L_DBEDIT_WORD_VALUE = 0,
  L_DBEDIT_WORD_MAXIMUM = 2,
  L_DBEDIT_WORD_MINIMUM = 4,
  L_DBEDIT_WORD_LEVEL_MARK = 6,
  L_DBEDIT_EDIT_SLOT = DWLP_USER,
  L_DBEDIT_WORD_THUMB_LEFT = DWLP_USER + int(sizeof(LONG_PTR)) > 12 ? DWLP_USER + int(sizeof(LONG_PTR)) : 12,
  L_DBEDIT_WORD_THUMB_TOP = L_DBEDIT_WORD_THUMB_LEFT + 2,
  L_DBEDIT_WORD_THUMB_BOTTOM = L_DBEDIT_WORD_THUMB_LEFT + 4,
  L_DBEDIT_WORD_FLAGS = L_DBEDIT_WORD_THUMB_LEFT + 6,
  L_DBEDIT_EXTRA_BYTES = L_DBEDIT_WORD_FLAGS + 2,
};
// The window property that selects the dark colours.
extern const wchar_t kDBEditDarkProperty[];  // "DarkDBEDit"

// Registers the class once per process (L_DBEDIT_EXTRA_BYTES of window extra
// data, the arrow cursor); false when it cannot be registered.
bool RegisterDBEditClass();
// A dB edit as a child of the parent at that place; null on failure.
HWND CreateDBEdit(HWND parent, UINT id, int x, int y, int width, int height, DWORD style = 0);

// Any of the style bits 0x1, 0x2 and 0x8: no edit box.
inline bool IsDBEditCompact(DWORD style) { return (style & 0xB) != 0; }

int DBEditValue(HWND dbEdit);
int DBEditMinimum(HWND dbEdit);
int DBEditMaximum(HWND dbEdit);
// Clamps the value to the range, stores it, repaints the band between the old
// and new thumb and shows "%ddB" in the edit box. Sends nothing.
void SetDBEditValue(HWND dbEdit, int value);
// The range (minimum above maximum is swapped); the value is clamped to it.
void SetDBEditRange(HWND dbEdit, int minimum, int maximum);
void SetDBEditLevelMark(HWND dbEdit, int level);
// Light or dark colours.
void SetDBEditDark(HWND dbEdit, bool dark);
// The edit box, or null in compact mode.
HWND DBEditEditBox(HWND dbEdit);

// The track of a dB edit's client area: where the thumb's left edge may lie
// (from left to left + width).
struct LDBEditTrack {
  int left;
  int width;
};
LDBEditTrack DBEditTrack(int clientWidth, int editWidth);
// The value at a pointer x of the client area: the thumb centred under the
// pointer, limited to the track, minimum + x x (maximum - minimum) / width.
int DBEditValueAtX(int x, const LDBEditTrack& track, int minimum, int maximum);
// The thumb's left edge for a value.
int DBEditXOfValue(int value, const LDBEditTrack& track, int minimum, int maximum);
// A number typed in the edit box ("-12", "5dB", " 3 dB"); false for any
// other text, which changes nothing.
bool ParseDBEditText(const wchar_t* text, int* value);
