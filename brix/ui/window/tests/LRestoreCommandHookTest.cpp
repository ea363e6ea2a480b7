/*
 * Sends minimize and restore commands to a real window to check that the installed hook lets both
 * go on to the default window procedure.
 */
#include "ui/window/LRestoreCommandHook.h"

#include "HookTestWindow.h"

#include <gtest/gtest.h>

namespace {

TEST(LRestoreCommandHook, SystemCommandsStillReachTheDefaultProcessing) {
  ktest::HookTestWindow window(120, 80);
  ASSERT_NE(window.Window(), nullptr);
  SetWindowLongPtrW(window.Window(), GWL_STYLE, WS_OVERLAPPEDWINDOW);
  ASSERT_TRUE(AddRestoreCommandHook(&window));
  // Adding the hook to a window that already has it must still report success.
  ASSERT_TRUE(AddRestoreCommandHook(&window));
  EXPECT_TRUE(HasMessageHandler(window.Hooks(), WM_SYSCOMMAND, OnRestoreCommandHook, 0));
  ShowWindow(window.Window(), SW_SHOWMINNOACTIVE);
  ASSERT_TRUE(IsIconic(window.Window()));
  SendMessageW(window.Window(), WM_SYSCOMMAND, SC_RESTORE, 0);
  EXPECT_FALSE(IsIconic(window.Window())) << "restore goes on to the default processing";
  SendMessageW(window.Window(), WM_SYSCOMMAND, SC_MINIMIZE, 0);
  EXPECT_TRUE(IsIconic(window.Window())) << "and so does every other command";
}

}  // namespace
