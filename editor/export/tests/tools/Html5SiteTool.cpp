// Writes HTML5 sites through the whole export (WriteHtml5Site) for the
// checks: "media" is a composition whose objects become media files (a
// rotating, masked composition object played at double speed, a sound, two
// overlapping objects with blending modes). It prints the export's result,
// then one line per object of the converted active composition:
//   object TYPE ID FLAGS CACHED-FILE-NAME
// (the file's name in the export's temporary folder, "-" for none).
//
//   html5_export_site.exe media SITE-FOLDER TONE.WAV
//
// "project" writes the site of a project file as the Save HTML5 command
// does (1024 x 576, the "Press to play" intro, video on):
//   html5_export_site.exe project SITE-FOLDER PROJECT.apj
#include <windows.h>

#include <objidl.h>
#include <gdiplus.h>

#include <cstdio>
#include <cwchar>

#include "effects/ANEffectsServices.h"
#include "export/Html5Export.h"
#include "gen/LCancelCheck.h"
#include "gen/LPath.h"
#include "model/ANMask.h"
#include "model/ANProject.h"
#include "model/ANProjectFile.h"
#include "model/ANTransform.h"
#include "product/LProductServices.h"
#include "render/ANRenderServices.h"
#include "KExportTestComposition.h"

namespace {

ANObject* AddRectangle(ANComposition* c, const wchar_t* name, double size, int32_t start, int32_t duration) {
  ANObjectRectangle* r = new ANObjectRectangle(name, ANPoint{0, 0});
  r->SetSize(size, size);
  r->start = start;
  r->duration = duration;
  c->AppendObject(r);
  return r;
}

void BuildMedia(ANProject& project, const wchar_t* tone) {
  ANComposition* inner = new ANComposition(L"Inner", 6000, 16, 9, 10);
  inner->backgroundKind = 0;
  inner->backgroundColor = ANColor{0.1, 0.2, 0.9};
  AddRectangle(inner, L"Red", 0.4, 0, 6000)->GetFillColor()->track.value = ANColor{1, 0, 0};
  project.AppendItem(inner);

  ANComposition* main = new ANComposition(L"Main", 6000, 16, 9, 10);
  project.AppendItem(main);
  project.SetActiveComposition(main);

  ANMediaSound sound(tone, 44100, 1, 44100 * 6);
  ANObject* voice = sound.CreateObject();
  voice->SetName(L"Tone");
  voice->duration = 6000;
  main->AppendObject(voice);

  ANObjectComposition* spinner = new ANObjectComposition(inner);
  spinner->SetName(L"Spinner");
  spinner->duration = 6000;
  spinner->speed = 2.0;
  spinner->GetTransform()->GetRotation()->SetKey(0, 0);
  spinner->GetTransform()->GetRotation()->SetKey(6000, 360);
  ANPropertyNode::AppendChild(ANMask::CreateWithRectangle(L"Mask 1", LRectD{-0.3, -0.2, 0.3, 0.2}),
                              &spinner->GetMasks()->children);
  main->AppendObject(spinner);

  AddRectangle(main, L"Multiply", 0.2, 0, 3000)->blendMode = 1;
  AddRectangle(main, L"Screen", 0.2, 2000, 3000)->blendMode = 2;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const bool fromFile = argc >= 4 && wcscmp(argv[1], L"project") == 0;
  if (argc < 4 || (wcscmp(argv[1], L"media") != 0 && !fromFile)) {
    fwprintf(stderr, L"usage: html5_export_site media SITE-FOLDER TONE.WAV | project SITE-FOLDER PROJECT.apj\n");
    return 2;
  }
  ktest::StartRenderingTool();
  ANProject project;
  if (fromFile) {
    if (!ktest::LoadToolProject(argv[3], &project)) return 1;
  } else {
    BuildMedia(project, argv[3]);
  }

  Html5ExportSettings settings;
  LoadHtml5ExportSettings(&settings, &project, argv[2], project.items, fromFile ? 1024 : 1280, fromFile ? 576 : 720,
                          0);
  settings.saveVideo = true;
  settings.usePressToPlay = true;
  Html5ExportJob job(&settings);
  LNeverCancel never;
  const LResult result = WriteHtml5Site(job, never);
  printf("result %d\n", static_cast<int>(result));
  if (job.compositions.active)
    for (ANObject* o = job.compositions.active->objects; o; o = o->NextObject()) {
      ANMediaItem* item = o->GetMediaItem();
      wchar_t name[260] = L"-";
      if (item && item->type != AN_TYPE_MEDIA_COMPOSITION)
        GetFileNameOfPath(name, static_cast<ANMediaFile*>(item)->path);
      printf("object %d %u %u %ls\n", o->type, o->objectId, job.GetObjectFlags(o->objectId), name);
    }
  for (Html5ReportEntry* e = settings.report; e; e = e->next)
    printf("report %ls: %ls\n", e->objectName, e->details.c_str());
  return result == L_DONE ? 0 : 1;
}
