// The small composition the export checks write: 320 x 240 at 10 frames per
// second for 2 s, a red box on blue and, when a tone file is given, a sound
// object playing it.
#pragma once

#include <windows.h>

#include <objidl.h>
#include <gdiplus.h>

#include <cstdio>

#include "effects/ANEffectsServices.h"
#include "gen/LCancelCheck.h"
#include "model/ANProject.h"
#include "model/ANProjectFile.h"
#include "product/LProductServices.h"
#include "render/ANRenderServices.h"

namespace ktest {

// What a tool that renders compositions starts with: the product, render
// and effects services and GDI+ (the token is for GdiplusShutdown).
inline ULONG_PTR StartRenderingTool() {
  InstallProductServices();
  InstallRenderServices();
  InstallEffectsServices();
  Gdiplus::GdiplusStartupInput input;
  ULONG_PTR token = 0;
  Gdiplus::GdiplusStartup(&token, &input, nullptr);
  return token;
}

// Reads a project file with an active composition; false, with the reason
// printed on the error output, when it cannot.
inline bool LoadToolProject(const wchar_t* path, ANProject* project) {
  ANProjectFile file;
  LNeverCancel loading;
  if (file.Load(&loading, path, project, nullptr, nullptr) == L_DONE && project->active) return true;
  fwprintf(stderr, L"the project %ls could not be read: %ls\n", path, file.ErrorText());
  return false;
}

inline ANComposition* BuildExportTestComposition(ANProject& project, const wchar_t* tone = nullptr) {
  ANComposition* main = new ANComposition(L"Main", 2000, 4, 3, 10);
  main->format.frameFormat.Init(L_PIXEL_FORMAT_BGRA32, 320, 240);
  main->format.frameRate = 10;
  main->backgroundKind = 0;
  main->backgroundColor = ANColor{0.1, 0.2, 0.9};
  project.AppendItem(main);
  project.SetActiveComposition(main);
  ANObjectRectangle* box = new ANObjectRectangle(L"Box", ANPoint{0, 0});
  box->SetSize(0.4, 0.4);
  box->duration = 2000;
  box->GetFillColor()->track.value = ANColor{1, 0, 0};
  main->AppendObject(box);
  if (tone) {
    ANMediaSound sound(tone, 44100, 1, 44100 * 2);
    ANObject* voice = sound.CreateObject();
    voice->SetName(L"Tone");
    voice->duration = 2000;
    main->AppendObject(voice);
  }
  return main;
}

}  // namespace ktest
