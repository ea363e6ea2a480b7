// Builds the sample projects the content server offers, through the project
// model, into the server's folder layout:
//   FOLDER/manifest.txt                 "title, file name" lines
//   FOLDER/projects/NAME.apj            the projects
//   FOLDER/thumbnails/NAME.jpg          their previews
//   FOLDER/resources/FILE               the media the projects use
// The "Typewriter Title" sample is a text that the typewriter preset of the
// animated-text tool animates over a picture; "Drifting Ball" has no media.
//
//   make_sample_projects FOLDER
#include <cstdio>
#include <cwchar>
#include <string>

#include "gen/LCancelCheck.h"
#include "gen/LPath.h"
#include "gen/LRichText.h"
#include "image/LImage.h"
#include "image/LImageFile.h"
#include "model/ANKeyText.h"
#include "model/ANObject.h"
#include "model/ANObjectText.h"
#include "model/ANProject.h"
#include "model/ANProjectFile.h"
#include "model/ANProperty.h"
#include "model/ANTransform.h"
#include "panels/ANTextAnimationDialog.h"

namespace {

constexpr int32_t kDurationMs = 3000;

// A picture of colour bands, as a sample's backdrop or preview.
bool WritePicture(const std::wstring& path, int width, int height, uint8_t r, uint8_t g, uint8_t b) {
  LImage image;
  if (!image.Allocate(L_PIXEL_FORMAT_BGRA32, width, height)) return false;
  uint8_t* bits = image.GetBits();
  for (int y = 0; y < height; ++y) {
    uint8_t* row = bits + size_t(y) * image.stride0;
    for (int x = 0; x < width; ++x) {
      const int shade = 128 + 127 * y / height;
      row[4 * x + 0] = uint8_t(b * shade / 255);
      row[4 * x + 1] = uint8_t(g * shade / 255);
      row[4 * x + 2] = uint8_t(r * shade / 255);
      row[4 * x + 3] = 255;
    }
  }
  LImageSaveRequest request;
  InitImageSaveRequest(&request, &image, path.c_str(), nullptr, nullptr);
  LNeverCancel cancel;
  return SaveImageFileWithProgress(request, cancel) == L_DONE;
}

bool Save(ANProject& project, const std::wstring& path) {
  ANProjectFile file;
  if (file.Save(path.c_str(), &project, nullptr, false)) return true;
  fwprintf(stderr, L"cannot save %ls: %ls\n", path.c_str(), file.ErrorText());
  return false;
}

bool MakeTypewriterTitle(const std::wstring& folder) {
  const std::wstring backdrop = folder + L"\\resources\\backdrop.png";
  if (!WritePicture(backdrop, 320, 180, 40, 70, 140)) return false;
  ANProject project;
  ANComposition* comp = new ANComposition(L"Typewriter Title", kDurationMs, 16, 9, 25);
  project.AppendItem(comp);
  project.SetActiveComposition(comp);
  comp->backgroundColor = ANColor{0, 0, 0};

  ANMediaImage* picture = new ANMediaImage(backdrop.c_str(), 320, 180);
  project.AppendItem(picture);
  ANObject* back = picture->CreateObject();
  back->duration = kDurationMs;
  const double scale = 16.0 / 9.0;
  back->GetTransform()->GetScale()->track.value = ANPoint{scale, scale};
  comp->AppendObject(back);

  // The text animates as the typewriter preset makes it: letter after
  // letter over the first two seconds.
  ANObjectText* title = MakeTextAnimationObject(kTextPresetTypewriter, 2000, ANPoint{-0.6, -0.1});
  if (!title) return false;
  title->editing = 0;
  wcscpy(title->font.face, L"DejaVu Sans");
  title->font.size = 20;
  LRichText word;
  RichTextFromUtf8("KESTROVA SAMPLE", &word);
  title->GetText()->track.value.Assign(word);
  title->GetTextColor()->track.value = ANColor{1, 1, 1};
  title->duration = kDurationMs;
  // On top of the backdrop: the front of the list is the top.
  title->next = comp->objects;
  comp->objects = title;
  return Save(project, folder + L"\\projects\\typewriter_title.apj") &&
         WritePicture(folder + L"\\thumbnails\\typewriter_title.jpg", 240, 160, 40, 70, 140);
}

bool MakeDriftingBall(const std::wstring& folder) {
  ANProject project;
  ANComposition* comp = new ANComposition(L"Drifting Ball", kDurationMs, 4, 3, 25);
  project.AppendItem(comp);
  project.SetActiveComposition(comp);
  comp->backgroundColor = ANColor{0.1, 0.3, 0.2};
  ANObjectEllipse* ball = new ANObjectEllipse(L"Ball", ANPoint{0, 0});
  ball->SetSize(0.2, 0.2);
  ball->duration = kDurationMs;
  ball->GetFillColor()->track.value = ANColor{0.95, 0.75, 0.2};
  ball->GetTransform()->GetPosition()->SetKey(0, ANPoint{-0.5, 0});
  ball->GetTransform()->GetPosition()->SetKey(kDurationMs, ANPoint{0.4, 0});
  comp->AppendObject(ball);
  return Save(project, folder + L"\\projects\\drifting_ball.apj") &&
         WritePicture(folder + L"\\thumbnails\\drifting_ball.jpg", 240, 160, 40, 150, 90);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: make_sample_projects FOLDER\n");
    return 2;
  }
  const std::wstring folder = argv[1];
  for (const wchar_t* sub : {L"projects", L"thumbnails", L"resources"})
    CreateFolderTree((folder + L"\\" + sub).c_str());
  if (!MakeTypewriterTitle(folder) || !MakeDriftingBall(folder)) return 1;
  FILE* manifest = _wfopen((folder + L"\\manifest.txt").c_str(), L"wb");
  if (!manifest) return 1;
  fputs("\"Typewriter Title\", typewriter_title\n\nDrifting Ball, drifting_ball\n", manifest);
  fclose(manifest);
  fwprintf(stdout, L"wrote the samples into %ls\n", folder.c_str());
  return 0;
}
