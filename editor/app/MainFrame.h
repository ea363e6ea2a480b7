// The frame of the editor's main window: the application-level messages of
// its window procedure (a second start's command line, close and exit
// requests, the end of the Windows session, sizing limits, the Help menu's
// commands and the engagement timers), and RunMainWindow, which creates the
// window and runs the program's message loop until it is gone.
#pragma once

#include <windows.h>

#include <cstdint>

#include "RecentFileList.h"
#include "ui/window/LOwnLoopDialog.h"
#include "ui/window/LWindow.h"

class LThread;

// Private messages of the main window.
enum : UINT {
  LWM_HANDED_OVER = WM_USER + 6,       // wParam count, lParam an array of count strings
  LWM_DESTROY_MAIN = WM_USER + 102,    // lParam 1: the program's own close; 0: from outside
  LWM_RELAYOUT = WM_APP + 0x6E,        // lay the frame out to its client size again
};

// Application commands of the frame.
enum : UINT {
  kCommandExit = 801,
  kCommandEmptyRecycleBin = 9110,
  kTimerThanks = 996,
};

class LMainFrame : public LWindow, public LKeyHandler, public LSizeSink, public LRecentFileList {
 public:
  LMainFrame();
  ~LMainFrame() override;

  // The main window's own work: the command line of this start or of a
  // second one (argument 0 is the program path).
  virtual void ProcessCommandLine(const wchar_t* const* argv, int argc) = 0;
  // At the end of the Windows session, before the window goes: keeps the
  // open work where the next start finds it. False when there was nothing
  // to keep or it could not be kept.
  virtual bool SaveForSessionEnd() { return false; }

  INT_PTR DialogProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  void Layout(int width, int height) override;
  void GetMinimumSize(int* width, int* height) override;

  // Asks OnCancel; when it agrees, posts the program's own destroy request.
  bool RequestClose();
  virtual void OnAppCommand(UINT id, UINT notificationCode);
  void BringToFront();
  // Appends the "&Help" popup to the menu.
  static void BuildHelpMenu(HMENU menu);
  void OnInitFrame();
  // True when the drive of the path has at least the warning threshold
  // free; otherwise offers to empty the recycle bin and lowers the
  // threshold below the free space.
  bool WarnLowDiskSpace(const wchar_t* path);
  bool WarnLowDiskSpaceAt(uint64_t freeMb, wchar_t drive);

  bool ExitNow() const { return exitNow_; }
  bool ShuttingDown() const { return shutdown_; }
  bool RatingPromptWanted() const { return ratingPrompt_; }
  ULONGLONG StartTick() const { return startTick_; }
  // The notification poll thread: not built yet, so none runs.
  LThread* PollThread() const { return pollThread_; }

 protected:
  // The text the low-disk warning would show; empty while none is shown.
  const wchar_t* LowDiskWarning() const { return lowDiskWarning_; }
  // Shows the question; the stand-in for the info bar keeps the text.
  virtual void ShowInfoBarWarning(const wchar_t* text) { wcsncpy(lowDiskWarning_, text, 511); }
  // The user's answer to a yes/no question of the frame (ShowYesNoQuestion
  // with the captions given): IDYES or IDNO.
  virtual int Ask(const wchar_t* text, const wchar_t* yesCaption, const wchar_t* noCaption);

 private:
  void EmptyRecycleBin();

  bool exitNow_ = false;
  bool shutdown_ = false;
  bool ratingPrompt_ = false;
  bool activatedOnce_ = false;
  // Set by RequestClose once the close check agreed.
  bool closeApproved_ = false;
  ULONGLONG startTick_ = 0;
  LThread* pollThread_ = nullptr;
  wchar_t lowDiskWarning_[512] = L"";
};

// Creates the instance window and the main window, restores its placement,
// hands it the command line and runs the message loop until the window is
// gone. False when the window could not be made.
bool RunMainWindow(LMainFrame* mainWindow);

// The normal rectangle and show command of the main window from the section
// "MainWindow", fitted into the desktop on a first start.
struct LMainPlacement {
  RECT rect;
  int show;
};
LMainPlacement ComputeMainPlacement(const RECT& desktop, int minWidth, int minHeight);

// Stops a helper thread of the loop, waiting at most ms; false when it did
// not end in time (it is then left to the process's end).
bool StopLoopThread(LThread* thread, DWORD ms);
