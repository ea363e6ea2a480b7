// The main window's left panel set: the compositions panel, the media bin
// and the "Compositions" / "Media" tab strip over them. As the UI state's
// panels it writes and reads the media bin's file list (group 180 holding
// chunk 181, a string list of tag-4 paths), and hands the timeline's state
// (group 145) to the timeline it is given.
#pragma once

#include "UiState.h"
#include "panels/ANCompositionTabBar.h"
#include "panels/ANMediaBin.h"
#include "ui/bars/LTabStrip.h"

class ANClipboard;
class ANMediaCache;
class ANProject;

class ANMainWindowPanels : public UiStatePanels {
 public:
  ANMainWindowPanels(ANProject* project, ANClipboard* clipboard, ANMediaCache* cache);

  // The list is written in the media-bin variant, window or not.
  bool HasMediaBin() const override;
  bool WriteMediaBinItems(LSdfWriter& writer) override;
  // Chunk 181 replaces the bin's list; other children are not taken.
  bool TakeMediaBinItem(LSdfChunk& chunk) override;

  // The timeline's part of the UI state goes to timeline (null: none taken).
  void ResetTimeline() override;
  void ShowTimelineComposition(ANComposition* composition) override;
  bool TakeTimelineChunk(LSdfChunk& chunk) override;
  bool WriteTimelineState(LSdfWriter& writer) override;
  UiStatePanels* timeline = nullptr;

  ANCompositionTabBar tabBar;
  ANMediaBin mediaBin;
  LTabStrip strip;
};
