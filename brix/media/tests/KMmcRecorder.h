// A simulated MMC recorder for the burning engine's tests: it stands in for
// the Windows calls of the drive access (one optical drive "R:"), answers
// the MMC commands the engine sends with a disc image file as its medium,
// keeps the disc's state (blank, written, closed; the next writable address
// of write-once media; formatting of rewritable ones) and reports errors
// with sense data. Faults can be injected at a given write command.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "KRecordingCheck.h"
#include "media/LDiscDrive.h"

namespace ktest {

// A recording check whose cancel is an event (a pending command's wait ends
// at once) and whose sleeps only yield, so waits for readiness count time
// without spending it.
class BurnCheck : public RecordingCheck {
 public:
  using RecordingCheck::Wait;
  using RecordingCheck::WaitFor;
  BurnCheck() : cancelEvent(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
  ~BurnCheck() { CloseHandle(cancelEvent); }
  void Cancel() {
    cancelled = true;
    SetEvent(cancelEvent);
  }
  int Wait(DWORD) override {
    Sleep(0);
    return cancelled ? L_WAIT_CANCELLED : L_WAIT_SIGNALLED;
  }
  int WaitFor(HANDLE handle, DWORD ms) override {
    if (cancelled) return L_WAIT_CANCELLED;
    HANDLE both[2] = {handle, cancelEvent};
    const DWORD r = WaitForMultipleObjects(2, both, FALSE, ms);
    if (r == WAIT_OBJECT_0) return L_WAIT_SIGNALLED;
    return r == WAIT_OBJECT_0 + 1 ? L_WAIT_CANCELLED : L_WAIT_TIMEOUT;
  }
  void SetText(const wchar_t* text, int level) override {
    RecordingCheck::SetText(text, level);
    if (cancelled) SetEvent(cancelEvent);
  }
  HANDLE cancelEvent;
};

enum class MmcFault {
  kNone,
  kWriteError,      // the write fails: 3/0C/00
  kMediumRemoved,   // the disc is gone from that write on: 2/3A/00
  kBufferUnderrun,  // the drive ran dry and lost the stream: 3/0C/09
  kHoldWrite,       // the write never completes (until cancelled); onHold runs
  kCorruptSector,   // the write lands, but one byte of its first sector flips
};

struct MmcCommandRecord {
  uint8_t cdb[16] = {};
  int cdbLength = 0;
  bool dataOut = false;
  uint32_t transferLength = 0;
  bool failed = false;
  uint8_t key = 0, asc = 0, ascq = 0;
};

class MmcRecorder : public LDiscDeviceApi {
 public:
  // profile: the loaded medium's current profile (0 for no disc);
  // capacity in sectors; the medium lives in the file (created empty when
  // the disc is blank).
  MmcRecorder(const wchar_t* mediumPath, uint16_t profile, uint32_t capacitySectors);
  ~MmcRecorder() override;

  DWORD LogicalDriveStrings(DWORD units, wchar_t* buffer) override;
  UINT DriveType(const wchar_t* root) override;
  HANDLE OpenDevice(const wchar_t* devicePath) override;
  BOOL PassThrough(HANDLE device, void* block, DWORD size, OVERLAPPED* overlapped) override;
  void CancelRequests(HANDLE device) override;
  void CloseDevice(HANDLE device) override;

  // The disc already holds sectors of the byte, closed (a burned disc).
  void LoadWrittenDisc(uint32_t sectors, char fill);

  // Settings of the drive and disc.
  uint16_t profile;
  uint32_t capacity;
  bool atapi = false;              // core feature names ATAPI: 12-byte CDBs
  bool refuseBufferUnderrunProtection = false;
  bool noIncrementalStreaming = false;
  bool noMmcPages = false;         // MODE SENSE fails: not an MMC drive
  bool refuseNotReady = false;     // the next pass-through is refused ERROR_NOT_READY
  bool neverReady = false;         // TEST UNIT READY: 2/4/1 for ever
  bool trayStaysOpen = false;      // a load does not pull the tray in
  int busyPollsAfterLongCommands = 2;
  std::vector<std::wstring> extraRoots;  // more optical roots that cannot be opened
  MmcFault fault = MmcFault::kNone;
  int faultAtWrite = -1;           // the write command (from 0) that meets the fault
  std::function<void()> onHold;
  // Replaces the data a command of the opcode returns (damaged replies).
  uint8_t replaceOpcode = 0;
  std::string replacement;
  // The last whole reply of each opcode, as the recorder made it.
  std::map<uint8_t, std::string> replies;

  // State the tests read.
  std::vector<MmcCommandRecord> log;
  uint8_t discStatus = 0;  // 0 empty, 1 incomplete, 2 complete
  uint32_t nextWritable = 0;
  uint32_t reservedSectors = 0;
  bool formatted = false;
  uint8_t backgroundFormat = 0;
  bool trayOpen = false;
  bool prevented = false;
  int writes = 0;
  int blanks = 0;
  int formats = 0;
  bool heldCancelled = false;
  std::vector<uint8_t> closeFunctions;
  uint8_t writeParameters[56] = {};
  int opens = 0;

  int CountCommands(uint8_t opcode) const;
  std::wstring MediumPath() const { return mediumPath_; }
  // Bytes 0..n of the medium as written.
  std::vector<uint8_t> ReadMedium(uint32_t lba, uint32_t count);

 private:
  struct Reply;
  void Execute(const uint8_t* cdb, bool dataOut, uint8_t* data, uint32_t length, Reply* reply);
  bool Erasable() const;
  bool RandomWritable() const;
  bool IsCd() const;
  bool IsDvd() const;
  bool IsBd() const;
  void Configuration(const uint8_t* cdb, std::vector<uint8_t>* out);
  bool WriteMedium(uint32_t lba, const uint8_t* data, uint32_t bytes);
  void TruncateMedium();

  std::wstring mediumPath_;
  HANDLE medium_ = INVALID_HANDLE_VALUE;
  int busyPolls_ = 0;
  bool unitAttention_ = false;
  bool removed_ = false;
  bool held_ = false;
  OVERLAPPED* heldOverlapped_ = nullptr;
};

}  // namespace ktest
