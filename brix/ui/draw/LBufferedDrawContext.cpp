/*
 * Provides off-screen drawing for a target context: painting goes to a memory bitmap and reaches
 * the target in one copy, which avoids flicker. Both classes build the buffer in the constructor,
 * copy it in Flush and free it in Release, and differ in that one also manages a GDI+ graphics.
 * Flush works once, because it releases the buffer; without it the drawing is discarded. The
 * target must outlive the buffer.
 */
#include "ui/draw/LBufferedDrawContext.h"

namespace {

// A memory DC and a bitmap as large as the target's paint rectangle reaches,
// selected into it; the DC and bitmap stay null when they cannot be made.
void MakeBuffer(LGdiDrawContext* self, LGdiDrawContext* target, HBITMAP* bitmap, HGDIOBJ* previous) {
  self->Paint() = target->Paint();
  HDC dc = CreateCompatibleDC(target->Dc());
  if (!dc) return;
  // Sizing by right and bottom lets the buffer use the target's own coordinates. A paint rectangle
  // from (10, 20) to (110, 70) needs a 110 by 70 bitmap, of which CopyPaintRect copies 100 by 50.
  const RECT& paint = target->PaintRect();
  *bitmap = CreateCompatibleBitmap(target->Dc(), paint.right, paint.bottom);
  if (*bitmap) *previous = SelectObject(dc, *bitmap);
  SetBkMode(dc, TRANSPARENT);
  self->SetDc(dc);
}

void ReleaseBuffer(LGdiDrawContext* self, HBITMAP* bitmap, HGDIOBJ* previous) {
  if (HDC dc = self->Dc()) {
    // A bitmap cannot be deleted while selected, so the DC gets its original one back. The stock
    // pen and brush likewise push out those that drawing left selected.
    if (*previous) SelectObject(dc, *previous);
    SelectObject(dc, GetStockObject(NULL_PEN));
    SelectObject(dc, GetStockObject(NULL_BRUSH));
    DeleteDC(dc);
    self->SetDc(nullptr);
  }
  if (*bitmap) DeleteObject(*bitmap);
  *bitmap = nullptr;
  *previous = nullptr;
}

bool CopyPaintRect(LGdiDrawContext* self, LGdiDrawContext* target, HBITMAP bitmap) {
  if (!self->Dc() || !bitmap) return false;
  const RECT& r = self->PaintRect();
  return BitBlt(target->Dc(), r.left, r.top, r.right - r.left, r.bottom - r.top, self->Dc(), r.left, r.top, SRCCOPY) !=
         0;
}

}  // namespace

LBufferedDrawContext::LBufferedDrawContext(LDrawContext* target) : target_(target) {
  MakeBuffer(this, target, &bitmap_, &previous_);
}

LBufferedDrawContext::~LBufferedDrawContext() { Release(); }

void LBufferedDrawContext::GetSize(int* width, int* height) { target_->GetSize(width, height); }

bool LBufferedDrawContext::Flush() {
  // GDI+ may hold drawing back until its graphics goes.
  ReleaseGdiplus();
  const bool copied = CopyPaintRect(this, target_, bitmap_);
  Release();
  return copied;
}

void LBufferedDrawContext::Release() {
  // The GDI+ graphics draws on this DC, so it has to go before the DC is deleted.
  if (dc_) ReleaseGdiplus();
  ReleaseBuffer(this, &bitmap_, &previous_);
}

LBufferedGdiDrawContext::LBufferedGdiDrawContext(LGdiDrawContext* target) : target_(target) {
  MakeBuffer(this, target, &bitmap_, &previous_);
}

LBufferedGdiDrawContext::~LBufferedGdiDrawContext() { Release(); }

void LBufferedGdiDrawContext::GetSize(int* width, int* height) { target_->GetSize(width, height); }

bool LBufferedGdiDrawContext::Flush() {
  const bool copied = CopyPaintRect(this, target_, bitmap_);
  Release();
  return copied;
}

void LBufferedGdiDrawContext::Release() { ReleaseBuffer(this, &bitmap_, &previous_); }
