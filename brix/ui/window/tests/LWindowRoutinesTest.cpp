/*
 * Tests window helpers on live windows, menus and timers: scroll bar visibility, swapping a
 * submenu, repeating and one-shot timers, and a reference to a child window. The menu test follows
 * which side has to destroy each menu after a swap. The timer test uses one record for several
 * targets in turn and pumps this thread's messages while it waits for ticks. The child window test
 * goes on after the native window is destroyed, while its object still exists.
 */
#include "ui/window/LWindowRoutines.h"

#include "ui/window/LWindow.h"

#include <gtest/gtest.h>

#include "HookTestWindow.h"

#include <memory>
#include <vector>

namespace {

// A shown top-level window of a plain class with the given style.
class PlainWindow : public LWindow {
 public:
  explicit PlainWindow(DWORD style, HMENU menu = nullptr) {
    WNDCLASSW wc = {};
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"KRoutinesPlainWindow";
    // Fails from the second window on because the class is already registered; the result is
    // ignored, as the existing class serves just as well.
    RegisterClassW(&wc);
    SetWindow(CreateWindowExW(0, L"KRoutinesPlainWindow", L"", style, 10, 10, 200, 150, nullptr, menu,
                              GetModuleHandleW(nullptr), nullptr));
  }
  ~PlainWindow() override {
    if (Window()) DestroyWindow(Window());
  }
};

void PumpRoutines(DWORD milliseconds) {
  const DWORD start = GetTickCount();
  // The unsigned difference stays right when GetTickCount wraps around, and the wait below lasts
  // at most 5 ms, so the deadline is checked even when no message comes.
  while (GetTickCount() - start < milliseconds) {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
  }
}

// Pumps until the condition holds, up to a minute.
template <class Done>
bool PumpRoutinesUntil(Done done) {
  const DWORD start = GetTickCount();
  // Checked only between slices of about 10 ms, so more than one tick may arrive before it is
  // seen; callers should wait for "at least" a count.
  while (!done()) {
    if (GetTickCount() - start > 60000) return false;
    PumpRoutines(10);
  }
  return true;
}

TEST(WindowRoutines, ScrollBarVisibility) {
  struct Case {
    DWORD style;
    bool horizontal, vertical;
  };
  const Case cases[] = {
      {WS_OVERLAPPEDWINDOW | WS_VISIBLE | WS_HSCROLL | WS_VSCROLL, true, true},
      {WS_OVERLAPPEDWINDOW | WS_VISIBLE | WS_VSCROLL, false, true},
      {WS_OVERLAPPEDWINDOW | WS_VISIBLE | WS_HSCROLL, true, false},
      {WS_OVERLAPPEDWINDOW | WS_VISIBLE, false, false},
  };
  for (const Case& c : cases) {
    PlainWindow window(c.style);
    ASSERT_NE(window.Window(), nullptr);
    EXPECT_EQ(IsHorzScrollBarVisible(&window), c.horizontal) << std::hex << c.style;
    EXPECT_EQ(IsVertScrollBarVisible(&window), c.vertical) << std::hex << c.style;
  }
  // A bar the program hides is no longer visible.
  PlainWindow window(WS_OVERLAPPEDWINDOW | WS_VISIBLE | WS_VSCROLL);
  ShowScrollBar(window.Window(), SB_VERT, FALSE);
  EXPECT_FALSE(IsVertScrollBarVisible(&window));
  ShowScrollBar(window.Window(), SB_VERT, TRUE);
  EXPECT_TRUE(IsVertScrollBarVisible(&window));

  // An object without a native window and a null pointer both count as having no visible bar.
  LWindow none;
  EXPECT_FALSE(IsVertScrollBarVisible(&none));
  EXPECT_FALSE(IsHorzScrollBarVisible(nullptr));
}

TEST(WindowRoutines, ReplaceRecentFilesSubmenu) {
  HMENU bar = CreateMenu();
  HMENU file = CreatePopupMenu();
  HMENU oldRecent = CreatePopupMenu();
  AppendMenuW(oldRecent, MF_STRING, 100, L"old.apj");
  AppendMenuW(file, MF_STRING, 1, L"Open");
  AppendMenuW(file, MF_POPUP, reinterpret_cast<UINT_PTR>(oldRecent), L"Recent");
  // The recent item is found by its command, so the popup item gets it.
  MENUITEMINFOW id = {};
  id.cbSize = sizeof(id);
  id.fMask = MIIM_ID;
  id.wID = L_COMMAND_RECENT_FILES;
  ASSERT_TRUE(SetMenuItemInfoW(file, 1, TRUE, &id));
  AppendMenuW(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(file), L"File");
  // The window takes over the bar and destroys it, submenus included, when it is destroyed itself,
  // so the test frees only the stray menu.
  PlainWindow window(WS_OVERLAPPEDWINDOW, bar);
  ASSERT_EQ(GetMenu(window.Window()), bar);

  HMENU newRecent = CreatePopupMenu();
  AppendMenuW(newRecent, MF_STRING, 101, L"new.apj");
  ASSERT_TRUE(ReplaceRecentFilesSubmenu(window.Window(), newRecent));
  EXPECT_FALSE(IsMenu(oldRecent)) << "the old submenu is destroyed";
  EXPECT_EQ(GetSubMenu(file, 1), newRecent);
  // Setting the same submenu again keeps it.
  ASSERT_TRUE(ReplaceRecentFilesSubmenu(window.Window(), newRecent));
  // A swap destroys the previous submenu, so an unchanged handle has to be told apart or the menu
  // would lose the submenu it is using.
  EXPECT_TRUE(IsMenu(newRecent));

  // Without the item, or without a menu: false, and the new submenu is left to the caller.
  HMENU stray = CreatePopupMenu();
  // DeleteMenu also destroys the submenu of the item, so newRecent is gone after this.
  ASSERT_TRUE(DeleteMenu(file, L_COMMAND_RECENT_FILES, MF_BYCOMMAND));
  EXPECT_FALSE(ReplaceRecentFilesSubmenu(window.Window(), stray));
  PlainWindow plain(WS_OVERLAPPEDWINDOW);
  EXPECT_FALSE(ReplaceRecentFilesSubmenu(plain.Window(), stray));
  EXPECT_TRUE(IsMenu(stray));
  DestroyMenu(stray);
}

// Logs the time of each tick and, if stopAt is not 0, stops the timer from within the tick that
// reaches that count. Set record whenever stopAt is set.
class CountingTarget : public LTimerTarget {
 public:
  void OnTimerTick() override {
    times.push_back(GetTickCount());
    if (stopAt && int(times.size()) == stopAt) StopTimerRecord(record);
  }
  std::vector<DWORD> times;
  int stopAt = 0;
  LTimerRecord* record = nullptr;
};

TEST(WindowRoutines, TickTimerRearmsEveryFiftyMillisecondsUntilStopped) {
  ktest::HookTestWindow window(10, 10);
  LTimerRecord record;
  record.window = window.Window();
  CountingTarget target;
  ASSERT_TRUE(RestartTickTimer(&record, &target));
  EXPECT_EQ(record.target, &target);
  // A loaded machine may deliver the ticks late, never early.
  ASSERT_TRUE(PumpRoutinesUntil([&] { return target.times.size() >= 4; }));
  // GetTickCount advances in steps of roughly 10 to 16 ms, so a gap of 50 ms can read as a little
  // less; the limit of 40 allows for that.
  for (size_t i = 1; i < target.times.size(); ++i)
    EXPECT_GE(target.times[i] - target.times[i - 1], 40u) << "tick " << i;
  StopTimerRecord(&record);
  const size_t stopped = target.times.size();
  // Long enough for about four more ticks if the timer were still running.
  PumpRoutines(200);
  EXPECT_EQ(target.times.size(), stopped);

  // Stopped from its own tick: not re-armed behind the target's back.
  CountingTarget once;
  // The second tick stops the record inside the callback; re-arming after the callback returns
  // would bring a third tick during the 200 ms below.
  once.stopAt = 2;
  once.record = &record;
  ASSERT_TRUE(RestartTickTimer(&record, &once));
  ASSERT_TRUE(PumpRoutinesUntil([&] { return once.times.size() >= 2; }));
  PumpRoutines(200);
  EXPECT_EQ(once.times.size(), 2u);

  // A one-shot timer ticks once.
  CountingTarget single;
  ASSERT_TRUE(StartOneShotTimer(&record, &single, 10));
  ASSERT_TRUE(PumpRoutinesUntil([&] { return !single.times.empty(); }));
  PumpRoutines(200);
  EXPECT_EQ(single.times.size(), 1u);
}

TEST(WindowRoutines, ChildWindowRef) {
  ktest::HookTestWindow parent(200, 100);
  // The references do not own this object: the test deletes it at the end, while ref and copy are
  // still in scope.
  auto* child = new ktest::HookTestWindow(20, 20, parent.Window());
  // Windows counts a child as visible only while its parent is, so the parent has to be shown
  // first.
  ShowWindow(parent.Window(), SW_SHOWNA);
  LChildWindowRef ref(child);
  EXPECT_FALSE(ref.IsVisible());
  EXPECT_EQ(ref.Show(true), 0) << "was hidden";
  EXPECT_TRUE(ref.IsVisible());
  EXPECT_NE(ref.Show(false), 0) << "was visible";
  EXPECT_FALSE(ref.IsVisible());
  ASSERT_TRUE(ref.SetPosSize(5, 6, 30, 40));
  RECT r;
  GetWindowRect(child->Window(), &r);
  // GetWindowRect answers in screen coordinates, while the position was set relative to the
  // parent; the count of 2 converts both corners.
  MapWindowPoints(nullptr, parent.Window(), reinterpret_cast<POINT*>(&r), 2);
  EXPECT_EQ(r.left, 5);
  EXPECT_EQ(r.top, 6);
  EXPECT_EQ(r.right - r.left, 30);
  EXPECT_EQ(r.bottom - r.top, 40);

  std::unique_ptr<LChildWindowRef> copy(ref.Clone());
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->Window(), child);
  copy->Show(true);
  // The clone refers to the same child, so showing it through one reference is seen through the
  // other.
  EXPECT_TRUE(ref.IsVisible());

  // The window gone (its object still there): nothing is done.
  DestroyWindow(child->Window());
  EXPECT_EQ(ref.Show(true), 0);
  EXPECT_FALSE(ref.IsVisible());
  EXPECT_FALSE(ref.SetPosSize(0, 0, 1, 1));
  delete child;
}

}  // namespace
