// Scales raw frames with the line-stepping frame scalers, for checks against
// outside tools: BGRA32 through ScaleBGRA32, the two I420 formats through
// ScaleI420, the other packed formats through LineStepScale. Frames on disk
// are tightly packed (see RawFrame.h).
//
//   frame_scale IN WIDTH HEIGHT FORMAT NEW_WIDTH NEW_HEIGHT OUT [...]
#include "image/LFrameScale.h"
#include "image/LImage.h"
#include "image/LLineStepScale.h"

#include "RawFrame.h"

#include <cstdio>
#include <cstdlib>
#include <cwchar>

namespace {

// One scaling job; 0 done, 1 failed.
int Scale(wchar_t** job) {
  const int width = _wtoi(job[1]), height = _wtoi(job[2]), format = _wtoi(job[3]);
  const int newWidth = _wtoi(job[4]), newHeight = _wtoi(job[5]);
  LImage source, destination;
  if (!source.Allocate(format, width, height) || !destination.Allocate(format, newWidth, newHeight)) {
    fwprintf(stderr, L"cannot make images of format %d\n", format);
    return 1;
  }
  if (!raw_frame::Read(source, job[0])) return 1;
  if (format == L_PIXEL_FORMAT_BGRA32) {
    ScaleBGRA32(LineStepWeightTable, destination, source);
  } else if (format == L_PIXEL_FORMAT_I420 || format == L_PIXEL_FORMAT_I420_FULL) {
    ScaleI420(LineStepWeightTable, destination, source);
  } else {
    LineStepScale(source, destination, LineStepWeightTable);
  }
  return raw_frame::Write(destination, job[6]) ? 0 : 1;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 8 || (argc - 1) % 7 != 0) {
    fwprintf(stderr, L"usage: frame_scale IN WIDTH HEIGHT FORMAT NEW_WIDTH NEW_HEIGHT OUT ...\n");
    return 2;
  }
  for (int job = 1; job < argc; job += 7)
    if (Scale(argv + job) != 0) return 1;
  return 0;
}
