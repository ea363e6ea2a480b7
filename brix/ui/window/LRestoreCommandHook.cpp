/*
 * Puts a WM_SYSCOMMAND handler that just returns 0 on a window's hook list, skipping windows that
 * already have it.
 */
#include "ui/window/LRestoreCommandHook.h"

INT_PTR OnRestoreCommandHook(LWindow*, const LMessageParams*, INT_PTR*) { return 0; }

bool AddRestoreCommandHook(LWindow* parent) {
  if (!parent) return false;
  if (HasMessageHandler(parent->Hooks(), WM_SYSCOMMAND, OnRestoreCommandHook, 0)) return true;
  return AddMessageHandlerData(parent->Hooks(), WM_SYSCOMMAND, OnRestoreCommandHook, 0) != nullptr;
}
