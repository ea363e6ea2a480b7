// The Save HTML5 command's steps: the dated folder in the stored output
// folder, the stored canvas and loops, and the export in a real progress
// window.
#include "export/Html5ExportCommand.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "KTestSupport.h"
#include "effects/ANEffectsServices.h"
#include "gen/LSettings.h"
#include "model/ANProject.h"
#include "product/LProductServices.h"
#include "render/ANRenderServices.h"

namespace {

// Runs the export command from stored values to finished files, then checks the list of canvas
// sizes. The first test writes its values into a private user hive, so PrepareHtml5Export has to
// find folder, canvas and loops there, and RunHtml5ExportTask writes into the folder which that
// preparation put into the settings. The second test needs neither project nor hive: it hands
// BuildCanvasSizeEntries a size and an aspect and compares texts and selection.
TEST(Html5ExportCommand, WritesTheSiteIntoANewDatedFolderUnderTheProgressWindow) {
  InstallProductServices();
  InstallRenderServices();
  InstallEffectsServices();
  ktest::PrivateUserHive hive(L"Html5ExportCommandTest");
  ASSERT_TRUE(hive.IsActive());
  ktest::GdiplusSession gdiplus;
  ktest::TempDir dir;
  ASSERT_TRUE(WriteSetting(L"HTML5Export", L"OutputFolder", dir.Path().c_str()));
  ASSERT_TRUE(WriteSettingInt(L"HTML5Export", L"CanvasWidth", 160));
  ASSERT_TRUE(WriteSettingInt(L"HTML5Export", L"CanvasHeight", 90));
  ASSERT_TRUE(WriteSettingInt(L"HTML5Export", L"LoopCount", 2));

  ANProject project;
  ANComposition* main = new ANComposition(L"Main", 2000, 16, 9, 10);
  project.AppendItem(main);
  project.SetActiveComposition(main);
  ANObjectRectangle* box = new ANObjectRectangle(L"Box", ANPoint{0, 0});
  box->SetSize(0.2, 0.2);
  main->AppendObject(box);

  Html5ExportSettings settings;
  ASSERT_TRUE(PrepareHtml5Export(&project, &settings));
  const std::wstring folder = settings.outputFolder;
  // The 7 characters after the folder are the backslash, "html5" and the blank; the date and time
  // behind them differ from run to run and stay out of the comparison.
  EXPECT_EQ(folder.substr(0, dir.Path().size() + 7), dir.Path() + L"\\html5 ");
  EXPECT_EQ(settings.canvasWidth, 160);
  EXPECT_EQ(settings.canvasHeight, 90);
  EXPECT_EQ(settings.loopCount, 2);

  ASSERT_EQ(RunHtml5ExportTask(nullptr, &settings), L_DONE);
  std::string index, data;
  EXPECT_TRUE(ktest::ReadFileBytes(folder + L"\\index.html", &index));
  // Both reads share one string because only the presence of these two files matters; data.js
  // alone is searched for content.
  EXPECT_TRUE(ktest::ReadFileBytes(folder + L"\\script.js", &index));
  ASSERT_TRUE(ktest::ReadFileBytes(folder + L"\\data.js", &data));
  EXPECT_NE(data.find("   loops: 2"), std::string::npos);
  EXPECT_NE(data.find("   width: 160,"), std::string::npos);
}

}  // namespace

namespace {

// The size list of the Basic page: the presets fitted to the aspect, the
// stored size selected by width or height, else added as "Custom".
TEST(Html5ExportCommand, CanvasSizeListFollowsTheAspect) {
  struct Case {
    int width, height;
    double aspect;
    std::vector<std::wstring> texts;
    int selected;
  } cases[] = {
      {1024,
       576,
       16.0 / 9,
       {L"320 x 180 - Very Low", L"640 x 360 - Low", L"1024 x 576 - Normal", L"1280 x 720 - High",
        L"1920 x 1080 - Very High"},
       2},
      {1024,
       576,
       9.0 / 16,
       {L"135 x 240 - Very Low", L"270 x 480 - Low", L"432 x 768 - Normal", L"405 x 720 - High",
        L"608 x 1080 - Very High"},
       -1},
      {1000,
       500,
       2.0,
       {L"320 x 160 - Very Low", L"640 x 320 - Low", L"1024 x 512 - Normal", L"1280 x 640 - High",
        L"1920 x 960 - Very High", L"1000 x 500 - Custom"},
       5},
  };
  for (Case& c : cases) {
    // At 9:16 no preset has the width 1024 or the height 576, so the stored size is expected as a
    // sixth entry, at index 5.
    if (c.selected < 0) {
      c.texts.push_back(L"1024 x 576 - Custom");
      c.selected = 5;
    }
    Html5CanvasSizeEntry entries[6];
    // The start value -2 equals no expected index, so a call that leaves the selection unset fails
    // the comparison.
    int selected = -2;
    const int count = BuildCanvasSizeEntries(c.width, c.height, c.aspect, entries, &selected);
    std::vector<std::wstring> texts;
    for (int i = 0; i < count; ++i) texts.push_back(entries[i].text);
    EXPECT_EQ(texts, c.texts) << c.aspect;
    EXPECT_EQ(selected, c.selected) << c.aspect;
  }
}

}  // namespace
