// Speed of the composition renderer on scene A: a 1920 x 1080, 30 fps
// composition of 10 s with a full-frame linear-gradient background and 200
// circles of opacity 0.7 (radius 27 to 81 pixels, random colours), each
// moving in a straight line between two random points over the 10 s;
// positions and colours from a fixed seed; and scene B, the same size,
// with what scene A lacks: outlined rectangles turning as they move,
// ellipses filled with a linear gradient, outline-only paths, pictures
// turned and scaled, and outlined texts. The project is built through the
// model and every frame is rendered on this one thread, on one processor:
// through RenderFrame (the processor's drawing target, the road of preview
// and export) beside the GDI+ drawing target, in turns (processor, GDI+,
// processor, ...) with the median of the turns; scene A also through the
// composition source as export pulls it (CreateCompositionSource and
// GetFrame into a BGRA32 frame of 1920 x 1080), taken in turn with
// RenderFrame; scene A through the chain export builds
// (PrepareCompositionSources: the composition source, the fit to the frame
// format, the conversion to I420 and the render-ahead thread), pulled to I420
// frames, with the process's processor time per frame (both threads) and the
// median and mean of the pulls; then the stages of both roads on scene A.
// The outside peer
// for this scene is an animation program that is not installed here; its
// goal of 30 fps is printed beside ours instead.
// Run: build/wine-run build/bench/bench_render.exe [frames] [chain]
//   chain: the export chain alone (for a profiler).
#include "BenchClock.h"
#include "BenchSceneA.h"
#include "export/ANExportRun.h"
#include "gen/LCancelCheck.h"
#include "gen/LMatrix4F.h"
#include "gen/LRichText.h"
#include "image/LImage.h"
#include "media/LFrameSource.h"
#include "model/ANKeyText.h"
#include "model/ANModelHooks.h"
#include "model/ANObject.h"
#include "model/ANObjectText.h"
#include "model/ANProject.h"
#include "render/ANCompositionRenderer.h"
#include "render/ANCompositionSource.h"
#include "render/ANFrameRaster.h"
#include "render/ANRenderTarget.h"
#include "render/ANTextOutline.h"
#include "ui/draw/LGraphicsPath.h"

#include <objidl.h>
#include <gdiplus.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int kWidth = 1920, kHeight = 1080, kDurationMs = 10000;
constexpr double kRate = 30;
// The frame rate the peer is held to on this scene.
constexpr double kGoalFps = 30;
// The export chain's own goal on this scene, on one core.
constexpr double kExportGoalFps = 60;

ANComposition* BuildSceneA(ANProject* project) { return BuildBenchSceneA(project, kDurationMs); }

ANGradient Ramp(Lcg& random) {
  ANGradient g;
  g.ClearStops();
  g.AppendStop(ANColor{random.Next(), random.Next(), random.Next()}, 0);
  g.AppendStop(ANColor{random.Next(), random.Next(), random.Next()}, 0.5f);
  g.AppendStop(ANColor{random.Next(), random.Next(), random.Next()}, 1);
  return g;
}

// Keys the object from one random place to another over the composition,
// turning it by up to a half turn.
void Move(ANObject* o, Lcg& random, double aspect) {
  const ANPoint from{(random.Next() - 0.5) * aspect, random.Next() - 0.5};
  const ANPoint to{(random.Next() - 0.5) * aspect, random.Next() - 0.5};
  ANTransform* t = o->GetTransform();
  t->GetPosition()->SetKey(0, from);
  t->GetPosition()->SetKey(kDurationMs, to);
  t->GetRotation()->SetKey(0, 0);
  t->GetRotation()->SetKey(kDurationMs, 180 * random.Next());
  o->duration = kDurationMs;
}

ANComposition* BuildSceneB(ANProject* project, const wchar_t* picture) {
  ANComposition* comp = AppendGradientComposition(project, L"Scene B", kDurationMs, ANColor{0.95, 0.92, 0.85},
                                                  ANColor{0.55, 0.65, 0.80});
  Lcg random{20261215};
  const double aspect = comp->Aspect();
  for (int i = 0; i < 40; ++i) {
    const double w = (40 + 120 * random.Next()) / kHeight, h = (40 + 80 * random.Next()) / kHeight;
    ANObjectRectangle* r = new ANObjectRectangle(L"Outlined", ANPoint{0, 0});
    r->SetSize(w, h);
    r->GetTransform()->GetAnchor()->track.value = ANPoint{w / 2, h / 2};
    Move(r, random, aspect);
    r->GetFillColor()->track.value = ANColor{random.Next(), random.Next(), random.Next()};
    r->GetStrokeColor()->track.value = ANColor{0.1, 0.1, 0.1};
    r->GetStrokeWidth()->track.value = 0.004;  // about 4 pixels
    comp->AppendObject(r);
  }
  for (int i = 0; i < 40; ++i) {
    const double rx = (30 + 60 * random.Next()) / kHeight, ry = (30 + 60 * random.Next()) / kHeight;
    ANObjectEllipse* e = new ANObjectEllipse(L"Gradient", ANPoint{0, 0});
    e->SetSize(2 * rx, 2 * ry);
    e->GetTransform()->GetAnchor()->track.value = ANPoint{rx, ry};
    Move(e, random, aspect);
    e->fillKind = AN_SHAPE_FILL_GRADIENT;
    e->GetFillGradient()->track.value = Ramp(random);
    e->GetStrokeColor()->track.value = ANColor{0.2, 0.1, 0.3};
    e->GetStrokeWidth()->track.value = 0.003;
    e->GetTransform()->GetOpacity()->track.value = 0.85;
    comp->AppendObject(e);
  }
  for (int i = 0; i < 10; ++i) {
    ANObjectShape* line = new ANObjectShape(L"Path");
    for (int k = 0; k < 6; ++k) line->GetShapePath()->AddVertex(ANPoint{0.3 * random.Next(), 0.3 * random.Next()});
    Move(line, random, aspect);
    line->fillKind = AN_SHAPE_FILL_NONE;
    line->GetStrokeColor()->track.value = ANColor{random.Next(), random.Next(), random.Next()};
    line->GetStrokeWidth()->track.value = 0.006;
    comp->AppendObject(line);
  }
  ANMediaImage* item = new ANMediaImage(picture, 64, 48);
  project->AppendItem(item);
  for (int i = 0; i < 4; ++i) {
    ANObject* image = item->CreateObject();
    // Six frame pixels to a picture pixel.
    const double s = 6 * 1280.0 / kHeight;
    image->GetTransform()->GetScale()->track.value = ANPoint{s, s};
    Move(image, random, aspect);
    comp->AppendObject(image);
  }
  for (int i = 0; i < 6; ++i) {
    ANObjectText* t = new ANObjectText(L"Text", ANPoint{0, 0});
    wcscpy(t->font.face, L"DejaVu Sans");
    t->font.size = 60;
    LRichText word;
    RichTextFromUtf8("Animate", &word);
    t->GetText()->track.value.Assign(word);
    t->GetTextColor()->track.value = ANColor{random.Next(), random.Next(), random.Next()};
    t->GetTextStrokeColor()->track.value = ANColor{0, 0, 0};
    t->GetStrokeWidth()->track.value = 0.5;
    Move(t, random, aspect);
    comp->AppendObject(t);
  }
  return comp;
}

// A 64 x 48 picture of colour bands, written where the image object reads it.
bool WritePicture(std::wstring* path) {
  wchar_t folder[MAX_PATH];
  if (!GetTempPathW(MAX_PATH, folder)) return false;
  *path = std::wstring(folder) + L"bench_render_picture.bmp";
  LImage picture;
  if (!picture.Allocate(L_PIXEL_FORMAT_BGRA32, 64, 48)) return false;
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 64; ++x) {
      const uint32_t c = 0xFF000000u | uint32_t(x * 4) << 16 | uint32_t(y * 5) << 8 | uint32_t((x ^ y) * 4 & 0xFF);
      memcpy(picture.GetBits() + y * picture.stride0 + 4 * x, &c, 4);
    }
  return LImage::SaveFile(picture, path->c_str());
}

struct StageTimes {
  double begin = 0, draw = 0, end = 0;
  int frames = 0;
};

bool RenderFrames(ANProject* project, ANComposition* comp, int frames, StageTimes* times) {
  ANCompositionRenderer renderer(project);
  renderer.Cache().backgroundJobs = 0;
  ANRenderTarget target(AN_RENDER_GDIPLUS);
  ANMatrix toFrame;
  toFrame.TransformCompositionToFrame(comp->Aspect(), kWidth, kHeight);
  LImageInfo header;
  header.Init(L_PIXEL_FORMAT_BGRA32, kWidth, kHeight);
  LNeverCancel never;
  LImage frame;
  for (int i = 0; i < frames; ++i) {
    const double time = i * 1000.0 / kRate;
    const double t0 = Now();
    if (!target.BeginFrame(header)) return false;
    const double t1 = Now();
    renderer.DrawCompositionFrame(never, target, comp, time, toFrame, 0, 1.0, kWidth, kHeight, false);
    const double t2 = Now();
    if (!target.EndFrame(&frame)) return false;
    const double t3 = Now();
    times->begin += t1 - t0;
    times->draw += t2 - t1;
    times->end += t3 - t2;
    ++times->frames;
  }
  return true;
}

// Milliseconds each frame took, over every pass of one road.
struct FrameTimes {
  std::vector<double> ms;
  double Mean() const {
    double sum = 0;
    for (double m : ms) sum += m;
    return ms.empty() ? 0 : sum / double(ms.size());
  }
  double Median() const {
    std::vector<double> sorted = ms;
    std::sort(sorted.begin(), sorted.end());
    return sorted.empty() ? 0 : sorted[sorted.size() / 2];
  }
};

// RenderFrame: the processor road for frames like these.
bool RenderFramesDirect(ANProject* project, ANComposition* comp, int frames, FrameTimes* times) {
  ANCompositionRenderer renderer(project);
  renderer.Cache().backgroundJobs = 0;
  LNeverCancel never;
  LImage frame;
  for (int i = 0; i < frames; ++i) {
    const double t0 = Now();
    if (!renderer.RenderFrame(never, comp, i * 1000.0 / kRate, kWidth, kHeight, &frame)) return false;
    times->ms.push_back((Now() - t0) * 1e3);
  }
  return true;
}

// The same, summed as the drawing target's stages are.
bool RenderFramesDirect(ANProject* project, ANComposition* comp, int frames, StageTimes* times) {
  FrameTimes each;
  if (!RenderFramesDirect(project, comp, frames, &each)) return false;
  for (double ms : each.ms) times->draw += ms / 1e3;
  times->frames += int(each.ms.size());
  return true;
}

// The composition source, as export pulls its frames.
bool RenderFramesThroughSource(ANProject* project, ANComposition* comp, int frames, FrameTimes* times) {
  LVideoFormat format;
  format.frameFormat.Init(L_PIXEL_FORMAT_BGRA32, kWidth, kHeight);
  format.frameRate = kRate;
  LFrameSourceRef source;
  CreateCompositionSource(&source, project, comp, format, 0);
  if (source->HasFailed()) return false;
  LVideoFrame frame;
  for (int i = 0; i < frames; ++i) {
    const double t0 = Now();
    if (!source->GetFrame(nullptr, &frame, L_NO_WAIT_LIMIT)) return false;
    times->ms.push_back((Now() - t0) * 1e3);
  }
  return frame.image.width == kWidth && frame.image.height == kHeight;
}

// The process's processor time, every thread's, in seconds.
double ProcessSeconds() {
  FILETIME created, exited, kernel, user;
  GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user);
  auto seconds = [](const FILETIME& t) { return double((uint64_t(t.dwHighDateTime) << 32) | t.dwLowDateTime) * 1e-7; };
  return seconds(user) + seconds(kernel);
}

// The chain export pulls: PrepareCompositionSources for an I420 frame of
// 1920 x 1080, as an H.264 export of the scene builds it, pulled to its end.
// Each pull's wall time goes to times, the process's processor time (the
// render-ahead thread's included) to *cpuSeconds.
bool RenderFramesThroughExportChain(ANProject* project, ANComposition* comp, int frames, FrameTimes* times,
                                    double* cpuSeconds) {
  ANExportTaskContext task;
  task.videoFormat.frameFormat.Init(L_PIXEL_FORMAT_I420, kWidth, kHeight);
  task.videoFormat.frameRate = task.videoFormat.nominalRate = kRate;
  const double cpu0 = ProcessSeconds();
  if (!PrepareCompositionSources(&task, project, comp, 0)) return false;
  LVideoFrame frame;
  for (int i = 0; i < frames; ++i) {
    const double t0 = Now();
    if (!task.frameSource->GetFrame(nullptr, &frame, L_NO_WAIT_LIMIT)) return false;
    times->ms.push_back((Now() - t0) * 1e3);
  }
  // The worker stops with the chain; its frames ahead are part of the cost.
  const bool whole = frame.image.format == L_PIXEL_FORMAT_I420 && frame.image.width == kWidth &&
                     frame.image.height == kHeight;
  task.frameSource.Reset();
  task.soundStream = LSampleStreamRef();
  *cpuSeconds += ProcessSeconds() - cpu0;
  return whole;
}

// Where RenderFrame's time goes, and so a source frame's: the check that the
// frame can be drawn on the processor, the background, the shapes' outlines
// (built and flattened), their filling, and the turn to straight alpha.
void ProfileRaster(ANComposition* comp, int frames) {
  LImage frame;
  if (!frame.Allocate(L_PIXEL_FORMAT_BGRA32, kWidth, kHeight)) return;
  ANMatrix toFrame;
  toFrame.TransformCompositionToFrame(comp->Aspect(), kWidth, kHeight);
  double check = 0, background = 0, outlines = 0, fills = 0, finish = 0;
  ANPolygonRaster raster;
  LArray<LPointF> points;
  for (int i = 0; i < frames; ++i) {
    const double time = i * 1000.0 / kRate;
    double t0 = Now();
    if (!ANCompositionRenderer::CanRasterFrame(comp, time)) return;
    check += Now() - t0;
    t0 = Now();
    RasterLinearGradient(frame, comp->backgroundGradient);
    background += Now() - t0;
    for (ANObject* o = comp->FirstObject(); o; o = o->NextObject()) {
      t0 = Now();
      ANMatrix m;
      ReadObjectMatrix(o, time, &m);
      ANMatrix::Multiply(m, toFrame, &m);
      LMatrix4F fm;
      m.ToFloat16(fm.m);
      LGraphicsPath path;
      o->GetShapePath()->MakeGraphicsPath(&path, time);
      path.Transform(fm);
      path.GetFlatPoints(&points);
      const double t1 = Now();
      raster.Fill(frame, points.data, int(points.count), o->GetFillColor()->ValueAt(time).ToColorRef(), 179);
      fills += Now() - t1;
      outlines += t1 - t0;
    }
    t0 = Now();
    RasterFinish(frame);
    finish += Now() - t0;
  }
  printf(
      "  RenderFrame stages per frame: background %.2f ms, outlines %.2f ms, fills %.2f ms, straight alpha %.2f ms\n",
      background * 1e3 / frames, outlines * 1e3 / frames, fills * 1e3 / frames, finish * 1e3 / frames);
}

void Report(const char* label, const StageTimes& s) {
  const double total = s.begin + s.draw + s.end;
  printf("%-28s %6.1f fps  (per frame: begin %.2f ms, draw %.2f ms, read back %.2f ms)\n", label, s.frames / total,
         s.begin * 1e3 / s.frames, s.draw * 1e3 / s.frames, s.end * 1e3 / s.frames);
}

void ReportRoad(const char* label, const FrameTimes& t) {
  const double median = t.Median();
  printf("%-34s %6.1f fps  (median %.2f ms, mean %.2f ms per frame over %zu frames; goal %.0f fps, %.2fx of it)\n",
         label, median > 0 ? 1e3 / median : 0, median, t.Mean(), t.ms.size(), kGoalFps,
         median > 0 ? 1e3 / median / kGoalFps : 0);
}

// The export's chain on its own: the processor time of the process over the
// passes is the figure (on one core its threads take turns).
bool ReportExportChain(ANProject* project, ANComposition* comp, int frames) {
  FrameTimes chain;
  double cpu = 0;
  for (int pass = 0; pass < 2; ++pass) {
    if (!RenderFramesThroughExportChain(project, comp, frames, &chain, &cpu)) {
      printf("the export chain failed\n");
      return false;
    }
  }
  ReportRoad("scene A, export chain to I420", chain);
  const double fps = cpu > 0 ? double(chain.ms.size()) / cpu : 0;
  printf("%-34s %6.1f fps  (process processor time %.2f ms per frame; goal %.0f fps, %.2fx of it)\n",
         "scene A, export chain, CPU time", fps, cpu * 1e3 / double(chain.ms.size()), kExportGoalFps,
         fps / kExportGoalFps);
  return true;
}

// Frames per second of each road over `frames` frames, in turns, with the
// median of the turns.
bool Compare(const char* label, ANProject* project, ANComposition* comp, int frames) {
  std::vector<double> processor, gdiplus;
  for (int turn = 0; turn < 3; ++turn) {
    StageTimes direct, target;
    if (!RenderFramesDirect(project, comp, frames, &direct) || !RenderFrames(project, comp, frames, &target))
      return false;
    processor.push_back(direct.frames / direct.draw);
    gdiplus.push_back(target.frames / (target.begin + target.draw + target.end));
  }
  std::sort(processor.begin(), processor.end());
  std::sort(gdiplus.begin(), gdiplus.end());
  printf("%-10s RenderFrame (processor target) %6.1f fps   GDI+ drawing target %6.1f fps   ratio %.1fx\n", label,
         processor[1], gdiplus[1], processor[1] / gdiplus[1]);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const int frames = argc > 1 ? atoi(argv[1]) : int(kDurationMs / 1000 * kRate);
  const bool chainOnly = argc > 2 && strcmp(argv[2], "chain") == 0;
  // One processor, as the peer's figure is taken: the one chosen from
  // outside (taskset -c N), else the one this starts on.
  DWORD_PTR mask = 0, system = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &mask, &system) && (mask & (mask - 1)))
    SetProcessAffinityMask(GetCurrentProcess(), DWORD_PTR(1) << GetCurrentProcessorNumber());
  Gdiplus::GdiplusStartupInput input;
  ULONG_PTR token = 0;
  if (Gdiplus::GdiplusStartup(&token, &input, nullptr) != Gdiplus::Ok) {
    printf("GDI+ did not start\n");
    return 1;
  }
  SetTextOutlineBuilder(BuildTextOutline);
  int status = 0;
  {
    ANProject project;
    ANComposition* comp = BuildSceneA(&project);
    std::wstring picture;
    ANComposition* sceneB =
        chainOnly ? nullptr : WritePicture(&picture) ? BuildSceneB(&project, picture.c_str()) : nullptr;
    if (chainOnly) {
      status = ReportExportChain(&project, comp, frames) ? 0 : 1;
    } else if (!sceneB || !Compare("scene A", &project, comp, frames) || !Compare("scene B", &project, sceneB, frames)) {
      printf("rendering failed\n");
      status = 1;
    } else {
      // Export's road beside RenderFrame, in turns.
      FrameTimes road, source;
      bool ok = true;
      for (int pass = 0; pass < 2 && ok; ++pass)
        ok = RenderFramesDirect(&project, comp, frames, &road) &&
             RenderFramesThroughSource(&project, comp, frames, &source);
      if (!ok) {
        printf("the composition source failed\n");
        status = 1;
      }
      printf(
          "scene A, 1920 x 1080, %d frames a pass, one processor; the peer is not installed here: its goal is "
          "%.0f fps\n",
          frames, kGoalFps);
      ReportRoad("scene A, RenderFrame", road);
      ReportRoad("scene A, composition source", source);
      if (!ReportExportChain(&project, comp, frames)) status = 1;
      StageTimes direct, scene, background;
      RenderFramesDirect(&project, comp, frames, &direct);
      RenderFrames(&project, comp, frames, &scene);
      Report("scene A, RenderFrame", direct);
      ProfileRaster(comp, frames);
      Report("scene A, drawing target", scene);
      // The same frames without the circles: the background's share.
      for (ANObject* o = comp->FirstObject(); o; o = o->NextObject()) o->flags |= AN_OBJECT_HIDDEN;
      RenderFrames(&project, comp, frames, &background);
      Report("drawing target, background only", background);
      // Scene B one kind at a time on the processor road.
      const wchar_t* kinds[] = {L"Outlined", L"Gradient", L"Path", L"Text", nullptr};
      for (const wchar_t* kind : kinds) {
        for (ANObject* o = sceneB->FirstObject(); o; o = o->NextObject()) {
          const bool named = wcscmp(o->name, L"Outlined") == 0 || wcscmp(o->name, L"Gradient") == 0 ||
                             wcscmp(o->name, L"Path") == 0 || wcscmp(o->name, L"Text") == 0;
          const bool shown = kind ? wcscmp(o->name, kind) == 0 : !named;  // null: the pictures
          o->flags = shown ? o->flags & ~AN_OBJECT_HIDDEN : o->flags | AN_OBJECT_HIDDEN;
        }
        StageTimes alone;
        RenderFramesDirect(&project, sceneB, frames, &alone);
        printf("  scene B, %-10ls alone on the processor road: %.2f ms per frame\n", kind ? kind : L"pictures",
               alone.draw * 1e3 / alone.frames);
      }
    }
    if (!picture.empty()) DeleteFileW(picture.c_str());
  }
  Gdiplus::GdiplusShutdown(token);
  return status;
}
