// The frame of the editor's main window: the application-level messages of
// its window procedure (a second start's command line, close and exit
// requests, the end of the Windows session, sizing limits, the Help menu's
// commands and the engagement timers), its chrome (command bar, status bar,
// info bar) and splitter settings, and RunMainWindow, which creates the
// window and runs the program's message loop until it is gone.
#pragma once

#include <windows.h>

#include <cstdint>
#include <ctime>

#include <memory>

#include "InfoBar.h"
#include "NotificationPoll.h"
#include "RecentFileList.h"
#include "StatusBar.h"
#include "ui/draw/LLayoutBox.h"
#include "ui/window/LOwnLoopDialog.h"
#include "ui/window/LWindow.h"

class LThread;
class LCommandBar;

// One splitter ratio kept as a whole percentage under "Settings".
struct LSplitterSetting {
  wchar_t name[260] = L"";
  double minimum = 0.0;
  double maximum = 1.0;
  double ratio = 0.0;

  // Name cut to 259 units; the range and the ratio (the stored integer, or
  // the default) are percentages times 0.01.
  void Init(const wchar_t* settingName, int defaultPercent, int minPercent, int maxPercent);
  // Writes the ratio times 100, rounded half away from zero.
  bool Save() const;
};

// The two splitter ratios after a change: a negative request keeps the
// current value, the smaller becomes the first and the larger the second,
// each then clamped to 0.1 .. 0.9.
struct LSplitRatios {
  double first;
  double second;
};
LSplitRatios OrderSplitRatios(double first, double second, double currentFirst, double currentSecond);

// The product's display name ("Kestrova") and version number ("0.50"), as
// the status bar shows them.
const wchar_t* ProductDisplayName();
const wchar_t* ProductVersionText();

// True when the system already sends wheel messages to the window under the
// pointer; false when it does not or the query fails.
bool IsMouseWheelRoutedToPointer();

// Private messages of the main window.
enum : UINT {
  LWM_HANDED_OVER = WM_USER + 6,     // wParam count, lParam an array of count strings
  LWM_DESTROY_MAIN = WM_USER + 102,  // lParam 1: the program's own close; 0: from outside
  LWM_RELAYOUT = WM_APP + 0x6E,      // lay the frame out to its client size again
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
  // The notification worker, started once the window exists on a run after
  // the first.
  LThread* PollThread() const { return pollThread_.get(); }
  LNotificationPollThread* NotificationThread() const { return pollThread_.get(); }
  time_t StartTime() const { return startTime_; }
  // The hidden window of the 30-minute engagement timer (started at the
  // first activation) and the timer's id.
  HWND TimerWindow() const { return timerWindow_; }
  UINT_PTR EngagementTimerId() const { return reinterpret_cast<UINT_PTR>(&engagementTimer_); }
  const wchar_t* HomePage() const { return homePage_; }
  const char* HomePageUtf8() const { return homePageUtf8_; }

  // The chrome. The frame makes the command bar; the main window attaches
  // it (LCommandBar::Init with CommandBarHolder()) and fills it.
  LCommandBar* CommandBar() const { return commandBar_; }
  LCommandBar** CommandBarHolder() { return &commandBar_; }
  // The command bar's menu once it has one, else the window's.
  HMENU GetMenu() override;
  HMENU GetMenuOf(HWND window) override;
  // Windows Vista and 7.
  bool WantsOldSystemHandling() override;
  LStatusBar& StatusBar() { return statusBar_; }
  // The root of the window's layout boxes (it has no owner window).
  LLayoutBox& RootLayout() { return rootLayout_; }
  LInfoBar& InfoBar() { return infoBar_; }
  // The status text: the product's name, " v " and the version.
  void ShowVersionText();
  // The info bar with a message alone; its cross sends closeCommand (-1:
  // nothing).
  void ShowInfoMessage(const wchar_t* text, int closeCommand);
  // Used by the main window's layout: the caption toolbar, then the command
  // bar take the top; the status bar, then a shown info bar take the bottom.
  void LayoutChrome(int x, int* top, int width, int* bottom);

  // The main window's two splitter ratios; false in the frame, which has
  // none.
  virtual bool GetSplitRatios(double* first, double* second) {
    (void)first, (void)second;
    return false;
  }
  // Takes the ratios SetSplitRatios computed.
  virtual void StoreSplitRatios(double first, double second) { (void)first, (void)second; }
  // OrderSplitRatios over the current ratios, stored through
  // StoreSplitRatios, then the window is laid out again.
  void SetSplitRatios(double first, double second);

 protected:
  // True while ProcessCommandLine runs a command line that another start
  // handed over (false for this start's own).
  bool HandingOver() const { return handingOver_; }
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
  // Another process asked the window to close: the end of the run shows nothing.
  bool closedFromOutside_ = false;
  bool handingOver_ = false;
  ULONGLONG startTick_ = 0;
  time_t startTime_ = 0;
  wchar_t homePage_[260] = L"";
  char homePageUtf8_[260] = "";
  LCommandBar* commandBar_ = nullptr;
  HWND timerWindow_ = nullptr;
  int engagementTimer_ = 0;
  LStatusBar statusBar_;
  LLayoutBox rootLayout_{nullptr};
  LInfoBar infoBar_;
  std::unique_ptr<LNotificationPollThread> pollThread_;
};

// Creates the instance window and the main window, restores its placement,
// hands it the command line and runs the message loop until the window is
// gone. False when the window could not be made.
bool RunMainWindow(LMainFrame* mainWindow);

// The normal rectangle and show command of the main window from the section
// "MainWindow" (maximised when "Maximized" says so): the saved size
// and place (at least the minimum size), or on a first start 90 % of the work
// area each way (at least the minimum, at most the area), centred in it.
struct LMainPlacement {
  RECT rect;
  int show;
};
LMainPlacement ComputeMainPlacement(const RECT& workArea, int minWidth, int minHeight);

// Stops a helper thread of the loop, waiting at most ms; false when it did
// not end in time (it is then left to the process's end).
bool StopLoopThread(LThread* thread, DWORD ms);
