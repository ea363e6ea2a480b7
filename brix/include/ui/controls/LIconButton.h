// Icon buttons: owner-drawn "Button" controls that dialogs use for folder
// pickers, help and information links, tool buttons and drop buttons, in
// dark and plain windows alike. They share the painters, the hot button and
// the button theme binding of the themed push buttons (LThemedButton.h): in
// a plain window they are painted with visual styles (or the classic face),
// in a dark window with the dark palette.
//
// Properties of an icon button: "Parent" (the window object), "BorderFrame"
// (a flat button that shows a face only when hot or pressed), "DisabledImages"
// (the button's own icon is drawn as it is when disabled), "DropCommand" (the
// command sent when the drop zone is clicked).
#pragma once

#include <windows.h>

#include "ui/window/LWindow.h"

class LDrawContext;

// An object of the dialog that paints the face of its buttons: Draw gets a
// drawing context over an off-screen bitmap of the button's size (a 12-pixel
// sans-serif font selected) and the control id.
class LIconButtonPainter {
 public:
  virtual ~LIconButtonPainter() = default;
  virtual void Draw(LDrawContext& context, UINT id) = 0;
};

// The bit an icon button painted by a painter object carries in its
// GWLP_USERDATA.
constexpr LONG_PTR L_ICON_BUTTON_MARK = 2;
// The command id of the dialog drop button (control 100) and of its drop
// zone.
constexpr UINT L_DROP_BUTTON_ID = 100;
constexpr UINT L_DROP_COMMAND = 1000;

// The WM_DRAWITEM hook of painter-object buttons: user values {painter,
// control id (0: every button carrying L_ICON_BUTTON_MARK)}. Paints
// off-screen through the painter and copies the result to the button;
// answers 0 for other controls or when the off-screen bitmap cannot be made.
INT_PTR DrawIconButtonItem(LWindow* window, const LMessageParams* params, INT_PTR* user);
// Appends the painter for every marked button of the dialog. False when out
// of memory.
bool AddDrawItemHandler(LWindow* dialog, LIconButtonPainter* painter);
// Appends the painter for the one control and marks the control (when it
// exists) with L_ICON_BUTTON_MARK. False when out of memory.
bool AttachDrawItemHandler(LWindow* dialog, UINT controlId, LIconButtonPainter* painter);

// The WM_DRAWITEM hook of icon and drop buttons: user values {control id}.
INT_PTR OnIconButtonDraw(LWindow* window, const LMessageParams* params, INT_PTR* user);
LRESULT CALLBACK IconButtonProc(HWND button, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT CALLBACK DropButtonProc(HWND button, UINT message, WPARAM wParam, LPARAM lParam);

// Sets "Parent", makes the button owner-drawn and subclasses it with the
// procedure (a previous icon-button subclass is taken off first). False
// without the control.
bool SubclassIconButton(LWindow* window, UINT id, WNDPROC proc);
// An icon button: painted by OnIconButtonDraw; the two options are stored
// only when not 0.
bool DlgMakeIconButton(LWindow* window, UINT id, int borderFrame, int disabledImages);
// A button painted by a painter object.
bool DlgAttachIconButton(LWindow* window, LIconButtonPainter* painter, UINT id);
// Control 100 of the window becomes a drop button: a native split button
// in a plain window with visual styles (Windows Vista or later) when it does
// not combine an image with a text, else an owner-drawn button whose drop
// zone (11 horizontal dialog units at its right) sends L_DROP_COMMAND. False
// without the control.
bool DlgMakeDropButton(LWindow* window);
