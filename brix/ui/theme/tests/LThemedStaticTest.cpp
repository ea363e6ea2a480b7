// Themed statics, group boxes and etched lines of a dark dialog, on the
// screen.
#include <gtest/gtest.h>

#include <algorithm>
#include <utility>

#include "KThemedScreen.h"
#include "ui/controls/LControlFactories.h"
#include "ui/draw/LBrush.h"
#include "ui/theme/LDarkPalette.h"
#include "ui/theme/LThemedStatic.h"

namespace {

using ktest::ControlDialog;

TEST(ThemedStatic, DisabledColours) {
  struct Case {
    COLORREF colour, text, shadow;
  } const cases[] = {
      {0xFFFFFF, 0x727272, 0x878787},
      {0x303030, 0x868686, 0x323232},
      {0x4B4B4B, 0x292929, 0x3D3D3D},
      // Below 50 the text channel wraps round: (10 - 50) mod 256 = 216.
      {RGB(10, 0, 255), RGB(0x77, 0x73, 0x72), RGB(0x22, 0x1E, 0x87)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DisabledStaticTextColour(c.colour), c.text) << std::hex << c.colour;
    EXPECT_EQ(DisabledStaticShadowColour(c.colour), c.shadow) << std::hex << c.colour;
  }
}

// A dark dialog with a label, a disabled label, a centred label on a
// brush of its own, a group box and an etched line, themed as the factories
// and the walk theme them.
struct StaticDialog : ControlDialog {
  StaticDialog() : ControlDialog(true) {
    const LBrush background(L_DARK_BACKGROUND);
    Place(Add(L"Static", L"Label text", 200, SS_LEFT), 10, 10, 150, 20);
    Place(Add(L"Static", L"Disabled text", 201, SS_LEFT | WS_DISABLED), 10, 40, 150, 20);
    Place(Add(L"Static", L"Mid", 202, SS_CENTER), 10, 70, 150, 20);
    Place(Add(L"Button", L"Group caption", 203, BS_GROUPBOX, WS_EX_TRANSPARENT), 180, 10, 200, 120);
    Place(Add(L"Button", L"Inside", 204, BS_PUSHBUTTON), 200, 50, 100, 26);
    Place(Add(L"Static", L"", 205, SS_ETCHEDFRAME), 10, 150, 370, 10);
    themedAll &= ThemeStaticControl(this, 200, {WS_CHILD | WS_VISIBLE, 0}, L_DARK_TEXT, background, L_DARK_FIELD);
    themedAll &= ThemeStaticControl(this, 201, {WS_CHILD | WS_VISIBLE, 0}, L_DARK_TEXT, background, L_DARK_FIELD);
    const LBrush blue(RGB(0, 0, 128));
    themedAll &= ThemeStaticControl(this, 202, {WS_CHILD | WS_VISIBLE | SS_CENTER, 0}, L_DARK_TEXT, blue, L_DARK_FIELD);
    themedAll &= ThemeGroupBox(this, 203);
    themedAll &= ThemeEtchedLine(this, 205);
  }
  void Place(HWND control, int x, int y, int w, int h) { SetWindowPos(control, nullptr, x, y, w, h, SWP_NOZORDER); }
  bool themedAll = true;
};

// The columns where a colour shows in a control.
std::pair<int, int> ColumnsOf(const ktest::ScreenArea& area, COLORREF colour) {
  int first = -1, last = -1;
  for (int y = 0; y < area.height; ++y)
    for (int x = 0; x < area.width; ++x)
      if (area.At(x, y) == colour) {
        if (first < 0 || x < first) first = x;
        last = std::max(last, x);
      }
  return {first, last};
}

TEST(ThemedStatic, TextsFramesAndLinesOnTheScreen) {
  ktest::ParkMouse();
  StaticDialog dialog;
  ASSERT_TRUE(dialog.themedAll);
  ktest::ShowOnTop(dialog.Window(), 60, 60);
  EXPECT_EQ(ktest::WaitForPixel(dialog.Item(200), 148, 1, L_DARK_BACKGROUND), L_DARK_BACKGROUND);
  const ktest::ScreenArea label = ktest::CaptureClient(dialog.Item(200));
  EXPECT_TRUE(label.Contains(L_DARK_TEXT));
  EXPECT_TRUE(label.Contains(L_DARK_FIELD)) << "the shadow";
  const auto left = ColumnsOf(label, L_DARK_TEXT);
  EXPECT_LT(left.first, 5) << "left aligned";
  const ktest::ScreenArea disabled = ktest::CaptureClient(dialog.Item(201));
  EXPECT_TRUE(disabled.Contains(0x727272)) << "dimmed text";
  EXPECT_TRUE(disabled.Contains(0x323232)) << "dimmed shadow";
  EXPECT_FALSE(disabled.Contains(L_DARK_TEXT));
  const ktest::ScreenArea centred = ktest::CaptureClient(dialog.Item(202));
  EXPECT_EQ(centred.At(1, 1), RGB(0, 0, 128)) << "its own brush";
  const auto middle = ColumnsOf(centred, L_DARK_TEXT);
  EXPECT_NEAR((middle.first + middle.second) / 2, 75, 4) << "centred";

  // The group box: light outer frame, dark inner frame, the caption in
  // secondary text on a band of the background.
  const HWND group = dialog.Item(203);
  const ktest::ScreenArea box = ktest::CaptureClient(group);
  EXPECT_EQ(box.At(0, 60), L_DARK_LIGHT_LINE);
  EXPECT_EQ(box.At(1, 60), L_DARK_LINE);
  EXPECT_EQ(box.At(199, 60), L_DARK_LIGHT_LINE);
  EXPECT_EQ(box.At(198, 60), L_DARK_LINE);
  EXPECT_EQ(box.At(100, 119), L_DARK_LIGHT_LINE);
  EXPECT_EQ(box.At(100, 118), L_DARK_LINE);
  EXPECT_TRUE(box.Contains(L_DARK_SECONDARY_TEXT));
  // The etched line: dark over light along its top edge only.
  const ktest::ScreenArea line = ktest::CaptureClient(dialog.Item(205));
  EXPECT_EQ(line.At(100, 0), L_DARK_LINE);
  EXPECT_EQ(line.At(100, 1), L_DARK_LIGHT_LINE);
  EXPECT_EQ(line.At(100, 5), L_DARK_BACKGROUND);
  EXPECT_EQ(line.At(369, 0), L_DARK_LINE);

  // A click inside the group box reaches the button under it.
  dialog.commands.clear();
  ktest::MouseToControl(dialog.Item(204), 50, 13);
  ktest::MouseButton(true);
  ktest::MouseButton(false);
  ktest::Pump(150);
  bool clicked = false;
  for (const auto& c : dialog.commands) clicked |= LOWORD(c.wParam) == 204 && HIWORD(c.wParam) == BN_CLICKED;
  EXPECT_TRUE(clicked);
  EXPECT_EQ(SendMessageW(group, WM_NCHITTEST, 0, 0), HTTRANSPARENT);
  ktest::ParkMouse();
}

TEST(ThemedStatic, SettersChangeColoursAndBrushOfThemedStaticsOnly) {
  StaticDialog dialog;
  const LBrush green(RGB(0, 128, 0));
  EXPECT_TRUE(ThemeStaticSetBrushAndColours(&dialog, 200, RGB(255, 255, 0), green, RGB(0, 0, 0)));
  int hooks = 0;
  for (const MessageHook* hook = *dialog.Hooks(); hook; hook = hook->next)
    if (hook->callback == &DrawThemedStatic && hook->user[0] == 200) {
      ++hooks;
      EXPECT_EQ(COLORREF(hook->user[1]), RGB(255, 255, 0));
    }
  EXPECT_EQ(hooks, 1) << "the old hook was replaced";
  EXPECT_EQ(GetPropW(dialog.Item(200), L"BackgroundColor"), reinterpret_cast<HANDLE>(UINT_PTR(RGB(0, 128, 0))));
  EXPECT_FALSE(ThemeStaticSetColours(&dialog, 204, 0, 0)) << "not a themed static";
  ktest::ParkMouse();
  ktest::ShowOnTop(dialog.Window(), 60, 60);
  EXPECT_EQ(ktest::WaitForPixel(dialog.Item(200), 148, 1, RGB(0, 128, 0)), RGB(0, 128, 0));
  EXPECT_TRUE(ktest::CaptureClient(dialog.Item(200)).Contains(RGB(255, 255, 0)));
  // The style keeps what says how the control behaves and nothing else.
  const DWORD style = static_cast<DWORD>(GetWindowLongPtrW(dialog.Item(201), GWL_STYLE));
  EXPECT_EQ(style & SS_TYPEMASK, DWORD(SS_OWNERDRAW));
  EXPECT_TRUE(style & WS_DISABLED) << "a disabled label stays disabled";
  // A plain window: nothing themed.
  ControlDialog plain(false);
  plain.Add(L"Static", L"Plain", 210, SS_LEFT);
  EXPECT_FALSE(ThemeStaticControl(&plain, 210, {WS_CHILD | WS_VISIBLE, 0}, 0, green, 0));
  EXPECT_FALSE(ThemeGroupBox(&plain, 210));
  EXPECT_FALSE(ThemeEtchedLine(&plain, 210));
}

}  // namespace
