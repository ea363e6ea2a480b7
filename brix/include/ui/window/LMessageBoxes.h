// Messages, warnings, errors and questions put to the user: one text, a
// caption and one to three buttons with the program's own captions. They show
// as a task dialog where comctl32 offers TaskDialogIndirect, and otherwise as
// a classic message box whose buttons are relabelled (the button ids, and so
// the answers, stay the same on both roads).
//
// The feature switch "Ld4c" decides whether information, warning and error
// messages are task dialogs or classic boxes, and whether task dialogs open
// with their buttons under the mouse pointer.
//
// The classic boxes keep their relabelling and check-box state per box (a
// thread-local stack of records reached from the hooks), so a box opened from
// a message handler while another is open is relabelled too, and a second box
// with a check box works like the first.
#pragma once

#include <windows.h>
#include <commctrl.h>

// True when comctl32 (loaded once by name and kept) exports
// TaskDialogIndirect; false where it does not, or while a test forces it
// missing.
bool GetTaskDialogIndirect();

// For tests: while it lives, GetTaskDialogIndirect answers false, so every
// message takes the classic road. Objects of it nest.
class LTaskDialogMissingOverride {
 public:
  LTaskDialogMissingOverride();
  ~LTaskDialogMissingOverride();
  LTaskDialogMissingOverride(const LTaskDialogMissingOverride&) = delete;
  LTaskDialogMissingOverride& operator=(const LTaskDialogMissingOverride&) = delete;

 private:
  bool previous_;
};

// A message with the buttons given (ids and captions); answers the id of the
// button pressed. As a task dialog: the icon (TD_INFORMATION_ICON ...), the
// default button and Escape (IDCANCEL) only when the style holds MB_OKCANCEL's
// bit. As a classic box (also when the task dialog fails): MessageBoxW with
// the style, whose buttons take the captions; the icon is then the style's,
// and the default button keeps its place in the list unless the style names
// one. The buttons must be listed in the order of the style's buttons.
int ShowChoiceMessage(HWND parent, const wchar_t* text, const wchar_t* caption, const TASKDIALOG_BUTTON* buttons,
                      int count, PCWSTR icon, UINT style, int defaultButton);
// The same with a check box under the text (information icon as a task
// dialog; the classic box under Wine, see TaskDialogCheckBoxWorks); *checked
// goes in as the box's state and comes back as the user left it. Answers the
// id of the button pressed, 0 when the box could not be shown.
int ShowChoiceMessageWithCheckBox(HWND parent, const wchar_t* text, const wchar_t* caption, const wchar_t* checkText,
                                  bool* checked, const TASKDIALOG_BUTTON* buttons, int count, UINT style);

// One "OK" button (id 1); answer the button id.
int ShowInfoMessage(HWND parent, const wchar_t* text, const wchar_t* caption);
int ShowWarningMessage(HWND parent, const wchar_t* text, const wchar_t* caption);
int ShowErrorMessage(HWND parent, const wchar_t* text, const wchar_t* caption);
// "Do you want to save current project?": 6 "Save", 7 "Discard", 2 "Cancel".
int AskSaveProject(HWND parent);
// Two buttons, 6 (yes caption) and 7 (no caption); true when 6 was pressed.
// Escape is not an answer.
bool ShowYesNoQuestion(const wchar_t* yesCaption, HWND parent, const wchar_t* text, const wchar_t* caption,
                       const wchar_t* noCaption);
bool ShowYesNoWarning(const wchar_t* yesCaption, HWND parent, const wchar_t* text, const wchar_t* caption,
                      const wchar_t* noCaption);
// The destination folder of an image sequence is not empty: "Continue" (true)
// or "Cancel" (the default).
bool AskOverwriteImageSequence(HWND parent);
// Buttons 1 (first caption) and 2 (second caption); true when 1 was pressed.
// Escape answers 2, the second choice.
bool AskTwoChoices(const wchar_t* firstCaption, const wchar_t* secondCaption, HWND parent, const wchar_t* text,
                   const wchar_t* caption);
// The setup's question "Exit Setup": 1 "Don't Install" (true) or 2 the second
// caption (the default).
bool AskExitSetup(const wchar_t* secondCaption, HWND parent, const wchar_t* text);
// One button (id 1) with the caption, the caller's icon and style.
int ShowMessageOneButton(const wchar_t* buttonCaption, HWND parent, const wchar_t* text, const wchar_t* caption,
                         PCWSTR icon, UINT style);
// 6 (yes caption), 7 (no caption), 2 "Cancel", with a check box; answers the
// button id.
int AskYesNoCancelWithCheckBox(const wchar_t* yesCaption, HWND parent, const wchar_t* text, const wchar_t* caption,
                               const wchar_t* checkText, bool* checked, const wchar_t* noCaption);
// 6 and 7 with a check box; true when 6 was pressed.
bool AskYesNoCustom(const wchar_t* yesCaption, HWND parent, const wchar_t* text, const wchar_t* caption,
                    const wchar_t* checkText, bool* checked, const wchar_t* noCaption);
// A classic box without owner, on top of every window and in the
// foreground, so that it is seen without a main window; true for the yes
// button.
bool AskYesNoTopmost(const wchar_t* yesCaption, const wchar_t* text, const wchar_t* caption,
                     const wchar_t* noCaption);

// The task dialogs' callback: at TDN_CREATED a dialog without parent is shown
// and brought to the foreground, and with "Ld4c" on it is placed under the
// mouse pointer. Always S_OK.
HRESULT CALLBACK TaskDialogCreatedCallback(HWND window, UINT notification, WPARAM wParam, LPARAM lParam,
                                           LONG_PTR data);
// Moves the dialog so that a point on its buttons lands under the mouse
// pointer, when it then lies inside its top-level reference window; otherwise
// under Wine centres it on that window.
void PlaceDialogUnderCursor(HWND dialog);

// The new captions of a classic box's buttons, by id.
struct LButtonCaption {
  int id;
  const wchar_t* caption;
};
// Sets the captions on the box's buttons and, when a caption does not fit its
// button, widens every button to the widest caption and lines them up from
// the right (checkBoxRoom: a check box was added under the text).
void RelabelMessageBoxButtons(HWND box, const LButtonCaption* captions, int count, bool checkBoxRoom);

// The geometry of the relabelling, apart from the window: pixels in, pixels
// out.
struct LRelabelInput {
  int clientWidth;
  int clientHeight;
  int buttonCount;
  const int* captionWidths;  // measured captions, one per button
  const int* buttonWidths;   // the buttons' present widths
  const int* buttonHeights;  // and heights
  bool checkBoxRoom;
};
struct LRelabelResult {
  bool moved;        // false: the buttons keep their places
  bool resizeBox;    // the box's window becomes boxWidth x boxHeight
  int boxWidth;
  int boxHeight;
  int buttonWidth;   // the common width
  int firstX;        // the first button's left edge; the next ones follow 8 apart
  // Top of button i: clientHeight - (checkBoxRoom ? 20 : 0) - height(i) - 12.
};
LRelabelResult ComputeRelabelGeometry(const LRelabelInput& input);

namespace lmessage_detail {
using TaskDialogIndirectFn = HRESULT(WINAPI*)(const TASKDIALOGCONFIG*, int*, int*, BOOL*);
// comctl32's TaskDialogIndirect, or null (missing, or forced missing).
TaskDialogIndirectFn TaskDialogEntry();
// Whether the task dialog's own check box can be used: not under Wine, whose
// task dialog lays it out with no height. Questions with a check box take
// the classic road (or the template form) where it cannot.
bool TaskDialogCheckBoxWorks();
// Where PlaceDialogUnderCursor puts a dialog (screen pixels): the anchor on
// its buttons (one: 2 average characters left of its right edge; two or
// more: between the first and the second; none: the screen origin) moved
// under the cursor. True with the rectangle when the dialog moves: it lies
// inside the reference window, or under Wine it is centred on it instead.
bool ComputeUnderCursorPlacement(const RECT& dialog, const RECT* buttons, int count, int twoCharsWidth, POINT cursor,
                                 const RECT& reference, bool wine, RECT* placed);
}  // namespace lmessage_detail
