// Temporary bodies of main-window members whose owners' definitions have not
// reached this branch; the integrator deletes this file when they arrive.
#include "ANMainWindow.h"

#include "gen/LLog.h"

bool ANMainWindow::CheckSaveSpace(bool, bool) {
  LogText(L"CheckSaveSpace: not available yet");
  return false;
}

void ANMainWindow::UntitledProjectName(wchar_t* name, int count) {
  LogText(L"UntitledProjectName: not available yet");
  if (count > 0) name[0] = 0;
}
