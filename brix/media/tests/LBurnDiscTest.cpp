// The burning engine against the simulated recorder (KMmcRecorder): the
// pass-through block, the MMC queries, the write sequences of each media
// type, verification, injected faults and the recorder settings.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "KDamagedInput.h"
#include "KMmcRecorder.h"
#include "KTestSupport.h"
#include "gen/LSettings.h"
#include "gen/LSettingsStore.h"
#include "media/LBluRayAuthoring.h"
#include "media/LBurnDisc.h"
#include "media/LDiscCdAccess.h"
#include "media/LDvdAuthoring.h"
#include "media/LDiscWrite.h"

namespace {

using ktest::BurnCheck;
using ktest::MmcFault;
using ktest::MmcRecorder;

// Installs the recorder as the drive access for the test's lifetime.
struct InstalledRecorder {
  // The pointer is global and not owned, so the recorder must outlive this object. Setting nullptr
  // brings back the real Windows drive access for the tests that follow.
  explicit InstalledRecorder(MmcRecorder* recorder) { SetDiscDeviceApi(recorder); }
  ~InstalledRecorder() { SetDiscDeviceApi(nullptr); }
};

// Member order matters: destruction runs from the bottom up, so the global pointer is cleared
// first, then the recorder goes, and the folder holding its medium.bin goes last.
struct BurnFixture {
  ktest::TempDir temp;
  std::unique_ptr<MmcRecorder> recorder;
  std::unique_ptr<InstalledRecorder> installed;

  // Swaps in a new recorder. The installation is dropped first, so that the global pointer never
  // refers to a destroyed recorder, and the old one goes before the new one is made on the same
  // medium.bin. A reference returned by an earlier call is dead afterwards.
  MmcRecorder& Load(uint16_t profile, uint32_t capacity) {
    installed.reset();
    recorder.reset();
    recorder = std::make_unique<MmcRecorder>(temp.File(L"medium.bin").c_str(), profile, capacity);
    installed = std::make_unique<InstalledRecorder>(recorder.get());
    return *recorder;
  }

  // A small tree: a few files of known bytes and a folder.
  void MakeFiles(LDiscVolume* volume) {
    volume->SetLabel(L"Burn Test");
    CreateDirectoryW(temp.File(L"src").c_str(), nullptr);
    CreateDirectoryW(temp.File(L"src\\folder").c_str(), nullptr);
    // The sizes cover the ways a file can fill 2048-byte sectors: 5000 bytes end inside the third
    // sector, 2048 fill exactly one, and 0 need none. The 70000 bytes need 35 sectors, more than
    // one 16-sector block.
    const struct {
      const wchar_t* name;
      size_t size;
    } files[] = {{L"src\\a.txt", 5000}, {L"src\\b.bin", 70000}, {L"src\\folder\\c.dat", 2048}, {L"src\\empty", 0}};
    for (const auto& f : files) {
      std::string bytes(f.size, '\0');
      // The size shifts the pattern, so the files differ from their first byte: a.txt starts at
      // 5000 & 0xFF = 136, b.bin at 112 and c.dat at 0.
      for (size_t i = 0; i < f.size; ++i) bytes[i] = static_cast<char>((i * 7 + f.size) & 0xFF);
      ASSERT_TRUE(ktest::WriteFileBytes(temp.File(f.name), bytes));
    }
    volume->AddPath(nullptr, temp.File(L"src\\a.txt").c_str());
    volume->AddPath(nullptr, temp.File(L"src\\b.bin").c_str());
    volume->AddPath(nullptr, temp.File(L"src\\empty").c_str());
    LDiscFileNode* folder = volume->AddPath(nullptr, temp.File(L"src\\folder").c_str());
    volume->AddPath(folder, temp.File(L"src\\folder\\c.dat").c_str());
  }
};

// BurnDisc takes these values from the stored "CDRecorder" section and not from its request, so
// they must be written before the burn. The callers set up a PrivateUserHive first.
void SetRecorderSettings(bool verify, bool loadEject, bool erase) {
  WriteSettingBool(L"CDRecorder", L"VerifyBurn", verify);
  WriteSettingBool(L"CDRecorder", L"CDLoadEject", loadEject);
  WriteSettingBool(L"CDRecorder", L"EraseCDRW", erase);
}

TEST(BurnErrors, TextsOfEveryCode) {
  const struct {
    int32_t code;
    const wchar_t* text;
  } rows[] = {
      {0, L"No errors"},
      {1, L"User canceled the burn"},
      {14, L"There appears to be no disc in the drive, please insert one and try again"},
      {30, L"Verification of the burn failed"},
      {32, L"Error Writing to Disc"},
      {34, L"Error with write address"},
      {44, L"Drive not ready"},
      {46, L"Unknown SCSI access error"},
      {48, L"Blu-ray authoring failed, please check the video files and free space"},
      {49, L"Unknown error"},
      {-1, L"Unknown error"},
  };
  for (const auto& r : rows) EXPECT_STREQ(GetBurnErrorText(r.code), r.text) << r.code;
  // Codes 0 to 48 form an unbroken range. One without a text would fall to the default and be
  // caught here.
  for (int32_t code = 0; code <= 48; ++code) EXPECT_STRNE(GetBurnErrorText(code), L"Unknown error") << code;
}

TEST(BurnErrors, ResultDetailsAndAssign) {
  LBurnResult a;
  a.Set(30, nullptr, nullptr);
  a.AddDetail(41, nullptr, L"first");
  a.AddDetail(30, nullptr, L"second");
  ASSERT_TRUE(a.details && a.details->next);
  EXPECT_STREQ(a.details->text, L"second");  // the newest detail leads
  LBurnResult b;
  b.AddDetail(1, nullptr, L"kept");
  // Assign takes over the other's code and puts the other's details behind its own, so b's chain
  // becomes kept, second, first.
  b.Assign(a);
  EXPECT_EQ(b.code, 30);
  EXPECT_STREQ(b.details->text, L"kept");  // the other's details are appended
  EXPECT_STREQ(b.details->next->text, L"second");
  // Assigning a result to itself must add nothing. The chain still has to end after three nodes;
  // appending it to itself would lengthen it or tie it into a ring.
  b.Assign(b);
  EXPECT_EQ(b.details->next->next->next, nullptr);
  std::wstring longText(2000, L'x');
  a.Set(46, longText.c_str(), nullptr);
  // The text has a fixed size, so 2000 characters are cut to kTextUnits - 1 and the last unit
  // stays free for the terminator.
  EXPECT_EQ(wcslen(a.text), size_t(LBurnResult::kTextUnits - 1));
}

// Several profiles share a type, such as 0x41 and 0x42 for 16. A value outside the known list
// gives 19.
TEST(DiscMmc, MediaTypeOfEveryProfile) {
  const struct {
    uint16_t profile;
    int media;
  } rows[] = {{0x08, 2},  {0x09, 0},  {0x0A, 1},  {0x10, 11}, {0x11, 3},  {0x12, 10}, {0x13, 4},
              {0x14, 4},  {0x15, 5},  {0x16, 5},  {0x1A, 8},  {0x1B, 6},  {0x2A, 9},  {0x2B, 7},
              {0x40, 15}, {0x41, 16}, {0x42, 16}, {0x43, 17}, {0x50, 12}, {0x51, 13}, {0x52, 14},
              {0x00, 19}, {0x02, 19}, {0xFFFF, 19}};
  for (const auto& r : rows) EXPECT_EQ(MediaTypeOfProfile(r.profile), r.media) << std::hex << r.profile;
}

// Byte 2 carries most of the difference. In MMC its low half is the write type, 1 for track at
// once, 2 for session at once and 0 for packets, and 0x40 turns on buffer under-run protection.
// The restricted uses add 0x20, which makes the link size in byte 5 count.
TEST(DiscMmc, WriteParameterPages) {
  const struct {
    LWriteParameterUse use;
    uint8_t b2, b3, b4, b5;
    uint16_t pause;
  } rows[] = {
      {L_WRITE_PARAMETERS_CD, 0x41, 6, 8, 0, 150},
      {L_WRITE_PARAMETERS_DAO, 0x42, 5, 8, 0, 0},
      {L_WRITE_PARAMETERS_RESTRICTED_SETUP, 0x20, 4, 8, 16, 150},
      {L_WRITE_PARAMETERS_RESTRICTED_WRITE, 0x60, 5, 8, 16, 150},
  };
  for (const auto& r : rows) {
    LWriteParameters page;
    BuildWriteParameters(r.use, 0x32, &page);
    EXPECT_EQ(page.bytes[0], 5);
    EXPECT_EQ(page.bytes[1], 0x32);
    EXPECT_EQ(page.bytes[2], r.b2);
    EXPECT_EQ(page.bytes[3], r.b3);
    EXPECT_EQ(page.bytes[4], r.b4);
    EXPECT_EQ(page.bytes[5], r.b5);
    // The pause is a big-endian count of sectors: 150 is two seconds at 75 sectors a second.
    EXPECT_EQ(page.bytes[14] << 8 | page.bytes[15], r.pause);
  }
}

// The real Windows path: Wine's prefix has no optical drive, so nothing is
// counted and nothing opens; a device that is not a drive refuses the
// pass-through request.
TEST(DiscDrive, SystemWithoutOpticalDrives) {
  SetDiscDeviceApi(nullptr);
  EXPECT_EQ(CountOpticalDrives(), 0);
  // The buffer starts as "x" so that the empty string after the call shows it was written and not
  // merely left alone.
  wchar_t root[260] = L"x";
  GetOpticalDriveRoot(0, root);
  EXPECT_STREQ(root, L"");
  EXPECT_EQ(GetOpticalDriveIndex(L"C:\\file.iso"), 255);
  LDiscDrive drive;
  BurnCheck check;
  EXPECT_EQ(drive.OpenByIndex(0, check), L_FAILED);
  // A fixed disk opens but is no SCSI target for the pass-through.
  if (drive.Open(L"C:\\", check) == L_DONE) {
    // Six zero bytes are TEST UNIT READY, which moves no data. Where the disk cannot be opened,
    // this check is skipped and the test still passes.
    const uint8_t tur[6] = {};
    EXPECT_EQ(drive.ExecuteCommand(tur, 6, nullptr, 0, 5000, false, check), L_FAILED);
  }
}

TEST(DiscDrive, PassThroughBlockSenseAndCancel) {
  BurnFixture f;
  MmcRecorder& r = f.Load(0x11, 100000);
  // The recorder answers as drive R: and this root adds a second letter with no device behind it.
  // Roots are matched by letter, whatever the case or the rest of the path, and an unknown letter
  // gives 255.
  r.extraRoots = {L"s:\\"};
  EXPECT_EQ(CountOpticalDrives(), 2);
  EXPECT_EQ(GetOpticalDriveIndex(L"r:\\disc"), 0);
  EXPECT_EQ(GetOpticalDriveIndex(L"R:"), 0);
  EXPECT_EQ(GetOpticalDriveIndex(L"S:\\"), 1);
  EXPECT_EQ(GetOpticalDriveIndex(L"q:"), 255);
  BurnCheck check;
  LDiscDrive other;
  EXPECT_EQ(other.OpenByIndex(1, check), L_FAILED);  // listed, but the device does not open
  LDiscDrive drive;
  ASSERT_EQ(drive.OpenByIndex(0, check), L_DONE);

  // A 6-byte command goes with its own length, or 12 on an ATAPI drive.
  const uint8_t tur[6] = {};
  ASSERT_EQ(drive.ExecuteCommand(tur, 6, nullptr, 0, 1000, false, check), L_DONE);
  EXPECT_EQ(r.log.back().cdbLength, 6);
  drive.force12ByteCdb = true;
  ASSERT_EQ(drive.ExecuteCommand(tur, 6, nullptr, 0, 1000, false, check), L_DONE);
  EXPECT_EQ(r.log.back().cdbLength, 12);
  drive.force12ByteCdb = false;

  // A request refused as not ready reads as "becoming ready" sense.
  r.refuseNotReady = true;
  const size_t before = r.log.size();
  EXPECT_EQ(drive.ExecuteCommand(tur, 6, nullptr, 0, 1000, false, check), L_FAILED);
  // The refusal comes before the command is logged, so there is no drive sense to read; the 2/4/1
  // below is supplied by LDiscDrive.
  EXPECT_EQ(r.log.size(), before);
  EXPECT_TRUE(drive.SenseIs(2, 4, 1));

  // A drive error keeps its sense; a good command clears it.
  const uint8_t unknown[10] = {0xEE};
  EXPECT_EQ(drive.ExecuteCommand(unknown, 10, nullptr, 0, 1000, false, check), L_FAILED);
  uint8_t key, asc, ascq;
  EXPECT_TRUE(drive.GetLastSense(&key, &asc, &ascq));
  EXPECT_EQ(key, 5);
  EXPECT_EQ(asc, 0x20);
  ASSERT_EQ(drive.ExecuteCommand(tur, 6, nullptr, 0, 1000, false, check), L_DONE);
  // A successful command must clear the stored sense, or the old one could be taken for the reason
  // of a later failure.
  EXPECT_FALSE(drive.GetLastSense(&key, &asc, &ascq));

  // A command that never completes ends at the cancel: CancelIo, then the
  // drive is asked to flush.
  r.fault = MmcFault::kHoldWrite;
  // Writes are counted from 0, so the fault strikes the first one. The recorder calls onHold while
  // the command is pending, which makes the cancel arrive in mid-command at a fixed point and not
  // by timing.
  r.faultAtWrite = 0;
  r.onHold = [&] { check.Cancel(); };
  std::vector<uint8_t> data(2048 * 16 + 16);
  const uint8_t write[10] = {0x2A, 0, 0, 0, 0, 0, 0, 0, 16};
  EXPECT_EQ(drive.ExecuteCommand(write, 10, data.data(), 2048 * 16, 60000, true, check), L_CANCELLED);
  EXPECT_TRUE(r.heldCancelled);
  EXPECT_EQ(r.log.back().cdb[0], 0x35);

  // A command that never completes within its time: not ready, flushed.
  BurnCheck patient;
  r.fault = MmcFault::kHoldWrite;
  // r.writes is the number of writes so far, so this names the next one. With onHold empty nothing
  // cancels it, and the time-out of 50 has to end it; ascq 0 tells this case from the refusal
  // above, which gives 1.
  r.faultAtWrite = r.writes;
  r.onHold = nullptr;
  EXPECT_EQ(drive.ExecuteCommand(write, 10, data.data(), 2048 * 16, 50, true, patient), L_FAILED);
  EXPECT_TRUE(drive.SenseIs(2, 4, 0));
}

TEST(DiscMmc, CommandBlocksAsSent) {
  BurnFixture f;
  MmcRecorder& r = f.Load(0x11, 100000);
  BurnCheck check;
  LDiscDrive drive;
  int media = -1, layout = 20;
  LBurnResult result;
  ASSERT_EQ(OpenDriveAndIdentifyMedia(drive, check, 0, &media, &layout, &result), 0);
  // Finds the newest block sent with this opcode. An opcode that was never sent gives an empty
  // vector, so its row fails the comparison and does not pass unnoticed.
  auto last = [&](uint8_t op) {
    for (auto it = r.log.rbegin(); it != r.log.rend(); ++it)
      if (it->cdb[0] == op) return std::vector<uint8_t>(it->cdb, it->cdb + it->cdbLength);
    return std::vector<uint8_t>();
  };
  LDiscInformation disc;
  ASSERT_EQ(ReadDiscInformation(drive, check, &disc, &result), 0);
  LTrackInformation track;
  ASSERT_EQ(ReadTrackInformation(drive, check, 255, &track, &result), 0);
  ASSERT_EQ(ReserveTrack(drive, check, 16, 16, &result), 0);
  ASSERT_EQ(PreventMediumRemoval(drive, check, 1, &result), L_DONE);
  LDriveCapabilities caps;
  ASSERT_EQ(GetDriveCapabilities(drive, check, &caps, &result), 0);
  // The speeds come from the capabilities, so that query has to come first. This call also turns
  // streaming on, which is why the next write goes out as 0xAA with 0x80 in byte 10.
  ASSERT_EQ(SetWriteSpeed(drive, check, 3, caps.highestRead, caps.highestWrite, 5000, 4, &result), 0);
  std::vector<uint8_t> sectors(2048 * 2);
  ASSERT_EQ(WriteSectors(drive, check, sectors.data(), 0, 2, 2048, &result), 0);  // streaming after SET STREAMING
  drive.streamingWrite = false;
  // With streaming off the same function sends 0x2A. The address is 2 because sectors 0 and 1 are
  // written and a DVD-R takes data at its next writable address only.
  ASSERT_EQ(WriteSectors(drive, check, sectors.data(), 2, 2, 2048, &result), 0);
  ASSERT_EQ(ReadSectors(drive, check, 0, 2, sectors.data(), 2048, &result), 0);
  ASSERT_EQ(SynchronizeCache(drive, check, &result), 0);
  ASSERT_EQ(CloseTrackSession(drive, check, 1, false, 1, &result), 0);
  const struct {
    uint8_t op;
    std::vector<uint8_t> cdb;
  } rows[] = {
      {0x51, {0x51, 0, 0, 0, 0, 0, 0, 0, 34, 0}},
      {0x52, {0x52, 1, 0, 0, 0, 255, 0, 0, 48, 0}},
      {0x53, {0x53, 0, 0, 0, 0, 0, 0, 0x01, 0x30, 0}},  // 16 sectors reserve 304
      {0x1E, {0x1E, 0, 0, 0, 1, 0}},
      {0xAC, {0xAC, 0, 0, 0, 0, 0, 0, 0, 0, 20, 3, 0}},
      {0xB6, {0xB6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 28, 0}},
      {0xAA, {0xAA, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0x80, 0}},
      {0x2A, {0x2A, 0, 0, 0, 0, 2, 0, 0, 2, 0}},
      {0x28, {0x28, 0, 0, 0, 0, 0, 0, 0, 2, 0}},
      {0x35, {0x35, 2, 0, 0, 0, 0, 0, 0, 0, 0}},
      {0x5B, {0x5B, 1, 1, 0, 0, 1, 0, 0, 0, 0}},
      {0x46, {0x46, 0, 0, 0, 0, 0, 0, 0, 0x00, 0}},  // checked apart below
  };
  // Whole blocks are compared, lengths included, and numbers show as big-endian bytes: the 304
  // sectors to reserve are 0x01 0x30, and the 48-byte reply length of 0x52 stands in bytes 7 and
  // 8.
  for (const auto& row : rows) {
    if (row.op == 0x46) continue;
    EXPECT_EQ(last(row.op), row.cdb) << std::hex << int(row.op);
  }
  // The speed descriptor: end LBA, read and write speeds for a 4x DVD.
  EXPECT_EQ(caps.oneTimes, 4495u);  // the recorder reads BD
  EXPECT_EQ(caps.speedCount, 3);
  EXPECT_EQ(caps.highestWrite, 11080u);
  EXPECT_TRUE(caps.writes[L_CAP_DVD_R] && caps.writes[L_CAP_DVD_RW] && caps.writes[L_CAP_BD] &&
              caps.writes[L_CAP_CD] && caps.writes[L_CAP_STREAMING]);
  EXPECT_EQ(media, 3);
  EXPECT_EQ(layout, 7);
}

TEST(DiscMmc, IdentifyingDrivesAndDiscs) {
  struct Row {
    const char* what;
    uint16_t profile;
    std::function<void(MmcRecorder&)> setup;
    int32_t code;
    int media;
  };
  // Profile 0 stands for an empty drive here. An empty drive and an open tray both give code 14,
  // and each failing row ends with type 19, while an ATAPI drive is identified like any other.
  const Row rows[] = {
      {"DVD-R", 0x11, nullptr, 0, 3},
      {"CD-RW", 0x0A, nullptr, 0, 1},
      {"BD-ROM", 0x40, nullptr, 0, 15},
      {"BD-R", 0x41, nullptr, 0, 16},
      {"no disc", 0, nullptr, 14, 19},
      {"tray open", 0x11, [](MmcRecorder& r) { r.trayOpen = true; }, 14, 19},
      {"not an MMC drive", 0x11, [](MmcRecorder& r) { r.noMmcPages = true; }, 43, 19},
      {"ATAPI", 0x11, [](MmcRecorder& r) { r.atapi = true; }, 0, 3},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    BurnFixture f;
    MmcRecorder& r = f.Load(row.profile, 100000);
    if (row.setup) row.setup(r);
    BurnCheck check;
    LDiscDrive drive;
    int media = -1, layout = 20;
    LBurnResult result;
    EXPECT_EQ(OpenDriveAndIdentifyMedia(drive, check, 0, &media, &layout, &result), row.code);
    EXPECT_EQ(result.code, row.code);
    EXPECT_EQ(media, row.media);
    if (std::string(row.what) == "ATAPI") {
      EXPECT_TRUE(drive.force12ByteCdb);
      EXPECT_EQ(r.log.back().cdbLength, 12);
    }
  }
  BurnFixture f;
  f.Load(0x11, 1000);
  BurnCheck check;
  LDiscDrive drive;
  int media = -1, layout = 20;
  LBurnResult result;
  EXPECT_EQ(OpenDriveAndIdentifyMedia(drive, check, 3, &media, &layout, &result), 15);
  EXPECT_STREQ(result.text, L"The selected drive does not exist or is not responding.");
}

TEST(DiscMmc, WaitingForReadiness) {
  BurnFixture f;
  MmcRecorder& r = f.Load(0x11, 100000);
  BurnCheck check;
  LDiscDrive drive;
  ASSERT_EQ(drive.OpenByIndex(0, check), L_DONE);
  LBurnResult result;
  r.neverReady = true;
  // The drive answers 2/4/1, becoming ready, to each try, so the wait runs into its time-out of
  // 1000 and ends in code 44. The sense is copied to the result, which lets a caller say why.
  EXPECT_EQ(WaitUnitReady(drive, check, 1000, false, true, &result), 44);
  EXPECT_EQ(result.senseKey, 2);
  EXPECT_EQ(result.asc, 4);
  EXPECT_EQ(result.ascq, 1);
  r.neverReady = false;
  r.trayOpen = true;
  const size_t before = r.log.size();
  EXPECT_EQ(WaitUnitReady(drive, check, 0, false, true, &result), 14);  // at once, even without a time-out
  // Exactly one more command: a missing disc is final, so the wait must not poll again.
  EXPECT_EQ(r.log.size(), before + 1);
  r.trayOpen = false;
  EXPECT_EQ(WaitUnitReady(drive, check, 0, false, true, &result), 0);
  check.Cancel();
  // The drive is ready at this point, so code 1 shows that the cancel is looked at and wins.
  EXPECT_EQ(WaitUnitReady(drive, check, 0, false, true, &result), 1);
}

TEST(DiscMmc, FreeSpaceAndBlankness) {
  const struct {
    uint16_t profile;
    bool written;
    int64_t freeSectors;
    bool blank;
  } rows[] = {
      {0x11, false, 100000, true},   // DVD-R: the unformatted capacity
      {0x0A, false, 100000 + 150, true},  // CD-RW: the lead-out time counts the 2-second pre-gap
      {0x41, false, 100000, true},
      {0x11, true, 100000 - 320, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.profile);
    BurnFixture f;
    MmcRecorder& r = f.Load(row.profile, 100000);
    if (row.written) {
      r.LoadWrittenDisc(320, 'x');
    }
    BurnCheck check;
    LDiscDrive drive;
    int media = -1, layout = 20;
    LBurnResult result;
    ASSERT_EQ(OpenDriveAndIdentifyMedia(drive, check, 0, &media, &layout, &result), 0);
    LDiscInformation disc;
    ASSERT_EQ(ReadDiscInformation(drive, check, &disc, &result), 0);
    int64_t freeSectors = -1;
    EXPECT_EQ(GetFreeSectors(drive, check, media, disc, &freeSectors, &result), 0);
    EXPECT_EQ(freeSectors, row.freeSectors);
    EXPECT_EQ(IsDiscBlank(drive, check, disc, media), row.blank);
  }
}

// Write commands failing with a sense: the code the step gives.
TEST(DiscWrite, WriteFailuresBySense) {
  const struct {
    MmcFault fault;
    int32_t code;
    uint8_t key, asc, ascq;
  } rows[] = {
      {MmcFault::kWriteError, 32, 3, 0x0C, 0},
      {MmcFault::kBufferUnderrun, 32, 3, 0x0C, 9},
      {MmcFault::kMediumRemoved, 32, 2, 0x3A, 0},
  };
  for (const auto& row : rows) {
    BurnFixture f;
    MmcRecorder& r = f.Load(0x11, 100000);
    r.fault = row.fault;
    // The first write fails. All three faults give code 32, and the sense in the result is what
    // tells them apart: 3/0C/00 for a write error, 3/0C/09 for an under-run, 2/3A/00 for a removed
    // medium.
    r.faultAtWrite = 0;
    BurnCheck check;
    LDiscDrive drive;
    ASSERT_EQ(drive.OpenByIndex(0, check), L_DONE);
    // The drive is opened directly here, without SetWriteSpeed, so streaming has to be switched on
    // by hand.
    drive.streamingWrite = true;
    std::vector<uint8_t> data(2048 * 16);
    LBurnResult result;
    EXPECT_EQ(WriteSectors(drive, check, data.data(), 0, 16, 2048, &result), row.code);
    EXPECT_EQ(result.senseKey, row.key);
    EXPECT_EQ(result.asc, row.asc);
    EXPECT_EQ(result.ascq, row.ascq);
  }
  // Writing anywhere but the next writable address of a DVD-R.
  BurnFixture f;
  f.Load(0x11, 100000);
  BurnCheck check;
  LDiscDrive drive;
  ASSERT_EQ(drive.OpenByIndex(0, check), L_DONE);
  std::vector<uint8_t> data(2048 * 16);
  LBurnResult result;
  // The blank disc's next writable address is 0, so a write at 32 is refused. That gets a code of
  // its own, 34, as the fault lies in the address and not in the medium.
  EXPECT_EQ(WriteSectors(drive, check, data.data(), 32, 16, 2048, &result), 34);
  EXPECT_STREQ(result.text, L"Error with write address");
}

// The whole burn through BurnDisc: every media type the recorder loads,
// faults, cancels and the flow's own checks. One test, as the recorder
// settings are one registry section.
TEST(BurnDisc, FlowsAgainstTheSimulatedRecorder) {
  ktest::PrivateUserHive hive(L"BurnDiscFlows");
  ASSERT_TRUE(hive.IsActive());

  // An empty tree: its message, and nothing more for the caller to say.
  {
    BurnFixture f;
    f.Load(0x11, 100000);
    LDiscVolume empty;
    LBurnRequest request(&empty, nullptr, 20);
    BurnCheck check;
    EXPECT_EQ(BurnDisc(check, request), L_FAILED);
    // Code 1 is the code of a cancel, yet the call answers L_FAILED. The message has already gone
    // out through check.errors, so the caller has nothing to add.
    EXPECT_EQ(request.result.code, 1);
    ASSERT_EQ(check.errors.size(), 1u);
    EXPECT_EQ(check.errors[0], L"Disc Write failed because there are no files to write.");
  }

  // The tree to an image file: no command reaches the drive, no verify.
  BurnFixture f;
  MmcRecorder& idle = f.Load(0x11, 100000);
  LDiscVolume volume;
  f.MakeFiles(&volume);
  SetRecorderSettings(true, false, false);
  const std::wstring image = f.temp.File(L"disc.iso");
  {
    LBurnRequest request(&volume, image.c_str(), 20);
    BurnCheck check;
    const size_t scanCommands = idle.log.size();
    ASSERT_EQ(BurnDisc(check, request), L_DONE) << request.result.text;
    (void)scanCommands;
    EXPECT_TRUE(check.HasText(L"0:Writing to ISO Image"));
    EXPECT_EQ(idle.CountCommands(0x2A) + idle.CountCommands(0xAA) + idle.CountCommands(0x28), 0);
  }
  std::string imageBytes;
  ASSERT_TRUE(ktest::ReadFileBytes(image, &imageBytes));
  // Images are padded to whole blocks of 16 sectors, 32768 bytes. The content is kept, since the
  // burns below use the file as source and compare the medium with it.
  ASSERT_EQ(imageBytes.size() % (16 * 2048), 0u);
  const uint32_t imageSectors = static_cast<uint32_t>(imageBytes.size() / 2048);

  // One burn and the state it must leave behind. discStatus is 2 for a finished disc and 1 for one
  // left open, blanks counts erasures, and closes lists the close functions in the order sent.
  // faultAt is the write at which the fault strikes, or -1 without a fault.
  struct Burn {
    const char* what;
    uint16_t profile;
    bool source;      // the image file rather than the tree
    bool prewritten;  // the disc already holds data
    bool erase;       // "EraseCDRW"
    bool loadEject;
    MmcFault fault;
    int faultAt;
    LResult answer;
    int32_t code;
    uint8_t discStatus;  // after the burn
    int blanks;
    std::vector<uint8_t> closes;
  };
  // The close sequence depends on the medium: function 1 (track) then 2 (session) on DVD-R and
  // CD-RW, a single 6 on BD-R, 1 and then 5 on DVD+R. A failed or cancelled write sends no close
  // and leaves status 1. A failed verification differs: the disc was closed before it was read
  // back, so it ends with status 2 and both closes.
  const Burn burns[] = {
      {"DVD-R, image", 0x11, true, false, false, false, MmcFault::kNone, -1, L_DONE, 0, 2, 0, {1, 2}},
      {"DVD-R, tree", 0x11, false, false, false, true, MmcFault::kNone, -1, L_DONE, 0, 2, 0, {1, 2}},
      {"BD-R, image", 0x41, true, false, false, false, MmcFault::kNone, -1, L_DONE, 0, 2, 0, {6}},
      {"DVD+R, image", 0x1B, true, false, false, false, MmcFault::kNone, -1, L_DONE, 0, 2, 0, {1, 5}},
      {"CD-RW holding data, erased", 0x0A, true, true, true, false, MmcFault::kNone, -1, L_DONE, 0, 2, 1, {1, 2}},
      {"CD-RW holding data, not erased", 0x0A, true, true, false, false, MmcFault::kNone, -1, L_FAILED, 2, 2, 0, {}},
      {"DVD-R already burned", 0x11, true, true, false, false, MmcFault::kNone, -1, L_FAILED, 2, 2, 0, {}},
      {"write error", 0x11, true, false, false, false, MmcFault::kWriteError, 3, L_FAILED, 32, 1, 0, {}},
      {"medium removed", 0x11, true, false, false, false, MmcFault::kMediumRemoved, 3, L_FAILED, 32, 1, 0, {}},
      {"buffer under-run", 0x0A, true, false, false, false, MmcFault::kBufferUnderrun, 2, L_FAILED, 32, 1, 0, {}},
      {"cancel mid-write", 0x11, true, false, false, false, MmcFault::kHoldWrite, 2, L_CANCELLED, 1, 1, 0, {}},
      {"verify finds a flipped byte", 0x11, false, false, false, false, MmcFault::kCorruptSector, 2, L_FAILED, 30, 2,
       0, {1, 2}},
  };
  for (const Burn& b : burns) {
    SCOPED_TRACE(b.what);
    // The new recorder replaces the one idle refers to, so idle must not be used from here on. The
    // volume and its source files live on in the same temporary folder.
    MmcRecorder& r = f.Load(b.profile, 200000);
    if (b.prewritten) {
      r.LoadWrittenDisc(64, 'o');
    }
    SetRecorderSettings(true, b.loadEject, b.erase);
    r.fault = b.fault;
    r.faultAtWrite = b.faultAt;
    BurnCheck check;
    r.onHold = [&] { check.Cancel(); };
    LBurnRequest request(b.source ? nullptr : &volume, nullptr, 20);
    if (b.source) request.sourceImagePath = image.c_str();
    EXPECT_EQ(BurnDisc(check, request), b.answer) << request.result.text;
    const int32_t code = b.code == 2 ? (check.errors.empty() ? -1 : 2) : b.code;
    // In rows marked 2 the refusal is recognised by its message, so they skip the comparison of
    // the result code. In the others the text must be the standard one for the code, except that
    // success leaves it empty, although GetBurnErrorText(0) is "No errors".
    if (b.code != 2) {
      EXPECT_EQ(request.result.code, code) << request.result.text;
      EXPECT_STREQ(request.result.text, code ? GetBurnErrorText(code) : L"");
    } else {
      ASSERT_EQ(check.errors.size(), 1u);
      EXPECT_NE(check.errors[0].find(L"not empty"), std::wstring::npos) << check.errors[0];
    }
    EXPECT_EQ(r.discStatus, b.discStatus);
    EXPECT_EQ(r.blanks, b.blanks);
    EXPECT_EQ(r.closeFunctions, b.closes);
    EXPECT_FALSE(r.prevented);  // the tray is never left locked
    if (b.answer == L_DONE) {
      EXPECT_TRUE(check.HasText(L"0:Verifying the burn"));
      EXPECT_GT(r.CountCommands(0x28), 0);
      if (b.source) {
        const std::vector<uint8_t> medium = r.ReadMedium(0, imageSectors);
        // The medium must equal the image byte for byte, padding included. Tree burns skip this
        // comparison and rest on the engine's own verification.
        EXPECT_TRUE(memcmp(medium.data(), imageBytes.data(), imageBytes.size()) == 0);
      }
    }
    if (b.fault == MmcFault::kCorruptSector) {
      ASSERT_NE(request.result.details, nullptr);
      EXPECT_NE(std::wstring(request.result.details->text).find(L"Error verifying file"), std::wstring::npos)
          << request.result.details->text;
    }
    if (b.fault == MmcFault::kHoldWrite) {
      EXPECT_TRUE(r.heldCancelled);
    }
  }

  // More than the disc holds: the capacity message, unless overburning.
  {
    MmcRecorder& r = f.Load(0x11, 2000);
    (void)r;
    SetRecorderSettings(false, false, false);
    const std::wstring big = f.temp.File(L"big.iso");
    // The disc's 2000 sectors are 4096000 bytes, or 3.91 MB of 1048576 bytes, and these 2560
    // sectors are exactly 5.00. Both numbers appear in the message.
    ASSERT_TRUE(ktest::WriteFileBytes(big, std::string(2560 * 2048, 'b')));
    LBurnRequest request(nullptr, nullptr, 20);
    request.sourceImagePath = big.c_str();
    BurnCheck check;
    EXPECT_EQ(BurnDisc(check, request), L_FAILED);
    ASSERT_EQ(check.errors.size(), 1u);
    EXPECT_EQ(check.errors[0],
              L"The DVD-R has a capacity of 3.91MB and you are trying to write 5.00MB. Please insert a larger "
              L"capacity disc or try fewer files.");
    EXPECT_EQ(request.result.code, 1);
  }
}

TEST(BurnSettings, ScanDefaultsAndStoredValues) {
  ktest::PrivateUserHive hive(L"BurnSettingsScan");
  ASSERT_TRUE(hive.IsActive());
  {
    // No burner: drive 255, no load and eject.
    SetDiscDeviceApi(nullptr);
    LBurnSettings settings;
    BurnCheck check;
    ASSERT_EQ(settings.Load(check), L_DONE);
    // 255 is the same value GetOpticalDriveIndex gives for no match. Speed -1 and a pause of 2.0
    // are the defaults while the section holds nothing.
    EXPECT_EQ(settings.drive, 255);
    EXPECT_FALSE(settings.loadEject);
    EXPECT_TRUE(settings.verify);
    EXPECT_EQ(settings.speed, -1);
    EXPECT_EQ(settings.audioPause, 2.0);
    LBurnResult result;
    EXPECT_EQ(CheckDiscIsEmpty(check, &result), 46);
  }
  BurnFixture f;
  MmcRecorder& r = f.Load(0x11, 100000);
  r.extraRoots = {L"S:\\"};
  {
    LBurnSettings settings;
    LDriveList drives;
    BurnCheck check;
    ASSERT_EQ(settings.Load(check, &drives), L_DONE);
    EXPECT_EQ(settings.drive, 0);
    // Nothing has been stored yet, so the default itself depends on finding a burner: false in the
    // block above, true here.
    EXPECT_TRUE(settings.loadEject);
    ASSERT_EQ(drives.count, 2);
    EXPECT_STREQ(drives.drives[0].vendor, L"KESTROVA");
    EXPECT_STREQ(drives.drives[0].product, L"SIM RECORDER");
    EXPECT_EQ(drives.drives[0].media, 3);
    EXPECT_TRUE(drives.drives[0].usableWithoutErase);
    EXPECT_EQ(drives.drives[0].caps.speedCount, 3);
    EXPECT_EQ(drives.drives[0].caps.writeSpeeds[0], (2770u + 30) * 10);
    EXPECT_STREQ(drives.drives[1].vendor, L"");  // the drive that does not open
    EXPECT_EQ(drives.drives[1].media, 19);
    EXPECT_TRUE(check.HasText(L"0:Scanning Available Drives"));
    LBurnResult result;
    EXPECT_EQ(CheckDiscIsEmpty(check, &result), 0);
  }
  {
    // Speed and pause are stored as whole tenths: 80 reads as 8.0 and 35 as 3.5.
    WriteSettingInt(L"CDRecorder", L"Speed", 80);
    WriteSettingInt(L"CDRecorder", L"AudioPause", 35);
    WriteSettingInt(L"CDRecorder", L"CDDrive", 1);
    LBurnSettings settings;
    BurnCheck check;
    ASSERT_EQ(settings.Load(check), L_DONE);
    EXPECT_EQ(settings.speed, 8.0);
    EXPECT_EQ(settings.audioPause, 3.5);
    EXPECT_EQ(settings.drive, 1);
    // -1 is a special value and is not scaled: it is saved as -1, not -10.
    settings.speed = -1;
    settings.copies = 3;
    settings.Save();
    EXPECT_EQ(ReadSettingInt(L"CDRecorder", L"Speed", 0), -1);
    EXPECT_EQ(ReadSettingInt(L"CDRecorder", L"AudioPause", 0), 35);
    EXPECT_EQ(ReadSettingInt(L"CDRecorder", L"Copies", 0), 3);
  }
  {
    // A cancel during the scan reads nothing.
    WriteSettingInt(L"CDRecorder", L"Copies", 7);
    LBurnSettings settings;
    BurnCheck check;
    check.Cancel();
    // The stored 7 must not show up: copies keeps its starting value 1, as the cancel comes before
    // the settings are read.
    EXPECT_EQ(settings.Load(check), L_CANCELLED);
    EXPECT_EQ(settings.copies, 1);
  }
}

// The authored DVD folder goes to BurnDisc: burning an authored folder
// (mode 1) onto the simulated DVD-R, and writing it as an image file.
TEST(BurnDisc, AuthoredDvdFolderIsBurned) {
  ktest::PrivateUserHive hive(L"BurnDvdFolder");
  ASSERT_TRUE(hive.IsActive());
  BurnFixture f;
  MmcRecorder& r = f.Load(0x11, 100000);
  SetRecorderSettings(true, false, false);
  const std::wstring folder = f.temp.File(L"dvd");
  CreateDirectoryW(folder.c_str(), nullptr);
  CreateDirectoryW((folder + L"\\VIDEO_TS").c_str(), nullptr);
  for (const wchar_t* name : {L"VIDEO_TS.IFO", L"VIDEO_TS.BUP", L"VTS_01_1.VOB", L"notes.txt"})
    ASSERT_TRUE(ktest::WriteFileBytes(folder + L"\\VIDEO_TS\\" + name, std::string(5000, 'v')));
  LMemorySettingsStore store;
  {
    LDvdAuthoring a;
    a.mode = 1;
    wcscpy(a.outputFolder, folder.c_str());
    wcscpy(a.discLabel, L"MOVIE");
    BurnCheck check;
    EXPECT_EQ(AuthorDvd(check, a, &store), L_DONE) << a.burnText;
    EXPECT_EQ(a.burnCode, 0);
    EXPECT_EQ(r.discStatus, 2);
    EXPECT_GT(r.CountCommands(0x28), 0);  // verified
  }
  {
    // The recorder still holds the disc finished in the block above. An image path sends the data
    // to a file, so the full disc does not matter.
    LDvdAuthoring a;
    a.mode = 1;
    wcscpy(a.outputFolder, folder.c_str());
    wcscpy(a.imagePath, f.temp.File(L"movie.iso").c_str());
    BurnCheck check;
    const size_t commands = r.log.size();
    EXPECT_EQ(AuthorDvd(check, a, &store), L_DONE) << a.burnText;
    std::string iso;
    ASSERT_TRUE(ktest::ReadFileBytes(f.temp.File(L"movie.iso"), &iso));
    EXPECT_NE(iso.find("VIDEO_TS.IFO"), std::string::npos);
    EXPECT_EQ(iso.find("NOTES.TXT"), std::string::npos);  // only the DVD files go on the disc
    for (size_t i = commands; i < r.log.size(); ++i)
      EXPECT_TRUE(r.log[i].cdb[0] != 0x2A && r.log[i].cdb[0] != 0xAA && r.log[i].cdb[0] != 0x28);
  }
}

// An authored Blu-ray volume (burn only) goes onto a BD-R as a Video
// Blu-ray, and as an image file without a drive command.
TEST(BurnDisc, AuthoredBluRayVolumeIsBurned) {
  ktest::PrivateUserHive hive(L"BurnBluRayVolume");
  ASSERT_TRUE(hive.IsActive());
  BurnFixture f;
  MmcRecorder& r = f.Load(0x41, 200000);
  SetRecorderSettings(true, false, false);
  const std::wstring stream = f.temp.File(L"00000.m2ts");
  ASSERT_TRUE(ktest::WriteFileBytes(stream, std::string(6144 * 4, 'm')));
  LMemorySettingsStore store;
  // The drive pass comes first and finishes the disc; the image pass then runs with the same
  // recorder and must not touch it. Each pass builds its volume anew, as the authoring object
  // belongs to the pass.
  for (bool toImage : {false, true}) {
    LBluRayAuthoring a;
    a.mode = 1;
    LDiscFileNode* bdmv = a.volume.AddFolder(nullptr, L"BDMV");
    LDiscFileNode* streams = a.volume.AddFolder(bdmv, L"STREAM");
    ASSERT_TRUE(streams && a.volume.AddPath(streams, stream.c_str()));
    if (toImage) wcscpy(a.imagePath, f.temp.File(L"movie.iso").c_str());
    BurnCheck check;
    const size_t commands = r.log.size();
    EXPECT_EQ(AuthorBluRay(check, a, &store), L_DONE) << a.burnText;
    EXPECT_EQ(a.burnCode, 0);
    if (!toImage) {
      EXPECT_EQ(r.discStatus, 2);
      EXPECT_GT(r.CountCommands(0x28), 0);  // verified
      continue;
    }
    std::string iso;
    ASSERT_TRUE(ktest::ReadFileBytes(f.temp.File(L"movie.iso"), &iso));
    // The folder's name, in 8-bit or 16-bit UDF characters.
    EXPECT_TRUE(iso.find("BDMV") != std::string::npos || iso.find(std::string("\0B\0D\0M\0V", 8)) != std::string::npos);
    EXPECT_NE(iso.find(std::string(6144 * 4, 'm')), std::string::npos);  // the stream, whole
    for (size_t i = commands; i < r.log.size(); ++i)
      EXPECT_TRUE(r.log[i].cdb[0] != 0x2A && r.log[i].cdb[0] != 0xAA && r.log[i].cdb[0] != 0x28);
  }
}

// The audio CD reader's drive, through the same drive access.
TEST(DiscDrive, AudioCdReaderOpensThroughTheDriveAccess) {
  BurnFixture f;
  MmcRecorder& r = f.Load(0x0A, 100000);
  LDiscCdAccess access;
  BurnCheck check;
  LResult opened = L_FAILED;
  std::unique_ptr<LCdDrive> drive = access.OpenDrive(0, check, &opened);
  ASSERT_TRUE(drive);
  EXPECT_EQ(opened, L_DONE);
  // In MMC 0x2D is the feature for writing a CD track at once, 0x1E the one for reading CDs; the
  // recorder lists the first and not the second.
  EXPECT_TRUE(drive->HasFeature(0x2D));
  EXPECT_FALSE(drive->HasFeature(0x1E));
  uint8_t inquiry[96 + 16] = {};
  const uint8_t cdb[6] = {0x12, 0, 0, 0, 96};
  EXPECT_TRUE(drive->SendCommand(cdb, 6, inquiry, 96, 5000));
  EXPECT_EQ(memcmp(inquiry + 8, "KESTROVA", 8), 0);
  const uint8_t bad[10] = {0xEE};
  EXPECT_FALSE(drive->SendCommand(bad, 10, nullptr, 0, 5000));
  EXPECT_EQ(drive->LastSenseKey(), 5);
  // A started read that never completes ends at the cancel.
  r.fault = MmcFault::kHoldWrite;
  r.faultAtWrite = 0;
  r.onHold = [&] { check.Cancel(); };
  std::vector<uint8_t> data(2048);
  // A write is sent to provoke the hang, as the recorder's hold fault counts writes.
  const uint8_t write[10] = {0x2A, 0, 0, 0, 0, 0, 0, 0, 1};
  // StartCommand returns while the command is pending, so data has to stay alive until WaitCommand
  // is back.
  ASSERT_TRUE(drive->StartCommand(write, 10, data.data(), 2048));
  EXPECT_EQ(drive->WaitCommand(check, 60000), L_WAIT_CANCELLED);
  EXPECT_TRUE(r.heldCancelled);
  LResult none = L_DONE;
  EXPECT_EQ(access.OpenDrive(5, check, &none), nullptr);
}

// The drive's replies are outside data: every query reads damaged replies
// (the first byte names the command whose reply is replaced) without reading
// past them, and keeps its answers in range.
TEST(DiscMmc, DamagedDriveReplies) {
  BurnFixture f;
  MmcRecorder& r = f.Load(0x0A, 100000);
  BurnCheck check;
  LDiscDrive drive;
  int media = -1, layout = 20;
  LBurnResult result;
  // The queries run once undamaged. The recorder keeps its replies by opcode in r.replies, and the
  // loop at the end takes its good inputs from there, so an opcode not answered here would stop at
  // the assert.
  ASSERT_EQ(OpenDriveAndIdentifyMedia(drive, check, 0, &media, &layout, &result), 0);
  LDriveCapabilities caps;
  ASSERT_EQ(GetDriveCapabilities(drive, check, &caps, &result), 0);
  LDiscInformation disc;
  ASSERT_EQ(ReadDiscInformation(drive, check, &disc, &result), 0);
  LTrackInformation track;
  ASSERT_EQ(ReadTrackInformation(drive, check, 255, &track, &result), 0);
  ASSERT_EQ(ReadTimeoutPage(drive, check, &result), 0);
  ASSERT_GE(ReadFormatCapacities(drive, check, 3, false), 0);

  // Puts one damaged reply in place and runs the queries in turn, whichever command the reply
  // belongs to. A query may fail, which counts as refused; what must hold in either case is that
  // the numbers stay in range.
  auto read = [&](const std::string& bytes) {
    if (bytes.empty()) return ktest::ReadOutcome::kRefused;
    r.replaceOpcode = static_cast<uint8_t>(bytes[0]);
    r.replacement = bytes.substr(1);
    bool ok = true;
    int type = -1;
    // The call stands before && ok, here and below, so it still runs after an earlier query has
    // failed.
    ok = GetMediaType(drive, check, &type, nullptr) == 0 && ok;
    EXPECT_TRUE(type == -1 || (type >= 0 && type <= 19)) << type;
    LDriveCapabilities c;
    ok = GetDriveCapabilities(drive, check, &c, nullptr) == 0 && ok;
    EXPECT_LE(c.speedCount, L_MAX_WRITE_SPEEDS);
    LDiscInformation d;
    ok = ReadDiscInformation(drive, check, &d, nullptr) == 0 && ok;
    LTrackInformation t;
    ok = ReadTrackInformation(drive, check, 255, &t, nullptr) == 0 && ok;
    ok = ReadTimeoutPage(drive, check, nullptr) == 0 && ok;
    // The time-outs may come from a damaged page, so small or zero values in it must not push them
    // below 10 and 100.
    EXPECT_GE(drive.timeoutGroup1, 10);
    EXPECT_GE(drive.timeoutGroup3, 100);
    int64_t freeSectors = 0;
    // d is passed on even if reading it failed, so GetFreeSectors also has to cope with what such
    // a call left in it.
    ok = GetFreeSectors(drive, check, 1, d, &freeSectors, nullptr) == 0 && ok;
    ReadFormatCapacities(drive, check, 3, false);
    uint8_t msf[3];
    ReadAtip(drive, check, msf, nullptr);
    r.replaceOpcode = 0;
    return ok ? ktest::ReadOutcome::kAccepted : ktest::ReadOutcome::kRefused;
  };
  for (uint8_t op : {0x46, 0x51, 0x52, 0x5A, 0xAC, 0x23}) {
    SCOPED_TRACE(op);
    ASSERT_TRUE(r.replies.count(op));
    // An input is the opcode followed by the recorded reply. Damage to the first byte can
    // therefore move the reply to another command.
    const std::string good = std::string(1, static_cast<char>(op)) + r.replies[op];
    ktest::DamagedInputOptions options;
    options.reader = "mmc_replies";
    options.minimumInputs = 300;
    options.seededInputs = 100;
    options.allBitFlipsUpTo = 64;
    options.cutsRefused = false;  // a short reply leaves zeros, which may read well
    ktest::RunDamagedInputs(good, options, read);
  }
  ktest::RunDamagedFixtures(ktest::DataPath(L"damaged\\mmc_replies"), "mmc_replies", read);
}

}  // namespace
