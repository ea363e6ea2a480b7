// Adds two sketches to a new project through the main window, as the
// Sketch command does once the sketch window has drawn them, then ends:
//   sketch_probe discard        closes without saving
//   sketch_probe save PROJECT   saves the project to PROJECT first
// Prints "folder <run folder>", then "file <path>" for each sketch file and
// "object <name> <selected> <high quality> <scale x> <duration>" for each
// object from the head of the list. The first sketch's pixels: blue x * 4,
// green y * 7, red 200, alpha 255, 40 x 30 pixels; the second is 30 x 40.
// Exit status 0 when both sketches were added.
#include <windows.h>

#include <cstdio>

#include "gen/LFile.h"
#include "image/LImage.h"
#include "mainwindow/ANMainWindow.h"
#include "model/ANObject.h"
#include "model/ANProject.h"

namespace {

bool MakeSketch(LImage* image, int width, int height) {
  if (!image->Allocate(L_PIXEL_FORMAT_BGRA32, width, height)) return false;
  uint8_t* bits = image->GetBits();
  for (int y = 0; y < height; ++y) {
    uint8_t* row = bits + y * image->stride0;
    for (int x = 0; x < width; ++x) {
      row[x * 4 + 0] = uint8_t(x * 4);
      row[x * 4 + 1] = uint8_t(y * 7);
      row[x * 4 + 2] = 200;
      row[x * 4 + 3] = 255;
    }
  }
  return true;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) return 2;
  const bool save = wcscmp(argv[1], L"save") == 0 && argc >= 3;
  bool added = true;
  {
    ANMainWindow window;
    window.NewDefaultComposition();
    const float aspect = float(window.Project()->active->Aspect());
    LImage first, second;
    added = MakeSketch(&first, 40, 30) && MakeSketch(&second, 30, 40) && window.AddSketchImage(first, aspect) &&
            window.AddSketchImage(second, aspect);
    const ANSketchStore* store = window.SketchStore();
    wprintf(L"folder %ls\n", store->Folder());
    for (int32_t i = 0; i < store->Files().count; ++i) wprintf(L"file %ls\n", store->Files().items[i]);
    for (ANObject* o = window.Project()->active->FirstObject(); o; o = o->NextObject())
      wprintf(L"object %ls %d %d %.4f %d\n", o->name, o->isSelected, o->highQuality,
              o->GetTransform()->GetScale()->track.value.x, o->duration);
    if (save) {
      HANDLE file = CreateFileW(argv[2], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
      if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
      if (!window.SaveProject(argv[2])) added = false;
    }
    fflush(stdout);
  }
  return added ? 0 : 1;
}
