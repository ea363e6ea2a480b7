// The source end of a real OLE drag of footage, for a script that moves the
// mouse with xdotool, as the media bin drags its files:
//
//   footage_drag X Y PATH...
//     A window "Kestrova footage source" at X,Y (160 x 120); a left button
//     press drags the paths as records of 260 UTF-16 units under the
//     footage clipboard format (move only, with a drag image). Prints
//     "ready", then "dragged RESULT EFFECT" and ends (or after a minute).
#include <windows.h>
#include <ole2.h>

#include <cstdio>
#include <cstring>
#include <cwchar>
#include <vector>

#include "canvas/ANCompositionView.h"
#include "image/LImage.h"
#include "ui/window/LOleDragDrop.h"

namespace {

bool g_done = false;
std::vector<uint8_t> g_block;

void StartDrag() {
  LImage image;
  image.Allocate(0, 32, 24);
  if (uint8_t* bits = image.GetBits()) memset(bits, 0x80, size_t(image.stride0) * 24);
  LDragSource source;
  const UINT format = RegisterClipboardFormatW(kFootageClipboardFormat);
  if (!source.DoDrag(format, g_block.data(), g_block.size(), &image)) printf("nodrag\n");
  const HRESULT result = source.LastDragResult();
  printf("dragged %s %lu\n", result == DRAGDROP_S_DROP ? "drop" : result == DRAGDROP_S_CANCEL ? "cancel" : "error",
         source.LastDragEffect());
  fflush(stdout);
  g_done = true;
}

LRESULT CALLBACK SourceProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_LBUTTONDOWN) {
    StartDrag();
    return 0;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 4) return 2;
  OleInitialize(nullptr);
  for (int i = 3; i < argc; ++i) {
    wchar_t record[260] = {};
    wcsncpy(record, argv[i], 259);
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(record);
    g_block.insert(g_block.end(), bytes, bytes + sizeof record);
  }
  WNDCLASSW windowClass = {};
  windowClass.lpfnWndProc = SourceProc;
  windowClass.hInstance = GetModuleHandleW(nullptr);
  windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  windowClass.lpszClassName = L"KestrovaFootageSource";
  RegisterClassW(&windowClass);
  HWND window = CreateWindowExW(WS_EX_TOPMOST, L"KestrovaFootageSource", L"Kestrova footage source",
                                WS_POPUP | WS_BORDER | WS_VISIBLE, _wtoi(argv[1]), _wtoi(argv[2]), 160, 120, nullptr,
                                nullptr, windowClass.hInstance, nullptr);
  UpdateWindow(window);
  printf("ready\n");
  fflush(stdout);
  SetTimer(window, 1, 60000, nullptr);
  MSG message;
  while (!g_done && GetMessageW(&message, nullptr, 0, 0) > 0) {
    if (message.message == WM_TIMER && message.hwnd == window) break;
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  OleUninitialize();
  return g_done ? 0 : 1;
}
