// The disc export as the Save Video command runs it, for the check that
// drives it as a user: a composition built in code (2,000 ms, 10 frames per
// second, a red box on blue), the export wizard of a disc type with its
// "Choose Disc Settings" page, then the disc flow of the type on the
// composition's sources. The stored image path puts the save folder at
// FOLDER; the burner stays "Image File" unless the run has a recorder.
// While the wizard is up it prints, when the page is shown and has the
// keyboard, the screen centre of its menu check box, of the data disc's
// preset list where they are shown and of the name field, then
// "wizard-page":
//   control-ID X Y
//   wizard-page
// and once closed:
//   wizard 0|1
//   settings TYPE DRIVE NTSC WIDE NAME
//   disc RESULT IMAGE ERROR
//   recorder DISC-STATUS WRITES READS CLOSES   (with a recorder)
//
//   disc_wizard_run.exe FOLDER TYPE [BDMV-TEMPLATE | MENU-TEMPLATE]
//                       [--recorder PROFILE MEDIUM]
// (a DVD movie with a menu template number is a user who asked for menus
// of that template before; with --recorder the machine's one optical drive
// is the simulated recorder holding a blank disc of the MMC profile, its
// medium kept in the file MEDIUM, which the user may choose as the burner,
// and the recorder settings ask for two copies)
#include <windows.h>

#include <objidl.h>
#include <gdiplus.h>

#include <cstdio>
#include <cwchar>
#include <memory>
#include <string>

#include "KExportTestComposition.h"
#include "KMmcRecorder.h"
#include "export/ANDiscExport.h"
#include "export/ANExportPresets.h"
#include "export/ANExportRun.h"
#include "export/ANExportSettings.h"
#include "export/wizard/ANExportWizard.h"
#include "export/wizard/ANExportWizardPages.h"
#include "gen/LPath.h"
#include "gen/LSettings.h"
#include "media/LDiscDrive.h"
#include "model/ANProject.h"

namespace {

DWORD g_wizardThread = 0;
volatile LONG g_wizardOpen = 0;

HWND ShownPage(HWND window) {
  for (HWND child = FindWindowExW(window, nullptr, L"#32770", nullptr); child;
       child = FindWindowExW(window, child, L"#32770", nullptr))
    if (IsWindowVisible(child)) return child;
  return nullptr;
}

struct FoundControl {
  int id;
  HWND window;
};

BOOL CALLBACK FindShownControl(HWND child, LPARAM data) {
  FoundControl* found = reinterpret_cast<FoundControl*>(data);
  if (GetDlgCtrlID(child) != found->id || !IsWindowVisible(child)) return TRUE;
  found->window = child;
  return FALSE;
}

HWND ShownControl(HWND page, int id) {
  FoundControl found = {id, nullptr};
  EnumChildWindows(page, &FindShownControl, LPARAM(&found));
  return found.window;
}

// "control-ID X Y": the screen centre of a shown control of the page.
void PrintControl(HWND page, int id) {
  const HWND control = ShownControl(page, id);
  RECT r;
  if (!control || !GetWindowRect(control, &r)) return;
  // A check box is met at its box, a list or a field at its middle.
  const int x = id == AN_DISC_MENU ? r.left + 6 : (r.left + r.right) / 2;
  wprintf(L"control-%d %d %d\n", id, x, int(r.top + r.bottom) / 2);
}

// What a user sees of the menu check box ("state-11326 1" when ticked), of
// the preset list ("state-11010 DROPPED TEXT") and whether the name field
// has the keyboard ("state-11305 1"), printed when it changes,
// so that the keys after a click wait for the click's effect.
// The controls belong to the wizard's thread, which may be about to wait
// for this one: it is asked with a time limit.
DWORD_PTR Ask(HWND control, UINT message, WPARAM wParam = 0, LPARAM lParam = 0) {
  DWORD_PTR answer = 0;
  if (!SendMessageTimeoutW(control, message, wParam, lParam, SMTO_ABORTIFHUNG, 1000, &answer)) return 0;
  return answer;
}

void PrintChangedState(HWND page, std::wstring* last) {
  std::wstring now;
  if (const HWND box = ShownControl(page, AN_DISC_MENU))
    now += L"state-" + std::to_wstring(AN_DISC_MENU) + L" " +
           std::to_wstring(Ask(box, BM_GETCHECK) == BST_CHECKED ? 1 : 0) + L"\n";
  if (const HWND list = ShownControl(page, AN_ENC_PRESET)) {
    wchar_t text[260] = {};
    Ask(list, WM_GETTEXT, 260, LPARAM(text));
    now += L"state-" + std::to_wstring(AN_ENC_PRESET) + L" " + std::to_wstring(Ask(list, CB_GETDROPPEDSTATE) ? 1 : 0) +
           L" " + text + L"\n";
  }
  // Whether the name field has the keyboard ("state-11305 1").
  GUITHREADINFO info = {};
  info.cbSize = sizeof(info);
  const bool nameFocus = GetGUIThreadInfo(g_wizardThread, &info) && info.hwndFocus == GetDlgItem(page, AN_DISC_NAME);
  now += L"state-" + std::to_wstring(AN_DISC_NAME) + L" " + std::to_wstring(nameFocus ? 1 : 0) + L"\n";
  if (now == *last) return;
  // Only the lines that changed.
  size_t from = 0;
  while (from < now.size()) {
    const size_t end = now.find(L'\n', from);
    const std::wstring line = now.substr(from, end - from + 1);
    if (last->find(line) == std::wstring::npos) wprintf(L"%ls", line.c_str());
    from = end + 1;
  }
  fflush(stdout);
  *last = now;
}

// Prints the controls and "wizard-page" once the disc page is shown with the
// keyboard focus in its name field.
DWORD WINAPI WatchPages(void*) {
  HWND seen = nullptr;
  std::wstring states;
  while (InterlockedCompareExchange(&g_wizardOpen, 0, 0)) {
    const HWND active = GetForegroundWindow();
    const HWND page = active && IsWindowVisible(active) &&
                              GetWindowThreadProcessId(active, nullptr) == g_wizardThread
                          ? ShownPage(active)
                          : nullptr;
    GUITHREADINFO info = {};
    info.cbSize = sizeof(info);
    if (page && page != seen && GetGUIThreadInfo(g_wizardThread, &info) &&
        info.hwndFocus == GetDlgItem(page, 11305)) {
      seen = page;
      PrintControl(page, AN_DISC_MENU);
      PrintControl(page, AN_ENC_PRESET);
      PrintControl(page, AN_DISC_NAME);
      wprintf(L"wizard-page\n");
      fflush(stdout);
    }
    if (seen && IsWindow(seen)) PrintChangedState(seen, &states);
    Sleep(10);
  }
  return 0;
}

// HKEY_CURRENT_USER of this run mapped onto a fresh key of its own, removed
// at the end.
class RunOwnHive {
 public:
  RunOwnHive() {
    RegDeleteTreeW(HKEY_CURRENT_USER, kPath);
    if (RegCreateKeyExW(HKEY_CURRENT_USER, kPath, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key_, nullptr) !=
        ERROR_SUCCESS)
      key_ = nullptr;
    active_ = key_ && RegOverridePredefKey(HKEY_CURRENT_USER, key_) == ERROR_SUCCESS;
  }
  ~RunOwnHive() {
    if (active_) RegOverridePredefKey(HKEY_CURRENT_USER, nullptr);
    if (key_) RegCloseKey(key_);
    RegDeleteTreeW(HKEY_CURRENT_USER, kPath);
    RegDeleteKeyW(HKEY_CURRENT_USER, kPath);
  }
  bool IsActive() const { return active_; }

 private:
  static constexpr const wchar_t* kPath = L"Software\\Qorvel Software\\Kestrova\\DiscWizardRun";
  HKEY key_ = nullptr;
  bool active_ = false;
};

class DiscRunCaller : public ANExportWizardCaller {
 public:
  bool CompositionSize(int* width, int* height) override {
    *width = 320;
    *height = 240;
    return true;
  }
};

}  // namespace

int wmain(int argc, wchar_t** argv) {
  // The recorder's three arguments come last.
  const wchar_t* recorderProfile = nullptr;
  const wchar_t* recorderMedium = nullptr;
  if (argc >= 6 && wcscmp(argv[argc - 3], L"--recorder") == 0) {
    recorderProfile = argv[argc - 2];
    recorderMedium = argv[argc - 1];
    argc -= 3;
  }
  if (argc < 3) return 2;
  const ULONG_PTR token = ktest::StartRenderingTool();
  const int type = _wtoi(argv[2]);
  // The export, the recorder settings and the choices of this run stay in a
  // key of its own: other checks of the prefix keep theirs.
  RunOwnHive hive;
  if (!hive.IsActive()) {
    wprintf(L"wizard 0\n");
    return 1;
  }
  DeleteSettingsSection(AN_EXPORT_SECTION);
  WriteSetting(AN_EXPORT_SECTION, AN_EXPORT_DEFAULT_FOLDER, argv[1]);
  wchar_t stored[MAX_PATH];
  swprintf(stored, MAX_PATH, L"%ls\\before.iso", argv[1]);
  WriteSetting(AN_EXPORT_SECTION, L"Disc_ImagePath", stored);
  // A data disc holds an MP4 file.
  WriteSettingInt(L_VIDEO_OUTPUT_SECTION, L"SelectedType", L_OUTPUT_MP4);
  // The catalogues the main window writes at every start.
  WriteAllPresetCatalogues();
  if (type == AN_EXPORT_DVD_MOVIE && argc > 3) {
    WriteSetting(L_VIDEO_OUTPUT_SECTION, L"VOB_Menu", L"1");
    WriteSettingInt(L"Settings", L"DVDMenuTemplate", _wtoi(argv[3]));
  }
  // A blank disc of 100,000 sectors (195 MB) in the machine's one recorder;
  // the burn closes it and reads it back.
  std::unique_ptr<ktest::MmcRecorder> recorder;
  if (recorderProfile) {
    recorder = std::make_unique<ktest::MmcRecorder>(recorderMedium, uint16_t(wcstoul(recorderProfile, nullptr, 0)),
                                                    100000);
    SetDiscDeviceApi(recorder.get());
    WriteSettingBool(L"CDRecorder", L"VerifyBurn", true);
    // The user asked for two copies of each movie disc.
    WriteSettingInt(L"CDRecorder", L"Copies", 2);
  }
  {
    ANProject project;
    ANComposition* composition = ktest::BuildExportTestComposition(project);
    ANExportSettings settings;
    settings.output.SetFormat(L_OUTPUT_MP4, L_VIDEO_OUTPUT_SECTION);
    ReadPreset(AN_COMPUTER_PRESETS, L"Default", &settings.output);
    DiscRunCaller preview, playback;
    ANExportWizardResult result;
    g_wizardThread = GetCurrentThreadId();
    g_wizardOpen = 1;
    HANDLE watch = CreateThread(nullptr, 0, &WatchPages, nullptr, 0, nullptr);
    const bool finished = RunExportWizard(nullptr, &preview, &playback, &result, &settings, type, 2000);
    InterlockedExchange(&g_wizardOpen, 0);
    if (watch) {
      WaitForSingleObject(watch, INFINITE);
      CloseHandle(watch);
    }
    wprintf(L"wizard %d\n", finished ? 1 : 0);
    fflush(stdout);
    if (finished) {
      wprintf(L"settings %d %d %d %d %ls\n", settings.type, int(settings.discDriveId), settings.dvdNtsc ? 1 : 0,
              settings.dvdWideScreen ? 1 : 0, settings.discName);
      fflush(stdout);
      ANExportTaskContext task;
      task.settings = &settings;
      task.output = &settings.output;
      task.videoFormat.frameFormat = composition->format.frameFormat;
      task.videoFormat.frameRate = composition->format.frameRate;
      ApplyExportType(&settings.output, &settings, &task.videoFormat);
      LResult done = L_FAILED;
      if (PrepareCompositionSources(&task, &project, composition, 1)) {
        task.endTimeMs = composition->duration;
        ANDiscExportJob disc;
        disc.task = &task;
        wcscpy(disc.titleName, L"Walk");
        disc.chapters.frameRate = task.videoFormat.frameRate;
        // The movie has a chapter at its start and one a second in.
        disc.chapters.AddChapter(0);
        disc.chapters.AddChapter(1000);
        if (settings.type == AN_EXPORT_BLURAY_MOVIE && argc > 3) {
          const wchar_t* none = L"";
          SelectDiscAuthoring(L_DISC_KIND_BLURAY, &disc.holder, none, settings.discName, settings.output.section);
          wcscpy(disc.holder.bluray->templateFolder, argv[3]);
        }
        if (IsMovieDiscType(settings.type)) {
          // The work folder is made by the flow; the pre-made holder takes it.
          if (disc.holder.bluray && CreateUniqueTempFolder(disc.workFolder))
            wcscpy(disc.holder.bluray->workFolder, disc.workFolder);
          done = RunDiscBurn(&disc, nullptr);
        } else {
          done = RunDataDiscBurn(&disc, nullptr);
        }
      }
      wprintf(L"disc %d %ls %ls\n", int(done), settings.discImagePath, task.errorText[0] ? task.errorText : L"-");
      fflush(stdout);
      if (recorder) {
        wchar_t closes[64] = L"";
        for (uint8_t f : recorder->closeFunctions)
          swprintf(closes + wcslen(closes), 64 - wcslen(closes), L"%ls%d", closes[0] ? L"," : L"", int(f));
        wprintf(L"recorder %d %d %d %ls\n", int(recorder->discStatus),
                recorder->CountCommands(0x2A) + recorder->CountCommands(0xAA), recorder->CountCommands(0x28),
                closes[0] ? closes : L"-");
        fflush(stdout);
      }
    }
  }
  SetDiscDeviceApi(nullptr);
  Gdiplus::GdiplusShutdown(token);
  return 0;
}
