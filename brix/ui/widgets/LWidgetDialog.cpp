/*
 * Shows a tree of widgets as a modal dialog. RunModal on the host creates a dialog object, whose
 * window gets one custom-window child covering its client area, and the host attaches itself to
 * that dialog. Keys and button notifications reach the host, which moves the focus or asks OnOK or
 * OnCancel whether the dialog may close. Both EndModal methods write the host's result_, and
 * RunModal reads it once its loop ends, taking 1 as accepted.
 */
#include "ui/widgets/LWidgetDialog.h"

#include <new>

#include "ui/controls/LDialogControls.h"
#include "ui/draw/LCustomWindow.h"
#include "ui/widgets/LWidgetRegistry.h"

namespace {

bool IsArrowNavigable(LWidget* widget) { return AskWidgetBool(widget, L_WKEY_GET_ARROW_NAVIGABLE, false); }

bool ShowsFocusCue(LWidget* widget) { return AskWidgetBool(widget, L_WKEY_GET_SHOWS_FOCUS_CUE, false); }

}  // namespace

// ---------------------------------------------------------------------------
// The dialog host

LWidgetDialogHost::~LWidgetDialogHost() {
  // The dialog's window goes first (its teardown detaches this host), then
  // the object.
  if (dialog_ && dialog_->Window()) DestroyWindow(dialog_->Window());
  delete dialog_;
  dialog_ = nullptr;
}

void LWidgetDialogHost::EndModal(int result) {
  result_ = result;
  if (dialog_) dialog_->EndModal(result);
}

void LWidgetDialogHost::OnCreate() {
  CreateContent();
  // In tree order, so that a first focusable widget inside a container
  // gets the focus as Tab would give it.
  if (const LWidgetHandle first = FirstFocusableIn(this)) SetFocus(first, true);
}

void LWidgetDialogHost::ChildNotify(int childId, int code) {
  (void)code;
  switch (childId) {
    case 1:
      if (OnOK()) EndModal(1);
      break;
    case 2:
      if (OnCancel()) EndModal(2);
      break;
    case 9: OnHelp(); break;
    default: break;
  }
}

// For arrows, Tab and Enter the focused widget is asked first whether it uses the key; if so,
// break hands the event to the container's normal routing. Otherwise only the key press acts, and
// the key's other events are answered with 1 so that they are not routed on.
int LWidgetDialogHost::RouteKeyEvent(LWidgetEvent& event) {
  if (event.Kind() != L_WEVENT_KIND_KEY) return LWidgetContainer::RouteKeyEvent(event);
  const uint32_t k = event.KeyCode();
  const bool keyDown = event.code == L_WEVENT_KEY_DOWN;
  LWidget* focused = registry->Lookup(focus);
  switch (k) {
    case VK_RIGHT:
    case VK_DOWN:
    case VK_LEFT:
    case VK_UP:
      // A character event carries a UTF-16 unit: "%", "&", "'" and "(" share
      // these numbers and are text, not arrows.
      if (event.code == L_WEVENT_CHAR) break;
      if (AskWidgetBool(focused, L_WKEY_GET_USES_ARROWS, false)) break;
      return keyDown ? MoveFocus(k == VK_RIGHT || k == VK_DOWN, true) : 1;
    case VK_TAB:
    case VK_TAB | L_KEY_SHIFT:
      if (AskWidgetBool(focused, L_WKEY_GET_USES_TAB, false)) break;
      return keyDown ? MoveFocus(k == VK_TAB, false) : 1;
    case VK_RETURN:
      if (AskWidgetBool(focused, L_WKEY_GET_USES_ENTER, false)) break;
      if (keyDown && OnOK()) EndModal(1);
      return 1;
    case VK_ESCAPE:
      if (keyDown && OnCancel()) EndModal(2);
      return 1;
    default: break;
  }
  return LWidgetContainer::RouteKeyEvent(event);
}

int LWidgetDialogHost::MoveFocus(bool forward, bool arrowMode) {
  // Arrow keys pass a filter and stop only at arrow-navigable widgets; Tab passes none.
  const LWidgetHandle next = FindNextFocusable(this, focus, forward, !arrowMode,
                                               arrowMode ? &IsArrowNavigable : nullptr);
  LWidget* focused = registry->Lookup(focus);
  if (!next) {
    // With nowhere to go, the first such key press still reveals the focus cue on the current
    // widget.
    if (!focusCueShown && ShowsFocusCue(focused)) {
      focusCueShown = 1;
      focused->Invalidate();
    }
    return 0;
  }
  LWidget* candidate = registry->Lookup(next);
  if (ShowsFocusCue(candidate)) focusCueShown = 1;
  SetFocus(next, true);
  // LWidgetEdit answers this by selecting its whole text, so typing after Tab replaces it.
  SendWidgetMessage(L_WKEY_FOCUSED_BY_KEYBOARD, candidate, 0);
  return 1;
}

bool LWidgetDialogHost::RunModal(HWND parent, int cx, int cy) {
  if (dialog_ && dialog_->Window()) return false;
  delete dialog_;
  dialog_ = new (std::nothrow) LWidgetDialog(this);
  if (!dialog_) return false;
  // Preset to the cancel result, so a loop that ends without EndModal makes RunModal return false.
  result_ = 2;
  RunDialogOwnLoop(dialog_, parent, cx, cy);
  return result_ == 1;
}

// ---------------------------------------------------------------------------
// The dialog

void LWidgetDialog::OnInitDialog() {
  CentreOnParent();
  CreateChildControl(this, kCustomWindowClass, L"", 1, WS_CHILD | WS_VISIBLE, 0);
  host_->AttachToDialog(this);
  COLORREF back = L_WIDGET_DIALOG_BACK;
  // The colour goes as a pointer to a local, so it is valid only until this function returns.
  SendWidgetMessage(L_WKEY_SET_BACK_COLOUR, host_, reinterpret_cast<intptr_t>(&back));
  FitControl();
}

void LWidgetDialog::OnDestroy() { host_->Detach(); }

bool LWidgetDialog::OnOK() { return host_->OnOK(); }

bool LWidgetDialog::OnCancel() { return host_->OnCancel(); }

void LWidgetDialog::OnHelp() { host_->OnHelp(); }

// Stores the result in the host too, so a close that starts at the dialog still reaches RunModal.
void LWidgetDialog::EndModal(INT_PTR result) {
  host_->result_ = int(result);
  LModalLoopDialog::EndModal(result);
}

INT_PTR LWidgetDialog::DialogProc(UINT message, WPARAM wParam, LPARAM lParam) {
  // A minimised window has no useful client size, so the child keeps its old one.
  if (message == WM_SIZE && wParam != SIZE_MINIMIZED) FitControl();
  return LModalLoopDialog::DialogProc(message, wParam, lParam);
}

bool LWidgetDialog::OnChar(WPARAM character) {
  LWidgetEvent event(L_WEVENT_CHAR, intptr_t(character & 0xFFFF));
  host_->HandleEvent(event);
  return true;
}

void LWidgetDialog::FitControl() {
  int width = 0, height = 0;
  if (GetClientSize(&width, &height)) SetDlgItemPosSize(this, 1, 0, 0, width, height);
}
