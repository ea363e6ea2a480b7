#include <commctrl.h>
#include <gtest/gtest.h>

#include <vector>

#include "../../controls/tests/KFactoryDialog.h"
#include "gen/LSystemInfo.h"
#include "ui/controls/LControlFactories.h"
#include "ui/controls/LSubclassedControls.h"
#include "ui/theme/LDarkPalette.h"
#include "ui/theme/LThemeApi.h"
#include "ui/window/LDialog.h"

namespace {

using ktest::FactoryDialog;

TEST(ThemeApi, BindsByNameAndFallsBackWhereALibraryIsMissing) {
  {
    // Under Wine both libraries are there with every entry point.
    LThemeApi api;
    EXPECT_NE(api.uxtheme, nullptr);
    EXPECT_NE(api.dwmapi, nullptr);
    EXPECT_EQ(api.BoundUxThemeEntries(), 17);
    EXPECT_EQ(api.BoundDwmEntries(), 4);
    api.Open(nullptr, L"WINDOW");
    EXPECT_EQ(api.theme, nullptr) << "no window, no theme";
    EXPECT_STREQ(api.classList, L"WINDOW");
    EXPECT_EQ(api.GetHyperlinkTextColour(), 0u) << "black without an open theme";
  }
  {
    LThemeApi api("KNoSuchTheme.dll", "KNoSuchDwm.dll");
    EXPECT_EQ(api.uxtheme, nullptr);
    EXPECT_EQ(api.dwmapi, nullptr);
    EXPECT_EQ(api.BoundUxThemeEntries(), 0);
    EXPECT_EQ(api.BoundDwmEntries(), 0);
    FactoryDialog dialog;
    ASSERT_TRUE(dialog.Create(100, 100));
    api.Open(dialog.Window(), L"BUTTON");
    EXPECT_EQ(api.theme, nullptr);
    EXPECT_EQ(api.window, dialog.Window());
    EXPECT_EQ(api.GetHyperlinkTextColour(), 0u);
    RestoreSystemCaption(api, dialog.Window());  // nothing to call: no harm
  }
  // The process-wide bindings exist before any window.
  EXPECT_EQ(FrameThemeApi.BoundUxThemeEntries(), 17);
  EXPECT_EQ(ButtonThemeApi.BoundDwmEntries(), 4);
}

TEST(ThemeApi, AnOpenedThemeIsClosedAgain) {
  FactoryDialog dialog;
  ASSERT_TRUE(dialog.Create(100, 100));
  LThemeApi api;
  api.Open(dialog.Window(), L"BUTTON");
  // Whether a visual style is active depends on the system; either way the
  // theme matches what the library says and closing clears it.
  const bool active = api.IsThemeActive && api.IsThemeActive();
  EXPECT_EQ(api.theme != nullptr, active);
  api.Close();
  EXPECT_EQ(api.theme, nullptr);
  api.Open(dialog.Window(), L"TEXTSTYLE");
  api.Open(dialog.Window(), L"TAB");  // the one before is closed first
  EXPECT_STREQ(api.classList, L"TAB");
}

TEST(ThemeApi, WhatWineOffers) {
  ASSERT_TRUE(IsRunningUnderWine());
  FactoryDialog dialog;
  ASSERT_TRUE(dialog.Create(100, 100));
  LThemeApi api;
  // Wine's own light style is active: push-button backgrounds can be drawn
  // with it, but it has no text styles, so the hyperlink colour is black.
  ASSERT_TRUE(api.IsThemeActive && api.IsThemeActive());
  api.Open(dialog.Window(), L"BUTTON");
  EXPECT_NE(api.theme, nullptr);
  api.Open(dialog.Window(), L"TEXTSTYLE");
  EXPECT_EQ(api.theme, nullptr);
  EXPECT_EQ(api.GetHyperlinkTextColour(), 0u);
  // The window manager answers, without composition.
  BOOL composition = TRUE;
  EXPECT_EQ(api.DwmIsCompositionEnabled(&composition), S_OK);
  EXPECT_FALSE(composition);
}

struct AttributeCall {
  HWND window;
  DWORD attribute;
  DWORD value;
  DWORD size;
};
std::vector<AttributeCall> g_attributeCalls;
HRESULT WINAPI RecordAttribute(HWND window, DWORD attribute, LPCVOID value, DWORD size) {
  g_attributeCalls.push_back({window, attribute, *static_cast<const DWORD*>(value), size});
  return S_OK;
}

TEST(ThemeApi, TheCaptionColourGoesOnlyToWindowsWithACaptionOnSystemsThatHaveIt) {
  struct Case {
    const char* name;
    DWORD style;
    bool hasCaption;
  } const cases[] = {
      {"caption", WS_POPUP | WS_CAPTION, true},
      {"border only", WS_POPUP | WS_BORDER, true},  // one bit of WS_CAPTION is enough
      {"no caption", WS_POPUP, false},
  };
  LThemeApi api("KNoSuchTheme.dll", "KNoSuchDwm.dll");
  api.DwmSetWindowAttribute = &RecordAttribute;
  for (const Case& c : cases) {
    const HWND window = CreateWindowExW(0, L"Static", L"", c.style, 0, 0, 50, 50, nullptr, nullptr,
                                        GetModuleHandleW(nullptr), nullptr);
    g_attributeCalls.clear();
    ApplyDarkCaption(api, window);
    RestoreSystemCaption(api, window);
    // Under Wine no "or later" test holds, so the attribute is never set.
    if (c.hasCaption && IsWindows10OrLater()) {
      ASSERT_EQ(g_attributeCalls.size(), 2u) << c.name;
      EXPECT_EQ(g_attributeCalls[0].attribute, 35u);
      EXPECT_EQ(g_attributeCalls[0].value, 0x303030u);
      EXPECT_EQ(g_attributeCalls[0].size, 4u);
      EXPECT_EQ(g_attributeCalls[1].value, 0xFFFFFFFFu);
    } else {
      EXPECT_TRUE(g_attributeCalls.empty()) << c.name;
    }
    DestroyWindow(window);
  }
}

TEST(DarkTheme, TheWalkAppliesThemersOnlyInADarkWindow) {
  FactoryDialog dialog;
  dialog.init = [](FactoryDialog& d) { AddStaticLabel(L"Label", &d, 100); };
  ASSERT_TRUE(dialog.Create(100, 100));
  const HWND label = dialog.Item(100);
  EXPECT_TRUE(ApplyChildThemer(LChildThemer::kNone, &dialog, label)) << "nothing to do";
  EXPECT_TRUE(ApplyChildThemer(LChildThemer::kTextStatic, &dialog, label));
  EXPECT_EQ(GetWindowLongPtrW(label, GWL_STYLE) & SS_TYPEMASK, SS_OWNERDRAW);
  DisableDarkTheme(&dialog);
  EXPECT_FALSE(dialog.Themed());
  EXPECT_FALSE(ApplyChildThemer(LChildThemer::kTextStatic, &dialog, label));
  EXPECT_FALSE(ApplyChildThemer(LChildThemer::kPushButton, &dialog, nullptr));
  EXPECT_FALSE(HasMessageHandler(dialog.Hooks(), WM_ERASEBKGND, &DarkEraseBackgroundHook, 0))
      << "the background hooks are gone";
  EXPECT_FALSE(HasMessageHandler(dialog.Hooks(), WM_CTLCOLORSTATIC, &DarkControlColourHook, 0));
}

// A dialog built by the factories: a label, an edit with a cue prompt, a
// trackbar and the OK and Cancel buttons.
void BuildFactoryDialog(FactoryDialog& d) {
  const HWND label = AddStaticLabel(L"Name:", &d, 100);
  const HWND edit = AddEdit({WS_CHILD | WS_VISIBLE | WS_TABSTOP | ES_AUTOHSCROLL, WS_EX_CLIENTEDGE}, &d, 101);
  const HWND trackbar = AddTrackbar(&d, 102);
  AddOkCancelButtons(&d);
  SetWindowPos(label, nullptr, 10, 10, 60, 20, SWP_NOZORDER);
  SetWindowPos(edit, nullptr, 80, 10, 150, 22, SWP_NOZORDER);
  SetWindowPos(trackbar, nullptr, 10, 50, 220, 30, SWP_NOZORDER);
  SetWindowPos(d.Item(IDOK), nullptr, 60, 110, 80, 26, SWP_NOZORDER);
  SetWindowPos(d.Item(IDCANCEL), nullptr, 150, 110, 80, 26, SWP_NOZORDER);
  SetFocus(d.Item(IDOK));
  DlgSetCuePromptById(&d, 101, L"Type a name");
}

TEST(DarkTheme, AFactoryDialogOnTheScreenInItsPalette) {
  struct Case {
    const char* name;
    bool plain;
    COLORREF background;
    COLORREF promptField;
  } const cases[] = {
      {"dark", false, L_DARK_BACKGROUND, L_DARK_FIELD},
      {"plain", true, GetSysColor(COLOR_BTNFACE), GetSysColor(COLOR_WINDOW)},
  };
  for (const Case& c : cases) {
    FactoryDialog dialog;
    dialog.init = &BuildFactoryDialog;
    ASSERT_TRUE(dialog.Create(240, 150, c.plain, 300, 200));
    const HWND window = dialog.Window();
    EXPECT_EQ(dialog.Themed(), !c.plain) << c.name;
    // An empty spot of the client area.
    EXPECT_TRUE(ktest::ShowAndWaitForPixel(window, window, {235, 95}, c.background)) << c.name;
    // Beside the trackbar's channel: its background is the dialog's.
    const HWND trackbar = dialog.Item(102);
    EXPECT_EQ(ktest::ScreenPixelOf(trackbar, {1, 1}), c.background) << c.name;
    RECT field;
    GetClientRect(dialog.Item(101), &field);
    EXPECT_EQ(ktest::ScreenPixelOf(dialog.Item(101), {field.right - 2, field.bottom / 2}), c.promptField) << c.name;
  }
}

}  // namespace
