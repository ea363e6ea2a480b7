// Optical drives: finding them by drive letter, opening a drive's device
// on a worker thread (a hanging drive must not freeze the caller) and
// sending one MMC command block at a time with SCSI pass-through as an
// overlapped request that the user can cancel. The drive keeps its command
// time-outs and the sense data of its last command.
//
// The Windows calls go through LDiscDeviceApi, whose default is the system
// itself; the tests install a simulated recorder in its place.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>

#include "gen/LResult.h"

class LCancelCheck;

class LDiscDeviceApi {
 public:
  virtual ~LDiscDeviceApi() = default;
  // GetLogicalDriveStringsW.
  virtual DWORD LogicalDriveStrings(DWORD units, wchar_t* buffer);
  // GetDriveTypeW.
  virtual UINT DriveType(const wchar_t* root);
  // CreateFileW of a device path for overlapped reading and writing;
  // INVALID_HANDLE_VALUE on failure.
  virtual HANDLE OpenDevice(const wchar_t* devicePath);
  // DeviceIoControl(IOCTL_SCSI_PASS_THROUGH_DIRECT) with the block as input
  // and output and the overlapped block.
  virtual BOOL PassThrough(HANDLE device, void* block, DWORD size, OVERLAPPED* overlapped);
  // CancelIo.
  virtual void CancelRequests(HANDLE device);
  virtual void CloseDevice(HANDLE device);
};
// The installed interface (null puts the system's back); the caller keeps
// it alive while drives use it.
void SetDiscDeviceApi(LDiscDeviceApi* api);
LDiscDeviceApi& GetDiscDeviceApi();

// How many roots of the logical drives are optical drives.
int CountOpticalDrives();
// The root ("E:\") of the index-th optical drive (from 0); empty when none.
void GetOpticalDriveRoot(int index, wchar_t* root260);
// The position among the optical drives of the one whose letter begins the
// path (either case); 255 when none.
int GetOpticalDriveIndex(const wchar_t* path);

struct LPassThroughBlock;

class LDiscDrive {
 public:
  static constexpr int kSenseBytes = 32;

  LDiscDrive();
  LDiscDrive(const LDiscDrive&) = delete;
  LDiscDrive& operator=(const LDiscDrive&) = delete;
  ~LDiscDrive();

  // Opens the index-th optical drive; the cancel check is asked before each
  // root. L_FAILED when there is no such drive or it cannot be opened.
  LResult OpenByIndex(int index, LCancelCheck& cancel);
  // Opens the device of a root ("E:\") on a worker thread, waiting up to
  // 60 s in 1 s steps that a cancel ends.
  LResult Open(const wchar_t* root, LCancelCheck& cancel);
  void Close();
  bool IsOpen() const { return handle_ != INVALID_HANDLE_VALUE; }

  // Starts one command: L_DONE when it completed or is pending (the event
  // signals its end), L_FAILED when it could not be sent.
  LResult SendCommand(const uint8_t* cdb, int cdbLength, void* data, uint32_t size, bool dataOut,
                      uint32_t deviceTimeoutSeconds);
  // Sends and waits through the cancel check for at most waitMs. L_FAILED
  // for a drive error (a sense key other than none or recovered) or a
  // time-out; after a cancel or time-out the request is cancelled and the
  // drive asked to flush its cache.
  LResult ExecuteCommand(const uint8_t* cdb, int cdbLength, void* data, uint32_t size, DWORD waitMs, bool dataOut,
                         LCancelCheck& cancel);
  // Waits for the command SendCommand started, as ExecuteCommand does; the
  // wait's own L_WAIT_ answer into waitAnswer when given.
  LResult WaitCommand(DWORD waitMs, LCancelCheck& cancel, int* waitAnswer = nullptr);
  // After completion: the drive reported an error (not recovered).
  bool LastCommandFailed() const;
  // GET CONFIGURATION of one feature: its descriptor (up to size bytes) into
  // data, the reply's data length and current profile into the outs.
  LResult GetConfiguration(uint16_t feature, uint32_t size, uint8_t* data, uint32_t* dataLength,
                           uint16_t* currentProfile, LCancelCheck& cancel);
  bool HasFeature(uint16_t feature, LCancelCheck& cancel);

  // The sense of the last command; false and zeros when it ended with good
  // status.
  bool GetLastSense(uint8_t* key, uint8_t* asc, uint8_t* ascq) const;
  bool SenseIs(uint8_t key, uint8_t asc, uint8_t ascq) const;
  bool SenseIsKeyAsc(uint8_t key, uint8_t asc) const;
  uint8_t ScsiStatus() const;
  // Sets the last sense as the drive would (tests, time-outs).
  void SetSense(uint8_t status, uint8_t key, uint8_t asc, uint8_t ascq);

  // The group-1 time-out in milliseconds: the wait of most commands.
  DWORD Group1Ms() const { return DWORD(timeoutGroup1) * 1000; }

  bool force12ByteCdb = false;
  bool streamingWrite = false;
  uint16_t timeoutGroup1 = 10;
  uint16_t timeoutGroup2 = 480;
  uint16_t timeoutGroup3 = 10;

 private:
  HANDLE handle_ = INVALID_HANDLE_VALUE;
  OVERLAPPED overlapped_ = {};
  std::unique_ptr<LPassThroughBlock> block_;
};
