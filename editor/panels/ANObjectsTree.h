// The objects tree of the compositions panel: the objects of the active
// composition as a tree by parent links, root objects at the left and each
// followed by its children, indented, every row with a small thumbnail and
// the object's name. Clicks select (Ctrl and Shift as in lists), a press on
// the expander collapses or expands a row's children, a drag onto another
// row makes that row's object the parent, a double click opens a nested
// composition or a text, and a right press asks for the object menu.
//
// The rows are rebuilt by every paint; the panel (ANCompositionTabBar) runs
// the drags and the menus from the codes the tree sends it.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "gen/LArray.h"
#include "ui/draw/LScrollView.h"

class ANComposition;
class ANMediaCache;
class ANObject;
class ANProject;

// The object flag that keeps a row's children out of the tree.
constexpr uint32_t kObjectTreeCollapsed = 0x10;

// Codes the tree sends its panel; the rest (5001, 5006, 5009, 5010, 5057)
// go on to the main window.
enum : UINT {
  kTreeStartDragCode = 7000,
  kTreeObjectMenuCode = 7001,
};

// One row of the tree, in window pixels; object null for the pseudo root.
struct ANObjectsTreeRow {
  ANObject* object = nullptr;
  int left = 0, top = 0, right = 0, bottom = 0;
  int parent = -1;  // index of the parent row (-1 for the pseudo root)
  std::vector<int> children;
};

// The measures of the tree in pixels (toolkit scaling of the window's font).
struct ANObjectsTreeMetrics {
  int rowHeight = 17;      // 1.3 lines
  int indent = 19;         // 3.2 average characters
  int thumbHeight = 16;    // 1.2 lines
  int thumbWidth = 21;     // thumbHeight x 64 / 48, rounded
  int expander = 10;       // 0.8 lines square
  int topMargin = 6;       // 0.5 lines
  int charWidth = 6;       // one average character
};

// The rows of the composition's objects laid out from the top margin at the
// scroll position; rows[0] is the pseudo root, the others follow depth first
// (a row before its children). nameWidth measures an object's name. Answers
// the final y (content height = scroll position + final y).
int LayoutObjectsTreeRows(ANComposition* composition, const ANObjectsTreeMetrics& m, int scrollY,
                          const std::function<int(ANObject*)>& nameWidth, std::vector<ANObjectsTreeRow>* rows);
// The row under y (first depth first), or -1; none above the top margin.
int ObjectsTreeRowAt(const std::vector<ANObjectsTreeRow>& rows, const ANObjectsTreeMetrics& m, int y);
// Whether the point lies in the row's expander box (rows with children or
// collapsed only).
bool ObjectsTreeExpanderHit(const std::vector<ANObjectsTreeRow>& rows, const ANObjectsTreeMetrics& m, int row, int x,
                            int y);
// Each root object in list order followed by all its descendants.
void CollectObjectsInTreeOrder(ANComposition* composition, LArray<ANObject*>* out);
// Whether the object has children in the composition.
bool ObjectHasChildren(ANComposition* composition, ANObject* object);
// Gives every object the target as parent at the composition's current time
// (none when the target is null or not in the composition); a parent that
// descends from the object is refused by the model. Answers the number of
// objects whose parent changed.
int AssignParentObject(ANComposition* composition, ANObject* target, ANObject* const* objects, int count);

class ANObjectsTree : public LScrollView {
 public:
  ANObjectsTree(ANProject* project, ANMediaCache* cache);
  ~ANObjectsTree() override;

  void Attach(LWindow* owner, UINT id) override;
  void PaintContent(LGdiDrawContext* context, bool measureOnly, int* contentWidth, int* contentHeight) override;

  void OnMouseMove(int x, int y) override;
  void OnMouseLeave() override;
  void OnLButtonDown(int x, int y) override;
  void OnLButtonUp(int x, int y) override;
  void OnRButtonDown(int x, int y) override;
  void OnLButtonDblClk(int x, int y) override;

  // While the panel drags over the tree: the row at y (tree pixels) is
  // highlighted with the red bracket.
  void HighlightRow(int y);
  // The drop: the row at the point's y becomes the parent of the objects.
  void AssignParent(POINT point, ANObject* const* objects, int count);
  // The right-press byte: set by a right press, cleared by the panel's timer.
  void ClearRightPress() { rightPressed_ = false; }
  bool RightPressed() const { return rightPressed_; }

  const std::vector<ANObjectsTreeRow>& Rows() const { return rows_; }
  // Lays the rows out as a paint does (names measured on the screen).
  void BuildRows();
  const ANObjectsTreeMetrics& Metrics() const { return metrics_; }
  void UpdateMetrics();
  // Selection by the rules of the tree, for a press on the row with the
  // modifiers (exposed for the tables of the tests).
  void SelectRow(int row, bool shift, bool ctrl);
  ANObject* Anchor() const { return anchor_; }

 private:
  ANComposition* Active() const;
  void DrawObjectRow(HDC dc, const ANObjectsTreeRow& row, int clientWidth, const RECT& clip);
  void DrawTreeLines(HDC dc, const RECT& clip);
  void ShowLockedTip(int x, int y, bool show);
  int NameWidth(HDC dc, ANObject* object) const;
  void LogRows();

  ANProject* project_;
  ANMediaCache* cache_;
  ANObjectsTreeMetrics metrics_;
  std::vector<ANObjectsTreeRow> rows_;
  bool lastValid_ = false;
  int lastX_ = 0, lastY_ = 0;
  bool pressed_ = false;
  int pressX_ = 0, pressY_ = 0;
  bool rightPressed_ = false;
  int bracketY_ = -1;
  ANObject* anchor_ = nullptr;
  HWND tip_ = nullptr;
  HFONT font_ = nullptr;
  // Name widths by text in font_ (cleared with the font).
  mutable std::unordered_map<std::wstring, int> nameWidths_;
  std::wstring loggedRows_;
};
