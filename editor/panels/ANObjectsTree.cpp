/*
 * Lays out the active composition's objects as an indented tree by transform parent links, paints
 * it, and turns mouse input into selection, collapsing, re-parenting and notifications.
 * PaintContent and BuildRows fill rows_ through LayoutObjectsTreeRows, and the mouse handlers then
 * test points against those rows. Tops and bottoms have the scroll position already subtracted, so
 * a hit test is only as current as the last layout. Selection and parent changes send 5001 with a
 * description before the model is touched and 5006 afterwards, an order to keep when adding an
 * edit. Layout, hit tests and parent assignment are free functions that need no window.
 */
#include "panels/ANObjectsTree.h"

#include <commctrl.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <unordered_map>

#include "gen/LLog.h"

#include "model/ANObjectText.h"
#include "model/ANProject.h"
#include "panels/ANMediaThumbnails.h"
#include "ui/draw/LGdiDrawContext.h"
#include "ui/window/LWindow.h"

namespace {

const wchar_t kLockedTip[] = L"Unlock object to enable selection";

// Null both for an object without a transform and for one whose transform has no parent; ChildMap
// shows either as a root.
ANTransform* ParentLink(ANObject* object) {
  ANTransform* t = FindTransform(object);
  return t ? t->parent : nullptr;
}

// The objects of the composition by the transform they are parented to (in
// list order), and the roots.
struct ChildMap {
  // Keyed by transform because parent links join transforms, not objects. An object without a
  // transform can therefore be a root but can have no children.
  std::unordered_map<const ANTransform*, std::vector<ANObject*>> children;
  std::vector<ANObject*> roots;
  // Two passes are needed: a child may come before its parent in the list, so the full set of the
  // composition's transforms has to be known before any link is judged.
  explicit ChildMap(ANComposition* composition) {
    std::unordered_map<const ANTransform*, bool> own;
    for (ANObject* o = composition->objects; o; o = o->NextObject())
      if (ANTransform* t = FindTransform(o)) own[t] = true;
    for (ANObject* o = composition->objects; o; o = o->NextObject()) {
      ANTransform* parent = ParentLink(o);
      // A link to a transform outside the composition shows the object as a
      // root, so that no object is left out of the tree.
      if (parent && own.count(parent))
        children[parent].push_back(o);
      else
        roots.push_back(o);
    }
  }
  // The answer points into the map, so it holds only while this ChildMap lives; null stands for no
  // children.
  const std::vector<ANObject*>* Of(ANObject* object) const {
    ANTransform* t = FindTransform(object);
    if (!t) return nullptr;
    auto found = children.find(t);
    return found == children.end() ? nullptr : &found->second;
  }
};

// Appends the object's row, then its whole subtree, and returns the y just below the last row
// placed, which is where the next sibling starts. With a row height of 17, an object at y 6 with
// two leaf children gives rows at 6, 23 and 40 and returns 57.
int LayoutRow(const ChildMap& map, const ANObjectsTreeMetrics& m, const std::function<int(ANObject*)>& nameWidth,
              std::vector<ANObjectsTreeRow>* rows, int parentRow, ANObject* object, int x, int y, int depth) {
  ANObjectsTreeRow row;
  row.object = object;
  row.left = x;
  row.top = y;
  row.right = x + m.thumbWidth + nameWidth(object) + 2;
  row.bottom = y + m.rowHeight;
  row.parent = parentRow;
  // The index is kept instead of a reference, since the recursive calls push more rows and may
  // move the vector's storage.
  const int index = int(rows->size());
  rows->push_back(row);
  (*rows)[parentRow].children.push_back(index);
  y += m.rowHeight;
  // Leaving here keeps the row's own children list empty, so code that needs to know about a
  // collapsed row has to look at the flag as well.
  if (object->flags & kObjectTreeCollapsed) return y;
  // A damaged file's parent loop cannot come here: the map only holds links
  // inside the composition, and a loop has no root; still, the depth is
  // bounded by the object count.
  const std::vector<ANObject*>* children = map.Of(object);
  if (!children || depth > 100000) return y;
  for (ANObject* child : *children)
    y = LayoutRow(map, m, nameWidth, rows, index, child, x + m.indent, y, depth + 1);
  return y;
}

// Does not look at the collapsed flag, unlike LayoutRow: descendants hidden under a collapsed row
// are listed too, and so take part in a Shift range.
void CollectInOrder(const ChildMap& map, ANObject* object, LArray<ANObject*>* out, int depth) {
  out->PushBack(object);
  const std::vector<ANObject*>* children = map.Of(object);
  if (!children || depth > 100000) return;
  for (ANObject* child : *children) CollectInOrder(map, child, out, depth + 1);
}

}  // namespace

// Root objects start at twice the indent, one step right of the pseudo root, which leaves room for
// their expanders and connecting lines. With an indent of 19 the pseudo root is at 19 and the root
// objects are at 38.
int LayoutObjectsTreeRows(ANComposition* composition, const ANObjectsTreeMetrics& m, int scrollY,
                          const std::function<int(ANObject*)>& nameWidth, std::vector<ANObjectsTreeRow>* rows) {
  rows->clear();
  ANObjectsTreeRow root;
  // Only left and right are set. Top and bottom stay 0, so the line joining the root objects
  // starts at the window's upper edge whatever the scroll position.
  root.left = root.right = m.indent;
  rows->push_back(root);
  // Rows scrolled out above get negative tops. The scroll position is contained in the returned y,
  // which is why PaintContent adds it back for the content height.
  int y = m.topMargin - scrollY;
  if (!composition) return y;
  const ChildMap map(composition);
  for (ANObject* object : map.roots) y = LayoutRow(map, m, nameWidth, rows, 0, object, 2 * m.indent, y, 0);
  return y;
}

// The margin test comes first because a scrolled row can lie under the margin. With a margin of 6
// and a scroll of 17 the first row spans -11 to 6, yet y 3 answers -1, while y 6 hits the second
// row. Index 0 is skipped as the pseudo root, and an empty vector also answers -1.
int ObjectsTreeRowAt(const std::vector<ANObjectsTreeRow>& rows, const ANObjectsTreeMetrics& m, int y) {
  if (y < m.topMargin) return -1;
  for (size_t i = 1; i < rows.size(); ++i)
    if (rows[i].top <= y && y < rows[i].bottom) return int(i);
  return -1;
}

// The box must follow the same formula as in DrawTreeLines, or clicks would miss the drawn
// expander. For a row at left 38 and top 6 with the default metrics, left is 38 - 29 / 2 = 24 and
// top is 6 + 7 / 2 = 9, so the box covers x 24 to 33 and y 9 to 18.
bool ObjectsTreeExpanderHit(const std::vector<ANObjectsTreeRow>& rows, const ANObjectsTreeMetrics& m, int row, int x,
                            int y) {
  if (row <= 0 || row >= int(rows.size())) return false;
  const ANObjectsTreeRow& r = rows[row];
  // A collapsed row has no children in the layout, so without the flag test it could not be
  // expanded again.
  if (r.children.empty() && !(r.object && (r.object->flags & kObjectTreeCollapsed))) return false;
  const int s = m.expander;
  const int left = r.left - (s + m.indent) / 2;
  const int top = r.top + (m.rowHeight - s) / 2;
  return x >= left && x < left + s && y >= top && y < top + s;
}

void CollectObjectsInTreeOrder(ANComposition* composition, LArray<ANObject*>* out) {
  out->SetCount(0);
  if (!composition) return;
  const ChildMap map(composition);
  for (ANObject* object : map.roots) CollectInOrder(map, object, out, 0);
}

// Reads the parent links directly, so a collapsed object still counts as having children. A link
// from an object to itself is left out.
bool ObjectHasChildren(ANComposition* composition, ANObject* object) {
  ANTransform* t = FindTransform(object);
  if (!composition || !t) return false;
  for (ANObject* o = composition->objects; o; o = o->NextObject())
    if (o != object && ParentLink(o) == t) return true;
  return false;
}

int AssignParentObject(ANComposition* composition, ANObject* target, ANObject* const* objects, int count) {
  if (!composition || !objects || count <= 0) return 0;
  bool inComposition = false;
  // The target is compared by address and dereferenced only once found in the list; a pointer from
  // elsewhere acts like null and makes the objects roots.
  for (ANObject* o = composition->objects; o && target; o = o->NextObject())
    if (o == target) inComposition = true;
  ANTransform* parent = inComposition ? target->GetTransform() : nullptr;
  int changed = 0;
  for (int i = 0; i < count; ++i) {
    ANObject* object = objects[i];
    if (!object) continue;
    ANTransform* t = object->GetTransform();
    if (!t) continue;
    // Comparing the link before and after counts real changes only: an object already under the
    // target, or one whose link SetParent leaves alone, adds nothing.
    const ANTransform* before = t->parent;
    t->SetParent(parent, composition->currentTime);
    if (t->parent != before) ++changed;
  }
  return changed;
}

ANObjectsTree::ANObjectsTree(ANProject* project, ANMediaCache* cache) : project_(project), cache_(cache) {}

ANObjectsTree::~ANObjectsTree() {
  if (tip_) DestroyWindow(tip_);
  if (font_) DeleteObject(font_);
}

// The base class attaches first because the metrics are scaled from the window's font. The scroll
// bars come last, since the measuring pass of PaintContent uses the row height and top margin.
void ANObjectsTree::Attach(LWindow* owner, UINT id) {
  LScrollView::Attach(owner, id);
  UpdateMetrics();
  UpdateScrollBars();
}

// Recomputes every pixel measure and the font together, so they stay in step. The lower bounds
// keep rows, thumbnails and expanders from shrinking to nothing with a tiny font. The thumbnail
// width follows from its height: 16 * 64 / 48 = 21.33, rounded to 21.
void ANObjectsTree::UpdateMetrics() {
  metrics_.rowHeight = std::max(LinesToPixelsY(1.3f), 4);
  metrics_.indent = CharsToPixelsX(3.2f);
  metrics_.thumbHeight = std::max(LinesToPixelsY(1.2f), 1);
  metrics_.thumbWidth = int(std::lround(metrics_.thumbHeight * 64.0 / 48.0));
  metrics_.expander = std::max(LinesToPixelsY(0.8f), 3);
  metrics_.topMargin = LinesToPixelsY(0.5f);
  metrics_.charWidth = std::max(CharsToPixelsX(1.0f), 1);
  if (font_) DeleteObject(font_);
  // Widths measured in the old font would misplace the text and the selection band.
  nameWidths_.clear();
  // The negative height asks GDI for a character height rather than a cell height.
  font_ = CreateFontW(-LinesToPixelsY(1.0f), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, 0, 0,
                      CLEARTYPE_QUALITY, 0, L"MS Shell Dlg 2");
}

ANComposition* ANObjectsTree::Active() const { return project_ ? project_->active : nullptr; }

// The dc must have font_ selected, because the result is stored by text alone and reused by later
// layouts. A null dc or object gives 0 and stores nothing.
int ANObjectsTree::NameWidth(HDC dc, ANObject* object) const {
  if (!dc || !object) return 0;
  // Every paint lays out every row: the widths are kept by the name's text
  // (in the tree's font) so that a paint measures the new names only.
  auto found = nameWidths_.find(object->name);
  if (found != nameWidths_.end()) return found->second;
  SIZE size = {};
  GetTextExtentPoint32W(dc, object->name, int(wcslen(object->name)), &size);
  // Bounds the memory used when many names come and go; the whole store is dropped and the names
  // are measured again as rows need them.
  if (nameWidths_.size() >= 16384) nameWidths_.clear();
  nameWidths_.emplace(object->name, int(size.cx));
  return size.cx;
}

// Runs in two modes. Measuring gives an estimate from the object count and leaves rows_ alone;
// painting rebuilds rows_ and reports the height really laid out. With a count of 3, a row height
// of 17 and a margin of 6, measuring gives 4 * 17 + 6 = 74, while painting three visible rows
// gives 6 + 3 * 17 = 57.
void ANObjectsTree::PaintContent(LGdiDrawContext* context, bool measureOnly, int* contentWidth, int* contentHeight) {
  ANComposition* composition = Active();
  const int clientWidth = width;
  *contentWidth = std::max(clientWidth - GetSystemMetrics(SM_CXVSCROLL), 0);
  if (measureOnly) {
    const int count = composition ? composition->ObjectCount() : 0;
    *contentHeight = (count + 1) * metrics_.rowHeight + metrics_.topMargin;
    return;
  }
  HDC dc = context->Dc();
  RECT client = {0, 0, clientWidth, height};
  HBRUSH grey = CreateSolidBrush(RGB(64, 64, 64));
  FillRect(dc, &client, grey);
  DeleteObject(grey);
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, RGB(255, 255, 255));
  // Selected before the layout, since NameWidth measures through this dc.
  HGDIOBJ oldFont = font_ ? SelectObject(dc, font_) : nullptr;
  // Cleared ahead of the empty case too, so that hit tests find no rows of a composition shown
  // earlier.
  rows_.clear();
  if (!composition || !composition->objects) {
    const wchar_t* title = composition ? L"The composition is empty." : L"The project is empty.";
    // The media-bin wording: the bin exists in this program (see ANMediaBin).
    const wchar_t* hint = composition ? L"Drag and drop the media files to the canvas or click New Object or Add Text "
                                        L"on the toolbar."
                                      : L"Click the New composition button to add one.";
    SIZE size = {};
    GetTextExtentPoint32W(dc, title, int(wcslen(title)), &size);
    const int top = (height - size.cy) / 2;
    TextOutW(dc, (clientWidth - size.cx) / 2, top, title, int(wcslen(title)));
    RECT box = {metrics_.charWidth, top + size.cy, clientWidth - metrics_.charWidth, top + 4 * size.cy};
    DrawTextW(dc, hint, -1, &box, DT_CENTER | DT_WORDBREAK | DT_NOPREFIX);
    *contentHeight = metrics_.rowHeight + metrics_.topMargin;
    if (oldFont) SelectObject(dc, oldFont);
    return;
  }
  const int finalY = LayoutObjectsTreeRows(composition, metrics_, ScrollY(),
                                           [this, dc](ANObject* o) { return NameWidth(dc, o); }, &rows_);
  *contentHeight = ScrollY() + finalY;
  RECT clip = context->PaintRect();
  for (size_t i = 1; i < rows_.size(); ++i) DrawObjectRow(dc, rows_[i], clientWidth, clip);
  LogRows();
  // Drawn after the rows, because the band of a highlighted row spans the full width and would
  // cover the lines.
  DrawTreeLines(dc, clip);
  // bracketY_ holds a y, not a row index, and is looked up in the fresh rows on each paint, so the
  // bracket marks whichever row is under the drag after scrolling.
  if (bracketY_ >= 0) {
    const int r = ObjectsTreeRowAt(rows_, metrics_, bracketY_);
    if (r > 0) {
      HPEN red = CreatePen(PS_SOLID, 1, RGB(255, 0, 0));
      HGDIOBJ old = SelectObject(dc, red);
      const int top = rows_[r].top, bottom = rows_[r].top + metrics_.rowHeight - 1;
      const int tick = 2 * metrics_.charWidth, right = clientWidth - 1;
      // Two uprights at the window's edges and four short ticks pointing inwards, leaving the
      // middle of the row open.
      const POINT lines[][2] = {{{0, top}, {0, bottom}},         {{right, top}, {right, bottom}},
                                {{0, top}, {tick, top}},         {{0, bottom}, {tick, bottom}},
                                {{right, top}, {right - tick, top}}, {{right, bottom}, {right - tick, bottom}}};
      for (const auto& line : lines) {
        MoveToEx(dc, line[0].x, line[0].y, nullptr);
        LineTo(dc, line[1].x, line[1].y);
      }
      // A pen still selected into a dc cannot be deleted, so the old one goes back first.
      SelectObject(dc, old);
      DeleteObject(red);
    }
  }
  // Puts the old font back so that font_ is free when UpdateMetrics or the destructor deletes it.
  if (oldFont) SelectObject(dc, oldFont);
}

void ANObjectsTree::DrawObjectRow(HDC dc, const ANObjectsTreeRow& row, int clientWidth, const RECT& clip) {
  if (row.top < clip.top - metrics_.rowHeight || row.top >= clip.bottom) return;
  ANComposition* composition = Active();
  ANObject* object = row.object;
  // Undoes the sum in LayoutRow (left + thumbnail + name + 2), so the name need not be measured
  // again; the two must change together.
  const int nameWidth = row.right - row.left - metrics_.thumbWidth - 2;
  if (composition && composition->highlighted == object) {
    RECT band = {0, row.top, clientWidth, row.bottom};
    HBRUSH brush = CreateSolidBrush(RGB(128, 128, 128));
    FillRect(dc, &band, brush);
    DeleteObject(brush);
  }
  // Painted over the highlight band, so a row that is both keeps the selection colour behind its
  // thumbnail and name.
  if (object->isSelected) {
    // Leaves 2 pixels on either side: with a thumbnail of 21 and a name of 40, the text ends at
    // left + 63 and the band runs from left - 2 to left + 65.
    RECT band = {row.left - 2, row.top, row.left - 2 + metrics_.thumbWidth + nameWidth + 6, row.top + metrics_.rowHeight};
    // A system colour brush belongs to Windows and must not be deleted, unlike the brush above.
    FillRect(dc, &band, GetSysColorBrush(COLOR_HIGHLIGHT));
  }
  DrawObjectThumbnail(dc, object, cache_, row.left, row.top + (metrics_.rowHeight - metrics_.thumbHeight) / 2,
                      metrics_.thumbWidth, metrics_.thumbHeight);
  RECT text = {row.left + metrics_.thumbWidth + 2, row.top,
               std::min(row.left + metrics_.thumbWidth + 2 + nameWidth, clientWidth), row.top + metrics_.rowHeight};
  // DT_NOPREFIX shows an ampersand in a name as it is instead of underlining the next letter.
  DrawTextW(dc, object->name, -1, &text, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
}

// Works from the rows of the last layout. Each row with children draws one upright, half an indent
// right of its own left edge, and a branch to each child's thumbnail; the expander boxes then go
// over these lines.
void ANObjectsTree::DrawTreeLines(HDC dc, const RECT& clip) {
  HPEN white = CreatePen(PS_SOLID, 1, RGB(255, 255, 255));
  HGDIOBJ old = SelectObject(dc, white);
  HBRUSH grey = CreateSolidBrush(RGB(64, 64, 64));
  const int s = metrics_.expander;
  // Only what reaches the paint area is drawn: the rest would be clipped.
  const auto inside = [&clip](int top, int bottom) { return bottom >= clip.top && top < clip.bottom; };
  for (size_t i = 0; i < rows_.size(); ++i) {
    const ANObjectsTreeRow& row = rows_[i];
    const bool collapsed = row.object && (row.object->flags & kObjectTreeCollapsed);
    const int spine = row.left + metrics_.indent / 2;
    if (!row.children.empty()) {
      const ANObjectsTreeRow& last = rows_[row.children.back()];
      const int lastMiddle = (last.top + last.bottom) / 2;
      // The upright may cross the paint area though both its ends lie outside, so the whole span
      // is tested, and the branches are tested one by one.
      if (inside(std::min(row.bottom, lastMiddle), std::max(row.bottom, lastMiddle))) {
        for (int c : row.children) {
          const int middle = (rows_[c].top + rows_[c].bottom) / 2;
          if (!inside(middle, middle)) continue;
          MoveToEx(dc, spine, middle, nullptr);
          LineTo(dc, rows_[c].left, middle);
        }
        MoveToEx(dc, spine, row.bottom, nullptr);
        LineTo(dc, spine, lastMiddle);
      }
    }
    if (i > 0 && (!row.children.empty() || collapsed)) {
      // The expander: a box with a minus (expanded) or a plus (collapsed).
      const int left = row.left - (s + metrics_.indent) / 2;
      const int top = row.top + (metrics_.rowHeight - s) / 2;
      if (!inside(top, top + s)) continue;
      RECT box = {left, top, left + s, top + s};
      // The parent's row comes earlier in rows_, so its lines already run through this box; the
      // fill wipes them out before the sign is drawn.
      FillRect(dc, &box, grey);
      FrameRect(dc, &box, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
      MoveToEx(dc, left + 2, top + s / 2, nullptr);
      LineTo(dc, left + s - 2, top + s / 2);
      if (collapsed) {
        MoveToEx(dc, left + s / 2, top + 2, nullptr);
        LineTo(dc, left + s / 2, top + s - 2);
      }
    }
  }
  DeleteObject(grey);
  SelectObject(dc, old);
  DeleteObject(white);
}

// The tooltip window is created at the first locked row and then reused; hiding only deactivates
// it. In tracking mode it appears and moves solely by the messages sent here.
void ANObjectsTree::ShowLockedTip(int x, int y, bool show) {
  if (!show) {
    if (tip_) SendMessageW(tip_, TTM_TRACKACTIVATE, FALSE, 0);
    return;
  }
  TOOLINFOW info = {};
  info.cbSize = sizeof info;
  info.uFlags = TTF_TRACK | TTF_ABSOLUTE;
  // The window and id together name the tool, so they have to be the same when it is added and
  // when it is activated.
  info.hwnd = Window();
  info.uId = 1;
  info.lpszText = const_cast<wchar_t*>(kLockedTip);
  if (!tip_) {
    tip_ = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_NOPREFIX | TTS_ALWAYSTIP, 0, 0, 0,
                           0, Window(), nullptr, nullptr, nullptr);
    if (!tip_) return;
    SendMessageW(tip_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&info));
  }
  POINT at = {x + metrics_.charWidth, y + LinesToPixelsY(1.0f)};
  // TTM_TRACKPOSITION takes screen coordinates.
  ClientToScreen(Window(), &at);
  SendMessageW(tip_, TTM_TRACKPOSITION, 0, MAKELPARAM(at.x, at.y));
  SendMessageW(tip_, TTM_TRACKACTIVATE, TRUE, reinterpret_cast<LPARAM>(&info));
}

void ANObjectsTree::OnMouseMove(int x, int y) {
  // While the right-press flag is set, a move does no hovering or dragging and only restarts the
  // owner's 50 ms timer.
  if (rightPressed_) {
    if (Owner() && Owner()->Window()) SetTimer(Owner()->Window(), 1001, 50, nullptr);
    return;
  }
  // Windows can send a mouse move without any movement, so the position is compared with the last
  // one; the first move after the pointer left counts as movement.
  const bool moved = !lastValid_ || x != lastX_ || y != lastY_;
  lastValid_ = true;
  lastX_ = x;
  lastY_ = y;
  const int primary = GetSystemMetrics(SM_SWAPBUTTON) ? VK_RBUTTON : VK_LBUTTON;
  // A drag needs more than 2 pixels on either axis: after a press at x 100, 102 is still a click
  // and 103 starts the drag. Clearing pressed_ keeps one press from starting it twice.
  if (moved && pressed_ && GetKeyState(primary) < 0 && (std::abs(x - pressX_) > 2 || std::abs(y - pressY_) > 2)) {
    pressed_ = false;
    NotifyParent(kTreeStartDragCode, 0, 0);
    return;
  }
  ANComposition* composition = Active();
  if (!composition) return;
  const int r = ObjectsTreeRowAt(rows_, metrics_, y);
  ANObject* object = r > 0 ? rows_[r].object : nullptr;
  const bool locked = object && (object->flags & AN_OBJECT_LOCKED);
  ShowLockedTip(x, y, locked);
  // A locked object gets the tip but no highlight; the row counts as empty from here on.
  if (locked) object = nullptr;
  // Repaints and notifies only when the highlight changes, not on every move within a row.
  if (composition->highlighted != object) {
    composition->highlighted = object;
    InvalidateWindow(this);
    NotifyParent(5010, 0, 0);
  }
}

void ANObjectsTree::OnMouseLeave() {
  ShowLockedTip(0, 0, false);
  lastValid_ = false;
  ANComposition* composition = Active();
  if (composition && composition->highlighted) {
    composition->highlighted = nullptr;
    InvalidateWindow(this);
    NotifyParent(5010, 0, 0);
  }
}

// A press on no row or on a locked one clears the selection. Shift with a valid anchor selects the
// range in tree order, Ctrl toggles one object, and a plain press selects one. A Shift press
// leaves the anchor alone, so the next one measures from the same object.
void ANObjectsTree::SelectRow(int r, bool shift, bool ctrl) {
  ANComposition* composition = Active();
  if (!composition) return;
  ANObject* object = r > 0 && r < int(rows_.size()) ? rows_[r].object : nullptr;
  if (!object || (object->flags & AN_OBJECT_LOCKED)) {
    if (composition->HasSelectedObject() || (composition->editMode && composition->editTarget)) {
      NotifyParent(5001, reinterpret_cast<WPARAM>(L"Remove selection"), 0);
      composition->ClearSelection();
      PostNotifyParent(5006, 1, 0);
    }
    return;
  }
  // The anchor may have left the composition since it was set, so it is looked up by address and
  // not dereferenced. If it is gone, Shift is ignored.
  bool anchorPresent = false;
  for (ANObject* o = composition->objects; o && anchor_; o = o->NextObject())
    if (o == anchor_) anchorPresent = true;
  if (shift && anchorPresent) {
    LArray<ANObject*> order;
    CollectObjectsInTreeOrder(composition, &order);
    int a = -1, b = -1;
    for (uint32_t i = 0; i < order.count; ++i) {
      if (order[i] == object) a = int(i);
      if (order[i] == anchor_) b = int(i);
    }
    // The range works in both directions: an anchor at 4 and a press at 1 give 1 to 4. If either
    // object is missing from the order, lo is -1 and nothing counts as inside.
    const int lo = std::min(a, b), hi = std::max(a, b);
    bool announced = false;
    for (uint32_t i = 0; i < order.count; ++i) {
      ANObject* o = order[i];
      const bool inside = lo >= 0 && int(i) >= lo && int(i) <= hi;
      // Objects outside the range lose their selection unless Ctrl is also held, which adds the
      // range to what is selected.
      const bool change = inside ? !o->isSelected : (!ctrl && o->isSelected);
      if (!change) continue;
      // Sent once, before the first real change, so a press that alters nothing announces nothing.
      if (!announced) {
        NotifyParent(5001, reinterpret_cast<WPARAM>(L"Select objects"), 0);
        announced = true;
      }
      o->isSelected = inside ? 1 : 0;
      composition->DeselectAllKeys();
    }
  } else if (ctrl) {
    if (object->isSelected) {
      NotifyParent(5001, reinterpret_cast<WPARAM>(L"Deselect object"), 0);
      composition->DeselectAllKeys();
      object->isSelected = 0;
    } else {
      NotifyParent(5001, reinterpret_cast<WPARAM>(L"Select object"), 0);
      if (composition->HasSelectedObject()) {
        composition->editTarget = nullptr;
        composition->editMode = 0;
      }
      object->isSelected = 1;
    }
    anchor_ = object;
  } else {
    // A press on an object already selected keeps the others selected, so a drag can start with
    // several objects.
    if (!object->isSelected) {
      NotifyParent(5001, reinterpret_cast<WPARAM>(L"Select objects"), 0);
      composition->DeselectAllKeys();
      composition->SetEditMode(object, 0);
    }
    anchor_ = object;
  }
  PostNotifyParent(5006, 1, 0);
}

void ANObjectsTree::OnLButtonDown(int x, int y) {
  pressed_ = true;
  pressX_ = x;
  pressY_ = y;
  ANComposition* composition = Active();
  if (!composition) return;
  SetFocus(Window());
  const int r = ObjectsTreeRowAt(rows_, metrics_, y);
  if (r > 0 && ObjectsTreeExpanderHit(rows_, metrics_, r, x, y)) {
    rows_[r].object->flags ^= kObjectTreeCollapsed;
    // An expander press must not turn into a drag. The rows stay as last painted until the repaint
    // asked for below.
    pressed_ = false;
    UpdateScrollBars();
    InvalidateWindow(this);
    return;
  }
  SelectRow(r, GetKeyState(VK_SHIFT) < 0, GetKeyState(VK_CONTROL) < 0);
  InvalidateWindow(this);
}

void ANObjectsTree::OnLButtonUp(int, int) { pressed_ = false; }

// The menu is asked for only on a selected object. The code carries the object when it is the sole
// selection and 0 when there are several.
void ANObjectsTree::OnRButtonDown(int, int y) {
  rightPressed_ = true;
  ANComposition* composition = Active();
  if (!composition) return;
  const int r = ObjectsTreeRowAt(rows_, metrics_, y);
  ANObject* object = r > 0 ? rows_[r].object : nullptr;
  if (!object || !object->isSelected) return;
  NotifyParent(kTreeObjectMenuCode, composition->IsOnlySelectedObject(object) ? reinterpret_cast<WPARAM>(object) : 0,
               0);
}

void ANObjectsTree::OnLButtonDblClk(int x, int y) {
  ANComposition* composition = Active();
  const int r = ObjectsTreeRowAt(rows_, metrics_, y);
  if (!composition || r <= 0 || ObjectsTreeExpanderHit(rows_, metrics_, r, x, y)) return;
  ANObject* object = rows_[r].object;
  if (!object || (object->flags & AN_OBJECT_LOCKED)) return;
  if (object->type == AN_TYPE_OBJECT_COMPOSITION) {
    ANComposition* nested = static_cast<ANObjectComposition*>(object)->composition;
    // The nested composition must still belong to the project before it can become the active one.
    if (!nested || !project_->Contains(nested)) return;
    NotifyParent(5001, reinterpret_cast<WPARAM>(L"Change active composition"), 0);
    project_->SetActiveComposition(nested);
    NotifyParent(5009, 0, 0);
  } else if (object->type == AN_TYPE_OBJECT_TEXT) {
    // Marked as being edited: the canvas opens its text editor bar for it.
    static_cast<ANObjectText*>(object)->editing = 1;
    composition->SetEditMode(object, 8);
    PostNotifyParent(5006, 1, 0);
  } else {
    PostNotifyParent(5057, 0, 0);
  }
}

void ANObjectsTree::LogRows() {
  // For the checks that drive the tree with the mouse (KESTROVA_LOG_LAYOUT):
  // each row's name, depth and screen rectangle, once per change.
  static const bool wanted = _wgetenv(L"KESTROVA_LOG_LAYOUT") != nullptr;
  if (!wanted || !Window()) return;
  std::wstring text = L"Objects tree rows:";
  for (size_t i = 1; i < rows_.size(); ++i) {
    POINT at = {rows_[i].left, rows_[i].top};
    ClientToScreen(Window(), &at);
    int depth = 0;
    // The walk stops at the pseudo root, index 0, so root objects have depth 0.
    for (int p = rows_[i].parent; p > 0; p = rows_[size_t(p)].parent) ++depth;
    wchar_t row[360];
    swprintf(row, 360, L" [%ls|%d|%ld|%ld|%d|%d|%d]", rows_[i].object->name, depth, long(at.x), long(at.y),
             rows_[i].right - rows_[i].left, metrics_.rowHeight, rows_[i].object->isSelected ? 1 : 0);
    text += row;
  }
  if (text == loggedRows_) return;
  loggedRows_ = text;
  LogText(text.c_str());
}

// Needs no paint: it measures on a screen dc with font_ selected, which keeps the stored name
// widths valid for painting.
void ANObjectsTree::BuildRows() {
  HDC dc = GetDC(nullptr);
  HGDIOBJ old = dc && font_ ? SelectObject(dc, font_) : nullptr;
  LayoutObjectsTreeRows(Active(), metrics_, ScrollY(), [this, dc](ANObject* o) { return NameWidth(dc, o); }, &rows_);
  if (old) SelectObject(dc, old);
  if (dc) ReleaseDC(nullptr, dc);
}

void ANObjectsTree::HighlightRow(int y) {
  if (bracketY_ == y) return;
  bracketY_ = y;
  InvalidateWindow(this);
}

// A drop below the last row finds no target and turns the objects into roots. A drop on a selected
// object changes no parent and only repaints to remove the bracket.
void ANObjectsTree::AssignParent(POINT point, ANObject* const* objects, int count) {
  ANComposition* composition = Active();
  bracketY_ = -1;
  if (!composition || !objects || count <= 0) return;
  const int r = ObjectsTreeRowAt(rows_, metrics_, point.y);
  ANObject* target = r > 0 ? rows_[r].object : nullptr;
  if (target && target->isSelected) {
    InvalidateWindow(this);
    return;
  }
  NotifyParent(5001, reinterpret_cast<WPARAM>(L"Assign parent object"), 0);
  AssignParentObject(composition, target, objects, count);
  NotifyParent(5006, 0, 0);
  UpdateScrollBars();
  InvalidateWindow(this);
}
