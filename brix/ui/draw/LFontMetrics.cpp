/*
 * Works out how far a font reaches above and below its baseline, from GDI+ family metrics. Both
 * functions multiply a fraction of the em by the font size, so they return lengths in the unit of
 * that size. GDI+ must be started first.
 */
#include "ui/draw/LFontMetrics.h"

#include <objidl.h>
#include <gdiplus.h>

#include "ui/draw/LFontSpec.h"

namespace flat = Gdiplus::DllExports;

namespace {

// The fraction of the em above (or below) the baseline; `fallback` when no
// family answers.
float MetricRatio(const LFontSpec& font, bool ascent, float fallback) {
  const int style = int(font.style & (L_FONT_BOLD | L_FONT_ITALIC));
  const wchar_t* faces[2] = {font.face, L"MS Shell Dlg 2"};
  // The second face is tried when the first is not installed or gives no usable metrics.
  for (const wchar_t* face : faces) {
    Gdiplus::GpFontFamily* family = nullptr;
    if (flat::GdipCreateFontFamilyFromName(face, nullptr, &family) != Gdiplus::Ok || !family) continue;
    UINT16 em = 0, metric = 0;
    const bool ok = flat::GdipGetEmHeight(family, style, &em) == Gdiplus::Ok &&
                    (ascent ? flat::GdipGetCellAscent(family, style, &metric)
                            : flat::GdipGetCellDescent(family, style, &metric)) == Gdiplus::Ok;
    // Released before the result is tested, so both outcomes free it.
    flat::GdipDeleteFontFamily(family);
    // For example, 1854 over an em of 2048 is about 0.905, which at size 20 gives an ascent of
    // about 18.1.
    if (ok && em > 0) return float(metric) / float(em);
  }
  return fallback;
}

}  // namespace

float GetFontAscentRatio(const LFontSpec& font) { return MetricRatio(font, true, 0.8f) * font.size; }

float GetFontDescentRatio(const LFontSpec& font) { return MetricRatio(font, false, 0.2f) * font.size; }
