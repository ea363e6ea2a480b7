#include "mainwindow/ANProjectPrompts.h"

#include <cwchar>

#include "gen/LPath.h"
#include "mainwindow/ANProjectCommands.h"
#include "ui/LFileChoosers.h"
#include "ui/window/LMessageBoxes.h"

void ANProjectPrompts::ShowError(HWND owner, const wchar_t* text, const wchar_t* caption) {
  ShowErrorMessage(owner, text, caption);
}

void ANProjectPrompts::ShowInfo(HWND owner, const wchar_t* text, const wchar_t* caption) {
  ShowInfoMessage(owner, text, caption);
}

void ANProjectPrompts::ShowWarning(HWND owner, const wchar_t* text, const wchar_t* caption) {
  ShowMessageOneButton(L"OK", owner, text, caption, TD_WARNING_ICON, MB_OK | MB_ICONWARNING);
}

int ANProjectPrompts::AskLongMedia(HWND owner, const wchar_t* objectName, bool* applyAll) {
  wchar_t text[600];
  swprintf(text, 600,
           L"\"%.260ls\"\nMedia is longer than the composition duration. Do you want to increase the composition "
           L"duration or truncate the media object?",
           objectName);
  return AskYesNoCancelWithCheckBox(L"Make the composition longer", owner, text, L"Long media file", L"Apply to all",
                                    applyAll, L"Truncate the object");
}

bool ANProjectPrompts::AskRealtimePlayback(HWND owner, bool* dontShowAgain) {
  return AskYesNoCustom(L"Enable real-time playback mode", owner,
                        L"Some of the objects you've added have sound. To hear sound during preview playback you need "
                        L"to switch the playback mode to real-time. Do you want to do it now?",
                        L"Sound objects added", L"Don't show this dialog again", dontShowAgain,
                        L"Keep every frame playback mode");
}

bool ANProjectPrompts::AskLoadAutosave(HWND owner, const wchar_t* modified) {
  wchar_t text[400];
  swprintf(text, 400,
           L"Auto saved project found.\nThe project was last modified on: %.200ls\nDo you want to load it now?",
           modified);
  return ShowYesNoQuestion(L"Load", owner, text, L"Kestrova Animation Software", L"Discard");
}

int ANProjectPrompts::AskSaveChanges(HWND owner) { return AskSaveProject(owner); }

bool ANProjectPrompts::AskExportBeforeExit(HWND owner) {
  return ShowYesNoQuestion(L"Export", owner, L"Do you want to export the current composition to Montello before exit?",
                           L"Montello Export", L"Cancel");
}

bool ANProjectPrompts::AskEnableAnimation(HWND owner) {
  return ShowYesNoQuestion(L"Enable", owner,
                           L"Do you want to enable animation for this parameter?\n\nThis will add key frames to "
                           L"starting and current position. For already animated properties, keyframes are added "
                           L"automatically. Otherwise, the first keyframe must be added manually.",
                           L"Enable animation?", L"Don't enable");
}

int ANProjectPrompts::AskLowSpace(HWND owner, const wchar_t* path) {
  LowDiskSpaceDialog dialog(owner, path);
  return dialog.Run();
}

void FormatRelinkText(const ANPathMap* map, wchar_t* text, int count) {
  if (!text || count <= 0) return;
  int used = swprintf(text, size_t(count), L"These media files of the project were not found:\n");
  if (used < 0) used = 0;
  for (const ANPathMapping* m = map ? map->First() : nullptr; m && used < count - 1; m = m->next) {
    const int n = swprintf(text + used, size_t(count - used), L"\n%ls\n    %ls", m->path,
                           m->replacement[0] ? m->replacement : L"(not located)");
    if (n < 0) break;
    used += n;
  }
  if (used < count - 1)
    swprintf(text + used, size_t(count - used), L"\n\nLocate the files to relink them, or continue without them.");
}

bool ANProjectPrompts::RelinkMissingFiles(HWND owner, ANPathMap* map) {
  // The files with errors, each with the file proposed for it: the user
  // locates the files not found yet, or leaves them.
  wchar_t text[4000];
  FormatRelinkText(map, text, 4000);
  if (!AskTwoChoices(L"Locate files...", L"Continue without them", owner, text, L"Files with errors")) return false;
  for (ANPathMapping* m = map->First(); m; m = m->next) {
    if (m->replacement[0]) continue;
    wchar_t name[L_PATH_UNITS], extension[L_PATH_UNITS], title[400], filter[600], folder[L_PATH_UNITS] = L"",
                                                                                  file[L_PATH_UNITS] = L"";
    GetFileNameOfPath(name, m->path);
    GetFileExtension(extension, m->path);
    swprintf(title, 400, L"Locate %.260ls", name);
    // Filter: the same kind of file first, then every file.
    const wchar_t* pattern = extension[0] ? extension : L".*";
    const wchar_t* parts[] = {name,    nullptr, L"*",    pattern, nullptr, L"All Files (*.*)",
                              nullptr, L"*.*",  nullptr, nullptr};
    int used = 0;
    for (const wchar_t* part : parts) {
      if (!part) {
        filter[used++] = 0;
        continue;
      }
      const int n = int(wcslen(part));
      if (used + n + 4 >= 600) break;
      wmemcpy(filter + used, part, size_t(n));
      used += n;
    }
    if (ChooseOpenFile(extension[0] ? extension : L".*", owner, file, title, folder, filter))
      swprintf(m->replacement, 260, L"%ls", file);
  }
  return true;
}

ANProjectPrompts* DefaultProjectPrompts() {
  static ANProjectPrompts prompts;
  return &prompts;
}
