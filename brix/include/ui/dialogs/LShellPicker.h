// The shell's item picker. Not built yet: until it is, collecting the
// selected items' paths finds none and answers false ("not available").
#pragma once

#include <windows.h>

struct IShellItemArray;
class LCancelCheck;
class LStringArray;

// Adds the file-system path of every selected item to paths, polling the
// cancel check between items. False when nothing could be collected.
bool CollectSelectedItemPaths(IShellItemArray* items, LCancelCheck* cancel, LStringArray* paths);
