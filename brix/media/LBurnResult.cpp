// Burn results and the burn error texts.
#include "media/LBurnResult.h"

#include "gen/LString.h"
#include "media/LDiscDrive.h"

namespace {

// Keeps the outcome of a burn as a code, a text and sense data, plus a linked list of details that
// the result owns. Codes index the text table directly, so its order must not change: 30, for
// instance, is the failed verification. Set and SetCode replace the result's own values and leave
// the details alone, while AddDetail and Assign add to the list. ClearDetails frees the list and
// has to be called before a result that has details goes away, as the request and the job do in
// their destructors.
const wchar_t* const kBurnErrorTexts[49] = {
    L"No errors",
    L"User canceled the burn",
    L"The inserted disc is not empty",
    L"Unsupported format of DVD disc",
    L"Can not read format of DVD disc",
    L"Create ISO image failed",
    L"Unable to create file structure in ISO image",
    L"Unable to find next writable address on DVD-RW",
    L"Unable to set write speed",
    L"Could not append to the existing session",
    L"Could not start new session",
    L"Create UDF image failed",
    L"Device not ready",
    L"Could not reserve track space",
    L"There appears to be no disc in the drive, please insert one and try again",
    L"The selected drive does not exist or is not responding.",
    L"The selected drive cannot write or record CDs",
    L"The selected drive cannot write or record DVDs",
    L"The selected drive cannot write or record HD DVDs",
    L"The selected drive cannot write or record Blu-rays",
    L"The loaded disc is not a DVD",
    L"The loaded disc is not a CD",
    L"The loaded disc is not a HD DVD",
    L"The loaded disc is not a Blu-ray",
    L"Disc needs erasing and the drive cannot erase discs",
    L"Error erasing the disc",
    L"Error converting audio files for burning",
    L"Too many tracks for the disc",
    L"Disc capacity has been exceeded",
    L"Disc in the drive is already burned",
    L"Verification of the burn failed",
    L"Error Reading from Disc",
    L"Error Writing to Disc",
    L"Set Write Mode Failed",
    L"Error with write address",
    L"Send Cue Sheet Failed",
    L"Cannot read essential part of the disc, probably the disc is not compatible with your drive",
    L"Not enough free harddrive space to do this action",
    L"Cannot create an ISO image because the loaded disc is not a data disc",
    L"Drive is busy, please wait and try again",
    L"DVD Authoring failed, please check the video files and available free space",
    L"File to be written to disc is not found - check the file is present and on an available drive",
    L"Disc in the drive is unreadable",
    L"Burner does not support MMC, unusable by Ardentor",
    L"Drive not ready",
    L"Session at Once burning FAILED to customize the track pause and/or write CD-TEXT, it may be your drive does "
    L"not support this. The disc was still burned successfully and can be played.",
    L"Unknown SCSI access error",
    L"Cannot burn track with more than two audio channels.",
    L"Blu-ray authoring failed, please check the video files and free space",
};

}  // namespace

// Codes outside 0 to 48 get a general text, so the pointer is never null. It points to a literal
// and must not be freed.
const wchar_t* GetBurnErrorText(int32_t code) {
  return code >= 0 && code < 49 ? kBurnErrorTexts[code] : L"Unknown error";
}

// A null text picks the one from the table, and a text that is too long is cut to kTextUnits. The
// sense values are zeroed first, so they stay 0 when no drive is given.
void LBurnResult::Set(int32_t newCode, const wchar_t* newText, LDiscDrive* drive) {
  code = newCode;
  CopyStringBoundedW(newText ? newText : GetBurnErrorText(newCode), text, kTextUnits);
  senseKey = asc = ascq = 0;
  if (drive) drive->GetLastSense(&senseKey, &asc, &ascq);
}

// Hands the same code back, so a caller can file an error and return it in one statement. result
// may be null.
int32_t FailBurn(LBurnResult* result, int32_t code, const wchar_t* text, LDiscDrive* drive) {
  if (result) result->Set(code, text, drive);
  return code;
}

int32_t CancelBurn(LBurnResult* result) { return FailBurn(result, L_BURN_CANCELLED, nullptr, nullptr); }

// Unlike Set, this leaves the text empty instead of taking it from the table. Details survive,
// which is how the verify pass keeps those of the write pass.
void LBurnResult::SetCode(int32_t newCode) {
  code = newCode;
  text[0] = 0;
  senseKey = asc = ascq = 0;
}

// New details go to the front, so the list runs from newest to oldest. The code of this result
// does not change, so a successful burn can still have details.
void LBurnResult::AddDetail(int32_t detailCode, LDiscDrive* drive, const wchar_t* detailText) {
  auto* detail = new LBurnResult();
  detail->Set(detailCode, detailText, drive);
  detail->next = details;
  details = detail;
}

// Replaces the code, text and sense values but appends copies of the other's details to those
// already here. Assigning the same source twice therefore doubles them unless Clear comes in
// between. A result assigned to itself is skipped, as the loop would keep walking into the copies
// it adds.
void LBurnResult::Assign(const LBurnResult& other) {
  if (&other == this) return;
  code = other.code;
  CopyStringBoundedW(other.text, text, kTextUnits);
  senseKey = other.senseKey;
  asc = other.asc;
  ascq = other.ascq;
  // Points at the link to fill rather than at an element, so an empty list needs no special case
  // and the copies keep their source's order.
  LBurnResult** tail = &details;
  while (*tail) tail = &(*tail)->next;
  for (const LBurnResult* d = other.details; d; d = d->next) {
    auto* copy = new LBurnResult();
    copy->code = d->code;
    CopyStringBoundedW(d->text, copy->text, kTextUnits);
    copy->senseKey = d->senseKey;
    copy->asc = d->asc;
    copy->ascq = d->ascq;
    *tail = copy;
    tail = &copy->next;
  }
}

void LBurnResult::Clear() {
  SetCode(0);
  ClearDetails();
}

// Takes each element off the list before deleting it. details ends up null, so a second call does
// nothing.
void LBurnResult::ClearDetails() {
  while (details) {
    LBurnResult* d = details;
    details = d->next;
    d->next = nullptr;
    delete d;
  }
}
