// Builds a median-cut palette for a raw BGRA32 frame (rows without padding)
// and writes its entries as BGRA words, for checks against outside tools.
//
//   median_cut_palette IN WIDTH HEIGHT LIMIT OUT
#include "image/LImage.h"
#include "image/LMedianCut.h"

#include "gen/LCancelCheck.h"

#include <cstdio>
#include <cstdlib>
#include <cwchar>

int wmain(int argc, wchar_t** argv) {
  if (argc != 6) {
    fprintf(stderr, "usage: median_cut_palette IN WIDTH HEIGHT LIMIT OUT\n");
    return 2;
  }
  const int width = int(wcstol(argv[2], nullptr, 10)), height = int(wcstol(argv[3], nullptr, 10));
  const int limit = int(wcstol(argv[4], nullptr, 10));
  LImage image;
  if (width <= 0 || height <= 0 || !image.Allocate(L_PIXEL_FORMAT_BGRA32, width, height)) return 2;
  FILE* in = _wfopen(argv[1], L"rb");
  if (!in) return 2;
  uint8_t* bits = image.GetBits();
  bool read = true;
  for (int y = 0; y < height && read; ++y) read = fread(bits + y * image.stride0, 4, size_t(width), in) == size_t(width);
  fclose(in);
  if (!read) return 2;
  LNeverCancel never;
  LMedianCutColours colours;
  const int status = GenerateMedianCutColours(image, limit, true, never, &colours);
  if (status != L_MEDIAN_CUT_DONE) {
    fprintf(stderr, "median cut status %d\n", status);
    return 1;
  }
  FILE* out = _wfopen(argv[5], L"wb");
  if (!out) return 2;
  const bool written = fwrite(colours.entries, 4, size_t(colours.count), out) == size_t(colours.count);
  return fclose(out) == 0 && written ? 0 : 1;
}
