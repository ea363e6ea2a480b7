/*
 * Paints a bordered rectangle in one stored colour; releasing the left button over it runs a modal
 * picker that starts from that colour, and an accepted choice is stored and repainted.
 */
#include "ui/controls/LColourSwatch.h"

#include "ui/dialogs/LColourPicker.h"
#include "ui/draw/LGdiDrawContext.h"
#include "ui/window/LWindow.h"

void LColourSwatch::SetColour(COLORREF colour) {
  colour_ = colour;
  InvalidateWindow(this);
}

void LColourSwatch::Draw(LGdiDrawContext* context) {
  HDC dc = context->Dc();
  if (!dc) return;
  HBRUSH fill = CreateSolidBrush(colour_);
  HPEN pen = CreatePen(PS_SOLID, 1, RGB(128, 128, 128));
  HGDIOBJ oldBrush = SelectObject(dc, fill), oldPen = SelectObject(dc, pen);
  Rectangle(dc, 0, 0, width, height);
  // The old objects go back first, since a brush or pen must not be deleted while a device context
  // still has it selected.
  SelectObject(dc, oldBrush);
  SelectObject(dc, oldPen);
  DeleteObject(fill);
  DeleteObject(pen);
}

void LColourSwatch::OnLButtonUp(int, int) {
  LColourPickerDialog picker(colour_);
  if (picker.RunModal(Window())) SetColour(picker.NewColour());
}
