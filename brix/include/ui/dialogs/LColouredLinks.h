// Static texts of a dialog that the user acts on:
// - the coloured link label: underlined text in a chosen colour that acts
//   like a button (a click sends WM_COMMAND, or opens the link stored on
//   it); the coloured twin of the link label of LButtonImages.h, sharing its
//   "HLFont" and "HLLink" properties;
// - the drag label: a link-looking label that can also be dragged sideways
//   to change a value (the owning panel turns the drag distance into a
//   change of a number) and clicked like a button.
//
// A drag label reports to its dialog with LWM_NOTIFY_BASE + code: 6000 the
// drag begins, 6001 a step (lParam: the step in pixels), 6002 the drag
// ends; wParam is the control id.
#pragma once

#include <windows.h>

class LWindow;
struct LMessageParams;

// The visual style's hyperlink colour, stored as the property's value.
constexpr wchar_t L_LINK_THEME_COLOUR_PROPERTY[] = L"HLThemeColor";
// The coloured link's previous window procedure (a property, so that a drag
// label stacked on it may keep its own state in the user data).
constexpr wchar_t L_COLOURED_LINK_SUBCLASS_PROPERTY[] = L"HLColouredProc";

constexpr COLORREF L_DRAG_LABEL_COLOUR = 0xCFC167;
constexpr UINT L_DRAG_LABEL_BEGIN = 6000;
constexpr UINT L_DRAG_LABEL_STEP = 6001;
constexpr UINT L_DRAG_LABEL_END = 6002;
// The cursor resource of the program shown over drag labels (the system's
// west-east arrow when the program has none).
constexpr int L_DRAG_LABEL_CURSOR = 411;

// Makes the control id a coloured link: underlined font, "HLThemeColor",
// ColouredLinkProc (installed once), and two hooks on the dialog: its
// notifications 1 to 3 are swallowed, and its WM_CTLCOLORSTATIC answers a
// transparent background, the colour, and the dialog's own background brush.
// False without the control.
bool MakeColouredLink(LWindow* dialog, UINT id, COLORREF colour);
LRESULT CALLBACK ColouredLinkProc(HWND control, UINT message, WPARAM wParam, LPARAM lParam);

// Creates a notify-style static label with the text on the dialog, makes it
// a coloured link in L_DRAG_LABEL_COLOUR and a drag label; null when it
// cannot be made.
HWND MakeDragLabel(LWindow* dialog, UINT id, const wchar_t* text);
LRESULT CALLBACK DragLabelProc(HWND control, UINT message, WPARAM wParam, LPARAM lParam);

// The step of a move of the pointer from last to now (screen pixels): the
// change of x + y, so that right and down drag up, left and up down.
inline int DragLabelStep(POINT last, POINT now) { return (now.x + now.y) - (last.x + last.y); }

// The hooks MakeColouredLink adds: user values {control, colour}.
INT_PTR ColouredLinkCommandHook(LWindow* dialog, const LMessageParams* params, INT_PTR* user);
INT_PTR ColouredLinkColourHook(LWindow* dialog, const LMessageParams* params, INT_PTR* user);
