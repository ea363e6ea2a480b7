// The questions and messages of the main window's project and media
// commands, and the relink dialog of missing media. The main window asks
// through this interface so that tests can answer for the user.
#pragma once

#include <windows.h>

class ANPathMap;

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
  // The missing files with their replacements: the user locates files
  // (each replacement set in the map). False when the dialog was cancelled.
  virtual bool RelinkMissingFiles(HWND owner, ANPathMap* map);
};

// The prompts that show the real dialogs.
ANProjectPrompts* DefaultProjectPrompts();

// The relink dialog's text: the missing files, each with its replacement
// or "not found", cut to the text's size.
void FormatRelinkText(const ANPathMap* map, wchar_t* text, int count);
