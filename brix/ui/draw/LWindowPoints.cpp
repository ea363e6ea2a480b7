#include "ui/draw/LWindowPoints.h"

#include <cstdint>
#include <cwchar>

bool IsWindowClass(HWND window, const wchar_t* className) {
  wchar_t name[260];
  if (!className || GetClassNameW(window, name, 260) <= 0) return false;
  return _wcsicmp(name, className) == 0;
}

bool GetCursorScreenPos(POINT* point) {
  CURSORINFO info = {};
  info.cbSize = sizeof(info);
  if (!GetCursorInfo(&info)) return false;
  *point = info.ptScreenPos;
  return true;
}

bool IsWithinDistance(POINT a, POINT b, int distance) {
  // Differences of 32-bit coordinates need 33 bits and their squares 64; the
  // sum is compared by subtraction so that it never overflows.
  const auto square = [](int64_t v) { return uint64_t(v < 0 ? -v : v) * uint64_t(v < 0 ? -v : v); };
  const uint64_t dx2 = square(int64_t(a.x) - b.x);
  const uint64_t dy2 = square(int64_t(a.y) - b.y);
  const uint64_t limit = square(distance);
  return dx2 < limit && dy2 < limit - dx2;
}
