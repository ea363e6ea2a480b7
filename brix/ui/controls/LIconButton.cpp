#include "ui/controls/LIconButton.h"

INT_PTR DrawIconButtonItem(LWindow* window, const LMessageParams* params, INT_PTR* user) {
  (void)window, (void)params, (void)user;
  return 0;
}

bool AddDrawItemHandler(LWindow* dialog, INT_PTR value) {
  return AddMessageHandlerData(dialog->Hooks(), WM_DRAWITEM, DrawIconButtonItem, value) != nullptr;
}

bool AttachDrawItemHandler(LWindow* dialog, UINT controlId, void* button) {
  if (!AddMessageHandler(dialog->Hooks(), WM_DRAWITEM, DrawIconButtonItem, reinterpret_cast<INT_PTR>(button),
                         INT_PTR(controlId)))
    return false;
  HWND control = dialog->Window() ? GetDlgItem(dialog->Window(), int(controlId)) : nullptr;
  if (control)
    SetWindowLongPtrW(control, GWLP_USERDATA, GetWindowLongPtrW(control, GWLP_USERDATA) | L_ICON_BUTTON_MARK);
  return true;
}
