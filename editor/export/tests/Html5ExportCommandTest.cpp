// The Save HTML5 command's steps: the dated folder in the stored output
// folder, the stored canvas and loops, and the export in a real progress
// window.
#include "export/Html5ExportCommand.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "KTestSupport.h"
#include "effects/ANEffectsServices.h"
#include "gen/LSettings.h"
#include "model/ANProject.h"
#include "product/LProductServices.h"
#include "render/ANRenderServices.h"

namespace {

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
  EXPECT_EQ(folder.substr(0, dir.Path().size() + 7), dir.Path() + L"\\html5 ");
  EXPECT_EQ(settings.canvasWidth, 160);
  EXPECT_EQ(settings.canvasHeight, 90);
  EXPECT_EQ(settings.loopCount, 2);

  ASSERT_EQ(RunHtml5ExportTask(nullptr, &settings), L_DONE);
  std::string index, data;
  EXPECT_TRUE(ktest::ReadFileBytes(folder + L"\\index.html", &index));
  EXPECT_TRUE(ktest::ReadFileBytes(folder + L"\\script.js", &index));
  ASSERT_TRUE(ktest::ReadFileBytes(folder + L"\\data.js", &data));
  EXPECT_NE(data.find("   loops: 2"), std::string::npos);
  EXPECT_NE(data.find("   width: 160,"), std::string::npos);
}

}  // namespace
