#include "ProgramMain.h"

#include "ANBackgroundRender.h"
#include "AppArguments.h"
#include "AppCrashReport.h"
#include "AppExtensionFinder.h"
#include "AppInstallerHooks.h"
#include "AppInstance.h"
#include "AppLikeSurvey.h"
#include "OptionalExtras.h"
#include "RelatedInstallTray.h"
#include "AppRatingPrompt.h"
#include "AppStart.h"
#include "SuiteLauncher.h"
#include "gen/LCancelCheck.h"
#include "gen/LCrashReport.h"
#include "gen/LLog.h"
#include "gen/LPath.h"
#include "gen/LProcess.h"
#include "gen/LResult.h"
#include "gen/LSettings.h"
#include "gen/LSystemInfo.h"
#include "mainwindow/ANMainWindow.h"
#include "net/LRouting.h"
#include "product/LFileTypes.h"
#include "product/LEndOfRun.h"
#include "product/LInstaller.h"
#include "product/LProductJobs.h"
#include "product/LScheduledTasks.h"
#include "product/LToastNotifications.h"
#include "product/LUninstaller.h"
#include "ui/window/LMessageBoxes.h"
#include "ui/window/LSplashPanel.h"
#include "ui/window/LUpdateCheckProgress.h"

#include <commctrl.h>
#include <objbase.h>

#include <cstdlib>
#include <cwchar>
#include <memory>
#include <new>

namespace {

HINSTANCE programInstance = nullptr;

LNamedMutex& StartupMutex() {
  static LNamedMutex mutex = [] {
    LNamedMutex m;
    InitNamedMutex(&m, L"KestrovaStarting");
    return m;
  }();
  return mutex;
}

// A switch's job answers its exit code, or kGoOn to let the start go on.
constexpr int kGoOn = -1;

const wchar_t* ArgumentOr(int index, const wchar_t* fallback) {
  const wchar_t* text = Argument(index);
  return text ? text : fallback;
}

int Code(bool done) { return done ? 0 : 1; }

int RunChildJob() {
  LResult result = L_FAILED;
  SubProcessMain(&result, Argument(2));
  return result == L_DONE ? 0 : 1;
}

int SurveySchedule() {
  if (!RunLikeSurvey()) return 0;
  RemoveArgument(1);
  return kGoOn;
}

int InstallRelated() {
  const unsigned related = ParseHexArgument(ArgumentOr(2, L""));
  return related ? RunRelatedInstallTray(related) : 0;
}

struct StartupSwitch {
  const wchar_t* name;
  int needs;      // arguments the switch needs, the program path included
  size_t prefix;  // compare only this many units (0: the whole argument)
  int (*run)();
};

const StartupSwitch kSwitches[] = {
    {L"-installsched", 0, 0, [] { return Code(ScheduleInstallTasks()); }},
    {L"-surveysched", 0, 0, SurveySchedule},
    {L"-notifyinstalled", 0, 0, RunNotifyInstalled},
    {L"-systemnotifyevent", 0, 0, RunToastServer},
    {L"-exe", 3, 0, RunChildJob},
    {L"-elevated", 3, 0, [] { return 1; }},
    {L"-firewall", 0, 0,
     [] { return Code(RunFirewallCommand(ArgumentOr(2, L""), ArgumentOr(3, L""), ArgumentOr(4, L""))); }},
    {L"-extfind", 0, 0, RunExtensionFinder},
    {L"-extsuite", 0, 0,
     [] {
       OpenSuiteLauncher(nullptr, ArgumentOr(2, L""));
       return 0;
     }},
    // extensions, program, verbs, icon
    {L"-addfiletyperunspecial", 6, 0,
     [] {
       AddShellVerbs(Argument(4), Argument(2), Argument(3), _wtoi(Argument(5)));
       return 0;
     }},
    // extensions, program, verbs to remove, verbs to add, icon
    {L"-addremfiletyperunspecial", 6, 0,
     [] {
       RemoveShellVerbs(Argument(4), Argument(2));
       AddShellVerbs(Argument(5), Argument(2), Argument(3), _wtoi(ArgumentOr(6, L"0")));
       return 0;
     }},
    // add list, remove list, descriptions, program, icon
    {L"-addremfiletyperun", 6, 0,
     [] {
       RegisterFileTypesElevated(Argument(2), Argument(3), Argument(4), Argument(5), _wtoi(ArgumentOr(6, L"0")));
       return 0;
     }},
    // extensions, verbs
    {L"-remfiletyperunspecial", 4, 0,
     [] {
       RemoveShellVerbs(Argument(3), Argument(2));
       return 0;
     }},
    {L"-installrelated", 0, 15, InstallRelated},
    {L"-suite", 0, 0, RunSuiteLauncherSwitch},
    {L"-crashtest", 3, 0, [] { return RunCrashTest(Argument(2)) ? kGoOn : 1; }},
};

void DeleteInstallerValues() {
  for (const wchar_t* name :
       {L"VersionCheckAfterCrash", L"LastCrashCheck", L"OSCheck", L"OSCheckWinRelease", L"NewerVersion"})
    DeleteSetting(L"Settings", name);
}

void MakeProcessDpiAware() {
  typedef BOOL(WINAPI * SetAware)();
  HMODULE user = GetModuleHandleW(L"user32.dll");
  SetAware set = user ? reinterpret_cast<SetAware>(reinterpret_cast<void*>(GetProcAddress(user, "SetProcessDPIAware")))
                      : nullptr;
  if (set) set();
}

}  // namespace

// The crash reporter quotes the phase and the last command.
int GetApplicationState() { return GetCrashPhase(); }
void SetApplicationState(int state) { SetCrashPhase(state); }
int GetLastCommand() { return GetCrashLastCommand(); }
void SetLastCommand(int id) { SetCrashLastCommand(id); }
HINSTANCE ProgramInstance() { return programInstance ? programInstance : GetModuleHandleW(nullptr); }
void SetProgramInstance(HINSTANCE instance) { programInstance = instance; }

bool TakeStartupMutex(DWORD ms) { return WaitNamedMutex(&StartupMutex(), ms); }
void ReleaseStartupMutex() { ReleaseNamedMutex(&StartupMutex()); }

bool RunStartupSwitch(int* exitCode) {
  const wchar_t* first = Argument(1);
  if (ArgumentCount() < 2 || !first || first[0] != L'-') return false;
  for (const StartupSwitch& s : kSwitches) {
    const bool same = s.prefix ? wcsncmp(first, s.name, s.prefix) == 0 : wcscmp(first, s.name) == 0;
    if (!same || ArgumentCount() < s.needs) continue;
    const int code = s.run();
    if (code == kGoOn) return false;
    *exitCode = code;
    return true;
  }
  return false;
}

int ProgramMain(HINSTANCE instance) {
  ULONG guarantee = 64 * 1024;
  SetThreadStackGuarantee(&guarantee);
  SetProgramInstance(instance);
  InstallCrashReporting();
  if (!InitArguments()) return 1;
  RememberStartFolder();
  if (IsRunningUnderWine()) {
    wchar_t folder[MAX_PATH];
    wcsncpy(folder, Argument(0), MAX_PATH - 1);
    folder[MAX_PATH - 1] = 0;
    wchar_t* slash = wcsrchr(folder, L'\\');
    if (slash) {
      *slash = 0;
      SetCurrentDirectoryW(folder);
    }
  }
  // Switches count only as the first argument: a file or address the shell
  // puts into a command line (which a crafted name may split with quotes)
  // never stands there, so it can never start a job.
  if (ArgumentCount() >= 2 && wcscmp(Argument(1), L"-bgproc") == 0) {
    // A render without any window; nothing stops it but its own end.
    RemoveArgument(1);
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    LNeverCancel never;
    const LResult result = RunBackgroundRender(never, Arguments(), ArgumentCount());
    if (SUCCEEDED(com)) CoUninitialize();
    return result == L_DONE ? 0 : 1;
  }
  const bool installer = HasArgument(L"-installer");
  if (installer) DeleteInstallerValues();
  int code = 0;
  if (RunStartupSwitch(&code)) return code;
  MakeProcessDpiAware();
  if (!installer && !IsQuietMode() && !RunStartupUpdateCheck()) return 0;

  if (ArgumentCount() >= 2) {
    const bool quiet = ArgumentCount() >= 3 && HasArgument(L"-quiet");
    if (wcscmp(Argument(1), L"-uninstall") == 0) {
      CloseRunningInstances();
      return RunUninstallFirstStage(quiet);
    }
    if (wcscmp(Argument(1), L"-uninstall2") == 0) {
      InstallAppInstallerHooks();
      return RunUninstallSecondStage(quiet);
    }
    if (wcscmp(Argument(1), L"-bootstrap") == 0) {
      CloseRunningInstances();
      InstallAppInstallerHooks();
      return InstallerMain(true);
    }
    if (wcscmp(Argument(1), L"-installer") == 0) {
      CloseRunningInstances();
      LoadWinRtFunctions();
      InstallAppInstallerHooks();
      return InstallerMain(false);
    }
  }

  // A copy that is still starting holds the mutex until its main window has
  // taken its command line; then its instance window can be found.
  const bool held = TakeStartupMutex(20000);
  HWND running = FindInstanceWindow();
  if (running) {
    HandOffCommandLine(running, Arguments(), ArgumentCount());
    ReleaseStartupMutex();
    return 0;
  }
  if (!held) {
    // Another copy has been starting for 20 s and shows no window yet: a
    // second editor now would run beside it.
    LogText(L"Another copy of Kestrova is still starting; this start ends");
    ShowInfoMessage(nullptr, L"Kestrova is still starting. Please wait for its window.", L"Kestrova");
    return 1;
  }
  const int result = RunApplication();
  ReleaseStartupMutex();
  return result;
}

int RunApplication() {
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  LoadWinRtFunctions();
  INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_WIN95_CLASSES | ICC_STANDARD_CLASSES};
  InitCommonControlsEx(&controls);
  // The splash shows while the main window is made and goes by itself
  // (its timer, a click, another program activated) or with the run.
  std::unique_ptr<LSplashPanel> splash(new (std::nothrow) LSplashPanel(false));
  if (splash) {
    splash->SetProductText(ProductDisplayName(), ProductVersionText());
    splash->Show();
  }
  bool ratingPrompt = false;
  // A survey that asked to be repeated comes at the main window's close.
  SetLikeSurveyRunner(RunLikeSurvey);
  SetOptionalProgramsOfferRunner(RunOptionalExtras);
  {
    std::unique_ptr<ANMainWindow> mainWindow(new (std::nothrow) ANMainWindow());
    if (mainWindow) {
      SetCurrentMainWindow(mainWindow.get());
      RegisterToastClassObject();
      if (!RunMainWindow(mainWindow.get())) LogText(L"The main window could not be created");
      ratingPrompt = mainWindow->RatingPromptWanted();
      SetCurrentMainWindow(nullptr);
    }
  }
  splash.reset();
  if (ratingPrompt) ShowRatingPrompt();
  ClearUserToasts();
  RevokeToastClassObject();
  CoUninitialize();
  return 0;
}
