/*
 * Helpers that drive the list views and tree views of a dialog by control id, each turning its
 * arguments into control messages. They keep no state of their own: the controls hold the items,
 * and every call looks the control up anew. A missing control is no error here; the call does
 * nothing or answers -1, 0, false or null. The bitmap forms build on one another, scaling first,
 * then filling the image list, then inserting the item. Some helpers work on a fixed id instead of
 * taking one.
 */
#include "ui/controls/LDialogLists.h"

#include "LDialogItem.h"
#include "ui/draw/LBitmap.h"
#include "ui/window/LWindow.h"

namespace {

// The mask says which state bits change and the state gives their new values, so a mask bit left
// out of the state is cleared. The control takes item -1 as all items.
void SetItemState(HWND list, int item, UINT state, UINT mask) {
  LVITEMW lv = {};
  lv.state = state;
  lv.stateMask = mask;
  SendMessageW(list, LVM_SETITEMSTATE, WPARAM(item), reinterpret_cast<LPARAM>(&lv));
}

}  // namespace

// Appends an item and answers its index, or -1 on failure. In a sorted list the index can differ
// from the count that was asked for.
int ListViewInsertItem(LWindow* window, int id, const wchar_t* text, int image, LPARAM data) {
  const HWND list = DlgItemHandle(window, id);
  if (!list) return -1;
  wchar_t buffer[260];
  LVITEMW item = {};
  item.mask = LVIF_TEXT | LVIF_IMAGE | LVIF_PARAM | LVIF_STATE;
  // With items 0 to 4 present the count is 5, which is the first free index.
  item.iItem = int(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
  // The buffer is declared at function level because the text pointer may lead into it until the
  // insert message has been answered.
  item.pszText = const_cast<wchar_t*>(AlignedText(text ? text : L"", buffer));
  item.iImage = image;
  item.lParam = data;
  // The group field is marked as filled only while group view is on.
  if (SendMessageW(list, LVM_ISGROUPVIEWENABLED, 0, 0)) {
    item.mask |= LVIF_GROUPID;
    item.iGroupId = -1;
  }
  return int(SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item)));
}

// Puts the bitmap into the control's normal image list and inserts an item that shows it. The
// image list copies the pixels, so the bitmap stays with the caller. Width and height count only
// for the call that has to create the image list.
int ListViewInsertItemWithBitmap(LWindow* window, int id, const wchar_t* text, HBITMAP bitmap, LPARAM data, int width,
                                 int height) {
  const HWND list = DlgItemHandle(window, id);
  if (!list) return -1;
  HIMAGELIST images = reinterpret_cast<HIMAGELIST>(SendMessageW(list, LVM_GETIMAGELIST, LVSIL_NORMAL, 0));
  if (!images) {
    if (width <= 0) width = GetSystemMetrics(SM_CXICON);
    if (height <= 0) height = width;
    images = ImageList_Create(width, height, ILC_COLOR32 | ILC_MASK, 1, 1);
    if (!images) return -1;
    // From here on the list view holds the image list, and later calls find it through
    // LVM_GETIMAGELIST.
    SendMessageW(list, LVM_SETIMAGELIST, LVSIL_NORMAL, reinterpret_cast<LPARAM>(images));
  }
  const int image = ImageList_Add(images, bitmap, nullptr);
  return ListViewInsertItem(window, id, text, image, data);
}

// Brings the bitmap to the wanted size before it is added. The defaults are settled here because
// the comparison needs real sizes: width 48 and height 0 ask for 48 by 48, and a bitmap of that
// size is left as it is.
int ListViewInsertItemWithScaledBitmap(LWindow* window, int id, const wchar_t* text, LBitmap* bitmap, LPARAM data,
                                       int width, int height) {
  if (!bitmap) return -1;
  int w = 0, h = 0;
  GetBitmapSize(bitmap->Handle(), &w, &h);
  if (width <= 0) width = GetSystemMetrics(SM_CXICON);
  if (height <= 0) height = width;
  if (w != width || h != height) bitmap->ResizeCopy(width, height);
  // The handle is read again at this point, so a bitmap handle changed by the resizing is the one
  // that gets used.
  return ListViewInsertItemWithBitmap(window, id, text, bitmap->Handle(), data, width, height);
}

// Gives list 101 a new small image list made from icon resources of the program. The ids end with
// a 0, which is not an icon: {5, 6, 0} counts as two.
void ListViewSetSmallIcons(const int* iconIds, LWindow* window) {
  const HWND list = DlgItemHandle(window, 101);
  if (!list || !iconIds) return;
  int count = 0;
  while (iconIds[count]) ++count;
  const int cx = GetSystemMetrics(SM_CXSMICON), cy = GetSystemMetrics(SM_CYSMICON);
  const HIMAGELIST images = ImageList_Create(cx, cy, ILC_COLOR32 | ILC_MASK, 1, count > 0 ? count : 1);
  if (!images) return;
  for (int i = 0; i < count; ++i) {
    const HANDLE icon = LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(iconIds[i]), IMAGE_ICON, cx, cy, 0);
    if (!icon) continue;
    ImageList_AddIcon(images, static_cast<HICON>(icon));
    // The image list has its own copy by now, and an icon loaded without LR_SHARED must be
    // destroyed by its loader.
    DestroyIcon(static_cast<HICON>(icon));
  }
  const auto previous = reinterpret_cast<HIMAGELIST>(
      SendMessageW(list, LVM_SETIMAGELIST, LVSIL_SMALL, reinterpret_cast<LPARAM>(images)));
  // The control hands back the list it used before and does not free it, so it is destroyed here.
  // That list must therefore not be shared with another control.
  if (previous && previous != images) ImageList_Destroy(previous);
}

void ListViewSetItemText(int column, LWindow* window, int id, int item, const wchar_t* text) {
  wchar_t buffer[260];
  LVITEMW lv = {};
  lv.iSubItem = column;
  lv.pszText = const_cast<wchar_t*>(AlignedText(text ? text : L"", buffer));
  DlgItemSend(window, id, LVM_SETITEMTEXTW, WPARAM(item), reinterpret_cast<LPARAM>(&lv));
}

void ListViewGetItemText(wchar_t* buffer260, LWindow* window, int id, int item) {
  ListViewGetSubItemText(item, buffer260, window, id, 0);
}

// The buffer must hold 260 characters. It is emptied first, so a missing control or item reads as
// an empty text; a longer text is cut to 259 characters and the final null.
void ListViewGetSubItemText(int item, wchar_t* buffer260, LWindow* window, int id, int column) {
  buffer260[0] = 0;
  LVITEMW lv = {};
  lv.mask = LVIF_TEXT;
  lv.iItem = item;
  lv.iSubItem = column;
  lv.pszText = buffer260;
  lv.cchTextMax = 260;
  DlgItemSend(window, id, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&lv));
  // The control may answer with a text of its own.
  if (lv.pszText && lv.pszText != buffer260) lstrcpynW(buffer260, lv.pszText, 260);
}

// A 0 can mean a stored 0 as well as a failed request; the caller cannot tell them apart.
LPARAM ListViewGetItemParam(int item, LWindow* window, int id) {
  LVITEMW lv = {};
  lv.mask = LVIF_PARAM;
  lv.iItem = item;
  return DlgItemSend(window, id, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&lv)) ? lv.lParam : 0;
}

int ListViewGetItemCount(LWindow* window, int id) { return int(DlgItemSend(window, id, LVM_GETITEMCOUNT)); }
int ListViewGetSelectedCount(LWindow* window, int id) { return int(DlgItemSend(window, id, LVM_GETSELECTEDCOUNT)); }
bool ListViewDeleteAllItems(LWindow* window, int id) { return DlgItemSend(window, id, LVM_DELETEALLITEMS) != 0; }
bool ListViewDeleteItem(LWindow* window, int id, int item) {
  return DlgItemSend(window, id, LVM_DELETEITEM, WPARAM(item)) != 0;
}

// The search starts before the first item, so item 0 is found too. It answers -1 when nothing is
// selected.
int ListViewGetFirstSelected(LWindow* window, int id) {
  const HWND list = DlgItemHandle(window, id);
  return list ? int(SendMessageW(list, LVM_GETNEXTITEM, WPARAM(-1), LVNI_SELECTED)) : -1;
}

bool ListViewIsItemSelected(LWindow* window, int item) {
  return (DlgItemSend(window, 103, LVM_GETITEMSTATE, WPARAM(item), LVIS_SELECTED) & LVIS_SELECTED) != 0;
}

void ListViewDeselectAll(LWindow* window, int id) {
  if (const HWND list = DlgItemHandle(window, id)) SetItemState(list, -1, 0, LVIS_SELECTED);
}

// Makes the item the only selected one while sending as few state changes as possible. If it
// already is, nothing is sent and the owner gets no change notifications. With items 2 and 5
// selected and 5 wanted, all are cleared and 5 is set again.
void ListViewSelectOnly(LWindow* window, int id, int item) {
  const HWND list = DlgItemHandle(window, id);
  if (!list) return;
  const int selected = int(SendMessageW(list, LVM_GETSELECTEDCOUNT, 0, 0));
  if (selected == 1) {
    const int current = int(SendMessageW(list, LVM_GETNEXTITEM, WPARAM(-1), LVNI_SELECTED));
    if (current == item) return;
    SetItemState(list, current, 0, LVIS_SELECTED | LVIS_FOCUSED);
  } else if (selected > 1) {
    SetItemState(list, -1, 0, LVIS_SELECTED);
  }
  SetItemState(list, item, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
}

void ListViewSetColumnWidth(int width, LWindow* window, int id, int column) {
  LVCOLUMNW lc = {};
  lc.mask = LVCF_WIDTH;
  lc.cx = width;
  DlgItemSend(window, id, LVM_SETCOLUMNW, WPARAM(column), reinterpret_cast<LPARAM>(&lc));
}

// Columns count from 0, so index 1 is the second one; the list is always control 101.
void ListViewSetSecondColumnText(LWindow* window, const wchar_t* text) {
  wchar_t buffer[260];
  LVCOLUMNW lc = {};
  lc.mask = LVCF_TEXT;
  lc.pszText = const_cast<wchar_t*>(AlignedText(text ? text : L"", buffer));
  DlgItemSend(window, 101, LVM_SETCOLUMNW, 1, reinterpret_cast<LPARAM>(&lc));
}

void ListViewSetHeaderClickable(LWindow* window, int id, bool clickable) {
  const HWND list = DlgItemHandle(window, id);
  if (!list) return;
  const LONG style = GetWindowLongW(list, GWL_STYLE);
  // The style bit has the opposite sense: it is set for a header that does not act as a button.
  // The other style bits are kept.
  SetWindowLongW(list, GWL_STYLE, clickable ? (style & ~LVS_NOSORTHEADER) : (style | LVS_NOSORTHEADER));
}

void ListViewSetIconSpacing(LWindow* window, int id, int cx, int cy) {
  DlgItemSend(window, id, LVM_SETICONSPACING, 0, MAKELPARAM(cx, cy));
}

void ListViewSetExplorerStyle(HWND list) {
  if (!list) return;
  const DWORD extra = LVS_EX_FULLROWSELECT | LVS_EX_DOUBLEBUFFER;
  // Passing the same bits as mask and value turns these two on and leaves the other extended
  // styles alone.
  SendMessageW(list, LVM_SETEXTENDEDLISTVIEWSTYLE, extra, extra);
  // The function is looked up at run time, so without the library or the export the list simply
  // keeps its look.
  const HMODULE theme = LoadLibraryW(L"UxTheme.dll");
  if (!theme) return;
  typedef HRESULT(WINAPI * SetThemeFn)(HWND, LPCWSTR, LPCWSTR);
  if (const auto setTheme = reinterpret_cast<SetThemeFn>(
          reinterpret_cast<void*>(GetProcAddress(theme, "SetWindowTheme"))))
    setTheme(list, L"explorer", nullptr);
  FreeLibrary(theme);
}

// Inserts an item and scrolls to it, which also expands collapsed parents above it. Answers null
// when the control is missing or refuses the item.
HTREEITEM TreeViewInsertItem(LWindow* window, const wchar_t* text, int id, HTREEITEM parent, HTREEITEM after,
                             LPARAM data) {
  const HWND tree = DlgItemHandle(window, id);
  if (!tree) return nullptr;
  wchar_t buffer[260];
  TVINSERTSTRUCTW insert = {};
  insert.hParent = parent;
  insert.hInsertAfter = after;
  insert.item.mask = TVIF_TEXT | TVIF_PARAM;
  insert.item.pszText = const_cast<wchar_t*>(AlignedText(text ? text : L"", buffer));
  insert.item.lParam = data;
  const auto item = reinterpret_cast<HTREEITEM>(
      SendMessageW(tree, TVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&insert)));
  if (item) SendMessageW(tree, TVM_ENSUREVISIBLE, 0, reinterpret_cast<LPARAM>(item));
  return item;
}

// The children of the item go with it. A null item or TVI_ROOT empties the whole tree.
bool TreeViewDeleteItem(LWindow* window, int id, HTREEITEM item) {
  return DlgItemSend(window, id, TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(item)) != 0;
}
bool TreeViewExpand(LWindow* window, int id, HTREEITEM item) {
  return DlgItemSend(window, id, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(item)) != 0;
}

namespace {

// Null stands both for a missing control and for no such neighbour, so walks over the tree need
// only one end test.
HTREEITEM Next(LWindow* window, int id, UINT which, HTREEITEM item) {
  return reinterpret_cast<HTREEITEM>(DlgItemSend(window, id, TVM_GETNEXTITEM, which, reinterpret_cast<LPARAM>(item)));
}

}  // namespace

HTREEITEM TreeViewGetParent(LWindow* window, int id, HTREEITEM item) { return Next(window, id, TVGN_PARENT, item); }
HTREEITEM TreeViewGetChild(LWindow* window, int id, HTREEITEM item) { return Next(window, id, TVGN_CHILD, item); }
HTREEITEM TreeViewGetRoot(LWindow* window, int id) { return Next(window, id, TVGN_ROOT, nullptr); }
HTREEITEM TreeViewGetSelection(LWindow* window, int id) { return Next(window, id, TVGN_CARET, nullptr); }

void TreeViewSelectItem(LWindow* window, int id, HTREEITEM item) {
  // TVI_ROOT is a marker for inserting and not an item that could be selected.
  if (item == TVI_ROOT) return;
  DlgItemSend(window, id, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(item));
  DlgItemSend(window, id, TVM_ENSUREVISIBLE, 0, reinterpret_cast<LPARAM>(item));
}

// Unlike the list view form, this one reports failure: null when the item cannot be read, and the
// buffer, possibly holding an empty text, otherwise. The buffer needs 260 characters.
const wchar_t* TreeViewGetItemText(HTREEITEM item, wchar_t* buffer260, LWindow* window, int id) {
  buffer260[0] = 0;
  TVITEMW tv = {};
  tv.mask = TVIF_TEXT;
  tv.hItem = item;
  tv.pszText = buffer260;
  tv.cchTextMax = 260;
  if (!DlgItemSend(window, id, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&tv))) return nullptr;
  if (tv.pszText && tv.pszText != buffer260) lstrcpynW(buffer260, tv.pszText, 260);
  return buffer260;
}

// These two walk the children of a node in tree 102: take the first child, then go from sibling to
// sibling until null.
HTREEITEM TreeViewGetFirstChild(LWindow* window, HTREEITEM item) { return Next(window, 102, TVGN_CHILD, item); }
HTREEITEM TreeViewGetNextSibling(LWindow* window, HTREEITEM item) { return Next(window, 102, TVGN_NEXT, item); }
