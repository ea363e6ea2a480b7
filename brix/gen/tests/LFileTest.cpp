#include "gen/LFile.h"

#include <windows.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "KTestSupport.h"
#include "gen/LByteSource.h"

namespace {

// Opens the file on another thread (without sharing unless told), signals,
// keeps it for holdMs and closes it.
class FileHolder {
 public:
  // Holds the file for holdMs, or with INFINITE until the holder goes.
  FileHolder(const std::wstring& path, DWORD holdMs, DWORD sharing = 0) {
    ready_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    release_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    thread_ = std::thread([this, path, holdMs, sharing] {
      HANDLE h = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, sharing, nullptr, OPEN_EXISTING, 0, nullptr);
      held_ = h != INVALID_HANDLE_VALUE;
      SetEvent(ready_);
      WaitForSingleObject(release_, holdMs);
      if (held_) CloseHandle(h);
    });
    WaitForSingleObject(ready_, INFINITE);
  }
  ~FileHolder() {
    SetEvent(release_);
    thread_.join();
    CloseHandle(release_);
    CloseHandle(ready_);
  }
  bool Held() const { return held_; }

 private:
  HANDLE ready_;
  HANDLE release_;
  bool held_ = false;
  std::thread thread_;
};

// Bytes of a file and the lines a reader must find in them.
struct LineCase {
  std::string bytes;
  std::vector<std::string> lines;
};

// Writes each case's bytes and compares the lines readLines(path) finds.
template <class ReadLines>
void CheckLineCases(const std::vector<LineCase>& cases, ReadLines readLines) {
  ktest::TempDir dir;
  const std::wstring path = dir.File(L"lines.txt");
  for (const LineCase& c : cases) {
    ASSERT_TRUE(ktest::WriteFileBytes(path, c.bytes));
    EXPECT_EQ(readLines(path), c.lines) << c.bytes.substr(0, 20);
  }
}

std::string PatternBytes(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
  return s;
}

}  // namespace

TEST(LFileRetry, PauseScheduleDoublesUntilTheBudgetIsNotLargerThanThePause) {
  struct Case {
    uint32_t budget;
    std::vector<uint64_t> pauses;
  } cases[] = {
      {1000, {8, 16, 32, 64, 128, 256}},  // then 512 is not below the remaining 496
      {3000, {24, 48, 96, 192, 384, 768}},
      {5000, {40, 80, 160, 320, 640, 1280}},
      {500, {4, 8, 16, 32, 64, 128}},
      {1, {}},  // pause 1 is not below the budget 1
      {0, {}},
  };
  for (const Case& c : cases) {
    LRetryPauses pauses(c.budget);
    std::vector<uint64_t> got;
    for (uint64_t p; (p = pauses.Advance()) != 0;) got.push_back(p);
    EXPECT_EQ(got, c.pauses) << "budget " << c.budget;
  }
}

TEST(LFileRetry, SharingViolationIsRetriedWithinTheBudgetAndFailsAfterIt) {
  ktest::TempDir dir;
  const std::wstring path = dir.File(L"held.bin");
  ASSERT_TRUE(ktest::WriteFileBytes(path, "data"));

  {  // released after 150 ms: the open succeeds during the pauses (the
     // budget is long, so that a loaded machine still lets go within it)
    FileHolder holder(path, 150);
    ASSERT_TRUE(holder.Held());
    const DWORD start = GetTickCount();
    LFile file(OpenFileForReadRetry(path.c_str(), 120000));
    EXPECT_TRUE(file.IsOpen());
    EXPECT_GE(GetTickCount() - start, 100u);
  }
  {  // held past the budget: pauses of 8 + 16 + ... + 256 = 504 ms, then failure
    FileHolder holder(path, INFINITE);
    const DWORD start = GetTickCount();
    LFile file;
    EXPECT_FALSE(file.OpenForRead(path.c_str(), 1000));
    const DWORD error = GetLastError();
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    EXPECT_GE(GetTickCount() - start, 450u);
  }
  {  // other errors fail at once: a retry would spend the whole budget
    const DWORD start = GetTickCount();
    LFile file;
    EXPECT_FALSE(file.OpenForRead(dir.File(L"missing.bin").c_str(), 120000));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    EXPECT_LT(GetTickCount() - start, 120000u);
  }
}

TEST(LFileRetry, LockedWaitAnswersWhetherTheHolderKeptTheFile) {
  ktest::TempDir dir;
  const std::wstring path = dir.File(L"locked.bin");
  ASSERT_TRUE(ktest::WriteFileBytes(path, "x"));
  {
    FileHolder holder(path, 150);
    EXPECT_TRUE(IsFileLocked(path.c_str()));
    EXPECT_FALSE(IsFileLockedWait(path.c_str()));  // let go within 3,000 ms
  }
  {
    // 24 + 48 + ... + 768 = 1,512 ms of pauses, then still held.
    FileHolder holder(path, INFINITE);
    const DWORD start = GetTickCount();
    EXPECT_TRUE(IsFileLockedWait(path.c_str()));
    EXPECT_GE(GetTickCount() - start, 1400u);
  }
  EXPECT_FALSE(IsFileLockedWait(dir.File(L"missing").c_str()));
}

TEST(LFileRetry, DeleteAndCopyWaitForAHolderToLetGo) {
  ktest::TempDir dir;
  const std::wstring a = dir.File(L"a.bin"), b = dir.File(L"b.bin");
  ASSERT_TRUE(ktest::WriteFileBytes(a, "new"));
  ASSERT_TRUE(ktest::WriteFileBytes(b, "old"));
  {
    FileHolder holder(b, 200);
    EXPECT_TRUE(CopyFileRetry(3000, a.c_str(), b.c_str()));
  }
  std::string content;
  ASSERT_TRUE(ktest::ReadFileBytes(b, &content));
  EXPECT_EQ(content, "new");
  {
    FileHolder holder(b, 200);
    EXPECT_FALSE(RemoveFile(b.c_str()));
    EXPECT_TRUE(DeleteFileRetry(3000, b.c_str()));
  }
  EXPECT_FALSE(PathExists(b.c_str()));
}

TEST(LFileRetry, ReplacingMoveWaitsForHoldersOfTheTargetAndFailsOnAFolder) {
  ktest::TempDir dir;
  const std::wstring target = dir.File(L"saved.apj"), temp = dir.File(L"saved.tmp");
  constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  // Each holder lets go of the target 200 ms after the move began (a reader
  // closing its handle): the move waits for it instead of failing at once.
  struct Case {
    DWORD sharing;
    const char* holder;
  } cases[] = {
      // Windows answers a sharing violation, Wine access denied.
      {0, "a writer that shares nothing"},
      // Windows lets the target go; Wine answers access denied while any
      // handle is open.
      {kShareAll, "a reader that shares everything"},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(ktest::WriteFileBytes(target, "old"));
    ASSERT_TRUE(ktest::WriteFileBytes(temp, c.holder));
    FileHolder holder(target, 200, c.sharing);
    ASSERT_TRUE(holder.Held()) << c.holder;
    EXPECT_TRUE(MoveFileReplaceRetry(temp.c_str(), target.c_str())) << c.holder << ", error " << GetLastError();
    std::string content;
    EXPECT_TRUE(ktest::ReadFileBytes(target, &content));
    EXPECT_EQ(content, c.holder);
  }
  // A folder in the target's place refuses for good: the move fails with the
  // refusal and leaves both as they were.
  const std::wstring folder = dir.File(L"folder.apj");
  ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
  EXPECT_FALSE(MoveFileReplaceRetry(target.c_str(), folder.c_str()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_TRUE(PathExists(target.c_str()));
  EXPECT_TRUE(GetFileAttributesW(folder.c_str()) & FILE_ATTRIBUTE_DIRECTORY);
}

TEST(LFile, WritesAndReadsValuesPositionsAndSizes) {
  ktest::TempDir dir;
  const std::wstring path = dir.File(L"values.bin");
  {
    LFile file = LFile::InitCreate(path.c_str());
    ASSERT_TRUE(file.IsOpen());
    const uint8_t bytes[] = {0x78, 0x56, 0x34, 0x12, 0xCD, 0xAB};
    EXPECT_EQ(file.Write(bytes, sizeof bytes), sizeof bytes);
    EXPECT_EQ(file.WriteByte(0xEF), 1u);
    EXPECT_EQ(file.GetSize(), 7u);
    EXPECT_EQ(file.Tell(), 7u);
  }
  LFile file = LFile::InitOpenShared(path.c_str());
  ASSERT_TRUE(file.IsOpen());
  EXPECT_EQ(file.ReadUInt32(), 0x12345678u);
  EXPECT_EQ(file.ReadUInt16(), 0xABCDu);
  EXPECT_EQ(file.GetPosition(), 6u);
  EXPECT_EQ(file.ReadByte(), 0xEF);
  EXPECT_EQ(file.ReadByte(), 0);  // end of file
  EXPECT_TRUE(file.SeekTo(5));
  EXPECT_EQ(file.ReadUInt32(), 0u);  // only two bytes left: no value
  EXPECT_TRUE(file.SeekTo(4));
  EXPECT_TRUE(file.Skip(-3));
  EXPECT_EQ(file.ReadByte(), 0x56);
  // Exactly: all the bytes asked for, or false at the end of the file.
  uint8_t two[2] = {};
  EXPECT_TRUE(file.SeekTo(4) && file.ReadExactly(two, 2));
  EXPECT_EQ(two[1], 0xAB);
  uint8_t four[4];
  ASSERT_TRUE(file.SeekTo(4));
  EXPECT_FALSE(file.ReadExactly(four, 4));  // three bytes left

  LFile closed;
  uint8_t b;
  EXPECT_EQ(closed.Read(&b, 1), 0u);
  EXPECT_FALSE(closed.ReadExactly(&b, 1));
  EXPECT_EQ(closed.GetSize(), 0u);
  EXPECT_EQ(closed.Tell(), 0u);
  EXPECT_EQ(closed.GetModifiedTime(), 0);
}

TEST(LFile, OpenModesShareAndTruncateAsNamed) {
  ktest::TempDir dir;
  const std::wstring path = dir.File(L"modes.txt");
  ASSERT_TRUE(ktest::WriteFileBytes(path, "12345"));
  std::string content;

  {  // open always keeps the content; no sharing keeps readers out
    LFile file = LFile::OpenReadWrite(path.c_str());
    ASSERT_TRUE(file.IsOpen());
    EXPECT_EQ(file.GetSize(), 5u);
    EXPECT_TRUE(IsFileLocked(path.c_str()));
    EXPECT_FALSE(LFile::InitOpenShared(path.c_str()).IsOpen());
  }
  EXPECT_FALSE(IsFileLocked(path.c_str()));
  {  // append writes at the end and lets readers in
    LFile file;
    ASSERT_TRUE(file.OpenForAppend(path.c_str()));
    EXPECT_TRUE(WriteLineA(file, "67"));
    EXPECT_TRUE(LFile::InitOpenShared(path.c_str()).IsOpen());
  }
  ASSERT_TRUE(ktest::ReadFileBytes(path, &content));
  EXPECT_EQ(content, "1234567\r\n");
  {  // create truncates; share read lets readers in
    LFile file;
    ASSERT_TRUE(file.Create(path.c_str()));
    EXPECT_EQ(file.GetSize(), 0u);
    EXPECT_TRUE(LFile::InitOpenShared(path.c_str()).IsOpen());
    EXPECT_TRUE(file.Recreate(path.c_str()));  // closes its own handle first
    EXPECT_FALSE(LFile::InitOpenShared(path.c_str()).IsOpen());
  }
  LFile missing = LFile::OpenReadWrite(dir.File(L"made.txt").c_str());
  EXPECT_TRUE(missing.IsOpen());
  EXPECT_FALSE(LFile::InitOpenShared(dir.File(L"absent.txt").c_str()).IsOpen());
  EXPECT_FALSE(IsFileLocked(dir.File(L"absent.txt").c_str()));
}

TEST(LFile, ReplacingThroughATemporaryFileSwapsTheWholeFile) {
  ktest::TempDir dir;
  const std::wstring target = dir.File(L"project.apj"), temp = dir.File(L"project.tmp");
  ASSERT_TRUE(ktest::WriteFileBytes(target, "old contents"));
  {
    LFile file = LFile::InitCreate(temp.c_str());
    ASSERT_TRUE(WriteTextA(file, "new contents"));
  }
  EXPECT_FALSE(MoveFileRetry(temp.c_str(), target.c_str()));  // a plain move never replaces
  EXPECT_TRUE(MoveFileReplaceRetry(temp.c_str(), target.c_str()));
  std::string content;
  ASSERT_TRUE(ktest::ReadFileBytes(target, &content));
  EXPECT_EQ(content, "new contents");
  EXPECT_FALSE(PathExists(temp.c_str()));
  EXPECT_FALSE(MoveFileReplace(temp.c_str(), target.c_str()));  // nothing left to move
}

TEST(LFile, ModifiedTimeRoundTripsThroughLocalTime) {
  ktest::TempDir dir;
  const std::wstring path = dir.File(L"dated.txt");
  ASSERT_TRUE(ktest::WriteFileBytes(path, "x"));
  const time_t when = 1700000000;  // November 2023
  FILETIME ft;
  ASSERT_TRUE(TimeToFileTime(when, &ft));
  {
    LFile file = LFile::OpenReadWrite(path.c_str());
    ASSERT_TRUE(SetFileTime(file.Handle(), nullptr, nullptr, &ft));
  }
  EXPECT_EQ(GetFileModifiedTime(path.c_str()), when);
  EXPECT_EQ(GetFileModifiedTime(dir.File(L"missing").c_str()), 0);
  EXPECT_EQ(GetFileSizeByName(path.c_str()), 1u);
  EXPECT_EQ(GetFileSize32ByName(dir.File(L"missing").c_str()), 0u);
}

TEST(LFile, FixedRecordsNeedAllTheirBytes) {
  ktest::TempDir dir;
  const std::wstring path = dir.File(L"state.bin");
  const std::string record = PatternBytes(1028);
  ASSERT_TRUE(WriteBlock1028(path.c_str(), record.data()));
  std::string back(1028, '\0');
  ASSERT_TRUE(ReadBlock1028(path.c_str(), &back[0]));
  EXPECT_EQ(back, record);
  ASSERT_TRUE(ktest::WriteFileBytes(path, record.substr(0, 1027)));
  EXPECT_FALSE(ReadBlock1028(path.c_str(), &back[0]));
}

TEST(LFindFile, ListsEntriesAndNothingForEmptyArguments) {
  ktest::TempDir dir;
  ASSERT_TRUE(ktest::WriteFileBytes(dir.File(L"a.txt"), "a"));
  ASSERT_TRUE(ktest::WriteFileBytes(dir.File(L"b.dat"), "b"));
  ASSERT_TRUE(CreateFolder(dir.File(L"sub").c_str()));
  EXPECT_FALSE(CreateFolder(dir.File(L"sub").c_str()));

  std::vector<std::wstring> names;
  LFindFile find;
  for (find.First(dir.Path().c_str(), L"*"); find.IsOpen(); find.Next()) {
    if (find.IsDotEntry()) continue;
    names.push_back(std::wstring(find.Name()) + (find.IsFolder() ? L"/" : L""));
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::wstring>{L"a.txt", L"b.dat", L"sub/"}));

  EXPECT_TRUE(find.First(dir.Path().c_str(), L"*.txt"));
  EXPECT_STREQ(find.Name(), L"a.txt");
  EXPECT_FALSE(find.Next());
  EXPECT_FALSE(find.IsOpen());
  EXPECT_FALSE(find.First(L"", L"*"));
  EXPECT_FALSE(find.First(dir.Path().c_str(), L""));
  EXPECT_FALSE(find.IsOpen());
}

TEST(LBufferedFileReader, LargeRequestsBypassTheBufferAndSmallOnesFillIt) {
  ktest::TempDir dir;
  const std::wstring path = dir.File(L"data.bin");
  const std::string data = PatternBytes(20000);
  ASSERT_TRUE(ktest::WriteFileBytes(path, data));

  LBufferedFileReader reader;
  ASSERT_TRUE(reader.Open(path.c_str(), 1000));
  std::string got(300, '\0');
  ASSERT_EQ(reader.Read(&got[0], 300), 300u);
  EXPECT_EQ(got, data.substr(0, 300));
  EXPECT_EQ(reader.File().Tell(), 300u);  // read straight from the file
  uint32_t value;
  ASSERT_EQ(reader.Read(&value, 4), 4u);
  EXPECT_EQ(memcmp(&value, data.data() + 300, 4), 0);
  EXPECT_EQ(reader.File().Tell(), 300u + 8192u);  // the buffer was filled
  EXPECT_EQ(reader.Tell(), 304u);

  // Mixed request sizes across buffer edges deliver the file in order.
  std::string all = data.substr(0, 304);
  const size_t sizes[] = {1, 2, 4, 8, 7, 300, 8191, 3, 257, 256, 5000};
  for (size_t i = 0; all.size() < data.size(); ++i) {
    std::string piece(sizes[i % 11], '\0');
    const size_t n = reader.Read(&piece[0], piece.size());
    all += piece.substr(0, n);
    if (n < piece.size()) break;
  }
  EXPECT_EQ(all, data);
  EXPECT_EQ(reader.Read(&value, 4), 0u);

  ASSERT_TRUE(reader.SeekTo(10000));
  ASSERT_EQ(reader.Read(&value, 4), 4u);
  EXPECT_EQ(memcmp(&value, data.data() + 10000, 4), 0);
  ASSERT_TRUE(reader.Skip(-100));  // relative to the logical position 10004
  EXPECT_EQ(reader.Tell(), 9904u);
  ASSERT_EQ(reader.Read(&value, 4), 4u);
  EXPECT_EQ(memcmp(&value, data.data() + 9904, 4), 0);
}

TEST(LBufferedFileReader, ReadLineSplitsOnEachLineEndAndCutsLongLines) {
  CheckLineCases(
      {
          {"a\n\rb", {"a", "", "b"}},
          {"a\r\nb\r\n", {"a", "b"}},
          {"a\r\rb\n\nc", {"a", "", "b", "", "c"}},
          {"", {}},
          {"\n", {""}},
          // A CR as the last byte of the buffer and its LF as the first of the next.
          {std::string(4000, 'x') + "\n" + std::string(4190, 'y') + "\r\nz",
           {std::string(4000, 'x'), std::string(4190, 'y'), "z"}},
          // The rest of an overlong line is dropped; the next line follows.
          {std::string(9000, 'y') + "\nend", {std::string(7999, 'y'), "end"}},
      },
      [](const std::wstring& path) {
        LBufferedFileReader reader;
        EXPECT_TRUE(reader.Open(path.c_str(), 0));
        std::vector<std::string> lines;
        std::vector<char> line(LBufferedFileReader::kLineSize, '?');
        while (reader.ReadLine(line.data())) lines.push_back(line.data());
        return lines;
      });
}

TEST(LFileLines, ReadLineBytesPairsOnlyUnlikeLineEnds) {
  CheckLineCases(
      {
          {"a\r\nb\n\rc\r\rd", {"a", "b", "c", "", "d"}},
          {"a\n\nb", {"a", "", "b"}},
          {"last\r", {"last"}},
          {std::string(1100, 'q') + "\r\nnext", {std::string(1039, 'q'), "next"}},
      },
      [](const std::wstring& path) {
        LFile file = LFile::OpenForReadNoRetry(path.c_str());
        EXPECT_TRUE(file.IsOpen());
        std::vector<std::string> lines;
        char line[L_LINE_BYTES];
        while (ReadLineBytes(file, line)) lines.push_back(line);
        return lines;
      });
}

namespace {

// One scripted walk over the same bytes from a file and from memory: every
// call answers the same and leaves the same position, the edges included
// (reads across and past the end, a position past the end, a skip before
// the start).
TEST(LByteSource, FileAndMemoryAnswerAlike) {
  const std::string bytes = "0123456789abcdefghij";
  ktest::TempDir dir;
  const std::wstring path = dir.File(L"bytes.bin");
  ASSERT_TRUE(ktest::WriteFileBytes(path, bytes));
  LFile file = LFile::InitOpenShared(path.c_str());
  ASSERT_TRUE(file.IsOpen());
  LByteSource sources[2] = {LByteSource(file), LByteSource::CopyOf(bytes.data(), bytes.size())};
  EXPECT_FALSE(file.IsOpen()) << "the source takes the file over";
  enum Op { kRead, kReadExactly, kSeekTo, kSkip };
  const struct {
    Op op;
    int64_t n;
    uint64_t answer;  // bytes read, or 1 / 0 for true / false
    uint64_t tell;
  } steps[] = {
      {kRead, 4, 4, 4},         {kReadExactly, 6, 1, 10},   {kSkip, -3, 1, 7},       {kSkip, -8, 0, 7},
      {kRead, 20, 13, 20},      {kRead, 1, 0, 20},          {kReadExactly, 1, 0, 20}, {kSeekTo, 18, 1, 18},
      {kReadExactly, 4, 0, 20}, {kSeekTo, 100, 1, 100},     {kRead, 5, 0, 100},       {kSkip, -95, 1, 5},
      {kReadExactly, 0, 1, 5},  {kSeekTo, 0, 1, 0},         {kReadExactly, 20, 1, 20},
  };
  std::string got[2];
  for (int s = 0; s < 2; ++s) {
    LByteSource& source = sources[s];
    ASSERT_TRUE(source.IsOpen());
    EXPECT_EQ(source.GetSize(), bytes.size());
    for (const auto& step : steps) {
      SCOPED_TRACE(testing::Message() << (s ? "memory" : "file") << ", step " << (&step - steps));
      char buffer[32] = {};
      uint64_t answer = 0;
      switch (step.op) {
        case kRead: answer = source.Read(buffer, uint32_t(step.n)); break;
        case kReadExactly: answer = source.ReadExactly(buffer, uint32_t(step.n)); break;
        case kSeekTo: answer = source.SeekTo(uint64_t(step.n)); break;
        case kSkip: answer = source.Skip(step.n); break;
      }
      EXPECT_EQ(answer, step.answer);
      EXPECT_EQ(source.Tell(), step.tell);
      if (step.op == kRead) got[s].append(buffer, size_t(answer));
    }
    source.Close();
    EXPECT_FALSE(source.IsOpen());
    EXPECT_EQ(source.Read(nullptr, 0), 0u);
    EXPECT_EQ(source.GetSize(), 0u);
  }
  EXPECT_EQ(got[0], "0123" "789abcdefghij");
  EXPECT_EQ(got[1], got[0]);
  // Null data is an empty copy, still open.
  LByteSource empty = LByteSource::CopyOf(nullptr, 5);
  EXPECT_TRUE(empty.IsOpen());
  EXPECT_EQ(empty.GetSize(), 0u);
}

}  // namespace
