/*
 * Lets the user pick a folder or files through the shell's dialog and turns the picks into plain
 * paths. Items that lie in the file system give their path directly; items that exist only as
 * streams are first copied into a temporary folder by LShellImportJob, with progress shown when
 * their total size is known to be above zero. A separate path copies a whole shell folder, level
 * by level, to a disk folder. The parts share one name rule, SanitizeImportName, and one path
 * rule, ShellItemPath, which refuses paths that do not fit 260 units. COM is held for the length
 * of each dialog or folder copy by LShellPickerCom, so interfaces must be released before that
 * object goes.
 */
#include "ui/dialogs/LShellPicker.h"

#include <shlwapi.h>

#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <new>

#include "gen/LCancelCheck.h"
#include "gen/LFile.h"
#include "gen/LLog.h"
#include "gen/LPath.h"
#include "gen/LString.h"
#include "gen/LStringArray.h"
#include "gen/LTextFormat.h"
#include "ui/window/LProgressDialog.h"

const wchar_t kImportingFilesTitle[] = L"Importing Files";
const wchar_t kCannotSelectLocation[] = L"Cannot select this location. Please try a different location.";

namespace {

// The handler id with which BindItemStream asks an item for its contents as an IStream.
const GUID kBindStream = {0x1cebb3ab, 0x7c10, 0x499a, {0xa4, 0x17, 0x92, 0xca, 0x16, 0xc4, 0xcb, 0x83}};
const CLSID kFileOpenDialogClsid = {0xdc1c5a9c, 0xe88a, 0x4dde, {0xa5, 0xa1, 0x60, 0xf8, 0x2a, 0x20, 0xae, 0xf7}};

// Takes the pointer by reference and nulls it, so a null pointer or a second call does nothing.
template <class T>
void ReleaseInterface(T*& object) {
  if (object) object->Release();
  object = nullptr;
}

// COM for the length of a picker; uninitialised only when this call started it.
class LShellPickerCom {
 public:
  // S_FALSE, given when the thread already has COM in this mode, also counts as a success and
  // needs its own CoUninitialize. A thread in another apartment mode gives a failure, and then the
  // destructor must leave COM alone.
  LShellPickerCom() : started_(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {}
  ~LShellPickerCom() {
    if (started_) CoUninitialize();
  }

 private:
  bool started_;
};

// The shell's object of a parsing name; null when the name does not parse.
PIDLIST_ABSOLUTE ParseShellPath(const wchar_t* path) {
  PIDLIST_ABSOLUTE pidl = nullptr;
  // An empty path is refused before the shell sees it. A list that is returned belongs to the
  // caller, who frees it with CoTaskMemFree.
  if (!path || !path[0] || FAILED(SHParseDisplayName(path, nullptr, &pidl, 0, nullptr))) return nullptr;
  return pidl;
}

// A path that does not parse is no error: the dialog then opens wherever it would have opened by
// itself.
void SetStartFolder(IFileDialog* dialog, const wchar_t* path) {
  PIDLIST_ABSOLUTE pidl = ParseShellPath(path);
  if (!pidl) return;
  IShellItem* folder = nullptr;
  if (SUCCEEDED(SHCreateShellItem(nullptr, nullptr, pidl, &folder))) {
    dialog->SetFolder(folder);
    // The dialog takes its own reference to the folder, so the one made here can go at once.
    folder->Release();
  }
  CoTaskMemFree(pidl);
}

// The in-folder parsing name of an item of the folder; empty when none.
void GetShellItemName(IShellFolder* folder, PCUITEMID_CHILD pidl, wchar_t* name /*260*/) {
  // Emptied first, so that each failure below leaves a terminated string for the caller.
  name[0] = 0;
  STRRET text = {};
  if (FAILED(folder->GetDisplayNameOf(pidl, SHGDN_FORPARSING | SHGDN_INFOLDER, &text))) return;
  if (FAILED(StrRetToBufW(&text, pidl, name, 260))) name[0] = 0;
}

// The file-system path of the item (260 units); false when it has none.
bool ShellItemPath(IShellItem* item, wchar_t* path) {
  path[0] = 0;
  wchar_t* found = nullptr;
  if (!item || FAILED(item->GetDisplayName(SIGDN_FILESYSPATH, &found)) || !found) return false;
  // The terminator needs the last unit: a path of 259 units fits, one of 260 is refused. wcsnlen
  // stops at 260, so a very long path is not walked to its end.
  const bool fits = wcsnlen(found, 260) < 260;  // a shortened path names another file
  if (fits) CopyStringBoundedW260(found, path);
  CoTaskMemFree(found);
  return fits && path[0];
}

// --- The folder picker's events ---

class LFolderPickEvents final : public IFileDialogEvents, public IFileDialogControlEvents {
 public:
  // The options are copied into the object, so the events do not depend on the caller's structure.
  explicit LFolderPickEvents(const LFolderPickOptions& options) : options_(options) {}

  // Both bases derive from IUnknown, so a plain cast would be ambiguous. IUnknown is given through
  // the IFileDialogEvents base each time, because COM compares IUnknown pointers to tell whether
  // two interfaces belong to one object.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    if (!object) return E_POINTER;
    if (iid == __uuidof(IUnknown) || iid == __uuidof(IFileDialogEvents)) {
      *object = static_cast<IFileDialogEvents*>(this);
    } else if (iid == __uuidof(IFileDialogControlEvents)) {
      *object = static_cast<IFileDialogControlEvents*>(this);
    } else {
      *object = nullptr;
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(InterlockedIncrement(&references_)); }
  ULONG STDMETHODCALLTYPE Release() override {
    const LONG left = InterlockedDecrement(&references_);
    // The count is kept in a local, since no member may be read after the delete.
    if (!left) delete this;
    return static_cast<ULONG>(left);
  }

  // Runs at each change of folder and sets the dialog to match it: in a folder that is not allowed
  // the OK button is hidden and the "cannot select" text appears, and in an allowed one the
  // reverse. A folder without a file-system path, or one whose drive type is not in the options,
  // is not allowed.
  HRESULT STDMETHODCALLTYPE OnFolderChange(IFileDialog* dialog) override {
    IShellItem* folder = nullptr;
    wchar_t path[260] = {};
    bool allowed = false;
    if (SUCCEEDED(dialog->GetFolder(&folder)) && folder) {
      allowed = ShellItemPath(folder, path) && FolderPickAllows(path, options_.driveTypes);
      folder->Release();
    }
    IOleWindow* window = nullptr;
    // IFileDialog has no call to hide the OK button, so it is reached as a child control of the
    // dialog's own window. Where there is no such window or control, this step is skipped.
    if (SUCCEEDED(dialog->QueryInterface(__uuidof(IOleWindow), reinterpret_cast<void**>(&window)))) {
      HWND frame = nullptr;
      if (SUCCEEDED(window->GetWindow(&frame)) && frame) {
        if (HWND ok = GetDlgItem(frame, IDOK)) ShowWindow(ok, allowed ? SW_SHOW : SW_HIDE);
      }
      window->Release();
    }
    IFileDialogCustomize* customize = nullptr;
    if (SUCCEEDED(dialog->QueryInterface(__uuidof(IFileDialogCustomize), reinterpret_cast<void**>(&customize)))) {
      // The text was added by PickFolderItemDialog under the same id before the dialog was shown;
      // here just its state is switched.
      customize->SetControlState(kCannotSelectLocationId, allowed ? CDCS_INACTIVE : CDCS_ENABLEDVISIBLE);
      customize->Release();
    }
    done_ = true;
    return S_OK;
  }
  // The remaining events are not handled, and E_NOTIMPL leaves the dialog to its own behaviour.
  HRESULT STDMETHODCALLTYPE OnFileOk(IFileDialog*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE OnFolderChanging(IFileDialog*, IShellItem*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE OnSelectionChange(IFileDialog*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE OnShareViolation(IFileDialog*, IShellItem*, FDE_SHAREVIOLATION_RESPONSE*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE OnTypeChange(IFileDialog*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE OnOverwrite(IFileDialog*, IShellItem*, FDE_OVERWRITE_RESPONSE*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE OnItemSelected(IFileDialogCustomize*, DWORD, DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE OnButtonClicked(IFileDialogCustomize*, DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE OnCheckButtonToggled(IFileDialogCustomize*, DWORD, BOOL) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE OnControlActivating(IFileDialogCustomize*, DWORD) override { return E_NOTIMPL; }

 private:
  // Private, so that the object can live on the heap alone and end through Release.
  virtual ~LFolderPickEvents() = default;
  // Starts at one: the reference of whoever made the object, which PickFolderItemDialog drops
  // after the dialog closes.
  volatile LONG references_ = 1;
  LFolderPickOptions options_;
  bool done_ = false;
};

}  // namespace

// Tells whether a path lies on a permitted kind of drive. The mask has one bit for each
// GetDriveTypeW value: DRIVE_FIXED is 3, so fixed drives are allowed when bit 3, that is 8, is set
// in driveTypes.
bool FolderPickAllows(const wchar_t* fileSystemPath, uint32_t driveTypes) {
  if (!fileSystemPath || !fileSystemPath[0]) return false;
  wchar_t root[260] = {};
  // The volume's root is asked for rather than cutting the path after its drive letter, so volumes
  // mounted in folders and network shares get their own type.
  if (!GetVolumePathNameW(fileSystemPath, root, 260)) return false;
  const UINT type = GetDriveTypeW(root);
  // The range check comes first, because shifting a 32-bit value by 32 or more is undefined.
  return type < 32 && (driveTypes & (1u << type)) != 0;
}

// The path serves both ways: on entry it names the start folder, or is empty, and on L_PICK_CHOSEN
// it holds the chosen folder. On a cancel or a failure it keeps what it had. It must have room for
// 260 units.
int PickFolderItemDialog(HWND parent, wchar_t* path, const wchar_t* title, const wchar_t* okLabel,
                         const LFolderPickOptions& options) {
  if (!path) return L_PICK_FAILED;
  LShellPickerCom com;
  IFileOpenDialog* dialog = nullptr;
  if (FAILED(CoCreateInstance(kFileOpenDialogClsid, nullptr, CLSCTX_INPROC_SERVER, __uuidof(IFileOpenDialog),
                              reinterpret_cast<void**>(&dialog)))) {
    return L_PICK_FAILED;
  }
  // The options first: switching to folders may put the dialog's own title
  // and OK label back.
  FILEOPENDIALOGOPTIONS flags = 0;
  // The dialog's present options are read and added to, so its defaults stay in force.
  dialog->GetOptions(&flags);
  flags |= FOS_PICKFOLDERS;
  if (options.flags & BIF_RETURNONLYFSDIRS) flags |= FOS_FORCEFILESYSTEM;
  dialog->SetOptions(flags);
  if (title) dialog->SetTitle(title);
  if (okLabel) dialog->SetOkButtonLabel(okLabel);
  if (path[0]) SetStartFolder(dialog, path);
  IFileDialogCustomize* customize = nullptr;
  if (SUCCEEDED(dialog->QueryInterface(__uuidof(IFileDialogCustomize), reinterpret_cast<void**>(&customize)))) {
    customize->AddText(kCannotSelectLocationId, kCannotSelectLocation);
    customize->Release();
  }
  // The events object is a help, not a need: if it cannot be made or connected, the dialog is
  // still shown, without the check on folder changes.
  LFolderPickEvents* events = new (std::nothrow) LFolderPickEvents(options);
  DWORD cookie = 0;
  const bool advised = events && SUCCEEDED(dialog->Advise(events, &cookie));
  const HRESULT shown = dialog->Show(parent);
  if (advised) dialog->Unadvise(cookie);
  // Advise took a reference of its own and Unadvise gave it back, so this release of the first
  // reference normally destroys the object.
  ReleaseInterface(events);

  int outcome = L_PICK_FAILED;
  // A cancel reaches us as a failed HRESULT, so it must be picked out before the general test for
  // success.
  if (shown == HRESULT_FROM_WIN32(ERROR_CANCELLED)) {
    outcome = L_PICK_CANCELLED;
  } else if (SUCCEEDED(shown)) {
    IShellItem* chosen = nullptr;
    wchar_t chosenPath[260];
    // A chosen item without a file-system path of fitting length leaves the outcome at
    // L_PICK_FAILED.
    if (SUCCEEDED(dialog->GetResult(&chosen)) && ShellItemPath(chosen, chosenPath)) {
      CopyStringBoundedW260(chosenPath, path);
      outcome = L_PICK_CHOSEN;
    }
    ReleaseInterface(chosen);
  }
  dialog->Release();
  return outcome;
}

// --- Filter texts ---

int ParseFilterSpecs(const wchar_t* filter, COMDLG_FILTERSPEC** specs) {
  // Frees the earlier array first, so *specs must be null or the result of an earlier call. When 0
  // is returned it is null.
  FreeFilterSpecs(specs);
  if (!filter) return 0;
  int pairs = 0;
  // First pass, counting. "Text\0*.txt\0All\0*.*\0\0" gives 2: each round steps over a name and
  // its pattern. A name followed by no pattern ends the list and is not counted.
  for (const wchar_t* at = filter; at[0]; at += wcslen(at) + 1) {
    const wchar_t* pattern = at + wcslen(at) + 1;
    if (!pattern[0]) break;
    pairs++;
    at = pattern;
  }
  if (!pairs) return 0;
  COMDLG_FILTERSPEC* made = static_cast<COMDLG_FILTERSPEC*>(calloc(pairs, sizeof(COMDLG_FILTERSPEC)));
  if (!made) return 0;
  int n = 0;
  for (const wchar_t* at = filter; at[0] && n < pairs; at += wcslen(at) + 1) {
    const wchar_t* pattern = at + wcslen(at) + 1;
    // Both pointers lead into the filter text itself, so that text must stay unchanged for as long
    // as the array is used.
    made[n].pszName = at;
    made[n].pszSpec = pattern;
    n++;
    at = pattern;
  }
  *specs = made;
  return pairs;
}

void FreeFilterSpecs(COMDLG_FILTERSPEC** specs) {
  if (!specs) return;
  // The array alone is freed, as its strings belong to the filter text.
  free(*specs);
  *specs = nullptr;
}

// --- Import names ---

void SanitizeImportName(const wchar_t* name, wchar_t* safe) {
  // Well below the 260 units of the buffers, which leaves room for the "_" added below and for a
  // number such as " (12)" added by CreateUniqueImportFile.
  constexpr int kMaxName = 200;
  int n = 0;
  for (const wchar_t* at = name ? name : L""; *at && n < kMaxName; at++) {
    const wchar_t c = *at;
    // Separators, wildcards, the colon and control characters each become "_", so "a/b?.txt. "
    // turns into "a_b_.txt" once the dot and space at its end are cut. With no separator left, the
    // name cannot lead into another folder.
    safe[n++] = (c < 32 || wcschr(L"\\/:*?\"<>|", c)) ? L'_' : c;
  }
  while (n > 0 && (safe[n - 1] == L'.' || safe[n - 1] == L' ')) n--;
  safe[n] = 0;
  // Reached for a null or empty name and for one made of dots and spaces, such as "..", which
  // would otherwise mean the parent folder.
  if (!n) {
    CopyStringBoundedW260(L"Imported file", safe);
    return;
  }
  // Leading dots and spaces keep no name from meaning a parent folder, and
  // device names open devices, not files.
  wchar_t stem[260];
  CopyStringBoundedW260(safe, stem);
  // Windows takes a device name with an extension for the device too, so the part before the first
  // dot is tested: for "CON.txt" that is "CON", and the result is "_CON.txt".
  wchar_t* dot = wcschr(stem, L'.');
  if (dot) *dot = 0;
  int end = static_cast<int>(wcslen(stem));
  while (end > 0 && stem[end - 1] == L' ') stem[--end] = 0;
  if (IsReservedDeviceName(stem)) {
    // Moves n units and the terminator up by one. The areas overlap, hence memmove; at most 202
    // units are in use afterwards.
    memmove(safe + 1, safe, (n + 1) * sizeof(wchar_t));
    safe[0] = L'_';
  }
}

// Creates a new file under the wanted name or, when it is taken, under a numbered one, and returns
// the open handle with its path. The caller closes the handle. On failure the path is empty.
HANDLE CreateUniqueImportFile(const wchar_t* folder, const wchar_t* name, wchar_t* path) {
  path[0] = 0;
  if (!folder || !folder[0] || !name || !name[0]) return INVALID_HANDLE_VALUE;
  wchar_t stem[260], extension[260] = {};
  CopyStringBoundedW260(name, stem);
  // A dot at the very start is not an extension: ".profile" is numbered as ".profile (2)", while
  // "photo.jpg" becomes "photo (2).jpg".
  if (wchar_t* dot = wcsrchr(stem, L'.'); dot && dot != stem) {
    CopyStringBoundedW260(dot, extension);
    *dot = 0;
  }
  for (int attempt = 1; attempt <= 1000; attempt++) {
    wchar_t candidate[260];
    if (attempt == 1)
      CopyStringBoundedW260(name, candidate);
    else
      FormatTextW260(candidate, L"%s (%d)%s", stem, attempt, extension);
    wchar_t joined[MAX_PATH + 8];
    // A path too long for MAX_PATH ends the search at once, as it would not fit the caller's
    // buffer.
    if (FormatStringW(MAX_PATH + 8, joined, L"%s\\%s", folder, candidate) >= MAX_PATH) return INVALID_HANDLE_VALUE;
    // CREATE_NEW tests and creates in one step, so two imports running at once cannot get the same
    // file. Sharing is refused until the handle is closed.
    HANDLE file = CreateFileW(joined, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
      CopyStringBoundedW260(joined, path);
      return file;
    }
    const DWORD error = GetLastError();
    // Another number helps only against a name already in use. Errors such as a missing folder or
    // denied access would come back on each try.
    if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) return INVALID_HANDLE_VALUE;
  }
  return INVALID_HANDLE_VALUE;
}

// --- The import ---

LShellImportJob::LShellImportJob(IShellItem* const* items, int count, LStringArray* paths, const wchar_t* tempFolder)
    : paths_(paths) {
  tempFolder_[0] = 0;
  if (tempFolder)
    CopyStringBoundedW260(tempFolder, tempFolder_);
  else
    GetLongTempFolder(tempFolder_);
  // Separators at the end are cut, as the file path is joined with one: "C:\Temp\" becomes
  // "C:\Temp". The limit of 3 keeps a drive root such as "C:\" whole.
  size_t length = wcslen(tempFolder_);
  while (length > 3 && (tempFolder_[length - 1] == L'\\' || tempFolder_[length - 1] == L'/')) tempFolder_[--length] = 0;
  if (count > 0 && items) {
    items_ = static_cast<IShellItem**>(calloc(count, sizeof(IShellItem*)));
    if (items_) {
      // Set only once the array exists, so a failed allocation does not send the loops into a null
      // array.
      count_ = count;
      for (int i = 0; i < count; i++) {
        items_[i] = items[i];
        if (items_[i]) items_[i]->AddRef();
      }
    }
  }
}

LShellImportJob::~LShellImportJob() {
  for (int i = 0; i < count_; i++) ReleaseInterface(items_[i]);
  free(items_);
}

namespace {

// True for items that have contents but no file of their own, such as pictures on a connected
// device. S_FALSE, given when just some of the asked attributes are set, passes the FAILED test as
// it should.
bool IsStreamItem(IShellItem* item) {
  SFGAOF attributes = 0;
  if (!item || FAILED(item->GetAttributes(SFGAO_FILESYSTEM | SFGAO_STREAM, &attributes))) return false;
  return !(attributes & SFGAO_FILESYSTEM) && (attributes & SFGAO_STREAM);
}

IStream* BindItemStream(IShellItem* item) {
  IStream* stream = nullptr;
  if (FAILED(item->BindToHandler(nullptr, kBindStream, __uuidof(IStream), reinterpret_cast<void**>(&stream))))
    return nullptr;
  return stream;
}

}  // namespace

// Sums the sizes of the stream items once and keeps the result; a negative total means not yet
// counted. Items that cannot be opened or do not tell their size add nothing.
int64_t LShellImportJob::StreamBytes() {
  if (totalBytes_ >= 0) return totalBytes_;
  totalBytes_ = 0;
  for (int i = 0; i < count_; i++) {
    if (!IsStreamItem(items_[i])) continue;
    IStream* stream = BindItemStream(items_[i]);
    if (!stream) continue;
    STATSTG stat = {};
    if (SUCCEEDED(stream->Stat(&stat, STATFLAG_NONAME))) totalBytes_ += static_cast<int64_t>(stat.cbSize.QuadPart);
    stream->Release();
  }
  return totalBytes_;
}

// Handles the items in order and adds a path for each one that works. An item that fails is passed
// over, so L_DONE does not mean that all were imported; a cancel ends the run, with the paths
// added so far still in the list.
int LShellImportJob::Run(LCancelCheck& check) {
  // Makes sure the total is there before CopyStream divides by it; after an earlier call this
  // costs nothing.
  StreamBytes();
  for (int i = 0; i < count_; i++) {
    if (check.IsCancelled()) return L_CANCELLED;
    IShellItem* item = items_[i];
    SFGAOF attributes = 0;
    if (!item || FAILED(item->GetAttributes(SFGAO_FILESYSTEM | SFGAO_STREAM, &attributes))) continue;
    if (attributes & SFGAO_FILESYSTEM) {
      wchar_t path[260];
      if (ShellItemPath(item, path)) paths_->Add(path);
    } else if (attributes & SFGAO_STREAM) {
      // The temporary folder is made when the first stream item needs it, so picks of ordinary
      // files leave nothing behind.
      if (!IsFolder(tempFolder_) && !CreateFolderTree(tempFolder_)) continue;
      // CopyStream gives false for a failure and for a cancel alike, so the check is asked which
      // one it was.
      if (!CopyStream(check, item) && check.IsCancelled()) return L_CANCELLED;
    }
  }
  return L_DONE;
}

// Copies one stream item into a new file in the temporary folder. The path is added after the copy
// is complete and the file closed; otherwise the partial file is deleted and false returned.
bool LShellImportJob::CopyStream(LCancelCheck& check, IShellItem* item) {
  IStream* stream = BindItemStream(item);
  if (!stream) return false;
  STATSTG stat = {};
  wchar_t name[260];
  if (SUCCEEDED(stream->Stat(&stat, STATFLAG_DEFAULT))) {
    SanitizeImportName(stat.pwcsName, name);
    // Stat allocates the name with the COM allocator and leaves freeing it to the caller.
    CoTaskMemFree(stat.pwcsName);
  } else {
    SanitizeImportName(nullptr, name);
  }
  wchar_t path[260];
  HANDLE file = CreateUniqueImportFile(tempFolder_, name, path);
  if (file == INVALID_HANDLE_VALUE) {
    FormatTextW260(error_, L"%s (%i)", name, static_cast<int>(HRESULT_FROM_WIN32(GetLastError())));
    stream->Release();
    return false;
  }
  SetTextFormat(check, 0, L"Importing: %s", name);

  HRESULT failure = S_OK;
  int pending = 0;
  uint8_t block[kImportBlockSize];
  for (;;) {
    ULONG got = 0;
    const HRESULT read = stream->Read(block, kImportBlockSize, &got);
    // The wait is 20 ms a time, and the limit counts tries in a row, since a read that gets
    // through sets it back to zero. A slow device that keeps sending is therefore not given up.
    if (read == E_PENDING) {
      // A device still fetching: wait a little, but not for ever.
      if (++pending > kImportPendingRetries) {
        failure = E_PENDING;
        break;
      }
      if (check.Wait(20) == L_WAIT_CANCELLED) {
        failure = E_ABORT;
        break;
      }
      continue;
    }
    pending = 0;
    if (FAILED(read)) {
      failure = read;
      break;
    }
    // Keeps a stream that reports more than was asked for from making WriteFile read past the
    // block.
    if (got > kImportBlockSize) got = kImportBlockSize;
    DWORD written = 0;
    if (got && (!WriteFile(file, block, got, &written, nullptr) || written != got)) {
      failure = HRESULT_FROM_WIN32(GetLastError());
      // A short write may leave no error code, and HRESULT_FROM_WIN32(0) is S_OK, which would pass
      // for a complete copy.
      if (SUCCEEDED(failure)) failure = E_FAIL;
      break;
    }
    copiedBytes_ += got;
    // The share covers all stream items together: 512 of 2048 bytes give 0.25. A total of zero is
    // passed over to avoid the division.
    if (totalBytes_ > 0) check.SetProgress(static_cast<double>(copiedBytes_) / static_cast<double>(totalBytes_));
    // The end shows either as no bytes or as S_FALSE with a last short block, which has been
    // written above by now.
    if (!got || read == S_FALSE) break;
    if (check.IsCancelled()) {
      failure = E_ABORT;
      break;
    }
  }
  // The file was opened without sharing, so it must be closed before DeleteFileW can remove it or
  // a user of the path can open it.
  CloseHandle(file);
  stream->Release();
  if (failure != S_OK) {
    // A partial copy is not the file: it goes, and its path is not given out.
    DeleteFileW(path);
    // A cancel is the user's wish and leaves no error text. A later failure overwrites the text of
    // an earlier one.
    if (failure != E_ABORT) FormatTextW260(error_, L"%s (%i)", name, static_cast<int>(failure));
    return false;
  }
  paths_->Add(path);
  return true;
}

// --- The file picker ---

int ImportPickedItems(HWND parent, IShellItem* const* items, int count, LStringArray* paths,
                      const wchar_t* tempFolder) {
  LShellImportJob job(items, count, paths, tempFolder);
  int outcome;
  // With no stream bytes to copy, the job runs directly on this thread with a check that does not
  // cancel, and no progress window appears.
  if (job.StreamBytes() > 0) {
    outcome = RunTaskWithProgress(parent, kImportingFilesTitle, job);
  } else {
    LNeverCancel never;
    outcome = job.Run(never);
  }
  if (job.Error()[0]) LogFormat(L"Importing picked items: %s", 0, job.Error());
  return outcome;
}

// Shows the file dialog and imports what was picked. The folder, if given, is the start folder on
// entry and receives the first pick's parent folder; it stays unchanged when that pick has no
// file-system path.
bool PickFilesItemDialog(HWND parent, LStringArray* paths, const wchar_t* title, wchar_t* folder,
                         const COMDLG_FILTERSPEC* specs, int specCount, const wchar_t* defaultExtension,
                         bool multiSelect) {
  if (!paths) return false;
  LShellPickerCom com;
  IFileOpenDialog* dialog = nullptr;
  if (FAILED(CoCreateInstance(kFileOpenDialogClsid, nullptr, CLSCTX_INPROC_SERVER, __uuidof(IFileOpenDialog),
                              reinterpret_cast<void**>(&dialog)))) {
    return false;
  }
  if (title) dialog->SetTitle(title);
  if (defaultExtension) dialog->SetDefaultExtension(defaultExtension);
  if (folder && folder[0]) SetStartFolder(dialog, folder);
  FILEOPENDIALOGOPTIONS flags = 0;
  dialog->GetOptions(&flags);
  flags |= FOS_FILEMUSTEXIST | FOS_PATHMUSTEXIST;
  if (multiSelect) flags |= FOS_ALLOWMULTISELECT;
  dialog->SetOptions(flags);
  if (specs && specCount > 0) dialog->SetFileTypes(static_cast<UINT>(specCount), specs);

  bool answer = false;
  IShellItemArray* results = nullptr;
  // A cancel and a failure of the dialog are not told apart here: both give false.
  if (SUCCEEDED(dialog->Show(parent)) && SUCCEEDED(dialog->GetResults(&results)) && results) {
    DWORD count = 0;
    results->GetCount(&count);
    IShellItem** items = count ? static_cast<IShellItem**>(calloc(count, sizeof(IShellItem*))) : nullptr;
    if (items) {
      for (DWORD i = 0; i < count; i++) {
        ReleaseInterface(items[i]);
        // An item that cannot be fetched leaves a null in its place, which the import job passes
        // over.
        if (FAILED(results->GetItemAt(i, &items[i]))) items[i] = nullptr;
      }
      wchar_t first[260];
      if (folder && ShellItemPath(items[0], first)) GetParentFolder(folder, first);
      answer = ImportPickedItems(parent, items, static_cast<int>(count), paths, nullptr) == L_DONE && paths->count > 0;
      // The job held references of its own and has released them by now; these are the ones from
      // GetItemAt.
      for (DWORD i = 0; i < count; i++) ReleaseInterface(items[i]);
      free(items);
    }
  }
  ReleaseInterface(results);
  dialog->Release();
  return answer;
}

// Adds the paths of the items that have one and skips the rest without copying streams. Returns
// true if at least one was added. A cancel gives false, though paths added before it stay in the
// list; the check itself may be null.
bool CollectSelectedItemPaths(IShellItemArray* items, LCancelCheck* cancel, LStringArray* paths) {
  if (!items || !paths) return false;
  DWORD count = 0;
  if (FAILED(items->GetCount(&count))) return false;
  bool any = false;
  for (DWORD i = 0; i < count; i++) {
    if (cancel && cancel->IsCancelled()) return false;
    IShellItem* item = nullptr;
    if (FAILED(items->GetItemAt(i, &item)) || !item) continue;
    wchar_t path[260];
    if (ShellItemPath(item, path) && paths->Add(path)) any = true;
    item->Release();
  }
  return any;
}

// --- The folder copy ---

namespace {

// Copies from the source's present position to its end, replacing an existing file, and deletes
// the target again if a step fails.
bool CopyStreamToFile(IStream* source, const wchar_t* path) {
  IStream* target = nullptr;
  if (FAILED(SHCreateStreamOnFileEx(path, STGM_CREATE | STGM_WRITE | STGM_SHARE_EXCLUSIVE, FILE_ATTRIBUTE_NORMAL, TRUE,
                                    nullptr, &target))) {
    return false;
  }
  bool copied = true;
  for (;;) {
    ULARGE_INTEGER step, read = {}, written = {};
    step.QuadPart = 4096;
    if (FAILED(source->CopyTo(target, step, &read, &written)) || written.QuadPart != read.QuadPart) {
      copied = false;
      break;
    }
    // A step that reads less than was asked marks the end: 10000 bytes go as 4096, 4096 and 1808.
    // For exactly 8192 bytes a third step reads nothing and ends the loop.
    if (read.QuadPart < step.QuadPart) break;
  }
  if (copied && FAILED(target->Commit(STGC_DEFAULT))) copied = false;
  // The target is open exclusively, so it must be released before the file can be deleted.
  target->Release();
  if (!copied) DeleteFileW(path);
  return copied;
}

// Copies the folder's children into an existing target folder and calls itself for subfolders. The
// first failure stops the whole copy, and what was copied before it stays on disk.
bool CopyShellFolderItems(IShellFolder* source, const wchar_t* target, int depth) {
  // Bounds the recursion for folders that lead back into themselves; the starting folder has depth
  // 0.
  if (depth > 64) return false;
  IEnumIDList* list = nullptr;
  const SHCONTF what = SHCONTF_FOLDERS | SHCONTF_NONFOLDERS | SHCONTF_INCLUDEHIDDEN | SHCONTF_STORAGE;
  const HRESULT enumerated = source->EnumObjects(nullptr, what, &list);
  if (enumerated == S_FALSE) return true;  // an empty folder
  if (FAILED(enumerated) || !list) return false;
  bool ok = true;
  PITEMID_CHILD child = nullptr;
  while (ok && list->Next(1, &child, nullptr) == S_OK) {
    wchar_t name[260], safe[260], path[MAX_PATH + 8];
    GetShellItemName(source, child, name);
    // The in-folder name may be a whole path for some folders: its last part.
    const wchar_t* last = name;
    for (const wchar_t* at = name; *at; at++)
      if (*at == L'\\' || *at == L'/') last = at + 1;
    SanitizeImportName(last, safe);
    // On entry the attributes to ask for, on return the ones the item has.
    SFGAOF attributes = SFGAO_FOLDER | SFGAO_STREAM | SFGAO_FILESYSTEM;
    PCUITEMID_CHILD children[1] = {child};
    if (FAILED(source->GetAttributesOf(1, children, &attributes)) ||
        FormatStringW(MAX_PATH + 8, path, L"%s\\%s", target, safe) >= MAX_PATH) {
      ok = false;
    } else if ((attributes & SFGAO_FOLDER) && !(attributes & SFGAO_STREAM)) {
      IShellFolder* sub = nullptr;
      // A folder that is already there is used as it is, so a copy merges into it. If a step
      // fails, sub may still be null, which ReleaseInterface accepts.
      ok = (CreateDirectoryW(path, nullptr) || GetLastError() == ERROR_ALREADY_EXISTS) &&
           SUCCEEDED(source->BindToObject(child, nullptr, __uuidof(IShellFolder), reinterpret_cast<void**>(&sub))) &&
           CopyShellFolderItems(sub, path, depth + 1);
      ReleaseInterface(sub);
    } else {
      IStream* stream = nullptr;
      // Three sources are tried in turn: the item's stream as an object, then as storage, and for
      // file-system items the file itself.
      if (FAILED(source->BindToObject(child, nullptr, __uuidof(IStream), reinterpret_cast<void**>(&stream))) &&
          FAILED(source->BindToStorage(child, nullptr, __uuidof(IStream), reinterpret_cast<void**>(&stream)))) {
        stream = nullptr;
        // A file-system item is read from its file.
        STRRET text = {};
        wchar_t full[260];
        if ((attributes & SFGAO_FILESYSTEM) && SUCCEEDED(source->GetDisplayNameOf(child, SHGDN_FORPARSING, &text)) &&
            SUCCEEDED(StrRetToBufW(&text, child, full, 260))) {
          SHCreateStreamOnFileEx(full, STGM_READ | STGM_SHARE_DENY_WRITE, 0, FALSE, nullptr, &stream);
        }
      }
      ok = stream && CopyStreamToFile(stream, path);
      ReleaseInterface(stream);
    }
    // Each child list comes from the enumerator and is ours to free, after a failure as well.
    CoTaskMemFree(child);
  }
  list->Release();
  return ok;
}

}  // namespace

// Copies a shell folder, named by its parsing name, into a subfolder of the target that bears its
// name: "C:\Data\Photos" copied to "D:\Out" goes to "D:\Out\Photos".
bool CopyShellFolderToFolder(const wchar_t* targetFolder, const wchar_t* sourceShellPath) {
  if (!targetFolder || !targetFolder[0] || !sourceShellPath || !sourceShellPath[0]) return false;
  LShellPickerCom com;
  IShellFolder* desktop = nullptr;
  if (FAILED(SHGetDesktopFolder(&desktop))) return false;
  bool ok = false;
  PIDLIST_RELATIVE pidl = nullptr;
  wchar_t parse[MAX_PATH];
  // ParseDisplayName takes a writable string, so it works on a copy.
  CopyStringBoundedW(sourceShellPath, parse, MAX_PATH);
  if (SUCCEEDED(desktop->ParseDisplayName(nullptr, nullptr, parse, nullptr, &pidl, nullptr)) && pidl) {
    IShellFolder* source = nullptr;
    wchar_t name[260] = {}, safe[260], folder[MAX_PATH + 8];
    STRRET text = {};
    if (SUCCEEDED(desktop->GetDisplayNameOf(pidl, SHGDN_FORPARSING, &text))) {
      wchar_t full[260];
      if (SUCCEEDED(StrRetToBufW(&text, pidl, full, 260))) GetFileNameOfPath(name, full);
    }
    // If no name could be read it is still empty here, and the folder gets the fallback name of
    // SanitizeImportName.
    SanitizeImportName(name, safe);
    if (FormatStringW(MAX_PATH + 8, folder, L"%s\\%s", targetFolder, safe) < MAX_PATH &&
        (CreateDirectoryW(folder, nullptr) || GetLastError() == ERROR_ALREADY_EXISTS) &&
        SUCCEEDED(desktop->BindToObject(pidl, nullptr, __uuidof(IShellFolder), reinterpret_cast<void**>(&source)))) {
      ok = CopyShellFolderItems(source, folder, 0);
    }
    ReleaseInterface(source);
    CoTaskMemFree(pidl);
  }
  desktop->Release();
  return ok;
}
