#include <windows.h>

#include <commctrl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cwchar>
#include <string>
#include <vector>

#include "../../controls/tests/KControlDialog.h"
#include "KThemedFixture.h"
#include "ui/bars/LCommandBar.h"
#include "ui/controls/LDialogUnits.h"
#include "ui/theme/LCaptionToolbar.h"
#include "ui/theme/LThemeApi.h"

namespace {

// ---- Geometry ----

LCaptionMetrics Metrics(int32_t mode) {
  LCaptionMetrics m;
  m.mode = mode;
  m.borderWidth = 5;
  m.captionWidth = 30;
  m.captionHeight = 22;
  m.menuHeight = 19;
  m.dlgFrameY = 3;
  m.frameX = 8;
  return m;
}

TEST(CaptionGeometry, CaptionTopFrameWidthAndBandFollowTheMode) {
  struct Case {
    int32_t mode;
    int top, frame, band;
  };
  const Case cases[] = {
      {L_CAPTION_COMPOSITED, 5, 8, 5 + 22 + 4},     // glass: the frame is 3 wider than the border
      {L_CAPTION_THEMED, 5, 5, 5 + 22 + 4},         // styled: border width
      {L_CAPTION_THEMED_BITMAP, 5, 5, 5 + 22 + 4},  //
      {L_CAPTION_CLASSIC, 3 + 1, 8, 3 + 1 + 22},    // classic: the system's frame sizes, no 4-pixel margin
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    const LCaptionMetrics m = Metrics(c.mode);
    EXPECT_EQ(CaptionTopFor(m), c.top);
    EXPECT_EQ(FrameWidthFor(m), c.frame);
    EXPECT_EQ(CaptionBandHeightFor(m), c.band);
  }
}

TEST(CaptionGeometry, TheSystemButtonsReserveTheirWidthAtTheRight) {
  struct Case {
    int32_t mode;
    DWORD style, exStyle;
    int width;
  };
  const Case cases[] = {
      // System menu and minimise box: close, minimise, maximise.
      {L_CAPTION_CLASSIC, WS_SYSMENU | WS_MINIMIZEBOX, 0, 8 + 3 * 30},
      {L_CAPTION_THEMED, WS_SYSMENU | WS_MAXIMIZEBOX, 0, 5 + 3 * 30},
      // Composited buttons are 6 pixels wider each.
      {L_CAPTION_COMPOSITED, WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX, 0, 8 + 3 * 36},
      // Help beside the close button.
      {L_CAPTION_CLASSIC, WS_SYSMENU, WS_EX_CONTEXTHELP, 8 + 2 * 30},
      // Help is not shown beside the minimise and maximise boxes.
      {L_CAPTION_CLASSIC, WS_SYSMENU | WS_MINIMIZEBOX, WS_EX_CONTEXTHELP, 8 + 3 * 30},
      {L_CAPTION_CLASSIC, WS_SYSMENU, 0, 8 + 30},
      // Without a system menu the system draws no buttons at all.
      {L_CAPTION_CLASSIC, WS_MINIMIZEBOX | WS_MAXIMIZEBOX, WS_EX_CONTEXTHELP, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.mode << " " << std::hex << c.style << " " << c.exStyle);
    EXPECT_EQ(CaptionButtonsWidthFor(Metrics(c.mode), c.style, c.exStyle), c.width);
  }
}

TEST(CaptionGeometry, TheToolbarPartOfTheCaptionGrowsWithItsButtons) {
  const struct {
    int count, size, width;
  } cases[] = {{5, 21, 5 * 22 + 42}, {5, 28, 5 * 29 + 42}, {1, 21, 22 + 42}, {0, 21, 42}};
  for (const auto& c : cases) EXPECT_EQ(CaptionToolbarWidthFor(c.count, c.size), c.width) << c.count << "x" << c.size;
}

TEST(CaptionGeometry, TheCompositedFrameAnswersBordersCaptionMenuAndTopEdge) {
  const LCaptionMetrics m = Metrics(L_CAPTION_COMPOSITED);  // frame 8, caption band 31, menu 19
  const RECT window = {100, 50, 700, 450};
  const RECT adjust = {-6, -6, 6, 6};  // sizing border 6
  struct Case {
    int x, y, result;
    const char* what;
  };
  const Case cases[] = {
      {100, 50, HTTOPLEFT, "top-left corner"},
      {107, 80, HTTOPLEFT, "left column inside the caption band"},
      {699, 50, HTTOPRIGHT, "top-right corner"},
      {400, 50, HTTOP, "top edge"},
      {400, 55, HTTOP, "last row of the sizing border"},
      {400, 56, HTCAPTION, "caption below the sizing border"},
      {400, 80, HTCAPTION, "last row of the caption band"},
      {100, 200, HTLEFT, "left border"},
      {108, 200, HTNOWHERE, "first client column"},
      {692, 200, HTRIGHT, "right border"},
      {691, 200, HTNOWHERE, "last client column"},
      {700, 200, HTNOWHERE, "right of the window"},
      {100, 449, HTBOTTOMLEFT, "bottom-left corner"},
      {400, 442, HTBOTTOM, "bottom border"},
      {699, 449, HTBOTTOMRIGHT, "bottom-right corner"},
      {400, 441, HTNOWHERE, "last client row"},
      // The menu band below the caption band: d = y - 4 - 22 - 50 - 5.
      {400, 81, HTNOWHERE, "first row under the caption band (d 0)"},
      {400, 82, HTMENU, "menu band (d 1)"},
      {400, 99, HTMENU, "last row of the menu band (d 18)"},
      {400, 100, HTNOWHERE, "below the menu band (d 19)"},
  };
  for (const Case& c : cases) EXPECT_EQ(CaptionCompositedHitTest(m, window, adjust, c.x, c.y), c.result) << c.what;
}

TEST(CaptionGeometry, CaptionClicksOnTheToolbarOrSearchBoxDoNotDragTheWindow) {
  struct Case {
    int x, toolbar, searchLeft, result;
  };
  const Case cases[] = {
      {0, 152, -1, HTMENU},    {151, 152, -1, HTMENU},  {152, 152, -1, HTCAPTION}, {399, 152, 400, HTCAPTION},
      {400, 152, 400, HTMENU}, {520, 152, 400, HTMENU}, {520, 152, -1, HTCAPTION},
  };
  for (const Case& c : cases)
    EXPECT_EQ(CaptionRefineHitTestFor(c.x, c.toolbar, c.searchLeft), c.result) << c.x << " " << c.searchLeft;
}

TEST(CaptionFrame, NonClientMetricsAreReadWithTheStructureTheSystemDeclares) {
  CaptionNonClientMetrics = {};
  ASSERT_TRUE(ReloadNonClientMetrics());
  EXPECT_EQ(CaptionNonClientMetrics.cbSize, sizeof(NONCLIENTMETRICSW));
  EXPECT_GT(CaptionNonClientMetrics.iCaptionHeight, 0);
  EXPECT_GT(CaptionNonClientMetrics.iCaptionWidth, 0);
  EXPECT_NE(CaptionNonClientMetrics.lfCaptionFont.lfFaceName[0], L'\0');
  EXPECT_EQ(CaptionNonClientMetrics.iPaddedBorderWidth, GetSystemMetrics(SM_CXPADDEDBORDER));
}

// ---- The window manager, faked ----

struct FakeDwm {
  static BOOL answer;
  static HRESULT result;
  static MARGINS margins;
  static int extended;
  static HRESULT WINAPI IsEnabled(BOOL* enabled) {
    *enabled = answer;
    return result;
  }
  static HRESULT WINAPI Extend(HWND, const void* m) {
    margins = *static_cast<const MARGINS*>(m);
    ++extended;
    return S_OK;
  }
  static BOOL WINAPI DefProc(HWND, UINT, WPARAM, LPARAM, LRESULT*) { return FALSE; }
};
BOOL FakeDwm::answer = TRUE;
HRESULT FakeDwm::result = S_OK;
MARGINS FakeDwm::margins = {};
int FakeDwm::extended = 0;

// Puts the fakes into the frame's binding and restores the real entry
// points, the mode and the theme afterwards.
struct FakeDwmScope {
  decltype(FrameThemeApi.DwmIsCompositionEnabled) isEnabled = FrameThemeApi.DwmIsCompositionEnabled;
  decltype(FrameThemeApi.DwmExtendFrameIntoClientArea) extend = FrameThemeApi.DwmExtendFrameIntoClientArea;
  decltype(FrameThemeApi.DwmDefWindowProc) defProc = FrameThemeApi.DwmDefWindowProc;
  explicit FakeDwmScope(bool composition) {
    FakeDwm::answer = composition ? TRUE : FALSE;
    FakeDwm::result = S_OK;
    FakeDwm::margins = {};
    FakeDwm::extended = 0;
    FrameThemeApi.DwmIsCompositionEnabled = &FakeDwm::IsEnabled;
    FrameThemeApi.DwmExtendFrameIntoClientArea = &FakeDwm::Extend;
    FrameThemeApi.DwmDefWindowProc = &FakeDwm::DefProc;
  }
  ~FakeDwmScope() {
    FrameThemeApi.DwmIsCompositionEnabled = isEnabled;
    FrameThemeApi.DwmExtendFrameIntoClientArea = extend;
    FrameThemeApi.DwmDefWindowProc = defProc;
    FrameThemeApi.Close();
    CaptionFrameMode = L_CAPTION_CLASSIC;
  }
};

TEST(CaptionFrame, CompositionCountsOnlyForAnExactYesFromTheWindowManager) {
  FakeDwmScope scope(true);
  struct Case {
    BOOL answer;
    HRESULT result;
    bool enabled;
  };
  const Case cases[] = {{TRUE, S_OK, true}, {FALSE, S_OK, false}, {2, S_OK, false}, {TRUE, E_FAIL, false}};
  for (const Case& c : cases) {
    FakeDwm::answer = c.answer;
    FakeDwm::result = c.result;
    EXPECT_EQ(IsCompositionEnabled(), c.enabled) << c.answer << " " << std::hex << c.result;
  }
  FrameThemeApi.DwmIsCompositionEnabled = nullptr;
  EXPECT_FALSE(IsCompositionEnabled());
}

// ---- A real window with the caption toolbar ----

constexpr UINT kUndo = 2013, kRedo = 2014, kSave = 2018;

// A sizeable captioned window with the toolbar and three buttons (red Undo,
// green Redo, blue Save). The window goes before the toolbar, as the main
// window's does.
struct CaptionWindow {
  LCaptionToolbar toolbar;
  ktest::ControlDialog dialog;
  HWND window = nullptr;
  explicit CaptionWindow(bool withButtons = true, const LCommandBarKeyDef* keys = nullptr, int keyCount = 0) {
    window = dialog.Window();
    SetWindowTextW(window, L"Caption test");
    SetWindowLongPtrW(window, GWL_STYLE,
                      WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX |
                          WS_CLIPCHILDREN);
    SetWindowLongPtrW(window, GWL_EXSTYLE, 0);
    SetWindowPos(window, nullptr, 60, 60, 480, 260, SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
    toolbar.Attach(&dialog, keys, keyCount);
    if (withButtons) {
      toolbar.AddButton(645, kUndo, L"Undo");
      toolbar.AddButton(646, kRedo, L"Redo");
      toolbar.AddButton(647, kSave, L"Save");
    }
  }
  void Show() {
    ktest::BringToFront(window);
    RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_FRAME | RDW_UPDATENOW);
    ktest::PumpFor(DWORD(200));
  }
  LCaptionButton* Button(int index) const {
    LCaptionButton* b = toolbar.FirstButton();
    while (b && index--) b = b->next;
    return b;
  }
  // A point of a button in window coordinates (the surface it was painted
  // on, moved by the frame width in the composited mode).
  POINT InButton(int index, int dx, int dy) const {
    const LCaptionButton* b = Button(index);
    const int shift = CaptionFrameMode == L_CAPTION_COMPOSITED ? FrameWidthFor(CurrentCaptionMetrics()) : 0;
    return {b->x + shift + dx, b->y + dy};
  }
  POINT Screen(POINT windowPoint) const {
    RECT r = {};
    GetWindowRect(window, &r);
    return {r.left + windowPoint.x, r.top + windowPoint.y};
  }
  LRESULT HitTest(POINT screen) const { return SendMessageW(window, WM_NCHITTEST, 0, MAKELPARAM(screen.x, screen.y)); }
  std::vector<WPARAM> Commands() const { return dialog.MenuCommands(); }
};

// The pointer away from the test windows.
void ParkPointer() {
  ktest::MouseTo(GetSystemMetrics(SM_CXSCREEN) - 2, GetSystemMetrics(SM_CYSCREEN) - 2);
  ktest::PumpFor(DWORD(100));
}

constexpr COLORREF kCaptionRed = RGB(255, 0, 0), kCaptionGreen = RGB(0, 255, 0), kCaptionBlue = RGB(0, 0, 255);

TEST(CaptionFrame, AttachingBindsTheWindowAndPicksTheModeTheSystemOffers) {
  CaptionWindow w;
  EXPECT_EQ(GetPropW(w.window, L"CaptionToolbar"), static_cast<HANDLE>(&w.toolbar));
  EXPECT_EQ(w.toolbar.Window(), &w.dialog);
  // No window manager composition here: classic without a theme, the
  // pre-Vista styled caption with one (the version tests answer "earlier"
  // under Wine).
  EXPECT_EQ(CaptionFrameMode, FrameThemeApi.theme ? L_CAPTION_THEMED_BITMAP : L_CAPTION_CLASSIC);
  EXPECT_EQ(GetCaptionToolbarHeight(&w.dialog), 0);
  // No search box without a maker.
  EXPECT_EQ(w.toolbar.SearchBox(), nullptr);
  EXPECT_FALSE(w.toolbar.HasKeyboard());
  // 14 dialog units, but no taller than the caption band the frame draws in.
  const int size = std::min(DlgUnitsToPixelsX(w.window, 14), CurrentCaptionMetrics().captionHeight);
  EXPECT_EQ(w.toolbar.GetToolbarWidth(), 3 * (size + 1) + 42);
  EXPECT_EQ(w.Button(0)->buttonWidth, size);
  EXPECT_EQ(w.Button(0)->buttonHeight, size);
  // Buttons are found by command; later buttons of a command replace the
  // earlier one in the map.
  EXPECT_EQ(w.toolbar.FindButton(kRedo), w.Button(1));
  EXPECT_EQ(w.toolbar.FindButton(9999), nullptr);
  EXPECT_TRUE(w.toolbar.AddButton(645, kRedo, L"Redo again"));
  EXPECT_EQ(w.toolbar.FindButton(kRedo), w.Button(3));
  // A toolbar that is not attached adds nothing.
  LCaptionToolbar loose;
  EXPECT_FALSE(loose.AddButton(645, kUndo, L"Undo"));
  EXPECT_EQ(loose.GetCaptionButtonsWidth(), 0);
}

TEST(CaptionFrame, TipsNameTheFirstKeyOfTheirCommand) {
  const LCommandBarKeyDef keys[] = {
      {0x20000 | 'Z', kUndo},            // Ctrl+Z
      {0x20000 | 0x40000 | 'Z', kRedo},  // Ctrl+Shift+Z
      {0x20000 | 'Y', kRedo},            // a later key of the same command
  };
  CaptionWindow w(true, keys, 3);
  struct Case {
    const wchar_t* tip;
    UINT command;
    const wchar_t* text;
  };
  const Case cases[] = {
      {L"Undo", kUndo, L"Undo (Ctrl+Z)"},
      {L"Redo", kRedo, L"Redo (Ctrl+Shift+Z)"},
      {L"Save", kSave, L"Save"},  // no key
      {nullptr, kSave, L""},
  };
  for (const Case& c : cases) {
    wchar_t text[260];
    w.toolbar.FormatTip(c.tip, c.command, text);
    EXPECT_STREQ(text, c.text);
  }
  // A tip as long as the buffer is cut, never overrun.
  std::wstring longTip(300, L'u');
  wchar_t text[260];
  w.toolbar.FormatTip(longTip.c_str(), kUndo, text);
  EXPECT_EQ(std::wcslen(text), 259u);
}

TEST(CaptionFrame, TheToolbarPartOfTheCaptionTakesClicksAndTheRestDrags) {
  CaptionWindow w;
  w.Show();
  RECT r = {};
  GetWindowRect(w.window, &r);
  const LCaptionMetrics m = CurrentCaptionMetrics();
  const int captionY = CaptionTopFor(m) + m.captionHeight / 2;
  EXPECT_EQ(w.HitTest(w.Screen(w.InButton(0, w.Button(0)->buttonWidth / 2, w.Button(0)->buttonWidth / 2))), HTMENU);
  EXPECT_EQ(w.HitTest(w.Screen({w.toolbar.GetToolbarWidth() - 1, captionY})), HTMENU);
  EXPECT_EQ(w.HitTest(w.Screen({w.toolbar.GetToolbarWidth() + 5, captionY})), HTCAPTION);
  EXPECT_EQ(w.HitTest({(r.left + r.right) / 2, (r.top + r.bottom) / 2}), HTCLIENT);
}

TEST(CaptionFrame, ButtonsAreDrawnInTheCaptionAndClickedWithTheMouse) {
  CaptionWindow w;
  w.Show();
  const int size = w.Button(0)->buttonWidth;
  const POINT centre[3] = {w.InButton(0, size / 2, size / 2), w.InButton(1, size / 2, size / 2),
                           w.InButton(2, size / 2, size / 2)};
  // The pictures in list order, left to right.
  EXPECT_TRUE(ktest::WaitForWindowPixel(w.window, centre[0], kCaptionRed, 2));
  EXPECT_TRUE(ktest::WaitForWindowPixel(w.window, centre[1], kCaptionGreen, 2));
  EXPECT_TRUE(ktest::WaitForWindowPixel(w.window, centre[2], kCaptionBlue, 2));
  EXPECT_LT(w.Button(0)->x + size, w.Button(1)->x);

  // Hot: the fill around the picture and a frame.
  const POINT undo = w.Screen(centre[0]);
  ktest::MouseTo(undo.x, undo.y);
  ktest::PumpFor(DWORD(150));
  EXPECT_TRUE(w.Button(0)->hot);
  EXPECT_TRUE(ktest::WaitForWindowPixel(w.window, w.InButton(0, 1, size / 2), RGB(0xFF, 0xE8, 0xAE), 0));
  EXPECT_TRUE(ktest::WaitForWindowPixel(w.window, w.InButton(0, 0, size / 2), RGB(0xFF, 0xB7, 0x00), 0));
  EXPECT_TRUE(ktest::WaitForWindowPixel(w.window, centre[0], kCaptionRed, 2));
  // The tip names the button.
  ASSERT_NE(w.toolbar.TipWindow(), nullptr);
  TTTOOLINFOW tool = {};
  wchar_t text[260] = {};
  tool.cbSize = sizeof tool;
  tool.lpszText = text;
  ASSERT_TRUE(SendMessageW(w.toolbar.TipWindow(), TTM_ENUMTOOLSW, 0, reinterpret_cast<LPARAM>(&tool)));
  EXPECT_STREQ(text, L"Undo");

  // Pressed: its own fill and frame; the release on it sends the command.
  ktest::MouseButton(true);
  ktest::PumpFor(DWORD(150));
  EXPECT_TRUE(w.Button(0)->pressed);
  EXPECT_TRUE(ktest::WaitForWindowPixel(w.window, w.InButton(0, 1, size / 2), RGB(0xFF, 0xB7, 0x00), 0));
  EXPECT_TRUE(ktest::WaitForWindowPixel(w.window, w.InButton(0, 0, size / 2), RGB(0xBA, 0x86, 0x00), 0));
  EXPECT_TRUE(w.Commands().empty());
  ktest::MouseButton(false);
  ktest::PumpFor(DWORD(150));
  EXPECT_EQ(w.Commands(), std::vector<WPARAM>{kUndo});
  EXPECT_FALSE(w.Button(0)->pressed);

  // A press on Undo released over Redo sends nothing.
  w.dialog.commands.clear();
  ktest::MouseButton(true);
  ktest::PumpFor(DWORD(100));
  const POINT redo = w.Screen(centre[1]);
  ktest::MouseTo(redo.x, redo.y);
  ktest::PumpFor(DWORD(100));
  ktest::MouseButton(false);
  ktest::PumpFor(DWORD(150));
  EXPECT_TRUE(w.Commands().empty());
  EXPECT_FALSE(w.Button(0)->pressed);
  EXPECT_TRUE(w.Button(1)->hot);

  // Leaving the caption clears every look and the tip (the leave notice
  // comes from the system's tracking timer).
  ParkPointer();
  for (int i = 0; i < 40 && w.Button(1)->hot; ++i) ktest::PumpFor(DWORD(50));
  EXPECT_FALSE(w.Button(1)->hot);
  EXPECT_EQ(w.toolbar.TipWindow(), nullptr);
  EXPECT_TRUE(ktest::WaitForWindowPixel(w.window, w.InButton(1, 1, size / 2),
                                        ktest::ScreenPixelOfWindow(w.window, w.InButton(2, -1, size / 2)), 0));
}

TEST(CaptionFrame, ADimmedButtonDrawsItsTwinShowsNoTipAndSendsNothing) {
  CaptionWindow w;
  w.Show();
  const int size = w.Button(2)->buttonWidth;
  const POINT centre = w.InButton(2, size / 2, size / 2);
  ASSERT_TRUE(ktest::WaitForWindowPixel(w.window, centre, kCaptionBlue, 2));
  w.toolbar.SetButtonEnabled(false, kSave);
  EXPECT_FALSE(w.Button(2)->enabled);
  ktest::PumpFor(DWORD(150));
  const COLORREF dimmed = ktest::ScreenPixelOfWindow(w.window, centre);
  EXPECT_FALSE(ktest::ColourNear(dimmed, kCaptionBlue, 2));
  // Grey over the caption: the blue picture is gone.
  EXPECT_LT(GetBValue(dimmed) - GetRValue(dimmed), 0x80);

  const POINT save = w.Screen(centre);
  ktest::MouseTo(save.x, save.y);
  ktest::PumpFor(DWORD(150));
  EXPECT_FALSE(w.Button(2)->hot);
  EXPECT_EQ(w.toolbar.TipWindow(), nullptr);
  ktest::MouseButton(true);
  ktest::MouseButton(false);
  ktest::PumpFor(DWORD(200));
  EXPECT_TRUE(w.Commands().empty());

  // Enabled again it draws its picture and sends its command.
  w.toolbar.SetButtonEnabled(true, kSave);
  EXPECT_TRUE(ktest::WaitForWindowPixel(w.window, w.InButton(2, size / 2, size / 2), kCaptionBlue, 2) || w.Button(2)->hot);
  ktest::MouseButton(true);
  ktest::MouseButton(false);
  ktest::PumpFor(DWORD(200));
  EXPECT_EQ(w.Commands(), std::vector<WPARAM>{kSave});
  ParkPointer();
}

// A search box that records what the toolbar asks of it.
struct CaptionSearchBoxProbe : LCaptionSearchBox {
  static CaptionSearchBoxProbe* last;
  static int alive;
  UINT ids[3] = {};
  LWindow* owner = nullptr;
  int paints = 0;
  int reserved = -1;
  CaptionSearchBoxProbe() {
    last = this;
    ++alive;
  }
  ~CaptionSearchBoxProbe() override { --alive; }
  void Attach(UINT controlId, LWindow* window, UINT secondId, UINT thirdId) override {
    ids[0] = controlId;
    ids[1] = secondId;
    ids[2] = thirdId;
    owner = window;
  }
  bool HitTest(int x, int y) const override {
    return x >= rect.left && x < rect.right && y >= rect.top && y < rect.bottom;
  }
  bool OnNcLButtonDown(int x, int y) override {
    pressed = HitTest(x, y);
    return pressed;
  }
  bool OnNcMouseMove(int, int) override { return false; }
  void Paint(HDC, int reservedRight) override {
    ++paints;
    reserved = reservedRight;
    rect = {300, 4, 380, 20};
  }
  static LCaptionSearchBox* Make() { return new CaptionSearchBoxProbe; }
};
CaptionSearchBoxProbe* CaptionSearchBoxProbe::last = nullptr;
int CaptionSearchBoxProbe::alive = 0;

TEST(CaptionFrame, AnInstalledSearchBoxIsAttachedPaintedAndTakesItsClicks) {
  SetCaptionSearchBoxMaker(&CaptionSearchBoxProbe::Make);
  {
    CaptionWindow w;
    ASSERT_EQ(w.toolbar.SearchBox(), CaptionSearchBoxProbe::last);
    const CaptionSearchBoxProbe* box = CaptionSearchBoxProbe::last;
    EXPECT_EQ(box->owner, &w.dialog);
    EXPECT_EQ(box->ids[0], 1000u);
    EXPECT_EQ(box->ids[1], 1001u);
    EXPECT_EQ(box->ids[2], 1002u);
    w.Show();
    EXPECT_GT(box->paints, 0);
    EXPECT_EQ(box->reserved, w.toolbar.GetCaptionButtonsWidth());
    // The box's part of the caption does not drag the window.
    const LCaptionMetrics m = CurrentCaptionMetrics();
    const int y = CaptionTopFor(m) + m.captionHeight / 2;
    EXPECT_EQ(w.HitTest(w.Screen({299, y})), HTCAPTION);
    EXPECT_EQ(w.HitTest(w.Screen({300, y})), HTMENU);
    // The keyboard flag is the box's.
    EXPECT_FALSE(w.toolbar.HasKeyboard());
    w.toolbar.SearchBox()->keyboard = true;
    EXPECT_TRUE(w.toolbar.HasKeyboard());
    // A press the box takes goes no further; its release clears the box's
    // pressed flag.
    w.toolbar.OnNcLButtonDown(HTMENU, 310, 10);
    EXPECT_TRUE(box->pressed);
    w.toolbar.OnNcLButtonUp(HTMENU, 310, 10);
    EXPECT_FALSE(box->pressed);
    EXPECT_TRUE(w.Commands().empty());
  }
  EXPECT_EQ(CaptionSearchBoxProbe::alive, 0);
  {
    // A toolbar that does not want one makes none.
    LCaptionToolbar toolbar;
    ktest::ControlDialog dialog;
    toolbar.SetSearchBoxWanted(false);
    toolbar.Attach(&dialog, nullptr, 0);
    EXPECT_EQ(toolbar.SearchBox(), nullptr);
  }
  SetCaptionSearchBoxMaker(nullptr);
}

TEST(CaptionFrame, CompositedFrameReachesTheTopEdgeAndDrawsTheCaptionInTheClientArea) {
  FakeDwmScope scope(true);
  CaptionWindow w;
  ASSERT_EQ(CaptionFrameMode, L_CAPTION_COMPOSITED);
  const LCaptionMetrics m = CurrentCaptionMetrics();
  const int frame = FrameWidthFor(m);
  const int band = CaptionTopFor(m) + m.captionHeight + 4;
  // The glass reaches down over the caption band.
  EXPECT_EQ(FakeDwm::extended, 1);
  EXPECT_EQ(FakeDwm::margins.cyTopHeight, band);
  EXPECT_EQ(FakeDwm::margins.cxLeftWidth, 0);
  EXPECT_EQ(FakeDwm::margins.cyBottomHeight, 0);
  // The client area begins at the window's top edge and is the frame width
  // narrower on the left, right and bottom.
  RECT outer = {}, client = {};
  GetWindowRect(w.window, &outer);
  GetClientRect(w.window, &client);
  POINT origin = {0, 0};
  ClientToScreen(w.window, &origin);
  EXPECT_EQ(origin.y, outer.top);
  EXPECT_EQ(origin.x, outer.left + frame);
  EXPECT_EQ(client.right, outer.right - outer.left - 2 * frame);
  EXPECT_EQ(client.bottom, outer.bottom - outer.top - frame);
  // Client layout skips the caption band.
  EXPECT_EQ(GetCaptionToolbarHeight(&w.dialog), CaptionTopFor(m) + 4 + m.captionHeight);

  // The caption is painted into the client area.
  w.Show();
  const int size = w.Button(0)->buttonWidth;
  EXPECT_TRUE(ktest::WaitForWindowPixel(w.window, w.InButton(0, size / 2, size / 2), kCaptionRed, 2));
  EXPECT_TRUE(ktest::WaitForWindowPixel(w.window, w.InButton(2, size / 2, size / 2), kCaptionBlue, 2));

  // The frame's own hit test: top edge, caption, toolbar, borders, client.
  const int middle = (outer.left + outer.right) / 2;
  RECT adjust = {};
  AdjustWindowRectEx(&adjust, WS_THICKFRAME | WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX, FALSE, 0);
  EXPECT_EQ(w.HitTest({middle, outer.top}), HTTOP);
  EXPECT_EQ(w.HitTest({middle, outer.top - adjust.top}), HTCAPTION);
  EXPECT_EQ(w.HitTest(w.Screen(w.InButton(1, size / 2, size / 2))), HTMENU);
  EXPECT_EQ(w.HitTest({outer.left, outer.top + 150}), HTLEFT);
  EXPECT_EQ(w.HitTest({outer.right - 1, outer.bottom - 1}), HTBOTTOMRIGHT);
  EXPECT_EQ(w.HitTest({middle, outer.top + 150}), HTCLIENT);

  // A click on a button sends its command here too.
  const POINT redo = w.Screen(w.InButton(1, size / 2, size / 2));
  ktest::MouseTo(redo.x, redo.y);
  ktest::PumpFor(DWORD(150));
  ktest::MouseButton(true);
  ktest::PumpFor(DWORD(100));
  ktest::MouseButton(false);
  ktest::PumpFor(DWORD(150));
  EXPECT_EQ(w.Commands(), std::vector<WPARAM>{kRedo});
  ParkPointer();
}

TEST(CaptionFrame, OnlyAComposedWindowWithTheToolbarHasCaptionBandsInItsClientArea) {
  EXPECT_EQ(GetCaptionToolbarHeight(nullptr), 0);
  FakeDwmScope scope(true);
  ktest::ControlDialog plain;
  CaptionFrameMode = L_CAPTION_COMPOSITED;
  EXPECT_EQ(GetCaptionToolbarHeight(&plain), 0);
}

}  // namespace
