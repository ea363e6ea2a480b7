#include "ui/bars/LTabStrip.h"

#include "ui/window/LWindow.h"

#include <gtest/gtest.h>

#include "../../window/tests/HookTestWindow.h"

#include <string>

namespace {

TEST(TabStrip, MetricsFollowTheHeight) {
  struct Case {
    int h;
    int arrowTopInset, arrowTopWidth, arrowBottomWidth, tabHeight, selectedTabTop, bottomInset, tabPadding,
        closeBoxSize, closeBoxGap;
  };
  const Case cases[] = {
      // A 1-pixel strip: the "at least 1" metrics are raised before rounding
      // (0.78 would round to 1 anyway, 0.03 would not); the bottom inset is 0,
      // and the close box of a negative inner height is 1.
      {1, 1, 1, 1, 1, 1, 0, 1, 1, 1},
      {20, 1, 18, 24, 16, 1, 2, 2, 8, 2},
      // 1.5 and 2.5 round half away from zero.
      {50, 2, 45, 60, 39, 3, 5, 5, 20, 6},
      {0, 1, 0, 0, 1, 1, 0, 1, 1, 1},
  };
  for (const Case& c : cases) {
    LTabStrip strip;
    strip.SetWindow(nullptr, nullptr, c.h);
    EXPECT_EQ(strip.ArrowTopInset(), c.arrowTopInset) << "h " << c.h;
    EXPECT_EQ(strip.ArrowTopWidth(), c.arrowTopWidth) << "h " << c.h;
    EXPECT_EQ(strip.ArrowBottomWidth(), c.arrowBottomWidth) << "h " << c.h;
    EXPECT_EQ(strip.TabHeight(), c.tabHeight) << "h " << c.h;
    EXPECT_EQ(strip.SelectedTabTop(), c.selectedTabTop) << "h " << c.h;
    EXPECT_EQ(strip.BottomInset(), c.bottomInset) << "h " << c.h;
    EXPECT_EQ(strip.TabPadding(), c.tabPadding) << "h " << c.h;
    EXPECT_EQ(strip.CloseBoxSize(), c.closeBoxSize) << "h " << c.h;
    EXPECT_EQ(strip.CloseBoxGap(), c.closeBoxGap) << "h " << c.h;
  }
}

TEST(TabStrip, ColoursByThemeAndEnabledState) {
  ktest::HookTestWindow owner(300, 40);
  ktest::HookTestWindow stripWindow(300, 30, owner.Window());
  const COLORREF face = GetSysColor(COLOR_BTNFACE), grey = GetSysColor(COLOR_GRAYTEXT);
  struct Case {
    bool dark, enabled;
    COLORREF arrowFace, arrowGlyph, tabFace, selectedStart, selectedEnd, text;
  };
  const Case cases[] = {
      {true, true, 0x4B4B4B, 0xCDCDCD, 0x303030, 0x2A7A26, 0x2A7A26, 0xCDCDCD},
      {true, false, 0x5C5C5C, 0x5C5C5C, 0x4B4B4B, 0x4B4B4B, 0x5C5C5C, 0xA0A0A0},
      {false, true, face, 0xBEBEBE, face, face, 0xFFFFFF, 0x000000},
      {false, false, grey, grey, grey, 0xFBEEE3, 0xD2D2D2, 0x808080},
  };
  for (const Case& c : cases) {
    owner.SetThemed(c.dark);
    EnableWindow(stripWindow.Window(), c.enabled);
    LTabStrip strip;
    strip.SetWindow(stripWindow.Window(), &owner, 30);
    const std::string what = std::string(c.dark ? "dark" : "light") + (c.enabled ? " enabled" : " disabled");
    EXPECT_EQ(strip.ArrowFaceColour(), c.arrowFace) << what;
    EXPECT_EQ(strip.ArrowGlyphColour(), c.arrowGlyph) << what;
    EXPECT_EQ(strip.TabFaceColour(), c.tabFace) << what;
    EXPECT_EQ(strip.SelectedTabStartColour(), c.selectedStart) << what;
    EXPECT_EQ(strip.SelectedTabEndColour(), c.selectedEnd) << what;
    EXPECT_EQ(strip.TextColour(), c.text) << what;
  }
}

TEST(TabStrip, InitTabClearsTheRecordAndCutsALongTitle) {
  LTabStripTab tab;
  LTabStripTab other;
  tab.next = &other;
  tab.flag = 7;
  tab.field = 9;
  tab.tabRect = RECT{1, 2, 3, 4};
  tab.closeRect = RECT{5, 6, 7, 8};
  tab.text1.Assign(L"old");
  LTabStrip::InitTab(&tab, L"Composition 1");
  EXPECT_EQ(tab.next, nullptr);
  EXPECT_EQ(tab.flag, 1);
  EXPECT_EQ(tab.field, 0);
  EXPECT_EQ(tab.tabRect.right, 0);
  EXPECT_EQ(tab.closeRect.bottom, 0);
  EXPECT_STREQ(tab.title, L"Composition 1");
  EXPECT_TRUE(tab.text1.IsEmpty());
  EXPECT_TRUE(tab.text2.IsEmpty());

  const std::wstring longTitle(400, L'x');
  LTabStrip::InitTab(&tab, longTitle.c_str());
  EXPECT_EQ(std::wstring(tab.title), longTitle.substr(0, 259));
  EXPECT_TRUE(tab.text1.IsEmpty()) << "nothing written past the title";
  LTabStrip::InitTab(&tab, nullptr);
  EXPECT_STREQ(tab.title, L"");
}

// Holds its arrow for a number of steps, restarting the timer from each.
class HeldArrowStrip : public LTabStrip {
 public:
  void AutoRepeatStep() override {
    times.push_back(GetTickCount());
    if (int(times.size()) < held) StartRepeatTimer();
  }
  std::vector<DWORD> times;
  int held = 0;
};

void PumpFor(DWORD milliseconds) {
  const DWORD start = GetTickCount();
  while (GetTickCount() - start < milliseconds) {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
  }
}

TEST(TabStrip, RepeatTimerStepsWhileTheArrowIsHeld) {
  ktest::HookTestWindow window(100, 20);
  HeldArrowStrip strip;
  strip.SetWindow(window.Window(), nullptr, 20);
  strip.held = 5;
  ASSERT_TRUE(strip.StartRepeatTimer());
  PumpFor(500);
  EXPECT_EQ(strip.times.size(), 5u) << "one step per tick, stopping once released";

  // Stopped before it fires: no step.
  HeldArrowStrip stopped;
  stopped.SetWindow(window.Window(), nullptr, 20);
  stopped.held = 5;
  ASSERT_TRUE(stopped.StartRepeatTimer());
  stopped.StopRepeatTimer();
  PumpFor(100);
  EXPECT_TRUE(stopped.times.empty());
}

}  // namespace
