// The dialogs around the HTML5 export: the canvas-size list, and the report
// dialog met as a user meets it (a real window, keys and clicks through the
// system's input queue).
#include "export/Html5ExportDialogs.h"

#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "KTestSupport.h"
#include "export/Html5Export.h"
#include "gen/LSettings.h"
#include "ui/controls/LButtonImages.h"

namespace {

TEST(Html5ExportDialogs, CanvasSizesFollowTheCompositionsAspect) {
  struct Case {
    int width, height;
    double aspect;
    std::vector<std::wstring> texts;
    int selected;
  };
  const Case cases[] = {
      {1024,
       576,
       16.0 / 9.0,
       {L"320 x 180 - Very Low", L"640 x 360 - Low", L"1024 x 576 - Normal", L"1280 x 720 - High",
        L"1920 x 1080 - Very High"},
       2},
      {432,
       768,
       9.0 / 16.0,
       {L"135 x 240 - Very Low", L"270 x 480 - Low", L"432 x 768 - Normal", L"405 x 720 - High",
        L"608 x 1080 - Very High"},
       2},
      {1000,
       500,
       2.0,
       {L"320 x 160 - Very Low", L"640 x 320 - Low", L"1024 x 512 - Normal", L"1280 x 640 - High",
        L"1920 x 960 - Very High", L"1000 x 500 - Custom"},
       5},
      // A width of one preset and the height of a later one: the later wins.
      {640,
       720,
       16.0 / 9.0,
       {L"320 x 180 - Very Low", L"640 x 360 - Low", L"1024 x 576 - Normal", L"1280 x 720 - High",
        L"1920 x 1080 - Very High"},
       3},
  };
  for (const Case& c : cases) {
    Html5CanvasSizeEntry entries[6];
    int selected = -1;
    const int count = ComputeCanvasSizeEntries(c.width, c.height, c.aspect, entries, &selected);
    std::vector<std::wstring> texts;
    for (int i = 0; i < count; ++i) texts.push_back(entries[i].text);
    EXPECT_EQ(texts, c.texts) << c.width << "x" << c.height;
    EXPECT_EQ(selected, c.selected) << c.width << "x" << c.height;
  }
}

// ---- the report dialog, driven from a second thread ----

std::wstring gOpened;
void RecordOpen(const wchar_t* target) { gOpened = target; }

void Click(HWND control) {
  RECT r;
  GetWindowRect(control, &r);
  INPUT input[3] = {};
  input[0].type = INPUT_MOUSE;
  input[0].mi.dx = MulDiv((r.left + r.right) / 2, 65535, GetSystemMetrics(SM_CXSCREEN) - 1);
  input[0].mi.dy = MulDiv((r.top + r.bottom) / 2, 65535, GetSystemMetrics(SM_CYSCREEN) - 1);
  input[0].mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
  input[1].type = input[2].type = INPUT_MOUSE;
  input[1].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
  input[2].mi.dwFlags = MOUSEEVENTF_LEFTUP;
  SendInput(3, input, sizeof(INPUT));
  Sleep(200);
}

void Key(WORD vk) {
  INPUT input[2] = {};
  input[0].type = input[1].type = INPUT_KEYBOARD;
  input[0].ki.wVk = input[1].ki.wVk = vk;
  input[1].ki.dwFlags = KEYEVENTF_KEYUP;
  SendInput(2, input, sizeof(INPUT));
  Sleep(40);
}

// Clicks into the port, replaces its text by typing, presses Enter.
void TypePort(HWND dialog, const char* digits) {
  HWND edit = GetDlgItem(dialog, 106);
  Click(edit);
  Key(VK_END);
  for (int i = 0; i < 8; ++i) Key(VK_BACK);
  for (const char* d = digits; *d; ++d) Key(static_cast<WORD>(*d));
  Key(VK_RETURN);
  Sleep(400);
}

bool BalloonShown(HWND dialog) {
  struct Search {
    bool found = false;
  } search;
  EnumThreadWindows(
      GetWindowThreadProcessId(dialog, nullptr),
      [](HWND window, LPARAM param) -> BOOL {
        wchar_t name[64] = {};
        GetClassNameW(window, name, 64);
        if (_wcsicmp(name, TOOLTIPS_CLASSW) == 0 && IsWindowVisible(window) &&
            (GetWindowLongW(window, GWL_STYLE) & TTS_BALLOON))
          reinterpret_cast<Search*>(param)->found = true;
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

struct ReportRun {
  bool answer = false;
  // Seen by the driver while the dialog was open.
  bool listShown = false;
  int rows = -1;
  int columns = -1;
  int clientHeight = 0;
  std::vector<bool> keptOpen;
  std::vector<bool> balloons;
  bool ended = false;
};

// Shows the report, types each rejected port (expecting a balloon and the
// dialog kept open), clicks the folder link, then types the accepted port.
ReportRun RunReport(Html5ExportSettings& settings, const std::vector<const char*>& rejected, const char* accepted) {
  ReportRun run;
  std::atomic<bool> done{false};
  std::thread driver([&] {
    HWND dialog = nullptr;
    for (int i = 0; i < 200 && !dialog; ++i, Sleep(50)) dialog = FindWindowW(nullptr, L"HTML5 Export Report");
    if (!dialog) return;
    Sleep(300);
    SetForegroundWindow(dialog);
    HWND list = GetDlgItem(dialog, 101);
    run.listShown = list && IsWindowVisible(list);
    if (list) {
      run.rows = static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
      run.columns = static_cast<int>(
          SendMessageW(reinterpret_cast<HWND>(SendMessageW(list, LVM_GETHEADER, 0, 0)), HDM_GETITEMCOUNT, 0, 0));
    }
    RECT client;
    GetClientRect(dialog, &client);
    run.clientHeight = client.bottom;
    for (const char* port : rejected) {
      TypePort(dialog, port);
      run.keptOpen.push_back(IsWindow(dialog) != FALSE);
      run.balloons.push_back(BalloonShown(dialog));
    }
    Click(GetDlgItem(dialog, 103));
    TypePort(dialog, accepted);
    for (int i = 0; i < 40 && IsWindow(dialog); ++i) Sleep(50);
    run.ended = !IsWindow(dialog);
    if (!run.ended) PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
    done = true;
  });
  run.answer = Html5ExportReportDialog(settings, nullptr);
  driver.join();
  return run;
}

TEST(Html5ExportDialogs, ReportListsTheProblemsAndChecksThePort) {
  ktest::PrivateUserHive hive(L"Html5ExportDialogsTest");
  ASSERT_TRUE(hive.IsActive());
  ktest::TempDir dir;
  const LLinkOpener previous = SetLinkOpener(&RecordOpen);

  Html5ExportSettings settings;
  wcscpy(settings.outputFolder, dir.Path().c_str());
  AddHtml5Report(&settings.report, L"Intro", 1002, L"Modified", L"Rendered as a video");
  AddHtml5Report(&settings.report, L"Logo", 1003, L"Skipped", nullptr);
  gOpened.clear();
  ReportRun full = RunReport(settings, {"9", "65536"}, "10");
  EXPECT_TRUE(full.answer);
  EXPECT_TRUE(full.ended);
  EXPECT_TRUE(full.listShown);
  EXPECT_EQ(full.rows, 2);
  EXPECT_EQ(full.columns, 4);
  EXPECT_EQ(full.keptOpen, std::vector<bool>({true, true}));
  EXPECT_EQ(full.balloons, std::vector<bool>({true, true}));
  EXPECT_EQ(ReadSettingInt(L"WebServer", L"Port", 0), 10);
  EXPECT_EQ(gOpened, dir.Path());

  // Without entries only the folder, the question and the port remain, in a
  // lower dialog.
  FreeHtml5Report(&settings);
  ReportRun empty = RunReport(settings, {}, "65535");
  EXPECT_TRUE(empty.answer);
  EXPECT_FALSE(empty.listShown);
  EXPECT_LT(empty.clientHeight * 2, full.clientHeight);
  EXPECT_EQ(ReadSettingInt(L"WebServer", L"Port", 0), 65535);
  SetLinkOpener(previous);
}

}  // namespace
