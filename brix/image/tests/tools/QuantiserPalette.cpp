// Builds a palette for a raw BGRA32 frame (rows without padding) with the
// median cut or the octree and writes its entries as BGRA words, for checks
// against outside tools.
//
//   quantiser_palette IN WIDTH HEIGHT LIMIT median|octree OUT
#include "image/LImage.h"
#include "image/LMedianCut.h"
#include "image/LOctreeQuantiser.h"

#include "gen/LCancelCheck.h"

#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <vector>

namespace {

// Returns false with the status on stderr unless the median cut finishes; the words are filled
// only on success, as in Octree, so both can be called the same way.
bool MedianCut(LImage& image, int limit, std::vector<uint32_t>* words) {
  LNeverCancel never;
  LMedianCutColours colours;
  const int status = GenerateMedianCutColours(image, limit, true, never, &colours);
  if (status != L_MEDIAN_CUT_DONE) {
    fprintf(stderr, "median cut status %d\n", status);
    return false;
  }
  words->assign(colours.entries, colours.entries + colours.count);
  return true;
}

bool Octree(LImage& image, int limit, std::vector<uint32_t>* words) {
  LNeverCancel never;
  LPalette palette;
  LPaletteRequest request;
  // The request only points at the image and the local palette, so both must stay alive until
  // GeneratePalette returns.
  request.source = &image;
  request.limit = uint32_t(limit);
  request.opaque = 1;
  request.palette = &palette;
  const LResult status = GeneratePalette(never, request);
  if (status != L_DONE) {
    fprintf(stderr, "octree status %d\n", int(status));
    return false;
  }
  for (uint32_t i = 0; i < palette.count; ++i) {
    const LPaletteEntry& e = palette.entries[i];
    // Alpha is forced to 255 whatever the entry holds: red 0x12, green 0x34, blue 0x56 give
    // 0xFF123456, which lies in little-endian memory as 56 34 12 FF, the BGRA order.
    words->push_back(0xFF000000u | uint32_t(e.red) << 16 | uint32_t(e.green) << 8 | e.blue);
  }
  return true;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 7) {
    fprintf(stderr, "usage: quantiser_palette IN WIDTH HEIGHT LIMIT median|octree OUT\n");
    return 2;
  }
  const int width = int(wcstol(argv[2], nullptr, 10)), height = int(wcstol(argv[3], nullptr, 10));
  const int limit = int(wcstol(argv[4], nullptr, 10));
  const bool octree = wcscmp(argv[5], L"octree") == 0;
  if (!octree && wcscmp(argv[5], L"median") != 0) return 2;
  LImage image;
  // wcstol gives 0 for text that is no number, so such a size ends here too.
  if (width <= 0 || height <= 0 || !image.Allocate(L_PIXEL_FORMAT_BGRA32, width, height)) return 2;
  FILE* in = _wfopen(argv[1], L"rb");
  if (!in) return 2;
  uint8_t* bits = image.GetBits();
  bool read = true;
  // Goes row by row because the file is packed while image rows lie stride0 bytes apart; the first
  // short row ends the loop.
  for (int y = 0; y < height && read; ++y)
    read = fread(bits + y * image.stride0, 4, size_t(width), in) == size_t(width);
  fclose(in);
  if (!read) return 2;
  std::vector<uint32_t> words;
  // Runs before OUT is opened, so a failed quantiser leaves an existing file untouched.
  if (!(octree ? Octree(image, limit, &words) : MedianCut(image, limit, &words))) return 1;
  FILE* out = _wfopen(argv[6], L"wb");
  if (!out) return 2;
  const bool written = fwrite(words.data(), 4, words.size(), out) == words.size();
  // fclose comes first so that the file is closed even after a short write, and a failed final
  // flush also gives 1.
  return fclose(out) == 0 && written ? 0 : 1;
}
