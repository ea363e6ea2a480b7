// The rows of a list widget: one record per row in a singly linked list in
// display order, behind a header node whose next is the first row. The
// operations here are the list's bookkeeping without any window: making and
// freeing rows, copying, removing, sorting by a column and the selection a
// click makes.
#pragma once

#include <cstdint>

struct LWidgetListCell {
  wchar_t text[260];
  int32_t value;
};

struct LWidgetListRow {
  LWidgetListRow* next = nullptr;
  LWidgetListCell* cells = nullptr;
  int32_t userValue = 0;
  int32_t cellCount = 0;
  bool selected = false;
  // -1 when the row is made and whenever its selection changes.
  int32_t anchor = -1;

  // The text of the column; the first cell's when the row has fewer cells;
  // "" when it has none.
  const wchar_t* CellText(int column) const;
};

// How a click on a row changes the selection.
enum LWidgetListClick : int32_t {
  L_WIDGET_LIST_CLICK_ONLY = 0,    // the row becomes the only selected one
  L_WIDGET_LIST_CLICK_TOGGLE = 1,  // Ctrl: the row's selection toggles
  L_WIDGET_LIST_CLICK_EXTEND = 2,  // Shift: the selection reaches the row
};

// A new row with a copy of each text (cut to 259 units) and the user value;
// null when it cannot be allocated.
LWidgetListRow* MakeWidgetListRow(const wchar_t* const* texts, int count, int32_t userValue);
// Frees the row and every row after it.
void FreeWidgetListRows(LWidgetListRow* first);
// A deep copy of the rows from first on; null when first is null or memory
// runs out (nothing is left allocated then).
LWidgetListRow* CopyWidgetListRows(const LWidgetListRow* first);
// Appends the row at the end of the list behind the header.
void AppendWidgetListRow(LWidgetListRow* header, LWidgetListRow* row);
// Rows behind the header; the index of the first selected one (-1 when
// none); the row at an index (null outside 0..count - 1).
int CountWidgetListRows(const LWidgetListRow* header);
int FirstSelectedWidgetListRow(const LWidgetListRow* header);
LWidgetListRow* WidgetListRowAt(const LWidgetListRow* header, int index);
// Frees the selected rows; the others keep their order. The rows removed.
int RemoveSelectedWidgetListRows(LWidgetListRow* header);
// Orders the rows by the column's text, case-insensitively, smaller first
// when ascending and larger first otherwise; rows that compare equal keep
// their order. A merge sort of the links: no allocation, n log n compares.
void SortWidgetListRows(LWidgetListRow* header, int column, bool ascending);
// The selection after a click on the row at index k. Every row whose
// selection changes gets anchor -1.
void ApplyWidgetListClick(LWidgetListRow* header, int k, LWidgetListClick how);
