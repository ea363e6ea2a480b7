// Dialogs made from templates: an LDialog is a window object with a root
// layout box, run modally or created modelessly from a template built in
// memory (no controls: the dialog makes them in OnInitDialog), or from a
// dialog resource. All of them run SharedDialogProc.
//
// The child theming walk of a resource dialog chooses each child's themer
// (ChooseChildThemer) and applies it (ApplyChildThemer); the themers of the
// families that are not built yet answer false and leave their control
// standard.
#pragma once

#include <windows.h>

#include <cstdint>

#include "ui/draw/LLayoutBox.h"
#include "ui/window/LWindow.h"

class LDialog : public LWindow {
 public:
  LDialog();
  ~LDialog() override;

  // Calls OnDestroy, lets go of the window (so its WM_DESTROY no longer
  // reaches the object) and ends the dialog with EndDialog.
  void EndModal(INT_PTR result) override;
  // The default procedure; after WM_INITDIALOG it sends LWM_SHOWN_REQUEST,
  // so OnShown runs from the next pass of the message loop.
  INT_PTR DialogProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  // Places the root layout box into the rectangle (client pixels) when it
  // holds items; the dialog calls it itself when it lays itself out.
  virtual void LayoutContent(int x, int y, int width, int height);

  // The root layout box, owned by the dialog (responsive by default).
  LLayoutBoxSwitchable& RootBox() { return root_; }
  // The result EndDialog was given (2 before one was given).
  INT_PTR Result() const { return result_; }
  void SetResult(INT_PTR result) { result_ = result; }

  // Modal runs from an in-memory template: true when the dialog ended with 1.
  static bool RunModalTemplate(LDialog* dialog, HWND owner);
  static bool RunModalTemplateChars(LDialog* dialog, HWND owner, double widthChars, double heightLines);
  static bool RunModalTemplateDlu(LDialog* dialog, HWND owner, int cx, int cy);
  // Modeless windows from an in-memory template: true when created.
  static bool CreateModeless(LDialog* dialog, HWND owner);
  static bool CreateBorderedPopup(LDialog* dialog, HWND owner);
  static bool CreatePlainPopup(LDialog* dialog, HWND owner);
  // A modal run of a dialog resource of the instance; clears the themed
  // flag first so that WM_INITDIALOG themes its children once. True when the
  // dialog ended with IDOK, false for any other end code.
  static bool RunFromResource(LDialog* dialog, HWND owner, HINSTANCE instance, const wchar_t* resource);
  // The same for a resource of the program by name or by number.
  static bool RunTemplateName(LDialog* dialog, HWND owner, const wchar_t* templateName);
  static bool RunFromResource(LDialog* dialog, HWND owner, int resourceId);
  // A modeless, centred, empty dialog with a caption and a system menu (the
  // object makes its controls in OnInitDialog); true when it was created.
  static bool CreateModelessEmpty(LDialog* dialog, HWND owner);

 protected:
  INT_PTR result_ = 2;

 private:
  LLayoutBoxSwitchable root_;
};

// The styles of the runners (DS_SETFONT is always added).
enum : DWORD {
  L_MODAL_DIALOG_STYLE = WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN | WS_CAPTION | WS_SYSMENU | DS_CONTEXTHELP |
                         DS_MODALFRAME | DS_3DLOOK,
  L_MODAL_DIALOG_EXSTYLE = WS_EX_DLGMODALFRAME | WS_EX_CONTEXTHELP,
  L_MODELESS_DIALOG_STYLE = WS_POPUP | WS_CLIPCHILDREN | WS_CAPTION | WS_SYSMENU | DS_3DLOOK,
  L_OWN_LOOP_DIALOG_STYLE = L_MODAL_DIALOG_STYLE | DS_CENTER,
  L_TOOL_WINDOW_STYLE = WS_POPUP | WS_CLIPCHILDREN | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX |
                        WS_MAXIMIZEBOX | DS_CENTER | DS_FIXEDSYS | DS_3DLOOK,
};

// Creates a window from the template in a block (modelessly, SharedDialogProc,
// the object as parameter); the block stays the caller's. Null on failure.
HWND CreateDialogFromTemplate(HGLOBAL memory, HWND owner, LWindow* object);
// The main window from dialog resource 1 of the instance, its font replaced
// by the dialog font (when that fails the resource's font stays), modeless
// and without owner. Null when the resource is missing or the window fails.
HWND CreateMainDialog(HINSTANCE instance, LWindow* mainWindowObject);
// The same from a given resource (tests, other windows made this way).
HWND CreateDialogFromResourceFont(HINSTANCE instance, const wchar_t* resource, HWND owner, LWindow* object);

// The dark dialog background: WM_ERASEBKGND fills the client area with
// RGB(75, 75, 75) and answers 0; the control colours make the text
// background transparent and answer a process-wide brush of that colour.
constexpr COLORREF L_DARK_DIALOG_COLOUR = RGB(75, 75, 75);
INT_PTR DarkEraseBackgroundHook(LWindow* window, const LMessageParams* params, INT_PTR* user);
INT_PTR DarkControlColourHook(LWindow* window, const LMessageParams* params, INT_PTR* user);
// Adds the four hooks (WM_ERASEBKGND, WM_CTLCOLORSTATIC, WM_CTLCOLORDLG,
// WM_CTLCOLORBTN) or removes them.
void AddDarkBackgroundHooks(LWindow* window);
void RemoveDarkBackgroundHooks(LWindow* window);
// Switches the dark theme off for one window: removes the background hooks,
// clears the themed flag and gives a window with a caption the system's
// caption colour back. Called before the window exists, it only clears the
// flag (WM_INITDIALOG then themes the template's children).
void DisableDarkTheme(LWindow* window);

// What the theming walk gives a child control of a resource dialog.
enum class LChildThemer {
  kNone,
  kCheckBox,
  kGroupBox,
  kRadioButton,
  kPushButton,
  kEtchedLine,
  kLinkStatic,
  kTextStatic,
  kDropDownCombo,
  kDropDownListCombo,
  kTrackbar,
  kMultilineEdit,
  kEdit,
  kTabControl,
  kDbEdit,
};
// By the class name (case-insensitive) and style; previousIsUpDown tells
// whether the control of id - 1 is an up-down control, skipInputInit
// whether the control carries "SkipInputInit" = 1 (honoured for id 100).
LChildThemer ChooseChildThemer(const wchar_t* className, DWORD style, UINT id, bool previousIsUpDown,
                               bool skipInputInit);
// Applies a themer to a control of the window (static texts white, clickable
// ones in the link colour, on the dark background with a dark shadow).
// True when the control is themed or needs no themer; false when the window
// is not dark or the themer of that family is not available.
bool ApplyChildThemer(LChildThemer themer, LWindow* window, HWND control);
// The EnumChildWindows callback of the walk (lParam: the dialog window).
BOOL CALLBACK ThemeChildControlProc(HWND child, LPARAM lParam);
// Shows or hides a control with the companion windows of its themed form.
void ShowDialogItemThemed(HWND dialog, UINT id, bool hide);
// Raises a combo box's item height to its font's height plus leading.
void FitComboItemHeight(HWND dialog, UINT id);
