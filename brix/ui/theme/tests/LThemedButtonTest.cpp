// Owner-drawn push buttons: which painter draws which button, the faces of
// each state, text shortening, and the buttons on the screen of a dark
// dialog under real pointer and key input.
#include <windows.h>

#include <commctrl.h>
#include <gtest/gtest.h>

#include <string>

#include "KThemedScreen.h"
#include "ui/controls/LDialogControls.h"
#include "ui/theme/LDarkPalette.h"
#include "ui/theme/LThemedButton.h"

namespace {

using ktest::ControlDialog;
using P = LButtonPainter;

TEST(ThemedButton, PainterOfEachStyle) {
  struct Case {
    const char* name;
    DWORD style;
    LONG_PTR data;
    bool hasText;
    P push;
    P icon;
  } const cases[] = {
      {"text", BS_PUSHBUTTON, 0, true, P::kText, P::kText},
      {"no text, no image", BS_PUSHBUTTON, 0, false, P::kText, P::kText},
      {"icon", BS_ICON, 0, false, P::kIcon, P::kIcon},
      {"icon and text", BS_ICON, 0, true, P::kIconAndText, P::kIconAndText},
      {"bitmap", BS_BITMAP, 0, false, P::kImage, P::kImage},
      {"bitmap and text", BS_BITMAP, 0, true, P::kImageAndText, P::kImageAndText},
      // Both image bits: the push button asks for the bitmap first, the
      // icon button for the icon.
      {"icon and bitmap bits", BS_ICON | BS_BITMAP, 0, false, P::kImage, P::kIcon},
      {"command link", BS_ICON, L_BUTTON_COMMAND_LINK_BIT, true, P::kCommandLink, P::kIconAndText},
      {"checked push-like", BS_PUSHLIKE, L_BUTTON_CHECKED_BIT, true, P::kText, P::kText},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ChoosePushButtonPainter(c.style, c.data, c.hasText), c.push) << c.name;
    EXPECT_EQ(ChooseIconButtonPainter(c.style, c.hasText), c.icon) << c.name;
  }
  EXPECT_TRUE(IconButtonDrawsDropArrow(BS_ICON | BS_FLAT));
  EXPECT_FALSE(IconButtonDrawsDropArrow(BS_ICON));
}

TEST(ThemedButton, FaceOfEachState) {
  struct Case {
    const char* name;
    bool ok, disabled, hot, pressed;
    COLORREF top, bottom;
  } const cases[] = {
      {"OK", true, false, false, false, 0xCB7043, 0xCB7043},
      {"OK hot", true, false, true, false, 0xEE8A56, 0xEE8A56},
      {"OK pressed", true, false, true, true, 0xC26334, 0xC26334},
      {"OK disabled", true, true, false, false, 0x404040, 0x404040},
      {"other", false, false, false, false, 0x646464, 0x646464},
      {"other hot", false, false, true, false, 0x6E6E6E, 0x5C5C5C},
      {"other pressed", false, false, true, true, 0x404040, 0x4B4B4B},
      {"other disabled", false, true, true, false, 0x404040, 0x404040},
      {"disabled but checked", true, true, false, true, 0x404040, 0x4B4B4B},
  };
  for (const Case& c : cases) {
    const LButtonFace face = DarkButtonFace(c.ok, c.disabled, c.hot, c.pressed);
    EXPECT_EQ(face.top, c.top) << c.name;
    EXPECT_EQ(face.bottom, c.bottom) << c.name;
  }
  // Plain: 1.05 and 0.87 times each channel, the top kept to 255.
  const LButtonFace plain = PlainButtonFace(RGB(100, 250, 200), false);
  EXPECT_EQ(plain.top, RGB(105, 255, 210));
  EXPECT_EQ(plain.bottom, RGB(87, 217, 174));
  const LButtonFace pressed = PlainButtonFace(RGB(100, 250, 200), true);
  EXPECT_EQ(pressed.top, RGB(105, 255, 210));
  EXPECT_EQ(pressed.bottom, pressed.top);
}

int TenPixelsEach(const std::wstring& text, void*) { return static_cast<int>(text.size()) * 10; }

TEST(ThemedButton, TextShortenedToItsWidth) {
  struct Case {
    const wchar_t* text;
    int width;
    const wchar_t* shown;
  } const cases[] = {
      {L"Hello World", 110, L"Hello World"},  // fits exactly
      {L"Hello World", 109, L"Hello Wo.."},   // one round: the last three become ".."
      {L"Hello World", 90, L"Hello W.."},     // each round one character shorter
      {L"Hello World", 5, L"H.."},            // never shorter than three characters
      {L"Abcd", 0, L"A.."},
      {L"Abc", 0, L"Abc"},  // three characters stay as they are
      {L"", 0, L""},
  };
  for (const Case& c : cases) {
    std::wstring text = c.text;
    ShortenButtonText(text, c.width, &TenPixelsEach, nullptr);
    EXPECT_EQ(text, c.shown) << c.width;
  }
}

// A dark dialog with the OK button (the default), another button, a
// disabled one, a push-like check button and an edit, all themed.
struct ButtonDialog : ControlDialog {
  explicit ButtonDialog(bool themed) : ControlDialog(themed) {
    Place(Add(L"Button", L"OK", IDOK, BS_DEFPUSHBUTTON), 10, 10);
    Place(Add(L"Button", L"Other", 100, BS_PUSHBUTTON), 110, 10);
    Place(Add(L"Button", L"Off", 101, BS_PUSHBUTTON | WS_DISABLED), 210, 10);
    Place(Add(L"Button", L"Toggle", 102, BS_AUTOCHECKBOX | BS_PUSHLIKE), 10, 50);
    Place(Add(L"Edit", L"", 103, ES_AUTOHSCROLL, WS_EX_CLIENTEDGE), 110, 50);
    for (UINT id : {UINT(IDOK), 100u, 101u, 102u}) themedAll &= ThemePushButton(this, id) == themed;
  }
  bool OnOK() override { return false; }  // stays open: the test reads what it was sent
  void Place(HWND control, int x, int y) { SetWindowPos(control, nullptr, x, y, 90, 28, SWP_NOZORDER); }
  std::vector<UINT> Clicked() const {
    std::vector<UINT> ids;
    for (const auto& c : commands)
      if (HIWORD(c.wParam) == BN_CLICKED) ids.push_back(LOWORD(c.wParam));
    return ids;
  }
  bool themedAll = true;
};

TEST(ThemedButton, FacesOnTheScreenInEachState) {
  ktest::ParkMouse();
  ButtonDialog dialog(true);
  ASSERT_TRUE(dialog.themedAll);
  ktest::ShowOnTop(dialog.Window(), 60, 60);
  const HWND ok = dialog.Item(IDOK), other = dialog.Item(100), off = dialog.Item(101);
  EXPECT_EQ(ktest::WaitForPixel(ok, 4, 4, L_DARK_OK_FACE), L_DARK_OK_FACE);
  EXPECT_EQ(ktest::WaitForPixel(other, 4, 4, L_DARK_LIGHT_LINE), L_DARK_LIGHT_LINE);
  const ktest::ScreenArea grey = ktest::CaptureClient(other);
  EXPECT_EQ(grey.At(0, 0), L_DARK_LINE) << "the outline of a dark button";
  EXPECT_EQ(grey.At(89, 27), L_DARK_LINE);
  EXPECT_TRUE(grey.Contains(L_DARK_TEXT)) << "white text";
  const ktest::ScreenArea disabled = ktest::CaptureClient(off);
  EXPECT_EQ(disabled.At(4, 4), L_DARK_TRACK) << "a disabled button is flat 0x404040";
  EXPECT_EQ(disabled.At(4, 23), L_DARK_TRACK);
  EXPECT_TRUE(disabled.Contains(L_DARK_DISABLED_TEXT)) << "with 0xA0A0A0 text";
  EXPECT_FALSE(disabled.Contains(L_DARK_TEXT));

  // Hot under the pointer, back when it leaves.
  ktest::MouseToControl(ok, 45, 14);
  EXPECT_EQ(ktest::WaitForPixel(ok, 4, 4, L_DARK_ACCENT), L_DARK_ACCENT);
  EXPECT_EQ(ThemedHotButton(), ok);
  ktest::MouseToControl(other, 45, 14);
  EXPECT_EQ(ktest::WaitForPixel(ok, 4, 4, L_DARK_OK_FACE), L_DARK_OK_FACE) << "the previous hot button is repainted";
  EXPECT_EQ(ThemedHotButton(), other);
  const ktest::ScreenArea hot = ktest::CaptureClient(other);
  EXPECT_NEAR(GetRValue(hot.At(4, 1)), 0x6E, 2) << "the hot gradient starts at 0x6E6E6E";
  EXPECT_NEAR(GetRValue(hot.At(4, 26)), 0x5C, 2) << "and ends at 0x5C5C5C";

  // Pressed while the button is held; released outside, nothing is clicked.
  ktest::MouseToControl(ok, 45, 14);
  dialog.commands.clear();
  ktest::MouseButton(true);
  EXPECT_EQ(ktest::WaitForPixel(ok, 4, 4, L_DARK_OK_PRESSED), L_DARK_OK_PRESSED);
  ktest::ParkMouse();
  ktest::MouseButton(false);
  ktest::Pump(150);
  EXPECT_TRUE(dialog.Clicked().empty());
  EXPECT_EQ(ktest::WaitForPixel(ok, 4, 4, L_DARK_OK_FACE), L_DARK_OK_FACE);
  EXPECT_EQ(ThemedHotButton(), nullptr) << "the pointer left: no hot button";
}

TEST(ThemedButton, PushLikeCheckToggledByClickInsideAndSpaceBar) {
  ktest::ParkMouse();
  ButtonDialog dialog(true);
  ktest::ShowOnTop(dialog.Window(), 60, 60);
  const HWND toggle = dialog.Item(102);
  EXPECT_FALSE(DlgGetCheck(&dialog, 102));
  // A click released inside toggles.
  ktest::MouseToControl(toggle, 45, 14);
  ktest::MouseButton(true);
  ktest::Pump(60);
  ktest::MouseButton(false);
  ktest::Pump(100);
  EXPECT_TRUE(DlgGetCheck(&dialog, 102));
  // The checked look: the pressed gradient from 0x404040.
  EXPECT_EQ(ktest::WaitForPixel(toggle, 4, 1, L_DARK_TRACK), L_DARK_TRACK);
  // Released outside: unchanged.
  ktest::MouseButton(true);
  ktest::Pump(60);
  ktest::ParkMouse();
  ktest::MouseButton(false);
  ktest::Pump(100);
  EXPECT_TRUE(DlgGetCheck(&dialog, 102));
  // The space bar while it has the focus toggles back.
  SetFocus(toggle);
  ktest::PressKey(VK_SPACE);
  ktest::PumpDialog(dialog.Window(), 150);
  EXPECT_FALSE(DlgGetCheck(&dialog, 102));
}

TEST(ThemedButton, EnterGoesWhereItGoesWithStandardButtons) {
  // Enter clicks the focused push button (it becomes the default as it
  // takes the focus) and otherwise the dialog's default button: a focused
  // push-like check button or edit leaves Enter to the default (OK).
  struct Case {
    const char* name;
    UINT focus;
    UINT clicked;
  } const cases[] = {
      {"OK focused", IDOK, IDOK},
      {"other button focused", 100, 100},
      {"push-like check focused", 102, IDOK},
      {"edit focused", 103, IDOK},
  };
  for (bool themed : {false, true}) {
    ktest::ParkMouse();
    ButtonDialog dialog(themed);
    ktest::ShowOnTop(dialog.Window(), 60, 60);
    for (const Case& c : cases) {
      SendMessageW(dialog.Window(), WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(dialog.Item(c.focus)), TRUE);
      ktest::PumpDialog(dialog.Window(), 50);
      ASSERT_EQ(GetFocus(), dialog.Item(c.focus)) << c.name;
      dialog.commands.clear();
      ktest::PressKey(VK_RETURN);
      ktest::PumpDialog(dialog.Window(), 150);
      EXPECT_EQ(dialog.Clicked(), std::vector<UINT>{c.clicked}) << c.name << (themed ? " (dark)" : " (plain)");
      if (themed) {
        // Only one button answers as the default at a time.
        int defaults = 0;
        for (UINT id : {UINT(IDOK), 100u, 102u})
          defaults += (SendMessageW(dialog.Item(id), WM_GETDLGCODE, 0, 0) & DLGC_DEFPUSHBUTTON) != 0;
        EXPECT_LE(defaults, 1) << c.name;
      }
    }
  }
}

TEST(ThemedButton, ThemerLeavesPlainWindowsAndIsIdempotent) {
  ButtonDialog plain(false);
  EXPECT_TRUE(plain.themedAll) << "nothing themed in a plain window";
  EXPECT_EQ(GetWindowLongPtrW(plain.Item(100), GWL_STYLE) & BS_TYPEMASK, BS_PUSHBUTTON);
  ButtonDialog dark(true);
  const HWND other = dark.Item(100);
  const LONG_PTR proc = GetWindowLongPtrW(other, GWLP_WNDPROC);
  EXPECT_TRUE(ThemePushButton(&dark, 100));
  EXPECT_EQ(GetWindowLongPtrW(other, GWLP_WNDPROC), proc) << "subclassed once";
  int hooks = 0;
  for (const MessageHook* hook = *dark.Hooks(); hook; hook = hook->next)
    hooks += hook->callback == &DrawThemedPushButton && hook->user[0] == 100;
  EXPECT_EQ(hooks, 1);
  EXPECT_EQ(GetWindowLongPtrW(other, GWL_STYLE) & BS_TYPEMASK, BS_OWNERDRAW);
  EXPECT_EQ(GetPropW(other, L"DefPush"), reinterpret_cast<HANDLE>(1));
  EXPECT_FALSE(ThemePushButton(&dark, 555)) << "no such control";
}

// The transport's play button is a split button: themed, it is owner-drawn
// like the others and shows its caption (its type bits or-ed with the
// owner-drawn type made it a command link, drawn as nothing).
TEST(ThemedButton, SplitButtonIsDrawnByTheTheme) {
  ControlDialog dialog(true);
  const HWND split = dialog.Add(L"Button", L"Play", 111, 0x0000000CL /* BS_SPLITBUTTON */);
  ASSERT_TRUE(ThemePushButton(&dialog, 111));
  EXPECT_EQ(GetWindowLongPtrW(split, GWL_STYLE) & BS_TYPEMASK, BS_OWNERDRAW);
  SetWindowPos(split, nullptr, 10, 10, 120, 30, SWP_NOZORDER);
  ktest::ParkMouse();
  ktest::ShowOnTop(dialog.Window(), 60, 60);
  EXPECT_EQ(ktest::WaitForPixel(split, 4, 4, L_DARK_LIGHT_LINE), L_DARK_LIGHT_LINE) << "the face of the other buttons";
  const ktest::ScreenArea area = ktest::CaptureClient(split);
  int text = 0;
  for (int y = 0; y < area.height; ++y)
    for (int x = 0; x < area.width; ++x) text += area.At(x, y) == L_DARK_TEXT;
  EXPECT_GT(text, 0) << "the caption is drawn";
}

TEST(ThemedButton, CommandLinkGetsItsLookBit) {
  ControlDialog dialog(true);
  const HWND link = dialog.Add(L"Button", L"Caption\nThe note below", 110, BS_COMMANDLINK);
  ASSERT_TRUE(ThemePushButton(&dialog, 110));
  EXPECT_TRUE(GetWindowLongPtrW(link, GWLP_USERDATA) & L_BUTTON_COMMAND_LINK_BIT);
  const DWORD style = static_cast<DWORD>(GetWindowLongPtrW(link, GWL_STYLE));
  EXPECT_EQ(style & BS_TYPEMASK, BS_OWNERDRAW);
  EXPECT_TRUE(style & BS_ICON);
  SetWindowPos(link, nullptr, 10, 10, 300, 60, SWP_NOZORDER);
  ktest::ParkMouse();
  ktest::ShowOnTop(dialog.Window(), 60, 60);
  EXPECT_EQ(ktest::WaitForPixel(link, 2, 2, L_DARK_BACKGROUND), L_DARK_BACKGROUND);
  // The caption (bold) above the middle, the note below it: white text in
  // both halves.
  const ktest::ScreenArea area = ktest::CaptureClient(link);
  int top = 0, bottom = 0;
  for (int y = 0; y < area.height; ++y)
    for (int x = 0; x < area.width; ++x)
      if (area.At(x, y) == L_DARK_TEXT) (y < 30 ? top : bottom)++;
  EXPECT_GT(top, 0);
  EXPECT_GT(bottom, 0);
}

}  // namespace
