/*
 * Tests the dark report and icon list views. Tables check the functions that place the companion
 * scroll bars and turn scroll codes into distances; the other tests run real lists in a dialog.
 * Report lists are themed by an explicit call, while the icon list comes themed from the factory.
 * The companions are children of the dialog, found by the list's id plus 10000 or 20000. Adding
 * rows or turning the wheel updates them, and their own scroll messages go to the dialog, which
 * scrolls the list.
 */
#include <windows.h>

#include <commctrl.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "../../controls/tests/KFactoryDialog.h"
#include "ui/controls/LControlFactories.h"
#include "ui/theme/LDarkPalette.h"
#include "ui/theme/LThemedListView.h"

namespace {

using ktest::FactoryDialog;

bool SameListRect(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

TEST(ThemedListGeometry, CompanionsSitInsideTheEdgesAndLeaveTheCornerToTheOther) {
  // The control is 200 by 100 and the bars are 17 thick. Inside a 2 pixel edge the vertical bar
  // ends at 210 - 2 = 208 and starts at 191. Its bottom is 120 - 2 = 118, or 101 when a horizontal
  // bar takes another 17. With both bars present neither covers the corner.
  const RECT control = {10, 20, 210, 120};
  struct Case {
    const char* name;
    bool vertical;
    int border;
    bool otherNeeded;
    RECT expected;
  } const cases[] = {
      {"vertical, no edge", true, 0, false, {193, 20, 210, 120}},
      {"vertical inside a client edge", true, 2, false, {191, 22, 208, 118}},
      {"vertical above a horizontal one", true, 2, true, {191, 22, 208, 101}},
      {"horizontal, no edge", false, 0, false, {10, 103, 210, 120}},
      {"horizontal inside edge and border", false, 3, false, {13, 100, 207, 117}},
      {"horizontal beside a vertical one", false, 2, true, {12, 101, 191, 118}},
  };
  for (const Case& c : cases)
    EXPECT_TRUE(SameListRect(CompanionRect(control, c.vertical, c.border, c.otherNeeded, 17, 17), c.expected)) << c.name;
  // A client edge counts 2 and a border 1. The report list counts the border only together with
  // the client edge, while the icon list counts it alone too, so the two functions cannot be
  // exchanged.
  EXPECT_EQ(ReportListCompanionBorder(false, true), 0);
  EXPECT_EQ(ReportListCompanionBorder(true, false), 2);
  EXPECT_EQ(ReportListCompanionBorder(true, true), 3);
  EXPECT_EQ(IconListCompanionBorder(false, true), 1);
  EXPECT_EQ(IconListCompanionBorder(true, true), 3);
}

TEST(ThemedListGeometry, ScrollStepsOfTheCompanions) {
  struct Case {
    const char* name;
    bool vertical;
    // Vertical distances are rows turned into pixels: a page is 7 * 18 = 126, and a thumb moved
    // from row 7 to 4 gives -3 * 18 = -54. Horizontal thumb positions are already pixels, so 120 -
    // 40 = 80. A horizontal line is 8 pixels, and a page is 300 such steps, 2400. Codes that ask
    // for no movement give 0.
    int code, itemHeight, page, thumb, current, expected;
  } const report[] = {
      {"line down, rows of 18", true, SB_LINEDOWN, 18, 7, 0, 0, 18},
      {"line up", true, SB_LINEUP, 18, 7, 0, 0, -18},
      {"page down", true, SB_PAGEDOWN, 18, 7, 0, 0, 126},
      {"thumb three rows back", true, SB_THUMBTRACK, 18, 7, 4, 7, -54},
      {"thumb position", true, SB_THUMBPOSITION, 18, 7, 9, 2, 126},
      {"end of scroll", true, SB_ENDSCROLL, 18, 7, 9, 2, 0},
      {"horizontal line right", false, SB_LINERIGHT, 18, 300, 0, 0, 8},
      {"horizontal page left", false, SB_PAGELEFT, 18, 300, 0, 0, -2400},
      {"horizontal thumb", false, SB_THUMBTRACK, 18, 300, 120, 40, 80},
  };
  for (const Case& c : report)
    EXPECT_EQ(ReportListScrollDelta(c.vertical, c.code, c.itemHeight, c.page, c.thumb, c.current), c.expected)
        << c.name;
  struct IconCase {
    // An icon view scrolls in pixels. A line is half the icon spacing, 75 / 2 = 37 in whole
    // numbers, a page is the page size itself, and the thumb gives the plain difference, 50 - 150
    // = -100. SB_TOP gives 0.
    int code, spacing, page, thumb, current, expected;
  } const icon[] = {
      {SB_LINEDOWN, 75, 200, 0, 0, 37}, {SB_LINEUP, 75, 200, 0, 0, -37},         {SB_PAGEDOWN, 75, 200, 0, 0, 200},
      {SB_PAGEUP, 75, 200, 0, 0, -200}, {SB_THUMBTRACK, 75, 200, 50, 150, -100}, {SB_TOP, 75, 200, 0, 0, 0},
  };
  for (const IconCase& c : icon)
    EXPECT_EQ(IconListScrollDelta(c.code, c.spacing, c.page, c.thumb, c.current), c.expected) << c.code;
}

void AddColumns(HWND list) {
  LVCOLUMNW column = {};
  column.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_FMT;
  // Both columns use this width. Together they take 240 pixels of a list 300 wide, so no
  // horizontal bar is needed until a test widens them.
  column.cx = 120;
  column.pszText = const_cast<wchar_t*>(L"Name");
  SendMessageW(list, LVM_INSERTCOLUMNW, 0, reinterpret_cast<LPARAM>(&column));
  column.fmt = LVCFMT_RIGHT;
  column.pszText = const_cast<wchar_t*>(L"Size");
  SendMessageW(list, LVM_INSERTCOLUMNW, 1, reinterpret_cast<LPARAM>(&column));
}

void AddRows(HWND list, int count) {
  for (int i = 0; i < count; ++i) {
    LVITEMW item = {};
    item.mask = LVIF_TEXT;
    // The index starts at 0 on every call, so a second call inserts its rows before the existing
    // ones. The rows are all alike and the tests depend only on how many there are.
    item.iItem = i;
    item.pszText = const_cast<wchar_t*>(L"Row text");
    SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
  }
}

// Two report lists, 400 and 401, both made by the factory; the test themes
// them.
void BuildLists(FactoryDialog& d) {
  for (UINT id : {400u, 401u}) {
    const HWND list = AddReportListView(&d, id);
    // The lists stand one above the other without overlapping, so the pixels of one are not
    // covered by the other.
    SetWindowPos(list, nullptr, 10, id == 400 ? 10 : 180, 300, 150, SWP_NOZORDER);
    AddColumns(list);
  }
}

// Reads the state theming keeps on the bar, not the window's visibility, so it can be asked before
// the dialog is shown. A bar without the property counts as hidden.
bool ListCompanionShown(HWND bar) { return GetPropW(bar, L"ShowScroll") == reinterpret_cast<HANDLE>(1); }

TEST(ThemedReportList, TheVerticalCompanionComesWithRowsThatDoNotFit) {
  FactoryDialog dialog;
  dialog.init = &BuildLists;
  ASSERT_TRUE(dialog.Create(330, 340, false, 100, 100));
  ASSERT_TRUE(ThemeReportListView(&dialog, 400));
  // A second call is refused and answers false, unlike theming a combo, where a repeated call
  // reports success.
  EXPECT_FALSE(ThemeReportListView(&dialog, 400)) << "themed once";
  const HWND list = dialog.Item(400);
  const HWND vbar = dialog.Item(10400), hbar = dialog.Item(20400);
  ASSERT_NE(vbar, nullptr);
  ASSERT_NE(hbar, nullptr);
  EXPECT_EQ(GetPropW(list, L"VScrollBar"), vbar);
  EXPECT_EQ(GetPropW(list, L"HScrollBar"), hbar);
  EXPECT_EQ(SendMessageW(list, LVM_GETBKCOLOR, 0, 0), LRESULT(L_DARK_FIELD));
  EXPECT_EQ(SendMessageW(list, LVM_GETTEXTCOLOR, 0, 0), LRESULT(L_DARK_TEXT));
  SetWindowPos(dialog.Window(), nullptr, 0, 0, 0, 0,
               SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_SHOWWINDOW | SWP_NOACTIVATE);

  AddRows(list, 3);
  ktest::PumpFor(DWORD(50));
  RECT client = {};
  GetClientRect(list, &client);
  EXPECT_FALSE(ListCompanionShown(vbar));
  // The client edge takes 2 pixels on each side, 300 - 4 = 296. A hidden companion must take no
  // room from the rows.
  EXPECT_EQ(client.right, 300 - 4) << "the full width inside the client edge";

  AddRows(list, 40);
  ktest::PumpFor(DWORD(50));
  GetClientRect(list, &client);
  EXPECT_TRUE(ListCompanionShown(vbar));
  // Once the bar is shown the client area shrinks by its width, so the rows are not drawn beneath
  // it. With a bar of 17 that leaves 279.
  EXPECT_EQ(client.right, 300 - 4 - GetSystemMetrics(SM_CXVSCROLL));
  RECT bar = {};
  GetWindowRect(vbar, &bar);
  RECT frame = {};
  GetWindowRect(list, &frame);
  EXPECT_EQ(bar.right, frame.right - 2);
  SCROLLINFO info = {sizeof info, SIF_ALL, 0, 0, 0, 0, 0};
  GetScrollInfo(vbar, SB_CTL, &info);
  // 3 and 40 rows make 43, and the range ends at the last row's index, 42.
  EXPECT_EQ(info.nMax, 42);
  EXPECT_EQ(int(info.nPage), int(SendMessageW(list, LVM_GETCOUNTPERPAGE, 0, 0)));

  // The dark frame in place of the client edge: a dark outline, a light one
  // inside it.
  const HDC screen = GetDC(nullptr);
  // The frame lies outside the client area, so it is read from the screen's DC at screen
  // coordinates.
  EXPECT_EQ(GetPixel(screen, frame.left, frame.top + 20), RGB(0x20, 0x20, 0x20));
  EXPECT_EQ(GetPixel(screen, frame.left + 1, frame.top + 20), L_DARK_LIGHT_LINE);
  ReleaseDC(nullptr, screen);

  // Line down on the companion scrolls the list by a row.
  SendMessageW(dialog.Window(), WM_VSCROLL, SB_LINEDOWN, reinterpret_cast<LPARAM>(vbar));
  EXPECT_EQ(SendMessageW(list, LVM_GETTOPINDEX, 0, 0), 1);
  GetScrollInfo(vbar, SB_CTL, &info);
  EXPECT_EQ(info.nPos, 1);

  // WM_SETREDRAW false freezes the companion; true brings it up to date.
  SendMessageW(list, WM_SETREDRAW, FALSE, 0);
  AddRows(list, 10);
  GetScrollInfo(vbar, SB_CTL, &info);
  // The list holds 53 rows by now, but the bar keeps its old range while redrawing is off. Turning
  // it on again has to catch up in one step, to 52.
  EXPECT_EQ(info.nMax, 42);
  SendMessageW(list, WM_SETREDRAW, TRUE, 0);
  GetScrollInfo(vbar, SB_CTL, &info);
  EXPECT_EQ(info.nMax, 52);
}

TEST(ThemedReportList, OnlyTheThemedListChangesAndTheSortGlyphsLiveWithTheirLastUser) {
  const int before = ThemedSortGlyphUsers();
  FactoryDialog dialog;
  dialog.init = &BuildLists;
  ASSERT_TRUE(dialog.Create(330, 340, false, 100, 100));
  const HWND plain = dialog.Item(401);
  // All list views of the process share the class brush. Comparing it before and after shows that
  // theming one list did not recolour the others through their class.
  const ULONG_PTR classBrush = GetClassLongPtrW(plain, GCLP_HBRBACKGROUND);
  const LRESULT plainBackground = SendMessageW(plain, LVM_GETBKCOLOR, 0, 0);
  ASSERT_TRUE(ThemeReportListView(&dialog, 400));
  EXPECT_EQ(GetClassLongPtrW(plain, GCLP_HBRBACKGROUND), classBrush) << "the class stays as it was";
  EXPECT_EQ(SendMessageW(plain, LVM_GETBKCOLOR, 0, 0), plainBackground);
  EXPECT_EQ(ThemedSortGlyphUsers(), before + 1);
  ASSERT_NE(ThemedSortGlyph(true), nullptr);

  ASSERT_TRUE(ThemeReportListView(&dialog, 401));
  EXPECT_EQ(ThemedSortGlyphUsers(), before + 2);
  // The handle is kept to show that the glyph survives the first list unchanged, instead of being
  // freed and loaded again.
  const HICON up = ThemedSortGlyph(true);
  DestroyWindow(dialog.Item(400));
  EXPECT_EQ(ThemedSortGlyphUsers(), before + 1);
  EXPECT_EQ(ThemedSortGlyph(true), up) << "the other list still draws with it";
  ICONINFO info = {};
  ASSERT_TRUE(GetIconInfo(up, &info)) << "and it is still a live icon";
  // GetIconInfo hands out copies of both bitmaps, which the caller has to delete. The icon itself
  // belongs to the theme and is left alone.
  DeleteObject(info.hbmColor);
  DeleteObject(info.hbmMask);

  // The list left draws the up glyph (red in the test resources) at the top
  // of a column that shows HDF_SORTUP.
  const HWND list = dialog.Item(401);
  const HWND header = reinterpret_cast<HWND>(SendMessageW(list, LVM_GETHEADER, 0, 0));
  HDITEMW item = {};
  item.mask = HDI_FORMAT;
  // Writing the format replaces all its flags, so HDF_STRING is given again to keep the column's
  // text next to the sort arrow.
  item.fmt = HDF_STRING | HDF_SORTUP;
  SendMessageW(header, HDM_SETITEMW, 0, reinterpret_cast<LPARAM>(&item));
  RECT column = {};
  SendMessageW(header, HDM_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&column));
  EXPECT_TRUE(ktest::ShowAndWaitForPixel(dialog.Window(), header, {(column.left + column.right) / 2, column.top + 3},
                                         RGB(255, 0, 0)));
  // The header items are dark; so is the area right of the last column.
  const COLORREF face = ktest::ScreenPixelOf(header, {column.left + 6, column.bottom - 3});
  EXPECT_LE(GetRValue(face), 0x5C);
  EXPECT_GE(GetRValue(face), 0x40);
  RECT headerClient = {};
  GetClientRect(header, &headerClient);
  // The columns end at 240 and the header is wider, so three pixels from its right edge no item is
  // drawn, only the header's own background.
  const COLORREF rest = ktest::ScreenPixelOf(header, {headerClient.right - 3, headerClient.bottom / 2});
  EXPECT_LE(GetRValue(rest), 0x5C);
  EXPECT_GE(GetRValue(rest), 0x40);

  DestroyWindow(list);
  EXPECT_EQ(ThemedSortGlyphUsers(), before);
  if (before == 0) {
    EXPECT_EQ(ThemedSortGlyph(true), nullptr);
  }
}

TEST(ThemedReportList, WithBothCompanionsTheCornerIsTheDialogGround) {
  FactoryDialog dialog;
  dialog.init = &BuildLists;
  ASSERT_TRUE(dialog.Create(330, 340, false, 100, 100));
  const HWND list = dialog.Item(400);
  ASSERT_TRUE(ThemeReportListView(&dialog, 400));
  // Two columns of 250 are wider than the list, and 40 rows are taller. Each bar is needed on its
  // own account, so both must appear.
  SendMessageW(list, LVM_SETCOLUMNWIDTH, 0, 250);
  SendMessageW(list, LVM_SETCOLUMNWIDTH, 1, 250);
  AddRows(list, 40);
  const HWND vbar = dialog.Item(10400), hbar = dialog.Item(20400);
  RECT frame = {};
  GetWindowRect(list, &frame);
  const int cx = GetSystemMetrics(SM_CXVSCROLL), cy = GetSystemMetrics(SM_CYHSCROLL);
  // Inside the client edge (2 pixels), the square between the two bars.
  POINT corner = {frame.right - 2 - cx / 2, frame.bottom - 2 - cy / 2};
  // The pixel helper takes client coordinates. The corner lies outside the client area, so the
  // converted point is beyond its right and bottom edges.
  ScreenToClient(list, &corner);
  EXPECT_TRUE(ktest::ShowAndWaitForPixel(dialog.Window(), list, corner, L_DARK_BACKGROUND));
  EXPECT_TRUE(ListCompanionShown(vbar));
  EXPECT_TRUE(ListCompanionShown(hbar));
  RECT v = {}, h = {};
  GetWindowRect(vbar, &v);
  GetWindowRect(hbar, &h);
  EXPECT_EQ(v.bottom, frame.bottom - 2 - cy) << "the vertical bar stops above the corner";
  EXPECT_EQ(h.right, frame.right - 2 - cx) << "the horizontal bar stops left of it";
  // A line right on the horizontal companion scrolls the list by 8 pixels.
  SendMessageW(dialog.Window(), WM_HSCROLL, SB_LINERIGHT, reinterpret_cast<LPARAM>(hbar));
  EXPECT_EQ(GetScrollPos(list, SB_HORZ), 8);
  // The list's own scroll position and the companion's have to agree, although the message was
  // sent to neither of them but to the dialog.
  EXPECT_EQ(GetScrollPos(hbar, SB_CTL), 8);
  // The wheel moves the rows and the vertical companion follows.
  SendMessageW(list, WM_MOUSEWHEEL, MAKEWPARAM(0, WORD(-WHEEL_DELTA)), 0);
  EXPECT_EQ(SendMessageW(list, LVM_GETTOPINDEX, 0, 0), 1);
  EXPECT_EQ(GetScrollPos(vbar, SB_CTL), 1);
}

TEST(ThemedReportList, ADisabledListDrawsItsRowsGrey) {
  FactoryDialog dialog;
  dialog.init = &BuildLists;
  ASSERT_TRUE(dialog.Create(330, 340, false, 100, 100));
  ASSERT_TRUE(ThemeReportListView(&dialog, 400));
  const HWND list = dialog.Item(400);
  AddRows(list, 2);
  EnableWindow(list, FALSE);
  // LVM_GETITEMRECT reads the wanted part from the rectangle's left field before it writes the
  // result there, so the code must be set before each call.
  RECT row = {LVIR_LABEL, 0, 0, 0};
  SendMessageW(list, LVM_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&row));
  // The field colour is waited for at a spot beside the text, so the scan below does not run over
  // a list that is not painted yet.
  ASSERT_TRUE(ktest::ShowAndWaitForPixel(dialog.Window(), list, {row.right - 2, row.top + 1}, L_DARK_FIELD));
  bool grey = false, white = false;
  for (int y = row.top; y < row.bottom; ++y)
    for (int x = row.left; x < row.right; ++x) {
      const COLORREF c = ktest::ScreenPixelOf(list, {x, y});
      // One pixel of the exact grey is enough, since the smoothed edges of letters have mixed
      // colours. White must not occur at all, as it would mean text drawn as if enabled.
      grey = grey || c == L_DARK_ACCENT_GREY;
      white = white || c == L_DARK_TEXT;
    }
  EXPECT_TRUE(grey);
  EXPECT_FALSE(white);
}

void BuildIconList(FactoryDialog& d) {
  const HWND list = AddListView({WS_CHILD | WS_VISIBLE | WS_TABSTOP | LVS_ICON, WS_EX_CLIENTEDGE}, &d, 500);
  SetWindowPos(list, nullptr, 10, 10, 240, 120, SWP_NOZORDER);
}

TEST(ThemedIconList, TheFactoryThemesItAndItsCompanionFollowsTheView) {
  FactoryDialog dialog;
  dialog.init = &BuildIconList;
  ASSERT_TRUE(dialog.Create(260, 140, false, 100, 100));
  const HWND list = dialog.Item(500);
  // The companion is there although the test makes no theming call. An icon list has only this
  // one, kept under the property "ScrollBar".
  const HWND bar = dialog.Item(10500);
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(GetPropW(list, L"ScrollBar"), bar);
  EXPECT_EQ(SendMessageW(list, LVM_GETBKCOLOR, 0, 0), LRESULT(L_DARK_FIELD));
  SetWindowPos(dialog.Window(), nullptr, 0, 0, 0, 0,
               SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_SHOWWINDOW | SWP_NOACTIVATE);
  AddRows(list, 2);
  EXPECT_FALSE(ListCompanionShown(bar));
  AddRows(list, 60);
  ktest::PumpFor(DWORD(50));
  EXPECT_TRUE(ListCompanionShown(bar));
  RECT client = {};
  GetClientRect(list, &client);
  EXPECT_EQ(client.right, 240 - 4 - GetSystemMetrics(SM_CXVSCROLL));
  // The wheel scrolls the view and the companion follows.
  SendMessageW(list, WM_MOUSEWHEEL, MAKEWPARAM(0, WORD(-WHEEL_DELTA)), 0);
  POINT origin = {};
  SendMessageW(list, LVM_GETORIGIN, 0, reinterpret_cast<LPARAM>(&origin));
  EXPECT_NE(origin.y, 0);
  // The origin may have either sign, while a scroll bar position counts up from 0, so the sizes
  // are compared.
  EXPECT_EQ(GetScrollPos(bar, SB_CTL), std::abs(int(origin.y)));
}

TEST(ThemedIconList, HotItemsAreFramedAndTheListDrawsNoSelectionOfItsOwn) {
  FactoryDialog dialog;
  dialog.init = &BuildIconList;
  ASSERT_TRUE(dialog.Create(260, 140, false, 100, 100));
  const HWND list = dialog.Item(500);
  AddRows(list, 2);
  // A memory canvas stands in for the list's paint.
  const HDC screen = GetDC(nullptr);
  const HDC dc = CreateCompatibleDC(screen);
  // A new memory DC holds a monochrome bitmap of one pixel, so a bitmap compatible with the screen
  // is needed to get real colours.
  const HBITMAP canvas = CreateCompatibleBitmap(screen, 120, 120);
  ReleaseDC(nullptr, screen);
  const HGDIOBJ old = SelectObject(dc, canvas);
  struct Case {
    const char* name;
    UINT drawState;
    UINT itemState;
    bool accentuate;
    // 0x010203 is the canvas ground and none of the expected drawn colours. Where a case expects
    // it, the handler must have left the pixel alone.
    COLORREF inside, edge;
  } const cases[] = {
      {"plain", 0, 0, false, 0x010203, 0x010203},
      {"hot", CDIS_HOT, 0, false, L_DARK_BACKGROUND, L_DARK_HOT_FRAME},
      {"focused selection, accent asked", 0, LVIS_SELECTED | LVIS_FOCUSED, true, L_DARK_ACCENT_GREY,
       L_DARK_ACCENT_GREY},
      {"focused selection, no accent", 0, LVIS_SELECTED | LVIS_FOCUSED, false, 0x010203, 0x010203},
      {"selected without the focus", 0, LVIS_SELECTED, true, 0x010203, 0x010203},
  };
  for (const Case& c : cases) {
    const RECT all = {0, 0, 120, 120};
    const HBRUSH ground = CreateSolidBrush(0x010203);
    FillRect(dc, &all, ground);
    DeleteObject(ground);
    // The accent is asked for through this property on the list. It is written in every case, so
    // the value of the case before does not carry over.
    SetPropW(list, L"AccentuateBorder", reinterpret_cast<HANDLE>(c.accentuate ? 1 : 0));
    LVITEMW state = {};
    // Both bits are in the mask, so each case also clears the flags that the previous one set.
    state.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    state.state = c.itemState;
    SendMessageW(list, LVM_SETITEMSTATE, 0, reinterpret_cast<LPARAM>(&state));
    RECT bounds = {LVIR_BOUNDS, 0, 0, 0};
    SendMessageW(list, LVM_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&bounds));
    // The notification is filled in by hand and sent to the dialog as the list would send it,
    // which lets the test choose the hot state without moving the mouse.
    NMLVCUSTOMDRAW draw = {};
    draw.nmcd.hdr = {list, 500, UINT(NM_CUSTOMDRAW)};
    draw.nmcd.dwDrawStage = CDDS_ITEMPREPAINT;
    draw.nmcd.hdc = dc;
    draw.nmcd.rc = bounds;
    draw.nmcd.uItemState = c.drawState;
    draw.dwItemType = LVCDI_ITEM;
    EXPECT_EQ(SendMessageW(dialog.Window(), WM_NOTIFY, 500, reinterpret_cast<LPARAM>(&draw)), 0x10000) << c.name;
    // Three pixels in shows the filling and the leftmost column the frame. Only the hot case has
    // two different colours; the accent fills both.
    EXPECT_EQ(GetPixel(dc, bounds.left + 3, bounds.top + 3), c.inside) << c.name;
    EXPECT_EQ(GetPixel(dc, bounds.left, bounds.top + 3), c.edge) << c.name;
  }
  // The first bitmap goes back into the DC before the canvas is deleted, since a bitmap cannot be
  // deleted while a DC has it selected.
  SelectObject(dc, old);
  DeleteObject(canvas);
  DeleteDC(dc);
}

}  // namespace
