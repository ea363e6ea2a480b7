// Layout boxes: a dialog's controls laid out in a grid of rows instead of at
// fixed positions. A box is built once (rows of items: controls, spacers,
// nested boxes and a few composite items), then measured and placed into a
// rectangle of its dialog each time the dialog lays itself out.
//
// Measuring gives every column and row its minimum size from its items;
// placing shares extra space out by the stretch weights and moves each
// control. Layouts are responsive: the available width gives a size factor
// (0.3, 0.6, 1.0, 1.25 or 1.5) and items, columns and boxes may carry a
// threshold factor below which they change (a column hides, a box stacks its
// items, an alternative switches). A free-standing box (the root) that does
// not fit is measured again at the next lower threshold; one that fits at no
// threshold is placed at its minimum size and says so in the log, once.
//
// Lengths are pixels unless a name says dialog units (converted with the
// owner dialog's font). Everything runs on the UI thread.
#pragma once

#include <climits>
#include <cstdint>

#include "gen/LArray.h"

class LWindow;
class LLayoutItem;
class LLayoutBox;

// The sizes and weights of an item; a box overwrites its own with what it
// measured.
struct LLayoutItemSpec {
  int width;          // minimum width
  int height;         // minimum height
  int hStretch;       // weight of the item's column in sharing extra width; 0 fixed
  int vStretch;       // weight of the item's row in sharing extra height; 0 fixed
  int hAlign;         // in a wider cell: 0 left, 1 centre, 2 right
  int vAlign;         // in a taller cell: 0 top, 1 centre, 2 bottom
  int columnSpan = 1;
  int rowSpan = 1;
  int maxWidth = INT_MAX;   // width used when the item stretches horizontally
  int maxHeight = INT_MAX;  // height used when the item stretches vertically

  // The first six fields; spans 1, maxima INT_MAX.
  void Init(int width, int height, int hStretch, int vStretch, int hAlign, int vAlign);
  static LLayoutItemSpec Make(int width, int height, int hStretch = 0, int vStretch = 0, int hAlign = 0,
                              int vAlign = 0);
};

using LLayoutItemArray = LArray<LLayoutItem*>;
using LLayoutIdArray = LArray<int>;

// The size factor of an available width, where unitWidth is the pixel width
// of 4 horizontal dialog units (an average character): 0.3 up to 30
// characters, 0.6 up to 60, 1.0 up to 100, 1.25 up to 125, 1.5 above; 0.3
// when unitWidth is 0 (no dialog).
double LayoutSizeFactor(int unitWidth, int availableWidth);

// The base of every item.
class LLayoutItem {
 public:
  LLayoutItem();
  explicit LLayoutItem(const LLayoutItemSpec& spec);
  virtual ~LLayoutItem() = default;
  LLayoutItem(const LLayoutItem&) = delete;
  LLayoutItem& operator=(const LLayoutItem&) = delete;

  // Measures the item at full size (factor 2.0 for boxes).
  virtual void Measure() {}
  virtual void MeasureFor(double sizeFactor) {
    (void)sizeFactor;
    Measure();
  }
  // Lets an item whose height depends on its width grow once its width is
  // known.
  virtual void FitWidth(int width) { (void)width; }
  virtual void Place(LWindow* dialog, int x, int y, int width, int height) = 0;
  virtual void Show(LWindow* dialog, bool visible) {
    (void)dialog;
    (void)visible;
  }
  virtual bool IsVisibleIn(LWindow* dialog) {
    (void)dialog;
    return false;
  }
  virtual int LastCellWidth() const { return 0; }
  virtual int LastCellHeight() const { return 0; }
  virtual LLayoutItem* FindById(int id) {
    (void)id;
    return nullptr;
  }
  virtual int GetId() const { return -1; }
  virtual void CollectById(int id, LLayoutItemArray* items) {
    (void)id;
    (void)items;
  }
  virtual void CollectIds(LLayoutIdArray* ids) { (void)ids; }
  // A deep copy: composite items and boxes copy their parts.
  virtual LLayoutItem* Clone() const = 0;
  // The size factor of an available width in the dialog (LayoutSizeFactor
  // with the dialog's character width).
  virtual double SizeFactor(LWindow* dialog, int availableWidth);

  const LLayoutItemSpec& Spec() const { return spec_; }
  LLayoutItemSpec& Spec() { return spec_; }
  // The factor below which the item changes (2.0: never); measuring
  // composite items and boxes sets it to the next factor worth trying.
  double Threshold() const { return threshold_; }
  void SetThreshold(double threshold) { threshold_ = threshold; }
  // True until the item is added to a row or a composite; only free-standing
  // items measure themselves when placed.
  bool IsFreeStanding() const { return freeStanding_; }
  void SetFreeStanding(bool freeStanding) { freeStanding_ = freeStanding; }
  // Invisible items are left out of measuring and placing.
  bool Visible() const { return visible_; }
  void SetVisible(bool visible) { visible_ = visible; }
  LLayoutItem* Next() const { return next_; }

 protected:
  // The base fields of another item (spec, threshold, flags).
  void CopyBaseFrom(const LLayoutItem& other);
  // For free-standing items: measures at the dialog's size factor and again
  // at each lower threshold while the width is too small. A box that fits at
  // no threshold is left as measured and reported in the log once.
  void MeasureToFit(LWindow* dialog, int width);

 private:
  friend class LLayoutRow;
  friend class LLayoutBox;
  LLayoutItemSpec spec_;
  LLayoutItem* next_ = nullptr;
  double threshold_ = 2.0;
  bool freeStanding_ = true;
  bool visible_ = true;
  bool overflowReported_ = false;
};

// A dialog control, placed with SetDlgItemPosSize.
class LLayoutControlItem : public LLayoutItem {
 public:
  LLayoutControlItem(int id, const LLayoutItemSpec& spec) : LLayoutItem(spec), id_(id) {}
  void Place(LWindow* dialog, int x, int y, int width, int height) override;
  void Show(LWindow* dialog, bool visible) override;
  bool IsVisibleIn(LWindow* dialog) override;
  LLayoutItem* FindById(int id) override { return id == id_ ? this : nullptr; }
  int GetId() const override { return id_; }
  void CollectById(int id, LLayoutItemArray* items) override;
  void CollectIds(LLayoutIdArray* ids) override;
  LLayoutItem* Clone() const override;

 protected:
  int id_;
};

// A combo box: its closed height is 14 vertical dialog units, one pixel
// down in its cell, whatever the cell's height.
class LLayoutComboItem : public LLayoutControlItem {
 public:
  LLayoutComboItem(int id, const LLayoutItemSpec& spec) : LLayoutControlItem(id, spec) {}
  void Place(LWindow* dialog, int x, int y, int width, int height) override;
  LLayoutItem* Clone() const override;
};

// A spin edit: the up-down control (id) and its edit (id + 1), 12 vertical
// dialog units and 2 pixels high.
class LLayoutSpinItem : public LLayoutControlItem {
 public:
  LLayoutSpinItem(int id, const LLayoutItemSpec& spec) : LLayoutControlItem(id, spec) {}
  void Place(LWindow* dialog, int x, int y, int width, int height) override;
  void Show(LWindow* dialog, bool visible) override;
  bool IsVisibleIn(LWindow* dialog) override;
  LLayoutItem* Clone() const override;
};

// Empty space: only its spec counts.
class LLayoutSpacer : public LLayoutItem {
 public:
  LLayoutSpacer() : LLayoutItem(LLayoutItemSpec::Make(0, 0)) {}
  explicit LLayoutSpacer(const LLayoutItemSpec& spec) : LLayoutItem(spec) {}
  void Place(LWindow*, int, int, int, int) override {}
  LLayoutItem* Clone() const override;
};

// One row of a box: its items, chained through their next pointers, owned.
class LLayoutRow {
 public:
  explicit LLayoutRow(LWindow* owner) : owner_(owner) {}
  virtual ~LLayoutRow();
  LLayoutRow(const LLayoutRow&) = delete;
  LLayoutRow& operator=(const LLayoutRow&) = delete;

  virtual void ShowAll(bool visible);
  virtual bool AnyVisible();
  virtual void MeasureAll();
  virtual void MeasureAllFor(double sizeFactor);
  virtual LLayoutRow* Clone() const;

  LLayoutItem* First() const { return first_; }
  LLayoutRow* Next() const { return next_; }
  // Appends the item (its next pointer cleared).
  void Append(LLayoutItem* item);

 private:
  friend class LLayoutBox;
  LLayoutRow* next_ = nullptr;
  LLayoutItem* first_ = nullptr;
  LWindow* owner_;
};

class LLayoutAlternative;

// A grid of rows. After measuring, its spec holds the minimum width and
// height, the sums of the column and row stretch weights and the maximum
// width and height.
class LLayoutBox : public LLayoutItem {
 public:
  explicit LLayoutBox(LWindow* owner);
  ~LLayoutBox() override;

  void Measure() override { MeasureFor(2.0); }
  void MeasureFor(double sizeFactor) override;
  void FitWidth(int width) override;
  // A free-standing box first measures itself for the width (see the top of
  // this file).
  void Place(LWindow* dialog, int x, int y, int width, int height) override;
  void Show(LWindow* dialog, bool visible) override;
  bool IsVisibleIn(LWindow* dialog) override;
  int LastCellWidth() const override { return lastCellWidth_; }
  int LastCellHeight() const override { return lastCellHeight_; }
  LLayoutItem* FindById(int id) override;
  void CollectById(int id, LLayoutItemArray* items) override;
  void CollectIds(LLayoutIdArray* ids) override;
  LLayoutItem* Clone() const override;

  // Empties the box for a (new) dialog.
  virtual void SetOwner(LWindow* dialog);
  // Closes the open row when there is one.
  virtual void Finish();
  // Deletes every row and item.
  virtual void ClearRows();
  // Closes an open row and opens a new empty one.
  virtual void BeginRow();
  // Appends the open row to the rows.
  virtual void EndRow();
  // Appends the item to the open row (opening one); null adds an empty
  // spacer. Answers the item added.
  virtual LLayoutItem* AddItem(LLayoutItem* item);

  // Builders.
  LLayoutItem* AddControl(int id, const LLayoutItemSpec& spec);
  LLayoutItem* AddControlSized(int id, int width, int height);
  LLayoutItem* AddControlStretch(int id, int width, int height, int hStretch, int vStretch);
  LLayoutItem* AddComboControl(int id, const LLayoutItemSpec& spec);
  LLayoutItem* AddSpinControl(int id, const LLayoutItemSpec& spec);
  LLayoutItem* AddControlRow(int id, const LLayoutItemSpec& spec);
  LLayoutItem* AddStretchControlRow(int id, int width, int height, int vStretch);
  LLayoutItem* AddRow(LLayoutItem* item);
  LLayoutItem* AddItemRow(LLayoutItem* item) { return AddRow(item); }
  // Without a width: 4 horizontal dialog units.
  LLayoutItem* AddHorizontalGap();
  LLayoutItem* AddHorizontalGap(int width);
  LLayoutItem* AddHorizontalSpacer(int width = 0);
  LLayoutItem* AddVerticalStretchItem();
  LLayoutItem* AddVerticalStretchItem(int width);
  // Without a height: 4 vertical dialog units, no vertical stretch.
  LLayoutItem* AddGapItem();
  LLayoutItem* AddGapItem(int height, int vStretch);
  LLayoutItem* AddVerticalSpacer(int height);
  LLayoutItem* AddVerticalGap();
  LLayoutItem* AddStretchRow(int height = 0);
  LLayoutBox* AddBox();
  LLayoutBox* AddBoxRow();
  LLayoutBox* AddHorizontalBox(LWindow* owner);
  LLayoutBox* AddHorizontalBoxRow(LWindow* owner);
  LLayoutBox* AddVerticalBox(LWindow* owner);
  // A nested frame with margins (pixels) around the box answered.
  LLayoutBox* AddMarginBox(int left, int top, int right, int bottom);
  // Makes this box such a frame (emptied for the dialog) and answers the
  // inner box; without margins 7 dialog units on every side.
  LLayoutBox* SetMargins(LWindow* dialog, int left, int top, int right, int bottom);
  LLayoutBox* SetMargins(LWindow* dialog);
  LLayoutAlternative* AddAlternative(double threshold);
  // The dialog's button row: the extra button (id above 0), OK (1), Cancel
  // (2) and Help (9) in a row of their own along the bottom, right-aligned;
  // below size factor 0.3 sharing the width.
  void AddButtonRow(bool withHelp = true, int extraButtonId = 0);

  // Columns: one shown or hidden by the caller, or one that hides below a
  // size factor.
  void SetColumnVisible(int column, bool visible);
  void SetColumnThreshold(int column, double threshold);
  bool IsColumnVisible(int column) const;
  // Stacking: at factors up to the threshold the box puts its items one
  // under another.
  void SetStacking(bool enabled, double threshold);
  bool IsStacked() const { return stacked_; }

  LWindow* Owner() const { return owner_; }
  bool HasItems() const;
  int RowCount() const { return rowCount_; }
  int ColumnCount() const { return columnCount_; }
  // The measured boundaries (count + 1 entries from 0), and those after
  // extra space was shared out by the last placing or fitting.
  int ColumnPosition(int i) const;
  int RowPosition(int i) const;
  LLayoutRow* FirstRow() const { return rows_; }

 protected:
  struct Column {
    bool visible;
    bool hasThreshold;
    double threshold;
    bool changed;
  };
  // The same kind of box, empty, for cloning.
  virtual LLayoutBox* NewEmpty() const;
  // The rows and column records of another box, cloned.
  void CloneContentFrom(const LLayoutBox& other);
  // Adds the item to a fresh row of its own (as the base AddItem does).
  LLayoutItem* AddOnRowOfItsOwn(LLayoutItem* item);
  void AppendRow(LLayoutRow* row);
  // Takes every item out of the rows without deleting it; the rows go.
  void ReleaseItems();

  LLayoutRow* openRow_ = nullptr;

 private:
  friend class LLayoutCollapsiblePair;
  bool EnsureColumns(int count);
  bool ColumnVisibleAt(int column) const;
  void MeasureGrid();
  void MeasureStacked();
  void Share(const LArray<int>& positions, const LArray<int>& sums, int count, int size, int minimum, int stretch,
             LArray<int>* out) const;
  void PushBoundaries(LArray<int>* positions, int first, int span, int count, int size) const;
  void PlaceStacked(LWindow* dialog, int x, int y, int width);
  void PlaceGrid(LWindow* dialog, int x, int y, int width, int height);
  void ShowThresholdColumns(LWindow* dialog);
  bool RowListed(const LLayoutRow* row) const;

  bool measured_ = false;
  LWindow* owner_;
  int rowCount_ = 0;
  int columnCount_ = 0;
  LArray<int> columnPositions_;
  LArray<int> columnSums_;
  LArray<int> columnScratch_;
  LArray<int> rowPositions_;
  LArray<int> rowSums_;
  LArray<int> rowScratch_;
  LLayoutRow* rows_ = nullptr;
  int lastCellWidth_ = 0;
  int lastCellHeight_ = 0;
  LArray<Column> columns_;
  // Per column and per row, scratch of the measuring.
  LArray<int> columnStretch_;
  LArray<int> columnMax_;
  LArray<int> rowStretch_;
  LArray<int> rowMax_;
  bool stacking_ = false;
  double stackingThreshold_ = 2.0;
  bool stacked_ = false;
};

// The root box of a dialog: responsive in mode 1 (its size factor follows
// the width), always at full size otherwise.
class LLayoutBoxSwitchable : public LLayoutBox {
 public:
  explicit LLayoutBoxSwitchable(LWindow* owner) : LLayoutBox(owner) {}
  double SizeFactor(LWindow* dialog, int availableWidth) override;
  int ResponsiveMode() const { return mode_; }
  void SetResponsiveMode(int mode) { mode_ = mode; }

 protected:
  LLayoutBox* NewEmpty() const override;

 private:
  int mode_ = 1;
};

// Every item in one row.
class LLayoutBoxHorizontal : public LLayoutBox {
 public:
  explicit LLayoutBoxHorizontal(LWindow* owner) : LLayoutBox(owner) {}
  void BeginRow() override;
  void EndRow() override {}

 protected:
  LLayoutBox* NewEmpty() const override;
};

// Every item on a row of its own.
class LLayoutBoxVertical : public LLayoutBox {
 public:
  explicit LLayoutBoxVertical(LWindow* owner) : LLayoutBox(owner) {}
  LLayoutItem* AddItem(LLayoutItem* item) override;

 protected:
  LLayoutBox* NewEmpty() const override;
};

// Wraps one item, keeping its own width or height when asked.
class LLayoutWrapper : public LLayoutItem {
 public:
  LLayoutWrapper();
  ~LLayoutWrapper() override;
  void Measure() override;
  void MeasureFor(double sizeFactor) override;
  void FitWidth(int width) override;
  void Place(LWindow* dialog, int x, int y, int width, int height) override;
  void Show(LWindow* dialog, bool visible) override;
  bool IsVisibleIn(LWindow* dialog) override;
  LLayoutItem* FindById(int id) override;
  void CollectById(int id, LLayoutItemArray* items) override;
  void CollectIds(LLayoutIdArray* ids) override;
  LLayoutItem* Clone() const override;

  // Takes ownership; a second inner item is deleted.
  void SetInner(LLayoutItem* inner);
  LLayoutItem* Inner() const { return inner_; }
  void SetKeepWidth(bool keep) { keepWidth_ = keep; }
  void SetKeepHeight(bool keep) { keepHeight_ = keep; }

 private:
  void CopyInner();
  LLayoutItem* inner_ = nullptr;
  bool keepWidth_ = false;
  bool keepHeight_ = false;
};

// A label and its field side by side; at size factors up to its threshold
// (narrow) only one of them shows: the label while expanded, the field
// (after the alternate item, when there is one) while collapsed.
class LLayoutCollapsiblePair : public LLayoutItem {
 public:
  explicit LLayoutCollapsiblePair(double threshold);
  ~LLayoutCollapsiblePair() override;
  void Measure() override { MeasureFor(2.0); }
  void MeasureFor(double sizeFactor) override;
  void FitWidth(int width) override;
  void Place(LWindow* dialog, int x, int y, int width, int height) override;
  void Show(LWindow* dialog, bool visible) override;
  bool IsVisibleIn(LWindow* dialog) override;
  LLayoutItem* FindById(int id) override;
  void CollectById(int id, LLayoutItemArray* items) override;
  void CollectIds(LLayoutIdArray* ids) override;
  // A whole copy: the parts cloned and entered into the clone's inner box as
  // the setters put them.
  LLayoutItem* Clone() const override;

  // Each takes ownership; a part set twice deletes the second one.
  void SetLabel(LLayoutItem* label);
  void SetField(LLayoutItem* field);
  void SetAlternate(LLayoutItem* alternate);
  void SetCollapsed(bool collapsed);

  LLayoutItem* Label() const { return label_; }
  LLayoutItem* Field() const { return field_; }
  LLayoutItem* Alternate() const { return alternate_; }
  LLayoutBox* InnerBox() { return &inner_; }
  bool IsNarrow() const { return narrow_; }
  bool IsCollapsed() const { return collapsed_; }

 private:
  bool Ready() const { return label_ && field_; }
  void ApplyColumnFlags();
  // Enters the parts into the inner box (again).
  void Build();
  bool TakePart(LLayoutItem** slot, LLayoutItem* part);

  LLayoutItem* label_ = nullptr;
  LLayoutItem* field_ = nullptr;
  LLayoutItem* alternate_ = nullptr;
  LLayoutBox inner_;
  LLayoutBox* alternateBox_ = nullptr;  // in inner_, holding alternate and field
  bool built_ = false;
  double pairThreshold_;
  bool narrow_ = false;
  bool collapsed_ = false;
  bool measured_ = false;
};

// One of two items: the second at size factors up to the threshold.
class LLayoutAlternative : public LLayoutItem {
 public:
  explicit LLayoutAlternative(double threshold);
  ~LLayoutAlternative() override;
  void Measure() override { MeasureFor(2.0); }
  void MeasureFor(double sizeFactor) override;
  void FitWidth(int width) override;
  void Place(LWindow* dialog, int x, int y, int width, int height) override;
  void Show(LWindow* dialog, bool visible) override;
  bool IsVisibleIn(LWindow* dialog) override;
  LLayoutItem* FindById(int id) override;
  void CollectById(int id, LLayoutItemArray* items) override;
  void CollectIds(LLayoutIdArray* ids) override;
  LLayoutItem* Clone() const override;

  // Each takes ownership; a part set twice deletes the second one.
  void SetFirst(LLayoutItem* first);
  void SetSecond(LLayoutItem* second);
  LLayoutItem* First() const { return first_; }
  LLayoutItem* Second() const { return second_; }
  bool UsesSecond() const { return usesSecond_; }

 private:
  LLayoutItem* Chosen() const { return usesSecond_ ? second_ : first_; }
  bool Ready() const { return first_ && second_; }
  LLayoutItem* first_ = nullptr;
  LLayoutItem* second_ = nullptr;
  double altThreshold_;
  bool usesSecond_ = false;
  bool measured_ = false;
};
