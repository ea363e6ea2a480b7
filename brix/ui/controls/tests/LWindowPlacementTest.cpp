/*
 * Checks how a window's placement is computed, saved and restored, and with it the monitor
 * queries, size grip, scaled font and tablet mode detection. The pure arithmetic is tested from
 * tables of made-up monitors; real windows then go through the same restore with values written to
 * a settings section in a private hive. Where the system's answer would vary between machines, the
 * tests swap a lookup function for a fake fed from globals and put the old one back afterwards.
 * Those globals are shared by the whole process, so a fake must not outlive its test.
 */
#include "ui/controls/LWindowPlacement.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../../window/tests/HookTestWindow.h"
#include "KTestSupport.h"
#include "gen/LSettings.h"
#include "ui/draw/LBrush.h"
#include "ui/draw/LGdiFont.h"
#include "ui/window/LOwnLoopDialog.h"

namespace {

constexpr wchar_t kSection[] = L"KTestPlacement";

// Gives position and size, not the far corner, so that a failed comparison can be read directly
// against the tables.
std::string Text(const RECT& r) {
  return std::to_string(r.left) + "," + std::to_string(r.top) + " " + std::to_string(r.right - r.left) + "x" +
         std::to_string(r.bottom - r.top);
}

// The work area differs from the monitor only at the bottom, as with a taskbar there.
LMonitorArea Monitor(int left, int top, int right, int bottom, int workBottom) {
  return LMonitorArea{{left, top, right, bottom}, {left, top, right, workBottom}};
}

// Marks all four values as present. A default LStoredPlacement stands for nothing stored, and a
// partly filled one has to set its flags by hand.
LStoredPlacement Stored(int x, int y, int width, int height) {
  LStoredPlacement stored;
  stored.hasX = stored.hasY = stored.hasWidth = stored.hasHeight = true;
  stored.x = x;
  stored.y = y;
  stored.width = width;
  stored.height = height;
  return stored;
}

// The arithmetic of a restore on a desktop of one 1920 x 1080 monitor (work
// area 1920 x 1040) and, where a parent is given, a second monitor right of
// it.
TEST(WindowPlacement, RestoredRectanglesTable) {
  const std::vector<LMonitorArea> one = {Monitor(0, 0, 1920, 1080, 1040)};
  const std::vector<LMonitorArea> two = {Monitor(0, 0, 1920, 1080, 1040), Monitor(1920, 0, 3200, 1024, 1000)};
  // This parent's own centre is 2300,300, while the centre of the second work area is 2560,500.
  // The distance lets the table tell centring on the monitor from centring on the parent.
  const RECT parentOnSecond = {2000, 100, 2600, 500};
  const RECT parentOnFirst = {100, 100, 600, 500};
  struct Case {
    const char* what;
    LStoredPlacement stored;
    int defaultWidth, defaultHeight;
    const std::vector<LMonitorArea>* monitors;
    const RECT* parent;
    const char* expected;
  };
  // Centring uses the work area: (1920 - 800) / 2 = 560 and (1040 - 600) / 2 = 220. A stored
  // rectangle that touches a screen is taken as it is, even if too wide or partly outside. One
  // that touches none is shifted by the least amount: x 2500 becomes 1920 - 800 = 1120 and y 300
  // stays. With a parent on the second monitor, 2560 - 300 and 500 - 200 give 2260,300.
  const Case cases[] = {
      {"first start: defaults centred in the work area", {}, 800, 600, &one, nullptr, "560,220 800x600"},
      {"defaults larger than the work area are reduced", {}, 2500, 1200, &one, nullptr, "0,0 1920x1040"},
      {"stored values wider than the work area are kept", Stored(10, 20, 2500, 600), 800, 600, &one, nullptr,
       "10,20 2500x600"},
      {"partly off the screen: used as stored", Stored(-300, 900, 800, 600), 800, 600, &one, nullptr,
       "-300,900 800x600"},
      {"off every screen: moved onto the nearest work area", Stored(2500, 300, 800, 600), 800, 600, &one, nullptr,
       "1120,300 800x600"},
      {"off every screen above and left", Stored(-2000, -900, 800, 600), 800, 600, &one, nullptr, "0,0 800x600"},
      {"off every screen and larger than the work area: shrunk", Stored(5000, 5000, 2500, 1500), 800, 600, &one,
       nullptr, "0,0 1920x1040"},
      {"a size only: centred at that size",
       [] {
         // Only the size flags are set, so x and y must be ignored and not read as a stored 0,0.
         LStoredPlacement s;
         s.hasWidth = s.hasHeight = true;
         s.width = 1000;
         s.height = 500;
         return s;
       }(),
       800, 600, &one, nullptr, "460,270 1000x500"},
      {"on another monitor than the parent: centred on the parent's", Stored(100, 100, 600, 400), 800, 600, &two,
       &parentOnSecond, "2260,300 600x400"},
      {"defaults on the parent's monitor are not reduced", {}, 800, 600, &two, &parentOnSecond, "2160,200 800x600"},
      {"on the parent's monitor: as stored", Stored(100, 100, 600, 400), 800, 600, &two, &parentOnFirst,
       "100,100 600x400"},
      {"the other monitor is a screen too", Stored(2000, 50, 600, 400), 800, 600, &two, nullptr, "2000,50 600x400"},
  };
  for (const Case& c : cases) {
    const RECT rect = ComputeRestoredRect(c.stored, c.defaultWidth, c.defaultHeight, *c.monitors, c.parent);
    EXPECT_EQ(Text(rect), c.expected) << c.what;
  }
}

TEST(WindowPlacement, TheNearestMonitorIsTheLargestOverlapElseTheClosest) {
  const std::vector<LMonitorArea> two = {Monitor(0, 0, 1920, 1080, 1040), Monitor(1920, 0, 3200, 1024, 1000)};
  // The result is an index into the list. Here 1800 to 1920 lies on the first monitor and only 80
  // pixels on the second.
  EXPECT_EQ(NearestMonitor(two, RECT{1800, 0, 2000, 10}), 0) << "120 of 200 pixels on the first";
  // Moved 80 pixels to the right, 40 pixels remain on the first and 160 are on the second.
  EXPECT_EQ(NearestMonitor(two, RECT{1880, 0, 2080, 10}), 1);
  // From here on nothing overlaps, so distance decides.
  EXPECT_EQ(NearestMonitor(two, RECT{-500, 50, -100, 90}), 0);
  EXPECT_EQ(NearestMonitor(two, RECT{3300, 1200, 3400, 1300}), 1);
  // Without monitors there is no valid index, so a caller must check for -1 before using the
  // result.
  EXPECT_EQ(NearestMonitor({}, RECT{0, 0, 1, 1}), -1);
}

// The lookup is a plain function with no object to carry the list, hence a global.
std::vector<LMonitorArea> g_fakeMonitors;
bool FakeMonitors(std::vector<LMonitorArea>* monitors) {
  *monitors = g_fakeMonitors;
  // An empty list reports failure, which is how a test imitates a desktop whose monitors cannot be
  // listed.
  return !monitors->empty();
}

// Installs a fake desktop for one test.
struct FakeDesktop {
  explicit FakeDesktop(std::vector<LMonitorArea> monitors) {
    // The list is filled before the lookup is installed, so the fake never answers with an older
    // one.
    g_fakeMonitors = std::move(monitors);
    previous = SetMonitorListLookup(&FakeMonitors);
  }
  // Being in the destructor, this also runs when an ASSERT leaves the test early. The list itself
  // is not put back, so two fakes cannot be used side by side.
  ~FakeDesktop() { SetMonitorListLookup(previous); }
  LMonitorListLookup previous;
};

TEST(WindowPlacement, ScreenSizesByMonitorNumber) {
  int width = -1, height = -1;
  // The height comes first and the width last. Number 0 asks for the whole virtual screen.
  GetScreenSize(&height, 0, &width);
  EXPECT_EQ(width, GetSystemMetrics(SM_CXVIRTUALSCREEN));
  EXPECT_EQ(height, GetSystemMetrics(SM_CYVIRTUALSCREEN));
  RECT virtualScreen;
  GetVirtualScreenRect(&virtualScreen);
  EXPECT_EQ(virtualScreen.left, GetSystemMetrics(SM_XVIRTUALSCREEN));
  EXPECT_EQ(virtualScreen.right - virtualScreen.left, width);

  // Installed only now, because the checks above compare with the real system metrics.
  FakeDesktop desktop({Monitor(0, 0, 1920, 1080, 1040), Monitor(1920, 0, 3200, 1024, 1000)});
  struct Case {
    int number, width, height;
  };
  // Monitors count from 1. The second is 3200 - 1920 = 1280 wide and 1024 high, the full monitor
  // and not its work area of 1000. Numbers outside the list give 0 x 0.
  const Case cases[] = {{1, 1920, 1080}, {2, 1280, 1024}, {3, 0, 0}, {-1, 0, 0}};
  for (const Case& c : cases) {
    // Reset to -1, so that a 0 afterwards must have been written by the call.
    width = height = -1;
    GetScreenSize(&height, c.number, &width);
    EXPECT_EQ(width, c.width) << c.number;
    EXPECT_EQ(height, c.height) << c.number;
  }
}

TEST(WindowPlacement, AnUnlistableDesktopIsTheScreenAndItsWorkArea) {
  FakeDesktop desktop({});
  const std::vector<LMonitorArea> monitors = GetMonitorAreas();
  ASSERT_EQ(monitors.size(), 1u);
  RECT work;
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  EXPECT_EQ(Text(monitors[0].work), Text(work));
}

// A real window restored from its settings section.
class PlacementWindow : public ::testing::Test {
 protected:
  // Declared before the window, so it is set up first and torn down last. The tests of this
  // fixture assert that it is active before they touch any setting, which keeps them out of the
  // user's real ones.
  ktest::PrivateUserHive hive_{L"KTestPlacementHive"};
  ktest::HookTestWindow window_{100, 100};

  RECT Normal() {
    WINDOWPLACEMENT placement = {};
    // GetWindowPlacement requires the length to be filled in beforehand. The normal position it
    // returns is the restored one, even while the window is maximised.
    placement.length = sizeof placement;
    GetWindowPlacement(window_.Window(), &placement);
    return placement.rcNormalPosition;
  }
  void Store(int x, int y, int width, int height) {
    WriteSettingInt(kSection, L"X", x);
    WriteSettingInt(kSection, L"Y", y);
    WriteSettingInt(kSection, L"Width", width);
    WriteSettingInt(kSection, L"Height", height);
  }
};

TEST_F(PlacementWindow, AFirstStartCentresTheDefaultSizeInTheWorkArea) {
  ASSERT_TRUE(hive_.IsActive());
  RECT work;
  ASSERT_TRUE(SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0));
  ASSERT_TRUE(window_.RestorePlacement(kSection, 800, 600));
  // On a small screen the default size is cut to the work area, so the expectation has to be cut
  // in the same way.
  const int width = std::min(800, int(work.right - work.left)), height = std::min(600, int(work.bottom - work.top));
  const RECT expected = {work.left + (work.right - work.left - width) / 2,
                         work.top + (work.bottom - work.top - height) / 2, 0, 0};
  EXPECT_EQ(Text(Normal()), Text(RECT{expected.left, expected.top, expected.left + width, expected.top + height}));
}

TEST_F(PlacementWindow, APlacementSavedIsRestoredAsItWas) {
  ASSERT_TRUE(hive_.IsActive());
  SetWindowPos(window_.Window(), nullptr, 123, 45, 410, 320, SWP_NOZORDER | SWP_NOACTIVATE);
  const RECT before = Normal();
  ASSERT_TRUE(window_.SavePlacement(kSection));
  // A second window at another size, so that a match can only come from the saved settings.
  ktest::HookTestWindow other(50, 50);
  ASSERT_TRUE(other.RestorePlacement(kSection, 800, 600));
  WINDOWPLACEMENT placement = {};
  placement.length = sizeof placement;
  GetWindowPlacement(other.Window(), &placement);
  EXPECT_EQ(Text(placement.rcNormalPosition), Text(before));
  EXPECT_EQ(Text(before), "123,45 410x320");

  // Only this flag is added; the rectangle saved above stays in the section.
  WriteSettingBool(kSection, L"Maximized", true);
  ASSERT_TRUE(other.RestorePlacement(kSection, 800, 600));
  EXPECT_TRUE(IsZoomed(other.Window()));
}

TEST_F(PlacementWindow, AStoredRectangleOffEveryScreenOpensOnTheScreen) {
  ASSERT_TRUE(hive_.IsActive());
  RECT work;
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  // Starting 3000 pixels right of the work area, the rectangle should come back with its right
  // edge on the work area's, its height above the bottom unchanged.
  Store(work.right + 3000, work.top + 10, 400, 300);
  ASSERT_TRUE(window_.RestorePlacement(kSection, 800, 600));
  EXPECT_EQ(Text(Normal()), Text(RECT{work.right - 400, work.top + 10, work.right, work.top + 310}));

  // The monitor it was on is gone: it was on the right of a wider desktop.
  FakeDesktop desktop({Monitor(0, 0, 1024, 768, 740)});
  // Both axes are off the 1024 x 740 work area, so both are pulled back: 1024 - 800 = 224 and 740
  // - 600 = 140.
  Store(1500, 900, 800, 600);
  ASSERT_TRUE(window_.RestorePlacement(kSection, 800, 600));
  EXPECT_EQ(Text(Normal()), "224,140 800x600");
}

class RecordingSink : public LSizeSink {
 public:
  void Layout(int width, int height) override {
    lastWidth = width;
    lastHeight = height;
  }
  // The start value of -1 is no possible size and shows that no layout has arrived yet.
  int lastWidth = -1, lastHeight = -1;
};

TEST_F(PlacementWindow, AStoredSizeBelowTheMinimumIsRaisedAndKept) {
  ASSERT_TRUE(hive_.IsActive());
  // The width is below the minimum of 400 and the height above that of 300, so one call shows both
  // outcomes.
  Store(20, 30, 200, 700);
  RecordingSink sink;
  ASSERT_TRUE(window_.RestorePlacementWithMinimum(&sink, kSection, 800, 600, 400, 300));
  EXPECT_EQ(ReadSettingInt(kSection, L"Width", 0), 400) << "rewritten";
  EXPECT_EQ(ReadSettingInt(kSection, L"Height", 0), 700) << "above the minimum: left alone";
  EXPECT_EQ(Text(Normal()), "20,30 400x700");
  EXPECT_EQ(sink.minWidth, 400);
  EXPECT_EQ(sink.minHeight, 300);
  // The sizing hooks, in this order, with the sink.
  MessageHook* first = *window_.Hooks();
  ASSERT_NE(first, nullptr);
  ASSERT_NE(first->next, nullptr);
  EXPECT_EQ(first->message, UINT(WM_GETMINMAXINFO));
  EXPECT_EQ(first->next->message, UINT(WM_SIZE));
  // The hook keeps the sink as an integer. The cast to LSizeSink comes first because a base class
  // pointer may differ from the pointer to the derived object, and the integer must be the base
  // one.
  EXPECT_EQ(first->user[0], reinterpret_cast<INT_PTR>(static_cast<LSizeSink*>(&sink)));
  MINMAXINFO info = {};
  SendMessageW(window_.Window(), WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info));
  EXPECT_EQ(info.ptMinTrackSize.x, 400);
  // SetWindowPos sends WM_SIZE before it returns, so the sink can be checked at once.
  SetWindowPos(window_.Window(), nullptr, 0, 0, 500, 350, SWP_NOZORDER | SWP_NOMOVE | SWP_NOACTIVATE);
  EXPECT_EQ(sink.lastWidth, 500);
}

TEST(WindowPlacement, TheSizeGripSitsInTheCornerAndHidesWhenMaximised) {
  ktest::HookTestWindow dialog(300, 200);
  const HWND grip = CreateWindowExW(0, L"scrollbar", L"", WS_CHILD | WS_VISIBLE | SBS_SIZEGRIP, 0, 0, 5, 5,
                                    dialog.Window(), reinterpret_cast<HMENU>(0xFFFF), nullptr, nullptr);
  ASSERT_NE(grip, nullptr);
  PlaceSizeGrip(dialog.Window(), 300, 200);
  RECT r;
  GetWindowRect(grip, &r);
  // Two points are the two corners of the rectangle, turned from screen to dialog coordinates in
  // one call.
  MapWindowPoints(nullptr, dialog.Window(), reinterpret_cast<POINT*>(&r), 2);
  const int cx = GetSystemMetrics(SM_CXVSCROLL), cy = GetSystemMetrics(SM_CYHSCROLL);
  EXPECT_EQ(Text(r), Text(RECT{300 - cx, 200 - cy, 300, 200}));
  // The grip's own style bit is read because IsWindowVisible would also depend on whether the
  // dialog is shown.
  EXPECT_TRUE(GetWindowLongPtrW(grip, GWL_STYLE) & WS_VISIBLE);
  // Only the style bit is set; the dialog is not really maximised. The size passed stays the same,
  // so the bit alone must hide the grip.
  SetWindowLongPtrW(dialog.Window(), GWL_STYLE, GetWindowLongPtrW(dialog.Window(), GWL_STYLE) | WS_MAXIMIZE);
  PlaceSizeGrip(dialog.Window(), 300, 200);
  EXPECT_FALSE(GetWindowLongPtrW(grip, GWL_STYLE) & WS_VISIBLE);
}

TEST(WindowPlacement, AScaledFontIsTheWindowsFontScaled) {
  // A static control keeps the font it is given.
  LWindow window;
  window.SetWindow(CreateWindowExW(0, L"Static", L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr));
  LGdiObject windowFont(CreateFontFace(-12, false, true, true, L"Arial"));
  SendMessageW(window.Window(), WM_SETFONT, reinterpret_cast<WPARAM>(windowFont.Get()), FALSE);
  LGdiObject holder;
  const HFONT font = window.MakeScaledFont(&holder, 1.5f, nullptr, 2);
  ASSERT_NE(font, nullptr);
  // The holder owns the font and the returned handle is only a view of it, so the caller must not
  // delete it.
  EXPECT_EQ(holder.Get(), font);
  LOGFONTW log = {};
  ASSERT_EQ(GetObjectW(font, sizeof log, &log), int(sizeof log));
  // -12 times 1.5 is -18. The sign has to survive, since a negative height means character height
  // and a positive one cell height.
  EXPECT_EQ(log.lfHeight, -18);
  EXPECT_EQ(log.lfWeight, FW_BOLD);
  EXPECT_TRUE(log.lfItalic) << "kept";
  EXPECT_TRUE(log.lfUnderline) << "kept";
  EXPECT_STREQ(log.lfFaceName, L"Arial");
  // The control uses the font but does not own it, so the window is destroyed before windowFont
  // goes out of scope.
  DestroyWindow(window.Window());
  window.SetWindow(nullptr);
}

// Stand-ins for the system's view settings classes, counting references.
struct FakeViewSettings : lwinrt::UIViewSettings {
  // Starts at 1 for the test's own reference. The object lives on the stack, so Release only
  // counts and never deletes.
  LONG references = 1;
  int mode = 0;
  HRESULT result = S_OK;
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** out) override {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references; }
  ULONG STDMETHODCALLTYPE Release() override { return --references; }
  HRESULT STDMETHODCALLTYPE GetIids(ULONG*, IID**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetRuntimeClassName(void**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetTrustLevel(int*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_UserInteractionMode(int* value) override {
    *value = mode;
    // The mode is written even when the result is a failure, so code that ignores the result would
    // wrongly see touch mode.
    return result;
  }
};

struct FakeInterop : lwinrt::UIViewSettingsInterop {
  LONG references = 1;
  // Left null, it makes GetForWindow fail although the interop object itself was found.
  FakeViewSettings* settings = nullptr;
  HWND askedFor = nullptr;
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** out) override {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references; }
  ULONG STDMETHODCALLTYPE Release() override { return --references; }
  HRESULT STDMETHODCALLTYPE GetIids(ULONG*, IID**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetRuntimeClassName(void**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetTrustLevel(int*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetForWindow(HWND window, REFIID iid, void** out) override {
    askedFor = window;
    *out = nullptr;
    if (!settings || iid != lwinrt::IID_UIViewSettings) return E_NOINTERFACE;
    // By COM rules an interface handed out carries a reference for the receiver, who must release
    // it. A missed Release shows up as a count above 1.
    settings->AddRef();
    *out = settings;
    return S_OK;
  }
};

FakeInterop* g_interop = nullptr;
std::wstring g_askedClass;
HRESULT FakeFactory(const wchar_t* classId, REFIID iid, void** factory) {
  // Recorded before anything can fail, so the class name is known even when no factory is
  // returned.
  g_askedClass = classId;
  *factory = nullptr;
  if (!g_interop || iid != lwinrt::IID_UIViewSettingsInterop) return E_NOINTERFACE;
  g_interop->AddRef();
  *factory = g_interop;
  return S_OK;
}

TEST(TabletMode, TouchModeOnlyWhenTheViewSettingsSaySoAndEveryInterfaceIsReleased) {
  const LActivationFactoryLookup previous = SetActivationFactoryLookup(&FakeFactory);
  // Not a real window: the fakes only store and compare the value.
  const HWND window = reinterpret_cast<HWND>(0x1234);
  struct Case {
    bool hasInterop, hasSettings;
    int mode;
    HRESULT readResult;
    bool expected;
  };
  const Case cases[] = {
      {true, true, 1, S_OK, true},    {true, true, 0, S_OK, false},  {true, true, 2, S_OK, false},
      {true, true, 1, E_FAIL, false}, {true, false, 1, S_OK, false}, {false, false, 1, S_OK, false},
  };
  for (const Case& c : cases) {
    // Fresh fakes for each row, so that a leaked reference cannot carry over and the count must be
    // back at 1.
    FakeViewSettings settings;
    settings.mode = c.mode;
    settings.result = c.readResult;
    FakeInterop interop;
    interop.settings = c.hasSettings ? &settings : nullptr;
    g_interop = c.hasInterop ? &interop : nullptr;
    EXPECT_EQ(QueryTabletMode(window), c.expected) << (&c - cases);
    // Holds on the failing rows too: what was obtained before the failure must still be released.
    EXPECT_EQ(interop.references, 1) << (&c - cases);
    EXPECT_EQ(settings.references, 1) << (&c - cases);
    // Without the interop object nothing could have recorded the window.
    if (c.hasInterop) {
      EXPECT_EQ(interop.askedFor, window);
    }
  }
  EXPECT_EQ(g_askedClass, L"Windows.UI.ViewManagement.UIViewSettings");
  // The pointer still names an object of a finished loop pass, so it is cleared before anything
  // can use it.
  g_interop = nullptr;
  SetActivationFactoryLookup(previous);
}

// Wine reports an older Windows, and its run-time classes give no touch mode.
TEST(TabletMode, WineIsNeverInTabletMode) {
  ktest::HookTestWindow window(10, 10);
  EXPECT_FALSE(IsTabletMode(window.Window()));
  // No fake is installed here, so this relies on the test above having put the previous lookup
  // back.
  EXPECT_FALSE(QueryTabletMode(window.Window())) << "through the system's own classes";
}

}  // namespace
