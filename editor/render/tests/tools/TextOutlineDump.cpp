// Lays out texts with the renderer's text layout for checks by outside tools.
// Each line of the case file is one case:
//
//   NAME FACE SIZE STYLE ALIGN ANIMATION V1 V2 V3 UNITS
//
// FACE with '_' for spaces, UNITS the text's UTF-16 units in hexadecimal
// joined by ','. For each case the tool prints "case NAME made|none", the
// outline's bounds as "box LEFT TOP RIGHT BOTTOM", then for every figure the
// point it starts at as "start X Y", and "end".
//
//   text_outline CASES
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>

#include "gen/LRichText.h"
#include "model/ANObjectText.h"
#include "render/ANTextOutline.h"
#include "ui/draw/LGraphicsPath.h"

#include <objidl.h>
#include <gdiplus.h>

namespace {

bool ReadCase(FILE* in) {
  char name[64], face[64], units[8192];
  double size, v1, v2, v3;
  int style, align, animation;
  if (fscanf(in, "%63s %63s %lf %d %d %d %lf %lf %lf %8191s", name, face, &size, &style, &align, &animation, &v1, &v2,
             &v3, units) != 10)
    return false;
  ANTextFont font;
  for (int i = 0; face[i] && i < 259; ++i) font.face[i] = face[i] == '_' ? L' ' : wchar_t(face[i]);
  font.face[strlen(face) < 259 ? strlen(face) : 259] = 0;
  font.size = static_cast<float>(size);
  font.style = style;
  LRichText text;
  for (char* p = units; *p;) {
    char* end = nullptr;
    const unsigned long u = strtoul(p, &end, 16);
    if (end == p) break;
    const wchar_t c[2] = {wchar_t(u), 0};
    text.text.AppendChar(c[0]);
    p = *end == ',' ? end + 1 : end;
  }
  LGraphicsPath path;
  const bool made = BuildTextOutline(text, &path, font, align, animation, v1, v2, v3);
  printf("case %s %s\n", name, made ? "made" : "none");
  const LRectF box = path.GetFlatBounds();
  printf("box %.4f %.4f %.4f %.4f\n", box.left, box.top, box.right, box.bottom);
  for (LPathIterator walk(path); !walk.AtEnd(); walk.Next())
    if (walk.SegmentType() == 0) printf("start %.4f %.4f\n", walk.SegmentPoints()[0].x, walk.SegmentPoints()[0].y);
  printf("end\n");
  return true;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) return 2;
  Gdiplus::GdiplusStartupInput input;
  ULONG_PTR token = 0;
  if (Gdiplus::GdiplusStartup(&token, &input, nullptr) != Gdiplus::Ok) return 3;
  FILE* in = _wfopen(argv[1], L"r");
  if (!in) return 4;
  while (ReadCase(in)) {
  }
  fclose(in);
  Gdiplus::GdiplusShutdown(token);
  return 0;
}
