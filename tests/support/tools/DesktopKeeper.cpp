// Holds Wine's desktop on the test display for a whole test run.
//
// Wine starts its desktop process on the display of the first program that
// makes a window and ends it when the last such program has gone. Some checks
// show their windows on a private display of their own; were one of them the
// first to make a window, the desktop would live on that display, die with it,
// and take the windows of every test running beside it along. This program
// makes one hidden window on the test display before the tests start and
// keeps it until the run ends (the wineserver is stopped then), so the desktop
// stays where the tests are.
//
// Usage: desktop_keeper <ready file>: the file is made once the window exists.
#include <windows.h>

int wmain(int argc, wchar_t** argv) {
  const HWND window = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr,
                                      GetModuleHandleW(nullptr), nullptr);
  if (!window) return 1;
  if (argc > 1) {
    const HANDLE ready = CreateFileW(argv[1], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (ready == INVALID_HANDLE_VALUE) return 2;
    CloseHandle(ready);
  }
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) DispatchMessageW(&message);
  return 0;
}
