// Converts a raw frame between two pixel formats with ConvertImage, for
// checks against outside tools. Frames on disk are tightly packed: rows
// without padding, the planes of planar formats one after the other.
//
//   image_convert IN WIDTH HEIGHT FROM TO OUT [IN WIDTH HEIGHT FROM TO OUT ...]
#include "image/LImage.h"
#include "image/LImageConvert.h"

#include "RawFrame.h"

#include <cstdio>
#include <cstdlib>
#include <cwchar>

namespace {

// One conversion job; 0 done, 1 failed.
int Convert(wchar_t** job) {
  const int width = _wtoi(job[1]), height = _wtoi(job[2]);
  const int from = _wtoi(job[3]), to = _wtoi(job[4]);
  LImage source;
  if (!source.Allocate(from, width, height)) {
    fwprintf(stderr, L"cannot make a %dx%d image of format %d\n", width, height, from);
    return 1;
  }
  if (!raw_frame::Read(source, job[0])) return 1;
  LImageInfo header;
  header.Init(to, width, height);
  LImage destination;
  destination.SetInfo(header);
  if (!ConvertImage(source, destination)) {
    fwprintf(stderr, L"conversion from %d to %d failed\n", from, to);
    return 1;
  }
  return raw_frame::Write(destination, job[5]) ? 0 : 1;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 7 || (argc - 1) % 6 != 0) {
    fwprintf(stderr, L"usage: image_convert IN WIDTH HEIGHT FROM TO OUT ...\n");
    return 2;
  }
  for (int job = 1; job < argc; job += 6)
    if (Convert(argv + job) != 0) return 1;
  return 0;
}
