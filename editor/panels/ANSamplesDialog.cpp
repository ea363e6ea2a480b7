/*
 * Runs the sample picker from manifest to opened choice. On start-up the dialog refreshes a
 * manifest on disk, parses it into a linked list and fills a list view with one thumbnail per
 * entry, so that list position, image index and item index agree. A click then goes through a
 * posted command to the loader, which reads or fetches the project, turns its media paths towards
 * the local resources folder and fetches what is missing. Downloads share one result code, 0 done,
 * 1 cancelled, otherwise failed, which decides whether the dialog ends, stays open or shows a
 * message.
 */
#include "panels/ANSamplesDialog.h"

#include <commctrl.h>
#include <shlobj.h>

#include <algorithm>
#include <cwchar>
#include <new>
#include <string>
#include <vector>

#include "gen/LCancelCheck.h"
#include "gen/LFile.h"
#include "gen/LLog.h"
#include "gen/LPath.h"
#include "gen/LSettings.h"
#include "gen/LString.h"
#include "image/LImage.h"
#include "image/LImageFile.h"
#include "model/ANObject.h"
#include "model/ANProject.h"
#include "model/ANProjectFile.h"
#include "net/LHttpClient.h"
#include "ui/controls/LDialogControls.h"
#include "ui/draw/LBitmap.h"
#include "ui/window/LMessageBoxes.h"

namespace {

constexpr const wchar_t* kDefaultServer = L"https://components.qorvel.example/components/kvtemplates/";
// Empty means that the Documents folder is used. At most 259 characters are ever written, so the
// last element stays zero and ends the text.
wchar_t g_testFolder[260] = {};

// dst must have room for 260 characters; longer text is cut to 259 so that the terminator fits.
void CopyBounded(wchar_t* dst, const std::wstring& src) {
  const size_t n = std::min<size_t>(src.size(), 259);
  wmemcpy(dst, src.data(), n);
  dst[n] = 0;
}

// A carriage return is dropped at the end only: lines are split at the line feed, so a CRLF file
// leaves one there.
std::wstring Trimmed(const std::wstring& text) {
  size_t a = 0, b = text.size();
  while (a < b && (text[a] == L' ' || text[a] == L'\t')) ++a;
  while (b > a && (text[b - 1] == L' ' || text[b - 1] == L'\t' || text[b - 1] == L'\r')) --b;
  return text.substr(a, b - a);
}

// The fields of one line: commas split, double quotes group ("" is a quote).
std::vector<std::wstring> SplitFields(const std::wstring& line) {
  std::vector<std::wstring> fields;
  std::wstring field;
  // quoted is true between the quotes; wasQuoted stays true until the next comma and keeps the
  // finished field from being trimmed. For example, the line " A ",b gives the fields " A " with
  // its blanks and "b".
  bool quoted = false, wasQuoted = false;
  for (size_t i = 0; i < line.size(); ++i) {
    const wchar_t c = line[i];
    if (quoted) {
      // The doubled quote has to be tested before the closing one, or the first of the pair would
      // end the field. "a""b" becomes a"b.
      if (c == L'"' && i + 1 < line.size() && line[i + 1] == L'"') {
        field += L'"';
        ++i;
      } else if (c == L'"') {
        quoted = false;
      } else {
        field += c;
      }
    } else if (c == L'"' && Trimmed(field).empty()) {
      // A quote opens a quoted field only when nothing but blanks came before it, and those blanks
      // are discarded. In 5" disc the quote is an ordinary character.
      field.clear();
      quoted = wasQuoted = true;
    } else if (c == L',') {
      fields.push_back(wasQuoted ? field : Trimmed(field));
      field.clear();
      wasQuoted = false;
    } else if (!(wasQuoted && (c == L' ' || c == L'\t' || c == L'\r'))) {
      field += c;
    }
  }
  // The last field has no comma after it, so it is added here; even an empty line therefore yields
  // one field.
  fields.push_back(wasQuoted ? field : Trimmed(field));
  return fields;
}

// A name that stays inside its folder and that a file may carry.
bool IsPlainFileName(const std::wstring& name) {
  // The name is joined to local folders and to the server address, so separators, colons and ".."
  // are refused wherever they stand, even in a name such as "a..b".
  if (name.empty() || name.find_first_of(L"\\/:*?\"<>|") != std::wstring::npos || name.find(L"..") != std::wstring::npos)
    return false;
  for (wchar_t c : name)
    if (c < 32) return false;
  return true;
}

// Tabs are let through in titles, while IsPlainFileName refuses them in file names.
bool HasControlCharacter(const std::wstring& text) {
  for (wchar_t c : text)
    if (c < 32 && c != L'\t') return true;
  return false;
}

// The server's address of a file: the folder, then the name's UTF-8 form
// with every byte outside the unreserved set percent-encoded.
std::wstring ServerAddress(const wchar_t* subfolder, const wchar_t* name) {
  wchar_t server[600];
  GetSamplesServer(server, 600);
  std::wstring address = server;
  address += subfolder;
  char utf8[1100];
  // The count n includes the terminating zero, hence the loop's i + 1 < n. A failed conversion
  // gives 0 and adds nothing to the address.
  const int n = WideCharToMultiByte(CP_UTF8, 0, name, -1, utf8, sizeof utf8, nullptr, nullptr);
  for (int i = 0; i + 1 < n; ++i) {
    // Without the unsigned type, bytes from 0x80 up would be negative and would not format as two
    // hex digits. A space becomes %20, and é, two bytes in UTF-8, becomes %C3%A9.
    const unsigned char c = static_cast<unsigned char>(utf8[i]);
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
        c == '.' || c == '~') {
      address += wchar_t(c);
    } else {
      wchar_t hex[4];
      swprintf(hex, 4, L"%%%02X", c);
      address += hex;
    }
  }
  return address;
}

// Logs the outcome and hands the download's result on unchanged, so callers can tell a cancelled
// transfer (1) from a failed one.
int Fetch(LCancelCheck& cancel, const std::wstring& address, const wchar_t* path) {
  const int result = HttpDownloadUrl(cancel, address.c_str(), path, true);
  std::wstring line = L"Samples: fetched " + address + (result == 0 ? L"" : result == 1 ? L" (cancelled)" : L" (failed)");
  LogText(line.c_str());
  return result;
}

// Must build the same path as LoadSampleProject does for its project file, since
// GetChosenProjectPath uses it to tell the caller what to open.
void SamplesPath(wchar_t* out, const wchar_t* folder, const wchar_t* name, const wchar_t* suffix) {
  wchar_t samples[260];
  GetSamplesFolder(samples);
  wchar_t sub[260];
  JoinPath(sub, samples, folder);
  JoinPathWithSuffix(out, sub, name, suffix);
}

}  // namespace

// ---- The list

void ANSampleList::Clear() {
  while (first_) {
    ANSampleEntry* next = first_->next;
    delete first_;
    first_ = next;
  }
  last_ = nullptr;
  count_ = 0;
}

// When memory runs out the list stays as it was and false is returned. Both texts are cut to 259
// characters.
bool ANSampleList::Append(const wchar_t* title, const wchar_t* fileName) {
  auto* entry = new (std::nothrow) ANSampleEntry;
  if (!entry) return false;
  CopyBounded(entry->title, title);
  CopyBounded(entry->fileName, fileName);
  if (last_)
    last_->next = entry;
  else
    first_ = entry;
  last_ = entry;
  ++count_;
  return true;
}

// Walks from the head, so the cost grows with the index. A negative index or one past the end
// gives null, which callers use for "nothing selected" and "nothing chosen".
ANSampleEntry* ANSampleList::At(int index) const {
  ANSampleEntry* e = first_;
  for (int i = 0; e && i < index; ++i) e = e->next;
  return index >= 0 ? e : nullptr;
}

int ReadSamplesManifest(const char* text, size_t size, ANSampleList* list) {
  if (!text || !list || !size) return 0;
  // The first call only measures, the second converts. The length is passed explicitly, so the
  // text needs no terminator; input beyond 16,777,216 bytes is ignored, which also keeps the cast
  // to int in range.
  const int units = MultiByteToWideChar(CP_UTF8, 0, text, int(std::min<size_t>(size, 1 << 24)), nullptr, 0);
  if (units <= 0) return 0;
  std::wstring wide(size_t(units), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text, int(std::min<size_t>(size, 1 << 24)), &wide[0], units);
  // A byte order mark would otherwise become part of the first title.
  if (!wide.empty() && wide[0] == 0xFEFF) wide.erase(0, 1);
  int added = 0;
  size_t start = 0;
  while (start <= wide.size()) {
    size_t end = wide.find(L'\n', start);
    if (end == std::wstring::npos) end = wide.size();
    const std::wstring line = wide.substr(start, end - start);
    // Set before the checks below, so that their continue statements still move on to the next
    // line. After the last line start becomes size + 1, which ends the loop.
    start = end + 1;
    if (Trimmed(line).empty()) continue;
    const std::vector<std::wstring> fields = SplitFields(line);
    // Fields after the second are ignored. "Intro, intro1, x" is accepted as the title Intro with
    // the file name intro1, while "Intro" alone is skipped.
    if (fields.size() < 2 || fields[0].empty() || HasControlCharacter(fields[0]) || !IsPlainFileName(fields[1]))
      continue;
    if (list->Append(fields[0].c_str(), fields[1].c_str())) ++added;
  }
  return added;
}

// Null or an empty string brings back the Documents folder.
void SetSamplesFolderForTests(const wchar_t* folder) {
  g_testFolder[0] = 0;
  if (folder) wcsncpy(g_testFolder, folder, 259);
}

// folder260 must hold 260 characters; on failure it is set to an empty string.
bool GetSamplesFolder(wchar_t* folder260) {
  if (g_testFolder[0]) {
    wcscpy(folder260, g_testFolder);
    return true;
  }
  wchar_t documents[260] = {};
  if (FAILED(SHGetFolderPathW(nullptr, CSIDL_PERSONAL, nullptr, SHGFP_TYPE_CURRENT, documents)) || !documents[0]) {
    folder260[0] = 0;
    return false;
  }
  wchar_t projects[260];
  JoinPath(projects, documents, L"Kestrova Projects");
  JoinPath(folder260, projects, L"Samples");
  return true;
}

void GetSamplesServer(wchar_t* address, size_t size) {
  // Declared outside the condition because server may point into its text until the address is
  // written.
  LString stored;
  const wchar_t* server = kDefaultServer;
  if (ReadSettingString(L"SamplesDialog", L"Server", &stored) && stored.Text()[0]) server = stored.Text();
  // Reading the last character needs a non-empty server, which the check for a stored empty string
  // ensures. Callers append subfolder names directly, so the closing slash is required.
  swprintf(address, size, L"%ls%ls", server, server[wcslen(server) - 1] == L'/' ? L"" : L"/");
}

// Works on the project in memory only; the caller must save it when the answer is true. A file
// already in the resources folder is listed too, though its path does not change.
bool PointSampleMediaToResources(ANProject* project, const wchar_t* resources, wchar_t (*paths)[260], int capacity,
                                 int* count) {
  *count = 0;
  bool changed = false;
  for (ANMediaItem* item = project->items; item; item = item->NextItem()) {
    if (item->type != AN_TYPE_MEDIA_COMPOSITION) continue;
    for (ANObject* object = static_cast<ANComposition*>(item)->objects; object; object = static_cast<ANObject*>(object->next)) {
      ANMediaItem* media = object->GetMediaItem();
      if (!media || (media->type != AN_TYPE_MEDIA_IMAGE && media->type != AN_TYPE_MEDIA_VIDEO &&
                     media->type != AN_TYPE_MEDIA_SOUND))
        continue;
      auto* file = static_cast<ANMediaFile*>(media);
      wchar_t folder[260], name[260], target[260];
      GetParentFolder(folder, file->path);
      GetFileNameOfPath(name, file->path);
      // A name that is no plain file name (".." for one) would lead out of
      // the resources folder: such a file is left as it is.
      if (!IsPlainFileName(name)) continue;
      JoinPath(target, resources, name);
      if (_wcsicmp(folder, resources) != 0) {
        wcscpy(file->path, target);
        changed = true;
      }
      bool known = false;
      // Compared without regard to case, as Windows file names are. Clip.png and clip.PNG from two
      // different folders share one target and are listed once.
      for (int i = 0; i < *count; ++i) known = known || _wcsicmp(paths[i], target) == 0;
      if (!known && *count < capacity) wcscpy(paths[(*count)++], target);
    }
  }
  return changed;
}

// Tries the local project first and downloads it when it is absent or does not read. Media come
// last because their names are known only from the loaded project.
int LoadSampleProject(const ANSampleEntry& entry, LCancelCheck& cancel) {
  wchar_t samples[260], projects[260], resources[260], path[260];
  if (!GetSamplesFolder(samples)) return 2;
  JoinPath(projects, samples, L"projects");
  JoinPath(resources, samples, L"resources");
  CreateFolderTree(projects);
  JoinPathWithSuffix(path, projects, entry.fileName, L".apj");
  cancel.SetText(L"Loading project file", 0);
  cancel.SetText(entry.title, 1);
  ANProject project;
  bool loaded = false;
  if (PathExists(path)) {
    ANProjectFile file;
    const LResult read = file.Load(&cancel, path, &project, nullptr, nullptr);
    // Cancelling must leave here; otherwise it would count as an unreadable file and start a
    // download.
    if (read == L_CANCELLED) return 1;
    loaded = read == L_DONE;
  }
  if (!loaded) {
    const int fetched = Fetch(cancel, ServerAddress(L"projects/", (std::wstring(entry.fileName) + L".apj").c_str()), path);
    if (fetched != 0) return fetched;
    ANProjectFile file;
    const LResult read = file.Load(&cancel, path, &project, nullptr, nullptr);
    if (read == L_CANCELLED) return 1;
    if (read != L_DONE) return 2;
  }
  // Static because 256 paths of 260 two-byte characters take 133,120 bytes, a large share of a
  // thread's stack. Each call overwrites the table.
  static wchar_t media[256][260];
  int count = 0;
  const bool changed = PointSampleMediaToResources(&project, resources, media, 256, &count);
  if (!count) return 0;
  CreateFolderTree(resources);
  // Saved before the downloads, so that the project on disk already names the local files if one
  // of them fails or is cancelled.
  if (changed) {
    ANProjectFile file;
    if (!file.Save(path, &project, nullptr, false)) return 2;
  }
  cancel.SetText(L"Loading resource files", 0);
  for (int i = 0; i < count; ++i) {
    if (PathExists(media[i])) continue;
    wchar_t name[260];
    GetFileNameOfPath(name, media[i]);
    cancel.SetText(name, 1);
    const int fetched = Fetch(cancel, ServerAddress(L"resources/", name), media[i]);
    if (fetched != 0) return fetched;
  }
  return 0;
}

// ---- The dialog

SamplesDialog::SamplesDialog() = default;

SamplesDialog::~SamplesDialog() {
  if (images_) ImageList_Destroy(images_);
}

// OnInitDialog places the buttons from the same 420 by 160 dialog units, so both places have to
// change together.
bool SamplesDialog::Run(HWND parent) { return RunModalTemplateDlu(this, parent, 420, 160); }

// Gives a path only after a click has loaded a sample; until then chosen_ is -1 and At finds no
// entry.
bool SamplesDialog::GetChosenProjectPath(wchar_t* path260) const {
  const ANSampleEntry* entry = samples_.At(chosen_);
  if (!entry) return false;
  SamplesPath(path260, L"projects", entry->fileName, L".apj");
  return true;
}

void SamplesDialog::OnInitDialog() {
  SetWindowTextW(Window(), L"Select Sample Project");
  const DWORD child = WS_CHILD | WS_VISIBLE;
  RECT client = {};
  GetClientRect(Window(), &client);
  // The RECT merely carries four separate lengths through MapDialogRect, which scales left and
  // right by the horizontal base unit and top and bottom by the vertical one.
  RECT units = {24, 14 + 7, 16, 8};
  MapDialogRect(Window(), &units);
  const int listTop = units.left, strip = units.top;
  // Three columns share the list's width, less the scroll bar, the 20 pixel margin on each side
  // and one spare pixel.
  const int cellWidth = (client.right - GetSystemMetrics(SM_CXVSCROLL) - 41) / 3;
  const int listHeight = client.bottom - listTop - strip - 2;
  thumbHeight_ = listHeight - units.right;
  thumbWidth_ = thumbHeight_ * 3 / 2;
  // Thumbnails are 3:2, sized by height first and by width if that is too wide. With a 630 by 260
  // client area, base units of 6 by 13 and a 17 pixel scroll bar, cells are 190 wide and the list
  // 188 high; 246 by 164 exceeds the 177 allowed, so the result is 177 by 118.
  if (thumbWidth_ >= cellWidth - units.bottom) {
    thumbWidth_ = cellWidth - units.bottom;
    thumbHeight_ = thumbWidth_ * 2 / 3;
  }
  RECT labelPlace = {20, 8, 0, 0};
  MapDialogRect(Window(), &labelPlace);
  CreateChildControl(this, L"Static", L"Select a sample project:", kLabel, child, 0);
  SetWindowPos(GetDlgItem(Window(), kLabel), nullptr, 20, labelPlace.top, client.right - 40, 16, SWP_NOZORDER);
  const HWND list = CreateChildControl(this, WC_LISTVIEWW, L"", kList,
                                       child | WS_TABSTOP | LVS_ICON | LVS_SINGLESEL | WS_BORDER, 0);
  SetWindowPos(list, nullptr, 20, listTop, client.right - 40, listHeight, SWP_NOZORDER);
  // The extra 30 pixels of height leave room for the title under the picture.
  SendMessageW(list, LVM_SETICONSPACING, 0, MAKELPARAM(cellWidth, thumbHeight_ + 30));
  CreateChildControl(this, L"Static", L"", kLine, child | SS_ETCHEDHORZ, 0);
  SetWindowPos(GetDlgItem(Window(), kLine), nullptr, 0, client.bottom - strip, client.right, 2, SWP_NOZORDER);
  CreateChildControl(this, L"Button", L"Cancel", IDCANCEL, child | WS_TABSTOP, 0);
  DlgMoveItemDlgUnits(this, IDCANCEL, 420 - 7 - 50 - 4 - 50, 160 - 7 - 14, 50, 14);
  CreateChildControl(this, L"Button", L"Help", IDHELP, child | WS_TABSTOP, 0);
  DlgMoveItemDlgUnits(this, IDHELP, 420 - 7 - 50, 160 - 7 - 14, 50, 14);
  CentreOnParent();
  // Comes last because loading needs the thumbnail size and the list control made above. The
  // dialog closes as cancelled when there is nothing to show.
  if (!LoadSamplesData()) EndModal(IDCANCEL);
}

// Returns false only when cancelled. A failed download still counts as success here, so that the
// manifest kept from an earlier run can be used.
bool SamplesDialog::DownloadManifest(LCancelCheck& cancel) {
  wchar_t samples[260], manifest[260], temporary[260];
  GetSamplesFolder(samples);
  JoinPath(manifest, samples, L"manifest.txt");
  JoinPath(temporary, samples, L"manifest.download");
  cancel.SetText(L"Downloading sample descriptions", 0);
  // Downloads under a temporary name, so a broken transfer cannot damage the manifest already
  // there.
  const int result = Fetch(cancel, ServerAddress(L"", L"manifest.txt"), temporary);
  if (result == 1) return false;
  if (result == 0) {
    if (!MoveFileReplace(temporary, manifest)) LogText(L"Samples: the manifest could not replace the old one");
  } else {
    DeleteFileW(temporary);
  }
  return true;
}

bool SamplesDialog::LoadThumbnails(LCancelCheck& cancel) {
  const HWND list = GetDlgItem(Window(), kList);
  images_ = ImageList_Create(thumbWidth_, thumbHeight_, ILC_COLOR32, samples_.Count(), 1);
  if (!images_) return false;
  SendMessageW(list, LVM_SETIMAGELIST, LVSIL_NORMAL, reinterpret_cast<LPARAM>(images_));
  wchar_t samples[260], thumbnails[260];
  GetSamplesFolder(samples);
  JoinPath(thumbnails, samples, L"thumbnails");
  CreateFolderTree(thumbnails);
  cancel.SetText(L"Loading sample previews", 0);
  int n = 0;
  // n numbers both the item and its image, and OnItemClick uses the item's index as the list
  // position. Each pass must therefore add exactly one picture, even for a thumbnail that cannot
  // be loaded.
  for (const ANSampleEntry* entry = samples_.First(); entry; entry = entry->next, ++n) {
    cancel.SetText(entry->title, 1);
    wchar_t path[260];
    JoinPathWithSuffix(path, thumbnails, entry->fileName, L".jpg");
    LImage picture;
    LImageLoadRequest request;
    InitImageLoadRequest(&request, path, 0, nullptr, &picture);
    // A readable thumbnail on disk saves the download; one that is missing or does not decode is
    // fetched.
    bool loaded = PathExists(path) && LoadImageFileWithProgress(request, cancel) == L_DONE;
    if (!loaded) {
      const int fetched = Fetch(cancel, ServerAddress(L"thumbnails/", (std::wstring(entry->fileName) + L".jpg").c_str()),
                                path);
      if (fetched == 1) return false;
      InitImageLoadRequest(&request, path, 0, nullptr, &picture);
      loaded = fetched == 0 && LoadImageFileWithProgress(request, cancel) == L_DONE;
      if (!loaded) DeleteFileW(path);
    }
    LBitmap bitmap;
    if (loaded && bitmap.FromImage(picture) && bitmap.ResizeCopy(thumbWidth_, thumbHeight_)) {
      // The image list copies the pixels, so the bitmap may go at the end of the pass.
      ImageList_Add(images_, bitmap.Handle(), nullptr);
    } else {
      // A white picture stands in for a missing one.
      HDC screen = GetDC(nullptr);
      // Made from the screen's context, because a new memory context holds a monochrome bitmap and
      // would give a monochrome one here.
      HBITMAP white = CreateCompatibleBitmap(screen, thumbWidth_, thumbHeight_);
      HDC dc = CreateCompatibleDC(screen);
      const HGDIOBJ old = SelectObject(dc, white);
      RECT all = {0, 0, thumbWidth_, thumbHeight_};
      FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
      // A bitmap must not be selected into a device context while it is added to the image list or
      // deleted.
      SelectObject(dc, old);
      DeleteDC(dc);
      ReleaseDC(nullptr, screen);
      ImageList_Add(images_, white, nullptr);
      DeleteObject(white);
    }
    LVITEMW item = {};
    item.mask = LVIF_TEXT | LVIF_IMAGE;
    item.iItem = n;
    item.iImage = n;
    item.pszText = const_cast<wchar_t*>(entry->title);
    SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
  }
  return !cancel.IsCancelled();
}

// The order matters: the folder must exist before the manifest is downloaded into it, and the list
// must be filled before LoadThumbnails walks it.
bool SamplesDialog::LoadSamplesData() {
  LNeverCancel cancel;
  wchar_t samples[260];
  if (!GetSamplesFolder(samples)) return false;
  CreateFolderTree(samples);
  if (!DownloadManifest(cancel)) return false;
  cancel.SetText(L"Loading samples data", 0);
  wchar_t manifest[260];
  JoinPath(manifest, samples, L"manifest.txt");
  samples_.Clear();
  HANDLE file = CreateFileW(manifest, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file != INVALID_HANDLE_VALUE) {
    std::string bytes;
    char buffer[8192];
    DWORD got = 0;
    // Stops once 4 MiB have been gathered, well below the limit that ReadSamplesManifest sets
    // itself.
    while (bytes.size() < (1u << 22) && ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got)
      bytes.append(buffer, got);
    CloseHandle(file);
    ReadSamplesManifest(bytes.data(), bytes.size(), &samples_);
  }
  // Reached both when no manifest could be opened and when it held no usable line.
  if (!samples_.Count()) {
    ShowInfoMessage(Window(),
                    L"Please check your internet connection, this is required to load samples the first time and to "
                    L"check for new samples.",
                    L"Sample Projects Not Loaded");
    return false;
  }
  return LoadThumbnails(cancel);
}

void SamplesDialog::OnItemClick() {
  const HWND list = GetDlgItem(Window(), kList);
  // Gives -1 when the click hit no item, and At then returns null.
  const int selected = int(SendMessageW(list, LVM_GETNEXTITEM, WPARAM(-1), LVNI_SELECTED));
  const ANSampleEntry* entry = samples_.At(selected);
  if (!entry) return;
  LNeverCancel cancel;
  const int result = LoadSampleProject(*entry, cancel);
  if (result == 0) {
    // Set only after a complete load, so GetChosenProjectPath never names a sample that failed.
    // After a cancelled load the dialog stays open without a message.
    chosen_ = selected;
    EndModal(IDOK);
  } else if (result == 2) {
    ShowInfoMessage(Window(),
                    L"You need to connect to the internet to load this sample. Please check your internet connection.",
                    L"Sample Project Not Loaded");
  }
}

void SamplesDialog::OnCommand(UINT id, UINT) {
  if (id == kItemClick) OnItemClick();
}

INT_PTR SamplesDialog::DialogProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NOTIFY) {
    const auto* header = reinterpret_cast<const NMHDR*>(lParam);
    if (header && header->idFrom == kList && header->code == NM_CLICK) {
      // Posted rather than called, so that the list view finishes handling the click before the
      // load starts and perhaps ends the dialog.
      PostMessageW(Window(), WM_COMMAND, MAKEWPARAM(kItemClick, 0), 0);
      return 0;
    }
  }
  return LDialog::DialogProc(message, wParam, lParam);
}

void SamplesDialog::OnHelp() { OpenHelpTopic(L"samples"); }
