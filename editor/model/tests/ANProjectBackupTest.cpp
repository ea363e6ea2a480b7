/*
 * Runs project backups on real folders and reads the results back from disk. BuildProject makes a
 * project whose objects show given files, BackupProject copies those files and writes the project
 * next to them, and a recording check object collects the messages, errors and progress and can
 * cancel at a chosen message. The first test follows a successful backup through moving the folder
 * and loading it again. The second goes through the failures, where the result is 2 for an error
 * and 1 for a cancel.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <functional>
#include <vector>
#include <string>

#include "KRecordingCheck.h"
#include "KTestSupport.h"
#include "gen/LFile.h"
#include "gen/LPath.h"
#include "model/ANProject.h"
#include "model/ANProjectBackup.h"
#include "model/ANProjectFile.h"

namespace {

// A project with one composition whose image objects show the given files.
void BuildProject(ANProject* p, const std::vector<std::wstring>& files) {
  // The objects are handed to the project and composition as they are made; nothing here deletes
  // them.
  ANComposition* c = new ANComposition(L"Scene", 4000, 16, 9, 30);
  p->AppendItem(c);
  p->SetActiveComposition(c);
  for (const std::wstring& f : files)
    c->AppendObject(new ANObjectMedia(AN_TYPE_OBJECT_IMAGE, new ANMediaImage(f.c_str(), 8, 8)));
}

// Each byte becomes one wide character, which is right for the ASCII content used here. A missing
// file gives "<missing>", which no test file contains, so a comparison fails with a clear message.
std::wstring ReadText(const std::wstring& path) {
  std::string bytes;
  if (!ktest::ReadFileBytes(path, &bytes)) return L"<missing>";
  return std::wstring(bytes.begin(), bytes.end());
}

// Two files of the same name from two folders: the second is copied as
// "a - 1.png"; the backup's media paths are relative, so the backup folder
// still works after it was moved.
TEST(BackupProject, CopiesMediaAndPointsTheBackupAtTheCopies) {
  ktest::TempDir dir;
  const std::wstring one = dir.File(L"one"), two = dir.File(L"two"), backup = dir.File(L"backup");
  ASSERT_TRUE(CreateDirectoryW(one.c_str(), nullptr) && CreateDirectoryW(two.c_str(), nullptr) &&
              CreateDirectoryW(backup.c_str(), nullptr));
  ASSERT_TRUE(ktest::WriteFileBytes(one + L"\\a.png", "first"));
  ASSERT_TRUE(ktest::WriteFileBytes(two + L"\\a.png", "second"));
  ANProject p;
  // The third object shows the first file again. It must share that file's copy, so no "a - 2.png"
  // may appear.
  BuildProject(&p, {one + L"\\a.png", two + L"\\a.png", one + L"\\a.png"});

  ktest::RecordingCheck check;
  ASSERT_EQ(BackupProject(check, &p, nullptr, backup.c_str(), L"Show"), 0) << (check.errors.empty() ? L"" : check.errors[0]);
  EXPECT_TRUE(check.errors.empty());
  EXPECT_EQ(ReadText(backup + L"\\a.png"), L"first");
  EXPECT_EQ(ReadText(backup + L"\\a - 1.png"), L"second");
  EXPECT_FALSE(PathExists((backup + L"\\a - 2.png").c_str()));
  for (const wchar_t* text : {L"0:Preparing the project file for backup...", L"0:Checking project files...",
                              L"0:Backing up: a.png", L"0:Backing up project file", L"0:Completed backing up"})
    EXPECT_TRUE(check.HasText(text)) << text;
  ASSERT_FALSE(check.progress.empty());
  EXPECT_EQ(check.progress.back(), 1.0);
  // Progress may stand still but must not go back, and it ends at exactly 1.
  for (size_t i = 1; i < check.progress.size(); ++i) EXPECT_GE(check.progress[i], check.progress[i - 1]);
  // The project itself still shows the original files.
  ANObject* first = static_cast<ANComposition*>(p.items)->FirstObject();
  EXPECT_EQ(std::wstring(static_cast<ANMediaFile*>(first->GetMediaItem())->path), one + L"\\a.png");

  const std::wstring moved = dir.File(L"moved");
  // After the move an absolute path into the old backup folder would lead nowhere, so only paths
  // relative to the project file can still load.
  ASSERT_TRUE(MoveFileW(backup.c_str(), moved.c_str()));
  ANProject loaded;
  ktest::RecordingCheck again;
  ANProjectFile file;
  ASSERT_EQ(file.Load(&again, (moved + L"\\Show.apj").c_str(), &loaded, nullptr, nullptr), 0);
  ANComposition* c = static_cast<ANComposition*>(loaded.items);
  ASSERT_NE(c, nullptr);
  const std::wstring expected[] = {moved + L"\\a.png", moved + L"\\a - 1.png", moved + L"\\a.png"};
  int i = 0;
  for (ANObject* o = c->FirstObject(); o; o = o->NextObject(), ++i) {
    // Stops before the index would run past the three expected paths.
    ASSERT_LT(i, 3);
    EXPECT_EQ(std::wstring(static_cast<ANMediaFile*>(o->GetMediaItem())->path), expected[i]);
  }
  // Also catches a composition that came back with fewer objects, which the loop alone would let
  // pass.
  EXPECT_EQ(i, 3);
}

// A sparse file larger than the free space of the drive (nothing is
// written into it).
bool MakeFileLargerThanFreeSpace(const std::wstring& path, const std::wstring& folder) {
  uint64_t freeKb = 0;
  // The free space comes in KB and is turned into bytes below.
  if (!QueryFreeDiskSpaceKB(folder.c_str(), &freeKb)) return false;
  HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  LARGE_INTEGER end;
  // One GiB on top keeps the file too large even if some space is freed meanwhile. With 1000 KB
  // free the size is 1,024,000 + 1,073,741,824 bytes.
  end.QuadPart = static_cast<LONGLONG>(freeKb * 1024 + (1ull << 30));
  // Moving the file pointer and setting the end there gives the file its length without any data
  // being written.
  const bool ok = SetFilePointerEx(h, end, nullptr, FILE_BEGIN) && SetEndOfFile(h);
  CloseHandle(h);
  return ok;
}

TEST(BackupProject, FailuresAndCancelSayWhatHappened) {
  struct Case {
    const char* name;
    // Puts the media files into the media folder; returns their paths.
    std::function<std::vector<std::wstring>(const std::wstring& media)> setup;
    const wchar_t* backupName;  // inside the temporary folder
    int result;
    // Gets the temporary folder itself, while setup gets the media folder inside it.
    std::function<std::wstring(const std::wstring& root)> error;  // "" for none
    std::wstring cancelOnText;
  };
  // The first row's m.png is never created, yet the expected message is about the project file: a
  // backup folder that can't be written to is reported ahead of any missing media.
  const Case cases[] = {
      {"no backup folder",
       [](const std::wstring& d) { return std::vector<std::wstring>{d + L"\\m.png"}; }, L"absent", 2,
       [](const std::wstring& d) { return L"Can't save project file " + d + L"\\absent\\Show.apj."; }, L""},
      {"missing media file",
       [](const std::wstring& d) { return std::vector<std::wstring>{d + L"\\gone.png"}; }, L"backup", 2,
       [](const std::wstring& d) { return L"Can't copy file " + d + L"\\media\\gone.png to backup folder"; }, L""},
      {"not enough space",
       [](const std::wstring& d) {
         // Cancelling at the copy keeps a failed space check from writing.
         return MakeFileLargerThanFreeSpace(d + L"\\huge.bin", d) ? std::vector<std::wstring>{d + L"\\huge.bin"}
                                                                   : std::vector<std::wstring>{};
       },
       L"backup", 2,
       [](const std::wstring&) {
         // If the copy did start, the cancel would give result 1 instead of 2 and the row would
         // fail.
         return std::wstring(L"You do not have enough free space on the selected drive to backup this project.");
       },
       L"Backing up: huge.bin"},
      {"cancelled copy",
       [](const std::wstring& d) {
         ktest::WriteFileBytes(d + L"\\b.bin", std::string(200000, 'b'));
         return std::vector<std::wstring>{d + L"\\b.bin"};
       },
       L"backup", 1, [](const std::wstring&) { return std::wstring(); }, L"Backing up: b.bin"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    ktest::TempDir dir;
    const std::wstring media = dir.File(L"media");
    ASSERT_TRUE(CreateDirectoryW(media.c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryW(dir.File(L"backup").c_str(), nullptr));
    const std::vector<std::wstring> files = k.setup(media);
    // An empty list means that setup failed, for example because the large file could not be made.
    ASSERT_FALSE(files.empty()) << "could not prepare the media";
    ANProject p;
    BuildProject(&p, files);
    ktest::RecordingCheck check;
    check.cancelOnText = k.cancelOnText;
    const std::wstring backup = dir.File(k.backupName);
    EXPECT_EQ(BackupProject(check, &p, nullptr, backup.c_str(), L"Show"), k.result);
    const std::wstring error = k.error(dir.Path());
    if (error.empty()) {
      EXPECT_TRUE(check.errors.empty());
    } else {
      // One problem gives one message, without further errors that follow from it.
      ASSERT_EQ(check.errors.size(), 1u);
      EXPECT_EQ(check.errors[0], error);
    }
    // Nothing half-copied is left behind.
    EXPECT_FALSE(PathExists((dir.File(L"backup") + L"\\b.bin").c_str()));
    EXPECT_FALSE(PathExists((dir.File(L"backup") + L"\\huge.bin").c_str()));
  }
}

}  // namespace
