#include "ui/bars/LCommandBarLayout.h"

#include "gen/LSystemInfo.h"
#include "ui/bars/LCommandBar.h"
#include "ui/controls/LPopupMenu.h"
#include "ui/draw/LGdiDrawContext.h"
#include "ui/window/LWindow.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../../draw/tests/KCustomWindowFixture.h"

namespace {

// Made-up units: 8 pixels to a character and 16 to a line, 2 pixels to a
// dialog unit both ways; fractional counts are truncated to whole dialog
// units first, as the window's own conversion does (0.4 characters are one
// dialog unit, 2 pixels).
class CommandBarTestUnits : public LCommandBarUnits {
 public:
  int DluX(int units) const override { return 2 * units; }
  int DluY(int units) const override { return 2 * units; }
  int Chars(float characters) const override { return DluX(static_cast<int>(characters * 4)); }
  int Lines(float lines) const override { return DluY(static_cast<int>(lines * 8)); }
};

// With CommandBarTestUnits: tab row 32, tab top 2, tab bottom 30, minimum text box 74,
// gap 4, icon 30, toolbar 62, separator 10, overflow 22, button 80.
const CommandBarTestUnits kUnits;
const LCommandBarMetrics kMetrics = ComputeCommandBarMetrics(kUnits);

TEST(CommandBarLayout, MetricsAndTabWidthsFromTheUnits) {
  EXPECT_EQ(kMetrics.tabRowHeight, 32);
  EXPECT_EQ(kMetrics.tabTop, 2);
  EXPECT_EQ(kMetrics.tabBottom, 30);
  EXPECT_EQ(kMetrics.toolbarHeight, 62);
  EXPECT_EQ(CommandBarHeight(kMetrics, true), 94);
  EXPECT_EQ(CommandBarHeight(kMetrics, false), 62);
  // The Menu tab: icon 20, two margins of 12, three of 8, the text and 1.
  EXPECT_EQ(CommandBarMenuTabWidth(kUnits, 30), 99);
  // Other tabs: 2 x 2 around the larger of text + 8 and the 74-pixel box.
  EXPECT_EQ(CommandBarTabWidth(kUnits, kMetrics, 100), 112);
  EXPECT_EQ(CommandBarTabWidth(kUnits, kMetrics, 66), 78);
  EXPECT_EQ(CommandBarTabWidth(kUnits, kMetrics, 20), 78);
}

// The tabs of the shrinking cases: Menu 99 (text 30), "A" 112 (text 100),
// "B" 78 (text 50), "C" 78 (text 20); all shown they take 379 pixels, and
// with the gap before the first tab they end at 383: that end must fit the
// limit.
std::vector<LCommandBarTabBox> MakeTabs(const char* hidden) {
  const int texts[] = {30, 100, 50, 20};
  std::vector<LCommandBarTabBox> tabs(4);
  for (int i = 0; i < 4; i++) {
    tabs[i].textWidth = texts[i];
    tabs[i].fullWidth = i == 0 ? CommandBarMenuTabWidth(kUnits, texts[i])
                               : CommandBarTabWidth(kUnits, kMetrics, texts[i]);
    tabs[i].hidden = hidden[i] == 'h';
  }
  return tabs;
}

TEST(CommandBarLayout, TabsShrinkFromTheLastDownToTheirTextAndNeverTheMenuTab) {
  struct Case {
    const char* what;
    const char* hidden;  // 'h' per hidden tab
    int limit;
    int shrink[4];
    int total;  // after shrinking
  };
  const Case cases[] = {
      {"room for all", "....", 383, {0, 0, 0, 0}, 379},
      {"the last tab alone gives the excess", "....", 374, {0, 0, 0, 9}, 370},
      // C gives 50 (down to 28 = text + 8), B 20 (to 58), A 4 (to 108), and
      // 5 pixels stay over: the Menu tab keeps its width.
      {"every tab down to its text", "....", 304, {0, 4, 20, 50}, 305},
      // Without B: 99 + 112 + 78 + 2 gaps = 297; the 7 over come from C.
      {"a hidden tab neither counts nor shrinks", "..h.", 294, {0, 0, 0, 7}, 290},
      // A hidden last tab adds no gap: 99 + 112 + 78 + 2 gaps = 297 fits.
      {"a hidden last tab", "...h", 301, {0, 0, 0, 0}, 297},
  };
  for (const Case& c : cases) {
    std::vector<LCommandBarTabBox> tabs = MakeTabs(c.hidden);
    tabs[2].shrink = 33;  // left from an earlier paint: reset first
    ShrinkCommandBarTabs(tabs.data(), 4, c.limit, kMetrics.tabGap);
    for (int i = 0; i < 4; i++)
      EXPECT_EQ(tabs[i].shrink, c.hidden[i] == 'h' ? 0 : c.shrink[i]) << c.what << " tab " << i;
    EXPECT_EQ(CommandBarTotalTabsWidth(tabs.data(), 4, kMetrics.tabGap), c.total) << c.what;
  }
}

TEST(CommandBarLayout, ShownTabsArePlacedGapApart) {
  std::vector<LCommandBarTabBox> tabs = MakeTabs("..h.");
  ShrinkCommandBarTabs(tabs.data(), 4, 1000, kMetrics.tabGap);
  PlaceCommandBarTabs(tabs.data(), 4, kMetrics.tabGap);
  EXPECT_EQ(tabs[0].x, 4);
  EXPECT_EQ(tabs[1].x, 4 + 99 + 4);
  EXPECT_EQ(tabs[3].x, 107 + 112 + 4);
  // The tabs' right end is the total width plus one gap.
  EXPECT_EQ(tabs[3].x + tabs[3].Width(), CommandBarTotalTabsWidth(tabs.data(), 4, kMetrics.tabGap) + kMetrics.tabGap);
}

TEST(CommandBarLayout, HiddenSelectedTabGivesWayToTheNextShownThenTheNearestBefore) {
  struct Case {
    const char* hidden;
    int selected, shown;
  };
  const Case cases[] = {
      {"....", 2, 2}, {"..h.", 2, 3}, {"..hh", 2, 1}, {".hhh", 3, 0}, {"hhhh", 1, -1}, {"....", 4, -1},
  };
  for (const Case& c : cases) {
    std::vector<LCommandBarTabBox> tabs = MakeTabs(c.hidden);
    EXPECT_EQ(CommandBarVisibleSelection(tabs.data(), 4, c.selected), c.shown) << c.hidden << " " << c.selected;
  }
}

TEST(CommandBarLayout, HelpAreaBadgeAndShareStripAtTheRightEnd) {
  const LCommandBarHelpArea area = LayoutCommandBarHelpArea(kUnits, kMetrics, 600);
  // 600 less two half characters (4), the arrow (12) and the icon (20).
  EXPECT_EQ(area.limit, 560);
  EXPECT_EQ(area.iconX, 564);
  EXPECT_EQ(area.iconY, 6);
  EXPECT_EQ(area.arrowX, 588);
  EXPECT_EQ(area.arrowX + area.arrowWidth, 600);
  EXPECT_EQ(area.stripRight, 556);
  EXPECT_EQ(area.stripTop, 6);

  // "Beta" 30 wide: the badge is 46 x 26 at y 4, 4 pixels left of the strip.
  struct Case {
    int stripLeft, tabsRight;
    bool shown;
  };
  const Case cases[] = {{500, 450, true}, {500, 451, false}, {500, 449, true}};
  for (const Case& c : cases) {
    const LCommandBarBadge badge = PlaceCommandBarBadge(kUnits, kMetrics, 30, c.stripLeft, c.tabsRight);
    EXPECT_EQ(badge.x, 450);
    EXPECT_EQ(badge.width, 46);
    EXPECT_EQ(badge.height, 26);
    EXPECT_EQ(badge.y, 4);
    EXPECT_EQ(badge.shown, c.shown) << c.tabsRight;
  }
}

TEST(CommandBarLayout, ShareStripHidesForLackOfRoomAndReturnsOnlyWhenWanted) {
  struct Case {
    const char* what;
    bool shown, wanted;
    int stripLeft, tabsRight;
    bool after;
  };
  const Case cases[] = {
      {"room: stays", true, true, 400, 400, true},
      {"tabs reach the strip: hides", true, true, 399, 400, false},
      {"room again: comes back", false, true, 400, 400, true},
      {"still no room: stays hidden", false, true, 399, 400, false},
      {"user hid it: stays hidden with room", false, false, 500, 400, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(CommandBarShareStripShown(c.shown, c.wanted, c.stripLeft, c.tabsRight), c.after) << c.what;
}

// Toolbar rows written as letters: b a visible button, h a hidden button, s
// a separator, m the right-group marker, o the overflow button.
std::vector<LCommandBarSlot> MakeSlots(const std::string& row) {
  std::vector<LCommandBarSlot> slots(row.size());
  for (size_t i = 0; i < row.size(); i++) {
    slots[i].separator = row[i] == 's';
    slots[i].marker = row[i] == 'm';
    slots[i].overflow = row[i] == 'o';
    slots[i].hidden = row[i] == 'h';
  }
  return slots;
}

TEST(CommandBarLayout, SeparatorsNeverLeadTrailOrDoubleWithinAGroup) {
  struct Case {
    const char* row;
    const char* shown;  // hidden separators as '.'
  };
  const Case cases[] = {
      {"sbssbs", ".b.sb."},      // leading, doubled, trailing
      {"bsmsb", "b.m.b"},        // before and after the marker
      {"bshsb", "b.hsb"},        // a hidden button is no button
      {"bsbso", "bsb.o"},        // the overflow button is no button
      {"sm", ".m"},              // the marker itself stays
      {"bsbsbmbo", "bsbsbmbo"},  // nothing to prune
      {"hsshbsb", "h..hbsb"},    // hidden buttons only before
  };
  for (const Case& c : cases) {
    std::vector<LCommandBarSlot> slots = MakeSlots(c.row);
    for (LCommandBarSlot& s : slots)
      if (s.separator) s.hidden = true;  // an earlier paint's choice is remade
    PruneCommandBarSeparators(slots.data(), static_cast<int>(slots.size()));
    std::string got = c.row;
    for (size_t i = 0; i < slots.size(); i++)
      if (slots[i].separator && slots[i].hidden) got[i] = '.';
    EXPECT_EQ(got, c.shown) << c.row;
  }
}

// A tab as the bar builds it: two buttons, a separator, a split button, the
// suite button, the marker and the overflow button. Widths: 80 (caption 40),
// 116 (caption 100), 10, 94 (80 + the 14-pixel arrow part), 106 (caption
// 90), 10, 22; the left group ends at 416.
std::vector<LCommandBarSlot> MakeToolbar() {
  std::vector<LCommandBarSlot> slots = MakeSlots("bbsbbmo");
  const int captions[] = {40, 100, 0, 20, 90, 0, 0};
  for (size_t i = 0; i < slots.size(); i++) slots[i].captionWidth = captions[i];
  slots[3].split = true;
  return slots;
}

TEST(CommandBarLayout, OverflowShowsWhenTheLeftGroupReachesTheRightAndCutsWhatDoesNotFit) {
  struct Case {
    const char* what;
    int barWidth;
    bool overflow;
    int overflowX;
    const char* fits;  // per slot: 'y' fits, '.' does not (the overflow button fits when shown)
  };
  const Case cases[] = {
      {"wide: all fit", 600, false, 577, "yyyyyy."},
      // 430: the hidden overflow button's place begins at 407, past the
      // marker's 406; the marker (to 416) runs into it and is left out.
      {"just wide enough", 430, false, 407, "yyyyy.."},
      {"one pixel less: the overflow button shows", 429, true, 406, "yyyyy.y"},
      {"narrow: the split button and the suite go", 300, true, 277, "yyy...y"},
  };
  const LCommandBarToolbarBox box = {0, 32, kMetrics.toolbarHeight};
  for (const Case& c : cases) {
    std::vector<LCommandBarSlot> slots = MakeToolbar();
    LCommandBarToolbarBox b = box;
    b.barWidth = c.barWidth;
    EXPECT_EQ(LayoutCommandBarToolbar(slots.data(), 7, kUnits, kMetrics, b), c.overflow) << c.what;
    const int xs[] = {0, 80, 196, 206, 300, 406};
    for (int i = 0; i < 6; i++) {
      EXPECT_EQ(slots[i].x, xs[i]) << c.what << " slot " << i;
      EXPECT_EQ(slots[i].y, 32);
      EXPECT_EQ(slots[i].height, 60);  // the left group: toolbar height - 2
    }
    EXPECT_EQ(slots[6].x, c.overflowX) << c.what;
    EXPECT_EQ(slots[6].width, 22);
    EXPECT_EQ(slots[6].hidden, !c.overflow) << c.what;
    for (int i = 0; i < 7; i++) EXPECT_EQ(slots[i].fits, c.fits[i] == 'y') << c.what << " slot " << i;
  }
}

TEST(CommandBarLayout, RightGroupRunsLeftwardsFromTheEdge) {
  // A table marker after the first button puts "r" and the suite button in
  // the right group: 80 and 106 wide, then the appended marker's 10.
  std::vector<LCommandBarSlot> slots = MakeSlots("bmbbmo");
  const int captions[] = {40, 0, 40, 90, 0, 0};
  for (size_t i = 0; i < slots.size(); i++) slots[i].captionWidth = captions[i];
  const LCommandBarToolbarBox box = {500, 32, kMetrics.toolbarHeight};
  EXPECT_FALSE(LayoutCommandBarToolbar(slots.data(), 6, kUnits, kMetrics, box));
  const int xs[] = {0, 80, 303, 383, 489};
  for (int i = 0; i < 5; i++) {
    EXPECT_EQ(slots[i].x, xs[i]) << i;
    EXPECT_TRUE(slots[i].fits) << i;
    EXPECT_EQ(slots[i].height, i < 2 ? 60 : 62) << i;
  }
  EXPECT_EQ(slots[4].x + slots[4].width, 499);

  // With the right group's buttons hidden only the appended marker is left
  // there (at width - 11). At 110 the left group ends at 90, clear of it: no
  // overflow, and nothing is cut for the overflow button's sake.
  slots[2].hidden = slots[3].hidden = true;
  LCommandBarToolbarBox narrow = {110, 32, kMetrics.toolbarHeight};
  EXPECT_FALSE(LayoutCommandBarToolbar(slots.data(), 6, kUnits, kMetrics, narrow));
  EXPECT_TRUE(slots[0].fits);
  EXPECT_TRUE(slots[1].fits);
  // At 90 the first marker (80) reaches the second (79): the overflow button
  // shows left of the right group and everything reaching it is cut.
  narrow.barWidth = 90;
  EXPECT_TRUE(LayoutCommandBarToolbar(slots.data(), 6, kUnits, kMetrics, narrow));
  EXPECT_EQ(slots[4].x, 79);
  EXPECT_EQ(slots[5].x, 79 - 22);
  EXPECT_FALSE(slots[0].fits);
  EXPECT_FALSE(slots[1].fits);
  EXPECT_TRUE(slots[4].fits);
  EXPECT_TRUE(slots[5].fits);
}

TEST(CommandBarLayout, PictureAndCaptionPlacesInAButton) {
  struct Case {
    const char* what;
    int width, height, bitmapWidth, bitmapHeight, captionHeight, arrow;
    int pictureX, pictureY, pictureWidth, captionTop;
  };
  // Buttons at (10, 100); icon size 30, caption gap 4.
  const Case cases[] = {
      {"square picture", 80, 62, 30, 30, 16, 0, 35, 108, 30, 142},
      {"a wide picture is scaled to the icon height", 80, 62, 60, 30, 16, 0, 20, 108, 60, 142},
      {"a tall one: 30 / 32 x 16 truncates to 15", 80, 62, 16, 32, 16, 0, 43, 108, 15, 142},
      {"the arrow part narrows the centring width", 94, 62, 30, 30, 16, 14, 35, 108, 30, 142},
      // (130 - 30 - 100 - 5) / 2 = -2 (towards zero): the picture at 103.
      {"a tall caption pushes the picture up", 80, 62, 30, 30, 28, 0, 35, 103, 30, 130},
      {"no picture", 80, 62, 0, 0, 16, 0, 50, 108, 0, 142},
  };
  for (const Case& c : cases) {
    const LCommandBarButtonFace face = ComputeCommandBarButtonFace(10, 100, c.width, c.height, 30, c.bitmapWidth,
                                                                   c.bitmapHeight, c.captionHeight, 4, c.arrow);
    EXPECT_EQ(face.pictureX, c.pictureX) << c.what;
    EXPECT_EQ(face.pictureY, c.pictureY) << c.what;
    EXPECT_EQ(face.pictureWidth, c.pictureWidth) << c.what;
    EXPECT_EQ(face.captionTop, c.captionTop) << c.what;
  }
}

TEST(CommandBarLayout, MenuTabIconLabelAndTriangle) {
  // Icon box 20: 19 wide, s = 14.25, bars 3 thick with gaps of 2 (13 high),
  // centred in the 30-pixel tab from y 2; the label 8 pixels after the icon;
  // the triangle 4 wide each side, 4 high, its centre 12 after the label.
  const LCommandBarMenuTabFace face = ComputeCommandBarMenuTabFace(kUnits, kMetrics, 4, 30);
  EXPECT_EQ(face.iconX, 17);
  EXPECT_EQ(face.iconWidth, 19);
  EXPECT_EQ(face.barThickness, 3);
  EXPECT_EQ(face.barStep, 5);
  EXPECT_EQ(face.iconTop, 10);
  EXPECT_EQ(face.textX, 44);
  EXPECT_EQ(face.triangleHalfWidth, 4);
  EXPECT_EQ(face.triangleHeight, 4);
  EXPECT_EQ(face.triangleTop, 15);
  EXPECT_EQ(face.triangleCentreX, 86);
  // The whole content stays inside the Menu tab's width.
  EXPECT_LE(face.triangleCentreX + face.triangleHalfWidth, 4 + CommandBarMenuTabWidth(kUnits, 30));
}

// ---- The bar's own paint, into a memory bitmap ----

const LCommandBarButtonDef kPaintButtons[] = {
    {2113, 0, L"Open", nullptr, 0, 0},
    {2120, 0, L"Save", nullptr, 0, 0},
    // A picture that is not in the resources: with a caption the button is
    // drawn without it; without one it is left out.
    {2130, 4321, L"Shown", nullptr, 0, 0},
    {2140, 4321, nullptr, nullptr, 0, 0},
    // The test program's 4 x 3 bitmap resource 101 (top row red, green,
    // blue, white), by its id and by the negative form.
    {2150, 101, L"Picture", nullptr, 0, 0},
    {2160, -101, nullptr, nullptr, 0, 0},
};
const LCommandBarMenuDef kPaintMenus[] = {
    {3001, L"Home", kPaintButtons, 6},
    {3002, L"Edit", kPaintButtons, 2},
    {0, nullptr, nullptr, 0},
};

// A bar across a shown dialog, painted by hand into a 32-bit bitmap so that
// every pixel is the paint's own.
class CommandBarPainted {
 public:
  explicit CommandBarPainted(int width) : dialog_(true, width + 20, 240) {
    if (!LCommandBar::Create(&bar) || !LCommandBar::Init(&bar, &dialog_.dialog, bar, kPaintMenus, nullptr, 0)) return;
    int y = 0;
    LCommandBar::PlaceInOwner(&bar, &y, width);
    ktest::DispatchMessagesFor(20);
  }
  ~CommandBarPainted() {
    if (bitmap_) DeleteObject(bitmap_);
    if (dc_) DeleteDC(dc_);
    LCommandBar::Destroy(&bar);
  }
  CommandBarPainted(const CommandBarPainted&) = delete;
  CommandBarPainted& operator=(const CommandBarPainted&) = delete;

  void Paint() {
    if (!dc_) {
      BITMAPINFO info = {};
      info.bmiHeader = {sizeof(BITMAPINFOHEADER), bar->width, -bar->height, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
      dc_ = CreateCompatibleDC(nullptr);
      bitmap_ = CreateDIBSection(dc_, &info, DIB_RGB_COLORS, nullptr, nullptr, 0);
      SelectObject(dc_, bitmap_);
    }
    LGdiDrawContext context;
    context.SetDc(dc_);
    bar->Paint(&context);
    context.SetDc(nullptr);
  }
  COLORREF At(int x, int y) const { return GetPixel(dc_, x, y); }
  // The colours inside a rectangle.
  std::vector<COLORREF> Colours(int x, int y, int width, int height) const {
    std::vector<COLORREF> colours;
    for (int j = y; j < y + height; j++)
      for (int i = x; i < x + width; i++) colours.push_back(At(i, j));
    return colours;
  }
  const LCommandBarButton& Button(UINT command) const { return *bar->FindButton(bar->selectedTab, command); }

  LCommandBar* bar = nullptr;

 private:
  ktest::ShownDialog dialog_;
  HDC dc_ = nullptr;
  HBITMAP bitmap_ = nullptr;
};

bool Has(const std::vector<COLORREF>& colours, COLORREF colour) {
  for (COLORREF c : colours)
    if (c == colour) return true;
  return false;
}

bool GreenMost(COLORREF c) { return GetGValue(c) > GetRValue(c) + 40 && GetGValue(c) > GetBValue(c) + 40; }
bool BlueMost(COLORREF c) { return GetBValue(c) > GetRValue(c) + 60; }

TEST(CommandBarPaint, FlatAndGradientLooksColourTheRowsTabsAndFrames) {
  struct Look {
    const char* name;
    DWORD major, minor;
    COLORREF tabRow;
    bool (*menuTab)(COLORREF);
    bool (*hotTab)(COLORREF);
    COLORREF hoverOutline, hoverFill, pressedOutline, pressedFill;
  };
  // Windows 8 and later: flat fills; before: gradients inside cut-corner
  // outlines in the button's frame pen (0xa0a0a0).
  const Look looks[] = {
      {"flat", 10, 0, 0x202020, [](COLORREF c) { return c == 0x467321; }, [](COLORREF c) { return c == 0xca7919; },
       0xa0a0a0, 0x5c5c5c, 0x202020, 0x404040},
      {"gradient", 6, 1, 0x303030, GreenMost, BlueMost, 0xa0a0a0, 0, 0xa0a0a0, 0},
  };
  for (const Look& look : looks) {
    SCOPED_TRACE(look.name);
    LWindowsVersionOverride version(look.major, look.minor, 9600, false);
    CommandBarPainted painted(700);
    LCommandBar* bar = painted.bar;
    ASSERT_NE(bar, nullptr);
    painted.Paint();
    const int middle = bar->tabRowHeight / 2;
    const LCommandBarTab* tabs = bar->Tabs();
    const int tabsEnd = tabs[2].x + tabs[2].width;

    EXPECT_EQ(painted.At(tabsEnd + 6, middle), look.tabRow) << "the tab row";
    EXPECT_EQ(painted.At(tabs[2].x + 2, middle), look.tabRow) << "a plain tab has no fill";
    EXPECT_EQ(painted.At(tabs[1].x + 2, middle), 0x4b4b4bu) << "the selected tab";
    EXPECT_TRUE(look.menuTab(painted.At(tabs[0].x + 2, middle))) << std::hex << painted.At(tabs[0].x + 2, middle);
    EXPECT_EQ(painted.At(bar->width / 2, bar->GetBarHeight() - 1), 0u) << "the toolbar's last row is black";
    const COLORREF toolbar = painted.At(bar->width - 6, bar->ToolbarTop() + 4);
    EXPECT_TRUE(GetRValue(toolbar) == GetGValue(toolbar) && GetGValue(toolbar) == GetBValue(toolbar) &&
                GetRValue(toolbar) >= 0x41 && GetRValue(toolbar) <= 0x4b)
        << std::hex << toolbar;

    bar->hotTab = 2;
    painted.Paint();
    EXPECT_TRUE(look.hotTab(painted.At(tabs[2].x + 2, middle))) << std::hex << painted.At(tabs[2].x + 2, middle);
    bar->hotTab = -1;

    // Hover, then pressed, on "Save": the frame's outline on its left edge
    // (3 pixels in on the flat look) and its fill.
    LCommandBarButton* save = bar->FindButton(1, 2120);
    const int inset = look.major >= 10 ? 3 : 0, y = save->y + save->height / 2;
    save->hot = true;
    painted.Paint();
    EXPECT_EQ(painted.At(save->x + inset, y), look.hoverOutline) << "hover outline";
    if (look.hoverFill) {
      EXPECT_EQ(painted.At(save->x + inset + 2, save->y + inset + 2), look.hoverFill);
    }
    save->hot = false;
    save->pressed = true;
    painted.Paint();
    EXPECT_EQ(painted.At(save->x + inset, y), look.pressedOutline) << "pressed outline";
    if (look.pressedFill) {
      EXPECT_EQ(painted.At(save->x + inset + 2, save->y + inset + 2), look.pressedFill);
    }
    save->pressed = false;

    // Captions: white, and the dimmed grey once the command is disabled.
    const LCommandBarButton& open = painted.Button(2113);
    painted.Paint();
    EXPECT_TRUE(Has(painted.Colours(open.x, open.y, open.width, open.height), 0xffffff));
    LCommandBar::EnableCommand(&painted.bar, 2113, false);
    painted.Paint();
    const std::vector<COLORREF> dimmed = painted.Colours(open.x, open.y, open.width, open.height);
    EXPECT_FALSE(Has(dimmed, 0xffffff)) << "no white in a dimmed button";
    EXPECT_TRUE(Has(dimmed, 0xa0a0a0));
  }
}

TEST(CommandBarPaint, AButtonWithNeitherPictureNorCaptionIsLeftOutAndOffered) {
  CommandBarPainted painted(700);
  ASSERT_NE(painted.bar, nullptr);
  painted.Paint();
  EXPECT_TRUE(painted.Button(2113).laidOut);
  EXPECT_TRUE(painted.Button(2130).laidOut) << "a caption without its picture is still drawn";
  EXPECT_FALSE(painted.Button(2140).laidOut) << "nothing to draw: not laid out, so not clickable";
  LPopupMenu menu;
  EXPECT_EQ(painted.bar->FillHiddenButtonsMenu(&menu), 1);
  EXPECT_EQ(GetMenuItemID(menu.Handle(), 0), 2140u);
}

TEST(CommandBarPaint, TabTextsAndTheMenuTabFollowTheHotAndSoftToolbarStates) {
  CommandBarPainted painted(700);
  LCommandBar* bar = painted.bar;
  ASSERT_NE(bar, nullptr);
  const auto tabColours = [&](int index) {
    const LCommandBarTab& tab = bar->Tabs()[index];
    return painted.Colours(tab.x, bar->tabTop, tab.width, bar->tabBottom);
  };
  struct Case {
    const char* what;
    int softToolbarTab, hotTab;
    bool editWhite;  // the text of tab 2 ("Edit", not selected)
  };
  const Case cases[] = {
      {"no soft toolbar: white", -1, -1, true},
      {"soft toolbar on tab 1: the others dimmed", 1, -1, false},
      {"a hot tab is white even so", 1, 2, true},
  };
  for (const Case& c : cases) {
    bar->softToolbarTab = c.softToolbarTab;
    bar->hotTab = c.hotTab;
    painted.Paint();
    const std::vector<COLORREF> edit = tabColours(2);
    EXPECT_EQ(Has(edit, 0xffffff), c.editWhite) << c.what;
    EXPECT_EQ(Has(edit, 0xcdcdcd), !c.editWhite) << c.what;
  }
  // The Menu tab's icon, label and triangle: white, black while it is hot.
  bar->softToolbarTab = -1;
  bar->hotTab = -1;
  painted.Paint();
  EXPECT_TRUE(Has(tabColours(0), 0xffffff));
  EXPECT_FALSE(Has(tabColours(0), 0x000000));
  bar->hotTab = 0;
  painted.Paint();
  EXPECT_FALSE(Has(tabColours(0), 0xffffff));
  EXPECT_TRUE(Has(tabColours(0), 0x000000));
}

bool Red(COLORREF c) { return GetRValue(c) > 200 && GetGValue(c) < 60 && GetBValue(c) < 60; }

TEST(CommandBarPaint, PicturesAreDrawnAboveTheCaptionAndGreyWhenDimmed) {
  CommandBarPainted painted(900);
  ASSERT_NE(painted.bar, nullptr);
  painted.Paint();
  for (UINT command : {2150u, 2160u}) {
    const LCommandBarButton& b = painted.Button(command);
    ASSERT_TRUE(b.laidOut) << command;
    // The picture is icon size high, 4 / 3 of it wide, above the caption.
    const std::vector<COLORREF> top = painted.Colours(b.x, b.y, b.width, b.height / 2);
    int red = 0;
    for (COLORREF c : top) red += Red(c);
    EXPECT_GT(red, 0) << command << ": the picture's red corner";
  }
  LCommandBar::EnableCommand(&painted.bar, 2150, false);
  painted.Paint();
  const LCommandBarButton& b = painted.Button(2150);
  for (COLORREF c : painted.Colours(b.x, b.y, b.width, b.height)) {
    ASSERT_FALSE(Red(c)) << "the dimmed twin is grey";
  }
}

TEST(CommandBarPaint, NarrowBarsShrinkTabsHideTheShareStripAndOverflow) {
  // Wide: nothing shrinks, the share strip shows, the overflow button hides.
  CommandBarPainted wide(700);
  ASSERT_NE(wide.bar, nullptr);
  wide.Paint();
  EXPECT_EQ(wide.bar->Tabs()[2].textShrink, 0);
  EXPECT_TRUE(wide.bar->shareStrip.Shown());
  EXPECT_FALSE(wide.bar->SelectedTabRecord()->buttons[wide.bar->SelectedTabRecord()->buttonCount - 1].laidOut);
  // A beta release shows its badge left of the strip; hot, it is filled.
  wide.bar->beta = true;
  wide.bar->hotHelpPart = L_CB_HELP_BETA;
  wide.Paint();
  ASSERT_TRUE(wide.bar->badgeShown);
  const RECT badge = wide.bar->badgeRect;
  EXPECT_LE(badge.right, wide.bar->shareStrip.Left());
  EXPECT_EQ(wide.At(badge.left + 1, badge.top + 1), wide.bar->hotPalette.flat);
  EXPECT_TRUE(Has(wide.Colours(badge.left, badge.top, badge.right - badge.left, badge.bottom - badge.top), 0xffffff))
      << "the white text";

  // Narrow: 10 pixels less than the tabs need; the last tab gives them, the
  // strip hides while still wanted, the overflow button shows and the suite
  // button goes.
  const LCommandBarTab& edit = wide.bar->Tabs()[2];
  const int narrowWidth = edit.x + edit.width - 10 + (700 - wide.bar->tabRowLimit);
  CommandBarPainted narrow(narrowWidth);
  ASSERT_NE(narrow.bar, nullptr);
  narrow.Paint();
  LCommandBar* bar = narrow.bar;
  EXPECT_EQ(bar->Tabs()[1].textShrink, 0);
  EXPECT_EQ(bar->Tabs()[2].textShrink, 10);
  EXPECT_EQ(bar->Tabs()[2].x + bar->Tabs()[2].width, bar->tabRowLimit);
  EXPECT_FALSE(bar->shareStrip.Shown());
  EXPECT_TRUE(bar->shareIconsWanted);
  bar->beta = true;
  narrow.Paint();
  EXPECT_FALSE(bar->badgeShown) << "the badge would cover the tabs";
  const LCommandBarTab* tab = bar->SelectedTabRecord();
  const LCommandBarButton& overflow = tab->buttons[tab->buttonCount - 1];
  ASSERT_TRUE(overflow.overflow);
  EXPECT_TRUE(overflow.laidOut);
  EXPECT_FALSE(narrow.Button(98).laidOut);
  for (int i = 0; i < tab->buttonCount; i++) {
    if (tab->buttons[i].laidOut && &tab->buttons[i] != &overflow) {
      EXPECT_LE(tab->buttons[i].x + tab->buttons[i].width, overflow.x) << "button " << i;
    }
  }
}

}  // namespace
