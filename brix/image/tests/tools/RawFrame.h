// Raw frames on disk for the image tools: tightly packed rows without
// padding, the planes of planar formats one after the other.
#pragma once

#include "image/LImage.h"
#include "image/LPixelFormat.h"

#include <cstdint>
#include <cstdio>
#include <cwchar>

namespace raw_frame {

struct Plane {
  uint8_t* bits;
  int stride, rowBytes, rows;
};

// The planes of an image with their packed row sizes; the plane count.
inline int PlanesOf(LImage& image, Plane planes[3]) {
  const int width = image.width, height = image.height;
  if (IsPlanarYuvFormat(image.format)) {
    const int cw = (width + 1) / 2, ch = (height + 1) / 2;
    planes[0] = {image.GetBits(), image.stride0, width, height};
    planes[1] = {image.GetPlane1(), image.stride1, cw, ch};
    planes[2] = {image.GetPlane2(), image.stride2, cw, ch};
    return 3;
  }
  const int rowBytes = image.format == L_PIXEL_FORMAT_YUY2 ? (width + 1) / 2 * 4
                                                           : width * GetPixelFormatBits(image.format) / 8;
  planes[0] = {image.GetBits(), image.stride0, rowBytes, height};
  return 1;
}

// Reads the frame from the file into the image, or writes it out; false
// when a plane is missing or the file runs short.
inline bool Transfer(LImage& image, FILE* file, bool reading) {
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

// Reads the whole frame from the file at path into the image; false, with a
// message on stderr, when the file cannot be opened or runs short.
inline bool Read(LImage& image, const wchar_t* path) {
  FILE* file = _wfopen(path, L"rb");
  const bool read = file && Transfer(image, file, true);
  if (file) fclose(file);
  if (!read) fwprintf(stderr, L"cannot read %ls\n", path);
  return read;
}

// Writes the frame to the file at path; false, with a message on stderr,
// when the file cannot be made or written in full.
inline bool Write(LImage& image, const wchar_t* path) {
  FILE* file = _wfopen(path, L"wb");
  bool written = file && Transfer(image, file, false);
  if (file && fclose(file) != 0) written = false;
  if (!written) fwprintf(stderr, L"cannot write %ls\n", path);
  return written;
}

}  // namespace raw_frame
