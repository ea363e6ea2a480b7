/*
 * Chooses which companion programs to offer, remembers what the user ticked and installs the
 * chosen ones. The row index in the table is the common currency: FindOfferablePrograms yields
 * indexes, LOptionalOffer holds them with their ticks, and ChosenMask turns them into a mask with
 * bit i for row i. StartRelatedInstall hands that mask to another process as a hexadecimal
 * argument, ParseRelatedMask reads such text back, and InstallOptionalPrograms walks the bits in
 * table order.
 */
#include "product/LOptionalPrograms.h"

#include "gen/LCancelCheck.h"
#include "gen/LSettings.h"
#include "gen/LSystemInfo.h"
#include "product/LComponents.h"
#include "product/LHelpLinks.h"
#include "product/LMakerPrograms.h"

#include <windows.h>
#include <shellapi.h>

#include <cwchar>

// Row positions are part of the command line format, since bit i of the mask means row i;
// reordering rows changes what an already formatted argument selects. A leading + in the fifth
// column is passed as a flag to the installed check and to the installer.
const LOptionalProgram L_OPTIONAL_PROGRAMS[L_OPTIONAL_PROGRAM_COUNT] = {
    {L"Montello Video Editor", L"montellosetup", L"Montello", L"OfferMontello", L"+video",
     L"Edit the videos you export, with transitions, effects, titles and sound.", false},
    {L"Sonnari Audio Editor", L"sonnarisetup", L"Sonnari", L"OfferSonnari", L"sound",
     L"Record, edit and add effects to the sound of your animations.", false},
    {L"Lumetto Photo Editor", L"lumettosetup", L"Lumetto", L"OfferLumetto", L"+photo",
     L"Retouch, crop and enhance the pictures you animate.", false},
    {L"Ebbany Screen Recorder", L"ebbanysetup", L"Ebbany", L"OfferEbbany", L"ebbany",
     L"Record your screen to make tutorials of your animations.", true},
    {L"Dorrel Video Converter", L"dorrelsetup", L"Dorrel", L"OfferDorrel", L"dorrel",
     L"Convert your animations to the video formats of every device.", false},
    {L"Farrow Slideshow Maker", L"farrowsetup", L"Farrow", L"OfferFarrow", L"+farrow",
     L"Turn pictures and animations into slideshows with music.", false},
};

namespace {

bool InstalledOnThisComputer(const LOptionalProgram& row) {
  return IsMakerProductInstalled(row.product, row.sitePath[0] == L'+');
}

}  // namespace

// Rows come out in table order and the search stops at L_OPTIONAL_OFFER_MAX, so earlier rows win
// when too many qualify. The installed check is a parameter, which lets a caller replace the
// lookup on this computer.
int FindOfferablePrograms(bool (*installed)(const LOptionalProgram&), bool administrator,
                          int rows[L_OPTIONAL_OFFER_MAX]) {
  int count = 0;
  for (int i = 0; i < L_OPTIONAL_PROGRAM_COUNT && count < L_OPTIONAL_OFFER_MAX; ++i) {
    const LOptionalProgram& row = L_OPTIONAL_PROGRAMS[i];
    if (installed(row) || (row.needsAdministrator && !administrator)) continue;
    rows[count++] = i;
  }
  return count;
}

int CountOfferablePrograms() {
  int rows[L_OPTIONAL_OFFER_MAX];
  return FindOfferablePrograms(InstalledOnThisComputer, IsUserAdmin(), rows);
}

// Three offers on Vista or later give 325 by 167, four give 325 by 202.
void OfferPageSize(bool vistaOrLater, int offerable, int* width, int* height) {
  *width = vistaOrLater ? 325 : 347;
  *height = offerable < 4 ? 167 : 202;
}

// Strict parsing: a null, empty or overlong text, or one bad character, selects nothing. For
// example, 2a gives 2 * 16 + 10 = 42, which is rows 1, 3 and 5, while 0x2a gives 0 because of the
// x.
uint32_t ParseRelatedMask(const wchar_t* text) {
  // Eight hexadecimal digits fill exactly 32 bits, so the multiplication below can't lose high
  // digits.
  if (!text || !text[0] || wcslen(text) > 8) return 0;
  uint32_t mask = 0;
  for (const wchar_t* p = text; *p; ++p) {
    int digit = -1;
    if (*p >= L'0' && *p <= L'9') digit = *p - L'0';
    if (*p >= L'a' && *p <= L'f') digit = *p - L'a' + 10;
    if (*p >= L'A' && *p <= L'F') digit = *p - L'A' + 10;
    if (digit < 0) return 0;
    mask = mask * 16 + uint32_t(digit);
  }
  // Bits without a table row are dropped, so the result is usable as row indexes.
  return mask & ((1u << L_OPTIONAL_PROGRAM_COUNT) - 1);
}

bool FormatRelatedParameters(uint32_t mask, wchar_t* text, size_t units) {
  if (!text || units == 0) return false;
  text[0] = 0;
  // Masking comes before the empty test, so a mask made up only of unknown bits also fails and
  // leaves the text empty.
  mask &= (1u << L_OPTIONAL_PROGRAM_COUNT) - 1;
  if (!mask) return false;
  const int n = _snwprintf(text, units, L"-installrelated %x", unsigned(mask));
  if (n < 0 || size_t(n) >= units) {
    text[0] = 0;
    return false;
  }
  return true;
}

// Returns as soon as the program has been started and doesn't wait for the installations. An empty
// mask starts nothing.
bool StartRelatedInstall(const wchar_t* program, uint32_t mask) {
  wchar_t parameters[64];
  if (!program || !program[0] || !FormatRelatedParameters(mask, parameters, 64)) return false;
  SHELLEXECUTEINFOW info = {};
  info.cbSize = sizeof info;
  info.lpVerb = L"open";
  info.lpFile = program;
  info.lpParameters = parameters;
  info.nShow = SW_SHOWNORMAL;
  // By the ShellExecute convention, hInstApp values up to 32 are error codes.
  return ShellExecuteExW(&info) && reinterpret_cast<INT_PTR>(info.hInstApp) > 32;
}

// Invalid rows are skipped and the rest close up, so offer position and table row differ: rows 0,
// -1, 3 become positions 0 and 1, and ticking position 1 gives mask 1 << 3 = 8. The range check
// also keeps the shift in ChosenMask valid.
LOptionalOffer::LOptionalOffer(const int* rows, int count) {
  for (int k = 0; k < count && count_ < L_OPTIONAL_OFFER_MAX; ++k)
    if (rows[k] >= 0 && rows[k] < L_OPTIONAL_PROGRAM_COUNT) rows_[count_++] = rows[k];
}

void LOptionalOffer::Toggle(int k) {
  if (k >= 0 && k < count_) ticked_[k] = !ticked_[k];
}

void LOptionalOffer::SetAll(bool ticked) {
  for (int k = 0; k < count_; ++k) ticked_[k] = ticked;
}

bool LOptionalOffer::AllTicked() const {
  for (int k = 0; k < count_; ++k)
    if (!ticked_[k]) return false;
  // An empty offer doesn't count as fully ticked.
  return count_ > 0;
}

bool LOptionalOffer::AnyTicked() const {
  for (int k = 0; k < count_; ++k)
    if (ticked_[k]) return true;
  return false;
}

uint32_t LOptionalOffer::ChosenMask() const {
  uint32_t mask = 0;
  for (int k = 0; k < count_; ++k)
    if (ticked_[k]) mask |= 1u << rows_[k];
  return mask;
}

// Taking the offer and declining it for good are stored alike as -1; other answers store 0.
void RecordOfferAnswer(LOfferAnswer answer) {
  WriteRelatedRuns(answer == L_OFFER_TAKEN || answer == L_OFFER_NO_THANKS ? -1 : 0);
}

// An install step returns 0 for success, 1 to end the whole run and 2 for a failure that may be
// retried. The return value is 1 for an ended run and 0 otherwise, even if programs failed;
// *installed tells how many succeeded.
int InstallOptionalPrograms(LCancelCheck& cancel, uint32_t mask, const LOptionalInstallSteps& steps, int* installed) {
  *installed = 0;
  bool asked = false, tryAgain = false, pageOpened = false;
  for (int i = 0; i < L_OPTIONAL_PROGRAM_COUNT; ++i) {
    if (!(mask & (1u << i))) continue;
    const LOptionalProgram& row = L_OPTIONAL_PROGRAMS[i];
    int result = steps.install(steps.context, cancel, row);
    // The question is put once per run, and its answer also decides the retry of later rows. A row
    // gets at most one second try.
    if (result == 2 && !asked) {
      asked = true;
      tryAgain = steps.askTryAgain(steps.context, row);
    }
    if (result == 2 && tryAgain) result = steps.install(steps.context, cancel, row);
    // Checked before counting, so a program that finished just as the run was cancelled isn't
    // included in *installed.
    if (result == 1 || cancel.IsCancelled()) return 1;
    if (result == 0) {
      ++*installed;
    } else if (!pageOpened) {
      // Only the first failed row opens its manual page, so several failures don't open several
      // pages.
      pageOpened = true;
      steps.openManualPage(steps.context, row);
    }
  }
  return 0;
}

int InstallOptionalProgram(LCancelCheck& cancel, const LOptionalProgram& row) {
  return DownloadAndRunInstaller(cancel, nullptr, row.installer, row.product, row.sitePath[0] == L'+', L"rp");
}

bool OpenOptionalProgramPage(const LOptionalProgram& row) { return OpenMakerPage(row.sitePath); }
