/*
 * Tests the dark combo boxes on real windows: the colour table, the making of an owner-drawn combo
 * from a plain one, the field brush that combos share, and the drawing and scrolling of the closed
 * field and the open list. A dialog's init callback adds the controls while Create runs, then a
 * test sends window messages and compares the answers, the state from ThemedComboOf or pixels read
 * from the screen. Pixel checks come after the window is shown and its messages are pumped, since
 * nothing can be read before it is painted. Brush counts are compared with the count at the start
 * of the test.
 */
#include <gtest/gtest.h>

#include <cwchar>
#include <string>

#include "KThemedFixture.h"
#include "ui/controls/LControlFactories.h"
#include "ui/controls/LSubclassedControls.h"
#include "ui/theme/LDarkPalette.h"
#include "ui/theme/LThemedCombo.h"
#include "ui/theme/LThemedScrollBar.h"
#include "ui/window/LWindow.h"

namespace {

using ktest::FactoryDialog;

TEST(ThemedCombo, FieldAndButtonColoursOfEachState) {
  struct Case {
    const char* name;
    bool enabled, hot, pressed;
    LComboFieldColours colours;
  } const cases[] = {
      {"normal", true, false, false, {0x303030, 0x5C5C5C, 0x404040, 0xFFFFFF}},
      {"hot", true, true, false, {0x404040, 0x646464, 0x4B4B4B, 0xFFFFFF}},
      {"pressed wins over hot", true, true, true, {0x404040, 0x404040, 0x5C5C5C, 0xFFFFFF}},
      {"disabled", false, false, false, {0x4B4B4B, 0x5C5C5C, 0x404040, 0xA0A0A0}},
  };
  for (const Case& c : cases) {
    // Each colour is compared by itself, so a failure names both the state and the part that
    // differs. The pressed row leaves hot set too: a top of 0x404040 instead of the hot 0x646464
    // shows which of the two flags decides.
    const LComboFieldColours got = ComboFieldColours(c.enabled, c.hot, c.pressed);
    EXPECT_EQ(got.field, c.colours.field) << c.name;
    EXPECT_EQ(got.buttonTop, c.colours.buttonTop) << c.name;
    EXPECT_EQ(got.buttonBottom, c.colours.buttonBottom) << c.name;
    EXPECT_EQ(got.text, c.colours.text) << c.name;
  }
}

// A plain combo as a resource template would make it, with items, item data
// and a selection, before it is themed.
HWND MakePlainCombo(FactoryDialog& d, UINT id, DWORD kind, int x) {
  // The kind is the only style that differs between callers. Neither CBS_OWNERDRAWFIXED nor
  // CBS_HASSTRINGS is set, so finding them later proves that theming added them. For a combo the
  // height of 150 includes the dropped list, not just the closed field.
  const HWND combo = CreateWindowExW(0, L"ComboBox", L"", WS_CHILD | WS_VISIBLE | WS_VSCROLL | WS_TABSTOP | kind, x, 10,
                                     140, 150, d.Window(), reinterpret_cast<HMENU>(static_cast<UINT_PTR>(id)),
                                     GetModuleHandleW(nullptr), nullptr);
  // The dialog's font is set by hand, as a window made with CreateWindowExW starts without one.
  // The test later expects the themed combo to answer this same font.
  SendMessageW(combo, WM_SETFONT, SendMessageW(d.Window(), WM_GETFONT, 0, 0), FALSE);
  const wchar_t* items[] = {L"Red", L"Green", L"Blue"};
  for (int i = 0; i < 3; ++i) {
    SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(items[i]));
    // Without CBS_SORT the strings stay in the order added, so index i is the item just added. The
    // data differs per item: Blue at index 2 carries 1002, which shows a shifted or dropped value.
    SendMessageW(combo, CB_SETITEMDATA, static_cast<WPARAM>(i), 1000 + i);
  }
  // Index 1 is neither the first item nor the "no selection" answer of -1, so a selection that was
  // reset cannot pass for one that was kept.
  SendMessageW(combo, CB_SETCURSEL, 1, 0);
  return combo;
}

TEST(ThemedCombo, AComboMadeAgainKeepsItsItemsSelectionPlaceAndTabOrder) {
  struct Case {
    const char* name;
    DWORD kind;
    // Both theming functions have the same signature, so one test body serves both kinds of combo.
    bool (*themer)(LWindow*, UINT);
  } const cases[] = {
      {"drop-down list", CBS_DROPDOWNLIST, &ThemeDropDownListCombo},
      {"drop-down", CBS_DROPDOWN, &ThemeDropDownCombo},
  };
  for (const Case& c : cases) {
    FactoryDialog dialog;
    dialog.init = [&c](FactoryDialog& d) {
      // The children are made in the order 400, 300, 401, which is also their tab order. A combo
      // made again and left at the end would have 401 before it, not 400.
      AddPushButton(&d, L"Before", 400);
      MakePlainCombo(d, 300, c.kind, 20);
      AddPushButton(&d, L"After", 401);
    };
    ASSERT_TRUE(dialog.Create(300, 200));
    const HWND old = dialog.Item(300);
    RECT before;
    GetWindowRect(old, &before);
    // Only the CBS_DROPDOWN kind has an edit field. Its text matches no item, so it can only
    // survive if the text itself is carried over and not just a selection.
    if (c.kind == CBS_DROPDOWN) SetWindowTextW(old, L"typed");
    ASSERT_TRUE(c.themer(&dialog, 300)) << c.name;
    const HWND combo = dialog.Item(300);
    ASSERT_NE(combo, nullptr);
    // The old handle must be dead while the id 300 finds a live window: the combo is replaced, not
    // restyled. Code that kept the handle from before theming has to fetch it again.
    EXPECT_FALSE(IsWindow(old)) << c.name;
    const DWORD style = static_cast<DWORD>(GetWindowLongPtrW(combo, GWL_STYLE));
    EXPECT_TRUE(style & CBS_OWNERDRAWFIXED) << c.name;
    EXPECT_TRUE(style & CBS_HASSTRINGS) << c.name;
    // The two low style bits hold the kind as a number: 2 is CBS_DROPDOWN and 3 is
    // CBS_DROPDOWNLIST. Testing a single bit would not tell them apart.
    EXPECT_EQ(style & 3, c.kind) << c.name;
    RECT after;
    GetWindowRect(combo, &after);
    EXPECT_EQ(after.left, before.left) << c.name;
    EXPECT_EQ(after.top, before.top) << c.name;
    EXPECT_EQ(after.right, before.right) << c.name;
    // This must hold before going on, since the next reads ask for index 2. CB_GETLBTEXT takes no
    // buffer size, so the 16 characters suffice only because the items are known to be short.
    ASSERT_EQ(SendMessageW(combo, CB_GETCOUNT, 0, 0), 3) << c.name << ": the items came along";
    wchar_t text[16] = {};
    SendMessageW(combo, CB_GETLBTEXT, 2, reinterpret_cast<LPARAM>(text));
    EXPECT_STREQ(text, L"Blue") << c.name;
    EXPECT_EQ(SendMessageW(combo, CB_GETITEMDATA, 2, 0), 1002) << c.name;
    if (c.kind == CBS_DROPDOWN) {
      GetWindowTextW(combo, text, 16);
      EXPECT_STREQ(text, L"typed") << c.name;
    } else {
      EXPECT_EQ(SendMessageW(combo, CB_GETCURSEL, 0, 0), 1) << c.name;
    }
    EXPECT_EQ(GetWindow(combo, GW_HWNDPREV), dialog.Item(400)) << c.name << ": same place in the tab order";
    EXPECT_EQ(SendMessageW(combo, WM_GETFONT, 0, 0), SendMessageW(dialog.Window(), WM_GETFONT, 0, 0)) << c.name;
    LThemedCombo* state = ThemedComboOf(combo);
    ASSERT_NE(state, nullptr) << c.name;
    EXPECT_EQ(state->editVariant, c.kind == CBS_DROPDOWN);
    EXPECT_NE(state->list, nullptr);
    EXPECT_NE(GetPropW(state->list, L_SCROLL_BAR_POINTER_PROPERTY), nullptr) << c.name << ": the list's drawn bar";
    // Theming a themed combo reports success and keeps the same window, so calling it twice does
    // not lose the handle or the state.
    EXPECT_TRUE(c.themer(&dialog, 300)) << "again: nothing changes";
    EXPECT_EQ(dialog.Item(300), combo);
  }
}

TEST(ThemedCombo, TheFieldBrushLivesWhileAnyComboUsesIt) {
  // Combos outside this test may already hold the brush, so all later counts are relative to this
  // one.
  const int before = ComboFieldBrushUsers();
  FactoryDialog dialog;
  dialog.init = [](FactoryDialog& d) {
    // This combo needs no theming call: the factory's own combo already counts as a user of the
    // brush. With the plain one themed below, the count rises by two.
    AddComboBox(&d, 300);
    MakePlainCombo(d, 301, CBS_DROPDOWN, 160);
    ThemeDropDownCombo(&d, 301);
  };
  ASSERT_TRUE(dialog.Create(320, 200));
  EXPECT_EQ(ComboFieldBrushUsers(), before + 2);
  // The drop-down goes first; the drop-down list still answers a live brush.
  DestroyWindow(dialog.Item(301));
  EXPECT_EQ(ComboFieldBrushUsers(), before + 1);
  const HWND combo = dialog.Item(300);
  const LThemedCombo* state = ThemedComboOf(combo);
  ASSERT_NE(state, nullptr);
  const HDC dc = GetDC(combo);
  // The message is sent as the list would send it to its combo when about to paint. The combo
  // answers with the brush and sets the text colour on the DC passed in, which is why the DC is
  // asked afterwards.
  const HBRUSH brush = reinterpret_cast<HBRUSH>(
      SendMessageW(combo, WM_CTLCOLORLISTBOX, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(state->list)));
  // GetObjectType answers 0 for a deleted handle, so this tells a live brush from a stale one that
  // merely is not null.
  EXPECT_EQ(GetObjectType(brush), static_cast<DWORD>(OBJ_BRUSH));
  LOGBRUSH described = {};
  GetObjectW(brush, sizeof described, &described);
  EXPECT_EQ(described.lbColor, L_DARK_FIELD);
  EXPECT_EQ(GetTextColor(dc), L_DARK_TEXT);
  ReleaseDC(combo, dc);
  DestroyWindow(combo);
  EXPECT_EQ(ComboFieldBrushUsers(), before);
  // The brush can only be gone if this test's two combos were its only users. With an earlier user
  // it has to stay alive, so nothing is checked.
  if (before == 0) {
    EXPECT_EQ(ComboFieldBrush(), nullptr) << "freed with the last";
  }
}

// A dialog with one factory combo, numbered items and the first item selected. Create must succeed
// before the combo handle or List is used.
struct ComboDialog {
  FactoryDialog dialog;
  HWND combo = nullptr;
  bool Create(int items) {
    // The count is captured by value, so the stored callback does not depend on Create's parameter
    // after Create has returned.
    dialog.init = [items](FactoryDialog& d) {
      AddComboBox(&d, 300);
      SetWindowPos(d.Item(300), nullptr, 20, 20, 160, 200, SWP_NOZORDER);
      for (int i = 0; i < items; ++i) {
        wchar_t text[16];
        swprintf(text, 16, L"Item %d", i);
        SendMessageW(d.Item(300), CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
      }
      SendMessageW(d.Item(300), CB_SETCURSEL, 0, 0);
    };
    if (!dialog.Create(240, 260, false, 80, 80)) return false;
    combo = dialog.Item(300);
    return combo != nullptr;
  }
  // The state is looked up on each call instead of being cached. A combo without themed state
  // gives null, so callers check the list before they use it.
  HWND List() const { return ThemedComboOf(combo) ? ThemedComboOf(combo)->list : nullptr; }
};

TEST(ThemedCombo, TheClosedFieldOnTheScreenEnabledAndDisabled) {
  ComboDialog f;
  ASSERT_TRUE(f.Create(3));
  ktest::ShowAndSettle(f.dialog.Window());
  RECT client;
  GetClientRect(f.combo, &client);
  const int w = client.right, h = client.bottom;
  // The button is as wide as a scroll bar and ends one pixel before the right edge. With a width
  // of 160 and a bar of 17 it starts at 160 - 1 - 17 = 142, so the field is sampled at 139 and the
  // gradient at 144.
  const int buttonLeft = w - 1 - GetSystemMetrics(SM_CXVSCROLL);
  EXPECT_TRUE(ktest::WaitForWindowPixel(f.combo, {buttonLeft - 3, h - 4}, L_DARK_FIELD, 0)) << "field";
  EXPECT_EQ(ktest::ScreenPixelOfWindow(f.combo, {0, h / 2}), RGB(0, 0, 0)) << "outline";
  EXPECT_EQ(ktest::ScreenPixelOfWindow(f.combo, {w - 1, h / 2}), L_DARK_LIGHT_LINE) << "light edge";
  EXPECT_EQ(ktest::ScreenPixelOfWindow(f.combo, {buttonLeft, h / 2}), L_DARK_LINE) << "drop button outline";
  // Two pixels below the top the gradient has already moved a little from its first colour, so a
  // difference of 6 is accepted here and at the bottom. The flat colours above are compared
  // exactly.
  EXPECT_TRUE(ktest::ColourNear(ktest::ScreenPixelOfWindow(f.combo, {buttonLeft + 2, 2}), L_DARK_HOT_FRAME, 6))
      << "gradient top";
  EXPECT_TRUE(ktest::ColourNear(ktest::ScreenPixelOfWindow(f.combo, {buttonLeft + 2, h - 3}), L_DARK_TRACK, 6))
      << "gradient bottom";
  EnableWindow(f.combo, FALSE);
  // The veil over the disabled field colour leaves it as it was.
  EXPECT_TRUE(ktest::WaitForWindowPixel(f.combo, {buttonLeft - 3, h - 4}, L_DARK_BACKGROUND, 1)) << "disabled";
}

TEST(ThemedCombo, SelectingTheSelectedItemAgainRepaintsNothing) {
  ComboDialog f;
  ASSERT_TRUE(f.Create(3));
  ShowWindow(f.dialog.Window(), SW_SHOWNOACTIVATE);
  UpdateWindow(f.dialog.Window());
  // The first paint is finished and the update region emptied, so a region found after the next
  // message can only come from that message.
  ValidateRect(f.combo, nullptr);
  EXPECT_EQ(SendMessageW(f.combo, CB_SETCURSEL, 0, 0), 0) << "the index, as the combo's own answer";
  RECT update;
  EXPECT_FALSE(GetUpdateRect(f.combo, &update, FALSE));
  // A different index must still reach the combo; otherwise a handler that swallowed every
  // CB_SETCURSEL would pass the check above.
  EXPECT_EQ(SendMessageW(f.combo, CB_SETCURSEL, 2, 0), 2);
  EXPECT_EQ(SendMessageW(f.combo, CB_GETCURSEL, 0, 0), 2);
}

TEST(ThemedCombo, TheOpenListDrawsItemsSeparatorsAndItsOwnBar) {
  ComboDialog f;
  ASSERT_TRUE(f.Create(40));
  ComboAddSeparator(&f.dialog, 300, 0);
  ktest::BringToFront(f.dialog.Window());
  SendMessageW(f.combo, CB_SHOWDROPDOWN, TRUE, 0);
  ktest::PumpFor(DWORD(200));
  const HWND list = f.List();
  ASSERT_NE(list, nullptr);
  ASSERT_TRUE(IsWindowVisible(list));
  auto* bar = static_cast<LListBoxScrollBar*>(GetPropW(list, L_SCROLL_BAR_POINTER_PROPERTY));
  ASSERT_NE(bar, nullptr);
  ASSERT_TRUE(bar->Needed()) << "40 items do not fit";
  EXPECT_FALSE(GetWindowLongPtrW(list, GWL_STYLE) & WS_VSCROLL) << "the system bar is hidden";
  // RDW_FRAME is needed because the drawn bar lies outside the client area; a plain invalidate
  // would repaint only the items.
  RedrawWindow(list, nullptr, nullptr, RDW_INVALIDATE | RDW_FRAME | RDW_ERASE | RDW_UPDATENOW);
  ktest::PumpFor(DWORD(100));

  // Items: the selected one (item 0) on 0x404040, the others on the field;
  // a separator line under item 0.
  RECT item0, item1;
  SendMessageW(list, LB_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&item0));
  SendMessageW(list, LB_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&item1));
  // The highlight is put on item 0 just before the redraw, because the samples below expect item 0
  // selected and item 1 not.
  SendMessageW(list, LB_SETCURSEL, 0, 0);
  RedrawWindow(list, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
  ktest::PumpFor(DWORD(100));
  // Item rectangles are in client coordinates, while the bar's geometry counts from the window's
  // corner. That is why items and bar are sampled through two different helpers.
  const auto listPixel = [list](int x, int y) {
    POINT p = {x, y};
    return ktest::ScreenPixelOf(list, p);
  };
  EXPECT_EQ(listPixel(item1.right - 4, item1.top + 1), L_DARK_FIELD) << "item";
  EXPECT_EQ(listPixel(item0.left + 20, item0.bottom - 2), L_DARK_LIGHT_LINE) << "separator";
  EXPECT_EQ(listPixel(item0.right - 4, item0.top + 1), L_DARK_TRACK) << "selected";

  // The bar: track below the thumb, thumb at the top.
  const LListBoxBarGeometry g = bar->Geometry();
  const int x = (g.bar.left + g.bar.right) / 2;
  EXPECT_TRUE(ktest::WaitForWindowPixel(list, {x, g.thumbTop + g.thumbLength / 2}, L_DARK_LIGHT_LINE, 0)) << "thumb";
  EXPECT_EQ(ktest::ScreenPixelOfWindow(list, {x, g.thumbTop + g.thumbLength + 10}), L_DARK_TRACK) << "track";

  // A click on the track below the thumb moves one line, not a page.
  RECT window;
  GetWindowRect(list, &window);
  // Non-client mouse messages carry screen coordinates, so the window's corner is added to the
  // bar's own. Ten pixels past the end of the thumb is on the track.
  const LPARAM below = MAKELPARAM(window.left + x, window.top + g.thumbTop + g.thumbLength + 10);
  EXPECT_EQ(SendMessageW(list, WM_NCLBUTTONDOWN, HTVSCROLL, below), 0);
  EXPECT_EQ(SendMessageW(list, LB_GETTOPINDEX, 0, 0), 1);
  // Dragging the thumb to the bottom shows the last page.
  const LListBoxBarGeometry g2 = bar->Geometry();
  SendMessageW(list, WM_NCLBUTTONDOWN, HTVSCROLL, MAKELPARAM(window.left + x, window.top + g2.thumbTop + 2));
  EXPECT_TRUE(bar->dragging);
  // The pointer goes 50 pixels below the window, beyond the end of the track. The position must
  // stop at the last full page and not run on.
  SendMessageW(list, WM_NCMOUSEMOVE, HTVSCROLL, MAKELPARAM(window.left + x, window.bottom + 50));
  int count = 0, page = 0;
  {
    RECT listClient;
    GetClientRect(list, &listClient);
    count = 40;
    // Only whole rows count as a page. If eight rows fit, the last top index is 40 - 8 = 32, which
    // leaves item 39 on the bottom row.
    page = listClient.bottom / static_cast<int>(SendMessageW(list, LB_GETITEMHEIGHT, 0, 0));
  }
  EXPECT_EQ(SendMessageW(list, LB_GETTOPINDEX, 0, 0), count - page);
  SendMessageW(list, WM_NCLBUTTONUP, HTVSCROLL, MAKELPARAM(window.left + x, window.bottom + 50));
  EXPECT_FALSE(bar->dragging);
  // At the end a wheel notch down does not move the list.
  const LRESULT end = SendMessageW(list, LB_GETTOPINDEX, 0, 0);
  // The wheel distance is in the high word and negative means down. The list is already at its
  // last page, so the top index must stay.
  SendMessageW(list, WM_MOUSEWHEEL, MAKEWPARAM(0, -WHEEL_DELTA), 0);
  EXPECT_EQ(SendMessageW(list, LB_GETTOPINDEX, 0, 0), end);
  SendMessageW(f.combo, CB_SHOWDROPDOWN, FALSE, 0);
}

TEST(ThemedCombo, AnItemLongerThanTheDrawnTextIsCutNotOverrun) {
  // The item query has no buffer size: a 1000-character item drawn through a
  // buffer of 260 would overrun it.
  ComboDialog f;
  ASSERT_TRUE(f.Create(2));
  std::wstring longText(1000, L'W');
  longText += L"END";
  SendMessageW(f.combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(longText.c_str()));
  // Two items exist already, so the long one has index 2. Selecting it makes the closed field draw
  // it, and opening the list below draws it there as well.
  SendMessageW(f.combo, CB_SETCURSEL, 2, 0);
  ktest::BringToFront(f.dialog.Window());
  RedrawWindow(f.combo, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
  SendMessageW(f.combo, CB_SHOWDROPDOWN, TRUE, 0);
  ktest::PumpFor(DWORD(150));
  SendMessageW(f.combo, CB_SHOWDROPDOWN, FALSE, 0);
  ktest::PumpFor(DWORD(50));
  EXPECT_TRUE(IsWindow(f.combo));
  // 1000 letters and the three of END make 1003: only the drawing is cut, and the stored item
  // keeps its full length.
  EXPECT_EQ(SendMessageW(f.combo, CB_GETLBTEXTLEN, 2, 0), 1003) << "the item itself is whole";
  RECT client;
  GetClientRect(f.combo, &client);
  const int buttonLeft = client.right - 1 - GetSystemMetrics(SM_CXVSCROLL);
  EXPECT_TRUE(ktest::WaitForWindowPixel(f.combo, {buttonLeft + 3, client.bottom - 4}, L_DARK_TRACK, 8))
      << "the text stays left of the drop button";
}

TEST(ThemedCombo, AShortListHasNoBar) {
  ComboDialog f;
  ASSERT_TRUE(f.Create(3));
  ktest::BringToFront(f.dialog.Window());
  SendMessageW(f.combo, CB_SHOWDROPDOWN, TRUE, 0);
  ktest::PumpFor(DWORD(150));
  // The bar object is attached even to a list that fits. Needed() decides whether it is shown, so
  // the presence of the property says nothing about that.
  auto* bar = static_cast<LListBoxScrollBar*>(GetPropW(f.List(), L_SCROLL_BAR_POINTER_PROPERTY));
  ASSERT_NE(bar, nullptr);
  EXPECT_FALSE(bar->Needed());
  RECT client, window;
  GetClientRect(f.List(), &client);
  GetWindowRect(f.List(), &window);
  // If room were kept for a bar, the client width would be at most the window width less a bar. At
  // a width of 160 and a bar of 17 it has to be more than 143.
  EXPECT_GT(client.right, window.right - window.left - GetSystemMetrics(SM_CXVSCROLL)) << "no room taken";
  SendMessageW(f.combo, CB_SHOWDROPDOWN, FALSE, 0);
}

}  // namespace
