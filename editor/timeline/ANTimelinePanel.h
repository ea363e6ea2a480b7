// The bottom panel of the main window: the time ruler with its bookmarks,
// the zoom bar, the transport (hosted here until the composition view bar
// takes it), the preview status bar and the playback overlay. It is the one
// place through which the timeline cursor moves (code 1000) and preview
// playback starts and stops (codes 1001 and 1002), and it keeps its state
// (visible range, bookmarks, the rows' state) in the project file's chunk
// 145. Its object tree holds the rows of the composition's objects; the
// storyboard shows the composition's slides in the rows' place (commands
// 314 and 317); the curve editor stands in place of the rows' key tracks
// while it is shown (the toggle 303, the ruler's menu, a double click on a
// property's name). The two take turns: showing one hides the other.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "ANCurveEditor.h"
#include "ANPlaybackFrames.h"
#include "ANPlaybackRateMeter.h"
#include "ANPreviewStatusBar.h"
#include "ANStoryboardViews.h"
#include "ANTimelinePlaybackOverlay.h"
#include "ANTimelineObjectTree.h"
#include "ANTimelineRuler.h"
#include "ANTimelineZoomBar.h"
#include "ANTransportBar.h"
#include "ui/dialogs/LScrollPanel.h"
#include "ui/window/LWindow.h"

class ANComposition;
class ANProject;
struct ANKeyBase;
struct ANKeyTimeNode;
class LSdfWriter;
struct LSdfChunk;

// What one playback run did, for the log and the checks.
struct ANPlaybackStats {
  int32_t framesShown = 0;
  int32_t framesRepeated = 0;  // the same frame time twice in a row
  int32_t framesSkipped = 0;   // frame times passed over
  int32_t framesMade = 0;      // frames the chain delivered
  int32_t framesCached = 0;    // frames the caching phase of play mode 2 drew and kept
  double soundOffsetSum = 0;   // |sound time - frame time|, ms
  double soundLeadSum = 0;     // sound time - frame time, ms
  double soundOffsetMax = 0;
  int32_t soundSamples = 0;
  int32_t lastTime = -1;
  uint32_t rate = 0;
};

// The key the previous-key or next-key command goes to: the index in the
// ascending key times (ms from the earliest start) for the cursor at c, F
// being the frame duration in whole ms; -1 without keys. Past the last key
// either way it is the last key.
int32_t FindKeyTarget(const std::vector<double>& times, double c, double F, bool next);

class ANTimelinePanel : public LScrollPanel, public LNotifySink {
 public:
  enum : UINT {
    kRuler = 300, kScrubToggle = 301, kSnappingToggle = 302, kCurveEditorToggle = 303, kDurationButton = 306, kHelpButton = 310,
    kMoveUpButton = 311, kMoveDownButton = 312, kRowsArea = 323, kOverlay = 318, kToggleStoryboard = 314,
    kCloseStoryboard = 317,
    kTimelineChanged = 5012,
  };

  ANTimelinePanel(ANProject* project);
  ~ANTimelinePanel() override;

  // The composition duration dialog, which lies in a module above the
  // timeline: the program installs it. It answers the new duration in ms,
  // the composition's own on Cancel.
  std::function<int32_t(ANComposition*, HWND)> askDuration;

  void OnInitDialog() override;
  void OnDestroy() override;
  void OnCommand(UINT id, UINT notificationCode) override;
  INT_PTR DialogProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  void LayoutContent(int x, int y, int width, int height) override;
  void OnNotify(UINT code, WPARAM wParam, LPARAM lParam) override;

  void SetPlaybackFrames(ANPlaybackFrames* frames) { frames_ = frames ? frames : &noFrames_; }
  void SetComposition(ANComposition* composition);
  ANComposition* Composition() const { return composition_; }
  void Reset();
  void Refresh(bool immediate);
  // Move up (311) and down (312) are enabled for exactly one selected object
  // that is not already first or last.
  void UpdateMoveButtons();

  void Play(bool playSlideRange);
  void Stop(bool keepOverlay);
  void TogglePlay();
  void StopOrCancelCaching();
  bool IsPlaying() const { return transport_.IsPlaying(); }
  void GoToStart();
  void GoToEnd();
  void StepBackOneFrame();
  void StepForwardOneFrame();
  // The cursor moves by frames (clamped to 0 and the content end); with
  // replay, playback stops keeping its view and starts again from there.
  void StepBack(int32_t frames, bool replay);
  void StepForward(int32_t frames, bool replay);
  // The previous or next key of the composition's standard properties.
  void GoToKey(bool next);
  // No key lies ahead of the cursor (forward) or behind it (backward);
  // true without keys.
  bool IsCursorPastKeys(bool forward) const;
  // Play mode real time at the speed (1.0, 0.5 or 1.5), then play or stop.
  void SetPlaybackSpeed(float factor);
  // Whether the arrow, paging, Home, End and speed keys are the timeline's
  // (the storyboard takes all but Space and Escape while it is shown).
  bool WantsArrowKey(UINT key) const;
  // The zoom bar or one of its controls: clicks on it leave playback on.
  bool IsZoomBarWindow(HWND window) const;
  void ZoomIn();
  void ZoomOut();
  void ZoomFull();
  // The snap times of the rows (or of the curve editor while it is shown)
  // for the ruler's cursor and bookmarks.
  void CollectSnapTimes(std::vector<int32_t>* times) const;
  void AddBookmark();
  void RemoveBookmark();
  void EditBookmark();

  // The playback loop's operations.
  void SetPlaybackTime(int32_t t);
  void OnPlaybackReachedEnd(int32_t t);
  void MoveCursor(int32_t t, bool stopFirst);
  void PlayEnd();
  void PlayFromStart();
  void BeginPlaybackFrames(int32_t startMs);
  // While playback waits for the time of the frame at t: has the frames
  // take it from the chain once drawn.
  void PreparePlaybackFrame(int32_t t) { frames_->PrepareFrameAt(t); }
  // Processor-clock ms the last frame took from SetPlaybackTime until the
  // main window had shown it.
  double LastShowMs() const { return lastShowMs_; }
  // Cached playback (play mode 2): the frames the preview cache can take
  // (-1: none), the range it keeps, and the caching phase's step for the
  // frame at t: drawn and kept when the cache lacks it, and shown.
  int32_t PlaybackCacheCapacity() { return frames_->CacheCapacity(); }
  void KeepPlaybackFrames(int32_t startMs, int32_t endMs) { frames_->KeepCachedFrames(startMs, endMs); }
  void CachePlaybackFrame(int32_t t);
  // The times of the preview cache's frames of the composition shown.
  void CollectCachedFrameTimes(std::vector<int32_t>* times) const {
    frames_->CachedFrameTimes(composition_, times);
  }
  void CollectKeyTimes();
  bool LastKeyTime(double* ms) const;
  // The curve editor in place of the key tracks, or the tracks again.
  void ToggleCurveEditor();
  bool IsCurveEditorShown() const { return curveShown_; }
  // The curve editor takes the composition (its current property) and
  // repaints when shown.
  void UpdateCurveEditor(bool immediate);
  ANCurveEditor& CurveEditor() { return curveEditor_; }

  // Chunk 145: 104 the ruler, 106 the rows, 129 the curve editor flag.
  bool SaveState(LSdfWriter& writer);
  // Chunk 106: the tree's row records (107) and its scroll position (108).
  static bool SaveTreeState(LSdfWriter& writer, const ANTimelineObjectTree& tree);
  // The children of chunk 104 that the ruler takes; others are skipped.
  static void LoadRulerState(LSdfChunk& chunk, ANTimelineRuler& ruler);
  // Selects the found key alone in the composition; false for none.
  bool SelectFoundKey(ANKeyBase* key);
  // The rows follow the composition (objects added or removed, values).
  void RefreshRows();
  // One child of chunk 145; false when the panel does not take it.
  bool LoadStateChunk(LSdfChunk& chunk);

  // The storyboard in the key tracks' place, or the key tracks again; the
  // first opening in the panel's life sends code 5033, each change 5034.
  void ToggleStoryboard();
  // The slide list again from the composition, the thumbnails drawn again.
  void UpdateStoryboard(bool immediate);
  bool StoryboardShown() const { return storyboard_.IsShown(); }
  ANStoryboardViews& Storyboard() { return storyboard_; }

  ANTimelineRuler& Ruler() { return ruler_; }
  ANTimelineObjectTree& Tree() { return tree_; }
  ANTransportBar& Transport() { return transport_; }
  ANPreviewStatusBar& StatusBar() { return status_; }
  const ANPlaybackStats& LastPlayback() const { return stats_; }

 private:
  struct RulerListener : LTimeRulerListener {
    ANTimelinePanel* panel = nullptr;
    void OnRangeChanged() override;
    void OnScrolledToCursor() override;
    void OnCursorMoved() override;
    void OnDragBegin() override;
    void OnDragEnd() override;
  };
  void OnRulerCursorMoved();
  // The toggles 301-303: their pictures at the size and their tips by state.
  void LoadTogglePictures(int size);
  void UpdateToggleTips();
  void OnRangeChanged();
  void LogPlayback();
  void ChangeDuration();

  ANProject* project_;
  RulerListener listener_;
  ANTimelineRuler ruler_;
  ANTimelineObjectTree tree_;
  ANTimelineZoomBar zoomBar_;
  ANTransportBar transport_;
  ANPreviewStatusBar status_;
  ANPlaybackRateMeter meter_;
  ANTimelinePlaybackOverlay overlay_;
  ANStoryboardViews storyboard_;
  bool storyboardOpened_ = false;
  ANCurveEditor curveEditor_;
  bool curveShown_ = false;
  ANPlaybackFrames noFrames_;
  ANPlaybackFrames* frames_ = &noFrames_;
  ANComposition* composition_ = nullptr;
  bool playbackView_ = false;
  int32_t earliestStart_ = 0;
  std::vector<double> keyTimes_;
  bool curveEditorChecked_ = false;
  HWND tips_ = nullptr;
  int pictureSize_ = 0;
  ANPlaybackStats stats_;
  double lastShowMs_ = 0;
};

// Appends a copy of every node of the source list, in order, at the end of
// the destination list; a failed allocation ends the list there.
void AppendKeyTimeCopies(ANKeyTimeNode** destination, const ANKeyTimeNode* source);
