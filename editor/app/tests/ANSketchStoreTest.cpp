/*
 * Runs two stores one after the other over one temporary folder and checks where their sketches go
 * and what stays on disk. The end of each block destroys its store, so the checks after it see
 * what that store left. The second block builds on the first.
 */
#include "mainwindow/ANSketchStore.h"

#include "gen/LFile.h"
#include "image/LImage.h"

#include "KTestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(ANSketchStore, TheRunTakesTheFirstFreeFolderAndKeepsFilesOnlyAfterASave) {
  ktest::TempDir dir;
  ASSERT_TRUE(CreateDirectoryW(dir.File(L"0").c_str(), nullptr));
  LImage sketch;
  ASSERT_TRUE(sketch.Allocate(L_PIXEL_FORMAT_BGRA32, 8, 6));
  wchar_t first[260], second[260];
  {
    ANSketchStore store(dir.Path().c_str());
    EXPECT_EQ(std::wstring(store.Folder()), dir.File(L"1")) << "folder 0 is an earlier run's";
    EXPECT_FALSE(PathExists(store.Folder())) << "made with the first sketch only";
    // No sketch exists yet, so this call leaves KeepFiles false and both files go with the store.
    store.KeepIfLastSketchExists();
    EXPECT_FALSE(store.KeepFiles()) << "a save without sketches keeps nothing";
    ASSERT_TRUE(store.SaveSketch(sketch, first));
    EXPECT_EQ(std::wstring(first), dir.File(L"1\\Sketch_1.png"));
    ASSERT_TRUE(store.SaveSketch(sketch, second));
    EXPECT_EQ(std::wstring(store.LastSketchFile()), dir.File(L"1\\Sketch_2.png"));
  }
  EXPECT_FALSE(PathExists(first));
  EXPECT_FALSE(PathExists(second));
  EXPECT_TRUE(IsFolder(dir.File(L"1").c_str())) << "the folder stays";
  {
    // Folder 1 still stands, though empty, so the search for a free number goes on to 2.
    ANSketchStore store(dir.Path().c_str());
    EXPECT_EQ(std::wstring(store.Folder()), dir.File(L"2"));
    LImage empty;
    EXPECT_FALSE(store.SaveSketch(empty, first)) << "an image that cannot be saved";
    EXPECT_EQ(store.Files().count, 0);
    ASSERT_TRUE(store.SaveSketch(sketch, second));
    EXPECT_EQ(std::wstring(second), dir.File(L"2\\Sketch_2.png")) << "the failed save used its number";
    store.KeepIfLastSketchExists();
    EXPECT_TRUE(store.KeepFiles());
  }
  EXPECT_TRUE(PathExists(second)) << "kept after the project was saved";
}

}  // namespace
