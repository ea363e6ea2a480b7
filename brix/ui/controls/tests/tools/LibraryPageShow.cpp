// Shows a library page panel filling a resizable dialog, for a script that
// resizes it, clicks and takes the screen. Pane A is a report list (id 700:
// Name, Size, Kind; Kind hides at size factor 0.6 and below) with two rows;
// a click on a row shows its details (pane B, static 701) with the row's
// name as status text. After every layout the panel prints "state NARROW
// DETAILS BACK KIND" (1 or 0: narrow, the details pane shown, the Back button
// shown; the Kind column's width), then "item NAME X Y WIDTH HEIGHT" on the
// screen for "list", "row" (the first row), "details" and "back" (0 0 0 0
// when hidden), then "done". A line "size WIDTH HEIGHT" on the standard input
// sizes the dialog. Escape ends it.
#include <windows.h>
#include <commctrl.h>

#include <cstdio>

#include "ui/controls/LLibraryPage.h"
#include "ui/controls/LListViews.h"
#include "ui/window/LDialog.h"

namespace {

const UINT kResizeMessage = WM_APP + 1;

// Reads "size WIDTH HEIGHT" lines and hands them to the dialog's thread.
DWORD WINAPI ReadSizeCommands(void* dialog) {
  char line[64];
  while (fgets(line, sizeof line, stdin)) {
    int width = 0;
    int height = 0;
    if (sscanf(line, "size %d %d", &width, &height) == 2) {
      PostMessageW(static_cast<HWND>(dialog), kResizeMessage, WPARAM(width), LPARAM(height));
    }
  }
  return 0;
}

const LListColumn kColumns[] = {{L"Name", 10, LVCFMT_LEFT, 1},
                                {L"Size", 5, LVCFMT_RIGHT, 0},
                                {L"Kind", 8, LVCFMT_LEFT, 0},
                                {}};

void PrintItem(const char* what, HWND control) {
  RECT r = {};
  if (control && IsWindowVisible(control)) {
    GetWindowRect(control, &r);
  }
  printf("item %s %ld %ld %ld %ld\n", what, r.left, r.top, r.right - r.left, r.bottom - r.top);
}

class LibraryPageShowPart : public LContentPagePart {
 public:
  LibraryPageShowPart(HWND control, LLayoutItem* (*make)()) : control_(control), make_(make) {}
  LLayoutItem* MakeLayoutItem() override { return make_(); }
  void Show(bool visible) override { ShowWindow(control_, visible ? SW_SHOWNA : SW_HIDE); }
  void Delete() override {
    DestroyWindow(control_);
    delete this;
  }

 private:
  HWND control_;
  LLayoutItem* (*make_)();
};

LLayoutItem* MakeListItem() {
  auto* item = new LLayoutListItem(700, LLayoutItemSpec::Make(60, 60, 100, 100), kColumns, nullptr);
  item->SetColumnThreshold(2, 0.6);
  return item;
}

LLayoutItem* MakeDetailsItem() { return new LLayoutControlItem(701, LLayoutItemSpec::Make(60, 20, 100, 100)); }

class LibraryPageShowPanel : public LContentPagePanel {
 public:
  void LayoutContent(int x, int y, int width, int height) override {
    LContentPagePanel::LayoutContent(x, y, width, height);
    const HWND window = Window();
    const HWND list = GetDlgItem(window, 700);
    printf("state %d %d %d %d\n", IsNarrow() ? 1 : 0, IsWindowVisible(GetDlgItem(window, 701)) ? 1 : 0,
           IsWindowVisible(GetDlgItem(window, kBackId)) ? 1 : 0,
           list ? int(SendMessageW(list, LVM_GETCOLUMNWIDTH, 2, 0)) : -1);
    PrintItem("list", list);
    RECT row = {LVIR_BOUNDS, 0, 0, 0};
    if (list && IsWindowVisible(list) && SendMessageW(list, LVM_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&row))) {
      MapWindowPoints(list, nullptr, reinterpret_cast<POINT*>(&row), 2);
      printf("item row %ld %ld %ld %ld\n", row.left, row.top, row.right - row.left, row.bottom - row.top);
    } else {
      printf("item row 0 0 0 0\n");
    }
    PrintItem("details", GetDlgItem(window, 701));
    PrintItem("back", GetDlgItem(window, kBackId));
    printf("done\n");
    fflush(stdout);
  }
};

INT_PTR OnListNotify(LWindow* window, const LMessageParams* params, INT_PTR* user) {
  (void)user;
  auto* panel = static_cast<LibraryPageShowPanel*>(window);
  const auto* notify = reinterpret_cast<const NMITEMACTIVATE*>(params->lParam);
  if (notify->hdr.idFrom != 700 || notify->hdr.code != NM_CLICK || notify->iItem < 0) return 0;
  wchar_t name[64] = {};
  LVITEMW item = {};
  item.pszText = name;
  item.cchTextMax = 64;
  SendMessageW(notify->hdr.hwndFrom, LVM_GETITEMTEXTW, WPARAM(notify->iItem), reinterpret_cast<LPARAM>(&item));
  const HWND details = CreateChildControl(panel, L"STATIC", L"Details of the sound", 701, WS_CHILD | SS_LEFT, 0);
  panel->SetPaneB(new LibraryPageShowPart(details, &MakeDetailsItem));
  panel->SetStatusText(name);
  panel->ShowDetails();
  return 1;
}

class LibraryPageShowDialog : public LDialog {
 public:
  void OnInitDialog() override {
    DisableDarkTheme(this);
    SetTitle(L"Kestrova library page check");
    SetWindowLongPtrW(Window(), GWL_STYLE, GetWindowLongPtrW(Window(), GWL_STYLE) | WS_THICKFRAME);
    DisableDarkTheme(&panel_);
    panel_.Create(this);
    const HWND list = CreateChildControl(&panel_, WC_LISTVIEWW, L"", 700,
                                         WS_CHILD | WS_BORDER | LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS, 0);
    ListViewInsertColumns(kColumns, &panel_, 700);
    ListViewAddRow(&panel_, 700, L"sound2", L"20", L"Effect", nullptr);
    ListViewAddRow(&panel_, 700, L"sound10", L"3", L"Music", nullptr);
    AddMessageHandler(panel_.Hooks(), WM_NOTIFY, &OnListNotify);
    panel_.SetPaneA(new LibraryPageShowPart(list, &MakeListItem));
    SetWindowPos(Window(), nullptr, 20, 20, 900, 420, SWP_NOZORDER | SWP_FRAMECHANGED);
    Fit();
    CloseHandle(CreateThread(nullptr, 0, &ReadSizeCommands, Window(), 0, nullptr));
  }
  // Once the dialog is on the screen, its state again.
  void OnShown() override { Fit(); }
  INT_PTR DialogProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message == WM_SIZE && panel_.Window()) Fit();
    if (message == kResizeMessage) {
      SetWindowPos(Window(), nullptr, 0, 0, int(wParam), int(lParam), SWP_NOZORDER | SWP_NOMOVE | SWP_NOACTIVATE);
      return TRUE;
    }
    return LDialog::DialogProc(message, wParam, lParam);
  }

 private:
  void Fit() {
    RECT client = {};
    GetClientRect(Window(), &client);
    SetWindowPos(panel_.Window(), nullptr, 0, 0, client.right, client.bottom, SWP_NOZORDER | SWP_NOACTIVATE);
    panel_.Relayout();
  }
  LibraryPageShowPanel panel_;
};

}  // namespace

int wmain() {
  LibraryPageShowDialog dialog;
  LDialog::RunModalTemplateDlu(&dialog, nullptr, 300, 200);
  return 0;
}
