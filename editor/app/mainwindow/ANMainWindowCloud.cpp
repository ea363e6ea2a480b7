// The cloud project commands of the main window: save the project to a
// cloud drive and open projects or media from one.
#include <shlobj.h>

#include <cwchar>
#include <memory>
#include <new>

#include "gen/LCancelCheck.h"
#include "gen/LFile.h"
#include "gen/LFileList.h"
#include "gen/LLog.h"
#include "gen/LPath.h"
#include "mainwindow/ANMainCommands.h"
#include "mainwindow/ANMainWindow.h"
#include "model/ANProjectFile.h"
#include "net/LCloudStorage.h"
#include "panels/ANCloudFileDialog.h"
#include "panels/ANCloudLink.h"
#include "panels/ANMediaBin.h"
#include "ui/window/LMessageBoxes.h"
#include "ui/window/LProgressDialog.h"

namespace {

// This table and kCloudCommandIds run in parallel: entry i describes the command id at index i,
// and its last field is true for a save and false for an open. Id 2062 at index 1 saves to Google
// Drive, and id 2057 at index 4 opens from it. A row moved in one table has to move in the other,
// or commands reach the wrong service.
const ANCloudCommand kCloudCommands[] = {
    {L_CLOUD_DROPBOX, L"Dropbox", true},     {L_CLOUD_GOOGLE_DRIVE, L"Google Drive", true},
    {L_CLOUD_ONEDRIVE, L"Microsoft OneDrive", true}, {L_CLOUD_DROPBOX, L"Dropbox", false},
    {L_CLOUD_GOOGLE_DRIVE, L"Google Drive", false}, {L_CLOUD_ONEDRIVE, L"Microsoft OneDrive", false},
};
const UINT kCloudCommandIds[] = {2059, 2062, 2063, 2056, 2057, 2058};

const wchar_t* const kProjectTypes[] = {L".apj", nullptr};

// A folder of the run's own in the user's temporary folder, removed with
// everything in it at the end of the command: the project's temporary copy
// never replaces or deletes a file of the same name the user keeps there.
class CloudTempFolder {
 public:
  CloudTempFolder() {
    // An empty path marks the failure. The destructor tests it before deleting, and both cloud
    // commands test it before they place a file here.
    if (!CreateUniqueTempFolder(path_)) path_[0] = 0;
  }
  ~CloudTempFolder() {
    if (path_[0]) DeleteFolderTree(path_);
  }
  const wchar_t* Path() const { return path_; }

 private:
  wchar_t path_[L_PATH_UNITS] = L"";
};

// Where downloaded media stay: the project refers to them after the
// command, so they are not temporary. "<Documents>\Kestrova Animation
// Software Projects\Cloud Downloads"; a name already there gets " (2)",
// " (3)"... before its extension. False when no place was found.
bool MediaDownloadPath(const wchar_t* name, wchar_t path[L_PATH_UNITS]) {
  wchar_t folder[L_PATH_UNITS] = L"";
  if (FAILED(SHGetFolderPathW(nullptr, CSIDL_PERSONAL, nullptr, SHGFP_TYPE_CURRENT, folder)) || !folder[0])
    return false;
  JoinPath(folder, folder, L"Kestrova Animation Software Projects\\Cloud Downloads");
  // A failed creation is accepted when the path is there all the same.
  if (!CreateFolderTree(folder) && !PathExists(folder)) return false;
  JoinPath(path, folder, name);
  wchar_t base[L_PATH_UNITS], extension[L_PATH_UNITS];
  GetFileBaseName(name, base);
  GetFileExtension(extension, name);
  // With "clip.mp4" taken, the first name tried is "clip (2).mp4", and the count goes up until a
  // name is free. The search gives up once " (999)" is taken too.
  for (int n = 2; PathExists(path); ++n) {
    if (n > 999) return false;
    wchar_t numbered[L_PATH_UNITS];
    swprintf(numbered, L_PATH_UNITS, L"%ls (%d)%ls", base, n, extension);
    // The 2 leaves room for the separator and the terminating null, and is tested before the join
    // because path has a fixed size.
    if (wcslen(folder) + wcslen(numbered) + 2 > L_PATH_UNITS) return false;
    JoinPath(path, folder, numbered);
  }
  return wcslen(path) < L_PATH_UNITS - 1;
}

}  // namespace

// Fills command only on a match. The callers then test its save flag, so a save id is refused by
// the open command and the other way round.
bool FindCloudCommand(UINT id, ANCloudCommand* command) {
  for (size_t i = 0; i < sizeof kCloudCommandIds / sizeof kCloudCommandIds[0]; ++i)
    if (kCloudCommandIds[i] == id) {
      *command = kCloudCommands[i];
      return true;
    }
  return false;
}

// Only the part from the last dot counts: "scene.apj" is a project, while "scene.apj.png" and a
// name without a dot are media.
bool IsCloudProjectFile(const wchar_t* name) {
  const wchar_t* dot = wcsrchr(name, L'.');
  return dot && wcscmp(dot, L".apj") == 0;
}

// On every false return name is the empty string. Names over 259 units are refused because the
// buffer holds 260 with the terminator.
bool CloudDownloadName(const wchar_t* cloudName, wchar_t name[260]) {
  name[0] = 0;
  if (!cloudName || !cloudName[0] || wcslen(cloudName) > 259) return false;
  if (!MakeValidFileName(cloudName, name) || !name[0]) {
    name[0] = 0;
    return false;
  }
  return true;
}

// Returns 0 after a completed upload and 1 when the link step was cancelled. An unusable command,
// no chosen place and a failed local save give 2. Other results of the link step or the upload are
// passed on unchanged.
int ANMainWindow::SaveProjectToCloud(UINT id) {
  wchar_t started[60];
  swprintf(started, 60, L"Cloud: command %u", id);
  LogText(started);
  ANCloudCommand command;
  if (!FindCloudCommand(id, &command) || !command.save) return 2;
  std::unique_ptr<LCloudStorage> provider(NewCloudStorage(command.kind));
  if (!provider) return 2;
  wchar_t text[300];
  swprintf(text, 300, L"Uploading to %ls", command.service);
  LScopedProgressDialog progress(Window(), text);
  int result;
  {
    // The block ends this share of the progress before the dialog's text is set again and the
    // upload takes its own share.
    LProgressRange linkShare(progress, 0, 0.05);
    result = ConnectCloudStorage(linkShare, *provider, command.service);
  }
  if (result != 0) {
    LogText(result == 1 ? L"Cloud: the link step was cancelled" : L"Cloud: the link step failed");
    return result;
  }
  BringToFront();
  progress.SetText(L"Browsing...", 0);
  wchar_t cloudPath[260] = L"";
  {
    LCloudFileDialog dialog(provider.get(), cloudPath, kProjectTypes);
    swprintf(text, 300, L"%ls: Save project", command.service);
    dialog.SetTitle(text);
    if (projectPath_[0]) {
      wchar_t name[L_PATH_UNITS];
      GetFileNameOfPath(name, projectPath_);
      dialog.SetInitialName(name);
    }
    // The dialog writes the chosen place into cloudPath, so a path still empty counts as no choice
    // even when Run succeeds.
    if (!dialog.Run(Window(), L"Settings") || !cloudPath[0]) {
      LogText(L"Cloud: no place chosen to save the project");
      return 2;
    }
  }
  CloudTempFolder temporary;
  wchar_t name[L_PATH_UNITS], local[L_PATH_UNITS];
  GetParentFolder(local, cloudPath);
  // The local copy takes the last part of the cloud path: "/Work/intro.apj" is saved as
  // "intro.apj" in the temporary folder.
  const wchar_t* slash = wcsrchr(cloudPath, L'/');
  if (!temporary.Path()[0] || !CloudDownloadName(slash ? slash + 1 : cloudPath, name)) return 2;
  JoinPath(local, temporary.Path(), name);
  ANProjectFile file;
  if (!file.Save(local, &project_, &uiState_, false)) {
    LogTextWithSuffix(L"Cloud: the project could not be saved for the upload: ", file.ErrorText());
    return 2;
  }
  // As in OpenProjectFromCloud, the main window is disabled again after the file dialog, so it
  // takes no input while the upload runs.
  EnableWindow(Window(), FALSE);
  swprintf(text, 300, L"Uploading To %ls", command.service);
  progress.SetText(text, 0);
  {
    LProgressRange uploadShare(progress, 0.05, 0.95);
    result = provider->Upload(uploadShare, cloudPath, local, nullptr, true, nullptr);
  }
  DeleteFileW(local);
  progress.Close();
  wchar_t line[400];
  swprintf(line, 400, L"Cloud: upload of \"%ls\" to %ls: %d", cloudPath, command.service, result);
  LogText(line);
  // Result 1 ends without a message box; any other failure is reported to the user.
  if (result == 1) return 1;
  if (result != 0) {
    wchar_t message[300];
    swprintf(message, 300, L"Upload to %ls did not complete successfully.", command.service);
    ::ShowInfoMessage(Window(), message, text);
  } else {
    ::ShowInfoMessage(Window(), text, L"Success");
  }
  return result;
}

// Returns the result of the last download tried. Entries that are skipped leave it alone, so it
// stays 0 from the link step when nothing was downloaded.
int ANMainWindow::OpenProjectFromCloud(UINT id) {
  wchar_t started[60];
  swprintf(started, 60, L"Cloud: command %u", id);
  LogText(started);
  ANCloudCommand command;
  if (!FindCloudCommand(id, &command) || command.save) return 2;
  std::unique_ptr<LCloudStorage> provider(NewCloudStorage(command.kind));
  if (!provider) return 2;
  wchar_t text[300];
  swprintf(text, 300, L"Downloading from %ls", command.service);
  LScopedProgressDialog progress(Window(), text);
  int result = ConnectCloudStorage(progress, *provider, command.service);
  if (result != 0) {
    LogText(result == 1 ? L"Cloud: the link step was cancelled" : L"Cloud: the link step failed");
    return result;
  }
  progress.SetText(L"Waiting for project selection", 0);
  LCloudFileDialog dialog(provider.get());
  swprintf(text, 300, L"%ls: Select File to Open", command.service);
  dialog.SetTitle(text);
  if (!dialog.Run(Window(), L"Settings")) {
    LogText(L"Cloud: no file chosen to open");
    return 1;
  }
  // The dialog gave the main window back; the progress window keeps it.
  EnableWindow(Window(), FALSE);
  CloudTempFolder temporary;
  swprintf(text, 300, L"Downloading From %ls", command.service);
  for (int i = 0; i < dialog.SelectionCount(); ++i) {
    const LCloudEntry* entry = dialog.FindEntry(dialog.SelectedSerial(i));
    wchar_t name[260], local[L_PATH_UNITS];
    // An entry that can't be found or named is passed over, and the rest of the selection goes on.
    if (!entry || !CloudDownloadName(entry->name, name)) continue;
    const bool project = IsCloudProjectFile(name);
    if (project) {
      // Without the temporary folder only projects are skipped; media have their own place and
      // still download.
      if (!temporary.Path()[0]) continue;
      JoinPath(local, temporary.Path(), name);
    } else if (!MediaDownloadPath(name, local)) {
      continue;
    }
    progress.SetText(text, 0);
    result = provider->Download(progress, entry->path, local, 0, nullptr);
    wchar_t line[600];
    swprintf(line, 600, L"Cloud: download of \"%ls\" from %ls: %d", entry->path, command.service, result);
    LogText(line);
    // Result 1 stops the whole selection, while another failure gives up this file only. Both
    // remove what the download left, and for media the name was one not yet in use.
    if (result == 1) {
      DeleteFileW(local);
      break;
    }
    if (result != 0) {
      DeleteFileW(local);
      continue;
    }
    if (project) {
      // The project's questions (save the open one first) come without the
      // progress window in front.
      progress.Close();
      LoadProjectFile(local, false);
      DeleteFileW(local);
      EnableWindow(Window(), FALSE);
      // The progress window was closed for the project's questions and comes back only when more
      // entries follow.
      if (i + 1 < dialog.SelectionCount()) progress.Open(Window());
    } else {
      FileListNode node(local);
      AddFilesToProject(UseMediaBinVariant(), &node);
    }
  }
  progress.Close();
  return result;
}
