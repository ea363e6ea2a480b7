// The composition view bar in the program: its toggles' and zoom buttons'
// pictures, the compositions panel's button pictures and the canvas's own
// cursors, loaded from the program's resources; in the real main window, a
// duration or frame rate typed into the bar reaches the timeline's ruler as
// soon as the bar reports the change, without the composition being shown
// again, and a wheel turn the window gets zooms the canvas only when the
// pointer is over the canvas.
#include <windows.h>

#include <gtest/gtest.h>

#include "AppArguments.h"
#include "KMouseInput.h"
#include "KTestSupport.h"
#include "MainFrame.h"
#include "canvas/ANCanvas.h"
#include "canvas/ANCompositionView.h"
#include "gen/LSettings.h"
#include "mainwindow/ANMainWindow.h"
#include "model/ANObject.h"
#include "model/ANProject.h"
#include "model/ANClipboard.h"
#include "model/ANMediaCache.h"
#include "model/ANTransform.h"
#include "panels/ANCompositionTabBar.h"
#include "product/SVarTest.h"
#include "timeline/ANTimecode.h"
#include "timeline/ANTimelinePanel.h"
#include "ui/controls/LDialogUnits.h"
#include "ui/window/LDialog.h"

#include <string>
#include <vector>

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

// The width of an icon's colour bitmap (0 for none); *hotX, *hotY its hot
// spot.
int IconWidth(HICON icon, int* hotX = nullptr, int* hotY = nullptr) {
  ICONINFO parts = {};
  if (!icon || !GetIconInfo(icon, &parts)) return 0;
  BITMAP b = {};
  const int width = parts.hbmColor && GetObjectW(parts.hbmColor, sizeof b, &b) ? b.bmWidth : 0;
  if (hotX) *hotX = int(parts.xHotspot);
  if (hotY) *hotY = int(parts.yHotspot);
  if (parts.hbmColor) DeleteObject(parts.hbmColor);
  if (parts.hbmMask) DeleteObject(parts.hbmMask);
  return width;
}

HICON ImageOf(HWND bar, UINT id) {
  return reinterpret_cast<HICON>(SendMessageW(GetDlgItem(bar, int(id)), BM_GETIMAGE, IMAGE_ICON, 0));
}

}  // namespace

// Each toggle shows its picture for its state (16 pixels at 96 dpi; the
// onion skin's 1.3 lines), the zoom-preset variant its zoom buttons'; the
// canvas's pan, move, path and rotate cursors are the program's own, with
// their hot spots.
TEST(MainWindowViewBar, TogglePicturesAndCanvasCursors) {
  ktest::PrivateUserHive hive(L"KTestViewBarPictures");
  ASSERT_TRUE(hive.IsActive());
  LFeatureSwitchOverride presets(L"I5bb", true);
  ANProject project;
  ANComposition* c = new ANComposition(L"Scene", 2000, 16, 9, 30);
  project.AppendItem(c);
  project.SetActiveComposition(c);
  LDialog host;
  ASSERT_TRUE(LDialog::CreateModeless(&host, nullptr));
  ANCompositionViewBar bar(&project);
  ASSERT_TRUE(bar.CreateIn(&host));
  MoveWindow(bar.Window(), 0, 0, 1400, 40, TRUE);
  RECT line = {0, 0, 0, 8};
  MapDialogRect(bar.Window(), &line);
  const int onion = int(1.3 * line.bottom);
  HDC screen = GetDC(nullptr);
  const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
  ReleaseDC(nullptr, screen);
  const int icon = MulDiv(16, dpi, 96);
  const struct {
    UINT id;
    int width;
  } shown[] = {{kViewBarGrid, icon},    {kViewBarSnapping, icon}, {kViewBarOnionSkin, onion},
               {kViewBarZoomOut, onion}, {kViewBarZoomIn, onion}};
  HICON before[3] = {};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(IconWidth(ImageOf(bar.Window(), shown[i].id)), shown[i].width) << shown[i].id;
    if (i < 3) before[i] = ImageOf(bar.Window(), shown[i].id);
  }
  // Turned on, each toggle shows another picture.
  for (int i = 0; i < 3; ++i) {
    SendMessageW(GetDlgItem(bar.Window(), int(shown[i].id)), BM_SETCHECK, BST_CHECKED, 0);
    bar.OnCommand(shown[i].id, BN_CLICKED);
    const HICON after = ImageOf(bar.Window(), shown[i].id);
    EXPECT_EQ(IconWidth(after), shown[i].width) << shown[i].id;
    EXPECT_NE(after, before[i]) << shown[i].id;
  }
  DestroyWindow(host.Window());

  const struct {
    int cursor, hotX, hotY;
    const wchar_t* standIn;
  } cursors[] = {{kCanvasCursorPan, 16, 16, IDC_SIZEALL},
                 {kCanvasCursorMove, 16, 16, IDC_SIZEALL},
                 {kCanvasCursorPath, 2, 2, IDC_CROSS},
                 {kCanvasCursorRotate, 16, 16, IDC_HAND}};
  for (const auto& row : cursors) {
    const HCURSOR cursor = LoadCanvasCursor(row.cursor);
    EXPECT_NE(cursor, LoadCursorW(nullptr, row.standIn)) << row.cursor;
    int x = -1, y = -1;
    EXPECT_GT(IconWidth(cursor, &x, &y), 0) << row.cursor;
    EXPECT_EQ(x, row.hotX) << row.cursor;
    EXPECT_EQ(y, row.hotY) << row.cursor;
  }
}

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

namespace {

constexpr UINT kFitContentTestStart = WM_APP + 0x3F2;

// The composition's aspect terms and its content's bounds, as seen at one
// moment of the test.
struct FitSeen {
  int aspect[2] = {0, 0};
  LRectD bounds = {};
};

FitSeen SeeFit(ANProject* project) {
  FitSeen seen;
  ANComposition* c = project->active;
  if (!c) return seen;
  seen.aspect[0] = c->aspectNumerator;
  seen.aspect[1] = c->aspectDenominator;
  seen.bounds = c->GetObjectsBoundsAt(c->currentTime);
  return seen;
}

// Once shown, it makes a 16:9 composition holding a 0.8 x 0.2 rectangle and
// then, one step per tick of a thread timer (which the menu's own loop runs
// too): a real click on the aspect button, Up and Enter in its menu (the
// last entry, "Fit content"), and Ctrl+Z; then it closes.
class FitContentWindow : public ANMainWindow {
 public:
  static FitContentWindow*& Active() {
    static FitContentWindow* active = nullptr;
    return active;
  }
  void OnShown() override { PostMessageW(Window(), kFitContentTestStart, 0, 0); }

  INT_PTR DialogProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message == kFitContentTestStart) {
      Start();
      return TRUE;
    }
    return ANMainWindow::DialogProc(message, wParam, lParam);
  }

  void OnNotify(UINT code, WPARAM wParam, LPARAM lParam) override {
    if (code == 5001 && wParam) steps.push_back(reinterpret_cast<const wchar_t*>(wParam));
    ANMainWindow::OnNotify(code, wParam, lParam);
  }

  void Tick() {
    if (step >= 6) return;
    if (++ticks > 1200) {
      // A minute at most: whatever is open closes and the test fails.
      if (HWND menu = FindWindowW(L"#32768", nullptr)) PostMessageW(menu, WM_KEYDOWN, VK_ESCAPE, 0);
      Finish();
      return;
    }
    HWND aspect = GetDlgItem(CompositionView()->ViewBar().Window(), int(kViewBarAspect));
    switch (step) {
      case 0: {
        // The pointer on the aspect button, then a click.
        const POINT at = ktest::WindowCentre(aspect);
        POINT p = {};
        GetCursorPos(&p);
        if (p.x != at.x || p.y != at.y) {
          ktest::MouseTo(at.x, at.y);
          return;
        }
        ktest::MouseButton(true);
        ktest::MouseButton(false);
        step = 1;
        return;
      }
      case 1:
      case 2: {
        // The menu is up: Up moves the highlight (from none, or from an
        // entry under the pointer) one entry a tick until it is on the last
        // entry, which must be "Fit content" when Enter chooses it.
        HWND menu = FindWindowW(L"#32768", nullptr);
        if (!menu || !IsWindowVisible(menu)) return;
        HMENU items = reinterpret_cast<HMENU>(SendMessageW(menu, 0x01E1 /* MN_GETHMENU */, 0, 0));
        const int count = items ? GetMenuItemCount(items) : 0;
        int lit = -1;
        for (int i = 0; i < count; ++i)
          if (GetMenuState(items, UINT(i), MF_BYPOSITION) & MF_HILITE) lit = i;
        if (count > 0 && lit == count - 1) {
          wchar_t text[64] = L"";
          GetMenuStringW(items, UINT(count - 1), text, 64, MF_BYPOSITION);
          chosen = text;
          ktest::PressKey(VK_RETURN);
          step = 3;
        } else if (step == 1 || lit != pressedAt_) {
          ktest::PressKey(VK_UP);
          pressedAt_ = lit;
          step = 2;
        }
        return;
      }
      case 3:
        if (FindWindowW(L"#32768", nullptr) && IsWindowVisible(FindWindowW(L"#32768", nullptr))) return;
        if (SeeFit(Project()).aspect[0] == before.aspect[0] && SeeFit(Project()).aspect[1] == before.aspect[1]) return;
        fitted = SeeFit(Project());
        stepsAfterFit = steps;
        SetForegroundWindow(Window());
        SetFocus(Window());
        step = 4;
        return;
      case 4: {
        // Ctrl+Z as typed.
        INPUT keys[4] = {};
        for (INPUT& k : keys) k.type = INPUT_KEYBOARD;
        keys[0].ki.wVk = keys[3].ki.wVk = VK_CONTROL;
        keys[1].ki.wVk = keys[2].ki.wVk = 'Z';
        keys[2].ki.dwFlags = keys[3].ki.dwFlags = KEYEVENTF_KEYUP;
        SendInput(4, keys, sizeof(INPUT));
        step = 5;
        return;
      }
      case 5: {
        const FitSeen now = SeeFit(Project());
        if (now.aspect[0] != before.aspect[0] || now.aspect[1] != before.aspect[1]) return;
        undone = now;
        Finish();
        return;
      }
      default: return;
    }
  }

  int step = 0;
  int ticks = 0;
  std::wstring chosen;
  std::vector<std::wstring> steps, stepsAfterFit;
  FitSeen before, fitted, undone;

 private:
  void Start() {
    ANComposition* c = new ANComposition(L"Scene", 2000, 16, 9, 30);
    Project()->AppendItem(c);
    auto* box = new ANObjectRectangle(L"Box", ANPoint{0.1, 0.05});
    box->SetSize(0.8, 0.2);
    box->GetTransform()->GetAnchor()->track.value = ANPoint{0.4, 0.1};
    c->AppendObject(box);
    Project()->SetActiveComposition(c);
    RefreshAll();
    before = SeeFit(Project());
    steps.clear();
    Active() = this;
    timer_ = SetTimer(nullptr, 0, 50, [](HWND, UINT, UINT_PTR, DWORD) {
      if (FitContentWindow::Active()) FitContentWindow::Active()->Tick();
    });
  }
  void Finish() {
    step = 6;
    KillTimer(nullptr, timer_);
    Active() = nullptr;
    SetModified(false);
    PostMessageW(Window(), WM_CLOSE, 0, 0);
  }
  UINT_PTR timer_ = 0;
  int pressedAt_ = -2;  // the menu's highlight when the last key went out
};

}  // namespace

// "Fit content" chosen in the aspect menu with real input: the composition
// takes the content's 4:1 and the content fills the frame from its top-left
// corner, announced as one undo step; Ctrl+Z brings back 16:9 and the
// content where it was.
TEST(MainWindowViewBar, FitContentFromTheAspectMenuAndUndo) {
  ktest::PrivateUserHive hive(L"KTestViewBarFitContent");
  ASSERT_TRUE(hive.IsActive());
  static const wchar_t* const argv[] = {L"kestrova.exe"};
  SetArguments(argv, 1);
  WriteSettingBool(L"Settings", L"EnableWelcomeDialog", false);
  FitContentWindow window;
  ASSERT_TRUE(RunMainWindow(&window));
  EXPECT_EQ(window.chosen, L"Fit content");
  ASSERT_GE(window.step, 5) << "stopped at step " << window.step;
  EXPECT_EQ(window.before.aspect[0], 16);
  EXPECT_EQ(window.before.aspect[1], 9);
  EXPECT_EQ(window.fitted.aspect[0], 4);
  EXPECT_EQ(window.fitted.aspect[1], 1);
  // The frame is 4 wide and 1 high, centred: the content from (-2, -0.5)
  // to (2, 0.5).
  EXPECT_NEAR(window.fitted.bounds.left, -2, 1e-9);
  EXPECT_NEAR(window.fitted.bounds.top, -0.5, 1e-9);
  EXPECT_NEAR(window.fitted.bounds.right, 2, 1e-9);
  EXPECT_NEAR(window.fitted.bounds.bottom, 0.5, 1e-9);
  EXPECT_EQ(window.stepsAfterFit, std::vector<std::wstring>{L"Fit composition aspect ratio"});
  ASSERT_EQ(window.step, 6) << "Ctrl+Z did not bring the aspect ratio back";
  EXPECT_EQ(window.undone.aspect[0], 16);
  EXPECT_EQ(window.undone.aspect[1], 9);
  EXPECT_NEAR(window.undone.bounds.left, window.before.bounds.left, 1e-9);
  EXPECT_NEAR(window.undone.bounds.top, window.before.bounds.top, 1e-9);
  EXPECT_NEAR(window.undone.bounds.right, window.before.bounds.right, 1e-9);
  EXPECT_NEAR(window.undone.bounds.bottom, window.before.bounds.bottom, 1e-9);
}

namespace {

constexpr UINT kWheelTestStart = WM_APP + 0x3F2;

// Once shown, it makes a composition and sends itself wheel turns at screen
// points, as the system sends a turn that a child passed up: each row's
// point and whether the canvas zoomed; then the window closes.
class WheelWindow : public ANMainWindow {
 public:
  struct Turn {
    const char* where;
    POINT at;
    double zoomBefore, zoomAfter;
  };
  void OnShown() override { PostMessageW(Window(), kWheelTestStart, 0, 0); }

  INT_PTR DialogProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message == kWheelTestStart) {
      Start();
      return TRUE;
    }
    return ANMainWindow::DialogProc(message, wParam, lParam);
  }

  std::vector<Turn> turns;
  RECT canvas = {};
  POINT origin = {};

 private:
  void Start() {
    ANComposition* c = new ANComposition(L"Scene", 2000, 16, 9, 30);
    Project()->AppendItem(c);
    Project()->SetActiveComposition(c);
    RefreshAll();
    const HWND view = CompositionView()->Canvas().Window();
    if (view && GetWindowRect(view, &canvas) && ClientToScreen(Window(), &origin)) {
      // The canvas's last pixel read as a point of the window's client
      // area lies outside the canvas on the screen (below and right of it,
      // by the client area's offset): a turn there must not zoom.
      const POINT mistaken = {canvas.right - 1 + origin.x, canvas.bottom - 1 + origin.y};
      const POINT centre = {(canvas.left + canvas.right) / 2, (canvas.top + canvas.bottom) / 2};
      for (const Turn& t : {Turn{"below and right of the canvas", mistaken, 0, 0},
                            Turn{"over the canvas", centre, 0, 0}}) {
        Turn seen = t;
        seen.zoomBefore = c->viewZoom;
        SendMessageW(Window(), WM_MOUSEWHEEL, MAKEWPARAM(0, WHEEL_DELTA), MAKELPARAM(t.at.x, t.at.y));
        seen.zoomAfter = c->viewZoom;
        turns.push_back(seen);
      }
    }
    SetModified(false);
    PostMessageW(Window(), WM_CLOSE, 0, 0);
  }
};

}  // namespace

// A wheel turn the main window gets (one a child passed up to it) carries
// the pointer in screen coordinates: the canvas zooms when the pointer is
// over it, and not when the point only falls inside the canvas read as a
// point of the window's client area.
TEST(MainWindowWheel, ZoomsTheCanvasOnlyWithThePointerOverIt) {
  ktest::PrivateUserHive hive(L"KTestMainWindowWheel");
  ASSERT_TRUE(hive.IsActive());
  static const wchar_t* const argv[] = {L"kestrova.exe"};
  SetArguments(argv, 1);
  WriteSettingBool(L"Settings", L"EnableWelcomeDialog", false);
  WheelWindow window;
  ASSERT_TRUE(RunMainWindow(&window));
  ASSERT_EQ(window.turns.size(), 2u) << "no canvas";
  ASSERT_TRUE(window.origin.x > 0 || window.origin.y > 0) << "the client area starts at the screen's origin";
  const bool zooms[] = {false, true};
  for (size_t i = 0; i < window.turns.size(); ++i) {
    const WheelWindow::Turn& t = window.turns[i];
    EXPECT_EQ(t.zoomAfter != t.zoomBefore, zooms[i])
        << t.where << " at " << t.at.x << " " << t.at.y << ", zoom " << t.zoomBefore << " -> " << t.zoomAfter;
  }
}

// The compositions panel's settings, new, copy and delete buttons show
// their pictures, 1.3 lines square.
TEST(CompositionsPanelPictures, EachButtonShowsItsPicture) {
  ANProject project;
  ANComposition* c = new ANComposition(L"Scene", 2000, 16, 9, 30);
  project.AppendItem(c);
  project.SetActiveComposition(c);
  ANClipboard clipboard;
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  ANMediaCache cache(temp, 10);
  LDialog host;
  ASSERT_TRUE(LDialog::CreateModeless(&host, nullptr));
  {
    ANCompositionTabBar bar(&project, &clipboard, &cache);
    ASSERT_TRUE(bar.Create(&host));
    const int size = LinesToPixelsY(bar.Window(), 1.3f);
    for (UINT id : {kTabBarSettings, kTabBarNew, kTabBarCopy, kTabBarDelete})
      EXPECT_EQ(IconWidth(ImageOf(bar.Window(), id)), size) << "button " << id;
    DestroyWindow(bar.Window());
  }
  DestroyWindow(host.Window());
}
