#include "ANWelcomeDialog.h"

int RunWelcomeDialog(HWND, wchar_t* path260) {
  if (path260) path260[0] = 0;
  return kWelcomeNone;
}
