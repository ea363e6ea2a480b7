// The two disc exports the exporter runs after the wizard: the movie disc
// (DVD-Video or Blu-ray, authored into a work folder, then burned or
// written as an image file) and the data disc (the composition encoded into
// one video file that is burned or written as an image file). Both run on
// the UI thread, each long step in a modal progress window, and answer 0
// done, 1 cancelled or 2 failed with the reason in the task's error text.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>

#include "ANDiscAuthoring.h"
#include "ANExportRun.h"
#include "gen/LResult.h"
#include "media/LBurnSettings.h"

// The questions the flows ask the user (message boxes unless replaced).
class ANDiscQuestions {
 public:
  virtual ~ANDiscQuestions() = default;
  // True for the first button.
  virtual bool Ask(HWND parent, const wchar_t* text, const wchar_t* title, const wchar_t* yes, const wchar_t* no);
};

// What the disc flows receive from the exporter.
struct ANDiscExportJob {
  ANExportTaskContext* task = nullptr;  // sources, settings, output settings, error text
  LDiscAuthoringHolder holder;          // made on first use
  wchar_t titleName[260] = {};
  wchar_t workFolder[260] = {};         // empty until a temporary folder is made
  bool noRewritableReuse = false;       // "EraseCDRW" off
  LChapterList chapters;
  ANDiscQuestions* questions = nullptr;  // message boxes when null
  // The drive scan (ScanDrives unless replaced).
  LResult (*scanDrives)(LCancelCheck& cancel, LDriveList* list) = nullptr;
};

// The drive scan in the progress window "Locating Burners".
LResult LocateBurners(HWND parent, LDriveList* list);

// The movie disc of export types 0 and 10.
LResult RunDiscBurn(ANDiscExportJob* job, HWND parent);
// The data disc of export types 1 and 11.
LResult RunDataDiscBurn(ANDiscExportJob* job, HWND parent);
// The flow of a disc export type (false: not a disc type).
bool IsMovieDiscType(int32_t type);

// The average video bit rate (kbps) that fits a movie of that length with
// its sound on a disc of the capacity, at most the maximum and at least 1.
int32_t ComputeDvdVideoBitrate(int64_t durationMs, int32_t audioKbps, int32_t maximumKbps, uint64_t capacityBytes);
// The capacity a DVD image is planned for.
constexpr uint64_t L_DVD_IMAGE_CAPACITY = 4692251771ull;

// The data-disc layout for a medium: CD 3, DVD 7, HD DVD 12, Blu-ray 16;
// -1 for anything else.
int32_t DataDiscLayoutForMedia(int32_t media);
// Whether a disc holding data may be used: a BD-RE always, another
// rewritable one when reuse is allowed.
bool CanUseDiscWithData(int32_t media, bool noRewritableReuse);

// The messages of the flows.
extern const wchar_t kDiscInitFailedText[];
extern const wchar_t kDiscNoDiscText[];
extern const wchar_t kDiscHasDataText[];
extern const wchar_t kDiscDataFileFailedText[];
