/*
 * Runs RunBackgroundRender as a command line would and judges it by its result and by what lies in
 * the folder afterwards. Every test gets its own fixture, whose SetUp saves a small project into
 * the temporary folder. FilesIn lists that whole folder, so a leftover temporary file fails a test
 * just as a missing output does. The tests cover a successful render, refused arguments, and
 * renders that stop or cannot store their files.
 */
#include "ANBackgroundRender.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "KCancelAfter.h"
#include "KTestSupport.h"
#include "effects/ANEffectsServices.h"
#include "gen/LFile.h"
#include "model/ANObject.h"
#include "model/ANProject.h"
#include "model/ANProjectFile.h"
#include "model/ANProperty.h"
#include "model/ANTransform.h"
#include "product/LProductServices.h"
#include "render/ANRenderServices.h"

namespace {

std::vector<std::wstring> FilesIn(const std::wstring& folder) {
  std::vector<std::wstring> names;
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileW((folder + L"\\*").c_str(), &data);
  if (find != INVALID_HANDLE_VALUE) {
    do
      if (wcscmp(data.cFileName, L".") != 0 && wcscmp(data.cFileName, L"..") != 0) names.push_back(data.cFileName);
    while (FindNextFileW(find, &data));
    FindClose(find);
  }
  // Sorted because the order of the search depends on the file system, while the tests compare
  // with fixed lists. A folder that cannot be searched gives an empty list.
  std::sort(names.begin(), names.end());
  return names;
}

// A 16:9 composition of 2 s at 10 fps with one moving ball, saved at path.
bool SaveSmallProject(const std::wstring& path) {
  ANProject project;
  ANComposition* comp = new ANComposition(L"Small", 2000, 16, 9, 10);
  project.AppendItem(comp);
  project.SetActiveComposition(comp);
  ANObjectEllipse* ball = new ANObjectEllipse(L"Ball", ANPoint{0, 0});
  ball->SetSize(0.2, 0.2);
  ball->duration = 2000;
  // The two keys lie at the ends of the 2000 ms, so the ball moves through the whole animation and
  // its frames differ.
  ball->GetTransform()->GetPosition()->SetKey(0, ANPoint{-0.5, 0});
  ball->GetTransform()->GetPosition()->SetKey(2000, ANPoint{0.5, 0});
  comp->AppendObject(ball);
  ANProjectFile file;
  return file.Save(path.c_str(), &project, nullptr, true);
}

class BackgroundRender : public ::testing::Test {
 protected:
  // Runs once, before the first SetUp, so the services are in place when the project is saved.
  static void SetUpTestSuite() {
    InstallProductServices();
    InstallRenderServices();
    InstallEffectsServices();
  }
  // A fatal failure here keeps the test body from running without its project.
  void SetUp() override { ASSERT_TRUE(SaveSmallProject(dir.File(L"small.apj"))); }

  LResult Render(LCancelCheck& check, const wchar_t* rate, const std::wstring& wav = L"") {
    // Named strings, because args holds bare pointers into them that must stay valid until the
    // render returns.
    const std::wstring project = dir.File(L"small.apj"), out = dir.File(L"out.png");
    std::vector<const wchar_t*> args = {L"kestrova.exe", L"-render_apng", L"160", L"90", rate,
                                        project.c_str(), out.c_str()};
    // The sound path is an optional eighth argument; without it no sound is asked for.
    if (!wav.empty()) args.push_back(wav.c_str());
    return RunBackgroundRender(check, args.data(), int(args.size()));
  }

  ktest::TempDir dir;
};

TEST_F(BackgroundRender, WritesTheAnimationAndTheSoundOnlyWhenAsked) {
  LNeverCancel never;
  EXPECT_EQ(Render(never, L"10"), L_DONE);
  // The extra parentheses keep the commas within the braces from splitting the macro's arguments.
  EXPECT_EQ(FilesIn(dir.Path()), (std::vector<std::wstring>{L"out.png", L"small.apj"}));
  std::string png;
  ASSERT_TRUE(ktest::ReadFileBytes(dir.File(L"out.png"), &png));
  EXPECT_EQ(png.compare(0, 8, "\x89PNG\r\n\x1a\n"), 0);
  // The acTL chunk marks an animated PNG; the signature alone would also match a still picture.
  EXPECT_NE(png.find("acTL"), std::string::npos);

  // This second render also has to replace the out.png of the first.
  EXPECT_EQ(Render(never, L"10", dir.File(L"out.wav")), L_DONE);
  EXPECT_EQ(FilesIn(dir.Path()), (std::vector<std::wstring>{L"out.png", L"out.wav", L"small.apj"}));
}

TEST_F(BackgroundRender, RefusesBadArgumentsBeforeWritingAnything) {
  LNeverCancel never;
  const std::wstring project = dir.File(L"small.apj"), out = dir.File(L"out.png");
  const std::wstring missing = dir.File(L"missing.apj");
  // Apart from the bare program name, each case spoils one part of a valid command line: the mode,
  // the project path, the rate, the width or the height.
  struct Case {
    std::vector<const wchar_t*> args;
    LResult expected;
  } cases[] = {
      {{L"kestrova.exe"}, L_FAILED},
      {{L"kestrova.exe", L"-render_gif", L"160", L"90", L"10", project.c_str(), out.c_str()}, L_FAILED},
      {{L"kestrova.exe", L"-render_apng", L"160", L"90", L"10", missing.c_str(), out.c_str()}, L_FAILED},
      {{L"kestrova.exe", L"-render_apng", L"160", L"90", L"0", project.c_str(), out.c_str()}, L_FAILED},
      {{L"kestrova.exe", L"-render_apng", L"wide", L"90", L"10", project.c_str(), out.c_str()}, L_FAILED},
      {{L"kestrova.exe", L"-render_apng", L"160", L"-90", L"10", project.c_str(), out.c_str()}, L_FAILED},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RunBackgroundRender(never, c.args.data(), int(c.args.size())), c.expected) << c.args.size();
    // Checked after every case, so a file left by one of them is reported there and not at a later
    // one.
    EXPECT_EQ(FilesIn(dir.Path()), std::vector<std::wstring>{L"small.apj"});
  }
}

// The render stops at several points, or cannot put its files in place
// (another program holds the earlier sound open), or is told to write its
// sound over a folder: the files that were there before keep their bytes,
// and nothing else is left behind.
TEST_F(BackgroundRender, AStoppedOrFailedRenderKeepsEarlierFilesAndLeavesNothing) {
  ASSERT_TRUE(ktest::WriteFileBytes(dir.File(L"out.png"), "an older animation"));
  ASSERT_TRUE(ktest::WriteFileBytes(dir.File(L"out.wav"), "an older sound"));
  ASSERT_TRUE(CreateFolder(dir.File(L"folder.wav").c_str()));
  // Taken after the older files and the folder were put in place, so it is the exact state each
  // failed render must leave.
  const std::vector<std::wstring> before = FilesIn(dir.Path());
  auto expectKept = [&](const char* label) {
    EXPECT_EQ(FilesIn(dir.Path()), before) << label;
    std::string kept;
    EXPECT_TRUE(ktest::ReadFileBytes(dir.File(L"out.png"), &kept) && kept == "an older animation") << label;
    EXPECT_TRUE(ktest::ReadFileBytes(dir.File(L"out.wav"), &kept) && kept == "an older sound") << label;
    // The list holds names only and would not show a folder replaced by a file of the same name.
    EXPECT_TRUE(IsFolder(dir.File(L"folder.wav").c_str())) << label;
  };
  // The different counts stop the render at different points. Only L_DONE is ruled out, so the
  // test does not fix which other result a stopped render gives.
  for (int polls : {0, 3, 12, 40}) {
    ktest::CancelAfter stop(polls);
    EXPECT_NE(Render(stop, L"10", dir.File(L"out.wav")), L_DONE) << polls;
    expectKept("stopped");
  }
  LNeverCancel never;
  {
    // Share mode 0 keeps others from opening or replacing the file while this handle is open.
    HANDLE held = CreateFileW(dir.File(L"out.wav").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    EXPECT_EQ(Render(never, L"10", dir.File(L"out.wav")), L_FAILED);
    // Closed before the check, since expectKept has to read out.wav itself.
    CloseHandle(held);
    expectKept("held open");
  }
  // Only the sound's place is taken here, yet the older out.png must survive too: the animation
  // may not be replaced when the sound fails.
  EXPECT_EQ(Render(never, L"10", dir.File(L"folder.wav")), L_FAILED);
  expectKept("a folder");
}

}  // namespace
