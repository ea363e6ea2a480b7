// Preview playback of scene A in the program's own main window: the
// timeline panel's transport runs its real-time loop (play mode 1) on the UI
// thread, the frames come through the preview frames of the timeline host
// (the export chain: composition source, fit, render-ahead) at the size of
// the composition view, and the main window shows each one in the canvas
// (code 1000). Counted: the frames shown per second, the frames repeated and
// skipped (the panel's own counts) and the pacing error, the time each frame
// was shown (its code 1000 handled, the canvas painted) less the time it was
// due (the loop's start clock plus its frame time). Beside it, the headless
// render of the same frames: the same preview frames object pulled flat out.
// The goal: real time at 30 fps with no frame dropped and the pacing error
// under 2 ms. bench/playback.sh runs it on one core under a virtual display.
// Run: build/wine-run build/bench/bench_playback.exe [seconds]
#include "ANTimelineHost.h"
#include "AppArguments.h"
#include "AppStart.h"
#include "BenchClock.h"
#include "BenchSceneA.h"
#include "MainFrame.h"
#include "canvas/ANCompositionView.h"
#include "gen/LSettings.h"
#include "mainwindow/ANMainWindow.h"
#include "model/ANProject.h"
#include "timeline/ANTimelinePanel.h"

#include <commctrl.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

// Processor seconds of the calling thread (user and kernel).
double ThreadProcessorNow() {
  FILETIME created, exited, kernel, user;
  if (!GetThreadTimes(GetCurrentThread(), &created, &exited, &kernel, &user)) return 0;
  const auto seconds = [](const FILETIME& t) {
    return double((uint64_t(t.dwHighDateTime) << 32) | t.dwLowDateTime) * 1e-7;
  };
  return seconds(kernel) + seconds(user);
}

constexpr double kRate = 30;
constexpr double kGoalFps = 30;
constexpr double kGoalPacingMs = 2;
constexpr UINT kBenchStart = WM_APP + 0x3A1;

struct ShownFrame {
  int32_t time;    // the frame's composition time, ms
  double shownMs;  // the performance counter when the canvas had painted it
  double showMs;   // the same when the main window began to show it
  double dueMs;    // the counter's ms when it was due (the clock follows the sound)
};

struct Results {
  bool ran = false;
  int canvasWidth = 0, canvasHeight = 0;
  int frameWidth = 0, frameHeight = 0;  // the canvas's frame
  int chainWidth = 0, chainHeight = 0;  // the frame the chain made
  int expected = 0;
  int canvasRenders = 0, canvasTaken = 0;  // during playback
  double showSeconds = 0;                   // in the main window's code 1000
  double showProcessor = 0;                 // the same, the UI thread's processor time
  double playProcessor = 0, playSeconds = 0;  // the UI thread and the process during playback
  ANPlaybackStats stats;
  int64_t startClock = 0;
  int32_t playStart = 0;
  std::vector<ShownFrame> shown;
  double headlessSeconds = 0, headlessProcessor = 0;
  int headlessFrames = 0;
  int prepared = 0, passedOver = 0, seeks = 0;  // the preview frames' counts during playback
};

// The main window with scene A; once shown it plays the scene through in
// real time, pulls the same frames headless, and closes.
class PlaybackBenchWindow : public ANMainWindow {
 public:
  PlaybackBenchWindow(int32_t durationMs, int32_t mode, Results* results)
      : durationMs_(durationMs), mode_(mode), results_(results) {}

  // The autosave offer is left out: the bench starts instead.
  void OnShown() override { PostMessageW(Window(), kBenchStart, 0, 0); }

  INT_PTR DialogProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message == kBenchStart) {
      Run();
      SetModified(false);
      PostMessageW(Window(), WM_CLOSE, 0, 0);
      return TRUE;
    }
    return ANMainWindow::DialogProc(message, wParam, lParam);
  }

  void OnNotify(UINT code, WPARAM wParam, LPARAM lParam) override {
    const double t0 = Now(), c0 = ThreadProcessorNow();
    ANMainWindow::OnNotify(code, wParam, lParam);
    ANTimelinePanel* panel = Timeline().Panel();
    // Cached playback: its real-time phase, after the caching.
    if (code != 1000 || !recording_ || !panel || !panel->IsPlaying() || panel->Transport().IsCaching()) return;
    const double t1 = Now();
    results_->showSeconds += t1 - t0;
    results_->showProcessor += ThreadProcessorNow() - c0;
    const ANTransportBar& transport = panel->Transport();
    results_->shown.push_back(ShownFrame{int32_t(wParam), t1 * 1000, t0 * 1000,
                                         double(transport.StartClockMs() + (int32_t(wParam) - transport.PlayStartMs()))});
    const LImage* frame = Timeline().Frames() ? Timeline().Frames()->FrameAt(int32_t(wParam)) : nullptr;
    if (!results_->chainWidth && frame) {
      results_->chainWidth = frame->width;
      results_->chainHeight = frame->height;
    }
  }

 private:
  void Run() {
    ANTimelinePanel* panel = Timeline().Panel();
    ANPreviewFrames* frames = Timeline().Frames();
    if (!panel || !frames) return;
    ANComposition* scene = BuildBenchSceneA(Project(), durationMs_);
    RefreshAll();
    // The window's layout settles first (its messages handled): the canvas
    // keeps its size while it plays, and the chain is made once.
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
    ANCanvas& canvas = CompositionView()->Canvas();
    results_->canvasWidth = canvas.width;
    results_->canvasHeight = canvas.height;
    results_->frameWidth = canvas.FrameImage().width;
    results_->frameHeight = canvas.FrameImage().height;
    panel->Transport().SetPlayMode(mode_);
    panel->MoveCursor(0, true);
    results_->expected = int(std::floor(scene->GetContentDuration() * kRate / 1000)) + 1;
    results_->shown.reserve(size_t(results_->expected) + 16);
    const int renders = canvas.RenderCount(), taken = canvas.ShownFrameCount();
    const int prepared = frames->FramesPrepared(), passedOver = frames->FramesPassedOver(), seeks = frames->Seeks();
    recording_ = true;
    const double p0 = ThreadProcessorNow(), q0 = ProcessorNow();
    TogglePlayback();  // returns when the range has played
    results_->playProcessor = ThreadProcessorNow() - p0;
    results_->playSeconds = ProcessorNow() - q0;
    recording_ = false;
    results_->canvasRenders = canvas.RenderCount() - renders;
    results_->canvasTaken = canvas.ShownFrameCount() - taken;
    results_->prepared = frames->FramesPrepared() - prepared;
    results_->passedOver = frames->FramesPassedOver() - passedOver;
    results_->seeks = frames->Seeks() - seeks;
    results_->stats = panel->LastPlayback();
    results_->startClock = panel->Transport().StartClockMs();
    results_->playStart = panel->Transport().PlayStartMs();
    // The same frames pulled through the same object, flat out (drawn by
    // the chain, not taken from the cache).
    frames->DropCachedFrames();
    if (frames->Begin(scene, 0)) {
      const double t0 = Now(), p0 = ProcessorNow();
      for (int n = 0; n < results_->expected; ++n)
        if (frames->ShowFrameAt(int32_t(n * 1000 / kRate))) ++results_->headlessFrames;
      results_->headlessSeconds = Now() - t0;
      results_->headlessProcessor = ProcessorNow() - p0;
      frames->End();
    }
    results_->ran = true;
  }

  int32_t durationMs_;
  int32_t mode_;
  Results* results_;
  bool recording_ = false;
};

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const double seconds = argc > 1 ? std::max(1.0, _wtof(argv[1])) : 5;
  const bool cached = argc > 2 && wcscmp(argv[2], L"cached") == 0;
  StartProgram(nullptr);
  static const wchar_t* const kArguments[] = {L"kestrova.exe"};
  SetArguments(kArguments, 1);
  WriteSettingBool(L"Settings", L"EnableWelcomeDialog", false);
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_WIN95_CLASSES | ICC_STANDARD_CLASSES};
  InitCommonControlsEx(&controls);
  Results r;
  {
    PlaybackBenchWindow window(int32_t(seconds * 1000), cached ? kPlayCached : kPlayRealTime, &r);
    if (!RunMainWindow(&window)) {
      fprintf(stderr, "the main window could not be made\n");
      return 1;
    }
  }
  CoUninitialize();
  EndProgram(0);
  if (!r.ran || r.shown.empty()) {
    fprintf(stderr, "playback did not run\n");
    return 1;
  }
  // Pacing: shown less due, per frame.
  double sum = 0, worst = 0, begun = 0, begunWorst = 0;
  for (const ShownFrame& f : r.shown) {
    const double due = f.dueMs;
    const double error = f.shownMs - due;
    begun += f.showMs - due;
    if (std::fabs(f.showMs - due) > std::fabs(begunWorst)) begunWorst = f.showMs - due;
    sum += error;
    if (std::fabs(error) > std::fabs(worst)) worst = error;
  }
  const double mean = sum / double(r.shown.size());
  const double span = r.shown.back().shownMs - r.shown.front().shownMs;
  const double fps = r.shown.size() > 1 && span > 0 ? (r.shown.size() - 1) * 1000 / span : 0;
  const int dropped = r.stats.framesSkipped + std::max(0, r.expected - r.stats.framesShown - r.stats.framesSkipped);
  const double headlessFps = r.headlessSeconds > 0 ? r.headlessFrames / r.headlessSeconds : 0;
  printf("Scene A, %.1f s at %.0f fps (%d frames), %s, one thread of the UI\n", seconds, kRate, r.expected,
         cached ? "play mode 2 (the frames cached first, then played in real time)" : "play mode 1 (real time)");
  if (cached) printf("  frames cached first                %5d\n", int(r.stats.framesCached));
  printf("  canvas %d x %d, its frame %d x %d; the chain's frame %d x %d\n", r.canvasWidth, r.canvasHeight,
         r.frameWidth, r.frameHeight, r.chainWidth, r.chainHeight);
  printf("preview playback\n");
  printf("  frames shown                     %7d of %d (%d made by the chain)\n", int(r.stats.framesShown),
         r.expected, int(r.stats.framesMade));
  printf("  shown per second                 %7.2f fps\n", fps);
  printf("  canvas: rendered / took the chain's  %3d / %d\n", r.canvasRenders, r.canvasTaken);
  printf("  showing a frame (code 1000)      %7.2f ms mean, %.2f ms of the UI thread's processor time\n",
         1000 * r.showSeconds / double(r.shown.size()), 1000 * r.showProcessor / double(r.shown.size()));
  printf("  processor time while playing     %7.2f s, the UI thread %.2f s\n", r.playSeconds, r.playProcessor);
  printf("  chain: taken ahead / let go / moved  %3d / %d / %d\n", r.prepared, r.passedOver, r.seeks);
  printf("  repeated / skipped               %7d / %d\n", int(r.stats.framesRepeated), int(r.stats.framesSkipped));
  printf("  sound heard less frame shown     %7.2f ms mean (%.2f ms apart), %.2f ms worst over %d frames (one frame: "
         "%.1f ms)\n",
         r.stats.soundSamples ? r.stats.soundLeadSum / r.stats.soundSamples : 0.0,
         r.stats.soundSamples ? r.stats.soundOffsetSum / r.stats.soundSamples : 0.0, r.stats.soundOffsetMax,
         int(r.stats.soundSamples), 1000 / kRate);
  printf("  pacing error (shown - due)       %7.2f ms mean, %.2f ms worst\n", mean, worst);
  printf("    the show begun - due           %7.2f ms mean, %.2f ms worst\n", begun / double(r.shown.size()),
         begunWorst);
  printf("headless render (the same chain, flat out)\n");
  printf("  %d frames                        %7.2f fps  (%.2f ms per frame, %.2f ms processor)\n",
         r.headlessFrames, headlessFps, r.headlessFrames ? 1000 * r.headlessSeconds / r.headlessFrames : 0.0,
         r.headlessFrames ? 1000 * r.headlessProcessor / r.headlessFrames : 0.0);
  printf("  playback / headless rate         %7.3f\n", headlessFps > 0 ? fps / headlessFps : 0.0);
  const bool met = fps >= kGoalFps - 0.5 && dropped == 0 && r.stats.framesRepeated == 0 &&
                   std::fabs(mean) < kGoalPacingMs && std::fabs(worst) < kGoalPacingMs;
  printf("goal: %.0f fps, no frame dropped, pacing error under %.0f ms (mean and worst): %s\n", kGoalFps,
         kGoalPacingMs, met ? "met" : "not met");
  return 0;
}
