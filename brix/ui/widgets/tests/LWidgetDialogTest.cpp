// The widget dialog's protocol without a window: first focus, keyboard
// navigation through the whole tree, Enter, Escape and the dialog buttons.
// The real dialog under Wine is the widget_dialog tool check.
#include "ui/widgets/LWidgetDialog.h"

#include <gtest/gtest.h>

#include <string>

#include "KWidgetHostTestWidgets.h"
#include "ui/widgets/LWidgetRegistry.h"

namespace {

// A dialog host whose content is:
//   10 caption label (never focusable)
//   20 box: 21 focusable, 22 focusable but not arrow navigable
//   30 focusable
//   40 disabled
//   50 focusable
// It logs the protocol calls and answers OnOK and OnCancel as set.
class KNavigationDialogHost : public LWidgetDialogHost {
 public:
  // Only the exceptions are set here: a leaf made by the helper can take the focus and be reached
  // by arrows unless told otherwise. The order of creation is the order in which Tab walks.
  void CreateContent() override {
    KHostTestLeaf* label = AddHostTestLeaf(this, 10, {0, 0, 100, 20}, &log);
    label->focusable = false;
    auto* box = CreateWidget<KHostTestBox>(this, 20, LWidgetRect{0, 20, 100, 60});
    AddHostTestLeaf(box, 21, {0, 0, 100, 20}, &log);
    AddHostTestLeaf(box, 22, {0, 20, 100, 40}, &log)->arrowNavigable = false;
    AddHostTestLeaf(this, 30, {0, 60, 100, 80}, &log);
    AddHostTestLeaf(this, 40, {0, 80, 100, 100}, &log)->enabled = false;
    AddHostTestLeaf(this, 50, {0, 100, 100, 120}, &log);
  }
  // The answer decides whether the dialog ends: true leads to EndModal(1), false leaves it open.
  bool OnOK() override {
    log.push_back("ok asked");
    return okAnswer;
  }
  bool OnCancel() override {
    log.push_back("cancel asked");
    return cancelAnswer;
  }
  void OnHelp() override { log.push_back("help"); }
  // Logs first and then passes the result on to the base, which is needed for Result() to report
  // it.
  void EndModal(int result) override {
    log.push_back("end " + std::to_string(result));
    LWidgetDialogHost::EndModal(result);
  }
  // Replaces the layout with a log line, so the widgets keep the places they got in CreateContent.
  void LayoutContent() override { log.push_back("layout"); }

  // The leaf of that user id anywhere in the tree.
  KHostTestLeaf* Leaf(int id) {
    // Looks through the host's own children and those of box 20. Ask for leaf ids only: the result
    // is cast without a check, and 20 itself would come back as a leaf though it is a box. An id
    // that is not in the tree gives null.
    for (LWidget* w = firstChild; w; w = w->next) {
      if (w->userId == id) return static_cast<KHostTestLeaf*>(w);
      if (w->userId == 20)
        for (LWidget* c = static_cast<LWidgetContainer*>(w)->firstChild; c; c = c->next)
          if (c->userId == id) return static_cast<KHostTestLeaf*>(c);
    }
    return nullptr;
  }
  // A focus handle of 0, or one whose widget is gone, resolves to the null widget and is reported
  // as 0.
  int FocusId() {
    LWidget* focused = registry->Lookup(focus);
    return IsNullWidget(focused) ? 0 : focused->userId;
  }
  // Writes the handle straight into the host, so no widget hears of a loss or gain and the log
  // stays as it was. The content must exist and hold this id.
  void FocusOn(int id) { focus = Leaf(id)->handle; }
  // Modifier flags travel in the same number as the key, so a caller combines them before the
  // call.
  int Key(uint32_t code, uint32_t key) {
    LWidgetEvent event(code, intptr_t(key));
    return HandleEvent(event);
  }

  KHostTestLog log;
  bool okAnswer = true;
  bool cancelAnswer = true;
};

// The modifier is a flag bit on top of the key number.
constexpr uint32_t kShiftTab = VK_TAB | L_KEY_SHIFT;

TEST(LWidgetDialogHost, FirstFocusIsTheFirstFocusableWidgetOfTheTree) {
  KNavigationDialogHost host;
  // Builds the content and then picks the first focus; no window is needed for it.
  host.OnCreate();
  // The caption label does not take it; the first focusable widget sits
  // inside the box.
  EXPECT_EQ(host.FocusId(), 21);
  // The result is 2 before anything has ended the dialog, the same number that Cancel gives.
  EXPECT_EQ(host.Result(), 2);
}

struct NavigationCase {
  const char* what;
  int from;
  uint32_t code;
  uint32_t key;
  // Equal to the starting id when the key must not move the focus.
  int to;
  int answer;
};

TEST(LWidgetDialogHost, KeysMoveTheFocusThroughTheWholeTree) {
  // Tab wraps and stops at any widget that can take the focus, so it visits 22. Arrows pass 22 by
  // and do not wrap, and at an end they answer 0. The key up, repeat and character that go with a
  // Tab press answer 1 without moving, so one press counts once.
  const NavigationCase cases[] = {
      {"Tab into the box's second widget", 21, L_WEVENT_KEY_DOWN, VK_TAB, 22, 1},
      {"Tab out of the box", 22, L_WEVENT_KEY_DOWN, VK_TAB, 30, 1},
      {"Tab passes the disabled widget", 30, L_WEVENT_KEY_DOWN, VK_TAB, 50, 1},
      {"Tab on the last wraps into the box past the caption", 50, L_WEVENT_KEY_DOWN, VK_TAB, 21, 1},
      {"Shift+Tab on the first wraps to the last", 21, L_WEVENT_KEY_DOWN, kShiftTab, 50, 1},
      {"Shift+Tab into the box from after it", 30, L_WEVENT_KEY_DOWN, kShiftTab, 22, 1},
      {"Tab's key up moves nothing", 21, L_WEVENT_KEY_UP, VK_TAB, 21, 1},
      {"Tab's repeat moves nothing", 21, L_WEVENT_KEY_REPEAT, VK_TAB, 21, 1},
      {"Tab's character moves nothing", 21, L_WEVENT_CHAR, VK_TAB, 21, 1},
      {"Down skips what is not arrow navigable", 21, L_WEVENT_KEY_DOWN, VK_DOWN, 30, 1},
      {"Right is Down", 30, L_WEVENT_KEY_DOWN, VK_RIGHT, 50, 1},
      {"Down on the last does not wrap", 50, L_WEVENT_KEY_DOWN, VK_DOWN, 50, 0},
      {"Up back into the box", 30, L_WEVENT_KEY_DOWN, VK_UP, 21, 1},
      {"Left on the first does not wrap", 21, L_WEVENT_KEY_DOWN, VK_LEFT, 21, 0},
      {"an arrow's key up moves nothing", 21, L_WEVENT_KEY_UP, VK_DOWN, 21, 1},
      {"Ctrl+Tab goes to the widget", 21, L_WEVENT_KEY_DOWN, VK_TAB | L_KEY_CTRL, 21, 1},
  };
  for (const NavigationCase& c : cases) {
    KNavigationDialogHost host;
    host.OnCreate();
    host.FocusOn(c.from);
    // Creating the dialog already gave a widget the focus; what that logged must not mix with the
    // key's own lines.
    host.log.clear();
    EXPECT_EQ(host.Key(c.code, c.key), c.answer) << c.what;
    EXPECT_EQ(host.FocusId(), c.to) << c.what;
    // The log is compared just where the focus moved; otherwise the case settles for the answer
    // and the focus.
    if (c.to != c.from) {
      // The old widget hears the loss before the new one hears the gain and
      // that the keyboard brought it.
      const KHostTestLog expected = {std::to_string(c.from) + " lost", std::to_string(c.to) + " gained",
                                     std::to_string(c.to) + " by keyboard"};
      EXPECT_EQ(host.log, expected) << c.what;
    }
  }
}

TEST(LWidgetDialogHost, AFocusedWidgetThatUsesAKeyGetsIt) {
  struct Case {
    const char* what;
    // A plain function pointer is enough, since the lambdas below capture nothing.
    void (*set)(KHostTestLeaf*);
    uint32_t key;
  };
  const Case cases[] = {
      {"arrows", [](KHostTestLeaf* l) { l->usesArrows = true; }, VK_DOWN},
      {"Tab", [](KHostTestLeaf* l) { l->usesTab = true; }, VK_TAB},
      {"Shift+Tab", [](KHostTestLeaf* l) { l->usesTab = true; }, kShiftTab},
      {"Enter", [](KHostTestLeaf* l) { l->usesEnter = true; }, VK_RETURN},
  };
  for (const Case& c : cases) {
    KNavigationDialogHost host;
    host.OnCreate();
    c.set(host.Leaf(21));
    host.log.clear();
    // The focused widget has first claim on a key that it says it uses, and navigation comes
    // after. Otherwise Tab would move the focus from 21 to 22 here.
    EXPECT_EQ(host.Key(L_WEVENT_KEY_DOWN, c.key), 1) << c.what;
    EXPECT_EQ(host.FocusId(), 21) << c.what;
    // The key arrives whole, with the shift flag still on it for Shift+Tab. Comparing the complete
    // log also shows that Enter did not ask the dialog for OK.
    const KHostTestLog expected = {"21 event " + std::to_string(L_WEVENT_KEY_DOWN) + " key " + std::to_string(c.key)};
    EXPECT_EQ(host.log, expected) << c.what;
  }
}

TEST(LWidgetDialogHost, CharactersThatShareArrowNumbersAreText) {
  // "%", "&", "'" and "(" are 0x25 to 0x28, the numbers of the arrow keys.
  for (uint32_t unit : {uint32_t('%'), uint32_t('&'), uint32_t('\''), uint32_t('(')}) {
    KNavigationDialogHost host;
    host.OnCreate();
    host.log.clear();
    // The event's code has to decide, not the number: 0x28 as a character is an opening bracket,
    // while as a key down it is the Down arrow and would move the focus to 30.
    EXPECT_EQ(host.Key(L_WEVENT_CHAR, unit), 1);
    EXPECT_EQ(host.FocusId(), 21);
    const KHostTestLog expected = {"21 event " + std::to_string(L_WEVENT_CHAR) + " key " + std::to_string(unit)};
    EXPECT_EQ(host.log, expected) << unit;
  }
}

TEST(LWidgetDialogHost, EnterAndEscapeEndTheDialogWhenItAgrees) {
  struct Case {
    const char* what;
    uint32_t code;
    uint32_t key;
    bool agree;
    bool focusUsesEnter;
    KHostTestLog log;
    // 2 is also the value before the dialog ends. The log is what tells a closing Escape, with its
    // "end 2", from a refused one.
    int result;
  };
  const Case cases[] = {
      {"Enter is OK", L_WEVENT_KEY_DOWN, VK_RETURN, true, false, {"ok asked", "end 1"}, 1},
      {"Enter refused stays open", L_WEVENT_KEY_DOWN, VK_RETURN, false, false, {"ok asked"}, 2},
      {"Enter's key up does nothing", L_WEVENT_KEY_UP, VK_RETURN, true, false, {}, 2},
      {"Enter's character does nothing", L_WEVENT_CHAR, VK_RETURN, true, false, {}, 2},
      {"Escape is Cancel", L_WEVENT_KEY_DOWN, VK_ESCAPE, true, false, {"cancel asked", "end 2"}, 2},
      {"Escape refused stays open", L_WEVENT_KEY_DOWN, VK_ESCAPE, false, false, {"cancel asked"}, 2},
      {"Escape never asks the widget", L_WEVENT_KEY_DOWN, VK_ESCAPE, true, true, {"cancel asked", "end 2"}, 2},
  };
  for (const Case& c : cases) {
    KNavigationDialogHost host;
    host.OnCreate();
    host.Leaf(21)->usesEnter = c.focusUsesEnter;
    host.okAnswer = host.cancelAnswer = c.agree;
    host.log.clear();
    // The answer is 1 in the refused cases too: the dialog has used up the key even if it stays
    // open.
    EXPECT_EQ(host.Key(c.code, c.key), 1) << c.what;
    EXPECT_EQ(host.log, c.log) << c.what;
    EXPECT_EQ(host.Result(), c.result) << c.what;
  }
}

TEST(LWidgetDialogHost, DialogButtonIdsAreOkCancelAndHelp) {
  struct Case {
    int id;
    bool agree;
    KHostTestLog log;
    int result;
  };
  const Case cases[] = {
      {1, true, {"ok asked", "end 1"}, 1}, {1, false, {"ok asked"}, 2}, {2, true, {"cancel asked", "end 2"}, 2},
      {2, false, {"cancel asked"}, 2},     {9, true, {"help"}, 2},      {2002, true, {}, 2},
  };
  for (const Case& c : cases) {
    KNavigationDialogHost host;
    host.okAnswer = host.cancelAnswer = c.agree;
    // Called without creating the content first, because a button's id alone decides. For 9 and
    // 2002 the agreement plays no part: help does not end the dialog and an ordinary id asks
    // nothing.
    host.ChildNotify(c.id, 0);
    EXPECT_EQ(host.log, c.log) << c.id;
    EXPECT_EQ(host.Result(), c.result) << c.id;
  }
}

TEST(LWidgetDialogHost, NoCandidateShowsTheFocusCueOnce) {
  KNavigationDialogHost host;
  host.OnCreate();
  host.FocusOn(50);
  host.Leaf(50)->showsCue = true;
  EXPECT_EQ(host.focusCueShown, 0);
  // The second argument chooses arrow movement. From the last widget there is nowhere to go
  // without wrapping, so the answer is 0 and the focus stays, but the cue flag goes on.
  EXPECT_EQ(host.MoveFocus(true, true), 0);
  EXPECT_EQ(host.focusCueShown, 1);
  EXPECT_EQ(host.FocusId(), 50);
  // A candidate that shows a cue sets the flag when it takes the focus.
  KNavigationDialogHost other;
  other.OnCreate();
  other.Leaf(22)->showsCue = true;
  // Tab movement, as the target shows: arrows would have passed 22 by.
  EXPECT_EQ(other.MoveFocus(true, false), 1);
  EXPECT_EQ(other.FocusId(), 22);
  EXPECT_EQ(other.focusCueShown, 1);
}

TEST(LWidgetDialogHost, WithoutFocusOnlyNavigationKeysAct) {
  KNavigationDialogHost host;
  host.OnCreate();
  // Takes away the focus that creation gave, so a character has no receiver and answers 0. Tab
  // still works: the search from handle 0 begins at the front and finds 21.
  host.focus = 0;
  host.log.clear();
  EXPECT_EQ(host.Key(L_WEVENT_CHAR, 'a'), 0);
  EXPECT_TRUE(host.log.empty());
  EXPECT_EQ(host.Key(L_WEVENT_KEY_DOWN, VK_TAB), 1);
  EXPECT_EQ(host.FocusId(), 21);
}

TEST(LWidgetDialogHost, ResizingLaysTheContentOutAgain) {
  KNavigationDialogHost host;
  // The new size comes in the event's two arguments. No content has been created, so the layout
  // call does not depend on there being any.
  LWidgetEvent resized(L_WEVENT_HOST_RESIZED, 320, 200);
  EXPECT_EQ(host.HandleEvent(resized), 1);
  EXPECT_EQ(host.right, 320);
  EXPECT_EQ(host.bottom, 200);
  EXPECT_EQ(host.log, KHostTestLog{"layout"});
}

// The dialog made modelessly (the own loop is the tool check's): what its
// window does to the host.
struct KWidgetDialogOnScreen {
  // The window is created in the body, when host, dialog and flag are all initialised, as its
  // creation already calls into them.
  KWidgetDialogOnScreen() : dialog(&host) { created = LDialog::CreateModeless(&dialog, nullptr); }
  ~KWidgetDialogOnScreen() {
    // The window must go before the members it works with are destroyed. A test may have ended the
    // dialog already, and then there is none left to destroy.
    if (dialog.Window()) DestroyWindow(dialog.Window());
  }
  KNavigationDialogHost host;
  // Declared after the host whose address it holds, so it is destroyed first.
  LWidgetDialog dialog;
  bool created = false;
};

TEST(LWidgetDialog, TheHostFillsTheDialogAndFollowsItsSize) {
  KWidgetDialogOnScreen shown;
  ASSERT_TRUE(shown.created);
  LWidgetDialogHost& host = shown.host;
  EXPECT_EQ(host.Owner(), &shown.dialog);
  // The host's window is a child of the dialog with control id 1.
  EXPECT_EQ(host.Window(), GetDlgItem(shown.dialog.Window(), 1));
  EXPECT_EQ(host.backColour, L_WIDGET_DIALOG_BACK);
  EXPECT_EQ(shown.host.FocusId(), 21);
  int width = 0, height = 0;
  ASSERT_TRUE(shown.dialog.GetClientSize(&width, &height));
  EXPECT_EQ(host.right, width);
  EXPECT_EQ(host.bottom, height);

  shown.host.log.clear();
  // 500 by 400 is the outer size, so the client size has to be asked for again before comparing.
  // The call delivers the size message before it returns, so the layout line is already in the
  // log.
  SetWindowPos(shown.dialog.Window(), nullptr, 0, 0, 500, 400, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  ASSERT_TRUE(shown.dialog.GetClientSize(&width, &height));
  EXPECT_EQ(host.right, width);
  EXPECT_EQ(host.bottom, height);
  ASSERT_FALSE(shown.host.log.empty());
  EXPECT_EQ(shown.host.log.back(), "layout");

  // Characters come through the dialog's key handler and are taken.
  shown.host.log.clear();
  // 'q' has the character code 113, which is the number the focused widget logs.
  EXPECT_TRUE(shown.dialog.OnChar('q'));
  EXPECT_EQ(shown.host.log, KHostTestLog{"21 event " + std::to_string(L_WEVENT_CHAR) + " key 113"});
  EXPECT_FALSE(shown.dialog.OnKeyDown(VK_TAB));
}

TEST(LWidgetDialog, TheSystemsOwnOkAndCancelAskTheHostAndReportHowItEnded) {
  struct Case {
    const char* what;
    WPARAM command;
    bool agree;
    bool ends;
    // For a refusal this is the starting value, since nothing has ended the dialog.
    int result;
  };
  const Case cases[] = {
      {"OK agreed", IDOK, true, true, 1},
      {"OK refused", IDOK, false, false, 2},
      {"Cancel agreed", IDCANCEL, true, true, 2},
      {"Cancel refused", IDCANCEL, false, false, 2},
  };
  for (const Case& c : cases) {
    KWidgetDialogOnScreen shown;
    ASSERT_TRUE(shown.created) << c.what;
    shown.host.okAnswer = shown.host.cancelAnswer = c.agree;
    // Windows sends this command itself when Enter or Escape is pressed in a dialog. SendMessageW
    // returns after it has been handled, so the window and the result can be checked at once.
    SendMessageW(shown.dialog.Window(), WM_COMMAND, c.command, 0);
    EXPECT_EQ(shown.dialog.Window() == nullptr, c.ends) << c.what;
    EXPECT_EQ(shown.host.Result(), c.result) << c.what;
    if (c.ends) {
      // The window's end detached the host and emptied its tree.
      EXPECT_EQ(shown.host.Owner(), nullptr) << c.what;
      EXPECT_EQ(shown.host.firstChild, nullptr) << c.what;
    }
  }
}

}  // namespace
