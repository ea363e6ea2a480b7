/*
 * Checks the tree of a composition's objects and the menus opened from it. The layout tests turn
 * parent links into rows through LayoutObjectsTreeRows, then hit-test or re-parent them without a
 * window, using fixed metrics and a fixed name width. The menu tests build a popup, read its items
 * back by command id and destroy it. The window tests put the tree in a tab bar inside a host
 * dialog, where names are measured in a real font and double clicks reach the tree's handler. Rows
 * are a snapshot: they follow a changed link, flag or name only after being built again.
 */
#include "panels/ANObjectsTree.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/ANProject.h"
#include "model/ANClipboard.h"
#include "model/ANMediaCache.h"
#include "model/ANObjectText.h"
#include "panels/ANCompositionTabBar.h"
#include "panels/ANObjectMenus.h"
#include "ui/window/LDialog.h"

namespace {

// A composition of objects named by letters, in list order, with parent
// links given as pairs (child, parent).
struct TreeFixture {
  ANComposition composition{L"Composition 1", 30000, 16, 9, 30.0};
  // The same objects the composition links, indexed by position in the name string: 0 is A, 1 is
  // B.
  std::vector<ANObject*> objects;

  // Each character of names makes one object, and the links are index pairs into that string, so
  // {2, 0} puts C under A.
  explicit TreeFixture(const char* names, std::vector<std::pair<int, int>> links = {}) {
    for (const char* n = names; *n; ++n) {
      ANObject* object = new ANObjectDummy(ANPoint{0, 0});
      wchar_t name[2] = {wchar_t(*n), 0};
      object->SetName(name);
      composition.AppendObject(object);
      objects.push_back(object);
    }
    // Links are set once all objects exist, so a child may come before its parent. They join
    // transforms, not objects.
    for (auto [child, parent] : links) objects[size_t(child)]->GetTransform()->parent = objects[size_t(parent)]->GetTransform();
  }
  // Joins the names in tree order. One-letter names keep the result unambiguous.
  std::wstring Order() {
    LArray<ANObject*> order;
    CollectObjectsInTreeOrder(&composition, &order);
    std::wstring text;
    for (uint32_t i = 0; i < order.count; ++i) text += order[i]->name;
    return text;
  }
  ANObject* operator[](int i) { return objects[size_t(i)]; }
};

// Small round sizes, so that expected positions can be worked out by hand.
ANObjectsTreeMetrics Metrics() {
  ANObjectsTreeMetrics m;
  m.rowHeight = 20;
  m.indent = 10;
  m.topMargin = 5;
  m.thumbWidth = 16;
  return m;
}

// Stands in for measuring text, which makes row widths independent of fonts.
int Name(ANObject*) { return 30; }

TEST(ObjectsTree, RowsFollowParentLinksDepthFirst) {
  // A, B, C, D, E: C under A, D under C, E under B.
  TreeFixture f("ABCDE", {{2, 0}, {3, 2}, {4, 1}});
  EXPECT_EQ(f.Order(), L"ACDBE");
  std::vector<ANObjectsTreeRow> rows;
  const ANObjectsTreeMetrics m = Metrics();
  const int end = LayoutObjectsTreeRows(&f.composition, m, 0, Name, &rows);
  // Five objects give six rows: row 0 stands for no object of the list, and the objects start at
  // row 1.
  ASSERT_EQ(rows.size(), 6u);
  // The top is 5 + 20 for each row above. The left starts at 20 and grows by the indent of 10 per
  // level, so D, two levels below A, is at 40. The parent is a row index, 0 for a root.
  const struct {
    const wchar_t* name;
    int left, top, parent;
  } expected[] = {{L"A", 20, 5, 0}, {L"C", 30, 25, 1}, {L"D", 40, 45, 2}, {L"B", 20, 65, 0}, {L"E", 30, 85, 4}};
  for (size_t i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    EXPECT_STREQ(rows[i + 1].object->name, expected[i].name);
    EXPECT_EQ(rows[i + 1].left, expected[i].left);
    EXPECT_EQ(rows[i + 1].top, expected[i].top);
    EXPECT_EQ(rows[i + 1].parent, expected[i].parent);
    // Thumbnail 16, name 30 and a margin of 2 after the left edge.
    EXPECT_EQ(rows[i + 1].right, expected[i].left + 16 + 30 + 2);
  }
  // The returned end is the bottom of the last row: 5 + 5 * 20.
  EXPECT_EQ(end, 105);
  // Collapsing A hides C and D and shortens the tree.
  f[0]->flags |= kObjectTreeCollapsed;
  // A, B and E remain, so the end is 5 + 3 * 20. The vector is refilled, not appended to, which
  // leaves 4 rows with row 0.
  EXPECT_EQ(LayoutObjectsTreeRows(&f.composition, m, 0, Name, &rows), 65);
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_STREQ(rows[2].object->name, L"B");
  // The expander lies one indent to the left of the row: A starts at x 20, so x 10 hits it at
  // mid-height, while x 25 is already inside the row.
  EXPECT_TRUE(ObjectsTreeExpanderHit(rows, m, 1, 20 - 10, 5 + 10));
  EXPECT_FALSE(ObjectsTreeExpanderHit(rows, m, 1, 25, 15));
  // The scroll position moves every row up.
  LayoutObjectsTreeRows(&f.composition, m, 15, Name, &rows);
  // The top margin of 5 less the scroll position of 15.
  EXPECT_EQ(rows[1].top, -10);
}

TEST(ObjectsTree, RowAtAndEmptyComposition) {
  TreeFixture f("AB", {{1, 0}});
  std::vector<ANObjectsTreeRow> rows;
  const ANObjectsTreeMetrics m = Metrics();
  LayoutObjectsTreeRows(&f.composition, m, 0, Name, &rows);
  // A row owns its top pixel but not the one at its bottom edge: y 24 is still row 1 and y 25 is
  // row 2. Above the first row and from y 45 on there is no row.
  const struct {
    int y, row;
  } cases[] = {{0, -1}, {4, -1}, {5, 1}, {24, 1}, {25, 2}, {44, 2}, {45, -1}, {500, -1}};
  for (auto c : cases) EXPECT_EQ(ObjectsTreeRowAt(rows, m, c.y), c.row) << c.y;
  // Without a composition only row 0 is left, and the end is just the top margin.
  EXPECT_EQ(LayoutObjectsTreeRows(nullptr, m, 0, Name, &rows), 5);
  EXPECT_EQ(rows.size(), 1u);
}

TEST(ObjectsTree, AssignParentRefusesLoopsAndMakesRoots) {
  TreeFixture f("ABCD", {{2, 0}, {3, 2}});
  // B under A (a group of two).
  ANObject* moved[] = {f[1]};
  // The result is the number of objects that were given the new parent.
  EXPECT_EQ(AssignParentObject(&f.composition, f[0], moved, 1), 1);
  // Four unlinked objects would give this same order, so the link itself is checked next.
  EXPECT_EQ(f.Order(), L"ABCD");
  EXPECT_EQ(f[1]->GetTransform()->parent, f[0]->GetTransform());
  // A under its grandchild D: refused.
  ANObject* root[] = {f[0]};
  // D hangs under C and C under A, so this link would close a loop. It counts as 0 and A stays a
  // root.
  EXPECT_EQ(AssignParentObject(&f.composition, f[3], root, 1), 0);
  EXPECT_EQ(f[0]->GetTransform()->parent, nullptr);
  // Dropped on empty space: C and D become roots.
  ANObject* two[] = {f[2], f[3]};
  // D is a child of C and both are moved. Each becomes a root of its own, so D does not stay under
  // C.
  EXPECT_EQ(AssignParentObject(&f.composition, nullptr, two, 2), 2);
  EXPECT_EQ(f.Order(), L"ABCD");
  EXPECT_EQ(f[3]->GetTransform()->parent, nullptr);
  // A target outside the composition makes roots as well; nothing for none.
  ANObjectDummy outside(ANPoint{0, 0});
  ANObject* b[] = {f[1]};
  EXPECT_EQ(AssignParentObject(&f.composition, &outside, b, 1), 1);
  EXPECT_EQ(f[1]->GetTransform()->parent, nullptr);
  // A null array gives 0 even though the count says 1.
  EXPECT_EQ(AssignParentObject(&f.composition, f[0], nullptr, 1), 0);
  // B and C, once children of A, have both been made roots by now.
  EXPECT_TRUE(ObjectHasChildren(&f.composition, f[0]) == false);
}

TEST(ObjectsTree, ShiftSelectsTheSameRangeFromEitherEnd) {
  // The two passes swap the ends: first from E down to C, then from C up to E.
  for (bool anchorBelow : {false, true}) {
    SCOPED_TRACE(anchorBelow);
    TreeFixture f("ABCDE", {{4, 0}});  // order A E B C D
    ANProject project;
    // From here the test works on this copy and finds its rows by name; the fixture's own pointers
    // are not used again.
    ANComposition* c = new ANComposition(f.composition);
    project.AppendItem(c);
    project.SetActiveComposition(c);
    ANObjectsTree tree(&project, nullptr);
    // Must come before rowOf, which searches the rows built here.
    tree.BuildRows();
    auto rowOf = [&](const wchar_t* name) {
      for (size_t i = 1; i < tree.Rows().size(); ++i)
        if (wcscmp(tree.Rows()[i].object->name, name) == 0) return int(i);
      return -1;
    };
    // The plain click sets the anchor, and the next call, with its second argument true, extends
    // the selection from there.
    tree.SelectRow(rowOf(anchorBelow ? L"C" : L"E"), false, false);
    tree.SelectRow(rowOf(anchorBelow ? L"E" : L"C"), true, false);
    std::wstring selected;
    for (ANObject* o = c->objects; o; o = o->NextObject())
      if (o->isSelected) selected += o->name;
    // In the tree the range is E, B, C. The loop above reads the composition's list instead, where
    // E comes last, hence BCE.
    EXPECT_EQ(selected, L"BCE");
    // A locked object is not selected: the click clears the selection.
    c->objects->flags |= AN_OBJECT_LOCKED;
    tree.SelectRow(rowOf(L"A"), false, false);
    EXPECT_EQ(c->CountSelectedObjects(), 0);
  }
}

// Menu items by command id: -1 absent, else the item's state bits.
int ItemState(HMENU menu, UINT id) {
  // GetMenuState returns -1 as an unsigned value for an id that is not in the menu. The mask drops
  // the other bits, so 0 means present, enabled and unchecked.
  const UINT state = GetMenuState(menu, id, MF_BYCOMMAND);
  return state == UINT(-1) ? -1 : int(state & (MF_GRAYED | MF_CHECKED));
}

// Looks at the top level of the menu only, and an item with the right text but no submenu does not
// count.
bool HasSubmenu(HMENU menu, const wchar_t* text) {
  for (int i = 0; i < GetMenuItemCount(menu); ++i) {
    wchar_t name[64] = L"";
    GetMenuStringW(menu, UINT(i), name, 64, MF_BYPOSITION);
    if (wcscmp(name, text) == 0 && GetSubMenu(menu, i)) return true;
  }
  return false;
}

TEST(ObjectMenus, RowMenuByKindAndPlace) {
  ANComposition composition(L"C", 30000, 16, 9, 30.0);
  ANMediaSound soundItem(L"C:\\a.wav", 44100, 2, 44100);
  ANObject* sound = soundItem.CreateObject();
  ANObject* first = new ANObjectRectangle(L"R", ANPoint{0, 0});
  composition.AppendObject(first);
  composition.AppendObject(sound);
  // In up and down, 0 is an enabled item and -1 an absent one. The first of two objects can only
  // move down and the last only up, and the impossible move is left out rather than greyed.
  const struct {
    ANObject* object;
    bool sound, mask;
    int up, down;
  } cases[] = {{first, false, true, -1, 0}, {sound, true, false, 0, -1}};
  for (const auto& c : cases) {
    ANObjectMenuState state;
    state.composition = &composition;
    state.object = c.object;
    HMENU menu = BuildObjectRowMenu(&state, true, false);
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(HasSubmenu(menu, L"Sound"), c.sound);
    EXPECT_EQ(HasSubmenu(menu, L"Mask"), c.mask);
    EXPECT_EQ(ItemState(menu, kMenuMoveUp), c.up);
    EXPECT_EQ(ItemState(menu, kMenuMoveDown), c.down);
    EXPECT_EQ(ItemState(menu, kMenuExpandPanels), 0);
    EXPECT_EQ(ItemState(menu, kMenuCollapsePanels), -1);
    // Show Properties, Hide Properties and Paste are tested on the menu from BuildObjectTreeMenu
    // further down; the row menu has none of these.
    for (UINT gone : {kMenuShowProperties, kMenuHideProperties, kMenuCut, kMenuCopy, kMenuPaste})
      EXPECT_EQ(ItemState(menu, gone), -1) << gone;
    DestroyMenu(menu);
  }
  // A single object has neither Move Up nor Move Down.
  composition.UnlinkObject(sound);
  delete sound;
  ANObjectMenuState state;
  state.composition = &composition;
  state.object = first;
  HMENU menu = BuildObjectRowMenu(&state, false, false);
  EXPECT_EQ(ItemState(menu, kMenuMoveUp), -1);
  EXPECT_EQ(ItemState(menu, kMenuMoveDown), -1);
  DestroyMenu(menu);
}

TEST(ObjectMenus, ParentMenuDisablesTheObjectAndItsDescendants) {
  TreeFixture f("ABCD", {{1, 0}, {2, 1}});  // B under A, C under B
  HMENU menu = CreatePopupMenu();
  // Ids count up from 100: 100 stands for no parent, and 101 to 104 are A to D.
  BuildParentMenu(&f.composition, f[0], 100, menu);
  // A has no parent, so the first item is checked. A itself and its descendants B and C are
  // greyed, since choosing one would make a loop, and D stays free.
  const int expected[] = {MF_CHECKED, MF_GRAYED, MF_GRAYED, MF_GRAYED, 0};
  for (UINT i = 0; i < 5; ++i) EXPECT_EQ(ItemState(menu, 100 + i), expected[i]) << i;
  DestroyMenu(menu);
  // B's menu: A checked (its parent), B and C disabled.
  menu = CreatePopupMenu();
  BuildParentMenu(&f.composition, f[1], 100, menu);
  const int forB[] = {0, MF_CHECKED, MF_GRAYED, MF_GRAYED, 0};
  for (UINT i = 0; i < 5; ++i) EXPECT_EQ(ItemState(menu, 100 + i), forB[i]) << i;
  DestroyMenu(menu);
}

TEST(ObjectMenus, TreeMenuPropertiesItemsAndPaste) {
  TreeFixture f("A");
  for (bool hidden : {false, true})
    for (bool selected : {false, true}) {
      f[0]->isSelected = selected;
      ANObjectMenuState state;
      HMENU menu = BuildObjectTreeMenu(&f.composition, &state, f[0], hidden);
      // Both commands are in the menu either way, and the one that would change nothing is greyed.
      EXPECT_EQ(ItemState(menu, kMenuShowProperties), hidden ? 0 : MF_GRAYED);
      EXPECT_EQ(ItemState(menu, kMenuHideProperties), hidden ? MF_GRAYED : 0);
      // Paste is missing, not greyed, while the object is selected.
      EXPECT_EQ(ItemState(menu, kMenuPaste), selected ? -1 : 0);
      // Building the menu also records the object in the state.
      EXPECT_EQ(state.object, f[0]);
      DestroyMenu(menu);
    }
  ANObjectMenuState effectState;
  HMENU menu = BuildEffectRowMenu(&effectState);
  wchar_t text[32];
  // Fetched by command id, which ties the wording to that command and not to a position in the
  // menu.
  GetMenuStringW(menu, kMenuRemoveEffect, text, 32, MF_BYCOMMAND);
  EXPECT_STREQ(text, L"Remove effects");
  DestroyMenu(menu);
}

}  // namespace

namespace {
class TreeHost : public LDialog {};
}  // namespace

// The tree in a shown panel: a row is as wide as its name in the tree's
// font, names measured once are taken again by their text, and a renamed
// object's row follows its new name.
TEST(ObjectsTreeWindow, RowsFollowTheNamesAsTheyChange) {
  ANProject project;
  ANClipboard clipboard;
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  ANMediaCache cache(temp, 10);
  ANComposition* composition = new ANComposition(L"Composition 1", 30000, 16, 9, 30.0);
  project.AppendItem(composition);
  // The first and third names are equal on purpose, so their rows must come out equally wide.
  const wchar_t* names[] = {L"A", L"Wide name of an object", L"A"};
  for (const wchar_t* name : names) {
    ANObject* object = new ANObjectDummy(ANPoint{0, 0});
    object->SetName(name);
    composition->AppendObject(object);
  }
  project.SetActiveComposition(composition);
  TreeHost host;
  ASSERT_TRUE(LDialog::CreateModelessEmpty(&host, nullptr));
  MoveWindow(host.Window(), 0, 0, 400, 500, TRUE);
  ShowWindow(host.Window(), SW_SHOW);
  {
    // The inner block ends the bar's life before the host window is destroyed, and the bar's own
    // window goes first, at the end of the block.
    ANCompositionTabBar bar(&project, &clipboard, &cache);
    ASSERT_TRUE(bar.Create(&host));
    MoveWindow(bar.Window(), 0, 0, 330, 400, TRUE);
    bar.Refresh(true);
    ANObjectsTree& tree = bar.Tree();
    // Rebuilds the rows on every call, so a rename shows up without a repaint. Row 0 is skipped,
    // which makes w[0] the first object.
    const auto widths = [&] {
      tree.BuildRows();
      std::vector<int> out;
      for (size_t i = 1; i < tree.Rows().size(); ++i) out.push_back(tree.Rows()[i].right - tree.Rows()[i].left);
      return out;
    };
    std::vector<int> w = widths();
    ASSERT_EQ(w.size(), 3u);
    EXPECT_GT(w[1], w[0]);
    EXPECT_EQ(w[2], w[0]);
    // Makes a pending paint happen now, so that the next measuring comes after it.
    UpdateWindow(tree.Window());
    EXPECT_EQ(widths(), w) << "the same after a paint";
    ANObject* third = composition->objects->NextObject()->NextObject();
    third->SetName(L"Wide name of an object");
    w = widths();
    // The new name is one already measured for the second row, and must give that same width.
    EXPECT_EQ(w[2], w[1]);
    third->SetName(L"Wider name of an object than the others");
    w = widths();
    EXPECT_GT(w[2], w[1]);
    DestroyWindow(bar.Window());
  }
  DestroyWindow(host.Window());
}

// A double click on a text object's row makes it the text being edited
// (edit mode 8, marked as edited), which is what opens the canvas's text
// editor bar; a double click on another object edits nothing.
TEST(ObjectsTreeWindow, DoubleClickOnATextRowEditsTheText) {
  ANProject project;
  ANClipboard clipboard;
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  ANMediaCache cache(temp, 10);
  ANComposition* composition = new ANComposition(L"Composition 1", 30000, 16, 9, 30.0);
  project.AppendItem(composition);
  ANObject* dummy = new ANObjectDummy(ANPoint{0, 0});
  composition->AppendObject(dummy);
  ANObjectText* text = new ANObjectText(L"Title", ANPoint{0, 0});
  composition->AppendObject(text);
  project.SetActiveComposition(composition);
  TreeHost host;
  ASSERT_TRUE(LDialog::CreateModelessEmpty(&host, nullptr));
  // The host is not shown here; the test calls the handler directly with coordinates.
  MoveWindow(host.Window(), 0, 0, 400, 500, TRUE);
  {
    ANCompositionTabBar bar(&project, &clipboard, &cache);
    ASSERT_TRUE(bar.Create(&host));
    MoveWindow(bar.Window(), 0, 0, 330, 400, TRUE);
    bar.Refresh(true);
    ANObjectsTree& tree = bar.Tree();
    tree.BuildRows();
    // Returns a copy, so the rows found stay valid if the tree rebuilds its own. An object that is
    // not found gives an empty row, which the assertion on the text row catches.
    const auto rowOf = [&](ANObject* o) {
      for (const ANObjectsTreeRow& row : tree.Rows())
        if (row.object == o) return row;
      return ANObjectsTreeRow{};
    };
    const ANObjectsTreeRow dummyRow = rowOf(dummy), textRow = rowOf(text);
    ASSERT_EQ(textRow.object, text);
    // Two pixels inside the right edge and at mid-height, well away from the expander on the left.
    // The dummy goes first, while no text has been put in edit mode yet.
    tree.OnLButtonDblClk(dummyRow.right - 2, (dummyRow.top + dummyRow.bottom) / 2);
    EXPECT_NE(composition->editMode, 8);
    EXPECT_EQ(text->editing, 0);
    tree.OnLButtonDblClk(textRow.right - 2, (textRow.top + textRow.bottom) / 2);
    EXPECT_EQ(composition->editMode, 8);
    EXPECT_EQ(composition->editTarget, text);
    EXPECT_EQ(text->editing, 1);
    DestroyWindow(bar.Window());
  }
  DestroyWindow(host.Window());
}
