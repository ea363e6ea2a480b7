/*
 * Checks the share icon strip without showing any window: where its icons lie, how presses and
 * hovering change them, and what its menu and commands do. Most tests call Init on a strip with a
 * bar that has no owner, which fixes the metrics the pixel numbers rest on, then set a right edge
 * and feed in client points directly. The last tests leave the mouse aside and check the addresses
 * built for share commands and the handler that hides or shows a bar's own strip.
 */
#include "ui/bars/LShareIconStrip.h"

#include "ui/bars/LCommandBar.h"

#include <gtest/gtest.h>

#include <cwchar>
#include <string>

namespace {

TEST(ShareIconStrip, IconsGrowFromTheRightAndAreHitHalfOpen) {
  LCommandBar bar;  // no owner: 1.25 lines are 16 pixels, half a character 3
  LShareIconStrip strip;
  strip.Init(&bar);
  ASSERT_EQ(strip.IconCount(), 4);
  ASSERT_EQ(strip.IconSize(), 16);
  ASSERT_EQ(strip.IconGap(), 3);
  EXPECT_EQ(strip.TotalWidth(), 76);
  struct Icon {
    UINT command;
    int xOffset;
    const wchar_t* tip;
  };
  // Each icon takes a slot of 16 + 3 = 19 pixels, so icon i starts at -19 * (i + 1) from the right
  // edge; the fourth gives -76, the total width.
  const Icon icons[] = {
      {L_SHARE_LINKEDIN, -19, L"Share Kestrova on LinkedIn"},
      {L_SHARE_TWITTER, -38, L"Share Kestrova on Twitter"},
      {L_SHARE_FACEBOOK, -57, L"Share Kestrova on Facebook"},
      {L_SHARE_LIKE_PAGE, -76, L"Like Qorvel Software on Facebook"},
  };
  for (int i = 0; i < 4; ++i) {
    const LShareIcon* icon = strip.IconAt(i);
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(icon->command, icons[i].command) << i;
    EXPECT_EQ(icon->xOffset, icons[i].xOffset) << i;
    EXPECT_STREQ(icon->tip, icons[i].tip) << i;
  }
  EXPECT_EQ(strip.IconAt(4), nullptr);
  // The tip buffer holds 260 characters, so a tip of 300 is cut to 259 and its terminator lands at
  // index 259. The new icon takes index 4, which is why the null check at that index comes first.
  EXPECT_EQ(strip.AddIcon(1, std::wstring(300, L'y').c_str(), 0, 0)->tip[259], 0);
  EXPECT_EQ(wcslen(strip.IconAt(4)->tip), 259u);

  // A fresh strip is needed, as the first one now holds a fifth icon.
  LShareIconStrip placed;
  placed.Init(&bar);
  placed.SetPosition(200, 4);
  struct Case {
    int x, y, index;
    const char* what;
  };
  // With the right edge at 200, the distance from it divided by 19 gives the index: 181 is 19 away
  // and gives 1, 125 is 75 away and gives 3, and 124 is 76 away, one slot too far. Rows 4 to 19
  // are inside.
  const Case cases[] = {
      {199, 4, 0, "last column: the rightmost icon"},
      {200, 5, -1, "the right edge itself"},
      {181, 5, 1, "second icon"},
      {125, 19, 3, "left end of the strip, bottom row"},
      {124, 5, -1, "left of the strip"},
      {150, 20, -1, "below the strip"},
      {150, 3, -1, "above the strip"},
  };
  for (const Case& c : cases) EXPECT_EQ(placed.HitTest(c.x, c.y), c.index) << c.what;
}

TEST(ShareIconStrip, AClickCountsOnlyWhenReleasedOverThePressedIcon) {
  LCommandBar bar;
  LShareIconStrip strip;
  strip.Init(&bar);
  strip.SetPosition(200, 0);
  struct Case {
    int downX, upX;
    // Signed, so that -1 can stand for no command.
    int command;
    const char* what;
  };
  const Case cases[] = {
      {190, 192, static_cast<int>(L_SHARE_LINKEDIN), "down and up on the rightmost icon"},
      {170, 172, static_cast<int>(L_SHARE_TWITTER), "the second icon"},
      {190, 170, -1, "released over another icon"},
      {190, 20, -1, "released outside the strip"},
      {20, 190, -1, "pressed outside the strip"},
  };
  for (const Case& c : cases) {
    strip.OnButtonDown(c.downX, 5);
    EXPECT_EQ(strip.OnButtonUp(c.upX, 5), c.command) << c.what;
    // One strip serves all the cases, so a press left behind by a release elsewhere would spoil
    // the next case.
    EXPECT_FALSE(strip.IconAt(0)->pressed || strip.IconAt(1)->pressed) << c.what;
  }
  // A disabled icon refuses the press.
  strip.IconAt(0)->enabled = false;
  EXPECT_FALSE(strip.OnButtonDown(190, 5));
  EXPECT_EQ(strip.OnButtonUp(190, 5), -1);
  // Hidden, the strip takes no clicks.
  strip.IconAt(0)->enabled = true;
  // The icon is enabled again beforehand, so only the hiding can cause the refusal.
  strip.SetShown(false);
  EXPECT_FALSE(strip.OnButtonDown(190, 5));
  EXPECT_EQ(strip.OnButtonUp(190, 5), -1);
}

TEST(ShareIconStrip, HoverFollowsThePointerAndThePressedIconKeepsIt) {
  LCommandBar bar;
  LShareIconStrip strip;
  strip.Init(&bar);
  strip.SetPosition(200, 0);
  // The result tells whether anything changed and a repaint is due.
  EXPECT_TRUE(strip.OnMouseMove(190, 5));
  EXPECT_EQ(strip.HotIndex(), 0);
  EXPECT_TRUE(strip.IconAt(0)->hover);
  EXPECT_FALSE(strip.OnMouseMove(191, 6)) << "the same icon: no repaint";
  EXPECT_TRUE(strip.OnMouseMove(170, 5));
  EXPECT_FALSE(strip.IconAt(0)->hover);
  EXPECT_TRUE(strip.IconAt(1)->hover);
  ASSERT_TRUE(strip.OnButtonDown(170, 5));
  // The press stays with icon 1 while the pointer is over icon 0; only its pressedInside changes,
  // and that alone calls for a repaint.
  EXPECT_TRUE(strip.OnMouseMove(190, 5));
  EXPECT_FALSE(strip.IconAt(1)->pressedInside) << "off the pressed icon";
  EXPECT_TRUE(strip.OnMouseMove(171, 5));
  EXPECT_TRUE(strip.IconAt(1)->pressedInside);
  EXPECT_TRUE(strip.ClearHoverAndPress());
  // The first call has already cleared everything, so there is nothing left to repaint.
  EXPECT_FALSE(strip.ClearHoverAndPress());
}

// GetMenuState returns all bits set for a command that is not in the menu, which would read as
// greyed. Checking each item in both states rules that out.
UINT MenuState(HMENU menu, UINT command) { return GetMenuState(menu, command, MF_BYCOMMAND); }

TEST(ShareIconStrip, HideAndShowGreyEachOtherInTheShareOptions) {
  LCommandBar bar;
  LShareIconStrip strip;
  strip.Init(&bar);
  HMENU options = strip.OptionsMenu();
  ASSERT_NE(options, nullptr);
  wchar_t text[260] = {};
  GetMenuStringW(strip.Menu().Handle(), 0, text, 260, MF_BYPOSITION);
  EXPECT_STREQ(text, L"Share Options");
  // A 0 stands for a separator, for which GetMenuItemID returns 0.
  const UINT order[] = {L_SHARE_LIKE_PAGE, 0, L_SHARE_FACEBOOK,   L_SHARE_TWITTER,
                        L_SHARE_LINKEDIN,  0, L_SHARE_HIDE_ICONS, L_SHARE_SHOW_ICONS};
  ASSERT_EQ(GetMenuItemCount(options), 8);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(GetMenuItemID(options, i), order[i] ? order[i] : 0u) << i;

  EXPECT_FALSE(MenuState(options, L_SHARE_HIDE_ICONS) & MF_GRAYED);
  EXPECT_TRUE(MenuState(options, L_SHARE_SHOW_ICONS) & MF_GRAYED);
  strip.SetShown(false);
  EXPECT_TRUE(MenuState(options, L_SHARE_HIDE_ICONS) & MF_GRAYED);
  EXPECT_FALSE(MenuState(options, L_SHARE_SHOW_ICONS) & MF_GRAYED);
  strip.SetShown(true);
  EXPECT_FALSE(MenuState(options, L_SHARE_HIDE_ICONS) & MF_GRAYED);
  EXPECT_TRUE(MenuState(options, L_SHARE_SHOW_ICONS) & MF_GRAYED);
}

TEST(ShareIconStrip, EveryShareAddressIsHttpsAndCarriesThePage) {
  struct Case {
    UINT command;
    const wchar_t* address;
  };
  const Case cases[] = {
      {L_SHARE_LINKEDIN,
       L"https://www.linkedin.com/shareArticle?url=www.example.com/kestrova&title=Qorvel+Software&mini=true"},
      {L_SHARE_TWITTER, L"https://twitter.com/intent/tweet?url=https%3A%2F%2Fwww.example.com%2Fkestrova"},
      {L_SHARE_LIKE_PAGE, L"https://www.facebook.com/QorvelSoftware"},
  };
  wchar_t out[260];
  for (const Case& c : cases) {
    ASSERT_TRUE(FormatShareAddress(c.command, L"www.example.com/kestrova", out)) << c.command;
    EXPECT_STREQ(out, c.address);
  }
  ASSERT_TRUE(FormatShareAddress(L_SHARE_FACEBOOK, L"www.example.com/kestrova", out));
  const std::wstring facebook = out;
  // rfind with position 0 matches only at the very start, so this is a prefix test; the app_id
  // value that follows is not compared.
  EXPECT_EQ(facebook.rfind(L"https://www.facebook.com/v4.0/dialog/share?app_id=", 0), 0u) << facebook;
  EXPECT_NE(facebook.find(L"&display=page&href=http%3A%2F%2Fwww.example.com/kestrova&"), std::wstring::npos)
      << "the scheme's colon and slashes encoded, the page unchanged";
  EXPECT_NE(facebook.find(L"&redirect_uri=https%3A%2F%2Fwww.facebook.com%2F"), std::wstring::npos) << facebook;

  // A known share command that has no address is refused just like an unknown number.
  EXPECT_FALSE(FormatShareAddress(L_SHARE_HIDE_ICONS, L"x", out));
  EXPECT_FALSE(FormatShareAddress(1234, L"x", out));
  // 230 characters would fit in the buffer of 260 alone, but not with the fixed text: LinkedIn's
  // adds 74, making 304.
  for (UINT command : {L_SHARE_LINKEDIN, L_SHARE_TWITTER, L_SHARE_FACEBOOK})
    EXPECT_FALSE(FormatShareAddress(command, std::wstring(230, L'p').c_str(), out)) << command << ": too long, refused";
  EXPECT_FALSE(FormatShareAddress(L_SHARE_LINKEDIN, std::wstring(400, L'p').c_str(), out));
}

TEST(ShareIconStrip, ShareCommandsHideAndShowTheBarsStrip) {
  LCommandBar* bar = nullptr;
  ASSERT_TRUE(LCommandBar::Create(&bar));
  bar->shareStrip.Init(bar);
  // The handler takes the address of the bar pointer, so it can also be called while no bar
  // exists, as below.
  EXPECT_TRUE(HandleShareCommand(L_SHARE_HIDE_ICONS, &bar, L"www.example.com"));
  EXPECT_FALSE(bar->shareIconsWanted);
  EXPECT_FALSE(bar->shareStrip.Shown());
  EXPECT_TRUE(HandleShareCommand(L_SHARE_SHOW_ICONS, &bar, L"www.example.com"));
  EXPECT_TRUE(bar->shareIconsWanted);
  EXPECT_TRUE(bar->shareStrip.Shown());
  // False means the number is not a share command.
  EXPECT_FALSE(HandleShareCommand(9005, &bar, L"www.example.com"));
  LCommandBar* none = nullptr;
  EXPECT_TRUE(HandleShareCommand(L_SHARE_HIDE_ICONS, &none, L"www.example.com")) << "known, even without a bar";
  LCommandBar::Destroy(&bar);
}

}  // namespace
