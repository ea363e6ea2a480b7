// Kestrova's entry point.
#include <windows.h>

#include "AppStart.h"
#include "ProgramMain.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, LPWSTR, int) {
  // DLLs are never looked for in the current folder.
  RestrictDllSearch();
  // The log and the services come first: everything after them may use them.
  StartProgram(nullptr);
  const int result = ProgramMain(instance);
  EndProgram(result);
  return result;
}
