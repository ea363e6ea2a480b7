/*
 * Puts fixed questions and messages to the user and hands back the answer of the dialog helper
 * that shows them. The wording and the button captions live here, while layout and button handling
 * belong to the helpers. Two of the questions first format their text in a stack buffer. The class
 * holds no state of its own, so one shared instance serves every caller of DefaultProjectPrompts,
 * and a subclass can replace single answers.
 */
#include "mainwindow/ANProjectPrompts.h"

#include <cwchar>

#include "panels/ANFileSourceDialog.h"
#include "panels/ANMissingFilesDialog.h"
#include "ui/LFileChoosers.h"
#include "ui/window/LMessageBoxes.h"

void ANProjectPrompts::ShowError(HWND owner, const wchar_t* text, const wchar_t* caption) {
  ShowErrorMessage(owner, text, caption);
}

void ANProjectPrompts::ShowInfo(HWND owner, const wchar_t* text, const wchar_t* caption) {
  ShowInfoMessage(owner, text, caption);
}

void ANProjectPrompts::ShowWarning(HWND owner, const wchar_t* text, const wchar_t* caption) {
  // TD_WARNING_ICON is a task dialog icon and the MB_ flags belong to MessageBox, so a change of
  // icon or button has to be made in both.
  ShowMessageOneButton(L"OK", owner, text, caption, TD_WARNING_ICON, MB_OK | MB_ICONWARNING);
}

int ANProjectPrompts::AskLongMedia(HWND owner, const wchar_t* objectName, bool* applyAll) {
  wchar_t text[600];
  // The precision cuts the name at 260 characters. With about 130 characters of fixed text the
  // result stays well below the 600 of the buffer, whatever the length of the name.
  swprintf(text, 600,
           L"\"%.260ls\"\nMedia is longer than the composition duration. Do you want to increase the composition "
           L"duration or truncate the media object?",
           objectName);
  // The first caption stands for Yes (6) and the last for No (7), so swapping them would turn the
  // meaning of the answer round for callers.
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
  // At most 200 characters of the date are used, which with about 90 of fixed text fit in 400.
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

bool ANProjectPrompts::RelinkMissingFiles(HWND owner, LPathPairList* files) {
  return RunMissingFilesDialog(owner, files);
}

bool ANProjectPrompts::ChooseMediaFileSource(HWND owner, ANObject* object, const wchar_t* filter, wchar_t* path260) {
  // The helper takes the path buffer first, while this method takes it last.
  return RunFileSourceDialog(path260, owner, object, filter);
}

ANProjectPrompts* DefaultProjectPrompts() {
  // Made on the first call and kept until the program ends, so callers must not delete the
  // pointer.
  static ANProjectPrompts prompts;
  return &prompts;
}
