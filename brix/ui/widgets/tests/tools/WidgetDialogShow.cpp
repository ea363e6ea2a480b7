// A widget dialog as a user meets it, and a screen reader's side of it:
//   widget_dialog_show run     shows a widget dialog (LWidgetDialogHost in
//       its own modal loop) and prints "shown HANDLE X Y WIDTH HEIGHT" (the
//       host window and its client area on the screen), "widget ID LEFT TOP
//       RIGHT BOTTOM" for each widget (host coordinates), then "ready"; while
//       it runs "focus ID" when a widget gains the focus and "click ID" when
//       one is pressed; at the end "result N" (1 OK, 2 Cancel), also its
//       exit status.
//   widget_dialog_show query X Y  asks oleacc for the accessible object at
//       the screen point (AccessibleObjectFromPoint, or the client object of
//       the window there) and prints "name TEXT" or "failed WHAT HRESULT".
//
// The dialog's widgets, in tree order: a caption (10) that never takes the
// focus, a box (20) holding two fields (21, 22), a field (30), a disabled
// field (40), and OK (1) and Cancel (2) buttons. The focused widget is
// yellow, other fields blue, buttons white, the caption green, the disabled
// field dark grey, on the dialog's grey.
#include <windows.h>
#include <oleacc.h>

#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <string>

#include "ui/draw/LDrawContext.h"
#include "ui/widgets/LWidgetDialog.h"
#include "ui/widgets/LWidgetLayoutBox.h"
#include "ui/widgets/LWidgetRegistry.h"

namespace {

constexpr COLORREF kFocused = RGB(250, 220, 40);
constexpr COLORREF kField = RGB(40, 90, 200);
constexpr COLORREF kButton = RGB(255, 255, 255);
constexpr COLORREF kCaption = RGB(40, 160, 70);
constexpr COLORREF kDisabled = RGB(30, 30, 30);

void Say(const std::string& line) {
  printf("%s\n", line.c_str());
  fflush(stdout);
}

class WidgetShowField : public LWidget {
 public:
  WidgetShowField(LWidgetContainer* parent, int userId, bool focusable, bool enabled)
      : LWidget(parent, userId),
        focusable_(focusable),
        enabled_(enabled) {
    name_ = userId == 1 ? L"OK" : userId == 2 ? L"Cancel" : L"Widget " + std::to_wstring(userId);
  }

  void Paint(LDrawContext& dc) override {
    COLORREF colour = kField;
    if (!focusable_) colour = kCaption;
    if (!enabled_) colour = kDisabled;
    if (userId == 1 || userId == 2) colour = kButton;
    if (focused_) colour = kFocused;
    dc.FillRectColour(colour, left, top, right - left, bottom - top);
  }
  int HandleEvent(LWidgetEvent& event) override {
    if (event.code == L_WEVENT_LEFT_DOWN) {
      Say("click " + std::to_string(userId));
      if (focusable_) SetFocus(handle, true);
      return 1;
    }
    if (event.code == L_WEVENT_LEFT_UP && (userId == 1 || userId == 2)) {
      Notify();
      return 1;
    }
    return 0;
  }
  int HandleMessage(LWidgetMessage& message) override {
    switch (message.key) {
      case L_WKEY_FOCUS_GAINED:
        focused_ = true;
        Say("focus " + std::to_string(userId));
        Invalidate();
        return 1;
      case L_WKEY_FOCUS_LOST:
        focused_ = false;
        Invalidate();
        return 1;
      case L_WKEY_GET_ACCEPTS_FOCUS: return message.PutBool(focusable_ && enabled_ && visible) ? 1 : 0;
      case L_WKEY_GET_ARROW_NAVIGABLE: return message.PutBool(true) ? 1 : 0;
      case L_WKEY_GET_ENABLED: return message.PutBool(enabled_) ? 1 : 0;
      case L_WKEY_GET_TEXT: return message.PutText(name_.c_str()) ? 1 : 0;
      default: return LWidget::HandleMessage(message);
    }
  }

 private:
  bool focusable_;
  bool enabled_;
  bool focused_ = false;
  std::wstring name_;
};

// Lays its two fields side by side over its whole width.
class WidgetShowBox : public LWidgetContainer {
 public:
  WidgetShowBox(LWidgetContainer* parent, int userId) : LWidgetContainer(parent, userId) {}
  void Relayout() override {
    const float half = (right - left) / 2;
    const float height = bottom - top;
    LWidget* first = firstChild;
    LWidget* second = first ? first->next : nullptr;
    if (first) SetWidgetBounds({0, 0, half - 4, height}, first);
    if (second) SetWidgetBounds({half + 4, 0, right - left, height}, second);
  }
};

class WidgetShowDialogHost : public LWidgetDialogHost {
 public:
  void CreateContent() override {
    if (Owner()) Owner()->SetTitle(L"Kestrova widget dialog check");
    CreateWidget<WidgetShowField>(this, 10, false, true);
    auto* box = CreateWidget<WidgetShowBox>(this, 20);
    if (box) {
      CreateWidget<WidgetShowField>(box, 21, true, true);
      CreateWidget<WidgetShowField>(box, 22, true, true);
    }
    CreateWidget<WidgetShowField>(this, 30, true, true);
    CreateWidget<WidgetShowField>(this, 40, true, false);
    CreateWidget<WidgetShowField>(this, 1, true, true);
    CreateWidget<WidgetShowField>(this, 2, true, true);
  }

  void LayoutContent() override {
    const int margin = ScaleX(2);
    const int high = ScaleY(2.5f);
    LWidgetLayoutBox root(this);
    root.AddRowGap(ScaleY(1));
    LWidgetLayoutRow* caption = root.NewRow();
    caption->AddGap(margin);
    caption->AddWidget(10, LLayoutItemSpec::Make(ScaleX(30), high));
    LWidgetLayoutRow* fields = root.NewRow();
    fields->AddGap(margin);
    LWidgetLayoutBox* inner = fields->AddBox();
    inner->AddWidget(20, LLayoutItemSpec::Make(ScaleX(30), high));
    inner->AddFill();
    inner->AddWidget(30, LLayoutItemSpec::Make(ScaleX(14), high));
    inner->AddFill();
    inner->AddWidget(40, LLayoutItemSpec::Make(ScaleX(14), high));
    fields->AddGap(margin);
    root.AddRowGap(ScaleY(1));
    LWidgetLayoutRow* buttons = root.NewRow();
    buttons->AddGap(margin);
    LWidgetLayoutBox* row = buttons->AddBox();
    row->AddFill();
    row->AddWidget(1, LLayoutItemSpec::Make(ScaleX(13.5f), high));
    row->AddWidget(2, LLayoutItemSpec::Make(ScaleX(13.5f), high));
    buttons->AddGap(margin);
    root.Finish();
    root.Place(nullptr, 0, 0, int(right), int(bottom));
  }

  void OnShown() {
    RECT client = {};
    GetClientRect(Window(), &client);
    POINT origin = {0, 0};
    ClientToScreen(Window(), &origin);
    printf("shown %llu %ld %ld %ld %ld\n", static_cast<unsigned long long>(reinterpret_cast<UINT_PTR>(Window())),
           origin.x, origin.y, client.right, client.bottom);
    ReportWidgets(this, 0, 0);
    Say("ready");
  }

 private:
  void ReportWidgets(LWidgetContainer* container, float dx, float dy) {
    for (LWidget* w = container->firstChild; w; w = w->next) {
      printf("widget %d %d %d %d %d\n", w->userId, int(w->left + dx), int(w->top + dy), int(w->right + dx),
             int(w->bottom + dy));
      if (w->userId == 20) ReportWidgets(static_cast<LWidgetContainer*>(w), w->left + dx, w->top + dy);
    }
  }
};

// The report goes out once the dialog's own loop runs (its window placed).
WidgetShowDialogHost* g_shown = nullptr;

void CALLBACK ReportShown(HWND window, UINT, UINT_PTR id, DWORD) {
  KillTimer(window, id);
  if (g_shown) g_shown->OnShown();
}

int Run() {
  WidgetShowDialogHost host;
  g_shown = &host;
  const UINT_PTR timer = SetTimer(nullptr, 0, 300, &ReportShown);
  host.RunModal(nullptr, 280, 90);
  KillTimer(nullptr, timer);
  g_shown = nullptr;
  Say("result " + std::to_string(host.Result()));
  return host.Result();
}

std::string Narrow(const wchar_t* text) {
  std::string out;
  for (; text && *text; ++text) out += *text < 128 ? char(*text) : '?';
  return out;
}

int Query(int x, int y) {
  CoInitialize(nullptr);
  typedef HRESULT(WINAPI * FromPoint)(POINT, IAccessible**, VARIANT*);
  typedef HRESULT(WINAPI * FromWindow)(HWND, DWORD, REFIID, void**);
  const HMODULE oleacc = LoadLibraryW(L"oleacc.dll");
  const auto fromPoint = oleacc ? reinterpret_cast<FromPoint>(
                                      reinterpret_cast<void*>(GetProcAddress(oleacc, "AccessibleObjectFromPoint")))
                                : nullptr;
  const auto fromWindow = oleacc ? reinterpret_cast<FromWindow>(
                                       reinterpret_cast<void*>(GetProcAddress(oleacc, "AccessibleObjectFromWindow")))
                                 : nullptr;
  IAccessible* object = nullptr;
  VARIANT child;
  VariantInit(&child);
  HRESULT hr = E_FAIL;
  const char* how = "point";
  if (fromPoint) hr = fromPoint(POINT{x, y}, &object, &child);
  if (FAILED(hr) || !object) {
    how = "window";
    VariantInit(&child);
    child.vt = VT_I4;
    child.lVal = CHILDID_SELF;
    const HWND window = WindowFromPoint(POINT{x, y});
    void* found = nullptr;
    hr = fromWindow ? fromWindow(window, DWORD(OBJID_CLIENT), __uuidof(IAccessible), &found) : E_FAIL;
    object = static_cast<IAccessible*>(found);
  }
  if (FAILED(hr) || !object) {
    printf("failed object %08lX\n", static_cast<unsigned long>(hr));
    return 1;
  }
  BSTR name = nullptr;
  hr = object->get_accName(child, &name);
  if (FAILED(hr)) {
    printf("failed name %08lX\n", static_cast<unsigned long>(hr));
  } else {
    printf("name %s\nby %s\n", Narrow(name).c_str(), how);
  }
  SysFreeString(name);
  object->Release();
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc >= 4 && wcscmp(argv[1], L"query") == 0) return Query(_wtoi(argv[2]), _wtoi(argv[3]));
  if (argc >= 2 && wcscmp(argv[1], L"run") == 0) return Run();
  fprintf(stderr, "usage: widget_dialog_show run | query X Y\n");
  return 2;
}
