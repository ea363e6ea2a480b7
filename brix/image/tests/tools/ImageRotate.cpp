// Turns a raw BGRA32 picture by a fraction of a turn with RotateImage, for
// checks against outside tools. Pictures on disk are tightly packed rows.
//
//   image_rotate IN WIDTH HEIGHT TURNS OUT
// prints the turned picture's width and height.
#include "image/LImage.h"
#include "image/LImageRotate.h"

#include <objidl.h>
#include <gdiplus.h>

#include <cstdio>
#include <cstdlib>
#include <cwchar>

int wmain(int argc, wchar_t** argv) {
  if (argc != 6) {
    fwprintf(stderr, L"usage: image_rotate IN WIDTH HEIGHT TURNS OUT\n");
    return 2;
  }
  const int width = _wtoi(argv[2]), height = _wtoi(argv[3]);
  const double turns = wcstod(argv[4], nullptr);
  LImage source, turned;
  if (width <= 0 || height <= 0 || !source.Allocate(L_PIXEL_FORMAT_BGRA32, width, height)) return 2;
  FILE* in = _wfopen(argv[1], L"rb");
  if (!in) return 2;
  bool ok = true;
  for (int row = 0; row < height && ok; ++row)
    ok = fread(source.GetBits() + row * source.stride0, 4, size_t(width), in) == size_t(width);
  fclose(in);
  if (!ok) return 2;

  Gdiplus::GdiplusStartupInput input;
  ULONG_PTR token = 0;
  if (Gdiplus::GdiplusStartup(&token, &input, nullptr) != Gdiplus::Ok) return 2;
  const LResult result = RotateImageNoCancel(source, turned, turns);
  Gdiplus::GdiplusShutdown(token);
  if (result != L_DONE) return 1;

  FILE* out = _wfopen(argv[5], L"wb");
  if (!out) return 2;
  for (int row = 0; row < turned.height && ok; ++row)
    ok = fwrite(turned.GetBits() + row * turned.stride0, 4, size_t(turned.width), out) == size_t(turned.width);
  fclose(out);
  printf("%d %d\n", turned.width, turned.height);
  return ok ? 0 : 2;
}
