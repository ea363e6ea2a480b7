// Audio CD tracks: a ".cda" file is ripped digitally from its drive into a
// WAV file. The drive is driven with MMC commands (READ TOC/PMA/ATIP and
// READ CD) through an access object that the disc subsystem installs
// (media/LDiscCdAccess.h, at the program's start); without one, ripping
// reports "CD drive access is not available." and fails.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <memory>

#include "audio/LSampleStream.h"
#include "gen/LResult.h"

class LCancelCheck;

// One opened optical drive.
class LCdDrive {
 public:
  virtual ~LCdDrive() = default;
  // Whether the drive reports the feature (GET CONFIGURATION).
  virtual bool HasFeature(uint16_t feature) = 0;
  // Sends a command block with a data-in buffer and waits up to the time-out;
  // true when the command completed without error.
  virtual bool SendCommand(const uint8_t* cdb, int cdbLength, void* buffer, uint32_t size, DWORD timeoutMs) = 0;
  // Starts a command block with a data-in buffer without waiting; the buffer
  // must live until WaitCommand answers L_WAIT_SIGNALLED. False when it could
  // not be started.
  virtual bool StartCommand(const uint8_t* cdb, int cdbLength, void* buffer, uint32_t size) = 0;
  // Waits for the started command: L_WAIT_SIGNALLED when it completed (well
  // or not), L_WAIT_CANCELLED, L_WAIT_TIMEOUT.
  virtual int WaitCommand(LCancelCheck& cancel, DWORD timeoutMs) = 0;
  // After completion: true when the last command ended without a drive error.
  virtual bool LastCommandSucceeded() = 0;
  // The sense key of the last command's sense data (0 when there was none).
  virtual uint8_t LastSenseKey() = 0;
};

// Finds and opens drives; installed by the disc subsystem.
class LCdDriveAccess {
 public:
  virtual ~LCdDriveAccess() = default;
  // Opens the index-th drive of type DRIVE_CDROM among the logical drives;
  // null with *result L_CANCELLED or L_FAILED.
  virtual std::unique_ptr<LCdDrive> OpenDrive(int index, LCancelCheck& cancel, LResult* result) = 0;
};
// Installs the access (null removes it); the caller keeps it alive.
void SetCdDriveAccess(LCdDriveAccess* access);
LCdDriveAccess* GetCdDriveAccess();

constexpr int L_CD_SECTOR_BYTES = 2352;
constexpr int L_CD_SECTOR_FRAMES = 588;  // 16-bit stereo frames per sector
constexpr int L_CD_MAX_TRACKS = 99;

struct LCdTrackEntry {
  int32_t start = 0;   // logical block address
  int32_t length = 0;  // sectors
  uint8_t audio = 0;
};
// Tracks 0..count-1 and, after the last, the lead-out in start.
struct LCdToc {
  int count = 0;
  LCdTrackEntry tracks[L_CD_MAX_TRACKS + 1];
};

// The READ TOC/PMA/ATIP block (10 bytes) for the format (0 formatted TOC, 2
// full TOC).
void BuildReadTocCommand(uint8_t format, uint8_t cdb[10]);
// The READ CD block (12 bytes) for count whole CD-DA sectors from first.
void BuildReadCdCommand(int32_t first, int count, uint8_t cdb[12]);
// Parses a READ TOC answer of the format; false for an answer that holds
// no track or is cut short.
bool ParseCdToc(const uint8_t* data, size_t size, bool fullToc, LCdToc* toc);
// Reads the full TOC when the drive has the CD Read feature (1Eh), else the
// formatted TOC.
bool ReadCdToc(LCdDrive& drive, LCdToc* toc);
// Starts one READ CD of count sectors into buffer (count x 2,352 bytes).
bool ReadCdSectors(LCdDrive& drive, int32_t first, int count, void* buffer);

// Rips the track (index from 0) of the index-th CD drive, its first sector
// moved by offset, into the target, which is made to take 44,100 Hz stereo.
LResult LoadCdTrack(LCancelCheck& progress, int driveIndex, int trackIndex, int32_t offset,
                    const LSampleSinkRef& target);
// The same rip on an opened drive (the part that needs no drive lookup).
LResult RipCdTrackFromDrive(LCancelCheck& progress, LCdDrive& drive, int trackIndex, int32_t offset,
                            const LSampleSinkRef& target);

// What a ".cda" file holds: a RIFF "CDDA" file whose "fmt " chunk has the
// version, the track number (from 1), the disc serial, and the track's start
// and length in sectors and in minutes, seconds and frames.
struct LCdaFileInfo {
  uint16_t version = 0;
  uint16_t track = 0;
  uint32_t serial = 0;
  uint32_t start = 0;
  uint32_t length = 0;
};
bool ParseCdaFile(const uint8_t* data, size_t size, LCdaFileInfo* info);
bool ReadCdaFile(const wchar_t* path, LCdaFileInfo* info);
// The position among the CD drives (in GetLogicalDriveStrings order) of the
// drive whose letter begins the path; 255 when none.
int FindCdDriveIndex(const wchar_t* path);

// Rips the track a ".cda" file names into a 16-bit 44,100 Hz stereo WAV.
LResult RipCdTrackToWav(const wchar_t* source, const wchar_t* wav, LCancelCheck& cancel);
