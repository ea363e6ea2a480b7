// The message that asks the object commands' host window to write what its
// composition holds and close (ObjectCommandsHost.cpp, ObjectClipboard.cpp).
#pragma once

#include <windows.h>

constexpr UINT kObjectCommandsHostFinish = WM_APP + 0x1F0;
