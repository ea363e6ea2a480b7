/*
 * Tests the list view helpers in two halves: plain functions run over tables of cases, then real
 * list views in a dialog that the tests create for themselves. MakeList gives a list its size and
 * columns; the tests then change it through the helpers or window messages and read widths, order,
 * text or screen pixels back from the control. The window procedures here stack on a list as
 * subclasses, keep the procedure below them in a window property and pass messages down to it.
 * They report through namespace-level variables, which a test must reset before it reads them. The
 * header click and prompt tests need the dialog visible on top of the screen, because they use the
 * real pointer and real pixels.
 */
#include "ui/controls/LListViews.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "KControlDialog.h"
#include "KMouseInput.h"
#include "gen/LSettings.h"
#include "ui/controls/LDialogUnits.h"
#include "ui/controls/LWindowSubclass.h"

namespace {

using ktest::ControlDialog;

// ---- Pure rules

TEST(ListViewRules, ColumnWidthsFitTheClientWidth) {
  // An empty entry ends each table, since no length is passed along. The second value is a width
  // in characters, to which two more are added before multiplying by the unit; the last value
  // marks a stretch column.
  const LListColumn nameSize[] = {{L"Name", 20, LVCFMT_LEFT, 1}, {L"Size", 8, LVCFMT_RIGHT, 0}, {}};
  const LListColumn twoStretch[] = {{L"A", 8, LVCFMT_LEFT, 1},
                                    {L"B", 4, LVCFMT_LEFT, 0},
                                    {L"C", 1, LVCFMT_LEFT, 1},
                                    {}};
  // The stretch flag on a column of width 0 has no effect: Name starts at 12 x 6 = 72, takes all
  // of the 300 - 72 = 228 spare pixels and gives one up, which makes 299.
  const LListColumn zeroWidth[] = {{L"Name", 10, LVCFMT_LEFT, 1}, {L"Hidden data", 0, LVCFMT_LEFT, 1}, {}};
  // In a saved array -1 means that nothing is saved for that column.
  const int none[] = {-1, -1, -1};
  const int nameSaved[] = {150, -1, -1};
  // The spare room is still reckoned with Size's own 60 pixels and not the saved 90: 400 - 132 -
  // 60 = 208, so Name stays at 339. Together with the saved 90 the columns then take 429 pixels,
  // more than the client width.
  const int sizeSaved[] = {-1, 90, -1};
  struct Case {
    const char* what;
    const LListColumn* table;
    // A bit mask in which bit i hides column i, so 2 hides column 1 and 1 hides column 0.
    uint32_t hidden;
    int unit;
    int client;
    const int* saved;
    std::vector<int> widths;
  } const cases[] = {
      // 22 x 6 = 132 and 10 x 6 = 60 fixed; the 208 spare go to Name, less one.
      {"Name 339 / Size 60", nameSize, 0, 6, 400, nullptr, {339, 60}},
      {"fixed widths above the client width: no share, one pixel less", nameSize, 0, 6, 100, nullptr, {131, 60}},
      // 95 fixed; 10 and 3 characters stretch: 10 x 105 / 13 = 80 to A, the
      // rest 25 to C.
      {"the last stretch column takes the remainder", twoStretch, 0, 5, 200, nullptr, {129, 30, 39}},
      {"a hidden column gets 0 and leaves its room to the others", nameSize, 2, 6, 400, nullptr, {399, 0}},
      {"a hidden stretch column", twoStretch, 1, 5, 200, nullptr, {0, 30, 169}},
      {"width 0 starts at zero and takes no share", zeroWidth, 0, 6, 300, nullptr, {299, 0}},
      {"no saved width is the same as none", nameSize, 0, 6, 400, none, {339, 60}},
      {"a saved width is kept as it is", nameSize, 0, 6, 400, nameSaved, {150, 60}},
      // Size is saved; Name still shares the spare by the count of every
      // stretch column.
      {"the others share beside a saved one", nameSize, 0, 6, 400, sizeSaved, {339, 90}},
  };
  for (const Case& c : cases) {
    int widths[L_LIST_MAX_COLUMNS];
    const int count = ComputeListColumnWidths(c.table, c.hidden, c.unit, c.client, c.saved, widths, L_LIST_MAX_COLUMNS);
    // A vector built from the returned count checks the number of columns together with their
    // widths, and keeps the unset rest of the array out of the comparison.
    EXPECT_EQ(std::vector<int>(widths, widths + count), c.widths) << c.what;
  }
  // Without a table nothing is written.
  int widths[2] = {7, 7};
  EXPECT_EQ(ComputeListColumnWidths(nullptr, 0, 6, 400, nullptr, widths, 2), 0);
}

// The first difference decides, with a run of digits taken as one number. Both directions of each
// pair are checked, because a sort needs a comparison that changes sign when its arguments are
// swapped.
TEST(ListViewRules, NaturalOrder) {
  struct Case {
    const wchar_t* a;
    const wchar_t* b;
    int sign;
  } const cases[] = {
      {L"item2", L"item10", -1},  // numbers by value, not letter by letter
      {L"item10", L"item2", 1},
      {L"item2", L"item2", 0},
      {L"Item2", L"item3", -1},  // case does not count before the numbers
      {L"abc", L"ABD", -1},
      {L"a", L"ab", -1},  // a prefix first
      {L"", L"a", -1},
      {L"file9.txt", L"file09.txt", -1},  // equal value: fewer leading zeros first
      {L"x100y2", L"x100y10", -1},        // every run of digits counts
      {L"2 apples", L"10 apples", -1},
      {L"99999999999999999999", L"100000000000000000000", -1},  // longer than any machine number
      {L"a1b", L"a1a", 1},
      {L"track 7", L"track", 1},
  };
  // Only the sign of a comparison carries meaning, so results are reduced to -1, 0 or 1 before
  // they are compared with the table.
  auto sign = [](int v) { return v < 0 ? -1 : v > 0 ? 1 : 0; };
  for (const Case& c : cases) {
    EXPECT_EQ(sign(CompareTextsLogical(c.a, c.b)), c.sign) << std::wstring(c.a) << L" / " << c.b;
    EXPECT_EQ(sign(CompareTextsLogical(c.b, c.a)), -c.sign) << "reversed";
  }
  // A new sorter starts out ascending; the first check relies on that.
  LListSorter sorter;
  EXPECT_LT(sorter.CompareLogical(L"item2", L"item10"), 0);
  sorter.SetAscending(false);
  EXPECT_GT(sorter.CompareLogical(L"item2", L"item10"), 0) << "descending turns the order round";
}

// The result lists column indices from left to right. Hidden ones come first and both groups keep
// ascending order: with bits 1 and 4 set and five columns, 1 and 4 lead and 0, 2, 3 follow. With
// all bits set and two columns, only 0 and 1 come out.
TEST(ListViewRules, HiddenColumnsComeFirstInTheDisplayOrder) {
  struct Case {
    uint32_t hidden;
    int count;
    std::vector<int> order;
  } const cases[] = {
      {0, 5, {0, 1, 2, 3, 4}},  {1u << 2, 5, {2, 0, 1, 3, 4}}, {(1u << 4) | (1u << 1), 5, {1, 4, 0, 2, 3}},
      {1u << 7, 3, {0, 1, 2}},  // a bit beyond the columns changes nothing
      {0xFFFFFFFFu, 2, {0, 1}},
  };
  for (const Case& c : cases) {
    int order[L_LIST_MAX_COLUMNS];
    const int n = HiddenFirstColumnOrder(c.hidden, c.count, order);
    EXPECT_EQ(std::vector<int>(order, order + n), c.order) << c.hidden;
  }
}

TEST(ListViewRules, ColumnClicksToggleOrMoveTheSort) {
  // From the initial state, each row one click and the state after it.
  struct Step {
    int clicked;
    int column;
    bool ascending;
  } const steps[] = {
      {1, 1, true},   // another column: sorts by it, direction kept
      {1, 1, false},  // the same again: descending
      {0, 0, false},  // back to column 0, still descending
      {0, 0, true},
  };
  // The state carries over from step to step, so the rows depend on their order: the second click
  // on column 1 descends only because the first one moved the sort there.
  int column = 0;
  bool ascending = true;
  for (const Step& s : steps) {
    NextListSortState(s.clicked, &column, &ascending);
    EXPECT_EQ(column, s.column) << s.clicked;
    EXPECT_EQ(ascending, s.ascending) << s.clicked;
  }
  column = 0;
  ascending = true;
  NextListSortState(0, &column, &ascending);
  EXPECT_FALSE(ascending) << "a first click on column 0 sorts descending at once";
}

// ---- Real list views

const LListColumn kFiveColumns[] = {{L"Name", 12, LVCFMT_LEFT, 1}, {L"Size", 6, LVCFMT_RIGHT, 0},
                                    {L"Type", 4, LVCFMT_LEFT, 0},  {L"Date", 4, LVCFMT_LEFT, 0},
                                    {L"Path", 6, LVCFMT_LEFT, 1},  {}};

HWND MakeList(ControlDialog* dialog, int id, const LListColumn* table, int width = 380, int height = 200) {
  const HWND list = dialog->Add(WC_LISTVIEWW, L"", id, LVS_REPORT);
  // The size is set before the columns go in, because inserting them already fits the stretch
  // columns to the client width of that moment.
  SetWindowPos(list, nullptr, 10, 10, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
  // EXPECT and not ASSERT, since a googletest ASSERT can only be used in a function that returns
  // void.
  EXPECT_TRUE(ListViewInsertColumns(table, dialog, id));
  return list;
}

int Width(HWND list, int column) { return int(SendMessageW(list, LVM_GETCOLUMNWIDTH, WPARAM(column), 0)); }

std::vector<int> Widths(HWND list, int count) {
  std::vector<int> out;
  for (int i = 0; i < count; ++i) out.push_back(Width(list, i));
  return out;
}

std::vector<int> Order(HWND list, int count) {
  // Filled with -1, which is no column index, so an order that was not delivered cannot pass for a
  // real one.
  std::vector<int> order(size_t(count), -1);
  SendMessageW(list, LVM_GETCOLUMNORDERARRAY, WPARAM(count), reinterpret_cast<LPARAM>(order.data()));
  return order;
}

int ClientWidth(HWND window) {
  RECT r = {};
  GetClientRect(window, &r);
  // A client rectangle starts at 0, 0, so its right edge is the width.
  return r.right;
}

// A header notification as the header sends it to the list.
LRESULT SendHeaderNotify(HWND list, UINT code, int column) {
  // The header reports to its parent, the list, so this message enters at the top of the list's
  // subclass chain like a real one. The return value is the chain's answer: a nonzero answer to a
  // begin-track notification refuses the drag.
  NMHEADERW notify = {};
  notify.hdr.hwndFrom = reinterpret_cast<HWND>(SendMessageW(list, LVM_GETHEADER, 0, 0));
  notify.hdr.idFrom = UINT_PTR(GetDlgCtrlID(notify.hdr.hwndFrom));
  notify.hdr.code = code;
  notify.iItem = column;
  notify.iButton = 0;
  return SendMessageW(list, WM_NOTIFY, notify.hdr.idFrom, reinterpret_cast<LPARAM>(&notify));
}

TEST(ListViews, InsertedColumnsFillTheClientWidth) {
  ControlDialog dialog;
  const HWND list = MakeList(&dialog, 120, kFiveColumns);
  // Four horizontal dialog units are one average character of the dialog's font, the same unit the
  // column widths are counted in. Size, 6 characters wide, therefore gets 6 + 2 = 8 units.
  const int unit = DlgUnitsToPixelsX(dialog.Window(), 4);
  ASSERT_GT(unit, 0);
  const std::vector<int> widths = Widths(list, 5);
  EXPECT_EQ(widths[1], 8 * unit) << "fixed: width + 2 characters";
  EXPECT_EQ(widths[2], 6 * unit);
  int sum = 0;
  for (int w : widths) sum += w;
  EXPECT_EQ(sum, ClientWidth(list) - 2) << "two stretch columns, one pixel less each";
  EXPECT_TRUE(SendMessageW(list, LVM_GETEXTENDEDLISTVIEWSTYLE, 0, 0) & LVS_EX_FULLROWSELECT);

  // A resize refits.
  ListViewMoveAndFit(&dialog, 120, kFiveColumns, 10, 10, 340, 150);
  const std::vector<int> after = Widths(list, 5);
  sum = 0;
  for (int w : after) sum += w;
  EXPECT_EQ(sum, ClientWidth(list) - 2);
  // Only the stretch columns give way when the list becomes narrower.
  EXPECT_EQ(after[1], 8 * unit);
}

TEST(ListViews, DarkDialogHandsTheListToTheThemedReportList) {
  ControlDialog dialog(true);
  const HWND list = MakeList(&dialog, 120, kFiveColumns);
  // The property holds the procedure that the dark subclass replaced, so its presence shows that
  // the subclass is installed.
  EXPECT_NE(GetPropW(list, L"OldWndProcDark"), nullptr);
  // Hiding a column stacks on the themed list and keeps it running.
  ListViewShowColumn(&dialog, 120, 1, false);
  EXPECT_NE(GetPropW(list, L"OldWndProcDark"), nullptr);
  EXPECT_EQ(SendHeaderNotify(list, HDN_BEGINTRACKW, 1), 1);
  ListViewShowColumn(&dialog, 120, 1, true);
  EXPECT_GT(Width(list, 1), 0);
}

TEST(ListViews, HiddenColumnGoesFirstWithWidthZeroAndComesBackAsItWas) {
  ControlDialog dialog;
  const HWND list = MakeList(&dialog, 120, kFiveColumns);
  // The fitted width of this column is (4 + 2) x unit, a multiple of 6. 77 is not, so finding it
  // again later proves that the width was remembered and not computed afresh.
  SendMessageW(list, LVM_SETCOLUMNWIDTH, 2, 77);  // the user's width

  ListViewShowColumn(&dialog, 120, 2, false);
  // Read from left to right: column 2 moves to the left edge and the others keep their order.
  EXPECT_EQ(Order(list, 5), (std::vector<int>{2, 0, 1, 3, 4}));
  EXPECT_EQ(Width(list, 2), 0);
  EXPECT_TRUE(ListViewIsColumnHidden(list, 2));

  // A refit leaves it at 0.
  ListViewFitColumns(kFiveColumns, &dialog, list);
  EXPECT_EQ(Width(list, 2), 0);

  ListViewShowColumn(&dialog, 120, 2, true);
  EXPECT_EQ(Order(list, 5), (std::vector<int>{0, 1, 2, 3, 4}));
  // The refit made while the column was hidden has not replaced the remembered width.
  EXPECT_EQ(Width(list, 2), 77);
  EXPECT_FALSE(ListViewIsColumnHidden(list, 2));
  // Showing a shown column changes nothing.
  SendMessageW(list, LVM_SETCOLUMNWIDTH, 2, 55);
  // 55 differs from the 77 restored above, so a second restore from the remembered width would be
  // noticed.
  ListViewShowColumn(&dialog, 120, 2, true);
  EXPECT_EQ(Width(list, 2), 55);
}

TEST(ListViews, HiddenColumnCannotBeDraggedOrDoubleClickedOpen) {
  ControlDialog dialog;
  const HWND list = MakeList(&dialog, 120, kFiveColumns);
  // The cell texts end with nullptr. The first one is long so that sizing column 0 to its content
  // further down must give more than the 4 pixels it is set to there.
  ListViewAddRow(&dialog, 120, L"a rather long first cell text", L"12", L"Picture", L"today", L"C:\\x", nullptr);
  ListViewShowColumn(&dialog, 120, 3, false);
  // A header may send the wide or the ANSI form of a notification, so both forms have to be
  // refused for a hidden column.
  for (UINT code : {HDN_BEGINTRACKW, HDN_BEGINTRACKA, HDN_DIVIDERDBLCLICKW, HDN_DIVIDERDBLCLICKA})
    EXPECT_EQ(SendHeaderNotify(list, code, 3), 1) << code;
  EXPECT_EQ(Width(list, 3), 0);
  // A visible column goes the list's own way: a double click on its divider
  // sizes it to its content.
  SendMessageW(list, LVM_SETCOLUMNWIDTH, 0, 4);
  EXPECT_EQ(SendHeaderNotify(list, HDN_BEGINTRACKW, 0), 0);
  SendHeaderNotify(list, HDN_DIVIDERDBLCLICKW, 0);
  EXPECT_GT(Width(list, 0), 4);
}

// A subclass of another part of the program that owns "OldWndProc".
int foreignMessages = 0;
// True only if the property was still there when WM_DESTROY reached ForeignProc, which means no
// other subclass had removed it.
bool foreignSawItsPropertyAtDestroy = false;
LRESULT CALLBACK ForeignProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  ++foreignMessages;
  if (message == WM_DESTROY) {
    foreignSawItsPropertyAtDestroy = StoredWindowProc(window, L"OldWndProc") != nullptr;
    // Fetched before the restore, because the message must still go down the chain after this
    // subclass has given up its property. CallStoredWindowProc looks the procedure up by that
    // property and so serves only the other messages.
    const WNDPROC previous = StoredWindowProc(window, L"OldWndProc");
    RestoreSubclass(window, L"OldWndProc");
    return CallWindowProcW(previous, window, message, wParam, lParam);
  }
  return CallStoredWindowProc(window, L"OldWndProc", message, wParam, lParam);
}
// The same pattern under a property name of its own, so that both can sit on one window without
// mixing up their stored procedures.
LRESULT CALLBACK TopProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_DESTROY) {
    const WNDPROC previous = StoredWindowProc(window, L"TopOldProc");
    RestoreSubclass(window, L"TopOldProc");
    return CallWindowProcW(previous, window, message, wParam, lParam);
  }
  return CallStoredWindowProc(window, L"TopOldProc", message, wParam, lParam);
}

TEST(ListViews, ProtectionAndTheSubclassChainSurviveAShowUnderAnotherSubclass) {
  ControlDialog dialog;
  const HWND list = MakeList(&dialog, 120, kFiveColumns);
  // Installed before a column is hidden, so the protection of hidden columns has to stack above
  // ForeignProc; TopProc later goes above both.
  ASSERT_TRUE(InstallSubclass(list, L"OldWndProc", &ForeignProc));
  // If hiding a column stored the procedure it replaces under this same name, the property would
  // hold ForeignProc itself, which would then pass its messages to itself without end.
  const WNDPROC foreignPrevious = StoredWindowProc(list, L"OldWndProc");
  foreignMessages = 0;
  foreignSawItsPropertyAtDestroy = false;

  ListViewShowColumn(&dialog, 120, 1, false);
  ListViewShowColumn(&dialog, 120, 3, false);
  EXPECT_EQ(StoredWindowProc(list, L"OldWndProc"), foreignPrevious) << "the other subclass keeps its property";
  // A third subclass stacked above both.
  ASSERT_TRUE(InstallSubclass(list, L"TopOldProc", &TopProc));

  // With TopProc above it, the column protection is no longer the window's current procedure.
  // Putting an older procedure back at this point would cut TopProc out of the chain, and column 3
  // still needs the protection.
  ListViewShowColumn(&dialog, 120, 1, true);
  EXPECT_EQ(reinterpret_cast<WNDPROC>(GetWindowLongPtrW(list, GWLP_WNDPROC)), &TopProc)
      << "showing a column leaves the procedures above it in place";
  EXPECT_EQ(SendHeaderNotify(list, HDN_BEGINTRACKW, 3), 1) << "column 3 is still protected";
  EXPECT_EQ(SendHeaderNotify(list, HDN_DIVIDERDBLCLICKW, 3), 1);
  EXPECT_EQ(Width(list, 3), 0);

  // Hidden once more: protected again.
  ListViewShowColumn(&dialog, 120, 1, false);
  EXPECT_EQ(SendHeaderNotify(list, HDN_BEGINTRACKW, 1), 1);

  // The whole chain still runs, and each subclass finds its own state when
  // the list goes.
  const int seen = foreignMessages;
  // Any message would do here; it has to come down through TopProc and the protection to be
  // counted by ForeignProc.
  SendMessageW(list, LVM_GETITEMCOUNT, 0, 0);
  EXPECT_GT(foreignMessages, seen);
  // WM_DESTROY travels from the top down while the procedures on its way take themselves off.
  // ForeignProc must still find its property when its turn comes.
  DestroyWindow(list);
  EXPECT_TRUE(foreignSawItsPropertyAtDestroy);
}

TEST(ListViews, SavedWidthsSurviveRelayout) {
  const wchar_t section[] = L"ListViewsTestColumns";
  // Clears what an interrupted earlier run may have left behind, so the values read below come
  // from this test.
  DeleteSettingsSection(section);
  ControlDialog dialog;
  const HWND list = MakeList(&dialog, 120, kFiveColumns);
  SendMessageW(list, LVM_SETCOLUMNWIDTH, 0, 91);  // dragged by the user
  SendMessageW(list, LVM_SETCOLUMNWIDTH, 3, 33);
  // A plain refit to the new width of 250 would compute the columns anew. The widths set above
  // must outlast the move and also reach the settings.
  ListViewSaveAndPlace(&dialog, 120, kFiveColumns, 5, 5, 250, 120, section);
  EXPECT_EQ(Width(list, 0), 91);
  EXPECT_EQ(Width(list, 3), 33);
  // The setting names count from one: column 0 is stored as Col1 and column 3 as Col4.
  EXPECT_EQ(ReadSettingInt(section, L"Col1", -1), 91);
  EXPECT_EQ(ReadSettingInt(section, L"Col4", -1), 33);
  RECT r = {};
  GetWindowRect(list, &r);
  EXPECT_EQ(r.right - r.left, 250);

  // A list made afresh from the stored widths.
  ControlDialog second;
  const HWND again = MakeList(&second, 121, kFiveColumns);
  // The new list starts with fitted widths for its own size; the stored ones replace them here.
  ListViewRestoreColumnWidths(&second, again, kFiveColumns, section);
  EXPECT_EQ(Width(again, 0), 91);
  EXPECT_EQ(Width(again, 3), 33);
  DeleteSettingsSection(section);
}

std::vector<std::wstring> Column0(HWND list) {
  std::vector<std::wstring> out;
  const int count = int(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
  for (int i = 0; i < count; ++i) {
    wchar_t text[260] = {};
    LVITEMW item = {};
    item.iSubItem = 0;
    item.pszText = text;
    item.cchTextMax = 260;
    // This message takes the row from wParam and the column from iSubItem, so the item needs no
    // mask. Text beyond the 260-character buffer would be cut.
    SendMessageW(list, LVM_GETITEMTEXTW, WPARAM(i), reinterpret_cast<LPARAM>(&item));
    out.push_back(text);
  }
  return out;
}

// Leaves the sorting to its base class and only records: how often the hooks around a sort ran,
// and which item data was set while rows were compared.
class ListViewsCountingSorter : public LListSorter {
 public:
  int before = 0, after = 0;
  std::vector<LPARAM> dataSeen;
  void BeforeSort() override { ++before; }
  void AfterSort() override { ++after; }
  int Compare(const wchar_t* a, const wchar_t* b) override {
    // Read during the comparison, because the test checks that the item data is already in place
    // when Compare is called.
    dataSeen.push_back(ItemDataA());
    return LListSorter::Compare(a, b);
  }
};

TEST(ListViews, AddedRowsSortInNaturalOrderWithTheHeaderArrow) {
  ControlDialog dialog;
  const LListColumn table[] = {{L"Name", 12, LVCFMT_LEFT, 1}, {L"Size", 6, LVCFMT_RIGHT, 0}, {}};
  const HWND list = MakeList(&dialog, 120, table);
  EXPECT_EQ(ListViewAddRow(&dialog, 120, L"item10", L"3", nullptr), 0);
  EXPECT_EQ(ListViewAddRow(&dialog, 120, L"item2", L"20", nullptr), 1);
  EXPECT_EQ(ListViewAddRow(&dialog, 120, L"Item1", L"100", nullptr), 2);
  // Row 2 was added third, so its data must be 2. The range check on the recorded data below
  // depends on this numbering.
  LVITEMW probe = {};
  probe.mask = LVIF_PARAM;
  probe.iItem = 2;
  SendMessageW(list, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&probe));
  EXPECT_EQ(probe.lParam, 2) << "the item data is the index at insertion";

  ListViewsCountingSorter sorter;
  ASSERT_TRUE(ListViewEnableSorting(&dialog, &sorter, 120));
  sorter.Sort();
  EXPECT_EQ(Column0(list), (std::vector<std::wstring>{L"Item1", L"item2", L"item10"}));
  EXPECT_EQ(sorter.before, 1);
  EXPECT_EQ(sorter.after, 1);
  EXPECT_FALSE(sorter.dataSeen.empty());
  for (LPARAM data : sorter.dataSeen) EXPECT_TRUE(data >= 0 && data <= 2) << "item data filled in";

  const HWND header = reinterpret_cast<HWND>(SendMessageW(list, LVM_GETHEADER, 0, 0));
  auto format = [&](int i) {
    HDITEMW item = {};
    item.mask = HDI_FORMAT;
    SendMessageW(header, HDM_GETITEMW, WPARAM(i), reinterpret_cast<LPARAM>(&item));
    return item.fmt;
  };
  // The header's sort arrow formats exist only from version 6 of the common controls, so they are
  // checked only when that version is loaded.
  if (IsComCtl6()) {
    EXPECT_TRUE(format(0) & HDF_SORTUP);
    EXPECT_FALSE(format(1) & (HDF_SORTUP | HDF_SORTDOWN));
  }

  // Clicks on the header with the real pointer: column 1 ascending (by
  // value), again descending, then column 0 keeps the direction.
  ktest::ShowOnTop(dialog.Window(), 40, 40);
  auto clickHeader = [&](int column) {
    RECT r = {};
    SendMessageW(header, HDM_GETITEMRECT, WPARAM(column), reinterpret_cast<LPARAM>(&r));
    // The middle of the header item keeps the pointer away from the dividers, where a press would
    // start a resize and not a click.
    POINT at = {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    ClientToScreen(header, &at);
    // Taken before the click. The click is handled while messages are pumped, and a count above
    // this one shows that its sort has finished, so the caller can read the new order.
    const int sorts = sorter.after;
    // Far enough apart that the header sees no double click.
    ktest::PumpFor(GetDoubleClickTime() + 100);
    ktest::ClickAt(at);
    ktest::PumpMessagesUntil([&] { return sorter.after > sorts; }, 60000);
  };
  clickHeader(1);
  EXPECT_EQ(sorter.SortColumn(), 1);
  EXPECT_TRUE(sorter.Ascending());
  // Compared letter by letter the sizes would run 100, 20, 3 and give the reverse order, so this
  // tells a sort by value from a sort by text.
  EXPECT_EQ(Column0(list), (std::vector<std::wstring>{L"item10", L"item2", L"Item1"})) << "3, 20, 100";
  clickHeader(1);
  EXPECT_FALSE(sorter.Ascending());
  EXPECT_EQ(Column0(list), (std::vector<std::wstring>{L"Item1", L"item2", L"item10"}));
  if (IsComCtl6()) {
    EXPECT_TRUE(format(1) & HDF_SORTDOWN);
  }
  clickHeader(0);
  EXPECT_EQ(sorter.SortColumn(), 0);
  EXPECT_FALSE(sorter.Ascending());
  // The click on column 0 keeps the descending direction left by the second click on column 1,
  // hence item10 first.
  EXPECT_EQ(Column0(list), (std::vector<std::wstring>{L"item10", L"item2", L"Item1"}));
  if (IsComCtl6()) {
    EXPECT_FALSE(format(1) & (HDF_SORTUP | HDF_SORTDOWN)) << "the old arrow goes";
  }
}

// The pixels of a window's client area as the screen shows them.
std::vector<COLORREF> ScreenPixels(HWND window, int* width, int* height) {
  RECT r = {};
  GetClientRect(window, &r);
  *width = r.right;
  *height = r.bottom;
  // The copy is taken from the screen and not from the window, so the window must lie uncovered;
  // its client origin has to be turned into screen coordinates first.
  POINT origin = {0, 0};
  ClientToScreen(window, &origin);
  const HDC screen = GetDC(nullptr);
  const HDC memory = CreateCompatibleDC(screen);
  const HBITMAP bitmap = CreateCompatibleBitmap(screen, *width, *height);
  const HGDIOBJ old = SelectObject(memory, bitmap);
  // One copy into memory gives a single moment of the screen, which GetPixel can then read at
  // leisure without the picture changing between pixels.
  BitBlt(memory, 0, 0, *width, *height, screen, origin.x, origin.y, SRCCOPY);
  std::vector<COLORREF> pixels;
  for (int y = 0; y < *height; ++y)
    for (int x = 0; x < *width; ++x) pixels.push_back(GetPixel(memory, x, y));
  // A bitmap cannot be deleted while it is selected into a device context, so the old one goes
  // back in first.
  SelectObject(memory, old);
  DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  return pixels;
}

// The rows (from the top of the client area) that hold a pixel of the colour.
std::vector<int> RowsWithColour(HWND window, COLORREF colour) {
  int width = 0, height = 0;
  const std::vector<COLORREF> pixels = ScreenPixels(window, &width, &height);
  std::vector<int> rows;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      if (pixels[size_t(y * width + x)] == colour) {
        // One matching pixel is enough, so a row is listed once. Rows are visited from the top,
        // which makes front() the highest and back() the lowest match.
        rows.push_back(y);
        break;
      }
  return rows;
}

TEST(ListViews, EmptyPromptShowsGreyBelowTheTopUntilTheFirstItem) {
  // Each row: the list's background, whether it is enabled, the prompt's
  // colour (none: no prompt).
  struct Case {
    const char* what;
    COLORREF background;
    bool enabled;
    bool prompt;
    COLORREF colour;
  } const cases[] = {
      {"plain", GetSysColor(COLOR_WINDOW), true, true, GetSysColor(COLOR_GRAYTEXT)},
      {"on the dark list background", RGB(0x30, 0x30, 0x30), true, true, RGB(0xCD, 0xCD, 0xCD)},
      {"disabled", GetSysColor(COLOR_WINDOW), false, false, GetSysColor(COLOR_GRAYTEXT)},
  };
  for (const Case& c : cases) {
    ControlDialog dialog;
    const LListColumn table[] = {{L"Name", 12, LVCFMT_LEFT, 1}, {}};
    const HWND list = MakeList(&dialog, 120, table, 380, 240);
    // Set only when it differs from the window colour, so the plain and disabled cases run on the
    // list's own default background.
    if (c.background != GetSysColor(COLOR_WINDOW)) SendMessageW(list, LVM_SETBKCOLOR, 0, LPARAM(c.background));

    ListViewSetEmptyPrompt(&dialog, 120, L"Nothing here yet");
    ListViewSetEmptyPrompt(&dialog, 120, L"No items: drop files here");  // the text replaced, once installed
    EnableWindow(list, c.enabled);
    ktest::ShowOnTop(dialog.Window(), 40, 40);
    const int below = LinesToPixelsY(dialog.Window(), 4.5f);
    // Repaints and reads the screen again until the prompt's colour is present or absent as asked,
    // or the time is up, and returns the last reading. Painting and showing on screen take time,
    // so a single reading could come too early.
    auto promptRows = [&](bool wantSome) {
      std::vector<int> rows;
      ktest::PumpMessagesUntil(
          [&] {
            // Painted as the message loop paints it, the background erased.
            InvalidateRect(list, nullptr, TRUE);
            ktest::PumpFor(30);
            rows = RowsWithColour(list, c.colour);
            // True ends the wait. With wantSome set, an empty reading gives true != true and goes
            // on, while a reading with rows gives false != true and stops.
            return rows.empty() != wantSome;
          },
          wantSome ? 3000 : 600);
      return rows;
    };
    std::vector<int> rows = promptRows(c.prompt);
    if (!c.prompt) {
      EXPECT_TRUE(rows.empty()) << c.what;
      continue;
    }
    ASSERT_FALSE(rows.empty()) << c.what << ": the prompt is drawn";
    EXPECT_GE(rows.front(), below) << c.what << ": 4.5 lines below the top";
    // The lowest coloured row must lie within three text lines of the prompt's top, that is above
    // 7.5 lines from the top of the list.
    EXPECT_LT(rows.back(), below + 3 * LinesToPixelsY(dialog.Window(), 1.0f)) << c.what;

    ListViewAddRow(&dialog, 120, L"first", nullptr);
    rows = promptRows(false);
    EXPECT_TRUE(rows.empty()) << c.what << ": an item removes the prompt";
  }
}

// A subclass above the prompt's that counts the item-count questions.
int countQuestions = 0;
// Sits at the top of the chain, so it sees questions sent to the window from outside but not those
// that a subclass below passes straight to the procedure beneath it.
LRESULT CALLBACK CountingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == LVM_GETITEMCOUNT) ++countQuestions;
  return CallStoredWindowProc(window, L"CountingOldProc", message, wParam, lParam);
}

TEST(ListViews, EmptyPromptAsksTheListBelowItself) {
  // Each message once through the whole chain: the prompt's questions must
  // not come back in at the top (which would nest without end).
  ControlDialog dialog;
  const LListColumn table[] = {{L"Name", 12, LVCFMT_LEFT, 1}, {}};
  const HWND list = MakeList(&dialog, 120, table);
  ListViewSetEmptyPrompt(&dialog, 120, L"Nothing here yet");
  ASSERT_TRUE(InstallSubclass(list, L"CountingOldProc", &CountingProc));
  countQuestions = 0;
  SendMessageW(list, WM_SIZE, SIZE_RESTORED, MAKELPARAM(300, 200));
  // RDW_UPDATENOW paints before the call returns, so questions asked while painting are already
  // counted at the next check.
  RedrawWindow(list, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
  EXPECT_EQ(countQuestions, 0);
  EXPECT_EQ(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0), 0);
  // The direct question is counted exactly once, which also shows that the counter was working
  // when it stayed at 0 above.
  EXPECT_EQ(countQuestions, 1);
  // CountingProc does not take itself off at WM_DESTROY as the two procedures further up do, so it
  // is removed here while the list still exists.
  RestoreSubclass(list, L"CountingOldProc");
}

TEST(ListViews, RichEditLibraryIsLoadedOnce) {
  const wchar_t* name = LoadRichEditLibrary();
  ASSERT_NE(name, nullptr);
  // Two wide string pointers are compared by address here, so the second call must return the very
  // same string and not just an equal one.
  EXPECT_EQ(LoadRichEditLibrary(), name);
  WNDCLASSEXW info = {};
  // GetClassInfoExW expects the structure's size to be filled in before the call.
  info.cbSize = sizeof info;
  EXPECT_TRUE(GetClassInfoExW(nullptr, name, &info)) << "the class it names exists";
}

}  // namespace
