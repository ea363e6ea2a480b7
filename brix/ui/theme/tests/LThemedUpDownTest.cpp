/*
 * Checks the themed up-down, where a drawn overlay window stands in for the hidden real control
 * while the real one keeps the value. The first test covers the split into halves and their
 * gradients. The others use UpDownDialog, a spin edit with its buddy, to check placement, real
 * mouse clicks and the lifetime of the overlay object. Create must succeed before Object or
 * InParent is used, and the click test needs the dialog in front because it moves the real mouse.
 */
#include <windows.h>

#include <commctrl.h>
#include <gtest/gtest.h>

#include "KThemedFixture.h"
#include "ui/controls/LControlFactories.h"
#include "ui/controls/LDialogBars.h"
#include "ui/controls/LDialogControls.h"
#include "ui/theme/LDarkPalette.h"
#include "ui/theme/LThemedEdit.h"
#include "ui/theme/LThemedUpDown.h"

namespace {

using ktest::FactoryDialog;

TEST(ThemedUpDown, HalvesAndTheirGradients) {
  // The dividing row is half the height, rounded down, less one: 22 and 23 both give 11 - 1 = 10.
  EXPECT_EQ(UpDownSplit({0, 0, 16, 22}), 10);
  EXPECT_EQ(UpDownSplit({0, 0, 16, 23}), 10);
  // The middle row counts down, as the up-down itself decides.
  EXPECT_FALSE(IsInLowerHalf({0, 0, 16, 24}, 11));
  EXPECT_TRUE(IsInLowerHalf({0, 0, 16, 24}, 12));
  struct Case {
    const char* name;
    bool hot, pressed;
    COLORREF top, bottom;
  } const cases[] = {
      {"normal", false, false, 0x5C5C5C, 0x404040},
      {"hot", true, false, 0x646464, 0x4B4B4B},
      {"pressed", false, true, 0x404040, 0x5C5C5C},
      {"pressed wins over hot", true, true, 0x404040, 0x5C5C5C},
  };
  for (const Case& c : cases) {
    // Zero is not an expected colour in any row, so an output that was never written fails the
    // comparison.
    COLORREF top = 0, bottom = 0;
    UpDownHalfColours(c.hot, c.pressed, &top, &bottom);
    EXPECT_EQ(top, c.top) << c.name;
    EXPECT_EQ(bottom, c.bottom) << c.name;
  }
}

// A spin edit (up-down 300, buddy edit 301) set up as the program does.
struct UpDownDialog {
  FactoryDialog dialog;
  HWND upDown = nullptr;
  // Returns false if either the dialog or the up-down is missing.
  bool Create() {
    dialog.init = [](FactoryDialog& d) {
      AddSpinEdit({WS_CHILD | WS_VISIBLE | WS_TABSTOP | ES_NUMBER, WS_EX_CLIENTEDGE}, &d, 300);
      // The edit reaches from 20 to 120 while the up-down starts at 104. They overlap on purpose:
      // the theme has to cut the edit back to 104 for the two to end up flush.
      SetWindowPos(d.Item(301), nullptr, 20, 20, 100, 24, SWP_NOZORDER);
      SetWindowPos(d.Item(300), nullptr, 104, 20, 18, 24, SWP_NOZORDER);
      UpDownSetup(&d, 300, 0, 100, 1);
      UpDownSetPos(&d, 300, 10);
    };
    if (!dialog.Create(200, 100, false, 90, 90)) return false;
    upDown = dialog.Item(300);
    return upDown != nullptr;
  }
  // The property holds the object as an LControlOverlay pointer, so the cast goes through that
  // base first; straight from void* it could give a wrong address. Null when the property is not
  // there.
  LThemedUpDown* Object() const {
    return static_cast<LThemedUpDown*>(static_cast<LControlOverlay*>(GetPropW(upDown, L_UP_DOWN_POINTER_PROPERTY)));
  }
  RECT InParent(HWND window) const {
    RECT r;
    GetWindowRect(window, &r);
    // Screen coordinates become the dialog's client coordinates. The rectangle is passed as two
    // points, hence the count of 2.
    MapWindowPoints(nullptr, dialog.Window(), reinterpret_cast<POINT*>(&r), 2);
    return r;
  }
};

TEST(ThemedUpDown, TheOverlayTakesThePlaceAndTheBuddyEndsAtIt) {
  UpDownDialog f;
  ASSERT_TRUE(f.Create());
  LThemedUpDown* object = f.Object();
  ASSERT_NE(object, nullptr);
  const HWND overlay = object->Overlay();
  ASSERT_NE(overlay, nullptr);
  EXPECT_FALSE(IsWindowVisible(f.upDown));
  EXPECT_TRUE(HasMessageHandler(f.dialog.Hooks(), WM_CTLCOLOREDIT, &OnThemedEditColour, 301));
  const RECT o = f.InParent(overlay), buddy = f.InParent(f.dialog.Item(301));
  EXPECT_EQ(buddy.right, o.left) << "flush";
  EXPECT_EQ(buddy.left, 20);
  // Moved and resized, the overlay follows and the buddy stays flush.
  SetWindowPos(f.upDown, nullptr, 130, 20, 20, 30, SWP_NOZORDER);
  const RECT o2 = f.InParent(overlay), buddy2 = f.InParent(f.dialog.Item(301));
  EXPECT_EQ(o2.left, 130);
  EXPECT_EQ(o2.bottom - o2.top, 30);
  EXPECT_EQ(buddy2.right, 130);
  EXPECT_EQ(buddy2.bottom - buddy2.top, 24) << "the buddy keeps its height";
  // Hiding through the show helper hides the drawn control alone.
  DlgShowItem(&f.dialog, 300, true);
  // Tests the style bit and not IsWindowVisible, which would also be false whenever the dialog
  // itself is hidden.
  EXPECT_FALSE(GetWindowLongPtrW(overlay, GWL_STYLE) & WS_VISIBLE);
  DlgShowItem(&f.dialog, 300, false);
  EXPECT_TRUE(GetWindowLongPtrW(overlay, GWL_STYLE) & WS_VISIBLE);
  // Showing the item again must bring back the overlay alone; the real up-down stays hidden, or
  // both would appear in one place.
  EXPECT_FALSE(GetWindowLongPtrW(f.upDown, GWL_STYLE) & WS_VISIBLE);
}

TEST(ThemedUpDown, RealClicksCountAndShowThePressedHalf) {
  UpDownDialog f;
  ASSERT_TRUE(f.Create());
  const HWND overlay = f.Object()->Overlay();
  ktest::BringToFront(f.dialog.Window());
  ktest::ShowAndSettle(f.dialog.Window());
  RECT c;
  GetClientRect(overlay, &c);
  const int m = UpDownSplit(c);
  // Lines: between the halves, the light right and bottom edges.
  EXPECT_TRUE(ktest::WaitForWindowPixel(overlay, {4, m}, L_DARK_LINE, 0));
  EXPECT_EQ(ktest::ScreenPixelOfWindow(overlay, {c.right - 1, 5}), L_DARK_LIGHT_LINE);
  EXPECT_EQ(ktest::ScreenPixelOfWindow(overlay, {4, c.bottom - 1}), L_DARK_LIGHT_LINE);
  EXPECT_TRUE(ktest::ColourNear(ktest::ScreenPixelOfWindow(overlay, {2, 1}), L_DARK_HOT_FRAME, 8)) << "upper top";

  RECT screen;
  GetWindowRect(overlay, &screen);
  // Three pixels below the top edge, so in the upper half.
  ktest::MouseTo(screen.left + 5, screen.top + 3);
  ktest::PumpFor(DWORD(150));
  EXPECT_TRUE(f.Object()->upHot);
  // Pressed: the up-down holds the mouse in its own loop until the release,
  // which comes from a second thread; the look is read while it is held.
  static HWND s_overlay = nullptr;
  static bool s_sawPressed = false;
  s_overlay = overlay;
  s_sawPressed = false;
  // The up-down's own loop still dispatches timer messages, which is how the test gets to look
  // while the button is held. The hold must outlast at least one tick, or the pressed look is
  // never seen.
  const UINT_PTR timer = SetTimer(nullptr, 0, 150, [](HWND, UINT, UINT_PTR, DWORD) {
    if (ktest::ColourNear(ktest::ScreenPixelOfWindow(s_overlay, {2, 1}), L_DARK_TRACK, 8)) s_sawPressed = true;
  });
  using Step = ktest::MouseStep;
  const Step up[] = {{0, Step::kDown, 0, 0}, {350, Step::kUp, 0, 0}, {0xFFFFFFFF, Step::kUp, 0, 0}};
  ktest::PlayMouse(up);
  KillTimer(nullptr, timer);
  EXPECT_TRUE(s_sawPressed) << "the upper half showed the pressed gradient while held";
  EXPECT_FALSE(f.Object()->upPressed) << "released";
  EXPECT_EQ(UpDownGetPos(&f.dialog, 300), 11) << "one step up";
  wchar_t text[16] = {};
  GetDlgItemTextW(f.dialog.Window(), 301, text, 16);
  EXPECT_STREQ(text, L"11") << "the buddy shows it";
  // Three pixels above the bottom edge, so in the lower half; the step takes 11 back to 10.
  const Step down[] = {{0, Step::kMove, screen.left + 5, screen.bottom - 3},
                       {100, Step::kDown, 0, 0},
                       {60, Step::kUp, 0, 0},
                       {0xFFFFFFFF, Step::kUp, 0, 0}};
  ktest::PlayMouse(down);
  EXPECT_EQ(UpDownGetPos(&f.dialog, 300), 10) << "one step down";
  // The mouse leaves: no half stays lit.
  ktest::MouseTo(screen.right + 100, screen.top);
  // The hot state is cleared by a message after the pointer has gone, so the test pumps until it
  // arrives and does not read at once.
  EXPECT_TRUE(ktest::PumpUntil([&] { return !f.Object()->upHot && !f.Object()->downHot; }, 60000));

  // Disabled: the veil over the arrows, and clicks do nothing.
  EnableWindow(f.upDown, FALSE);
  EXPECT_TRUE(ktest::WaitForWindowPixel(overlay, {4, m}, ktest::UnderDisabledVeil(L_DARK_LINE), 2));
  const Step disabledClick[] = {{0, Step::kMove, screen.left + 5, screen.top + 3},
                                {100, Step::kDown, 0, 0},
                                {60, Step::kUp, 0, 0},
                                {0xFFFFFFFF, Step::kUp, 0, 0}};
  ktest::PlayMouse(disabledClick);
  EXPECT_EQ(UpDownGetPos(&f.dialog, 300), 10);
}

TEST(ThemedUpDown, TheOverlayObjectIsFreedOnceWhicheverWindowGoesFirst) {
  // Other overlay objects may be alive in the process, so the checks are relative to this count.
  const int before = LControlOverlay::LiveCount();
  {
    UpDownDialog f;
    ASSERT_TRUE(f.Create());
    // Fetched first, because the property that leads to the object goes away with the up-down.
    const HWND overlay = f.Object()->Overlay();
    DestroyWindow(f.upDown);
    // The object belongs to the overlay window and must outlive the up-down; it is freed when the
    // overlay is destroyed.
    EXPECT_EQ(LControlOverlay::LiveCount(), before + 1);
    SendMessageW(overlay, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(3, 3));  // nobody to count: no harm
    DestroyWindow(overlay);
    EXPECT_EQ(LControlOverlay::LiveCount(), before);
  }
  {
    UpDownDialog f;
    ASSERT_TRUE(f.Create());
    DestroyWindow(f.Object()->Overlay());
    // The overlay and its object are gone. Moving and disabling the up-down must no longer reach
    // them, though both would normally be passed on to the overlay.
    SetWindowPos(f.upDown, nullptr, 0, 0, 10, 10, SWP_NOZORDER);
    EnableWindow(f.upDown, FALSE);
  }
  // Checked after the dialog has gone too, so a second free on its way out would show as a count
  // below the start.
  EXPECT_EQ(LControlOverlay::LiveCount(), before);
}

}  // namespace
