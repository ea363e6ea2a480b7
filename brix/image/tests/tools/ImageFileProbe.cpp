// Writes and reads image files through the image file front end for the
// checks with outside programs (check_image_files.py):
//   image_file_probe write <path> opaque|alpha|rgba [<jpeg quality>]
//                                                the test picture, by the path's extension
//   image_file_probe read <path> <out>           "<width> <height> <depth>\n" and RGBA bytes
// The test picture: 37 x 23, six colours in diagonal bands of 4 x 3 pixels;
// with "alpha" the alpha rises from 0 at the left to 255 at the right;
// "rgba" saves that picture from an RGBA32 image whose pixels are twice as
// wide as tall (3000 x 6000 pixels per metre), so that saves which convert
// it show whether alpha and resolution survive.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cwchar>

#include "image/LImage.h"
#include "image/LImageConvert.h"
#include "image/LImageFile.h"

#include "gen/LCancelCheck.h"

namespace {

constexpr int kWidth = 37, kHeight = 23;
const uint32_t kColours[6] = {0xFF1020E0, 0xFFE02010, 0xFF20C040, 0xFFF0F0F0, 0xFF101010, 0xFF8060A0};

int Write(const wchar_t* path, bool alpha, bool rgba, int32_t jpegQuality) {
  LImage image;
  if (!image.Allocate(L_PIXEL_FORMAT_BGRA32, kWidth, kHeight)) return 3;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      uint32_t p = kColours[(x / 4 + y / 3) % 6];
      if (alpha) p = (p & 0xFFFFFF) | uint32_t(x * 255 / (kWidth - 1)) << 24;
      reinterpret_cast<uint32_t*>(image.GetBits() + y * image.stride0)[x] = p;
    }
  LImage wide;
  if (rgba) {
    LImageInfo info;
    info.Init(L_PIXEL_FORMAT_RGBA32, kWidth, kHeight);
    if (!wide.Create(info) || !ConvertImage(image, wide)) return 3;
    wide.resolutionX = 3000;
    wide.resolutionY = 6000;
    wide.SetPixelAspect(2, 1);
  }
  LImageEncoderSettings settings;
  settings.JPEGQuality = jpegQuality;
  LImageSaveRequest request;
  InitImageSaveRequest(&request, rgba ? &wide : &image, path, &settings, nullptr);
  LNeverCancel never;
  return SaveImageFileWithProgress(request, never) == L_DONE ? 0 : 1;
}

int Read(const wchar_t* path, const wchar_t* out) {
  LImage image, bgra;
  const uint32_t depth = LImage::LoadFile(path, &image, 0);
  if (!depth) return 1;
  bgra.Init(L_PIXEL_FORMAT_BGRA32, image.width, image.height);
  if (!ConvertImage(image, bgra)) return 3;
  FILE* f = _wfopen(out, L"wb");
  if (!f) return 3;
  fprintf(f, "%d %d %u\n", image.width, image.height, depth);
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x) {
      const uint8_t* p = bgra.GetBits() + y * bgra.stride0 + x * 4;
      const uint8_t rgba[4] = {p[2], p[1], p[0], p[3]};
      fwrite(rgba, 1, 4, f);
    }
  fclose(f);
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if ((argc == 4 || argc == 5) && wcscmp(argv[1], L"write") == 0)
    return Write(argv[2], wcscmp(argv[3], L"opaque") != 0, wcscmp(argv[3], L"rgba") == 0,
                 argc == 5 ? _wtoi(argv[4]) : LImageEncoderSettings().JPEGQuality);
  if (argc == 4 && wcscmp(argv[1], L"read") == 0) return Read(argv[2], argv[3]);
  fprintf(stderr, "usage: image_file_probe write <path> opaque|alpha|rgba [<jpeg quality>] | read <path> <out>\n");
  return 2;
}
