// The recorder settings (section "CDRecorder") and the scan of the optical
// drives that finds the burners: loading the settings always scans first,
// because the default drive is the first drive that writes CDs.
#pragma once

#include <cstdint>

#include "gen/LResult.h"
#include "media/LDiscMmc.h"

class LCancelCheck;

constexpr int L_MAX_SCANNED_DRIVES = 16;
constexpr uint8_t L_NO_DRIVE = 255;

struct LDriveInfo {
  LDriveCapabilities caps;
  wchar_t vendor[9] = {};
  wchar_t product[41] = {};
  int32_t media = 19;
  bool usableWithoutErase = false;
};

struct LDriveList {
  int32_t speedDivisor = 1;
  uint8_t count = 0;
  LDriveInfo drives[L_MAX_SCANNED_DRIVES];
};

// Opens every optical drive (at most 16), identifies its disc and, for a
// drive that writes incrementally, reads its names, capabilities and
// speeds. L_CANCELLED when the user cancels.
LResult ScanDrives(LCancelCheck& cancel, LDriveList* list);

struct LBurnSettings {
  bool eraseRewritable = false;  // "EraseCDRW"
  bool overburn = false;         // "Overburn"
  uint8_t drive = L_NO_DRIVE;    // "CDDrive"
  bool loadEject = false;        // "CDLoadEject"
  bool verify = true;            // "VerifyBurn"
  uint16_t copies = 1;           // "Copies"
  double speed = -1;             // "Speed", stored x 10; -1 the highest
  double audioPause = 2.0;       // "AudioPause", seconds stored x 10
  bool sessionAtOnce = false;    // "SAO"
  bool cdText = true;            // "CDTEXT"
  bool finalize = true;          // "Finalize"
  bool fullErase = false;        // "FullErase"
  bool bufferUnderRun = true;    // "BufferUnderRun"
  bool bootable = false;         // "Bootable"
  wchar_t bootSectors[260] = {}; // "BootableSectors"

  // Scans the drives (busy display on) and reads every value with its
  // default; L_CANCELLED from the scan reads nothing. The scan is kept in
  // drives when given.
  LResult Load(LCancelCheck& cancel, LDriveList* drives = nullptr);
  void Save() const;
};
