/*
 * Checks what the main window offers a user at start-up: hints, welcome choices, info bar offers,
 * shipped notices and the start page. Test doubles stand in for the prompts: the window calls
 * them, they log in a list what would have appeared, and the test compares that list with its
 * table row. Tests that store settings first set up a hive of their own. The last test runs a real
 * window on the test thread while a second thread drives it with messages.
 */
#include "mainwindow/ANStartPrompts.h"

#include "ANWelcomeDialog.h"
#include "AppArguments.h"
#include "gen/LSettings.h"
#include "mainwindow/ANMainWindow.h"
#include "mainwindow/ANProjectPrompts.h"
#include "model/ANProject.h"
#include "product/LNotices.h"
#include "ui/window/LPostedNotifications.h"
#include "ui/window/LWindow.h"

#include "KMainWindowHandle.h"
#include "KTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

// The start-up prompts as a user would answer them, with what was shown.
class RecordingStartPrompts : public ANStartPrompts {
 public:
  // RunWelcome answers with this choice and the path below; kWelcomeNone stands for a dialog
  // closed without a choice.
  int choice = kWelcomeNone;
  std::wstring path;
  bool startPage = false;
  // When true, the offer is logged and also passed on to the base class, so that the window's own
  // info bar shows it and its text can be read back.
  bool showRealInfoBar = false;
  std::vector<std::wstring> shown;
  int RunWelcome(HWND, wchar_t* path260) override {
    shown.push_back(L"welcome");
    // The count leaves the last of the 260 elements alone. wcsncpy fills up with zeros after a
    // shorter path, so an empty path gives an empty string.
    wcsncpy(path260, path.c_str(), 259);
    return choice;
  }
  bool UseStartPage() override { return startPage; }
  void ShowInfoBar(LMainFrame* frame, const wchar_t* text, const wchar_t* button, int command) override {
    // One string carries text, button and command, so a single comparison checks all three: text
    // "T", button "View Tutorials" and command 2109 give "T [View Tutorials 2109]".
    shown.push_back(std::wstring(text) + L" [" + button + L" " + std::to_wstring(command) + L"]");
    if (showRealInfoBar) ANStartPrompts::ShowInfoBar(frame, text, button, command);
  }
  void OpenHelp(const wchar_t* topic) override { shown.push_back(std::wstring(L"help ") + topic); }
  void OpenWebPage(const wchar_t* page) override { shown.push_back(std::wstring(L"page ") + page); }
};

// Logs messages instead of opening boxes that would block the test, and declines every question at
// once. Errors, infos and warnings share one list, so a non-empty list says that something was
// reported, not of which kind.
class QuietProjectPrompts : public ANProjectPrompts {
 public:
  std::vector<std::wstring> shown;
  void ShowError(HWND, const wchar_t* text, const wchar_t*) override { shown.push_back(text); }
  void ShowInfo(HWND, const wchar_t* text, const wchar_t*) override { shown.push_back(text); }
  void ShowWarning(HWND, const wchar_t* text, const wchar_t*) override { shown.push_back(text); }
  bool AskLoadAutosave(HWND, const wchar_t*) override { return false; }
  int AskSaveChanges(HWND) override { return IDNO; }
  bool AskExportBeforeExit(HWND) override { return false; }
};

// Declared first in a test, so that it is destroyed last, after the windows that use its settings.
// The command line it sets holds the program name alone, so no argument names a project to open.
class StartPromptsHive {
 public:
  explicit StartPromptsHive(const wchar_t* name) : hive_(name) {
    static const wchar_t* const argv[] = {L"kestrova.exe"};
    SetArguments(argv, 1);
  }
  // Tests assert this before they write a setting, so a hive that could not be set up ends the
  // test first.
  bool Active() const { return hive_.IsActive(); }

 private:
  ktest::PrivateUserHive hive_;
};

// A hint is shown at most once per run and three times in all; a test
// without counting uses nothing up.
TEST(StartPrompts, ShowHintOnceOncePerRunAndThreeTimesInAll) {
  StartPromptsHive hive(L"KTestShowHintOnce");
  ASSERT_TRUE(hive.Active());
  struct {
    const char* what;
    int storedBefore;
    std::vector<bool> counts;  // the calls of one run, counting or not
    std::vector<bool> answers;
    int storedAfter;
  } const cases[] = {
      {"a test only stores nothing", 0, {false, false}, {true, true}, 0},
      {"counted once per run", 0, {true, true, false}, {true, false, false}, 1},
      {"a test first, then the showing", 1, {false, true}, {true, true}, 2},
      {"the third showing is the last", 2, {true}, {true}, 3},
      {"never after three", 3, {false, true}, {false, false}, 3},
      {"a damaged count above three", 7, {true}, {false}, 7},
  };
  // In the second row the first call finds 0, answers true and stores 1. The next counting call
  // belongs to the same run, so it answers false and the stored value stays 1.
  for (const auto& c : cases) {
    WriteSettingInt(L"Settings", L"KTestHint", c.storedBefore);
    // A new object stands for a new run of the program: what was shown in this run is remembered
    // in the object, the total in the settings.
    ANRunHints run;
    for (size_t i = 0; i < c.counts.size(); ++i)
      EXPECT_EQ(run.ShowHintOnce(L"KTestHint", c.counts[i]), c.answers[i]) << c.what << " call " << i;
    // The default of -1 tells a missing value from a stored 0, which the first row expects.
    EXPECT_EQ(ReadSettingInt(L"Settings", L"KTestHint", -1), c.storedAfter) << c.what;
  }
  // Three runs in a row use a hint up; a name shown by other means counts
  // for the run only.
  DeleteSetting(L"Settings", L"KTestHint");
  // The first three runs raise the stored count to 1, 2 and 3; the fourth finds 3 and answers
  // false.
  std::vector<bool> perRun;
  for (int i = 0; i < 4; ++i) {
    ANRunHints run;
    perRun.push_back(run.ShowHintOnce(L"KTestHint", true));
  }
  EXPECT_EQ(perRun, (std::vector<bool>{true, true, true, false}));
  ANRunHints run;
  run.MarkHintShownThisRun(L"KTestOther");
  // The mark alone uses up this run's showing, so even a call that does not count is refused, and
  // nothing is stored.
  EXPECT_FALSE(run.ShowHintOnce(L"KTestOther", false));
  EXPECT_EQ(ReadSettingInt(L"Settings", L"KTestOther", 0), 0);
}

TEST(StartPrompts, CanvasHintFollowsToolAndState) {
  struct {
    // A row's braces fill the leading members and leave the others at their defaults. The same
    // tool can give different hints: 12 alone yields the click-to-add text with a balloon, but
    // with the third member true only the text about finishing the editing.
    ANCanvasHintInput in;
    const wchar_t* textStart;
    const wchar_t* balloon;  // null: none
    const wchar_t* hint;
    bool armIdle;
  } const cases[] = {
      {{false, 1}, L"", nullptr, nullptr, false},
      {{true, 1},
       L"Click on the canvas and drag the cursor to add a shape.\nHold (Shift) key to add a square.",
       L"Click on the canvas and drag the cursor to add a shape.\nHold (Shift) key to add a square.",
       kHintRegularShape,
       false},
      {{true, 2, true},
       L"Click on the canvas and drag the cursor to add a shape.\nHold (Shift) key to add a circle.",
       L"Click on the canvas and drag the cursor to add a shape.\nHold (Shift) key to add a circle.",
       kHintRegularShape,
       false},
      {{true, 3},
       L"Click on the canvas to add a vertex.\nClick and drag",
       L"Click on the canvas to add a vertex.",
       kHintCustomShape,
       false},
      {{true, 12, true}, L"Press (Esc) key to finish editing text.", nullptr, nullptr, false},
      {{true, 4},
       L"Click on the canvas to add text. Press (Esc) key to finish editing text.",
       L"Click on the canvas to add text.",
       kHintText,
       false},
      {{true, 12}, L"Click on the canvas to add text. Press", L"Click on the canvas to add text.", kHintText, false},
      {{true, 10, false, true},
       L"Click on the canvas to add a vertex. Press (Esc) key to finish editing.",
       nullptr,
       nullptr,
       false},
      {{true, 0, false, true}, L"Hold (Ctrl) key, then click and drag a vertex", nullptr, nullptr, false},
      {{true, 0, false, false, true}, L"Hold (Shift) key while changing scale", nullptr, nullptr, false},
      {{true, 0, false, false, false, true}, L"Hold (Ctrl) key to rotate selected object", nullptr, nullptr, true},
      {{true, 0},
       L"Hold (Space) key or (Middle) mouse button and drag with the mouse to pan the canvas display.",
       nullptr,
       nullptr,
       true},
  };
  for (const auto& c : cases) {
    const ANCanvasHint hint = ComputeCanvasHint(c.in);
    const std::wstring text = hint.text;
    // A row may give just the start of a long text: the result is cut to the expected length
    // before the comparison.
    EXPECT_EQ(text.substr(0, wcslen(c.textStart)), c.textStart) << "tool " << c.in.tool;
    EXPECT_EQ(std::wstring(hint.balloon).substr(0, c.balloon ? wcslen(c.balloon) : 0), c.balloon ? c.balloon : L"")
        << "tool " << c.in.tool;
    // For a row without a balloon the check above compares two empty strings, so this line is the
    // one that proves none came. The function reports "none" as an empty string, the table as
    // null.
    EXPECT_EQ(hint.balloon[0] != 0, c.balloon != nullptr) << "tool " << c.in.tool;
    // Compares pointers, not characters: the result has to be the very constant named in the row,
    // or null.
    EXPECT_EQ(hint.hint, c.hint) << "tool " << c.in.tool;
    EXPECT_EQ(hint.armIdle, c.armIdle) << "tool " << c.in.tool;
  }
}

// The welcome's choices carried out without a window, and the info bar's
// offers of the first runs.
TEST(StartPrompts, WelcomeChoicesAndOffersOfTheFirstRuns) {
  StartPromptsHive hive(L"KTestStartPrompts");
  ASSERT_TRUE(hive.Active());
  ktest::TempDir dir;
  // The file is never created, so the row that opens it has to end in a reported error and without
  // an active composition.
  const std::wstring missing = dir.File(L"gone.apj");
  struct {
    const char* what;
    int choice;
    std::wstring path;
    std::vector<std::wstring> shown;
    bool composition;
    bool errorShown;
  } const cases[] = {
      {"closed", kWelcomeNone, L"", {L"welcome"}, false, false},
      {"new project", kWelcomeNewProject, L"", {L"welcome"}, true, false},
      {"a recent project that is gone", kWelcomeOpenProject, missing, {L"welcome"}, false, true},
      {"getting started", kWelcomeGettingStarted, L"", {L"welcome", L"help gettingstarted"}, false, false},
      {"tutorials", kWelcomeTutorials, L"", {L"welcome", L"page +animation/tutorial"}, false, false},
  };
  for (const auto& c : cases) {
    // The window is given pointers to both prompts, so they are declared before it and outlive it.
    RecordingStartPrompts start;
    QuietProjectPrompts project;
    start.choice = c.choice;
    start.path = c.path;
    ANMainWindow window;
    window.SetStartPrompts(&start);
    window.SetProjectPrompts(&project);
    window.ShowWelcome();
    EXPECT_EQ(start.shown, c.shown) << c.what;
    EXPECT_EQ(window.Project()->active != nullptr, c.composition) << c.what;
    EXPECT_EQ(!project.shown.empty(), c.errorShown) << c.what;
    // Closing the welcome or failing to open a project must leave the timeline as usable as a
    // successful choice does.
    EXPECT_TRUE(window.TimelineControlsEnabled()) << c.what;
  }
  {
    // Turned off in the settings: no welcome at all.
    WriteSettingBool(L"Settings", L"EnableWelcomeDialog", false);
    RecordingStartPrompts start;
    ANMainWindow window;
    window.SetStartPrompts(&start);
    window.ShowWelcome();
    EXPECT_TRUE(start.shown.empty());
    // Left in place, the setting would also hold for the windows made below.
    DeleteSetting(L"Settings", L"EnableWelcomeDialog");
  }

  const std::wstring sample = L"Would you like to view a Sample Project? [Open Sample Project 2108]";
  const std::wstring tutorials =
      L"To help you get started we have some online video tutorials for you [View Tutorials 2109]";
  struct {
    int runs;
    std::vector<std::wstring> shown;
  } const offers[] = {
      {1, {sample, tutorials}}, {4, {sample, tutorials}}, {5, {tutorials}}, {9, {tutorials}}, {10, {}},
  };
  for (const auto& o : offers) {
    // The rows sit on both sides of each limit: the sample offer is made at run 4 but not at 5,
    // the tutorials at 9 but not at 10.
    WriteSettingInt(L"Settings", L"Runs", o.runs);
    RecordingStartPrompts start;
    ANMainWindow window;
    window.SetStartPrompts(&start);
    // The order of these two calls is the order in the log, sample first.
    window.OfferSampleProject();
    window.OfferTutorials();
    EXPECT_EQ(start.shown, o.shown) << "run " << o.runs;
  }
  DeleteSetting(L"Settings", L"Runs");
}

// Every shipped component has its notice, in the About panel's order, each
// with the copyright file of its Debian source package.
TEST(ShippedNotices, ListedInOrderWithTheirCopyrightFiles) {
  const std::vector<std::wstring> expected = {L"FFmpeg", L"x264",    L"LAME",   L"opencore-amr", L"OpenJPEG",
                                              L"GLEW",   L"libwebp", L"libpgf", L"zlib",         L"mingw-w64"};
  std::vector<std::wstring> names;
  // The list is walked through its next pointers until null. A notice's first line, up to the
  // first CR LF, is its name.
  for (const LNoticeEntry* entry = FirstNotice(); entry; entry = entry->next) {
    const std::wstring text = entry->text;
    names.push_back(text.substr(0, text.find(L"\r\n")));
    EXPECT_NE(text.find(L"\r\n\r\nFrom the copyright file of the Debian source package "), std::wstring::npos)
        << names.back().c_str();
    EXPECT_NE(text.find(L"Copyright"), std::wstring::npos) << names.back().c_str();
    // The first LF has to sit right behind the first CR: in "zlib" followed by CR LF they are at 5
    // and 4. A bare LF further ahead would be found first and fail the check.
    EXPECT_EQ(text.find(L'\n'), text.find(L"\r\n") + 1) << "CR LF line breaks";
  }
  EXPECT_EQ(names, expected);
}

// The start page over a real main window, opened twice: the timeline waits
// while it is open; closing it without a choice gives the timeline back, and
// a choice is carried out (a new project with its canvas hint). The first
// run's sample offer appears in the info bar.
TEST(StartPrompts, StartPageOverTheWindowGivesTheTimelineBack) {
  StartPromptsHive hive(L"KTestStartPage");
  ASSERT_TRUE(hive.Active());
  RecordingStartPrompts start;
  start.startPage = true;
  start.showRealInfoBar = true;
  QuietProjectPrompts project;
  ANMainWindow window;
  window.SetStartPrompts(&start);
  window.SetProjectPrompts(&project);
  // Each round names its choice only, and its flags start false. If the driver gives up early
  // because no window came up, they stay false and the checks at the end fail.
  struct Round {
    int choice;
    bool opened = false, timelineWaited = false, timelineBack = false, gone = false, project = false;
  } rounds[] = {{kWelcomeNone}, {kWelcomeNewProject}};
  std::wstring info, hint;
  std::thread driver([&] {
    const HWND main = WaitForMainWindowHandle();
    if (!main) return;
    const HWND timeline = GetDlgItem(main, int(kTimelineArea));
    // The page counts as open only once it is visible, not as soon as its handle exists.
    auto page = [&window] {
      const HWND w = window.StartPageWindow();
      return w && IsWindowVisible(w) ? w : nullptr;
    };
    for (Round& r : rounds) {
      // The first round opens at start; the second by the welcome timer.
      if (&r != rounds) SendMessageW(main, WM_TIMER, kTimerWelcome, 0);
      // Waits about three seconds at most, 300 times 10 ms, so a page that never opens fails the
      // test instead of hanging it.
      for (int i = 0; i < 300 && !page(); ++i) Sleep(10);
      const HWND shown = page();
      r.opened = shown && GetWindow(shown, GW_OWNER) == main;
      r.timelineWaited = timeline && !IsWindowEnabled(timeline);
      // Stands in for the page's own message about the user's choice. The lines below read the
      // results without waiting, so the choice must be carried out by the time this call returns.
      SendNotifyMessageAcross(main, LWM_NOTIFY_BASE + kStartPageChoiceNotify, WPARAM(r.choice), 0);
      r.timelineBack = timeline && IsWindowEnabled(timeline);
      // Both have to hold: the page's handle is destroyed and the main window no longer refers to
      // it.
      r.gone = !IsWindow(shown) && !window.StartPageWindow();
      r.project = window.Project()->active != nullptr;
      // Keeps the first text seen, so whatever the bar shows in the second round does not replace
      // it.
      if (info.empty()) info = window.InfoBar().Text();
    }
    hint = window.CanvasHintText();
    // A new project may count as changed; clearing the mark keeps the close from depending on the
    // question about saving.
    window.SetModified(false);
    PostMessageW(main, WM_CLOSE, 0, 0);
  });
  // Runs the window on this thread until the driver's WM_CLOSE ends it. The join must come before
  // the checks, because the driver writes rounds, info and hint without a lock.
  EXPECT_TRUE(RunMainWindow(&window));
  driver.join();
  for (const Round& r : rounds) {
    EXPECT_TRUE(r.opened) << r.choice;
    EXPECT_TRUE(r.timelineWaited) << r.choice;
    EXPECT_TRUE(r.timelineBack) << r.choice;
    EXPECT_TRUE(r.gone) << r.choice;
    EXPECT_EQ(r.project, r.choice == kWelcomeNewProject) << r.choice;
  }
  EXPECT_EQ(hint, L"Hold (Space) key or (Middle) mouse button and drag with the mouse to pan the canvas display.");
  EXPECT_EQ(info, L"Would you like to view a Sample Project?");
}

}  // namespace
