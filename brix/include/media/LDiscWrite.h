// The writing side of a burn: preparing the loaded disc (erase or format),
// write speed, cache and write parameters, reserving the track, streaming
// sectors through a packet buffer to the drive or an image file, reading
// them back to verify, flushing the cache and closing the track, session or
// disc the way each media type needs. Every step answers a burn error code.
#pragma once

#include <cstdint>
#include <vector>

#include "gen/LFile.h"
#include "media/LBurnResult.h"
#include "media/LBurnSettings.h"
#include "media/LDiscMmc.h"

class LBurnJob;

// The write parameters mode page (5) as sent.
struct LWriteParameters {
  uint8_t bytes[56] = {};
};
enum LWriteParameterUse : int {
  L_WRITE_PARAMETERS_CD,
  L_WRITE_PARAMETERS_DAO,
  L_WRITE_PARAMETERS_RESTRICTED_SETUP,
  L_WRITE_PARAMETERS_RESTRICTED_WRITE,
};
void BuildWriteParameters(LWriteParameterUse use, uint8_t pageLength, LWriteParameters* page);

int32_t PrepareMediaForWrite(const LBurnSettings& settings, LDiscDrive& drive, LCancelCheck& cancel,
                             const LDriveCapabilities& caps, LDiscInformation* disc, int media, int layout,
                             uint32_t estimatedSectors, LBurnResult* result);
// Formats DVD+RW, HD DVD-RAM and BD-RE; blanks CD-RW and DVD-RW (mode 0
// full, 1 quick, 5 unclose the last session).
int32_t PrepareDisc(LDiscDrive& drive, LCancelCheck& cancel, int media, int mode, int64_t size,
                    LBurnResult* result);
int32_t FormatUnit(LDiscDrive& drive, LCancelCheck& cancel, uint32_t blocks, uint8_t formatType,
                   uint32_t parameter, bool immediate, LBurnResult* result);
int32_t EnableWriteCache(LDiscDrive& drive, LCancelCheck& cancel, LBurnResult* result);
int32_t SetWriteSpeed(LDiscDrive& drive, LCancelCheck& cancel, int media, uint32_t highestRead,
                      uint32_t highestWrite, uint32_t lastSector, double speedFactor, LBurnResult* result);
int32_t SetWriteParameters(LDiscDrive& drive, LCancelCheck& cancel, const LWriteParameters& page,
                           LBurnResult* result);
int32_t ReserveTrack(LDiscDrive& drive, LCancelCheck& cancel, uint32_t unit, uint32_t sectors, LBurnResult* result);
int32_t WriteSectors(LDiscDrive& drive, LCancelCheck& cancel, const void* buffer, uint32_t lba, uint32_t count,
                     uint32_t sectorSize, LBurnResult* result);
int32_t SynchronizeCache(LDiscDrive& drive, LCancelCheck& cancel, LBurnResult* result);
int32_t CloseTrackSession(LDiscDrive& drive, LCancelCheck& cancel, uint8_t function, bool busy, uint8_t track,
                          LBurnResult* result);
// The media's whole write sequence around the job's Write.
int32_t RunMediaSequence(LBurnJob& job, LDiscDrive* drive, LFile* output, LCancelCheck& cancel);

// P sectors at a time to the disc (or file), or read back and compared.
class LDiscWriteBuffer {
 public:
  LDiscWriteBuffer(LDiscDrive* drive, LFile* output, uint32_t packetSectors, bool verify, LCancelCheck& cancel);
  LDiscWriteBuffer(const LDiscWriteBuffer&) = delete;
  LDiscWriteBuffer& operator=(const LDiscWriteBuffer&) = delete;
  ~LDiscWriteBuffer();

  // Copies n bytes (zeros when data is null), flushing full packets.
  int32_t Append(const void* data, uint64_t n);
  // Writes (or verifies) what is held, the last sector padded with zeros.
  int32_t Flush();
  // The next sector to write: the next address plus the held sectors.
  uint32_t CurrentSector() const { return nextLba_ + (fill_ + 2047) / 2048; }
  // Moves the next write address (the buffer must be empty).
  void JumpTo(uint32_t lba) { nextLba_ = lba; }
  uint32_t PacketSectors() const { return packet_; }
  bool Verifying() const { return verify_; }
  // The code of the last failed piece; its comparison failed when 30.
  LBurnResult result;
  // True when the last flush found a difference.
  bool differed = false;

 private:
  int32_t WritePacket(uint32_t sectors);
  int32_t VerifyPacket(uint32_t sectors);

  LDiscDrive* drive_;
  LFile* output_;
  uint32_t packet_;
  bool verify_;
  LCancelCheck& cancel_;
  uint8_t* data_ = nullptr;
  uint8_t* compare_ = nullptr;
  uint32_t fill_ = 0;
  uint32_t nextLba_ = 0;
  DWORD firstFlush_ = 0;
  DWORD lastFlush_ = 0;
};
