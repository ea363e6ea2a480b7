/*
 * Small helpers for dialogs: tooltips tied to a control, a value held within scaled limits, a flag
 * mirrored into a menu, and a custom child window that starts hidden.
 */
#include "ui/controls/LControlRoutines.h"

#include "gen/LNumbers.h"
#include "ui/controls/LDialogControls.h"
#include "ui/controls/LPopupMenu.h"
#include "ui/controls/LTooltips.h"
#include "ui/draw/LCustomWindow.h"

bool UpdateItemTooltip(LTooltipItem* item, const wchar_t* text) {
  if (!item->window) return false;
  return DlgUpdateTooltipWithShortcut(item->window, item->window->TooltipSlot(), item->controlId, text, nullptr, 0);
}

bool RegisterItemTooltip(LTooltipItem* item) {
  if (!item->window || !item->controlId) return false;
  return DlgAddItemTooltip(item->window, item->window->TooltipSlot(), item->controlId,
                           item->tooltip.IsEmpty() ? L"" : item->tooltip.Text());
}

void SetClampedScaledValue(LScaledValue* control, int value) {
  const int s = control->scale;
  // With scale 200 and factors 0.5 and 2 the limits are 100 and 400, fractions being cut off. A
  // scale of zero means no limits.
  if (s != 0) value = ClampInt(value, int(s * control->lowFactor), int(s * control->highFactor));
  control->value = value;
}

void SetMenuItemPairState(bool* state, bool value, LPopupMenu* owner) {
  *state = value;
  if (owner) owner->EnableItem(value ? L_COMMAND_PAIR_ON : L_COMMAND_PAIR_OFF, true);
}

HWND CreateCustomChild(LWindow* owner, LCustomWindowBase* object, LMessageCallback sysCommand, INT_PTR user) {
  HWND child = CreateChildControl(owner, kCustomWindowClass, L"", L_CUSTOM_CHILD_ID, WS_CHILD | WS_VISIBLE, 0);
  if (!child) return nullptr;
  // Attach is given only the owner and the id, so the child must exist by now. A failed creation
  // returns earlier and leaves the object and the owner's handlers untouched.
  object->Attach(owner, L_CUSTOM_CHILD_ID);
  DlgShowItem(owner, L_CUSTOM_CHILD_ID, false);
  DlgAddEmptyTooltip(owner, owner->TooltipSlot(), L_CUSTOM_CHILD_ID);
  AddMessageHandlerData(owner->Hooks(), WM_SYSCOMMAND, sysCommand, user);
  return child;
}
