// The vertically scrolling list of rows in the track area of the timeline
// panel: one object row per object of the active composition, in the
// composition's order, each with its property lines and its effects and
// masks groups. Only the rows in view own windows; the layout worker moves
// the windows of off-screen rows. The tree paints the gaps between rows,
// the drop marker and the hint of an empty composition, carries the drags
// that reorder objects, effects and masks and assign parents, relays the
// rubber band between rows, and saves the rows' expanded and selected state
// with the project (chunks 107 and 108 of chunk 106).
#pragma once

#include <windows.h>

#include <cstdint>
#include <vector>

#include "ANTimelineDragKind.h"
#include "ANTimelineLayoutWorker.h"
#include "ANTimelineRow.h"
#include "ui/dialogs/LScrollPanel.h"
#include "ui/window/LWindow.h"

class ANComposition;
class ANObject;
class ANTimelineObjectRow;
class ANTimelineRuler;
class LSdfWriter;
struct LSdfChunk;

class ANTimelineObjectTree : public LScrollPanel, public LNotifySink {
 public:
  enum : UINT { kBandTimer = 1, kFirstRowId = 4000 };

  explicit ANTimelineObjectTree(ANTimelineRuler* ruler);
  ~ANTimelineObjectTree() override;

  void OnInitDialog() override;
  void OnDestroy() override;
  INT_PTR DialogProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  void LayoutContent(int x, int y, int width, int height) override;
  void OnVScroll(int code) override;
  void OnNotify(UINT code, WPARAM wParam, LPARAM lParam) override;

  // Makes the composition current and rebuilds the rows, reusing the row of
  // every object still there.
  void SetComposition(ANComposition* composition);
  ANComposition* Composition() const { return composition_; }
  void Detach();
  void ClearRows();
  void RemoveObjectRow(ANObject* object);
  void CollapseObjectRow(ANObject* object);
  void ExpandObjectRow(ANObject* object, bool alsoGroups);
  void CollapseAll();
  void ExpandAll();
  void RefreshSelection();
  void RevealEditTarget(bool expandGroup);
  void UpdateContentSize();
  void ScrollToObject(ANObject* object);
  // Windows for the rows in the visible band, none for the others; with
  // redraw the tree is laid out and repainted.
  void RefreshVisibleRows(bool redraw);
  // After a scroll: the scroll moved the windows and the drawn rows with
  // them, and painted nothing. Only the rows coming into view get windows
  // (read from their objects, placed and painted); those gone out of view
  // lose theirs.
  void ShowRowsInView();
  void UpdateAllRows(bool redraw);
  void UpdateObjectRow(ANObject* object);
  void RepaintRows();
  void ScrollRows(int pixels);
  // The snap times of every row (all) or of the rows neither selected nor
  // showing a selected object.
  void CollectSnapTimes(std::vector<int32_t>* times, bool all) const;
  bool AreAllRowsCollapsed() const;
  void SelectObjectRow(ANTimelineRow* row);
  // The rubber band moved: every row in view applies it.
  void UpdateBandSelection();
  void AutoScrollBand();

  // Drags (kinds 2 to 5).
  void StartRowDrag(ANObject* object);
  void StartItemsDrag(ANTimelineRow* group, int kind);
  void OnDragEnter(int kind, const ANTimelineDragPayload& payload);
  void UpdateDropTarget(int y);
  // Applies the drop at y (tree client pixels); true when the model changed.
  bool OnDrop(int kind, const ANTimelineDragPayload& payload, int y);
  // The row at y (tree client pixels), the above flag set when y lies in its
  // upper half; outside the rows the first (above) or last (below) row, or
  // none with noneOutside.
  ANTimelineObjectRow* RowAtY(int y, bool* above, bool noneOutside) const;
  int DragKind() const { return dragKind_; }
  ANTimelineObjectRow* DropTarget() const { return dropTarget_; }

  // Chunk 107: one container 4 per row.
  bool SaveRowRecords(LSdfWriter& writer) const;
  // Chunk 106: rows rebuilt, 107 applied, 108 read, scrolled there.
  void LoadState(LSdfChunk& chunk);

  ANTimelineObjectRow* Rows() const { return rows_; }
  ANTimelineObjectRow* FindRow(const ANObject* object) const;
  int RowCount() const;
  int RowTop(const ANTimelineObjectRow* row) const;
  const ANTimelineRowMetrics& Metrics() const { return metrics_; }
  ANTimelineLayoutWorker& Worker() { return *worker_; }
  // How often the worker was stopped before a change of the rows, and how
  // often it was still running then.
  int WorkerStops() const { return workerStops_; }
  int WorkerStopsWhileRunning() const { return workerStopsRunning_; }
  // Whether the last stop found the worker ended within its wait.
  bool LastStopEnded() const { return lastStopEnded_; }
  int WindowCount() const;
  // With KESTROVA_LOG_LAYOUT set: the tree's visible area and where the
  // rows in view, their bars and keys lie on the screen, one log line each,
  // whenever that changed (for the checks that drive the rows with real
  // input).
  void LogRows();

 private:
  // Stops the layout worker (at most ms) before the row list is read or
  // changed.
  void StopWorker(DWORD ms = 50);
  void Layout(int x, int y, int width, int height);
  void Paint(HDC dc);
  void EndDrag(bool drop, int y);
  void UpdateMetrics();

  ANTimelineRuler* ruler_;
  ANComposition* composition_ = nullptr;
  ANTimelineObjectRow* rows_ = nullptr;
  bool rebuilding_ = false;
  int dragKind_ = kDragNone;
  ANTimelineDragPayload payload_;
  ANTimelineObjectRow* dropTarget_ = nullptr;
  bool dropAbove_ = false;
  ANTimelineObjectRow* dragSourceRow_ = nullptr;
  int dragSourceTop_ = 0;
  ANTimelineLayoutWorker* worker_;
  ANTimelineRowMetrics metrics_;
  UINT nextId_ = kFirstRowId;
  int workerStops_ = 0;
  int workerStopsRunning_ = 0;
  bool lastStopEnded_ = true;
  size_t loggedRows_ = 0;
};
