/*
 * Builds, copies, sorts and selects singly linked rows, each owning an array of text cells. The
 * functions that edit, search or sort a list take a header, a row that stands before the first
 * real one, so the front of the list needs no special case. FreeWidgetListRows and
 * CopyWidgetListRows take the first real row instead. Row indexes count from 0 at header->next.
 */
#include "ui/widgets/LWidgetListRow.h"

#include <wchar.h>

#include <new>

#include "gen/LString.h"

// A column outside the row falls back to column 0 and a row without cells reads as empty text, so
// the sort can compare rows with different cell counts.
const wchar_t* LWidgetListRow::CellText(int column) const {
  if (cellCount <= 0 || !cells) return L"";
  if (column < 0 || column >= cellCount) column = 0;
  return cells[column].text;
}

// Returns null when either allocation fails, with nothing left allocated. A negative count makes a
// row without cells; a non-null texts must hold count entries.
LWidgetListRow* MakeWidgetListRow(const wchar_t* const* texts, int count, int32_t userValue) {
  if (count < 0) count = 0;
  LWidgetListRow* row = new (std::nothrow) LWidgetListRow;
  if (!row) return nullptr;
  if (count > 0) {
    row->cells = new (std::nothrow) LWidgetListCell[count];
    if (!row->cells) {
      delete row;
      return nullptr;
    }
    for (int i = 0; i < count; i++) {
      CopyStringBoundedW260(texts ? texts[i] : nullptr, row->cells[i].text);
      row->cells[i].value = 0;
    }
  }
  row->cellCount = count;
  row->userValue = userValue;
  return row;
}

void FreeWidgetListRows(LWidgetListRow* first) {
  while (first) {
    LWidgetListRow* next = first->next;
    delete[] first->cells;
    delete first;
    first = next;
  }
}

// Copies cells, selection and anchor into new rows that the caller must free. Null can mean an
// empty source as well as a failed allocation.
LWidgetListRow* CopyWidgetListRows(const LWidgetListRow* first) {
  // A header on the stack gives the first copy something to hang from, so the loop links each copy
  // the same way.
  LWidgetListRow header;
  LWidgetListRow* last = &header;
  for (const LWidgetListRow* row = first; row; row = row->next) {
    // No texts are passed because the cells are overwritten as a whole just below; only their
    // number matters here.
    LWidgetListRow* copy = MakeWidgetListRow(nullptr, row->cellCount, row->userValue);
    if (!copy) {
      // Frees the copies made so far, starting after the header, which is on the stack and must
      // not be deleted.
      FreeWidgetListRows(header.next);
      return nullptr;
    }
    for (int i = 0; i < row->cellCount; i++) copy->cells[i] = row->cells[i];
    copy->selected = row->selected;
    copy->anchor = row->anchor;
    last->next = copy;
    last = copy;
  }
  return header.next;
}

// Walks the whole list for each call and drops whatever link row had before.
void AppendWidgetListRow(LWidgetListRow* header, LWidgetListRow* row) {
  LWidgetListRow* last = header;
  while (last->next) last = last->next;
  row->next = nullptr;
  last->next = row;
}

int CountWidgetListRows(const LWidgetListRow* header) {
  int count = 0;
  for (const LWidgetListRow* row = header->next; row; row = row->next) count++;
  return count;
}

int FirstSelectedWidgetListRow(const LWidgetListRow* header) {
  int index = 0;
  for (const LWidgetListRow* row = header->next; row; row = row->next, index++)
    if (row->selected) return index;
  return -1;
}

// An index past the end walks off the list and gives null: with 3 rows, index 3 takes three steps
// and lands on the final null link.
LWidgetListRow* WidgetListRowAt(const LWidgetListRow* header, int index) {
  if (index < 0) return nullptr;
  LWidgetListRow* row = header->next;
  while (row && index-- > 0) row = row->next;
  return row;
}

int RemoveSelectedWidgetListRows(LWidgetListRow* header) {
  int removed = 0;
  LWidgetListRow* previous = header;
  while (LWidgetListRow* row = previous->next) {
    if (!row->selected) {
      previous = row;
      continue;
    }
    // previous stays where it is after a removal, so the row that moved up behind it is tested
    // next.
    previous->next = row->next;
    // FreeWidgetListRows frees everything linked behind the row it gets, so the link must be cut
    // first or the rest of the list would go too.
    row->next = nullptr;
    FreeWidgetListRows(row);
    removed++;
  }
  return removed;
}

namespace {

// Whether a may stay ahead of b: equal keys never swap, so the order of
// equal rows is kept.
bool WidgetListRowsInOrder(const LWidgetListRow* a, const LWidgetListRow* b, int column, bool ascending) {
  // The comparison ignores case, so "abc" and "ABC" count as equal and keep their order.
  int order = _wcsicmp(a->CellText(column), b->CellText(column));
  return ascending ? order <= 0 : order >= 0;
}

}  // namespace

// Only links change, so pointers to rows stay valid. With 5 rows the passes use widths 1, 2 and 4;
// the last one merges a run of 4 with a run of 1.
void SortWidgetListRows(LWidgetListRow* header, int column, bool ascending) {
  int count = CountWidgetListRows(header);
  // Bottom-up merge of runs of width 1, 2, 4 ... along the links.
  for (int width = 1; width < count; width *= 2) {
    // tail is the last row already placed in this pass, rest the first row not yet taken.
    LWidgetListRow* tail = header;
    LWidgetListRow* rest = header->next;
    while (rest) {
      LWidgetListRow* left = rest;
      LWidgetListRow* leftEnd = left;
      for (int i = 1; i < width && leftEnd->next; i++) leftEnd = leftEnd->next;
      LWidgetListRow* right = leftEnd->next;
      // Both runs are cut loose so that the merge below stops at their ends.
      leftEnd->next = nullptr;
      LWidgetListRow* rightEnd = right;
      for (int i = 1; i < width && rightEnd && rightEnd->next; i++) rightEnd = rightEnd->next;
      // Must be read before the right run is cut, or the remaining rows would be lost.
      rest = rightEnd ? rightEnd->next : nullptr;
      if (rightEnd) rightEnd->next = nullptr;
      while (left && right) {
        if (WidgetListRowsInOrder(left, right, column, ascending)) {
          tail->next = left;
          left = left->next;
        } else {
          tail->next = right;
          right = right->next;
        }
        tail = tail->next;
      }
      // One run is used up; the other is already in order and is attached whole, then tail moves
      // to its end for the next pair.
      tail->next = left ? left : right;
      while (tail->next) tail = tail->next;
    }
  }
}

namespace {

void SetWidgetListRowSelected(LWidgetListRow* row, bool selected) {
  // A row already in the wanted state keeps its anchor; only a real change resets it to -1.
  if (row->selected == selected) return;
  row->selected = selected;
  row->anchor = -1;
}

}  // namespace

// Toggle flips row k alone and ignores an index outside the list. Extend only adds to the
// selection. Other clicks leave just row k selected, or nothing when k is outside the list.
void ApplyWidgetListClick(LWidgetListRow* header, int k, LWidgetListClick how) {
  if (how == L_WIDGET_LIST_CLICK_TOGGLE) {
    if (LWidgetListRow* row = WidgetListRowAt(header, k)) SetWidgetListRowSelected(row, !row->selected);
    return;
  }
  if (how != L_WIDGET_LIST_CLICK_EXTEND) {
    int index = 0;
    for (LWidgetListRow* row = header->next; row; row = row->next, index++) SetWidgetListRowSelected(row, index == k);
    return;
  }
  // From the last selected row at or before k, else from k to the first
  // selected row after it, else from the first row.
  int lastBefore = -1, firstAfter = -1, index = 0;
  for (LWidgetListRow* row = header->next; row; row = row->next, index++) {
    if (!row->selected) continue;
    if (index <= k)
      lastBefore = index;
    else if (firstAfter < 0)
      firstAfter = index;
  }
  // With rows 2 and 6 selected, k = 4 selects 2 to 4; with only row 6 selected it selects 4 to 6;
  // with none it selects 0 to 4.
  int from = 0, to = k;
  if (lastBefore >= 0) {
    from = lastBefore;
  } else if (firstAfter >= 0) {
    from = k;
    to = firstAfter;
  }
  index = 0;
  for (LWidgetListRow* row = header->next; row; row = row->next, index++)
    if (index >= from && index <= to) SetWidgetListRowSelected(row, true);
}
