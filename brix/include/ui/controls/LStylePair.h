// A window style together with its extended style, as the control factories
// and the static themer take them.
#pragma once

#include <windows.h>

struct LStylePair {
  DWORD style;
  DWORD exStyle;
};
