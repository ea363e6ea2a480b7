// Converts a raw frame between two pixel formats with ConvertImage, for
// checks against outside tools. Frames on disk are tightly packed: rows
// without padding, the planes of planar formats one after the other.
//
//   image_convert IN WIDTH HEIGHT FROM TO OUT [IN WIDTH HEIGHT FROM TO OUT ...]
#include "image/LImage.h"
#include "image/LImageConvert.h"

#include <cstdio>
#include <cstdlib>
#include <cwchar>

namespace {

struct Plane {
  uint8_t* bits;
  int stride, rowBytes, rows;
};

// The planes of an image with their packed row sizes; the plane count.
int PlanesOf(LImage& image, Plane planes[3]) {
  const int width = image.width, height = image.height;
  if (IsPlanarYuvFormat(image.format)) {
    const int cw = (width + 1) / 2, ch = (height + 1) / 2;
    planes[0] = {image.GetBits(), image.stride0, width, height};
    planes[1] = {image.GetPlane1(), image.stride1, cw, ch};
    planes[2] = {image.GetPlane2(), image.stride2, cw, ch};
    return 3;
  }
  const int rowBytes = image.format == L_PIXEL_FORMAT_YUY2
                           ? (width + 1) / 2 * 4
                           : width * GetPixelFormatBits(image.format) / 8;
  planes[0] = {image.GetBits(), image.stride0, rowBytes, height};
  return 1;
}

bool Transfer(LImage& image, FILE* file, bool reading) {
  Plane planes[3];
  const int count = PlanesOf(image, planes);
  for (int p = 0; p < count; ++p) {
    if (!planes[p].bits) return false;
    for (int row = 0; row < planes[p].rows; ++row) {
      uint8_t* line = planes[p].bits + intptr_t(row) * planes[p].stride;
      const size_t n = size_t(planes[p].rowBytes);
      if ((reading ? fread(line, 1, n, file) : fwrite(line, 1, n, file)) != n) return false;
    }
  }
  return true;
}

// One conversion job; 0 done, 1 failed.
int Convert(wchar_t** job) {
  const int width = _wtoi(job[1]), height = _wtoi(job[2]);
  const int from = _wtoi(job[3]), to = _wtoi(job[4]);
  LImage source;
  if (!source.Allocate(from, width, height)) {
    fwprintf(stderr, L"cannot make a %dx%d image of format %d\n", width, height, from);
    return 1;
  }
  FILE* in = _wfopen(job[0], L"rb");
  const bool read = in && Transfer(source, in, true);
  if (in) fclose(in);
  if (!read) {
    fwprintf(stderr, L"cannot read %ls\n", job[0]);
    return 1;
  }
  LImageInfo header;
  header.Init(to, width, height);
  LImage destination;
  destination.SetInfo(header);
  if (!ConvertImage(source, destination)) {
    fwprintf(stderr, L"conversion from %d to %d failed\n", from, to);
    return 1;
  }
  FILE* out = _wfopen(job[5], L"wb");
  bool written = out && Transfer(destination, out, false);
  if (out && fclose(out) != 0) written = false;
  if (!written) {
    fwprintf(stderr, L"cannot write %ls\n", job[5]);
    return 1;
  }
  return 0;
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
