/*
 * Tests reading audio CDs without a drive: a fake drive answers the commands, and its samples can
 * be computed again from sector and frame. Rips go through a drive access object installed
 * globally, which must be in place before the rip starts and removed before it is destroyed. The
 * rip opens a drive there, reads the table of contents, then reads sectors into a sink whose
 * samples the tests compare with the same formula. The remaining tests feed tables of contents and
 * ".cda" placeholder files straight to their parsers, intact and damaged.
 */
#include "audio/LCdAudio.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "KCancelAfter.h"
#include "KDamagedInput.h"
#include "KTestSupport.h"
#include "audio/LWavFile.h"

namespace {

std::vector<uint8_t> ByteVector(const uint8_t* p, size_t n) { return std::vector<uint8_t>(p, p + n); }

// The samples a fake sector holds: left and right tell the sector and frame.
int16_t LeftSample(int32_t lba, int frame) { return int16_t((lba * 588 + frame) % 30011); }
// The left value counts frames modulo 30,011, so it fits 16 bits and repeats only after about 51
// sectors; within the 40-sector track no two frames share one. Sector 1, frame 1 gives 589 on the
// left and -294 on the right, as the division drops the fraction.
int16_t RightSample(int32_t lba, int frame) { return int16_t(-LeftSample(lba, frame) / 2); }

// A drive that answers READ TOC from a fixture and READ CD with samples that
// say where they came from; it records every command block.
class FakeDrive : public LCdDrive {
 public:
  std::vector<uint8_t> toc;
  bool cdRead = false;
  // Stays in force for every command until a test sets it back.
  uint8_t senseKey = 0;
  int cancelsBeforeCompletion = 0;  // waits that answer "cancelled" first
  std::vector<std::vector<uint8_t>> commands;
  int waitsAfterCancel = 0;

  bool HasFeature(uint16_t feature) override { return feature == 0x1E && cdRead; }
  bool SendCommand(const uint8_t* cdb, int length, void* buffer, uint32_t size, DWORD) override {
    commands.push_back(ByteVector(cdb, size_t(length)));
    // The command is recorded before this refusal, so tests also see the ones that were not
    // answered.
    if (cdb[0] != 0x43) return false;
    // Clearing first leaves zeros behind a fixture shorter than the buffer, and the min below
    // keeps a longer one from running past its end.
    memset(buffer, 0, size);
    memcpy(buffer, toc.data(), std::min<size_t>(size, toc.size()));
    return true;
  }
  bool StartCommand(const uint8_t* cdb, int length, void* buffer, uint32_t size) override {
    commands.push_back(ByteVector(cdb, size_t(length)));
    EXPECT_FALSE(pending_) << "a read started while one was in flight";
    // The sector address is in bytes 2 to 5, high byte first. The top byte is made unsigned before
    // the shift so that it cannot run into the sign bit.
    const int32_t lba = int32_t(uint32_t(cdb[2]) << 24 | cdb[3] << 16 | cdb[4] << 8 | cdb[5]);
    const int count = cdb[8];
    // A sector is 588 stereo frames of 16-bit samples: 588 * 4 = 2,352 bytes.
    EXPECT_EQ(uint32_t(count) * 2352, size);
    auto* samples = static_cast<int16_t*>(buffer);
    for (int s = 0; s < count; ++s) {
      for (int f = 0; f < 588; ++f) {
        samples[(s * 588 + f) * 2] = LeftSample(lba + s, f);
        samples[(s * 588 + f) * 2 + 1] = RightSample(lba + s, f);
      }
    }
    // The buffer is already filled at this point, so the samples cannot tell whether the caller
    // waited; this flag does, and it stays set until a wait completes.
    pending_ = true;
    return true;
  }
  int WaitCommand(LCancelCheck& cancel, DWORD) override {
    // Counted before the cancel branch, so the wait that first answers "cancelled" is not
    // included, only those that follow it.
    if (cancelled_) ++waitsAfterCancel;
    // With no cancels left to give, the check is not polled at all, so these waits use up none of
    // the polls a counting cancel check allows.
    if (cancelsBeforeCompletion > 0 && cancel.IsCancelled()) {
      --cancelsBeforeCompletion;
      cancelled_ = true;
      // pending_ stays true here: a cancelled wait does not end the read, and the caller has to
      // wait again before it may start another or let go of the buffer.
      return L_WAIT_CANCELLED;
    }
    pending_ = false;
    return L_WAIT_SIGNALLED;
  }
  // Commands that were started always count as successful, so a test makes a read go bad through
  // the sense key.
  bool LastCommandSucceeded() override { return true; }
  uint8_t LastSenseKey() override { return senseKey; }
  bool Pending() const { return pending_; }

 private:
  bool pending_ = false;
  bool cancelled_ = false;
};

// Hands out its one drive for any index.
class FakeAccess : public LCdDriveAccess {
 public:
  FakeDrive drive;
  FakeDrive* opened = &drive;
  // The caller owns and destroys what it gets, so it receives a thin wrapper. The drive itself
  // remains a member, and its recorded commands can be read after the rip.
  std::unique_ptr<LCdDrive> OpenDrive(int, LCancelCheck&, LResult*) override {
    return std::make_unique<Forwarding>(&drive);
  }

 private:
  class Forwarding : public LCdDrive {
   public:
    explicit Forwarding(FakeDrive* drive) : drive_(drive) {}
    bool HasFeature(uint16_t feature) override { return drive_->HasFeature(feature); }
    bool SendCommand(const uint8_t* cdb, int length, void* buffer, uint32_t size, DWORD ms) override {
      return drive_->SendCommand(cdb, length, buffer, size, ms);
    }
    bool StartCommand(const uint8_t* cdb, int length, void* buffer, uint32_t size) override {
      return drive_->StartCommand(cdb, length, buffer, size);
    }
    int WaitCommand(LCancelCheck& cancel, DWORD ms) override { return drive_->WaitCommand(cancel, ms); }
    bool LastCommandSucceeded() override { return drive_->LastCommandSucceeded(); }
    uint8_t LastSenseKey() override { return drive_->LastSenseKey(); }

   private:
    FakeDrive* drive_;
  };
};

// Installs the fake for the length of a scope. The destructor body runs before the member is
// destroyed, so the global pointer never refers to a dead object; a copy would break this by
// uninstalling the access early.
struct InstalledAccess {
  FakeAccess access;
  InstalledAccess() { SetCdDriveAccess(&access); }
  ~InstalledAccess() { SetCdDriveAccess(nullptr); }
};

// The leading length is stored high byte first and does not count its own two bytes: no
// descriptors give 0, 2, 1, 1, and four of 8 bytes give a length of 34. The pair 1, 1 is the same
// for every fixture, so the number of tracks has to come from the descriptors.
std::vector<uint8_t> TocAnswer(const std::vector<std::vector<uint8_t>>& descriptors) {
  std::vector<uint8_t> body = {1, 1};
  for (const auto& d : descriptors) body.insert(body.end(), d.begin(), d.end());
  const size_t length = body.size();
  std::vector<uint8_t> out = {uint8_t(length >> 8), uint8_t(length)};
  out.insert(out.end(), body.begin(), body.end());
  return out;
}
// An 8-byte descriptor with the start as a sector number, high byte first: 5000 ends in 13h, 88h.
std::vector<uint8_t> Formatted(uint8_t control, uint8_t track, uint32_t lba) {
  return {0, control, track, 0, uint8_t(lba >> 24), uint8_t(lba >> 16), uint8_t(lba >> 8), uint8_t(lba)};
}
// An 11-byte descriptor of the full table. The point is a track number or, from A0h, a special
// entry such as A2h for the lead-out; the time is in the last three bytes.
std::vector<uint8_t> Full(uint8_t session, uint8_t control, uint8_t point, uint8_t m, uint8_t s, uint8_t f) {
  return {session, control, 0, point, 0, 0, 0, 0, m, s, f};
}
// There are 75 sectors to a second and 4,500 to a minute, and sector 0 lies at 0:02:00, hence the
// 150. So 5:00:00 is 22,500 - 150 = 22,350.
int32_t Msf(int m, int s, int f) { return m * 4500 + s * 75 + f - 150; }

// Three tracks, the last a data track, and the lead-out.
std::vector<uint8_t> ThreeTrackToc() {
  // The tracks are 1, 40 and 4,959 sectors long. The rip tests rely on these sizes: the first
  // needs one short read, the second exactly two, and the third is long enough to be cancelled on
  // the way.
  return TocAnswer({Formatted(0x10, 1, 0), Formatted(0x10, 2, 1), Formatted(0x14, 3, 41), Formatted(0x10, 0xAA, 5000)});
}

// Two disc sessions: the last track of the first ends at its own lead-out,
// not where the second session's track begins.
std::vector<uint8_t> TwoSessionToc() {
  // The entry with control 99h also names track 3, at 9:00:00, but the test expects that track at
  // 22:32:00 from the second session, so the entry must have no effect.
  return TocAnswer({Full(1, 0x10, 0xA0, 1, 0, 0), Full(1, 0x10, 0xA1, 2, 0, 0), Full(1, 0x10, 0xA2, 20, 0, 0),
                    Full(1, 0x10, 1, 0, 2, 0), Full(1, 0x30, 2, 5, 0, 0), Full(1, 0x99, 3, 9, 0, 0),
                    Full(2, 0x14, 0xA0, 3, 0, 0), Full(2, 0x14, 0xA2, 30, 0, 0), Full(2, 0x16, 3, 22, 32, 0)});
}

TEST(CdCommands, ReadTocAndReadCdBlocks) {
  uint8_t toc[10];
  BuildReadTocCommand(2, toc);
  // Byte 2 carries the requested format, and bytes 7 and 8 the answer's largest size, high byte
  // first: 09F6h is 2,550.
  EXPECT_EQ((std::vector<uint8_t>{0x43, 0, 2, 0, 0, 0, 1, 0x09, 0xF6, 0}), ByteVector(toc, 10));
  uint8_t read[12];
  BuildReadCdCommand(0x12345, 27, read);
  // The address fills bytes 2 to 5 and the count ends in byte 8, the same places from which the
  // fake drive reads them.
  EXPECT_EQ((std::vector<uint8_t>{0xBE, 0x04, 0, 0x01, 0x23, 0x45, 0, 0, 27, 0xF0, 0, 0}), ByteVector(read, 12));
}

TEST(CdToc, FormattedAndFullTablesOfContents) {
  LCdToc toc;
  const std::vector<uint8_t> formatted = ThreeTrackToc();
  ASSERT_TRUE(ParseCdToc(formatted.data(), formatted.size(), false, &toc));
  ASSERT_EQ(3, toc.count);
  const int32_t starts[] = {0, 1, 41, 5000}, lengths[] = {1, 40, 4959};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(starts[i], toc.tracks[i].start) << i;
    EXPECT_EQ(lengths[i], toc.tracks[i].length) << i;
  }
  // The entry after the last track holds the lead-out, so the array needs one more place than
  // there are tracks.
  EXPECT_EQ(5000, toc.tracks[3].start);
  EXPECT_EQ((std::vector<int>{1, 1, 0}),
            (std::vector<int>{toc.tracks[0].audio, toc.tracks[1].audio, toc.tracks[2].audio}));

  const std::vector<uint8_t> full = TwoSessionToc();
  ASSERT_TRUE(ParseCdToc(full.data(), full.size(), true, &toc));
  ASSERT_EQ(3, toc.count);
  EXPECT_EQ(0, toc.tracks[0].start);
  EXPECT_EQ(Msf(5, 0, 0), toc.tracks[0].length);
  EXPECT_EQ(Msf(5, 0, 0), toc.tracks[1].start);
  // That is 15 minutes, 67,500 sectors. Measured to the next track at 22:32:00 it would wrongly be
  // 78,900.
  EXPECT_EQ(Msf(20, 0, 0) - Msf(5, 0, 0), toc.tracks[1].length);  // its disc session's lead-out
  EXPECT_EQ(Msf(22, 32, 0), toc.tracks[2].start);
  EXPECT_EQ(Msf(30, 0, 0) - Msf(22, 32, 0), toc.tracks[2].length);
  EXPECT_EQ(Msf(30, 0, 0), toc.tracks[3].start);
  // Control 30h is 10h with bit 5 set: audio; 16h is data.
  EXPECT_EQ((std::vector<int>{1, 1, 0}),
            (std::vector<int>{toc.tracks[0].audio, toc.tracks[1].audio, toc.tracks[2].audio}));
}

// A refusal is needed because a length is the next start minus the track's own: a start of 500
// with the lead-out at 100 would give -400.
TEST(CdToc, RefusesAnswersWithoutTracksOrWithTracksGoingBackwards) {
  const std::vector<std::vector<uint8_t>> formatted = {
      {0, 1},                                                            // data length below 2
      TocAnswer({}),                                                     // no descriptor
      TocAnswer({Formatted(0x10, 0xAA, 100)}),                           // only the lead-out
      TocAnswer({Formatted(0x10, 1, 500), Formatted(0x10, 0xAA, 100)}),  // ends before it starts
  };
  LCdToc toc;
  for (const auto& answer : formatted) EXPECT_FALSE(ParseCdToc(answer.data(), answer.size(), false, &toc));
  const std::vector<std::vector<uint8_t>> full = {
      TocAnswer({Full(1, 0x10, 1, 0, 2, 0)}),                                // no lead-out
      TocAnswer({Full(1, 0x10, 0xA2, 1, 0, 0), Full(1, 0x10, 1, 5, 0, 0)}),  // starts past the lead-out
  };
  for (const auto& answer : full) EXPECT_FALSE(ParseCdToc(answer.data(), answer.size(), true, &toc));
}

TEST(CdToc, TheDriveWithoutCdReadGetsTheFormattedRequest) {
  for (bool cdRead : {false, true}) {
    FakeDrive drive;
    drive.cdRead = cdRead;
    drive.toc = cdRead ? TwoSessionToc() : ThreeTrackToc();
    LCdToc toc;
    ASSERT_TRUE(ReadCdToc(drive, &toc));
    EXPECT_EQ(3, toc.count);
    // One command only: the format is chosen from the drive's features beforehand, not by trying
    // one and falling back to the other.
    ASSERT_EQ(1u, drive.commands.size());
    EXPECT_EQ(cdRead ? 2 : 0, drive.commands[0][2]);
  }
}

// What a sink is given, kept.
class KeepingSink : public LSampleSink {
 public:
  KeepingSink(int32_t rate, int channels) : LSampleSink(rate, channels) {}
  std::vector<float> samples;
  // A frame holds one sample per channel, so the count is multiplied. The base class's counter has
  // to be raised here, or FramesWritten() would not follow what was kept.
  void Write(const float* s, int frames) override {
    samples.insert(samples.end(), s, s + size_t(frames) * Channels());
    framesWritten_ += frames;
  }
};

class ErrorRecorder : public LNeverCancel {
 public:
  std::wstring error;
  void ReportError(const wchar_t* text) override { error = text; }
};

TEST(CdRip, ReadsTheTrackInDoubleBufferedBlocksSampleForSample) {
  InstalledAccess installed;
  installed.access.drive.toc = ThreeTrackToc();
  for (int track : {0, 1}) {
    SCOPED_TRACE(track);
    // The drive is shared by both rounds, so the first track's commands must go before the second
    // track's reads are compared.
    installed.access.drive.commands.clear();
    KeepingSink* keeping = new KeepingSink(44100, 2);
    const LSampleSinkRef sink = LSampleSinkRef::FromPointer(keeping);
    LNeverCancel never;
    ASSERT_EQ(L_DONE, LoadCdTrack(never, 0, track, 0, sink));
    // Tracks are counted from 0 here, so index 1 is the disc's track 2, sectors 1 to 40.
    const int32_t start = track == 0 ? 0 : 1, sectors = track == 0 ? 1 : 40;
    ASSERT_EQ(size_t(sectors) * 588 * 2, keeping->samples.size());
    // Steps of seven reach sectors in both reads of the longer track, and frames 0, 1 and 587
    // cover a sector's two edges.
    for (int32_t s = 0; s < sectors; s += 7) {
      for (int f : {0, 1, 587}) {
        const size_t at = (size_t(s) * 588 + f) * 2;
        EXPECT_FLOAT_EQ(LeftSample(start + s, f) / 32767.0f, keeping->samples[at]) << s << " " << f;
        EXPECT_FLOAT_EQ(RightSample(start + s, f) / 32767.0f, keeping->samples[at + 1]);
      }
    }
    // The reads: 13 sectors first, then up to 27.
    std::vector<std::pair<int, int>> reads;
    // Keeps only the sector reads and leaves out the table of contents request. Two address bytes
    // are enough, as these sectors lie far below 65,536.
    for (const auto& c : installed.access.opened->commands)
      if (c[0] == 0xBE) reads.emplace_back(c[5] | c[4] << 8, c[8]);
    // The second read begins where the first ended, 1 + 13 = 14, and 13 + 27 makes the track's 40
    // sectors.
    EXPECT_EQ(track == 0 ? (std::vector<std::pair<int, int>>{{0, 1}})
                         : (std::vector<std::pair<int, int>>{{1, 13}, {14, 27}}),
              reads);
  }
}

// Targets of another rate or of one channel get the rip through converters:
// the mono target the mean of the pair, the 48 kHz one as many frames as the
// track lasts.
TEST(CdRip, ConvertsForMonoAnd48kHzTargets) {
  InstalledAccess installed;
  installed.access.drive.toc = ThreeTrackToc();
  KeepingSink* mono = new KeepingSink(44100, 1);
  const LSampleSinkRef monoRef = LSampleSinkRef::FromPointer(mono);
  LNeverCancel never;
  ASSERT_EQ(L_DONE, LoadCdTrack(never, 0, 1, 0, monoRef));
  ASSERT_EQ(size_t(40) * 588, mono->samples.size());
  // The first frame, one just past a sector boundary and the last one. Frame 589 is frame 1 of
  // sector 2: left 1177, right -588, mean 294.5 before scaling.
  for (size_t frame : {size_t(0), size_t(589), size_t(40 * 588 - 1)}) {
    const int32_t lba = 1 + int32_t(frame / 588);
    const int f = int(frame % 588);
    const float mean = (LeftSample(lba, f) + RightSample(lba, f)) / 2.0f / 32767.0f;
    EXPECT_NEAR(mean, mono->samples[frame], 1e-6) << frame;
  }
  KeepingSink* high = new KeepingSink(48000, 2);
  const LSampleSinkRef highRef = LSampleSinkRef::FromPointer(high);
  ASSERT_EQ(L_DONE, LoadCdTrack(never, 0, 1, 0, highRef));
  // 40 sectors are 23,520 frames at 44,100 Hz: 25,600 at 48,000 Hz.
  EXPECT_NEAR(25600.0, double(high->FramesWritten()), 8.0);
}

TEST(CdRip, FailuresAndCancel) {
  InstalledAccess installed;
  installed.access.drive.toc = ThreeTrackToc();
  {
    ErrorRecorder errors;
    KeepingSink* surround = new KeepingSink(44100, 6);
    const LSampleSinkRef surroundRef = LSampleSinkRef::FromPointer(surround);
    // Six channels are refused before anything is written, so the sink must still be empty.
    EXPECT_EQ(L_FAILED, LoadCdTrack(errors, 0, 1, 0, surroundRef));
    EXPECT_EQ(L"Only supports conversion of CD tracks to mono or stereo.", errors.error);
    EXPECT_TRUE(surround->samples.empty());
  }
  {
    LNeverCancel never;
    // Valid indexes are 0 to 2; place 3 in the table is the lead-out and must not be ripped as a
    // track.
    EXPECT_EQ(L_FAILED, LoadCdTrack(never, 0, 3, 0, LSampleSinkRef::FromPointer(new KeepingSink(44100, 2))));
  }
  {
    installed.access.drive.senseKey = 3;  // medium error
    LNeverCancel never;
    EXPECT_EQ(L_FAILED, LoadCdTrack(never, 0, 1, 0, LSampleSinkRef::FromPointer(new KeepingSink(44100, 2))));
    installed.access.drive.senseKey = 1;  // recovered error: the data is good
    EXPECT_EQ(L_DONE, LoadCdTrack(never, 0, 1, 0, LSampleSinkRef::FromPointer(new KeepingSink(44100, 2))));
    // Back to no error, because the cancel block below uses the same drive.
    installed.access.drive.senseKey = 0;
  }
  {
    // A cancel during the second read waits for that read before answering.
    installed.access.drive.cancelsBeforeCompletion = 1;
    ktest::CancelAfter cancel(2);
    EXPECT_EQ(L_CANCELLED, LoadCdTrack(cancel, 0, 2, 0, LSampleSinkRef::FromPointer(new KeepingSink(44100, 2))));
    EXPECT_FALSE(installed.access.opened->Pending());
    // Exactly one more wait follows the cancelled one. It lets the drive finish with the buffer
    // before the rip gives that buffer up.
    EXPECT_EQ(1, installed.access.opened->waitsAfterCancel);
    installed.access.drive.cancelsBeforeCompletion = 0;
  }
  // Removes the access while the fixture still exists, to reach the message for a missing one; the
  // fixture's destructor then merely sets null again.
  SetCdDriveAccess(nullptr);
  ErrorRecorder errors;
  EXPECT_EQ(L_FAILED, LoadCdTrack(errors, 0, 0, 0, LSampleSinkRef::FromPointer(new KeepingSink(44100, 2))));
  EXPECT_EQ(L"CD drive access is not available.", errors.error);
}

// A ".cda" file: RIFF "CDDA", "fmt " of 24 bytes.
std::string CdaFile(uint16_t track, uint32_t start, uint32_t length) {
  std::string out = "RIFF";
  // Appends the low n bytes of v, lowest first: 36 in four bytes becomes 24h, 0, 0, 0.
  auto put = [&](uint32_t v, int n) {
    for (int i = 0; i < n; ++i) out.push_back(char(v >> (8 * i)));
  };
  // The size of all that follows: 4 for "CDDA", 8 for the chunk header and 24 for its data make
  // 36, so the file has 44 bytes.
  put(36, 4);
  out += "CDDAfmt ";
  put(24, 4);
  put(1, 2);
  put(track, 2);
  put(0x1234ABCD, 4);
  put(start, 4);
  put(length, 4);
  put(0x00020000, 4);
  put(0x00000100, 4);
  return out;
}

TEST(CdaFile, FieldsAndRefusals) {
  const std::string good = CdaFile(2, 1, 40);
  LCdaFileInfo info;
  ASSERT_TRUE(ParseCdaFile(reinterpret_cast<const uint8_t*>(good.data()), good.size(), &info));
  EXPECT_EQ(1, info.version);
  EXPECT_EQ(2, info.track);
  EXPECT_EQ(0x1234ABCDu, info.serial);
  EXPECT_EQ(1u, info.start);
  EXPECT_EQ(40u, info.length);
  // Offsets for the cuts: the form name is at 8, the chunk size at 16, its data at 20. The size
  // strings need their explicit length of 4, because they contain zero bytes. Tracks 0 and 100 lie
  // just outside the range 1 to 99.
  const struct {
    const char* what;
    std::string bytes;
  } bad[] = {
      {"not CDDA", "RIFF" + good.substr(4, 4) + "WAVE" + good.substr(12)},
      {"track 0", CdaFile(0, 1, 40)},
      {"track 100", CdaFile(100, 1, 40)},
      {"fmt cut to 12", good.substr(0, 16) + std::string("\x0c\0\0\0", 4) + good.substr(20, 12)},
      {"fmt past the end", good.substr(0, 16) + std::string("\x40\0\0\0", 4) + good.substr(20)},
  };
  for (const auto& c : bad)
    EXPECT_FALSE(ParseCdaFile(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size(), &info)) << c.what;
}

// The track comes from the file's contents: "Track05.cda" holding track 2
// rips track 2.
TEST(CdaFile, RipsTheTrackTheFileHoldsWhateverItsName) {
  InstalledAccess installed;
  installed.access.drive.toc = ThreeTrackToc();
  ktest::TempDir dir;
  const std::wstring cda = dir.File(L"Track05.cda"), wav = dir.File(L"track.wav");
  ASSERT_TRUE(ktest::WriteFileBytes(cda, CdaFile(2, 1, 40)));
  LNeverCancel never;
  ASSERT_EQ(L_DONE, RipCdTrackToWav(cda.c_str(), wav.c_str(), never));
  LSampleStreamRef ref = OpenWavFile(wav.c_str());
  ASSERT_FALSE(ref.IsBad());
  EXPECT_EQ(44100, ref->Rate());
  EXPECT_EQ(2, ref->Channels());
  EXPECT_EQ(40 * 588, ref->GetLength());
  std::vector<float> first(4);
  ref->Read(first.data(), 2);
  // Index 2 is the left sample of the second frame. The file's track 2 starts at sector 1, so 589
  // is expected, not a value from track 5.
  EXPECT_FLOAT_EQ(LeftSample(1, 1) / 32767.0f, first[2]);
  // Lets go of the WAV before the next rip names the same path as its target.
  ref.Reset();
  ASSERT_TRUE(ktest::WriteFileBytes(cda, "not a placeholder"));
  EXPECT_EQ(L_FAILED, RipCdTrackToWav(cda.c_str(), wav.c_str(), never));
}

TEST(CdaFile, DamagedPlaceholdersAndTablesOfContentsParseOrFailCleanly) {
  // Either outcome is fine for a damaged file, but one that is accepted must still hold a track
  // number within range.
  auto cda = [](const std::string& bytes) {
    LCdaFileInfo info;
    if (!ParseCdaFile(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &info))
      return ktest::ReadOutcome::kRefused;
    EXPECT_GE(info.track, 1);
    EXPECT_LE(info.track, 99);
    return ktest::ReadOutcome::kAccepted;
  };
  ktest::DamagedInputOptions options;
  options.reader = "cda";
  const std::string good = CdaFile(3, 41, 4959);
  // The count guards the test itself: a parser that refused everything would otherwise pass.
  EXPECT_GT(ktest::RunDamagedInputs(good, options, cda).accepted, 0u);
  ktest::RunDamagedFixtures(ktest::DataPath(L"damaged\\cda"), "cda", cda);

  for (bool full : {false, true}) {
    const std::vector<uint8_t> answer = full ? TwoSessionToc() : ThreeTrackToc();
    auto toc = [full](const std::string& bytes) {
      LCdToc parsed;
      if (!ParseCdToc(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), full, &parsed))
        return ktest::ReadOutcome::kRefused;
      EXPECT_GE(parsed.count, 1);
      EXPECT_LE(parsed.count, 99);
      // Damage may move a start, but an accepted table must never give a track a negative length.
      for (int i = 0; i < parsed.count; ++i) EXPECT_GE(parsed.tracks[i].length, 0);
      return ktest::ReadOutcome::kAccepted;
    };
    ktest::DamagedInputOptions tocOptions;
    tocOptions.reader = full ? "cd-full-toc" : "cd-toc";
    tocOptions.cutsRefused = false;  // a cut between descriptors leaves fewer tracks
    EXPECT_GT(ktest::RunDamagedInputs(std::string(answer.begin(), answer.end()), tocOptions, toc).accepted, 0u);
  }
}

}  // namespace
