/*
 * Drives a real tab bar panel inside a host dialog and checks the project, the announced undo
 * steps and any progress window after each case. Each case builds its own project, host and panel,
 * so nothing carries over between them. Input goes in through the keyboard or mouse, and message
 * pumping lets the panel act on it. Meanwhile two thread hooks record what happens to the progress
 * window, which may come and go before the test looks again.
 */
#include "panels/ANCompositionTabBar.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "KMouseInput.h"
#include "KTestSupport.h"
#include "model/ANClipboard.h"
#include "model/ANMediaCache.h"
#include "model/ANProject.h"
#include "ui/window/LDialog.h"
#include "ui/window/LProgressDialog.h"

namespace {

// The panel's parent: keeps the names of the undo steps announced to it.
class BarHost : public LDialog {
 public:
  std::vector<std::wstring> undoSteps;
  INT_PTR DialogProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    // The text is copied into a string, so the entry does not depend on the sender's buffer after
    // the message. A zero wParam adds no entry.
    if (message == LWM_NOTIFY_BASE + 5001 && wParam) undoSteps.push_back(reinterpret_cast<const wchar_t*>(wParam));
    return LDialog::DialogProc(message, wParam, lParam);
  }
};

// Watches the thread's windows for a progress window: its two lines as the
// panel writes them, whether it was closed again, and, when asked, a click
// of its Cancel button with the mouse once the lines are written (before the
// panel looks at the window again).
struct ProgressWatch {
  // Hook procedures receive no user pointer, so they find the watch through this static. Only one
  // watch can therefore be alive at a time.
  static ProgressWatch* current;
  // Stays null until a progress line is written, which is how the test tells that no window came
  // up.
  HWND window = nullptr;
  std::wstring lines[2];
  bool closed = false;
  bool clickCancel = false;
  HHOOK cbt = nullptr, calls = nullptr;

  // Both hooks are limited to the calling thread, so the watch must be made on the thread that
  // runs the panel.
  explicit ProgressWatch(bool cancel) : clickCancel(cancel) {
    current = this;
    cbt = SetWindowsHookExW(WH_CBT, &Cbt, nullptr, GetCurrentThreadId());
    calls = SetWindowsHookExW(WH_CALLWNDPROC, &Calls, nullptr, GetCurrentThreadId());
  }
  ~ProgressWatch() {
    UnhookWindowsHookEx(cbt);
    UnhookWindowsHookEx(calls);
    current = nullptr;
  }
  static LRESULT CALLBACK Cbt(int code, WPARAM wParam, LPARAM lParam) {
    ProgressWatch* w = current;
    // The hook runs before the window is destroyed, so the handle can still be compared. Other
    // windows of the thread are passed over.
    if (w && code == HCBT_DESTROYWND && HWND(wParam) == w->window && w->window) w->closed = true;
    // The next hook's answer is returned because a nonzero result here would stop the window from
    // being destroyed.
    return CallNextHookEx(nullptr, code, wParam, lParam);
  }
  static LRESULT CALLBACK Calls(int code, WPARAM wParam, LPARAM lParam) {
    ProgressWatch* w = current;
    const CWPSTRUCT* call = reinterpret_cast<const CWPSTRUCT*>(lParam);
    // This hook sees a sent message before its window procedure does, so the text is read from
    // lParam and not from the control.
    if (w && code == HC_ACTION && call->message == WM_SETTEXT && call->lParam) {
      const int id = GetDlgCtrlID(call->hwnd);
      const HWND parent = GetParent(call->hwnd);
      // Control ids are unique only within their parent, so a sibling Cancel button is required as
      // well before the parent counts as the progress window.
      if ((id == L_PROGRESS_LINE0 || id == L_PROGRESS_LINE1) && GetDlgItem(parent, IDCANCEL)) {
        w->window = parent;
        w->lines[id - L_PROGRESS_LINE0] = reinterpret_cast<const wchar_t*>(call->lParam);
        if (id == L_PROGRESS_LINE1 && w->clickCancel) {
          const HWND cancel = GetDlgItem(parent, IDCANCEL);
          SetForegroundWindow(parent);
          const POINT at = ktest::WindowCentre(cancel);
          SetCursorPos(at.x, at.y);
          ktest::ClickAt(at);
        }
      }
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
  }
};
ProgressWatch* ProgressWatch::current = nullptr;

// The objects are identical dummies at the origin, since only their number matters to the cases.
ANComposition* MakeComposition(const wchar_t* name, int objects) {
  ANComposition* c = new ANComposition(name, 30000, 16, 9, 30.0);
  for (int i = 0; i < objects; ++i) c->AppendObject(new ANObjectDummy(ANPoint{0, 0}));
  return c;
}

int CountItems(const ANProject& project) {
  int n = 0;
  for (ANMediaItem* item = project.items; item; item = item->NextItem()) ++n;
  return n;
}

}  // namespace

// The copy button and the composition box with real input: a composition
// of more than ten objects is copied or opened under a progress window with
// its two lines, and the window's Cancel leaves the project as it was, with
// no undo step.
TEST(CompositionTabBarWindow, LargeCompositionsAreCopiedAndOpenedUnderAProgressWindow) {
  // Ten and eleven objects stand on either side of the limit. A null line0 means that no progress
  // window is expected.
  const struct {
    bool open;  // choose the composition in the box, else copy it
    int objects;
    bool cancel;
    const wchar_t* line0;
    const wchar_t* line1;
  } cases[] = {
      {false, 10, false, nullptr, nullptr},
      {false, 11, false, L"Making a copy of the composition...", L"Adding objects"},
      {false, 11, true, L"Making a copy of the composition...", L"Adding objects"},
      {true, 10, false, nullptr, nullptr},
      {true, 11, false, L"Opening Big one", L"Loading objects"},
      {true, 11, true, L"Opening Big one", L"Loading objects"},
  };
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "open " << c.open << ", " << c.objects << " objects, cancel " << c.cancel);
    ANProject project;
    ANClipboard clipboard;
    ANMediaCache cache(temp, 10);
    // When opening, the first composition is empty, so only the object count of the second can
    // bring up the window. When copying, the first one holds the objects itself.
    ANComposition* first = MakeComposition(L"Composition 1", c.open ? 0 : c.objects);
    ANComposition* big = c.open ? MakeComposition(L"Big one", c.objects) : nullptr;
    project.AppendItem(first);
    if (big) project.AppendItem(big);
    project.SetActiveComposition(first);
    BarHost host;
    ASSERT_TRUE(LDialog::CreateModelessEmpty(&host, nullptr));
    MoveWindow(host.Window(), 0, 0, 400, 500, TRUE);
    {
      // The inner scope ends the watch and then the panel before the host's window is destroyed.
      ANCompositionTabBar bar(&project, &clipboard, &cache);
      ASSERT_TRUE(bar.Create(&host));
      MoveWindow(bar.Window(), 0, 0, 380, 480, TRUE);
      bar.Refresh(true);
      ktest::ShowOnTop(host.Window(), 40, 40);
      const int itemsBefore = CountItems(project);
      ProgressWatch watch(c.cancel);
      bool done = false;
      if (c.open) {
        const HWND box = GetDlgItem(bar.Window(), kTabBarBox);
        SetForegroundWindow(host.Window());
        SetFocus(box);
        // The first composition is active at index 0, so one Down key moves to "Big one" at index
        // 1.
        ktest::PressKey(VK_DOWN);
        done = ktest::PumpMessagesUntil(
            [&] { return project.active == big || (watch.closed) || SendMessageW(box, CB_GETCURSEL, 0, 0) == 1; },
            20000);
      } else {
        ktest::ClickControl(GetDlgItem(bar.Window(), kTabBarCopy));
        // A cancelled copy leaves the item count unchanged, so the closing of the window is what
        // ends this wait.
        done = ktest::PumpMessagesUntil([&] { return CountItems(project) != itemsBefore || watch.closed; }, 20000);
      }
      ASSERT_TRUE(done) << "the input reached the panel";
      // Returns at once when no window is expected. Otherwise it gives the window up to 20 seconds
      // to close, because the wait before can end on the box's selection alone.
      ktest::PumpMessagesUntil([&] { return !c.line0 || watch.closed; }, 20000);
      if (!c.line0) {
        EXPECT_EQ(watch.window, nullptr) << "no progress window";
      } else {
        EXPECT_EQ(watch.lines[0], c.line0);
        EXPECT_EQ(watch.lines[1], c.line1);
        EXPECT_TRUE(watch.closed) << "the window is closed again";
      }
      if (c.cancel) {
        EXPECT_EQ(CountItems(project), itemsBefore);
        EXPECT_EQ(project.active, first);
        EXPECT_TRUE(host.undoSteps.empty());
        if (c.open) {
          EXPECT_EQ(SendMessageW(GetDlgItem(bar.Window(), kTabBarBox), CB_GETCURSEL, 0, 0), 0)
              << "the box shows the active composition again";
        }
      } else if (c.open) {
        EXPECT_EQ(project.active, big);
        // Comparing the whole list also proves that exactly one step was announced.
        EXPECT_EQ(host.undoSteps, std::vector<std::wstring>{L"Change active composition"});
      } else {
        EXPECT_EQ(CountItems(project), itemsBefore + 1);
        // The copy becomes the active composition, besides adding one item.
        EXPECT_NE(project.active, first);
        EXPECT_EQ(host.undoSteps, std::vector<std::wstring>{L"Add a composition copy"});
      }
      DestroyWindow(bar.Window());
    }
    DestroyWindow(host.Window());
  }
}
