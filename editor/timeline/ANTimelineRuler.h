// The time ruler above the timeline's tracks: frame-based timecode labels
// whose step follows the zoom, the cursor and dragged bookmarks on frame
// starts, a margin past the composition's end, automatic scrolling while
// the cursor is dragged against an edge, the loop range, and its visible
// range and bookmarks saved in the project file (chunk 104).
#pragma once

#include <cstdint>
#include <vector>

#include "ANTimecode.h"
#include "ui/controls/LTimeRuler.h"

class ANTimelinePanel;
class LSdfWriter;
struct LSdfChunk;

// A label step: the largest field says its unit.
struct ANRulerLabelStep {
  ANTimecode step;
  ANTimecode minor;
};
// The label step for a span shown over a width, with one label per slot of
// slotPixels (8 average characters).
ANRulerLabelStep ChooseLabelStep(int32_t span, int width, int slotPixels, double rate);
// The step as a frame count at the rate's nominal frames per second.
int64_t LabelStepFrames(const ANTimecode& step, double rate);
// The columns [left, right) the cache marks of frames at these times take
// on a ruler: from each frame's time to the start of the next frame, at
// least one pixel, inside the usable width. Overlapping marks are joined.
struct ANCacheMark {
  int left, right;
};
std::vector<ANCacheMark> CacheMarkColumns(const LTimeRuler& ruler, const std::vector<int32_t>& times, double rate);
// The label text of a frame for a step ("%dh", "%02d:%02dm", "%ds", "%02df"...).
void FormatRulerLabel(const ANTimecode& step, const ANTimecode& at, double rate, wchar_t* text260);

class ANTimelineRuler : public LTimeRuler {
 public:
  enum : UINT { kCommandChangeDuration = 101, kCommandCurveEditor = 313, kCommandStoryboard = 317 };
  enum : UINT_PTR { kAutoScrollTimer = 2 };

  ANTimelineRuler();
  ~ANTimelineRuler() override;

  void SetPanel(ANTimelinePanel* panel) { panel_ = panel; }
  void SetFrameRate(double rate);
  double FrameRate() const { return rate_; }
  void SetCompositionDuration(int32_t ms) { duration_ = ms; }
  int32_t CompositionDuration() const { return duration_; }
  int ZoomSliderPosition() const { return zoomSlider_; }
  void SetZoomSliderPosition(int p) { zoomSlider_ = p; }

  // The cursor moved by the user: snapped (TimelineSnaps) to the bookmarks
  // and the panel's snap times within 10 pixels, then on the start of the
  // nearest frame. Without a panel it is not snapped.
  void SetCursorTime(int32_t t, bool scroll) override;
  // The cursor on the start of the nearest frame, not snapped (playback,
  // frame steps).
  void SetCursorTimeRounded(int32_t t, bool scroll);
  // Adds the cursor time and every bookmark time to a snap list (what the
  // object bars snap to).
  void CollectSnapTimes(std::vector<int32_t>* times) const;
  void SetBookmarkTime(LRulerBookmark* bookmark, int32_t t) override;
  void FormatTime(int32_t t, wchar_t* text260) const override;
  // A dragged bookmark snaps to the cursor and the panel's snap times (not
  // to the other bookmarks), then goes on a frame start.
  // Length = duration + a margin of 0.6 lines; a visible end at or past the
  // duration stays pinned to the new length.
  void UpdateLength();
  // 30 frames.
  void UpdateMinimumSpan();
  void AutoScrollStep(int32_t t);
  void StartAutoScroll(bool moveCursor);
  void StopAutoScroll();
  bool LoopRange(int32_t* start, int32_t* end) const {
    *start = loopStart_;
    *end = loopEnd_;
    return loopStart_ != loopEnd_;
  }

  // Chunk 104's children: 121 start, 122 end, one 123 per bookmark.
  bool SaveState(LSdfWriter& writer) const;
  // One child of chunk 104; false for a tag the ruler does not take.
  bool LoadStateChunk(LSdfChunk& chunk);

  void Draw(LGdiDrawContext* context) override;
  void OnLButtonDown(int x, int y) override;
  void OnLButtonUp(int x, int y) override;
  void OnMouseMove(int x, int y) override;
  void OnRButtonUp(int x, int y) override;
  void OnAutoScrollTimer();

 private:
  void PaintLabels(HDC dc);
  // Green marks on the bottom row under the frames held in the preview
  // cache, for cached playback.
  void PaintCachedFrames(HDC dc);

  int zoomSlider_ = 0;
  ANTimelinePanel* panel_ = nullptr;
  double rate_ = 30.0;
  POINT press_ = {-1, -1};
  bool bookmarkUndoAnnounced_ = false;
  HWND autoScrollWindow_ = nullptr;
  bool autoScrollActive_ = false;
  bool autoScrollMoveCursor_ = false;
  int32_t duration_ = 0;
  int32_t loopStart_ = 0;
  int32_t loopEnd_ = 0;
  bool rangeDragging_ = false;
};
