/*
 * Opens real dialogs, both modal and modeless, built in memory or loaded from resources, and
 * checks which operations the dialog procedure calls and in what order. LoggedDialog and the
 * Logging hook append words to the shared g_log, which a test clears before the step it examines
 * and then compares as one string. ModelessDialog supplies a hidden window that tests drive with
 * SendMessageW, while the modal test uses a timer and real key presses. Other tests cover
 * notification sinks, the tie between a window and its object, layout, classes and fonts, and the
 * choice of a themer for a child control.
 */
#include "ui/window/LDialog.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "KMouseInput.h"
#include "HookTestWindow.h"
#include "ui/window/LOwnLoopDialog.h"

namespace {

// Shared by the hooks and dialogs of all tests here, so it must be cleared before a sequence is
// recorded. Each word ends with a space, which lets expected sequences be joined as plain text.
std::string g_log;

// A hook that logs its name (user value 1, a text) and answers user value 2.
INT_PTR Logging(LWindow*, const LMessageParams*, INT_PTR* user) {
  // The name travels as an integer, so it must be a string that outlives the handler; the tests
  // pass literals.
  g_log += reinterpret_cast<const char*>(user[0]);
  g_log += ' ';
  return user[1];
}

// A dialog that logs every operation the procedure calls.
class LoggedDialog : public LDialog {
 public:
  // Set to false, OK is refused and the dialog stays open.
  bool okAnswer = true;
  int destroys = 0;
  // Lets a test act once the dialog is up, which it could not do from outside while a modal run
  // blocks it.
  std::function<void(LoggedDialog&)> onShown;

  void OnInitDialog() override { g_log += "init "; }
  void OnShown() override {
    g_log += "shown ";
    // Calling an empty std::function throws, and most tests leave this one unset.
    if (onShown) onShown(*this);
  }
  bool OnOK() override {
    g_log += "ok ";
    return okAnswer;
  }
  bool OnCancel() override {
    g_log += "cancel ";
    return true;
  }
  void OnHelp() override { g_log += "help "; }
  void UpdateControls() override { g_log += "update "; }
  void OnCommand(UINT id, UINT code) override {
    g_log += "command:" + std::to_string(id) + ":" + std::to_string(code) + " ";
  }
  void OnDestroy() override {
    g_log += "destroy ";
    ++destroys;
  }
};

// The screen's pixel at a point, as the display shows it.
COLORREF ScreenPixel(POINT at) {
  const HDC screen = GetDC(nullptr);
  const COLORREF colour = GetPixel(screen, at.x, at.y);
  ReleaseDC(nullptr, screen);
  return colour;
}

// Looks at the dialog on the screen until its background shows (the display
// maps the window a little after it is shown), then presses the key, again
// while the dialog stays open (a window of a test running beside this one
// may have had the focus); gives up with result 99 rather than hang.
struct ScreenProbe {
  WORD key = 0;
  int ticks = 0;
  bool visible = false;
  // Starts as a value that is no real colour, so the first tick always looks at the screen.
  COLORREF centre = CLR_INVALID;
};
// A timer procedure gets no user pointer, so the probe is reached through this global. It must
// point to a live probe for as long as the timer runs.
ScreenProbe* g_probe = nullptr;

void CALLBACK ProbeTick(HWND window, UINT, UINT_PTR id, DWORD) {
  ScreenProbe& probe = *g_probe;
  ++probe.ticks;
  if (probe.centre != L_DARK_DIALOG_COLOUR) {
    UpdateWindow(window);
    probe.visible = IsWindowVisible(window) != FALSE;
    RECT client;
    GetClientRect(window, &client);
    POINT middle = {client.right / 2, client.bottom / 2};
    // The client centre is converted because ScreenPixel reads from the whole screen, not from the
    // window. Reading there proves that the colour was really displayed and not merely painted.
    ClientToScreen(window, &middle);
    probe.centre = ScreenPixel(middle);
    if (probe.centre != L_DARK_DIALOG_COLOUR && probe.ticks < 100) return;
    probe.ticks = 0;
  }
  if (probe.ticks > 300) {
    KillTimer(window, id);
    EndDialog(window, 99);
  } else if (probe.ticks % 20 == 1) {
    // Once the colour has been seen, the key goes out on ticks 1, 21, 41 and so on, about 600 ms
    // apart with the 30 ms timer. The dialog is brought forward before each press so that it gets
    // the key.
    SetForegroundWindow(window);
    ktest::PressKey(probe.key);
  }
}

TEST(Dialog, AMemoryTemplateDialogIsShownRunsItsHooksInOrderAndEndsWithItsResult) {
  const struct {
    const char* name;
    WORD key;
    bool result;
    const char* ending;
  } cases[] = {
      {"Enter", VK_RETURN, true, "hook:command ok destroy "},
      {"Escape", VK_ESCAPE, false, "hook:command cancel destroy "},
  };
  for (const auto& c : cases) {
    LoggedDialog dialog;
    AddMessageHandler(dialog.Hooks(), WM_INITDIALOG, &Logging, reinterpret_cast<INT_PTR>("hook:init"), 0);
    AddMessageHandler(dialog.Hooks(), WM_COMMAND, &Logging, reinterpret_cast<INT_PTR>("hook:command"), 0);
    ScreenProbe probe;
    probe.key = c.key;
    g_probe = &probe;
    // The modal call below does not return until the dialog ends, so the timer is set from OnShown
    // and ticks inside the dialog's own message loop.
    dialog.onShown = [](LoggedDialog& d) { SetTimer(d.Window(), 1, 30, &ProbeTick); };
    g_log.clear();
    EXPECT_EQ(LDialog::RunModalTemplateChars(&dialog, nullptr, 40, 8), c.result) << c.name;
    // The run itself only tells true from false; Result() keeps the number, 1 after OK and 2 after
    // Cancel.
    EXPECT_EQ(dialog.Result(), c.result ? 1 : 2) << c.name;
    EXPECT_TRUE(probe.visible) << c.name;
    EXPECT_EQ(probe.centre, L_DARK_DIALOG_COLOUR) << c.name << ": the dark background is on the screen";
    // The hook for a message runs before the dialog's own operation, and the controls are updated
    // before the dialog counts as shown. The command comes from the key, since the dialog has no
    // buttons.
    EXPECT_EQ(g_log, std::string("hook:init init update shown ") + c.ending) << c.name;
    EXPECT_EQ(dialog.destroys, 1) << c.name;
    EXPECT_EQ(dialog.Window(), nullptr) << c.name;
  }
}

// A modeless, hidden dialog for the cases that send it messages.
struct ModelessDialog {
  LoggedDialog dialog;
  // Kept apart from dialog.Window(), which turns null when the dialog ends although the window may
  // still exist. A test that destroys the window itself must set this to null, or the destructor
  // would destroy it again.
  HWND window = nullptr;
  ModelessDialog() {
    g_log.clear();
    if (LDialog::CreateModeless(&dialog, nullptr)) window = dialog.Window();
    // Drops the words logged during creation, so a test sees only what its own messages cause.
    g_log.clear();
  }
  ~ModelessDialog() {
    // Runs before the members are destroyed, so the dialog object is still alive while its window
    // goes away.
    if (window) DestroyWindow(window);
  }
};

const LMessageParams kNoParams = {0, 0};

TEST(Dialog, HookAnswersDecideWhetherTheDefaultHandlingRuns) {
  struct Case {
    const char* name;
    std::vector<INT_PTR> answers;
    bool defaultRuns;
    INT_PTR colourAnswer;  // 0: the dark brush of the background hooks
  };
  // A nonzero answer keeps the default handling from running. An answer of 1 means handled without
  // a value of its own: it does not replace the 5 given before it, and alone it leaves the dark
  // brush as the result. Only zeros let the default handling run.
  const Case cases[] = {
      {"5 then 1", {5, 1}, false, 5},
      {"7 alone", {7}, false, 7},
      {"1 alone", {1}, false, 0},
      {"no answer", {0, 0}, true, 0},
  };
  for (const Case& c : cases) {
    ModelessDialog d;
    ASSERT_NE(d.window, nullptr);
    // The colour message carries a control and its device context, so a real child is made for it.
    const HWND staticControl = CreateChildControl(&d.dialog, L"Static", L"x", 100, WS_CHILD, 0);
    const char* names[] = {"a", "b"};
    for (size_t i = 0; i < c.answers.size(); ++i) {
      AddMessageHandler(d.dialog.Hooks(), WM_COMMAND, &Logging, reinterpret_cast<INT_PTR>(names[i]), c.answers[i]);
      AddMessageHandler(d.dialog.Hooks(), WM_CTLCOLORSTATIC, &Logging, reinterpret_cast<INT_PTR>(names[i]),
                        c.answers[i]);
    }
    const HDC dc = GetDC(staticControl);
    const INT_PTR colour = SendMessageW(d.window, WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc),
                                        reinterpret_cast<LPARAM>(staticControl));
    ReleaseDC(staticControl, dc);
    // The expected brush is fetched by calling the background hook directly, which works only
    // because the hook hands out the same brush on each call.
    if (c.colourAnswer)
      EXPECT_EQ(colour, c.colourAnswer) << c.name;
    else
      EXPECT_EQ(colour, DarkControlColourHook(nullptr, &kNoParams, nullptr)) << c.name;
    g_log.clear();
    SendMessageW(d.window, WM_COMMAND, IDOK, 0);
    // Both hooks run even when the first has already answered, so an answer stops the default
    // handling but not the hooks after it.
    const std::string expected = c.answers.size() == 2 ? "a b " : "a ";
    EXPECT_EQ(g_log, c.defaultRuns ? expected + "ok destroy " : expected) << c.name;
    EXPECT_EQ(d.dialog.Window() == nullptr, c.defaultRuns) << c.name;
  }
}

TEST(Dialog, OkCancelHelpAndOtherCommands) {
  {
    ModelessDialog d;
    d.dialog.okAnswer = false;
    SendMessageW(d.window, WM_COMMAND, IDOK, 0);
    // A refused OK is followed by an update of the controls, as after an ordinary command, while
    // an accepted one goes on to destroy.
    EXPECT_EQ(g_log, "ok update ") << "OK refused: the dialog stays";
    EXPECT_EQ(d.dialog.Window(), d.window);
    g_log.clear();
    SendMessageW(d.window, WM_COMMAND, IDHELP, 0);
    EXPECT_EQ(g_log, "help ");
    g_log.clear();
    // The low word is the control's id and the high word the notification code; EN_CHANGE is 768.
    SendMessageW(d.window, WM_COMMAND, MAKEWPARAM(1234, EN_CHANGE), 0);
    EXPECT_EQ(g_log, "command:1234:768 update ");
    g_log.clear();
    SendMessageW(d.window, WM_COMMAND, IDCANCEL, 0);
    EXPECT_EQ(g_log, "cancel destroy ");
    EXPECT_EQ(d.dialog.Window(), nullptr);
    // The WM_DESTROY that follows no longer reaches the object.
    DestroyWindow(d.window);
    d.window = nullptr;
    // Still 1: ending the dialog already called OnDestroy, and destroying the window must not call
    // it a second time.
    EXPECT_EQ(d.dialog.destroys, 1);
  }
  {
    // A modeless window that is destroyed ends through WM_DESTROY, once.
    ModelessDialog d;
    DestroyWindow(d.window);
    d.window = nullptr;
    EXPECT_EQ(g_log, "destroy ");
    EXPECT_EQ(d.dialog.Window(), nullptr);
    EXPECT_EQ(*d.dialog.Hooks(), nullptr) << "the background hooks went with the window";
  }
}

struct Sink : LNotifySink {
  std::string calls;
  void OnNotify(UINT code, WPARAM wParam, LPARAM lParam) override {
    calls += std::to_string(code) + ":" + std::to_string(wParam) + ":" + std::to_string(lParam) + " ";
  }
};

TEST(Dialog, NotificationsReachTheRegisteredSink) {
  ModelessDialog d;
  Sink sink;
  ASSERT_TRUE(AddCommandHook(&d.dialog, 5001, &sink));
  ASSERT_TRUE(AddCommandHook(&d.dialog, 5005, nullptr));
  // The code is sent as an offset from LWM_NOTIFY_BASE, and the sink receives it with the base
  // taken off, here 5001.
  SendMessageW(d.window, LWM_NOTIFY_BASE + 5001, 3, 4);
  EXPECT_EQ(sink.calls, "5001:3:4 ");
  EXPECT_EQ(d.dialog.DispatchHooks(LWM_NOTIFY_BASE + 5001, 0, 0), 1);
  EXPECT_EQ(d.dialog.DispatchHooks(LWM_NOTIFY_BASE + 5005, 0, 0), 0) << "a null sink leaves it unhandled";
  EXPECT_EQ(d.dialog.DefaultDialogProc(LWM_NOTIFY_BASE + 5005, 0, 0), 0);
}

// Writes the current message through the address in the first user value, then answers 0 so that
// the message still counts as unhandled.
INT_PTR RecordsDispatched(LWindow*, const LMessageParams*, INT_PTR* user) {
  *reinterpret_cast<UINT*>(user[0]) = CurrentDispatchedMessage;
  return 0;
}

TEST(Dialog, TheDispatchedMessageIsKnownDuringItsDispatchOnly) {
  ModelessDialog d;
  UINT seen = 0;
  AddMessageHandler(d.dialog.Hooks(), WM_USER + 9, &RecordsDispatched, reinterpret_cast<INT_PTR>(&seen));
  SendMessageW(d.window, WM_USER + 9, 0, 0);
  EXPECT_EQ(seen, UINT(WM_USER + 9));
  EXPECT_EQ(CurrentDispatchedMessage, 0u);
  // A window whose object let go of it is not dispatched.
  d.dialog.SetWindow(nullptr);
  seen = 0;
  SendMessageW(d.window, WM_USER + 9, 0, 0);
  EXPECT_EQ(seen, 0u);
  // Tied together again before the fixture destroys the window, so that the object still takes
  // part in the normal ending.
  d.dialog.SetWindow(d.window);
}

TEST(Dialog, AWindowThatOutlivesItsObjectNoLongerReachesIt) {
  HWND window = nullptr;
  {
    LoggedDialog dialog;
    ASSERT_TRUE(LDialog::CreateModeless(&dialog, nullptr));
    window = dialog.Window();
    // The window finds its object through this slot, so the object's destructor has to clear it
    // when the window lives longer.
    EXPECT_EQ(GetWindowLongPtrW(window, DWLP_USER), reinterpret_cast<LONG_PTR>(&dialog));
  }
  // The object's memory is gone: the procedure must not look at it.
  EXPECT_EQ(GetWindowLongPtrW(window, DWLP_USER), 0);
  g_log.clear();
  SendMessageW(window, WM_COMMAND, IDOK, 0);
  DestroyWindow(window);
  // Neither the OK command nor the destruction may log anything; a word here would mean that a
  // dead object was called.
  EXPECT_EQ(g_log, "");
}

struct CountingSink : LSizeSink {
  int calls = 0;
  int width = 0, height = 0;
  void Layout(int w, int h) override {
    ++calls;
    width = w;
    height = h;
  }
};

TEST(Dialog, LayoutToClientSkipsAMinimisedWindow) {
  ModelessDialog d;
  // 300 by 200 is the outer size. The sink is given the client area, which is why the expected
  // numbers are read from the window.
  SetWindowPos(d.window, nullptr, 0, 0, 300, 200, SWP_NOZORDER | SWP_NOACTIVATE);
  CountingSink sink;
  d.dialog.LayoutToClient(&sink);
  RECT client;
  GetClientRect(d.window, &client);
  EXPECT_EQ(sink.calls, 1);
  EXPECT_EQ(sink.width, client.right);
  EXPECT_EQ(sink.height, client.bottom);
  ShowWindow(d.window, SW_MINIMIZE);
  d.dialog.LayoutToClient(&sink);
  // The count stays at 1, so the controls are not squeezed into the tiny client area of a
  // minimised window.
  EXPECT_EQ(sink.calls, 1);
}

TEST(Dialog, PopupsUseTheDropShadowClass) {
  LoggedDialog dialog;
  g_log.clear();
  ASSERT_TRUE(LDialog::CreateBorderedPopup(&dialog, nullptr));
  const HWND window = dialog.Window();
  wchar_t name[64] = {};
  GetClassNameW(window, name, 64);
  EXPECT_STREQ(name, L"LDropShadowDialog");
  EXPECT_TRUE(GetClassLongPtrW(window, GCL_STYLE) & CS_DROPSHADOW);
  EXPECT_TRUE(GetWindowLongPtrW(window, GWL_STYLE) & WS_BORDER);
  // There is no "shown" here: this way of creating a window runs the initialisation and the update
  // only.
  EXPECT_EQ(g_log, "init update ");
  DestroyWindow(window);
}

TEST(Dialog, AResourceDialogGetsTheDialogFontAndKeepsItsItems) {
  LoggedDialog dialog;
  const HWND window = CreateDialogFromResourceFont(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(101), nullptr, &dialog);
  ASSERT_NE(window, nullptr);
  wchar_t text[64] = {};
  // Reading the items back by id shows that they survived the move caused by the longer typeface
  // name.
  GetDlgItemTextW(window, 100, text, 64);
  EXPECT_STREQ(text, L"Name:");
  EXPECT_NE(GetDlgItem(window, 101), nullptr);
  GetDlgItemTextW(window, IDOK, text, 64);
  EXPECT_STREQ(text, L"OK");
  LOGFONTW font = {};
  ASSERT_TRUE(GetObjectW(reinterpret_cast<HFONT>(SendMessageW(window, WM_GETFONT, 0, 0)), sizeof font, &font));
  EXPECT_STREQ(font.lfFaceName, L"MS Shell Dlg 2");
  EXPECT_EQ(font.lfWeight, 700) << "the resource's weight stays";
  EXPECT_TRUE(font.lfItalic);
  DestroyWindow(window);
  // A resource that does not exist gives a null window, and the dialog object is then left without
  // one.
  EXPECT_EQ(CreateDialogFromResourceFont(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(999), nullptr, &dialog), nullptr);
}

TEST(Dialog, AResourceDialogHasItsChildrenThemedOnce) {
  struct ResourceDialog : LoggedDialog {
    bool themedBefore = true;
    // Starts as false, so a true value afterwards shows that OnInitDialog really ran.
    bool themedAtInit = false;
    void OnInitDialog() override { themedAtInit = Themed(); }
    // Ends the modal run as soon as the dialog is shown; the result 1 makes RunFromResource return
    // true without any input.
    void OnShown() override { EndModal(1); }
  } dialog;
  dialog.themedBefore = dialog.Themed();
  EXPECT_TRUE(LDialog::RunFromResource(&dialog, nullptr, GetModuleHandleW(nullptr), MAKEINTRESOURCEW(101)));
  EXPECT_TRUE(dialog.themedBefore) << "a new object counts as themed";
  EXPECT_TRUE(dialog.themedAtInit) << "the walk ran before OnInitDialog";
}

TEST(Dialog, TheThemingWalkChoosesEachChildsThemer) {
  struct Case {
    const wchar_t* className;
    DWORD style;
    UINT id;
    bool previousIsUpDown;
    bool skip;
    LChildThemer themer;
  };
  using T = LChildThemer;
  // Class names are matched without regard to case. BS_PUSHLIKE turns a check box into a push
  // button, and SS_NOTIFY turns an icon into a link. CBS_DROPDOWNLIST includes the bit of
  // CBS_DROPDOWN, so the whole type has to be compared. An edit that follows an up-down control
  // gets no themer, and the skip flag affects id 100 but not 101.
  const Case cases[] = {
      {L"Button", BS_GROUPBOX, 1, false, false, T::kGroupBox},
      {L"button", BS_AUTOCHECKBOX, 1, false, false, T::kCheckBox},
      {L"Button", BS_AUTOCHECKBOX | BS_PUSHLIKE, 1, false, false, T::kPushButton},
      {L"Button", BS_AUTORADIOBUTTON, 1, false, false, T::kRadioButton},
      {L"Button", BS_DEFPUSHBUTTON, 1, false, false, T::kPushButton},
      {L"Static", SS_ETCHEDFRAME, 1, false, false, T::kEtchedLine},
      {L"Static", SS_ICON | SS_NOTIFY, 1, false, false, T::kLinkStatic},
      {L"Static", SS_ICON, 1, false, false, T::kNone},
      {L"Static", SS_BITMAP, 1, false, false, T::kNone},
      {L"STATIC", SS_RIGHT, 1, false, false, T::kTextStatic},
      {L"ComboBox", CBS_DROPDOWN, 1, false, false, T::kDropDownCombo},
      {L"ComboBox", CBS_DROPDOWNLIST, 1, false, false, T::kDropDownListCombo},
      {L"msctls_trackbar32", 0, 1, false, false, T::kTrackbar},
      {L"Edit", ES_MULTILINE, 1, false, false, T::kMultilineEdit},
      {L"Edit", 0, 1, false, false, T::kEdit},
      {L"Edit", 0, 1, true, false, T::kNone},
      {L"Edit", 0, 100, false, true, T::kNone},
      {L"Edit", 0, 101, false, true, T::kEdit},
      {L"SysTabControl32", 0, 1, false, false, T::kTabControl},
      {L"LDBEdit", 0, 1, false, false, T::kDbEdit},
      {L"SysListView32", 0, 1, false, false, T::kNone},
  };
  // Iterates by reference because the failure message works out the row number from the address of
  // c.
  for (const Case& c : cases)
    EXPECT_EQ(ChooseChildThemer(c.className, c.style, c.id, c.previousIsUpDown, c.skip), c.themer)
        << static_cast<int>(&c - cases);
}

}  // namespace
