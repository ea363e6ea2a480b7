// Scales a raw frame with the image scaling back ends, for checks against
// outside tools. Frames on disk are tightly packed: rows without padding,
// the planes of planar formats one after the other. METHOD: 0 nearest,
// 1 bilinear, 2 bicubic.
//
//   image_scale IN WIDTH HEIGHT FORMAT NEW_WIDTH NEW_HEIGHT METHOD OUT [...]
#include "image/LImage.h"
#include "image/LImageScale.h"

#include "RawFrame.h"

#include <cstdio>
#include <cstdlib>
#include <cwchar>

namespace {

// One scaling job; 0 done, 1 failed.
int Scale(wchar_t** job) {
  const int width = _wtoi(job[1]), height = _wtoi(job[2]), format = _wtoi(job[3]);
  const int newWidth = _wtoi(job[4]), newHeight = _wtoi(job[5]), method = _wtoi(job[6]);
  LImage source;
  if (!source.Allocate(format, width, height)) {
    fwprintf(stderr, L"cannot make a %dx%d image of format %d\n", width, height, format);
    return 1;
  }
  if (!raw_frame::Read(source, job[0])) return 1;
  LImageInfo header;
  header.Init(format, newWidth, newHeight);
  LImage destination;
  destination.SetInfo(header);
  bool (*const scalers[])(LImage&, LImage&) = {ScaleImageNearest, ScaleImageBilinear, ScaleImageBicubic};
  if (method < 0 || method > 2 || !scalers[method](destination, source)) {
    fwprintf(stderr, L"scaling format %d with method %d failed\n", format, method);
    return 1;
  }
  return raw_frame::Write(destination, job[7]) ? 0 : 1;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 9 || (argc - 1) % 8 != 0) {
    fwprintf(stderr, L"usage: image_scale IN WIDTH HEIGHT FORMAT NEW_WIDTH NEW_HEIGHT METHOD OUT ...\n");
    return 2;
  }
  for (int job = 1; job < argc; job += 8)
    if (Scale(argv + job) != 0) return 1;
  return 0;
}
