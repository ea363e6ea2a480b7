/*
 * Installs its own builder functions and asks for an object menu at the cursor, checking when one
 * is shown. The builders note what they received in the globals, which the test reads after the
 * menu has closed. The menu runs a modal loop, so a timer has to be started beforehand to end it.
 */
#include "ui/controls/LObjectMenu.h"

#include <gtest/gtest.h>

#include "KControlDialog.h"
#include "ui/controls/LPopupMenu.h"

namespace {

int g_builds = 0;
LObjectMenuTarget g_seen;
HMENU g_shown = nullptr;

bool TwoCommands(LObjectMenuTarget* target, LPopupMenu* menu) {
  ++g_builds;
  g_seen = *target;
  g_shown = menu->Handle();
  const HMENU sub = CreatePopupMenu();
  AppendMenuW(sub, MF_STRING, 41, L"Inner");
  // Appending with MF_POPUP makes the submenu part of this menu, so destroying the menu destroys
  // the submenu too and nothing here frees it.
  AppendMenuW(menu->Handle(), MF_STRING, 40, L"Delete");
  AppendMenuW(menu->Handle(), MF_POPUP, reinterpret_cast<UINT_PTR>(sub), L"More");
  return true;
}

bool Nothing(LObjectMenuTarget*, LPopupMenu*) {
  ++g_builds;
  return false;
}

// Ends the tracked menu from inside its own loop.
void CALLBACK EndTheMenu(HWND window, UINT, UINT_PTR id, DWORD) {
  KillTimer(window, id);
  EndMenu();
}

TEST(ObjectMenu, ShownOnlyWithABuilderThatOffersCommands) {
  ktest::ControlDialog dialog;
  ASSERT_TRUE(dialog.created);
  int thing = 0;
  LObjectMenuTarget target;
  target.object = &thing;

  // No builder installed: the target is still reset, but nothing is shown.
  const LObjectMenuBuilder before = SetObjectMenuBuilder(nullptr);
  EXPECT_FALSE(ShowObjectMenuAtCursor(&dialog, &target));
  EXPECT_EQ(target.object, nullptr);
  EXPECT_EQ(target.owner, &dialog);

  SetObjectMenuBuilder(&Nothing);
  g_builds = 0;
  EXPECT_FALSE(ShowObjectMenuAtCursor(&dialog, &target)) << "the builder offered nothing";
  EXPECT_EQ(g_builds, 1);

  SetObjectMenuBuilder(&TwoCommands);
  target.object = &thing;
  SetTimer(dialog.Window(), 1, 200, &EndTheMenu);
  EXPECT_TRUE(ShowObjectMenuAtCursor(&dialog, &target));
  EXPECT_EQ(g_seen.object, nullptr) << "the builder sees a cleared target";
  EXPECT_EQ(g_seen.owner, &dialog);
  EXPECT_FALSE(IsMenu(g_shown)) << "the menu and its submenu are gone after tracking";

  LWindow windowless;
  EXPECT_FALSE(ShowObjectMenuAtCursor(&windowless, &target));
  // The setter answers the builder it replaces. The one saved at the start goes back in, so other
  // tests in the process are unaffected.
  EXPECT_EQ(SetObjectMenuBuilder(before), &TwoCommands);
}

}  // namespace
