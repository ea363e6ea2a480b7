/*
 * Browses a cloud drive's folders in a tree and the chosen folder's files in a list, and yields
 * either serials of files to download or one path to upload to. DialogProc posts window
 * notifications back as commands, OnCommand runs them, and ListSelectedFolder has the provider
 * list the folder and FillFromEntries show it. Rows carry entry serials, which FindEntry resolves
 * against the latest listing, so a serial is stale once another folder is listed. folder_ follows
 * the last listing and is where SaveOK saves. The flags listing_, walking_ and listPosted_ keep
 * selection changes from starting listings twice.
 */
#include "panels/ANCloudFileDialog.h"

#include <commctrl.h>

#include <algorithm>
#include <cwchar>
#include <new>

#include "gen/LCancelCheck.h"
#include "gen/LList.h"
#include "gen/LLog.h"
#include "gen/LPath.h"
#include "gen/LSettings.h"
#include "net/LCloudStorage.h"
#include "ui/controls/LTooltips.h"
#include "ui/window/LMessageBoxes.h"
#include "ui/window/LProgressDialog.h"

namespace {

constexpr const wchar_t* kCloudSection = L"Cloud";
constexpr const wchar_t* kRetrieving = L"Retrieving file information...";

// wcsncpy leaves out the terminator when the source fills the space, so the last unit is set by
// hand; with 260 units, 259 survive. A null source gives an empty string, and units must be at
// least 1.
void CopyCut(wchar_t* destination, const wchar_t* source, size_t units) {
  wcsncpy(destination, source ? source : L"", units - 1);
  destination[units - 1] = 0;
}

// A name whose last dot is its first character, such as ".apj", has no extension here; "a.b.apj"
// gives ".apj". The result points into name.
const wchar_t* ExtensionOf(const wchar_t* name) {
  const wchar_t* dot = wcsrchr(name, L'.');
  return dot && dot != name ? dot : nullptr;
}

int TypeCount(const wchar_t* const* types) {
  int n = 0;
  while (types && types[n]) ++n;
  return n;
}

// The text of a tree item (259 units at most).
void ItemText(HWND tree, HTREEITEM item, wchar_t text[260]) {
  text[0] = 0;
  TVITEMW data = {};
  data.mask = TVIF_TEXT;
  data.hItem = item;
  data.pszText = text;
  data.cchTextMax = 260;
  TreeView_GetItem(tree, &data);
}

HTREEITEM InsertTreeItem(HWND tree, HTREEITEM parent, const wchar_t* text, LPARAM data, HTREEITEM after) {
  TVINSERTSTRUCTW insert = {};
  insert.hParent = parent;
  insert.hInsertAfter = after;
  insert.item.mask = TVIF_TEXT | TVIF_PARAM;
  insert.item.pszText = const_cast<wchar_t*>(text);
  insert.item.lParam = data;
  return TreeView_InsertItem(tree, &insert);
}

// Lists one folder on a share of the walk's progress window.
struct ListingTask {
  LCloudStorage* provider;
  const wchar_t* folder;
  LCloudEntry** entries;
  int Run(LCancelCheck& check) { return provider->ListFolder(check, folder, entries); }
};

}  // namespace

// The terminator is written after the loop, and the length check leaves room for it. Names "a" and
// "b" give "/a" with length 2, then "/a/b" with length 4; with no names length stays 0 and the "/"
// set at the start stands.
bool CloudFolderPath(const wchar_t* const* names, int count, wchar_t path[260]) {
  path[0] = L'/';
  path[1] = 0;
  size_t length = 0;
  for (int i = 0; i < count; ++i) {
    const size_t add = wcslen(names[i]);
    if (length + 1 + add > 259) {
      path[1] = 0;
      return false;
    }
    path[length++] = L'/';
    wmemcpy(path + length, names[i], add);
    length += add;
  }
  if (length) path[length] = 0;
  return true;
}

// "/a/b" gives 3: the root, "a" and "b". The root alone would count 2, but WalkToFolder returns
// earlier for it.
int CloudWalkLevels(const wchar_t* folder) {
  int levels = 1;
  for (const wchar_t* c = folder; *c; ++c)
    if (*c == L'/') ++levels;
  return levels;
}

bool NextCloudPathName(const wchar_t** at, wchar_t name[260]) {
  const wchar_t* c = *at;
  while (*c == L'/') ++c;
  if (!*c) {
    *at = c;
    return false;
  }
  size_t n = 0;
  while (*c && *c != L'/') {
    // Units past 259 are dropped but still stepped over, so the next call starts at the next "/"
    // and not inside this name.
    if (n < 259) name[n++] = *c;
    ++c;
  }
  name[n] = 0;
  *at = c;
  return true;
}

int CloudTypeIndex(const wchar_t* const* types, const wchar_t* stored) {
  for (int i = 0; types && types[i]; ++i)
    if (stored && wcscmp(types[i], stored) == 0) return i;
  return 0;
}

bool HasCloudListedType(const wchar_t* name, const wchar_t* const* types) {
  const wchar_t* extension = ExtensionOf(name);
  if (!extension) return false;
  for (int i = 0; types && types[i]; ++i)
    if (_wcsicmp(types[i], extension) == 0) return true;
  return false;
}

// With types ".apj" and ".txt" and the first selected, "plan" becomes "plan.apj", "plan.TXT" stays
// as it is and "plan.v2" becomes "plan.v2.apj", since ".v2" is not listed.
bool MakeCloudSaveName(const wchar_t* typed, const wchar_t* const* types, int selectedType, wchar_t name[260]) {
  wchar_t cut[260];
  CopyCut(cut, typed, 260);
  name[0] = 0;
  if (!cut[0] || !MakeValidFileName(cut, name) || !name[0]) {
    name[0] = 0;
    return false;
  }
  const int count = TypeCount(types);
  if (count && !HasCloudListedType(name, types)) {
    const wchar_t* type = types[std::min(std::max(selectedType, 0), count - 1)];
    // Here name keeps its text without the type, so callers must go by the return value.
    if (wcslen(name) + wcslen(type) > 259) return false;
    wcscat(name, type);
  }
  return true;
}

void ChangeCloudNameType(const wchar_t* name, const wchar_t* const* types, int selectedType, wchar_t result[260]) {
  CopyCut(result, name, 260);
  // HasCloudListedType was true, so ExtensionOf cannot be null, and it points into the writable
  // result: "plan.txt" is cut to "plan".
  if (HasCloudListedType(result, types)) *const_cast<wchar_t*>(ExtensionOf(result)) = 0;
  const int count = TypeCount(types);
  if (!count) return;
  const wchar_t* type = types[std::min(std::max(selectedType, 0), count - 1)];
  if (wcslen(result) + wcslen(type) <= 259) wcscat(result, type);
}

void CloudSavePath(const wchar_t* folder, const wchar_t* name, wchar_t path[260]) {
  JoinPath(path, folder, name);
  for (wchar_t* c = path; *c; ++c)
    if (*c == L'\\') *c = L'/';
}

void CloudSizeText(uint32_t size, wchar_t text[32]) { swprintf(text, 32, L"%u kB", unsigned(size / 1024)); }

LCloudFileDialog::LCloudFileDialog(LCloudStorage* provider) : provider_(provider), multiple_(true) {}

// types must not be null here, because IsSave() reads types_ to tell the variants apart. The list
// and the result buffer are kept as pointers, so both must outlive the dialog. Emptying the result
// now leaves an empty path after Cancel.
LCloudFileDialog::LCloudFileDialog(LCloudStorage* provider, wchar_t* resultPath, const wchar_t* const* types)
    : provider_(provider), types_(types), result_(resultPath) {
  if (result_) result_[0] = 0;
}

LCloudFileDialog::~LCloudFileDialog() {
  // The window goes first because its tree does not own treeImages_ and would otherwise be left
  // with a destroyed image list.
  if (Window()) DestroyWindow(Window());
  DeleteNodeList(entries_);
  delete[] selection_;
  if (treeImages_) ImageList_Destroy(treeImages_);
  if (listImages_) ImageList_Destroy(listImages_);
}

void LCloudFileDialog::SetTitle(const wchar_t* title) { CopyCut(title_, title, 260); }

void LCloudFileDialog::SetInitialName(const wchar_t* name) { CopyCut(initialName_, name, 260); }

bool LCloudFileDialog::Run(HWND parent, const wchar_t* settingsName) {
  // Always the light look, whatever the program's theme.
  DisableDarkTheme(this);
  return LModalLoopDialog::RunModal(settingsName, this, parent, 100, 25, 85, 25);
}

// The pointer belongs to entries_, so it ends with the next listing or with the dialog. An unknown
// serial gives null.
const LCloudEntry* LCloudFileDialog::FindEntry(int32_t serial) const {
  for (const LCloudEntry* e = entries_; e; e = e->next)
    if (e->serial == serial) return e;
  return nullptr;
}

// Builds the controls in the order the Tab key will follow. Nothing is fetched here: the tree gets
// its bare root, and OnShown starts the first listing.
void LCloudFileDialog::OnInitDialog() {
  SetWindowTextW(Window(), title_[0] ? title_ : IsSave() ? L"Upload File" : L"Download File");
  const HINSTANCE instance = GetModuleHandleW(nullptr);
  const DWORD child = WS_CHILD | WS_VISIBLE;
  CreateChildControl(this, L"Static", L"", kFrame, child | SS_ETCHEDFRAME, 0);
  tree_ = CreateChildControl(this, WC_TREEVIEWW, L"", kTree,
                             child | WS_TABSTOP | WS_BORDER | TVS_HASBUTTONS | TVS_HASLINES | TVS_LINESATROOT |
                                 TVS_SHOWSELALWAYS | TVS_TRACKSELECT | TVS_FULLROWSELECT,
                             0);
  list_ = CreateChildControl(this, WC_LISTVIEWW, L"", kList,
                             child | WS_TABSTOP | WS_BORDER | LVS_REPORT | LVS_SHOWSELALWAYS |
                                 (multiple_ ? 0 : LVS_SINGLESEL),
                             0);
  ListView_SetExtendedListViewStyle(list_, LVS_EX_FULLROWSELECT);
  // The pictures of folders and files where the program carries them.
  const int small = GetSystemMetrics(SM_CXSMICON);
  // The image list takes a copy of the icon, so the icon can be destroyed straight away; without
  // the resource the tree has no pictures.
  if (HICON folder = static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(302), IMAGE_ICON, small, small, 0))) {
    treeImages_ = ImageList_Create(small, small, ILC_COLOR32 | ILC_MASK, 1, 1);
    if (treeImages_) ImageList_AddIcon(treeImages_, folder);
    TreeView_SetImageList(tree_, treeImages_, TVSIL_NORMAL);
    DestroyIcon(folder);
  }
  if (HICON file = static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(303), IMAGE_ICON, small, small, 0))) {
    listImages_ = ImageList_Create(small, small, ILC_COLOR32 | ILC_MASK, 1, 1);
    if (listImages_) ImageList_AddIcon(listImages_, file);
    ListView_SetImageList(list_, listImages_, LVSIL_SMALL);
    DestroyIcon(file);
  }
  // Four horizontal dialog units are one average character, so unit.right becomes a character's
  // width in pixels: at 8 pixels the name column is 50 * 8 = 400 wide.
  RECT unit = {0, 0, 4, 8};
  MapDialogRect(Window(), &unit);
  const struct {
    const wchar_t* title;
    int chars;
  } columns[] = {{L"File Name", 50}, {L"Size", 20}};
  for (int i = 0; i < 2; ++i) {
    LVCOLUMNW column = {};
    column.mask = LVCF_TEXT | LVCF_WIDTH;
    column.pszText = const_cast<wchar_t*>(columns[i].title);
    column.cx = columns[i].chars * unit.right;
    ListView_InsertColumn(list_, i, &column);
  }
  DlgAddItemTooltip(this, TooltipSlot(), kList, L"Files already on Cloud");
  const wchar_t* ok = L"Load File";
  if (IsSave()) {
    ok = L"Upload";
    CreateChildControl(this, L"Static", L"File name:", kNameLabel, child | SS_RIGHT, 0);
    CreateChildControl(this, L"Edit", initialName_, kName, child | WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL,
                       WS_EX_CLIENTEDGE);
    SendDlgItemMessageW(Window(), kName, EM_LIMITTEXT, 259, 0);
    DlgAddItemTooltip(this, TooltipSlot(), kName, L"Please specify a file name you want to upload.");
    CreateChildControl(this, L"Static", L"Save as type:", kTypeLabel, child | SS_RIGHT, 0);
    const HWND combo = CreateChildControl(this, L"ComboBox", L"", kType,
                                          child | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST, 0);
    // Without CBS_SORT the box keeps this order, so its index is also the index into types_, on
    // which the users of SelectedType rely.
    for (int i = 0; types_[i]; ++i) SendMessageW(combo, CB_ADDSTRING, 0, LPARAM(types_[i]));
    wchar_t stored[260] = L"";
    ReadSetting(kCloudSection, L"FileFormat", L"", stored);
    SendMessageW(combo, CB_SETCURSEL, WPARAM(CloudTypeIndex(types_, stored)), 0);
  } else if (multiple_) {
    ok = L"Load File(s)";
  }
  CreateChildControl(this, L"Button", ok, IDOK, child | WS_TABSTOP | BS_DEFPUSHBUTTON, 0);
  CreateChildControl(this, L"Button", L"Cancel", IDCANCEL, child | WS_TABSTOP, 0);
  AddSizeGrip();
  TreeView_DeleteAllItems(tree_);
  root_ = InsertTreeItem(tree_, TVI_ROOT, L"/", 0, TVI_LAST);
  if (IsSave()) SetFocus(GetDlgItem(Window(), kName));
}

// Posted rather than called, so the showing of the window can finish before the walk opens a
// progress window over it.
void LCloudFileDialog::OnShown() { PostMessageW(Window(), WM_COMMAND, MAKEWPARAM(kWalk, 0), 0); }

void LCloudFileDialog::OnDestroy() { OnPopupDestroy(); }

void LCloudFileDialog::Layout(int width, int height) {
  RECT u = {7, 14, 4, 8};
  MapDialogRect(Window(), &u);
  const int margin = u.left, row = u.top, buttonWidth = 50 * u.right / 4;
  const int rows = IsSave() ? 3 : 1;
  // The space below bottom is kept for the rows: name, type and buttons when saving, else the
  // buttons alone. With height 400, margin 14 and row 28 the save variant gets 400 - 14 - 3 * 35 =
  // 281.
  const int bottom = height - margin - rows * (row + margin / 2);
  MoveWindow(GetDlgItem(Window(), kFrame), margin / 2, margin / 2, width - margin, bottom - margin / 2, TRUE);
  const int treeWidth = std::max((width - margin * 3) / 3, 80);
  MoveWindow(tree_, margin, margin, treeWidth, bottom - margin * 2, TRUE);
  MoveWindow(list_, margin * 2 + treeWidth, margin, width - margin * 3 - treeWidth, bottom - margin * 2, TRUE);
  int y = bottom + margin / 2;
  if (IsSave()) {
    const int labelWidth = 60 * u.right / 4;
    const int field = width - margin * 4 - labelWidth - buttonWidth;
    MoveWindow(GetDlgItem(Window(), kNameLabel), margin, y + 3, labelWidth, row - 3, TRUE);
    MoveWindow(GetDlgItem(Window(), kName), margin * 2 + labelWidth, y, field, row, TRUE);
    y += row + margin / 2;
    MoveWindow(GetDlgItem(Window(), kTypeLabel), margin, y + 3, labelWidth, row - 3, TRUE);
    // A combo box's height includes its dropped list, hence six rows for a field that shows as
    // one.
    MoveWindow(GetDlgItem(Window(), kType), margin * 2 + labelWidth, y, field, row * 6, TRUE);
    y += row + margin / 2;
  }
  MoveWindow(GetDlgItem(Window(), IDCANCEL), width - margin * 2 - buttonWidth, y, buttonWidth, row, TRUE);
  MoveWindow(GetDlgItem(Window(), IDOK), width - margin * 3 - buttonWidth * 2, y, buttonWidth, row, TRUE);
  const HWND grip = GetDlgItem(Window(), 0xFFFF);
  if (grip) {
    const int side = GetSystemMetrics(SM_CXVSCROLL);
    MoveWindow(grip, width - side, height - side, side, side, TRUE);
    ShowWindow(grip, IsZoomed(Window()) ? SW_HIDE : SW_SHOW);
  }
}

void LCloudFileDialog::WalkToFolder() {
  // Selecting the root sends a change notification, and DialogProc posts the listing for it. If
  // the root is selected already no notification comes, so the listing is started here unless one
  // is posted or done.
  if (wcscmp(folder_, L"/") == 0) {
    // The tree may have selected its root itself already, when it took the
    // focus: that selection's listing stands.
    if (TreeView_GetSelection(tree_) != root_)
      TreeView_SelectItem(tree_, root_);
    else if (!listPosted_ && !listedOnce_)
      ListSelectedFolder();
    TreeView_Expand(tree_, root_, TVE_EXPAND);
    return;
  }
  wchar_t path[260];
  // A copy, because ListSelectedFolder overwrites folder_ at each level of the walk.
  CopyCut(path, folder_, 260);
  LScopedProgressDialog progress(Window(), kRetrieving);
  levelSink_ = &progress;
  // For "/a/b" there are 3 levels, so each listing on the shared window gets a third of its bar.
  levelCount_ = CloudWalkLevels(path);
  level_ = 0;
  // Each selection is listed here at once, not through the posted command.
  walking_ = true;
  TreeView_SelectItem(tree_, root_);
  ListSelectedFolder();
  const wchar_t* at = path;
  wchar_t name[260];
  HTREEITEM item = root_;
  while (!progress.IsCancelled() && NextCloudPathName(&at, name)) {
    HTREEITEM found = nullptr;
    for (HTREEITEM child = TreeView_GetChild(tree_, item); child; child = TreeView_GetNextSibling(tree_, child)) {
      wchar_t text[260];
      ItemText(tree_, child, text);
      if (wcscmp(text, name) == 0) {
        found = child;
        break;
      }
    }
    // A folder that is gone ends the walk at its deepest parent still there, which stays selected
    // and in folder_.
    if (!found) break;
    // The last folder is listed with a window of its own.
    const wchar_t* rest = at;
    wchar_t next[260];
    if (!NextCloudPathName(&rest, next)) levelSink_ = nullptr;
    TreeView_SelectItem(tree_, found);
    ListSelectedFolder();
    item = found;
    if (!TreeView_GetChild(tree_, item)) break;
  }
  walking_ = false;
  TreeView_Expand(tree_, item, TVE_EXPAND);
  // progress is local to this method, so the pointer to it must be cleared before the return.
  levelSink_ = nullptr;
  levelCount_ = level_ = 0;
}

void LCloudFileDialog::ListSelectedFolder() {
  // Guards entries_: a listing begun while another runs would free and refill the list the
  // provider is working on.
  if (listing_) return;
  HTREEITEM item = TreeView_GetSelection(tree_);
  if (!item) return;
  // The names from the item up to the root's child, then reversed.
  wchar_t (*names)[260] = new (std::nothrow) wchar_t[64][260];
  // 64 names of 260 two-byte units take about 33 kB, hence the heap. If that fails, the earlier
  // listing stays.
  if (!names) return;
  const wchar_t* pointers[64] = {};
  int count = 0;
  bool deep = false;
  for (HTREEITEM at = item; at && at != root_; at = TreeView_GetParent(tree_, at)) {
    // An item nested deeper than 64 names is not listed at all, since a shortened path would name
    // another folder.
    if (count == 64) {
      deep = true;
      break;
    }
    ItemText(tree_, at, names[count]);
    ++count;
  }
  // For "/a/b" names holds "b", "a" and pointers gives them as "a", "b".
  for (int i = 0; i < count; ++i) pointers[i] = names[count - 1 - i];
  wchar_t path[260];
  const bool fits = !deep && CloudFolderPath(pointers, count, path);
  const wchar_t* own = count ? pointers[count - 1] : L"/";
  wchar_t status[260];
  // own points into names, so the text is copied before names is freed.
  CopyCut(status, own, 260);
  delete[] names;
  if (!fits) return;
  listing_ = true;
  listedOnce_ = true;
  DeleteNodeList(entries_);
  ListingTask task{provider_, path, &entries_};
  if (levelSink_) {
    levelSink_->SetText(status, 0);
    // level_ and levelCount_ are doubles, so the divisions keep their fractions: on the second of
    // 3 levels the share starts at 1/3 and is 1/3 long.
    LProgressRange share(*levelSink_, level_ / levelCount_, 1 / levelCount_);
    task.Run(share);
    level_ += 1;
  } else {
    // A failed listing shows an empty folder.
    LScopedProgressDialog progress(Window(), kRetrieving);
    progress.SetText(status, 0);
    task.Run(progress);
  }
  listing_ = false;
  // Set before the fill, whose log line names folder_, and also after a failed listing, so that a
  // save goes to the folder just chosen.
  CopyCut(folder_, path, 260);
  FillFromEntries(item);
}

// The list is rebuilt, but the tree is merged with entries_, so that folders still present keep
// their loaded and expanded subfolders. Names are compared exactly, letter case included.
void LCloudFileDialog::FillFromEntries(HTREEITEM item) {
  ListView_DeleteAllItems(list_);
  // Folders no longer there leave the tree; new ones come in sorted.
  for (HTREEITEM child = TreeView_GetChild(tree_, item); child;) {
    // The sibling is read first, since a deleted item can no longer give it.
    HTREEITEM next = TreeView_GetNextSibling(tree_, child);
    wchar_t text[260];
    ItemText(tree_, child, text);
    bool kept = false;
    for (const LCloudEntry* e = entries_; e && !kept; e = e->next) kept = e->isFolder && wcscmp(e->name, text) == 0;
    if (!kept) TreeView_DeleteItem(tree_, child);
    child = next;
  }
  int rows = 0;
  for (const LCloudEntry* e = entries_; e; e = e->next) {
    if (e->isFolder) {
      HTREEITEM found = nullptr;
      for (HTREEITEM child = TreeView_GetChild(tree_, item); child && !found;
           child = TreeView_GetNextSibling(tree_, child)) {
        wchar_t text[260];
        ItemText(tree_, child, text);
        if (wcscmp(text, e->name) == 0) found = child;
      }
      if (found) {
        TVITEMW data = {};
        data.mask = TVIF_PARAM;
        data.hItem = found;
        data.lParam = e->serial;
        TreeView_SetItem(tree_, &data);
      } else {
        InsertTreeItem(tree_, item, e->name, e->serial, TVI_SORT);
      }
      continue;
    }
    LVITEMW row = {};
    row.mask = LVIF_TEXT | LVIF_PARAM;
    // rows counts the files inserted, not the entries, so folders and failed inserts leave no gap
    // in the row numbers.
    row.iItem = rows;
    row.pszText = const_cast<wchar_t*>(e->name);
    row.lParam = e->serial;
    const int at = ListView_InsertItem(list_, &row);
    if (at < 0) continue;
    wchar_t size[32];
    CloudSizeText(e->size, size);
    ListView_SetItemText(list_, at, 1, size);
    ++rows;
  }
  ListView_SetItemState(list_, -1, 0, LVIS_SELECTED);
  wchar_t line[400];
  swprintf(line, 400, L"Cloud dialog: listed \"%ls\", %d files", folder_, rows);
  LogText(line);
}

int LCloudFileDialog::SelectedType() const {
  const LRESULT at = SendDlgItemMessageW(Window(), kType, CB_GETCURSEL, 0, 0);
  return at == CB_ERR ? 0 : int(at);
}

// The search starts before row 0, so with several rows selected this is the topmost one. Null when
// no row is selected.
const LCloudEntry* LCloudFileDialog::SelectedRowEntry() const {
  const int row = int(SendMessageW(list_, LVM_GETNEXTITEM, WPARAM(-1), LVNI_SELECTED));
  if (row < 0) return nullptr;
  LVITEMW data = {};
  data.mask = LVIF_PARAM;
  data.iItem = row;
  if (!ListView_GetItem(list_, &data)) return nullptr;
  return FindEntry(int32_t(data.lParam));
}

// Both callers pass false, so the field gets the base name and SaveOK adds the selected type.
// Setting the text also raises EN_CHANGE, through which DialogProc updates the OK button.
void LCloudFileDialog::TakeSelectedName(bool withExtension) {
  const LCloudEntry* entry = SelectedRowEntry();
  if (!entry || entry->isFolder) return;
  wchar_t name[260];
  if (withExtension)
    CopyCut(name, entry->name, 260);
  else
    GetFileBaseName(entry->name, name);
  SetDlgItemTextW(Window(), kName, name);
}

void LCloudFileDialog::OnCommand(UINT id, UINT notificationCode) {
  switch (id) {
    case kWalk: WalkToFolder(); return;
    case kTreeSelection:
      // Cleared before listing, so a later selection change can post again.
      listPosted_ = false;
      ListSelectedFolder();
      return;
    case kListSelection:
      if (IsSave()) TakeSelectedName(false);
      return;
    case kListDoubleClick: {
      if (IsSave()) TakeSelectedName(false);
      const LCloudEntry* entry = SelectedRowEntry();
      if (entry && !entry->isFolder) PostMessageW(Window(), WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
      return;
    }
    case kType:
      // The combo box also reports focus and drop-down events here, which must not touch the name.
      if (notificationCode != CBN_SELCHANGE || !IsSave()) return;
      [[fallthrough]];
    case kTypeChanged: {
      wchar_t name[260] = L"", changed[260];
      GetDlgItemTextW(Window(), kName, name, 260);
      ChangeCloudNameType(name, types_, SelectedType(), changed);
      SetDlgItemTextW(Window(), kName, changed);
      return;
    }
    default: return;
  }
}

// Decides whether OK can be pressed: saving needs some text in the name field, opening needs a
// selected file. Whether the text makes a valid name is settled later, in SaveOK.
void LCloudFileDialog::UpdateControls() {
  if (!Window()) return;
  bool enable;
  if (IsSave()) {
    enable = GetWindowTextLengthW(GetDlgItem(Window(), kName)) > 0;
  } else {
    const LCloudEntry* entry = SelectedRowEntry();
    enable = entry && !entry->isFolder;
  }
  EnableWindow(GetDlgItem(Window(), IDOK), enable);
}

// Turns control notifications into posted commands, so the work runs after the control has
// finished its own handling. The message then goes on to the base class in all cases.
INT_PTR LCloudFileDialog::DialogProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NOTIFY) {
    const auto* header = reinterpret_cast<const NMHDR*>(lParam);
    // One listing a change however many notifications come before it runs
    // (the tree also selects its first item when it first takes the focus).
    if (header && header->idFrom == kTree && header->code == TVN_SELCHANGEDW && !listing_ && !walking_ &&
        !listPosted_) {
      listPosted_ = true;
      PostMessageW(Window(), WM_COMMAND, MAKEWPARAM(kTreeSelection, 0), 0);
    }
    if (header && header->idFrom == kList) {
      if (header->code == NM_DBLCLK) PostMessageW(Window(), WM_COMMAND, MAKEWPARAM(kListDoubleClick, 0), 0);
      if (header->code == LVN_ITEMCHANGED) {
        const auto* change = reinterpret_cast<const NMLISTVIEW*>(lParam);
        // Reacts to a row becoming selected, not to one losing its selection or to a focus change.
        if ((change->uChanged & LVIF_STATE) && (change->uNewState & LVIS_SELECTED) &&
            !(change->uOldState & LVIS_SELECTED))
          PostMessageW(Window(), WM_COMMAND, MAKEWPARAM(kListSelection, 0), 0);
        UpdateControls();
      }
      if (header->code == LVN_KEYDOWN && multiple_) {
        const auto* key = reinterpret_cast<const NMLVKEYDOWN*>(lParam);
        // GetKeyState is negative while the key is down, and index -1 addresses all rows at once.
        if (key->wVKey == 'A' && GetKeyState(VK_CONTROL) < 0) ListView_SetItemState(list_, -1, LVIS_SELECTED, LVIS_SELECTED);
      }
    }
  }
  if (message == WM_COMMAND && LOWORD(wParam) == kName && HIWORD(wParam) == EN_CHANGE) UpdateControls();
  return LPopupDialog::DialogProc(message, wParam, lParam);
}

bool LCloudFileDialog::OnOK() {
  if (IsSave()) return SaveOK();
  OpenOK();
  return true;
}

// A refused name returns false before result_ or the setting is written, and the focus goes back
// to the name field.
bool LCloudFileDialog::SaveOK() {
  wchar_t typed[260] = L"", name[260];
  GetDlgItemTextW(Window(), kName, typed, 260);
  if (!MakeCloudSaveName(typed, types_, SelectedType(), name)) {
    ShowErrorMessage(Window(), L"Please enter a valid name for the file you are saving.",
                     L"No valid file name provided.");
    SetFocus(GetDlgItem(Window(), kName));
    return false;
  }
  SetDlgItemTextW(Window(), kName, name);
  CloudSavePath(folder_, name, result_);
  // With an empty type list SelectedType() is 0 and types_[0] is the closing null, so an empty
  // string is stored.
  WriteSetting(kCloudSection, L"FileFormat", types_[SelectedType()] ? types_[SelectedType()] : L"");
  return true;
}

// Keeps serials and not row numbers, so the caller can look the files up in entries_ without the
// list control. The count is reset before the allocation, so a failure leaves an empty selection.
void LCloudFileDialog::OpenOK() {
  delete[] selection_;
  selectionCount_ = 0;
  const int count = int(ListView_GetSelectedCount(list_));
  selection_ = count > 0 ? new (std::nothrow) int32_t[size_t(count)] : nullptr;
  if (!selection_) return;
  for (int row = -1; selectionCount_ < count;) {
    // Each search starts after the row found before: with rows 2 and 5 selected it goes from -1 to
    // 2, then to 5, and the count ends the loop.
    row = int(SendMessageW(list_, LVM_GETNEXTITEM, WPARAM(row), LVNI_SELECTED));
    if (row < 0) break;
    LVITEMW data = {};
    data.mask = LVIF_PARAM;
    data.iItem = row;
    if (ListView_GetItem(list_, &data)) selection_[selectionCount_++] = int32_t(data.lParam);
  }
}
