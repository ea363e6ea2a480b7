/*
 * Fills a separator window, or a rectangle of a caller's device context, with one grey by drawing
 * empty opaque text.
 */
#include "ANTimelineSeparator.h"

#include "ui/draw/LGdiDrawContext.h"

void ANTimelineSeparator::Paint(HDC dc, const RECT& box) {
  const COLORREF old = SetBkColor(dc, kColour);
  ExtTextOutW(dc, 0, 0, ETO_OPAQUE, &box, nullptr, 0, nullptr);
  SetBkColor(dc, old);
}

void ANTimelineSeparator::Draw(LGdiDrawContext* context) {
  if (!context->Dc()) return;
  const RECT box = {0, 0, int(width), int(height)};
  Paint(context->Dc(), box);
}
