// The system-command hook that a custom child window puts on its parent when
// it is made: it lets every system command through, restore included, so the
// parent's default processing always runs.
#pragma once

#include "ui/window/LWindow.h"

// The control id of the child window that adds the hook.
constexpr int L_RESTORE_HOOK_CHILD_ID = 9599;

// A WM_SYSCOMMAND hook: answers 0 (not handled) for every command.
INT_PTR OnRestoreCommandHook(LWindow* window, const LMessageParams* params, INT_PTR* user);
// Adds the hook to the parent's list once; false when out of memory.
bool AddRestoreCommandHook(LWindow* parent);
