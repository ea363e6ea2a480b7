/*
 * Tests the helpers for list views, tree views, trackbars, scroll bars, tabs, static controls and
 * rich edits against live controls. Each test builds its own dialog, changes a control through a
 * helper and reads the result back, either through the matching getter or with a plain window
 * message that does not depend on the helpers. Several helpers take no control id, so the ids
 * given to the controls here matter. Within a test the steps share the same control, and later
 * expectations count on what earlier ones left behind.
 */
#include "ui/controls/LDialogLists.h"

#include <gtest/gtest.h>

#include <richedit.h>

#include <string>

#include "KControlDialog.h"
#include "gen/LString.h"
#include "ui/controls/LDialogBars.h"
#include "ui/controls/LDialogStatics.h"
#include "ui/draw/LBrush.h"
#include "ui/draw/LGdiDrawContext.h"

namespace {

using ktest::ControlDialog;

// Returns the indices of the selected items in ascending order. It asks the control directly for
// each state, so the selection helpers are not checked against themselves.
std::vector<int> Selected(LWindow* window, int id) {
  std::vector<int> out;
  for (int i = 0; i < ListViewGetItemCount(window, id); ++i)
    if (SendMessageW(GetDlgItem(window->Window(), id), LVM_GETITEMSTATE, WPARAM(i), LVIS_SELECTED)) out.push_back(i);
  return out;
}

TEST(DialogLists, ListViewItemsAndSelection) {
  ControlDialog dialog;
  const HWND list = dialog.Add(WC_LISTVIEWW, L"", 103, LVS_REPORT);
  LVCOLUMNW column = {};
  column.mask = LVCF_WIDTH;
  column.cx = 80;
  SendMessageW(list, LVM_INSERTCOLUMNW, 0, reinterpret_cast<LPARAM>(&column));
  SendMessageW(list, LVM_INSERTCOLUMNW, 1, reinterpret_cast<LPARAM>(&column));
  for (int i = 0; i < 4; ++i)
    EXPECT_EQ(ListViewInsertItem(&dialog, 103, (L"item " + std::to_wstring(i)).c_str(), -1, 100 + i), i);
  // The column comes first and the item near the end, while ListViewGetSubItemText below takes
  // them the other way round. The list has only columns 0 and 1, so the 2 can only be the item.
  ListViewSetItemText(1, &dialog, 103, 2, L"second column");
  wchar_t text[260];
  ListViewGetItemText(text, &dialog, 103, 3);
  EXPECT_STREQ(text, L"item 3");
  ListViewGetSubItemText(2, text, &dialog, 103, 1);
  EXPECT_STREQ(text, L"second column");
  // Items were inserted with 100 plus their index, so item 1 holds 101.
  EXPECT_EQ(ListViewGetItemParam(1, &dialog, 103), 101);
  EXPECT_EQ(ListViewGetFirstSelected(&dialog, 103), -1);

  // Sets up a case's starting selection. It clears first, because setting the state of one item
  // leaves the others selected in a list without LVS_SINGLESEL.
  auto select = [&](std::vector<int> items) {
    ListViewDeselectAll(&dialog, 103);
    for (int i : items) {
      LVITEMW lv = {};
      lv.state = lv.stateMask = LVIS_SELECTED;
      SendMessageW(list, LVM_SETITEMSTATE, WPARAM(i), reinterpret_cast<LPARAM>(&lv));
    }
  };
  struct Case {
    const char* what;
    std::vector<int> before;
    int item;
  } const cases[] = {
      {"none selected", {}, 2},
      {"the item itself", {2}, 2},
      {"another one", {0}, 3},
      {"several", {0, 1, 3}, 1},
  };
  for (const Case& c : cases) {
    select(c.before);
    ListViewSelectOnly(&dialog, 103, c.item);
    EXPECT_EQ(Selected(&dialog, 103), std::vector<int>{c.item}) << c.what;
    EXPECT_EQ(ListViewGetFirstSelected(&dialog, 103), c.item) << c.what;
    // This call takes no control id and finds list 103, so giving the list another id may break
    // it.
    EXPECT_TRUE(ListViewIsItemSelected(&dialog, c.item)) << c.what;
    EXPECT_EQ(ListViewGetSelectedCount(&dialog, 103), 1) << c.what;
  }
  ListViewDeselectAll(&dialog, 103);
  EXPECT_EQ(ListViewGetSelectedCount(&dialog, 103), 0);
  // The style bit works the other way round from the argument: false sets LVS_NOSORTHEADER, true
  // clears it.
  ListViewSetHeaderClickable(&dialog, 103, false);
  EXPECT_TRUE(GetWindowLongW(list, GWL_STYLE) & LVS_NOSORTHEADER);
  ListViewSetHeaderClickable(&dialog, 103, true);
  EXPECT_FALSE(GetWindowLongW(list, GWL_STYLE) & LVS_NOSORTHEADER);
  ListViewSetExplorerStyle(list);
  EXPECT_TRUE(SendMessageW(list, LVM_GETEXTENDEDLISTVIEWSTYLE, 0, 0) & LVS_EX_FULLROWSELECT);
  ListViewSetColumnWidth(120, &dialog, 103, 1);
  EXPECT_EQ(SendMessageW(list, LVM_GETCOLUMNWIDTH, 1, 0), 120);

  // A picture item: the list gets an image list of the size asked.
  const HBITMAP picture = CreateBitmap(24, 16, 1, 32, nullptr);
  // Four items are there already, so the new one gets index 4.
  EXPECT_EQ(ListViewInsertItemWithBitmap(&dialog, 103, L"picture", picture, 7, 24, 16), 4);
  // The bitmap can go at once, since an image list keeps its own copy of the pixels.
  DeleteObject(picture);
  // The picture is in the normal image list, not the small one, although the list is in report
  // view.
  const auto images = reinterpret_cast<HIMAGELIST>(SendMessageW(list, LVM_GETIMAGELIST, LVSIL_NORMAL, 0));
  ASSERT_TRUE(images);
  int cx = 0, cy = 0;
  ImageList_GetIconSize(images, &cx, &cy);
  EXPECT_EQ(cx, 24);
  EXPECT_EQ(cy, 16);
  EXPECT_EQ(ImageList_GetImageCount(images), 1);
  LVITEMW picked = {};
  picked.mask = LVIF_IMAGE | LVIF_PARAM;
  picked.iItem = 4;
  SendMessageW(list, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&picked));
  EXPECT_EQ(picked.iImage, 0);
  EXPECT_EQ(picked.lParam, 7);
  // Takes the picture item away again, so that four items remain and the count after the next
  // deletion is 3.
  EXPECT_TRUE(ListViewDeleteItem(&dialog, 103, 4));

  EXPECT_TRUE(ListViewDeleteItem(&dialog, 103, 0));
  EXPECT_EQ(ListViewGetItemCount(&dialog, 103), 3);
  EXPECT_TRUE(ListViewDeleteAllItems(&dialog, 103));
  EXPECT_EQ(ListViewGetItemCount(&dialog, 103), 0);
}

TEST(DialogLists, PicturesFromResources) {
  ControlDialog dialog;
  const HWND list = dialog.Add(WC_LISTVIEWW, L"", 101, LVS_REPORT);
  // The 0 ends the array. Icon 999 does not load and takes up no place, so the second 1 becomes
  // image 1 instead of 2.
  const int icons[] = {1, 999, 1, 0};
  ListViewSetSmallIcons(icons, &dialog);
  const auto images = reinterpret_cast<HIMAGELIST>(SendMessageW(list, LVM_GETIMAGELIST, LVSIL_SMALL, 0));
  ASSERT_TRUE(images);
  EXPECT_EQ(ImageList_GetImageCount(images), 2) << "an icon that does not load is skipped";
  int cx = 0, cy = 0;
  ImageList_GetIconSize(images, &cx, &cy);
  EXPECT_EQ(cx, GetSystemMetrics(SM_CXSMICON));

  const HWND picture = dialog.Add(L"Static", L"", 104, SS_BITMAP);
  DlgSetStaticBitmap(&dialog, 104, 101);
  const auto shown = reinterpret_cast<HBITMAP>(SendMessageW(picture, STM_GETIMAGE, IMAGE_BITMAP, 0));
  ASSERT_TRUE(shown);
  // A bitmap that does not load leaves the picture already shown in place.
  DlgSetStaticBitmap(&dialog, 104, 999);
  EXPECT_EQ(reinterpret_cast<HBITMAP>(SendMessageW(picture, STM_GETIMAGE, IMAGE_BITMAP, 0)), shown);
}

TEST(DialogLists, TreeViewItems) {
  ControlDialog dialog;
  dialog.Add(WC_TREEVIEWW, L"", 102);
  const HTREEITEM root = TreeViewInsertItem(&dialog, L"root", 102, TVI_ROOT, TVI_LAST, 1);
  const HTREEITEM a = TreeViewInsertItem(&dialog, L"a", 102, root, TVI_LAST, 2);
  const HTREEITEM b = TreeViewInsertItem(&dialog, L"b", 102, root, TVI_LAST, 3);
  ASSERT_TRUE(root && a && b);
  EXPECT_EQ(TreeViewGetRoot(&dialog, 102), root);
  EXPECT_EQ(TreeViewGetFirstChild(&dialog, root), a);
  EXPECT_EQ(TreeViewGetNextSibling(&dialog, a), b);
  EXPECT_EQ(TreeViewGetParent(&dialog, 102, b), root);
  TreeViewSelectItem(&dialog, 102, b);
  EXPECT_EQ(TreeViewGetSelection(&dialog, 102), b);
  // TVI_ROOT is a marker for inserting and not a real item, so the selection stays on b.
  TreeViewSelectItem(&dialog, 102, TVI_ROOT);
  EXPECT_EQ(TreeViewGetSelection(&dialog, 102), b) << "the root marker does nothing";
  wchar_t text[260];
  EXPECT_STREQ(TreeViewGetItemText(a, text, &dialog, 102), L"a");
  // The dialog has no control 99, and the answer is null instead of the buffer.
  EXPECT_EQ(TreeViewGetItemText(a, text, &dialog, 99), nullptr);
  EXPECT_TRUE(TreeViewDeleteItem(&dialog, 102, a));
  // With a deleted, its sibling b moves up to be the first child.
  EXPECT_EQ(TreeViewGetChild(&dialog, 102, root), b);
}

TEST(DialogBars, TrackbarsScrollBarsAndTabs) {
  ControlDialog dialog;
  dialog.Add(TRACKBAR_CLASSW, L"", 110);
  dialog.Add(L"ScrollBar", L"", 111, SBS_HORZ);
  // With fixed width all tabs have the same size, so the rectangle of tab 0 can stand for all of
  // them in the height check below.
  const HWND tabs = dialog.Add(WC_TABCONTROLW, L"", 107, TCS_FIXEDWIDTH);
  TrackbarSetRange(&dialog, 110, -20, 300);
  // Out of range on purpose: 500 is limited to the maximum of 300 set just before.
  TrackbarSetPos(&dialog, 110, 500);
  EXPECT_EQ(TrackbarGetPos(&dialog, 110), 300);
  TrackbarSetPos(&dialog, 110, -7);
  EXPECT_EQ(TrackbarGetPos(&dialog, 110), -7);

  ScrollBarSetMax(99, &dialog, 111);
  ScrollBarSetPage(9, &dialog, 111);
  EXPECT_EQ(ScrollBarGetPage(&dialog, 111), 10) << "the page is one more than asked";
  // With maximum 99 and page 10 the last position is 99 - 10 + 1 = 90, so 40 is kept as it is.
  SetScrollPos(dialog.Item(111), SB_CTL, 40, FALSE);
  EXPECT_EQ(ScrollBarGetPos(&dialog, 111), 40);

  // The null at the end stops the insertion, so three tabs are made.
  const wchar_t* const names[] = {L"First", L"Second", L"Third", nullptr};
  TabInsertItems(&dialog, names, 107);
  EXPECT_EQ(SendMessageW(tabs, TCM_GETITEMCOUNT, 0, 0), 3);
  wchar_t text[260];
  TabGetItemText(text, &dialog, 1);
  EXPECT_STREQ(text, L"Second");
  TabSetCurSel(&dialog, 107, 2);
  EXPECT_EQ(SendMessageW(tabs, TCM_GETCURSEL, 0, 0), 2);
  RECT before = {}, after = {};
  SendMessageW(tabs, TCM_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&before));
  TabSetItemHeight(&dialog, 107, 40);
  SendMessageW(tabs, TCM_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&after));
  EXPECT_EQ(after.bottom - after.top, 40);
  EXPECT_EQ(after.right - after.left, before.right - before.left) << "only the height changes";
}

TEST(DialogStatics, ColourHooksAnswerForTheirControlOnly) {
  ControlDialog dialog;
  const HWND mine = dialog.Add(L"Static", L"mine", 120);
  const HWND other = dialog.Add(L"Static", L"other", 121);
  LBrush first(RGB(10, 20, 30)), second(RGB(40, 50, 60));
  DlgSetStaticColours(&dialog, &first, 120, RGB(1, 2, 3));
  // The hook sets the text colour and the background mode on the device context that comes with
  // the message, so the test keeps one of its own and looks at it after the answer.
  const HDC dc = GetDC(mine);
  auto answer = [&](HWND control) {
    return SendMessageW(dialog.Window(), WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc),
                        reinterpret_cast<LPARAM>(control));
  };
  EXPECT_EQ(answer(mine), reinterpret_cast<LRESULT>(first.Handle()));
  EXPECT_EQ(GetTextColor(dc), RGB(1, 2, 3));
  EXPECT_EQ(GetBkMode(dc), TRANSPARENT);
  // The other control has no hook and must not be given this brush.
  EXPECT_NE(answer(other), reinterpret_cast<LRESULT>(first.Handle()));
  // The replacer drops the earlier hook of that control.
  DlgReplaceStaticBrush(&dialog, 120, &second);
  EXPECT_EQ(answer(mine), reinterpret_cast<LRESULT>(second.Handle()));
  ReleaseDC(mine, dc);

  // A control paints its parent's background for it.
  const HDC memory = CreateCompatibleDC(nullptr);
  const HBITMAP bitmap = CreateBitmap(8, 8, 1, 32, nullptr);
  // A new memory context holds a bitmap of a single pixel, so a larger one must be selected before
  // painting. The old one is kept because a bitmap can't be deleted while it is selected.
  const HGDIOBJ old = SelectObject(memory, bitmap);
  LGdiDrawContext context;
  context.SetDc(memory);
  context.SetPaintRect(RECT{0, 0, 8, 8});
  FillWithParentBackground(&context, mine);
  // The colour is that of the second brush, so the fill uses the answer the dialog currently gives
  // for this control, not the dialog's plain background.
  EXPECT_EQ(GetPixel(memory, 4, 4), RGB(40, 50, 60));
  SelectObject(memory, old);
  DeleteObject(bitmap);
  DeleteDC(memory);
}

TEST(DialogRichEdit, RtfSelectionAndCaret) {
  // The window class exists only once its library is loaded, so this must come before the control
  // is created.
  const wchar_t* richClass = LoadRichEditClass();
  ASSERT_TRUE(richClass);
  ControlDialog dialog;
  ASSERT_TRUE(dialog.Add(richClass, L"", 3000, ES_MULTILINE));
  // Two paragraph marks divide the text into three lines.
  ASSERT_TRUE(RichEditSetRtf("{\\rtf1\\ansi first line\\par second\\par last one}", &dialog));
  EXPECT_EQ(RichEditGetLineCount(&dialog), 3);
  wchar_t text[260];
  GetWindowTextW(dialog.Item(3000), text, 260);
  // Positions count a line break as one character.
  GETTEXTLENGTHEX count = {GTL_NUMCHARS | GTL_PRECISE, 1200};
  // The length of the window text would not do here: it counts each line break as two characters,
  // so with two breaks it would be 2 more than the caret position.
  const int length = int(SendMessageW(dialog.Item(3000), EM_GETTEXTLENGTHEX, reinterpret_cast<WPARAM>(&count), 0));

  // The caret ends up after the last character with nothing selected.
  RichEditCaretToEnd(&dialog);
  int start, end;
  RichEditGetSel(&dialog, &start, &end);
  EXPECT_EQ(start, end);
  EXPECT_EQ(end, length) << std::string(text, text + wcslen(text));

  // The start comes first and the end last: 0 to 5 covers the word "first", which the next call
  // makes bold.
  RichEditSetSel(0, &dialog, 5);
  RichEditSetBold(&dialog, true);
  LStringA rtf;
  ASSERT_TRUE(RichEditGetRtf(&rtf, &dialog));
  const std::string out = rtf.Text();
  EXPECT_NE(out.find("\\b"), std::string::npos) << out;
  // This word lies outside the selection, so the whole text is returned and not just the selected
  // part.
  EXPECT_NE(out.find("second"), std::string::npos) << out;
  // Neither the bold change nor reading the text may move the selection.
  RichEditGetSel(&dialog, &start, &end);
  EXPECT_EQ(start, 0);
  EXPECT_EQ(end, 5);
  // Null counts as success and empties the control.
  EXPECT_TRUE(RichEditSetRtf(nullptr, &dialog));
  EXPECT_EQ(GetWindowTextLengthW(dialog.Item(3000)), 0);
}

}  // namespace
