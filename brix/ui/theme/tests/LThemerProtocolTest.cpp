/*
 * Checks the themer protocol against real dialogs and buttons. A sample themer, built here from
 * the shared helpers, finds its control, subclasses it, records the owner window in a property and
 * adds a draw hook. The tests then send WM_USER + 5 to a control or WM_USER + 6 to the dialog and
 * read from two global counters how many procedures or hooks answered. The counters are shared by
 * the tests, so each is set to zero just before the message it has to count.
 */
#include "ui/theme/LThemerProtocol.h"

#include <gtest/gtest.h>

#include "../../controls/tests/KFactoryDialog.h"
#include "ui/controls/LControlFactories.h"

namespace {

using ktest::FactoryDialog;

int g_paints = 0;
int g_drawHooks = 0;

LRESULT CALLBACK SampleThemedProc(HWND control, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_DESTROY) return ThemedProcDestroy(control, message, wParam, lParam);
  if (message == WM_USER + 5) ++g_paints;
  return CallThemedPrevious(control, message, wParam, lParam);
}

// wParam carries the control id. With hooks for 100 and 101 in the list, a message for 101 must
// pass the check in one of them only.
INT_PTR SampleDrawHook(LWindow*, const LMessageParams* params, INT_PTR* user) {
  if (!HookIsForControl(user, static_cast<UINT>(params->wParam))) return 0;
  ++g_drawHooks;
  return 1;
}

// A themer built the way every themer is: target, subclass, owner, hook.
bool SampleThemer(LWindow* window, UINT id) {
  const HWND control = ThemerTarget(window, id);
  if (!control) return false;
  // The result is not checked, so a repeated call goes on to the property and the hook; both steps
  // must therefore bear repetition too.
  ThemeSubclassControl(control, &SampleThemedProc);
  SetPropW(control, L"Parent", window);
  return AddThemerHook(window, WM_USER + 6, &SampleDrawHook, id);
}

TEST(ThemerProtocol, ATwiceCalledThemerSubclassesAndHooksOnce) {
  FactoryDialog dialog;
  dialog.init = [](FactoryDialog& d) {
    // Standard buttons, not themed by a factory: the sample themer is the
    // only one.
    CreateChildControl(&d, L"Button", L"A", 100, WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, 0);
    CreateChildControl(&d, L"Button", L"B", 101, WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, 0);
  };
  ASSERT_TRUE(dialog.Create(100, 100));
  const HWND button = dialog.Item(100);
  // Read before the first themer call: afterwards the window procedure is the sample's own. A
  // second subclassing would show as a different value in OldWndProc.
  const LONG_PTR original = GetWindowLongPtrW(button, GWLP_WNDPROC);
  ASSERT_TRUE(SampleThemer(&dialog, 100));
  ASSERT_TRUE(SampleThemer(&dialog, 100));
  ASSERT_TRUE(SampleThemer(&dialog, 101));
  EXPECT_EQ(GetPropW(button, L"OldWndProc"), reinterpret_cast<HANDLE>(original));
  g_paints = 0;
  SendMessageW(button, WM_USER + 5, 0, 0);
  EXPECT_EQ(g_paints, 1) << "one subclass in the chain";
  int hooks = 0;
  for (MessageHook* h = *dialog.Hooks(); h; h = h->next) hooks += h->message == WM_USER + 6;
  EXPECT_EQ(hooks, 2) << "one hook per control";
  g_drawHooks = 0;
  SendMessageW(dialog.Window(), WM_USER + 6, 101, 0);
  EXPECT_EQ(g_drawHooks, 1) << "only the hook of that control answers";
  EXPECT_TRUE(DrawsDark(button, L"Parent"));
  DestroyWindow(button);
  EXPECT_EQ(GetPropW(button, L"OldWndProc"), nullptr);
  EXPECT_FALSE(SampleThemer(&dialog, 100)) << "no control of that id";
}

TEST(ThemerProtocol, APlainWindowIsLeftAlone) {
  FactoryDialog dialog;
  dialog.init = [](FactoryDialog& d) { AddPushButton(&d, L"A", 100); };
  ASSERT_TRUE(dialog.Create(100, 100, true));
  const HWND button = dialog.Item(100);
  const LONG_PTR original = GetWindowLongPtrW(button, GWLP_WNDPROC);
  EXPECT_FALSE(SampleThemer(&dialog, 100));
  EXPECT_EQ(GetWindowLongPtrW(button, GWLP_WNDPROC), original);
  EXPECT_EQ(*dialog.Hooks(), nullptr);
  // SampleThemer returned before its own SetPropW, so the owner is set by hand. The cast matters
  // because a property holds an untyped pointer, which is read back as an LWindow.
  SetPropW(button, L"Parent", static_cast<LWindow*>(&dialog));
  EXPECT_FALSE(DrawsDark(button, L"Parent"));
  EXPECT_FALSE(DrawsDark(button, L"DialogParent"));
}

}  // namespace

#include "ui/controls/LDialogUnits.h"
#include "ui/controls/LSubclassedControls.h"

namespace {

TEST(ThemerProtocol, AThemedControlStillTakesTheChildForwarder) {
  FactoryDialog dialog;
  dialog.init = [](FactoryDialog& d) {
    CreateChildControl(&d, L"Button", L"Link", 100, WS_CHILD | WS_VISIBLE | BS_AUTORADIOBUTTON, 0);
    AddStaticLabel(L"Note", &d, 1100);
  };
  ASSERT_TRUE(dialog.Create(300, 200));
  const HWND radio = dialog.Item(100);
  ASSERT_TRUE(ThemeSubclassControl(radio, &SampleThemedProc));
  // Each subclass keeps its predecessor under its own name: the forwarder
  // is not refused, and neither replaces the other.
  ASSERT_TRUE(InstallChildForwarder(&dialog, radio, 1100));
  g_paints = 0;
  // The forwarder was installed last and gets the message first; it has to pass it on for the
  // count to reach 1.
  SendMessageW(radio, WM_USER + 5, 0, 0);
  EXPECT_EQ(g_paints, 1);
  SetWindowPos(radio, nullptr, 10, 10, 200, 100, SWP_NOZORDER | SWP_NOACTIVATE);
  RECT note = {};
  GetWindowRect(dialog.Item(1100), &note);
  MapWindowPoints(nullptr, dialog.Window(), reinterpret_cast<POINT*>(&note), 2);
  // The label follows the radio button: its left edge is the button's 10 pixels plus 12 dialog
  // units, converted because their width depends on the dialog's font.
  EXPECT_EQ(note.left, 10 + DlgUnitsToPixelsX(dialog.Window(), 12));
  DestroyWindow(radio);
  EXPECT_EQ(GetPropW(radio, L"OldWndProc"), nullptr);
  EXPECT_EQ(GetPropW(radio, L"SubControlId"), nullptr);
}

}  // namespace
