/*
 * Drives edits and a combo box in small dialogs through messages, focus changes and cursor moves,
 * and checks what their subclasses swallow, pass on or report. Subclasses keep their settings in
 * window properties, so many tests read or set those by name. Commands that reach the dialog
 * collect in a global list and messages that reach a control's own procedure in a global counter;
 * both outlive a test and have to be reset before they are compared. Colours are tested by calling
 * the dialog's hooks directly and by reading pixels.
 */
#include "ui/controls/LSubclassedControls.h"

#include <commctrl.h>
#include <gtest/gtest.h>
#include <richedit.h>

#include <string>
#include <vector>

#include "KFactoryDialog.h"
#include "ui/controls/LWindowSubclass.h"
#include "ui/theme/LDarkPalette.h"

namespace {

using ktest::FactoryDialog;
using ktest::PumpFor;
constexpr DWORD kSubclassChild = WS_CHILD | WS_VISIBLE;

// Commands that reach the dialog, in order.
std::vector<UINT> g_commands;
// Only commands sent as (command, 0): not the edits' own notifications.
INT_PTR RecordSubclassCommand(LWindow*, const LMessageParams* params, INT_PTR*) {
  // A control's notification carries its code in the high word and its window in lParam. An
  // EN_CHANGE from an edit is therefore skipped, and only a bare command number is kept.
  if (HIWORD(params->wParam) != 0 || params->lParam != 0) return 0;
  g_commands.push_back(LOWORD(params->wParam));
  return 1;
}

HWND MakeEdit(FactoryDialog& d, UINT id, DWORD style = 0) {
  const HWND edit = CreateChildControl(&d, L"Edit", L"", id, kSubclassChild | WS_TABSTOP | style, WS_EX_CLIENTEDGE);
  // Identifiers also set the place: each step of one moves the edit 30 pixels down, so 100 lies at
  // y = 10 and 102 at y = 70. Numbers below 100 would land above the dialog's top.
  SetWindowPos(edit, nullptr, 10, 10 + 30 * static_cast<int>(id - 100), 150, 22, SWP_NOZORDER);
  return edit;
}

// A dialog with edits 100..102 whose commands are recorded.
struct EditDialog : FactoryDialog {
  explicit EditDialog(DWORD extraStyle = 0) {
    // The style is captured by value because the constructor's argument is gone by the time init
    // might run again. Only edit 100 gets it; the other two stay ordinary, to move the focus to.
    init = [extraStyle](FactoryDialog& d) {
      AddMessageHandler(d.Hooks(), WM_COMMAND, &RecordSubclassCommand);
      MakeEdit(d, 100, extraStyle);
      MakeEdit(d, 101);
      MakeEdit(d, 102);
    };
    // The list is global, so each new dialog starts it empty, before the window exists.
    g_commands.clear();
    Create(220, 120);
  }
};

std::wstring EditTextOf(HWND edit) {
  wchar_t text[300] = {};
  GetWindowTextW(edit, text, 300);
  return text;
}

// What the control's own procedure sees.
int g_counted = 0;
WNDPROC g_original = nullptr;
LRESULT CALLBACK CountingSubclassProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_USER + 1) ++g_counted;
  // The name must be the one given at installation, since the previous procedure is looked up
  // under it.
  return CallStoredWindowProc(window, L"KCount", message, wParam, lParam);
}

TEST(WindowSubclass, ASecondInstallIsRefusedAndTheChainStaysIntact) {
  EditDialog d;
  const HWND edit = d.Item(100);
  // Read before the subclass goes in, as the reference for both the stored procedure and the
  // restored one.
  g_original = reinterpret_cast<WNDPROC>(GetWindowLongPtrW(edit, GWLP_WNDPROC));
  EXPECT_TRUE(InstallSubclass(edit, L"KCount", &CountingSubclassProc));
  // Twice would store the subclass as its own predecessor: an endless loop.
  EXPECT_FALSE(InstallSubclass(edit, L"KCount", &CountingSubclassProc));
  EXPECT_EQ(StoredWindowProc(edit, L"KCount"), g_original);
  g_counted = 0;
  SendMessageW(edit, WM_USER + 1, 0, 0);
  // Exactly one call proves that the refused second installation didn't put the procedure into the
  // chain twice.
  EXPECT_EQ(g_counted, 1);
  RestoreSubclass(edit, L"KCount");
  EXPECT_EQ(reinterpret_cast<WNDPROC>(GetWindowLongPtrW(edit, GWLP_WNDPROC)), g_original);
  EXPECT_EQ(GetPropW(edit, L"KCount"), nullptr);
  EXPECT_FALSE(InstallSubclass(nullptr, L"KCount", &CountingSubclassProc));
  // After the restore nothing is stored under the name, so the call has no procedure to forward to
  // and must still return.
  EXPECT_EQ(CallStoredWindowProc(edit, L"KCount", WM_USER + 1, 0, 0), 0) << "no stored procedure: answers 0";
}

TEST(InlineEdit, KeysAndClicksEndTheEditWithOneCommand) {
  constexpr UINT kAccept = 7001, kCancel = 7002;
  struct Case {
    const char* name;
    DWORD style;
    UINT accept, cancel;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    std::vector<UINT> commands;
    LRESULT answer;
    // When this is true the answer column is not compared, because the reply is then the edit's
    // own.
    bool passedOn;  // the edit itself saw the key or click
  };
  // Client coordinates: 20 pixels left of the edit, and a point within its 150 by 22. The low word
  // holds -20 as 0xFFEC, so the subclass has to read it as signed; read as 65516 it would still be
  // outside, but on the other side.
  const LPARAM outside = MAKELPARAM(-20, 5), inside = MAKELPARAM(5, 5);
  const Case cases[] = {
      {"Enter accepts", 0, kAccept, kCancel, WM_KEYUP, VK_RETURN, 0, {kAccept}, 0, false},
      {"Enter in a want-return edit is a new line", ES_MULTILINE | ES_WANTRETURN, kAccept, kCancel, WM_KEYUP,
       VK_RETURN, 0, {}, 0, true},
      {"Enter without accept goes on", 0, 0, kCancel, WM_KEYUP, VK_RETURN, 0, {}, 0, true},
      {"Escape cancels", 0, kAccept, kCancel, WM_KEYUP, VK_ESCAPE, 0, {kCancel}, 0, false},
      {"Escape without cancel goes on", 0, kAccept, 0, WM_KEYUP, VK_ESCAPE, 0, {}, 0, true},
      {"Tab accepts and goes on", 0, kAccept, kCancel, WM_KEYUP, VK_TAB, 0, {kAccept}, 0, true},
      {"click outside accepts", 0, kAccept, kCancel, WM_LBUTTONDOWN, MK_LBUTTON, outside, {kAccept}, 0, false},
      {"right click outside accepts", 0, kAccept, kCancel, WM_RBUTTONDOWN, MK_RBUTTON, outside, {kAccept}, 0, false},
      {"click inside goes on", 0, kAccept, kCancel, WM_LBUTTONDOWN, MK_LBUTTON, inside, {}, 0, true},
      {"losing the focus accepts", 0, kAccept, kCancel, WM_KILLFOCUS, 0, 0, {kAccept}, 0, false},
      {"the dialog manager leaves it every key", 0, kAccept, kCancel, WM_GETDLGCODE, 0, 0, {}, DLGC_WANTALLKEYS,
       false},
  };
  for (const Case& c : cases) {
    EditDialog d(c.style);
    const HWND edit = d.Item(100);
    // What reaches the edit's own procedure, under the inline subclass.
    struct Seen {
      static LRESULT CALLBACK Proc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
        if (m == WM_KEYUP || m == WM_LBUTTONDOWN || m == WM_RBUTTONDOWN) ++g_counted;
        return CallStoredWindowProc(w, L"KSeen", m, wp, lp);
      }
    };
    // The counting procedure goes in first and the inline one on top of it. The later subclass
    // receives messages first, so the counter sees just what the inline one lets through.
    ASSERT_TRUE(InstallSubclass(edit, L"KSeen", &Seen::Proc)) << c.name;
    ASSERT_TRUE(DlgSetInlineEdit(&d, edit, c.accept, c.cancel)) << c.name;
    EXPECT_FALSE(DlgSetInlineEdit(&d, edit, c.accept, c.cancel)) << c.name << ": installed once";
    // Both records are cleared after the installations, so only the one message sent next can show
    // up in them.
    g_counted = 0;
    g_commands.clear();
    const LRESULT answer = SendMessageW(edit, c.message, c.wParam, c.lParam);
    EXPECT_EQ(g_commands, c.commands) << c.name;
    // The counting procedure looks at keys and clicks only, so for a lost focus its counter has
    // nothing to say.
    if (c.message != WM_KILLFOCUS) {
      EXPECT_EQ(g_counted > 0, c.passedOn) << c.name;
    }
    if (!c.passedOn) {
      EXPECT_EQ(answer, c.answer) << c.name;
    }
    // The button presses are sent without a release, so a capture taken for one of them could
    // otherwise last into the next case.
    ReleaseCapture();
  }
}

// Dispatches the thread's posted messages through the dialog manager, as a
// modeless dialog's loop does.
void PumpThroughDialog(HWND dialog) {
  MSG message;
  // A null window takes messages for the whole thread, including those for the edit, which is a
  // child of the dialog.
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    // A true answer means the dialog manager has already processed the message; dispatching it
    // again would deliver the key twice.
    if (IsDialogMessageW(dialog, &message)) continue;
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

TEST(InlineEdit, TheDialogManagerLeavesEnterToTheEdit) {
  // Enter pressed in the edit: key down, character, key up, all through
  // the dialog manager. Without the subclass the dialog takes it as OK.
  for (const bool inline_ : {true, false}) {
    EditDialog d;
    const HWND edit = d.Item(100);
    if (inline_) {
      ASSERT_TRUE(DlgSetInlineEdit(&d, edit, 7001, 7002));
    }
    d.SetResult(0);
    g_commands.clear();
    SetFocus(edit);
    // The parameters follow the keyboard message layout: repeat count 1 and scan code 0x1C for
    // Enter. The release adds the two top bits, 0xC0000000, for a key that was down and is now let
    // go.
    PostMessageW(edit, WM_KEYDOWN, VK_RETURN, 0x001C0001);
    PostMessageW(edit, WM_KEYUP, VK_RETURN, 0xC01C0001);
    PumpThroughDialog(d.Window());
    if (inline_) {
      EXPECT_EQ(g_commands, std::vector<UINT>{7001}) << "accepted once, and no OK";
    } else {
      // With no subclass to claim the keys, the dialog manager turns Enter into the standard OK
      // command, sent with a zero high word and no window, so the recorder keeps it.
      EXPECT_EQ(g_commands, std::vector<UINT>{IDOK});
    }
  }
}

TEST(InlineEdit, AHiddenEditIsLeftAloneAndRemovingRestoresIt) {
  EditDialog d;
  const HWND edit = d.Item(100);
  const LONG_PTR original = GetWindowLongPtrW(edit, GWLP_WNDPROC);
  ASSERT_TRUE(DlgSetInlineEdit(&d, edit, 7001, 7002));
  ShowWindow(edit, SW_HIDE);
  // The same message accepts the edit while it is visible; hidden, it must produce no command,
  // since there is no edit in progress to end.
  SendMessageW(edit, WM_KEYUP, VK_RETURN, 0);
  EXPECT_TRUE(g_commands.empty());
  DlgRemoveInlineEdit(&d, 100);
  EXPECT_EQ(GetWindowLongPtrW(edit, GWLP_WNDPROC), original);
  // Both the saved procedure and the settings must go, because a property left on the window would
  // be found by the next installation.
  for (const wchar_t* name : {L"OldWndProcInlineEdit", L"Window", L"CommandIDAccept", L"CommandIDCancel"})
    EXPECT_EQ(GetPropW(edit, name), nullptr);
  // The subclass again, then the edit goes: it cleans up after itself.
  ShowWindow(edit, SW_SHOW);
  ASSERT_TRUE(DlgSetInlineEdit(&d, edit, 7001, 7002));
  DestroyWindow(edit);
  EXPECT_EQ(GetPropW(edit, L"CommandIDAccept"), nullptr);
}

TEST(PromptEdit, ThePromptIsNeverTakenForContent) {
  EditDialog d;
  const HWND edit = d.Item(100), other = d.Item(101);
  // The focus goes elsewhere first: with the last argument false the prompt shows only while the
  // edit is not focused.
  SetFocus(other);
  EditSetPrompt(edit, L"Search", false);
  EXPECT_TRUE(EditPromptActive(edit));
  // The buffer starts filled, so the later comparison with an empty string proves that a
  // terminator was written and not merely that 0 was returned.
  wchar_t text[32] = L"garbage";
  EXPECT_EQ(SendMessageW(edit, WM_GETTEXT, 32, reinterpret_cast<LPARAM>(text)), 0);
  EXPECT_STREQ(text, L"");
  EXPECT_EQ(GetWindowTextLengthW(edit), 0);
  // What the control shows is the prompt.
  wchar_t shown[32] = {};
  // Asks the procedure beneath the subclass, which knows nothing of prompts and so gives the text
  // the control really holds.
  CallStoredWindowProc(edit, L"OldWndProcEditPrompt", WM_GETTEXT, 32, reinterpret_cast<LPARAM>(shown));
  EXPECT_STREQ(shown, L"Search");

  SetWindowTextW(edit, L"real");
  // Setting real text ends the prompt even though the focus is still on the other edit.
  EXPECT_FALSE(EditPromptActive(edit));
  EXPECT_EQ(EditTextOf(edit), L"real");
  SetWindowTextW(edit, L"");
  EXPECT_TRUE(EditPromptActive(edit)) << "emptied while not focused: the prompt is back";
  EditUpdatePrompt(edit, L"Find");
  CallStoredWindowProc(edit, L"OldWndProcEditPrompt", WM_GETTEXT, 32, reinterpret_cast<LPARAM>(shown));
  EXPECT_STREQ(shown, L"Find");

  // Without "when focused", focusing clears the prompt; leaving empty
  // brings it back.
  SetFocus(edit);
  EXPECT_FALSE(EditPromptActive(edit));
  CallStoredWindowProc(edit, L"OldWndProcEditPrompt", WM_GETTEXT, 32, reinterpret_cast<LPARAM>(shown));
  EXPECT_STREQ(shown, L"");
  SetFocus(other);
  EXPECT_TRUE(EditPromptActive(edit));

  // A prompt longer than the buffer is cut to 259 characters.
  const std::wstring longPrompt(400, L'p');
  EditUpdatePrompt(edit, longPrompt.c_str());
  wchar_t big[400] = {};
  CallStoredWindowProc(edit, L"OldWndProcEditPrompt", WM_GETTEXT, 400, reinterpret_cast<LPARAM>(big));
  // The receiving buffer has room for 399 characters, so the 259 that come back are the limit of
  // the stored prompt and not of this read.
  EXPECT_EQ(std::wstring(big), std::wstring(259, L'p'));

  DestroyWindow(edit);
  for (const wchar_t* name : {L"OldWndProcEditPrompt", L"PromptTextBuffer", L"PromptWhenFocused", L"PromptActive"})
    EXPECT_EQ(GetPropW(edit, name), nullptr);
}

TEST(PromptEdit, WhenFocusedThePromptStaysUntilTheUserTypes) {
  EditDialog d;
  const HWND edit = d.Item(100), other = d.Item(101);
  SetFocus(other);
  EditSetPrompt(edit, L"Name", true);
  EditSetPrompt(edit, L"Name", true);  // installs once
  SetFocus(edit);
  PumpFor(30);
  EXPECT_TRUE(EditPromptActive(edit)) << "focused: the prompt stays";
  // Both start at 1, so the zeros expected below must have been written by the edit.
  DWORD start = 1, end = 1;
  SendMessageW(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
  EXPECT_EQ(start, 0u);
  EXPECT_EQ(end, 0u) << "the caret sits before the prompt";
  // End would move the caret behind the prompt as if it were typed text; the answer 0 shows the
  // key was handled before the edit could act on it.
  EXPECT_EQ(SendMessageW(edit, WM_KEYDOWN, VK_END, 0), 0) << "moving over the prompt is swallowed";

  SendMessageW(edit, WM_CHAR, L'x', 0);
  EXPECT_FALSE(EditPromptActive(edit));
  EXPECT_EQ(EditTextOf(edit), L"x") << "the first character replaces the prompt";
  // VK_BACK has the value 8, the same as the backspace character, so it serves as the character
  // message that deletes the x.
  SendMessageW(edit, WM_CHAR, VK_BACK, 0);
  EXPECT_TRUE(EditPromptActive(edit)) << "deleting everything shows the prompt again";
  EXPECT_EQ(EditTextOf(edit), L"");

  SendMessageW(edit, WM_CHAR, L'a', 0);
  SendMessageW(edit, WM_CHAR, L'b', 0);
  // The range 0 to -1 selects everything, and WM_CLEAR then deletes the selection. This empties
  // the edit without a key, a path that must bring the prompt back as well.
  SendMessageW(edit, EM_SETSEL, 0, -1);
  SendMessageW(edit, WM_CLEAR, 0, 0);
  EXPECT_TRUE(EditPromptActive(edit)) << "cleared to nothing: the prompt is back";
}

TEST(PromptEdit, TheDialogAnswersThePromptsColours) {
  struct Case {
    bool plain;
    COLORREF text;
    COLORREF background;
  } const cases[] = {
      {false, L_DARK_DISABLED_TEXT, L_DARK_FIELD},
      {true, RGB(0x55, 0x55, 0x55), GetSysColor(COLOR_WINDOW)},
  };
  for (const Case& c : cases) {
    FactoryDialog d;
    d.init = [](FactoryDialog& dialog) {
      MakeEdit(dialog, 100);
      MakeEdit(dialog, 101);
      SetFocus(dialog.Item(101));
      DlgSetCuePromptById(&dialog, 100, L"Prompt");
      // Set twice on purpose: the count at the end of the loop must still find a single colour
      // hook.
      DlgSetCuePromptById(&dialog, 100, L"Prompt");
    };
    ASSERT_TRUE(d.Create(220, 120, c.plain));
    const HWND edit = d.Item(100);
    const HDC dc = GetDC(edit);
    // Sends what an edit asks of its parent before painting. The text colour comes back through
    // the device context and the background as a brush in the answer, so both are examined.
    const INT_PTR brush = SendMessageW(d.Window(), WM_CTLCOLOREDIT, reinterpret_cast<WPARAM>(dc),
                                       reinterpret_cast<LPARAM>(edit));
    EXPECT_NE(brush, 0) << c.plain;
    EXPECT_EQ(GetTextColor(dc), c.text) << c.plain;
    ReleaseDC(edit, dc);
    // On the screen: the field colour inside the edit, and somewhere the
    // prompt's grey text.
    RECT client;
    GetClientRect(edit, &client);
    // The probe sits 3 pixels from the right edge at half height, clear of the short prompt at the
    // left, so it sees background only.
    EXPECT_TRUE(ktest::ShowAndWaitForPixel(d.Window(), edit, {client.right - 3, client.bottom / 2}, c.background)) << c.plain;
    bool textSeen = false;
    // Scans until one pixel has the exact text colour. Smoothed letter edges differ from it, so a
    // single full match is enough.
    for (int x = 0; x < client.right && !textSeen; ++x)
      for (int y = 0; y < client.bottom && !textSeen; ++y)
        textSeen = ktest::ScreenPixelOf(edit, {x, y}) == c.text;
    EXPECT_TRUE(textSeen) << c.plain;
    // The other edit shows no prompt and gets no answer from the hook.
    const HDC otherDc = GetDC(d.Item(101));
    LMessageParams params = {reinterpret_cast<WPARAM>(otherDc), reinterpret_cast<LPARAM>(d.Item(101))};
    // The first value names the edit the hook answers for. The message comes from edit 101 and the
    // hook is bound to 100, so it must answer 0.
    INT_PTR user[3] = {reinterpret_cast<INT_PTR>(edit), 0, 0};
    EXPECT_EQ(DlgOnPromptColours(&d, &params, user), 0);
    ReleaseDC(d.Item(101), otherDc);
    int hooks = 0;
    // The hooks form a linked list; each comparison adds 0 or 1, which counts those registered for
    // this message.
    for (MessageHook* h = *d.Hooks(); h; h = h->next) hooks += h->message == WM_CTLCOLOREDIT;
    EXPECT_EQ(hooks, 1) << "one colour hook per edit";
  }
}

TEST(CommandEdit, HangulRangesIncludingTheirEdges) {
  struct Case {
    uint32_t character;
    bool hangul;
  } const cases[] = {
      {0x10FF, false}, {0x1100, true},  {0x11FF, true},  {0x1200, false},  // Jamo
      {0x312F, false}, {0x3130, true},  {0x318F, true},  {0x3190, false},  // compatibility Jamo
      {0xA95F, false}, {0xA960, true},  {0xA97F, true},  {0xA980, false},  // extended-A
      {0xABFF, false}, {0xAC00, true},  {0xD7A3, true},  {0xD7A4, false},  // syllables
      {0xD7AF, false}, {0xD7B0, true},  {0xD7FF, true},  {0xD800, false},  // extended-B
      {'a', false},    {0x3042, false}, {0x4E00, false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsHangulCharacter(c.character), c.hangul) << std::hex << c.character;
}

TEST(CommandEdit, KoreanCompositionReportsTheChangeAfterThePause) {
  constexpr UINT kChanged = 7100;
  EditDialog d;
  const HWND edit = d.Item(100);
  ASSERT_TRUE(InstallCommandEdit(edit));
  EXPECT_FALSE(InstallCommandEdit(edit));
  // The property holds the command number to send, so the subclass needs no knowledge of the
  // dialog.
  SetPropNumber(edit, L"IMEEditTextChanged", kChanged);

  // Starts out as true, so the false expected after the first composition step must come from the
  // subclass.
  SetCommandEditTextChanged(true);
  SendMessageW(edit, WM_IME_COMPOSITION, 0xAC00, GCS_COMPSTR);
  EXPECT_FALSE(CommandEditTextChanged()) << "composing: not changed yet";
  // The second step comes about 1200 ms after the first. At 2400 ms the first pause would have run
  // out had it not been restarted; at 3700 ms the second one has. The timings therefore suit a
  // delay between 1200 and 2400 ms.
  PumpFor(1200);
  SendMessageW(edit, WM_IME_COMPOSITION, 0x1100, GCS_COMPSTR);
  PumpFor(1200);
  EXPECT_TRUE(g_commands.empty()) << "each step restarts the pause";
  PumpFor(1300);
  EXPECT_EQ(g_commands, std::vector<UINT>{kChanged}) << "one report, after the last step";
  EXPECT_TRUE(CommandEditTextChanged());

  // Another character ends a pending pause without a report.
  g_commands.clear();
  SendMessageW(edit, WM_IME_COMPOSITION, 0xD7A3, GCS_COMPSTR);
  // The letter a lies outside the Hangul ranges, so it cancels the pause begun by 0xD7A3. The wait
  // that follows is 300 ms longer than the delay, so a timer left running would be noticed.
  SendMessageW(edit, WM_IME_COMPOSITION, 'a', GCS_COMPSTR);
  PumpFor(L_HANGUL_CHANGE_DELAY_MS + 300);
  EXPECT_TRUE(g_commands.empty());

  // Typed characters report at once.
  SendMessageW(edit, WM_CHAR, 'k', 0);
  EXPECT_EQ(g_commands, std::vector<UINT>{kChanged});
  // The composition messages above carried characters too, but only the typed one is in the edit's
  // text.
  EXPECT_EQ(EditTextOf(edit), L"k");
}

TEST(CommandEdit, ClicksSelectAllAndTheKoreanChangeMaskOfARichEdit) {
  EditDialog d;
  const HWND edit = d.Item(100);
  ASSERT_TRUE(InstallCommandEdit(edit));
  // Each property maps one mouse action to a command number, so the two messages below must send
  // 7201 and 7202 in that order.
  SetPropNumber(edit, L"DblClkCommand", 7201);
  SetPropNumber(edit, L"ContextMenuCommand", 7202);
  EXPECT_EQ(SendMessageW(edit, WM_LBUTTONDBLCLK, 0, 0), 1);
  EXPECT_EQ(SendMessageW(edit, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(edit), 0), 1);
  EXPECT_EQ(g_commands, (std::vector<UINT>{7201, 7202}));
  EXPECT_EQ(SendMessageW(edit, WM_GETDLGCODE, 0, 0), DLGC_WANTALLKEYS);

  // The click command: the press is kept from the edit and captured.
  g_commands.clear();
  const HWND clickable = CreateChildControl(&d, L"Edit", L"", 2004, kSubclassChild, 0);
  SetWindowPos(clickable, nullptr, 10, 100, 100, 20, SWP_NOZORDER);
  MakeClickableEdit2004(&d);
  EXPECT_EQ(reinterpret_cast<UINT_PTR>(GetPropW(clickable, L"ClickCommand")), 2019u);
  EXPECT_EQ(SendMessageW(clickable, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5)), 1);
  EXPECT_EQ(GetCapture(), clickable);
  RECT frame;
  GetWindowRect(clickable, &frame);
  // The real cursor is moved as well as the message sent, because the release is judged by where
  // the cursor is.
  SetCursorPos(frame.left + 5, frame.top + 5);
  EXPECT_EQ(SendMessageW(clickable, WM_LBUTTONUP, 0, MAKELPARAM(5, 5)), 1);
  EXPECT_NE(GetCapture(), clickable);
  EXPECT_EQ(g_commands, std::vector<UINT>{2019});
  g_commands.clear();
  SendMessageW(clickable, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
  SetCursorPos(frame.right, frame.bottom);  // the edges are outside
  // The parameter says 0, 0, which is inside the edit, yet no command comes: the cursor position
  // counts, and it stands at the window rectangle's right and bottom, which are exclusive.
  EXPECT_EQ(SendMessageW(clickable, WM_LBUTTONUP, 0, 0), 0);
  EXPECT_TRUE(g_commands.empty()) << "released outside: no command";

  // Ctrl+A selects the whole text.
  SetWindowTextW(edit, L"select me");
  SetPropNumber(edit, L"HandleSelectAll", 1);
  BYTE keys[256] = {};
  GetKeyboardState(keys);
  // The top bit marks a key as held. Changing the thread's key table lets the subclass find Ctrl
  // down without any real key press.
  keys[VK_CONTROL] = 0x80;
  SetKeyboardState(keys);
  // Ctrl+A arrives as character 1, the first control code. The answer 0 means it was taken and not
  // passed to the edit.
  EXPECT_EQ(SendMessageW(edit, WM_CHAR, 1, 0), 0);
  // Ctrl is let go again, so the messages sent afterwards are not taken for shortcuts.
  keys[VK_CONTROL] = 0;
  SetKeyboardState(keys);
  DWORD start = 0, end = 0;
  SendMessageW(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
  EXPECT_EQ(start, 0u);
  // The text select me has 6 + 1 + 2 = 9 characters, so a selection from 0 to 9 covers it all.
  EXPECT_EQ(end, 9u);

  // A rich edit stops reporting changes while a Korean input method is on.
  ASSERT_NE(LoadLibraryW(L"riched20.dll"), nullptr);
  // The class exists only once its library has been loaded, so the load above has to come first.
  const HWND rich = CreateChildControl(&d, RICHEDIT_CLASSW, L"", 150, kSubclassChild, 0);
  ASSERT_NE(rich, nullptr);
  ASSERT_TRUE(InstallCommandEdit(rich));
  SetPropNumber(rich, L"IMEEditTextChanged", 7300);
  // The low ten bits of a layout give its primary language: 0x0412 and 0x0012 both give 0x12,
  // Korean, and stop the reports, while 0x09 and 0x11 leave them on. For 0x1000 those bits are 0,
  // and reports are expected to stop too.
  struct Case {
    DWORD layout;
    bool reportsChanges;
  } const cases[] = {{0x04120412, false}, {0x04090409, true}, {0x00120012, false}, {0x10001000, false},
                     {0x04110411, true}};
  for (const Case& c : cases) {
    SendMessageW(rich, WM_INPUTLANGCHANGE, 0, c.layout);
    EXPECT_EQ((SendMessageW(rich, EM_GETEVENTMASK, 0, 0) & ENM_CHANGE) != 0, c.reportsChanges) << std::hex << c.layout;
  }
  DestroyWindow(rich);
  EXPECT_EQ(GetPropW(rich, L"IMEEditTextChanged"), nullptr);
}

// Draws a list item's text over the list's background, as the dark combo's
// painter does.
INT_PTR DrawItemText(LWindow*, const LMessageParams* params, INT_PTR*) {
  const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(params->lParam);
  // An item number of -1 means there is no item to draw, as in a combo box with nothing selected,
  // so no text is asked for.
  if (item->CtlID != 600 || item->itemID == static_cast<UINT>(-1)) return 0;
  wchar_t text[64] = {};
  SendMessageW(item->hwndItem, CB_GETLBTEXT, item->itemID, reinterpret_cast<LPARAM>(text));
  // In transparent mode the text doesn't fill its box with a background colour, so what is already
  // painted beneath it stays.
  SetBkMode(item->hDC, TRANSPARENT);
  RECT r = item->rcItem;
  DrawTextW(item->hDC, text, -1, &r, DT_SINGLELINE | DT_LEFT | DT_TOP);
  return 1;
}

// An owner-drawn drop-down list of 12 items.
struct SeparatorDialog : FactoryDialog {
  HWND combo = nullptr;
  SeparatorDialog() {
    // The lambda keeps a pointer to this object to store the combo's handle, so the dialog must
    // stay where it was constructed.
    init = [this](FactoryDialog& d) {
      AddMessageHandler(d.Hooks(), WM_DRAWITEM, &DrawItemText);
      combo = CreateChildControl(&d, WC_COMBOBOXW, nullptr, 600,
                                 kSubclassChild | WS_VSCROLL | CBS_DROPDOWNLIST | CBS_OWNERDRAWFIXED | CBS_HASSTRINGS, 0);
      // For a drop-down list the height includes the opened list. 400 pixels leave room for all 12
      // items, which the pixel test requires.
      SetWindowPos(combo, nullptr, 10, 10, 160, 400, SWP_NOZORDER);
      for (int i = 0; i < 12; ++i) SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(L"item"));
    };
    Create(200, 60, false, 60, 60);
  }
};

TEST(ComboSeparators, LinesUnderTheFirstTenItemsOnly) {
  SeparatorDialog d;
  const HWND combo = d.combo;
  // The height before any separator is the base for two checks: 3 more while separators exist, and
  // the same value again once they are removed.
  const LRESULT height = SendMessageW(combo, CB_GETITEMHEIGHT, 0, 0);
  // Asks for items 0 to 10, and then for the last one too: 12 requests, of which only the first
  // ten may draw a line.
  for (int i = 0; i < 11; ++i) ComboAddSeparator(&d, 600, i);
  ComboAddSeparatorAfterLast(&d, 600);
  EXPECT_EQ(ComboSeparatorCount(combo), L_COMBO_SEPARATOR_MAX);
  EXPECT_EQ(SendMessageW(combo, CB_GETITEMHEIGHT, 0, 0), height + 3) << "raised once";
  int hooks = 0;
  for (MessageHook* h = *d.Hooks(); h; h = h->next) hooks += h->message == WM_CTLCOLORLISTBOX;
  EXPECT_EQ(hooks, 1);

  // Opened, the list shows a black line under items 0..9 and none under
  // items 10 and 11.
  COMBOBOXINFO info = {};
  info.cbSize = sizeof info;
  ASSERT_TRUE(GetComboBoxInfo(combo, &info));
  SetWindowPos(d.Window(), HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW);
  SetForegroundWindow(d.Window());
  SendMessageW(combo, CB_SHOWDROPDOWN, TRUE, 0);
  const HWND list = info.hwndList;
  RECT last = {};
  SendMessageW(list, LB_GETITEMRECT, 11, reinterpret_cast<LPARAM>(&last));
  RECT listClient = {};
  GetClientRect(list, &listClient);
  ASSERT_LE(last.bottom, listClient.bottom) << "every item is in view";
  RECT first = {};
  SendMessageW(list, LB_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&first));
  // The item's text is drawn at the left, so 6 pixels from the right edge avoids it. Counting 2 up
  // from the exclusive bottom gives the item's second-lowest row, where the line is expected.
  const POINT firstLine = {first.right - 6, first.bottom - 2};
  // The list's own surface is read: the dropped list need not be the top
  // window of the screen for its pixels to be probed.
  const auto listPixel = [list](POINT at) {
    const HDC dc = GetDC(list);
    const COLORREF colour = GetPixel(dc, at.x, at.y);
    ReleaseDC(list, dc);
    return colour;
  };
  bool shown = false;
  // The list may take time to open and paint, so it is polled for up to 60 * 50 = 3000 ms and the
  // loop stops at the first black pixel.
  for (int i = 0; i < 60 && !shown; ++i) {
    PumpFor(50);
    shown = listPixel(firstLine) == RGB(0, 0, 0);
  }
  EXPECT_TRUE(shown);
  for (int item = 0; item < 12; ++item) {
    RECT r = {};
    SendMessageW(list, LB_GETITEMRECT, item, reinterpret_cast<LPARAM>(&r));
    const COLORREF line = listPixel({r.right - 6, r.bottom - 2});
    // Compares two truths, so one check covers both halves: black for items 0 to 9, any other
    // colour for 10 and 11.
    EXPECT_EQ(line == RGB(0, 0, 0), item < 10) << item;
  }
  SendMessageW(combo, CB_SHOWDROPDOWN, FALSE, 0);

  ComboRemoveSeparators(&d, 600);
  EXPECT_EQ(ComboSeparatorCount(combo), 0);
  EXPECT_EQ(GetPropW(combo, L"Separator"), nullptr);
  EXPECT_EQ(SendMessageW(combo, CB_GETITEMHEIGHT, 0, 0), height) << "the item height is back";
  // Without separators the hook leaves the list's colours alone.
  const HDC dc = GetDC(list);
  LMessageParams params = {reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(list)};
  // The first value is the combo's control number here, unlike the prompt's hook, which receives a
  // window handle in that place.
  INT_PTR user[3] = {600, 0, 0};
  EXPECT_EQ(ComboSeparatorColours(&d, &params, user), 0);
  ReleaseDC(list, dc);
}

TEST(ComboSeparators, TheHookAnswersOnlyItsOwnListAndTheComboCleansUp) {
  SeparatorDialog d;
  ComboAddSeparator(&d, 600, 1);
  COMBOBOXINFO info = {};
  info.cbSize = sizeof info;
  ASSERT_TRUE(GetComboBoxInfo(d.combo, &info));
  const HDC dc = GetDC(info.hwndList);
  INT_PTR user[3] = {600, 0, 0};
  // The message names the dialog itself as the list, so the hook must recognise that this is not
  // the combo's list and stay out.
  LMessageParams foreign = {reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(d.Window())};
  EXPECT_EQ(ComboSeparatorColours(&d, &foreign, user), 0);
  LMessageParams own = {reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(info.hwndList)};
  // Each answer is a fresh brush; the one before stays valid for a while.
  const INT_PTR first = ComboSeparatorColours(&d, &own, user);
  // Two brushes exist at this point. The third request below deletes the first one, so a brush
  // stays usable through one further request.
  const INT_PTR second = ComboSeparatorColours(&d, &own, user);
  ASSERT_NE(first, 0);
  ASSERT_NE(second, 0);
  LOGBRUSH brush = {};
  EXPECT_NE(GetObjectW(reinterpret_cast<HBRUSH>(first), sizeof brush, &brush), 0) << "still alive";
  ComboSeparatorColours(&d, &own, user);
  EXPECT_EQ(GetObjectW(reinterpret_cast<HBRUSH>(first), sizeof brush, &brush), 0) << "deleted at the second request after";
  ReleaseDC(info.hwndList, dc);
  // The combo is destroyed with its separators still set, so the clean-up has to come from the
  // subclass and not from ComboRemoveSeparators.
  DestroyWindow(d.combo);
  EXPECT_EQ(GetPropW(d.combo, L"Separator"), nullptr);
  EXPECT_EQ(GetPropW(d.combo, L"PDLWndProcPrev"), nullptr);
}

}  // namespace
