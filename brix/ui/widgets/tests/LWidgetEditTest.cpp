#include "ui/widgets/LWidgetEdit.h"

#include <gtest/gtest.h>

#include <string>

#include "KWidgetBasicsHost.h"
#include "gen/LString.h"
#include "ui/theme/LClipboard.h"
#include "ui/window/LKeyCodes.h"

namespace {

// The cases OR these bits into the key code, so one number carries both the key and the modifiers
// held with it.
constexpr uint32_t kCtrl = L_KEY_CTRL, kShift = L_KEY_SHIFT;

// Gives the edit a fixed answer to its question about held modifiers, so typed characters do not
// depend on the default query.
uint32_t NoModifiers() { return 0; }

// An edit 100 pixels wide at (10, 10) in a stand-in host, focused. Its
// margin is ScaleX (2) = 12 pixels, every unit 7 pixels wide, so 10 units
// fill the inner 76 pixels.
struct WidgetEdit : ::testing::Test {
  // The order matters: the hook is in place before the edit exists, and the notes are cleared last
  // so that creation and focusing leave nothing for a test to count.
  void SetUp() override {
    LWidgetEdit::modifiersHeld = &NoModifiers;
    edit = LWidgetEdit::Create(&host);
    // A fatal failure here makes gtest skip the test body, so the tests can use the pointer
    // without checking it again.
    ASSERT_NE(edit, nullptr);
    SetWidgetBounds({10, 10, 110, 33}, edit);
    host.SetFocus(edit->handle, true);
    host.Clear();
  }
  // The hook is static and outlives this edit; left in place it would reach whatever test runs
  // next.
  void TearDown() override { LWidgetEdit::modifiersHeld = saved; }
  // Initialised when the fixture object is built, which is before SetUp replaces the hook, so it
  // holds the previous function.
  uint32_t (*saved)() = LWidgetEdit::modifiersHeld;

  // Replaces the text and selects from anchor to caret. The caret may lie below the anchor: 5, 2
  // gives a selection of 2 to 5 that was made backwards.
  void Load(const wchar_t* text, uint32_t anchor, uint32_t caret) {
    LWidgetMessage set(L_WEDIT_KEY_SET_STRING, intptr_t(text));
    ASSERT_EQ(edit->HandleMessage(set), 1);
    // Dropping the caret at the anchor without extending starts from no selection; the extending
    // call below then moves only the caret's end.
    edit->SetCaret(anchor, false, false);
    if (caret != anchor) edit->SetCaret(caret, true, false);
    // Whatever loading and placing the caret reported is dropped, so Reports() starts from zero.
    host.Clear();
  }
  std::wstring Text() const { return edit->GetText().Text(); }
  // Counts the edit's notes with one code. Code 0 is the report of a change of text; other codes,
  // such as the loss of focus, are counted apart from it.
  int Reports(int code = 0) const {
    int n = 0;
    for (const KWidgetNote& note : host.notes) n += note.id == L_WIDGET_EDIT_ID && note.code == code;
    return n;
  }

  KWidgetBasicsHost host;
  LWidgetEdit* edit = nullptr;
};

// One keystroke on a loaded edit: what it leaves and whether the owner
// heard of a change. A report comes exactly when the text changed.
struct KeyCase {
  // Shown by SCOPED_TRACE beside a failure, since all the cases share the same expectations.
  const char* what;
  const wchar_t* text;
  // The anchor is the fixed end of the selection and the caret the moving one; equal values mean
  // no selection.
  uint32_t anchor, caret;
  uint32_t event;  // key down or character
  // A virtual key for a key down, a character code for a character, either with modifier bits
  // added.
  uint32_t key;
  const wchar_t* after;
  // Without a selection both bounds are 0 wherever the caret is: a plain End in "abc def" gives
  // caret 7 with 0, 0.
  uint32_t caretAfter, lowAfter, highAfter;  // selection low, high (equal: none)
  // 1 if the edit took the event, 0 if it left it to the host. Taking it does not imply an effect:
  // Left at 0 answers 1.
  int answer;
};

TEST_F(WidgetEdit, KeysMoveEditAndReportExactlyTheChangesThatHappen) {
  constexpr uint32_t D = L_WEVENT_KEY_DOWN, C = L_WEVENT_CHAR;
  // Word steps skip spaces next to the caret first. In "ab  cd ef", Ctrl+Right from 2 passes two
  // spaces, "cd" and one space and lands on 7; Ctrl+Delete from 2 removes that same stretch and
  // leaves "abef". With a selection, Delete and Backspace remove just the selection, with or
  // without Ctrl.
  const KeyCase cases[] = {
      {"End", L"abc def", 2, 2, D, VK_END, L"abc def", 7, 0, 0, 1},
      {"Shift+End extends from the caret", L"abc def", 2, 2, D, VK_END | kShift, L"abc def", 7, 2, 7, 1},
      {"Home clears the selection", L"abc def", 5, 2, D, VK_HOME, L"abc def", 0, 0, 0, 1},
      {"Shift+Home keeps the anchor", L"abc def", 4, 4, D, VK_HOME | kShift, L"abc def", 0, 0, 4, 1},
      {"Left collapses to the lower end", L"abcdef", 1, 4, D, VK_LEFT, L"abcdef", 1, 0, 0, 1},
      {"Left at 0 stays", L"abc", 0, 0, D, VK_LEFT, L"abc", 0, 0, 0, 1},
      {"Shift+Left extends", L"abcdef", 4, 4, D, VK_LEFT | kShift, L"abcdef", 3, 3, 4, 1},
      {"Right moves from the caret, not the selection's end", L"abcdef", 4, 1, D, VK_RIGHT, L"abcdef", 2, 0, 0, 1},
      {"Right at the end stays", L"abc", 3, 3, D, VK_RIGHT, L"abc", 3, 0, 0, 1},
      {"Shift+Right at the end does nothing", L"abc", 3, 3, D, VK_RIGHT | kShift, L"abc", 3, 0, 0, 1},
      {"Ctrl+Left to the word start", L"ab cd ef", 8, 8, D, VK_LEFT | kCtrl, L"ab cd ef", 6, 0, 0, 1},
      {"Ctrl+Left over trailing spaces", L"ab cd  ", 7, 7, D, VK_LEFT | kCtrl, L"ab cd  ", 3, 0, 0, 1},
      {"Ctrl+Left after leading spaces", L"  ab", 4, 4, D, VK_LEFT | kCtrl, L"  ab", 2, 0, 0, 1},
      {"Ctrl+Left without a space", L"abc", 2, 2, D, VK_LEFT | kCtrl, L"abc", 0, 0, 0, 1},
      {"Ctrl+Right after the next space", L"ab cd ef", 0, 0, D, VK_RIGHT | kCtrl, L"ab cd ef", 3, 0, 0, 1},
      {"Ctrl+Right from spaces", L"ab  cd ef", 2, 2, D, VK_RIGHT | kCtrl, L"ab  cd ef", 7, 0, 0, 1},
      {"Ctrl+Right without a space", L"ab cd", 3, 3, D, VK_RIGHT | kCtrl, L"ab cd", 5, 0, 0, 1},
      {"Ctrl+Shift+Right extends", L"ab cd", 0, 0, D, VK_RIGHT | kCtrl | kShift, L"ab cd", 3, 0, 3, 1},
      {"Delete after the caret", L"abc", 1, 1, D, VK_DELETE, L"ac", 1, 0, 0, 1},
      {"Delete with a selection", L"abcdef", 1, 4, D, VK_DELETE, L"aef", 1, 0, 0, 1},
      {"Delete at the end changes nothing", L"abc", 3, 3, D, VK_DELETE, L"abc", 3, 0, 0, 1},
      {"Ctrl+Backspace after a space", L"ab cd", 5, 5, D, VK_BACK | kCtrl, L"ab ", 3, 0, 0, 1},
      {"Ctrl+Backspace over trailing spaces", L"ab cd  ", 7, 7, D, VK_BACK | kCtrl, L"ab ", 3, 0, 0, 1},
      {"Ctrl+Backspace without a space", L"abcd", 3, 3, D, VK_BACK | kCtrl, L"d", 0, 0, 0, 1},
      {"Ctrl+Backspace at 0", L"abcd", 0, 0, D, VK_BACK | kCtrl, L"abcd", 0, 0, 0, 1},
      {"Ctrl+Backspace with a selection", L"abcd", 1, 3, D, VK_BACK | kCtrl, L"ad", 1, 0, 0, 1},
      {"Ctrl+Delete a word and its spaces", L"ab  cd ef", 0, 0, D, VK_DELETE | kCtrl, L"cd ef", 0, 0, 0, 1},
      {"Ctrl+Delete from spaces", L"ab  cd ef", 2, 2, D, VK_DELETE | kCtrl, L"abef", 2, 0, 0, 1},
      {"Ctrl+Delete at the end", L"ab", 2, 2, D, VK_DELETE | kCtrl, L"ab", 2, 0, 0, 1},
      {"Ctrl+A selects all", L"abc", 1, 1, D, 'A' | kCtrl, L"abc", 3, 0, 3, 1},
      {"Up is not the edit's", L"abc", 1, 1, D, VK_UP, L"abc", 1, 0, 0, 0},
      {"Ctrl+Enter is not the edit's", L"abc", 1, 1, D, VK_RETURN | kCtrl, L"abc", 1, 0, 0, 0},
      {"Backspace", L"abc", 2, 2, C, 8, L"ac", 1, 0, 0, 1},
      {"Backspace at 0 changes nothing", L"abc", 0, 0, C, 8, L"abc", 0, 0, 0, 1},
      {"Backspace with a selection", L"abcdef", 4, 1, C, 8, L"aef", 1, 0, 0, 1},
      {"A character replaces the selection", L"abcdef", 1, 4, C, 'x', L"axef", 2, 0, 0, 1},
      {"A character at the caret", L"ac", 1, 1, C, 'b', L"abc", 2, 0, 0, 1},
      {"Tab is the host's", L"ac", 1, 1, C, 9, L"ac", 1, 0, 0, 0},
      {"Enter is the host's", L"ac", 1, 1, C, 13, L"ac", 1, 0, 0, 0},
      {"Shift+Tab is the host's", L"ac", 1, 1, C, 9 | kShift, L"ac", 1, 0, 0, 0},
      {"Escape is never text", L"ac", 1, 1, C, 27, L"ac", 1, 0, 0, 0},
  };
  // Each case loads its own text and selection, so the cases do not depend on their order.
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(c.what);
    Load(c.text, c.anchor, c.caret);
    EXPECT_EQ(host.Key(c.event, c.key), c.answer);
    EXPECT_EQ(Text(), c.after);
    EXPECT_EQ(edit->caret, c.caretAfter);
    EXPECT_EQ(edit->SelectionLow(), c.lowAfter);
    EXPECT_EQ(edit->SelectionHigh(), c.highAfter);
    // The expected count is derived from the text itself: Backspace at 0 is taken with answer 1,
    // yet must report nothing because the text stayed the same.
    EXPECT_EQ(Reports(), Text() != c.text ? 1 : 0) << "reports of a change";
  }
}

// Read-only still takes the editing keys, so they do not travel on to the host, but it drops their
// effect. Tab and Enter are refused just as in a writable edit.
TEST_F(WidgetEdit, ReadOnlyAnswersEveryKeyOfTheTableAndChangesNothing) {
  LWidgetMessage readOnly(L_WEDIT_KEY_SET_READ_ONLY, 1);
  ASSERT_EQ(edit->HandleMessage(readOnly), 1);
  const struct {
    uint32_t event, key;
    int answer;
  } keys[] = {
      {L_WEVENT_KEY_DOWN, VK_DELETE, 1},
      {L_WEVENT_KEY_DOWN, VK_BACK | kCtrl, 1},
      {L_WEVENT_KEY_DOWN, VK_DELETE | kCtrl, 1},
      {L_WEVENT_KEY_DOWN, 'V' | kCtrl, 1},
      {L_WEVENT_CHAR, 8, 1},
      {L_WEVENT_CHAR, 'x', 1},
      {L_WEVENT_CHAR, 9, 0},
      {L_WEVENT_CHAR, 13, 0},
  };
  for (const auto& k : keys) {
    // Loading works although the edit is read-only, because the flag stops the user's keys and not
    // the owner's messages. The selection from 1 to 3 gives every deleting key something it could
    // remove.
    Load(L"ab cd", 1, 3);
    EXPECT_EQ(host.Key(k.event, k.key), k.answer) << k.key;
    EXPECT_EQ(Text(), L"ab cd") << k.key;
  }
  EXPECT_EQ(Reports(), 0);
  // Moving and selecting still work.
  Load(L"ab cd", 0, 0);
  // Starts from caret 0, so the selection must reach the text's length, 5.
  EXPECT_EQ(host.Key(L_WEVENT_KEY_DOWN, VK_END | kShift), 1);
  EXPECT_EQ(edit->SelectionHigh(), 5u);
}

// The character event carries no modifier bits here; the edit learns of Ctrl and Alt from the
// modifiersHeld hook, which the test swaps between the two keystrokes.
TEST_F(WidgetEdit, CtrlSwallowsCharactersButAltGrTypesThem) {
  Load(L"ab", 2, 2);
  LWidgetEdit::modifiersHeld = [] { return uint32_t(L_KEY_CTRL); };
  // Answer 1 without a change: the character counts as handled, so nobody else treats it as input.
  EXPECT_EQ(host.Key(L_WEVENT_CHAR, 'q'), 1);
  EXPECT_EQ(Text(), L"ab");
  EXPECT_EQ(Reports(), 0);
  // AltGr arrives as Ctrl and Alt together: its characters are typed.
  LWidgetEdit::modifiersHeld = [] { return uint32_t(L_KEY_CTRL | L_KEY_ALT); };
  EXPECT_EQ(host.Key(L_WEVENT_CHAR, '@'), 1);
  EXPECT_EQ(Text(), L"ab@");
  EXPECT_EQ(Reports(), 1);
}

// The inner area runs from 22 to 98. All 26 letters need 182 pixels, so End has to scroll, and the
// caret's position is then counted from the first visible unit.
TEST_F(WidgetEdit, LongTextsScrollSoTheCaretStaysInside) {
  Load(L"abcdefghijklmnopqrstuvwxyz", 0, 0);
  ASSERT_EQ(edit->firstVisible, 0u);
  host.Key(L_WEVENT_KEY_DOWN, VK_END);
  // The caret at 26 must lie within the inner area (right - margin = 98).
  EXPECT_GT(edit->firstVisible, 0u);
  // Ten units after the first visible one put the caret at 22 + 70 = 92, and eleven would put it
  // at 99. With the caret at 26, at least 16 units must therefore be scrolled off.
  EXPECT_LE(edit->caretX, 98.0f);
  EXPECT_GE(edit->caretX, 22.0f);
  // An exact comparison works because whole numbers this small are exact in a float.
  EXPECT_EQ(edit->caretX, 10 + 12 + 7.0f * float(26 - edit->firstVisible));
  // Going left, the text scrolls back four at a time once the caret is
  // within two characters of the left edge.
  const uint32_t first = edit->firstVisible;
  while (edit->caret >= first + 2) host.Key(L_WEVENT_KEY_DOWN, VK_LEFT);
  // The loop ends with the caret at first + 1, the first position closer than two units to the
  // edge. Exactly one scroll step of four must have happened by then, not one for each key.
  EXPECT_EQ(edit->firstVisible, first - 4);
  // Home shows the start again.
  host.Key(L_WEVENT_KEY_DOWN, VK_HOME);
  EXPECT_EQ(edit->firstVisible, 0u);
  EXPECT_EQ(edit->caretX, 22.0f);
  // Typing at the end keeps scrolling.
  host.Key(L_WEVENT_KEY_DOWN, VK_END);
  // Twenty characters after the 26 letters put the caret at 46, and each one has to keep it inside
  // the right edge.
  for (int i = 0; i < 20; ++i) host.Key(L_WEVENT_CHAR, 'x');
  EXPECT_LE(edit->caretX, 98.0f);
  EXPECT_EQ(edit->caret, 46u);
}

// All ten units fit, so nothing is scrolled and the gaps lie at 22 + 7 * index.
TEST_F(WidgetEdit, IndexAtFindsTheNearestGap) {
  Load(L"abcdefghij", 0, 0);
  // Text starts at 10 + 12 = 22 (parent coordinates); gaps every 7 pixels.
  const struct {
    float x;
    // The switch from one gap to the next lies halfway between them: 25 is 3 pixels past gap 0 and
    // stays there, while 26 is 4 pixels past it and goes to gap 1. Points outside the text give
    // its nearest end, so 300 gives 10.
    uint32_t index;
  } cases[] = {{0, 0}, {21, 0}, {22, 0}, {25, 0}, {26, 1}, {29, 1}, {36, 2}, {92, 10}, {300, 10}};
  for (const auto& c : cases) EXPECT_EQ(edit->IndexAt(c.x), c.index) << c.x;
}

// Follows one press, drag and release and then a double click, checking capture, focus and
// selection on the way.
TEST_F(WidgetEdit, MouseSelectsDragsAndDoubleClicksWords) {
  Load(L"ab cd ef", 0, 0);
  host.SetFocus(0, false);
  // Taking the focus away may itself leave a note; without this the count of focus losses below
  // would include it.
  host.Clear();
  // Press at index 1 (x = 22 + 7), drag to index 5, release.
  host.Mouse(L_WEVENT_LEFT_DOWN, 29, 20);
  EXPECT_EQ(edit->caret, 1u);
  EXPECT_TRUE(host.HasCapture(edit->handle));
  // 57 is 22 + 5 * 7, the gap at index 5; the anchor stays at 1, where the button went down.
  host.Mouse(L_WEVENT_MOUSE_MOVE, 57, 20);
  EXPECT_EQ(host.focus, edit->handle) << "dragging focuses the edit";
  EXPECT_EQ(edit->SelectionLow(), 1u);
  EXPECT_EQ(edit->SelectionHigh(), 5u);
  host.Mouse(L_WEVENT_LEFT_UP, 57, 20);
  EXPECT_FALSE(host.captureActive);
  EXPECT_EQ(edit->SelectionHigh(), 5u);
  // Focus changes while dragging are not reported as losses.
  EXPECT_EQ(Reports(L_WEDIT_CODE_FOCUS_LOST), 0);
  EXPECT_EQ(Reports(0), 0) << "a release in an enabled edit is no click";
  // The selection rectangle runs from index 1 to 5 in the middle 70 %.
  const LWidgetRect r = edit->ComputeSelectionRect();
  EXPECT_FLOAT_EQ(r.left, 29);
  EXPECT_FLOAT_EQ(r.right, 57);
  // The edit is 23 pixels high; the middle 70 % leaves 15 %, or 3.45 pixels, free at the top.
  EXPECT_NEAR(r.top, 10 + 0.15 * 23, 1e-4);

  // Double click in "cd" selects it.
  host.Mouse(L_WEVENT_LEFT_DOWN, 50, 20);
  host.Mouse(L_WEVENT_LEFT_UP, 50, 20);
  host.Mouse(L_WEVENT_LEFT_DOUBLE, 50, 20);
  // Down, up, double, up is the order in which Windows reports a double click. The point 50 is gap
  // 4, inside the "cd" that runs from 3 to 5.
  host.Mouse(L_WEVENT_LEFT_UP, 50, 20);
  EXPECT_EQ(edit->SelectionLow(), 3u);
  EXPECT_EQ(edit->SelectionHigh(), 5u);
  EXPECT_FALSE(host.captureActive);
}

// A disabled edit answers 0 to keys, unlike a read-only one, which takes them and does nothing.
TEST_F(WidgetEdit, DisabledEditTakesNoInputAndDoesNotClick) {
  Load(L"abc", 1, 1);
  LWidgetMessage disable(L_WTEXT_KEY_SET_ENABLED, 0);
  ASSERT_EQ(edit->HandleMessage(disable), 1);
  EXPECT_EQ(Reports(L_WEDIT_CODE_FOCUS_LOST), 1) << "disabling a focused edit loses the focus";
  EXPECT_FALSE(edit->caretShown);
  // Drops the focus loss just counted, so that the notes can be checked for being entirely empty
  // after the clicks.
  host.Clear();
  host.Mouse(L_WEVENT_LEFT_DOWN, 50, 20);
  host.Mouse(L_WEVENT_LEFT_UP, 50, 20);
  host.Mouse(L_WEVENT_LEFT_DOUBLE, 50, 20);
  EXPECT_EQ(edit->caret, 1u);
  EXPECT_TRUE(host.notes.empty()) << "a disabled edit reports no click";
  EXPECT_EQ(host.Key(L_WEVENT_CHAR, 'x'), 0);
  EXPECT_EQ(host.Key(L_WEVENT_KEY_DOWN, VK_DELETE), 0);
  EXPECT_EQ(Text(), L"abc");
  LWidgetMessage accepts(L_WKEY_GET_ACCEPTS_FOCUS, 0);
  // Starts as 1 so that the 0 expected below must have been written by the edit.
  uint8_t yes = 1;
  accepts.value = intptr_t(&yes);
  edit->HandleMessage(accepts);
  EXPECT_EQ(yes, 0);
}

// Covers both sides of the rule: a loss with the button up clears the selection, and one in the
// middle of a drag keeps it.
TEST_F(WidgetEdit, FocusLossClearsTheSelectionUnlessTheButtonIsDown) {
  Load(L"abcdef", 1, 4);
  host.SetFocus(0, false);
  EXPECT_FALSE(edit->HasSelection());
  EXPECT_FALSE(edit->caretShown);
  EXPECT_EQ(Reports(L_WEDIT_CODE_FOCUS_LOST), 1);

  host.SetFocus(edit->handle, true);
  EXPECT_TRUE(edit->caretShown);
  Load(L"abcdef", 0, 0);
  host.Mouse(L_WEVENT_LEFT_DOWN, 29, 20);
  host.Mouse(L_WEVENT_MOUSE_MOVE, 50, 20);
  // Sent straight to the edit while the button is still down, with 1 to 4 selected by the drag.
  SendWidgetMessage(L_WKEY_FOCUS_LOST, edit, 0);
  EXPECT_TRUE(edit->HasSelection()) << "kept while the button is down in the field";
  host.Mouse(L_WEVENT_LEFT_UP, 50, 20);
}

// The keys here are message keys, not keyboard ones: what an owner can set in the edit and ask of
// it.
TEST_F(WidgetEdit, KeysOfTheEdit) {
  Load(L"abcdef", 0, 6);
  // A new text shorter than the caret and the selection pulls both in.
  ASSERT_EQ(SendWidgetMessage(L_WKEY_SET_TEXT, edit, intptr_t(L"ab")), 1);
  EXPECT_EQ(edit->caret, 2u);
  EXPECT_LE(edit->SelectionHigh(), 2u);
  EXPECT_EQ(Reports(), 0) << "a text set by the owner is not the user's change";
  uint32_t status = 0;
  // A null text under this key is refused with status 6 and the old text stays, whereas a null
  // string under L_WEDIT_KEY_SET_STRING empties the edit.
  EXPECT_EQ(SendWidgetMessage(L_WKEY_SET_TEXT, edit, 0, &status), 6);
  EXPECT_EQ(Text(), L"ab");

  // Gets: the length, the text cut to 259 units, the caret rectangle.
  std::wstring longText(300, L'x');
  LWidgetMessage setString(L_WEDIT_KEY_SET_STRING, intptr_t(longText.c_str()));
  ASSERT_EQ(edit->HandleMessage(setString), 1);
  // Setting the string moves the caret to its end, 300 units in.
  EXPECT_EQ(edit->caret, 300u);
  int32_t length = 0;
  LWidgetMessage getLength(L_WEDIT_KEY_GET_LENGTH, intptr_t(&length));
  ASSERT_EQ(edit->HandleMessage(getLength), 1);
  EXPECT_EQ(length, 300);
  // Room for the 259 units that this key delivers at most, plus the terminating zero;
  // L_WEDIT_KEY_GET_STRING below returns the whole text.
  wchar_t cut[260];
  ASSERT_EQ(SendWidgetMessage(L_WKEY_GET_TEXT, edit, intptr_t(cut)), 1);
  EXPECT_EQ(std::wstring(cut), std::wstring(259, L'x'));
  LString whole;
  LWidgetMessage getString(L_WEDIT_KEY_GET_STRING, intptr_t(&whole));
  ASSERT_EQ(edit->HandleMessage(getString), 1);
  EXPECT_EQ(whole.length, 300);
  LWidgetRect caretRect;
  ASSERT_EQ(SendWidgetRecord(L_WEDIT_KEY_GET_CARET_RECT, edit, &caretRect), 1);
  // The caret is one pixel wide and as high as the edit. 300 units would reach 2100 pixels, so a
  // left side within 98 shows that scrolling is taken into account.
  EXPECT_EQ(caretRect.right - caretRect.left, 1.0f);
  EXPECT_LE(caretRect.left, 98.0f);
  EXPECT_EQ(caretRect.top, 10.0f);
  EXPECT_EQ(caretRect.bottom, 33.0f);

  // An absent string empties the edit.
  LWidgetMessage empty(L_WEDIT_KEY_SET_STRING, 0);
  ASSERT_EQ(edit->HandleMessage(empty), 1);
  EXPECT_EQ(Text(), L"");
  EXPECT_EQ(edit->caret, 0u);

  // Keyboard focus selects all.
  Load(L"abc", 1, 1);
  SendWidgetMessage(L_WKEY_FOCUSED_BY_KEYBOARD, edit, 0);
  EXPECT_EQ(edit->SelectionLow(), 0u);
  EXPECT_EQ(edit->SelectionHigh(), 3u);
  // Starts as 0, so the 1 has to come from the edit.
  uint8_t arrows = 0;
  LWidgetMessage usesArrows(L_WKEY_GET_USES_ARROWS, intptr_t(&arrows));
  edit->HandleMessage(usesArrows);
  EXPECT_EQ(arrows, 1);
}

// The parts build on each other: "world", copied first, is what the second part pastes. The real
// clipboard is used, so a program changing it meanwhile would disturb the result.
TEST_F(WidgetEdit, CopyAndPasteGoThroughTheClipboard) {
  Load(L"hello world", 6, 11);
  EXPECT_EQ(host.Key(L_WEVENT_KEY_DOWN, 'C' | kCtrl), 1);
  LString copied;
  ASSERT_TRUE(GetClipboardUnicodeText(&copied));
  EXPECT_STREQ(copied.Text(), L"world");

  // Paste replaces the selection and reports once.
  Load(L"say hi", 4, 6);
  EXPECT_EQ(host.Key(L_WEVENT_KEY_DOWN, 'V' | kCtrl), 1);
  EXPECT_EQ(Text(), L"say world");
  // The caret ends after the pasted text: 4 units of "say " and 5 of "world".
  EXPECT_EQ(edit->caret, 9u);
  EXPECT_EQ(Reports(), 1);

  // Copy with an empty selection leaves an empty clipboard; pasting it then
  // changes nothing and reports nothing.
  Load(L"abc", 1, 1);
  host.Key(L_WEVENT_KEY_DOWN, 'C' | kCtrl);
  // The copy must have removed the earlier "world"; otherwise the paste below would insert it.
  EXPECT_FALSE(GetClipboardUnicodeText(&copied));
  host.Key(L_WEVENT_KEY_DOWN, 'V' | kCtrl);
  EXPECT_EQ(Text(), L"abc");
  EXPECT_EQ(Reports(), 0);
}

// The blinking runs on a timer, so the test has to pump the thread's messages itself or the caret
// would never change.
TEST_F(WidgetEdit, CaretBlinksWhileFocused) {
  ASSERT_TRUE(edit->caretShown) << "focus shows the caret";
  // Pump the thread's messages until the blink timer has turned the caret
  // off and on again.
  bool sawHidden = false, sawShownAgain = false;
  const DWORD start = GetTickCount();
  // The unsigned difference stays right when the tick count wraps around. The limit of a minute
  // ends the loop if the caret does not blink.
  while (GetTickCount() - start < 60000 && !sawShownAgain) {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    // Hidden has to be seen before shown counts, because the caret is already on at the start.
    if (!edit->caretShown) sawHidden = true;
    if (sawHidden && edit->caretShown) sawShownAgain = true;
    Sleep(10);
  }
  EXPECT_TRUE(sawHidden);
  EXPECT_TRUE(sawShownAgain);
  const DWORD elapsed = GetTickCount() - start;
  // Off and on again takes two periods. The first began when SetUp gave the focus, a little before
  // the clock was read, hence the 100 ms of slack.
  EXPECT_GE(elapsed, 2 * L_WEDIT_BLINK_MS - 100);
  // Without the focus the caret stays hidden: through three periods of a
  // timer of the blink's own period, in which a blink timer still running
  // would have turned it on (a loaded machine delays both alike).
  host.SetFocus(0, false);
  EXPECT_FALSE(edit->caretShown);
  // A timer without a window gets its id from the system, and its messages arrive with a null
  // window handle; the loop recognises them by both.
  const UINT_PTR periods = SetTimer(nullptr, 0, L_WEDIT_BLINK_MS, nullptr);
  ASSERT_NE(periods, 0u);
  for (int ticks = 0; ticks < 3;) {
    MSG msg;
    // GetMessageW returns 0 for WM_QUIT and -1 for an error; either ends the waiting.
    if (GetMessageW(&msg, nullptr, 0, 0) <= 0) break;
    if (msg.message == WM_TIMER && !msg.hwnd && msg.wParam == periods)
      ++ticks;
    else
      DispatchMessageW(&msg);
    // Checked after every message, so even a brief return of the caret between two ticks is
    // caught.
    EXPECT_FALSE(edit->caretShown);
  }
  KillTimer(nullptr, periods);
}

// Works on plain strings with an explicit length and includes the empty string, where every result
// is 0.
TEST(WidgetEditWords, RulesOnTheText) {
  const struct {
    const wchar_t* text;
    // In "a  b  c" at 3, WordRight stops at 5, after one space, while DeleteWordEnd goes to 6,
    // after both. A caret right behind a word still belongs to it: "ab cd" at 2 gives the word 0
    // to 2.
    uint32_t caret, left, right, deleteEnd, deleteStart, wordStart, wordEnd;
  } cases[] = {
      {L"ab cd", 5, 3, 5, 5, 3, 3, 5}, {L"ab cd", 0, 0, 3, 3, 0, 0, 2}, {L"ab cd", 2, 0, 5, 5, 0, 0, 2},
      {L"  ab", 4, 2, 4, 4, 2, 2, 4},  {L"", 0, 0, 0, 0, 0, 0, 0},      {L"a  b  c", 3, 0, 5, 6, 0, 3, 4},
  };
  for (const auto& c : cases) {
    const uint32_t n = uint32_t(wcslen(c.text));
    EXPECT_EQ(LWidgetEdit::WordLeft(c.text, n, c.caret), c.left) << c.caret;
    EXPECT_EQ(LWidgetEdit::WordRight(c.text, n, c.caret), c.right) << c.caret;
    EXPECT_EQ(LWidgetEdit::DeleteWordEnd(c.text, n, c.caret), c.deleteEnd) << c.caret;
    EXPECT_EQ(LWidgetEdit::DeleteWordStart(c.text, n, c.caret), c.deleteStart) << c.caret;
    // 99 lies beyond all the texts, so an output left unwritten fails the comparison.
    uint32_t s = 99, e = 99;
    LWidgetEdit::WordAround(c.text, n, c.caret, &s, &e);
    EXPECT_EQ(s, c.wordStart) << c.caret;
    EXPECT_EQ(e, c.wordEnd) << c.caret;
  }
}

}  // namespace
