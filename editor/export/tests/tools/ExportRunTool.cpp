// Runs real exports of a small composition for the checks: a red box on
// blue, 2,000 ms at 10 frames per second, 4:3, with a tone as its sound.
// Each export goes the program's way: a preset read from the computer
// catalogue (written here first), ApplyExportType, the composition's
// sources, and RunExport in the export task's progress window. One line per
// export:
//   export NAME RESULT PATH ERROR
//
//   export_run_tool.exe FOLDER TONE.WAV
#include <windows.h>

#include <objidl.h>
#include <gdiplus.h>

#include <cstdio>
#include <cwchar>

#include "effects/ANEffectsServices.h"
#include "export/ANExportPresets.h"
#include "export/ANExportRun.h"
#include "export/ANExportSettings.h"
#include "gen/LPath.h"
#include "gen/LTextFormat.h"
#include "media/LImageSequenceSink.h"
#include "model/ANProject.h"
#include "product/LProductServices.h"
#include "render/ANRenderServices.h"
#include "KExportTestComposition.h"

namespace {

struct ExportCase {
  const wchar_t* name;
  int32_t type;
  int32_t format;  // the preset's output format
  const wchar_t* target;
  int32_t imageFormat;
};

void Run(ANProject& project, ANComposition* composition, const wchar_t* folder, const ExportCase& c) {
  ANExportSettings settings;
  settings.type = c.type;
  wchar_t target[260];
  JoinPath(target, folder, c.target);
  wcscpy(settings.computerPath, target);
  wcscpy(settings.imageSequencePath, target);
  settings.imageFormat = c.imageFormat;
  settings.imageWidth = 320;
  settings.imageHeight = 240;
  settings.writeSoundWav = true;

  LVideoOutputSettings preset(c.format, L_VIDEO_OUTPUT_SECTION);
  preset.SetDefaults();
  preset.resize = true;
  preset.width = 320;
  preset.height = 240;
  preset.changeFrameRate = true;
  preset.frameRate = 10;
  wchar_t presetName[64];
  FormatStringW(64, presetName, L"Check %s", c.name);
  WritePreset(AN_COMPUTER_PRESETS, presetName, preset);
  wcscpy(settings.computerPreset, presetName);
  settings.output = preset;

  ANExportTaskContext task;
  task.settings = &settings;
  task.output = &settings.output;
  task.videoFormat.frameFormat = composition->format.frameFormat;
  task.videoFormat.frameRate = composition->format.frameRate;
  ApplyExportType(&settings.output, &settings, &task.videoFormat);
  if (c.type == AN_EXPORT_IMAGE_SEQUENCE) task.videoFormat.frameRate = composition->format.frameRate;
  LResult result = L_FAILED;
  if (PrepareCompositionSources(&task, &project, composition, 1)) result = RunExportTask(nullptr, &task);
  wprintf(L"export %ls %d %ls %ls\n", c.name, int(result), task.outputPath, task.errorText[0] ? task.errorText : L"-");
  fflush(stdout);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 3) return 2;
  InstallProductServices();
  InstallRenderServices();
  InstallEffectsServices();
  Gdiplus::GdiplusStartupInput input;
  ULONG_PTR token = 0;
  Gdiplus::GdiplusStartup(&token, &input, nullptr);
  {
    ANProject project;
    ANComposition* composition = ktest::BuildExportTestComposition(project, argv[2]);
    const ExportCase cases[] = {
        {L"mp4", AN_EXPORT_VIDEO_FILE, L_OUTPUT_MP4, L"clip.mp4", 0},
        {L"mkv", AN_EXPORT_VIDEO_FILE, L_OUTPUT_MKV, L"clip.mkv", 0},
        {L"avi", AN_EXPORT_VIDEO_FILE, L_OUTPUT_AVI, L"clip.avi", 0},
        {L"gif", AN_EXPORT_VIDEO_FILE, L_OUTPUT_GIF, L"clip.gif", 0},
        {L"png", AN_EXPORT_IMAGE_SEQUENCE, L_OUTPUT_MP4, L"frames", L_IMAGE_SEQUENCE_PNG},
        {L"jpg", AN_EXPORT_IMAGE_SEQUENCE, L_OUTPUT_MP4, L"photos", L_IMAGE_SEQUENCE_JPEG},
    };
    for (const ExportCase& c : cases) Run(project, composition, argv[1], c);
  }
  Gdiplus::GdiplusShutdown(token);
  return 0;
}
