// Writes and reads JPEG 2000, PGF and SVG files through the image file front
// end for the checks with outside programs (check_jpeg2000_openjpeg.py,
// check_pgf_libpgf.py):
//   image_codec_probe write <raw> <width> <height> <channels> <path> [mode quality]
//       the picture of the raw file (rows top-down, B, G, R and with 4
//       channels A), saved by the path's extension with the type's mode and
//       quality settings (default: the front end's defaults)
//   image_codec_probe read <path> <raw>
//       prints "<width> <height> <depth>" and writes the picture as B, G, R, A
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <vector>

#include "gen/LCancelCheck.h"
#include "image/LImage.h"
#include "image/LImageConvert.h"
#include "image/LImageFile.h"
#include "image/LPixelFormat.h"

namespace {

int Write(const wchar_t* raw, int width, int height, int channels, const wchar_t* path, int mode, int quality) {
  FILE* f = _wfopen(raw, L"rb");
  if (!f) return 3;
  std::vector<uint8_t> bytes(size_t(width) * height * channels);
  const size_t got = fread(bytes.data(), 1, bytes.size(), f);
  fclose(f);
  if (got != bytes.size()) return 3;
  LImage image;
  if (!image.Allocate(channels == 4 ? L_PIXEL_FORMAT_BGRA32 : L_PIXEL_FORMAT_BGR24, width, height)) return 3;
  for (int y = 0; y < height; ++y)
    memcpy(image.GetBits() + y * image.stride0, bytes.data() + size_t(y) * width * channels, size_t(width) * channels);
  LImageEncoderSettings settings;
  if (mode >= 0) {
    settings.JPEG2000Mode = settings.PGFMode = mode;
    settings.JPEG2000Quality = settings.PGFQuality = quality;
  }
  LImageSaveRequest request;
  InitImageSaveRequest(&request, &image, path, &settings, nullptr);
  LNeverCancel never;
  return SaveImageFileWithProgress(request, never) == L_DONE ? 0 : 1;
}

int Read(const wchar_t* path, const wchar_t* raw) {
  LImage image, bgra;
  const uint32_t depth = LImage::LoadFile(path, &image, 0);
  if (!depth) return 1;
  bgra.Init(L_PIXEL_FORMAT_BGRA32, image.width, image.height);
  if (!ConvertImage(image, bgra)) return 3;
  FILE* f = _wfopen(raw, L"wb");
  if (!f) return 3;
  for (int y = 0; y < image.height; ++y) fwrite(bgra.GetBits() + y * bgra.stride0, 4, size_t(image.width), f);
  fclose(f);
  printf("%d %d %u\n", image.width, image.height, depth);
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if ((argc == 7 || argc == 9) && wcscmp(argv[1], L"write") == 0)
    return Write(argv[2], _wtoi(argv[3]), _wtoi(argv[4]), _wtoi(argv[5]), argv[6], argc == 9 ? _wtoi(argv[7]) : -1,
                 argc == 9 ? _wtoi(argv[8]) : 0);
  if (argc == 4 && wcscmp(argv[1], L"read") == 0) return Read(argv[2], argv[3]);
  fprintf(stderr,
          "usage: image_codec_probe write <raw> <w> <h> <channels> <path> [mode quality] | read <path> <raw>\n");
  return 2;
}
