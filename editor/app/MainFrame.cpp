#include "MainFrame.h"

#include "AppCrashReport.h"

#include "AppAbout.h"
#include "AppArguments.h"
#include "AppInstance.h"
#include "OptionalExtras.h"
#include "ProgramMain.h"
#include "SuiteLauncher.h"
#include "gen/LDate.h"
#include "gen/LLog.h"
#include "gen/LPath.h"
#include "gen/LSettings.h"
#include "gen/LString.h"
#include "gen/LSystemInfo.h"
#include "gen/LThread.h"
#include "net/LRedirectListener.h"
#include "product/LCommandUse.h"
#include "product/LEndOfRun.h"
#include "product/LProductJobs.h"
#include "product/LScheduledTasks.h"
#include "ui/LFileChoosers.h"
#include "ui/bars/LCommandBar.h"
#include "ui/draw/LIcons.h"
#include "ui/theme/LCaptionToolbar.h"
#include "ui/window/LDialog.h"
#include "ui/window/LMessageBoxes.h"
#include "ui/window/LMouseHandler.h"
#include "ui/window/LPostedNotifications.h"
#include "ui/window/LUpdateCheckProgress.h"

#include <shellapi.h>

#include <algorithm>
#include <cmath>
#include <cwchar>
#include <new>

namespace {

const wchar_t kMainSection[] = L"MainWindow";
const wchar_t kSettings[] = L"Settings";
constexpr DWORD kThanksPeriodMs = 57600000;   // 16 hours
constexpr DWORD kLongTermPeriodMs = 1800000;  // 30 minutes
constexpr DWORD kPollThreadWaitMs = 5000;
constexpr int kMinimumWidthDlu = 580, kMinimumHeightDlu = 344;
// The share of the work area a first start's window takes, each way.
constexpr int kFirstStartSharePercent = 90;

bool BeginsWith(const wchar_t* text, const wchar_t* prefix) {
  return text && wcsncmp(text, prefix, wcslen(prefix)) == 0;
}

// Commands whose whole work is a page of the maker's site.
struct PageCommand {
  UINT id;
  const wchar_t* page;
};
const PageCommand kPageCommands[] = {
    {9005, L"animation/index"}, {9006, L"animation/support"}, {9009, L"index"},   {9012, L"software/video"},
    {9014, L"animation/forum"}, {9030, L"facebook"},          {9031, L"twitter"},
};

// The Help menu: id, text; id -1 with a text opens a submenu that ends at the
// next record with no text and a negative id; id 0 without text separates.
struct MenuRecord {
  int id;
  const wchar_t* text;
};
const MenuRecord kHelpMenu[] = {
    {9, L"&Help Contents\tF1"},
    {0, nullptr},
    {9005, L"Kestrova Home Page"},
    {-1, L"Share Kestrova"},
    {9310, L"Share on Facebook"},
    {9311, L"Share on Twitter"},
    {9316, L"Share on LinkedIn"},
    {-2, nullptr},
    {9006, L"Technical Support Page"},
    {9014, L"Kestrova Community Forum"},
    {9007, L"Send Improvement Suggestion or Feedback"},
    {9008, L"Send Bug Report"},
    {9002, L"&Install Optional Tools and Extras..."},
    {9003, L"&Check for Updated Version..."},
    {9010, L"Sign Up to Newsletter"},
    {0, nullptr},
    {9030, L"Like Qorvel Software on Facebook"},
    {9031, L"Follow Qorvel Software on Twitter"},
    {0, nullptr},
    {9012, L"Video Software Download Catalog"},
    {9009, L"Qorvel Software Home Page"},
    {9090, L"&About Kestrova..."},
};

// Wheel messages go to the window under the pointer when it is one of this
// process's and nothing holds the mouse.
HHOOK wheelHook = nullptr;
LRESULT CALLBACK WheelRerouteHook(int code, WPARAM wParam, LPARAM lParam) {
  if (code == HC_ACTION) {
    MSG* msg = reinterpret_cast<MSG*>(lParam);
    if ((msg->message == WM_MOUSEWHEEL || msg->message == WM_MOUSEHWHEEL) && !GetCapture()) {
      POINT at = {static_cast<short>(LOWORD(msg->lParam)), static_cast<short>(HIWORD(msg->lParam))};
      HWND under = WindowFromPoint(at);
      DWORD process = 0;
      if (under && under != msg->hwnd && GetWindowThreadProcessId(under, &process) && process == GetCurrentProcessId())
        msg->hwnd = under;
    }
  }
  return CallNextHookEx(wheelHook, code, wParam, lParam);
}

void SetWheelHook(bool wanted) {
  if (wanted && !wheelHook)
    wheelHook = SetWindowsHookExW(WH_GETMESSAGE, WheelRerouteHook, nullptr, GetCurrentThreadId());
  else if (!wanted && wheelHook) {
    UnhookWindowsHookEx(wheelHook);
    wheelHook = nullptr;
  }
}

// A dialog procedure answers most messages through DWLP_MSGRESULT.
INT_PTR Answer(HWND window, LRESULT result) {
  SetWindowLongPtrW(window, DWLP_MSGRESULT, result);
  return TRUE;
}

// The 30-minute engagement timer fires once.
void CALLBACK LongTermTimerProc(HWND window, UINT, UINT_PTR id, DWORD) {
  KillTimer(window, id);
  ShowLongTermThanks();
}

void ShowRestoredOrMaximised(HWND window) { ShowWindow(window, IsZoomed(window) ? SW_SHOWMAXIMIZED : SW_RESTORE); }

const wchar_t kProductDisplayName[] = L"Kestrova";
const wchar_t kProductVersion[] = L"0.50";
const wchar_t kDefaultHomePage[] = L"www.qorvel.com/kestrova/";

double ClampSplitRatio(double ratio) { return std::min(0.9, std::max(0.1, ratio)); }

}  // namespace

const wchar_t* ProductDisplayName() { return kProductDisplayName; }
const wchar_t* ProductVersionText() { return kProductVersion; }

bool IsMouseWheelRoutedToPointer() {
  DWORD routing = 0;
  return SystemParametersInfoW(0x201C /* SPI_GETMOUSEWHEELROUTING */, 0, &routing, 0) &&
         routing == 2 /* MOUSEWHEEL_ROUTING_MOUSE_POS */;
}

void LSplitterSetting::Init(const wchar_t* settingName, int defaultPercent, int minPercent, int maxPercent) {
  wcsncpy(name, settingName ? settingName : L"", 259);
  name[259] = 0;
  minimum = minPercent * 0.01;
  maximum = maxPercent * 0.01;
  ratio = ReadSettingInt(kSettings, name, defaultPercent) * 0.01;
}

bool LSplitterSetting::Save() const { return WriteSettingInt(kSettings, name, int(std::lround(ratio * 100.0))); }

LSplitRatios OrderSplitRatios(double first, double second, double currentFirst, double currentSecond) {
  const double a = first < 0 ? currentFirst : first;
  const double b = second < 0 ? currentSecond : second;
  return {ClampSplitRatio(std::min(a, b)), ClampSplitRatio(std::max(a, b))};
}

LMainFrame::LMainFrame()
    : startTick_(GetTickCount64()),
      startTime_(time(nullptr)),
      infoBar_(this),
      pollThread_(new (std::nothrow) LNotificationPollThread) {
  // The command counts of earlier runs go on counting in this one.
  LoadCommandCounts();
  ReadSetting(kSettings, L"HomePage", kDefaultHomePage, homePage_);
  WideToUtf8N(int(sizeof homePageUtf8_), homePageUtf8_, homePage_);
  homePageUtf8_[sizeof homePageUtf8_ - 1] = 0;
  // The engagement timer has a window of its own, so that it runs whatever
  // happens to the main window's timers; its id is the timer field's address.
  timerWindow_ = CreateWindowExW(0, L"Button", L"", 0, 0, 0, 0, 0, nullptr, nullptr, GetModuleHandleW(nullptr),
                                 nullptr);
  SetWheelHook(!IsMouseWheelRoutedToPointer());
  LCommandBar::Create(&commandBar_);
  // The command bar shows its "Beta" badge from the version and build date.
  int major = 0, minor = 0;
  time_t built = 0;
  if (swscanf(kProductVersion, L"%d.%d", &major, &minor) >= 1 && GetBuildDate(&built))
    LCommandBar::SetReleaseInfo(major, minor, built);
}

LMainFrame::~LMainFrame() {
  SetWheelHook(false);
  if (timerWindow_) {
    KillTimer(timerWindow_, EngagementTimerId());
    DestroyWindow(timerWindow_);
  }
  // A poll thread that does not end in time is left to the process's end:
  // deleting it would wait for it without limit.
  if (pollThread_) {
    pollThread_->SetOwner(nullptr);
    if (!StopLoopThread(pollThread_.get(), kPollThreadWaitMs)) pollThread_.release();
  }
  LCommandBar::Destroy(&commandBar_);
}

HMENU LMainFrame::GetMenu() {
  HMENU bar = commandBar_ && commandBar_->Window() ? LCommandBar::GetMenu(&commandBar_) : nullptr;
  return bar ? bar : LWindow::GetMenu();
}

HMENU LMainFrame::GetMenuOf(HWND window) {
  HMENU bar = commandBar_ && commandBar_->Window() ? LCommandBar::GetMenu(&commandBar_) : nullptr;
  return bar ? bar : LWindow::GetMenuOf(window);
}

bool LMainFrame::WantsOldSystemHandling() { return IsWindowsVistaOrLater() && !IsWindows8OrLater(); }

void LMainFrame::Layout(int, int) {}

void LMainFrame::GetMinimumSize(int* width, int* height) {
  LSizeSink::GetMinimumSize(width, height);
  if (infoBar_.Shown()) *height += infoBar_.ShownHeight();
}

void LMainFrame::ShowVersionText() {
  wchar_t text[260];
  swprintf(text, 260, L"%ls v %ls", kProductDisplayName, kProductVersion);
  statusBar_.SetText(text);
}

void LMainFrame::ShowInfoMessage(const wchar_t* text, int closeCommand) {
  infoBar_.Show(text, nullptr, -1, nullptr, -1, closeCommand);
}

void LMainFrame::LayoutChrome(int x, int* top, int width, int* bottom) {
  *top += GetCaptionToolbarHeight(this);
  statusBar_.Layout(bottom, width);
  if (commandBar_ && commandBar_->Window() && IsWindowVisible(commandBar_->Window()))
    LCommandBar::PlaceInOwner(&commandBar_, top, width);
  if (infoBar_.Shown() && infoBar_.Window()) {
    const int h = infoBar_.ShownHeight();
    SetWindowPos(infoBar_.Window(), nullptr, x, *bottom - h, width, h, SWP_NOZORDER | SWP_NOACTIVATE);
    *bottom -= h;
  }
}

void LMainFrame::SetSplitRatios(double first, double second) {
  double currentFirst = 0, currentSecond = 0;
  if (!GetSplitRatios(&currentFirst, &currentSecond)) return;
  const LSplitRatios r = OrderSplitRatios(first, second, currentFirst, currentSecond);
  StoreSplitRatios(r.first, r.second);
  LayoutToClient(this);
}

int LMainFrame::Ask(const wchar_t* text, const wchar_t* yesCaption, const wchar_t* noCaption) {
  return ShowYesNoQuestion(yesCaption, Window(), text, L"Kestrova", noCaption) ? IDYES : IDNO;
}

bool LMainFrame::RequestClose() {
  if (!OnCancel()) return false;
  closeApproved_ = true;
  PostMessageW(Window(), LWM_DESTROY_MAIN, 0, 1);
  return true;
}

void LMainFrame::BringToFront() {
  HWND window = Window();
  HWND foreground = GetForegroundWindow();
  if (foreground != window) {
    const DWORD other = foreground ? GetWindowThreadProcessId(foreground, nullptr) : 0;
    const DWORD self = GetCurrentThreadId();
    const bool attach = other && other != self && AttachThreadInput(self, other, TRUE);
    SetForegroundWindow(window);
    SetFocus(window);
    if (attach) AttachThreadInput(self, other, FALSE);
  }
  ShowRestoredOrMaximised(window);
}

void LMainFrame::BuildHelpMenu(HMENU menu) {
  HMENU help = CreatePopupMenu();
  if (!help) return;
  HMENU target = help;
  for (const MenuRecord& r : kHelpMenu) {
    if (r.id == -1 && r.text) {
      HMENU sub = CreatePopupMenu();
      if (!sub) continue;
      AppendMenuW(help, MF_POPUP, reinterpret_cast<UINT_PTR>(sub), r.text);
      target = sub;
    } else if (!r.text && r.id < 0) {
      target = help;
    } else if (!r.text) {
      AppendMenuW(target, MF_SEPARATOR, 0, nullptr);
    } else {
      AppendMenuW(target, MF_STRING, UINT(r.id < -1 ? -r.id : r.id), r.text);
    }
  }
  // A distributor's own home page comes before the product's.
  wchar_t name[MAX_PATH];
  if (ReadMachineSetting(L"Distributor", L"Name", L"", name) && name[0]) {
    wchar_t text[MAX_PATH + 16];
    swprintf(text, MAX_PATH + 16, L"%s Home Page", name);
    InsertMenuW(help, 9005, MF_BYCOMMAND | MF_STRING, 9001, text);
  }
  if (CountOfferablePrograms() == 0) DeleteMenu(help, 9002, MF_BYCOMMAND);
  AppendMenuW(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(help), L"&Help");
}

void LMainFrame::OnInitFrame() {
  HWND window = Window();
  statusBar_.Create(this);
  HMENU system = GetSystemMenu(window, FALSE);
  if (system) {
    ModifyMenuW(system, SC_CLOSE, MF_BYCOMMAND | MF_STRING, SC_CLOSE, L"Exit (Close to Tray)");
    AppendMenuW(system, MF_STRING, kCommandExit, L"Exit (Turn Off)\tAlt+F4");
  }
  if (pollThread_) {
    pollThread_->SetOwner(this);
    if (ReadSettingInt(kSettings, L"Runs", 0) > 1) pollThread_->StartPolling();
  }
  AskAboutLastCrash(window);
  SetApplicationState(L_PHASE_GUI_INIT);
  RunPendingCrashTest();
}

bool LMainFrame::WarnLowDiskSpace(const wchar_t* path) {
  return WarnLowDiskSpaceAt(GetFreeDiskSpaceKB(path) / 1024, path && path[0] ? path[0] : L'C');
}

bool LMainFrame::WarnLowDiskSpaceAt(uint64_t freeMb, wchar_t drive) {
  const uint64_t threshold = std::max(ReadSettingInt(kSettings, L"SpaceWarningThreshold", 1024), 500);
  if (freeMb >= threshold) return true;
  wchar_t text[512];
  swprintf(text, 512,
           L"There is only %u MB of space remaining on the '%c:' drive. Do you want to empty the Trash to create "
           L"more space?",
           unsigned(freeMb), drive);
  infoBar_.Show(text, L"Empty Recycle Bin", int(kCommandEmptyRecycleBin), nullptr, -1, -1);
  int next = 0;
  for (int t = 1024; t >= 1; t /= 2)
    if (uint64_t(t) < freeMb) {
      next = t;
      break;
    }
  WriteSettingInt(kSettings, L"SpaceWarningThreshold", next);
  return false;
}

void LMainFrame::EmptyRecycleBin() {
  // Emptying every drive's bin cannot be undone: the user says so first.
  if (Ask(L"Empty the Recycle Bin of every drive? The files in it are deleted for good.", L"Empty Recycle Bin",
          L"Cancel") != IDYES)
    return;
  SHEmptyRecycleBinW(Window(), nullptr, SHERB_NOCONFIRMATION | SHERB_NOSOUND | SHERB_NOPROGRESSUI);
  WriteSettingInt(kSettings, L"SpaceWarningThreshold", 1024);
}

void LMainFrame::OnAppCommand(UINT id, UINT notificationCode) {
  if (OnNotificationCommand(id, this)) return;
  bool known = true;
  switch (id) {
    case IDHELP: OnHelp(); break;
    case 98: OpenSuiteLauncher(Window(), L"Video"); break;
    case kCommandExit: RequestClose(); break;
    case 9001: OpenMakerPage(L"distributor"); break;
    case 9002: RunOptionalExtras(Window()); break;
    case 9003: CheckForUpdatesCommand(Window()); break;
    case 9007: OpenSuggestionPage(); break;
    case 9008: SendBugReport(); break;
    case 9010: OpenNewsletterPage(); break;
    case 9011: ShowBetaMenu(Window()); break;
    case 9090: ShowAboutPanel(Window()); break;
    case kCommandEmptyRecycleBin: EmptyRecycleBin(); break;
    default: known = false;
  }
  if (!known) {
    for (const PageCommand& p : kPageCommands)
      if (p.id == id) {
        OpenMakerPage(p.page);
        known = true;
      }
  }
  if (!known && id >= kRecentFileFirst && id < kRecentFileFirst + LRecentFileList::kEntries) {
    Open(int(id - kRecentFileFirst));
    known = true;
  }
  // The share icons' commands and their menu's (the bar's strip, the share pages).
  if (!known) known = HandleShareCommand(id, CommandBarHolder(), homePage_);
  if (!known) OnCommand(id, notificationCode);
  CountCommandUse(id);
  CountFirstRunActivity();
}

INT_PTR LMainFrame::DialogProc(UINT message, WPARAM wParam, LPARAM lParam) {
  HWND window = Window();
  switch (message) {
    case WM_INITDIALOG: OnInitFrame(); return LWindow::DialogProc(message, wParam, lParam);
    case WM_DESTROY:
      RemoveRunCrashMarkers();
      SetApplicationState(L_PHASE_GUI_DESTROY);
      SavePlacement(kMainSection);
      {
        // Counted only when the window ended on its own close request; a
        // close asked by another process or the session's end shows nothing.
        LRunRecord run;
        run.start = startTime_;
        run.closedByUser = closeApproved_ && !shutdown_ && !closedFromOutside_;
        run.stepsSuppressed = shutdown_ || closedFromOutside_;
        RecordRunEnd(&run);
        ratingPrompt_ = run.ratingWanted;
      }
      PostQuitMessage(0);
      return LWindow::DialogProc(message, wParam, lParam);
    case WM_CLOSE:
      if (!exitNow_) RequestClose();
      return TRUE;
    case WM_ENDSESSION:
      if (wParam) {
        // Windows ends the session whatever is answered: keep the open
        // work where the next start finds it instead of asking.
        SaveForSessionEnd();
        exitNow_ = shutdown_ = true;
        DestroyWindow(window);
      }
      return Answer(window, 0);
    case LWM_DESTROY_MAIN:
      // Only the program's own approved close skips the question; a request
      // from another process (an installer closing running copies) asks.
      if (!(lParam == 1 && closeApproved_)) {
        if (!exitNow_ && !OnCancel()) return TRUE;
        if (lParam == 0) exitNow_ = shutdown_ = true;
        closedFromOutside_ = true;
      }
      DestroyWindow(window);
      return TRUE;
    case WM_COPYDATA: {
      // Only a start of the same user may hand a command line over: it can
      // open and create project files with this user's rights.
      if (!IsSameUserProcess(DWORD(wParam))) {
        LogText(L"A command line handed over by another user's process was refused");
        return Answer(window, 0);
      }
      const COPYDATASTRUCT* data = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
      std::unique_ptr<LHandOffBlock> block(new (std::nothrow) LHandOffBlock);
      const int count = block && data ? ReadHandOffBlock(data->lpData, data->cbData, block.get()) : 0;
      if (!count) return Answer(window, 0);
      wchar_t** strings = new (std::nothrow) wchar_t*[count]();
      if (!strings) return Answer(window, 0);
      for (int i = 0; i < count; ++i) {
        strings[i] = new (std::nothrow) wchar_t[kHandOffSlotUnits];
        if (!strings[i]) {
          for (int j = 0; j < i; ++j) delete[] strings[j];
          delete[] strings;
          return Answer(window, 0);
        }
        wcscpy(strings[i], block->slots[i]);
      }
      // The sender waits for this answer: the work is posted.
      if (!PostNotifyMessage(window, LWM_HANDED_OVER, count, reinterpret_cast<LPARAM>(strings))) {
        for (int i = 0; i < count; ++i) delete[] strings[i];
        delete[] strings;
        return Answer(window, 0);
      }
      return Answer(window, 1);
    }
    case LWM_HANDED_OVER: {
      wchar_t** strings = reinterpret_cast<wchar_t**>(lParam);
      const int count = int(wParam);
      if (!strings) return TRUE;
      if (count == 1) {
        ShowRestoredOrMaximised(window);
        SetForegroundWindow(window);
      }
      if (count >= 2 && BeginsWith(strings[1], L_REDIRECT_PREFIX)) {
        // The browser sign-in's redirect goes to the sign-in waiting for
        // it. An address that quotes split into more arguments is still an
        // address: its pieces reach neither a sign-in nor the file handling.
        if (count != 2) {
          LogText(L"A sign-in address arrived in several pieces and was dropped");
        } else if (DispatchSchemeRedirect(strings[1])) {
          LogText(L"A sign-in address arrived and went to its sign-in");
        } else {
          LogText(L"A sign-in address arrived; no sign-in waits for it");
        }
      } else {
        handingOver_ = true;
        ProcessCommandLine(strings, count);
        handingOver_ = false;
      }
      for (int i = 0; i < count; ++i) delete[] strings[i];
      delete[] strings;
      return TRUE;
    }
    case WM_COMMAND: {
      const INT_PTR hooked = DispatchHooks(message, wParam, lParam);
      if (hooked) return hooked;
      const int state = GetApplicationState();
      SetApplicationState(LOWORD(wParam));
      OnAppCommand(LOWORD(wParam), HIWORD(wParam));
      if (state == L_PHASE_LOOP) SetLastCommand(LOWORD(wParam));
      SetApplicationState(state);
      UpdateControls();
      return TRUE;
    }
    case WM_TIMER:
      if (wParam == kTimerThanks) {
        KillTimer(window, kTimerThanks);
        ShowThanksPageOnce();
        return Answer(window, 0);
      }
      return LWindow::DialogProc(message, wParam, lParam);
    case WM_SIZE:
      if (wParam == SIZE_RESTORED) {
        FLASHWINFO flash = {sizeof flash, window, FLASHW_STOP, 0, 0};
        FlashWindowEx(&flash);
      }
      if (wParam != SIZE_MINIMIZED && !InInit()) {
        Layout(LOWORD(lParam), HIWORD(lParam));
        RedrawWindow(window, nullptr, nullptr, RDW_FRAME | RDW_INVALIDATE | RDW_ALLCHILDREN);
      }
      return LWindow::DialogProc(message, wParam, lParam);
    case WM_ACTIVATE:
      if (!activatedOnce_) {
        activatedOnce_ = true;
        if (timerWindow_) SetTimer(timerWindow_, EngagementTimerId(), kLongTermPeriodMs, LongTermTimerProc);
      }
      return LWindow::DialogProc(message, wParam, lParam);
    case WM_SETTINGCHANGE:
      SetWheelHook(!IsMouseWheelRoutedToPointer());
      return LWindow::DialogProc(message, wParam, lParam);
    case WM_GETMINMAXINFO: {
      MINMAXINFO* info = reinterpret_cast<MINMAXINFO*>(lParam);
      int width = 0, height = 0;
      GetMinimumSize(&width, &height);
      info->ptMinTrackSize = {width, height};
      info->ptMaxTrackSize.x = std::max<LONG>(info->ptMaxTrackSize.x, width);
      info->ptMaxTrackSize.y = std::max<LONG>(info->ptMaxTrackSize.y, height);
      return LWindow::DialogProc(message, wParam, lParam);
    }
    case LWM_RELAYOUT: LayoutToClient(this); return TRUE;
    default: return LWindow::DialogProc(message, wParam, lParam);
  }
}

LMainPlacement ComputeMainPlacement(const RECT& workArea, int minWidth, int minHeight) {
  LMainPlacement p;
  // Maximised only when the user left it so: a window manager that does not
  // maximise at the first showing (or none at all) would leave the window at
  // its normal size with a layout made for the maximised one.
  p.show = ReadSettingBool(kMainSection, L"Maximized", false) ? SW_SHOWMAXIMIZED : SW_SHOWNORMAL;
  const int areaWidth = workArea.right - workArea.left, areaHeight = workArea.bottom - workArea.top;
  if (SettingExists(kMainSection, L"Width") && SettingExists(kMainSection, L"Height")) {
    // The size and place the user left the window at.
    const int width = std::max(ReadSettingInt(kMainSection, L"Width", minWidth), minWidth);
    const int height = std::max(ReadSettingInt(kMainSection, L"Height", minHeight), minHeight);
    const int x = ReadSettingInt(kMainSection, L"X", workArea.left + (areaWidth - width) / 2);
    const int y = ReadSettingInt(kMainSection, L"Y", workArea.top + (areaHeight - height) / 2);
    p.rect = {x, y, x + width, y + height};
    return p;
  }
  // A first start: most of the work area, centred in it; never below the
  // minimum size unless the work area itself is smaller.
  const int width = std::min(std::max(areaWidth * kFirstStartSharePercent / 100, minWidth), areaWidth);
  const int height = std::min(std::max(areaHeight * kFirstStartSharePercent / 100, minHeight), areaHeight);
  const int x = workArea.left + (areaWidth - width) / 2, y = workArea.top + (areaHeight - height) / 2;
  p.rect = {x, y, x + width, y + height};
  return p;
}

// The main window while it runs, for the sign-ins' hooks.
static LMainFrame* g_signInFrame = nullptr;

bool StopLoopThread(LThread* thread, DWORD ms) { return !thread || thread->Stop(ms); }

bool RunMainWindow(LMainFrame* frame) {
  if (ReadSettingInt(kSettings, L"RunsSinceLastInstall", 0) > 0)
    DeleteScheduledTask(L"NotifyInstalledReminder");
  // Private messages that carry pointers are taken only from this program
  // itself: another process that posts them (or sends them from another
  // thread) is ignored (ui/window/LPostedNotifications.h).
  GuardPrivateMessage(LWM_HANDED_OVER);
  HWND instance = CreateInstanceWindow(ProgramInstance(), L_INSTANCE_WINDOW_CLASS);
  HWND window = CreateMainDialog(ProgramInstance(), frame);
  if (!window) {
    if (instance) DestroyWindow(instance);
    return false;
  }
  const bool guarded = GuardPostedNotifications(window);
  // The program's icon on the task bar and in the window switcher.
  SetAppIcons(window);
  if (instance) SetWindowLongPtrW(instance, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(window));
  frame->InfoBar().Create();
  frame->SetMenuWindow(frame);
  // Browser sign-ins open their page in the browser and take the focus
  // back to this window afterwards.
  g_signInFrame = frame;
  SetSignInHooks(ShellOpen, [] {
    if (g_signInFrame) g_signInFrame->BringToFront();
  });

  RECT minimum = {0, 0, kMinimumWidthDlu, kMinimumHeightDlu};
  MapDialogRect(window, &minimum);
  frame->minWidth = minimum.right;
  frame->minHeight = minimum.bottom;
  // The work area of the primary monitor: the desktop without the task bar.
  RECT workArea;
  if (!SystemParametersInfoW(SPI_GETWORKAREA, 0, &workArea, 0)) GetWindowRect(GetDesktopWindow(), &workArea);
  const LMainPlacement placement = ComputeMainPlacement(workArea, frame->minWidth, frame->minHeight);
  WINDOWPLACEMENT wp = {};
  wp.length = sizeof wp;
  wp.showCmd = UINT(placement.show);
  wp.rcNormalPosition = placement.rect;
  if (placement.show == SW_SHOWMAXIMIZED)
    SetWindowLongPtrW(window, GWL_STYLE, GetWindowLongPtrW(window, GWL_STYLE) | WS_MAXIMIZE);
  SetWindowPlacement(window, &wp);

  if (!ReadSettingBool(kSettings, L"Thanks", false)) SetTimer(window, kTimerThanks, kThanksPeriodMs, nullptr);

  if (ArgumentCount() >= 2 && BeginsWith(Argument(1), L_REDIRECT_PREFIX)) {
    // A sign-in's redirect that started the program: no sign-in of this
    // process waits for it, so it is dropped (see the hand-off above).
    LogText(ArgumentCount() == 2 && DispatchSchemeRedirect(Argument(1))
                ? L"A sign-in address arrived and went to its sign-in"
                : L"A sign-in address arrived; no sign-in waits for it");
  } else {
    frame->ProcessCommandLine(Arguments(), ArgumentCount());
  }
  ReleaseStartupMutex();
  frame->Refresh();
  DeleteScheduledTask(L"LikeSurvey");
  SetApplicationState(L_PHASE_LOOP);
  SendMessageW(window, LWM_SHOWN_REQUEST, 0, 0);

  MSG msg;
  while (IsWindow(window)) {
    if (GetMessageW(&msg, nullptr, 0, 0) != 1) {
      DestroyWindow(window);
      break;
    }
    if (frame->MouseHandler() && RouteMouseToGrabber(frame->MouseHandler(), msg)) continue;
    // The command bar's keyboard entry (the Alt key and its menus), once the
    // main window has attached the bar.
    LCommandBar* bar = frame->CommandBar();
    if (bar && bar->Window() && LCommandBar::OfferKeyMessage(frame->CommandBarHolder(), &msg)) continue;
    if (frame->TranslateKeyMessage(msg.hwnd, msg.message, msg.wParam, msg.lParam)) {
      frame->UpdateControls();
      continue;
    }
    HWND active = GetActiveWindow();
    if (!active || !IsDialogMessageW(active, &msg)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    frame->ReleaseQueue().Drain();
  }
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
  }
  // The poll thread does not get to hold the exit up.
  StopLoopThread(frame->PollThread(), kPollThreadWaitMs);
  SetApplicationState(L_PHASE_GLOBAL_DESTROY);
  SetSignInHooks(nullptr, nullptr);
  g_signInFrame = nullptr;
  if (instance) DestroyWindow(instance);
  if (guarded) UnguardPostedNotifications();
  return true;
}
