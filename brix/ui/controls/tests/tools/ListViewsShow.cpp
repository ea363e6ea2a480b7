// Shows a dialog with two report lists for a script that takes the screen,
// probes it and clicks with xdotool: list 100 is empty and shows its prompt,
// list 101 holds three rows ("item10", "item2", "Item1"), sorts by a clicked
// column and has its column 1 hidden. Prints "prompt COLOUR TOP" (the
// prompt's RGB hex and its distance from the list's top in pixels), "item
// NAME X Y WIDTH HEIGHT" for the empty list's client area and for header
// items 0 and 1 of the other list on the screen, "widths W0 W1 W2" of the
// second list, then "shown"; after each sort "sorted COLUMN asc|desc FIRST
// SECOND THIRD widths W0 W1 W2". Escape ends it.
#include <windows.h>
#include <commctrl.h>

#include <cstdio>

#include "ui/controls/LDialogUnits.h"
#include "ui/controls/LListViews.h"
#include "ui/window/LDialog.h"

namespace {

const LListColumn kColumns[] = {{L"Name", 10, LVCFMT_LEFT, 1},
                                {L"Hidden", 6, LVCFMT_LEFT, 0},
                                {L"Size", 6, LVCFMT_RIGHT, 0},
                                {}};

void PrintRect(const char* what, HWND window, RECT r) {
  MapWindowPoints(window, nullptr, reinterpret_cast<POINT*>(&r), 2);
  printf("item %s %ld %ld %ld %ld\n", what, r.left, r.top, r.right - r.left, r.bottom - r.top);
}

class ListViewsShowSorter : public LListSorter {
 public:
  void AfterSort() override {
    printf("sorted %d %s", SortColumn(), Ascending() ? "asc" : "desc");
    for (int i = 0; i < 3; ++i) {
      wchar_t text[64] = {};
      LVITEMW item = {};
      item.pszText = text;
      item.cchTextMax = 64;
      SendMessageW(List(), LVM_GETITEMTEXTW, WPARAM(i), reinterpret_cast<LPARAM>(&item));
      printf(" %ls", text);
    }
    printf(" widths");
    for (int i = 0; i < 3; ++i) printf(" %d", int(SendMessageW(List(), LVM_GETCOLUMNWIDTH, WPARAM(i), 0)));
    printf("\n");
    fflush(stdout);
  }
};

class ShownListViews : public LDialog {
 public:
  void OnInitDialog() override {
    DisableDarkTheme(this);
    SetTitle(L"Kestrova list views check");
    for (int id : {100, 101}) {
      const HWND list = CreateChildControl(this, WC_LISTVIEWW, L"", UINT(id),
                                           WS_CHILD | WS_VISIBLE | WS_BORDER | LVS_REPORT, 0);
      SetWindowPos(list, nullptr, 10, id == 100 ? 10 : 200, 360, 170, SWP_NOZORDER);
      ListViewInsertColumns(kColumns, this, id);
    }
    ListViewSetEmptyPrompt(this, 100, L"Nothing here yet: add files to see them");
    ListViewAddRow(this, 101, L"item10", L"x", L"3", nullptr);
    ListViewAddRow(this, 101, L"item2", L"y", L"20", nullptr);
    ListViewAddRow(this, 101, L"Item1", L"z", L"100", nullptr);
    ListViewShowColumn(this, 101, 1, false);
    ListViewEnableSorting(this, &sorter_, 101);
  }
  void OnShown() override {
    const COLORREF grey = GetSysColor(COLOR_GRAYTEXT);
    printf("prompt %02X%02X%02X %d\n", GetRValue(grey), GetGValue(grey), GetBValue(grey),
           LinesToPixelsY(Window(), 4.5f));
    const HWND empty = GetDlgItem(Window(), 100), list = GetDlgItem(Window(), 101);
    RECT client = {};
    GetClientRect(empty, &client);
    PrintRect("empty", empty, client);
    const HWND header = reinterpret_cast<HWND>(SendMessageW(list, LVM_GETHEADER, 0, 0));
    for (int column : {0, 2}) {
      RECT r = {};
      SendMessageW(header, HDM_GETITEMRECT, WPARAM(column), reinterpret_cast<LPARAM>(&r));
      PrintRect(column == 0 ? "name" : "size", header, r);
    }
    printf("widths");
    for (int i = 0; i < 3; ++i) printf(" %d", int(SendMessageW(list, LVM_GETCOLUMNWIDTH, WPARAM(i), 0)));
    printf("\nshown\n");
    fflush(stdout);
  }

 private:
  ListViewsShowSorter sorter_;
};

}  // namespace

int wmain() {
  ShownListViews dialog;
  LDialog::RunModalTemplateDlu(&dialog, nullptr, 260, 270);
  return 0;
}
