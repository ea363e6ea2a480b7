// What the effects and masks groups of an object row share: a row of indent
// level 2 with an eye toggle, whose child rows (one per effect or mask) are
// stacked below its header without gaps, drawn into the object row's window
// and saved with the tree's state.
#pragma once

#include <functional>
#include <utility>
#include <vector>

#include "ANPropertyOwnerRow.h"
#include "ANTimelineRow.h"

class ANNode;

class ANTimelineGroupRow : public ANTimelineRow {
 public:
  ANTimelineGroupRow(ANObject* object, ANComposition* composition, ANTimelineRuler* ruler,
                     const ANTimelineRowMetrics* metrics, const wchar_t* caption, UINT eyeCommand);
  ~ANTimelineGroupRow() override;

  ANPropertyOwnerRow* ChildRows() const { return children_; }
  int ChildCount() const;
  // Sets collapsed on the group and every child row.
  void SetAllCollapsed(bool on);
  // The group's flags (110, 111) and then, inside a container of the tag,
  // one container 4 per child row with its flags.
  bool SaveGroupState(LSdfWriter& writer, uint16_t childrenTag) const;
  // 110 and 111 of the group, or the children container: its n-th
  // container 4 goes to the n-th child row. False for other tags.
  bool LoadGroupChunk(LSdfChunk& chunk, uint16_t childrenTag);
  // Appends (property, line) for the group's lines from firstLine (the
  // group's header is firstLine itself): each child's header, then its
  // property lines when it is expanded; nothing inside a collapsed group.
  void CollectLines(int firstLine, std::vector<std::pair<ANProperty*, int>>* lines) const;
  // Pixels from the group's top to the first child row selected (0: none).
  int SelectedRowOffset() const;
  // Clears every drop marker of the child rows.
  void ClearDropMarkers();
  // The child row at y (group pixels) with the above flag (y in its upper
  // half); null outside the child rows.
  ANPropertyOwnerRow* ChildAtY(int y, bool* above);

  int ChildrenHeight() const override;
  void LayoutChildren(int x, int y, int width, int height) override;
  ANTimelineRow* ChildRowAt(int y, int* top) override;
  void PaintChildRows(HDC dc, int width) override;
  int ToggleCount() const override { return 1; }
  ANImageToggle* ToggleAt(int i) override { return i == 0 ? &eye_ : nullptr; }

 protected:
  // Deletes every child row.
  void DeleteChildRows();
  // Puts the rows in place of the list (reused rows keep their state).
  void InstallRows(ANPropertyOwnerRow* rows);
  // Brings the child rows in line with the nodes of the type from first on:
  // a node keeps its row and its state, a new node gets the row make gives,
  // the rows of nodes gone are deleted; every row is then read again from
  // its node. nodeOf answers a child row's node.
  void MatchRows(ANNode* first, int32_t type, ANNode* (*nodeOf)(ANPropertyOwnerRow*),
                 const std::function<ANPropertyOwnerRow*(ANNode*)>& make);

  ANPropertyOwnerRow* children_ = nullptr;
  ANImageToggle eye_;
};
