#include "MainFrame.h"

#include "AppArguments.h"
#include "AppInstance.h"
#include "ProgramMain.h"
#include "gen/LSettings.h"
#include "gen/LThread.h"

#include "KTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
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
      HWND main = nullptr;
      for (int i = 0; i < 400 && !main; ++i) {
        HWND instance = FindInstanceWindow();
        main = instance ? reinterpret_cast<HWND>(GetWindowLongPtrW(instance, GWLP_USERDATA)) : nullptr;
        if (!main) Sleep(10);
      }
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
  EXPECT_EQ(GetApplicationState(), L_APP_STATE_GLOBAL_DESTROY);
  EXPECT_FALSE(FindInstanceWindow());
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
  const RECT desktop = {0, 0, 800, 600};
  LMainPlacement first = ComputeMainPlacement(desktop, 1000, 500);
  EXPECT_EQ(first.show, SW_SHOWMAXIMIZED);
  EXPECT_EQ(first.rect.left, 0);
  EXPECT_EQ(first.rect.right, 800);
  EXPECT_EQ(first.rect.top, 50);
  EXPECT_EQ(first.rect.bottom, 550);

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
  const ULONGLONG start = GetTickCount64();
  EXPECT_FALSE(StopLoopThread(&thread, 200));
  EXPECT_LT(GetTickCount64() - start, 5000u);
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
      {{L"k.exe", L"-elevated"}, false, 0},          // needs three arguments: a normal start
      {{L"k.exe", L"-elevated", L"x"}, true, 1},
      {{L"k.exe", L"-installsched"}, true, 1},       // its job is not available
      {{L"k.exe", L"-installrelated"}, true, 0},     // nothing to install
      {{L"k.exe", L"-installrelatedX", L"1f"}, true, 1},
      {{L"k.exe", L"-exe", L"NoSuchJob"}, true, 1},
      {{L"k.exe", L"-remfiletyperunspecial", L"a"}, false, 0},
      {{L"k.exe", L"-nosuchswitch"}, false, 0},
      {{L"k.exe", L"C:\\a.apj"}, false, 0},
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
