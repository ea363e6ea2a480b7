#include "mainwindow/ANMainWindowPanels.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "KTestSupport.h"
#include "UiState.h"
#include "model/ANClipboard.h"
#include "model/ANProject.h"
#include "model/ANProjectFile.h"

namespace {

std::vector<std::wstring> Files(ANMainWindowPanels& panels) {
  std::vector<std::wstring> out;
  const LStringArray& files = panels.mediaBin.List().Files();
  for (int i = 0; i < files.count; ++i) out.push_back(files.items[i]);
  return out;
}

// The media bin's list goes into the project file with the UI state and
// comes back in its order; a project without it empties the bin.
TEST(MainWindowPanels, MediaBinListSurvivesSaveAndOpen) {
  ktest::TempDir dir;
  ANProject project;
  ANComposition* scene = new ANComposition(L"Scene", 5000, 16, 9, 30);
  project.AppendItem(scene);
  project.SetActiveComposition(scene);
  ANClipboard clipboard;
  ANMainWindowPanels saving(&project, &clipboard, nullptr);
  const std::vector<std::wstring> paths = {L"C:\\media\\b.png", L"C:\\media\\a clip.mp4", L"D:\\\u00e9t\u00e9.wav"};
  std::vector<const wchar_t*> pointers;
  for (const auto& p : paths) pointers.push_back(p.c_str());
  saving.mediaBin.List().AppendPaths(pointers.data(), int(pointers.size()));
  ASSERT_EQ(Files(saving), paths);
  UiState writer;
  writer.SetPanels(&saving);
  ANProjectFile file;
  const std::wstring path = dir.File(L"bin.apj");
  ASSERT_TRUE(file.Save(path.c_str(), &project, &writer, false));

  ANMainWindowPanels opening(&project, &clipboard, nullptr);
  const wchar_t* old[] = {L"C:\\old.png"};
  opening.mediaBin.List().AppendPaths(old, 1);
  UiState reader;
  reader.SetPanels(&opening);
  ANProject loaded;
  ANProjectFile in;
  ASSERT_EQ(in.Load(nullptr, path.c_str(), &loaded, &reader, nullptr), L_DONE);
  EXPECT_EQ(Files(opening), paths);
  EXPECT_EQ(reader.LastLoad().taken, 1);

  // A file saved without the bin's list (the stand-in panels) leaves it as it
  // was: nothing of the bin is read.
  UiState standIn;
  ASSERT_TRUE(file.Save(path.c_str(), &project, &standIn, false));
  ASSERT_EQ(in.Load(nullptr, path.c_str(), &loaded, &reader, nullptr), L_DONE);
  EXPECT_EQ(Files(opening), paths);
}

}  // namespace
