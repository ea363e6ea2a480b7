// The main window's side of the timeline panel: it makes the panel's window
// in the timeline's place, gives the panel the active composition, answers
// for the panel's state in the project file (group 145) and installs the
// frames preview playback shows, pulled through the export chain
// (PrepareCompositionSources: the composition source, the fit to the
// frame and the render-ahead node) at the size of the composition view.
#pragma once

#include <windows.h>

#include <map>
#include <memory>

#include "UiState.h"
#include "export/ANExportRun.h"
#include "timeline/ANPlaybackFrames.h"

class ANCanvas;
class ANObject;
class ANProject;
class ANTimelinePanel;
class LWindow;

class ANPreviewFrames : public ANPlaybackFrames {
 public:
  ANPreviewFrames(ANProject* project, HWND viewArea) : project_(project), viewArea_(viewArea) {}
  bool Begin(ANComposition* composition, int32_t startMs) override;
  bool ShowFrameAt(int32_t ms) override;
  void PrepareFrameAt(int32_t ms) override;
  void End() override;
  int32_t CacheCapacity() override;
  void KeepCachedFrames(int32_t startMs, int32_t endMs) override;
  bool IsFrameCached(int32_t ms) const override;
  bool CacheFrameAt(int32_t ms) override;
  void CachedFrameTimes(const ANComposition* composition, std::vector<int32_t>* times) const override;
  // Empties the cache: the project is about to change, and its frames with it.
  void DropCachedFrames();
  int32_t CachedFrameCount() const { return int32_t(cache_.size()); }
  // The canvas the frames are shown in: they are drawn at the size of its
  // frame while it shows the whole of it (ANCanvas::WholeFrameSize), else
  // at the size of the view area.
  void SetCanvas(const ANCanvas* canvas) { canvas_ = canvas; }
  // The frame last taken from the chain (empty before the first).
  const LVideoFrame& Shown() const { return shown_; }
  // The frame taken for the time ms (within half a frame), from the chain
  // or the cache, or null when there is none for it.
  const LImage* FrameAt(int32_t ms) const;
  int32_t FramesPulled() const { return pulled_; }
  // How often the chain was moved ahead to the due frame.
  int32_t Seeks() const { return seeks_; }
  // Frames taken ahead of their time by PrepareFrameAt, and those of them
  // let go unshown because a later frame was due by then.
  int32_t FramesPrepared() const { return prepared_; }
  int32_t FramesPassedOver() const { return passedOver_; }

 private:
  double FrameMs() const;
  // The kept frame for ms (within half a frame), or null.
  const LVideoFrame* CachedAt(int32_t ms) const;

  ANProject* project_;
  HWND viewArea_;
  const ANCanvas* canvas_ = nullptr;
  ANComposition* composition_ = nullptr;
  std::unique_ptr<ANExportTaskContext> task_;
  LVideoFrame shown_;
  LVideoFrame next_;
  bool haveNext_ = false;
  bool ended_ = false;
  int32_t pulled_ = 0;
  int32_t seeks_ = 0;
  int32_t prepared_ = 0;
  int32_t passedOver_ = 0;
  double coming_ = 0;  // the time of the frame the chain gives next
  // The preview cache: frames by time, of this composition and size.
  std::map<int32_t, std::unique_ptr<LVideoFrame>> cache_;
  const ANComposition* cacheOf_ = nullptr;
  int cacheWidth_ = 0, cacheHeight_ = 0;
  const LVideoFrame* cachedShown_ = nullptr;  // the kept frame last shown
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
  // The composition gained objects: its rows are rebuilt and, when count
  // is 1, the object's row is expanded.
  void ShowAddedObject(ANComposition* composition, ANObject* object, int count);
  void TogglePlay();
  // While playback runs: the frame the chain drew for the time ms, for the
  // canvas to show; null otherwise.
  const LImage* PlaybackFrameAt(int32_t ms) const;

  void ResetTimeline() override;
  void ShowTimelineComposition(ANComposition* composition) override;
  bool TakeTimelineChunk(LSdfChunk& chunk) override;
  bool WriteTimelineState(LSdfWriter& writer) override;

 private:
  std::unique_ptr<ANTimelinePanel> panel_;
  std::unique_ptr<ANPreviewFrames> frames_;
};
