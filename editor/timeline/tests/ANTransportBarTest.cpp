#include "ANTransportBar.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "ANTimelinePanel.h"
#include "model/ANObject.h"
#include "model/ANProject.h"
#include "model/ANTransform.h"
#include "product/SVarTest.h"
#include "ui/window/LDialog.h"

namespace {

// The loop's pacing: which frame is due at a clock time and how long the
// loop waits for it.
TEST(ANTransportBarTest, PacingTable) {
  const struct {
    int32_t mode;
    double rate;
    int32_t t, current, last;
    float speed;
    int32_t frame, frameTime, wait;
    bool fresh;
  } cases[] = {
      // Real time: the clock's frame; a frame shown already waits half the
      // time to the next.
      {kPlayRealTime, 25, 100, 0, 0, 1.0f, 2, 80, 0, true},
      {kPlayRealTime, 25, 90, 2, 2, 1.0f, 2, 80, 15, false},
      {kPlayRealTime, 25, 1000, 2, 2, 1.0f, 25, 1000, 0, true},  // slow rendering: frames skipped
      // A frame is due at its own (truncated) time, not a ms after it.
      {kPlayRealTime, 30, 33, 0, 0, 1.0f, 1, 33, 0, true},
      {kPlayRealTime, 30, 32, 0, 0, 1.0f, 0, 0, 0, false},
      {kPlayRealTime, 30, 999, 29, 29, 1.0f, 29, 966, 0, false},
      {kPlayRealTime, 30, 1000, 29, 29, 1.0f, 30, 1000, 0, true},
      // The clock moved back to the sound: the frame shown waits for the
      // next one's time, no earlier frame is shown again.
      {kPlayRealTime, 30, 40, 3, 3, 1.0f, 1, 33, 46, false},
      {kPlayRealTime, 30, 34, 0, 0, 1.5f, 2, 66, 0, true},       // faster than real time: one ahead
      // Every frame: the counter's frame, waiting for its time.
      {kPlayEveryFrame, 25, 100, 5, 0, 1.0f, 5, 200, 50, false},
      {kPlayEveryFrame, 25, 300, 5, 0, 1.0f, 5, 200, -50, false},  // late: shown at once
      {kPlayUntilLastKey, 30, 0, 3, 0, 1.0f, 3, 100, 50, false},
      // Backward in real time (a held Left): the clock runs down; a frame
      // is fresh once the clock is below the start of the frame shown.
      {kPlayRealTime, 30, 990, 29, 29, -1.0f, 29, 966, 12, false},
      {kPlayRealTime, 30, 960, 29, 29, -1.0f, 28, 933, 0, true},
      {kPlayRealTime, 30, 500, 29, 29, -2.0f, 15, 500, 0, true},  // faster: frames passed over
  };
  for (const auto& c : cases) {
    const ANPlaybackStep s = PacePlayback(c.mode, c.rate, c.t, c.current, c.last, c.speed);
    EXPECT_EQ(s.frame, c.frame) << c.mode << " t " << c.t;
    EXPECT_EQ(s.frameTime, c.frameTime) << c.mode << " t " << c.t;
    EXPECT_EQ(s.wait, c.wait) << c.mode << " t " << c.t;
    EXPECT_EQ(s.fresh, c.fresh) << c.mode << " t " << c.t;
  }
}

// A held arrow key moves more frames a step the longer it is held.
TEST(ANTransportBarTest, HeldKeyStepsGrowWithTheHold) {
  const struct {
    uint32_t heldMs;
    int32_t steps;
  } cases[] = {{0, 1},    {400, 1},   {401, 2},   {800, 2},   {801, 4},         {1600, 4},
               {1601, 8}, {3200, 8},  {3201, 16}, {60000, 16}, {0xFFFFFFFFu, 16}};
  for (const auto& c : cases) EXPECT_EQ(HeldKeySteps(c.heldMs), c.steps) << c.heldMs;
}

// The previous-key and next-key targets, keys at 0, 1000 and 2000 ms at a
// frame of 33 ms: within a frame of the cursor a key counts as where the
// cursor stands; past the last key either way it is the last key.
TEST(ANTransportBarTest, KeyTargetsTable) {
  const std::vector<double> keys = {0, 1000, 2000};
  const struct {
    double cursor;
    bool next;
    int32_t target;
  } cases[] = {
      {0, true, 1},      {500, true, 1},    {990, true, 2},  {1000, true, 2},  {1967, true, 2},
      {1968, true, 2},   {2500, true, 2},   // after the last key: the last key
      {1500, false, 1},  {1034, false, 1},  {1033, false, 0}, {1000, false, 0}, {500, false, 0},
      {0, false, 2},     // at the first key: the last key
      {2500, false, 2},  {2034, false, 2},  {2033, false, 1},
  };
  for (const auto& c : cases)
    EXPECT_EQ(FindKeyTarget(keys, c.cursor, 33, c.next), c.target) << c.cursor << (c.next ? " next" : " previous");
  EXPECT_EQ(FindKeyTarget({}, 0, 33, true), -1);
  EXPECT_EQ(FindKeyTarget({500}, 0, 33, false), 0);
}

// The transport's row: play, loop, then start, back, forward and end; with
// the key buttons' switch on, previous-key before start and next-key last.
TEST(ANTransportBarTest, KeyButtonsStandInTheRowOnlyWithTheirSwitch) {
  ANProject project;
  for (bool on : {false, true}) {
    LFeatureSwitchOverride keys(L"WNDi", on);
    LDialog host;
    ASSERT_TRUE(LDialog::CreateModeless(&host, nullptr));
    ANTransportBar bar(&project, nullptr);
    ASSERT_TRUE(bar.Create(&host));
    MoveWindow(bar.Window(), 0, 0, 600, 40, TRUE);
    bar.LayoutContent(0, 0, 600, 40);
    std::vector<UINT> order = {ANTransportBar::kPlay, ANTransportBar::kLoop, ANTransportBar::kStart,
                               ANTransportBar::kBack, ANTransportBar::kForward, ANTransportBar::kEnd};
    if (on) {
      order.insert(order.begin() + 2, ANTransportBar::kPreviousKey);
      order.push_back(ANTransportBar::kNextKey);
    }
    int right = -1;
    for (UINT id : order) {
      HWND button = GetDlgItem(bar.Window(), int(id));
      ASSERT_NE(button, nullptr) << id;
      RECT r = {};
      GetWindowRect(button, &r);
      MapWindowPoints(nullptr, bar.Window(), reinterpret_cast<POINT*>(&r), 2);
      EXPECT_EQ(r.left, right < 0 ? 0 : right) << id << " follows the one before";
      EXPECT_GT(r.right - r.left, 0) << id;
      if (id != ANTransportBar::kPlay) {
        EXPECT_EQ(r.right - r.left, r.bottom - r.top) << id << " is square";
      }
      right = r.right;
    }
    if (!on) {
      EXPECT_EQ(GetDlgItem(bar.Window(), ANTransportBar::kPreviousKey), nullptr);
      EXPECT_EQ(GetDlgItem(bar.Window(), ANTransportBar::kNextKey), nullptr);
    }
    DestroyWindow(bar.Window());
    DestroyWindow(host.Window());
  }
}

// The panel's key and frame steps on a composition with position keys at
// 0, 1000 and 2000 ms (30 fps, 3 s): the previous-key and next-key buttons
// are enabled while a key lies that way.
TEST(ANTransportBarTest, PanelGoesToKeysAndStepsFrames) {
  LFeatureSwitchOverride keys(L"WNDi", true);
  ANProject project;
  ANComposition* c = new ANComposition(L"Keys", 3000, 16, 9, 30);
  project.AppendItem(c);
  ANObjectEllipse* circle = new ANObjectEllipse(L"Circle", ANPoint{0, 0});
  circle->duration = 3000;
  for (int32_t t : {0, 1000, 2000}) circle->GetTransform()->GetPosition()->SetKey(t, ANPoint{t * 0.0001, 0});
  c->AppendObject(circle);
  project.SetActiveComposition(c);
  LDialog host;
  ASSERT_TRUE(LDialog::CreateModeless(&host, nullptr));
  ANTimelinePanel panel(&project);
  ASSERT_TRUE(panel.Create(&host));
  MoveWindow(panel.Window(), 0, 0, 900, 200, TRUE);
  panel.SetComposition(c);
  HWND bar = panel.Transport().Window();
  const struct {
    const char* what;
    void (*act)(ANTimelinePanel&);
    int32_t cursor;
    bool previousOn, nextOn;
  } steps[] = {
      {"next key", [](ANTimelinePanel& p) { p.GoToKey(true); }, 1000, true, true},
      {"next key", [](ANTimelinePanel& p) { p.GoToKey(true); }, 2000, true, false},
      {"next key past the last", [](ANTimelinePanel& p) { p.GoToKey(true); }, 2000, true, false},
      {"4 frames forward", [](ANTimelinePanel& p) { p.StepForward(4, false); }, 2133, true, false},
      {"16 frames back", [](ANTimelinePanel& p) { p.StepBack(16, false); }, 1600, true, true},
      {"previous key", [](ANTimelinePanel& p) { p.GoToKey(false); }, 1000, true, true},
      {"previous key", [](ANTimelinePanel& p) { p.GoToKey(false); }, 0, false, true},
      {"previous key at the first", [](ANTimelinePanel& p) { p.GoToKey(false); }, 2000, true, false},
      {"100 frames forward: the content end", [](ANTimelinePanel& p) { p.StepForward(100, false); }, 3000, true,
       false},
      {"100 frames back", [](ANTimelinePanel& p) { p.StepBack(100, false); }, 0, false, true},
  };
  for (const auto& s : steps) {
    s.act(panel);
    EXPECT_EQ(panel.Ruler().Cursor(), s.cursor) << s.what;
    EXPECT_EQ(int32_t(c->currentTime), s.cursor) << s.what;
    EXPECT_EQ(IsWindowEnabled(GetDlgItem(bar, ANTransportBar::kPreviousKey)) != FALSE, s.previousOn) << s.what;
    EXPECT_EQ(IsWindowEnabled(GetDlgItem(bar, ANTransportBar::kNextKey)) != FALSE, s.nextOn) << s.what;
  }
  DestroyWindow(bar);
  DestroyWindow(panel.Window());
  DestroyWindow(host.Window());
}

// The panel's move up and move down buttons: enabled for exactly one
// selected object that is not already first (up) or last (down); a click
// asks the parent to move the selected object.
TEST(ANTransportBarTest, MoveButtonsFollowTheSelection) {
  ANProject project;
  ANComposition* c = new ANComposition(L"Rows", 3000, 16, 9, 30);
  project.AppendItem(c);
  ANObjectEllipse* objects[3];
  for (auto*& o : objects) {
    o = new ANObjectEllipse(L"Circle", ANPoint{0, 0});
    o->duration = 3000;
    c->AppendObject(o);
  }
  project.SetActiveComposition(c);
  LDialog host;
  ASSERT_TRUE(LDialog::CreateModeless(&host, nullptr));
  struct Heard : LNotifySink {
    void OnNotify(UINT code, WPARAM wParam, LPARAM) override { heard.push_back({code, wParam}); }
    std::vector<std::pair<UINT, WPARAM>> heard;
  } parent;
  for (UINT code : {5019u, 5020u}) ASSERT_TRUE(AddCommandHook(&host, code, &parent));
  ANTimelinePanel panel(&project);
  ASSERT_TRUE(panel.Create(&host));
  MoveWindow(panel.Window(), 0, 0, 900, 200, TRUE);
  panel.SetComposition(c);
  HWND up = GetDlgItem(panel.Window(), ANTimelinePanel::kMoveUpButton);
  HWND down = GetDlgItem(panel.Window(), ANTimelinePanel::kMoveDownButton);
  ASSERT_NE(up, nullptr);
  ASSERT_NE(down, nullptr);
  const struct {
    const char* what;
    bool selected[3];
    bool upOn, downOn;
  } cases[] = {
      {"nothing selected", {false, false, false}, false, false},
      {"the first", {true, false, false}, false, true},
      {"the middle", {false, true, false}, true, true},
      {"the last", {false, false, true}, true, false},
      {"two", {true, true, false}, false, false},
  };
  for (const auto& k : cases) {
    for (int i = 0; i < 3; ++i) objects[i]->isSelected = k.selected[i];
    panel.Refresh(false);
    EXPECT_EQ(IsWindowEnabled(up) != FALSE, k.upOn) << k.what;
    EXPECT_EQ(IsWindowEnabled(down) != FALSE, k.downOn) << k.what;
  }
  for (int i = 0; i < 3; ++i) objects[i]->isSelected = i == 1;
  panel.Refresh(false);
  SendMessageW(up, BM_CLICK, 0, 0);
  SendMessageW(down, BM_CLICK, 0, 0);
  ASSERT_EQ(parent.heard.size(), 2u);
  EXPECT_EQ(parent.heard[0], std::make_pair(5019u, reinterpret_cast<WPARAM>(objects[1])));
  EXPECT_EQ(parent.heard[1], std::make_pair(5020u, reinterpret_cast<WPARAM>(objects[1])));
  panel.Reset();
  EXPECT_FALSE(IsWindowEnabled(up));
  EXPECT_FALSE(IsWindowEnabled(down));
  EXPECT_FALSE(IsWindowEnabled(GetDlgItem(panel.Window(), ANTimelinePanel::kDurationButton)));
  DestroyWindow(panel.Transport().Window());
  DestroyWindow(panel.Window());
  DestroyWindow(host.Window());
}

}  // namespace
