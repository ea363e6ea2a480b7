/*
 * Paints a small area in one of several states and passes clicks on to an owner. The setters store
 * a value and invalidate the window; Draw then picks what to show in a fixed order: disabled
 * first, then no colour, gradient and plain colour. Setting a colour does not leave gradient mode,
 * and nothing here turns that mode off again, so a swatch given a gradient keeps drawing it.
 */
#include "panels/ANColorSwatch.h"

#include <algorithm>

#include "ui/draw/LGdiDrawContext.h"

#include <objidl.h>
#include <gdiplus.h>

int SwatchCheckerCell(int width, int height) { return std::max(std::max(width / 50, height / 50), 2); }

COLORREF SwatchCheckerColour(int x, int y, int cell) {
  const bool light = ((x / cell) & 1) == ((y / cell) & 1);
  return light ? RGB(220, 220, 220) : RGB(175, 175, 175);
}

void ANColorSwatch::SetColour(COLORREF colour) {
  colour_ = colour;
  InvalidateWindow(this);
}

void ANColorSwatch::SetGradient(const ANGradient& gradient) {
  gradient_.Assign(gradient);
  gradientMode_ = true;
  InvalidateWindow(this);
}

void ANColorSwatch::SetStops(const ANGradient& stops) {
  // The old stops go before the new ones are read, so stops must not be this swatch's own
  // gradient. Its type and direction are kept.
  gradient_.ClearStops();
  for (const ANGradientColorStop* s = stops.stops; s; s = s->next) gradient_.AppendStop(s->color, s->position);
  gradientMode_ = true;
  InvalidateWindow(this);
}

void ANColorSwatch::SetNoColour(bool on) {
  noColour_ = on;
  InvalidateWindow(this);
}

void ANColorSwatch::SetEnabled(bool enabled) {
  enabled_ = enabled;
  if (Window()) EnableWindow(Window(), enabled);
  InvalidateWindow(this);
}

void ANColorSwatch::Draw(LGdiDrawContext* context) {
  HDC dc = context->Dc();
  if (!dc || width <= 0 || height <= 0) return;
  if (!enabled_) {
    context->FillRectGdi(GetSysColor(COLOR_BTNFACE), 0, 0, width, height);
  } else if (noColour_) {
    const int cell = SwatchCheckerCell(width, height);
    for (int y = 0; y < height; y += cell)
      for (int x = 0; x < width; x += cell)
        context->FillRectGdi(SwatchCheckerColour(x, y, cell), x, y, std::min(cell, width - x),
                             std::min(cell, height - y));
  } else if (gradientMode_) {
    Gdiplus::Brush* brush = nullptr;
    // The brush spans the whole swatch and has to be deleted here; when none comes back the area
    // is filled black.
    gradient_.GetBrush(&brush, 255, 0, 0, float(width), float(height));
    if (brush) {
      Gdiplus::Graphics graphics(dc);
      graphics.FillRectangle(brush, 0, 0, width, height);
      delete brush;
    } else {
      context->FillRectGdi(RGB(0, 0, 0), 0, 0, width, height);
    }
  } else {
    context->FillRectGdi(colour_, 0, 0, width, height);
  }
  HBRUSH frame = CreateSolidBrush(frame_);
  RECT all = {0, 0, width, height};
  FrameRect(dc, &all, frame);
  DeleteObject(frame);
}

void ANColorSwatch::OnMouseMove(int, int) {
  if (clickable_ && enabled_) SetCursor(LoadCursorW(nullptr, IDC_HAND));
}

void ANColorSwatch::OnLButtonUp(int x, int y) {
  // The right and bottom edges are outside: at width 30 the last column that counts is 29.
  if (!enabled_ || x < 0 || y < 0 || x >= width || y >= height) return;
  if (owner_) owner_->OnSwatchClick(this);
}
