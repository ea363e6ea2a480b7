// Edits of the dark look. Edits stay standard Windows edits; their themers
// change how they are coloured and framed:
//
// - ThemeEdit: white text on the field colour (for read-only edits too, which
//   ask with WM_CTLCOLORSTATIC), a dark client edge, Ctrl+A selects all, and
//   the wheel scrolls line by line.
// - ThemeMultilineEdit: the same, with the edit's own vertical scroll bar
//   replaced by a drawn one (its companion, id + 10000) over its right edge.
//   Under Wine multi-line edits keep their own scroll bars and frames and
//   get the colours only.
// - ThemeDbEdit: the dB edit ("LDBEdit", whose inner input edit is kept in its
//   DWLP_USER slot) with dark colours and its own frame.
//
// Each themer does nothing while the window is not dark (LThemerProtocol.h).
#pragma once

#include <windows.h>

#include "ui/window/LWindow.h"

// The property of a multi-line edit that holds its companion scroll bar.
constexpr wchar_t L_EDIT_COMPANION_PROPERTY[] = L"ScrollBar";
// The companion's id is the edit's plus this.
constexpr UINT L_EDIT_COMPANION_ID_OFFSET = 10000;

bool ThemeEdit(LWindow* window, UINT id);
bool ThemeMultilineEdit(LWindow* window, UINT id);
bool ThemeDbEdit(LWindow* window, UINT id);

// WM_CTLCOLOREDIT / WM_CTLCOLORSTATIC hook {control id}: white on the field
// colour for that control only (0 for any other).
INT_PTR OnThemedEditColour(LWindow* window, const LMessageParams* params, INT_PTR* user);

// The subclass procedures.
LRESULT CALLBACK ThemedEditProc(HWND edit, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT CALLBACK ThemedDbEditProc(HWND dbEdit, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT CALLBACK ThemedDbEditInputProc(HWND input, UINT message, WPARAM wParam, LPARAM lParam);

// Sets the companion's range, page and position from the edit's lines.
void UpdateEditCompanion(HWND edit);
// Places the companion over the edit's right edge, behind the edit.
void PlaceEditCompanion(HWND edit);

// The colours of the dark client edge, enabled or disabled: the light line
// along the right and bottom edges, the outer and the inner outline.
struct LEditFrameColours {
  COLORREF light;
  COLORREF outer;
  COLORREF inner;
};
LEditFrameColours EditFrameColours(bool enabled);
// Paints that frame into a window DC of a window of that size.
void PaintEditFrame(HDC dc, int width, int height, bool enabled);
