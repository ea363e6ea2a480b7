// Widget dialogs: a host that is the whole content of a modal dialog of its
// own. LWidgetDialogHost adds the dialog protocol to the host (OK, Cancel,
// Help, the result, the first focus and keyboard navigation); LWidgetDialog
// is the own-loop dialog that shows it on one "LPC" control filling its
// client area.
//
// A concrete dialog derives from LWidgetDialogHost: it makes its widgets in
// CreateContent, places them in LayoutContent (a widget layout box over the
// host's rectangle) and handles its own child ids in ChildNotify before
// passing the rest to LWidgetDialogHost::ChildNotify, where id 1 means OK,
// 2 Cancel and 9 Help.
//
// Keys: Tab and Shift+Tab move the focus through every focusable widget of
// the tree, wrapping at the ends; arrows move it among the arrow-navigable
// ones without wrapping; Enter is OK and Escape Cancel. A focused widget
// that uses Tab, the arrows or Enter gets those keys instead.
#pragma once

#include <windows.h>

#include "ui/widgets/LWidgetHost.h"
#include "ui/window/LOwnLoopDialog.h"

class LWidgetDialog;

// The back colour of a widget dialog.
constexpr COLORREF L_WIDGET_DIALOG_BACK = 0x4B4B4B;

class LWidgetDialogHost : public LWidgetHost {
 public:
  LWidgetDialogHost() = default;
  // Deletes the owned dialog object.
  ~LWidgetDialogHost() override;

  // ---- The dialog protocol
  // May the dialog end with 1 (2)? True in the base.
  virtual bool OnOK() { return true; }
  virtual bool OnCancel() { return true; }
  // Shows the dialog's help topic; nothing in the base.
  virtual void OnHelp() {}
  // Stores the result and ends the owned dialog with it.
  virtual void EndModal(int result);
  // Makes the widgets; places them over the host's bounds.
  virtual void CreateContent() {}
  virtual void LayoutContent() {}

  // ---- Overrides
  // CreateContent, then the first widget of the tree that accepts the focus
  // takes it.
  void OnCreate() override;
  // 1: OK (ending with 1 when OnOK agrees), 2: Cancel (2), 9: Help.
  void ChildNotify(int childId, int code) override;
  void Relayout() override { LayoutContent(); }
  // Keyboard navigation (see the top of this file); other events go to the
  // focused widget.
  int RouteKeyEvent(LWidgetEvent& event) override;

  // Moves the focus to the next (forward) or previous widget: in Tab mode
  // among every widget that accepts the focus, wrapping; in arrow mode among
  // the arrow-navigable ones, stopping at the ends. 1 when it moved; 0 when
  // there was none (the focused widget's focus cue is shown then).
  int MoveFocus(bool forward, bool arrowMode);

  // Runs the dialog modally on the parent with a template of cx x cy dialog
  // units in its own message loop; true when the result is 1.
  bool RunModal(HWND parent, int cx, int cy);

  int Result() const { return result_; }
  LWidgetDialog* Dialog() const { return dialog_; }

 private:
  friend class LWidgetDialog;
  LWidgetDialog* dialog_ = nullptr;
  int result_ = 2;
};

class LWidgetDialog : public LModalLoopDialog {
 public:
  explicit LWidgetDialog(LWidgetDialogHost* host) : host_(host) {}

  // Centres on the parent, makes the "LPC" control 1, attaches the host to
  // it with the dialog's back colour and sizes it to the client area.
  void OnInitDialog() override;
  void OnDestroy() override;
  // The host's answers.
  bool OnOK() override;
  bool OnCancel() override;
  void OnHelp() override;
  // Every end, the system's own OK and Cancel handling and the close box
  // included, is the host's result too, so that RunModal reports how the
  // dialog really ended.
  void EndModal(INT_PTR result) override;
  // WM_SIZE sizes the control to the client area again.
  INT_PTR DialogProc(UINT message, WPARAM wParam, LPARAM lParam) override;

  // Characters go to the host as character events (taken); the other keys
  // reach the control as window messages.
  bool OnChar(WPARAM character) override;

  LWidgetDialogHost* Host() const { return host_; }

 private:
  void FitControl();
  LWidgetDialogHost* host_;
};
