// One keystroke in the middle of a 10,000-character styled text (runs of
// three sizes, two faces, bold and colour that change every few words): the
// character inserted through LTextEdit, the text laid out again and drawn
// with its caret into an 800-pixel-wide picture, as the search box paints
// after each key. Measured with every character measured by GDI+ again
// (the layout measures one character at a time) and with the widths
// remembered per font and character, whose layouts are the same. The peer:
// the system's rich edit control ("RICHEDIT50W", else "RichEdit20W") holding
// the same document (as RTF) in a shown window of the same width, the same
// character typed in its middle (WM_CHAR) and the window painted at once.
// Prints milliseconds per keystroke; a keystroke should take at most 16 ms.
#include <windows.h>
#include <objidl.h>
#include <gdiplus.h>
#include <richedit.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "BenchClock.h"
#include "gen/LRichText.h"
#include "image/LImage.h"
#include "image/LPixelFormat.h"
#include "ui/draw/LOffscreenSurface.h"
#include "ui/text/LTextEdit.h"
#include "ui/text/LTextLayout.h"

namespace {

constexpr int kLength = 10000;
constexpr int kWidth = 800;
constexpr int kHeight = 900;  // what a window shows; the text runs on below

void MakeStyledText(LTextLayout* layout) {
  static const wchar_t* const words[] = {L"animation", L"key",   L"frame",  L"object", L"Kestrova", L"timeline",
                                         L"canvas",    L"sound", L"effect", L"mask",   L"render",   L"layer"};
  std::wstring text;
  for (int i = 0; text.size() < size_t(kLength); ++i) {
    text += words[(i * 7) % 12];
    text += (i % 23 == 22) ? L"\n" : L" ";
  }
  text.resize(kLength);
  layout->ReplaceText(0, 0, text.c_str());
  LTextFormat format = layout->GetFormatAt(0);
  format.align = 0;
  format.lineAlign = 0;
  for (int start = 0, k = 0; start < kLength; start += 53, ++k) {
    format.halfPoints = 18 + (k % 3) * 6;
    format.bold = k % 2;
    format.italic = k % 5 == 4;
    format.colour = k % 3 == 1 ? RGB(200, 30, 30) : RGB(20, 20, 20);
    wcscpy(format.face, k % 4 == 3 ? L"Courier New" : L"Arial");
    layout->ApplyFormat(start, format, start + 31);
  }
}

// Milliseconds per keystroke over `keys` keystrokes: the whole picture
// painted again after each, or (onlyChanged) only the band of lines the
// keystroke changed, as an owner that invalidates that band paints.
double KestrovaKeystrokes(LTextMeasurer* measurer, int keys, bool onlyChanged, int* lines) {
  LTextLayout layout;
  layout.SetMeasurer(measurer);
  MakeStyledText(&layout);
  LTextEdit edit(&layout);
  edit.right = kWidth;
  edit.bottom = kHeight;
  LImage image;
  if (!image.Allocate(L_PIXEL_FORMAT_BGRA32, kWidth, kHeight)) return -1;
  LOffscreenSurface surface(&image);
  if (!surface.IsValid()) return -1;
  Gdiplus::GpGraphics* graphics = surface.Context().Graphics();
  const RECT rect = {0, 0, kWidth, kHeight};
  // The first layout and paint, not counted.
  edit.Relayout();
  edit.caret = kLength / 2;
  memset(image.GetBits(), 0xFF, size_t(image.stride0) * kHeight);
  layout.Draw(&surface.Context(), rect);
  const double start = Now();
  double editing = 0;
  for (int i = 0; i < keys; ++i) {
    const double before = Now();
    edit.InsertText(L"x");
    editing += Now() - before;
    int y0 = 0, y1 = kHeight;
    float top = 0, bottom = 0;
    if (onlyChanged) {
      if (!layout.GetChangedBand(&top, &bottom)) continue;
      y0 = int(std::floor(top + layout.VerticalOffset()));
      y1 = int(std::ceil(bottom + layout.VerticalOffset()));
      y0 = y0 < 0 ? 0 : y0 > kHeight ? kHeight : y0;
      y1 = y1 < y0 ? y0 : y1 > kHeight ? kHeight : y1;
      Gdiplus::DllExports::GdipSetClipRectI(graphics, 0, y0, kWidth, y1 - y0, Gdiplus::CombineModeReplace);
    }
    memset(image.GetBits() + size_t(image.stride0) * y0, 0xFF, size_t(image.stride0) * (y1 - y0));
    layout.Draw(&surface.Context(), rect);
    edit.Paint(graphics);
    Gdiplus::DllExports::GdipResetClip(graphics);
  }
  surface.Flush();
  *lines = layout.LineCount();
  const double total = (Now() - start) * 1000.0 / keys;
  printf("  (of which %.2f ms the insertion and layout, the rest drawing)\n", editing * 1000.0 / keys);
  return total;
}

double RichEditKeystrokes(int keys, const wchar_t** used) {
  const wchar_t* windowClass = L"RICHEDIT50W";
  if (!LoadLibraryW(L"Msftedit.dll")) {
    windowClass = L"RichEdit20W";
    if (!LoadLibraryW(L"riched20.dll")) return -1;
  }
  *used = windowClass;
  HWND edit = CreateWindowExW(0, windowClass, L"", WS_OVERLAPPEDWINDOW | WS_VISIBLE | ES_MULTILINE | WS_VSCROLL, 0, 0,
                              kWidth, 900, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  if (!edit) return -1;
  LTextLayout layout;
  MakeStyledText(&layout);
  LRichText* whole = layout.CopyRange(0, layout.Length());
  LStringA rtf;
  whole->WriteRtf(&rtf);
  delete whole;
  SETTEXTEX set = {ST_DEFAULT, CP_ACP};
  SendMessageW(edit, EM_SETTEXTEX, WPARAM(&set), LPARAM(rtf.Text()));
  GETTEXTLENGTHEX count = {GTL_NUMCHARS, 1200};
  const LRESULT length = SendMessageW(edit, EM_GETTEXTLENGTHEX, WPARAM(&count), 0);
  CHARRANGE middle = {LONG(length / 2), LONG(length / 2)};
  SendMessageW(edit, EM_EXSETSEL, 0, LPARAM(&middle));
  UpdateWindow(edit);
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
  const double start = Now();
  for (int i = 0; i < keys; ++i) {
    SendMessageW(edit, WM_CHAR, 'x', 1);
    RedrawWindow(edit, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
  }
  const double ms = (Now() - start) * 1000.0 / keys;
  DestroyWindow(edit);
  return ms;
}

}  // namespace

int main(int argc, char** argv) {
  const int keys = argc > 1 ? atoi(argv[1]) : 50;
  Gdiplus::GdiplusStartupInput input;
  ULONG_PTR token = 0;
  if (Gdiplus::GdiplusStartup(&token, &input, nullptr) != Gdiplus::Ok) return 3;
  {
    LGdiplusTextMeasurer measuring, remembering;
    measuring.SetCaching(false);
    int lines = 0;
    const int few = keys < 10 ? keys : 10;
    double ms = KestrovaKeystrokes(&measuring, few, false, &lines);
    printf("text edit, every character measured, window repainted: %.2f ms per keystroke (%d characters, %d lines)\n",
           ms, kLength, lines);
    ms = KestrovaKeystrokes(&remembering, keys, false, &lines);
    printf("text edit, widths remembered, window repainted:        %.2f ms per keystroke\n", ms);
    ms = KestrovaKeystrokes(&remembering, keys, true, &lines);
    printf(
        "text edit, widths remembered, changed lines repainted: %.2f ms per keystroke (%lld GDI+ measurements in "
        "all)\n",
        ms, static_cast<long long>(remembering.MeasureCalls()));
    const wchar_t* used = L"";
    const double peer = RichEditKeystrokes(keys, &used);
    if (peer < 0)
      printf("rich edit control: not available\n");
    else
      printf("rich edit control (%ls), window shown:                %.2f ms per keystroke\n", used, peer);
    printf("goal: at most 16 ms per keystroke\n");
  }
  Gdiplus::GdiplusShutdown(token);
  return 0;
}
