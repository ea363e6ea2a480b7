// SCSI pass-through to optical drives: the device path, the open thread,
// the pass-through block and the overlapped wait that a cancel ends with
// CancelIo.
#include "media/LDiscDrive.h"

#include <winioctl.h>
#include <ntddscsi.h>

#include <atomic>
#include <cstddef>
#include <cstring>
#include <cwctype>

#include "gen/LCancelCheck.h"
#include "gen/LString.h"
#include "gen/LThreadNames.h"

// The request as the pass-through driver takes it, with the sense bytes
// right after the structure. The structure holds the data pointer, so its
// size is the platform's (56 bytes on 64-bit Windows), not a fixed 44.
struct alignas(16) LPassThroughBlock {
  SCSI_PASS_THROUGH_DIRECT spt;
  UCHAR sense[LDiscDrive::kSenseBytes];
};

namespace {

class LSystemDiscDeviceApi : public LDiscDeviceApi {};
LSystemDiscDeviceApi systemApi;
// Null means that systemApi is used.
std::atomic<LDiscDeviceApi*> installedApi{nullptr};

constexpr DWORD kOpenGiveUpMs = 60000;
constexpr DWORD kOpenPollMs = 1000;
constexpr uint32_t kDefaultDeviceTimeout = 1800;
constexpr DWORD kFlushWaitMs = 60000;

// The optical roots in GetLogicalDriveStrings order; count of them.
int ListOpticalRoots(wchar_t roots[26][4]) {
  wchar_t buffer[511];
  LDiscDeviceApi& api = GetDiscDeviceApi();
  const DWORD n = api.LogicalDriveStrings(509, buffer);
  // The request leaves two units of the buffer free for these zeros, so the walk below finds its
  // empty string even if the list came back without one. A return value above 509 is the size
  // Windows would have needed, not a filled buffer.
  buffer[509] = buffer[510] = 0;
  if (n == 0 || n > 509) return 0;
  int count = 0;
  for (const wchar_t* root = buffer; *root && count < 26; root += wcslen(root) + 1) {
    if (api.DriveType(root) != DRIVE_CDROM) continue;
    CopyStringBoundedW(root, roots[count], 4);
    ++count;
  }
  return count;
}

// What the open thread and its caller share; whoever of the two finishes
// last frees it, so a thread stuck in CreateFileW can be left behind.
struct LOpenDriveWork {
  // Room for the four characters of the device prefix and a 260-character root.
  wchar_t path[264] = {};
  HANDLE handle = INVALID_HANDLE_VALUE;
  std::atomic<int> owners{2};
  LDiscDeviceApi* api = nullptr;

  void Release() {
    if (--owners == 0) {
      // A handle still here was not taken over by Open, for example because the caller gave up
      // before the device opened.
      if (handle != INVALID_HANDLE_VALUE) api->CloseDevice(handle);
      delete this;
    }
  }
};

DWORD WINAPI OpenDriveThread(void* param) {
  auto* work = static_cast<LOpenDriveWork*>(param);
  SetCurrentThreadName(L"OpenDriveThread");
  work->handle = work->api->OpenDevice(work->path);
  work->Release();
  return 0;
}

}  // namespace

DWORD LDiscDeviceApi::LogicalDriveStrings(DWORD units, wchar_t* buffer) { return GetLogicalDriveStringsW(units, buffer); }

UINT LDiscDeviceApi::DriveType(const wchar_t* root) { return GetDriveTypeW(root); }

HANDLE LDiscDeviceApi::OpenDevice(const wchar_t* devicePath) {
  // FILE_FLAG_OVERLAPPED is what lets PassThrough return while the drive still works, so that
  // WaitCommand can be cancelled or time out.
  return CreateFileW(devicePath, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                     OPEN_EXISTING, FILE_FLAG_OVERLAPPED | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
}

BOOL LDiscDeviceApi::PassThrough(HANDLE device, void* block, DWORD size, OVERLAPPED* overlapped) {
  DWORD returned = 0;
  return DeviceIoControl(device, IOCTL_SCSI_PASS_THROUGH_DIRECT, block, size, block, size, &returned, overlapped);
}

// CancelIo reaches only requests issued by the calling thread, so a command has to be waited for
// on the thread that sent it.
void LDiscDeviceApi::CancelRequests(HANDLE device) { CancelIo(device); }

void LDiscDeviceApi::CloseDevice(HANDLE device) { CloseHandle(device); }

void SetDiscDeviceApi(LDiscDeviceApi* api) { installedApi = api; }

LDiscDeviceApi& GetDiscDeviceApi() {
  LDiscDeviceApi* api = installedApi;
  return api ? *api : systemApi;
}

int CountOpticalDrives() {
  wchar_t roots[26][4];
  return ListOpticalRoots(roots);
}

void GetOpticalDriveRoot(int index, wchar_t* root260) {
  wchar_t roots[26][4];
  const int count = ListOpticalRoots(roots);
  root260[0] = 0;
  if (index >= 0 && index < count) CopyStringBoundedW(roots[index], root260, 260);
}

// The index counts optical drives only: with optical roots D: and E:, a path starting with "e"
// gives 1. 255 means that the path is empty or its letter is no optical drive.
int GetOpticalDriveIndex(const wchar_t* path) {
  if (!path || !path[0]) return 255;
  wchar_t roots[26][4];
  const int count = ListOpticalRoots(roots);
  const wchar_t letter = static_cast<wchar_t>(towupper(path[0]));
  for (int i = 0; i < count; ++i)
    if (static_cast<wchar_t>(towupper(roots[i][0])) == letter) return i;
  return 255;
}

LDiscDrive::LDiscDrive() : block_(new LPassThroughBlock()) {
  // Manual reset and initially signalled: with no request under way, a wait on the event returns
  // at once.
  overlapped_.hEvent = CreateEventW(nullptr, TRUE, TRUE, nullptr);
}

LDiscDrive::~LDiscDrive() {
  Close();
  if (overlapped_.hEvent) CloseHandle(overlapped_.hEvent);
}

void LDiscDrive::Close() {
  if (handle_ != INVALID_HANDLE_VALUE) GetDiscDeviceApi().CloseDevice(handle_);
  handle_ = INVALID_HANDLE_VALUE;
}

LResult LDiscDrive::OpenByIndex(int index, LCancelCheck& cancel) {
  wchar_t roots[26][4];
  const int count = ListOpticalRoots(roots);
  for (int i = 0; i < count; ++i) {
    if (cancel.IsCancelled()) return L_CANCELLED;
    if (i == index) return Open(roots[i], cancel);
  }
  return L_FAILED;
}

// Opening can block for long inside CreateFileW, so a helper thread does it while this method
// polls for its end, a cancel or the time limit. Any handle held before is closed first, even if
// the new open then fails.
LResult LDiscDrive::Open(const wchar_t* root, LCancelCheck& cancel) {
  Close();
  auto* work = new LOpenDriveWork();
  // Fixed here so that the thread opens and closes the device through the same object, even if
  // another one is installed meanwhile.
  work->api = &GetDiscDeviceApi();
  wcscpy(work->path, L"\\\\.\\");
  CopyStringBoundedW(root, work->path + 4, 260);
  const size_t n = wcslen(work->path);
  // "\\.\D:\" would name the root directory; without the last backslash it names the device.
  if (n > 4 && work->path[n - 1] == L'\\') work->path[n - 1] = 0;
  // Starts suspended so that the priority is lowered before the thread runs.
  HANDLE thread = CreateThread(nullptr, 0, OpenDriveThread, work, CREATE_SUSPENDED, nullptr);
  if (!thread) {
    // No thread exists to give up its share, so Release would leave the count at 1 and leak the
    // block.
    delete work;
    return L_FAILED;
  }
  SetThreadPriority(thread, THREAD_PRIORITY_LOWEST);
  ResumeThread(thread);
  cancel.BeginIndeterminate();
  LResult result = L_FAILED;
  bool ended = false;
  for (DWORD waited = 0; waited < kOpenGiveUpMs; waited += kOpenPollMs) {
    const int answer = cancel.WaitFor(thread, kOpenPollMs);
    if (answer == L_WAIT_SIGNALLED || IsHandleSignaled(thread)) {
      ended = true;
      break;
    }
    if (answer == L_WAIT_CANCELLED || cancel.IsCancelled()) {
      result = L_CANCELLED;
      break;
    }
  }
  cancel.EndIndeterminate();
  // The ended flag guards the read of handle, which the thread may otherwise still be writing.
  if (ended && work->handle != INVALID_HANDLE_VALUE) {
    handle_ = work->handle;
    // Ownership has moved to handle_; without this, Release would close the handle now in use.
    work->handle = INVALID_HANDLE_VALUE;
    result = L_DONE;
  }
  // A thread still inside CreateFileW is left to end on its own; it closes
  // the handle it gets then.
  work->Release();
  CloseHandle(thread);
  return result;
}

// Starts a command without waiting for it. L_DONE means that it was accepted; its outcome shows in
// the sense data once the event is signalled. Until then the driver may write to block_ and to
// data, so both must stay in place.
LResult LDiscDrive::SendCommand(const uint8_t* cdb, int cdbLength, void* data, uint32_t size, bool dataOut,
                                uint32_t deviceTimeoutSeconds) {
  LPassThroughBlock& b = *block_;
  // Also clears the status and sense bytes of the previous command.
  memset(&b, 0, sizeof b);
  b.spt.Length = sizeof(SCSI_PASS_THROUGH_DIRECT);
  // The block was zeroed, so a 6 or 10 byte command sent as 12 is padded with zeros.
  b.spt.CdbLength = static_cast<UCHAR>(force12ByteCdb ? 12 : cdbLength);
  b.spt.SenseInfoLength = kSenseBytes;
  b.spt.DataIn = dataOut ? SCSI_IOCTL_DATA_OUT : SCSI_IOCTL_DATA_IN;
  b.spt.DataTransferLength = size;
  b.spt.TimeOutValue = deviceTimeoutSeconds ? deviceTimeoutSeconds : kDefaultDeviceTimeout;
  b.spt.DataBuffer = data;
  b.spt.SenseInfoOffset = offsetof(LPassThroughBlock, sense);
  memcpy(b.spt.Cdb, cdb, cdbLength > 16 ? 16 : cdbLength);
  if (handle_ == INVALID_HANDLE_VALUE) {
    // Leaves nothing to wait for, so a later WaitCommand does not sit out its time.
    SetEvent(overlapped_.hEvent);
    return L_FAILED;
  }
  // Must come before the request: a reset afterwards could wipe out the signal of a command that
  // finished quickly.
  ResetEvent(overlapped_.hEvent);
  if (GetDiscDeviceApi().PassThrough(handle_, &b, sizeof b, &overlapped_)) {
    SetEvent(overlapped_.hEvent);
    return L_DONE;
  }
  const DWORD error = GetLastError();
  if (error == ERROR_IO_PENDING) return L_DONE;
  // Recorded as "becoming ready" sense, so that callers polling the drive treat this like the
  // drive's own not-ready answer.
  if (error == ERROR_NOT_READY) SetSense(2, 2, 4, 1);
  SetEvent(overlapped_.hEvent);
  return L_FAILED;
}

LResult LDiscDrive::ExecuteCommand(const uint8_t* cdb, int cdbLength, void* data, uint32_t size, DWORD waitMs,
                                   bool dataOut, LCancelCheck& cancel) {
  if (SendCommand(cdb, cdbLength, data, size, dataOut, 0) != L_DONE) return L_FAILED;
  return WaitCommand(waitMs, cancel);
}

// Ends the command begun by SendCommand. On a cancel or timeout the request is withdrawn and the
// drive told to flush, which takes up to another minute before this returns.
LResult LDiscDrive::WaitCommand(DWORD waitMs, LCancelCheck& cancel, int* waitAnswer) {
  const int answer = cancel.WaitFor(overlapped_.hEvent, waitMs);
  if (waitAnswer) *waitAnswer = answer;
  if (answer == L_WAIT_SIGNALLED) return LastCommandFailed() ? L_FAILED : L_DONE;
  SetEvent(overlapped_.hEvent);
  GetDiscDeviceApi().CancelRequests(handle_);
  const LResult result = answer == L_WAIT_CANCELLED ? L_CANCELLED : L_FAILED;
  // The drive may still hold data of the cancelled command: let it flush.
  const uint8_t flush[10] = {0x35, 2};
  if (SendCommand(flush, 10, nullptr, 0, false, timeoutGroup1) == L_DONE)
    WaitForHandle(overlapped_.hEvent, kFlushWaitMs);
  // The flush has replaced the block's contents, so the timeout gets its own not-ready sense for
  // the callers that inspect it.
  if (result == L_FAILED) SetSense(2, 2, 4, 0);
  return result;
}

bool LDiscDrive::LastCommandFailed() const {
  uint8_t key = 0, asc = 0, ascq = 0;
  // Keys 0 and 1 are "no sense" and "recovered error": the command did its work, so they do not
  // count as failures.
  return GetLastSense(&key, &asc, &ascq) && key != 0 && key != 1;
}

// Asks for one feature descriptor. The reply has an 8-byte header before it, hence the larger
// allocation, and data receives the descriptor without that header.
LResult LDiscDrive::GetConfiguration(uint16_t feature, uint32_t size, uint8_t* data, uint32_t* dataLength,
                                     uint16_t* currentProfile, LCancelCheck& cancel) {
  const uint32_t allocation = size + 8;
  auto* reply = static_cast<uint8_t*>(_aligned_malloc(allocation + 16, 16));
  if (!reply) return L_FAILED;
  memset(reply, 0, allocation + 16);
  const uint8_t cdb[10] = {0x46, 2, uint8_t(feature >> 8), uint8_t(feature), 0, 0, 0, uint8_t(allocation >> 8),
                           uint8_t(allocation)};
  LResult result = ExecuteCommand(cdb, 10, reply, allocation, Group1Ms(), false, cancel);
  if (result == L_DONE) {
    const uint32_t length = uint32_t(reply[0]) << 24 | uint32_t(reply[1]) << 16 | uint32_t(reply[2]) << 8 | reply[3];
    if (dataLength) *dataLength = length;
    if (currentProfile) *currentProfile = static_cast<uint16_t>(reply[6] << 8 | reply[7]);
    // The length does not count its own four bytes: 4 is the rest of the header with no
    // descriptor, and 8 adds a descriptor header without data. Both fail, though dataLength and
    // currentProfile are filled in by then.
    if (length == 4 || length == 8) {
      result = L_FAILED;
    } else if (length > 8 && data) {
      // Bounded by the caller's buffer: a length of 16 leaves 12 descriptor bytes, of which a size
      // of 8 takes 8.
      const uint32_t descriptor = length - 4 < size ? length - 4 : size;
      memcpy(data, reply + 8, descriptor);
    }
  }
  _aligned_free(reply);
  return result;
}

bool LDiscDrive::HasFeature(uint16_t feature, LCancelCheck& cancel) {
  uint8_t descriptor[8] = {};
  uint32_t length = 0;
  if (GetConfiguration(feature, 8, descriptor, &length, nullptr, cancel) != L_DONE) return false;
  // The code is compared because a shorter reply can end in L_DONE with the descriptor left at
  // zero.
  return length > 4 && (descriptor[0] << 8 | descriptor[1]) == feature;
}

bool LDiscDrive::GetLastSense(uint8_t* key, uint8_t* asc, uint8_t* ascq) const {
  const LPassThroughBlock& b = *block_;
  // Without an error status the sense bytes mean nothing, so the outputs are zeroed and a
  // comparison through SenseIs sees 0, 0, 0.
  if (b.spt.ScsiStatus == 0) {
    *key = *asc = *ascq = 0;
    return false;
  }
  *key = b.sense[2] & 0x0F;
  *asc = b.sense[12];
  *ascq = b.sense[13];
  return true;
}

bool LDiscDrive::SenseIs(uint8_t key, uint8_t asc, uint8_t ascq) const {
  uint8_t k, a, q;
  GetLastSense(&k, &a, &q);
  return k == key && a == asc && q == ascq;
}

bool LDiscDrive::SenseIsKeyAsc(uint8_t key, uint8_t asc) const {
  uint8_t k, a, q;
  GetLastSense(&k, &a, &q);
  return k == key && a == asc;
}

uint8_t LDiscDrive::ScsiStatus() const { return block_->spt.ScsiStatus; }

// Makes up fixed-format sense data in the layout GetLastSense reads. The status has to be nonzero,
// or GetLastSense ignores the rest.
void LDiscDrive::SetSense(uint8_t status, uint8_t key, uint8_t asc, uint8_t ascq) {
  LPassThroughBlock& b = *block_;
  b.spt.ScsiStatus = status;
  memset(b.sense, 0, sizeof b.sense);
  b.sense[0] = 0x70;
  b.sense[2] = key;
  b.sense[7] = 10;
  b.sense[12] = asc;
  b.sense[13] = ascq;
}
