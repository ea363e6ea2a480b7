// Runs real exports of a small composition for the checks: a red box on
// blue, 2,000 ms at 10 frames per second, 4:3, with a tone as its sound.
// Each export goes the program's way: a preset read from the computer
// catalogue (written here first), ApplyExportType, the composition's
// sources, and RunExport in the export task's progress window. One line per
// export:
//   export NAME RESULT PATH ERROR
//
//   export_run_tool.exe FOLDER TONE.WAV
//
// "presets" exports a 400 ms composition (30 frames per second) through
// every preset of the computer and portable lists as the export wizard
// leaves it (the catalogues written as at the program's start, the page's
// settings read from the preset, the preset's key stored), one line each:
//   preset KEY RESULT PATH WIDTH HEIGHT RATE FIXED ERROR
// (the size and rate the preset asks for, FIXED 1 for a constant rate).
//
//   export_run_tool.exe presets FOLDER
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
#include "media/LFfmpegLibrary.h"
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

// The preset's export, the wizard's way: the page reads the preset into the
// output settings and stores its key; ApplyExportType reads it again.
void RunPreset(ANProject& project, ANComposition* composition, const wchar_t* folder, int32_t type,
               const wchar_t* key, int index) {
  ANExportSettings settings;
  settings.type = type;
  const wchar_t* catalogue = type == AN_EXPORT_PORTABLE ? AN_PORTABLE_PRESETS : AN_COMPUTER_PRESETS;
  LVideoOutputSettings preset(L_OUTPUT_NONE, L_VIDEO_OUTPUT_SECTION);
  if (!ReadPreset(catalogue, key, &preset)) {
    wprintf(L"preset %ls 2 - 0 0 0 0 not-in-the-catalogue\n", key);
    return;
  }
  settings.output = preset;
  wcscpy(type == AN_EXPORT_PORTABLE ? settings.portablePreset : settings.computerPreset, key);
  wchar_t name[64];
  FormatStringW(64, name, L"preset%02d%s", index, preset.GetExtension());
  wchar_t target[260];
  JoinPath(target, folder, name);
  wcscpy(type == AN_EXPORT_PORTABLE ? settings.portablePath : settings.computerPath, target);
  int32_t width = preset.width, height = preset.height;
  if (preset.formatId == L_OUTPUT_3GP && preset.gp3VideoCodec == L_CODEC_H263) {
    width = preset.gp3Width;
    height = preset.gp3Height;
  }

  ANExportTaskContext task;
  task.settings = &settings;
  task.output = &settings.output;
  task.videoFormat.frameFormat = composition->format.frameFormat;
  task.videoFormat.frameRate = composition->format.frameRate;
  ApplyExportType(&settings.output, &settings, &task.videoFormat);
  LResult result = L_FAILED;
  LNeverCancel never;
  if (PrepareCompositionSources(&task, &project, composition, 1)) {
    task.endTimeMs = composition->duration;
    RunExport(&result, &never, &task);
  }
  wprintf(L"preset %ls\t%d %ls %d %d %.6f %d %ls\n", key, int(result), task.outputPath, width, height,
          preset.frameRate, preset.forceFixedFrameRate ? 1 : 0, task.errorText[0] ? task.errorText : L"-");
  fflush(stdout);
}

int RunPresets(const wchar_t* folder) {
  if (!WriteAllPresetCatalogues()) return 1;
  ANProject project;
  ANComposition* composition = new ANComposition(L"Main", 400, 16, 9, 30);
  composition->format.frameFormat.Init(L_PIXEL_FORMAT_BGRA32, 320, 180);
  composition->format.frameRate = 30;
  composition->backgroundKind = 0;
  composition->backgroundColor = ANColor{0.1, 0.2, 0.9};
  project.AppendItem(composition);
  project.SetActiveComposition(composition);
  ANObjectRectangle* box = new ANObjectRectangle(L"Box", ANPoint{0, 0});
  box->SetSize(0.4, 0.4);
  box->duration = 400;
  composition->AppendObject(box);
  int index = 0;
  const struct {
    int32_t type;
    const ANPresetListEntry* list;
  } lists[] = {{AN_EXPORT_VIDEO_FILE, kComputerPresetList}, {AN_EXPORT_PORTABLE, kPortablePresetList}};
  for (const auto& l : lists) {
    ANPresetListItem items[64];
    const ANPresetListEntry* groups[] = {l.list};
    const int count = LayoutPresetList(groups, 1, items, 64);
    for (int i = 0; i < count; ++i) {
      // "Custom" is the user's own, written only when the page saves it.
      if (wcscmp(items[i].key, L"Custom") == 0) continue;
      RunPreset(project, composition, folder, l.type, items[i].key, ++index);
    }
  }
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 3) return 2;
  if (wcscmp(argv[1], L"presets") == 0) {
    const ULONG_PTR gdiplusToken = ktest::StartRenderingTool();
    const int answer = RunPresets(argv[2]);
    Gdiplus::GdiplusShutdown(gdiplusToken);
    return answer;
  }
  const ULONG_PTR token = ktest::StartRenderingTool();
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
