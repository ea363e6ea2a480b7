// The waveform of a sound in the timeline: a worker thread at the lowest
// priority computes the peak envelope of a range of sample frames, one
// column per pixel, and publishes it under a lock; the UI thread draws the
// published columns into a row (DrawInto) and into the renderer's own
// window, where the cursor's frame is marked. A scroll keeps the columns
// that stay in view and computes only the newly exposed ones. The UI thread
// never waits for peaks: every change of stream, range or width stops the
// worker (which polls its stop request every 64 columns) and starts it
// again.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "audio/LSampleStream.h"
#include "gen/LNotifyWindow.h"
#include "gen/LThread.h"
#include "ui/draw/LCustomWindow.h"

class LWindow;

// One set of columns: the frame range [start, end) split into count
// columns, each with its largest positive and negative sample as 0..255.
struct ANWaveformPeaks {
  int32_t start = 0;
  int32_t end = 0;
  int32_t count = 0;
  std::vector<uint8_t> positive;
  std::vector<uint8_t> negative;

  // count zeroed columns over [start, end); false (and no columns) when the
  // arrays cannot be had.
  bool Init(int32_t columns, int32_t from, int32_t to);
  void CopyFrom(const ANWaveformPeaks& other);
};

class ANWaveformRenderer : public LThread {
 public:
  ANWaveformRenderer();
  // Stops the worker (waiting for it) before the fields it reads go.
  ~ANWaveformRenderer();

  // The own window: binds the owner's "LPC" control of that id. Mouse input
  // over it goes on to the parent window, as if the window were not there.
  void AttachWindow(LWindow* owner, UINT id);
  // Stops the worker and lets the window go (the caller destroys it).
  void DetachWindow();
  HWND Window() const { return view_ ? view_->Window() : nullptr; }

  // A new sound over [start, end) (backwards when end < start, or with
  // reversed): the worker computes it for the published column count, else
  // for the window's width; with neither the range is only remembered.
  void SetSource(const LSampleStreamRef& stream, bool reversed, int32_t start, int32_t end);
  // A new range of the same sound (b < a: drawn right to left). A scroll by
  // whole columns keeps the columns still in view and computes the others.
  void SetRange(int32_t a, int32_t b);

  // The published columns into a row: background RGB(75, 75, 75) from x to
  // right, rows y..y + height; the highlight outlined when not a point.
  void DrawInto(HDC dc, int x, int y, int height, int right);
  // The own window's picture (w x h) with the marker; a width that differs
  // from the published column count starts a computation for it.
  void PaintOwnWindow(HDC dc, int w, int h);

  void SetMarkerPosition(int32_t frame) { marker_ = frame; }
  int32_t MarkerPosition() const { return marker_; }
  void SetMarkerColour(COLORREF colour) { markerColour_ = colour; }
  // Outlined over the waveform unless left == right and top == bottom.
  void SetHighlight(const RECT& r) { highlight_ = r; }
  const RECT& Highlight() const { return highlight_; }
  bool IsReversed() const { return reversed_; }

  // A copy of the published set.
  ANWaveformPeaks Published();
  // Complete runs published so far, and the runs that computed only the
  // columns a scroll exposed.
  int RunsPublished() const { return runs_.load(); }
  int PartialRuns() const { return partialRuns_.load(); }
  // The column count the next or current run fills (0 when none is due).
  int32_t PendingCount() const { return pending_ ? work_.count : 0; }
  // Called on the UI thread after a published run was painted (logging).
  void SetPublishedHook(void (*hook)(void*), void* context) {
    hook_ = hook;
    hookContext_ = context;
  }

  void Run() override;

 private:
  class Notify : public LNotifyWindow {
   public:
    explicit Notify(ANWaveformRenderer* renderer) : renderer_(renderer) {}
    void OnNotify(uint32_t code, const void* data, uint32_t size) override;

   private:
    ANWaveformRenderer* renderer_;
  };
  class View : public LBufferedCustomWindowGdi {
   public:
    explicit View(ANWaveformRenderer* renderer) : renderer_(renderer) {}
    void DrawBuffered(LGdiDrawContext* context) override;
    LRESULT WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override;

   private:
    ANWaveformRenderer* renderer_;
  };

  // Full run over (count, start, end) at the lowest priority.
  void StartFull(int32_t count, int32_t start, int32_t end);
  void ClearPartial();
  void DrawColumns(HDC dc, const ANWaveformPeaks& peaks, int x, int yc, int half, int width);
  int ViewWidth() const { return view_ ? int(view_->width) : 0; }

  LSampleStreamRef stream_;
  bool reversed_ = false;
  CRITICAL_SECTION lock_;
  ANWaveformPeaks published_;
  ANWaveformPeaks work_;
  // A run was started whose columns are not published yet.
  std::atomic<bool> pending_{false};
  bool partial_ = false;
  int32_t partialStart_ = 0;
  int32_t partialEnd_ = 0;
  int32_t shift_ = 0;
  double remainder_ = 0;
  int32_t marker_ = 0;
  COLORREF markerColour_ = RGB(255, 0, 0);
  RECT highlight_ = {0, 0, 0, 0};
  std::atomic<int> runs_{0};
  std::atomic<int> partialRuns_{0};
  void (*hook_)(void*) = nullptr;
  void* hookContext_ = nullptr;
  Notify notify_;
  std::unique_ptr<View> view_;
};
