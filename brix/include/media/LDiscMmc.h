// What an opened optical drive is and what disc it holds, asked with MMC
// commands: readiness, the loaded media type, the drive's write
// capabilities and speeds, disc and track information, free and used
// space, whether the disc is blank, the command time-outs; and the tray.
// Each operation answers an LBurnResult code (0 done, 1 cancelled, else a
// burn error code) unless it says it answers a plain value.
#pragma once

#include <cstdint>

#include "media/LBurnResult.h"
#include "media/LDiscDrive.h"

class LCancelCheck;

// The first 34 bytes of READ DISC INFORMATION, in host order.
struct LDiscInformation {
  uint16_t length = 0;
  uint8_t status = 0;  // bits 0-1 disc status, 2-3 last session state, 4 erasable
  uint8_t firstTrack = 0;
  uint8_t sessions = 0;
  uint8_t firstTrackLastSession = 0;
  uint8_t lastTrackLastSession = 0;
  uint8_t flags7 = 0;  // bits 0-1 background format status
  uint8_t discType = 0;
  uint32_t leadInStart = 0;   // of the last session
  uint32_t leadOutStart = 0;  // last possible
  uint8_t leadOutMsf[3] = {};

  int DiscStatus() const { return status & 3; }
  bool Erasable() const { return (status & 0x10) != 0; }
  int BackgroundFormat() const { return flags7 & 3; }
};

// READ TRACK INFORMATION (the first 48 bytes), in host order.
struct LTrackInformation {
  uint16_t length = 0;
  uint8_t track = 0;
  uint8_t session = 0;
  uint8_t trackMode = 0;
  uint8_t dataMode = 0;  // bit 0 next writable address valid
  uint32_t start = 0;
  uint32_t nextWritable = 0;
  uint32_t freeBlocks = 0;
  uint32_t packetSize = 0;
  uint32_t size = 0;
  uint32_t lastRecorded = 0;
};

// What a drive can write and how fast.
enum : int {
  L_CAP_CD = 0,
  L_CAP_CD_SAO,
  L_CAP_DVD_R,
  L_CAP_DVD_R_DL,
  L_CAP_DVD_RW,
  L_CAP_DVD_PLUS_R,
  L_CAP_DVD_PLUS_R_DL,
  L_CAP_DVD_PLUS_RW,
  L_CAP_DVD_PLUS_RW_DL,
  L_CAP_DVD_RAM,
  L_CAP_BD,
  L_CAP_HD_DVD,
  L_CAP_STREAMING,
  L_CAP_COUNT
};
constexpr int L_MAX_WRITE_SPEEDS = 20;

struct LDriveCapabilities {
  bool writes[L_CAP_COUNT] = {};
  uint32_t highestWrite = 0;  // kB/s
  uint32_t highestRead = 0;   // kB/s
  uint32_t oneTimes = 0;      // kB/s of 1x: 4495 BD, 1385 DVD, else 177
  uint32_t writeSpeedsRaw[L_MAX_WRITE_SPEEDS] = {};  // kB/s as the drive lists them
  uint32_t writeSpeeds[L_MAX_WRITE_SPEEDS] = {};     // the list as shown (see ScanDrives)
  int speedCount = 0;
};

// The media type of a current profile (19 for no disc).
int MediaTypeOfProfile(uint16_t profile);

LResult StartStopUnit(LDiscDrive& drive, LCancelCheck& cancel, bool load, LBurnResult* result);
// byte 4 of PREVENT ALLOW MEDIUM REMOVAL (0 allows removal).
LResult PreventMediumRemoval(LDiscDrive& drive, LCancelCheck& cancel, uint8_t prevent, LBurnResult* result);
// Polls every 200 ms (time-out 0: without end) until the drive is ready,
// has no disc (14), or the time runs out (44 or 46).
int32_t WaitUnitReady(LDiscDrive& drive, LCancelCheck& cancel, DWORD timeoutMs, bool byDiscInformation,
                      bool stopOnCancel, LBurnResult* result);
int32_t WaitUnitReadyBusy(LDiscDrive& drive, LCancelCheck& cancel, DWORD timeoutMs, bool byDiscInformation,
                          bool stopOnCancel, LBurnResult* result);
int32_t WaitMechanismReady(LDiscDrive& drive, LCancelCheck& cancel, LBurnResult* result);
int32_t ReloadDisc(LDiscDrive& drive, LCancelCheck& cancel, LBurnResult* result);

// The page's bytes after the 8-byte header into buffer (at most size):
// their count, -1 on failure, 0 when the drive answered another page.
int ModeSense10(LDiscDrive& drive, LCancelCheck& cancel, uint8_t page, uint8_t* buffer, int size);
// Sends a page (its code in byte 0) under the header the drive reports.
LResult ModeSelect10(LDiscDrive& drive, LCancelCheck& cancel, const uint8_t* page, int size);
int32_t ReadTimeoutPage(LDiscDrive& drive, LCancelCheck& cancel, LBurnResult* result);
// The ATIP's lead-out start (minute, second, frame) into msf.
int32_t ReadAtip(LDiscDrive& drive, LCancelCheck& cancel, uint8_t msf[3], LBurnResult* result);
// Sectors, or -1.
int64_t ReadFormatCapacities(LDiscDrive& drive, LCancelCheck& cancel, int media, bool quick);
int32_t ReadSectors(LDiscDrive& drive, LCancelCheck& cancel, uint32_t lba, uint32_t count, void* buffer,
                    uint32_t sectorSize, LBurnResult* result);
// READ CAPACITY's last address; false on failure.
bool ReadCapacity(LDiscDrive& drive, LCancelCheck& cancel, uint32_t* lastLba);
uint32_t GetUsedSectors(LDiscDrive& drive, LCancelCheck& cancel, int media);
int32_t GetWriteSpeeds(LDiscDrive& drive, LCancelCheck& cancel, LDriveCapabilities* caps, LBurnResult* result);
int32_t GetDriveCapabilities(LDiscDrive& drive, LCancelCheck& cancel, LDriveCapabilities* caps,
                             LBurnResult* result);
int32_t ReadDiscInformation(LDiscDrive& drive, LCancelCheck& cancel, LDiscInformation* info, LBurnResult* result);
int32_t ReadTrackInformation(LDiscDrive& drive, LCancelCheck& cancel, uint8_t track, LTrackInformation* info,
                             LBurnResult* result);
int32_t ReadDvdStructure(LDiscDrive& drive, LCancelCheck& cancel, int media, uint8_t format, uint8_t* buffer2052,
                         LBurnResult* result);
int32_t GetMediaType(LDiscDrive& drive, LCancelCheck& cancel, int* media, LBurnResult* result);
int32_t GetFreeSectors(LDiscDrive& drive, LCancelCheck& cancel, int media, const LDiscInformation& info,
                       int64_t* freeSectors, LBurnResult* result);
bool IsDiscFormattedOrUsed(const LDiscInformation& info, int media);
bool IsDiscBlank(LDiscDrive& drive, LCancelCheck& cancel, const LDiscInformation& info, int media);
// Opens the index-th drive, waits for it and names the loaded media; the
// layout is made the media's own when it was a generic one.
int32_t OpenDriveAndIdentifyMedia(LDiscDrive& drive, LCancelCheck& cancel, int index, int* media, int* layout,
                                  LBurnResult* result);
