// The one entry of the burning engine: a burn request (a file tree or a
// source image, a disc layout, and a drive from the recorder settings or an
// output image file) is checked against the drive and its disc, planned on
// a worker thread, checked for capacity, written with the sequence of the
// loaded media, verified when asked, and its outcome left in the request's
// result.
#pragma once

#include <cstdint>
#include <vector>

#include "gen/LFile.h"
#include "gen/LThread.h"
#include "media/LBurnResult.h"
#include "media/LBurnSettings.h"
#include "media/LDiscMmc.h"
#include "media/LDiscPlanner.h"

class LDiscDrive;

struct LBurnRequest {
  // tree: the files to burn (kept by pointer; owned when ownsTree is set);
  // outputPath: an image file to write instead of a disc, or null.
  LBurnRequest(LDiscVolume* tree, const wchar_t* outputPath, int layout);
  LBurnRequest(const LBurnRequest&) = delete;
  LBurnRequest& operator=(const LBurnRequest&) = delete;
  ~LBurnRequest();

  LBurnResult result;
  LBurnSettings settings;
  wchar_t bootImagePath[260] = {};
  LDiscVolume* tree = nullptr;
  int layout = 20;
  wchar_t outputPath[260] = {};
  const wchar_t* sourceImagePath = nullptr;
  bool ownsTree = false;
};

// Plans the image on its own thread (Run) and writes or verifies it on the
// caller's (Write).
class LBurnJob : public LThread {
 public:
  LBurnJob(LDiscVolume* tree, int layout, const wchar_t* sourceImagePath, const wchar_t* bootImagePath);
  ~LBurnJob();

  void Run() override;
  // Writes the planned image, or the source image, from sector 0 to the
  // drive or to the output file; with verify, reads the disc back and
  // compares. The outcome is also left in result.
  int32_t Write(LCancelCheck& cancel, LDiscDrive* drive, LFile* output, bool verify);

  LDiscImagePlan plan;
  LResult planResult = L_FAILED;
  int32_t media = L_MEDIA_IMAGE_FILE;
  uint32_t sessionStart = 0;
  LBurnResult result;
  LDiscInformation disc;
  double progress = 0;
  LDriveCapabilities caps;

 private:
  std::vector<uint8_t> piece_;
  int32_t WriteFileData(class LDiscWriteBuffer& buffer, LCancelCheck& cancel, LDiscFileNode* folder, bool verify);
};

// Checks that the configured drive exists, writes the layout's family and
// holds a suitable disc: 0, 1 or the burn error code (a message shown for
// an unsuitable disc).
int32_t CheckDriveAndMedia(const LBurnSettings& settings, LCancelCheck& cancel, LDiscDrive& drive,
                           LDiscInformation* disc, int* media, int* layout, LDriveCapabilities* caps,
                           LBurnResult* result);

// L_DONE, L_CANCELLED or L_FAILED; the request's result holds the code,
// text, sense and details. A message shown here leaves code 1 in the
// result (the caller adds nothing) with L_FAILED.
LResult BurnDisc(LCancelCheck& cancel, LBurnRequest& request);

// For the movie-disc flow: 0 when the configured drive holds an empty
// disc, else 29 (already burned), 46 or 1. freeSectors (when given) gets
// the disc's free sectors.
int32_t CheckDiscIsEmpty(LCancelCheck& cancel, LBurnResult* result, int64_t* freeSectors = nullptr);
