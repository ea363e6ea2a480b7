/*
 * Drives coloured links and drag labels on a live dialog, partly with sent messages and partly
 * with real mouse input, and checks what the dialog gets back. LabelDialog is the receiving end:
 * commands land in received and drag notifications in notices, and the tests read both lists by
 * count and order. While a LabelDialog lives, the link opener is swapped for a recorder, so an
 * opened target ends up in gLinksOpened. PressAt, MoveTo and Release pump messages after each
 * input, so a check may follow them directly.
 */
#include "ui/dialogs/LColouredLinks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../../controls/tests/KControlDialog.h"
#include "KMouseInput.h"
#include "ui/controls/LButtonImages.h"
#include "ui/controls/LWindowSubclass.h"
#include "ui/window/LWindow.h"

namespace {

TEST(DragLabelSteps, TheChangeOfXPlusY) {
  struct Case {
    POINT last, now;
    int step;
  } cases[] = {
      {{100, 100}, {103, 102}, 5},   // down-right
      {{100, 100}, {97, 102}, -1},   // down-left
      {{100, 100}, {110, 100}, 10},  // right
      {{100, 100}, {100, 92}, -8},   // up
      {{100, 100}, {104, 96}, 0},    // along the other diagonal: no step
      {{-20, 5}, {-25, 5}, -5},      // left of the primary screen
  };
  // The step is the change of x plus the change of y: {97, 102} gives -3 + 2 = -1, and {104, 96}
  // gives 4 - 4 = 0.
  for (const Case& c : cases) EXPECT_EQ(DragLabelStep(c.last, c.now), c.step);
}

// The opener is a plain function that gets the target alone, so the record has to be global. Each
// LabelDialog clears it when built, which keeps one test's links out of the next.
std::vector<std::wstring> gLinksOpened;
void RecordLinkOpen(const wchar_t* target) { gLinksOpened.push_back(target); }

// Both lists use this type, with different meanings. In received, code is the control's id and
// wParam the notification code; in notices, code is the offset from LWM_NOTIFY_BASE, wParam the
// label's id and lParam the step.
struct Notice {
  UINT code;
  WPARAM wParam;
  LPARAM lParam;
};

// A dialog that records what reaches its OnCommand and the drag labels'
// notifications.
class LabelDialog : public ktest::ControlDialog {
 public:
  LabelDialog() {
    previousOpener = SetLinkOpener(&RecordLinkOpen);
    gLinksOpened.clear();
  }
  // Puts the earlier opener back; otherwise the recorder would stay installed after the test.
  ~LabelDialog() override { SetLinkOpener(previousOpener); }
  void OnCommand(UINT id, UINT code) override { received.push_back({id, code, 0}); }
  INT_PTR DialogProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    // The range also takes in L_DRAG_LABEL_STEP, which lies between the two ends. These messages
    // stop here and do not reach the base class.
    if (message >= LWM_NOTIFY_BASE + L_DRAG_LABEL_BEGIN && message <= LWM_NOTIFY_BASE + L_DRAG_LABEL_END) {
      notices.push_back({message - LWM_NOTIFY_BASE, wParam, lParam});
      return 1;
    }
    return ControlDialog::DialogProc(message, wParam, lParam);
  }
  // Gives the control back so that the call can wrap Add. SWP_NOZORDER makes the null second
  // argument meaningless.
  HWND Place(HWND control, int y) {
    SetWindowPos(control, nullptr, 30, y, 150, 24, SWP_NOZORDER | SWP_NOACTIVATE);
    return control;
  }
  std::vector<Notice> received;
  std::vector<Notice> notices;
  LLinkOpener previousOpener;
};

void PressAt(POINT at) {
  // The pointer's move is pumped before the button goes down, so the press finds it already over
  // the target.
  ktest::MouseTo(at.x, at.y);
  ktest::PumpFor(60);
  ktest::MouseButton(true);
  ktest::PumpFor(60);
}
void MoveTo(POINT at) {
  ktest::MouseTo(at.x, at.y);
  ktest::PumpFor(60);
}
void Release() {
  ktest::MouseButton(false);
  ktest::PumpFor(150);
}

TEST(ColouredLinks, ColourFontAndSwallowedNotifications) {
  LabelDialog dialog;
  const HWND link = dialog.Place(dialog.Add(L"Static", L"Coloured", 60), 20);
  ASSERT_TRUE(MakeColouredLink(&dialog, 60, RGB(10, 160, 90)));
  EXPECT_FALSE(MakeColouredLink(&dialog, 61, RGB(10, 160, 90))) << "no such control";
  const HANDLE font = GetPropW(link, L_LINK_FONT_PROPERTY);
  ASSERT_NE(font, nullptr);
  LOGFONTW logFont = {};
  GetObjectW(font, sizeof logFont, &logFont);
  EXPECT_TRUE(logFont.lfUnderline);

  const HDC dc = GetDC(link);
  // Starts from OPAQUE so that TRANSPARENT below can only come from the handling of
  // WM_CTLCOLORSTATIC.
  SetBkMode(dc, OPAQUE);
  const LRESULT brush = SendMessageW(dialog.Window(), WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc),
                                     reinterpret_cast<LPARAM>(link));
  EXPECT_EQ(GetTextColor(dc), RGB(10, 160, 90));
  EXPECT_EQ(GetBkMode(dc), TRANSPARENT);
  const LRESULT dialogBrush = SendMessageW(dialog.Window(), WM_CTLCOLORDLG, reinterpret_cast<WPARAM>(dc),
                                           reinterpret_cast<LPARAM>(dialog.Window()));
  EXPECT_EQ(brush, dialogBrush) << "the dialog's own background";
  ReleaseDC(link, dc);

  // Made again (a new colour): one font, one procedure, one pair of hooks.
  const WNDPROC below = StoredWindowProc(link, L_COLOURED_LINK_SUBCLASS_PROPERTY);
  ASSERT_TRUE(MakeColouredLink(&dialog, 60, RGB(200, 0, 0)));
  EXPECT_EQ(GetPropW(link, L_LINK_FONT_PROPERTY), font);
  EXPECT_EQ(StoredWindowProc(link, L_COLOURED_LINK_SUBCLASS_PROPERTY), below);
  // One colour hook and one command hook make 2; a second registration would bring the count to 4.
  int hooks = 0;
  for (MessageHook* hook = *dialog.Hooks(); hook; hook = hook->next)
    if (hook->callback == &ColouredLinkColourHook || hook->callback == &ColouredLinkCommandHook) ++hooks;
  EXPECT_EQ(hooks, 2);

  for (WORD code : {WORD(STN_CLICKED), WORD(STN_DBLCLK), WORD(STN_ENABLE), WORD(STN_DISABLE)})
    SendMessageW(dialog.Window(), WM_COMMAND, MAKEWPARAM(60, code), reinterpret_cast<LPARAM>(link));
  ASSERT_EQ(dialog.received.size(), 1u);
  EXPECT_EQ(dialog.received[0].wParam, 0u) << "only the click comes through";

  DestroyWindow(link);
  // GetObjectType gives 0 for a handle that is no longer a GDI object, so the font was deleted
  // along with its window.
  EXPECT_EQ(GetObjectType(font), 0u);
  EXPECT_EQ(GetPropW(link, L_LINK_THEME_COLOUR_PROPERTY), nullptr);
}

// Real presses and releases through the system's input queue.
TEST(ColouredLinks, ClickOpensTheLinkOrSendsTheCommand) {
  LabelDialog dialog;
  const HWND plain = dialog.Place(dialog.Add(L"Static", L"Command", 62), 20);
  const HWND web = dialog.Place(dialog.Add(L"Static", L"Web", 63), 60);
  ASSERT_TRUE(MakeColouredLink(&dialog, 62, RGB(0, 128, 0)));
  ASSERT_TRUE(MakeColouredLink(&dialog, 63, RGB(0, 128, 0)));
  ASSERT_TRUE(StoreLinkTarget(web, L"https://example.org/colours"));
  ktest::ShowOnTop(dialog.Window(), 120, 120);

  RECT r = {};
  GetWindowRect(plain, &r);
  PressAt(ktest::WindowCentre(plain));
  MoveTo({r.right + 20, ktest::WindowCentre(plain).y});
  Release();
  EXPECT_TRUE(dialog.received.empty()) << "released outside: nothing";
  // A press soon after is a double click, which a link swallows.
  ktest::PumpFor(GetDoubleClickTime() + 100);

  PressAt(ktest::WindowCentre(plain));
  Release();
  ASSERT_EQ(dialog.received.size(), 1u);
  EXPECT_EQ(dialog.received[0].code, 62u);

  // No wait is needed before this press: a double click has to fall on the same window, and this
  // is another one.
  PressAt(ktest::WindowCentre(web));
  Release();
  ASSERT_EQ(gLinksOpened.size(), 1u);
  EXPECT_EQ(gLinksOpened[0], L"https://example.org/colours");
  // Still the one command from the plain link: a link with a target opens it and sends no command.
  EXPECT_EQ(dialog.received.size(), 1u);
}

// The drag label sits on a coloured link whose previous procedure is kept
// in a property: the drag state in the user data must not be taken for it.
TEST(DragLabels, AClickIsACommandAndADragSendsItsSteps) {
  LabelDialog dialog;
  // MakeDragLabel creates the control itself, so no Add comes first, unlike with MakeColouredLink.
  const HWND label = MakeDragLabel(&dialog, 64, L"Duration");
  ASSERT_NE(label, nullptr);
  dialog.Place(label, 40);
  wchar_t text[32] = {};
  GetWindowTextW(label, text, 32);
  EXPECT_STREQ(text, L"Duration");
  EXPECT_NE(GetPropW(label, L_LINK_FONT_PROPERTY), nullptr);
  ktest::ShowOnTop(dialog.Window(), 140, 140);

  const POINT centre = ktest::WindowCentre(label);
  PressAt(centre);
  Release();
  ASSERT_EQ(dialog.received.size(), 1u) << "a press and release without moving is a click";
  EXPECT_EQ(dialog.received[0].code, 64u);
  EXPECT_TRUE(dialog.notices.empty());

  // This press follows the last one at the same spot without a wait, so it may arrive as a double
  // click; the drag has to begin all the same.
  PressAt(centre);
  MoveTo({centre.x + 3, centre.y + 2});
  MoveTo({centre.x + 13, centre.y + 2});
  MoveTo({centre.x + 10, centre.y + 4});
  Release();
  ASSERT_GE(dialog.notices.size(), 3u);
  EXPECT_EQ(dialog.notices.front().code, L_DRAG_LABEL_BEGIN);
  EXPECT_EQ(dialog.notices.back().code, L_DRAG_LABEL_END);
  // Moves may be merged in the queue, so the number of steps is not fixed, but their sum is. Taken
  // singly they are 3 + 2 = 5, then 10, then -3 + 2 = -1, together 14, the same as 10 + 4 from the
  // press to the last point. The loop leaves out the first and last notices, which are the begin
  // and the end.
  int total = 0;
  for (size_t i = 1; i + 1 < dialog.notices.size(); ++i) {
    EXPECT_EQ(dialog.notices[i].code, L_DRAG_LABEL_STEP);
    EXPECT_NE(dialog.notices[i].lParam, 0) << "no empty steps";
    total += int(dialog.notices[i].lParam);
  }
  for (const Notice& n : dialog.notices) EXPECT_EQ(n.wParam, 64u);
  EXPECT_EQ(total, 14) << "the steps add up to the change of x + y";
  EXPECT_EQ(dialog.received.size(), 1u) << "a drag is no click";

  // The label goes with its hooks; later colour messages find none.
  DestroyWindow(label);
  for (MessageHook* hook = *dialog.Hooks(); hook; hook = hook->next) {
    EXPECT_NE(hook->callback, &ColouredLinkColourHook);
    EXPECT_NE(hook->callback, &ColouredLinkCommandHook);
  }
}

// The capture taken away in the middle of a drag (a window that pops up)
// ends the drag, so that the panel never waits for an end that never comes.
TEST(DragLabels, LosingTheCaptureEndsTheDrag) {
  LabelDialog dialog;
  const HWND label = MakeDragLabel(&dialog, 65, L"Size");
  ASSERT_NE(label, nullptr);
  dialog.Place(label, 40);
  // The messages are sent directly, so each is handled before the next line runs and the counts
  // below are exact.
  SendMessageW(label, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
  ASSERT_EQ(GetCapture(), label);
  SendMessageW(label, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(9, 5));
  // The begin and one step, from x 5 to 9.
  ASSERT_EQ(dialog.notices.size(), 2u);
  EXPECT_EQ(dialog.notices[1].lParam, 4);
  // Giving the capture to another window sends WM_CAPTURECHANGED to the label, which is how it
  // learns of the loss. The release after it leaves the mouse free for later tests.
  SetCapture(dialog.Window());
  ReleaseCapture();
  ASSERT_EQ(dialog.notices.size(), 3u);
  EXPECT_EQ(dialog.notices[2].code, L_DRAG_LABEL_END);
  // The button still comes up after the drag has ended; this late message must bring neither a
  // second end nor a click.
  SendMessageW(label, WM_LBUTTONUP, 0, MAKELPARAM(9, 5));
  EXPECT_EQ(dialog.notices.size(), 3u) << "one end only";
  EXPECT_TRUE(dialog.received.empty()) << "and no click";
}

}  // namespace
