// MMC queries of an opened drive: each builds its command block, reads the
// reply without trusting its length fields and turns a failure into a burn
// error code with the drive's sense.
#include "media/LDiscMmc.h"

#include <malloc.h>

#include <cstring>

#include "gen/LCancelCheck.h"
#include "media/LDiscPlanner.h"

namespace {

constexpr DWORD kPollMs = 200;

uint16_t Be16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }
uint32_t Be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

// A data buffer aligned to 16 bytes, zeroed, with 15 spare bytes.
class LMmcBuffer {
 public:
  // Allocation can fail; Ok tells. Size gives the size asked for, without the spare bytes.
  explicit LMmcBuffer(size_t size) : data_(static_cast<uint8_t*>(_aligned_malloc(size + 16, 16))), size_(size) {
    if (data_) memset(data_, 0, size + 16);
  }
  LMmcBuffer(const LMmcBuffer&) = delete;
  LMmcBuffer& operator=(const LMmcBuffer&) = delete;
  ~LMmcBuffer() { _aligned_free(data_); }
  uint8_t* Data() { return data_; }
  uint32_t Size() const { return static_cast<uint32_t>(size_); }
  bool Ok() const { return data_ != nullptr; }

 private:
  uint8_t* data_;
  size_t size_;
};

// A wait of 0 stands for the drive's group 1 time, which ReadTimeoutPage adjusts. For commands
// that read or carry no data; ModeSelect10 sends data and calls the drive directly.
LResult Command(LDiscDrive& drive, LCancelCheck& cancel, const uint8_t* cdb, int length, void* data, uint32_t size,
                DWORD waitMs = 0) {
  return drive.ExecuteCommand(cdb, length, data, size, waitMs ? waitMs : drive.Group1Ms(), false, cancel);
}

bool TestUnitReady(LDiscDrive& drive, LCancelCheck& cancel, LResult* outcome) {
  // Six zero bytes are the TEST UNIT READY command.
  const uint8_t cdb[6] = {};
  *outcome = Command(drive, cancel, cdb, 6, nullptr, 0);
  return *outcome == L_DONE;
}

}  // namespace

// The returned numbers are compared as plain literals by the functions below (0 and 1 for CD-R and
// CD-RW, 6 for DVD+R, 8 for DVD+RW, 17 for BD-RE), so they cannot be renumbered here alone.
// Profiles that differ in recording mode, such as 0x13 and 0x14, share a number.
int MediaTypeOfProfile(uint16_t profile) {
  switch (profile) {
    case 0x08: return 2;
    case 0x09: return 0;
    case 0x0A: return 1;
    case 0x10: return 11;
    case 0x11: return 3;
    case 0x12: return 10;
    case 0x13:
    case 0x14: return 4;
    case 0x15:
    case 0x16: return 5;
    case 0x1A: return 8;
    case 0x1B: return 6;
    case 0x2A: return 9;
    case 0x2B: return 7;
    case 0x40: return 15;
    case 0x41:
    case 0x42: return 16;
    case 0x43: return 17;
    case 0x50: return 12;
    case 0x51: return 13;
    case 0x52: return 14;
    default: return L_MEDIA_NO_DISC;
  }
}

LResult StartStopUnit(LDiscDrive& drive, LCancelCheck& cancel, bool load, LBurnResult* result) {
  // Bit 1 asks for the tray to move and bit 0 for the disc to start, so 3 loads and 2 ejects.
  const uint8_t cdb[6] = {0x1B, 0, 0, 0, uint8_t(load ? 3 : 2)};
  const LResult r = Command(drive, cancel, cdb, 6, nullptr, 0, 20000);
  if (r == L_CANCELLED) CancelBurn(result);
  else if (r != L_DONE) FailBurn(result, L_BURN_SCSI_ERROR, load ? L"Load disc failed" : L"Eject disc failed", &drive);
  return r;
}

LResult PreventMediumRemoval(LDiscDrive& drive, LCancelCheck& cancel, uint8_t prevent, LBurnResult* result) {
  const uint8_t cdb[6] = {0x1E, 0, 0, 0, prevent};
  const LResult r = Command(drive, cancel, cdb, 6, nullptr, 0);
  if (r == L_CANCELLED) CancelBurn(result);
  else if (r != L_DONE) FailBurn(result, L_BURN_SCSI_ERROR, nullptr, &drive);
  return r;
}

// Polls until the drive accepts a command, fails with sense that waiting cannot cure, or runs out
// of time; a timeout of 0 waits without limit. With stopOnCancel false, a cancel does not end the
// wait: polling goes on until the drive is no longer busy, and L_BURN_CANCELLED is returned then.
// The result may be null.
int32_t WaitUnitReady(LDiscDrive& drive, LCancelCheck& cancel, DWORD timeoutMs, bool byDiscInformation,
                      bool stopOnCancel, LBurnResult* result) {
  const bool endless = timeoutMs == 0;
  int32_t code = L_BURN_OK;
  bool cancelSeen = false;
  for (;;) {
    LResult outcome = L_DONE;
    if (byDiscInformation) {
      LDiscInformation disc;
      LTrackInformation track;
      // Failed probes are expected while waiting, so their errors stay out of the caller's result.
      // The code still tells a cancel from a failure.
      LBurnResult ignored;
      if (ReadDiscInformation(drive, cancel, &disc, &ignored) == 0 &&
          ReadTrackInformation(drive, cancel, 255, &track, &ignored) == 0)
        outcome = L_DONE;
      else
        outcome = ignored.code == L_BURN_CANCELLED ? L_CANCELLED : L_FAILED;
    } else {
      TestUnitReady(drive, cancel, &outcome);
    }
    bool keepWaiting = false;
    if (outcome == L_CANCELLED || cancel.IsCancelled()) {
      // Done once, so that the text is not set again on each round.
      if (!cancelSeen) {
        cancel.SetText(L"Waiting for operation to complete...", 1);
        code = L_BURN_CANCELLED;
        cancelSeen = true;
      }
      if (stopOnCancel) return CancelBurn(result);
      // The caller's check is already cancelled, so the drive is probed with one that never is.
      // The sense tested next then comes from this probe.
      LNeverCancel quiet;
      TestUnitReady(drive, quiet, &outcome);
      keepWaiting = outcome != L_DONE && (drive.SenseIsKeyAsc(6, 0x28) || drive.SenseIsKeyAsc(2, 4) ||
                                          drive.SenseIsKeyAsc(2, 0x3A) || drive.SenseIsKeyAsc(2, 0));
      if (!keepWaiting) {
        if (result) result->Set(code, nullptr, nullptr);
        return code;
      }
    } else if (outcome != L_DONE) {
      // A missing disc will not appear by waiting, so this ends at once, unlike the not-ready
      // answers below.
      if (drive.SenseIsKeyAsc(2, 0x3A)) return FailBurn(result, L_BURN_NO_DISC, nullptr, &drive);
      // A changed medium (6, 0x28) and the not-ready answers (2, 4 and 2, 0) pass with time.
      keepWaiting = drive.SenseIsKeyAsc(6, 0x28) || drive.SenseIsKeyAsc(2, 4) || drive.SenseIsKeyAsc(2, 0);
      if (!keepWaiting) return FailBurn(result, L_BURN_SCSI_ERROR, L"Wait unit ready failed", &drive);
    }
    if (!keepWaiting) {
      if (result && code) result->Set(code, nullptr, nullptr);
      else if (result) result->SetCode(0);
      return code;
    }
    // Tested before the subtraction so that the unsigned time cannot wrap below zero. Only the
    // pauses are counted, not the commands: 60000 ms allows 300 probes.
    if (!endless && timeoutMs <= kPollMs) {
      if (drive.SenseIs(2, 4, 1) || drive.SenseIs(6, 0x28, 0))
        return FailBurn(result, L_BURN_DRIVE_NOT_READY, nullptr, &drive);
      if (drive.SenseIsKeyAsc(2, 0x3A)) return FailBurn(result, L_BURN_NO_DISC, nullptr, &drive);
      return FailBurn(result, L_BURN_SCSI_ERROR, L"Wait unit ready failed", &drive);
    }
    if (!endless) timeoutMs -= kPollMs;
    LNeverCancel sleeper;
    // Keeps the pace of 200 ms after a cancel, when a wait on the cancelled check could end at
    // once.
    if (cancelSeen) sleeper.Wait(kPollMs);
    else cancel.Wait(kPollMs);
  }
}

int32_t WaitUnitReadyBusy(LDiscDrive& drive, LCancelCheck& cancel, DWORD timeoutMs, bool byDiscInformation,
                          bool stopOnCancel, LBurnResult* result) {
  cancel.BeginIndeterminate();
  const int32_t code = WaitUnitReady(drive, cancel, timeoutMs, byDiscInformation, stopOnCancel, result);
  cancel.EndIndeterminate();
  return code;
}

// Waits until the loading mechanism is at rest. A drive with neither the removable medium feature
// nor the changer feature is taken as ready without being asked.
int32_t WaitMechanismReady(LDiscDrive& drive, LCancelCheck& cancel, LBurnResult* result) {
  if (!drive.HasFeature(0x0003, cancel) && !drive.HasFeature(0x0102, cancel)) return L_BURN_OK;
  for (;;) {
    LMmcBuffer reply(8);
    const uint8_t cdb[12] = {0xBD, 0, 0, 0, 0, 0, 0, 0, 0, 8};
    const LResult r = Command(drive, cancel, cdb, 12, reply.Data(), 8);
    if (r == L_CANCELLED) return CancelBurn(result);
    if (r != L_DONE) return FailBurn(result, L_BURN_SCSI_ERROR, L"Wait mechanism ready failed", &drive);
    // The state is in bits 5 and 6: a first byte of 0x20 gives 1, a movement still under way.
    // States 1 and 2 are polled again after 100 ms, with no limit but a cancel or a failing
    // command.
    const int state = (reply.Data()[0] >> 5) & 3;
    if (state == 0 || state == 3) return L_BURN_OK;
    if (cancel.Wait(100) == L_WAIT_CANCELLED) return CancelBurn(result);
  }
}

// Ejects and loads the disc. Only a cancel stops the sequence early; other failures of the single
// steps are passed over, and the last wait, which has no time limit, decides the returned code.
int32_t ReloadDisc(LDiscDrive& drive, LCancelCheck& cancel, LBurnResult* result) {
  if (StartStopUnit(drive, cancel, false, result) == L_CANCELLED) return L_BURN_CANCELLED;
  // Once the tray is out, the drive answers "no medium", which ends this wait early; its outcome
  // is not needed.
  WaitUnitReady(drive, cancel, 60000, false, true, nullptr);
  if (WaitMechanismReady(drive, cancel, result) == L_BURN_CANCELLED) return L_BURN_CANCELLED;
  if (StartStopUnit(drive, cancel, true, result) == L_CANCELLED) return L_BURN_CANCELLED;
  WaitUnitReady(drive, cancel, 60000, false, true, nullptr);
  return WaitUnitReady(drive, cancel, 0, false, true, result);
}

// Reads a mode page in two steps: the 8-byte header tells the length, then the whole reply is
// fetched. Returns the bytes copied to buffer, 0 if the drive answered with another page, or -1 on
// failure or if no page follows the header.
int ModeSense10(LDiscDrive& drive, LCancelCheck& cancel, uint8_t page, uint8_t* buffer, int size) {
  LMmcBuffer header(8);
  // The 8 turns block descriptors off, so the page starts right after the 8-byte header.
  uint8_t cdb[10] = {0x5A, 8, page, 0, 0, 0, 0, 0, 8};
  if (Command(drive, cancel, cdb, 10, header.Data(), 8) != L_DONE) return -1;
  // The length field leaves out its own two bytes: 28 means 30 in all, that is a page of 22. The
  // cap keeps the total within the command's 16-bit allocation field.
  uint32_t total = Be16(header.Data()) + 2u;
  if (total > 0xFFFF) total = 0xFFFF;
  if (total < 8) return -1;
  LMmcBuffer reply(total);
  if (!reply.Ok()) return -1;
  cdb[7] = uint8_t(total >> 8);
  cdb[8] = uint8_t(total);
  if (Command(drive, cancel, cdb, 10, reply.Data(), total) != L_DONE) return -1;
  // The second reply may claim another length than the first; the smaller one keeps the copy
  // inside the buffer.
  const uint32_t got = Be16(reply.Data()) + 2u < total ? Be16(reply.Data()) + 2u : total;
  if (got <= 8) return -1;
  // The top two bits of this byte are flags, not part of the page code.
  if ((reply.Data()[8] & 0x3F) != page) return 0;
  const int n = static_cast<int>(got - 8) < size ? static_cast<int>(got - 8) : size;
  memcpy(buffer, reply.Data() + 8, n);
  return n;
}

// Writes a mode page back behind the header the drive itself reports for that page. The page must
// begin with its code byte and hold size bytes.
LResult ModeSelect10(LDiscDrive& drive, LCancelCheck& cancel, const uint8_t* page, int size) {
  LMmcBuffer header(8);
  const uint8_t sense[10] = {0x5A, 8, uint8_t(page[0] & 0x3F), 0, 0, 0, 0, 0, 8};
  const LResult r = Command(drive, cancel, sense, 10, header.Data(), 8);
  if (r != L_DONE) return r;
  LMmcBuffer list(8 + size);
  memcpy(list.Data(), header.Data(), 8);
  list.Data()[0] = list.Data()[1] = 0;  // the mode data length is reserved in MODE SELECT
  memcpy(list.Data() + 8, page, size);
  const uint32_t length = 8 + size;
  // The 16 marks the data as being in the standard page format.
  const uint8_t cdb[10] = {0x55, 16, 0, 0, 0, 0, 0, uint8_t(length >> 8), uint8_t(length)};
  return drive.ExecuteCommand(cdb, 10, list.Data(), length, 3000, true, cancel);
}

// Takes the drive's own command times from mode page 0x1D, with lower bounds so that a zero or
// tiny value does not make commands time out at once. On failure the drive's present values stay.
int32_t ReadTimeoutPage(LDiscDrive& drive, LCancelCheck& cancel, LBurnResult* result) {
  uint8_t page[12] = {};
  if (ModeSense10(drive, cancel, 0x1D, page, 12) < 12)
    return FailBurn(result, L_BURN_SCSI_ERROR, L"Read mode page 5 failed", &drive);
  const uint16_t g1 = Be16(page + 6), g2 = Be16(page + 8), g3 = Be16(page + 10);
  // For example, 4 becomes 10 for group 1 and 7 stays 7 for group 2. Group 3 counts only if its
  // flag is set in byte 4, and is at least 100 either way.
  drive.timeoutGroup1 = g1 < 10 ? 10 : g1;
  drive.timeoutGroup2 = g2 < 5 ? 10 : g2;
  drive.timeoutGroup3 = (page[4] & 8) ? (g3 < 100 ? 100 : g3) : 100;
  return L_BURN_OK;
}

// Asks for four bytes first to learn the length, then for the whole descriptor. A drive that
// refuses the first command is reported as holding no CD; a failure of the second is a plain SCSI
// error.
int32_t ReadAtip(LDiscDrive& drive, LCancelCheck& cancel, uint8_t msf[3], LBurnResult* result) {
  LMmcBuffer reply(32);
  uint8_t cdb[10] = {0x43, 2, 4, 0, 0, 0, 0, 0, 4};
  LResult r = Command(drive, cancel, cdb, 10, reply.Data(), 4);
  if (r == L_CANCELLED) return CancelBurn(result);
  if (r != L_DONE) return FailBurn(result, L_BURN_NOT_CD, nullptr, &drive);
  uint32_t length = Be16(reply.Data()) + 2u;
  if (length > 32) length = 32;
  // Bytes 12 to 14 are copied below, so a reply shorter than 15 cannot be used.
  if (length < 15) return FailBurn(result, L_BURN_SCSI_ERROR, L"Read ATIP failed", &drive);
  cdb[8] = uint8_t(length);
  r = Command(drive, cancel, cdb, 10, reply.Data(), length);
  if (r == L_CANCELLED) return CancelBurn(result);
  if (r != L_DONE) return FailBurn(result, L_BURN_SCSI_ERROR, L"Read ATIP failed", &drive);
  memcpy(msf, reply.Data() + 12, 3);  // the last possible lead-out start of the ATIP descriptor
  return L_BURN_OK;
}

// Returns a capacity in sectors, or -1 if none can be told. The first descriptor is the current or
// maximum capacity and the others are sizes the disc can be formatted to; quick returns the first
// one as it stands.
int64_t ReadFormatCapacities(LDiscDrive& drive, LCancelCheck& cancel, int media, bool quick) {
  LMmcBuffer reply(260);
  const uint8_t cdb[10] = {0x23, 0, 0, 0, 0, 0, 0, 1, 4};
  if (Command(drive, cancel, cdb, 10, reply.Data(), 260) != L_DONE) return -1;
  const uint8_t* d = reply.Data();
  uint32_t listLength = d[3];
  if (listLength > 256) listLength = 256;
  // A descriptor takes 8 bytes and the list length is one byte, so there are at most 31 and they
  // fit the 260-byte reply.
  const uint32_t descriptors = listLength / 8;
  if (descriptors < 1 || (media == 6 && descriptors == 1)) return -1;
  const uint8_t* current = d + 4;
  const int64_t count = Be32(current);
  if (quick) return count;
  const int type = current[4] & 3;
  // Type 1 is unformatted media, for which the first descriptor already holds the maximum.
  if (type == 1) return count;
  int64_t kept = 0;
  for (uint32_t i = 1; i < descriptors; ++i) {
    const uint8_t* f = d + 4 + 8 * i;
    // The upper six bits are the format type; the largest size among those of type 0, a full
    // format, is kept.
    if ((f[4] >> 2) == 0 && Be32(f) > kept) kept = Be32(f);
  }
  if (type == 3) {
    if (kept) return kept;
    if (media == 3 || media == 4 || media == 5 || media == 13) {
      uint8_t structure[2052];
      if (ReadDvdStructure(drive, cancel, media, 0x10, structure, nullptr) != 0) return -1;
      // These are the first and last sector numbers of the data area. The sector count is their
      // difference plus one, so taking off 607 equals taking 608 off the count, as the fallback
      // below does.
      const int64_t area = static_cast<int64_t>(Be32(structure + 4 + 8)) - Be32(structure + 4 + 4);
      return area > 609 ? area - 607 : -1;
    }
    return count - 608;
  }
  return kept ? kept : count;
}

// Waits without a time limit for the drive before reading. A failure of that wait other than a
// cancel does not stop the read, whose own outcome is then reported. The buffer must hold count
// times sectorSize bytes, and count must fit 16 bits.
int32_t ReadSectors(LDiscDrive& drive, LCancelCheck& cancel, uint32_t lba, uint32_t count, void* buffer,
                    uint32_t sectorSize, LBurnResult* result) {
  const int32_t ready = WaitUnitReady(drive, cancel, 0, false, true, result);
  if (ready == L_BURN_CANCELLED) return ready;
  const uint8_t cdb[10] = {0x28, 0, uint8_t(lba >> 24), uint8_t(lba >> 16), uint8_t(lba >> 8), uint8_t(lba), 0,
                           uint8_t(count >> 8), uint8_t(count)};
  const LResult r = Command(drive, cancel, cdb, 10, buffer, count * sectorSize, 120000);
  if (r == L_CANCELLED) return CancelBurn(result);
  if (r != L_DONE) return FailBurn(result, L_BURN_READ_ERROR, nullptr, &drive);
  return L_BURN_OK;
}

// Gives the address of the last sector, which is one less than the number of sectors.
bool ReadCapacity(LDiscDrive& drive, LCancelCheck& cancel, uint32_t* lastLba) {
  LMmcBuffer reply(8);
  const uint8_t cdb[10] = {0x25};
  if (Command(drive, cancel, cdb, 10, reply.Data(), 8) != L_DONE) return false;
  *lastLba = Be32(reply.Data());
  return true;
}

// Estimates how much of the disc is in use from its file systems: the ISO 9660 volume size and the
// end of the UDF partition, whichever is larger. Without either, some media types count as empty
// and the others give the disc's last address.
uint32_t GetUsedSectors(LDiscDrive& drive, LCancelCheck& cancel, int media) {
  LMmcBuffer sector(2048 * 16);
  uint32_t found = 0;
  // Sector 16 holds the primary volume descriptor of ISO 9660, which stores its size in both byte
  // orders; the big-endian copy is at 84.
  if (ReadSectors(drive, cancel, 16, 1, sector.Data(), 2048, nullptr) == 0 && sector.Data()[0] == 1 &&
      memcmp(sector.Data() + 1, "CD001", 5) == 0)
    found = Be32(sector.Data() + 84);
  // Sector 256 holds the UDF anchor, tag 2, which points to the main descriptor sequence.
  if (ReadSectors(drive, cancel, 256, 1, sector.Data(), 2048, nullptr) == 0 &&
      (sector.Data()[0] | sector.Data()[1] << 8) == 2) {
    const uint8_t* s = sector.Data();
    // Read before the loop because the sequence is loaded into the same buffer, over the anchor.
    const uint32_t mainSequence = s[20] | s[21] << 8 | s[22] << 16 | uint32_t(s[23]) << 24;
    for (uint32_t i = 0; i < 16; ++i) {
      if (ReadSectors(drive, cancel, mainSequence + i, 1, sector.Data(), 2048, nullptr) != 0) break;
      const uint16_t tag = static_cast<uint16_t>(s[0] | s[1] << 8);
      if (tag == 5) {
        const uint32_t start = s[188] | s[189] << 8 | s[190] << 16 | uint32_t(s[191]) << 24;
        const uint32_t length = s[192] | s[193] << 8 | s[194] << 16 | uint32_t(s[195]) << 24;
        // Rounded up to a multiple of 32: a start of 257 and a length of 1000 give 1280.
        const uint32_t end = (start + length + 31) / 32 * 32;
        if (end > found) found = end;
      }
      // Tag 8 ends the sequence and 0 is an unwritten sector; 16 sectors are the most that are
      // searched.
      if (tag == 8 || tag == 0) break;
    }
  }
  if (found) return (found + 31) / 32 * 32;
  if (media == 4 || (media >= 8 && media <= 11)) return 0;
  uint32_t last = 0;
  return ReadCapacity(drive, cancel, &last) ? last : 0;
}

// Asks for the list of write speeds, and if the drive refuses, for its nominal performance, whose
// one figure then serves as both read and write speed. In the first case the highest speeds are
// raised from what caps already holds, so it should come in zeroed.
int32_t GetWriteSpeeds(LDiscDrive& drive, LCancelCheck& cancel, LDriveCapabilities* caps, LBurnResult* result) {
  LMmcBuffer reply(328);
  // Room for 20 descriptors of 16 bytes and the 8-byte header makes the 328 bytes.
  const uint8_t cdb[12] = {0xAC, 0, 0, 0, 0, 0, 0, 0, 0, 20, 3};
  if (Command(drive, cancel, cdb, 12, reply.Data(), 328) == L_DONE) {
    const uint32_t length = Be32(reply.Data());
    // The length counts the last four header bytes too, which the division drops: four descriptors
    // give 68, and 68 / 16 is 4.
    const uint32_t count = length / 16;
    if (count < 1 || count > L_MAX_WRITE_SPEEDS)
      return FailBurn(result, L_BURN_SCSI_ERROR, L"Get performance failed", &drive);
    caps->speedCount = 0;
    for (uint32_t i = 0; i < count; ++i) {
      const uint8_t* d = reply.Data() + 8 + 16 * i;
      const uint32_t read = Be32(d + 8), write = Be32(d + 12);
      if (read > caps->highestRead) caps->highestRead = read;
      if (write > caps->highestWrite) caps->highestWrite = write;
      caps->writeSpeedsRaw[caps->speedCount++] = write;
    }
    return L_BURN_OK;
  }
  const uint8_t nominal[12] = {0xAC, 0x14, 0, 0, 0, 0, 0, 0, 0, 20, 0};
  if (Command(drive, cancel, nominal, 12, reply.Data(), 328) != L_DONE)
    return FailBurn(result, L_BURN_SCSI_ERROR, L"Get performance failed", &drive);
  const uint32_t speed = Be32(reply.Data() + 8 + 4);
  caps->highestRead = caps->highestWrite = speed;
  caps->writeSpeedsRaw[0] = speed;
  caps->speedCount = 1;
  return L_BURN_OK;
}

// Combines the drive's feature list with the older capabilities page 0x2A, which fills in for
// features that are not reported. The flags in caps are set step by step, so a failure can leave
// them partly filled.
int32_t GetDriveCapabilities(LDiscDrive& drive, LCancelCheck& cancel, LDriveCapabilities* caps,
                             LBurnResult* result) {
  uint8_t page[22] = {};
  // Byte 3 of the page is tested below, so at least four bytes must have come.
  const bool havePage = ModeSense10(drive, cancel, 0x2A, page, 22) > 3;
  bool* w = caps->writes;
  w[L_CAP_CD] = drive.HasFeature(0x2D, cancel) || drive.HasFeature(0x27, cancel) || drive.HasFeature(0x2E, cancel);
  w[L_CAP_CD_SAO] = drive.HasFeature(0x2E, cancel);
  if (!w[L_CAP_CD] && !w[L_CAP_CD_SAO] && havePage && (page[3] & 3)) w[L_CAP_CD] = w[L_CAP_CD_SAO] = true;
  uint8_t feature[8] = {};
  uint32_t length = 0;
  if (drive.GetConfiguration(0x2F, 8, feature, &length, nullptr, cancel) == L_DONE && Be16(feature) == 0x2F) {
    w[L_CAP_DVD_R] = true;
    w[L_CAP_DVD_RW] = (feature[4] & 2) != 0;
    w[L_CAP_DVD_R_DL] = (feature[4] & 8) != 0;
  }
  // A failed query leaves the buffer as it was, so the previous descriptor is cleared first.
  memset(feature, 0, sizeof feature);
  if (drive.GetConfiguration(0x2B, 8, feature, &length, nullptr, cancel) == L_DONE && Be16(feature) == 0x2B)
    w[L_CAP_DVD_PLUS_R] = (feature[4] & 1) != 0;
  w[L_CAP_DVD_PLUS_R_DL] = drive.HasFeature(0x3B, cancel);
  w[L_CAP_DVD_PLUS_RW] = drive.HasFeature(0x2A, cancel);
  w[L_CAP_DVD_PLUS_RW_DL] = drive.HasFeature(0x3A, cancel);
  if (havePage && (page[3] & 0x20)) w[L_CAP_DVD_RAM] = true;
  if (havePage && (page[3] & 0x10)) {
    if (!w[L_CAP_DVD_PLUS_R]) {
      if (!w[L_CAP_DVD_R]) w[L_CAP_DVD_R] = true;
      w[L_CAP_DVD_PLUS_R] = true;
    }
  }
  // Feature 3, the removable medium, is required; without it the remaining flags and the speeds
  // are not read.
  if (!drive.HasFeature(0x03, cancel)) return FailBurn(result, L_BURN_DEVICE_NOT_READY, nullptr, &drive);
  w[L_CAP_HD_DVD] = drive.HasFeature(0x51, cancel);
  w[L_CAP_BD] = drive.HasFeature(0x41, cancel);
  w[L_CAP_STREAMING] = drive.HasFeature(0x21, cancel);
  const int32_t speeds = GetWriteSpeeds(drive, cancel, caps, result);
  // The data rate of single speed in kB/s for Blu-ray, DVD and CD. Blu-ray is tested first, since
  // such a drive can report DVD reading as well. It is set even when reading the speeds failed.
  caps->oneTimes = drive.HasFeature(0x40, cancel) ? 4495 : drive.HasFeature(0x1F, cancel) ? 1385 : 177;
  return speeds;
}

// Fetches the length first, then that many bytes, up to 256. The buffer is zeroed, so fields a
// short reply does not reach read as 0.
int32_t ReadDiscInformation(LDiscDrive& drive, LCancelCheck& cancel, LDiscInformation* info, LBurnResult* result) {
  LMmcBuffer reply(256);
  uint8_t cdb[10] = {0x51, 0, 0, 0, 0, 0, 0, 0, 4};
  LResult r = Command(drive, cancel, cdb, 10, reply.Data(), 4);
  if (r == L_CANCELLED) return CancelBurn(result);
  if (r != L_DONE) return FailBurn(result, L_BURN_SCSI_ERROR, L"read disc information failed", &drive);
  *info = LDiscInformation();
  uint32_t length = Be16(reply.Data()) + 2u;
  // An empty reply is no error: the status becomes 16, whose lower four bits are zero, so
  // IsDiscFormattedOrUsed does not take it for a used disc.
  if (Be16(reply.Data()) == 0) {
    info->status = 16;
    return L_BURN_OK;
  }
  if (length > 256) length = 256;
  cdb[7] = uint8_t(length >> 8);
  cdb[8] = uint8_t(length);
  r = Command(drive, cancel, cdb, 10, reply.Data(), length);
  if (r == L_CANCELLED) return CancelBurn(result);
  if (r != L_DONE) return FailBurn(result, L_BURN_SCSI_ERROR, L"read disc information failed", &drive);
  const uint8_t* d = reply.Data();  // bytes past the reply stay zero
  info->length = Be16(d);
  info->status = d[2];
  info->firstTrack = d[3];
  info->sessions = d[4];
  info->firstTrackLastSession = d[5];
  info->lastTrackLastSession = d[6];
  info->flags7 = d[7];
  info->discType = d[8];
  info->leadInStart = Be32(d + 16);
  info->leadOutStart = Be32(d + 20);
  // The same lead-out field again, as minute, second and frame: its lower three bytes.
  memcpy(info->leadOutMsf, d + 21, 3);
  return L_BURN_OK;
}

// Reads the block for a track number. If 255 is refused, track 1 is asked for instead, once; other
// numbers fail at the first refusal.
int32_t ReadTrackInformation(LDiscDrive& drive, LCancelCheck& cancel, uint8_t track, LTrackInformation* info,
                             LBurnResult* result) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    LMmcBuffer reply(64);
    uint8_t cdb[10] = {0x52, 1, 0, 0, 0, track, 0, 0, 4};
    LResult r = Command(drive, cancel, cdb, 10, reply.Data(), 4);
    if (r == L_DONE) {
      uint32_t length = Be16(reply.Data()) + 2u;
      // The fields read below end at byte 31, and the 64-byte buffer stays zero behind a shorter
      // reply.
      if (length > 48) length = 48;
      if (length <= 4) return FailBurn(result, L_BURN_SCSI_ERROR, L"Read Track Information - No Data Returned", &drive);
      cdb[8] = uint8_t(length);
      r = Command(drive, cancel, cdb, 10, reply.Data(), length);
    }
    if (r == L_CANCELLED) return CancelBurn(result);
    if (r != L_DONE) {
      if (track == 255 && attempt == 0) {
        track = 1;
        continue;
      }
      return FailBurn(result, L_BURN_SCSI_ERROR, L"Read Track Information - Invalid Track", &drive);
    }
    const uint8_t* d = reply.Data();
    *info = LTrackInformation();
    info->length = Be16(d);
    info->track = d[2];
    info->session = d[3];
    info->trackMode = d[5];
    info->dataMode = d[6];
    info->start = Be32(d + 8);
    // The address counts only if the drive marks it valid in bit 0 of byte 7.
    info->nextWritable = (d[7] & 1) ? Be32(d + 12) : 0;
    info->freeBlocks = Be32(d + 16);
    info->packetSize = Be32(d + 20);
    info->size = Be32(d + 24);
    info->lastRecorded = Be32(d + 28);
    return L_BURN_OK;
  }
  return L_BURN_SCSI_ERROR;
}

// Always fills 2052 bytes on success, although the command asks for 1032 (0x0408): the rest is
// zero. On failure buffer2052 is left untouched.
int32_t ReadDvdStructure(LDiscDrive& drive, LCancelCheck& cancel, int media, uint8_t format, uint8_t* buffer2052,
                         LBurnResult* result) {
  LMmcBuffer reply(2052);
  // The second byte selects the Blu-ray form of the structures for media 16 and 17.
  const uint8_t cdb[12] = {0xAD, uint8_t(media == 16 || media == 17 ? 1 : 0), 0, 0, 0, 0, 0, format, 0x04, 0x08};
  const LResult r = Command(drive, cancel, cdb, 12, reply.Data(), 1032);
  if (r == L_CANCELLED) return CancelBurn(result);
  if (r != L_DONE) {
    if (drive.SenseIs(3, 0x31, 0)) return FailBurn(result, L_BURN_UNREADABLE_ESSENTIAL, nullptr, &drive);
    return FailBurn(result, L_BURN_SCSI_ERROR, L"", &drive);
  }
  memcpy(buffer2052, reply.Data(), 2052);
  return L_BURN_OK;
}

// Picks the media type from the profiles the drive marks as current. A drive that refuses GET
// CONFIGURATION is taken for a CD drive, and the erasable flag then decides between CD-RW (1) and
// CD-R (0).
int32_t GetMediaType(LDiscDrive& drive, LCancelCheck& cancel, int* media, LBurnResult* result) {
  LMmcBuffer head(8);
  uint8_t cdb[10] = {0x46, 0, 0, 0, 0, 0, 0, 0, 8};
  LResult r = Command(drive, cancel, cdb, 10, head.Data(), 8);
  if (r == L_CANCELLED) return CancelBurn(result);
  if (r != L_DONE) {
    LDiscInformation info;
    const int32_t code = ReadDiscInformation(drive, cancel, &info, result);
    if (code) return code;
    *media = info.Erasable() ? 1 : 0;
    return L_BURN_OK;
  }
  uint32_t total = Be32(head.Data()) + 4;
  if (total > 0xFFFF) total = 0xFFFF;
  // The 8-byte header and the first descriptor's 4 bytes are read below without a further check.
  if (total < 12) return FailBurn(result, L_BURN_SCSI_ERROR, L"Failed to get the drive capacities.", &drive);
  LMmcBuffer all(total);
  cdb[7] = uint8_t(total >> 8);
  cdb[8] = uint8_t(total);
  r = Command(drive, cancel, cdb, 10, all.Data(), total);
  if (r == L_CANCELLED) return CancelBurn(result);
  if (r != L_DONE) return FailBurn(result, L_BURN_SCSI_ERROR, L"Failed to get the drive capacities.", &drive);
  const uint8_t* d = all.Data();
  uint16_t profile = 0;
  // The profile list feature (0) follows the header: 4 bytes, then entries.
  if (Be16(d + 8) == 0) {
    uint32_t listBytes = d[11];
    // A list that claims more than the reply holds is cut to it, so the loop stays inside the
    // buffer.
    if (12 + listBytes > total) listBytes = total - 12;
    // Bit 0 of an entry's third byte marks it as current, and the highest such profile wins: with
    // 0x08 and 0x0A both current, the disc is taken as 0x0A, a CD-RW. Without one, the header's
    // current profile is used.
    for (uint32_t i = 0; i + 4 <= listBytes; i += 4)
      if ((d[12 + i + 2] & 1) && Be16(d + 12 + i) > profile) profile = Be16(d + 12 + i);
  }
  if (!profile) profile = Be16(d + 6);
  *media = MediaTypeOfProfile(profile);
  return L_BURN_OK;
}

// Tries sources in order: the capacity for media 17, the format capacities, then the lead-out from
// info. If info has no lead-out, the ATIP is read, and failing that, the free blocks of the last
// track.
int32_t GetFreeSectors(LDiscDrive& drive, LCancelCheck& cancel, int media, const LDiscInformation& info,
                       int64_t* freeSectors, LBurnResult* result) {
  *freeSectors = 0;
  if (media == 17) {
    uint32_t last = 0;
    if (ReadCapacity(drive, cancel, &last) && last) {
      *freeSectors = last;
      return L_BURN_OK;
    }
  }
  // CD types and media 6 do not take their size from the format capacities; -1 sends them on to
  // the lead-out.
  const int64_t formatted = (media == 0 || media == 1 || media == 2 || media == 6) ? -1
                                                                                 : ReadFormatCapacities(drive, cancel, media, false);
  if (formatted >= 0) {
    *freeSectors = formatted;
    return L_BURN_OK;
  }
  const uint8_t* m = info.leadOutMsf;
  // All bits set or all zero means that the drive gave no lead-out position.
  const bool unknown = (m[0] == 255 && m[1] == 255 && m[2] == 255) || (m[0] == 0 && m[1] == 0 && m[2] == 0);
  if (unknown) {
    uint8_t atip[3];
    if (ReadAtip(drive, cancel, atip, nullptr) == L_BURN_OK) {
      *freeSectors = atip[0] * 4500 + atip[1] * 75 + atip[2];
      return L_BURN_OK;
    }
    ReadFormatCapacities(drive, cancel, media, false);
    LTrackInformation track;
    if (ReadTrackInformation(drive, cancel, 255, &track, nullptr) != 0)
      return FailBurn(result, L_BURN_ALREADY_BURNED, nullptr, &drive);
    // The largest value marks an unknown count, so it must not pass as free space.
    if (track.freeBlocks == 0xFFFFFFFFu) return FailBurn(result, L_BURN_DISC_UNREADABLE, nullptr, &drive);
    if (track.freeBlocks == 0) return FailBurn(result, L_BURN_ALREADY_BURNED, nullptr, &drive);
    *freeSectors = track.freeBlocks;
    return L_BURN_OK;
  }
  if (media == 6) *freeSectors = static_cast<int64_t>(info.leadOutStart) - info.leadInStart;
  else *freeSectors = m[0] * 4500 + m[1] * 75 + m[2];
  return L_BURN_OK;
}

bool IsDiscFormattedOrUsed(const LDiscInformation& info, int media) {
  if (info.BackgroundFormat() != 0 || (info.status & 0x0F) != 0) return true;
  return !(media == 8 || media == 17);
}

// For media 8 with a background format, blank means that no used sectors are found; other types go
// by the disc status. Media 17 has its beginning searched for data, and there a failed read counts
// as blank.
bool IsDiscBlank(LDiscDrive& drive, LCancelCheck& cancel, const LDiscInformation& info, int media) {
  if (media == 8) {
    if (info.BackgroundFormat() != 0) return GetUsedSectors(drive, cancel, media) == 0;
    return info.DiscStatus() == 0;
  }
  if (media == 17) {
    if (!IsDiscFormattedOrUsed(info, media)) return true;
    uint8_t structure[2052];
    if (ReadDvdStructure(drive, cancel, media, 8, structure, nullptr) != 0) return true;
    LMmcBuffer sectors(16 * 2048);
    // Looks at the first 512 sectors in 32 reads of 16; a single nonzero byte makes the disc not
    // blank.
    for (uint32_t lba = 0; lba < 512; lba += 16) {
      if (ReadSectors(drive, cancel, lba, 16, sectors.Data(), 2048, nullptr) != 0) return true;
      for (uint32_t i = 0; i < 16 * 2048; ++i)
        if (sectors.Data()[i]) return false;
    }
    return true;
  }
  return info.DiscStatus() == 0;
}

// Opens the drive, adapts to its limits, waits for the disc and then identifies it. The order
// matters: the command times and the 12-byte setting affect the commands that follow. layout and
// result may be null.
int32_t OpenDriveAndIdentifyMedia(LDiscDrive& drive, LCancelCheck& cancel, int index, int* media, int* layout,
                                  LBurnResult* result) {
  *media = L_MEDIA_NO_DISC;
  const LResult opened = drive.OpenByIndex(index, cancel);
  if (opened == L_CANCELLED) return CancelBurn(result);
  if (opened != L_DONE) return FailBurn(result, L_BURN_NO_DRIVE, nullptr, nullptr);
  // A failure is passed over, since the drive can go on with the times it has.
  ReadTimeoutPage(drive, cancel, nullptr);
  uint8_t core[8] = {};
  uint32_t length = 0;
  // Interface standard 2 in the core feature is ATAPI, whose command packets are 12 bytes long.
  if (drive.GetConfiguration(0x0001, 8, core, &length, nullptr, cancel) == L_DONE && Be16(core) == 1 &&
      Be32(core + 4) == 2)
    drive.force12ByteCdb = true;
  LResult ignored;
  // The answers are dropped on purpose: a drive reports pending events such as a changed disc as
  // an error of the next command, and these two take such reports up.
  TestUnitReady(drive, cancel, &ignored);
  TestUnitReady(drive, cancel, &ignored);
  if (WaitMechanismReady(drive, cancel, result) == L_BURN_CANCELLED) return L_BURN_CANCELLED;
  for (DWORD waited = 0;; waited += 50) {
    LResult outcome;
    if (TestUnitReady(drive, cancel, &outcome)) break;
    if (outcome == L_CANCELLED || cancel.IsCancelled()) return CancelBurn(result);
    // Only "not ready" with code 4 is worth waiting for, up to 60 seconds of pauses; other sense
    // ends here as no disc.
    if (!drive.SenseIsKeyAsc(2, 4) || waited >= 60000) return FailBurn(result, L_BURN_NO_DISC, nullptr, &drive);
    if (cancel.Wait(50) == L_WAIT_CANCELLED) return CancelBurn(result);
  }
  uint8_t page[56];
  // The page's contents are not used; that the drive answers at all is the test. An answer with
  // another page (0) passes too.
  if (ModeSense10(drive, cancel, 0x05, page, 56) < 0) return FailBurn(result, L_BURN_NOT_MMC, nullptr, &drive);
  // Kept apart because the details are not passed on: a failure other than a cancel is reported as
  // no disc.
  LBurnResult typeResult;
  const int32_t code = GetMediaType(drive, cancel, media, &typeResult);
  if (code == L_BURN_CANCELLED) return CancelBurn(result);
  if (code) return FailBurn(result, L_BURN_NO_DISC, nullptr, &drive);
  if (layout) AdjustLayoutForMedia(layout, *media);
  if (result) result->SetCode(0);
  return L_BURN_OK;
}
