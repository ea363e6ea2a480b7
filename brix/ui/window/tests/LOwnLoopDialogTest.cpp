/*
 * Runs dialogs through their own message loops and checks how the runs end, then checks the key
 * handler and shortcut tables alone. The dialog classes here take a script that runs from OnShown;
 * it queues keys, closes the window or moves the focus, and the loop then reads what was queued.
 * What must be seen while the window is open is copied into locals by the script, since the window
 * is gone when the run returns. The popup tests also go through the stored settings, so they clear
 * their section before and after. The key tests call the handler directly with made-up message
 * parameters.
 */
#include "ui/window/LOwnLoopDialog.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "HookTestWindow.h"
#include "gen/LSettings.h"

namespace {

// A key press as the system queues it for the focused window.
void PostKey(HWND window, UINT key, bool repeat = false) {
  // The low word of lParam is the repeat count, here 1. Bit 30 says the key was already down,
  // which marks an auto-repeat.
  PostMessageW(window, WM_KEYDOWN, key, 1 | (repeat ? (1 << 30) : 0));
}

// An own-loop dialog that writes what happens to it into a log and runs a
// script once it is shown.
class ScriptedDialog : public LModalLoopDialog {
 public:
  std::string log;
  int updates = 0;
  std::function<void(ScriptedDialog&)> script;

  void OnInitDialog() override { log += "init "; }
  void OnShown() override {
    log += "shown ";
    // The check is needed because calling an empty std::function throws.
    if (script) script(*this);
  }
  void OnDestroy() override { log += "destroy "; }
  void UpdateControls() override { ++updates; }
  bool OnKeyDown(uint32_t key) override {
    log += "key:" + std::to_string(key) + " ";
    // True takes the key. Enter and Escape get false, so they are logged here first and still go
    // on to end the run.
    return key == 'K';  // the dialog's own shortcut
  }
};

TEST(OwnLoopDialog, KeysReachTheKeyHandlerFirstAndEnterOrEscapeEndTheRun) {
  const struct {
    UINT key;
    bool result;
  } cases[] = {{VK_RETURN, true}, {VK_ESCAPE, false}};
  for (const auto& c : cases) {
    ktest::HookTestWindow owner(200, 100);
    // SW_SHOWNA shows the owner without activating it.
    ShowWindow(owner.Window(), SW_SHOWNA);
    ScriptedDialog dialog;
    bool ownerDisabled = false;
    dialog.script = [&](ScriptedDialog& d) {
      // Sampled while the dialog is open, because the owner is enabled again by the time
      // RunDialogOwnLoop returns.
      ownerDisabled = !IsWindowEnabled(owner.Window());
      PostKey(d.Window(), 'K');
      PostKey(d.Window(), c.key);
    };
    EXPECT_EQ(RunDialogOwnLoop(&dialog, owner.Window(), 120, 60), c.result) << c.key;
    EXPECT_TRUE(ownerDisabled);
    EXPECT_TRUE(IsWindowEnabled(owner.Window()));
    // 'K' is 75 and VK_RETURN is 13, so the Enter case expects "init shown key:75 key:13 destroy
    // ". The order shows that the key handler saw the ending key before the window went.
    const std::string keys = "key:75 key:" + std::to_string(c.key) + " ";
    EXPECT_EQ(dialog.log, "init shown " + keys + "destroy ") << c.key;
    EXPECT_EQ(dialog.updates, 2) << "once at init, once for the key it took";
    EXPECT_EQ(dialog.Window(), nullptr);
  }
}

TEST(OwnLoopDialog, AQuitInsideTheLoopReachesTheCallersLoopWithItsExitCode) {
  ScriptedDialog dialog;
  dialog.script = [](ScriptedDialog&) { PostQuitMessage(42); };
  EXPECT_FALSE(RunDialogOwnLoop(&dialog, nullptr, 120, 60));
  // The return value is false just as for Escape; after a quit, Result() holds 2.
  EXPECT_EQ(dialog.Result(), 2);
  EXPECT_EQ(dialog.log, "init shown destroy ");
  EXPECT_EQ(dialog.Window(), nullptr);
  MSG message = {};
  // PM_REMOVE also takes the quit out of the thread's queue. Left there, it would end the loop of
  // the next test that runs one on this thread.
  ASSERT_TRUE(PeekMessageW(&message, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) << "the quit was lost";
  EXPECT_EQ(message.wParam, 42u);
}

// A popup of two edit fields that logs its layouts.
class TestPopup : public LPopupDialog {
 public:
  std::string log;
  int layouts = 0;
  std::function<void(TestPopup&)> script;
  const wchar_t* caption = nullptr;

  void OnInitDialog() override {
    if (caption) SetWindowTextW(Window(), caption);
    // The ids 10 and 11 are how the focus test finds the two fields again.
    CreateChildControl(this, L"Edit", L"", 10, WS_CHILD | WS_VISIBLE | WS_TABSTOP, 0);
    CreateChildControl(this, L"Edit", L"", 11, WS_CHILD | WS_VISIBLE | WS_TABSTOP, 0);
  }
  void OnShown() override {
    if (script) script(*this);
  }
  void OnDestroy() override {
    log += "destroy ";
    OnPopupDestroy();
  }
  void Layout(int, int) override { ++layouts; }
};

TEST(OwnLoopDialog, APopupEndsWithEscapeOrCloseAndRemembersItsSizeUnderItsTitle) {
  const wchar_t* title = L"KTestPopupPlacement";
  // A size stored by an earlier run would otherwise decide how large the popup opens. The section
  // is deleted again at the end.
  DeleteSettingsSection(title);
  // Escape is posted to the control that has the focus, where a real key press would arrive, and
  // to the popup itself if nothing has it. It ends the run with false, while Close() ends it with
  // true.
  const struct {
    const char* name;
    std::function<void(TestPopup&)> script;
    bool result;
  } cases[] = {
      {"Escape", [](TestPopup& p) { PostKey(GetFocus() ? GetFocus() : p.Window(), VK_ESCAPE); }, false},
      {"Close", [](TestPopup& p) { p.Close(); }, true},
  };
  for (const auto& c : cases) {
    TestPopup popup;
    RECT window = {};
    popup.script = [&](TestPopup& p) {
      // The rectangle is taken before the script ends the popup, and is compared below with the
      // Width and Height found in the settings after the run.
      GetWindowRect(p.Window(), &window);
      c.script(p);
    };
    EXPECT_EQ(LModalLoopDialog::RunModal(title, &popup, nullptr, 40, 10, 30, 8), c.result) << c.name;
    EXPECT_EQ(popup.log, "destroy ") << c.name;
    EXPECT_GT(popup.layouts, 0) << c.name;
    EXPECT_GE(popup.minWidth, 30 * 4) << "pixels of at least a dialog unit each";
    EXPECT_EQ(ReadSettingInt(title, L"Width", 0), window.right - window.left) << c.name;
    EXPECT_EQ(ReadSettingInt(title, L"Height", 0), window.bottom - window.top) << c.name;
  }
  // A stored size below the minimum comes back raised to it.
  WriteSettingInt(title, L"Width", 10);
  // 10 pixels is far below the minimum, which the loop above showed to be at least 120 wide, so
  // both values have to be raised.
  WriteSettingInt(title, L"Height", 10);
  TestPopup popup;
  SIZE shown = {};
  popup.script = [&](TestPopup& p) {
    RECT r;
    GetWindowRect(p.Window(), &r);
    // These are outer sizes with the frame, so minWidth and minHeight must be measured the same
    // way.
    shown = {r.right - r.left, r.bottom - r.top};
    p.Close();
  };
  EXPECT_TRUE(LModalLoopDialog::RunModal(title, &popup, nullptr, 40, 10, 30, 8));
  EXPECT_EQ(shown.cx, popup.minWidth);
  EXPECT_EQ(shown.cy, popup.minHeight);
  // The placement's section does not become the caption: the popup keeps
  // the one it gave itself (windows are found by it).
  TestPopup captioned;
  wchar_t caption[64] = L"";
  captioned.script = [&](TestPopup& p) {
    GetWindowTextW(p.Window(), caption, 64);
    p.Close();
  };
  captioned.caption = L"A popup's own caption";
  EXPECT_TRUE(LModalLoopDialog::RunModal(title, &captioned, nullptr, 40, 10, 30, 8));
  EXPECT_STREQ(caption, L"A popup's own caption");
  DeleteSettingsSection(title);
}

TEST(OwnLoopDialog, APopupThatClosesOnFocusLossStaysWhileFocusMovesInsideIt) {
  TestPopup popup;
  bool openAfterInnerMoves = false;
  ktest::HookTestWindow other(100, 100);
  popup.script = [&](TestPopup& p) {
    // Switched on only after the popup is shown, so the focus changes of opening it do not count.
    DlgSetCloseOnFocusLoss(&p, true);
    SetFocus(GetDlgItem(p.Window(), 10));
    SetFocus(GetDlgItem(p.Window(), 11));
    SetFocus(p.Window());
    SetFocus(GetDlgItem(p.Window(), 10));
    MSG m;
    // Handles all that the focus moves left in the queue. If one of them had posted a close, it
    // would take effect here, before the popup is checked.
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&m);
      DispatchMessageW(&m);
    }
    openAfterInnerMoves = p.Window() != nullptr;
    // Another program's window comes to the front.
    ShowWindow(other.Window(), SW_SHOW);
    SetActiveWindow(other.Window());
  };
  // Closing by loss of focus gives false, the same answer as Escape.
  EXPECT_FALSE(LModalLoopDialog::RunModal(L"", &popup, nullptr, 30, 8, 20, 4));
  EXPECT_TRUE(openAfterInnerMoves);
  EXPECT_EQ(popup.log, "destroy ");
}

// Logs each call with its value in hexadecimal. Since each handler returns true, a false from
// TranslateKeyMessage means that the message reached none of them.
class KeyLog : public LKeyHandler {
 public:
  std::string log;
  bool OnChar(WPARAM c) override { return Add("char", uint32_t(c)); }
  bool OnKeyDown(uint32_t k) override { return Add("down", k); }
  bool OnKeyRepeat(uint32_t k) override { return Add("repeat", k); }
  bool OnKeyUp(uint32_t k) override { return Add("up", k); }

 private:
  bool Add(const char* what, uint32_t value) {
    char text[40];
    snprintf(text, sizeof text, "%s:%x ", what, value);
    log += text;
    return true;
  }
};

TEST(KeyHandler, AHeldKeyRepeatsAndItsReleaseIsThePlainKey) {
  BYTE keys[256] = {};
  GetKeyboardState(keys);
  BYTE held[256];
  memcpy(held, keys, sizeof held);
  // The high bit of a key's byte means "down". Setting the thread's keyboard state stands in for
  // really holding Ctrl and Shift.
  held[VK_CONTROL] = held[VK_SHIFT] = 0x80;
  ASSERT_TRUE(SetKeyboardState(held));
  KeyLog handler;
  EXPECT_TRUE(handler.TranslateKeyMessage(nullptr, WM_KEYDOWN, 'S', 1));
  // The count is 3, and bit 30 turns the key press into a repeat.
  EXPECT_TRUE(handler.TranslateKeyMessage(nullptr, WM_KEYDOWN, 'S', 3 | (1 << 30)));
  EXPECT_EQ(handler.lastRepeatCount, 3);
  // A release has bits 30 and 31 set. The unsigned 3u keeps the shift out of the sign bit.
  EXPECT_TRUE(handler.TranslateKeyMessage(nullptr, WM_KEYUP, 'S', 1 | (3u << 30)));
  EXPECT_EQ(handler.lastRepeatCount, 1);
  held[VK_CONTROL] = held[VK_SHIFT] = 0;
  held[VK_MENU] = 0x80;
  SetKeyboardState(held);
  EXPECT_TRUE(handler.TranslateKeyMessage(nullptr, WM_SYSKEYDOWN, VK_F4, 1));
  // Puts back the state saved at the start, so that no later test sees a modifier held.
  SetKeyboardState(keys);
  EXPECT_TRUE(handler.TranslateKeyMessage(nullptr, WM_CHAR, 's', 1));
  EXPECT_FALSE(handler.TranslateKeyMessage(nullptr, WM_MOUSEMOVE, 0, 0));
  // 'S' is 0x53. Ctrl and Shift together add 0x60000, and Alt adds 0x10000 to VK_F4, which is
  // 0x73. The release is logged as plain 53 although both modifiers were still down.
  EXPECT_EQ(handler.log, "down:60053 repeat:60053 up:53 down:10073 char:73 ");
}

TEST(KeyHandler, ShortcutNamesAndTables) {
  wchar_t name[260];
  wchar_t plain[260];
  GetShortcutKeyName('S', plain);
  EXPECT_STREQ(plain, L"S");
  GetShortcutKeyName('S' | L_KEY_CTRL | L_KEY_SHIFT, name);
  EXPECT_STREQ(name, L"Ctrl+Shift+S");
  GetShortcutKeyName(VK_CONTROL, plain);
  GetShortcutKeyName(VK_CONTROL | L_KEY_CTRL, name);
  EXPECT_STRNE(plain, L"");
  EXPECT_STREQ(name, plain) << "the Ctrl key itself has no Ctrl+ prefix";
  GetShortcutKeyName(VK_DELETE | L_KEY_ALT, name);
  // rfind with position 0 matches only at the start, so this is a prefix test. The length check
  // after it makes sure that a key name follows the four characters of "Alt+".
  EXPECT_EQ(std::wstring(name).rfind(L"Alt+", 0), 0u);
  EXPECT_GT(wcslen(name), 4u);

  ktest::HookTestWindow window(10, 10);
  // Static, so that the lambda can use it without a capture. It outlives the test, hence the
  // clear() before use.
  static std::string commands;
  commands.clear();
  AddMessageHandler(window.Hooks(), WM_COMMAND, [](LWindow*, const LMessageParams* p, INT_PTR*) -> INT_PTR {
    commands += std::to_string(p->wParam) + " ";
    return 1;
  });
  // 'O' with Ctrl is listed twice, and the first entry wins: the log gets 2113, never 9. With a
  // count of 1 only the 'S' entry is searched, so the same key finds nothing.
  const LShortcutEntry table[] = {{'S' | L_KEY_CTRL, 2114}, {'O' | L_KEY_CTRL, 2113}, {'O' | L_KEY_CTRL, 9}};
  EXPECT_TRUE(DispatchShortcut(table, window.Window(), 'O' | L_KEY_CTRL, 3));
  EXPECT_FALSE(DispatchShortcut(table, window.Window(), 'O', 3));
  EXPECT_FALSE(DispatchShortcut(table, window.Window(), 'O' | L_KEY_CTRL, 1)) << "past the count";
  // No messages are pumped before this check, so the command must have arrived before
  // DispatchShortcut returned.
  EXPECT_EQ(commands, "2113 ");
}

}  // namespace
