#include "ui/theme/LThemedScrollBar.h"

namespace {

constexpr COLORREF kTrack = RGB(0x40, 0x40, 0x40);
constexpr COLORREF kFrame = RGB(0x20, 0x20, 0x20);
constexpr COLORREF kThumb = RGB(0x64, 0x64, 0x64);

void FillColour(HDC dc, const RECT& r, COLORREF colour) {
  const HBRUSH brush = CreateSolidBrush(colour);
  FillRect(dc, &r, brush);
  DeleteObject(brush);
}

// The arrow glyph of that resource id, 16 x 16, centred in the box; nothing
// when the program carries no such icon.
void DrawGlyph(HDC dc, int id, const RECT& box) {
  const HICON icon = static_cast<HICON>(
      LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(id), IMAGE_ICON, 16, 16, LR_DEFAULTCOLOR));
  if (!icon) return;
  DrawIconEx(dc, (box.left + box.right - 16) / 2, (box.top + box.bottom - 16) / 2, icon, 16, 16, 0, nullptr, DI_NORMAL);
  DestroyIcon(icon);
}

}  // namespace

INT_PTR DrawThemedWindowScrollBar(LWindow* window, const LMessageParams* params, INT_PTR* user) {
  (void)window;
  const DRAWITEMSTRUCT* item = reinterpret_cast<const DRAWITEMSTRUCT*>(params->lParam);
  if (!item || INT_PTR(item->CtlID) != user[0]) return 0;
  const HDC dc = item->hDC;
  const RECT r = item->rcItem;
  SetBkMode(dc, OPAQUE);
  FillColour(dc, r, kTrack);
  const HBRUSH frame = CreateSolidBrush(kFrame);
  FrameRect(dc, &r, frame);
  DeleteObject(frame);

  const bool vertical = LONG(user[2]) == OBJID_VSCROLL;
  SCROLLBARINFO info = {};
  info.cbSize = sizeof info;
  if (GetScrollBarInfo(reinterpret_cast<HWND>(user[1]), LONG(user[2]), &info)) {
    const RECT thumb = vertical ? RECT{r.left + 2, r.top + info.xyThumbTop, r.right - 2, r.top + info.xyThumbBottom}
                                : RECT{r.left + info.xyThumbTop, r.top + 2, r.left + info.xyThumbBottom, r.bottom - 2};
    if (thumb.right > thumb.left && thumb.bottom > thumb.top) FillColour(dc, thumb, kThumb);
  }
  if (vertical) {
    const int arrow = GetSystemMetrics(SM_CYVSCROLL);
    DrawGlyph(dc, 312, RECT{r.left, r.top, r.right, r.top + arrow});
    DrawGlyph(dc, 311, RECT{r.left, r.bottom - arrow, r.right, r.bottom});
  } else {
    const int arrow = GetSystemMetrics(SM_CXHSCROLL);
    DrawGlyph(dc, 313, RECT{r.left, r.top, r.left + arrow, r.bottom});
    DrawGlyph(dc, 314, RECT{r.right - arrow, r.top, r.right, r.bottom});
  }
  return 1;
}
