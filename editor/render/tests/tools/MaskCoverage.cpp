// Renders masks into coverage images for checks by outside tools. Each line
// of the case file is one case:
//
//   NAME WIDTH HEIGHT M0 M1 M4 M5 M12 M13 LEFT TOP RIGHT BOTTOM MASK...
//
// the matrix elements mapping the object's space to pixels, the object's
// bounds, then its masks, each one of
//
//   rect X Y W H FEATHER OPACITY EXPANSION ENABLED
//   ellipse CX CY RX RY FEATHER OPACITY EXPANSION ENABLED
//   empty FEATHER OPACITY EXPANSION ENABLED
//
// For each case the tool writes OUT/NAME.pgm holding the coverage's grey
// level and prints "NAME ready"; "NAME none" when no mask is enabled,
// "NAME failed" when rendering failed, "NAME notgrey" when a coverage pixel
// is not an opaque grey.
//
//   mask_coverage CASES OUT
#include <cstdio>
#include <cstring>
#include <string>

#include "gen/LCancelCheck.h"
#include "image/LImage.h"
#include "model/ANMask.h"
#include "model/ANMatrix.h"
#include "render/ANMaskRender.h"

#include <objidl.h>
#include <gdiplus.h>

namespace {

bool ReadMask(FILE* in, ANMaskList* list) {
  char kind[32];
  if (fscanf(in, "%31s", kind) != 1) return false;
  ANMask* mask = new ANMask;
  if (!mask) return false;
  ANPropertyNode::AppendChild(mask, &list->children);
  double a, b, c, d;
  if (!strcmp(kind, "rect") || !strcmp(kind, "ellipse")) {
    if (fscanf(in, "%lf %lf %lf %lf", &a, &b, &c, &d) != 4) return false;
    if (kind[0] == 'r')
      mask->GetPath()->SetRectangle(a, b, c, d);
    else
      mask->GetPath()->SetEllipse(a, b, c, d);
  } else if (strcmp(kind, "empty") != 0) {
    return false;
  }
  int enabled = 0;
  if (fscanf(in, "%lf %lf %lf %d", &a, &b, &c, &enabled) != 4) return false;
  mask->GetFeather()->track.value = a;
  mask->GetOpacity()->track.value = b;
  mask->GetExpansion()->track.value = c;
  mask->enabled = enabled ? 1 : 0;
  return true;
}

bool WritePgm(const std::wstring& path, LImage& image) {
  FILE* out = _wfopen(path.c_str(), L"wb");
  if (!out) return false;
  fprintf(out, "P5\n%d %d\n255\n", image.width, image.height);
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x) fputc(image.GetBits()[y * image.stride0 + x * 4 + 2], out);
  return fclose(out) == 0;
}

bool IsOpaqueGrey(LImage& image) {
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x) {
      const uint8_t* p = image.GetBits() + y * image.stride0 + x * 4;
      if (p[0] != p[2] || p[1] != p[2] || p[3] != 255) return false;
    }
  return true;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: mask_coverage CASES OUT\n");
    return 2;
  }
  FILE* in = _wfopen(argv[1], L"r");
  if (!in) {
    fprintf(stderr, "cannot open the case file\n");
    return 2;
  }
  Gdiplus::GdiplusStartupInput input;
  ULONG_PTR token = 0;
  if (Gdiplus::GdiplusStartup(&token, &input, nullptr) != Gdiplus::Ok) return 2;
  int status = 0;
  char name[64];
  while (fscanf(in, "%63s", name) == 1) {
    int width = 0, height = 0;
    ANMatrix matrix;
    LRectD bounds{};
    ANMaskList masks;
    double* m = matrix.m;
    bool ok = fscanf(in, "%d %d %lf %lf %lf %lf %lf %lf %lf %lf %lf %lf", &width, &height, &m[0],
                     &m[1], &m[4], &m[5], &m[12], &m[13], &bounds.left, &bounds.top,
                     &bounds.right, &bounds.bottom) == 12;
    // Masks run to the end of the line.
    for (int c; ok && (c = fgetc(in)) != '\n' && c != EOF;) {
      if (c == ' ' || c == '\t' || c == '\r') continue;
      ungetc(c, in);
      ok = ReadMask(in, &masks);
    }
    if (!ok) {
      fprintf(stderr, "%s: bad case line\n", name);
      status = 2;
      break;
    }
    LNeverCancel never;
    LImage coverage;
    const int result = RenderMaskList(never, &masks, matrix, 0, MaskScaleOf(bounds, matrix), width,
                                      height, &coverage);
    if (result == AN_MASKS_NONE) {
      printf("%s none\n", name);
    } else if (result != AN_MASKS_READY) {
      printf("%s failed\n", name);
    } else if (!IsOpaqueGrey(coverage)) {
      printf("%s notgrey\n", name);
    } else {
      std::wstring path = std::wstring(argv[2]) + L"\\" +
                          std::wstring(name, name + strlen(name)) + L".pgm";
      if (!WritePgm(path, coverage)) {
        fprintf(stderr, "%s: cannot write the image\n", name);
        status = 2;
        break;
      }
      printf("%s ready\n", name);
    }
  }
  fclose(in);
  Gdiplus::GdiplusShutdown(token);
  return status;
}
