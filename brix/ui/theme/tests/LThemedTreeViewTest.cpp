/*
 * Checks the themed tree view: its scroll and glyph arithmetic, the shared expand glyphs, the
 * companion scroll bar, the item colours and the mouse wheel. BuildTrees puts two trees, 600 and
 * 601, in a dialog; tree 600 has its companion bar under 10600. Insert fills a tree, while
 * TextRect and GlyphBeside find where a glyph must lie and which one is drawn. Glyphs and frame
 * are read from the screen, so the dialog has to be shown and its messages pumped first.
 */
#include <windows.h>

#include <commctrl.h>
#include <gtest/gtest.h>

#include <cstring>

#include "../../controls/tests/KFactoryDialog.h"
#include "KThemedFixture.h"
#include "gen/LSystemInfo.h"
#include "ui/controls/LControlFactories.h"
#include "ui/theme/LDarkPalette.h"
#include "ui/theme/LThemedListView.h"

namespace {

using ktest::FactoryDialog;

TEST(ThemedTreeGeometry, PositionsGlyphsAndTheirResources) {
  struct Case {
    const char* name;
    int code, position, page, thumb, minimum, maximum, expected;
  } const cases[] = {
      {"line down", SB_LINEDOWN, 3, 10, 0, 0, 40, 4},
      {"line up at the top", SB_LINEUP, 0, 10, 0, 0, 40, 0},
      {"page down", SB_PAGEDOWN, 3, 10, 0, 0, 40, 13},
      {"page down past the last page", SB_PAGEDOWN, 28, 10, 0, 0, 40, 31},
      {"page up", SB_PAGEUP, 5, 10, 0, 0, 40, 0},
      {"thumb", SB_THUMBTRACK, 5, 10, 17, 0, 40, 17},
      {"thumb past the range", SB_THUMBPOSITION, 5, 10, 90, 0, 40, 31},
      {"other codes keep it", SB_ENDSCROLL, 5, 10, 17, 0, 40, 5},
      {"no page", SB_LINEDOWN, 40, 0, 0, 0, 40, 40},
  };
  // The last position is the maximum less the page plus one: 40 - 10 + 1 = 31. Page down from 28
  // would reach 38 and a thumb at 90 lies beyond, so both stop at 31. With a page of 0 the limit
  // is the maximum itself, 40 and not 41.
  for (const Case& c : cases)
    EXPECT_EQ(TreeScrollPosition(c.code, c.position, c.page, c.thumb, c.minimum, c.maximum), c.expected) << c.name;
  // With item images the button lies two indents left of the text, without
  // them one: a glyph placed two indents back would land outside the tree.
  EXPECT_EQ(TreeGlyphX(60, 19, true, true), 60 - 38 + 1 - 2);
  // The arguments are the text's left edge, the indent, whether this is Windows 10 or later, and
  // whether items have images. The Windows 10 flag moves the glyph 2 pixels left, so 60 and 19
  // give 23 here and 21 with the flag.
  EXPECT_EQ(TreeGlyphX(60, 19, false, true), 60 - 38 + 1);
  EXPECT_EQ(TreeGlyphX(19, 19, false, false), 19 - 19 + 1);
  EXPECT_EQ(TreeGlyphX(19, 19, true, false), 19 - 19 + 1 - 2);
  EXPECT_EQ(TreeCollapsedGlyphId(true), 314);
  EXPECT_EQ(TreeExpandedGlyphId(true), 311);
  EXPECT_EQ(TreeCollapsedGlyphId(false), 317);
  EXPECT_EQ(TreeExpandedGlyphId(false), 318);
}

HTREEITEM Insert(HWND tree, HTREEITEM parent, const wchar_t* text) {
  TVINSERTSTRUCTW insert = {};
  insert.hParent = parent;
  // Appends, so siblings keep the order of the calls.
  insert.hInsertAfter = TVI_LAST;
  insert.item.mask = TVIF_TEXT;
  // The structure's text pointer is not const, although an insert only reads from it.
  insert.item.pszText = const_cast<wchar_t*>(text);
  return reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&insert)));
}

// Two trees, so that one can be destroyed while the other still needs the glyphs they share. At x
// = 10 and x = 200, each 180 wide, they do not overlap.
void BuildTrees(FactoryDialog& d) {
  for (UINT id : {600u, 601u}) {
    const HWND tree = AddTreeView(WS_CHILD | WS_VISIBLE | WS_TABSTOP | TVS_HASBUTTONS | TVS_HASLINES | TVS_LINESATROOT |
                                      TVS_SHOWSELALWAYS,
                                  &d, id);
    SetWindowPos(tree, nullptr, id == 600 ? 10 : 200, 10, 180, 160, SWP_NOZORDER);
  }
}

RECT TextRect(HWND tree, HTREEITEM item) {
  RECT text = {};
  // The message expects the item handle in the first bytes of the rectangle it later fills.
  // Copying the bytes avoids writing a handle through a RECT pointer. The item must not be hidden
  // under a collapsed parent, or there is no rectangle to return.
  std::memcpy(&text, &item, sizeof item);
  SendMessageW(tree, TVM_GETITEMRECT, TRUE, reinterpret_cast<LPARAM>(&text));
  return text;
}

// Reads the state kept as a window property on the bar, not the bar's visibility. A missing
// property reads as null and so counts as not shown.
bool TreeCompanionShown(HWND bar) { return GetPropW(bar, L"ShowScroll") == reinterpret_cast<HANDLE>(1); }

// The glyph colour (test resources: collapsed magenta, expanded cyan) drawn
// beside an item, or 0 when neither shows.
COLORREF GlyphBeside(HWND tree, HTREEITEM item) {
  const RECT text = TextRect(tree, item);
  const int indent = static_cast<int>(SendMessageW(tree, TVM_GETINDENT, 0, 0));
  // Eight pixels in from the glyph's left edge, to hit its coloured body. The trees here have no
  // item images, hence false.
  const int x = TreeGlyphX(text.left, indent, IsWindows10OrLater(), false) + 8;
  const COLORREF c = ktest::ScreenPixelOf(tree, {x, (text.top + text.bottom) / 2});
  return c == RGB(255, 0, 255) || c == RGB(0, 255, 255) ? c : 0;
}

TEST(ThemedTree, ExpandGlyphsShowOnceANodeWasOpenedAndLiveWithTheirLastTree) {
  // The count is shared by the whole process, so the test compares against its starting value.
  const int before = ThemedTreeGlyphUsers();
  FactoryDialog dialog;
  dialog.init = &BuildTrees;
  ASSERT_TRUE(dialog.Create(400, 180, false, 100, 100));
  EXPECT_EQ(ThemedTreeGlyphUsers(), before + 2);
  const HWND tree = dialog.Item(600);
  EXPECT_EQ(SendMessageW(tree, TVM_GETBKCOLOR, 0, 0), LRESULT(L_DARK_FIELD));
  const HTREEITEM opened = Insert(tree, TVI_ROOT, L"Opened");
  // Without a child the node has no button and nothing to expand.
  Insert(tree, opened, L"Child");
  const HTREEITEM closed = Insert(tree, TVI_ROOT, L"Never opened");
  Insert(tree, closed, L"Child");
  SendMessageW(tree, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(opened));
  const RECT text = TextRect(tree, opened);
  EXPECT_TRUE(ktest::ShowAndWaitForPixel(
      dialog.Window(), tree,
      {TreeGlyphX(text.left, int(SendMessageW(tree, TVM_GETINDENT, 0, 0)), IsWindows10OrLater(), false) + 8,
       (text.top + text.bottom) / 2},
      RGB(0, 255, 255)));
  EXPECT_EQ(GlyphBeside(tree, closed), 0u) << "never expanded: the tree's own button";

  // The node has been open once, so it keeps the themed glyph, now the collapsed one, and does not
  // fall back to the tree's own button as the untouched node does.
  SendMessageW(tree, TVM_EXPAND, TVE_COLLAPSE, reinterpret_cast<LPARAM>(opened));
  UpdateWindow(tree);
  ktest::PumpFor(DWORD(100));
  EXPECT_EQ(GlyphBeside(tree, opened), RGB(255, 0, 255));

  DestroyWindow(dialog.Item(601));
  EXPECT_EQ(ThemedTreeGlyphUsers(), before + 1);
  // Makes the remaining tree draw again now that the other has gone, so the pixel below tests
  // whether the shared glyphs survived.
  InvalidateRect(tree, nullptr, FALSE);
  UpdateWindow(tree);
  ktest::PumpFor(DWORD(100));
  EXPECT_EQ(GlyphBeside(tree, opened), RGB(255, 0, 255)) << "the tree left still has its glyphs";
}

TEST(ThemedTree, ExpandingPastTheHeightShowsTheCompanionAndSelectionStaysDarkWithoutTheFocus) {
  FactoryDialog dialog;
  dialog.init = &BuildTrees;
  ASSERT_TRUE(dialog.Create(400, 180, false, 100, 100));
  const HWND tree = dialog.Item(600);
  const HWND vbar = dialog.Item(10600);
  ASSERT_NE(vbar, nullptr);
  // Shown without activation, because the tree must not gain the focus through it.
  SetWindowPos(dialog.Window(), nullptr, 0, 0, 0, 0,
               SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_SHOWWINDOW | SWP_NOACTIVATE);
  const HTREEITEM root = Insert(tree, TVI_ROOT, L"Root");
  for (int i = 0; i < 30; ++i) Insert(tree, root, L"Leaf");
  // There are 31 items, but 30 are hidden under the collapsed root, so nothing needs scrolling
  // yet.
  EXPECT_FALSE(TreeCompanionShown(vbar));
  SendMessageW(tree, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(root));
  ktest::PumpFor(DWORD(50));
  EXPECT_TRUE(TreeCompanionShown(vbar));
  RECT client = {}, frame = {};
  GetClientRect(tree, &client);
  GetWindowRect(tree, &frame);
  // The client area must have given up room for the bar. With a frame 180 wide and a system bar 17
  // wide, it has to be narrower than 167.
  EXPECT_LT(client.right, frame.right - frame.left - GetSystemMetrics(SM_CXVSCROLL) + 4);
  // The frame: a dark outline, a light line inside it at the left and top.
  const HDC screen = GetDC(nullptr);
  EXPECT_EQ(GetPixel(screen, frame.left, frame.top + 20), RGB(0x20, 0x20, 0x20));
  EXPECT_EQ(GetPixel(screen, frame.left + 1, frame.top + 20), L_DARK_LIGHT_LINE);
  EXPECT_EQ(GetPixel(screen, frame.left + 20, frame.top + 1), L_DARK_LIGHT_LINE);
  ReleaseDC(nullptr, screen);

  // The item colours the custom draw gives, by item state.
  struct Case {
    const char* name;
    UINT state;
    bool enabled;
    COLORREF text, background;
  } const cases[] = {
      {"selected without the focus", CDIS_SELECTED, true, L_DARK_TEXT, L_DARK_BACKGROUND},
      {"selected with the focus", CDIS_SELECTED | CDIS_FOCUS, true, L_DARK_TEXT, 0x123456},
      {"hot", CDIS_HOT, true, L_DARK_TEXT, 0x123456},
      {"hot and selected", CDIS_HOT | CDIS_SELECTED, true, L_DARK_TEXT, L_DARK_BACKGROUND},
      {"plain", 0, true, 0x654321, 0x123456},
      {"selected in a disabled tree", CDIS_SELECTED, false, 0x654321, 0x123456},
  };
  const HTREEITEM first = reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_GETNEXTITEM, TVGN_ROOT, 0));
  for (const Case& c : cases) {
    // Set for each row, as the last one needs a disabled tree and the others an enabled one.
    EnableWindow(tree, c.enabled);
    // A notification built by hand, so item states can be tested without bringing the tree into
    // them.
    NMTVCUSTOMDRAW draw = {};
    draw.nmcd.hdr = {tree, 600, UINT(NM_CUSTOMDRAW)};
    draw.nmcd.dwDrawStage = CDDS_ITEMPREPAINT;
    draw.nmcd.uItemState = c.state;
    draw.nmcd.dwItemSpec = reinterpret_cast<DWORD_PTR>(first);
    // Two marker colours that differ from the palette's. Where a row still expects them, the
    // handler must leave the tree's own colour: a hot item gets the dark text but keeps its
    // background, and a disabled tree keeps both.
    draw.clrText = 0x654321;
    draw.clrTextBk = 0x123456;
    // The dialog hands its window the result the hook left.
    EXPECT_EQ(SendMessageW(dialog.Window(), WM_NOTIFY, 600, reinterpret_cast<LPARAM>(&draw)),
              LRESULT(CDRF_NOTIFYPOSTPAINT))
        << c.name;
    EXPECT_EQ(draw.clrText, c.text) << c.name;
    EXPECT_EQ(draw.clrTextBk, c.background) << c.name;
  }
}

TEST(ThemedTree, AWheelNotchWithPageScrollingMovesOneScreenAndReturns) {
  // The value to put back if the setting cannot be read.
  UINT saved = 3;
  SystemParametersInfoW(SPI_GETWHEELSCROLLLINES, 0, &saved, 0);
  // Changes the setting for the whole session, not just for this process. The final 0 keeps it out
  // of the user profile.
  SystemParametersInfoW(SPI_SETWHEELSCROLLLINES, WHEEL_PAGESCROLL, nullptr, 0);
  FactoryDialog dialog;
  dialog.init = &BuildTrees;
  ASSERT_TRUE(dialog.Create(400, 180, false, 100, 100));
  const HWND tree = dialog.Item(600);
  SetWindowPos(dialog.Window(), nullptr, 0, 0, 0, 0,
               SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_SHOWWINDOW | SWP_NOACTIVATE);
  const HTREEITEM root = Insert(tree, TVI_ROOT, L"Root");
  // Far more leaves than fit, so one full screen of scrolling cannot be cut short by the end of
  // the list.
  for (int i = 0; i < 200; ++i) Insert(tree, root, L"Leaf");
  SendMessageW(tree, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(root));
  const int visible = static_cast<int>(SendMessageW(tree, TVM_GETVISIBLECOUNT, 0, 0));
  // A screen of line steps, not one per line of the setting's huge count.
  ktest::SentMessageCounter steps(tree, WM_VSCROLL);
  // The wheel distance is the signed high word: -120 travels as 0xFF88 and scrolls down.
  SendMessageW(tree, WM_MOUSEWHEEL, MAKEWPARAM(0, WORD(-WHEEL_DELTA)), 0);
  // Put back before the assertions that follow, since a failing ASSERT leaves the test at once.
  SystemParametersInfoW(SPI_SETWHEELSCROLLLINES, saved, nullptr, 0);
  // Without this, a counter that never started could satisfy the upper limit below without having
  // seen anything.
  ASSERT_TRUE(steps.Active());
  EXPECT_LE(steps.Count(), visible);
  // The tree started at the top, so its position equals the lines moved: exactly the number of
  // items that fit.
  EXPECT_EQ(GetScrollPos(tree, SB_VERT), visible) << "one screen";
  // The companion followed.
  EXPECT_EQ(GetScrollPos(dialog.Item(10600), SB_CTL), visible);
}

}  // namespace
