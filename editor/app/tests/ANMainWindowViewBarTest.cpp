// The composition view bar in the real main window: a duration or frame
// rate typed into the bar reaches the timeline's ruler as soon as the bar
// reports the change, without the composition being shown again.
#include <windows.h>

#include <gtest/gtest.h>

#include "AppArguments.h"
#include "KTestSupport.h"
#include "MainFrame.h"
#include "canvas/ANCompositionView.h"
#include "gen/LSettings.h"
#include "mainwindow/ANMainWindow.h"
#include "model/ANProject.h"
#include "product/SVarTest.h"
#include "timeline/ANTimecode.h"
#include "timeline/ANTimelinePanel.h"

namespace {

constexpr UINT kViewBarTestStart = WM_APP + 0x3F1;

// What the ruler held when the bar's change had been handled.
struct RulerSeen {
  int32_t duration = -1;
  int32_t length = -1;
  double rate = -1;
  int32_t compositionDuration = -1;
  double compositionRate = -1;
};

// Once shown, it makes a composition, types a duration into the view bar
// and, when the bar has reported it (code 5006), a frame rate; the ruler is
// read after each report, then the window closes.
class ViewBarEditWindow : public ANMainWindow {
 public:
  void OnShown() override { PostMessageW(Window(), kViewBarTestStart, 0, 0); }

  INT_PTR DialogProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message == kViewBarTestStart) {
      Start();
      return TRUE;
    }
    return ANMainWindow::DialogProc(message, wParam, lParam);
  }

  void OnNotify(UINT code, WPARAM wParam, LPARAM lParam) override {
    ANMainWindow::OnNotify(code, wParam, lParam);
    if (code != 5006 || (step != 1 && step != 2)) return;
    ANTimelinePanel* panel = Timeline().Panel();
    ANComposition* c = Project()->active;
    if (!panel || !c) return;
    RulerSeen& seen = step == 1 ? afterDuration : afterRate;
    seen.duration = panel->Ruler().CompositionDuration();
    seen.length = panel->Ruler().Length();
    seen.rate = panel->Ruler().FrameRate();
    seen.compositionDuration = c->duration;
    seen.compositionRate = c->format.frameRate;
    if (step == 1) {
      step = 2;
      Type(kViewBarRateEdit, L"24", kViewBarRateEdited);
    } else {
      step = 3;
      SetModified(false);
      PostMessageW(Window(), WM_CLOSE, 0, 0);
    }
  }

  int step = 0;
  int32_t lengthBefore = -1;
  RulerSeen afterDuration, afterRate;

 private:
  void Start() {
    ANTimelinePanel* panel = Timeline().Panel();
    if (!panel || !CompositionView()->ViewBar().HasEditableFields()) {
      PostMessageW(Window(), WM_CLOSE, 0, 0);
      return;
    }
    ANComposition* c = new ANComposition(L"Scene", 2000, 16, 9, 30);
    Project()->AppendItem(c);
    Project()->SetActiveComposition(c);
    RefreshAll();
    lengthBefore = panel->Ruler().Length();
    wchar_t text[260];
    FormatTimecode(text, 5000, 30);
    step = 1;
    Type(kViewBarDuration, text, kViewBarDurationEdited);
  }

  // The text in the bar's field, then Enter as the field reports it.
  void Type(UINT field, const wchar_t* text, UINT command) {
    HWND bar = CompositionView()->ViewBar().Window();
    SetWindowTextW(GetDlgItem(bar, int(field)), text);
    SendMessageW(bar, WM_COMMAND, MAKEWPARAM(command, 0), 0);
  }
};

}  // namespace

TEST(MainWindowViewBar, RulerFollowsDurationAndFrameRateAtOnce) {
  ktest::PrivateUserHive hive(L"KTestViewBarRuler");
  ASSERT_TRUE(hive.IsActive());
  static const wchar_t* const argv[] = {L"kestrova.exe"};
  SetArguments(argv, 1);
  WriteSettingBool(L"Settings", L"EnableWelcomeDialog", false);
  LFeatureSwitchOverride editable(L"KESTROVACursordurationframeratelocon", true);
  ViewBarEditWindow window;
  ASSERT_TRUE(RunMainWindow(&window));
  ASSERT_EQ(window.step, 3) << "the bar's changes were not reported";
  EXPECT_EQ(window.afterDuration.compositionDuration, 5000);
  EXPECT_EQ(window.afterDuration.duration, 5000);
  EXPECT_GT(window.afterDuration.length, window.lengthBefore);
  EXPECT_DOUBLE_EQ(window.afterRate.compositionRate, 24);
  EXPECT_DOUBLE_EQ(window.afterRate.rate, 24);
  EXPECT_EQ(window.afterRate.duration, 5000);
}
