#include "render/ANBlendModes.h"

#include <windows.h>

#include <emmintrin.h>

#include <cstring>
#include <ctime>

#include "gen/LArray.h"
#include "gen/LCancelCheck.h"
#include "image/LImage.h"
#include "model/ANObject.h"
#include "model/ANProject.h"

namespace {

inline uint32_t Div255(uint32_t x) { return (x + (x >> 8) + 1) >> 8; }

// floor(x / 255) for x < 2^32 without a division.
inline uint32_t Quot255(uint32_t x) { return static_cast<uint32_t>((uint64_t(x) * 0x80808081u) >> 39); }

// c x 255 / a for every alpha a and byte c (row a = 0 is zero): the straight
// value of a premultiplied byte, looked up instead of divided.
const uint16_t* StraightTable() {
  static const uint16_t* table = [] {
    static uint16_t t[256 * 256];
    for (int a = 1; a < 256; ++a)
      for (int c = 0; c < 256; ++c) t[a * 256 + c] = static_cast<uint16_t>(c * 255 / a);
    return t;
  }();
  return table;
}

inline int Straight(const uint16_t* table, int c, int a) { return table[a * 256 + c]; }

inline uint8_t Combine(uint32_t d, uint32_t m, uint32_t sA) {
  return static_cast<uint8_t>(Div255((255 - sA) * d + m * sA));
}

// The shared frame of the five channel kernels: an empty destination takes the
// layer pixel, a transparent layer pixel changes nothing, otherwise each
// colour combines the mode's value m and alpha accumulates.
template <typename Mode>
inline void ChannelKernel(uint8_t* d, const uint8_t* s, const uint16_t* table) {
  const uint32_t sA = s[3], dA = d[3];
  if (dA == 0) {
    memcpy(d, s, 4);
    return;
  }
  if (sA == 0) return;
  for (int c = 0; c < 3; ++c) {
    const int su = Straight(table, s[c], sA);
    const int du = Straight(table, d[c], dA);
    d[c] = Combine(d[c], static_cast<uint32_t>(Mode::Value(su, du, d[c], dA)), sA);
  }
  d[3] = static_cast<uint8_t>(sA + Div255((255 - sA) * dA));
}

struct DarkenMode {
  static int Value(int su, int du, uint32_t, uint32_t dA) {
    const int other = du - int(dA) + 255;
    return su < other ? su : other;
  }
};
struct LightenMode {
  static int Value(int su, int du, uint32_t, uint32_t dA) {
    const int other = du + int(dA) - 255;
    return su > other ? su : other;
  }
};
struct MultiplyMode {
  static int Value(int su, int, uint32_t dc, uint32_t dA) {
    return static_cast<uint8_t>(Div255(uint32_t(uint8_t(su)) * (dc + 255 - dA)));
  }
};
struct ScreenMode {
  static int Value(int su, int du, uint32_t, uint32_t dA) {
    const uint32_t g = 255 - uint8_t(su);
    const uint32_t h = Quot255(dA * (255 - uint8_t(du)) * g) + (255 - dA) * g;
    return 255 - uint8_t(Div255(h));
  }
};
struct OverlayMode {
  static int Value(int su, int du, uint32_t, uint32_t dA) {
    const uint32_t b = uint8_t(su), a = uint8_t(du), o = 255 - dA;
    if (a >= 128) {
      const uint32_t e = Quot255((255 - a) * (255 - b) * dA * 2) + (255 - b) * o;
      return 255 - uint8_t(Div255(e));
    }
    const uint32_t e = Quot255(a * b * dA * 2) + b * o;
    return uint8_t(Div255(e));
  }
};

// The luma of the layer's stored bytes; the products come from tables of the
// same doubles, so the sum is the one the weights give directly.
struct LumaTables {
  double red[256], green[256], blue[256];
  LumaTables() {
    for (int i = 0; i < 256; ++i) {
      red[i] = 0.2126 * i;
      green[i] = 0.7152 * i;
      blue[i] = 0.0722 * i;
    }
  }
};

inline uint32_t Luma(const LumaTables& t, const uint8_t* s) {
  return static_cast<uint32_t>(t.red[s[2]] + t.green[s[1]] + t.blue[s[0]] + 0.5);
}

inline void ScaleAll(uint8_t* d, uint32_t k) {
  for (int c = 0; c < 4; ++c) d[c] = static_cast<uint8_t>(Div255(d[c] * k));
}

bool PrepareImages(LImage& destination, LImage& layer) {
  if (!layer.IsValid() || layer.format != L_PIXEL_FORMAT_BGRA32 || !layer.GetBits() ||
      !layer.StridesHoldRows())
    return false;
  if (!destination.IsValid() && !destination.Create(destination.Info())) return false;
  return destination.format == L_PIXEL_FORMAT_BGRA32 && destination.IsSameSize(layer) &&
         destination.GetBits() && destination.StridesHoldRows();
}

template <typename Row>
LResult ForEachRow(LImage& destination, LImage& layer, Row row) {
  if (!PrepareImages(destination, layer)) return L_FAILED;
  uint8_t* d = destination.GetBits();
  const uint8_t* s = layer.GetBits();
  for (int y = 0; y < destination.height; ++y) row(d + intptr_t(y) * destination.stride0, s + intptr_t(y) * layer.stride0, destination.width);
  return L_DONE;
}

template <typename Mode>
LResult BlendChannels(LImage& destination, LImage& layer) {
  const uint16_t* table = StraightTable();
  return ForEachRow(destination, layer, [table](uint8_t* d, const uint8_t* s, int n) {
    for (int x = 0; x < n; ++x) ChannelKernel<Mode>(d + 4 * x, s + 4 * x, table);
  });
}

inline void NormalPixel(uint8_t* d, const uint8_t* s) {
  const uint32_t k = 255 - s[3];
  for (int c = 0; c < 4; ++c) d[c] = static_cast<uint8_t>(Div255(k * d[c]) + s[c]);
}

// Four pixels at a time: every byte gets div255((255 - sA) x d) + s, alpha
// included. Blocks of transparent layer pixels are skipped and opaque ones
// copied, which gives the same bytes as the formula.
void NormalRow(uint8_t* d, const uint8_t* s, int n) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i ones = _mm_set1_epi16(1);
  const __m128i full = _mm_set1_epi16(255);
  const __m128i alphaMask = _mm_set1_epi32(int(0xFF000000u));
  int x = 0;
  for (; x + 4 <= n; x += 4) {
    const __m128i sv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 4 * x));
    const __m128i alphas = _mm_and_si128(sv, alphaMask);
    const int opaque = _mm_movemask_epi8(_mm_cmpeq_epi32(alphas, alphaMask));
    if (opaque == 0xFFFF) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 4 * x), sv);
      continue;
    }
    if (_mm_movemask_epi8(_mm_cmpeq_epi32(alphas, zero)) == 0xFFFF &&
        _mm_movemask_epi8(_mm_cmpeq_epi8(sv, zero)) == 0xFFFF)
      continue;
    __m128i dv = _mm_loadu_si128(reinterpret_cast<__m128i*>(d + 4 * x));
    // 255 - sA in every 16-bit lane of its pixel.
    __m128i a = _mm_srli_epi32(sv, 24);
    a = _mm_or_si128(a, _mm_slli_epi32(a, 16));
    __m128i aLo = _mm_shuffle_epi32(a, _MM_SHUFFLE(1, 1, 0, 0));
    __m128i aHi = _mm_shuffle_epi32(a, _MM_SHUFFLE(3, 3, 2, 2));
    aLo = _mm_sub_epi16(full, aLo);
    aHi = _mm_sub_epi16(full, aHi);
    __m128i lo = _mm_mullo_epi16(_mm_unpacklo_epi8(dv, zero), aLo);
    __m128i hi = _mm_mullo_epi16(_mm_unpackhi_epi8(dv, zero), aHi);
    lo = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(lo, _mm_srli_epi16(lo, 8)), ones), 8);
    hi = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(hi, _mm_srli_epi16(hi, 8)), ones), 8);
    dv = _mm_add_epi8(_mm_packus_epi16(lo, hi), sv);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 4 * x), dv);
  }
  for (; x < n; ++x) NormalPixel(d + 4 * x, s + 4 * x);
}

thread_local uint32_t t_dissolveState = 1;

LResult BlendStencil(LImage& destination, LImage& layer, bool luma, bool silhouette) {
  static const LumaTables tables;
  return ForEachRow(destination, layer, [luma, silhouette](uint8_t* d, const uint8_t* s, int n) {
    for (int x = 0; x < n; ++x, d += 4, s += 4) {
      const uint32_t k = luma ? Luma(tables, s) : s[3];
      if (silhouette) {
        if (k != 0) ScaleAll(d, 255 - k);
      } else if (k == 0) {
        memset(d, 0, 4);
      } else {
        ScaleAll(d, k);
      }
    }
  });
}

uint8_t ToByte(double v) { return static_cast<uint8_t>(v * 255 + 0.5 > 255 ? 255 : v * 255 + 0.5); }

}  // namespace

const int32_t kBlendModes[12] = {AN_BLEND_NORMAL,          AN_BLEND_DISSOLVE,     AN_BLEND_DANCING_DISSOLVE,
                                 AN_BLEND_DARKEN,          AN_BLEND_MULTIPLY,     AN_BLEND_LIGHTEN,
                                 AN_BLEND_SCREEN,          AN_BLEND_OVERLAY,      AN_BLEND_STENCIL_ALPHA,
                                 AN_BLEND_STENCIL_LUMA,    AN_BLEND_SILHOUETTE_ALPHA, AN_BLEND_SILHOUETTE_LUMA};

const wchar_t* BlendModeText(int32_t mode) {
  switch (mode) {
    case AN_BLEND_NORMAL: return L"Normal";
    case AN_BLEND_DISSOLVE: return L"Dissolve";
    case AN_BLEND_DANCING_DISSOLVE: return L"Dancing Dissolve";
    case AN_BLEND_DARKEN: return L"Darken";
    case AN_BLEND_MULTIPLY: return L"Multiply";
    case AN_BLEND_LIGHTEN: return L"Lighten";
    case AN_BLEND_SCREEN: return L"Screen";
    case AN_BLEND_OVERLAY: return L"Overlay";
    case AN_BLEND_STENCIL_ALPHA: return L"Stencil Alpha";
    case AN_BLEND_STENCIL_LUMA: return L"Stencil Luma";
    case AN_BLEND_SILHOUETTE_ALPHA: return L"Silhouette Alpha";
    case AN_BLEND_SILHOUETTE_LUMA: return L"Silhouette Luma";
    default: return nullptr;
  }
}

LResult BlendImagesNormal(LImage& destination, LImage& layer) { return ForEachRow(destination, layer, NormalRow); }

LResult BlendImagesDissolve(LImage& destination, LImage& layer) {
  const uint16_t* table = StraightTable();
  return ForEachRow(destination, layer, [table](uint8_t* d, const uint8_t* s, int n) {
    for (int x = 0; x < n; ++x, d += 4, s += 4) {
      const int r = NextDissolveValue();
      const int sA = s[3];
      if (r % 255 < sA) {
        for (int c = 0; c < 3; ++c) d[c] = static_cast<uint8_t>(Straight(table, s[c], sA));
        d[3] = 255;
      }
    }
  });
}

LResult BlendImagesDarken(LImage& destination, LImage& layer) { return BlendChannels<DarkenMode>(destination, layer); }
LResult BlendImagesMultiply(LImage& destination, LImage& layer) {
  return BlendChannels<MultiplyMode>(destination, layer);
}
LResult BlendImagesScreen(LImage& destination, LImage& layer) { return BlendChannels<ScreenMode>(destination, layer); }
LResult BlendImagesOverlay(LImage& destination, LImage& layer) {
  return BlendChannels<OverlayMode>(destination, layer);
}
LResult BlendImagesLighten(LImage& destination, LImage& layer) {
  return BlendChannels<LightenMode>(destination, layer);
}
LResult BlendImagesStencilAlpha(LImage& destination, LImage& layer) {
  return BlendStencil(destination, layer, false, false);
}
LResult BlendImagesStencilLuma(LImage& destination, LImage& layer) {
  return BlendStencil(destination, layer, true, false);
}
LResult BlendImagesSilhouetteAlpha(LImage& destination, LImage& layer) {
  return BlendStencil(destination, layer, false, true);
}
LResult BlendImagesSilhouetteLuma(LImage& destination, LImage& layer) {
  return BlendStencil(destination, layer, true, true);
}

LResult BlendImagesByMode(int32_t mode, LImage& destination, LImage& layer) {
  switch (mode) {
    case AN_BLEND_NORMAL: return BlendImagesNormal(destination, layer);
    case AN_BLEND_DISSOLVE: SeedDissolve(0); return BlendImagesDissolve(destination, layer);
    case AN_BLEND_DANCING_DISSOLVE: SeedDissolveFromClock(); return BlendImagesDissolve(destination, layer);
    case AN_BLEND_DARKEN: return BlendImagesDarken(destination, layer);
    case AN_BLEND_MULTIPLY: return BlendImagesMultiply(destination, layer);
    case AN_BLEND_LIGHTEN: return BlendImagesLighten(destination, layer);
    case AN_BLEND_SCREEN: return BlendImagesScreen(destination, layer);
    case AN_BLEND_OVERLAY: return BlendImagesOverlay(destination, layer);
    case AN_BLEND_STENCIL_ALPHA: return BlendImagesStencilAlpha(destination, layer);
    case AN_BLEND_STENCIL_LUMA: return BlendImagesStencilLuma(destination, layer);
    case AN_BLEND_SILHOUETTE_ALPHA: return BlendImagesSilhouetteAlpha(destination, layer);
    case AN_BLEND_SILHOUETTE_LUMA: return BlendImagesSilhouetteLuma(destination, layer);
    default: return L_FAILED;
  }
}

void SeedDissolve(uint32_t seed) { t_dissolveState = seed; }

void SeedDissolveFromClock() {
  SeedDissolve(static_cast<uint32_t>(time(nullptr)) ^ GetCurrentProcessId() ^ GetTickCount() ^
               (GetCurrentThreadId() << 18));
}

int NextDissolveValue() {
  t_dissolveState = t_dissolveState * 214013u + 2531011u;
  return static_cast<int>((t_dissolveState >> 16) & 32767);
}

LResult CompositeWithBlendMode(ANLayerPainter& painter, LCancelCheck& cancel, LImage& destination,
                               ANComposition& composition, double time, int width, int height,
                               bool backgroundNone) {
  if (!destination.Allocate(L_PIXEL_FORMAT_BGRA32, width, height) || !destination.GetBits()) return L_FAILED;
  for (int y = 0; y < height; ++y) memset(destination.GetBits() + intptr_t(y) * destination.stride0, 0, size_t(width) * 4);
  LImage layer;
  if (!layer.Allocate(L_PIXEL_FORMAT_BGRA32, width, height) || !layer.GetBits()) return L_FAILED;

  LArray<ANObject*> order;
  for (ANObject* o = composition.FirstObject(); o; o = o->NextObject())
    if (!order.PushBack(o)) return L_FAILED;
  for (uint32_t i = order.count; i-- > 0;) {
    if (cancel.IsCancelled()) return L_CANCELLED;
    ANObject* object = order[i];
    if (!object->IsActiveAt(time) || !composition.IsObjectVisible(object)) continue;
    if (!BlendModeText(object->blendMode)) continue;
    for (int y = 0; y < height; ++y) memset(layer.GetBits() + intptr_t(y) * layer.stride0, 0, size_t(width) * 4);
    painter.PaintObjectLayer(object, time - object->start, layer);
    BlendImagesByMode(object->blendMode, destination, layer);
  }
  // A gradient background is drawn by the renderer's own path; every other
  // kind but none makes the frame opaque, a black colour as much as any other.
  if (!backgroundNone && composition.backgroundKind != 1 && composition.backgroundKind != 3) {
    const ANColor& c = composition.backgroundColor;
    const uint32_t bgr = ToByte(c.blue) | (uint32_t(ToByte(c.green)) << 8) | (uint32_t(ToByte(c.red)) << 16);
    return FlattenOnColour(bgr, destination);
  }
  return L_DONE;
}

void UnpremultiplyImage(LImage& image) {
  if (!image.IsValid() || image.format != L_PIXEL_FORMAT_BGRA32 || !image.GetBits() || !image.StridesHoldRows())
    return;
  const uint16_t* table = StraightTable();
  for (int y = 0; y < image.height; ++y) {
    uint8_t* p = image.GetBits() + intptr_t(y) * image.stride0;
    for (int x = 0; x < image.width; ++x, p += 4) {
      const int a = p[3];
      if (a == 0 || a == 255) continue;
      for (int c = 0; c < 3; ++c) p[c] = static_cast<uint8_t>(Straight(table, p[c], a));
    }
  }
}

bool HasTransparency(LImage& image) {
  if (!image.IsValid() || image.format != L_PIXEL_FORMAT_BGRA32 || !image.GetBits() || !image.StridesHoldRows())
    return false;
  for (int y = 0; y < image.height; ++y) {
    const uint8_t* p = image.GetBits() + intptr_t(y) * image.stride0;
    for (int x = 0; x < image.width; ++x)
      if (p[4 * x + 3] != 255) return true;
  }
  return false;
}

void BlendOverStraight(uint8_t* d, size_t count, const uint8_t* s) {
  for (size_t i = 0; i + 4 <= count; i += 4, d += 4, s += 4) {
    const uint32_t sA = s[3];
    if (sA == 0) continue;
    if (sA == 255) {
      memcpy(d, s, 4);
      continue;
    }
    const uint32_t dA = d[3];
    if (dA == 255) {
      for (int c = 0; c < 3; ++c) d[c] = static_cast<uint8_t>(Quot255(sA * s[c] + (255 - sA) * d[c]));
      continue;
    }
    const uint32_t g = (255 - sA) * dA + sA * 255;
    if (g == 0) {
      memset(d, 0, 4);
      continue;
    }
    for (int c = 0; c < 3; ++c) d[c] = static_cast<uint8_t>((d[c] * dA * (255 - sA) + sA * s[c] * 255) / g);
    d[3] = static_cast<uint8_t>(Quot255(g));
  }
}

LResult BlendImageOverStraight(LImage& destination, LImage& layer, int opacity) {
  if (!destination.IsValid() || destination.format != L_PIXEL_FORMAT_BGRA32) return L_FAILED;
  if (opacity < 0) opacity = 0;
  if (opacity > 255) opacity = 255;
  uint8_t run[4 * 256];
  return ForEachRow(destination, layer, [opacity, &run](uint8_t* d, const uint8_t* s, int n) {
    if (opacity == 255) {
      BlendOverStraight(d, size_t(n) * 4, s);
      return;
    }
    for (int x = 0; x < n; x += 256) {
      const int m = n - x < 256 ? n - x : 256;
      memcpy(run, s + 4 * x, size_t(m) * 4);
      for (int i = 0; i < m; ++i) run[4 * i + 3] = static_cast<uint8_t>(Div255(run[4 * i + 3] * uint32_t(opacity)));
      BlendOverStraight(d + 4 * x, size_t(m) * 4, run);
    }
  });
}

LResult FlattenOnColour(uint32_t bgr, LImage& image) {
  if (!image.IsValid() || image.format != L_PIXEL_FORMAT_BGRA32 || !image.GetBits() || !image.StridesHoldRows())
    return L_FAILED;
  const uint8_t colour[3] = {uint8_t(bgr), uint8_t(bgr >> 8), uint8_t(bgr >> 16)};
  for (int y = 0; y < image.height; ++y) {
    uint8_t* p = image.GetBits() + intptr_t(y) * image.stride0;
    for (int x = 0; x < image.width; ++x, p += 4) {
      const uint32_t a = p[3];
      for (int c = 0; c < 3; ++c)
        p[c] = a == 0 ? colour[c] : static_cast<uint8_t>(p[c] + Div255(colour[c] * (255 - a)));
      p[3] = 255;
    }
  }
  return L_DONE;
}

void DrawCheckerboard(LImage& image) {
  if (!image.IsValid() || image.format != L_PIXEL_FORMAT_BGRA32 || !image.GetBits() || !image.StridesHoldRows())
    return;
  int cell = image.width / 50 > image.height / 50 ? image.width / 50 : image.height / 50;
  if (cell < 2) cell = 2;
  for (int i = 0; i < image.height; ++i) {
    uint8_t* p = image.GetBits() + intptr_t(i) * image.stride0;
    for (int j = 0; j < image.width; ++j, p += 4) {
      const uint8_t grey = ((i / cell) & 1) == ((j / cell) & 1) ? 220 : 175;
      p[0] = p[1] = p[2] = grey;
      p[3] = 255;
    }
  }
}

bool CompositeOnCheckerboard(LImage& frame) {
  if (!frame.IsValid() || frame.format != L_PIXEL_FORMAT_BGRA32 || !frame.GetBits()) return false;
  LImage board;
  if (!board.Allocate(L_PIXEL_FORMAT_BGRA32, frame.width, frame.height) || !board.GetBits()) return false;
  DrawCheckerboard(board);
  if (BlendImageOverStraight(board, frame, 255) != L_DONE) return false;
  return LImage::CopyPixels(frame, board);
}
