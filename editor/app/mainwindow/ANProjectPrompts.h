// The questions and messages of the main window's project and media
// commands, and the relink dialog of missing media. The main window asks
// through this interface so that tests can answer for the user.
#pragma once

#include <windows.h>

class ANObject;
class LPathPairList;

class ANProjectPrompts {
 public:
  virtual ~ANProjectPrompts() = default;
  virtual void ShowError(HWND owner, const wchar_t* text, const wchar_t* caption);
  virtual void ShowInfo(HWND owner, const wchar_t* text, const wchar_t* caption);
  virtual void ShowWarning(HWND owner, const wchar_t* text, const wchar_t* caption);
  // "Long media file": 6 make the composition longer, 7 truncate the
  // object, 2 cancel; *applyAll comes back as the check box was left.
  virtual int AskLongMedia(HWND owner, const wchar_t* objectName, bool* applyAll);
  // "Sound objects added": true to switch to real-time playback.
  virtual bool AskRealtimePlayback(HWND owner, bool* dontShowAgain);
  // "Auto saved project found": true to load it.
  virtual bool AskLoadAutosave(HWND owner, const wchar_t* modified);
  // The low-space prompt's answer (LowDiskSpaceDialog::Run).
  virtual int AskLowSpace(HWND owner, const wchar_t* path);
  // "Unsaved project": IDYES to save first, IDNO to go on without, IDCANCEL.
  virtual int AskSaveChanges(HWND owner);
  // "Montello Export" on closing a handed-over composition: true to export.
  virtual bool AskExportBeforeExit(HWND owner);
  // "Enable animation?" for a change of a constant property at a time other
  // than 0: true to give it keys.
  virtual bool AskEnableAnimation(HWND owner);
  // "Files with errors": each missing file with its result text; the user
  // replaces files (a chosen file becomes the pair's value). False when the
  // dialog was cancelled.
  virtual bool RelinkMissingFiles(HWND owner, LPathPairList* files);
  // "File Source" of an object: true with another file in path260 (the
  // open dialog offers the filter).
  virtual bool ChooseMediaFileSource(HWND owner, ANObject* object, const wchar_t* filter, wchar_t* path260);
};

// The prompts that show the real dialogs.
ANProjectPrompts* DefaultProjectPrompts();

