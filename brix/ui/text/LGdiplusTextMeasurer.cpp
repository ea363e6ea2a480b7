#include <windows.h>
#include <objidl.h>
#include <gdiplus.h>

#include <cwchar>
#include <unordered_map>

#include "image/LImage.h"
#include "image/LPixelFormat.h"
#include "ui/draw/LDrawContext.h"
#include "ui/draw/LFontMetrics.h"
#include "ui/draw/LOffscreenSurface.h"
#include "ui/draw/LStringFormat.h"
#include "ui/text/LTextLayout.h"

// The measuring surface, the font selected on it and the widths measured so
// far. Fonts are told apart by face, size and style; each gets a number that
// keys its characters.
struct LGdiplusTextMeasurer::Cache {
  ULONG_PTR gdiplusToken = 0;
  LImage image;
  LOffscreenSurface* surface = nullptr;
  LFontSpec selected;
  bool hasSelected = false;
  bool caching = true;

  struct Size {
    float width, height;
  };
  std::unordered_map<std::wstring, uint32_t> fonts;
  std::unordered_map<uint64_t, Size> widths;
  std::unordered_map<uint32_t, Size> metrics;  // ascent, descent per font
  uint32_t lastFont = 0;
  LFontSpec lastSpec;
  bool hasLast = false;

  static bool SameFont(const LFontSpec& a, const LFontSpec& b) {
    return a.size == b.size && a.style == b.style && a.unit == b.unit && std::wcscmp(a.face, b.face) == 0;
  }

  uint32_t FontNumber(const LFontSpec& font) {
    if (hasLast && SameFont(font, lastSpec)) return lastFont;
    wchar_t key[300];
    swprintf(key, 300, L"%ls|%.4f|%u|%d", font.face, double(font.size), font.style, font.unit);
    auto found = fonts.emplace(key, uint32_t(fonts.size()));
    lastFont = found.first->second;
    lastSpec.CopyFrom(font);
    hasLast = true;
    return lastFont;
  }
};

LGdiplusTextMeasurer::LGdiplusTextMeasurer() : cache_(new Cache) {
  // Our own start of GDI+ keeps the surface valid for as long as we live,
  // whatever other users start and stop.
  Gdiplus::GdiplusStartupInput input;
  ULONG_PTR token = 0;
  if (Gdiplus::GdiplusStartup(&token, &input, nullptr) == Gdiplus::Ok) cache_->gdiplusToken = token;
}

LGdiplusTextMeasurer::~LGdiplusTextMeasurer() {
  delete cache_->surface;
  cache_->surface = nullptr;
  const ULONG_PTR token = cache_->gdiplusToken;
  delete cache_;
  if (token) Gdiplus::GdiplusShutdown(token);
}

LGdiplusTextMeasurer* LGdiplusTextMeasurer::Shared() {
  // Kept for the life of the process: GDI+ objects must not be released
  // by static destruction after the program has shut GDI+ down.
  static LGdiplusTextMeasurer* shared = new LGdiplusTextMeasurer();
  return shared;
}

void LGdiplusTextMeasurer::SetCaching(bool on) {
  cache_->caching = on;
  cache_->widths.clear();
  cache_->metrics.clear();
}

bool LGdiplusTextMeasurer::SelectFont(const LFontSpec& font) {
  Cache& c = *cache_;
  if (!c.surface) {
    if (!c.image.IsValid() && !c.image.Allocate(L_PIXEL_FORMAT_BGRA32, 1, 1)) return false;
    c.surface = new LOffscreenSurface(&c.image);
  }
  if (!c.surface->IsValid()) return false;
  if (c.hasSelected && Cache::SameFont(font, c.selected)) return true;
  if (!c.surface->Context().SetFont(font)) return false;
  c.selected.CopyFrom(font);
  c.hasSelected = true;
  return true;
}

bool LGdiplusTextMeasurer::MeasureChar(const LFontSpec& font, const wchar_t* text, int units, float* width,
                                       float* height) {
  *width = 0;
  *height = 0;
  if (units < 1 || units > 2) return false;
  Cache& c = *cache_;
  uint64_t key = 0;
  if (c.caching) {
    const uint32_t code = units == 2 ? (uint32_t(text[0]) << 16) | text[1] : text[0];
    key = (uint64_t(c.FontNumber(font)) << 32) | code;
    auto found = c.widths.find(key);
    if (found != c.widths.end()) {
      *width = found->second.width;
      *height = found->second.height;
      return true;
    }
  }
  if (!SelectFont(font)) return false;
  const wchar_t one[3] = {text[0], units == 2 ? text[1] : L'\0', L'\0'};
  LStringFormat format;
  float w = 0, h = 0;
  ++calls_;
  if (!c.surface->Context().MeasureTextTypographic(RECT{0, 0, 100000, 100000}, format, &w, &h, one)) return false;
  *width = w;
  *height = h;
  if (c.caching) c.widths.emplace(key, Cache::Size{w, h});
  return true;
}

// The font metrics come in points (the unit of the size); the widths and
// heights GDI+ measures come in the surface's pixels. Ascents are turned into
// pixels too, so that segments of different sizes share one baseline and an
// empty line is as high as a written one.
float LGdiplusTextMeasurer::PointsToPixels() {
  float dpi = 96.0f;
  if (SelectFont(cache_->hasSelected ? cache_->selected : LFontSpec())) {
    Gdiplus::REAL measured = 0;
    if (Gdiplus::DllExports::GdipGetDpiY(cache_->surface->Context().Graphics(), &measured) == Gdiplus::Ok &&
        measured > 0)
      dpi = measured;
  }
  return dpi / 72.0f;
}

float LGdiplusTextMeasurer::FontAscent(const LFontSpec& font) {
  Cache& c = *cache_;
  if (!c.caching) return GetFontAscentRatio(font) * PointsToPixels();
  const uint32_t number = c.FontNumber(font);
  auto found = c.metrics.find(number);
  if (found == c.metrics.end()) {
    const float scale = PointsToPixels();
    found = c.metrics.emplace(number, Cache::Size{GetFontAscentRatio(font) * scale, GetFontDescentRatio(font) * scale})
                .first;
  }
  return found->second.width;
}

float LGdiplusTextMeasurer::FontDescent(const LFontSpec& font) {
  Cache& c = *cache_;
  if (!c.caching) return GetFontDescentRatio(font) * PointsToPixels();
  FontAscent(font);
  return c.metrics[c.FontNumber(font)].height;
}
