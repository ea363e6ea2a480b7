// The waveform block of an object row whose object carries sound: four
// header lines below the property lines, the caption "Waveform" in the
// caption column and the sound's waveform in the track area, aligned with
// the ruler's time axis and marked at the cursor. The block owns the
// renderer (its own window over the track area, control 4001 of the row's
// window, and its worker) and hands it the object's sound as the
// composition's mix plays it, the frames of the ruler's visible range and
// the cursor's frame.
#pragma once

#include <windows.h>

#include <cstdint>

#include "ANWaveformRenderer.h"
#include "ui/window/LWindow.h"

class ANObject;
class ANProject;
class ANTimelineObjectRow;

class ANWaveformRow {
 public:
  enum : UINT { kLabelId = 4000, kWaveformId = 4001 };
  // The block is 4 header lines high.
  static constexpr int kLines = 4;

  explicit ANWaveformRow(ANTimelineObjectRow* owner);
  ~ANWaveformRow();
  ANWaveformRow(const ANWaveformRow&) = delete;
  ANWaveformRow& operator=(const ANWaveformRow&) = delete;

  // The project whose media cache and compositions the sounds are read
  // through (the timeline panel's).
  static void SetProject(ANProject* project);

  // The waveform window on the owner's window, marked in the ruler's cursor
  // colour; the peaks are asked for when the owner is expanded.
  void CreateControls();
  // Stops the worker (waiting for it) and destroys the window.
  void DestroyControls();
  // The block's top at y of the owner's pixels: the label in the caption
  // column, the waveform window right of it, 4 lines less one pixel high.
  void Layout(int width, int x, int y);
  // Draws the label and the published columns at y (owner pixels): what
  // the window shows, for paintings of the row without its windows.
  void Paint(HDC dc, int width, int y);

  // The cursor's frame to the marker; the window repainted at once when it
  // moved to another frame.
  void UpdateCursor();
  // The ruler's visible range in frames to the renderer.
  void UpdateVisibleRange();
  // The object's sound opened again and computed over the visible range.
  void RequestPeaks();
  // RequestPeaks when what the sound depends on changed since the last
  // request (span, speed, media, gain); the row calls it when it is read
  // again from its object.
  void Refresh();
  // The rubber band in the waveform window's pixels while one is active,
  // else an empty highlight.
  void UpdateBand();

  // The stream frame of a composition time (ms): the mix places, speeds up
  // and reverses the object's sound on the composition's time line, so a
  // frame is the time at the stream's rate.
  static int32_t TimeToFrame(int64_t ms, int32_t rate);
  int32_t SampleRate() const { return rate_; }
  ANWaveformRenderer& Renderer() { return renderer_; }

 private:
  uint64_t SoundSignature() const;
  int Height() const;
  static void OnPublished(void* row);
  // With KESTROVA_LOG_LAYOUT set: the window's place and columns, logged
  // when they changed.
  void LogColumns();

  ANTimelineObjectRow* owner_;
  ANWaveformRenderer renderer_;
  int32_t rate_ = 44100;
  // The owner's window as the owner of the waveform control.
  LWindow host_;
  uint64_t signature_ = 0;
  bool requested_ = false;
  // The frames last handed to the renderer: an unchanged range must not
  // stop a run on its way.
  int32_t rangeStart_ = 0, rangeEnd_ = 0;
  int top_ = 0;
  uint64_t logged_ = 0;
};

// The waveform blocks of a list of object rows (linked by next) that have
// windows: with range the ruler's visible range, with cursor its cursor.
void UpdateWaveformRows(ANTimelineObjectRow* rows, bool range, bool cursor);
