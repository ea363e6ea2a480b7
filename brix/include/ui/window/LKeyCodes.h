// Key codes of the toolkit: the virtual-key code in the low 16 bits plus
// modifier bits, as key handlers, custom windows and shortcut tables use
// them.
#pragma once

#include <cstdint>

enum : uint32_t { L_KEY_ALT = 0x10000, L_KEY_CTRL = 0x20000, L_KEY_SHIFT = 0x40000 };
