/*
 * Lets the user browse a server-side image library, preview a picture and download it into a local
 * cache folder. Selecting a tree folder leads to LoadFolder, which reads that folder's index.csv
 * from the cache, fetching it first when it is absent, and fills the tree and the list. Selecting
 * a row asks the preview for a small image, which a worker thread takes from a request guarded by
 * lock_ and answers with a posted code. Downloading pumps messages while it waits, so busy_ and
 * transferring_ keep handlers that run meanwhile from starting a second load. A finished download
 * puts the local path into the caller's buffer and closes the dialog.
 */
#include "panels/ANClipartDialog.h"

#include <commctrl.h>

#include <algorithm>
#include <cmath>
#include <cwchar>

#include "gen/LCancelCheck.h"
#include "gen/LFile.h"
#include "gen/LLog.h"
#include "gen/LPath.h"
#include "image/LImageFile.h"
#include "image/LImageScale.h"
#include "panels/ANContentLibrary.h"
#include "ui/draw/LBitmap.h"
#include "ui/draw/LCheckerboard.h"
#include "ui/draw/LGdiDrawContext.h"
#include "ui/window/LMessageBoxes.h"
#include "ui/window/LMessagePump.h"
#include "ui/window/LProgressDialog.h"

namespace {

constexpr const wchar_t* kEmptyPrompt = L"Select the image you want and press download.";
// LoadFolder reads fields[0] as the name and fields[1] as the size of each image row, so this must
// not drop below 2.
constexpr int kImageFields = 2;
// Worker states carried to the UI thread.
enum : uint32_t { kPreviewStarted = 0, kPreviewDone = 1, kPreviewFailed = 2, kPreviewCancelled = 3 };
// An empty string means that the real application-data folder is used.
wchar_t g_testCache[260] = {};

std::wstring Backslashed(std::wstring path) {
  std::replace(path.begin(), path.end(), L'/', L'\\');
  return path;
}

// Folder keys use "/", as the server does: "a/b" becomes the sub-folder "a\b" of the cache.
std::wstring LocalFolder(const std::wstring& folder) { return JoinContentPath(ClipartCacheFolder(), Backslashed(folder), L'\\'); }

// The server's address of a library file, URL-encoded ("\" as "/"); empty
// when too long.
std::wstring ServerFile(const std::wstring& relative) {
  // An address that does not fit the 1024 characters comes back empty, which the preview worker
  // and DownloadImage both turn into result 2, a failure, without calling the fetch.
  const std::wstring address = ContentServerAddress() + L"/components/clipart/" + relative;
  wchar_t encoded[1024];
  if (!ContentUrlEncode(address.c_str(), true, encoded, 1024)) return std::wstring();
  return encoded;
}

bool LoadImage(const std::wstring& path, LImage* image) {
  if (!PathExists(path.c_str())) return false;
  LNeverCancel cancel;
  LImageLoadRequest request;
  InitImageLoadRequest(&request, path.c_str(), 0, nullptr, image);
  // Both tests must hold: the loader reports success and the image holds valid pixels.
  // DownloadImage relies on this to tell a picture from other content.
  return LoadImageFileWithProgress(request, cancel) == L_DONE && image->IsValid();
}

}  // namespace

std::wstring ClipartCacheFolder() {
  if (g_testCache[0]) return g_testCache;
  wchar_t roaming[260] = {};
  if (!GetAppDataPath(roaming) || !roaming[0]) return std::wstring();
  return std::wstring(roaming) + L"\\" + L_MAKER_FOLDER + L"\\Clipart\\Clipart";
}

// Clearing the first character makes a null folder restore the real one. At most 259 characters
// are copied, so the last element of the array stays zero and ends the string.
void SetClipartCacheFolderForTests(const wchar_t* folder) {
  g_testCache[0] = 0;
  if (folder) wcsncpy(g_testCache, folder, 259);
}

// ---- The preview

ANClipartPreview::ANClipartPreview() : worker_(this) { InitializeCriticalSection(&lock_); }

// The worker enters lock_ in its loop, so it has to be stopped before the critical section is
// deleted.
ANClipartPreview::~ANClipartPreview() {
  StopWorker();
  DeleteCriticalSection(&lock_);
}

void ANClipartPreview::StopWorker() { worker_.Stop(); }

// No time limit is given, because Run uses the owner's lock and strings and must not outlive them.
void ANClipartPreview::Worker::Stop() { LThread::Stop(INFINITE); }

// A fetch already under way is left to finish. Its result is not shown, since OnNotify loads
// nothing while noImage_ is set.
void ANClipartPreview::ShowNothing() {
  noImage_ = true;
  image_.Clear();
  path_.clear();
  InvalidateWindow(this);
}

bool ANClipartPreview::LoadFile() {
  image_.Clear();
  return !path_.empty() && LoadImage(path_, &image_);
}

// The local file is tried first and the worker is used only when that fails. There is one pending
// slot, so a newer request replaces one not yet taken: with A being fetched, choosing B and then C
// leaves only C to be fetched next.
void ANClipartPreview::Show(const std::wstring& url, const std::wstring& path) {
  noImage_ = false;
  path_ = path;
  if (!LoadFile()) {
    loading_ = true;
    EnterCriticalSection(&lock_);
    pendingUrl_ = url;
    pendingPath_ = path;
    pending_ = true;
    LeaveCriticalSection(&lock_);
    // A live worker finds the new request on its next turn round the loop, so a thread is started
    // only when none runs or the old one's handle is already signalled as ended.
    if (!worker_.IsRunning() || WaitForSingleObject(worker_.ThreadHandle(), 0) == WAIT_OBJECT_0)
      worker_.StartWithPriority(THREAD_PRIORITY_IDLE);
  } else {
    loading_ = false;
  }
  InvalidateWindow(this);
}

// Takes requests until none is pending and then posts a single final code, which tells only how
// the last fetch went: 0 done, 1 cancelled, otherwise failed.
void ANClipartPreview::Worker::Run() {
  owner_->PostCode(kPreviewStarted);
  int result = 0;
  for (;;) {
    EnterCriticalSection(&owner_->lock_);
    if (!owner_->pending_) {
      LeaveCriticalSection(&owner_->lock_);
      break;
    }
    // The request is copied and marked as taken under the lock, but fetched outside it, so Show
    // never waits for the network while it stores a new one.
    const std::wstring url = owner_->pendingUrl_, path = owner_->pendingPath_;
    owner_->pending_ = false;
    LeaveCriticalSection(&owner_->lock_);
    result = url.empty() ? 2 : FetchContentFile(*this, url.c_str(), path.c_str());
    if (IsCancelled()) {
      result = 1;
      break;
    }
  }
  owner_->PostCode(result == 0 ? kPreviewDone : result == 1 ? kPreviewCancelled : kPreviewFailed);
}

// Turns the worker's codes into what Draw shows. pending_ is read under the lock because a request
// may have been stored after the worker last looked.
void ANClipartPreview::OnNotify(uint32_t code, const void*, uint32_t) {
  EnterCriticalSection(&lock_);
  const bool more = pending_;
  LeaveCriticalSection(&lock_);
  if (code == kPreviewStarted) {
    loading_ = true;
  } else if (more) {
    // A request came after the worker ended its loop: it runs again.
    worker_.Stop();
    worker_.StartWithPriority(THREAD_PRIORITY_IDLE);
  } else if (code == kPreviewDone) {
    loading_ = false;
    // LoadFile reads path_, the file asked for last, rather than the file just fetched, so a late
    // result for an earlier row does not replace the current picture.
    if (!noImage_ && !LoadFile()) noImage_ = true;
  } else {
    loading_ = false;
    noImage_ = true;
    image_.Clear();
  }
  wchar_t line[120];
  swprintf(line, 120, L"Clipart: preview %ls", loading_ ? L"loading" : image_.IsValid() ? L"shown" : L"empty");
  if (code != kPreviewStarted) LogText(line);
  InvalidateWindow(this);
}

void ANClipartPreview::Draw(LGdiDrawContext* context) {
  const int width = int(this->width), height = int(this->height);
  HDC dc = context->Dc();
  RECT all = {0, 0, width, height};
  // While a file is loading, the text appears only if a picture is still wanted; after ShowNothing
  // the square stays plain white.
  if (noImage_ || loading_) {
    FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    if (loading_ && !noImage_) {
      SetBkMode(dc, TRANSPARENT);
      DrawTextW(dc, L"Loading...", -1, &all, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    }
    return;
  }
  if (!image_.IsValid() && !LoadFile()) {
    FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    return;
  }
  FillCheckerboardGdi(context, width, height, 10, RGB(255, 255, 255), RGB(0xC3, 0xC3, 0xC3));
  int w = image_.width, h = image_.height;
  if (w <= 0 || h <= 0) return;
  if (w != width || h != height) {
    // The smaller ratio keeps the whole picture inside the square: 200 x 100 in 64 x 64 gives
    // min(0.32, 0.64) = 0.32, hence 64 x 32. Small pictures are enlarged the same way.
    const double scale = std::min(double(width) / w, double(height) / h);
    // A very thin picture could round to nothing: 1000 x 2 in 64 x 64 scales by 0.064 and its
    // height to 0.128, which is raised to 1.
    w = std::max(1, int(std::lround(w * scale)));
    h = std::max(1, int(std::lround(h * scale)));
  }
  LBitmap bitmap;
  // The picture is placed at the top left, not centred; the checkerboard stays visible beside it
  // and through its transparent pixels.
  if (bitmap.FromImage(image_)) bitmap.AlphaBlendStretched(dc, 0, 0, w, h);
}

// ---- The dialog

// The transfer's cancel check: pumps the dialog's messages (so its Cancel
// button works), shows the fetched fraction in the status label.
class ClipartDialog::TransferCheck : public LCancelCheck {
 public:
  using LCancelCheck::Wait;
  using LCancelCheck::WaitFor;
  using LCancelCheck::WaitForAny;

  explicit TransferCheck(ClipartDialog* dialog) : dialog_(dialog) {}
  // This check has a side effect: it dispatches messages, so any handler may run inside it.
  // Pumping comes first, so that a Cancel click just dispatched is seen by the second test in the
  // same call.
  bool IsCancelled() override { return !PumpDialogMessages(dialog_) || dialog_->cancelTransfer_; }
  // The three waits go through message-pumping versions, so the dialog keeps responding while the
  // transfer is blocked.
  int Wait(DWORD ms) override { return SleepWithMessages(*this, ms); }
  int WaitFor(HANDLE handle, DWORD ms) override { return WaitForHandleWithMessages(*this, handle, ms); }
  int WaitForAny(LWaitHandleSet& set, DWORD ms) override { return WaitForHandlesWithMessages(*this, set, ms); }
  void SetProgress(double fraction) override {
    const int percent = std::min(100, int(std::lround(fraction * 100)));
    // The label is written only when the whole percentage changes, and not once the window is
    // gone. shown_ starts at -1, so the first 0 is written too.
    if (percent == shown_ || !dialog_->Window()) return;
    shown_ = percent;
    wchar_t text[40];
    swprintf(text, 40, L"Loading %d%%", percent);
    SetDlgItemTextW(dialog_->Window(), kStatus, text);
  }

 private:
  ClipartDialog* dialog_;
  int shown_ = -1;
};

ClipartDialog::ClipartDialog() = default;

ClipartDialog::~ClipartDialog() { preview_.StopWorker(); }

// The buffer must hold 260 characters and outlive the modal loop, because DownloadImage writes
// into it. It is emptied first, so closing without a download returns false.
bool ClipartDialog::Run(wchar_t* result260, HWND parent) {
  result_ = result260;
  result_[0] = 0;
  double width = 120;
  if (parent) {
    RECT frame = {};
    GetWindowRect(parent, &frame);
    // The low word is the width of a dialog character in pixels. With 8 pixels, a parent 800 wide
    // limits the width to 100 characters; one 400 wide gives 50, which is raised to 60 below.
    const LONG units = LOWORD(GetDialogBaseUnits());
    if (units > 0) width = std::min(width, double(frame.right - frame.left) / units);
  }
  LModalLoopDialog::RunModal(L"ClipartDialog", this, parent, std::max(width, 60.0), 30, 60, 20);
  return result_[0] != 0;
}

void ClipartDialog::OnInitDialog() {
  SetWindowTextW(Window(), L"Qorvel Clipart Library");
  const DWORD child = WS_CHILD | WS_VISIBLE;
  tree_ = CreateChildControl(this, WC_TREEVIEWW, L"", kTree,
                             child | WS_TABSTOP | WS_BORDER | TVS_HASBUTTONS | TVS_HASLINES | TVS_LINESATROOT |
                                 TVS_SHOWSELALWAYS,
                             0);
  list_ = CreateChildControl(this, WC_LISTVIEWW, L"", kList,
                             child | WS_TABSTOP | WS_BORDER | LVS_REPORT | LVS_SHOWSELALWAYS | LVS_SINGLESEL, 0);
  ListView_SetExtendedListViewStyle(list_, LVS_EX_FULLROWSELECT);
  static const struct {
    const wchar_t* title;
    int chars;
  } columns[] = {{L"Name", 12}, {L"Size (Bytes)", 11}, {L"Downloaded", 12}};
  RECT unit = {0, 0, 4, 8};
  // 4 x 8 dialog units are one average character, so unit.right becomes the character width in
  // pixels for the column widths.
  MapDialogRect(Window(), &unit);
  for (int i = 0; i < 3; ++i) {
    LVCOLUMNW column = {};
    column.mask = LVCF_TEXT | LVCF_WIDTH;
    column.pszText = const_cast<wchar_t*>(columns[i].title);
    // The name column gets double width: at 8 pixels a character it is 12 * 8 * 2 = 192 wide, and
    // the size column 11 * 8 = 88.
    column.cx = columns[i].chars * unit.right * (i == 0 ? 2 : 1);
    ListView_InsertColumn(list_, i, &column);
  }
  CreateChildControl(this, L"Button", L"Preview Image", kGroup, child | BS_GROUPBOX, 0);
  CreateChildControl(this, kCustomWindowClass, L"", kPreview, child, 0);
  preview_.Attach(this, kPreview);
  CreateChildControl(this, L"Static", L"", kStatus, child | SS_ENDELLIPSIS, 0);
  CreateChildControl(this, L"Button", L"Download", kDownload, child | WS_TABSTOP, 0);
  CreateChildControl(this, L"Button", L"Cancel", kCancel, child | WS_TABSTOP, 0);
  UpdateButtons();
}

void ClipartDialog::OnShown() { LoadRoot(); }

// Places the tree at the left, the preview group at the right, the list in what remains between
// them and the buttons along the bottom.
void ClipartDialog::Layout(int width, int height) {
  RECT u = {7, 14, 4, 8};
  // The mapping scales left and right by the character width and top and bottom by its height.
  // With 8 x 16 characters the margin is 14, the button height 28 and u.right 8, so a button is
  // 100 wide and the preview square 128.
  MapDialogRect(Window(), &u);
  const int margin = u.left, button = u.top, buttonWidth = 50 * u.right / 4;
  const int side = 16 * u.right;
  const int treeWidth = std::max(width / 4, 80);
  const int top = margin, bottom = height - margin * 2 - button;
  MoveWindow(tree_, margin, top, treeWidth, bottom - top, TRUE);
  const int right = margin + side + margin * 2;
  // With those sizes and a client width of 1000, right is 170 and the tree 250 wide. The list
  // starts at 278 and is 1000 - 42 - 250 - 170 = 538 wide, ending at 816, one margin before the
  // group box at 830.
  MoveWindow(list_, margin * 2 + treeWidth, top, width - margin * 3 - treeWidth - right, bottom - top, TRUE);
  const int gx = width - right;
  MoveWindow(GetDlgItem(Window(), kGroup), gx, top, right - margin, side + button * 2 + margin * 2, TRUE);
  MoveWindow(GetDlgItem(Window(), kPreview), gx + margin, top + button, side, side, TRUE);
  MoveWindow(GetDlgItem(Window(), kStatus), gx + margin, top + button + side + margin / 2, side, button, TRUE);
  MoveWindow(GetDlgItem(Window(), kCancel), width - margin - buttonWidth, height - margin - button, buttonWidth, button,
             TRUE);
  MoveWindow(GetDlgItem(Window(), kDownload), width - margin * 2 - buttonWidth * 2, height - margin - button,
             buttonWidth, button, TRUE);
}

void ClipartDialog::OnDestroy() {
  preview_.StopWorker();
  OnPopupDestroy();
}

void ClipartDialog::OnHelp() { OpenHelpTopic(L"content_clipartlibrary"); }

// During a download the first cancel only raises the flag and keeps the dialog open; TransferCheck
// sees it and DownloadImage then reports the cancellation.
bool ClipartDialog::OnCancel() {
  if (transferring_) {
    cancelTransfer_ = true;
    return false;
  }
  return true;
}

std::wstring ClipartDialog::FolderOf(HTREEITEM item) const { return ContentFolderOfItem(tree_, root_, item); }

// An index already in the cache is used without asking the server again. Callers reset problem_
// beforehand, since a cancelled load leaves no cause for a message.
int ClipartDialog::LoadFolder(HTREEITEM item, const std::wstring& folder, bool listOnly, LCancelCheck& cancel) {
  SetDlgItemTextW(Window(), kStatus, L"Connecting to Server...");
  cancel.SetText(L"Connecting to Server...", 0);
  const std::wstring cache = ClipartCacheFolder();
  if (cache.empty()) return 2;
  const std::wstring rootIndex = cache + L"\\index.csv";
  if (!PathExists(rootIndex.c_str())) {
    // The folder has to exist before the fetch can write the index into it.
    CreateFolderTree(cache.c_str());
    const int fetched = FetchContentFile(cancel, ServerFile(L"index.csv").c_str(), rootIndex.c_str());
    if (fetched != 0) {
      problem_ = fetched == 2 ? 1 : 0;
      return fetched;
    }
  }
  const std::wstring local = LocalFolder(folder);
  const std::wstring index = local + L"\\index.csv";
  // The root is skipped here, as its index was ensured above.
  if (!folder.empty()) {
    CreateFolderTree(local.c_str());
    if (!PathExists(index.c_str())) {
      const int fetched = FetchContentFile(cancel, ServerFile(folder + L"/index.csv").c_str(), index.c_str());
      if (fetched != 0) {
        problem_ = fetched == 2 ? 1 : 0;
        return fetched;
      }
    }
  }
  std::vector<ANContentIndexEntry> entries;
  if (ReadContentIndexFile(index.c_str(), kImageFields, &entries) != ANContentIndexRead::kRead) {
    // A damaged index is deleted so that the next visit fetches it anew; left in the cache, it
    // would be read again and fail each time.
    DeleteFileW(index.c_str());
    problem_ = 2;
    return 2;
  }
  for (const ANContentIndexEntry& entry : entries) {
    // Cancelling here keeps the folders and rows added so far.
    if (cancel.IsCancelled()) return 1;
    if (entry.folder) {
      if (listOnly) continue;
      TVINSERTSTRUCTW insert = {};
      insert.hParent = item;
      insert.hInsertAfter = TVI_SORT;
      insert.item.mask = TVIF_TEXT;
      insert.item.pszText = const_cast<wchar_t*>(entry.fields[0].c_str());
      TreeView_InsertItem(tree_, &insert);
      continue;
    }
    LVITEMW row = {};
    row.mask = LVIF_TEXT;
    row.iItem = ListView_GetItemCount(list_);
    row.pszText = const_cast<wchar_t*>(entry.fields[0].c_str());
    const int at = ListView_InsertItem(list_, &row);
    // A row the control refused is left out of rows_ as well, because SelectedRow uses the list
    // position directly as the index into rows_. For the same reason the list must not be sorted
    // on its own.
    if (at < 0) continue;
    ListView_SetItemText(list_, at, 1, const_cast<wchar_t*>(entry.fields[1].c_str()));
    // This looks for the full image, not for the "preview_" file that the preview stores in the
    // same folder.
    const bool downloaded = PathExists((local + L"\\" + entry.fields[0] + L".png").c_str());
    ListView_SetItemText(list_, at, 2, const_cast<wchar_t*>(downloaded ? L"Downloaded" : L""));
    rows_.push_back(Row{folder, entry.fields[0]});
  }
  return 0;
}

void ClipartDialog::LoadRoot() {
  if (root_) return;
  TVINSERTSTRUCTW insert = {};
  insert.hParent = TVI_ROOT;
  insert.hInsertAfter = TVI_LAST;
  insert.item.mask = TVIF_TEXT;
  insert.item.pszText = const_cast<wchar_t*>(L"Images");
  root_ = TreeView_InsertItem(tree_, &insert);
  problem_ = 0;
  // While this is set, DialogProc ignores selection changes in the tree, so filling it does not
  // start another load.
  busy_ = true;
  LNeverCancel cancel;
  const int result = LoadFolder(root_, L"", false, cancel);
  busy_ = false;
  SetDlgItemTextW(Window(), kStatus, L"");
  if (result != 0) {
    if (problem_ == 2)
      ShowErrorMessage(Window(), L"The list of images the server sent is damaged. Please try again later.",
                       L"Library Error");
    else
      ShowErrorMessage(Window(), kContentConnectionText, L"Connection Failure");
    LogText(L"Clipart: the root could not be loaded");
    Close();
    return;
  }
  TreeView_Expand(tree_, root_, TVE_EXPAND);
  // If this changes the selection, busy_ is already clear and OnFolderSelected is queued, which
  // empties the list and fills it again from the cached index.
  TreeView_SelectItem(tree_, root_);
  UpdateButtons();
  LogRowPlace();
}

void ClipartDialog::LogRowPlace() {
  RECT row = {};
  // LVM_GETITEMRECT takes the wanted part of the row in the left field on input and overwrites it
  // with the result.
  row.left = LVIR_BOUNDS;
  const bool hasRow = ListView_GetItemCount(list_) > 0 && SendMessageW(list_, LVM_GETITEMRECT, 0, LPARAM(&row));
  POINT corner = {row.left, row.top};
  ClientToScreen(list_, &corner);
  wchar_t line[300];
  swprintf(line, 300, L"Clipart: listed %d rows of \"%ls\"; first row at %d %d size %d %d",
           ListView_GetItemCount(list_), FolderOf(TreeView_GetSelection(tree_)).c_str(), hasRow ? corner.x : -1,
           hasRow ? corner.y : -1, int(row.right - row.left), int(row.bottom - row.top));
  LogText(line);
}

// Empties the list and rows_ together, then loads the selected folder behind a progress window.
// busy_ turns away a second call that arrives during the load.
void ClipartDialog::OnFolderSelected() {
  if (busy_ || !root_) return;
  preview_.ShowNothing();
  ListView_DeleteAllItems(list_);
  rows_.clear();
  SetDlgItemTextW(Window(), kStatus, L"");
  HTREEITEM item = TreeView_GetSelection(tree_);
  if (!item) item = root_;
  const std::wstring folder = FolderOf(item);
  problem_ = 0;
  busy_ = true;
  // Carries LoadFolder's arguments, so that the progress runner needs to supply only the cancel
  // check.
  struct Task {
    ClipartDialog* dialog;
    HTREEITEM item;
    std::wstring folder;
    bool listOnly;
    int Run(LCancelCheck& check) { return dialog->LoadFolder(item, folder, listOnly, check); }
  };
  // A folder whose sub-folders are in the tree already lists its images
  // again without adding its folders twice.
  Task task{this, item, folder, TreeView_GetChild(tree_, item) != nullptr};
  const int result = RunTaskWithProgress(Window(), L"Loading Images...", task);
  busy_ = false;
  SetDlgItemTextW(Window(), kStatus, L"");
  // A cancelled load, result 1, gets no message.
  if (result == 2) {
    if (problem_ == 2)
      ShowErrorMessage(Window(), L"The list of images the server sent is damaged. Please try again later.",
                       L"Library Error");
    else
      ShowErrorMessage(Window(), kContentConnectionText, L"Connection Failure");
  }
  TreeView_Expand(tree_, item, TVE_EXPAND);
  UpdateButtons();
  LogRowPlace();
}

int ClipartDialog::SelectedRow() const {
  const int at = int(SendMessageW(list_, LVM_GETNEXTITEM, WPARAM(-1), LVNI_SELECTED));
  // The range check keeps a list position without a matching entry in rows_ from being used.
  return at >= 0 && size_t(at) < rows_.size() ? at : -1;
}

void ClipartDialog::UpdateButtons() {
  EnableWindow(GetDlgItem(Window(), kDownload), ListView_GetSelectedCount(list_) == 1 && !transferring_);
}

// The command was posted, so the selection is read as it stands now and not as it was when the
// notification came.
void ClipartDialog::OnListChanged() {
  UpdateButtons();
  const int at = SelectedRow();
  if (at < 0) {
    preview_.ShowNothing();
    return;
  }
  const Row& row = rows_[size_t(at)];
  // The small image lies beside the full one under a prefixed name: "cat" has "preview_cat.png"
  // and "cat.png".
  const std::wstring file = L"preview_" + row.name + L".png";
  preview_.Show(ServerFile(JoinContentPath(row.folder, file, L'/')), LocalFolder(row.folder) + L"\\" + file);
}

// Delivers the selected image, fetching it only when the cache does not have it. The path reaches
// the caller only after a fetched file has proved to be a readable picture.
void ClipartDialog::DownloadImage() {
  const int at = SelectedRow();
  if (at < 0 || transferring_ || busy_ || ListView_GetSelectedCount(list_) != 1) return;
  // A copy, so the name and folder stay valid whatever handlers run while the transfer pumps
  // messages.
  const Row row = rows_[size_t(at)];
  const std::wstring path = LocalFolder(row.folder) + L"\\" + row.name + L".png";
  if (!PathExists(path.c_str())) {
    // transferring_ makes Cancel stop the download and disables the button. busy_ blocks folder
    // loads, which would empty the list, so the row number still fits when the transfer ends.
    transferring_ = busy_ = true;
    // A cancel left over from an earlier download would otherwise stop this one at once.
    cancelTransfer_ = false;
    UpdateButtons();
    TransferCheck check(this);
    check.SetProgress(0);
    const std::wstring url = ServerFile(JoinContentPath(row.folder, row.name + L".png", L'/'));
    int result = url.empty() ? 2 : FetchContentFile(check, url.c_str(), path.c_str());
    transferring_ = busy_ = false;
    // Messages handled during the transfer may have destroyed the window, and then no control may
    // be touched.
    if (!Window()) return;
    UpdateButtons();
    LImage image;
    if (result == 0 && !LoadImage(path, &image)) {
      // Whatever arrived is no picture: it is not kept.
      DeleteFileW(path.c_str());
      result = 2;
    }
    if (result != 0) {
      SetDlgItemTextW(Window(), kStatus, result == 1 ? L"Download cancelled" : L"Download failed");
      LogText(result == 1 ? L"Clipart: download cancelled" : L"Clipart: download failed");
      // A cancellation is told in the status label only; a failure also gets a message box.
      if (result == 2)
        ShowErrorMessage(Window(), L"An error occurred while trying to download the file.", L"Download Error");
      return;
    }
  }
  ListView_SetItemText(list_, at, 2, const_cast<wchar_t*>(L"Downloaded"));
  if (result_) {
    wcsncpy(result_, path.c_str(), 259);
    // wcsncpy writes no terminator when the path fills all 259 characters, so the end is set
    // explicitly.
    result_[259] = 0;
  }
  const std::wstring line = L"Clipart: delivered " + path;
  LogText(line.c_str());
  // result_ is no longer empty at this point, which is what makes Run return true.
  Close();
}

void ClipartDialog::OnCommand(UINT id, UINT) {
  switch (id) {
    case kDownload: DownloadImage(); return;
    case kCancel:
      if (transferring_)
        cancelTransfer_ = true;
      else
        EndModal(2);
      return;
    case kFolderSelected: OnFolderSelected(); return;
    case kListChanged: OnListChanged(); return;
    default: return;
  }
}

// Notifications are posted as commands instead of being handled here, so the control finishes its
// own change before a handler empties the list or starts a load.
INT_PTR ClipartDialog::DialogProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NOTIFY) {
    const auto* header = reinterpret_cast<const NMHDR*>(lParam);
    if (header && header->idFrom == kTree && header->code == TVN_SELCHANGEDW && !busy_)
      PostMessageW(Window(), WM_COMMAND, MAKEWPARAM(kFolderSelected, 0), 0);
    if (header && header->idFrom == kList) {
      if (header->code == LVN_ITEMCHANGED) {
        const auto* change = reinterpret_cast<const NMLISTVIEW*>(lParam);
        // Item changes are also sent for other states, such as focus. The exclusive-or keeps those
        // whose selected bit flipped: gaining focus alone leaves that bit equal on both sides and
        // posts nothing.
        if ((change->uChanged & LVIF_STATE) && ((change->uOldState ^ change->uNewState) & LVIS_SELECTED))
          PostMessageW(Window(), WM_COMMAND, MAKEWPARAM(kListChanged, 0), 0);
      }
      // A double click takes the same way as the button, so DownloadImage's checks for a selection
      // and a running load apply to it as well.
      if (header->code == NM_DBLCLK) PostMessageW(Window(), WM_COMMAND, MAKEWPARAM(kDownload, 0), 0);
    }
  }
  return LPopupDialog::DialogProc(message, wParam, lParam);
}
