// The dialog's window under Wine: built, searched and chosen through its
// widget tree (events sent to the host as its window would send them).
#include <gtest/gtest.h>

#include <string>

#include "KTestSupport.h"
#include "gen/LSettings.h"
#include "panels/ANFeatureSearchDialog.h"
#include "panels/ANFeatureSearchIndex.h"
#include "ui/widgets/LWidgetKeys.h"
#include "ui/widgets/LWidgetMessage.h"

namespace {

struct DialogProbe {
  ANFeatureSearchDialog* dialog = nullptr;
  std::wstring title;
  std::wstring countText;
  int rowsAfterOpen = -1;
  int rowsAfterSearch = -1;
  bool done = false;
  const ANSearchItem* posted = nullptr;
};
DialogProbe gProbe;

int Rows(ANFeatureSearchDialog* dialog) {
  int32_t rows = -1;
  LWidgetContainer::SendToChild(dialog, kFeatureSearchListId, 0x0C0007E9, reinterpret_cast<intptr_t>(&rows));
  return rows;
}

std::wstring Text(ANFeatureSearchDialog* dialog, int id) {
  wchar_t text[260] = {};
  LWidgetContainer::SendToChild(dialog, id, L_WKEY_GET_TEXT, reinterpret_cast<intptr_t>(text));
  return text;
}

void SendKey(ANFeatureSearchDialog* dialog, uint32_t code, uint32_t key) {
  LWidgetEvent event(code, key, 0);
  dialog->HandleEvent(event);
}

// Runs inside the dialog's own loop.
void CALLBACK Drive(HWND window, UINT, UINT_PTR id, DWORD) {
  ANFeatureSearchDialog* dialog = gProbe.dialog;
  if (!dialog->Owner() || !dialog->Owner()->Window() || gProbe.done) return;
  KillTimer(window, id);
  gProbe.done = true;
  wchar_t title[260] = {};
  GetWindowTextW(dialog->Owner()->Window(), title, 260);
  gProbe.title = title;
  gProbe.rowsAfterOpen = Rows(dialog);

  // Typed text and Enter: the search runs and the dialog stays.
  LWidget* edit = dialog->FindChild(kFeatureSearchEditId);
  dialog->SetFocus(edit->handle, true);
  SendKey(dialog, L_WEVENT_KEY_DOWN, 0x41 | 0x20000);  // Ctrl+A
  for (const wchar_t* c = L"multiply"; *c; ++c) SendKey(dialog, L_WEVENT_CHAR, *c);
  SendKey(dialog, L_WEVENT_KEY_DOWN, VK_RETURN);
  gProbe.rowsAfterSearch = Rows(dialog);
  gProbe.countText = Text(dialog, kFeatureSearchCountId);

  // A click on the first row chooses it.
  LWidget* list = dialog->FindChild(kFeatureSearchListId);
  const int x = int(list->left) + 10;
  const int y = int(list->top) + dialog->ScaleY(0.7f) + dialog->ScaleY(1) + dialog->ScaleY(0.8f);
  LWidgetEvent down(L_WEVENT_LEFT_DOWN, x, y);
  dialog->HandleEvent(down);
  LWidgetEvent up(L_WEVENT_LEFT_UP, x, y);
  dialog->HandleEvent(up);
}

LRESULT CALLBACK HostProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_APP + 200 + kFeatureSearchChosenCode) {
    gProbe.posted = reinterpret_cast<const ANSearchItem*>(wParam);
    return 0;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

TEST(FeatureSearchDialogWindow, OpensSearchesAndChoosesARow) {
  ktest::PrivateUserHive hive(L"KTestFeatureSearchWindow");
  ASSERT_TRUE(hive.IsActive());
  WNDCLASSW windowClass = {};
  windowClass.lpfnWndProc = HostProc;
  windowClass.hInstance = GetModuleHandleW(nullptr);
  windowClass.lpszClassName = L"FeatureSearchDialogTestHost";
  RegisterClassW(&windowClass);
  HWND host = CreateWindowExW(0, windowClass.lpszClassName, L"host", WS_OVERLAPPEDWINDOW, 0, 0, 900, 700, nullptr,
                              nullptr, windowClass.hInstance, nullptr);
  ASSERT_NE(host, nullptr);

  ANFeatureSearchDialog dialog;
  BuildFeatureSearchIndex(&dialog.Index(), nullptr, nullptr, 0);
  dialog.SetText(L"mode");
  dialog.SetHost(host);
  gProbe = DialogProbe();
  gProbe.dialog = &dialog;
  SetTimer(host, 1, 50, &Drive);
  const bool chosen = dialog.RunModal(host);

  MSG message;
  // The chosen item is posted to the host: pumped until it came, a minute at
  // most.
  const ULONGLONG start = GetTickCount64();
  while (!gProbe.posted && GetTickCount64() - start < 60000) {
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
    Sleep(10);
  }
  EXPECT_TRUE(gProbe.done);
  EXPECT_EQ(gProbe.title, L"Search");
  EXPECT_EQ(gProbe.rowsAfterOpen, 12) << "opens with the results of its text";
  EXPECT_EQ(gProbe.rowsAfterSearch, 1);
  EXPECT_EQ(gProbe.countText, L"Search Results (1 item/s):");
  EXPECT_TRUE(chosen);
  EXPECT_EQ(dialog.Result(), 1);
  ASSERT_NE(dialog.Chosen(), nullptr);
  EXPECT_EQ(dialog.Chosen()->commandId, 3204);
  EXPECT_EQ(gProbe.posted, dialog.Chosen()) << "the host gets the dialog's own copy";

  // What the searches left: the text that found something, both texts
  // logged.
  LString last, logs;
  ReadSettingString(kFeatureSearchSection, kFeatureSearchLastValue, &last);
  ReadSettingString(kFeatureSearchSection, kFeatureSearchLogsValue, &logs);
  EXPECT_STREQ(last.Text(), L"multiply");
  EXPECT_STREQ(logs.Text(), L" SearchItems:mode_multiply");

  // A later search does not touch the item the host was given.
  dialog.SetText(L"grid");
  dialog.Search(-1);
  EXPECT_EQ(dialog.Chosen()->commandId, 3204);
  EXPECT_STREQ(dialog.Chosen()->name, L"Multiply");
  DestroyWindow(host);
}

}  // namespace
