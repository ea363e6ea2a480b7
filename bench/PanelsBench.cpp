// The left panels with a thousand entries, in shown windows on the display:
// the media bin handed 1,000 small picture files (PNG files written to a
// temporary folder; their thumbnails made as the program makes them, by the
// bin's worker) and the objects tree of a composition of 1,000 objects (100
// parents of 9 children each: shapes, texts, parents). For each the time
// from handing the entries over until they are painted, and the time of
// every paint while the panel is scrolled from top to bottom by wheel steps
// (the wheel message, its handling and the paint; the worst and the mean).
// Wall-clock time on this thread, the panels' windows in one host window.
// The goals: each shown in under 1 s, no scrolling frame over 16 ms. No
// outside program shows these panels: there is no peer.
// Run: bench/panels.sh (a display and Wine, as the tests set them up).
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "BenchClock.h"
#include "BenchMessages.h"
#include "BenchPictures.h"
#include "gen/LCancelCheck.h"
#include "image/LImage.h"
#include "image/LImageFile.h"
#include "model/ANClipboard.h"
#include "model/ANMediaCache.h"
#include "model/ANObjectText.h"
#include "model/ANProject.h"
#include "model/ANTransform.h"
#include "panels/ANCompositionTabBar.h"
#include "panels/ANMediaBin.h"
#include "panels/ANMediaThumbnails.h"
#include "product/LProductServices.h"
#include "ui/window/LDialog.h"

namespace {

constexpr int kItems = 1000;
constexpr double kGoalShowSeconds = 1.0;
constexpr double kGoalFrameMs = 16.0;

// Dispatches what is queued, without waiting.
// Waits for a message or a few milliseconds, then dispatches.
void PumpWaiting() {
  MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
  Pump();
}

// 100 parents of 9 children each: a parent, then rectangles, ellipses and
// texts under it.
void FillComposition(ANComposition* composition) {
  for (int p = 0; p < kItems / 10; ++p) {
    ANObject* parent = new ANObjectDummy(ANPoint{0, 0});
    wchar_t name[64];
    swprintf(name, 64, L"Group %d", p + 1);
    parent->SetName(name);
    composition->AppendObject(parent);
    for (int c = 0; c < 9; ++c) {
      ANObject* child = nullptr;
      swprintf(name, 64, L"Object %d.%d", p + 1, c + 1);
      const ANPoint at{0.01 * c, 0.01 * p};
      if (c % 3 == 0)
        child = new ANObjectRectangle(name, at);
      else if (c % 3 == 1)
        child = new ANObjectEllipse(name, at);
      else
        child = new ANObjectText(name, at);
      child->SetName(name);
      composition->AppendObject(child);
      child->GetTransform()->parent = parent->GetTransform();
    }
  }
}

// Processor seconds (user and kernel) this thread has spent: a figure of the
// work per step that the machine's load does not stretch.
double ThreadProcessorNow() {
  FILETIME created, exited, kernel, user;
  if (!GetThreadTimes(GetCurrentThread(), &created, &exited, &kernel, &user)) return 0;
  const auto seconds = [](const FILETIME& t) {
    return double((uint64_t(t.dwHighDateTime) << 32) | t.dwLowDateTime) * 1e-7;
  };
  return seconds(kernel) + seconds(user);
}

struct Frames {
  double processor = 0;  // the thread's processor seconds over all steps
  double worst = 0, sum = 0;
  int count = 0, worstStep = -1, over = 0;
  void Add(double seconds) {
    if (seconds > worst) worstStep = count;
    worst = std::max(worst, seconds);
    over += 1000 * seconds > kGoalFrameMs;
    sum += seconds;
    ++count;
  }
  double MeanMs() const { return count ? 1000 * sum / count : 0; }
};

// One wheel step down on the window (the message a wheel notch sends), then
// the paint it asked for; repeated until the view stops moving.
template <class Position>
Frames ScrollToBottom(HWND window, Position position) {
  Frames frames;
  RECT r = {};
  GetWindowRect(window, &r);
  const LPARAM at = MAKELPARAM((r.left + r.right) / 2, (r.top + r.bottom) / 2);
  const double cpu0 = ThreadProcessorNow();
  for (int step = 0; step < 100000; ++step) {
    const int before = position();
    const double t0 = Now();
    SendMessageW(window, WM_MOUSEWHEEL, MAKEWPARAM(0, WORD(-WHEEL_DELTA)), at);
    UpdateWindow(window);
    GdiFlush();
    const double t1 = Now();
    if (position() == before) break;
    frames.Add(t1 - t0);
    Pump();
  }
  frames.processor = ThreadProcessorNow() - cpu0;
  return frames;
}

void PrintFrames(const Frames& frames) {
  printf("  scrolling, %d wheel steps           worst %6.2f ms (step %d), mean %6.2f ms, %d over %.0f ms"
         "  (goal: none over %.0f ms)\n",
         frames.count, 1000 * frames.worst, frames.worstStep, frames.MeanMs(), frames.over, kGoalFrameMs, kGoalFrameMs);
  printf("  the UI thread's processor time a step  %6.2f ms\n",
         frames.count ? 1000 * frames.processor / frames.count : 0.0);
}

class Host : public LDialog {};

}  // namespace

int main() {
  // As the program starts: its component lookup (zlib for the PNG files).
  InstallProductServices();
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  wchar_t folder[MAX_PATH];
  swprintf(folder, MAX_PATH, L"%lsKestrovaPanelsBench%lu", temp, GetCurrentProcessId());
  CreateDirectoryW(folder, nullptr);
  std::vector<std::wstring> paths;
  if (!WriteBenchPictures(folder, kItems, &paths)) {
    fprintf(stderr, "the pictures could not be written\n");
    return 1;
  }
  ANProject project;
  ANClipboard clipboard;
  ANMediaCache cache(temp, 10);
  Host host;
  if (!LDialog::CreateModelessEmpty(&host, nullptr)) {
    fprintf(stderr, "no host window\n");
    return 1;
  }
  SetWindowTextW(host.Window(), L"Kestrova panels bench");
  const int panelWidth = 330, panelHeight = 720;
  MoveWindow(host.Window(), 0, 0, 2 * panelWidth + 40, panelHeight + 60, TRUE);
  ShowWindow(host.Window(), SW_SHOW);
  ANCompositionTabBar tabBar(&project, &clipboard, &cache);
  ANMediaBin bin;
  if (!tabBar.Create(&host) || !bin.Create(&host)) {
    fprintf(stderr, "the panels could not be made\n");
    return 1;
  }
  MoveWindow(tabBar.Window(), 0, 0, panelWidth, panelHeight, TRUE);
  MoveWindow(bin.Window(), panelWidth + 10, 0, panelWidth, panelHeight, TRUE);
  UpdateWindow(host.Window());
  Pump();
  bool met = true;
  printf("Left panels with %d entries in shown windows, wall-clock time on the UI thread\n", kItems);

  // A thumbnail made from its file alone (the worker's share of the bin).
  {
    LImage thumb;
    const double t0 = Now();
    for (int i = 0; i < 50; ++i) MakeMediaFileThumbnail(paths[size_t(i)].c_str(), &thumb);
    printf("one thumbnail made from its file (mean of 50)  %.2f ms\n", 1000 * (Now() - t0) / 50);
  }

  // The media bin: handed the files, until every thumbnail is painted.
  {
    HWND list = bin.List().Window();
    std::vector<const wchar_t*> pointers;
    for (const auto& p : paths) pointers.push_back(p.c_str());
    const double t0 = Now();
    bin.AddFiles(pointers.data(), int(pointers.size()));
    UpdateWindow(list);
    const double first = Now() - t0;
    // The entries that fit the view: the rows that fit, by the columns.
    // The worker makes the thumbnails in the bin's order.
    RECT client = {};
    GetClientRect(list, &client);
    const int rowPitch = std::max(bin.List().LinesToPixelsY(7.75f), 1);
    const int inView = std::min(kItems, bin.List().ColumnCount() * int((client.bottom + rowPitch - 1) / rowPitch));
    double visible = -1;
    for (int guard = 0; guard < 60000; ++guard) {
      PumpWaiting();
      const int ready = bin.List().ReadyCount();
      if (visible < 0 && ready >= inView) {
        UpdateWindow(list);
        visible = Now() - t0;
      }
      if (ready == kItems) break;
    }
    UpdateWindow(list);
    const double whole = Now() - t0;
    const int ready = bin.List().ReadyCount();
    printf("media bin, %d picture files\n", kItems);
    printf("  first paint (entries laid out)      %8.3f s\n", first);
    printf("  the view's %d thumbnails painted     %8.3f s  (goal: under %.1f s)\n", inView, visible, kGoalShowSeconds);
    printf("  all %d thumbnails made and painted %8.3f s  (%d made)\n", kItems, whole, ready);
    const Frames frames = ScrollToBottom(list, [&] {
      RECT r = {};
      GetClientRect(list, &r);
      const ANMediaBinThumb* last = bin.List().Thumb(kItems - 1);
      return last ? int(last->top) : 0;
    });
    PrintFrames(frames);
    met = met && visible >= 0 && visible < kGoalShowSeconds && 1000 * frames.worst <= kGoalFrameMs;

    // Handed the files again and scrolled to the end at once: until the
    // thumbnails of the entries in the window there are painted.
    bin.Clear();
    UpdateWindow(list);
    Pump();
    const double t1 = Now();
    bin.AddFiles(pointers.data(), int(pointers.size()));
    UpdateWindow(list);
    for (int step = 0; step < 100; ++step) {
      SendMessageW(list, WM_MOUSEWHEEL, MAKEWPARAM(0, WORD(-10 * WHEEL_DELTA)), 0);
      UpdateWindow(list);
    }
    const auto endReady = [&] {
      for (int i = kItems - inView; i < kItems; ++i)
        if (!bin.List().ThumbReady(i)) return false;
      return true;
    };
    for (int guard = 0; guard < 60000 && !endReady(); ++guard) PumpWaiting();
    UpdateWindow(list);
    const double atEnd = Now() - t1;
    printf("  scrolled to the end at once: the view's thumbnails painted  %.3f s, %d of %d made by then"
           "  (goal: under %.1f s)\n",
           atEnd, bin.List().ReadyCount(), kItems, kGoalShowSeconds);
    met = met && atEnd < kGoalShowSeconds;
    // The rest made before the tree is measured, which would share the
    // processor with the worker otherwise.
    for (int guard = 0; guard < 60000 && bin.List().ReadyCount() < kItems; ++guard) PumpWaiting();
  }

  // The objects tree: the composition made active, until its rows are
  // painted.
  {
    ANComposition* composition = new ANComposition(L"Composition 1", 30000, 16, 9, 30.0);
    project.AppendItem(composition);
    FillComposition(composition);
    HWND tree = tabBar.Tree().Window();
    const double t0 = Now();
    project.SetActiveComposition(composition);
    tabBar.Refresh(true);
    UpdateWindow(tree);
    GdiFlush();
    const double shown = Now() - t0;
    Pump();
    printf("objects tree, %d objects (100 parents of 9)\n", composition->ObjectCount());
    printf("  shown (rows laid out and painted)   %8.3f s  (goal: under %.1f s)\n", shown, kGoalShowSeconds);
    const Frames frames = ScrollToBottom(tree, [&] { return tabBar.Tree().ScrollY(); });
    PrintFrames(frames);
    met = met && shown < kGoalShowSeconds && 1000 * frames.worst <= kGoalFrameMs;
  }
  printf("peer: none (no outside program shows these panels)\n");
  printf("goals %s\n", met ? "met" : "not met");
  DestroyWindow(bin.Window());
  DestroyWindow(tabBar.Window());
  DestroyWindow(host.Window());
  for (const auto& p : paths) DeleteFileW(p.c_str());
  RemoveDirectoryW(folder);
  return 0;
}
