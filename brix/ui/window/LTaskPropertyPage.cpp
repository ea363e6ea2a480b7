// The task page: a wizard page that runs its work on the UI thread inside
// its own message pump, with status lines and a progress bar on the page.
#include "ui/window/LMessageBoxes.h"
#include "ui/window/LMessagePump.h"
#include "ui/window/LPropertySheet.h"

LTaskPropertyPage::LTaskPropertyPage(UINT statusId1, UINT statusId2, UINT statusId3, UINT progressId)
    : statusIds_{statusId1, statusId2, statusId3},
      progressId_(progressId) {}

// The task's cancel poll is also its message pump: it handles queued messages until the queue is
// empty, which answers false, or until the flag is set or the page window is gone, which answers
// true. A task that polls rarely leaves the page unresponsive.
bool LTaskPropertyPage::IsCancelled() {
  MSG message;
  while (!cancelled_) {
    // Read again on each round, since a message dispatched in the last one may have destroyed the
    // page.
    const HWND page = Window();
    if (!page || !IsWindow(page)) return true;
    if (!PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) return false;
    if (message.message == WM_QUIT) {
      // The task stops; the quit stays queued for the loop that ends on it.
      PostQuitMessage(int(message.wParam));
      cancelled_ = true;
      return true;
    }
    // The sheet's keys first (Escape, Alt+N, Ctrl+Tab), then the page's own.
    const HWND sheet = Sheet();
    const bool dialogKey = sheet ? SendMessageW(sheet, PSM_ISDIALOGMESSAGE, 0, reinterpret_cast<LPARAM>(&message)) != 0
                                 : IsDialogMessageW(page, &message) != FALSE;
    // A message already taken as a dialog key must not be dispatched a second time.
    if (!dialogKey) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
    ReleaseQueue().Drain();
  }
  return true;
}

int LTaskPropertyPage::Wait(DWORD ms) { return SleepWithMessages(*this, ms); }

int LTaskPropertyPage::WaitFor(HANDLE handle, DWORD ms) { return WaitForHandleWithMessages(*this, handle, ms); }

int LTaskPropertyPage::WaitForAny(LWaitHandleSet& set, DWORD ms) { return WaitForHandlesWithMessages(*this, set, ms); }

void LTaskPropertyPage::ReportError(const wchar_t* text) {
  const HWND page = Window();
  if (!page) return;
  // A progress id of 0 means the page has no bar. The bar goes into its error state before the
  // message is shown.
  if (const HWND bar = progressId_ ? GetDlgItem(page, int(progressId_)) : nullptr)
    SendMessageW(bar, PBM_SETSTATE, PBST_ERROR, 0);
  ShowErrorMessage(page, text ? text : L"", L"Error");
}

void LTaskPropertyPage::SetText(const wchar_t* text, int level) {
  // The level indexes the three status ids, so only 0 to 2 pass, and an id of 0 marks a line the
  // page lacks.
  if (level < 0 || level > 2 || !statusIds_[level] || !Window()) return;
  SetDlgItemTextW(Window(), int(statusIds_[level]), text ? text : L"");
}

void LTaskPropertyPage::SetProgress(double fraction) {
  const HWND bar = Window() && progressId_ ? GetDlgItem(Window(), int(progressId_)) : nullptr;
  // The fraction becomes a percentage with the decimals cut off: 0.375 gives 37.
  if (bar) SendMessageW(bar, PBM_SETPOS, WPARAM(int(fraction * 100)), 0);
}

void LTaskPropertyPage::BeginIndeterminate() {
  const HWND bar = Window() && progressId_ ? GetDlgItem(Window(), int(progressId_)) : nullptr;
  if (!bar) return;
  const LONG_PTR style = GetWindowLongPtrW(bar, GWL_STYLE);
  // PBM_SETMARQUEE works only on a bar that has the marquee style, so the style goes on first.
  if (!(style & PBS_MARQUEE)) SetWindowLongPtrW(bar, GWL_STYLE, style | PBS_MARQUEE);
  SendMessageW(bar, PBM_SETMARQUEE, TRUE, 100);
}

void LTaskPropertyPage::EndIndeterminate() {
  const HWND bar = Window() && progressId_ ? GetDlgItem(Window(), int(progressId_)) : nullptr;
  if (!bar) return;
  SetWindowLongPtrW(bar, GWL_STYLE, GetWindowLongPtrW(bar, GWL_STYLE) & ~LONG_PTR(PBS_MARQUEE));
  SendMessageW(bar, PBM_SETMARQUEE, FALSE, 0);
}

bool LTaskPropertyPage::OnCancel() {
  // Nothing is stopped here: a running task learns of it at its next IsCancelled call.
  cancelled_ = true;
  return true;
}

void LTaskPropertyPage::OnSetActive() {
  // Leaving the page sets the flag, so it must be cleared before a new run. The task starts from a
  // timer message, which lets the activation return first.
  cancelled_ = false;
  if (Window()) SetTimer(Window(), L_TASK_PAGE_TIMER, 0, nullptr);
}

void LTaskPropertyPage::OnKillActive() { cancelled_ = true; }

void LTaskPropertyPage::OnTimer(UINT_PTR id) {
  if (id == L_TASK_PAGE_TIMER) RunTask();
}

INT_PTR LTaskPropertyPage::DialogProc(UINT message, WPARAM wParam, LPARAM lParam) {
  // The timer client is removed before the base class handles the destruction, and below it is
  // added only after the base class has handled WM_INITDIALOG.
  if (message == WM_DESTROY && TimerWindow()) DlgRemoveOnTimer(this, this);
  const INT_PTR answer = LPropertyPage::DialogProc(message, wParam, lParam);
  // Without a timer client the task would never start.
  if (message == WM_INITDIALOG && Window() && TimerWindow() != Window()) DlgOnTimer(this, this);
  return answer;
}
