// The composition view bar: what its fields make of typed text, the aspect
// ratio and "Fit content", and, as a window under real input (SendInput),
// the editable time, duration and frame-rate fields and the transport bar
// it hosts.
#include <gtest/gtest.h>

#include <commctrl.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "KMouseInput.h"
#include "KTestSupport.h"
#include "model/ANCompositionServices.h"
#include "model/ANObject.h"
#include "model/ANProject.h"
#include "model/ANTransform.h"
#include "panels/ANCompositionViewBar.h"
#include "panels/ANCustomAspectRatioDialog.h"
#include "product/LProductServices.h"
#include "product/SVarTest.h"
#include "timeline/ANTimecode.h"
#include "timeline/ANTransportBar.h"
#include "ui/controls/LTooltips.h"
#include "ui/draw/LCustomWindow.h"
#include "ui/window/LDialog.h"

namespace {

TEST(ANCompositionViewBarTest, FrameRateEditsTable) {
  struct Case {
    double typed, current;
    ANViewBarRateEdit verdict;
    const wchar_t* message;
  } cases[] = {
      {75, 25, kViewBarRateTooHigh, L"The maximum frame rate is 60"},
      {60.01, 25, kViewBarRateTooHigh, L"The maximum frame rate is 60"},
      {60, 25, kViewBarRateSet, L""},
      {1, 25, kViewBarRateSet, L""},
      {0.99, 25, kViewBarRateTooLow, L"The minimum frame rate is 1"},
      {0, 25, kViewBarRateTooLow, L"The minimum frame rate is 1"},
      {std::nan(""), 25, kViewBarRateTooLow, L"The minimum frame rate is 1"},
      {25, 25, kViewBarRateSame, L""},
      {29.97, 30, kViewBarRateSet, L""},
  };
  for (const Case& c : cases) {
    const ANViewBarRateEdit verdict = JudgeViewBarFrameRate(c.typed, c.current);
    EXPECT_EQ(verdict, c.verdict) << c.typed << " at " << c.current;
    EXPECT_STREQ(ViewBarFrameRateMessage(verdict), c.message) << c.typed;
  }
}

// The time and duration fields read the time-code text at the composition's
// frame rate; what they refuse keeps the composition as it was.
TEST(ANCompositionViewBarTest, TimeFieldTextTable) {
  struct Case {
    const wchar_t* text;
    double rate;
    int result;
    int32_t ms;
  } cases[] = {
      {L"00:00:03.00", 25, kTimecodeParsed, 3000},
      {L"00:00:01.13", 25, kTimecodeParsed, 1520},
      {L" 2 ", 25, kTimecodeParsed, 2000},
      {L"1:05", 30, kTimecodeParsed, 65000},
      {L"00:00:09.00", 25, kTimecodeParsed, 9000},
      {L"", 25, kTimecodeInvalidFormat, -1},
      {L":5", 25, kTimecodeInvalidFormat, -1},
      {L".", 25, kTimecodeInvalidFormat, -1},
      {L"1:x", 25, kTimecodeInvalidCharacters, -1},
      {L"-1", 25, kTimecodeInvalidCharacters, -1},
      {L"abc", 25, kTimecodeInvalidCharacters, -1},
  };
  for (const Case& c : cases) {
    int32_t ms = -1;
    EXPECT_EQ(ParseTimecode(c.text, &ms, c.rate), c.result) << c.text;
    EXPECT_EQ(ms, c.ms) << c.text;
  }
}

// "Fit content" asks FFmpeg's rational approximation (av_d2q) of the
// build's components folder.
TEST(ANCompositionViewBarTest, NearestRatioTable) {
  InstallProductServices();
  struct Case {
    double x;
    int num, den;
  } cases[] = {
      {16.0 / 9, 16, 9},   {1.0, 1, 1},       {0.5, 1, 2},         {2.0, 2, 1},
      {3.14159265358979323846, 355, 113},    {12345.6, 10000, 1}, {1e-4, 1, 10000},  {0.4 / 0.2, 2, 1},
      {1.0 / 3, 1, 3},     {1.77777777777778, 16, 9}, {1.4142135623730951, 8119, 5741}, {640.0 / 361, 640, 361},
  };
  for (const Case& c : cases) {
    int num = 0, den = 0;
    ASSERT_TRUE(NearestViewBarRatio(c.x, 10000, &num, &den)) << c.x;
    EXPECT_EQ(num, c.num) << c.x;
    EXPECT_EQ(den, c.den) << c.x;
  }
  int num = 7, den = 7;
  // Below 1 / 20,000 the nearest fraction within the bound is 0.
  for (double bad : {0.0, -1.0, std::nan(""), HUGE_VAL, 1e-7})
    EXPECT_FALSE(NearestViewBarRatio(bad, 10000, &num, &den));
  EXPECT_EQ(num, 7);
}

TEST(ANCompositionViewBarTest, AspectTermTextTable) {
  struct Case {
    const wchar_t* text;
    int value;
  } cases[] = {{L"16", 16}, {L" 9 ", 9}, {L"0", 0}, {L"", 0}, {L"1a", 0}, {L"-4", 0},
               {L"99999999999", 2147483647}, {L"2147483647", 2147483647}};
  for (const Case& c : cases) EXPECT_EQ(ParseAspectTerm(c.text), c.value) << c.text;
  EXPECT_TRUE(IsViewBarAspectPreset(32, 18));
  EXPECT_TRUE(IsViewBarAspectPreset(8, 10));
  EXPECT_FALSE(IsViewBarAspectPreset(8, 5));
  EXPECT_FALSE(IsViewBarAspectPreset(0, 0));
}

// The zoom presets: the preset a zoom shows (33 % by rounding, other zooms
// none) and the button's names, three spaces after each.
TEST(ANCompositionViewBarTest, ZoomPresetTable) {
  const struct {
    double zoom;
    int preset;
  } rows[] = {{0.015, 0}, {0.031, 1}, {0.0625, 2}, {0.125, 3}, {0.25, 4}, {0.333, 5}, {0.3349, 5},
              {0.5, 6},   {1, 7},     {2, 8},      {32, 12},   {64, 13},  {100, 14},  {3.333, -1},
              {0.4, -1},  {0.34, -1}, {1.0001, -1}, {0, -1}};
  for (const auto& row : rows) EXPECT_EQ(ViewBarZoomPresetOf(row.zoom), row.preset) << row.zoom;
  for (int i = 0; i < kViewBarZoomPresetCount; ++i) {
    EXPECT_EQ(ViewBarZoomPresetOf(ViewBarZoomPreset(i)), i) << "every preset shows itself";
    const std::wstring name = ViewBarZoomPresetName(i);
    EXPECT_EQ(name.substr(name.size() - 4), L"%   ") << i;
  }
  EXPECT_STREQ(ViewBarZoomPresetName(5), L"33%   ");
  EXPECT_STREQ(ViewBarZoomPresetName(14), L"10000%   ");
  EXPECT_STREQ(ViewBarZoomPresetName(-1), L"1.5%   ");
  EXPECT_STREQ(ViewBarZoomPresetName(15), L"1.5%   ");
}

// What the bar told its parent, with the composition as it was then.
struct Heard {
  UINT code;
  std::wstring step;
  WPARAM wParam;
  int32_t duration;
  double rate;
  double time;
  int32_t aspect[2];
};

class Recorder : public LNotifySink {
 public:
  void OnNotify(UINT code, WPARAM wParam, LPARAM) override {
    Heard h{code, L"", wParam, 0, 0, 0, {0, 0}};
    if (code == 5001 && wParam) h.step = reinterpret_cast<const wchar_t*>(wParam);
    if (composition) {
      h.duration = composition->duration;
      h.rate = composition->format.frameRate;
      h.time = composition->currentTime;
      h.aspect[0] = composition->aspectNumerator;
      h.aspect[1] = composition->aspectDenominator;
    }
    heard.push_back(h);
  }
  int Count(UINT code) const {
    int n = 0;
    for (const Heard& h : heard) n += h.code == code;
    return n;
  }
  const Heard* First(UINT code) const {
    for (const Heard& h : heard)
      if (h.code == code) return &h;
    return nullptr;
  }
  ANComposition* composition = nullptr;
  std::vector<Heard> heard;
};

// The text of a balloon's tool.
std::wstring BalloonText(HWND balloon) {
  TTTOOLINFOW tool = {};
  tool.cbSize = sizeof(TTTOOLINFOW);
  if (!balloon || !SendMessageW(balloon, TTM_ENUMTOOLSW, 0, reinterpret_cast<LPARAM>(&tool))) return L"";
  wchar_t text[1024] = {};
  tool.lpszText = text;
  SendMessageW(balloon, TTM_GETTEXTW, 1024, reinterpret_cast<LPARAM>(&tool));
  return text;
}

std::wstring TextOf(HWND window) {
  wchar_t text[260] = {};
  GetWindowTextW(window, text, 260);
  return text;
}

void Key(WORD vk, bool up) {
  INPUT input = {};
  input.type = INPUT_KEYBOARD;
  input.ki.wVk = vk;
  input.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
  SendInput(1, &input, sizeof input);
}

// Real keys: the field's text selected (End, Shift+Home), the text typed
// over it, then Enter.
void TypeAndEnter(const wchar_t* text) {
  Key(VK_END, false);
  Key(VK_END, true);
  Key(VK_SHIFT, false);
  Key(VK_HOME, false);
  Key(VK_HOME, true);
  Key(VK_SHIFT, true);
  for (const wchar_t* c = text; *c; ++c) {
    INPUT input[2] = {};
    input[0].type = input[1].type = INPUT_KEYBOARD;
    input[0].ki.wScan = input[1].ki.wScan = WORD(*c);
    input[0].ki.dwFlags = KEYEVENTF_UNICODE;
    input[1].ki.dwFlags = KEYEVENTF_UNICODE | KEYEVENTF_KEYUP;
    SendInput(2, input, sizeof(INPUT));
  }
  ktest::PressKey(VK_RETURN);
}

class ANCompositionViewBarWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    previousTimeout_ = SetBalloonTimeout(600000);
    composition = new ANComposition(L"Scene", 5000, 16, 9, 25);
    project.AppendItem(composition);
    project.SetActiveComposition(composition);
    recorder.composition = composition;
    ASSERT_TRUE(LDialog::CreateModeless(&host, nullptr));
    SetWindowPos(host.Window(), HWND_TOP, 20, 20, 1400, 200, SWP_SHOWWINDOW);
    ASSERT_TRUE(bar.CreateIn(&host));
    ASSERT_TRUE(bar.HasEditableFields());
    for (UINT code : {5001u, 5006u, 5013u, 5065u}) AddCommandHook(&host, code, &recorder);
    RECT client = {};
    GetClientRect(host.Window(), &client);
    MoveWindow(bar.Window(), 0, 100, client.right, 40, TRUE);
    bar.UpdateFields();
    ktest::ShowOnTop(host.Window(), 20, 20);
  }
  void TearDown() override {
    if (host.Window()) DestroyWindow(host.Window());
    ktest::PumpFor(0);
    SetBalloonTimeout(previousTimeout_);
  }
  HWND Field(UINT id) const { return GetDlgItem(bar.Window(), int(id)); }
  // Dispatches messages one by one, looking after each, until done (a
  // minute at most).
  bool PumpUntil(const std::function<bool()>& done) {
    const ULONGLONG end = GetTickCount64() + 60000;
    while (!done()) {
      if (GetTickCount64() >= end) return false;
      MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
      MSG message;
      while (!done() && PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
      }
    }
    return true;
  }
  // A real click near the centre of a control, once the pointer is there;
  // clicks in a row alternate between two points too far apart to make a
  // double click.
  void Click(HWND control) {
    POINT at = ktest::WindowCentre(control);
    at.x += (clicks_++ % 2) ? 8 : -8;
    ktest::MouseTo(at.x, at.y);
    EXPECT_TRUE(PumpUntil([&] {
      POINT p = {};
      GetCursorPos(&p);
      return p.x == at.x && p.y == at.y;
    }));
    ktest::MouseButton(true);
    ktest::MouseButton(false);
  }
  // Clicks into the field and types the text with Enter; answers the
  // balloon's text when one came up (then it is dismissed).
  std::wstring Type(UINT id, const wchar_t* text, const std::function<bool()>& done) {
    Click(Field(id));
    EXPECT_TRUE(PumpUntil([&] { return GetFocus() == Field(id); })) << id;
    std::wstring balloon;
    TypeAndEnter(text);
    EXPECT_TRUE(PumpUntil([&] {
      if (bar.Balloon().tip && balloon.empty()) balloon = BalloonText(bar.Balloon().tip);
      return !balloon.empty() || done();
    })) << text;
    if (!balloon.empty()) {
      bar.Balloon().Hide();
      ktest::PumpFor(0);
    }
    return balloon;
  }

  LFeatureSwitchOverride fields_{L"KESTROVACursordurationframeratelocon", true};
  UINT previousTimeout_ = 0;
  int clicks_ = 0;
  ANProject project;
  ANComposition* composition = nullptr;
  LDialog host;
  ANCompositionViewBar bar{&project};
  Recorder recorder;
};

TEST_F(ANCompositionViewBarWindowTest, TypedTimeMovesTheCursorAndIsPulledBackToTheDuration) {
  EXPECT_EQ(TextOf(Field(kViewBarTime)), L"00:00:00.00");
  EXPECT_TRUE(IsWindowVisible(Field(kViewBarTime)));
  EXPECT_TRUE(IsWindowVisible(Field(kViewBarDuration)));
  EXPECT_TRUE(IsWindowVisible(Field(kViewBarRateEdit)));

  // A time inside the composition: set at once, announced with 5065 half a
  // second later; moving the cursor is no undo step.
  Type(kViewBarTime, L"00:00:03.00", [&] { return recorder.Count(5065) > 0; });
  EXPECT_DOUBLE_EQ(composition->currentTime, 3000);
  ASSERT_EQ(recorder.Count(5065), 1);
  EXPECT_EQ(recorder.First(5065)->wParam, WPARAM(3000));
  EXPECT_EQ(recorder.Count(5001), 0);
  EXPECT_EQ(TextOf(Field(kViewBarTime)), L"00:00:03.00");
  EXPECT_NE(GetFocus(), Field(kViewBarTime)) << "the focus moves on";

  // Past the duration: pulled back to the end.
  recorder.heard.clear();
  Type(kViewBarTime, L"9", [&] { return recorder.Count(5065) > 0; });
  EXPECT_EQ(recorder.First(5065)->wParam, WPARAM(5000));
  EXPECT_DOUBLE_EQ(composition->currentTime, 5000);
  EXPECT_EQ(TextOf(Field(kViewBarTime)), L"00:00:05.00");

  // Bad text: the parser's balloon, the field shows the time again.
  recorder.heard.clear();
  EXPECT_EQ(Type(kViewBarTime, L"1:x", [] { return false; }), L"Invalid character/s found");
  EXPECT_EQ(Type(kViewBarTime, L":5", [] { return false; }), L"Input time format is invalid");
  EXPECT_DOUBLE_EQ(composition->currentTime, 5000);
  EXPECT_EQ(TextOf(Field(kViewBarTime)), L"00:00:05.00");
  EXPECT_TRUE(recorder.heard.empty());

  // The time moved elsewhere (the timeline's cursor): the field follows.
  composition->currentTime = 1520;
  bar.ShowCursorTime();
  EXPECT_EQ(TextOf(Field(kViewBarTime)), L"00:00:01.13");
}

TEST_F(ANCompositionViewBarWindowTest, TypedDurationIsOneUndoStepAnnouncedFirst) {
  EXPECT_EQ(TextOf(Field(kViewBarDuration)), L"00:00:05.00");
  Type(kViewBarDuration, L"00:00:08.00", [&] { return recorder.Count(5006) > 0; });
  EXPECT_EQ(composition->duration, 8000);
  ASSERT_EQ(recorder.Count(5001), 1);
  EXPECT_EQ(recorder.First(5001)->step, L"Change composition duration");
  EXPECT_EQ(recorder.First(5001)->duration, 5000) << "announced before the composition changed";
  EXPECT_EQ(TextOf(Field(kViewBarDuration)), L"00:00:08.00");

  // The same duration again announces nothing; bad text is refused.
  recorder.heard.clear();
  Type(kViewBarDuration, L"8", [&] { return GetFocus() != Field(kViewBarDuration); });
  EXPECT_EQ(Type(kViewBarDuration, L"8 s", [] { return false; }), L"Invalid character/s found");
  EXPECT_EQ(Type(kViewBarDuration, L"0", [] { return false; }), L"Input time format is invalid");
  EXPECT_EQ(composition->duration, 8000);
  EXPECT_EQ(TextOf(Field(kViewBarDuration)), L"00:00:08.00");
  EXPECT_EQ(recorder.Count(5001), 0);

  // Changed elsewhere: the field follows.
  composition->SetDuration(12000);
  bar.UpdateFields();
  EXPECT_EQ(TextOf(Field(kViewBarDuration)), L"00:00:12.00");
}

TEST_F(ANCompositionViewBarWindowTest, TypedFrameRateIsCheckedAndOneUndoStep) {
  EXPECT_EQ(TextOf(Field(kViewBarRateEdit)), L"25.00");
  EXPECT_EQ(Type(kViewBarRateEdit, L"75", [] { return false; }), L"The maximum frame rate is 60");
  EXPECT_EQ(TextOf(Field(kViewBarRateEdit)), L"25.00");
  EXPECT_EQ(Type(kViewBarRateEdit, L"0.5", [] { return false; }), L"The minimum frame rate is 1");
  EXPECT_DOUBLE_EQ(composition->format.frameRate, 25);
  EXPECT_EQ(recorder.Count(5001), 0);

  Type(kViewBarRateEdit, L"30", [&] { return recorder.Count(5006) > 0; });
  EXPECT_DOUBLE_EQ(composition->format.frameRate, 30);
  ASSERT_EQ(recorder.Count(5001), 1);
  EXPECT_EQ(recorder.First(5001)->step, L"Change composition frame rate");
  EXPECT_DOUBLE_EQ(recorder.First(5001)->rate, 25) << "announced before the composition changed";
  EXPECT_EQ(TextOf(Field(kViewBarRateEdit)), L"30.00");

  // Changed elsewhere: the spin follows.
  composition->format.frameRate = 24;
  bar.UpdateFields();
  EXPECT_EQ(TextOf(Field(kViewBarRateEdit)), L"24.00");
}

TEST_F(ANCompositionViewBarWindowTest, AspectRatioSimplifiedAndFitContent) {
  LoadRecentAspectRatios();
  // 32:20 is no preset: it goes to the front of the recent list as 8:5 and
  // the balloon says it was simplified.
  bar.SetAspectRatio(32, 20);
  EXPECT_EQ(composition->aspectNumerator, 8);
  EXPECT_EQ(composition->aspectDenominator, 5);
  ASSERT_GE(GetRecentAspectRatios().count, 1);
  EXPECT_EQ(GetRecentAspectRatios().items[0].num, 8);
  EXPECT_EQ(GetRecentAspectRatios().items[0].den, 5);
  EXPECT_EQ(BalloonText(bar.Balloon().tip), L"Aspect ratio is simplified");
  ASSERT_EQ(recorder.Count(5001), 1);
  EXPECT_EQ(recorder.First(5001)->step, L"Change composition aspect ratio");
  EXPECT_EQ(recorder.First(5001)->aspect[0], 16);
  bar.Balloon().Hide();
  EXPECT_EQ(TextOf(Field(kViewBarAspect)), L"8 : 5");
  // A ratio equal to a preset is not remembered.
  const int count = GetRecentAspectRatios().count;
  bar.SetAspectRatio(32, 18);
  EXPECT_EQ(GetRecentAspectRatios().count, count);
  EXPECT_EQ(composition->aspectNumerator, 16);
  bar.Balloon().Hide();

  // A point-sized object: nothing to fit.
  auto* dot = new ANObjectRectangle(L"Dot", ANPoint{0.1, 0.1});
  dot->SetSize(0, 0);
  composition->AppendObject(dot);
  recorder.heard.clear();
  bar.FitContent();
  EXPECT_EQ(recorder.Count(5001), 0);
  EXPECT_EQ(composition->aspectNumerator, 16);
  composition->RemoveObject(dot);

  // A 0.4 x 0.2 rectangle: the composition becomes 2:1 and the content
  // fills the frame, its top-left corner on the frame's.
  auto* box = new ANObjectRectangle(L"Box", ANPoint{0.2, 0.1});
  box->SetSize(0.4, 0.2);
  box->GetTransform()->GetAnchor()->track.value = ANPoint{0.2, 0.1};
  composition->AppendObject(box);
  bar.FitContent();
  ASSERT_EQ(recorder.Count(5001), 1);
  EXPECT_EQ(recorder.First(5001)->step, L"Fit composition aspect ratio");
  EXPECT_EQ(composition->aspectNumerator, 2);
  EXPECT_EQ(composition->aspectDenominator, 1);
  const LRectD bounds = composition->GetObjectsBoundsAt(composition->currentTime);
  EXPECT_NEAR(bounds.left, -1, 1e-9);
  EXPECT_NEAR(bounds.top, -0.5, 1e-9);
  EXPECT_NEAR(bounds.right, 1, 1e-9);
  EXPECT_NEAR(bounds.bottom, 0.5, 1e-9);
  const ANPoint scale = box->GetTransform()->GetScale()->track.value;
  EXPECT_NEAR(scale.x, 5 * 1.0, 1e-9);
}

// Drives the "Custom Aspect Ratio" dialog from a timer of the thread, inside
// the dialog's own loop, with real input: each tick takes one step once the
// state the step before asked for is there.
struct CustomDriver {
  static CustomDriver*& Active() {
    static CustomDriver* active = nullptr;
    return active;
  }
  int step = 0;
  HWND dialog = nullptr;
  std::wstring initial[2];

  bool PointerAt(HWND control, int offset) {
    POINT at = ktest::WindowCentre(control);
    at.x += offset;
    POINT p = {};
    GetCursorPos(&p);
    if (p.x == at.x && p.y == at.y) return true;
    ktest::MouseTo(at.x, at.y);
    return false;
  }
  int ticks = 0;
  void Tick() {
    // A minute at most: then the dialog is cancelled and the test fails.
    if (++ticks > 1200) {
      if (dialog && IsWindow(dialog)) PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
      return;
    }
    if (!dialog) {
      dialog = FindWindowW(nullptr, L"Custom Aspect Ratio");
      if (!dialog) return;
      initial[0] = TextOf(GetDlgItem(dialog, ANCustomAspectRatioDialog::kNumerator));
      initial[1] = TextOf(GetDlgItem(dialog, ANCustomAspectRatioDialog::kDenominator));
      SetForegroundWindow(dialog);
    }
    const HWND fields[2] = {GetDlgItem(dialog, ANCustomAspectRatioDialog::kNumerator),
                            GetDlgItem(dialog, ANCustomAspectRatioDialog::kDenominator)};
    const wchar_t* typed[2] = {L"32", L"20"};
    switch (step) {
      case 0:
      case 3: {
        const HWND field = fields[step / 3];
        if (!PointerAt(field, 0)) return;
        ktest::MouseButton(true);
        ktest::MouseButton(false);
        ++step;
        return;
      }
      case 1:
      case 4:
        if (GetFocus() != fields[step / 3]) return;
        TypeAndEnterless(typed[step / 3]);
        ++step;
        return;
      case 2:
      case 5:
        if (TextOf(fields[step / 3]) != typed[step / 3]) return;
        ++step;
        return;
      case 6:
        if (!PointerAt(GetDlgItem(dialog, IDOK), 0)) return;
        ktest::MouseButton(true);
        ktest::MouseButton(false);
        ++step;
        return;
      default: return;
    }
  }
  static void TypeAndEnterless(const wchar_t* text) {
    Key(VK_END, false);
    Key(VK_END, true);
    Key(VK_SHIFT, false);
    Key(VK_HOME, false);
    Key(VK_HOME, true);
    Key(VK_SHIFT, true);
    for (const wchar_t* c = text; *c; ++c) {
      INPUT input[2] = {};
      input[0].type = input[1].type = INPUT_KEYBOARD;
      input[0].ki.wScan = input[1].ki.wScan = WORD(*c);
      input[0].ki.dwFlags = KEYEVENTF_UNICODE;
      input[1].ki.dwFlags = KEYEVENTF_UNICODE | KEYEVENTF_KEYUP;
      SendInput(2, input, sizeof(INPUT));
    }
  }
};

TEST_F(ANCompositionViewBarWindowTest, CustomAspectRatioFromTheDialog) {
  CustomDriver driver;
  CustomDriver::Active() = &driver;
  const UINT_PTR timer = SetTimer(nullptr, 0, 50, [](HWND, UINT, UINT_PTR, DWORD) {
    if (CustomDriver::Active()) CustomDriver::Active()->Tick();
  });
  // The "Custom" entry of the aspect menu.
  SendMessageW(bar.Window(), WM_COMMAND, MAKEWPARAM(kViewBarAspectCustom, 0), 0);
  KillTimer(nullptr, timer);
  CustomDriver::Active() = nullptr;
  EXPECT_EQ(driver.initial[0], L"16") << "the dialog starts from the composition's terms";
  EXPECT_EQ(driver.initial[1], L"9");
  EXPECT_EQ(driver.step, 7) << "the dialog ended by its OK button";
  EXPECT_EQ(composition->aspectNumerator, 8);
  EXPECT_EQ(composition->aspectDenominator, 5);
  ASSERT_EQ(recorder.Count(5001), 1);
  EXPECT_EQ(recorder.First(5001)->step, L"Change composition aspect ratio");
  bar.Balloon().Hide();
}

// The zoom-preset variant: the preset button and the zoom-out and zoom-in
// buttons stand where the zoom text and slider stood.
class ANCompositionViewBarPresetTest : public ANCompositionViewBarWindowTest {
 protected:
  LFeatureSwitchOverride presets_{L"I5bb", true};

  RECT Box(UINT id) const {
    RECT r = {};
    GetWindowRect(Field(id), &r);
    return r;
  }
};

// Picks an entry of the preset menu with real keys once the menu is up: a
// thread timer, run by the menu's own loop. Up and Down move the highlight
// (which may start on the entry under the pointer) one entry a tick until
// it is on the wanted one, then Enter chooses it.
struct PresetMenuDriver {
  static PresetMenuDriver*& Active() {
    static PresetMenuDriver* active = nullptr;
    return active;
  }
  int wanted = 0;
  bool sent = false;
  int ticks = 0;
  int entries = -1;
  int pressedAt = -2;  // the highlight when the last key went out
  void Tick() {
    if (sent) return;
    HWND menu = FindWindowW(L"#32768", nullptr);
    if (++ticks > 1200) {
      // A minute at most: the menu is closed and the test fails.
      if (menu) ktest::PressKey(VK_ESCAPE);
      sent = true;
      return;
    }
    if (!menu || !IsWindowVisible(menu)) return;
    HMENU shown = reinterpret_cast<HMENU>(SendMessageW(menu, 0x01E1 /* MN_GETHMENU */, 0, 0));
    entries = shown ? GetMenuItemCount(shown) : -1;
    int lit = -1;
    for (int i = 0; i < entries; ++i)
      if (GetMenuState(shown, UINT(i), MF_BYPOSITION) & MF_HILITE) lit = i;
    if (lit == wanted) {
      ktest::PressKey(VK_RETURN);
      sent = true;
    } else if (lit != pressedAt) {
      ktest::PressKey(lit < wanted ? VK_DOWN : VK_UP);
      pressedAt = lit;
    }
  }
};

TEST_F(ANCompositionViewBarPresetTest, ZoomButtonsAndPresetMenu) {
  ASSERT_TRUE(bar.HasZoomPresets());
  EXPECT_FALSE(IsWindowVisible(Field(kViewBarZoomText)));
  EXPECT_FALSE(IsWindowVisible(Field(kViewBarZoomSlider)));
  for (UINT id : {kViewBarZoomPresets, kViewBarZoomOut, kViewBarZoomIn}) EXPECT_TRUE(IsWindowVisible(Field(id))) << id;
  // Two thirds and one third of the slider's 60 dialog units, and zoom in
  // right after them, 7 units from the bar's right edge and the zoom
  // text's 28 units beyond.
  RECT units = {0, 0, 60, 0};
  MapDialogRect(bar.Window(), &units);
  const RECT preset = Box(kViewBarZoomPresets), out = Box(kViewBarZoomOut), in = Box(kViewBarZoomIn);
  EXPECT_EQ(preset.right, out.left);
  EXPECT_EQ(in.left - preset.left, units.right);
  EXPECT_NEAR(double(preset.right - preset.left), 2.0 * units.right / 3, 1.0);
  EXPECT_NEAR(double(in.right - in.left), units.right / 3.0, 1.0);
  RECT seven = {0, 0, 7, 0}, text = {0, 0, 28, 0}, client = {};
  MapDialogRect(bar.Window(), &seven);
  MapDialogRect(bar.Window(), &text);
  GetClientRect(bar.Window(), &client);
  MapWindowPoints(bar.Window(), nullptr, reinterpret_cast<POINT*>(&client), 2);
  EXPECT_EQ(in.left, client.right - seven.right - text.right);
  EXPECT_GT(Box(kViewBarZoomPresets).left, Box(kViewBarQuality).right) << "the quality button stays left of them";
  EXPECT_EQ(TextOf(Field(kViewBarZoomPresets)), L"100%   ");
  EXPECT_EQ(bar.ZoomPresetIndex(), 7);

  // Real clicks on zoom in and zoom out: each a preset further, 5006 each.
  Click(Field(kViewBarZoomIn));
  EXPECT_TRUE(PumpUntil([&] { return recorder.Count(5006) == 1; }));
  EXPECT_DOUBLE_EQ(composition->viewZoom, 2);
  EXPECT_EQ(TextOf(Field(kViewBarZoomPresets)), L"200%   ");
  for (int i = 0; i < 3; ++i) {
    const int heard = recorder.Count(5006);
    Click(Field(kViewBarZoomOut));
    EXPECT_TRUE(PumpUntil([&] { return recorder.Count(5006) == heard + 1; }));
  }
  EXPECT_DOUBLE_EQ(composition->viewZoom, 0.333);
  EXPECT_EQ(TextOf(Field(kViewBarZoomPresets)), L"33%   ");
  EXPECT_EQ(recorder.Count(5001), 0) << "the zoom is no undo step";

  // The ends: zoom out is disabled at 1.5 %, zoom in at 3200 %.
  SendMessageW(bar.Window(), WM_COMMAND, MAKEWPARAM(kViewBarZoomPresetFirst, 0), 0);
  EXPECT_DOUBLE_EQ(composition->viewZoom, 0.015);
  EXPECT_EQ(TextOf(Field(kViewBarZoomPresets)), L"1.5%   ");
  EXPECT_FALSE(IsWindowEnabled(Field(kViewBarZoomOut)));
  EXPECT_TRUE(IsWindowEnabled(Field(kViewBarZoomIn)));
  SendMessageW(bar.Window(), WM_COMMAND, MAKEWPARAM(kViewBarZoomPresetFirst + 12, 0), 0);
  EXPECT_DOUBLE_EQ(composition->viewZoom, 32);
  EXPECT_EQ(bar.ZoomPresetIndex(), 12);
  EXPECT_TRUE(IsWindowEnabled(Field(kViewBarZoomOut)));
  EXPECT_FALSE(IsWindowEnabled(Field(kViewBarZoomIn)));
  SendMessageW(bar.Window(), WM_COMMAND, MAKEWPARAM(kViewBarZoomIn, 0), 0);
  EXPECT_DOUBLE_EQ(composition->viewZoom, 32) << "not past the last preset";

  // A zoom that is no preset (the wheel's): its own text, the index back
  // at 100 %, from where the buttons go on.
  composition->viewZoom = 0.4;
  bar.UpdateFields();
  EXPECT_EQ(TextOf(Field(kViewBarZoomPresets)), L"40.0%   ");
  EXPECT_EQ(bar.ZoomPresetIndex(), 7);
  SendMessageW(bar.Window(), WM_COMMAND, MAKEWPARAM(kViewBarZoomIn, 0), 0);
  EXPECT_DOUBLE_EQ(composition->viewZoom, 2);

  // The preset menu under its button, with a real click and real keys: the
  // third entry is 6.25 %.
  PresetMenuDriver driver;
  driver.wanted = 2;
  PresetMenuDriver::Active() = &driver;
  const UINT_PTR timer = SetTimer(nullptr, 0, 50, [](HWND, UINT, UINT_PTR, DWORD) {
    if (PresetMenuDriver::Active()) PresetMenuDriver::Active()->Tick();
  });
  Click(Field(kViewBarZoomPresets));
  EXPECT_TRUE(PumpUntil([&] { return driver.sent && composition->viewZoom != 2; }));
  KillTimer(nullptr, timer);
  PresetMenuDriver::Active() = nullptr;
  EXPECT_EQ(driver.entries, 13) << "1.5 % to 3200 %";
  EXPECT_DOUBLE_EQ(composition->viewZoom, 0.0625);
  EXPECT_EQ(TextOf(Field(kViewBarZoomPresets)), L"6.25%   ");
}

// Without the switch the zoom text and slider show and there are no preset
// buttons.
TEST_F(ANCompositionViewBarWindowTest, ZoomTextAndSliderWithoutPresets) {
  EXPECT_FALSE(bar.HasZoomPresets());
  EXPECT_TRUE(IsWindowVisible(Field(kViewBarZoomText)));
  EXPECT_TRUE(IsWindowVisible(Field(kViewBarZoomSlider)));
  for (UINT id : {kViewBarZoomPresets, kViewBarZoomOut, kViewBarZoomIn}) EXPECT_EQ(Field(id), nullptr) << id;
  SendMessageW(bar.Window(), WM_COMMAND, MAKEWPARAM(kViewBarZoomPresetFirst + 2, 0), 0);
  EXPECT_DOUBLE_EQ(composition->viewZoom, 1) << "the preset commands belong to the other variant";
}

// The transport bar the timeline panel makes stands in the view bar; its
// buttons' codes reach the panel's window.
TEST_F(ANCompositionViewBarWindowTest, TransportButtonsReachTheTimelinePanel) {
  LDialog panel;
  ASSERT_TRUE(LDialog::CreateModeless(&panel, nullptr));
  Recorder panelHeard;
  for (UINT code = 500; code <= 506; ++code) AddCommandHook(&panel, code, &panelHeard);
  ANTransportBar transport(&project, nullptr);
  ASSERT_TRUE(transport.Create(&panel));
  bar.SetTransportWindow(transport.Window(), panel.Window());
  EXPECT_EQ(GetParent(transport.Window()), bar.Window());
  RECT inBar = {};
  GetWindowRect(transport.Window(), &inBar);
  RECT barBox = {};
  GetWindowRect(bar.Window(), &barBox);
  EXPECT_EQ(inBar.left, barBox.left) << "at the bar's left end";
  EXPECT_GT(inBar.right - inBar.left, 0);
  ktest::PumpFor(0);

  Click(GetDlgItem(transport.Window(), ANTransportBar::kStart));
  EXPECT_TRUE(PumpUntil([&] { return panelHeard.Count(501) == 1; }));
  Click(GetDlgItem(transport.Window(), ANTransportBar::kForward));
  EXPECT_TRUE(PumpUntil([&] { return panelHeard.Count(504) == 1; }));
  EXPECT_EQ(recorder.Count(501) + recorder.Count(504), 0) << "not the view's codes";
  DestroyWindow(transport.Window());
  DestroyWindow(panel.Window());
}

}  // namespace
