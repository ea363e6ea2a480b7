// In-place text editing: the caret and the selection over a text of mixed
// runs (surrogate pairs, combining accents, bold and plain), the font bar's
// state for a selection and its changes, and the canvas's editing session
// (a text object added, typed into through the bar, one undo step announced
// before the change, ended).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "canvas/ANCanvas.h"
#include "canvas/ANTextEditorBar.h"
#include "model/ANObjectText.h"
#include "model/ANProject.h"
#include "model/ANProperty.h"
#include "model/ANTransform.h"
#include "panels/ANTextAnimationDialog.h"
#include "product/SVarTest.h"
#include "render/ANRenderServices.h"
#include "ui/draw/LCustomWindow.h"
#include "ui/window/LDialog.h"
#include "ui/window/LKeyCodes.h"

namespace {

// Drains the thread's message queue and returns once it is empty, without waiting for more. Posted
// messages and repaints are thus dealt with before a test goes on to its checks.
void Pump() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

// Every character 10 units wide at 12 points, in proportion to the size.
class FixedMeasurer : public LTextMeasurer {
 public:
  // The width ignores the characters passed in, so a surrogate pair or a letter with its accent
  // measures the same as a plain letter. At size 24 a character is 20 wide and 40 high.
  bool MeasureChar(const LFontSpec& font, const wchar_t*, int, float* width, float* height) override {
    *width = 10.0f * font.size / 12.0f;
    *height = 20.0f * font.size / 12.0f;
    return true;
  }
  // Ascent and descent add up to the height MeasureChar gives: 16 + 4 = 20 at 12 points.
  float FontAscent(const LFontSpec& font) override { return 16.0f * font.size / 12.0f; }
  float FontDescent(const LFontSpec& font) override { return 4.0f * font.size / 12.0f; }
};

// "Hé世😀 bold" with the accent as a combining mark: H e U+0301 U+4E16
// U+1F600 (a pair) space b o l d; "bold" (7..11) is bold, the rest plain.
const wchar_t kMixed[] = L"He\x0301\x4E16\xD83D\xDE00 bold";
// Positions count UTF-16 units, not visible letters: H is 0, e 1, its accent 2, U+4E16 3, the
// emoji 4 and 5, the space 6, so "bold" begins at 7 and the text is 11 units long.
constexpr int kBoldStart = 7;

// Builds the same text for each table row. The members are declared in the order they depend on
// each other: the layout is given a pointer to the measurer and the edit one to the layout, so
// they must be created in this order and destroyed in reverse.
struct MixedText {
  FixedMeasurer measurer;
  LTextLayout layout;
  LTextEdit edit{&layout};
  MixedText() {
    layout.SetMeasurer(&measurer);
    layout.align = 0;
    layout.lineAlign = 0;
    // The text goes in before the formats, because the ApplyFormat calls below take their extent
    // from Length(), which would be 0 on an empty layout.
    layout.ReplaceText(0, 0, kMixed);
    LTextFormat plain;
    wcscpy(plain.face, L"Arial");
    // Counted in half points, so 40 is the size 20 that the tests expect the font bar to show.
    plain.halfPoints = 40;
    plain.align = 0;
    plain.lineAlign = 0;
    layout.ApplyFormat(0, plain, layout.Length());
    LTextFormat bold = plain;
    bold.bold = 1;
    layout.ApplyFormat(kBoldStart, bold, layout.Length());
    // The box is wide enough to hold the whole text on one line. The Shift+End row depends on
    // that: with a wrapped line, End would stop before unit 11.
    edit.right = 1000;
    edit.bottom = 200;
    edit.Relayout();
  }
  // GetSelection gives the range in ascending order even when the caret stands before the anchor,
  // as after Ctrl+Shift+Left (caret 7, anchor 11). The subtraction relies on this, since a
  // negative length would turn into a huge size_t. With nothing selected both ends are equal and
  // the result is empty.
  std::wstring Selected() const {
    int start = 0, end = 0;
    edit.GetSelection(&start, &end);
    return std::wstring(layout.Text() + start, size_t(end - start));
  }
};

// Modifier flags that are OR-ed into the virtual key code, which is how OnKeyDown receives a key
// together with Ctrl and Shift.
constexpr uint32_t C = L_KEY_CTRL, S = L_KEY_SHIFT;

TEST(ANCanvasTextEditTest, CaretAndSelectionOverMixedRuns) {
  struct Row {
    // Both are UTF-16 positions; an anchor of -1 means that nothing is selected.
    int caret, anchor;
    std::vector<uint32_t> keys;
    int caretAfter, anchorAfter;
    const wchar_t* selected;
    bool bold;  // the font bar's bold button for the selection
    const char* fault;
  } rows[] = {
      {0, -1, {VK_RIGHT, VK_RIGHT}, 3, -1, L"", false, "the accent goes with its e"},
      {3, -1, {VK_LEFT}, 1, -1, L"", false, "and back over both"},
      {3, -1, {VK_RIGHT, VK_RIGHT}, 6, -1, L"", false, "the CJK letter is one unit, the emoji two"},
      {6, -1, {VK_LEFT}, 4, -1, L"", false, "back over the pair"},
      {1, -1, {S | VK_RIGHT, S | VK_RIGHT}, 4, 1, L"e\x0301\x4E16", false, "Shift+Right selects whole letters"},
      {0, -1, {S | VK_END}, 11, 0, kMixed, false, "a selection of mixed runs is not all bold"},
      {11, -1, {C | S | VK_LEFT}, 7, 11, L"bold", true, "Ctrl+Shift+Left selects the bold word"},
      {6, -1, {S | VK_RIGHT, S | VK_RIGHT}, 8, 6, L" b", false, "a selection across the run edge"},
      {11, -1, {}, 11, -1, L"", true, "the caret after bold text shows bold"},
      {6, -1, {}, 6, -1, L"", false, "the caret after plain text shows plain"},
  };
  for (const Row& row : rows) {
    // A fresh text per row, so that neither the caret nor the formats of one row reach the next.
    MixedText t;
    t.edit.caret = row.caret;
    t.edit.anchor = row.anchor;
    // The keys go straight to the edit, with no window or focus involved; each one must be
    // reported as handled.
    for (uint32_t key : row.keys) EXPECT_TRUE(t.edit.OnKeyDown(key)) << row.fault;
    EXPECT_EQ(t.edit.caret, row.caretAfter) << row.fault;
    // Shift leaves the anchor where the caret started. From 1, two Shift+Rights pass e with its
    // accent (to 3) and U+4E16 (to 4), so the selection is 1..4. Plain arrows keep the anchor at
    // -1.
    EXPECT_EQ(t.edit.anchor, row.anchorAfter) << row.fault;
    EXPECT_EQ(t.Selected(), row.selected) << row.fault;
    int start = 0, end = 0;
    t.edit.GetSelection(&start, &end);
    // For an empty range the state comes from the character before the caret: at 11 that is unit
    // 10, which is bold, and at 6 it is the emoji, which is plain. For a real selection bold is
    // reported only if the whole range is bold, so 6..8, a plain space and a bold b, gives false.
    const ANTextBarState state = ReadTextBarState(t.layout, start, end);
    EXPECT_EQ(state.bold, row.bold) << row.fault;
    EXPECT_STREQ(state.face, L"Arial") << row.fault;
    EXPECT_EQ(state.size, 20) << row.fault;
  }
}

// Each row applies one font bar change to a selection, then reads the format back unit by unit
// into a string of marks, so that a change spilling over either edge of the selection shows up at
// once.
TEST(ANCanvasTextEditTest, FontBarChangesActOnTheSelectionRunByRun) {
  struct Row {
    int start, end;
    int change;
    // On or off for bold and italic, points for the size. The face row passes 0 here and its name
    // in the next field.
    int32_t value;
    const wchar_t* face;
    // Per character of kMixed: b bold, i italic, s size 30 (else 20), f the
    // face "Courier New" (else Arial), '.' none of them.
    const char* after;
    const char* fault;
  } rows[] = {
      {1, 3, kTextBarBold, 1, nullptr, ".bb....bbbb", "bold on the accented letter only"},
      {6, 9, kTextBarItalic, 1, nullptr, "......ibbbb", "italic keeps bold on the bold run"},
      {0, 11, kTextBarBold, 0, nullptr, "...........", "bold off everywhere"},
      {7, 11, kTextBarSize, 30, nullptr, ".......bbbb", "size changes the bold word only"},
      {3, 6, kTextBarFace, 0, L"Courier New", "...fff.bbbb", "a face for the CJK letter and the emoji"},
  };
  for (const Row& row : rows) {
    MixedText t;
    t.edit.anchor = row.start;
    t.edit.caret = row.end;
    // True means the text was changed at once; with nothing selected the same call returns false,
    // as the next test shows.
    EXPECT_TRUE(ApplyTextBarChange(&t.edit, row.change, row.value, row.face)) << row.fault;
    std::string got;
    for (int i = 0; i < t.layout.Length(); ++i) {
      const LTextRunFormat run = t.layout.RunFormatAt(i);
      // A run stores its face as an index, which only the document's font list can turn into a
      // name.
      const std::wstring face = t.layout.Document().GetFontName(run.face);
      char c = '.';
      // Later tests overwrite earlier marks, so bold hides italic and italic hides the face. In
      // the italic row units 7 and 8 are both italic and bold and show 'b', which proves that bold
      // survived; that they are italic too is checked through the bar state below.
      if (face == L"Courier New") c = 'f';
      if (run.italic) c = 'i';
      if (run.bold) c = 'b';
      // In the size row 'b' stands for the new size, 60 half points for 30 points. A bold
      // character left at another size becomes 'x', which no expected string contains.
      if (row.change == kTextBarSize && run.halfPoints == 60) c = 'b';
      if (row.change == kTextBarSize && run.halfPoints != 60 && run.bold) c = 'x';
      got += c;
    }
    EXPECT_EQ(got, row.after) << row.fault;
    // The text itself never changes.
    EXPECT_STREQ(t.layout.Text(), kMixed) << row.fault;
    // Reads the same range back as the bar would, to see that the buttons agree with the runs just
    // changed.
    const ANTextBarState state = ReadTextBarState(t.layout, row.start, row.end);
    if (row.change == kTextBarBold) {
      EXPECT_EQ(state.bold, row.value != 0) << row.fault;
    } else if (row.change == kTextBarItalic) {
      EXPECT_TRUE(state.italic) << row.fault;
    } else if (row.change == kTextBarSize) {
      EXPECT_EQ(state.size, 30) << row.fault;
    } else if (row.change == kTextBarFace) {
      EXPECT_STREQ(state.face, L"Courier New") << row.fault;
    }
  }
}

// A change made at a bare caret is held back and merged into the format of the next inserted text.
// That format starts from the character before the caret, here the plain space at 6, and not from
// the bold b after it.
TEST(ANCanvasTextEditTest, WithNothingSelectedTheChangeWaitsForTheNextTypedText) {
  MixedText t;
  t.edit.caret = 7;  // after the plain space, before the bold word
  // False, because no existing character changes; the text is compared next to confirm it.
  EXPECT_FALSE(ApplyTextBarChange(&t.edit, kTextBarItalic, 1, nullptr));
  EXPECT_STREQ(t.layout.Text(), kMixed);
  t.edit.InsertText(L"x");
  // The x now occupies unit 7 and pushes the bold word to 8..12, so the checks at 6 and 8 look at
  // its two neighbours.
  EXPECT_TRUE(t.layout.RunFormatAt(7).italic);
  EXPECT_FALSE(t.layout.RunFormatAt(7).bold) << "the rest of the format is the space's";
  EXPECT_FALSE(t.layout.RunFormatAt(6).italic);
  EXPECT_FALSE(t.layout.RunFormatAt(8).italic);
  EXPECT_TRUE(t.layout.RunFormatAt(8).bold);
}

// The canvas with a text object edited through the bar.
class Recorder : public LNotifySink {
 public:
  void OnNotify(UINT code, WPARAM wParam, LPARAM) override {
    heard.push_back(code);
    // Code 5001 announces an undo step and carries its name as a wide string in wParam, or 0 for
    // none. The name is copied, so the record does not depend on how long that pointer stays
    // valid.
    if (code == 5001) {
      steps.push_back(wParam ? reinterpret_cast<const wchar_t*>(wParam) : L"");
      // Taken while the notification is being delivered, so it shows what the model held at the
      // moment of the announcement. It is the proof that a step comes before its change.
      textAtStep.push_back(watched && watched->GetText() ? watched->GetText()->track.value.GetText() : L"");
    }
  }
  // Set by a test once the object exists; until then each step records an empty text.
  ANObjectText* watched = nullptr;
  std::vector<UINT> heard;
  std::vector<std::wstring> steps;
  // Runs parallel to steps: entry i is the watched text at the time steps[i] was announced.
  std::vector<std::wstring> textAtStep;
};

// Puts a real canvas window inside a modeless dialog and listens to the codes the canvas sends to
// it. The canvas is given a pointer to the project, so the project is declared first and destroyed
// after it.
class ANCanvasTextSessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The text outline a hit on a text object is tested against.
    InstallRenderServices();
    composition = new ANComposition(L"Scene", 5000, 16, 9, 25);
    project.AppendItem(composition);
    project.SetActiveComposition(composition);
    ASSERT_TRUE(LDialog::CreateModeless(&dialog, nullptr));
    SetWindowPos(dialog.Window(), HWND_TOP, 20, 20, 900, 560, SWP_SHOWWINDOW);
    // For a child window the menu argument is the control id. Attach finds the window by that id,
    // so the 100 here and the 100 there must match.
    HWND window = CreateWindowExW(0, kCustomWindowClass, L"", WS_CHILD | WS_VISIBLE, 0, 0, 800, 450, dialog.Window(),
                                  reinterpret_cast<HMENU>(UINT_PTR(100)), nullptr, nullptr);
    ASSERT_TRUE(window);
    canvas.Attach(&dialog, 100);
    // The recorder hears only the codes hooked here; a test that checks another code has to add it
    // to this list.
    for (UINT code : {1u, 3u, 5001u, 5006u, 5007u}) AddCommandHook(&dialog, code, &recorder);
    Pump();
  }
  void TearDown() override {
    // The canvas is reset while its window still exists, because destroying the dialog destroys
    // the child window with it.
    canvas.Reset();
    // TearDown also runs after a failed assertion in SetUp, when there may be no dialog window.
    if (dialog.Window()) DestroyWindow(dialog.Window());
    Pump();
  }
  // Looks only at the head of the object list and gives null if it is empty or holds another type.
  // An object added with the text tool goes to the head, so after a click this is the newest one.
  ANObjectText* FirstText() {
    return composition->objects && composition->objects->type == AN_TYPE_OBJECT_TEXT
               ? static_cast<ANObjectText*>(composition->objects)
               : nullptr;
  }

  ANProject project;
  ANComposition* composition = nullptr;
  LDialog dialog;
  ANCanvas canvas{&project};
  Recorder recorder;
};

TEST_F(ANCanvasTextSessionTest, TheTextToolAddsAnObjectTypedIntoThroughTheBarWithOneStepPerAction) {
  canvas.SetTool(kCanvasToolText);
  const POINT at = canvas.CompositionToClient(ANPoint{0.1, -0.1});
  // SendMessage returns after the canvas has handled the message, so the results can be checked
  // without pumping the queue.
  SendMessageW(canvas.Window(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(at.x, at.y));
  SendMessageW(canvas.Window(), WM_LBUTTONUP, 0, MAKELPARAM(at.x, at.y));
  ANObjectText* text = FirstText();
  ASSERT_NE(text, nullptr);
  // Watched only from here on, so the entry for the adding step is empty and the one for the
  // second session holds real text.
  recorder.watched = text;
  EXPECT_STREQ(text->name, L"Text");
  // Edit mode 8 is the text editing mode; 0 is expected again once the session has ended.
  EXPECT_EQ(composition->editMode, 8);
  EXPECT_EQ(composition->editTarget, text);
  EXPECT_TRUE(text->editing);
  EXPECT_EQ(text->duration, composition->duration);
  ASSERT_EQ(recorder.steps, std::vector<std::wstring>{L"Add a text object"});
  ASSERT_TRUE(canvas.IsEditingText());
  ANTextEditorBar* bar = canvas.TextEditorBar();
  ASSERT_NE(bar, nullptr);
  ASSERT_TRUE(bar->Window());
  wchar_t title[64] = L"";
  GetWindowTextW(bar->Window(), title, 64);
  EXPECT_STREQ(title, L"Text Editor");

  // Typing, then bold on the second word: the adding was the session's step.
  LTextEdit& edit = bar->Area().Edit();
  edit.InsertText(L"Hello w\x00F6rld");
  EXPECT_STREQ(text->name, L"Hello w\x00F6rld") << "the name follows the text";
  // Units 6..11 cover the second word; the \x00F6 is a single unit, so the whole text is 11 long.
  edit.anchor = 6;
  edit.caret = 11;
  bar->OnFontBarChange(kTextBarBold, 1, nullptr);
  EXPECT_EQ(recorder.steps.size(), 1u);
  // Read from the object and not from the bar's layout, to show that typing and formatting reach
  // the model while the session is still open.
  const LRichText& saved = text->GetText()->track.value;
  EXPECT_STREQ(saved.GetText(), L"Hello w\x00F6rld");
  int32_t bold = 0;
  std::string mask;
  // The changes form a list in order of position, each holding until the next of its kind. The
  // cursor therefore never goes back: a bold change at 6 sets the flag there, and it stays set for
  // units 6 to 10, giving "......bbbbb".
  const LRichTextChange* c = saved.GetChanges();
  for (int i = 0; i < saved.GetLength(); ++i) {
    for (; c && int(c->position) <= i; c = c->next)
      if (c->kind == LRT_BOLD) bold = c->value;
    mask += bold ? 'b' : '.';
  }
  EXPECT_EQ(mask, "......bbbbb");

  // Ending the session takes the bar away, so the bar pointer is fetched again for the next one.
  // The object stays selected.
  canvas.EndTextEdit();
  EXPECT_FALSE(canvas.IsEditingText());
  EXPECT_EQ(canvas.TextEditorBar(), nullptr);
  EXPECT_EQ(composition->editMode, 0);
  EXPECT_FALSE(text->editing);
  EXPECT_TRUE(text->isSelected);

  // A second session, a double click on the object: one "Edit text" step
  // announced before edit mode 8, however many changes follow.
  ANPoint corners[4];
  // The outline is asked for at the object's own time, counted from its start. The point halfway
  // between opposite corners 0 and 2 is its middle, a sure place to hit.
  text->GetCornersAt(composition->currentTime - text->start, corners);
  const POINT on = canvas.CompositionToClient(
      ANPoint{(corners[0].x + corners[2].x) / 2, (corners[0].y + corners[2].y) / 2});
  canvas.SetTool(kCanvasToolSelect);
  // The order in which Windows reports a double click: press, release, double click in place of
  // the second press, release.
  SendMessageW(canvas.Window(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(on.x, on.y));
  SendMessageW(canvas.Window(), WM_LBUTTONUP, 0, MAKELPARAM(on.x, on.y));
  SendMessageW(canvas.Window(), WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(on.x, on.y));
  SendMessageW(canvas.Window(), WM_LBUTTONUP, 0, MAKELPARAM(on.x, on.y));
  ASSERT_TRUE(canvas.IsEditingText()) << "a double click on the text object edits it";
  bar = canvas.TextEditorBar();
  ASSERT_NE(bar, nullptr);
  EXPECT_STREQ(bar->Area().Layout().Text(), L"Hello w\x00F6rld");
  ASSERT_EQ(recorder.steps.size(), 2u);
  EXPECT_EQ(recorder.steps[1], L"Edit text");
  // Both inserts land at the end of the text, where the caret stands in this session, and neither
  // may announce a step of its own.
  bar->Area().Edit().InsertText(L"!");
  bar->Area().Edit().InsertText(L"?");
  EXPECT_EQ(recorder.steps.size(), 2u) << "the changes of one session share its step";
  EXPECT_EQ(recorder.textAtStep[1], L"Hello w\x00F6rld") << "announced before the change";
  EXPECT_STREQ(text->GetText()->track.value.GetText(), L"Hello w\x00F6rld!?");
  // The bar's close box ends the editing as Escape does.
  SendMessageW(bar->Window(), WM_COMMAND, IDCANCEL, 0);
  Pump();
  EXPECT_FALSE(canvas.IsEditingText());
  EXPECT_EQ(canvas.TextEditorBar(), nullptr);
  EXPECT_EQ(composition->editMode, 0);
  bool ended = false;
  for (UINT code : recorder.heard) ended |= code == 1;
  EXPECT_TRUE(ended) << "the end is told with code 1";
}

TEST_F(ANCanvasTextSessionTest, EmptyingTheTextNamesTheObjectTextAndTwoNewObjectsAreBothText) {
  canvas.SetTool(kCanvasToolText);
  // The second click comes while the first object is still being edited. It must add another
  // object instead of being taken by the open session.
  for (double x : {-0.2, 0.2}) {
    const POINT at = canvas.CompositionToClient(ANPoint{x, 0});
    SendMessageW(canvas.Window(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(at.x, at.y));
    SendMessageW(canvas.Window(), WM_LBUTTONUP, 0, MAKELPARAM(at.x, at.y));
  }
  ASSERT_EQ(composition->ObjectCount(), 2);
  for (ANObject* o = composition->objects; o; o = o->NextObject()) EXPECT_STREQ(o->name, L"Text");
  ANObjectText* text = FirstText();
  ASSERT_TRUE(canvas.IsEditingText());
  LTextEdit& edit = canvas.TextEditorBar()->Area().Edit();
  edit.InsertText(L"Hi");
  EXPECT_STREQ(text->name, L"Hi");
  edit.SelectAll();
  // With everything selected this leaves an empty text, and an object with no text to be named
  // after goes back to "Text".
  edit.Delete(true);
  EXPECT_STREQ(text->name, L"Text");
}

TEST_F(ANCanvasTextSessionTest, InsideAnAnimatedTextTheKeyAtTheCurrentTimeChanges) {
  auto* text = new ANObjectText(L"Text", ANPoint{0, 0});
  text->duration = composition->duration;
  composition->AppendObject(text);
  LRichText first, second;
  first.text.Assign(L"one");
  second.text.Assign(L"two");
  ANPropertyText* property = text->GetText();
  property->SetKey(0, first);
  property->SetKey(1000, second);
  // Setting keys directly does not go through an editing session, so the name is brought up to
  // date by hand from the text at time 0.
  text->UpdateNameFromText(0);
  ASSERT_STREQ(text->name, L"one");
  // Exactly on the second key, so typing must change that key.
  composition->currentTime = 1000;
  ASSERT_TRUE(canvas.BeginTextEdit(text));
  ASSERT_NE(canvas.TextEditorBar(), nullptr);
  LTextEdit& edit = canvas.TextEditorBar()->Area().Edit();
  EXPECT_STREQ(canvas.TextEditorBar()->Area().Layout().Text(), L"two") << "the bar holds the text at the time";
  edit.InsertText(L"!");
  EXPECT_STREQ(property->ValueAt(1000).GetText(), L"two!");
  EXPECT_STREQ(property->ValueAt(0).GetText(), L"one") << "the other key is untouched";
  EXPECT_STREQ(text->name, L"one") << "only the first key names the object";
  canvas.EndTextEdit();
}

TEST_F(ANCanvasTextSessionTest, AClickOrADoubleClickOnTheSelectedTextEditsItAsTheSwitchSays) {
  auto* text = new ANObjectText(L"Text", ANPoint{0, 0});
  text->GetText()->track.value.text.Assign(L"Hello");
  text->duration = composition->duration;
  composition->AppendObject(text);
  ANPoint corners[4];
  text->GetCornersAt(0, corners);
  const POINT on = canvas.CompositionToClient(
      ANPoint{(corners[0].x + corners[2].x) / 2, (corners[0].y + corners[2].y) / 2});
  // The argument is the press message, either a plain press or a double click; the release is
  // added here, so a row lists presses only.
  auto click = [&](UINT down) {
    SendMessageW(canvas.Window(), down, MK_LBUTTON, MAKELPARAM(on.x, on.y));
    SendMessageW(canvas.Window(), WM_LBUTTONUP, 0, MAKELPARAM(on.x, on.y));
  };
  struct Row {
    bool doubleClickOnly;
    std::vector<UINT> presses;
    bool editing;
    const char* fault;
  } rows[] = {
      {false, {WM_LBUTTONDOWN}, false, "the click that selects does not edit"},
      {false, {WM_LBUTTONDOWN, WM_LBUTTONDOWN}, true, "a click on the selected text edits it"},
      {false, {WM_LBUTTONDOWN, WM_LBUTTONDOWN, WM_LBUTTONDBLCLK}, true, "a double click keeps it edited"},
      {true, {WM_LBUTTONDOWN, WM_LBUTTONDOWN}, false, "with the switch on a click does not edit"},
      {true, {WM_LBUTTONDOWN, WM_LBUTTONDOWN, WM_LBUTTONDBLCLK}, true, "a double click does"},
  };
  for (const Row& row : rows) {
    // Lives for one row, so each row's clicks run under its own setting of the switch.
    LFeatureSwitchOverride variant(L"KESTROVADoubleclicktoedittexton", row.doubleClickOnly);
    // Each row starts with the object unselected, since the first press is meant to select and
    // only a later one to edit.
    composition->ClearSelection();
    for (UINT press : row.presses) click(press);
    EXPECT_EQ(canvas.IsEditingText(), row.editing) << row.fault;
    EXPECT_EQ(composition->editMode, row.editing ? 8 : 0) << row.fault;
    // Also called in rows where no session was opened, so that each row begins without one.
    canvas.EndTextEdit();
  }
}

// The animated-text tool: Cancel in its dialog adds nothing and announces
// nothing; Create announces the step and adds the preset's object at the
// click, being typed.
TEST_F(ANCanvasTextSessionTest, TheAnimatedTextToolAddsThePresetChosenInItsDialog) {
  canvas.SetTool(kCanvasToolAnimatedText);
  const POINT at = canvas.CompositionToClient(ANPoint{0.1, -0.2});
  auto clickCanvas = [&] {
    SendMessageW(canvas.Window(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(at.x, at.y));
    SendMessageW(canvas.Window(), WM_LBUTTONUP, 0, MAKELPARAM(at.x, at.y));
  };
  // Stands in for the modal dialog, which would otherwise wait for a user; false means Cancel.
  canvas.chooseTextAnimation = [](HWND, TextAnimationDialog*) { return false; };
  clickCanvas();
  EXPECT_EQ(composition->ObjectCount(), 0);
  EXPECT_TRUE(recorder.steps.empty());
  EXPECT_FALSE(canvas.IsEditingText());

  canvas.chooseTextAnimation = [](HWND, TextAnimationDialog* dialog) {
    dialog->SetPreset(kTextPresetMobilize);
    dialog->SetDurationMs(1200);
    return true;
  };
  // The tool is not set again, so this also shows that a cancelled dialog leaves it chosen.
  clickCanvas();
  ASSERT_EQ(composition->ObjectCount(), 1);
  ASSERT_EQ(recorder.steps.size(), 1u);
  EXPECT_EQ(recorder.steps[0], L"Add an animated text object");
  auto* text = static_cast<ANObjectText*>(composition->FirstObject());
  EXPECT_EQ(std::wstring(text->name), L"Mobilize");
  EXPECT_EQ(text->animationKind, AN_TEXT_ANIMATION_SPACING);
  const ANPoint position = text->GetTransform()->GetPosition()->track.value;
  // The click lands on whole pixels, and at 450 pixels to the unit one pixel is about 0.0022, well
  // within 0.01.
  EXPECT_NEAR(position.x, 0.1, 0.01);
  EXPECT_NEAR(position.y, -0.2, 0.01);
  EXPECT_TRUE(canvas.IsEditingText());
  canvas.EndTextEdit();
}

}  // namespace
