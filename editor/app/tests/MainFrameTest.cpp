#include "MainFrame.h"

#include "AppArguments.h"
#include "AppInstance.h"
#include "ProgramMain.h"
#include "gen/LSettings.h"
#include "gen/LThread.h"
#include "ui/controls/LDialogUnits.h"
#include "ui/window/LDialog.h"

#include "KMainWindowHandle.h"
#include "KTestSupport.h"

#include <gtest/gtest.h>

#include <commctrl.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

class TestFrame : public LMainFrame {
 public:
  std::vector<std::vector<std::wstring>> commandLines;
  std::atomic<bool> allowClose{false};
  int closeChecks = 0;
  int sessionSaves = 0;
  std::vector<std::wstring> asked;
  std::atomic<int> answer{IDNO};

  void ProcessCommandLine(const wchar_t* const* argv, int argc) override {
    commandLines.emplace_back(argv, argv + argc);
  }
  void OpenRecentFile(const wchar_t*) override {}
  bool OnCancel() override {
    ++closeChecks;
    return allowClose;
  }
  bool SaveForSessionEnd() override {
    ++sessionSaves;
    return true;
  }
  const wchar_t* Warning() { return InfoBar().Text(); }
  std::vector<UINT> commands;
  void OnAppCommand(UINT id, UINT notificationCode) override {
    commands.push_back(id);
    LMainFrame::OnAppCommand(id, notificationCode);
  }

  // The chrome alone, as the main window's layout uses it; what is left for
  // the panels is kept.
  RECT content = {};
  void Layout(int width, int height) override {
    int top = 0, bottom = height;
    LayoutChrome(0, &top, width, &bottom);
    content = {0, top, width, bottom};
  }
  double ratios[2] = {0.3, 0.6};
  bool GetSplitRatios(double* first, double* second) override {
    *first = ratios[0];
    *second = ratios[1];
    return true;
  }
  void StoreSplitRatios(double first, double second) override {
    ratios[0] = first;
    ratios[1] = second;
  }

 protected:
  int Ask(const wchar_t* text, const wchar_t*, const wchar_t*) override {
    asked.push_back(text);
    return answer;
  }
};

class MainFrameTest : public ::testing::Test {
 protected:
  ktest::PrivateUserHive hive_{L"KTestMainFrame"};
  void SetUp() override {
    ASSERT_TRUE(hive_.IsActive());
    const wchar_t* argv[] = {L"kestrova.exe"};
    SetArguments(argv, 1);
  }

  // Runs the main window's loop on this thread while drive() works on
  // another with the main window's handle, as other processes would.
  static void RunWhile(TestFrame* frame, const std::function<void(HWND)>& drive) {
    std::thread driver([&] {
      const HWND main = WaitForMainWindowHandle();
      if (main) drive(main);
      // Whatever happened, the loop must end.
      for (int i = 0; i < 300 && IsWindow(main); ++i) Sleep(10);
      if (IsWindow(main)) {
        frame->allowClose = true;
        PostMessageW(main, WM_CLOSE, 0, 0);
      }
    });
    EXPECT_TRUE(RunMainWindow(frame));
    driver.join();
  }
};

TEST_F(MainFrameTest, OnlyTheUsersOwnCloseCountsTheRun) {
  const int runs = ReadSettingInt(L"Settings", L"Runs", 0);
  const bool thanks = ReadSettingBool(L"Settings", L"Thanks", false);
  WriteSettingBool(L"Settings", L"Thanks", true);
  DeleteSetting(L"Software", L"ShowSurvey");
  for (const bool outside : {true, false}) {
    WriteSettingInt(L"Settings", L"Runs", 20);
    TestFrame frame;
    RunWhile(&frame, [&](HWND main) {
      frame.allowClose = true;
      if (outside)
        SendMessageW(main, LWM_DESTROY_MAIN, 0, 0);  // an installer closing running copies
      else
        PostMessageW(main, WM_CLOSE, 0, 0);  // the user's Alt+F4
    });
    EXPECT_EQ(ReadSettingInt(L"Settings", L"Runs", 0), outside ? 20 : 21) << (outside ? "outside" : "own");
    EXPECT_FALSE(frame.RatingPromptWanted());
  }
  WriteSettingInt(L"Settings", L"Runs", runs);
  WriteSettingBool(L"Settings", L"Thanks", thanks);
}

TEST_F(MainFrameTest, HandedOverCommandLinesAndCloseRequests) {
  TestFrame frame;
  bool survivedOutside = false, survivedForged = false;
  RunWhile(&frame, [&](HWND main) {
    HWND instance = FindInstanceWindow();
    const wchar_t* argv[] = {L"C:\\kestrova.exe", L"C:\\projects\\a b.apj"};
    EXPECT_TRUE(HandOffCommandLine(instance, argv, 2));
    // A close asked from outside, and one posing as the program's own:
    // both ask the close check, which refuses.
    SendMessageW(main, LWM_DESTROY_MAIN, 0, 0);
    survivedOutside = IsWindow(main);
    SendMessageW(main, LWM_DESTROY_MAIN, 0, 1);
    survivedForged = IsWindow(main);
    frame.allowClose = true;
    PostMessageW(main, WM_CLOSE, 0, 0);
  });
  EXPECT_TRUE(survivedOutside);
  EXPECT_TRUE(survivedForged);
  ASSERT_EQ(frame.commandLines.size(), 2u);
  EXPECT_EQ(frame.commandLines[0], std::vector<std::wstring>{L"kestrova.exe"});
  EXPECT_EQ(frame.commandLines[1], (std::vector<std::wstring>{L"C:\\kestrova.exe", L"C:\\projects\\a b.apj"}));
  EXPECT_EQ(frame.closeChecks, 3);
  EXPECT_FALSE(frame.ExitNow());
  // The placement is kept for the next start, and the program's state says
  // the loop has ended.
  for (const wchar_t* name : {L"X", L"Y", L"Width", L"Height", L"Maximized"})
    EXPECT_TRUE(SettingExists(L"MainWindow", name)) << name;
  EXPECT_EQ(GetApplicationState(), L_PHASE_GLOBAL_DESTROY);
  EXPECT_FALSE(FindInstanceWindow());
}

// The installer asks a running copy to close (both windows, every round) and
// the user refuses: the copy stays the one editor, its instance window still
// there to take a second start's command line.
TEST_F(MainFrameTest, ARefusedInstallerCloseKeepsTheInstanceWindow) {
  TestFrame frame;
  bool found = false, handedOver = false;
  RunWhile(&frame, [&](HWND main) {
    EXPECT_TRUE(CloseRunningInstances());
    const HWND instance = FindInstanceWindow();
    found = instance != nullptr;
    const wchar_t* argv[] = {L"C:\\kestrova.exe", L"-x"};
    handedOver = instance && HandOffCommandLine(instance, argv, 2);
    frame.allowClose = true;
    PostMessageW(main, WM_CLOSE, 0, 0);
  });
  EXPECT_TRUE(found);
  EXPECT_TRUE(handedOver);
  EXPECT_GE(frame.closeChecks, 2);
  ASSERT_EQ(frame.commandLines.size(), 2u);
  EXPECT_EQ(frame.commandLines[1], (std::vector<std::wstring>{L"C:\\kestrova.exe", L"-x"}));
}

TEST_F(MainFrameTest, SessionEndKeepsTheWorkInsteadOfAsking) {
  TestFrame frame;
  RunWhile(&frame, [&](HWND main) { SendMessageW(main, WM_ENDSESSION, TRUE, 0); });
  EXPECT_EQ(frame.sessionSaves, 1);
  EXPECT_EQ(frame.closeChecks, 0);
  EXPECT_TRUE(frame.ExitNow());
  EXPECT_TRUE(frame.ShuttingDown());
}

TEST_F(MainFrameTest, EmptyingTheRecycleBinAsksFirst) {
  TestFrame frame;
  bool keptAfterNo = false;
  RunWhile(&frame, [&](HWND main) {
    SendMessageW(main, WM_COMMAND, kCommandEmptyRecycleBin, 0);
    keptAfterNo = !SettingExists(L"Settings", L"SpaceWarningThreshold");
    frame.answer = IDYES;
    SendMessageW(main, WM_COMMAND, kCommandEmptyRecycleBin, 0);
    frame.allowClose = true;
    PostMessageW(main, WM_CLOSE, 0, 0);
  });
  EXPECT_EQ(frame.asked.size(), 2u);
  EXPECT_TRUE(keptAfterNo);
  EXPECT_EQ(ReadSettingInt(L"Settings", L"SpaceWarningThreshold", 0), 1024);
}

TEST_F(MainFrameTest, LowDiskWarningLowersItsThreshold) {
  struct Step {
    uint64_t freeMb;
    bool enough;
    int threshold;  // stored afterwards (0: none)
  } steps[] = {{600, false, 512}, {600, true, 512}, {300, false, 256}, {0, false, 0}, {2000, true, 0}};
  TestFrame frame;
  for (const Step& s : steps) {
    EXPECT_EQ(frame.WarnLowDiskSpaceAt(s.freeMb, L'D'), s.enough) << s.freeMb;
    EXPECT_EQ(ReadSettingInt(L"Settings", L"SpaceWarningThreshold", 0), s.threshold) << s.freeMb;
  }
  EXPECT_STREQ(frame.Warning(),
               L"There is only 0 MB of space remaining on the 'D:' drive. Do you want to empty the Trash to create "
               L"more space?");
}

TEST_F(MainFrameTest, PlacementFitsAFirstStartAndKeepsASavedOne) {
  // A first start takes 90 % of the work area each way, centred in it, not
  // less than the minimum (1015 x 559 is the dialog's at 96 DPI) unless the
  // area is smaller.
  const struct {
    const char* what;  // the fault the row would catch
    RECT area;
    int minWidth, minHeight;
    RECT expected;
  } firsts[] = {
      {"a full-HD screen", {0, 0, 1920, 1080}, 1015, 559, {96, 54, 1824, 1026}},
      {"a work area below a task bar at the top", {0, 40, 1920, 1080}, 1015, 559, {96, 92, 1824, 1028}},
      {"a screen smaller than the minimum width", {0, 0, 800, 600}, 1000, 500, {0, 30, 800, 570}},
      {"a second monitor's area", {-1280, 0, 0, 1024}, 1015, 559, {-1216, 51, -64, 972}},
  };
  for (const auto& f : firsts) {
    const LMainPlacement first = ComputeMainPlacement(f.area, f.minWidth, f.minHeight);
    EXPECT_EQ(first.show, SW_SHOWNORMAL) << f.what;  // maximised only when the user left it so
    EXPECT_TRUE(EqualRect(&first.rect, &f.expected))
        << f.what << ": " << first.rect.left << " " << first.rect.top << " " << first.rect.right << " "
        << first.rect.bottom;
  }
  const RECT desktop = {0, 0, 800, 600};

  WriteSettingInt(L"MainWindow", L"X", -3000);
  WriteSettingInt(L"MainWindow", L"Y", 40);
  WriteSettingInt(L"MainWindow", L"Width", 1200);
  WriteSettingInt(L"MainWindow", L"Height", 300);
  WriteSettingBool(L"MainWindow", L"Maximized", false);
  LMainPlacement saved = ComputeMainPlacement(desktop, 1000, 500);
  EXPECT_EQ(saved.show, SW_SHOWNORMAL);
  const RECT expected = {-3000, 40, -1800, 540};  // height raised to the minimum
  EXPECT_TRUE(EqualRect(&saved.rect, &expected));
}

// Real input through the system's queue, as the mouse gives it.
void MouseTo(POINT at) {
  INPUT input = {};
  input.type = INPUT_MOUSE;
  input.mi.dx = MulDiv(at.x, 65535, GetSystemMetrics(SM_CXSCREEN) - 1);
  input.mi.dy = MulDiv(at.y, 65535, GetSystemMetrics(SM_CYSCREEN) - 1);
  input.mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
  SendInput(1, &input, sizeof input);
  ktest::PumpMessagesUntil([] { return false; }, 60);
}
void MouseButton(bool down) {
  INPUT input = {};
  input.type = INPUT_MOUSE;
  input.mi.dwFlags = down ? MOUSEEVENTF_LEFTDOWN : MOUSEEVENTF_LEFTUP;
  SendInput(1, &input, sizeof input);
  ktest::PumpMessagesUntil([] { return false; }, 60);
}
// The centre of a rectangle of a window's client area on the screen.
POINT ScreenCentre(HWND window, const RECT& r) {
  POINT p = {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
  ClientToScreen(window, &p);
  return p;
}
bool ColourNear(COLORREF c, int r, int g, int b) {
  return std::abs(GetRValue(c) - r) <= 8 && std::abs(GetGValue(c) - g) <= 8 && std::abs(GetBValue(c) - b) <= 8;
}
// Whether some pixel of the window's client rectangle on the screen has
// the colour.
bool ScreenShows(HWND window, int r, int g, int b, int fromX = 0) {
  RECT client;
  GetClientRect(window, &client);
  client.left = fromX;
  HDC screen = GetDC(nullptr);
  bool found = false;
  for (int y = 0; y < client.bottom && !found; ++y)
    for (int x = client.left; x < client.right && !found; x += 1) {
      POINT p = {x, y};
      ClientToScreen(window, &p);
      found = ColourNear(GetPixel(screen, p.x, p.y), r, g, b);
    }
  ReleaseDC(nullptr, screen);
  return found;
}

// The status bar and the info bar as the user meets them: real windows on
// the display, clicked with real input.
TEST_F(MainFrameTest, StatusAndInfoBarsOnScreen) {
  TestFrame frame;
  HWND main = CreateMainDialog(ProgramInstance(), &frame);
  ASSERT_TRUE(main);
  ASSERT_TRUE(frame.InfoBar().Create());
  SetWindowPos(main, HWND_TOPMOST, 0, 0, 900, 600, SWP_SHOWWINDOW);
  SetForegroundWindow(main);
  frame.ShowVersionText();
  ktest::PumpMessagesUntil([] { return false; }, 300);

  // The first activation started the engagement timer on its hidden window.
  HWND timerWindow = frame.TimerWindow();
  ASSERT_TRUE(timerWindow);
  wchar_t className[32] = L"";
  GetClassNameW(timerWindow, className, 32);
  EXPECT_STREQ(className, L"Button");
  EXPECT_FALSE(IsWindowVisible(timerWindow));
  EXPECT_TRUE(KillTimer(timerWindow, frame.EngagementTimerId())) << "no engagement timer";

  HWND status = frame.StatusBar().Window();
  ASSERT_TRUE(status);
  EXPECT_EQ(GetDlgItem(main, 0xFFFF), status);
  RECT client, statusRect;
  GetClientRect(main, &client);
  GetWindowRect(status, &statusRect);
  MapWindowPoints(nullptr, main, reinterpret_cast<POINT*>(&statusRect), 2);
  EXPECT_EQ(statusRect.bottom, client.bottom);
  EXPECT_EQ(frame.content.bottom, statusRect.top) << "the panels end above the status bar";
  // The themed bar: dark, with the version text drawn light on it.
  EXPECT_TRUE(ScreenShows(status, 0x30, 0x30, 0x30));
  EXPECT_TRUE(ScreenShows(status, 0xCD, 0xCD, 0xCD)) << "no status text drawn";
  auto statusText = [status] { return reinterpret_cast<const wchar_t*>(SendMessageW(status, SB_GETTEXTW, 0, 0)); };
  ASSERT_TRUE(statusText());
  EXPECT_STREQ(statusText(), L"Kestrova v 0.50");
  // A text longer than a part holds is cut, not overrun.
  const std::wstring longText(400, L's');
  EXPECT_TRUE(frame.StatusBar().SetText(longText.c_str()));
  ASSERT_TRUE(statusText());
  EXPECT_EQ(wcslen(statusText()), 259u);
  frame.ShowVersionText();
  ktest::PumpMessagesUntil([] { return false; }, 200);
  RECT statusClient;
  GetClientRect(status, &statusClient);
  EXPECT_FALSE(ScreenShows(status, 0xCD, 0xCD, 0xCD, statusClient.right / 2)) << "the longer text was left on screen";

  // The low-disk question with its button.
  int minWidth = 0, minHeight = 0;
  frame.GetMinimumSize(&minWidth, &minHeight);
  EXPECT_FALSE(frame.WarnLowDiskSpaceAt(300, L'D'));
  ktest::PumpMessagesUntil([] { return false; }, 300);
  LInfoBar& bar = frame.InfoBar();
  HWND barWindow = GetDlgItem(main, LInfoBar::kControlId);
  ASSERT_TRUE(barWindow);
  EXPECT_EQ(barWindow, bar.Window());
  EXPECT_TRUE(bar.Shown());
  EXPECT_TRUE(IsWindowVisible(barWindow) && IsWindowEnabled(barWindow));
  const int barHeight = LinesToPixelsY(main, 2.375f);
  RECT barRect;
  GetWindowRect(barWindow, &barRect);
  MapWindowPoints(nullptr, main, reinterpret_cast<POINT*>(&barRect), 2);
  EXPECT_EQ(barRect.bottom, statusRect.top) << "the info bar sits on the status bar";
  EXPECT_EQ(barRect.bottom - barRect.top, barHeight);
  EXPECT_EQ(frame.content.bottom, barRect.top);
  int shownMinWidth = 0, shownMinHeight = 0;
  frame.GetMinimumSize(&shownMinWidth, &shownMinHeight);
  EXPECT_EQ(shownMinHeight, minHeight + barHeight);
  EXPECT_TRUE(ScreenShows(barWindow, 255, 245, 131)) << "no yellow band on screen";
  EXPECT_TRUE(ScreenShows(barWindow, 245, 245, 245)) << "no button on screen";
  EXPECT_STREQ(bar.Button(0).text, L"Empty Recycle Bin");

  // A press on the button released over the message sends nothing.
  const RECT button = bar.Button(0).rect;
  MouseTo(ScreenCentre(barWindow, button));
  MouseButton(true);
  MouseTo(ScreenCentre(barWindow, {button.left - 40, button.top, button.left - 20, button.bottom}));
  MouseButton(false);
  EXPECT_TRUE(frame.asked.empty());
  EXPECT_TRUE(bar.Shown());
  EXPECT_EQ(bar.PressedItem(), LInfoBar::kItemNone);
  // Nor does a press on the message released over the button.
  MouseTo(ScreenCentre(barWindow, {button.left - 40, button.top, button.left - 20, button.bottom}));
  MouseButton(true);
  MouseTo(ScreenCentre(barWindow, button));
  MouseButton(false);
  EXPECT_TRUE(frame.asked.empty()) << "a release alone fired the button";
  EXPECT_TRUE(bar.Shown());

  // A dimmed button takes no click.
  bar.SetButtonEnabled(0, false);
  MouseTo(ScreenCentre(barWindow, button));
  MouseButton(true);
  MouseButton(false);
  EXPECT_TRUE(frame.asked.empty());
  EXPECT_TRUE(bar.Shown());
  bar.SetButtonEnabled(0, true);

  // Press and release on the button: the bar goes, the command arrives.
  MouseTo(ScreenCentre(barWindow, button));
  MouseButton(true);
  MouseButton(false);
  ASSERT_EQ(frame.asked.size(), 1u);
  EXPECT_FALSE(bar.Shown());
  EXPECT_FALSE(IsWindowVisible(barWindow));
  EXPECT_EQ(frame.content.bottom, statusRect.top);

  // A message alone whose cross has no command only hides the bar.
  frame.ShowInfoMessage(L"A message without buttons", -1);
  ktest::PumpMessagesUntil([] { return false; }, 200);
  EXPECT_TRUE(bar.Shown());
  EXPECT_EQ(bar.CloseCommand(), 0);
  GetWindowRect(barWindow, &barRect);
  POINT cross = {0, 0};
  for (int x = 0; x < barRect.right - barRect.left && !cross.x; ++x)
    for (int y = 0; y < barRect.bottom - barRect.top && !cross.x; ++y)
      if (bar.HitTest(x, y) == LInfoBar::kItemClose) cross = {x + 2, y + 2};
  ASSERT_TRUE(cross.x);
  ClientToScreen(barWindow, &cross);
  MouseTo(cross);
  MouseButton(true);
  MouseButton(false);
  EXPECT_FALSE(bar.Shown());
  EXPECT_EQ(frame.asked.size(), 1u);

  // A button whose command is 0 hides the bar and sends nothing either.
  bar.Show(L"A message with a button of no command", L"Dismiss", 0, nullptr, -1, 9110);
  ktest::PumpMessagesUntil([] { return false; }, 200);
  ASSERT_TRUE(bar.Shown());
  MouseTo(ScreenCentre(barWindow, bar.Button(0).rect));
  MouseButton(true);
  MouseButton(false);
  EXPECT_FALSE(bar.Shown());
  EXPECT_EQ(frame.commands, std::vector<UINT>{kCommandEmptyRecycleBin}) << "only the first button's command came";

  DestroyWindow(main);
  // The frame's end quits the loop; no loop runs here, so the request goes.
  MSG quit;
  while (PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
  }
}

TEST(SplitRatios, OrderedThenClamped) {
  struct Case {
    double first, second, currentFirst, currentSecond;
    double wantFirst, wantSecond;
    const char* fault;
  } cases[] = {
      {0.95, 0.2, 0.3, 0.6, 0.2, 0.9, "the larger request becomes the second and is clamped"},
      {-1, 0.05, 0.3, 0.6, 0.1, 0.3, "the kept first value takes part in the ordering before clamping"},
      {0.5, -1, 0.3, 0.7, 0.5, 0.7, "a negative second keeps the current one"},
      {0.8, -1, 0.3, 0.6, 0.6, 0.8, "a kept second smaller than the new first swaps"},
      {-1, -1, 0.05, 0.97, 0.1, 0.9, "kept values are clamped too"},
      {0.4, 0.4, 0.1, 0.9, 0.4, 0.4, "equal requests stay equal"},
  };
  for (const Case& c : cases) {
    const LSplitRatios r = OrderSplitRatios(c.first, c.second, c.currentFirst, c.currentSecond);
    EXPECT_DOUBLE_EQ(r.first, c.wantFirst) << c.fault;
    EXPECT_DOUBLE_EQ(r.second, c.wantSecond) << c.fault;
  }
}

TEST_F(MainFrameTest, SplitRatiosReachTheMainWindow) {
  TestFrame frame;
  frame.SetSplitRatios(0.95, 0.2);
  EXPECT_DOUBLE_EQ(frame.ratios[0], 0.2);
  EXPECT_DOUBLE_EQ(frame.ratios[1], 0.9);
}

TEST_F(MainFrameTest, SplitterSettingsAreWholePercentages) {
  struct Case {
    const wchar_t* name;
    int stored;  // -1: none stored
    double ratio;
    int written;
  } cases[] = {
      {L"MoveBarCompositionRatio", 33, 0.33, 33},  // read and written back unchanged
      {L"MoveBarTabsRatio", -1, 0.25, 25},         // the default when nothing is stored
  };
  for (const Case& c : cases) {
    if (c.stored >= 0) WriteSettingInt(L"Settings", c.name, c.stored);
    LSplitterSetting s;
    s.Init(c.name, 25, 15, 65);
    EXPECT_DOUBLE_EQ(s.ratio, c.ratio) << c.name;
    EXPECT_DOUBLE_EQ(s.minimum, 0.15);
    EXPECT_DOUBLE_EQ(s.maximum, 0.65);
    EXPECT_TRUE(s.Save());
    EXPECT_EQ(ReadSettingInt(L"Settings", c.name, -1), c.written) << c.name;
  }
  // Rounding is half away from zero, not truncation.
  LSplitterSetting half;
  half.Init(L"HalfRatio", 50, 10, 90);
  for (const auto& r : {std::make_pair(0.335, 34), std::make_pair(0.3349, 33), std::make_pair(0.705, 71)}) {
    half.ratio = r.first;
    ASSERT_TRUE(half.Save());
    EXPECT_EQ(ReadSettingInt(L"Settings", L"HalfRatio", -1), r.second) << r.first;
  }
  // A name longer than a setting name may be is cut, not overrun.
  std::wstring longName(400, L'n');
  LSplitterSetting cut;
  cut.Init(longName.c_str(), 40, 10, 90);
  EXPECT_EQ(wcslen(cut.name), 259u);
}

TEST(NotificationActions, NamesToIndices) {
  struct Case {
    const char* name;
    int index;
  } cases[] = {{"", 0}, {"webpage", 1}, {"install", 2}, {"later", 3}, {"Later", -1}, {"webpages", -1}, {nullptr, -1}};
  for (const Case& c : cases) EXPECT_EQ(NotificationActionIndex(c.name), c.index) << (c.name ? c.name : "null");
}

TEST(NotificationPoll, StartsOnlyForAnOwnerWindow) {
  LNotificationPollThread thread;
  EXPECT_STREQ(thread.Name(), L"LPNC");
  EXPECT_FALSE(thread.StartPolling());
  EXPECT_FALSE(thread.IsRunning());
  EXPECT_TRUE(StopLoopThread(&thread, 0));
}

TEST(InfoBarLayout, ButtonsGapsAndText) {
  // Characters of 8 pixels: 7 dialog units are 14 pixels, 4 are 8.
  struct Case {
    int width;
    int textWidths[3];
    RECT text;
    RECT buttons[3];
    const char* fault;
  } cases[] = {
      {600, {0, 0, 0}, {14, 0, 557, 38}, {{}, {}, {}}, "no button: the message runs to 7 units before the cross"},
      {600, {40, 0, 0}, {14, 0, 423, 38}, {{437, 7, 557, 31}, {}, {}}, "a short text gets 15 characters"},
      {600,
       {40, 140, 0},
       {14, 0, 243, 38},
       {{257, 7, 377, 31}, {385, 7, 557, 31}, {}},
       "a long text gets its width and 2 characters each side; 4 units before a further button"},
      {150, {40, 0, 0}, {14, 0, 14, 38}, {{28, 7, 148, 31}, {}, {}}, "a narrow bar leaves the message no width"},
  };
  for (const Case& c : cases) {
    LInfoBarMetrics m;
    m.width = c.width;
    m.height = 38;
    m.charWidth = 8;
    for (int i = 0; i < 3; ++i) m.buttonTextWidth[i] = c.textWidths[i];
    const LInfoBarGeometry g = LayoutInfoBar(m);
    EXPECT_TRUE(EqualRect(&g.text, &c.text)) << c.fault << ": text " << g.text.left << ".." << g.text.right;
    for (int i = 0; i < 3; ++i)
      EXPECT_TRUE(EqualRect(&g.buttons[i], &c.buttons[i]))
          << c.fault << ": button " << i << " " << g.buttons[i].left << ".." << g.buttons[i].right;
    // The cross: a square 7 units from the right edge, centred vertically.
    EXPECT_EQ(g.close.right, c.width - 14) << c.fault;
    EXPECT_EQ(g.close.right - g.close.left, g.close.bottom - g.close.top) << c.fault;
    EXPECT_LE(std::abs(int(g.close.top + g.close.bottom) - 38), 1) << c.fault;
  }
}

// A helper thread that ignores its stop request does not hold the exit up.
TEST(MainLoop, StoppingAThreadIsBounded) {
  class Stubborn : public LThread {
   public:
    std::atomic<bool> release{false};
    void Run() override {
      while (!release) Sleep(5);
    }
  } thread;
  ASSERT_TRUE(thread.Start());
  // It keeps running until released: a stop that waited for it would not
  // return.
  EXPECT_FALSE(StopLoopThread(&thread, 200));
  thread.release = true;
  EXPECT_TRUE(StopLoopThread(&thread, 5000));
  EXPECT_TRUE(StopLoopThread(nullptr, 0));
}

TEST(StartupSwitches, ArgumentOneDecides) {
  struct Case {
    std::vector<const wchar_t*> argv;
    bool handled;
    int code;
  } cases[] = {
      {{L"k.exe", L"-elevated"}, false, 0},  // needs three arguments: a normal start
      {{L"k.exe", L"-elevated", L"x"}, true, 1},
      {{L"k.exe", L"-installsched"}, true, 1},    // not installed here: no installation folder
      {{L"k.exe", L"-firewall"}, true, 1},        // no port to open
      {{L"k.exe", L"-installrelated"}, true, 0},  // nothing to install
      // No component server here: nothing is installed and the tray ends.
      {{L"k.exe", L"-installrelatedX", L"1f"}, true, 0},
      {{L"k.exe", L"-exe", L"NoSuchJob"}, true, 1},
      {{L"k.exe", L"-remfiletyperunspecial", L"a"}, false, 0},
      {{L"k.exe", L"-nosuchswitch"}, false, 0},
      {{L"k.exe", L"C:\\a.apj"}, false, 0},
      // A file name that quotes split, as the shell's "%L" puts it: its
      // pieces are files, never a job.
      {{L"k.exe", L"C:\\a", L"-remfiletyperunspecial", L".apj", L"open", L""}, false, 0},
  };
  for (const Case& c : cases) {
    SetArguments(c.argv.data(), int(c.argv.size()));
    int code = 0;
    EXPECT_EQ(RunStartupSwitch(&code), c.handled) << c.argv[1];
    if (c.handled) {
      EXPECT_EQ(code, c.code) << c.argv[1];
    }
  }
}

}  // namespace
