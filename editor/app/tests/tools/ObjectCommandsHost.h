// The messages that ask the object commands' host window to write what its
// composition holds, and to do so and close (ObjectCommandsHost.cpp,
// ObjectClipboard.cpp).
#pragma once

#include <windows.h>

constexpr UINT kObjectCommandsHostFinish = WM_APP + 0x1F0;
constexpr UINT kObjectCommandsHostList = WM_APP + 0x1F1;
constexpr UINT kObjectCommandsHostImport = WM_APP + 0x1F2;
