// Preparing, writing, verifying and closing discs: the commands of the
// writing side, the packet buffer and the write sequence of each media type.
#include "media/LDiscWrite.h"

#include <malloc.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "gen/LCancelCheck.h"
#include "gen/LTextFormat.h"
#include "media/LBurnDisc.h"
#include "media/LDiscPlanner.h"

namespace {

// Multi-byte fields in drive commands and parameter lists go high byte first: 0x1234 is stored as
// 0x12, 0x34.
void PutBe16(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v >> 8);
  p[1] = uint8_t(v);
}
void PutBe32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v >> 24);
  p[1] = uint8_t(v >> 16);
  p[2] = uint8_t(v >> 8);
  p[3] = uint8_t(v);
}

// A null result is allowed for callers that need only the return code; otherwise the code left by
// an earlier step is cleared.
int32_t Ok(LBurnResult* result) {
  if (result) result->SetCode(0);
  return L_BURN_OK;
}

bool IsCdMedia(int media) { return media == 0 || media == 1 || media == 2; }

// Memory from here must be released with _aligned_free, not free. Null means the allocation
// failed.
uint8_t* AlignedZeros(size_t n) {
  auto* p = static_cast<uint8_t*>(_aligned_malloc(n + 16, 16));
  if (p) memset(p, 0, n + 16);
  return p;
}

}  // namespace

// Fills a fresh page from the table row picked by use; SetWriteParameters is what sends it. The
// enum value is the row index, so the enumerators must stay 0 to 3 in the order of the rows.
void BuildWriteParameters(LWriteParameterUse use, uint8_t pageLength, LWriteParameters* page) {
  static const uint8_t kRows[4][5] = {
      // byte 2, byte 3, byte 4, byte 5, audio pause
      {0x41, 6, 8, 0, 150},
      {0x42, 5, 8, 0, 0},
      {0x20, 4, 8, 16, 150},
      {0x60, 5, 8, 16, 150},
  };
  const uint8_t* row = kRows[use];
  *page = LWriteParameters();
  uint8_t* b = page->bytes;
  b[0] = 5;
  // This length counts the bytes that follow it, so the default 0x32 describes a page of 52 bytes
  // in all.
  b[1] = pageLength ? pageLength : 0x32;
  b[2] = row[0];
  b[3] = row[1];
  b[4] = row[2];
  b[5] = row[3];
  if (use == L_WRITE_PARAMETERS_RESTRICTED_SETUP || use == L_WRITE_PARAMETERS_RESTRICTED_WRITE) PutBe32(b + 10, 16);
  PutBe16(b + 14, row[4]);
}

// Sends a four-byte header and one eight-byte format descriptor. With immediate set the drive
// answers before the formatting is finished, so the caller has to poll the drive before writing,
// as PrepareDisc does.
int32_t FormatUnit(LDiscDrive& drive, LCancelCheck& cancel, uint32_t blocks, uint8_t formatType,
                   uint32_t parameter, bool immediate, LBurnResult* result) {
  uint8_t* list = AlignedZeros(12);
  if (!list) return FailBurn(result, L_BURN_SCSI_ERROR, L"Format Unit", nullptr);
  list[1] = immediate ? 2 : 0;
  list[3] = 8;
  PutBe32(list + 4, blocks);
  // The format type sits in the upper six bits: 0x26 becomes 0x98.
  list[8] = uint8_t(formatType << 2);
  list[9] = uint8_t(parameter >> 16);
  list[10] = uint8_t(parameter >> 8);
  list[11] = uint8_t(parameter);
  const uint8_t cdb[6] = {0x04, 0x11};
  DWORD wait = immediate ? drive.Group1Ms() : DWORD(drive.timeoutGroup2) * 1000;
  // An immediate command gets the short group 1 time and a blocking one the long group 2 time, but
  // neither waits less than a minute.
  if (wait < 60000) wait = 60000;
  const LResult r = drive.ExecuteCommand(cdb, 6, list, 12, wait, true, cancel);
  _aligned_free(list);
  if (r == L_CANCELLED) return CancelBurn(result);
  if (r != L_DONE) return FailBurn(result, L_BURN_SCSI_ERROR, L"Format Unit", &drive);
  return Ok(result);
}

// Reads the caching page first and sends it back with byte 2 changed, so the drive's other bytes
// are kept. An answer shorter than three bytes does not reach byte 2 and counts as a missing page.
int32_t EnableWriteCache(LDiscDrive& drive, LCancelCheck& cancel, LBurnResult* result) {
  uint8_t page[12] = {};
  if (ModeSense10(drive, cancel, 0x08, page, 12) < 3)
    return FailBurn(result, L_BURN_SCSI_ERROR, L"Caching page not implemented", &drive);
  page[2] = 4;
  if (ModeSelect10(drive, cancel, page, 12) != L_DONE)
    return FailBurn(result, L_BURN_SCSI_ERROR, L"Setting caching failed", &drive);
  return Ok(result);
}

// Uses one command for CD media and another for the rest, and in doing so decides through
// drive.streamingWrite which write command WriteSectors will use. A speedFactor of 0 or less asks
// for the highest speed.
int32_t SetWriteSpeed(LDiscDrive& drive, LCancelCheck& cancel, int media, uint32_t highestRead,
                      uint32_t highestWrite, uint32_t lastSector, double speedFactor, LBurnResult* result) {
  if (IsCdMedia(media)) {
    uint32_t write = 0xFFFF;
    if (speedFactor > 0) {
      // A factor of 8 gives 1416 kB/s, lowered to highestWrite when that is known.
      write = static_cast<uint32_t>(speedFactor * 177);
      if (highestWrite && write > highestWrite) write = highestWrite;
    }
    const uint8_t cav = drive.HasFeature(0x27, cancel) ? 1 : 0;
    uint8_t cdb[12] = {0xBB, cav};
    // The field has 16 bits, so an unknown or larger read speed is sent as 0xFFFF, which asks for
    // the maximum.
    PutBe16(cdb + 2, highestRead > 0xFFFF || highestRead == 0 ? 0xFFFF : highestRead);
    PutBe16(cdb + 4, write);
    drive.streamingWrite = false;
    const LResult r = drive.ExecuteCommand(cdb, 12, nullptr, 0, drive.Group1Ms(), false, cancel);
    if (r == L_CANCELLED) return CancelBurn(result);
    if (r != L_DONE) return FailBurn(result, L_BURN_SCSI_ERROR, L"Set CD Speed failed", &drive);
    return WaitUnitReady(drive, cancel, 0, false, true, result);
  }
  // The base rate depends on the media: a factor of 2 gives 8990 kB/s for the four listed types
  // and 2770 for the others.
  const uint32_t oneTimes = (media == 13 || media == 14 || media == 16 || media == 17) ? 4495 : 1385;
  // Only cancelling stops here; a drive that is not ready for another reason still gets the speed
  // command, whose own failure is then reported.
  if (WaitUnitReady(drive, cancel, 0, false, true, result) == L_BURN_CANCELLED) return L_BURN_CANCELLED;
  LDriveCapabilities speeds;
  GetWriteSpeeds(drive, cancel, &speeds, nullptr);
  uint32_t write = speedFactor > 0 ? static_cast<uint32_t>(speedFactor * oneTimes) : speeds.highestWrite;
  if (highestWrite && write > highestWrite) write = highestWrite;
  // The speed can be 0 when the drive lists none or the factor is tiny; the known maximum takes
  // its place.
  if (write == 0) write = highestWrite ? highestWrite : speeds.highestWrite;
  uint8_t* descriptor = AlignedZeros(28);
  if (!descriptor) return FailBurn(result, L_BURN_SCSI_ERROR, L"Set CD Speed failed", nullptr);
  PutBe32(descriptor + 8, lastSector);
  PutBe32(descriptor + 12, highestRead ? highestRead : speeds.highestRead);
  // Speeds are given as kilobytes per this many milliseconds, so with 1000 the neighbouring size
  // fields hold plain kB/s.
  PutBe32(descriptor + 16, 1000);
  PutBe32(descriptor + 20, write);
  PutBe32(descriptor + 24, 1000);
  const uint8_t cdb[12] = {0xB6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 28};
  const LResult r = drive.ExecuteCommand(cdb, 12, descriptor, 28, drive.Group1Ms(), true, cancel);
  _aligned_free(descriptor);
  if (r == L_CANCELLED) return CancelBurn(result);
  if (r != L_DONE) return FailBurn(result, L_BURN_SCSI_ERROR, L"Set CD Speed failed", &drive);
  // Set only after the drive has accepted the command, since streaming writes depend on it.
  drive.streamingWrite = true;
  return Ok(result);
}

// Works on a copy, so the caller's page keeps its protection bit even when the drive refuses it
// and the second try goes out without it.
int32_t SetWriteParameters(LDiscDrive& drive, LCancelCheck& cancel, const LWriteParameters& page,
                           LBurnResult* result) {
  LWriteParameters sent = page;
  // The two header bytes are not part of the stored length, hence the + 2. The total is held to 56
  // bytes.
  const int size = sent.bytes[1] + 2 > 56 ? 56 : sent.bytes[1] + 2;
  LResult r = ModeSelect10(drive, cancel, sent.bytes, size);
  if (r == L_FAILED && (sent.bytes[2] & 0x40)) {
    sent.bytes[2] &= ~0x40;  // a drive without buffer under-run protection
    r = ModeSelect10(drive, cancel, sent.bytes, size);
  }
  if (r == L_CANCELLED) return CancelBurn(result);
  if (r != L_DONE) return FailBurn(result, L_BURN_SET_WRITE_MODE, L"Set Write Mode", &drive);
  return WaitUnitReady(drive, cancel, 0, false, true, result);
}

// Asks for at least 300 sectors and rounds up to whole units: 300 with a unit of 16 becomes 304.
// One failure caused by the medium is answered with a reload and a second try; the next one is
// final.
int32_t ReserveTrack(LDiscDrive& drive, LCancelCheck& cancel, uint32_t unit, uint32_t sectors, LBurnResult* result) {
  if (sectors < 300) sectors = 300;
  if (unit > 1) sectors = (sectors + unit - 1) / unit * unit;
  for (int attempt = 0;; ++attempt) {
    uint8_t cdb[10] = {0x53};
    PutBe32(cdb + 5, sectors);
    const LResult r = drive.ExecuteCommand(cdb, 10, nullptr, 0, DWORD(drive.timeoutGroup2) * 1000, false, cancel);
    if (r == L_CANCELLED) return CancelBurn(result);
    if (r == L_DONE) return Ok(result);
    const bool reloadable = !drive.SenseIs(5, 0x72, 5) && (drive.SenseIsKeyAsc(3, 0x57) || drive.SenseIsKeyAsc(3, 0x0C));
    if (!reloadable) return FailBurn(result, L_BURN_SCSI_ERROR, L"Reserve Track", &drive);
    if (attempt == 1) return FailBurn(result, L_BURN_UNREADABLE_ESSENTIAL, nullptr, &drive);
    // Only cancelling ends the loop here. If the reload fails in another way, the second attempt
    // brings that to light.
    if (ReloadDisc(drive, cancel, result) == L_BURN_CANCELLED) return L_BURN_CANCELLED;
  }
}

// Sends one packet and repeats it while the sense data names a cause that can be cured: a busy
// drive, a refused streaming write, or a medium error that a reload may clear. The same buffer and
// address are used each time, so a repeat cannot shift the data.
int32_t WriteSectors(LDiscDrive& drive, LCancelCheck& cancel, const void* buffer, uint32_t lba, uint32_t count,
                     uint32_t sectorSize, LBurnResult* result) {
  // Streaming is used for 2048-byte sectors only. The flag belongs to the drive, so it stays off
  // for later calls until SetWriteSpeed turns it on again.
  if (sectorSize != 2048) drive.streamingWrite = false;
  bool reloaded = false;
  for (;;) {
    // Streaming writes skip this check and rely on the busy answer handled below.
    if (!drive.streamingWrite) {
      const int32_t ready = WaitUnitReady(drive, cancel, 0, false, true, result);
      if (ready) return ready;
    }
    uint8_t cdb[12] = {};
    int length;
    if (drive.streamingWrite) {
      cdb[0] = 0xAA;
      PutBe32(cdb + 2, lba);
      PutBe32(cdb + 6, count);
      cdb[10] = 0x80;
      length = 12;
    } else {
      cdb[0] = 0x2A;
      PutBe32(cdb + 2, lba);
      // The ten-byte command has only 16 bits for the count, so count must stay below 65536 on
      // this path; the twelve-byte one carries 32 bits.
      PutBe16(cdb + 7, count);
      length = 10;
    }
    DWORD wait = std::max<DWORD>(drive.Group1Ms(), DWORD(drive.timeoutGroup3) * 100);
    wait = std::max<DWORD>(wait, 120000);
    // Long streaming packets get more time in proportion to their size. This exceeds the plain
    // group 3 time only above 256 sectors.
    if (drive.streamingWrite) wait = std::max<DWORD>(wait, DWORD(drive.timeoutGroup3) * count * 100 / 256);
    const LResult r =
        drive.ExecuteCommand(cdb, length, const_cast<void*>(buffer), count * sectorSize, wait, true, cancel);
    if (r == L_DONE) return Ok(result);
    if (r == L_CANCELLED) return CancelBurn(result);
    // The drive is still busy. A null result keeps this passing state out of the caller's error,
    // and the packet is then sent again.
    if (drive.SenseIsKeyAsc(2, 4)) {
      if (WaitUnitReady(drive, cancel, 0, false, true, nullptr) == L_BURN_CANCELLED) return CancelBurn(result);
      continue;
    }
    // Address errors get a code of their own, so callers can tell them from a failed write.
    if (drive.SenseIs(5, 0x21, 2) || drive.SenseIs(5, 0x30, 6)) return FailBurn(result, L_BURN_WRITE_ADDRESS, nullptr, &drive);
    // The drive rejects a field of the streaming command. The ordinary write is used from now on,
    // for this packet and the following ones.
    if (drive.SenseIs(5, 0x24, 0) && drive.streamingWrite) {
      drive.streamingWrite = false;
      continue;
    }
    // Allows one reload per call, so a disc that stays unreadable ends in an error and not in an
    // endless loop.
    if (drive.SenseIsKeyAsc(3, 0x57)) {
      if (reloaded) return FailBurn(result, L_BURN_UNREADABLE_ESSENTIAL, nullptr, &drive);
      reloaded = true;
      if (ReloadDisc(drive, cancel, nullptr) == L_BURN_CANCELLED) return CancelBurn(result);
      continue;
    }
    return FailBurn(result, L_BURN_WRITE_ERROR, nullptr, &drive);
  }
}

// Has the drive move its buffered data to the disc. The command is sent in its immediate form and
// returns early, so the wait at the end is what covers the actual writing.
int32_t SynchronizeCache(LDiscDrive& drive, LCancelCheck& cancel, LBurnResult* result) {
  if (WaitUnitReadyBusy(drive, cancel, 10000, false, true, nullptr) == L_BURN_CANCELLED) return CancelBurn(result);
  const uint8_t cdb[10] = {0x35, 2};
  const LResult r =
      drive.ExecuteCommand(cdb, 10, nullptr, 0, std::max<DWORD>(120000, drive.Group1Ms()), false, cancel);
  if (r == L_CANCELLED) return CancelBurn(result);
  if (r != L_DONE) return FailBurn(result, L_BURN_SCSI_ERROR, L"Synchronize Cache", &drive);
  return WaitUnitReadyBusy(drive, cancel, 0, false, true, result);
}

// The cache is flushed first, because closing has to come after the last data has reached the
// disc. The busy flag selects which of the two wait functions follows the close command.
int32_t CloseTrackSession(LDiscDrive& drive, LCancelCheck& cancel, uint8_t function, bool busy, uint8_t track,
                          LBurnResult* result) {
  const int32_t synced = SynchronizeCache(drive, cancel, result);
  if (synced) return synced;
  LDiscInformation disc;
  const int32_t read = ReadDiscInformation(drive, cancel, &disc, result);
  if (read) return read;
  // These status bits say that both the disc and its last session are complete, so there is
  // nothing left to close and the call succeeds.
  if ((disc.status & 0x0F) == 0x0E) return Ok(result);
  const uint8_t cdb[10] = {0x5B, 1, function, 0, 0, track};
  const LResult r = drive.ExecuteCommand(cdb, 10, nullptr, 0, drive.Group1Ms(), false, cancel);
  if (r == L_CANCELLED) return CancelBurn(result);
  if (r != L_DONE && !(busy || drive.SenseIsKeyAsc(2, 4)))
    return FailBurn(result, L_BURN_SCSI_ERROR, L"Close Track/Session", &drive);
  if (r != L_DONE && !drive.SenseIsKeyAsc(2, 4)) return FailBurn(result, L_BURN_SCSI_ERROR, L"Close Track/Session", &drive);
  return busy ? WaitUnitReadyBusy(drive, cancel, 0, true, true, result)
              : WaitUnitReady(drive, cancel, 0, true, true, result);
}

// Erases a disc, or reopens it with mode 5. Media 8, 14 and 17 are formatted if needed and their
// start overwritten with zeros; other media get the blank command. Only the blank path can reach
// the reload and second attempt at the end.
int32_t PrepareDisc(LDiscDrive& drive, LCancelCheck& cancel, int media, int mode, int64_t size,
                    LBurnResult* result) {
  for (int attempt = 0;; ++attempt) {
    SetTextFormat(cancel, 0, L"%s Disc", mode == 5 ? L"Opening" : L"Erasing");
    cancel.SetText(L"Please Wait...", 1);
    LResult issued = L_DONE;
    if (media == 8 || media == 14 || media == 17) {
      LDiscInformation disc;
      int32_t code = ReadDiscInformation(drive, cancel, &disc, result);
      if (code) return code;
      // Status 3 means the disc is already formatted for rewriting in place, so the long format is
      // skipped and only the zeros are written.
      if (disc.DiscStatus() != 3) {
        // A size of 0 or less means the whole capacity the drive reports; a failed query becomes
        // 0.
        int64_t blocks = size > 0 ? size : ReadFormatCapacities(drive, cancel, media, false);
        if (blocks < 0) blocks = 0;
        if (media == 8) code = FormatUnit(drive, cancel, uint32_t(blocks), 0x26, disc.DiscStatus() != 0 ? 1 : 0, true, result);
        else if (media == 14) code = FormatUnit(drive, cancel, uint32_t(blocks), 0, 0, true, result);
        else code = FormatUnit(drive, cancel, uint32_t(blocks), 0x30, 16, true, result);
        if (code) return code;
      }
      // The format was started in immediate mode, and the drive may refuse queries while it runs.
      // Asking until one succeeds shows that it answers again.
      do {
        code = ReadDiscInformation(drive, cancel, &disc, nullptr);
        if (code == L_BURN_CANCELLED) return CancelBurn(result);
        if (code && cancel.Wait(100) == L_WAIT_CANCELLED) return CancelBurn(result);
      } while (code);
      // For media 8 a readable answer is not enough: writing must wait until the disc no longer
      // reports itself as empty.
      while (media == 8 && disc.DiscStatus() == 0) {
        if (cancel.Wait(100) == L_WAIT_CANCELLED) return CancelBurn(result);
        if (ReadDiscInformation(drive, cancel, &disc, result) == L_BURN_CANCELLED) return L_BURN_CANCELLED;
      }
      const uint32_t p = GetMediaBlockSectors(media);
      uint8_t* zeros = AlignedZeros(p * 2048);
      if (!zeros) return FailBurn(result, L_BURN_SCSI_ERROR, nullptr, nullptr);
      int32_t written = L_BURN_OK;
      // Clearing the first 32 blocks removes the structures at the start of the disc, so old
      // content is no longer found. With blocks of 16 sectors that is 512 sectors, or 1 MB.
      for (uint32_t i = 0; i < 32 && written == L_BURN_OK; ++i)
        written = WriteSectors(drive, cancel, zeros, i * p, p, 2048, result);
      _aligned_free(zeros);
      if (written) return written;
      const int32_t synced = SynchronizeCache(drive, cancel, result);
      if (synced == L_BURN_CANCELLED) cancel.SetText(L"Waiting for drive to finish operation...", 1);
      if (synced) return synced;
    } else {
      // Mode 5 reopens the last session, mode 1 does the quick blank, and other modes blank the
      // full disc.
      const uint8_t type = mode == 5 ? 5 : (mode == 1 ? 1 : 0);
      uint8_t cdb[12] = {0xA1, uint8_t(0x10 | type)};
      PutBe32(cdb + 2, size < 0 ? 0 : 0);
      issued = drive.ExecuteCommand(cdb, 12, nullptr, 0, drive.Group1Ms(), false, cancel);
      if (issued == L_CANCELLED) return CancelBurn(result);
      // The medium error 3/57 is let through here, because the code below answers it with a
      // reload.
      if (issued != L_DONE && !drive.SenseIsKeyAsc(3, 0x57))
        return FailBurn(result, L_BURN_SCSI_ERROR, L"Blank", &drive);
    }
    // issued stays L_DONE on the format path, so old sense data cannot send that path into the
    // reload.
    if (!drive.SenseIsKeyAsc(3, 0x57) || issued == L_DONE)
      return WaitUnitReadyBusy(drive, cancel, 600000, false, true, result);
    if (attempt == 1) return FailBurn(result, L_BURN_UNREADABLE_ESSENTIAL, nullptr, &drive);
    if (ReloadDisc(drive, cancel, result) == L_BURN_CANCELLED) return L_BURN_CANCELLED;
  }
}

// Brings the disc into a writable state or refuses it. Rewritable discs are erased if the settings
// allow it, write-once discs must be blank, and disc is refreshed after an erase. Speed and cache
// are set last, just before writing.
int32_t PrepareMediaForWrite(const LBurnSettings& settings, LDiscDrive& drive, LCancelCheck& cancel,
                             const LDriveCapabilities& caps, LDiscInformation* disc, int media, int layout,
                             uint32_t estimatedSectors, LBurnResult* result) {
  const bool blank = IsDiscBlank(drive, cancel, *disc, media);
  const bool used = IsDiscFormattedOrUsed(*disc, media);
  wchar_t mediaName[260];
  GetMediaTypeName(media, mediaName);
  // Errors are dropped by the null result and callers check for cancelling only, so a drive that
  // refuses the speed still burns at its own.
  auto speed = [&](uint32_t last) {
    return SetWriteSpeed(drive, cancel, media, caps.highestRead, caps.highestWrite, last, settings.speed / 1.0,
                         nullptr);
  };
  if (disc->Erasable()) {
    // Preparation is skipped only when both tests hold; a blank disc that fails the second test
    // still goes through PrepareDisc.
    if (!(blank && used)) {
      // Layout 24 is exempt from the refusal, so it erases a used disc even when the setting is
      // off.
      if (layout != 24 && !settings.eraseRewritable && used) {
        ReportErrorFormat(cancel,
                          L"%s. To erase it, select the option \"Erase rewritable discs if they are not blank\" and "
                          L"try again.",
                          GetBurnErrorText(L_BURN_DISC_NOT_EMPTY));
        return FailBurn(result, L_BURN_DISC_NOT_EMPTY, nullptr, nullptr);
      }
      if (speed(estimatedSectors) == L_BURN_CANCELLED) return CancelBurn(result);
      // Kept apart from result so that the detailed text can go into the message while the caller
      // receives the general erase code.
      LBurnResult erase;
      const int32_t code =
          PrepareDisc(drive, cancel, media, settings.fullErase ? 0 : 1, estimatedSectors, &erase);
      if (code == L_BURN_CANCELLED) return CancelBurn(result);
      if (code) {
        ReportErrorFormat(cancel, L"%s. Please try another disc or try using a lower speed.", erase.text);
        return FailBurn(result, L_BURN_ERASE_FAILED, nullptr, &drive);
      }
      // The caller's information still describes the disc before the erase, and later steps must
      // see the new state.
      const int32_t read = ReadDiscInformation(drive, cancel, disc, result);
      if (read) return read;
    }
  } else if (!blank) {
    if (settings.loadEject) StartStopUnit(drive, cancel, false, nullptr);
    ReportErrorFormat(cancel,
                      L"The inserted disc is a %s and is not empty or erasable, please insert another disc into the "
                      L"drive",
                      mediaName);
    return FailBurn(result, L_BURN_DISC_NOT_EMPTY, nullptr, nullptr);
  }
  // The cache is optional: a drive without the page still writes, so the outcome is ignored.
  EnableWriteCache(drive, cancel, nullptr);
  if (speed(estimatedSectors) == L_BURN_CANCELLED) return CancelBurn(result);
  return Ok(result);
}

// Gathers bytes into packets and sends each one to the image file if output is given, else to the
// drive, or with verify compares it with the disc. drive and output are borrowed and must outlive
// the buffer. Failed allocations are reported by Append, since a constructor returns no code.
LDiscWriteBuffer::LDiscWriteBuffer(LDiscDrive* drive, LFile* output, uint32_t packetSectors, bool verify,
                                   LCancelCheck& cancel)
    : drive_(drive), output_(output), packet_(packetSectors), verify_(verify), cancel_(cancel) {
  data_ = AlignedZeros(size_t(packet_) * 2048);
  if (verify_) compare_ = AlignedZeros(size_t(packet_) * 2048);
}

LDiscWriteBuffer::~LDiscWriteBuffer() {
  _aligned_free(data_);
  _aligned_free(compare_);
}

// Null data appends n zero bytes. With packets of 16 sectors, 40000 bytes send one packet of 32768
// and leave 7232 waiting. The destructor does not send the rest, so the caller must finish with
// Flush.
int32_t LDiscWriteBuffer::Append(const void* data, uint64_t n) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  const uint32_t capacity = packet_ * 2048;
  if (!data_ || (verify_ && !compare_)) return result.Set(L_BURN_WRITE_ERROR, nullptr, nullptr), L_BURN_WRITE_ERROR;
  while (n) {
    const uint32_t room = capacity - fill_;
    const uint32_t take = static_cast<uint32_t>(n < room ? n : room);
    if (bytes) {
      memcpy(data_ + fill_, bytes, take);
      bytes += take;
    } else {
      memset(data_ + fill_, 0, take);
    }
    fill_ += take;
    n -= take;
    if (fill_ == capacity) {
      const int32_t code = Flush();
      if (code) return code;
    }
  }
  return L_BURN_OK;
}

int32_t LDiscWriteBuffer::Flush() {
  if (fill_ == 0) return L_BURN_OK;
  const uint32_t sectors = (fill_ + 2047) / 2048;
  // A partial last sector is filled with zeros: 5000 bytes become 3 sectors, with 1144 bytes
  // cleared. This also removes data left from the previous packet.
  memset(data_ + fill_, 0, sectors * 2048 - fill_);
  // Zero marks that no packet has been sent yet; the two tick values enclose the time spent
  // sending.
  if (!firstFlush_) firstFlush_ = GetTickCount();
  lastFlush_ = GetTickCount();
  const int32_t code = verify_ ? VerifyPacket(sectors) : WritePacket(sectors);
  // A mismatch moves on as well, so the caller can continue with the next packet. After other
  // errors the position and data stay, and another Flush repeats the same packet.
  if (code == L_BURN_OK || code == L_BURN_VERIFY_FAILED) {
    nextLba_ += sectors;
    fill_ = 0;
  }
  return code;
}

int32_t LDiscWriteBuffer::WritePacket(uint32_t sectors) {
  if (cancel_.IsCancelled()) return result.Set(L_BURN_CANCELLED, nullptr, nullptr), L_BURN_CANCELLED;
  if (output_) {
    const uint32_t bytes = sectors * 2048;
    if (output_->Write(data_, bytes) != bytes) {
      result.Set(L_BURN_WRITE_ERROR, nullptr, nullptr);
      return L_BURN_WRITE_ERROR;
    }
    return L_BURN_OK;
  }
  return WriteSectors(*drive_, cancel_, data_, nextLba_, sectors, 2048, &result);
}

// Reads the packet back from nextLba_ and compares it with the data that was appended, so a verify
// pass must be fed the same bytes from the same start as the write pass.
int32_t LDiscWriteBuffer::VerifyPacket(uint32_t sectors) {
  differed = false;
  for (int attempt = 0; attempt < 5; ++attempt) {
    if (cancel_.IsCancelled()) return result.Set(L_BURN_CANCELLED, nullptr, nullptr), L_BURN_CANCELLED;
    const uint8_t cdb[10] = {0x28, 0, uint8_t(nextLba_ >> 24), uint8_t(nextLba_ >> 16), uint8_t(nextLba_ >> 8),
                             uint8_t(nextLba_), 0, uint8_t(sectors >> 8), uint8_t(sectors)};
    const LResult r = drive_->ExecuteCommand(cdb, 10, compare_, sectors * 2048, 120000, false, cancel_);
    if (r == L_CANCELLED) return result.Set(L_BURN_CANCELLED, nullptr, nullptr), L_BURN_CANCELLED;
    if (r == L_DONE) {
      // The comparison includes the zero padding from Flush. A difference is final at once; only
      // failed reads are tried again.
      if (memcmp(compare_, data_, sectors * 2048) != 0) {
        differed = true;
        result.Set(L_BURN_VERIFY_FAILED, nullptr, drive_);
        return L_BURN_VERIFY_FAILED;
      }
      return L_BURN_OK;
    }
    // These answers mean the drive is not ready or the disc was just changed. Starting the unit
    // can cure that, while other errors would only repeat.
    const bool retry = drive_->SenseIsKeyAsc(6, 0x28) || drive_->SenseIsKeyAsc(2, 4) ||
                       drive_->SenseIsKeyAsc(2, 0x3A) || drive_->SenseIsKeyAsc(2, 0);
    if (!retry) break;
    StartStopUnit(*drive_, cancel_, true, nullptr);
  }
  result.Set(L_BURN_READ_ERROR, nullptr, drive_);
  return L_BURN_READ_ERROR;
}
