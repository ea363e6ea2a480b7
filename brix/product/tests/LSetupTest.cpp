// The installer's copy step, the access of installed files, file types and
// shell verbs, the URL scheme, scheduled tasks and the days-used counter.
// The whole installation and removal run in a fresh Wine prefix in
// editor/app/tests/check_setup_round_trip.py.
#include "product/LFileTypes.h"
#include "product/LInstaller.h"
#include "product/LScheduledTasks.h"

#include "gen/LCancelCheck.h"
#include "gen/LRegistry.h"
#include "gen/LSettings.h"
#include "gen/LSystemInfo.h"

#include "KCancelAfter.h"
#include "KDamagedInput.h"
#include "KTestSupport.h"

#include <gtest/gtest.h>

#include <windows.h>
#include <aclapi.h>

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

namespace {

// A data file: the thirteen contents, their sizes and the checksum.
std::string DataFile(const std::vector<std::string>& contents, int checksumDelta = 0) {
  // Layout: the contents back to back, then one 32-bit size for each entry, then the checksum.
  // With thirteen entries the tail is 13 * 4 + 4 = 56 bytes. The checksum adds up the content
  // bytes only, so a changed size does not alter it.
  std::string out;
  uint32_t sum = 0;
  for (const std::string& c : contents) {
    out += c;
    // Read as unsigned: with a signed char, bytes from 0x80 up would be subtracted from the sum.
    for (unsigned char b : c) sum += b;
  }
  // Least significant byte first, whatever the host: 40 becomes 28 00 00 00.
  auto put = [&](uint32_t v) {
    for (int i = 0; i < 4; ++i) out += char((v >> (8 * i)) & 0xFF);
  };
  for (const std::string& c : contents) put(uint32_t(c.size()));
  put(sum + uint32_t(checksumDelta));
  return out;
}

// Each entry starts at a different byte and the pattern runs on from there, so contents written
// under the wrong entry are noticed: byte 3 of entry 2 is 2 * 37 + 3 * 11 = 107.
std::vector<std::string> Contents(size_t bytes) {
  std::vector<std::string> contents;
  for (int i = 0; i < L_INSTALL_DATA_FILES; ++i) {
    std::string c;
    for (size_t b = 0; b < bytes; ++b) c += char((i * 37 + b * 11) & 0xFF);
    contents.push_back(c);
  }
  return contents;
}

// The three target folders inside one temporary folder, and a small
// stand-in for the running program.
struct Targets {
  ktest::TempDir dir;
  LInstallTargets targets;
  std::wstring program;
  // The three folders are made here, before any copy runs. The paths go into the fixed buffers of
  // LInstallTargets, while the folder object itself stays a member so that it lives as long as the
  // paths are used.
  Targets() {
    for (const wchar_t* name : {L"folder", L"bdmv", L"web"}) CreateDirectoryW(dir.File(name).c_str(), nullptr);
    wcscpy(targets.folder, dir.File(L"folder").c_str());
    wcscpy(targets.bdmv, dir.File(L"bdmv").c_str());
    wcscpy(targets.web, dir.File(L"web").c_str());
    program = dir.File(L"setup.exe");
    ktest::WriteFileBytes(program, "MZ program");
  }
  std::wstring Installed(int entry) const {
    // The table's folder number indexes this array, so the order here has to match those numbers.
    const wchar_t* folders[] = {targets.folder, targets.bdmv, targets.web};
    return std::wstring(folders[L_INSTALL_DATA_TABLE[entry].folder]) + L"\\" + L_INSTALL_DATA_TABLE[entry].name;
  }
  // Writes the data file beside the target folders, not inside one. It may be called again on the
  // same object: the data file is replaced and whatever the earlier copy installed is still in
  // place.
  int Copy(const std::string& data, LCancelCheck& check) {
    const std::wstring path = dir.File(L"data.bin");
    ktest::WriteFileBytes(path, data);
    return CopyInstallFiles(check, path.c_str(), program.c_str(), targets);
  }
};

TEST(LSetupTest, CopiesTheDataFileAndRefusesWhatDoesNotAddUp) {
  LNeverCancel never;
  std::vector<std::string> withEmpty = Contents(40);
  withEmpty[2].clear();
  const std::string good = DataFile(Contents(40));
  struct Case {
    const char* what;
    std::string data;
    int result;
    // False where the sizes are refused before the first file is created. A wrong checksum comes
    // to light only once the contents have been copied, so that case answers corrupt and still
    // leaves files behind.
    bool filesWritten;
  } cases[] = {
      {"a good file", good, L_INSTALL_DONE, true},
      {"an entry of size 0", DataFile(withEmpty), L_INSTALL_DONE, true},
      {"a checksum one off", DataFile(Contents(40), 1), L_INSTALL_CORRUPT, true},
      {"a size one too large",
       [&] {
         std::string d = good;
         // 56 bytes from the end is the low byte of the first size, which goes from 40 to 41. The
         // sizes then add up to one byte more than the file holds.
         d[d.size() - 56] = char(d[d.size() - 56] + 1);
         return d;
       }(),
       L_INSTALL_CORRUPT, false},
      {"a file shorter than its tail", good.substr(0, 20), L_INSTALL_CORRUPT, false},
  };
  for (const Case& c : cases) {
    // Fresh folders for each case, or files from the case before would count as written by this
    // one.
    Targets t;
    EXPECT_EQ(t.Copy(c.data, never), c.result) << c.what;
    std::string program;
    // The running program is installed too, under its fixed name. This is asked only of the cases
    // that write files.
    EXPECT_TRUE(ktest::ReadFileBytes(std::wstring(t.targets.folder) + L"\\kestrova.exe", &program) || !c.filesWritten)
        << c.what;
    for (int i = 0; i < L_INSTALL_DATA_FILES; ++i) {
      std::string bytes;
      const bool there = ktest::ReadFileBytes(t.Installed(i), &bytes);
      // An entry of size 0 is skipped: the copy succeeds, but no empty file appears for it.
      const bool empty = c.data == DataFile(withEmpty) && i == 2;
      EXPECT_EQ(there, c.filesWritten && !empty) << c.what << " entry " << i;
      if (there) EXPECT_EQ(bytes, Contents(40)[i]) << c.what << " entry " << i;
    }
  }
  Targets t;
  EXPECT_EQ(CopyInstallFiles(never, t.dir.File(L"missing.bin").c_str(), t.program.c_str(), t.targets),
            L_INSTALL_MISSING_DATA);
  EXPECT_EQ(CopyInstallFiles(never, L"", t.program.c_str(), t.targets), L_INSTALL_MISSING_DATA);
}

// A copy stopped between two chunks leaves a short file and answers "not
// finished"; the next installation writes every file whole.
TEST(LSetupTest, AnInterruptedCopyIsRepairedByTheNextOne) {
  const std::vector<std::string> contents = Contents(40000);  // three chunks each
  const std::string data = DataFile(contents);
  Targets t;
  // The stop has to fall inside the second file: entry 0 takes the first three chunks, so entry 1
  // is begun but left short and entry 5 is never reached.
  ktest::CancelAfter stop(4);
  EXPECT_EQ(t.Copy(data, stop), L_INSTALL_NOT_FINISHED);
  std::string partial;
  ASSERT_TRUE(ktest::ReadFileBytes(t.Installed(1), &partial));
  EXPECT_LT(partial.size(), contents[1].size());
  EXPECT_FALSE(ktest::ReadFileBytes(t.Installed(5), &partial));

  LNeverCancel never;
  // Same folders as before, so this copy meets the short file and has to replace it rather than
  // keep it.
  EXPECT_EQ(t.Copy(data, never), L_INSTALL_DONE);
  for (int i = 0; i < L_INSTALL_DATA_FILES; ++i) {
    std::string bytes;
    ASSERT_TRUE(ktest::ReadFileBytes(t.Installed(i), &bytes)) << i;
    EXPECT_EQ(bytes, contents[i]) << i;
  }
}

TEST(LSetupTest, DamagedDataFilesAreRefusedOrCopiedAsTheirTableSays) {
  // Small on purpose: 13 * 3 = 39 content bytes against a tail of 56, 95 in all, so that much of
  // the damage can land in the sizes and the checksum.
  const std::string good = DataFile(Contents(3));
  ktest::DamagedInputOptions options;
  options.reader = "install data";
  options.minimumInputs = 600;
  options.seededInputs = 300;
  options.allBitFlipsUpTo = 0;
  size_t onFile = 0;
  const ktest::ReadDamagedInput read = [&](const std::string& bytes) {
    uint32_t sizes[L_INSTALL_DATA_FILES], checksum = 0;
    // Only the first kInputsOnFile inputs go through a real copy in fresh folders; the later ones
    // are just parsed in memory, which needs no disk.
    if (onFile++ < ktest::kInputsOnFile) {
      Targets t;
      LNeverCancel never;
      const int result = t.Copy(bytes, never);
      EXPECT_TRUE(result == L_INSTALL_DONE || result == L_INSTALL_CORRUPT) << result;
      if (result != L_INSTALL_DONE) return ktest::ReadOutcome::kRefused;
      // Reached only after a finished copy, so the file is at least as long as its tail and the
      // pointer stays inside the data.
      const bool parsed = ParseInstallDataTail(reinterpret_cast<const uint8_t*>(bytes.data() + bytes.size() -
                                                                                L_INSTALL_DATA_TAIL_BYTES),
                                               bytes.size(), sizes, &checksum);
      EXPECT_TRUE(parsed);
      // Walks the contents in table order: each file must hold exactly the bytes between the
      // running offset and the offset plus its size. An entry of size 0 is not read, and its empty
      // string equals the empty slice.
      size_t at = 0;
      for (int i = 0; i < L_INSTALL_DATA_FILES && parsed; ++i) {
        std::string written;
        if (sizes[i]) EXPECT_TRUE(ktest::ReadFileBytes(t.Installed(i), &written));
        EXPECT_EQ(written, bytes.substr(at, sizes[i])) << i;
        at += sizes[i];
      }
      return ktest::ReadOutcome::kAccepted;
    }
    // The tail pointer below would lie before the start of the data for a shorter input.
    if (bytes.size() < L_INSTALL_DATA_TAIL_BYTES) return ktest::ReadOutcome::kRefused;
    const bool parsed = ParseInstallDataTail(reinterpret_cast<const uint8_t*>(bytes.data() + bytes.size() -
                                                                              L_INSTALL_DATA_TAIL_BYTES),
                                             bytes.size(), sizes, &checksum);
    // Added up in 64 bits, because thirteen 32-bit sizes could wrap round and match the file's
    // length by accident. The undamaged sample gives 39 + 56 = 95.
    uint64_t total = 0;
    for (uint32_t s : sizes) total += s;
    EXPECT_TRUE(!parsed || total + L_INSTALL_DATA_TAIL_BYTES == bytes.size());
    return parsed ? ktest::ReadOutcome::kAccepted : ktest::ReadOutcome::kRefused;
  };
  EXPECT_GE(ktest::RunDamagedInputs(good, options, read).inputs, options.minimumInputs);
}

// Whether the access list lets the well-known group write, delete or change
// the access of the path.
bool GroupMayChange(const wchar_t* path, WELL_KNOWN_SID_TYPE group) {
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetNamedSecurityInfoW(path, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl, nullptr,
                            &descriptor) != ERROR_SUCCESS)
    return true;
  BYTE sid[SECURITY_MAX_SID_SIZE];
  DWORD size = sizeof sid;
  CreateWellKnownSid(group, nullptr, sid, &size);
  bool may = !dacl;  // no list: everyone may do everything
  // A list that is present but empty never enters the loop and gives false, since it grants nobody
  // anything; that is the opposite of a missing list.
  for (DWORD i = 0; dacl && i < dacl->AceCount; ++i) {
    ACE_HEADER* header = nullptr;
    if (!GetAce(dacl, i, reinterpret_cast<void**>(&header)) || header->AceType != ACCESS_ALLOWED_ACE_TYPE) continue;
    auto* ace = reinterpret_cast<ACCESS_ALLOWED_ACE*>(header);
    // An inherit-only entry applies to children and not to this path, so it grants nothing here.
    if (!EqualSid(&ace->SidStart, sid) || (header->AceFlags & INHERIT_ONLY_ACE)) continue;
    // The bits cover folders too: there FILE_WRITE_DATA means adding a file, and FILE_DELETE_CHILD
    // lets a file be deleted whatever its own list says.
    const DWORD change = FILE_WRITE_DATA | FILE_APPEND_DATA | DELETE | WRITE_DAC | WRITE_OWNER | GENERIC_WRITE |
                         GENERIC_ALL | FILE_DELETE_CHILD;
    if (ace->Mask & change) may = true;
  }
  // The list points into the descriptor, so this one call frees both and the list must not be used
  // after it.
  LocalFree(descriptor);
  return may;
}

TEST(LSetupTest, InstalledFilesAreWritableByNoOtherUser) {
  ktest::TempDir dir;
  const std::wstring file = dir.File(L"kestrova.exe");
  ASSERT_TRUE(ktest::WriteFileBytes(file, "MZ"));
  // Both modes run on the same file and folder, so the second has to hold on paths whose access
  // the first has already changed.
  for (bool perUser : {false, true}) {
    ASSERT_TRUE(ProtectInstalledPath(file.c_str(), perUser));
    ASSERT_TRUE(ProtectInstalledPath(dir.Path().c_str(), perUser));
    for (const std::wstring& path : {file, dir.Path()})
      for (WELL_KNOWN_SID_TYPE group : {WinWorldSid, WinBuiltinUsersSid, WinAuthenticatedUserSid})
        EXPECT_FALSE(GroupMayChange(path.c_str(), group)) << perUser << " group " << group;
  }
}

// The fallback text tells a missing value from an empty one, which the tests below rely on. Values
// must fit 260 characters.
std::wstring Read(HKEY root, const std::wstring& key, const wchar_t* value) {
  wchar_t text[260];
  RegReadString(root, key.c_str(), value, L"<none>", text);
  return text;
}

// Registration on the current user's classes (a private hive: the
// installation is per user there).
class LFileTypesTest : public ::testing::Test {
 protected:
  ktest::PrivateUserHive hive_{L"KTestFileTypes"};
  const wchar_t* program_ = L"C:\\Program Files\\Qorvel Software\\Kestrova\\kestrova.exe";
};

TEST_F(LFileTypesTest, TakingAnExtensionTwiceGivesItBackToItsFirstOwner) {
  // Stops before anything is written if the private hive is not in place.
  ASSERT_TRUE(hive_.IsActive());
  ASSERT_EQ(FileTypeRegistrationRoot(), HKEY_CURRENT_USER);
  const std::wstring classes = L"Software\\Classes\\";
  struct Case {
    const wchar_t* extension;
    const wchar_t* owner;  // null: none
    const wchar_t* after;
  } cases[] = {{L".kxone", L"Other.Owner", L"Other.Owner"}, {L".kxtwo", nullptr, L""}};
  for (const Case& c : cases) {
    if (c.owner) RegWriteString(HKEY_CURRENT_USER, (classes + c.extension).c_str(), L"", c.owner);
    ASSERT_TRUE(RegisterFileType(c.extension, L"Test Project", program_, 1));
    // By now the extension already points to this program. The second call must not save that as
    // the earlier owner: for .kxone the backup has to stay Other.Owner and not become
    // Qorvel.Kestrova.kxone.
    ASSERT_TRUE(RegisterFileType(c.extension, L"Test Project", program_, 1));
    const std::wstring progId = std::wstring(L"Qorvel.Kestrova") + c.extension;
    EXPECT_EQ(Read(HKEY_CURRENT_USER, classes + c.extension, L""), progId);
    EXPECT_EQ(Read(HKEY_CURRENT_USER, classes + c.extension, L"Kestrova.BAK"), c.owner ? c.owner : L"");
    EXPECT_EQ(Read(HKEY_CURRENT_USER, classes + progId + L"\\shell\\open\\command", L""),
              std::wstring(L"\"") + program_ + L"\" \"%L\"");
    EXPECT_EQ(Read(HKEY_CURRENT_USER, classes + progId + L"\\DefaultIcon", L""),
              std::wstring(L"\"") + program_ + L"\",1");

    UnregisterFileType(c.extension);
    EXPECT_EQ(Read(HKEY_CURRENT_USER, classes + c.extension, L""), c.after) << c.extension;
    EXPECT_EQ(Read(HKEY_CURRENT_USER, classes + c.extension, L"Kestrova.BAK"), L"<none>");
    EXPECT_FALSE(RegKeyExists(HKEY_CURRENT_USER, (classes + progId).c_str()));
  }
  // This key belongs to the program and not to one extension, so it is removed once, after both
  // extensions are done.
  RemoveFileTypeCapabilities();
  EXPECT_FALSE(RegKeyExists(HKEY_CURRENT_USER, L"Software\\Classes\\Applications\\kestrova.exe"));
}

TEST_F(LFileTypesTest, CommandsQuoteTheProgramAndTheFile) {
  struct Case {
    const wchar_t* arguments;
    const wchar_t* command;
  } cases[] = {
      {L"-extfind", L"\"C:\\Program Files\\K\\kestrova.exe\" -extfind \"%L\""},
      {L"", L"\"C:\\Program Files\\K\\kestrova.exe\" \"%L\""},
  };
  for (const Case& c : cases) {
    wchar_t command[520];
    // The quotes keep a path such as "C:\Program Files" in one piece. With no arguments a single
    // blank separates program and file.
    FormatVerbCommand(L"C:\\Program Files\\K\\kestrova.exe", c.arguments, command, 520);
    EXPECT_STREQ(command, c.command);
  }
  ASSERT_TRUE(hive_.IsActive());
  ASSERT_TRUE(RegisterUrlScheme(HKEY_CURRENT_USER, program_));
  const std::wstring scheme = L"Software\\Classes\\qorvel.kestrova";
  EXPECT_EQ(Read(HKEY_CURRENT_USER, scheme, L""), L"URL:Kestrova Protocol");
  // Must be present though empty: Windows takes the key for a URL scheme because this value
  // exists.
  EXPECT_EQ(Read(HKEY_CURRENT_USER, scheme, L"URL Protocol"), L"");
  EXPECT_EQ(Read(HKEY_CURRENT_USER, scheme + L"\\DefaultIcon", L""), std::wstring(L"\"") + program_ + L"\",1");
  EXPECT_EQ(Read(HKEY_CURRENT_USER, scheme + L"\\shell\\open\\command", L""),
            std::wstring(L"\"") + program_ + L"\" \"%1\"");
  UnregisterUrlScheme();
  EXPECT_FALSE(RegKeyExists(HKEY_CURRENT_USER, scheme.c_str()));
}

TEST(LScheduledTasksTest, ATaskRunsOnceWithinThirtyDaysAndIsDeletedWithItsRecord) {
  wchar_t begin[32], end[32];
  tm when = {};
  when.tm_year = 126, when.tm_mon = 1, when.tm_mday = 20, when.tm_hour = 9, when.tm_min = 5, when.tm_sec = 7;
  when.tm_isdst = -1;
  // 30 days from 20 February 2026 are 8 to the end of that 28-day month and 22 more, so the end is
  // 22 March at the same time of day. Both are local times without a zone.
  ScheduledTaskBoundaries(mktime(&when), begin, end);
  EXPECT_STREQ(begin, L"2026-02-20T09:05:07");
  EXPECT_STREQ(end, L"2026-03-22T09:05:07");

  // The real task scheduler: the task is a file of the scheduler's folder,
  // a task definition (Vista and later) or a work item (before; the program
  // takes Wine for such a Windows).
  const wchar_t* suffix = L"KTestReminder";
  wchar_t name[260], folder[MAX_PATH];
  ScheduledTaskName(suffix, name);
  if (IsWindowsVistaOrLater())
    GetSystemDirectoryW(folder, MAX_PATH);
  else
    GetWindowsDirectoryW(folder, MAX_PATH);
  const std::wstring file = std::wstring(folder) + L"\\Tasks\\" + name + (IsWindowsVistaOrLater() ? L"" : L".job");
  // A day ahead, so the task cannot fire while the test runs.
  ASSERT_TRUE(
      CreateScheduledTask(suffix, L"C:\\Program Files\\K\\kestrova.exe", L"-notifyinstalled", time(nullptr) + 86400));
  ASSERT_TRUE(CreateScheduledTask(suffix, L"C:\\Program Files\\K\\kestrova.exe", L"-notifyinstalled",
                                  time(nullptr) + 86400));  // replaces it
  std::string xml;
  ASSERT_TRUE(ktest::ReadFileBytes(file, &xml));
  EXPECT_TRUE(SchedulerValueExists(suffix));
  // Takes no suffix, yet both the scheduler's file and the stored record of this task have to be
  // gone afterwards.
  DeleteAllScheduledTasks();
  EXPECT_FALSE(ktest::ReadFileBytes(file, &xml));
  EXPECT_FALSE(SchedulerValueExists(suffix));
  EXPECT_TRUE(DeleteScheduledTask(suffix));  // gone already: done
}

TEST(LScheduledTasksTest, TwoRunsOnOneDayCountOneDay) {
  ktest::PrivateUserHive hive(L"KTestDaysUsed");
  ASSERT_TRUE(hive.IsActive());
  tm day = {};
  day.tm_year = 126, day.tm_mon = 4, day.tm_mday = 3, day.tm_hour = 8, day.tm_isdst = -1;
  const time_t morning = mktime(&day);
  CountDayUsedAt(morning);
  // 8:00 and 18:00 fall on 3 May, so the count stays 1; 24 hours after the first run it is 4 May
  // and the count becomes 2.
  CountDayUsedAt(morning + 3600 * 10);
  EXPECT_EQ(Read(HKEY_CURRENT_USER, L"Software\\Qorvel Software\\Kestrova\\Settings", L"DaysUsedProgram"), L"1");
  CountDayUsedAt(morning + 3600 * 24);
  EXPECT_EQ(Read(HKEY_CURRENT_USER, L"Software\\Qorvel Software\\Kestrova\\Settings", L"DaysUsedProgram"), L"2");
}

TEST(LSetupTest, TheInstallationIdIsElevenCharactersWithoutPlusOrSlash) {
  const uint8_t address[6] = {0xFB, 0xEF, 0xFF, 0x01, 0x02, 0x03};
  // Eight bytes are 64 bits, which take eleven base64 characters of 6 bits; the padding is dropped
  // and the twelfth place holds the terminator.
  wchar_t id[12];
  // Bytes 0x12 0x34 (tick >> 8, >> 16), then the address last byte first.
  FormatInstallationId(0x00341200, address, id);
  EXPECT_STREQ(id, L"EjQDAgH070s");  // base64 "EjQDAgH/7/s" with "/" as "0"
}

}  // namespace
