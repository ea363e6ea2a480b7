/*
 * Checks small helpers shared by controls: clamping a scaled value, switching a pair of menu
 * commands, registering tooltips and creating a hooked custom child window. The first three need
 * no window on screen. The last works on a dialog shared between tests, so it takes its hook and
 * child away again before it ends.
 */
#include "ui/controls/LControlRoutines.h"

#include "ui/controls/LPopupMenu.h"
#include "ui/controls/LTooltips.h"
#include "ui/draw/LBrush.h"

#include <gtest/gtest.h>

#include "../../draw/tests/KCustomWindowFixture.h"

namespace {

TEST(ControlRoutines, ClampedScaledValue) {
  struct Case {
    int scale;
    double low, high;
    int value, stored;
    const char* what;
  };
  // The bounds are the scale times each factor. Scale 10 with 0.5 and 2.5 gives 5 to 25, so 30
  // becomes 25 and 12 stays. Scale -4 with 1.0 and 2.0 gives -4 and -8; 0 lies above both and ends
  // at -8, where a low bound applied afterwards would have raised it to -4.
  const Case cases[] = {
      {10, 0.5, 2.5, 30, 25, "above: s x high, truncated from 25.0"},
      {10, 0.55, 2.55, 3, 5, "below: 5.5 truncated to 5"},
      {10, 0.5, 2.5, 12, 12, "inside"},
      {0, 0.5, 2.5, 999, 999, "no scale: unchanged"},
      {-4, 1.0, 2.0, 0, -8, "a negative scale crosses the bounds: a value above both takes the high one"},
  };
  for (const Case& c : cases) {
    LScaledValue control;
    control.scale = c.scale;
    control.lowFactor = c.low;
    control.highFactor = c.high;
    SetClampedScaledValue(&control, c.value);
    EXPECT_EQ(control.value, c.stored) << c.what;
  }
}

// Both items start greyed, so an item found enabled must have been enabled by the call.
TEST(ControlRoutines, MenuItemPairState) {
  LPopupMenu menu;
  ASSERT_NE(menu.Handle(), nullptr);
  AppendMenuW(menu.Handle(), MF_STRING | MF_GRAYED, L_COMMAND_PAIR_ON, L"On");
  AppendMenuW(menu.Handle(), MF_STRING | MF_GRAYED, L_COMMAND_PAIR_OFF, L"Off");
  // For a missing command GetMenuState returns all bits set, which includes MF_GRAYED, so it
  // counts as not enabled.
  const auto enabled = [&](UINT command) { return !(GetMenuState(menu.Handle(), command, MF_BYCOMMAND) & MF_GRAYED); };
  bool state = false;
  SetMenuItemPairState(&state, true, &menu);
  EXPECT_TRUE(state);
  EXPECT_TRUE(enabled(L_COMMAND_PAIR_ON));
  EXPECT_FALSE(enabled(L_COMMAND_PAIR_OFF));
  SetMenuItemPairState(&state, false, &menu);
  EXPECT_FALSE(state);
  EXPECT_TRUE(enabled(L_COMMAND_PAIR_OFF));
  EXPECT_FALSE(menu.EnableItem(4242, true)) << "no such item";
  SetMenuItemPairState(&state, true, nullptr);  // no menu: only the state
  EXPECT_TRUE(state);
}

// Fills in one requirement at a time, so each refusal has a different cause: window, then id, then
// the tip window itself.
TEST(ControlRoutines, ItemTooltipsAnswerNotAvailableUntilTipsExist) {
  LWindow window;
  LTooltipItem item;
  EXPECT_FALSE(RegisterItemTooltip(&item)) << "no window, no id";
  item.window = &window;
  EXPECT_FALSE(RegisterItemTooltip(&item)) << "no id";
  item.controlId = 7;
  item.tooltip.Assign(L"Play");
  EXPECT_FALSE(RegisterItemTooltip(&item)) << "the tip window does not exist yet";
  EXPECT_FALSE(UpdateItemTooltip(&item, L"Pause"));
}

// Counts WM_SYSCOMMAND messages reaching the hook.
INT_PTR CountSysCommand(LWindow*, const LMessageParams*, INT_PTR* user) {
  // The hook's first user value carries the address of the caller's counter, which must outlive
  // the hook.
  ++*reinterpret_cast<int*>(user[0]);
  return 0;
}

class ChildPanel : public LCustomWindowGdi {
 public:
  void Draw(LGdiDrawContext*) override {}
};

TEST(ControlRoutines, CustomChildIsCreatedAttachedShownAndHooked) {
  ktest::ShownDialog& shown = ktest::SharedDialog();
  ASSERT_NE(shown.dialog.Window(), nullptr);
  ChildPanel panel;
  int sysCommands = 0;
  const HWND child = CreateCustomChild(&shown.dialog, &panel, CountSysCommand, reinterpret_cast<INT_PTR>(&sysCommands));
  ASSERT_NE(child, nullptr);
  EXPECT_EQ(GetDlgItem(shown.dialog.Window(), int(L_CUSTOM_CHILD_ID)), child);
  EXPECT_EQ(GetDlgCtrlID(child), 0x257F);
  // The title starts as "x", so the empty string found later must have been written by the call.
  wchar_t className[16] = {}, title[16] = {L'x'};
  GetClassNameW(child, className, 16);
  GetWindowTextW(child, title, 16);
  EXPECT_STREQ(className, L"LPC");
  EXPECT_STREQ(title, L"");
  EXPECT_TRUE(IsWindowVisible(child));
  EXPECT_EQ(panel.Window(), child);
  EXPECT_EQ(panel.Owner(), &shown.dialog);
  SendMessageW(shown.dialog.Window(), WM_SYSCOMMAND, 0xF1F0, 0);  // a command nobody acts on
  EXPECT_EQ(sysCommands, 1);
  // The dialog outlives this test, while the counter and the panel are locals. A hook left behind
  // would write through a dangling address at the next WM_SYSCOMMAND.
  RemoveMessageHandler(shown.dialog.Hooks(), WM_SYSCOMMAND, CountSysCommand, reinterpret_cast<INT_PTR>(&sysCommands));
  DestroyWindow(child);

  LWindow none;
  // A parent without a window gives no child, and the hook must not stay registered either.
  EXPECT_EQ(CreateCustomChild(&none, &panel, CountSysCommand, 0), nullptr);
  EXPECT_FALSE(HasMessageHandler(none.Hooks(), WM_SYSCOMMAND, CountSysCommand, 0));
}

}  // namespace
