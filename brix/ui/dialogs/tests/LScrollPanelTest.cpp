/*
 * Tests the scrolling panel, its notifying variant and the popup panel as child or owned windows
 * of a plain test window. One line of cases sets a content size and checks bars, view size and
 * scroll limits; others send scroll messages, click with the real mouse or let a layout box supply
 * the content. The dark theme adds drawn bars that belong to the parent, so the hooks they place
 * there are followed through each order of destruction. Tests that wait for posted or user input
 * pump messages up to a deadline, while sent messages are checked at once.
 */
#include "ui/dialogs/LScrollPanel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "KMouseInput.h"
#include "../../window/tests/HookTestWindow.h"
#include "KTestSupport.h"
#include "gen/LLog.h"
#include "ui/controls/LDialogUnits.h"

namespace {

// The thickness of the system's bars depends on the machine's settings, so the expected sizes are
// written in terms of V and H.
const int V = GetSystemMetrics(SM_CXVSCROLL);
const int H = GetSystemMetrics(SM_CYHSCROLL);

// A panel of a 200 x 150 client area (no bars) in a parent window.
struct PanelFixture {
  // The options are set before Create, so the window comes into being with them. If Create fails,
  // the size isn't set and ok stays false, which each test asserts first.
  explicit PanelFixture(bool horizontal, bool dark = false, int left = 20, int top = 10) : panel(true) {
    panel.SetHorizontalScrolling(horizontal);
    if (!dark) DisableDarkTheme(&panel);
    ok = panel.Create(&parent) && panel.SetPosSize(left, top, 200, 150);
  }
  // Declared before the panel, so it is built first and destroyed last, and the panel's window
  // always has a living parent.
  ktest::HookTestWindow parent{400, 300};
  LScrollPanel panel;
  bool ok = false;

  RECT Client() {
    RECT r = {};
    GetClientRect(panel.Window(), &r);
    return r;
  }
  // Reads the window's style bits, which gives a check that doesn't rely on what the panel reports
  // about itself.
  bool SystemBar(bool vertical) {
    return (GetWindowLongPtrW(panel.Window(), GWL_STYLE) & (vertical ? WS_VSCROLL : WS_HSCROLL)) != 0;
  }
};

TEST(ScrollPanel, BarsAppearOnlyWhereTheContentDoesNotFit) {
  struct Case {
    const char* what;
    bool horizontal;
    int width, height;
    bool hBar, vBar;
  };
  // The client area is 200 x 150 without bars.
  const Case cases[] = {
      {"exactly the client size", true, 200, 150, false, false},
      {"smaller", true, 50, 20, false, false},
      {"one pixel taller", false, 200, 151, false, true},
      {"taller, vertical only: the view narrows, no second bar", false, 200, 400, false, true},
      {"taller and as wide as the client: the narrowed view needs the second bar", true, 200, 400, true, true},
      {"taller and as wide as the narrowed view", true, 200 - V, 400, false, true},
      {"wider only", true, 500, 150 - H, true, false},
      {"wider and exactly as tall: the shorter view needs the second bar", true, 500, 150, true, true},
  };
  // Each row gets a new panel, so a bar left from one row can't narrow the view of the next. In
  // the row of 200 x 400 the vertical bar leaves 200 - V, less than the content, and that calls up
  // the horizontal bar.
  for (const Case& c : cases) {
    PanelFixture f(c.horizontal);
    ASSERT_TRUE(f.ok);
    f.panel.SetContentSize(c.width, c.height);
    EXPECT_EQ(f.panel.HasHorizontalBar(), c.hBar) << c.what;
    EXPECT_EQ(f.panel.HasVerticalBar(), c.vBar) << c.what;
    EXPECT_EQ(f.SystemBar(false), c.hBar) << c.what;
    EXPECT_EQ(f.SystemBar(true), c.vBar) << c.what;
    const RECT client = f.Client();
    // The vertical bar costs width and the horizontal one height, and the panel's view has to
    // match the client area that remains.
    EXPECT_EQ(client.right, 200 - (c.vBar ? V : 0)) << c.what;
    EXPECT_EQ(client.bottom, 150 - (c.hBar ? H : 0)) << c.what;
    EXPECT_EQ(f.panel.ViewWidth(), client.right) << c.what;
    EXPECT_EQ(f.panel.ViewHeight(), client.bottom) << c.what;
    EXPECT_EQ(f.panel.ScrollX(), 0) << c.what;
    EXPECT_EQ(f.panel.ScrollY(), 0) << c.what;
  }
}

TEST(ScrollPanel, AnAlwaysShownBarStaysWithLittleContent) {
  LNotifyingScrollPanel panel;
  ktest::HookTestWindow parent(400, 300);
  DisableDarkTheme(&panel);
  ASSERT_TRUE(panel.Create(&parent));
  panel.SetPosSize(0, 0, 200, 150);
  panel.SetContentSize(50, 50);
  // The content of 50 x 50 would fit easily. The bar is there all the same, so the client width
  // doesn't change when the content grows.
  EXPECT_TRUE(panel.HasVerticalBar());
  EXPECT_TRUE(GetWindowLongPtrW(panel.Window(), GWL_STYLE) & WS_VSCROLL);
  EXPECT_EQ(panel.GetClientWidth(), 200 - V);
}

// Shown or hidden, a panel's children follow the scroll.
TEST(ScrollPanel, ScrollingStopsAtTheEndsAndMovesTheChildControls) {
  for (const bool shown : {true, false}) {
    SCOPED_TRACE(shown ? "shown" : "hidden");
    PanelFixture f(true);
    ASSERT_TRUE(f.ok);
    if (shown) ktest::ShowOnTop(f.parent.Window(), 50, 50);
    // The child starts at y = 300, below the visible part. Its position is tracked even when it is
    // scrolled out of view.
    const HWND child = CreateWindowExW(0, L"Static", L"x", WS_CHILD | WS_VISIBLE, 10, 300, 50, 20, f.panel.Window(),
                                       nullptr, nullptr, nullptr);
    ASSERT_NE(child, nullptr);
    f.panel.SetContentSize(600, 1000);
    const int viewW = f.panel.ViewWidth(), viewH = f.panel.ViewHeight();
    ASSERT_EQ(viewW, 200 - V);
    ASSERT_EQ(viewH, 150 - H);
    // The child's rectangle is in screen coordinates. Mapping its two corners into the panel's
    // client area makes the result independent of where the parent stands.
    const auto childAt = [&] {
      RECT r;
      GetWindowRect(child, &r);
      MapWindowPoints(nullptr, f.panel.Window(), reinterpret_cast<POINT*>(&r), 2);
      return std::to_string(r.left) + "," + std::to_string(r.top);
    };
    // The vertical position comes first, as in ScrollTo.
    struct Step {
      int y, x;
      int expectY, expectX;
    };
    // The farthest position is the content size less the view: 5000 stops there, and -7 stops at
    // 0. The last step asks for exactly the end and must be taken unchanged.
    const Step steps[] = {
        {100, 0, 100, 0},
        {5000, 5000, 1000 - viewH, 600 - viewW},
        {-7, 30, 0, 30},
        {1000 - viewH, 0, 1000 - viewH, 0},
    };
    for (const Step& s : steps) {
      f.panel.ScrollTo(s.y, s.x);
      EXPECT_EQ(f.panel.ScrollY(), s.expectY) << s.y;
      EXPECT_EQ(f.panel.ScrollX(), s.expectX) << s.x;
      // The window's own scroll bar holds a second copy of the position, which has to agree with
      // the panel's.
      EXPECT_EQ(GetScrollPos(f.panel.Window(), SB_VERT), s.expectY);
      EXPECT_EQ(GetScrollPos(f.panel.Window(), SB_HORZ), s.expectX);
      // A child moves against the scroll: at y = 100 the control placed at 300 lies at 200.
      EXPECT_EQ(childAt(), std::to_string(10 - s.expectX) + "," + std::to_string(300 - s.expectY)) << s.y;
    }
    f.panel.ScrollBy(-40);
    EXPECT_EQ(f.panel.ScrollY(), 1000 - viewH - 40);

    // Less content: the position comes back within the new end.
    f.panel.SetContentSize(600, 400);
    // The old position, 960 less the view height, is past the new end of 400 less the view height,
    // so it is pulled back and the child moves with it.
    EXPECT_EQ(f.panel.ScrollY(), 400 - viewH);
    EXPECT_EQ(childAt(), "10," + std::to_string(300 - (400 - viewH)));
  }
}

TEST(ScrollPanel, ScrollCodesStepByLinesPagesAndTheThumb) {
  PanelFixture f(true);
  ASSERT_TRUE(f.ok);
  f.panel.SetContentSize(2000, 2000);
  // One line is 10 vertical or 4 horizontal dialog units. They are converted for the panel's
  // window, because the pixel size depends on its font.
  const int lineY = DlgUnitsToPixelsY(f.panel.Window(), 10), lineX = DlgUnitsToPixelsX(f.panel.Window(), 4);
  ASSERT_GT(lineY, 0);
  ASSERT_GT(lineX, 0);
  SendMessageW(f.panel.Window(), WM_VSCROLL, SB_LINEDOWN, 0);
  EXPECT_EQ(f.panel.ScrollY(), lineY);
  SendMessageW(f.panel.Window(), WM_VSCROLL, SB_PAGEDOWN, 0);
  EXPECT_EQ(f.panel.ScrollY(), lineY + f.panel.GetClientHeight());
  SendMessageW(f.panel.Window(), WM_VSCROLL, SB_LINEUP, 0);
  // A line down, a page down and a line up leave exactly one page.
  EXPECT_EQ(f.panel.ScrollY(), f.panel.GetClientHeight());
  SendMessageW(f.panel.Window(), WM_HSCROLL, SB_LINERIGHT, 0);
  SendMessageW(f.panel.Window(), WM_HSCROLL, SB_LINERIGHT, 0);
  EXPECT_EQ(f.panel.ScrollX(), 2 * lineX);
  SendMessageW(f.panel.Window(), WM_HSCROLL, SB_PAGELEFT, 0);
  // A page is wider than the two lines scrolled so far, so the position stops at 0 instead of
  // going negative.
  EXPECT_EQ(f.panel.ScrollX(), 0);
  // A scroll bar control of the panel is not the panel's own bar.
  const HWND control = CreateWindowExW(0, L"ScrollBar", L"", WS_CHILD | SBS_VERT, 0, 0, 10, 50, f.panel.Window(),
                                       nullptr, nullptr, nullptr);
  // For a scroll bar control lParam is its window, while it is 0 for the window's own bars. The
  // position must stay where it was.
  SendMessageW(f.panel.Window(), WM_VSCROLL, SB_LINEDOWN, reinterpret_cast<LPARAM>(control));
  EXPECT_EQ(f.panel.ScrollY(), f.panel.GetClientHeight());
}

// A click on the panel's own down arrow, as the user makes it.
TEST(ScrollPanel, AClickOnTheDownArrowScrollsOneLine) {
  PanelFixture f(false, false, 30, 40);
  ASSERT_TRUE(f.ok);
  f.panel.SetContentSize(200, 2000);
  ktest::ShowOnTop(f.parent.Window(), 100, 100);
  RECT frame;
  GetWindowRect(f.panel.Window(), &frame);
  // The content is no wider than the client and horizontal scrolling is off, so no second bar lies
  // below and the down arrow ends at the frame's bottom edge.
  ktest::MouseTo(frame.right - V / 2, frame.bottom - 4);
  ktest::PumpFor(100);
  // Both at once: the press starts the bar's own tracking loop, which ends
  // with the release.
  ktest::MouseButton(true);
  ktest::MouseButton(false);
  const int line = DlgUnitsToPixelsY(f.panel.Window(), 10);
  EXPECT_TRUE(ktest::PumpMessagesUntil([&] { return f.panel.ScrollY() >= line; }, 60000));
  // The wait above ends at the first line scrolled. Pumping a little longer lets a repeated step
  // show up, and the exact comparison would then fail.
  ktest::PumpFor(100);
  EXPECT_EQ(f.panel.ScrollY(), line);
}

TEST(ScrollPanel, TheLayoutBoxSetsTheContentAndMovesWithTheScroll) {
  PanelFixture f(true);
  ASSERT_TRUE(f.ok);
  const HWND control = CreateChildControl(&f.panel, L"Static", L"big", 300, WS_CHILD | WS_VISIBLE, 0);
  ASSERT_NE(control, nullptr);
  // The control's size is given to the box, Finish closes the layout, and UpdateScrollBars then
  // takes the content size from it, without a call to SetContentSize.
  f.panel.RootBox().AddControlSized(300, 180, 400);
  f.panel.RootBox().Finish();
  f.panel.UpdateScrollBars();
  // The layout may add space around the control, so the content is at least the control's size.
  EXPECT_GE(f.panel.ContentWidth(), 180);
  EXPECT_GE(f.panel.ContentHeight(), 400);
  EXPECT_TRUE(f.panel.HasVerticalBar());
  EXPECT_FALSE(f.panel.HasHorizontalBar()) << "the content narrows to the client width";
  const auto top = [&] {
    RECT r;
    GetWindowRect(control, &r);
    MapWindowPoints(nullptr, f.panel.Window(), reinterpret_cast<POINT*>(&r), 2);
    return int(r.top);
  };
  const int before = top();
  f.panel.ScrollTo(60, 0);
  EXPECT_EQ(top(), before - 60);
  // A new layout places the controls from the start. It has to subtract the current scroll of 60,
  // or the control would jump back while the bar still showed 60.
  f.panel.Relayout();
  EXPECT_EQ(top(), before - 60) << "laid out again at the scroll offset";
}

// The dark theme's bars are owner-drawn statics of the parent, laid over the
// panel's own bars and painted by the themed scroll-bar painter.
TEST(ScrollPanel, DarkBarsLieBesideTheClientAreaAndFollowTheBars) {
  PanelFixture f(true, true, 20, 10);
  ASSERT_TRUE(f.ok);
  // Both drawn bars exist from the creation on and are only shown and hidden later, so their
  // handles stay the same through the test.
  const HWND vBar = f.panel.ThemedBar(true), hBar = f.panel.ThemedBar(false);
  ASSERT_NE(vBar, nullptr);
  ASSERT_NE(hBar, nullptr);
  EXPECT_EQ(GetParent(vBar), f.parent.Window());
  ktest::ShowOnTop(f.parent.Window(), 100, 100);
  EXPECT_FALSE(IsWindowVisible(vBar)) << "nothing to scroll";
  // The width equals the view that is left beside a vertical bar, so the height alone calls up a
  // bar.
  f.panel.SetContentSize(200 - V, 800);
  ktest::PumpFor(100);
  EXPECT_TRUE(IsWindowVisible(vBar));
  EXPECT_FALSE(IsWindowVisible(hBar));
  RECT r;
  GetWindowRect(vBar, &r);
  MapWindowPoints(nullptr, f.parent.Window(), reinterpret_cast<POINT*>(&r), 2);
  // In the parent's coordinates the panel runs from 20 to 220, and the bar covers its last V
  // pixels. Without a horizontal bar it is as tall as the panel.
  EXPECT_EQ(r.left, 20 + 200 - V);
  EXPECT_EQ(r.top, 10);
  EXPECT_EQ(r.right - r.left, V);
  EXPECT_EQ(r.bottom - r.top, 150);
  // Painted dark: the track just inside the frame, below the top arrow.
  UpdateWindow(vBar);
  const HDC dc = GetDC(vBar);
  // The content is at its top, so the thumb is at the upper end. This point lies just above the
  // bottom arrow, where the bare track shows.
  const COLORREF track = GetPixel(dc, 1, 150 - V - 3);
  ReleaseDC(vBar, dc);
  EXPECT_EQ(track, RGB(0x40, 0x40, 0x40));
  f.panel.SetContentSize(200, 100);
  ktest::PumpFor(50);
  EXPECT_FALSE(IsWindowVisible(vBar));
}

// Hooks form a linked list on the window object, so walking it shows directly whether a panel has
// left any behind.
int DrawItemHooks(LWindow* window) {
  int count = 0;
  for (const MessageHook* hook = *window->Hooks(); hook; hook = hook->next)
    if (hook->message == WM_DRAWITEM) ++count;
  return count;
}

// The dark bars' WM_DRAWITEM hooks on the parent go with the panel, however
// the panel goes; a parent object that went first is never touched.
TEST(ScrollPanel, TheDrawnBarsHooksLeaveTheParentWithThePanel) {
  const struct {
    const char* what;  // the fault the row would catch
    bool destroyWindowFirst;
  } cases[] = {
      {"the panel object deleted", false},
      {"the panel's window destroyed before its object", true},
  };
  // One parent serves all the rows and rounds, so a hook that stayed behind would raise the count
  // in the next round above 2.
  ktest::HookTestWindow parent{400, 300};
  for (const auto& c : cases) {
    for (int round = 0; round < 2; ++round) {
      std::unique_ptr<LScrollPanel> panel(new LScrollPanel(true));
      panel->SetHorizontalScrolling(true);
      ASSERT_TRUE(panel->Create(&parent)) << c.what;
      // With horizontal scrolling on there are two drawn bars and one hook for each. The panel
      // further down has it off and places a single hook.
      EXPECT_EQ(DrawItemHooks(&parent), 2) << c.what << ", round " << round;
      if (c.destroyWindowFirst) {
        DestroyWindow(panel->Window());
        // The hooks have to go with the window, before the object is deleted; the deletion that
        // follows must then cope with finding none.
        EXPECT_EQ(DrawItemHooks(&parent), 0) << c.what;
      }
      panel.reset();
      EXPECT_EQ(DrawItemHooks(&parent), 0) << c.what << ", round " << round;
    }
  }
  // The parent object goes before the panel: its window takes the panel's
  // with it, and the panel leaves the freed hook list alone.
  std::unique_ptr<ktest::HookTestWindow> first(new ktest::HookTestWindow(400, 300));
  std::unique_ptr<LScrollPanel> panel(new LScrollPanel(true));
  ASSERT_TRUE(panel->Create(first.get()));
  EXPECT_EQ(DrawItemHooks(first.get()), 1);
  // The order of these two calls is the point: the parent's object and its hook list are gone when
  // the panel is deleted, so the panel must not look for its hooks there.
  first.reset();
  panel.reset();
}

// The first user value is the address of the vector given to AddMessageHandler, so that vector has
// to exist for as long as commands can arrive. The low word of wParam is the command id.
INT_PTR RecordPanelCommand(LWindow*, const LMessageParams* params, INT_PTR* user) {
  reinterpret_cast<std::vector<int>*>(user[0])->push_back(LOWORD(params->wParam));
  return 0;
}

TEST(ScrollPanel, HelpGoesToTheParentAndChildrenAreEnabledTogether) {
  PanelFixture f(false);
  ASSERT_TRUE(f.ok);
  std::vector<int> commands;
  AddMessageHandler(f.parent.Hooks(), WM_COMMAND, &RecordPanelCommand, reinterpret_cast<INT_PTR>(&commands));
  f.panel.OnHelp();
  // The command may arrive through the message queue, so the check waits for it instead of looking
  // right after the call.
  ktest::PumpMessagesUntil([&] { return !commands.empty(); }, 60000);
  EXPECT_EQ(commands, std::vector<int>{IDHELP});

  const HWND a = CreateChildControl(&f.panel, L"Button", L"a", 10, WS_CHILD | WS_VISIBLE, 0);
  const HWND b = CreateChildControl(&f.panel, L"Edit", L"b", 11, WS_CHILD | WS_VISIBLE, 0);
  f.panel.EnableChildren(false);
  EXPECT_FALSE(IsWindowEnabled(a));
  EXPECT_FALSE(IsWindowEnabled(b));
  f.panel.EnableChildren(true);
  EXPECT_TRUE(IsWindowEnabled(a) && IsWindowEnabled(b));
  // The two parts are converted one by one. Converting 11 units in one go could round to a
  // different number of pixels.
  EXPECT_EQ(DialogHorizontalMargins(f.panel.Window()),
            2 * (DlgUnitsToPixelsX(f.panel.Window(), 7) + DlgUnitsToPixelsX(f.panel.Window(), 4)));
}

// A post that can never succeed gives up after a few tries, logging once,
// instead of holding the interface thread forever.
TEST(ScrollPanel, APostThatKeepsFailingGivesUpAndLogsOnce) {
  ktest::TempDir folder;
  // The log goes to a temporary folder, so it holds just what this test writes.
  llog_detail::LogStartIn(folder.Path().c_str());
  // The handle of a destroyed window makes each post fail in the same way, however often it is
  // tried.
  const HWND gone = CreateWindowExW(0, L"Static", L"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
  DestroyWindow(gone);
  struct Outcome {
    std::atomic<bool> answered{false};
    bool result = true;
  };
  // The thread holds its own share of the outcome. If the test gives up waiting, the thread can
  // still write to it after this function has returned.
  const auto outcome = std::make_shared<Outcome>();
  std::thread poster([outcome, gone] {
    // The result is stored before the atomic flag is raised, so whoever sees the flag also sees
    // the finished result.
    outcome->result = PostMessageRetrying(gone, WM_COMMAND, IDHELP, 0);
    outcome->answered = true;
  });
  const ULONGLONG start = GetTickCount64();
  while (!outcome->answered && GetTickCount64() - start < 60000) Sleep(10);
  if (!outcome->answered) {
    // Destroying a thread object that is neither joined nor detached ends the program, so it is
    // let go before the test fails.
    poster.detach();
    FAIL() << "still retrying after a minute";
  }
  poster.join();
  const bool result = outcome->result;
  EXPECT_FALSE(result);
  // Logging ends before the file is read, so the count covers the complete log.
  LogStop();
  SYSTEMTIME now;
  GetLocalTime(&now);
  wchar_t name[64];
  swprintf(name, 64, L"%.4d-%.2d-%.2d Kestrova Log.txt", now.wYear, now.wMonth, now.wDay);
  std::string log;
  ASSERT_TRUE(ktest::ReadFileBytes(folder.File(name), &log));
  size_t lines = 0;
  for (size_t at = log.find("could not be posted"); at != std::string::npos;
       at = log.find("could not be posted", at + 1))
    ++lines;
  EXPECT_EQ(lines, 1u) << log;

  // A window that exists takes the post, which shows that the function doesn't simply report
  // failure.
  ktest::HookTestWindow target(10, 10);
  EXPECT_TRUE(PostMessageRetrying(target.Window(), WM_NULL, 0, 0));
}

TEST(ScrollPanel, TheNotifyingPanelTellsItsParentEachPosition) {
  LNotifyingScrollPanel panel;
  ktest::HookTestWindow parent(400, 300);
  DisableDarkTheme(&panel);
  ASSERT_TRUE(panel.Create(&parent));
  panel.SetPosSize(0, 0, 200, 150);
  panel.SetContentSize(100, 1000);
  std::vector<std::pair<WPARAM, LPARAM>> seen;
  // A handler is a plain function pointer and can't capture the vector, so the static function
  // receives its address as a user value.
  struct Recorder {
    static INT_PTR Record(LWindow*, const LMessageParams* params, INT_PTR* user) {
      reinterpret_cast<std::vector<std::pair<WPARAM, LPARAM>>*>(user[0])->push_back({params->wParam, params->lParam});
      return 1;
    }
  };
  AddMessageHandler(parent.Hooks(), LWM_NOTIFY_BASE + LNotifyingScrollPanel::kScrolledCode, &Recorder::Record,
                    reinterpret_cast<INT_PTR>(&seen));
  // The message is sent, not posted, so the parent has been told by the time this returns and no
  // pumping is needed.
  SendMessageW(panel.Window(), WM_VSCROLL, SB_PAGEDOWN, 0);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].first, 0u);
  // One page down from 0 is the client height, and lParam carries that new position.
  EXPECT_EQ(seen[0].second, panel.GetClientHeight());
}

TEST(ScrollPanel, APanelFromAResourceTakesTheTemplateSizeAsItsContent) {
  ktest::HookTestWindow parent(400, 300);
  LScrollPanel panel(true);
  ASSERT_TRUE(panel.CreateFromResource(&parent, 101));
  RECT units = {0, 0, 160, 60};
  // The template is measured in dialog units. Windows converts them with the font of the panel
  // itself, so the panel has to exist before this call.
  MapDialogRect(panel.Window(), &units);
  EXPECT_EQ(panel.ContentWidth(), units.right);
  EXPECT_EQ(panel.ContentHeight(), units.bottom);
  // IsWindowVisible is also false when a parent is hidden, so the panel may report false here; the
  // style bit below shows its own state.
  EXPECT_TRUE(IsWindowVisible(panel.Window()) || !IsWindowVisible(parent.Window()));
  EXPECT_TRUE(GetWindowLongPtrW(panel.Window(), GWL_STYLE) & WS_VISIBLE);
}

// The popup opens at the point of its owner and closes when the user
// clicks back into the owner.
TEST(PopupPanel, OpensAtThePointAndClosesWhenTheFocusLeaves) {
  ktest::HookTestWindow owner(500, 400);
  std::vector<int> commands;
  AddMessageHandler(owner.Hooks(), WM_COMMAND, &RecordPanelCommand, reinterpret_cast<INT_PTR>(&commands));
  ktest::ShowOnTop(owner.Window(), 60, 50);
  PopupPanel popup;
  popup.SetPopupSize(220, 130);
  // The stored size is read when the popup opens, so it is set first. The point is in the owner's
  // client coordinates.
  ASSERT_TRUE(ShowPopupPanelAt(&owner, &popup, 30, 40));
  const HWND window = popup.Window();
  ASSERT_NE(window, nullptr);
  // A second call while the popup is open is refused and must leave the existing window alone.
  EXPECT_FALSE(ShowPopupPanelAt(&owner, &popup, 0, 0)) << "open already";
  EXPECT_EQ(popup.Window(), window);
  EXPECT_EQ(popup.CloseCommand(), 2079u);
  EXPECT_EQ(popup.Owner(), &owner);
  ktest::PumpFor(200);
  POINT origin = {0, 0};
  ClientToScreen(window, &origin);
  EXPECT_EQ(origin.x, 60 + 30);
  EXPECT_EQ(origin.y, 50 + 40);
  EXPECT_EQ(popup.GetClientWidth(), 220);
  EXPECT_EQ(popup.GetClientHeight(), 130);
  EXPECT_TRUE(IsWindowVisible(window));
  // The popup closes when it loses the focus, so it has to be active before the click can prove
  // anything.
  ASSERT_TRUE(ktest::PumpMessagesUntil([&] { return GetActiveWindow() == window; }, 60000));
  EXPECT_TRUE(commands.empty());

  // Resized to a new stored size, centred on the owner.
  popup.SetPopupSize(180, 100);
  popup.ResizeToStoredSize();
  EXPECT_EQ(popup.GetClientWidth(), 180);
  EXPECT_EQ(popup.GetClientHeight(), 100);
  RECT frame;
  GetWindowRect(window, &frame);
  // The owner's centre is 60 + 500 / 2 = 310 across and 50 + 400 / 2 = 250 down. One pixel of
  // tolerance covers the halving of odd sizes.
  EXPECT_LE(std::abs((frame.left + frame.right) / 2 - (60 + 250)), 1);
  EXPECT_LE(std::abs((frame.top + frame.bottom) / 2 - (50 + 200)), 1);
  ktest::PumpFor(100);

  // A click into the owner, away from the popup.
  ktest::MouseTo(60 + 450, 50 + 350);
  // The pointer is at (510, 400), inside the owner but well clear of the popup, which lies around
  // (310, 250).
  ktest::PumpFor(50);
  ktest::MouseButton(true);
  ktest::MouseButton(false);
  EXPECT_TRUE(ktest::PumpMessagesUntil([&] { return !commands.empty(); }, 60000));
  // Exactly one command arrives, the one that CloseCommand returned, so closing doesn't report
  // twice.
  EXPECT_EQ(commands, std::vector<int>{2079});
  EXPECT_FALSE(IsWindow(window));
  // The popup object outlives its window and has to forget the handle, since a handle that stayed
  // would make it look open.
  EXPECT_EQ(popup.Window(), nullptr);
}

}  // namespace
