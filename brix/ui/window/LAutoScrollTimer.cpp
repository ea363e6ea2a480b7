/*
 * Repeats an owner's scroll step through a window timer that is killed and set anew for each step.
 * The record's address is the timer id, so the record must stay alive while a timer is pending.
 */
#include "ui/window/LAutoScrollTimer.h"

void ArmAutoScrollTimer(LAutoScrollTimer* record, LAutoScrollOwner* owner, HWND window) {
  if (!record) return;
  if (record->window) KillTimer(record->window, UINT_PTR(record));
  record->owner = owner;
  record->window = window;
  if (window && owner) SetTimer(window, UINT_PTR(record), L_AUTO_SCROLL_INTERVAL_MS, OnAutoScrollTimer);
}

void StopAutoScrollTimer(LAutoScrollTimer* record) {
  if (!record) return;
  if (record->window) KillTimer(record->window, UINT_PTR(record));
  record->owner = nullptr;
}

void CALLBACK OnAutoScrollTimer(HWND window, UINT, UINT_PTR id, DWORD) {
  auto* record = reinterpret_cast<LAutoScrollTimer*>(id);
  KillTimer(window, id);
  LAutoScrollOwner* owner = record->owner;
  // A null owner means stopped: StopAutoScrollTimer clears it, and the check after the step sees
  // that and does not rearm.
  if (!owner) return;
  owner->AutoScrollStep();
  // The step may have stopped the scrolling (or armed it anew).
  if (record->owner == owner) ArmAutoScrollTimer(record, owner, record->window);
}
