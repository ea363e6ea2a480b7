/*
 * Simulates an optical disc recorder behind the Windows SCSI pass-through interface, with a plain
 * file as the disc. PassThrough takes a request, lets Execute run its command block, logs the
 * outcome and turns the Reply into SCSI status and sense bytes. Execute works on a small disc
 * state: discStatus (0 blank, 1 begun, 2 complete), nextWritable, formatted and the tray. Writes,
 * closing, blanking and formatting move that state, and the information commands report from it,
 * so their answers depend on the commands before them. Further fields switch on faults, delays and
 * missing abilities.
 */
#include "KMmcRecorder.h"

#include <winioctl.h>
#include <ntddscsi.h>

#include <cstring>
#include <cwctype>

namespace ktest {

namespace {

// A made-up value that only has to be recognised by PassThrough; CloseDevice leaves it alone
// because there is no system object behind it.
HANDLE const kDeviceHandle = reinterpret_cast<HANDLE>(static_cast<intptr_t>(0x5EC0));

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
uint32_t Be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }
uint16_t Be16(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }

// Writes a sector address as minutes, seconds and frames, 75 frames to the second, after a zero
// byte. CD time runs 150 frames ahead of the sector address: sector 0 becomes 0:02:00 and sector
// 4350 becomes 1:00:00.
void PutMsf(uint8_t* p, uint32_t lba) {
  const uint32_t frames = lba + 150;
  p[0] = 0;
  p[1] = uint8_t(frames / 4500);
  p[2] = uint8_t(frames / 75 % 60);
  p[3] = uint8_t(frames % 75);
}

const uint16_t kProfiles[] = {0x43, 0x41, 0x40, 0x2B, 0x1B, 0x1A, 0x14, 0x13, 0x11, 0x10, 0x0A, 0x09, 0x08};

}  // namespace

// The outcome of one command. Left untouched it means success with no data moved; Sense turns it
// into a failure with sense key, ASC and ASCQ; hold asks PassThrough to leave the request pending.
struct MmcRecorder::Reply {
  bool failed = false;
  uint8_t key = 0, asc = 0, ascq = 0;
  uint32_t transferred = 0;
  bool hold = false;
  void Sense(uint8_t k, uint8_t a, uint8_t q) {
    failed = true;
    key = k;
    asc = a;
    ascq = q;
  }
};

// Opens or creates the medium file and empties it, so a file left from an earlier run still starts
// as a blank disc. Others may open the file for reading while the recorder holds it.
MmcRecorder::MmcRecorder(const wchar_t* mediumPath, uint16_t loadedProfile, uint32_t capacitySectors)
    : profile(loadedProfile), capacity(capacitySectors), mediumPath_(mediumPath) {
  medium_ = CreateFileW(mediumPath, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                        FILE_ATTRIBUTE_NORMAL, nullptr);
  TruncateMedium();
}

MmcRecorder::~MmcRecorder() {
  if (medium_ != INVALID_HANDLE_VALUE) CloseHandle(medium_);
}

void MmcRecorder::TruncateMedium() {
  LARGE_INTEGER zero = {};
  SetFilePointerEx(medium_, zero, nullptr, FILE_BEGIN);
  SetEndOfFile(medium_);
}

// Puts the recorder in the state of a finished disc without going through the command path, so
// neither log nor writes changes. The content is built in memory and its size passed as 32 bits,
// so sectors must stay below 2,097,152.
void MmcRecorder::LoadWrittenDisc(uint32_t sectors, char fill) {
  const std::vector<uint8_t> bytes(size_t(sectors) * 2048, static_cast<uint8_t>(fill));
  WriteMedium(0, bytes.data(), static_cast<uint32_t>(bytes.size()));
  nextWritable = sectors;
  discStatus = 2;
  formatted = true;
  backgroundFormat = RandomWritable() ? 3 : 0;
}

// Profiles that BLANK accepts: CD-RW, both DVD-RW modes, DVD+RW and BD-RE.
bool MmcRecorder::Erasable() const {
  return profile == 0x0A || profile == 0x13 || profile == 0x14 || profile == 0x1A || profile == 0x43;
}
// Narrower than Erasable: CD-RW (0x0A) and sequential DVD-RW (0x14) can be blanked but must be
// written in order, from nextWritable on.
bool MmcRecorder::RandomWritable() const { return profile == 0x1A || profile == 0x43 || profile == 0x13; }
bool MmcRecorder::IsCd() const { return profile >= 0x08 && profile <= 0x0A; }
bool MmcRecorder::IsDvd() const { return profile >= 0x10 && profile <= 0x2B; }
bool MmcRecorder::IsBd() const { return profile >= 0x40 && profile <= 0x43; }

// Counts refused commands too, since PassThrough logs those as well.
int MmcRecorder::CountCommands(uint8_t opcode) const {
  int n = 0;
  for (const MmcCommandRecord& r : log) n += r.cdb[0] == opcode;
  return n;
}

// Sectors past the end of the file come back as zeros: the buffer starts zeroed and a short read
// leaves its rest alone.
std::vector<uint8_t> MmcRecorder::ReadMedium(uint32_t lba, uint32_t count) {
  std::vector<uint8_t> out(size_t(count) * 2048);
  LARGE_INTEGER at;
  at.QuadPart = int64_t(lba) * 2048;
  SetFilePointerEx(medium_, at, nullptr, FILE_BEGIN);
  DWORD got = 0;
  ReadFile(medium_, out.data(), static_cast<DWORD>(out.size()), &got, nullptr);
  return out;
}

bool MmcRecorder::WriteMedium(uint32_t lba, const uint8_t* data, uint32_t bytes) {
  LARGE_INTEGER at;
  at.QuadPart = int64_t(lba) * 2048;
  DWORD put = 0;
  return SetFilePointerEx(medium_, at, nullptr, FILE_BEGIN) && WriteFile(medium_, data, bytes, &put, nullptr) &&
         put == bytes;
}

// Keeps the contract of GetLogicalDriveStringsW: strings with a null each and one more null at the
// end. The two fixed roots take 8 characters, so a buffer under 9 gets 9 as the answer and stays
// unwritten, while a larger one gets 8.
DWORD MmcRecorder::LogicalDriveStrings(DWORD units, wchar_t* buffer) {
  std::wstring list = std::wstring(L"C:\\") + L'\0' + L"R:\\" + L'\0';
  for (const std::wstring& root : extraRoots) list += root + L'\0';
  if (list.size() + 1 > units) return static_cast<DWORD>(list.size() + 1);
  memcpy(buffer, list.c_str(), (list.size() + 1) * sizeof(wchar_t));
  return static_cast<DWORD>(list.size());
}

UINT MmcRecorder::DriveType(const wchar_t* root) {
  if (towupper(root[0]) == L'C') return DRIVE_FIXED;
  return DRIVE_CDROM;
}

// Drives from extraRoots are listed and reported as CD-ROM drives, yet only R: can be opened.
// Failed attempts count in opens too.
HANDLE MmcRecorder::OpenDevice(const wchar_t* devicePath) {
  ++opens;
  if (wcscmp(devicePath, L"\\\\.\\R:") != 0) return INVALID_HANDLE_VALUE;
  return kDeviceHandle;
}

void MmcRecorder::CloseDevice(HANDLE) {}

// Ends a request that PassThrough left held: its event is set so that whoever waits on it wakes,
// and heldCancelled records that this happened. Without a held request nothing changes.
void MmcRecorder::CancelRequests(HANDLE) {
  if (held_) {
    held_ = false;
    heldCancelled = true;
    if (heldOverlapped_) SetEvent(heldOverlapped_->hEvent);
    heldOverlapped_ = nullptr;
  }
}

// The command has run in full before this returns, also when the answer is "pending". A failed
// SCSI command is not a failed call: it shows in ScsiStatus and the sense bytes, not in the return
// value.
BOOL MmcRecorder::PassThrough(HANDLE device, void* block, DWORD size, OVERLAPPED* overlapped) {
  if (device != kDeviceHandle || size < sizeof(SCSI_PASS_THROUGH_DIRECT)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // Refuses one request only, and before the command runs, so the refused request appears neither
  // in the log nor in the disc state.
  if (refuseNotReady) {
    refuseNotReady = false;
    SetLastError(ERROR_NOT_READY);
    return FALSE;
  }
  auto* spt = static_cast<SCSI_PASS_THROUGH_DIRECT*>(block);
  MmcCommandRecord record;
  memcpy(record.cdb, spt->Cdb, 16);
  record.cdbLength = spt->CdbLength;
  record.dataOut = spt->DataIn == SCSI_IOCTL_DATA_OUT;
  // Must be taken before the reply is stored, because a successful command overwrites
  // DataTransferLength with the bytes really moved.
  record.transferLength = spt->DataTransferLength;
  Reply reply;
  Execute(spt->Cdb, record.dataOut, static_cast<uint8_t*>(spt->DataBuffer), spt->DataTransferLength, &reply);
  record.failed = reply.failed;
  record.key = reply.key;
  record.asc = reply.asc;
  record.ascq = reply.ascq;
  log.push_back(record);
  uint8_t* sense = static_cast<uint8_t*>(block) + spt->SenseInfoOffset;
  if (reply.failed) {
    spt->ScsiStatus = 2;  // check condition
    if (spt->SenseInfoOffset + 14 <= size && spt->SenseInfoLength >= 14) {
      memset(sense, 0, spt->SenseInfoLength);
      // Fixed-format sense data: 0x70 is a current error, byte 2 holds the key, byte 7 the count
      // of bytes after it, and bytes 12 and 13 hold ASC and ASCQ.
      sense[0] = 0x70;
      sense[2] = reply.key;
      sense[7] = 10;
      sense[12] = reply.asc;
      sense[13] = reply.ascq;
    }
  } else {
    spt->ScsiStatus = 0;
    spt->DataTransferLength = reply.transferred;
  }
  ResetEvent(overlapped->hEvent);
  // The event stays reset, so the request hangs until CancelRequests. The held state is set before
  // onHold runs, which lets the callback itself cancel the request.
  if (reply.hold) {
    held_ = true;
    heldOverlapped_ = overlapped;
    SetLastError(ERROR_IO_PENDING);
    if (onHold) onHold();
    return FALSE;
  }
  // Every other command completes as pending, as a real drive's do.
  if (log.size() % 2 == 0) {
    SetEvent(overlapped->hEvent);
    SetLastError(ERROR_IO_PENDING);
    return FALSE;
  }
  return TRUE;
}

// Builds the GET CONFIGURATION answer: an 8-byte header with the current profile, then the
// features. Request type 2 asks for the one feature named by start; the other types get the
// features from start upwards. Without a disc the profile is 0 and no list entry is marked
// current.
void MmcRecorder::Configuration(const uint8_t* cdb, std::vector<uint8_t>* out) {
  const uint8_t rt = cdb[1] & 3;
  const uint16_t start = Be16(cdb + 2);
  const bool present = !trayOpen && !removed_ && profile != 0;
  std::vector<uint8_t>& o = *out;
  o.assign(8, 0);
  PutBe16(&o[6], present ? profile : 0);
  auto feature = [&](uint16_t code, std::initializer_list<uint8_t> data) {
    if (rt == 2 && code != start) return;
    if (rt != 2 && code < start) return;
    const size_t at = o.size();
    o.resize(at + 4 + data.size());
    PutBe16(&o[at], code);
    o[at + 2] = 1;  // current
    o[at + 3] = static_cast<uint8_t>(data.size());
    size_t i = at + 4;
    for (uint8_t b : data) o[i++] = b;
  };
  // The profile list is feature 0, so only a request starting at 0 includes it. Its 13 profiles
  // take 4 bytes each, which makes its length byte 52.
  if ((rt != 2 && start == 0) || (rt == 2 && start == 0)) {
    std::vector<uint8_t> list;
    for (uint16_t p : kProfiles) {
      list.push_back(uint8_t(p >> 8));
      list.push_back(uint8_t(p));
      list.push_back(present && p == profile ? 1 : 0);
      list.push_back(0);
    }
    const size_t at = o.size();
    o.resize(at + 4);
    o[at + 2] = 3;
    o[at + 3] = static_cast<uint8_t>(list.size());
    o.insert(o.end(), list.begin(), list.end());
  }
  feature(0x0001, {0, 0, 0, uint8_t(atapi ? 2 : 1), 0, 0, 0, 0});
  feature(0x0003, {0x29, 0, 0, 0});
  feature(0x001F, {0, 0, 0, 0});
  if (!noIncrementalStreaming) feature(0x0021, {0, 0, 1, 0, 0, 0, 0, 0});
  feature(0x0027, {0, 0, 0, 0});
  feature(0x002A, {1, 0, 0, 0});
  feature(0x002B, {1, 0, 0, 0});
  feature(0x002D, {0x46, 0, 0, 0});
  feature(0x002E, {0x7F, 0, 0, 0});
  feature(0x002F, {0x46, 0, 0, 0});
  feature(0x0040, {0, 0, 0, 0});
  feature(0x0041, {0, 0, 0, 0});
  // The length field does not count its own four bytes. The profile list alone makes 8 + 4 + 52 =
  // 64 bytes, so the field says 60.
  PutBe32(&o[0], static_cast<uint32_t>(o.size() - 4));
}

// Runs one command in two stages. The first switch answers what a drive can do without a disc;
// then come the checks for disc, unit attention and readiness, and only commands that pass them
// reach the second switch. Moving a command between the switches therefore changes which errors it
// can return.
void MmcRecorder::Execute(const uint8_t* cdb, bool dataOut, uint8_t* data, uint32_t length, Reply* reply) {
  const uint8_t op = cdb[0];
  std::vector<uint8_t> out;
  const bool noDisc = trayOpen || removed_ || profile == 0;
  // Hands out to the caller, cut to the length asked for: a 96-byte INQUIRY answer to a 36-byte
  // request moves 36 bytes. The drive's own answer is kept in replies before a test's replacement
  // takes its place. Opcode 0 means no replacement.
  auto give = [&]() {
    replies[op].assign(out.begin(), out.end());
    if (replaceOpcode && op == replaceOpcode) out.assign(replacement.begin(), replacement.end());
    const uint32_t n = static_cast<uint32_t>(out.size() < length ? out.size() : length);
    if (data && n) memcpy(data, out.data(), n);
    reply->transferred = n;
  };
  // Commands that need no disc.
  switch (op) {
    case 0x12: {  // INQUIRY
      out.assign(96, 0);
      out[0] = 5;
      out[1] = 0x80;
      // Counts the bytes after this one: 96 - 5 = 91.
      out[4] = 91;
      memcpy(&out[8], "KESTROVA", 8);
      memcpy(&out[16], "SIM RECORDER    ", 16);
      memcpy(&out[32], "1.00", 4);
      return give();
    }
    case 0x46:
      Configuration(cdb, &out);
      return give();
    case 0x1B: {  // START STOP UNIT
      // The two low bits are LoEj and Start: 2 ejects, 3 loads. Loading raises a unit attention,
      // which the next command that needs a disc reports. With trayStaysOpen the load command
      // succeeds but the tray stays out.
      const int loadEject = cdb[4] & 3;
      if (loadEject == 2) {
        if (prevented) return reply->Sense(5, 0x53, 2);
        trayOpen = true;
      } else if (loadEject == 3 && trayOpen && !trayStaysOpen) {
        trayOpen = false;
        unitAttention_ = true;
      }
      return;
    }
    case 0x1E:
      prevented = (cdb[4] & 1) != 0;
      return;
    case 0xBD:  // MECHANISM STATUS
      out.assign(8, 0);
      out[1] = trayOpen ? 0x10 : 0;
      return give();
    case 0x5A: {  // MODE SENSE(10)
      if (noMmcPages) return reply->Sense(5, 0x24, 0);
      const uint8_t page = cdb[2] & 0x3F;
      std::vector<uint8_t> body;
      switch (page) {
        case 0x05:
          // Returns what the last MODE SELECT stored, so a caller can read its settings back. Page
          // code and length are written afresh, since the stored bytes come from the caller; 0x32
          // is 52 less those two bytes.
          body.assign(writeParameters, writeParameters + 52);
          body[0] = 5;
          body[1] = 0x32;
          break;
        case 0x08:
          body.assign(12, 0);
          body[0] = 8;
          body[1] = 10;
          break;
        case 0x1D:
          body.assign(12, 0);
          body[0] = 0x1D;
          body[1] = 10;
          body[4] = 8;
          PutBe16(&body[6], 20);
          PutBe16(&body[8], 300);
          PutBe16(&body[10], 120);
          break;
        case 0x2A:
          body.assign(28, 0);
          body[0] = 0x2A;
          body[1] = 26;
          body[2] = 0x3F;
          body[3] = 0x37;
          break;
        default:
          return reply->Sense(5, 0x24, 0);
      }
      out.assign(8, 0);
      out.insert(out.end(), body.begin(), body.end());
      // Leaves out the length field's own two bytes: page 5 gives 8 + 52 = 60 bytes and the value
      // 58.
      PutBe16(&out[0], static_cast<uint32_t>(out.size() - 2));
      return give();
    }
    case 0x55: {  // MODE SELECT(10)
      if (!dataOut || length < 10) return reply->Sense(5, 0x1A, 0);
      // The page is expected right behind the 8-byte mode header, with no block descriptors
      // between. Pages other than the write parameters are accepted but not stored.
      const uint8_t* page = data + 8;
      if ((page[0] & 0x3F) == 5) {
        if (refuseBufferUnderrunProtection && (page[2] & 0x40)) return reply->Sense(5, 0x26, 0);
        memcpy(writeParameters, page, length - 8 < 56 ? length - 8 : 56);
      }
      return;
    }
    case 0xAC: {  // GET PERFORMANCE
      static const uint32_t kCd[] = {706, 1412, 2822, 4234};
      static const uint32_t kDvd[] = {2770, 5540, 11080};
      static const uint32_t kBd[] = {8990, 17980};
      const uint32_t* speeds = IsBd() ? kBd : IsDvd() ? kDvd : kCd;
      const int count = IsBd() ? 2 : IsDvd() ? 3 : 4;
      // One 16-byte descriptor per write speed follows an 8-byte header. The read speed in each is
      // twice the fastest write speed, so the DVD table, which ends at 11080, gives 22160.
      out.assign(8 + 16 * count, 0);
      PutBe32(&out[0], 4 + 16 * count);
      for (int i = 0; i < count; ++i) {
        PutBe32(&out[8 + 16 * i + 4], capacity);
        PutBe32(&out[8 + 16 * i + 8], speeds[count - 1] * 2);
        PutBe32(&out[8 + 16 * i + 12], speeds[i]);
      }
      return give();
    }
    default:
      break;
  }
  if (noDisc) return reply->Sense(2, 0x3A, 0);
  // Reported once and then cleared: the first command after loading a disc fails with 6/28/00, and
  // repeating it gets through.
  if (unitAttention_) {
    unitAttention_ = false;
    return reply->Sense(6, 0x28, 0);
  }
  if (neverReady) return reply->Sense(2, 4, 1);
  // Imitates a drive still working on a long command. Each refused command uses up one poll: after
  // a count of 3, three commands fail with 2/04/07 and the fourth runs.
  if (busyPolls_ > 0) {
    --busyPolls_;
    return reply->Sense(2, 4, 7);
  }
  switch (op) {
    case 0x00:  // TEST UNIT READY
    case 0x35:  // SYNCHRONIZE CACHE
    case 0xB6:  // SET STREAMING
      return;
    case 0xBB:  // SET CD SPEED
      if (!IsCd()) return reply->Sense(5, 0x20, 0);
      return;
    case 0x51: {  // READ DISC INFORMATION
      out.assign(34, 0);
      PutBe16(&out[0], 32);
      // The low two bits hold the disc state and the next two that of the last session. A disc
      // with data on it gives 1 | 4 = 5, a complete one 2 | 12 = 0x0E, and an erasable disc adds
      // 0x10.
      uint8_t status = discStatus;
      if (discStatus == 1) status |= 1 << 2;
      if (discStatus == 2) status |= 3 << 2;
      if (Erasable()) status |= 0x10;
      out[2] = status;
      out[3] = 1;
      out[4] = 1;
      out[5] = 1;
      out[6] = 1;
      out[7] = backgroundFormat;
      if (IsCd()) {
        PutMsf(&out[16], 0);
        PutMsf(&out[20], capacity);
        // Must follow the two PutMsf calls, as it replaces their result: a complete CD has no
        // lead-in or lead-out position left to offer, which is told by 0xFF bytes.
        if (discStatus == 2) memset(&out[16], 0xFF, 8);
      } else {
        PutBe32(&out[16], 0);
        PutBe32(&out[20], capacity);
      }
      return give();
    }
    case 0x52: {  // READ TRACK INFORMATION
      out.assign(48, 0);
      PutBe16(&out[0], 46);
      const uint32_t track = Be32(cdb + 2);
      // Only a lookup by track number is taken, for track 1 or 255, the number that stands for the
      // open track. Both get the same answer.
      if ((cdb[1] & 3) != 1 || track == 0 || (track > 1 && track != 255)) return reply->Sense(5, 0x24, 0);
      out[2] = 1;
      out[3] = 1;
      out[5] = 4;
      // With capacity 1000 and 100 sectors written, an open disc reports next address 100, free
      // 900, size 1000 and last address 99. Once complete, next and free become 0 and the size
      // 100, unless a reservation sets the size.
      const bool open = discStatus != 2;
      out[6] = uint8_t((discStatus == 0 ? 0x40 : 0) | 1);
      out[7] = open ? 1 : 0;
      PutBe32(&out[8], 0);
      PutBe32(&out[12], open ? nextWritable : 0);
      PutBe32(&out[16], open ? capacity - nextWritable : 0);
      PutBe32(&out[24], reservedSectors ? reservedSectors : (open ? capacity : nextWritable));
      PutBe32(&out[28], nextWritable ? nextWritable - 1 : 0);
      return give();
    }
    case 0x23: {  // READ FORMAT CAPACITIES
      out.assign(12, 0);
      out[3] = 8;
      const bool blank = discStatus == 0 && !formatted;
      PutBe32(&out[4], blank || RandomWritable() ? capacity : capacity - nextWritable);
      out[8] = blank ? 1 : 2;
      return give();
    }
    case 0x25: {  // READ CAPACITY
      out.assign(8, 0);
      // READ CAPACITY gives the last sector's address, not a count. A formatted random-writable
      // disc reports its full size even before anything is written; other discs end at the last
      // written sector.
      PutBe32(&out[0], RandomWritable() && formatted ? capacity - 1 : (nextWritable ? nextWritable - 1 : 0));
      PutBe32(&out[4], 2048);
      return give();
    }
    case 0x28: {  // READ(10)
      const uint32_t lba = Be32(cdb + 2);
      const uint32_t count = Be16(cdb + 7);
      if (uint64_t(lba) + count > capacity) return reply->Sense(5, 0x21, 0);
      // Once writing has begun, a sequential disc refuses reads beyond the written part. A blank
      // disc passes this test and returns zeros.
      if (!RandomWritable() && discStatus != 0 && uint64_t(lba) + count > nextWritable && count)
        return reply->Sense(5, 0x21, 0);
      out = ReadMedium(lba, count);
      return give();
    }
    case 0x2A:    // WRITE(10)
    case 0xAA: {  // WRITE(12)
      const uint32_t lba = Be32(cdb + 2);
      const uint32_t count = op == 0x2A ? Be16(cdb + 7) : Be32(cdb + 6);
      // Counts the write commands that get this far from 0, refused ones included. A retry
      // therefore has a higher index than the write that met the fault, and since a refused write
      // leaves nextWritable alone, it can succeed at the same address.
      const int index = writes++;
      if (index == faultAtWrite && fault == MmcFault::kHoldWrite) {
        reply->hold = true;
        return;
      }
      if (!dataOut || length != count * 2048) return reply->Sense(5, 0x24, 0);
      if (index == faultAtWrite) {
        switch (fault) {
          case MmcFault::kWriteError: return reply->Sense(3, 0x0C, 0);
          case MmcFault::kMediumRemoved: removed_ = true; return reply->Sense(2, 0x3A, 0);
          case MmcFault::kBufferUnderrun: return reply->Sense(3, 0x0C, 9);
          default: break;
        }
      }
      if (uint64_t(lba) + count > capacity) return reply->Sense(5, 0x21, 0);
      if (RandomWritable()) {
        // Random-writable discs take any address but need FORMAT UNIT first, except profile 0x13.
        // Sequential discs must go on exactly at nextWritable: after 32 sectors from 0, only
        // address 32 is accepted.
        if (!formatted && profile != 0x13) return reply->Sense(5, 0x30, 6);
      } else {
        if (discStatus == 2) return reply->Sense(5, 0x21, 2);
        if (lba != nextWritable) return reply->Sense(5, 0x21, 2);
      }
      if (!WriteMedium(lba, data, length)) return reply->Sense(3, 0x0C, 0);
      // The write still reports success, so only reading back shows the damage. XOR with a
      // non-zero value is sure to change byte 100 of the first sector: 0x00 becomes 0x5A.
      if (index == faultAtWrite && fault == MmcFault::kCorruptSector) {
        uint8_t flipped = static_cast<uint8_t>(data[100] ^ 0x5A);
        LARGE_INTEGER at;
        at.QuadPart = int64_t(lba) * 2048 + 100;
        DWORD put = 0;
        SetFilePointerEx(medium_, at, nullptr, FILE_BEGIN);
        WriteFile(medium_, &flipped, 1, &put, nullptr);
      }
      // Only ever moves up, so rewriting earlier sectors of a random-writable disc does not shrink
      // the written area.
      if (lba + count > nextWritable) nextWritable = lba + count;
      if (discStatus == 0) discStatus = 1;
      reply->transferred = length;
      return;
    }
    case 0x53:  // RESERVE TRACK
      // Possible only on a blank disc, so a reservation has to come before the first write, which
      // moves discStatus to 1.
      if (discStatus != 0) return reply->Sense(5, 0x2C, 0);
      reservedSectors = Be32(cdb + 5);
      if (reservedSectors > capacity) return reply->Sense(5, 0x24, 0);
      return;
    case 0x5B: {  // CLOSE TRACK/SESSION
      const uint8_t function = cdb[2] & 7;
      closeFunctions.push_back(function);
      if (discStatus == 0 && !RandomWritable()) return reply->Sense(5, 0x2C, 0);
      // Function 1 closes only the track and leaves the disc open for more. The others complete
      // it, after which a sequential disc refuses writes; on a random-writable disc they mark the
      // background format as finished (3).
      if (function != 1) {
        discStatus = 2;
        backgroundFormat = RandomWritable() ? 3 : backgroundFormat;
      }
      busyPolls_ = busyPollsAfterLongCommands;
      return;
    }
    case 0xA1:  // BLANK
      if (!Erasable()) return reply->Sense(5, 0x30, 5);
      ++blanks;
      // Data, status, next address and reservation go together: a sequential disc takes its next
      // write only at nextWritable, which has to match the emptied file.
      TruncateMedium();
      discStatus = 0;
      nextWritable = 0;
      reservedSectors = 0;
      busyPolls_ = busyPollsAfterLongCommands;
      return;
    case 0x04:  // FORMAT UNIT
      if (!RandomWritable()) return reply->Sense(5, 0x30, 5);
      ++formats;
      formatted = true;
      // Complete does not mean closed to writing here, because writes to random-writable discs
      // test formatted and not discStatus. The background format stays at 1, started, until a
      // close command sets it to 3.
      discStatus = 2;
      backgroundFormat = 1;
      busyPolls_ = busyPollsAfterLongCommands;
      return;
    case 0x43: {  // READ TOC/PMA/ATIP
      // Only format 4, the ATIP, is answered. The capacity goes in as the latest lead-out start,
      // with its minutes, seconds and frames in bytes 12 to 14.
      if (!IsCd() || (cdb[2] & 0x0F) != 4) return reply->Sense(5, 0x24, 0);
      out.assign(28, 0);
      PutBe16(&out[0], 26);
      PutMsf(&out[11], capacity);
      return give();
    }
    case 0xAD:  // READ DVD STRUCTURE
      // Refused as an invalid field (5/24/00), unlike the unknown commands below, which get an
      // invalid operation code (5/20/00).
      return reply->Sense(5, 0x24, 0);
    default:
      return reply->Sense(5, 0x20, 0);
  }
}

}  // namespace ktest
