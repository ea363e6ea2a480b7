/*
 * Paints the timeline's object headers as plain bands, with the current-time line over them, in
 * one buffered window. DrawBuffered walks the bound composition's objects from the scroll offset
 * downwards, takes each bar's colours from PlaybackBarColours and stops at the window's bottom
 * edge. The line comes last and gets its place from CursorLineX, which uses the same track edge as
 * the bands. Without a composition the area is filled plain; without a ruler the line is left out.
 */
#include "ANTimelinePlaybackOverlay.h"

#include <cwchar>

#include "model/ANNode.h"
#include "model/ANObject.h"
#include "model/ANProject.h"
#include "ui/controls/LTimeRuler.h"
#include "ui/draw/LGdiDrawContext.h"

namespace {

void Fill(HDC dc, int left, int top, int right, int bottom, COLORREF colour) {
  RECT box = {left, top, right, bottom};
  const COLORREF old = SetBkColor(dc, colour);
  ExtTextOutW(dc, 0, 0, ETO_OPAQUE, &box, nullptr, 0, nullptr);
  SetBkColor(dc, old);
}

}  // namespace

void PlaybackBarColours(int32_t type, COLORREF* fill, COLORREF* border) {
  switch (type) {
    case AN_TYPE_OBJECT_COMPOSITION: *fill = RGB(202, 223, 102), *border = RGB(241, 255, 173); return;
    case AN_TYPE_OBJECT_IMAGE: *fill = RGB(195, 135, 35), *border = RGB(237, 202, 140); return;
    case AN_TYPE_OBJECT_VIDEO: *fill = RGB(96, 154, 173), *border = RGB(121, 181, 201); return;
    case AN_TYPE_OBJECT_SHAPE: *fill = RGB(81, 164, 78), *border = RGB(96, 184, 93); return;
    case AN_TYPE_OBJECT_TEXT: *fill = RGB(157, 60, 60), *border = RGB(195, 105, 105); return;
    case AN_TYPE_OBJECT_SOUND: *fill = RGB(105, 110, 130), *border = RGB(123, 129, 154); return;
    default: *fill = RGB(155, 123, 158), *border = RGB(177, 148, 180); return;
  }
}

// The ruler counts from the left edge of the tracks, so that edge is added to its x. A time
// scrolled out on either side gives -1, which DrawBuffered takes as nothing to draw.
int ANTimelinePlaybackOverlay::CursorLineX() const {
  if (!ruler_) return -1;
  const int trackLeft = CharsToPixelsX(42.5f) + GetSystemMetrics(SM_CXVSCROLL);
  const int x = trackLeft + ruler_->TimeToX(ruler_->Cursor());
  if (x < trackLeft || x >= int(width)) return -1;
  return x;
}

void ANTimelinePlaybackOverlay::DrawBuffered(LGdiDrawContext* context) {
  HDC dc = context->Dc();
  if (!dc) return;
  const int w = int(width), h = int(height);
  Fill(dc, 0, 0, w, h, RGB(138, 137, 144));
  const int rowHeight = LinesToPixelsY(1.2f);
  const int trackLeft = CharsToPixelsX(42.5f) + GetSystemMetrics(SM_CXVSCROLL);
  SetBkMode(dc, TRANSPARENT);
  HGDIOBJ oldFont = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
  // Rows scrolled off the top start at a negative y and are clipped by the device context. Each
  // row takes rowHeight + 3 pixels: with a rowHeight of 20 and an offset of 30 the rows start at
  // -30, -7 and 16.
  int y = -offset_;
  if (composition_) {
    for (ANObject* o = composition_->FirstObject(); o && y < h; o = o->NextObject()) {
      Fill(dc, 0, y, w, y + rowHeight + 2, RGB(64, 64, 64));
      Fill(dc, 0, y, w, y + 1, RGB(0, 0, 0));
      COLORREF fill = 0, border = 0;
      PlaybackBarColours(o->type, &fill, &border);
      if (o->isSelected)
        Fill(dc, 0, y + 1, trackLeft + (w - trackLeft), y + rowHeight + 1, GetSysColor(COLOR_HIGHLIGHT));
      else
        Fill(dc, trackLeft, y + 2, w, y + rowHeight + 1, fill);
      Fill(dc, trackLeft, y + 2, w, y + 3, border);
      SetTextColor(dc, RGB(48, 48, 48));
      const int n = int(wcslen(o->name));
      RECT caption = {CharsToPixelsX(2.3f) + 1, y + 4, trackLeft, y + rowHeight + 4};
      DrawTextW(dc, o->name, n, &caption, DT_LEFT | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS);
      SetTextColor(dc, RGB(255, 255, 255));
      OffsetRect(&caption, -1, -1);
      DrawTextW(dc, o->name, n, &caption, DT_LEFT | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS);
      y += rowHeight + 1;
      Fill(dc, 0, y, w, y + 2, RGB(0, 0, 0));
      y += 2;
    }
  }
  // When the offset has moved all rows above the window, y is still negative here, so the fill
  // starts at 0.
  if (y < h) Fill(dc, 0, std::max(y, 0), w, h, RGB(64, 64, 64));
  Fill(dc, trackLeft, 1, trackLeft + 1, h, RGB(128, 128, 128));
  SelectObject(dc, oldFont);
  const int x = CursorLineX();
  if (x >= 0) Fill(dc, x, 0, x + 1, h, cursorColour_);
}
