/*
 * Checks how a text edit reacts to keys, the mouse, inserted and pasted text, blinking and the
 * clipboard, by comparing its text, caret, anchor and notifications with expected values.
 * KEditFixture joins a layout with fixed character widths to an edit and gives the edit an owner
 * whose window belongs to a KNotifyLog. What the edit reports travels as window messages to Proc,
 * which appends one letter to the log that the tests read. Expected coordinates rest on 10 units
 * for an ordinary character at the default size.
 */
#include "ui/text/LTextEdit.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "KFixedMeasurer.h"
#include "KTestSupport.h"
#include "gen/LRichText.h"
#include "ui/window/LKeyCodes.h"
#include "ui/window/LWindow.h"

namespace {

// The edit sends its notifications as LWM_NOTIFY_BASE plus one of these two codes. They must
// differ, since Proc tells a caret change from a text change by the message number alone.
constexpr int kCaretCode = 7;
constexpr int kTextCode = 8;

// A message-only window that writes down the notifications it receives:
// 'c' for caret-changed, 't' for text-changed.
class KNotifyLog {
 public:
  // Each fixture makes its own log, so the class is registered again and again. From the second
  // time on RegisterClassW fails because the name exists, and its result is ignored:
  // CreateWindowExW then uses the class already registered, with the same Proc.
  KNotifyLog() {
    WNDCLASSW wc = {};
    wc.lpfnWndProc = Proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"KTextEditNotifyLog";
    RegisterClassW(&wc);
    window_ = CreateWindowExW(0, wc.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance, nullptr);
    // The pointer is stored after the window exists, so messages sent during creation find null in
    // GWLP_USERDATA. Proc has to test for that before it touches the log.
    SetWindowLongPtrW(window_, GWLP_USERDATA, LONG_PTR(this));
    owner.SetWindow(window_);
  }
  ~KNotifyLog() {
    // The owner is detached first, so that it no longer names the window when that is destroyed.
    owner.SetWindow(nullptr);
    DestroyWindow(window_);
  }
  // Counts the 't' entries. One key can cause several: Tab gives five, one for each space it
  // inserts.
  int TextChanges() const {
    int n = 0;
    for (char c : log)
      if (c == 't') ++n;
    return n;
  }

  // Handed to the edit as its owner. It stands for the message-only window, so whatever the edit
  // sends to it arrives in Proc.
  LWindow owner;
  std::string log;

 private:
  static LRESULT CALLBACK Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    KNotifyLog* self = reinterpret_cast<KNotifyLog*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (self && message == LWM_NOTIFY_BASE + kCaretCode) self->log += 'c';
    if (self && message == LWM_NOTIFY_BASE + kTextCode) self->log += 't';
    return DefWindowProcW(window, message, wParam, lParam);
  }
  HWND window_ = nullptr;
};

// The layout is declared before the edit because members are constructed in that order and the
// edit's constructor is given the layout's address.
struct KEditFixture {
  KFixedMeasurer measurer;
  LTextLayout layout;
  LTextEdit edit{&layout};
  KNotifyLog notes;
  // An anchor of -1 means no selection; otherwise the selection lies between anchor and caret, in
  // either order. The owner is set last, so nothing the edit does during this setup can reach the
  // log, and a test starts with an empty one.
  explicit KEditFixture(const wchar_t* text, int caret = 0, int anchor = -1) {
    layout.SetMeasurer(&measurer);
    layout.align = 0;
    layout.lineAlign = 0;
    layout.ReplaceText(0, 0, text);
    // Far wider than the texts used here, the longest key-table text being 130 units, so lines end
    // at line feeds and never by wrapping.
    edit.right = 1000;
    edit.bottom = 1000;
    edit.Relayout();
    edit.caret = caret;
    edit.anchor = anchor;
    edit.SetOwner(&notes.owner, kCaretCode, kTextCode);
  }
};

// Modifier bits that are combined with a virtual-key code into the single value OnKeyDown takes,
// as in C | S | VK_END.
constexpr uint32_t C = L_KEY_CTRL, S = L_KEY_SHIFT;

// Runs each row's keys against a fresh edit and compares the final state. Positions are indexes
// into the wchar_t text, not counts of visible characters: moving right over an emoji with a skin
// tone goes from 1 to 5, since it takes two surrogate pairs. Up and Down depend on caretX. From 7
// in "abcd\nefgh" the caret is at x 20, and 20 on the line above is index 2.
TEST(LTextEditTest, KeyTable) {
  struct Row {
    const wchar_t* text;
    int caret, anchor;
    std::vector<uint32_t> keys;
    const wchar_t* after;
    int caretAfter, anchorAfter;
    int textChanges;
    const char* fault;
  } rows[] = {
      {L"hello", 2, -1, {S | VK_RIGHT, S | VK_RIGHT, S | VK_RIGHT}, L"hello", 5, 2, 0, "Shift+Right selects"},
      {L"hello",
       2,
       -1,
       {S | VK_RIGHT, S | VK_RIGHT, S | VK_RIGHT, VK_LEFT},
       L"hello",
       4,
       -1,
       0,
       "Left drops the selection and moves from the caret"},
      {L"hello", 0, -1, {VK_BACK}, L"hello", 0, -1, 0, "Backspace at 0 changes nothing and says so"},
      {L"hello", 5, -1, {VK_DELETE}, L"hello", 5, -1, 0, "Delete at the end changes nothing"},
      {L"hello", 3, 1, {VK_DELETE}, L"hlo", 1, -1, 1, "Delete with a selection removes it and reports it"},
      {L"hello", 3, 1, {VK_BACK}, L"hlo", 1, -1, 1, "Backspace with a selection"},
      {L"hello", 3, -1, {VK_BACK}, L"helo", 2, -1, 1, "Backspace removes the character before"},
      {L"hello", 3, -1, {VK_DELETE}, L"helo", 3, -1, 1, "Delete removes the character after"},
      {L"one two", 6, -1, {C | VK_BACK}, L"one o", 4, -1, 1, "Ctrl+Backspace removes back to the word start"},
      {L"hello", 3, -1, {C | VK_BACK}, L"lo", 0, -1, 1, "Ctrl+Backspace without a space is reported"},
      {L"hello", 0, -1, {C | VK_BACK}, L"hello", 0, -1, 0, "Ctrl+Backspace at 0 changes nothing"},
      {L"ab", 1, -1, {VK_TAB}, L"a     b", 6, -1, 5, "Tab is five single-space insertions"},
      {L"ab", 1, -1, {VK_RETURN}, L"a\nb", 2, -1, 1, "Enter inserts a line feed"},
      {L"ab\ncd", 4, -1, {VK_HOME}, L"ab\ncd", 3, -1, 0, "Home goes to the start of the caret's line"},
      {L"ab\ncd", 3, -1, {VK_END}, L"ab\ncd", 5, -1, 0, "End goes to the end of the caret's line"},
      {L"ab\ncd", 4, -1, {S | VK_END}, L"ab\ncd", 5, 4, 0, "Shift+End selects to the line end"},
      {L"ab\ncd", 4, -1, {C | VK_HOME}, L"ab\ncd", 0, -1, 0, "Ctrl+Home: text start"},
      {L"ab\ncd", 1, -1, {C | S | VK_END}, L"ab\ncd", 5, 1, 0, "Ctrl+Shift+End selects to the text end"},
      {L"one two three", 13, -1, {C | VK_LEFT}, L"one two three", 8, -1, 0, "Ctrl+Left: word start"},
      {L"one two three", 8, -1, {C | VK_LEFT}, L"one two three", 4, -1, 0, "from a word start: the one before"},
      {L"one two three", 5, -1, {C | VK_RIGHT}, L"one two three", 8, -1, 0, "Ctrl+Right: after the word's space"},
      {L"one two three", 9, -1, {C | VK_RIGHT}, L"one two three", 13, -1, 0, "Ctrl+Right: the text end"},
      {L"ab\ncd", 0, -1, {C | VK_RIGHT}, L"ab\ncd", 2, -1, 0, "Ctrl+Right stops before a line feed"},
      {L"abcd\nefgh", 7, -1, {VK_UP}, L"abcd\nefgh", 2, -1, 0, "Up keeps the column"},
      {L"abcd\nefgh", 7, -1, {VK_UP, VK_DOWN}, L"abcd\nefgh", 7, -1, 0, "Down then returns"},
      {L"abcd\nefgh", 2, -1, {VK_UP}, L"abcd\nefgh", 2, -1, 0, "Up from the first line stays"},
      {L"abcd\nefgh", 7, -1, {VK_DOWN}, L"abcd\nefgh", 7, -1, 0, "Down from the last line stays"},
      {L"hello", 5, -1, {VK_RIGHT}, L"hello", 5, -1, 0, "Right at the end stays"},
      {L"a\xD83D\xDE00z", 1, -1, {VK_RIGHT}, L"a\xD83D\xDE00z", 3, -1, 0, "a surrogate pair is one character"},
      {L"a\xD83D\xDE00z", 3, -1, {VK_LEFT}, L"a\xD83D\xDE00z", 1, -1, 0, ""},
      {L"a\xD83D\xDE00z", 3, -1, {VK_BACK}, L"az", 1, -1, 1, "Backspace removes the whole pair"},
      {L"e\x0301z", 0, -1, {VK_RIGHT}, L"e\x0301z", 2, -1, 0, "a combining accent goes with its letter"},
      {L"e\x0301z", 2, -1, {VK_LEFT}, L"e\x0301z", 0, -1, 0, "and back over both"},
      {L"ae\x0301\x0323z", 1, -1, {S | VK_RIGHT}, L"ae\x0301\x0323z", 4, 1, 0, "two accents, selected with it"},
      {L"ae\x0301z", 3, -1, {VK_BACK}, L"az", 1, -1, 1, "Backspace removes the letter with its accent"},
      {L"ae\x0301z", 1, -1, {VK_DELETE}, L"az", 1, -1, 1, "Delete too"},
      {L"a\xD83D\xDC4D\xD83C\xDFFDz", 1, -1, {VK_RIGHT}, L"a\xD83D\xDC4D\xD83C\xDFFDz", 5, -1, 0, "emoji+tone"},
      {L"a\xD83D\xDC4D\xD83C\xDFFDz", 5, -1, {VK_LEFT}, L"a\xD83D\xDC4D\xD83C\xDFFDz", 1, -1, 0, ""},
      {L"\u0301b", 0, -1, {VK_RIGHT}, L"\u0301b", 1, -1, 0, "an accent at the start stands alone"},
      {L"hello", 2, -1, {C | 'A'}, L"hello", 5, 0, 0, "Ctrl+A selects all"},
      {L"hello", 2, -1, {C | 'X'}, L"hello", 2, -1, 0, "Ctrl+X without a selection does nothing"},
  };
  for (const Row& row : rows) {
    KEditFixture f(row.text, row.caret, row.anchor);
    f.edit.caretX = 0;
    // Up and down keep the x of the caret's own place.
    float x = 0, y = 0;
    // The fixture writes the caret directly, without a move that would have set caretX, so the
    // matching x is looked up here. Without it the Up and Down rows would aim at a column
    // unrelated to the caret.
    f.layout.GetCaretPos(row.caret, &x, &y);
    f.edit.caretX = x;
    // True means the key was handled, not that it changed something: Backspace at 0 returns true
    // as well.
    for (uint32_t key : row.keys) EXPECT_TRUE(f.edit.OnKeyDown(key)) << row.fault;
    EXPECT_STREQ(f.layout.Text(), row.after) << row.fault;
    EXPECT_EQ(f.edit.caret, row.caretAfter) << row.fault;
    EXPECT_EQ(f.edit.anchor, row.anchorAfter) << row.fault;
    EXPECT_EQ(f.notes.TextChanges(), row.textChanges) << row.fault;
    // Every text change is followed by a caret change.
    const size_t t = f.notes.log.find("tt");
    EXPECT_EQ(t, std::string::npos) << row.fault;
  }
}

// Each of these is close to a key the edit does handle: A without Ctrl, Left with Alt, Tab with
// Shift. A false result must come with untouched text and no notification, so that the owner can
// act on the key itself.
TEST(LTextEditTest, KeysOutsideTheTableAreLeftToTheOwner) {
  KEditFixture f(L"hello", 2);
  for (uint32_t key : {uint32_t('A'), uint32_t(VK_ESCAPE), L_KEY_ALT | VK_LEFT, S | VK_TAB, C | 'Z'})
    EXPECT_FALSE(f.edit.OnKeyDown(key)) << key;
  EXPECT_STREQ(f.layout.Text(), L"hello");
  EXPECT_EQ(f.notes.log, "");
}

TEST(LTextEditTest, NotificationsComeTextFirstThenCaret) {
  KEditFixture f(L"ab", 2);
  f.edit.InsertText(L"c");
  EXPECT_EQ(f.notes.log, "tc");
  f.notes.log.clear();
  // Even an insertion that adds nothing reports the caret, but it must not claim a text change.
  f.edit.InsertText(L"");
  EXPECT_EQ(f.notes.log, "c") << "an empty insertion without a selection changes no text";
  f.notes.log.clear();
  // Called directly instead of waiting for the timer. A blink flips caretHidden and reports a
  // caret change, though the caret keeps its position.
  f.edit.Blink();
  EXPECT_TRUE(f.edit.caretHidden);
  EXPECT_EQ(f.notes.log, "c");
  f.edit.OnKeyDown(VK_LEFT);
  EXPECT_FALSE(f.edit.caretHidden) << "a move shows the caret";
  f.edit.SetOwner(nullptr, -1, -1);
  f.notes.log.clear();
  f.edit.InsertText(L"d");
  EXPECT_EQ(f.notes.log, "") << "nothing is sent without an owner";
}

// The first argument of OnMouse says whether to extend the selection, and the coordinates are
// those in which left and top are given. With left at 100, a click at 117 is 17 units into the
// text. That is 70 % across the second character, so the caret lands behind it, at 2.
TEST(LTextEditTest, MouseAndPendingColour) {
  KEditFixture f(L"abcd", 0);
  f.edit.left = 100;
  f.edit.top = 50;
  f.edit.OnMouse(false, 100 + 17, 55);
  EXPECT_EQ(f.edit.caret, 2);
  // caretX keeps the clicked x, 17, and not the 20 at which a caret at index 2 stands.
  EXPECT_FLOAT_EQ(f.edit.caretX, 17);
  // Extending with no selection yet makes the old caret position, 2, the anchor.
  f.edit.OnMouse(true, 100 + 40, 55);
  EXPECT_EQ(f.edit.anchor, 2);
  EXPECT_EQ(f.edit.caret, 4);
  // A point above and to the left of the box still gives a position, the text start, and a click
  // that does not extend drops the selection.
  f.edit.OnMouse(false, 0, 0);
  EXPECT_EQ(f.edit.caret, 0);
  EXPECT_FALSE(f.edit.HasSelection());

  // Typing after a pending colour: only the typed characters take it.
  f.edit.OnMouse(false, 100 + 20, 55);
  ASSERT_EQ(f.edit.caret, 2);
  f.edit.SetPendingColour(RGB(255, 0, 0));
  f.edit.OnMouse(false, 100 + 20, 55);  // a click on the same place keeps it
  f.edit.InsertText(L"x");
  // This insertion goes behind the red x and must be red too, while c, now behind both, keeps its
  // own colour.
  f.edit.InsertText(L"y");
  EXPECT_STREQ(f.layout.Text(), L"abxycd");
  // A run's colour is an index into the document's colour table, so it has to go through GetColor
  // before it can be compared with an RGB value.
  const auto colourAt = [&](int i) { return f.layout.Document().GetColor(f.layout.RunFormatAt(i).colour); };
  const uint32_t expected[] = {0, 0, RGB(255, 0, 0), RGB(255, 0, 0), 0, 0};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(colourAt(i), expected[i]) << i;

  // A caret move drops a pending colour that was not used.
  f.edit.SetPendingColour(RGB(0, 0, 255));
  // The caret was at 4 behind the y. Right takes it over c to 5, so the z goes in at index 5, the
  // one checked below.
  f.edit.OnKeyDown(VK_RIGHT);
  f.edit.InsertText(L"z");
  EXPECT_NE(colourAt(5), uint32_t(RGB(0, 0, 255)));
}

// Uses the real system clipboard, replacing what it held, and relies on no other program changing
// it between Copy and Paste.
TEST(LTextEditTest, CopyAndPasteCarryStylesThroughTheClipboard) {
  KEditFixture f(L"plain bold", 0);
  LTextFormat bold = f.layout.GetFormatAt(0);
  bold.bold = 1;
  bold.colour = RGB(0, 128, 0);
  // ApplyFormat also sets the alignment of the whole layout, so both values are given as 0 to keep
  // the text left and top aligned.
  bold.align = 0;
  bold.lineAlign = 0;
  // The range runs from 6 up to but not including 10, which is the word "bold". The selection 4 to
  // 8 below therefore holds two plain and two bold characters.
  f.layout.ApplyFormat(6, bold, 10);
  f.edit.Relayout();
  f.edit.anchor = 4;
  f.edit.caret = 8;
  f.edit.Copy();

  // The clipboard holds both forms; the RTF reads back as the selection.
  ASSERT_TRUE(OpenClipboard(nullptr));
  // The handle stays the clipboard's property: it is locked for reading and unlocked, but not
  // freed.
  HANDLE text = GetClipboardData(CF_UNICODETEXT);
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(static_cast<const wchar_t*>(GlobalLock(text)), L"n bo");
  GlobalUnlock(text);
  // Must come before Paste, which could not open the clipboard while it is still held here.
  CloseClipboard();

  // A second fixture with its own document, so the styles found in it can only have come through
  // the clipboard. The four characters go in at 1, which puts the bold ones at 3 and 4 and the
  // bracket at 5.
  KEditFixture g(L"[]", 1);
  g.edit.Paste();
  EXPECT_STREQ(g.layout.Text(), L"[n bo]");
  EXPECT_EQ(g.edit.caret, 5);
  EXPECT_EQ(g.layout.RunFormatAt(1).bold, 0);
  EXPECT_EQ(g.layout.RunFormatAt(3).bold, 1);
  EXPECT_EQ(g.layout.Document().GetColor(g.layout.RunFormatAt(4).colour), uint32_t(RGB(0, 128, 0)));
  EXPECT_EQ(g.layout.RunFormatAt(5).bold, 0) << "the text after the paste keeps its format";
  // The whole paste counts as one text change, whatever its length.
  EXPECT_EQ(g.notes.TextChanges(), 1);

  // Ctrl+X copies, then removes.
  f.edit.anchor = 0;
  f.edit.caret = 6;
  EXPECT_TRUE(f.edit.OnKeyDown(C | 'X'));
  EXPECT_STREQ(f.layout.Text(), L"bold");
  KEditFixture h(L"", 0);
  h.edit.OnKeyDown(C | 'V');
  EXPECT_STREQ(h.layout.Text(), L"plain ");
}

TEST(LTextEditTest, TheCaretBlinksEveryHalfSecondWhileMessagesArePumped) {
  KEditFixture f(L"ab", 1);
  // Two blinks: hidden, then shown again, each told to the owner.
  ASSERT_TRUE(ktest::PumpMessagesUntil([&] { return f.notes.log.size() >= 2; }, 60000));
  // Stopping at two matters for the next check: the caret starts out shown, so after an even
  // number of blinks it is shown again.
  EXPECT_EQ(f.notes.log, "cc");
  EXPECT_FALSE(f.edit.caretHidden);
}

TEST(LTextEditTest, PastedDocumentsWithForeignTablesStayInBounds) {
  // A document whose changes name fonts and colours it does not have, and
  // sizes no font has: inserted, laid out and queried without harm.
  LRichText foreign;
  foreign.text.Assign(L"odd text");
  // InsertChange takes a position, a kind and a value. For fonts and colours the value is an index
  // into the document's tables, and this document has no entries 40 or 7.
  foreign.InsertChange(0, LRT_FONT, 40);
  foreign.InsertChange(0, LRT_COLOR, 7);
  foreign.InsertChange(0, LRT_SIZE, -4);
  foreign.InsertChange(4, LRT_SIZE, 0x7FFFFFFF);
  KEditFixture f(L"[]", 1);
  f.edit.InsertRichText(foreign);
  EXPECT_STREQ(f.layout.Text(), L"[odd text]");
  EXPECT_EQ(f.edit.caret, 9);
  f.edit.Relayout();
  EXPECT_GE(f.layout.LineCount(), 1);
  // Runs up to and including Length(), since the position behind the last character is a valid
  // caret place too. The results are dropped; the point is that each query returns.
  for (int i = 0; i <= f.layout.Length(); ++i) {
    float x = 0, y = 0;
    f.layout.GetCaretPos(i, &x, &y);
    (void)f.layout.GetFormatAt(i);
  }
  EXPECT_EQ(f.layout.RunFormatAt(9).halfPoints, 24) << "the text after keeps its size";
}

}  // namespace
