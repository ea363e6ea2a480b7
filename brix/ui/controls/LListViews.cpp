/*
 * Adds to list views what dialogs here need: column tables with stretching widths, hidden columns,
 * saved widths, a prompt for an empty list, and sorting by header click. State is kept in window
 * properties of the list, and two separate subclasses act on it, one guarding hidden columns and
 * one painting the prompt; both clean up on WM_DESTROY. Widths, column order, sort state and text
 * comparison are worked out by functions that touch no window, and the rest applies their results
 * by messages.
 */
#include "ui/controls/LListViews.h"

#include <shlwapi.h>

#include <cstdarg>
#include <cstdio>
#include <cwchar>
#include <cwctype>
#include <new>

#include "gen/LSettings.h"
#include "ui/controls/LDialogLists.h"
#include "ui/controls/LDialogUnits.h"
#include "ui/controls/LWindowSubclass.h"
#include "ui/theme/LThemedListView.h"
#include "ui/window/LWindow.h"

namespace {

// A bit mask in which bit i stands for column i; 0 or no property means that all are visible.
const wchar_t kHideCols[] = L"HideCols";
const wchar_t kOldWndProc[] = L"OldWndProc";
const wchar_t kHiddenOldWndProc[] = L"HiddenOldWndProc";
// Set while the column subclass is installed (whichever name keeps its
// previous procedure).
const wchar_t kHideColsSubclass[] = L"HideColsSubclass";
const wchar_t kOldLvWndProc[] = L"OldLVWndProc";
const wchar_t kPromptBuffer[] = L"PromptTextBuffer";

HWND ItemOf(LWindow* window, int id) { return window && window->Window() ? GetDlgItem(window->Window(), id) : nullptr; }

// Four horizontal dialog units make one average character of the dialog font.
int CharUnit(LWindow* window) { return window ? DlgUnitsToPixelsX(window->Window(), 4) : 0; }

int ClientWidthOf(HWND list) {
  RECT r = {};
  GetClientRect(list, &r);
  return r.right - r.left;
}

// Names the property that keeps a hidden column's former width, as cw3 for column 3. The buffer
// must hold 16 characters.
void WidthPropertyName(wchar_t* name, int column) { swprintf(name, 16, L"cw%d", column); }

void SetColumnWidth(HWND list, int column, int width) {
  LVCOLUMNW lv = {};
  lv.mask = LVCF_WIDTH;
  lv.cx = width;
  SendMessageW(list, LVM_SETCOLUMNW, WPARAM(column), reinterpret_cast<LPARAM>(&lv));
}

// Also tells whether the column exists: past the last one the message fails and the width is left
// alone.
bool GetColumnWidth(HWND list, int column, int* width) {
  LVCOLUMNW lv = {};
  lv.mask = LVCF_WIDTH;
  if (!SendMessageW(list, LVM_GETCOLUMNW, WPARAM(column), reinterpret_cast<LPARAM>(&lv))) return false;
  *width = lv.cx;
  return true;
}

int HeaderItemCount(HWND list) {
  const HWND header = reinterpret_cast<HWND>(SendMessageW(list, LVM_GETHEADER, 0, 0));
  return header ? int(SendMessageW(header, HDM_GETITEMCOUNT, 0, 0)) : 0;
}

// Hidden columns are skipped, so a refit does not bring them back.
void ApplyWidths(LWindow* window, HWND list, const LListColumn* table, const int* saved) {
  if (!list || !table) return;
  int widths[L_LIST_MAX_COLUMNS];
  const uint32_t hidden = GetPropNumber(list, kHideCols);
  const int count = ComputeListColumnWidths(table, hidden, CharUnit(window), ClientWidthOf(list), saved, widths,
                                            L_LIST_MAX_COLUMNS);
  for (int i = 0; i < count; ++i)
    if (!(hidden & (1u << i))) SetColumnWidth(list, i, widths[i]);
}

// ---- The column subclass

WNDPROC ChainedColumnProc(HWND list);

LRESULT CALLBACK HiddenColumnsProc(HWND list, UINT message, WPARAM wParam, LPARAM lParam) {
  // Looked up first, because the WM_DESTROY branch removes the property it comes from.
  const WNDPROC next = ChainedColumnProc(list);
  if (message == WM_NOTIFY) {
    const auto* header = reinterpret_cast<const NMHEADERW*>(lParam);
    const UINT code = header->hdr.code;
    // The header is the list's child, so its notifications arrive here first. The sender is
    // compared with the list's own header, asked of the next procedure.
    if ((code == HDN_BEGINTRACKA || code == HDN_BEGINTRACKW || code == HDN_DIVIDERDBLCLICKA ||
         code == HDN_DIVIDERDBLCLICKW) &&
        next && header->hdr.hwndFrom == reinterpret_cast<HWND>(CallWindowProcW(next, list, LVM_GETHEADER, 0, 0))) {
      // A hidden column is refused; a visible one goes its usual way (the
      // list sizes it on a double click and tells its parent).
      if (ListViewIsColumnHidden(list, header->iItem)) return 1;
    }
  } else if (message == WM_DESTROY) {
    wchar_t name[16];
    for (int i = 0; i < L_LIST_MAX_COLUMNS; ++i) {
      WidthPropertyName(name, i);
      RemovePropW(list, name);
    }
    RemovePropW(list, kHideCols);
    RemovePropW(list, kHideColsSubclass);
    // Unhook only what is ours: under another subclass's "OldWndProc" the
    // previous procedure is kept in "HiddenOldWndProc", and that subclass
    // still needs its own property when the message reaches it.
    if (StoredWindowProc(list, kHiddenOldWndProc))
      RestoreSubclass(list, kHiddenOldWndProc);
    else
      RestoreSubclass(list, kOldWndProc);
  }
  return next ? CallWindowProcW(next, list, message, wParam, lParam) : DefWindowProcW(list, message, wParam, lParam);
}

// Finds the procedure under the column subclass, whichever of the two names holds it. The second
// name wins when set, and it must not lead back to this same procedure, which would recurse
// without end.
WNDPROC ChainedColumnProc(HWND list) {
  const WNDPROC hidden = StoredWindowProc(list, kHiddenOldWndProc);
  if (hidden && hidden != &HiddenColumnsProc) return hidden;
  return StoredWindowProc(list, kOldWndProc);
}

void InstallColumnSubclass(HWND list) {
  if (GetPropNumber(list, kHideColsSubclass)) return;
  // If OldWndProc is already taken by another subclass, the second name is used, so that neither
  // overwrites the other's link.
  const bool installed = StoredWindowProc(list, kOldWndProc)
                             ? InstallSubclass(list, kHiddenOldWndProc, &HiddenColumnsProc)
                             : InstallSubclass(list, kOldWndProc, &HiddenColumnsProc);
  if (installed) SetPropNumber(list, kHideColsSubclass, 1);
}

// ---- The empty prompt

void DrawEmptyPrompt(HWND list, const wchar_t* text) {
  RECT r = {};
  GetClientRect(list, &r);
  // Starts the text four and a half lines down, clear of the column header.
  r.top += LinesToPixelsY(GetParent(list), 4.5f);
  const HDC dc = GetDC(list);
  if (!dc) return;
  const HFONT font = reinterpret_cast<HFONT>(SendMessageW(list, WM_GETFONT, 0, 0));
  const HGDIOBJ oldFont = font ? SelectObject(dc, font) : nullptr;
  const COLORREF background = COLORREF(SendMessageW(list, LVM_GETBKCOLOR, 0, 0));
  SetBkColor(dc, background);
  // On the dark theme's background the text is light grey; elsewhere it takes the system's grey.
  SetTextColor(dc, background == RGB(0x30, 0x30, 0x30) ? RGB(0xCD, 0xCD, 0xCD) : GetSysColor(COLOR_GRAYTEXT));
  DrawTextW(dc, text, -1, &r, DT_CENTER | DT_WORDBREAK | DT_NOPREFIX);
  if (oldFont) SelectObject(dc, oldFont);
  ReleaseDC(list, dc);
}

// Lets the list paint itself and then writes the prompt over it, but just while the list is
// enabled and has no rows. The other branches repaint an empty list when its geometry changes.
LRESULT CALLBACK EmptyPromptProc(HWND list, UINT message, WPARAM wParam, LPARAM lParam) {
  const auto* prompt = static_cast<const wchar_t*>(GetPropW(list, kPromptBuffer));
  // Asked of the list's own procedure: a message sent to the list would come
  // back through this one.
  auto empty = [list] { return CallStoredWindowProc(list, kOldLvWndProc, LVM_GETITEMCOUNT, 0, 0) == 0; };
  switch (message) {
    case WM_PAINT:
      if (prompt && prompt[0] && IsWindowEnabled(list) && empty()) {
        // The list paints first: that validates the area, and a later paint would cover the text.
        CallStoredWindowProc(list, kOldLvWndProc, message, wParam, lParam);
        DrawEmptyPrompt(list, prompt);
        return 1;
      }
      break;
    case WM_SIZE:
      // The prompt is centred in the client width, so a new size moves all of it, not just the
      // uncovered strip.
      if (empty()) InvalidateRect(list, nullptr, TRUE);
      break;
    case WM_NOTIFY: {
      const auto* header = reinterpret_cast<const NMHDR*>(lParam);
      if (header->code == HDN_ITEMCHANGEDW &&
          header->hwndFrom == reinterpret_cast<HWND>(CallStoredWindowProc(list, kOldLvWndProc, LVM_GETHEADER, 0, 0)) &&
          empty())
        InvalidateRect(list, nullptr, TRUE);
      break;
    }
    // Scrolling shifts pixels already drawn, the prompt's among them, so all is painted anew.
    case WM_HSCROLL: InvalidateRect(list, nullptr, TRUE); break;
    case WM_DESTROY: {
      // Read before RestoreSubclass drops the property, as the message still has to go on.
      const WNDPROC previous = StoredWindowProc(list, kOldLvWndProc);
      // The buffer belongs to the list and is freed with it.
      delete[] static_cast<wchar_t*>(RemovePropW(list, kPromptBuffer));
      RestoreSubclass(list, kOldLvWndProc);
      return previous ? CallWindowProcW(previous, list, message, wParam, lParam) : 0;
    }
  }
  return CallStoredWindowProc(list, kOldLvWndProc, message, wParam, lParam);
}

// ---- Sorting

HBITMAP sortArrows[2];  // up, down; loaded with the first sorter

void LoadSortArrows() {
  static bool loaded = false;
  if (loaded) return;
  // Set before the attempt, so a failure is not retried; the arrows then stay null and
  // SetHeaderArrows leaves them out.
  loaded = true;
  const HMODULE shell = GetModuleHandleW(L"shell32.dll") ? GetModuleHandleW(L"shell32.dll")
                                                         : LoadLibraryW(L"shell32.dll");
  if (!shell) return;
  for (int i = 0; i < 2; ++i)
    sortArrows[i] = static_cast<HBITMAP>(
        LoadImageW(shell, MAKEINTRESOURCEW(133 + i), IMAGE_BITMAP, 0, 0, LR_LOADMAP3DCOLORS | LR_LOADTRANSPARENT));
}

INT_PTR OnColumnClick(LWindow* window, const LMessageParams* params, INT_PTR* user) {
  (void)window;
  auto* sorter = reinterpret_cast<LListSorter*>(user[0]);
  const auto* notify = reinterpret_cast<const NMLISTVIEW*>(params->lParam);
  // A dialog may hold several sorted lists, so the sender must be this sorter's list; otherwise 0
  // is returned.
  if (!sorter || !notify || notify->hdr.code != LVN_COLUMNCLICK || notify->hdr.hwndFrom != sorter->List()) return 0;
  int column = sorter->SortColumn();
  bool ascending = sorter->Ascending();
  NextListSortState(notify->iSubItem, &column, &ascending);
  sorter->SetSortColumn(column);
  sorter->SetAscending(ascending);
  sorter->Sort();
  return 1;
}

// ---- The rich-edit library

struct LListViewsRichEdit {
  // At most one of the two modules gets loaded. The class name starts as the older one and stays
  // so even if neither loads.
  HMODULE msftedit = nullptr;
  HMODULE riched20 = nullptr;
  const wchar_t* className = L"RichEdit20W";
  ~LListViewsRichEdit() {
    if (msftedit) FreeLibrary(msftedit);
    if (riched20) FreeLibrary(riched20);
  }
};

}  // namespace

// ---- Pure rules

int ListColumnCount(const LListColumn* table) {
  // A table ends at the first entry with a null title, or at L_LIST_MAX_COLUMNS if there is none.
  int count = 0;
  while (table && count < L_LIST_MAX_COLUMNS && table[count].title) ++count;
  return count;
}

// Gives each visible column its characters times unit, then shares the leftover width among the
// stretching ones. With unit 5, client 400 and widths of 10, 20 and 10 characters, the last two
// stretching, padding makes them 12, 22 and 12. They need 230, so 170 is spare. The second gets
// 110 + 110 - 1 = 219, the third 60 + 60 - 1 = 119, and the first stays at 60.
int ComputeListColumnWidths(const LListColumn* table, uint32_t hiddenMask, int unit, int clientWidth, const int* saved,
                            int* widths, int maxCount) {
  const int count = ListColumnCount(table) < maxCount ? ListColumnCount(table) : maxCount;
  // Two characters are added as padding, but a width of 0 stays 0.
  auto charsOf = [&](int i) { return table[i].width != 0 ? table[i].width + 2 : 0; };
  auto hidden = [&](int i) { return (hiddenMask & (1u << i)) != 0; };
  int fixed = 0, stretchChars = 0;
  for (int i = 0; i < count; ++i) {
    if (hidden(i)) continue;
    fixed += charsOf(i) * unit;
    if (table[i].stretch) stretchChars += charsOf(i);
  }
  // Columns wider than the list leave nothing to share, and they keep their basic width.
  int spare = clientWidth - fixed > 0 ? clientWidth - fixed : 0;
  for (int i = 0; i < count; ++i) {
    widths[i] = 0;
    if (hidden(i)) continue;
    // Any saved width from 0 up is taken as it is; -1 stands for none.
    if (saved && saved[i] >= 0) {
      widths[i] = saved[i];
      continue;
    }
    const int chars = charsOf(i);
    int px = chars * unit;
    if (table[i].stretch && stretchChars > 0) {
      // Dividing by what is left, not by the first totals, lets the last stretching column take
      // the rounding remainder. The product is 64-bit so that it can't overflow.
      const int share = int(int64_t(chars) * spare / stretchChars);
      stretchChars -= chars;
      spare -= share;
      px += share - 1;
    }
    widths[i] = px;
  }
  return count;
}

// Lists the hidden columns first and then the visible ones, both in their usual order. For four
// columns with 0 and 2 hidden (mask 5) the result is 0, 2, 1, 3. The zero-width columns thus lie
// together at the left edge.
int HiddenFirstColumnOrder(uint32_t hiddenMask, int count, int* order) {
  if (count > L_LIST_MAX_COLUMNS) count = L_LIST_MAX_COLUMNS;
  int n = 0;
  for (int pass = 0; pass < 2; ++pass)
    for (int i = 0; i < count; ++i)
      if (((hiddenMask >> i) & 1u) == (pass == 0 ? 1u : 0u)) order[n++] = i;
  return n;
}

// A click on the current column reverses the direction; a click on another moves the sort there
// and keeps the direction.
void NextListSortState(int clicked, int* sortColumn, bool* ascending) {
  if (clicked == *sortColumn)
    *ascending = !*ascending;
  else
    *sortColumn = clicked;
}

// Compares runs of digits by value and other characters without regard to case, so "file9" comes
// before "file10". Digit runs are never converted to numbers, so their length can't overflow.
int CompareTextsLogical(const wchar_t* a, const wchar_t* b) {
  if (!a) a = L"";
  if (!b) b = L"";
  // The first difference in leading zeros or in case is noted and counts only if the texts are
  // otherwise equal: "a1" goes before "a01".
  int zerosTie = 0, caseTie = 0;
  while (*a && *b) {
    if (iswdigit(*a) && iswdigit(*b)) {
      const wchar_t* startA = a;
      const wchar_t* startB = b;
      while (*a == L'0') ++a;
      while (*b == L'0') ++b;
      const wchar_t* digitsA = a;
      const wchar_t* digitsB = b;
      while (iswdigit(*a)) ++a;
      while (iswdigit(*b)) ++b;
      const ptrdiff_t lengthA = a - digitsA, lengthB = b - digitsB;
      // With the leading zeros skipped, the longer run is the larger number.
      if (lengthA != lengthB) return lengthA < lengthB ? -1 : 1;
      for (ptrdiff_t i = 0; i < lengthA; ++i)
        if (digitsA[i] != digitsB[i]) return digitsA[i] < digitsB[i] ? -1 : 1;
      const ptrdiff_t zerosA = digitsA - startA, zerosB = digitsB - startB;
      if (!zerosTie && zerosA != zerosB) zerosTie = zerosA < zerosB ? -1 : 1;
      continue;
    }
    const wint_t foldA = towlower(*a), foldB = towlower(*b);
    if (foldA != foldB) return foldA < foldB ? -1 : 1;
    if (!caseTie && *a != *b) caseTie = *a < *b ? -1 : 1;
    ++a;
    ++b;
  }
  // When one text is the beginning of the other, the shorter goes first.
  if (*a || *b) return *a ? 1 : -1;
  // A difference in zeros outranks one in case.
  return zerosTie ? zerosTie : caseTie;
}

// ---- Columns

bool ListViewInsertColumns(const LListColumn* table, LWindow* window, int id) {
  const HWND list = ItemOf(window, id);
  if (!list || !table) return false;
  const int count = ListColumnCount(table);
  for (int i = 0; i < count; ++i) {
    LVCOLUMNW lv = {};
    lv.mask = LVCF_FMT | LVCF_WIDTH | LVCF_TEXT | LVCF_SUBITEM;
    lv.fmt = table[i].format;
    // Columns go in without width; ListViewFitColumns sizes them once all are there, since the
    // shares depend on the whole table.
    lv.cx = 0;
    lv.pszText = const_cast<wchar_t*>(table[i].title);
    lv.iSubItem = i;
    SendMessageW(list, LVM_INSERTCOLUMNW, WPARAM(i), reinterpret_cast<LPARAM>(&lv));
  }
  SendMessageW(list, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_FULLROWSELECT, LVS_EX_FULLROWSELECT);
  ListViewSetExplorerStyle(list);
  ListViewFitColumns(table, window, list);
  if (window->Themed()) ThemeReportListView(window, UINT(id));
  return true;
}

void ListViewFitColumns(const LListColumn* table, LWindow* window, HWND list) {
  ApplyWidths(window, list, table, nullptr);
}

// Reads widths from Col1, Col2 and so on, counted from 1. A missing value reads as -1 and leaves
// that column to the computed width; without a section this holds for all of them.
void ListViewRestoreColumnWidths(LWindow* window, HWND list, const LListColumn* table, const wchar_t* section) {
  if (!list || !table) return;
  int saved[L_LIST_MAX_COLUMNS];
  const int count = ListColumnCount(table);
  for (int i = 0; i < count; ++i) {
    wchar_t name[16];
    swprintf(name, 16, L"Col%u", unsigned(i + 1));
    saved[i] = section && section[0] ? ReadSettingInt(section, name, -1) : -1;
  }
  ApplyWidths(window, list, table, saved);
}

void ListViewMoveAndFit(LWindow* window, int id, const LListColumn* table, int x, int y, int width, int height) {
  const HWND list = ItemOf(window, id);
  if (!list) return;
  SetWindowPos(list, nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
  ListViewFitColumns(table, window, list);
}

void ListViewSaveAndPlace(LWindow* window, int id, const LListColumn* table, int x, int y, int width, int height,
                          const wchar_t* section) {
  const HWND list = ItemOf(window, id);
  if (!list) return;
  // The current widths are saved before the move, so that changes made by the user survive the
  // refit below.
  for (int i = 0; i < L_LIST_MAX_COLUMNS; ++i) {
    int columnWidth = 0;
    if (!GetColumnWidth(list, i, &columnWidth)) break;
    // A width of 0 is not written, so hiding a column does not destroy its saved width.
    if (columnWidth <= 0) continue;
    wchar_t name[16];
    swprintf(name, 16, L"Col%d", i + 1);
    WriteSettingInt(section, name, columnWidth);
  }
  SetWindowPos(list, nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
  ListViewRestoreColumnWidths(window, list, table, section);
}

bool ListViewIsColumnHidden(HWND list, int column) {
  // The range check comes first, as a shift by a negative or too large column would be undefined.
  return column >= 0 && column < L_LIST_MAX_COLUMNS && (GetPropNumber(list, kHideCols) & (1u << column));
}

// Updates the mask, the column order and the width together. Hiding keeps the old width in a
// property, and showing takes it back from there.
void ListViewShowColumn(LWindow* window, int id, int column, bool show) {
  const HWND list = ItemOf(window, id);
  if (!list || column < 0 || column >= L_LIST_MAX_COLUMNS) return;
  const uint32_t old = GetPropNumber(list, kHideCols);
  const uint32_t mask = show ? old & ~(1u << column) : old | (1u << column);
  // Without this, hiding twice would go through the whole change again for nothing.
  if (mask == old) return;
  // The subclass goes on at the first hide and stays (see the header).
  if (!show) InstallColumnSubclass(list);
  SetPropNumber(list, kHideCols, mask);

  int order[L_LIST_MAX_COLUMNS];
  const int count = HiddenFirstColumnOrder(mask, HeaderItemCount(list), order);
  SendMessageW(list, LVM_SETCOLUMNORDERARRAY, WPARAM(count), reinterpret_cast<LPARAM>(order));

  wchar_t name[16];
  WidthPropertyName(name, column);
  if (!show) {
    int width = 0;
    // A width of 0 is not kept; such a column gets its width from the next fit.
    if (GetColumnWidth(list, column, &width) && width != 0) SetPropNumber(list, name, uint32_t(width));
    SetColumnWidth(list, column, 0);
  } else if (GetPropW(list, name)) {
    // The property goes once used, so the next hide records the width of that time.
    SetColumnWidth(list, column, int(GetPropNumber(list, name)));
    RemovePropW(list, name);
  }
  InvalidateRect(list, nullptr, TRUE);
}

// ---- Rows and the empty prompt

void ListViewSetEmptyPrompt(LWindow* window, int id, const wchar_t* text) {
  const HWND list = ItemOf(window, id);
  if (!list) return;
  InstallSubclass(list, kOldLvWndProc, &EmptyPromptProc);
  // Later calls reuse the buffer, so a prompt can be changed at will; null or empty text turns it
  // off.
  auto* buffer = static_cast<wchar_t*>(GetPropW(list, kPromptBuffer));
  if (!buffer) {
    buffer = new (std::nothrow) wchar_t[260];
    if (!buffer || !SetPropW(list, kPromptBuffer, buffer)) {
      // The list owns the buffer only once the property is set; until then it is freed here.
      delete[] buffer;
      return;
    }
  }
  wcsncpy(buffer, text ? text : L"", 259);
  buffer[259] = 0;
  InvalidateRect(list, nullptr, TRUE);
}

// Appends a row with one text per column. The arguments must end with a null pointer unless they
// fill all L_LIST_MAX_COLUMNS columns. Returns the new row's index, or -1 if the list is missing
// or the insertion fails.
int ListViewAddRow(LWindow* window, int id, const wchar_t* first, ...) {
  const HWND list = ItemOf(window, id);
  if (!list) return -1;
  const int at = int(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
  LVITEMW item = {};
  item.mask = LVIF_TEXT | LVIF_PARAM | LVIF_STATE;
  item.iItem = at;
  item.pszText = const_cast<wchar_t*>(first ? first : L"");
  // The row's number at insertion stays with it as item data, even after sorting moves the row.
  item.lParam = at;
  const int index = int(SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item)));
  if (index < 0) return -1;
  va_list texts;
  va_start(texts, first);
  for (int column = 1; column < L_LIST_MAX_COLUMNS; ++column) {
    const wchar_t* text = va_arg(texts, const wchar_t*);
    if (!text) break;
    LVITEMW sub = {};
    sub.iSubItem = column;
    sub.pszText = const_cast<wchar_t*>(text);
    SendMessageW(list, LVM_SETITEMTEXTW, WPARAM(index), reinterpret_cast<LPARAM>(&sub));
  }
  va_end(texts);
  return index;
}

// ---- Sorting

LListSorter::LListSorter() { LoadSortArrows(); }

int LListSorter::CompareLogical(const wchar_t* a, const wchar_t* b) const {
  const int order = CompareTextsLogical(a, b);
  // Negating the result reverses the order and still leaves equal texts equal.
  return ascending_ ? order : -order;
}

// Called by the list during LVM_SORTITEMSEX, which passes the rows' current indexes and not their
// item data. Text and data are therefore fetched for both rows before Compare decides.
int CALLBACK LListSorter::CompareItems(LPARAM indexA, LPARAM indexB, LPARAM sorterParam) {
  auto* sorter = reinterpret_cast<LListSorter*>(sorterParam);
  if (!sorter || !sorter->list_) return 0;
  wchar_t textA[260], textB[260];
  LPARAM data[2] = {};
  wchar_t* texts[2] = {textA, textB};
  const LPARAM indexes[2] = {indexA, indexB};
  for (int i = 0; i < 2; ++i) {
    texts[i][0] = 0;
    LVITEMW item = {};
    item.mask = LVIF_TEXT | LVIF_PARAM;
    item.iItem = int(indexes[i]);
    item.iSubItem = sorter->sortColumn_;
    item.pszText = texts[i];
    item.cchTextMax = 260;
    SendMessageW(sorter->list_, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item));
    // The text may come back in the list's own buffer.
    if (item.pszText && item.pszText != texts[i]) wcsncpy(texts[i], item.pszText, 259);
    texts[i][259] = 0;
    if (sorter->sortColumn_ != 0) {
      // Item data belongs to the row, not to a subitem, so for other columns it is asked for again
      // with subitem 0.
      LVITEMW param = {};
      param.mask = LVIF_PARAM;
      param.iItem = int(indexes[i]);
      SendMessageW(sorter->list_, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&param));
      data[i] = param.lParam;
    } else {
      data[i] = item.lParam;
    }
  }
  // Left in the sorter because Compare is handed just the two texts.
  sorter->dataA_ = data[0];
  sorter->dataB_ = data[1];
  return sorter->Compare(textA, textB);
}

void LListSorter::Sort() {
  // BeforeSort and AfterSort run even when no list is bound.
  BeforeSort();
  if (list_) {
    SendMessageW(list_, LVM_SORTITEMSEX, reinterpret_cast<WPARAM>(this), reinterpret_cast<LPARAM>(&CompareItems));
    SetHeaderArrows();
  }
  AfterSort();
}

void LListSorter::SetHeaderArrows() {
  const HWND header = reinterpret_cast<HWND>(SendMessageW(list_, LVM_GETHEADER, 0, 0));
  if (!header) return;
  const bool arrows = !(GetWindowLongPtrW(list_, GWL_STYLE) & LVS_NOSORTHEADER);
  const int count = int(SendMessageW(header, HDM_GETITEMCOUNT, 0, 0));
  for (int i = 0; i < count; ++i) {
    HDITEMW item = {};
    item.mask = HDI_FORMAT;
    if (!SendMessageW(header, HDM_GETITEMW, WPARAM(i), reinterpret_cast<LPARAM>(&item))) continue;
    // Old arrows are cleared from all columns, so the one of the previous sort column disappears
    // too.
    item.fmt &= ~(HDF_SORTUP | HDF_SORTDOWN | HDF_BITMAP | HDF_BITMAP_ON_RIGHT);
    if (arrows && i == sortColumn_) {
      // Version 6 of the common controls draws arrows from format flags; older ones need a bitmap,
      // set to the right of the text.
      if (IsComCtl6()) {
        item.fmt |= ascending_ ? HDF_SORTUP : HDF_SORTDOWN;
      } else if (const HBITMAP arrow = sortArrows[ascending_ ? 0 : 1]) {
        item.mask |= HDI_BITMAP;
        item.hbm = arrow;
        item.fmt |= HDF_BITMAP | HDF_BITMAP_ON_RIGHT;
      }
    }
    SendMessageW(header, HDM_SETITEMW, WPARAM(i), reinterpret_cast<LPARAM>(&item));
  }
}

bool ListViewEnableSorting(LWindow* window, LListSorter* sorter, int id) {
  const HWND list = ItemOf(window, id);
  if (!list || !sorter) return false;
  sorter->Bind(list, window);
  // Enabling twice just binds the sorter again; the handler is not added a second time.
  if (HasMessageHandler(window->Hooks(), WM_NOTIFY, &OnColumnClick, reinterpret_cast<INT_PTR>(sorter))) return true;
  return AddMessageHandler(window->Hooks(), WM_NOTIFY, &OnColumnClick, reinterpret_cast<INT_PTR>(sorter)) != nullptr;
}

// ---- Libraries

bool IsComCtl6() {
  // The static is initialised once, so the library is asked for its version a single time.
  static const bool answer = [] {
    const HMODULE library = LoadLibraryW(L"comctl32.dll");
    if (!library) return false;
    bool six = false;
    using GetVersionFn = HRESULT(CALLBACK*)(DLLVERSIONINFO*);
    if (auto get = reinterpret_cast<GetVersionFn>(reinterpret_cast<void*>(GetProcAddress(library, "DllGetVersion")))) {
      DLLVERSIONINFO info = {};
      info.cbSize = sizeof info;
      six = SUCCEEDED(get(&info)) && info.dwMajorVersion >= 6;
    }
    // Releases just the reference taken above; a copy already in use stays loaded.
    FreeLibrary(library);
    return six;
  }();
  return answer;
}

// Returns the window class to create a rich edit with, loading its library on the first call. The
// newer library is preferred and the older one is the fallback. The modules stay loaded until the
// static is destroyed at exit, as the class exists only while its library does.
const wchar_t* LoadRichEditLibrary() {
  static LListViewsRichEdit libraries;
  static bool tried = false;
  if (!tried) {
    tried = true;
    libraries.msftedit = LoadLibraryW(L"Msftedit.dll");
    if (libraries.msftedit)
      libraries.className = L"RICHEDIT50W";
    else
      libraries.riched20 = LoadLibraryW(L"riched20.dll");
  }
  return libraries.className;
}
