// Themed check boxes and radio buttons: the geometry of their marks, and
// the controls of a dark dialog on the screen under real pointer and key
// input.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "KThemedScreen.h"
#include "ui/controls/LDialogControls.h"
#include "ui/theme/LDarkPalette.h"
#include "ui/theme/LThemedCheck.h"

namespace {

using ktest::ControlDialog;

BYTE AlphaAt(const std::vector<UINT32>& pixels, int s, int x, int y) {
  return static_cast<BYTE>(pixels[size_t(y) * s + x] >> 24);
}

TEST(ThemedCheck, MarkGeometry) {
  struct Case {
    int s;
    int dotInset;
  } const cases[] = {{13, 3}, {16, 4}, {8, 2}, {20, 5}, {1, 0}};
  for (const Case& c : cases) {
    const LCheckMarkStrokes k = CheckMarkStrokes(c.s);
    EXPECT_FLOAT_EQ(k.x1, 0.15f * c.s);
    EXPECT_FLOAT_EQ(k.y1, 0.45f * c.s);
    EXPECT_FLOAT_EQ(k.x2, 0.4f * c.s);
    EXPECT_FLOAT_EQ(k.y2, 0.75f * c.s);
    EXPECT_FLOAT_EQ(k.x3, 0.85f * c.s);
    EXPECT_FLOAT_EQ(k.y3, 0.15f * c.s);
    EXPECT_FLOAT_EQ(k.width, c.s / 8.0f);
    EXPECT_EQ(RadioDotInset(c.s), c.dotInset) << c.s;  // (s - round(s / 2)) / 2
    EXPECT_EQ(RadioCircleSide(c.s), c.s + 4);
  }
  EXPECT_EQ(CheckBoxSize(true, 13, 7), 13) << "one text line in the new look";
  EXPECT_EQ(CheckBoxSize(false, 13, 7), 7) << "1.4 average characters in the old look";
}

TEST(ThemedCheck, MarkPixelsCoverTheirShapesOnly) {
  const int s = 16;
  const std::vector<UINT32> mark = CheckMarkPixels(s);
  ASSERT_EQ(mark.size(), size_t(s) * s);
  // The corner of the two strokes (0.4 s, 0.75 s) and a point on each
  // stroke are white; the box's corners and its centre top stay clear.
  EXPECT_EQ(mark[size_t(12) * s + 6], 0xFFFFFFFFu);
  EXPECT_GT(AlphaAt(mark, s, 4, 9), 200);   // on the short stroke
  EXPECT_GT(AlphaAt(mark, s, 10, 6), 200);  // on the long stroke
  EXPECT_EQ(AlphaAt(mark, s, 0, 0), 0);
  EXPECT_EQ(AlphaAt(mark, s, 15, 15), 0);
  EXPECT_EQ(AlphaAt(mark, s, 0, 15), 0);
  EXPECT_EQ(AlphaAt(mark, s, 6, 2), 0);
  for (UINT32 p : mark) {
    const BYTE a = static_cast<BYTE>(p >> 24);
    EXPECT_EQ(p, UINT32(a) * 0x01010101u) << "premultiplied white";
  }
  const std::vector<UINT32> dot = RadioDotPixels(s);
  const int a = RadioDotInset(s);  // 4: the disc spans 4..12
  EXPECT_EQ(dot[size_t(8) * s + 8], 0xFFFFFFFFu);
  EXPECT_EQ(AlphaAt(dot, s, a - 1, 8), 0);
  EXPECT_EQ(AlphaAt(dot, s, s - a, 8), 0);
  EXPECT_GT(AlphaAt(dot, s, a, 8), 0);
  EXPECT_EQ(AlphaAt(dot, s, a, a), 0) << "a disc, not a square";
  EXPECT_TRUE(CheckMarkPixels(0).empty());
}

// A dark dialog: check box 120 created checked, 121 unchecked, a two-line
// box 122 with a long label, and radio buttons 130..132 in one group.
struct CheckDialog : ControlDialog {
  CheckDialog() : ControlDialog(true) {
    Place(Add(L"Button", L"Checked", 120, BS_AUTOCHECKBOX), 10, 10, 120, 20);
    Place(Add(L"Button", L"Unchecked", 121, BS_AUTOCHECKBOX), 10, 40, 120, 20);
    Place(Add(L"Button", L"A label far too long for one line of this box", 122, BS_AUTOCHECKBOX), 10, 70, 120, 20);
    Place(Add(L"Button", L"One", 130, BS_AUTORADIOBUTTON | WS_GROUP), 200, 10, 100, 20);
    Place(Add(L"Button", L"Two", 131, BS_AUTORADIOBUTTON), 200, 40, 100, 20);
    Place(Add(L"Button", L"Three", 132, BS_AUTORADIOBUTTON), 200, 70, 100, 20);
    Place(Add(L"Button", L"End", 140, BS_PUSHBUTTON | WS_GROUP), 200, 100, 80, 24);
    SendMessageW(Item(120), BM_SETCHECK, BST_CHECKED, 0);
    SendMessageW(Item(130), BM_SETCHECK, BST_CHECKED, 0);
    for (UINT id : {120u, 121u, 122u}) themedAll &= ThemeCheckBox(this, id);
    for (UINT id : {130u, 131u, 132u}) themedAll &= ThemeRadioButton(this, id);
  }
  void Place(HWND control, int x, int y, int w, int h) { SetWindowPos(control, nullptr, x, y, w, h, SWP_NOZORDER); }
  bool Checked(UINT id) { return DlgGetCheck(this, static_cast<int>(id)); }
  bool themedAll = true;
};

// White pixels of the mark inside the box at the control's left.
int MarkPixels(HWND control) {
  const ktest::ScreenArea area = ktest::CaptureClient(control);
  int n = 0;
  for (int y = 0; y < area.height; ++y)
    for (int x = 0; x < std::min(area.width, 14); ++x) n += area.At(x, y) == L_DARK_TEXT;
  return n;
}

void ClickCheck(HWND control, bool twice = false) {
  ktest::MouseToControl(control, 5, 10);
  for (int i = 0; i < (twice ? 2 : 1); ++i) {
    ktest::MouseButton(true);
    ktest::MouseButton(false);
  }
  ktest::Pump(150);
}

TEST(ThemedCheck, CreatedCheckedShowsItsTick) {
  for (int look : {0, 1}) {
    SetThemedCheckLookForTests(look);
    ktest::ParkMouse();
    CheckDialog dialog;
    ASSERT_TRUE(dialog.themedAll);
    ktest::ShowOnTop(dialog.Window(), 60, 60);
    EXPECT_EQ(ktest::WaitForPixel(dialog.Item(121), 30, 1, L_DARK_BACKGROUND), L_DARK_BACKGROUND);
    EXPECT_TRUE(dialog.Checked(120)) << look;
    EXPECT_FALSE(dialog.Checked(121));
    EXPECT_GT(MarkPixels(dialog.Item(120)), 3) << "the tick of a box created checked, look " << look;
    EXPECT_EQ(MarkPixels(dialog.Item(121)), 0);
    EXPECT_GT(MarkPixels(dialog.Item(130)), 3) << "the dot of a radio button created checked";
    EXPECT_EQ(MarkPixels(dialog.Item(131)), 0);
    // The box: field colour inside, black outline, light line outside it.
    const ktest::ScreenArea box = ktest::CaptureClient(dialog.Item(121));
    bool field = false, outline = false;
    for (COLORREF c : box.pixels) field |= c == L_DARK_FIELD, outline |= c == RGB(0, 0, 0);
    EXPECT_TRUE(field);
    EXPECT_TRUE(outline);
    EXPECT_TRUE(box.Contains(L_DARK_LIGHT_LINE));
    EXPECT_TRUE(box.Contains(L_DARK_TEXT)) << "white label";
  }
  SetThemedCheckLookForTests(-1);
}

TEST(ThemedCheck, ClicksToggleBoxesAndSetRadioGroups) {
  ktest::ParkMouse();
  CheckDialog dialog;
  ktest::ShowOnTop(dialog.Window(), 60, 60);
  const HWND box = dialog.Item(121);
  ClickCheck(box);
  EXPECT_TRUE(dialog.Checked(121));
  EXPECT_GT(MarkPixels(box), 3);
  ClickCheck(box);
  EXPECT_FALSE(dialog.Checked(121));
  // A double click toggles twice.
  ClickCheck(box, true);
  EXPECT_FALSE(dialog.Checked(121));
  // Pressed, moved out and released: unchanged.
  ktest::MouseToControl(box, 5, 10);
  ktest::MouseButton(true);
  ktest::Pump(60);
  ktest::ParkMouse();
  ktest::MouseButton(false);
  ktest::Pump(100);
  EXPECT_FALSE(dialog.Checked(121));
  // The space bar with the focus toggles as a click does.
  SetFocus(box);
  ktest::PressKey(VK_SPACE);
  ktest::PumpDialog(dialog.Window(), 150);
  EXPECT_TRUE(dialog.Checked(121));

  // Radio buttons: clicking the checked one keeps it; another clears it.
  ClickCheck(dialog.Item(130));
  EXPECT_TRUE(dialog.Checked(130));
  ClickCheck(dialog.Item(132));
  EXPECT_TRUE(dialog.Checked(132));
  EXPECT_FALSE(dialog.Checked(130));
  EXPECT_FALSE(dialog.Checked(131));
  EXPECT_EQ(MarkPixels(dialog.Item(130)), 0);
  // Setting one by call leaves the others of the group as they are.
  EXPECT_EQ(DlgSetCheckThemed(&dialog, 131, true), 1u);
  EXPECT_TRUE(dialog.Checked(131));
  EXPECT_TRUE(dialog.Checked(132));
  // Hot: the box turns 0x404040 under the pointer.
  ktest::MouseToControl(box, 40, 10);
  const ktest::ScreenArea hot = ktest::CaptureClient(box);
  EXPECT_TRUE(hot.Contains(L_DARK_TRACK));
  ktest::ParkMouse();
}

TEST(ThemedCheck, DisabledControlsAreCoveredAndLongLabelsWrapOnlyInTallBoxes) {
  ktest::ParkMouse();
  CheckDialog dialog;
  EnableWindow(dialog.Item(121), FALSE);
  ktest::ShowOnTop(dialog.Window(), 60, 60);
  // The overlay: 0x4B4B4B at 150/255 over the box's field 0x303030 and
  // over the dimmed text; the background itself stays 0x4B4B4B.
  const HWND off = dialog.Item(121);
  EXPECT_EQ(ktest::WaitForPixel(off, 100, 1, L_DARK_BACKGROUND), L_DARK_BACKGROUND);
  const ktest::ScreenArea area = ktest::CaptureClient(off);
  EXPECT_FALSE(area.Contains(L_DARK_FIELD)) << "the field is covered";
  EXPECT_FALSE(area.Contains(L_DARK_TEXT));
  const BYTE covered = static_cast<BYTE>((0x30 * 105 + 0x4B * 150) / 255);
  bool found = false;
  for (COLORREF c : area.pixels) found |= std::abs(int(GetRValue(c)) - covered) <= 2 && GetRValue(c) != 0x4B;
  EXPECT_TRUE(found) << "the covered field near " << int(covered);

  // One line high: the long label stays on one centred line; two lines
  // high and more: it wraps from the top.
  const HWND long_ = dialog.Item(122);
  auto textRows = [&] {
    ktest::Pump(150);
    const ktest::ScreenArea a = ktest::CaptureClient(long_);
    int first = -1, last = -1;
    for (int y = 0; y < a.height; ++y)
      for (int x = 20; x < a.width; ++x)
        if (a.At(x, y) == L_DARK_TEXT) {
          if (first < 0) first = y;
          last = y;
        }
    return last - first + 1;
  };
  const int oneLine = textRows();
  SetWindowPos(long_, nullptr, 0, 0, 120, 60, SWP_NOMOVE | SWP_NOZORDER);
  InvalidateRect(long_, nullptr, FALSE);
  const int wrapped = textRows();
  EXPECT_GT(oneLine, 0);
  EXPECT_GT(wrapped, oneLine + 5) << "wrapped onto more lines";
}

TEST(ThemedCheck, StateAndProperties) {
  CheckDialog dialog;
  const HWND radio = dialog.Item(131);
  EXPECT_EQ(GetPropW(radio, L"Style"), reinterpret_cast<HANDLE>(9));
  EXPECT_EQ(GetPropW(dialog.Item(121), L"Style"), nullptr);
  LThemedCheck* state = ThemedCheckOf(radio);
  ASSERT_NE(state, nullptr);
  EXPECT_EQ(state->window, radio);
  EXPECT_EQ(GetWindowLongPtrW(radio, GWL_STYLE) & BS_TYPEMASK, BS_OWNERDRAW);
  EXPECT_FALSE(ThemeRadioButton(&dialog, 131)) << "themed once";
  EXPECT_EQ(ThemedCheckOf(dialog.Item(140)), nullptr) << "a push button has no state";
  // SetRadioChecked walks the group and clears only its own members.
  state->SetRadioChecked(true);
  EXPECT_TRUE(dialog.Checked(131));
  EXPECT_FALSE(dialog.Checked(130));
  EXPECT_TRUE(dialog.Checked(120)) << "outside the group";
  // A standard check box left unthemed in the dark window keeps its check
  // in Windows: the setter falls back to it rather than doing nothing.
  dialog.Add(L"Button", L"Standard", 141, BS_AUTOCHECKBOX);
  EXPECT_EQ(DlgSetCheckThemed(&dialog, 141, true), 1u);
  EXPECT_EQ(IsDlgButtonChecked(dialog.Window(), 141), UINT(BST_CHECKED));
  // A plain window: the Windows check state as always.
  ControlDialog plain(false);
  plain.Add(L"Button", L"Plain", 150, BS_AUTOCHECKBOX);
  EXPECT_FALSE(ThemeCheckBox(&plain, 150));
  EXPECT_EQ(DlgSetCheckThemed(&plain, 150, true), 1u);
  EXPECT_EQ(IsDlgButtonChecked(plain.Window(), 150), UINT(BST_CHECKED));
  EXPECT_EQ(DlgSetCheckThemed(&plain, 999, true), 0u) << "no such control";
}

}  // namespace
