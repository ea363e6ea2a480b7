// The projects check_canvas_text.py edits and reads.
//
//   text_project write OUT.apj
// writes a 16:9 composition at 25 fps on a white background with one text
// object "caption" at (-0.6, 0): the text "go" in black Arial 8, left
// aligned. Prints "ok" once saved, "failed: ..." otherwise.
//
//   text_project read IN.apj
// prints the first text object of the active composition: "name JSON",
// "text JSON" (the static text, non-ASCII as \uXXXX escapes) and "bold MASK"
// (per UTF-16 unit, 1 where its run is bold), then "ok".
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>

#include "gen/LCancelCheck.h"
#include "gen/LRichText.h"
#include "model/ANObjectText.h"
#include "model/ANProject.h"
#include "model/ANProjectFile.h"
#include "model/ANProperty.h"
#include "product/LProductServices.h"

namespace {

std::string Json(const wchar_t* text, int length) {
  std::string out = "\"";
  for (int i = 0; i < length; ++i) {
    const unsigned c = text[i];
    if (c == '"' || c == '\\') {
      out += '\\';
      out += char(c);
    } else if (c >= 32 && c < 127) {
      out += char(c);
    } else {
      char buffer[8];
      snprintf(buffer, sizeof buffer, "\\u%04x", c);
      out += buffer;
    }
  }
  return out + "\"";
}

int Write(const wchar_t* path) {
  ANProject project;
  ANComposition* scene = new ANComposition(L"Scene", 5000, 16, 9, 25);
  scene->backgroundColor = ANColor{1, 1, 1};
  project.AppendItem(scene);
  project.SetActiveComposition(scene);
  auto* text = new ANObjectText(L"caption", ANPoint{-0.6, 0});
  text->font.size = 8;
  text->paragraph.alignment = 0;
  text->GetText()->track.value.text.Assign(L"go");
  text->GetTextColor()->track.value = ANColor{0, 0, 0};
  text->duration = scene->duration;
  scene->AppendObject(text);
  ANProjectFile saver;
  if (!saver.Save(path, &project, nullptr, true)) {
    printf("failed: cannot save: %ls\n", saver.ErrorText());
    return 1;
  }
  printf("ok\n");
  return 0;
}

int Read(const wchar_t* path) {
  ANProject project;
  ANProjectFile file;
  LNeverCancel never;
  if (file.Load(&never, path, &project, nullptr, nullptr) != L_DONE || !project.active) {
    printf("failed: cannot read: %ls\n", file.ErrorText());
    return 1;
  }
  for (ANObject* o = project.active->objects; o; o = o->NextObject()) {
    if (o->type != AN_TYPE_OBJECT_TEXT) continue;
    const LRichText& text = o->GetText()->track.value;
    printf("name %s\n", Json(o->name, int(wcslen(o->name))).c_str());
    printf("text %s\n", Json(text.GetText(), text.GetLength()).c_str());
    std::string mask;
    int32_t bold = static_cast<ANObjectText*>(o)->font.style & 1;
    const LRichTextChange* c = text.GetChanges();
    for (int i = 0; i < text.GetLength(); ++i) {
      for (; c && int(c->position) <= i; c = c->next)
        if (c->kind == LRT_BOLD) bold = c->value;
      mask += bold ? '1' : '0';
    }
    printf("bold %s\nok\n", mask.empty() ? "-" : mask.c_str());
    return 0;
  }
  printf("failed: no text object\n");
  return 1;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  InstallProductServices();
  if (argc == 3 && wcscmp(argv[1], L"write") == 0) return Write(argv[2]);
  if (argc == 3 && wcscmp(argv[1], L"read") == 0) return Read(argv[2]);
  printf("failed: usage\n");
  return 2;
}
