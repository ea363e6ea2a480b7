#include "ui/controls/LIconButton.h"

#include <gtest/gtest.h>

#include "../../window/tests/HookTestWindow.h"

namespace {

TEST(IconButton, HandlersAreHookedAndTheControlMarked) {
  ktest::HookTestWindow dialog(100, 60);
  HWND button = CreateWindowExW(0, L"BUTTON", L"", WS_CHILD | BS_OWNERDRAW, 0, 0, 20, 20, dialog.Window(),
                                reinterpret_cast<HMENU>(61), GetModuleHandleW(nullptr), nullptr);
  ASSERT_NE(button, nullptr);
  SetWindowLongPtrW(button, GWLP_USERDATA, 0x40);

  ASSERT_TRUE(AddDrawItemHandler(&dialog, 1234));
  EXPECT_TRUE(HasMessageHandler(dialog.Hooks(), WM_DRAWITEM, DrawIconButtonItem, 1234));
  int object = 0;
  ASSERT_TRUE(AttachDrawItemHandler(&dialog, 61, &object));
  EXPECT_EQ(GetWindowLongPtrW(button, GWLP_USERDATA), 0x42) << "the mark is added to the bits there";
  int hooks = 0;
  for (MessageHook* hook = *dialog.Hooks(); hook; hook = hook->next)
    if (hook->message == WM_DRAWITEM && hook->callback == DrawIconButtonItem) {
      ++hooks;
      if (hook->user[0] == reinterpret_cast<INT_PTR>(&object)) {
        EXPECT_EQ(hook->user[1], 61);
      }
    }
  EXPECT_EQ(hooks, 2);
  // A control that does not exist: hooked all the same, nothing marked.
  EXPECT_TRUE(AttachDrawItemHandler(&dialog, 62, &object));
}

}  // namespace
