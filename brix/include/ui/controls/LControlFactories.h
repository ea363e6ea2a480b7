// Factories of the controls of dialogs built in code. Each creates one kind
// of control with a fixed style at (0, 0, 0, 0) with the window's font
// (CreateChildControl), then, when the window is dark, hands it to the themer
// of its kind; placing is left to the layout boxes or the placement helpers.
// Each answers the control's handle, null when it cannot be made.
#pragma once

#include <windows.h>

#include "ui/controls/LStylePair.h"

class LWindow;
class LLayoutBox;
struct LLayoutItemSpec;

// A push button's style and whether it shows the elevation shield.
struct LButtonStyle {
  DWORD style;
  bool shield;
};

HWND AddPushButton(LWindow* window, const wchar_t* text, UINT id);
HWND AddStyledPushButton(LWindow* window, const wchar_t* text, LButtonStyle style, UINT id);
HWND AddCheckBox(LWindow* window, const wchar_t* text, UINT id);
HWND AddRadioButton(LWindow* window, const wchar_t* text, UINT id);
// The first radio button of a group.
HWND AddGroupRadioButton(LWindow* window, const wchar_t* text, UINT id);
HWND AddGroupBox(LWindow* window, const wchar_t* text, UINT id);
// An owner-drawn icon button without text; the caller attaches its drawing.
HWND AddOwnerDrawIconButton(LWindow* window, UINT id);

HWND AddEdit(LStylePair style, LWindow* window, UINT id);
// A multi-line edit when the style has ES_MULTILINE, else a single-line one.
HWND AddEditAuto(LWindow* window, LStylePair style, UINT id);
HWND AddReadOnlyMultilineEdit(LWindow* window, UINT id);
HWND AddMultilineEdit(LWindow* window, UINT id);
// The edit (id + 1) with the given style and its up-down control (id);
// answers the up-down control. UpDownSetup binds and themes the pair.
HWND AddSpinEdit(LStylePair style, LWindow* window, UINT id);

// Static texts: white on the dark background with a dark shadow when dark.
HWND AddStaticControl(LStylePair style, const wchar_t* text, LWindow* window, UINT id);
HWND AddStaticLabel(const wchar_t* text, LWindow* window, UINT id);
HWND AddNotifyStaticLabel(const wchar_t* text, LWindow* window, UINT id);
HWND AddStaticWithStyle(LStylePair style, const wchar_t* text, LWindow* window, UINT id);
HWND AddEtchedFrame(LWindow* window, UINT id);
HWND AddEtchedFrameOpaque(LWindow* window, UINT id);
// An icon static that loads icon resource iconId of the program.
HWND AddIconStatic(LWindow* window, UINT id, int iconId);

HWND AddReportListView(LWindow* window, UINT id);
HWND AddListView(LStylePair style, LWindow* window, UINT id);
HWND AddTreeView(DWORD style, LWindow* window, UINT id);
// A drop-down list; owner-drawn with strings in a dark window whose list
// painter is available (the style cannot be added after creation).
HWND AddComboBox(LWindow* window, UINT id);

// Trackbars. Under Wine the thumb is 20 pixels long. The control is never
// erased with its class brush (its parent's colours paint it), and only
// this control is changed: other trackbars of the process keep their class.
HWND AddTrackbar(LWindow* window, UINT id);
HWND AddTrackbarStyled(DWORD style, LWindow* window, UINT id);
// Keeps one trackbar from erasing its background (installed once).
bool TrackbarSkipErase(HWND trackbar);

HWND AddHorizontalScrollBar(LWindow* window, UINT id);
HWND AddVerticalScrollBar(LWindow* window, UINT id);
// A tab control; the window loses WS_CLIPCHILDREN so that the pages'
// controls over the tab are drawn.
HWND AddTabControl(LWindow* window, UINT id);
// A custom child window ("LPC"); the caller attaches its LCustomWindow.
HWND AddCustomWindowControl(LWindow* window, UINT id);
HWND AddCustomWindowStyled(LStylePair style, LWindow* window, UINT id);

// OK (id 1, the default button) and Cancel (id 2); with Help (id 9). True
// when all were made.
bool AddOkCancelButtons(LWindow* window);
bool AddOkCancelButtonsText(LWindow* window, const wchar_t* okText);
bool AddOkCancelHelpButtons(LWindow* window);

// A command link. Where the system draws command links: one push button with
// the caption and, when given and not empty, the note on a second line.
// Elsewhere (and under Wine): a radio button with the caption and, for a
// note, a label (id + 1000) that the radio button keeps beside itself.
HWND AddCommandLink(LWindow* window, UINT id, const wchar_t* caption, const wchar_t* note);

// Appends a control item with those sizes and weights to the box (an empty
// spacer when the item cannot be allocated).
void AppendControlItem(LLayoutBox* box, int id, const LLayoutItemSpec& spec);
