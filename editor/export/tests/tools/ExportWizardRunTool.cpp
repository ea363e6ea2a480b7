// The whole export as the Save Video command runs it, for the check that
// drives it as a user: a composition built in code (2,000 ms, 10 frames per
// second, 4:3, a red box on blue), the stored output format, the export
// wizard of the asked type with its pages and the encoder settings page,
// then ApplyExportType, the composition's sources and RunExport in the
// export task's progress window. While the wizard is up it prints
// "wizard-page" whenever it shows a page, is active and has the keyboard focus in it (the
// check presses the page's keys then); once the wizard is closed:
//   wizard 0|1
//   page WIDTH HEIGHT RATE FIXED   (what the encoder settings page stored)
//   progress PERCENT               (each new position of the export's bar)
//   export RESULT FORMAT PATH ERROR
//
//   export_wizard_run.exe FOLDER TYPE FORMAT [PRESET]
// (a PRESET of the stored FORMAT is the user's stored choice too)
#include <windows.h>

#include <commctrl.h>
#include <objidl.h>
#include <gdiplus.h>

#include <cstdio>
#include <cwchar>
#include <cwctype>

#include "effects/ANEffectsServices.h"
#include "ui/window/LProgressDialog.h"
#include "export/ANExportPresets.h"
#include "export/ANExportRun.h"
#include "export/ANExportSettings.h"
#include "export/wizard/ANExportWizard.h"
#include "gen/LSettings.h"
#include "model/ANProject.h"
#include "product/LProductServices.h"
#include "render/ANRenderServices.h"
#include "KExportTestComposition.h"
#include "KWizardProgress.h"

namespace {

DWORD g_wizardThread = 0;
volatile LONG g_wizardOpen = 0;

// The visible top-level window of the wizard's thread that is active, or
// null.
HWND ActiveWizardWindow() {
  const HWND active = GetForegroundWindow();
  if (!active || !IsWindowVisible(active) || GetWindowThreadProcessId(active, nullptr) != g_wizardThread)
    return nullptr;
  return active;
}

// The page the window shows: its visible dialog child, or null.
HWND ShownPage(HWND window) {
  HWND found = nullptr;
  for (HWND child = FindWindowExW(window, nullptr, L"#32770", nullptr); child && !found;
       child = FindWindowExW(window, child, L"#32770", nullptr)) {
    if (IsWindowVisible(child)) found = child;
  }
  return found;
}

bool FocusInside(HWND window) {
  GUITHREADINFO info = {};
  info.cbSize = sizeof(info);
  return GetGUIThreadInfo(g_wizardThread, &info) && info.hwndFocus &&
         (info.hwndFocus == window || IsChild(window, info.hwndFocus));
}

// Polls the wizard for the lines the check waits for, while it is open.
DWORD WINAPI WatchPages(void*) {
  HWND seen = nullptr;
  while (InterlockedCompareExchange(&g_wizardOpen, 0, 0)) {
    const HWND window = ActiveWizardWindow();
    const HWND page = window ? ShownPage(window) : nullptr;
    if (page && page != seen && FocusInside(window)) {
      seen = page;
      wprintf(L"wizard-page\n");
      fflush(stdout);
    }
    Sleep(10);
  }
  return 0;
}

volatile LONG g_exporting = 0;

// Prints the bar's position whenever it moves while the export runs: the
// check waits as long as the export goes on, however slowly.
DWORD WINAPI WatchProgress(void*) {
  LRESULT shown = -1;
  while (InterlockedCompareExchange(&g_exporting, 0, 0)) {
    ktest::ReportProgressMove(g_wizardThread, &shown);
    Sleep(50);
  }
  return 0;
}

class ANWizardRunCaller : public ANExportWizardCaller {
 public:
  bool CompositionSize(int* width, int* height) override {
    *width = 320;
    *height = 240;
    return true;
  }
};

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 4) return 2;
  const ULONG_PTR token = ktest::StartRenderingTool();
  const int type = _wtoi(argv[2]);
  // A user whose exports go to the folder and who has none stored yet.
  DeleteSettingsSection(AN_EXPORT_SECTION);
  WriteSetting(AN_EXPORT_SECTION, AN_EXPORT_DEFAULT_FOLDER, argv[1]);
  WriteSettingInt(L_VIDEO_OUTPUT_SECTION, L"SelectedType", _wtoi(argv[3]));
  WriteComputerPresets(AN_COMPUTER_PRESETS);
  WritePortablePresets();
  {
    ANProject project;
    ANComposition* composition = ktest::BuildExportTestComposition(project);
    ANExportSettings settings;
    settings.output.SetFormat(ReadSettingInt(L_VIDEO_OUTPUT_SECTION, L"SelectedType", L_OUTPUT_MP4),
                              L_VIDEO_OUTPUT_SECTION);
    if (argc > 4) {
      // A user who chose the preset before has its settings stored with it
      // (a preset of another format leaves the stored settings, as "Custom").
      wcscpy(settings.computerPreset, argv[4]);
      LVideoOutputSettings chosen = settings.output;
      if (ReadPreset(AN_COMPUTER_PRESETS, argv[4], &chosen) && chosen.formatId == settings.output.formatId) {
        wcscpy(chosen.section, settings.output.section);
        settings.output = chosen;
      }
    }
    settings.FillDefaultPaths(L"Walk");
    ANWizardRunCaller preview, playback;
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
      wprintf(L"page %d %d %.6f %d\n", settings.output.width, settings.output.height, settings.output.frameRate,
              settings.output.forceFixedFrameRate ? 1 : 0);
      WriteSettingInt(L_VIDEO_OUTPUT_SECTION, L"SelectedType", settings.output.formatId);
      settings.output.SaveCurrent();
      settings.Save();
      ANExportTaskContext task;
      task.settings = &settings;
      task.output = &settings.output;
      task.videoFormat.frameFormat = composition->format.frameFormat;
      task.videoFormat.frameRate = composition->format.frameRate;
      ApplyExportType(&settings.output, &settings, &task.videoFormat);
      if (settings.type == AN_EXPORT_IMAGE_SEQUENCE) task.videoFormat.frameRate = composition->format.frameRate;
      LResult exported = L_FAILED;
      g_exporting = 1;
      HANDLE progress = CreateThread(nullptr, 0, &WatchProgress, nullptr, 0, nullptr);
      if (PrepareCompositionSources(&task, &project, composition, 1)) exported = RunExportTask(nullptr, &task);
      InterlockedExchange(&g_exporting, 0);
      if (progress) {
        WaitForSingleObject(progress, INFINITE);
        CloseHandle(progress);
      }
      wprintf(L"export %d %d %ls %ls\n", int(exported), settings.output.formatId, task.outputPath,
              task.errorText[0] ? task.errorText : L"-");
      fflush(stdout);
    }
  }
  Gdiplus::GdiplusShutdown(token);
  return 0;
}
