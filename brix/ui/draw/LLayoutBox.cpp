/*
 * Arranges dialog controls in boxes of rows and columns, where a box is itself an item and can sit
 * in a cell of another box. A box owns its rows and a row owns its items, all kept in singly
 * linked chains. A free-standing box picks a size factor from the width on offer, measures itself
 * and its items for it, and tries lower factors while it is too wide. It then fits heights to the
 * final width and places everything. Measuring fills the boundary and stretch arrays that fitting
 * and placing read, so it has to come first.
 */
#include "ui/draw/LLayoutBox.h"

#include <new>

#include "gen/LLog.h"
#include "ui/controls/LDialogControls.h"
#include "ui/controls/LDialogUnits.h"
#include "ui/window/LWindow.h"

namespace {

HWND LayoutWindowOf(LWindow* dialog) { return dialog ? dialog->Window() : nullptr; }

// An unset or negative span still takes one cell, which keeps the column counting in all the walks
// over a row in step.
int SpanOf(int span) { return span < 1 ? 1 : span; }

// The width (height) an item wants in a cell: its maximum when it stretches
// that way, else its minimum.
int DesiredWidth(const LLayoutItemSpec& spec) { return spec.hStretch > 0 ? spec.maxWidth : spec.width; }
int DesiredHeight(const LLayoutItemSpec& spec) { return spec.vStretch > 0 ? spec.maxHeight : spec.height; }

// Where an item of size inside a cell of cell pixels starts, by its align.
int AlignedOffset(int cell, int size, int align) {
  // Centring rounds down: 41 pixels in a cell of 100 start at 59 >> 1 = 29.
  if (align == 1) return (cell - size) >> 1;
  if (align == 2) return cell - size;
  return 0;
}

// INT_MAX also serves as the default maximum, meaning no limit, so a sum too large for an int ends
// there instead of wrapping to a negative size.
int SaturatedSum(int64_t sum) { return sum >= INT_MAX ? INT_MAX : static_cast<int>(sum); }

// A free-standing item tries at most this many lower thresholds; each one is
// strictly lower than the last, so only a broken threshold chain gets here.
constexpr int kMaxRemeasures = 64;

}  // namespace

void LLayoutItemSpec::Init(int w, int h, int hs, int vs, int ha, int va) {
  width = w;
  height = h;
  hStretch = hs;
  vStretch = vs;
  hAlign = ha;
  vAlign = va;
  columnSpan = 1;
  rowSpan = 1;
  // With no limit set, an item that stretches fills its whole cell; a lower maximum makes it stop
  // there and be aligned in the rest.
  maxWidth = INT_MAX;
  maxHeight = INT_MAX;
}

LLayoutItemSpec LLayoutItemSpec::Make(int w, int h, int hs, int vs, int ha, int va) {
  LLayoutItemSpec spec;
  spec.Init(w, h, hs, vs, ha, va);
  return spec;
}

// The factor follows how many characters fit side by side: 400 pixels at 6 pixels each are 66
// characters, which gives 1.0. A zero unit would divide by zero and takes the smallest factor
// instead.
double LayoutSizeFactor(int unitWidth, int availableWidth) {
  if (unitWidth == 0) return 0.3;
  const int characters = availableWidth / unitWidth;
  if (characters <= 30) return 0.3;
  if (characters <= 60) return 0.6;
  if (characters <= 100) return 1.0;
  if (characters <= 125) return 1.25;
  return 1.5;
}

// ---------------------------------------------------------------------------
// Items

LLayoutItem::LLayoutItem() { spec_.Init(0, 0, 0, 0, 0, 0); }

LLayoutItem::LLayoutItem(const LLayoutItemSpec& spec) : spec_(spec) {}

// Four horizontal dialog units are the average character width of the dialog's font, so the factor
// depends on text that fits and not on raw pixels.
double LLayoutItem::SizeFactor(LWindow* dialog, int availableWidth) {
  return LayoutSizeFactor(DlgUnitsToPixelsX(LayoutWindowOf(dialog), 4), availableWidth);
}

// The chain link and the overflow flag are left out: the copy will be linked into a row of its
// own.
void LLayoutItem::CopyBaseFrom(const LLayoutItem& other) {
  spec_ = other.spec_;
  threshold_ = other.threshold_;
  freeStanding_ = other.freeStanding_;
  visible_ = other.visible_;
}

// Each measuring leaves in threshold_ the next lower factor at which the arrangement changes. If
// factor 0.6 needs 350 pixels of 300 and leaves 0.3, the second round measures at 0.3. The loop
// ends when the width suffices, when the threshold is no longer below the factor, so nothing is
// left to change, or at the limit of tries.
void LLayoutItem::MeasureToFit(LWindow* dialog, int width) {
  double factor = SizeFactor(dialog, width);
  MeasureFor(factor);
  for (int tries = 0; width < spec_.width && threshold_ < factor && tries < kMaxRemeasures; ++tries) {
    factor = threshold_;
    MeasureFor(factor);
  }
  // Placed as measured: its controls run over the edge of the rectangle.
  // Said once, so that a dialog resized by the user does not fill the log.
  if (width < spec_.width && !overflowReported_) {
    overflowReported_ = true;
    LogFormat(
        L"Layout: a box of minimum width %d does not fit in %d pixels (size factor %d/100); placed at its "
        L"minimum size",
        0, spec_.width, width, static_cast<int>(factor * 100.0 + 0.5));
  }
}

void LLayoutControlItem::Place(LWindow* dialog, int x, int y, int width, int height) {
  SetDlgItemPosSize(dialog, id_, x, y, width, height);
}

void LLayoutControlItem::Show(LWindow* dialog, bool visible) { DlgShowItem(dialog, id_, !visible); }

// IsWindowVisible looks at the parent windows too, so while the dialog itself is hidden its
// controls count as not visible.
bool LLayoutControlItem::IsVisibleIn(LWindow* dialog) {
  const HWND window = LayoutWindowOf(dialog);
  const HWND control = window ? GetDlgItem(window, id_) : nullptr;
  return control && IsWindowVisible(control);
}

void LLayoutControlItem::CollectById(int id, LLayoutItemArray* items) {
  if (id == id_ && items) items->PushBack(this);
}

void LLayoutControlItem::CollectIds(LLayoutIdArray* ids) {
  if (ids) ids->PushBack(id_);
}

// The constructor takes the id and the spec; CopyBaseFrom adds the threshold and the flags.
// Returns null when memory runs out, as the other Clone methods do.
LLayoutItem* LLayoutControlItem::Clone() const {
  auto* copy = new (std::nothrow) LLayoutControlItem(id_, Spec());
  if (copy) copy->CopyBaseFrom(*this);
  return copy;
}

void LLayoutComboItem::Place(LWindow* dialog, int x, int y, int width, int height) {
  (void)height;
  // The cell's height is ignored: the helper is given 14 vertical dialog units whatever the row
  // offers, and the combo box sits one pixel below the top of its cell.
  SetComboPosSize(dialog, DlgUnitsToPixelsY(LayoutWindowOf(dialog), 14), id_, x, y + 1, width);
}

LLayoutItem* LLayoutComboItem::Clone() const {
  auto* copy = new (std::nothrow) LLayoutComboItem(id_, Spec());
  if (copy) copy->CopyBaseFrom(*this);
  return copy;
}

void LLayoutSpinItem::Place(LWindow* dialog, int x, int y, int width, int height) {
  (void)height;
  // Here too the cell's height plays no part: 12 dialog units plus 2 pixels are used in its place.
  PlaceSpinEdit(x, id_, dialog, y, width, DlgUnitsToPixelsY(LayoutWindowOf(dialog), 12) + 2);
}

// One item stands for two controls: the arrows have id_ and the edit field has id_ + 1. The
// dialog's ids must keep that pairing, or a neighbouring control is shown and hidden instead.
void LLayoutSpinItem::Show(LWindow* dialog, bool visible) {
  DlgShowItem(dialog, id_, !visible);
  DlgShowItem(dialog, id_ + 1, !visible);
}

bool LLayoutSpinItem::IsVisibleIn(LWindow* dialog) {
  const HWND window = LayoutWindowOf(dialog);
  if (!window) return false;
  const HWND arrows = GetDlgItem(window, id_);
  const HWND edit = GetDlgItem(window, id_ + 1);
  return arrows && edit && IsWindowVisible(arrows) && IsWindowVisible(edit);
}

LLayoutItem* LLayoutSpinItem::Clone() const {
  auto* copy = new (std::nothrow) LLayoutSpinItem(id_, Spec());
  if (copy) copy->CopyBaseFrom(*this);
  return copy;
}

LLayoutItem* LLayoutSpacer::Clone() const {
  auto* copy = new (std::nothrow) LLayoutSpacer(Spec());
  if (copy) copy->CopyBaseFrom(*this);
  return copy;
}

// ---------------------------------------------------------------------------
// Rows

LLayoutRow::~LLayoutRow() {
  for (LLayoutItem* item = first_; item;) {
    // The link is read before the delete, since it lives in the item.
    LLayoutItem* next = item->next_;
    delete item;
    item = next;
  }
}

// Takes over the item, which must not be in another row, because its link is cleared here. Walking
// the address of the link, not the item, lets an empty row work without a special case.
void LLayoutRow::Append(LLayoutItem* item) {
  item->next_ = nullptr;
  LLayoutItem** link = &first_;
  while (*link) link = &(*link)->next_;
  *link = item;
}

void LLayoutRow::ShowAll(bool visible) {
  for (LLayoutItem* item = first_; item; item = item->next_) item->Show(owner_, visible);
}

bool LLayoutRow::AnyVisible() {
  for (LLayoutItem* item = first_; item; item = item->next_)
    if (item->IsVisibleIn(owner_)) return true;
  return false;
}

// Items marked invisible are skipped and keep the size from their last measuring; the box leaves
// them out of its sums as well.
void LLayoutRow::MeasureAll() {
  for (LLayoutItem* item = first_; item; item = item->next_)
    if (item->visible_) item->Measure();
}

void LLayoutRow::MeasureAllFor(double sizeFactor) {
  for (LLayoutItem* item = first_; item; item = item->next_)
    if (item->visible_) item->MeasureFor(sizeFactor);
}

// An item that can't be cloned is left out, so when memory is short the copy may have fewer items
// than this row. The new row isn't linked to any box yet.
LLayoutRow* LLayoutRow::Clone() const {
  auto* copy = new (std::nothrow) LLayoutRow(owner_);
  if (!copy) return nullptr;
  for (const LLayoutItem* item = first_; item; item = item->next_)
    if (LLayoutItem* clone = item->Clone()) copy->Append(clone);
  return copy;
}

// ---------------------------------------------------------------------------
// Boxes: structure

LLayoutBox::LLayoutBox(LWindow* owner) : LLayoutItem(LLayoutItemSpec::Make(0, 0, 100, 100, 1, 1)), owner_(owner) {}

LLayoutBox::~LLayoutBox() { ClearRows(); }

// Tells whether the open row is already owned through the list. A plain box lists a row when it
// ends, a horizontal one as soon as it begins, and freeing or listing it twice must not happen.
bool LLayoutBox::RowListed(const LLayoutRow* row) const {
  for (const LLayoutRow* listed = rows_; listed; listed = listed->next_)
    if (listed == row) return true;
  return false;
}

void LLayoutBox::ClearRows() {
  // A horizontal box keeps its open row in the list as well.
  if (openRow_ && !RowListed(openRow_)) delete openRow_;
  openRow_ = nullptr;
  while (rows_) {
    LLayoutRow* next = rows_->next_;
    delete rows_;
    rows_ = next;
  }
}

// Empties the box without deleting its items, which pass to whoever still holds pointers to them.
// An open row outside the list is listed first so that its items are let go as well.
void LLayoutBox::ReleaseItems() {
  if (openRow_ && !RowListed(openRow_)) AppendRow(openRow_);
  openRow_ = nullptr;
  for (LLayoutRow* row = rows_; row; row = row->next_) {
    for (LLayoutItem* item = row->first_; item;) {
      LLayoutItem* next = item->next_;
      // A cleared link lets the item be appended to another row later.
      item->next_ = nullptr;
      item = next;
    }
    // The row's destructor deletes what it still points to, so this must come before ClearRows.
    row->first_ = nullptr;
  }
  ClearRows();
  measured_ = false;
}

// Rows are created with the owner they pass to their items, so the old ones are dropped with their
// items. Set the owner before adding anything; column settings and stacking are kept.
void LLayoutBox::SetOwner(LWindow* dialog) {
  owner_ = dialog;
  ClearRows();
  rowCount_ = 0;
  columnCount_ = 0;
  measured_ = false;
}

// Show, FindById and the other walks see only listed rows, so a row still open outside the list
// doesn't take part until this has run. MeasureFor calls it first.
void LLayoutBox::Finish() {
  if (openRow_) EndRow();
}

// The row must not be in the list yet: clearing its link would cut off the rows behind it.
void LLayoutBox::AppendRow(LLayoutRow* row) {
  row->next_ = nullptr;
  LLayoutRow** link = &rows_;
  while (*link) link = &(*link)->next_;
  *link = row;
}

// If the allocation fails, openRow_ stays null, which AddItem checks for.
void LLayoutBox::BeginRow() {
  if (openRow_) EndRow();
  openRow_ = new (std::nothrow) LLayoutRow(owner_);
}

void LLayoutBox::EndRow() {
  if (!openRow_) return;
  AppendRow(openRow_);
  openRow_ = nullptr;
}

// Takes ownership of the item in every case, and deletes it if no row can be opened. A null item
// becomes a spacer, so the cell is still counted and later items keep their columns. The returned
// pointer is the item actually added, or null on failure.
LLayoutItem* LLayoutBox::AddItem(LLayoutItem* item) {
  if (!item) item = new (std::nothrow) LLayoutSpacer();
  if (!item) return nullptr;
  if (!openRow_) BeginRow();
  if (!openRow_) {
    delete item;
    return nullptr;
  }
  // A nested box is measured by its parent; with the flag left on, its Place would pick a size
  // factor of its own.
  item->freeStanding_ = false;
  openRow_->Append(item);
  return item;
}

LLayoutItem* LLayoutBox::AddOnRowOfItsOwn(LLayoutItem* item) {
  BeginRow();
  // Named with its class so that the AddItem of LLayoutBoxVertical, which adds rows, isn't entered
  // from here.
  LLayoutItem* added = LLayoutBox::AddItem(item);
  EndRow();
  return added;
}

bool LLayoutBox::HasItems() const {
  if (openRow_ && openRow_->first_) return true;
  for (const LLayoutRow* row = rows_; row; row = row->next_)
    if (row->first_) return true;
  return false;
}

// An item belongs to the column it starts in: after one with a span of 2, the next is in column 2.
// Items in a hidden column are told to hide even when the box is shown, and those with visible_
// off are left alone.
void LLayoutBox::Show(LWindow* dialog, bool visible) {
  for (LLayoutRow* row = rows_; row; row = row->next_) {
    int column = 0;
    for (LLayoutItem* item = row->first_; item; item = item->next_) {
      if (item->visible_) item->Show(dialog, visible && ColumnVisibleAt(column));
      column += SpanOf(item->spec_.columnSpan);
    }
  }
}

bool LLayoutBox::IsVisibleIn(LWindow* dialog) {
  (void)dialog;
  for (LLayoutRow* row = rows_; row; row = row->next_)
    if (row->AnyVisible()) return true;
  return false;
}

// Searches in row order and depth first: an item's own id is compared before its content, and the
// first match wins.
LLayoutItem* LLayoutBox::FindById(int id) {
  for (LLayoutRow* row = rows_; row; row = row->next_)
    for (LLayoutItem* item = row->first_; item; item = item->next_) {
      if (item->GetId() == id) return item;
      if (LLayoutItem* found = item->FindById(id)) return found;
    }
  return nullptr;
}

void LLayoutBox::CollectById(int id, LLayoutItemArray* items) {
  for (LLayoutRow* row = rows_; row; row = row->next_)
    for (LLayoutItem* item = row->first_; item; item = item->next_) item->CollectById(id, items);
}

void LLayoutBox::CollectIds(LLayoutIdArray* ids) {
  for (LLayoutRow* row = rows_; row; row = row->next_)
    for (LLayoutItem* item = row->first_; item; item = item->next_) item->CollectIds(ids);
}

// Derived boxes return their own kind here, which lets the one Clone below copy all of them
// without losing the type.
LLayoutBox* LLayoutBox::NewEmpty() const { return new (std::nothrow) LLayoutBox(owner_); }

// Copies rows and settings but no measurements, so the copy has to be measured before it can be
// placed.
void LLayoutBox::CloneContentFrom(const LLayoutBox& other) {
  for (const LLayoutRow* row = other.rows_; row; row = row->next_) {
    LLayoutRow* copy = row->Clone();
    if (!copy) continue;
    AppendRow(copy);
    // An open row that is also listed, as in a horizontal box, must map to the same clone, not to
    // a second one.
    if (row == other.openRow_) openRow_ = copy;
  }
  // The open row of a plain box isn't in the list and is cloned separately, staying unlisted in
  // the copy.
  if (other.openRow_ && !openRow_) openRow_ = other.openRow_->Clone();
  columns_.Assign(other.columns_.data, other.columns_.count);
  stacking_ = other.stacking_;
  stackingThreshold_ = other.stackingThreshold_;
}

LLayoutItem* LLayoutBox::Clone() const {
  LLayoutBox* copy = NewEmpty();
  if (!copy) return nullptr;
  copy->CopyBaseFrom(*this);
  copy->CloneContentFrom(*this);
  return copy;
}

// ---------------------------------------------------------------------------
// Columns

bool LLayoutBox::EnsureColumns(int count) {
  // The array only grows, so settings made for columns that no row reaches yet aren't lost.
  const uint32_t had = columns_.count;
  if (count <= static_cast<int>(had)) return true;
  if (!columns_.SetCount(static_cast<uint32_t>(count))) return false;
  for (uint32_t i = had; i < columns_.count; ++i) columns_[i] = Column{true, false, 2.0, false};
  return true;
}

// A column without a record counts as visible. The index must not be negative; IsColumnVisible
// checks that for outside callers.
bool LLayoutBox::ColumnVisibleAt(int column) const {
  return column >= static_cast<int>(columns_.count) || columns_[static_cast<uint32_t>(column)].visible;
}

bool LLayoutBox::IsColumnVisible(int column) const { return column >= 0 && ColumnVisibleAt(column); }

// Only records the wish; the controls follow at the next Place, through the changed mark. For a
// column with a threshold, the next measuring overwrites it.
void LLayoutBox::SetColumnVisible(int column, bool visible) {
  if (column < 0 || !EnsureColumns(column + 1)) return;
  Column& record = columns_[static_cast<uint32_t>(column)];
  record.visible = visible;
  record.changed = true;
}

// The column shows at factors from the threshold up: with 1.0 it is there at 1.0 and 1.25 and gone
// at 0.6.
void LLayoutBox::SetColumnThreshold(int column, double threshold) {
  if (column < 0 || !EnsureColumns(column + 1)) return;
  Column& record = columns_[static_cast<uint32_t>(column)];
  record.hasThreshold = true;
  record.threshold = threshold;
}

// Stacking works the other way round from column thresholds: with 0.6 the items are stacked at
// factors 0.3 and 0.6 and laid out as a grid at 1.0.
void LLayoutBox::SetStacking(bool enabled, double threshold) {
  stacking_ = enabled;
  stackingThreshold_ = threshold;
}

// There is one more boundary than there are columns, so i may equal columnCount_ and then gives
// the right edge. These are positions at minimum size, relative to the box; without a measured
// grid the answer is 0.
int LLayoutBox::ColumnPosition(int i) const {
  if (i < 0 || i > columnCount_ || static_cast<uint32_t>(i) >= columnPositions_.count) return 0;
  return columnPositions_[static_cast<uint32_t>(i)];
}

int LLayoutBox::RowPosition(int i) const {
  if (i < 0 || i > rowCount_ || static_cast<uint32_t>(i) >= rowPositions_.count) return 0;
  return rowPositions_[static_cast<uint32_t>(i)];
}

// ---------------------------------------------------------------------------
// Measuring

void LLayoutBox::MeasureFor(double x) {
  // The items are measured before the box, because their sizes and thresholds feed everything
  // below. Column visibility must also be settled before the sizes are added up.
  Finish();
  stacked_ = stacking_ && stackingThreshold_ >= x;
  for (LLayoutRow* row = rows_; row; row = row->next_) row->MeasureAllFor(x);

  // The next factor worth trying: the largest threshold below this one.
  double next = x;
  for (const LLayoutRow* row = rows_; row; row = row->next_)
    for (const LLayoutItem* item = row->first_; item; item = item->next_) {
      // While next equals x, none has been found yet. At x = 1.0, thresholds of 1.0, 0.3 and 0.6
      // are passed over, taken as 0.3, and then raised to 0.6.
      const double b = item->threshold_;
      if (b < x) next = next == x ? b : (b > next ? b : next);
    }
  // Once stacked, a lower factor can't change the stacking any more; while not stacked, the
  // stacking threshold is below x and competes with the others.
  if (stacking_ && !stacked_)
    next = next == x ? stackingThreshold_ : (stackingThreshold_ > next ? stackingThreshold_ : next);

  int columns = 0;
  int rowCount = 0;
  int index = 0;
  for (const LLayoutRow* row = rows_; row; row = row->next_, ++index) {
    int span = 0;
    int tallest = 0;
    for (const LLayoutItem* item = row->first_; item; item = item->next_) {
      span += SpanOf(item->spec_.columnSpan);
      if (SpanOf(item->spec_.rowSpan) > tallest) tallest = SpanOf(item->spec_.rowSpan);
    }
    if (span > columns) columns = span;
    // A row span may reach past the last row: an item in row 1 spanning 3 rows makes the grid 4
    // rows high. An empty row still counts as one.
    const int reach = index + (row->first_ ? tallest : 1);
    if (reach > rowCount) rowCount = reach;
  }
  columnCount_ = columns;
  rowCount_ = rowCount;

  EnsureColumns(columns);
  double highest = 0.0;
  for (uint32_t i = 0; i < columns_.count; ++i) {
    Column& record = columns_[i];
    if (!record.hasThreshold) continue;
    record.visible = x >= record.threshold;
    // With x = 1.0 and a column threshold of 0.6, next becomes 0.5999 unless a higher one was
    // found, and at that factor the test above hides the column.
    if (record.threshold <= x && record.threshold > highest) highest = record.threshold;
  }
  // Just below the highest column threshold reached, that column hides.
  if (highest > 0.0 && (next == x || highest > next)) next = highest - 0.0001;

  if (stacked_)
    MeasureStacked();
  else
    MeasureGrid();
  measured_ = true;
  // A value still equal to x tells MeasureToFit that there is nothing lower to try.
  SetThreshold(next);
}

// Puts all shown items below each other: 80 by 14 and 120 by 20 give a box 120 wide and 34 high.
// The grid arrays are emptied, so the position queries return 0 instead of values from an earlier
// grid.
void LLayoutBox::MeasureStacked() {
  columnPositions_.SetCount(0);
  columnSums_.SetCount(0);
  columnScratch_.SetCount(0);
  rowPositions_.SetCount(0);
  rowSums_.SetCount(0);
  rowScratch_.SetCount(0);
  int width = 0;
  int64_t height = 0;
  int maxWidth = 0;
  for (const LLayoutRow* row = rows_; row; row = row->next_) {
    int column = 0;
    for (const LLayoutItem* item = row->first_; item; item = item->next_) {
      const LLayoutItemSpec& spec = item->spec_;
      const bool shown = item->visible_ && ColumnVisibleAt(column);
      column += SpanOf(spec.columnSpan);
      if (!shown) continue;
      if (spec.width > width) width = spec.width;
      height += spec.height;
      if (DesiredWidth(spec) > maxWidth) maxWidth = DesiredWidth(spec);
    }
  }
  LLayoutItemSpec& own = Spec();
  own.width = width;
  own.height = SaturatedSum(height);
  own.maxWidth = maxWidth;
  own.maxHeight = own.height;
  own.hStretch = 100;
  // The stack takes no extra height; a parent's row holding it is kept from growing, because a row
  // uses its smallest stretch.
  own.vStretch = 0;
}

// Makes the cells from first to first + span at least size wide (or high) by moving the end
// boundary and all later ones. With boundaries 0, 50, 80, an item of 100 over both columns needs
// 20 more and gives 0, 50, 100. Cells behind the end keep their size, and no cell ever shrinks.
void LLayoutBox::PushBoundaries(LArray<int>* positions, int first, int span, int count, int size) const {
  int end = first + span;
  if (end > count) end = count;
  if (first >= end) return;
  const int need = (*positions)[static_cast<uint32_t>(first)] + size - (*positions)[static_cast<uint32_t>(end)];
  if (need <= 0) return;
  for (int i = end; i <= count; ++i) (*positions)[static_cast<uint32_t>(i)] += need;
}

void LLayoutBox::MeasureGrid() {
  const uint32_t columns = static_cast<uint32_t>(columnCount_);
  const uint32_t rows = static_cast<uint32_t>(rowCount_);
  if (!columnPositions_.SetCount(columns + 1) || !columnSums_.SetCount(columns + 1) ||
      !columnScratch_.SetCount(columns + 1) || !rowPositions_.SetCount(rows + 1) || !rowSums_.SetCount(rows + 1) ||
      !rowScratch_.SetCount(rows + 1) || !columnStretch_.SetCount(columns) || !columnMax_.SetCount(columns) ||
      !rowStretch_.SetCount(rows) || !rowMax_.SetCount(rows)) {
    columnCount_ = rowCount_ = 0;
    Spec().width = Spec().height = 0;
    return;
  }
  for (uint32_t i = 0; i < columns; ++i) {
    // INT_MAX marks a column where no item has started yet; the items lower it to their own
    // stretch. A hidden column gets 0 at once, as its items are skipped.
    columnStretch_[i] = ColumnVisibleAt(static_cast<int>(i)) ? INT_MAX : 0;
    columnMax_[i] = 0;
  }
  for (uint32_t i = 0; i < rows; ++i) {
    rowStretch_[i] = INT_MAX;
    rowMax_[i] = 0;
  }
  int r = 0;
  for (const LLayoutRow* row = rows_; row; row = row->next_, ++r) {
    int c = 0;
    for (const LLayoutItem* item = row->first_; item; item = item->next_) {
      const LLayoutItemSpec& spec = item->spec_;
      const int column = c;
      c += SpanOf(spec.columnSpan);
      if (!item->visible_ || !ColumnVisibleAt(column)) continue;
      int& rowStretch = rowStretch_[static_cast<uint32_t>(r)];
      // The smallest stretch decides, so one item that doesn't stretch keeps the whole row fixed:
      // 100 next to 0 gives 0. Columns follow the same rule below.
      if (spec.vStretch < rowStretch) rowStretch = spec.vStretch;
      if (DesiredHeight(spec) > rowMax_[static_cast<uint32_t>(r)])
        rowMax_[static_cast<uint32_t>(r)] = DesiredHeight(spec);
      int& columnStretch = columnStretch_[static_cast<uint32_t>(column)];
      if (spec.hStretch < columnStretch) columnStretch = spec.hStretch;
      if (DesiredWidth(spec) > columnMax_[static_cast<uint32_t>(column)])
        columnMax_[static_cast<uint32_t>(column)] = DesiredWidth(spec);
    }
  }

  // Sums over the rows (columns) that have a stretch.
  auto sums = [](const LArray<int>& stretch, const LArray<int>& maxima, uint32_t count, LArray<int>* prefix,
                 int* stretchSum, int* maxSum) {
    int64_t total = 0;
    int64_t maximum = 0;
    (*prefix)[0] = 0;
    // The prefix holds the stretch in front of each boundary: stretches of 100, none and 50 give
    // 0, 100, 100, 150. A cell without a stretch adds nothing, and a maximum once unlimited stays
    // unlimited.
    for (uint32_t i = 0; i < count; ++i) {
      const bool counted = stretch[i] != INT_MAX;
      (*prefix)[i + 1] = (*prefix)[i] + (counted ? stretch[i] : 0);
      if (!counted) continue;
      total += stretch[i];
      if (maximum != INT_MAX) maximum = maxima[i] == INT_MAX ? INT_MAX : SaturatedSum(maximum + maxima[i]);
    }
    *stretchSum = SaturatedSum(total);
    *maxSum = SaturatedSum(maximum);
  };
  LLayoutItemSpec& own = Spec();
  // The sums become the box's own stretch, so a parent treats a box of fixed columns as a fixed
  // item and gives it just its minimum.
  sums(columnStretch_, columnMax_, columns, &columnSums_, &own.hStretch, &own.maxWidth);
  sums(rowStretch_, rowMax_, rows, &rowSums_, &own.vStretch, &own.maxHeight);

  for (uint32_t i = 0; i <= columns; ++i) columnPositions_[i] = 0;
  for (uint32_t i = 0; i <= rows; ++i) rowPositions_[i] = 0;
  // Single cells first, so that spanning items only widen what those left
  // too small.
  for (int pass = 0; pass < 2; ++pass) {
    r = 0;
    for (const LLayoutRow* row = rows_; row; row = row->next_, ++r) {
      int c = 0;
      for (const LLayoutItem* item = row->first_; item; item = item->next_) {
        const LLayoutItemSpec& spec = item->spec_;
        const int column = c;
        const int columnSpan = SpanOf(spec.columnSpan);
        const int rowSpan = SpanOf(spec.rowSpan);
        c += columnSpan;
        if (!item->visible_ || !ColumnVisibleAt(column)) continue;
        // The second pass also meets the single cells again, without effect, since they already
        // have their size.
        if (pass == 1 || columnSpan == 1)
          PushBoundaries(&columnPositions_, column, columnSpan, columnCount_, spec.width);
        if (pass == 1 || rowSpan == 1) PushBoundaries(&rowPositions_, r, rowSpan, rowCount_, spec.height);
      }
    }
  }
  // The last boundary is the minimum size of the whole grid.
  own.width = columnPositions_[columns];
  own.height = rowPositions_[rows];
}

// ---------------------------------------------------------------------------
// Fitting and placing

void LLayoutBox::Share(const LArray<int>& positions, const LArray<int>& sums, int count, int size, int minimum,
                       int stretch, LArray<int>* out) const {
  // Spreads the space beyond the minimum over the boundaries by the stretch in front of them. With
  // positions 0, 50, 80, sums 0, 100, 400 and a size of 120, the extra 40 pixels move them to 0,
  // 60, 120. Working from running sums keeps rounding from piling up: the last boundary gets the
  // full surplus. Below the minimum, the measured positions stand.
  for (int i = 0; i <= count; ++i) {
    const uint32_t at = static_cast<uint32_t>(i);
    int boundary = positions[at];
    // The product is taken in 64 bits, because pixels times a summed stretch can exceed an int.
    if (size > minimum && stretch > 0) boundary += static_cast<int>(int64_t(size - minimum) * sums[at] / stretch);
    (*out)[at] = boundary;
  }
}

// Gives each item its final width and rebuilds the row boundaries from zero, as a nested box may
// change its height in doing so. Only the height of this box changes; its minimum width stays. A
// stacked or unmeasured box is left as it is.
void LLayoutBox::FitWidth(int width) {
  if (!measured_ || stacked_ || columnScratch_.count < static_cast<uint32_t>(columnCount_) + 1) return;
  Share(columnPositions_, columnSums_, columnCount_, width, Spec().width, columnSums_[columnSums_.count - 1],
        &columnScratch_);
  for (uint32_t i = 0; i < rowPositions_.count; ++i) rowPositions_[i] = 0;
  int r = 0;
  for (LLayoutRow* row = rows_; row; row = row->next_, ++r) {
    int c = 0;
    for (LLayoutItem* item = row->first_; item; item = item->next_) {
      const int column = c;
      const int columnSpan = SpanOf(item->spec_.columnSpan);
      c += columnSpan;
      if (!item->visible_ || !ColumnVisibleAt(column)) continue;
      int end = column + columnSpan;
      if (end > columnCount_) end = columnCount_;
      // This must come before the push below, which reads the height the item has after fitting.
      item->FitWidth(columnScratch_[static_cast<uint32_t>(end)] - columnScratch_[static_cast<uint32_t>(column)]);
      PushBoundaries(&rowPositions_, r, SpanOf(item->spec_.rowSpan), rowCount_, item->spec_.height);
    }
  }
  Spec().height = rowPositions_[static_cast<uint32_t>(rowCount_)];
}

// A free-standing box measures again on every call, so after a resize it may switch to another
// factor, show other columns or stack. A nested one relies on the measuring its parent did, and
// places nothing if there was none.
void LLayoutBox::Place(LWindow* dialog, int x, int y, int width, int height) {
  if (IsFreeStanding()) {
    MeasureToFit(dialog, width);
    FitWidth(width);
  }
  if (!measured_) return;
  if (stacked_)
    PlaceStacked(dialog, x, y, width);
  else
    PlaceGrid(dialog, x, y, width, height);
  // Comes after placing, so controls that become visible are already in position.
  ShowThresholdColumns(dialog);
}

void LLayoutBox::PlaceStacked(LWindow* dialog, int x, int y, int width) {
  int top = y;
  for (LLayoutRow* row = rows_; row; row = row->next_) {
    int column = 0;
    for (LLayoutItem* item = row->first_; item; item = item->next_) {
      const LLayoutItemSpec& spec = item->spec_;
      const bool shown = item->visible_ && ColumnVisibleAt(column);
      column += SpanOf(spec.columnSpan);
      if (!shown) continue;
      // An item narrower than the box is aligned: 80 pixels in 200 with hAlign 2 start 120 pixels
      // in. A wider one is cut to the width of the box. Heights are the measured ones, with no
      // vertical alignment.
      int extent = DesiredWidth(spec);
      int left = x;
      if (extent < width)
        left += AlignedOffset(width, extent, spec.hAlign);
      else
        extent = width;
      item->Place(dialog, left, top, extent, spec.height);
      top += spec.height;
    }
  }
}

void LLayoutBox::PlaceGrid(LWindow* dialog, int x, int y, int width, int height) {
  const uint32_t columns = static_cast<uint32_t>(columnCount_);
  const uint32_t rows = static_cast<uint32_t>(rowCount_);
  if (columnScratch_.count < columns + 1 || rowScratch_.count < rows + 1) return;
  // The surplus is worked out anew from the measured positions, which Share leaves untouched, so
  // placing repeatedly doesn't add up.
  Share(columnPositions_, columnSums_, columnCount_, width, Spec().width, columnSums_[columns], &columnScratch_);
  Share(rowPositions_, rowSums_, rowCount_, height, Spec().height, rowSums_[rows], &rowScratch_);
  int r = 0;
  for (LLayoutRow* row = rows_; row; row = row->next_, ++r) {
    int c = 0;
    for (LLayoutItem* item = row->first_; item; item = item->next_) {
      const LLayoutItemSpec& spec = item->spec_;
      const int column = c;
      const int columnSpan = SpanOf(spec.columnSpan);
      c += columnSpan;
      if (!item->visible_ || !ColumnVisibleAt(column)) continue;
      // Spans are cut at the edge of the grid, so the end index stays within the boundaries.
      const int columnEnd = column + columnSpan > columnCount_ ? columnCount_ : column + columnSpan;
      const int rowEnd = r + SpanOf(spec.rowSpan) > rowCount_ ? rowCount_ : r + SpanOf(spec.rowSpan);
      int cellX = x + columnScratch_[static_cast<uint32_t>(column)];
      int cellW = columnScratch_[static_cast<uint32_t>(columnEnd)] - columnScratch_[static_cast<uint32_t>(column)];
      int cellY = y + rowScratch_[static_cast<uint32_t>(r)];
      int cellH = rowScratch_[static_cast<uint32_t>(rowEnd)] - rowScratch_[static_cast<uint32_t>(r)];
      const int wantW = DesiredWidth(spec);
      // An item that wants less than its cell gets its own size and is aligned; one that wants
      // more gets the cell, even if that is below its minimum.
      if (wantW < cellW) {
        cellX += AlignedOffset(cellW, wantW, spec.hAlign);
        cellW = wantW;
      }
      const int wantH = DesiredHeight(spec);
      if (wantH < cellH) {
        cellY += AlignedOffset(cellH, wantH, spec.vAlign);
        cellH = wantH;
      }
      // After the loops these hold the size given to the last item placed, after alignment, and
      // not its full cell.
      lastCellWidth_ = cellW;
      lastCellHeight_ = cellH;
      item->Place(dialog, cellX, cellY, cellW, cellH);
    }
  }
}

// Passes on visibility just for columns that have a threshold or were changed by SetColumnVisible.
// Items in other columns aren't touched, so a control shown or hidden by other means stays that
// way through a resize.
void LLayoutBox::ShowThresholdColumns(LWindow* dialog) {
  if (columns_.count == 0) return;
  for (LLayoutRow* row = rows_; row; row = row->next_) {
    int column = 0;
    for (LLayoutItem* item = row->first_; item; item = item->next_) {
      const int at = column;
      column += SpanOf(item->spec_.columnSpan);
      if (at >= static_cast<int>(columns_.count) || !item->visible_) continue;
      const Column& record = columns_[static_cast<uint32_t>(at)];
      if (record.hasThreshold || record.changed) item->Show(dialog, record.visible);
    }
  }
  // Cleared once the controls have been told, so later placings don't repeat it.
  for (uint32_t i = 0; i < columns_.count; ++i) columns_[i].changed = false;
}

// ---------------------------------------------------------------------------
// Kinds of boxes

double LLayoutBoxSwitchable::SizeFactor(LWindow* dialog, int availableWidth) {
  // Outside mode 1 the width has no say in the first attempt: 2.0 lies above the 1.5 that
  // LayoutSizeFactor gives at most. A box that proves too wide is still measured again at lower
  // thresholds.
  return mode_ == 1 ? LLayoutBox::SizeFactor(dialog, availableWidth) : 2.0;
}

LLayoutBox* LLayoutBoxSwitchable::NewEmpty() const {
  auto* box = new (std::nothrow) LLayoutBoxSwitchable(Owner());
  // Clone copies nothing of this class itself, so the mode has to be carried over here.
  if (box) box->mode_ = mode_;
  return box;
}

// Keeps to the row that is already open, so a further BeginRow doesn't start a second one and the
// items go on side by side. The row is listed at once, which lets the walks over the rows see its
// items while it is still open.
void LLayoutBoxHorizontal::BeginRow() {
  if (openRow_) return;
  openRow_ = new (std::nothrow) LLayoutRow(Owner());
  if (openRow_) AppendRow(openRow_);
}

LLayoutBox* LLayoutBoxHorizontal::NewEmpty() const { return new (std::nothrow) LLayoutBoxHorizontal(Owner()); }

LLayoutItem* LLayoutBoxVertical::AddItem(LLayoutItem* item) { return AddRow(item); }

// The copy is again of this kind, so items added to it later still go through AddRow.
LLayoutBox* LLayoutBoxVertical::NewEmpty() const { return new (std::nothrow) LLayoutBoxVertical(Owner()); }
