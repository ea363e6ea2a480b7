// Shows a widget dialog with a caption label, an edit field with a cue text,
// a link, a rule and three push buttons (Search, a disabled one, Close), for
// a script that types, clicks and takes the screen. Prints "item NAME X Y
// WIDTH HEIGHT" (screen pixels) for "label", "edit", "link", "rule",
// "search", "disabled" and "close", then "ready"; afterwards "notify ID
// CODE" for every notification the dialog gets, after a change of the edit
// "text TEXT", and "focus ID" when a key moved the focus. Escape ends it.
//
// Two more modes talk to the clipboard as another program would:
// "read-clipboard" prints "clipboard TEXT" (or "clipboard-empty"),
// "write-clipboard TEXT" puts the text there.
#include <windows.h>
#include <objidl.h>
#include <gdiplus.h>

#include <cstdio>
#include <cwchar>

#include "gen/LString.h"
#include "ui/LTimerHost.h"
#include "ui/theme/LClipboard.h"
#include "ui/widgets/LWidgetButton.h"
#include "ui/widgets/LWidgetDialog.h"
#include "ui/widgets/LWidgetEdit.h"
#include "ui/widgets/LWidgetLabel.h"
#include "ui/widgets/LWidgetLink.h"
#include "ui/widgets/LWidgetRegistry.h"
#include "ui/widgets/LWidgetRule.h"
#include "ui/window/LWindow.h"

namespace {

constexpr int kLabel = 2000, kSearch = 10, kDisabled = 11, kClose = 2;

void PrintText(const char* prefix, const wchar_t* text) {
  char utf8[1024];
  WideToUtf8(text, utf8, sizeof utf8);
  printf("%s%s\n", prefix, utf8);
  fflush(stdout);
}

class WidgetBasicsShowHost;

// Prints the items once the dialog runs its loop and has laid itself out.
class WidgetBasicsShowTimer : public LTimerHost {
 public:
  explicit WidgetBasicsShowTimer(WidgetBasicsShowHost* host) : host_(host) {}
  void OnTimer(UINT_PTR id) override;

 private:
  WidgetBasicsShowHost* host_;
};

class WidgetBasicsShowHost : public LWidgetDialogHost {
 public:
  void CreateContent() override {
    if (Owner()) Owner()->SetTitle(L"Kestrova widget basics check");
    label_ = LWidgetLabel::Create(this, kLabel);
    edit_ = LWidgetEdit::Create(this);
    link_ = LWidgetLink::Create(this);
    rule_ = LWidgetRule::Create(this, {});
    search_ = AddDialogButton(this, kSearch, L"Search");
    disabled_ = AddDialogButton(this, kDisabled, L"Disabled");
    close_ = AddDialogButton(this, kClose, L"Close");
    SendWidgetMessage(L_WKEY_SET_TEXT, label_, intptr_t(L"Find Effect or Tool:"));
    SendWidgetMessage(L_WEDIT_KEY_SET_CUE_TEXT, edit_, intptr_t(L"keyword"));
    SendWidgetMessage(L_WKEY_SET_TEXT, link_, intptr_t(L"+Search More on Help Pages"));
    SendWidgetMessage(L_WTEXT_KEY_SET_ENABLED, disabled_, 0);
    timer_.Start(1, 300);
  }
  void LayoutContent() override {
    SetWidgetBounds({10, 10, 290, 30}, label_);
    SetWidgetBounds({10, 36, 290, 60}, edit_);
    SetWidgetBounds({10, 66, 290, 86}, link_);
    SetWidgetBounds({10, 92, 290, 101}, rule_);
    SetWidgetBounds({10, 110, 100, 140}, search_);
    SetWidgetBounds({110, 110, 200, 140}, disabled_);
    SetWidgetBounds({210, 110, 290, 140}, close_);
  }
  void ChildNotify(int childId, int code) override {
    printf("notify %d %d\n", childId, code);
    fflush(stdout);
    if (childId == L_WIDGET_EDIT_ID && code == 0) PrintText("text ", edit_->GetText().Text());
    LWidgetDialogHost::ChildNotify(childId, code);
  }

  // Reports where the keyboard moved the focus: "focus ID".
  int RouteKeyEvent(LWidgetEvent& event) override {
    const LWidgetHandle before = focus;
    const int answer = LWidgetDialogHost::RouteKeyEvent(event);
    if (focus != before) {
      printf("focus %d\n", registry->Lookup(focus)->userId);
      fflush(stdout);
    }
    return answer;
  }

  void PrintItems() {
    const struct {
      const char* name;
      LWidget* widget;
    } items[] = {{"label", label_},   {"edit", edit_},         {"link", link_},  {"rule", rule_},
                 {"search", search_}, {"disabled", disabled_}, {"close", close_}};
    for (const auto& item : items) {
      const LWidgetRect r = item.widget->GetScreenBounds();
      printf("item %s %d %d %d %d\n", item.name, int(r.left), int(r.top), int(r.right - r.left), int(r.bottom - r.top));
    }
    printf("ready\n");
    fflush(stdout);
  }

 private:
  WidgetBasicsShowTimer timer_{this};
  LWidgetLabel* label_ = nullptr;
  LWidgetEdit* edit_ = nullptr;
  LWidgetLink* link_ = nullptr;
  LWidgetRule* rule_ = nullptr;
  LWidgetPushButton* search_ = nullptr;
  LWidgetPushButton* disabled_ = nullptr;
  LWidgetPushButton* close_ = nullptr;
};

void WidgetBasicsShowTimer::OnTimer(UINT_PTR) { host_->PrintItems(); }

int ReadClipboard() {
  LString text;
  if (GetClipboardUnicodeText(&text) && text.length > 0)
    PrintText("clipboard ", text.Text());
  else
    printf("clipboard-empty\n");
  return 0;
}

int WriteClipboard(const wchar_t* text) {
  const HWND owner = CreateWindowExW(0, L"static", L"", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
  if (!OpenClipboard(owner)) return 2;
  EmptyClipboard();
  const bool put = SetClipboardUnicodeText(text);
  CloseClipboard();
  printf(put ? "ok\n" : "failed: the clipboard refused the text\n");
  fflush(stdout);
  // The text stays on the clipboard while its owner lives: wait for the
  // script to say it has been pasted.
  if (put) getchar();
  DestroyWindow(owner);
  return put ? 0 : 2;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc > 1 && wcscmp(argv[1], L"read-clipboard") == 0) return ReadClipboard();
  if (argc > 2 && wcscmp(argv[1], L"write-clipboard") == 0) return WriteClipboard(argv[2]);
  // The widgets draw with GDI+, which the program starts at start-up.
  Gdiplus::GdiplusStartupInput input;
  ULONG_PTR token = 0;
  if (Gdiplus::GdiplusStartup(&token, &input, nullptr) != Gdiplus::Ok) return 3;
  {
    WidgetBasicsShowHost host;
    host.RunModal(nullptr, 200, 100);
  }
  Gdiplus::GdiplusShutdown(token);
  return 0;
}
