// The dialogs around the HTML5 export, the report dialog and the parameters
// sheet, met as a user meets them (a real window, keys and clicks through the
// system's input queue).
#include "export/Html5ExportDialogs.h"
#include "KMouseInput.h"

#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "KInputSettler.h"
#include "KTestSupport.h"
#include "export/Html5Export.h"
#include "gen/LSettings.h"
#include "ui/controls/LButtonImages.h"
#include "ui/theme/LThemedCheck.h"
#include "ui/window/LPropertySheet.h"

namespace {

// ---- the report dialog, driven from a second thread ----

std::wstring gSheetOpened;
void RecordSheetOpen(const wchar_t* target) { gSheetOpened = target; }

// The driver waits for what it expects instead of a fixed time: for a
// window or a state up to a minute, and for each press until the dialog's
// thread has handled it (the settler ktest::RunDriven makes).
using ktest::WaitUntil;

void ClickSheetControl(HWND control) {
  RECT r = {};
  if (!GetWindowRect(control, &r)) return;  // a window that is gone takes no click
  ktest::SettleInput([&] { ktest::ClickControl(control); });
}

void PressSheetKey(WORD vk) {
  ktest::SettleInput([&] { ktest::PressKey(vk); });
}

// Waits for a shown window of the title, brought to the front; null when
// none came.
HWND WaitForSheetWindow(const wchar_t* title) {
  HWND window = nullptr;
  WaitUntil([&] { return (window = FindWindowW(nullptr, title)) != nullptr && IsWindowVisible(window); });
  if (!window || !IsWindowVisible(window)) return nullptr;
  SetForegroundWindow(window);
  WaitUntil([&] { return GetForegroundWindow() == window; });
  return window;
}

bool SheetBalloonShown(HWND dialog);

// Clicks into the port, replaces its text by typing, presses Enter; the
// dialog has either closed or shown its balloon when it returns.
void TypePort(HWND dialog, const char* digits) {
  HWND edit = GetDlgItem(dialog, 106);
  ClickSheetControl(edit);
  PressSheetKey(VK_END);
  for (int i = 0; i < 8; ++i) PressSheetKey(VK_BACK);
  for (const char* d = digits; *d; ++d) PressSheetKey(static_cast<WORD>(*d));
  PressSheetKey(VK_RETURN);
  WaitUntil([&] { return !IsWindow(dialog) || SheetBalloonShown(dialog); });
}

bool SheetBalloonShown(HWND dialog) {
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
  ktest::RunDriven([&] { run.answer = Html5ExportReportDialog(settings, nullptr); }, [&] {
    // The window exists before its controls are laid out and it is shown.
    HWND dialog = WaitForSheetWindow(L"HTML5 Export Report");
    if (!dialog) return;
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
      run.balloons.push_back(SheetBalloonShown(dialog));
    }
    ClickSheetControl(GetDlgItem(dialog, 103));
    TypePort(dialog, accepted);
    run.ended = WaitUntil([&] { return !IsWindow(dialog); });
    if (!run.ended) PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
  });
  return run;
}

TEST(Html5ExportDialogs, ReportListsTheProblemsAndChecksThePort) {
  ktest::PrivateUserHive hive(L"Html5ExportDialogsTest");
  ASSERT_TRUE(hive.IsActive());
  ktest::TempDir dir;
  const LLinkOpener previous = SetLinkOpener(&RecordSheetOpen);

  Html5ExportSettings settings;
  wcscpy(settings.outputFolder, dir.Path().c_str());
  AddHtml5Report(&settings.report, L"Intro", 1002, L"Modified", L"Rendered as a video");
  AddHtml5Report(&settings.report, L"Logo", 1003, L"Skipped", nullptr);
  gSheetOpened.clear();
  ReportRun full = RunReport(settings, {"9", "65536"}, "10");
  EXPECT_TRUE(full.answer);
  EXPECT_TRUE(full.ended);
  EXPECT_TRUE(full.listShown);
  EXPECT_EQ(full.rows, 2);
  EXPECT_EQ(full.columns, 4);
  EXPECT_EQ(full.keptOpen, std::vector<bool>({true, true}));
  EXPECT_EQ(full.balloons, std::vector<bool>({true, true}));
  EXPECT_EQ(ReadSettingInt(L"WebServer", L"Port", 0), 10);
  EXPECT_EQ(gSheetOpened, dir.Path());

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

// The page of the sheet that holds the control.
HWND PageWith(HWND sheet, int id) {
  struct Search {
    int id;
    HWND page = nullptr;
  } search{id};
  EnumChildWindows(
      sheet,
      [](HWND child, LPARAM param) -> BOOL {
        auto* s = reinterpret_cast<Search*>(param);
        if (GetDlgCtrlID(child) == s->id && !s->page) s->page = GetParent(child);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.page;
}

// A check box is ticked: in the sheet's dark look its themed state (an
// owner-drawn button keeps no check of its own), else its Windows check.
bool Ticked(HWND box) {
  if (const LThemedCheck* state = ThemedCheckOf(box)) return state->checked;
  return SendMessageW(box, BM_GETCHECK, 0, 0) == BST_CHECKED;
}

std::wstring SheetWindowText(HWND window) {
  wchar_t text[260] = {};
  GetWindowTextW(window, text, 260);
  return text;
}

// Runs the parameters sheet for a 2:1 composition with the driver's steps
// on a second thread (given the sheet and its Basic page); false when the
// sheet did not appear. The steps answer whether they end the sheet: then
// it is waited for; a sheet they leave open is cancelled.
bool RunSheet(const std::function<bool(HWND, HWND)>& steps, bool* confirmed, bool* ended) {
  bool shown = false;
  *ended = false;
  ktest::RunDriven([&] { *confirmed = ShowHtml5ExportDialog(nullptr, 2.0); },
                   [&] {
                     HWND sheet = WaitForSheetWindow(L"HTML5 Export Parameters");
                     if (!sheet) return;
                     HWND basic = nullptr;
                     WaitUntil([&] { return (basic = PageWith(sheet, 106)) != nullptr && IsWindowVisible(basic); });
                     shown = basic != nullptr;
                     if (basic && steps(sheet, basic)) *ended = WaitUntil([&] { return !IsWindow(sheet); });
                     if (IsWindow(sheet)) PostMessageW(sheet, PSM_PRESSBUTTON, PSBTN_CANCEL, 0);
                   });
  return shown;
}

TEST(Html5ExportDialogs, ParametersSheetChecksTheFolderAndStoresTheChoices) {
  ktest::PrivateUserHive hive(L"Html5ExportDialogsTest");
  ASSERT_TRUE(hive.IsActive());
  ktest::TempDir dir;
  ASSERT_TRUE(WriteSetting(L"HTML5Export", L"OutputFolder", dir.Path().c_str()));
  ASSERT_TRUE(WriteSettingInt(L"HTML5Export", L"CanvasWidth", 1000));
  ASSERT_TRUE(WriteSettingInt(L"HTML5Export", L"CanvasHeight", 500));

  // A folder that does not exist: the balloon, and the sheet stays.
  std::wstring okText, sizeText, folderText;
  int sizeCount = 0;
  bool keptOpen = false, balloon = false, confirmed = true, ended = false;
  ASSERT_TRUE(RunSheet(
      [&](HWND sheet, HWND basic) {
        okText = SheetWindowText(GetDlgItem(sheet, IDOK));
        HWND sizes = GetDlgItem(basic, 106);
        sizeCount = static_cast<int>(SendMessageW(sizes, CB_GETCOUNT, 0, 0));
        sizeText = SheetWindowText(sizes);
        folderText = SheetWindowText(GetDlgItem(basic, 102));
        const std::wstring missing = dir.Path() + L"\\missing\\deeper";
        SendMessageW(GetDlgItem(basic, 102), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(missing.c_str()));
        ClickSheetControl(GetDlgItem(basic, 112));
        PressSheetKey(VK_RETURN);
        WaitUntil([&] { return !IsWindow(sheet) || SheetBalloonShown(sheet); });
        keptOpen = IsWindow(sheet) && IsWindowVisible(sheet);
        balloon = SheetBalloonShown(sheet);
        return false;
      },
      &confirmed, &ended));
  EXPECT_EQ(okText, L"Save HTML5");
  EXPECT_EQ(sizeCount, 6);
  EXPECT_EQ(sizeText, L"1000 x 500 - Custom");
  EXPECT_EQ(folderText, dir.Path());
  EXPECT_TRUE(keptOpen);
  EXPECT_TRUE(balloon);
  EXPECT_FALSE(confirmed);
  EXPECT_EQ(ReadSettingInt(L"HTML5Export", L"CanvasWidth", 0), 1000);

  // The Normal entry, three loops, and on the Advanced page the video box.
  ASSERT_TRUE(RunSheet(
      [&](HWND sheet, HWND basic) {
        ClickSheetControl(GetDlgItem(basic, 106));
        PressSheetKey(VK_HOME);
        PressSheetKey(VK_DOWN);
        PressSheetKey(VK_DOWN);
        PressSheetKey(VK_RETURN);
        ClickSheetControl(GetDlgItem(basic, 112));
        PressSheetKey(VK_END);
        for (int i = 0; i < 8; ++i) PressSheetKey(VK_BACK);
        PressSheetKey('3');
        // The page is switched when the message returns; what the switch
        // posted has been handled after the drain.
        SendMessageW(sheet, PSM_SETCURSEL, 1, 0);
        if (ktest::InputSettler* settler = ktest::InputSettler::Active()) settler->Drain();
        HWND advanced = nullptr;
        WaitUntil([&] { return (advanced = PageWith(sheet, 118)) != nullptr; });
        if (advanced) {
          // The page is made before it is shown; a click before that lands
          // on the page it replaces.
          HWND box = GetDlgItem(advanced, 118);
          WaitUntil([&] { return IsWindowVisible(advanced) && IsWindowVisible(box) && !IsWindowVisible(basic); });
          ClickSheetControl(box);
          EXPECT_TRUE(WaitUntil([&] { return Ticked(box); })) << "the video box was not ticked";
        }
        ClickSheetControl(GetDlgItem(sheet, IDOK));
        return true;
      },
      &confirmed, &ended));
  EXPECT_TRUE(ended);
  EXPECT_TRUE(confirmed);
  EXPECT_EQ(ReadSettingInt(L"HTML5Export", L"CanvasWidth", 0), 1024);
  EXPECT_EQ(ReadSettingInt(L"HTML5Export", L"CanvasHeight", 0), 512);
  EXPECT_EQ(ReadSettingInt(L"HTML5Export", L"LoopCount", 0), 3);
  EXPECT_TRUE(ReadSettingBool(L"HTML5Export", L"SaveVideo", false));
  EXPECT_TRUE(ReadSettingBool(L"HTML5Export", L"UsePressToPlay", false));
}

}  // namespace
