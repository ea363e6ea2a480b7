// The editor's UI state as the project file stores it: group 101 after the
// project group, holding the timeline panel's state (group 145) and, when
// the media bin is shown, the media bin's items (group 180). A chunk 102
// resets the timeline. The application's side of model/ANUiState.h.
//
// The panels that own this state (the timeline and the media bin) are
// reached through UiStatePanels. Their stand-ins while those panels are not
// built have no state: a save writes an empty group 145 and no group 180,
// and a load offers every child to them, which take none, so the children
// are skipped and counted.
#pragma once

#include <cstdint>

#include "model/ANUiState.h"

class LSdfWriter;
struct LSdfChunk;

// The panels the UI state belongs to. The base class is the stand-in of
// panels that are not built: it keeps nothing and takes nothing.
class UiStatePanels {
 public:
  virtual ~UiStatePanels() = default;
  virtual void ResetTimeline() {}
  virtual void ShowTimelineComposition(ANComposition*) {}
  // One child of group 145; false when the timeline does not take it.
  virtual bool TakeTimelineChunk(LSdfChunk&) { return false; }
  // The timeline's children of group 145; false on a failed chunk.
  virtual bool WriteTimelineState(LSdfWriter&) { return true; }
  // The media-bin variant: group 180 is written only while it is on.
  virtual bool HasMediaBin() const { return false; }
  virtual bool WriteMediaBinItems(LSdfWriter&) { return true; }
  // One child of group 180 as a media bin item; false when not taken.
  virtual bool TakeMediaBinItem(LSdfChunk&) { return false; }
  // After a load: the panel set refreshes itself.
  virtual void RefreshPanels() {}
};

class UiState : public ANUiState {
 public:
  static constexpr uint16_t kResetTag = 102;
  static constexpr uint16_t kTimelineTag = 145;
  static constexpr uint16_t kMediaBinTag = 180;

  // Null: the stand-in panels.
  void SetPanels(UiStatePanels* panels) { panels_ = panels ? panels : &standIn_; }

  // Writes group 101; false when a chunk failed (the whole save then fails).
  bool Save(LSdfWriter& writer) override;
  // Reads the children of group 101 by tag (102, 145, 180; others skipped),
  // then the panels refresh. True when the group was walked whole.
  bool Load(LSdfChunk& group, ANProjectFile* file, ANComposition* active) override;

  // What the last load found: the children the panels took and those they
  // left (skipped), inside 145 and 180 and at the group's own level.
  struct LoadCounts {
    int taken = 0;
    int skipped = 0;
  };
  const LoadCounts& LastLoad() const { return last_; }

 private:
  UiStatePanels standIn_;
  UiStatePanels* panels_ = &standIn_;
  LoadCounts last_;
};
