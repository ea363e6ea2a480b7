// Writes HTML5 sites of compositions built here, with what the renderer
// draws at the times the browser check compares:
//   html5_player_site.exe WORK-FOLDER PICTURE.png VIDEO.mp4 STACKED.mp4 SOUND.mp3
// Each scene gets WORK-FOLDER\<scene>\ with index.html, data.js, script.js
// (assembled from the program's script resources as a site holds it),
// testloop.js (the checks' frame stepper), the media copies named by object
// id, and frame-<ms>.png from the renderer; WORK-FOLDER\scenes.txt lists
// "<scene> <width> <height> <ms>,<ms>,..." per line.
#include <windows.h>

#include <objidl.h>
#include <gdiplus.h>

#include <cstdio>
#include <string>
#include <vector>

#include "Html5DataJs.h"
#include "Html5Export.h"
#include "effects/ANEffectsServices.h"
#include "gen/LCancelCheck.h"
#include "gen/LFile.h"
#include "gen/LPath.h"
#include "gen/LRichText.h"
#include "gen/LString.h"
#include "html5/Html5PlayerResources.h"
#include "image/LImage.h"
#include "model/ANModelHooks.h"
#include "model/ANObjectText.h"
#include "model/ANProject.h"
#include "model/ANPropertyTree.h"
#include "product/LProductServices.h"
#include "render/ANCompositionRenderer.h"
#include "render/ANRenderServices.h"

namespace {

constexpr int kWidth = 320;
constexpr int kHeight = 180;

ANColor Rgb(int r, int g, int b) { return ANColor{r / 255.0, g / 255.0, b / 255.0}; }

template <class T>
T* Timed(T* object, const wchar_t* name, int start, int duration) {
  object->SetName(name);
  object->start = start;
  object->duration = duration;
  return object;
}

// White unoutlined text in DejaVu Sans for the three seconds of the sample.
ANObjectText* WhiteText(const wchar_t* name, ANPoint at, float size, const wchar_t* content) {
  ANObjectText* text = new ANObjectText(name, at);
  text->duration = 3000;
  wcscpy(text->font.face, L"DejaVu Sans");
  text->font.size = size;
  LRichText rich;
  rich.text.Assign(content);
  text->GetText()->track.value.Assign(rich);
  text->GetTextColor()->track.value = Rgb(255, 255, 255);
  text->GetStrokeWidth()->track.value = 0;
  return text;
}

ANObjectShape* Box(const wchar_t* name, double x, double y, double w, double h, ANColor fill) {
  ANObjectRectangle* r = new ANObjectRectangle(name, ANPoint{x, y});
  r->SetSize(w, h);
  r->GetFillColor()->track.value = fill;
  r->GetStrokeColor()->track.value = Rgb(0, 0, 0);
  r->GetStrokeWidth()->track.value = 0;
  r->duration = 3000;
  return r;
}

ANEffect* AddEffect(ANObject* object, int32_t id, double first, double second = 0) {
  ANEffect* effect = MakeEffectNode(nullptr, id);
  if (!effect) return nullptr;
  int n = 0;
  for (ANNode* p = effect->children; p; p = p->next)
    if (p->type == AN_TYPE_PROPERTY_NUMBER) {
      ANPropertyNumber* number = static_cast<ANPropertyNumber*>(p);
      if (n == 0) number->track.value = first;
      if (n == 1) number->track.value = second;
      ++n;
    }
  ANPropertyNode::AppendChild(effect, &object->GetEffects()->children);
  return effect;
}

// Objects for the flags and matrices a replaced object carries.
class SiteTables : public Html5DataJsTables {
 public:
  uint16_t GetObjectFlags(uint32_t id) const override {
    for (const auto& e : flags)
      if (e.first == id) return e.second;
    return 0;
  }
  std::vector<std::pair<uint32_t, uint16_t>> flags;
};

struct Scene {
  std::wstring name;
  ANProject project;
  ANComposition* active = nullptr;
  std::vector<ANComposition*> compositions;  // the order data.js lists
  std::vector<int> times;
  SiteTables tables;
  bool media = false;
  // Objects whose file the site holds: (object id, source path).
  std::vector<std::pair<uint32_t, std::wstring>> files;
  // Objects only the player can draw as the site means them (a video whose
  // lower half is its alpha): the renderer's frames leave them out.
  std::vector<ANObject*> playerOnly;
};

// Shapes of every fill, keys linear and Bezier, a parent, text, a nested
// composition, a feathered mask and each of the four effects.
void BuildDrawingScene(Scene& s) {
  s.name = L"drawing";
  ANComposition* inner = new ANComposition(L"Inner", 3000, 1, 1, 25);
  inner->backgroundKind = 3;
  ANObjectShape* spinner = Box(L"Inner box", 0, 0, 0.6, 0.6, Rgb(250, 200, 0));
  ANPropertyNumber* spin = spinner->GetTransform()->GetRotation();
  spin->AddKey(0, 0);
  spin->AddKey(3000, 90);
  inner->AppendObject(spinner);

  ANComposition* main = new ANComposition(L"Main", 3000, 16, 9, 25);
  main->backgroundColor = Rgb(30, 40, 60);

  // Moves on linear keys.
  ANObjectShape* mover = Box(L"Mover", -0.7, -0.3, 0.2, 0.15, Rgb(220, 40, 40));
  mover->GetStrokeWidth()->track.value = 0.01;
  mover->GetStrokeColor()->track.value = Rgb(255, 255, 255);
  ANPropertyPoint* position = mover->GetTransform()->GetPosition();
  position->AddKey(0, ANPoint{-0.7, -0.3});
  position->AddKey(2000, ANPoint{-0.2, -0.3});
  // Turns on Bezier keys (eased handles).
  ANPropertyNumber* turn = mover->GetTransform()->GetRotation();
  ANKey<double>* a = turn->AddKey(0, 0);
  ANKey<double>* b = turn->AddKey(2000, 120);
  a->nextHandleTime = 600;
  a->nextHandleValue = 0;
  b->prevHandleTime = -600;
  b->prevHandleValue = 0;

  // A child of the mover, placed relative to it.
  ANObjectShape* child = Box(L"Child", 0, 0, 0.06, 0.06, Rgb(40, 220, 90));
  child->GetTransform()->GetPosition()->track.value = ANPoint{0.15, 0};
  child->GetTransform()->parent = mover->GetTransform();

  ANObjectShape* ellipse = new ANObjectEllipse(L"Gradient", ANPoint{0.5, -0.25});
  ellipse->SetSize(0.3, 0.25);
  ellipse->duration = 3000;
  ellipse->fillKind = AN_SHAPE_FILL_GRADIENT;
  ANGradient ramp;
  ramp.ClearStops();
  ramp.AppendStop(Rgb(0, 200, 255), 0);
  ramp.AppendStop(Rgb(255, 0, 160), 1);
  ellipse->GetFillGradient()->track.value = ramp;
  ellipse->GetStrokeWidth()->track.value = 0;
  ANPropertyPoint* grow = ellipse->GetTransform()->GetScale();
  grow->AddKey(0, ANPoint{0.5, 0.5});
  grow->AddKey(3000, ANPoint{1.2, 1.2});

  ANObjectShape* outline = new ANObjectShape(L"Outline");
  outline->duration = 3000;
  outline->fillKind = AN_SHAPE_FILL_NONE;
  ANPropertyShapePath* path = outline->GetShapePath();
  path->AddVertex(ANPoint{-0.75, 0.1});
  path->AddVertex(ANPoint{-0.45, 0.3});
  path->AddVertex(ANPoint{-0.7, 0.4});
  outline->GetStrokeColor()->track.value = Rgb(255, 255, 0);
  outline->GetStrokeWidth()->track.value = 0.012;

  ANObjectText* text = WhiteText(L"Words", ANPoint{-0.3, 0.05}, 14, L"Kestrova");

  // Two lines, centred on the wider one.
  ANObjectText* lines = WhiteText(L"Lines", ANPoint{-0.85, 0.28}, 9, L"Wide first line\rshort");
  lines->paragraph.alignment = 1;

  ANObjectComposition* nested = new ANObjectComposition(inner);
  Timed(nested, L"Nested", 0, 3000);
  nested->GetTransform()->GetPosition()->track.value = ANPoint{0.55, 0.25};
  nested->GetTransform()->GetScale()->track.value = ANPoint{0.35, 0.35};

  ANObjectShape* masked = Box(L"Masked", 0.1, 0.25, 0.3, 0.25, Rgb(120, 220, 255));
  ANMask* mask = ANMask::CreateWithRectangle(L"Mask 1", LRectD{-0.08, -0.08, 0.08, 0.08});
  mask->GetFeather()->track.value = 3;
  ANPropertyNode::AppendChild(mask, &masked->GetMasks()->children);

  const ANColor swatch = Rgb(200, 120, 40);
  ANObjectShape* grey = Box(L"Black and white", -0.75, -0.42, 0.1, 0.08, swatch);
  AddEffect(grey, 1, 100);
  ANObjectShape* sepia = Box(L"Sepia", -0.6, -0.42, 0.1, 0.08, Rgb(40, 120, 220));
  AddEffect(sepia, 2, 100);
  ANObjectShape* negative = Box(L"Negative", -0.45, -0.42, 0.1, 0.08, swatch);
  AddEffect(negative, 3, 100);
  ANObjectShape* adjusted = Box(L"Adjusted", -0.3, -0.42, 0.1, 0.08, swatch);
  AddEffect(adjusted, 6, 60, 20);

  // The list runs top-most first.
  for (ANObject* o : std::initializer_list<ANObject*>{child, mover, text, lines, masked, nested, ellipse, outline, grey,
                                                      sepia, negative, adjusted})
    main->AppendObject(o);
  s.project.AppendItem(main);
  s.project.AppendItem(inner);
  s.project.SetActiveComposition(main);
  s.active = main;
  s.compositions = {main, inner};
  s.times = {0, 700, 1500, 2900};
}

// A picture with transparent parts, a video, a sound, a video whose alpha
// is stacked under its colour and a full-canvas video for the last second.
void BuildMediaScene(Scene& s, const wchar_t* picture, const wchar_t* video, const wchar_t* stacked,
                     const wchar_t* sound) {
  s.name = L"media";
  s.media = true;
  ANComposition* main = new ANComposition(L"Media", 3000, 16, 9, 25);
  main->backgroundColor = Rgb(60, 60, 60);
  LImage probe;
  LImage::LoadFile(picture, &probe, 0);
  ANMediaImage imageItem(picture, probe.width, probe.height);
  ANObject* image = Timed(imageItem.CreateObject(), L"Picture", 0, 3000);
  image->GetTransform()->GetPosition()->track.value = ANPoint{-0.45, -0.15};
  image->GetTransform()->GetScale()->track.value = ANPoint{6, 6};
  image->GetTransform()->GetRotation()->track.value = 15;

  ANMediaVideo videoItem(video, 160, 90, 3000);
  ANObject* clip = Timed(videoItem.CreateObject(), L"Clip", 0, 2000);
  clip->GetTransform()->GetPosition()->track.value = ANPoint{0.4, -0.2};
  clip->GetTransform()->GetScale()->track.value = ANPoint{3, 3};

  ANMediaVideo stackedItem(stacked, 80, 80, 3000);
  ANObject* cutout = Timed(stackedItem.CreateObject(), L"Cutout", 0, 2000);
  cutout->GetTransform()->GetPosition()->track.value = ANPoint{0.3, 0.25};
  cutout->GetTransform()->GetScale()->track.value = ANPoint{3, 3};

  ANMediaSound soundItem(sound, 44100, 1, 44100 * 3);
  ANObject* beep = Timed(soundItem.CreateObject(), L"Beep", 0, 3000);

  ANMediaVideo fullItem(video, 160, 90, 3000);
  ANObject* full = Timed(fullItem.CreateObject(), L"Full canvas", 2000, 1000);
  // Everything after it in the player's list is hidden while it shows.
  ANObjectShape* hidden = Box(L"Hidden", 0, 0, 0.2, 0.2, Rgb(255, 0, 255));

  for (ANObject* o : std::initializer_list<ANObject*>{hidden, full, beep, cutout, clip, image}) main->AppendObject(o);
  s.tables.flags.push_back({cutout->objectId, 0x0001});
  s.playerOnly.push_back(cutout);
  s.tables.flags.push_back({full->objectId, 0x0100});
  s.files = {{image->objectId, picture},
             {clip->objectId, video},
             {cutout->objectId, stacked},
             {beep->objectId, sound},
             {full->objectId, video}};
  s.project.AppendItem(main);
  s.project.SetActiveComposition(main);
  s.active = main;
  s.compositions = {main};
  s.times = {0, 500, 1500, 2500};
}

void ReverseObjects(ANComposition* c) {
  std::vector<ANObject*> objects;
  for (ANObject* o = c->FirstObject(); o; o = o->NextObject()) objects.push_back(o);
  for (ANObject* o : objects) c->UnlinkObject(o);
  for (auto o = objects.rbegin(); o != objects.rend(); ++o) c->AppendObject(*o);
}

bool WriteText(const wchar_t* path, const std::string& text) {
  LFile file;
  if (!file.Create(path)) return false;
  return file.Write(text.data(), static_cast<uint32_t>(text.size())) == text.size();
}

bool AppendResource(std::string* out, int id) {
  HRSRC found = FindResourceW(nullptr, MAKEINTRESOURCEW(id), MAKEINTRESOURCEW(10));
  HGLOBAL loaded = found ? LoadResource(nullptr, found) : nullptr;
  const char* bytes = loaded ? static_cast<const char*>(LockResource(loaded)) : nullptr;
  if (!bytes) return false;
  out->append(bytes, SizeofResource(nullptr, found));
  return true;
}

std::string Utf8(const std::wstring& text) {
  char buffer[1040];
  WideToUtf8N(1040, buffer, text.c_str());
  return buffer;
}

std::wstring Extension(const std::wstring& path) {
  const size_t dot = path.rfind(L'.');
  return dot == std::wstring::npos ? L"" : path.substr(dot);
}

bool RenderFrames(Scene& s, const wchar_t* folder, std::string* times) {
  LNeverCancel never;
  ANCompositionRenderer renderer(&s.project);
  for (ANObject* o : s.playerOnly) o->flags |= AN_OBJECT_HIDDEN;
  for (int t : s.times) {
    LImage frame;
    wchar_t path[MAX_PATH];
    if (!renderer.RenderFrame(never, s.active, t, kWidth, kHeight, &frame)) return false;
    const std::wstring name = L"frame-" + std::to_wstring(t) + L".png";
    JoinPath(path, folder, name.c_str());
    if (!LImage::SaveFile(frame, path)) return false;
    *times += (times->empty() ? "" : ",") + std::to_string(t);
  }
  for (ANObject* o : s.playerOnly) o->flags &= ~AN_OBJECT_HIDDEN;
  return true;
}

// The drawing scene for the whole export, with a sound and, for its last
// second, an object in Multiply mode: the export renders that second into a
// full-canvas video and encodes the sound to MP3.
void AddExportOnlyObjects(Scene& s, const wchar_t* sound) {
  ANObjectShape* blend = Box(L"Blend", -0.2, -0.2, 0.4, 0.4, Rgb(255, 160, 160));
  Timed(blend, L"Blend", 2000, 1000);
  blend->blendMode = 4;
  ANMediaSound soundItem(sound, 44100, 1, 44100 * 3);
  ANObject* beep = Timed(soundItem.CreateObject(), L"Beep", 0, 3000);
  s.active->AppendObject(beep);
  // Top-most: the list runs top-most first.
  blend->next = s.active->objects;
  s.active->objects = blend;
}

// The whole export: the site as the Save HTML5 command writes it (videos
// allowed), and the checks' stepper beside it.
bool WriteExportedScene(Scene& s, const wchar_t* work, std::string* list) {
  wchar_t folder[MAX_PATH], path[MAX_PATH];
  JoinPath(folder, work, s.name.c_str());
  std::string times;
  CreateDirectoryW(folder, nullptr);
  if (!RenderFrames(s, folder, &times)) return false;
  Html5ExportSettings settings;
  LoadHtml5ExportSettings(&settings, &s.project, folder, s.project.items, kWidth, kHeight, 0);
  settings.saveVideo = true;
  {
    Html5ExportJob job(&settings);
    LNeverCancel never;
    if (WriteHtml5Site(job, never) != L_DONE) return false;
  }
  // The export report, for the check's log.
  for (Html5ReportEntry* e = settings.report; e; e = e->next)
    fwprintf(stderr, L"report: %ls | %ls | %ls\n", e->objectName, e->status, e->details.c_str());
  std::string stepper;
  if (!AppendResource(&stepper, IDR_HTML5_TEST_LOOP)) return false;
  JoinPath(path, folder, L"testloop.js");
  if (!WriteText(path, stepper)) return false;
  *list += Utf8(s.name) + " " + std::to_string(kWidth) + " " + std::to_string(kHeight) + " " + times + "\n";
  return true;
}

bool WriteScene(Scene& s, const wchar_t* work, std::string* list) {
  wchar_t folder[MAX_PATH], path[MAX_PATH];
  JoinPath(folder, work, s.name.c_str());
  CreateDirectoryW(folder, nullptr);

  std::string index = "<!DOCTYPE html>\r\n<html>\r\n<body>\r\n<canvas id=\"mainCanvas\" width=\"" +
                      std::to_string(kWidth) + "\" height=\"" + std::to_string(kHeight) + "\"></canvas>\r\n";
  for (const auto& f : s.files) {
    const std::wstring name = std::to_wstring(f.first) + Extension(f.second);
    JoinPath(path, folder, name.c_str());
    if (!CopyFileW(f.second.c_str(), path, FALSE)) return false;
    const std::string id = std::to_string(f.first), file = Utf8(name);
    const std::wstring ext = Extension(f.second);
    if (ext == L".png")
      index += "<img id=\"" + id + "\" width=\"0\" height=\"0\" src=\"" + file + "\">\r\n";
    else if (ext == L".mp4")
      index += "<video id=\"" + id + "\" width=\"0\" height=\"0\" muted>\r\n   <source src=\"" + file +
               "\" type='video/mp4'>\r\n</video>\r\n";
    else
      index += "<audio id=\"" + id + "\" width=\"0\" height=\"0\" >\r\n   <source src=\"" + file +
               "\" type='audio/mpeg'>\r\n</audio>\r\n";
  }
  index +=
      "<script src=\"data.js\"></script>\r\n<script src=\"script.js\"></script>\r\n"
      "<script src=\"testloop.js\"></script>\r\n<script>\r\n"
      "   window.onload = function() { loadMedia(); }\r\n</script>\r\n</body>\r\n</html>\r\n";
  JoinPath(path, folder, L"index.html");
  if (!WriteText(path, index)) return false;

  std::string times;
  if (!RenderFrames(s, folder, &times)) return false;
  // The site lists objects bottom-most first, as the export's converted
  // compositions do; the project's lists run top-most first.
  for (ANComposition* c : s.compositions) ReverseObjects(c);

  Html5DataJsInput input;
  input.outputFolder = folder;
  input.compositions = s.compositions.data();
  input.compositionCount = static_cast<int>(s.compositions.size());
  input.active = s.active;
  input.canvasWidth = kWidth;
  input.canvasHeight = kHeight;
  input.tables = &s.tables;
  LNeverCancel never;
  if (WriteHtml5DataJs(input, never) != 0) return false;

  // As a site holds it: the core, every feature script, the loader and the
  // frame loop; the checks' stepper comes after it and takes its place.
  std::string script, stepper;
  const int ids[] = {IDR_HTML5_CORE,    IDR_HTML5_BITMAPS,
                     IDR_HTML5_EFFECTS, s.media ? IDR_HTML5_MEDIA : IDR_HTML5_NO_MEDIA,
                     IDR_HTML5_SHAPES,  IDR_HTML5_TEXT,
                     IDR_HTML5_LOADER,  IDR_HTML5_FRAME_LOOP};
  for (int id : ids)
    if (!AppendResource(&script, id)) return false;
  if (!AppendResource(&stepper, IDR_HTML5_TEST_LOOP)) return false;
  JoinPath(path, folder, L"script.js");
  if (!WriteText(path, script)) return false;
  JoinPath(path, folder, L"testloop.js");
  if (!WriteText(path, stepper)) return false;

  *list += Utf8(s.name) + " " + std::to_string(kWidth) + " " + std::to_string(kHeight) + " " + times + "\n";
  return true;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 6) {
    fwprintf(stderr, L"usage: html5_player_site WORK PICTURE.png VIDEO.mp4 STACKED.mp4 SOUND.mp3\n");
    return 2;
  }
  Gdiplus::GdiplusStartupInput gdiplus;
  ULONG_PTR token = 0;
  Gdiplus::GdiplusStartup(&token, &gdiplus, nullptr);
  InstallProductServices();
  InstallRenderServices();
  InstallEffectsServices();
  std::string list;
  Scene drawing, media, exported;
  BuildDrawingScene(drawing);
  BuildDrawingScene(exported);
  exported.name = L"exported";
  AddExportOnlyObjects(exported, argv[5]);
  BuildMediaScene(media, argv[2], argv[3], argv[4], argv[5]);
  for (Scene* s : {&drawing, &media}) {
    if (!WriteScene(*s, argv[1], &list)) {
      fwprintf(stderr, L"scene %ls could not be written\n", s->name.c_str());
      return 1;
    }
  }
  if (!WriteExportedScene(exported, argv[1], &list)) {
    fwprintf(stderr, L"the exported site could not be written\n");
    return 1;
  }
  wchar_t path[MAX_PATH];
  JoinPath(path, argv[1], L"scenes.txt");
  return WriteText(path, list) ? 0 : 1;
}
