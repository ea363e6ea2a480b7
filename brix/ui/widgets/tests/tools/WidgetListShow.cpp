// Shows a list widget filling a widget dialog (titled "Kestrova widget list
// check") for a script that takes the screen, probes it and uses the mouse
// with xdotool: 40 rows ("Effect 00" .. "Effect 39" in "Effects", user
// values 1000 + index) in the columns "Feature" and "Location", more than
// fit, so the vertical bar shows.
//
// After the first paint it prints, in pixels, "shown X Y WIDTH HEIGHT" (the
// dialog's client area on the screen), "list L T R B" and "view L T R B"
// (client coordinates), "row HEIGHT", "bar L T R B" (the vertical bar, client
// coordinates; "bar none" while it is hidden), "thumb START END" (along the
// bar), "scroll Y", "selected INDEX USER" and "ready". Each report of the
// list to the dialog prints "report CODE" and the same again. Escape ends
// it, and so does a minute without it.
#include <windows.h>
#include <objidl.h>
#include <gdiplus.h>

#include <cstdio>

#include "ui/widgets/LWidgetDialog.h"
#include "ui/widgets/LWidgetList.h"
#include "ui/widgets/LWidgetRegistry.h"

namespace {

constexpr int kRows = 40;

class WidgetListShowHost : public LWidgetDialogHost {
 public:
  void CreateContent() override {
    list_ = LWidgetList::Create(this, {});
    if (!list_) return;
    const wchar_t* captions[] = {L"Feature", L"Location", nullptr};
    SendWidgetMessage(L_WKEY_LIST_SET_CAPTIONS, list_, reinterpret_cast<intptr_t>(captions));
    for (int i = 0; i < kRows; i++) {
      wchar_t name[32];
      swprintf(name, 32, L"Effect %02d", i);
      const wchar_t* texts[] = {name, L"Effects", nullptr};
      int32_t user = 1000 + i;
      LWidgetMessage add(L_WKEY_LIST_ADD_ROW_VALUE, reinterpret_cast<intptr_t>(texts),
                         reinterpret_cast<uintptr_t>(&user));
      list_->HandleMessage(add);
    }
  }

  void LayoutContent() override {
    if (list_) SetWidgetBounds({10, 10, right - 10, bottom - 10}, list_);
  }

  void Paint(LDrawContext& dc) override {
    LWidgetDialogHost::Paint(dc);
    if (!reported_ && list_) {
      reported_ = true;
      SetWindowTextW(GetParent(Window()), L"Kestrova widget list check");
      SetTimer(Window(), 1, 60000, StopTimer);
      Report();
    }
  }

  void ChildNotify(int childId, int code) override {
    if (childId != L_WIDGET_LIST_ID) {
      LWidgetDialogHost::ChildNotify(childId, code);
      return;
    }
    // What the list shows now, on the screen before the script looks.
    UpdateWindow(Window());
    printf("report %d\n", code);
    Report();
  }

 private:
  static void CALLBACK StopTimer(HWND window, UINT, UINT_PTR id, DWORD) {
    KillTimer(window, id);
    PostMessageW(GetParent(window), WM_CLOSE, 0, 0);
  }

  void Report() {
    RECT client;
    GetClientRect(Window(), &client);
    POINT origin = {0, 0};
    ClientToScreen(Window(), &origin);
    printf("shown %ld %ld %ld %ld\n", origin.x, origin.y, client.right, client.bottom);
    printf("list %d %d %d %d\n", int(list_->left), int(list_->top), int(list_->right), int(list_->bottom));
    LWidget* viewWidget = registry->Lookup(list_->scrollViewHandle);
    auto* view = static_cast<LWidgetListScrollView*>(viewWidget);
    float vx = list_->left + view->left, vy = list_->top + view->top;
    printf("view %d %d %d %d\n", int(vx), int(vy), int(list_->left + view->right), int(list_->top + view->bottom));
    LWidgetListRows* rows = view->Rows();
    printf("row %d\n", rows ? int(rows->rowHeight) : 0);
    LWidgetScrollBar* bar = view->verticalBar;
    if (bar && view->verticalBarShown) {
      printf("bar %d %d %d %d\n", int(vx + bar->left), int(vy + bar->top), int(vx + bar->right), int(vy + bar->bottom));
      printf("thumb %d %d\n", int(bar->track.thumb.start), int(bar->track.thumb.end));
    } else {
      printf("bar none\n");
    }
    printf("scroll %d\n", view->scrollY);
    int32_t selected = -1, user = -1;
    SendWidgetMessage(L_WKEY_LIST_GET_SELECTED, list_, reinterpret_cast<intptr_t>(&selected));
    LWidgetMessage ask(L_WKEY_LIST_GET_USER_VALUE, reinterpret_cast<intptr_t>(&user),
                       reinterpret_cast<uintptr_t>(&selected));
    list_->HandleMessage(ask);
    printf("selected %d %d\nready\n", selected, user);
    fflush(stdout);
  }

  LWidgetList* list_ = nullptr;
  bool reported_ = false;
};

}  // namespace

int wmain() {
  // The widgets draw with GDI+, which the program starts at start-up.
  Gdiplus::GdiplusStartupInput input;
  ULONG_PTR token = 0;
  if (Gdiplus::GdiplusStartup(&token, &input, nullptr) != Gdiplus::Ok) return 3;
  {
    WidgetListShowHost host;
    host.RunModal(nullptr, 240, 200);
  }
  Gdiplus::GdiplusShutdown(token);
  return 0;
}
