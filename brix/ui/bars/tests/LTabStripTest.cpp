#include "ui/bars/LTabStrip.h"

#include "gen/LSystemInfo.h"
#include "ui/window/LWindow.h"

#include <gtest/gtest.h>

#include "../../draw/tests/KCustomWindowFixture.h"
#include "../../window/tests/HookTestWindow.h"
#include "KTestSupport.h"

#include <cwchar>
#include <initializer_list>
#include <string>
#include <vector>

namespace {

constexpr UINT kStripId = 2111;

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
    strip.height = c.h;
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

TEST(TabStrip, PlacesAndMarginsFollowTheHeight) {
  struct Case {
    int h;
    int unselectedTabTop, arrowGlyphSize, endMargin;
  };
  const Case cases[] = {
      {1, 1, 0, 0},  // 0.15 raised to 1; h / 2 is a whole division
      {20, 3, 9, 10},
      {41, 6, 18, 20},  // 6.15 and 18.45 round down, 20.5 is cut
      {50, 8, 23, 25},  // 7.5 and 22.5 round half away from zero
  };
  for (const Case& c : cases) {
    LTabStrip strip;
    strip.height = c.h;
    EXPECT_EQ(strip.UnselectedTabTop(), c.unselectedTabTop) << "h " << c.h;
    EXPECT_EQ(strip.ArrowGlyphSize(), c.arrowGlyphSize) << "h " << c.h;
    EXPECT_EQ(strip.EndMargin(), c.endMargin) << "h " << c.h;
    EXPECT_EQ(strip.Inset(), 6) << "one character without an owner";
  }
}

TEST(TabStrip, ColoursByThemeAndEnabledState) {
  ktest::HookTestWindow owner(300, 40);
  const HWND stripWindow = CreateChildControl(&owner, kCustomWindowClass, L"", kStripId, WS_CHILD | WS_VISIBLE, 0);
  SetWindowPos(stripWindow, nullptr, 0, 0, 300, 30, SWP_NOZORDER);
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
    LTabStrip strip;
    strip.Attach(&owner, kStripId);
    ASSERT_EQ(strip.Window(), stripWindow);
    EnableWindow(stripWindow, c.enabled);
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

void PumpStripFor(DWORD milliseconds) {
  ktest::PumpMessagesUntil([] { return false; }, milliseconds);
}

TEST(TabStrip, RepeatTimerStepsWhileTheArrowIsHeld) {
  HeldArrowStrip strip;
  strip.held = 5;
  ASSERT_TRUE(strip.StartRepeatTimer());
  ASSERT_TRUE(ktest::PumpMessagesUntil([&] { return strip.times.size() >= 5; }, 60000));
  // A while more shows that no step comes after the release.
  PumpStripFor(200);
  EXPECT_EQ(strip.times.size(), 5u) << "one step per tick, stopping once released";

  // Stopped before it fires: no step.
  HeldArrowStrip stopped;
  stopped.held = 5;
  ASSERT_TRUE(stopped.StartRepeatTimer());
  stopped.StopRepeatTimer();
  PumpStripFor(100);
  EXPECT_TRUE(stopped.times.empty());
}

// Titles measured by the test's own rule, 10 pixels a character; without an
// owner the inset is 6, so "aaaa", "bbbbbb" and "ccc" make tabs 52, 72 and
// 42 wide (166 in all).
class FixedStrip : public LTabStrip {
 public:
  int MeasureTitle(const wchar_t* title) override { return int(wcslen(title)) * 10; }
};

void Fill(LTabStrip& strip, int width, std::initializer_list<const wchar_t*> titles = {L"aaaa", L"bbbbbb", L"ccc"}) {
  strip.width = width;
  strip.height = 40;  // margins 20, tab height 31, tops 2 and 6, spacing 4, band 4, arrows 36
  for (const wchar_t* title : titles) strip.AddTab(title);
}

bool SameRect(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

std::string Describe(const RECT& r) {
  return "(" + std::to_string(r.left) + ", " + std::to_string(r.top) + ", " + std::to_string(r.right) + ", " +
         std::to_string(r.bottom) + ")";
}

TEST(TabStrip, LayoutPlacesTabsAndTitles) {
  struct Case {
    const char* what;
    int width, selected, stepsRight;
    RECT tabs[3], titles[3];
  };
  const Case cases[] = {
      // The selected tab rises to 2 and its title sits (6 - 2) / 2 lower than
      // the others' spacing; a title reaches half an inset past its text.
      {"fits, the middle tab selected",
       300,
       1,
       0,
       {{20, 6, 72, 37}, {72, 2, 144, 33}, {144, 6, 186, 37}},
       {{26, 10, 69, 33}, {78, 8, 141, 29}, {150, 10, 183, 33}}},
      {"scrolled 20 to the left, nothing selected",
       150,
       -1,
       2,
       {{0, 6, 52, 37}, {52, 6, 124, 37}, {124, 6, 166, 37}},
       {{6, 10, 49, 33}, {58, 10, 121, 33}, {130, 10, 163, 33}}},
  };
  for (const Case& c : cases) {
    FixedStrip strip;
    Fill(strip, c.width);
    strip.SelectTabAt(c.selected);
    for (int i = 0; i < c.stepsRight; ++i) strip.ScrollRight();
    for (int i = 0; i < 3; ++i) {
      const LTabStripTab* tab = strip.TabAt(i);
      ASSERT_NE(tab, nullptr);
      EXPECT_TRUE(SameRect(tab->tabRect, c.tabs[i])) << c.what << ": tab " << i << " " << Describe(tab->tabRect);
      EXPECT_TRUE(SameRect(tab->titleRect, c.titles[i]))
          << c.what << ": title " << i << " " << Describe(tab->titleRect);
    }
  }
}

TEST(TabStrip, ScrollingStaysWithinItsLimitsAndKeepsTheSelectedTabInView) {
  using Act = void (*)(LTabStrip&);
  struct Step {
    const char* what;
    Act act;
    int offset, maxScroll;
    bool leftActive, rightActive;
    int selected;
  };
  // 150 wide: a view of 110 for 166 of tabs.
  const Step steps[] = {
      {"start", [](LTabStrip&) {}, 0, 56, false, true, -1},
      {"one step right", [](LTabStrip& s) { s.ScrollRight(); }, -10, 56, true, true, -1},
      {"five more stop at the end",
       [](LTabStrip& s) {
         for (int i = 0; i < 5; ++i) s.ScrollRight();
       },
       -56, 56, true, false, -1},
      {"a step past the end", [](LTabStrip& s) { s.ScrollRight(); }, -56, 56, true, false, -1},
      {"one step left", [](LTabStrip& s) { s.ScrollLeft(); }, -46, 56, true, true, -1},
      {"five more stop at the start",
       [](LTabStrip& s) {
         for (int i = 0; i < 5; ++i) s.ScrollLeft();
       },
       0, 56, false, true, -1},
      {"the last tab selected comes into view", [](LTabStrip& s) { s.SelectTabAt(2); }, -56, 56, true, false, 2},
      {"the first tab selected comes back", [](LTabStrip& s) { s.SelectTabAt(0); }, 0, 56, false, true, 0},
      {"an index past the end selects nothing", [](LTabStrip& s) { s.SelectTabAt(3); }, 0, 56, false, true, 0},
      {"a negative index selects nothing", [](LTabStrip& s) { s.SelectTabAt(-1); }, 0, 56, false, true, 0},
      {"the last tab again", [](LTabStrip& s) { s.SelectTabAt(2); }, -56, 56, true, false, 2},
      {"widened so that all fit: the offset returns to 0",
       [](LTabStrip& s) {
         s.width = 300;
         s.OnSize();
       },
       0, 0, false, false, 2},
      {"narrowed again: the selected tab stays in view",
       [](LTabStrip& s) {
         s.width = 150;
         s.OnSize();
       },
       -56, 56, true, false, 2},
  };
  FixedStrip strip;
  Fill(strip, 150);
  for (const Step& step : steps) {
    step.act(strip);
    EXPECT_EQ(strip.Offset(), step.offset) << step.what;
    EXPECT_EQ(strip.MaxScroll(), step.maxScroll) << step.what;
    EXPECT_EQ(strip.NeedsScrolling(), step.maxScroll > 0) << step.what;
    EXPECT_EQ(strip.LeftArrowActive(), step.leftActive) << step.what;
    EXPECT_EQ(strip.RightArrowActive(), step.rightActive) << step.what;
    EXPECT_EQ(strip.GetSelectedIndex(), step.selected) << step.what;
    if (const LTabStripTab* selected = strip.SelectedTab()) {
      EXPECT_FALSE(strip.IsTabCut(selected)) << step.what;
      EXPECT_FALSE(strip.IsTabOutOfView(selected, 0)) << step.what;
    }
  }
}

TEST(TabStrip, ATabWiderThanTheViewShowsItsStart) {
  FixedStrip strip;
  Fill(strip, 150, {L"aaaa", L"xxxxxxxxxxxxxxxxxxxx"});  // 52 and 212
  strip.SelectTabAt(1);
  EXPECT_EQ(strip.TabAt(1)->tabRect.left, 20) << "its left edge at the view's";
  EXPECT_EQ(strip.Offset(), -52);
}

TEST(TabStrip, ViewTestsAtTheEdges) {
  // Scrolled by 10: the tabs span 10..62, 62..134 and 134..176 of a view from
  // 20 to 130.
  struct Case {
    int tab, shift;
    bool outOfView, cut;
  };
  const Case cases[] = {
      {0, 0, false, true},   // its left end is under the left arrow
      {1, 0, false, true},   // its right end is under the right arrow
      {2, 0, true, false},   // starts 4 past the view
      {0, 64, true, false},  // reaches only 42 into the view
      {1, 64, false, true},  // 72 in, and 64 more from its left is still inside
      {2, 64, true, false},
  };
  FixedStrip strip;
  Fill(strip, 150);
  strip.ScrollRight();
  for (const Case& c : cases) {
    const LTabStripTab* tab = strip.TabAt(c.tab);
    EXPECT_EQ(strip.IsTabOutOfView(tab, c.shift), c.outOfView) << "tab " << c.tab << " shift " << c.shift;
    if (c.shift == 0) {
      EXPECT_EQ(strip.IsTabCut(tab), c.cut) << "tab " << c.tab;
    }
  }
}

TEST(TabStrip, HitTestsOfArrowsAndTabs) {
  struct Case {
    int stepsRight, x, y;
    bool left, right;
    int tab;  // -1 none
  };
  const Case cases[] = {
      // Scrolled by 10 (both arrows active; tabs 10..62, 62..134, 134..176,
      // rows 6..37; arrows 36 wide, above the band at 36).
      {1, 0, 10, false, false, -1},  // an arrow's edges are open
      {1, 1, 10, true, false, -1},
      {1, 20, 10, true, false, -1},  // over tab 0 too, but the arrow takes it
      {1, 35, 35, true, false, -1},
      {1, 36, 10, false, false, 0},
      {1, 20, 36, false, false, 0},  // the band under the arrow is the tab's
      {1, 62, 10, false, false, 0},  // a shared edge belongs to the first tab
      {1, 70, 5, false, false, -1},  // above the tops
      {1, 114, 10, false, false, 1},
      {1, 115, 10, false, true, -1},
      {1, 149, 35, false, true, -1},
      {1, 140, 36, false, false, 2},
      // Not scrolled: the left arrow is not active and takes nothing.
      {0, 10, 10, false, false, -1},
      {0, 25, 10, false, false, 0},
  };
  for (const Case& c : cases) {
    FixedStrip strip;
    Fill(strip, 150);
    for (int i = 0; i < c.stepsRight; ++i) strip.ScrollRight();
    const std::string where = "(" + std::to_string(c.x) + ", " + std::to_string(c.y) + ")";
    EXPECT_EQ(strip.HitLeftArrow(c.x, c.y), c.left) << where;
    EXPECT_EQ(strip.HitRightArrow(c.x, c.y), c.right) << where;
    EXPECT_EQ(strip.HitTestTab(c.x, c.y), strip.TabAt(c.tab)) << where;
  }
}

TEST(TabStrip, EasingOfTheScrollAnimation) {
  struct Case {
    int start, target, step, steps, offset;
  };
  const Case cases[] = {
      {0, -100, 1, 50, -5},     // e = 0.058808: a slow start is fast here (ease out)
      {0, -100, 25, 50, -87},   // halfway in time, 7/8 of the way
      {0, -100, 49, 50, -99},   // -99.9992 is cut towards zero
      {0, -100, 50, 50, -100},  // the last step lands on the target
      {-56, 0, 1, 50, -52},     // -52.7 cut towards zero
      {-56, 0, 49, 50, 0},     {0, 100, 10, 50, 48}, {-150, -46, 2, 50, -138}, {10, 10, 7, 50, 10},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LTabStrip::EasedOffset(c.start, c.target, c.step, c.steps), c.offset)
        << c.start << " to " << c.target << " step " << c.step << " of " << c.steps;
  }
}

// Pumps until the condition holds or a minute passed.
template <typename Condition>
bool PumpStripUntil(Condition condition) {
  return ktest::PumpMessagesUntil([&] { return condition(); }, 60000);
}

TEST(TabStrip, AnimationEasesOnTheTimerAndLandsOnTheTarget) {
  FixedStrip strip;
  Fill(strip, 150);
  strip.AnimateScrollTo(strip.TabAt(2));  // its right edge to the view's: -56
  std::vector<int> seen;
  ASSERT_TRUE(PumpStripUntil([&] {
    seen.push_back(strip.Offset());
    return !strip.AnimationPending();
  }));
  EXPECT_EQ(strip.Offset(), -56);
  bool between = false;
  for (int offset : seen) between = between || (offset < 0 && offset > -56);
  EXPECT_TRUE(between) << "eased through offsets between, not a jump";
}

TEST(TabStrip, AnimationNeverEasesPastTheRowsEnds) {
  // All three tabs fit in 300: lining the middle tab's left edge up with the
  // view's would push the row 52 to the left with no arrow to bring it back.
  FixedStrip strip;
  Fill(strip, 300);
  strip.AnimateScrollTo(strip.TabAt(1));
  ASSERT_TRUE(PumpStripUntil([&] { return !strip.AnimationPending(); }));
  EXPECT_EQ(strip.Offset(), 0);
  EXPECT_EQ(strip.TabAt(0)->tabRect.left, 20);
}

TEST(TabStrip, ReleasedArrowSnapsAWholeTabToTheViewsEdge) {
  struct Case {
    const char* what;
    std::initializer_list<const wchar_t*> titles;
    int stepsRight;
    bool left;
    int pressed, final;  // the offset after the press, and at the end
  };
  const Case cases[] = {
      // One click: one step of 10, then the row eases on to line a tab up.
      {"right from the start: the last tab's right edge", {L"aaaa", L"bbbbbb", L"ccc"}, 0, false, -10, -56},
      {"left from the end: the first tab's left edge", {L"aaaa", L"bbbbbb", L"ccc"}, 6, true, -46, 0},
      {"right among five tabs: the third one's right edge",
       {L"aaaa", L"aaaa", L"aaaa", L"aaaa", L"aaaa"},
       0,
       false,
       -10,
       -46},
  };
  for (const Case& c : cases) {
    FixedStrip strip;
    Fill(strip, 150, c.titles);
    for (int i = 0; i < c.stepsRight; ++i) strip.ScrollRight();
    const int x = c.left ? 10 : 140;
    strip.OnLButtonDown(x, 10);
    EXPECT_EQ(strip.Offset(), c.pressed) << c.what << ": one step at the press";
    EXPECT_TRUE(c.left ? strip.LeftArrowPressed() : strip.RightArrowPressed()) << c.what;
    strip.OnLButtonUp(x, 10);
    ASSERT_TRUE(PumpStripUntil([&] { return !strip.RepeatPending() && !strip.AnimationPending(); })) << c.what;
    EXPECT_EQ(strip.Offset(), c.final) << c.what;
  }
}

TEST(TabStrip, HoldingAnArrowScrollsToTheEndAndStopsWhenReleased) {
  FixedStrip strip;
  Fill(strip, 150, {L"aaaa", L"aaaa", L"aaaa", L"aaaa", L"aaaa"});  // 260 of tabs, 150 to scroll
  strip.OnLButtonDown(140, 10);
  ASSERT_TRUE(PumpStripUntil([&] { return strip.Offset() == -150; })) << "reached " << strip.Offset();
  EXPECT_TRUE(strip.RightAutoRepeat());
  EXPECT_FALSE(strip.RightArrowActive());
  // Released over the arrow that is no longer active: nothing is held any
  // more, so the repetition ends and the row stays at its end.
  strip.OnLButtonUp(140, 10);
  EXPECT_FALSE(strip.RightArrowPressed());
  ASSERT_TRUE(PumpStripUntil([&] { return !strip.RepeatPending() && !strip.AnimationPending(); }))
      << "the arrow's timer kept running after the release";
  EXPECT_EQ(strip.Offset(), -150);
}

TEST(TabStrip, DoubleClickOnAnArrowScrollsOneMoreStep) {
  FixedStrip strip;
  Fill(strip, 150);
  strip.ScrollRight();
  strip.ScrollRight();
  strip.OnLButtonDblClk(10, 10);
  EXPECT_EQ(strip.Offset(), -10);
  strip.OnLButtonDblClk(140, 10);
  EXPECT_EQ(strip.Offset(), -20);
  strip.OnLButtonDblClk(80, 20);  // over a tab
  EXPECT_EQ(strip.Offset(), -20);
}

// An owner that records the commands its strip sends.
class CommandOwner : public ktest::HookTestWindow {
 public:
  CommandOwner() : HookTestWindow(300, 60) {}
  void OnCommand(UINT id, UINT notificationCode) override { commands.push_back(int(id) * 10 + int(notificationCode)); }
  std::vector<int> commands;
};

struct AttachedStrip {
  CommandOwner owner;
  FixedStrip strip;
  explicit AttachedStrip(int width = 150) {
    const HWND control = CreateChildControl(&owner, kCustomWindowClass, L"", kStripId, WS_CHILD | WS_VISIBLE, 0);
    SetWindowPos(control, nullptr, 0, 0, width, 40, SWP_NOZORDER);
    strip.Attach(&owner, kStripId);
    strip.SetAfterSelectionCommand(2112);
    for (const wchar_t* title : {L"aaaa", L"bbbbbb", L"ccc"}) strip.AddTab(title);
  }
  POINT Centre(int index) const {
    const RECT& r = strip.TabAt(index)->tabRect;
    return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
  }
};

TEST(TabStrip, ClickingAnotherTabSelectsItAndSendsTheCommandOnce) {
  AttachedStrip a;
  ASSERT_NE(a.strip.Window(), nullptr);
  FixedStrip& strip = a.strip;
  strip.SelectTabAt(0);
  EXPECT_TRUE(a.owner.commands.empty()) << "selecting from the program sends nothing";

  POINT p = a.Centre(1);
  strip.OnLButtonDown(p.x, p.y);
  EXPECT_EQ(strip.GetSelectedIndex(), 1);
  EXPECT_EQ(a.owner.commands, std::vector<int>{21120}) << "command 2112, code 0";
  EXPECT_EQ(strip.PressedTab(), strip.TabAt(1));
  EXPECT_EQ(GetCapture(), strip.Window());
  strip.OnLButtonUp(p.x, p.y);
  EXPECT_EQ(strip.PressedTab(), nullptr);
  EXPECT_NE(GetCapture(), strip.Window());

  // The selected tab again: nothing sent.
  p = a.Centre(1);
  strip.OnLButtonDown(p.x, p.y);
  strip.OnLButtonUp(p.x, p.y);
  EXPECT_EQ(a.owner.commands.size(), 1u);

  // No command set: selection without a command.
  strip.SetAfterSelectionCommand(0);
  p = a.Centre(0);
  strip.OnLButtonDown(p.x, p.y);
  strip.OnLButtonUp(p.x, p.y);
  EXPECT_EQ(strip.GetSelectedIndex(), 0);
  EXPECT_EQ(a.owner.commands.size(), 1u);
}

TEST(TabStrip, ClickingTheCutSelectedTabScrollsItIntoViewWithoutACommand) {
  AttachedStrip a;
  FixedStrip& strip = a.strip;
  strip.SelectTabAt(0);
  strip.ScrollRight();
  ASSERT_TRUE(strip.IsTabCut(strip.TabAt(0)));
  const int x = strip.TabAt(0)->tabRect.right - 2;
  ASSERT_GT(x, strip.ArrowTopWidth()) << "the point is clear of the left arrow";
  strip.OnLButtonDown(x, 20);
  strip.OnLButtonUp(x, 20);
  EXPECT_EQ(strip.Offset(), 0);
  EXPECT_FALSE(strip.IsTabCut(strip.TabAt(0)));
  EXPECT_TRUE(a.owner.commands.empty());
}

TEST(TabStrip, HotStatesFollowThePointerAndLeaveClearsThem) {
  AttachedStrip a;
  FixedStrip& strip = a.strip;
  strip.ScrollRight();
  const POINT p = a.Centre(1);
  strip.OnMouseMove(p.x, p.y);
  EXPECT_EQ(strip.HotTab(), strip.TabAt(1));
  strip.OnMouseMove(10, 10);
  EXPECT_TRUE(strip.LeftArrowHot());
  strip.OnMouseMove(140, 10);  // leaving the left arrow is one change
  EXPECT_FALSE(strip.LeftArrowHot());
  strip.OnMouseMove(140, 10);
  EXPECT_TRUE(strip.RightArrowHot());
  strip.OnMouseLeave();
  EXPECT_FALSE(strip.LeftArrowHot());
  EXPECT_FALSE(strip.RightArrowHot());
  EXPECT_EQ(strip.HotTab(), nullptr);
}

TEST(TabStrip, TabAndTitleColoursByState) {
  const COLORREF face = GetSysColor(COLOR_BTNFACE), grey = GetSysColor(COLOR_GRAYTEXT);
  enum State { kPlain, kHot, kSelected, kPressed };
  struct Case {
    bool dark, enabled;
    State state;
    COLORREF top, bottom, title;
  };
  const Case cases[] = {
      {true, true, kPlain, 0x303030, 0x303030, 0xCDCDCD},    {true, true, kHot, 0x404040, 0x404040, 0xFFFFFF},
      {true, true, kSelected, 0x2A7A26, 0x2A7A26, 0xFFFFFF}, {true, true, kPressed, 0x4B4B4B, 0x404040, 0xFFFFFF},
      {true, false, kPlain, 0x4B4B4B, 0x4B4B4B, 0xA0A0A0},   {true, false, kSelected, 0x4B4B4B, 0x5C5C5C, 0xCDCDCD},
      {false, true, kPlain, face, face, 0x000000},           {false, true, kHot, face, 0xF8C9A3, 0x000000},
      {false, true, kSelected, face, 0xFFFFFF, 0x000000},    {false, true, kPressed, 0xFBEEE3, 0xFFE7D2, 0x000000},
      {false, false, kPlain, grey, grey, 0x808080},          {false, false, kSelected, 0xFBEEE3, 0xD2D2D2, 0x000000},
  };
  // A system with visual styles past XP: the gradients of every state.
  LWindowsVersionOverride modern(6, 1, 7601, false);
  for (const Case& c : cases) {
    AttachedStrip a(300);
    FixedStrip& strip = a.strip;
    ASSERT_FALSE(strip.ClassicLook());
    a.owner.SetThemed(c.dark);
    EnableWindow(strip.Window(), c.enabled);
    strip.SelectTabAt(1);
    const LTabStripTab* tab = strip.TabAt(c.state == kPlain ? 0 : c.state == kHot ? 2 : 1);
    if (c.state == kHot) strip.OnMouseMove(a.Centre(2).x, a.Centre(2).y);
    if (c.state == kPressed) strip.OnLButtonDown(a.Centre(1).x, a.Centre(1).y);
    COLORREF top = 0, bottom = 0;
    strip.GetTabColours(tab, &top, &bottom);
    const std::string what = std::string(c.dark ? "dark" : "light") + (c.enabled ? " enabled" : " disabled") +
                             " state " + std::to_string(c.state);
    EXPECT_EQ(top, c.top) << what;
    EXPECT_EQ(bottom, c.bottom) << what;
    EXPECT_EQ(strip.TitleColour(tab), c.title) << what;
    if (c.state == kPressed) strip.OnLButtonUp(a.Centre(1).x, a.Centre(1).y);
  }
}

TEST(TabStrip, ClassicLookDrawsEveryStatePlain) {
  LWindowsVersionOverride xp(5, 1, 2600, false);
  AttachedStrip a(300);
  FixedStrip& strip = a.strip;
  if (!strip.ClassicLook()) GTEST_SKIP() << "no visual-styles theme is active here";
  a.owner.SetThemed(true);
  strip.SelectTabAt(1);
  strip.OnMouseMove(a.Centre(2).x, a.Centre(2).y);
  for (int i = 0; i < 3; ++i) {
    COLORREF top = 0, bottom = 0;
    strip.GetTabColours(strip.TabAt(i), &top, &bottom);
    EXPECT_EQ(top, 0x303030u) << "tab " << i;
    EXPECT_EQ(bottom, 0x303030u) << "tab " << i;
  }
}

int Brightness(COLORREF c) { return GetRValue(c) + GetGValue(c) + GetBValue(c); }

TEST(TabStrip, PaintsTheLightLookOnTheScreen) {
  ktest::GdiplusSession gdiplus;
  ktest::MovePointer(POINT{0, 0});  // nothing of the strip is hot
  ktest::ShownDialog& dialog = ktest::SharedDialog(false);
  LTabStrip strip;  // registers the window class
  const HWND control = dialog.AddControl(kStripId, 10, 10, 160, 40);
  ASSERT_NE(control, nullptr);
  // The strip follows its owner's dark-theme flag as it is at each paint;
  // the shared dialog gets its flag and loses the control whatever happens.
  struct Restore {
    LWindow& owner;
    HWND control;
    bool themed;
    ~Restore() {
      owner.SetThemed(themed);
      DestroyWindow(control);
    }
  } restore{dialog.dialog, control, dialog.dialog.Themed()};
  dialog.dialog.SetThemed(false);
  {
    LWindowsVersionOverride modern(6, 1, 7601, false);
    strip.Attach(&dialog.dialog, kStripId);
    for (const wchar_t* title : {L"Compositions", L"Media", L"Composition 3"}) strip.AddTab(title);
    strip.SelectTabAt(0);
    ASSERT_TRUE(strip.NeedsScrolling());
    ASSERT_FALSE(strip.ClassicLook());
    RedrawWindow(control, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    ktest::DispatchMessagesFor(50);

    const COLORREF face = GetSysColor(COLOR_BTNFACE), outline = 0x808080;
    const int baseline = 40 - strip.BottomInset();
    const RECT selected = strip.TabAt(0)->tabRect, plain = strip.TabAt(1)->tabRect;
    EXPECT_EQ(ktest::WindowPixel(control, selected.left, (selected.top + baseline) / 2), outline)
        << "the selected tab's left edge";
    EXPECT_EQ(ktest::WindowPixel(control, 5, baseline), outline) << "its outline runs along the baseline";
    EXPECT_EQ(ktest::WindowPixel(control, 5, baseline + 1), face) << "the band under the tabs";
    EXPECT_EQ(ktest::WindowPixel(control, plain.left + 3, plain.top + 3), face) << "an unselected tab's face";
    EXPECT_EQ(ktest::WindowPixel(control, plain.left, baseline + 1), face) << "the band covers the tabs' feet";
    EXPECT_GT(Brightness(ktest::WindowPixel(control, selected.left + 3, baseline - 2)),
              Brightness(ktest::WindowPixel(control, selected.left + 3, selected.top + 2)))
        << "the selected tab brightens towards white downwards";

    // The right arrow's glyph, light grey, centred in the arrow.
    const int size = strip.ArrowGlyphSize();
    const int cx = 160 - strip.ArrowTopWidth() / 2, cy = baseline / 2;
    bool glyph = false;
    for (int x = cx - size / 4; x <= cx + size / 4; ++x)
      for (int y = cy - size / 2 + 1; y < cy + size / 2; ++y)
        glyph = glyph || ktest::WindowPixel(control, x, y) == 0xBEBEBE;
    EXPECT_TRUE(glyph) << "no light grey glyph in the right arrow";
  }
}

}  // namespace
