#include "ui/controls/LIconButton.h"

#include <gtest/gtest.h>

#include <vector>

#include "../../theme/tests/KThemedScreen.h"
#include "../../window/tests/HookTestWindow.h"
#include "gen/LSystemInfo.h"
#include "ui/draw/LDrawContext.h"
#include "ui/theme/LThemeApi.h"
#include "ui/theme/LThemedButton.h"

namespace {

TEST(IconButton, HandlersAreHookedAndTheControlMarked) {
  ktest::HookTestWindow dialog(100, 60);
  HWND button = CreateWindowExW(0, L"BUTTON", L"", WS_CHILD | BS_OWNERDRAW, 0, 0, 20, 20, dialog.Window(),
                                reinterpret_cast<HMENU>(61), GetModuleHandleW(nullptr), nullptr);
  ASSERT_NE(button, nullptr);
  SetWindowLongPtrW(button, GWLP_USERDATA, 0x40);

  ASSERT_TRUE(AddDrawItemHandler(&dialog, reinterpret_cast<LIconButtonPainter*>(1234)));
  EXPECT_TRUE(HasMessageHandler(dialog.Hooks(), WM_DRAWITEM, DrawIconButtonItem, 1234));
  struct : LIconButtonPainter {
    void Draw(LDrawContext&, UINT) override {}
  } object;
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

namespace {

// Fills the whole face in one colour, as a dialog's painter object would
// draw its button.
struct SolidPainter : LIconButtonPainter {
  void Draw(LDrawContext& context, UINT id) override {
    drawn = id;
    const RECT& r = context.PaintRect();
    const HBRUSH brush = CreateSolidBrush(RGB(10, 200, 30));
    FillRect(context.Dc(), &r, brush);
    DeleteObject(brush);
  }
  UINT drawn = 0;
};

// A plain dialog with an icon button (61), a painter-object button (62) and
// the drop button (100), made under the Windows version given.
struct IconButtonDialog : ktest::ControlDialog {
  IconButtonDialog() : ControlDialog(false) {
    SetWindowPos(Add(L"Button", L"Tool", 61, BS_PUSHBUTTON), nullptr, 10, 10, 90, 28, SWP_NOZORDER);
    SetWindowPos(Add(L"Button", L"Own", 62, BS_PUSHBUTTON), nullptr, 110, 10, 90, 28, SWP_NOZORDER);
    SetWindowPos(Add(L"Button", L"Drop", 100, BS_PUSHBUTTON), nullptr, 10, 50, 140, 28, SWP_NOZORDER);
    made = DlgMakeIconButton(this, 61, 0, 0) && DlgAttachIconButton(this, &painter, 62) && DlgMakeDropButton(this);
  }
  SolidPainter painter;
  bool made = false;
};

TEST(IconButton, ClassicOrVisualStylesAndSplitOrDrawnDropButtonPerVersion) {
  struct Case {
    const char* name;
    DWORD major, minor;
    bool wine;
    bool split;  // a native split button (visual styles active)
  } const cases[] = {
      {"Windows XP (Wine's own answer)", 5, 1, true, false},
      {"Windows 7", 6, 1, false, true},
  };
  for (const Case& c : cases) {
    LWindowsVersionOverride version(c.major, c.minor, 7601, c.wine);
    ktest::ParkMouse();
    IconButtonDialog dialog;
    ASSERT_TRUE(dialog.made) << c.name;
    const HWND drop = dialog.Item(100);
    const bool themeActive = ButtonThemeApi.IsThemeActive && ButtonThemeApi.IsThemeActive() == 1;
    const bool split = c.split && themeActive;
    EXPECT_EQ((GetWindowLongPtrW(drop, GWL_STYLE) & BS_TYPEMASK) == BS_SPLITBUTTON, split) << c.name;
    EXPECT_EQ(GetPropW(drop, L"DropCommand") != nullptr, !split) << c.name;
    EXPECT_GT(DropZoneWidth(), 0);
    ktest::ShowOnTop(dialog.Window(), 60, 60);
    const HWND tool = dialog.Item(61);
    ktest::Pump(200);
    // The classic face: its outline in 0x878281; visual styles draw the
    // theme's own face.
    const COLORREF corner = ktest::WaitForPixel(tool, 0, 0, 0x878281);
    EXPECT_EQ(corner == 0x878281, !c.split || !themeActive) << c.name;
    // The painter object's face, copied from its off-screen bitmap.
    EXPECT_EQ(ktest::WaitForPixel(dialog.Item(62), 45, 14, RGB(10, 200, 30)), RGB(10, 200, 30)) << c.name;
    EXPECT_EQ(dialog.painter.drawn, 62u);
    if (!split) {
      // A click in the drop zone sends the drop command; one beside it
      // clicks the button.
      dialog.commands.clear();
      ktest::MouseToControl(drop, 140 - DropZoneWidth() / 2, 14);
      ktest::MouseButton(true);
      ktest::MouseButton(false);
      ktest::Pump(150);
      ktest::MouseToControl(drop, 20, 14);
      ktest::MouseButton(true);
      ktest::MouseButton(false);
      ktest::Pump(150);
      std::vector<WPARAM> seen;
      for (const auto& command : dialog.commands) seen.push_back(command.wParam);
      EXPECT_EQ(seen, (std::vector<WPARAM>{L_DROP_COMMAND, MAKEWPARAM(100, BN_CLICKED)})) << c.name;
      // The arrow in the zone: black in a plain window.
      const ktest::ScreenArea area = ktest::CaptureClient(drop);
      const int w = DropZoneWidth();
      EXPECT_EQ(area.At(140 - w + w / 2, 15), RGB(0, 0, 0)) << c.name;
    }
    ktest::ParkMouse();
  }
}

}  // namespace
