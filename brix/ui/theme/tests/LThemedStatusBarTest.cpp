/*
 * Checks a themed status bar by driving a real one inside a test window, through both its messages
 * and the pixels it puts on the screen. A shared fixture builds the bar, themes it, hooks the
 * parent's draw message and sets three texts, so each test starts from a fully set up bar. The
 * first test needs no visible window, while the other two must show the frame and let it paint
 * before they read colours back.
 */
#include <windows.h>

#include <commctrl.h>
#include <gtest/gtest.h>

#include "../../controls/tests/KFactoryDialog.h"
#include "../../window/tests/HookTestWindow.h"
#include "gen/LSystemInfo.h"
#include "ui/theme/LDarkPalette.h"
#include "ui/theme/LThemedStatusBar.h"

namespace {

// A frame window with a three-part dark status bar along its bottom.
struct StatusFrame {
  ktest::HookTestWindow frame{360, 80};
  HWND bar = nullptr;
  StatusFrame() {
    bar = CreateWindowExW(0, STATUSCLASSNAMEW, L"", WS_CHILD | WS_VISIBLE, 0, 0, 0, 0, frame.Window(), nullptr,
                          GetModuleHandleW(nullptr), nullptr);
    // Right edges in client coordinates: the parts run 0 to 120, 120 to 240, and, through -1, from
    // 240 to the end of the bar.
    const int edges[3] = {120, 240, -1};
    SendMessageW(bar, SB_SETPARTS, 3, reinterpret_cast<LPARAM>(edges));
    InstallThemedStatusBar(bar, &frame);
    // An owner-drawn part is painted by the parent, so the handler hangs on the frame; the bar's
    // handle goes along to tell its drawing from that of other controls.
    AddMessageHandler(frame.Hooks(), WM_DRAWITEM, &DrawThemedStatusPart, reinterpret_cast<INT_PTR>(bar));
    SetThemedStatusText(bar, 0, L"Ready");
    SetThemedStatusText(bar, 1, L"Frame 12");
    SetThemedStatusText(bar, 2, L"100%");
  }
  // Whether a pixel of the secondary text colour shows in the part.
  bool PartShowsText(int part) {
    RECT r = {};
    SendMessageW(bar, SB_GETRECT, WPARAM(part), reinterpret_cast<LPARAM>(&r));
    const HDC screen = GetDC(nullptr);
    POINT origin = {0, 0};
    // The part's rectangle is relative to the bar, so the bar's origin is added to each point read
    // from the screen. The bar must be visible and uncovered for this to work.
    ClientToScreen(bar, &origin);
    bool found = false;
    for (int y = r.top; y < r.bottom && !found; ++y)
      for (int x = r.left; x < r.right && !found; ++x)
        found = GetPixel(screen, origin.x + x, origin.y + y) == L_DARK_SECONDARY_TEXT;
    ReleaseDC(nullptr, screen);
    return found;
  }
};

TEST(ThemedStatusBar, OwnsItsPartTextsAndAnswersOnlyForItsOwnDrawing) {
  StatusFrame f;
  // The part data is the status bar's own copy.
  wchar_t text[] = L"Rendering";
  ASSERT_TRUE(SetThemedStatusText(f.bar, 1, text));
  // Changing the caller's buffer after the call shows up in the stored text if only the pointer
  // was kept.
  text[0] = L'X';
  const auto* stored = reinterpret_cast<const wchar_t*>(SendMessageW(f.bar, SB_GETTEXTW, 1, 0));
  ASSERT_NE(stored, nullptr);
  EXPECT_STREQ(stored, L"Rendering");
  EXPECT_TRUE(HIWORD(SendMessageW(f.bar, SB_GETTEXTLENGTHW, 1, 0)) & SBT_OWNERDRAW);
  // A long text is cut to the buffer.
  wchar_t longText[400];
  // 399 letters and a terminator go in; 259 letters must come back.
  for (int i = 0; i < 399; ++i) longText[i] = L'a';
  longText[399] = 0;
  ASSERT_TRUE(SetThemedStatusText(f.bar, 2, longText));
  EXPECT_EQ(lstrlenW(reinterpret_cast<const wchar_t*>(SendMessageW(f.bar, SB_GETTEXTW, 2, 0))), 259);
  EXPECT_FALSE(SetThemedStatusText(nullptr, 0, L"x"));
  EXPECT_FALSE(InstallThemedStatusBar(f.bar, &f.frame)) << "subclassed once";

  // Another control's drawing is not ours.
  DRAWITEMSTRUCT other = {};
  other.hwndItem = f.frame.Window();
  LMessageParams params = {0, reinterpret_cast<LPARAM>(&other)};
  INT_PTR user[3] = {reinterpret_cast<INT_PTR>(f.bar), 0, 0};
  EXPECT_EQ(DrawThemedStatusPart(&f.frame, &params, user), 0);
}

TEST(ThemedStatusBar, PaintsItsTextsOnTheDarkGround) {
  StatusFrame f;
  RECT r = {};
  SendMessageW(f.bar, SB_GETRECT, 0, reinterpret_cast<LPARAM>(&r));
  // Four pixels from the part's right edge lies clear of the short left-hand text, so the plain
  // ground shows there.
  ASSERT_TRUE(ktest::ShowAndWaitForPixel(f.frame.Window(), f.bar, {r.right - 4, (r.top + r.bottom) / 2}, L_DARK_FIELD));
  for (int part = 0; part < 3; ++part) EXPECT_TRUE(f.PartShowsText(part)) << part;
}

TEST(ThemedStatusBar, WithVisualStylesThePartsAreOwnerDrawnAndSeparated) {
  struct Case {
    const char* name;
    DWORD major, minor;
    // Zero selects the gradient checks below instead of one exact colour.
    COLORREF separatorTop;
  } const cases[] = {
      {"Windows 10", 10, 0, L_DARK_FIELD},
      {"Windows 7", 6, 1, L_DARK_FIELD},
      // Before Windows 7 a gradient from 0x404040 to 0x202020: about 0x303030 half-way down.
      {"Windows Vista", 6, 0, 0},
  };
  for (const Case& c : cases) {
    // Declared before the frame, so the version is already overridden when the bar is themed and
    // stays so until the frame is gone.
    const LWindowsVersionOverride version(c.major, c.minor, 7601, false);
    StatusFrame f;
    int edges[3] = {};
    SendMessageW(f.bar, SB_GETPARTS, 3, reinterpret_cast<LPARAM>(edges));
    RECT client = {};
    GetClientRect(f.bar, &client);
    // With the first edge at 120 this is column 119, the last one of part 0.
    const POINT separator = {edges[0] - 1, client.bottom / 2};
    SetWindowPos(f.frame.Window(), HWND_TOPMOST, 200, 200, 0, 0, SWP_NOSIZE | SWP_SHOWWINDOW | SWP_NOACTIVATE);
    InvalidateRect(f.bar, nullptr, TRUE);
    UpdateWindow(f.bar);
    ktest::PumpFor(DWORD(200));
    const COLORREF seen = ktest::ScreenPixelOf(f.bar, separator);
    if (c.separatorTop) {
      EXPECT_EQ(seen, c.separatorTop) << c.name;
    } else {
      // Half-way between 0x40 and 0x20 is 0x30, or 48, so 44 to 52 passes.
      EXPECT_NEAR(GetRValue(seen), 0x30, 4) << c.name;
      EXPECT_EQ(GetRValue(seen), GetBValue(seen)) << c.name;
      const COLORREF top = ktest::ScreenPixelOf(f.bar, {separator.x, client.top + 2});
      EXPECT_GT(GetRValue(top), GetRValue(seen)) << c.name << ": lighter at the top";
    }
    EXPECT_TRUE(f.PartShowsText(0)) << c.name;
    EXPECT_TRUE(f.PartShowsText(1)) << c.name;
  }
}

}  // namespace
