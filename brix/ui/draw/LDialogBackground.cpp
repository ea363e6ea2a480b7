/*
 * Paints a dialog's background from a cached pattern brush and hands the same brush to its
 * controls, so that they appear to lie on one continuous picture. AttachPatternBackground hooks
 * the erase and colour messages and passes the painter's address as the hooks' user value. The
 * erase handler draws the chosen fill into a bitmap and makes the brush from it when none is
 * cached or the client size has changed. OnCtlColor returns whatever brush is cached at that
 * moment and builds none itself.
 */
#include "ui/draw/LDialogBackground.h"

#include "ui/draw/LBitmap.h"
#include "ui/draw/LGdiDraw.h"
#include "ui/draw/LGdiDrawContext.h"
#include "ui/theme/LCaptionToolbar.h"

#include <initializer_list>

namespace {

void FillWithColour(HDC dc, const RECT& rect, COLORREF colour) {
  if (HBRUSH solid = CreateSolidBrush(colour)) {
    FillRect(dc, &rect, solid);
    DeleteObject(solid);
  }
}

// user[0] is the address registered by AttachPatternBackground, so the painter has to outlive the
// hooks.
LDialogBackground* PainterOf(const INT_PTR* user) { return reinterpret_cast<LDialogBackground*>(user[0]); }

}  // namespace

void LDialogBackground::PaintBackground(LWindow* target, HDC dc, const RECT& rect) {
  HWND window = target ? target->Window() : nullptr;
  switch (fillKind) {
    case L_BACKGROUND_SOLID: FillWithColour(dc, rect, colour1); break;
    case L_BACKGROUND_BRUSH:
      if (brush && brush->Handle()) FillRect(dc, &rect, brush->Handle());
      break;
    case L_BACKGROUND_PICTURE:
      if (picture && picture->Handle()) DrawBitmapToRect(dc, picture->Handle(), rect);
      break;
    case L_BACKGROUND_GRADIENT_H: GradientFillClientH(window, dc, colour1, colour2); break;
    case L_BACKGROUND_GRADIENT_V: GradientFillClientV(window, dc, colour1, colour2); break;
    case L_BACKGROUND_PARENT_STATIC: {
      HWND parent = window ? GetParent(window) : nullptr;
      auto parentBrush = reinterpret_cast<HBRUSH>(
          parent
              ? SendMessageW(parent, WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(window))
              : 0);
      // The brush is the parent's answer and stays the parent's, so it is not deleted here.
      if (parentBrush) FillRect(dc, &rect, parentBrush);
      break;
    }
    default: break;
  }
}

void LDialogBackground::PaintWithOverlay(LWindow* target, HDC dc, const RECT& rect) {
  // The qualified name picks this class's own fill, so an override of PaintBackground could call
  // PaintWithOverlay without recursing.
  LDialogBackground::PaintBackground(target, dc, rect);
  LGdiDrawContext context;
  context.SetDc(dc);
  context.SetPaintRect(rect);
  SetBkMode(dc, TRANSPARENT);
  DrawOverlay(&context);
  context.SetDc(nullptr);
}

void LDialogBackground::Detach(LWindow* target) {
  if (target) DeleteMessageHooks(target->Hooks());
  dialog = nullptr;
}

void LDialogBackground::Refresh() {
  // Dropping the brush forces a rebuild at the next erase even though the size is unchanged.
  pattern.Replace(nullptr);
  if (dialog && dialog->Window()) InvalidateRect(dialog->Window(), nullptr, TRUE);
}

INT_PTR LDialogBackground::OnEraseBackground(LWindow* target, const LMessageParams* params, INT_PTR* user) {
  LDialogBackground* painter = PainterOf(user);
  HDC dc = reinterpret_cast<HDC>(params->wParam);
  if (painter->fillKind == L_BACKGROUND_TRANSPARENT) {
    SelectObject(dc, GetStockObject(NULL_BRUSH));
    return 1;
  }
  RECT client = {0, 0, 0, 0};
  GetClientRect(target->Window(), &client);
  RECT area = client;
  // The bitmap covers the whole client area but is painted from below the toolbar, so pattern and
  // client coordinates agree. With a 28 pixel toolbar in a 400 x 300 client, rows 28 to 299 are
  // painted and need no offset.
  area.top += GetCaptionToolbarHeight(target);
  const int clientWidth = client.right - client.left, clientHeight = client.bottom - client.top;
  if (!painter->pattern.Get() || painter->width != clientWidth || painter->height != clientHeight) {
    HDC memory = CreateCompatibleDC(dc);
    HBITMAP bitmap = memory ? CreateCompatibleBitmap(dc, clientWidth, clientHeight) : nullptr;
    if (bitmap) {
      HGDIOBJ previous = SelectObject(memory, bitmap);
      painter->PaintBackground(target, memory, area);
      // The bitmap has to leave the memory DC before it can be deleted.
      SelectObject(memory, previous);
      // On failure the earlier brush and size stay, so a later erase tries again.
      if (HBRUSH made = CreatePatternBrush(bitmap)) {
        painter->pattern.Replace(made);
        painter->width = clientWidth;
        painter->height = clientHeight;
      }
      DeleteObject(bitmap);
    }
    if (memory) DeleteDC(memory);
  }
  if (painter->pattern.Get()) FillRect(dc, &area, static_cast<HBRUSH>(painter->pattern.Get()));
  return 1;
}

INT_PTR LDialogBackground::OnCtlColor(LWindow* target, const LMessageParams* params, INT_PTR* user) {
  LDialogBackground* painter = PainterOf(user);
  HDC dc = reinterpret_cast<HDC>(params->wParam);
  HWND control = reinterpret_cast<HWND>(params->lParam);
  SetBkMode(dc, TRANSPARENT);
  POINT corner = {0, 0};
  if (control && target->Window()) MapWindowPoints(control, target->Window(), &corner, 1);
  // Shifts the pattern to dialog coordinates: for a control at (30, 40) the origin becomes (-30,
  // -40), and the control's first pixel shows pattern pixel (30, 40).
  SetBrushOrgEx(dc, -corner.x, -corner.y, nullptr);
  return reinterpret_cast<INT_PTR>(painter->pattern.Get());
}

bool AttachPatternBackground(LDialogBackground* painter, LWindow* dialog) {
  const auto user = reinterpret_cast<INT_PTR>(painter);
  MessageHook** hooks = dialog->Hooks();
  bool ok = AddMessageHandler(hooks, WM_ERASEBKGND, &LDialogBackground::OnEraseBackground, user) != nullptr;
  // The call stands before "&& ok", so the remaining messages are still hooked after one has
  // failed.
  for (UINT message : {WM_CTLCOLORSTATIC, WM_CTLCOLORDLG, WM_CTLCOLORBTN})
    ok = AddMessageHandler(hooks, message, &LDialogBackground::OnCtlColor, user) != nullptr && ok;
  painter->dialog = dialog;
  return ok;
}
