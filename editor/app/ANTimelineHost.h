// The main window's side of the timeline panel: it makes the panel's window
// in the timeline's place, gives the panel the active composition, answers
// for the panel's state in the project file (group 145) and installs the
// frames preview playback shows, pulled through the export chain
// (PrepareCompositionSources: the composition source, the fit to the
// frame and the render-ahead node) at the size of the composition view.
#pragma once

#include <windows.h>

#include <memory>

#include "UiState.h"
#include "export/ANExportRun.h"
#include "timeline/ANPlaybackFrames.h"

class ANProject;
class ANTimelinePanel;
class LWindow;

class ANPreviewFrames : public ANPlaybackFrames {
 public:
  ANPreviewFrames(ANProject* project, HWND viewArea) : project_(project), viewArea_(viewArea) {}
  bool Begin(ANComposition* composition, int32_t startMs) override;
  bool ShowFrameAt(int32_t ms) override;
  void End() override;
  // The frame last taken from the chain (empty before the first).
  const LVideoFrame& Shown() const { return shown_; }
  int32_t FramesPulled() const { return pulled_; }

 private:
  ANProject* project_;
  HWND viewArea_;
  std::unique_ptr<ANExportTaskContext> task_;
  LVideoFrame shown_;
  LVideoFrame next_;
  bool haveNext_ = false;
  bool ended_ = false;
  int32_t pulled_ = 0;
};

class ANTimelineHost : public UiStatePanels {
 public:
  ANTimelineHost();
  ~ANTimelineHost() override;

  // Makes the panel's window as the owner's child of that control id, in
  // place of the stand-in; false when it cannot be made.
  bool Create(LWindow* owner, UINT id, ANProject* project, HWND viewArea);
  void Destroy();
  ANTimelinePanel* Panel() const { return panel_.get(); }
  // The frames playback shows (null before Create).
  ANPreviewFrames* Frames() const { return frames_.get(); }
  // Shows the composition (a new one) or refreshes the one shown.
  void Show(ANComposition* composition);
  void TogglePlay();

  void ResetTimeline() override;
  void ShowTimelineComposition(ANComposition* composition) override;
  bool TakeTimelineChunk(LSdfChunk& chunk) override;
  bool WriteTimelineState(LSdfWriter& writer) override;

 private:
  std::unique_ptr<ANTimelinePanel> panel_;
  std::unique_ptr<ANPreviewFrames> frames_;
};
