// A row that carries property lines below its header: object rows and the
// effect and mask rows of the groups. It lists the lines, draws their
// captions and key marks, finds the key under the mouse and selects keys
// under the rubber band by the line that shows their property.
#pragma once

#include <utility>
#include <vector>

#include "ANPropertyRow.h"
#include "ANTimelineRow.h"

class ANPropertyOwnerRow : public ANTimelineRow {
 public:
  using ANTimelineRow::ANTimelineRow;
  ~ANPropertyOwnerRow() override;

  // Appends a line; null when out of memory.
  ANPropertyRow* AddPropertyRow(ANProperty* property, const wchar_t* caption);
  void ClearPropertyRows();
  ANPropertyRow* PropertyRows() const { return properties_; }
  int VisiblePropertyCount() const;
  // The height of the property lines.
  int PropertyLinesHeight() const { return VisiblePropertyCount() * BaseHeight(); }
  // Re-reads the lines from the object (the kinds fill them); repaint.
  virtual void RefreshChildren() {}

  int ChildrenHeight() const override { return PropertyLinesHeight(); }
  void PaintContent(HDC dc, int width, int height) override;
  ANKeyBase* HitTestKey(int x, int y) override;
  ANPropertyRow* HitTestProperty(int x, int y) override;
  ANPropertyRow* HitTestPropertyCaption(int x, int y) override;

  // The first key of the property (time order) whose mark centre lies within
  // half the key size of x (row pixels); null when none.
  ANKeyBase* HitTestTrackKey(ANProperty* property, int x) const;
  // Appends (property, line) for each visible line: line 1 is the first
  // below the header, offset by firstLine.
  void CollectPropertyLines(int firstLine, std::vector<std::pair<ANProperty*, int>>* lines) const;
  // Draws the lines' captions and keys from y (row pixels).
  void PaintPropertyLines(HDC dc, int width, int y);

 private:
  ANPropertyRow* properties_ = nullptr;
};

// The keys of a value property, in time order.
void CollectPropertyKeyList(ANProperty* property, std::vector<ANKeyBase*>* keys);
