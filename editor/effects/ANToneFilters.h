// The frame filters of Auto Levels and Color Curves: tone mappings that look
// at the whole frame (Auto Levels) or at tables made from curves (Color
// Curves). Both convert their frames to BGRA32; alpha is never touched.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "effects/ANEffectFilter.h"
#include "effects/ANEffectSettings.h"
#include "effects/ANToneSettings.h"

// Stretches each of R, G and B between the values below and above which
// 1/99 of the pixels lie. L_FAILED for an image that is not BGRA32,
// L_CANCELLED when the check stopped it between channels.
LResult ApplyAutoLevels(LImage& image, LCancelCheck& cancel);

// Maps rows first .. first + count - 1: R, G and B through the red, green
// and blue tables (each skipped when its curve is the default one), then
// all three through the all-channels table unless that curve is the
// default. stop is asked at most every 50 ms and at the end (L_CANCELLED).
LResult ApplyCurvesToRows(const ANColorCurve (&curves)[4], LImage& image, int first, int count, LCancelCheck& stop);

class ANAutoLevelsFilter : public ANEffectFilter {
 public:
  ANAutoLevelsFilter(const LFrameSourceRef& upstream, const ANEffectBoolParam& enabled);
  bool GetFrame(LCancelCheck* cancel, LVideoFrame* frame, uint32_t waitMs) override;

 private:
  ANEffectBoolParam enabled_;
};

class ANCurveWorker;

// Color Curves. The node owns one worker thread per processor (or the
// count it is given), made with the node, started on the first frame and
// reused for every later frame; each frame is split into as many bands of
// rows. A cancelled frame stops the workers (the next frame starts them
// again); the destructor stops and joins them.
class ANColorCurvesFilter : public ANEffectFilter {
 public:
  // workers 0: one per processor.
  ANColorCurvesFilter(const LFrameSourceRef& upstream, const ANColorCurvesSettings& settings, int workers = 0);
  ~ANColorCurvesFilter() override;
  bool GetFrame(LCancelCheck* cancel, LVideoFrame* frame, uint32_t waitMs) override;

  // Runs the curves over the image on the workers. L_FAILED for an invalid
  // image (unchanged), L_CANCELLED when the check stopped the wait.
  LResult ApplyCurvesThreaded(LImage& image, LCancelCheck& check);
  int WorkerCount() const { return int(workers_.size()); }

 private:
  ANColorCurve curves_[4];
  std::vector<std::unique_ptr<ANCurveWorker>> workers_;
};

// How many curve worker threads the process has started so far.
int64_t CurveWorkerThreadStarts();

// Installs the makers of Auto Levels and Color Curves.
void InstallToneFilterMakers();
