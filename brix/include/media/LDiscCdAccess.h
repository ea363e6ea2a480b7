// The audio CD reader's drives (audio/LCdAudio.h) through the disc drive
// access: the same optical drive list, open thread and pass-through.
#pragma once

#include "audio/LCdAudio.h"

class LDiscCdAccess : public LCdDriveAccess {
 public:
  std::unique_ptr<LCdDrive> OpenDrive(int index, LCancelCheck& cancel, LResult* result) override;
};

// Installs one access object for the process (the program does at start).
void InstallDiscCdAccess();
