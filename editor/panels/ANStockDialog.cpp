/*
 * Shows a server's sound library as a folder tree with a list of sounds, and plays previews or
 * hands over the local path of a chosen sound. Each folder is described by an index file that is
 * fetched once and kept in a local cache, as are the sounds. Control notifications are posted back
 * as commands, and OnCommand starts the work from there. Loading and downloading run under a
 * progress window with busy_ set, which makes the other handlers return early. The list and rows_
 * must stay in step, since a row's number is used to index both.
 */
#include "panels/ANStockDialog.h"

#include <commctrl.h>

#include <algorithm>
#include <cwchar>

#include "audio/LAudioFile.h"
#include "audio/LSoundPlayer.h"
#include "gen/LCancelCheck.h"
#include "gen/LFile.h"
#include "gen/LLog.h"
#include "gen/LPath.h"
#include "gen/LRegistry.h"
#include "gen/LSettings.h"
#include "panels/ANContentLibrary.h"
#include "ui/window/LMessageBoxes.h"
#include "ui/window/LProgressDialog.h"

namespace {

constexpr const wchar_t* kSection = L"StockDialog";
constexpr const wchar_t* kCacheKey = L"StockData";
constexpr const wchar_t* kEmptyPrompt = L"Select the sounds you want and press download.";
// The text fields of an index entry that fill the first five columns. Column 5, the sixth, has no
// field: it shows the download state worked out from the local files.
constexpr int kSoundFields = 5;

// Folder paths are held with forward slashes, as the server address and the remembered folder need
// them; they are turned round only for local file names.
std::wstring Backslashed(std::wstring path) {
  std::replace(path.begin(), path.end(), L'/', L'\\');
  return path;
}

// The local folder of a library folder path ("A/B" under the cache).
std::wstring LocalFolder(const std::wstring& folder) { return JoinContentPath(StockCacheFolder(), Backslashed(folder), L'\\'); }

std::wstring LocalIndex(const std::wstring& folder) { return LocalFolder(folder) + L"\\index.csv"; }

// The server's address of a file of the library, URL-encoded; empty when
// it would be too long.
std::wstring ServerFile(const std::wstring& folder, const std::wstring& file) {
  const std::wstring address = ContentServerAddress() + L"/stock/audio/" + JoinContentPath(folder, file, L'/');
  wchar_t encoded[1024];
  if (!ContentUrlEncode(address.c_str(), false, encoded, 1024)) return std::wstring();
  return encoded;
}

bool Exists(const std::wstring& path) { return PathExists(path.c_str()); }

// A quoted entry of the collected list: a quote doubled, control
// characters as blanks.
void AppendQuoted(LString* list, const std::wstring& path) {
  std::wstring quoted = L"\"";
  for (wchar_t c : path) {
    if (c == L'"') quoted += L"\"\"";
    else quoted += c < 32 ? L' ' : c;
  }
  quoted += L"\"";
  // The comma goes only between entries, so two paths give "C:\a.wav","C:\b.wav" with no comma at
  // either end.
  if (list->Text()[0]) list->Append(L",");
  list->Append(quoted.c_str());
}

// Adapts LoadFolder to the progress runner. The request is held by pointer, so what the load finds
// reaches the caller, who must keep the request alive until the run ends.
struct FolderTask {
  StockDialog* dialog;
  StockDialog::LoadRequest* request;
  int Run(LCancelCheck& check) { return dialog->LoadFolder(*request, check); }
};

struct DownloadTask {
  std::wstring url, file, name;
  int Run(LCancelCheck& check) {
    check.SetText(L"Downloading..", 0);
    check.SetText(name.c_str(), 1);
    // An address that could not be built counts as a failed download: 0 is done, 1 cancelled and 2
    // failed, as in LoadFolder.
    if (url.empty()) return 2;
    return FetchContentFile(check, url.c_str(), file.c_str());
  }
};

}  // namespace

// Accepts only an absolute path on a drive letter: "C:\Sounds" passes, "C:" is too short, and a
// network path or a relative one fails the drive test. Two dots in a row are refused anywhere,
// even inside a name such as "a..b".
bool IsUsableCacheFolder(const std::wstring& folder) {
  if (folder.size() < 3 || folder.size() > 200) return false;
  const wchar_t drive = folder[0];
  if (!((drive >= L'A' && drive <= L'Z') || (drive >= L'a' && drive <= L'z')) || folder[1] != L':' ||
      (folder[2] != L'\\' && folder[2] != L'/'))
    return false;
  for (wchar_t c : folder)
    if (c < 32 || wcschr(L"*?\"<>|", c)) return false;
  return folder.find(L"..") == std::wstring::npos;
}

std::wstring StockDefaultCacheFolder() {
  wchar_t roaming[260] = {};
  if (!GetAppDataPath(roaming) || !roaming[0]) return std::wstring();
  return std::wstring(roaming) + L"\\" + L_MAKER_FOLDER + L"\\Stock\\Audio";
}

std::wstring StockCacheFolder() {
  wchar_t stored[260] = {};
  ReadMicrosoftKeyString(kCacheKey, L"CacheLocation", L"", stored);
  std::wstring folder = stored;
  // A missing or unusable stored folder falls back to the default one, which is itself empty when
  // the application data path is not known. LoadFolder checks for that empty result.
  if (!IsUsableCacheFolder(folder)) folder = StockDefaultCacheFolder();
  while (folder.size() > 3 && (folder.back() == L'\\' || folder.back() == L'/')) folder.pop_back();
  return folder;
}

StockDialog::StockDialog(LSoundPlayerBase* player) : player_(player) {
  const std::wstring folder = StockDefaultCacheFolder();
  if (!folder.empty()) WriteSharedSetting(kCacheKey, L"CacheLocation", folder.c_str());
}

StockDialog::~StockDialog() = default;

void StockDialog::OnInitDialog() {
  SetWindowTextW(Window(), L"Qorvel Sound Library");
  const DWORD child = WS_CHILD | WS_VISIBLE;
  tree_ = CreateChildControl(this, WC_TREEVIEWW, L"", kTree,
                             child | WS_TABSTOP | WS_BORDER | TVS_HASBUTTONS | TVS_HASLINES | TVS_LINESATROOT |
                                 TVS_SHOWSELALWAYS,
                             0);
  list_ = CreateChildControl(this, WC_LISTVIEWW, L"", kList, child | WS_TABSTOP | WS_BORDER | LVS_REPORT | LVS_SHOWSELALWAYS, 0);
  ListView_SetExtendedListViewStyle(list_, LVS_EX_FULLROWSELECT);
  static const struct {
    const wchar_t* title;
    int chars;
  } columns[] = {{L"Name", 33}, {L"Length", 7}, {L"Size (MB)", 8}, {L"Composer", 12}, {L"Publisher", 12},
                 {L"Downloaded", 12}};
  // Four horizontal dialog units are one average character width, so unit.right turns the column
  // widths from characters into pixels. At 7 pixels a character the name column is 33 x 7 = 231
  // wide.
  RECT unit = {0, 0, 4, 8};
  MapDialogRect(Window(), &unit);
  for (int i = 0; i < 6; ++i) {
    LVCOLUMNW column = {};
    column.mask = LVCF_TEXT | LVCF_WIDTH;
    column.pszText = const_cast<wchar_t*>(columns[i].title);
    column.cx = columns[i].chars * unit.right;
    ListView_InsertColumn(list_, i, &column);
  }
  CreateChildControl(this, L"Button", L"Preview Sound", kGroup, child | BS_GROUPBOX, 0);
  CreateChildControl(this, L"Button", L"Play", kPlay, child | WS_TABSTOP, 0);
  CreateChildControl(this, L"Button", L"Stop", kStop, child | WS_TABSTOP, 0);
  CreateChildControl(this, L"Static", L"0:00:00.0", kTime, child, 0);
  CreateChildControl(this, L"Static", L"", kStatus, child | SS_ENDELLIPSIS, 0);
  CreateChildControl(this, L"Button", L"Download", kDownload, child | WS_TABSTOP, 0);
  UpdateButtons();
}

// Posted rather than called, so that the load with its progress window starts from the message
// loop after this handler has returned.
void StockDialog::OnShown() { PostMessageW(Window(), WM_COMMAND, MAKEWPARAM(kLoadRoot, 0), 0); }

// Places the tree and list side by side above the preview group, with one margin round each. Where
// 7 units map to 14 pixels, a client width of 800 gives a tree of 200 and a list from 228 to 786,
// which leaves 14 at the right edge.
void StockDialog::Layout(int width, int height) {
  RECT u = {7, 14, 4, 8};
  MapDialogRect(Window(), &u);
  const int margin = u.left, button = u.top;
  const int buttonWidth = 50 * u.right / 4;
  const int groupHeight = button * 3 + margin;
  const int treeWidth = std::max(width / 4, 80);
  const int top = margin, bottom = height - margin - groupHeight - margin;
  MoveWindow(tree_, margin, top, treeWidth, bottom - top, TRUE);
  MoveWindow(list_, margin * 2 + treeWidth, top, width - margin * 3 - treeWidth, bottom - top, TRUE);
  const int gy = bottom + margin;
  MoveWindow(GetDlgItem(Window(), kGroup), margin, gy, width - margin * 2, groupHeight, TRUE);
  const int row = gy + button;
  MoveWindow(GetDlgItem(Window(), kPlay), margin * 2, row, buttonWidth, button, TRUE);
  MoveWindow(GetDlgItem(Window(), kStop), margin * 3 + buttonWidth, row, buttonWidth, button, TRUE);
  MoveWindow(GetDlgItem(Window(), kTime), margin * 4 + buttonWidth * 2, row + 2, buttonWidth, button, TRUE);
  MoveWindow(GetDlgItem(Window(), kStatus), margin * 2, row + button + margin / 2,
             width - margin * 5 - buttonWidth, button, TRUE);
  MoveWindow(GetDlgItem(Window(), kDownload), width - margin * 2 - buttonWidth, row, buttonWidth, button, TRUE);
}

void StockDialog::OnDestroy() {
  if (player_ && player_->IsPlaying()) player_->Stop();
  // With no selection 0 is stored, so the next opening picks the first row. LoadRoot reads both
  // values back.
  WriteSettingInt(kSection, L"CurIndex", std::max(FirstSelected(), 0));
  if (tree_) {
    HTREEITEM selected = TreeView_GetSelection(tree_);
    WriteSetting(kSection, L"CurrentFolder", selected ? FolderOf(selected).c_str() : L"");
  }
  OnPopupDestroy();
}

void StockDialog::OnHelp() { OpenHelpTopic(L"soundlibrary"); }

std::wstring StockDialog::FolderOf(HTREEITEM item) const { return ContentFolderOfItem(tree_, root_, item); }

void StockDialog::AddRow(const std::vector<std::wstring>& fields, const std::wstring& folder, HTREEITEM item,
                         const std::wstring& downloaded) {
  LVITEMW row = {};
  row.mask = LVIF_TEXT;
  // Appending at the end keeps the new list row and the new rows_ entry at the same index. When
  // the insertion fails nothing is added to rows_, for the same reason.
  row.iItem = ListView_GetItemCount(list_);
  row.pszText = const_cast<wchar_t*>(fields[0].c_str());
  const int at = ListView_InsertItem(list_, &row);
  if (at < 0) return;
  for (int i = 1; i < kSoundFields; ++i) ListView_SetItemText(list_, at, i, const_cast<wchar_t*>(fields[size_t(i)].c_str()));
  ListView_SetItemText(list_, at, 5, const_cast<wchar_t*>(downloaded.c_str()));
  rows_.push_back(Row{item, folder, fields[0]});
}

// Fills the tree and list from one folder's index, fetching the index first when needed, and calls
// itself along the path in request.select. Returns 0 when done, 1 when cancelled and 2 on failure;
// problem_ tells a connection failure (1) from a damaged index (2). Rows and tree items added
// before a cancel stay.
int StockDialog::LoadFolder(LoadRequest& request, LCancelCheck& cancel) {
  cancel.SetText(L"Connecting to Server...", 0);
  const std::wstring cache = StockCacheFolder();
  if (cache.empty()) return 2;
  const std::wstring rootIndex = LocalIndex(L"");
  const std::wstring backup = cache + L"\\index.bak";
  // The root index must exist before any folder is loaded, but it is fetched anew only when the
  // root itself is refreshed.
  if (!Exists(rootIndex) || (request.refresh && request.folder.empty())) {
    CreateFolderTree(cache.c_str());
    const bool kept = Exists(rootIndex);
    // The old index is set aside during the fetch and put back if that fails or is cancelled, so a
    // failed refresh does not lose the kept copy. Sub-folders use the same backup file; that works
    // because each fetch has finished with it before the recursion starts.
    if (kept) {
      DeleteFileW(backup.c_str());
      MoveFileReplace(rootIndex.c_str(), backup.c_str());
    }
    const int fetched = FetchContentFile(cancel, ServerFile(L"", L"index.csv").c_str(), rootIndex.c_str());
    if (fetched != 0) {
      if (kept) MoveFileReplace(backup.c_str(), rootIndex.c_str());
      if (fetched == 2) problem_ = 1;
      return fetched;
    }
  }
  const std::wstring index = LocalIndex(request.folder);
  if (!request.folder.empty()) {
    // The folder must exist locally before its index can be written into it.
    CreateFolderTree(LocalFolder(request.folder).c_str());
    if (!Exists(index) || request.refresh) {
      const bool kept = Exists(index);
      if (kept) MoveFileReplace(index.c_str(), backup.c_str());
      const int fetched = FetchContentFile(cancel, ServerFile(request.folder, L"index.csv").c_str(), index.c_str());
      if (fetched != 0) {
        if (kept) MoveFileReplace(backup.c_str(), index.c_str());
        if (fetched == 2) problem_ = 1;
        return fetched;
      }
    }
  }
  std::vector<ANContentIndexEntry> entries;
  if (ReadContentIndexFile(index.c_str(), kSoundFields, &entries) != ANContentIndexRead::kRead) {
    // A damaged index is not kept: the next look at the folder fetches it
    // again.
    DeleteFileW(index.c_str());
    problem_ = 2;
    return 2;
  }
  const std::wstring local = LocalFolder(request.folder);
  for (const ANContentIndexEntry& entry : entries) {
    if (cancel.IsCancelled()) return 1;
    // The sub-folders are already in the tree in this case, and inserting them again would show
    // them twice.
    if (request.listOnly && entry.folder) continue;
    if (!entry.folder) {
      // This mark follows the downloaded .ns file, while the "Add" caption in UpdateButtons
      // follows the unpacked .wav.
      const bool downloaded = Exists(local + L"\\" + entry.fields[0] + L".ns");
      AddRow(entry.fields, request.folder, request.item, downloaded ? L"Downloaded" : L"");
      continue;
    }
    TVINSERTSTRUCTW insert = {};
    insert.hParent = request.item;
    insert.hInsertAfter = TVI_LAST;
    insert.item.mask = TVIF_TEXT;
    insert.item.pszText = const_cast<wchar_t*>(entry.fields[0].c_str());
    HTREEITEM child = TreeView_InsertItem(tree_, &insert);
    const std::wstring path = JoinContentPath(request.folder, entry.fields[0], L'/');
    if (!request.select.empty() && _wcsicmp(path.c_str(), request.select.c_str()) == 0) request.found = child;
    // The slash is part of the comparison, so that folder "Amb" is not taken for a parent of
    // "Ambient/Rain". For a remembered "A/B/C" the load goes into "A" and then "A/B", where the
    // test above finds the item; "A/B/C" itself is not loaded here.
    if (request.select.size() > path.size() + 1 && _wcsnicmp(request.select.c_str(), (path + L"/").c_str(), path.size() + 1) == 0) {
      LoadRequest below;
      below.item = child;
      below.folder = path;
      below.select = request.select;
      below.refresh = request.refresh;
      const int result = LoadFolder(below, cancel);
      // Only a cancel ends the whole load. A failure below leaves the remembered folder unfound,
      // and LoadRoot then shows the root.
      if (result == 1) return 1;
      if (below.found) request.found = below.found;
      TreeView_Expand(tree_, child, TVE_EXPAND);
    }
  }
  return 0;
}

// busy_ keeps selection changes and commands that arrive during the run from starting a second
// load. problem_ is cleared first so that an earlier failure is not reported for this one.
int StockDialog::RunLoadingTask(LoadRequest& request) {
  busy_ = true;
  problem_ = 0;
  FolderTask task{this, &request};
  const int result = RunTaskWithProgress(Window(), L"Loading Sounds", task);
  busy_ = false;
  return result;
}

void StockDialog::ReportFolderProblem() {
  if (problem_ == 1)
    ShowErrorMessage(Window(), kContentConnectionText, L"Connection Failure");
  else if (problem_ == 2)
    ShowErrorMessage(Window(), L"The list of sounds the server sent is damaged. Please try again later.",
                     L"Library Error");
  problem_ = 0;
}

void StockDialog::LoadRoot() {
  // The root item is made once; a second kLoadRoot command does nothing.
  if (root_) return;
  TVINSERTSTRUCTW insert = {};
  insert.hParent = TVI_ROOT;
  insert.hInsertAfter = TVI_LAST;
  insert.item.mask = TVIF_TEXT;
  insert.item.pszText = const_cast<wchar_t*>(L"Sounds");
  root_ = TreeView_InsertItem(tree_, &insert);
  wchar_t remembered[260] = {};
  ReadSetting(kSection, L"CurrentFolder", L"", remembered);
  LoadRequest request;
  request.item = root_;
  request.select = remembered;
  const int result = RunLoadingTask(request);
  if (result != 0) {
    // Read before the report, which sets problem_ back to 0.
    const bool damaged = problem_ == 2;
    ReportFolderProblem();
    LogText(damaged ? L"Stock: the root index is damaged" : L"Stock: the root could not be loaded");
    Close();
    return;
  }
  TreeView_Expand(tree_, root_, TVE_EXPAND);
  // Selecting the item lists its sounds (OnFolderSelected), then the
  // remembered row is selected.
  pendingIndex_ = ReadSettingInt(kSection, L"CurIndex", 0);
  HTREEITEM show = request.found ? request.found : root_;
  // Selecting an item that is already selected sends no change notification, so the list has to be
  // filled directly in that case. Otherwise the notification comes back through DialogProc as
  // kFolderSelected.
  if (TreeView_GetSelection(tree_) == show)
    OnFolderSelected(false);
  else
    TreeView_SelectItem(tree_, show);
}

void StockDialog::LogRowPlace() {
  RECT row = {};
  // LVM_GETITEMRECT takes the wanted part of the row in the left member and overwrites it with the
  // result.
  row.left = LVIR_BOUNDS;
  const bool hasRow = ListView_GetItemCount(list_) > 0 && SendMessageW(list_, LVM_GETITEMRECT, 0, LPARAM(&row));
  POINT corner = {row.left, row.top};
  ClientToScreen(list_, &corner);
  HTREEITEM selected = TreeView_GetSelection(tree_);
  RECT item = {};
  if (selected) TreeView_GetItemRect(tree_, selected, &item, TRUE);
  POINT itemCorner = {item.left, item.top};
  ClientToScreen(tree_, &itemCorner);
  wchar_t line[400];
  swprintf(line, 400,
           L"Stock: listed %d rows of \"%ls\"; first row at %d %d size %d %d; folder item at %d %d size %d %d",
           ListView_GetItemCount(list_), FolderOf(selected).c_str(), hasRow ? int(corner.x) : -1,
           hasRow ? int(corner.y) : -1, int(row.right - row.left), int(row.bottom - row.top), int(itemCorner.x),
           int(itemCorner.y), int(item.right - item.left), int(item.bottom - item.top));
  LogText(line);
}

// Lists the selected folder anew. The list and rows_ are emptied together, which also drops the
// rows that LoadRoot's own load added on its way to the remembered folder.
void StockDialog::OnFolderSelected(bool refresh) {
  if (busy_ || !root_) return;
  ListView_DeleteAllItems(list_);
  rows_.clear();
  SetDlgItemTextW(Window(), kTime, L"0:00:00.0");
  SetDlgItemTextW(Window(), kStatus, L"");
  HTREEITEM item = TreeView_GetSelection(tree_);
  if (!item) item = root_;
  LoadRequest request;
  request.item = item;
  request.folder = FolderOf(item);
  request.refresh = refresh;
  if (HTREEITEM child = TreeView_GetChild(tree_, item)) {
    // Its sub-folders are in the tree already: only its sounds are listed
    // again (from the kept index unless refreshing).
    if (refresh) {
      while (child) {
        // The sibling is fetched first because the handle of a deleted item can no longer be used
        // to reach it.
        HTREEITEM next = TreeView_GetNextSibling(tree_, child);
        TreeView_DeleteItem(tree_, child);
        child = next;
      }
    } else {
      request.listOnly = true;
    }
  }
  const int result = RunLoadingTask(request);
  if (result == 2) ReportFolderProblem();
  TreeView_Expand(tree_, item, TVE_EXPAND);
  // The remembered row is used for one listing only. An index past the end, such as 12 in a folder
  // that now has 10 sounds, selects nothing.
  if (pendingIndex_ >= 0 && pendingIndex_ < ListView_GetItemCount(list_)) {
    ListView_SetItemState(list_, pendingIndex_, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    ListView_EnsureVisible(list_, pendingIndex_, FALSE);
  }
  pendingIndex_ = -1;
  InvalidateRect(list_, nullptr, TRUE);
  UpdateButtons();
  LogRowPlace();
}

int StockDialog::FirstSelected() const {
  return list_ ? int(SendMessageW(list_, LVM_GETNEXTITEM, WPARAM(-1), LVNI_SELECTED)) : -1;
}

int StockDialog::SelectedCount() const { return list_ ? int(ListView_GetSelectedCount(list_)) : 0; }

void StockDialog::UpdateButtons() {
  const int count = SelectedCount();
  EnableWindow(GetDlgItem(Window(), kPlay), count == 1 && player_ != nullptr);
  EnableWindow(GetDlgItem(Window(), kStop), count == 1 && player_ != nullptr);
  EnableWindow(GetDlgItem(Window(), kDownload), count >= 1);
  const int first = FirstSelected();
  bool cached = false;
  // Right after the list changes the selection may be empty, giving -1, so the index is checked
  // before rows_ is read.
  if (first >= 0 && size_t(first) < rows_.size()) {
    const Row& row = rows_[size_t(first)];
    cached = Exists(LocalFolder(row.folder) + L"\\" + row.name + L".wav");
  }
  SetDlgItemTextW(Window(), kDownload, cached ? L"Add" : L"Download");
  // Losing the selection also stops the preview, so changing folder silences it unless a
  // remembered row was selected.
  if (count == 0 && player_ && player_->IsPlaying()) {
    player_->Stop();
    SetDlgItemTextW(Window(), kTime, L"0:00:00.0");
  }
}

void StockDialog::Deliver(const std::wstring& wav) {
  ++delivered_;
  wcsncpy(result_, wav.c_str(), 259);
  // wcsncpy adds no terminator when the path fills all 259 characters.
  result_[259] = 0;
  const std::wstring line = L"Stock: delivered " + wav;
  LogText(line.c_str());
  // When collecting, the path joins the quoted list and the dialog stays open for more; otherwise
  // result_ holds the single path and the dialog closes.
  if (collecting_) {
    AppendQuoted(&collected_, wav);
    result_[0] = 0;
  } else {
    Close();
  }
}

// Does only the steps still needed for the first selected row: with the .wav present it delivers
// at once, with only the .ns it unpacks that, and with neither it downloads first. Every failure
// returns before Deliver.
void StockDialog::DownloadSelected() {
  const int first = FirstSelected();
  if (busy_ || first < 0 || size_t(first) >= rows_.size()) return;
  const Row row = rows_[size_t(first)];
  const std::wstring local = LocalFolder(row.folder);
  const std::wstring ns = local + L"\\" + row.name + L".ns";
  const std::wstring wav = local + L"\\" + row.name + L".wav";
  if (!Exists(wav)) {
    if (Exists(ns)) {
      ListView_SetItemText(list_, first, 5, const_cast<wchar_t*>(L"Re-Downloaded"));
    } else {
      DownloadTask task{ServerFile(row.folder, row.name + L".ns"), ns, row.name};
      busy_ = true;
      const int result = RunTaskWithProgress(Window(), L"Downloading..", task);
      busy_ = false;
      if (result == 2)
        ShowErrorMessage(Window(), L"An error occurred while trying to download the file.", L"Download Error");
      if (result != 0) {
        LogText(result == 1 ? L"Stock: download cancelled" : L"Stock: download failed");
        return;
      }
      ListView_SetItemText(list_, first, 5, const_cast<wchar_t*>(L"Downloaded"));
    }
    if (!UnscrambleContentFile(ns.c_str(), wav.c_str())) {
      // What arrived is no sound: it is not kept, so that the next try
      // fetches it again.
      DeleteFileW(ns.c_str());
      ListView_SetItemText(list_, first, 5, const_cast<wchar_t*>(L""));
      ShowErrorMessage(Window(), L"An error occurred while trying to download the file.", L"Download Error");
      LogText(L"Stock: the downloaded file is no sound");
      return;
    }
  }
  SetDlgItemTextW(Window(), kDownload, L"Add");
  Deliver(wav);
}

// Previews have their own "preview_" files, apart from the full sounds. The .mp3 is kept and
// reused next time, while the .ns it came from is deleted whether or not unpacking worked.
void StockDialog::PlaySelected() {
  const int first = FirstSelected();
  // A missing selection gives -1, which becomes a huge size_t and so also fails the range test.
  if (busy_ || SelectedCount() != 1 || size_t(first) >= rows_.size()) return;
  const Row row = rows_[size_t(first)];
  SetDlgItemTextW(Window(), kStatus, L"Downloading ");
  const std::wstring local = LocalFolder(row.folder);
  const std::wstring ns = local + L"\\preview_" + row.name + L".ns";
  const std::wstring mp3 = local + L"\\preview_" + row.name + L".mp3";
  if (!Exists(mp3)) {
    DownloadTask task{ServerFile(row.folder, L"preview_" + row.name + L".ns"), ns, row.name};
    busy_ = true;
    int result = RunTaskWithProgress(Window(), L"Downloading File", task);
    busy_ = false;
    if (result == 0 && !UnscrambleContentFile(ns.c_str(), mp3.c_str())) result = 2;
    DeleteFileW(ns.c_str());
    if (result != 0) {
      SetDlgItemTextW(Window(), kStatus, L"");
      return;
    }
  }
  SetDlgItemTextW(Window(), kStatus, row.name.c_str());
  // The Play button is disabled without a player, but a double-click or the space bar still gets
  // here.
  if (!player_) return;
  LNeverCancel cancel;
  LAudioImportContext context(cancel);
  LResult opened = L_FAILED;
  LSampleStreamRef stream;
  OpenAudioFile(&opened, &stream, mp3.c_str(), context);
  // The stream is played only if the file opened, as the && stops before Play otherwise.
  const bool playing = opened == L_DONE && player_->Play(stream);
  const std::wstring line = L"Stock: preview " + mp3 + (playing ? L" plays" : L" cannot be played");
  LogText(line.c_str());
}

void StockDialog::ShowListMenu() {
  if (busy_) return;
  HMENU menu = CreatePopupMenu();
  const int count = SelectedCount();
  std::wstring item = L"Download File(s)";
  const int first = FirstSelected();
  if (count == 1 && size_t(first) < rows_.size()) item = L"Download File \"" + rows_[size_t(first)].name + L"\"";
  AppendMenuW(menu, MF_STRING | (count ? 0 : MF_GRAYED), kMenuDownload, item.c_str());
  AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
  AppendMenuW(menu, MF_STRING, kMenuRefresh, L"Refresh File List");
  POINT at;
  GetCursorPos(&at);
  // Without TPM_RETURNCMD the choice arrives as a WM_COMMAND message carrying just the id, so
  // OnCommand handles it and the menu can be destroyed straight away.
  TrackPopupMenu(menu, TPM_RIGHTBUTTON, at.x, at.y, 0, Window(), nullptr);
  DestroyMenu(menu);
}

// Offers only the refresh, which reloads the folder selected in the tree and has its sub-folders
// read again.
void StockDialog::ShowTreeMenu() {
  if (busy_) return;
  HMENU menu = CreatePopupMenu();
  AppendMenuW(menu, MF_STRING, kMenuRefresh, L"Refresh File List");
  POINT at;
  GetCursorPos(&at);
  TrackPopupMenu(menu, TPM_RIGHTBUTTON, at.x, at.y, 0, Window(), nullptr);
  DestroyMenu(menu);
}

void StockDialog::OnCommand(UINT id, UINT) {
  switch (id) {
    case kLoadRoot: LoadRoot(); return;
    case kFolderSelected: OnFolderSelected(false); return;
    case kMenuRefresh: OnFolderSelected(true); return;
    case kPlay: PlaySelected(); return;
    case kStop:
      if (player_) player_->Stop();
      return;
    case kDownload:
    case kMenuDownload: DownloadSelected(); return;
    case kListChanged: UpdateButtons(); return;
    case kListMenu: ShowListMenu(); return;
    case kTreeMenu: ShowTreeMenu(); return;
    default: return;
  }
}

// Turns control notifications into posted commands, so that a load, download or menu loop does not
// run inside the control's own notification. The message still goes on to the base class.
INT_PTR StockDialog::DialogProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NOTIFY) {
    const auto* header = reinterpret_cast<const NMHDR*>(lParam);
    if (header && header->idFrom == kTree) {
      if (header->code == TVN_SELCHANGEDW && !busy_) PostMessageW(Window(), WM_COMMAND, MAKEWPARAM(kFolderSelected, 0), 0);
      if (header->code == NM_RCLICK) PostMessageW(Window(), WM_COMMAND, MAKEWPARAM(kTreeMenu, 0), 0);
    }
    if (header && header->idFrom == kList) {
      // One click can send several of these, for the row losing the selection and the one gaining
      // it. UpdateButtons reads the current state each time, so repeats do no harm.
      if (header->code == LVN_ITEMCHANGED) PostMessageW(Window(), WM_COMMAND, MAKEWPARAM(kListChanged, 0), 0);
      if (header->code == NM_RCLICK) PostMessageW(Window(), WM_COMMAND, MAKEWPARAM(kListMenu, 0), 0);
      if (header->code == NM_DBLCLK) PostMessageW(Window(), WM_COMMAND, MAKEWPARAM(kPlay, 0), 0);
      if (header->code == LVN_KEYDOWN && reinterpret_cast<const NMLVKEYDOWN*>(lParam)->wVKey == VK_SPACE)
        PostMessageW(Window(), WM_COMMAND, MAKEWPARAM(kPlay, 0), 0);
    }
  }
  return LPopupDialog::DialogProc(message, wParam, lParam);
}
