/*
 * Checks the dialog unit and character conversions against what MapDialogRect gives for a real
 * dialog's font, and that a null window converts to zero.
 */
#include "ui/controls/LDialogUnits.h"

#include <gtest/gtest.h>

#include "ui/window/LDialog.h"

namespace {

TEST(DialogUnits, FollowTheDialogFontAndTruncateFractions) {
  LDialog dialog;
  ASSERT_TRUE(LDialog::CreateModeless(&dialog, nullptr));
  const HWND window = dialog.Window();
  RECT base = {0, 0, 400, 800};
  ASSERT_TRUE(MapDialogRect(window, &base));
  // 400 units are 100 characters, 800 units 100 lines.
  EXPECT_EQ(DlgUnitsToPixelsX(window, 400), base.right);
  EXPECT_EQ(DlgUnitsToPixelsY(window, 800), base.bottom);
  struct Case {
    float count;
    int units;
  } const cases[] = {{12.0f, 48}, {1.3f, 5}, {0.1f, 0}, {-1.9f, -7}};
  for (const Case& c : cases) {
    EXPECT_EQ(CharsToPixelsX(window, c.count), DlgUnitsToPixelsX(window, c.units)) << c.count;
    EXPECT_EQ(LinesToPixelsY(window, c.count), DlgUnitsToPixelsY(window, int(c.count * 8.0f))) << c.count;
  }
  EXPECT_GT(CharsToPixelsX(window, 60.0f), 0);
  DestroyWindow(window);
  // Without a dialog there is nothing to convert with.
  EXPECT_EQ(CharsToPixelsX(nullptr, 10.0f), 0);
  EXPECT_EQ(DlgUnitsToPixelsY(nullptr, 10), 0);
}

}  // namespace
