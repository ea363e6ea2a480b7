#include "mainwindow/ANMainWindow.h"

#include "gen/LSettings.h"

#include "KTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

namespace {

// Each row: the content the frame leaves and the two ratios, and where the
// composition view and the timeline go; the fault each row would catch in
// its name.
struct LayoutRow {
  const char* name;
  ANPanelLayoutInput in;
  int upperHeight;
  int leftWidth;
  ANPanelRect compositionView;
  ANPanelRect timeline;
};

TEST(MainWindowLayout, PlacesPanelsBetweenTheSplitters) {
  const LayoutRow rows[] = {
      // 0.7 x 600 = 420, 0.25 x 1000 = 250.
      {"defaults at the origin", {0, 0, 1000, 600, 0.7, 0.25, 0, 0}, 420, 250, {254, 0, 746, 420}, {0, 424, 1000, 176}},
      // The content starts below a 30-pixel bar: ratios apply to 570 and
      // the timeline's height leaves y0 out.
      {"content below the chrome",
       {0, 30, 1000, 600, 0.7, 0.25, 0, 0},
       399,
       250,
       {254, 30, 746, 399},
       {0, 433, 1000, 167}},
      // Ratios truncate toward zero: 0.33 x 301 = 99.33.
      {"ratios truncate", {0, 0, 301, 301, 0.33, 0.5, 0, 0}, 99, 150, {154, 0, 147, 99}, {0, 103, 301, 198}},
      // A stored tabs ratio below the pixel minimum (300 of 1000) is raised.
      {"left panel minimum wins",
       {0, 0, 1000, 600, 0.7, 0.15, 300, 0},
       420,
       300,
       {304, 0, 696, 420},
       {0, 424, 1000, 176}},
      // 600 pixels for the canvas area leave at most 0.4 x 1000 to the left.
      {"canvas area minimum", {0, 0, 1000, 600, 0.7, 0.65, 0, 600}, 420, 400, {404, 0, 596, 420}, {0, 424, 1000, 176}},
  };
  for (const LayoutRow& row : rows) {
    const ANPanelLayout out = ComputePanelLayout(row.in);
    EXPECT_EQ(out.upperHeight, row.upperHeight) << row.name;
    EXPECT_EQ(out.leftWidth, row.leftWidth) << row.name;
    EXPECT_EQ(out.compositionView, row.compositionView) << row.name;
    EXPECT_EQ(out.timeline, row.timeline) << row.name;
    // The frame of the left panel and the grips follow from H1 and W1.
    const int x0 = row.in.x0, y0 = row.in.y0, h1 = row.upperHeight, w1 = row.leftWidth;
    EXPECT_EQ(out.separatorLeft, (ANPanelRect{x0, y0, 1, h1})) << row.name;
    EXPECT_EQ(out.separatorRight, (ANPanelRect{x0 + w1, y0, 1, h1})) << row.name;
    EXPECT_EQ(out.separatorTop, (ANPanelRect{x0, y0, w1, 1})) << row.name;
    EXPECT_EQ(out.separatorBottom, (ANPanelRect{x0, y0 + h1, w1, 1})) << row.name;
    EXPECT_EQ(out.tabBar, (ANPanelRect{x0 + 1, y0 + 1, w1 - 1, h1 - 1})) << row.name;
    EXPECT_EQ(out.tabsGrip, (ANPanelRect{x0 + w1, y0 + (h1 - 19) / 2, 4, 19})) << row.name;
    EXPECT_EQ(out.compositionGrip, (ANPanelRect{(row.in.right - 19) / 2, y0 + h1, 19, 4})) << row.name;
  }
}

TEST(MainWindowLayout, TabsRatioRangeStaysWithinATenthAndNineTenths) {
  struct {
    int width, minLeft, minCanvas;
    double minimum, maximum;
  } rows[] = {
      {1000, 300, 480, 0.3, 0.52},
      {1000, 50, 0, 0.1, 0.9},    // both bounds clamped
      {400, 380, 480, 0.9, 0.1},  // a window too small for both
      {0, 300, 480, 0.1, 0.9},    // no width yet
  };
  for (const auto& row : rows) {
    double minimum = 0, maximum = 0;
    TabsRatioRange(row.width, row.minLeft, row.minCanvas, &minimum, &maximum);
    EXPECT_DOUBLE_EQ(minimum, row.minimum) << row.width << " " << row.minLeft;
    EXPECT_DOUBLE_EQ(maximum, row.maximum) << row.width << " " << row.minCanvas;
  }
}

TEST(MainWindowHelpers, FitWithin1280x720AndRoundPoint) {
  struct {
    int width, height, fitWidth, fitHeight;
  } sizes[] = {
      {1920, 1080, 1280, 720},
      {640, 480, 640, 480},
      {1000, 2000, 360, 720},
      {3000, 1000, 1280, 426},
  };
  for (const auto& s : sizes) {
    int width = s.width, height = s.height;
    FitWithin1280x720(&width, &height);
    EXPECT_EQ(width, s.fitWidth) << s.width << "x" << s.height;
    EXPECT_EQ(height, s.fitHeight) << s.width << "x" << s.height;
  }
  const POINT p = RoundPoint(2.5, -2.5);
  EXPECT_EQ(p.x, 3);
  EXPECT_EQ(p.y, -3);
}

bool FileExists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

bool MakeFile(const std::wstring& path) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  CloseHandle(file);
  return true;
}

// The window deletes the temporary files of its own run when it goes, and
// leaves whatever else shares their folder (another copy's files); its
// splitters write their percents back.
TEST(MainWindowLifetime, DeletesOnlyItsOwnTemporaryFilesAndKeepsTheSplitterPercents) {
  ktest::PrivateUserHive hive(L"KTestMainWindowLifetime");
  ASSERT_TRUE(hive.IsActive());
  ktest::TempDir temps;
  const std::wstring mine = temps.File(L"mine.png"), other = temps.File(L"other.png");
  ASSERT_TRUE(MakeFile(mine));
  ASSERT_TRUE(MakeFile(other));
  WriteSettingInt(L"Settings", L"MoveBarCompositionRatio", 33);
  {
    ANMainWindow window;
    double first = 0, second = 0;
    ASSERT_TRUE(window.GetSplitRatios(&first, &second));
    EXPECT_DOUBLE_EQ(first, 0.33);
    EXPECT_DOUBLE_EQ(second, 0.25);
    EXPECT_TRUE(window.AddTemporaryFile(mine.c_str()));
    EXPECT_FALSE(window.AddTemporaryFile(L""));
    EXPECT_EQ(window.TemporaryFileCount(), 1);
    window.StoreSplitRatios(0.8, 0.3);
  }
  EXPECT_FALSE(FileExists(mine));
  EXPECT_TRUE(FileExists(other));
  EXPECT_EQ(ReadSettingInt(L"Settings", L"MoveBarCompositionRatio", 0), 80);
  EXPECT_EQ(ReadSettingInt(L"Settings", L"MoveBarTabsRatio", 0), 30);
}

}  // namespace

namespace {

TEST(MainWindowHelpers, CompositionVideoFormatIsTheLargestThatFits1920x1080) {
  const struct {
    int32_t numerator, denominator;
    bool known;
    int32_t width, height;
  } cases[] = {
      {16, 9, true, 1920, 1080},  {4, 3, true, 1440, 1080},   {21, 9, true, 1920, 823},
      {1, 1, true, 1080, 1080},   {9, 16, true, 608, 1080},   // 607.5 rounds away from zero
      {0, 0, false, 0, 0},        {16, 0, false, 0, 0},
  };
  for (const auto& c : cases) {
    ANComposition composition(L"C", 5000, c.numerator, c.denominator, 25);
    composition.aspectNumerator = c.numerator;
    composition.aspectDenominator = c.denominator;
    composition.format.nominalRate = 24;
    ANCompositionVideoFormat format;
    EXPECT_EQ(FitCompositionVideoFormat(&composition, &format), c.known) << c.numerator << ":" << c.denominator;
    EXPECT_EQ(format.width, c.width) << c.numerator << ":" << c.denominator;
    EXPECT_EQ(format.height, c.height) << c.numerator << ":" << c.denominator;
    if (c.known) {
      EXPECT_EQ(format.frameRate, composition.format.frameRate);
      EXPECT_EQ(format.nominalRate, 24);
    }
  }
  EXPECT_FALSE(FitCompositionVideoFormat(nullptr, nullptr));
  // The window's own: the active composition's, none without one.
  ANMainWindow window;
  EXPECT_FALSE(window.GetCompositionVideoFormat());
  window.NewDefaultComposition();
  ASSERT_TRUE(window.GetCompositionVideoFormat());
  EXPECT_EQ(window.CompositionVideoFormat().width, 1920);
  EXPECT_EQ(window.CompositionVideoFormat().height, 1080);
}

TEST(MainWindowHelpers, OpenGLBelow1Point3FallsBackToGdiPlus) {
  const struct {
    int stored, major, minor, kept;
  } cases[] = {{3, 1, 2, 2}, {3, 0, 0, 2}, {3, 1, 3, 3}, {3, 4, 5, 3}, {2, 1, 0, 2}, {1, 0, 0, 1}};
  for (const auto& c : cases)
    EXPECT_EQ(RenderModeForOpenGL(c.stored, c.major, c.minor), c.kept) << c.stored << " " << c.major << "." << c.minor;
}

// A worker's notification runs on the window's thread.
TEST(MainWindowObject, QueuedNotificationsComeThroughTheWindowsThread) {
  ANMainWindow window;
  ASSERT_NE(window.QueuedNotifier()->Window(), nullptr);
  std::thread worker([&] { EXPECT_TRUE(window.QueuedNotifier()->PostCode(1)); });
  worker.join();
  EXPECT_TRUE(ktest::PumpMessagesUntil([&] { return window.QueuedNotificationCount() == 1; }, 5000));
}

}  // namespace
