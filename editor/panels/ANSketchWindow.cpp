#include "panels/ANSketchWindow.h"

#include "gen/LLog.h"

bool RunSketchWindow(HWND, float, LImage*) {
  LogText(L"Sketch window: not available");
  return false;
}
