/*
 * Runs a hidden window with a notification icon while a low-priority worker thread installs the
 * programs picked by a bit mask. The two threads share one LTray: the worker posts messages to the
 * window, and the window answers through the event showNow, which cuts the worker's reminder waits
 * short. A click never opens the final dialog itself; the worker asks for it, so a click and the
 * end of the reminders take the same path. Destroying the window ends the run: it stops the
 * worker, removes the icon and quits the loop.
 */
#include "RelatedInstallTray.h"

#include "AppInstance.h"
#include "gen/LCancelCheck.h"
#include "gen/LLog.h"
#include "gen/LThread.h"
#include "product/LComponents.h"
#include "product/LOptionalPrograms.h"
#include "product/LSiblingPrograms.h"
#include "ui/controls/LDialogControls.h"
#include "ui/window/LDialog.h"

#include <shellapi.h>

#include <atomic>
#include <cwchar>

namespace {

constexpr UINT kTrayMessage = WM_APP + 103;
constexpr UINT kWorkerEnded = WM_APP + 104;
constexpr UINT kShowReminder = WM_APP + 105;
constexpr UINT kShowPrograms = WM_APP + 106;
constexpr UINT kMenuInstall = 1, kMenuWaiting = 2, kMenuExit = 3;
constexpr UINT kTrayIconId = 1;
constexpr wchar_t kTrayClass[] = L"KestrovaRelatedInstallTray";
constexpr wchar_t kTip[] = L"Kestrova Animation Software Installer";
// In milliseconds: 10, 20, 40, 80 and 90 minutes, four hours in all.
constexpr DWORD kReminderWaits[] = {600000, 1200000, 2400000, 4800000, 5400000};

// --- Completion dialog -------------------------------------------------------

constexpr UINT kProgramsLabel = 101, kProgramTitle = 200, kProgramText = 220, kProgramsLine = 240;
constexpr int kProgramsWidth = 356;

class LRelatedProgramsDialog : public LDialog {
 public:
  explicit LRelatedProgramsDialog(uint32_t mask) {
    for (int i = 0; i < L_OPTIONAL_PROGRAM_COUNT; ++i)
      if (mask & (1u << i)) rows_[count_++] = i;
  }
  ~LRelatedProgramsDialog() override {
    if (bold_) DeleteObject(bold_);
  }

  void Run() {
    // 37 units of heading, 40 for each line and 28 for the buttons: two lines make 145.
    // OnInitDialog places the controls with the same 37 and 40, so they must change together.
    if (count_ > 0) RunModalTemplateDlu(this, nullptr, kProgramsWidth, 37 + 40 * count_ + 28);
  }

  void OnInitDialog() override {
    HWND window = Window();
    SetWindowTextW(window, L"Optional Programs and Extras");
    LOGFONTW face = {};
    HFONT font = reinterpret_cast<HFONT>(SendMessageW(window, WM_GETFONT, 0, 0));
    if (font && GetObjectW(font, sizeof face, &face)) {
      face.lfWeight = FW_BOLD;
      // The static controls only borrow the font, so the dialog keeps it until its destructor.
      // Without it the titles stay in the dialog's own face.
      bold_ = CreateFontIndirectW(&face);
    }
    const DWORD child = WS_CHILD | WS_VISIBLE;
    CreateChildControl(this, L"Static",
                       L"These are the programs and extras you selected to install with Kestrova Animation "
                       L"Software.\r\nClick on an application to try it now.",
                       kProgramsLabel, child, 0);
    DlgMoveItemDlgUnits(this, kProgramsLabel, 10, 7, 346, 16);
    int y = 37;
    for (int k = 0; k < count_; ++k, y += 40) {
      const LOptionalProgram& row = L_OPTIONAL_PROGRAMS[rows_[k]];
      // Line k has the ids 200 + k and 220 + k, which RowOf turns back into k; the ranges leave
      // room for 20 lines. SS_NOTIFY makes a static control take the mouse: without it there would
      // be no STN_CLICKED and no hand cursor.
      HWND title = CreateChildControl(this, L"Static", row.title, kProgramTitle + UINT(k), child | SS_NOTIFY, 0);
      if (title && bold_) SendMessageW(title, WM_SETFONT, WPARAM(bold_), FALSE);
      DlgMoveItemDlgUnits(this, int(kProgramTitle) + k, 10, y, 336, 10);
      CreateChildControl(this, L"Static", row.description, kProgramText + UINT(k), child | SS_NOTIFY, 0);
      DlgMoveItemDlgUnits(this, int(kProgramText) + k, 10, y + 12, 336, 16);
    }
    CreateChildControl(this, L"Static", L"", kProgramsLine, child | SS_ETCHEDHORZ, 0);
    DlgMoveItemDlgUnits(this, kProgramsLine, 0, y, kProgramsWidth, 1);
    // Made hidden for a single line, where a click on the line does the same.
    CreateChildControl(this, L"Button", L"Launch All", IDOK, (count_ > 1 ? child : WS_CHILD) | WS_TABSTOP, 0);
    DlgMoveItemDlgUnits(this, IDOK, 7, y + 7, 52, 14);
    CreateChildControl(this, L"Button", L"Close", IDCANCEL, child | WS_TABSTOP | BS_DEFPUSHBUTTON, 0);
    DlgMoveItemDlgUnits(this, IDCANCEL, 297, y + 7, 52, 14);
    CentreOnParent();
  }

  bool OnOK() override {
    for (int k = 0; k < count_; ++k) Launch(k);
    return true;
  }

  INT_PTR DialogProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message == WM_CTLCOLORDLG || message == WM_CTLCOLORSTATIC || message == WM_CTLCOLORBTN) {
      SetBkColor(reinterpret_cast<HDC>(wParam), RGB(255, 255, 255));
      // The WM_CTLCOLOR messages are an exception for dialog procedures: the brush is the return
      // value itself. It is a stock object and needs no freeing.
      return reinterpret_cast<INT_PTR>(GetStockObject(WHITE_BRUSH));
    }
    if (message == WM_SETCURSOR && RowOf(reinterpret_cast<HWND>(wParam)) >= 0) {
      SetCursor(LoadCursorW(nullptr, IDC_HAND));
      // Here TRUE alone only says that the message was handled. The answer goes through
      // DWLP_MSGRESULT; without it the default handling could set the cursor back to the arrow.
      SetWindowLongPtrW(Window(), DWLP_MSGRESULT, TRUE);
      return TRUE;
    }
    // STN_CLICKED is 0, like a button's BN_CLICKED, so Launch All and Close pass this test too.
    // RowOf answers -1 for them and the base class gets the message.
    if (message == WM_COMMAND && HIWORD(wParam) == STN_CLICKED) {
      const int k = RowOf(reinterpret_cast<HWND>(lParam));
      if (k >= 0) {
        Launch(k);
        return TRUE;
      }
    }
    return LDialog::DialogProc(message, wParam, lParam);
  }

 private:
  int RowOf(HWND control) const {
    if (!control) return -1;
    const int id = GetDlgCtrlID(control);
    for (int k = 0; k < count_; ++k)
      if (id == int(kProgramTitle) + k || id == int(kProgramText) + k) return k;
    return -1;
  }

  void Launch(int k) {
    const LOptionalProgram& row = L_OPTIONAL_PROGRAMS[rows_[k]];
    const HCURSOR before = SetCursor(LoadCursorW(nullptr, IDC_WAIT));
    LSiblingLaunch record = {nullptr, row.product, nullptr, row.installer, row.title, false, row.sitePath[0] == L'+'};
    LNeverCancel never;
    LaunchSiblingProgram(never, record);
    SetCursor(before);
  }

  int rows_[L_OPTIONAL_PROGRAM_COUNT] = {};
  int count_ = 0;
  HFONT bold_ = nullptr;
};

// --- The tray and its worker ------------------------------------------------

struct LTray;

class LRelatedWorker : public LThread {
 public:
  explicit LRelatedWorker(LTray* tray) : LThread(L"RlIn"), tray_(tray) {}
  // The thread has to end here, while Run, SetText and tray_ still exist; by the time the base
  // destructor runs, this part of the object is gone.
  ~LRelatedWorker() { Stop(INFINITE); }
  void Run() override;
  // The icon's tip follows the installation.
  void SetText(const wchar_t* text, int level) override;

 private:
  LTray* tray_;
};

// The state both threads use. The window's thread fills in mask, icon and showNow before the
// worker starts; workerEnded and installed are atomic because the worker writes them while the
// window's thread reads them.
struct LTray {
  HWND window = nullptr;
  uint32_t mask = 0;
  NOTIFYICONDATAW icon = {};
  bool iconShown = false;
  HANDLE showNow = nullptr;
  std::atomic<bool> workerEnded{false};
  std::atomic<int> installed{0};
  LRelatedWorker* worker = nullptr;

  void Modify(UINT flags) {
    if (!iconShown) return;
    icon.uFlags = flags;
    Shell_NotifyIconW(NIM_MODIFY, &icon);
  }
};

void LRelatedWorker::SetText(const wchar_t* text, int level) {
  if (level != 0 || !text || !text[0] || !tray_->iconShown) return;
  // Works on a copy, so the tip text and flags do not get into the record that Modify sends later.
  NOTIFYICONDATAW tip = tray_->icon;
  _snwprintf(tip.szTip, ARRAYSIZE(tip.szTip), L"%ls", text);
  // _snwprintf writes no terminator when the text fills the buffer, so a long text is cut here.
  tip.szTip[ARRAYSIZE(tip.szTip) - 1] = 0;
  tip.uFlags = NIF_TIP;
  Shell_NotifyIconW(NIM_MODIFY, &tip);
}

void LRelatedWorker::Run() {
  // The mask is the source: a row chosen in another process is installed too.
  for (int i = 0; i < L_OPTIONAL_PROGRAM_COUNT && !IsCancelled(); ++i) {
    if (!(tray_->mask & (1u << i))) continue;
    const LOptionalProgram& row = L_OPTIONAL_PROGRAMS[i];
    const int result = InstallComponentOnDemand(row.title, *this, row.installer, L"rp", true);
    LogTextWithSuffix(result == 0 ? L"Related install: installed " : L"Related install: not installed ", row.title);
    // Result 0 counts as installed and 1 ends the loop; after another result the next row still
    // gets its turn.
    if (result == 0) ++tray_->installed;
    if (result == 1) break;
  }
  SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_NORMAL);
  // Set before the message is posted, and installed is final by now: the window closes the whole
  // run on kWorkerEnded when the count is 0.
  tray_->workerEnded = true;
  PostMessageW(tray_->window, kWorkerEnded, 0, 0);
  if (tray_->installed == 0 || IsCancelled()) return;
  DWORD ms = 0;
  // Each wait that runs out posts a balloon. After the fifth, RelatedReminderWait answers false,
  // the loop ends and the dialog is asked for at once, just as after a click.
  for (int shown = 0; RelatedReminderWait(shown, &ms); ++shown) {
    const int woke = WaitFor(tray_->showNow, ms);
    if (woke == 1) return;  // stopped
    if (woke == 0) break;   // the user asked for them
    PostMessageW(tray_->window, kShowReminder, 0, 0);
  }
  if (!IsCancelled()) PostMessageW(tray_->window, kShowPrograms, 0, 0);
}

void ShowIconMenu(LTray* tray) {
  HMENU menu = CreatePopupMenu();
  if (!menu) return;
  const bool ended = tray->workerEnded;
  if (ended)
    AppendMenuW(menu, MF_STRING, kMenuInstall, L"&Install Optional Tools and Extras...");
  else
    AppendMenuW(menu, MF_STRING | MF_GRAYED, kMenuWaiting, L"Waiting for related programs to install");
  AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
  AppendMenuW(menu, MF_STRING, kMenuExit, L"Exit");
  SetMenuDefaultItem(menu, ended ? kMenuInstall : kMenuExit, FALSE);
  POINT at = {};
  GetCursorPos(&at);
  // A notification icon's menu needs its window in the foreground, or it stays open when the user
  // clicks elsewhere.
  SetForegroundWindow(tray->window);
  const UINT chosen = UINT(
      TrackPopupMenu(menu, TPM_RETURNCMD | TPM_RIGHTBUTTON | TPM_NONOTIFY, at.x, at.y, 0, tray->window, nullptr));
  DestroyMenu(menu);
  // Only wakes the worker, which then posts kShowPrograms. A dismissed menu gives 0, and nothing
  // happens.
  if (chosen == kMenuInstall) SetEvent(tray->showNow);
  if (chosen == kMenuExit) DestroyWindow(tray->window);
}

LRESULT CALLBACK TrayProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* tray = reinterpret_cast<LTray*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  // The pointer is stored only after creation has succeeded. Messages during creation, and the
  // WM_DESTROY of a failed start, therefore get the default handling and post no quit message.
  if (!tray) return DefWindowProcW(window, message, wParam, lParam);
  switch (message) {
    case kTrayMessage:
      if (LOWORD(lParam) == WM_RBUTTONUP || LOWORD(lParam) == WM_CONTEXTMENU) ShowIconMenu(tray);
      if (LOWORD(lParam) == NIN_BALLOONUSERCLICK) SetEvent(tray->showNow);
      return 0;
    case kWorkerEnded:
      // Nothing was installed: nothing is left to offer.
      if (tray->installed == 0) DestroyWindow(window);
      return 0;
    case kShowReminder:
      tray->icon.dwInfoFlags = NIIF_INFO;
      tray->icon.uTimeout = 15000;
      wcscpy(tray->icon.szInfoTitle, L"Kestrova");
      wcscpy(tray->icon.szInfo,
             L"Your related programs and extras have been installed and are ready to try. Click here.");
      tray->Modify(NIF_INFO);
      return 0;
    case kShowPrograms: {
      LRelatedProgramsDialog programs(tray->mask);
      programs.Run();
      DestroyWindow(window);
      return 0;
    }
    case WM_DESTROY:
      // The worker goes first, since SetText may still change the icon's tip while an installation
      // runs. The wait has no time limit.
      if (tray->worker) tray->worker->Stop(INFINITE);
      if (tray->iconShown) Shell_NotifyIconW(NIM_DELETE, &tray->icon);
      tray->iconShown = false;
      PostQuitMessage(0);
      return 0;
    default: return DefWindowProcW(window, message, wParam, lParam);
  }
}

}  // namespace

bool RelatedReminderWait(int shown, DWORD* ms) {
  if (shown < 0 || shown >= int(ARRAYSIZE(kReminderWaits))) return false;
  *ms = kReminderWaits[shown];
  return true;
}

int RunRelatedInstallTray(uint32_t mask) {
  // Drops bits beyond the table; a mask with nothing left ends the run with 0 before any window is
  // made.
  mask &= (1u << L_OPTIONAL_PROGRAM_COUNT) - 1;
  if (!mask) return 0;
  HINSTANCE instance = GetModuleHandleW(nullptr);
  HWND marker = CreateInstanceWindow(instance, L_INSTANCE_CHAIN_CLASS);
  WNDCLASSW windowClass = {};
  windowClass.lpfnWndProc = TrayProc;
  windowClass.hInstance = instance;
  windowClass.lpszClassName = kTrayClass;
  RegisterClassW(&windowClass);
  LTray tray;
  tray.mask = mask;
  // Manual-reset and never reset, so a click made before the worker starts waiting still counts.
  tray.showNow = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  tray.window = CreateWindowExW(0, kTrayClass, L"Related Install Tray", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                                instance, nullptr);
  if (!tray.window || !tray.showNow) {
    if (tray.window) DestroyWindow(tray.window);
    if (tray.showNow) CloseHandle(tray.showNow);
    if (marker) DestroyWindow(marker);
    LogText(L"Related install: the tray could not be made");
    return 1;
  }
  SetWindowLongPtrW(tray.window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&tray));
  tray.icon.cbSize = sizeof tray.icon;
  tray.icon.hWnd = tray.window;
  tray.icon.uID = kTrayIconId;
  tray.icon.uFlags = NIF_ICON | NIF_TIP | NIF_MESSAGE;
  tray.icon.uCallbackMessage = kTrayMessage;
  tray.icon.hIcon = static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(1), IMAGE_ICON, 16, 16, 0));
  wcscpy(tray.icon.szTip, kTip);
  // When the icon cannot be added the run goes on without it: Modify and SetText then do nothing,
  // but the programs are installed.
  tray.iconShown = Shell_NotifyIconW(NIM_ADD, &tray.icon) != FALSE;
  LRelatedWorker worker(&tray);
  tray.worker = &worker;
  if (!worker.StartWithPriority(THREAD_PRIORITY_LOWEST)) DestroyWindow(tray.window);
  MSG message;
  // IsWindow covers the window destroyed just above when the worker did not start. It also ends
  // the loop after WM_DESTROY, without fetching the quit message.
  while (IsWindow(tray.window) && GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  // The worker waits on showNow and uses the tray on this stack frame, so it must have ended
  // before either goes.
  worker.Stop(INFINITE);
  tray.worker = nullptr;
  if (tray.icon.hIcon) DestroyIcon(tray.icon.hIcon);
  CloseHandle(tray.showNow);
  if (marker) DestroyWindow(marker);
  return 0;
}
