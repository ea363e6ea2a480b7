/*
 * Paints a bitmap over the parent's background in a child control; when the sizes differ it shows
 * a stretched copy, which the control keeps between paints and deletes at its end.
 */
#include "ui/controls/LBitmapControl.h"

#include "ui/controls/LDialogStatics.h"
#include "ui/draw/LBitmap.h"
#include "ui/draw/LGdiDrawContext.h"

LBitmapControl::~LBitmapControl() {
  if (scaled_) DeleteObject(scaled_);
}

void LBitmapControl::Paint(LGdiDrawContext* context) {
  FillWithParentBackground(context, Window());
  if (!bitmap) return;
  int w = 0, h = 0;
  if (!GetBitmapSize(bitmap, &w, &h)) return;
  HBITMAP shown = bitmap;
  if (w != width || h != height) {
    if (!scaled_ || scaledWidth_ != width || scaledHeight_ != height) {
      if (scaled_) DeleteObject(scaled_);
      scaled_ = static_cast<HBITMAP>(CopyImage(bitmap, IMAGE_BITMAP, width, height, 0));
      scaledWidth_ = width;
      scaledHeight_ = height;
    }
    shown = scaled_;
    w = width;
    h = height;
  }
  // A failed CopyImage leaves no copy, and then only the background shows.
  if (!shown) return;
  HDC source = CreateCompatibleDC(context->Dc());
  if (!source) return;
  HGDIOBJ previous = SelectObject(source, shown);
  if (transparent)
    TransparentBlt(context->Dc(), 0, 0, w, h, source, 0, 0, w, h, 0xC0C0C0);
  else
    BitBlt(context->Dc(), 0, 0, w, h, source, 0, 0, SRCCOPY);
  // The bitmap leaves the DC first, since it could not be deleted while still selected there.
  SelectObject(source, previous);
  DeleteDC(source);
}
