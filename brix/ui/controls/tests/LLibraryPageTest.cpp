/*
 * Tests layouts that adapt to their width: the column rules of a list-view item without a window,
 * then that item and a group-box box in a real dialog, and last a panel with two panes. Tests
 * choose a size factor and turn it into a pixel width; the layout for that width then hides
 * columns, or shows one pane instead of two. Panes are handed over to the panel, which deletes
 * them when they are replaced, when Back clears the details and when the panel itself goes, and a
 * counter records this.
 */
#include "ui/controls/LLibraryPage.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "KControlDialog.h"
#include "KMouseInput.h"
#include "gen/LSettings.h"
#include "ui/controls/LDialogUnits.h"
#include "ui/controls/LListViews.h"

namespace {

using ktest::ControlDialog;

// The empty entry ends the array, so Name, Size and Kind are columns 0, 1 and 2, the indexes used
// for thresholds and widths below.
const LListColumn kColumns[] = {{L"Name", 10, LVCFMT_LEFT, 1},
                                {L"Size", 5, LVCFMT_RIGHT, 0},
                                {L"Kind", 6, LVCFMT_LEFT, 0},
                                {}};

// ---- Pure rules of the list-view item

TEST(LibraryPageRules, ColumnsHideAtAndBelowTheirThreshold) {
  LLayoutListItem item(120, LLayoutItemSpec::Make(100, 80, 100, 100), kColumns, nullptr);
  ASSERT_TRUE(item.SetColumnThreshold(1, 1.0));
  ASSERT_TRUE(item.SetColumnThreshold(2, 0.6));
  // The list of rules grows with the highest column given a threshold, so setting column 2 makes
  // it 3 long. Column 0 was given none and stays shown at every factor.
  EXPECT_EQ(item.RuleCount(), 3);
  // Reaching the threshold already hides a column: 1.0 hides column 1, and 0.6 hides column 2 as
  // well.
  struct Case {
    double factor;
    std::vector<bool> hidden;
  } const cases[] = {
      {1.5, {false, false, false}}, {1.25, {false, false, false}}, {1.0, {false, true, false}},
      {0.6, {false, true, true}},   {0.3, {false, true, true}},
  };
  for (const Case& c : cases) {
    item.MeasureFor(c.factor);
    std::vector<bool> hidden;
    for (int i = 0; i < item.RuleCount(); ++i) hidden.push_back(item.Rule(i).hidden != 0);
    EXPECT_EQ(hidden, c.hidden) << c.factor;
    EXPECT_EQ(item.Spec().width, 100) << "measured as a control";
  }
}

TEST(LibraryPageRules, RulesGrowAndKeepTheirValues) {
  LLayoutListItem item(120, LLayoutItemSpec::Make(10, 10), kColumns, L"Section");
  // Each step: the new count, the capacity after it.
  struct Step {
    // When the count outgrows the capacity, the capacity doubles, or goes straight to the count if
    // that is larger: 5 takes it from 4 to 8, but 20 is more than 16 and gives 20. A smaller count
    // leaves it alone.
    int count;
    int capacity;
  } const steps[] = {{2, 2}, {3, 4}, {4, 4}, {5, 8}, {20, 20}, {1, 20}, {6, 20}};
  bool firstSet = false;
  for (const Step& s : steps) {
    // Setting a threshold on an empty list would itself grow it, so rule 0 is set only from the
    // second step on. Until then it has to read 2.0, the value of a rule that was never set.
    if (item.RuleCount() > 0) {
      item.SetColumnThreshold(0, 0.3);
      firstSet = true;
    }
    // A rule that a shrink drops starts afresh when the count grows again.
    if (item.RuleCount() > 4) item.SetColumnThreshold(4, 1.0);
    ASSERT_TRUE(item.SetRuleCount(s.count));
    EXPECT_EQ(item.RuleCapacity(), s.capacity) << s.count;
    EXPECT_EQ(item.Rule(0).threshold, firstSet ? 0.3 : 2.0) << "kept";
    for (int i = 1; i < item.RuleCount(); ++i) {
      // In the last step, to 6 after the shrink to 1, rule 4 has to read 2.0 again although it
      // held 1.0 before.
      if (i == 4 && s.count == 20) continue;  // set while 5 and kept
      EXPECT_EQ(item.Rule(i).threshold, 2.0) << s.count << " rule " << i;
      EXPECT_EQ(item.Rule(i).hidden, 0);
    }
  }
  item.SetColumnThreshold(0, 0.3);
  item.SetColumnThreshold(4, 1.25);
  // A negative count and a column index equal to the limit are both refused, and the copy below
  // shows that the six rules survived.
  EXPECT_FALSE(item.SetRuleCount(-1));
  EXPECT_FALSE(item.SetColumnThreshold(L_LIST_MAX_COLUMNS, 1.0));

  std::unique_ptr<LLayoutItem> copy(item.Clone());
  // The clone comes back as the base type and belongs to the caller; the cast checks that it is
  // still a list item.
  auto* list = dynamic_cast<LLayoutListItem*>(copy.get());
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->GetId(), 120);
  EXPECT_STREQ(list->Section(), L"Section");
  ASSERT_EQ(list->RuleCount(), 6);
  EXPECT_EQ(list->Rule(0).threshold, 0.3);
  EXPECT_EQ(list->Rule(4).threshold, 1.25);
  EXPECT_EQ(list->Rule(5).threshold, 2.0);
}

// ---- A list item in a real dialog

// The pixel width that gives the size factor (the upper end of its band).
int WidthForFactor(HWND dialog, double factor) { return DlgUnitsToPixelsX(dialog, 4) * int(factor * 100); }

int LibraryColumnWidth(HWND list, int column) { return int(SendMessageW(list, LVM_GETCOLUMNWIDTH, WPARAM(column), 0)); }

TEST(LibraryPage, ListItemHidesItsColumnAsTheDialogNarrows) {
  ControlDialog dialog;
  const HWND list = dialog.Add(WC_LISTVIEWW, L"", 120, LVS_REPORT);
  ASSERT_TRUE(ListViewInsertColumns(kColumns, &dialog, 120));
  auto* item = new LLayoutListItem(120, LLayoutItemSpec::Make(50, 50, 100, 100), kColumns, nullptr);
  item->SetColumnThreshold(2, 0.6);
  dialog.RootBox().SetOwner(&dialog);
  dialog.RootBox().AddRow(item);
  dialog.RootBox().Finish();
  const HWND window = dialog.Window();
  struct Step {
    // The steps widen again after narrowing, so the column also has to come back with a width, and
    // then hide once more.
    double factor;
    bool kindShown;
  } const steps[] = {{1.0, true}, {0.6, false}, {0.3, false}, {1.25, true}, {0.6, false}};
  for (const Step& s : steps) {
    // Factor 0.6 is 60 characters of 4 horizontal units each, in pixels of this dialog's font.
    const int width = WidthForFactor(window, s.factor);
    dialog.LayoutContent(0, 0, width, 200);
    EXPECT_EQ(LibraryColumnWidth(list, 2) > 0, s.kindShown) << s.factor;
    EXPECT_EQ(ListViewIsColumnHidden(list, 2), !s.kindShown) << s.factor;
    RECT r = {};
    GetWindowRect(list, &r);
    EXPECT_EQ(r.right - r.left, width) << "the list is placed";
  }
}

TEST(LibraryPage, ListItemWithASectionKeepsTheUsersWidths) {
  const wchar_t section[] = L"LibraryPageTestColumns";
  // Widths left by a run that stopped early would be read back as the user's, so the section is
  // removed before the test as well as after it.
  DeleteSettingsSection(section);
  ControlDialog dialog;
  const HWND list = dialog.Add(WC_LISTVIEWW, L"", 120, LVS_REPORT);
  ASSERT_TRUE(ListViewInsertColumns(kColumns, &dialog, 120));
  auto* item = new LLayoutListItem(120, LLayoutItemSpec::Make(50, 50, 100, 100), kColumns, section);
  dialog.RootBox().SetOwner(&dialog);
  dialog.RootBox().AddRow(item);
  dialog.RootBox().Finish();
  dialog.LayoutContent(0, 0, 380, 200);
  SendMessageW(list, LVM_SETCOLUMNWIDTH, 0, 123);  // the user drags
  SendMessageW(list, LVM_SETCOLUMNWIDTH, 1, 45);
  // These widths lie on both sides of the 380 in force when the columns were dragged, so neither
  // shrinking nor growing may refit them.
  for (int width : {300, 390, 250}) {
    dialog.LayoutContent(0, 0, width, 200);
    EXPECT_EQ(LibraryColumnWidth(list, 0), 123) << width;
    EXPECT_EQ(LibraryColumnWidth(list, 1), 45) << width;
  }
  // Column 0 is stored as Col1, so the names count from 1. The default of -1 tells a missing entry
  // from a stored width.
  EXPECT_EQ(ReadSettingInt(section, L"Col1", -1), 123);
  DeleteSettingsSection(section);
}

// ---- The group-box box

TEST(LibraryPage, GroupBoxBoxPlacesItsRowsInsideTheFrame) {
  ControlDialog dialog;
  dialog.Add(L"BUTTON", L"Frame", 300, BS_GROUPBOX);
  dialog.Add(L"BUTTON", L"One", 301);
  dialog.Add(L"BUTTON", L"Two", 302);
  const HWND window = dialog.Window();
  LLayoutBoxSwitchable& root = dialog.RootBox();
  root.SetOwner(&dialog);
  LLayoutGroupBox* group = AddGroupBoxBox(&root, 300);
  ASSERT_NE(group, nullptr);
  group->BeginRow();
  group->AddControlStretch(301, 60, 20, 100, 0);
  group->AddControlStretch(302, 60, 20, 100, 0);
  group->EndRow();
  group->Finish();
  root.Finish();
  dialog.LayoutContent(10, 10, 300, 150);

  const int side = DlgUnitsToPixelsX(window, 6), top = DlgUnitsToPixelsY(window, 11);
  auto rectOf = [&](int id) {
    RECT r = {};
    GetWindowRect(dialog.Item(id), &r);
    // Maps both corners of the rectangle from the screen to the dialog's client area, the
    // coordinates that LayoutContent was given.
    MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&r), 2);
    return r;
  };
  const RECT frame = rectOf(300), one = rectOf(301), two = rectOf(302);
  EXPECT_EQ(frame.left, 10);
  EXPECT_EQ(frame.top, 10);
  EXPECT_EQ(frame.right - frame.left, 300) << "the frame covers the whole rectangle";
  EXPECT_EQ(one.left, 10 + side) << "6 horizontal units inside the left side";
  EXPECT_EQ(one.top, 10 + top) << "below the 11-unit top margin";
  EXPECT_EQ(two.top, 10 + top);
  EXPECT_EQ(two.right, 310 - side) << "6 horizontal units inside the right side";

  LLayoutIdArray ids;
  group->CollectIds(&ids);
  ASSERT_EQ(ids.count, 3u);
  EXPECT_EQ(ids[0], 300) << "the frame first";
  EXPECT_EQ(ids[1], 301);

  // The style bit is the control's own state; IsWindowVisible would also depend on the dialog
  // being shown.
  auto shown = [&](int id) { return (GetWindowLongW(dialog.Item(id), GWL_STYLE) & WS_VISIBLE) != 0; };
  group->Show(&dialog, false);
  EXPECT_FALSE(shown(300));
  EXPECT_FALSE(shown(302));
  group->Show(&dialog, true);
  EXPECT_TRUE(shown(300));
  EXPECT_TRUE(shown(301));

  std::unique_ptr<LLayoutItem> copy(group->Clone());
  auto* cloned = dynamic_cast<LLayoutGroupBox*>(copy.get());
  ASSERT_NE(cloned, nullptr);
  EXPECT_EQ(cloned->FrameId(), 300);
  // The clone reports its margins in pixels without having been through a layout of its own.
  EXPECT_EQ(cloned->SideMargin(), side);
  EXPECT_EQ(cloned->TopMargin(), top);
  EXPECT_EQ(cloned->BottomMargin(), DlgUnitsToPixelsY(window, 7));
}

// ---- The library page panel

// A pane made of one list box of the panel; counts its deletions.
class LibraryPageTestPart : public LContentPagePart {
 public:
  LibraryPageTestPart(LWindow* panel, int id, int* deletions) : deletions_(deletions) {
    control = CreateChildControl(panel, L"LISTBOX", L"", UINT(id), WS_CHILD | WS_BORDER, 0);
    id_ = id;
  }
  LLayoutItem* MakeLayoutItem() override {
    return new LLayoutControlItem(id_, LLayoutItemSpec::Make(20, 20, 100, 100));
  }
  void Show(bool visible) override { ShowWindow(control, visible ? SW_SHOWNA : SW_HIDE); }
  // The part ends its own life here, so it has to be made with new and not be touched after this
  // call. The counter is raised before delete this, since deletions_ is a member.
  void Delete() override {
    DestroyWindow(control);
    ++*deletions_;
    delete this;
  }
  HWND control = nullptr;

 private:
  int id_ = 0;
  int* deletions_;
};

// Members are destroyed in reverse order, so the panel goes before the host it was created in.
struct LibraryPageFixture {
  ControlDialog host;
  LContentPagePanel panel;
  int deletions = 0;
  // Google Test's fatal assertions cannot be used in a constructor, so the result is kept for each
  // test to assert first.
  bool created = false;
  LibraryPageFixture() {
    SetWindowPos(host.Window(), nullptr, 40, 40, 900, 420, SWP_NOZORDER | SWP_NOACTIVATE);
    created = panel.Create(&host);
  }
  void Resize(int width) {
    SetWindowPos(panel.Window(), nullptr, 0, 0, width, 300, SWP_NOZORDER | SWP_NOACTIVATE);
    panel.Relayout();
  }
  // IsWindowVisible needs every parent to be visible too, so a test has to show the host before it
  // can expect true here.
  bool Visible(int id) { return IsWindowVisible(GetDlgItem(panel.Window(), id)) != FALSE; }
  int ControlWidth(int id) {
    RECT r = {};
    GetWindowRect(GetDlgItem(panel.Window(), id), &r);
    return r.right - r.left;
  }
};

TEST(LibraryPage, WidePanelShowsBothPanesOneToTwoWithoutBack) {
  LibraryPageFixture f;
  ASSERT_TRUE(f.created);
  f.panel.SetPaneA(new LibraryPageTestPart(&f.panel, 600, &f.deletions));
  f.panel.SetPaneB(new LibraryPageTestPart(&f.panel, 601, &f.deletions));
  ShowWindow(f.host.Window(), SW_SHOWNA);
  f.Resize(WidthForFactor(f.panel.Window(), 1.25));
  EXPECT_FALSE(f.panel.IsNarrow());
  EXPECT_TRUE(f.Visible(600));
  EXPECT_TRUE(f.Visible(601));
  EXPECT_FALSE(f.Visible(LContentPagePanel::kBackId)) << "never on a wide panel";
  // Widths are whole pixels, so the ratio is only near 2; the tolerance takes up the rounding.
  const double ratio = double(f.ControlWidth(601)) / f.ControlWidth(600);
  EXPECT_NEAR(ratio, 2.0, 0.05) << f.ControlWidth(600) << " : " << f.ControlWidth(601);

  // Details asked for on a wide panel: still both, still no Back.
  f.panel.ShowDetails();
  EXPECT_TRUE(f.Visible(600));
  EXPECT_FALSE(f.Visible(LContentPagePanel::kBackId));
}

TEST(LibraryPage, NarrowPanelShowsOnePaneAndBackLeadsToTheList) {
  LibraryPageFixture f;
  ASSERT_TRUE(f.created);
  f.panel.SetPaneA(new LibraryPageTestPart(&f.panel, 600, &f.deletions));
  f.panel.SetPaneB(new LibraryPageTestPart(&f.panel, 601, &f.deletions));
  f.panel.SetStatusText(L"3 sounds");
  ktest::ShowOnTop(f.host.Window(), 40, 40);
  f.Resize(WidthForFactor(f.panel.Window(), 0.6));
  ASSERT_TRUE(f.panel.IsNarrow());
  EXPECT_TRUE(f.Visible(600)) << "the list alone";
  EXPECT_FALSE(f.Visible(601));
  EXPECT_FALSE(f.Visible(LContentPagePanel::kBackId));
  // The status text was set above, but its control appears only together with the details.
  EXPECT_FALSE(f.Visible(LContentPagePanel::kStatusId));

  f.panel.ShowDetails();
  EXPECT_FALSE(f.Visible(600));
  EXPECT_TRUE(f.Visible(601)) << "the details alone";
  ASSERT_TRUE(f.Visible(LContentPagePanel::kBackId));
  EXPECT_TRUE(f.Visible(LContentPagePanel::kStatusId));
  wchar_t caption[64] = {};
  GetDlgItemTextW(f.panel.Window(), LContentPagePanel::kBackId, caption, 64);
  EXPECT_STREQ(caption, L"\u1438 Back");
  EXPECT_GT(f.ControlWidth(LContentPagePanel::kBackId), 0);

  // The user presses Back.
  ktest::ClickControl(GetDlgItem(f.panel.Window(), LContentPagePanel::kBackId));
  // The click takes effect while messages are pumped, so the test waits for the list to return
  // before it checks the rest.
  ktest::PumpMessagesUntil([&] { return f.Visible(600); }, 60000);
  EXPECT_TRUE(f.Visible(600)) << "the list again";
  EXPECT_FALSE(f.Visible(LContentPagePanel::kBackId));
  EXPECT_EQ(f.panel.PaneB(), nullptr) << "the details are cleared";
  EXPECT_EQ(f.deletions, 1);
  EXPECT_STREQ(f.panel.StatusText(), L"");

  // Wide again: both sides, the empty details side stretches.
  f.Resize(WidthForFactor(f.panel.Window(), 1.5));
  EXPECT_FALSE(f.panel.IsNarrow());
  EXPECT_TRUE(f.Visible(600));
}

TEST(LibraryPage, HeaderRowSitsAboveTheListSide) {
  LibraryPageFixture f;
  ASSERT_TRUE(f.created);
  EXPECT_FALSE(f.Visible(LContentPagePanel::kHeaderId)) << "no header row by default";
  f.panel.SetHeader(true);
  f.panel.BuildLayout();
  f.panel.SetHeaderText(L"Sounds");
  f.panel.SetPaneA(new LibraryPageTestPart(&f.panel, 600, &f.deletions));
  ShowWindow(f.host.Window(), SW_SHOWNA);
  f.Resize(WidthForFactor(f.panel.Window(), 1.0));
  ASSERT_TRUE(f.Visible(LContentPagePanel::kHeaderId));
  RECT header = {}, list = {};
  GetWindowRect(GetDlgItem(f.panel.Window(), LContentPagePanel::kHeaderId), &header);
  GetWindowRect(GetDlgItem(f.panel.Window(), 600), &list);
  EXPECT_EQ(header.bottom - header.top, DlgUnitsToPixelsY(f.panel.Window(), 10));
  EXPECT_LE(header.bottom, list.top) << "above pane A";
  EXPECT_EQ(header.left, list.left);
  EXPECT_EQ(header.right, list.right) << "across the list side";
  wchar_t text[32] = {};
  GetDlgItemTextW(f.panel.Window(), LContentPagePanel::kHeaderId, text, 32);
  EXPECT_STREQ(text, L"Sounds");
}

TEST(LibraryPage, EmptyPaneLeavesAStretchingAreaAndPanesGoWithThePanel) {
  // This counter lies outside the scope, so it can still be read once the fixture and its panel
  // are gone. The fixture's own counter serves the first pane only.
  int deletions = 0;
  {
    LibraryPageFixture f;
    ASSERT_TRUE(f.created);
    auto* first = new LibraryPageTestPart(&f.panel, 600, &f.deletions);
    f.panel.SetPaneA(first);
    f.Resize(WidthForFactor(f.panel.Window(), 1.0));
    f.panel.SetPaneA(nullptr);
    EXPECT_EQ(f.deletions, 1) << "the old pane is deleted";
    EXPECT_EQ(f.panel.PaneA(), nullptr);
    f.Resize(WidthForFactor(f.panel.Window(), 1.25));
    EXPECT_GT(f.panel.ContentHeight(), 0);
    f.panel.SetPaneA(new LibraryPageTestPart(&f.panel, 602, &deletions));
    f.panel.SetPaneB(new LibraryPageTestPart(&f.panel, 603, &deletions));
  }
  EXPECT_EQ(deletions, 2) << "the panel deletes its panes when it goes";
}

}  // namespace
