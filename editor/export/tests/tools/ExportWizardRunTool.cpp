// The whole export as the Save Video command runs it, for the check that
// drives it as a user: a composition built in code (2,000 ms, 10 frames per
// second, 4:3, a red box on blue), the stored output format, the export
// wizard of the asked type with its pages and the encoder settings page,
// then ApplyExportType, the composition's sources and RunExport in the
// export task's progress window. Prints, once the wizard is closed:
//   wizard 0|1
//   page WIDTH HEIGHT RATE FIXED   (what the encoder settings page stored)
//   export RESULT FORMAT PATH ERROR
//
//   export_wizard_run.exe FOLDER TYPE FORMAT [PRESET]
#include <windows.h>

#include <objidl.h>
#include <gdiplus.h>

#include <cstdio>
#include <cwchar>
#include <cwctype>

#include "effects/ANEffectsServices.h"
#include "export/ANExportPresets.h"
#include "export/ANExportRun.h"
#include "export/ANExportSettings.h"
#include "export/wizard/ANExportWizard.h"
#include "gen/LSettings.h"
#include "model/ANProject.h"
#include "product/LProductServices.h"
#include "render/ANRenderServices.h"
#include "KExportTestComposition.h"

namespace {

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
  InstallProductServices();
  InstallRenderServices();
  InstallEffectsServices();
  Gdiplus::GdiplusStartupInput input;
  ULONG_PTR token = 0;
  Gdiplus::GdiplusStartup(&token, &input, nullptr);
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
    if (argc > 4) wcscpy(settings.computerPreset, argv[4]);
    settings.FillDefaultPaths(L"Walk");
    ANWizardRunCaller preview, playback;
    ANExportWizardResult result;
    const bool finished = RunExportWizard(nullptr, &preview, &playback, &result, &settings, type, 2000);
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
      if (PrepareCompositionSources(&task, &project, composition, 1)) exported = RunExportTask(nullptr, &task);
      wprintf(L"export %d %d %ls %ls\n", int(exported), settings.output.formatId, task.outputPath,
              task.errorText[0] ? task.errorText : L"-");
      fflush(stdout);
    }
  }
  Gdiplus::GdiplusShutdown(token);
  return 0;
}
