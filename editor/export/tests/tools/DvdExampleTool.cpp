// Authors the active composition of a project as the one title of a PAL,
// 16:9 DVD-Video disc folder, for check_dvd_example.py: the composition's
// frames and sound mix as the exporter prepares them, authored by the DVD
// authoring job (encoded through the DVD output and the VOB writer, scanned,
// NAV packs updated, described by VTS_01_0.IFO and VIDEO_TS.IFO).
//
//   dvd_example_tool DISC_FOLDER PROJECT.apj
// Prints "duration MS" (the composition's), "title 1 frames F chapters C
// vobus V sectors S ifo I", the VOBU table a line a record ("vobu 1 sector S
// file F offset O start T end E cell C") and "ok", or "failed: REASON".
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>

#include "KExportTestComposition.h"
#include "export/ANExportRun.h"
#include "gen/LSettingsStore.h"
#include "gen/LString.h"
#include "media/LDvdAuthoring.h"

namespace {

class DvdToolErrors : public LNeverCancel {
 public:
  void ReportError(const wchar_t* text) override { errors += text; }
  std::wstring errors;
};

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 3) {
    printf("failed: usage\n");
    return 2;
  }
  const ULONG_PTR gdiplusToken = ktest::StartRenderingTool();
  ANProject project;
  if (!ktest::LoadToolProject(argv[2], &project)) {
    printf("failed: the project could not be read\n");
    return 1;
  }
  DvdToolErrors check;
  ANComposition* composition = project.active;
  printf("duration %d\n", int(composition->duration));

  // The frames at the square-pixel size of a 16:9 PAL disc, 25 per second.
  ANExportTaskContext task;
  task.videoFormat.frameFormat.Init(L_PIXEL_FORMAT_BGRA32, 1024, 576);
  task.videoFormat.frameRate = 25.0;
  if (!PrepareCompositionSources(&task, &project, composition, 1)) {
    printf("failed: no frames\n");
    return 1;
  }
  LMemorySettingsStore store;
  store.WriteText(L"VideoOutput", L"VOB_PAL", L"1");
  store.WriteText(L"VideoOutput", L"VOB_WideScreen", L"1");
  LDvdAuthoring disc;
  LDvdTitleSet& ts = disc.GetTitleSet(1);
  LDiscClip clip;
  clip.video = task.frameSource;
  clip.audio = task.soundStream;
  clip.durationMs = composition->duration;
  ts.clips.push_back(clip);
  const std::wstring folder = argv[1];
  CreateDirectoryW(folder.c_str(), nullptr);
  CopyStringBoundedW(folder.c_str(), disc.outputFolder, 260);
  disc.mode = 0;  // author only
  if (AuthorDvd(check, disc, &store) != L_DONE) {
    printf("failed: authoring: %ls (%ls)\n", check.errors.c_str(), disc.burnText);
    return 1;
  }
  printf("title %d frames %lld chapters %d vobus %u sectors %llu ifo %u\n", int(ts.number),
         static_cast<long long>(ts.format.frameCount), int(ts.chapterCount), ts.vobus.valid,
         static_cast<unsigned long long>(ts.vobBytes / L_DVD_SECTOR_BYTES), ts.ifoSectors);
  for (uint32_t i = 0; i < ts.vobus.valid; ++i) {
    const LDvdVobuRecord& r = ts.vobus.records[i];
    printf("vobu 1 sector %d file %d offset %lld start %lld end %lld cell %d\n", int(r.sector), int(r.fileNumber),
           static_cast<long long>(r.fileOffset), static_cast<long long>(r.startTime),
           static_cast<long long>(r.endTime), int(r.cellId));
  }
  printf("ok\n");
  Gdiplus::GdiplusShutdown(gdiplusToken);
  return 0;
}
