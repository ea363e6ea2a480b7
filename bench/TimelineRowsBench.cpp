// The timeline's rows with a composition of 2,000 objects, each a rectangle
// whose position has keys at 0, 1 s and 2 s, in a shown timeline panel on
// the display: the time from handing the composition to the panel until its
// rows are built and painted, then every step while the rows (all expanded)
// are scrolled from top to bottom by wheel steps, and every step of a key
// drag (the press on a key, then mouse moves of 3 pixels: the keys moved,
// the rows repainted), once with one key selected and once with the 2,000
// keys at 1 s selected. Wall-clock time on this thread, and the thread's
// processor time a step. The goals: built in under 500 ms, no scrolling or
// drag step over 16 ms. No outside program shows these rows: there is no
// peer. Run: bench/timeline_rows.sh (a display and Wine, as the tests set
// them up).
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <utility>
#include <vector>

#include "BenchClock.h"
#include "model/ANKey.h"
#include "model/ANObject.h"
#include "model/ANProject.h"
#include "model/ANTransform.h"
#include "timeline/ANPropertyOwnerRow.h"
#include "timeline/ANTimelineObjectRow.h"
#include "timeline/ANTimelinePanel.h"
#include "ui/window/LDialog.h"

namespace {

constexpr int kObjects = 2000;
constexpr double kGoalBuildMs = 500;
constexpr double kGoalStepMs = 16;

void Pump() {
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

double ThreadProcessorNow() {
  FILETIME created, exited, kernel, user;
  if (!GetThreadTimes(GetCurrentThread(), &created, &exited, &kernel, &user)) return 0;
  const auto seconds = [](const FILETIME& t) {
    return double((uint64_t(t.dwHighDateTime) << 32) | t.dwLowDateTime) * 1e-7;
  };
  return seconds(kernel) + seconds(user);
}

struct Steps {
  double worst = 0, sum = 0, processor = 0;
  int count = 0, over = 0;
  void Add(double seconds) {
    worst = std::max(worst, seconds);
    sum += seconds;
    over += 1000 * seconds > kGoalStepMs;
    ++count;
  }
  void Print(const char* what) const {
    printf("  %-34s %5d steps, worst %6.2f ms, mean %6.2f ms, %d over %.0f ms, processor %6.2f ms a step"
           "  (goal: none over %.0f ms)\n",
           what, count, 1000 * worst, count ? 1000 * sum / count : 0.0, over, kGoalStepMs,
           count ? 1000 * processor / count : 0.0, kGoalStepMs);
  }
};

void Redraw(HWND window) {
  RedrawWindow(window, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
  GdiFlush();
}

// The press on the key of the first row in view, moves of 3 pixels to the
// right, the release.
Steps DragKey(ANTimelinePanel& panel, int moves) {
  Steps steps;
  ANTimelineObjectTree& tree = panel.Tree();
  ANTimelineObjectRow* row = tree.Rows();
  while (row && !row->Window()) row = static_cast<ANTimelineObjectRow*>(row->next);
  if (!row) return steps;
  std::vector<std::pair<ANProperty*, int>> lines;
  row->CollectBandLines(&lines);
  ANKeyBase* key = nullptr;
  int line = 0;
  for (const auto& l : lines) {
    std::vector<ANKeyBase*> keys;
    CollectPropertyKeyList(l.first, &keys);
    if (keys.size() > 1) key = keys[1], line = l.second;
  }
  if (!key) return steps;
  HWND window = row->Window();
  const int x = row->CaptionWidth() + row->KeyToX(key), y = line * row->BaseHeight() + row->BaseHeight() / 2;
  SendMessageW(window, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y));
  const double cpu0 = ThreadProcessorNow();
  for (int i = 1; i <= moves; ++i) {
    const double t0 = Now();
    SendMessageW(window, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(x + 3 * i, y));
    Redraw(tree.Window());
    steps.Add(Now() - t0);
    Pump();
  }
  steps.processor = ThreadProcessorNow() - cpu0;
  SendMessageW(window, WM_LBUTTONUP, 0, MAKELPARAM(x + 3 * moves, y));
  return steps;
}

class Host : public LDialog {};

}  // namespace

int main() {
  ANProject project;
  ANComposition* composition = new ANComposition(L"Bench", 10000, 16, 9, 25);
  project.AppendItem(composition);
  for (int i = 0; i < kObjects; ++i) {
    wchar_t name[32];
    swprintf(name, 32, L"Object %d", i + 1);
    ANObject* o = new ANObjectRectangle(name, ANPoint{0.001 * i, 0});
    o->duration = 8000;
    ANPropertyPoint* position = o->GetTransform()->GetPosition();
    for (double t : {0.0, 1000.0, 2000.0}) position->AddKey(t, ANPoint{t / 1000, 0});
    composition->AppendObject(o);
  }
  Host host;
  if (!LDialog::CreateModelessEmpty(&host, nullptr)) {
    fprintf(stderr, "no host window\n");
    return 1;
  }
  SetWindowTextW(host.Window(), L"Kestrova timeline rows bench");
  MoveWindow(host.Window(), 0, 0, 1200, 700, TRUE);
  ShowWindow(host.Window(), SW_SHOW);
  ANTimelinePanel panel(&project);
  if (!panel.Create(&host)) {
    fprintf(stderr, "no timeline panel\n");
    return 1;
  }
  MoveWindow(panel.Window(), 0, 0, 1180, 660, TRUE);
  Pump();
  printf("Timeline rows: %d objects with 3 keys each\n", kObjects);
  const double t0 = Now();
  panel.SetComposition(composition);
  Redraw(panel.Window());
  const double built = Now() - t0;
  printf("  the rows built and painted           %8.1f ms  (goal: under %.0f ms)\n", 1000 * built, kGoalBuildMs);
  ANTimelineObjectTree& tree = panel.Tree();
  tree.ExpandAll();
  Redraw(panel.Window());
  Pump();
  Steps scroll;
  const double cpu0 = ThreadProcessorNow();
  for (int step = 0; step < 100000; ++step) {
    const int before = tree.ScrollY();
    const double s0 = Now();
    SendMessageW(tree.Window(), WM_MOUSEWHEEL, MAKEWPARAM(0, WORD(-WHEEL_DELTA)), 0);
    Redraw(tree.Window());
    const double s1 = Now();
    if (tree.ScrollY() == before) break;
    scroll.Add(s1 - s0);
    Pump();
  }
  scroll.processor = ThreadProcessorNow() - cpu0;
  scroll.Print("scrolling the expanded rows");
  printf("  rows with windows at the end          %d of %d\n", tree.WindowCount(), tree.RowCount());
  tree.ScrollTo(0, 0);
  tree.RefreshVisibleRows(true);
  composition->DeselectAllKeys();
  DragKey(panel, 40).Print("dragging one key");
  for (ANObject* o = composition->FirstObject(); o; o = o->NextObject())
    o->GetTransform()->GetPosition()->track.keys->next->flags |= AN_KEY_SELECTED;
  DragKey(panel, 40).Print("dragging 2,000 selected keys");
  DestroyWindow(panel.Window());
  DestroyWindow(host.Window());
  return 0;
}
