// The audio CD reader's drive over LDiscDrive.
#include "media/LDiscCdAccess.h"

#include "gen/LCancelCheck.h"
#include "media/LDiscDrive.h"

namespace {

// Adapts LDiscDrive to the reader's interface, turning LResult into bool. Commands sent through
// SendCommand and HasFeature cannot be cancelled; a caller that wants to cancel uses StartCommand
// followed by WaitCommand.
class LDiscCdDrive : public LCdDrive {
 public:
  bool Open(int index, LCancelCheck& cancel, LResult* result) {
    *result = drive_.OpenByIndex(index, cancel);
    return *result == L_DONE;
  }
  bool HasFeature(uint16_t feature) override {
    LNeverCancel never;
    return drive_.HasFeature(feature, never);
  }
  bool SendCommand(const uint8_t* cdb, int cdbLength, void* buffer, uint32_t size, DWORD timeoutMs) override {
    LNeverCancel never;
    return drive_.ExecuteCommand(cdb, cdbLength, buffer, size, timeoutMs, false, never) == L_DONE;
  }
  bool StartCommand(const uint8_t* cdb, int cdbLength, void* buffer, uint32_t size) override {
    return drive_.SendCommand(cdb, cdbLength, buffer, size, false, 0) == L_DONE;
  }
  int WaitCommand(LCancelCheck& cancel, DWORD timeoutMs) override {
    // The LResult is dropped because the caller gets the raw wait answer. A signalled answer means
    // that the command ended, not that it worked; LastCommandSucceeded tells that from the sense
    // data.
    int answer = L_WAIT_TIMEOUT;
    drive_.WaitCommand(timeoutMs, cancel, &answer);
    return answer;
  }
  bool LastCommandSucceeded() override { return !drive_.LastCommandFailed(); }
  uint8_t LastSenseKey() override {
    uint8_t key = 0, asc = 0, ascq = 0;
    drive_.GetLastSense(&key, &asc, &ascq);
    return key;
  }

 private:
  LDiscDrive drive_;
};

// Has static lifetime, so the pointer installed below stays valid while the process runs.
LDiscCdAccess processAccess;

}  // namespace

std::unique_ptr<LCdDrive> LDiscCdAccess::OpenDrive(int index, LCancelCheck& cancel, LResult* result) {
  auto drive = std::make_unique<LDiscCdDrive>();
  if (!drive->Open(index, cancel, result)) return nullptr;
  return drive;
}

void InstallDiscCdAccess() { SetCdDriveAccess(&processAccess); }
