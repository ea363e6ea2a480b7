// List view and tree view helpers by control id.
#pragma once

#include <windows.h>
#include <commctrl.h>

class LWindow;
class LBitmap;

// Appends an item (text, image index, lParam); index or -1.
int ListViewInsertItem(LWindow* window, int id, const wchar_t* text, int image, LPARAM data);
// Adds the bitmap to the list's normal image list (made when missing:
// width x height, the system icon width and the width when not positive)
// and appends an item showing it. The scaled form first brings the holder's
// bitmap to that size.
int ListViewInsertItemWithBitmap(LWindow* window, int id, const wchar_t* text, HBITMAP bitmap, LPARAM data, int width,
                                 int height);
int ListViewInsertItemWithScaledBitmap(LWindow* window, int id, const wchar_t* text, LBitmap* bitmap, LPARAM data,
                                       int width, int height);
// The small image list of list view 101 from a zero-terminated list of icon
// resource ids of the program (icons that fail to load are skipped).
void ListViewSetSmallIcons(const int* iconIds, LWindow* window);
void ListViewSetItemText(int column, LWindow* window, int id, int item, const wchar_t* text);
// Texts into a 260-unit buffer (emptied first).
void ListViewGetItemText(wchar_t* buffer260, LWindow* window, int id, int item);
void ListViewGetSubItemText(int item, wchar_t* buffer260, LWindow* window, int id, int column);
LPARAM ListViewGetItemParam(int item, LWindow* window, int id);
int ListViewGetItemCount(LWindow* window, int id);
int ListViewGetSelectedCount(LWindow* window, int id);
bool ListViewDeleteAllItems(LWindow* window, int id);
bool ListViewDeleteItem(LWindow* window, int id, int item);
// The first selected item, -1 when none.
int ListViewGetFirstSelected(LWindow* window, int id);
// Whether an item of list view 103 is selected.
bool ListViewIsItemSelected(LWindow* window, int item);
void ListViewDeselectAll(LWindow* window, int id);
// Leaves the item the only selected one, with the focus.
void ListViewSelectOnly(LWindow* window, int id, int item);
void ListViewSetColumnWidth(int width, LWindow* window, int id, int column);
// The text of column 1 of list view 101.
void ListViewSetSecondColumnText(LWindow* window, const wchar_t* text);
void ListViewSetHeaderClickable(LWindow* window, int id, bool clickable);
void ListViewSetIconSpacing(LWindow* window, int id, int cx, int cy);
// Full-row select, double buffering and the explorer look where it exists.
void ListViewSetExplorerStyle(HWND list);

// Inserts a text item with its lParam and makes it visible; null on failure.
HTREEITEM TreeViewInsertItem(LWindow* window, const wchar_t* text, int id, HTREEITEM parent, HTREEITEM after,
                             LPARAM data);
bool TreeViewDeleteItem(LWindow* window, int id, HTREEITEM item);
bool TreeViewExpand(LWindow* window, int id, HTREEITEM item);
HTREEITEM TreeViewGetParent(LWindow* window, int id, HTREEITEM item);
HTREEITEM TreeViewGetChild(LWindow* window, int id, HTREEITEM item);
HTREEITEM TreeViewGetRoot(LWindow* window, int id);
HTREEITEM TreeViewGetSelection(LWindow* window, int id);
// Selects the item and makes it visible; TVI_ROOT does nothing.
void TreeViewSelectItem(LWindow* window, int id, HTREEITEM item);
// The item's text in the buffer (260 units), or null when it cannot be read.
const wchar_t* TreeViewGetItemText(HTREEITEM item, wchar_t* buffer260, LWindow* window, int id);
// For tree view 102.
HTREEITEM TreeViewGetFirstChild(LWindow* window, HTREEITEM item);
HTREEITEM TreeViewGetNextSibling(LWindow* window, HTREEITEM item);
