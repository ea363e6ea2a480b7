/*
 * Frames the tagged groups of the saved UI state and dispatches them by tag, while the panels read
 * and write what lies inside.
 */
#include "UiState.h"

#include "gen/LSdf.h"
#include "model/ANFileTags.h"

bool UiState::Save(LSdfWriter& writer) {
  if (!writer.BeginGroup(antag::root::kUiState)) return false;
  // The first failure returns at once with its groups still open, so the caller must drop the
  // whole output.
  if (!writer.BeginGroup(kTimelineTag) || !panels_->WriteTimelineState(writer) || !writer.EndChunk()) return false;
  if (panels_->HasMediaBin() &&
      (!writer.BeginGroup(kMediaBinTag) || !panels_->WriteMediaBinItems(writer) || !writer.EndChunk()))
    return false;
  return writer.EndChunk();
}

bool UiState::Load(LSdfChunk& group, ANProjectFile*, ANComposition* active) {
  // Cleared before the type check, so a refused group reports zeros rather than the previous
  // load's counts.
  last_ = LoadCounts();
  if (group.type != L_SDF_GROUP || !group.reader) return false;
  for (LSdfChildIterator it(*group.reader, group); it.IsValid(); it.Next()) {
    switch (it.chunk.tag) {
      case kResetTag: panels_->ResetTimeline(); break;
      case kTimelineTag: {
        // Reset comes first, so a repeated or malformed 145 still discards the earlier timeline
        // state.
        panels_->ResetTimeline();
        if (active) panels_->ShowTimelineComposition(active);
        if (it.chunk.type != L_SDF_GROUP) {
          ++last_.skipped;
          break;
        }
        for (LSdfChildIterator child(*group.reader, it.chunk); child.IsValid(); child.Next())
          ++(panels_->TakeTimelineChunk(child.chunk) ? last_.taken : last_.skipped);
        break;
      }
      case kMediaBinTag: {
        if (it.chunk.type != L_SDF_GROUP) {
          ++last_.skipped;
          break;
        }
        for (LSdfChildIterator child(*group.reader, it.chunk); child.IsValid(); child.Next())
          ++(panels_->TakeMediaBinItem(child.chunk) ? last_.taken : last_.skipped);
        break;
      }
      // An unknown group counts once, whatever it holds: ten children inside still add 1.
      default: ++last_.skipped; break;
    }
  }
  // Runs even after a read error, since panels may already have changed.
  panels_->RefreshPanels();
  return group.reader->IsOk();
}
