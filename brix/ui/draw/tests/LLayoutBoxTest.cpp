// Measuring and placing of layout boxes through an item kind that records
// where it was placed and whether it was shown; no windows.
#include "ui/draw/LLayoutBox.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "KTestSupport.h"
#include "gen/LLog.h"

namespace {

struct Rect {
  int x, y, w, h;
  bool operator==(const Rect& o) const { return x == o.x && y == o.y && w == o.w && h == o.h; }
};
// Lets gtest print a Rect in a failure message; it has to be in Rect's namespace to be found
// there.
std::ostream& operator<<(std::ostream& out, const Rect& r) {
  return out << "(" << r.x << ", " << r.y << ", " << r.w << " x " << r.h << ")";
}

// Where each item was placed last and what it was last shown as.
struct Recorder {
  std::map<int, Rect> placed;
  std::map<int, bool> shown;
  void Clear() {
    placed.clear();
    shown.clear();
  }
};

// Reports to a recorder it does not own, under its id, and ignores the window, so the tests can
// pass nullptr for one.
class KRecordItem : public LLayoutItem {
 public:
  KRecordItem(Recorder* recorder, int id, const LLayoutItemSpec& spec)
      : LLayoutItem(spec),
        recorder_(recorder),
        id_(id) {}
  void Place(LWindow*, int x, int y, int width, int height) override { recorder_->placed[id_] = {x, y, width, height}; }
  void Show(LWindow*, bool visible) override { recorder_->shown[id_] = visible; }
  int GetId() const override { return id_; }
  LLayoutItem* FindById(int id) override { return id == id_ ? this : nullptr; }
  void CollectIds(LLayoutIdArray* ids) override { ids->PushBack(id_); }
  LLayoutItem* Clone() const override {
    // The copy reports to the same recorder under the same id. The threshold is carried over
    // separately, since the constructor takes only the spec.
    auto* copy = new KRecordItem(recorder_, id_, Spec());
    copy->SetThreshold(Threshold());
    return copy;
  }

 private:
  Recorder* recorder_;
  int id_;
};

// A root box whose dialog font is 6 pixels to the character; it notes the
// factors it was measured at.
class KFontBox : public LLayoutBox {
 public:
  KFontBox() : LLayoutBox(nullptr) {}
  // Replaces the lookup of a dialog's font, so the factor follows from the width alone: 500 / 6 is
  // 83 characters, which gives 1.0.
  double SizeFactor(LWindow*, int width) override { return LayoutSizeFactor(6, width); }
  void MeasureFor(double factor) override {
    factors.push_back(factor);
    LLayoutBox::MeasureFor(factor);
  }
  std::vector<double> factors;
};

// The defaults describe an item of fixed width in one column, without an upper limit. hAlign is 0
// for left, 1 for centred and 2 for right.
struct Cell {
  int id;
  int width;
  int hStretch = 0;
  int columnSpan = 1;
  int hAlign = 0;
  int maxWidth = INT_MAX;
};

LLayoutItemSpec CellSpec(const Cell& cell, int height) {
  LLayoutItemSpec spec = LLayoutItemSpec::Make(cell.width, height, cell.hStretch, 0, cell.hAlign, 0);
  spec.columnSpan = cell.columnSpan;
  spec.maxWidth = cell.maxWidth;
  return spec;
}

// Measuring makes a column as wide as its widest one-column item; placing then shares the width
// beyond that by hStretch. With the stretching middle, 300 - 180 = 120 is left over and column two
// grows from 60 to 180. In the spanning case the 200 moves the last boundary from 110 to 200, and
// item 3 keeps its 60 because it does not stretch.
TEST(LayoutBox, ColumnsTakeTheirWidestItemsAndShareExtraWidthByWeight) {
  struct Placed {
    int id, x, w;
  };
  struct Case {
    const char* name;
    std::vector<std::vector<Cell>> rows;
    int width;
    std::vector<int> columns;  // measured boundaries
    std::vector<Placed> placed;
  } const cases[] = {
      {"fixed items keep their columns, no sharing",
       {{{1, 50}, {2, 60}, {3, 70}}},
       300,
       {0, 50, 110, 180},
       {{1, 0, 50}, {2, 50, 60}, {3, 110, 70}}},
      {"the stretching middle fills the extra",
       {{{1, 50}, {2, 60, 100}, {3, 70}}},
       300,
       {0, 50, 110, 180},
       {{1, 0, 50}, {2, 50, 180}, {3, 230, 70}}},
      {"a spanning item only widens the last boundary",
       {{{1, 200, 0, 2}}, {{2, 50}, {3, 60}}},
       300,
       {0, 50, 200},
       {{1, 0, 200}, {2, 0, 50}, {3, 50, 60}}},
      {"centred in a 101 cell: offset 25", {{{1, 50, 0, 1, 1}}, {{2, 101}}}, 300, {0, 101}, {{1, 25, 50}, {2, 0, 101}}},
      {"right-aligned", {{{1, 50, 0, 1, 2}}, {{2, 101}}}, 300, {0, 101}, {{1, 51, 50}, {2, 0, 101}}},
      {"weights 100 and 300 share 400", {{{1, 0, 100}, {2, 0, 300}}}, 400, {0, 0, 0}, {{1, 0, 100}, {2, 100, 300}}},
      {"a stretching item stops at its maximum", {{{1, 50, 100, 1, 2, 80}}}, 200, {0, 50}, {{1, 120, 80}}},
      {"a narrower box than the minimum places as measured",
       {{{1, 50}, {2, 60, 100}}},
       80,
       {0, 50, 110},
       {{1, 0, 50}, {2, 50, 60}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Recorder recorder;
    LLayoutBox box(nullptr);
    for (const auto& row : c.rows) {
      box.BeginRow();
      // The box owns the items it is given, so the tests delete none of them.
      for (const Cell& cell : row) box.AddItem(new KRecordItem(&recorder, cell.id, CellSpec(cell, 10)));
      box.EndRow();
    }
    box.MeasureFor(1.0);
    ASSERT_EQ(box.ColumnCount() + 1, static_cast<int>(c.columns.size()));
    for (size_t i = 0; i < c.columns.size(); ++i) EXPECT_EQ(box.ColumnPosition(int(i)), c.columns[i]) << i;
    EXPECT_EQ(box.Spec().width, c.columns.back());
    // When not free-standing, the box is placed as MeasureFor last left it. The KFontBox roots
    // below keep the default and choose their factor themselves inside Place.
    box.SetFreeStanding(false);
    box.Place(nullptr, 10, 5, c.width, 100);
    // Comes before the lookups, because operator[] on the map would add a zero Rect for an item
    // that was not placed.
    ASSERT_EQ(recorder.placed.size(), c.placed.size());
    for (const Placed& p : c.placed) {
      EXPECT_EQ(recorder.placed[p.id].x, 10 + p.x) << p.id;
      EXPECT_EQ(recorder.placed[p.id].w, p.w) << p.id;
    }
  }
}

// The rows measure 20, 0 and 30, so their boundaries are 0, 20, 20 and 50. Of the height 100, the
// 50 left over goes to the row with weight 100, which grows from 30 to 80. The box itself reports
// that weight as its own vStretch.
TEST(LayoutBox, RowsCountEmptyRowsAndShareExtraHeight) {
  Recorder recorder;
  LLayoutBox box(nullptr);
  box.AddRow(new KRecordItem(&recorder, 1, LLayoutItemSpec::Make(10, 20)));
  box.BeginRow();
  box.EndRow();  // an empty row: one grid row of height 0
  box.AddRow(new KRecordItem(&recorder, 2, LLayoutItemSpec::Make(10, 30, 0, 100)));
  box.MeasureFor(1.0);
  EXPECT_EQ(box.RowCount(), 3);
  const int rows[] = {0, 20, 20, 50};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(box.RowPosition(i), rows[i]) << i;
  EXPECT_EQ(box.Spec().vStretch, 100);
  box.SetFreeStanding(false);
  box.Place(nullptr, 0, 0, 10, 100);
  EXPECT_EQ(recorder.placed[1], (Rect{0, 0, 10, 20}));
  EXPECT_EQ(recorder.placed[2], (Rect{0, 20, 10, 80}));
}

// The width is counted in characters: up to 30 give 0.3, up to 60 give 0.6, up to 100 give 1.0, up
// to 125 give 1.25, and more give 1.5. With a unit of 6, 186 is 31 characters and gives 0.6, while
// 751 still counts as 125. A unit of 0 gives the lowest factor instead of a division.
TEST(LayoutBox, SizeFactorFollowsTheCharacterCount) {
  struct Case {
    int unit, width;
    double factor;
  } const cases[] = {
      {6, 180, 0.3},  {6, 186, 0.6},  {6, 360, 0.6}, {6, 366, 1.0},  {6, 600, 1.0},
      {6, 606, 1.25}, {6, 751, 1.25}, {6, 756, 1.5}, {0, 5000, 0.3},
  };
  for (const Case& c : cases) EXPECT_EQ(LayoutSizeFactor(c.unit, c.width), c.factor) << c.unit << " " << c.width;
  // Without a dialog there is no character width.
  LLayoutBox box(nullptr);
  EXPECT_EQ(box.SizeFactor(nullptr, 5000), 0.3);
  LLayoutBoxSwitchable fixed(nullptr);
  // Mode 2 fixes the factor at 2.0, however narrow the box is.
  fixed.SetResponsiveMode(2);
  EXPECT_EQ(fixed.SizeFactor(nullptr, 10), 2.0);
}

// The column still shows at a factor equal to its threshold, so the box names 0.5999 rather than
// 0.6 as the next factor to try. Once the column is hidden, its 60 drops out of the width, 110 to
// 50, and Threshold returns the measured factor itself, which means that a lower one would change
// nothing.
TEST(LayoutBox, ColumnWithAThresholdHidesBelowIt) {
  Recorder recorder;
  LLayoutBox box(nullptr);
  box.SetFreeStanding(false);
  box.AddItem(new KRecordItem(&recorder, 1, LLayoutItemSpec::Make(50, 10)));
  box.AddItem(new KRecordItem(&recorder, 2, LLayoutItemSpec::Make(60, 10)));
  box.SetColumnThreshold(1, 0.6);

  box.MeasureFor(0.6);
  EXPECT_TRUE(box.IsColumnVisible(1));
  EXPECT_DOUBLE_EQ(box.Threshold(), 0.5999);  // the next factor worth trying hides it
  EXPECT_EQ(box.Spec().width, 110);

  box.MeasureFor(0.3);
  EXPECT_FALSE(box.IsColumnVisible(1));
  EXPECT_EQ(box.Threshold(), 0.3);  // nothing lower
  EXPECT_EQ(box.Spec().width, 50);
  box.Place(nullptr, 0, 0, 200, 10);
  EXPECT_EQ(recorder.placed.count(2), 0u) << "a hidden column's item is not placed";
  EXPECT_FALSE(recorder.shown.at(2));
  EXPECT_EQ(recorder.shown.count(1), 0u) << "columns without a threshold are left alone";
  box.Show(nullptr, true);
  EXPECT_TRUE(recorder.shown.at(1));
  EXPECT_FALSE(recorder.shown.at(2)) << "showing the box keeps the hidden column hidden";

  // Clears the earlier entries, so that the checks below can be met only by the new pass.
  recorder.Clear();
  box.MeasureFor(1.0);
  box.Place(nullptr, 0, 0, 200, 10);
  EXPECT_TRUE(recorder.shown.at(2));
  EXPECT_EQ(recorder.placed.at(2).x, 50);
}

// Stacking applies at 0.6 itself, so that exact value is the threshold to try next, unlike the
// 0.5999 of a column. Side by side the widths add up, 50 + 80 + 30 = 160; stacked, the widest
// counts, 80, and the heights add up, 10 + 20 + 5 = 35.
TEST(LayoutBox, StackedBoxPutsItsItemsOneUnderAnother) {
  Recorder recorder;
  LLayoutBox box(nullptr);
  box.SetFreeStanding(false);
  box.SetStacking(true, 0.6);
  box.AddItem(new KRecordItem(&recorder, 1, LLayoutItemSpec::Make(50, 10)));
  box.AddItem(new KRecordItem(&recorder, 2, LLayoutItemSpec::Make(80, 20, 0, 0, 2, 0)));
  box.AddItem(new KRecordItem(&recorder, 3, LLayoutItemSpec::Make(30, 5, 100, 0)));

  box.MeasureFor(1.0);
  EXPECT_FALSE(box.IsStacked());
  EXPECT_EQ(box.Threshold(), 0.6);
  EXPECT_EQ(box.Spec().width, 160);

  box.MeasureFor(0.6);
  ASSERT_TRUE(box.IsStacked());
  EXPECT_EQ(box.Spec().width, 80);
  EXPECT_EQ(box.Spec().height, 35);
  EXPECT_EQ(box.Spec().hStretch, 100);
  box.FitWidth(100);  // nothing in stacked form
  box.Place(nullptr, 5, 7, 100, 100);
  EXPECT_EQ(recorder.placed[1], (Rect{5, 7, 50, 10}));
  // Right-aligned in the 100 given: x = 5 + 100 - 80 = 25, and y = 7 + 10 below the first item.
  EXPECT_EQ(recorder.placed[2], (Rect{25, 17, 80, 20}));
  EXPECT_EQ(recorder.placed[3], (Rect{5, 37, 100, 5}));
}

// The log lines of a folder that report a layout that does not fit.
int OverflowLines(const ktest::TempDir& dir) {
  // Since this ends the log, the count has to come after the last Place; each test case starts a
  // new log in its own folder.
  LogStop();  // everything on disk
  int lines = 0;
  WIN32_FIND_DATAW data;
  const HANDLE find = FindFirstFileW((dir.Path() + L"\\*.txt").c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return 0;
  do {
    std::string bytes;
    EXPECT_TRUE(ktest::ReadFileBytes(dir.File(data.cFileName), &bytes));
    // The next search starts one character further on, so the same match is not counted twice.
    for (size_t at = 0; (at = bytes.find("does not fit", at)) != std::string::npos; ++at) ++lines;
  } while (FindNextFileW(find, &data));
  FindClose(find);
  return lines;
}

// A free-standing root starts at the factor for its width and, while its content is too wide,
// measures again at the threshold its content names. 700 / 6 is 116 characters, so 1.25, and 600
// fits. 500 starts at 1.0, where 600 is too wide, and 0.6 switches to the item of 200. 150 starts
// at 0.3 with that item and has nothing lower to try.
TEST(LayoutRoot, MeasuresAgainAtLowerThresholdsUntilItFits) {
  struct Case {
    int width;
    std::vector<double> factors;
    int placedId;
    Rect placed;
    int overflowLines;
  } const cases[] = {
      {700, {1.25}, 1, {0, 0, 600, 10}, 0},
      // Too wide at 1.0: the alternative's threshold 0.6 is tried next.
      {500, {1.0, 0.6}, 2, {0, 0, 200, 10}, 0},
      // Nothing lower than 0.3: placed as measured, over the edge, and said.
      {150, {0.3}, 2, {0, 0, 200, 10}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    ktest::TempDir logs;
    llog_detail::LogStartIn(logs.Path().c_str());
    Recorder recorder;
    KFontBox root;
    LLayoutAlternative* alternative = root.AddAlternative(0.6);
    alternative->SetFirst(new KRecordItem(&recorder, 1, LLayoutItemSpec::Make(600, 10)));
    alternative->SetSecond(new KRecordItem(&recorder, 2, LLayoutItemSpec::Make(200, 10)));
    root.Place(nullptr, 0, 0, c.width, 50);
    // Compared before the second Place, so the list holds the passes of the first one alone.
    EXPECT_EQ(root.factors, c.factors);
    ASSERT_EQ(recorder.placed.size(), 1u);
    EXPECT_EQ(recorder.placed[c.placedId], c.placed);
    root.Place(nullptr, 0, 0, c.width, 50);
    EXPECT_EQ(OverflowLines(logs), c.overflowLines) << "once per box, however often it is placed";
  }
}

// A column's threshold drives the same retry as an alternative's. The second pass fits, so no
// overflow is logged.
TEST(LayoutRoot, HidesAColumnBeforeGivingUp) {
  ktest::TempDir logs;
  llog_detail::LogStartIn(logs.Path().c_str());
  Recorder recorder;
  KFontBox root;
  root.AddItem(new KRecordItem(&recorder, 1, LLayoutItemSpec::Make(300, 10)));
  root.AddItem(new KRecordItem(&recorder, 2, LLayoutItemSpec::Make(300, 10)));
  root.SetColumnThreshold(1, 0.6);
  // 500 pixels: factor 1.0, too narrow for 600; just below 0.6 the column
  // hides and 300 fit.
  root.Place(nullptr, 0, 0, 500, 50);
  ASSERT_EQ(root.factors.size(), 2u);
  EXPECT_DOUBLE_EQ(root.factors[1], 0.5999);
  EXPECT_FALSE(recorder.shown.at(2));
  EXPECT_EQ(recorder.placed[1], (Rect{0, 0, 300, 10}));
  EXPECT_EQ(OverflowLines(logs), 0);
}

// Text of 300 pixels broken into lines of 10 pixels at the width it gets.
class KWrapItem : public KRecordItem {
 public:
  KWrapItem(Recorder* recorder, int id) : KRecordItem(recorder, id, LLayoutItemSpec::Make(100, 10, 100, 0)) {}
  // Rounds the number of lines up: at 150 wide, 449 / 150 gives 2 lines, so 20 high. The width
  // must not be 0.
  void FitWidth(int width) override { Spec().height = 10 * ((300 + width - 1) / width); }
};

// Item 1 takes 50 and the wrapping item the rest: 350 leaves 300, one line, and 200 leaves 150,
// two lines. 130 would leave 80, but the item keeps its measured minimum of 100 and so needs three
// lines, not four.
TEST(LayoutBox, FittingTheWidthLetsNestedRowsGrow) {
  struct Case {
    int width;
    int wrapHeight;  // the wrapping item's height in a 50 + stretch row
  } const cases[] = {{350, 10}, {200, 20}, {130, 30}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    Recorder recorder;
    KFontBox root;
    root.AddItem(new KRecordItem(&recorder, 1, LLayoutItemSpec::Make(50, 10)));
    // The wrapping item sits one box deeper, so its new height has to pass through the nested box
    // to reach the root's row.
    root.AddBox()->AddItem(new KWrapItem(&recorder, 2));
    root.AddRow(new KRecordItem(&recorder, 3, LLayoutItemSpec::Make(50, 10)));
    root.Place(nullptr, 0, 0, c.width, 10);
    EXPECT_EQ(recorder.placed.at(2).h, c.wrapHeight);
    EXPECT_EQ(recorder.placed.at(3).y, c.wrapHeight) << "the next row starts below the grown one";
    EXPECT_EQ(root.Spec().height, c.wrapHeight + 10);
  }
}

// With its width kept, the wrapper takes the height 10 from its inner item but stays 100 wide
// instead of shrinking to 50. The inner item's right alignment puts it at 200 - 50 = 150.
TEST(LayoutBox, WrapperKeepsItsWidthAndAlignsItsItem) {
  Recorder recorder;
  LLayoutBox box(nullptr);
  box.SetFreeStanding(false);
  auto* wrapper = new LLayoutWrapper();
  wrapper->Spec().width = 100;
  wrapper->SetKeepWidth(true);
  wrapper->SetInner(new KRecordItem(&recorder, 1, LLayoutItemSpec::Make(50, 10, 0, 0, 2, 0)));
  wrapper->SetInner(new KRecordItem(&recorder, 9, LLayoutItemSpec::Make(1, 1)));  // deleted: slot taken
  box.AddItem(wrapper);
  box.MeasureFor(1.0);
  EXPECT_EQ(box.Spec().width, 100);
  EXPECT_EQ(box.Spec().height, 10);
  box.Place(nullptr, 0, 0, 200, 40);
  EXPECT_EQ(recorder.placed[1], (Rect{150, 0, 50, 10}));
  EXPECT_EQ(recorder.placed.count(9), 0u);
  // The search looks through the wrapper and returns the inner item, not the wrapper.
  EXPECT_EQ(box.FindById(1), wrapper->Inner());
}

TEST(LayoutBox, ClonedCollapsiblePairPlacesItsParts) {
  struct Case {
    double factor;
    bool collapsed;
    std::map<int, int> placedX;  // id -> x
    std::map<int, bool> shown;
  } const cases[] = {
      {1.0, false, {{1, 0}, {2, 40}}, {{1, true}, {2, true}, {3, false}}},
      {1.0, true, {{1, 0}, {2, 40}}, {{1, true}, {2, true}, {3, false}}},
      // Narrow and expanded: the label alone.
      {0.6, false, {{1, 0}}, {{1, true}, {2, false}, {3, false}}},
      // Narrow and collapsed: the alternate item and the field.
      {0.6, true, {{3, 0}, {2, 20}}, {{1, false}, {2, true}, {3, true}}},
  };
  Recorder recorder;
  auto* original = new LLayoutCollapsiblePair(0.6);
  original->SetLabel(new KRecordItem(&recorder, 1, LLayoutItemSpec::Make(40, 10)));
  original->SetField(new KRecordItem(&recorder, 2, LLayoutItemSpec::Make(100, 10)));
  original->SetAlternate(new KRecordItem(&recorder, 3, LLayoutItemSpec::Make(20, 10)));
  std::unique_ptr<LLayoutItem> clone(original->Clone());
  // Deleting the original first shows that the clone has its own copies of the three parts.
  delete original;
  auto* pair = static_cast<LLayoutCollapsiblePair*>(clone.get());
  pair->SetFreeStanding(false);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.factor << (c.collapsed ? " collapsed" : ""));
    // The same pair runs through all the cases, so the entries of the case before have to go
    // first.
    recorder.Clear();
    pair->SetCollapsed(c.collapsed);
    pair->MeasureFor(c.factor);
    pair->Place(nullptr, 0, 0, 300, 10);
    ASSERT_EQ(recorder.placed.size(), c.placedX.size());
    for (const auto& p : c.placedX) EXPECT_EQ(recorder.placed.at(p.first).x, p.second) << p.first;
    for (const auto& s : c.shown) {
      // A part that was told neither to show nor to hide would make at() throw, so parts that are
      // not placed must be hidden explicitly.
      EXPECT_EQ(recorder.shown.at(s.first), s.second) << s.first;
    }
  }
  EXPECT_NE(pair->FindById(3), nullptr);
}

// The kind of box decides where an item goes: in the horizontal box even AddRow stays on the one
// row and adds a column, while in the vertical box even AddItem opens a new row.
TEST(LayoutBox, RowKindsAndSearches) {
  Recorder recorder;
  auto spec = LLayoutItemSpec::Make(10, 10);
  LLayoutBox box(nullptr);
  LLayoutBox* across = box.AddHorizontalBox(nullptr);
  across->AddRow(new KRecordItem(&recorder, 1, spec));
  across->AddRow(new KRecordItem(&recorder, 2, spec));
  across->Finish();
  LLayoutBox* down = box.AddVerticalBox(nullptr);
  down->AddItem(new KRecordItem(&recorder, 3, spec));
  down->AddItem(nullptr);  // an empty spacer on a row of its own
  LLayoutAlternative* alternative = box.AddAlternative(0.3);
  alternative->SetFirst(new KRecordItem(&recorder, 4, spec));
  alternative->SetSecond(new KRecordItem(&recorder, 5, spec));
  box.MeasureFor(1.0);
  EXPECT_EQ(across->RowCount(), 1);
  EXPECT_EQ(across->ColumnCount(), 2);
  EXPECT_EQ(down->RowCount(), 2);
  EXPECT_EQ(down->ColumnCount(), 1);

  // Clones keep their kind: the horizontal clone adds to its one row.
  std::unique_ptr<LLayoutItem> copy(across->Clone());
  auto* acrossCopy = static_cast<LLayoutBox*>(copy.get());
  // Two cloned items and this one make three columns; a clone that had become a plain box would
  // start a second row here.
  acrossCopy->AddRow(new KRecordItem(&recorder, 6, spec));
  acrossCopy->Measure();
  EXPECT_EQ(acrossCopy->RowCount(), 1);
  EXPECT_EQ(acrossCopy->ColumnCount(), 3);

  LLayoutIdArray ids;
  box.CollectIds(&ids);
  // Both items of the alternative are collected, chosen or not, in the order they were added; the
  // spacer has no id to give.
  EXPECT_EQ(std::vector<int>(ids.data, ids.data + ids.count), (std::vector<int>{1, 2, 3, 4, 5}));
  EXPECT_NE(box.FindById(4), nullptr);
  EXPECT_EQ(box.FindById(5), nullptr) << "only the chosen item of an alternative is searched";
  // Measuring at the alternative's threshold itself, 0.3, switches the choice to the second item.
  box.MeasureFor(0.3);
  EXPECT_NE(box.FindById(5), nullptr);
}

}  // namespace
