// Reads SVG files and draws each over opaque white into a BGRA32 picture of
// its given size, then writes the pixels (rows top-down, B, G, R, A) to its
// output file. check_svg_rsvg.py compares them with an independent renderer.
// Answers 0 when every file was read and drawn, 1 when a read failed, 2 for
// wrong arguments, 3 when drawing could not start.
#include <windows.h>
#include <objidl.h>
#include <gdiplus.h>

#include <cstdio>
#include <cstdlib>

#include "gen/LCancelCheck.h"
#include "image/LImage.h"
#include "image/svg/LSvgDocument.h"
#include "image/svg/LSvgLoad.h"
#include "ui/draw/LDrawContext.h"
#include "ui/draw/LOffscreenSurface.h"
#include "ui/svg/LSvgRenderContext.h"

namespace {

// 0 drawn, 1 the file could not be read, 3 drawing could not start.
int Rasterise(const wchar_t* input, const wchar_t* output, int width, int height) {
  LImage image;
  if (!image.Allocate(L_PIXEL_FORMAT_BGRA32, width, height)) return 3;
  int result = 0;
  {
    LSvgDocument document;
    LNeverCancel never;
    if (LoadSvgDocumentFile(&document, input, never) != L_DONE) {
      fprintf(stderr, "the SVG file could not be read\n");
      result = 1;
    }
    LOffscreenSurface surface(&image);
    if (!surface.IsValid()) return 3;
    LDrawContext& c = surface.Context();
    c.ClearAlpha(LColourAlpha{RGB(255, 255, 255), 255});
    if (result == 0) DrawSvgDocument(&document, c, 0, 0, float(width), float(height));
    surface.Flush();
  }
  FILE* out = _wfopen(output, L"wb");
  if (!out) return 3;
  for (int y = 0; y < height; ++y) fwrite(image.GetBits() + y * image.stride0, 4, size_t(width), out);
  fclose(out);
  return result;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 5 || (argc - 1) % 4 != 0) {
    fprintf(stderr, "usage: svg_raster INPUT.svg OUTPUT.bgra WIDTH HEIGHT [INPUT OUTPUT WIDTH HEIGHT ...]\n");
    return 2;
  }
  for (int i = 1; i < argc; i += 4) {
    const int width = _wtoi(argv[i + 2]), height = _wtoi(argv[i + 3]);
    if (width <= 0 || height <= 0 || width > 8192 || height > 8192) return 2;
  }
  Gdiplus::GdiplusStartupInput input;
  ULONG_PTR token = 0;
  if (Gdiplus::GdiplusStartup(&token, &input, nullptr) != Gdiplus::Ok) return 3;
  InstallSvgDrawServices();
  int result = 0;
  for (int i = 1; i < argc && result != 3; i += 4) {
    const int r = Rasterise(argv[i], argv[i + 1], _wtoi(argv[i + 2]), _wtoi(argv[i + 3]));
    if (r > result) result = r;
  }
  Gdiplus::GdiplusShutdown(token);
  return result;
}
