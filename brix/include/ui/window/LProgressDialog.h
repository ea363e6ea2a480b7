// The progress windows in which long tasks run on the UI thread: the modal
// LProgressDialog (the task is its RunTask), LConfirmProgressDialog with a
// percentage, a time estimate and a confirmed Cancel, LDiscProgressDialog
// that also keeps AutoPlay away while a disc is made, LScopedProgressDialog
// that a caller opens around its own loop, RunTaskWithProgress, DeferDelete
// and the own loop of the sketch window. The task gets the window's
// LMessagePump part as its cancel check; every call of it pumps messages, so
// the window repaints and its Cancel button works while the task computes.
//
// The runner given to the image library for its "Loading Images..." jobs
// runs them in this window.
#pragma once

#include <windows.h>

#include <cstdint>
#include <ctime>
#include <new>

#include "gen/LCancelCheck.h"
#include "gen/LResult.h"
#include "gen/LSystemInfo.h"
#include "image/LImageFile.h"
#include "ui/window/LDialog.h"
#include "ui/window/LMessagePump.h"

struct ITaskbarList3;
class LThemeApi;

// Control identifiers of the progress window.
enum : UINT {
  L_PROGRESS_ICON = 100,
  L_PROGRESS_LINE0 = 101,
  L_PROGRESS_LINE1 = 102,
  L_PROGRESS_BAR = 103,
  L_PROGRESS_PERCENT = 104,
  L_PROGRESS_ESTIMATE = 105,
  L_PROGRESS_SEPARATOR = 106,
  L_PROGRESS_NOTICE = 107,
};

// The estimate line's format: percent sign, hours, minutes, seconds.
extern const wchar_t L_ESTIMATE_FORMAT[];

class LProgressDialog : public LDialog, public LMessagePump {
 public:
  using LMessagePump::Wait;
  using LMessagePump::WaitFor;
  using LMessagePump::WaitForAny;

  // The title is copied (cut to 259 units); with showEstimate the
  // percentage and estimate line is made. Loads the program's icon 1 at
  // 32 x 32 (none when the program has none).
  explicit LProgressDialog(const wchar_t* title, bool showEstimate = false);
  // The window of the install-on-demand downloads: titled "Download
  // install-on-demand", no estimate line, the icon taken over from the
  // caller (who is left with null).
  explicit LProgressDialog(HICON* takenIcon);
  // Destroys a window still open, then deletes fonts and icon, releases the
  // taskbar object and ends COM when the constructor started it.
  ~LProgressDialog() override;

  const wchar_t* Title() const { return title_; }
  bool ShowsEstimate() const { return showEstimate_; }
  HICON Icon() const { return icon_; }
  // The taskbar-list object (null where the system gives none).
  ITaskbarList3* Taskbar() const { return taskbar_; }
  // The top-level window that carries the taskbar progress.
  HWND RootWindow() const { return root_; }
  HFONT NormalFont() const { return normalFont_; }
  HFONT BoldFont() const { return boldFont_; }

  // Opens the window on the parent (disabled while it is open); false when
  // the window exists already (it stays as it was) or cannot be made (the
  // parent is enabled again).
  bool Open(HWND parent);
  // Enables, activates and focuses the parent (when given), then destroys
  // the window; nothing when there is no window.
  void Close(HWND parent);
  // Open, RunTask, Close: what RunTask answered, or 0 when the window did
  // not open and no task ran.
  uint8_t RunModal(HWND parent);

  // The window operations.
  void OnInitDialog() override;
  // Marks the check cancelled: a window gone by any path reads so.
  void OnDestroy() override;
  bool OnOK() override { return true; }
  // Cancel and Escape: the cancelled flag is set and the window stays open
  // until the task returns.
  bool OnCancel() override;
  // Destroys the window.
  void Close() override;
  // Closes, whatever the result.
  void EndModal(INT_PTR result) override;

  // Places the controls (dialog units of this window) and sizes, centres
  // and shows the window.
  void LayoutControls();

  // The cancel check's reports.
  // The bar and the taskbar button turn to error, then the text is shown
  // in a message box titled "Error".
  void ReportError(const wchar_t* text) override;
  // Level 0 the bold line, 1 the line under it; other levels are ignored.
  void SetText(const wchar_t* text, int level) override;
  // The whole percent to the bar (the position above it first at 99 % or
  // more, so the bar shows it at once) and the taskbar button.
  void SetProgress(double fraction) override;
  void BeginIndeterminate() override;
  void EndIndeterminate() override;

 protected:
  // The task body, run on the UI thread while the window is open.
  virtual uint8_t RunTask() = 0;

 private:
  void Init(const wchar_t* title, bool showEstimate);
  void SetTaskbarState(int state);

  wchar_t title_[260] = {};
  HICON icon_ = nullptr;
  HFONT normalFont_ = nullptr;
  HFONT boldFont_ = nullptr;
  bool showEstimate_ = false;
  LThemeApi* theme_ = nullptr;
  HWND root_ = nullptr;
  HWND openParent_ = nullptr;
  LComInit com_;
  ITaskbarList3* taskbar_ = nullptr;
};

// The clock of the time estimate (seconds, as C's time); tests put in their
// own. Answers the one it replaced; null puts back the C clock.
typedef time_t (*LEstimateClock)();
LEstimateClock SetEstimateClock(LEstimateClock clock);

// The question asked before a confirmed cancel: true to cancel. The default
// asks ShowYesNoQuestion ("Confirm Cancel", "Abort Anyway", "Continue").
typedef bool (*LCancelQuestion)(HWND owner, const wchar_t* text);
LCancelQuestion SetCancelQuestion(LCancelQuestion question);

class LConfirmProgressDialog : public LProgressDialog {
 public:
  // Always with the estimate line; the start time is taken now.
  explicit LConfirmProgressDialog(const wchar_t* title);

  // An empty text turns the confirmation off (Cancel acts at once).
  void SetConfirmationText(const wchar_t* text);
  const wchar_t* ConfirmationText() const { return confirmation_; }
  int RefreshCounter() const { return refreshCounter_; }
  int LastPercent() const { return lastPercent_; }
  bool EstimateHidden() const { return estimateHidden_; }
  time_t StartTime() const { return startTime_; }

  // Asks first (unless the text is empty); only "Abort Anyway" cancels.
  bool OnCancel() override;
  // The percentage, and the estimate on its first change, every sixth
  // change after that and at 100 %.
  void SetProgress(double fraction) override;
  // HideEstimate: empties the percentage and estimate, then the moving bar.
  void BeginIndeterminate() override;
  // ShowEstimate: the next change refreshes the estimate.
  void EndIndeterminate() override;

 private:
  wchar_t confirmation_[260] = {};
  time_t startTime_ = 0;
  int32_t refreshCounter_ = 5;
  bool estimateHidden_ = false;
  int32_t lastPercent_ = -1;
};

// The window while a disc is made: "Creating your movie...", and the
// shell's "QueryCancelAutoPlay" answered 1 so no AutoPlay starts.
class LDiscProgressDialog : public LConfirmProgressDialog {
 public:
  LDiscProgressDialog() : LConfirmProgressDialog(L"Creating your movie...") {}
  void OnInitDialog() override;
  // The message's number (0 before the window registered it).
  UINT AutoPlayMessage() const { return autoPlayMessage_; }

 private:
  static INT_PTR OnQueryCancelAutoPlay(LWindow* window, const LMessageParams* params, INT_PTR* user);
  UINT autoPlayMessage_ = 0;
};

// A progress window open from construction to destruction around the
// caller's own work, which calls the cancel check itself.
class LScopedProgressDialog : public LProgressDialog {
 public:
  LScopedProgressDialog(HWND parent, const wchar_t* title);
  ~LScopedProgressDialog() override;
  // Closes on the remembered parent.
  void Close() override;

 protected:
  uint8_t RunTask() override { return 0; }

 private:
  HWND parent_;
};

// The progress window RunTaskWithProgress builds: the task's result starts
// as "failed", so a window that cannot open leaves it so.
class LTaskProgressDialog : public LProgressDialog {
 public:
  typedef int (*RunFunction)(void* task, LCancelCheck& check);
  LTaskProgressDialog(const wchar_t* title, RunFunction run, void* task)
      : LProgressDialog(title), run_(run), task_(task) {}
  int TaskResult() const { return taskResult_; }

 protected:
  uint8_t RunTask() override;

 private:
  int32_t taskResult_ = L_FAILED;
  RunFunction run_;
  void* task_;
};

// Runs task.Run(check) in a progress window of that title on the parent:
// the task's result (0 done, 1 cancelled, 2 failed), or 2 when the window
// did not open and the task did not run.
template <class Task>
int RunTaskWithProgress(HWND parent, const wchar_t* title, Task& task) {
  LTaskProgressDialog dialog(
      title, [](void* object, LCancelCheck& check) { return static_cast<int>(static_cast<Task*>(object)->Run(check)); },
      &task);
  dialog.RunModal(parent);
  return dialog.TaskResult();
}

// Runs the job in a progress window of that title on the parent: the job's
// status, or L_FAILED when the window did not open and the job did not run.
LResult RunJobInProgressDialog(HWND parent, const wchar_t* title, LImageLoadingJob& job);
// Gives the image library RunJobInProgressDialog for RunLoadingImagesDialog;
// the program's start-up calls it. Answers the runner it replaced.
LProgressJobRunner InstallProgressDialogRunner();

// Deletes the object when a message loop next drains the window's
// deferred-release queue (for objects that must not go inside their own
// handler). Without a window object the object is deleted at once.
template <class T>
void DeferDelete(LWindow* window, T* object) {
  struct Holder : LDeferredRelease {
    explicit Holder(T* held) : held(held) {}
    ~Holder() override { delete held; }
    T* held;
  };
  if (!object) return;
  Holder* holder = window ? new (std::nothrow) Holder(object) : nullptr;
  if (!holder) {
    delete object;
    return;
  }
  window->ReleaseQueue().Queue(holder);
}

// The shortcut keys of the sketch window's command bar, offered each key
// message before the window's own handling; true when a shortcut took it.
// The command bar installs it; until then no shortcut takes a key.
typedef bool (*LSketchShortcutHandler)(LWindow* window, const MSG& message);
LSketchShortcutHandler SetSketchShortcutHandler(LSketchShortcutHandler handler);
// A key handler a window object may carry for its own loop (the window's
// pre-translate hook): when it takes a message the window's UpdateControls
// runs.
typedef bool (*LPreTranslateHook)(LWindow* window, const MSG& message);

// Runs the sketch window in its own loop on the parent, whose root window
// is disabled meanwhile: made modelessly from dialog resource 1 of the
// program (or of the given module and resource), with the program's icons,
// without minimise box, its placement restored under "Sketch Dialog"
// (220 x 60 characters, at least 110 x 35). Answers false when the window
// could not be made.
bool RunSketchWindowModal(LWindow* window, HWND parent, LPreTranslateHook preTranslate = nullptr,
                          HINSTANCE instance = nullptr, const wchar_t* resource = MAKEINTRESOURCEW(1));
