// The main window's project files, media import and command line: open,
// load, save and save as, the recent projects' drop-down, the free-space
// check, the dated copy of older files, relinking missing media, adding
// files, the autosave recovery, the backup into a folder and the sample
// projects.
#include "mainwindow/ANMainWindow.h"

#include <lmcons.h>
#include <shlobj.h>

#include <cwchar>
#include <memory>
#include <new>

#include "AppArguments.h"
#include "AppMediaCache.h"
#include "AppSettings.h"
#include "gen/LFile.h"
#include "gen/LLog.h"
#include "gen/LPath.h"
#include "gen/LPathPairList.h"
#include "gen/LSettings.h"
#include "gen/LStringArray.h"
#include "mainwindow/ANProjectPrompts.h"
#include "model/ANAddMedia.h"
#include "model/ANMediaCache.h"
#include "model/ANModelHooks.h"
#include "model/ANObject.h"
#include "model/ANProjectBackup.h"
#include "model/ANProjectFile.h"
#include "panels/ANSamplesDialog.h"
#include "product/SVarTest.h"
#include "ui/LFileChoosers.h"
#include "ui/bars/LCommandBar.h"
#include "ui/window/LProgressDialog.h"

namespace {

const wchar_t kSettings[] = L"Settings";
const wchar_t kErrorCaption[] = L"Error occurred";
const wchar_t kBackupCaption[] = L"Backing Up Project Files";
constexpr UINT kCommandOpenFromFile = 2052;
constexpr UINT kCommandOpenButton = 2113;
constexpr UINT kCommandSelectTool = 2071;

// A list of paths as the media import takes it; owns its nodes.
class ANMainWindowFileList {
 public:
  ANMainWindowFileList() = default;
  ~ANMainWindowFileList() {
    while (first_) {
      FileListNode* next = first_->next;
      delete first_;
      first_ = next;
    }
  }
  ANMainWindowFileList(const ANMainWindowFileList&) = delete;
  ANMainWindowFileList& operator=(const ANMainWindowFileList&) = delete;
  bool Add(const wchar_t* path) {
    FileListNode* node = new (std::nothrow) FileListNode(path);
    if (!node) return false;
    *last_ = node;
    last_ = &node->next;
    return true;
  }
  const FileListNode* First() const { return first_; }

 private:
  FileListNode* first_ = nullptr;
  FileListNode** last_ = &first_;
};

// Documents joined with the projects folder's name, created with its
// parents; the Documents folder alone when that cannot be made.
void DefaultProjectsFolder(wchar_t* folder260) {
  folder260[0] = 0;
  if (FAILED(SHGetFolderPathW(nullptr, CSIDL_PERSONAL, nullptr, SHGFP_TYPE_CURRENT, folder260))) return;
  wchar_t projects[L_PATH_UNITS];
  JoinPath(projects, folder260, L"Kestrova Animation Software Projects");
  if (CreateFolderTree(projects) || PathExists(projects)) wcscpy(folder260, projects);
}

void DocumentsFolder(wchar_t* folder260) {
  folder260[0] = 0;
  SHGetFolderPathW(nullptr, CSIDL_PERSONAL, nullptr, SHGFP_TYPE_CURRENT, folder260);
}

// A file's last-write time in the user's date and time formats.
bool FormatFileModified(const wchar_t* path, wchar_t* text, int count) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  FILETIME local;
  SYSTEMTIME time;
  if (!GetFileAttributesExW(path, GetFileExInfoStandard, &data) ||
      !FileTimeToLocalFileTime(&data.ftLastWriteTime, &local) || !FileTimeToSystemTime(&local, &time))
    return false;
  wchar_t date[100] = L"", clock[100] = L"";
  GetDateFormatW(LOCALE_USER_DEFAULT, 0, &time, nullptr, date, 100);
  GetTimeFormatW(LOCALE_USER_DEFAULT, 0, &time, nullptr, clock, 100);
  swprintf(text, size_t(count), L"%ls %ls", date, clock);
  return true;
}

bool IsTimeBased(const ANObject* object) {
  return object->type == AN_TYPE_OBJECT_COMPOSITION || object->type == AN_TYPE_OBJECT_VIDEO ||
         object->type == AN_TYPE_OBJECT_SOUND;
}

// The media file path an object shows, or null.
const wchar_t* ObjectMediaPath(ANObject* object) {
  ANMediaItem* item = object->GetMediaItem();
  if (!item || item->type == AN_TYPE_MEDIA_COMPOSITION) return nullptr;
  return static_cast<ANMediaFile*>(item)->path;
}

}  // namespace

// ------------------------------------------------------------ the command line

void ANMainWindow::ProcessCommandLine(const wchar_t* const* argv, int argc) {
  wchar_t line[600] = L"Command line:";
  for (int i = 1; i < argc && argv[i]; ++i) {
    const size_t used = wcslen(line);
    swprintf(line + used, 600 - used, L" \"%ls\"", argv[i]);
  }
  LogText(line);
  // A modal window is open: nothing may change under it.
  if (Window() && !IsWindowEnabled(Window())) {
    LogText(L"Command line ignored: a dialog is open");
    return;
  }
  const bool handedOver = HandingOver();
  // This start's relative paths name files of the folder it was started in
  // (the start-up may have moved to the program's folder since).
  std::unique_ptr<wchar_t[][260]> resolved(new (std::nothrow) wchar_t[argc > 0 ? argc : 1][260]);
  std::unique_ptr<const wchar_t*[]> args(new (std::nothrow) const wchar_t*[argc > 0 ? argc : 1]);
  if (!handedOver && resolved && args && argc > 0) {
    for (int i = 0; i < argc; ++i) {
      args[i] = argv[i];
      if (i > 0 && ResolveStartArgument(StartFolder(), argv[i], resolved[i])) args[i] = resolved[i];
    }
    argv = args.get();
  }
  RunCommandLine(ParseProjectCommandLine(argv, argc, standalone_, handedOver), argv, argc, handedOver);
}

void ANMainWindow::RunCommandLine(const ANCommandLineAction& action, const wchar_t* const* argv, int argc,
                                  bool handedOver) {
  if (action.kind == ANCommandLineKind::kPrompts) {
    if (Window()) {
      SetTimer(Window(), kTimerSamplePrompt, 0, nullptr);
      SetTimer(Window(), kTimerTutorialPrompt, 30000, nullptr);
    }
    return;
  }
  if (action.clearsPrompts) {
    offerAutosaveRecovery_ = false;
    firstRunPrompt_ = false;
  }
  if (action.endsStandalone) {
    standalone_ = false;
    WriteSharedSetting(L"SharedExport", L"FilePath", L"");
  }
  wchar_t error[600] = L"";
  switch (action.kind) {
    case ANCommandLineKind::kIgnore: LogText(L"Command line ignored: the editor is not standalone"); return;
    case ANCommandLineKind::kAddFiles: {
      ANMainWindowFileList files;
      for (int i = action.firstFile; i < argc; ++i) {
        if (!argv[i] || !argv[i][0]) continue;
        // Another start's relative path would be read against this
        // editor's folder, not the sender's.
        if (handedOver && !IsFullPath(argv[i])) {
          LogTextWithSuffix(L"Not added: a relative path from another start: ", argv[i]);
          continue;
        }
        files.Add(argv[i]);
      }
      AddFilesToProject(false, files.First());
      return;
    }
    case ANCommandLineKind::kOpen:
      if (PathExists(action.path)) {
        LoadProjectFile(action.path, false);
        UpdateUiState();
        return;
      }
      swprintf(error, 600, L"Failed to open the project file: %ls", action.path);
      break;
    case ANCommandLineKind::kCreate: {
      // The file is made anew here, so that an existing one is never
      // replaced, also when it appears between the check and the write.
      const HANDLE made = CreateFileW(action.path, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                                      nullptr);
      if (made == INVALID_HANDLE_VALUE) {
        const DWORD why = GetLastError();
        swprintf(error, 600,
                 why == ERROR_FILE_EXISTS || why == ERROR_ALREADY_EXISTS ? L"Project file already exist: %ls"
                                                                         : L"Failed to save the project file: %ls",
                 action.path);
        break;
      }
      CloseHandle(made);
      NewDefaultComposition();
      ANProjectFile file;
      if (!file.Save(action.path, &project_, &uiState_, false)) {
        LogTextWithSuffix(L"Create: ", file.ErrorText());
        DeleteFileW(action.path);
        swprintf(error, 600, L"Failed to save the project file: %ls", action.path);
        break;
      }
      wcscpy(projectPath_, action.path);
      // The new project is the saved one: nothing to ask before it is
      // read back.
      SetModified(false);
      LoadProjectFile(action.path, false);
      ANMainWindowFileList files;
      for (int i = action.firstFile; i < argc; ++i)
        if (argv[i] && argv[i][0]) files.Add(argv[i]);
      if (files.First()) AddFilesToProject(false, files.First());
      UpdateUiState();
      return;
    }
    case ANCommandLineKind::kError: wcscpy(error, action.error); break;
    case ANCommandLineKind::kPrompts: return;
  }
  LogTextWithSuffix(L"Command line: ", error);
  if (handedOver) {
    // Another start's command line never closes the open editor: it is
    // refused and the user is told in the info bar.
    wchar_t text[700];
    swprintf(text, 700, L"A command line from another start was refused: %ls", error);
    LogText(text);
    ShowInfoMessage(text, -1);
    return;
  }
  prompts_->ShowError(Window(), error, kErrorCaption);
  if (Window()) RequestClose();
}

void ANMainWindow::OpenRecentFile(const wchar_t* path) { LoadProjectFile(path, true); }

// ------------------------------------------------------------ open and load

bool ANMainWindow::OpenProjectDialog() {
  wchar_t file[L_PATH_UNITS] = L"", folder[L_PATH_UNITS] = L"";
  if (projectPath_[0]) {
    wcscpy(file, projectPath_);
    GetParentFolder(folder, projectPath_);
  } else {
    GetProjectsFolder(folder);
  }
  wchar_t filter[80];
  const wchar_t name[] = L"Kestrova Animation Software Project(*.apj)";
  const size_t n = wcslen(name);
  wmemcpy(filter, name, n + 1);
  wmemcpy(filter + n + 1, L"*.apj", 6);
  filter[n + 7] = 0;
  if (!ChooseOpenFile(L"apj", Window(), file, L"Select a project", folder, filter)) return false;
  if (PathExists(file)) {
    wchar_t chosen[L_PATH_UNITS];
    GetParentFolder(chosen, file);
    WriteSetting(kSettings, L"ProjectsFolder", chosen);
  }
  LoadProjectFile(file, true);
  LCommandBar::SetCommandChecked(CommandBarHolder(), kCommandSelectTool, true);
  return true;
}

void ANMainWindow::ShowRecentProjectsMenu() {
  wchar_t newest[L_PATH_UNITS];
  ReadSetting(L"RecentFileList", L"File0", L"", newest);
  if (!newest[0] || !PathExists(newest)) {
    OpenProjectDialog();
    return;
  }
  HMENU menu = CreatePopupMenu();
  if (!menu) return;
  AppendMenuW(menu, MF_STRING, kCommandOpenFromFile, L"Open from file...\tCtrl+O");
  AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
  if (SVarIsOn(L"Ei3l")) {
    LRecentFileList::BuildMenu(menu);
  } else {
    bool any = false;
    for (int i = 0; i < LRecentFileList::kEntries; ++i) {
      wchar_t name[16], path[L_PATH_UNITS];
      swprintf(name, 16, L"File%d", i);
      ReadSetting(L"RecentFileList", name, L"", path);
      if (!path[0]) continue;
      AppendMenuW(menu, MF_STRING, kRecentFileFirst + i, path);
      any = true;
    }
    if (!any) AppendMenuW(menu, MF_STRING | MF_GRAYED, kRecentFilesClear, L"No Recent Files");
  }
  POINT at = {0, 0};
  int x = 0, y = 0, w = 0, h = 0;
  if (LCommandBar::GetCommandButtonRect(CommandBar(), kCommandOpenButton, &x, &y, &w, &h)) {
    at = {x, y + h};
    ClientToScreen(Window(), &at);
  } else {
    GetCursorPos(&at);
  }
  const UINT chosen = UINT(
      TrackPopupMenu(menu, TPM_LEFTALIGN | TPM_TOPALIGN | TPM_RETURNCMD, at.x, at.y, 0, Window(), nullptr));
  DestroyMenu(menu);
  if (chosen == kCommandOpenFromFile) {
    OpenProjectDialog();
  } else if (chosen >= kRecentFileFirst && chosen < kRecentFileFirst + LRecentFileList::kEntries) {
    LRecentFileList::Open(int(chosen - kRecentFileFirst));
  }
}

bool ANMainWindow::LoadProjectFile(const wchar_t* given, bool addToRecent) {
  if (!given || !given[0]) return false;
  // The caller's buffer may be the project path that closing empties.
  wchar_t path[L_PATH_UNITS];
  swprintf(path, L_PATH_UNITS, L"%ls", given);
  // The file is read whole and checked before anything is closed: a damaged
  // or foreign file leaves the open project (and its unsaved changes) alone.
  {
    ANProject checked;
    ANProjectFile check;
    const uint32_t counter = GetNodeIdCounter();
    LResult readable;
    {
      LScopedProgressDialog progress(Window(), L"Loading project...");
      readable = check.Load(&progress, path, &checked, nullptr, nullptr);
    }
    // The open project's ids stay unique whatever counter the file held.
    if (GetNodeIdCounter() < counter) SetNodeIdCounter(counter);
    if (readable == L_CANCELLED) return true;
    if (readable == L_FAILED) {
      ShowLoadFailure(path, check.ErrorText());
      return true;
    }
  }
  if (!CloseProject()) return false;
  // The working folder follows the project (DLLs are never looked for
  // there: the start took the current folder out of the search).
  wchar_t folder[L_PATH_UNITS];
  GetParentFolder(folder, path);
  if (folder[0]) SetCurrentDirectoryW(folder);

  LStringArray missing;
  MediaErrorList errors;
  ANProjectFile file;
  LResult result;
  {
    LScopedProgressDialog progress(Window(), L"Loading project...");
    result = file.Load(&progress, path, &project_, &uiState_, &missing);
    if (result == L_DONE) {
      const bool old = file.DocumentVersion() < 3;
      loadedDocumentVersion_ = file.DocumentVersion();
      if (project_.active)
        ActivateCompositionViews();
      else
        RefreshWithoutComposition();
      wcscpy(projectPath_, path);
      SetModified(old);
      if (addToRecent) LRecentFileList::Add(projectPath_);
      if (project_.active) project_.active->onionSkin = 0;
      if (old) {
        // The older file is kept as it was before anything overwrites it.
        SYSTEMTIME now;
        GetLocalTime(&now);
        wchar_t copy[L_PATH_UNITS];
        if (MakeDatedCopyPath(projectPath_, now, copy) && !PathExists(copy) && !CopyFileW(projectPath_, copy, TRUE))
          LogTextWithSuffix(L"The dated copy of an older project could not be made: ", copy);
      }
      // The media the project shows are held open (and videos indexed);
      // those that can't be are offered for relinking with the missing ones.
      ANMediaCache* cache = MediaCache();
      if (cache && CheckProjectMedia(&errors, cache, project_, progress) == L_DONE)
        for (const MediaErrorList::Entry* e = errors.First(); e; e = e->next)
          if (missing.Find(e->path) < 0) missing.Add(e->path);
    }
  }
  if (result == L_FAILED) {
    ShowLoadFailure(path, file.ErrorText());
    return true;
  }
  if (result == L_CANCELLED) {
    RefreshPanels(false, nullptr);
    return true;
  }
  if (missing.count > 0 && !RelinkMissingMedia(missing, errors)) return true;
  RefreshPanels(false, nullptr);
  return true;
}

void ANMainWindow::ShowLoadFailure(const wchar_t* path, const wchar_t* reason) {
  LogTextWithSuffix(L"Load: ", reason);
  wchar_t text[L_PATH_UNITS + 600];
  swprintf(text, L_PATH_UNITS + 600, L"Failed to load the project file %ls\n\n%ls", path,
           reason && reason[0] ? reason : L"The file could not be read.");
  prompts_->ShowError(Window(), text, kErrorCaption);
}

bool ANMainWindow::RelinkMissingMedia(const LStringArray& missing, const MediaErrorList& errors) {
  LPathPairList files;
  wchar_t projectFolder[L_PATH_UNITS] = L"";
  if (projectPath_[0]) GetParentFolder(projectFolder, projectPath_);
  for (int i = 0; i < missing.count; ++i) {
    // A file of the same name beside the project is proposed: a project
    // moved with its media finds them there. Otherwise the pair holds the
    // file's result text.
    wchar_t name[L_PATH_UNITS], proposal[L_PATH_UNITS] = L"";
    GetFileNameOfPath(name, missing.items[i]);
    if (projectFolder[0] && name[0]) {
      JoinPath(proposal, projectFolder, name);
      if (!PathExists(proposal) || wcscmp(proposal, missing.items[i]) == 0) proposal[0] = 0;
    }
    files.Set(missing.items[i], proposal[0] ? proposal : errors.Find(missing.items[i], L"File not found"));
  }
  while (!files.Empty()) {
    if (!prompts_->RelinkMissingFiles(Window(), &files)) break;
    // The pairs whose value is a file (result texts never are full paths).
    ANMainWindowFileList replacements;
    for (const LPathPair* p = files.First(); p; p = p->next)
      if (IsFullPath(p->value)) replacements.Add(p->value);
    if (!replacements.First()) continue;  // nothing located: asked again
    LArray<ANMediaItem*> items;
    if (ImportMediaFiles(L"Loading Files", replacements.First(), &items) == L_CANCELLED) return false;
    for (ANMediaItem* i = project_.items; i; i = i->NextItem()) {
      if (i->type != AN_TYPE_MEDIA_COMPOSITION) continue;
      ANComposition* composition = static_cast<ANComposition*>(i);
      for (ANObject* o = composition->FirstObject(); o;) {
        const wchar_t* path = ObjectMediaPath(o);
        const wchar_t* replacement = path ? files.Value(path, L"") : L"";
        ANMediaItem* loaded = nullptr;
        for (uint32_t k = 0; IsFullPath(replacement) && k < items.count && !loaded; ++k)
          if (items[k]->type != AN_TYPE_MEDIA_COMPOSITION &&
              wcscmp(static_cast<ANMediaFile*>(items[k])->path, replacement) == 0)
            loaded = items[k];
        if (!loaded) {
          o = o->NextObject();
          continue;
        }
        wchar_t missingPath[L_PATH_UNITS];
        wcscpy(missingPath, path);
        ReplaceObjectMedia(composition, o, loaded);
        files.Remove(missingPath);
        SetModified(true);
        // The scan of this composition starts again.
        o = composition->FirstObject();
      }
    }
    DeleteMediaItems(&items);
  }
  ReleaseUnusedMedia();
  return true;
}

bool ReplaceObjectMedia(ANComposition* composition, ANObject* object, ANMediaItem* item) {
  if (!composition || !object || !item || item->type == AN_TYPE_MEDIA_COMPOSITION) return false;
  if (object->type != AN_TYPE_OBJECT_IMAGE && object->type != AN_TYPE_OBJECT_VIDEO &&
      object->type != AN_TYPE_OBJECT_SOUND)
    return false;
  ANObjectMedia* media = static_cast<ANObjectMedia*>(object);
  ANMediaItem* copy = item->Copy();
  if (!copy) return false;
  // The object keeps its place, name, keys, masks, effects, blending and
  // parent links; only what it shows changes. A name that was its old
  // file's becomes the new file's.
  const bool namedAfterMedia = media->item && wcscmp(object->name, media->item->name) == 0;
  delete media->item;
  media->item = copy;
  object->type = item->type == AN_TYPE_MEDIA_IMAGE   ? AN_TYPE_OBJECT_IMAGE
                 : item->type == AN_TYPE_MEDIA_VIDEO ? AN_TYPE_OBJECT_VIDEO
                                                     : AN_TYPE_OBJECT_SOUND;
  if (namedAfterMedia) object->SetName(copy->name);
  return true;
}

// ------------------------------------------------------------ save

void ANMainWindow::UntitledProjectName(wchar_t* name, int count) {
  SYSTEMTIME now;
  GetLocalTime(&now);
  wchar_t user[UNLEN + 1] = L"";
  DWORD units = UNLEN + 1;
  if (!GetUserNameW(user, &units)) user[0] = 0;
  FormatUntitledName(SVarIsOn(L"Z0tk"), now, user, name, count);
}

bool ANMainWindow::SaveProject(const wchar_t* path) {
  // A path given by the caller becomes the project's only once the save
  // succeeded; one chosen in the Save As dialog at once.
  wchar_t previous[L_PATH_UNITS];
  wcscpy(previous, projectPath_);
  bool restoreOnFailure = false;
  if (!path || !path[0] || !PathExists(path)) {
    wchar_t file[L_PATH_UNITS] = L"", folder[L_PATH_UNITS] = L"";
    if (projectPath_[0]) {
      wcscpy(file, projectPath_);
      GetParentFolder(folder, projectPath_);
    } else {
      DefaultProjectsFolder(folder);
      wchar_t name[L_PATH_UNITS];
      UntitledProjectName(name, L_PATH_UNITS);
      JoinPathWithSuffix(file, folder, name, L".apj");
    }
    if (!ChooseProjectSavePath(file, Window(), folder)) return false;
    wcscpy(projectPath_, file);
  } else if (path != projectPath_) {
    swprintf(projectPath_, L_PATH_UNITS, L"%ls", path);
    restoreOnFailure = true;
  }
  saveAnswered_ = false;
  if (!CheckSaveSpace(true, false)) {
    if (restoreOnFailure) wcscpy(projectPath_, previous);
    return false;
  }
  // The low-space prompt's other location ran a whole save of its own.
  if (saveAnswered_) return saveResult_;
  ANProjectFile file;
  if (!file.Save(projectPath_, &project_, &uiState_, false)) {
    LogTextWithSuffix(L"Save: ", file.ErrorText());
    if (restoreOnFailure) wcscpy(projectPath_, previous);
    prompts_->ShowError(Window(), L"Failed to save the project file", kErrorCaption);
    return false;
  }
  SetModified(false);
  LRecentFileList::Add(projectPath_);
  sketches_.KeepIfLastSketchExists();
  return true;
}

void ANMainWindow::SaveProjectIfPathKnown() {
  if (modified_) SaveProject(projectPath_);
}

bool ANMainWindow::CheckSaveSpace(bool offerSaveAs, bool rememberFolder) {
  wchar_t folder[L_PATH_UNITS] = L"";
  if (projectPath_[0]) GetParentFolder(folder, projectPath_);
  if (!folder[0] || !PathExists(folder)) DocumentsFolder(folder);
  if (WarnLowDiskSpace(folder)) return true;
  switch (prompts_->AskLowSpace(Window(), folder)) {
    case 1:
    case 2:
      if (WarnLowDiskSpace(folder)) return true;
      prompts_->ShowWarning(Window(), L"Remaining disk space is still not enough", L"Cannot save file");
      return false;
    case 3:
      if (offerSaveAs) {
        const bool saved = SaveProject(nullptr);
        saveAnswered_ = true;
        saveResult_ = saved;
        return true;
      }
      return ChooseSaveFolder(rememberFolder);
    default: return false;
  }
}

bool ANMainWindow::ChooseSaveFolder(bool rememberFolder) {
  wchar_t folder[L_PATH_UNITS] = L"";
  if (projectPath_[0]) GetParentFolder(folder, projectPath_);
  if (!ChooseFolder(Window(), folder, L"Select Folder", nullptr)) return false;
  if (rememberFolder) WriteSetting(L"ExportDialog", L"DefaultFolder", folder);
  wchar_t name[L_PATH_UNITS] = L"";
  if (projectPath_[0]) GetFileNameOfPath(name, projectPath_);
  if (!name[0]) {
    UntitledProjectName(name, L_PATH_UNITS);
    wcscat(name, L".apj");
  }
  JoinPath(projectPath_, folder, name);
  return CheckSaveSpace(false, false);
}

// ------------------------------------------------------------ adding media

ANMediaCache* ANMainWindow::MediaCache() {
  if (!mediaCache_) {
    mediaCache_.reset(CreateMediaCache());
    project_.mediaCache = mediaCache_.get();
  }
  return mediaCache_.get();
}

void ANMainWindow::ReleaseUnusedMedia() {
  if (mediaCache_) mediaCache_->ReleaseUnusedFiles(project_);
}

LResult ANMainWindow::ImportMediaFiles(const wchar_t* title, const FileListNode* files, LArray<ANMediaItem*>* items) {
  ANMediaCache* cache = MediaCache();
  if (!cache || !files) return L_FAILED;
  MediaErrorList errors;
  wchar_t converted[L_PATH_UNITS];
  GetConvertedVideoFolder(converted);
  ANAddMediaJob job{&errors, cache, files, items, converted};
  LResult result;
  {
    // The window owns the progress only while nothing modal covers it.
    HWND owner = Window() && IsWindowEnabled(Window()) ? Window() : nullptr;
    LScopedProgressDialog progress(owner, title);
    result = AddMediaFiles(progress, job);
  }
  for (const MediaErrorList::Entry* e = errors.First(); e; e = e->next) {
    wchar_t text[600];
    swprintf(text, 600, L"Not added: %ls: %ls", e->path, e->message);
    LogText(text);
  }
  if (result == L_CANCELLED) {
    DeleteMediaItems(items);
    ReleaseUnusedMedia();
  }
  return result;
}

void ANMainWindow::DeleteMediaItems(LArray<ANMediaItem*>* items) {
  for (uint32_t i = 0; i < items->count; ++i) delete (*items)[i];
  items->SetCount(0);
}

void ANMainWindow::ShowAddFilesDialog() {
  wchar_t folder[L_PATH_UNITS] = L"";
  ReadSetting(kSettings, L"AddFilesToProjectDefaultFolder", L"", folder);
  if (!folder[0] && !GetPicturesFolder(folder)) DocumentsFolder(folder);
  wchar_t filter[2048];
  const bool withJp2 = SVarTestVariant("BRIXtest2kon", "BRIXtest2koff") != 1;
  if (!BuildAddFilesFilter(withJp2, filter, 2048)) return;
  LStringArray chosen;
  if (!ChooseFilesToAdd(filter, Window(), &chosen, folder)) return;
  WriteSetting(kSettings, L"AddFilesToProjectDefaultFolder", folder);
  ANMainWindowFileList files;
  for (int i = 0; i < chosen.count; ++i) files.Add(chosen.items[i]);
  AddFilesToProject(true, files.First());
  LCommandBar::SetCommandChecked(CommandBarHolder(), kCommandSelectTool, true);
}

void ANMainWindow::AddFilesToProject(bool toMediaBin, const FileListNode* files, bool alsoToComposition) {
  if (!files) return;
  if (!files->next && HasProjectExtension(files->path) && PathExists(files->path)) {
    LoadProjectFile(files->path, true);
    return;
  }
  LArray<ANMediaItem*> items;
  if (ImportMediaFiles(L"Adding Files To Project", files, &items) != L_DONE || items.count == 0) return;
  // In the media-bin variant chosen files go to the bin (its own step).
  if (toMediaBin && AddToMediaBin(items.data, int(items.count)) && !alsoToComposition) {
    DeleteMediaItems(&items);
    ReleaseUnusedMedia();
    return;
  }
  const bool wasEmpty = !project_.active || !project_.active->FirstObject();
  RecordUndoStep(L"Add files to project");
  AddMediaToComposition(items.data, int(items.count));
  if (wasEmpty) RecordUndoStep(L"Add files to project");
  DeleteMediaItems(&items);
  ReleaseUnusedMedia();
}

void ANMainWindow::AddMediaToComposition(ANMediaItem* const* items, int count) {
  if (!items || count <= 0) return;
  if (!project_.active) {
    ANComposition* made = ANComposition::MakeForMedia(items, count);
    if (!made) return;
    project_.AppendItem(made);
    project_.SetActiveComposition(made);
    RefreshPanels(false, nullptr);
  }
  ANComposition* composition = project_.active;
  composition->ClearSelection();
  ANObject* last = nullptr;
  bool withSound = false;
  for (int i = 0; i < count; ++i) {
    if (!items[i]) continue;
    ANObject* object = items[i]->CreateObject();
    if (!object) continue;
    if (IsTimeBased(object) && object->duration > composition->duration) {
      int answer = longMediaAnswer_;
      if (!answer) {
        bool applyAll = false;
        answer = prompts_->AskLongMedia(Window(), object->name, &applyAll);
        if (applyAll && answer != IDCANCEL) longMediaAnswer_ = answer;
      }
      if (answer == IDYES) {
        project_.SetCompositionDuration(composition, object->duration);
      } else if (answer == IDNO) {
        object->duration = composition->duration;
      } else {
        delete object;
        break;
      }
    } else if (!IsTimeBased(object)) {
      object->duration = composition->duration;
    }
    wchar_t unique[L_PATH_UNITS];
    MakeAddedObjectName(composition, items[i]->name, unique);
    object->SetName(unique);
    object->next = composition->objects;
    composition->objects = object;
    if (object->HasAudio()) withSound = true;
    last = object;
  }
  if (last) RefreshObject(last, count, true);
  RefreshPanels(false, nullptr);
  // The transport and its playback modes are not built: the preview has
  // one mode, so the question about sound is not asked.
  (void)withSound;
}

void ANMainWindow::AddFileIfExists(const wchar_t* path) {
  if (!path || !path[0] || !PathExists(path)) return;
  FileListNode node(path);
  AddFilesToProject(false, &node);
}

void ANMainWindow::AddFileToActiveComposition(const wchar_t* path) {
  if (!path || !path[0]) return;
  // The tab bar would make a new composition: it is not built, so the
  // default composition stands in.
  if (!project_.active) NewDefaultComposition();
  if (!project_.active) return;
  FileListNode node(path);
  AddFilesToProject(false, &node);
}

void ANMainWindow::ReplaceObjectFile(ANObject* object) {
  if (!object || !project_.active) return;
  wchar_t file[L_PATH_UNITS] = L"";
  wchar_t filter[2048];
  const bool withJp2 = SVarTestVariant("BRIXtest2kon", "BRIXtest2koff") != 1;
  if (!BuildAddFilesFilter(withJp2, filter, 2048)) return;
  if (!prompts_->ChooseMediaFileSource(Window(), object, filter, file)) return;
  FileListNode node(file);
  LArray<ANMediaItem*> items;
  if (ImportMediaFiles(L"Adding File To Project", &node, &items) != L_DONE || items.count == 0) return;
  ANMediaItem* item = items[0];
  const bool sound = item->type == AN_TYPE_MEDIA_SOUND;
  if (sound == (object->type == AN_TYPE_OBJECT_SOUND) && item->type != AN_TYPE_MEDIA_COMPOSITION) {
    RecordUndoStep(L"Replace object file source");
    ReplaceObjectMedia(project_.active, object, item);
    RefreshPanels(false, nullptr);
  } else {
    prompts_->ShowError(Window(), L"File type mismatch.", nullptr);
  }
  DeleteMediaItems(&items);
  ReleaseUnusedMedia();
}

void ANMainWindow::NewDefaultComposition() {
  ANComposition* composition = new (std::nothrow) ANComposition(L"Composition 1", 30000, 16, 9, 30.0);
  if (!composition) return;
  project_.AppendItem(composition);
  project_.SetActiveComposition(composition);
  ActivateCompositionViews();
}

void ANMainWindow::ActivateCompositionViews() {
  // The frame cache and the panels take the composition; the canvas hint
  // bar belongs to the canvas, which is not built.
  if (!project_.active) {
    RefreshWithoutComposition();
    return;
  }
  ClearEditorFrameCache(0);
  RefreshPanels(false, nullptr);
}

// ------------------------------------------------------------ recovery, backup, samples

void ANMainWindow::OnShown() { OfferAutosaveRecovery(); }

void ANMainWindow::OfferAutosaveRecovery() {
  if (!offerAutosaveRecovery_) return;
  offerAutosaveRecovery_ = false;
  wchar_t snapshot[L_PATH_UNITS];
  // Without a snapshot there is nothing to offer: the welcome follows.
  const bool found = ANUndoHistory::FindLatestSnapshot(undoHistory_.Folder(), snapshot);
  wchar_t modified[200] = L"";
  if (found) FormatFileModified(snapshot, modified, 200);
  if (found && prompts_->AskLoadAutosave(Window(), modified)) {
    // The snapshot is read away from the history's folder, which the next
    // undo step starts afresh.
    wchar_t copy[L_PATH_UNITS];
    LResult result = L_FAILED;
    if (MakeTempFilePath(copy) && CopyFileW(snapshot, copy, FALSE)) {
      ANProjectFile file;
      LStringArray missing;
      {
        LScopedProgressDialog progress(Window(), L"Loading project...");
        result = file.Load(&progress, copy, &project_, &uiState_, &missing);
      }
      DeleteFileW(copy);
      if (result == L_FAILED) LogTextWithSuffix(L"Autosave: ", file.ErrorText());
    }
    if (result == L_FAILED) prompts_->ShowError(Window(), L"Failed to load a project file", kErrorCaption);
    if (result == L_DONE) {
      SetModified(true);
      UpdateUndoCaptions();
      // The recovered project is shown at once: the panels take its
      // active composition as after an open.
      ActivateCompositionViews();
      UpdateUiState();
      return;
    }
  }
  if (IsWelcomeDialogEnabled() && Window()) SetTimer(Window(), kTimerWelcome, 0, nullptr);
  UpdateUndoCaptions();
}

bool ANMainWindow::BackUpProjectToFolder() {
  wchar_t folder[L_PATH_UNITS] = L"";
  ReadSetting(kSettings, L"BackupFolder", L"", folder);
  if (!folder[0]) DefaultProjectsFolder(folder);
  if (!ChooseFolder(Window(), folder, L"Select a folder to store your files to...", nullptr)) return false;
  WriteSetting(kSettings, L"BackupFolder", folder);
  wchar_t name[L_PATH_UNITS] = L"";
  if (projectPath_[0]) GetFileBaseName(projectPath_, name);
  if (!name[0]) UntitledProjectName(name, L_PATH_UNITS);
  SYSTEMTIME now;
  GetLocalTime(&now);
  wchar_t stamp[64], target[L_PATH_UNITS];
  FormatBackupStamp(now, stamp, 64);
  JoinPath(target, folder, stamp);
  if (!CreateDirectoryW(target, nullptr)) {
    wchar_t text[400];
    swprintf(text, 400, L"Can't create backup project folder %ls.", target);
    prompts_->ShowError(Window(), text, kBackupCaption);
    return false;
  }
  LResult result;
  {
    LScopedProgressDialog progress(Window(), kBackupCaption);
    result = BackupProject(progress, &project_, &uiState_, target, name);
  }
  if (result != L_DONE) {
    DeleteFolderTree(target);
    return false;
  }
  wchar_t text[400];
  swprintf(text, 400, L"Project has been successfully backed up in %ls", target);
  prompts_->ShowInfo(Window(), text, kBackupCaption);
  return true;
}

void ANMainWindow::OpenSampleProject() {
  SamplesDialog dialog;
  if (!dialog.Run(Window())) return;
  wchar_t path[260];
  if (!dialog.GetChosenProjectPath(path) || !LoadProjectFile(path, false)) return;
  wchar_t name[260];
  GetFileNameOfPath(name, path);
  // The character wizard's sample: its composition holds a character, so a
  // character made next goes into a new composition.
  if (_wcsicmp(name, L"character_animation.apj") == 0 && project_.active) project_.active->holdsCharacter = 1;
  wchar_t text[300];
  swprintf(text, 300, L"Samples: opened %ls", path);
  LogText(text);
  SetModified(false);
  RefreshAll();
}
