// Recorder settings and the drive scan.
#include "media/LBurnSettings.h"

#include <malloc.h>

#include <cmath>
#include <cstring>
#include <memory>

#include "gen/LCancelCheck.h"
#include "gen/LSettings.h"
#include "gen/LString.h"
#include "media/LDiscPlanner.h"

namespace {

constexpr const wchar_t* kSection = L"CDRecorder";

// Turns a fixed-width field into a string; out needs room for count + 1 units. Bytes outside 0x20
// to 0x7E become spaces and trailing spaces are cut, so zero padding vanishes too.
void InquiryText(const uint8_t* bytes, int count, wchar_t* out) {
  int n = 0;
  for (int i = 0; i < count; ++i) {
    const uint8_t c = bytes[i];
    out[n++] = (c >= 0x20 && c < 0x7F) ? static_cast<wchar_t>(c) : L' ';
  }
  while (n > 0 && out[n - 1] == L' ') --n;
  out[n] = 0;
}

// Tenths stored as an integer; a value out of range reads as the default.
double ReadTenths(const wchar_t* name, double defaultValue) {
  // The default goes in as tenths too: 2.0 is passed as 20 and comes back as 20 / 10.0 = 2.0,
  // while -1 is passed as -10, which the range check lets through and the last line turns into
  // -1.0.
  const int stored = ReadSettingInt(kSection, name, static_cast<int>(std::lround(defaultValue * 10)));
  if (stored == -1 && defaultValue < 0) return -1;
  if (stored < -10 || stored > 10000) return defaultValue;
  return stored == -1 ? -1 : stored / 10.0;
}

}  // namespace

// A drive that fails a step keeps what was learned so far and the scan goes on; only a cancel ends
// it early, leaving the list partly filled.
LResult ScanDrives(LCancelCheck& cancel, LDriveList* list) {
  cancel.SetText(L"Scanning Available Drives", 0);
  cancel.SetText(L"Please Wait...", 1);
  int count = CountOpticalDrives();
  if (count > L_MAX_SCANNED_DRIVES) count = L_MAX_SCANNED_DRIVES;
  list->count = static_cast<uint8_t>(count);
  for (LDriveInfo& info : list->drives) info = LDriveInfo();
  for (int i = 0; i < count; ++i) {
    LDriveInfo& info = list->drives[i];
    auto drive = std::make_unique<LDiscDrive>();
    LBurnResult result;
    int layout = 20;
    const int32_t code = OpenDriveAndIdentifyMedia(*drive, cancel, i, &info.media, &layout, &result);
    if (code == L_BURN_CANCELLED) return L_CANCELLED;
    // An empty drive is still asked for its name and capabilities; only the disc check further
    // down is skipped.
    if (code == L_BURN_NO_DISC) info.media = L_MEDIA_NO_DISC;
    ReadTimeoutPage(*drive, cancel, nullptr);
    if (code != L_BURN_SCSI_ERROR && drive->IsOpen() && drive->HasFeature(0x21, cancel)) {
      uint8_t* inquiry = static_cast<uint8_t*>(_aligned_malloc(96 + 16, 16));
      if (inquiry) {
        // Zeroed first, so that bytes a short reply leaves unwritten become blanks and are
        // trimmed.
        memset(inquiry, 0, 96 + 16);
        const uint8_t cdb[6] = {0x12, 0, 0, 0, 96};
        if (drive->ExecuteCommand(cdb, 6, inquiry, 96, drive->Group1Ms(), false, cancel) == L_DONE) {
          InquiryText(inquiry + 8, 8, info.vendor);
          InquiryText(inquiry + 16, 16, info.product);
        }
        _aligned_free(inquiry);
      }
      if (GetDriveCapabilities(*drive, cancel, &info.caps, nullptr) == L_BURN_OK) {
        // speedDivisor comes from the caller's list and is not set here, so it must be nonzero on
        // entry.
        for (int s = 0; s < info.caps.speedCount; ++s)
          info.caps.writeSpeeds[s] = (info.caps.writeSpeedsRaw[s] + 30) / list->speedDivisor * 10;
        if (info.media != L_MEDIA_NO_DISC) {
          LDiscInformation disc;
          if (ReadDiscInformation(*drive, cancel, &disc, nullptr) == L_BURN_OK)
            info.usableWithoutErase =
                IsDiscBlank(*drive, cancel, disc, info.media) || !IsDiscFormattedOrUsed(disc, info.media);
        }
      }
    }
    if (cancel.IsCancelled()) return L_CANCELLED;
  }
  return L_DONE;
}

// Scans into a private list first, so a cancelled scan changes neither the settings nor the
// caller's list. The scan precedes the reads because the first drive that can write CDs supplies
// the defaults for CDDrive and CDLoadEject.
LResult LBurnSettings::Load(LCancelCheck& cancel, LDriveList* drives) {
  auto scanned = std::make_unique<LDriveList>();
  cancel.BeginIndeterminate();
  const LResult scan = ScanDrives(cancel, scanned.get());
  cancel.EndIndeterminate();
  if (scan != L_DONE) return scan;
  uint8_t firstWriter = L_NO_DRIVE;
  for (int i = 0; i < scanned->count; ++i)
    if (scanned->drives[i].caps.writes[L_CAP_CD]) {
      firstWriter = static_cast<uint8_t>(i);
      break;
    }
  eraseRewritable = ReadSettingBool(kSection, L"EraseCDRW", false);
  overburn = ReadSettingBool(kSection, L"Overburn", false);
  const int index = ReadSettingInt(kSection, L"CDDrive", firstWriter);
  // An index that does not fit a byte, such as 300 or -5, falls back to the first writer; one from
  // 0 to 255 is kept without comparing it to the scanned count.
  drive = index >= 0 && index <= 255 ? static_cast<uint8_t>(index) : firstWriter;
  loadEject = ReadSettingBool(kSection, L"CDLoadEject", firstWriter != L_NO_DRIVE);
  verify = ReadSettingBool(kSection, L"VerifyBurn", true);
  const int storedCopies = ReadSettingInt(kSection, L"Copies", 1);
  // The range is tested before narrowing, since 65546 cast straight to 16 bits would pass as 10.
  copies = static_cast<uint16_t>(storedCopies >= 1 && storedCopies <= 999 ? storedCopies : 1);
  speed = ReadTenths(L"Speed", -1);
  audioPause = ReadTenths(L"AudioPause", 2.0);
  sessionAtOnce = ReadSettingBool(kSection, L"SAO", false);
  cdText = ReadSettingBool(kSection, L"CDTEXT", true);
  finalize = ReadSettingBool(kSection, L"Finalize", true);
  fullErase = ReadSettingBool(kSection, L"FullErase", false);
  bufferUnderRun = ReadSettingBool(kSection, L"BufferUnderRun", true);
  bootable = ReadSettingBool(kSection, L"Bootable", false);
  ReadSetting(kSection, L"BootableSectors", L"", bootSectors);
  if (drives) *drives = *scanned;
  return L_DONE;
}

void LBurnSettings::Save() const {
  WriteSettingBool(kSection, L"EraseCDRW", eraseRewritable);
  WriteSettingBool(kSection, L"Overburn", overburn);
  WriteSettingInt(kSection, L"CDDrive", drive);
  WriteSettingBool(kSection, L"CDLoadEject", loadEject);
  WriteSettingBool(kSection, L"VerifyBurn", verify);
  WriteSettingInt(kSection, L"Copies", copies);
  // Any negative speed is stored as a bare -1, not in tenths, and ReadTenths gives -1 back for it;
  // 2.4 is stored as 24 and read as 2.4.
  WriteSettingInt(kSection, L"Speed", speed < 0 ? -1 : static_cast<int>(std::lround(speed * 10)));
  WriteSettingInt(kSection, L"AudioPause", static_cast<int>(std::lround(audioPause * 10)));
  WriteSettingBool(kSection, L"SAO", sessionAtOnce);
  WriteSettingBool(kSection, L"CDTEXT", cdText);
  WriteSettingBool(kSection, L"Finalize", finalize);
  WriteSettingBool(kSection, L"FullErase", fullErase);
  WriteSettingBool(kSection, L"BufferUnderRun", bufferUnderRun);
  WriteSettingBool(kSection, L"Bootable", bootable);
  WriteSetting(kSection, L"BootableSectors", bootSectors);
}
