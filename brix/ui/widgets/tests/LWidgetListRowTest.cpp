/*
 * Checks the functions that work on a linked list of rows: sorting, selecting by click, removing,
 * copying and looking up. Each test builds its rows from a table of texts behind a header row,
 * calls one of the functions on that header, and reads the order or the selected flags back by
 * walking the links. User values number the rows in table order, which makes rows with equal texts
 * distinguishable. Sorting is compared with a slow reference sort that works on copied texts and
 * has to run before the list itself is reordered.
 */
#include "ui/widgets/LWidgetListRow.h"

#include <wchar.h>

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

// A list behind its own header, freed at the end.
struct KRows {
  // The header is a row held by value whose next is the first real row. Only the chain behind it
  // is freed; an empty table leaves next null.
  LWidgetListRow header;
  ~KRows() { FreeWidgetListRows(header.next); }

  // One row per entry: its cells, and its user value is its place in the
  // table, so an order can be told apart from its texts.
  explicit KRows(const std::vector<std::vector<const wchar_t*>>& rows) {
    int32_t user = 0;
    for (const auto& texts : rows)
      AppendWidgetListRow(&header, MakeWidgetListRow(texts.data(), static_cast<int>(texts.size()), user++));
  }

  std::vector<int32_t> Users() const {
    std::vector<int32_t> users;
    for (const LWidgetListRow* row = header.next; row; row = row->next) users.push_back(row->userValue);
    return users;
  }
  std::vector<bool> Selected() const {
    std::vector<bool> selected;
    for (const LWidgetListRow* row = header.next; row; row = row->next) selected.push_back(row->selected);
    return selected;
  }
  // Needs at least one flag per row, since the index is not checked against the vector; flags
  // beyond the last row are ignored.
  void Select(const std::vector<bool>& selected) {
    int i = 0;
    for (LWidgetListRow* row = header.next; row; row = row->next) row->selected = selected[i++];
  }
};

// The order the list has always given: scan from the head for the first
// pair of neighbours that is out of order, swap it, start again from the
// head, until a scan finds none.
std::vector<int32_t> RestartFromHeadOrder(const KRows& rows, int column, bool ascending) {
  // Works on copies of the texts and user values, so the list keeps its order and can still be
  // sorted by the code under test.
  std::vector<std::pair<std::wstring, int32_t>> items;
  for (const LWidgetListRow* row = rows.header.next; row; row = row->next)
    items.emplace_back(row->CellText(column), row->userValue);
  for (bool swapped = true; swapped;) {
    swapped = false;
    for (size_t i = 0; i + 1 < items.size(); i++) {
      int order = _wcsicmp(items[i].first.c_str(), items[i + 1].first.c_str());
      // Only a strict misorder is swapped, so equal keys never pass each other and the result is
      // stable in both directions. Each swap removes one misordered pair, so the restarts come to
      // an end.
      if (ascending ? order > 0 : order < 0) {
        std::swap(items[i], items[i + 1]);
        swapped = true;
        break;
      }
    }
  }
  std::vector<int32_t> users;
  for (const auto& item : items) users.push_back(item.second);
  return users;
}

TEST(LWidgetListRows, SortGivesTheRestartFromHeadOrderAndKeepsEqualRowsInPlace) {
  struct Case {
    const char* what;
    std::vector<std::vector<const wchar_t*>> rows;
    int column;
    bool ascending;
    std::vector<int32_t> expected;  // empty: only compared with the old order
  };
  // Expected values are table positions. Descending over b, a, B, c gives 3, 0, 2, 1: c first,
  // then b before B as they stood, then a. In the short row case the row with the single cell "b"
  // has no second column, so the keys are z, b, a and the order is 2, 1, 0.
  const Case cases[] = {
      {"empty", {}, 0, true, {}},
      {"one row", {{L"a", L"b"}}, 1, false, {0}},
      {"case is ignored, equal keys keep their order",
       {{L"beta", L"1"}, {L"Alpha", L"2"}, {L"ALPHA", L"3"}, {L"alpha", L"4"}, {L"Beta", L"5"}},
       0,
       true,
       {1, 2, 3, 0, 4}},
      {"descending keeps equal keys in their order too",
       {{L"b", L"x"}, {L"a", L"y"}, {L"B", L"z"}, {L"c", L"w"}},
       0,
       false,
       {3, 0, 2, 1}},
      {"second column",
       {{L"1", L"Zebra"}, {L"2", L"apple"}, {L"3", L"Mango"}, {L"4", L"apple"}},
       1,
       true,
       {1, 3, 2, 0}},
      {"a short row sorts by its first cell", {{L"m", L"z"}, {L"b"}, {L"x", L"a"}}, 1, true, {2, 1, 0}},
      {"already sorted", {{L"a"}, {L"b"}, {L"c"}, {L"d"}}, 0, true, {0, 1, 2, 3}},
      {"reversed", {{L"e"}, {L"d"}, {L"c"}, {L"b"}, {L"a"}}, 0, true, {4, 3, 2, 1, 0}},
      {"prefixes and empty texts", {{L"ab"}, {L""}, {L"a"}, {L"AB"}, {L""}, {L"abc"}}, 0, true, {1, 4, 2, 0, 3, 5}},
      {"odd length with many equal keys",
       {{L"k"}, {L"c"}, {L"K"}, {L"c"}, {L"a"}, {L"k"}, {L"C"}, {L"z"}, {L"a"}},
       0,
       false,
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    KRows rows(c.rows);
    // Taken before the sort: afterwards the list would already be in order and the reference would
    // only confirm it.
    std::vector<int32_t> old = RestartFromHeadOrder(rows, c.column, c.ascending);
    SortWidgetListRows(&rows.header, c.column, c.ascending);
    EXPECT_EQ(rows.Users(), old);
    // An empty expected list means "not given", except for the empty table, where it is the real
    // answer.
    if (!c.expected.empty() || c.rows.empty()) {
      EXPECT_EQ(rows.Users(), c.expected);
    }
  }
}

TEST(LWidgetListRows, LongListsSortAsTheOldOrder) {
  // Pseudo-random keys from a small alphabet, so that many are equal, over
  // lengths that exercise every merge width.
  for (int length : {2, 3, 7, 16, 33, 100, 257}) {
    std::vector<std::wstring> keys;
    // The seed depends only on the length, so a failing run repeats with the same keys; the
    // unsigned arithmetic wraps by definition.
    uint32_t seed = 12345u + static_cast<uint32_t>(length);
    for (int i = 0; i < length; i++) {
      seed = seed * 1103515245u + 12345u;
      // The first letter is one of five in either case and the second is a or b, so ignoring case
      // there are only 10 different keys: from 16 rows on, some must be equal.
      wchar_t key[3] = {static_cast<wchar_t>((seed >> 16) % 5 + ((seed >> 24) & 1 ? L'a' : L'A')),
                        static_cast<wchar_t>((seed >> 20) % 2 + L'a'), 0};
      keys.push_back(key);
    }
    std::vector<std::vector<const wchar_t*>> table;
    // The table points into the strings of keys, so it is filled only once keys is complete; a
    // later push_back could move the strings and leave the pointers dangling.
    for (const auto& key : keys) table.push_back({key.c_str()});
    for (bool ascending : {true, false}) {
      SCOPED_TRACE(testing::Message() << length << (ascending ? " ascending" : " descending"));
      // Built anew for each direction, so that both sorts start from the same unsorted order.
      KRows rows(table);
      std::vector<int32_t> old = RestartFromHeadOrder(rows, 0, ascending);
      SortWidgetListRows(&rows.header, 0, ascending);
      EXPECT_EQ(rows.Users(), old);
    }
  }
}

TEST(LWidgetListRows, ClicksChangeTheSelectionAsTheModifiersSay) {
  struct Case {
    const char* what;
    std::vector<bool> before;
    int k;
    LWidgetListClick how;
    std::vector<bool> after;
  };
  const bool o = false, X = true;
  // Extending adds to the selection and clears nothing: with rows 0 and 2 selected, a click on 4
  // runs from 2, the nearest before, and leaves row 0 selected. Only when none is selected before
  // does it run to the first one after: from 1 up to 3.
  const Case cases[] = {
      {"plain click selects only that row", {X, o, X, o, o}, 3, L_WIDGET_LIST_CLICK_ONLY, {o, o, o, X, o}},
      {"plain click below the rows clears", {X, o, X, o, o}, 7, L_WIDGET_LIST_CLICK_ONLY, {o, o, o, o, o}},
      {"Ctrl selects an unselected row", {X, o, o, o, o}, 2, L_WIDGET_LIST_CLICK_TOGGLE, {X, o, X, o, o}},
      {"Ctrl clears a selected row", {X, o, X, o, o}, 0, L_WIDGET_LIST_CLICK_TOGGLE, {o, o, X, o, o}},
      {"Ctrl below the rows changes nothing", {X, o, o, o, o}, 9, L_WIDGET_LIST_CLICK_TOGGLE, {X, o, o, o, o}},
      {"Shift from the last selected row before", {X, o, X, o, o}, 4, L_WIDGET_LIST_CLICK_EXTEND, {X, o, X, X, X}},
      {"Shift on a selected row", {o, X, o, o, o}, 1, L_WIDGET_LIST_CLICK_EXTEND, {o, X, o, o, o}},
      {"Shift up to the first selected row after", {o, o, o, X, X}, 1, L_WIDGET_LIST_CLICK_EXTEND, {o, X, X, X, X}},
      {"Shift with nothing selected starts at the first row",
       {o, o, o, o, o},
       2,
       L_WIDGET_LIST_CLICK_EXTEND,
       {X, X, X, o, o}},
      {"Shift prefers the row before over the one after",
       {X, o, o, o, X},
       2,
       L_WIDGET_LIST_CLICK_EXTEND,
       {X, X, X, o, X}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    KRows rows({{L"a"}, {L"b"}, {L"c"}, {L"d"}, {L"e"}});
    rows.Select(c.before);
    // Any value but -1 would do; it tells a kept anchor from a reset one. In the first case rows
    // 0, 2 and 3 change and read -1, while 1 and 4 keep 7.
    for (LWidgetListRow* row = rows.header.next; row; row = row->next) row->anchor = 7;
    ApplyWidgetListClick(&rows.header, c.k, c.how);
    EXPECT_EQ(rows.Selected(), c.after);
    // A row whose selection changed lost its anchor; the others kept it.
    int i = 0;
    for (LWidgetListRow* row = rows.header.next; row; row = row->next, i++)
      EXPECT_EQ(row->anchor, c.before[i] != c.after[i] ? -1 : 7) << "row " << i;
  }
}

TEST(LWidgetListRows, RemovingCopyingAndLookingUpRows) {
  KRows rows({{L"a", L"1"}, {L"b", L"2"}, {L"c", L"3"}, {L"d", L"4"}});
  EXPECT_EQ(FirstSelectedWidgetListRow(&rows.header), -1);
  rows.Select({false, true, false, true});
  EXPECT_EQ(FirstSelectedWidgetListRow(&rows.header), 1);
  EXPECT_EQ(WidgetListRowAt(&rows.header, -1), nullptr);
  // Four rows have the places 0 to 3, so -1 and 4 are the nearest misses on either side.
  EXPECT_EQ(WidgetListRowAt(&rows.header, 4), nullptr);
  ASSERT_NE(WidgetListRowAt(&rows.header, 2), nullptr);
  EXPECT_STREQ(WidgetListRowAt(&rows.header, 2)->CellText(1), L"3");
  // A column past the row's cells falls back to its first cell.
  EXPECT_STREQ(WidgetListRowAt(&rows.header, 2)->CellText(5), L"c");

  // A copy is deep: it survives the removal of the originals.
  LWidgetListRow* copy = CopyWidgetListRows(rows.header.next);
  // Returns the number of rows removed. Rows 1 and 3 go, and the remaining ones keep their order
  // and user values.
  EXPECT_EQ(RemoveSelectedWidgetListRows(&rows.header), 2);
  EXPECT_EQ(rows.Users(), (std::vector<int32_t>{0, 2}));
  EXPECT_EQ(FirstSelectedWidgetListRow(&rows.header), -1);
  std::vector<std::wstring> copied;
  // The star marks a selected row: the copy has to carry the flags as they were before the
  // removal, not only the texts.
  for (const LWidgetListRow* row = copy; row; row = row->next)
    copied.push_back(std::wstring(row->CellText(0)) + row->CellText(1) + (row->selected ? L"*" : L""));
  EXPECT_EQ(copied, (std::vector<std::wstring>{L"a1", L"b2*", L"c3", L"d4*"}));
  // The copy is a chain of its own that rows does not free.
  FreeWidgetListRows(copy);

  // Texts are cut to 259 units.
  std::wstring longText(400, L'x');
  const wchar_t* texts[] = {longText.c_str()};
  LWidgetListRow* row = MakeWidgetListRow(texts, 1, 5);
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(wcslen(row->CellText(0)), 259u);
  FreeWidgetListRows(row);
}

}  // namespace
