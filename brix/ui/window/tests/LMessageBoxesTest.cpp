// The message functions on the test display: every box is a real window,
// answered by keys and clicks through the system's input queue, and what it
// shows (button captions, check box, text, places) is read back from its
// windows. Each function runs on both roads: the classic message box (task
// dialogs forced missing) and, where comctl32 has them, the task dialog.
#include "ui/window/LMessageBoxes.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "MessageBoxDriver.h"
#include "gen/LSystemInfo.h"
#include "product/SVarTest.h"

namespace {

using ktest::BoxDriver;
using ktest::ButtonsOf;
using ktest::ChildById;
using ktest::Click;
using ktest::ClickControl;
using ktest::ClientRectOf;
using ktest::Press;
using ktest::PressKey;
using ktest::TextOf;

// Acts on the fourth tick of a box (it is painted by then), and again every
// second while it stays open (a key may have gone to another window).
bool ActNow(int tick) { return tick == 4 || (tick > 4 && tick % 33 == 4); }

// The classic box shows its text in the static 0xFFFF; a task dialog has no
// such control.
bool IsClassicBox(HWND box) { return GetDlgItem(box, 0xFFFF) != nullptr; }

// A button of the box by its caption (task dialogs may number their
// controls their own way), else null.
HWND ButtonByText(HWND box, const std::wstring& text) {
  for (HWND b : ButtonsOf(box))
    if (TextOf(b) == text && IsWindowVisible(b)) return b;
  return nullptr;
}

// A visible top-level window that owns the boxes.
class OwnerWindow {
 public:
  OwnerWindow() {
    WNDCLASSW wc = {};
    wc.lpfnWndProc = &DefWindowProcW;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hbrBackground = GetSysColorBrush(COLOR_WINDOW);
    wc.lpszClassName = L"KMessageOwner";
    RegisterClassW(&wc);
    window_ = CreateWindowExW(0, L"KMessageOwner", L"Owner of the boxes", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 900,
                              700, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    UpdateWindow(window_);
  }
  ~OwnerWindow() { DestroyWindow(window_); }
  HWND Window() const { return window_; }

 private:
  HWND window_;
};

// The two roads: the classic box, and the task dialog with "Ld4c" on (the
// information messages are task dialogs only then).
struct Road {
  const char* name;
  bool classic;
};
const Road kRoads[] = {{"classic box", true}, {"task dialog", false}};

// Runs the body on one road; false when the road is not on this system.
bool OnRoad(const Road& road, const std::function<void()>& body) {
  if (road.classic) {
    LTaskDialogMissingOverride missing;
    body();
    return true;
  }
  if (!GetTaskDialogIndirect()) return false;
  LFeatureSwitchOverride on(L"Ld4c", true);
  body();
  return true;
}

TEST(MessageBoxes, WineGivesTaskDialogsToTheProgram) {
  // Measured once per run, so the log says which roads were tested for real.
  const bool available = GetTaskDialogIndirect();
  RecordProperty("TaskDialogIndirect", available ? "exported" : "missing");
  if (IsRunningUnderWine()) {
    EXPECT_TRUE(available) << "Wine's comctl32 exports TaskDialogIndirect";
  }
  {
    LTaskDialogMissingOverride missing;
    EXPECT_FALSE(GetTaskDialogIndirect());
    {
      LTaskDialogMissingOverride nested;
      EXPECT_FALSE(GetTaskDialogIndirect());
    }
    EXPECT_FALSE(GetTaskDialogIndirect());
  }
  EXPECT_EQ(GetTaskDialogIndirect(), available);
}

TEST(MessageBoxes, FeatureSwitchIsOffUnlessATestTurnsItOn) {
  EXPECT_FALSE(SVarIsOn(L"Ld4c"));
  {
    LFeatureSwitchOverride on(L"Ld4c", true);
    EXPECT_TRUE(SVarIsOn(L"Ld4c"));
    EXPECT_FALSE(SVarIsOn(L"G2md"));
    LFeatureSwitchOverride off(L"Ld4c", false);
    EXPECT_FALSE(SVarIsOn(L"Ld4c"));
  }
  EXPECT_FALSE(SVarIsOn(L"Ld4c"));
}

// Every plain function: the box has the program's captions on its buttons,
// and the function answers the button pressed (a click, or Return on the
// default button).
TEST(MessageBoxes, EveryPlainFunctionShowsItsCaptionsAndAnswersTheButtonPressed) {
  OwnerWindow owner;
  const HWND o = owner.Window();
  struct Case {
    const char* name;
    std::wstring title;
    std::function<int()> call;  // bool answers as 1 / 0
    std::vector<std::pair<int, std::wstring>> captions;
    int click;  // the id clicked; 0: Return on the default button
    int expected;
  };
  const Case cases[] = {
      {"info", L"Info title", [o] { return ShowInfoMessage(o, L"All is well.", L"Info title"); }, {{1, L"OK"}}, 1, 1},
      {"warning",
       L"Warning title",
       [o] { return ShowWarningMessage(o, L"Careful.", L"Warning title"); },
       {{1, L"OK"}},
       0,
       1},
      {"error",
       L"Error occurred",
       [o] { return ShowErrorMessage(o, L"It failed.", L"Error occurred"); },
       {{1, L"OK"}},
       1,
       1},
      {"save project",
       L"Unsaved project",
       [o] { return AskSaveProject(o); },
       {{6, L"Save"}, {7, L"Discard"}, {2, L"Cancel"}},
       7,
       7},
      {"yes/no question",
       L"Video saved",
       [o] { return int(ShowYesNoQuestion(L"Go to file", o, L"The video file was saved.", L"Video saved", L"Close")); },
       {{6, L"Go to file"}, {7, L"Close"}},
       6,
       1},
      {"yes/no warning",
       L"Careful now",
       [o] { return int(ShowYesNoWarning(L"Delete", o, L"Delete it?", L"Careful now", L"Keep")); },
       {{6, L"Delete"}, {7, L"Keep"}},
       7,
       0},
      // Its default is Cancel on both roads: Return does not overwrite.
      {"overwrite image sequence",
       L"Kestrova Animation Software",
       [o] { return int(AskOverwriteImageSequence(o)); },
       {{6, L"Continue"}, {7, L"Cancel"}},
       0,
       0},
      {"two choices",
       L"Empty composition",
       [o] { return int(AskTwoChoices(L"Yes", L"No", o, L"Export it anyway?", L"Empty composition")); },
       {{1, L"Yes"}, {2, L"No"}},
       1,
       1},
      {"exit setup",
       L"Exit Setup",
       [o] { return int(AskExitSetup(L"Continue Install", o, L"This will cancel your Kestrova installation.")); },
       {{1, L"Don't Install"}, {2, L"Continue Install"}},
       0,
       0},
      {"exit setup, leave",
       L"Exit Setup",
       [o] { return int(AskExitSetup(L"Back", o, L"This will cancel your Kestrova installation.")); },
       {{1, L"Don't Install"}, {2, L"Back"}},
       1,
       1},
      {"one button",
       L"Cannot save file",
       [o] {
         return ShowMessageOneButton(L"Understood", o, L"Remaining disk space is still not enough", L"Cannot save file",
                                     TD_WARNING_ICON, MB_ICONWARNING);
       },
       {{1, L"Understood"}},
       1,
       1},
  };
  for (const Road& road : kRoads) {
    for (const Case& c : cases) {
      const bool ran = OnRoad(road, [&] {
        std::vector<std::wstring> seen(c.captions.size());
        bool classic = false;
        BoxDriver driver;
        driver.Expect(c.title, [&](HWND box, int tick) {
          if (tick == 3) {
            classic = IsClassicBox(box);
            for (size_t i = 0; i < c.captions.size(); ++i) {
              const HWND b = classic ? ChildById(box, c.captions[i].first) : ButtonByText(box, c.captions[i].second);
              seen[i] = b && GetDlgCtrlID(b) == c.captions[i].first ? TextOf(b) : L"(missing)";
            }
          }
          if (!ActNow(tick)) return;
          if (c.click) {
            std::wstring caption;
            for (const auto& p : c.captions)
              if (p.first == c.click) caption = p.second;
            Click(box, classic ? ChildById(box, c.click) : ButtonByText(box, caption));
          } else
            Press(box, VK_RETURN);
        });
        EXPECT_EQ(c.call(), c.expected) << road.name << ": " << c.name;
        EXPECT_EQ(driver.Seen(), 1) << road.name << ": " << c.name;
        EXPECT_EQ(driver.Stuck(), 0) << road.name << ": " << c.name;
        EXPECT_EQ(classic, road.classic) << road.name << ": " << c.name;
        for (size_t i = 0; i < c.captions.size(); ++i)
          EXPECT_EQ(seen[i], c.captions[i].second) << road.name << ": " << c.name << ", button " << i;
      });
      if (!ran) std::printf("[ note ] %s: not on this system\n", road.name);
    }
  }
}

// The crash reporter's question has no owner and is always a classic box.
TEST(MessageBoxes, TopmostQuestionIsARelabelledClassicBoxOnTop) {
  std::wstring yes, no;
  LONG_PTR exStyle = 0;
  bool classic = false;
  BoxDriver driver;
  driver.Expect(L"Kestrova crashed", [&](HWND box, int tick) {
    if (tick == 3) {
      classic = IsClassicBox(box);
      yes = TextOf(ChildById(box, IDYES));
      no = TextOf(ChildById(box, IDNO));
      exStyle = GetWindowLongPtrW(box, GWL_EXSTYLE);
    }
    if (ActNow(tick)) Click(box, ChildById(box, IDYES));
  });
  EXPECT_TRUE(AskYesNoTopmost(L"Send Report", L"Send the crash report?", L"Kestrova crashed", L"Don't Send"));
  EXPECT_EQ(driver.Stuck(), 0);
  EXPECT_TRUE(classic) << "a classic box even where task dialogs exist";
  EXPECT_EQ(yes, L"Send Report");
  EXPECT_EQ(no, L"Don't Send");
  EXPECT_TRUE(exStyle & WS_EX_TOPMOST);
}

TEST(MessageBoxes, EscapeIsTheSecondChoiceOfTwoChoicesAndNoAnswerToAYesNoQuestion) {
  OwnerWindow owner;
  for (const Road& road : kRoads) {
    OnRoad(road, [&] {
      {
        BoxDriver driver;
        driver.Expect(L"Two choices", [&](HWND box, int tick) {
          if (ActNow(tick)) Press(box, VK_ESCAPE);
        });
        EXPECT_FALSE(AskTwoChoices(L"Overwrite", L"Cancel", owner.Window(), L"Overwrite?", L"Two choices"))
            << road.name;
        EXPECT_EQ(driver.Stuck(), 0) << road.name;
      }
      {
        // Escape first; the box must still be open well after it, and only
        // the No button ends it.
        bool openAfterEscape = false;
        BoxDriver driver;
        driver.Expect(L"Yes or no", [&](HWND box, int tick) {
          if (tick == 4) Press(box, VK_ESCAPE);
          if (tick == 20) {
            openAfterEscape = IsWindowVisible(box) != FALSE;
            Click(box, IsClassicBox(box) ? ChildById(box, IDNO) : ButtonByText(box, L"Not now"));
          }
          if (tick > 20 && tick % 33 == 20)
            Click(box, IsClassicBox(box) ? ChildById(box, IDNO) : ButtonByText(box, L"Not now"));
        });
        EXPECT_FALSE(ShowYesNoQuestion(L"Do it", owner.Window(), L"Shall I?", L"Yes or no", L"Not now")) << road.name;
        EXPECT_TRUE(openAfterEscape) << road.name << ": Escape is not an answer";
        EXPECT_EQ(driver.Stuck(), 0) << road.name;
      }
    });
  }
}

// The relabelling's geometry as a table: captions that fit change nothing;
// one that does not widens every button to the widest caption + 12, lined up
// from the right 8 apart; when that row does not fit, the box grows.
TEST(MessageBoxes, RelabelGeometry) {
  struct Case {
    const char* name;
    int clientWidth, clientHeight;
    std::vector<int> captions, widths, heights;
    bool checkBox;
    LRelabelResult expected;
  };
  const Case cases[] = {
      {"captions fit", 300, 120, {30, 40}, {75, 75}, {23, 23}, false, {false, false, 0, 0, 0, 0}},
      {"equal to the button still fits", 300, 120, {75}, {75}, {23}, false, {false, false, 0, 0, 0, 0}},
      {"one too wide", 300, 120, {30, 90}, {75, 75}, {23, 23}, false, {true, false, 0, 0, 102, 300 - 220 + 3}},
      // The widest caption sets the width even when its own button held it.
      {"widest fits its wide button",
       400,
       120,
       {100, 80},
       {110, 75},
       {23, 23},
       false,
       {true, false, 0, 0, 112, 400 - 240 + 3}},
      {"three buttons, box too narrow",
       250,
       100,
       {120, 30, 30},
       {75, 75, 75},
       {25, 23, 23},
       true,
       {true, true, 3 * 140 + 7, 25 + 100 + 5, 132, 5}},
      {"no buttons", 300, 120, {}, {}, {}, false, {false, false, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    const LRelabelInput input = {c.clientWidth,     c.clientHeight,  static_cast<int>(c.captions.size()),
                                 c.captions.data(), c.widths.data(), c.heights.data(),
                                 c.checkBox};
    const LRelabelResult r = ComputeRelabelGeometry(input);
    EXPECT_EQ(r.moved, c.expected.moved) << c.name;
    EXPECT_EQ(r.resizeBox, c.expected.resizeBox) << c.name;
    if (r.resizeBox) {
      EXPECT_EQ(r.boxWidth, c.expected.boxWidth) << c.name;
      EXPECT_EQ(r.boxHeight, c.expected.boxHeight) << c.name;
    }
    if (r.moved) {
      EXPECT_EQ(r.buttonWidth, c.expected.buttonWidth) << c.name;
      EXPECT_EQ(r.firstX, c.expected.firstX) << c.name;
    }
  }
}

// The same for real: a long caption widens both buttons of a classic box to
// the caption + 12, 8 pixels apart, along the bottom; and the widened
// caption is painted on the screen.
TEST(MessageBoxes, AWideCaptionWidensEveryButtonOfTheClassicBox) {
  OwnerWindow owner;
  LTaskDialogMissingOverride missing;
  const wchar_t* kLong = L"Yes, Match the text animation duration to the composition";
  RECT yes = {}, no = {}, client = {};
  int captionWidth = 0;
  int inkPixels = 0, facePixels = 0;
  BoxDriver driver;
  driver.Expect(L"Wide caption", [&](HWND box, int tick) {
    if (tick == 3) {
      const HWND y = ChildById(box, IDYES);
      yes = ClientRectOf(y, box);
      no = ClientRectOf(ChildById(box, IDNO), box);
      GetClientRect(box, &client);
      const HDC dc = GetDC(y);
      const HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(y, WM_GETFONT, 0, 0)));
      SIZE size = {};
      GetTextExtentPoint32W(dc, kLong, static_cast<int>(wcslen(kLong)), &size);
      SelectObject(dc, old);
      ReleaseDC(y, dc);
      captionWidth = size.cx;
      // The button on the screen: its face and its caption's ink.
      RECT screen = {};
      GetWindowRect(y, &screen);
      const HDC display = GetDC(nullptr);
      const COLORREF face = GetSysColor(COLOR_BTNFACE), ink = GetSysColor(COLOR_BTNTEXT);
      const auto within = [](COLORREF a, COLORREF b, int tolerance) {
        return abs(GetRValue(a) - GetRValue(b)) <= tolerance && abs(GetGValue(a) - GetGValue(b)) <= tolerance &&
               abs(GetBValue(a) - GetBValue(b)) <= tolerance;
      };
      const int middle = (screen.top + screen.bottom) / 2;
      for (int x = screen.left + 4; x < screen.right - 4; ++x) {
        for (int dy = -3; dy <= 3; ++dy) {
          const COLORREF p = GetPixel(display, x, middle + dy);
          if (within(p, ink, 60)) ++inkPixels;
          if (within(p, face, 8)) ++facePixels;
        }
      }
      ReleaseDC(nullptr, display);
    }
    if (ActNow(tick)) Click(box, ChildById(box, IDNO));
  });
  EXPECT_FALSE(ShowYesNoQuestion(kLong, owner.Window(), L"Adjust the duration?", L"Wide caption", L"No"));
  EXPECT_EQ(driver.Stuck(), 0);
  ASSERT_GT(captionWidth, 100);
  EXPECT_EQ(yes.right - yes.left, captionWidth + 12);
  EXPECT_EQ(no.right - no.left, captionWidth + 12) << "every button takes the common width";
  EXPECT_EQ(no.left - yes.right, 8);
  EXPECT_EQ(yes.top, no.top);
  // Along the bottom: 12 pixels above the client height the box had before
  // it grew to hold the row (it grows by about a button's height).
  EXPECT_GE(client.bottom - yes.bottom, 12);
  EXPECT_LE(client.bottom - yes.bottom, 12 + (yes.bottom - yes.top));
  EXPECT_LE(no.right, client.right);
  EXPECT_GE(yes.left, 0);
  EXPECT_GT(inkPixels, 40) << "the caption is drawn on the button";
  EXPECT_GT(facePixels, 100) << "on the button's face";
}

// The check box of the classic box: the message is padded to 112
// characters; the box takes its state in and gives back what the user left.
TEST(MessageBoxes, ClassicCheckBoxPadsTheTextAndCarriesItsState) {
  OwnerWindow owner;
  LTaskDialogMissingOverride missing;
  const std::wstring text111(111, L'x');
  const std::wstring text112(112, L'y');
  struct Case {
    const char* name;
    std::wstring text;
    std::wstring shown;  // the box's text
    bool in, click, out;
  } const cases[] = {
      {"111 characters: one space", text111, text111 + L" ", true, true, false},
      {"112 characters: as given", text112, text112, false, false, false},
      {"short text: padded to 112", L"Short", L"Short" + std::wstring(107, L' '), false, true, true},
  };
  for (const Case& c : cases) {
    std::wstring shown, checkText;
    bool checkedOnArrival = false, inside = false;
    BoxDriver driver;
    driver.Expect(L"With check box", [&](HWND box, int tick) {
      const HWND check = ChildById(box, 100);
      if (tick == 3) {
        shown = TextOf(GetDlgItem(box, 0xFFFF));
        checkText = TextOf(check);
        checkedOnArrival = SendMessageW(check, BM_GETCHECK, 0, 0) == BST_CHECKED;
        RECT client = {};
        GetClientRect(box, &client);
        const RECT r = ClientRectOf(check, box);
        const RECT yes = ClientRectOf(ChildById(box, IDYES), box);
        inside = r.left >= 0 && r.bottom <= client.bottom && r.top >= yes.bottom - 2;
        if (c.click) Click(box, check);
      }
      if (tick >= 8 && ActNow(tick - 4)) Click(box, ChildById(box, IDYES));
    });
    bool state = c.in;
    EXPECT_TRUE(AskYesNoCustom(L"Switch", owner.Window(), c.text.c_str(), L"With check box", L"Do not ask me again",
                               &state, L"Keep"))
        << c.name;
    EXPECT_EQ(driver.Stuck(), 0) << c.name;
    EXPECT_EQ(shown, c.shown) << c.name;
    EXPECT_EQ(checkText, L"Do not ask me again") << c.name;
    EXPECT_EQ(checkedOnArrival, c.in) << c.name;
    EXPECT_TRUE(inside) << c.name << ": the check box lies under the buttons, inside the box";
    EXPECT_EQ(state, c.out) << c.name;
  }
}

// Under Wine the task dialog's check box has no height and cannot be
// ticked, so the check-box questions take the classic box there, where task
// dialogs exist too; its check box carries the state, and the three-button
// question answers Cancel.
TEST(MessageBoxes, CheckBoxQuestionsUnderWineTakeTheClassicBox) {
  if (!IsRunningUnderWine()) GTEST_SKIP() << "the task dialog's check box works here";
  OwnerWindow owner;
  LFeatureSwitchOverride on(L"Ld4c", true);
  for (const bool in : {true, false}) {
    bool checkedOnArrival = !in, classic = false;
    BoxDriver driver;
    driver.Expect(L"Longer media", [&](HWND box, int tick) {
      const HWND check = ChildById(box, 100);
      if (tick == 3) {
        classic = IsClassicBox(box);
        checkedOnArrival = SendMessageW(check, BM_GETCHECK, 0, 0) == BST_CHECKED;
        Click(box, check);
      }
      if (tick >= 8 && ActNow(tick - 4)) Click(box, ChildById(box, IDCANCEL));
    });
    bool state = in;
    EXPECT_EQ(AskYesNoCancelWithCheckBox(L"Increase", owner.Window(), L"Media is longer.", L"Longer media",
                                         L"Apply to all", &state, L"Keep"),
              IDCANCEL);
    EXPECT_EQ(driver.Stuck(), 0);
    EXPECT_TRUE(classic);
    EXPECT_EQ(checkedOnArrival, in);
    EXPECT_EQ(state, !in);
  }
}

// A classic box opened from a handler while another is open gets its own
// captions, and the outer box keeps its own; the same with two check-box
// boxes, where the inner one works as the first did.
TEST(MessageBoxes, NestedClassicBoxesKeepTheirOwnCaptionsAndCheckBoxes) {
  OwnerWindow owner;
  LTaskDialogMissingOverride missing;
  {
    std::wstring innerYes, innerNo, outerYes, outerNo;
    bool innerAnswer = false;
    BoxDriver driver;
    driver.Expect(L"Inner box", [&](HWND box, int tick) {
      if (tick == 3) {
        innerYes = TextOf(ChildById(box, IDYES));
        innerNo = TextOf(ChildById(box, IDNO));
      }
      if (ActNow(tick)) Click(box, ChildById(box, IDYES));
    });
    driver.Expect(L"Outer box", [&](HWND box, int tick) {
      if (tick == 3) innerAnswer = ShowYesNoQuestion(L"Inner yes", box, L"Inside.", L"Inner box", L"Inner no");
      if (tick == 5) {
        outerYes = TextOf(ChildById(box, IDYES));
        outerNo = TextOf(ChildById(box, IDNO));
      }
      if (tick >= 6 && ActNow(tick - 2)) Click(box, ChildById(box, IDNO));
    });
    EXPECT_FALSE(ShowYesNoQuestion(L"Outer yes", owner.Window(), L"Outside.", L"Outer box", L"Outer no"));
    EXPECT_EQ(driver.Stuck(), 0);
    EXPECT_TRUE(innerAnswer);
    EXPECT_EQ(innerYes, L"Inner yes");
    EXPECT_EQ(innerNo, L"Inner no");
    EXPECT_EQ(outerYes, L"Outer yes");
    EXPECT_EQ(outerNo, L"Outer no");
  }
  {
    std::wstring innerCheck, outerCheck;
    bool innerAnswer = false, innerState = false, outerCheckedAfter = false;
    BoxDriver driver;
    driver.Expect(L"Inner check", [&](HWND box, int tick) {
      if (tick == 3) {
        innerCheck = TextOf(ChildById(box, 100));
        Click(box, ChildById(box, 100));
      }
      if (tick >= 8 && ActNow(tick - 4)) Click(box, ChildById(box, IDYES));
    });
    driver.Expect(L"Outer check", [&](HWND box, int tick) {
      if (tick == 3)
        innerAnswer = AskYesNoCustom(L"Yes", box, L"Inside.", L"Inner check", L"Inner switch", &innerState, L"No");
      if (tick == 5) {
        outerCheck = TextOf(ChildById(box, 100));
        outerCheckedAfter = SendMessageW(ChildById(box, 100), BM_GETCHECK, 0, 0) == BST_CHECKED;
      }
      if (tick >= 6 && ActNow(tick - 2)) Click(box, ChildById(box, IDNO));
    });
    bool outerState = true;
    EXPECT_FALSE(
        AskYesNoCustom(L"Yes", owner.Window(), L"Outside.", L"Outer check", L"Outer switch", &outerState, L"No"));
    EXPECT_EQ(driver.Stuck(), 0);
    EXPECT_TRUE(innerAnswer) << "the second check-box box answers its button, not 0";
    EXPECT_TRUE(innerState);
    EXPECT_EQ(innerCheck, L"Inner switch");
    EXPECT_EQ(outerCheck, L"Outer switch");
    EXPECT_TRUE(outerCheckedAfter);
    EXPECT_TRUE(outerState);
  }
}

// With "Ld4c" off the information messages are the system's box even where
// task dialogs exist; with it on and no task dialogs, the classic box has
// its one OK button (no Cancel from the Escape bit).
TEST(MessageBoxes, TheSwitchChoosesTheRoadOfInformationMessages) {
  OwnerWindow owner;
  struct Case {
    const char* name;
    bool switchOn, missing;
    bool classic;
  } const cases[] = {
      {"off", false, false, true},
      {"on, no task dialogs", true, true, true},
      {"on", true, false, false},
  };
  for (const Case& c : cases) {
    if (!c.missing && !GetTaskDialogIndirect()) continue;
    LFeatureSwitchOverride ld4c(L"Ld4c", c.switchOn);
    LTaskDialogMissingOverride* missing = c.missing ? new LTaskDialogMissingOverride : nullptr;
    bool classic = !c.classic, cancel = true;
    BoxDriver driver;
    driver.Expect(L"Notice", [&](HWND box, int tick) {
      if (tick == 3) {
        classic = IsClassicBox(box);
        cancel = ChildById(box, IDCANCEL) != nullptr || ButtonByText(box, L"Cancel") != nullptr;
      }
      if (ActNow(tick)) Press(box, VK_RETURN);
    });
    EXPECT_EQ(ShowInfoMessage(owner.Window(), L"Saved.", L"Notice"), IDOK) << c.name;
    delete missing;
    EXPECT_EQ(driver.Stuck(), 0) << c.name;
    EXPECT_EQ(classic, c.classic) << c.name;
    EXPECT_FALSE(cancel) << c.name;
  }
}

// A task dialog without owner (a message before the main window exists)
// comes up in front of the program's other window, and takes its keys.
TEST(MessageBoxes, AnOwnerlessTaskDialogComesToTheFront) {
  if (!GetTaskDialogIndirect()) GTEST_SKIP() << "no task dialogs on this system";
  OwnerWindow other;
  SetForegroundWindow(other.Window());
  LFeatureSwitchOverride on(L"Ld4c", true);
  bool front = false, classic = true;
  BoxDriver driver;
  driver.Expect(L"Starting", [&](HWND box, int tick) {
    if (tick == 3) {
      front = GetForegroundWindow() == box;
      classic = IsClassicBox(box);
    }
    if (ActNow(tick)) Press(box, VK_RETURN);
  });
  EXPECT_EQ(ShowInfoMessage(nullptr, L"Kestrova is still starting. Please wait for its window.", L"Starting"), IDOK);
  EXPECT_EQ(driver.Stuck(), 0);
  EXPECT_FALSE(classic);
  EXPECT_TRUE(front);
}

// Where the dialog lands under the pointer, as a table.
TEST(MessageBoxes, PlacementUnderTheCursor) {
  const RECT dialog = {100, 100, 400, 250};
  const RECT reference = {0, 0, 1000, 800};
  const RECT one[] = {{300, 200, 380, 223}};
  const RECT two[] = {{200, 200, 280, 223}, {290, 200, 370, 223}};
  struct Case {
    const char* name;
    const RECT* buttons;
    int count;
    POINT cursor;
    RECT reference;
    bool wine;
    bool moves;
    RECT placed;
  } const cases[] = {
      // Anchor (380 - 16, 211) goes to (500, 400).
      {"one button", one, 1, {500, 400}, reference, false, true, {236, 289, 536, 439}},
      // Anchor (285, 211) goes to (500, 400).
      {"two buttons", two, 2, {500, 400}, reference, false, true, {315, 289, 615, 439}},
      // Anchor (0, 0): the dialog's corner moves by the cursor.
      {"no buttons", nullptr, 0, {10, 20}, reference, false, true, {110, 120, 410, 270}},
      {"outside the owner, Windows", two, 2, {990, 400}, reference, false, false, {}},
      {"outside the owner, Wine: centred", two, 2, {990, 400}, reference, true, true, {350, 325, 650, 475}},
  };
  for (const Case& c : cases) {
    RECT placed = {};
    const bool moves = lmessage_detail::ComputeUnderCursorPlacement(dialog, c.buttons, c.count, 16, c.cursor,
                                                                    c.reference, c.wine, &placed);
    EXPECT_EQ(moves, c.moves) << c.name;
    if (moves && c.moves) {
      EXPECT_EQ(placed.left, c.placed.left) << c.name;
      EXPECT_EQ(placed.top, c.placed.top) << c.name;
      EXPECT_EQ(placed.right, c.placed.right) << c.name;
      EXPECT_EQ(placed.bottom, c.placed.bottom) << c.name;
    }
  }
}

// For real: with "Ld4c" on, the task dialog opens with the point between its
// two buttons under the pointer.
TEST(MessageBoxes, TaskDialogOpensWithItsButtonsUnderThePointer) {
  if (!GetTaskDialogIndirect()) GTEST_SKIP() << "no task dialogs on this system";
  OwnerWindow owner;
  LFeatureSwitchOverride on(L"Ld4c", true);
  RECT ownerRect = {};
  GetWindowRect(owner.Window(), &ownerRect);
  const POINT cursor = {(ownerRect.left + ownerRect.right) / 2, (ownerRect.top + ownerRect.bottom) / 2};
  SetCursorPos(cursor.x, cursor.y);
  POINT anchor = {-1, -1};
  BoxDriver driver;
  driver.Expect(L"Under the pointer", [&](HWND box, int tick) {
    if (tick == 3) {
      const std::vector<HWND> buttons = ButtonsOf(box);
      if (buttons.size() >= 2) {
        RECT first = {}, second = {};
        GetWindowRect(buttons[0], &first);
        GetWindowRect(buttons[1], &second);
        anchor = {(first.right + second.left) / 2, (first.top + first.bottom) / 2};
      }
    }
    if (ActNow(tick)) Click(box, ButtonByText(box, L"Leave"));
  });
  EXPECT_FALSE(ShowYesNoQuestion(L"Stay", owner.Window(), L"Where am I?", L"Under the pointer", L"Leave"));
  EXPECT_EQ(driver.Stuck(), 0);
  EXPECT_NEAR(anchor.x, cursor.x, 1);
  EXPECT_NEAR(anchor.y, cursor.y, 1);
}

}  // namespace
