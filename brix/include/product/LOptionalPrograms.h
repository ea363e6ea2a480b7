// Optional programs of the maker offered alongside this one: the offer
// table, which rows can be offered, the state of an offer while the user
// ticks rows, and the installation of the chosen rows with its one retry
// question and its one manual-download page.
#pragma once

#include <cstddef>
#include <cstdint>

class LCancelCheck;

struct LOptionalProgram {
  const wchar_t* title;
  const wchar_t* installer;
  const wchar_t* product;      // registry name (IsMakerProductInstalled)
  const wchar_t* valueName;    // settings value of the row
  const wchar_t* sitePath;     // "+page": the product site, current maker only
  const wchar_t* description;
  bool needsAdministrator;
};

constexpr int L_OPTIONAL_PROGRAM_COUNT = 6;
constexpr int L_OPTIONAL_OFFER_MAX = 4;
extern const LOptionalProgram L_OPTIONAL_PROGRAMS[L_OPTIONAL_PROGRAM_COUNT];

// A row is offerable when its product is not installed (current maker only
// for a site path with "+") and, for a row that needs an administrator, the
// user is one. The rows to offer in table order, at most four, into rows;
// their number.
int FindOfferablePrograms(bool (*installed)(const LOptionalProgram&), bool administrator,
                          int rows[L_OPTIONAL_OFFER_MAX]);
// The same on this computer, counted.
int CountOfferablePrograms();

// The offer page's size in dialog units.
void OfferPageSize(bool vistaOrLater, int offerable, int* width, int* height);

// The chosen rows as a mask (bit i for row i), written "%x" after
// "-installrelated"; text that is not hexadecimal gives 0, and bits of no
// row are dropped.
uint32_t ParseRelatedMask(const wchar_t* text);
// The parameters of that run: "-installrelated %x" with the mask's bits of
// a row; false ("" out) when none is left.
bool FormatRelatedParameters(uint32_t mask, wchar_t* text, size_t units);
// From setup: starts the installed program with those parameters, which
// installs the rows in the background. False when there is nothing to
// install or the program did not start.
bool StartRelatedInstall(const wchar_t* program, uint32_t mask);

// The rows of one offer and their boxes.
class LOptionalOffer {
 public:
  // rows: indices into the table, count of them (at most four).
  LOptionalOffer(const int* rows, int count);
  int Count() const { return count_; }
  int Row(int k) const { return rows_[k]; }
  bool Ticked(int k) const { return ticked_[k]; }
  void Toggle(int k);
  void SetAll(bool ticked);
  bool AllTicked() const;
  bool AnyTicked() const;
  // The ticked rows' bits.
  uint32_t ChosenMask() const;
  // "Select all" is shown for more than one row.
  bool ShowsSelectAll() const { return count_ > 1; }
  // The setup wizard's Cancel button: "Skip" for one row, "Skip All" else.
  const wchar_t* SkipText() const { return count_ == 1 ? L"Skip" : L"Skip All"; }

 private:
  int rows_[L_OPTIONAL_OFFER_MAX] = {};
  bool ticked_[L_OPTIONAL_OFFER_MAX] = {};
  int count_ = 0;
};

// "RelatedRuns" after the user's answer: -1 when the offer was answered
// (taken, or "No Thanks"), 0 when it was skipped or put off.
enum LOfferAnswer { L_OFFER_TAKEN, L_OFFER_NO_THANKS, L_OFFER_SKIPPED, L_OFFER_ASK_LATER };
void RecordOfferAnswer(LOfferAnswer answer);

// What the installation of the chosen rows asks of its caller.
struct LOptionalInstallSteps {
  void* context = nullptr;
  // DownloadAndRunInstaller of the row: 0, 1 cancelled, 2 failed.
  int (*install)(void* context, LCancelCheck& cancel, const LOptionalProgram& row) = nullptr;
  // The first failure's question: true for "Try Again", false for "Skip".
  bool (*askTryAgain)(void* context, const LOptionalProgram& row) = nullptr;
  // A row failed for good: tell the user and open its page (once a run).
  void (*openManualPage)(void* context, const LOptionalProgram& row) = nullptr;
};
// Installs the mask's rows in table order. The first failure asks once; the
// answer holds for every later failure, and "Try Again" retries each failing
// row once. The first row that fails for good opens its page. 1 when
// cancelled (the rest are not tried), else 0 with the number installed.
int InstallOptionalPrograms(LCancelCheck& cancel, uint32_t mask, const LOptionalInstallSteps& steps, int* installed);

// The program's own steps: DownloadAndRunInstaller with marker "rp", the
// row's page on the maker's site.
int InstallOptionalProgram(LCancelCheck& cancel, const LOptionalProgram& row);
bool OpenOptionalProgramPage(const LOptionalProgram& row);
