// What stands in front of the timeline's rows during playback: one window
// that paints all object header bands in a single pass and the moving
// current-time line, so that playback repaints one window per frame instead
// of every row.
#pragma once

#include <windows.h>

#include "ui/draw/LCustomWindow.h"

class ANComposition;
class LTimeRuler;

class ANTimelinePlaybackOverlay : public LBufferedCustomWindowGdi {
 public:
  void Bind(LTimeRuler* ruler, COLORREF cursorColour) {
    ruler_ = ruler;
    cursorColour_ = cursorColour;
  }
  void SetComposition(ANComposition* composition) { composition_ = composition; }
  void SetOffset(int offset) { offset_ = offset < 0 ? 0 : offset; }
  void DrawBuffered(LGdiDrawContext* context) override;
  // The x of the current-time line; -1 when it lies outside the tracks.
  int CursorLineX() const;

 private:
  LTimeRuler* ruler_ = nullptr;
  ANComposition* composition_ = nullptr;
  COLORREF cursorColour_ = RGB(237, 59, 31);
  int offset_ = 0;
};

// The fill and border colours of an object type's bar.
void PlaybackBarColours(int32_t type, COLORREF* fill, COLORREF* border);
