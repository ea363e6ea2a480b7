/*
 * Small Win32 helpers that repaint or notify windows and swap objects held in a variable. The
 * Replace functions share one rule: the holder owns its object, the old one is released unless it
 * is the very object being stored, and the new one is taken over without adding a reference.
 * Passing null therefore just empties the holder.
 */
#include "gen/LWindowHelpers.h"

namespace {
// Child windows report to their parents with WM_APP + 200 + code.
constexpr UINT kChildReportBase = WM_APP + 200;
constexpr UINT kPropertyPasteFinished = 5006;

const CLSID kFilterMapperClass = {0x4657278A, 0x411B, 0x11D2, {0x83, 0x9A, 0x00, 0xC0, 0x4F, 0xD9, 0x18, 0xD0}};
const IID kFilterMapperInterface = {0x4657278B, 0x411B, 0x11D2, {0x83, 0x9A, 0x00, 0xC0, 0x4F, 0xD9, 0x18, 0xD0}};
}  // namespace

void InvalidateArea(HWND window, int top, int left, int width, int height) {
  // The right and bottom edges are exclusive, as in all Win32 rectangles: left 10 and width 5
  // cover columns 10 to 14.
  RECT area = {left, top, left + width, top + height};
  InvalidateRect(window, &area, FALSE);
}

bool IsWindowEnabledStrict(HWND window) { return IsWindowEnabled(window) == 1; }

void PostChildChanged(HWND window) {
  PostMessageW(GetParent(window), kChildReportBase + kPropertyPasteFinished, 0, 0);
}

void ReplaceWindow(HWND* holder, HWND window) {
  if (*holder && *holder != window) DestroyWindow(*holder);
  *holder = window;
}

void ReplaceGdiObject(HGDIOBJ* holder, HGDIOBJ object) {
  if (*holder && *holder != object) DeleteObject(*holder);
  *holder = object;
}

void ReplaceComObject(IUnknown** holder, IUnknown* object) {
  if (*holder && *holder != object) (*holder)->Release();
  *holder = object;
}

void ReplaceGdiplusFont(Gdiplus::GpFont** holder, Gdiplus::GpFont* font) {
  if (*holder && *holder != font) Gdiplus::DllExports::GdipDeleteFont(*holder);
  *holder = font;
}

bool CreateDirectShowFilterMapper(IUnknown** holder) {
  // Emptied first, so that after a failure the caller holds null and not the previous mapper.
  ReplaceComObject(holder, nullptr);
  void* created = nullptr;
  if (FAILED(CoCreateInstance(kFilterMapperClass, nullptr, CLSCTX_INPROC_SERVER, kFilterMapperInterface,
                              &created)))
    return false;
  *holder = static_cast<IUnknown*>(created);
  return *holder != nullptr;
}
