// Report-style list views with one column model: a constant table gives each
// column its title, width in characters, alignment and whether it takes a
// share of the spare width. The helpers fit those widths to the list's
// client area, remember the user's widths in the settings store ("Col%u",
// 1-based, integer pixels, in a section the caller chooses), hide columns
// without deleting them, show a grey prompt while the list is empty and sort
// by a clicked column in natural order with the header's sort arrow.
//
// State lives in window properties of the list (ui/controls/LWindowSubclass.h):
// - "HideCols": mask of hidden columns (bit i = column i, 0 to 31); "cw%d":
//   the width a column had when it was hidden; the column subclass keeps its
//   previous procedure under "OldWndProc", or under "HiddenOldWndProc" when
//   another subclass owns "OldWndProc" already. Once installed it stays until
//   the list is destroyed, so that showing one column never unhooks the
//   protection of the others nor any subclass stacked above it.
// - The empty prompt: "OldLVWndProc" and "PromptTextBuffer" (260 units).
#pragma once

#include <windows.h>
#include <commctrl.h>

#include <cstdint>

class LWindow;

// One column of a table; a record whose title is null ends the table.
struct LListColumn {
  const wchar_t* title;
  int32_t width;    // average characters; 0: the column starts with zero width
  uint16_t format;  // LVCFMT_LEFT, LVCFMT_RIGHT, LVCFMT_CENTER
  uint8_t stretch;  // 1: takes a share of the spare width
};

enum : int { L_LIST_MAX_COLUMNS = 32 };

// ---- Pure rules (the tests check them as tables)

// The number of records before the terminating one (at most 32).
int ListColumnCount(const LListColumn* table);
// The pixel width of every column of the table for a list whose client area
// is clientWidth wide, with unit pixels per average character: each visible
// column gets (width + 2) characters (0 for width 0); the stretching ones
// share what is left, the last of them taking the remainder, less one pixel
// each. Hidden columns (bits of hiddenMask) get 0. With saved (may be null),
// a column whose saved width is 0 or more keeps it and the others share as
// above while the saved stretch columns still count in the divisor. Answers
// the number of columns written to widths (at most maxCount).
int ComputeListColumnWidths(const LListColumn* table, uint32_t hiddenMask, int unit, int clientWidth, const int* saved,
                            int* widths, int maxCount);
// The display order with the hidden columns first (ascending), then the
// visible ones (ascending); answers count.
int HiddenFirstColumnOrder(uint32_t hiddenMask, int count, int* order);
// The sort state after a click on a column header: the sort column again
// toggles the direction, another column becomes the sort column with the
// direction kept.
void NextListSortState(int clicked, int* sortColumn, bool* ascending);
// Natural order of two texts: runs of decimal digits compare by their value,
// everything else letter by letter without regard to case; a tie in value
// is broken by fewer leading zeros first, then by case. Negative, 0 or
// positive.
int CompareTextsLogical(const wchar_t* a, const wchar_t* b);

// ---- Columns

// One column per record (width 0 at first), full-row select and the
// explorer look, the widths fitted, and in the dark theme the themed report
// list. False when the list is missing.
bool ListViewInsertColumns(const LListColumn* table, LWindow* window, int id);
// Sets every visible column's width from the table.
void ListViewFitColumns(const LListColumn* table, LWindow* window, HWND list);
// The same, but a column with a width saved in the section keeps it.
void ListViewRestoreColumnWidths(LWindow* window, HWND list, const LListColumn* table, const wchar_t* section);
// Moves and sizes the list (no z-order change), then fits the columns.
void ListViewMoveAndFit(LWindow* window, int id, const LListColumn* table, int x, int y, int width, int height);
// Stores the width of every column wider than 0 under "Col%d" (1-based) in
// the section, moves and sizes the list, then restores the widths: the
// user's widths survive relayouts.
void ListViewSaveAndPlace(LWindow* window, int id, const LListColumn* table, int x, int y, int width, int height,
                          const wchar_t* section);
// Shows or hides a column (0 to 31): a hidden one moves to the front of the
// display order with width 0 and can be neither dragged nor auto-sized
// open; shown again it gets back the width it had.
void ListViewShowColumn(LWindow* window, int id, int column, bool show);
bool ListViewIsColumnHidden(HWND list, int column);

// ---- Rows and the empty prompt

// Shows the text (cut to 259 characters) centred 4.5 lines below the top
// while the list is empty and enabled, in grey.
void ListViewSetEmptyPrompt(LWindow* window, int id, const wchar_t* text);
// Appends an item whose lParam is its index at insertion, with the further
// texts (up to a null) in columns 1, 2, ...; the new index or -1.
int ListViewAddRow(LWindow* window, int id, const wchar_t* first, ...);

// ---- Sorting

// Sorts one list by a clicked column. Derived sorters may compare by the
// item data (ItemDataA/B, filled in before each Compare) instead of text.
// The sorter must live as long as its list.
class LListSorter {
 public:
  LListSorter();
  virtual ~LListSorter() = default;
  LListSorter(const LListSorter&) = delete;
  LListSorter& operator=(const LListSorter&) = delete;

  virtual void BeforeSort() {}
  virtual void AfterSort() {}
  // Natural order by default, negated when descending.
  virtual int Compare(const wchar_t* a, const wchar_t* b) { return CompareLogical(a, b); }

  // Sorts the list by the sort column and updates the header's arrows.
  void Sort();
  int CompareLogical(const wchar_t* a, const wchar_t* b) const;

  void Bind(HWND list, LWindow* owner) {
    list_ = list;
    owner_ = owner;
  }
  HWND List() const { return list_; }
  LWindow* Owner() const { return owner_; }
  int SortColumn() const { return sortColumn_; }
  bool Ascending() const { return ascending_; }
  void SetSortColumn(int column) { sortColumn_ = column; }
  void SetAscending(bool ascending) { ascending_ = ascending; }
  LPARAM ItemDataA() const { return dataA_; }
  LPARAM ItemDataB() const { return dataB_; }

 private:
  static int CALLBACK CompareItems(LPARAM indexA, LPARAM indexB, LPARAM sorter);
  void SetHeaderArrows();

  HWND list_ = nullptr;
  LWindow* owner_ = nullptr;
  int sortColumn_ = 0;
  bool ascending_ = true;
  LPARAM dataA_ = 0;
  LPARAM dataB_ = 0;
};

// Binds the sorter to the list and hooks the window's WM_NOTIFY for column
// clicks of that list. False when the list is missing or out of memory.
bool ListViewEnableSorting(LWindow* window, LListSorter* sorter, int id);

// ---- Libraries

// comctl32 reports a major version of 6 or more (asked once per process).
bool IsComCtl6();
// Loads the rich-edit library once per process: "Msftedit.dll" (class
// "RICHEDIT50W") or else "riched20.dll" ("RichEdit20W"); both are released
// at process exit. Answers the class name to create.
const wchar_t* LoadRichEditLibrary();
