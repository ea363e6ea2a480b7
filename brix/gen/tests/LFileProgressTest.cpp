// Long file operations through a cancel check: writes, copies and the
// deletion of old files.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "KTestSupport.h"
#include "gen/LCancelCheck.h"
#include "gen/LFile.h"
#include "gen/LPath.h"

namespace {

// Records what an operation reports and cancels at the n-th question (or,
// with -1, at the first question after a sub-task reported a text).
class Recorder : public LNeverCancel {
 public:
  // With the default 0 the recorder never cancels. A positive n answers yes at question n and at
  // each later one, because the count goes on rising.
  explicit Recorder(int cancelAtQuestion = 0) : cancelAt_(cancelAtQuestion) {}
  bool IsCancelled() override {
    // Texts are stored as "level:text", so the first character is the level digit, and anything
    // but 0 comes from a sub-task. Only the latest text counts: a new level 0 text would turn the
    // answer back to no.
    if (cancelAt_ < 0) return !texts.empty() && texts.back()[0] != L'0';
    return cancelAt_ > 0 && ++questions_ >= cancelAt_;
  }
  void SetText(const wchar_t* text, int level) override { texts.push_back(std::to_wstring(level) + L":" + text); }
  void SetProgress(double fraction) override { progress.push_back(fraction); }
  std::vector<std::wstring> texts;
  std::vector<double> progress;

 private:
  int cancelAt_;
  int questions_ = 0;
};

std::string CountingBytes(size_t n) {
  std::string s(n, '\0');
  // Without the i / 256 term the pattern would repeat every 256 bytes, since 256 * 13 is a
  // multiple of 256. With it, a piece written at a wrong multiple of 256, such as 10240, shows up
  // in the comparison.
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>(i * 13 + i / 256);
  return s;
}

void SetAge(const std::wstring& path, time_t secondsAgo) {
  FILETIME ft;
  // A failed ASSERT here leaves only this helper, not the test that called it; the failure is
  // still recorded.
  ASSERT_TRUE(TimeToFileTime(time(nullptr) - secondsAgo, &ft));
  LFile file = LFile::OpenReadWrite(path.c_str());
  // Only the last-write time is set; the null arguments leave the creation and access times alone.
  ASSERT_TRUE(SetFileTime(file.Handle(), nullptr, nullptr, &ft));
}

constexpr time_t kDay = 86400;

}  // namespace

TEST(LFileProgress, WriteInPiecesReportsEachAndHonoursCancel) {
  ktest::TempDir dir;
  const std::string data = CountingBytes(25000);
  {
    // The inner block ends the file object before the bytes are read back by name.
    LFile file = LFile::InitCreate(dir.File(L"out.bin").c_str());
    Recorder progress;
    EXPECT_EQ(WriteWithProgress(progress, file, data.data(), data.size()), 0);
    // 25000 bytes go out as 10240, 10240 and the remaining 4520, with a report after each piece.
    EXPECT_EQ(progress.progress, (std::vector<double>{10240.0 / 25000, 20480.0 / 25000, 1.0}));
  }
  std::string back;
  ASSERT_TRUE(ktest::ReadFileBytes(dir.File(L"out.bin"), &back));
  EXPECT_EQ(back, data);

  LFile file = LFile::InitCreate(dir.File(L"cut.bin").c_str());
  Recorder cancelling(2);
  // The second question is answered yes, so one piece is on disk by then. The result is 1 for a
  // cancel, against 0 for success and 2 for a failure. The partial file stays, unlike the target
  // of a cancelled copy.
  EXPECT_EQ(WriteWithProgress(cancelling, file, data.data(), data.size()), 1);
  EXPECT_EQ(file.GetSize(), 10240u);
  LFile closed;
  Recorder progress;
  EXPECT_EQ(WriteWithProgress(progress, closed, data.data(), data.size()), 2);
}

TEST(LFileProgress, CopyKeepsTimeAndLeavesNothingWhenCancelledOrFailed) {
  ktest::TempDir dir;
  const std::wstring source = dir.File(L"source.bin"), target = dir.File(L"target.bin");
  const std::string data = CountingBytes(200000);
  ASSERT_TRUE(ktest::WriteFileBytes(source, data));
  // The source is dated three days back so that a copied time differs from the time a freshly
  // written target would get.
  SetAge(source, 3 * kDay);

  Recorder progress;
  EXPECT_EQ(CopyFileWithProgress(progress, source.c_str(), target.c_str()), 0);
  std::string back;
  ASSERT_TRUE(ktest::ReadFileBytes(target, &back));
  EXPECT_EQ(back, data);
  EXPECT_EQ(GetFileModifiedTime(target.c_str()), GetFileModifiedTime(source.c_str()));
  ASSERT_GE(progress.texts.size(), 2u);
  EXPECT_EQ(progress.texts[0], L"0:Copy File");
  EXPECT_EQ(progress.texts[1], L"1:target.bin");
  EXPECT_EQ(progress.progress.front(), 0.0);
  EXPECT_EQ(progress.progress.back(), 1.0);
  EXPECT_LE(progress.progress.size(), 9u);  // 7 blocks, at most one report each, plus 0 and 1

  // An empty source gives an empty target with the source's time.
  const std::wstring empty = dir.File(L"empty.bin"), emptyCopy = dir.File(L"empty-copy.bin");
  ASSERT_TRUE(ktest::WriteFileBytes(empty, ""));
  SetAge(empty, 10 * kDay);
  Recorder quiet;
  EXPECT_EQ(CopyFileWithProgress(quiet, empty.c_str(), emptyCopy.c_str()), 0);
  EXPECT_EQ(GetFileSizeByName(emptyCopy.c_str()), 0u);
  EXPECT_TRUE(PathExists(emptyCopy.c_str()));
  EXPECT_EQ(GetFileModifiedTime(emptyCopy.c_str()), GetFileModifiedTime(empty.c_str()));
  // With no bytes to copy, the progress must still end at 1.0.
  EXPECT_EQ(quiet.progress.back(), 1.0);

  // Cancelled after two blocks: no partial target.
  const std::wstring cancelled = dir.File(L"cancelled.bin");
  Recorder cancelling(3);
  EXPECT_EQ(CopyFileWithProgress(cancelling, source.c_str(), cancelled.c_str()), 1);
  EXPECT_FALSE(PathExists(cancelled.c_str()));

  // Missing source, or a target folder that does not exist.
  Recorder failing;
  // The target does not exist at this point, so the next check shows that a missing source does
  // not leave an empty target behind.
  EXPECT_EQ(CopyFileWithProgress(failing, dir.File(L"missing").c_str(), cancelled.c_str()), 2);
  EXPECT_FALSE(PathExists(cancelled.c_str()));
  EXPECT_EQ(CopyFileWithProgress(failing, source.c_str(), dir.File(L"no\\such\\t.bin").c_str()), 2);
}

TEST(LFileProgress, DeleteOldFilesKeepsNewerFilesAndStopsOnCancel) {
  ktest::TempDir dir;
  const std::wstring root = dir.File(L"temp");
  ASSERT_TRUE(CreateFolderTree((root + L"\\old\\older").c_str()));
  ASSERT_TRUE(CreateFolder((root + L"\\mixed").c_str()));
  // The ages 29 and 31 days lie on either side of the 30 day limit used below, with a day's margin
  // so that the running time of the test cannot tip them over.
  const struct {
    const wchar_t* name;
    time_t age;
    bool kept;
  } files[] = {
      {L"\\recent.txt", 29 * kDay, true},
      {L"\\stale.txt", 31 * kDay, false},
      {L"\\old\\a.txt", 40 * kDay, false},
      {L"\\old\\older\\b.txt", 400 * kDay, false},
      {L"\\mixed\\new.txt", 1 * kDay, true},
      {L"\\mixed\\old.txt", 60 * kDay, false},
  };
  for (const auto& f : files) {
    ASSERT_TRUE(ktest::WriteFileBytes(root + f.name, "x"));
    // The age must be set after the write, which would otherwise stamp the file with the current
    // time, and before stale.txt becomes read-only, which would stop it being opened for writing.
    SetAge(root + f.name, f.age);
  }
  // Windows refuses to delete a read-only file, so the full run below succeeds only if the
  // attribute is dealt with first.
  SetFileAttributesW((root + L"\\stale.txt").c_str(), FILE_ATTRIBUTE_READONLY);

  // Cancelled inside a subfolder: the whole run stops and the subfolder stays.
  Recorder cancelling(-1);
  EXPECT_EQ(DeleteOldFiles(cancelling, root.c_str(), 30 * kDay), 1);
  // The cancel comes in whichever subfolder reports first. The order of the listing is not fixed
  // here, so both folders are checked.
  EXPECT_TRUE(IsFolder((root + L"\\old").c_str()));
  EXPECT_TRUE(IsFolder((root + L"\\mixed").c_str()));

  // This run starts from whatever the cancelled one left; the checks look only at the final state,
  // so files already gone do no harm.
  Recorder progress;
  EXPECT_EQ(DeleteOldFiles(progress, root.c_str(), 30 * kDay), 0);
  for (const auto& f : files) EXPECT_EQ(PathExists((root + f.name).c_str()), f.kept) << testing::PrintToString(std::wstring(f.name));
  EXPECT_FALSE(PathExists((root + L"\\old").c_str()));  // emptied, then removed
  EXPECT_TRUE(IsFolder((root + L"\\mixed").c_str()));
  EXPECT_EQ(progress.texts.front(), L"0:Please wait...");
  EXPECT_NEAR(progress.progress.back(), 1.0, 1e-9);
  // Progress must never step back, even when the work moves into a subfolder and out again.
  for (size_t i = 1; i < progress.progress.size(); ++i) EXPECT_GE(progress.progress[i], progress.progress[i - 1]);

  Recorder none;
  EXPECT_EQ(DeleteOldFiles(none, dir.File(L"missing").c_str(), 0), 2);
  EXPECT_EQ(DeleteOldFiles(none, L"", 0), 2);
}

TEST(LPath, FormatIntoFixedBuffers) {
  wchar_t wide[8];
  // Eight characters hold seven and the terminator, so "abc-12345" is cut to "abc-123". The result
  // is the length stored, not the nine characters the full text would need.
  EXPECT_EQ(FormatStringW(8, wide, L"%s-%d", L"abc", 12345), 7);
  EXPECT_STREQ(wide, L"abc-123");
  // With size 0 there is no room even for a terminator; the marker shows that the buffer is left
  // untouched.
  wide[0] = L'#';
  EXPECT_EQ(FormatStringW(0, wide, L"%d", 1), 0);
  EXPECT_EQ(wide[0], L'#');
  char narrow[260];
  EXPECT_EQ(FormatStringA(260, narrow, "Depth%i", 3), 6);
  EXPECT_STREQ(narrow, "Depth3");
}
