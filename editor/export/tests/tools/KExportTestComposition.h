// The small composition the export checks write: 320 x 240 at 10 frames per
// second for 2 s, a red box on blue and, when a tone file is given, a sound
// object playing it.
#pragma once

#include "model/ANProject.h"

namespace ktest {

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
