// The list widget without a window, driven through its keys and by mouse
// events routed from a parent as the host routes them. With 13 pixels a line
// the font is 13 pixels, a row 19 (13 + 2 x 3) and the header 22 (9 + 13);
// the list at (0, 0, 300, 200) shows its rows in a view from y 22 to 199.
#include "ui/widgets/LWidgetList.h"

#include <gtest/gtest.h>

#include <string.h>

#include <initializer_list>
#include <memory>
#include <vector>

#include "KDibCanvas.h"
#include "KGrowthRatio.h"
#include "KScrollTestParent.h"
#include "KTestSupport.h"
#include "ui/draw/LDrawContext.h"

namespace {

constexpr int kHeader = 22;
constexpr int kRow = 19;

bool ctrlDown = false;
bool shiftDown = false;
bool FakeKeyDown(int key) { return key == VK_CONTROL ? ctrlDown : key == VK_SHIFT ? shiftDown : false; }

struct KListFixture {
  KScrollTestParent parent;
  LWidgetList* list;
  bool (*savedKeyDown_)(int) = nullptr;

  explicit KListFixture(std::initializer_list<const wchar_t*> captions = {L"Feature", L"Location"}) {
    savedKeyDown_ = LWidgetListRows::isKeyDown;
    LWidgetListRows::isKeyDown = FakeKeyDown;
    ctrlDown = shiftDown = false;
    list = LWidgetList::Create(&parent, {0, 0, 300, 200});
    if (captions.size() > 0) SetCaptions(captions);
  }
  ~KListFixture() {
    parent.DeleteChildren();
    LWidgetListRows::isKeyDown = savedKeyDown_;
  }

  void SetCaptions(std::initializer_list<const wchar_t*> captions) {
    std::vector<const wchar_t*> texts(captions);
    texts.push_back(nullptr);
    EXPECT_EQ(SendWidgetMessage(L_WKEY_LIST_SET_CAPTIONS, list, reinterpret_cast<intptr_t>(texts.data())), 1);
  }
  int AddRow(std::initializer_list<const wchar_t*> cells, int32_t user) {
    std::vector<const wchar_t*> texts(cells);
    texts.push_back(nullptr);
    LWidgetMessage message(L_WKEY_LIST_ADD_ROW_VALUE, reinterpret_cast<intptr_t>(texts.data()),
                           reinterpret_cast<uintptr_t>(&user));
    return list->HandleMessage(message);
  }
  void AddRows(int count) {
    for (int i = 0; i < count; i++) {
      wchar_t name[16];
      swprintf(name, 16, L"row %02d", i);
      AddRow({name, L"here"}, 100 + i);
    }
  }
  int GetInt(uint32_t key) {
    int32_t value = 12345;
    SendWidgetMessage(key, list, reinterpret_cast<intptr_t>(&value));
    return value;
  }
  int32_t UserValue(int32_t index) {
    int32_t value = -7;
    LWidgetMessage message(L_WKEY_LIST_GET_USER_VALUE, reinterpret_cast<intptr_t>(&value),
                           reinterpret_cast<uintptr_t>(&index));
    EXPECT_EQ(list->HandleMessage(message), 1);
    return value;
  }
  uint8_t Selected(int32_t index) {
    uint8_t value = 7;
    LWidgetMessage message(L_WKEY_LIST_GET_ROW_SELECTED, reinterpret_cast<intptr_t>(&value),
                           reinterpret_cast<uintptr_t>(&index));
    EXPECT_EQ(list->HandleMessage(message), 1);
    return value;
  }
  std::vector<int32_t> Order() {
    LWidgetListRow header;
    EXPECT_EQ(SendWidgetRecordSized(L_WKEY_LIST_GET_ROWS, list, &header, sizeof header), 1);
    std::vector<int32_t> users;
    for (const LWidgetListRow* row = header.next; row; row = row->next) users.push_back(row->userValue);
    FreeWidgetListRows(header.next);
    return users;
  }
  std::vector<int> SelectedRows() {
    std::vector<int> rows;
    int count = GetInt(L_WKEY_LIST_GET_COUNT);
    for (int i = 0; i < count; i++)
      if (Selected(i)) rows.push_back(i);
    return rows;
  }
  LWidgetListScrollView* View() {
    return static_cast<LWidgetListScrollView*>(list->registry->Lookup(list->scrollViewHandle));
  }
  LWidgetListRows* Rows() { return static_cast<LWidgetListRows*>(list->registry->Lookup(list->rowsHandle)); }
  int ScrollY() {
    int32_t y = 1;
    SendWidgetMessage(L_WKEY_SCROLLVIEW_GET_SCROLL_Y, View(), reinterpret_cast<intptr_t>(&y));
    return y;
  }
  // A click on the row shown at that place of the view (not counting the
  // scrolling).
  void ClickShownRow(int shown) { parent.Click(50, kHeader + shown * kRow + kRow / 2); }
  void ClickHeader(int column) { parent.Click(column * 150 + 40, kHeader / 2); }
};

TEST(LWidgetList, RowsAreAddedOnlyWithOneTextPerColumn) {
  KListFixture f({});
  // No captions: no row can be added.
  EXPECT_EQ(f.AddRow({}, 1), 0);
  EXPECT_EQ(f.AddRow({L"a"}, 1), 0);
  f.SetCaptions({L"Feature", L"Location"});
  struct Case {
    std::initializer_list<const wchar_t*> cells;
    int answer;
  };
  const Case cases[] = {{{L"one"}, 0}, {{L"one", L"two"}, 1}, {{L"one", L"two", L"three"}, 0}, {{}, 0}};
  for (const Case& c : cases) EXPECT_EQ(f.AddRow(c.cells, 5), c.answer) << c.cells.size();
  // Without the user value's pointer nothing is added either.
  const wchar_t* texts[] = {L"x", L"y", nullptr};
  LWidgetMessage noValue(L_WKEY_LIST_ADD_ROW_VALUE, reinterpret_cast<intptr_t>(texts), 0);
  EXPECT_EQ(f.list->HandleMessage(noValue), 0);
  // The plain key adds with user value 0.
  EXPECT_EQ(SendWidgetMessage(L_WKEY_LIST_ADD_ROW, f.list, reinterpret_cast<intptr_t>(texts)), 1);
  EXPECT_EQ(f.GetInt(L_WKEY_LIST_GET_COUNT), 2);
  EXPECT_EQ(f.UserValue(0), 5);
  EXPECT_EQ(f.UserValue(1), 0);
  // Outside the rows the outputs stay as they were.
  EXPECT_EQ(f.UserValue(2), -7);
  EXPECT_EQ(f.UserValue(-1), -7);
  EXPECT_EQ(f.Selected(2), 7);
  uint8_t empty = 9;
  SendWidgetMessage(L_WKEY_LIST_GET_EMPTY, f.list, reinterpret_cast<intptr_t>(&empty));
  EXPECT_EQ(empty, 0);
  // The rows widget walks the list's own rows: 2 rows of 19.
  EXPECT_FLOAT_EQ(f.Rows()->Height(), 2 * kRow);
  EXPECT_EQ(f.Rows()->columnCount, 2);
}

TEST(LWidgetList, ClicksSelectRowsAndAlwaysReportToTheOwner) {
  KListFixture f;
  f.AddRows(6);
  EXPECT_EQ(f.GetInt(L_WKEY_LIST_GET_SELECTED), -1);
  struct Step {
    const char* what;
    int row;
    bool ctrl, shift;
    std::vector<int> selected;
  };
  const Step steps[] = {
      {"plain", 2, false, false, {2}},
      {"another plain", 4, false, false, {4}},
      {"Ctrl adds", 1, true, false, {1, 4}},
      {"Ctrl removes", 4, true, false, {1}},
      {"Shift extends from the last selected row before", 3, false, true, {1, 2, 3}},
      {"Ctrl and Shift: Ctrl wins", 5, true, true, {1, 2, 3, 5}},
      {"plain again", 0, false, false, {0}},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    f.parent.reports.clear();
    ctrlDown = s.ctrl;
    shiftDown = s.shift;
    f.ClickShownRow(s.row);
    EXPECT_EQ(f.SelectedRows(), s.selected);
    EXPECT_EQ(f.GetInt(L_WKEY_LIST_GET_SELECTED), s.selected.front());
    EXPECT_EQ(f.parent.reports, (std::vector<std::pair<int, int>>{{L_WIDGET_LIST_ID, 0}}));
  }
  ctrlDown = shiftDown = false;
  // Pressed on one row, released on another: reported, nothing selected.
  f.parent.reports.clear();
  f.parent.Mouse(L_WEVENT_LEFT_DOWN, 50, kHeader + 1 * kRow + 5);
  f.parent.Mouse(L_WEVENT_LEFT_UP, 50, kHeader + 3 * kRow + 5);
  EXPECT_EQ(f.SelectedRows(), (std::vector<int>{0}));
  EXPECT_EQ(f.parent.reports.size(), 1u);
  // A double click selects its row only.
  f.parent.Mouse(L_WEVENT_LEFT_DOUBLE, 50, kHeader + 5 * kRow + 5);
  EXPECT_EQ(f.SelectedRows(), (std::vector<int>{5}));
}

TEST(LWidgetList, CaptionClicksSortStablyAndReverse) {
  KListFixture f;
  f.AddRow({L"beta", L"B"}, 0);
  f.AddRow({L"Alpha", L"A"}, 1);
  f.AddRow({L"gamma", L"A"}, 2);
  f.AddRow({L"alpha", L"C"}, 3);
  struct Step {
    const char* what;
    int column;
    std::vector<int32_t> order;
    int sortColumn;
    bool ascending;
  };
  const Step steps[] = {
      {"first column", 0, {1, 3, 0, 2}, 0, true},
      // Equal keys keep the order they have now.
      {"again: reversed", 0, {2, 0, 1, 3}, 0, false},
      // Rows 2 and 1 both read "A": they keep the order the last sort left.
      {"second column", 1, {2, 1, 0, 3}, 1, true},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    f.ClickHeader(s.column);
    EXPECT_EQ(f.Order(), s.order);
    EXPECT_EQ(f.list->sortColumn, s.sortColumn);
    EXPECT_EQ(f.list->ascending, s.ascending);
  }
  // Press on one caption and release on the other: no sort.
  f.parent.Mouse(L_WEVENT_LEFT_DOWN, 40, kHeader / 2);
  f.parent.Mouse(L_WEVENT_LEFT_UP, 190, kHeader / 2);
  EXPECT_EQ(f.Order(), (std::vector<int32_t>{2, 1, 0, 3}));
  EXPECT_EQ(f.list->sortColumn, 1);
  // Caption clicks are not row clicks.
  EXPECT_TRUE(f.parent.reports.empty());
}

TEST(LWidgetList, ManyRowsScrollVerticallyOnly) {
  KListFixture f;
  f.AddRows(20);  // 380 pixels of rows in a view of 177
  LWidgetListScrollView* view = f.View();
  EXPECT_TRUE(view->verticalBarShown);
  EXPECT_FALSE(view->horizontalBarShown);
  EXPECT_FLOAT_EQ(f.Rows()->Height(), 20 * kRow);
  EXPECT_EQ(view->Bounds(), (LWidgetRect{0, kHeader, 299, 199}));
  // A notch scrolls 120; the range ends at -(380 - 177).
  EXPECT_EQ(f.parent.Wheel(100, 100, -120), 1);
  EXPECT_EQ(f.ScrollY(), -120);
  f.parent.Wheel(100, 100, -120);
  EXPECT_EQ(f.ScrollY(), -203);
  // The first row shown is now row 10 (203 / 19), 13 pixels of it hidden:
  // a click 8 pixels down the view hits row 11.
  f.parent.Click(50, kHeader + 8);
  EXPECT_EQ(f.SelectedRows(), (std::vector<int>{11}));
  // Scrolling reports to the owner with the list's id and code 1.
  f.parent.reports.clear();
  f.parent.Click(299 - 9, 199 - 9);  // the bar's second arrow, at its end: no change
  f.parent.Click(299 - 9, kHeader + 9);
  EXPECT_EQ(f.ScrollY(), -183);
  EXPECT_EQ(f.parent.reports.back(), (std::pair<int, int>{L_WIDGET_LIST_ID, 1}));
}

TEST(LWidgetList, RemovingRowsRelaysTheRowsAndTheBar) {
  KListFixture f;
  f.AddRows(20);
  // Rows 0 to 8 from the top, then, scrolled to the end, Shift down to row
  // 14 (content y 266 + 9, shown at 275 - 203 in the view).
  f.ClickShownRow(0);
  shiftDown = true;
  f.ClickShownRow(8);
  f.parent.Wheel(100, 100, -480);
  ASSERT_EQ(f.ScrollY(), -203);
  f.parent.Click(50, kHeader + 275 - 203);
  shiftDown = false;
  ASSERT_EQ(f.SelectedRows().size(), 15u);
  ASSERT_EQ(f.SelectedRows().back(), 14);
  f.parent.invalid = {};
  EXPECT_EQ(SendWidgetMessage(L_WKEY_LIST_REMOVE_SELECTED, f.list, 0), 1);
  EXPECT_EQ(f.GetInt(L_WKEY_LIST_GET_COUNT), 5);
  EXPECT_EQ(f.UserValue(0), 115);
  EXPECT_FLOAT_EQ(f.Rows()->Height(), 5 * kRow);
  EXPECT_FALSE(f.View()->verticalBarShown);
  EXPECT_EQ(f.ScrollY(), 0);
  // The rows that went are repainted.
  EXPECT_EQ(f.parent.invalid, f.list->Bounds());
  // Every row goes: nothing is left to show.
  EXPECT_EQ(SendWidgetMessage(L_WKEY_LIST_REMOVE_ALL, f.list, 0), 1);
  EXPECT_FLOAT_EQ(f.Rows()->Height(), 0);
  EXPECT_EQ(f.GetInt(L_WKEY_LIST_GET_SELECTED), -1);
}

// Rows added one by one go after the last row, also after a sort and after
// rows went, and the count and the content height follow; adding n rows
// takes time linear in n (each addition walked and counted every row).
TEST(LWidgetList, AddedRowsGoLastInTimeLinearInTheirNumber) {
  KListFixture f;
  f.AddRows(3);
  f.list->sortColumn = 0;
  f.list->ascending = false;
  f.list->SortRows();
  f.AddRow({L"after the sort", L"x"}, 7);
  EXPECT_EQ(f.UserValue(0), 102);
  EXPECT_EQ(f.UserValue(3), 7);
  ApplyWidgetListClick(&f.list->rows, 3, L_WIDGET_LIST_CLICK_ONLY);
  EXPECT_EQ(SendWidgetMessage(L_WKEY_LIST_REMOVE_SELECTED, f.list, 0), 1);
  f.AddRow({L"after the removal", L"x"}, 8);
  EXPECT_EQ(f.GetInt(L_WKEY_LIST_GET_COUNT), 4);
  EXPECT_EQ(f.UserValue(3), 8);
  EXPECT_FLOAT_EQ(f.Rows()->Height(), 4 * kRow);
  EXPECT_EQ(SendWidgetMessage(L_WKEY_LIST_REMOVE_ALL, f.list, 0), 1);
  f.AddRow({L"after emptying", L"x"}, 9);
  EXPECT_EQ(f.GetInt(L_WKEY_LIST_GET_COUNT), 1);
  EXPECT_EQ(f.UserValue(0), 9);
  EXPECT_FLOAT_EQ(f.Rows()->Height(), kRow);

  std::unique_ptr<KListFixture> grown;
  const double ratio = ktest::GrowthRatio(
      375, 5,
      [&](int) {
        grown.reset();
        grown.reset(new KListFixture);
      },
      [&](int n) { grown->AddRows(n); });
  EXPECT_EQ(grown->GetInt(L_WKEY_LIST_GET_COUNT), 6000);
  EXPECT_FLOAT_EQ(grown->Rows()->Height(), 6000 * kRow);
  EXPECT_LT(ratio, ktest::kLinearGrowthBound);
}

TEST(LWidgetList, RowSpacingMakesTallerRowsAndMovesTheBar) {
  KListFixture f;
  f.AddRows(6);  // 114 pixels: fits in 177
  EXPECT_FALSE(f.View()->verticalBarShown);
  // Spacing 1: 13 + 2 x 13 = 39 pixels a row, 234 in all.
  uint32_t bits = 0;
  float spacing = 1.0f;
  memcpy(&bits, &spacing, sizeof bits);
  EXPECT_EQ(SendWidgetMessage(L_WKEY_LIST_SET_ROW_SPACING, f.list, bits), 1);
  EXPECT_FLOAT_EQ(f.Rows()->rowHeight, 39);
  EXPECT_FLOAT_EQ(f.Rows()->Height(), 6 * 39);
  EXPECT_TRUE(f.View()->verticalBarShown);
  // Row 4 now starts at 156.
  f.parent.Click(50, kHeader + 160);
  EXPECT_EQ(f.SelectedRows(), (std::vector<int>{4}));
}

TEST(LWidgetList, PaintsTheHeaderItsSortArrowAndTheSelectedRow) {
  ktest::GdiplusSession gdiplus;
  ASSERT_TRUE(gdiplus.Started());
  ktest::DibCanvas canvas(300, 200);
  ASSERT_TRUE(canvas.Ok());
  LDrawContext dc;
  dc.SetDc(canvas.Dc());
  ASSERT_TRUE(dc.BindGdiplus());
  KListFixture f;
  f.AddRows(3);
  f.ClickShownRow(1);
  const COLORREF white = RGB(255, 255, 255), back = RGB(0x30, 0x30, 0x30);
  auto paint = [&] {
    canvas.Clear(RGB(0, 0, 0));
    dc.SetPaintRect({0, 0, 300, 200});
    f.list->Paint(dc);
    GdiFlush();
  };
  // The arrow sits right of the sort column's caption, narrowed by the
  // arrow's size (12) inside the padding (4): base from x 134 to 146 on the
  // header's middle line (y 11), apex 5.5 above it when ascending.
  f.ClickHeader(0);
  paint();
  EXPECT_EQ(canvas.At(140, 8), white);
  EXPECT_EQ(canvas.At(140, 14), back);
  f.ClickHeader(0);  // descending: the apex below
  paint();
  EXPECT_EQ(canvas.At(140, 14), white);
  EXPECT_EQ(canvas.At(140, 8), back);
  // Row 1 after the reversal is the selected row ("row 01" stays in the
  // middle): filled from one pixel below its top.
  EXPECT_EQ(canvas.At(3, kHeader + kRow + 8), RGB(0x7D, 0x7D, 0x7D));
  EXPECT_EQ(canvas.At(3, kHeader + 8), back);
  EXPECT_EQ(canvas.At(3, kHeader + 3 * kRow + 8), back);
  // The line between the columns runs through the rows as well.
  EXPECT_TRUE(canvas.At(149, 120) != back || canvas.At(150, 120) != back);
  EXPECT_EQ(dc.GetClipDepth(), 0);
}

TEST(LWidgetList, ADisabledListNeitherSelectsNorSortsNorReports) {
  KListFixture f;
  f.AddRow({L"b", L"x"}, 0);
  f.AddRow({L"a", L"y"}, 1);
  SendWidgetMessage(L_WKEY_SET_ENABLED, f.list, 0);
  EXPECT_FALSE(f.Rows()->enabled);
  f.ClickShownRow(0);
  f.ClickHeader(0);
  EXPECT_TRUE(f.SelectedRows().empty());
  EXPECT_EQ(f.Order(), (std::vector<int32_t>{0, 1}));
  EXPECT_TRUE(f.parent.reports.empty());
  // Sent straight to the list, a click is not taken either.
  EXPECT_EQ(SendWidgetEvent(L_WEVENT_LEFT_DOWN, f.list, 50, kHeader + 5), 0);
  EXPECT_TRUE(f.parent.reports.empty());
  uint8_t accepts = 1;
  SendWidgetMessage(L_WKEY_GET_ACCEPTS_FOCUS, f.list, reinterpret_cast<intptr_t>(&accepts));
  EXPECT_EQ(accepts, 0);
  SendWidgetMessage(L_WKEY_SET_ENABLED, f.list, 1);
  f.ClickShownRow(1);
  EXPECT_EQ(f.SelectedRows(), (std::vector<int>{1}));
}

}  // namespace
