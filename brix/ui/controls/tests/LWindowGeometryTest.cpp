/*
 * Exercises the sizing, moving, centring, styling and icon helpers on real windows and reads most
 * results back through the Win32 API, so an error in a helper cannot hide in the object that made
 * it. Each test builds its own dialog and shares nothing with the others but the small measuring
 * functions. Within a test the steps build on each other: a later expectation often relies on the
 * position or size an earlier step left behind. Expected values are derived from the desktop, the
 * font or the frame where these differ between machines.
 */
#include <gtest/gtest.h>

#include "KControlDialog.h"
#include "gen/LSystemInfo.h"
#include "ui/controls/LDialogUnits.h"
#include "ui/controls/LWindowOps.h"

namespace {

using ktest::ControlDialog;

// The rectangle starts zeroed, so a failed GetWindowRect yields an empty one instead of stack
// contents. Coordinates are those of the screen and include the frame.
RECT WindowRect(HWND window) {
  RECT r = {};
  GetWindowRect(window, &r);
  return r;
}

RECT Desktop() { return WindowRect(GetDesktopWindow()); }

TEST(WindowGeometry, ClientSizes) {
  ControlDialog dialog;
  int width, height;
  ASSERT_TRUE(dialog.SetClientSize(321, 123));
  ASSERT_TRUE(dialog.GetClientSize(&width, &height));
  EXPECT_EQ(width, 321);
  EXPECT_EQ(height, 123);
  EXPECT_EQ(WindowRect(dialog.Window()).left, 100) << "the position stays";

  ASSERT_TRUE(dialog.SetClientSizeDlgUnits(200, 100));
  // MapDialogRect converts in place using the dialog's own font, so the expected pixels follow the
  // font instead of being fixed numbers.
  RECT units = {0, 0, 200, 100};
  MapDialogRect(dialog.Window(), &units);
  ASSERT_TRUE(dialog.GetClientSize(&width, &height));
  EXPECT_EQ(width, units.right);
  EXPECT_EQ(height, units.bottom);
  EXPECT_EQ(WindowRect(dialog.Window()).left, 100) << "the top-left corner stays";
  EXPECT_EQ(WindowRect(dialog.Window()).top, 100);

  // A client rectangle at 0,0 grows outwards to the frame, which can make its left and top
  // negative. Only the extents are therefore compared with the real window.
  RECT frame = {0, 0, width, height};
  ASSERT_TRUE(dialog.AdjustRectForFrame(&frame));
  const RECT outer = WindowRect(dialog.Window());
  EXPECT_EQ(frame.right - frame.left, outer.right - outer.left);
  EXPECT_EQ(frame.bottom - frame.top, outer.bottom - outer.top);
  // The 3 becomes 8 characters once the five are added, hence 8.0f on the right.
  EXPECT_EQ(dialog.CharsPlusFiveToPixelsX(3), CharsToPixelsX(dialog.Window(), 8.0f));
  EXPECT_EQ(dialog.DlgUnitsToPixelsY(16), DlgUnitsToPixelsY(dialog.Window(), 16));

  // With no window handle set, both calls must report failure instead of acting.
  LWindow none;
  EXPECT_FALSE(none.SetClientSize(10, 10));
  EXPECT_FALSE(none.GetClientSize(&width, &height));
}

TEST(WindowGeometry, MovesAreClampedToTheDesktop) {
  ControlDialog dialog;
  const RECT d = Desktop();
  const int dw = d.right - d.left, dh = d.bottom - d.top;
  // Both RECTs hold x, y, width and height, so right and bottom are sizes here. On a 1920 x 1080
  // desktop at 0,0 the third row asks for 1870,1060 and expects 1720,980: the window is pushed
  // back until its far edges touch the desktop's, and keeps its size. Only a window larger than
  // the desktop is shrunk.
  struct Case {
    const char* what;
    RECT asked;  // x, y, width, height
    bool clamp;
    RECT expected;
  } const cases[] = {
      {"inside stays", {50, 60, 200, 100}, true, {50, 60, 200, 100}},
      {"left and top of the desktop", {-30, -40, 200, 100}, true, {d.left, d.top, 200, 100}},
      {"past the right and bottom", {dw - 50, dh - 20, 200, 100}, true, {dw - 200, dh - 100, 200, 100}},
      {"larger than the desktop", {-5, -5, dw + 300, dh + 300}, true, {d.left, d.top, dw, dh}},
      {"without clamping", {-30, -40, 200, 100}, false, {-30, -40, 200, 100}},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(dialog.MoveClamped(c.asked.left, c.asked.top, c.asked.right, c.asked.bottom, c.clamp));
    const RECT r = WindowRect(dialog.Window());
    EXPECT_EQ(r.left, c.expected.left) << c.what;
    EXPECT_EQ(r.top, c.expected.top) << c.what;
    EXPECT_EQ(r.right - r.left, c.expected.right) << c.what;
    EXPECT_EQ(r.bottom - r.top, c.expected.bottom) << c.what;
  }
  // The last row left the window at 200 x 100, and SetPosition must not change that; the width of
  // 200 checked below comes from there.
  ASSERT_TRUE(dialog.SetPosition(70, 80));
  EXPECT_EQ(WindowRect(dialog.Window()).left, 70);
  int left, top, width, height;
  ASSERT_TRUE(GetWindowPos(&dialog, &left, &top));
  ASSERT_TRUE(GetWindowSize(dialog.Window(), &width, &height));
  EXPECT_EQ(left, 70);
  EXPECT_EQ(top, 80);
  EXPECT_EQ(width, 200);
}

TEST(WindowGeometry, Centring) {
  ControlDialog owner;
  owner.Move(100, 50, 600, 400);
  ShowWindow(owner.Window(), SW_SHOWNOACTIVATE);
  ktest::ControlDialog* child = new ktest::ControlDialog();
  // An owned window: its parent is the owner.
  DestroyWindow(child->Window());
  // The object still holds the handle of the window just destroyed; it is cleared before the same
  // object gets a new window from CreateModeless.
  child->SetWindow(nullptr);
  ASSERT_TRUE(LDialog::CreateModeless(child, owner.Window()));
  child->Move(0, 0, 200, 100);

  child->CentreOnParent();
  RECT r = WindowRect(child->Window());
  // The owner's centre is 100 + 300 = 400 across and 50 + 200 = 250 down. Taking off half the
  // child, 100 and 50, gives 300,200.
  EXPECT_EQ(r.left, 100 + 300 - 100);
  EXPECT_EQ(r.top, 50 + 200 - 50);

  // A parent whose centre is closer to the top than half the window's
  // height: the window goes to the top.
  owner.Move(100, -150, 600, 200);
  // The owner's centre is now at -150 + 100 = -50, and half of this child is 60, so plain centring
  // would give a top of -110.
  child->Move(0, 0, 200, 120);
  child->CentreOnParent();
  EXPECT_EQ(WindowRect(child->Window()).top, 0);

  // A minimised parent: centred on the desktop.
  ShowWindow(owner.Window(), SW_MINIMIZE);
  child->Move(0, 0, 200, 100);
  child->CentreOnParent();
  const RECT d = Desktop();
  r = WindowRect(child->Window());
  EXPECT_EQ(r.left, d.right / 2 - 100);
  EXPECT_EQ(r.top, d.bottom / 2 - 50);

  // Wider than the desktop: 10, then kept on it.
  child->Move(0, 0, 200, d.bottom + 100);
  // It is the height that exceeds the desktop here. On one 1080 high the child is 1180 high, and
  // centring alone would put its top at -50; the top edge must stay reachable instead.
  child->CentreOnDesktop();
  r = WindowRect(child->Window());
  EXPECT_EQ(r.left, d.right / 2 - 100);
  EXPECT_EQ(r.top, d.top);
  const HWND inner = child->Add(L"Static", L"", 5);
  EXPECT_TRUE(IsDescendantOf(inner, child));
  // Closing destroys the window and with it the child control, but not the C++ object, which the
  // test still deletes itself.
  child->CloseModeless();
  EXPECT_FALSE(IsWindow(inner));
  child->SetWindow(nullptr);
  delete child;
}

TEST(WindowOps, CountersAndCorners) {
  // A counter of 3 GHz (some systems count processor cycles) passes 2^64 /
  // 1000 after 71 days: counter x 1000 no longer fits in 64 bits.
  const uint64_t tenMHz = 10000000, threeGHz = 3000000000;
  // The expected value of the UINT64_MAX row shows how to avoid the overflow: whole seconds times
  // 1000, plus the remainder times 1000 divided by the frequency. The remainder is below the
  // frequency, so its product stays small. The quarter second in the 72-day rows proves that the
  // fraction survives (250 ms), and a frequency of 0 must give 0 rather than a division fault.
  struct Case {
    uint64_t counter, frequency, expected;
  } const cases[] = {
      {0, tenMHz, 0},
      {tenMHz * 3 / 2, tenMHz, 1500},
      {tenMHz * 86400 * 72 + tenMHz / 4, tenMHz, 86400ull * 72 * 1000 + 250},
      {threeGHz * 86400 * 72 + threeGHz / 4, threeGHz, 86400ull * 72 * 1000 + 250},
      {UINT64_MAX, 1u << 30, UINT64_MAX / (1u << 30) * 1000 + (UINT64_MAX % (1u << 30)) * 1000 / (1u << 30)},
      {12345, 0, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(CounterMilliseconds(c.counter, c.frequency), c.expected) << c.counter;
  LARGE_INTEGER frequency;
  QueryPerformanceFrequency(&frequency);
  // Time passing is what is measured here: the counter's milliseconds over
  // a pause of 20 agree with the tick count's over the same stretch, however
  // long a loaded machine made it.
  const ULONGLONG before = GetTickCount64();
  const uint64_t a = QueryCounterMilliseconds(uint64_t(frequency.QuadPart));
  Sleep(20);
  const uint64_t b = QueryCounterMilliseconds(uint64_t(frequency.QuadPart));
  // The tick count is read before a and again after b, so its span encloses the counter's and can
  // serve as an upper bound.
  const ULONGLONG ticks = GetTickCount64() - before;
  // The bound is below 20 because a sleep may end slightly early, by the granularity of the system
  // timer.
  EXPECT_GE(b - a, 15u);
  EXPECT_LE(b - a, ticks + 16);  // the tick count's own step

  LPointD corners[4];
  RectToCorners(LRectD{1.5, 2.5, 10.0, 20.0}, corners);
  // The order runs top left, bottom left, bottom right, top right. The source holds left, top,
  // right and bottom, not a size: the far corner is 10,20 itself.
  const LPointD expected[4] = {{1.5, 2.5}, {1.5, 20.0}, {10.0, 20.0}, {10.0, 2.5}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(corners[i].x, expected[i].x) << i;
    EXPECT_EQ(corners[i].y, expected[i].y) << i;
  }
}

TEST(WindowOps, StylesAndTopmost) {
  ControlDialog dialog;
  const HWND window = dialog.Window();
  // The bit is set first, so that finding it clear afterwards proves it was removed.
  SetWindowLongW(window, GWL_EXSTYLE, GetWindowLongW(window, GWL_EXSTYLE) | WS_EX_CONTEXTHELP);
  RemoveContextHelpButton(&dialog);
  EXPECT_FALSE(GetWindowLongW(window, GWL_EXSTYLE) & WS_EX_CONTEXTHELP);
  RemoveSystemMenu(window);
  EXPECT_FALSE(GetWindowLongW(window, GWL_STYLE) & WS_SYSMENU);
  ShowWindowFlag(&dialog, true);
  EXPECT_TRUE(IsWindowVisible(window));
  MakeTopmostNoActivate(window);
  EXPECT_TRUE(GetWindowLongW(window, GWL_EXSTYLE) & WS_EX_TOPMOST);
  ShowWindowFlag(&dialog, false);
  EXPECT_FALSE(IsWindowVisible(window));
}

}  // namespace

namespace {

SIZE IconSize(HICON icon) {
  ICONINFO info = {};
  // A null or already destroyed icon gives 0 x 0, which the icon test uses to detect destruction.
  if (!icon || !GetIconInfo(icon, &info)) return SIZE{0, 0};
  BITMAP bitmap = {};
  GetObjectW(info.hbmColor ? info.hbmColor : info.hbmMask, sizeof bitmap, &bitmap);
  // GetIconInfo creates new bitmaps for the caller, so both are deleted here; a monochrome icon
  // has no colour bitmap.
  if (info.hbmColor) DeleteObject(info.hbmColor);
  if (info.hbmMask) DeleteObject(info.hbmMask);
  return SIZE{bitmap.bmWidth, bitmap.bmHeight};
}

TEST(WindowOps, IconsFromOneResource) {
  ControlDialog dialog;
  SetWindowIcons(1, &dialog);
  const auto big = reinterpret_cast<HICON>(SendMessageW(dialog.Window(), WM_GETICON, ICON_BIG, 0));
  const auto small = reinterpret_cast<HICON>(SendMessageW(dialog.Window(), WM_GETICON, ICON_SMALL, 0));
  EXPECT_EQ(IconSize(big).cx, 32);
  EXPECT_EQ(IconSize(small).cx, 16);
  // Set again: the window has the new ones and, where they were its own
  // copies, the old ones are freed.
  SetWindowIcons(1, &dialog);
  EXPECT_TRUE(SendMessageW(dialog.Window(), WM_GETICON, ICON_BIG, 0));
  if (IsRunningUnderWine()) {
    // The variable still holds the handle from the first call, not the icon the window has now.
    EXPECT_EQ(IconSize(big).cx, 0) << "the replaced icon was destroyed";
  }
  SetWindowIcons(999, &dialog);  // a missing resource changes nothing
  EXPECT_TRUE(SendMessageW(dialog.Window(), WM_GETICON, ICON_SMALL, 0));
}

}  // namespace
