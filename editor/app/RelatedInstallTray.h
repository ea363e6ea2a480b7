// The background run "-installrelated %x" that setup starts after the
// installation when the user chose optional programs: an icon in the
// notification area while the worker "RlIn" installs the chosen rows of
// product/LOptionalPrograms.h quietly, then, once the user clicks the
// balloon or the icon's menu item (or after the last reminder), the dialog
// "Optional Programs and Extras" that launches them.
#pragma once

#include <windows.h>

#include <cstdint>

// The reminders' waits in turn: the balloon is shown after each, at most
// five times; after the last the dialog comes by itself. False past the
// last.
bool RelatedReminderWait(int shown, DWORD* ms);

// The whole run for the mask (bit i for row i): 0 once the tray has ended,
// also when there is nothing to install; 1 when the tray could not be made.
int RunRelatedInstallTray(uint32_t mask);
