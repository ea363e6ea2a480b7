#include "image/LYuv.h"

#include "LPixelCodecs.h"
#include "image/LImage.h"
#include "image/LProcessorFeatures.h"

#include "gen/LNumbers.h"

#include <emmintrin.h>

#include <cstring>
#include <utility>

using namespace lpixel;

// ---------------------------------------------------------------------------
// Clamp table

namespace {
uint8_t gClamp[2304];
volatile bool gClampBuilt = false;
}  // namespace

const uint8_t* GetClampTable() {
  if (!gClampBuilt) {
    // Two threads that build it at once write the same bytes.
    for (int i = -1024; i < 1280; ++i) gClamp[i + 1024] = ClampToByte(i);
    gClampBuilt = true;
  }
  return gClamp + 1024;
}

// ---------------------------------------------------------------------------
// Row walking shared by the converters

namespace {

// The row spans of one image: plane 0, and the chroma planes of formats 8/9.
struct Planes {
  LPixelSpan luma, u, v;

  bool BindRead(LImage& image, bool chroma) {
    if (!luma.AttachReadOnly(image)) return false;
    return !chroma || (image.GetPlane1Span(&u) && image.GetPlane2Span(&v));
  }
  bool BindWrite(LImage& image, bool chroma) {
    if (!luma.AttachWritable(image)) return false;
    return !chroma || (image.GetPlane1Span(&u) && image.GetPlane2Span(&v));
  }
};

// The row after a span's current one, or null when it lies outside the plane.
uint8_t* NextRow(const LPixelSpan& span) {
  uint8_t* row = span.current + span.stride;
  return row <= span.last ? row : nullptr;
}

bool IsPlanarOf(const LImage& image, int format) { return image.format == format; }

// The converters walk rows by their pixel counts; both headers' strides must
// hold those rows.
bool RowsFit(const LImage& destination, const LImage& source) {
  return destination.StridesHoldRows() && source.StridesHoldRows();
}

// Walks a 4:2:0 planar source and a packed destination row by row, each
// chroma row serving two luma rows: rowFn(destination row, y, u, v).
template <typename RowFn>
bool ForEachPlanarRow(LImage& destination, LImage& source, RowFn rowFn) {
  Planes from;
  LPixelSpan to;
  if (!from.BindRead(source, true) || !to.AttachWritable(destination)) return false;
  int row = 0;
  while (from.luma.IsInRange() && to.IsInRange() && from.u.IsInRange() && from.v.IsInRange()) {
    rowFn(to.current, from.luma.current, from.u.current, from.v.current);
    from.luma.Advance();
    to.Advance();
    if (++row % 2 == 0) {
      from.u.Advance();
      from.v.Advance();
    }
  }
  return true;
}

// ---------------------------------------------------------------------------
// RGB to YUV

template <bool Full>
struct Coder;
template <>
struct Coder<false> {
  static uint8_t Y(int r, int g, int b) { return RgbToY601(r, g, b); }
  static uint8_t Cb(int r, int g, int b, int s) { return RgbToCb601(r, g, b, s); }
  static uint8_t Cr(int r, int g, int b, int s) { return RgbToCr601(r, g, b, s); }
};
template <>
struct Coder<true> {
  static uint8_t Y(int r, int g, int b) { return RgbToYFull(r, g, b); }
  static uint8_t Cb(int r, int g, int b, int s) { return RgbToCbFull(r, g, b, s); }
  static uint8_t Cr(int r, int g, int b, int s) { return RgbToCrFull(r, g, b, s); }
};

template <int S, bool Full>
bool RgbToI420(LImage& destination, LImage& source) {
  if (source.format != S || destination.format != (Full ? L_PIXEL_FORMAT_I420_FULL : L_PIXEL_FORMAT_I420) ||
      !destination.IsSameSize(source))
    return false;
  Planes from, to;
  if (!from.BindRead(source, false) || !to.BindWrite(destination, true)) return false;
  const int width = source.width;
  constexpr int step = Px<S>::kBytes;
  while (from.luma.IsInRange() && to.luma.IsInRange() && to.u.IsInRange() && to.v.IsInRange()) {
    const uint8_t* top = from.luma.current;
    const uint8_t* bottom = NextRow(from.luma);
    uint8_t* yTop = to.luma.current;
    uint8_t* yBottom = NextRow(to.luma);
    if (!bottom || !yBottom) bottom = nullptr, yBottom = nullptr;
    uint8_t* u = to.u.current;
    uint8_t* v = to.v.current;
    for (int x = 0; x < width; x += 2) {
      const bool pair = x + 1 < width;
      int r = 0, g = 0, b = 0, shift = 0;
      const auto take = [&](const uint8_t* p, uint8_t* y) {
        const Channels c = Px<S>::Get(p);
        *y = Coder<Full>::Y(c.r, c.g, c.b);
        r += c.r;
        g += c.g;
        b += c.b;
      };
      take(top + x * step, yTop + x);
      if (pair) {
        take(top + (x + 1) * step, yTop + x + 1);
        ++shift;
      }
      if (bottom) {
        take(bottom + x * step, yBottom + x);
        if (pair) take(bottom + (x + 1) * step, yBottom + x + 1);
        ++shift;
      }
      u[x / 2] = Coder<Full>::Cb(r, g, b, shift);
      v[x / 2] = Coder<Full>::Cr(r, g, b, shift);
    }
    from.luma.Advance();
    to.luma.Advance();
    if (bottom) {
      from.luma.Advance();
      to.luma.Advance();
    }
    to.u.Advance();
    to.v.Advance();
  }
  return true;
}

template <int S>
bool RgbToYuy2(LImage& destination, LImage& source) {
  if (source.format != S || destination.format != L_PIXEL_FORMAT_YUY2 ||
      !destination.IsSameSize(source))
    return false;
  LPixelSpan from, to;
  if (!from.AttachReadOnly(source) || !to.AttachWritable(destination)) return false;
  const int width = source.width;
  constexpr int step = Px<S>::kBytes;
  while (from.IsInRange() && to.IsInRange()) {
    uint8_t* d = to.current;
    for (int x = 0; x < width; x += 2, d += 4) {
      const Channels a = Px<S>::Get(from.current + x * step);
      if (x + 1 < width) {
        const Channels c = Px<S>::Get(from.current + (x + 1) * step);
        d[0] = RgbToY601(a.r, a.g, a.b);
        d[1] = RgbToCb601(a.r + c.r, a.g + c.g, a.b + c.b, 1);
        d[2] = RgbToY601(c.r, c.g, c.b);
        d[3] = RgbToCr601(a.r + c.r, a.g + c.g, a.b + c.b, 1);
      } else {
        d[0] = d[2] = RgbToY601(a.r, a.g, a.b);
        d[1] = RgbToCb601(a.r, a.g, a.b, 0);
        d[3] = RgbToCr601(a.r, a.g, a.b, 0);
      }
    }
    from.Advance();
    to.Advance();
  }
  return true;
}

// Runs Fn<format> for an RGB format between lowest and highest.
template <template <int> class Fn>
bool DispatchRgb(int format, int lowest, int highest, LImage& destination, LImage& source) {
  if (format < lowest || format > highest) return false;
  switch (format) {
    case 0: return Fn<0>::Run(destination, source);
    case 1: return Fn<1>::Run(destination, source);
    case 2: return Fn<2>::Run(destination, source);
    case 3: return Fn<3>::Run(destination, source);
    case 4: return Fn<4>::Run(destination, source);
    case 5: return Fn<5>::Run(destination, source);
    case 6: return Fn<6>::Run(destination, source);
    default: return false;
  }
}

template <int S>
struct I420Video {
  static bool Run(LImage& d, LImage& s) { return RgbToI420<S, false>(d, s); }
};
template <int S>
struct I420Full {
  static bool Run(LImage& d, LImage& s) { return RgbToI420<S, true>(d, s); }
};
template <int S>
struct Yuy2 {
  static bool Run(LImage& d, LImage& s) { return RgbToYuy2<S>(d, s); }
};

// ---------------------------------------------------------------------------
// YUV to RGB, exact path

template <int D>
void PutYuvPixel(uint8_t* d, int y, const LYuvChromaTerms& t, const uint8_t* clamp, bool full) {
  uint8_t bgr[3];
  if (full)
    YuvToBgrFull(y, t, clamp, bgr);
  else
    YuvToBgr601(y, t, clamp, bgr);
  Px<D>::Put(d, Channels{bgr[2], bgr[1], bgr[0], 255});
}

template <int D>
bool Yuy2ToRgb(LImage& destination, LImage& source) {
  LPixelSpan from, to;
  if (!from.AttachReadOnly(source) || !to.AttachWritable(destination)) return false;
  const uint8_t* clamp = GetClampTable();
  const int width = source.width;
  constexpr int step = Px<D>::kBytes;
  while (from.IsInRange() && to.IsInRange()) {
    const uint8_t* s = from.current;
    for (int x = 0; x < width; x += 2, s += 4) {
      const LYuvChromaTerms t = YuvChromaTerms601(s[1], s[3]);
      PutYuvPixel<D>(to.current + x * step, s[0], t, clamp, false);
      if (x + 1 < width) PutYuvPixel<D>(to.current + (x + 1) * step, s[2], t, clamp, false);
    }
    from.Advance();
    to.Advance();
  }
  return true;
}

template <int D, bool Full>
bool I420ToRgb(LImage& destination, LImage& source) {
  const uint8_t* clamp = GetClampTable();
  const int width = source.width;
  constexpr int step = Px<D>::kBytes;
  return ForEachPlanarRow(destination, source, [&](uint8_t* d, const uint8_t* y,
                                                   const uint8_t* u, const uint8_t* v) {
    for (int x = 0; x < width; x += 2) {
      const LYuvChromaTerms t = Full ? YuvChromaTermsFull(u[x / 2], v[x / 2])
                                     : YuvChromaTerms601(u[x / 2], v[x / 2]);
      PutYuvPixel<D>(d + x * step, y[x], t, clamp, Full);
      if (x + 1 < width) PutYuvPixel<D>(d + (x + 1) * step, y[x + 1], t, clamp, Full);
    }
  });
}

template <int D>
struct FromYuy2 {
  static bool Run(LImage& d, LImage& s) { return Yuy2ToRgb<D>(d, s); }
};
template <int D>
struct FromI420 {
  static bool Run(LImage& d, LImage& s) { return I420ToRgb<D, false>(d, s); }
};
template <int D>
struct FromI420Full {
  static bool Run(LImage& d, LImage& s) { return I420ToRgb<D, true>(d, s); }
};

// ---------------------------------------------------------------------------
// Planar YUV to BGRA32 in 16-bit lanes with coefficients in 1/32 units

struct Bgra32Coefficients {
  int16_t lumaScale, lumaOffset, rounding;  // luma term = (Y - offset) x scale + rounding
  int16_t rv, gu, gv, bu;                   // R += rv V', G -= gu U' + gv V', B += bu U'
};
const Bgra32Coefficients kVideo = {37, 16, 16, 51, 13, 26, 65};
const Bgra32Coefficients kFull = {32, 0, 0, 45, 11, 23, 57};

void PlanarRowToBgra32(uint8_t* d, const uint8_t* y, const uint8_t* u, const uint8_t* v, int width,
                       const Bgra32Coefficients& k) {
  int x = 0;
  const __m128i zero = _mm_setzero_si128();
  const __m128i c128 = _mm_set1_epi16(128);
  const __m128i offset = _mm_set1_epi16(k.lumaOffset);
  const __m128i scale = _mm_set1_epi16(k.lumaScale);
  const __m128i rounding = _mm_set1_epi16(k.rounding);
  const __m128i rv = _mm_set1_epi16(k.rv), gu = _mm_set1_epi16(k.gu);
  const __m128i gv = _mm_set1_epi16(k.gv), bu = _mm_set1_epi16(k.bu);
  const __m128i alpha = _mm_set1_epi8(static_cast<char>(0xFF));
  for (; x + 8 <= width; x += 8) {
    int32_t u4, v4;
    memcpy(&u4, u + x / 2, 4);
    memcpy(&v4, v + x / 2, 4);
    __m128i uu = _mm_unpacklo_epi8(_mm_cvtsi32_si128(u4), zero);
    __m128i vv = _mm_unpacklo_epi8(_mm_cvtsi32_si128(v4), zero);
    uu = _mm_sub_epi16(_mm_unpacklo_epi16(uu, uu), c128);
    vv = _mm_sub_epi16(_mm_unpacklo_epi16(vv, vv), c128);
    __m128i yy = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(y + x)), zero);
    yy = _mm_add_epi16(_mm_mullo_epi16(_mm_sub_epi16(yy, offset), scale), rounding);
    const __m128i r = _mm_srai_epi16(_mm_add_epi16(yy, _mm_mullo_epi16(vv, rv)), 5);
    const __m128i g = _mm_srai_epi16(
        _mm_sub_epi16(_mm_sub_epi16(yy, _mm_mullo_epi16(uu, gu)), _mm_mullo_epi16(vv, gv)), 5);
    const __m128i b = _mm_srai_epi16(_mm_add_epi16(yy, _mm_mullo_epi16(uu, bu)), 5);
    const __m128i b8 = _mm_packus_epi16(b, zero), g8 = _mm_packus_epi16(g, zero);
    const __m128i r8 = _mm_packus_epi16(r, zero);
    const __m128i bg = _mm_unpacklo_epi8(b8, g8), ra = _mm_unpacklo_epi8(r8, alpha);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + x * 4), _mm_unpacklo_epi16(bg, ra));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + x * 4 + 16), _mm_unpackhi_epi16(bg, ra));
  }
  for (; x < width; ++x) {
    const int uc = u[x / 2] - 128, vc = v[x / 2] - 128;
    const int yt = (y[x] - k.lumaOffset) * k.lumaScale + k.rounding;
    uint8_t* p = d + x * 4;
    p[0] = ClampToByte((yt + k.bu * uc) >> 5);
    p[1] = ClampToByte((yt - k.gu * uc - k.gv * vc) >> 5);
    p[2] = ClampToByte((yt + k.rv * vc) >> 5);
    p[3] = 255;
  }
}

bool PlanarToBgra32(LImage& destination, LImage& source, int sourceFormat,
                    const Bgra32Coefficients& k) {
  if (source.format != sourceFormat || destination.format != L_PIXEL_FORMAT_BGRA32 || !destination.IsSameSize(source) ||
      !RowsFit(destination, source))
    return false;
  const int width = source.width;
  return ForEachPlanarRow(destination, source, [&](uint8_t* d, const uint8_t* y,
                                                   const uint8_t* u, const uint8_t* v) {
    PlanarRowToBgra32(d, y, u, v, width, k);
  });
}

// ---------------------------------------------------------------------------
// Chroma split

template <bool SourceAligned, bool Plane1Aligned, bool Plane2Aligned>
void SplitSse2(uint8_t* plane2, uint8_t* plane1, const uint8_t* source, size_t pairs) {
  const __m128i low = _mm_set1_epi16(0x00FF);
  while (pairs >= 32) {
    __m128i s[4];
    for (int i = 0; i < 4; ++i) {
      const __m128i* p = reinterpret_cast<const __m128i*>(source) + i;
      s[i] = SourceAligned ? _mm_load_si128(p) : _mm_loadu_si128(p);
    }
    for (int half = 0; half < 2; ++half) {
      const __m128i a = s[half * 2], b = s[half * 2 + 1];
      const __m128i even = _mm_packus_epi16(_mm_and_si128(a, low), _mm_and_si128(b, low));
      const __m128i odd = _mm_packus_epi16(_mm_srli_epi16(a, 8), _mm_srli_epi16(b, 8));
      __m128i* first = reinterpret_cast<__m128i*>(plane1) + half;
      __m128i* second = reinterpret_cast<__m128i*>(plane2) + half;
      if (Plane1Aligned)
        _mm_stream_si128(first, even);
      else
        _mm_storeu_si128(first, even);
      if (Plane2Aligned)
        _mm_stream_si128(second, odd);
      else
        _mm_storeu_si128(second, odd);
    }
    source += 64;
    plane1 += 32;
    plane2 += 32;
    pairs -= 32;
  }
  if (Plane1Aligned || Plane2Aligned) _mm_sfence();
  SplitInterleavedChroma(plane2, plane1, source, pairs);
}

bool IsAligned16(const void* p, intptr_t stride) {
  return (reinterpret_cast<uintptr_t>(p) & 15) == 0 && (stride & 15) == 0;
}

}  // namespace

void SplitInterleavedChroma(uint8_t* plane2, uint8_t* plane1, const uint8_t* source, size_t pairs) {
  for (size_t k = 0; k < pairs; ++k) {
    plane1[k] = source[2 * k];
    plane2[k] = source[2 * k + 1];
  }
}

LSplitChromaFn SelectSplitInterleavedChromaSse2(bool s, bool p1, bool p2) {
  static const LSplitChromaFn members[8] = {
      SplitSse2<false, false, false>, SplitSse2<false, false, true>,
      SplitSse2<false, true, false>,  SplitSse2<false, true, true>,
      SplitSse2<true, false, false>,  SplitSse2<true, false, true>,
      SplitSse2<true, true, false>,   SplitSse2<true, true, true>,
  };
  return members[(s ? 4 : 0) | (p1 ? 2 : 0) | (p2 ? 1 : 0)];
}

// ---------------------------------------------------------------------------
// Public converters

bool ConvertRgbToYuy2(LImage& destination, LImage& source) {
  if (!RowsFit(destination, source)) return false;
  return DispatchRgb<Yuy2>(source.format, 0, 6, destination, source);
}
bool ConvertRgbToI420(LImage& destination, LImage& source) {
  if (!RowsFit(destination, source)) return false;
  return DispatchRgb<I420Video>(source.format, 0, 6, destination, source);
}
bool ConvertRgbToI420Full(LImage& destination, LImage& source) {
  if (!RowsFit(destination, source)) return false;
  return DispatchRgb<I420Full>(source.format, 0, 6, destination, source);
}

bool ConvertYuy2ToRgb(LImage& destination, LImage& source) {
  if (source.format != L_PIXEL_FORMAT_YUY2 || !destination.IsSameSize(source) || !RowsFit(destination, source))
    return false;
  return DispatchRgb<FromYuy2>(destination.format, 0, 4, destination, source);
}
bool ConvertI420ToRgb(LImage& destination, LImage& source) {
  if (!IsPlanarOf(source, L_PIXEL_FORMAT_I420) || !destination.IsSameSize(source) || !RowsFit(destination, source))
    return false;
  return DispatchRgb<FromI420>(destination.format, 1, 4, destination, source);
}
bool ConvertI420FullToRgb(LImage& destination, LImage& source) {
  if (!IsPlanarOf(source, L_PIXEL_FORMAT_I420_FULL) || !destination.IsSameSize(source) || !RowsFit(destination, source))
    return false;
  return DispatchRgb<FromI420Full>(destination.format, 1, 4, destination, source);
}
bool ConvertI420ToBgra32(LImage& destination, LImage& source) {
  return PlanarToBgra32(destination, source, L_PIXEL_FORMAT_I420, kVideo);
}
bool ConvertI420FullToBgra32(LImage& destination, LImage& source) {
  return PlanarToBgra32(destination, source, L_PIXEL_FORMAT_I420_FULL, kFull);
}

bool ConvertYuy2ToI420(LImage& destination, LImage& source) {
  if (source.format != L_PIXEL_FORMAT_YUY2 || destination.format != L_PIXEL_FORMAT_I420 ||
      !destination.IsSameSize(source) || !RowsFit(destination, source))
    return false;
  LPixelSpan from;
  Planes to;
  if (!from.AttachReadOnly(source) || !to.BindWrite(destination, true)) return false;
  const int width = source.width;
  int row = 0;
  while (from.IsInRange() && to.luma.IsInRange() && to.u.IsInRange() && to.v.IsInRange()) {
    const uint8_t* s = from.current;
    uint8_t* y = to.luma.current;
    const bool firstOfPair = row % 2 == 0;
    for (int x = 0; x < width; x += 2, s += 4) {
      y[x] = s[0];
      if (x + 1 < width) y[x + 1] = s[2];
      if (firstOfPair) {
        to.u.current[x / 2] = s[1];
        to.v.current[x / 2] = s[3];
      }
    }
    from.Advance();
    to.luma.Advance();
    if (++row % 2 == 0) {
      to.u.Advance();
      to.v.Advance();
    }
  }
  return true;
}

bool ConvertI420ToYuy2(LImage& destination, LImage& source) {
  if (source.format != L_PIXEL_FORMAT_I420 || destination.format != L_PIXEL_FORMAT_YUY2 ||
      !destination.IsSameSize(source) || !RowsFit(destination, source))
    return false;
  const int width = source.width;
  return ForEachPlanarRow(destination, source, [&](uint8_t* d, const uint8_t* y,
                                                   const uint8_t* u, const uint8_t* v) {
    for (int x = 0; x < width; x += 2, d += 4) {
      d[0] = y[x];
      d[1] = u[x / 2];
      // The last pixel of an odd row repeats its luma in the unowned place.
      d[2] = x + 1 < width ? y[x + 1] : y[x];
      d[3] = v[x / 2];
    }
  });
}

namespace {
// Maps every sample of the three planes through a table per plane kind.
bool MapPlanar(LImage& destination, LImage& source, int from, int to, const uint8_t (&luma)[256],
               const uint8_t (&chroma)[256]) {
  if (source.format != from || destination.format != to || !destination.IsSameSize(source) ||
      !RowsFit(destination, source))
    return false;
  Planes s, d;
  if (!s.BindRead(source, true) || !d.BindWrite(destination, true)) return false;
  const int width = source.width, chromaWidth = (source.width + 1) / 2;
  while (s.luma.IsInRange() && d.luma.IsInRange()) {
    for (int x = 0; x < width; ++x) d.luma.current[x] = luma[s.luma.current[x]];
    s.luma.Advance();
    d.luma.Advance();
  }
  for (auto [sp, dp] : {std::pair<LPixelSpan*, LPixelSpan*>{&s.u, &d.u}, {&s.v, &d.v}}) {
    while (sp->IsInRange() && dp->IsInRange()) {
      for (int x = 0; x < chromaWidth; ++x) dp->current[x] = chroma[sp->current[x]];
      sp->Advance();
      dp->Advance();
    }
  }
  return true;
}
}  // namespace

bool ConvertI420ToI420Full(LImage& destination, LImage& source) {
  const uint8_t* clamp = GetClampTable();
  uint8_t luma[256], chroma[256];
  for (int i = 0; i < 256; ++i) {
    luma[i] = clamp[(1192 * i - 18560) >> 10];
    chroma[i] = clamp[((i - 128) * 1161 + 131584) >> 10];
  }
  return MapPlanar(destination, source, L_PIXEL_FORMAT_I420, L_PIXEL_FORMAT_I420_FULL, luma, chroma);
}

bool ConvertI420FullToI420(LImage& destination, LImage& source) {
  uint8_t luma[256], chroma[256];
  for (int i = 0; i < 256; ++i) {
    luma[i] = static_cast<uint8_t>((879 * i + 16896) >> 10);
    chroma[i] = LimitChromaFromFull(i);
  }
  return MapPlanar(destination, source, L_PIXEL_FORMAT_I420_FULL, L_PIXEL_FORMAT_I420, luma, chroma);
}

bool ConvertNv12ToI420(LImage& destination, LImage& source) {
  // The destination is made anew below; only the source's strides are checked.
  if (!source.IsValid() || source.format != L_PIXEL_FORMAT_NV12 || !source.StridesHoldRows()) return false;
  LImageInfo header;
  header.Init(L_PIXEL_FORMAT_I420, source.width, source.height);
  if (!destination.CreateAligned16(header)) return false;
  uint8_t* sourceLuma = source.GetBits();
  uint8_t* sourceChroma = source.GetPlane1();
  uint8_t* luma = destination.GetBits();
  uint8_t* u = destination.GetPlane1();
  uint8_t* v = destination.GetPlane2();
  if (!sourceLuma || !sourceChroma || !luma || !u || !v) return false;
  const int width = source.width, height = source.height;
  if (source.stride0 == width && destination.stride0 == width) {
    memcpy(luma, sourceLuma, size_t(width) * height);
  } else {
    for (int row = 0; row < height; ++row)
      memcpy(luma + intptr_t(row) * destination.stride0, sourceLuma + intptr_t(row) * source.stride0,
             size_t(width));
  }
  const size_t chromaWidth = size_t(width + 1) / 2;
  const int chromaRows = (height + 1) / 2;
  const intptr_t sourceStride = source.stride1;
  if (!GetProcessorFeatures().sse2) {
    for (int row = 0; row < chromaRows; ++row)
      SplitInterleavedChroma(v + row * intptr_t(destination.stride2),
                             u + row * intptr_t(destination.stride1),
                             sourceChroma + row * sourceStride, chromaWidth);
    return true;
  }
  const LSplitChromaFn split = SelectSplitInterleavedChromaSse2(
      IsAligned16(sourceChroma, sourceStride), IsAligned16(u, destination.stride1),
      IsAligned16(v, destination.stride2));
  const auto run = [&](uint8_t* to2, uint8_t* to1, const uint8_t* from, size_t pairs) {
    if (pairs >= 64)
      split(to2, to1, from, pairs);
    else
      SplitInterleavedChroma(to2, to1, from, pairs);
  };
  if (sourceStride == intptr_t(2 * chromaWidth) && destination.stride1 == intptr_t(chromaWidth) &&
      destination.stride2 == intptr_t(chromaWidth)) {
    run(v, u, sourceChroma, chromaWidth * chromaRows);
  } else {
    for (int row = 0; row < chromaRows; ++row)
      run(v + row * intptr_t(destination.stride2), u + row * intptr_t(destination.stride1),
          sourceChroma + row * sourceStride, chromaWidth);
  }
  return true;
}
