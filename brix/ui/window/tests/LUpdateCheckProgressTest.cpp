#include "ui/window/LUpdateCheckProgress.h"

#include <gtest/gtest.h>

namespace {

// Without a request (and without a content server) the check answers
// failed, the window is gone afterwards and the parent is usable again.
TEST(UpdateCheckProgress, AnswersFailedWithoutARequest) {
  const HWND parent = CreateWindowExW(0, L"Static", L"parent", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 100, 300, 200,
                                      nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  ASSERT_NE(parent, nullptr);
  EXPECT_EQ(RunUpdateCheckWithProgress(parent, nullptr), 2);
  EXPECT_TRUE(IsWindowEnabled(parent));
  EXPECT_EQ(FindWindowW(nullptr, L"Checking for Updates"), nullptr);
  DestroyWindow(parent);
}

}  // namespace
