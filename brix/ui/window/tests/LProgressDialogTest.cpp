/*
 * Tests the progress dialogs: opening and closing, cancelling, layout, the time estimate, and the
 * runners that put a task or job inside such a window. Some tests open the dialog by hand and call
 * it as a task would; others let RunModal or a runner do the opening and closing around a task.
 * The dialog runs on the calling thread, so queued input takes effect when the task asks
 * IsCancelled or waits. Blocking message boxes are therefore answered from a second thread.
 * Clocks, questions and runners are process-wide settings, and each test that replaces one
 * restores the previous value.
 */
#include "ui/window/LProgressDialog.h"

#include <commctrl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <string>
#include <utility>
#include <vector>

#include "KMouseInput.h"

namespace {

// A dialog whose task the test runs by hand (Open, calls, Close).
class HandDialog : public LProgressDialog {
 public:
  using LProgressDialog::LProgressDialog;
  // Stays 0 while a test only uses Open and Close; RunModal is what runs the task.
  int tasks = 0;

 protected:
  uint8_t RunTask() override {
    ++tasks;
    // An unusual value, so that RunModal returning 7 proves it passes on the task's result.
    return 7;
  }
};

class HandConfirmDialog : public LConfirmProgressDialog {
 public:
  using LConfirmProgressDialog::LConfirmProgressDialog;

 protected:
  uint8_t RunTask() override { return 0; }
};

// A plain top-level window to be the parent.
struct ParentWindow {
  ParentWindow() {
    window = CreateWindowExW(0, L"Static", L"parent", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 100, 500, 400, nullptr,
                             nullptr, GetModuleHandleW(nullptr), nullptr);
  }
  // Runs at the end of the test's scope, after the objects declared later, such as the dialog, are
  // gone.
  ~ParentWindow() { DestroyWindow(window); }
  HWND window;
};

// Gives a control's place in the dialog's client coordinates. A missing control yields -1 on all
// sides, which fails the layout comparisons instead of looking like an empty rectangle at the
// origin.
RECT ChildRect(HWND dialog, UINT id) {
  RECT rect = {};
  const HWND child = GetDlgItem(dialog, static_cast<int>(id));
  if (!child) return RECT{-1, -1, -1, -1};
  GetWindowRect(child, &rect);
  // The null source window means screen coordinates. The count of 2 converts the rectangle as its
  // two corner points.
  MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&rect), 2);
  return rect;
}

// The buffer starts zeroed, so a control that does not exist reads as an empty text.
std::wstring ItemText(HWND dialog, UINT id) {
  wchar_t text[260] = {};
  GetDlgItemTextW(dialog, static_cast<int>(id), text, 260);
  return text;
}

// Converts n horizontal dialog units to pixels with this dialog's own font, so the expectations
// hold for whatever font is in use. Y does the same for heights.
int X(HWND dialog, int n) {
  RECT r = {0, 0, n, 0};
  MapDialogRect(dialog, &r);
  return r.right;
}
int Y(HWND dialog, int n) {
  RECT r = {0, 0, 0, n};
  MapDialogRect(dialog, &r);
  return r.bottom;
}

TEST(ProgressDialog, OpensOnceOnItsDisabledParentAndClosingGivesTheParentBack) {
  ParentWindow parent;
  HandDialog dialog(L"Saving...");
  EXPECT_STREQ(dialog.Title(), L"Saving...");
  EXPECT_TRUE(dialog.IsCancelled()) << "no window yet";
  ASSERT_TRUE(dialog.Open(parent.window));
  const HWND window = dialog.Window();
  ASSERT_NE(window, nullptr);
  EXPECT_FALSE(dialog.IsCancelled());
  EXPECT_FALSE(IsWindowEnabled(parent.window));
  EXPECT_TRUE(IsWindowVisible(window));
  EXPECT_EQ(GetWindowLongPtrW(window, GWL_STYLE) & WS_SYSMENU, 0) << "no close box";
  EXPECT_EQ(dialog.RootWindow(), parent.window);
  wchar_t title[64] = {};
  GetWindowTextW(window, title, 64);
  EXPECT_STREQ(title, L"Saving...");
  // Wine 8 gives no taskbar object: every taskbar call is skipped then.
  std::printf("taskbar-list object: %s\n", dialog.Taskbar() ? "present" : "absent");

  EXPECT_FALSE(dialog.Open(parent.window)) << "a second open is refused";
  EXPECT_EQ(dialog.Window(), window) << "and the first window stays";
  EXPECT_TRUE(IsWindow(window));

  dialog.Close(parent.window);
  EXPECT_EQ(dialog.Window(), nullptr);
  EXPECT_FALSE(IsWindow(window));
  EXPECT_TRUE(IsWindowEnabled(parent.window));
  EXPECT_TRUE(dialog.IsCancelled()) << "a closed window reads as cancelled";
  EXPECT_EQ(dialog.tasks, 0);
  // An object that goes with its window open takes the window along and
  // gives the parent back.
  HWND leftOpen = nullptr;
  {
    HandDialog temporary(L"Temporary");
    ASSERT_TRUE(temporary.Open(parent.window));
    leftOpen = temporary.Window();
  }
  EXPECT_FALSE(IsWindow(leftOpen));
  EXPECT_TRUE(IsWindowEnabled(parent.window));
  EXPECT_EQ(dialog.RunModal(parent.window), 7) << "RunModal opens, runs the task and closes";
  EXPECT_EQ(dialog.tasks, 1);
  EXPECT_EQ(dialog.Window(), nullptr);
  EXPECT_TRUE(IsWindowEnabled(parent.window));
}

TEST(ProgressDialog, AWindowGoneByAnyPathReadsAsCancelled) {
  const struct {
    const char* name;
    void (*end)(HWND window);
  } cases[] = {
      {"destroyed", [](HWND w) { DestroyWindow(w); }},
      {"OK pressed", [](HWND w) { PostMessageW(w, WM_COMMAND, IDOK, 0); }},
  };
  for (const auto& c : cases) {
    HandDialog dialog(L"Loading");
    ASSERT_TRUE(dialog.Open(nullptr)) << c.name;
    EXPECT_FALSE(dialog.IsCancelled()) << c.name;
    // In the OK case the command is only posted. The IsCancelled call that follows has to read the
    // queue for it to close the window.
    c.end(dialog.Window());
    EXPECT_TRUE(dialog.IsCancelled()) << c.name;
    EXPECT_EQ(dialog.Window(), nullptr) << c.name;
    EXPECT_EQ(dialog.Wait(5000), L_WAIT_CANCELLED) << c.name << ": waits end at once";
  }
  // A quit cancels the task and stays for the program's loop.
  {
    HandDialog dialog(L"Quitting");
    ASSERT_TRUE(dialog.Open(nullptr));
    // No window is closed here; the quit alone makes the dialog read as cancelled. It must still
    // be in the queue after Close, and the peek below removes it, so that the next loop does not
    // end at once.
    PostQuitMessage(4);
    EXPECT_TRUE(dialog.IsCancelled());
    EXPECT_EQ(dialog.Wait(5000), L_WAIT_CANCELLED);
    dialog.Close(nullptr);
    MSG message;
    ASSERT_TRUE(PeekMessageW(&message, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
    EXPECT_EQ(message.wParam, 4u);
  }
  // Cancel (and Escape) only set the flag: the window stays for the task.
  HandDialog dialog(L"Loading");
  ASSERT_TRUE(dialog.Open(nullptr));
  // Also only posted, so the IsCancelled call below is what handles it.
  PostMessageW(dialog.Window(), WM_COMMAND, IDCANCEL, 0);
  EXPECT_TRUE(dialog.IsCancelled());
  EXPECT_NE(dialog.Window(), nullptr);
  dialog.Close(nullptr);
}

TEST(ProgressDialog, StatusLinesAndBarFollowTheCheck) {
  HandDialog dialog(L"Export");
  ASSERT_TRUE(dialog.Open(nullptr));
  const HWND window = dialog.Window();
  // The calls go through the interface that a task is given, not through the dialog's own type.
  LCancelCheck& check = dialog;
  check.SetText(L"Line zero", 0);
  check.SetText(L"Line one", 1);
  check.SetText(L"Line two", 2);
  check.SetText(L"Below zero", -1);
  EXPECT_EQ(ItemText(window, L_PROGRESS_LINE0), L"Line zero");
  EXPECT_EQ(ItemText(window, L_PROGRESS_LINE1), L"Line one") << "line 2 changes nothing";
  EXPECT_EQ(reinterpret_cast<HFONT>(SendDlgItemMessageW(window, L_PROGRESS_LINE0, WM_GETFONT, 0, 0)),
            dialog.BoldFont());
  EXPECT_EQ(reinterpret_cast<HFONT>(SendDlgItemMessageW(window, L_PROGRESS_LINE1, WM_GETFONT, 0, 0)),
            dialog.NormalFont());
  LOGFONTW bold = {}, normal = {};
  GetObjectW(dialog.BoldFont(), sizeof bold, &bold);
  GetObjectW(dialog.NormalFont(), sizeof normal, &normal);
  EXPECT_EQ(bold.lfWeight, FW_BOLD);
  EXPECT_EQ(normal.lfWeight, FW_NORMAL);
  // The two fonts differ in weight only, not in size.
  EXPECT_EQ(bold.lfHeight, normal.lfHeight);

  const HWND bar = GetDlgItem(window, L_PROGRESS_BAR);
  check.SetProgress(0.42);
  EXPECT_EQ(SendMessageW(bar, PBM_GETPOS, 0, 0), 42);
  check.BeginIndeterminate();
  EXPECT_NE(GetWindowLongPtrW(bar, GWL_STYLE) & PBS_MARQUEE, 0);
  check.EndIndeterminate();
  EXPECT_EQ(GetWindowLongPtrW(bar, GWL_STYLE) & PBS_MARQUEE, 0);
  EXPECT_EQ(ItemText(window, IDCANCEL), L"Cancel");
  EXPECT_EQ(GetDlgItem(window, L_PROGRESS_PERCENT), nullptr) << "no estimate line without the flag";
  dialog.Close(nullptr);
}

TEST(ProgressDialog, ControlsArePlacedInTheWindowsDialogUnits) {
  for (const bool estimate : {false, true}) {
    HandDialog dialog(L"Layout", estimate);
    ASSERT_TRUE(dialog.Open(nullptr));
    const HWND w = dialog.Window();
    RECT client;
    GetClientRect(w, &client);
    // The window is 292 units wide with margins of 7 on both sides, and C is the width between
    // them. The margins are converted separately, not as 292 - 14 units, because each conversion
    // rounds to whole pixels.
    const int W = X(w, 292), m = X(w, 7), C = W - 2 * X(w, 7);
    EXPECT_EQ(client.right, W) << estimate;
    const RECT icon = ChildRect(w, L_PROGRESS_ICON);
    EXPECT_EQ(icon.left, m);
    // The icon has a fixed size of 32 pixels, not dialog units. That is why plain 32s stand beside
    // converted units in the sums below.
    EXPECT_EQ(icon.right - icon.left, 32);
    EXPECT_EQ(icon.bottom - icon.top, 32);
    const RECT line0 = ChildRect(w, L_PROGRESS_LINE0), line1 = ChildRect(w, L_PROGRESS_LINE1);
    EXPECT_EQ(line0.left, m + X(w, 7) + 32);
    EXPECT_EQ(line0.right - line0.left, C - X(w, 7) - 32);
    EXPECT_EQ(line1.top, line0.bottom + Y(w, 2));
    // Text block and icon are centred on each other (within a rounding).
    EXPECT_LE(std::abs((line0.top + line1.bottom) - (icon.top + icon.bottom)), 1);
    const RECT bar = ChildRect(w, L_PROGRESS_BAR);
    EXPECT_EQ(bar.left, m);
    EXPECT_EQ(bar.right - bar.left, C);
    EXPECT_EQ(bar.bottom - bar.top, Y(w, 9));
    // The two 7s are the top margin and the gap above the bar. Between them lies the taller of
    // icon and text block.
    EXPECT_EQ(bar.top, Y(w, 7) + Y(w, 7) + std::max<int>(32, line1.bottom - line0.top));
    int below = bar.bottom;
    if (estimate) {
      const RECT percent = ChildRect(w, L_PROGRESS_PERCENT), text = ChildRect(w, L_PROGRESS_ESTIMATE);
      EXPECT_EQ(percent.top, bar.bottom + Y(w, 4));
      EXPECT_EQ(percent.right, text.left) << "digits and estimate read as one line";
      // Compares the free space left of the digits with the free space right of the estimate.
      EXPECT_LE(std::abs((percent.left - m) - (m + C - text.right)), 1) << "the line is centred";
      below = text.bottom;
    }
    // The separator hangs below the estimate line if there is one, else below the bar, so the same
    // checks serve both layouts.
    const RECT separator = ChildRect(w, L_PROGRESS_SEPARATOR);
    EXPECT_EQ(separator.top, below + Y(w, 7));
    EXPECT_EQ(separator.left, 0);
    EXPECT_EQ(separator.right, W);
    EXPECT_EQ(separator.bottom - separator.top, 1);
    const RECT cancel = ChildRect(w, IDCANCEL);
    EXPECT_EQ(cancel.top, separator.bottom + Y(w, 7));
    EXPECT_EQ(cancel.right, m + C) << "flush with the right margin";
    EXPECT_EQ(cancel.right - cancel.left, X(w, 60));
    EXPECT_EQ(cancel.bottom - cancel.top, Y(w, 16));
    EXPECT_EQ(client.bottom, cancel.bottom + Y(w, 7));
    const RECT notice = ChildRect(w, L_PROGRESS_NOTICE);
    EXPECT_EQ(notice.left, m);
    EXPECT_EQ(notice.top, cancel.top + Y(w, 4));
    // What remains of the content width after the 60-unit button and a gap of 4 units.
    EXPECT_EQ(notice.right - notice.left, C - X(w, 60) - X(w, 4));
    EXPECT_GT(ItemText(w, L_PROGRESS_NOTICE).size(), 0u);
    dialog.Close(nullptr);
  }
}

TEST(ProgressDialog, TheBackgroundIsDarkGreyOnTheScreen) {
  HandDialog dialog(L"Background");
  ASSERT_TRUE(dialog.Open(nullptr));
  const HWND w = dialog.Window();
  // Just under the separator, left of the notice's top: background only.
  const RECT separator = ChildRect(w, L_PROGRESS_SEPARATOR);
  POINT at = {2, separator.bottom + 2};
  ClientToScreen(w, &at);
  COLORREF seen = CLR_INVALID;
  // Painting may reach the screen late, so the pixel is read up to 100 times with messages pumped
  // between. CLR_INVALID as the start value makes sure that it is read at least once.
  for (int i = 0; i < 100 && seen != RGB(0x4B, 0x4B, 0x4B); ++i) {
    ktest::PumpFor(20);
    const HDC screen = GetDC(nullptr);
    seen = GetPixel(screen, at.x, at.y);
    ReleaseDC(nullptr, screen);
  }
  EXPECT_EQ(seen, RGB(0x4B, 0x4B, 0x4B));
  dialog.Close(nullptr);
}

// Records the positions the progress bar is sent.
std::vector<int>* g_positions = nullptr;
LRESULT CALLBACK RecordPositions(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR) {
  // Nothing is recorded while the pointer is null, and each message is passed on either way, so
  // the bar still works as usual.
  if (message == PBM_SETPOS && g_positions) g_positions->push_back(static_cast<int>(wParam));
  return DefSubclassProc(window, message, wParam, lParam);
}

time_t g_now = 0;
// Returns the time that the test last set, so estimates come out the same on each run.
time_t FakeClock() { return g_now; }

TEST(ConfirmProgressDialog, PercentageBarAndEstimateFollowTheProgress) {
  // Must come before the dialog is built, because the constructor already reads the clock:
  // StartTime is 1000 below.
  const LEstimateClock previous = SetEstimateClock(&FakeClock);
  g_now = 1000;
  HandConfirmDialog dialog(L"Creating your movie...");
  EXPECT_EQ(dialog.StartTime(), 1000);
  ASSERT_TRUE(dialog.Open(nullptr));
  const HWND w = dialog.Window();
  std::vector<int> positions;
  g_positions = &positions;
  ASSERT_TRUE(SetWindowSubclass(GetDlgItem(w, L_PROGRESS_BAR), &RecordPositions, 1, 0));
  const std::wstring zero = L"% Complete, Estimated Time Remaining: 00:00:00";
  // The rows build on each other: the start time, the last percentage and the refresh counter
  // carry over. The percentage is cut, not rounded, so 0.995 shows 99. Near the end the bar is
  // sent one position too far and then the right one, as in {100, 99}. The estimate is elapsed
  // time times the share left over the share done: 60 s * 0.4 / 0.6 = 40 s.
  const struct {
    double fraction;
    time_t now;
    std::vector<int> bar;
    const wchar_t* percent;
    std::wstring estimate;
    int counter;
  } steps[] = {
      // 0 % restarts the clock; the first change refreshes the estimate.
      {0.0, 1010, {0}, L"0", zero, 0},
      {0.001, 1011, {}, L"0", zero, 0},  // the same whole percent: nothing
      {0.10, 1020, {10}, L"10", zero, 1},
      {0.20, 1030, {20}, L"20", zero, 2},
      {0.30, 1040, {30}, L"30", zero, 3},
      {0.40, 1050, {40}, L"40", zero, 4},
      {0.50, 1060, {50}, L"50", zero, 5},
      // The sixth change: 60 s for 60 %, 40 s to go.
      {0.60, 1070, {60}, L"60", L"% Complete, Estimated Time Remaining: 00:00:40", 0},
      {0.995, 1080, {100, 99}, L"99", L"% Complete, Estimated Time Remaining: 00:00:40", 1},
      // 100 % always refreshes.
      {1.0, 1090, {101, 100}, L"100", zero, 0},
  };
  for (const auto& s : steps) {
    // Only the positions sent for this row are compared; an empty list means that the bar was left
    // alone.
    positions.clear();
    g_now = s.now;
    static_cast<LCancelCheck&>(dialog).SetProgress(s.fraction);
    EXPECT_EQ(positions, s.bar) << s.fraction;
    EXPECT_EQ(ItemText(w, L_PROGRESS_PERCENT), s.percent) << s.fraction;
    EXPECT_EQ(ItemText(w, L_PROGRESS_ESTIMATE), s.estimate) << s.fraction;
    EXPECT_EQ(dialog.RefreshCounter(), s.counter) << s.fraction;
  }
  // The 0 % row moved the start from 1000 to 1010, and no later row moved it.
  EXPECT_EQ(dialog.StartTime(), 1010);

  // Open-ended work hides the estimate; back to measured work, the next
  // change refreshes it.
  static_cast<LCancelCheck&>(dialog).BeginIndeterminate();
  EXPECT_EQ(ItemText(w, L_PROGRESS_PERCENT), L"");
  EXPECT_EQ(ItemText(w, L_PROGRESS_ESTIMATE), L"");
  positions.clear();
  static_cast<LCancelCheck&>(dialog).SetProgress(0.5);
  EXPECT_EQ(positions, std::vector<int>{50}) << "the bar still moves";
  EXPECT_EQ(ItemText(w, L_PROGRESS_PERCENT), L"") << "the estimate stays hidden";
  static_cast<LCancelCheck&>(dialog).EndIndeterminate();
  g_now = 1010 + 3725;
  // Still 50 %, so the call is ignored, although the clock has moved on and a refresh is due.
  static_cast<LCancelCheck&>(dialog).SetProgress(0.5 + 1e-9);  // the same percent: nothing
  EXPECT_EQ(ItemText(w, L_PROGRESS_ESTIMATE), L"");
  g_now = 1010 + 3725 * 2;
  // The share left is 0.25, so 7450 * 0.25 / 0.75 gives 2483 whole seconds, which is 41 minutes
  // and 23 seconds.
  static_cast<LCancelCheck&>(dialog).SetProgress(0.75);
  // 7450 s for 75 %: 2483.33 s to go.
  EXPECT_EQ(ItemText(w, L_PROGRESS_ESTIMATE), L"% Complete, Estimated Time Remaining: 00:41:23");
  // Out-of-range and NaN fractions are held to the bar's range.
  positions.clear();
  static_cast<LCancelCheck&>(dialog).SetProgress(-3.0);
  static_cast<LCancelCheck&>(dialog).SetProgress(std::nan(""));
  static_cast<LCancelCheck&>(dialog).SetProgress(7.5);
  // -3.0 is held to 0. NaN sends nothing more, as it also counts as 0 and the percentage has not
  // changed. 7.5 is held to 100, which arrives as 101 and then 100.
  EXPECT_EQ(positions, (std::vector<int>{0, 101, 100}));
  // Stops the recording before the vector it points to goes out of scope.
  g_positions = nullptr;
  dialog.Close(nullptr);
  SetEstimateClock(previous);
}

TEST(ConfirmProgressDialog, AnEstimateUnderOneSecondAndOneOfHours) {
  const LEstimateClock previous = SetEstimateClock(&FakeClock);
  g_now = 0;
  HandConfirmDialog dialog(L"Export");
  ASSERT_TRUE(dialog.Open(nullptr));
  LCancelCheck& check = dialog;
  // With no time elapsed the estimate is zero. 3725 s at one half leaves another 3725 s, or
  // 01:02:05. 36000 s at a tenth leaves 324000 s, which is 90 hours: the hours run past 24 and are
  // not turned into days.
  const struct {
    time_t start, now;
    double fraction;
    const wchar_t* estimate;
  } cases[] = {
      {500, 500, 0.25, L"% Complete, Estimated Time Remaining: 00:00:00"},
      {0, 3725, 0.5, L"% Complete, Estimated Time Remaining: 01:02:05"},
      {0, 36000, 0.1, L"% Complete, Estimated Time Remaining: 90:00:00"},
  };
  for (const auto& c : cases) {
    // 0 % starts the clock; back from open-ended work the next change
    // refreshes the estimate.
    g_now = c.start;
    // Puts the start time at c.start, so each case measures its own span whatever the case before
    // it left.
    check.SetProgress(0.0);
    EXPECT_EQ(dialog.StartTime(), c.start);
    check.BeginIndeterminate();
    // Makes the very next change refresh the estimate. Otherwise it would take several changes, as
    // the refresh counter in the test above shows.
    check.EndIndeterminate();
    g_now = c.now;
    check.SetProgress(c.fraction);
    EXPECT_EQ(ItemText(dialog.Window(), L_PROGRESS_ESTIMATE), c.estimate);
  }
  dialog.Close(nullptr);
  SetEstimateClock(previous);
}

// Clicks the window's Cancel button with real mouse input at its centre.
void ClickCancel(HWND dialog) {
  RECT rect;
  GetWindowRect(GetDlgItem(dialog, IDCANCEL), &rect);
  SetForegroundWindow(dialog);
  // The two input events carry no position, so the pointer has to be on the button before they are
  // sent. The click is only queued; the dialog acts on it when its thread next handles messages.
  SetCursorPos((rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2);
  INPUT input[2] = {};
  input[0].type = input[1].type = INPUT_MOUSE;
  input[0].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
  input[1].mi.dwFlags = MOUSEEVENTF_LEFTUP;
  SendInput(2, input, sizeof(INPUT));
}

// A task that clicks Cancel and then works until the check says stop; it
// gives up (2, still running) when `enough` says so or after a minute.
struct ClickingTask {
  HWND dialog = nullptr;
  int clicks = 0;
  bool cancelledBeforeClick = false;
  bool (*enough)() = nullptr;
  // Returns 1 if the check reports a cancel after at least one click, else 2. A cancel that comes
  // before any click also gives 2, since the button cannot have caused it.
  int Run(LCancelCheck& check) {
    const DWORD start = GetTickCount();
    DWORD lastClick = 0;
    // The difference of two unsigned tick counts stays right even if the counter wraps in between.
    while (GetTickCount() - start < 60000 && !(enough && enough())) {
      if (check.Wait(20) == L_WAIT_CANCELLED || check.IsCancelled()) return clicks ? 1 : 2;
      // Press again while the window stays (another test's window may have
      // held the focus).
      if (dialog && IsWindowVisible(dialog) && GetTickCount() - lastClick > 700 && clicks < 6) {
        // Looks once more right before pressing, so that a cancel that did not come from the mouse
        // is noticed.
        if (check.IsCancelled()) cancelledBeforeClick = true;
        ClickCancel(dialog);
        ++clicks;
        lastClick = GetTickCount();
      }
    }
    return 2;
  }
};

// The progress window made by the runner is found by its title.
struct FindingTask : ClickingTask {
  // Hides the base Run, which is not virtual, so the runner must be given the task by its own
  // type. The search works because the runner has opened the window before it calls the task.
  int Run(LCancelCheck& check) {
    dialog = FindWindowW(nullptr, L"Cancel me");
    return ClickingTask::Run(check);
  }
};

TEST(ProgressDialog, ACancelButtonClickedWithTheMouseStopsTheTask) {
  ParentWindow parent;
  FindingTask task;
  EXPECT_EQ(RunTaskWithProgress(parent.window, L"Cancel me", task), 1);
  EXPECT_GE(task.clicks, 1);
  EXPECT_FALSE(task.cancelledBeforeClick);
  EXPECT_EQ(FindWindowW(nullptr, L"Cancel me"), nullptr) << "the window went when the task returned";
  EXPECT_TRUE(IsWindowEnabled(parent.window));
}

int g_questions = 0;
bool g_answer = false;
// Takes the place of the message box and returns at once. True means abort, false means continue.
bool CountingQuestion(HWND owner, const wchar_t* text) {
  ++g_questions;
  EXPECT_NE(owner, nullptr);
  EXPECT_STREQ(text, L"Are you sure you want to cancel the operation?");
  return g_answer;
}

class ClickedConfirmDialog : public LConfirmProgressDialog {
 public:
  using LConfirmProgressDialog::LConfirmProgressDialog;
  ClickingTask task;
  // Stays -1 if the task never ran. RunTask returns 0 in each case, so the outcome is read from
  // this field.
  int result = -1;

 protected:
  uint8_t RunTask() override {
    task.dialog = Window();
    result = task.Run(*this);
    return 0;
  }
};

TEST(ConfirmProgressDialog, CancelAsksFirstUnlessTheConfirmationTextIsEmpty) {
  const LCancelQuestion previous = SetCancelQuestion(&CountingQuestion);
  const struct {
    const char* name;
    const wchar_t* confirmation;  // null: the default text
    bool answer;
    int questions;
    int result;  // 2: still running after two questions
  } cases[] = {
      {"Continue keeps the task running", nullptr, false, 2, 2},
      {"Abort Anyway cancels", nullptr, true, 1, 1},
      {"an empty text cancels at once", L"", false, 0, 1},
  };
  for (const auto& c : cases) {
    g_questions = 0;
    g_answer = c.answer;
    ClickedConfirmDialog dialog(L"Confirm");
    // With "continue" as the answer nothing would stop the task before its own limits, so it gives
    // up once the second question has been asked. That second question also proves that a refused
    // cancel leaves the button working.
    dialog.task.enough = [] { return g_questions >= 2; };
    // Null leaves the dialog's default text in place, which is the text that CountingQuestion
    // expects.
    if (c.confirmation) dialog.SetConfirmationText(c.confirmation);
    dialog.RunModal(nullptr);
    EXPECT_EQ(dialog.result, c.result) << c.name;
    EXPECT_EQ(g_questions, c.questions) << c.name;
  }
  SetCancelQuestion(previous);
}

// Answers the real "Confirm Cancel" question with the mouse, as a user
// would: "Continue" the first time, "Abort Anyway" the second.
struct QuestionAnswerer {
  int boxes = 0;
  std::wstring firstText;
  // The pair carries the wanted caption in and the window found out. Returning FALSE stops the
  // enumeration at the first match.
  static BOOL CALLBACK FindButton(HWND child, LPARAM lParam) {
    auto* found = reinterpret_cast<std::pair<const wchar_t*, HWND>*>(lParam);
    wchar_t text[64] = {};
    GetWindowTextW(child, text, 64);
    if (wcscmp(text, found->first) == 0) {
      found->second = child;
      return FALSE;
    }
    return TRUE;
  }
  static DWORD WINAPI Run(void* parameter) {
    auto* self = static_cast<QuestionAnswerer*>(parameter);
    const DWORD start = GetTickCount();
    HWND answered = nullptr;
    while (self->boxes < 2 && GetTickCount() - start < 60000) {
      Sleep(20);
      const HWND box = FindWindowW(nullptr, L"Confirm Cancel");
      // The box can be found before it is shown, and the one just answered may be found again;
      // both are passed over until the next round.
      if (!box || box == answered || !IsWindowVisible(box)) continue;
      std::pair<const wchar_t*, HWND> found(self->boxes == 0 ? L"Continue" : L"Abort Anyway", nullptr);
      EnumChildWindows(box, &FindButton, reinterpret_cast<LPARAM>(&found));
      if (!found.second) continue;
      Sleep(100);  // let the box settle on the display
      RECT rect;
      GetWindowRect(found.second, &rect);
      SetForegroundWindow(box);
      SetCursorPos((rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2);
      INPUT input[2] = {};
      input[0].type = input[1].type = INPUT_MOUSE;
      input[0].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
      input[1].mi.dwFlags = MOUSEEVENTF_LEFTUP;
      SendInput(2, input, sizeof(INPUT));
      // Counted once the box is gone.
      for (int i = 0; i < 100 && IsWindow(box) && IsWindowVisible(box); ++i) Sleep(20);
      // A box that is still there was not hit by the click. It is not counted, and the next round
      // tries the same button again.
      if (!IsWindow(box) || !IsWindowVisible(box)) {
        answered = box;
        ++self->boxes;
      }
    }
    return 0;
  }
};

TEST(ConfirmProgressDialog, TheRealQuestionsContinueKeepsTheTaskAndAbortAnywayStopsIt) {
  // Null selects the real message box in place of a test function.
  const LCancelQuestion previous = SetCancelQuestion(nullptr);
  QuestionAnswerer answerer;
  // The box holds up the dialog's thread while it is open, so the clicks on it must come from
  // another thread. That thread is started first, since RunModal returns only when the task has
  // ended.
  const HANDLE thread = CreateThread(nullptr, 0, &QuestionAnswerer::Run, &answerer, 0, nullptr);
  ClickedConfirmDialog dialog(L"Confirm");
  dialog.RunModal(nullptr);
  WaitForSingleObject(thread, 12000);
  CloseHandle(thread);
  EXPECT_EQ(answerer.boxes, 2) << "Continue left the task running, so Cancel asked again";
  EXPECT_EQ(dialog.result, 1) << "Abort Anyway cancelled the task";
  EXPECT_GE(dialog.task.clicks, 2);
  SetCancelQuestion(previous);
}

class ScopedWork {
 public:
  explicit ScopedWork(HWND parent) : parent_(parent) {}
  // Everything is copied into fields while the progress object lives, because its window goes when
  // this method returns.
  void Run() {
    LScopedProgressDialog progress(parent_, L"Deleting Temporary Files");
    window = progress.Window();
    parentEnabledWhileOpen = IsWindowEnabled(parent_) != FALSE;
    cancelled = progress.IsCancelled();
    progress.SetText(L"Working", 0);
    text = ItemText(window, L_PROGRESS_LINE0);
  }
  HWND window = nullptr;
  // Starts at the opposite of the expected value, as does the next field, so the test fails if Run
  // never sets them.
  bool parentEnabledWhileOpen = true;
  bool cancelled = true;
  std::wstring text;

 private:
  HWND parent_;
};

TEST(ScopedProgressDialog, IsOpenFromConstructionToDestruction) {
  ParentWindow parent;
  ScopedWork work(parent.window);
  work.Run();
  EXPECT_NE(work.window, nullptr);
  EXPECT_FALSE(work.parentEnabledWhileOpen);
  EXPECT_FALSE(work.cancelled);
  EXPECT_EQ(work.text, L"Working");
  EXPECT_FALSE(IsWindow(work.window));
  EXPECT_TRUE(IsWindowEnabled(parent.window));
}

struct ResultTask {
  int result;
  int runs = 0;
  int Run(LCancelCheck& check) {
    ++runs;
    // A window that has just been opened must not read as cancelled, or tasks would stop before
    // doing any work.
    EXPECT_FALSE(check.IsCancelled());
    return result;
  }
};

TEST(RunTaskWithProgress, AnswersTheTasksResultOrFailedWhenNoWindowOpens) {
  // 2 can be a task's own result as well as the answer for "no window", so the run count is
  // checked too.
  for (const int result : {0, 1, 2}) {
    ResultTask task{result};
    EXPECT_EQ(RunTaskWithProgress(nullptr, L"Saving...", task), result);
    EXPECT_EQ(task.runs, 1);
  }
  // A parent window that is gone: no window, no task, "failed".
  const HWND gone = CreateWindowExW(0, L"Static", L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  DestroyWindow(gone);
  ResultTask task{0};
  // A null parent is accepted above, but a handle to a destroyed window is not. The task would
  // have returned 0, so the 2 can only come from the runner.
  EXPECT_EQ(RunTaskWithProgress(gone, L"Saving...", task), 2);
  EXPECT_EQ(task.runs, 0);
}

class CountingJob : public LImageLoadingJob {
 public:
  LResult Run(LCancelCheck& check) override {
    ++runs;
    check.SetText(L"Loading a.png", 0);
    // An answer other than success, to show that the job's result comes back unchanged through the
    // runner.
    return L_CANCELLED;
  }
  int runs = 0;
};

TEST(ProgressDialog, TheInstalledRunnerRunsLoadingImagesJobsInTheWindow) {
  const LProgressJobRunner previous = InstallProgressDialogRunner();
  CountingJob job;
  EXPECT_EQ(RunLoadingImagesDialog(nullptr, job), L_CANCELLED);
  EXPECT_EQ(job.runs, 1);
  // The setter returns the runner it replaces, so this one call puts the old runner back and
  // proves which one had been installed.
  EXPECT_EQ(SetLoadingImagesRunner(previous), RunJobInProgressDialog);
}

TEST(DiscProgressDialog, AnswersTheShellsAutoPlayQuestion) {
  class Disc : public LDiscProgressDialog {
   protected:
    uint8_t RunTask() override { return 0; }
  } dialog;
  EXPECT_STREQ(dialog.Title(), L"Creating your movie...");
  EXPECT_TRUE(dialog.ShowsEstimate());
  ASSERT_TRUE(dialog.Open(nullptr));
  // Registering the same name gives the same number throughout the session, so the test and the
  // dialog agree on it without sharing a constant.
  const UINT message = RegisterWindowMessageW(L"QueryCancelAutoPlay");
  EXPECT_EQ(dialog.AutoPlayMessage(), message);
  EXPECT_EQ(SendMessageW(dialog.Window(), message, 0, 0), 1) << "AutoPlay is refused";
  dialog.Close(nullptr);
}

TEST(ProgressDialog, AnIconHandedOverBecomesTheWindowsAndTheHolderIsEmptied) {
  // 32 x 32 pixels at one bit each make 128 bytes per mask. The temporary vectors last until the
  // end of this statement, which is long enough because CreateIcon copies the bits.
  HICON icon = CreateIcon(GetModuleHandleW(nullptr), 32, 32, 1, 1, std::vector<BYTE>(128, 0xFF).data(),
                          std::vector<BYTE>(128, 0).data());
  ASSERT_NE(icon, nullptr);
  // The constructor clears the variable it is pointed at, so the handle is kept here for the
  // comparisons.
  const HICON given = icon;
  class Download : public LProgressDialog {
   public:
    explicit Download(HICON* icon) : LProgressDialog(icon) {}

   protected:
    uint8_t RunTask() override { return 0; }
  } dialog(&icon);
  EXPECT_EQ(icon, nullptr);
  EXPECT_EQ(dialog.Icon(), given);
  EXPECT_STREQ(dialog.Title(), L"Download install-on-demand");
  EXPECT_FALSE(dialog.ShowsEstimate());
  ASSERT_TRUE(dialog.Open(nullptr));
  EXPECT_EQ(reinterpret_cast<HICON>(SendDlgItemMessageW(dialog.Window(), L_PROGRESS_ICON, STM_GETICON, 0, 0)), given);
  dialog.Close(nullptr);
  // Otherwise the program's icon 1, at 32 x 32.
  HandDialog plain(L"Own icon");
  ICONINFO info = {};
  ASSERT_NE(plain.Icon(), nullptr);
  ASSERT_TRUE(GetIconInfo(plain.Icon(), &info));
  BITMAP bits = {};
  // An icon without colour has no colour bitmap, so its mask is measured instead. Such a mask
  // holds both halves and is twice as high, but its width is still that of the icon.
  GetObjectW(info.hbmColor ? info.hbmColor : info.hbmMask, sizeof bits, &bits);
  EXPECT_EQ(bits.bmWidth, 32);
  // GetIconInfo creates both bitmaps for the caller, who has to delete them.
  if (info.hbmColor) DeleteObject(info.hbmColor);
  if (info.hbmMask) DeleteObject(info.hbmMask);
}

// A plain dialog in the sketch window's place.
class SketchStandIn : public LDialog {
 public:
  // Destroys the window itself, so closing it is what lets the loop end.
  void EndModal(INT_PTR) override { DestroyWindow(Window()); }
  void UpdateControls() override { ++updates; }
  void OnShown() override {
    // Sampled while the window is open; the loop enables the parent again before it returns.
    rootDisabled = parent && !IsWindowEnabled(parent);
    if (quit) {
      PostQuitMessage(3);
      return;
    }
    // Puts one entry in the release queue, so that finding it empty after the run means something.
    DeferDelete(this, new int(5));
    PostMessageW(Window(), WM_KEYDOWN, 'P', 0);
    PostMessageW(Window(), WM_APP + 5, 0, 0);
    // The close must be queued last: the key and the private message have to be read while the
    // window still exists.
    PostMessageW(Window(), WM_CLOSE, 0, 0);
  }
  HWND parent = nullptr;
  bool quit = false;
  bool rootDisabled = false;
  int updates = 0;
};

std::vector<UINT> g_shortcutKeys;
// Takes key presses only and lets everything else through, so the loop still delivers the other
// messages, the close among them.
bool RecordShortcut(LWindow*, const MSG& message) {
  if (message.message != WM_KEYDOWN) return false;
  g_shortcutKeys.push_back(static_cast<UINT>(message.wParam));
  return true;
}
int g_preTranslated = 0;
bool TakeAppMessage(LWindow*, const MSG& message) {
  if (message.message != WM_APP + 5) return false;
  ++g_preTranslated;
  return true;
}

TEST(SketchWindowLoop, OffersKeysToTheShortcutsAndMessagesToTheHookWhileTheParentIsDisabled) {
  ParentWindow parent;
  const LSketchShortcutHandler previous = SetSketchShortcutHandler(&RecordShortcut);
  g_shortcutKeys.clear();
  g_preTranslated = 0;
  SketchStandIn sketch;
  sketch.parent = parent.window;
  EXPECT_TRUE(RunSketchWindowModal(&sketch, parent.window, &TakeAppMessage, nullptr, MAKEINTRESOURCEW(101)));
  EXPECT_TRUE(sketch.rootDisabled);
  EXPECT_TRUE(IsWindowEnabled(parent.window));
  EXPECT_EQ(g_shortcutKeys, std::vector<UINT>{'P'});
  EXPECT_EQ(g_preTranslated, 1);
  EXPECT_GE(sketch.updates, 1) << "a message the hook took updates the controls";
  EXPECT_EQ(sketch.ReleaseQueue().head, nullptr) << "the queue was drained";
  EXPECT_EQ(sketch.Window(), nullptr);
  SetSketchShortcutHandler(previous);

  // A quit ends the loop, closes the window and is left for the program.
  SketchStandIn quitting;
  quitting.quit = true;
  // True says that the window opened and the loop ran, even though a quit ended it. Only the
  // missing resource below gives false.
  EXPECT_TRUE(RunSketchWindowModal(&quitting, parent.window, nullptr, nullptr, MAKEINTRESOURCEW(101)));
  EXPECT_EQ(quitting.Window(), nullptr);
  MSG message;
  // Shows that the quit was put back with its code, and removes it for the tests that follow.
  ASSERT_TRUE(PeekMessageW(&message, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
  EXPECT_EQ(message.wParam, 3u);
  EXPECT_TRUE(IsWindowEnabled(parent.window));

  // A missing resource: no window, no loop.
  SketchStandIn missing;
  EXPECT_FALSE(RunSketchWindowModal(&missing, parent.window, nullptr, nullptr, MAKEINTRESOURCEW(4242)));
  EXPECT_TRUE(IsWindowEnabled(parent.window));
}

// The state the progress bar was last sent (Wine's bar does not keep it).
std::atomic<int> g_barState{0};
LRESULT CALLBACK RecordState(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR) {
  if (message == PBM_SETSTATE) g_barState = static_cast<int>(wParam);
  return DefSubclassProc(window, message, wParam, lParam);
}

// Closes the first message box titled "Error" that appears (from another
// thread, as a user would), keeping the text it showed and the bar's state
// at that moment.
struct ErrorBoxCloser {
  std::wstring text;
  bool found = false;
  int barState = 0;
  static DWORD WINAPI Run(void* parameter) {
    auto* self = static_cast<ErrorBoxCloser*>(parameter);
    // Looks every 10 ms for about three seconds. After that it gives up with found still false, so
    // a box that never comes fails the test instead of hanging the thread.
    for (int i = 0; i < 300; ++i) {
      // #32770 is the window class of system dialogs, message boxes included, so other windows
      // with the title "Error" do not match.
      if (const HWND box = FindWindowW(L"#32770", L"Error")) {
        self->found = true;
        // Read before the box is told to close, so it is the state that a user would see behind
        // the box.
        self->barState = g_barState;
        wchar_t text[260] = {};
        // In a message box the control with the id 0xFFFF holds the message text.
        GetDlgItemTextW(box, 0xFFFF, text, 260);
        self->text = text;
        PostMessageW(box, WM_COMMAND, IDOK, 0);
        return 0;
      }
      Sleep(10);
    }
    return 0;
  }
};

TEST(ProgressDialog, AReportedErrorTurnsTheBarToErrorBeforeTheMessageBox) {
  HandDialog dialog(L"Upload");
  ASSERT_TRUE(dialog.Open(nullptr));
  g_barState = 0;
  ASSERT_TRUE(SetWindowSubclass(GetDlgItem(dialog.Window(), L_PROGRESS_BAR), &RecordState, 2, 0));
  ErrorBoxCloser closer;
  // ReportError returns only when its box is closed, so the thread that closes it has to be
  // started first.
  const HANDLE thread = CreateThread(nullptr, 0, &ErrorBoxCloser::Run, &closer, 0, nullptr);
  static_cast<LCancelCheck&>(dialog).ReportError(L"The upload failed.");
  WaitForSingleObject(thread, 5000);
  CloseHandle(thread);
  EXPECT_TRUE(closer.found);
  EXPECT_EQ(closer.text, L"The upload failed.");
  EXPECT_EQ(closer.barState, PBST_ERROR) << "the bar showed the error before the box came";
  EXPECT_NE(dialog.Window(), nullptr) << "the window stays until the task returns";
  dialog.Close(nullptr);
}

}  // namespace
