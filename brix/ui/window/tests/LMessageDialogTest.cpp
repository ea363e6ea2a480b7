// The choice dialog on the test display, on both of its roads: the template
// form with radio buttons (task dialogs forced missing) and the task dialog
// with command links where comctl32 has it. Answered with keys and clicks
// through the system's input queue; what it shows is read from its windows.
#include "ui/window/LMessageDialog.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "MessageBoxDriver.h"
#include "gen/LSystemInfo.h"
#include "ui/window/LMessageBoxes.h"

namespace {

using ktest::BoxDriver;
using ktest::ButtonsOf;
using ktest::Click;
using ktest::ClickControl;
using ktest::ClientRectOf;
using ktest::Press;
using ktest::PressKey;
using ktest::TextOf;

// True on ticks 4, 37, 70 and so on: the first try comes one tick after the tests have read the
// box at tick 3, and the later ones repeat an input that did not arrive. Callers that need an
// earlier step first pass a shifted tick, so DialogActNow(tick - 6) is true at 10, 43, 76.
bool DialogActNow(int tick) { return tick == 4 || (tick > 4 && tick % 33 == 4); }

bool Checked(HWND box, int id) { return IsDlgButtonChecked(box, id) == BST_CHECKED; }

// The entry with id 0 ends the list, so the valid indexes are 0 to 2. The third choice has no note
// on purpose, to cover that case. The ids 301 to 303 are the answers of Show, not control ids: in
// the template form, control 301 is the note of the second choice.
const LMessageChoice kChoices[] = {
    {301, L"Yes, Match the text animation duration to the composition duration.",
     L"The text animation ends together with the composition."},
    {302, L"No, Adjust the composition duration.",
     L"The composition becomes as long as the text animation, and the objects after its end keep their places."},
    {303, L"Leave both as they are", nullptr},
    {0, nullptr, nullptr},
};

// What the template form showed.
struct TemplateSeen {
  std::wstring title, instruction, content;
  // Parallel vectors, one entry per choice; a choice without a note has an empty string in notes,
  // so the same index fits both.
  std::vector<std::wstring> radios, notes;
  std::vector<bool> checked;
  bool boldInstruction = false;
  bool hasOk = false, hasCancel = false, hasCheckBox = false, checkBoxTicked = false;
  // Starts true and is cleared by the first position check in ReadTemplate that fails; nothing
  // sets it back.
  bool stackedInOrder = true;
  // Stays true unless the box is still there to receive tick 20 in the case that refuses
  // cancelling.
  bool closedAfterEscape = true;
  SIZE client = {};
  SIZE expectedClient = {};  // of the size in characters and lines asked for
};

// Has to run while the dialog is open, so the tests call it from the driver's callback. It appends
// to the vectors, so each TemplateSeen may be filled only once.
void ReadTemplate(HWND box, TemplateSeen* seen) {
  seen->title = TextOf(box);
  seen->instruction = TextOf(GetDlgItem(box, 101));
  seen->content = TextOf(GetDlgItem(box, 102));
  LOGFONTW font = {};
  const HFONT bold = reinterpret_cast<HFONT>(SendDlgItemMessageW(box, 101, WM_GETFONT, 0, 0));
  // A null font handle or a failed GetObjectW leaves the flag false, so a missing font counts as
  // not bold.
  seen->boldInstruction = bold && GetObjectW(bold, sizeof font, &font) && font.lfWeight >= FW_BOLD;
  RECT client = {};
  GetClientRect(box, &client);
  seen->client = {client.right, client.bottom};
  // Dialog units are a quarter of the average character width and an eighth of the character
  // height: 80 * 4 = 320 and 20 * 8 = 160. MapDialogRect turns them into pixels with the dialog's
  // own font, so the expected size follows the font in use.
  RECT units = {0, 0, 320, 160};  // 80 characters, 20 lines
  MapDialogRect(box, &units);
  seen->expectedClient = {units.right, units.bottom};
  // The lowest edge reached so far, starting under the content text. Each control must begin at or
  // below it; touching is allowed, overlapping is not.
  int lastBottom = ClientRectOf(GetDlgItem(box, 102), box).bottom;
  // Radio buttons are numbered from 200 without gaps; the walk ends at the first id that has no
  // control.
  for (int i = 0; GetDlgItem(box, 200 + i); ++i) {
    seen->radios.push_back(TextOf(GetDlgItem(box, 200 + i)));
    seen->checked.push_back(Checked(box, 200 + i));
    const RECT radio = ClientRectOf(GetDlgItem(box, 200 + i), box);
    if (radio.top < lastBottom || radio.right > client.right) seen->stackedInOrder = false;
    lastBottom = radio.bottom;
    // Note 300 + i belongs to radio 200 + i and exists only for a choice with a note, so its
    // absence is recorded rather than treated as an error.
    if (const HWND note = GetDlgItem(box, 300 + i)) {
      seen->notes.push_back(TextOf(note));
      const RECT r = ClientRectOf(note, box);
      // Under its choice, indented further, inside the window.
      if (r.top < radio.bottom || r.left <= radio.left || r.right > client.right) seen->stackedInOrder = false;
      lastBottom = r.bottom;
    } else {
      seen->notes.push_back(L"");
    }
  }
  // The separator must lie below the last choice or its note, and the OK button below the
  // separator and within the client area.
  const RECT separator = ClientRectOf(GetDlgItem(box, 583), box);
  if (separator.top < lastBottom) seen->stackedInOrder = false;
  const RECT ok = ClientRectOf(GetDlgItem(box, IDOK), box);
  if (ok.top < separator.bottom || ok.bottom > client.bottom) seen->stackedInOrder = false;
  seen->hasOk = GetDlgItem(box, IDOK) != nullptr;
  seen->hasCancel = GetDlgItem(box, IDCANCEL) != nullptr;
  seen->hasCheckBox = GetDlgItem(box, 104) != nullptr;
  if (seen->hasCheckBox) {
    seen->checkBoxTicked = Checked(box, 104);
    const RECT check = ClientRectOf(GetDlgItem(box, 104), box);
    // The check box has its place between the separator and the OK button.
    if (check.top < separator.bottom || check.bottom > ok.top) seen->stackedInOrder = false;
  }
}

TEST(MessageDialog, CountsItsChoicesUpToTheFirstIdNotAboveZero) {
  // The closing entry has a caption, yet it is not counted: the id alone ends the list, giving 2
  // here.
  const LMessageChoice endsWithMinusOne[] = {{5, L"a", nullptr}, {6, L"b", nullptr}, {-1, L"Cancel", nullptr}};
  struct Case {
    const char* name;
    const LMessageChoice* choices;
    int count;
  } const cases[] = {{"ends with 0", kChoices, 3}, {"ends with -1", endsWithMinusOne, 2}, {"no list", nullptr, 0}};
  // The dialog is only constructed, never shown, so the values checked below are the ones it has
  // before a caller changes anything.
  for (const Case& c : cases) {
    LMessageDialog dialog(nullptr, L"t", L"m", L"c", c.choices, 0);
    EXPECT_EQ(dialog.ChoiceCount(), c.count) << c.name;
    EXPECT_STREQ(dialog.checkBoxText, L"Show this dialog again") << c.name;
    EXPECT_TRUE(dialog.allowCancel && dialog.showCancelButton && dialog.checkBoxState) << c.name;
    EXPECT_FALSE(dialog.showCheckBox || dialog.closeButton) << c.name;
  }
}

// The template form: the default choice is selected, OK answers the selected
// choice, Escape answers -1 unless cancelling is refused, and the check box
// carries its state.
TEST(MessageDialog, TemplateFormWithRadioButtons) {
  // Lives until the end of the test, so every case below gets the template form, even where task
  // dialogs exist.
  LTaskDialogMissingOverride missing;
  struct Case {
    const char* name;
    bool allowCancel;
    bool checkBox;
    // What the user does: Return, Escape, or a click on the third choice
    // (then OK), or on the check box (then Return).
    enum { kReturn, kEscape, kThirdThenOk, kCheckThenReturn } act;
    // When cancelling is refused, the 302 comes from the later click on OK with the default choice
    // still selected, not from Escape.
    int expected;
    bool stateAfter;
    bool sized;  // 80 characters by 20 lines, else the natural size
  } const cases[] = {
      {"Return takes the default choice", true, false, Case::kReturn, 302, true, false},
      {"another choice, then OK", true, false, Case::kThirdThenOk, 303, true, false},
      {"Escape cancels", true, false, Case::kEscape, -1, true, false},
      {"cancelling refused: Escape does nothing", false, false, Case::kEscape, 302, true, false},
      {"check box cleared, then Return", true, true, Case::kCheckThenReturn, 302, false, false},
      {"at a size given in characters and lines", true, true, Case::kReturn, 302, true, true},
  };
  for (const Case& c : cases) {
    TemplateSeen seen;
    BoxDriver driver;
    driver.Expect(L"Text Duration", [&](HWND box, int tick) {
      if (tick == 3) ReadTemplate(box, &seen);
      switch (c.act) {
        case Case::kReturn:
          if (DialogActNow(tick)) Press(box, VK_RETURN);
          break;
        case Case::kEscape:
          // Where cancelling is allowed, Escape is repeated at ticks 37, 70 and so on until the
          // box closes. Where it is refused, it is sent once, and the click on OK at tick 20 ends
          // the box.
          if (tick == 4) Press(box, VK_ESCAPE);
          if (tick > 4 && tick % 33 == 4 && c.allowCancel) Press(box, VK_ESCAPE);
          // Refused: still open well after the key; then OK.
          if (tick == 20 && !c.allowCancel) {
            seen.closedAfterEscape = false;
            Click(box, GetDlgItem(box, IDOK));
          }
          break;
        case Case::kThirdThenOk:
          // Radio 202 is the third choice. OK follows from tick 10 on, which leaves six ticks for
          // the selection to change; pressed too early, it would answer the default 302.
          if (tick == 4) Click(box, GetDlgItem(box, 202));
          if (tick >= 10 && DialogActNow(tick - 6)) Click(box, GetDlgItem(box, IDOK));
          break;
        case Case::kCheckThenReturn:
          // Clicked once and not repeated, since a second click would tick the box again and the
          // state would come back true.
          if (tick == 4) Click(box, GetDlgItem(box, 104));
          if (tick >= 10 && DialogActNow(tick - 6)) Press(box, VK_RETURN);
          break;
      }
    });
    // The title must equal the one given to Expect, by which the driver finds the box. The default
    // 302 is the second choice, hence the expected pattern false, true, false.
    LMessageDialog dialog(nullptr, L"Text Duration", L"Do you want to adjust the text animation duration?",
                          L"The text animation is longer than the composition.", kChoices, 302);
    dialog.allowCancel = c.allowCancel;
    dialog.showCheckBox = c.checkBox;
    if (c.sized) {
      dialog.widthChars = 80;
      dialog.heightLines = 20;
    }
    EXPECT_EQ(dialog.Show(), c.expected) << c.name;
    EXPECT_EQ(driver.Stuck(), 0) << c.name;
    EXPECT_FALSE(dialog.taskDialogUsed) << c.name;
    EXPECT_EQ(dialog.checkBoxState, c.stateAfter) << c.name;
    EXPECT_EQ(seen.title, L"Text Duration") << c.name;
    EXPECT_EQ(seen.instruction, L"Do you want to adjust the text animation duration?") << c.name;
    EXPECT_TRUE(seen.boldInstruction) << c.name;
    EXPECT_EQ(seen.content, L"The text animation is longer than the composition.") << c.name;
    // An ASSERT, because the loop below indexes radios and notes up to 2 and would read past their
    // ends if fewer had been found.
    ASSERT_EQ(seen.radios.size(), 3u) << c.name;
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(seen.radios[i], kChoices[i].caption) << c.name;
      EXPECT_EQ(seen.notes[i], kChoices[i].note ? kChoices[i].note : L"") << c.name << ": notes stay in this form";
    }
    // Read at tick 3, before any input is sent, so this is the initial selection even in the case
    // that later picks the third choice.
    EXPECT_EQ(seen.checked, (std::vector<bool>{false, true, false})) << c.name;
    EXPECT_TRUE(seen.stackedInOrder) << c.name << ": top to bottom, inside the window";
    EXPECT_TRUE(seen.hasOk) << c.name;
    EXPECT_EQ(seen.hasCancel, c.allowCancel) << c.name;
    EXPECT_EQ(seen.hasCheckBox, c.checkBox) << c.name;
    if (c.checkBox) {
      EXPECT_TRUE(seen.checkBoxTicked) << c.name << ": ticked as the state came in";
    }
    if (c.sized) {
      EXPECT_EQ(seen.client.cx, seen.expectedClient.cx) << c.name;
      EXPECT_EQ(seen.client.cy, seen.expectedClient.cy) << c.name;
    }
    if (c.act == Case::kEscape) {
      EXPECT_EQ(seen.closedAfterEscape, c.allowCancel) << c.name;
    }
  }
}

// The task dialog: one command link per choice whose text, under Wine, is
// the caption alone; a click answers that choice's id and Escape -1.
TEST(MessageDialog, TaskDialogWithCommandLinks) {
  if (!GetTaskDialogIndirect()) GTEST_SKIP() << "no task dialogs on this system";
  struct Case {
    const char* name;
    int click;  // index of the choice clicked; -1 Escape; -2 the close button
    bool closeButton;
    int expected;
    bool pretendWindows;  // the links carry their notes after a line break
  } const cases[] = {{"third choice", 2, false, 303, false},
                     {"first choice", 0, false, 301, false},
                     {"Escape", -1, false, -1, false},
                     {"close button: no choice", -2, true, -1, false},
                     {"on Windows the notes go with the links", 0, false, 301, true}};
  for (const Case& c : cases) {
    // On the heap because only one case needs it, and it must exist before Show builds the texts
    // of the links.
    LWindowsVersionOverride* windows = c.pretendWindows ? new LWindowsVersionOverride(10, 0, 19045, false) : nullptr;
    bool noteAfterBreak = false;
    std::vector<std::wstring> texts;
    bool noteInAnyButton = false;
    HWND created = nullptr;
    BoxDriver driver;
    driver.Expect(L"Text Duration", [&](HWND box, int tick) {
      if (tick == 3) {
        for (HWND b : ButtonsOf(box)) {
          const std::wstring text = TextOf(b);
          texts.push_back(text);
          for (int i = 0; i < 3; ++i)
            if (kChoices[i].note && text.find(kChoices[i].note) != std::wstring::npos) noteInAnyButton = true;
          // Compares the whole text, so the caption, a single line break and the note must follow
          // each other exactly. Choice 0 serves here because it has a note; appending a null one
          // would not be valid.
          if (text == std::wstring(kChoices[0].caption) + L"\n" + kChoices[0].note) noteAfterBreak = true;
        }
      }
      if (!DialogActNow(tick)) return;
      if (c.click == -1) {
        Press(box, VK_ESCAPE);
        return;
      }
      if (c.click == -2) {
        Click(box, GetDlgItem(box, IDCLOSE));
        return;
      }
      // Matches the beginning of the text, because a link may carry its note after the caption.
      // The negative values of click have returned above, so the index is valid here.
      for (HWND b : ButtonsOf(box))
        if (TextOf(b).find(kChoices[c.click].caption) == 0) Click(box, b);
    });
    // A local class cannot use the local variables of the function around it, so the window handle
    // goes out through a pointer member.
    struct Watched : LMessageDialog {
      using LMessageDialog::LMessageDialog;
      HWND* created = nullptr;
      void OnCreated(HWND window) override { *created = window; }
    } dialog(nullptr, L"Text Duration", L"Do you want to adjust the text animation duration?",
             L"The text animation is longer than the composition.", kChoices, 302);
    // Must be set before Show: OnCreated writes through this pointer without checking it for null.
    dialog.created = &created;
    dialog.closeButton = c.closeButton;
    EXPECT_EQ(dialog.Show(), c.expected) << c.name;
    // Ends the override as soon as Show has returned, so it does not reach beyond this case;
    // deleting null in the other cases does nothing.
    delete windows;
    EXPECT_EQ(driver.Stuck(), 0) << c.name;
    EXPECT_TRUE(dialog.taskDialogUsed) << c.name;
    EXPECT_NE(created, nullptr) << c.name << ": OnCreated saw the window";
    if (c.pretendWindows) {
      EXPECT_TRUE(noteAfterBreak) << c.name;
      // The checks below expect links with the bare caption, which does not hold when the notes
      // are part of the text.
      continue;
    }
    for (int i = 0; i < 3; ++i) {
      bool found = false;
      // Other buttons of the box may be among the texts; it is enough that one of them equals the
      // caption.
      for (const std::wstring& t : texts) found = found || t == kChoices[i].caption;
      EXPECT_TRUE(found) << c.name << ": a link with the caption of choice " << i;
    }
    if (IsRunningUnderWine()) {
      EXPECT_FALSE(noteInAnyButton) << c.name << ": notes are left out under Wine";
    }
  }
}

}  // namespace

namespace {

// Under Wine the task dialog's check box cannot be ticked: a dialog that
// shows one takes the template form even where task dialogs exist.
TEST(MessageDialog, WithACheckBoxUnderWineTheTemplateFormIsUsed) {
  if (!IsRunningUnderWine() || !GetTaskDialogIndirect()) GTEST_SKIP() << "not Wine with task dialogs";
  bool radios = false;
  BoxDriver driver;
  driver.Expect(L"Checked choice", [&](HWND box, int tick) {
    // Radio 200 and check box 104 together identify the template form; both must be present at
    // tick 3.
    if (tick == 3) radios = GetDlgItem(box, 200) && GetDlgItem(box, 104);
    if (DialogActNow(tick)) Press(box, VK_RETURN);
  });
  LMessageDialog dialog(nullptr, L"Checked choice", L"Pick one", nullptr, kChoices, 301);
  dialog.showCheckBox = true;
  EXPECT_EQ(dialog.Show(), 301);
  EXPECT_EQ(driver.Stuck(), 0);
  EXPECT_FALSE(dialog.taskDialogUsed);
  EXPECT_TRUE(radios);
  // The box was never clicked, so the state it came in with must survive Show.
  EXPECT_TRUE(dialog.checkBoxState);
}

}  // namespace
